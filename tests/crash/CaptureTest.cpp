// Crashes the fixture program in every way the capture handles and reads what it left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "crash/WRKFile.h"
#include "crash/WRKJSON.h"
#include "crash/WRKUserLogging.h"
#include "support/MultipartBody.h"

extern char** environ;

namespace talvor::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scratch root folder per instance, holding the child's home, cache, data and config folders and
// the files the fixture writes. It is wiped before use and on destruction.
class Sandbox {
  public:
    Sandbox() {
        // Process id and a per-process counter keep concurrent test processes, and successive
        // sandboxes in one process, apart. For example, process 4242's second sandbox is
        // "talvor-capture-4242-1".
        root_ = fs::temp_directory_path() /
                ("talvor-capture-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        // Clears anything left from an earlier process that had the same id.
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
    }
    ~Sandbox() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }
    // Lies under the sandbox's cache folder, which spawnFixture hands to the child as
    // XDG_CACHE_HOME; each recorded run gets one folder in it.
    fs::path activeFolder() const {
        return root_ / "cache/talvor/com.wreckord.data/com.larkspindle.TalvorPro/v3/active";
    }

  private:
    // Shared by every Sandbox in the process and advanced once per construction.
    static inline int next_ = 0;
    fs::path root_;
};

// pid stays -1 unless posix_spawn sets it.
struct Child {
    pid_t pid = -1;
    std::optional<int> status;
};

// `output`: a file for the child's standard error.
Child spawnFixture(const std::string& mode, const Sandbox& sandbox,
                   const std::string& output = "/dev/null", const std::string& where = {}) {
    // The child's whole environment. Home, cache, data and config all point into the sandbox, and
    // the locale is fixed, so nothing from the test's own environment reaches the fixture.
    std::vector<std::string> env = {
        "HOME=" + (sandbox.root() / "home").string(),
        "XDG_CACHE_HOME=" + (sandbox.root() / "cache").string(),
        "XDG_DATA_HOME=" + (sandbox.root() / "data").string(),
        "XDG_CONFIG_HOME=" + (sandbox.root() / "config").string(),
        "LANG=de_CH.UTF-8",
    };
    // These are pointers into the strings of `env`, which must outlive the posix_spawn call below;
    // they do, since both are locals of this function.
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    // execve-style environment arrays end with a null pointer.
    envp.push_back(nullptr);
    std::string program = CRASH_FIXTURE;
    // The fixture's last argument is the folder where it writes "ready", "counts", "handler" and
    // similar files, which is the sandbox root unless a run folder is given.
    std::string folder = where.empty() ? sandbox.root().string() : where;
    // Mutable copies, because argv needs non-const char pointers.
    std::string modeText = mode;
    char* argv[] = {program.data(), modeText.data(), folder.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child is opened on `output`, truncated and created with mode 0600, so
    // each run's standard error starts empty.
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Child child;
    // A failed spawn fails the test here but still returns the Child; waitFor then refuses its
    // pid.
    EXPECT_EQ(::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The child's wait status; kills it after a minute. None for a child never started: a pid
// of -1 or 0 would wait for, and kill, far more than the child. A start that symbolicates a
// big report takes 2-4 s alone and passed 20 s on two cores shared with the rest of the suite.
std::optional<int> waitFor(pid_t pid) {
    if (pid <= 0) {
        ADD_FAILURE() << "the child was not started";
        return std::nullopt;
    }
    // Polls with WNOHANG every 10 ms, at most 6000 times. Only the sleeps are counted, so the real
    // wait can exceed 60 s.
    for (auto waited = 0ms; waited < 60s; waited += 10ms) {
        int status = 0;
        // waitpid returns 0 while the child still runs and returns its pid once the child has
        // ended.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child is reaped after the kill, so no zombie is left, but a timed-out run reports no
    // status.
    return std::nullopt;
}

// Lines without their newline characters. A missing file yields an empty list, because the stream
// fails at once.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every line parses strictly; the sections' names in order.
std::vector<std::string> sectionNames(const fs::path& file) {
    // A missing file gives no names, so callers comparing against a list fail on the comparison.
    std::vector<std::string> names;
    for (const std::string& line : linesOf(file)) {
        const std::optional<JSONValue> value = parseJSON(line);
        // A line that is not an object with exactly one key is reported and left out of the names.
        EXPECT_TRUE(value && value->object() && value->object()->size() == 1)
            << file << ": " << line;
        if (value && value->object() && value->object()->size() == 1) {
            names.push_back(value->object()->front().key);
        }
    }
    return names;
}

// Reads the fixture's whitespace-separated "name number" pairs. A later pair overwrites an earlier
// one with the same name, reading stops at the first malformed pair, and a missing file gives an
// empty map.
std::map<std::string, int> counts(const fs::path& file) {
    std::map<std::string, int> out;
    std::ifstream in(file);
    std::string key;
    int value = 0;
    while (in >> key >> value) {
        out[key] = value;
    }
    return out;
}

// One entry of the image list. `kind` is the section's single key, such as "load" or "unload". The
// defaulted equality compares all three fields, which std::count relies on.
struct ImageLine {
    std::string kind;
    std::string path;
    std::string uuid;
    bool operator==(const ImageLine&) const = default;
};

std::vector<ImageLine> imageLines(const fs::path& run) {
    std::vector<ImageLine> lines;
    // A file that cannot be read counts as having no sections.
    const auto sections = WRKFileReadSections((run / "binary_images.clsrecord").string(), false);
    for (const JSONValue& section : sections.value_or(std::vector<JSONValue>{})) {
        // Only objects with a single key are image events; anything else is skipped.
        if (section.object() == nullptr || section.object()->size() != 1) {
            continue;
        }
        const JSONValue& body = section.object()->front().value;
        // Path and identifier stay empty when absent or not strings, so such a line never equals a
        // full expected ImageLine.
        ImageLine line{section.object()->front().key, "", ""};
        if (body.find("path") && body.find("path")->string()) {
            line.path = *body.find("path")->string();
        }
        if (body.find("uuid") && body.find("uuid")->string()) {
            line.uuid = *body.find("uuid")->string();
        }
        lines.push_back(line);
    }
    return lines;
}

// The run's own program in its image list, with the identity its metadata names.
void expectProgramInImageList(const fs::path& run) {
    // The metadata must hold exactly four sections, the last of them "executable" (see the order
    // checked in the parameterised test).
    const auto metadata = WRKFileReadSections((run / "metadata.clsrecord").string(), false);
    ASSERT_TRUE(metadata && metadata->size() == 4);
    const JSONValue* uuid = metadata->back().find("executable")
                                ? metadata->back().find("executable")->find("uuid")
                                : nullptr;
    ASSERT_TRUE(uuid && uuid->string());
    // The identifier is stored as text of exactly 40 characters, and the same length is checked
    // for the loaded library in another test.
    EXPECT_EQ(uuid->string()->size(), 40u);
    const std::vector<ImageLine> lines = imageLines(run);
    // The fixture path is made canonical because the record stores the resolved path. The
    // program's load line must appear exactly once.
    const ImageLine program{"load", fs::canonical(CRASH_FIXTURE).string(), *uuid->string()};
    EXPECT_EQ(std::count(lines.begin(), lines.end(), program), 1) << run;
    // The program's own line is not the only entry in the list.
    EXPECT_GE(lines.size(), 3u);
}

// One way for the fixture to die. `mode` is the fixture's first argument, and `signal` is the
// signal it must end by.
struct Case {
    const char* mode;
    int signal;
    // The kernel exception the record names the fault by; none for a signal no hardware
    // exception raises. `codeName` "null" for a null one, none where the kernel may give
    // either code (a stack overflow meets an unmapped gap or a guard page).
    const char* exception = nullptr;
    const char* codeName = nullptr;
};

// Parameterised over kCaptureCases, with one test per mode.
class CaptureTest : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureTest, DiesByItsSignalAndLeavesOneRecordWithoutHeapOrLocks) {
    const Case& c = GetParam();
    Sandbox sandbox;
    Child child = spawnFixture(c.mode, sandbox);
    ASSERT_GT(child.pid, 0);
    // In "kill" mode the fixture waits for a signal from outside. Waiting up to 20 s for its
    // "ready" file ensures its handlers are in place before SIGSEGV is sent.
    if (std::string(c.mode) == "kill") {
        for (auto waited = 0ms; waited < 20s && !fs::exists(sandbox.root() / "ready");
             waited += 10ms) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(sandbox.root() / "ready"));
        ASSERT_EQ(::kill(child.pid, SIGSEGV), 0);
    }
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status) << "the fixture did not end";
    // The exit status is printed only to explain a child that exited instead of being killed.
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    // strsignal names the signal that was actually received in the failure text.
    EXPECT_EQ(WTERMSIG(*status), c.signal) << strsignal(WTERMSIG(*status));

    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        runs.push_back(entry.path());
    }
    // One run, one folder; a second folder would mean the crash was recorded twice or a run
    // started again.
    ASSERT_EQ(runs.size(), 1u);
    const fs::path run = runs[0];
    // Run folder names are 32 characters long.
    EXPECT_EQ(run.filename().string().size(), 32u);

    // The metadata sections and their order are fixed.
    EXPECT_EQ(sectionNames(run / "metadata.clsrecord"),
              (std::vector<std::string>{"identity", "host", "application", "executable"}));
    expectProgramInImageList(run);
    const std::vector<std::string> names = sectionNames(run / "signal.clsrecord");
    ASSERT_FALSE(names.empty());
    // The signal section leads the file and occurs only once.
    EXPECT_EQ(names.front(), "signal");
    EXPECT_EQ(std::count(names.begin(), names.end(), "signal"), 1);

    const auto sections = WRKFileReadSections((run / "signal.clsrecord").string(), false);
    ASSERT_TRUE(sections && !sections->empty());
    const JSONValue* signal = sections->front().find("signal");
    ASSERT_TRUE(signal);
    ASSERT_TRUE(signal->find("number") && signal->find("number")->uint64());
    EXPECT_EQ(*signal->find("number")->uint64(), static_cast<std::uint64_t>(c.signal));
    const char* name = sigabbrev_np(c.signal);
    ASSERT_TRUE(signal->find("name") && signal->find("name")->string());
    // The recorded name is "SIG" plus sigabbrev_np's abbreviation; for example, SIGSEGV gives
    // "SEGV", which becomes "SIGSEGV".
    EXPECT_EQ(*signal->find("name")->string(), std::string("SIG") + name);
    if (std::string(c.mode) == "kill") {
        ASSERT_TRUE(signal->find("code") && signal->find("code")->uint64());
        EXPECT_EQ(*signal->find("code")->uint64(), 0u);  // SI_USER: sent by a process
    }
    if (std::string(c.mode) == "abrt") {
        // abort() sends itself the signal: a negative code, written as such.
        ASSERT_TRUE(signal->find("code") && signal->find("code")->int64());
        EXPECT_EQ(*signal->find("code")->int64(), SI_TKILL);
        ASSERT_TRUE(signal->find("code_name") && signal->find("code_name")->string());
        EXPECT_EQ(*signal->find("code_name")->string(), "ABORT");
    } else {
        // For every mode except "abrt" the key must be present, but it holds JSON null.
        ASSERT_TRUE(signal->find("code_name"));
        EXPECT_TRUE(signal->find("code_name")->isNull());
    }

    const JSONValue* exception = signal->find("mach_exception");
    // For cases without a kernel exception, the key must be absent altogether, not null.
    if (c.exception == nullptr) {
        EXPECT_FALSE(exception) << "no hardware exception raised this signal";
    } else {
        ASSERT_TRUE(exception && exception->object());
        ASSERT_TRUE(exception->find("name") && exception->find("name")->string());
        EXPECT_EQ(*exception->find("name")->string(), c.exception);
        const JSONValue* codeName = exception->find("code_name");
        ASSERT_TRUE(codeName);
        // A null `codeName` in the case accepts either code. Otherwise a JSON null is compared as
        // the text "null".
        if (c.codeName != nullptr) {
            EXPECT_EQ(codeName->string() ? *codeName->string() : std::string("null"), c.codeName);
        }
        const JSONValue* codes = exception->find("codes");
        // Exactly two codes are recorded, and the second is compared with the signal's address for
        // a bad access below.
        ASSERT_TRUE(codes && codes->array() && codes->array()->size() == 2u);
        ASSERT_TRUE(exception->find("exception") && exception->find("exception")->uint64());
        // A bad access carries the faulting address the signal names.
        if (*exception->find("exception")->uint64() == 1) {
            const std::uint64_t* address = codes->array()->at(1).uint64();
            ASSERT_TRUE(address && signal->find("address") && signal->find("address")->uint64());
            EXPECT_EQ(*address, *signal->find("address")->uint64());
        }
    }

    // The handler that was there before the kit's saw the signal after the capture.
    const auto seen = counts(sandbox.root() / "counts");
    // A missing key reads as -1 so that it fails visibly. The earlier handler must have seen the
    // case's own signal, and the interposer must have counted no heap or lock calls during the
    // capture.
    EXPECT_EQ(seen.count("signal") ? seen.at("signal") : -1, c.signal);
    EXPECT_EQ(seen.count("malloc") ? seen.at("malloc") : -1, 0);
    EXPECT_EQ(seen.count("lock") ? seen.at("lock") : -1, 0);
}

