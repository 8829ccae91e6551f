#pragma once

#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The stream the program's log lines go to (standard error): a reader that takes no more
// (a pager waiting, a terminal paused with Ctrl-S, a stalled collector) must never hold up
// the thread that logs, nor, through a lock, every other one.
namespace talvor::kit {

// Writes whole lines, in order, to one file descriptor without ever waiting for its reader.
// A line the stream will not take now is lost and counted; the count is said in a line of
// its own once the stream takes bytes again. Safe from any thread.
//
// The shared open file description is never made non-blocking (a terminal or pipe shared with
// the shell would see its other users fail): a pipe or terminal is written through a
// description of our own, a socket with a non-blocking send, a plain file as it is.
class LogStream {
  public:
    explicit LogStream(int fd);
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Writes `line` and a newline; false when the line was lost.
    bool writeLine(std::string_view line);
    // Lines lost and not yet said.
    std::uint64_t lostLines() const;

    // The process's standard error; never destroyed, so that any thread may log at exit.
    static LogStream& standardError();

  private:
    enum class Way { Unknown, OwnDescription, Socket, Plain, PollFirst };
    // How many bytes of `text` the stream took now (all, some or none).
    std::size_t put(std::string_view text);
    ssize_t writeOnce(const char* data, std::size_t size);
    // Finds how to write to the descriptor, again when something else now stands behind it.
    void followTheDescriptor();
    void closeOwn();
    // The whole of `text` written, or as much as the stream took with the rest kept for the
    // next line; false when none of it was taken.
    bool putWhole(std::string_view text);

    const int fd_;
    mutable std::mutex mutex_;
    Way way_ = Way::Unknown;
    int own_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // The end of a line the stream took only part of: written before anything else.
    std::string unfinished_;
    std::uint64_t lost_ = 0;
};

}  // namespace talvor::kit
