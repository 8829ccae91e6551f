#include "sky/TalvorMoonCalc.h"

#include "foundation/IcuDates.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvor {
namespace {

struct PhaseRow {
    double unix;  // UT
    int kind;     // 0 new, 1 first quarter, 2 full, 3 last quarter
};

struct StateRow {
    double unix;  // UT
    double illumination;
    double phase;
    double age;  // days
    double moonKm;
    double sunKm;
    double moonDiameter;  // degrees
    double sunDiameter;
};

const PhaseRow kPhases[] = {
#define MOON_PHASE_ROWS
#include "MoonTable.inc"
#undef MOON_PHASE_ROWS
};

const StateRow kStates[] = {
#define MOON_STATE_ROWS
#include "MoonTable.inc"
#undef MOON_STATE_ROWS
};

const char* const kKindNames[] = {"new moon", "first quarter", "full moon", "last quarter"};

// Minutes between the series (made Universal Time) and the ephemeris over 2000-2035.
constexpr double kPhaseToleranceMinutes = 1.0;

Date at(const char* zone, int y, int mo, int d, int h = 0, int mi = 0) {
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone)));
}

Date utc(int y, int mo, int d, int h = 0, int mi = 0) {
    return at("UTC", y, mo, d, h, mi);
}

TalvorMoonCalc calcAt(Date date, const char* zone = "UTC", bool southern = false) {
    TalvorMoonCalc moon(date);
    moon.setTimeZone(QTimeZone(zone));
    moon.setDisplayForSouthernHemisphere(southern);
    return moon;
}

double minutesBetween(Date a, Date b) {
    return std::abs(a.timeIntervalSince(b)) / 60.0;
}

QDate localDay(Date date, const char* zone) {
    return date.toQDateTime().toTimeZone(QTimeZone(zone)).date();
}

TEST(skyMoonPhaseDates, AgreeWithAnIndependentEphemeris) {
    double worst[4] = {};
    for (const PhaseRow& row : kPhases) {
        const Date want = Date::fromUnix(row.unix);
        // For a new moon, a moment just after it, so that it is the current lunation's.
        const Date probe = row.kind == 0 ? want.addingTimeInterval(3600) : want;
        const TalvorMoonCalc moon = calcAt(probe);
        const Date got = moon.currentPhases()[static_cast<size_t>(row.kind)];
        EXPECT_LE(minutesBetween(got, want), kPhaseToleranceMinutes)
            << kKindNames[row.kind] << " at "
            << want.toQDateTime().toString(Qt::ISODate).toStdString();
        worst[row.kind] = std::max(worst[row.kind], minutesBetween(got, want) * 60.0);
    }
    for (int kind = 0; kind < 4; ++kind) {
        RecordProperty(std::string("worst_seconds_") + std::to_string(kind),
                       static_cast<int>(std::ceil(worst[kind])));
    }
}

TEST(skyMoonPhaseDates, MeeusWorkedExampleOf1977) {
    // New moon of 1977 February 18, 3h37m42s dynamical time (Meeus, Astronomical Algorithms,
    // example 49.a), from the same series: to its rounding.
    const double want = 2443192.65118;
    EXPECT_NEAR(TalvorMoonCalc::getTruePhase(954, 0.0), want, 1.0 / 86400.0);
}

TEST(skyMoonPhaseDates, EveryDayFindsItsOwnLunation) {
    // The days that a search started from the date's own month never reaches are among these.
    for (QDate day(2000, 1, 1); day < QDate(2035, 1, 1); day = day.addDays(1)) {
        const Date date = utc(day.year(), day.month(), day.day());
        const TalvorMoonCalc moon = calcAt(date);
        const auto& cur = moon.currentPhases();
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        ASSERT_LE(cur[0], date);
        ASSERT_GT(cur[4], date);
        ASSERT_EQ(moon.previousPhases()[4], cur[0]);
        ASSERT_EQ(moon.nextPhases()[0], cur[4]);
        ASSERT_LT(moon.nextFullMoon().timeIntervalSince(date), 31 * 86400.0);
    }
}

