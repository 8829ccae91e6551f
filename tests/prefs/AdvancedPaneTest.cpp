/*
 * Tests the advanced preferences pane (AdvancedPrefVC): the reset confirmation and the order of
 * reset steps in each variant, the dock icon, data sharing and start at login boxes, the update
 * button and status, and the help, welcome and tutorial buttons. The fixture replaces every
 * delegate callback, every reset step and a catch-all observer on a private notification centre
 * with recorders that append a name to one shared list, `calls`. Tests build panes through
 * makePane, which answers the reset question at once. takeCalls delivers pending notifications and
 * posted events before handing the list over, so announcements appear in the order checked.
 */
#include "calendar/TalvorCalPrefsSettings.h"
#include "foundation/PreferenceDomain.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "prefs/AdvancedPrefVC.h"
#include "prefs/PrefsKeys.h"
#include "services/AppStartup.h"
#include "support/BlockedFolder.h"
#include "support/BuiltManual.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using Variant = AdvancedPrefVC::Variant;

// Writes a one-line shell script, creating its folders first, and makes it owner-executable so it
// can stand as the program a login entry starts; a failed open is recorded but does not stop the
// test. The canonical path has symlinks resolved, so comparisons with paths the pane derives do
// not depend on how the sandbox root was spelled.
QString makeProgram(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).canonicalFilePath();
}

// A memory domain, a private notification centre, a delegate and reset steps that record what
// they are asked, and a login item in a temporary XDG tree.
class prefsAdvancedPane : public ::testing::Test {
  protected:
    // Every hook records a plain name, so each expected list in the tests reads as the exact
    // sequence of callbacks, steps and posts.
    prefsAdvancedPane() {
        delegate.appDockIcon = [this] { calls << QStringLiteral("appDockIcon"); };
        delegate.showBoardingScreen = [this] { calls << QStringLiteral("showBoardingScreen"); };
        // Records the URL itself and reports the open as successful, which lets the help test
        // compare against the page address.
        delegate.openURL = [this](const QUrl& url) {
            calls << url.toString();
            return true;
        };
        // Points the delegate at the fixture's own centre, so announcements stay inside the test
        // and reach the observer below.
        delegate.distributedCenter = &center;
        // Each notification this observer receives is logged as "post " plus its name, the form
        // the expected lists use.
        watch = center.addObserver(QString(), QVariant(), [this](const platform::Notification& n) {
            calls << QStringLiteral("post ") + n.name;
        });
        // Turns a literal into a recorder; the pointer is captured by value, which holds only
        // because every name passed is a string literal.
        const auto record = [this](const char* name) {
            return [this, name] { calls << QString::fromLatin1(name); };
        };
        steps.floatingClocks = record("floatingClocks");
        steps.timeSettings = record("timeSettings");
        steps.breakSettings = record("breakSettings");
        steps.calendarWindowSettings = record("calendarWindowSettings");
        steps.calendarWindowController = record("calendarWindowController");
        steps.calendarPictureDefaults = record("calendarPictureDefaults");
        steps.calendarPictureRedisplay = record("calendarPictureRedisplay");
        steps.dateSettings = record("dateSettings");
        steps.floatingWindowFrame = record("floatingWindowFrame");
        // The program lives inside the sandbox and the shared LoginItems is built for it, so login
        // entries are written only into the temporary tree.
        program = makeProgram(sandbox.root() + QStringLiteral("/opt/talvor/talvor"));
        items = std::make_unique<LoginItems>(program);
        LoginItems::setShared(items.get());
    }
    // Runs before the members are destroyed, so the shared pointer is cleared while `items` still
    // exists.
    ~prefsAdvancedPane() override { LoginItems::setShared(nullptr); }

