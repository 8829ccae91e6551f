/*
 * Checks how the shell installs the calendar back ends and how CalendarWindows opens, places and
 * closes the mini calendar and the big one, reading the choice between them from the preferences.
 * The fixture registers its own two controllers as the shared instances, lays out the status items
 * so the date item sits at kDateItem, and unregisters them on teardown. Tests drive
 * CalendarWindows through showCal, updatedCalendar, the hot-key callbacks and key presses, and
 * read the result from the windows' visibility and positions. Several tests also install
 * process-wide back ends, stores or controllers and clear them again before they return.
 */
#include "ShellTestSupport.h"

#include "calendar/AppleCal.h"
#include "calendar/CalEvent.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendarui/CalWindow.h"
#include "calendarui/CalendarWindow.h"
#include "calendarui/CreateEventController.h"
#include "calendarui/DeleteEventController.h"
#include "calendarui/EditEventController.h"
#include "calendarui/ztCalendarController.h"
#include "platform/NotificationCenter.h"
#include "services/HotKey.h"
#include "shell/CalendarWindows.h"
#include "shell/SettingsWindowHost.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScreens.h"
#include "support/FakeSecretStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// The date item's frame: it starts at x 800 and is 24 high, so a calendar hung under it opens at
// (800, 24).
const QRectF kDateItem(800, 0, 90, 24);

// Start-up installs the back ends; the Google one is made when first asked for, and neither
// then nor before reads the keyring (a call over the session bus the first frame must not
// wait on).
TEST(shellUserCalendars, GoogleIsMadeOnFirstUseAndTheKeyringIsNotReadAtStart) {
    // Process-wide defaults and the Apple interface are set for the test, and every one of them is
    // cleared again at its end.
    test::XdgSandbox sandbox;
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::UserDefaults defaults{domain.store()};
    platform::UserDefaults::setStandard(&defaults);
    test::FakeSecretStore keyring;
    test::FakeCalendarStore unused;
    AppleCal apple{&unused};
    AppleCal::setSharedInterface(&apple);

    // Installing picks up the shared Apple interface as the Apple back end.
    installUserCalendars(defaults);
    EXPECT_EQ(CalendarBackEnds::installed(CalendarBackEnds::Kind::Apple), &apple);
    // Choosing Google makes selected() create the Google back end on demand.
    defaults.setObject(QStringLiteral("Google"), QStringLiteral("SelectedCalendar"));
    // Counts keyring reads: none at install time, none when the Google back end is made.
    EXPECT_EQ(keyring.loads, 0);
    CalendarBackEnd* google = CalendarBackEnds::selected(defaults);
    EXPECT_EQ(google, &GCalender::sharedInterface());
    EXPECT_EQ(GCalender::installed(), &GCalender::sharedInterface());
    EXPECT_EQ(keyring.loads, 0) << "made, not yet asked";

    // Installing null back ends and clearing the shared store, prompt and interface leaves no
    // global state for later tests.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
    platform::CalendarStore::setShared(nullptr);
    platform::CalendarStore::setConsentPrompt(nullptr);
    AppleCal::setSharedInterface(nullptr);
    platform::UserDefaults::setStandard(nullptr);
}

// A menu extra with no moon pictures or texts, enough for the big calendar to take one.
class NoMoon : public ztCalendarMenuExtra {
  public:
    QImage mooonImage(Date) override { return QImage(); }
    QString addNextMoons(const std::optional<QString>&, Date) override { return QString(); }
    void showMenubarCalendarPrefs() override {}
};

// The shell's calendar commands over controllers of the test's own, with the date item
// shown at kDateItem on a 1280 x 800 screen.
class shellCalendarWindows : public ::testing::Test, protected test::ShellFixture {
  protected:
    // The fixture's controllers become the shared ones before anything asks for them, and the
    // items are laid out so the date item has a frame to hang calendars from.
    shellCalendarWindows() {
        MinnowCalendarController::setSharedInstance(&mini);
        ztCalendarController::setSharedInstance(&big);
        items.updateMenuBarItems();
        items.TalvorDate()->setWindowFrame(kDateItem);
    }
    // The shared instances are cleared before the controllers, which are members, are destroyed.
    ~shellCalendarWindows() override {
        ztCalendarController::setSharedInstance(nullptr);
        MinnowCalendarController::setSharedInstance(nullptr);
    }

