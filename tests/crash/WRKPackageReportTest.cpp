/*
 * Tests that packaging a run folder produces one multipart file in the prepared folder. That file
 * holds an api_key part and a report_id part, then each non-empty record file compressed with
 * gzip, or sent as it is when no compressed copy can be written, and every home folder written as
 * "~". PackageTest gives each test a fresh root, prepares the file manager for a new launch and
 * makes a run folder under its active path. write() puts record files there, package() builds an
 * internal report from that folder and starts the operation, and partsOf() reads the packaged file
 * back using the boundary carried in its name. The tests without the fixture cover home-folder
 * rewriting, how home folders are found from HOME, and the failures of compressData.
 */
#include "crash/WRKFile.h"
#include "crash/WRKHomeFolders.h"
#include "crash/WRKPackageReport.h"
#include "support/CrashTestSupport.h"
#include "support/MultipartBody.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvor::crash {
namespace {

namespace fs = std::filesystem;
using test::gunzip;
using test::parseMultipart;
using test::Part;

// A file that cannot be opened leaves the stream failed, so the two iterators meet at once and the
// result is an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id plus a counter keeps roots apart between processes running the suite and
        // between tests in one process; remove_all then clears anything a crashed earlier run left
        // at that path.
        root_ = fs::temp_directory_path() /
                ("talvor-package-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        fs::remove_all(root_);
        manager_ = std::make_unique<WRKFileManager>(root_, "com.larkspindle.TalvorPro");
        // The manager must be prepared before activePath() is used; the run folder gets a
        // 32-character name matching the session_id in kMetadata.
        ASSERT_TRUE(manager_->prepareForNewLaunch());
        run_ = manager_->activePath() / "0123456789abcdef0123456789abcdef";
        fs::create_directories(run_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& name, const std::string& bytes) const {
        // The temporary stream creates or truncates the file and closes it at the end of the
        // statement, so the bytes are on disk before packaging reads them.
        std::ofstream(run_ / name, std::ios::binary) << bytes;
    }
    // homes lists the folders to be written as "~" and is empty by default, so nothing is
    // rewritten; the tests read finalPath() as soon as this returns.
    std::shared_ptr<WRKPackageReportOperation> package(std::vector<std::string> homes = {}) const {
        auto report = WRKInternalReport::reportWithPath(run_);
        // EXPECT rather than ASSERT, because ASSERT_* can only be used in functions returning
        // void.
        EXPECT_TRUE(report);
        auto operation =
            std::make_shared<WRKPackageReportOperation>(*report, *manager_, std::move(homes));
        operation->start();
        return operation;
    }
    // The packaged file's parts, checked against the boundary its name carries.
    std::vector<Part> partsOf(const fs::path& packaged) const {
        // The stem is the boundary: a file "B.multipartmime" is parsed with boundary "B", so two
        // packages with different names also use different boundaries.
        EXPECT_EQ(packaged.parent_path(), manager_->preparedPath());
        EXPECT_EQ(packaged.extension(), ".multipartmime");
        return parseMultipart(readAll(packaged), packaged.stem().string());
    }

    // Shared by every PackageTest through the static member, so each SetUp in the process takes
    // the next number.
    static inline int next_ = 0;
    fs::path root_;
    std::unique_ptr<WRKFileManager> manager_;
    fs::path run_;
};

// A single JSON line whose api_key becomes the api_key part and whose session_id becomes the
// report_id part.
const char kMetadata[] =
    R"({"identity":{"api_key":"key-1","session_id":"0123456789abcdef0123456789abcdef"}})"
    "\n";

// Package, parse the multipart file, gunzip each part: the sources come back byte for byte,
// in the folder's order, after the two text parts; leftovers and empty files add nothing.
TEST_F(PackageTest, EveryRecordFileComesBackFromItsCompressedPart) {
    std::string binary;
    // 70000 bytes, each in 0..250 and not text, so the round trip through gzip is checked on
    // binary data of some length.
    for (int i = 0; i < 70000; ++i) {
        binary += static_cast<char>((i * 7919) % 251);
    }
    const std::map<std::string, std::string> sources = {
        {"metadata.clsrecord", kMetadata},
        {"signal.clsrecord", "{\"signal\":{\"number\":11}}\n{\"threads\":[]}\n"},
        {"binary_images.clsrecord", binary},
    };
    for (const auto& [name, bytes] : sources) {
        write(name, bytes);
    }
    // Neither the empty record nor the stale ".gz" may become a part; the size check of 2 + 3
    // below catches either one.
    write("log_a.clsrecord", "");
    write("errors_a.clsrecord.gz", "left by an interrupted attempt");

    const auto operation = package();
    ASSERT_TRUE(operation->finalPath());
    const std::vector<Part> parts = partsOf(*operation->finalPath());
    // Two text parts, then one part for each of the three non-empty sources: five in all.
    ASSERT_EQ(parts.size(), 2 + sources.size());
    EXPECT_EQ(parts[0].name, "api_key");
    EXPECT_EQ(parts[0].body, "key-1");
    // No file name marks a plain form field rather than a file part.
    EXPECT_EQ(parts[0].fileName, std::nullopt);
    EXPECT_EQ(parts[1].name, "report_id");
    EXPECT_EQ(parts[1].body, "0123456789abcdef0123456789abcdef");
    std::vector<std::string> order;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const Part& part = parts[i];
        order.push_back(part.name);
        ASSERT_TRUE(sources.count(part.name)) << part.name;
        EXPECT_EQ(part.fileName, part.name + ".gz");
        EXPECT_EQ(part.contentType, "application/x-gzip");
        EXPECT_EQ(gunzip(part.body), sources.at(part.name)) << part.name;
        // The compressed copy stays beside its source in the run folder, and its bytes are exactly
        // the part's body.
        EXPECT_EQ(readAll(run_ / (part.name + ".gz")), part.body) << "sent from the copy beside it";
    }
    // The expected order is the three names sorted.
    EXPECT_EQ(order, (std::vector<std::string>{"binary_images.clsrecord", "metadata.clsrecord",
                                               "signal.clsrecord"}));

