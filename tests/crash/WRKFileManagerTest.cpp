/*
 * Exercises WRKFileManager against a scratch caches folder under the system temp directory, named
 * after the process id. The tests cover the root/v3 tree it lays out, the owner-only folders
 * prepareForNewLaunch makes, how dot-named entries are kept out of listings, moves and removals,
 * the rule that a move never replaces, and discarding followed by clean-up. Each fixture test
 * starts and ends with the scratch folder removed. The folder tests change HOME and XDG_CACHE_HOME
 * to see how cachesFolder picks its base, and put both back before returning.
 */
#include "crash/WRKFileManager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace talvor::crash {
namespace {

namespace fs = std::filesystem;

// Fixture whose caches_ stands in for the caches folder; SetUp and TearDown remove it, so every
// test first sees no folder at all and the manager must create what it needs.
class crashWRKFileManager : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid keeps test processes that run at once apart. remove_all clears anything a
        // crashed earlier run with the same pid left behind.
        caches_ = fs::temp_directory_path() / ("talvor-wrkfm-" + std::to_string(::getpid()));
        fs::remove_all(caches_);
    }
    void TearDown() override { fs::remove_all(caches_); }
    // Every test builds its manager over the same caches_ with a fixed identifier, which becomes
    // the last component of rootPath.
    WRKFileManager manager() const { return WRKFileManager(caches_, "com.example.App"); }
    // Writes a single byte, so fileSizeAtPath on a touched file gives 1.
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
    // Keeps only the file names, in the order the manager returned them, so expectations don't
    // depend on where the scratch folder is.
    static std::vector<std::string> names(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const fs::path& p : paths)
            out.push_back(p.filename().string());
        return out;
    }

    fs::path caches_;
};