// The counts above mean something only if the interposer sees calls at all.
TEST(crashCaptureFixture, TheInterposerCountsHeapAndLockCallsWhileCapturing) {
    Sandbox sandbox;
    Child child = spawnFixture("count-check", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    // This mode exits normally with status 0; it crashes nothing.
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const auto seen = counts(sandbox.root() / "counts");
    // Missing keys default to 0 here, so an interposer that recorded nothing fails these checks.
    EXPECT_EQ(seen.count("malloc") ? seen.at("malloc") : 0, 2);  // malloc and free
    EXPECT_EQ(seen.count("lock") ? seen.at("lock") : 0, 1);
}

// Under a debugger the run is recorded, but the debugger keeps the fatal signals.
TEST(crashCaptureFixture, UnderADebuggerNoHandlerIsInstalled) {
    Sandbox sandbox;
    Child child = spawnFixture("traced", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status));
    ASSERT_EQ(WEXITSTATUS(*status), 0);
    // The fixture writes which handler it found installed. "earlier" means the kit left the
    // handler that was there before it in place.
    std::ifstream handler(sandbox.root() / "handler");
    std::string whose;
    handler >> whose;
    EXPECT_EQ(whose, "earlier");
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        runs.push_back(entry.path());
    }
    ASSERT_EQ(runs.size(), 1u);
    // The run still writes its four metadata sections and its image list.
    EXPECT_EQ(sectionNames(runs[0] / "metadata.clsrecord").size(), 4u);
    expectProgramInImageList(runs[0]);
    // No handler of the kit ran, so there is no signal record.
    EXPECT_FALSE(fs::exists(runs[0] / "signal.clsrecord"));
}

// The crash's "signal.clsrecord" of a fixture run that dies of SIGSEGV, by section name.
std::map<std::string, JSONValue> crashRecord(const std::string& mode, const Sandbox& sandbox) {
    // Sections are collected across every run folder. emplace keeps the first value seen for a
    // key, and with the usual single run each key is simply its section.
    std::map<std::string, JSONValue> record;
    Child child = spawnFixture(mode, sandbox);
    const std::optional<int> status = waitFor(child.pid);
    // This is EXPECT, not ASSERT, so a wrong ending still returns whatever was read, and the
    // caller's own assertions fail on what is missing.
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        const auto sections =
            WRKFileReadSections((entry.path() / "signal.clsrecord").string(), false);
        for (const JSONValue& section : sections.value_or(std::vector<JSONValue>{})) {
            if (section.object() != nullptr && section.object()->size() == 1) {
                record.emplace(section.object()->front().key, section.object()->front().value);
            }
        }
    }
    return record;
}

// The string items of a JSON array. A non-string item becomes a placeholder so the list keeps one
// entry per index; a null or non-array gives an empty list.
std::vector<std::string> texts(const JSONValue* list) {
    std::vector<std::string> out;
    for (const JSONValue& item :
         list != nullptr && list->array() ? *list->array() : JSONValue::Array{}) {
        out.push_back(item.string() ? *item.string() : std::string("(not a string)"));
    }
    return out;
}

