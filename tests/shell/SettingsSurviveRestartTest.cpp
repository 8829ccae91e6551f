// Every setting a built window changes is stored and shown again after a restart: the
// application runs against the real property-list files of a temporary XDG_CONFIG_HOME, the
// setting is changed through the window's own control, the application quits through its
// shut-down (saving) and a new start reads the files again.

#include "alarms/TalvorTakeABreakSettings.h"
#include "foundation/TalvorMenuItemFlags.h"
#include "platform/Preferences.h"
#include "platform/SharedInstance.h"
#include "prefs/PreferencePane.h"
#include "support/QtPrinters.h"
#include "support/ShellHarness.h"
#include "world/TalvorLocationWinCtrl.h"
#include "world/TalvorMenuBarFlags.h"
#include "world/WorldKeys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>

namespace talvor {
namespace {

// Builds a Date for a wall-clock instant read in UTC, so the harness clock does not depend on the
// machine's time zone.
Date utc(int y, int mo, int d, int h, int mi, int s) {
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

// The control of the settings-window pane of `tag`, the pane opened through the sidebar.
template <class W>
W* paneControl(AppDelegate& app, PaneTag tag, const char* name) {
    SettingsWindowHost& host = app.settingsWindow();
    // Choosing the tag loads and shows its pane first, so the pane's view and its named controls
    // exist before the search.
    host.doOnMain(tag);
    PreferencePane* pane = host.viewCtrl();
    // findChild searches the whole view tree by object name; when no pane or view was made, the
    // result stays null.
    W* w = pane != nullptr && pane->view() != nullptr
               ? pane->view()->findChild<W*>(QString::fromLatin1(name))
               : nullptr;
    // The failure is non-fatal: it is recorded against the tag's stored number and the null
    // pointer is still returned.
    EXPECT_NE(w, nullptr) << "pane " << static_cast<int>(tag) << " has no " << name;
    return w;
}

QRadioButton* gmtButton(TalvorLocationWinCtrl& locations) {
    // The GMT choice is found by its visible text, not by an object name, and the first matching
    // radio button wins.
    for (QRadioButton* b : locations.window()->findChildren<QRadioButton*>()) {
        if (b->text() == QStringLiteral("GMT offset")) {
            return b;
        }
    }
    // The failure is non-fatal, and null is returned, as in paneControl.
    ADD_FAILURE() << "the locations window has no GMT choice";
    return nullptr;
}

QVariant checked(QAbstractButton* b) {
    // A missing control gives an invalid QVariant both before and after the change. Two invalid
    // variants compare equal, so the test's ASSERT_NE stops there.
    return b != nullptr ? QVariant(b->isChecked()) : QVariant();
}

// Chooses a format in a pane's format pop-up, as a click on its item does.
void chooseFormat(QComboBox* popup, const char* pattern) {
    // findData matches the item's stored pattern, not its label, so "HH:mm" finds the item that
    // carries that format; with no pop-up the index is -1.
    const int index = popup != nullptr ? popup->findData(QString::fromLatin1(pattern)) : -1;
    // ASSERT in a void helper returns from this helper only; the calling test goes on with the
    // failure recorded.
    ASSERT_GE(index, 0) << pattern;
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
    // signal is raised by hand to run the pane's handlers as a click on the item would.
    popup->setCurrentIndex(index);
    emit popup->activated(index);
}

QVariant shownFormat(QComboBox* popup) {
    // Yields the chosen item's format string, so the comparison is by pattern and not by the label
    // shown.
    return popup != nullptr ? popup->currentData() : QVariant();
}

// One case of the parameterized test; `setting` also supplies the test's name, from the text
// before its colon.
struct Row {
    const char* setting;
    // Changes the setting the way the user does, through the window.
    std::function<void(AppDelegate&)> change;
    // What the window (or the model behind it) shows of the setting.
    std::function<QVariant(AppDelegate&)> shown;
};

// Lets gtest print a failing parameter by its label instead of dumping the struct's bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.setting;
}

// Each row's change must alter what `shown` returns from the start-up value; otherwise the test
// stops before restarting.
const Row kRows[] = {
    {"MenuBarOptBits 0x200: the locations window's GMT choice",
     [](AppDelegate&) {
         // The window is built and destroyed inside the lambda, and `shown` builds another, so the
         // choice can only reach the reader through stored state.
         TalvorLocationWinCtrl locations;
         gmtButton(locations)->click();
     },
     [](AppDelegate&) {
         TalvorLocationWinCtrl locations;
         return checked(gmtButton(locations));
     }},
    {"MenuItemOptBits: a Menu Items cell",
     [](AppDelegate& app) {
         paneControl<QAbstractButton>(app, PaneTag::menuItems, "menuItem13")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QAbstractButton>(app, PaneTag::menuItems, "menuItem13"));
     }},
    {"MenuBarOptBits bit 0: the Time Menu's show-time box",
     [](AppDelegate& app) {
         paneControl<QAbstractButton>(app, PaneTag::timeMenu, "showTime")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QAbstractButton>(app, PaneTag::timeMenu, "showTime"));
     }},
    {"TalvorTimeICONPref: the Time Menu's analog clock box",
     [](AppDelegate& app) {
         paneControl<QAbstractButton>(app, PaneTag::timeMenu, "analogClock")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QAbstractButton>(app, PaneTag::timeMenu, "analogClock"));
     }},
    {"CustomTime: the Time Menu's format pop-up",
     [](AppDelegate& app) {
         chooseFormat(paneControl<QComboBox>(app, PaneTag::timeMenu, "format"), "HH:mm");
     },
     [](AppDelegate& app) {
         return shownFormat(paneControl<QComboBox>(app, PaneTag::timeMenu, "format"));
     }},
    {"TalvorCalMoonPref: the Date Menu's moon box",
     [](AppDelegate& app) {
         paneControl<QAbstractButton>(app, PaneTag::dateMenu, "showMoon")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QAbstractButton>(app, PaneTag::dateMenu, "showMoon"));
     }},
    {"CustomDate: the Date Menu's format pop-up",
     [](AppDelegate& app) {
         chooseFormat(paneControl<QComboBox>(app, PaneTag::dateMenu, "format"), "yyyy-MM-dd");
     },
     [](AppDelegate& app) {
         return shownFormat(paneControl<QComboBox>(app, PaneTag::dateMenu, "format"));
     }},
    {"CustomLocTime: the Menu Items time-format pop-up",
     [](AppDelegate& app) {
         chooseFormat(paneControl<QComboBox>(app, PaneTag::menuItems, "timeLocFormat"), "HH:mm:ss");
     },
     [](AppDelegate& app) {
         return shownFormat(paneControl<QComboBox>(app, PaneTag::menuItems, "timeLocFormat"));
     }},
    {"FloatingStates field 13: the Floating Clocks pane's second hand",
     [](AppDelegate& app) {
         paneControl<QCheckBox>(app, PaneTag::floatingClocks, "FloaterAnalogSecHand")->click();
     },
     [](AppDelegate& app) {
         return checked(
             paneControl<QCheckBox>(app, PaneTag::floatingClocks, "FloaterAnalogSecHand"));
     }},
    {"FloaterLeftAlign: the Floating Clocks pane's box",
     [](AppDelegate& app) {
         paneControl<QCheckBox>(app, PaneTag::floatingClocks, "FloaterLeftAlign")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::floatingClocks, "FloaterLeftAlign"));
     }},
    {"floatingTimeFormat: the Floating Clocks pane's time pop-up",
     [](AppDelegate& app) {
         chooseFormat(paneControl<QComboBox>(app, PaneTag::floatingClocks, "timeFormatPopUp"),
                      "HH:mm");
     },
     [](AppDelegate& app) {
         return shownFormat(
             paneControl<QComboBox>(app, PaneTag::floatingClocks, "timeFormatPopUp"));
     }},
    {"globalSchedulerShow: the Global Scheduler's menu box",
     [](AppDelegate& app) {
         paneControl<QCheckBox>(app, PaneTag::globalScheduler, "showGlobalScheduler")->click();
     },
     [](AppDelegate& app) {
         return checked(
             paneControl<QCheckBox>(app, PaneTag::globalScheduler, "showGlobalScheduler"));
     }},
    {"ipShow: the Menu Items box",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::menuItems, "showIP")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::menuItems, "showIP"));
     }},
    {"ChimeStates: the Chimes pane's spoken hour",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::chimes, "SpeakHour")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::chimes, "SpeakHour"));
     }},
    {"ASMFlag: the Applications Menu box",
     [](AppDelegate& app) {
         paneControl<QCheckBox>(app, PaneTag::applicationsMenu, "checkboxMenuExtra")->click();
     },
     [](AppDelegate& app) {
         return checked(
             paneControl<QCheckBox>(app, PaneTag::applicationsMenu, "checkboxMenuExtra"));
     }},
    {"alarmShow: the alarm page's Alarms box",
     [](AppDelegate& app) {
         paneControl<QCheckBox>(app, PaneTag::createAlarm, "showAlarm")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::createAlarm, "showAlarm"));
     }},
    {"take5Show: the alarm item pane's Take 5 box",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::alarms, "showTake5")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::alarms, "showTake5"));
     }},
    {"AppDockIconFlag: the About pane's taskbar box",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::about, "dockIcon")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::about, "dockIcon"));
     }},
    {"ShareDataWithService: the General pane's sharing box",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::general, "bShareData")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::general, "bShareData"));
     }},
    {"SelectedMenuCalendar: the Menubar Calendar choice",
     [](AppDelegate& app) {
         paneControl<QRadioButton>(app, PaneTag::menubarCalendar, "radioBigCal")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QRadioButton>(app, PaneTag::menubarCalendar, "radioBigCal"));
     }},
    {"AppearanceSwitch: the Light/Dark pane's row",
     [](AppDelegate& app) {
         paneControl<QRadioButton>(app, PaneTag::lightDark, "lightDarkManual")->click();
     },
     [](AppDelegate& app) {
         return checked(paneControl<QRadioButton>(app, PaneTag::lightDark, "lightDarkManual"));
     }},
    {"lightDarkModeShow: the Light/Dark pane's menu box",
     [](AppDelegate& app) { paneControl<QCheckBox>(app, PaneTag::lightDark, "menuBtn")->click(); },
     [](AppDelegate& app) {
         return checked(paneControl<QCheckBox>(app, PaneTag::lightDark, "menuBtn"));
     }},
    {"lastUsedPrefTag: the settings window's last pane",
     [](AppDelegate& app) { app.settingsWindow().doOnMain(PaneTag::about); },
     [](AppDelegate& app) {
         // showPrefs opens on the remembered pane, so the pane's class name tells which tag came
         // back from the files.
         app.settingsWindow().showPrefs();
         return QVariant(app.settingsWindow().returnViewControllerName());
     }},
    {"FloaterState: the time menu's Floating Clocks item",
     [](AppDelegate& app) {
         // The floating clocks are turned on in their pane, which is not built.
         platform::UserDefaults::standard().setBool(true, keys::Floater);
         app.showFloating();
     },
     [](AppDelegate& app) { return QVariant(app.timeMenuItems().IsShowFloatingClock); }},
};

