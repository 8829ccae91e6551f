/*
 * Checks Date, a count of seconds from 2001-01-01 UTC. It is converted to and from Unix time, Qt's
 * QDateTime and ICU's UDate, and read from a wall-clock time in a named zone, including times the
 * clocks skip. Simple arithmetic and ordering are checked too.
 */
#include "platform/Date.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvor {
namespace {

TEST(platformDate, ConvertsBetweenTheReferenceDateUnixTimeIcuAndQt) {
    struct Case {
        double reference;
        const char* isoUtc;
    };
    // 978307200 is the 11323 days from 1970 to 2001 at 86400 seconds each; a negative fraction,
    // -0.25, lands a quarter second before midnight.
    const Case cases[] = {
        {0.0, "2001-01-01T00:00:00.000Z"},         {-978307200.0, "1970-01-01T00:00:00.000Z"},
        {86400.5, "2001-01-02T00:00:00.500Z"},     {-0.25, "2000-12-31T23:59:59.750Z"},
        {788918400.0, "2026-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        const Date d = Date::fromReference(c.reference);
        EXPECT_EQ(d.toQDateTime().toString(Qt::ISODateWithMs).toStdString(), c.isoUtc);
        EXPECT_DOUBLE_EQ(Date::fromQDateTime(d.toQDateTime()).timeIntervalSinceReferenceDate(),
                         c.reference);
        EXPECT_DOUBLE_EQ(Date::fromUDate(d.toUDate()).timeIntervalSinceReferenceDate(),
                         c.reference);
        EXPECT_DOUBLE_EQ(d.timeIntervalSince1970(), c.reference + 978307200.0);
    }
}

TEST(platformDate, KeepsTheInstantWhateverTheZoneOfTheQtValue) {
    const QDateTime berlin(QDate(2024, 7, 1), QTime(14, 0), QTimeZone("Europe/Berlin"));
    // The instant survives the round trip, but it comes back expressed in UTC rather than Berlin
    // time.
    EXPECT_EQ(Date::fromQDateTime(berlin).toQDateTime(), berlin);
    EXPECT_EQ(Date::fromQDateTime(berlin).toQDateTime().timeSpec(), Qt::UTC);
    // An invalid QDateTime maps to a default Date.
    EXPECT_EQ(Date::fromQDateTime(QDateTime()), Date());
}

// The wall clock's reading in a zone, also on the nights the clocks change: a skipped time
// (in some zones midnight itself) lands as far past the change as it lay in the gap.
TEST(platformDate, AWallClockTimeIsAnInstantEvenWhereTheClocksSkipIt) {
    struct Case {
        const char* zone;
        QDate day;
        QTime time;
        const char* isoUtc;
    };
    // For example, Berlin skips 02:00 to 03:00, so 02:30, half an hour into the gap, becomes 03:30
    // at UTC+2, that is 01:30Z; Lord Howe skips only half an hour, so 02:15 lands at 02:45.
    const Case cases[] = {
        {"Europe/Berlin", QDate(2025, 3, 30), QTime(10, 0), "2025-03-30T08:00:00.000Z"},
        {"Europe/Berlin", QDate(2025, 3, 30), QTime(2, 30), "2025-03-30T01:30:00.000Z"},
        {"Europe/Berlin", QDate(2025, 3, 30), QTime(0, 0), "2025-03-29T23:00:00.000Z"},
        {"Europe/Berlin", QDate(2025, 10, 26), QTime(10, 0), "2025-10-26T09:00:00.000Z"},
        {"America/Santiago", QDate(2025, 9, 7), QTime(0, 0), "2025-09-07T04:00:00.000Z"},
        {"America/Havana", QDate(2025, 3, 9), QTime(0, 30), "2025-03-09T05:30:00.000Z"},
        {"Australia/Lord_Howe", QDate(2025, 10, 5), QTime(2, 15), "2025-10-04T15:45:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.time.toString().toStdString());
        const Date d = Date::fromLocal(c.day, c.time, QTimeZone(c.zone));
        EXPECT_EQ(d.toQDateTime().toString(Qt::ISODateWithMs).toStdString(), c.isoUtc);
    }
}

TEST(platformDate, ArithmeticAndOrder) {
    const Date a = Date::fromReference(100);
    // 100 plus 59.5 gives 159.5, and adding -59.5 must return exactly the first value.
    const Date b = a.addingTimeInterval(59.5);
    EXPECT_LT(a, b);
    EXPECT_DOUBLE_EQ(b.timeIntervalSince(a), 59.5);
    EXPECT_EQ(b.addingTimeInterval(-59.5), a);
}

}  // namespace
}  // namespace talvor
