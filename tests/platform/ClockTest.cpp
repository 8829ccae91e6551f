/*
 * Checks both clocks. SystemClock's reading is compared with the C++ system clock, and its zone
 * changes are driven by the TZ variable and by a localtime link in a private folder. FakeClock's
 * manual controls are checked against the signals they raise. Each zone test puts TZ back when it
 * ends, so later tests see the environment they started with.
 */
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>

namespace talvor::platform {
namespace {

TEST(platformSystemClock, TellsTheWallClockTime) {
    SystemClock clock;
    const auto unixNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Both sides are seconds since 1970 as doubles; five seconds of slack covers the gap between
    // the two readings.
    EXPECT_NEAR(clock.now().timeIntervalSince1970(), unixNow, 5.0);
}

TEST(platformSystemClock, NoticesAChangeOfTheZoneVariable) {
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Tokyo");
    SystemClock clock;
    QSignalSpy changed(&clock, &Clock::zoneChanged);
    // TZ has not changed since the clock was made, so a check must stay silent.
    clock.checkZone();
    EXPECT_EQ(changed.count(), 0);
    qputenv("TZ", "America/Mexico_City");
    clock.checkZone();
    // The repeated check sees the value it already knows, which keeps the count at one.
    clock.checkZone();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(clock.currentZone().id(), QByteArray("America/Mexico_City"));
    if (had) {
        qputenv("TZ", old);
    } else {
        qunsetenv("TZ");
    }
}

// timedatectl and the desktops' settings replace the localtime link with a new one, leaving the
// zone file the old link named as it was: the change is heard at once, not at the next
// half-minute poll.
TEST(platformSystemClock, AReplacedZoneLinkIsHeardAtOnce) {
    const test::ScopedEnvVar noTz("TZ", QString());  // back at the end, whatever fails
    QTemporaryDir etc;
    ASSERT_TRUE(etc.isValid());
    const QString link = etc.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Oslo"), link));
    {
        // The clock watches the temporary folder in place of the system one, so the link can be
        // swapped without touching the machine.
        SystemClock clock(etc.path(), nullptr);
        QSignalSpy changed(&clock, &Clock::zoneChanged);
        const QString next = etc.filePath(QStringLiteral("localtime.new"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"), next));
        // The rename swaps the whole link at once, and the zone file the old link named is left
        // alone, so only the link itself changes.
        ASSERT_EQ(
            ::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()), 0);
        // Ten seconds, well inside the half-minute poll, so passing means the swap was noticed by
        // other means.
        EXPECT_TRUE(changed.wait(10000));
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(platformFakeClock, ChangesSayTheirName) {
    test::FakeClock clock(Date::fromReference(10));
    QSignalSpy zone(&clock, &Clock::zoneChanged);
    QSignalSpy jumped(&clock, &Clock::timeJumped);
    clock.advance(5);
    // 10 plus 5 gives 15; between them, advance, setZone and jumpTo raise each signal exactly
    // once.
    EXPECT_EQ(clock.now(), Date::fromReference(15));
    clock.setZone(QTimeZone("Europe/Oslo"));
    clock.jumpTo(Date::fromReference(3600));
    EXPECT_EQ(zone.count(), 1);
    EXPECT_EQ(jumped.count(), 1);
    EXPECT_EQ(clock.currentZone().id(), QByteArray("Europe/Oslo"));
}

}  // namespace
}  // namespace talvor::platform
