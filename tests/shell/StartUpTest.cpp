/*
 * Checks the application's start-up and the wiring of its shell through a test harness that
 * launches and quits the app delegate against a fake clock, a fake scheduler and a preference
 * store it controls. Most tests first plant stored settings, files or environment variables, then
 * launch and inspect visible Qt top-level widgets, menus, status items and stored values, and many
 * quit and relaunch to see what lasts. Tests that install process-wide state (the kept-aside
 * handler, the preference failure handler, a shared clock or locations controller, auto-sync) undo
 * it before returning so later tests start from defaults. The tests outside the fixture need
 * file-backed preferences or no harness at all.
 */
#include "ShellTestSupport.h"
#include "alarms/ActiveAlarms.h"
#include "alarms/AlarmsKeys.h"
#include "alarms/Clock.h"
#include "alarms/CountDownEditor.h"
#include "alarms/Event.h"
#include "alarms/EventsWindowController.h"
#include "alarms/SavedAlarms.h"
#include "calendar/Reminder.h"
#include "calendarui/MinnowCalendarController.h"
#include "calendarui/RemindersWindow.h"
#include "crash/Wreckord.h"
#include "foundation/FoundationKeys.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorMenuItemFlags.h"
#include "kit/KitKeys.h"
#include "kit/TRLApplication.h"
#include "kit/Trellis.h"
#include "platform/AtomicFile.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Menu.h"
#include "platform/OpenDialogs.h"
#include "platform/PlistPreferenceStore.h"
#include "platform/Preferences.h"
#include "services/SystemEventNames.h"
#include "shell/ApplicationsMenu.h"
#include "shell/KitStart.h"
#include "shell/SettingsSaving.h"
#include "shell/SettingsWindowHost.h"
#include "shell/TalvorNSApplication.h"
#include "shell/TimeMenu.h"
#include "sky/SunInfoWindowController.h"
#include "support/KeptAsideCapture.h"
#include "support/QtPrinters.h"
#include "support/ShellHarness.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStates.h"
#include "support/UnreadableFile.h"
#include "world/TalvorFloatingClockCtrl.h"
#include "world/TalvorLocationWinCtrl.h"
#include "world/TimeZoneWindow.h"
#include "world/WorldKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace talvor {
namespace {

// Builds a Date from a UTC wall time, so results do not hang on the host's zone; utc(2024, 7, 1,
// 9, 30, 0) is 09:30:00 UTC on 1 July 2024, the instant every harness here starts at.
Date utc(int y, int mo, int d, int h, int mi, int s) {
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

// Fixture for tests that share one start instant; GoogleTest makes a new fixture per test, so each
// test gets a harness and clock of its own.
class shellStartUp : public ::testing::Test {
  protected:
    // The harness's clock starts at 09:30 UTC on 1 July 2024; times expected below, such as
    // "09:30:05", are counted from it.
    test::ShellHarness harness{utc(2024, 7, 1, 9, 30, 0)};
    // Shorthand for the standard user defaults, which the tests read to check what a launch wrote.
    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
};

// A failing save raises one notice, and further failures while it stays open add no second box.
TEST_F(shellStartUp, SettingsThatCannotBeSavedAreSaidInOneNotice) {
    // The guard clears the kept-aside handler on every way out of the test, a failed assertion
    // included.
    const auto forget = qScopeGuard([] { platform::setKeptAsideHandler(nullptr); });
    harness.launch();
    // Installs the save-failure notice before any synchronize fails, so the failures below have a
    // notice to raise.
    noticeSettingsThatCannotBeSaved();
    // Counts visible message boxes carrying the save-failure title; the bool adds 0 or 1 per
    // widget, so two stacked notices would read 2.
    auto notices = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            n += box != nullptr && box->isVisible() &&
                 box->windowTitle() == QStringLiteral("Talvor cannot save its settings");
        }
        return n;
    };
    // A pending change, so the synchronize that follows has something to write and can fail.
    harness.store().setValue(QStringLiteral("k"), true);
    harness.store().setFailSynchronize(true);
    // Two failures in a row, yet the count below must still be 1.
    EXPECT_FALSE(harness.store().synchronize());
    EXPECT_FALSE(harness.store().synchronize());
    // Lets queued events run, so a notice raised by the failures is shown before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices(), 1);
    // Working for a while, then failing again: the notice still open stays the only one.
    harness.store().setFailSynchronize(false);
    // One successful save in between must not let the next failure open a second notice beside the
    // open one.
    EXPECT_TRUE(harness.store().synchronize());
    harness.store().setFailSynchronize(true);
    harness.store().setValue(QStringLiteral("k"), false);
    EXPECT_FALSE(harness.store().synchronize());
    QCoreApplication::processEvents();
    EXPECT_EQ(notices(), 1);
    // Closes the notice and drops the failure handler, so no box or handler leaks into later
    // tests.
    platform::closeOpenDialogs();
    platform::Preferences::setFailureHandler(nullptr);
}

// The notice promises the alarms' own file only where it can be written.
TEST_F(shellStartUp, TheSaveNoticePromisesOnlyTheFileThatCanBeWritten) {
    harness.launch();
    noticeSettingsThatCannotBeSaved();
    const auto notice = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible() &&
                box->windowTitle() == QStringLiteral("Talvor cannot save its settings")) {
                return box->text();
            }
        }
        return QString();
    };
    // One scenario: its trace label, whether XDG_DATA_HOME points at a plain file, and a phrase
    // the notice must hold.
    struct Case {
        const char* what;
        bool dataFolderIsAFile;
        const char* said;
    };
    const Case cases[] = {
        {"a data folder that takes files", false, "Meanwhile your alarms are also kept in"},
        {"a data folder that cannot be made", true, "are lost if Talvor quits before then"},
    };
    const QTemporaryDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain file; with XDG_DATA_HOME set to it, no data folder can be made beneath it.
        const QString notAFolder = scratch.filePath(QStringLiteral("file"));
        QFile(notAFolder).open(QIODevice::WriteOnly);
        // Engaged only in the second case; it goes out of scope at the end of each pass, so the
        // first case runs with the environment untouched.
        std::optional<test::ScopedEnvVar> data;
        if (c.dataFolderIsAFile) {
            data.emplace("XDG_DATA_HOME", notAFolder);
        }
        // The value differs between the two cases, so each pass has a real change for the failing
        // save.
        harness.store().setValue(QStringLiteral("k"), c.dataFolderIsAFile);
        harness.store().setFailSynchronize(true);
        EXPECT_FALSE(harness.store().synchronize());
        QCoreApplication::processEvents();
        const QString text = notice();
        EXPECT_TRUE(text.contains(QLatin1String(c.said))) << text.toStdString();
        // The notice's first character must be a capital letter, whichever sentence opens it.
        EXPECT_TRUE(text.at(0).isUpper()) << text.toStdString();
        // Probing whether the folder can be written must leave no ".probe" file behind.
        EXPECT_FALSE(QFile::exists(unsavedAlarmsPath() + QStringLiteral(".probe")));
        platform::closeOpenDialogs();
        // Saving works again before the next pass, so each case starts from a store in good order.
        harness.store().setFailSynchronize(false);
        EXPECT_TRUE(harness.store().synchronize());
    }
    // Only the failure handler is reset here; this test installs no kept-aside guard.
    platform::Preferences::setFailureHandler(nullptr);
}