// One calculator moved along (as the date item's is, each minute) keeps the phases of a
// lunation while it lasts: across each new moon, forwards and back, it says what a new one
// says.
TEST(skyMoonPhaseDates, AMovedCalculatorAgreesWithANewOne) {
    TalvorMoonCalc moved = calcAt(utc(2024, 12, 1));
    const auto agree = [&moved](Date date) {
        moved.setDate(date);
        const TalvorMoonCalc fresh = calcAt(date);
        SCOPED_TRACE(date.toQDateTime().toString(Qt::ISODate).toStdString());
        ASSERT_EQ(moved.previousPhases(), fresh.previousPhases());
        ASSERT_EQ(moved.currentPhases(), fresh.currentPhases());
        ASSERT_EQ(moved.nextPhases(), fresh.nextPhases());
        ASSERT_EQ(moved.moonPhaseAsInteger(), fresh.moonPhaseAsInteger());
        ASSERT_EQ(moved.nextFullMoon(), fresh.nextFullMoon());
    };
    const Date start = utc(2025, 1, 1);
    for (int step = 0; step < 4 * 400; ++step) {
        ASSERT_NO_FATAL_FAILURE(agree(start.addingTimeInterval(step * 6 * 3600.0)));
    }
    for (int step = 4 * 400; step >= 0; step -= 7) {
        ASSERT_NO_FATAL_FAILURE(agree(start.addingTimeInterval(step * 6 * 3600.0)));
    }
    // Right at a new moon's instant, then a moment either side of it.
    const Date newMoon = calcAt(utc(2025, 6, 10)).nextNewMoon();
    for (const double offset : {0.0, -1.0, 1.0, -60.0, 60.0}) {
        ASSERT_NO_FATAL_FAILURE(agree(newMoon.addingTimeInterval(offset)));
    }
}

TEST(skyMoonPhaseDates, InstantsAreTheSameInEveryZone) {
    // Full moon of 2025-01-13 22:27 UT: the next morning in Tokyo, the afternoon in New York.
    struct Case {
        const char* zone;
        const char* shown;  // "yyyy-MM-dd HH"
    };
    const Case cases[] = {
        {"UTC", "2025-01-13 22"},
        {"Asia/Tokyo", "2025-01-14 07"},
        {"America/New_York", "2025-01-13 17"},
        {"Pacific/Kiritimati", "2025-01-14 12"},
    };
    const Date want = Date::fromUnix(1736807211);  // 22:27 UT (ephemeris)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const TalvorMoonCalc moon = calcAt(at(c.zone, 2025, 1, 10, 12), c.zone);
        EXPECT_LE(minutesBetween(moon.nextFullMoon(), want), kPhaseToleranceMinutes);
        auto format =
            IcuDates::createPatternFormat(QStringLiteral("yyyy-MM-dd HH"), QTimeZone(c.zone));
        ASSERT_TRUE(format);
        EXPECT_EQ(IcuDates::format(*format, moon.nextFullMoon()), QString::fromLatin1(c.shown));
    }
}

