/*
 * Tests the login-item service, desktop-entry Exec quoting, two small value helpers and the offer
 * to move the program into ~/.local/bin. Each test runs inside a test::XdgSandbox, and the
 * autostart path is checked against XDG_CONFIG_HOME, so entries, copies and preferences are
 * written under the sandbox. The move tests pass PFMoveToApplicationsFolderIfNecessary a
 * MoveToApplicationsEnvironment whose alert, launcher and exit hooks only record into fixture
 * fields, so each outcome is read back instead of shown, launched or acted on. Alerts are answered
 * at once with `answer`, or held in `pending` when `answerLater` is set, so a test can watch the
 * start-up wait and then resume.
 */
#include "platform/DesktopEntryFile.h"
#include "platform/Paths.h"
#include "platform/ProgramModule.h"
#include "platform/UserDefaults.h"
#include "services/AppStartup.h"
#include "services/PFMoveApplication.h"
#include "services/ProgramCopy.h"
#include "services/SystemEventNames.h"
#include "support/FakeSystemEvents.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace talvor {
namespace {

using platform::UserDefaults;
using platform::DesktopEntryFile::read;

// Makes an executable file at `path` (folders included) and returns its canonical path.
QString makeProgram(const QString& path, const QByteArray& contents = "#!/bin/sh\n") {
    // mkpath makes every missing parent folder, so callers can pass deep paths in an empty
    // sandbox.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
    f.close();
    // Owner-only read, write and execute; the execute bit is what lets the move code treat the
    // file as a program and what the copy test later checks is kept.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // canonicalFilePath resolves links and returns an empty string if the file is absent; the
    // tests compare it with paths read back from entries, so both sides must be in the same
    // resolved form.
    return QFileInfo(path).canonicalFilePath();
}

// Only *.desktop files are counted, so a result of 1 proves repeated enabling or replacing did not
// leave a second entry.
int autostartFiles() {
    return static_cast<int>(QDir(platform::DesktopEntryFile::autostartFolder())
                                .entryList({QStringLiteral("*.desktop")}, QDir::Files)
                                .size());
}

// The first program's path holds a blank and a single quote to stress Exec quoting; `other` is a
// second copy whose entry competes for the same autostart file.
class syseventsLoginItem : public ::testing::Test {
  protected:
    void SetUp() override {
        program = makeProgram(sandbox.root() + QStringLiteral("/opt/Talvor Pro's/talvor"));
        other = makeProgram(sandbox.root() + QStringLiteral("/old copy/talvor"));
    }
    test::XdgSandbox sandbox;
    QString program;
    QString other;
};

using servicesSyseventsLoginItem = syseventsLoginItem;

// Enabling is idempotent, disabling removes the file, and the stored preference follows each
// change.
TEST_F(servicesSyseventsLoginItem, EnablingTwiceLeavesOneEntryThatStartsThisProgram) {
    LoginItems items(program);
    EXPECT_FALSE(items.isEnabled());
    EXPECT_TRUE(items.setEnabled(true));
    EXPECT_TRUE(items.setEnabled(true));
    EXPECT_TRUE(items.isEnabled());
    EXPECT_EQ(autostartFiles(), 1);
    // The entry path depends only on XDG_CONFIG_HOME and not on the program, which is why the
    // entry of another copy lands on the same file in the next test.
    EXPECT_EQ(LoginItems::entryPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") +
                  QStringLiteral("/autostart/com.larkspindle.TalvorPro.desktop"));
    // The path with a blank and a quote survives the Exec line; the program learns it was
    // started at login.
    const auto entry = read(LoginItems::entryPath());
    // ASSERT stops here, so `entry` is never dereferenced when the file could not be read.
    ASSERT_TRUE(entry);
    EXPECT_EQ(platform::DesktopEntryFile::splitExec(entry->value(QStringLiteral("Exec"))),
              (QStringList{program, QStringLiteral("--at-login")}));
    EXPECT_EQ(entry->value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry->value(QStringLiteral("TryExec")), program)
        << "a copy removed without its entry leaves nothing the desktop would start";
    // setEnabled also writes kStartAtLoginKey, so the preference agrees with the file without a
    // separate call.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(kStartAtLoginKey));

    EXPECT_TRUE(items.setEnabled(false));
    EXPECT_FALSE(items.isEnabled());
    EXPECT_EQ(autostartFiles(), 0);
    // Removing an absent entry still reports success rather than failure.
    EXPECT_TRUE(items.setEnabled(false)) << "disabling when absent changes nothing";
    EXPECT_EQ(autostartFiles(), 0);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(kStartAtLoginKey));
}

