/*
 * Tests three general preference panes (about, applications menu and menu-bar calendar) against an
 * in-memory domain and a notification centre owned by the fixture. The panes are handed that
 * centre and a delegate whose callbacks record every request. As a result, takePosted and
 * takeCalls show exactly what one action announced and asked for. Table-driven cases pair a stored
 * value or a clicked control with the value written back, the names posted and the delegate calls
 * made. The calendar pane hosts one of two sub-panes built by factories that the tests supply, so
 * a test can count creations and check which view is shown.
 */
#include "foundation/PreferenceDomain.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "prefs/MenuCalendarPrefs.h"
#include "prefs/TCalendarPrefs.h"
#include "prefs/TalvorASMViewCtrl.h"
#include "prefs/TalvorCalendarPrefs.h"
#include "prefs/TalvorPrefsMenuExtra.h"
#include "support/BuiltManual.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// The notification names the panes post, compared as exact text.
const QString kAsmUpdate = QStringLiteral("TalvorASMPrefsUdpateNotification");
const QString kCalendarChange = QStringLiteral("TalvorCalendarPrefsChangeNotification");

// A memory domain, a notification centre of this process only and a delegate that records every
// request.
class PaneFixture : public ::testing::Test {
  protected:
    // Every callback appends its own name, so the order and count of requests can be checked.
    // openURL records the URL and reports success.
    PaneFixture() {
        delegate.updatedCalendar = [this] { calls << QStringLiteral("updatedCalendar"); };
        delegate.setupASMMenu = [this] { calls << QStringLiteral("setupASMMenu"); };
        delegate.applicationChange = [this] { calls << QStringLiteral("applicationChange"); };
        delegate.appDockIcon = [this] { calls << QStringLiteral("appDockIcon"); };
        delegate.openURL = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        // The panes post to this centre rather than to the process default.
        delegate.distributedCenter = &center;
        // An empty name observes every notification posted to this centre; only the names are
        // kept.
        watch = center.addObserver(QString(), QVariant(),
                                   [this](const platform::Notification& n) { posted << n.name; });
    }

