// The build-tree program on an X display of the test's own, which comes with a closed log
// stream or goes from under it: the program neither hangs nor loses its quit.
#include "DisplayWindows.h"
#include "RunningTalvor.h"
#include "support/FakeServiceManager.h"
#include "support/SignalChild.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <optional>

namespace talvor {
namespace {

using test::RunningTalvor;
using test::storeAnAlarmForTomorrow;
using test::storedAlarmTitles;

// Started with its log's stream closed (`talvor 2>&-`), on the display: the log must not go
// into whatever file takes that number (the X connection), and a quit by signal still stores
// the alarms.
TEST(appDisplayQuit, AClosedStandardErrorNeitherHangsTheProgramNorLosesTheQuit) {
    test::XdgSandbox sandbox;
    storeAnAlarmForTomorrow();
    RunningTalvor::keepTheItemsOnTheStrip();
    const test::OwnDisplay display(QSize(1024, 768));
    ASSERT_TRUE(display.ready());
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("TALVOR_NO_MOVE_OFFER"), QStringLiteral("1"));
    app.setProcessEnvironment(env);
    app.setStandardInputFile(QProcess::nullDevice());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setChildProcessModifier([] {
        for (int s : {SIGINT, SIGHUP, SIGTERM}) {
            ::signal(s, SIG_DFL);
        }
        ::close(STDERR_FILENO);
    });
    // With no log to read, the picture taken once start-up has settled says the main loop runs.
    const QString shot = sandbox.root() + QStringLiteral("/settled.png");
    app.start(QStringLiteral(TALVOR_EXECUTABLE), {QStringLiteral("--screenshot"), shot});
    ASSERT_TRUE(app.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(shot) && app.state() == QProcess::Running &&
           waited.elapsed() < 60000) {
        app.waitForFinished(50);  // an early end is seen at once
    }
    ASSERT_TRUE(QFileInfo::exists(shot)) << "the main loop never ran";
    test::forgetStoredAlarms();
    test::signalChild(app, SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000)) << "hung";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")});
}

// The X server going away (a logout that ends it, a crash of it) makes Qt end the process
// from inside the main loop: the quit's saving and hand-over still happen.
TEST(appDisplayQuit, ADisplayThatGoesAwayStillKeepsAndHandsOverTheAlarms) {
    test::XdgSandbox sandbox;
    test::FakeServiceManager manager;
    storeAnAlarmForTomorrow();
    std::optional<test::OwnDisplay> display(std::in_place, QSize(1024, 768));
    ASSERT_TRUE(display->ready());
    const test::ScopedEnvVar onDisplay("DISPLAY", display->name());
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer);
    ASSERT_TRUE(app.waitFor("started")) << app.log();
    test::forgetStoredAlarms();
    manager.clearCalls();
    display.reset();
    ASSERT_TRUE(app.waitForExit()) << app.log();
    EXPECT_TRUE(app.output().contains("Talvor Pro quit")) << app.log();
    EXPECT_EQ(storedAlarmTitles(), QStringList{QStringLiteral("dentist")}) << app.log();
    EXPECT_EQ(manager.calls().filter(QStringLiteral("systemctl start ")).size(), 1)
        << manager.calls().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace talvor