TEST(crashCaptureFixture, EveryThreadIsRecordedInPlaceWithItsNameAndTheCrashedOneMarked) {
    Sandbox sandbox;
    const auto record = crashRecord("named-threads", sandbox);
    ASSERT_TRUE(record.count("threads") && record.at("threads").array());
    const JSONValue::Array& threads = *record.at("threads").array();
    const std::vector<std::string> names =
        texts(record.count("thread_names") ? &record.at("thread_names") : nullptr);
    const std::vector<std::string> queues =
        texts(record.count("dispatch_queue_names") ? &record.at("dispatch_queue_names") : nullptr);
    // Names and queue names are parallel arrays to the threads, matched by index.
    ASSERT_EQ(names.size(), threads.size());
    ASSERT_EQ(queues.size(), threads.size());
    std::map<std::string, const JSONValue*> byName;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // Threads are looked up by name; if two share a name, the later one wins.
        byName[names[i]] = &threads[i];
    }
    for (const char* name : {"talvor-main", "talvor-one", "talvor-deaf", "talvor-crash"}) {
        ASSERT_TRUE(byName.count(name)) << name;
    }
    // Counts as crashed only when the flag is present, boolean and true.
    const auto crashed = [](const JSONValue* thread) {
        return thread->find("crashed") && thread->find("crashed")->boolean() &&
               *thread->find("crashed")->boolean();
    };
    // Exactly one thread carries the crashed mark.
    EXPECT_EQ(std::count_if(threads.begin(), threads.end(),
                            [&](const JSONValue& t) { return crashed(&t); }),
              1);
    EXPECT_TRUE(crashed(byName["talvor-crash"]));
    // The thread that never answered keeps its place, without registers or stack.
    ASSERT_TRUE(byName["talvor-deaf"]->object());
    EXPECT_TRUE(byName["talvor-deaf"]->object()->empty());
    // Every thread that answered has a non-empty stack trace and a register set.
    for (const char* name : {"talvor-main", "talvor-one", "talvor-crash"}) {
        const JSONValue* trace = byName[name]->find("stacktrace");
        ASSERT_TRUE(trace && trace->array()) << name;
        EXPECT_FALSE(trace->array()->empty()) << name;
        ASSERT_TRUE(byName[name]->find("registers")) << name;
    }
    // The kit's own queue for image bookkeeping must be among the recorded queue names.
    EXPECT_NE(std::find(queues.begin(), queues.end(), "com.quillon.wreckord.mac.binary-images"),
              queues.end());
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        // The diagnostic log tells how the threads were walked.
        const std::vector<std::string> log = linesOf(entry.path() / "sdk.log");
        // Looks for an INFO line from the all-threads recorder that reports it finished.
        EXPECT_TRUE(std::any_of(
            log.begin(), log.end(),
            [](const std::string& line) {
                return line.rfind("INFO  [WRKProcessRecordAllThreads:", 0) == 0 &&
                       line.find("] completed recording all thread data") != std::string::npos;
            }))
            << "sdk.log has " << log.size() << " lines";
        // The full order of sections in the signal record of this run.
        EXPECT_EQ(sectionNames(entry.path() / "signal.clsrecord"),
                  (std::vector<std::string>{"signal", "threads", "runtime", "dispatch_queue_names",
                                            "thread_names", "process_stats", "storage"}));
    }
    ASSERT_TRUE(record.count("process_stats"));
    const JSONValue& stats = record.at("process_stats");
    // Every process statistic is present as an unsigned integer.
    for (const char* key : {"active", "inactive", "wired", "freeMem", "free_mem", "virtual",
                            "resident", "user_time", "sys_time"}) {
        EXPECT_TRUE(stats.find(key) && stats.find(key)->uint64()) << key;
    }
    // A running process has a non-zero resident size.
    EXPECT_GT(*stats.find("resident")->uint64(), 0u);
}

TEST(crashCaptureFixture, ARunawayRecursionIsCutAfterTenFrames) {
    Sandbox sandbox;
    const auto record = crashRecord("recursion", sandbox);
    ASSERT_TRUE(record.count("threads") && record.at("threads").array());
    const JSONValue* crashed = nullptr;
    for (const JSONValue& thread : *record.at("threads").array()) {
        // Takes the last thread that has a "crashed" key, whatever its value.
        if (thread.find("crashed")) {
            crashed = &thread;
        }
    }
    ASSERT_TRUE(crashed);
    // The record names the repeating program counter and how often it repeated.
    ASSERT_TRUE(crashed->find("repeated_pc") && crashed->find("repeated_pc")->uint64());
    const std::uint64_t repeated = *crashed->find("repeated_pc")->uint64();
    ASSERT_TRUE(crashed->find("repeat_count") && crashed->find("repeat_count")->uint64());
    // The recursion repeated at least ten times, yet the stack keeps exactly ten copies of the
    // repeated frame.
    EXPECT_GE(*crashed->find("repeat_count")->uint64(), 10u);
    std::vector<std::uint64_t> pcs;
    for (const JSONValue& pc : *crashed->find("stacktrace")->array()) {
        pcs.push_back(pc.uint64() ? *pc.uint64() : 0);
    }
    EXPECT_EQ(std::count(pcs.begin(), pcs.end(), repeated), 10);
    // The frames below the recursion follow it.
    const auto last = std::find_end(pcs.begin(), pcs.end(), &repeated, &repeated + 1);
    // Counts from that last copy to the end. For example, with 15 frames and the last copy at
    // index 12, the distance is 3, which is that copy plus two callers below it.
    EXPECT_GE(pcs.end() - last, 2);
}

TEST(crashCaptureFixture, ALibraryLoadedAndUnloadedBeforeTheCrashIsInTheImageList) {
    Sandbox sandbox;
    Child child = spawnFixture("dlopen", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        runs.push_back(entry.path());
    }
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> events;
    for (const ImageLine& line : imageLines(runs[0])) {
        // TEST_IMAGE is the library the fixture opens and closes before crashing. Only its entries
        // are kept, in record order.
        if (line.path == TEST_IMAGE) {
            events.push_back(line.kind);
            EXPECT_EQ(line.uuid.size(), 40u);
        }
    }
    // Loading and unloading are both recorded, in that order, even though the library is gone at
    // the crash.
    EXPECT_EQ(events, (std::vector<std::string>{"load", "unload"}));
}

TEST(crashCaptureFixture, AHandlerInstalledAfterTheKitsIsNamedOnStandardError) {
    Sandbox sandbox;
    const fs::path errors = sandbox.root() / "stderr";
    // Standard error goes to a file in the sandbox so its warnings can be read.
    Child child = spawnFixture("check-handlers", sandbox, errors.string());
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::vector<std::string> warnings;
    for (const std::string& line : linesOf(errors)) {
        // Only the warning lines about signal handlers are kept; the rest of standard error is
        // ignored.
        if (line.rfind("[Wreckord] The signal", 0) == 0) {
            warnings.push_back(line);
        }
    }
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "[Wreckord] The signal SIGBUS has a non-Wreckord handler "
                            "(foreignBusHandler).  This will interfere with reporting."});
}

// One row per way of dying. "kill" has no kernel exception because another process sent the
// signal. The two overflow rows leave the code name open, as the Case fields allow.
const Case kCaptureCases[] = {
    {"segv", SIGSEGV, "EXC_BAD_ACCESS", "KERN_INVALID_ADDRESS"},
    {"bus", SIGBUS, "EXC_BAD_ACCESS", "KERN_INVALID_ADDRESS"},
    {"ill", SIGILL, "EXC_BAD_INSTRUCTION", "EXC_I386_INVOP"},
#if defined(__x86_64__)
    {"fpe", SIGFPE, "EXC_ARITHMETIC", "EXC_I386_DIV"},
#else
    {"fpe", SIGFPE},  // raised: integer division does not trap here
#endif
    {"abrt", SIGABRT},
    {"trap", SIGTRAP, "EXC_BREAKPOINT", "EXC_I386_BPTFLT"},
    {"sys", SIGSYS},
    {"kill", SIGSEGV},
    {"two-threads", SIGSEGV, "EXC_BAD_ACCESS", "KERN_INVALID_ADDRESS"},
    {"overflow", SIGSEGV, "EXC_BAD_ACCESS"},
    {"overflow-thread", SIGSEGV, "EXC_BAD_ACCESS"},
};