    platform::MemoryPreferenceStore& store() { return domain.store(); }
    // Gives a null QVariant when the key is absent, so cases can tell "never written" apart from
    // 0.
    QVariant stored(const QString& key) { return store().value(key); }
    // What was posted since the last call.
    QStringList takePosted() {
        // Delivers queued posts before the list is read and emptied.
        center.flush();
        QCoreApplication::sendPostedEvents();
        return std::exchange(posted, {});
    }
    QStringList takeCalls() { return std::exchange(calls, {}); }
    // Uses EXPECT, not ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void. A missing widget is reported by its name and returned as null.
    template <class Widget>
    Widget* control(PreferencePane& pane, const char* name) {
        auto* w = pane.view()->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    // Off the session bus: tests running beside this one post the same names there.
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    platform::DistributedNotificationCenter center;
    platform::Observation watch;
    PaneDelegate delegate;
    QStringList calls;
    QStringList posted;
    QStringList opened;
};

using AboutPane = PaneFixture;

using prefsAboutPane = AboutPane;

TEST_F(prefsAboutPane, TaskbarBoxFlipsTheStoredFlagAnnouncesAndAppliesIt) {
    // Stored value -> box as shown, then the values two clicks store.
    struct Case {
        QVariant stored;
        bool shown;
        qint64 afterFirst;
        qint64 afterSecond;
    };
    // Null and 0 show the box unticked; any other number shows it ticked. Each click stores the
    // opposite as 0 or 1. For example, 5 shows ticked, the first click stores 0 and the second
    // stores 1.
    const Case cases[] = {
        {QVariant(), false, 1, 0},
        {QVariant(qint64(0)), false, 1, 0},
        {QVariant(qint64(1)), true, 0, 1},
        {QVariant(qint64(5)), true, 0, 1},  // any non-zero is "out of the taskbar"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store().setValue(QStringLiteral("AppDockIconFlag"), c.stored);
        // A fresh pane per case, so it reads the value just stored.
        TalvorPrefsMenuExtra pane(QStringLiteral("PrefsMenuExtras"), delegate);
        auto* box = control<QCheckBox>(pane, "dockIcon");
        EXPECT_EQ(box->isChecked(), c.shown);
        box->click();
        EXPECT_EQ(stored(QStringLiteral("AppDockIconFlag")), QVariant(c.afterFirst));
        EXPECT_EQ(box->isChecked(), c.afterFirst != 0);
        box->click();
        EXPECT_EQ(stored(QStringLiteral("AppDockIconFlag")), QVariant(c.afterSecond));
        // Each click posts one update and makes one request to the application.
        EXPECT_EQ(takePosted(), QStringList({kAsmUpdate, kAsmUpdate}));
        EXPECT_EQ(takeCalls(),
                  QStringList({QStringLiteral("appDockIcon"), QStringLiteral("appDockIcon")}));
    }
}

TEST_F(prefsAboutPane, FailedSynchroniseIsLoggedAndTheFlagStaysWritten) {
    TalvorPrefsMenuExtra pane(QStringLiteral("PrefsMenuExtras"), delegate);
    pane.view();
    // The store keeps the values written but reports failure when synchronised.
    store().setFailSynchronize(true);
    test::LogCapture log;
    // Starting from an absent flag, which reads as 0, the call stores 1. The failure is only
    // logged; the value stays both in the store and in memory.
    pane.HideShowDockIcon();
    EXPECT_TRUE(log.contains(
        QStringLiteral("About settings: the settings file could not be synchronised")));
    EXPECT_EQ(stored(QStringLiteral("AppDockIconFlag")), QVariant(qint64(1)));
    EXPECT_EQ(pane.flag(), 1);
}

TEST_F(prefsAboutPane, VersionFieldAndCompanyButtonAreTitledAndColoured) {
    // The process-wide version is saved here and restored at the end, so other tests see the
    // original.
    const QString oldVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    TalvorPrefsMenuExtra pane(QStringLiteral("PrefsMenuExtras"), delegate);
    EXPECT_EQ(control<QLabel>(pane, "versionField")->text(), QStringLiteral("Version 4.2.1"));
    // The version is said once; the link under it opens the change log.
    EXPECT_EQ(control<QPushButton>(pane, "versionButton")->text(), QStringLiteral("Release Notes"));
    // Counts the labels and buttons that mention the version; only the version field may.
    int saying = 0;
    for (const QLabel* label : pane.view()->findChildren<QLabel*>()) {
        saying += label->text().contains(QStringLiteral("4.2.1")) ? 1 : 0;
    }
    for (const QAbstractButton* button : pane.view()->findChildren<QAbstractButton*>()) {
        saying += button->text().contains(QStringLiteral("4.2.1")) ? 1 : 0;
    }
    EXPECT_EQ(saying, 1);
    // The version field and the company button both use the shared link colour.
    EXPECT_EQ(pane.versionField()->palette().color(QPalette::WindowText),
              TalvorPrefsMenuExtra::linkColor());
    EXPECT_EQ(pane.companyButton()->palette().color(QPalette::ButtonText),
              TalvorPrefsMenuExtra::linkColor());
    QCoreApplication::setApplicationVersion(oldVersion);
}

// Every grown pane: the help button opens the installed manual at the pane's section, the
// version button the change log.
using prefsPaneFixture = PaneFixture;

TEST_F(prefsPaneFixture, LinkButtonsOpenTheirPages) {
    // Installs a built manual for the duration of the test, so the help buttons resolve to its
    // page for each pane.
    const test::ScopedBuiltManual manual;
    TalvorPrefsMenuExtra about(QStringLiteral("PrefsMenuExtras"), delegate);
    TalvorASMViewCtrl asmPane(QStringLiteral("PrefASM"), delegate);
    MenuCalendarPrefs calendar(QStringLiteral("MenuCalendarPrefs"), delegate);
    struct Case {
        PreferencePane* pane;
        const char* button;
        QString url;
    };
    const QString changeLog = QStringLiteral("https://larkspindle.com/product/talvor/#changelog");
    const Case cases[] = {
        {&about, "helpButton", manual.page(QStringLiteral("pane-about"))},
        {&about, "versionButton", changeLog},
        {&about, "companyButton", QStringLiteral("https://larkspindle.com/")},
        {&asmPane, "helpButton", manual.page(QStringLiteral("pane-applications-menu"))},
        {&asmPane, "versionButton", changeLog},
        {&calendar, "helpButton", manual.page(QStringLiteral("pane-menubar-calendar"))},
        {&calendar, "versionButton", changeLog},
    };
    // Each click must open exactly one URL, the one given for that button.
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.pane->className() + QLatin1Char(' ') + QLatin1String(c.button)).toStdString());
        control<QPushButton>(*c.pane, c.button)->click();
        EXPECT_EQ(std::exchange(opened, {}), QStringList(c.url));
    }
    // Opening pages posts nothing and makes no delegate requests.
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

