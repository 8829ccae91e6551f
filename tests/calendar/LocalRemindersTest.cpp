// The alarms of events in the calendar folders: what the store reads of them, what the local
// back end hands the reminders, and the notification at the alarm's minute.
#include "alarms/UserNotificationCenter.h"
#include "calendar/AppleCal.h"
#include "calendar/CalEvent.h"
#include "calendar/Reminder.h"
#include "calendar/VdirCalendarStore.h"
#include "foundation/TimedEvent.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"
#include "support/ScopedMachineZone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// Parses the text as ISO and then sets the zone, which keeps the wall-clock time and reads it as
// Berlin time: "2025-03-04T10:00:00" is 10:00 in Berlin, which is 09:00Z because Berlin is UTC+1
// in early March.
Date berlin(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone("Europe/Berlin"));
    return Date::fromQDateTime(t);
}

class LocalReminders : public ::testing::Test {
  protected:
    // Each test gets the fake clock, the shared timed-event list and a poster that collects
    // notifications in `posted`, with calendar access granted so the store reads events.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The store is rooted at `root`, so a file written into this folder becomes an event of
        // the source that homeSource finds.
        QDir().mkpath(root.path() + QStringLiteral("/home"));
        platform::Clock::setShared(&clock);
        TimedEventList::setShared(list);
        // The lambda captures `this`, so TearDown removes it before the fixture and `posted` are
        // destroyed.
        Reminder::setPoster([this](const UserNotification& n) { posted.push_back(n); });
        store.setDefaults(&defaults);
        // Access is kept in `defaults`, which the store was just given;
        // HandWrittenAlarmsOfEveryOccurrenceAreHandedOn changes it later to see what each answer
        // lets through.
        platform::CalendarStore::setAuthorizationStatus(defaults,
                                                        platform::CalendarAccess::Authorized);
    }
    // Undoes SetUp in reverse order, so no shared hook still points at this fixture's clock, list
    // or vector after it is gone.
    void TearDown() override {
        Reminder::setPoster({});
        TimedEventList::setShared(nullptr);
        list.reset();
        platform::Clock::setShared(nullptr);
    }
    // The path is cleaned so that it compares equal to the identifier of the local source in
    // homeSource.
    QString home() const { return QDir::cleanPath(root.path() + QStringLiteral("/home")); }
    // Wraps the given VEVENT blocks in a VCALENDAR with CRLF line endings and writes them to a
    // file in the home folder, replacing any file with that name.
    void writeEvent(const char* name, const QByteArray& body) {
        QFile file(home() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body +
                   "END:VCALENDAR\r\n");
    }
    // "Dentist" at 10:00 today, with the sheet's alarm 30 minutes before.
    bool addDentistAt10WithAnAlarmAt930() {
        // Stays empty if the callback has not run by the time the call returns, so the helper
        // reports false both then and when the creation fails.
        std::optional<bool> ok;
        // The 30 sits where the alarm's lead time in minutes goes;
        // AnAlarmMadeByTheSheetReadsBackAsALeadTime passes its minute cases in the same place.
        cal.createNewEventForSource(homeSource(), QStringLiteral("Dentist"), QString(), false,
                                    berlin("2025-03-04T10:00:00"), berlin("2025-03-04T10:30:00"),
                                    -1, 30, 1, [&](bool done, auto) { ok = done; });
        return ok == true;
    }
    // Scans the parsed local calendars and returns the one whose identifier is the home folder, or
    // nullptr when none matches.
    CalSourcePtr homeSource() {
        for (const CalSourcePtr& s : cal.getLocalEventCalendars_Parsed()) {
            if (s->identifier() == home()) {
                return s;
            }
        }
        return nullptr;
    }

    // Members are built in this order: the zone and locale come first, the scheduler uses the
    // clock, the list uses the scheduler, `defaults` uses `prefs` and `cal` uses `store`. They are
    // destroyed in the reverse order.
    test::ScopedMachineZone machine{"Europe/Berlin", "en_US"};
    // Tests start at 08:00 Berlin (07:00Z), which is before every alarm they create.
    test::FakeClock clock{berlin("2025-03-04T08:00:00"), QTimeZone("Europe/Berlin")};
    test::ManualScheduler scheduler{clock};
    std::shared_ptr<TimedEventList> list = TimedEventList::create(scheduler);
    std::vector<UserNotification> posted;
    QTemporaryDir root;
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    VdirCalendarStore store{{root.path()}};
    AppleCal cal{&store};
};