    // A second packaging of the same folder: a file of its own, under another boundary.
    const auto again = package();
    ASSERT_TRUE(again->finalPath());
    // Different final paths mean different stems, and so a different boundary for each package.
    EXPECT_NE(*again->finalPath(), *operation->finalPath());
    EXPECT_EQ(partsOf(*again->finalPath()).size(), parts.size());
}

// A file that cannot be compressed goes as it is, marked as text, still named ".gz".
TEST_F(PackageTest, AFileThatCannotBeCompressedIsSentAsItIs) {
    write("metadata.clsrecord", kMetadata);
    write("signal.clsrecord", "{\"signal\":{}}\n");
    // A directory at the ".gz" path makes writing the compressed copy fail for this record only.
    fs::create_directories(run_ / "signal.clsrecord.gz");  // nothing can be written there

    const auto operation = package();
    ASSERT_TRUE(operation->finalPath());
    const std::vector<Part> parts = partsOf(*operation->finalPath());
    // Two text parts, metadata and signal; signal sorts after metadata, so it is parts[3].
    ASSERT_EQ(parts.size(), 4u);
    const Part& signal = parts[3];
    EXPECT_EQ(signal.name, "signal.clsrecord");
    EXPECT_EQ(signal.fileName, "signal.clsrecord.gz");
    EXPECT_EQ(signal.contentType, "text/plain");
    EXPECT_EQ(signal.body, "{\"signal\":{}}\n");
    // Metadata is still compressed, so the fallback applies to the one failing file only.
    EXPECT_EQ(parts[2].contentType, "application/x-gzip");
}

// A link where a compressed copy goes is not written through: the file it names stays as it
// was, and the record goes as it is.
TEST_F(PackageTest, ALinkWhereTheCompressedCopyGoesIsNotWrittenThrough) {
    write("metadata.clsrecord", kMetadata);
    write("signal.clsrecord", "{\"signal\":{}}\n");
    const fs::path elsewhere = root_ / "elsewhere";
    std::ofstream(elsewhere, std::ios::binary) << "the user's own";
    // The compressed copy's path is a symbolic link to a file outside the run folder.
    fs::create_symlink(elsewhere, run_ / "signal.clsrecord.gz");

    const auto operation = package();
    ASSERT_TRUE(operation->finalPath());
    const std::vector<Part> parts = partsOf(*operation->finalPath());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[3].contentType, "text/plain");
    EXPECT_EQ(parts[3].body, "{\"signal\":{}}\n");
    // The target's bytes are unchanged, so nothing was written through the link.
    EXPECT_EQ(readAll(elsewhere), "the user's own");
}