using ApplicationsMenuPane = PaneFixture;

using prefsApplicationsMenuPane = ApplicationsMenuPane;

TEST_F(prefsApplicationsMenuPane, EmptyDomainShowsTheDefaults) {
    TalvorASMViewCtrl pane(QStringLiteral("PrefASM"), delegate);
    // The values each box shows when the domain holds no keys.
    const std::pair<const char*, bool> shown[] = {
        {"checkboxMenuExtra", false}, {"showIconOnly", false},      {"bSysPrefsMenu", true},
        {"bRecentMenu", true},        {"bCurrentRunningApp", true}, {"bMenuExtraMenu", true},
        {"hideTimingInfo", true},
    };
    for (const auto& [name, on] : shown) {
        EXPECT_EQ(control<QCheckBox>(pane, name)->isChecked(), on) << name;
    }
    // The sort order reads as 0 when absent.
    EXPECT_EQ(pane.RecentSortFlag, 0);
}

TEST_F(prefsApplicationsMenuPane, EachBoxStoresItsFlagAndTellsWhomItShould) {
    struct Case {
        const char* control;
        const char* key;
        qint64 afterClick;
        QStringList posts;
        QStringList calls;
    };
    const QStringList update{kAsmUpdate};
    const QStringList rebuild{QStringLiteral("applicationChange")};
    const QStringList setup{QStringLiteral("setupASMMenu")};
    // The first two boxes default to off, so a click stores 1. The other five default to on, so a
    // click stores 0. Menu-item boxes only request setupASMMenu in this process; content boxes
    // post the update and ask for applicationChange.
    const Case cases[] = {
        // The item itself is rebuilt in this process only.
        {"checkboxMenuExtra", "ASMFlag", 1, {}, setup},
        {"showIconOnly", "ASMIconFlag", 1, {}, setup},
        {"bSysPrefsMenu", "PrefsFlag", 0, update, rebuild},
        {"bRecentMenu", "RecentFlag", 0, update, rebuild},
        {"bCurrentRunningApp", "RecentList", 0, update, rebuild},
        {"bMenuExtraMenu", "MenuExtraFlag", 0, update, rebuild},
        {"hideTimingInfo", "PrefsTimingFlag", 0, update, rebuild},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // The menu's own options can be used while the menu is on.
        store().setValue(QStringLiteral("ASMFlag"), qint64(1));
        // Removing the key makes each box start from its default. For the checkboxMenuExtra case
        // this also undoes the ASMFlag just set, so the menu starts off.
        store().removeValue(QString::fromLatin1(c.key));
        TalvorASMViewCtrl pane(QStringLiteral("PrefASM"), delegate);
        auto* box = control<QCheckBox>(pane, c.control);
        box->click();
        EXPECT_EQ(stored(QString::fromLatin1(c.key)), QVariant(c.afterClick));
        EXPECT_EQ(box->isChecked(), c.afterClick != 0);
        EXPECT_EQ(takePosted(), c.posts);
        EXPECT_EQ(takeCalls(), c.calls);
        box->click();
        // The second click restores the other value: 1 - 1 = 0 or 1 - 0 = 1.
        EXPECT_EQ(stored(QString::fromLatin1(c.key)), QVariant(1 - c.afterClick))
            << "a second click returns it";
        takePosted();
        takeCalls();
    }
    // Every write stores the seven flags and leaves the sort order alone.
    for (const TalvorASMViewCtrl::Flag& f : TalvorASMViewCtrl::flags()) {
        // f.written says whether writing must have put that key in the store.
        EXPECT_EQ(store().contains(f.key), f.written) << f.key.toStdString();
    }
}

