/*
 * Tests for the big month-calendar window and its helpers: month layout on resize, keyboard
 * stepping, window style, start-day and second-calendar settings, placement, zoom, mouse clicks
 * with modifiers, background pictures, photos, fonts, the settings menu and printing. It also
 * tests the heads-up panel, the gadget window and the attached-window geometry. Each test builds
 * its own ztCalendarController from the fixture's fake clock, in-memory defaults and fake screens.
 * Shared singletons such as TalvorCalPrefsSettings, the shared process launcher and the shared
 * clock outlive a single test. Tests that change them set them back at the end so later tests in
 * the same program start from defaults.
 */
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/DragView.h"
#include "calendarui/GadgetController.h"
#include "calendarui/HUDWindow.h"
#include "calendarui/MAAttachedWindow.h"
#include "calendarui/TalvorCustomWindow.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/TalvorDateSettings.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/ProcessLauncher.h"
#include "platform/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/FakeSystemEvents.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendar>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace talvor {
namespace {

using Counts = ztCalendarController::Counts;

// A fixed UTC instant at noon, so the view's current day, "today" marks and date-named picture
// requests are the same on every run and in every time zone.
const Date kNow =
    Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc()));

// Menu-extra double that records each date the controller asks a moon picture for, so tests can
// check which day a click reached.
class Moon : public ztCalendarMenuExtra {
  public:
    // Draws a 64 x 64 transparent image with a pale yellow disc inset 4 pixels. The controller is
    // expected to show it at 256 x 256, so the label size checked later comes from the
    // controller's scaling, not from this image.
    QImage mooonImage(Date date) override {
        asked.push_back(date);
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setBrush(QColor(250, 240, 120));
        painter.drawEllipse(4, 4, 56, 56);
        return image;
    }
    // Returns fixed text whatever the date, so the moon label's tool tip can be compared exactly.
    QString addNextMoons(const std::optional<QString>&, Date) override {
        return QStringLiteral("Current Moon: Full Moon");
    }
    void showMenubarCalendarPrefs() override {}
    // Appended on every mooonImage call; the last entry is the day of the most recent request.
    std::vector<Date> asked;
};

// Fixture giving each test a sandboxed XDG tree, a fake clock, in-memory defaults and fake
// screens.
class calendaruiBigCalendarWindow : public ::testing::Test {
  protected:
    // Installs the fake clock as the shared one before any controller is built, so code reading
    // the shared clock sees kNow.
    calendaruiBigCalendarWindow() { platform::Clock::setShared(&clock); }
    // Clears the shared clock pointer before the fake clock member is destroyed, so nothing is
    // left pointing at a dead object.
    ~calendaruiBigCalendarWindow() override { platform::Clock::setShared(nullptr); }

    // Declared first so the sandboxed directories exist before the other members, and are removed
    // last.
    test::XdgSandbox sandbox;
    // Starts at kNow in UTC; tests move it forward with advance().
    test::FakeClock clock{kNow, QTimeZone::utc()};
    // Backing store for defaults; it must be declared before defaults, which is built from it in
    // declaration order.
    platform::MemoryPreferenceStore store{QStringLiteral("test")};
    platform::UserDefaults defaults{store};
    // Fake screens; the placement and zoom tests expect a 1280 x 800 screen whose usable area
    // starts at y 24 and is 776 high.
    test::FakeScreens screens;
};

// monthsForResize(chosen, current, fits) picks the grid after a resize. Grids that fit within the
// chosen count are taken as they are. Larger ones are cut to the count: with 6 chosen, 4 x 2
// fitting gives 4 x 1, and with 12, 13 x 1 gives 12 x 1. If the fitting grid would exceed a small
// choice, the current grid is kept: 2 x 2 for 3 stays 1 x 1.
TEST_F(calendaruiBigCalendarWindow, ResizingLaysOutNoMoreMonthsThanChosen) {
    const struct {
        int chosen;
        Counts current, fits, expected;
    } cases[] = {
        {1, {3, 2}, {4, 4}, {1, 1}},
        {3, {3, 2}, {3, 2}, {3, 1}},
        {3, {1, 4}, {1, 4}, {1, 3}},
        {3, {1, 1}, {3, 1}, {3, 1}},
        {3, {1, 1}, {2, 2}, {1, 1}},  // four would be too many: kept
        {6, {2, 2}, {3, 3}, {2, 2}},  // nine is not below seven
        {6, {2, 2}, {3, 2}, {3, 2}},
        {6, {4, 2}, {4, 2}, {4, 1}},
        {12, {5, 3}, {5, 3}, {5, 2}},
        {12, {2, 7}, {2, 7}, {2, 6}},
        {12, {13, 1}, {13, 1}, {12, 1}},
        {12, {4, 3}, {0, 0}, {1, 1}},  // a window smaller than one month still shows one
        {7, {1, 1}, {2, 5}, {2, 5}},
        // As many as fit, at most a year, the months nearest their own shape.
        {0, {1, 1}, {2, 5}, {2, 5}},
        {0, {4, 3}, {8, 5}, {4, 3}},
        {0, {1, 1}, {13, 1}, {12, 1}},
        {0, {1, 1}, {1, 13}, {1, 12}},
    };
    // Each case is checked on its own; the streamed text names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(ztCalendarController::monthsForResize(c.chosen, c.current, c.fits), c.expected)
            << c.chosen << ": " << c.current.across << "x" << c.current.down << " fits "
            << c.fits.across << "x" << c.fits.down;
    }
}

// Stored pane choices are mapped to month counts, window layers and window types.
TEST_F(calendaruiBigCalendarWindow, StoredChoicesMapToMonthsLayersAndStyles) {
    // The number the calendar pane stores; any other value shows as many as fit (0).
    const int months[][2] = {{1, 1}, {6, 6}, {12, 12}, {3, 0}, {0, 0}, {2, 0}, {7, 0}, {-1, 0}};
    for (const auto& m : months) {
        EXPECT_EQ(ztCalendarController::monthsOfChoice(m[0]), m[1]) << m[0];
    }
    // Layer choice 0 maps to -1 and 1 to 0, 2 to 1, and an unknown choice such as 5 falls back to
    // 0 like choice 1.
    const int layers[][2] = {{0, -1}, {1, 0}, {2, 1}, {5, 0}};
    for (const auto& l : layers) {
        EXPECT_EQ(ztCalendarController::getWindowLayer(l[0]), l[1]) << l[0];
    }
    // getWindowType returns false for choice 1 and true for choice 0.
    EXPECT_FALSE(ztCalendarController::getWindowType(1));
    EXPECT_TRUE(ztCalendarController::getWindowType(0));
}

