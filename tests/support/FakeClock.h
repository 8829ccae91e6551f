#pragma once

#include "platform/Clock.h"

namespace talvor::test {

// A clock that stands still until told to move.
class FakeClock : public platform::Clock {
    Q_OBJECT
  public:
    explicit FakeClock(Date start = Date::fromReference(0), QTimeZone zone = QTimeZone::utc());

    Date now() const override { return now_; }
    QTimeZone currentZone() const override {
        ++zoneQueries_;
        return zone_;
    }
    // Runs with the wall clock as `set` and `advance` move it on; a jump, or a move back,
    // leaves it be.
    double monotonic() const override { return now_.timeIntervalSinceReferenceDate() - jumps_; }
    double secondsAsleep() const override { return asleep_; }
    // How far the wall clock was moved by jumps and moves back, in all.
    double jumps() const { return jumps_; }
    // How often the zone was asked for: the system clock reads files for each answer.
    int zoneQueries() const { return zoneQueries_; }

    void set(Date t) {
        if (t < now_) {
            jumps_ += t.timeIntervalSince(now_);
        }
        now_ = t;
    }
    void advance(double seconds) { set(now_.addingTimeInterval(seconds)); }
    // The machine sleeps for `seconds`: the wall clock and `monotonic` move on, no timer runs
    // meanwhile (the scheduler runs those due at its next advance, as on waking).
    void sleep(double seconds) {
        asleep_ += seconds;
        advance(seconds);
    }
    // Changes the zone and says so, as the system clock does.
    void setZone(const QTimeZone& zone);
    // Sets the wall clock and says so, as after a manual clock change.
    void jumpTo(Date t);

  private:
    Date now_;
    double jumps_ = 0;
    double asleep_ = 0;
    QTimeZone zone_;
    mutable int zoneQueries_ = 0;
};

}  // namespace talvor::test
