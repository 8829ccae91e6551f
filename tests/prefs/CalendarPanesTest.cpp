// The calendar panes: the calendar window's pane, the mini calendar's pane and the to-do pane.
#include "calendar/AppleCal.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/PublicCalendarFeeds.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendar/VdirCalendarStore.h"
#include "calendarui/ColorPickerController.h"
#include "calendarui/ThemeWinController.h"
#include "calendarui/myCalProView.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/ColorExtras.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "prefs/MenuCalendarPrefs.h"
#include "prefs/TCalendarPrefs.h"
#include "prefs/TalvorCalendarPrefs.h"
#include "prefs/TalvorTodoViewController.h"
#include "services/AppStartup.h"
#include "services/HotKeyField.h"
#include "services/HotKeyKeys.h"
#include "services/HotKeyManager.h"
#include "services/TalvorHotKeys.h"
#include "support/BlockedFolder.h"
#include "support/ByteNamed.h"
#include "support/FakeClock.h"
#include "support/FakeHotKeyBackend.h"
#include "support/FakeScreens.h"
#include "support/LoopbackHttpServer.h"
#include "support/PermissionsHold.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace talvor {
namespace {

// Fixture every pane test here builds on. Members are built in declaration order, so the machine
// zone, XDG sandbox, bus variable and in-memory domain exist before `defaults` wraps the domain's
// store, and the shared settings overrides stay in place for the whole test. Destruction runs in
// reverse, so the overrides and the observation go before the domain and the sandbox they depend
// on.
class CalendarPanes : public ::testing::Test {
  protected:
    // Makes the fixture's defaults and fake clock the process-wide ones before any pane is built,
    // and observes the distributed center with an empty name and no object; the handler appends
    // each delivered name to `posted`, which `takePosted` hands back.
    CalendarPanes() : defaults(domain.store()) {
        platform::UserDefaults::setStandard(&defaults);
        platform::Clock::setShared(&clock);
        watch = center.addObserver(QString(), QVariant(),
                                   [this](const platform::Notification& n) { posted << n.name; });
    }
    // Clears the global clock and defaults before the members they point at are destroyed, so
    // nothing shared is left pointing at a dead fixture between tests.
    ~CalendarPanes() override {
        platform::Clock::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }
    // Each pane gets a fresh delegate: menu-bar rebuild requests are recorded as strings in
    // `calls`, and notices are posted through the fixture's own center, which is the one `watch`
    // observes.
    PaneDelegate delegate() {
        PaneDelegate d;
        d.updateMenuBarItems = [this] { calls << QStringLiteral("updateMenuBarItems"); };
        d.distributedCenter = &center;
        return d;
    }
    // Flushes the center, then delivers posted Qt events and processes the rest, so queued notices
    // reach the observer before the names are read. `std::exchange` returns what was collected and
    // empties the list, so each call reports only what was posted since the previous one; tests
    // call it right after building a pane to drop whatever loading posted.
    QStringList takePosted() {
        center.flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }
    // The whole in-memory store as a map. Tests take it before and after building a pane and
    // compare the two, which shows that loading wrote nothing.
    QVariantMap stored() const { return domain.store().dictionaryRepresentation(); }
    // Finds the named widget of type W in the pane's view. A missing one is recorded as a
    // non-fatal failure that names it, and null is returned.
    template <class W>
    static W* child(PreferencePane& pane, const QString& name) {
        W* w = pane.view()->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // US weeks start on Sunday.
    test::ScopedMachineZone machine{"UTC", "en_US"};
    // Gives the test its own root folder; the data folder, the special-days file and the contacts
    // the panes read are written below `sandbox.root()`.
    test::XdgSandbox sandbox;
    // The session bus address stays set to this value for the fixture's whole life and is reset
    // when the fixture goes.
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    // The preference domain kept in memory: `defaults` wraps its store, `stored()` reads it, and
    // each test begins with whatever the fixture itself writes.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::UserDefaults defaults;
    // A fixed instant in UTC, so results that depend on the current day or month do not change
    // with the time the test runs.
    test::FakeClock clock{Date::fromUnix(1781000000), QTimeZone::utc()};
    TalvorCalPrefsSettings calSettings;
    // Makes `calSettings` the shared calendar settings, so field values a test assigns before
    // building a pane are the ones the pane shows.
    SharedInstance<TalvorCalPrefsSettings>::Override useCal{calSettings};
    TalvorDateSettings dateSettings;
    // Same for the date settings: tests set `showDateMenu` or `enableWindowClick` here and read
    // the pane's boxes against them.
    SharedInstance<TalvorDateSettings>::Override useDate{dateSettings};
    platform::DistributedNotificationCenter center;
    // Holds the observation registered in the constructor; declared after `center`, so it is
    // destroyed first.
    platform::Observation watch;
    // Names the center delivered since the last `takePosted`.
    QStringList posted;
    // Delegate requests in the order they arrived.
    QStringList calls;
};

// --- the calendar window's pane ---

using prefsCalendarWindowPane = CalendarPanes;

// The notice the calendar window's pane is expected to post once for each write; every case
// compares `takePosted()` with a list holding only this name.
const QString kChanged = QStringLiteral("TalvorCalendarPrefsChangeNotification");

// Each case drives one control, a pop-up by index or a button by click, then checks the key
// written and that exactly one change notice went out. For pop-ups `activated` is emitted by hand
// because `setCurrentIndex` alone does not emit that user-choice signal.
TEST_F(prefsCalendarWindowPane, EachControlWritesItsSettingAndAnnouncesIt) {
    struct Case {
        const char* control;
        int value;  // the item index or radio tag chosen
        const char* key;
        // The value expected under `key`: an int for radios and item indices, a calendar
        // identifier string for `CalendarType`.
        QVariant stored;
    };
    // The month radios write their own count, and "unlimited" writes 0. `CalDayNoLocation` writes
    // the key spelled `CalDayNoLoction`. `CalendarType` items map to identifiers, e.g. item 2 to
    // "hebrew", item 4 to "islamic-civil", item 0 to "gregorian".
    const Case cases[] = {
        {"months6", 6, "NoOfCalendarToShow", 6},
        {"months12", 12, "NoOfCalendarToShow", 12},
        {"monthsUnlimited", 0, "NoOfCalendarToShow", 0},
        {"months1", 1, "NoOfCalendarToShow", 1},
        {"CalendarWinType", 0, "CalendarWinType", 0},
        {"CalendarWinLayer", 0, "CalendarWinLayer", 0},
        {"CalendarDoubleClickApp", 1, "CalendarDoubleClickApp", 1},
        {"CalendarImageScaleing", 1, "CalendarImageScaleing", 1},
        {"CalDayNoLocation", 2, "CalDayNoLoction", 2},
        {"longMonthName", 1, "CalendarShortLongMonth", 1},
        {"shortMonthName", 0, "CalendarShortLongMonth", 0},
        {"CalendarType", 2, "CalendarType", QStringLiteral("hebrew")},
        {"CalendarType", 4, "CalendarType", QStringLiteral("islamic-civil")},
        {"CalendarType", 0, "CalendarType", QStringLiteral("gregorian")},
    };
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    // `view()` builds the widgets; the `takePosted` after it discards anything loading posted, so
    // each case sees only its own notice.
    pane.view();
    takePosted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = pane.control(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        // A control that is not a combo box is taken for a button and clicked.
        if (auto* menu = qobject_cast<QComboBox*>(control)) {
            menu->setCurrentIndex(c.value);
            emit menu->activated(c.value);
        } else {
            qobject_cast<QAbstractButton*>(control)->click();
        }
        // Read straight from the store, so a value held only by the widget or the shared settings
        // does not pass.
        EXPECT_EQ(stored().value(QString::fromLatin1(c.key)), c.stored);
        EXPECT_EQ(takePosted(), QStringList{kChanged});
    }
    // None of these controls asks for the menu bar to be rebuilt.
    EXPECT_TRUE(calls.isEmpty());
}

// Each well opens a colour dialog parented to the pane's view. Choosing a colour and closing must
// update the well and announce the change once. The shade starts at 10 and grows by 20 for each
// well (10, 30, ... 130 over seven wells), so no two wells get the same colour.
TEST_F(prefsCalendarWindowPane, ColourWellsWriteTheirOwnColour) {
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    pane.view();
    const char* wells[] = {"CalendarWinBGolor",    "CalendarWinBordarGolor",
                           "CalendarWinRowGolor",  "CalendarWinFrameGolor",
                           "CalendarWinDayGolor",  "CalendarWinDayOfWeekGolor",
                           "CalendarWinMonthColor"};
    int shade = 10;
    for (const char* id : wells) {
        SCOPED_TRACE(id);
        // Clears notices left by the previous well, so the check at the end sees only this one's.
        takePosted();
        auto* well = child<QPushButton>(pane, QString::fromLatin1(id));
        // Enabled by hand because some wells follow the window kind: in the loading test the
        // background well is enabled only for a non-zero kind.
        well->setEnabled(true);
        well->click();
        auto* panel = pane.view()->findChild<QColorDialog*>();
        ASSERT_NE(panel, nullptr);
        const QColor colour(shade, 200, 30);
        panel->setCurrentColor(colour);
        // Closed and deleted so the next well's `findChild` finds its own dialog rather than this
        // one; `findChild` returns the first match.
        panel->close();
        delete panel;
        EXPECT_EQ(well->property("colour").value<QColor>(), colour);
        // A fresh settings object loaded from the store, so the check proves the colour reached
        // the store and not only the well.
        TalvorCalPrefsSettings reread;
        reread.loadPrefs();
        // Only these two wells have their stored field compared; for the other five, the property
        // and the notice are what is checked.
        for (const auto& [field, other] :
             std::vector<std::pair<QColor TalvorCalPrefsSettings::*, const char*>>{
                 {&TalvorCalPrefsSettings::CalendarWinBGolor, "CalendarWinBGolor"},
                 {&TalvorCalPrefsSettings::CalendarWinMonthColor, "CalendarWinMonthColor"}}) {
            if (QLatin1String(other) == QLatin1String(id)) {
                // `rgb()` always reports full alpha, so only the red, green and blue values are
                // compared.
                EXPECT_EQ((reread.*field).rgb(), colour.rgb());
            }
        }
        EXPECT_EQ(takePosted(), QStringList{kChanged});
        shade += 20;
    }
}

// Loading must show what the shared settings hold and must neither write nor announce. The count
// picks the radio, and 7, which no radio writes, shows as "unlimited". Window kinds 1 and 8223
// both show item 1, and 0 shows item 0; the background well is enabled only for a non-zero kind.
// "buddhist" shows item 1, "japanese" item 5, and "coptic" item 0, the item "gregorian" is written
// from.
TEST_F(prefsCalendarWindowPane, LoadingShowsTheSettingsAndWritesNothing) {
    struct Case {
        int months;
        const char* radio;
        int winType;
        int typeItem;
        QString calendar;
        int calendarItem;
    };
    const Case cases[] = {
        {1, "months1", 0, 0, QStringLiteral("buddhist"), 1},
        {12, "months12", 1, 1, QStringLiteral("japanese"), 5},
        // The stored default window kind is a style word: it is the movable window.
        {7, "monthsUnlimited", 8223, 1, QStringLiteral("coptic"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // These assignments touch only the shared in-memory objects, not the store, so any change
        // to the store after the pane is built can only come from loading.
        calSettings.ShowNoOfCalendar = c.months;
        calSettings.CalendarWinType = c.winType;
        calSettings.CalendarType = c.calendar;
        // A value of 1 is expected to show as the long-name radio checked.
        calSettings.ShortLongMonthName = 1;
        // Expected to show as "showBigCalendar" checked.
        dateSettings.showDateMenu = true;
        const QVariantMap before = stored();
        TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
        pane.view();
        EXPECT_TRUE(child<QAbstractButton>(pane, QString::fromLatin1(c.radio))->isChecked());
        EXPECT_EQ(child<QComboBox>(pane, QStringLiteral("CalendarWinType"))->currentIndex(),
                  c.typeItem);
        EXPECT_EQ(child<QPushButton>(pane, QStringLiteral("CalendarWinBGolor"))->isEnabled(),
                  c.winType != 0);
        EXPECT_EQ(child<QComboBox>(pane, QStringLiteral("CalendarType"))->currentIndex(),
                  c.calendarItem);
        EXPECT_TRUE(child<QAbstractButton>(pane, QStringLiteral("longMonthName"))->isChecked());
        EXPECT_TRUE(child<QAbstractButton>(pane, QStringLiteral("showBigCalendar"))->isChecked());
        // Nothing in the store has changed after loading.
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(takePosted().isEmpty());
    }
}

// The theme editor, which makes the month pictures, opens beside the colours it goes with.
// The keyboard walks the boxes in the order they are shown: the window's box sits above the
// colours, though its controls are made after them.
TEST_F(prefsCalendarWindowPane, TheKeyboardWalksTheBoxesAsTheyAreShown) {
    // Walks ten steps along the focus chain from the "unlimited" radio and keeps only widgets that
    // take Tab focus. The first of them must be the window-kind pop-up, and the month-name radio
    // must come before the first colour well, as they are shown on screen.
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    QWidget* w = child<QWidget>(pane, QStringLiteral("monthsUnlimited"));
    QStringList order;
    for (int i = 0; i < 10; ++i) {
        w = w->nextInFocusChain();
        if ((w->focusPolicy() & Qt::TabFocus) != 0) {
            order << w->objectName();
        }
    }
    // At least four names are needed for the order checks below to mean anything.
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.front(), QStringLiteral("CalendarWinType")) << order.join(u' ').toStdString();
    EXPECT_LT(order.indexOf(QStringLiteral("longMonthName")),
              order.indexOf(QStringLiteral("CalendarWinBGolor")))
        << order.join(u' ').toStdString();
}

// The editor opens over the settings window below the strip, as our windows do, and, with
// no title bar to close it by where no window manager runs, closes with Escape.
TEST_F(prefsCalendarWindowPane, TheThemesButtonOpensTheThemeEditorBelowTheStrip) {
    // One screen whose free area starts 24 pixels down and is 1280 by 776; the strip above it is
    // off limits to the editor.
    const QRectF free(0, 24, 1280, 776);
    test::FakeScreens screens({free});
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    // The editor is one shared window for the whole run, so it is hidden and moved to the origin,
    // inside the strip, before the test. An opening that kept that place would fail the
    // containment check.
    QWidget* editor = ThemeWinController::sharedInstance().window();
    ASSERT_NE(editor, nullptr);
    editor->hide();
    editor->move(0, 0);
    QWidget& settings = *pane.view();
    // The settings window is shown at 100,60, so "opens over the settings" has a fixed target.
    settings.move(100, 60);
    settings.show();
    auto* button = child<QAbstractButton>(pane, QStringLiteral("themesButton"));
    EXPECT_EQ(button->text(), "Themes...");
    // Opened twice, moved back to the origin in between, so the second opening must place the
    // editor again rather than keep where the first one put it.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        button->click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        const QRect frame = editor->frameGeometry();
        EXPECT_TRUE(free.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(editor->frameGeometry().intersects(settings.frameGeometry()))
            << "it opens over the settings";
        // Escape goes to the focused widget when there is one, otherwise to the editor itself.
        QWidget* keyboard = editor->focusWidget() != nullptr ? editor->focusWidget() : editor;
        QTest::keyClick(keyboard, Qt::Key_Escape);
        EXPECT_FALSE(editor->isVisible()) << "Escape closes it";
        editor->move(0, 0);
    }
    settings.hide();
}

// With `showDateMenu` true the box starts checked, so one click hides the big calendar. The write
// must land in the store at once and ask for one menu-bar rebuild. The re-read object starts at
// true, so a false can only have come from the store.
TEST_F(prefsCalendarWindowPane, HidingTheBigCalendarIsWrittenAtOnce) {
    dateSettings.showDateMenu = true;
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    child<QAbstractButton>(pane, QStringLiteral("showBigCalendar"))->click();
    EXPECT_EQ(calls, QStringList{"updateMenuBarItems"});
    TalvorDateSettings reread;
    reread.showDateMenu = true;
    reread.loadPrefs();
    EXPECT_FALSE(reread.showDateMenu);
}

// Each button must call exactly its own hook, once, and no other. `asked` is cleared before each
// click so a hook fired twice, or a second hook, shows in the comparison.
TEST_F(prefsCalendarWindowPane, ButtonsHandOverToTheCalendarWindow) {
    QStringList asked;
    TalvorCalendarPrefs::WindowHooks hooks;
    hooks.actAddPhoto = [&] { asked << "actAddPhoto"; };
    hooks.actDeletePhoto = [&] { asked << "actDeletePhoto"; };
    hooks.actSetCalMonthFontSize = [&] { asked << "actSetCalMonthFontSize"; };
    hooks.actSetCalDayNumberFontSize = [&] { asked << "actSetCalDayNumberFontSize"; };
    hooks.actSetCalWeekDayFontSize = [&] { asked << "actSetCalWeekDayFontSize"; };
    hooks.actPrintCal = [&] { asked << "actPrintCal"; };
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate(), hooks);
    // The delete button is left out here because it asks first; the next test covers it.
    const std::pair<const char*, const char*> cases[] = {
        {"monthFont", "actSetCalMonthFontSize"},
        {"dayNumberFont", "actSetCalDayNumberFontSize"},
        {"weekDayFont", "actSetCalWeekDayFontSize"},
        {"printCal", "actPrintCal"},
        {"addPhoto", "actAddPhoto"},
    };
    for (const auto& [button, hook] : cases) {
        asked.clear();
        child<QPushButton>(pane, QString::fromLatin1(button))->click();
        EXPECT_EQ(asked, QStringList{QString::fromLatin1(hook)}) << button;
    }
    EXPECT_TRUE(pane.deletePhotoButton()->isVisibleTo(pane.view()));
}

// Runs with No, then with Yes. Each pass stores a picture URL and builds a fresh pane, so the
// delete button is visible. The alert is found by its object name, and the hook must not run
// before an answer. After Yes the hook runs once and the button hides; after No nothing runs and
// the button stays.
TEST_F(prefsCalendarWindowPane, DeletingThePictureAsksFirst) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        defaults.setObject(QStringLiteral("file:///tmp/p.png"), QStringLiteral("CalImgURL"));
        int deleted = 0;
        TalvorCalendarPrefs::WindowHooks hooks;
        hooks.actDeletePhoto = [&] { ++deleted; };
        TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate(), hooks);
        pane.view();
        QPushButton* button = pane.deletePhotoButton();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(pane.view()));
        button->click();
        auto* alert = pane.view()->findChild<QMessageBox*>(QStringLiteral("deletePhotoAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Delete Photo?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Are you sure to delete photo?"));
        const QList<QAbstractButton*> buttons = alert->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(deleted, 0);
        // The answer is found by its text, so the test depends on the alert's Yes and No wording.
        for (QAbstractButton* b : buttons) {
            if (b->text() == (yes ? QStringLiteral("Yes") : QStringLiteral("No"))) {
                b->click();
            }
        }
        EXPECT_EQ(deleted, yes ? 1 : 0);
        EXPECT_EQ(button->isVisibleTo(pane.view()), !yes);
    }
}

