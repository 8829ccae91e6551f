/*
 * Plays a file back to back by keeping each chain of replays in a process-wide set, while callers
 * get a Handle that holds only a weak pointer. playSoundAtPath plays the sound once and, when it
 * is loaded, schedules the next play for the rest of its duration; playAgain stops it, plays again
 * and schedules anew until the count is reached. A chain leaves the set through release (posted to
 * the main thread), Handle::cancel or stopAll, and every timer holds a weak pointer, so callbacks
 * of a removed chain do nothing.
 */
#include "SoundRepeat.h"

#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SoundPlayer.h"

#include <set>

namespace talvor::Repeat {

// The sound of one chain and the timer of its next play.
struct Chain {
    std::shared_ptr<platform::SoundPlayer> sound;
    platform::TimerHandle timer;
};

namespace {

using platform::Scheduler;

// Never destroyed, for the same reason as the fades' timers.
std::set<std::shared_ptr<Chain>>& chains() {
    static auto* set = new std::set<std::shared_ptr<Chain>>();
    return *set;
}

void release(const std::shared_ptr<Chain>& chain) {
    // Later in this turn: the chain's own timer may be the caller.
    Scheduler::shared().postToMain([chain] { chains().erase(chain); });
}

void playAgain(const std::shared_ptr<Chain>& chain, qint32 count, qint32 repeated);

// `started`: when the sound began, on the clock's monotonic time.
void scheduleNext(const std::shared_ptr<Chain>& chain, double started, qint32 count,
                  qint32 repeated) {
    const double duration = chain->sound->duration();
    if (!(duration > 0)) {
        release(chain);  // nothing to wait for: never a chain of zero-length timers
        return;
    }
    std::weak_ptr<Chain> weak = chain;
    Scheduler& scheduler = Scheduler::shared();
    // Time from now to the sound's end: a 3 s sound loaded 0.4 s after it started plays again in
    // 2.6 s.
    const double left = duration - (scheduler.clock().monotonic() - started);
    chain->timer = scheduler.scheduleAfter(left, [weak, count, repeated] {
        if (auto c = weak.lock()) {
            playAgain(c, count, repeated);
        }
    });
}

// With count 3 the load schedules repeated 1; the timer calls (3,1) and plays again, then (3,2)
// plays again, then (3,3) stops and releases, so three plays in all. A count of 1 or less releases
// at the first timer.
void playAgain(const std::shared_ptr<Chain>& chain, qint32 count, qint32 repeated) {
    chain->sound->stop();
    if (count <= repeated) {
        release(chain);
        return;
    }
    chain->sound->play();
    scheduleNext(chain, Scheduler::shared().clock().monotonic(), count, repeated + 1);
}

}  // namespace

// Erases the chain at once rather than posting the removal; the handle forgets it, so a second
// cancel does nothing.
void Handle::cancel() {
    if (auto c = chain_.lock()) {
        c->timer.cancel();
        c->sound->stop();
        chains().erase(c);
    }
    chain_.reset();
}

// True only while the chain is in the set; after its last play it stays active until the posted
// release runs.
bool Handle::isActive() const {
    auto c = chain_.lock();
    return c && chains().count(c) != 0;
}

Handle playSoundAtPath(const QString& path, qint32 times) {
    auto sound = platform::SoundSystem::shared().soundWithContentsOfFile(path);
    if (!sound) {
        return {};
    }
    // Taken before play, so the wait is measured from before the start.
    const double started = Scheduler::shared().clock().monotonic();
    if (!sound->play()) {
        return {};
    }
    auto chain = std::make_shared<Chain>();
    chain->sound = sound;
    chains().insert(chain);
    std::weak_ptr<Chain> weak = chain;
    // The duration may be known only once loaded; the membership check keeps a chain cancelled
    // before loading from resuming.
    sound->whenLoaded([weak, started, times] {
        if (auto c = weak.lock(); c && chains().count(c) != 0) {
            scheduleNext(c, started, times, 1);
        }
    });
    return Handle(chain);
}

// The set is emptied first; the chains live on in `all` until the function ends, after which their
// pending callbacks find nothing.
void stopAll() {
    auto all = std::move(chains());
    chains().clear();
    for (const auto& c : all) {
        c->timer.cancel();
        c->sound->stop();
    }
}

}  // namespace talvor::Repeat