TEST_F(LocalReminders, AnAlarmMadeByTheSheetReadsBackAsALeadTime) {
    struct Case {
        int minutes;
        std::optional<const char*> rings;  // none: the event has no alarm
    };
    // A lead of 0 minutes gives no alarm. Leads of 15 and 60 minutes before the 10:00 start ring
    // at 09:45 and 09:00.
    const Case cases[] = {
        {0, std::nullopt}, {15, "2025-03-04T09:45:00"}, {60, "2025-03-04T09:00:00"}};
    for (const Case& c : cases) {
        // Each case gets its own title, because the events pile up in the same calendar and
        // find_if has to pick this case's event.
        const QString title = QStringLiteral("Review %1").arg(c.minutes);
        std::optional<bool> ok;
        cal.createNewEventForSource(homeSource(), title, QString(), false,
                                    berlin("2025-03-04T10:00:00"), berlin("2025-03-04T11:00:00"),
                                    -1, c.minutes, 1, [&](bool done, auto) { ok = done; });
        ASSERT_EQ(ok, true) << c.minutes;
        // The window runs from the clock's 08:00 to midnight, so every alarm of the three cases
        // falls inside it.
        const auto alarms = cal.eventAlarms(clock.now(), berlin("2025-03-05T00:00:00"));
        const auto mine = std::find_if(alarms.begin(), alarms.end(), [&](const EventAlarm& a) {
            return a.event->title() == title;
        });
        if (!c.rings) {
            EXPECT_EQ(mine, alarms.end()) << c.minutes;
            continue;
        }
        ASSERT_NE(mine, alarms.end()) << c.minutes;
        EXPECT_EQ(mine->alarm.value(QStringLiteral("ACTION")), QStringLiteral("DISPLAY"));
        // The VALARM is turned into an absolute trigger: for a lead of 15 minutes, 10:00 minus 15
        // minutes gives 09:45 Berlin.
        const auto trigger = reminderTriggerFromVALARM(*mine->event, mine->alarm);
        ASSERT_TRUE(trigger.has_value()) << c.minutes;
        EXPECT_EQ(trigger->type, Reminder::Display);
        EXPECT_EQ(trigger->time, berlin(*c.rings)) << c.minutes;
    }
}

TEST_F(LocalReminders, HandWrittenAlarmsOfEveryOccurrenceAreHandedOn) {
    // Two alarms on a daily series (one from the end), one on a single event, and an event
    // without any; the override of one occurrence brings its own alarm.
    writeEvent("standup.ics",
               "BEGIN:VEVENT\r\nUID:standup\r\nDTSTART:20250304T090000Z\r\n"
               "DTEND:20250304T091500Z\r\nSUMMARY:Standup\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
               "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER;RELATED=END:PT0S\r\nEND:VALARM\r\n"
               "END:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:standup\r\nRECURRENCE-ID:20250305T090000Z\r\n"
               "DTSTART:20250305T100000Z\r\nDTEND:20250305T101500Z\r\nSUMMARY:Standup late\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20250305T094000Z\r\n"
               "END:VALARM\r\nEND:VEVENT\r\n");
    writeEvent("quiet.ics",
               "BEGIN:VEVENT\r\nUID:quiet\r\nDTSTART:20250304T120000Z\r\n"
               "DTEND:20250304T130000Z\r\nSUMMARY:Quiet\r\nEND:VEVENT\r\n");

    std::vector<std::string> got;
    // The window runs from 07:00Z on 4 March to the 8th, which covers all three days of the
    // COUNT=3 series.
    for (const EventAlarm& a : cal.eventAlarms(clock.now(), berlin("2025-03-08T00:00:00"))) {
        const auto t = reminderTriggerFromVALARM(*a.event, a.alarm);
        ASSERT_TRUE(t.has_value());
        // Times are compared in UTC. Standup starts at 09:00Z, so TRIGGER -PT5M gives 08:55Z, and
        // the alarm RELATED=END PT0S gives the 09:15Z end. In these strings the display alarm's
        // entries carry 1 and the audio one's carry 2.
        got.push_back(a.event->title().toStdString() + " " + std::to_string(t->type) + " " +
                      t->time.toQDateTime().toUTC().toString(Qt::ISODate).toStdString());
    }
    // The order of eventAlarms is not tested, so the strings are sorted before they are compared.
    std::sort(got.begin(), got.end());
    // 5 March is overridden by its RECURRENCE-ID. Neither series alarm appears for that day; only
    // the override's absolute 09:40Z trigger does. Quiet adds nothing.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Standup 1 2025-03-04T08:55:00Z", "Standup 1 2025-03-06T08:55:00Z",
                       "Standup 2 2025-03-04T09:15:00Z", "Standup 2 2025-03-06T09:15:00Z",
                       "Standup late 1 2025-03-05T09:40:00Z"}));

    // A reminder due before the access question is answered still comes; after a no,
    // nothing is read.
    for (const auto& [access, count] : std::vector<std::pair<platform::CalendarAccess, size_t>>{
             {platform::CalendarAccess::NotDetermined, 5},
             {platform::CalendarAccess::Denied, 0},
             {platform::CalendarAccess::Restricted, 0}}) {
        // The status stays set for the rest of this test only; each test gets a new fixture.
        platform::CalendarStore::setAuthorizationStatus(defaults, access);
        EXPECT_EQ(cal.eventAlarms(clock.now(), berlin("2025-03-08T00:00:00")).size(), count)
            << static_cast<int>(access);
    }
}

