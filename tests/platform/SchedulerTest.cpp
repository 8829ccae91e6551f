/*
 * Checks the timer scheduling used across the platform code at three levels. The grid functions
 * are checked against a table of dates, with no scheduler involved. ManualScheduler is driven by
 * hand through a FakeClock with advanceTo and advanceBy, which covers firing order, cancellation
 * and handle lifetime. QtScheduler fires only from Qt's event loop, so its tests pump events under
 * a time cap, with the system clock or with a FakeClock whose jumps the scheduler must react to.
 */
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace talvor::platform {
namespace {

using test::FakeClock;
using test::ManualScheduler;

// Lets every table and call below give dates as plain seconds since the reference date.
Date at(double s) {
    return Date::fromReference(s);
}

TEST(platformSchedulerGrid, RepeatingTimersStayOnTheirGridAcrossSleepsAndJumps) {
    // Each row feeds the same due date, interval and now to both grid functions. For the row {60,
    // 60, 250}, the grid points are 60, 120, 180, 240 and 300, and 300 is the first after 250. For
    // {10, 1, 2.5}, afterJump is 3: the due date lies more than an interval ahead, so it is pulled
    // back by whole intervals to the first grid point after now. Likewise, 3660.01 minus 61
    // intervals of 60 gives 0.01.
    struct Case {
        double due, interval, now;
        double next;       // after firing late at `now`
        double afterJump;  // after the clock jumped to `now`
    };
    const Case cases[] = {
        // On time.
        {60, 60, 60, 120, 60},
        // Late by less than an interval.
        {60, 60, 61.5, 120, 60},
        // Slept for three intervals: the missed ones are skipped; a jump fires it once now.
        {60, 60, 250, 300, 60},
        // Not yet due.
        {60, 60, 30, 60, 60},
        // The clock went back an hour: fire within one interval, still on the grid.
        {3660, 60, 0.5, 3660, 60},
        {3660.01, 60, 0, 3660.01, 0.01},
        {10, 1, 2.5, 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "due " << c.due << " now " << c.now);
        // The grid is computed in doubles, hence the tolerance rather than exact equality.
        EXPECT_NEAR(nextGridDate(at(c.due), c.interval, at(c.now)).timeIntervalSinceReferenceDate(),
                    c.next, 1e-9);
        EXPECT_NEAR(
            gridDateAfterJump(at(c.due), c.interval, at(c.now)).timeIntervalSinceReferenceDate(),
            c.afterJump, 1e-9);
    }
}

TEST(platformManualScheduler, FiresDueTimersInDateOrderWithTheClockAtEachDate) {
    FakeClock clock(at(0));
    ManualScheduler scheduler(clock);
    std::vector<std::pair<std::string, double>> fired;
    // Captures the name by value and reads the clock at firing, so the recorded times show that
    // advanceTo sets the clock to each due date before running that timer.
    auto record = [&](std::string name) {
        return
            [&, name] { fired.emplace_back(name, clock.now().timeIntervalSinceReferenceDate()); };
    };
    TimerHandle late = scheduler.scheduleAt(at(30), record("late"));
    TimerHandle tick = scheduler.scheduleRepeating(at(10), 10, record("tick"));
    TimerHandle tie = scheduler.scheduleAt(at(10), record("tie"));
    TimerHandle cancelled = scheduler.scheduleAt(at(5), record("cancelled"));
    // Cancelled before any advance, so it must not appear in the expected list.
    cancelled.cancel();

    scheduler.advanceTo(at(30));
    // At equal dates, the timer armed earlier fires first. That is why tick, armed before tie,
    // comes first at 10, and late, armed before tick re-armed itself at 20, comes first at 30.
    const std::vector<std::pair<std::string, double>> expected = {
        {"tick", 10}, {"tie", 10}, {"tick", 20}, {"late", 30}, {"tick", 30}};
    EXPECT_EQ(fired, expected);
    // A one-shot timer goes inactive once it fires, while the repeating timer stays active.
    EXPECT_FALSE(late.isActive());
    EXPECT_TRUE(tick.isActive());
    EXPECT_EQ(clock.now(), at(30));
}

TEST(platformManualScheduler, ATimerMayCancelItselfOrOthersWhileFiring) {
    FakeClock clock(at(0));
    ManualScheduler scheduler(clock);
    int a = 0;
    int b = 0;
    // Declared first so the repeating callback can capture it by reference; it is assigned once
    // that timer is scheduled.
    TimerHandle second;
    TimerHandle first = scheduler.scheduleRepeating(at(1), 1, [&] {
        ++a;
        // Both timers are due at 1 and this one fires first, so cancelling second keeps it from
        // running, and cancelling itself stops every repeat up to 5.
        first.cancel();
        second.cancel();
    });
    second = scheduler.scheduleAt(at(1), [&] { ++b; });
    scheduler.advanceTo(at(5));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST(platformManualScheduler, IntervalsAreKeptFromSpinning) {
    struct Case {
        double interval;
        double expected;
    };
    // Zero, negative, NaN and infinite intervals all become 0, and a tiny positive one is raised
    // to kMinimumInterval.
    const Case cases[] = {{60, 60},
                          {0, 0},
                          {-5, 0},
                          {1e-9, kMinimumInterval},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(sanitizedInterval(c.interval), c.expected) << c.interval;
    }
    SystemClock clock;
    QtScheduler scheduler(clock);
    test::LogCapture log;
    // A NaN date is refused: the handle comes back inactive and exactly one line is logged.
    TimerHandle h =
        scheduler.scheduleAt(Date::fromReference(std::numeric_limits<double>::quiet_NaN()), [] {});
    EXPECT_FALSE(h.isActive());
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(platformManualScheduler, DroppingTheHandleStopsTheTimer) {
    FakeClock clock(at(0));
    ManualScheduler scheduler(clock);
    int n = 0;
    {
        // Fires at 1 and 2. Leaving the block destroys the handle, and the advance to 10 adds
        // nothing more.
        TimerHandle h = scheduler.scheduleRepeating(at(1), 1, [&] { ++n; });
        scheduler.advanceTo(at(2));
    }
    scheduler.advanceTo(at(10));
    EXPECT_EQ(n, 2);
}

// The real scheduler on Qt's loop, with the system clock. Waits are upper bounds only.
class QtSchedulerTest : public ::testing::Test {
  protected:
    // Pumps the loop in 20 ms slices until done holds or ms elapses, then checks once more so that
    // a condition met on the last pass still counts.
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }
    SystemClock clock_;
    QtScheduler scheduler_{clock_};
};

using platformQtScheduler = QtSchedulerTest;

TEST_F(platformQtScheduler, FiresOneShotAndRepeatingTimersNoEarlierThanTheirDates) {
    const Date start = clock_.now();
    Date firedAt;
    bool once = false;
    TimerHandle h1 = scheduler_.scheduleAt(start.addingTimeInterval(0.15), [&] {
        once = true;
        firedAt = clock_.now();
    });
    std::vector<Date> ticks;
    TimerHandle h2 = scheduler_.scheduleRepeating(start.addingTimeInterval(0.05), 0.05,
                                                  [&] { ticks.push_back(clock_.now()); });
    ASSERT_TRUE(waitFor([&] { return once && ticks.size() >= 4; }));
    EXPECT_GE(firedAt, start.addingTimeInterval(0.15));
    EXPECT_FALSE(h1.isActive());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(
            ticks[i],
            start.addingTimeInterval(0.05 * static_cast<double>(i + 1)).addingTimeInterval(-0.001));
    }
    h2.cancel();
    EXPECT_FALSE(h2.isActive());
}

TEST_F(platformQtScheduler, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    std::thread::id ranOn;
    bool ran = false;
    std::thread worker([&] {
        scheduler_.postToMain([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    // Still false after the worker has finished, so the work waits for the main loop instead of
    // running on the worker.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(platformQtSchedulerJump, AClockJumpReArmsRepeatingTimers) {
    FakeClock clock(at(1000));
    QtScheduler scheduler(clock);
    int fired = 0;
    // Due in an hour by the fake clock; the jump back of the grid makes it due at once.
    TimerHandle h = scheduler.scheduleRepeating(at(4600), 3600, [&] { ++fired; });
    // The real timer was armed for an hour ahead. Only the scheduler noticing the jump makes it
    // due now, and the loop below stops at its first firing.
    clock.jumpTo(at(4600));
    QElapsedTimer t;
    t.start();
    while (fired == 0 && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(fired, 1);
}

// A timer of "so many seconds from now" counts seconds that pass: neither a clock set
// forward nor one set back moves it.
TEST(platformQtSchedulerJump, ATimerInSecondsIgnoresTheWallClock) {
    FakeClock clock(at(1000));
    QtScheduler scheduler(clock);
    auto settle = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    int forward = 0;
    int back = 0;
    // Both timers count 60 seconds that pass. An infinite delay yields an inactive handle instead
    // of a timer.
    TimerHandle f = scheduler.scheduleAfter(60, [&] { ++forward; });
    TimerHandle b = scheduler.scheduleAfter(60, [&] { ++back; });
    TimerHandle never = scheduler.scheduleAfter(std::numeric_limits<double>::infinity(), [] {});
    EXPECT_FALSE(never.isActive());

    // An hour's jump forward is not time that passed, so neither timer may fire.
    clock.jumpTo(at(1000 + 3600));
    settle();
    EXPECT_EQ(forward, 0) << "set forward an hour";
    clock.jumpTo(at(1000 - 3600));
    // The advance counts as passing time, unlike the jumps around it.
    clock.advance(59);
    clock.jumpTo(clock.now());  // wakes the scheduler to look again
    settle();
    EXPECT_EQ(forward + back, 0) << "59 of its 60 seconds passed";
    clock.advance(1);
    clock.jumpTo(clock.now());
    settle();
    EXPECT_EQ(forward, 1) << "set back an hour";
    EXPECT_EQ(back, 1);
}

// The hand-driven scheduler keeps the same rule, so that tests of its users may jump.
TEST(platformManualScheduler, ATimerInSecondsMovesWithAJumpOfTheClock) {
    FakeClock clock(at(1000));
    ManualScheduler scheduler(clock);
    std::vector<double> fired;
    // Fires at 1060 minus 3600 because its due date moves with the jump back, while the timer at
    // the fixed date 1060 stays unfired.
    TimerHandle inSeconds = scheduler.scheduleAfter(
        60, [&] { fired.push_back(clock.now().timeIntervalSinceReferenceDate()); });
    TimerHandle atDate = scheduler.scheduleAt(
        at(1060), [&] { fired.push_back(-clock.now().timeIntervalSinceReferenceDate()); });
    clock.jumpTo(at(1000 - 3600));
    scheduler.advanceBy(60);
    EXPECT_EQ(fired, (std::vector<double>{1060 - 3600}));
    clock.jumpTo(at(1060));
    // An advance of zero runs whatever is due at the current date, here the timer at 1060 once the
    // clock is there.
    scheduler.advanceBy(0);
    EXPECT_EQ(fired, (std::vector<double>{1060 - 3600, -1060}));
}

}  // namespace
}  // namespace talvor::platform
