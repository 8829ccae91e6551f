/*
 * Unit tests that check the invocation and deferred-call helpers and the array helpers, using
 * GoogleTest with Qt. An invocation binds a method and its leading arguments to a target. The
 * target can be held by shared_ptr, weak_ptr or QObject pointer, and invoke reports whether the
 * call ran. Delayed and main-thread performs run on a ManualScheduler over a FakeClock, so time
 * moves only through advanceBy and posted work runs only at runPosted. One test instead uses the
 * real QtScheduler with a worker thread.
 */
#include "foundation/ArrayExtras.h"
#include "foundation/ObjectExtras.h"
#include "platform/Scheduler.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"

#include <QList>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace talvor {
namespace {

using test::FakeClock;
using test::ManualScheduler;

// Records each call as a string in calls, so a test can check which methods ran and in what order
// by comparing the whole vector.
struct Target {
    std::vector<QString> calls;
    void none() { calls.push_back(QStringLiteral("none")); }
    void two(const QString& a, int b) { calls.push_back(a + QString::number(b)); }
    void three(QString a, QString b, QString c) { calls.push_back(a + b + c); }
    // Takes a shared_ptr so a test can see whether the invocation keeps a bound argument alive
    // after the caller drops its own reference.
    void hold(const std::shared_ptr<int>& kept) { calls.push_back(QString::number(*kept)); }
    QString label(int n) const { return QStringLiteral("#%1").arg(n); }
};

// A bare QObject subclass, so buildInvocation receives a raw QObject pointer whose deletion it
// must notice.
class QTarget : public QObject {
  public:
    int hits = 0;
    void hit() { ++hits; }
};

TEST(foundationInvocation, BindsUpToThreeObjectsAndTakesTheRestWhenInvoked) {
    auto target = std::make_shared<Target>();
    // The Invocation template arguments are the parameters still open at invoke time: binding both
    // of two's arguments gives Invocation<>, binding only the string gives Invocation<int>, and
    // binding none leaves both open.
    Invocation<> all = ObjectExtras::buildInvocation(target, &Target::two, QString("a"), 1);
    Invocation<int> partial = ObjectExtras::buildInvocation(target, &Target::two, QString("b"));
    Invocation<const QString&, int> open = ObjectExtras::buildInvocation(target, &Target::two);
    Invocation<> three = ObjectExtras::buildInvocation(target, &Target::three, QString("x"),
                                                       QString("y"), QString("z"));
    Invocation<> none = ObjectExtras::buildInvocation(std::weak_ptr<Target>(target), &Target::none);

    EXPECT_TRUE(all.invoke());
    EXPECT_TRUE(partial.invoke(2));
    EXPECT_TRUE(open.invoke(QStringLiteral("c"), 3));
    // operator() is used here instead of invoke; both return true when the call ran.
    EXPECT_TRUE(three());
    EXPECT_TRUE(none());
    // Entries follow the order of the invokes, and each joins bound and late arguments; for
    // example "b" bound with 2 passed later gives "b2".
    EXPECT_EQ(target->calls, (std::vector<QString>{"a1", "b2", "c3", "xyz", "none"}));
}

TEST(foundationInvocation, KeepsItsObjectsButNotItsTarget) {
    auto target = std::make_shared<Target>();
    auto kept = std::make_shared<int>(7);
    Invocation<> call = ObjectExtras::buildInvocation(target, &Target::hold, kept);
    const std::weak_ptr<int> keptWeak = kept;
    // The weak pointer stays unexpired after the local reset, which shows that the invocation
    // holds its own reference to the bound argument.
    kept.reset();
    EXPECT_FALSE(keptWeak.expired());
    EXPECT_TRUE(call.isTargetAlive());
    EXPECT_TRUE(call.invoke());
    EXPECT_EQ(target->calls, std::vector<QString>{"7"});

    // Dropping the only strong reference expires the target, so the invocation holds it weakly;
    // invoke then returns false without calling.
    target.reset();
    EXPECT_FALSE(call.isTargetAlive());
    EXPECT_FALSE(call.invoke());
    // A default-constructed Invocation has no target: invoke returns false and it converts to
    // false.
    EXPECT_FALSE(Invocation<>().invoke());
    EXPECT_FALSE(static_cast<bool>(Invocation<>()));
}

TEST(foundationInvocation, FollowsAQObjectTargetUntilItIsDeleted) {
    auto* target = new QTarget;
    Invocation<> call = ObjectExtras::buildInvocation(target, &QTarget::hit);
    EXPECT_TRUE(call.invoke());
    EXPECT_EQ(target->hits, 1);
    // A plain delete, not deleteLater, is enough for the invocation to see the target as gone.
    delete target;
    EXPECT_FALSE(call.isTargetAlive());
    EXPECT_FALSE(call.invoke());
}

TEST(foundationPerformSelector, RunsAtOnceWithoutDelayOtherwiseOnceAfterIt) {
    FakeClock clock(Date::fromReference(1000));
    ManualScheduler scheduler(clock);
    auto target = std::make_shared<Target>();

    // A delay of 0 runs the call synchronously inside performSelector, with no scheduler advance
    // needed.
    ObjectExtras::performSelector(
        ObjectExtras::buildInvocation(target, &Target::two, QString("now"), 0), 0, scheduler);
    EXPECT_EQ(target->calls, std::vector<QString>{"now0"});

    ObjectExtras::performSelector(
        ObjectExtras::buildInvocation(target, &Target::two, QString("later"), 1), 2.5, scheduler);
    // With a 2.5 second delay, advancing 2.4 falls short and the extra 0.1 fires the call once.
    // The later 60 seconds show it never repeats and leaves no active timer.
    scheduler.advanceBy(2.4);
    EXPECT_EQ(target->calls.size(), 1u);
    scheduler.advanceBy(0.1);
    EXPECT_EQ(target->calls, (std::vector<QString>{"now0", "later1"}));
    scheduler.advanceBy(60);
    EXPECT_EQ(target->calls.size(), 2u);
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST(foundationPerformSelector, ADelayedPerformOnADestroyedTargetIsSkipped) {
    FakeClock clock(Date::fromReference(1000));
    ManualScheduler scheduler(clock);
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> watch = target;
    // The pending timer does not keep the target alive, since watch expires right after the reset.
    // Advancing past the 1 second delay fires a call that finds no target, and no timer is left
    // active.
    ObjectExtras::performSelector(ObjectExtras::buildInvocation(target, &Target::none), 1,
                                  scheduler);
    target.reset();
    EXPECT_TRUE(watch.expired());
    scheduler.advanceBy(2);
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST(foundationPerformSelector, APendingDelayedPerformMayOutliveItsScheduler) {
    auto target = std::make_shared<Target>();
    {
        FakeClock clock(Date::fromReference(1000));
        ManualScheduler scheduler(clock);
        // The clock and scheduler go out of scope with the 5 second call still pending; the empty
        // calls vector shows the call never reached the target.
        ObjectExtras::performSelector(ObjectExtras::buildInvocation(target, &Target::none), 5,
                                      scheduler);
    }
    EXPECT_TRUE(target->calls.empty());
}

TEST(foundationPerformOnMainThread, FromTheMainThreadAWaitRunsAtOnceAndNoWaitRunsOnTheLoop) {
    FakeClock clock;
    ManualScheduler scheduler(clock);
    auto target = std::make_shared<Target>();
    // Called from the test's own thread, which acts as the main thread, so waiting runs the call
    // immediately.
    ObjectExtras::performSelectorOnMainThread(
        ObjectExtras::buildInvocation(target, &Target::two, QString("wait"), 1), true, scheduler);
    EXPECT_EQ(target->calls, std::vector<QString>{"wait1"});
    // Without waiting, the work is only posted and stays pending until runPosted drains it.
    ObjectExtras::performSelectorOnMainThread(
        ObjectExtras::buildInvocation(target, &Target::two, QString("queued"), 2), false,
        scheduler);
    EXPECT_EQ(target->calls.size(), 1u);
    scheduler.runPosted();
    EXPECT_EQ(target->calls, (std::vector<QString>{"wait1", "queued2"}));
}

TEST(foundationPerformOnMainThread, AWaitFromAnotherThreadReturnsAfterTheMainLoopRanIt) {
    FakeClock clock;
    // A real scheduler, so posted work runs only while the Qt event loop on this thread is
    // processing events, as qWaitFor does below.
    platform::QtScheduler scheduler(clock);
    struct Probe {
        Qt::HANDLE ranOn = nullptr;
        void run() { ranOn = QThread::currentThreadId(); }
    };
    auto probe = std::make_shared<Probe>();
    std::atomic<bool> returned{false};
    bool ranBeforeReturn = false;
    std::thread worker([&] {
        ObjectExtras::performSelectorOnMainThread(ObjectExtras::buildInvocation(probe, &Probe::run),
                                                  true, scheduler);
        // Sampled as soon as the wait returns, so it is true only if the worker blocked until the
        // main loop ran Probe::run.
        ranBeforeReturn = probe->ranOn != nullptr;
        returned = true;
    });
    // Spins this thread's event loop for up to 10000 ms so the posted work can run here while the
    // worker waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
    // Matching the test thread's id shows the work ran on the main thread, not on the worker.
    EXPECT_EQ(probe->ranOn, QThread::currentThreadId());
}

TEST(foundationPerformOnMainThread, AWaitEndsWhenTheMainLoopDropsTheWork) {
    // Discards every posted Action and returns empty timer handles, so work waited on is destroyed
    // without running.
    struct DroppingScheduler : platform::Scheduler {
        FakeClock clock_;
        platform::TimerHandle scheduleRepeating(Date, double, Action) override { return {}; }
        platform::TimerHandle scheduleAt(Date, Action) override { return {}; }
        platform::TimerHandle scheduleAfter(double, Action) override { return {}; }
        void postToMain(Action) override {}
        // clock() is const but must return a non-const reference to a member, hence the
        // const_cast.
        platform::Clock& clock() const override { return const_cast<FakeClock&>(clock_); }
        void cancelTimer(std::uint64_t) override {}
        bool isTimerActive(std::uint64_t) const override { return false; }
    } scheduler;
    auto target = std::make_shared<Target>();
    std::thread worker([&] {
        ObjectExtras::performSelectorOnMainThread(
            ObjectExtras::buildInvocation(target, &Target::none), true, scheduler);
    });
    // join returning shows the wait ends once the dropped work is released, and the empty calls
    // vector shows it never ran.
    worker.join();
    EXPECT_TRUE(target->calls.empty());
}

TEST(foundationArrayExtras, StackAndQueueOperations) {
    std::vector<int> v;
    // On an empty container, pop and shift return nullopt and leave it unchanged.
    EXPECT_EQ(ArrayExtras::pop(v), std::nullopt);
    EXPECT_EQ(ArrayExtras::shift(v), std::nullopt);
    EXPECT_TRUE(v.empty());

    ArrayExtras::push(v, 1);
    ArrayExtras::push(v, 2);
    // push appends and unshift prepends, giving {0,1,2}; pop then takes 2 from the back and shift
    // takes 0 from the front.
    ArrayExtras::unshift(v, 0);
    EXPECT_EQ(v, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ArrayExtras::pop(v), 2);
    EXPECT_EQ(ArrayExtras::shift(v), 0);
    EXPECT_EQ(v, std::vector<int>{1});

    QList<QString> q{QStringLiteral("a")};
    ArrayExtras::unshift(q, QStringLiteral("z"));
    EXPECT_EQ(ArrayExtras::shift(q), QStringLiteral("z"));
    EXPECT_EQ(ArrayExtras::pop(q), QStringLiteral("a"));
    EXPECT_EQ(ArrayExtras::pop(q), std::nullopt);
}

TEST(foundationArrayExtras, InsertObjectsFromArrayKeepsTheirOrderAtTheIndex) {
    struct Case {
        std::ptrdiff_t at;
        std::vector<QString> expected;
    };
    // Each case inserts "a","b" into a fresh {"x","y"}. Index 1 puts them between, 0 before and 2
    // at the end. An index past the size, such as 9, also goes to the end, and -1 goes to the
    // front.
    const Case cases[] = {
        {1, {"x", "a", "b", "y"}}, {0, {"a", "b", "x", "y"}},  {2, {"x", "y", "a", "b"}},
        {9, {"x", "y", "a", "b"}}, {-1, {"a", "b", "x", "y"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> array{"x", "y"};
        MyExtensions::insertObjectsFromArray(array, QList<QString>{"a", "b"}, c.at);
        EXPECT_EQ(array, c.expected) << c.at;
    }
}

TEST(foundationArrayExtras, IdentitySearchIgnoresEqualObjects) {
    // a and b are equal by value but are distinct objects; the search compares addresses, so only
    // a.get() is found.
    auto a = std::make_shared<QString>("same");
    auto b = std::make_shared<QString>("same");
    const std::vector<std::shared_ptr<QString>> array{a};
    EXPECT_TRUE(MyExtensions::containsObjectIdenticalTo(array, a.get()));
    EXPECT_FALSE(MyExtensions::containsObjectIdenticalTo(array, b.get()));
    const QString raw;
    // Also works on raw pointer elements in a deque, not only on shared_ptr elements in a vector.
    const std::deque<const QString*> pointers{&raw};
    EXPECT_TRUE(MyExtensions::containsObjectIdenticalTo(pointers, &raw));
}

TEST(foundationArrayExtras, MapsSendTheSelectorToEachElementInOrder) {
    const std::vector<QString> words{"ab", "c"};
    // A member pointer is called on each element in order. Extra arguments given to map follow
    // each element into the callable, so "ab" with "!" gives "ab!".
    EXPECT_EQ(ArrayExtras::map(words, &QString::size), (std::vector<qsizetype>{2, 1}));
    EXPECT_EQ(ArrayExtras::map(
                  words, [](const QString& w, const QString& s) { return w + s; }, QString("!")),
              (std::vector<QString>{"ab!", "c!"}));
    EXPECT_TRUE(ArrayExtras::map(std::vector<QString>{}, &QString::size).empty());

    struct Item {
        int n;
        int twice() const { return 2 * n; }
    };
    // For shared_ptr elements the member function is called on the object each one points to.
    const std::vector<std::shared_ptr<Item>> items{std::make_shared<Item>(Item{1}),
                                                   std::make_shared<Item>(Item{5})};
    EXPECT_EQ(ArrayExtras::map(items, &Item::twice), (std::vector<int>{2, 10}));

    Target target;
    // The roles are reversed here: each element is passed as the argument to the target's method,
    // so 3 becomes "#3".
    EXPECT_EQ(ArrayExtras::makeObjectMapSelector(std::vector<int>{3, 4}, target, &Target::label),
              (std::vector<QString>{"#3", "#4"}));
}

TEST(foundationArrayExtras, MakeObjectPerformSelectorRunsEachOnALaterTurnWhileTheTargetLives) {
    FakeClock clock;
    ManualScheduler scheduler(clock);
    auto target = std::make_shared<Target>();
    const std::vector<std::shared_ptr<int>> elements{std::make_shared<int>(1),
                                                     std::make_shared<int>(2)};
    // Posts one call per element; nothing runs until runPosted, which runs them in element order.
    ArrayExtras::makeObjectPerformSelector(elements, target, &Target::hold, scheduler);
    EXPECT_TRUE(target->calls.empty());
    scheduler.runPosted();
    EXPECT_EQ(target->calls, (std::vector<QString>{"1", "2"}));

    ArrayExtras::makeObjectPerformSelector(elements, target, &Target::hold, scheduler);
    std::weak_ptr<Target> watch = target;
    // The target is released before the posted calls run, and watch expiring shows the posted work
    // did not keep it alive.
    target.reset();
    scheduler.runPosted();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace talvor