// A settings file found damaged is said over the strip, with where its copy was kept.
TEST_F(shellStartUp, ASettingsFileFoundDamagedIsSaidWithItsCopy) {
    const QString domain = QStringLiteral("damaged.domain");
    // The on-disk path of the domain; its folder is created so the damaged file can be written
    // there.
    const QString file = platform::Preferences::filePathFor(domain);
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A truncated property list, which cannot be parsed.
        f.write("<plist><dict><key>half");
    }
    // What earlier tests of the program kept aside is no news here.
    { const test::KeptAsideCapture earlier; }
    const auto forget = qScopeGuard([] { platform::setKeptAsideHandler(nullptr); });
    // Opening the domain reads the damaged file, which yields the kept-aside copy and the notice
    // checked after launch.
    platform::Preferences::domain(domain);
    harness.launch();
    noticeSettingsThatCannotBeSaved();
    QCoreApplication::processEvents();
    // Texts of the visible message boxes whose object name marks them as kept-aside notices.
    const auto said = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box != nullptr && box->isVisible() && box->objectName() == "fileKeptAside") {
                texts << box->text();
            }
        }
        return texts;
    };
    // Lists the "<name>.corrupt-*" copies beside the settings file; QDir::Time sorts newest first
    // and QDir::Reversed flips that, so index 0 is the oldest and index 1 the newest of two.
    const auto copies = [&file] {
        return QFileInfo(file).dir().entryList(
            {QFileInfo(file).fileName() + QStringLiteral(".corrupt-*")}, QDir::Files,
            QDir::Time | QDir::Reversed);
    };
    // Exactly one notice and one copy after the first damage.
    ASSERT_EQ(said().size(), 1);
    ASSERT_EQ(copies().size(), 1);
    // The notice names both the damaged file and the copy it was kept in.
    EXPECT_TRUE(said()[0].contains(file)) << said()[0].toStdString();
    EXPECT_TRUE(said()[0].contains(copies()[0])) << said()[0].toStdString();

    // Damaged again while the notice is open: the one notice names the newest copy.
    QTest::qWait(1100);  // another second, another copy's name
    {
        // Overwrites the file with a second damaged text while the notice is still open.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<plist><dict><key>again");
    }
    // Setting and syncing the domain meets the damaged file again, which must make a second copy.
    platform::Preferences::domain(domain).setValue(QStringLiteral("k"), true);
    platform::Preferences::domain(domain).synchronize();
    QCoreApplication::processEvents();
    // Two copies now, yet still one notice, whose text must name the newer copy.
    ASSERT_EQ(copies().size(), 2);
    ASSERT_EQ(said().size(), 1);
    EXPECT_TRUE(said()[0].contains(copies()[1])) << said()[0].toStdString();
    platform::closeOpenDialogs();
    platform::Preferences::setFailureHandler(nullptr);
}

// Alarms stored in the settings that cannot be read will not ring: the start says so, in the
// user's words, with where what they held was kept.
TEST_F(shellStartUp, AlarmsThatCannotBeReadAreSaidAtTheStart) {
    // Bytes that are no archive, stored under the key the active alarms are kept in.
    defaults().setObject(QVariant(QByteArray("not an archive")),
                         QStringLiteral("AcitveAlarmsStoredKey"));
    { const test::KeptAsideCapture earlier; }
    const auto forget = qScopeGuard([] { platform::setKeptAsideHandler(nullptr); });
    // Installed before launch, so the unreadable alarms found during start-up have a notice to
    // raise.
    noticeSettingsThatCannotBeSaved();
    harness.launch();
    restoreActiveAlarms();  // as the application object's launch does
    QCoreApplication::processEvents();
    QStringList said;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box != nullptr && box->isVisible() && box->objectName() == "fileKeptAside") {
            said << box->text();
        }
    }
    // One notice, opening in the user's words and naming the copy made from the key plus
    // ".corrupt-".
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(
        said[0].startsWith(QStringLiteral("Your alarms in Talvor's settings could not be "
                                          "read")))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("AcitveAlarmsStoredKey.corrupt-")))
        << said[0].toStdString();
    platform::closeOpenDialogs();
    platform::Preferences::setFailureHandler(nullptr);
}

// The first launch writes its first-run keys, and the next launch does not write them again over
// the user's choices.
TEST_F(shellStartUp, TheFirstRunWritesItsKeysOnlyOnce) {
    harness.launch();
    // The first-run flag is stored as the integer 1, not as a bool.
    EXPECT_EQ(harness.store().value(QStringLiteral("IsAlreadyLaunched")), QVariant(qint64(1)));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("StartAtLogin")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("NSApplicationCrashOnExceptions")));
    // The first start turns the login item on, matching StartAtLogin above.
    EXPECT_TRUE(LoginItems::shared().isEnabled());
    EXPECT_NE(harness.delegate->boarding().boardingWindow(), nullptr)
        << "the welcome shows at the first start";
    // The welcome's own flag is stored as the integer 1 as well.
    EXPECT_EQ(harness.store().value(QStringLiteral("IsBoardingScreen")), QVariant(qint64(1)));
    harness.quit();

    // The user turned the login item off; the next start leaves it off.
    LoginItems::shared().setEnabled(false);
    harness.launch();
    EXPECT_FALSE(LoginItems::shared().isEnabled());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("StartAtLogin")));
    // The second start shows no welcome, and the login item it left off stays off.
    EXPECT_EQ(harness.delegate->boarding().boardingWindow(), nullptr) << "and only then";
}

// Settings that cannot be read (a root-owned file left by a start with sudo) are no first
// start: the login item the user turned off stays off, and no welcome opens.
TEST(shellStartUpUnread, SettingsThatCannotBeReadAreNoFirstStart) {
    // Storage::Files makes preferences real files, which the test can block on disk.
    test::ShellHarness harness{utc(2024, 7, 1, 9, 30, 0), QTimeZone::utc(), test::Storage::Files};
    // A folder where the file should be: root reads it no better than the user a file of
    // root's.
    ASSERT_TRUE(QDir().mkpath(platform::Preferences::filePathFor(appTalvor4Prefs)));
    // Drops every cached domain, so the next read goes to disk and meets the folder.
    platform::Preferences::resetAll();
    LoginItems::shared().setEnabled(false);
    harness.launch();
    // The application domain records a read failure instead of treating the settings as empty.
    ASSERT_TRUE(platform::UserDefaults::standard().appDomain().failure().has_value());
    // With the settings unread, the first-start steps must not run: the login item stays off and
    // no welcome opens.
    EXPECT_FALSE(LoginItems::shared().isEnabled());
    EXPECT_EQ(harness.delegate->boarding().boardingWindow(), nullptr);
    harness.quit();
    // Closes any notice the read failure raised and drops the cached failing domain before the
    // folder is left behind.
    platform::closeOpenDialogs();
    platform::Preferences::resetAll();
}

