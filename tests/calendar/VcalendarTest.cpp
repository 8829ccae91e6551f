// The dictionary view of iCalendar text and the Recurrence text object.
#include "calendar/Recurrence.h"
#include "calendar/TalvorVCALENDAR.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "support/ByteNamed.h"
#include "support/FakeClock.h"
#include "support/ScopedMachineZone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using namespace TalvorVCALENDAR;

class Vcalendar : public ::testing::Test {
  protected:
    // The fake clock is installed as the shared clock before each test and cleared in TearDown, so
    // no later test reads a pointer to this fixture's destroyed clock.
    void SetUp() override { platform::Clock::setShared(&clock); }
    void TearDown() override { platform::Clock::setShared(nullptr); }
    test::ScopedMachineZone machine{"UTC", "en_US"};
    // The machine zone is UTC, but the clock's zone is Berlin; date-only, floating and
    // unknown-zone values below resolve in Berlin, not in the machine zone.
    test::FakeClock clock{Date::fromUnix(1715774400), QTimeZone("Europe/Berlin")};
};

// Index 2 of the parsed lists is where this test's only VEVENT lands; value(0) yields an empty map
// instead of failing when the list is empty.
QVariantMap firstEvent(const QVariantList& lists) {
    return lists.at(2).toList().value(0).toMap();
}

// Going by the assertions, list 0 holds calendar-level dictionaries (the VCALENDAR itself, then
// its time zone's STANDARD block), list 2 holds events, and the journal, free/busy and to-do
// blocks fill lists 1, 3 and 4 with one entry each.
TEST_F(Vcalendar, ComponentsBecomeDictionaries) {
    const QVariantList lists = arrayFromVCALENDAR(QStringLiteral(
        "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Home\r\n"
        "BEGIN:VEVENT\r\nSUMMARY;LANGUAGE=en:New\r\n  Year\\, again\r\n"
        "DTSTART;VALUE=DATE:20240105\r\nEXDATE:20240106\r\nEXDATE:20240107\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
        "BEGIN:VJOURNAL\r\nSUMMARY:diary\r\nEND:VJOURNAL\r\n"
        "BEGIN:VFREEBUSY\r\nUID:fb\r\nEND:VFREEBUSY\r\n"
        "BEGIN:VTODO\r\nSUMMARY:todo\r\nEND:VTODO\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:X\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\nX-AFTER:kept\r\nEND:VCALENDAR\r\n"));
    ASSERT_EQ(lists.size(), 5);
    const QVariantMap event = firstEvent(lists);
    // The folded line "New" CRLF plus two spaces "Year" unfolds by dropping the CRLF and one
    // space, and the escaped comma loses its backslash; the LANGUAGE parameter is not kept in the
    // value.
    EXPECT_EQ(event.value(QStringLiteral("SUMMARY")).toString(), QStringLiteral("New Year, again"));
    // Unlike SUMMARY, a date property keeps its parameters in front of the value, so
    // dateFromVCALENDAR can read them later.
    EXPECT_EQ(event.value(QStringLiteral("DTSTART")).toString(),
              QStringLiteral("VALUE=DATE:20240105"));
    // A property repeated within one block is merged into one comma-separated value, in the order
    // read.
    EXPECT_EQ(event.value(QStringLiteral("EXDATE")).toString(),
              QStringLiteral("20240106,20240107"));
    const QVariantMap alarm = event.value(QStringLiteral("VALARM")).toMap();
    EXPECT_EQ(alarm.value(QStringLiteral("ACTION")).toString(), QStringLiteral("DISPLAY"));
    // A nested VALARM becomes its own map under the event, and its properties stay out of the
    // event's map.
    EXPECT_FALSE(event.contains(QStringLiteral("ACTION")));
    EXPECT_EQ(lists.at(1).toList().size(), 1);
    EXPECT_EQ(lists.at(3).toList().size(), 1);
    EXPECT_EQ(lists.at(4).toList().size(), 1);
    const QVariantList calendars = lists.at(0).toList();
    ASSERT_EQ(calendars.size(), 2);
    // A property after nested blocks still belongs to the calendar, and inner SUMMARY lines do not
    // leak into it.
    EXPECT_EQ(calendars[0].toMap().value(QStringLiteral("X-AFTER")).toString(),
              QStringLiteral("kept"));
    EXPECT_FALSE(calendars[0].toMap().contains(QStringLiteral("SUMMARY")));
    EXPECT_EQ(calendars[1].toMap().value(QStringLiteral("TZOFFSETTO")).toString(),
              QStringLiteral("+0100"));
    // Text without any calendar still yields all five lists, each empty.
    const QVariantList none = arrayFromVCALENDAR(QStringLiteral("no calendar here"));
    ASSERT_EQ(none.size(), 5);
    for (const QVariant& list : none) {
        EXPECT_TRUE(list.toList().isEmpty());
    }
}

