/*
 * Checks how TalvorCustomWindow keeps a window on screen. It covers the style mask each window
 * type maps to, and the static snapped and positioned helpers that move a frame onto edges or
 * named spots of a usable area. It also covers the live placement that restores, snaps and saves a
 * widget's frame in the user defaults under frameKey() as "x y w h". The later tests drive the
 * same placement through ztCalendarController and through screens that come and go. FakeScreens
 * supplies the usable areas, and an in-memory preference store holds the defaults.
 */
#include "calendarui/TalvorCustomWindow.h"
#include "calendarui/ztCalendarController.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvor {
namespace {

TEST(calendaruiWindowPlacement, WindowTypesGiveTheirStyles) {
    // Pairs of window type and expected mask: types 0, 4 and the out-of-range -1 share one mask, 1
    // and 2 share another, and 3 has none.
    const int cases[][2] = {{0, 271}, {1, 15}, {2, 15}, {3, 0}, {4, 271}, {-1, 271}};
    for (const auto& c : cases) {
        EXPECT_EQ(TalvorCustomWindow::TalvorGetMaskFromType(c[0]), c[1]) << c[0];
    }
}

TEST(calendaruiWindowPlacement, EdgesWithinTheToleranceSnap) {
    // Tolerance 30 below means an edge snaps only when its gap is strictly less than 30. A bottom
    // at 780 (gap 20) snaps to y 600, while a bottom at 770 (gap exactly 30) stays. Padding moves
    // the target edge inward, so with 5 the bottom lands at 795 and y at 595.
    const QRectF area(0, 24, 1280, 776);  // bottom 800, right 1280
    const struct {
        const char* name;
        QRectF frame;
        qreal padding;
        QPointF expected;
    } cases[] = {
        {"20 above the bottom", {500, 580, 300, 200}, 0, {500, 600}},
        {"31 above the bottom", {500, 569, 300, 200}, 0, {500, 569}},
        {"30 above the bottom", {500, 570, 300, 200}, 0, {500, 570}},
        {"partly off the left", {-50, 300, 300, 200}, 0, {0, 300}},
        {"near the right", {970, 300, 300, 200}, 0, {980, 300}},
        {"near the top", {400, 40, 300, 200}, 0, {400, 24}},
        {"in a corner", {10, 30, 300, 200}, 0, {0, 24}},
        {"with padding", {500, 590, 300, 200}, 5, {500, 595}},
        {"in the middle", {400, 300, 300, 200}, 0, {400, 300}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TalvorCustomWindow::snapped(c.frame, area, 30, c.padding).topLeft(), c.expected)
            << c.name;
    }
}

TEST(calendaruiWindowPlacement, NamedPositionsLieInTheUsableAreaOfAnyScreen) {
    // A second screen right of the first, with a panel of 30 at its top.
    const QRectF area(1280, 30, 1920, 1050);  // right 3200, bottom 1080
    // Worked: right placements give 3200 - 400 = 2800 and bottom ones 1080 - 300 = 780. Centering
    // gives 1280 + (1920 - 400) / 2 = 2040 across and 30 + (1050 - 300) / 2 = 405 down. An unknown
    // name such as "somewhere" centers on both axes.
    const QRectF frame(0, 0, 400, 300);
    const struct {
        const char* name;
        QPointF expected;
    } cases[] = {
        {"center left", {1280, 30 + 375}}, {"center right", {2800, 30 + 375}},
        {"top left", {1280, 30}},          {"top right", {2800, 30}},
        {"bottom left", {1280, 780}},      {"bottom center", {1280 + 760, 780}},
        {"bottom right", {2800, 780}},     {"somewhere", {1280 + 760, 30 + 375}},
    };
    for (const auto& c : cases) {
        const QRectF placed =
            TalvorCustomWindow::positioned(QString::fromLatin1(c.name), frame, area);
        EXPECT_EQ(placed.topLeft(), c.expected) << c.name;
        EXPECT_TRUE(area.contains(placed)) << c.name;
    }
}

TEST(calendaruiWindowPlacement, TheWindowSnapsRestoresAndSavesItsFrame) {
    platform::MemoryPreferenceStore store(QStringLiteral("placement"));
    platform::UserDefaults defaults(store);
    test::FakeScreens screens;  // (0, 24, 1280, 776)
    defaults.setObject(QStringLiteral("300 200 320 240"), TalvorCustomWindow::frameKey());
    // Type 3 restores only the saved size and makes the window frameless; type 1 further down
    // restores the whole frame and keeps the normal border.
    defaults.setInteger(3, QStringLiteral("iWinType"));

    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    TalvorCustomWindow placement(window, defaults, screens);
    EXPECT_EQ(placement.iWinType(), 3);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 320, 240)) << "type 3 takes the size only";

    // 800 - 240 - 20 puts the bottom 20 above the usable bottom, inside the tolerance, so
    // windowMoved snaps y to 560 and saves the snapped frame.
    window.move(600, 800 - 240 - 20);
    placement.windowMoved();
    EXPECT_EQ(window.pos(), QPoint(600, 560));
    EXPECT_EQ(defaults.stringForKey(TalvorCustomWindow::frameKey()),
              QStringLiteral("600 560 320 240"));

    placement.positionWindow(QStringLiteral("top right"));
    EXPECT_EQ(window.pos(), QPoint(960, 24));
    placement.setSnapsToEdges(false);
    window.move(5, 300);
    placement.windowMoved();
    EXPECT_EQ(window.pos(), QPoint(5, 300)) << "snapping off";

    // The second placement reads the frame the first one saved last, top right after
    // positionWindow, from the same defaults.
    defaults.setInteger(1, QStringLiteral("iWinType"));
    QWidget framed;
    TalvorCustomWindow restored(framed, defaults, screens);
    EXPECT_FALSE(framed.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(framed.geometry(), QRect(960, 24, 320, 240)) << "the whole frame comes back";
}