// Key presses move the selected day of the month view; the window must be shown so it receives the
// clicks.
TEST_F(calendaruiBigCalendarWindow, KeysStepDaysAndMonths) {
    ztCalendarController big(clock, defaults, screens);
    myCalProView& view = *big.monthView();
    big.window()->show();
    // The view starts on the fake clock's day, not the machine's.
    ASSERT_EQ(view.oCurDate(), QDate(2026, 6, 10));
    // Steps run in order, each starting from the previous result. Right and Left move one day,
    // Control with them one month keeping the day, and C returns to the clock's day.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QDate expected;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, {2026, 6, 11}},
        {Qt::Key_Right, Qt::ControlModifier, {2026, 7, 11}},
        {Qt::Key_Left, Qt::ControlModifier, {2026, 6, 11}},
        {Qt::Key_Left, Qt::NoModifier, {2026, 6, 10}},
        {Qt::Key_Left, Qt::NoModifier, {2026, 6, 9}},
        {Qt::Key_C, Qt::NoModifier, {2026, 6, 10}},
    };
    for (const auto& s : steps) {
        QTest::keyClick(big.window(), s.key, s.modifiers);
        EXPECT_EQ(view.oCurDate(), s.expected) << s.key;
    }
    // Escape hides the window rather than leaving it shown.
    QTest::keyClick(big.window(), Qt::Key_Escape);
    EXPECT_FALSE(big.window()->isVisible());
}

// With six months chosen, growing the view past six months' room still shows six, and shrinking
// shows what fits.
TEST_F(calendaruiBigCalendarWindow, ALargerWindowShowsMoreMonthsUpToTheChoice) {
    // The shared settings instance outlives this test, so it is reset to 0 at the end.
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 6;
    ztCalendarController big(clock, defaults, screens);
    myCalSettings& settings = big.monthView()->calSettings();
    EXPECT_EQ(big.NoOfCal(), 6);
    big.window()->show();
    // monthCell is the room one month needs. Adding 10 pixels to three cells each way gives room
    // for 3 x 3 = 9, so the grid must be cut to six.
    const QSize cell = ztCalendarController::monthCell();
    big.monthView()->resize(cell.width() * 3 + 10, cell.height() * 3 + 10);
    // Resizing the view alone does not change the layout; relayout is called to recompute it.
    big.relayout();
    // Nine fit but only six are chosen, and 3 x 2 keeps the three columns that fit.
    EXPECT_EQ((Counts{settings.cntH(), settings.cntV()}), (Counts{3, 2})) << "nine fit, six shown";
    big.monthView()->resize(cell.width() + 10, cell.height() * 2 + 10);
    big.relayout();
    // One column and two rows fit, and two is within the choice, so 1 x 2 is used.
    EXPECT_EQ((Counts{settings.cntH(), settings.cntV()}), (Counts{1, 2}));
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 0;
}

// Window type and image scaling come from the shared preferences and are read when the window is
// shown. A new controller is built per case so no state carries between cases.
TEST_F(calendaruiBigCalendarWindow, WindowStyleAndPictureScalingFollowTheSettings) {
    TalvorCalPrefsSettings& prefs = TalvorCalPrefsSettings::sharedInstance();
    const struct {
        int winType;
        int scaling;
        bool movable;
        // For a 100 x 50 picture, scaling 0 fits it keeping its 2:1 shape (200 x 100), 1 leaves it
        // at its own size, and 2 stretches it to the whole well.
        QSize picture;  // a 100 x 50 picture in a 200 x 200 well
    } cases[] = {
        {8223, 0, true, {200, 100}},
        {0, 1, false, {100, 50}},
        {3, 2, true, {200, 200}},
    };
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (const auto& c : cases) {
        prefs.CalendarWinType = c.winType;
        prefs.CalendarImageScaleing = c.scaling;
        ztCalendarController big(clock, defaults, screens);
        big.window()->show();  // reads the settings
        // Only the movable styles show the size grip.
        EXPECT_EQ(big.isMovableByBackground(), c.movable) << c.winType;
        EXPECT_EQ(big.sizeGrip()->isVisible(), c.movable) << c.winType;
        big.pictureWell()->setImage(picture);
        big.pictureWell()->resize(200, 200);
        EXPECT_EQ(big.pictureWell()->pictureRect().size(), c.picture) << c.scaling;

        // A drag on the panel's own background moves it only when it may.
        big.window()->move(100, 100);
        QWidget* window = big.window();
        // The press at (5, 5) is on the panel's own background, not on a child.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(5, 5));
        // A move event with the button held is built and sent by hand. QTest::mouseMove does not
        // carry the pressed buttons on a widget.
        QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), window->mapToGlobal(QPointF(45, 25)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(45, 25));
        // The drag goes from (5, 5) to (45, 25), a 40 x 20 offset, so a movable window goes from
        // (100, 100) to (140, 120) and a fixed one stays put.
        EXPECT_EQ(window->pos(), c.movable ? QPoint(140, 120) : QPoint(100, 100)) << c.winType;
    }
    // Restores the shared window type and scaling for the tests that follow.
    prefs.resetPrefsToDefaults();
}

// The start day and week-number settings are reread when the distributed update notification
// arrives, and on updateCalPrefs.
TEST_F(calendaruiBigCalendarWindow, TheStartDayChoiceArrivesByNotification) {
    ztCalendarController big(clock, defaults, screens);
    myCalSettings& settings = big.monthView()->calSettings();
    defaults.setInteger(2, QStringLiteral("iStartDay"));  // Tuesday in the pane's list
    defaults.setInteger(1, QStringLiteral("iShowWeek"));
    // The distributed notification is delivered asynchronously, so the test waits up to five
    // seconds for the new first day instead of checking at once.
    platform::DistributedNotificationCenter::defaultCenter().post(
        QStringLiteral("TalvorUpdateCalNotification"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.firstDay() == 2; }, 5000));
    EXPECT_EQ(settings.showWeekNum(), 1);
    // A stored index beyond the list is not clamped to the last day; it falls back to index 0.
    defaults.setInteger(9, QStringLiteral("iStartDay"));  // out of range: the first item
    big.updateCalPrefs();
    EXPECT_EQ(settings.firstDay(), 0);
    // Once a pane has written the one first-weekday key, the old one decides nothing.
    defaults.setInteger(2, QStringLiteral("iStartDay"));
    defaults.setInteger(5, QStringLiteral("FirstDayOfWeek"));  // Thursday
    big.updateCalPrefs();
    EXPECT_EQ(settings.firstDay(), 4);
}