// Settings of mode 000 at the start (left by a run as another user), mended while the
// program runs, with an alarm set and one setting changed meanwhile: the program takes the
// file in (its formats show), and the file keeps every value it held but the one changed, and
// gains the alarm, then and after the quit.
TEST(shellStartUpUnread, SettingsMendedWhileRunningAreTakenInAndKeepTheirValues) {
    test::ShellHarness harness{utc(2024, 7, 1, 9, 30, 0), QTimeZone::utc(), test::Storage::Files};
    // A clock on the harness's scheduler, saving its changes and made shared, so restoring and
    // inserting alarms goes through it.
    Clock alarms(harness.scheduler_);
    alarms.setSavesChanges(true);
    Clock::setSharedClock(&alarms);
    // Makes an alarm at a given instant with its date shown and row 1 chosen.
    const auto alarmAt = [](Date when, const char* title) {
        auto alarm = Alarm::initWithTime(when, QString::fromLatin1(title));
        alarm->setSelRowNo(1);
        alarm->setIsTimeWithDate(true);
        return alarm;
    };
    const QString file = platform::Preferences::filePathFor(appTalvor4Prefs);
    // Reads the file through a fresh store each time, bypassing whatever the running application
    // holds in memory.
    const auto stored = [&file] {
        return platform::PlistPreferenceStore(appTalvor4Prefs, file).dictionaryRepresentation();
    };
    {
        // Writes the starting file directly; the store is destroyed at the end of the block,
        // before the file is made unreadable.
        platform::PlistPreferenceStore store(appTalvor4Prefs, file);
        // The custom formats are values the later checks expect the program to show once the file
        // is read; the unknown key must survive every rewrite, and the two alarm lists give one
        // active and one saved alarm.
        const std::pair<QString, QVariant> chosen[] = {
            {keys::CustomDate, QStringLiteral("EEEE d MMMM")},
            {keys::CustomTime, QStringLiteral("HH.mm")},
            {keys::TimeSeparator, QStringLiteral(".")},
            {keys::CustomLocTime, QStringLiteral("H.mm")},
            {keys::floatingDateFormat, QStringLiteral("d/M/yy")},
            {keys::floatingTimeFormat, QStringLiteral("HH.mm.ss")},
            {keys::hasUpgradedTimeFormat, qint64(1)},
            {keys::hasUpgradedDateFormat, qint64(1)},
            {QStringLiteral("IsAlreadyLaunched"), qint64(1)},
            {kAppearanceSwitchKey, kAppearanceSwitchManual},
            {QStringLiteral("AnotherProgramsKey"), QStringLiteral("its value")},
            {keys::AcitveAlarmsStoredKey,
             archivedAlarms({alarmAt(utc(2024, 7, 2, 8, 0, 0), "dentist")})},
            {keys::StoredAlarmsKey, archivedAlarms({alarmAt(utc(2024, 7, 2, 13, 0, 0), "Nap")})},
        };
        for (const auto& [key, value] : chosen) {
            store.setValue(key, value);
        }
        ASSERT_TRUE(store.synchronize());
    }
    // An event stored while the file can still be read, so the kept events must hold it and the
    // one added later.
    storeEvent(Event(QStringLiteral("holiday"), QStringLiteral("Holiday"), utc(2024, 8, 1, 0, 0, 0),
                     0, 0, 0, 0, QString()));
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    // The snapshot every key is compared against after the file is mended and after the quit.
    const QVariantMap before = stored();
    // Syncs every second on the harness's scheduler; these passes are what pick up the file once
    // it is mended.
    platform::Preferences::enableAutoSync(harness.scheduler_, 1.0);
    // Undoes auto-sync, dialogs, cached domains and the shared clock on every way out of the test.
    const auto cleanUp = qScopeGuard([] {
        platform::Preferences::disableAutoSync();
        platform::closeOpenDialogs();
        platform::Preferences::resetAll();
        Clock::setSharedClock(nullptr);
    });
    // Takes read access from the file until mend() gives it back.
    test::UnreadableFile unreadable(file);
    ASSERT_TRUE(unreadable.unreadable());
    // Drops cached values, so the restore and the launch below must read the file and fail.
    platform::Preferences::resetAll();
    restoreActiveAlarms();
    harness.launch();
    ASSERT_TRUE(platform::UserDefaults::standard().appDomain().failure().has_value());
    // With nothing read, the default time format is in force.
    EXPECT_EQ(TalvorTimeSettings::sharedInstance().timeFormat, QStringLiteral("hh:mm:ss a"));

    // An alarm set while the file is unreadable, which must not be lost.
    alarms.insertAlarm(alarmAt(utc(2024, 7, 1, 10, 0, 0), "Tea"));
    // Not saved yet: the file cannot be read.
    EXPECT_FALSE(SavedAlarms::updateAlarmList(*alarmAt(utc(2024, 7, 1, 10, 0, 0), "Tea"), true));
    storeEvent(Event(QStringLiteral("exam"), QStringLiteral("Exam"), utc(2024, 9, 1, 0, 0, 0), 0, 0,
                     0, 0, QString()));
    // The one setting changed meanwhile; its new value must win over the file's.
    TalvorTimeSettings::sharedInstance().flashSeparator = true;
    TalvorTimeSettings::sharedInstance().writePrefsAndSync();
    // Two seconds pass, so auto-sync runs at least once while the file is still unreadable.
    harness.scheduler_.advanceBy(2);
    QCoreApplication::processEvents();
    unreadable.mend();
    // Thirty one-second sync passes give ample time to read the mended file and write back the
    // merged values.
    harness.scheduler_.advanceBy(30);
    QCoreApplication::processEvents();

    EXPECT_FALSE(platform::UserDefaults::standard().appDomain().failure().has_value());
    const TalvorTimeSettings& time = TalvorTimeSettings::sharedInstance();
    // The formats now come from the file, which proves it was taken in.
    EXPECT_EQ(time.timeFormat, QStringLiteral("HH.mm"));
    EXPECT_EQ(time.timeSeparator, QStringLiteral("."));
    EXPECT_EQ(time.locationTimeFormat, QStringLiteral("H.mm"));
    EXPECT_TRUE(time.flashSeparator);
    EXPECT_EQ(TalvorDateSettings::sharedInstance().dateFormat, QStringLiteral("EEEE d MMMM"));
    QStringList titles;
    for (const auto& alarm : alarms.allAlarms()) {
        titles << alarm->title();
    }
    titles.sort();
    // The file's active alarm together with the one set while it could not be read.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Tea"), QStringLiteral("dentist")}));

    // Every key of the snapshot except the three lists that grow must keep its value; those lists
    // must then hold the old entries plus the ones added meanwhile.
    const auto expectKept = [&before, &stored](const char* when) {
        SCOPED_TRACE(when);
        const QVariantMap after = stored();
        const QStringList grown = {keys::AcitveAlarmsStoredKey, keys::StoredAlarmsKey,
                                   keys::StoredEventsKey};
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!grown.contains(it.key())) {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        QStringList saved;
        for (const auto& alarm : SavedAlarms::load()) {
            saved << alarm->title();
        }
        // The saved alarms are compared in the order load() returns them, not sorted.
        EXPECT_EQ(saved, (QStringList{QStringLiteral("Nap"), QStringLiteral("Tea")}));
        EXPECT_EQ(loadEvents().keys(),
                  (QStringList{QStringLiteral("exam"), QStringLiteral("holiday")}));
        // The changed flash setting is written as the integer 1.
        EXPECT_EQ(after.value(keys::TalvorTimeFlashSepPref), QVariant(qint64(1)));
        QStringList storedTitles;
        // The stored active-alarm list is unarchived directly from the file; an archive that fails
        // to decode counts as an empty list.
        for (const auto& alarm :
             unarchivedAlarms(after.value(keys::AcitveAlarmsStoredKey).toByteArray())
                 .value_or(AlarmList())) {
            storedTitles << alarm->title();
        }
        storedTitles.sort();
        EXPECT_EQ(storedTitles, (QStringList{QStringLiteral("Tea"), QStringLiteral("dentist")}));
    };
    expectKept("mended");
    // Once the file takes the alarms, no separate file of unsaved alarms remains.
    EXPECT_FALSE(QFile::exists(unsavedAlarmsPath()));
    harness.quit();
    // The same checks after the quit, so the final write kept everything too.
    expectKept("quit");
}

