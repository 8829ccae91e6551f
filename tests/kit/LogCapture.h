#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/KitLog.h"

namespace talvor::kit::test {

// Collects the kit's log lines while it lives. Lines come from the kit's own threads too, so
// they are only handed out as a copy taken under the lock; and a thread that took the sink
// just before this capture ended still has somewhere to write.
class LogCapture {
  public:
    LogCapture()
        : previous_(setLogSink([shared = shared_](std::string_view line) {
              const std::lock_guard lock(shared->mutex);
              shared->lines.emplace_back(line);
          })) {}
    ~LogCapture() { setLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const {
        const std::lock_guard lock(shared_->mutex);
        return shared_->lines;
    }
    [[nodiscard]] bool contains(std::string_view text) const {
        const std::lock_guard lock(shared_->mutex);
        for (const std::string& line : shared_->lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        const std::lock_guard lock(shared_->mutex);
        shared_->lines.clear();
    }
    // The lines so far, leaving none: a line logged meanwhile is in one or the other.
    [[nodiscard]] std::vector<std::string> take() {
        const std::lock_guard lock(shared_->mutex);
        return std::exchange(shared_->lines, {});
    }

  private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> shared_ = std::make_shared<Lines>();
    LogSink previous_;
};

}  // namespace talvor::kit::test
