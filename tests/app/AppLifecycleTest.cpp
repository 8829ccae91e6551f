#include "RunningTalvor.h"
#include "platform/Preferences.h"
#include "platform/ProgramModule.h"
#include "platform/PropertyList.h"
#include "support/FakeServiceManager.h"
#include "support/QtPrinters.h"
#include "support/SignalChild.h"
#include "support/TestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

namespace talvor {
namespace {

using test::RunningTalvor;
using test::storeAnAlarmForTomorrow;
using test::storedAlarmTitles;

// Asked from a terminal with no display (a packager's script, a first look), the program
// says what it is and which options it takes, instead of aborting.
TEST(appAppLifecycle, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        const char* option;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {"--help",
         {"Usage:", "clock, calendar and alarm utility", "--screenshot <file>", "--at-login",
          "--placed-files", "--uninstall", "--version"}},
        {"-h", {"Usage:"}},
        {"--version", {"Talvor Pro "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(TALVOR_EXECUTABLE), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(run.waitForFinished(20000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.readAllStandardError().data();
        EXPECT_EQ(run.exitCode(), 0);
        for (const char* text : c.says) {
            EXPECT_TRUE(out.contains(QString::fromLatin1(text))) << text << "\n"
                                                                 << out.toStdString();
        }
    }
}

// A mistyped option, or a start where no display can be opened, is said in one line with
// an exit status a script can tell apart (2 for the options, 1 for the rest), never an abort.
TEST(appAppLifecycle, ABadOptionOrNoDisplayIsSaidInOneLine) {
    // A display number no X server holds (the suite's own Xvfb takes one of the first).
    int free = 500;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free))) {
        ++free;
    }
    const QByteArray none = ":" + QByteArray::number(free);
    const QByteArray noneSaid = "no display could be opened (DISPLAY is '" + none + "'";
    struct Case {
        QStringList args;
        const char* platform;  // QT_QPA_PLATFORM, nullptr for none
        const char* display;   // DISPLAY, nullptr for none
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("--verison")}, nullptr, nullptr, 2, "Unknown option 'verison'"},
        {{QStringLiteral("--verison")}, "offscreen", nullptr, 2, "Unknown option 'verison'"},
        {{QStringLiteral("--screenshot")}, "offscreen", nullptr, 2, "Missing value"},
        {{}, "xcb", none.constData(), 1, noneSaid.constData()},
        {{QStringLiteral("--at-login")}, "xcb", nullptr, 1, "no display could be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + " on " + (c.platform ? c.platform : "-"));
        test::XdgSandbox sandbox;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        if (c.platform != nullptr) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
        }
        if (c.display != nullptr) {
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        }
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(TALVOR_EXECUTABLE), c.args);
        ASSERT_TRUE(run.waitForFinished(20000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(run.exitCode(), c.status) << err.toStdString();
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << err.toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("talvor: "))) << err.toStdString();
        EXPECT_TRUE(lines.front().contains(QString::fromLatin1(c.says))) << err.toStdString();
    }
}

TEST(appAppLifecycle, QuitsCleanlyOnTerminationSignals) {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(s);
        test::XdgSandbox sandbox;
        RunningTalvor app;
        ASSERT_TRUE(app.waitFor("started")) << app.output().toStdString();
        app.signal(s);
        ASSERT_TRUE(app.waitForExit()) << app.output().toStdString();
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output().toStdString();
        EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
        EXPECT_TRUE(app.output().contains("Talvor Pro quit")) << app.output().toStdString();
    }
}

// Started with `nohup` (a hang-up ignored) or in a script's background (an interrupt
// ignored): closing the terminal does not quit it; a SIGTERM still does, cleanly.
TEST(appAppLifecycle, ASignalIgnoredByTheStarterStaysIgnored) {
    for (int s : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(s);
        test::XdgSandbox sandbox;
        RunningTalvor app(RunningTalvor::Offscreen, QStringLiteral(TALVOR_EXECUTABLE), {s});
        ASSERT_TRUE(app.waitFor("started")) << app.output().toStdString();
        app.signal(s);
        EXPECT_FALSE(app.waitForExit(1500)) << app.output().toStdString();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit()) << app.output().toStdString();
        EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
        EXPECT_TRUE(app.output().contains("Talvor Pro quit")) << app.output().toStdString();
    }
}