// The months the pane's radios choose are the months the calendar window shows, once the
// change notice reaches it.
TEST_F(prefsCalendarWindowPane, TheMonthCountDrivesTheCalendarWindow) {
    // A calendar window over the same defaults, clock and fake screens the pane uses, so it reads
    // what the pane writes.
    test::FakeScreens screens;
    ztCalendarController calendar(clock, defaults, screens);
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    pane.view();
    const struct {
        const char* radio;
        int months;
    } cases[] = {{"months6", 6},
                 {"months1", 1},
                 {"months12", 12},
                 // As many as the window holds: it was made for twelve.
                 {"monthsUnlimited", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        child<QAbstractButton>(pane, QString::fromLatin1(c.radio))->click();
        ASSERT_EQ(takePosted(), QStringList{kChanged});
        // The reload is called by hand after the notice; the notice goes only to the fixture's
        // center.
        calendar.updateCalendarPrefs();
        EXPECT_EQ(calendar.shownMonths().size(), c.months);
        const QSize layout = calendar.monthLayout();
        // The grid fits the count exactly, e.g. six months lie in a layout whose width times
        // height is 6.
        EXPECT_EQ(layout.width() * layout.height(), c.months);
    }
}

// The menu-calendar pane hosts this one: choosing the big calendar shows one month.
TEST_F(prefsCalendarWindowPane, TheBigCalendarChoiceHostsItWithOneMonth) {
    // Twelve months are set both in the model and in the store, so the big-calendar choice must
    // overwrite both to give one.
    calSettings.ShowNoOfCalendar = 12;
    defaults.setInteger(12, QStringLiteral("NoOfCalendarToShow"));
    MenuCalendarPrefs menu(QStringLiteral("Nib"), delegate());
    menu.view();
    // Called directly, as the radio's action would be.
    menu.btnPressed_radioBigCal();
    // The hosted pane must be the calendar window's pane type for its radios to be looked up.
    auto* hosted = dynamic_cast<TalvorCalendarPrefs*>(menu.bigPane());
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(stored().value(QStringLiteral("NoOfCalendarToShow")), 1);
    // The hosted pane and the calendar window read the one model the choice wrote.
    EXPECT_TRUE(child<QAbstractButton>(*hosted, QStringLiteral("months1"))->isChecked());
    EXPECT_FALSE(child<QAbstractButton>(*hosted, QStringLiteral("months12"))->isChecked());
    EXPECT_EQ(takePosted(), QStringList{kChanged});
    test::FakeScreens screens;
    ztCalendarController calendar(clock, defaults, screens);
    calendar.updateCalendarPrefs();
    EXPECT_EQ(calendar.shownMonths().size(), 1);
    // A later change in the hosted pane saves the model whole, the one month included.
    child<QComboBox>(*hosted, QStringLiteral("CalendarWinLayer"))->setCurrentIndex(0);
    EXPECT_EQ(stored().value(QStringLiteral("NoOfCalendarToShow")), 1);
}

// The month grids' picture, special days and birthdays are set in the pane and reach the
// calendar window with the change notice; a window made later (the next start) reads them.
TEST_F(prefsCalendarWindowPane, MonthGridDataIsSetHereAndReachesTheCalendarWindow) {
    // The data folder the pane reads its special days, contacts and pictures from, inside the
    // sandbox.
    const QString data = sandbox.root() + QStringLiteral("/data/talvor");
    // `ASSERT_TRUE` inside the lambda returns only from the lambda; a failed open is still
    // recorded as a failure.
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // A special-days file the test later reads back as "Flag day" on 14 June 2026.
    write(data + "/Holidays/SpecialDays.txt", "# days\nxx0614 Flag day\n");
    // A contact with a birthday, expected to appear in the tool tip of 10 June.
    write(data + "/Contacts/ada.vcf",
          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
          "BDAY:1815-06-10\r\nEND:VCARD\r\n");
    // An iCalendar file with one all-day event on 22 June 2026; its summary and description are
    // expected joined by a newline.
    const QString ics = sandbox.root() + QStringLiteral("/days.ics");
    write(ics,
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART;VALUE=DATE:"
          "20260622\r\nSUMMARY:Midsummer party\r\nDESCRIPTION:In the garden\r\nEND:VEVENT\r\n"
          "END:VCALENDAR\r\n");
    // A solid-colour picture that the test only needs to load as a non-null image.
    const QString picture = sandbox.root() + QStringLiteral("/behind.png");
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        ASSERT_TRUE(image.save(picture));
    }

    test::FakeScreens screens;
    ztCalendarController calendar(clock, defaults, screens);
    // A reference into the window's month view: it stays valid while `calendar` lives and shows
    // whatever each `updateCalendarPrefs` loaded.
    const myCalSettings& grid = calendar.monthView()->calSettings();
    // Before the pane is touched: no special days and birthdays off.
    EXPECT_FALSE(grid.hasSpecialDays());
    EXPECT_EQ(grid.showAddressBDays(), 0);

    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    pane.view();
    takePosted();
    // A field is written when it is left, once its text changed.
    auto enter = [&](const char* id, const QString& text) {
        auto* field = child<QLineEdit>(pane, QString::fromLatin1(id));
        field->setText(text);
        emit field->editingFinished();
        EXPECT_EQ(takePosted(), QStringList{kChanged}) << id;
        calendar.updateCalendarPrefs();
    };

    // The box switches on the special-days file from the data folder.
    child<QAbstractButton>(pane, QStringLiteral("bSpecialDays"))->click();
    EXPECT_EQ(stored().value(QStringLiteral("bSpecialDays")), true);
    EXPECT_EQ(takePosted(), QStringList{kChanged});
    calendar.updateCalendarPrefs();
    EXPECT_EQ(grid.specialDayText(QDate(2026, 6, 14)), QStringLiteral("Flag day"));

    // A calendar path replaces the data folder's file: 22 June now has the event, and 14 June has
    // nothing.
    enter("CalSpecialDaysPath", ics);
    EXPECT_EQ(stored().value(QStringLiteral("CalSpecialDaysPath")), ics);
    EXPECT_EQ(grid.specialDayText(QDate(2026, 6, 22)),
              QStringLiteral("Midsummer party\nIn the garden"));
    EXPECT_EQ(grid.specialDayText(QDate(2026, 6, 14)), std::nullopt) << "the calendar replaces";
    // An empty path goes back to the data folder's file.
    enter("CalSpecialDaysPath", QString());
    EXPECT_EQ(grid.specialDayText(QDate(2026, 6, 14)), QStringLiteral("Flag day"));
    EXPECT_EQ(grid.specialDayText(QDate(2026, 6, 22)), std::nullopt);

    auto* birthdays = child<QComboBox>(pane, QStringLiteral("showAddressBDays"));
    // Item 2 stores 2, and the window reads 2 after reloading.
    birthdays->setCurrentIndex(2);
    emit birthdays->activated(2);
    EXPECT_EQ(stored().value(QStringLiteral("showAddressBDays")), 2);
    EXPECT_EQ(takePosted(), QStringList{kChanged});
    calendar.updateCalendarPrefs();
    EXPECT_EQ(grid.showAddressBDays(), 2);

    enter("CalBGImagePath", picture);
    EXPECT_EQ(stored().value(QStringLiteral("CalBGImagePath")), picture);
    EXPECT_FALSE(grid.bgImage().isNull());

    // Leaving a field unchanged writes and announces nothing.
    auto* field = child<QLineEdit>(pane, QStringLiteral("CalBGImagePath"));
    emit field->editingFinished();
    EXPECT_TRUE(takePosted().isEmpty());

    // What the month grid shows: the day's mark and the birthday in its tool tip.
    auto tipOf = [](myCalProView& view, const QDate& day) -> std::optional<QString> {
        view.resize(ztCalendarController::monthCell() * 2);
        QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        view.drawMonths(painter, view.rect(), false);
        for (const auto& month : view.drawnMonths()) {
            for (const auto& drawn : month.days) {
                if (drawn.date == day) {
                    return view.toolTipAt(drawn.cell.center());
                }
            }
        }
        return std::nullopt;
    };
    // Puts June 2026 on the grid, so both 10 and 14 June are drawn.
    calendar.monthView()->SetoCurDate(QDate(2026, 6, 1));
    // The birthday tip uses carriage returns between its parts, as stored.
    EXPECT_EQ(tipOf(*calendar.monthView(), QDate(2026, 6, 10)),
              QStringLiteral("Birthday:\rAda Lovelace \r"));
    EXPECT_EQ(tipOf(*calendar.monthView(), QDate(2026, 6, 14)), QStringLiteral("Flag day"));

    // The next start: a new window and a new pane show what was stored.
    ztCalendarController next(clock, defaults, screens);
    const myCalSettings& again = next.monthView()->calSettings();
    EXPECT_EQ(again.sImagePath(), QFileInfo(picture).canonicalFilePath());
    EXPECT_FALSE(again.bgImage().isNull());
    EXPECT_EQ(again.specialDayText(QDate(2026, 6, 14)), QStringLiteral("Flag day"));
    EXPECT_EQ(again.showAddressBDays(), 2);
    // The reopened pane shows what was stored, the special-days path empty since it was emptied
    // above, and loading writes and announces nothing.
    const QVariantMap before = stored();
    TalvorCalendarPrefs reopened(QStringLiteral("Nib"), delegate());
    reopened.view();
    EXPECT_EQ(child<QLineEdit>(reopened, QStringLiteral("CalBGImagePath"))->text(), picture);
    EXPECT_TRUE(child<QLineEdit>(reopened, QStringLiteral("CalSpecialDaysPath"))->text().isEmpty());
    EXPECT_TRUE(child<QAbstractButton>(reopened, QStringLiteral("bSpecialDays"))->isChecked());
    EXPECT_EQ(child<QComboBox>(reopened, QStringLiteral("showAddressBDays"))->currentIndex(), 2);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(takePosted().isEmpty());

    // Emptied, the picture goes.
    enter("CalBGImagePath", QString());
    EXPECT_TRUE(grid.bgImage().isNull());
    EXPECT_TRUE(grid.sImagePath().isEmpty());
}

