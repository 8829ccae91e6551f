// The back end of this computer's calendars, on an in-memory store.
#include "calendar/AppleCal.h"
#include "calendar/CalEvent.h"
#include "calendar/CalMonth.h"
#include "calendar/CalendarBackEnd.h"
#include "foundation/CalendarExtras.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeClock.h"
#include "support/ScopedMachineZone.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

namespace talvor {
namespace {

using platform::StoreOccurrence;

// Parses the ISO text and then sets the zone to UTC, which keeps the wall-clock time, so
// "2025-03-10T10:00:00" always means 10:00 UTC whatever zone the machine is in.
Date utc(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return Date::fromQDateTime(t);
}

// Builds a store occurrence with only identity, title, times and the all-day flag set; tests set
// alarms, recurrence and occurrence date on the result afterwards.
StoreOccurrence occurrence(const char* id, const char* calendar, const char* title, Date start,
                           Date end, bool allDay = false) {
    StoreOccurrence o;
    o.eventId = QString::fromLatin1(id);
    o.calendarId = QString::fromLatin1(calendar);
    o.title = QString::fromLatin1(title);
    o.start = start;
    o.end = end;
    o.allDay = allDay;
    return o;
}

// Members are built in declaration order, so `defaults` wraps the `prefs` already made, and `cal`
// gets the address of `store` once `store` exists.
class AppleCalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is shared process-wide, so it must be set before anything asks for "now", and
        // cleared in TearDown.
        platform::Clock::setShared(&clock);
        store.setDefaults(&defaults);
        // Access starts out authorized so loads and read-aheads run; tests about refused access
        // overwrite this status in `defaults`.
        platform::CalendarStore::setAuthorizationStatus(defaults,
                                                        platform::CalendarAccess::Authorized);
        // Two local calendars and one of type Other; the tests expect the Other one never to
        // become a source or to show events.
        store.calendarList = {
            {"cal/work", "Work", platform::StoreCalendar::Type::Local, QColor(200, 0, 0), true},
            {"cal/remote", "Remote", platform::StoreCalendar::Type::Other, QColor(0, 0, 200), true},
            {"cal/home", "Home", platform::StoreCalendar::Type::Local, QColor(0, 150, 0), true}};
        // Each "EventsLoaded" notification bumps the counter, which lets tests count one
        // notification per finished load; the observation is stored in the fixture so it lasts as
        // long as the test.
        loaded = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("EventsLoaded"), QVariant(),
            [this](const platform::Notification&) { ++eventsLoaded; });
    }
    void TearDown() override {
        // The fake clock dies with the fixture, and consent prompts are static state, so both are
        // reset here so that no later test sees them.
        platform::Clock::setShared(nullptr);
        platform::CalendarStore::setConsentPrompt(nullptr);
    }

    // "day: title first/last" of every filed day of the month.
    static std::vector<std::string> filed(const CalMonth& month) {
        // Walks the filed days in the month's own order and makes one line per day entry, e.g. "5:
        // Late first at 11:45 PM"; an entry with no start time, such as a continuation day, gets
        // no " at" part.
        std::vector<std::string> out;
        for (int32_t day : month.allEventDays()) {
            for (const CalEventDay& e : *month.eventsForDay(day)) {
                out.push_back(std::to_string(day) + ": " + e.title().toStdString() +
                              (e.isFirst() ? " first" : "") + (e.isLast() ? " last" : "") +
                              (e.startTime() ? " at " + e.startTime()->toStdString() : ""));
            }
        }
        return out;
    }

    // The expected times use en_US formatting, with U+202F before AM/PM, so they depend on this
    // locale and on UTC as the machine zone.
    test::ScopedMachineZone machine{"UTC", "en_US"};
    // Quick-add tests expect the saved start to equal this instant.
    test::FakeClock clock{utc("2025-03-04T15:40:00"), QTimeZone::utc()};
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    test::FakeCalendarStore store;
    AppleCal cal{&store};
    int eventsLoaded = 0;
    platform::Observation loaded;
};