TEST(appAppLifecycle, TheAlarmsSurviveAQuitBySignal) {
    test::XdgSandbox sandbox;
    storeAnAlarmForTomorrow();
    RunningTalvor app;
    ASSERT_TRUE(app.waitFor("started")) << app.output().toStdString();
    test::forgetStoredAlarms();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.output().toStdString();
    EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")})
        << app.output().toStdString();
}

// Starts the program offscreen with both its outputs on the pipe `log` (whose writing end is
// closed here).
bool startWithTheLogOn(QProcess& app, const int log[2]) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TALVOR_NO_MOVE_OFFER"), QStringLiteral("1"));
    app.setProcessEnvironment(env);
    app.setChildProcessModifier([writer = log[1]] {
        ::dup2(writer, STDOUT_FILENO);
        ::dup2(writer, STDERR_FILENO);
    });
    app.start(QStringLiteral(TALVOR_EXECUTABLE), {});
    ::close(log[1]);
    return app.waitForStarted();
}

// ... and reads from it until the program has started; what it said by then.
QByteArray startWritingTheLogTo(QProcess& app, const int log[2]) {
    QByteArray said;
    if (!startWithTheLogOn(app, log)) {
        return said;
    }
    char buffer[4096];
    ssize_t n = 0;
    while (!said.contains("started") && (n = ::read(log[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, n);
    }
    return said;
}

// After a quit by signal: the alarm stored again and handed over to the service manager once.
void expectTheAlarmsStoredAndHandedOver(const QProcess& app,
                                        const test::FakeServiceManager& manager) {
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")});
    EXPECT_EQ(manager.calls().filter(QStringLiteral("systemctl start ")).size(), 1)
        << manager.calls().join(QLatin1Char('\n')).toStdString();
}

// A reader of the log that goes away (`talvor 2>&1 | head`) costs only the lines it no longer
// takes: a quit by signal after it went still stores the alarms and hands them over.
TEST(appAppLifecycle, AClosedLogLosesOnlyItsLines) {
    test::XdgSandbox sandbox;
    test::FakeServiceManager manager;
    storeAnAlarmForTomorrow();
    RunningTalvor::keepTheItemsOnTheStrip();
    int log[2];
    ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
    QProcess app;
    const QByteArray said = startWritingTheLogTo(app, log);
    ASSERT_TRUE(said.contains("started")) << said.toStdString();
    ::close(log[0]);
    test::forgetStoredAlarms();
    manager.clearCalls();
    test::signalChild(app, SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    expectTheAlarmsStoredAndHandedOver(app, manager);
}

constexpr int kDamagedFiles = 1000;

void allowTheCalendars() {
    platform::PlistPreferenceStore store = test::settingsFile();
    store.setValue(QStringLiteral("CalendarStoreAccess"), QStringLiteral("authorized"));
    ASSERT_TRUE(test::synchronizeBesideARunningCopy(store));
}

// Calendar files the store skips, each said in a line of the log: events without a start.
void writeDamagedCalendarFiles(const test::XdgSandbox& sandbox) {
    const QString folder = sandbox.root() + QStringLiteral("/data/talvor/Calendars/broken");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < kDamagedFiles; ++i) {
        QFile file(folder + QStringLiteral("/event-%1.ics").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:no-start-" +
                   QByteArray::number(i) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
}

// A reader of the log that stops taking lines (a pager waiting, a terminal paused with
// Ctrl-S, a stalled collector) costs the lines it does not take, never the program: with the
// pipe full, a flood of lines (one for each damaged calendar file) neither stalls it nor keeps
// a quit by signal from storing the alarms and handing them over at once.
TEST(appAppLifecycle, ALogNobodyReadsLosesLinesNotTheQuit) {
    test::XdgSandbox sandbox;
    test::FakeServiceManager manager;
    storeAnAlarmForTomorrow();
    RunningTalvor::keepTheItemsOnTheStrip();
    allowTheCalendars();
    int log[2];
    ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
    QProcess app;
    const QByteArray said = startWritingTheLogTo(app, log);
    ASSERT_TRUE(said.contains("started")) << said.toStdString();
    // From here on nobody reads the log.
    writeDamagedCalendarFiles(sandbox);
    // Full: less room left than a page, the most a line may wait for.
    const int capacity = ::fcntl(log[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    QElapsedTimer waited;
    waited.start();
    int queued = 0;
    while (::ioctl(log[0], FIONREAD, &queued) == 0 && queued < capacity - 4096 &&
           waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    ASSERT_GE(queued, capacity - 4096) << "the program's lines did not fill the pipe";
    test::forgetStoredAlarms();
    manager.clearCalls();
    test::signalChild(app, SIGTERM);
    const bool quit = app.waitForFinished(30000);
    ::close(log[0]);
    ASSERT_TRUE(quit) << "the quit waited for the log's reader";
    expectTheAlarmsStoredAndHandedOver(app, manager);
}

// A reader of the log that reads, only more slowly than a burst of lines comes (a pager, a
// collector on a busy machine), gets every line: a start with a thousand damaged calendar
// files, its log read at about 400 KB a second, says each file, whole, and loses none.
TEST(appAppLifecycle, ALogReadSlowlyGetsEveryLineOfABurst) {
    test::XdgSandbox sandbox;
    RunningTalvor::keepTheItemsOnTheStrip();
    allowTheCalendars();
    writeDamagedCalendarFiles(sandbox);
    int log[2];
    ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
    QProcess app;
    ASSERT_TRUE(startWithTheLogOn(app, log));
    const QRegularExpression damaged(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} talvor: calendar store: skipped damaged parts )"
        R"(of .*/Calendars/broken/event-(\d+)\.ics: .+$)"));
    QByteArray said;
    std::set<int> files;
    const auto countFiles = [&] {
        files.clear();
        for (const QByteArray& line : said.split('\n')) {
            const QRegularExpressionMatch match = damaged.match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                files.insert(match.captured(1).toInt());
            }
        }
    };
    // Until every file was said, or the files' lines stopped coming for a while.
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer quiet;
    quiet.start();
    char buffer[4096];
    while (waited.elapsed() < 90000 && (files.empty() || quiet.elapsed() < 5000)) {
        pollfd p{log[0], POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            const ssize_t n = ::read(log[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            said.append(buffer, n);
            quiet.restart();
            if (said.contains("event-") && (countFiles(), files.size() == kDamagedFiles)) {
                break;
            }
        }
        QThread::msleep(10);
    }
    test::signalChild(app, SIGTERM);
    const bool quit = app.waitForFinished(30000);
    for (pollfd p{log[0], POLLIN, 0}; ::poll(&p, 1, 1000) == 1;) {
        const ssize_t n = ::read(log[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        said.append(buffer, n);
    }
    ::close(log[0]);
    ASSERT_TRUE(quit);
    EXPECT_EQ(app.exitCode(), 0);
    countFiles();
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kDamagedFiles))
        << said.right(2000).toStdString();
    EXPECT_FALSE(said.contains("log lines were lost")) << said.right(2000).toStdString();
    EXPECT_TRUE(said.contains("Talvor Pro quit")) << said.right(2000).toStdString();
}

TEST(appAppLifecycle, ANewCopyTakesOverAfterTheRunningOneQuitCleanly) {
    test::XdgSandbox sandbox;
    storeAnAlarmForTomorrow();
    RunningTalvor first;
    ASSERT_TRUE(first.waitFor("started")) << first.output().toStdString();
    RunningTalvor second;
    ASSERT_TRUE(first.waitForExit()) << first.output().toStdString();
    EXPECT_EQ(first.process().exitCode(), 0);
    EXPECT_TRUE(first.output().contains("Talvor Pro quit")) << first.output().toStdString();
    ASSERT_TRUE(second.waitFor("started")) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("Asking the running copy"))
        << second.output().toStdString();
    second.signal(SIGTERM);
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.process().exitCode(), 0);
    // Read once nobody writes any more: the alarm went through both copies.
    EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")})
        << second.output().toStdString();
}

// What lies at `path`, as far as a break of it shows.
QString shapeOf(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral("link %1, folder %2, file %3, writable %4")
        .arg(info.isSymLink())
        .arg(info.isDir())
        .arg(info.isFile())
        .arg(info.isWritable());
}

// Breaks the settings file one way, and mends it again.
struct BrokenSettings {
    const char* name;
    std::function<void(const QString& file, const QString& sandbox)> breakIt;
    std::function<void(const QString& file)> mend;
};

// A calendar exported whole (100,000 events in one 17 MB file) neither keeps the mini
// calendar from opening nor the program from quitting on a signal while it is being read.
TEST(appAppLifecycle, AHugeCalendarNeitherHoldsUpTheMiniCalendarNorTheQuit) {
    test::XdgSandbox sandbox;
    const QString folder = sandbox.root() + QStringLiteral("/data/talvor/Calendars/export");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/export.ics"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n");
    const QDate first = QDate::currentDate().addYears(-1);
    for (int i = 0; i < 100000; ++i) {
        file.write("BEGIN:VEVENT\r\nUID:ev-" + QByteArray::number(i) +
                   "@export\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                   first.addDays((i * 7919) % 731).toString(QStringLiteral("yyyyMMdd")).toLatin1() +
                   "T100000Z\r\nDURATION:PT30M\r\nSUMMARY:Exported event " + QByteArray::number(i) +
                   "\r\nEND:VEVENT\r\n");
    }
    file.write("END:VCALENDAR\r\n");
    file.close();
    platform::PlistPreferenceStore store = test::settingsFile();
    store.setValue(QStringLiteral("CalendarStoreAccess"), QStringLiteral("authorized"));
    ASSERT_TRUE(store.synchronize());

    RunningTalvor app(RunningTalvor::Offscreen,
                      test::DriverAction{QStringLiteral("mini-calendar")});
    ASSERT_TRUE(app.waitFor("test steps done", 60000)) << app.log();
    EXPECT_TRUE(app.output().contains("mini calendar")) << app.log();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(10000)) << app.log();
    EXPECT_EQ(app.process().exitCode(), 0) << app.log();
    EXPECT_TRUE(app.output().contains("Talvor Pro quit")) << app.log();
}

TEST(appAppLifecycle, SettingsThatCannotBeSavedAreNoticedOnceAndTheAlarmsKept) {
    const auto moveAway = [](const QString& file) {
        QFile::rename(file, file + QStringLiteral(".kept"));
    };
    const auto moveBack = [](const QString& file) {
        QFile::remove(file);
        QDir().rmdir(file);
        QFile::rename(file + QStringLiteral(".kept"), file);
    };
    const BrokenSettings cases[] = {
        {"a link loop",
         [&](const QString& file, const QString&) {
             moveAway(file);
             QFile::link(file, file);
         },
         moveBack},
        {"a folder at the path",
         [&](const QString& file, const QString&) {
             moveAway(file);
             QDir().mkdir(file);
         },
         moveBack},
        {"a link into a missing folder",
         [&](const QString& file, const QString& sandbox) {
             moveAway(file);
             QFile::link(sandbox + QStringLiteral("/gone/settings.plist"), file);
         },
         moveBack},
        {"a read-only file",
         [](const QString& file, const QString&) { QFile::setPermissions(file, QFile::ReadOwner); },
         [](const QString& file) {
             QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
         }},
    };
    for (const BrokenSettings& c : cases) {
        SCOPED_TRACE(c.name);
        test::XdgSandbox sandbox;
        storeAnAlarmForTomorrow();
        const QString file = platform::Preferences::filePathFor(appTalvor4Prefs);
        const QString unsaved = sandbox.root() + QStringLiteral("/data/talvor/UnsavedAlarms.plist");
        {
            RunningTalvor app;
            ASSERT_TRUE(app.waitFor("started")) << app.log();
            // Only what the running copy keeps at quit can bring the alarm back now.
            test::forgetStoredAlarms();
            {
                // The copy is still writing what its start-up set: breaking the file in the
                // middle of one of those writes would see the break undone.
                test::SettingsWritersLock writers;
                ASSERT_TRUE(writers.held());
                c.breakIt(file, sandbox.root());
            }
            const QString broken = shapeOf(file);
            app.signal(SIGTERM);
            ASSERT_TRUE(app.waitForExit()) << app.log();
            ASSERT_EQ(shapeOf(file), broken) << "the break was undone while the copy ran";
            EXPECT_EQ(app.output().count("Talvor cannot save its settings"), 1) << app.log();
            EXPECT_TRUE(QFile::exists(unsaved)) << app.log();
        }
        c.mend(file);
        {
            RunningTalvor app;
            ASSERT_TRUE(app.waitFor("started")) << app.log();
            app.signal(SIGTERM);
            ASSERT_TRUE(app.waitForExit()) << app.log();
            EXPECT_FALSE(app.output().contains("cannot save")) << app.log();
        }
        EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")});
        EXPECT_FALSE(QFile::exists(unsaved));
    }
}

// A quit before the strip's first frame finds the settings' writes still held: the alarms
// must reach the file then too, or be kept aside when it cannot be written.
TEST(appAppLifecycle, AQuitWhileWritesAreHeldKeepsTheAlarmsTheSettingsCannotTake) {
    test::XdgSandbox sandbox;
    storeAnAlarmForTomorrow();
    const QString file = platform::Preferences::filePathFor(appTalvor4Prefs);
    const QString unsaved = sandbox.root() + QStringLiteral("/data/talvor/UnsavedAlarms.plist");
    RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("hold-writes")});
    ASSERT_TRUE(app.waitFor("test writes held")) << app.log();
    test::forgetStoredAlarms();
    {
        test::SettingsWritersLock writers;
        ASSERT_TRUE(writers.held());
        QFile::rename(file, file + QStringLiteral(".kept"));
        QFile::link(sandbox.root() + QStringLiteral("/gone/settings.plist"), file);
    }
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.log();
    EXPECT_EQ(app.output().count("Talvor cannot save its settings"), 1) << app.log();
    EXPECT_TRUE(QFile::exists(unsaved)) << app.log();
}