// Names each test after its mode. Hyphens become underscores because test names may contain only
// letters, digits and underscores, so "two-threads" becomes "two_threads".
INSTANTIATE_TEST_SUITE_P(crashCapture, CaptureTest, ::testing::ValuesIn(kCaptureCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             std::string name = row.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The single run folder of the sandbox. With none, the check fails and an empty path is returned;
// with several, the check fails and the first in directory order is returned.
fs::path onlyRun(const Sandbox& sandbox) {
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(sandbox.activeFolder())) {
        runs.push_back(entry.path());
    }
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? fs::path() : runs[0];
}

// Runs the fixture in `mode`, which must end by `signal`; the folder of its run.
std::optional<fs::path> runThatDiesOf(const std::string& mode, int signal, const Sandbox& sandbox) {
    // Spawns the fixture and waits for it to end.
    Child child = spawnFixture(mode, sandbox);
    const std::optional<int> status = waitFor(child.pid);
    // Either it ran past the minute or it ended some other way; the message tells which.
    if (!status || !WIFSIGNALED(*status) || WTERMSIG(*status) != signal) {
        ADD_FAILURE() << mode << " did not end by signal " << signal
                      << (status ? "" : " (it was still running)");
        return std::nullopt;
    }
    return onlyRun(sandbox);
}

// Text fields in the records are hex-encoded, and this decodes them. "<missing>" stands in for an
// absent or non-string field, so the comparison fails with readable output.
std::string hexField(const JSONValue& body, const char* key) {
    const JSONValue* value = body.find(key);
    return value != nullptr && value->string() != nullptr
               ? WRKFileHexDecodeString(value->string()->c_str())
               : std::string("<missing>");
}

// One kind of thrown value. `kind` completes the fixture's mode name, and `name` and `reason` are
// the decoded texts the record must hold.
struct ThrowCase {
    const char* kind;
    const char* name;
    const char* reason;
};

// gtest prints parameters with this, so failures show the short kind instead of raw pointers.
void PrintTo(const ThrowCase& c, std::ostream* out) {
    *out << c.kind;
}

// Each parameter pairs where the throw happens ("main" or "thread") with what is thrown.
class UncaughtExceptionTest : public ::testing::TestWithParam<std::tuple<const char*, ThrowCase>> {
};

// The exception is recorded with every thread; the abort that follows is the same crash
// and leaves no record of its own; the process ends as it would have without the kit.
TEST_P(UncaughtExceptionTest, IsTheOneRecordOfTheCrashItLeadsTo) {
    const auto& [where, c] = GetParam();
    Sandbox sandbox;
    const fs::path output = sandbox.root() / "stderr";
    // The mode reads like "throw-thread-runtime".
    Child child =
        spawnFixture(std::string("throw-") + where + "-" + c.kind, sandbox, output.string());
    ASSERT_GT(child.pid, 0);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status) << "the fixture did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGABRT);
    // The terminate handler that was there before still had its say.
    std::ifstream in(output);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text written by the terminate handler that was installed before the kit, and which the kit
    // passes the termination on to.
    EXPECT_NE(said.find("terminate called"), std::string::npos) << said;

    const fs::path run = onlyRun(sandbox);
    const std::vector<std::string> names = sectionNames(run / "exception.clsrecord");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "exception");
    // The exception section is followed by the threads exactly once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "threads"), 1)
        << ::testing::PrintToString(names);
    const auto sections = WRKFileReadSections((run / "exception.clsrecord").string(), false);
    ASSERT_TRUE(sections && !sections->empty());
    const JSONValue* exception = sections->front().find("exception");
    ASSERT_TRUE(exception);
    ASSERT_TRUE(exception->find("type") && exception->find("type")->string());
    EXPECT_EQ(*exception->find("type")->string(), "c++");
    EXPECT_EQ(hexField(*exception, "name"), c.name);
    EXPECT_EQ(hexField(*exception, "reason"), c.reason);
    // C++ exceptions carry no frames key of their own; their stack is in the threads section.
    EXPECT_EQ(exception->find("frames"), nullptr);
    EXPECT_TRUE(exception->find("time") && exception->find("time")->uint64());
    // The thread that threw is the crashed one, with the frames of its way to the handler.
    const JSONValue* threads = (*sections)[1].find("threads");
    ASSERT_TRUE(threads && threads->array());
    int crashed = 0;
    for (const JSONValue& thread : *threads->array()) {
        if (thread.find("crashed") && thread.find("crashed")->boolean() &&
            *thread.find("crashed")->boolean()) {
            ++crashed;
            ASSERT_TRUE(thread.find("stacktrace") && thread.find("stacktrace")->array());
            // The crashed thread's stack holds at least four frames from the throw to the handler.
            EXPECT_GE(thread.find("stacktrace")->array()->size(), 4u);
        }
    }
    EXPECT_EQ(crashed, 1);
    // A throw on a second thread needs at least two recorded threads.
    EXPECT_GE(threads->array()->size(), std::string(where) == "main" ? 1u : 2u);

    EXPECT_FALSE(fs::exists(run / "signal.clsrecord")) << "one crash, one record";
    // The signal handler there before the kit still had the abort.
    EXPECT_EQ(counts(sandbox.root() / "counts")["signal"], SIGABRT);
}

// 2 places × 4 kinds = 8 tests, named like "main_cstring". The thrown int has no reason text.
INSTANTIATE_TEST_SUITE_P(
    crashCaptureFixture, UncaughtExceptionTest,
    ::testing::Combine(::testing::Values("main", "thread"),
                       ::testing::Values(ThrowCase{"cstring", "const char *", "fixture text"},
                                         ThrowCase{"string", "std::string", "fixture string"},
                                         ThrowCase{"runtime", "std::runtime_error",
                                                   "fixture runtime"},
                                         ThrowCase{"int", "int", ""})),
    [](const auto& param) {
        return std::string(std::get<0>(param.param)) + "_" + std::get<1>(param.param).kind;
    });

// Twenty custom exceptions with the default limit of 16: the first sixteen fill the A file,
// the rest start the B file; nothing fatal is written.
TEST(crashCaptureFixture, CustomExceptionsFillTheirFilesInTurn) {
    Sandbox sandbox;
    // The fixture reports twenty custom exceptions and then exits normally.
    Child child = spawnFixture("custom-exceptions", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const fs::path run = onlyRun(sandbox);
    // Decoded names of the exceptions in one file. Every section must be of type "custom".
    const auto namesIn = [&](const char* file) {
        std::vector<std::string> names;
        for (const JSONValue& section :
             WRKFileReadSections((run / file).string(), false).value_or(std::vector<JSONValue>{})) {
            const JSONValue* body = section.find("exception");
            EXPECT_TRUE(body && body->find("type") && body->find("type")->string() &&
                        *body->find("type")->string() == "custom");
            if (body != nullptr) {
                names.push_back(hexField(*body, "name"));
            }
        }
        return names;
    };
    std::vector<std::string> first;
    std::vector<std::string> second;
    // Expected names are "0" to "19": indices below 16 go to the A file, and the other four go to
    // the B file.
    for (int i = 0; i < 20; ++i) {
        (i < 16 ? first : second).push_back(std::to_string(i));
    }
    EXPECT_EQ(namesIn("custom_exception_a.clsrecord"), first);
    EXPECT_EQ(namesIn("custom_exception_b.clsrecord"), second);
    EXPECT_FALSE(fs::exists(run / "exception.clsrecord"));

    // Log lines, keys and errors of the same run.
    std::vector<std::string> messages;
    // Each log section's message, decoded, in file order.
    for (const JSONValue& section : WRKFileReadSections((run / "log_a.clsrecord").string(), false)
                                        .value_or(std::vector<JSONValue>{})) {
        ASSERT_TRUE(section.find("log"));
        messages.push_back(hexField(*section.find("log"), "msg"));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"first 1", "second line"}));
    const std::string userIncremental = (run / "user_incremental_kv.clsrecord").string();
    const std::string userCompacted = (run / "user_compacted_kv.clsrecord").string();
    // Reads the user key store back through its compacted view.
    WRKKVStorage user{userIncremental.c_str(), userCompacted.c_str(), 64, 16};
    EXPECT_EQ(WRKUserLoggingGetCompactedKVEntries(&user, true),
              (std::map<std::string, std::string>{{"theme", "dark"}}));
    const std::string internalIncremental = (run / "internal_incremental_kv.clsrecord").string();
    const std::string internalCompacted = (run / "internal_compacted_kv.clsrecord").string();
    WRKKVStorage internal{internalIncremental.c_str(), internalCompacted.c_str(), 64, 32};
    // A missing store reads as empty, so the comparison below fails.
    std::map<std::string, std::string> internalKeys =
        WRKUserLoggingGetCompactedKVEntries(&internal, true)
            .value_or(std::map<std::string, std::string>{});
    // The kit's start, timed from its first step: a plain number of seconds, well under one.
    const std::string startTime = internalKeys["com.wreckord.kit-start-time"];
    std::size_t parsed = 0;
    // An absent key gives -1, which fails the range check. `parsed` records how many characters
    // stod used.
    const double seconds = startTime.empty() ? -1 : std::stod(startTime, &parsed);
    // The whole text must be the number; for example, "0.0123" parses with all six characters
    // used.
    EXPECT_EQ(parsed, startTime.size()) << startTime;
    EXPECT_GE(seconds, 0.0) << startTime;
    EXPECT_LT(seconds, 10.0) << startTime;
    // The start time varies between runs, so it is checked above and then removed before the exact
    // comparison.
    internalKeys.erase("com.wreckord.kit-start-time");
    // Started in the foreground, sharing data (the user never chose otherwise).
    EXPECT_EQ(internalKeys,
              (std::map<std::string, std::string>{{"kit", "on"},
                                                  {"com.wreckord.in-background", "0"},
                                                  {"com.wreckord.data-sharing", "1"}}));
    // Exactly one error was recorded, in one section named "error".
    EXPECT_EQ(sectionNames(run / "errors_a.clsrecord"), std::vector<std::string>{"error"});
}

