/*
 * Checks the WRKFile record writer and reader against exact bytes. A table of writer call
 * sequences with their expected files is replayed through unbuffered and buffered files, and each
 * line it produces is also parsed by parseJSON and by an external Python interpreter. Further
 * tests cover how WRKFileReadSections skips bad lines, filters sections and refuses files that are
 * not regular or are too large without blocking, as well as the buffered flush point and offsets,
 * append versus truncate, refusal of symlinks, file modes, retry after EINTR on a pipe, and the
 * hex helpers. Scratch gives each use its own temporary folder and removes it on destruction.
 */
#include "crash/WRKFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../kit/Watchdog.h"

namespace talvor::crash {
namespace {

namespace fs = std::filesystem;

// The pid plus a process-wide counter keeps each instance's folder distinct, which matters because
// written() makes its own Scratch while a test's Scratch is still alive.
class Scratch {
  public:
    Scratch() {
        dir_ = fs::temp_directory_path() /
               ("talvor-wrkfile-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    // Only builds the path; nothing is created.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    static inline int counter_ = 0;
    fs::path dir_;
};

// Reads the file in binary so every byte, newlines included, comes back unchanged. A missing file
// yields an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes `write` leaves in a fresh file, buffered or not.
std::string written(const std::function<void(WRKFile*)>& write, bool buffered = false) {
    Scratch scratch;
    const std::string path = scratch.path("record.clsrecord");
    WRKFile file;
    // EXPECT rather than ASSERT lets the helper still return the bytes it finds, for the caller to
    // compare.
    EXPECT_TRUE(WRKFileInitWithPath(&file, path.c_str(), buffered));
    write(&file);
    // Closing flushes any buffered bytes, so the file is complete before it is read back.
    EXPECT_TRUE(WRKFileClose(&file));
    return contents(path);
}

// what labels failures, write is the call sequence, and bytes is the exact file it must produce.
struct Golden {
    const char* what;
    std::function<void(WRKFile*)> write;
    std::string bytes;
};

// Each section becomes one line holding an object with a single key, ended by a newline when the
// section ends. The writer places every comma itself.
std::vector<Golden> goldenTable() {
    return {
        {"empty object section",
         [](WRKFile* f) {
             WRKFileWriteSectionStart(f, "storage");
             WRKFileWriteHashStart(f);
             WRKFileWriteHashEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"storage\":{}}\n"},
        {"empty array section",
         [](WRKFile* f) {
             WRKFileWriteSectionStart(f, "thread_names");
             WRKFileWriteArrayStart(f);
             WRKFileWriteArrayEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"thread_names\":[]}\n"},
        {"every value kind, and two lines that start cleanly",
         [](WRKFile* f) {
             WRKFileWriteSectionStart(f, "signal");
             WRKFileWriteHashStart(f);
             // Unsigned 0 and UINT64_MAX and signed INT64_MIN show the full ranges in decimal. A
             // null string and null hex both become null, but empty hex becomes "". Hex writes two
             // lowercase digits per byte, so abc gives 616263.
             WRKFileWriteHashEntryUint64(f, "zero", 0);
             WRKFileWriteHashEntryUint64(f, "max", UINT64_MAX);
             WRKFileWriteHashEntryInt64(f, "negative", -6);
             WRKFileWriteHashEntryInt64(f, "min", INT64_MIN);
             WRKFileWriteHashEntryInt64(f, "positive", 42);
             WRKFileWriteHashEntryString(f, "name", "SIGSEGV");
             WRKFileWriteHashEntryString(f, "code_name", nullptr);
             WRKFileWriteHashEntryHexEncodedString(f, "reason", "abc");
             WRKFileWriteHashEntryHexEncodedString(f, "empty", "");
             WRKFileWriteHashEntryHexEncodedString(f, "none", nullptr);
             WRKFileWriteHashEntryBoolean(f, "yes", true);
             WRKFileWriteHashEntryBoolean(f, "no", false);
             WRKFileWriteHashEnd(f);
             WRKFileWriteSectionEnd(f);
             // A second section starts its own line with no leading comma.
             WRKFileWriteSectionStart(f, "next");
             WRKFileWriteHashStart(f);
             WRKFileWriteHashEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"signal\":{\"zero\":0,\"max\":18446744073709551615,\"negative\":-6,"
         "\"min\":-9223372036854775808,\"positive\":42,\"name\":\"SIGSEGV\",\"code_name\":null,"
         "\"reason\":\"616263\",\"empty\":\"\",\"none\":null,\"yes\":true,\"no\":false}}\n"
         "{\"next\":{}}\n"},
        {"nested collections and array entries",
         [](WRKFile* f) {
             WRKFileWriteSectionStart(f, "threads");
             WRKFileWriteArrayStart(f);
             WRKFileWriteHashStart(f);
             // A key followed by an array start makes the array that key's value, which gives
             // "stacktrace":[1,2]. The writer puts a comma before each later entry at every depth.
             WRKFileWriteHashKey(f, "stacktrace");
             WRKFileWriteArrayStart(f);
             WRKFileWriteArrayEntryUint64(f, 1);
             WRKFileWriteArrayEntryUint64(f, 2);
             WRKFileWriteArrayEnd(f);
             WRKFileWriteHashEntryBoolean(f, "crashed", true);
             WRKFileWriteHashEnd(f);
             WRKFileWriteHashStart(f);
             WRKFileWriteHashEnd(f);
             WRKFileWriteArrayStart(f);
             WRKFileWriteArrayEntryString(f, "main");
             WRKFileWriteArrayEntryString(f, nullptr);
             // A single 0xff byte hex-encodes to ff, so hex carries bytes that a plain string
             // could not.
             WRKFileWriteArrayEntryHexEncodedString(f, "\xff");
             WRKFileWriteArrayEnd(f);
             WRKFileWriteArrayEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"threads\":[{\"stacktrace\":[1,2],\"crashed\":true},{},[\"main\",null,\"ff\"]]}\n"},
        {"plain strings are escaped, so outside text keeps its line valid",
         [](WRKFile* f) {
             WRKFileWriteSectionStart(f, "s");
             WRKFileWriteHashStart(f);
             WRKFileWriteHashEntryString(f, "symbol", "operator\"\" _km");
             WRKFileWriteHashEntryString(f, "path", "C:\\dir\\a\tb\nc\x01");
             WRKFileWriteHashEntryString(f, "utf8", "Z\xc3\xbcrich \xe2\x82\xac");
             WRKFileWriteHashEntryString(f, "broken",
                                         "a\xff"
                                         "b\xc3");
             WRKFileWriteHashEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"s\":{\"symbol\":\"operator\\\"\\\" _km\","
         "\"path\":\"C:\\\\dir\\\\a\\u0009b\\u000ac\\u0001\","
         "\"utf8\":\"Z\xc3\xbcrich \xe2\x82\xac\",\"broken\":\"a\\ufffdb\\ufffd\"}}\n"},
        {"long strings and hex cross their chunks intact",
         [](WRKFile* f) {
             // 100 characters and 40 input bytes (80 hex digits) are long enough that, by the
             // row's label, they run across the writer's chunks, so any dropped or repeated byte
             // at a boundary would show.
             const std::string longText(100, 'x');
             const std::string longHex(40, 'A');
             WRKFileWriteSectionStart(f, "l");
             WRKFileWriteHashStart(f);
             WRKFileWriteHashEntryString(f, "text", longText.c_str());
             WRKFileWriteHashEntryHexEncodedString(f, "hex", longHex.c_str());
             WRKFileWriteHashEnd(f);
             WRKFileWriteSectionEnd(f);
         },
         "{\"l\":{\"text\":\"" + std::string(100, 'x') + "\",\"hex\":\"" +
             [] {
                 std::string h;
                 // Each 'A' hex-encodes to 41.
                 for (int i = 0; i < 40; ++i)
                     h += "41";
                 return h;
             }() +
             "\"}}\n"},
        {"bare numbers (the diagnostic log's)",
         [](WRKFile* f) {
             // These are bare writes outside any section. With true, a number is printed in
             // unpadded lowercase hex: 255 as ff, 0 as 0, the maximum as sixteen f. The signed
             // value is printed in decimal. Nothing separates the values and no newline follows,
             // so they run together.
             WRKFileWriteUInt64(f, 255, true);
             WRKFileWriteUInt64(f, 0, true);
             WRKFileWriteUInt64(f, UINT64_MAX, true);
             WRKFileWriteInt64(f, -1);
         },
         "ff0ffffffffffffffff-1"},
    };
}

TEST(crashWRKFile, WritesTheGoldenBytesBufferedAndNot) {
    for (const Golden& row : goldenTable()) {
        // Buffered output must match unbuffered output byte for byte.
        EXPECT_EQ(written(row.write, false), row.bytes) << row.what << " (unbuffered)";
        EXPECT_EQ(written(row.write, true), row.bytes) << row.what << " (buffered)";
    }
}

// Every line the writer makes is strict JSON, for our reader and for Python's.
TEST(crashWRKFile, EveryWrittenLineIsStrictJSON) {
    Scratch scratch;
    const std::string all = scratch.path("all.clsrecord");
    std::ofstream out(all, std::ios::binary);
    for (const Golden& row : goldenTable()) {
        const std::string bytes = written(row.write);
        // Rows that do not end in a newline, here only the bare numbers, are not JSON lines.
        if (bytes.empty() || bytes.back() != '\n') {
            continue;  // the bare numbers are no line
        }
        // Every line is also gathered into one file for the external check below.
        out << bytes;
        std::size_t start = 0;
        // Splits at each newline; the slice excludes the newline itself.
        for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const auto value = parseJSON(std::string_view(bytes).substr(start, end - start));
            // Each line must be an object holding exactly one key, the section name.
            EXPECT_TRUE(value && value->object() && value->object()->size() == 1) << row.what;
        }
    }
    out.close();
    // The script decodes the file as strict UTF-8, so any invalid byte that escaped the writer
    // fails the run. json.loads rejects anything that is not strict JSON, and a failed assertion
    // or an exception makes system return nonzero.
    const std::string command =
        std::string(TALVOR_PYTHON3) +
        " -c 'import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"):\n"
        "    value = json.loads(line)\n"
        "    assert isinstance(value, dict) and len(value) == 1' " +
        all;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(crashWRKFile, ReaderSkipsBadLinesAndReadsAnUnterminatedLastLine) {
    Scratch scratch;
    const std::string path = scratch.path("mixed.clsrecord");
    std::ofstream(path, std::ios::binary) << "{\"a\":{\"n\":1}}\n"
                                             "{\"broken\":{\"n\":}\n"
                                             "\n"
                                             "not json\n"
                                             "[1,2]\n"
                                             "{\"b\":[true,null]}\n"
                                             "{\"c\":{\"s\":\"x\"}}";
    // The broken object, the empty line, the text and the array are each skipped rather than
    // failing the read. The last line has no newline and is still read, leaving a, b and c in file
    // order.
    const auto sections = WRKFileReadSections(path, false);
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), 3u);
    EXPECT_TRUE((*sections)[0].find("a"));
    EXPECT_TRUE((*sections)[1].find("b"));
    EXPECT_TRUE((*sections)[2].find("c"));

    // The third argument filters sections: returning the value keeps it and nullopt drops it, so
    // only b remains.
    const auto onlyB =
        WRKFileReadSections(path, false, [](JSONValue v) -> std::optional<JSONValue> {
            return v.find("b") ? std::optional<JSONValue>(std::move(v)) : std::nullopt;
        });
    ASSERT_TRUE(onlyB);
    EXPECT_EQ(onlyB->size(), 1u);
}

TEST(crashWRKFile, AnUnreadableFileGivesNothingAndIsRemovedWhenAsked) {
    Scratch scratch;
    // A missing path and an empty path each give nothing rather than an empty list.
    EXPECT_FALSE(WRKFileReadSections(scratch.path("missing"), true));
    EXPECT_FALSE(WRKFileReadSections("", false));
    const std::string folder = scratch.path("a-folder");
    fs::create_directories(folder);
    // A folder is no record. With false it is left in place; with true it is removed.
    EXPECT_FALSE(WRKFileReadSections(folder, false));
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_FALSE(WRKFileReadSections(folder, true));
    EXPECT_FALSE(fs::exists(folder));
}

// What stands in a record's place at the next start is not always what the capture wrote:
// a FIFO (which would wait for a writer for ever), a link to /dev/zero (which never ends)
// or a file far larger than any record. Each gives nothing, at once; a record of exactly the
// cap is read.
TEST(crashWRKFile, OnlyARegularRecordFileWithinTheCapIsRead) {
    Scratch scratch;
    // Returns a maker that sets a file to size bytes with ftruncate without writing data, so the
    // oversized case costs almost no disk.
    const auto sparse = [](std::size_t size) {
        return [size](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
            ::close(fd);
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool read;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         false},
        {"a link to a FIFO",
         [](const std::string& path) {
             ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0);
             ASSERT_EQ(::symlink((path + ".fifo").c_str(), path.c_str()), 0);
         },
         false},
        {"one byte over the cap", sparse(kWRKRecordFileCap + 1), false},
        {"a record within the cap", sparse(64 * 1024), true},
        {"a link to /dev/zero",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.path("signal.clsrecord");
        std::error_code ec;
        // Clears what the previous case made. The error_code overload keeps a missing path from
        // throwing.
        fs::remove(path, ec);
        fs::remove(path + ".fifo", ec);
        c.make(path);
        // If the read blocks, after ten seconds the watchdog calls releaseFifoReader for the path,
        // and fired() then reports that the case was waited on instead of letting the test hang.
        const kit::test::Watchdog watchdog(c.what, std::chrono::seconds(10),
                                           [&] { kit::test::releaseFifoReader(path); });
        const auto sections = WRKFileReadSections(path, false);
        EXPECT_FALSE(watchdog.fired()) << "waited on";
        EXPECT_EQ(sections.has_value(), c.read);
    }
}

TEST(crashWRKFile, BufferedWritesFlushAfterExactly999Bytes) {
    Scratch scratch;
    const std::string path = scratch.path("buffered.clsrecord");
    WRKFile file;
    ASSERT_TRUE(WRKFileInitWithPath(&file, path.c_str(), true));
    const std::string text(1200, 'q');
    // 1200 characters plus two quotes make 1202 bytes. After the write, 999 of them are in the
    // file and counted in writtenLength, and the other 203 wait in the buffer.
    WRKFileWriteString(&file, text.c_str());  // 1202 bytes with the quotes
    EXPECT_EQ(fs::file_size(path), 999u);
    EXPECT_EQ(file.writtenLength, 999u);
    EXPECT_EQ(file.writeBufferLength, 203u);
    std::uint64_t size = 0;
    // Closing flushes those 203 bytes, reports the final offset of 1202 and resets fd to -1.
    ASSERT_TRUE(WRKFileCloseWithOffset(&file, &size));
    EXPECT_EQ(size, 1202u);
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(contents(path), "\"" + text + "\"");
}

TEST(crashWRKFile, AppendingContinuesTheOffsetAndTruncatingStartsAtZero) {
    Scratch scratch;
    const std::string path = scratch.path("log_a.clsrecord");
    std::ofstream(path) << "12345";
    WRKFile file;
    ASSERT_TRUE(WRKFileInitWithPath(&file, path.c_str(), false));
    // Opening without the mode arguments appends, so writtenLength starts at the 5 bytes already
    // there, and writing 678 in decimal adds 3 to reach 8.
    EXPECT_EQ(file.writtenLength, 5u);
    WRKFileWriteUInt64(&file, 678, false);
    EXPECT_EQ(file.writtenLength, 8u);
    ASSERT_TRUE(WRKFileClose(&file));
    EXPECT_EQ(contents(path), "12345678");

    // With both mode arguments false the file is truncated, writtenLength restarts at 0 and the
    // file is left empty.
    ASSERT_TRUE(WRKFileInitWithPathMode(&file, path.c_str(), false, false));
    EXPECT_EQ(file.writtenLength, 0u);
    ASSERT_TRUE(WRKFileClose(&file));
    EXPECT_EQ(contents(path), "");

    // A path inside folders that don't exist is not created, and the file is left not open.
    EXPECT_FALSE(WRKFileInitWithPath(&file, scratch.path("no/such/folder/x").c_str(), false));
    EXPECT_FALSE(WRKFileIsOpen(&file));
    EXPECT_FALSE(WRKFileInitWithPath(&file, nullptr, false));

    // A link in a record's place is not written through, appending or not.
    const std::string elsewhere = scratch.path("elsewhere");
    std::ofstream(elsewhere) << "the user's own";
    const std::string link = scratch.path("link.clsrecord");
    std::filesystem::create_symlink(elsewhere, link);
    // A symlink at the record path is refused with either mode, and the file it points to keeps
    // its contents.
    EXPECT_FALSE(WRKFileInitWithPathMode(&file, link.c_str(), true, false));
    EXPECT_FALSE(WRKFileInitWithPathMode(&file, link.c_str(), false, false));
    EXPECT_EQ(contents(elsewhere), "the user's own");

    // A record made anew is the user's own, whatever the umask lets others read.
    const mode_t umask = ::umask(022);
    const std::string made = scratch.path("made.clsrecord");
    ASSERT_TRUE(WRKFileInitWithPath(&file, made.c_str(), false));
    ASSERT_TRUE(WRKFileClose(&file));
    ::umask(umask);
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// An empty handler makes SIGALRM interrupt a blocked call instead of ending the process.
void onAlarm(int) {}

// A write interrupted by a signal before it wrote anything is tried again, not lost.
TEST(crashWRKFile, AnInterruptedWriteIsRetried) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::string filler(static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)), 'f');
    // The filler fits exactly, so this write does not block.
    ASSERT_TRUE(WRKFileWriteWithRetries(fds[1], filler.data(), filler.size()));

    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = onAlarm;  // no SA_RESTART: the blocked write fails with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

    // Only this thread may take the alarm.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::string drained;
    // The reader waits 300 ms, well past the 50 ms alarm, so the write is interrupted before any
    // byte goes out. It then drains until EOF.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buffer[8192];
        for (;;) {  // until the writer closes its end
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            drained.append(buffer, static_cast<std::size_t>(n));
        }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    // A one-shot timer: it_interval stays zero, so the alarm fires only once.
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    // The write fails with EINTR once and must be retried; it then completes when the reader makes
    // room.
    EXPECT_TRUE(WRKFileWriteWithRetries(fds[1], "after", 5));
    ::close(fds[1]);
    reader.join();
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(fds[0]);
    // The filler followed by after exactly once shows the interrupted bytes were neither lost nor
    // written twice.
    EXPECT_EQ(drained, filler + "after");
}

TEST(crashWRKFile, HexHelpers) {
    EXPECT_EQ(WRKFileHexEncodeString("abc"), "616263");
    EXPECT_EQ(WRKFileHexEncodeString(""), "");
    EXPECT_EQ(WRKFileHexEncodeString(nullptr), "");
    struct Row {
        const char* hex;
        std::string text;
    };
    // Decoding stops at the first pair that is not hex, so 6162zz63 gives ab. A trailing odd digit
    // is dropped, so 61626 gives ab and 6 gives nothing. Upper and lower case digits are both
    // accepted.
    for (const Row& row : {Row{"616263", "abc"}, Row{"6162zz63", "ab"}, Row{"6", ""}, Row{"", ""},
                           Row{"4A4b", "JK"}, Row{"61626", "ab"}}) {
        EXPECT_EQ(WRKFileHexDecodeString(row.hex), row.text) << row.hex;
    }
    EXPECT_EQ(WRKNybbleFromChar('0'), 0);
    EXPECT_EQ(WRKNybbleFromChar('f'), 15);
    EXPECT_EQ(WRKNybbleFromChar('F'), 15);
    // A character that is not a hex digit gives 255.
    EXPECT_EQ(WRKNybbleFromChar('g'), 255);
    // The buffer is prefilled with six non-hex characters, so the comparison shows that all six
    // output positions were overwritten: two lowercase digits per byte, with leading zeros kept.
    char out[7] = "zzzzzz";
    const std::uint8_t bytes[] = {0x00, 0xab, 0x7f};
    WRKSafeHexToString(bytes, 3, out);
    EXPECT_STREQ(out, "00ab7f");
}

}  // namespace
}  // namespace talvor::crash