// An entry of another copy is not ours: enabling replaces it, disabling leaves it alone.
TEST_F(servicesSyseventsLoginItem, EntryOfAnotherCopyIsReplacedOnlyWhenEnabling) {
    // Enabling `theOther` writes the single shared entry path with the other program in it.
    LoginItems theOther(other);
    ASSERT_TRUE(theOther.setEnabled(true));
    LoginItems items(program);
    EXPECT_FALSE(items.isEnabled());

    // Disabling must not delete an entry naming a different program; entryProgram reads back which
    // program the file starts.
    EXPECT_TRUE(items.setEnabled(false));
    EXPECT_EQ(items.entryProgram(), other);

    // Enabling overwrites that same file, so the count stays 1 and the other copy now sees itself
    // as disabled.
    EXPECT_TRUE(items.setEnabled(true));
    EXPECT_TRUE(items.isEnabled());
    EXPECT_FALSE(theOther.isEnabled());
    EXPECT_EQ(autostartFiles(), 1);
}

// What the desktop's own settings write counts: hidden or disabled entries are absent, and
// "StartAtLogin" follows the file at start-up.
TEST_F(servicesSyseventsLoginItem, DesktopsOwnMarksAndStartAtLoginFollowTheFile) {
    LoginItems items(program);
    // The hand-written entries quote the program the same way setEnabled does, and the appended "
    // %U" field code must not stop the entry being recognised as ours.
    const QString exec = platform::DesktopEntryFile::quoteExecArgument(program);
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> extra;
        bool enabled;
    };
    // Hidden=true and X-GNOME-Autostart-enabled=false both count as disabled; an explicit true on
    // the GNOME key counts as enabled.
    const Case cases[] = {
        {"plain", {}, true},
        {"hidden", {{QStringLiteral("Hidden"), QStringLiteral("true")}}, false},
        {"gnome off",
         {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("false")}},
         false},
        {"gnome on", {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}}, true},
    };
    for (const Case& c : cases) {
        QList<QPair<QString, QString>> entries = {
            {QStringLiteral("Type"), QStringLiteral("Application")},
            {QStringLiteral("Exec"), exec + QStringLiteral(" %U")}};
        entries += c.extra;
        ASSERT_TRUE(platform::DesktopEntryFile::write(LoginItems::entryPath(), entries));
        // The preference is seeded with the opposite value so the following check proves
        // synchronizeStartAtLogin overwrites it from the file.
        UserDefaults::standard().setBool(!c.enabled, kStartAtLoginKey);
        items.synchronizeStartAtLogin();
        EXPECT_EQ(items.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(UserDefaults::standard().boolForKey(kStartAtLoginKey), c.enabled) << c.name;
    }
    // Enabling over a hidden entry makes it effective again.
    ASSERT_TRUE(platform::DesktopEntryFile::write(
        LoginItems::entryPath(),
        {{QStringLiteral("Exec"), exec}, {QStringLiteral("Hidden"), QStringLiteral("true")}}));
    // setEnabled(true) rewrites an entry marked Hidden instead of treating it as already present.
    EXPECT_TRUE(items.setEnabled(true));
    EXPECT_TRUE(items.isEnabled());
}