// While the menu is off its options can be seen but not changed; turning the menu on
// frees them, turning it off greys them again.
TEST_F(prefsApplicationsMenuPane, TheMenusOptionsAreUsableOnlyWhileTheMenuIsOn) {
    const char* const options[] = {"showIconOnly",  "bCurrentRunningApp", "bRecentMenu",
                                   "bSysPrefsMenu", "bMenuExtraMenu",     "hideTimingInfo"};
    TalvorASMViewCtrl pane(QStringLiteral("PrefASM"), delegate);
    // The master box stays enabled in every state; only its options follow it.
    const auto usable = [this, &pane, &options](bool expected) {
        for (const char* name : options) {
            EXPECT_EQ(control<QCheckBox>(pane, name)->isEnabled(), expected) << name;
        }
        EXPECT_TRUE(control<QCheckBox>(pane, "checkboxMenuExtra")->isEnabled());
    };
    // In a fresh domain ASMFlag is absent and reads as off.
    usable(false);
    control<QCheckBox>(pane, "checkboxMenuExtra")->click();
    usable(true);
    control<QCheckBox>(pane, "checkboxMenuExtra")->click();
    usable(false);

    // A pane built with the flag already stored on enables its options from the start.
    store().setValue(QStringLiteral("ASMFlag"), qint64(1));
    TalvorASMViewCtrl on(QStringLiteral("PrefASM"), delegate);
    EXPECT_TRUE(control<QCheckBox>(on, "hideTimingInfo")->isEnabled()) << "as stored";
}

TEST_F(prefsApplicationsMenuPane, ToggleFlipsTheValueInMemoryNotTheBox) {
    store().setValue(QStringLiteral("RecentFlag"), qint64(7));  // read as on
    store().setValue(QStringLiteral("ASMFlag"), qint64(1));
    TalvorASMViewCtrl pane(QStringLiteral("PrefASM"), delegate);
    auto* box = control<QCheckBox>(pane, "bRecentMenu");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);  // out of step with the pane, without its action
    // The click ticks the box, but the pane flips its own flag from 1 to 0 and sets the box from
    // the flag, so the box ends unticked.
    box->click();
    EXPECT_EQ(pane.RecentFlag, 0);
    EXPECT_FALSE(box->isChecked()) << "the box shows the flag again";
    // The stored value is the flipped 0, written as a number.
    EXPECT_EQ(stored(QStringLiteral("RecentFlag")), QVariant(qint64(0)));
}

