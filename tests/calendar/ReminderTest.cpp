// Event reminders on the minute scheduler: when they fire, what they say, what they skip.
#include "alarms/UserNotificationCenter.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/Reminder.h"
#include "foundation/TimedEvent.h"
#include "platform/Clock.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"
#include "support/ScopedMachineZone.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace talvor {
namespace {

Date at(const char* iso) {
    return Date::fromQDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

// Members are built in declaration order: the scheduler needs the clock and the list needs the
// scheduler. SetUp shares them and routes every posted notification into posted. TearDown undoes
// this in reverse, clearing the poster first so that nothing posts into a fixture being torn down.
class Reminders : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::setShared(&clock);
        platform::Scheduler::setShared(&scheduler);
        TimedEventList::setShared(list);
        Reminder::setPoster([this](const UserNotification& n) { posted.push_back(n); });
    }
    void TearDown() override {
        Reminder::setPoster({});
        TimedEventList::setShared(nullptr);
        list.reset();
        platform::Scheduler::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }
    // The event lasts an hour unless told otherwise and belongs to no calendar.
    CalEventPtr event(const char* title, const char* start, double duration = 3600) {
        return CalEvent::initWithStartTime(at(start), duration, QString::fromLatin1(title),
                                           QString(), nullptr);
    }

    // Berlin is on CET (UTC+1) in early March, so 09:15Z reads 10:15.
    test::ScopedMachineZone machine{"Europe/Berlin", "de_DE"};
    // 08:59:30Z is before every reminder time the tests use on this day.
    test::FakeClock clock{at("2024-03-04T08:59:30Z"), QTimeZone("Europe/Berlin")};
    test::ManualScheduler scheduler{clock};
    std::shared_ptr<TimedEventList> list = TimedEventList::create(scheduler);
    std::vector<UserNotification> posted;
};

TEST_F(Reminders, FiresAtItsMinuteWithTheEventsTitleAndEnglishStart) {
    auto tea = event("Tea with Ada", "2024-03-04T09:15:00Z");
    auto reminder = Reminder::reminderForEvent(tea, Reminder::Display, at("2024-03-04T09:05:00Z"));
    reminder->scheduleIfAfter(clock.now());
    ASSERT_TRUE(reminder->isScheduled());
    const auto pending = list->pendingEvents();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->priority(), 1);

    // At 09:04:30 the 09:05 reminder is still ahead, and at 09:05:01 it is past.
    scheduler.advanceTo(at("2024-03-04T09:04:30Z"));
    EXPECT_TRUE(posted.empty());
    scheduler.advanceTo(at("2024-03-04T09:05:01Z"));
    ASSERT_EQ(posted.size(), 1u);
    // A German desktop still reads the English text, in the user's zone.
    EXPECT_EQ(posted[0].title, QStringLiteral("Minnow"));
    EXPECT_EQ(posted[0].subtitle, QStringLiteral("Tea with Ada"));
    EXPECT_EQ(posted[0].informativeText, QStringLiteral("Begins on March 4 at 10:15"));
    EXPECT_TRUE(reminder->hasFired());
    EXPECT_FALSE(reminder->isScheduled());
    // Ten more minutes post nothing: a fired reminder is removed from the schedule.
    scheduler.advanceBy(600);
    EXPECT_EQ(posted.size(), 1u);
}

// The notification gives the start in the user's 12- or 24-hour form, whatever the hour.
TEST_F(Reminders, TheStartFollowsTheUsersTwelveOrTwentyFourHours) {
    struct Case {
        const char* locale;
        const char* start;
        const char* text;
    };
    const Case cases[] = {
        {"en_US", "2024-03-04T20:37:00Z", "Begins on March 4 at 9:37\u202fPM"},
        {"en_GB", "2024-03-04T20:37:00Z", "Begins on March 4 at 21:37"},
        {"en_US", "2024-12-16T08:05:00Z", "Begins on December 16 at 9:05\u202fAM"},
        {"en_GB", "2024-12-16T08:05:00Z", "Begins on December 16 at 09:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SCOPED_TRACE(c.start);
        // Each case sets the ICU locale, which decides between the 12- and 24-hour forms. In the
        // zone, 20:37Z on March 4 is 21:37, and 08:05Z on December 16 is 09:05. en_US puts a
        // narrow no-break space before AM or PM.
        test::setIcuDefaultLocale(c.locale);
        posted.clear();
        auto reminder =
            Reminder::reminderForEvent(event("Talk", c.start), Reminder::Display, clock.now());
        // alertNow posts at once, without the scheduler, so the start text can be checked for any
        // hour.
        reminder->alertNow();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].informativeText, QString::fromUtf8(c.text));
    }
}

