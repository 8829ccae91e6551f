/*
 * Exercises the crash kit's user logging in three parts: log lines and counted records written to
 * a pair of A/B files that take turns, errors stored as hex-encoded sections, and a key-value
 * store kept as an incremental file plus a compacted one. Each test builds its files in a fresh
 * temporary folder and writes through the functions under test. It then calls drain, so that the
 * rotation and compaction work queued on the logging queue has finished before the files are read
 * back as sections. Messages, domains, keys and values sit on disk hex-encoded and are decoded
 * here before they are compared.
 */
#include "crash/WRKUserLogging.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "crash/WRKContext.h"
#include "crash/WRKException.h"
#include "crash/WRKProfiling.h"

namespace talvor::crash {
namespace {

namespace fs = std::filesystem;

// Owns a temporary folder unique to this process and to this object; it is emptied when made and
// deleted, with everything in it, when the object goes.
class Folder {
  public:
    Folder() {
        // The pid keeps concurrent test processes apart, and the static counter keeps folders
        // within one process apart; for example, the third Folder made in process 4242 is
        // talvor-logging-4242-2.
        path_ = fs::temp_directory_path() /
                ("talvor-logging-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        // Clears anything an earlier run with the same pid left behind, so each test starts from
        // an empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    // Only builds the path; the file itself is created, if at all, by the code under test.
    std::string file(const char* name) const { return (path_ / name).string(); }

  private:
    static inline int next_ = 0;
    fs::path path_;
};

// Waits until the rotation checks queued behind the writes have run.
void drain() {
    // An empty task run synchronously returns only after every task queued before it, which is why
    // tests call this before reading files.
    WRKLoggingQueue().sync([] {});
}

std::vector<JSONValue> sections(const std::string& path) {
    // A file that is absent or unreadable gives an empty list rather than a failure, so a test can
    // expect nothing from a file that was never written.
    return WRKFileReadSections(path, false).value_or(std::vector<JSONValue>{});
}

std::vector<std::string> logMessages(const std::string& path) {
    std::vector<std::string> messages;
    // Keeps only sections with a log object holding a string msg, and decodes each msg from hex;
    // error sections and other sections are skipped.
    for (const JSONValue& line : sections(path)) {
        const JSONValue* log = line.find("log");
        if (log != nullptr && log->find("msg") && log->find("msg")->string()) {
            messages.push_back(WRKFileHexDecodeString(log->find("msg")->string()->c_str()));
        }
    }
    return messages;
}

// Members initialise in declaration order, so folder exists before a and b take their paths; pair
// holds pointers into a and b, so a SizePair has to stay where it was built.
struct SizePair {
    Folder folder;
    std::string a = folder.file("log_a.clsrecord");
    std::string b = folder.file("log_b.clsrecord");
    WRKABFiles pair;
    const char* current = nullptr;
    explicit SizePair(std::uint32_t limit) {
        // The pair gets the two paths, the byte limit given, an entry limit of 0 and no entry
        // counter; writing starts at A, and current tracks the active path between calls.
        pair = {a.c_str(), b.c_str(), limit, 0, true, nullptr};
        current = pair.pathA;
    }
};

// One log line of a ten-character message is 60 bytes; the pair moves on to the other file
// once the current one is past the limit, clearing what that file held.
TEST(WRKUserLogging, TheLogMovesToTheOtherFileOnceTheCurrentOneIsPastItsSize) {
    struct Case {
        std::uint32_t limit;
        int lines;
        std::vector<std::string> inA;
        std::vector<std::string> inB;
    };
    // Trace for limit 100 with 4 lines: 00 and 01 take A to 120 bytes, which is past 100, so the
    // move to B clears B; 02 and 03 take B to 120, so the move back to A clears A and leaves it
    // empty. With limit 49 every line causes a move, and with limit 0 nothing is written.
    const std::vector<Case> cases = {
        {100, 2, {"message 00", "message 01"}, {}},
        {100, 3, {"message 00", "message 01"}, {"message 02"}},
        {100, 4, {}, {"message 02", "message 03"}},
        {100, 7, {"message 04", "message 05"}, {"message 06"}},
        {49, 3, {"message 02"}, {}},
        {0, 3, {}, {}},
    };
    for (const Case& c : cases) {
        SizePair log(c.limit);
        for (int i = 0; i < c.lines; ++i) {
            char message[32];
            // "message %02d" yields ten characters, the length that the 60-byte line figure
            // assumes.
            std::snprintf(message, sizeof message, "message %02d", i);
            // current is passed by address because the call can switch it to the other path when
            // it rotates.
            WRKLogInternalTo(&log.pair, &log.current, message);
        }
        drain();
        EXPECT_EQ(logMessages(log.a), c.inA) << "limit " << c.limit << ", " << c.lines;
        EXPECT_EQ(logMessages(log.b), c.inB) << "limit " << c.limit << ", " << c.lines;
        // With a zero limit the first file must not even be created.
        if (c.limit == 0) {
            EXPECT_FALSE(fs::exists(log.a));
        }
    }
}

TEST(WRKUserLogging, ALogLineLongerThanTheLimitIsCutToIt) {
    // An 8-byte limit against a 13-character message: the message is cut to its first 8
    // characters, and the following null message adds no line.
    SizePair log(8);
    WRKLogInternalTo(&log.pair, &log.current, "0123456789abc");
    WRKLogInternalTo(&log.pair, &log.current, nullptr);
    drain();
    // Joining the messages of A and B shows that the null call wrote nothing to either file.
    const std::vector<std::string> all = [&] {
        std::vector<std::string> both = logMessages(log.a);
        for (const std::string& message : logMessages(log.b)) {
            both.push_back(message);
        }
        return both;
    }();
    EXPECT_EQ(all, std::vector<std::string>{"01234567"});
    const auto lines = sections(log.a);
    ASSERT_EQ(lines.size(), 1u);
    // Each step is guarded, so a section without these keys fails the assertion instead of being
    // dereferenced as null.
    const JSONValue* time = lines[0].find("log") ? lines[0].find("log")->find("time") : nullptr;
    ASSERT_TRUE(time && time->uint64());
    EXPECT_GT(*time->uint64(), 1600000000000u);  // milliseconds, not seconds
}

// Entry-limited pairs (errors, custom exceptions) rotate after the limit's number of entries.
TEST(WRKUserLogging, EntryLimitedPairsRotateAfterTheirLimit) {
    struct Case {
        std::uint32_t limit;
        int entries;
        std::size_t inA;
        std::size_t inB;
    };
    // Trace for {16, 33}: entries 0 to 15 fill A and the 16th count moves to B; entries 16 to 31
    // fill B and the move back clears A; entry 32 lands alone in A. For {1, 3}, every entry causes
    // a move, and the third, written to A, moves on to B and clears it.
    const std::vector<Case> cases = {
        {0, 5, 0, 0},    {1, 1, 1, 0},    {1, 2, 0, 1},    {1, 3, 1, 0},
        {16, 15, 15, 0}, {16, 16, 16, 0}, {16, 20, 16, 4}, {16, 33, 1, 16},
    };
    for (const Case& c : cases) {
        Folder folder;
        const std::string a = folder.file("custom_exception_a.clsrecord");
        const std::string b = folder.file("custom_exception_b.clsrecord");
        // The entry counter lives outside the pair, which holds only its address; it counts the
        // entries written to the current file.
        std::uint32_t counter = 0;
        WRKABFiles pair{a.c_str(), b.c_str(), 0, c.limit, false, &counter};
        const char* current = pair.pathA;
        for (int i = 0; i < c.entries; ++i) {
            const std::string name = std::to_string(i);
            // The writer receives the open current file; the check that may rotate runs after it.
            WRKUserLoggingWriteAndCheckABFiles(&pair, &current, [&](WRKFile* file) {
                WRKExceptionWrite(file, WRKExceptionTypeCustom, name.c_str(), "", nullptr, 0);
            });
        }
        drain();
        EXPECT_EQ(sections(a).size(), c.inA) << "limit " << c.limit << ", " << c.entries;
        EXPECT_EQ(sections(b).size(), c.inB) << "limit " << c.limit << ", " << c.entries;
        if (c.limit == 0) {
            EXPECT_FALSE(fs::exists(a));
        }
    }
}

TEST(WRKUserLogging, AnEntryLimitedPairWithoutACounterWritesButNeverRotates) {
    Folder folder;
    const std::string a = folder.file("errors_a.clsrecord");
    const std::string b = folder.file("errors_b.clsrecord");
    // An entry limit of 1 but no counter means nothing counts entries, so all three writes land in
    // A and B is never made.
    WRKABFiles pair{a.c_str(), b.c_str(), 0, 1, false, nullptr};
    const char* current = pair.pathA;
    for (int i = 0; i < 3; ++i) {
        WRKUserLoggingWriteAndCheckABFiles(
            &pair, &current, [](WRKFile* file) { WRKLogInternalWrite(file, "x", 1); });
    }
    drain();
    EXPECT_EQ(sections(a).size(), 3u);
    EXPECT_FALSE(fs::exists(b));
    // A null pair must skip the writer entirely; the FAIL inside it would report any call.
    WRKUserLoggingWriteAndCheckABFiles(nullptr, &current, [](WRKFile*) { FAIL(); });
    // An empty writer function with a valid pair must be accepted without any call.
    WRKUserLoggingWriteAndCheckABFiles(&pair, &current, {});
}

TEST(WRKUserLogging, AnErrorHasItsInformationOnlyWhenThereIsSome) {
    struct Case {
        WRKInfoPairs info;
        WRKInfoPairs extra;
    };
    // The cases are: neither list, an info list only, and an extra list only, so each key is seen
    // both present and absent.
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"NSFilePath", "/tmp/x"}}, {}},
        {{}, {{"where", "sync"}, {"try", "2"}}},
    };
    for (const Case& c : cases) {
        Folder folder;
        const std::string a = folder.file("errors_a.clsrecord");
        const std::string b = folder.file("errors_b.clsrecord");
        std::uint32_t counter = 0;
        WRKABFiles pair{a.c_str(), b.c_str(), 0, 16, false, &counter};
        const char* current = pair.pathA;
        // A negative code checks that the code reads back as a signed 64-bit value.
        WRKUserLoggingRecordErrorTo(&pair, &current, WRKError{"talvor.calendar", -7, c.info},
                                    c.extra);
        drain();
        const auto lines = sections(a);
        ASSERT_EQ(lines.size(), 1u);
        const JSONValue* error = lines[0].find("error");
        ASSERT_TRUE(error);
        EXPECT_EQ(WRKFileHexDecodeString(error->find("domain")->string()->c_str()),
                  "talvor.calendar");
        ASSERT_TRUE(error->find("code") && error->find("code")->int64());
        EXPECT_EQ(*error->find("code")->int64(), -7);
        // The record carries a stack-trace array, and the test expects it to hold at least one
        // frame.
        ASSERT_TRUE(error->find("stacktrace") && error->find("stacktrace")->array());
        EXPECT_FALSE(error->find("stacktrace")->array()->empty());
        for (const auto& [key, expected] :
             {std::pair{"info", &c.info}, std::pair{"extra_info", &c.extra}}) {
            const JSONValue* list = error->find(key);
            // An empty expected list means the key is absent altogether, not present as an empty
            // array.
            if (expected->empty()) {
                EXPECT_EQ(list, nullptr) << key;
                continue;
            }
            ASSERT_TRUE(list && list->array()) << key;
            WRKInfoPairs read;
            for (const JSONValue& entry : *list->array()) {
                // Each entry is a two-element array of hex strings, key first and then value, read
                // back in the order given.
                ASSERT_TRUE(entry.array() && entry.array()->size() == 2);
                read.emplace_back(WRKFileHexDecodeString((*entry.array())[0].string()->c_str()),
                                  WRKFileHexDecodeString((*entry.array())[1].string()->c_str()));
            }
            EXPECT_EQ(read, *expected) << key;
        }
    }
}