    std::unique_ptr<AdvancedPrefVC> makePane(Variant variant, bool answer = true) {
        auto pane = std::make_unique<AdvancedPrefVC>(QStringLiteral("AdvancedPrefVC"), delegate,
                                                     variant, steps);
        // Replaces the confirmation dialog with an immediate reply, logging "confirm" first so
        // every reset list begins with it.
        pane->confirmReset = [this, answer](QWidget*, std::function<void(bool)> reply) {
            calls << QStringLiteral("confirm");
            reply(answer);
        };
        // Builds the view now, so its load-time effects happen before the test clears the log.
        pane->view();
        return pane;
    }
    QStringList takeCalls() {
        // Flushing the centre and sending posted events first makes queued announcements land in
        // `calls`; exchange leaves the log empty for the next step.
        center.flush();
        QCoreApplication::sendPostedEvents();
        return std::exchange(calls, {});
    }

    // First: it resets the preference domains, the memory domain comes after.
    test::XdgSandbox sandbox;
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    platform::DistributedNotificationCenter center;
    platform::Observation watch;
    PaneDelegate delegate;
    ResetAllSteps steps;
    QString program;
    std::unique_ptr<LoginItems> items;
    QStringList calls;
};

// Each case seeds the dock flag, opens a pane, clicks reset and compares the full log and the flag
// afterwards.
TEST_F(prefsAdvancedPane, ResetAsksFirstThenRunsEachVariantsStepsInOrder) {
    const QString post = QStringLiteral("post TalvorASMPrefsUdpateNotification");
    struct Case {
        Variant variant;
        qint64 dockFlag;
        bool answer;
        QStringList expected;
    };
    // Store variant steps: the calendar window steps, dateSettings and floatingWindowFrame are
    // absent.
    const QStringList storeSteps = {"floatingClocks", "timeSettings", "breakSettings",
                                    "calendarPictureDefaults", "calendarPictureRedisplay"};
    const QStringList fullSteps = {"floatingClocks",
                                   "timeSettings",
                                   "breakSettings",
                                   "calendarWindowSettings",
                                   "calendarWindowController",
                                   "calendarPictureDefaults",
                                   "calendarPictureRedisplay",
                                   "dateSettings",
                                   "floatingWindowFrame"};
    // For example WithUpdates, flag 1, accepted: confirm, appDockIcon, the nine full steps, then
    // the post, eleven entries after confirm. Refused cases log only confirm.
    const Case cases[] = {
        {Variant::WithUpdates, 0, true, QStringList{"confirm"} + fullSteps},
        {Variant::Store, 0, true, QStringList{"confirm"} + storeSteps},
        // The hidden icon comes back first: stored, announced, applied.
        {Variant::WithUpdates, 1, true,
         QStringList{"confirm", "appDockIcon"} + fullSteps + QStringList{post}},
        {Variant::Store, 1, true,
         QStringList{"confirm", "appDockIcon"} + storeSteps + QStringList{post}},
        {Variant::WithUpdates, 1, false, {"confirm"}},
        {Variant::Store, 0, false, {"confirm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.variant) << " dock " << c.dockFlag << " answer " << c.answer);
        // Stored before the pane is made, so the box shows it when the view loads.
        domain.store().setValue(QStringLiteral("AppDockIconFlag"), QVariant(c.dockFlag));
        auto pane = makePane(c.variant, c.answer);
        EXPECT_EQ(pane->dockIconCheckbox()->isChecked(), c.dockFlag != 0);
        // Drops whatever loading logged, leaving only what the click causes.
        takeCalls();
        pane->resetButton()->click();
        EXPECT_EQ(takeCalls(), c.expected);
        // Refused: the flag is as it was; accepted: the icon is back.
        const qint64 after = c.answer ? 0 : c.dockFlag;
        EXPECT_EQ(domain.store().value(QStringLiteral("AppDockIconFlag")).toLongLong(), after);
        EXPECT_EQ(pane->dockIconCheckbox()->isChecked(), after != 0);
    }
}

// Checks with the real steps that both variants clear the picture settings, while the frame and
// calendar window settings are reset only in WithUpdates.
TEST_F(prefsAdvancedPane,
       TheStandardResetForgetsTheFloatingWindowPlaceAndCalendarSettingsOnlyInTheFullVariant) {
    const QString frame = QStringLiteral("NSWindow Frame Talvor TimeFloat Window");
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (Variant variant : {Variant::Store, Variant::WithUpdates}) {
        // Seeded again on every pass because the previous pass reset them.
        defaults.setObject(QStringLiteral("10 10 200 80 0 0 1920 1080"), frame);
        defaults.setObject(QStringLiteral("/tmp/picture.png"), QStringLiteral("CalImgURL"));
        defaults.setInteger(640, QStringLiteral("CalImgWidth"));
        defaults.setInteger(3, QStringLiteral("CalendarWinLayer"));
        // Reloaded so the shared calendar settings start from the seeded values on each pass.
        TalvorCalPrefsSettings::sharedInstance().loadPrefs();
        ResetAllSteps standard = ResetAllSteps::standard(delegate);
        // Only the steps whose keys this test reads.
        ResetAllSteps only;
        only.calendarPictureDefaults = standard.calendarPictureDefaults;
        only.floatingWindowFrame = standard.floatingWindowFrame;
        only.calendarWindowSettings = standard.calendarWindowSettings;
        // Built directly and reset by calling the method, without a view or the reset button.
        AdvancedPrefVC pane(QStringLiteral("AdvancedPrefVC"), delegate, variant, only);
        pane.resetAllPreferences();
        // The frame key survives only in Store; in WithUpdates it is removed.
        EXPECT_EQ(defaults.objectForKey(frame).isValid(), variant == Variant::Store);
        // The calendar window's own settings go back to their defaults in the full variant.
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("CalendarWinLayer")),
                  variant == Variant::Store ? 3 : 1);
        // Picture settings are cleared in both variants: no image URL, width 0, default background
        // off.
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("CalImgURL")).isValid());
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("CalImgWidth")), 0);
        EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));
    }
}