TEST_F(crashWRKFileManager, TheTreeAndANewRunsFolder) {
    const WRKFileManager fm = manager();
    EXPECT_EQ(fm.rootPath(), caches_ / "com.wreckord.data" / "com.example.App");
    EXPECT_EQ(fm.activePath(), fm.rootPath() / "v3" / "active");
    ASSERT_TRUE(fm.prepareForNewLaunch());
    for (const fs::path& folder : {fm.activePath(), fm.processingPath(), fm.preparedPath()}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // Masking with perms::all keeps only the permission bits; 0700 means the owner alone may
        // read, write and enter, whatever the umask is.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
    }
    // A new launch creates active, processing and prepared, but not pending.
    EXPECT_FALSE(fs::exists(fm.pendingPath()));
    const auto run = fm.setupNewPathForExecutionIdentifier("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(run);
    EXPECT_TRUE(fs::is_directory(*run));
    EXPECT_EQ(names(fm.activePathContents()),
              std::vector<std::string>{"0123456789abcdef0123456789abcdef"});
    // An empty name, a name with a parent step and a dot-prefixed name are each refused.
    for (const char* bad : {"", "../escape", ".hidden"}) {
        EXPECT_FALSE(fm.setupNewPathForExecutionIdentifier(bad)) << bad;
    }
}

TEST_F(crashWRKFileManager, PreparingStopsWhereAFolderCannotBeMade) {
    const WRKFileManager fm = manager();
    fs::create_directories(fm.structurePath());
    touch(fm.processingPath());  // a file where the folder belongs
    // active exists and prepared does not, so preparation stops at the processing file and does
    // not go on to the folders after it.
    EXPECT_FALSE(fm.prepareForNewLaunch());
    EXPECT_TRUE(fs::is_directory(fm.activePath()));
    EXPECT_FALSE(fs::exists(fm.preparedPath()));
}

TEST_F(crashWRKFileManager, HiddenEntriesAreNeverListedMovedOrRemoved) {
    const WRKFileManager fm = manager();
    ASSERT_TRUE(fm.prepareForNewLaunch());
    touch(fm.processingPath() / ".DS_Store");
    touch(fm.processingPath() / "b.clsrecord");
    fs::create_directories(fm.processingPath() / "a");
    // .DS_Store is left out. The order a, b.clsrecord holds even though b.clsrecord was made
    // first, so the listing comes back in name order.
    EXPECT_EQ(names(fm.processingPathContents()), (std::vector<std::string>{"a", "b.clsrecord"}));
    std::vector<std::string> extensions;
    fm.enumerateFilesInDirectory(fm.processingPath(), [&](const fs::path&, const std::string& e) {
        extensions.push_back(e);
    });
    // The callback gets the extension without its dot, and an empty string for the folder a, which
    // has none.
    EXPECT_EQ(extensions, (std::vector<std::string>{"", "clsrecord"}));

    // Only visible entries move; the hidden one stays behind in processing.
    EXPECT_TRUE(fm.moveProcessingContentsToPrepared());
    EXPECT_EQ(names(fm.preparedPathContents()), (std::vector<std::string>{"a", "b.clsrecord"}));
    EXPECT_TRUE(fs::exists(fm.processingPath() / ".DS_Store"));
    touch(fm.preparedPath() / ".keep");
    // Visible contents of both folders go, while .keep and .DS_Store survive.
    EXPECT_TRUE(fm.removeContentsOfAllPaths());
    EXPECT_TRUE(fm.preparedPathContents().empty());
    EXPECT_TRUE(fs::exists(fm.preparedPath() / ".keep"));
    EXPECT_TRUE(fs::exists(fm.processingPath() / ".DS_Store"));
}

TEST_F(crashWRKFileManager, AMoveNeverReplacesAndStopsTheRest) {
    const WRKFileManager fm = manager();
    ASSERT_TRUE(fm.prepareForNewLaunch());
    fs::create_directories(fm.processingPath() / "a");
    fs::create_directories(fm.processingPath() / "b");
    fs::create_directories(fm.processingPath() / "c");
    fs::create_directories(fm.preparedPath() / "b");  // an empty folder of the same name
    // a moves first. b meets the empty b already in prepared, is not replaced, and the call fails,
    // so c is never tried.
    EXPECT_FALSE(fm.moveProcessingContentsToPrepared());
    EXPECT_EQ(names(fm.processingPathContents()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(names(fm.preparedPathContents()), (std::vector<std::string>{"a", "b"}));
    // An empty source path fails.
    EXPECT_FALSE(fm.moveItemAtPath("", fm.preparedPath()));
}

TEST_F(crashWRKFileManager, AnEarlierLayoutIsRemovedWhole) {
    const WRKFileManager fm = manager();
    ASSERT_TRUE(fm.prepareForNewLaunch());
    // With only the current v3 tree present, nothing is removed.
    fm.removeLegacyDirectories();
    EXPECT_TRUE(fs::exists(fm.activePath()));
    // A sendable entry at the root marks an earlier layout, and then the whole root goes, the v3
    // tree included.
    touch(fm.rootPath() / "sendable");
    fm.removeLegacyDirectories();
    EXPECT_FALSE(fs::exists(fm.rootPath()));
}

TEST_F(crashWRKFileManager, SizesAndRemovals) {
    const WRKFileManager fm = manager();
    ASSERT_TRUE(fm.createDirectoryAtPath(caches_ / "x"));
    touch(caches_ / "x" / "f");
    EXPECT_EQ(fm.fileSizeAtPath(caches_ / "x" / "f"), 1u);
    // A missing file gives no size rather than zero.
    EXPECT_FALSE(fm.fileSizeAtPath(caches_ / "x" / "none"));
    EXPECT_TRUE(fm.removeItemAtPath(caches_ / "x"));
    EXPECT_FALSE(fs::exists(caches_ / "x"));
    // A missing folder lists as empty instead of failing.
    EXPECT_TRUE(fm.contentsOfDirectory(caches_ / "missing").empty());
}

// A folder discarded midway (a quit, a kill) is never seen half there: what is left is
// hidden, and the next clean-up removes it, but no one else's hidden entry.
TEST_F(crashWRKFileManager, ADiscardedFolderIsNeverSeenHalfRemoved) {
    const WRKFileManager fm = manager();
    ASSERT_TRUE(fm.prepareForNewLaunch());
    fs::create_directories(fm.processingPath() / "run");
    touch(fm.processingPath() / "run" / "signal.clsrecord");
    EXPECT_TRUE(fm.discardItemAtPath(fm.processingPath() / "run"));
    // The discarded folder has gone entirely, hidden leftovers included, and discarding it again
    // fails because nothing is there.
    EXPECT_TRUE(fs::is_empty(fm.processingPath()));
    EXPECT_FALSE(fm.discardItemAtPath(fm.processingPath() / "run"));

    // A hidden leftover shaped like an interrupted discard: it is missing from the listing, and
    // the clean-up removes it but leaves the unrelated .DS_Store and the visible next.
    fs::create_directories(fm.processingPath() / ".cut.discarded");
    touch(fm.processingPath() / ".cut.discarded" / "metadata.clsrecord");
    touch(fm.processingPath() / ".DS_Store");
    fs::create_directories(fm.processingPath() / "next");
    EXPECT_EQ(names(fm.processingPathContents()), std::vector<std::string>{"next"});
    fm.removeDiscardedItemsInDirectory(fm.processingPath());
    EXPECT_FALSE(fs::exists(fm.processingPath() / ".cut.discarded"));
    EXPECT_TRUE(fs::exists(fm.processingPath() / ".DS_Store"));
    EXPECT_TRUE(fs::exists(fm.processingPath() / "next"));
}

TEST(crashWRKFileManagerFolders, CachesFollowXDG) {
    const char* previous = std::getenv("XDG_CACHE_HOME");
    // The value is copied because getenv's pointer may not stay valid after setenv.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    // An absolute XDG_CACHE_HOME is used as it is, with talvor appended.
    EXPECT_EQ(WRKFileManager::cachesFolder(), fs::path("/somewhere/cache/talvor"));
    ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
    // A relative value is ignored: the result still ends in talvor but is not built on the
    // relative path.
    EXPECT_EQ(WRKFileManager::cachesFolder().filename(), "talvor");
    EXPECT_NE(WRKFileManager::cachesFolder(), fs::path("relative/talvor"));
    if (previous != nullptr) {
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// Without a usable HOME the kits' files go to the account's own home, never to a shared
// folder (/tmp) where another user could have made the kits' folders first.
TEST(crashWRKFileManagerFolders, WithoutAHomeTheAccountsHomeIsUsed) {
    // optional tells an unset variable from an empty one, so the restore at the end can unset
    // rather than set it empty.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> home = saved("HOME");
    const std::optional<std::string> cache = saved("XDG_CACHE_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Unset, empty and relative HOME are each unusable, and each must fall back to the passwd home
    // directory plus .cache/talvor.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value != nullptr ? value : "unset");
        if (value != nullptr) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
        EXPECT_EQ(WRKFileManager::cachesFolder(), fs::path(account->pw_dir) / ".cache" / "talvor");
    }
    // Puts back both variables exactly as they were, unsetting those that were unset.
    for (const auto& [name, value] :
         {std::pair{"HOME", home}, std::pair{"XDG_CACHE_HOME", cache}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

}  // namespace
}  // namespace talvor::crash