    // An invalid QVariant removes the key, which stands for nothing chosen.
    void choose(const QVariant& choice) {
        if (choice.isValid()) {
            defaults.setObject(choice, QStringLiteral("SelectedMenuCalendar"));
        } else {
            defaults.removeObjectForKey(QStringLiteral("SelectedMenuCalendar"));
        }
    }
    // Visibility of each controller's window, the only way these tests see which calendar is open.
    bool miniShown() const { return mini.window()->isVisible(); }
    bool bigShown() const { return big.window()->isVisible(); }

    // A fake 1280 x 800 screen whose mouse position tests can set.
    test::FakeScreens screens;
    MinnowCalendarController mini{clock, defaults, screens};
    ztCalendarController big{clock, defaults, screens};
    StatusItemsController items{delegate, *time, *date, bar, defaults, clock};
    NoMoon moon;
    // Built last, over the items, the moon extra, the defaults and the screens above.
    CalendarWindows windows{items, moon, defaults, screens};
    HotKey toggleKey{QStringLiteral("ToggleHotKey")};
    HotKey centerKey{QStringLiteral("CenterHotKey")};
};

TEST_F(shellCalendarWindows, ShowCalTwiceShowsThenHidesTheChosenCalendar) {
    struct Case {
        const char* name;
        QVariant choice;
        bool bigCalendar;
    };
    // Only the exact text "BigCal" picks the big calendar; nothing chosen, an empty text, other
    // casing and a number all give the mini one.
    const Case cases[] = {
        {"nothing chosen", QVariant(), false},    {"Minnow", QStringLiteral("Minnow"), false},
        {"empty text", QString(), false},         {"case matters", QStringLiteral("bigcal"), false},
        {"a number", QVariant(qint64(1)), false}, {"BigCal", QStringLiteral("BigCal"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.choice);
        // Clearing the remembered rect makes showCal read the date item's frame again.
        windows.setDateStatusItemRect(QRectF());
        windows.showCal();
        EXPECT_EQ(windows.dateStatusItemRect(), kDateItem);
        EXPECT_EQ(miniShown(), !c.bigCalendar);
        EXPECT_EQ(bigShown(), c.bigCalendar);
        QWidget* shown = c.bigCalendar ? big.window() : mini.window();
        // The window's left edge takes the item's x and its top the item's bottom: (800, 0 + 24).
        EXPECT_EQ(shown->pos(), QPoint(800, 24)) << "hangs under the date item";

        // A second showCal, with no argument that matters, hides the calendar it showed.
        windows.showCal(nullptr);
        EXPECT_FALSE(miniShown());
        EXPECT_FALSE(bigShown());
    }
    // The last case made the big calendar, and it took its background picture.
    EXPECT_EQ(windows.calCtrlWindow(), &big);
    auto* bigWindow = static_cast<CalendarWindow*>(big.window());
    EXPECT_FALSE(bigWindow->backgroundPicture().isNull());
}

// Showing and updating the mini calendar never makes the big one the open window nor gives it a
// menu extra.
TEST_F(shellCalendarWindows, TheMiniCalendarNeverMakesTheBigOne) {
    windows.showCal();
    windows.updatedCalendar();
    // The shell's open big calendar stays empty while the mini calendar is chosen.
    EXPECT_EQ(windows.calCtrlWindow(), nullptr);
    EXPECT_EQ(big.menuExtra(), nullptr);
}

// Opening the big calendar does not bind the mini calendar's delegate.
TEST_F(shellCalendarWindows, TheBigCalendarNeverTakesUpTheMiniOne) {
    choose(QStringLiteral("BigCal"));
    windows.showCal();
    ASSERT_TRUE(bigShown());
    EXPECT_EQ(mini.delegate(), nullptr) << "the mini calendar was not asked for";
}

// updatedCalendar swaps an open calendar for the one now chosen, and the big one receives the moon
// extra when it opens.
TEST_F(shellCalendarWindows, ChoosingTheOtherCalendarReplacesTheOpenOne) {
    windows.showCal();
    ASSERT_TRUE(miniShown());

    choose(QStringLiteral("BigCal"));
    // The mini calendar is open, so updatedCalendar acts on it.
    windows.updatedCalendar();
    EXPECT_FALSE(miniShown());
    EXPECT_TRUE(bigShown());
    EXPECT_EQ(big.menuExtra(), &moon);

    choose(QStringLiteral("Minnow"));
    windows.updatedCalendar();
    EXPECT_TRUE(miniShown());
    EXPECT_FALSE(bigShown());
}

// With no calendar visible, updatedCalendar opens nothing for either choice.
TEST_F(shellCalendarWindows, UpdatedCalendarActsOnlyOnAVisibleCalendar) {
    for (const char* choice : {"Minnow", "BigCal"}) {
        SCOPED_TRACE(choice);
        choose(QString::fromLatin1(choice));
        windows.updatedCalendar();
        EXPECT_FALSE(miniShown());
        EXPECT_FALSE(bigShown());
    }
    // A visible calendar of the kind still chosen is put away.
    windows.showCal();
    // "BigCal" is still chosen from the loop, so showCal opened the big calendar, and
    // updatedCalendar closes it although the choice is unchanged.
    ASSERT_TRUE(bigShown());
    windows.updatedCalendar();
    EXPECT_FALSE(bigShown());
}

// A mini calendar made with the calendars not yet allowed asks for them: the question is the
// calendar's dialog, and opens only once the calendar shows, so that it lies above it.
TEST_F(shellCalendarWindows, TheAccessQuestionIsTheCalendarsDialogAndOpensOnceItShows) {
    // A store of the test's own with its defaults, and the user calendars installed over it, so a
    // newly made mini calendar asks for access.
    test::XdgSandbox sandbox;
    test::FakeCalendarStore store;
    store.setDefaults(&defaults);
    AppleCal local(&store);
    AppleCal::setSharedInterface(&local);
    installUserCalendars(defaults);
    local.setEventStore(&store);
    // The guard clears the process-wide back ends and interfaces however the test ends, even after
    // a failed ASSERT.
    const auto restore = qScopeGuard([] {
        CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
        platform::CalendarStore::setShared(nullptr);
        platform::CalendarStore::setConsentPrompt(nullptr);
        AppleCal::setSharedInterface(nullptr);
    });

    // Made here, outside the fixture, while access is not yet granted.
    MinnowCalendarController asking{clock, defaults, screens};
    QWidget* calendar = asking.window();
    // The question is found as a message box child of the calendar window each time it is read.
    const auto question = [calendar] { return calendar->findChild<QMessageBox*>(); };
    ASSERT_NE(question(), nullptr) << "not asked over the calendar";
    EXPECT_FALSE(question()->isVisible()) << "open before the calendar";
    calendar->show();
    // The question opens after the calendar shows, so the test waits up to 5 s for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() && question()->isVisible(); }, 5000));
    EXPECT_EQ(question()->windowTitle(), QStringLiteral("Calendar Access"));
    ASSERT_NE(question()->windowHandle(), nullptr);
    // The question's window is transient for the calendar's, which keeps it above the calendar.
    EXPECT_EQ(question()->windowHandle()->transientParent(), calendar->windowHandle());

    // Shown again while the question waits, the calendar comes up under it, not over it.
    calendar->hide();
    // Shown again, the calendar stays under the question, which is still visible and active.
    calendar->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(question()->isVisible());
    EXPECT_TRUE(question()->isActiveWindow());

    // The first button is Allow; clicking it grants access in the store.
    QAbstractButton* allow = question()->buttons().front();
    ASSERT_EQ(allow->text(), QStringLiteral("Allow"));
    allow->click();
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Authorized);
    calendar->hide();
}