// The pane's preview month follows each choice at once: the picture behind it and the
// special days of the file the user switched on.
TEST_F(prefsCalendarWindowPane, ThePreviewShowsThePictureAndDaysAsTheyAreChosen) {
    // Only the data folder's special-days file; no calendar file is involved here.
    const QString days = sandbox.root() + QStringLiteral("/data/talvor/Holidays/SpecialDays.txt");
    QDir().mkpath(QFileInfo(days).path());
    {
        QFile f(days);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xx0614 Flag day\n");
    }
    const QString picture = sandbox.root() + QStringLiteral("/behind.png");
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        ASSERT_TRUE(image.save(picture));
    }
    // The weeks start as in the calendar windows: here on the chosen Monday.
    defaults.setInteger(2, QStringLiteral("FirstDayOfWeek"));
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    pane.view();
    myCalView* preview = pane.preview();
    ASSERT_NE(preview, nullptr);
    // The preview opens on month 6.
    EXPECT_EQ(preview->oCurDate().month(), 6);
    test::FakeScreens screens;
    ztCalendarController calendar(clock, defaults, screens);
    EXPECT_EQ(preview->calSettings().firstDay(), calendar.monthView()->calSettings().firstDay());
    EXPECT_EQ(preview->calSettings().firstDay(), 1);
    // No picture and no special days until the user chooses them.
    EXPECT_TRUE(preview->calSettings().bgImage().isNull());
    EXPECT_EQ(preview->calSettings().specialDayText(QDate(2026, 6, 14)), std::nullopt);

    child<QAbstractButton>(pane, QStringLiteral("bSpecialDays"))->click();
    EXPECT_EQ(preview->calSettings().specialDayText(QDate(2026, 6, 14)),
              QStringLiteral("Flag day"));
    auto* field = child<QLineEdit>(pane, QStringLiteral("CalBGImagePath"));
    field->setText(picture);
    emit field->editingFinished();
    EXPECT_FALSE(preview->calSettings().bgImage().isNull());
    // Drawn: the picture's own blue (not the weekend numbers' pure blue) fills the month.
    const auto pictureShown = [&] {
        const QImage shown = preview->grab().toImage();
        int near = 0;
        for (int y = 0; y < shown.height(); y += 2) {
            for (int x = 0; x < shown.width(); x += 2) {
                const QColor c = shown.pixelColor(x, y);
                near += std::abs(c.red() - 30) < 30 && std::abs(c.green() - 90) < 30 &&
                        std::abs(c.blue() - 200) < 30;
            }
        }
        return near > shown.width() * shown.height() / 16;
    };
    EXPECT_TRUE(pictureShown());

    field->setText(QString());
    emit field->editingFinished();
    EXPECT_TRUE(preview->calSettings().bgImage().isNull());
    EXPECT_FALSE(pictureShown());

    // A picture dropped on the preview becomes the choice, in the field and announced.
    takePosted();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(picture)});
    // The drop carries a local file URL; it must be accepted, stored, shown in the field,
    // announced once, and drawn.
    EXPECT_TRUE(preview->performDragOperation(dropped));
    EXPECT_EQ(stored().value(QStringLiteral("CalBGImagePath")), picture);
    EXPECT_EQ(field->text(), picture);
    EXPECT_EQ(takePosted(), QStringList{kChanged});
    EXPECT_TRUE(pictureShown());
}