// A terminate without an exception records no exception, only the abort.
TEST(crashCaptureFixture, ATerminateWithoutAnExceptionLeavesOnlyTheSignalRecord) {
    Sandbox sandbox;
    // A terminate with no exception in flight still aborts.
    const std::optional<fs::path> ran = runThatDiesOf("terminate", SIGABRT, sandbox);
    ASSERT_TRUE(ran);
    const fs::path run = *ran;
    EXPECT_FALSE(fs::exists(run / "exception.clsrecord"));
    EXPECT_EQ(sectionNames(run / "signal.clsrecord").front(), "signal");
    std::ifstream in(run / "sdk.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kit's log explains why no exception was recorded.
    EXPECT_NE(log.find("no active exception"), std::string::npos) << log;
}

// An exception the application reports while it crashes on exceptions is recorded as fatal
// with its frames, then handed on to the application's own reporter.
TEST(crashCaptureFixture, AnExceptionTheApplicationReportsIsRecordedAndPassedOn) {
    Sandbox sandbox;
    Child child = spawnFixture("application-exception", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGABRT);
    // The fixture's own reporter writes what it was given into "reported": the class name, the
    // reason and a code.
    std::ifstream reported(sandbox.root() / "reported");
    std::string text;
    std::getline(reported, text);
    EXPECT_EQ(text, "talvor::CalendarError no such calendar 2");

    const fs::path run = onlyRun(sandbox);
    const auto sections = WRKFileReadSections((run / "exception.clsrecord").string(), false);
    ASSERT_TRUE(sections && sections->size() > 1);
    const JSONValue* exception = sections->front().find("exception");
    ASSERT_TRUE(exception && exception->find("type") && exception->find("type")->string());
    // Exceptions reported by the application are recorded with this type, not "c++".
    EXPECT_EQ(*exception->find("type")->string(), "objective-c");
    EXPECT_EQ(hexField(*exception, "name"), "talvor::CalendarError");
    EXPECT_EQ(hexField(*exception, "reason"), "no such calendar");
    const JSONValue* frames = exception->find("frames");
    // The frames the application passed are kept as given: two program counters, in order.
    ASSERT_TRUE(frames && frames->array() && frames->array()->size() == 2);
    EXPECT_EQ(*(*frames->array())[0].find("pc")->uint64(), 0x1234u);
    EXPECT_EQ(*(*frames->array())[1].find("pc")->uint64(), 0x5678u);
    EXPECT_FALSE(fs::exists(run / "signal.clsrecord"))
        << "the application's abort is the same crash";
    // The handler that was installed before the kit still received the abort.
    EXPECT_EQ(counts(sandbox.root() / "counts")["signal"], SIGABRT);
}

// An application that goes on after reporting an exception (its setting was turned off
// since the start): a later crash on another thread is recorded too, and ends the process.
TEST(crashCaptureFixture, ACrashAfterAnExceptionTheApplicationWentOnFromIsRecorded) {
    Sandbox sandbox;
    const std::optional<fs::path> ran =
        runThatDiesOf("application-exception-goes-on", SIGSEGV, sandbox);
    ASSERT_TRUE(ran) << "a crashing thread must not wait for an end that never comes";
    const fs::path run = *ran;
    // Both records exist, each led by its own kind of section.
    for (const auto& [file, first] :
         {std::pair{"exception.clsrecord", "exception"}, std::pair{"signal.clsrecord", "signal"}}) {
        const std::vector<std::string> names = sectionNames(run / file);
        ASSERT_FALSE(names.empty()) << file;
        EXPECT_EQ(names.front(), first);
    }
}

TEST(crashCaptureFixture, TheStartUpCheckNamesAForeignTerminateHandler) {
    Sandbox sandbox;
    const fs::path output = sandbox.root() / "stderr";
    // This mode installs a foreign terminate handler, runs the start-up check, and exits 0 only if
    // the kit's own handler was also in place.
    Child child = spawnFixture("check-exception-handlers", sandbox, output.string());
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "the kit's own handler was not in place";
    std::ifstream in(output);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each warning is looked for anywhere in standard error.
    EXPECT_NE(said.find("[Wreckord:Crash] Warning: NSApplicationCrashOnExceptions is not set."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[Wreckord:Crash] Warning: std::get_terminate is "
                        "'foreignTerminateHandler' in '"),
              std::string::npos)
        << said;
    // The foreign handler is named, but the check must not claim that exceptions escape it.
    EXPECT_EQ(said.find("cannot be intercepted"), std::string::npos) << said;
}

// A missing file reads as an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each of the kit's public operations lands in the run's record where the record's own
// reader finds it.
TEST(crashCaptureFixture, ThePublicOperationsWriteWhatTheRecordReadsBack) {
    Sandbox sandbox;
    const fs::path output = sandbox.root() / "stderr";
    Child child = spawnFixture("public-calls", sandbox, output.string());
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readAll(output);
    const fs::path run = onlyRun(sandbox);
    // Reads one of the run's key stores, "user" or "internal", through its compacted view. The two
    // stores are opened with different limits, 16 and 32, matching the other test.
    const auto store = [&](const char* kind, std::uint32_t limit) {
        const std::string incremental = (run / (std::string(kind) + "_incremental_kv.clsrecord"));
        const std::string compacted = (run / (std::string(kind) + "_compacted_kv.clsrecord"));
        WRKKVStorage storage{incremental.c_str(), compacted.c_str(), 64, limit};
        return WRKUserLoggingGetCompactedKVEntries(&storage, true)
            .value_or(std::map<std::string, std::string>{});
    };
    // Numbers as their shortest text; a key set to nothing is gone.
    EXPECT_EQ(store("user", 16),
              (std::map<std::string, std::string>{
                  {"theme", "dark"}, {"count", "-7"}, {"pro", "1"}, {"ratio", "0.1"}}));
    // Keys the kit sets for itself at start and through the public calls.
    std::map<std::string, std::string> internal = store("internal", 32);
    // erase returns 1 only if the start time was there.
    EXPECT_EQ(internal.erase("com.wreckord.kit-start-time"), 1u);
    EXPECT_EQ(internal, (std::map<std::string, std::string>{
                            {"com.wreckord.in-background", "0"},
                            {"com.wreckord.data-sharing", "1"},
                            {"com.wreckord.user-id", "u-17"},
                            {"com.wreckord.user-name", "Ada"},
                            {"com.wreckord.development-platform-name", "Qt"},
                            {"com.wreckord.development-platform-version", "6.4"}}));

    // One error with a hex-encoded domain and a signed code.
    const auto errors = WRKFileReadSections((run / "errors_a.clsrecord").string(), false);
    ASSERT_TRUE(errors && errors->size() == 1u);
    const JSONValue* error = errors->front().find("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(hexField(*error, "domain"), "talvor.calendar");
    ASSERT_TRUE(error->find("code") && error->find("code")->int64());
    EXPECT_EQ(*error->find("code")->int64(), -3);
    // The user info and the extra info each hold one hex-encoded key/value pair.
    for (const auto& [key, expected] : {std::pair{"info", std::pair{"file", "work.ics"}},
                                        std::pair{"extra_info", std::pair{"pane", "month"}}}) {
        const JSONValue* pairs = error->find(key);
        ASSERT_TRUE(pairs && pairs->array() && pairs->array()->size() == 1u) << key;
        const JSONValue& pair = pairs->array()->front();
        ASSERT_TRUE(pair.array() && pair.array()->size() == 2u) << key;
        EXPECT_EQ(WRKFileHexDecodeString((*pair.array())[0].string()->c_str()), expected.first);
        EXPECT_EQ(WRKFileHexDecodeString((*pair.array())[1].string()->c_str()), expected.second);
    }

    const auto custom = WRKFileReadSections((run / "custom_exception_a.clsrecord").string(), false);
    ASSERT_TRUE(custom && custom->size() == 1u);
    const JSONValue* exception = custom->front().find("exception");
    ASSERT_TRUE(exception && exception->find("type") && exception->find("type")->string());
    EXPECT_EQ(*exception->find("type")->string(), "custom");
    EXPECT_EQ(hexField(*exception, "name"), "talvor::SyncError");
    EXPECT_EQ(hexField(*exception, "reason"), "server said 503");
    const JSONValue* frames = exception->find("frames");
    // A custom exception keeps the single frame it was given.
    ASSERT_TRUE(frames && frames->array() && frames->array()->size() == 1u);
    const JSONValue& frame = frames->array()->front();
    EXPECT_EQ(*frame.find("pc")->uint64(), 0x1000u);
    EXPECT_EQ(hexField(frame, "symbol"), "sync()");
    EXPECT_EQ(*frame.find("offset")->uint64(), 4u);
    EXPECT_EQ(hexField(frame, "library"), "talvor");
    // A frame reported without a file has no file key at all.
    EXPECT_EQ(frame.find("file"), nullptr);
    EXPECT_FALSE(fs::exists(run / "exception.clsrecord")) << "nothing fatal";

    const auto log = WRKFileReadSections((run / "log_a.clsrecord").string(), false);
    ASSERT_TRUE(log && log->size() == 1u);
    EXPECT_EQ(hexField(*log->front().find("log"), "msg"), "count is -7");
    // One of the public setters only writes, and saying so on standard error is part of the
    // contract checked here.
    EXPECT_NE(readAll(output).find("[Wreckord] developmentPlatformName is write-only"),
              std::string::npos);
}

// The handlers' check runs once, two seconds after the start on the kit's clock.
TEST(crashCaptureFixture, TheHandlersAreCheckedTwoSecondsAfterTheStart) {
    Sandbox sandbox;
    const fs::path output = sandbox.root() / "stderr";
    // The fixture prints its elapsed time on the kit's clock, so the warning's position in
    // standard error shows when the check ran.
    Child child = spawnFixture("delayed-check", sandbox, output.string());
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readAll(output);
    const std::string said = readAll(output);
    const std::string warning =
        "[Wreckord:Crash] Warning: std::get_terminate is "
        "'foreignTerminateHandler' in '";
    const std::size_t early = said.find("fixture: 1999 ms passed");
    const std::size_t late = said.find("fixture: 2000 ms passed");
    const std::size_t named = said.find(warning);
    ASSERT_NE(early, std::string::npos) << said;
    ASSERT_NE(late, std::string::npos) << said;
    ASSERT_NE(named, std::string::npos) << said;
    // The warning must come after the 1999 ms line and before the 2000 ms line.
    EXPECT_GT(named, early) << said;
    EXPECT_LT(named, late) << said;
    // A second occurrence after the first would mean the check ran twice.
    EXPECT_EQ(said.find(warning, named + 1), std::string::npos) << "checked more than once";
}

// A fatal record is handed to the immediate delivery once it is complete on disk, and the
// process still ends as it would have.
TEST(crashCaptureFixture, AFatalRecordIsHandedToTheImmediateDeliveryWhenWritten) {
    Sandbox sandbox;
    Child child = spawnFixture("throw-delivered", sandbox);
    const std::optional<int> status = waitFor(child.pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGABRT);
    // In this mode the fixture keeps its run under "run" in the sandbox root, not in the active
    // folder.
    const fs::path record = sandbox.root() / "run" / "exception.clsrecord";
    const std::vector<std::string> names = sectionNames(record);
    ASSERT_GT(names.size(), 1u);
    EXPECT_EQ(names.front(), "exception");
    std::ifstream in(sandbox.root() / "delivered");
    std::string tag;
    std::uintmax_t sizeThen = 0;
    in >> tag >> sizeThen;
    EXPECT_EQ(tag, "delivered");
    // The fixture wrote the record's size at the moment of delivery. Equal to the final size means
    // delivery came after the last byte.
    EXPECT_EQ(sizeThen, fs::file_size(record)) << "told before the record was complete";
}

// A crash of one run is resolved by a later run of the same program: the crashed thread's
// frames are named, C++ names demangled with the raw name beside them.
TEST(crashCaptureFixture, ALaterRunNamesTheCrashedRunsFrames) {
    Sandbox sandbox;
    Child crashed = spawnFixture("segv", sandbox);
    const std::optional<int> status = waitFor(crashed.pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    const fs::path run = onlyRun(sandbox);
    // The later run gets the crashed run's folder as its last argument and writes the
    // ".symbolicated" file beside the record.
    Child later = spawnFixture("symbolicate", sandbox, "/dev/null", run.string());
    const std::optional<int> done = waitFor(later.pid);
    ASSERT_TRUE(done && WIFEXITED(*done) && WEXITSTATUS(*done) == 0);

    const auto signal = WRKFileReadSections((run / "signal.clsrecord").string(), false);
    const auto named = WRKFileReadSections((run / "signal.clsrecord.symbolicated").string(), false);
    ASSERT_TRUE(signal && named && named->size() == 1u);
    const JSONValue* threads = nullptr;
    for (const JSONValue& section : *signal) {
        // Keeps the first section that has a threads list.
        threads = threads != nullptr ? threads : section.find("threads");
    }
    const JSONValue* resolved = named->front().find("threads");
    ASSERT_TRUE(threads && threads->array() && resolved && resolved->array());
    // The named file has one frame array per recorded thread, in the same order.
    ASSERT_EQ(resolved->array()->size(), threads->array()->size());
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < threads->array()->size(); ++i) {
        const JSONValue& thread = (*threads->array())[i];
        const JSONValue* stack = thread.find("stacktrace");
        const JSONValue& frames = (*resolved->array())[i];
        ASSERT_TRUE(frames.array());
        // Each thread keeps one named frame per program counter, and none for a thread without a
        // stack.
        EXPECT_EQ(frames.array()->size(),
                  stack != nullptr && stack->array() ? stack->array()->size() : 0u);
        if (thread.find("crashed") && thread.find("crashed")->boolean() &&
            *thread.find("crashed")->boolean()) {
            for (const JSONValue& frame : *frames.array()) {
                const JSONValue* symbol = frame.find("symbol");
                if (symbol && symbol->string()) {
                    symbols.push_back(*symbol->string());
                }
                if (symbol && symbol->string() &&
                    *symbol->string() == "(anonymous namespace)::segv()") {
                    ASSERT_TRUE(frame.find("raw_symbol") && frame.find("raw_symbol")->string());
                    // The demangled name is shown, and the mangled one is kept beside it.
                    EXPECT_EQ(*frame.find("raw_symbol")->string(), "_ZN12_GLOBAL__N_14segvEv");
                    EXPECT_EQ(*frame.find("library")->string(), "crash_fixture");
                }
                if (symbol && symbol->string() && *symbol->string() == "main") {
                    // Names that are not mangled get no raw copy.
                    EXPECT_EQ(frame.find("raw_symbol"), nullptr) << "not a C++ name";
                }
            }
        }
    }
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), "(anonymous namespace)::segv()"),
              symbols.end())
        << ::testing::PrintToString(symbols);
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), "main"), symbols.end())
        << ::testing::PrintToString(symbols);
}

