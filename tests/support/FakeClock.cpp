/*
 * Zone and wall-clock changes emit their signals; jumpTo adds its offset to jumps_, so monotonic
 * time stays put.
 */
#include "FakeClock.h"

namespace talvor::test {

FakeClock::FakeClock(Date start, QTimeZone zone) : now_(start), zone_(std::move(zone)) {}

void FakeClock::setZone(const QTimeZone& zone) {
    zone_ = zone;
    emit zoneChanged();
}

void FakeClock::jumpTo(Date t) {
    jumps_ += t.timeIntervalSince(now_);
    now_ = t;
    emit timeJumped();
}

}  // namespace talvor::test
