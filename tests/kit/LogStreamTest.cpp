// The log's stream: a reader that stops taking bytes costs lines, never a waiting thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Watchdog.h"
#include "kit/LogStream.h"

namespace talvor::kit {
namespace {

// Both ends of a stream whose reader can stop taking bytes, and start again.
struct Ends {
    Ends(int w, int r) : writer(w), reader(r) {}
    ~Ends() {
        ::close(writer);
        ::close(reader);
    }
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;

    int writer;
    int reader;
    std::function<void(bool)> pause = [](bool) {};
};

std::unique_ptr<Ends> pipeEnds() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    return std::make_unique<Ends>(fds[1], fds[0]);
}

std::unique_ptr<Ends> socketEnds() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return nullptr;
    }
    return std::make_unique<Ends>(fds[1], fds[0]);
}

// A terminal (raw), whose output can be suspended as Ctrl-S does.
std::unique_ptr<Ends> terminalEnds() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return nullptr;
    }
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0) {
        ::close(master);
        return nullptr;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
    auto ends = std::make_unique<Ends>(terminal, master);
    ends->pause = [terminal](bool paused) { ::tcflow(terminal, paused ? TCOOFF : TCOON); };
    return ends;
}

// Whatever the reader can take now.
std::string drain(int reader) {
    std::string got;
    char buffer[8192];
    pollfd p{reader, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// What the reader gets until `last` has come (as a terminal passes it on, in a moment).
std::string readThrough(int reader, const std::string& last) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find(last) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{reader, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            got += drain(reader);
        }
    }
    return got;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The streams a log reader stands behind, and whether ours may be opened anew (it may not be
// when it is another user's pipe or terminal, or /proc is missing).
struct Stream {
    const char* name;
    std::unique_ptr<Ends> (*make)();
    LogStream::Reopening reopening = LogStream::Reopening::Allowed;
};

TEST(kitLogStream, AStreamThatTakesNoMoreLosesLinesNeverAThreadAndSaysHowMany) {
    const Stream cases[] = {
        {"a pipe nobody reads", pipeEnds},
        {"a terminal paused with Ctrl-S", terminalEnds},
        {"a socket nobody reads", socketEnds},
        {"a pipe nobody reads, not to be opened anew", pipeEnds, LogStream::Reopening::Refused},
        {"a terminal paused, not to be opened anew", terminalEnds, LogStream::Reopening::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Ends> ends = c.make();
        if (!ends) {
            ADD_FAILURE() << "could not be made here";
            continue;
        }
        ends->pause(true);
        const int sharedFlags = ::fcntl(ends->writer, F_GETFL);
        LogStream stream(ends->writer, c.reopening);
        // Far more than any of these streams holds (a pipe 64 KB, a socket some hundreds) and
        // than the backlog keeps.
        const std::string padding(100, '.');
        int written = 0;
        std::size_t keptBytes = 0;
        {
            test::Watchdog watchdog(std::string("a log line into ") + c.name,
                                    std::chrono::seconds(20), [&] {
                                        ends->pause(false);
                                        drain(ends->reader);
                                    });
            for (int i = 0; i < 40000 && stream.lostLines() < 10; ++i) {
                const std::string line = "line " + std::to_string(i) + " " + padding;
                if (stream.writeLine(line)) {
                    written = i + 1;
                    keptBytes += line.size() + 1;
                }
            }
            ASSERT_FALSE(watchdog.fired()) << "a line waited for the stream's reader";
        }
        const std::uint64_t lost = stream.lostLines();
        ASSERT_EQ(lost, 10u);
        // Lost only once the backlog had less room left than a line.
        EXPECT_GT(keptBytes + padding.size() + 12, LogStream::kBacklogBytes);
        // The description the stream shares with others (the shell) blocks as it did.
        EXPECT_EQ(::fcntl(ends->writer, F_GETFL), sharedFlags);

        ends->pause(false);
        // The backlog goes out as the reader takes it, then what was lost is said.
        std::string said = readThrough(ends->reader, "the log's reader took no more\n");
        ASSERT_TRUE(stream.writeLine("after"));
        said += readThrough(ends->reader, "after\n");
        const std::vector<std::string> lines = linesOf(said);
        // Every line whole and in order, then what was lost, then the next line.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(written) + 2) << said.substr(0, 400);
        for (int i = 0; i < written; ++i) {
            ASSERT_EQ(lines[i], "line " + std::to_string(i) + " " + padding);
        }
        EXPECT_NE(lines[written].find(" talvor: 10 log lines were lost"), std::string::npos)
            << lines[written];
        EXPECT_EQ(lines[written + 1], "after");
        EXPECT_EQ(stream.lostLines(), 0u);
    }
}

// A reader that reads, only more slowly than a burst of lines comes (a pager, a collector on
// a busy machine), gets every line of it whole and in order, and no line is lost: what the
// stream does not take at once waits, and goes out as the reader takes it.
TEST(kitLogStream, AReaderSlowerThanABurstGetsEveryLineOfIt) {
    const Stream cases[] = {
        {"a pipe", pipeEnds},
        {"a terminal", terminalEnds},
        {"a socket", socketEnds},
        {"a pipe not to be opened anew", pipeEnds, LogStream::Reopening::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Ends> ends = c.make();
        ASSERT_TRUE(ends) << "could not be made here";
        LogStream stream(ends->writer, c.reopening);
        std::string said;
        // About 400 KB a second.
        std::thread reader([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            char buffer[4096];
            while (said.find("\nlast\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                pollfd p{ends->reader, POLLIN, 0};
                if (::poll(&p, 1, 100) == 1) {
                    const ssize_t n = ::read(ends->reader, buffer, sizeof buffer);
                    if (n <= 0) {
                        break;
                    }
                    said.append(buffer, static_cast<std::size_t>(n));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        // A line for each of a thousand damaged files, far faster than the reader reads.
        const std::string padding(400, '.');
        int refused = 0;
        for (int i = 0; i < 1000; ++i) {
            refused += stream.writeLine("line " + std::to_string(i) + " " + padding) ? 0 : 1;
        }
        EXPECT_TRUE(stream.writeLine("last"));
        reader.join();
        EXPECT_EQ(refused, 0);
        const std::vector<std::string> lines = linesOf(said);
        ASSERT_EQ(lines.size(), 1001u) << said.substr(0, 400);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(lines[i], "line " + std::to_string(i) + " " + padding);
        }
        EXPECT_EQ(lines.back(), "last");
        EXPECT_EQ(stream.lostLines(), 0u);
    }
}

// Standard error that cannot be opened anew (another user's pipe, no /proc) is written on the
// description shared with the shell, which blocks: a line longer than the room the pipe has
// (a damaged file's line of 8 KB, one longer than the whole pipe) never holds the thread that
// logs until the reader takes it.
TEST(kitLogStream, ALineLongerThanTheRoomOfAStreamNotToBeOpenedAnewHoldsNoThread) {
    const std::unique_ptr<Ends> ends = pipeEnds();
    ASSERT_TRUE(ends);
    const int sharedFlags = ::fcntl(ends->writer, F_GETFL);
    // Full, then a little read: the room a poll sees, less than the lines need.
    ASSERT_EQ(::fcntl(ends->writer, F_SETFL, sharedFlags | O_NONBLOCK), 0);
    std::size_t filled = 0;
    const std::string page(4096, '-');
    for (ssize_t n = 0; (n = ::write(ends->writer, page.data(), page.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    for (ssize_t n = 0; (n = ::write(ends->writer, "-", 1)) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(::fcntl(ends->writer, F_SETFL, sharedFlags), 0);
    // Two pages: one for the first line, one for the start of the next.
    char buffer[8192];
    ASSERT_EQ(::read(ends->reader, buffer, sizeof buffer), 8192);
    filled -= 8192;

    LogStream stream(ends->writer, LogStream::Reopening::Refused);
    const std::vector<std::string> lines = {"first", std::string(8 << 10, 'a'),
                                            std::string(200 << 10, 'b'), "last"};
    {
        test::Watchdog watchdog("a line longer than the stream's room", std::chrono::seconds(5),
                                [&] { drain(ends->reader); });
        for (const std::string& line : lines) {
            EXPECT_TRUE(stream.writeLine(line));
        }
        ASSERT_FALSE(watchdog.fired()) << "a line waited for the stream's reader";
    }
    const std::string said = readThrough(ends->reader, "\nlast\n");
    ASSERT_GE(said.size(), filled);
    EXPECT_EQ(said.substr(0, filled), std::string(filled, '-'));
    EXPECT_EQ(linesOf(said.substr(filled)), lines);
    EXPECT_EQ(::fcntl(ends->writer, F_GETFL), sharedFlags);
}

// Set for the process AtTheEndWhatWaitsGoesOutButNoReaderHoldsTheEnd starts: how many lines
// it logs, and the descriptors it says "queued" on and is told to end on.
constexpr char kEndingProcess[] = "TALVOR_TEST_LOG_ENDING";

// That process: logs a burst to its standard error, more than the stream holds, and ends as
// programs end (through exit) once told, with lines still waiting.
TEST(kitLogStreamEndingProcess, LogsABurstAndEnds) {
    const char* role = std::getenv(kEndingProcess);
    if (role == nullptr) {
        GTEST_SKIP() << "runs only as the process of AtTheEndWhatWaitsGoesOut...";
    }
    int count = 0;
    int queued = -1;
    int go = -1;
    std::istringstream(role) >> count >> queued >> go;
    const std::string padding(100, '.');
    for (int i = 0; i < count; ++i) {
        LogStream::standardError().writeLine("line " + std::to_string(i) + " " + padding);
    }
    LogStream::standardError().writeLine("last");
    char c = 0;
    ASSERT_EQ(::write(queued, "q", 1), 1);
    ASSERT_EQ(::read(go, &c, 1), 1);
}

// A process that ends gives the lines still waiting a moment to go out, and only a moment: a
// reader that reads gets all of them; one that never reads holds up the end no longer.
TEST(kitLogStream, AtTheEndWhatWaitsGoesOutButNoReaderHoldsTheEnd) {
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a reader that reads" : "a reader that never reads");
        int log[2];
        int queued[2];
        int go[2];
        ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe(queued), 0);
        ASSERT_EQ(::pipe(go), 0);
        // More than the pipe holds; never reading, more than the backlog holds too.
        const int count = reads ? 700 : 20000;
        const std::string role =
            std::to_string(count) + " " + std::to_string(queued[1]) + " " + std::to_string(go[0]);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(log[1], STDERR_FILENO);
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            ::setenv(kEndingProcess, role.c_str(), 1);
            ::execl("/proc/self/exe", "kit_test", "--gtest_filter=kitLogStreamEndingProcess.*",
                    nullptr);
            ::_exit(127);
        }
        ::close(log[1]);
        ::close(queued[1]);
        ::close(go[0]);
        pollfd p{queued[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        std::string said;
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buffer[4096];
        while (::waitpid(child, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            // A page every 15 ms: slower than the end would be without waiting.
            pollfd ready{log[0], POLLIN, 0};
            if (reads && ::poll(&ready, 1, 0) == 1) {
                const ssize_t n = ::read(log[0], buffer, sizeof buffer);
                said.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        if (reads) {
            said += drain(log[0]);
        }
        for (const int fd : {log[0], queued[0], go[1]}) {
            ::close(fd);
        }
        if (!WIFEXITED(status)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the end waited for the log's reader";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (reads) {
            const std::vector<std::string> lines = linesOf(said);
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(count) + 1) << said.substr(0, 400);
            EXPECT_EQ(lines.back(), "last");
        }
    }
}

}  // namespace
}  // namespace talvor::kit
