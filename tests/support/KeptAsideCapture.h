#pragma once

#include "platform/AtomicFile.h"

#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace talvor::test {

// The files kept aside while it lives, as (file, copy) pairs in order; what was kept aside
// before it, untold, is forgotten (earlier tests' files) or taken in. Whatever handler is set
// meanwhile (the program's, say) goes with it, so that none outlives the test.
class KeptAsideCapture {
  public:
    enum class Earlier { Forget, Take };
    explicit KeptAsideCapture(Earlier earlier = Earlier::Forget) {
        if (earlier == Earlier::Forget) {
            platform::setKeptAsideHandler([](const QString&, const QString&) {});
        }
        platform::setKeptAsideHandler([this](const QString& file, const QString& copy) {
            const std::lock_guard lock(mutex_);
            told_.emplace_back(file, copy);
        });
    }
    ~KeptAsideCapture() { platform::setKeptAsideHandler(nullptr); }
    KeptAsideCapture(const KeptAsideCapture&) = delete;
    KeptAsideCapture& operator=(const KeptAsideCapture&) = delete;

    std::vector<std::pair<QString, QString>> told() const {
        const std::lock_guard lock(mutex_);
        return told_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> told_;
};

}  // namespace talvor::test