TEST_F(shellStartUp, TheMenuItemFlagWordDefaultsTo22745) {
    harness.launch();
    // With nothing stored, the global flag word takes its built-in default.
    EXPECT_EQ(TalvorMenuItemFlags, 22745u);
    harness.quit();
    // A stored word replaces the default at the next launch; 0x90 is 144.
    harness.store().setValue(QStringLiteral("MenuItemOptBits"), qint64(0x90));
    harness.launch();
    EXPECT_EQ(TalvorMenuItemFlags, 0x90u);
}

// Each case stores colours for light or dark mode, launches, and checks which colours are replaced
// and that the replacement is written back.
TEST_F(shellStartUp, StoredColoursThatWouldVanishAreRepaired) {
    struct Case {
        bool dark;
        QColor time, date;
        QColor expectedTime, expectedDate;
    };
    const Case cases[] = {
        // A light bar: white text becomes black; anything off white stays.
        {false, QColor(255, 255, 255), QColor(255, 255, 255), Qt::black, Qt::black},
        {false, QColor(254, 255, 255), QColor(255, 254, 255), QColor(254, 255, 255),
         QColor(255, 254, 255)},
        // A dark bar: near-black text becomes white.
        {true, QColor(33, 36, 36), QColor(0, 0, 0), Qt::white, Qt::white},
        {true, QColor(34, 0, 0), QColor(0, 37, 0), QColor(34, 0, 0), QColor(0, 37, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.name().toStdString() + (c.dark ? " dark" : " light"));
        // Sets the global interface style the launch reads to choose dark or light; an empty
        // QVariant clears it for the light cases.
        defaults().setGlobalValue(QStringLiteral("AppleInterfaceStyle"),
                                  c.dark ? QVariant(QStringLiteral("Dark")) : QVariant());
        {
            // The settings objects live only for this block, so their values are written before
            // the launch reads them.
            TalvorTimeSettings time;
            TalvorDateSettings date;
            (c.dark ? time.timeColorDMode : time.timeColor) = c.time;
            (c.dark ? date.dateColorDMode : date.dateColor) = c.date;
            time.writePrefs();
            date.writePrefs();
        }
        harness.launch();
        // Only the colour for the mode in force is checked; for example, dark (33,36,36) must
        // become white while (34,0,0) stays as it is.
        EXPECT_EQ(c.dark ? harness.time->timeColorDMode : harness.time->timeColor, c.expectedTime);
        EXPECT_EQ(c.dark ? harness.date->dateColorDMode : harness.date->dateColor, c.expectedDate);
        harness.quit();
        // Written back, so the next start reads the repaired colours.
        TalvorTimeSettings reread;
        EXPECT_EQ(c.dark ? reread.timeColorDMode : reread.timeColor, c.expectedTime);
    }
}

// A week-based year in the stored date pattern is rewritten to the calendar year at launch and
// saved that way.
TEST_F(shellStartUp, AWeekYearInTheDatePatternBecomesTheCalendarYear) {
    {
        TalvorDateSettings date;
        date.dateFormat = QStringLiteral("dd.MM.YYYY");
        date.writePrefs();
    }
    harness.launch();
    EXPECT_EQ(harness.date->dateFormat, QStringLiteral("dd.MM.yyyy"));
    harness.quit();
    TalvorDateSettings reread;
    EXPECT_EQ(reread.dateFormat, QStringLiteral("dd.MM.yyyy"));
}

TEST_F(shellStartUp, WakeSessionAndZoneChangesRedrawAtOnce) {
    {
        TalvorTimeSettings time;
        // A format with seconds, so each five-second step shows in the title.
        time.timeFormat = QStringLiteral("HH:mm:ss");
        time.writePrefs();
    }
    AppDelegate& delegate = harness.launch();
    // The status item that shows the time; its title is what the steps check.
    const std::shared_ptr<platform::StatusItem> item = delegate.statusItems().TalvorTime();
    ASSERT_NE(item, nullptr);
    struct Step {
        const char* name;
        std::function<void()> cause;
        const char* expected;
    };
    // Expected titles count from 09:30:00 UTC: after 5 s it reads 09:30:05, after 10 s 09:30:10,
    // and after 15 s in Asia/Kolkata (UTC+5:30) 09:30:15 becomes 15:00:15.
    const Step steps[] = {
        {"wake", [&] { harness.post(NSWorkspaceDidWakeNotification); }, "09:30:05"},
        {"session", [&] { harness.post(NSWorkspaceSessionDidBecomeActiveNotification); },
         "09:30:10"},
        {"zone", [&] { harness.clock_.setZone(QTimeZone("Asia/Kolkata")); }, "15:00:15"},
    };
    for (const Step& step : steps) {
        // The clock moves on without a tick; only the notice can bring the text up to date.
        harness.clock_.advance(5);
        // The notice alone must redraw the title, since the clock moved without a tick.
        step.cause();
        EXPECT_EQ(item->title(), QString::fromLatin1(step.expected)) << step.name;
        // lastDay must still be 1 after each step.
        EXPECT_EQ(delegate.lastDay, 1) << step.name;
    }
}

TEST_F(shellStartUp, TheTimeMenuIsBuiltFromTheSettings) {
    {
        TalvorTimeSettings time;
        // The IP line off and the alarm line on, so the first item must be the alarms entry.
        time.showIP = false;
        time.showAlarm = true;
        time.showLoctionNames = true;
        time.writePrefs();
    }
    AppDelegate& delegate = harness.launch();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    EXPECT_EQ(menu->itemAtIndex(0)->title(), QStringLiteral("Alarms..."));
    // The location entry sits at index 2 or later.
    EXPECT_GE(menu->indexOfItemWithTitle(QStringLiteral("Add Location...")), 2);
    // The quit item sits below the anchor item, found by their tags.
    EXPECT_GT(menu->indexOfItemWithTag(TimeMenu::kQuitTag),
              menu->indexOfItemWithTag(TimeMenu::kAnchorTag));
}

TEST_F(shellStartUp, FloatingClocksLeftShownComeBackAndTheirItemTogglesThem) {
    // The feature is on, and the clocks were shown when the last run ended.
    harness.store().setValue(QStringLiteral("Floater"), true);
    harness.store().setValue(QStringLiteral("FloaterState"), true);
    AppDelegate& delegate = harness.launch();
    QCoreApplication::processEvents();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    platform::MenuItem* item = menu->itemWithTag(TimeMenu::kFloatingClocksTag);
    ASSERT_NE(item, nullptr);
    // The item starts checked, as the clocks come back shown.
    EXPECT_EQ(item->state(), platform::ControlState::On);
    EXPECT_TRUE(delegate.timeMenuItems().IsShowFloatingClock);

    // Choosing the item puts the clocks away, unchecks it and stores the shown state as false.
    menu->performActionForItemAtIndex(menu->indexOfItem(item));
    QCoreApplication::processEvents();
    EXPECT_EQ(item->state(), platform::ControlState::Off);
    EXPECT_FALSE(delegate.floatingClocks()->isFloating());
    EXPECT_EQ(harness.store().value(QStringLiteral("FloaterState")), QVariant(false));

    // With the feature off the item is gone and the command changes nothing.
    platform::UserDefaults::standard().setBool(false, QStringLiteral("Floater"));
    delegate.timeMenuItems().UpdateMenu(TimeMenu::FloatingClocks);
    EXPECT_EQ(menu->itemWithTag(TimeMenu::kFloatingClocksTag), nullptr);
    // The command does nothing while the feature is off.
    delegate.showFloating();
    EXPECT_FALSE(delegate.timeMenuItems().IsShowFloatingClock);
}

// Put away by Escape, from the time menu or the pane, the clocks are one state: the menu's
// check mark and the pane's "Show floating clocks" box say the same, now and after a
// restart, and either brings them back.
TEST_F(shellStartUp, FloatingClocksPutAwayShowTheSameInTheTimeMenuAndThePane) {
    harness.store().setValue(keys::Floater, true);
    harness.store().setValue(keys::FloaterState, true);
    // One saved location, so the floating clocks have a clock to show.
    LocationTable places;
    places.append(
        QVariant(QVariantList{QString(), QStringLiteral("Tokyo"), QString(),
                              QStringLiteral("Japan"), QStringLiteral("Asia/Tokyo"), QString(),
                              QString(), QString(), QString(), QString(), false, true}));
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(places));
    AppDelegate* delegate = &harness.launch();
    // Delivers the distributed notices first, then posted Qt events, then the rest, so each view's
    // reaction is in place before it is read.
    const auto settle = [] {
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // Looked up afresh each time, since a rebuild of the menu replaces its items.
    const auto item = [&] {
        return delegate->timeMenu()->itemWithTag(TimeMenu::kFloatingClocksTag);
    };
    // The pane stays open throughout, as a user leaves it.
    QPointer<QCheckBox> paneBox;
    const auto openPane = [&] {
        // Opens the floating-clocks pane in the settings window and finds its "Floater" box.
        delegate->doOnMain(PaneTag::floatingClocks);
        paneBox = delegate->settingsWindow().currentView()->findChild<QCheckBox*>(
            QStringLiteral("Floater"));
    };
    // What the user sees: the clocks, the menu's check mark, the pane's box.
    const auto seen = [&] {
        settle();
        return std::make_tuple(delegate->floatingClocks()->isFloating(),
                               item() != nullptr && item()->state() == platform::ControlState::On,
                               paneBox && paneBox->isChecked());
    };
    // The expected tuple when clocks, check mark and box all agree.
    const auto all = [](bool on) { return std::make_tuple(on, on, on); };
    openPane();
    ASSERT_NE(paneBox, nullptr);
    EXPECT_EQ(seen(), all(true));

    // Escape on the clocks, with the pane open.
    TimeZoneWindow* clocks = delegate->floatingClocks()->tzWin();
    ASSERT_NE(clocks, nullptr);
    QTest::keyClick(clocks, Qt::Key_Escape);
    EXPECT_EQ(seen(), all(false)) << "Escape";
    // A change of their look leaves them away.
    paneBox->window()->findChild<QCheckBox*>(QStringLiteral("FloaterShowTimeZone"))->click();
    EXPECT_EQ(seen(), all(false)) << "a change of look";

    harness.quit();
    // The relaunch gives a new delegate, so the pointer and the pane's box are taken again.
    delegate = &harness.launch();
    openPane();
    ASSERT_NE(paneBox, nullptr);
    EXPECT_EQ(seen(), all(false)) << "after a restart";
    ASSERT_NE(item(), nullptr) << "still offered in the time menu";

    // Each control must bring the clocks back or put them away, and the other two must follow.
    paneBox->click();
    EXPECT_EQ(seen(), all(true)) << "the pane's box";
    delegate->timeMenu()->performActionForItemAtIndex(delegate->timeMenu()->indexOfItem(item()));
    EXPECT_EQ(seen(), all(false)) << "the time menu";
    delegate->timeMenu()->performActionForItemAtIndex(delegate->timeMenu()->indexOfItem(item()));
    EXPECT_EQ(seen(), all(true)) << "the time menu again";
}

TEST_F(shellStartUp, TheOptionalItemsAndTheCalendarAreWired) {
    // Both optional flags on, so the applications item appears and the task bar icon is hidden.
    harness.store().setValue(QStringLiteral("ASMFlag"), qint64(1));
    harness.store().setValue(QStringLiteral("AppDockIconFlag"), qint64(1));
    AppDelegate& delegate = harness.launch();
    // Four status items, counted from the harness's bar.
    EXPECT_EQ(harness.bar_.statusItems().size(), 4u)
        << "time, date, alarms (no room until an alarm is set) and applications";
    EXPECT_FALSE(harness.taskbar.shows);
    // The external-address line is on by default and says what it lacks.
    EXPECT_EQ(
        delegate.timeMenu()->itemAtIndex(0)->title(),
        QStringLiteral("External IP: choose to set an IP-echo address (Preferences, Menu Items)"));

    // A click on the date shows the calendar; the next one hides it.
    MinnowCalendarController& mini = MinnowCalendarController::sharedInstance();
    delegate.showCal();
    EXPECT_TRUE(mini.isWindowVisible());
    delegate.showCal();
    EXPECT_FALSE(mini.isWindowVisible());
}

// Without a notification service (here no session bus at all) a calendar reminder is not
// lost: it comes up in a window of the program's own, and later ones join it. After the quit
// nothing reaches a window that went with the application.
TEST_F(shellStartUp, RemindersNoServiceShowsComeUpInAWindowOfTheProgramsOwn) {
    harness.launch();
    // Finds a visible reminders window among the top-level widgets, or null.
    const auto window = []() -> RemindersWindow* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* r = dynamic_cast<RemindersWindow*>(w); r && r->isVisible()) {
                return r;
            }
        }
        return nullptr;
    };
    // Raises a display reminder at once for an hour-long event starting ten minutes after the
    // harness's now, 09:40 UTC on 1 July.
    const auto fire = [this](const char* title) {
        const Date start = harness.clock_.now().addingTimeInterval(600);
        Reminder::reminderForEvent(CalEvent::initWithStartTime(
                                       start, 3600, QString::fromLatin1(title), QString(), nullptr),
                                   Reminder::Display, harness.clock_.now())
            ->alertNow();
    };
    EXPECT_EQ(window(), nullptr);
    fire("Dentist");
    ASSERT_NE(window(), nullptr);
    fire("Tea");
    // A later reminder joins the same window; the newest is listed first, so index 0 is "Tea".
    ASSERT_EQ(window()->shown().size(), 2);
    EXPECT_TRUE(window()->shown()[0].startsWith(QLatin1String("Tea\nBegins on July 1 at ")))
        << window()->shown()[0].toStdString();
    EXPECT_TRUE(window()->shown()[1].startsWith(QLatin1String("Dentist\n")));

    harness.quit();
    // The window went with the application, and a reminder after the quit opens none.
    EXPECT_EQ(window(), nullptr);
    fire("After the quit");
    EXPECT_EQ(window(), nullptr);
}