// One click stores 1, shows the icon through the delegate and announces the change; a second click
// stores 0 again.
TEST_F(prefsAdvancedPane, TheDockBoxStoresAnnouncesAndApplies) {
    auto pane = makePane(Variant::WithUpdates);
    takeCalls();
    pane->dockIconCheckbox()->click();
    EXPECT_EQ(domain.store().value(QStringLiteral("AppDockIconFlag")).toLongLong(), 1);
    EXPECT_EQ(takeCalls(), QStringList({"appDockIcon", "post TalvorASMPrefsUdpateNotification"}));
    pane->dockIconCheckbox()->click();
    EXPECT_EQ(domain.store().value(QStringLiteral("AppDockIconFlag")).toLongLong(), 0);
}

// The sharing box shows the stored choice (never chosen: on), loading writes nothing, and a
// click is stored at once, where the kits read it.
TEST_F(prefsAdvancedPane, TheSharingBoxShowsTheStoredChoiceAndStoresAClickAtOnce) {
    const QString key = QStringLiteral("ShareDataWithService");
    struct Case {
        const char* what;
        QVariant stored;
        bool shown;
    };
    // An unset key shows as on, and an integer 0 written by hand reads as off just like false.
    const Case cases[] = {
        {"never chosen", QVariant(), true},
        {"switched on", QVariant(true), true},
        {"switched off", QVariant(false), false},
        {"0 written by hand", QVariant(0), false},
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An invalid variant means the key is removed, covering the never-chosen case.
        if (c.stored.isValid()) {
            defaults.setObject(c.stored, key);
        } else {
            defaults.removeObjectForKey(key);
        }
        auto pane = makePane(Variant::WithUpdates);
        QCheckBox* box = pane->shareDataCheckbox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.shown);
        // Comparing with the seeded value, invalid included, proves opening the pane wrote no
        // default.
        EXPECT_EQ(defaults.objectForKey(key), c.stored) << "loading writes nothing";
        box->click();
        // The click stores the opposite of what was shown, as a bool.
        EXPECT_EQ(defaults.objectForKey(key), QVariant(!c.shown));
        box->click();
        EXPECT_EQ(defaults.objectForKey(key), QVariant(c.shown));
        // Neither the delegate nor the private centre hears of it.
        EXPECT_TRUE(takeCalls().isEmpty()) << "nothing else is told";
    }
}