TEST_F(AppleCalTest, FilesEveryDayAnEventCoversWithFirstAndLastFlags) {
    // "Late" crosses midnight and so files on 5 and 6 March. "Carried" is all-day and ends at 2
    // March 00:00, an exclusive end, so March shows only the 1st as its last day. "Trip" files on
    // 30 and 31 March and on 1 April. "Not local" is in the Other calendar and must not appear.
    store.occurrences = {
        occurrence("a", "cal/work", "Hour", utc("2025-03-10T10:00:00"), utc("2025-03-10T11:00:00")),
        occurrence("b", "cal/work", "Late", utc("2025-03-05T23:45:00"), utc("2025-03-06T00:15:00")),
        occurrence("c", "cal/home", "Trip", utc("2025-03-30T00:00:00"), utc("2025-04-02T00:00:00"),
                   true),
        occurrence("d", "cal/home", "Carried", utc("2025-02-27T00:00:00"),
                   utc("2025-03-02T00:00:00"), true),
        occurrence("e", "cal/remote", "Not local", utc("2025-03-11T10:00:00"),
                   utc("2025-03-11T11:00:00")),
    };
    auto march = CalMonth::initWithDate(utc("2025-03-15T12:00:00"), Calendar());
    cal.loadEventsInBatch(march);
    // Six entries come from four local events, and "Carried" has no "first" because its first day
    // lies in February.
    EXPECT_EQ(filed(*march), (std::vector<std::string>{
                                 "1: Carried last",
                                 "5: Late first at 11:45\u202fPM",
                                 "6: Late last",
                                 "10: Hour first last at 10:00\u202fAM",
                                 "30: Trip first",
                                 "31: Trip",
                             }));
    EXPECT_EQ(eventsLoaded, 1);

    auto april = march->nextMonth();
    cal.loadEventsInBatch(april);
    // April gets only the last day of "Trip": the days of a multi-day event are split across the
    // months they touch.
    EXPECT_EQ(filed(*april), std::vector<std::string>{"1: Trip last"});
    EXPECT_EQ(eventsLoaded, 2) << "once per load";

    // The events carry their calendar's source, their length and their links.
    const CalEventDay& late = march->eventsForDay(5)->front();
    ASSERT_NE(late.source(), nullptr);
    EXPECT_EQ(late.source()->name(), "Work");
    EXPECT_EQ(late.displayColor(), QColor(200, 0, 0));
    // 23:45 to 00:15 is 1800 seconds; the edit link is the store's event id.
    EXPECT_EQ(late.event()->duration(), 1800.0);
    EXPECT_EQ(late.event()->editLink_(), "b");
    EXPECT_EQ(late.toolTip(), "Late (Work)");
    EXPECT_TRUE(march->eventsForDay(30)->front().event()->isAllDay());

    EXPECT_EQ(late.event()->origin(), CalendarBackEnds::Kind::Apple);

    // Reloading replaces, never doubles, and leaves Google's events alone.
    auto google = CalEvent::initWithStartTime(utc("2025-03-10T08:00:00"), 600,
                                              QStringLiteral("Standup"), QString(), nullptr);
    google->setOrigin(CalendarBackEnds::Kind::Google);
    march->addEvent(google->adjustedDaysForCalendar(march->calendar()).front(), 10);
    cal.loadEventsInBatch(march);
    // Six Apple entries plus the Google one: the reload replaced the earlier six rather than
    // adding a second set.
    EXPECT_EQ(filed(*march).size(), 7u);
    EXPECT_EQ(march->eventsForDay(10)->front().title(), "Standup");
}

TEST_F(AppleCalTest, CalendarsBecomeEnabledSourcesThatCanCreate) {
    const auto& sources = cal.getLocalEventCalendars_Parsed();
    // The Other-typed calendar between Work and Home is skipped, and the rest keep the store's
    // order.
    ASSERT_EQ(sources.size(), 2u) << "local calendars only, in the store's order";
    EXPECT_EQ(sources[0]->name(), "Work");
    EXPECT_EQ(sources[1]->name(), "Home");
    for (const auto& s : sources) {
        EXPECT_TRUE(s->enabled());
        EXPECT_TRUE(s->canCreate());
        EXPECT_TRUE(s->token().isEmpty()) << "not registered";
    }
    EXPECT_EQ(sources[1]->displayColor(), QColor(0, 150, 0));
    // The lookup returns the same source object as the list, not an equal copy, and returns null
    // for a calendar that is not local.
    EXPECT_EQ(cal.getLocalEventCalendar("cal/home"), sources[1]);
    EXPECT_EQ(cal.getLocalEventCalendar("cal/remote"), nullptr);
    EXPECT_EQ(cal.getEventCalendar(*sources[0])->identifier, "cal/work");
}

