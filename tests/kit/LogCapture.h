#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/KitLog.h"

namespace talvor::kit::test {

// Collects the kit's log lines while it lives. Lines come from the kit's own threads too, so
// they are only handed out as a copy taken under the lock.
class LogCapture {
  public:
    LogCapture()
        : previous_(setLogSink([this](std::string_view line) {
              const std::lock_guard lock(mutex_);
              lines_.emplace_back(line);
          })) {}
    ~LogCapture() { setLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace talvor::kit::test