// One loaded image: its path, load address and byte size.
struct ImageRecord {
    std::string path;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// The images a run's record lists as loaded, by base.
std::vector<ImageRecord> recordedImages(const fs::path& run) {
    // Skips unload sections and any load section without numeric base and size.
    std::vector<ImageRecord> images;
    const auto sections = WRKFileReadSections((run / "binary_images.clsrecord").string(), false);
    for (const JSONValue& section : sections.value_or(std::vector<JSONValue>{})) {
        const JSONValue* load = section.find("load");
        if (load == nullptr || !load->find("base") || !load->find("base")->uint64() ||
            !load->find("size") || !load->find("size")->uint64()) {
            continue;
        }
        ImageRecord image;
        if (load->find("path") && load->find("path")->string()) {
            image.path = *load->find("path")->string();
        }
        image.base = *load->find("base")->uint64();
        image.size = *load->find("size")->uint64();
        images.push_back(image);
    }
    // Sorted by base address; stable_sort keeps the record's order for equal bases.
    std::stable_sort(images.begin(), images.end(),
                     [](const ImageRecord& a, const ImageRecord& b) { return a.base < b.base; });
    return images;
}

// The threads' stacks of a crash file, or their symbolicated frames: one array per thread.
std::vector<std::vector<JSONValue>> threadsOf(const fs::path& file, const char* framesKey) {
    // With `framesKey` empty each thread is itself an array, as in the symbolicated file. A thread
    // without frames becomes an empty list so indices stay aligned.
    std::vector<std::vector<JSONValue>> threads;
    const auto sections = WRKFileReadSections(file.string(), false);
    for (const JSONValue& section : sections.value_or(std::vector<JSONValue>{})) {
        const JSONValue* list = section.find("threads");
        if (list == nullptr || list->array() == nullptr) {
            continue;
        }
        for (const JSONValue& thread : *list->array()) {
            const JSONValue* frames = *framesKey != '\0' ? thread.find(framesKey) : &thread;
            threads.push_back(frames != nullptr && frames->array() != nullptr
                                  ? *frames->array()
                                  : std::vector<JSONValue>{});
        }
        // Only the first section that has a threads list is used.
        break;
    }
    return threads;
}

// A crash through a library without its full symbol table, named by a later run that has
// that library loaded and by one that has not: every frame in an image of the crashed run
// keeps the image's name and its place in it, whether or not a symbol covers it, so that
// the report can be symbolised later.
TEST(crashCaptureFixture, EveryFrameKeepsItsImageAndItsPlaceInIt) {
    Sandbox sandbox;
    const std::optional<fs::path> ran =
        runThatDiesOf("segv-through-stripped-image", SIGSEGV, sandbox);
    ASSERT_TRUE(ran);
    const fs::path run = *ran;
    const std::vector<ImageRecord> images = recordedImages(run);
    const std::vector<std::vector<JSONValue>> stacks =
        threadsOf(run / "signal.clsrecord", "stacktrace");
    ASSERT_FALSE(stacks.empty());
    // Only the file name is compared, because frames carry library names, not paths.
    const std::string stripped = fs::path(STRIPPED_IMAGE).filename().string();

    for (const char* later : {"symbolicate", "symbolicate-with-stripped-image"}) {
        SCOPED_TRACE(later);
        // The first later run does not load the library; the second one does.
        const bool loaded = std::string(later) != "symbolicate";
        Child child = spawnFixture(later, sandbox, "/dev/null", run.string());
        const std::optional<int> done = waitFor(child.pid);
        ASSERT_TRUE(done && WIFEXITED(*done) && WEXITSTATUS(*done) == 0);
        const std::vector<std::vector<JSONValue>> named =
            threadsOf(run / "signal.clsrecord.symbolicated", "");
        ASSERT_EQ(named.size(), stacks.size());
        int inImages = 0;
        int strippedWithoutSymbol = 0;
        bool exportedNamed = false;
        for (std::size_t t = 0; t < stacks.size(); ++t) {
            ASSERT_EQ(named[t].size(), stacks[t].size()) << "thread " << t;
            for (std::size_t i = 0; i < stacks[t].size(); ++i) {
                // The raw frames are plain program counters.
                const std::uint64_t pc = *stacks[t][i].uint64();
                const JSONValue& frame = named[t][i];
                const auto image =
                    std::find_if(images.begin(), images.end(), [pc](const ImageRecord& record) {
                        // Written as pc − base < size so that base + size cannot overflow. For
                        // example, base 0x1000, size 0x200 and pc 0x11f0 give offset 0x1f0, which
                        // is inside the image.
                        return pc >= record.base && pc - record.base < record.size;
                    });
                // Frames outside every recorded image get no offset.
                if (image == images.end()) {
                    EXPECT_EQ(frame.find("image_offset"), nullptr);
                    continue;
                }
                ++inImages;
                const std::string name = fs::path(image->path).filename().string();
                const JSONValue* library = frame.find("library");
                ASSERT_TRUE(library && library->string()) << name << " frame " << i;
                EXPECT_EQ(*library->string(), name);
                const JSONValue* offset = frame.find("image_offset");
                ASSERT_TRUE(offset && offset->uint64()) << name << " frame " << i;
                // The offset is the program counter minus the image's base.
                EXPECT_EQ(*offset->uint64(), pc - image->base);
                const JSONValue* symbol = frame.find("symbol");
                // In the library, named frames are scanned for its exported function, and unnamed
                // ones are counted.
                if (name == stripped && symbol && symbol->string()) {
                    exportedNamed = exportedNamed || *symbol->string() == "talvorStrippedImageCall";
                } else if (name == stripped) {
                    ++strippedWithoutSymbol;
                }
            }
        }
        // More than three frames fall inside recorded images.
        EXPECT_GT(inImages, 3);
        // The library's file-local function has no symbol in either run; its exported one
        // is named only where the library is loaded.
        EXPECT_GE(strippedWithoutSymbol, 1);
        EXPECT_EQ(exportedNamed, loaded);
    }
}

// Read in binary mode, so bytes compare exactly, line endings included.
std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every line of a record's text is a whole JSON object ending in a newline.
bool wholeRecord(const std::string& text) {
    // The text must end in a newline, so a record cut off mid-line is rejected; an empty text is
    // rejected too.
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!parseJSON(line)) {
            return false;
        }
    }
    return true;
}