// Without an API key in the metadata there is no key part; without a prepared folder there
// is no package at all, never a partial one.
TEST_F(PackageTest, MissingKeyAndMissingPreparedFolder) {
    // The identity has a session_id but no api_key.
    write("metadata.clsrecord", R"({"identity":{"session_id":"abc"}})"
                                "\n");
    const auto keyless = package();
    ASSERT_TRUE(keyless->finalPath());
    const std::vector<Part> parts = partsOf(*keyless->finalPath());
    ASSERT_FALSE(parts.empty());
    // With no key part, report_id comes first.
    EXPECT_EQ(parts[0].name, "report_id");
    EXPECT_EQ(parts[0].body, "abc");

    // With the prepared folder gone, packaging must give no final path and must not create the
    // folder again.
    fs::remove_all(manager_->preparedPath());
    const auto nowhere = package();
    EXPECT_EQ(nowhere->finalPath(), std::nullopt);
    EXPECT_FALSE(fs::exists(manager_->preparedPath()));
}

// main() is run directly after cancel(), so the cancellation must be seen before any part is
// written; the prepared folder stays empty.
TEST_F(PackageTest, ACancelledPackagingLeavesNothing) {
    write("metadata.clsrecord", kMetadata);
    auto report = WRKInternalReport::reportWithPath(run_);
    ASSERT_TRUE(report);
    auto operation = std::make_shared<WRKPackageReportOperation>(*report, *manager_);
    operation->cancel();
    operation->main();
    EXPECT_EQ(operation->finalPath(), std::nullopt);
    EXPECT_TRUE(manager_->preparedPathContents().empty());
}

// Each byte becomes two hex characters from WRKHexFromByte, between double quotes, which is how a
// hex-encoded string entry appears in a record; for example "A" becomes "\"41\"".
std::string hexQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        char hex[2];
        WRKHexFromByte(static_cast<unsigned char>(c), hex);
        out.append(hex, 2);
    }
    return out + "\"";
}

// The home folder is written "~" where it begins a path, and nowhere else.
TEST(crashHomeFolders, TheHomeFolderIsWrittenAsATildeWhereItBeginsAPath) {
    const std::vector<std::string> homes = {"/home/al"};
    struct Case {
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {R"({"path":"/home/al/.local/bin/talvor"})", R"({"path":"~/.local/bin/talvor"})"},
        {R"({"cwd":"/home/al"})", R"({"cwd":"~"})"},
        {"PATH=/usr/bin:/home/al/bin", "PATH=/usr/bin:~/bin"},
        {"/home/al /home/al/", "~ ~/"},
        {"/home/alice/x /home/al.bak/x /home/al-2 /home/al+old",
         "/home/alice/x /home/al.bak/x /home/al-2 /home/al+old"},
        {"/srv/home/al/x x/home/al ~/home/al", "/srv/home/al/x x/home/al ~/home/al"},
        {"file:///home/al/notes.txt a//home/al", "file://~/notes.txt a//home/al"},
        {"(/home/al), [/home/al]; '/home/al' </home/al> a=/home/al&b", "(~), [~]; '~' <~> a=~&b"},
        {"cannot open /home/al. Then /home/al.", "cannot open ~. Then ~."},
        {"reason " + hexQuoted("open /home/al/notes: denied"),
         "reason " + hexQuoted("open ~/notes: denied")},
        // Other hex stays as it was written, whatever its case.
        {R"({"uuid":"9F86D081884C7D65"} "")", R"({"uuid":"9F86D081884C7D65"} "")"},
    };
    for (const Case& c : cases) {
        // On a failure, the case's input text is printed.
        EXPECT_EQ(WRKWithoutHomeFolders(c.text, homes), c.sent) << c.text;
    }
    // With no homes, the text is returned unchanged.
    EXPECT_EQ(WRKWithoutHomeFolders("/home/al/x", {}), "/home/al/x");
    // The longer of two homes is taken where both would match.
    EXPECT_EQ(WRKWithoutHomeFolders("/home/al/b/x /home/al/y", {"/home/al/b", "/home/al"}),
              "~/x ~/y");
}