TEST(skyMoonPhaseDates, LastAndNextFollowLocalCalendarDays) {
    // Each zone on the day of a phase: through the whole local day the phase stays on the
    // same side; the next local day it has moved. Full moons and last quarters count as next
    // on their own day; new moons and first quarters do not.
    struct Case {
        const char* zone;
        int kind;
        Date event;  // ephemeris moment, UT
    };
    const Case cases[] = {
        {"Asia/Tokyo", 0, Date::fromUnix(1738154155)},           // 2025-01-29 12:36 UT
        {"Europe/Berlin", 0, Date::fromUnix(1738154155)},        // 13:36 local
        {"America/Los_Angeles", 0, Date::fromUnix(1738154155)},  // 04:36 local
        {"Asia/Tokyo", 2, Date::fromUnix(1736807211)},           // 2025-01-13 22:27 UT
        {"America/Los_Angeles", 2, Date::fromUnix(1736807211)},
        {"Australia/Sydney", 1, Date::fromUnix(1738742527)},  // 2025-02-05 08:02 UT
        {"America/New_York", 3, Date::fromUnix(1737491445)},  // 2025-01-21 20:31 UT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << kKindNames[c.kind]);
        const QDate day = localDay(c.event, c.zone);
        const bool todayCounts = c.kind >= 2;
        for (const int hour : {0, 6, 11, 13, 18, 23}) {
            SCOPED_TRACE(hour);
            const TalvorMoonCalc moon =
                calcAt(at(c.zone, day.year(), day.month(), day.day(), hour, 30), c.zone);
            const Date last[] = {moon.lastNewMoon(), moon.lastFirstQuarter(), moon.lastFullMoon(),
                                 moon.lastLastQuarter()};
            const Date next[] = {moon.nextNewMoon(), moon.nextFirstQuarter(), moon.nextFullMoon(),
                                 moon.nextLastQuarter()};
            const Date l = last[c.kind];
            const Date n = next[c.kind];
            EXPECT_LT(localDay(l, c.zone), day);
            EXPECT_GT(c.event.timeIntervalSince(l), 25 * 86400.0);
            if (todayCounts) {
                EXPECT_LE(minutesBetween(n, c.event), kPhaseToleranceMinutes);
            } else {
                EXPECT_GT(localDay(n, c.zone), day);
                EXPECT_GT(n.timeIntervalSince(c.event), 25 * 86400.0);
            }
        }
        const QDate after = day.addDays(1);
        const TalvorMoonCalc moon =
            calcAt(at(c.zone, after.year(), after.month(), after.day(), 0, 30), c.zone);
        const Date last[] = {moon.lastNewMoon(), moon.lastFirstQuarter(), moon.lastFullMoon(),
                             moon.lastLastQuarter()};
        const Date next[] = {moon.nextNewMoon(), moon.nextFirstQuarter(), moon.nextFullMoon(),
                             moon.nextLastQuarter()};
        EXPECT_LE(minutesBetween(last[c.kind], c.event), kPhaseToleranceMinutes);
        EXPECT_GT(next[c.kind].timeIntervalSince(c.event), 25 * 86400.0);
    }
}