// The calendar pane's "Second calendar" marks where that calendar's months begin in the big
// calendar as in the mini calendar, as soon as the pane says it changed: a bar down the day's
// edge and the day in that calendar as its tool tip. The grids are Gregorian, so choosing the
// Gregorian calendar marks nothing.
TEST_F(calendaruiBigCalendarWindow, TheSecondCalendarsMonthStartsAreMarked) {
    // Six months make the drawn range cross several months of the second calendar, so more than
    // one month start can be marked.
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 6;
    ztCalendarController big(clock, defaults, screens);
    big.window()->show();
    // A fixed geometry makes the number of drawn months and the cell rectangles stable across
    // runs.
    big.window()->setGeometry(100, 100, 900, 700);
    myCalProView& view = *big.monthView();
    // The month colour is set so the marker bar can be recognised by its exact pixel colour.
    view.setCalColorMonth(QColor(0, 160, 0));
    QImage shot;
    // Draws the months into a fresh white image and gathers the days each drawn month reports as
    // second-calendar month starts. drawnMonths is read after drawMonths, so each call reflects
    // the current settings.
    const auto marks = [&] {
        shot = QImage(view.size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        view.drawMonths(painter, view.rect(), true);
        painter.end();
        QList<QDate> out;
        for (const auto& month : view.drawnMonths()) {
            out << month.auxMonthStarts;
        }
        return out;
    };
    // Stores or removes the second-calendar choice, then posts the local PrefsChanged
    // notification. The tests read the marks right after, so that notification is expected to act
    // at once.
    const auto choose = [&](const char* calendar) {
        if (calendar) {
            defaults.setObject(QString::fromLatin1(calendar), QStringLiteral("SecondaryCalendar"));
        } else {
            defaults.removeObjectForKey(QStringLiteral("SecondaryCalendar"));
        }
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("PrefsChanged"));
    };
    // With no second calendar stored, no day is marked.
    EXPECT_TRUE(marks().isEmpty()) << "no second calendar";

    // Qt's own Islamic civil calendar tells the days independently of ICU.
    const QCalendar civil(QCalendar::System::IslamicCivil);
    choose("islamic-civil");
    const QList<QDate> shown = marks();
    QList<QDate> expected;
    // Every drawn day whose Islamic civil day-of-month is 1 is expected, in the same order the
    // view lists them.
    for (const auto& month : view.drawnMonths()) {
        for (const auto& day : month.days) {
            if (civil.partsFromDate(day.date).day == 1) {
                expected << day.date;
            }
        }
    }
    // Guards against a range too short to hold any civil month start, which would let an empty
    // list pass the comparison.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(shown, expected);
    // Seen: the bar in the month colour at the day's left edge, none at the day after.
    for (const auto& month : view.drawnMonths()) {
        for (const auto& day : month.days) {
            if (day.date == expected.front()) {
                // One pixel inside the cell's left edge, at mid-height, is where the bar is drawn.
                const QPoint edge(static_cast<int>(day.cell.left() + 1),
                                  static_cast<int>(day.cell.center().y()));
                EXPECT_EQ(shot.pixelColor(edge), QColor(0, 160, 0));
                // The tool tip at the marked day must name that day's year in the second calendar.
                const QString year = QString::number(civil.partsFromDate(day.date).year);
                EXPECT_TRUE(view.toolTipAt(day.cell.center()).value_or(QString()).contains(year))
                    << view.toolTipAt(day.cell.center()).value_or(QString()).toStdString();
            }
        }
    }

    choose("hebrew");
    // The Hebrew calendar has its own month starts, and the day before one is not marked.
    EXPECT_TRUE(marks().contains(QDate(2026, 6, 16))) << "1 Tammuz 5786";
    EXPECT_FALSE(marks().contains(QDate(2026, 6, 15)));
    // The grid is already Gregorian, so choosing Gregorian marks nothing.
    choose("gregorian");
    EXPECT_TRUE(marks().isEmpty());
    choose(nullptr);
    EXPECT_TRUE(marks().isEmpty());
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 0;
}

