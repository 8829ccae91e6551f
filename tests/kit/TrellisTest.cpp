/*
 * Tests the Trellis kit host. They cover its one-time start through `with`, the checks on the
 * Info.plist "Trellis" entry, how the kit list is completed from the registered classes, per-kit
 * configuration lookup, version reporting, and the start driven by the host analytics "ready"
 * notice. The fake kits write their start to the kit log, and LogCapture records those lines
 * together with the host's own messages, so each test compares one ordered list of lines.
 * KitSandbox::install sets up the Info.plist, or none, and returns the shared Trellis to inspect.
 * Tests that loop over cases call install again and clear the capture for each case, so every case
 * starts before any `with` has run.
 */
#include "kit/Trellis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KitSandbox.h"
#include "LogCapture.h"
#include "kit/AdsKit.h"
#include "kit/KitKeys.h"
#include "kit/KitLog.h"
#include "kit/NotificationCenter.h"
#include "kit/TRLEncoding.h"

namespace talvor::kit {
namespace {

namespace fs = std::filesystem;
using test::KitSandbox;
using test::LogCapture;
using test::plist;

// Logged by each `with` call after the one that started the kits. Tests count this line to see how
// many calls were turned away.
const std::string kCalledMultipleTimes =
    "[Trellis] [Trellis +with] called multiple times. Only the first call is honored, please "
    "pass all kits you wish to initialize";
// In these tests this line follows the kit starts, so its presence marks a start that got all the
// way to the network step.
const std::string kNetworkOff =
    "[Trellis] No service endpoints are configured: the kit's network is off (no settings "
    "download, no application registration)";

// Kits named as the host looks them up, each announcing its initialisation on the kit log,
// so that one list of lines shows the order of kit starts and host messages.
namespace fakes {
// Each fake becomes a KitClass through KitClass::of below. The identifier and version strings are
// what the version map test expects back.
struct Wreckord {
    static std::string bundleIdentifier() { return "test.wreckord"; }
    static std::string kitDisplayVersion() { return "3.9.3"; }
    static void initializeIfNeeded() { log("init Wreckord"); }
};
struct Tally {
    static std::string bundleIdentifier() { return "test.tally"; }
    static std::string kitDisplayVersion() { return "1.3.7"; }
    static void initializeIfNeeded() { log("init Tally"); }
};
struct Phonekey {
    static std::string bundleIdentifier() { return "test.phonekey"; }
    static std::string kitDisplayVersion() { return "2.0"; }
    static void initializeIfNeeded() { log("init Phonekey"); }
};
struct Screentrail {
    static std::string bundleIdentifier() { return "test.screentrail"; }
    static std::string kitDisplayVersion() { return "5.1"; }
    static void initializeIfNeeded() { log("init Screentrail"); }
};
// Does not answer `initializeIfNeeded`: the host passes over it.
struct QuietKit {
    static std::string bundleIdentifier() { return "test.quiet"; }
    static std::string kitDisplayVersion() { return "3.0"; }
};
}  // namespace fakes

// Descriptors are compared by address against kitClasses(), so every test must pass these same
// pointers.
const KitClass* wreckord = &KitClass::of<fakes::Wreckord>();
const KitClass* tally = &KitClass::of<fakes::Tally>();
const KitClass* phonekey = &KitClass::of<fakes::Phonekey>();
const KitClass* screentrail = &KitClass::of<fakes::Screentrail>();
const KitClass* quiet = &KitClass::of<fakes::QuietKit>();
// The real AdsKit class. The host appends it when the ads library is registered, and it never logs
// a start line.
const KitClass* ads = &KitClass::of<AdsKit>();

// The ads library only has to exist; its class is never started.
KitClass classNamed(const std::string& name) {
    // A descriptor with only a name stands for a class that exists but has no kit hooks. Whether
    // it counts as a kit then depends on what else is set on it.
    KitClass k;
    k.name = name;
    return k;
}
// Registering this name is what makes the host append AdsKit in the list-completion cases.
const KitClass mobileAds = classNamed("NMBMobileAds");
// A "Tally" that does not adopt the kit protocol.
const KitClass legacyTally = [] {
    // sharedInstance yields nullptr, so this class is registered under the analytics kit's name
    // but is not taken as that kit.
    KitClass k = classNamed("Tally");
    k.sharedInstance = [] { return nullptr; };
    return k;
}();

// Legacy kits: one complete, one whose instances do not answer `version`.
LegacyKitInstance completeLegacy{[] { log("start OldKit"); }, [] { return "test.old"; },
                                 [] { return "0.9"; }};
// The empty version function makes the host warn and then refuse this kit with the "not a valid
// Trellis Kit" reason.
LegacyKitInstance legacyWithoutVersion{[] { log("start OldKit"); }, [] { return "test.old"; }, {}};
// The instances are globals, so the pointer captured here outlives every descriptor that holds it.
KitClass legacyKit(const std::string& name, LegacyKitInstance* instance) {
    KitClass k = classNamed(name);
    k.sharedInstance = [instance] { return instance; };
    return k;
}
const KitClass oldKit = legacyKit("OldKit", &completeLegacy);
const KitClass brokenOldKit = legacyKit("BrokenOldKit", &legacyWithoutVersion);
// Has neither kit hooks nor a shared instance, so `with` refuses it by throwing, and initializeKit
// passes over it silently.
const KitClass notAKit = classNamed("NotAKit");

// A kit instance whose class is wreckord. It checks that objects are accepted where classes are
// expected and are resolved to their class.
struct WreckordObject final : KitObject {
    const KitClass& kitClass() const override { return *wreckord; }
};

// The smallest entry the host accepts: a string APIKey inside the Trellis dictionary and an empty
// Kits array.
const std::string kWithKey =
    "<key>Trellis</key><dict><key>APIKey</key><string>0123456789abcdef</string>"
    "<key>Kits</key><array/></dict>";

// Turns started classes into names so that cases can state the expected order as readable strings.
std::vector<std::string> namesOf(const std::vector<const KitClass*>& kits) {
    std::vector<std::string> names;
    for (const KitClass* kit : kits) {
        names.push_back(kit->name);
    }
    return names;
}

// The sandbox and capture are per-test members, so no test sees another test's Info.plist or log
// lines.
class TrellisTest : public ::testing::Test {
  protected:
    KitSandbox sandbox;
    LogCapture capture;
};

using kitTrellis = TrellisTest;

// QuietKit stays in kitClasses() in its given place, but it logs nothing because it has no
// initializeIfNeeded.
TEST_F(kitTrellis, WithKeyInitialisesKitsInOrderThenSaysOnceThatTheNetworkIsOff) {
    sandbox.install(plist(kWithKey));
    Trellis& sdk = Trellis::with({phonekey, quiet, tally});

    EXPECT_EQ(&sdk, &Trellis::sharedSDK());
    EXPECT_EQ(sdk.kitClasses(), (std::vector<const KitClass*>{phonekey, quiet, tally}));
    EXPECT_EQ(sdk.APIKey(), "0123456789abcdef");
    EXPECT_EQ(sdk.installationMode(), Trellis::Configured);
    // `with` has already logged the network line. The expected list holds that line only once, so
    // this second onboarding call must not repeat it.
    sdk.onboardAppAndDownloadSettings();
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"init Phonekey", "init Tally", kNetworkOff}));
}

