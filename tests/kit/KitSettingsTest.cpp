/*
 * Covers the kit's settings side: reading and caching the stored settings document, what its app
 * section says about onboarding, building the settings URL, finding endpoints, where the settings
 * folder lies, the data-sharing default, icon parsing, the application icon, and the multipart
 * onboarding form. Each test makes a KitSandbox, whose bundle info, defaults and directory the
 * code under test reads in place of the real ones. Most tests walk a table of cases under
 * SCOPED_TRACE, so a failure names its case. LogCapture checks which lines a step logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KitSandbox.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "kit/KitConsent.h"
#include "kit/KitKeys.h"
#include "kit/OutputStream.h"
#include "kit/TRLIcon.h"
#include "kit/TRLSettings.h"
#include "kit/network/TRLOnboardingOperation.h"
#include "kit/network/TRLSettingsOnboardingManager.h"

namespace talvor::kit {
namespace {

namespace fs = std::filesystem;
using test::KitSandbox;
using test::LogCapture;
using test::plist;

// The bundle identifier holds a "/" and a space, so each consumer's handling shows. The URLs turn
// it into org.talvor_Pro%20app, the form into org.talvor_Pro app, and the settings folder keeps it
// raw as two nested folders.
const char kBundleInfo[] =
    "<key>CFBundleIdentifier</key><string>org.talvor/Pro app</string>"
    "<key>CFBundleName</key><string>Talvor Pro</string>"
    "<key>CFBundleShortVersionString</key><string>4.2</string>"
    "<key>CFBundleVersion</key><string>420</string>";

// Only a top-level JSON object makes a document, and an empty object counts. Any other existing
// file is expected to log exactly one line and to be deleted, while a missing file logs nothing.
TEST(KitSettingsTest, StoredDocumentIsReadOnceAndDamagedFilesAreDeleted) {
    KitSandbox sandbox;
    const fs::path file = sandbox.dir / "settings" / "settings.json";
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        bool document;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"object", R"({"app":{"status":"activated"},"analytics":{"url":"https://e"}})", true},
        {"empty object", "{}", true},
        {"truncated", R"({"app":{"status":)", false},
        {"top-level array", R"([{"app":{}}])", false},
        {"top-level text", R"("settings")", false},
        {"null", "null", false},
        {"empty file", "", false},
        {"nested too deep", std::string(200, '[') + std::string(200, ']'), false},
        {"trailing garbage", R"({"app":{}} x)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole folder gives each case a clean start, so no file is left over from
        // the case before.
        fs::remove_all(file.parent_path());
        if (c.bytes) {
            test::writeFile(file, *c.bytes);
        }
        // A fresh TRLSettings per case keeps the previous case's cached document out of this one.
        TRLSettings settings(file);
        // The capture starts after construction, so only what the read itself logs is checked.
        LogCapture logs;
        const auto document = settings.settingsDictionary();
        EXPECT_EQ(document.has_value(), c.document);
        if (c.document) {
            EXPECT_TRUE(logs.lines().empty());
            // Kept in memory: the file going away does not change what the kits read...
            fs::remove(file);
            EXPECT_EQ(settings.settingsDictionary(), document);
            // ...until the cache is cleared.
            settings.clearSettingsDictionary();
            EXPECT_FALSE(settings.settingsDictionary());
        } else if (c.bytes) {
            // Comparing rfind from position 0 with 0 is a starts-with test on the single logged
            // line.
            ASSERT_EQ(logs.lines().size(), 1u);
            EXPECT_EQ(logs.lines()[0].rfind("[Trellis] Could not load settings with error: ", 0),
                      0u)
                << logs.lines()[0];
            EXPECT_FALSE(fs::exists(file)) << "a damaged file stays and fails again";
        } else {
            EXPECT_TRUE(logs.lines().empty());
        }
    }
}

// Status counts only when it is a string, and only an exact "new" asks for onboarding, so "NEW"
// does not. update_required takes true or the number 1 but not the text "yes". An app section that
// is no object yields nothing.
TEST(KitSettingsTest, AppSectionDecidesOnboarding) {
    KitSandbox sandbox;
    const fs::path file = sandbox.dir / "settings.json";
    struct Case {
        const char* document;
        std::optional<std::string> status;
        bool needsOnboarding;
        bool updateRequired;
    };
    const Case cases[] = {
        {R"({})", std::nullopt, false, false},
        {R"({"app":null})", std::nullopt, false, false},
        {R"({"app":"new"})", std::nullopt, false, false},
        {R"({"app":["new"]})", std::nullopt, false, false},
        {R"({"app":{"status":null,"update_required":null}})", std::nullopt, false, false},
        {R"({"app":{"status":"new"}})", "new", true, false},
        {R"({"app":{"status":"NEW"}})", "NEW", false, false},
        {R"({"app":{"status":7}})", std::nullopt, false, false},
        {R"({"app":{"status":"activated","update_required":true}})", "activated", false, true},
        {R"({"app":{"status":"activated","update_required":false}})", "activated", false, false},
        {R"({"app":{"update_required":1}})", std::nullopt, false, true},
        {R"({"app":{"update_required":0}})", std::nullopt, false, false},
        {R"({"app":{"update_required":"yes"}})", std::nullopt, false, false},
        {R"({"app":{"status":"new","update_required":true}})", "new", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        test::writeFile(file, c.document);
        // The file is rewritten for each case and the document is cached, so each case needs its
        // own TRLSettings.
        TRLSettings settings(file);
        EXPECT_EQ(settings.appStatus(), c.status);
        EXPECT_EQ(settings.appNeedsOnboarding(), c.needsOnboarding);
        EXPECT_EQ(settings.appUpdateRequired(), c.updateRequired);
    }
}

// The query carries only the values present, in a fixed order, and source=1 is always last.
TEST(KitSettingsTest, SettingsUrlCarriesOnlyTheValuesThereAre) {
    KitSandbox sandbox;
    const std::string base = "https://settings.example:8443";
    const std::string path = "/spi/v2/platforms/mac/apps/org.talvor_Pro%20app/settings";
    struct Case {
        const char* name;
        std::string info;
        std::optional<std::string> instance, iconHash;
        std::string query;
    };
    // This bundle has an identifier but no versions, so both version parameters drop out.
    const std::string noBuild = "<key>CFBundleIdentifier</key><string>org.talvor/Pro app</string>";
    const Case cases[] = {
        {"everything", kBundleInfo, "inst1", "hash1",
         "?build_version=420&display_version=4.2&instance=inst1&icon_hash=hash1&source=1"},
        {"no icon", kBundleInfo, "inst1", std::nullopt,
         "?build_version=420&display_version=4.2&instance=inst1&source=1"},
        {"no versions", noBuild, "inst1", "hash1", "?instance=inst1&icon_hash=hash1&source=1"},
        {"only the source", noBuild, std::nullopt, std::nullopt, "?source=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // settingsURLForEndpoint takes the versions and identifier from the current bundle rather
        // than from its arguments, so each case switches the bundle first.
        sandbox.useBundle(plist(c.info));
        EXPECT_EQ(TRLSettings::settingsURLForEndpoint(base, c.instance, c.iconHash),
                  base + path + c.query);
    }
    // A base that is no URL, or is empty, yields no URL even with an instance and a hash given.
    EXPECT_EQ(TRLSettings::settingsURLForEndpoint("not a url", "i", "h"), std::nullopt);
    EXPECT_EQ(TRLSettings::settingsURLForEndpoint("", "i", "h"), std::nullopt);
}

// Both keys are expected to behave the same. The environment variable wins over the entry inside
// the bundle's dictionary, and with neither there is no value.
TEST(KitSettingsTest, EndpointsComeFromTheEnvironmentThenInfoPlistAndHaveNoDefault) {
    KitSandbox sandbox;
    struct Case {
        const char* name;
        std::optional<std::string> environment;
        std::optional<std::string> infoPlist;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"Info.plist", std::nullopt, "https://plist.example", "https://plist.example"},
        {"environment wins", "https://env.example", "https://plist.example", "https://env.example"},
        {"environment alone", "https://env.example", std::nullopt, "https://env.example"},
    };
    for (const char* key : {keys::TRLSettingsEndpointKey, keys::TRLConfigureEndpointKey}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(key) + ": " + c.name);
            // ScopedEnv sets the variable, or unsets it for nullopt, for this case only.
            test::ScopedEnv env(key, c.environment);
            sandbox.useBundle(c.infoPlist
                                  ? plist(std::string("<key>Wreckord</key><dict><key>") + key +
                                          "</key><string>" + *c.infoPlist + "</string></dict>")
                                  : plist("<key>Wreckord</key><dict/>"));
            EXPECT_EQ(TRLSettingsOnboardingManager::valueForConfigurationKey(key), c.expected);
        }
    }
    // A "Wreckord" entry that is no dictionary configures nothing.
    test::ScopedEnv env(keys::TRLSettingsEndpointKey, std::nullopt);
    // Even with the variable unset, a string under that key is ignored rather than read as the
    // endpoint.
    sandbox.useBundle(plist("<key>Wreckord</key><string>https://x.example</string>"));
    EXPECT_EQ(TRLSettingsOnboardingManager::valueForConfigurationKey(keys::TRLSettingsEndpointKey),
              std::nullopt);
}

TEST(KitSettingsTest, SettingsFolderIsTheKitsOwnUnderTheUsersCaches) {
    KitSandbox sandbox;
    // Pointing the cache root into the sandbox makes the expected path known.
    test::ScopedEnv cache("XDG_CACHE_HOME", (sandbox.dir / "cache").string());
    sandbox.useBundle(plist(kBundleInfo));
    // The bundle identifier stands unchanged here, "/" and all.
    EXPECT_EQ(
        TRLSettingsOnboardingManager::settingsDirectoryPath(),
        sandbox.dir / "cache" / "talvor" / "io.trellis.sdk.mac.data" / "org.talvor" / "Pro app");
}

// Absence means allowed. false, 0 and "NO" switch sharing off, while true, 1 and an empty array
// leave it on.
TEST(KitSettingsTest, DataSharingIsAllowedUntilTheUserSwitchesItOff) {
    KitSandbox sandbox;
    struct Case {
        std::optional<PlistValue> value;
        bool allowed;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {PlistValue(true), true},
        {PlistValue(false), false},
        {PlistValue(0), false},
        {PlistValue(1), true},
        {PlistValue("NO"), false},
        {PlistValue(PlistArray{}), true},
    };
    for (const Case& c : cases) {
        // Erasing first stops a value from the previous case leaking into a case that expects
        // none.
        sandbox.defaults->values.erase(keys::TalvorShareDataWithServiceKey);
        if (c.value) {
            sandbox.defaults->values[keys::TalvorShareDataWithServiceKey] = *c.value;
        }
        EXPECT_EQ(TRLDataSharingAllowed(), c.allowed);
    }
}

// Width and height come from the PNG header, and an icon built from data is prerendered.
// largerThanSize is strict, so 512 by 256 is not larger than itself.
TEST(KitIconTest, HashAndSurface) {
    const std::string png = test::pngHeader(512, 256);
    const auto icon = TRLIcon::initWithPNGData(png);
    ASSERT_TRUE(icon);
    // SHA-1 of those 33 bytes, worked out with Python's hashlib.
    EXPECT_EQ(icon->dataHash(), "96450dced9203c810d6aea33e5b612284a9596a0");
    EXPECT_EQ(icon->size(), (TRLIconSize{512, 256}));
    EXPECT_TRUE(icon->prerendered());
    EXPECT_EQ(icon->surfaceArea(), 512.0 * 256);
    EXPECT_TRUE(icon->largerThanSize({256, 256}));
    EXPECT_FALSE(icon->largerThanSize({512, 256}));

    struct Case {
        TRLIconSize size;
        bool within;
    };
    // The limit is on area, not on sides. 1024 by 1024 and 2048 by 512 both give 1,048,576 and
    // pass, while 1025 by 1024 and 1024.5 by 1024 go just over and fail.
    for (const Case& c : {Case{{1024, 1024}, true}, Case{{1025, 1024}, false},
                          Case{{2048, 512}, true}, Case{{1024.5, 1024}, false}}) {
        EXPECT_EQ(TRLIcon("x", c.size).isWithinMaxSurfaceArea(), c.within) << c.size.width;
    }
    // Given a hash, the icon keeps it as it is.
    EXPECT_EQ(TRLIcon("x", "given", {1, 1}, false).dataHash(), "given");

    // Bytes that are no PNG picture make no icon.
    for (const std::string& bytes :
         {std::string(), std::string("GIF89a"), png.substr(0, 23), test::pngHeader(0, 16),
          test::pngHeader(16, 0), "\x89PNG\r\n\x1a\n" + std::string(16, '\0')}) {
        // Rejected inputs are empty bytes, another format's signature, a header cut to 23 bytes, a
        // zero width or height, and a signature followed only by zeros.
        EXPECT_FALSE(TRLIcon::initWithPNGData(bytes));
    }
}

// With no CFBundleIconFile, AppIcon.png is used. A named file is found with or without ".png".
// When the named file is missing, AppIcon.png is not used in its place, and a non-PNG file gives
// no icon.
TEST(KitIconTest, ApplicationIconIsTheBundlesPicture) {
    KitSandbox sandbox;
    struct Case {
        const char* name;
        std::string info;
        std::optional<std::string> file;  // written among the resources
        std::optional<TRLIconSize> size;
    };
    const Case cases[] = {
        {"none", "", std::nullopt, std::nullopt},
        {"AppIcon.png", "", "AppIcon.png", TRLIconSize{128, 128}},
        {"named with extension", "<key>CFBundleIconFile</key><string>Clock.png</string>",
         "Clock.png", TRLIconSize{128, 128}},
        {"named without extension", "<key>CFBundleIconFile</key><string>Clock</string>",
         "Clock.png", TRLIconSize{128, 128}},
        {"named file missing", "<key>CFBundleIconFile</key><string>Gone</string>", "AppIcon.png",
         std::nullopt},
        {"not a picture", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox.dir / "bundle");
        fs::create_directories(sandbox.dir / "bundle");
        if (c.file) {
            test::writeFile(sandbox.dir / "bundle" / *c.file, test::pngHeader(128, 128));
        } else if (std::string(c.name) == "not a picture") {
            test::writeFile(sandbox.dir / "bundle" / "AppIcon.png", "not a png");
        }
        sandbox.useBundle(plist(c.info));
        // The icon is cached, so without reset every case would get the first case's result.
        TRLAppIconUtility::reset();
        const auto icon = TRLAppIconUtility::applicationIcon();
        EXPECT_EQ(icon ? std::optional<TRLIconSize>(icon->size()) : std::nullopt, c.size);
        // Kept for the process: a later change of the file does not show.
        fs::remove_all(sandbox.dir / "bundle");
        EXPECT_EQ(TRLAppIconUtility::applicationIcon(), icon);
    }
    // This reset keeps the last cached icon from reaching later tests.
    TRLAppIconUtility::reset();
}

// The form the service takes, part by part, as the operation writes it.
std::vector<test::FormPart> formOf(const TRLOnboardingOperation& operation) {
    // Encoding with a fresh boundary and splitting on that same boundary makes the comparison
    // independent of the boundary's value.
    auto stream = std::make_shared<MemoryOutputStream>();
    const std::string boundary = TRLMultipartMimeStreamEncoder::generateBoundary();
    TRLMultipartMimeStreamEncoder encoder(stream, boundary);
    EXPECT_TRUE(encoder.encode([&](TRLMultipartMimeStreamEncoder& e) { operation.encodeForm(e); }));
    return test::splitForm(stream->data(), boundary);
}

// A plain field has no filename and is sent as text/plain.
test::FormPart text(std::string name, std::string value) {
    return {std::move(name), std::nullopt, "text/plain", std::move(value)};
}

// Libraries come out sorted by identifier and slices by architecture, whatever order they were
// given in. The icon's 512.7 by 512.2 is truncated to 512 by 512, not rounded.
TEST(KitOnboardingFormTest, FieldsInOrderWithSlicePairsAndTheIconCutToWholePoints) {
    KitSandbox sandbox;
    sandbox.useBundle(plist(kBundleInfo));
    const std::string png = test::pngHeader(1024, 1024, "icon");
    // The size is given here rather than read from the 1024-pixel header, and the form reports
    // this given size.
    const TRLIcon icon(png, {512.7, 512.2}, false);
    // The first SDKVersion becomes built_sdk_version and the second becomes minimum_sdk_version.
    const auto model =
        TRLApplicationIdentiferModel::make("install-1",
                                           {{"x86_64", "0123456789abcdef0123456789abcdef"},
                                            {"arm64", "fedcba9876543210fedcba9876543210"}},
                                           SDKVersion{2, 36, 0}, SDKVersion{3, 2, 0}, icon);
    ASSERT_TRUE(model);
    TRLOnboardingOperation::Parameters parameters;
    parameters.shouldCreate = true;
    parameters.appIdentifierModel = model;
    parameters.kitVersionsByKitBundleIdentifier = {{"io.trellis.sdk.mac", "1.7.2"},
                                                   {"com.wreckord.sdk.mac", "3.10.1"}};
    parameters.appEndpoint = "https://configure.example";
    auto operation = TRLOnboardingOperation::initWithAPIKey("key", parameters);
    ASSERT_TRUE(operation);

    const std::vector<test::FormPart> expected = {
        text("app[identifier]", "org.talvor_Pro app"),
        text("app[instance_identifier]", model->instanceIdentifier()),
        text("app[name]", "Talvor Pro"),
        text("app[build_version]", "420"),
        text("app[display_version]", "4.2"),
        text("app[source]", "1"),
        text("app[minimum_sdk_version]", "3.2.0"),
        text("app[built_sdk_version]", "2.36.0"),
        text("app[build][libraries][com.wreckord.sdk.mac]", "3.10.1"),
        text("app[build][libraries][io.trellis.sdk.mac]", "1.7.2"),
        text("app[slices][][arch]", "arm64"),
        text("app[slices][][uuid]", "fedcba9876543210fedcba9876543210"),
        text("app[slices][][arch]", "x86_64"),
        text("app[slices][][uuid]", "0123456789abcdef0123456789abcdef"),
        text("app[icon][hash]", icon.dataHash()),
        text("app[icon][prerendered]", "false"),
        text("app[icon][width]", "512"),
        text("app[icon][height]", "512"),
        {"app[icon][data]", "icon.png", "image/png", png},
    };
    EXPECT_EQ(formOf(*operation), expected);

    // Without an icon none of its five parts is written.
    parameters.appIdentifierModel = TRLApplicationIdentiferModel::make(
        "install-1", model->architectureUUIDMap(), SDKVersion{2, 36, 0}, SDKVersion{3, 2, 0});
    const auto withoutIcon = formOf(*TRLOnboardingOperation::initWithAPIKey("key", parameters));
    // The icon's five parts come last in the expected list, so the form without an icon should
    // match the list's first fourteen parts exactly.
    ASSERT_EQ(withoutIcon.size(), expected.size() - 5);
    EXPECT_TRUE(std::equal(withoutIcon.begin(), withoutIcon.end(), expected.begin()));

    // Creating uses the v1 apps path alone, while updating appends the escaped bundle identifier.
    EXPECT_EQ(operation->appCreateURL(), "https://configure.example/spi/v1/platforms/mac/apps");
    EXPECT_EQ(operation->appUpdateURL(),
              "https://configure.example/spi/v1/platforms/mac/apps/org.talvor_Pro%20app");
    // Creating uses POST and updating uses PUT, here with a 10-second timeout.
    EXPECT_EQ(operation->onboardingRequestForAppCreate(true).HTTPMethod, "POST");
    EXPECT_EQ(operation->onboardingRequestForAppCreate(false).HTTPMethod, "PUT");
    EXPECT_EQ(operation->onboardingRequestForAppCreate(false).timeoutInterval, 10.0);
    // Without an API key no operation is made.
    EXPECT_FALSE(TRLOnboardingOperation::initWithAPIKey(std::nullopt, parameters));
}

}  // namespace
}  // namespace talvor::kit