// A key-value store over an incremental file and a compacted file, with its write counter; storage
// holds pointers into the two path strings, so a Store has to stay in place.
struct Store {
    Folder folder;
    std::string incremental = folder.file("user_incremental_kv.clsrecord");
    std::string compacted = folder.file("user_compacted_kv.clsrecord");
    WRKKVStorage storage;
    std::uint32_t counter = 0;
    explicit Store(std::uint32_t limit) {
        storage.incrementalPath = incremental.c_str();
        storage.compactedPath = compacted.c_str();
        // maxCount is the number of keys kept at compaction, as CompactionKeepsExactlyTheKeyLimit
        // checks.
        storage.maxCount = limit;
    }
    void set(const std::string& key, const char* value) {
        // A null value records the key's removal, as the tests below rely on.
        WRKUserLoggingRecordKeyValue(key.c_str(), value, &storage, &counter);
    }
    std::map<std::string, std::string> content() const {
        return WRKUserLoggingGetCompactedKVEntries(&storage, true)
            .value_or(std::map<std::string, std::string>{{"<none>", ""}});
    }
};

TEST(WRKUserLogging, KeyValuesReadBackThroughBothFilesWithRemovals) {
    Store store(16);
    store.set("theme", "dark");
    store.set("zone", "Europe/Zurich");
    store.set("theme", "light");
    // zone is set and then removed, so only theme remains, with its latest value.
    store.set("zone", nullptr);
    drain();
    EXPECT_EQ(store.content(), (std::map<std::string, std::string>{{"theme", "light"}}));
    // Hex on disk, decoded only when asked.
    EXPECT_EQ(WRKUserLoggingGetCompactedKVEntries(&store.storage, false),
              (std::map<std::string, std::string>{
                  {WRKFileHexEncodeString("theme"), WRKFileHexEncodeString("light")}}));

    // Compaction folds the incremental entries into the compacted file and deletes the incremental
    // file.
    WRKUserLoggingCompactKVEntries(&store.storage);
    EXPECT_FALSE(fs::exists(store.incremental));
    EXPECT_EQ(store.content(), (std::map<std::string, std::string>{{"theme", "light"}}));
    // The raw compacted file holds one line for its single key.
    const auto compacted = WRKUserLoggingStoredKeyValues(store.compacted.c_str());
    ASSERT_TRUE(compacted);
    ASSERT_EQ(compacted->size(), 1u);

    // After compaction the incremental file goes on from the compacted content.
    store.set("theme", nullptr);
    drain();
    // The removal recorded in the new incremental file hides the key still held in the compacted
    // file.
    EXPECT_TRUE(store.content().empty());
    WRKUserLoggingCompactKVEntries(&store.storage);
    // Compacting that removal leaves the compacted file with no entries.
    EXPECT_TRUE(WRKUserLoggingStoredKeyValues(store.compacted.c_str())->empty());
}