// The choosers open without blocking; a chosen file or folder is written like a typed one.
TEST_F(prefsCalendarWindowPane, MonthGridChoosersWriteTheirChoice) {
    // Each chooser must open its dialog without blocking, so the dialog is found by name and is
    // visible once the click returns. The choice is made by emitting `fileSelected` by hand; the
    // chosen path need not exist. Both picture choosers write the same key, and the field that
    // shows a key is named after it.
    TalvorCalendarPrefs pane(QStringLiteral("Nib"), delegate());
    pane.view();
    takePosted();
    const struct {
        const char* button;
        const char* dialog;
        const char* key;
    } cases[] = {
        {"chooseCalBGImageFile", "chooseCalBGImageFileDialog", "CalBGImagePath"},
        {"chooseCalBGImageFolder", "chooseCalBGImageFolderDialog", "CalBGImagePath"},
        {"chooseSpecialDaysCalendar", "chooseSpecialDaysCalendarDialog", "CalSpecialDaysPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        child<QPushButton>(pane, QString::fromLatin1(c.button))->click();
        auto* dialog = pane.view()->findChild<QFileDialog*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        const QString chosen = sandbox.root() + QLatin1Char('/') + QLatin1String(c.dialog);
        emit dialog->fileSelected(chosen);
        dialog->close();
        EXPECT_EQ(stored().value(QString::fromLatin1(c.key)), chosen);
        EXPECT_EQ(child<QLineEdit>(pane, QString::fromLatin1(c.key))->text(), chosen);
        EXPECT_EQ(takePosted(), QStringList{kChanged});
    }
}

// --- the mini calendar's pane ---

// The mini calendar's pane with the local notices it sends, a hot-key manager of its own and
// the highlight picker standing by.
class prefsMiniCalendarPane : public CalendarPanes {
  protected:
    // Makes the fixture's hot-key manager and highlight picker the shared ones, and observes the
    // local default center. Only "PrefsChanged" and "loadCalendarEvents" are kept, with each
    // notice's user info in `infos` at the same index as its name in `notices`.
    prefsMiniCalendarPane() {
        HotKeyManager::setSharedManager(&hotKeys);
        ColorPickerController::setController(&picker);
        local = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), QVariant(), [this](const platform::Notification& n) {
                if (n.name == QLatin1String("PrefsChanged") ||
                    n.name == QLatin1String("loadCalendarEvents")) {
                    notices << n.name;
                    infos << n.userInfo;
                }
            });
    }
    // Closes the picker's window if a test opened it, clears the shared pointers, removes any back
    // end a test installed and resets the source registry, so sources from one test do not reach
    // the next.
    ~prefsMiniCalendarPane() override {
        if (picker.window()) {
            picker.window()->close();
        }
        ColorPickerController::setController(nullptr);
        HotKeyManager::setSharedManager(nullptr);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
        CalSource::resetRegistryForTesting();
    }
    // The note under the calendar tables, when shown.
    static QString calendarsNote(TCalendarPrefs& pane) {
        auto* label = qobject_cast<QLabel*>(pane.control(QStringLiteral("looseCalendarFilesNote")));
        return label && label->isVisibleTo(pane.view()) ? label->text() : QString();
    }
    // Builds the pane and its view, then clears the notices, so tests see only what follows
    // loading.
    std::unique_ptr<TCalendarPrefs> make() {
        auto pane = std::make_unique<TCalendarPrefs>(QStringLiteral("Nib"), delegate());
        pane->view();
        notices.clear();
        infos.clear();
        return pane;
    }
    // Emits `activated` by hand because `setCurrentIndex` does not.
    static void choose(TCalendarPrefs& pane, const char* id, int index) {
        auto* menu = qobject_cast<QComboBox*>(pane.control(QString::fromLatin1(id)));
        ASSERT_NE(menu, nullptr) << id;
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    // Each item as "text:data", e.g. "Last month:-1", so both the label and the value are
    // compared.
    static QStringList items(TCalendarPrefs& pane, const char* id) {
        QStringList out;
        auto* menu = qobject_cast<QComboBox*>(pane.control(QString::fromLatin1(id)));
        for (int i = 0; i < menu->count(); ++i) {
            out << QStringLiteral("%1:%2").arg(menu->itemText(i)).arg(menu->itemData(i).toInt());
        }
        return out;
    }
    // Reads the defaults directly; an absent key gives an invalid QVariant.
    QVariant value(const char* key) const {
        return defaults.objectForKey(QString::fromLatin1(key));
    }

    test::FakeHotKeyBackend backend;
    // The manager registers through `backend`, declared first so it outlives the manager.
    HotKeyManager hotKeys{&backend, &clock, &defaults};
    ColorPickerController picker;
    platform::Observation local;
    QStringList notices;
    QList<QVariantMap> infos;
};

// Item indices expand into keys: layout 5 writes 4 rows by 3 columns, 2 writes 1 by 2, 3 writes 3
// by 1. First-day item i writes i + 1, e.g. 1 writes 2 and 6 writes 7. Size item 0 writes 8, 9, 9
// and item 2 writes 13, 15, 13.
TEST_F(prefsMiniCalendarPane, EachPopUpWritesItsKeysAndAnnouncesTheChange) {
    struct Case {
        const char* control;
        int index;
        std::vector<std::pair<const char*, QVariant>> stored;
    };
    const Case cases[] = {
        {"numMonthsPopup", 5, {{"TtNumRows", 4}, {"TtNumCols", 3}}},
        {"numMonthsPopup", 2, {{"TtNumRows", 1}, {"TtNumCols", 2}}},
        {"numMonthsPopup", 3, {{"TtNumRows", 3}, {"TtNumCols", 1}}},
        {"sizePopup", 0, {{"NumberFontSize", 8}, {"TitleFontSize", 9}, {"TextFontSize", 9}}},
        {"sizePopup", 2, {{"NumberFontSize", 13}, {"TitleFontSize", 15}, {"TextFontSize", 13}}},
        {"firstDayPopup", 1, {{"FirstDayOfWeek", 2}}},
        {"firstDayPopup", 6, {{"FirstDayOfWeek", 7}}},
        {"custCalPopup", 2, {{"CustomCalendar", QStringLiteral("hebrew")}}},
        {"auxCalPopup", 5, {{"SecondaryCalendar", QStringLiteral("japanese")}}},
    };
    auto pane = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.control << " " << c.index);
        notices.clear();
        choose(*pane, c.control, c.index);
        for (const auto& [key, expected] : c.stored) {
            EXPECT_EQ(value(key), expected) << key;
        }
        // Checked with `contains`, so other notices may be sent alongside.
        EXPECT_TRUE(notices.contains(QStringLiteral("PrefsChanged")));
    }
}

// With one month the start pop-up holds only "This month" and is disabled; with two it adds "Last
// month" (-1); with twelve it adds "January" (-100). The data is what gets stored.
TEST_F(prefsMiniCalendarPane, TheStartMonthChoicesFollowTheMonthsShown) {
    struct Case {
        int layout;
        QStringList items;
        bool enabled;
    };
    const Case cases[] = {
        {0, {"This month:0"}, false},
        {2, {"Last month:-1", "This month:0"}, true},
        {5, {"January:-100", "Last month:-1", "This month:0"}, true},
    };
    auto pane = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        choose(*pane, "numMonthsPopup", c.layout);
        EXPECT_EQ(items(*pane, "monthCenterPopup"), c.items);
        EXPECT_EQ(pane->control(QStringLiteral("monthCenterPopup"))->isEnabled(), c.enabled);
    }
    // Twelve months start with the year by default; a choice is kept per number of months.
    auto* start = qobject_cast<QComboBox*>(pane->control(QStringLiteral("monthCenterPopup")));
    // After the loop the layout is twelve months, and the default start is -100.
    EXPECT_EQ(start->currentData().toInt(), -100);
    // Item 1 is "Last month". `MonthCenters` is keyed by the month count as a string, and after
    // the choice the twelve-month and three-month entries both read -1.
    choose(*pane, "monthCenterPopup", 1);
    const QVariantMap centers = value("MonthCenters").toMap();
    EXPECT_EQ(centers.value(QStringLiteral("12")).toInt(), -1);
    EXPECT_EQ(centers.value(QStringLiteral("3")).toInt(), -1);
}

TEST_F(prefsMiniCalendarPane, TheWeekNumberTitleSaysIsoOnlyForMondayFirstGregorian) {
    struct Case {
        int firstDay;  // item: 0 Sunday, 1 Monday
        const char* calendar;
        const char* title;
    };
    // Nothing chosen: the locale's own calendar, Gregorian in the US.
    {
        auto fresh = make();
        choose(*fresh, "firstDayPopup", 1);
        EXPECT_EQ(
            qobject_cast<QAbstractButton*>(fresh->control(QStringLiteral("showWeekNumCheckBox")))
                ->text(),
            QStringLiteral("Show ISO 8601 week numbers"));
        EXPECT_EQ(qobject_cast<QComboBox*>(fresh->control(QStringLiteral("custCalPopup")))
                      ->currentIndex(),
                  0);
    }
    const Case cases[] = {
        {1, "gregorian", "Show ISO 8601 week numbers"},
        {0, "gregorian", "Show week numbers"},
        {1, "hebrew", "Show week numbers"},
    };
    auto pane = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The calendar is written straight to the defaults before the first-day choice, so the
        // title is worked out again on that choice from the stored calendar.
        defaults.setObject(QString::fromLatin1(c.calendar), QStringLiteral("CustomCalendar"));
        choose(*pane, "firstDayPopup", c.firstDay);
        EXPECT_EQ(
            qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("showWeekNumCheckBox")))
                ->text(),
            QString::fromLatin1(c.title));
    }
}

TEST_F(prefsMiniCalendarPane, TheSecondCalendarStaysApartFromTheMain) {
    auto pane = make();
    auto* auxBox = qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("auxCalCheckBox")));
    auto* aux = qobject_cast<QComboBox*>(pane->control(QStringLiteral("auxCalPopup")));
    // Ticking the main calendar box with nothing chosen stores "gregorian".
    qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("custCalCheckBox")))->click();
    EXPECT_EQ(value("CustomCalendar"), QStringLiteral("gregorian"));
    // With nothing chosen, the box picks the first system that is not the main one.
    auxBox->click();
    // Item 1 is "buddhist", the first system that differs from the main one.
    EXPECT_EQ(aux->currentIndex(), 1);
    EXPECT_EQ(value("SecondaryCalendar"), QStringLiteral("buddhist"));
    // The main system becomes the second one's: the second one goes.
    choose(*pane, "custCalPopup", 1);
    EXPECT_FALSE(value("SecondaryCalendar").isValid());
    EXPECT_FALSE(auxBox->isChecked());
    EXPECT_FALSE(aux->isEnabled());
    EXPECT_EQ(aux->currentIndex(), -1);
    // The main system's item is never offered.
    const auto* model = qobject_cast<QStandardItemModel*>(aux->model());
    for (int i = 0; i < aux->count(); ++i) {
        // Only the item equal to the main calendar is disabled.
        EXPECT_EQ(model->item(i)->isEnabled(), i != 1) << i;
    }
    auxBox->click();
    // Ticked again, item 1 is skipped as the main one, so item 0, "gregorian", is taken.
    EXPECT_EQ(aux->currentIndex(), 0);
    EXPECT_EQ(value("SecondaryCalendar"), QStringLiteral("gregorian"));
    auxBox->click();
    EXPECT_FALSE(value("SecondaryCalendar").isValid());
}