// Changes made elsewhere (the desktop's settings, another copy) are heard, so a bound check
// box can follow them.
TEST_F(servicesSyseventsLoginItem, ChangesMadeElsewhereAreHeard) {
    LoginItems items(program);
    std::vector<bool> heard;
    // Every value the changed signal carries is recorded in order.
    QObject::connect(&items, &LoginItems::changed, [&](bool enabled) { heard.push_back(enabled); });
    // watch must start before the change, or the change made elsewhere would not be reported.
    items.watch();
    // A second instance for the same program writes the file, so `items` learns of it only through
    // its watch.
    LoginItems elsewhere(program);
    ASSERT_TRUE(elsewhere.setEnabled(true));
    // qWaitFor runs the event loop for up to 5000 ms, which lets the file-watch notification be
    // delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 5000));
    // Deleting the file outside the service must be reported as disabled, making exactly true then
    // false.
    ASSERT_TRUE(QFile::remove(LoginItems::entryPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 5000));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// A folder that could not be made when watching began (a file stood in its place), or that
// was removed since, is watched once it is there: after our own change made it, or at the
// next call (the pane opened again).
TEST_F(servicesSyseventsLoginItem, TheFolderIsWatchedOnceItIsThere) {
    // The autostart folder is replaced by a plain file of the same name, so watch() cannot create
    // or watch the folder.
    const QString folder = platform::DesktopEntryFile::autostartFolder();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItems items(program);
    std::vector<bool> heard;
    QObject::connect(&items, &LoginItems::changed, [&](bool enabled) { heard.push_back(enabled); });
    items.watch();
    // Removing the blocker leaves the folder absent; `items` is still not watching anything there.
    ASSERT_TRUE(QFile::remove(folder));

    // This setEnabled creates the folder; the test expects watching to begin from it, since the
    // next change comes from another instance.
    ASSERT_TRUE(items.setEnabled(true));
    LoginItems elsewhere(program);
    ASSERT_TRUE(elsewhere.setEnabled(false));
    // The last value heard must be false, from the other instance's disable.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty() && !heard.back(); }, 5000));

    // The folder is removed again after watching began, and watch is called a second time to pick
    // it up anew.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    items.watch();
    // Cleared so the following wait only passes on a notification made after the second watch.
    heard.clear();
    ASSERT_TRUE(elsewhere.setEnabled(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty() && heard.back(); }, 5000));
}