// Escape in the mini calendar goes to its delegate, which is CalendarWindows, and that hides the
// calendar.
TEST_F(shellCalendarWindows, EscapeClosesTheMiniCalendarThroughTheDelegate) {
    windows.showCal();
    ASSERT_TRUE(miniShown());
    EXPECT_EQ(mini.delegate(), &windows);
    QTest::keyClick(mini.window(), Qt::Key_Escape);
    EXPECT_FALSE(miniShown());
    // Closing a calendar that is already closed must be harmless.
    windows.closeMinnowCalendar();
    EXPECT_FALSE(miniShown()) << "closing a closed calendar changes nothing";
}

// The settings window over the mini calendar, as the calendar's settings button opens it.
class SettingsOverTheCalendar : public SettingsWindowHostDelegate {
  public:
    // A settings delegate whose only real answer is the mini calendar window it was given.
    explicit SettingsOverTheCalendar(QWidget* minnow) : minnow_(minnow) {}
    void SetAlarmPrefSetControllerDelegate(AlarmEditor*) override {}
    QWidget* minnowCalendarWindow() override { return minnow_; }
    bool openURL(const QUrl&) override { return true; }

  private:
    QWidget* minnow_;
};

// With the mini calendar open, the first Escape in the settings window closes the calendar and
// leaves the settings open.
TEST_F(shellCalendarWindows, EscapeInTheSettingsWindowClosesTheOpenMiniCalendarFirst) {
    windows.showCal();
    ASSERT_TRUE(miniShown());
    SettingsOverTheCalendar settingsDelegate(mini.window());
    SettingsWindowHost settings(settingsDelegate, PaneFactory());
    settings.showPrefs();
    QWidget* window = settings.window();
    ASSERT_TRUE(window->isVisible());
    // Keys go to the focused widget when there is one, otherwise to the window.
    QWidget* keyboard = window->focusWidget() != nullptr ? window->focusWidget() : window;

    // The Escape is sent to the settings window, not to the calendar.
    QTest::keyClick(keyboard, Qt::Key_Escape);
    EXPECT_FALSE(miniShown()) << "the drop-down takes Escape first, as an open menu does";
    EXPECT_TRUE(window->isVisible());

    // With the calendar closed, an Escape is the settings window's own again.
    windows.showCal();
    ASSERT_TRUE(miniShown());
    // Any other key leaves the calendar open.
    QTest::keyClick(keyboard, Qt::Key_A);
    EXPECT_TRUE(miniShown()) << "only Escape closes it";
    settings.window()->hide();
}