// The second calendar's month name goes where the day's number is not, wherever the pane
// puts the number and however large the window makes the days; with room it is drawn.
TEST_F(calendaruiBigCalendarWindow, TheSecondCalendarsMonthNameKeepsOffTheDayNumber) {
    // For each window size and each of nine day-number positions, the second calendar's green
    // month name must not touch the day number's rectangle.
    ztCalendarController big(clock, defaults, screens);
    big.window()->show();
    myCalProView& view = *big.monthView();
    const QColor green(0, 160, 0);
    view.setCalColorMonth(green);
    defaults.setObject(QStringLiteral("hebrew"), QStringLiteral("SecondaryCalendar"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("PrefsChanged"));
    // A pixel counts as green when its green channel exceeds both red and blue by more than 60.
    // Antialiased name edges still count, while grey or black text does not.
    const auto isGreen = [](QColor c) {
        return c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    struct Size {
        int months;
        QSize window;
    };
    int named = 0;
    // Two six-month sizes of different shape and one single-month size give day cells of different
    // sizes.
    for (const Size& size : {Size{6, {900, 700}}, Size{6, {1200, 500}}, Size{1, {900, 700}}}) {
        TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = size.months;
        // The shared month count is reread before the geometry is set, then pending events run so
        // the new layout is in place before drawing.
        big.updateCalPrefs();
        big.window()->setGeometry(QRect(QPoint(40, 40), size.window));
        QApplication::processEvents();
        for (int location = 1; location <= 9; ++location) {
            SCOPED_TRACE(QStringLiteral("%1 months, %2x%3, number at %4")
                             .arg(size.months)
                             .arg(size.window.width())
                             .arg(size.window.height())
                             .arg(location)
                             .toStdString());
            // Each of the nine positions 1 to 9 puts the day number somewhere else in the cell.
            view.setCalDayNoLocation(location);
            QImage shot(view.size(), QImage::Format_ARGB32);
            shot.fill(Qt::white);
            QPainter painter(&shot);
            view.drawMonths(painter, view.rect(), true);
            painter.end();
            int starts = 0;
            for (const auto& month : view.drawnMonths()) {
                for (const auto& day : month.days) {
                    if (!month.auxMonthStarts.contains(day.date)) {
                        continue;
                    }
                    ++starts;
                    // The bar down the left edge is the month colour by design.
                    const QRect cell = day.cell.toAlignedRect().adjusted(4, 0, 0, 0);
                    // The number's rectangle is clipped to the same shortened cell, so only the
                    // area counted below is compared.
                    const QRect number = day.number.toAlignedRect() & cell;
                    int onNumber = 0;
                    int inCell = 0;
                    for (int y = cell.top(); y <= cell.bottom(); ++y) {
                        for (int x = cell.left(); x <= cell.right(); ++x) {
                            // Cells near the view's edge may reach outside the shot, so only
                            // pixels inside the image are read.
                            if (shot.rect().contains(x, y) && isGreen(shot.pixelColor(x, y))) {
                                ++inCell;
                                onNumber += number.contains(x, y) ? 1 : 0;
                            }
                        }
                    }
                    EXPECT_EQ(onNumber, 0) << "the name over the number of "
                                           << day.date.toString(Qt::ISODate).toStdString();
                    // A cell counts as named when any green remains in it; a name left out for
                    // lack of room is allowed, but across all sizes at least one must be drawn.
                    named += inCell > 0 ? 1 : 0;
                }
            }
            // Every position must meet at least one month start, or the overlap check would prove
            // nothing.
            EXPECT_GT(starts, 0);
        }
    }
    EXPECT_GT(named, 0) << "no name drawn at any size";
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 0;
}

// The placement's seven named positions are in the window's settings menu.
TEST_F(calendaruiBigCalendarWindow, TheSettingsMenuMovesTheWindowToNamedPositions) {
    // The menu's move items place the window on the 1280 x 800 fake screen, whose usable area
    // starts at y 24, and store the new frame.
    ztCalendarController big(clock, defaults, screens);
    big.window()->show();
    big.window()->setGeometry(300, 300, 400, 300);
    auto* places = big.settingsMenu()->findChild<QMenu*>(QStringLiteral("moveWindowMenu"));
    ASSERT_NE(places, nullptr);
    const QSize size = big.window()->size();
    // Right and bottom alignments put the window's far edge on the screen edge; for a 400 x 300
    // window, right is 880 and bottom 500.
    const int right = 1280 - size.width();
    const int bottom = 800 - size.height();
    // Centred within the usable height 776 below y 24; a 300 high window gives 24 + 238 = 262.
    const int middle = 24 + (776 - size.height()) / 2;
    const struct {
        const char* title;
        QPoint topLeft;
    } cases[] = {
        {"Top Left", {0, 24}},
        {"Top Right", {right, 24}},
        {"Center Left", {0, middle}},
        {"Center Right", {right, middle}},
        {"Bottom Left", {0, bottom}},
        {"Bottom Center", {(1280 - size.width()) / 2, bottom}},
        {"Bottom Right", {right, bottom}},
    };
    // Exactly these seven items must be in the submenu, no more.
    ASSERT_EQ(places->actions().size(), static_cast<int>(std::size(cases)));
    for (const auto& c : cases) {
        QAction* action = nullptr;
        // The last action whose text matches is taken; the count check above rules out stray
        // items.
        for (QAction* a : places->actions()) {
            if (a->text() == QLatin1String(c.title)) {
                action = a;
            }
        }
        ASSERT_NE(action, nullptr) << c.title;
        action->trigger();
        EXPECT_EQ(big.window()->geometry().topLeft(), c.topLeft) << c.title;
        // The frame is stored as "x y width height", so the next start can use the same position.
        EXPECT_EQ(defaults.stringForKey(TalvorCustomWindow::frameKey()),
                  QStringLiteral("%1 %2 %3 %4")
                      .arg(c.topLeft.x())
                      .arg(c.topLeft.y())
                      .arg(size.width())
                      .arg(size.height()))
            << "kept for the next start";
    }
}

// Zooming fills the usable screen area; unzooming brings back both the earlier frame and the
// earlier month grid.
TEST_F(calendaruiBigCalendarWindow, ZoomFillsTheScreenAndComesBackToTheOldFrameAndMonths) {
    // Twelve months make the zoomed window lay out a different grid, so the restored counts show
    // that unzooming brings the layout back.
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 12;
    ztCalendarController big(clock, defaults, screens);
    myCalSettings& settings = big.monthView()->calSettings();
    big.window()->show();
    big.window()->setGeometry(100, 100, 500, 400);
    const QRect before = big.window()->geometry();
    const Counts counts{settings.cntH(), settings.cntV()};
    big.zoomCalendar(true);
    EXPECT_TRUE(big.isZoomed());
    // The zoomed frame is the usable area: full width from y 24, 776 high.
    EXPECT_EQ(big.window()->geometry(), QRect(0, 24, 1280, 776));
    big.zoomCalendar(false);
    EXPECT_FALSE(big.isZoomed());
    EXPECT_EQ(big.window()->geometry(), before);
    EXPECT_EQ((Counts{settings.cntH(), settings.cntV()}), counts);
    // actClose hides the window.
    big.actClose();
    EXPECT_FALSE(big.window()->isVisible());
    TalvorCalPrefsSettings::sharedInstance().ShowNoOfCalendar = 0;
}

// Control+click on a day opens an attached window with that day's moon, and a second Control+click
// closes it.
TEST_F(calendaruiBigCalendarWindow, ControlClickShowsTheMoonOfTheDayAndASecondClosesIt) {
    ztCalendarController big(clock, defaults, screens);
    Moon moon;
    // The menu extra is passed by pointer and the local Moon outlives the controller only because
    // it is declared after it; it is destroyed first, after the last click.
    big.setMenuExtra(&moon);
    big.window()->show();
    myCalProView& view = *big.monthView();
    // The months are drawn once into a scratch image so drawnMonths holds cell rectangles to click
    // on.
    QImage scratch(view.size(), QImage::Format_ARGB32);
    QPainter painter(&scratch);
    view.drawMonths(painter, view.rect(), true);
    painter.end();
    QPointF at;
    // Day 20 is looked up in the first drawn month; its cell centre is the click point.
    for (const auto& day : view.drawnMonths().front().days) {
        if (day.date == QDate(2026, 6, 20)) {
            at = day.cell.center();
        }
    }
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, at.toPoint());
    ASSERT_NE(big.attachedWindow(), nullptr);
    EXPECT_TRUE(big.attachedWindow()->isVisible());
    // The moon was asked for the clicked day, not for the clock's day.
    EXPECT_EQ(moon.asked.back().toQDateTime().date(), QDate(2026, 6, 20));
    auto* picture = big.attachedWindow()->findChild<QLabel*>(QStringLiteral("moonOfTheDay"));
    ASSERT_NE(picture, nullptr);
    // The 64 x 64 picture is shown in a 256 x 256 label.
    EXPECT_EQ(picture->size(), QSize(256, 256));
    EXPECT_EQ(picture->toolTip(), QStringLiteral("Current Moon: Full Moon"));

    // The same Control+click while the attached window is open closes it and clears the pointer.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, at.toPoint());
    EXPECT_EQ(big.attachedWindow(), nullptr);
    // A plain click selects, no moon.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(big.attachedWindow(), nullptr);
    EXPECT_EQ(view.GetDayClicked(), 20);
}

// Alt+click opens the desktop's calendar application at the day clicked, when it takes a day
// on its command line; another application opens as it is.
TEST_F(calendaruiBigCalendarWindow, AltClickOpensTheCalendarApplicationAtTheDay) {
    // The XDG variables are pointed into the sandbox for this test only, so the desktop entries
    // and default-application lists written below are the ones consulted.
    const QString root = sandbox.root();
    test::ScopedEnvVar configDirs("XDG_CONFIG_DIRS", root + "/etc");
    test::ScopedEnvVar dataDirs("XDG_DATA_DIRS", root + "/usr");
    const QString apps = root + "/data/applications";
    QDir().mkpath(apps);
    QDir().mkpath(root + "/config");
    // ASSERT_TRUE inside a void lambda only leaves the lambda, so a failed open skips the write
    // and the test goes on.
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // One entry takes URLs with %U, the other with %u after its own --open option.
    write(apps + "/org.gnome.Calendar.desktop",
          "[Desktop Entry]\nType=Application\nName=Calendar\nExec=gnome-calendar %U\n");
    write(apps + "/other.desktop",
          "[Desktop Entry]\nType=Application\nName=Other\nExec=othercal --open %u\n");
    // The fake launcher records each launch and fails any program named in its failing list.
    test::FakeProcessLauncher launcher;
    platform::ProcessLauncher::setShared(&launcher);

    ztCalendarController big(clock, defaults, screens);
    big.window()->show();
    myCalProView& view = *big.monthView();
    // Drawn once so drawnMonths holds the cell rectangles used for clicking.
    QImage scratch(view.size(), QImage::Format_ARGB32);
    QPainter painter(&scratch);
    view.drawMonths(painter, view.rect(), true);
    painter.end();
    QPointF at;
    for (const auto& day : view.drawnMonths().front().days) {
        if (day.date == QDate(2026, 6, 20)) {
            at = day.cell.center();
        }
    }
    // The first handler is started with --date and the clicked day in ISO form in place of its %U.
    // The second is started with only its own --open, its %u left empty.
    const struct {
        const char* handler;
        QString program;
        QStringList arguments;
    } cases[] = {
        {"org.gnome.Calendar.desktop",
         QStringLiteral("gnome-calendar"),
         {QStringLiteral("--date"), QStringLiteral("2026-06-20")}},
        {"other.desktop", QStringLiteral("othercal"), {QStringLiteral("--open")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        // mimeapps.list is rewritten per case, making that entry the default for text/calendar.
        write(root + "/config/mimeapps.list",
              QByteArray("[Default Applications]\ntext/calendar=") + c.handler + ";\n");
        launcher.launches.clear();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::AltModifier, at.toPoint());
        // One Alt+click starts exactly one process.
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches.front().program, c.program);
        EXPECT_EQ(launcher.launches.front().arguments, c.arguments);
        EXPECT_EQ(view.GetDayClicked(), 20);
    }
    // When nothing opens, the window says why (not only the log), one alert at a time.
    const auto alerts = [&big] {
        return big.window()->findChildren<QMessageBox*>(QStringLiteral("calendarApplicationAlert"));
    };
    // The second handler stays the default, so the next Alt+click tries to start othercal and the
    // fake launcher fails it.
    launcher.failing = QStringList{QStringLiteral("othercal")};
    QTest::mouseClick(&view, Qt::LeftButton, Qt::AltModifier, at.toPoint());
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().front()->text().contains(QLatin1String("could not be started")));
    // A non-modal alert leaves the calendar usable while it is shown.
    EXPECT_FALSE(alerts().front()->isModal()) << "the calendar stays usable";
    // With both entries gone no application handles text/calendar at all.
    QFile::remove(apps + "/other.desktop");
    QFile::remove(apps + "/org.gnome.Calendar.desktop");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::AltModifier, at.toPoint());
    // Pending deferred deletions are run first, so an alert already scheduled for deletion does
    // not count among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().front()->text().contains(QLatin1String("No application")));
    // The informative text tells what to do, not only what went wrong.
    EXPECT_FALSE(alerts().front()->informativeText().isEmpty()) << "and what to do";

    // A plain click opens nothing. Last: the keys held with the last click stay the
    // application's for the tests after this one in the same program.
    launcher.launches.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, at.toPoint());
    EXPECT_TRUE(launcher.launches.empty());
    platform::ProcessLauncher::setShared(nullptr);
}