TEST_F(Vcalendar, DatesInEveryForm) {
    auto utc = [](const char* iso) {
        return Date::fromQDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
    };
    struct Case {
        const char* value;
        std::optional<Date> expected;
    };
    // In January Berlin is UTC+1 and New York UTC-5, so a 10:00 local time maps to 09:00Z and
    // 15:00Z; an unknown TZID falls back to the clock's zone, and a parameter with no value, plain
    // words or month 13 give no date.
    const std::vector<Case> cases = {
        {"20240105", utc("2024-01-04T23:00:00Z")},  // midnight of the clock's zone (Berlin)
        {"VALUE=DATE:20240105", utc("2024-01-04T23:00:00Z")},
        {"VALUE=DATE-TIME:20240105T100000", utc("2024-01-05T09:00:00Z")},
        {"20240105T100000Z", utc("2024-01-05T10:00:00Z")},
        {"20240105T100000", utc("2024-01-05T09:00:00Z")},  // floating: the current zone
        {"TZID=America/New_York:20240105T100000", utc("2024-01-05T15:00:00Z")},
        {"TZID=\"America/New_York\":20240105T100000", utc("2024-01-05T15:00:00Z")},
        {"TZID=Nowhere:20240105T100000", utc("2024-01-05T09:00:00Z")},
        {"yesterday", std::nullopt},
        {"TZID=Europe/Berlin", std::nullopt},
        {"20241305", std::nullopt},
    };
    for (const Case& c : cases) {
        // Streaming the raw value names the failing case in the test output.
        EXPECT_EQ(dateFromVCALENDAR(QString::fromLatin1(c.value)), c.expected) << c.value;
    }
}

