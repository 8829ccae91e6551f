// The log's stream: a reader that stops taking bytes costs lines, never a waiting thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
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

// A terminal whose output is suspended, as Ctrl-S does.
std::unique_ptr<Ends> pausedTerminalEnds() {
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

TEST(kitLogStream, AStreamThatTakesNoMoreLosesLinesNeverAThreadAndSaysHowMany) {
    const struct {
        const char* name;
        std::unique_ptr<Ends> (*make)();
    } cases[] = {
        {"a pipe nobody reads", pipeEnds},
        {"a terminal paused with Ctrl-S", pausedTerminalEnds},
        {"a socket nobody reads", socketEnds},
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
        LogStream stream(ends->writer);
        // Far more than any of these streams holds (a pipe 64 KB, a socket some hundreds).
        const std::string padding(100, '.');
        int written = 0;
        {
            test::Watchdog watchdog(std::string("a log line into ") + c.name,
                                    std::chrono::seconds(20), [&] {
                                        ends->pause(false);
                                        drain(ends->reader);
                                    });
            for (int i = 0; i < 40000 && stream.lostLines() < 10; ++i) {
                if (stream.writeLine("line " + std::to_string(i) + " " + padding)) {
                    written = i + 1;
                }
            }
            ASSERT_FALSE(watchdog.fired()) << "a line waited for the stream's reader";
        }
        const std::uint64_t lost = stream.lostLines();
        ASSERT_EQ(lost, 10u);
        // The description the stream shares with others (the shell) blocks as it did.
        EXPECT_EQ(::fcntl(ends->writer, F_GETFL), sharedFlags);

        ends->pause(false);
        std::string said = drain(ends->reader);
        ASSERT_TRUE(stream.writeLine("after"));
        said += readThrough(ends->reader, "\nafter\n");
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

}  // namespace
}  // namespace talvor::kit
