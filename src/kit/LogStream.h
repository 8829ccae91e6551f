#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct iovec;

// The stream the program's log lines go to (standard error): a reader that takes no more
// (a pager waiting, a terminal paused with Ctrl-S, a stalled collector) must never hold up
// the thread that logs, nor, through a lock, every other one; a reader that only reads more
// slowly than a burst comes must still get all of it.
namespace talvor::kit {

// Writes whole lines, in order, to one file descriptor without ever making a thread that
// logs wait for its reader. What the stream does not take at once waits in a backlog of a
// bounded size, which a thread of the stream's own writes out as the stream takes it. A line
// beyond that bound is lost and counted; the count is said in a line of its own once there is
// room again. Safe from any thread.
//
// The shared open file description is never made non-blocking (a terminal or pipe shared with
// the shell would see its other users fail): a pipe or terminal is written through a
// description of our own, a socket with a non-blocking send, a plain file as it is. One that
// cannot be opened anew (another user's pipe or terminal, no /proc) is written by the
// stream's own thread alone, at most a pipe's atomic amount at a time once it has room.
class LogStream {
  public:
    // Refused: as when the descriptor cannot be opened anew.
    enum class Reopening { Allowed, Refused };
    // What may wait for the reader; a line beyond it is lost.
    static constexpr std::size_t kBacklogBytes = std::size_t{1} << 20;
    // The most a process about to end gives the backlog.
    static constexpr std::chrono::milliseconds kFinishWithin{300};

    explicit LogStream(int fd, Reopening reopening = Reopening::Allowed);
    // Drops what still waits; waits only for a write under way.
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Writes `line` and a newline, now or from the backlog; false when the line was lost.
    bool writeLine(std::string_view line);
    // Lines lost and not yet said.
    std::uint64_t lostLines() const;
    // For a process about to end: lets the backlog be written until it is all out, the stream
    // has taken nothing for a moment, or `within` has passed. Whether it is all out.
    bool finish(std::chrono::milliseconds within = kFinishWithin);

    // The process's standard error; never destroyed, so that any thread may log at exit, and
    // finished at exit.
    static LogStream& standardError();

  private:
    enum class Way { Unknown, OwnDescription, Socket, Plain, PollFirst };
    // A line waiting; a notice of lost lines carries their count, lost again with it.
    struct Waiting {
        std::string text;
        std::uint64_t notice = 0;
    };

    // Finds how to write to the descriptor, again when something else now stands behind it.
    // Only while nothing waits, or from the stream's own thread.
    void followTheDescriptor();
    void closeOwn();
    int descriptor() const;
    // Points `parts` at up to `limit` bytes of the backlog, from its first unwritten one.
    std::size_t gather(iovec* parts, std::size_t most, std::size_t limit) const;
    ssize_t writeParts(Way way, int fd, const iovec* parts, std::size_t count) const;
    // Accounts for one write of the backlog: `n` bytes taken, or refused with `error`.
    // False when the stream broke (the backlog is then lost).
    bool written(ssize_t n, int error);
    // Writes the backlog for as long as the stream takes it without waiting.
    bool writeOutNow();
    // The notice of lost lines, when there is room for it and `then` bytes after it.
    bool sayLostLines(std::size_t then);
    void handToWriter();
    bool writerHere() const;
    // The stream's own thread: writes the backlog out as the stream takes it.
    void writeOut();
    // Until the stream has room; false when it did not get any for a while.
    bool waitForRoom(int fd, bool refusedBefore) const;

    const int fd_;
    const Reopening reopening_;
    mutable std::mutex mutex_;
    // The backlog grew, shrank or was lost; or the stream is going.
    std::condition_variable changed_;
    Way way_ = Way::Unknown;
    int own_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::deque<Waiting> backlog_;
    std::size_t backlogBytes_ = 0;
    // Of the first waiting line, what the stream has taken already.
    std::size_t frontWritten_ = 0;
    std::uint64_t lost_ = 0;
    std::chrono::steady_clock::time_point lastTaken_;
    // The stream's own thread, started once a line has to wait; in a forked child that of the
    // parent, never to be joined there.
    std::unique_ptr<std::thread> writer_;
    pid_t writerProcess_ = 0;
    int wake_ = -1;
    bool stop_ = false;
};

}  // namespace talvor::kit