TEST_F(AppleCalTest, RefusedAccessGivesTheTextToShow) {
    // Each case fixes the stored status before asking, so the result of one case (such as a status
    // written on consent) cannot leak into the next.
    struct Case {
        platform::CalendarAccess stored;
        std::optional<bool> promptAnswer;  // none: no prompt installed
        bool granted;
    };
    const std::vector<Case> cases = {
        {platform::CalendarAccess::Authorized, std::nullopt, true},
        {platform::CalendarAccess::Denied, true, false},
        {platform::CalendarAccess::NotDetermined, false, false},
        {platform::CalendarAccess::NotDetermined, true, true},
        {platform::CalendarAccess::NotDetermined, std::nullopt, false},
    };
    for (const Case& c : cases) {
        platform::CalendarStore::setAuthorizationStatus(defaults, c.stored);
        if (c.promptAnswer) {
            const bool answer = *c.promptAnswer;
            platform::CalendarStore::setConsentPrompt(
                [answer](QWidget*, std::function<void(bool)> reply) { reply(answer); });
        } else {
            platform::CalendarStore::setConsentPrompt(nullptr);
        }
        std::optional<std::pair<bool, std::optional<QString>>> got;
        cal.requestCalendarAccess(
            [&](bool ok, std::optional<QString> text) { got.emplace(ok, std::move(text)); });
        // The fake prompts reply at once, so the callback must already have run when
        // requestCalendarAccess returns.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->first, c.granted);
        EXPECT_EQ(cal.checkEventStoreAccessForCalendar(), c.granted);
        if (c.granted) {
            EXPECT_FALSE(got->second.has_value());
        } else {
            EXPECT_EQ(got->second, AppleCal::accessRefusedText());
            // The refusal text must not name the platform's vendor.
            EXPECT_FALSE(got->second->contains(QLatin1String("apple"), Qt::CaseInsensitive));
        }
    }
}

TEST_F(AppleCalTest, CalendarsHiddenInThePaneStayHiddenAndLoadNothing) {
    // Without defaults, the stored pane choices under "SubscribedEvents" are not read.
    cal.setDefaults(&defaults);
    const QVariantMap tenBefore{{QStringLiteral("ACTION"), QStringLiteral("DISPLAY")},
                                {QStringLiteral("TRIGGER"), QStringLiteral("-PT10M")}};
    store.occurrences = {
        occurrence("a", "cal/work", "Hour", utc("2025-03-10T10:00:00"), utc("2025-03-10T11:00:00")),
        occurrence("b", "cal/home", "Dinner", utc("2025-03-10T18:00:00"),
                   utc("2025-03-10T19:00:00")),
    };
    for (auto& o : store.occurrences) {
        o.alarms = {tenBefore};
    }
    // Loads a fresh March month on each call and adds one line per alarm due on 10 March, so
    // hidden calendars must drop both their events and their alarms.
    const auto shown = [&] {
        auto march = CalMonth::initWithDate(utc("2025-03-15T12:00:00"), Calendar());
        cal.loadEventsInBatch(march);
        std::vector<std::string> out = filed(*march);
        for (const EventAlarm& a :
             cal.eventAlarms(utc("2025-03-10T00:00:00"), utc("2025-03-11T00:00:00"))) {
            out.push_back("alarm " + a.event->title().toStdString());
        }
        return out;
    };
    // The pane stored Work as hidden, in its own colour, in an earlier run.
    auto choice = CalSource::initWithToken(QString(), "Work", QUrl());
    choice->setDisplayColor(QColor(10, 20, 30));
    choice->setEnabled(false);
    // The choice is keyed by the calendar's identifier and carries both the hidden flag and the
    // colour.
    defaults.setObject(QVariantMap{{"cal/work", choice->prefEncoding()}},
                       QStringLiteral("SubscribedEvents"));
    const auto sources = cal.getLocalEventCalendars_Parsed();
    EXPECT_FALSE(sources[0]->enabled());
    EXPECT_EQ(sources[0]->displayColor(), QColor(10, 20, 30));
    EXPECT_TRUE(sources[1]->enabled());
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"10: Dinner first last at 6:00\u202fPM", "alarm Dinner"}));

    // Shown again in the pane (the same source object): its events come back, and listing
    // the calendars anew does not undo the choice.
    sources[0]->setEnabled(true);
    sources[1]->setEnabled(false);
    cal.getLocalEventCalendars_Parsed();
    EXPECT_TRUE(sources[0]->enabled());
    EXPECT_FALSE(sources[1]->enabled());
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"10: Hour first last at 10:00\u202fAM", "alarm Hour"}));
}