// Makes a crashed run's report one that takes seconds to symbolicate: its crashed thread's
// stack, `copies` times over, in each of `threads` threads.
std::vector<std::uint64_t> enlargeReport(const fs::path& run, int threads, int copies) {
    // The first thread with frames supplies the stack, repeated `copies` times. For example, 12
    // frames × 400 copies gives 4800 frames.
    std::vector<std::uint64_t> stack;
    for (const std::vector<JSONValue>& thread : threadsOf(run / "signal.clsrecord", "stacktrace")) {
        if (stack.empty() && !thread.empty()) {
            for (int i = 0; i < copies; ++i) {
                for (const JSONValue& pc : thread) {
                    stack.push_back(*pc.uint64());
                }
            }
        }
    }
    std::string frames;
    for (const std::uint64_t pc : stack) {
        frames += (frames.empty() ? "" : ",") + std::to_string(pc);
    }
    // One threads line with `threads` identical entries of the enlarged stack; 40 threads of 4800
    // frames make 192000 program counters.
    std::string line = R"({"threads":[)";
    for (int t = 0; t < threads; ++t) {
        line += (t == 0 ? "" : ",") + std::string(R"({"stacktrace":[)") + frames + "]}";
    }
    line += "]}";
    std::vector<std::string> lines = linesOf(run / "signal.clsrecord");
    for (std::string& kept : lines) {
        // Replaces every line that starts a threads section and keeps the rest as it was.
        if (kept.rfind(R"({"threads":)", 0) == 0) {
            kept = line;
        }
    }
    // The file is rewritten in place, one record line each, each ending in a newline.
    std::ofstream out(run / "signal.clsrecord", std::ios::binary | std::ios::trunc);
    for (const std::string& kept : lines) {
        out << kept << '\n';
    }
    return stack;
}