TEST(WRKUserLogging, TheSixtyFourthWriteCompactsTheStore) {
    // 63, 64 and 65 writes fall just before, on and just after the compaction made by the 64th
    // write.
    for (const int writes : {63, 64, 65}) {
        Store store(16);
        for (int i = 0; i < writes; ++i) {
            // Four keys are cycled, so key i % 4 gets value i; 64 writes compact on the last
            // write, leaving the incremental file empty and the counter at 0, while 65 leave one
            // line and a counter of 1.
            store.set("key" + std::to_string(i % 4), std::to_string(i).c_str());
        }
        drain();
        const auto incremental = WRKUserLoggingStoredKeyValues(store.incremental.c_str());
        const std::size_t left = incremental ? incremental->size() : 0;
        EXPECT_EQ(left, writes < 64 ? static_cast<std::size_t>(writes)
                                    : static_cast<std::size_t>(writes - 64))
            << writes;
        EXPECT_EQ(fs::exists(store.compacted), writes >= 64) << writes;
        EXPECT_EQ(store.counter, static_cast<std::uint32_t>(writes % 64)) << writes;
        EXPECT_EQ(store.content().size(), 4u) << writes;
        // Finds the last index written to key3; for 63 writes it starts at 62 and steps down
        // through 61 and 60 to 59, where 59 % 4 is 3, so key3 holds "59"; for 64 and 65 writes it
        // is "63".
        int last = writes - 1;
        while (last % 4 != 3) {
            --last;
        }
        EXPECT_EQ(store.content().at("key3"), std::to_string(last)) << writes;
    }
}