// A calendars folder that is a link was known by its target's path before: the choices made
// for its calendars then hold for the same calendars known by the path as named.
TEST_F(AppleCalTest, ChoicesKeptUnderTheResolvedFolderHoldUnderTheFolderAsNamed) {
    auto hidden = CalSource::initWithToken(QString(), "Work", QUrl());
    hidden->setEnabled(false);
    auto shown = CalSource::initWithToken(QString(), "Home", QUrl());
    // "/sync/calendar/other" shares the text prefix "/sync/cal" but lies in another folder, so it
    // must not be carried over; "/sync/cal/home" must not overwrite the choice already stored
    // under "/data/Calendars/home".
    const QVariantMap before{{"/sync/cal/work", hidden->prefEncoding()},
                             {"/sync/cal/home", hidden->prefEncoding()},
                             {"/data/Calendars/home", shown->prefEncoding()},
                             {"/sync/calendar/other", hidden->prefEncoding()}};
    defaults.setObject(before, QStringLiteral("SubscribedEvents"));
    // Keys under the first folder are copied under the second, with the same remaining path; the
    // original keys stay.
    AppleCal::carryOverChoices(defaults, "/sync/cal", "/data/Calendars");
    QVariantMap after = before;
    after.insert("/data/Calendars/work", hidden->prefEncoding());
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("SubscribedEvents")), after)
        << "carried over, never over a choice made under the name already";
    // Carrying a folder onto itself leaves the map unchanged.
    AppleCal::carryOverChoices(defaults, "/data/Calendars", "/data/Calendars");
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("SubscribedEvents")), after);

    store.calendarList = {{"/data/Calendars/work", "Work", platform::StoreCalendar::Type::Local,
                           QColor(200, 0, 0), true}};
    cal.setDefaults(&defaults);
    const auto sources = cal.getLocalEventCalendars_Parsed();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_FALSE(sources[0]->enabled());
}

TEST_F(AppleCalTest, TodaysMonthIsReadAheadOfItsFirstOpenOnlyWithAccess) {
    cal.setDefaults(&defaults);
    cal.readTodaysMonthAhead();
    // The expected range is the month grid's earliest and latest dates, not the calendar month's
    // first and last day.
    const auto march = CalMonth::initWithDate(clock.now(), Calendar());
    ASSERT_EQ(store.readAheads.size(), 1u);
    EXPECT_EQ(store.readAheads[0].start, march->earliestDate());
    EXPECT_EQ(store.readAheads[0].end, march->latestDate());
    EXPECT_EQ(store.readAheads[0].ids, QStringList({"cal/work", "cal/home"})) << "the shown ones";
    // A read-ahead goes through the store's read-ahead call; it must not expand occurrences
    // through `events`.
    EXPECT_EQ(store.eventCalls, 0) << "read, not worked out";

    // The month the mini calendar opens on in the calendar its pane chose, whatever the
    // user calendar of the moment.
    defaults.setObject(QStringLiteral("hebrew"), QStringLiteral("CustomCalendar"));
    cal.readTodaysMonthAhead();
    const auto adar = CalMonth::initWithDate(
        clock.now(), CalendarExtras::calendarWithIdentifier(QStringLiteral("hebrew")));
    ASSERT_NE(adar->latestDate(), march->latestDate());
    ASSERT_EQ(store.readAheads.size(), 2u);
    EXPECT_EQ(store.readAheads[1].start, adar->earliestDate());
    EXPECT_EQ(store.readAheads[1].end, adar->latestDate());

    // Both non-authorized states must stop any further read-ahead, so the count stays at two.
    for (const auto access :
         {platform::CalendarAccess::Denied, platform::CalendarAccess::NotDetermined}) {
        platform::CalendarStore::setAuthorizationStatus(defaults, access);
        cal.readTodaysMonthAhead();
    }
    EXPECT_EQ(store.readAheads.size(), 2u) << "no file is read before the user allows it";
}

