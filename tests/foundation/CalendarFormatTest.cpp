/*
 * Checks the calendar-date formatter against the C library's strftime over five zones and six
 * instants, then covers escapes strftime lacks or treats differently. It also checks in-place
 * substitution of %W and %Z by TalvorDateFormat, that a TokenString survives the keyed archiver
 * with only its name, and which formats count as showing seconds. The strftime helper changes the
 * process-wide TZ variable and puts it back before returning, so its result depends only on the
 * zone passed in.
 */
#include "foundation/CalendarFormat.h"
#include "foundation/TokenString.h"
#include "platform/KeyedArchiver.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace talvor {
namespace {

// The C library's strftime in the C locale, for the escapes both languages share.
std::string strftimeC(const char* format, std::time_t t, const char* tz) {
    // Both the old text and whether TZ existed at all are kept, because an unset TZ must go back
    // to unset rather than to an empty string, which the C library may read differently.
    const std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    const bool hadTz = std::getenv("TZ") != nullptr;
    setenv("TZ", tz, 1);
    // tzset makes localtime_r read the new TZ; without it the zone of an earlier call could still
    // be used.
    tzset();
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[256];
    // strftime returns 0 when the output does not fit in the 256 bytes, giving an empty string
    // here; the format used in these tests is far shorter.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    if (hadTz) {
        setenv("TZ", oldTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // The second tzset reloads the restored zone so code running after this helper sees the
    // original setting.
    tzset();
    return std::string(buf, n);
}

TEST(foundationCalendarFormat, AgreesWithStrftimeOnTheSharedEscapes) {
    const char* format = "%a %A %b %B %d %e %H %I %j %m %M %p %S %w %y %Y %Z %z %% plain text";
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                           "Australia/Adelaide"};
    // Noon and midnight, both sides of DST changes, a leap day, single-digit days.
    const std::time_t instants[] = {
        1719835200,  // 2024-07-01 12:00 UTC
        1709164800,  // 2024-02-29 00:00 UTC
        1711846800,  // 2024-03-31 01:00 UTC
        1730016000,  // 2024-10-27 08:00 UTC
        946684799,   // 1999-12-31 23:59:59 UTC
        1735776000,  // 2025-01-02 00:00 UTC
    };
    for (const char* zone : zones) {
        for (std::time_t t : instants) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(t));
            // Both sides format in the C locale, so weekday names, month names and AM/PM agree
            // with strftime's.
            const QString ours = formatCalendarDate(QString::fromLatin1(format),
                                                    Date::fromUnix(static_cast<double>(t)),
                                                    QTimeZone(zone), QLocale::c());
            EXPECT_EQ(ours.toStdString(), strftimeC(format, t, zone));
        }
    }
}

TEST(foundationCalendarFormat, EscapesOfItsOwn) {
    const Date d = Date::fromUnix(1719835200.25);  // 2024-07-01 12:00:00.250 UTC
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char* format;
        const char* expected;
    };
    // %F prints the fraction of the second as three digits, so the .25 in the instant gives "250";
    // %c follows the C layout with a space-padded day; an unknown %q and a trailing lone % are
    // left as written; %% yields one percent sign, so "%%W" gives a literal "%W".
    const Case cases[] = {
        {"%H:%M:%S.%F", "12:00:00.250"},
        {"%c", "Mon Jul  1 12:00:00 2024"},
        {"%q and %", "%q and %"},
        {"", ""},
        {"%%W", "%W"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatCalendarDate(QString::fromLatin1(c.format), d, utc, QLocale::c()),
                  QString::fromLatin1(c.expected))
            << c.format;
    }
}

TEST(foundationTalvorDateFormat, SubstitutesEveryOccurrenceInOnePass) {
    struct Case {
        const char* format;
        const char* week;
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"Week %W, again %W", "7", "CET", "Week 7, again 7"},
        {"no escapes", "7", "CET", "no escapes"},
        {"%H:%M %Z", "7", "CEST", "%H:%M CEST"},
        // Replacements holding the escape itself are not searched again.
        {"%W|%Z", "%W%W", "%Z", "%W%W|%Z"},
        // A literal percent sign before the letter is no escape.
        {"100%%W %%Z %W", "7", "CET", "100%%W %%Z 7"},
    };
    for (const Case& c : cases) {
        QString f = QString::fromLatin1(c.format);
        // f is compared after the call, so the test relies on fixWeekNum changing f in place and
        // returning f itself for fixTimeZone to change in turn; with "%H:%M %Z" only the %Z
        // becomes "CEST".
        TalvorDateFormat::fixTimeZone(TalvorDateFormat::fixWeekNum(f, QString::fromLatin1(c.week)),
                                      QString::fromLatin1(c.zone));
        EXPECT_EQ(f, QString::fromLatin1(c.expected));
    }
}

TEST(foundationTokenString, ArchivesOnlyItsName) {
    // The two numeric fields are set to 9 and 1; after the round trip they come back as 0, which
    // shows that only the name was stored.
    const TokenString token{QStringLiteral("hh"), 9, 1};
    const auto back = platform::KeyedUnarchiver::unarchiveObjectWithData<TokenString>(
        platform::KeyedArchiver::archivedDataWithRootObject(token));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, QStringLiteral("hh"));
    EXPECT_EQ(back->MenuType, 0);
    EXPECT_EQ(back->hasMenu, 0);
}

// A clock showing seconds must be redrawn each second: %c holds them, %F changes faster.
TEST(foundationCalendarFormat, WhichFormatsShowSeconds) {
    // "%%S" is a literal percent and S, so false, while "%%%S" is a literal percent followed by
    // %S, so true; a lone "%" or a bare "S" is no escape, and "%x %X" is expected to count as not
    // showing seconds.
    const std::pair<const char*, bool> cases[] = {
        {"%I:%M:%S", true}, {"%c", true}, {"%F", true}, {"%H:%M", false}, {"%%S", false},
        {"100%%", false},   {"%", false}, {"S", false}, {"%%%S", true},   {"%x %X", false},
    };
    for (const auto& [format, shows] : cases) {
        EXPECT_EQ(calendarFormatShowsSeconds(QString::fromLatin1(format)), shows) << format;
    }
}

}  // namespace
}  // namespace talvor