TEST_F(LocalReminders, TheNotificationComesAtTheAlarmsMinute) {
    ASSERT_TRUE(addDentistAt10WithAnAlarmAt930());
    EventReminders reminders;
    // Reads the calendars at 08:00, which finds the one reminder for 09:30.
    reminders.reloadFrom(&cal, clock.now());
    ASSERT_EQ(reminders.reminders().size(), 1u);

    // Half a minute before the alarm, nothing may have been posted yet.
    scheduler.advanceTo(berlin("2025-03-04T09:29:30"));
    EXPECT_TRUE(posted.empty());
    scheduler.advanceTo(berlin("2025-03-04T09:30:01"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, QStringLiteral("Minnow"));
    EXPECT_EQ(posted[0].subtitle, QStringLiteral("Dentist"));
    // The start time is formatted by the en_US machine locale, which puts a narrow no-break space
    // before "AM".
    EXPECT_EQ(posted[0].informativeText, QStringLiteral("Begins on March 4 at 10:00\u202fAM"));
    // Clears the pending reminders while the list and clock set up by the fixture are still
    // installed.
    reminders.clear();
}

// The calendars are read again every hour and at every change, in any minute: a reload that
// comes after a reminder's time but before the minute's pass that runs it (the hourly one runs
// in that very pass) loses nothing, and one announced is not announced again.
TEST_F(LocalReminders, AReloadInTheAlarmsMinuteLosesNothingAndRepeatsNothing) {
    ASSERT_TRUE(addDentistAt10WithAnAlarmAt930());
    // A call at 11:00 with a reminder at its start and one at its end: once it has begun it is
    // no longer read (the calendars are read from now on).
    writeEvent("call.ics",
               "BEGIN:VEVENT\r\nUID:call\r\nDTSTART:20250304T100000Z\r\n"
               "DTEND:20250304T103000Z\r\nSUMMARY:Call\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT0M\r\nEND:VALARM\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT0S\r\n"
               "END:VALARM\r\nEND:VEVENT\r\n");
    EventReminders reminders;
    reminders.reloadFrom(&cal, clock.now());
    // Runs every pass up to 09:29:59. The next line then moves the clock 5 ms past 09:30 without
    // running the 09:30 pass.
    scheduler.advanceTo(berlin("2025-03-04T09:29:59"));
    clock.set(berlin("2025-03-04T09:30:00").addingTimeInterval(0.005));
    // This reload comes after the reminder's time but before the pass that would post it, so it
    // must keep the 09:30 reminder even though that time has just gone by.
    reminders.reloadFrom(&cal, clock.now());
    scheduler.advanceTo(berlin("2025-03-04T09:30:01"));
    ASSERT_EQ(posted.size(), 1u);
    // Reloading after the notification has been posted must not schedule it again; the check at
    // 09:35 confirms this.
    reminders.reloadFrom(&cal, clock.now());
    scheduler.advanceTo(berlin("2025-03-04T09:35:00"));
    EXPECT_EQ(posted.size(), 1u);

    // Same pattern for the call: its 10:00Z start is 11:00 in Berlin, and the reload at 11:00.005
    // must keep the reminder at the start.
    scheduler.advanceTo(berlin("2025-03-04T10:59:59"));
    clock.set(berlin("2025-03-04T11:00:00").addingTimeInterval(0.005));
    reminders.reloadFrom(&cal, clock.now());
    scheduler.advanceTo(berlin("2025-03-04T11:00:01"));
    ASSERT_EQ(posted.size(), 2u) << "the reminder at the call's start";
    scheduler.advanceTo(berlin("2025-03-04T11:10:00"));
    // At 11:10 the call has begun and is no longer read. Even so, the reminder for its end at
    // 10:30Z (11:30 Berlin) must still ring.
    reminders.reloadFrom(&cal, clock.now());
    scheduler.advanceTo(berlin("2025-03-04T11:30:01"));
    EXPECT_EQ(posted.size(), 3u) << "the reminder at the call's end";
    reminders.clear();
}

}  // namespace
}  // namespace talvor
