// Our windows open on the free area of the screen: below the strip, also where no window
// manager keeps them off it, and wholly on the screen.
#include "platform/PreferenceStore.h"
#include "platform/Screens.h"
#include "platform/StatusBar.h"
#include "platform/StatusBarPanel.h"
#include "platform/WindowManagerHints.h"
#include "platform/WindowPlacement.h"

#include "support/FakeScreens.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QWidget>

using namespace talvor::platform;

namespace {

// This is a single 800×600 screen at the origin, shared by the placement tests below.
const QRectF kScreen(0, 0, 800, 600);

// Reservations are kept by owner and persist from one case to the next, so each case's expected
// free area counts every band still held.
TEST(platformScreensFreeArea, BandsAlongTheTopAndBottomAreLeftOut) {
    talvor::test::FakeScreens screens({kScreen});
    // These ints serve only as distinct addresses to own reservations.
    const int strip = 0;
    const int dock = 0;
    const int window = 0;
    struct Case {
        const char* name;
        const void* owner;
        QRectF area;
        QRectF free;
    };
    const Case cases[] = {
        {"nothing kept", nullptr, {}, kScreen},
        {"the strip across the top", &strip, QRectF(0, 0, 800, 24), QRectF(0, 24, 800, 576)},
        {"a short strip at the top right", &strip, QRectF(500, 0, 300, 24),
         QRectF(0, 24, 800, 576)},
        {"and a dock along the bottom", &dock, QRectF(0, 560, 800, 40), QRectF(0, 24, 800, 536)},
        {"a window in the middle is no band", &window, QRectF(300, 200, 100, 100),
         QRectF(0, 24, 800, 536)},
        {"released", &dock, QRectF(), QRectF(0, 24, 800, 576)},
    };
    for (const Case& c : cases) {
        if (c.owner != nullptr) {
            Screens::reserve(c.owner, c.area);
        }
        // The bands in force reach their end state only through this order: the strip, the dock,
        // the window that changes nothing, and the dock's release.
        EXPECT_EQ(Screens::shared().freeArea(QPointF(400, 300)), c.free) << c.name;
    }
    // An empty rectangle releases an owner's band. Releasing all three keeps this shared state
    // from leaking into other tests.
    for (const void* owner : {&strip, &dock, &window}) {
        Screens::reserve(owner, QRectF());
    }
    EXPECT_EQ(Screens::shared().freeArea(QPointF(400, 300)), kScreen);
}

TEST(platformWindowPlacement, WindowsOpenWhollyInTheFreeAreaShrunkWhereTheyMayBe) {
    talvor::test::FakeScreens screens({kScreen});
    const int strip = 0;
    Screens::reserve(&strip, QRectF(0, 0, 800, 24));
    const QRect free(0, 24, 800, 576);

    QWidget small;
    small.resize(300, 200);
    placeInFreeArea(small);
    // The centring works out as x = (800 − 300) / 2 = 250 and y = 24 + (576 − 200) / 2 = 212.
    EXPECT_EQ(small.frameGeometry(), QRect(250, 212, 300, 200)) << "centred on the free area";

    QWidget large;
    large.setMinimumSize(400, 300);
    large.resize(900, 700);
    placeInFreeArea(large);
    EXPECT_TRUE(free.contains(large.frameGeometry()));
    // The 400×300 minimum allows the shrink, so the window shrinks to the whole free area,
    // 800×576.
    EXPECT_EQ(large.size(), QSize(800, 576));

    QWidget tooLarge;
    tooLarge.setMinimumSize(500, 700);
    tooLarge.resize(500, 700);
    placeInFreeArea(tooLarge);
    // A minimum height of 700 cannot fit in 576. The window keeps its size, is centred across at x
    // = (800 − 500) / 2 = 150, and has its top pinned at 24.
    EXPECT_EQ(tooLarge.pos(), QPoint(150, 24)) << "its top stays below the strip";

    // Over a window at the top left corner: as near its middle as the free area allows.
    QWidget parent;
    parent.setGeometry(0, 0, 300, 100);
    QDialog sheet(&parent);
    sheet.resize(200, 150);
    placeInFreeArea(sheet, &parent);
    // Centred on the parent, whose middle is (150, 50), the sheet would sit at (50, −25); y is
    // raised to the free area's top, 24.
    EXPECT_EQ(sheet.frameGeometry(), QRect(50, 24, 200, 150));
    Screens::reserve(&strip, QRectF());
}

TEST(platformWindowPlacement, TheShownStripKeepsItsBand) {
    talvor::test::FakeScreens screens({kScreen});
    StatusBar bar;
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    time->setTitle(QStringLiteral("12:00"));
    MemoryPreferenceStore store;
    {
        StatusBarPanel panel(bar, {StatusBarPanel::Mode::Floating, &store});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.move(500, 0);
        // QRect::bottom() is top + height − 1, so the free area starts on the first row below the
        // panel's frame.
        EXPECT_EQ(Screens::shared().freeArea(QPointF(400, 300)).top(),
                  panel.frameGeometry().bottom() + 1);
        panel.hide();
        EXPECT_EQ(Screens::shared().freeArea(QPointF(400, 300)), kScreen) << "hidden";
        panel.show();
    }
    // Destroying the panel releases its band just as hiding it does.
    EXPECT_EQ(Screens::shared().freeArea(QPointF(400, 300)), kScreen) << "gone";
}

// The strip's reserved band in the display's pixels: a scaled screen right of another keeps
// its origin, so the band stays on it (a HiDPI laptop with a monitor beside it).
TEST(platformWindowPlacement, DevicePixelsKeepEachScreensOrigin) {
    struct Case {
        const char* what;
        QRect logical, screen;
        qreal ratio;
        QRect device;
    };
    const Case cases[] = {
        {"unscaled, beside", {1920, 0, 1920, 24}, {1920, 0, 1920, 1080}, 1.0, {1920, 0, 1920, 24}},
        {"scaled, at the origin", {0, 0, 1280, 24}, {0, 0, 1280, 800}, 2.0, {0, 0, 2560, 48}},
        {"scaled, beside", {3840, 0, 1920, 24}, {3840, 0, 1920, 1080}, 2.0, {3840, 0, 3840, 48}},
        {"scaled, below and into it",
         {100, 1500, 800, 24},
         {0, 1440, 1280, 720},
         1.5,
         {150, 1530, 1200, 36}},
    };
    for (const Case& c : cases) {
        // In the "below and into it" case, the offset from the screen's origin, (100, 60), is
        // scaled by 1.5 to (150, 90) and added back to the origin (0, 1440), giving (150, 1530);
        // the size 800×24 becomes 1200×36.
        EXPECT_EQ(devicePixelsOf(c.logical, c.screen, c.ratio), c.device) << c.what;
    }
}

}  // namespace