// A reminder is scheduled only when the given instant is strictly before its 09:05 time and it has
// not fired. At 09:05 exactly it is not scheduled.
TEST_F(Reminders, SchedulingRules) {
    struct Case {
        const char* name;
        const char* after;
        bool firedBefore;
        bool scheduled;
    };
    const Case cases[] = {
        {"before its time", "2024-03-04T09:00:00Z", false, true},
        {"at its time", "2024-03-04T09:05:00Z", false, false},
        {"later than its time", "2024-03-04T09:06:00Z", false, false},
        {"already fired", "2024-03-04T09:00:00Z", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Reminder::reminderForEvent(event("x", "2024-03-04T09:15:00Z"), Reminder::Display,
                                            at("2024-03-04T09:05:00Z"));
        r->setHasFired(c.firedBefore);
        // A second call after scheduling must not add a second entry, and a reminder left
        // unscheduled must stay so.
        r->scheduleIfAfter(at(c.after));
        EXPECT_EQ(r->isScheduled(), c.scheduled);
        r->scheduleIfAfter(at(c.after));  // a second call adds nothing
        EXPECT_EQ(list->pendingEvents().size(), c.scheduled ? 1u : 0u);
        r.reset();  // going away takes its entry along
        EXPECT_TRUE(list->pendingEvents().empty());
    }
}

// Display and Sound post. Email and None post nothing but still count as fired. An invalidated
// event neither posts nor fires, and a second alertNow posts nothing in any case.
TEST_F(Reminders, AlertKindsAndInvalidEvents) {
    struct Case {
        uint32_t type;
        bool invalidate;
        bool posts;
        bool fired;
    };
    const Case cases[] = {
        {Reminder::Display, false, true, true},  {Reminder::Sound, false, true, true},
        {Reminder::Email, false, false, true},   {Reminder::None, false, false, true},
        {Reminder::Display, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " invalid " << c.invalidate);
        posted.clear();
        auto e = event("x", "2024-03-04T09:15:00Z");
        auto r = Reminder::reminderForEvent(e, c.type, at("2024-03-04T09:05:00Z"));
        if (c.invalidate) {
            e->invalidate();
        }
        r->alertNow();
        EXPECT_EQ(posted.size(), c.posts ? 1u : 0u);
        EXPECT_EQ(r->hasFired(), c.fired);
        r->alertNow();  // never twice
        EXPECT_EQ(posted.size(), c.posts ? 1u : 0u);
    }
}

// The round trip keeps the time, type and fired flag, but not the event: the decoded reminder has
// none.
TEST_F(Reminders, ArchiveKeepsTimeTypeAndFiredFlag) {
    for (bool fired : {false, true}) {
        auto r = Reminder::reminderForEvent(event("x", "2024-03-04T09:15:00Z"), Reminder::Sound,
                                            at("2024-03-04T09:05:00Z"));
        r->setHasFired(fired);
        const auto coder = platform::KeyedUnarchiver::fromData(
            platform::KeyedArchiver::archivedDataWithRootObject(*r));
        ASSERT_TRUE(coder);
        const auto back = Reminder::initWithCoder(*coder);
        EXPECT_EQ(back->time(), r->time());
        EXPECT_EQ(back->type(), Reminder::Sound);
        EXPECT_EQ(back->hasFired(), fired);
        EXPECT_EQ(back->event(), nullptr);
    }
}

// A lowercase action still maps to Display. PROCEDURE yields a time with type None. Empty or
// unreadable triggers yield no trigger at all, so their type is never checked.
TEST_F(Reminders, TriggersOfCalendarAlarms) {
    struct Case {
        const char* action;
        const char* trigger;
        std::optional<const char*> time;
        uint32_t type;
    };
    // The event: 2024-03-30 10:00 Berlin (CET), two days long, so its end is after the
    // change to summer time on the 31st.
    const Case cases[] = {
        {"DISPLAY", "-PT15M", "2024-03-30T08:45:00Z", Reminder::Display},
        {"AUDIO", "PT0S", "2024-03-30T09:00:00Z", Reminder::Sound},
        {"EMAIL", "-P1D", "2024-03-29T09:00:00Z", Reminder::Email},
        {"display", "RELATED=START:-PT1H", "2024-03-30T08:00:00Z", Reminder::Display},
        // A day before the end is a day of the wall clock: 10:00 on the 31st is summer time.
        {"DISPLAY", "RELATED=END:-P1D", "2024-03-31T08:00:00Z", Reminder::Display},
        {"DISPLAY", "VALUE=DATE-TIME:20240330T070000Z", "2024-03-30T07:00:00Z", Reminder::Display},
        {"PROCEDURE", "-PT5M", "2024-03-30T08:55:00Z", Reminder::None},
        {"DISPLAY", "soon", std::nullopt, 0},
        {"DISPLAY", "", std::nullopt, 0},
        {"DISPLAY", "VALUE=DATE-TIME:tomorrow", std::nullopt, 0},
    };
    // 47 hours from 09:00Z on the 30th puts the end at 2024-04-01 08:00Z, 10:00 summer time.
    auto e = event("x", "2024-03-30T09:00:00Z", 2 * 24 * 3600.0 - 3600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        const auto t = reminderTriggerFromVALARM(
            *e, {{QStringLiteral("ACTION"), QString::fromLatin1(c.action)},
                 {QStringLiteral("TRIGGER"), QString::fromLatin1(c.trigger)}});
        ASSERT_EQ(t.has_value(), c.time.has_value());
        if (t) {
            // Times are compared as UTC ISO text, so a zone difference shows up directly in the
            // failure.
            EXPECT_EQ(t->time.toQDateTime().toUTC().toString(Qt::ISODate),
                      QString::fromLatin1(*c.time));
            EXPECT_EQ(t->type, c.type);
        }
    }
}

// A back end whose calendars hold a few alarms.
class AlarmBackEnd : public CalendarBackEnd {
  public:
    void loadEventsInBatch(const std::shared_ptr<CalMonth>&) override {}
    std::vector<EventAlarm> eventAlarms(Date from, Date to) override {
        asked = {from, to};
        ++asks;
        return alarms;
    }
    std::vector<EventAlarm> alarms;
    std::pair<Date, Date> asked;
    int asks = 0;
};

TEST_F(Reminders, TheBackEndsAlarmsAreScheduledAndNotRepeatedAfterAReload) {
    AlarmBackEnd backEnd;
    const auto alarm = [](const char* trigger) {
        return QVariantMap{{QStringLiteral("ACTION"), QStringLiteral("DISPLAY")},
                           {QStringLiteral("TRIGGER"), QString::fromLatin1(trigger)}};
    };
    // With now at 08:59:30Z and 10 minutes before each start, Late falls at 09:50 and Soon at
    // 09:00, both scheduled. Past falls at 08:20, already gone, so it is kept but not scheduled.
    // Broken's trigger does not parse and it is dropped, which leaves 3 reminders and 2 pending
    // entries.
    backEnd.alarms = {{event("Late", "2024-03-04T10:00:00Z"), alarm("-PT10M")},
                      {event("Soon", "2024-03-04T09:10:00Z"), alarm("-PT10M")},
                      {event("Past", "2024-03-04T08:30:00Z"), alarm("-PT10M")},
                      {event("Broken", "2024-03-04T09:30:00Z"), alarm("whenever")}};
    EventReminders reminders;
    reminders.reloadFrom(&backEnd, clock.now());
    EXPECT_EQ(backEnd.asked.first, clock.now());
    EXPECT_EQ(backEnd.asked.second, clock.now().addingTimeInterval(EventReminders::kLookAhead));
    ASSERT_EQ(reminders.reminders().size(), 3u);
    EXPECT_EQ(list->pendingEvents().size(), 2u);

    scheduler.advanceTo(at("2024-03-04T09:00:30Z"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].subtitle, QStringLiteral("Soon"));

    // The calendar is read again (new event objects): the given alert stays given.
    backEnd.alarms[1].event = event("Soon", "2024-03-04T09:10:00Z");
    backEnd.alarms[0].event = event("Late", "2024-03-04T10:00:00Z");
    // Reloading as of 08:59:30Z would schedule Soon's 09:00 alarm again. It is the fired state
    // carried over to the new event objects that keeps it from posting twice, so only Late posts
    // by 09:50:30.
    reminders.reloadFrom(&backEnd, at("2024-03-04T08:59:30Z"));
    scheduler.advanceTo(at("2024-03-04T09:50:30Z"));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].subtitle, QStringLiteral("Late"));

    // Without a back end, every reminder and its pending entry is removed.
    reminders.reloadFrom(nullptr, clock.now());
    EXPECT_TRUE(reminders.reminders().empty());
    EXPECT_TRUE(list->pendingEvents().empty());
}