TEST_F(kitTrellis, SecondCallOnlyLogsEvenWithOtherKits) {
    sandbox.install(plist(kWithKey));
    Trellis& first = Trellis::with({tally});
    Trellis& second = Trellis::with({phonekey});
    // An empty list is still a later call: it logs the same message and changes nothing.
    Trellis::with({});

    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.kitClasses(), (std::vector<const KitClass*>{tally}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"init Tally", kNetworkOff, kCalledMultipleTimes,
                                        kCalledMultipleTimes}));
}

// Each wrong Info.plist gives its reason; a wrong "Kits" only logs.
TEST_F(kitTrellis, TheConfigurationIsValidatedWithTheseReasons) {
    // A null info means no Info.plist at all. A null reason means `with` must not throw, and lines
    // holds the log lines expected from `with` alone.
    struct Case {
        const char* name;
        std::optional<PlistDictionary> info;
        std::optional<std::string> reason;
        std::vector<std::string> lines;
    };
    const std::string kitsNotArray =
        "[Trellis] [Trellis] Value of Info.plist[Trellis][Kits] should be a NSArray.";
    const std::string keyReason =
        "[Trellis] Value of Info.plist[Trellis][APIKey] must contain your Trellis API Key.";
    const std::string trellisReason =
        "[Trellis] Value of Info.plist key \"Trellis\" must be a NSDictionary.";
    // In "Kits missing and no key", the Kits message is logged before the key check throws. So a
    // bad Kits entry only logs, and it still shows up in a failing case.
    const Case cases[] = {
        {"no Info.plist", std::nullopt, "[Trellis] Cannot find Info.plist.", {}},
        {"no Trellis entry", plist("<key>Wreckord</key><dict/>"), trellisReason, {}},
        {"Trellis a text", plist("<key>Trellis</key><string>key</string>"), trellisReason, {}},
        {"APIKey missing",
         plist("<key>Trellis</key><dict><key>Kits</key><array/></dict>"),
         keyReason,
         {}},
        {"APIKey a number",
         plist("<key>Trellis</key><dict><key>APIKey</key><integer>42</integer>"
               "<key>Kits</key><array/></dict>"),
         keyReason,
         {}},
        {"APIKey at the top level only",
         plist("<key>APIKey</key><string>k</string><key>Trellis</key><dict>"
               "<key>Kits</key><array/></dict>"),
         keyReason,
         {}},
        {"Kits missing and no key",
         plist("<key>Trellis</key><dict><key>ReportIdentifiers</key><true/></dict>"),
         keyReason,
         {kitsNotArray}},
        {"Kits a dictionary",
         plist("<key>Trellis</key><dict><key>APIKey</key><string>k</string>"
               "<key>Kits</key><dict/></dict>"),
         std::nullopt,
         {kitsNotArray, "init Tally", kNetworkOff}},
        {"valid", plist(kWithKey), std::nullopt, {"init Tally", kNetworkOff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        Trellis& sdk = sandbox.install(c.info);
        // The capture is cleared after install so that only lines produced by `with` are compared.
        capture.clear();
        std::optional<std::string> reason;
        try {
            Trellis::with({tally});
        } catch (const TRLException& e) {
            reason = e.reason();
            EXPECT_STREQ(TRLException::name(), "TRLException");
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(capture.lines(), c.lines);
        // A refused configuration starts nothing and leaves the mode NotConfigured. An accepted
        // one starts exactly tally.
        EXPECT_EQ(sdk.kitClasses().size(), c.reason ? 0u : 1u);
        EXPECT_EQ(sdk.installationMode(), c.reason ? Trellis::NotConfigured : Trellis::Configured);
    }
}

// Concurrent first calls start the kits once; every other call only logs.
TEST_F(kitTrellis, ConcurrentFirstCallsStartTheKitsOnce) {
    sandbox.install(plist(kWithKey));
    std::vector<std::thread> threads;
    // Eight racing first calls: exactly one may start tally, so the other seven must each log the
    // multiple-times line.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] { Trellis::with({tally}); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Trellis::sharedSDK().kitClasses(), (std::vector<const KitClass*>{tally}));
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "init Tally"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kCalledMultipleTimes), 7);
}

// A refused start does not spend the guard: the next call starts the kits.
TEST_F(kitTrellis, ARefusedKitListLeavesTheStartToALaterCall) {
    sandbox.install(plist(kWithKey));
    // The list is refused before any kit starts, so tally does not run and kitClasses() stays
    // empty.
    EXPECT_THROW(Trellis::with({tally, &notAKit}), TRLException);
    EXPECT_TRUE(Trellis::sharedSDK().kitClasses().empty());

    Trellis::with({tally});
    EXPECT_EQ(Trellis::sharedSDK().kitClasses(), (std::vector<const KitClass*>{tally}));
}

// Without an API key nothing starts, and the one-time start is spent: later calls only log,
// even once a key is there.
TEST_F(kitTrellis, AMissingKeySpendsTheOneTimeStart) {
    // An empty Info.plist has no Trellis entry. Nimbus mode makes the host look for the service
    // file, which this sandbox lacks, so no key is found.
    Trellis& sdk = sandbox.install(plist(""));
    sdk.setInstallationMode(Trellis::Nimbus);  // no NimbusService-Info.plist: no key
    Trellis::with({tally});
    // A key set after the spent start has no effect: the next `with` only logs the multiple-times
    // line.
    sdk.setAPIKey("late-key");
    Trellis::with({tally});

    EXPECT_TRUE(sdk.kitClasses().empty());
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[Trellis] NimbusService-Info.plist path unavailable",
                                        kCalledMultipleTimes}));
}