// Each click on the sharing box tells this process at once, on the spot and after the choice
// is stored, so that the kits record it before anything else can happen (a crash).
TEST_F(prefsAdvancedPane, EachClickOnTheSharingBoxIsToldAtOnceAfterItIsStored) {
    const QString key = QStringLiteral("ShareDataWithService");
    QVariantList storedWhenTold;
    // Listens on the default centre, not the fixture's; storedWhenTold is declared first, so it
    // outlives the observation that writes into it.
    const platform::Observation told = platform::NotificationCenter::defaultCenter().addObserver(
        keys::ShareDataWithServiceChangedNotification, QVariant(),
        [&](const platform::Notification&) {
            // Reads the stored value at the moment of the notification, which fails unless the
            // value is stored before the notification is sent.
            storedWhenTold << platform::UserDefaults::standard().objectForKey(key);
        });
    auto pane = makePane(Variant::WithUpdates);
    EXPECT_TRUE(storedWhenTold.isEmpty()) << "loading tells nothing";
    QCheckBox* box = pane->shareDataCheckbox();
    ASSERT_NE(box, nullptr);
    box->click();
    // The key starts unset, which shows as on, so the first click stores false.
    EXPECT_EQ(storedWhenTold, QVariantList{QVariant(false)}) << "told before the click returned";
    box->click();
    EXPECT_EQ(storedWhenTold, (QVariantList{QVariant(false), QVariant(true)}));
}

TEST_F(prefsAdvancedPane, StartAtLoginBoxFollowsAndDrivesTheAutostartEntry) {
    auto pane = makePane(Variant::WithUpdates);
    QCheckBox* box = pane->startAtLoginCheckbox();
    // No entry exists yet in the fresh sandbox, so the box starts off.
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(items->isEnabled());
    EXPECT_TRUE(QFile::exists(LoginItems::entryPath()));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("StartAtLogin")));
    box->click();
    EXPECT_FALSE(items->isEnabled());
    EXPECT_FALSE(QFile::exists(LoginItems::entryPath()));

    // Changed outside the program: the box follows (the pane listens from its opening on).
    LoginItems elsewhere(program);
    ASSERT_TRUE(elsewhere.setEnabled(true));
    // qWaitFor spins the event loop for up to five seconds so the pane's watch on the entry can
    // react.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, 5000));
    ASSERT_TRUE(QFile::remove(LoginItems::entryPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isChecked(); }, 5000));

    // An entry made before the pane opens shows at once.
    ASSERT_TRUE(elsewhere.setEnabled(true));
    // A Store-variant pane is enough: it reads the entry when it opens.
    auto reopened = makePane(Variant::Store);
    EXPECT_TRUE(reopened->startAtLoginCheckbox()->isChecked());
}

// An entry that cannot be written (here a file stands where its folder goes, which stops root
// too) leaves the box as it was and says why under it; the next change that takes clears it.
TEST_F(prefsAdvancedPane, AnAutostartEntryThatCannotBeWrittenIsSaidUnderTheBox) {
    // Blocks the folder that holds the autostart entry.
    test::BlockedFolder blocked(QFileInfo(LoginItems::entryPath()).absolutePath());
    ASSERT_TRUE(blocked.blocked());
    auto pane = makePane(Variant::WithUpdates);
    QCheckBox* box = pane->startAtLoginCheckbox();
    auto* problem = pane->view()->findChild<QLabel*>(QStringLiteral("startAtLoginProblem"));
    ASSERT_NE(problem, nullptr);
    // The problem label is hidden until a write fails.
    EXPECT_FALSE(problem->isVisibleTo(pane->view()));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(problem->isVisibleTo(pane->view()));
    // The message names the entry's path in native separators.
    EXPECT_TRUE(problem->text().contains(QDir::toNativeSeparators(LoginItems::entryPath())))
        << problem->text().toStdString();

    // After unblocking, one successful click both checks the box and hides the old message.
    ASSERT_TRUE(blocked.unblock());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(problem->isVisibleTo(pane->view()));
}