// The big calendar window hangs under the date item until the user moves it; then it snaps to
// the screen's edges, keeps its frame and opens there again, in this run and the next.
TEST(calendaruiWindowPlacement, TheBigCalendarWindowStaysWhereTheUserPutsIt) {
    test::XdgSandbox sandbox;
    test::FakeClock clock{
        Date::fromQDateTime(QDateTime(QDate(2025, 3, 4), QTime(10, 0), QTimeZone::utc())),
        QTimeZone::utc()};
    // The shared clock points at a local, so it is cleared at the end.
    platform::Clock::setShared(&clock);
    platform::MemoryPreferenceStore store(QStringLiteral("placement"));
    platform::UserDefaults defaults(store);
    test::FakeScreens screens;  // (0, 24, 1280, 776)
    const QRectF dateItem(800, 0, 120, 24);
    QSize size;
    {
        // The block destroys the first controller before the second is built, so the second run
        // starts only from what the defaults hold.
        ztCalendarController big(clock, defaults, screens);
        ASSERT_NE(big.placement(), nullptr);
        QWidget* window = big.window();
        big.belowView(dateItem);
        window->show();
        EXPECT_EQ(window->y(), 24) << "under the date item";
        size = window->size();

        // Dropped 15 points from the left edge: it snaps onto it, and the frame is kept.
        window->move(15, 300);
        const QString kept = QStringLiteral("0 300 %1 %2").arg(size.width()).arg(size.height());
        // The saved string may appear only once queued events are handled, so it is polled for up
        // to 5 seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return defaults.stringForKey(TalvorCustomWindow::frameKey()) == kept; }, 5000))
            << defaults.stringForKey(TalvorCustomWindow::frameKey()).toStdString();
        EXPECT_EQ(window->pos(), QPoint(0, 300));
        window->hide();
        // Once the user has moved the window, belowView leaves it there instead of hanging it
        // under the date item again.
        big.belowView(dateItem);
        EXPECT_EQ(window->pos(), QPoint(0, 300)) << "opens where it was left";
    }
    ztCalendarController again(clock, defaults, screens);
    again.belowView(dateItem);
    EXPECT_EQ(again.window()->geometry(), QRect(QPoint(0, 300), size)) << "the next run too";
    again.placement()->positionWindow(QStringLiteral("top right"));
    EXPECT_EQ(again.window()->pos(), QPoint(1280 - size.width(), 24));
    platform::Clock::setShared(nullptr);
}

// A monitor unplugged or asleep: the window manager moves the window onto the screen left,
// which is not the user's choice. The frame stays, and the window goes back to it when the
// monitor returns; a move of the user's afterwards is kept again.
TEST(calendaruiWindowPlacement, AMonitorAwayKeepsTheWindowsPlace) {
    platform::MemoryPreferenceStore store(QStringLiteral("placement"));
    platform::UserDefaults defaults(store);
    const QRectF left(0, 24, 1280, 776);
    const QRectF right(1280, 0, 1920, 1080);
    test::FakeScreens screens({left, right});
    // The saved frame lies on the right screen, since x 1500 is past the left one's 1280.
    defaults.setObject(QStringLiteral("1500 300 320 240"), TalvorCustomWindow::frameKey());
    defaults.setInteger(1, QStringLiteral("iWinType"));
    const auto saved = [&] { return defaults.stringForKey(TalvorCustomWindow::frameKey()); };

    QWidget window;
    TalvorCustomWindow placement(window, defaults, screens);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.geometry(), QRect(1500, 300, 320, 240));

    screens.setAreas({left});
    // With the right screen gone, a move by the window manager must not overwrite the saved frame.
    // The 1.5 second wait shows that no return happens later either.
    placement.screensChanged();
    window.move(900, 300);  // as the window manager does
    EXPECT_EQ(saved(), QStringLiteral("1500 300 320 240"));
    const QRect moved = window.geometry();
    QTest::qWait(1500);
    EXPECT_EQ(window.geometry(), moved) << "no screen to go back to yet";

    screens.setAreas({left, right});
    // Once the screen is back, the window returns to the saved frame, possibly after a delay,
    // hence the poll.
    placement.screensChanged();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.geometry() == QRect(1500, 300, 320, 240); }, 5000))
        << "back on the monitor: " << window.x() << "," << window.y();
    window.move(1600, 400);
    const QRect g = window.geometry();
    // The expected string is built from the geometry actually reached. 1600 and 400 lie far from
    // every edge of the right screen, so no snap applies.
    const QString kept = QStringLiteral("%1 %2 320 240").arg(g.x()).arg(g.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved() == kept; }, 5000)) << saved().toStdString();
}

}  // namespace
}  // namespace talvor