TEST(WRKUserLogging, CompactionKeepsExactlyTheKeyLimit) {
    struct Case {
        std::uint32_t limit;
        int keys;
        std::size_t kept;
    };
    // More keys than the limit keep exactly the limit; fewer keys keep them all; a limit of 0
    // keeps none.
    for (const Case& c : std::vector<Case>{{16, 20, 16}, {16, 16, 16}, {16, 3, 3}, {0, 5, 0}}) {
        Store store(c.limit);
        for (int i = 0; i < c.keys; ++i) {
            store.set("key" + std::to_string(i), "v");
        }
        drain();
        // None of these cases reaches 64 writes, so this explicit call is the only compaction.
        WRKUserLoggingCompactKVEntries(&store.storage);
        const auto compacted = WRKUserLoggingStoredKeyValues(store.compacted.c_str());
        ASSERT_TRUE(compacted);
        EXPECT_EQ(compacted->size(), c.kept) << c.limit << " " << c.keys;
        EXPECT_EQ(store.content().size(), c.kept);
    }
}

// A compaction that cannot write its new file keeps both old files, so no key is lost.
TEST(WRKUserLogging, ACompactionThatCannotWriteLosesNothing) {
    Store store(16);
    store.set("kept", "1");
    drain();
    // The first compaction puts "kept" in the compacted file; "later" then goes to a new
    // incremental file.
    WRKUserLoggingCompactKVEntries(&store.storage);
    store.set("later", "2");
    drain();
    fs::create_directories(store.compacted + ".new");  // in the new file's way
    WRKUserLoggingCompactKVEntries(&store.storage);
    // The blocked compaction leaves the incremental file, and with it "later", in place.
    EXPECT_TRUE(fs::exists(store.incremental));
    EXPECT_EQ(store.content(), (std::map<std::string, std::string>{{"kept", "1"}, {"later", "2"}}));
    fs::remove(store.compacted + ".new");
    // With the way clear, the same compaction succeeds and leaves neither the incremental file nor
    // the .new path.
    WRKUserLoggingCompactKVEntries(&store.storage);
    EXPECT_FALSE(fs::exists(store.incremental));
    EXPECT_FALSE(fs::exists(store.compacted + ".new"));
    EXPECT_EQ(store.content(), (std::map<std::string, std::string>{{"kept", "1"}, {"later", "2"}}));
}