// The external line without an IP-echo address leads to its control: choosing it opens the
// Menu Items pane at the address field; an address typed there is kept, and the line fetches
// with it at once.
TEST_F(shellStartUp, TheExternalLineLeadsToTheEchoAddressAndUsesWhatIsTyped) {
    AppDelegate& delegate = harness.launch();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    // The index is -1 when no item has the tag, so the line must be present.
    const int line = menu->indexOfItemWithTag(TimeMenu::kExternalIPTag);
    ASSERT_GE(line, 0);
    menu->performActionForItemAtIndex(line);
    SettingsWindowHost& settings = delegate.settingsWindow();
    EXPECT_TRUE(settings.window()->isVisible());
    // The menu-items pane is the one shown.
    EXPECT_EQ(settings.returnViewControllerName(), QStringLiteral("TalvorMenuViewController"));
    auto* field = settings.currentView()->findChild<QLineEdit*>(QStringLiteral("ipEchoURL"));
    ASSERT_NE(field, nullptr);
    // The address field has the focus, ready to be typed into.
    EXPECT_EQ(settings.window()->focusWidget(), field);

    // A loopback address; the test checks only what is stored and the line's title, not what the
    // fetch returns.
    field->setText(QStringLiteral("http://127.0.0.1:9/"));
    // Emitting editingFinished stands for the user leaving the field, which is when the address is
    // stored.
    emit field->editingFinished();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("IPEchoURL")),
              QStringLiteral("http://127.0.0.1:9/"));
    // The line's title no longer asks for an echo address once one is stored.
    EXPECT_FALSE(menu->itemWithTag(TimeMenu::kExternalIPTag)
                     ->title()
                     .contains(QStringLiteral("IP-echo address")))
        << "fetching with the new address";
}