TEST_F(Vcalendar, RulesUrlsPathsAndWriters) {
    const QVariantMap rule = arrayFromRRULE(QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE"));
    // QVariantMap orders its keys, so the parsed rule parts come back sorted by name rather than
    // in input order.
    EXPECT_EQ(rule.keys(), (QStringList{QStringLiteral("BYDAY"), QStringLiteral("FREQ"),
                                        QStringLiteral("INTERVAL")}));
    // The property name and its parameters before the address are dropped.
    EXPECT_EQ(urlStrFromVCALENDAR(QStringLiteral("X;VALUE=URI:https://a.example/x")),
              QStringLiteral("https://a.example/x"));
    // A file URL with a "localhost" host and a space in the path equals the plain local-file URL.
    EXPECT_EQ(urlFromVCALENDAR(QStringLiteral("URI:file://localhost/tmp/a b.ics")),
              QUrl::fromLocalFile(QStringLiteral("/tmp/a b.ics")));
    EXPECT_FALSE(urlFromVCALENDAR(QStringLiteral("no address")));
    QTemporaryDir home;
    // Pointing XDG_DATA_HOME at the temporary folder makes the calendar folder resolve under it;
    // it is unset again further down.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/talvor/Calendars"));
    for (const char* name : {"b.ics", "a.ics", "notes.txt"}) {
        QFile f(home.path() + QStringLiteral("/talvor/Calendars/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only ".ics" files are listed, sorted by name, whatever order they were created in.
    EXPECT_EQ(TalvorArrayOfVCAL(), (QStringList{QStringLiteral("a.ics"), QStringLiteral("b.ics")}));
    EXPECT_TRUE(TalvorLoadVCALPath().endsWith(QStringLiteral("/talvor/Calendars")));
    {
        // A name that is not UTF-8 is given as it names the file.
        const test::ByteNamed latin1(
            QFile::encodeName(home.path()) + "/talvor/Calendars/caf\xe9.ics", QByteArray());
        ASSERT_TRUE(latin1.made());
        const QStringList names = TalvorArrayOfVCAL();
        ASSERT_EQ(names.size(), 3) << names.join(',').toStdString();
        EXPECT_EQ(platform::encodeFileName(names.at(2)), "caf\xe9.ics");
    }
    qunsetenv("XDG_DATA_HOME");
    // The summary's comma gets a backslash and the description's newline becomes the two
    // characters backslash and n; a missing description writes no DESCRIPTION line.
    EXPECT_EQ(strFromVCALDetails(QStringLiteral("a, b"), QStringLiteral("x\ny")),
              QStringLiteral("SUMMARY:a\\, b\nDESCRIPTION:x\\ny\n"));
    EXPECT_EQ(strFromVCALDetails(QStringLiteral("a"), std::nullopt), QStringLiteral("SUMMARY:a\n"));
    // The fixed instant is 12:00 UTC, which is 14:00 in Berlin's summer offset of +2.
    EXPECT_EQ(strForVCALDateToday(), QStringLiteral("TZID=Europe/Berlin:20240515T140000"));
    EXPECT_TRUE(strVCALHeadertemplate().startsWith(
        QStringLiteral("BEGIN:VCALENDAR\nCALSCALE:GREGORIAN\n")));
}

TEST_F(Vcalendar, RecurrenceReadsAndWritesItsLines) {
    const QString zone = QStringLiteral("BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nEND:VTIMEZONE\n");
    Recurrence r(QStringLiteral("DTSTART;TZID=Europe/Berlin:20240101T100000\n"
                                "DTEND;TZID=Europe/Berlin:20240101T110000\n"
                                "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE;INTERVAL=2\n") +
                 zone);
    // dtstart keeps everything after "DTSTART;": the parameters and the value.
    EXPECT_EQ(r.dtstart, QStringLiteral("TZID=Europe/Berlin:20240101T100000"));
    // Lines that are not start, end or rule lines are kept verbatim and written back after the
    // rule.
    EXPECT_EQ(r.unparsed, zone);
    // The rule is rewritten in a fixed order (FREQ, INTERVAL, BY parts, COUNT) whatever order it
    // was read in.
    EXPECT_EQ(r.description(),
              QStringLiteral("DTSTART;TZID=Europe/Berlin:20240101T100000\n"
                             "DTEND;TZID=Europe/Berlin:20240101T110000\n"
                             "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10\n") +
                  zone);
    // Only BYMONTHDAY: BYMONTH is not read out of it.
    Recurrence monthDay(QStringLiteral("RRULE:FREQ=MONTHLY;BYMONTHDAY=5\n"));
    EXPECT_FALSE(monthDay.byTimeValues.contains(QStringLiteral("BYMONTH")));
    EXPECT_EQ(monthDay.byTimeValues.value(QStringLiteral("BYMONTHDAY")), QStringLiteral("5"));
    // A start without parameters (as in a time zone) is not the event's start.
    Recurrence plain(QStringLiteral("DTSTART:16010101T000000\n"));
    EXPECT_FALSE(plain.dtstart);
    // A rule on the last line without a line feed, and CRLF lines, are read whole.
    Recurrence last(QStringLiteral("DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=DAILY;COUNT=3"));
    // The CR of a CRLF line ending is not left in the stored value.
    EXPECT_EQ(last.dtstart, QStringLiteral("VALUE=DATE:20240101"));
    EXPECT_EQ(last.freq(), QStringLiteral("DAILY"));
    EXPECT_EQ(last.count, QStringLiteral("3"));
    EXPECT_EQ(last.unparsed, QString());
    Recurrence built;
    built.setFreq(QStringLiteral("WEEKLY"));
    built.setByTime(QStringLiteral("BYDAY"), {QStringLiteral("MO"), QStringLiteral("FR")});
    built.setCount(4);
    built.setUntil(Date::fromUnix(1715774400));
    // Setting UNTIL clears COUNT, and setting COUNT later clears UNTIL, so at most one of the two
    // is ever written.
    EXPECT_FALSE(built.count);
    EXPECT_EQ(built.description(),
              QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO,FR;UNTIL=20240515T120000Z\n"));
    built.setCount(2);
    EXPECT_FALSE(built.until);
    built.setStart(Date::fromUnix(1715774400), Date::fromUnix(1715778000), QTimeZone("Asia/Tokyo"),
                   true);
    // In Tokyo (UTC+9) the start instant is 21:00, so an all-day start keeps only the date and a
    // timed end one hour later reads T220000.
    EXPECT_EQ(built.dtstart, QStringLiteral("TZID=Asia/Tokyo:20240515"));
    built.setStart(Date::fromUnix(1715774400), Date::fromUnix(1715778000), QTimeZone("Asia/Tokyo"),
                   false);
    EXPECT_EQ(built.dtend, QStringLiteral("TZID=Asia/Tokyo:20240515T220000"));
    // Without a frequency no rule line is written (rather than "FREQ=(null)").
    Recurrence empty;
    EXPECT_EQ(empty.description(), QString());
    // Neither an empty recurrence nor a null date yields a next occurrence.
    EXPECT_FALSE(empty.dateAfter(Date()));
}

}  // namespace
}  // namespace talvor