// The picture behind the months is read back at start: a folder gives each month its own
// picture; an address with date fields gives today's, and the next day's once the window
// shows on the next day.
TEST_F(calendaruiBigCalendarWindow, ThePictureBehindTheMonthsIsReadBackAtStart) {
    // Encodes a one-colour 64 x 48 image as PNG bytes, so the colour read back identifies which
    // file or response was loaded.
    auto png = [](const QColor& colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QTemporaryDir folder;
    // The files are named by month number with a .jpg name but hold PNG data; loading by content
    // rather than name is relied on.
    for (int month : {6, 7}) {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("%1.jpg").arg(month)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(month == 6 ? Qt::red : Qt::blue));
    }
    defaults.setObject(folder.path(), QStringLiteral("CalBGImagePath"));
    {
        ztCalendarController big(clock, defaults, screens);
        myCalSettings& settings = big.monthView()->calSettings();
        EXPECT_TRUE(settings.imagePathisDir());
        // Month 7 is loaded explicitly, so the blue file must be picked rather than the current
        // month's red one.
        settings.LoadMonthImage(7);
        ASSERT_FALSE(settings.bgImage().isNull());
        EXPECT_EQ(settings.bgImage().pixelColor(1, 1), QColor(Qt::blue));
    }

    test::LoopbackHttpServer http;
    std::mutex mutex;
    // The handler runs on the server's thread, so the requested names are guarded by the mutex.
    std::vector<std::string> asked;
    // Answers any /pics/<digits>.png. The date path for the clock's day gets green, any other day
    // yellow, and each requested number is recorded.
    http.server().Get(R"(/pics/(\d+)\.png)", [&](const httplib::Request& req,
                                                 httplib::Response& res) {
        std::lock_guard lock(mutex);
        asked.push_back(req.matches[1]);
        res.set_content(png(req.matches[1] == "20260610" ? Qt::green : Qt::yellow).toStdString(),
                        "image/png");
    });
    http.start();
    // The stored address carries %Y, %m and %d fields, filled from the clock's date when the
    // picture is read.
    defaults.setObject(QString::fromStdString(http.url("/pics/%Y%m%d.png")),
                       QStringLiteral("CalBGImagePath"));
    ztCalendarController big(clock, defaults, screens);
    myCalSettings& settings = big.monthView()->calSettings();
    EXPECT_TRUE(settings.bgImageIsURL());
    // The picture arrives asynchronously, so the test waits for it instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.bgImage().isNull(); }, 5000));
    EXPECT_EQ(settings.bgImage().pixelColor(1, 1), QColor(Qt::green));
    // Rereading the preferences on the same day must not fetch the picture again.
    big.updateCalendarPrefs();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked, std::vector<std::string>{"20260610"}) << "the same day: no new read";
    }
    // Moving the clock a day on and showing the window fetches the next day's picture.
    clock.advance(24 * 3600);
    big.window()->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings.bgImage().pixelColor(1, 1) == QColor(Qt::yellow); }, 5000));
    std::lock_guard lock(mutex);
    // The lock is taken again because the server thread may still be running.
    EXPECT_EQ(asked, (std::vector<std::string>{"20260610", "20260611"}));
}