const QString kSavedAlarms = QStringLiteral("StoredAlarmsKey");

// A settings file of mode 000 at the start (left by a run as another user), mended while the
// program runs, with an alarm set meanwhile: the file keeps every setting it held, the formats
// among them, and gains that alarm.
TEST(appAppLifecycle, SettingsUnreadableAtTheStartAndMendedKeepEveryValueAndGainTheNewAlarm) {
    test::XdgSandbox sandbox;
    storeAnAlarmForTomorrow();
    test::skipTheWelcomeWindow();
    {
        // What a run of the same program writes of its own (first-run keys, upgrades, its
        // login item) is there before.
        RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("nothing")});
        ASSERT_TRUE(app.waitFor("test launch finished")) << app.log();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit()) << app.log();
    }
    {
        platform::PlistPreferenceStore store = test::settingsFile();
        const std::pair<const char*, const char*> chosen[] = {
            {"CustomDate", "EEEE d MMMM"},    {"CustomTime", "HH.mm"},
            {"TimeSeparator", "."},           {"CustomLocTime", "H.mm"},
            {"floatingDateFormat", "d/M/yy"}, {"floatingTimeFormat", "HH.mm.ss"},
            {"AppearanceSwitch", "Manual"},   {"AnotherProgramsKey", "its value"},
        };
        for (const auto& [key, value] : chosen) {
            store.setValue(QLatin1String(key), QLatin1String(value));
        }
        // The strip's place: on a monitor not plugged in now.
        store.setValue(QStringLiteral("StatusBarPanelPosition"),
                       QVariantMap{{QStringLiteral("Screen"), QStringLiteral("DP-9")}});
        // An alarm kept among the saved ones, which setting one adds to.
        auto nap = Alarm::initWithTime(Date::fromQDateTime(QDateTime::currentDateTimeUtc()),
                                       QStringLiteral("Nap"));
        store.setValue(kSavedAlarms, archivedAlarms({nap}));
        ASSERT_TRUE(store.synchronize());
    }
    const QString file = platform::Preferences::filePathFor(appTalvor4Prefs);
    const QVariantMap before = test::settingsFile().dictionaryRepresentation();
    ASSERT_TRUE(QFile::setPermissions(file, {}));
    QElapsedTimer running;
    running.start();
    RunningTalvor app(RunningTalvor::Offscreen, test::DriverAction{QStringLiteral("set-alarm")},
                      QStringLiteral(TALVOR_TEST_DRIVER), RunningTalvor::FileModes::AsAUser);
    ASSERT_TRUE(app.waitFor("test alarm set")) << app.log();
    ASSERT_TRUE(app.output().contains("cannot be read")) << "the file was read:\n" << app.log();
    // Mended two seconds in, as a user in another terminal would.
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 2000 - running.elapsed())));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(app.waitFor("The settings file can be read again", 60000)) << app.log();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.log();

    const QVariantMap after = test::settingsFile().dictionaryRepresentation();
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() != test::kStoredAlarms && it.key() != kSavedAlarms &&
            after.value(it.key()) != it.value()) {
            changed << QStringLiteral("%1: %2 -> %3")
                           .arg(it.key(), it.value().toString(), after.value(it.key()).toString());
        }
    }
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString() << "\n"
                                   << app.log();
    QStringList titles = test::storedAlarmTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Tea"), QStringLiteral("dentist")})) << app.log();
    EXPECT_FALSE(
        QFile::exists(sandbox.root() + QStringLiteral("/data/talvor/UnsavedAlarms.plist")));
    QStringList saved;
    for (const auto& alarm :
         unarchivedAlarms(after.value(kSavedAlarms).toByteArray()).value_or(AlarmList())) {
        saved << alarm->title();
    }
    EXPECT_EQ(saved, (QStringList{QStringLiteral("Nap"), QStringLiteral("Tea")})) << app.log();
}