class shellRestart : public ::testing::TestWithParam<Row> {
  protected:
    shellRestart() {
        // The menu flags are process-wide globals; clearing them keeps one row's bits from leaking
        // into the next row's launch.
        TalvorMenuBarFlags = 0;
        TalvorMenuItemFlags = 0;
    }
    ~shellRestart() override {
        // Only a still-running application is quit here, for a test that stopped before or during
        // its restart.
        if (harness.delegate) {
            harness.quit();
        }
        TalvorMenuBarFlags = 0;
        TalvorMenuItemFlags = 0;
        SharedInstance<TalvorTakeABreakSettings>::reset();
    }

    // Quits through the shut-down and starts as a new process would: nothing is kept in
    // memory but what the files hold.
    AppDelegate& restart() {
        // Quitting runs the shut-down, which saves the open pane and the preferences to the files.
        harness.quit();
        // Drops the preferences held in memory, so the next launch can only see what the files
        // hold.
        platform::Preferences::resetAll();
        // The globals and the shared take-a-break settings would otherwise carry the first run's
        // values into the second and let a setting that was never saved pass.
        TalvorMenuBarFlags = 0;
        TalvorMenuItemFlags = 0;
        SharedInstance<TalvorTakeABreakSettings>::reset();
        return harness.launch();
    }