TEST_F(shellStartUp, TheQuitItemAndAShutdownTakeTheOneQuitPath) {
    AppDelegate& delegate = harness.launch();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    // The quit item and the shutdown notice each add one request to the same counter.
    menu->performActionForItemAtIndex(menu->indexOfItemWithTag(TimeMenu::kQuitTag));
    EXPECT_EQ(harness.quitRequests, 1);
    harness.post(NSWorkspaceWillPowerOffNotification);
    EXPECT_EQ(harness.quitRequests, 2);
}

// The move offer's answer may take long: the start-up waits for it, and a quit asked for
// meanwhile (here a shutdown) means nothing more is started when the offer closes.
TEST_F(shellStartUp, TheStartUpGoesOnOnlyAfterTheMoveOfferUnlessAQuitCameFirst) {
    std::function<void()> keepRunning;
    // The offer is left open: the continuation is kept instead of being called.
    harness.offerMove = [&](std::function<void()> goOn) { keepRunning = std::move(goOn); };
    const auto launched = [&] {
        return harness.store().value(QStringLiteral("IsAlreadyLaunched"));
    };

    harness.launch();
    ASSERT_TRUE(keepRunning);
    // The first-run flag still unwritten shows that no step after the offer ran.
    EXPECT_FALSE(launched().isValid()) << "nothing after the offer ran yet";
    harness.post(NSWorkspaceWillPowerOffNotification);
    EXPECT_EQ(harness.quitRequests, 1) << "a shutdown is heard while the offer is open";
    // std::exchange takes the continuation and leaves null, so it cannot run twice; run after the
    // shutdown, it must start nothing.
    std::exchange(keepRunning, nullptr)();
    EXPECT_FALSE(launched().isValid());
    harness.quit();

    // The first run never wrote its flag, so this launch is again a first start and, once the
    // offer answers, writes the flag and shows the welcome.
    AppDelegate& delegate = harness.launch();
    ASSERT_TRUE(keepRunning);
    keepRunning();
    EXPECT_EQ(launched(), QVariant(qint64(1)));
    EXPECT_NE(delegate.boarding().boardingWindow(), nullptr);
}

// The strip is drawn first: the steps it does not need wait for its first frame, in their
// order, and a quit that came meanwhile means they never start.
TEST_F(shellStartUp, TheStepsTheStripDoesNotNeedWaitForItsFirstFrame) {
    std::function<void()> drawn;
    // Keeps the continuation instead of running it, standing in for the first frame not yet drawn.
    const AppDelegate::Options options{
        .afterFirstFrame = [&](std::function<void()> goOn) { drawn = std::move(goOn); }};
    const auto launched = [&] {
        return harness.store().value(QStringLiteral("IsAlreadyLaunched"));
    };

    // The applications item is turned on, so its status item and its deferred menu can both be
    // checked.
    harness.store().setValue(QStringLiteral("ASMFlag"), qint64(1));
    AppDelegate& delegate = harness.launch(options);
    ASSERT_TRUE(drawn);
    ASSERT_NE(delegate.statusItems().TalvorTime(), nullptr) << "the strip's items come first";
    ASSERT_NE(delegate.applicationsMenu(), nullptr);
    ASSERT_NE(delegate.applicationsMenu()->TalvorASM(), nullptr);
    // The applications status item exists, but its menu is not built until the first frame.
    EXPECT_EQ(delegate.applicationsMenu()->asmMenu(), nullptr) << "its menu waits";
    ASSERT_NE(delegate.statusItems().TalvorDate(), nullptr);
    // The time item already shows a time rather than its placeholder title.
    EXPECT_NE(delegate.statusItems().TalvorTime()->title(), QStringLiteral("Time"))
        << "drawn with the time";
    EXPECT_EQ(delegate.soundLibrary(), nullptr);
    EXPECT_EQ(delegate.floatingClocks(), nullptr);
    EXPECT_FALSE(launched().isValid());
    EXPECT_EQ(delegate.boarding().boardingWindow(), nullptr);
    // Timers active before the frame, so a tick scheduled after it shows as a higher count.
    const std::size_t timers = harness.scheduler_.activeTimerCount();

    // Runs the deferred steps exactly once, as the first frame would.
    std::exchange(drawn, nullptr)();
    EXPECT_GT(harness.scheduler_.activeTimerCount(), timers) << "the tick is scheduled";
    ASSERT_NE(delegate.applicationsMenu()->asmMenu(), nullptr);
    // The status item gets the menu built for it.
    EXPECT_EQ(delegate.applicationsMenu()->TalvorASM()->menu(),
              delegate.applicationsMenu()->asmMenu());
    EXPECT_NE(delegate.soundLibrary(), nullptr);
    EXPECT_NE(delegate.floatingClocks(), nullptr);
    EXPECT_EQ(launched(), QVariant(qint64(1)));
    EXPECT_NE(delegate.boarding().boardingWindow(), nullptr);
    EXPECT_GE(delegate.timeMenu()->indexOfItemWithTag(TimeMenu::kQuitTag), 0);
    harness.quit();

    // Asked to quit before the first frame: nothing more starts, and the quit is clean.
    harness.store().removeValue(QStringLiteral("IsAlreadyLaunched"));
    AppDelegate& second = harness.launch(options);
    // A shutdown before the first frame; running the continuation afterwards must start nothing.
    harness.post(NSWorkspaceWillPowerOffNotification);
    EXPECT_EQ(harness.quitRequests, 1);
    std::exchange(drawn, nullptr)();
    EXPECT_EQ(second.floatingClocks(), nullptr);
    EXPECT_FALSE(launched().isValid());
}