// Once the shell binds the mini calendar, its new-event, quick-add and delete buttons open the
// event sheets and the delete question registered here as the shared controllers.
TEST_F(shellCalendarWindows, TheMiniCalendarsButtonsOpenTheEventSheets) {
    // One calendar on this computer, so that there is somewhere to put a new event.
    test::FakeCalendarStore store;
    // One local calendar in the store, so a new event has a calendar to go to.
    store.calendarList = {{"home", "Home", platform::StoreCalendar::Type::Local, QColor(), true}};
    AppleCal local(&store);
    AppleCal::setSharedInterface(&local);
    CreateEventController sheet(defaults);
    DeleteEventController question;
    CreateEventController::setController(&sheet);
    DeleteEventController::setController(&question);
    CalWindow* window = mini.calWindow();
    // Before showCal binds the calendar the quick-add button is hidden.
    EXPECT_TRUE(window->quickAddButton()->isHidden()) << "nothing to open before the shell binds";

    windows.showCal();
    QCoreApplication::processEvents();  // the buttons' queued update
    EditEventController* day = window->editEventController();
    EXPECT_TRUE(window->quickAddButton()->isEnabled());
    EXPECT_TRUE(day->newEventButton()->isEnabled());
    EXPECT_FALSE(window->quickAddButton()->isHidden());
    EXPECT_FALSE(day->newEventButton()->isHidden());
    // The new-event button opens the full event sheet.
    day->newEventButton()->click();
    EXPECT_TRUE(sheet.window()->isVisible());
    // Quick add opens its own window and hides the full sheet.
    window->quickAddButton()->click();
    EXPECT_TRUE(sheet.quickAddWindow()->isVisible());
    EXPECT_FALSE(sheet.window()->isVisible());

    auto event =
        CalEvent::initWithStartTime(clock.now(), 3600, QStringLiteral("Choir"), QString(), nullptr);
    // The edit link makes the event deletable, so its row gets a delete button.
    event->setEditLink_(QStringLiteral("home/choir.ics#choir"));
    const std::vector<CalEventDay> events{CalEventDay(clock.now(), event, Calendar::current())};
    day->showDate(QStringLiteral("Today"), {}, &events, false);
    // The last row found with a delete button is used; with one event there is one.
    QToolButton* remove = nullptr;
    for (QWidget* row : day->eventViews()) {
        if (auto* view = qobject_cast<EventView*>(row); view && view->deleteButton()) {
            remove = view->deleteButton();
        }
    }
    ASSERT_NE(remove, nullptr);
    // The delete button opens the question for that exact event.
    remove->click();
    EXPECT_TRUE(question.window()->isVisible());
    EXPECT_EQ(question.currentEvent(), event);

    // Windows are closed and the shared controllers and interface cleared before the locals go.
    sheet.quickAddWindow()->close();
    question.cancel();
    DeleteEventController::setController(nullptr);
    CreateEventController::setController(nullptr);
    AppleCal::setSharedInterface(nullptr);
}

// A first-day-of-week change reaches the big calendar's month view through the prefs-change
// notification.
TEST_F(shellCalendarWindows, CalendarSettingsReachTheBigCalendar) {
    defaults.setInteger(2, QStringLiteral("FirstDayOfWeek"));
    // The stored value 2 comes out as firstDay 1.
    windows.CalendarPrefsUpdates({QStringLiteral("TalvorCalendarPrefsChangeNotification"), {}, {}});
    EXPECT_EQ(big.monthView()->calSettings().firstDay(), 1) << "Monday";
}

