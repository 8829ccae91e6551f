// Relative date texts, checked by hand and against python-dateutil's relativedelta, and the
// calendar difference of the date-difference pane.
#include "calendar/RelativeDateDescriptor.h"
#include "foundation/CalendarExtras.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/ScopedMachineZone.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using R = RelativeDateDescriptor;

// Every case is an offset from this one instant, so each expected text depends only on the signed
// offset and never on the machine's clock.
const Date kNow = Date::fromUnix(1715774400);  // 2024-05-15 12:00 UTC

TEST(RelativeDate, DescribesByTheTable) {
    struct Case {
        double seconds;  // date minus reference
        uint32_t units;  // 0: the most significant only
        const char* text;
    };
    // A negative offset puts the date before the reference and reads "... ago", a positive one
    // reads "in ...". The 400-day row traces as 400 - 365.2425 = 34.76 days after the year, one
    // month of 30.43 days (2629152 s) leaves 4.33, which reads as 4 days.
    const std::vector<Case> cases = {
        {-90, 0, "1 minute ago"},
        {7200, 0, "in 2 hours"},
        {45 * 86400.0, 0, "in 1 month"},
        {10 * 86400.0, 0, "in 1 week"},
        {0, 0, "in 0 milliseconds"},  // singular for one only
        {1, 0, "in 1 second"},
        {0.5, 0, "in 500 milliseconds"},
        {26 * 3600.0, R::Day | R::Hour, "in 1 day 2 hours"},
        {-(2 * 86400.0 + 5), R::Day | R::Hour | R::Second, "2 days 0 hours 5 seconds ago"},
        // A year is 365.2425 days: twelve months (365.16 days) are still months.
        {12 * 2629152.0, 0, "in 12 months"},
        {365.2425 * 86400, 0, "in 1 year"},
        {400 * 86400.0, R::Year | R::Month | R::Day, "in 1 year 1 month 4 days"},
        // Far beyond 24.8 days of milliseconds: counts are 64-bit.
        {-1000 * 86400.0, R::Millisecond, "86400000000 milliseconds ago"},
    };
    for (const Case& c : cases) {
        R d;
        // Only a nonzero mask is applied, so the zero rows run on a default-constructed
        // descriptor.
        if (c.units != 0) {
            d.setExpressedUnits(c.units);
        }
        EXPECT_EQ(d.describeDate(kNow.addingTimeInterval(c.seconds), kNow),
                  QString::fromLatin1(c.text))
            << c.seconds;
    }
    // The date lies 61 s before the reference, so the first format is used and its %@ takes "1
    // minute".
    R custom(QStringLiteral("%@ before"), QStringLiteral("%@ after"));
    EXPECT_EQ(custom.describeDate(kNow, kNow.addingTimeInterval(61)),
              QStringLiteral("1 minute before"));
    // A missing date gives no text at all, even with custom formats.
    EXPECT_FALSE(custom.describeDate(std::nullopt, kNow));
    // Values that name no unit give zero seconds and no quantifier rather than failing.
    EXPECT_EQ(R::secondsInTimeUnit(3), 0);
    EXPECT_FALSE(R::quantifierForTimeUnit(512));
    R all;
    all.setExpressedUnits(R::Year | R::Day | R::MostSignificantOnly);
    // The list comes back in ascending unit order, Day before Year, and the MostSignificantOnly
    // flag is not reported as a unit.
    EXPECT_EQ(all.expressedTimeUnits(), (std::vector<R::Unit>{R::Day, R::Year}));
}