// The program quits while it symbolicates a big report of an earlier run: the quit stays
// within its second, nothing cut off is left where it would be sent, and the next start
// finishes the report whole.
TEST(crashCaptureFixture, AQuitWhileAReportIsProcessedLeavesItWhole) {
    constexpr int kThreads = 40;
    Sandbox sandbox;
    const std::optional<fs::path> ran = runThatDiesOf("segv", SIGSEGV, sandbox);
    ASSERT_TRUE(ran);
    const fs::path run = *ran;
    const std::string id = run.filename().string();
    // Forty threads of the stack repeated 400 times, so the record takes seconds to symbolicate.
    const std::vector<std::uint64_t> stack = enlargeReport(run, kThreads, 400);
    ASSERT_GT(stack.size(), 1000u);
    // The enlarged record as it stands; every later copy must match it byte for byte.
    const std::string signalText = textOf(run / "signal.clsrecord");
    // The folder that holds "active", "processing" and "prepared".
    const fs::path tree = sandbox.activeFolder().parent_path();
    // The crashed run got past its first turn of the main loop: not urgent, not done in the
    // start.
    fs::remove(tree / "launchmarker");

    const fs::path said = sandbox.root() / "stderr";
    Child quitting = spawnFixture("quit-while-processing", sandbox, said.string());
    const std::optional<int> quit = waitFor(quitting.pid);
    ASSERT_TRUE(quit && WIFEXITED(*quit)) << "the quitting run did not end by itself";
    ASSERT_EQ(WEXITSTATUS(*quit), 0) << "it never saw the report being processed";
    // The fixture writes how many milliseconds its quit took.
    std::ifstream heldFor(sandbox.root() / "quit-ms");
    int held = -1;
    heldFor >> held;
    EXPECT_GE(held, 0);
    EXPECT_LT(held, 1000) << "the quit is held up past its second";
    // Wherever the report is now, nothing of it is cut off.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const std::string name = entry.path().filename().string();
        // Hidden files and anything that is not a regular file are skipped.
        if (!entry.is_regular_file() || name.front() == '.') {
            continue;
        }
        if (entry.path().extension() == ".symbolicated") {
            EXPECT_TRUE(wholeRecord(textOf(entry.path()))) << entry.path();
        } else if (entry.path().extension() == ".multipartmime") {
            // A package must parse as multipart, with its file name's stem as the boundary.
            EXPECT_FALSE(
                test::parseMultipart(textOf(entry.path()), entry.path().stem().string()).empty())
                << entry.path();
        } else if (name == "signal.clsrecord" && entry.path().parent_path().filename() == id) {
            // The crashed run's own record is left exactly as it was enlarged.
            EXPECT_EQ(textOf(entry.path()), signalText);
        }
    }

    // The next start packages it, with its whole symbolication (no endpoint: it stays in
    // "prepared").
    const std::string quitLog = textOf(said);
    // The next start finds the report where the quit left it and completes it.
    Child next = spawnFixture("start", sandbox, said.string());
    const std::optional<int> ended = waitFor(next.pid);
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(tree / "prepared")) {
        packages.push_back(entry.path());
    }
    ASSERT_EQ(packages.size(), 1u) << "one package of the report, none cut off";
    std::map<std::string, test::Part> parts;
    for (test::Part& part :
         test::parseMultipart(textOf(packages[0]), packages[0].stem().string())) {
        // Parts are keyed by name so each can be checked independently of order.
        parts[part.name] = std::move(part);
    }
    ASSERT_TRUE(parts.contains("report_id"));
    EXPECT_EQ(parts["report_id"].body, id);
    ASSERT_TRUE(parts.contains("signal.clsrecord"));
    // The packaged record, gunzipped, is the enlarged record unchanged.
    EXPECT_EQ(test::gunzip(parts["signal.clsrecord"].body), signalText);
    ASSERT_TRUE(parts.contains("signal.clsrecord.symbolicated")) << "quitting run:\n"
                                                                 << quitLog << "next run:\n"
                                                                 << textOf(said);
    const std::optional<std::string> named =
        test::gunzip(parts["signal.clsrecord.symbolicated"].body);
    ASSERT_TRUE(named && wholeRecord(*named));
    // The record's trailing newline is dropped so the line parses as one JSON value.
    const std::optional<JSONValue> line = parseJSON(named->substr(0, named->size() - 1));
    const JSONValue* threads = line ? line->find("threads") : nullptr;
    ASSERT_TRUE(threads && threads->array());
    // Every one of the forty threads is symbolicated in full, with one entry per frame of the
    // enlarged stack.
    ASSERT_EQ(threads->array()->size(), static_cast<std::size_t>(kThreads));
    for (const JSONValue& thread : *threads->array()) {
        ASSERT_TRUE(thread.array());
        EXPECT_EQ(thread.array()->size(), stack.size());
    }
    // Nothing is left in processing, and the run's folder has left the active folder.
    EXPECT_TRUE(fs::is_empty(tree / "processing"));
    EXPECT_FALSE(fs::exists(tree / "active" / id));
}

// A run records the user's choice about sharing at its start and at every change the
// application tells the kits of, so that its crash is judged by what held when it happened:
// the next start (sharing allowed there) packages the crash of a run that had switched
// sharing on, and deletes the one of a run that had switched it off.
TEST(crashCaptureFixture, ACrashIsJudgedByTheSharingChoiceOfItsRun) {
    // A fixture mode, the sharing values its run must record in order, and whether the next start
    // packages its crash.
    struct Run {
        const char* mode;
        std::vector<std::string> recorded;  // the run's states, in order
        bool packaged;
    };
    // Each run switches sharing once before crashing; only the value in force at the crash
    // decides.
    const Run runs[] = {
        {"segv-after-sharing-off", {"1", "0"}, false},
        {"segv-after-sharing-on", {"0", "1"}, true},
    };
    for (const Run& c : runs) {
        SCOPED_TRACE(c.mode);
        // A fresh sandbox per case, so the two runs' packages do not mix.
        Sandbox sandbox;
        const fs::path said = sandbox.root() / "stderr";
        Child crashed = spawnFixture(c.mode, sandbox, said.string());
        const std::optional<int> status = waitFor(crashed.pid);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << textOf(said);
        const fs::path run = onlyRun(sandbox);
        std::vector<std::string> recorded;
        // Every stored entry in write order, unlike the compacted view, which keeps only the
        // latest value.
        const auto entries =
            WRKUserLoggingStoredKeyValues((run / "internal_incremental_kv.clsrecord").c_str());
        for (const JSONValue& entry : entries.value_or(std::vector<JSONValue>{})) {
            // Keeps the successive values of the sharing key, in order.
            if (WRKUserLoggingGetComponent(entry, "key", true) == "com.wreckord.data-sharing") {
                recorded.push_back(WRKUserLoggingGetComponent(entry, "value", true).value_or(""));
            }
        }
        EXPECT_EQ(recorded, c.recorded);

        Child next = spawnFixture("start", sandbox, said.string());
        const std::optional<int> ended = waitFor(next.pid);
        ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << textOf(said);
        // Either way the run's folder is gone after the next start.
        EXPECT_FALSE(fs::exists(run));
        // "prepared" is a sibling of "active", two levels above the run folder.
        const fs::path prepared = run.parent_path().parent_path() / "prepared";
        std::size_t packages = 0;
        for (const auto& entry : fs::directory_iterator(prepared)) {
            // Only package files count; anything else in the folder is ignored.
            packages += entry.path().extension() == ".multipartmime" ? 1 : 0;
        }
        EXPECT_EQ(packages, c.packaged ? 1u : 0u) << textOf(said);
    }
}

}  // namespace
}  // namespace talvor::crash
