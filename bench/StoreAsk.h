#pragma once

#include "calendar/VdirCalendarStore.h"

#include "KeptRuns.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

// Asking the calendar store as the windows ask it, for benchmarks that measure its answer.
namespace talvor::bench {

// Asks at once, then again at each `changed` of the store, as a window does: a big folder is
// listed, then its files read, in the background, and only an ask after the last of them is
// answered whole. `ask` gets the receiver of its answers, gone with this.
class AskedAgain {
  public:
    AskedAgain(VdirCalendarStore& store, std::function<void(QObject* context)> ask)
        : store_(store), ask_(std::move(ask)) {
        QObject::connect(&store, &platform::CalendarStore::changed, &context_, [this] { again(); });
        again();
    }
    // Runs the event loop until the store has nothing left to read and `answered` says the
    // latest ask is in; false past `limit`.
    bool wait(const std::function<bool()>& answered,
              std::chrono::milliseconds limit = kAnswerLimit) {
        QTimer limitReached;  // also wakes the wait below when nothing else comes
        limitReached.setSingleShot(true);
        limitReached.start(limit);
        while (!answered() || store_.loading()) {
            if (!limitReached.isActive()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    int asks() const { return asks_; }

  private:
    void again() {
        ++asks_;
        ask_(&context_);
    }

    VdirCalendarStore& store_;
    std::function<void(QObject*)> ask_;
    QObject context_;
    int asks_ = 0;
};

}  // namespace talvor::bench