// HOME as set and as it resolves (a home reached through a link), never "/".
TEST(crashHomeFolders, HomeAsSetAndAsItResolvesNeverTheRoot) {
    // mkdtemp fills in the Xs to make a unique folder; canonical resolves any link in the
    // temporary path itself, so base/real is already in resolved form.
    std::string made = (fs::temp_directory_path() / "talvor-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path base = fs::canonical(made);
    fs::create_directories(base / "real");
    fs::create_directory_symlink(base / "real", base / "link");
    {
        // HOME is set with a trailing slash and through a link: the path as set, without the
        // slash, and the resolved real path must both be listed.
        const test::ScopedEnv home("HOME", (base / "link").string() + "/");
        const std::vector<std::string> homes = WRKHomeFolders();
        EXPECT_NE(std::find(homes.begin(), homes.end(), (base / "link").string()), homes.end());
        EXPECT_NE(std::find(homes.begin(), homes.end(), (base / "real").string()), homes.end());
        // The list is sorted longest first, which is the order that lets the longer of two
        // matching homes win.
        EXPECT_TRUE(std::is_sorted(homes.begin(), homes.end(), [](const auto& a, const auto& b) {
            return a.size() > b.size();
        }));
    }
    {
        // A HOME of "/" must not be listed, since it begins every absolute path.
        const test::ScopedEnv home("HOME", "/");
        const std::vector<std::string> homes = WRKHomeFolders();
        EXPECT_EQ(std::find(homes.begin(), homes.end(), "/"), homes.end());
    }
    fs::remove_all(base);
}

// What is sent names no home folder, in a compressed part or one sent as it is; the files in
// the folder stay as they were written.
TEST_F(PackageTest, TheHomeFolderIsNotSent) {
    const std::string images = R"({"load":{"path":"/home/al/.local/bin/talvor"}})"
                               "\n";
    write("metadata.clsrecord", kMetadata);
    write("binary_images.clsrecord", images);
    write("signal.clsrecord", R"({"signal":{"cwd":"/home/al/src"}})"
                              "\n");
    // As the record writer writes texts: control characters escaped, reasons hex-encoded.
    WRKFile file{};
    ASSERT_TRUE(WRKFileInitWithPath(&file, (run_ / "log_a.clsrecord").c_str(), false));
    WRKFileWriteSectionStart(&file, "log");
    WRKFileWriteHashStart(&file);
    WRKFileWriteHashEntryString(&file, "message", "failed\n/home/al/x\t/home/al\x1b/home/al");
    WRKFileWriteHashEntryHexEncodedString(&file, "reason", "cannot open /home/al/y.");
    WRKFileWriteHashEnd(&file);
    WRKFileWriteSectionEnd(&file);
    ASSERT_TRUE(WRKFileClose(&file));
    // A directory at the ".gz" path forces signal to be sent as it is, and it must still be
    // rewritten.
    fs::create_directories(run_ / "signal.clsrecord.gz");  // sent as it is

    const auto operation = package({"/home/al"});
    ASSERT_TRUE(operation->finalPath());
    const std::vector<Part> parts = partsOf(*operation->finalPath());
    // Two text parts, then binary_images, log_a, metadata and signal in sorted order.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[2].name, "binary_images.clsrecord");
    EXPECT_EQ(parts[3].name, "log_a.clsrecord");
    const std::string log = gunzip(parts[3].body).value_or("");
    // No raw home path is left anywhere in the log.
    EXPECT_EQ(log.find("/home/al"), std::string::npos) << log;
    EXPECT_NE(log.find(hexQuoted("cannot open ~/y.")), std::string::npos) << log;
    // Three tildes come from the three copies in the message; the reason's "~" is hex-encoded, so
    // it adds no '~' character.
    EXPECT_EQ(std::count(log.begin(), log.end(), '~'), 3) << log;
    EXPECT_EQ(gunzip(parts[2].body), R"({"load":{"path":"~/.local/bin/talvor"}})"
                                     "\n");
    EXPECT_EQ(parts[5].name, "signal.clsrecord");
    EXPECT_EQ(parts[5].contentType, "text/plain");
    EXPECT_EQ(parts[5].body, R"({"signal":{"cwd":"~/src"}})"
                             "\n");
    // Rewriting applies only to what is sent; the source file keeps its original bytes.
    EXPECT_EQ(readAll(run_ / "binary_images.clsrecord"), images);
}

TEST(crashCompressData, EmptyDataOrAnUnwritablePathFails) {
    const fs::path dir = fs::temp_directory_path() / ("talvor-gz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Empty input fails, and so does a path whose parent folder does not exist; "hello" must come
    // back unchanged after gunzip.
    EXPECT_FALSE(WRKPackageReportOperation::compressData("", dir / "empty.gz"));
    EXPECT_FALSE(WRKPackageReportOperation::compressData("x", dir / "missing" / "x.gz"));
    ASSERT_TRUE(WRKPackageReportOperation::compressData("hello", dir / "x.gz"));
    EXPECT_EQ(gunzip(readAll(dir / "x.gz")), "hello");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace talvor::crash