// AppStartup's static calls act on whatever LoginItems was registered with setShared.
TEST_F(servicesSyseventsLoginItem, AppStartupOperatesTheSharedService) {
    LoginItems items(program);
    // Registers a stack object, so it must be unregistered before `items` goes out of scope.
    LoginItems::setShared(&items);
    EXPECT_FALSE(AppStartup::isInLoginItems());
    AppStartup::setInLoginItems(true);
    EXPECT_TRUE(AppStartup::isInLoginItems());
    // ourURL is a file URL naming the program, here the path ending in /talvor.
    EXPECT_TRUE(AppStartup::ourURL().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(AppStartup::ourURL().endsWith(QStringLiteral("/talvor")));
    LoginItems::setShared(nullptr);
}

// Each awkward path is quoted and joined with spaces, then a trailing %f field code is added;
// splitExec must give back exactly the original paths, dropping %f.
TEST(servicesSyseventsDesktopEntry, ExecArgumentsRoundTrip) {
    const QString odd[] = {
        QStringLiteral("/usr/bin/talvor"),
        QStringLiteral("/a b/c"),
        QStringLiteral("/it's/\"q\"/$HOME/`x`"),
        QStringLiteral("/back\\slash/100%"),
        QStringLiteral("/tab\there"),
    };
    QString exec;
    QStringList want;
    for (const QString& arg : odd) {
        // The trailing space separates each quoted argument from the next one and from the final
        // %f.
        exec += platform::DesktopEntryFile::quoteExecArgument(arg) + QLatin1Char(' ');
        want.append(arg);
    }
    test::XdgSandbox sandbox;
    const QString path = sandbox.root() + QStringLiteral("/x.desktop");
    ASSERT_TRUE(platform::DesktopEntryFile::write(
        path, {{QStringLiteral("Exec"), exec + QStringLiteral("%f")}}));
    const auto entry = read(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(platform::DesktopEntryFile::splitExec(entry->value(QStringLiteral("Exec"))), want);
    // A path with no special characters is returned unquoted.
    EXPECT_EQ(platform::DesktopEntryFile::quoteExecArgument(QStringLiteral("/usr/bin/talvor")),
              QStringLiteral("/usr/bin/talvor"));
}

// Only the largest qint64 maps to an empty QString; max - 1 and values that are not integers pass
// through unchanged.
TEST(servicesSyseventsMaxIntegerToZero, OnlyTheNotFoundMarkerBecomesEmpty) {
    const qint64 max = std::numeric_limits<qint64>::max();
    EXPECT_EQ(MaxIntegerToZeroValueTransformer::transformedValue(QVariant(max)),
              QVariant(QString()));
    EXPECT_EQ(MaxIntegerToZeroValueTransformer::transformedValue(QVariant(max - 1)),
              QVariant(max - 1));
    EXPECT_EQ(MaxIntegerToZeroValueTransformer::transformedValue(QVariant(QStringLiteral("x"))),
              QVariant(QStringLiteral("x")));
}

// The input is wrapped in single quotes and each embedded quote becomes close, escaped quote,
// reopen: it's gives 'it' then \' then 's', written 'it'\''s'.
TEST(servicesSyseventsShellQuotedString, SingleQuotesCloseEscapeAndReopen) {
    struct Case {
        QString in, out;
    };
    // An empty input gives a bare pair of quotes, and $, backquotes and double quotes stay literal
    // inside single quotes.
    const Case cases[] = {
        {QStringLiteral("it's"), QStringLiteral("'it'\\''s'")},
        {QStringLiteral("/plain/path"), QStringLiteral("'/plain/path'")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
        {QStringLiteral("$HOME `x` \"q\""), QStringLiteral("'$HOME `x` \"q\"'")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellQuotedString(c.in), c.out) << c.in.toStdString();
    }
}

// ---- move to ~/.local/bin

class syseventsMoveToApplications : public ::testing::Test {
  protected:
    // Destination and Downloads folders point into the sandbox; the hooks below record instead of
    // acting.
    MoveToApplicationsEnvironment environment(const QString& exe) {
        MoveToApplicationsEnvironment env;
        env.executablePath = exe;
        env.destinationFolder = sandbox.root() + QStringLiteral("/home/.local/bin");
        env.downloadsFolder = sandbox.root() + QStringLiteral("/home/Downloads");
        // Each alert is recorded, then either answered at once with `answer` or, when
        // `answerLater` is set, its callback is kept in `pending` to be called by the test.
        env.runAlert = [this](const MoveAlert& alert,
                              std::function<void(MoveAlertAnswer)> answered) {
            alerts.push_back(alert);
            if (answerLater) {
                pending = std::move(answered);
            } else {
                answered(answer);
            }
        };
        env.runFailureAlert = [this](const QString& text) { failures.append(text); };
        // Ignores the path it is given and returns the fixture flag.
        env.isRunningElsewhere = [this](const QString&) { return runningElsewhere; };
        // The fake launcher records launches instead of starting processes.
        env.launcher = &launcher;
        // Records the exit status instead of ending the test process.
        env.exitProcess = [this](int status) { exits.push_back(status); };
        return env;
    }
    test::XdgSandbox sandbox;
    test::FakeProcessLauncher launcher;
    std::vector<MoveAlert> alerts;
    QStringList failures;
    std::vector<int> exits;
    // Offers with `keepRunning` counted in keptRunning.
    void offer(const QString& exe) {
        // The second argument is the continuation run when start-up goes on; each run is counted
        // in keptRunning.
        PFMoveToApplicationsFolderIfNecessary(environment(exe), [this] { ++keptRunning; });
    }
    // In these tests the first value is the button index, 0 for the move button and 1 for "Do Not
    // Move", and the second is whether the suppression box was ticked.
    MoveAlertAnswer answer;
    bool answerLater = false;  // the alert stays open until `pending` is called
    std::function<void(MoveAlertAnswer)> pending;
    int keptRunning = 0;
    bool runningElsewhere = false;
};

using servicesSyseventsMoveToApplications = syseventsMoveToApplications;

// Only a program in Downloads or in a build tree is offered the move; one elsewhere, or already in
// ~/.local/bin, is not.
TEST_F(servicesSyseventsMoveToApplications, OfferedOnlyFromBuildTreesAndDownloads) {
    struct Case {
        const char* where;
        bool buildTree;
        bool offered;
        bool mentionsDownloads;
    };
    const Case cases[] = {
        {"/home/Downloads/talvor", false, true, true},
        {"/work/build/src/app/talvor", true, true, false},
        {"/opt/talvor/bin/talvor", false, false, false},
        {"/home/.local/bin/talvor", false, false, false},
    };
    // Declined without ticking, so nothing moves and no suppression is stored between cases.
    answer = {1, false};
    for (const Case& c : cases) {
        alerts.clear();
        const QString exe = makeProgram(sandbox.root() + QLatin1String(c.where));
        // A CMakeCache.txt at /work/build marks the program at /work/build/src/app as being inside
        // a build tree.
        if (c.buildTree) {
            makeProgram(sandbox.root() + QStringLiteral("/work/build/CMakeCache.txt"), "");
        }
        PFMoveToApplicationsFolderIfNecessary(environment(exe));
        // ASSERT guards alerts.front() below from an empty list.
        ASSERT_EQ(alerts.size(), c.offered ? 1u : 0u) << c.where;
        if (c.offered) {
            const MoveAlert& a = alerts.front();
            EXPECT_EQ(a.messageText, QStringLiteral("Move to ~/.local/bin?"));
            EXPECT_EQ(a.buttons, (QStringList{QStringLiteral("Move to ~/.local/bin"),
                                              QStringLiteral("Do Not Move")}));
            EXPECT_TRUE(a.showsSuppressionButton);
            EXPECT_EQ(a.informativeText.contains(
                          QStringLiteral("This will keep your Downloads folder uncluttered.")),
                      c.mentionsDownloads)
                << c.where;
            EXPECT_TRUE(a.informativeText.startsWith(
                QStringLiteral("I can move myself to ~/.local/bin if you'd like.")));
        }
    }
    // Declining never ends the process.
    EXPECT_TRUE(exits.empty());
}

// An unticked decline asks again at the next launch; a ticked decline stores the suppression key
// and stops later alerts.
TEST_F(servicesSyseventsMoveToApplications, DeclinedWithTheBoxTickedNeverAsksAgain) {
    const QString exe = makeProgram(sandbox.root() + QStringLiteral("/home/Downloads/talvor"));
    answer = {1, false};
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    EXPECT_EQ(alerts.size(), 2u) << "without the tick it asks at the next launch";
    answer = {1, true};
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    // Four calls make three alerts: two unticked, the ticked one, then silence.
    EXPECT_EQ(alerts.size(), 3u);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(kMoveToApplicationsFolderAlertSuppressKey));
    EXPECT_TRUE(QFile::exists(exe));
}

TEST_F(servicesSyseventsMoveToApplications, AcceptedCopiesAddsLauncherRemovesOldAndRelaunches) {
    // A quote in the folder name checks that the relaunch script quotes the path.
    const QString exe =
        makeProgram(sandbox.root() + QStringLiteral("/home/Downloads/it's/talvor"), "binary");
    answer = {0, false};
    PFMoveToApplicationsFolderIfNecessary(environment(exe));

    // The program lands in its own folder under ~/.local/lib, and ~/.local/bin/talvor is only a
    // link to it.
    const QString installed =
        sandbox.root() + QStringLiteral("/home/.local/lib/talvor-pro/bin/talvor");
    QFile copy(installed);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("binary"));
    EXPECT_TRUE(copy.permissions() & QFileDevice::ExeOwner);
    EXPECT_EQ(QFileInfo(sandbox.root() + QStringLiteral("/home/.local/bin/talvor")).symLinkTarget(),
              installed)
        << "the command runs the copy";
    EXPECT_FALSE(QFile::exists(exe)) << "the copy in Downloads goes";
    // A menu entry is written whose Exec and TryExec both name the installed copy.
    const auto entry = read(platform::DesktopEntryFile::applicationsFolder() +
                            QStringLiteral("/com.larkspindle.TalvorPro.desktop"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(platform::DesktopEntryFile::splitExec(entry->value(QStringLiteral("Exec"))),
              QStringList{installed});
    EXPECT_EQ(entry->value(QStringLiteral("TryExec")), installed);

    // The relaunch runs through /bin/sh; value(1) gives an empty string rather than failing if the
    // script argument is missing.
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, QStringLiteral("/bin/sh"));
    const QString script = launcher.launches[0].arguments.value(1);
    EXPECT_TRUE(script.contains(ShellQuotedString(installed))) << script.toStdString();
    // The script starts with a loop on /bin/kill -0 and holds the shell-quoted path of the copy,
    // then the process exits with status 0.
    EXPECT_TRUE(script.startsWith(QStringLiteral("(while /bin/kill -0 ")));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(failures.isEmpty());
}

// A program already at the link path that reports itself running is launched directly and nothing
// is copied.
TEST_F(servicesSyseventsMoveToApplications, RunningCopyAtTheDestinationIsSwitchedTo) {
    const QString exe =
        makeProgram(sandbox.root() + QStringLiteral("/home/Downloads/talvor"), "new");
    const QString installed =
        makeProgram(sandbox.root() + QStringLiteral("/home/.local/bin/talvor"), "old");
    answer = {0, false};
    runningElsewhere = true;
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, installed);
    EXPECT_EQ(exits, std::vector<int>{0});
    QFile old(installed);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old file keeps its contents and the source in Downloads is kept.
    EXPECT_EQ(old.readAll(), QByteArray("old")) << "nothing is copied over a running copy";
    EXPECT_TRUE(QFile::exists(exe));
}

TEST_F(servicesSyseventsMoveToApplications, CopyFailureShowsTheAlertAndKeepsRunning) {
    const QString exe = makeProgram(sandbox.root() + QStringLiteral("/home/Downloads/talvor"));
    // A file where the folder should be: nothing can be copied into it.
    makeProgram(sandbox.root() + QStringLiteral("/home/.local/bin"), "");
    answer = {0, false};
    // Collects log output for as long as `log` lives.
    test::LogCapture log;
    PFMoveToApplicationsFolderIfNecessary(environment(exe));
    // On failure one alert with this text is shown, an error is logged and the process keeps
    // running with its source intact.
    EXPECT_EQ(failures, QStringList{QStringLiteral("Could not move to ~/.local/bin")});
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR -- Could not copy myself to ")));
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(QFile::exists(exe));
}

// The offer returns at once; the start-up goes on once the user answered, unless the
// process is about to end.
TEST_F(servicesSyseventsMoveToApplications, TheStartUpGoesOnAfterTheAnswerUnlessTheProcessEnds) {
    // While the alert is open, start-up is held; after the answer it resumes unless the move
    // succeeded and the process exits.
    struct Case {
        const char* name;
        MoveAlertAnswer answer;
        bool copyFails;
        int keptRunning;
        std::vector<int> exits;
    };
    const Case cases[] = {
        {"declined", {1, false}, false, 1, {}},
        {"moved", {0, false}, false, 0, {0}},
        {"move failed", {0, false}, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per case keeps an earlier case's move from changing the next one.
        test::XdgSandbox inner;
        const QString exe =
            makeProgram(inner.root() + QStringLiteral("/home/Downloads/talvor"), "binary");
        if (c.copyFails) {
            // A file where the folder should be: nothing can be copied into it.
            makeProgram(inner.root() + QStringLiteral("/home/.local/bin"), "");
        }
        exits.clear();
        keptRunning = 0;
        // Cleared so a callback from the previous case cannot satisfy the check below.
        pending = nullptr;
        answerLater = true;
        MoveToApplicationsEnvironment env = environment(exe);
        // Folders are redirected into the inner sandbox, since environment() points at the
        // fixture's sandbox.
        env.downloadsFolder = inner.root() + QStringLiteral("/home/Downloads");
        env.destinationFolder = inner.root() + QStringLiteral("/home/.local/bin");
        PFMoveToApplicationsFolderIfNecessary(env, [this] { ++keptRunning; });
        ASSERT_TRUE(pending) << "the alert is open";
        EXPECT_EQ(keptRunning, 0) << "nothing goes on while the alert is open";
        // Answering resumes: a decline or a failed copy runs the continuation once, a successful
        // move exits with 0 instead.
        pending(c.answer);
        EXPECT_EQ(keptRunning, c.keptRunning);
        EXPECT_EQ(exits, c.exits);
    }
    // None of the answers ticked the box, so suppression stays unset.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(kMoveToApplicationsFolderAlertSuppressKey));
}

// With nothing to offer, whether the location is not eligible or the alert is suppressed, the
// continuation runs at once and no alert is queued.
TEST_F(servicesSyseventsMoveToApplications, WithNothingToOfferTheStartUpGoesOnAtOnce) {
    answerLater = true;
    offer(makeProgram(sandbox.root() + QStringLiteral("/opt/talvor/bin/talvor")));
    EXPECT_EQ(keptRunning, 1);
    UserDefaults::standard().setBool(true, kMoveToApplicationsFolderAlertSuppressKey);
    offer(makeProgram(sandbox.root() + QStringLiteral("/home/Downloads/talvor")));
    EXPECT_EQ(keptRunning, 2);
    EXPECT_TRUE(alerts.empty());
}

// A build tree as the build lays it out around the program: the libraries and the media
// module where the installed layout has them, the data and icons beside the program's folder.
struct FakeBuildTree {
    // Files go where the helpers derived from the program path say the program looks, so the
    // layout follows those helpers rather than fixed paths.
    explicit FakeBuildTree(const QString& root, const QByteArray& program = "binary") {
        makeProgram(root + QStringLiteral("/CMakeCache.txt"), "");
        exe = makeProgram(root + QStringLiteral("/src/app/talvor"), program);
        const QString libraries = platform::programLibraryFolder(exe);
        makeProgram(libraries + QStringLiteral("/libtalvor_shell.so"), "shell");
        makeProgram(libraries + QStringLiteral("/talvor-media.so"), "media");
        const QString share = platform::Paths::shareDirOf(exe);
        makeProgram(share + QStringLiteral("/talvor/UserSounds/Bells/Ding.ogg"), "ding");
        makeProgram(share + QStringLiteral("/talvor/TimeFormats.plist"), "the program's formats");
        makeProgram(
            platform::Paths::dataRootDirOf(exe) + QStringLiteral("/icons/hicolor/scalable/apps/"
                                                                 "com.larkspindle.TalvorPro.svg"),
            "<svg/>");
    }
    QString exe;
};

// An unreadable or missing file gives an empty array, so comparisons fail rather than throw.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next().mid(folder.size() + 1);
    }
    found.sort();
    return found;
}