// A photo can be added from a file, is remembered for the next controller, can be deleted, and can
// be dropped onto the picture well.
TEST_F(calendaruiBigCalendarWindow, PhotosAreAddedDroppedAndDeleted) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("photo.png"));
    QImage photo(120, 80, QImage::Format_RGB32);
    photo.fill(QColor(20, 160, 60));
    ASSERT_TRUE(photo.save(path));

    ztCalendarController big(clock, defaults, screens);
    // Before any photo is chosen the well shows a built-in picture, and the first showing is
    // recorded in the defaults.
    big.showCalBGImg();
    EXPECT_FALSE(big.pictureWell()->isHidden()) << "our own picture until one is chosen";
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("isBGImageShownBefore")));

    // A file that does not exist is refused without changing the stored address.
    EXPECT_FALSE(big.addPhoto(QDir(folder.path()).filePath(QStringLiteral("none.png"))));
    ASSERT_TRUE(big.addPhoto(path));
    // The photo is stored as a file URL, so the next controller can load it again.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("CalImgURL")),
              QUrl::fromLocalFile(path).toString());
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));
    EXPECT_EQ(big.pictureWell()->image().pixelColor(5, 5), QColor(20, 160, 60));

    // Shown again from the stored address.
    ztCalendarController again(clock, defaults, screens);
    again.showCalBGImg();
    EXPECT_EQ(again.pictureWell()->image().pixelColor(5, 5), QColor(20, 160, 60));

    // Deleting hides the well and removes the stored address and height. ShowDefaultCalBGImg stays
    // true.
    big.deletePhoto();
    EXPECT_TRUE(big.pictureWell()->isHidden());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("CalImgURL")).isValid());
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("CalImgHeight")), 0.0);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));

    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(path)});
    // A drop of one local file URL is accepted without a drag source and shows that file.
    EXPECT_TRUE(big.pictureWell()->performDragOperation(dropped, nullptr));
    EXPECT_FALSE(big.pictureWell()->isHidden());
    EXPECT_EQ(big.pictureWell()->image().pixelColor(5, 5), QColor(20, 160, 60));
}

TEST_F(calendaruiBigCalendarWindow, FontsAreAppliedAndKept) {
    // Each font option is applied and read back, and its size is written to its own field of the
    // shared preferences.
    ztCalendarController big(clock, defaults, screens);
    const struct {
        ztCalendarController::FontOption option;
        qreal size;
        // A pointer to the TalvorCalPrefsSettings field that must hold each option's font
        // afterwards.
        QFont TalvorCalPrefsSettings::*kept;
    } cases[] = {
        {ztCalendarController::FontOption::Month, 22,
         &TalvorCalPrefsSettings::CalendarWinMonthFontSize},
        {ztCalendarController::FontOption::Weekday, 13,
         &TalvorCalPrefsSettings::CalendarWinDayOfWeekFontSize},
        {ztCalendarController::FontOption::Day, 17,
         &TalvorCalPrefsSettings::CalendarWinDayFontSize},
    };
    for (const auto& c : cases) {
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSizeF(c.size);
        big.applyCalendarFont(c.option, font);
        EXPECT_EQ(big.calendarFont(c.option).pointSizeF(), c.size);
        EXPECT_EQ((TalvorCalPrefsSettings::sharedInstance().*c.kept).pointSizeF(), c.size);
    }
    // A separate instance loaded from storage sees the day font size, so it was saved and not only
    // kept in memory.
    TalvorCalPrefsSettings fresh;
    fresh.loadPrefs();
    EXPECT_EQ(fresh.CalendarWinDayFontSize.pointSizeF(), 17) << "written to the settings";
    // Restores the shared fonts for later tests.
    TalvorCalPrefsSettings::sharedInstance().resetPrefsToDefaults();
}

TEST_F(calendaruiBigCalendarWindow, TheSettingsMenuPrintsAndChoosesPhotosAndFonts) {
    // The to-do section setting in TalvorDateSettings is set before the controller is built, and
    // the menu is expected to end with the Show Events/To Do Items entry.
    TalvorDateSettings::sharedInstance().hideToDoEventSection = true;
    ztCalendarController big(clock, defaults, screens);
    QStringList titles;
    for (QAction* action : big.settingsMenu()->actions()) {
        titles << action->text();
    }
    // The empty title is the separator before the last item.
    EXPECT_EQ(titles, (QStringList{"Print 1 Month", "Print 3 Months", "Print 6 Months",
                                   "Print 12 Months", "Add photo", "Set cal weekday font size",
                                   "Set cal Month font size", "Set cal day font size",
                                   "Move Window To", "", "Show Events/To Do Items"}));
    big.window()->show();
    // Returns the first action with the given title, or null; callers dereference it directly.
    const auto action = [&](const QString& title) {
        for (QAction* a : big.settingsMenu()->actions()) {
            if (a->text() == title) {
                return a;
            }
        }
        return static_cast<QAction*>(nullptr);
    };

    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("photo.png"));
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    ASSERT_TRUE(photo.save(path));
    action(QStringLiteral("Add photo"))->trigger();
    // The file dialog is found by object name among the window's children.
    auto* files = big.window()->findChild<QFileDialog*>(QStringLiteral("addPhoto"));
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->isVisible());
    // Modal but parented to the window, so the test can reach and accept it without a blocking
    // loop.
    EXPECT_TRUE(files->isModal()) << "opened with open(), modal to the window only";
    files->selectFile(path);
    // Accepting with the selected file adds it as the photo.
    static_cast<QDialog*>(files)->accept();
    EXPECT_EQ(big.pictureWell()->image().pixelColor(3, 3), QColor(200, 40, 40));
    // No error box after a good file.
    EXPECT_EQ(big.window()->findChild<QMessageBox*>(QStringLiteral("photoNotAdded")), nullptr);

    // A file that is no picture is said, and the photo shown stays.
    const QString broken = QDir(folder.path()).filePath(QStringLiteral("broken.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A file with a picture's name but no picture content.
        file.write("not a picture");
    }
    action(QStringLiteral("Add photo"))->trigger();
    files = big.window()->findChild<QFileDialog*>(QStringLiteral("addPhoto"));
    ASSERT_NE(files, nullptr);
    files->selectFile(broken);
    static_cast<QDialog*>(files)->accept();
    // The error names the file and leaves the earlier photo in place.
    auto* notAdded = big.window()->findChild<QMessageBox*>(QStringLiteral("photoNotAdded"));
    ASSERT_NE(notAdded, nullptr);
    EXPECT_TRUE(notAdded->isVisible());
    EXPECT_TRUE(notAdded->text().contains(QStringLiteral("broken.png")))
        << notAdded->text().toStdString();
    notAdded->accept();
    EXPECT_EQ(big.pictureWell()->image().pixelColor(3, 3), QColor(200, 40, 40));

    action(QStringLiteral("Set cal day font size"))->trigger();
    // The font dialog is found by object name; accepting sets the day font to the chosen size.
    auto* fonts = big.window()->findChild<QFontDialog*>(QStringLiteral("calendarFont"));
    ASSERT_NE(fonts, nullptr);
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSizeF(19);
    fonts->setCurrentFont(chosen);
    fonts->accept();
    EXPECT_EQ(big.calendarFont(ztCalendarController::FontOption::Day).pointSizeF(), 19);
    // Restores the shared fonts before the print check.
    TalvorCalPrefsSettings::sharedInstance().resetPrefsToDefaults();

    action(QStringLiteral("Print 3 Months"))->trigger();
    // Print 3 Months opens the print dialog, found by object name, which the test then closes
    // without printing.
    auto* print = big.window()->findChild<QDialog*>(QStringLiteral("printCalendar"));
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isVisible());
    print->reject();
}