// Each box writes true, then false on its second click. Six clicks give two rebuild requests in
// all, so only some of these boxes ask for the menu bar.
TEST_F(prefsMiniCalendarPane, CheckBoxesWriteTheirKeys) {
    struct Case {
        const char* control;
        const char* key;
    };
    const Case cases[] = {{"showWeekNumCheckBox", "ShowWeekNumbers"},
                          {"showDateCalcCheckBox", "ShowDateCalulations"},
                          {"showHideMinnow", "showMinnowCal"}};
    auto pane = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto* box = qobject_cast<QAbstractButton*>(pane->control(QString::fromLatin1(c.control)));
        box->click();
        EXPECT_EQ(value(c.key), true);
        box->click();
        EXPECT_EQ(value(c.key), false);
    }
    EXPECT_EQ(calls, QStringList({"updateMenuBarItems", "updateMenuBarItems"}));
}

TEST_F(prefsMiniCalendarPane, TheLoginBoxShowsTheAutostartEntry) {
    auto pane = make();
    auto* box =
        qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("startupItemCheckBox")));
    // Starts unchecked, meaning no autostart entry exists in the sandbox yet.
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(AppStartup::isInLoginItems());
    EXPECT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(AppStartup::isInLoginItems());
    EXPECT_FALSE(box->isChecked());
    // Start at login is not a preference change.
    EXPECT_FALSE(notices.contains(QStringLiteral("PrefsChanged")));

    // An entry that cannot be written (a file where its folder goes) is said under the box.
    auto* problem = pane->view()->findChild<QLabel*>(QStringLiteral("startAtLoginProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isVisibleTo(pane->view()));
    // A file stands where the entry's folder goes, so writing the entry fails; the box must stay
    // unchecked and the label must name the entry's path with native separators.
    test::BlockedFolder blocked(QFileInfo(LoginItems::entryPath()).absolutePath());
    ASSERT_TRUE(blocked.blocked());
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(problem->isVisibleTo(pane->view()));
    EXPECT_TRUE(problem->text().contains(QDir::toNativeSeparators(LoginItems::entryPath())))
        << problem->text().toStdString();
    // Once the folder can be made, the same click succeeds and the label hides.
    ASSERT_TRUE(blocked.unblock());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(problem->isVisibleTo(pane->view()));
}

TEST_F(prefsMiniCalendarPane, ClearingAHotKeyUnbindsIt) {
    // Two keys are bound before the pane exists, and a string is stored under "ToggleHotKey" as
    // well; loading must leave the store unchanged.
    hotKeys.findOrMakeHotKeyNamed(QStringLiteral("ToggleHotKey"));
    ASSERT_TRUE(
        hotKeys.bindHotKeyCode(0, platform::CommandKeyMask, QStringLiteral("ToggleHotKey")));
    hotKeys.findOrMakeHotKeyNamed(QStringLiteral("CenterHotKey"));
    ASSERT_TRUE(hotKeys.bindHotKeyCode(1, platform::CommandKeyMask | platform::AlternateKeyMask,
                                       QStringLiteral("CenterHotKey")));
    defaults.setObject(QStringLiteral("legacy"), QStringLiteral("ToggleHotKey"));
    const QVariantMap before = stored();
    auto pane = make();
    EXPECT_EQ(stored(), before);
    auto* toggle = pane->view()->findChild<HotKeyField*>(QStringLiteral("toggleHotKeyField"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->keyCode(), 0);

    // Clear must unbind: key code -1, the per-key entry removed, the combination no longer
    // registered, and only the centre key left in the backend and in the stored list.
    child<QPushButton>(*pane, QStringLiteral("toggleHotKeyFieldClear"))->click();
    EXPECT_EQ(hotKeys.hotKeyNamed(QStringLiteral("ToggleHotKey"))->keyCode(), -1);
    EXPECT_FALSE(value("ToggleHotKey").isValid());
    EXPECT_FALSE(backend.isRegistered(0, platform::CommandKeyMask));
    EXPECT_EQ(backend.registrationCount(), 1u);
    // The remaining hot key is what is stored.
    const QVariantList saved = value("HotKeys").toList();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].toMap().value(QStringLiteral("Name")), QStringLiteral("CenterHotKey"));

    // A new combination binds again and is stored.
    toggle->setKeyCode(2, platform::CommandKeyMask);
    pane->hotKeyChanged(*toggle);
    EXPECT_EQ(hotKeys.hotKeyNamed(QStringLiteral("ToggleHotKey"))->keyCode(), 2);
    EXPECT_EQ(value("HotKeys").toList().size(), 2);
}

// The pane over a back end whose keys may act only in Talvor's windows (a desktop without
// global hot keys that still takes them, or a portal that refused them later).
class prefsMiniCalendarPaneKeysInOurWindows : public prefsMiniCalendarPane {
  protected:
    // The shared manager becomes one over the switchable back end; the destructor puts the base
    // fixture's manager back before the base destructor clears it.
    prefsMiniCalendarPaneKeysInOurWindows() { HotKeyManager::setSharedManager(&manager); }
    ~prefsMiniCalendarPaneKeysInOurWindows() override { HotKeyManager::setSharedManager(&hotKeys); }
    // The toggle key set in `pane` as a user sets it; the pane's problem line.
    QLabel* setToggleKey(TCalendarPrefs& pane) {
        auto* toggle = pane.view()->findChild<HotKeyField*>(QStringLiteral("toggleHotKeyField"));
        toggle->setKeyCode(17, platform::CommandKeyMask | platform::AlternateKeyMask);
        pane.hotKeyChanged(*toggle);
        return pane.view()->findChild<QLabel*>(QStringLiteral("hotKeyProblem"));
    }

    // A fake back end whose `isAvailable` reports `global`, so a test decides whether keys act
    // everywhere or only in the program's windows.
    struct GlobalOrNot : test::FakeHotKeyBackend {
        bool isAvailable() const override { return global; }
        bool global = true;
    } backendOfTheDesktop;
    HotKeyManager manager{&backendOfTheDesktop, &clock, &defaults};
};

// Keys held only while a Talvor window has the focus are said under the fields once a key is
// set, not only in a tooltip.
TEST_F(prefsMiniCalendarPaneKeysInOurWindows, KeysThatWorkOnlyInOurWindowsAreSaid) {
    // Set before the pane is built, so the problem label should appear as soon as a key is set.
    backendOfTheDesktop.global = false;
    auto pane = make();
    QLabel* problem = setToggleKey(*pane);
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains(HotKeyField::unavailableNote()))
        << problem->text().toStdString();
    child<QPushButton>(*pane, QStringLiteral("toggleHotKeyFieldClear"))->click();
    child<QPushButton>(*pane, QStringLiteral("centerHotKeyFieldClear"))->click();
    // With both fields cleared no key is set, so the label hides even though the back end is still
    // not global.
    EXPECT_TRUE(problem->isHidden()) << "no key set, nothing to say";
}

// The desktop refuses the keys after the pane was made (a portal answers later): the pane
// says so when it is shown again.
TEST_F(prefsMiniCalendarPaneKeysInOurWindows, KeysRefusedLaterAreSaidWhenThePaneShows) {
    // Global when the key is set, so no problem shows; the back end turns local afterwards and
    // `viewDidShow` must notice.
    auto pane = make();
    QLabel* problem = setToggleKey(*pane);
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isHidden());
    backendOfTheDesktop.global = false;
    pane->viewDidShow();
    EXPECT_FALSE(problem->isHidden());
}

// A combination the desktop refuses is said under the fields, where it was chosen, with the
// reason; a combination that binds, or Clear, takes the line away.
TEST_F(prefsMiniCalendarPane, ARefusedHotKeyIsSaidInThePane) {
    // Cmd+Opt with key code 17 is held by another program before the pane exists.
    backend.holdElsewhere(17, platform::CommandKeyMask | platform::AlternateKeyMask);
    auto pane = make();
    auto* problem = pane->view()->findChild<QLabel*>(QStringLiteral("hotKeyProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isHidden());
    auto* toggle = pane->view()->findChild<HotKeyField*>(QStringLiteral("toggleHotKeyField"));
    toggle->setKeyCode(17, platform::CommandKeyMask | platform::AlternateKeyMask);
    pane->hotKeyChanged(*toggle);
    EXPECT_FALSE(problem->isHidden());
    // The line names the action and the reason.
    EXPECT_TRUE(problem->text().contains(QStringLiteral("Show or hide the calendar")));
    EXPECT_TRUE(problem->text().contains(QStringLiteral("another program already uses")))
        << problem->text().toStdString();
    {
        // A pane built later shows the refusal too, so it does not depend on the pane that met it.
        auto again = make();  // opened later: the refusal is still said
        EXPECT_FALSE(
            again->view()->findChild<QLabel*>(QStringLiteral("hotKeyProblem"))->isHidden());
    }
    // A combination that binds clears the line, and going back to the refused one shows it again;
    // Clear then clears it.
    toggle->setKeyCode(18, platform::CommandKeyMask | platform::AlternateKeyMask);
    pane->hotKeyChanged(*toggle);
    EXPECT_TRUE(problem->isHidden());
    toggle->setKeyCode(17, platform::CommandKeyMask | platform::AlternateKeyMask);
    pane->hotKeyChanged(*toggle);
    ASSERT_FALSE(problem->isHidden());
    child<QPushButton>(*pane, QStringLiteral("toggleHotKeyFieldClear"))->click();
    EXPECT_TRUE(problem->isHidden());
}

// A key held until a keyboard change gave it to another program (a dock, a layout set at
// login) is said when the pane shows; setting it again takes it back once that is over.
TEST_F(prefsMiniCalendarPane, AKeyLostAtAKeyboardChangeIsSaidWhenThePaneShows) {
    // Bound first, so the line starts hidden.
    const platform::ModifierFlags cmdOpt = platform::CommandKeyMask | platform::AlternateKeyMask;
    auto pane = make();
    auto* problem = pane->view()->findChild<QLabel*>(QStringLiteral("hotKeyProblem"));
    ASSERT_NE(problem, nullptr);
    auto* toggle = pane->view()->findChild<HotKeyField*>(QStringLiteral("toggleHotKeyField"));
    toggle->setKeyCode(17, cmdOpt);
    pane->hotKeyChanged(*toggle);
    ASSERT_TRUE(problem->isHidden());

    // The back end reports the key as taken, as after a keyboard change; the pane says so only
    // when it is shown again.
    backend.lose(17, cmdOpt, platform::HotKeyRefusal::Taken);
    pane->viewDidShow();
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("another program already uses")))
        << problem->text().toStdString();

    // Setting the same combination again registers it and clears the line.
    toggle->setKeyCode(17, cmdOpt);
    pane->hotKeyChanged(*toggle);
    EXPECT_TRUE(problem->isHidden());
    EXPECT_TRUE(backend.isRegistered(17, cmdOpt));
}

