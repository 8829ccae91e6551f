/*
 * Checks the kit's plain helper functions against independent references. Hashes are compared with
 * fixed digests and with OpenSSL, hex and UUID text with their expected forms, and the bounded
 * file reader with its refusal reasons. Host facts are parsed from os-release text, kernel
 * releases and firmware files, and application facts from info plists that KitSandbox installs.
 * Executable build ids are compared with what readelf prints. The parsing helpers under host take
 * their inputs as arguments, so most cases do not depend on the machine, while the machine-fact
 * tests compare against uname and /proc.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "KitSandbox.h"
#include "Watchdog.h"
#include "kit/ExecutableImage.h"
#include "kit/FileBytes.h"
#include "kit/TRLApplication.h"
#include "kit/TRLApplicationIdentiferModel.h"
#include "kit/TRLEncoding.h"
#include "kit/TRLHost.h"

namespace talvor::kit {
namespace {

namespace fs = std::filesystem;
using test::KitSandbox;
using test::plist;

// Every input goes through both the string form and the pointer-plus-length form of each hash, and
// both must give the same digest.
TEST(kitEncoding, HashesMatchThePublishedVectors) {
    struct Case {
        std::string input;
        const char* sha1;
        const char* sha256;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 10));
        EXPECT_EQ(TRLHashNSData(c.input), c.sha1);
        EXPECT_EQ(TRLHashBytes(c.input.data(), c.input.size()), c.sha1);
        EXPECT_EQ(FAB256HashNSData(c.input), c.sha256);
        EXPECT_EQ(FAB256HashBytes(c.input.data(), c.input.size()), c.sha256);
    }
    // A null pointer with length 0 hashes like an empty input.
    EXPECT_EQ(TRLHashBytes(nullptr, 0), cases[0].sha1);
}

// The padding decides everything near a block's end: every length through three blocks,
// beside OpenSSL's digests of the same bytes.
TEST(kitEncoding, HashesMatchOpenSslAtEveryLengthAroundTheBlockEnds) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        // Varied byte values, so inputs of different lengths do not look alike.
        bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    }
    const auto reference = [](const EVP_MD* type, const std::string& input) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // size is set to the digest's length, 20 bytes for SHA-1 and 32 for SHA-256.
        EVP_Digest(input.data(), input.size(), digest, &size, type, nullptr);
        std::string hex;
        for (unsigned int i = 0; i < size; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            hex += two;
        }
        return hex;
    };
    // Lengths 0 to 200 pass the 55/56 and 63/64 points of each of the first three 64-byte blocks.
    // At 55 bytes the length field still fits in the same block; at 56 it needs one more.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string input = bytes.substr(0, length);
        EXPECT_EQ(TRLHashNSData(input), reference(EVP_sha1(), input));
        EXPECT_EQ(FAB256HashNSData(input), reference(EVP_sha256(), input));
    }
}

TEST(kitEncoding, HexIsLowerCaseAndBoundedByItsBuffer) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    char two[3] = "xx";
    // Writes two lower-case digits and a terminator; a null output pointer is ignored.
    TRLHexFromByte(0xa7, two);
    EXPECT_STREQ(two, "a7");
    TRLHexFromByte(0xa7, nullptr);  // nothing happens

    char out[12];
    // Filled with 'z' to detect writes past the end: 4 bytes need 8 digits plus a NUL, 9 bytes in
    // all, so out[9] must stay untouched.
    std::memset(out, 'z', sizeof out);
    TRLSafeHexToString(bytes, 4, out);
    EXPECT_STREQ(out, "000fa0ff");
    EXPECT_EQ(out[9], 'z');  // 2n+1 bytes and no more

    std::memset(out, 'z', sizeof out);
    // A null input still writes 9 bytes, all zero, so the output is an empty string.
    TRLSafeHexToString(nullptr, 4, out);
    EXPECT_EQ(std::string(out, 9), std::string(9, '\0'));
    EXPECT_EQ(out[9], 'z');
    TRLSafeHexToString(bytes, 4, nullptr);

    EXPECT_EQ(TRLNSDataPrettyDescription(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    const std::uint8_t uuid[16] = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xff};
    EXPECT_EQ(TRLUUIDToNSString(uuid), "deadbeef000102030405060708090aff");
}

TEST(kitEncoding, UUIDsAreRandomUpperCaseVersion4) {
    // Upper-case hex, version digit 4 and a variant digit of 8, 9, A or B.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = TRLGenerateUUID();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // All 200 differ.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(kitEncoding, ByteRangesAreOneWholeRange) {
    const std::string data = "hello";
    int calls = 0;
    // A string is delivered as one range starting at its own buffer, not a copy; setting stop ends
    // the walk after the first call.
    TRLEnumerateByteRangesOfNSDataUsingBlock(
        data, [&](const std::uint8_t* bytes, TRLByteRange range, bool& stop) {
            ++calls;
            EXPECT_EQ(bytes, reinterpret_cast<const std::uint8_t*>(data.data()));
            EXPECT_EQ(range.location, 0u);
            EXPECT_EQ(range.length, 5u);
            stop = true;
        });
    EXPECT_EQ(calls, 1);
}

// The kit's one reader of files it did not just write: a regular file within the cap is read
// (a /proc file, which says 0 bytes, too); anything else is refused at once with its reason.
// A link is followed only when asked: the kit's own files are never links.
TEST(kitFileBytes, OnlyARegularFileWithinTheCapIsReadAndARefusalSaysWhy) {
    // A small cap makes the limit easy to test: 64 bytes are read and 65 are refused.
    constexpr std::uint64_t kCap = 64;
    KitSandbox sandbox;
    const fs::path dir = sandbox.dir / "files";
    fs::create_directories(dir);
    const auto sized = [&](const char* name, std::size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
        return dir / name;
    };
    const auto linkTo = [&](const char* name, const fs::path& target) {
        fs::create_symlink(target, dir / name);
        return dir / name;
    };
    const auto fifo = [&](const char* name) {
        EXPECT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        return dir / name;
    };
    using R = std::optional<FileRefusal>;  // none: read
    struct Case {
        const char* what;
        fs::path path;
        R followed;
        R unfollowed;
    };
    // The /proc file reports a size of 0 but still gives bytes. The dangling link is Missing when
    // followed and NotARegularFile when links are refused, because the link itself is refused
    // before its target is looked at.
    const Case cases[] = {
        {"a small file", sized("small", 10), {}, {}},
        {"exactly the cap", sized("cap", kCap), {}, {}},
        {"one byte over", sized("over", kCap + 1), FileRefusal::TooLarge, FileRefusal::TooLarge},
        {"a /proc file", "/proc/self/comm", {}, {}},
        {"missing", dir / "absent", FileRefusal::Missing, FileRefusal::Missing},
        {"a folder", dir, FileRefusal::NotARegularFile, FileRefusal::NotARegularFile},
        {"a FIFO", fifo("fifo"), FileRefusal::NotARegularFile, FileRefusal::NotARegularFile},
        {"a link to /dev/zero", linkTo("zero", "/dev/zero"), FileRefusal::NotARegularFile,
         FileRefusal::NotARegularFile},
        {"a link to a FIFO", linkTo("to-fifo", dir / "fifo"), FileRefusal::NotARegularFile,
         FileRefusal::NotARegularFile},
        {"a link to a small file",
         linkTo("to-small", dir / "small"),
         {},
         FileRefusal::NotARegularFile},
        {"a dangling link", linkTo("dangling", dir / "absent"), FileRefusal::Missing,
         FileRefusal::NotARegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // If a read blocks on the FIFO for 10 seconds, the watchdog calls releaseFifoReader;
        // fired() below then fails the case instead of letting the run hang.
        const test::Watchdog watchdog(c.what, std::chrono::seconds(10),
                                      [&] { test::releaseFifoReader((dir / "fifo").string()); });
        for (const auto& [links, expected] : {std::pair{FileLinks::Follow, c.followed},
                                              std::pair{FileLinks::Refuse, c.unfollowed}}) {
            const FileRead read = readBoundedFile(c.path, kCap, links);
            // Bytes are present exactly when no refusal is expected, and then they are non-empty
            // and within the cap.
            ASSERT_EQ(read.bytes.has_value(), !expected);
            if (expected) {
                EXPECT_EQ(read.refusal, *expected);
            } else {
                EXPECT_FALSE(read.bytes->empty());
                EXPECT_LE(read.bytes->size(), kCap);
            }
        }
        EXPECT_FALSE(watchdog.fired());
    }
    // The refusal text gives the kit's real cap in MiB.
    EXPECT_EQ(describe(FileRefusal::TooLarge, kKitFileCap), "is larger than 4 MiB");
}

TEST(kitHost, VersionsComeFromOsReleaseElseTheKernel) {
    struct Case {
        std::optional<std::string> osRelease;
        std::string kernel;
        TRLOSVersion version;
    };
    // A non-empty VERSION_ID wins, in double quotes, single quotes or none, and missing parts are
    // 0: "22.04" gives {22, 4, 0}. Otherwise the kernel release's leading numbers are used:
    // "6.1.0-18-amd64" gives {6, 1, 0} and "5.15" gives {5, 15, 0}. MY_VERSION_ID does not count,
    // because the key must match whole. Text with no numbers gives zeros.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0-18-amd64", {12, 0, 0}},
        {"VERSION_ID=22.04\n", "6.5.0", {22, 4, 0}},
        {"VERSION_ID='39.1.7'", "6.5.0", {39, 1, 7}},
        {"ID=arch\nBUILD_ID=rolling\n", "6.7.4-arch1-1", {6, 7, 4}},
        {"VERSION_ID=\"\"\n", "6.1.0-18-amd64", {6, 1, 0}},
        {"MY_VERSION_ID=5\n", "5.15", {5, 15, 0}},
        {std::nullopt, "4.19.0", {4, 19, 0}},
        {std::nullopt, "weird", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        const auto osRelease =
            c.osRelease ? std::optional<std::string_view>(*c.osRelease) : std::nullopt;
        EXPECT_EQ(host::osVersionFrom(osRelease, c.kernel), c.version);
    }
}

TEST(kitHost, NormalizedVersionsFollowTheOldTable) {
    // The major version is 10. Minors 6 to 9 map to 1000 + 10 × minor, for example 6 gives 1060.
    // Minors 10 to 13 map to 100000 + 100 × minor, for example 12 gives 101200. Minors 5 and 14
    // are outside the table and give 0.
    const std::pair<std::int64_t, std::uint64_t> cases[] = {
        {5, 0},       {6, 1060},    {7, 1070},    {8, 1080},    {9, 1090},
        {10, 101000}, {11, 101100}, {12, 101200}, {13, 101300}, {14, 0},
    };
    for (const auto& [minor, normalized] : cases) {
        EXPECT_EQ(TRLHostNormalizedOSVersion({10, minor, 0}), normalized) << minor;
    }
}

TEST(kitHost, FactsOfThisMachine) {
    utsname name{};
    ::uname(&name);
    EXPECT_EQ(TRLHostOSBuildVersion(), std::string(name.release));
    EXPECT_EQ(TRLHostSysctlEntry("kernel.ostype"), "Linux");
    EXPECT_EQ(TRLHostSysctlEntry("kernel.osrelease"), std::string(name.release));
    // Unknown names, empty names and names with leading or doubled dots all give no value.
    for (const char* bad : {"", "kernel.nonexistent", "..etc.passwd", ".kernel"}) {
        EXPECT_EQ(TRLHostSysctlEntry(bad), std::nullopt) << bad;
    }
    const TRLOSVersion v = TRLHostGetOSVersion();
    // The display version joins major, minor and patch with dots.
    EXPECT_EQ(TRLHostOSDisplayVersion(), std::to_string(v.majorVersion) + "." +
                                             std::to_string(v.minorVersion) + "." +
                                             std::to_string(v.patchVersion));
    EXPECT_TRUE(TRLHostModelInfo().has_value());
}

TEST(kitHost, TheModelIsTheFirmwaresProductNameElseTheMachine) {
    const fs::path dmi = fs::temp_directory_path() / ("talvor-dmi-" + std::to_string(::getpid()));
    fs::create_directories(dmi);
    // With no product_name file, or only whitespace in it, the machine name is used; otherwise the
    // trimmed first line is used.
    EXPECT_EQ(host::modelFrom(dmi, "x86_64"), "x86_64");
    std::ofstream(dmi / "product_name") << "  \n";
    EXPECT_EQ(host::modelFrom(dmi, "x86_64"), "x86_64");
    std::ofstream(dmi / "product_name") << "ThinkPad X13 Gen 2\n";
    EXPECT_EQ(host::modelFrom(dmi, "x86_64"), "ThinkPad X13 Gen 2");
    // EXPECT failures do not abort, so this cleanup runs either way.
    fs::remove_all(dmi);
}

class ApplicationFunctionsTest : public ::testing::Test {
  protected:
    // A fresh sandbox for each test, into which cases install their own plist.
    KitSandbox sandbox;
};

using kitApplication = ApplicationFunctionsTest;

TEST_F(kitApplication, NameAndVersionsComeFromInfoPlist) {
    struct Case {
        std::string info;
        std::optional<std::string> name;
    };
    // Name preference: display name, then bundle name, then bundle version. A plist whose only
    // display name is not a string gives no name.
    const Case cases[] = {
        {"<key>CFBundleDisplayName</key><string>Shown</string>"
         "<key>CFBundleName</key><string>Named</string>"
         "<key>CFBundleVersion</key><string>42</string>",
         "Shown"},
        {"<key>CFBundleName</key><string>Named</string>"
         "<key>CFBundleVersion</key><string>42</string>",
         "Named"},
        {"<key>CFBundleVersion</key><string>42</string>", "42"},
        {"<key>CFBundleDisplayName</key><integer>1</integer>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        sandbox.useBundle(plist(c.info));
        EXPECT_EQ(TRLApplicationGetName(), c.name);
    }
    sandbox.useBundle(
        plist("<key>CFBundleIdentifier</key><string>a/b/c</string>"
              "<key>CFBundleShortVersionString</key><string>2.3</string>"));
    // Slashes in the bundle identifier become underscores.
    EXPECT_EQ(TRLApplicationGetBundleIdentifier(), "a_b_c");
    EXPECT_EQ(TRLApplicationGetShortBundleVersion(), "2.3");
    // No CFBundleVersion key means no bundle version, even when a short version is present.
    EXPECT_EQ(TRLApplicationGetBundleVersion(), std::nullopt);
}

// Linux has no store receipts: the source is 3 when signed for distribution, else 1.
TEST_F(kitApplication, InstallationSourceWithoutAStoreReceipt) {
    EXPECT_FALSE(TRLApplicationHasAppStoreReceipt());
    // Integer 1 counts as true, while the string "YES" does not.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"", 1},
        {"<key>WreckordSignedForDistribution</key><true/>", 3},
        {"<key>WreckordSignedForDistribution</key><false/>", 1},
        {"<key>WreckordSignedForDistribution</key><integer>1</integer>", 3},
        {"<key>WreckordSignedForDistribution</key><string>YES</string>", 1},
    };
    for (const auto& [info, source] : cases) {
        SCOPED_TRACE(info);
        sandbox.useBundle(plist(info));
        EXPECT_EQ(TRLApplicationInstallationSource(), source);
    }
}

TEST_F(kitApplication, DeviceIdentifiersAreReportedUnlessSaidOtherwise) {
    struct Case {
        std::string info;
        bool nimbus;
        bool report;
    };
    // ReportIdentifiers inside the Trellis dictionary wins over the top-level key whenever
    // present, an empty dictionary falls back to the top-level key, and with nothing set
    // identifiers are reported. Nimbus mode never reports.
    const Case cases[] = {
        {"", false, true},
        {"", true, false},
        {"<key>Trellis</key><dict><key>ReportIdentifiers</key><false/></dict>"
         "<key>WreckordCollectDeviceIdentifiers</key><true/>",
         false, false},
        {"<key>Trellis</key><dict><key>ReportIdentifiers</key><true/></dict>"
         "<key>WreckordCollectDeviceIdentifiers</key><false/>",
         false, true},
        {"<key>Trellis</key><dict/><key>WreckordCollectDeviceIdentifiers</key><false/>", false,
         false},
        {"<key>Trellis</key><dict><key>ReportIdentifiers</key><true/></dict>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        Trellis& sdk = sandbox.install(plist(c.info));
        sdk.setInstallationMode(c.nimbus ? Trellis::Nimbus : Trellis::NotConfigured);
        EXPECT_EQ(TRLApplicationShouldReportDeviceIdentifiers(), c.report);
    }
}

// What binutils reads from the test program's own file.
std::optional<std::string> readelfBuildID() {
    char self[4096] = {};
    // readlink does not add a terminator; the buffer is zero-filled and one byte is kept free, and
    // n <= 0 means the path could not be read.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    // Single quotes keep a path with spaces as one argument to the shell.
    const std::string command = "readelf -n '" + std::string(self, n) + "' 2>/dev/null";
    // The pclose deleter closes the pipe on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        out.append(buffer.data(), got);
    }
    std::smatch match;
    // Takes the hex digits on the first "Build ID:" line.
    static const std::regex line("Build ID: ([0-9a-f]+)");
    if (!std::regex_search(out, match, line)) {
        return std::nullopt;
    }
    return match[1].str();
}

TEST(kitExecutableImage, TheBuildIdIsWhatReadelfReads) {
    const auto identity = mainExecutableIdentity();
    ASSERT_TRUE(identity);
    const auto expected = readelfBuildID();
    ASSERT_TRUE(expected) << "readelf found no build-id";
    EXPECT_EQ(imageUUIDString(identity->buildID), *expected);
    // The build id that readelf reports has the kit's fixed count of hex digits.
    EXPECT_EQ(expected->size(), kImageUUIDHexDigits);
    utsname name{};
    ::uname(&name);
    // The identity's architecture is the kernel's machine name.
    EXPECT_EQ(identity->architecture, std::string(name.machine));
}

TEST(kitExecutableImage, UUIDTextsHaveOneLength) {
    std::string abs;
    for (int i = 0; i < 20; ++i) {
        abs += "ab";
    }
    // 20 bytes of 0xab print as "ab" 20 times. A 32-byte id prints kImageUUIDHexDigits digits,
    // while a 16-byte id keeps all 32, and an empty id prints as empty text.
    EXPECT_EQ(imageUUIDString(PlistData(20, 0xab)), abs);
    EXPECT_EQ(imageUUIDString(PlistData(32, 0x01)).size(), kImageUUIDHexDigits);
    EXPECT_EQ(imageUUIDString(PlistData(16, 0x01)).size(), 32u);
    EXPECT_EQ(imageUUIDString({}), "");
}

TEST_F(kitApplication, TheInstanceIdentifierDoesNotDependOnTheOrderOfParts) {
    // Joined by architecture name: "ab" (aarch64) then "c" (x86_64) is "abc".
    const std::string abcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // std::map orders its keys, so both insertion orders give the same map, and the identifier
    // hashes the values joined in key order: "ab" then "c".
    std::map<std::string, std::string> uuids;
    uuids.emplace("x86_64", "c");
    uuids.emplace("aarch64", "ab");
    EXPECT_EQ(TRLApplicationIdentiferModel::computeInstanceIdentifier(uuids), abcSha1);
    std::map<std::string, std::string> reversed;
    reversed.emplace("aarch64", "ab");
    reversed.emplace("x86_64", "c");
    EXPECT_EQ(TRLApplicationIdentiferModel::computeInstanceIdentifier(reversed), abcSha1);

    // An empty UUID map gives no model.
    EXPECT_EQ(TRLApplicationIdentiferModel::make("id", {}, {}, {}), std::nullopt);
    sandbox.useBundle(plist("<key>CFBundleIdentifier</key><string>org/x</string>"));
    const auto model = TRLApplicationIdentiferModel::make("id", uuids, {2, 36, 0}, {3, 2, 0});
    ASSERT_TRUE(model);
    EXPECT_EQ(model->instanceIdentifier(), abcSha1);
    // Versions print as their three parts joined by dots.
    EXPECT_EQ(model->builtSDKString(), "2.36.0");
    EXPECT_EQ(model->minimumSDKString(), "3.2.0");
    EXPECT_EQ(model->bundleIdentifier(), "org_x");
    EXPECT_EQ(model->installID(), "id");
}

TEST_F(kitApplication, TheRunningProgramsModelHasItsBuildId) {
    const auto model = TRLApplicationIdentiferModel::initWithInstallID("install");
    ASSERT_TRUE(model);
    // The running program contributes exactly one architecture.
    ASSERT_EQ(model->architectureUUIDMap().size(), 1u);
    const auto& [architecture, uuid] = *model->architectureUUIDMap().begin();
    EXPECT_EQ(architecture, imageArchitectureName());
    // Compared with the optional from readelf, so an absent build id fails here too.
    EXPECT_EQ(uuid, readelfBuildID());
    // The instance identifier is the SHA-1 hex of the single build id, which is 40 lower-case
    // digits.
    EXPECT_EQ(model->instanceIdentifier(), TRLHashNSData(uuid));
    EXPECT_TRUE(std::regex_match(model->instanceIdentifier(), std::regex("[0-9a-f]{40}")));
    // The built SDK version is filled in, not left at zeros.
    EXPECT_NE(model->builtSDKString(), "0.0.0");
}

}  // namespace
}  // namespace talvor::kit
