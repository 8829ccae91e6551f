/*
 * Runs actions at wall-clock dates, after monotonic delays, or repeatedly on a grid of fixed
 * intervals, each through its own single-shot precise `QTimer`. Every entry lives in `entries_`
 * under an id that is never reused; a `TimerHandle` holds that id and cancels the entry through
 * the scheduler. A timeout looks the entry up by id, re-arms it if woken early, and moves a
 * repeating entry to its next grid date or erases a one-shot before running the action. When the
 * clock reports a jump, every entry is re-armed, and repeating ones are pulled back so they do not
 * wait out the jump.
 */
#include "Scheduler.h"

#include "Clock.h"
#include "Log.h"
#include "SharedInstance.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace talvor::platform {
// The moved-from handle is left with no scheduler and id 0, so its `cancel` and destructor do
// nothing.
TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : scheduler_(std::exchange(other.scheduler_, nullptr)), id_(std::exchange(other.id_, 0)) {}

// Cancels the timer this handle held before taking over the other's. The self-check keeps a handle
// from cancelling its own timer.
TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        scheduler_ = std::exchange(other.scheduler_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// Can be called any number of times; after the first, the handle is empty.
void TimerHandle::cancel() {
    if (scheduler_ != nullptr) {
        scheduler_->cancelTimer(id_);
        scheduler_ = nullptr;
        id_ = 0;
    }
}

// False once the scheduler has erased the entry, as happens to a one-shot timer after it fires,
// even though the handle still holds its id.
bool TimerHandle::isActive() const {
    return scheduler_ != nullptr && scheduler_->isTimerActive(id_);
}

Scheduler::~Scheduler() {
    SharedInstance<Scheduler>::withdraw(this);
}

Scheduler& Scheduler::shared() {
    return SharedInstance<Scheduler>::getOr([]() -> Scheduler& {
        // Over the system clock: a fake clock standing in at first use would not outlive it.
        static QtScheduler* real = new QtScheduler(Clock::system());
        return *real;
    });
}

void Scheduler::setShared(Scheduler* scheduler) {
    SharedInstance<Scheduler>::setStandIn(scheduler);
}

// NaN, infinite and non-positive intervals become 0, which the scheduler treats as a single
// firing; everything else is raised to at least `kMinimumInterval`.
double sanitizedInterval(double interval) {
    if (!(interval > 0) || !std::isfinite(interval)) {
        return 0.0;
    }
    return std::max(interval, kMinimumInterval);
}

// Answers the first grid date strictly after `now`. For example, with due 10, interval 5 and now
// 22: behind is 12, steps is floor(2.4) + 1 = 3, and the answer is 25. With now at exactly 20 the
// answer is also 25.
Date nextGridDate(Date due, double interval, Date now) {
    if (due > now) {
        return due;
    }
    const double behind = now.timeIntervalSince(due);
    const double steps = std::floor(behind / interval) + 1.0;
    return due.addingTimeInterval(steps * interval);
}

Date gridDateAfterJump(Date due, double interval, Date now) {
    if (due <= now) {
        // Missed: fire once at once; firing moves it on along the grid.
        return due;
    }
    // Set back: the grid is kept but the timer must not wait out the jump.
    const double ahead = due.timeIntervalSince(now);
    if (ahead <= interval) {
        return due;
    }
    // For example, with due 100, interval 10 and now 65: ahead is 35, steps is ceil(3.5) - 1 = 3,
    // and pulled is 70, which is after 65. The result always lies within one interval after `now`,
    // on the same grid.
    const double steps = std::ceil(ahead / interval) - 1.0;
    Date pulled = due.addingTimeInterval(-steps * interval);
    return pulled > now ? pulled : pulled.addingTimeInterval(interval);
}

QtScheduler::QtScheduler(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    // The jump signal re-arms every entry, because a timer started before a clock change would
    // otherwise count toward the old date.
    connect(&clock_, &Clock::timeJumped, this, &QtScheduler::rearmAll);
}

QtScheduler::~QtScheduler() = default;

TimerHandle QtScheduler::scheduleRepeating(Date first, double interval, Action action) {
    Entry e;
    e.due = first;
    e.interval = sanitizedInterval(interval);
    e.action = std::move(action);
    return add(std::move(e));
}

TimerHandle QtScheduler::scheduleAt(Date when, Action action) {
    Entry e;
    e.due = when;
    e.action = std::move(action);
    return add(std::move(e));
}

TimerHandle QtScheduler::scheduleAfter(double seconds, Action action) {
    Entry e;
    // Measured on the monotonic clock, so a change to the wall clock neither shortens nor
    // lengthens this wait.
    e.monotonicDue = clock_.monotonic() + seconds;
    e.action = std::move(action);
    return add(std::move(e));
}

TimerHandle QtScheduler::add(Entry entry) {
    const double when =
        entry.monotonicDue ? *entry.monotonicDue : entry.due.timeIntervalSinceReferenceDate();
    // A non-finite date is refused with an empty handle, whose `cancel` does nothing.
    if (!std::isfinite(when)) {
        log(QStringLiteral("A timer with no valid date was not scheduled"));
        return TimerHandle();
    }
    const std::uint64_t id = nextId_++;
    Entry& e = entries_[id] = std::move(entry);
    // Parented to the scheduler, so any timer still pending is deleted along with it.
    e.timer = new QTimer(this);
    e.timer->setSingleShot(true);
    e.timer->setTimerType(Qt::PreciseTimer);
    // The lambda captures the id rather than the entry. A timeout arriving after the entry was
    // cancelled finds nothing and returns.
    connect(e.timer, &QTimer::timeout, this, [this, id] { fire(id); });
    arm(e);
    return TimerHandle(this, id);
}

double QtScheduler::remaining(const Entry& entry) const {
    return entry.monotonicDue ? *entry.monotonicDue - clock_.monotonic()
                              : entry.due.timeIntervalSince(clock_.now());
}

void QtScheduler::arm(Entry& entry) {
    const double wait = remaining(entry);
    // For example, 1.0004 s becomes 1001 ms, so the timer never wakes early by rounding. Waits
    // beyond 2e9 ms, about 23 days, are capped to fit the int; `fire` re-arms when woken before
    // the due time.
    const double ms = std::clamp(std::ceil(wait * 1000.0), 0.0, 2.0e9);
    entry.timer->start(static_cast<int>(ms));
}

void QtScheduler::fire(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        return;
    }
    Entry& e = it->second;
    const Date now = clock_.now();
    if (remaining(e) > 0) {
        // Woken early (timer rounding, or the clock was set back): wait for the real date.
        if (e.interval > 0) {
            e.due = gridDateAfterJump(e.due, e.interval, now);
        }
        arm(e);
        return;
    }
    // Copied because erasing a one-shot entry destroys its stored action.
    Action action = e.action;
    if (e.interval > 0) {
        e.due = nextGridDate(e.due, e.interval, now);
        arm(e);
    } else {
        // `deleteLater` because this code runs inside that timer's own timeout.
        e.timer->deleteLater();
        entries_.erase(it);
    }
    // The action may cancel this timer or others, or schedule new ones.
    action();
}

// One-shot entries keep their date and are only re-armed for the new remaining time. Repeating
// entries are moved along their grid first.
void QtScheduler::rearmAll() {
    const Date now = clock_.now();
    for (auto& [id, e] : entries_) {
        if (e.interval > 0) {
            e.due = gridDateAfterJump(e.due, e.interval, now);
        }
        arm(e);
    }
}

void QtScheduler::cancelTimer(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) {
        // Stopped at once, so that no timeout arrives, and deleted later because the call may come
        // from inside that timer's own timeout.
        it->second.timer->stop();
        it->second.timer->deleteLater();
        entries_.erase(it);
    }
}

bool QtScheduler::isTimerActive(std::uint64_t id) const {
    return entries_.count(id) != 0;
}

void QtScheduler::postToMain(Action action) {
    // Queued, so the action runs later from the event loop of the thread this object belongs to,
    // never inside the caller.
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

}  // namespace talvor::platform
