#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace talvor::kit::test {

// Guards a step that must neither wait for ever (a FIFO opened for reading) nor fill the
// memory (a link to /dev/zero read whole). Past `limit` it runs `release` every few
// milliseconds, which should let the step go on so that the test fails on its own checks (a
// FIFO is released by opening it for writing); past three times `limit`, or once the
// program's resident memory grew by `growthBytes`, it ends the test program with a message:
// a hung or swelling reader must not take the machine with it.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::milliseconds limit, std::function<void()> release = {},
             std::size_t growthBytes = std::size_t{256} << 20)
        : what_(std::move(what)),
          limit_(limit),
          release_(std::move(release)),
          growthBytes_(growthBytes),
          baseline_(residentBytes()),
          thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Whether the step ran past its limit.
    bool fired() const {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    static std::size_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        std::size_t size = 0;
        std::size_t resident = 0;
        statm >> size >> resident;
        return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }

    [[noreturn]] void endProgram(const char* why) const {
        std::fprintf(stderr, "Watchdog: %s %s; the test program ends here\n", what_.c_str(), why);
        std::fflush(stderr);
        std::abort();
    }

    void watch() {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!done_) {
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            if (done_) {
                return;
            }
            if (residentBytes() > baseline_ + growthBytes_) {
                endProgram("grew the memory past its bound");
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (elapsed > 3 * limit_) {
                endProgram("did not end even when released");
            }
            if (elapsed > limit_) {
                if (!fired_) {
                    std::fprintf(stderr, "Watchdog: %s took too long; releasing it\n",
                                 what_.c_str());
                }
                fired_ = true;
                if (release_) {
                    lock.unlock();
                    release_();
                    lock.lock();
                }
            }
        }
    }

    std::string what_;
    std::chrono::milliseconds limit_;
    std::function<void()> release_;
    std::size_t growthBytes_;
    std::size_t baseline_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: it starts once the rest is set
};

// Lets a reader blocked opening the FIFO at `path` go on: a writer comes and goes at once,
// so the reader sees an empty stream.
inline void releaseFifoReader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace talvor::kit::test