// The printed page as pixels, through pdftoppm.
QImage printedPage(ztCalendarController& big, int months, const QString& folder) {
    // Prints the chosen number of months to a PDF in the folder, then renders its first page at 80
    // dots per inch as page.png. An empty image means printing failed. If the renderer fails,
    // loading the PNG gives a null image too.
    const QString pdf = QDir(folder).filePath(QStringLiteral("calendar.pdf"));
    if (!big.printCalendar(pdf, months)) {
        return {};
    }
    const QString base = QDir(folder).filePath(QStringLiteral("page"));
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, base});
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

TEST_F(calendaruiBigCalendarWindow, PrintingPutsTheMonthsOnAPage) {
    // Skipped, not failed, on machines without the PDF renderer.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    ztCalendarController big(clock, defaults, screens);
    myCalProView& view = *big.monthView();
    // Teal row bands and a red today mark give colours that can be found on the rendered page.
    view.setCalColorRow(QColor(0, 128, 128));
    view.setCalColorToday(QColor(255, 0, 0));
    // Two-pixel grid lines.
    view.calSettings().SetGridLines(2, 0);
    QTemporaryDir folder;

    // Twelve months, landscape: every one of the 4 x 3 places holds a month with its bands.
    const QImage twelve = printedPage(big, 12, folder.path());
    ASSERT_FALSE(twelve.isNull());
    EXPECT_GT(twelve.width(), twelve.height()) << "landscape";
    // Teal here is low red with green and blue both above 90 and within 30 of each other.
    const auto teal = [](QRgb p) {
        return qRed(p) < 90 && qGreen(p) > 90 && qBlue(p) > 90 &&
               std::abs(qGreen(p) - qBlue(p)) < 30;
    };
    int red = 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The page is cut into a 4 x 3 grid of equal places; each must hold one printed month.
            const QRect place(twelve.width() * column / 4, twelve.height() * row / 3,
                              twelve.width() / 4, twelve.height() / 3);
            int bands = 0;
            int ink = 0;
            for (int y = place.top(); y <= place.bottom(); ++y) {
                for (int x = place.left(); x <= place.right(); ++x) {
                    const QRgb p = twelve.pixel(x, y);
                    bands += teal(p) ? 1 : 0;
                    ink += qGray(p) < 80 ? 1 : 0;
                    // Small text at this resolution is mostly edges: red, not pure red.
                    red += qRed(p) > 180 && qRed(p) - std::max(qGreen(p), qBlue(p)) > 100 ? 1 : 0;
                }
            }
            // More than an eighth of each place is band colour, so every place holds a month, not
            // blank paper.
            EXPECT_GT(bands, place.width() * place.height() / 8) << row << "," << column;
            // More than 20 dark pixels means some text is printed in each place.
            EXPECT_GT(ink, 20) << row << "," << column;
            // Text at its size: fonts grown with the page's resolution blot out far more.
            EXPECT_LT(ink, place.width() * place.height() / 40) << row << "," << column;
        }
    }
    // Red is counted over the whole page; any count shows today is marked.
    EXPECT_GT(red, 0) << "today is marked on paper too";

    // One month is printed upright, and the window keeps its own layout.
    const Counts before{view.calSettings().cntH(), view.calSettings().cntV()};
    const QImage one = printedPage(big, 1, folder.path());
    ASSERT_FALSE(one.isNull());
    EXPECT_LT(one.width(), one.height()) << "portrait";
    EXPECT_EQ((Counts{view.calSettings().cntH(), view.calSettings().cntV()}), before);
}

TEST_F(calendaruiBigCalendarWindow, HeadsUpPanelDrawsItsBarBodyAndTitle) {
    const QString title = QStringLiteral("A calendar title far too long for a narrow panel");
    // The title is shortened to fit a 120 pixel panel, leaving 19 pixels on each side.
    const QString shown = HUDWindow::titleShown(title, 120);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(HUDWindow::titleFont()).horizontalAdvance(shown), 120 - 2 * 19);
    // A title with room is left as it is.
    EXPECT_EQ(HUDWindow::titleShown(QStringLiteral("Calendar"), 400), QStringLiteral("Calendar"));

    // The background is drawn at exactly the requested size.
    const QImage panel = HUDWindow::sizedHUDBackground({300, 200}, QStringLiteral("Calendar"));
    ASSERT_EQ(panel.size(), QSize(300, 200));
    // Returns alpha and the unpremultiplied red level, both as percentages; red is divided by
    // alpha, floored at 0.01 to avoid dividing by zero.
    const auto level = [&](int x, int y) {
        const QColor c = QColor::fromRgba(panel.pixel(x, y));
        return std::pair(qRound(c.alphaF() * 100),
                         qRound(c.redF() / std::max(0.01f, c.alphaF()) * 100));
    };
    EXPECT_EQ(level(150, 120), std::pair(75, 10)) << "body: white 0.1 at 0.75";
    EXPECT_EQ(level(10, 10), std::pair(75, 25)) << "title bar: white 0.25 at 0.75";
    // The top-left pixel lies outside the rounded corner and is fully transparent.
    EXPECT_EQ(qAlpha(panel.pixel(0, 0)), 0) << "rounded corner";
    int white = 0;
    for (int x = 100; x < 200; ++x) {
        // Rows 2 to 16 of the middle 100 columns lie in the title bar, where the title text is
        // drawn.
        for (int y = 2; y < 17; ++y) {
            white += qRed(panel.pixel(x, y)) > 150 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 10) << "the title in white";
}

