#include "kit/LogStream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace talvor::kit {
namespace {

using Clock = std::chrono::steady_clock;

// Parts of the backlog one write takes at the most, and bytes.
constexpr std::size_t kMostParts = 64;
constexpr std::size_t kMostBytes = std::size_t{64} << 10;
// A stream that took nothing for this long at the end is not waited for any longer.
constexpr std::chrono::milliseconds kIdleAtFinish{100};
// How often the stream's thread looks again at a stream that has no room (it may have been
// replaced), and how long it rests after one that said it had room took nothing.
constexpr int kRoomWaitMs = 1000;
constexpr int kRestMs = 10;

// Stamped as the program's own log lines are.
std::string lostLinesNotice(std::uint64_t lost) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s.%03d talvor: %llu log lines were lost: the log's reader took no more\n",
                  stamp, static_cast<int>(millis), static_cast<unsigned long long>(lost));
    return text;
}

bool fullNow(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

LogStream::LogStream(int fd, Reopening reopening) : fd_(fd), reopening_(reopening) {}

LogStream::~LogStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    }
    if (writer_ && writerProcess_ == ::getpid()) {
        writer_->join();
    } else {
        [[maybe_unused]] std::thread* notOurs = writer_.release();
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
    closeOwn();
}

LogStream& LogStream::standardError() {
    static LogStream* const stream = [] {
        auto* const made = new LogStream(STDERR_FILENO);
        // Run after the exit handlers registered since the first line, which may still log.
        std::atexit([] { LogStream::standardError().finish(); });
        return made;
    }();
    return *stream;
}

std::uint64_t LogStream::lostLines() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void LogStream::closeOwn() {
    if (own_ >= 0) {
        ::close(own_);
        own_ = -1;
    }
}

int LogStream::descriptor() const {
    return way_ == Way::OwnDescription ? own_ : fd_;
}

void LogStream::followTheDescriptor() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        closeOwn();
        way_ = Way::Plain;  // closed: every write fails, and counts as lost
        device_ = 0;
        inode_ = 0;
        return;
    }
    if (way_ != Way::Unknown && st.st_dev == device_ && st.st_ino == inode_) {
        return;
    }
    closeOwn();
    // The rest of a line for a stream that is no longer there; whole lines go to the new one.
    if (frontWritten_ > 0) {
        backlogBytes_ -= backlog_.front().text.size();
        backlog_.pop_front();
        frontWritten_ = 0;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (S_ISSOCK(st.st_mode)) {
        way_ = Way::Socket;
        return;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        // A disk takes what it is given; a file shared with the shell keeps its offset.
        way_ = Way::Plain;
        return;
    }
    // A pipe, FIFO or terminal opened anew is the same stream with a description (and so a
    // non-blocking flag) of its own.
    if (reopening_ == Reopening::Allowed) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat mine {};
        if (own_ >= 0 && ::fstat(own_, &mine) == 0 && mine.st_dev == st.st_dev &&
            mine.st_ino == st.st_ino) {
            way_ = Way::OwnDescription;
            return;
        }
        closeOwn();
    }
    // Not to be opened again: a write on the shared, blocking description may wait, so only
    // the stream's own thread makes one, once the stream says it has room.
    way_ = Way::PollFirst;
}

std::size_t LogStream::gather(iovec* parts, std::size_t most, std::size_t limit) const {
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::size_t skip = frontWritten_;
    for (const Waiting& waiting : backlog_) {
        if (count == most || bytes == limit) {
            break;
        }
        const std::size_t size = std::min(waiting.text.size() - skip, limit - bytes);
        parts[count].iov_base = const_cast<char*>(waiting.text.data() + skip);
        parts[count].iov_len = size;
        ++count;
        bytes += size;
        skip = 0;
    }
    return count;
}