// While the big calendar is chosen neither hot key shows any calendar.
TEST_F(shellCalendarWindows, HotKeysDoNothingWhileTheBigCalendarIsChosen) {
    choose(QStringLiteral("BigCal"));
    windows.hotKeyDown(toggleKey);
    windows.hotKeyDown(centerKey);
    windows.hotKeyUp(centerKey);
    EXPECT_FALSE(miniShown());
    EXPECT_FALSE(bigShown());
}

// Each press of the toggle key flips the mini calendar; a release does nothing.
TEST_F(shellCalendarWindows, TheToggleKeyShowsAndHidesOnPress) {
    windows.hotKeyDown(toggleKey);
    EXPECT_TRUE(miniShown());
    windows.hotKeyUp(toggleKey);
    EXPECT_TRUE(miniShown());
    windows.hotKeyDown(toggleKey);
    EXPECT_FALSE(miniShown());
}

// The centre key opens the mini calendar at the mouse while held and hides it on release; the
// window is kept inside the usable screen.
TEST_F(shellCalendarWindows, TheCentreKeyShowsTheCalendarUnderTheMouseWhileHeld) {
    const QSize size = mini.window()->size();
    // The usable area of the 1280 x 800 screen starts under the 24-point bar.
    struct Case {
        const char* name;
        QPointF mouse;
        QPoint expected;
    };
    // The mouse point becomes the top-left, moved back on screen where needed: near the right edge
    // x is 1280 minus the width, near the bottom y is 800 minus the height, and a point at (0, 24)
    // stays put.
    const Case cases[] = {
        {"middle", {600, 400}, {600, 400}},
        {"near the right edge", {1270, 400}, {1280 - size.width(), 400}},
        {"near the bottom", {600, 795}, {600, 800 - size.height()}},
        {"bottom-right corner", {1279, 799}, {1280 - size.width(), 800 - size.height()}},
        {"near the left and top", {0, 24}, {0, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.mouse = c.mouse;
        windows.hotKeyDown(centerKey);
        EXPECT_TRUE(miniShown());
        EXPECT_EQ(mini.window()->pos(), c.expected);
        // The calendar was hidden before the press, which the shell remembers.
        EXPECT_FALSE(windows.wasVisible());
        // Release hides it again, since it was not open before.
        windows.hotKeyUp(centerKey);
        EXPECT_FALSE(miniShown());
    }
}

// A screen smaller than the calendar shows its top-left corner at (0, 0), whatever the mouse
// position.
TEST_F(shellCalendarWindows, TheCentreKeyOnASmallScreenShowsTheTopLeftOfTheCalendar) {
    test::FakeScreens tiny({QRectF(0, 0, 100, 80)});
    CalendarWindows onTiny{items, moon, defaults, tiny};
    tiny.mouse = QPointF(90, 70);
    onTiny.hotKeyDown(centerKey);
    // The tiny screen's CalendarWindows still shows the shared mini controller.
    EXPECT_EQ(mini.window()->pos(), QPoint(0, 0));
}

// The centre key remembers an open calendar: on release it goes back under the date item instead
// of hiding.
TEST_F(shellCalendarWindows, AfterTheCentreKeyAnOpenCalendarGoesBackUnderTheDateItem) {
    // No date-item rect is known before the first showing.
    EXPECT_EQ(windows.dateStatusItemRect(), QRectF());
    screens.mouse = QPointF(300, 300);
    windows.hotKeyDown(centerKey);
    // The press read the date item's frame because none was known.
    EXPECT_EQ(windows.dateStatusItemRect(), kDateItem) << "filled when still unknown";
    windows.hotKeyUp(centerKey);

    windows.showCal();
    windows.hotKeyDown(centerKey);
    windows.hotKeyDown(centerKey);  // the key repeats while held
    EXPECT_EQ(mini.window()->pos(), QPoint(300, 300));
    // The repeated press did not overwrite the remembered visibility with the calendar's
    // visibility during the hold.
    EXPECT_TRUE(windows.wasVisible());
    windows.hotKeyUp(centerKey);
    EXPECT_TRUE(miniShown());
    // Released, the calendar is back at (800, 24), under the date item.
    EXPECT_EQ(mini.window()->pos(), QPoint(800, 24));

    // A release without its press leaves the calendar alone.
    windows.hotKeyUp(centerKey);
    // Still open in its place under the date item.
    EXPECT_TRUE(miniShown());
}

}  // namespace
}  // namespace talvor