// Circular distance of two phase fractions.
double phaseDistance(double a, double b) {
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

// Tolerances of the 1980-epoch method against the ephemeris, 2000-2035. Measured maxima:
// illumination 0.0045, phase 0.00085 (0.31 degree), age 0.025 days (36 minutes), Moon
// distance 6,900 km (its orbit is modelled by the main elliptic term only), Sun distance
// 50,000 km, Moon diameter 0.011 degree, Sun diameter 0.00018 degree.
constexpr double kIlluminationTolerance = 0.006;
constexpr double kPhaseTolerance = 0.0012;
constexpr double kAgeToleranceDays = 0.035;
constexpr double kMoonKmTolerance = 8000.0;
constexpr double kSunKmTolerance = 60000.0;
constexpr double kMoonDiameterTolerance = 0.013;
constexpr double kSunDiameterTolerance = 0.00025;

TEST(skyMoonState, IlluminationPhaseAgeAndSizesAgreeWithAnIndependentEphemeris) {
    for (const StateRow& row : kStates) {
        const TalvorMoonCalc moon = calcAt(Date::fromUnix(row.unix));
        SCOPED_TRACE(Date::fromUnix(row.unix).toQDateTime().toString(Qt::ISODate).toStdString());
        EXPECT_NEAR(moon.moonIllumination(), row.illumination, kIlluminationTolerance);
        EXPECT_LE(phaseDistance(moon.moonPhaseAsDouble(), row.phase), kPhaseTolerance);
        // Ages near 0 and a whole month are the same moment seen from either side.
        const double age = moon.moonAge();
        EXPECT_LE(std::min(std::abs(age - row.age), 29.53058868 - std::abs(age - row.age)),
                  kAgeToleranceDays);
        EXPECT_NEAR(moon.moonDistanceKilometers(), row.moonKm, kMoonKmTolerance);
        EXPECT_NEAR(moon.solDistanceKilometers(), row.sunKm, kSunKmTolerance);
        EXPECT_NEAR(moon.moonAngularDiameter(), row.moonDiameter, kMoonDiameterTolerance);
        EXPECT_NEAR(moon.solAngularDiameter(), row.sunDiameter, kSunDiameterTolerance);
        EXPECT_NEAR(moon.moonDistanceMiles(), moon.moonDistanceKilometers() * 0.62, 1e-6);

        // The band wherever the reference is clear of a band edge by more than the tolerance.
        const double q = row.phase * 100.0;
        bool nearEdge = q < kPhaseTolerance * 100.0 || q > 100.0 - kPhaseTolerance * 100.0;
        for (const double edge : {2.5, 22.5, 27.5, 47.5, 52.5, 73.5, 77.5, 97.5}) {
            nearEdge = nearEdge || std::abs(q - edge) <= kPhaseTolerance * 100.0;
        }
        if (!nearEdge) {
            EXPECT_EQ(moon.moonPhaseAsInteger(), TalvorMoonCalc::getMoonPhaseAsInteger(row.phase));
        }
        // Whole days, hours and minutes of the age add back up to it.
        const double minutes =
            moon.moonAgeDays() * 1440.0 + moon.moonAgeHours() * 60.0 + moon.moonAgeMinutes();
        EXPECT_NEAR(minutes, age * 1440.0, 1.0);
        EXPECT_GE(moon.moonAgeHours(), 0);
        EXPECT_LT(moon.moonAgeHours(), 24);
        EXPECT_GE(moon.moonAgeMinutes(), 0);
        EXPECT_LT(moon.moonAgeMinutes(), 60);
        EXPECT_NEAR(moon.moonAgeOfPhase(), age * 2.0, 0.5 + 1e-9);
    }
}

TEST(skyMoonBands, EdgesOfTheEightBands) {
    struct Case {
        double percent;
        int band;
    };
    constexpr double e = 1e-9;
    const Case cases[] = {
        {0.0, 0},      {2.5 - e, 0}, {2.5, 1},      {22.5 - e, 1}, {22.5, 2},
        {27.5 - e, 2}, {27.5, 3},    {47.5 - e, 3}, {47.5, 4},     {50.0, 4},
        {52.5 - e, 4}, {52.5, 5},    {72.5, 5},     {73.5 - e, 5}, {73.5, 6},
        {77.5 - e, 6}, {77.5, 7},    {97.5 - e, 7}, {97.5, 0},     {100.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TalvorMoonCalc::getMoonPhaseAsInteger(c.percent / 100.0), c.band)
            << c.percent << "%";
    }
}

TEST(skyMoonBands, OutOfRangeFractionsLogAndGiveNewMoon) {
    for (const double phase : {-0.001, 1.001, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
        test::LogCapture log;
        EXPECT_EQ(TalvorMoonCalc::getMoonPhaseAsInteger(phase), 0) << phase;
        EXPECT_TRUE(log.contains(QStringLiteral("Error getMoonPhaseAsInteger"))) << phase;
    }
}

TEST(skyMoonBands, PrecisePhaseInTwentieths) {
    struct Case {
        double phase;
        int want;
    };
    const Case cases[] = {{0.0, 0},    {0.024, 0},  {0.026, 1},  {0.5, 10}, {0.524, 10},
                          {0.526, 11}, {0.974, 19}, {0.976, 20}, {1.0, 20}};
    for (const Case& c : cases) {
        EXPECT_EQ(TalvorMoonCalc::getPreciseMoonPhaseAsInteger(c.phase), c.want) << c.phase;
    }
}

TEST(skyMoonBands, InvalidPhaseSelectorLogsAndSkipsTheCorrections) {
    test::LogCapture log;
    const double k = 1500;
    const double plain = TalvorMoonCalc::getTruePhase(k, 0.1);
    EXPECT_TRUE(log.contains(QStringLiteral("TRUEPHASE called with invalid phase selector!")));
    // Uncorrected: the mean lunation, not a principal phase.
    EXPECT_NEAR(plain, 2415020.75933 + 29.53058868 * (k + 0.1), 0.01);
}

TEST(skyMoonJulian, KnownDatesAndRoundTripsFrom1582To2100) {
    struct Case {
        int y, mo, d, h, mi, s;
        double jd;
    };
    const Case known[] = {
        {2000, 1, 1, 12, 0, 0, 2451545.0},  {1858, 11, 17, 0, 0, 0, 2400000.5},
        {1582, 10, 15, 0, 0, 0, 2299160.5}, {1980, 1, 1, 0, 0, 0, 2444239.5},
        {2001, 1, 1, 0, 0, 0, 2451910.5},   {1977, 2, 18, 3, 37, 42, 2443192.65118},
        {2100, 3, 1, 18, 0, 0, 2488129.25},
    };
    for (const Case& c : known) {
        EXPECT_NEAR(TalvorMoonCalc::julianDateForCivil(c.y, c.mo, c.d, c.h, c.mi, c.s), c.jd, 1e-5)
            << c.y << "-" << c.mo << "-" << c.d;
    }
    int step = 0;
    for (QDate day(1582, 10, 15); day <= QDate(2100, 12, 31); day = day.addDays(7), ++step) {
        const TalvorMoonCalc::Civil want{day.year(), day.month(),     day.day(),
                                         step % 24,  (step * 7) % 60, (step * 13) % 60};
        const double jd = TalvorMoonCalc::julianDateForCivil(want.year, want.month, want.day,
                                                             want.hour, want.minute, want.second);
        ASSERT_EQ(static_cast<qint64>(std::floor(jd + 0.5)), day.toJulianDay());
        // Half a second in: the reading truncates to whole seconds.
        const TalvorMoonCalc::Civil got = TalvorMoonCalc::civilForJulianDate(jd + 0.5 / 86400.0);
        ASSERT_EQ(got, want) << day.toString(Qt::ISODate).toStdString();
    }
    const Date d = utc(2024, 2, 29, 6, 0);
    EXPECT_NEAR(TalvorMoonCalc::julianDateForDate(d), 2460369.75, 1e-9);
    EXPECT_NEAR(TalvorMoonCalc::calendarDateForJulianDate(2460369.75).timeIntervalSince(d), 0.0,
                1e-3);
}

// A few moments with a clear band, north and south.
struct HemisphereCase {
    Date date;
    int band;
    int southPicture;
};

std::vector<HemisphereCase> hemisphereCases() {
    return {
        {utc(2025, 1, 29, 13), 0, 0},  // new moon
        {utc(2025, 2, 2, 12), 1, 7},   // waxing crescent
        {utc(2025, 2, 5, 12), 2, 6},   // first quarter
        {utc(2025, 2, 9, 12), 3, 5},   // waxing gibbous
        {utc(2025, 2, 12, 14), 4, 4},  // full moon
        {utc(2025, 2, 16, 12), 5, 3},  // waning gibbous
        {utc(2025, 2, 20, 18), 6, 2},  // last quarter
        {utc(2025, 2, 24, 12), 7, 1},  // waning crescent
    };
}

TEST(skyMoon, SouthernHemisphereMirrorsOnlyThePicture) {
    for (const HemisphereCase& c : hemisphereCases()) {
        const TalvorMoonCalc north = calcAt(c.date);
        const TalvorMoonCalc south = calcAt(c.date, "UTC", true);
        SCOPED_TRACE(c.band);
        EXPECT_EQ(north.moonPhaseAsInteger(), c.band);
        EXPECT_EQ(north.moonPictureIndex(), c.band);
        EXPECT_EQ(north.moonImageName(), QStringLiteral("MM%1").arg(c.band));
        EXPECT_EQ(south.moonPictureIndex(), c.southPicture);
        EXPECT_EQ(south.moonImageName(), QStringLiteral("MM%1").arg(c.southPicture));
        // The Moon itself is the same for everyone.
        EXPECT_EQ(south.moonPhaseAsInteger(), north.moonPhaseAsInteger());
        EXPECT_EQ(south.moonPhaseAsDouble(), north.moonPhaseAsDouble());
        EXPECT_EQ(south.moonAge(), north.moonAge());
        EXPECT_EQ(south.moonAgeOfPhase(), north.moonAgeOfPhase());
        EXPECT_EQ(south.moonAgeDays(), north.moonAgeDays());
        EXPECT_EQ(south.moonIllumination(), north.moonIllumination());
        EXPECT_EQ(south.moonDistanceKilometers(), north.moonDistanceKilometers());
        EXPECT_EQ(south.currentPhases(), north.currentPhases());
        EXPECT_EQ(south.nextFullMoon(), north.nextFullMoon());
    }
}

TEST(skyMoon, PositionDependsOnlyOnTheInstantNotTheZone) {
    // Either side of the changes to and from daylight time in both hemispheres.
    const Date dates[] = {utc(2025, 1, 15, 3), utc(2025, 3, 30, 3), utc(2025, 7, 15, 3),
                          utc(2025, 10, 26, 3), utc(2025, 4, 6, 3)};
    for (const Date date : dates) {
        const TalvorMoonCalc reference = calcAt(date);
        for (const char* zone : {"Europe/Berlin", "Australia/Sydney", "America/Santiago"}) {
            SCOPED_TRACE(zone);
            const TalvorMoonCalc moon = calcAt(date, zone);
            EXPECT_EQ(moon.moonPhaseAsDouble(), reference.moonPhaseAsDouble());
            EXPECT_EQ(moon.moonIllumination(), reference.moonIllumination());
            EXPECT_EQ(moon.moonDistanceKilometers(), reference.moonDistanceKilometers());
            EXPECT_EQ(moon.currentPhases(), reference.currentPhases());
        }
    }
}

TEST(skyMoon, AgeJustAfterNewMoonStaysNearZeroInTheSouth) {
    // New moon 2025-01-29 12:36 UT.
    const TalvorMoonCalc south = calcAt(utc(2025, 1, 29, 13, 40), "UTC", true);
    EXPECT_LE(south.moonAgeOfPhase(), 1);
    EXPECT_LT(south.moonAge(), 0.1);
    EXPECT_EQ(south.moonAgeDays(), 0);
}

TEST(skyMoon, BlueMoonOnlyForTheSecondFullMoonOfAMonth) {
    struct Case {
        Date date;
        bool blue;
    };
    const Case cases[] = {
        {utc(2015, 7, 31, 10, 43), true},  // second full moon of July 2015
        {utc(2015, 7, 2, 2, 20), false},   // the first one
        {utc(2018, 1, 31, 13, 27), true},  {utc(2018, 3, 31, 12, 37), true},
        {utc(2018, 3, 2, 0, 51), false},   {utc(2020, 10, 31, 14, 49), true},
        {utc(2023, 8, 31, 1, 36), true},   {utc(2023, 8, 1, 18, 32), false},
        {utc(2025, 1, 13, 22, 27), false},  // an ordinary full moon
        {utc(2025, 1, 14, 12, 0), false},   // and the day after, still at full
        {utc(2025, 2, 12, 14, 0), false},  {utc(2025, 2, 13, 4, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toQDateTime().toString(Qt::ISODate).toStdString());
        for (const bool southern : {false, true}) {
            const TalvorMoonCalc moon = calcAt(c.date, "UTC", southern);
            ASSERT_EQ(moon.moonPhaseAsInteger(), 4);
            EXPECT_EQ(moon.isBlueMoon(), c.blue);
            EXPECT_EQ(moon.moonImageName(),
                      c.blue ? QStringLiteral("MMblue") : QStringLiteral("MM4"));
        }
    }
    // Outside the full-moon band there is no blue moon.
    EXPECT_FALSE(calcAt(utc(2015, 7, 28)).isBlueMoon());
}

TEST(skyMoon, PictureComesFromTheFolderOrNotAtAll) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("MM7.png"))));
    // Waning crescent in the north, MM1 in the south.
    const TalvorMoonCalc north = calcAt(utc(2025, 2, 24, 12));
    const TalvorMoonCalc south = calcAt(utc(2025, 2, 24, 12), "UTC", true);
    const auto image = north.mooonImage(dir.path());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(8, 8));
    EXPECT_FALSE(south.mooonImage(dir.path()).has_value());
}

TEST(skyMoon, ChangingDateOrHemisphereRecomputesEverything) {
    TalvorMoonCalc moon = calcAt(utc(2025, 2, 2, 12));
    const double before = moon.moonIllumination();
    const Date nextFull = moon.nextFullMoon();
    moon.setDate(utc(2025, 2, 24, 12));
    EXPECT_NE(moon.moonIllumination(), before);
    EXPECT_GT(moon.nextFullMoon(), nextFull);
    EXPECT_EQ(moon.moonPictureIndex(), 7);
    moon.setDisplayForSouthernHemisphere(true);
    EXPECT_EQ(moon.moonPictureIndex(), 1);
    EXPECT_EQ(moon.moonPhaseAsInteger(), 7);
}

}  // namespace
}  // namespace talvor