    // Starts from a fixed clock in UTC and with Storage::Files, so preferences go to property-list
    // files in the sandboxed config directory rather than to memory.
    test::ShellHarness harness{utc(2024, 7, 1, 9, 30, 0), QTimeZone::utc(), test::Storage::Files};
};

TEST_P(shellRestart, TheChangedSettingIsShownAgainAfterARestart) {
    const Row& row = GetParam();
    AppDelegate& first = harness.launch();
    // Both `before` and `changed` are read from the same running application, so the comparison
    // isolates the control's effect.
    const QVariant before = row.shown(first);
    row.change(first);
    const QVariant changed = row.shown(first);
    // Fatal: with no visible change there is nothing to check after the restart.
    ASSERT_NE(changed, before) << "the control changed nothing";

    AppDelegate& second = restart();
    // The saved preference file must exist at the path of the appTalvor4Prefs domain after the
    // shut-down.
    EXPECT_TRUE(QFile::exists(platform::Preferences::filePathFor(appTalvor4Prefs)));
    // The second start must show exactly what the first showed after the change, not merely differ
    // from the default.
    EXPECT_EQ(row.shown(second), changed);
}

INSTANTIATE_TEST_SUITE_P(Windows, shellRestart, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) {
                             std::string name;
                             // Keeps only the letters and digits of the label before its first
                             // colon, e.g. "MenuBarOptBits 0x200: …" gives "MenuBarOptBits0x200";
                             // gtest requires these names to be unique and alphanumeric.
                             for (const char* c = p.param.setting; *c != '\0' && *c != ':'; ++c) {
                                 // The cast to unsigned char is needed because std::isalnum is
                                 // undefined for negative char values such as UTF-8 bytes.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace talvor