// The copy holds everything the program loads, in a folder of its own: the user's data
// folder (~/.local/share/talvor) is not touched, and the build tree keeps its program.
TEST_F(servicesSyseventsMoveToApplications, TheCopyCarriesWhatTheProgramLoadsApartFromUserData) {
    // XDG_DATA_HOME is set only for this scope, putting Paths::dataDir inside the sandbox.
    const test::ScopedEnvVar data("XDG_DATA_HOME",
                                  sandbox.root() + QStringLiteral("/home/.local/share"));
    // The user's own file uses the same name as the program's bundled formats, so an overwrite
    // would show.
    const QString userFormats = platform::Paths::dataDir() + QStringLiteral("/TimeFormats.plist");
    makeProgram(userFormats, "the user's formats");
    const FakeBuildTree build(sandbox.root() + QStringLiteral("/work/build"));
    answer = {0, false};
    PFMoveToApplicationsFolderIfNecessary(environment(build.exe));
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    // PlacedCopy derives the copy's folder, executable and link from the bin folder given.
    const PlacedCopy copy(sandbox.root() + QStringLiteral("/home/.local/bin"));
    // The expected paths come from the same helpers applied to the copy, so the copy must mirror
    // the build tree's layout relative to its program.
    const QString libraries =
        platform::programLibraryFolder(copy.executable()).mid(copy.folder().size() + 1);
    // The data lies in the copy as the build lays it out beside the program.
    const QString share =
        platform::Paths::shareDirOf(copy.executable()).mid(copy.folder().size() + 1);
    const QString dataRoot =
        platform::Paths::dataRootDirOf(copy.executable()).mid(copy.folder().size() + 1);
    QStringList expected{QStringLiteral("bin/talvor"),
                         libraries + QStringLiteral("/libtalvor_shell.so"),
                         libraries + QStringLiteral("/talvor-media.so"),
                         dataRoot + QStringLiteral("/icons/hicolor/scalable/apps/"
                                                   "com.larkspindle.TalvorPro.svg"),
                         share + QStringLiteral("/talvor/TimeFormats.plist"),
                         share + QStringLiteral("/talvor/UserSounds/Bells/Ding.ogg")};
    expected.sort();
    // Exactly these six files and nothing else, such as CMakeCache.txt.
    EXPECT_EQ(filesBelow(copy.folder()), expected);
    EXPECT_EQ(contents(userFormats), QByteArray("the user's formats"));
    // The user's data folder still holds only the user's file.
    EXPECT_EQ(filesBelow(platform::Paths::dataDir()),
              QStringList{QStringLiteral("TimeFormats.plist")})
        << "nothing of the program's lands among the user's data";
    EXPECT_EQ(contents(build.exe), QByteArray("binary")) << "the build tree keeps its program";
    const auto entry = read(PlacedCopy::menuEntryPath());
    ASSERT_TRUE(entry);
    // The menu entry's icon points into the copy, not into the build tree.
    EXPECT_EQ(entry->value(QStringLiteral("Icon")),
              platform::Paths::dataRootDirOf(copy.executable()) +
                  QStringLiteral("/icons/hicolor/scalable/apps/com.larkspindle.TalvorPro.svg"));
    EXPECT_EQ(exits, std::vector<int>{0});
}