// The domain has no feed key, so the full variant shows a disabled button with a status naming the
// missing key; the Store variant builds no button at all.
TEST_F(prefsAdvancedPane, UpdateButtonOnlyInTheFullVariantAndOffWithoutAChannel) {
    auto full = makePane(Variant::WithUpdates);
    ASSERT_NE(full->updateButton(), nullptr);
    EXPECT_FALSE(full->updateButton()->isEnabled());
    EXPECT_TRUE(full->updateStatus()->text().contains(QStringLiteral("No updates channel")));
    // Why it is off, and what turns it on, where the user looks: under the button.
    EXPECT_TRUE(full->updateStatus()->text().contains(QStringLiteral("\"SUFeedURL\"")));
    EXPECT_TRUE(full->updateStatus()->isVisibleTo(full->view()));
    auto store = makePane(Variant::Store);
    EXPECT_EQ(store->updateButton(), nullptr);
    // Looked up by object name too, so no stray button exists in the view either.
    EXPECT_EQ(store->view()->findChild<QPushButton*>(QStringLiteral("bCheckForUpdates")), nullptr);
}

// "?" opens the manual at this pane's own section, not at its contents.
TEST_F(prefsAdvancedPane, TheHelpButtonOpensThePanesPage) {
    const test::ScopedBuiltManual manual;
    auto pane = makePane(Variant::WithUpdates);
    // Cleared directly: the click opens a URL through the delegate, with nothing queued to flush.
    calls.clear();
    pane->view()->findChild<QPushButton*>(QStringLiteral("helpButton"))->click();
    // The only entry is the manual page for the section "pane-general".
    EXPECT_EQ(calls, QStringList{test::ScopedBuiltManual::page(QStringLiteral("pane-general"))});
}

// With a feed set the button is enabled and the status empty; results are shown through
// showUpdateResult.
TEST_F(prefsAdvancedPane, ANamedFeedTurnsTheButtonOnAndANewerVersionIsOffered) {
    platform::UserDefaults::standard().setObject(
        QStringLiteral("https://updates.example.invalid/appcast.xml"), QStringLiteral("SUFeedURL"));
    auto pane = makePane(Variant::WithUpdates);
    EXPECT_TRUE(pane->updateButton()->isEnabled());
    EXPECT_TRUE(pane->updateStatus()->text().isEmpty());
    std::vector<QString> offered;
    // Captures the release notes of each offer instead of showing a dialog.
    pane->offerUpdate = [&](QWidget*, const AppcastItem& offer) { offered.push_back(offer.notes); };
    AppcastItem item;
    item.version = item.shortVersion = QStringLiteral("9.1");
    item.notes = QStringLiteral("Faster");
    // UpToDate offers nothing and only shows its message.
    pane->showUpdateResult(
        {UpdateCheck::Outcome::UpToDate, std::nullopt, QStringLiteral("newest")});
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(pane->updateStatus()->text(), QStringLiteral("newest"));
    // NewerVersion offers the item once, shows its message and leaves the button enabled.
    pane->showUpdateResult(
        {UpdateCheck::Outcome::NewerVersion, item, QStringLiteral("9.1 is out")});
    EXPECT_EQ(offered, std::vector<QString>{QStringLiteral("Faster")});
    EXPECT_EQ(pane->updateStatus()->text(), QStringLiteral("9.1 is out"));
    EXPECT_TRUE(pane->updateButton()->isEnabled());
}

TEST_F(prefsAdvancedPane, WelcomeAndTutorialButtonsOpenTheirWindows) {
    auto pane = makePane(Variant::Store);
    takeCalls();
    // The welcome button goes through the delegate; the tutorial is made by the pane itself, shown
    // and opened at page 0.
    pane->view()->findChild<QPushButton*>(QStringLiteral("btnOnboarding"))->click();
    EXPECT_EQ(takeCalls(), QStringList({"showBoardingScreen"}));
    pane->view()->findChild<QPushButton*>(QStringLiteral("btnTutorial"))->click();
    ASSERT_NE(pane->tutorial(), nullptr);
    EXPECT_TRUE(pane->tutorial()->window()->isVisible());
    EXPECT_EQ(pane->tutorial()->currentPage(), 0);
}

}  // namespace
}  // namespace talvor