TEST_F(prefsApplicationsMenuPane, FailedSynchroniseIsLoggedAndKeepsTheValues) {
    TalvorASMViewCtrl pane(QStringLiteral("PrefASM"), delegate);
    store().setFailSynchronize(true);
    test::LogCapture log;
    // On an empty domain the click turns the menu on. The log records the failure and the line
    // "asm menu 1", while the pane keeps the flag at 1 and the box ticked.
    control<QCheckBox>(pane, "checkboxMenuExtra")->click();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Applications menu settings: the settings file could not be synchronised")));
    EXPECT_TRUE(log.contains(QStringLiteral("asm menu 1")));
    EXPECT_EQ(pane.ASMFlag, 1);
    EXPECT_TRUE(pane.checkbox("checkboxMenuExtra")->isChecked());
}

// Counts the calendar panes it makes and checks the nib each is made for.
class MenuCalendarPane : public PaneFixture {
  protected:
    // Each factory records the nib name it was asked for before building the real pane.
    MenuCalendarPrefs::HostedPanes counting() {
        MenuCalendarPrefs::HostedPanes hosted;
        hosted.mini = [this](const QString& nib) {
            made << nib;
            return std::make_unique<TCalendarPrefs>(nib);
        };
        hosted.big = [this](const QString& nib) {
            made << nib;
            return std::make_unique<TalvorCalendarPrefs>(nib);
        };
        return hosted;
    }
    // Returns the container's only direct child widget, or null when it has none or several. A
    // check against it therefore also proves that a single view is shown.
    static QWidget* hostedView(const MenuCalendarPrefs& pane) {
        const QList<QWidget*> shown =
            pane.containerView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return shown.size() == 1 ? shown.first() : nullptr;
    }
    QStringList made;
};

using prefsMenuCalendarPane = MenuCalendarPane;

// Shown again (the settings window opened again on it), the chosen calendar's pane hears of
// it and shows what changed meanwhile (a calendar file dropped in the wrong place).
TEST_F(prefsMenuCalendarPane, ShownAgainTheChosenCalendarsPaneHearsOfIt) {
    // Counts viewDidShow calls into an int owned by the caller; loadView gives an empty widget.
    class Recording : public PreferencePane {
      public:
        explicit Recording(int& shows)
            : PreferencePane(QStringLiteral("Recording"), QStringLiteral("Nib"),
                             QStringLiteral("Recording")),
              shows_(shows) {}
        void viewDidShow() override { ++shows_; }

      protected:
        std::unique_ptr<QWidget> loadView() override { return std::make_unique<QWidget>(); }

      private:
        int& shows_;
    };
    int mini = 0;
    int big = 0;
    MenuCalendarPrefs::HostedPanes hosted;
    hosted.mini = [&mini](const QString&) { return std::make_unique<Recording>(mini); };
    hosted.big = [&big](const QString&) { return std::make_unique<Recording>(big); };
    MenuCalendarPrefs pane(QStringLiteral("MenuCalendarPrefs"), delegate, hosted);
    pane.view();
    // Showing the outer pane reaches the hosted mini pane, which is chosen when nothing is stored.
    pane.viewDidShow();
    EXPECT_EQ(mini, 1);
    // After switching to the big calendar, the next show reaches only the big pane.
    pane.btnPressed_radioBigCal();
    pane.viewDidShow();
    EXPECT_EQ(big, 1);
    EXPECT_EQ(mini, 1) << "the pane no longer shown hears nothing";
}