// The stopwatch's hot key is recorded beside the calendar's: the field shows the stored
// combination (Ctrl+Alt+Shift+W by default), a new one is kept with the per-feature values
// start-up binds it from and is bound at once, Clear unbinds it.
TEST_F(prefsMiniCalendarPane, TheStopwatchHotKeyIsRecordedBesideTheCalendars) {
    // Per-feature hot-key values made shared for this test, cleared again at its end.
    TalvorHotKeys values;
    TalvorHotKeys::setSharedInstance(&values);
    auto pane = make();
    auto* field = pane->view()->findChild<HotKeyField*>(QStringLiteral("stopWatchHotKeyField"));
    ASSERT_NE(field, nullptr);
    // Shows the stored combination by default: key code 13 with Cmd, Shift and Alt.
    EXPECT_EQ(field->keyCode(), 13);
    EXPECT_EQ(field->flags(),
              platform::CommandKeyMask | platform::ShiftKeyMask | platform::AlternateKeyMask);

    field->setKeyCode(1, platform::CommandKeyMask | platform::AlternateKeyMask);
    pane->hotKeyChanged(*field);
    // Stored as 64-bit QVariants, so expectations are built with `qint64` to compare equal.
    EXPECT_EQ(values.hotKeyValues().value(keys::hotKeyCodeStopWatch), QVariant(qint64(1)));
    EXPECT_EQ(values.hotKeyValues().value(keys::hotKeyModifiersStopWatch),
              QVariant(qint64(0x100 | 0x800)));
    // Bound at once in the shared manager under the stopwatch's name, and registered with the back
    // end.
    const HotKey* bound = hotKeys.hotKeyNamed(keys::StopWatchHotKey);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->keyCode(), 1);
    EXPECT_TRUE(backend.isRegistered(1, platform::CommandKeyMask | platform::AlternateKeyMask));

    child<QPushButton>(*pane, QStringLiteral("stopWatchHotKeyFieldClear"))->click();
    // Clear stores -1 and unregisters the combination.
    EXPECT_EQ(values.hotKeyValues().value(keys::hotKeyCodeStopWatch), QVariant(qint64(-1)));
    EXPECT_FALSE(backend.isRegistered(1, platform::CommandKeyMask | platform::AlternateKeyMask));
    TalvorHotKeys::setSharedInstance(nullptr);
}

TEST_F(prefsMiniCalendarPane, LoadingAnUnboundHotKeyWritesNothing) {
    const QVariantMap before = stored();
    auto pane = make();
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    auto* centerField = pane->view()->findChild<HotKeyField*>(QStringLiteral("centerHotKeyField"));
    // An unbound key shows as -1, and loading it writes nothing and posts nothing.
    EXPECT_EQ(centerField->keyCode(), -1);
}

// Ticking a calendar in column 0 enables its source at once and stores the source's encoding under
// its token. Only "loadCalendarEvents" is posted, not "PrefsChanged".
TEST_F(prefsMiniCalendarPane, APublicCalendarShownIsStoredAtOnce) {
    auto pane = make();
    QTableWidget* table = pane->sourceTable(QStringLiteral("publicTable_Religious"));
    ASSERT_NE(table, nullptr);
    const auto& sources = pane->sourcesOf(table);
    ASSERT_FALSE(sources.empty());
    // One row for each source, named in column 1.
    EXPECT_EQ(table->rowCount(), int(sources.size()));
    EXPECT_EQ(table->item(0, 1)->text(), sources[0]->name());
    table->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(sources[0]->enabled());
    const QVariantMap subscribed = value("SubscribedEvents").toMap();
    ASSERT_TRUE(subscribed.contains(sources[0]->token()));
    EXPECT_EQ(subscribed.value(sources[0]->token()).toList(), sources[0]->prefEncoding());
    EXPECT_EQ(notices, QStringList{"loadCalendarEvents"});

    // A new pane shows it as stored.
    sources[0]->setEnabled(false);
    auto again = make();
    QTableWidget* shown = again->sourceTable(QStringLiteral("publicTable_Religious"));
    EXPECT_EQ(shown->item(0, 0)->checkState(), Qt::Checked);
}

TEST_F(prefsMiniCalendarPane, HolidayCalendarsShowNamesAndAnEmptyListSaysSo) {
    auto pane = make();
    QTableWidget* holidays = pane->sourceTable(QStringLiteral("publicTable"));
    ASSERT_NE(holidays, nullptr);
    QStringList names;
    for (int r = 0; r < holidays->rowCount(); ++r) {
        names << holidays->item(r, 1)->text();
    }
    // 228 holiday calendars, listed by country name rather than by code.
    EXPECT_EQ(names.size(), 228);
    EXPECT_TRUE(names.contains(QStringLiteral("United States")));
    EXPECT_TRUE(names.contains(QStringLiteral("Afghanistan")));
    EXPECT_FALSE(names.contains(QStringLiteral("usa")));
    EXPECT_FALSE(names.contains(QStringLiteral("af")));
    // The sports list has no calendars: the tab says so instead of showing an empty table.
    auto* note = pane->view()->findChild<QLabel*>(QStringLiteral("publicTable_SportsEmpty"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("There are no sports calendars to choose from."));
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(pane->sourceTable(QStringLiteral("publicTable_Sports"))->isHidden());
    EXPECT_EQ(pane->view()->findChild<QLabel*>(QStringLiteral("publicTableEmpty")), nullptr);
}

// A ticked holiday calendar whose feed cannot be fetched says so under the tables, while the
// copy fetched before stays shown.
TEST_F(prefsMiniCalendarPane, AHolidayCalendarThatCannotBeFetchedSaysSoAndKeepsItsCopy) {
    // A loopback server answers 404 to every holiday feed, so each ticked calendar fails to fetch.
    test::LoopbackHttpServer http;
    http.server().Get(R"(/ical/(.*)/public/basic\.ics)",
                      [](const httplib::Request&, httplib::Response& res) {
                          res.status = 404;
                          res.set_content("no such calendar", "text/plain");
                      });
    http.start();
    QTemporaryDir cache;
    PublicCalendarFeeds::Settings settings;
    // Feeds come from the loopback server and are cached in a temporary folder; the scope guard
    // clears the shared feeds however the test ends.
    settings.base = QUrl(QString::fromStdString(http.url("/ical")));
    settings.cacheFolder = cache.path();
    settings.language = QStringLiteral("en");
    PublicCalendarFeeds feeds(settings);
    PublicCalendarFeeds::setShared(&feeds);
    const auto unshare = qScopeGuard([] { PublicCalendarFeeds::setShared(nullptr); });
    // The United States' holidays were fetched two days ago, Germany's never.
    const QString usaCopy =
        cache.path() + QStringLiteral("/en.usa#holiday@group.v.calendar.google.com/basic.ics");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(usaCopy).absolutePath()));
    {
        QFile file(usaCopy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
            "UID:x@example\r\nDTSTART;VALUE=DATE:20260704\r\nSUMMARY:Independence Day\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
        // Closed and opened again before the time is set, so the write does not renew the
        // modification time; the copy then dates from two days ago.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2),
                                     QFileDevice::FileModificationTime));
    }

    auto pane = make();
    auto* note = pane->view()->findChild<QLabel*>(QStringLiteral("publicFeedsNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(pane->view()));
    QTableWidget* holidays = pane->sourceTable(QStringLiteral("publicTable"));
    const auto row = [&](const char* name) {
        return holidays->findItems(QLatin1String(name), Qt::MatchExactly).value(0)->row();
    };
    holidays->item(row("United States"), 0)->setCheckState(Qt::Checked);
    holidays->item(row("Germany"), 0)->setCheckState(Qt::Checked);
    // Waits up to ten seconds for the note to reach three lines (two newlines) after both
    // calendars are ticked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->text().count(QLatin1Char('\n')) == 2; }, 10000))
        << note->text().toStdString();
    EXPECT_TRUE(note->isVisibleTo(pane->view()));
    const QStringList lines = note->text().split(QLatin1Char('\n'));
    const QString usa = lines.filter(QStringLiteral("United States")).value(0);
    // The United States line gives the HTTP reason from the 404 and says its copy is kept;
    // Germany, never fetched, says it will be shown once it can be fetched.
    EXPECT_TRUE(usa.contains(QStringLiteral("could not be fetched (")) && usa.contains("Not Found"))
        << usa.toStdString();
    EXPECT_TRUE(usa.contains(QStringLiteral("Its copy of"))) << usa.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Germany"))
                    .value(0)
                    .contains(QStringLiteral("once it can be fetched")))
        << note->text().toStdString();
    // The copy is kept and still shown.
    QFile kept(usaCopy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("Independence Day"));
    // A 31-day window from 1 July; events from the kept copy must still come back despite the
    // failed fetch.
    const Date from = Date::fromQDateTime(QDateTime(QDate(2026, 7, 1), QTime(), QTimeZone::utc()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !feeds.events(from, from.addingTimeInterval(31 * 86400.0)).empty(); }, 10000));

    // Unticked, they are not spoken of.
    holidays->item(row("United States"), 0)->setCheckState(Qt::Unchecked);
    holidays->item(row("Germany"), 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(note->isVisibleTo(pane->view()));
}

// The computer's own calendars, from the local back end.
class LocalCalendars : public CalendarBackEnd {
  public:
    void loadEventsInBatch(const std::shared_ptr<CalMonth>&) override {}
    std::vector<CalSourcePtr> getLocalEventCalendars_Parsed() override { return sources; }
    std::vector<CalSourcePtr> sources;
};

// For a public calendar and for one of the computer's, clicking column 2 opens the picker with the
// source's colour. Choosing a highlight type updates the source, stores its encoding and posts one
// "PrefsChanged" whose "EventChanged" is the key. Public calendars are keyed by token, the
// computer's by identifier.
TEST_F(prefsMiniCalendarPane, HighlightsOfEachKindOfCalendarAreStored) {
    LocalCalendars computer;
    auto home =
        CalSource::initWithToken(QStringLiteral("local-home"), QStringLiteral("Home"), QUrl());
    home->setIdentifier(QStringLiteral("home"));
    home->setDisplayColor(QColor(20, 40, 60));
    computer.sources = {home};
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &computer);
    struct Case {
        const char* table;
        bool isPublic;
    };
    // Each pass builds its own pane; the installed back end stays for both.
    for (const Case c : {Case{"publicTable", true}, Case{"personalTable_Apple", false}}) {
        SCOPED_TRACE(c.table);
        auto pane = make();
        QTableWidget* table = pane->sourceTable(QString::fromLatin1(c.table));
        ASSERT_GT(table->rowCount(), 0);
        const CalSourcePtr source = pane->sourcesOf(table)[0];
        emit table->cellClicked(0, 2);
        ASSERT_NE(picker.window(), nullptr);
        EXPECT_TRUE(picker.window()->isVisible());
        EXPECT_EQ(picker.currHighlight().color(), source->displayColor());
        picker.chooseHighlightType(3);
        EXPECT_EQ(source->highlightType(), 3);
        const QString key = c.isPublic ? source->token() : source->identifier();
        EXPECT_EQ(value("SubscribedEvents").toMap().value(key).toList(), source->prefEncoding());
        ASSERT_EQ(notices, QStringList{"PrefsChanged"});
        EXPECT_EQ(infos[0].value(QStringLiteral("EventChanged")), key);
        // Public calendars show the dot, the computer's ones their colour.
        const QVariant shown = table->item(0, 2)->data(Qt::DisplayRole);
        // Column 2 shows a colour only for the computer's calendar.
        EXPECT_EQ(shown.typeId() == QMetaType::QColor, !c.isPublic);
        picker.chooseHighlightType(0);
        picker.changeColor(QColor(200, 10, 10));
        EXPECT_EQ(source->displayColor(), QColor(200, 10, 10));
        picker.window()->close();
        // Shown or hidden, every kind of calendar is stored at once.
        table->item(0, 0)->setCheckState(Qt::Checked);
        // Element 1 of the stored encoding follows the tick, true when shown and false when
        // hidden.
        EXPECT_TRUE(value("SubscribedEvents").toMap().value(key).toList().value(1).toBool());
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(value("SubscribedEvents").toMap().value(key).toList().value(1).toBool());
    }
}