// Every later move replaces the copy; the earlier one is removed, not left in the trash.
TEST_F(servicesSyseventsMoveToApplications, ALaterMoveReplacesTheCopyAndLeavesNothingInTheTrash) {
    const test::ScopedEnvVar data("XDG_DATA_HOME",
                                  sandbox.root() + QStringLiteral("/home/.local/share"));
    const PlacedCopy copy(sandbox.root() + QStringLiteral("/home/.local/bin"));
    answer = {0, false};
    // The program itself, where an earlier version of the move put it.
    makeProgram(copy.link(), "the first version");
    // Each version is rebuilt in the same build folder, then moved over the previous copy.
    for (const QByteArray& version : {QByteArray("second"), QByteArray("third")}) {
        const FakeBuildTree build(sandbox.root() + QStringLiteral("/work/build"), version);
        PFMoveToApplicationsFolderIfNecessary(environment(build.exe));
        EXPECT_EQ(contents(copy.executable()), version);
        EXPECT_EQ(QFileInfo(copy.link()).symLinkTarget(), copy.executable());
    }
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(exits, (std::vector<int>{0, 0}));
    // Replaced copies are deleted outright, so the trash stays empty.
    EXPECT_EQ(filesBelow(sandbox.root() + QStringLiteral("/home/.local/share/Trash")),
              QStringList{});
    // The copy's parent folder holds only its own folder, so no temporary copy is left behind.
    EXPECT_EQ(QDir(copy.folder() + QStringLiteral("/.."))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("talvor-pro")})
        << "no half-made copy is left beside it";
}