TEST_F(prefsMenuCalendarPane, OpensOnTheStoredChoice) {
    struct Case {
        QVariant stored;
        bool big;
    };
    // Only the exact text "BigCal" picks the big calendar; null, "Minnow" and the lower-case
    // "bigcal" all pick the mini one.
    const Case cases[] = {
        {QVariant(), false},
        {QStringLiteral("Minnow"), false},
        {QStringLiteral("bigcal"), false},
        {QStringLiteral("BigCal"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        store().setValue(QStringLiteral("SelectedMenuCalendar"), c.stored);
        MenuCalendarPrefs pane(QStringLiteral("MenuCalendarPrefs"), delegate, counting());
        pane.view();
        EXPECT_EQ(pane.radioBigCal()->isChecked(), c.big);
        EXPECT_EQ(pane.radioMinnow()->isChecked(), !c.big);
        // Only the chosen sub-pane is made, and its loaded view is the one placed in the
        // container.
        PreferencePane* hosted = c.big ? pane.bigPane() : pane.miniPane();
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hostedView(pane), hosted->viewIfLoaded());
        EXPECT_EQ(std::exchange(made, {}), QStringList(c.big ? QStringLiteral("TalvorCalendarPrefs")
                                                             : QStringLiteral("TCalendarPrefs")));
        EXPECT_EQ(stored(QStringLiteral("SelectedMenuCalendar")), c.stored)
            << "set-up writes nothing";
        EXPECT_TRUE(takePosted().isEmpty());
        EXPECT_TRUE(takeCalls().isEmpty());
    }
}

TEST_F(prefsMenuCalendarPane, ChoosingStoresTheCalendarAndHostsAFreshPane) {
    MenuCalendarPrefs pane(QStringLiteral("MenuCalendarPrefs"), delegate, counting());
    pane.view();
    // The creation made during loading is cleared, so each choice's own creation is counted.
    made.clear();
    const QStringList updated{QStringLiteral("updatedCalendar")};

    // Choosing big writes a month count of 1 and the calendar name, posts the calendar change and
    // asks the delegate to update.
    pane.radioBigCal()->click();
    EXPECT_EQ(stored(QStringLiteral("NoOfCalendarToShow")), QVariant(qint64(1)));
    EXPECT_EQ(stored(QStringLiteral("SelectedMenuCalendar")), QVariant(QStringLiteral("BigCal")));
    EXPECT_EQ(takePosted(), QStringList(kCalendarChange));
    EXPECT_EQ(takeCalls(), updated);
    EXPECT_EQ(std::exchange(made, {}), QStringList(QStringLiteral("TalvorCalendarPrefs")));
    EXPECT_EQ(hostedView(pane), pane.bigPane()->viewIfLoaded());

    // Choosing mini stores its name and asks for an update, but posts nothing.
    pane.radioMinnow()->click();
    EXPECT_EQ(stored(QStringLiteral("SelectedMenuCalendar")), QVariant(QStringLiteral("Minnow")));
    EXPECT_TRUE(takePosted().isEmpty()) << "only the big calendar's months are announced";
    EXPECT_EQ(takeCalls(), updated);
    EXPECT_EQ(std::exchange(made, {}), QStringList(QStringLiteral("TCalendarPrefs")));
    EXPECT_EQ(hostedView(pane), pane.miniPane()->viewIfLoaded());
    EXPECT_TRUE(pane.radioMinnow()->isChecked());
    EXPECT_FALSE(pane.radioBigCal()->isChecked());

    const PreferencePane* firstBig = pane.bigPane();
    pane.radioBigCal()->click();
    EXPECT_NE(pane.bigPane(), firstBig) << "each choice makes its pane anew";
    takePosted();
    takeCalls();
    made.clear();
}

TEST_F(prefsMenuCalendarPane, PressingTheChosenBigCalendarAgainKeepsItsMonths) {
    store().setValue(QStringLiteral("SelectedMenuCalendar"), QStringLiteral("BigCal"));
    store().setValue(QStringLiteral("NoOfCalendarToShow"), qint64(3));
    MenuCalendarPrefs pane(QStringLiteral("MenuCalendarPrefs"), delegate, counting());
    pane.view();
    made.clear();
    // Pressing the big calendar that is already chosen changes nothing: the stored 3 stays,
    // nothing is posted or requested, and no pane is made.
    pane.radioBigCal()->click();
    EXPECT_EQ(stored(QStringLiteral("NoOfCalendarToShow")), QVariant(qint64(3)));
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(takeCalls().isEmpty());
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(pane.radioBigCal()->isChecked());
}

}  // namespace
}  // namespace talvor
