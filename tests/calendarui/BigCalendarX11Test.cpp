// The date menu's big calendar on a real X server (Xvfb): the months under a picture (a year
// where the screen holds one), and the moon of a day in its attached window, both seen in a
// screenshot of the screen.
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/DragView.h"
#include "calendarui/MAAttachedWindow.h"
#include "calendarui/ztCalendarController.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/ScreenPixels.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace talvor {
namespace {

// Runs the date menu's big calendar on a live X display with a picture above the months, then
// opens the moon window for 20 June 2026 and checks both in a screenshot of the root window taken
// with import. The month count is the first of 12, 6 and 1 whose window fits the available screen,
// so the largest that fits wins. YellowMoon stands in as the menu extra so the moon is a solid
// yellow disc that a pixel count can find. The fake clock, pinned to 10 June 2026, and the shared
// month count are set before the controller is built and reset once its scope ends.
class YellowMoon : public ztCalendarMenuExtra {
  public:
    QImage mooonImage(Date) override {
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 230, 60));
        painter.drawEllipse(8, 8, 112, 112);
        return image;
    }
    QString addNextMoons(const std::optional<QString>&, Date) override {
        return QStringLiteral("Current Moon: Full Moon");
    }
    void showMenubarCalendarPrefs() override {}
};

// The window of `months` months under the picture, as the test sizes it.
QSize windowFor(int months) {
    // The grid is across by down cells. For 12 months in 4 columns and 3 rows with cells w by h,
    // the window is 4w+20 wide and 3h+374 tall.
    const auto counts = ztCalendarController::Counts::forMonths(months);
    const QSize cell = ztCalendarController::monthCell();
    return {counts.across * cell.width() + 20, counts.down * cell.height() + 274 + 100};
}

// The display is the user's (or xvfb-run's), of any size: the most months of a choice whose
// window fits it.
TEST(calendaruiX11, TheMonthsThatFitWithAPictureAndTheMoonWindowAreOnTheScreen) {
    // Other platforms have no X root window for import to capture.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }
    // import takes the screenshot inside the polling loop below.
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
        GTEST_SKIP() << "import is missing (scripts/setup-deps installs it)";
    }
    test::XdgSandbox sandbox;
    test::FakeClock clock(
        Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc())));
    platform::Clock::setShared(&clock);
    platform::MemoryPreferenceStore store(QStringLiteral("x11"));
    platform::UserDefaults defaults(store);
    // FakeScreens gets the same available rectangle, so the controller places its windows on the
    // screen that is really captured.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    test::FakeScreens screens({QRectF(screen)});
    const QPoint origin = screen.topLeft() + QPoint(20, 20);
    int months = 0;
    for (const int choice : {12, 6, 1}) {
        if (screen.contains(QRect(origin, windowFor(choice)))) {
            months = choice;
            break;
        }
    }
    if (months == 0) {
        GTEST_SKIP() << "the screen (" << screen.width() << "x" << screen.height()
                     << ") holds not even one month under the picture";
    }
    std::cout << "months shown: " << months << "\n";
    // Set before the controller is built so that it reads this count. It is a shared instance, so
    // it is put back to 0 at the end.
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = months;

    {
        ztCalendarController big(clock, defaults, screens);
        YellowMoon moon;
        big.setMenuExtra(&moon);
        QWidget* window = big.window();
        window->move(origin);
        window->show();
        // The picture is shown before the resize, so the window ends at windowFor(months).
        big.showCalBGImg();  // our own picture above the months
        window->resize(windowFor(months));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Gives layout and painting a moment after exposure before the grid is read.
        QTest::qWait(100);
        myCalSettings& settings = big.monthView()->calSettings();
        // The grid must hold exactly the chosen count, e.g. 4 × 3 for 12.
        EXPECT_EQ(settings.cntH() * settings.cntV(), months);
        EXPECT_FALSE(big.pictureWell()->isHidden());

        // The moon of 20 June, pointing at its day.
        myCalProView& view = *big.monthView();
        view.SetLastClick(QPointF(-1, -1));
        QPointF day;
        // If 20 June is not among the drawn days, day stays a null point and the assertion below
        // stops the test.
        for (const auto& month : view.drawnMonths()) {
            for (const auto& d : month.days) {
                if (d.date == QDate(2026, 6, 20)) {
                    day = d.cell.center();
                }
            }
        }
        ASSERT_FALSE(day.isNull());
        big.toggleMoonWindow(QDate(2026, 6, 20), view.mapToGlobal(day));
        ASSERT_NE(big.attachedWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(big.attachedWindow()));
        QWidget* moonView = big.attachedWindow()->view();
        // Global coordinates, to match pixel positions in the root screenshot.
        const QRect moonRect(moonView->mapToGlobal(QPoint(0, 0)), moonView->size());

        const QString path =
            QDir::current().absoluteFilePath(QStringLiteral("big-calendar-x11-screen.png"));
        double calendarShare = 0;
        int yellow = 0;
        // qWaitFor runs the lambda again and again for up to 10000 ms until it returns true,
        // because the server may not have painted yet.
        const bool seen = QTest::qWaitFor(
            [&] {
                // The view's own rendering is the reference that the screenshot is compared with
                // at the view's global origin.
                const QImage calendarPixels = view.grab().toImage();
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"), path});
                const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
                if (shot.isNull()) {
                    return false;
                }
                calendarShare =
                    test::pixelShare(shot, calendarPixels, view.mapToGlobal(QPoint(0, 0)));
                yellow = 0;
                for (int y = moonRect.top(); y <= moonRect.bottom(); ++y) {
                    for (int x = moonRect.left(); x <= moonRect.right(); ++x) {
                        const QRgb p = shot.pixel(x, y);
                        // The moon's fill (250, 230, 60) passes all three bounds. Dark or grey
                        // background pixels fail the red or green bound.
                        yellow += qRed(p) > 220 && qGreen(p) > 200 && qBlue(p) < 110 ? 1 : 0;
                    }
                }
                // The moon rectangle must hold more than 16384 (256 × 256 / 4) yellow pixels, and
                // more than 60 % of the calendar must match.
                return calendarShare > 0.6 && yellow > 256 * 256 / 4;
            },
            10000);
        std::cout << "screenshot: " << path.toStdString() << "\n";
        EXPECT_TRUE(seen) << "calendar " << calendarShare << ", moon pixels " << yellow;
        // Closed while the controller still exists.
        big.closeAttachedWindow();
    }
    // Restores the shared state that other tests see.
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 0;
    platform::Clock::setShared(nullptr);
}

}  // namespace
}  // namespace talvor