// What a moved copy placed is listed and removed, the user's data and the entries of other
// copies never; afterwards no entry points at nothing.
TEST_F(servicesSyseventsMoveToApplications, RemovalTakesWhatTheCopyPlacedAndNothingElse) {
    const test::ScopedEnvVar data("XDG_DATA_HOME",
                                  sandbox.root() + QStringLiteral("/home/.local/share"));
    const QString binFolder = sandbox.root() + QStringLiteral("/home/.local/bin");
    const QString userFile = platform::Paths::dataDir() + QStringLiteral("/UnsavedAlarms.plist");
    makeProgram(userFile, "alarms");
    const FakeBuildTree build(sandbox.root() + QStringLiteral("/work/build"));
    answer = {0, false};
    PFMoveToApplicationsFolderIfNecessary(environment(build.exe));
    const PlacedCopy copy(binFolder);
    // An autostart entry for the copy is created so removal has to find it too.
    ASSERT_TRUE(LoginItems(copy.executable()).setEnabled(true));

    const QString systemProgram = makeProgram(sandbox.root() + QStringLiteral("/usr/bin/talvor"));
    // Entries naming a different program are not claimed, giving an empty list.
    EXPECT_TRUE(placedFiles(systemProgram, binFolder).isEmpty())
        << "another program's entries and copy are not its own";

    // Listed in this order: autostart entry, menu entry, command link, program folder.
    const QList<PlacedFile> placed = placedFiles(copy.executable(), binFolder);
    QStringList what;
    for (const PlacedFile& file : placed) {
        what << file.what + QStringLiteral(": ") + file.path;
    }
    EXPECT_EQ(what, (QStringList{QStringLiteral("autostart entry: ") + LoginItems::entryPath(),
                                 QStringLiteral("menu entry: ") + PlacedCopy::menuEntryPath(),
                                 QStringLiteral("command: ") + copy.link(),
                                 QStringLiteral("program: ") + copy.folder()}));
    // Each returned line reports one removal and starts with "Removed the ".
    const QStringList lines = removePlacedFiles(placed);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Removed the "))) << line.toStdString();
    }
    for (const PlacedFile& file : placed) {
        // exists() follows links, so isSymLink is also checked to catch a link left pointing at
        // nothing.
        EXPECT_FALSE(QFileInfo(file.path).exists() || QFileInfo(file.path).isSymLink())
            << file.path.toStdString();
    }
    // The user's data and the build tree's program survive the removal.
    EXPECT_EQ(contents(userFile), QByteArray("alarms"));
    EXPECT_TRUE(QFile::exists(build.exe));
}

}  // namespace
}  // namespace talvor