// Weeks, days, hours, minutes and seconds are exact lengths, so relativedelta's normalised
// split of the same interval must read the same.
TEST(RelativeDate, AgreesWithDateutilOnExactUnits) {
    // The values sit on the unit edges (59/60/61, 3599/3600, 86399/86400, 604799/604800). 31556952
    // s is 365.2425 days, which must split into weeks and days because no year is expressed here.
    const std::vector<int64_t> intervals = {0,       1,       59,       60,       61,     3599,
                                            3600,    86399,   86400,    90061,    604799, 604800,
                                            1234567, 9876543, 31556952, 123456789};
    // relativedelta counts weeks inside days, so days - 7 * weeks is the leftover day count. Zero
    // counts are printed too, with the plural, as in the table's "0 hours".
    QStringList args{QStringLiteral("-c"), QStringLiteral(R"(
import sys
from dateutil.relativedelta import relativedelta
def part(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")
for s in sys.argv[1:]:
    r = relativedelta(seconds=int(s)).normalized()
    print(" ".join([part(r.weeks, "week"), part(r.days - 7 * r.weeks, "day"),
                    part(r.hours, "hour"), part(r.minutes, "minute"), part(r.seconds, "second")]))
)")};
    for (int64_t s : intervals) {
        args << QString::number(s);
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    // A python3 that cannot start, times out or exits nonzero (for example when dateutil fails to
    // import) skips the test rather than failing it.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        GTEST_SKIP() << "python3-dateutil is not installed (scripts/setup-deps installs it)";
    }
    // SkipEmptyParts drops the empty piece after the final newline, so there is one line per
    // interval.
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(intervals.size()));
    R d;
    d.setExpressedUnits(R::Week | R::Day | R::Hour | R::Minute | R::Second);
    // For example, 90061 = 86400 + 3600 + 60 + 1 must read "in 0 weeks 1 day 1 hour 1 minute 1
    // second".
    for (size_t i = 0; i < intervals.size(); ++i) {
        EXPECT_EQ(d.describeDate(kNow.addingTimeInterval(static_cast<double>(intervals[i])), kNow),
                  QStringLiteral("in ") + expected[static_cast<qsizetype>(i)])
            << intervals[i];
    }
}

TEST(DateDifference, CalendarUnitsAndPhrases) {
    // Zone and locale are pinned because the calendar difference depends on both. The fake clock
    // is made shared before the calculator exists, since date1 is never set and every difference
    // is measured from kNow.
    test::ScopedMachineZone machine{"UTC", "en_US"};
    test::FakeClock clock{kNow, QTimeZone::utc()};
    platform::Clock::setShared(&clock);
    DateDiffCalculator calc;
    // The fields are era, year, month, week and day. A fresh calculator starts at all zeros.
    EXPECT_EQ(calc.diff, (DateDiffCalculator::Difference{0, 0, 0, 0, 0}));
    // Only weeks remain on: 20 days gives 2 weeks, and the 6 left over have no field to go to.
    // Switched-off fields read nullopt.
    calc.doesEra = calc.doesYear = calc.doesMonth = calc.doesDay = false;
    calc.date2 = kNow.addingTimeInterval(20 * 86400.0);
    calc.computeDateDiff();
    EXPECT_EQ(calc.diff, (DateDiffCalculator::Difference{std::nullopt, std::nullopt, std::nullopt,
                                                         2, std::nullopt}));
    // With every unit off, the difference is all nullopt, not zeros.
    calc.doesWeek = false;
    calc.computeDateDiff();
    EXPECT_EQ(calc.diff, DateDiffCalculator::Difference{});
    calc.doesYear = calc.doesMonth = calc.doesDay = true;
    calc.date2 = kNow.addingTimeInterval(3 * 86400.0);
    calc.computeDateDiff();
    // The two phrases read the same 3-day gap from opposite sides: one as past, the other as
    // future.
    EXPECT_EQ(calc.LaterData, QStringLiteral("3 days ago"));
    EXPECT_EQ(calc.earlierData, QStringLiteral("in 3 days"));
    // From 2024-05-15, one year reaches 2025-05-15, two months reach 2025-07-15, and 5 days
    // remain. Weeks are off, so those 5 days stay days.
    calc.date2 = Date::fromQDateTime(QDateTime(QDate(2025, 7, 20), QTime(12, 0), QTimeZone::utc()));
    calc.computeDateDiff();
    EXPECT_EQ(calc.diff, (DateDiffCalculator::Difference{std::nullopt, 1, 2, std::nullopt, 5}));
    // The fake clock dies with this test, so the shared pointer must not outlive it.
    platform::Clock::setShared(nullptr);
}

}  // namespace
}  // namespace talvor