TEST_F(kitTrellis, TheKitListIsCheckedAndCompleted) {
    // registered lists the classes put in the sandbox registry for the case; given is exactly what
    // is passed to `with`.
    struct Case {
        const char* name;
        std::vector<const KitClass*> registered;
        std::vector<KitRef> given;
        std::vector<std::string> kits;   // as started, in order
        std::vector<std::string> lines;  // before the network line
        std::optional<std::string> reason;
    };
    const WreckordObject wreckordObject;
    const std::string upgradeOld = "[Trellis] Please upgrade to the latest version of \"OldKit\"";
    const std::string upgradeBroken =
        "[Trellis] Please upgrade to the latest version of \"BrokenOldKit\"";
    // Builds the exception reason the host gives for a class it refuses as a kit.
    auto invalid = [](const std::string& kit) {
        return "[Trellis] It appears that \"" + kit +
               "\" is not a valid Trellis Kit. Please make sure you only pass Trellis Kits to "
               "[Trellis with:].";
    };
    // Worked example, "screen kit first": with Screentrail, Wreckord and Tally registered, the
    // given list is Wreckord, QuietKit, Screentrail. Screentrail moves to the front, and Tally is
    // appended because Wreckord is in the list, giving Screentrail, Wreckord, QuietKit, Tally.
    const Case cases[] = {
        {"classes", {}, {wreckord, quiet}, {"Wreckord", "QuietKit"}, {"init Wreckord"}, {}},
        {"objects as their classes",
         {},
         {wreckordObject, quiet},
         {"Wreckord", "QuietKit"},
         {"init Wreckord"},
         {}},
        {"the analytics kit follows the crash kit",
         {wreckord, tally},
         {wreckord, quiet},
         {"Wreckord", "QuietKit", "Tally"},
         {"init Wreckord", "init Tally"},
         {}},
        {"the analytics kit only with the crash kit in the list",
         {wreckord, tally},
         {quiet},
         {"QuietKit"},
         {},
         {}},
        {"the analytics kit not twice",
         {wreckord, tally},
         {tally, wreckord},
         {"Tally", "Wreckord"},
         {"init Tally", "init Wreckord"},
         {}},
        {"no analytics kit outside the protocol",
         {wreckord, &legacyTally},
         {wreckord},
         {"Wreckord"},
         {"init Wreckord"},
         {}},
        {"phone kit added once",
         {phonekey},
         {quiet},
         {"QuietKit", "Phonekey"},
         {"init Phonekey"},
         {}},
        {"phone kit not twice",
         {phonekey},
         {phonekey, quiet},
         {"Phonekey", "QuietKit"},
         {"init Phonekey"},
         {}},
        {"screen kit first",
         {screentrail, wreckord, tally},
         {wreckord, quiet, screentrail},
         {"Screentrail", "Wreckord", "QuietKit", "Tally"},
         {"init Screentrail", "init Wreckord", "init Tally"},
         {}},
        {"screen kit not added", {screentrail}, {quiet}, {"QuietKit"}, {}, {}},
        {"ads kit appended, even twice", {&mobileAds}, {ads}, {"AdsKit", "AdsKit"}, {}, {}},
        {"a complete legacy kit starts after a warning",
         {},
         {&oldKit, quiet},
         {"OldKit", "QuietKit"},
         {upgradeOld, "start OldKit"},
         {}},
        {"a legacy kit without version is refused after the warning",
         {},
         {quiet, &brokenOldKit},
         {},
         {upgradeBroken},
         invalid("BrokenOldKit")},
        {"not a kit", {}, {wreckord, &notAKit}, {}, {}, invalid("NotAKit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every optional class is removed before each case, so the completion rules see only the
        // classes that case registers.
        for (const KitClass* kit : {wreckord, tally, phonekey, screentrail, &mobileAds}) {
            sandbox.registry.remove(kit->name);
        }
        for (const KitClass* kit : c.registered) {
            sandbox.registry.add(*kit);
        }
        Trellis& sdk = sandbox.install(plist(kWithKey));
        capture.clear();
        std::optional<std::string> reason;
        try {
            Trellis::with(c.given);
        } catch (const TRLException& e) {
            reason = e.reason();
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(namesOf(sdk.kitClasses()), c.kits);
        std::vector<std::string> lines = c.lines;
        // The network line is expected only when the start succeeds. A refused list throws before
        // reaching it.
        if (!c.reason) {
            lines.push_back(kNetworkOff);
        }
        EXPECT_EQ(capture.lines(), lines);
    }
}

TEST_F(kitTrellis, KitConfigurationIsTheFirstEntryNamingTheClass) {
    // The first string entry is not a dictionary and is skipped. Tally has no KitInfo. Wreckord
    // appears twice, and Phonekey's KitInfo is a string. Screentrail has no entry at all.
    sandbox.install(plist(R"(<key>Trellis</key><dict><key>APIKey</key><string>k</string>
        <key>Kits</key><array>
          <string>not an entry</string>
          <dict><key>KitName</key><string>Tally</string></dict>
          <dict><key>KitName</key><string>Wreckord</string>
                <key>KitInfo</key><dict><key>first</key><true/></dict></dict>
          <dict><key>KitName</key><string>Wreckord</string>
                <key>KitInfo</key><dict><key>second</key><true/></dict></dict>
          <dict><key>KitName</key><string>Phonekey</string><key>KitInfo</key><string>x</string></dict>
        </array></dict>)"));
    // The first Wreckord entry wins over the second.
    const PlistDictionary first{{"first", true}};
    EXPECT_EQ(Trellis::configurationDictionaryForKitClass(*wreckord), first);
    // The instance form resolves through kitClass() and gives the same dictionary as the class
    // form.
    EXPECT_EQ(Trellis::sharedSDK().configurationDictionaryForKit(WreckordObject()), first);
    // An entry that names the class but has no usable KitInfo dictionary gives an empty
    // dictionary, not nullopt. Only a class with no entry gives nullopt.
    EXPECT_EQ(Trellis::configurationDictionaryForKitClass(*tally), PlistDictionary());
    EXPECT_EQ(Trellis::configurationDictionaryForKitClass(*phonekey), PlistDictionary());
    EXPECT_EQ(Trellis::configurationDictionaryForKitClass(*screentrail), std::nullopt);
}

TEST_F(kitTrellis, KitVersionsNameEveryKitAndTheCoreAndAreLoggedInDebugOnly) {
    Trellis& sdk = sandbox.install(plist(kWithKey));
    Trellis::with({wreckord, &oldKit});
    // The map holds each started kit by bundle identifier plus the core's own entry. QuietKit is
    // not started here, so it does not appear.
    const std::map<std::string, std::string> expected{
        {"test.wreckord", "3.9.3"}, {"test.old", "0.9"}, {"io.trellis.sdk.mac", "1.7.2"}};
    capture.clear();
    EXPECT_EQ(sdk.kitVersionsByKitBundleIdentifier(), expected);
    // With debug off, building the map logs nothing.
    EXPECT_TRUE(capture.lines().empty());

    sdk.setDebug(true);
    EXPECT_EQ(sdk.kitVersionsByKitBundleIdentifier(), expected);
    // With debug on, the same map is logged with its keys in sorted order.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[Trellis] Initialized with kit versions: {\"io.trellis.sdk.mac\": \"1.7.2\", "
                  "\"test.old\": \"0.9\", \"test.wreckord\": \"3.9.3\"}"}));
}

TEST_F(kitTrellis, AKeyGivenInCodeWinsAndIsKept) {
    // There is no Info.plist at all. The key set in code is enough for `with` to start the kits
    // instead of throwing "Cannot find Info.plist".
    Trellis& sdk = sandbox.install(std::nullopt);
    sdk.setAPIKey("from-code");
    EXPECT_EQ(sdk.APIKey(), "from-code");
    Trellis::with({tally});
    EXPECT_EQ(sdk.kitClasses(), (std::vector<const KitClass*>{tally}));
}

TEST_F(kitTrellis, InitializeKitSendsInitializeIfNeededOnlyWhenAnswered) {
    // Each class is given a chance to start: quiet and notAKit log nothing, tally runs
    // initializeIfNeeded, and the complete legacy kit is started through its instance.
    Trellis::initializeKit(*quiet);
    Trellis::initializeKit(*tally);
    Trellis::initializeKit(oldKit);
    Trellis::initializeKit(notAKit);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"init Tally", "start OldKit"}));
}