// Whether a process holds the single-instance lock in the sandbox's config folder.
bool instanceLockHeld(const QString& sandbox) {
    const QByteArray path =
        QFile::encodeName(sandbox + QStringLiteral("/config/talvor/instance.lock"));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Settings that a hand or another program made far larger than the program keeps: eighteen
// lists of 99,999 keys (54 MB, each list within the bound of one list) are refused as a whole
// at once and kept aside; a file just within the bound in all is read, and with it the
// 50,000 alarms it holds in one entry, which take minutes to load and to hand over again at
// a quit. Either way a quit asked for while the start reads them is not held up: it ends the
// start right after the read, and nothing is written over them.
TEST(appAppLifecycle, AQuitWhileLargeSettingsAreReadIsNotHeldUp) {
    const struct {
        const char* name;
        int lists;
        int alarms;
        bool keptAside;
    } cases[] = {
        {"eighteen lists of 99,999 keys", 18, 1, true},
        {"one list and 50,000 alarms, the file just within the bound in all", 1, 50000, false},
    };
    // Nothing of a start that went on reaches the user's own service manager.
    const test::FakeServiceManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::XdgSandbox sandbox;
        storeAnAlarmForTomorrow();
        if (c.alarms > 1) {
            const Date tomorrow = Date::fromQDateTime(QDateTime::currentDateTimeUtc().addDays(1));
            AlarmList alarms;
            for (int i = 0; i < c.alarms; ++i) {
                auto alarm = Alarm::initWithTime(tomorrow.addingTimeInterval(60.0 * i),
                                                 QStringLiteral("alarm %1").arg(i));
                alarm->setSelRowNo(1);
                alarm->setIsTimeWithDate(true);
                alarms.push_back(std::move(alarm));
            }
            platform::PlistPreferenceStore store = test::settingsFile();
            store.setValue(test::kStoredAlarms, archivedAlarms(alarms));
            ASSERT_TRUE(store.synchronize());
        }
        RunningTalvor::keepTheItemsOnTheStrip();
        const QString file = platform::Preferences::filePathFor(appTalvor4Prefs);
        QFile small(file);
        ASSERT_TRUE(small.open(QIODevice::ReadOnly));
        QByteArray bytes = small.readAll();
        small.close();
        const qint64 kept = platform::PropertyList::entryCount(
            platform::PropertyList::parse(bytes).value_or(QVariant()));
        const qint64 keys =
            c.lists == 1 ? platform::PlistPreferenceStore::kMaxEntries - kept - 1 : 99999;
        QByteArray lists;
        lists.reserve(c.lists * keys * 32);
        for (int l = 0; l < c.lists; ++l) {
            lists += "\t<key>list" + QByteArray::number(l) + "</key>\n\t<dict>\n";
            for (qint64 k = 0; k < keys; ++k) {
                lists += "\t\t<key>k" + QByteArray::number(k) + "</key>\n\t\t<true/>\n";
            }
            lists += "\t</dict>\n";
        }
        const qsizetype end = bytes.lastIndexOf("</dict>");
        ASSERT_GT(end, 0);
        bytes.insert(end, lists);
        {
            QFile large(file);
            ASSERT_TRUE(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(large.write(bytes), bytes.size());
        }

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TALVOR_NO_MOVE_OFFER"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(TALVOR_EXECUTABLE), {});
        ASSERT_TRUE(app.waitForStarted());
        // The settings are read right after the program has taken over as the one copy.
        QElapsedTimer waited;
        waited.start();
        while (!instanceLockHeld(sandbox.root()) && waited.elapsed() < 30000) {
            QThread::msleep(2);
        }
        test::signalChild(app, SIGTERM);
        QElapsedTimer quitting;
        quitting.start();
        ASSERT_TRUE(app.waitForFinished(30000)) << "the quit waited for the start";
        std::printf("quit %.2f s after the signal\n",
                    static_cast<double>(quitting.elapsed()) / 1000);
        const std::string said = app.readAll().toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(app.exitCode(), 0) << said;
        EXPECT_NE(said.find("Talvor Pro quit"), std::string::npos) << said;
        const QDir folder = QFileInfo(file).absoluteDir();
        const QStringList aside =
            folder.entryList({QFileInfo(file).fileName() + QStringLiteral(".corrupt-*")});
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0) << said;
        QFile left(c.keptAside ? folder.filePath(aside.first()) : file);
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_TRUE(left.readAll() == bytes) << "written over";
    }
}