TEST_F(AppleCalTest, QuickAddAndCreateSaveIntoTheSourcesCalendar) {
    const auto sources = cal.getLocalEventCalendars_Parsed();
    std::vector<std::pair<bool, std::optional<QString>>> answers;
    auto record = [&](bool ok, std::optional<QString> text) { answers.emplace_back(ok, text); };

    // A quick add goes into the source's calendar ("cal/home" for Home), starts at the clock's
    // now, lasts one hour and does not repeat.
    cal.addQuickEventwithTitle("Call Anna", sources[1], record);
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(store.saved[0].calendarId, "cal/home");
    EXPECT_EQ(store.saved[0].title, "Call Anna");
    EXPECT_EQ(store.saved[0].start, clock.now());
    EXPECT_EQ(store.saved[0].end.timeIntervalSince(store.saved[0].start), 3600.0);
    EXPECT_FALSE(store.saved[0].recurrence.has_value());

    struct Case {
        int recurrance;
        std::optional<platform::StoreFrequency> frequency;
    };
    // The recurrence argument maps -1 to no repeat, 0 to daily, 1 to weekly and 3 to yearly; the
    // -15 alarm argument becomes -900 seconds (minutes times 60).
    for (const Case& c : std::vector<Case>{{-1, std::nullopt},
                                           {0, platform::StoreFrequency::Daily},
                                           {1, platform::StoreFrequency::Weekly},
                                           {3, platform::StoreFrequency::Yearly}}) {
        cal.createNewEventForSource(sources[0], "Review", "notes", true, utc("2025-03-12T00:00:00"),
                                    utc("2025-03-13T00:00:00"), c.recurrance, -15, 1, record);
        const auto& saved = store.saved.back();
        EXPECT_EQ(saved.recurrence, c.frequency) << c.recurrance;
        EXPECT_EQ(saved.alarmOffset, -900);
        EXPECT_TRUE(saved.allDay);
        EXPECT_EQ(saved.notes, "notes");
    }
    for (const auto& a : answers) {
        EXPECT_TRUE(a.first);
        EXPECT_FALSE(a.second.has_value());
    }

    // A save error from the store reaches the callback as (false, error text).
    store.saveError = QStringLiteral("disk full");
    answers.clear();
    cal.addQuickEventwithTitle("x", sources[0], record);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_EQ(answers[0].second, "disk full");

    // A source whose calendar went away saves nothing.
    const size_t before = store.saved.size();
    auto stray = CalSource::initWithToken(QString(), "Gone", QUrl());
    // The identifier names no calendar in the store's list, so the save must fail before reaching
    // the store.
    stray->setIdentifier("cal/gone");
    cal.addQuickEventwithTitle("y", stray, record);
    EXPECT_EQ(store.saved.size(), before);
    EXPECT_FALSE(answers.back().first);
}

TEST_F(AppleCalTest, DeletingAnOccurrenceNamesItsSeriesAndOriginalStart) {
    StoreOccurrence weekly = occurrence("series", "cal/work", "Weekly", utc("2025-03-11T09:00:00"),
                                        utc("2025-03-11T10:00:00"));
    weekly.hasRecurrence = true;
    // The start was moved to 09:00; the removal must name the series by its original 08:00
    // occurrence date, not by the shown start.
    weekly.occurrenceDate = utc("2025-03-11T08:00:00");  // moved from its original time
    store.occurrences = {weekly};
    auto march = CalMonth::initWithDate(utc("2025-03-15T12:00:00"), Calendar());
    cal.loadEventsInBatch(march);
    const CalEvent& event = *march->eventsForDay(11)->front().event();

    bool ok = false;
    cal.deleteEvent(event, platform::RemoveScope::ThisAndFuture,
                    [&](bool done, std::optional<QString>) { ok = done; });
    EXPECT_TRUE(ok);
    ASSERT_EQ(store.removed.size(), 1u);
    const auto& [removed, scope] = store.removed[0];
    EXPECT_EQ(removed.eventId, "series");
    EXPECT_TRUE(removed.hasRecurrence);
    EXPECT_EQ(removed.occurrenceDate, weekly.occurrenceDate);
    EXPECT_EQ(scope, platform::RemoveScope::ThisAndFuture);
}