TEST_F(shellStartUp, CountDownsDueAtLoginShowWhenTheLoginItemStartedUs) {
    // One event shown at login and at wake, due in two hours.
    {
        // One event saved before launch, due two hours after the harness's now.
        EventsDictionary events;
        const Event due(QStringLiteral("e1"), QStringLiteral("Launch"),
                        harness.clock_.now().addingTimeInterval(7200), 3, 0, 0, 0, QString());
        events.insert(due.uid(), due);
        saveEvents(events);
    }
    harness.launch();
    // An ordinary start opens no window of due countdowns.
    EXPECT_EQ(harness.delegate->dueCountDowns().eventsWindow(), nullptr)
        << "an ordinary start shows nothing";
    harness.quit();

    // The same events with the start marked as coming from the login item.
    harness.launch({.startedAtLogin = true});
    ASSERT_NE(harness.delegate->dueCountDowns().eventsWindow(), nullptr);
    EXPECT_EQ(harness.delegate->dueCountDowns().eventsWindow()->eventsArray().size(), 1);

    harness.post(NSWorkspaceDidWakeNotification);
    // A wake notice while running changes what the countdown display shows.
    EXPECT_EQ(harness.delegate->dueCountDowns().currentEventsDisplay(), 2);
}

TEST_F(shellStartUp, TheSunWindowOpensOnceForTheChosenCity) {
    AppDelegate& delegate = harness.launch();
    // A list with one city, Oslo, carrying coordinates so its sun times can be worked out.
    delegate.worldClocks().setLocationList({QVariant(
        QVariantList{QString(), QStringLiteral("Oslo"), QString(), QStringLiteral("Norway"),
                     QStringLiteral("Europe/Oslo"), QStringLiteral("1"), QString(),
                     QStringLiteral("59.91"), QStringLiteral("10.75"), QString(), true})});
    delegate.actSunriseSunsetMenuItemSelection(QStringLiteral("Oslo"));
    SunInfoWindowController* window = delegate.sunInfoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->cityName(), QStringLiteral("Oslo"));
    // A city found in the list gives a location for the times.
    EXPECT_TRUE(window->location().has_value());
    delegate.actSunriseSunsetMenuItemSelection(QStringLiteral("Lima"));
    // A second city reuses the same window; Lima is not in the list, so no location is set.
    EXPECT_EQ(delegate.sunInfoWindow(), window) << "made once and kept";
    EXPECT_FALSE(window->location().has_value()) << "a city the list does not hold has no times";
}

TEST_F(shellStartUp, TakeFiveStartsAndStopsFromTheTimeMenu) {
    {
        TalvorTimeSettings time;
        // Turns the Take Five submenu on before launch.
        time.showTake5 = true;
        time.writePrefs();
    }
    AppDelegate& delegate = harness.launch();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    // Fetches the submenu afresh, since its item may be replaced.
    const auto take5 = [&] { return menu->itemWithTag(TimeMenu::kTake5Tag)->submenu(); };
    ASSERT_EQ(take5()->itemAtIndex(0)->title(), QStringLiteral("Start"));
    ASSERT_TRUE(take5()->performActionForItemAtIndex(0));
    EXPECT_FALSE(delegate.breakTimer().isStop());
    EXPECT_EQ(take5()->itemAtIndex(0)->title(), QStringLiteral("Stop"));

    // Chosen while the menu is open, the item changes once the menu has closed.
    menu->notifyWillOpen();
    ASSERT_TRUE(take5()->performActionForItemAtIndex(0));
    EXPECT_TRUE(delegate.breakTimer().isStop());
    // The timer has stopped, but the open menu still shows the old title.
    EXPECT_EQ(take5()->itemAtIndex(0)->title(), QStringLiteral("Stop"));
    menu->notifyDidClose();
    QCoreApplication::processEvents();
    // After the close and the event loop, the title follows the timer.
    EXPECT_EQ(take5()->itemAtIndex(0)->title(), QStringLiteral("Start"));
}

// The log of a start speaks of this system: no names of another one's parts.
TEST_F(shellStartUp, TheStartUpLogUsesThisSystemsWords) {
    // Gathers log lines written while the capture lives, including those of the launch.
    test::LogCapture log;
    harness.launch();
    const QString version = QCoreApplication::applicationVersion();
    // The opening line gives the application version and the CPU architecture Qt reports the build
    // was made for.
    EXPECT_TRUE(log.contains(
        QStringLiteral("starting Talvor %1 (%2)").arg(version, QSysInfo::buildCpuArchitecture())));
    for (const QString& line : log.lines()) {
        // None of these phrases may appear in any line of the start-up log.
        for (const char* foreign : {"Intel 64Bit", "NSSpeech", "System Preferences", "iMovie"}) {
            EXPECT_FALSE(line.contains(QLatin1String(foreign))) << line.toStdString();
        }
    }
    harness.quit();
}

TEST_F(shellStartUp, EditLocationsOpensTheLocationsOnTheSettingsWindow) {
    // A locations controller owned by the test and made shared for the launch; the shared pointer
    // is cleared before the test returns.
    TalvorLocationWinCtrl locations;
    TalvorLocationWinCtrl::setSharedInstance(&locations);
    AppDelegate& delegate = harness.launch();
    delegate.actEditLocationSelection();
    ASSERT_NE(delegate.settingsWindow().window(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow().window()->isVisible());
    EXPECT_TRUE(locations.window()->isVisible());
    // The controller is given a callback to rebuild the menu.
    EXPECT_TRUE(static_cast<bool>(locations.updateMenu));
    TalvorLocationWinCtrl::setSharedInstance(nullptr);
}

// The locations window opened from the settings (not from the time menu, which asks for a
// rebuild when it closes) saves a place for the time menu: the menu shows it at once.
TEST_F(shellStartUp, APlaceSavedInTheLocationsWindowReachesTheTimeMenu) {
    {
        TalvorTimeSettings time;
        // Shows location names in the time menu, so a saved place becomes a line there.
        time.showLoctionNames = true;
        time.writePrefs();
    }
    AppDelegate& delegate = harness.launch();
    const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
    // Counts menu items whose title mentions Tokyo.
    const auto tokyoLines = [&] {
        int lines = 0;
        for (int i = 0; i < menu->numberOfItems(); ++i) {
            lines += menu->itemAtIndex(i)->title().contains(QLatin1String("Tokyo")) ? 1 : 0;
        }
        return lines;
    };
    ASSERT_EQ(tokyoLines(), 0);

    LocationTable places;
    // The saved place; its last two flags differ from those in the floating-clocks test above.
    places.append(
        QVariant(QVariantList{QString(), QStringLiteral("Tokyo"), QString(),
                              QStringLiteral("Japan"), QStringLiteral("Asia/Tokyo"), QString(),
                              QString(), QString(), QString(), QString(), true, false}));
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(places));
    // Posts the location-change notice as the locations window does after saving, then delivers it
    // and the events it posts.
    platform::DistributedNotificationCenter::defaultCenter().post(
        keys::TalvorLocationChangeNotification);
    platform::DistributedNotificationCenter::defaultCenter().flush();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(tokyoLines(), 1);
}