// A copy of the built program at `path`, as an install or an upgrade puts it there, with the
// libraries of a shared build in its own library folder (it searches nowhere else).
bool installCopy(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QDir built(platform::programLibraryFolder(QStringLiteral(TALVOR_EXECUTABLE)));
    const QString rooms = platform::programLibraryFolder(path);
    for (const QString& library : built.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        QDir().mkpath(rooms);
        const QString placed = rooms + QLatin1Char('/') + library;
        if (!QFileInfo::exists(placed) && !QFile::copy(built.filePath(library), placed)) {
            return false;
        }
    }
    return QFile::copy(QStringLiteral(TALVOR_EXECUTABLE), path);
}

TEST(appAppLifecycle, OneCopyRemainsWhateverProgramFileTheRunningOneCameFrom) {
    // An upgrade replaces the file of the running copy (its /proc/<pid>/exe then ends in
    // " (deleted)"); a second install lies elsewhere. Either way the newer copy takes over.
    for (const bool upgrade : {true, false}) {
        SCOPED_TRACE(upgrade ? "the running copy's file was replaced" : "a second install");
        test::XdgSandbox sandbox;
        storeAnAlarmForTomorrow();
        QTemporaryDir installs;
        const QString installed = installs.filePath(QStringLiteral("usr/bin/talvor"));
        ASSERT_TRUE(installCopy(installed));
        RunningTalvor older(RunningTalvor::Offscreen, installed);
        ASSERT_TRUE(older.waitFor("started")) << older.log();
        // Only the older copy's quit can put the alarm back now.
        test::forgetStoredAlarms();

        QString newer = installs.filePath(QStringLiteral("opt/talvor/bin/talvor"));
        if (upgrade) {
            const QString staged = installed + QStringLiteral(".new");
            ASSERT_TRUE(installCopy(staged));
            ASSERT_EQ(::rename(QFile::encodeName(staged).constData(),
                               QFile::encodeName(installed).constData()),
                      0);
            newer = installed;
            const QString exe = QFile::symLinkTarget(
                QStringLiteral("/proc/%1/exe").arg(older.process().processId()));
            ASSERT_TRUE(exe.endsWith(QStringLiteral(" (deleted)"))) << exe.toStdString();
        } else {
            ASSERT_TRUE(installCopy(newer));
        }
        RunningTalvor newest(RunningTalvor::Offscreen, newer);
        ASSERT_TRUE(older.waitForExit()) << newest.log();
        EXPECT_EQ(older.process().exitCode(), 0);
        EXPECT_TRUE(older.output().contains("Talvor Pro quit")) << older.log();
        ASSERT_TRUE(newest.waitFor("started")) << newest.log();
        EXPECT_TRUE(newest.output().contains("Asking the running copy")) << newest.log();
        EXPECT_FALSE(newest.output().contains("beside")) << newest.log();
        newest.signal(SIGTERM);
        ASSERT_TRUE(newest.waitForExit());
        EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")}) << newest.log();
    }
}

}  // namespace
}  // namespace talvor