// A month of thousands of events that the store answers later is made over passes of the event
// loop: the month shows its old events until all the new ones are made, the answer to a
// request asked again since is dropped, and each event is filed on the days it gives alone
// (across the change to summer time too).
TEST_F(AppleCalTest, AMonthAnsweredLaterIsMadeInPassesAsEachEventGivesIt) {
    // Berlin goes from UTC+1 to UTC+2 at 01:00 UTC on 30 March, which the "Early" event below
    // lands just after.
    test::ScopedMachineZone berlinMachine{"Europe/Berlin", "en_US"};
    clock.setZone(QTimeZone("Europe/Berlin"));
    auto march = CalMonth::initWithDate(utc("2025-03-15T12:00:00"), Calendar());
    store.occurrences = {occurrence("old", "cal/work", "Old", utc("2025-03-03T09:00:00"),
                                    utc("2025-03-03T10:00:00"))};
    cal.loadEventsInBatch(march);
    const std::vector<std::string> old = filed(*march);
    ASSERT_EQ(old, std::vector<std::string>{"3: Old first last at 10:00\u202fAM"});

    // Timed events (some over midnight, some days long) and all-day ones from late February
    // to early April, a repeating one among them, and one just after the clocks go forward.
    std::mt19937 random(7);
    const Date first = utc("2025-02-24T00:00:00");
    store.occurrences.clear();
    const double lengths[] = {0, 1800, 3600, 7 * 3600, 50 * 3600};
    for (int i = 0; i < 7000; ++i) {
        // Every ninth event is all-day; its start is whole days minus 3600 s, which is Berlin
        // midnight in winter, e.g. 3 days gives 255600 s, that is 26 Feb 23:00 UTC, that is 27 Feb
        // 00:00 Berlin.
        const bool allDay = i % 9 == 0;
        const double start = allDay ? static_cast<double>(random() % 40) * 86400 - 3600
                                    : static_cast<double>(random() % (40 * 96)) * 900;
        const double length =
            allDay ? static_cast<double>(1 + random() % 4) * 86400 : lengths[random() % 5];
        StoreOccurrence o = occurrence("", "cal/work", "", first.addingTimeInterval(start),
                                       first.addingTimeInterval(start + length), allDay);
        // Ids repeat every 50 events, so many occurrences share a series id while their titles
        // stay unique.
        o.eventId = QStringLiteral("e%1").arg(i % 50);
        o.title = QStringLiteral("E%1").arg(i);
        o.hasRecurrence = i % 2 == 1;
        o.occurrenceDate = o.start;
        store.occurrences.push_back(o);
    }
    // 01:30 UTC on 30 March is 03:30 Berlin summer time, which the find below expects.
    store.occurrences.push_back(occurrence("dst", "cal/work", "Early", utc("2025-03-30T01:30:00"),
                                           utc("2025-03-30T02:00:00")));
    // Worked out one by one on the calendar, in the order the store gives them.
    auto expected = CalMonth::initWithDate(utc("2025-03-15T12:00:00"), Calendar());
    for (const StoreOccurrence& o :
         store.events(march->earliestDate(), march->latestDate(), {"cal/work"})) {
        auto event = CalEvent::initWithStartTime(o.start, o.end.timeIntervalSince(o.start), o.title,
                                                 o.notes, nullptr);
        event->setIsAllDay(o.allDay);
        for (const CalEventDay& day : event->adjustedDaysForCalendar(expected->calendar())) {
            // The adjusted days of an event can fall in February or April; only the March ones are
            // filed.
            if (day.year() == 2025 && day.month() == 3) {
                expected->addEvent(day, day.day());
            }
        }
    }
    expected->finalizeEventAdd();
    const std::vector<std::string> made = filed(*expected);
    ASSERT_NE(std::find(made.begin(), made.end(), "30: Early first last at 3:30\u202fAM"),
              made.end());

    store.answersLater = true;
    cal.loadEventsInBatch(march);
    cal.loadEventsInBatch(march);  // asked again before the answer
    // Taken after both requests: with answers held back, the requests themselves post no
    // notification.
    const int loadsBefore = eventsLoaded;
    // This answers the first request, which the second one has superseded, so processing events
    // must post nothing.
    store.answerOldest();
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(eventsLoaded, loadsBefore) << "the answer to the request asked again is dropped";
    store.answerOldest();
    EXPECT_EQ(filed(*march), old) << "nothing new shows before all is made";
    EXPECT_TRUE(cal.loading());
    // Building 7000 events happens over passes of the event loop, so the loop must run until
    // loading ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cal.loading(); }, 20000));
    EXPECT_EQ(eventsLoaded, loadsBefore + 1);
    // The result must match the month built by hand, down to the order of each day's entries.
    EXPECT_EQ(filed(*march), made);
}

}  // namespace
}  // namespace talvor
