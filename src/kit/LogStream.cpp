#include "kit/LogStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace talvor::kit {
namespace {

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
                  "%s.%03d talvor: %llu log lines were lost: the log's reader took no more", stamp,
                  static_cast<int>(millis), static_cast<unsigned long long>(lost));
    return text;
}

}  // namespace

LogStream::LogStream(int fd) : fd_(fd) {}

LogStream::~LogStream() {
    closeOwn();
}

LogStream& LogStream::standardError() {
    static LogStream* const stream = new LogStream(STDERR_FILENO);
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
    // The rest of a line for a stream that is no longer there.
    unfinished_.clear();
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
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat mine {};
    if (own_ >= 0 && ::fstat(own_, &mine) == 0 && mine.st_dev == st.st_dev &&
        mine.st_ino == st.st_ino) {
        way_ = Way::OwnDescription;
        return;
    }
    // Not to be opened again (no /proc, another user's pipe): a write only when the stream
    // says it has room.
    closeOwn();
    way_ = Way::PollFirst;
}

ssize_t LogStream::writeOnce(const char* data, std::size_t size) {
    switch (way_) {
        case Way::OwnDescription:
            return ::write(own_, data, size);
        case Way::Socket:
            return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::PollFirst: {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
                errno = EAGAIN;
                return -1;
            }
            return ::write(fd_, data, size);
        }
        case Way::Plain:
        case Way::Unknown:
            break;
    }
    return ::write(fd_, data, size);
}

std::size_t LogStream::put(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = writeOnce(text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

bool LogStream::putWhole(std::string_view text) {
    const std::size_t done = put(text);
    if (done == 0) {
        return false;
    }
    // Only a stream that is full now stops part-way; one that broke takes no more anyway.
    if (done < text.size() && errno == EAGAIN) {
        unfinished_.assign(text.substr(done));
    }
    return true;
}

bool LogStream::writeLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');

    std::lock_guard lock(mutex_);
    followTheDescriptor();
    if (!unfinished_.empty()) {
        const std::size_t done = put(unfinished_);
        unfinished_.erase(0, done);
        if (!unfinished_.empty()) {
            ++lost_;
            return false;
        }
    }
    if (lost_ > 0) {
        if (!putWhole(lostLinesNotice(lost_) + '\n')) {
            ++lost_;
            return false;
        }
        lost_ = 0;
        if (!unfinished_.empty()) {
            ++lost_;
            return false;
        }
    }
    if (!putWhole(text)) {
        ++lost_;
        return false;
    }
    return true;
}

}  // namespace talvor::kit