TEST(WRKUserLogging, BadKeysAndValuesAreRefusedOrClamped) {
    Store store(16);
    // The test expects this key to be refused, since only one line is written, and the value in
    // the next call to be stored as null.
    WRKUserLoggingRecordKeyValue(reinterpret_cast<const char*>(0x10), "v", &store.storage,
                                 &store.counter);
    WRKUserLoggingRecordKeyValue("k", reinterpret_cast<const char*>(0x10), &store.storage,
                                 &store.counter);
    drain();
    const auto lines = WRKUserLoggingStoredKeyValues(store.incremental.c_str());
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_TRUE((*lines)[0].find("value") && (*lines)[0].find("value")->isNull());
    // A null storage gives no result at all.
    EXPECT_FALSE(WRKUserLoggingGetCompactedKVEntries(nullptr, true));
}

// Writers meant for the logging queue run there; a recorder called from the queue itself
// runs at once instead of waiting for the queue forever.
TEST(WRKUserLogging, TheLoggingQueueCanWriteKeysFromItsOwnThread) {
    Store store(16);
    // sync runs the block on the logging queue and waits for it, so isCurrent is true inside the
    // block.
    WRKLoggingQueue().sync([&] {
        ASSERT_TRUE(WRKLoggingQueue().isCurrent());
        // Both writes finish before sync returns, so no drain is needed before the content is
        // read.
        WRKUserLoggingWriteKeyValue("direct", "1", &store.storage, &store.counter);
        WRKUserLoggingRecordKeyValue("recorded", "2", &store.storage, &store.counter);
    });
    EXPECT_FALSE(WRKLoggingQueue().isCurrent());
    EXPECT_EQ(store.content(),
              (std::map<std::string, std::string>{{"direct", "1"}, {"recorded", "2"}}));
}

TEST(WRKUserLogging, StoredKeyValuesOfAnUnreadableFileRemoveIt) {
    Folder folder;
    const std::string path = folder.file("kv");
    // A file that was never written gives no result.
    EXPECT_FALSE(WRKUserLoggingStoredKeyValues(path.c_str()));
    fs::create_directories(path);  // a folder where the file should be
    // A directory at the path also gives no result.
    EXPECT_FALSE(WRKUserLoggingStoredKeyValues(path.c_str()));
}

// What the crash kit says at normal times goes through the program's one log writer, which
// never waits for a stalled reader and keeps the lines whole and in order; only a signal
// handler writes to standard error by itself.
TEST(WRKUserLogging, LinesSaidAtNormalTimesGoThroughTheLog) {
    // An 8-byte record used by the truncation case.
    SizePair record(8);
    struct Case {
        const char* name;
        std::function<void()> say;
        std::string said;
    };
    // Each case runs one statement and passes if a captured line contains the text; matching a
    // substring lets the profile timing after "sync: " vary.
    std::vector<Case> cases = {
        {"a line for the record and the log", [] { WRKNSLog("synced %d calendars", 3); },
         "synced 3 calendars"},
        {"a profiled block", [] { WRKProfileBlock("sync", [] {}); }, "[Profile] sync: "},
        {"a line cut to the record's size",
         [&] { WRKLogInternalTo(&record.pair, &record.current, "0123456789abc"); },
         "Attempted to write 13 bytes, but 8 is the maximum size of the log. Truncating to 8 "
         "bytes."},
    };
    // Another test of this program may have started the kit.
    if (!WRKContextIsInitialized()) {
        // Before the kit is initialised, a message can't be recorded and is reported with the
        // message appended.
        cases.push_back({"a line before the kit started", [] { WRKLogInternal("early"); },
                         "cannot be recorded. The message was: \nearly"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so one case's lines can't satisfy another case.
        kit::test::LogCapture capture;
        c.say();
        EXPECT_TRUE(capture.contains(c.said)) << ::testing::PrintToString(capture.lines());
    }
    // Waits for the rotation check queued by the cut line before record's folder is deleted at the
    // end of the test.
    drain();
}

}  // namespace
}  // namespace talvor::crash
