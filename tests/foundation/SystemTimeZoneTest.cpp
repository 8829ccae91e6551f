/*
 * Checks that SystemTimeZone, an icu::TimeZone built from a QTimeZone, gives the system database's
 * offsets, abbreviations, transitions and rules, and that the IcuDates factories put it into every
 * calendar and formatter they make. The helpers turn ISO strings into ICU milliseconds in two
 * ways: as true UTC instants, or as wall-clock times labelled UTC, which is the form ICU's
 * local-time lookups take. Several tests rely on the DatesTest fixture's clock. It gives the zone
 * of anything made without one, and its present time answers the "now" questions. One test
 * replaces ICU's process-wide default zone and puts a clone of the old default back when it ends.
 */
#include "DatesTestSupport.h"

#include "foundation/IcuDates.h"
#include "foundation/SystemTimeZone.h"
#include "support/QtPrinters.h"

#include <unicode/gregocal.h>
#include <unicode/rbtz.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

#include <vector>

namespace talvor {
namespace {

using test::localDate;
using test::utcDate;
using test::wallClock;

// Milliseconds in one hour. ICU offsets and UDate values are in milliseconds, while OffsetCase
// gives its offsets in seconds.
constexpr int32_t kHour = 3600000;

// Gives the tests the DatesTest fixture, whose clock() later tests set to another time and another
// zone.
class datesTimeZone : public test::DatesTest {};

// A true instant as ICU milliseconds since the epoch, used where results are compared with
// transition times.
UDate utcMillis(const char* iso) {
    return utcDate(iso).toUDate();
}

// The wall-clock time written as if it were UTC: how ICU passes local times to a zone.
UDate localMillis(const char* isoLocal) {
    // The string has no offset, and setTimeSpec keeps the date and time fields while changing only
    // their label. So "2024-03-31T02:30:00" becomes the millisecond count of 02:30 UTC on that
    // day.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return static_cast<UDate>(t.toMSecsSinceEpoch());
}

// Formats the date with an ICU pattern in the named zone. A null formatter yields a marker string,
// so the EXPECT fails with readable text instead of dereferencing null.
QString formatted(const char* pattern, Date date, const char* zoneId) {
    const auto format =
        IcuDates::createPatternFormat(QString::fromLatin1(pattern), QTimeZone(zoneId));
    return format ? IcuDates::format(*format, date) : QStringLiteral("(no formatter)");
}

using foundationDatesTimeZone = datesTimeZone;

TEST_F(foundationDatesTimeZone, MexicoCityKeepsStandardTimeSinceItDroppedSummerTime) {
    const Date noonUtc = utcDate("2025-07-01T12:00:00Z");
    // Noon UTC at Mexico City's -06:00 reads 06:00, even in July.
    EXPECT_EQ(formatted("HH:mm", noonUtc, "America/Mexico_City"), QStringLiteral("06:00"));

    const auto calendar =
        IcuDates::createCalendar(QStringLiteral("gregorian"), QTimeZone("America/Mexico_City"));
    ASSERT_TRUE(calendar);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(noonUtc.toUDate(), status);
    EXPECT_EQ(calendar->get(UCAL_HOUR_OF_DAY, status), 6);
    EXPECT_EQ(calendar->get(UCAL_DST_OFFSET, status), 0);
    // One check after all the calls is enough, because ICU calls leave a failing status in place
    // rather than clearing it.
    EXPECT_TRUE(U_SUCCESS(status));
}

// The id round-trips through getID, and formatting shows -07:00 in January but -06:00 in July.
TEST_F(foundationDatesTimeZone, CiudadJuarezIsKnown) {
    const SystemTimeZone zone(QTimeZone("America/Ciudad_Juarez"));
    icu::UnicodeString id;
    EXPECT_EQ(IcuDates::fromUnicode(zone.getID(id)), QStringLiteral("America/Ciudad_Juarez"));
    EXPECT_EQ(formatted("HH:mm xxx", utcDate("2025-01-15T12:00:00Z"), "America/Ciudad_Juarez"),
              QStringLiteral("05:00 -07:00"));
    EXPECT_EQ(formatted("HH:mm xxx", utcDate("2025-07-15T12:00:00Z"), "America/Ciudad_Juarez"),
              QStringLiteral("06:00 -06:00"));
}

// One row: the zone id, a UTC instant, the total offset and its daylight part in seconds, and the
// expected abbreviation.
struct OffsetCase {
    const char* zone;
    const char* utc;
    int32_t totalSeconds;
    int32_t dstSeconds;
    const char* abbreviation;
};

// Adds gtest's value parameter to the fixture, so that ComeFromTheSystemDatabase runs once for
// each OffsetCase.
class datesTimeZoneOffsets : public datesTimeZone,
                             public ::testing::WithParamInterface<OffsetCase> {};

using foundationDatesTimeZoneOffsets = datesTimeZoneOffsets;

TEST_P(foundationDatesTimeZoneOffsets, ComeFromTheSystemDatabase) {
    const OffsetCase& c = GetParam();
    const QTimeZone qZone(c.zone);
    const SystemTimeZone zone(qZone);
    const Date date = utcDate(c.utc);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With local set to false the time is a true instant, and raw and dst receive the two parts in
    // milliseconds. For Berlin in July, 3600000 + 3600000 = 7200 * 1000.
    zone.getOffset(date.toUDate(), false, raw, dst, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(raw + dst, c.totalSeconds * 1000) << c.zone << ' ' << c.utc;
    EXPECT_EQ(dst, c.dstSeconds * 1000) << c.zone << ' ' << c.utc;
    // Daylight time is expected exactly for rows with a nonzero daylight part. Dublin's July row
    // therefore expects false, although its offset is 3600.
    EXPECT_EQ(bool(zone.inDaylightTime(date.toUDate(), status)), c.dstSeconds != 0);
    EXPECT_EQ(SystemTimeZone::abbreviation(qZone, date), QString::fromLatin1(c.abbreviation));
    // Our formatter shows the wall-clock time that Qt computes from the same database.
    EXPECT_EQ(formatted("yyyy-MM-dd HH:mm:ss", date, c.zone),
              date.toQDateTime().toTimeZone(qZone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// The rows cover: years before and after those the zone file lists, zones that stopped changing
// their clocks, a southern-hemisphere zone, an offset in quarter hours with a numeric
// abbreviation, and plain UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, foundationDatesTimeZoneOffsets,
    ::testing::Values(
        OffsetCase{"Europe/Berlin", "2024-01-15T12:00:00Z", 3600, 0, "CET"},
        OffsetCase{"Europe/Berlin", "2024-07-15T12:00:00Z", 7200, 3600, "CEST"},
        // Years after those the zone file lists come from the file's rule.
        OffsetCase{"Europe/Berlin", "2150-07-15T12:00:00Z", 7200, 3600, "CEST"},
        OffsetCase{"Europe/Berlin", "1850-01-01T00:00:00Z", 3208, 0, "LMT"},
        OffsetCase{"America/Mexico_City", "2021-07-01T12:00:00Z", -18000, 3600, "CDT"},
        OffsetCase{"America/Mexico_City", "2025-07-01T12:00:00Z", -21600, 0, "CST"},
        OffsetCase{"America/Ciudad_Juarez", "2022-11-15T12:00:00Z", -21600, 0, "CST"},
        OffsetCase{"America/Ciudad_Juarez", "2025-01-15T12:00:00Z", -25200, 0, "MST"},
        OffsetCase{"America/Ciudad_Juarez", "2025-07-15T12:00:00Z", -21600, 3600, "MDT"},
        OffsetCase{"America/New_York", "2025-01-15T12:00:00Z", -18000, 0, "EST"},
        OffsetCase{"Australia/Sydney", "2025-01-15T12:00:00Z", 39600, 3600, "AEDT"},
        OffsetCase{"Australia/Sydney", "2025-07-15T12:00:00Z", 36000, 0, "AEST"},
        OffsetCase{"Asia/Kathmandu", "2025-07-15T12:00:00Z", 20700, 0, "+0545"},
        // Dublin's winter is a negative saving in the database; ICU gets it as standard time.
        OffsetCase{"Europe/Dublin", "2025-01-15T12:00:00Z", 0, 0, "GMT"},
        OffsetCase{"Europe/Dublin", "2025-07-15T12:00:00Z", 3600, 0, "IST"},
        OffsetCase{"UTC", "2025-07-15T12:00:00Z", 0, 0, "UTC"}));

// nonExisting decides a wall time inside a skipped hour, and duplicated decides one inside a
// repeated hour. totalHours is the offset the test expects.
struct LocalCase {
    const char* berlinWallClock;
    UTimeZoneLocalOption nonExisting;
    UTimeZoneLocalOption duplicated;
    int32_t totalHours;
};

TEST_F(foundationDatesTimeZone, SkippedAndRepeatedLocalTimesFollowTheOptions) {
    const SystemTimeZone berlin(QTimeZone("Europe/Berlin"));
    // For example, skipped 02:30 with FORMER is read at the offset before the change, +1, so 02:30
    // local is 01:30 UTC. LATTER reads it at +2.
    const LocalCase cases[] = {
        // 2024-03-31 02:30 does not exist (02:00 CET -> 03:00 CEST).
        {"2024-03-31T02:30:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, 1},
        {"2024-03-31T02:30:00", UCAL_TZ_LOCAL_LATTER, UCAL_TZ_LOCAL_FORMER, 2},
        {"2024-03-31T02:30:00", UCAL_TZ_LOCAL_STANDARD_LATTER, UCAL_TZ_LOCAL_FORMER, 1},
        {"2024-03-31T02:30:00", UCAL_TZ_LOCAL_DAYLIGHT_FORMER, UCAL_TZ_LOCAL_FORMER, 2},
        // 2024-10-27 02:30 happens twice (03:00 CEST -> 02:00 CET).
        {"2024-10-27T02:30:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, 2},
        {"2024-10-27T02:30:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, 1},
        {"2024-10-27T02:30:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_STANDARD_FORMER, 1},
        {"2024-10-27T02:30:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_DAYLIGHT_LATTER, 2},
        // Just outside the ranges the options do not matter.
        {"2024-03-31T01:59:59", UCAL_TZ_LOCAL_LATTER, UCAL_TZ_LOCAL_LATTER, 1},
        {"2024-03-31T03:00:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, 2},
        {"2024-10-27T01:59:59", UCAL_TZ_LOCAL_LATTER, UCAL_TZ_LOCAL_LATTER, 2},
        {"2024-10-27T03:00:00", UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, 1},
    };
    for (const LocalCase& c : cases) {
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        // The wall time goes in as localMillis gives it: local fields labelled UTC, not a true
        // instant.
        berlin.getOffsetFromLocal(localMillis(c.berlinWallClock), c.nonExisting, c.duplicated, raw,
                                  dst, status);
        EXPECT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(raw + dst, c.totalHours * kHour)
            << c.berlinWallClock << " options " << c.nonExisting << '/' << c.duplicated;
    }

    // A plain local reading is ICU's: a skipped time before the change, a repeated one after.
    for (const auto& [wallClock, totalHours] :
         {std::pair{"2024-03-31T02:30:00", 1}, std::pair{"2024-10-27T02:30:00", 1}}) {
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        // With local set to true, the skipped 02:30 is read at the earlier +1 and the repeated
        // 02:30 at the later +1. Both totals are therefore one hour.
        berlin.getOffset(localMillis(wallClock), true, raw, dst, status);
        EXPECT_EQ(raw + dst, totalHours * kHour) << wallClock;
    }
}

TEST_F(foundationDatesTimeZone, CalendarFieldsInSkippedAndRepeatedHours) {
    const auto calendar =
        IcuDates::createCalendar(QStringLiteral("gregorian"), QTimeZone("Europe/Berlin"));
    ASSERT_TRUE(calendar);
    UErrorCode status = U_ZERO_ERROR;
    // clear() resets every field, so only the fields set next decide getTime. Between the two
    // October sets, the wall-time option is then the only difference.
    calendar->clear();
    calendar->set(2024, UCAL_MARCH, 31, 2, 30);
    // The skipped 02:30 resolves to 01:30Z, which is 03:30 CEST. The calendar moves the time
    // forward past the gap.
    EXPECT_EQ(Date::fromUDate(calendar->getTime(status)), utcDate("2024-03-31T01:30:00Z"));

    calendar->clear();
    calendar->set(2024, UCAL_OCTOBER, 27, 2, 30);
    // By default the repeated 02:30 takes the later, CET reading: 02:30 - 1h = 01:30Z.
    EXPECT_EQ(Date::fromUDate(calendar->getTime(status)), utcDate("2024-10-27T01:30:00Z"));
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->clear();
    calendar->set(2024, UCAL_OCTOBER, 27, 2, 30);
    // WALLTIME_FIRST picks the earlier, CEST reading instead: 02:30 - 2h = 00:30Z.
    EXPECT_EQ(Date::fromUDate(calendar->getTime(status)), utcDate("2024-10-27T00:30:00Z"));
    EXPECT_TRUE(U_SUCCESS(status));
}

// Adding one calendar day keeps the local time of day, so the elapsed time grows or shrinks by the
// change. Berlin from 2024-03-30 12:00 (11:00Z) to the next day's 12:00 CEST (10:00Z) is 23 hours.
TEST_F(foundationDatesTimeZone, AddingADayKeepsTheWallClockAcrossChanges) {
    struct Case {
        const char* zone;
        const char* from;
        const char* to;
        double elapsedHours;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2024-03-30T12:00:00", "2024-03-31T12:00:00", 23},
        {"Europe/Berlin", "2024-10-26T12:00:00", "2024-10-27T12:00:00", 25},
        // 02:30 does not exist on the next day: the day moves on to 03:30.
        {"Europe/Berlin", "2024-03-30T02:30:00", "2024-03-31T03:30:00", 24},
        {"Australia/Sydney", "2025-04-05T12:00:00", "2025-04-06T12:00:00", 25},
        {"Australia/Sydney", "2025-10-04T12:00:00", "2025-10-05T12:00:00", 23},
        // The first Sunday of April was Mexico City's change until 2022.
        {"America/Mexico_City", "2025-04-05T12:00:00", "2025-04-06T12:00:00", 24},
    };
    for (const Case& c : cases) {
        const auto calendar =
            IcuDates::createCalendar(QStringLiteral("gregorian"), QTimeZone(c.zone));
        ASSERT_TRUE(calendar);
        UErrorCode status = U_ZERO_ERROR;
        // Reads the wall-clock string in the case's zone and gives the instant it names there.
        const Date from = localDate(c.from, c.zone);
        calendar->setTime(from.toUDate(), status);
        calendar->add(UCAL_DATE, 1, status);
        const Date to = Date::fromUDate(calendar->getTime(status));
        EXPECT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(wallClock(to, c.zone), QString::fromLatin1(c.to)) << c.zone << ' ' << c.from;
        // timeIntervalSince is compared with hours times 3600, so it counts seconds.
        EXPECT_EQ(to.timeIntervalSince(from), c.elapsedHours * 3600) << c.zone << ' ' << c.from;
    }
}

// The zone, a UTC instant to search after, the expected next transition or nullptr, and the total
// offsets in whole hours before and after it.
struct TransitionCase {
    const char* zone;
    const char* after;
    const char* expected;  // nullptr: none
    int32_t fromTotalHours;
    int32_t toTotalHours;
};

TEST_F(foundationDatesTimeZone, TransitionsAreTheDatabases) {
    // The second Mexico City row starts exactly at the zone's last change. An exclusive search
    // from there finds nothing.
    const TransitionCase cases[] = {
        {"Europe/Berlin", "2024-01-01T00:00:00Z", "2024-03-31T01:00:00Z", 1, 2},
        {"Europe/Berlin", "2024-04-01T00:00:00Z", "2024-10-27T01:00:00Z", 2, 1},
        // The last change the zone file lists, then its rule for the following years.
        {"Europe/Berlin", "2037-10-25T01:00:00Z", "2038-03-28T01:00:00Z", 1, 2},
        {"Australia/Sydney", "2025-01-01T00:00:00Z", "2025-04-05T16:00:00Z", 11, 10},
        {"America/Mexico_City", "2022-06-01T00:00:00Z", "2022-10-30T07:00:00Z", -5, -6},
        {"America/Mexico_City", "2022-10-30T07:00:00Z", nullptr, 0, 0},
        {"America/Ciudad_Juarez", "2022-10-30T08:00:00Z", "2022-11-30T06:00:00Z", -6, -7},
        {"UTC", "1900-01-01T00:00:00Z", nullptr, 0, 0},
    };
    for (const TransitionCase& c : cases) {
        const SystemTimeZone zone{QTimeZone(c.zone)};
        icu::TimeZoneTransition t;
        // false makes the search exclusive: a transition at exactly the base is not returned.
        const bool found = zone.getNextTransition(utcMillis(c.after), false, t);
        // ASSERT ends the test on a mismatch, so t is never read when no transition was found.
        ASSERT_EQ(found, c.expected != nullptr) << c.zone << " after " << c.after;
        if (!found) {
            continue;
        }
        EXPECT_EQ(t.getTime(), utcMillis(c.expected)) << c.zone << " after " << c.after;
        // The from and to rules of a transition each carry a raw offset and a saving. Their sum
        // must equal the zone's total on that side.
        EXPECT_EQ(t.getFrom()->getRawOffset() + t.getFrom()->getDSTSavings(),
                  c.fromTotalHours * kHour);
        EXPECT_EQ(t.getTo()->getRawOffset() + t.getTo()->getDSTSavings(), c.toTotalHours * kHour);
        // Inclusive finds the transition at the base itself.
        icu::TimeZoneTransition same;
        // Inclusive searches in both directions return the base itself when the base is a
        // transition. An exclusive backward search must then find a strictly earlier one, so every
        // listed transition needs a predecessor.
        ASSERT_TRUE(zone.getNextTransition(t.getTime(), true, same));
        EXPECT_EQ(same.getTime(), t.getTime());
        ASSERT_TRUE(zone.getPreviousTransition(t.getTime(), true, same));
        EXPECT_EQ(same.getTime(), t.getTime());
        icu::TimeZoneTransition before;
        ASSERT_TRUE(zone.getPreviousTransition(t.getTime(), false, before));
        EXPECT_LT(before.getTime(), t.getTime());
    }
}

// The transitions and the rules must describe the very offsets the zone gives, so that ICU
// code working from either (formatters, rule-based zones) agrees with us.
TEST_F(foundationDatesTimeZone, TransitionsAndRulesDescribeTheOffsets) {
    for (const char* id : {"Europe/Berlin", "America/Mexico_City", "America/Ciudad_Juarez",
                           "Australia/Sydney", "Europe/Dublin", "Asia/Kolkata", "UTC"}) {
        const SystemTimeZone zone{QTimeZone(id)};
        // The total offset at a true instant, for any icu::TimeZone, so the rebuilt zone and ours
        // are read the same way.
        const auto totalAt = [](const icu::TimeZone& z, UDate t) {
            int32_t raw = 0;
            int32_t dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            z.getOffset(t, false, raw, dst, status);
            return raw + dst;
        };

        icu::TimeZoneTransition t;
        // A base before any representable time, so the walk starts from the zone's earliest
        // transition.
        UDate previous = -1e300;
        int count = 0;
        // Each pass restarts the exclusive search at the transition just found. ASSERT_GT checks
        // that the times strictly increase.
        for (UDate base = -1e300; zone.getNextTransition(base, false, t); base = t.getTime()) {
            ASSERT_GT(t.getTime(), previous) << id;
            // One millisecond before the transition the zone must give the from rule's total, and
            // at the transition itself the to rule's total.
            EXPECT_EQ(totalAt(zone, t.getTime() - 1),
                      t.getFrom()->getRawOffset() + t.getFrom()->getDSTSavings())
                << id << ' ' << t.getTime();
            EXPECT_EQ(totalAt(zone, t.getTime()),
                      t.getTo()->getRawOffset() + t.getTo()->getDSTSavings())
                << id << ' ' << t.getTime();
            previous = t.getTime();
            ++count;
        }

        UErrorCode status = U_ZERO_ERROR;
        const icu::InitialTimeZoneRule* initial = nullptr;
        // getTimeZoneRules takes the buffer's capacity as an in/out count. The extra slot keeps
        // data() non-null even when the count is zero.
        int32_t ruleCount = zone.countTransitionRules(status);
        std::vector<const icu::TimeZoneRule*> rules(static_cast<std::size_t>(ruleCount) + 1);
        zone.getTimeZoneRules(initial, rules.data(), ruleCount, status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_NE(initial, nullptr);
        EXPECT_EQ(ruleCount, zone.countTransitionRules(status));
        // A zone has transition rules exactly when the walk found a transition. UTC, for example,
        // gives zero for both.
        EXPECT_EQ(ruleCount == 0, count == 0) << id;

        // RuleBasedTimeZone adopts the rules it is given, so it receives clones and our zone keeps
        // its own.
        icu::RuleBasedTimeZone rebuilt(icu::UnicodeString(u"rebuilt"), initial->clone());
        for (int32_t i = 0; i < ruleCount; ++i) {
            rebuilt.addTransitionRule(rules[static_cast<std::size_t>(i)]->clone(), status);
        }
        // complete() has to follow the last addTransitionRule before the rebuilt zone can answer
        // offsets.
        rebuilt.complete(status);
        ASSERT_TRUE(U_SUCCESS(status)) << id << ' ' << u_errorName(status);
        const UDate from = utcMillis("1800-01-01T00:00:00Z");
        const UDate to = utcMillis("2199-12-31T00:00:00Z");
        // Steps of one week plus one hour shift the sampled time of day each week. Every offset
        // from 1800 to 2199 must match our zone's.
        for (UDate at = from; at < to; at += 7.0 * 86400000.0 + 3600000.0) {
            ASSERT_EQ(totalAt(rebuilt, at), totalAt(zone, at)) << id << " at " << at;
        }
    }
}

// A clone compares equal, has the same rules and reports SystemTimeZone's class id, which differs
// from another ICU class's id.
TEST_F(foundationDatesTimeZone, CopiesShareRulesAndCompareEqual) {
    const SystemTimeZone berlin{QTimeZone("Europe/Berlin")};
    const std::unique_ptr<icu::TimeZone> copy(berlin.clone());
    EXPECT_TRUE(*copy == berlin);
    EXPECT_TRUE(copy->hasSameRules(berlin));
    EXPECT_EQ(copy->getDynamicClassID(), SystemTimeZone::getStaticClassID());
    EXPECT_NE(SystemTimeZone::getStaticClassID(), icu::GregorianCalendar::getStaticClassID());

    // Compared as ICU compares zones, through the base: between two SystemTimeZones C++20
    // would also consider the reversed call, which clang calls ambiguous.
    const SystemTimeZone berlinAgain{QTimeZone("Europe/Berlin")};
    const icu::TimeZone& berlinAsZone = berlinAgain;
    EXPECT_TRUE(berlinAsZone == berlin);

    // Paris and Berlin agree today but not in their history.
    const SystemTimeZone paris{QTimeZone("Europe/Paris")};
    const icu::TimeZone& parisAsZone = paris;
    EXPECT_FALSE(paris.hasSameRules(berlin));
    EXPECT_FALSE(parisAsZone == berlin);

    // A default, invalid QTimeZone gives the id Etc/Unknown and zero offsets, which overwrite the
    // -1 markers.
    const SystemTimeZone unknown{QTimeZone()};
    icu::UnicodeString id;
    EXPECT_EQ(IcuDates::fromUnicode(unknown.getID(id)), QStringLiteral("Etc/Unknown"));
    int32_t raw = -1;
    int32_t dst = -1;
    UErrorCode status = U_ZERO_ERROR;
    unknown.getOffset(utcMillis("2025-01-01T00:00:00Z"), false, raw, dst, status);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(dst, 0);
}

// These calls take no time argument, so they answer for the fixture clock's present. Mexico City
// reports no daylight time now, but does once the clock is set to 2020.
TEST_F(foundationDatesTimeZone, PresentTenseAnswersFollowTheClock) {
    const SystemTimeZone berlin{QTimeZone("Europe/Berlin")};
    const SystemTimeZone mexico{QTimeZone("America/Mexico_City")};
    EXPECT_TRUE(berlin.useDaylightTime());
    EXPECT_EQ(berlin.getRawOffset(), kHour);
    EXPECT_EQ(berlin.getDSTSavings(), kHour);
    EXPECT_FALSE(mexico.useDaylightTime());
    EXPECT_EQ(mexico.getRawOffset(), -6 * kHour);

    clock().set(utcDate("2020-01-15T12:00:00Z"));
    EXPECT_TRUE(mexico.useDaylightTime());
}

TEST_F(foundationDatesTimeZone, FieldOffsetsReadLocalDates) {
    const SystemTimeZone berlin{QTimeZone("Europe/Berlin")};
    UErrorCode status = U_ZERO_ERROR;
    // The field form reads a local date: era, year, month, day, weekday and milliseconds into the
    // day. Noon on 2024-07-01 in Berlin is at +2h.
    EXPECT_EQ(berlin.getOffset(icu::GregorianCalendar::AD, 2024, UCAL_JULY, 1, UCAL_MONDAY,
                               12 * kHour, status),
              2 * kHour);
    EXPECT_EQ(berlin.getOffset(icu::GregorianCalendar::AD, 2024, UCAL_FEBRUARY, 29, UCAL_THURSDAY,
                               12 * kHour, status),
              kHour);
    // Checked before the next call, which is expected to fail.
    EXPECT_TRUE(U_SUCCESS(status));
    berlin.getOffset(icu::GregorianCalendar::AD, 2023, UCAL_FEBRUARY, 29, UCAL_WEDNESDAY,
                     12 * kHour, status);
    // 2023 has no February 29, so the call reports an illegal argument.
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
}

TEST_F(foundationDatesTimeZone, IcuDefaultZoneFollowsTheClock) {
    // Keeps a copy of the current default, because the default zone is process-wide and would leak
    // into other tests.
    const std::unique_ptr<icu::TimeZone> previous(icu::TimeZone::createDefault());
    clock().setZone(QTimeZone("America/Mexico_City"));
    // After adoption, ICU's default follows the clock's zone at each use. Changing the clock's
    // zone changes the answer without adopting again.
    SystemTimeZone::adoptAsIcuDefault(clock());

    const auto offsetOfDefault = [] {
        const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        // createDefault returns a new object on each call, and each one must be a SystemTimeZone.
        EXPECT_NE(dynamic_cast<const SystemTimeZone*>(zone.get()), nullptr);
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(utcMillis("2025-07-01T12:00:00Z"), false, raw, dst, status);
        return raw + dst;
    };
    EXPECT_EQ(offsetOfDefault(), -6 * kHour);
    clock().setZone(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(offsetOfDefault(), 2 * kHour);

    // adoptDefault takes ownership, so it gets a clone while previous deletes its own copy.
    icu::TimeZone::adoptDefault(previous->clone());
}

TEST_F(foundationDatesTimeZone, FactoriesAlwaysGiveOurZone) {
    // An unknown calendar type gives nullptr instead of a calendar.
    EXPECT_EQ(IcuDates::createCalendar(QStringLiteral("klingon")), nullptr);
    for (const char* id : {"gregorian", "buddhist", "hebrew", "islamic", "islamic-civil",
                           "japanese", "chinese", "persian"}) {
        const auto calendar = IcuDates::createCalendar(QString::fromLatin1(id));
        ASSERT_TRUE(calendar) << id;
        // Each calendar keeps the type asked for, and its zone is a SystemTimeZone.
        EXPECT_STREQ(calendar->getType(), id);
        const auto* zone = dynamic_cast<const SystemTimeZone*>(&calendar->getTimeZone());
        ASSERT_NE(zone, nullptr) << id;
        // Made without a zone: the clock's.
        EXPECT_EQ(zone->qTimeZone().id(), QByteArray("Europe/Berlin"));
    }
    const auto pattern = IcuDates::createPatternFormat(QStringLiteral("EEE dd MMM"));
    ASSERT_TRUE(pattern);
    EXPECT_NE(dynamic_cast<const SystemTimeZone*>(&pattern->getTimeZone()), nullptr);
    // 23:30Z on March 5 is 00:30 on March 6 in Berlin's CET, so both day and weekday roll over.
    EXPECT_EQ(IcuDates::format(*pattern, utcDate("2024-03-05T23:30:00Z")),
              QStringLiteral("Wed 06 Mar"));

    const auto style = IcuDates::createTimeStyleFormat(
        icu::DateFormat::kShort, QTimeZone("America/Mexico_City"), icu::Locale("en_GB"));
    ASSERT_TRUE(style);
    EXPECT_NE(dynamic_cast<const SystemTimeZone*>(&style->getTimeZone()), nullptr);
    // 12:00Z at -06:00 is 06:00. After setZone to Kolkata's +05:30 the same instant reads 17:30.
    EXPECT_EQ(IcuDates::format(*style, utcDate("2025-07-01T12:00:00Z")), QStringLiteral("06:00"));

    // A formatter kept across a zone change is given the new rules.
    IcuDates::setZone(*style, QTimeZone("Asia/Kolkata"));
    EXPECT_EQ(IcuDates::format(*style, utcDate("2025-07-01T12:00:00Z")), QStringLiteral("17:30"));
}

}  // namespace
}  // namespace talvor