ssize_t LogStream::writeParts(Way way, int fd, const iovec* parts, std::size_t count) const {
    if (way == Way::Socket) {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(parts);
        message.msg_iovlen = count;
        return ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return ::writev(fd, parts, static_cast<int>(count));
}

bool LogStream::written(ssize_t n, int error) {
    if (n > 0) {
        lastTaken_ = Clock::now();
        auto taken = static_cast<std::size_t>(n);
        while (taken > 0) {
            const std::size_t rest = backlog_.front().text.size() - frontWritten_;
            if (taken < rest) {
                frontWritten_ += taken;
                break;
            }
            taken -= rest;
            backlogBytes_ -= backlog_.front().text.size();
            backlog_.pop_front();
            frontWritten_ = 0;
        }
        return true;
    }
    if (n < 0 && (error == EINTR || fullNow(error))) {
        return true;
    }
    // Broken (the reader went away, the disk failed): what waits will never be read.
    for (const Waiting& waiting : backlog_) {
        lost_ += waiting.notice > 0 ? waiting.notice : 1;
    }
    backlog_.clear();
    backlogBytes_ = 0;
    frontWritten_ = 0;
    return false;
}

bool LogStream::writeOutNow() {
    iovec parts[kMostParts];
    while (!backlog_.empty()) {
        const std::size_t count = gather(parts, kMostParts, kMostBytes);
        const ssize_t n = writeParts(way_, descriptor(), parts, count);
        const int error = errno;
        if (!written(n, error)) {
            return false;
        }
        if (n < 0 && error != EINTR) {
            break;  // full for now: the rest waits
        }
    }
    return true;
}

bool LogStream::sayLostLines(std::size_t then) {
    if (lost_ == 0) {
        return true;
    }
    std::string notice = lostLinesNotice(lost_);
    if (!backlog_.empty() && backlogBytes_ + notice.size() + then > kBacklogBytes) {
        return false;
    }
    backlogBytes_ += notice.size();
    backlog_.push_back({std::move(notice), lost_});
    lost_ = 0;
    return true;
}

bool LogStream::writeLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');

    std::lock_guard lock(mutex_);
    const bool nothingWaits = backlog_.empty();
    if (nothingWaits) {
        // While lines wait, the stream is the stream's own thread's to look at.
        followTheDescriptor();
    }
    // Lines come after the notice of those lost before them, or not at all.
    if (!sayLostLines(text.size()) ||
        (!nothingWaits && backlogBytes_ + text.size() > kBacklogBytes)) {
        ++lost_;
        return false;
    }
    backlogBytes_ += text.size();
    backlog_.push_back({std::move(text), 0});
    bool kept = true;
    if (nothingWaits && way_ != Way::PollFirst) {
        kept = writeOutNow();
    }
    if (!backlog_.empty() && (nothingWaits || !writerHere())) {
        handToWriter();
    }
    return kept;
}

bool LogStream::writerHere() const {
    return writer_ && writerProcess_ == ::getpid();
}

void LogStream::handToWriter() {
    if (!writerHere()) {
        if (writer_) {
            // Forked: the parent's thread is not in this process.
            [[maybe_unused]] std::thread* notOurs = writer_.release();
            if (wake_ >= 0) {
                ::close(wake_);
                wake_ = -1;
            }
        }
        if (wake_ < 0) {
            wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        }
        try {
            writer_ = std::make_unique<std::thread>([this] { writeOut(); });
            writerProcess_ = ::getpid();
        } catch (const std::system_error&) {
            // No thread to be had now: the lines wait for the next one that has to wait.
            writer_.reset();
            return;
        }
    }
    changed_.notify_all();
}

bool LogStream::waitForRoom(int fd, bool refusedBefore) const {
    pollfd watched[2] = {{wake_, POLLIN, 0}, {fd, POLLOUT, 0}};
    if (refusedBefore) {
        // It said it had room, then took nothing: not at once again.
        ::poll(watched, 1, kRestMs);
    }
    const int ready = ::poll(watched, 2, kRoomWaitMs);
    return ready > 0 && watched[1].revents != 0;
}

void LogStream::writeOut() {
    // Its writes fail with EPIPE rather than raise SIGPIPE; the program's handlers run on the
    // other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    iovec parts[kMostParts];
    bool refused = false;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stop_ || !backlog_.empty(); });
        if (stop_) {
            return;
        }
        followTheDescriptor();
        const Way way = way_;
        const int fd = descriptor();
        // While lines wait nothing else writes to the stream, nor takes lines out of the
        // backlog: what is gathered stays in place while the lock is let go.
        lock.unlock();
        const bool room = waitForRoom(fd, refused);
        lock.lock();
        if (stop_) {
            return;
        }
        if (!room || backlog_.empty()) {
            continue;
        }
        // On the shared description no more than a pipe takes whole once it has room.
        const std::size_t count =
            gather(parts, kMostParts, way == Way::PollFirst ? std::size_t{PIPE_BUF} : kMostBytes);
        lock.unlock();
        const ssize_t n = writeParts(way, fd, parts, count);
        const int error = errno;
        lock.lock();
        written(n, error);
        refused = n < 0 && fullNow(error);
        if (n > 0) {
            sayLostLines(0);
        }
        changed_.notify_all();
    }
}

bool LogStream::finish(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + within;
    while (!backlog_.empty() && writerHere()) {
        const Clock::time_point until =
            std::min(deadline, std::max(lastTaken_, start) + kIdleAtFinish);
        if (Clock::now() >= until) {
            break;
        }
        changed_.wait_until(lock, until);
    }
    return backlog_.empty();
}

}  // namespace talvor::kit