// The kit starts first, as this application, and takes the install identifier an older
// kit kept in the application's defaults into its own store.
TEST_F(shellStartUp, TheKitStartsFirstAndTakesItsIdentifierAlong) {
    // A temporary bundle whose Info.plist holds a kit section with a key and an empty kit list.
    QTemporaryDir bundle;
    const QString infoPlist = bundle.filePath(QStringLiteral("Info.plist"));
    QFile file(infoPlist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
               R"(<key>Trellis</key><dict><key>APIKey</key><string>key</string>)"
               R"(<key>Kits</key><array/></dict></dict></plist>)");
    file.close();
    // Points the application at that Info.plist for as long as this variable lives.
    const test::ScopedEnvVar info("TALVOR_INFO_PLIST", infoPlist);
    const QString olderID = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
    // An install identifier left in the application's defaults, as an older kit kept it.
    defaults().setObject(olderID, QString::fromLatin1(keys::TRLInstallIDKey));
    test::LogCapture log;

    harness.launch();

    kit::Trellis& sdk = kit::Trellis::sharedSDK();
    // Exactly one kit class is registered: the crash-report kit.
    EXPECT_EQ(sdk.kitClasses(),
              (std::vector<const kit::KitClass*>{&kit::KitClass::of<crash::Wreckord>()}));
    EXPECT_TRUE(crash::Wreckord::sharedInstance().isWreckordStarted());
    // The kit takes over the older identifier and does not count this as a first install.
    EXPECT_EQ(sdk.installID(), olderID.toStdString());
    EXPECT_FALSE(sdk.isFirstInstall());
    // The identifier is removed from the application's defaults once it has moved.
    EXPECT_FALSE(defaults().objectForKey(QString::fromLatin1(keys::TRLInstallIDKey)).isValid());
    // The kit's own store lives under XDG_DATA_HOME, in a folder named after the bundle
    // identifier.
    const QString store = qEnvironmentVariable("XDG_DATA_HOME") +
                          QStringLiteral(
                              "/talvor/com.larkspindle.TalvorPro/com.wreckord/"
                              "WRKUserDefaults.plist");
    EXPECT_TRUE(QFileInfo(store).isFile()) << store.toStdString();
    EXPECT_EQ(kit::TRLApplicationGetBundleIdentifier(), "com.larkspindle.TalvorPro");
    // The kit's own lines are in the application's log.
    EXPECT_TRUE(log.contains(QStringLiteral("[Trellis] No service endpoints are configured")));
}

// Without a kit configuration the application runs on, and says once why the kits are off.
TEST_F(shellStartUp, WithoutAKitConfigurationTheApplicationRunsOn) {
    // A path that does not exist, so no kit configuration is found.
    const test::ScopedEnvVar info("TALVOR_INFO_PLIST", QStringLiteral("/nonexistent/Info.plist"));
    test::LogCapture log;
    harness.launch();
    EXPECT_TRUE(kit::Trellis::sharedSDK().kitClasses().empty());
    // Exactly one line mentions usage statistics, and it gives the path it looked in.
    EXPECT_EQ(log.lines().filter(QStringLiteral("usage statistics")),
              QStringList{QStringLiteral(
                  "Crash reports and usage statistics are off: no service key is installed "
                  "(/nonexistent/Info.plist with a \"Trellis\" entry).")});
    // No log line may name the other platform's dictionary type.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("NSDictionary")).isEmpty());
    // The launch still made a delegate.
    EXPECT_TRUE(harness.delegate.has_value());
}

// Checks the conversion of preference values into the kit's property-list values.
TEST(shellKitStart, PreferenceValuesReachTheKitUnchanged) {
    // One minute past 2001-01-01 00:00 UTC, the reference instant property-list dates count
    // seconds from, so it is expected as 60.
    const QDateTime instant(QDate(2001, 1, 1), QTime(0, 1, 0), QTimeZone::utc());
    struct Case {
        const char* name;
        QVariant value;
        std::optional<kit::PlistValue> expected;
    };
    // An int widens to a 64-bit integer, and a value with no property-list form yields nothing,
    // even when it sits inside a list.
    const Case cases[] = {
        {"text", QStringLiteral("äb"), kit::PlistValue("äb")},
        {"flag", true, kit::PlistValue(true)},
        {"integer", qint64(-5), kit::PlistValue(std::int64_t{-5})},
        {"small integer", 7, kit::PlistValue(std::int64_t{7})},
        {"real", 2.5, kit::PlistValue(2.5)},
        {"data", QByteArray("\x01\xff", 2), kit::PlistValue(kit::PlistData{1, 255})},
        {"date", instant, kit::PlistValue(kit::PlistDate{60})},
        {"list", QVariantList{1, QStringLiteral("x")},
         kit::PlistValue(kit::PlistArray{std::int64_t{1}, "x"})},
        {"map", QVariantMap{{QStringLiteral("k"), false}},
         kit::PlistValue(kit::PlistDictionary{{"k", false}})},
        {"no property-list value", QVariant::fromValue(QPoint(1, 2)), std::nullopt},
        {"a list holding one", QVariantList{QVariant::fromValue(QPoint(1, 2))}, std::nullopt},
    };
    // The trace names the case, so a failure says which value went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toKitValue(c.value), c.expected);
    }
}

// The last run's notifications are cleared behind the strip: the start returns while the
// service manager is still being asked, and a quit waits for that before it mirrors its own.
TEST(shellStartUpHandOver, ClearsOnceInTheBackgroundAndAQuitWaitsForIt) {
    // Shared with the job and the quitting thread, hence atomics; ranOn is read only after both
    // threads have been joined or finished.
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    // The job records its thread, counts its runs and spins until released, so the test controls
    // when it ends.
    OnceInTheBackground clearing([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    // The second start must not run the job again.
    clearing.start();
    clearing.start();  // once only
    // start() must return while the job is still spinning.
    EXPECT_FALSE(done.load()) << "start() returned while the job still runs";
    std::atomic<pid_t> quitting{0};
    std::atomic<bool> quitReturned{false};
    // A second thread asks to quit while the job runs; finish() must block until the job is done.
    std::thread quitter([&] {
        quitting = test::currentThreadId();
        clearing.finish();
        quitReturned = true;
        // Checked on the quitting thread: finish() returned only after the job set done.
        EXPECT_TRUE(done.load()) << "the quit went on before the clearing ended";
    });
    // The job goes on only once the quit waits for it (or did not wait at all): the check
    // above then always sees a quit that came while the job ran.
    const auto quitWaits = [&] {
        return quitReturned.load() || (quitting.load() != 0 && test::threadIsBlocked(quitting));
    };
    // Polls once a millisecond, at most 10000 times, for the quitting thread to block or return.
    for (int looks = 0; !quitWaits() && looks < 10000; ++looks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(quitWaits()) << "the quit neither waited nor returned";
    // Releases the job only now, so the quit was already waiting on it.
    release = true;
    quitter.join();
    // A second finish after the first has returned must not run or wait for anything again.
    clearing.finish();
    EXPECT_EQ(runs.load(), 1);
    // The job ran on a thread other than the test's.
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // A quit before the strip was drawn clears on its own (the quitting) thread, once.
    int direct = 0;
    // Never started, this job runs on the thread that calls finish().
    OnceInTheBackground early([&] { ++direct; });
    early.finish();
    early.finish();
    // Neither the second finish nor a start after the finish runs the job again, so the count
    // stays 1.
    early.start();
    EXPECT_EQ(direct, 1);
}

}  // namespace
}  // namespace talvor