TEST_F(kitTrellis, SettingsAndAdvertisingTokenAreEmptyUntilSet) {
    Trellis& sdk = sandbox.install(plist(kWithKey));
    EXPECT_EQ(sdk.settings(), std::nullopt);
    EXPECT_EQ(sdk.advertisingToken(), std::nullopt);
    // The settings are the document stored by the last download.
    const auto path = sdk.settingsAndOnboardingManager()->settingsPath();
    // The parent directory may not exist yet in the sandbox, so it is created before the file is
    // written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << R"({"features":{}})";
    sdk.setAdvertisingToken("token");
    EXPECT_EQ(sdk.settings(), json::parse(R"({"features":{}})"));
    EXPECT_EQ(sdk.advertisingToken(), "token");
}

// The host analytics library's "ready" notice starts the crash kit in its mode, but only
// when the application has no configuration of its own.
TEST_F(kitTrellis, TheHostAnalyticsNoticeStartsTheCrashKitWithoutAConfiguration) {
    // This app ID goes into the service file. The expected API key is the first 40 characters of
    // FAB256HashNSData applied to this ID.
    const std::string appID = "1:1234:mac:abcd";
    const std::string nimbusPlist =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>NIMBUS_APP_ID</key><string>" +
        appID + "</string></dict></plist>";
    struct Case {
        const char* name;
        std::string info;
        bool configuredInCode;
        bool wreckordRegistered;
        bool nimbusFile;
        std::uint64_t mode;
        std::vector<std::string> lines;
    };
    // mode is the installation mode expected after the notice. lines holds everything logged from
    // load() onward.
    const Case cases[] = {
        {"a Trellis entry wins", kWithKey, false, true, true, Trellis::NotConfigured, {}},
        {"configured in code wins", "", true, true, true, Trellis::Configured, {}},
        {"starts the crash kit",
         "",
         false,
         true,
         true,
         Trellis::Nimbus,
         {"init Wreckord", kNetworkOff}},
        {"switched off by text",
         "<key>nimbus_wreckord_collection_enabled</key><string>NO</string>",
         false,
         true,
         true,
         Trellis::Nimbus,
         {"[Trellis] Wreckord initialization disabled via Info.plist key "
          "nimbus_wreckord_collection_enabled"}},
        {"switched off by number",
         "<key>nimbus_wreckord_collection_enabled</key><integer>0</integer>",
         false,
         true,
         true,
         Trellis::Nimbus,
         {"[Trellis] Wreckord initialization disabled via Info.plist key "
          "nimbus_wreckord_collection_enabled"}},
        {"switched on by text",
         "<key>nimbus_wreckord_collection_enabled</key><string>YES</string>",
         false,
         true,
         true,
         Trellis::Nimbus,
         {"init Wreckord", kNetworkOff}},
        {"no crash kit",
         "",
         false,
         false,
         true,
         Trellis::Nimbus,
         {"[Trellis] [Trellis] Attempting to initialize Wreckord via Nimbus but could not find "
          "Wreckord."}},
        {"no service file",
         "",
         false,
         true,
         false,
         Trellis::Nimbus,
         {"[Trellis] NimbusService-Info.plist path unavailable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wreckord's registration and the service file are reset for each case, so earlier cases
        // do not leak into later ones.
        sandbox.registry.remove("Wreckord");
        if (c.wreckordRegistered) {
            sandbox.registry.add(*wreckord);
        }
        fs::remove(sandbox.dir / "bundle/NimbusService-Info.plist");
        if (c.nimbusFile) {
            std::ofstream(sandbox.dir / "bundle/NimbusService-Info.plist") << nimbusPlist;
        }
        Trellis& sdk = sandbox.install(plist(c.info));
        // Debug is on only for the two cases that expect the "disabled" line; every other case
        // runs with debug off.
        sdk.setDebug(c.name == std::string("switched off by text") ||
                     c.name == std::string("switched off by number"));
        if (c.configuredInCode) {
            sdk.setInstallationMode(Trellis::Configured);
        }
        capture.clear();
        // load() registers the observer that reacts to the notice posted next.
        Trellis::load();
        NotificationCenter::defaultCenter().post(keys::NMBAppReadyToConfigureSDKNotification);
        // It acts once: the observer is gone.
        NotificationCenter::defaultCenter().post(keys::NMBAppReadyToConfigureSDKNotification);

        EXPECT_EQ(sdk.installationMode(), c.mode);
        EXPECT_EQ(sdk.nimbusMode(), c.mode == Trellis::Nimbus);
        EXPECT_EQ(capture.lines(), c.lines);
        // Exactly two lines means the crash kit started and reached the network step. Only then
        // has a key been derived from the app ID and an empty Trellis config been set.
        if (c.lines.size() == 2) {
            EXPECT_EQ(sdk.APIKey(), FAB256HashNSData(appID).substr(0, 40));
            EXPECT_EQ(sdk.trellisConfig(), PlistDictionary());
        }
    }
}

TEST_F(kitTrellis, EveryHostLineCarriesTheTrellisPrefix) {
    sandbox.install(plist(kWithKey));
    Trellis::sharedSDK().setDebug(true);
    // The debug version line, the legacy warning and the later multiple-times message are all host
    // lines that this loop checks.
    Trellis::with({quiet, &oldKit});
    Trellis::with({quiet});

    ASSERT_FALSE(capture.lines().empty());
    for (const std::string& line : capture.lines()) {
        // "start OldKit" is logged by the fake legacy kit itself, not by the host, so it carries
        // no prefix.
        if (line != "start OldKit") {
            // An rfind starting at position 0 only matches at the start, so this is a prefix
            // check.
            EXPECT_EQ(line.rfind("[Trellis] ", 0), 0u) << line;
        }
    }
}

}  // namespace
}  // namespace talvor::kit