TEST_F(prefsMiniCalendarPane, TheComputersTableListsTheCalendarFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Each folder with a `displayname` file is one calendar, listed under that name.
    const auto calendar = [&](const char* folder, const QByteArray& name) {
        const QString path = root.path() + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        QFile file(path + QStringLiteral("/displayname"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    };
    calendar("work", "Work\n");
    calendar("family", "Family\n");
    VdirCalendarStore store({root.path()});
    AppleCal computer(&store);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &computer);
    // Sorted, since the table's order is not what is checked.
    const auto names = [](QTableWidget* table) {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row) {
            out << table->item(row, 1)->text();
        }
        out.sort();
        return out;
    };
    auto pane = make();
    EXPECT_EQ(names(pane->sourceTable(QStringLiteral("personalTable_Apple"))),
              (QStringList{"Family", "Work"}));

    // A calendar added behind the program's back is listed when the pane is shown again.
    calendar("club", "Chess club\n");
    auto again = make();
    EXPECT_EQ(names(again->sourceTable(QStringLiteral("personalTable_Apple"))),
              (QStringList{"Chess club", "Family", "Work"}));
}

// A calendar file that cannot be read, or only in part, leaves its events out: the pane names
// it once the store has read it, and it goes once the file is mended.
TEST_F(prefsMiniCalendarPane, CalendarFilesThatCannotBeReadAreNamedUnderTheTables) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The calendars folder setting points at the temporary root.
    defaults.setObject(QVariantList{root.path()}, QStringLiteral("CalendarFolders"));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("work")));
    const QString damaged = root.path() + QStringLiteral("/work/cut.ics");
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // An event with no closing lines, a file that cannot be read whole.
    write(damaged, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut\r\nSUMMARY:Cut\r\n");
    VdirCalendarStore store({root.path()});
    AppleCal computer(&store);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &computer);
    auto pane = make();
    // The store has read nothing yet, so there is nothing to say.
    EXPECT_EQ(calendarsNote(*pane), QString()) << "nothing read yet";

    const Date now = Date::fromQDateTime(QDateTime::currentDateTimeUtc());
    (void)store.events(now.addingTimeInterval(-400 * 86400.0),
                       now.addingTimeInterval(400 * 86400.0), {});
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(QStringLiteral("Cannot be read whole: \u201c%1\u201d")
                                                  .arg(QDir::toNativeSeparators(damaged))))
        << calendarsNote(*pane).toStdString();

    write(damaged, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    // Once the file is whole, the store is read again until it reports no unread files, giving up
    // after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            (void)store.events(now, now.addingTimeInterval(86400.0), {});
            return store.filesNotRead(1).isEmpty();
        },
        10000));
    pane->viewDidShow();
    EXPECT_EQ(calendarsNote(*pane), QString());
    // The rest runs with no back end installed.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);

    // Talvor's own calendars folder with a file in its place: events made here have nowhere
    // to go, and the pane says so until the place is free.
    const QString ours = VdirCalendarStore::configuredRoots(defaults).value(0);
    test::BlockedFolder blocked(ours);
    ASSERT_TRUE(blocked.blocked());
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(
        QStringLiteral("own calendars folder \u201c%1\u201d").arg(QDir::toNativeSeparators(ours))))
        << calendarsNote(*pane).toStdString();
    ASSERT_TRUE(blocked.unblock());
    pane->viewDidShow();
    EXPECT_EQ(calendarsNote(*pane), QString());
}

// A calendar whose folder cannot be read shows no events: the pane says so under the table
// that lists it, with why and where, and the note goes once the folder can be read.
TEST_F(prefsMiniCalendarPane, ACalendarFolderThatCannotBeReadIsNamedUnderTheTables) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    defaults.setObject(QVariantList{root.path()}, QStringLiteral("CalendarFolders"));
    const QString work = QDir::cleanPath(root.path() + QStringLiteral("/work"));
    ASSERT_TRUE(QDir().mkpath(work));
    QFile name(work + QStringLiteral("/displayname"));
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.write("Work\n");
    name.close();
    // Kept for the test while folder permissions are changed.
    const test::PermissionsHold asAUser;
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0), 0);
    // Puts the mode back on any exit, so the temporary folder can still be removed.
    const auto mended = qScopeGuard([&] { ::chmod(QFile::encodeName(work).constData(), 0755); });
    VdirCalendarStore store({root.path()});
    AppleCal computer(&store);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &computer);

    auto pane = make();
    QStringList listed;
    QTableWidget* table = pane->sourceTable(QStringLiteral("personalTable_Apple"));
    for (int row = 0; table && row < table->rowCount(); ++row) {
        listed << table->item(row, 1)->text();
    }
    // The calendar is still listed, under its folder name, since its `displayname` cannot be read.
    EXPECT_TRUE(listed.contains(QStringLiteral("work"))) << listed.join(',').toStdString();
    const QString said = calendarsNote(*pane);
    // The note gives the system's text for permission denied and the folder's native path.
    EXPECT_TRUE(said.contains(QStringLiteral("\u201cwork\u201d cannot be read (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(EACCES)))))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(work))) << said.toStdString();

    // Readable again, the note goes on the next show.
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0755), 0);
    pane->viewDidShow();
    EXPECT_EQ(calendarsNote(*pane), QString());
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
}

// An iCalendar file dropped straight into a calendars folder is no calendar: the pane names it
// and says where it goes, rather than the log alone; moved into a calendar, the note goes.
TEST_F(prefsMiniCalendarPane, CalendarFilesOutsideAnyCalendarAreNamedUnderTheTables) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    defaults.setObject(QVariantList{root.path()}, QStringLiteral("CalendarFolders"));
    const auto put = [&](const QString& name) {
        QFile file(root.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    };
    QDir(root.path()).mkpath(QStringLiteral("work"));
    // A file that is not iCalendar in the root is never mentioned.
    put(QStringLiteral("notes.txt"));
    // A calendars folder of the setting that is not there is said too, until it is.
    const QString unmounted = root.path() + QStringLiteral("/unmounted");
    defaults.setObject(QVariantList{root.path(), unmounted}, QStringLiteral("CalendarFolders"));
    auto missing = make();
    EXPECT_TRUE(calendarsNote(*missing).contains(
        QStringLiteral("Cannot be read: \u201c%1\u201d").arg(unmounted)))
        << calendarsNote(*missing).toStdString();
    ASSERT_TRUE(QDir().mkpath(unmounted));
    missing->viewDidShow();
    EXPECT_EQ(calendarsNote(*missing), QString());
    missing.reset();

    auto pane = make();
    EXPECT_EQ(calendarsNote(*pane), QString()) << "calendars and other files are as they should be";

    // A loose calendar file is named with the folder it lies in.
    put(QStringLiteral("holidays.ics"));
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(QStringLiteral("\u201cholidays.ics\u201d")));
    EXPECT_TRUE(calendarsNote(*pane).contains(root.path()));
    EXPECT_TRUE(calendarsNote(*pane).contains(QStringLiteral("folder")));

    // Many are named in part.
    for (const char* name : {"a.ics", "b.ICS", "c.ics", "d.ics"}) {
        put(QString::fromLatin1(name));
    }
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(QStringLiteral("others")));

    // Moved into a calendar, the note goes the next time the pane shows.
    for (const QString& name :
         QDir(root.path())
             .entryList({QStringLiteral("*.ics"), QStringLiteral("*.ICS")}, QDir::Files)) {
        ASSERT_TRUE(QFile::rename(root.path() + QLatin1Char('/') + name,
                                  root.path() + QStringLiteral("/work/") + name));
    }
    pane->viewDidShow();
    EXPECT_EQ(calendarsNote(*pane), QString());

    // In two calendars folders, each is named by its whole path.
    const QString home = sandbox.root() + QStringLiteral("/data/talvor/Calendars");
    ASSERT_TRUE(QDir().mkpath(home));
    QFile elsewhere(home + QStringLiteral("/birthdays.ics"));
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.close();
    put(QStringLiteral("holidays.ics"));
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(home + QStringLiteral("/birthdays.ics")));
    EXPECT_TRUE(calendarsNote(*pane).contains(root.path() + QStringLiteral("/holidays.ics")));

    // A name that is not UTF-8 reads with its bytes that cannot be shown marked.
    const test::ByteNamed latin1(QFile::encodeName(root.path()) + "/caf\xe9.ics", QByteArray());
    ASSERT_TRUE(latin1.made());
    pane->viewDidShow();
    EXPECT_TRUE(calendarsNote(*pane).contains(root.path() + QStringLiteral("/caf\uFFFD.ics")))
        << calendarsNote(*pane).toStdString();
}

// Stored values must show as items: 4 rows by 3 columns as item 5, font sizes 13 and 15 as item 2,
// first day 2 as item 1, "hebrew" as item 2. Loading writes nothing and sends no notice.
TEST_F(prefsMiniCalendarPane, LoadingShowsTheStoredSettings) {
    defaults.setInteger(4, QStringLiteral("TtNumRows"));
    defaults.setInteger(3, QStringLiteral("TtNumCols"));
    defaults.setInteger(13, QStringLiteral("NumberFontSize"));
    defaults.setInteger(15, QStringLiteral("TitleFontSize"));
    defaults.setInteger(2, QStringLiteral("FirstDayOfWeek"));
    defaults.setObject(QStringLiteral("hebrew"), QStringLiteral("CustomCalendar"));
    defaults.setObject(QStringLiteral("hebrew"), QStringLiteral("SecondaryCalendar"));
    defaults.setBool(true, QStringLiteral("ShowWeekNumbers"));
    const QVariantMap before = stored();
    auto pane = make();
    const auto index = [&](const char* id) {
        return qobject_cast<QComboBox*>(pane->control(QString::fromLatin1(id)))->currentIndex();
    };
    EXPECT_EQ(index("numMonthsPopup"), 5);
    EXPECT_EQ(index("sizePopup"), 2);
    EXPECT_EQ(index("firstDayPopup"), 1);
    EXPECT_EQ(index("custCalPopup"), 2);
    // A second calendar equal to the main one is shown off, and left as stored.
    EXPECT_EQ(index("auxCalPopup"), -1);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("auxCalCheckBox")))
                     ->isChecked());
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(pane->control(QStringLiteral("showWeekNumCheckBox")))
                    ->isChecked());
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(notices.isEmpty());
}

// --- the to-do pane ---

using prefsTodoPane = CalendarPanes;