TEST_F(calendaruiBigCalendarWindow, GadgetWindowTakesTheGadgetsSizeAndTearsOffWhenDragged) {
    // The gadget's outer and inner sizes differ by 20 x 40 (270 - 250, 190 - 150). That frame is
    // added to the wanted 300 x 200, giving 320 x 240.
    EXPECT_EQ(GadgetController::windowSizeFor({270, 190}, {250, 150}, {300, 200}),
              QSizeF(320, 240));
    // The placeholder page centres the message, italic and one size smaller, between two
    // quarter-width empty cells.
    EXPECT_EQ(GadgetController::messagePage(QStringLiteral("Loading...")),
              QStringLiteral("<html><body><table width='100%' height='100%'><tr><td width='25%' />"
                             "<td align='center'><font size='-1'><i>Loading...</i></font></td>"
                             "<td width='25%' /></tr></table></body></html>"));

    GadgetController gadgets;
    QWidget host;
    host.setGeometry(100, 100, 400, 300);
    // The row widget is the anchor the gadget window attaches to.
    auto* row = new QWidget(&host);
    row->setGeometry(0, 40, 400, 20);
    host.show();
    const Gadget page{300, 200, QStringLiteral("https://example.org/weather"), QString()};
    EXPECT_FALSE(gadgets.didViewGadget(page));
    gadgets.showGadget(page, QStringLiteral("Weather"), row);
    // The gadget loads asynchronously, so the test waits up to ten seconds for it to attach.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gadgets.isAttached(); }, 10000));
    EXPECT_TRUE(gadgets.window()->isVisible());
    EXPECT_TRUE(gadgets.didViewGadget(page));
    // A gadget with no page address counts as not viewed, and so does no gadget at all.
    EXPECT_FALSE(gadgets.didViewGadget(Gadget{300, 200, QString(), QString()})) << "no page";
    EXPECT_FALSE(gadgets.didViewGadget(std::nullopt));
    // The attached window lines up with the host's left edge at x 100.
    EXPECT_EQ(gadgets.window()->x(), 100);

    QTest::mousePress(gadgets.window(), Qt::LeftButton, {}, QPoint(10, 10));
    // Dragging the window with the button held detaches it.
    QTest::mouseMove(gadgets.window(), QPoint(60, 40));
    EXPECT_FALSE(gadgets.isAttached()) << "dragged away";
    // closeIfAttached leaves a torn-off window open; only close hides it.
    gadgets.closeIfAttached();
    EXPECT_TRUE(gadgets.window()->isVisible()) << "a torn-off gadget stays";
    gadgets.close();
    EXPECT_FALSE(gadgets.window()->isVisible());
}

TEST_F(calendaruiBigCalendarWindow, AttachedWindowGeometryFollowsItsSide) {
    // The inset i = 18 in the next comment is the arrow's 16 plus the 2 pixel margin.
    const MAAttachedWindow::Shape shape;  // margin 2, arrow 16 x 20, radius 8
    const QSizeF view(100, 50);
    const QPointF p(500, 400);
    const float d = 12;
    // w = 104 (+16 on the left/right sides), h = 54 (+16 above/below); inset i = 18.
    const struct {
        int side;
        QRectF frame;
    } cases[] = {
        {0, {500 - 120 - 12, 400 - 27, 120, 54}},
        {1, {500 - 52, 412, 104, 70}},
        {2, {512, 373, 120, 54}},
        {3, {448, 400 - 12 - 70, 104, 70}},
        {4, {368, 400 + 18 - 54, 120, 54}},
        {5, {368, 382, 120, 54}},
        {10, {500 - (104 - 18), 412, 104, 70}},
        {11, {482, 412, 104, 70}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MAAttachedWindow::geometryFor(view, p, c.side, d, shape).frame, c.frame)
            << c.side;
    }
    // The same rectangle serves as both the screen and the window the frame is attached to.
    const QRectF screen(0, 0, 1000, 800);
    // Room below: below. Near the bottom with room to the right: right. Room nowhere: below.
    EXPECT_EQ(MAAttachedWindow::bestSide(view, {500, 400}, d, shape, screen, screen), 1);
    EXPECT_EQ(MAAttachedWindow::bestSide(view, {500, 760}, d, shape, screen, screen), 2);
    // Closer still: centred would cross the bottom, so it extends upward.
    EXPECT_EQ(MAAttachedWindow::bestSide(view, {500, 780}, d, shape, screen, screen), 6);
    // A view nearly the size of the screen fits nowhere, and side 1, below, is the fallback.
    EXPECT_EQ(MAAttachedWindow::bestSide(QSizeF(980, 780), {500, 400}, d, shape, screen, screen),
              1);
    // Centred below would stick out of the attached window on the left: the rightward corner.
    EXPECT_EQ(
        MAAttachedWindow::bestSide(view, {510, 400}, d, shape, screen, QRectF(500, 0, 300, 800)),
        11);
    // ...unless that corner does not fit on the screen either.
    EXPECT_EQ(
        MAAttachedWindow::bestSide(view, {960, 400}, d, shape, screen, QRectF(950, 0, 40, 800)), 1);
}

TEST_F(calendaruiBigCalendarWindow, AttachedWindowKeepsItsShapeWithinLimits) {
    auto* content = new QWidget;
    content->resize(100, 60);
    MAAttachedWindow window(content, {400, 300}, nullptr, 1, 12, QRectF(0, 0, 1000, 800));
    window.setBorderWidth(5);
    // A border width of 5 is cut to the 2 pixel margin.
    EXPECT_EQ(window.shape().borderWidth, 2) << "never more than the margin";
    window.setCornerRadius(-4);
    // Negative radius is raised to 0.
    EXPECT_EQ(window.shape().cornerRadius, 0);
    window.setCornerRadius(500);
    // An oversized radius is cut to half of the view's 60 plus twice the margin, less the arrow's
    // 20: (4 + 60 - 20) / 2 = 22.
    EXPECT_EQ(window.shape().cornerRadius, (2 * 2 + 60 - 20) * 0.5f);
    window.setViewMargin(-3);
    // A negative margin is raised to 0.
    EXPECT_EQ(window.shape().viewMargin, 0);

    // Without the arrow the room stays reserved, but nothing is drawn there.
    MAAttachedWindow::Shape plain;
    plain.hasArrow = false;
    const auto g = MAAttachedWindow::geometryFor({100, 60}, {0, 0}, 1, 0, plain);
    // Without the arrow the frame height still includes the 16 reserved for it: 60 + 4 + 16 = 80.
    EXPECT_EQ(g.frame.height(), 60 + 4 + 16);
    const QPainterPath outline =
        MAAttachedWindow::backgroundPath(g.frame.size(), g.viewFrame, 1, plain);
    // Near the top of the frame, where the arrow would be, the outline without an arrow has no
    // area.
    EXPECT_FALSE(outline.contains(QPointF(52, 4)));
    MAAttachedWindow::Shape arrow;
    const QPainterPath withArrow =
        MAAttachedWindow::backgroundPath(g.frame.size(), g.viewFrame, 1, arrow);
    // With the default shape the arrow covers a point at the same x just below.
    EXPECT_TRUE(withArrow.contains(QPointF(52, 6)));
}

}  // namespace
}  // namespace talvor