TEST_F(Reminders, TheFeedFollowsTheSelectedCalendarsReloads) {
    platform::MemoryPreferenceStore store{QStringLiteral("test")};
    platform::UserDefaults defaults{store};
    AlarmBackEnd backEnd;
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &backEnd);
    const QVariantMap tenBefore{{QStringLiteral("ACTION"), QStringLiteral("DISPLAY")},
                                {QStringLiteral("TRIGGER"), QStringLiteral("-PT10M")}};
    backEnd.alarms = {{event("Lunch", "2024-03-04T12:00:00Z"), tenBefore}};
    // Starting the feed reads the back end once.
    auto feed = ReminderFeed::start(defaults);
    EXPECT_EQ(feed->reminders().reminders().size(), 1u);

    // A calendar read again brings its new alarms, a moment later: the window that said so
    // draws first, and the notices of that moment (a window opening posts two, a big load one
    // a batch) make one read.
    const auto notice = [](const char* name) {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    };
    // Reads wait for this delay after a notice, so settle is what lets a waiting read run.
    const auto settle = [this] { scheduler.advanceBy(ReminderFeed::kReloadDelay); };
    backEnd.alarms.push_back({event("Tea", "2024-03-04T16:00:00Z"), tenBefore});
    const int asks = backEnd.asks;
    notice("CalendarsLoaded");
    notice("loadCalendarEvents");
    // Neither notice reads at once, and after the delay both together cause exactly one read.
    EXPECT_EQ(backEnd.asks, asks);
    EXPECT_EQ(feed->reminders().reminders().size(), 1u);
    settle();
    EXPECT_EQ(backEnd.asks, asks + 1);
    EXPECT_EQ(feed->reminders().reminders().size(), 2u);
    // A notice after that read makes another.
    notice("loadCalendarEvents");
    settle();
    EXPECT_EQ(backEnd.asks, asks + 2);
    // So does the hourly look.
    backEnd.alarms.push_back({event("Dinner", "2024-03-04T19:00:00Z"), tenBefore});
    scheduler.advanceTo(at("2024-03-04T10:01:00Z"));
    EXPECT_EQ(feed->reminders().reminders().size(), 3u);
    // The hourly read's window begins at the instant it ran.
    EXPECT_EQ(backEnd.asked.first, at("2024-03-04T10:00:00.010Z"));
    // Google chosen (none installed here): this computer's calendars keep their reminders.
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    notice("CalendarsLoaded");
    settle();
    EXPECT_EQ(feed->reminders().reminders().size(), 3u);
    // No calendars at all: no reminders.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
    notice("CalendarsLoaded");
    settle();
    EXPECT_TRUE(feed->reminders().reminders().empty());

    // An alarm that comes due while the read waits is still given.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &backEnd);
    const Date noticed = clock.now();
    // Ten minutes before a start 600.2 s away puts the alarm 0.2 s after noticed, while the read
    // is still waiting. The extra 60 s then give the scheduler time to post it.
    backEnd.alarms = {{CalEvent::initWithStartTime(noticed.addingTimeInterval(600.2), 3600,
                                                   QStringLiteral("Call"), QString(), nullptr),
                       tenBefore}};
    posted.clear();
    notice("loadCalendarEvents");
    settle();
    scheduler.advanceBy(60);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].subtitle, QStringLiteral("Call"));

    // A feed let go of with a read pending reads nothing.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &backEnd);
    notice("loadCalendarEvents");
    const int before = backEnd.asks;
    // Dropping the feed before the delay passes cancels its waiting read, so the count of reads
    // stays the same.
    feed.reset();
    settle();
    EXPECT_EQ(backEnd.asks, before);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
    // With the feed gone and no back end installed, no reminder entry remains on the shared list.
    EXPECT_TRUE(list->pendingEvents().empty());
}

}  // namespace
}  // namespace talvor