TEST_F(prefsTodoPane, ArchivePathTable) {
    struct Case {
        const char* location;
        int format;
        int rollover;
        QDate today;
        const char* path;
    };
    // A dot in a folder name is not an extension ("/x.y/Notes" gets ".txt"); format 7 with an
    // ".rtf" location gives ".rtf"; "~" is left as it is.
    const Case cases[] = {
        {"/Users/a/Todo.txt", 2, 2, QDate(2026, 5, 1), "/Users/a/Todo26.rtf"},
        {"/x/Archive.txt", 0, 1, QDate(2026, 12, 31), "/x/Archive26-12.txt"},
        {"/x/Archive.txt", 1, 0, QDate(2026, 12, 31), "/x/Archive.html"},
        {"/x/Archive.txt", 1, 1, QDate(2009, 3, 2), "/x/Archive09-03.html"},
        {"/x/Archive.txt", 0, 3, QDate(2026, 12, 31), "/x/Archive"},
        {"/x.y/Notes", 0, 0, QDate(2026, 1, 1), "/x.y/Notes.txt"},
        {"~/Todo.rtf", 7, 2, QDate(2030, 6, 6), "~/Todo30.rtf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TalvorTodoViewController::archivePath(QString::fromLatin1(c.location), c.format,
                                                        c.rollover, c.today),
                  QString::fromLatin1(c.path));
    }
}

TEST_F(prefsTodoPane, EachControlWritesItsSettingAndAnnouncesIt) {
    const QString changed = QStringLiteral("TodoPreferencesChanged");
    TalvorTodoViewController pane(QStringLiteral("Nib"), delegate());
    pane.view();
    takePosted();
    const auto choose = [&](const char* id, int index) {
        auto* menu = child<QComboBox>(pane, QString::fromLatin1(id));
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    };
    const auto archive = [&](const char* key) {
        return stored()
            .value(QStringLiteral("TodoArchiveOptionsKey"))
            .toMap()
            .value(QString::fromLatin1(key));
    };

    choose("archiveFormat", 2);
    EXPECT_EQ(archive("format"), 2);
    EXPECT_EQ(takePosted(), QStringList{changed});
    choose("archiveTemplate", 1);
    EXPECT_EQ(archive("template"), 1);
    choose("archiveRollover", 2);
    EXPECT_EQ(archive("rollover"), 2);
    choose("archiveWhen", 0);
    EXPECT_EQ(archive("when"), 0);
    // Ticking the archive box stores `state` and enables the summary box.
    child<QAbstractButton>(pane, QStringLiteral("archiveEnabled"))->click();
    EXPECT_EQ(archive("state"), true);
    EXPECT_TRUE(child<QWidget>(pane, QStringLiteral("archiveSummary"))->isEnabled());
    child<QAbstractButton>(pane, QStringLiteral("archiveSummary"))->click();
    EXPECT_EQ(archive("summary"), true);
    // One notice for each of the five archive writes since the last check.
    EXPECT_EQ(takePosted(), QStringList({changed, changed, changed, changed, changed}));

    auto* hot = child<QLineEdit>(pane, QStringLiteral("hotText"));
    hot->setText(QStringLiteral("Urgent"));
    emit hot->editingFinished();
    // The "hot" text is stored under priority "9".
    EXPECT_EQ(stored().value(QStringLiteral("TodoPriorityText")).toMap().value("9"),
              QStringLiteral("Urgent"));
    EXPECT_EQ(takePosted(), QStringList{changed});

    child<QPushButton>(pane, QStringLiteral("coldColor"))->click();
    auto* panel = pane.view()->findChild<QColorDialog*>();
    ASSERT_NE(panel, nullptr);
    panel->setCurrentColor(QColor(1, 2, 3));
    // Deleted without `close`; the colour must still reach the store under priority "1", encoded
    // as bytes that `ColorExtras` decodes, in a map of four colours.
    delete panel;
    const QVariantMap colours = stored().value(QStringLiteral("TodoPriorityColors")).toMap();
    EXPECT_EQ(ColorExtras::color(colours.value("1").toByteArray()).value_or(QColor()).rgb(),
              QColor(1, 2, 3).rgb());
    EXPECT_EQ(colours.size(), 4);
    EXPECT_EQ(takePosted(), QStringList{changed});

    // Item 2 stores 3.
    choose("menuIcon", 2);
    EXPECT_EQ(stored().value(QStringLiteral("TodoPrefsICON")), 3);
    EXPECT_EQ(takePosted(), QStringList{changed});

    // One first weekday for every calendar view.
    choose("startDay", 1);
    EXPECT_EQ(stored().value(QStringLiteral("FirstDayOfWeek")), 2);
    EXPECT_EQ(takePosted(), QStringList{"TalvorUpdateCalNotification"});

    // The box flips whatever the shared date setting held, and the store is read into an object
    // starting from the old value, so only a write can flip it.
    const bool clickOpens = dateSettings.enableWindowClick;
    child<QAbstractButton>(pane, QStringLiteral("windowClick"))->click();
    EXPECT_EQ(dateSettings.enableWindowClick, !clickOpens);
    TalvorDateSettings reread;
    reread.enableWindowClick = clickOpens;
    reread.loadPrefs();
    EXPECT_EQ(reread.enableWindowClick, !clickOpens);
    EXPECT_TRUE(takePosted().contains(changed));
}

// A settings file from before the one first-weekday key keeps its choice, and the pane's
// choice decides everywhere after, the big calendar included.
TEST_F(prefsTodoPane, TheChosenFirstWeekdayDecidesOverAnOldStartDay) {
    // An old `iStartDay` of 2 gives `firstDay()` 2 and the pane's item 2. Choosing item 3 gives
    // `firstDay()` 3 in the big calendar, and a new pane shows item 3.
    defaults.setInteger(2, QStringLiteral("iStartDay"));  // Tuesday, in an old file
    test::FakeScreens screens;
    ztCalendarController big(clock, defaults, screens);
    myCalSettings& settings = big.monthView()->calSettings();
    big.updateCalPrefs();
    ASSERT_EQ(settings.firstDay(), 2);
    TalvorTodoViewController pane(QStringLiteral("Nib"), delegate());
    pane.view();
    auto* startDay = child<QComboBox>(pane, QStringLiteral("startDay"));
    EXPECT_EQ(startDay->currentIndex(), 2) << "the old file's Tuesday";
    startDay->setCurrentIndex(3);
    emit startDay->activated(3);
    big.updateCalPrefs();
    EXPECT_EQ(settings.firstDay(), 3) << "Wednesday, as the pane says";
    TalvorTodoViewController again(QStringLiteral("Nib"), delegate());
    again.view();
    EXPECT_EQ(child<QComboBox>(again, QStringLiteral("startDay"))->currentIndex(), 3);
}

TEST_F(prefsTodoPane, LoadingShowsTheStoredSettingsAndWritesNothing) {
    struct Case {
        const char* name;
        QVariant firstDay;
        QVariantMap archive;
        int startItem;
        int whenItem;
        bool archiveOn;
    };
    // With nothing stored, the first-day pop-up shows item 0, the archive time item 1, and
    // archiving is off. A first day of 9 is out of range and shows item 0. A stored 3 shows item
    // 2, and an archive time of 2 shows item 2.
    const Case cases[] = {
        {"nothing stored", QVariant(), {}, 0, 1, false},
        {"out of range", 9, {{QStringLiteral("state"), true}}, 0, 1, true},
        {"stored",
         3,
         {{QStringLiteral("path"), QStringLiteral("~/a.txt")},
          {QStringLiteral("state"), false},
          {QStringLiteral("when"), 2},
          {QStringLiteral("format"), 1}},
         2,
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are removed before each case, so cases do not see each other's values.
        defaults.removeObjectForKey(QStringLiteral("TodoArchiveOptionsKey"));
        defaults.removeObjectForKey(QStringLiteral("FirstDayOfWeek"));
        if (c.firstDay.isValid()) {
            defaults.setObject(c.firstDay, QStringLiteral("FirstDayOfWeek"));
        }
        if (!c.archive.isEmpty()) {
            defaults.setObject(c.archive, QStringLiteral("TodoArchiveOptionsKey"));
        }
        // Set on the shared object only; loading must show these values and leave them as they
        // are.
        dateSettings.enableWindowClick = true;
        dateSettings.hideToDoEventSection = false;
        const QVariantMap before = stored();
        TalvorTodoViewController pane(QStringLiteral("Nib"), delegate());
        pane.view();
        EXPECT_EQ(child<QComboBox>(pane, QStringLiteral("startDay"))->currentIndex(), c.startItem);
        EXPECT_EQ(child<QComboBox>(pane, QStringLiteral("archiveWhen"))->currentIndex(),
                  c.whenItem);
        EXPECT_EQ(child<QWidget>(pane, QStringLiteral("archiveFormat"))->isEnabled(), c.archiveOn);
        // The boxes show the date settings, and loading leaves those alone.
        EXPECT_TRUE(child<QAbstractButton>(pane, QStringLiteral("windowClick"))->isChecked());
        EXPECT_FALSE(
            child<QAbstractButton>(pane, QStringLiteral("hideToDoEventSection"))->isChecked());
        EXPECT_TRUE(dateSettings.enableWindowClick);
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(takePosted().isEmpty());
    }
    // Built after the loop, so it reads the last case's archive path, "~/a.txt", shown with "~"
    // expanded to the home folder.
    TalvorTodoViewController pane(QStringLiteral("Nib"), delegate());
    pane.view();
    EXPECT_EQ(child<QLineEdit>(pane, QStringLiteral("archiveLocation"))->text(),
              QDir::homePath() + QStringLiteral("/a.txt"));
}

// A chosen file takes the current format's extension: "notes.doc" under format 1 becomes
// "notes.html", a name without one gets ".txt", and "~" is expanded while the dot in "x.y" is
// kept.
TEST_F(prefsTodoPane, TheChosenFileTakesTheFormatsExtension) {
    struct Case {
        int format;
        const char* chosen;
        QString location;
    };
    const Case cases[] = {
        {1, "/tmp/notes.doc", QStringLiteral("/tmp/notes.html")},
        {0, "/tmp/notes", QStringLiteral("/tmp/notes.txt")},
        {2, "~/x.y/list.txt", QDir::homePath() + QStringLiteral("/x.y/list.rtf")},
    };
    TalvorTodoViewController pane(QStringLiteral("Nib"), delegate());
    pane.view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        child<QComboBox>(pane, QStringLiteral("archiveFormat"))->setCurrentIndex(c.format);
        // Called directly, as the save dialog's end would.
        pane.savePanelDidEnd(QString::fromLatin1(c.chosen));
        EXPECT_EQ(child<QLineEdit>(pane, QStringLiteral("archiveLocation"))->text(), c.location);
        EXPECT_EQ(stored().value(QStringLiteral("TodoArchiveOptionsKey")).toMap().value("path"),
                  c.location);
    }
    // The location button opens a save dialog without running it.
    child<QPushButton>(pane, QStringLiteral("archiveChoose"))->click();
    auto* dialog = pane.view()->findChild<QFileDialog*>(QStringLiteral("archiveSavePanel"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->close();
}

}  // namespace
}  // namespace talvor
