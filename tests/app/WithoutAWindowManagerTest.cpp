// The build-tree program on a screen of its own with no window manager, where nothing keeps a
// dialog above its window and nothing hands the keyboard on when a window closes: the window
// shown last lies on top, and keys go to whatever window is under the pointer.
#include "AtTheDisplay.h"
#include "DisplayWindows.h"
#include "RunningTalvor.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace talvor {
namespace {

using test::clickAt;
using test::loggedFrame;
using test::loggedWindow;
using test::RunningTalvor;
using test::shownWindow;
using test::windowAt;
using test::xdotool;

const QSize kScreen(800, 600);

const char* missingWindowTool() {
    return test::missingTool({"Xvfb", "xdotool", "xprop", "xwininfo"});
}

// The top-level windows of the screen, the topmost first, as numbers.
QStringList stackingOrder() {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    p.waitForFinished(10000);
    QStringList order;
    const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = child.match(line);
        if (m.hasMatch()) {
            order << QString::number(m.captured(1).toULongLong(nullptr, 0));
        }
    }
    return order;
}

// The window `id`'s transient-for window, as a number; empty when it has none.
QString transientFor(const QString& id) {
    const QString said = QString::fromUtf8(test::xprop(id, {QStringLiteral("WM_TRANSIENT_FOR")}));
    bool number = false;
    const qulonglong parent = said.section(u'#', 1).trimmed().toULongLong(&number, 0);
    return number ? QString::number(parent) : QString();
}

class appWithoutAWindowManager : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tool = missingWindowTool()) {
            GTEST_SKIP() << "needs " << tool;
        }
        ASSERT_TRUE(display.ready()) << display.name().toStdString();
        test::skipTheWelcomeWindow();
    }

    void expectCleanQuit(RunningTalvor& app) {
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit()) << app.log();
        EXPECT_EQ(app.process().exitCode(), 0) << app.log();
    }

    test::XdgSandbox sandbox;
    test::OwnDisplay display{kScreen};
    const test::ScopedEnvVar onDisplay{"DISPLAY", display.name()};
};

// At the first click on the date the mini calendar asks for the calendars. The question is
// the calendar's dialog and shows above it, whole and below the strip, where its Allow
// button takes the click.
TEST_F(appWithoutAWindowManager, TheCalendarAccessQuestionShowsAboveTheMiniCalendar) {
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer,
                      test::DriverAction{QStringLiteral("strip-items")});
    ASSERT_TRUE(app.waitFor("test steps done", 60000)) << app.log();
    const QString log = QString::fromUtf8(app.output());
    const QRect strip = loggedFrame(log, QStringLiteral("strip 'Talvor menu bar'"));
    const QRect dateItem = loggedFrame(log, QStringLiteral("date item"));
    ASSERT_FALSE(dateItem.isEmpty()) << app.log();

    clickAt(dateItem.center());
    // Its last line: every line about the box has come.
    ASSERT_TRUE(app.waitFor("test box 'Calendar Access' reads:")) << app.log();
    const QString calendar = loggedWindow(app.output(), QStringLiteral("MinnowCalendarController"));
    ASSERT_FALSE(calendar.isEmpty()) << app.log();
    QString question;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            question = shownWindow(QStringLiteral("Calendar Access"));
            return !question.isEmpty() &&
                   xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(app.process().processId())})
                       .split(u'\n')
                       .contains(calendar);
        },
        20000))
        << "the question and the calendar on the screen\n"
        << app.log();

    EXPECT_EQ(transientFor(question).toStdString(), calendar.toStdString())
        << "the question is the calendar's dialog";
    const QStringList order = stackingOrder();
    EXPECT_LT(order.indexOf(question), order.indexOf(calendar))
        << "the question lies under the calendar: " << order.join(u' ').toStdString();
    const QString out = QString::fromUtf8(app.output());
    EXPECT_TRUE(out.contains(QStringLiteral("test box 'Calendar Access' text fits"))) << app.log();
    const QRect frame = loggedFrame(out, QStringLiteral("box 'Calendar Access'"));
    EXPECT_TRUE(QRect(QPoint(), kScreen).contains(frame)) << app.log();
    EXPECT_GT(frame.top(), strip.bottom()) << "over the strip\n" << app.log();
    const QRect allow = loggedFrame(out, QStringLiteral("box button 'Allow'"));
    ASSERT_FALSE(allow.isEmpty()) << app.log();
    EXPECT_EQ(windowAt(allow.center()).toStdString(), question.toStdString())
        << "Allow is covered\n"
        << app.log();

    // The answer the user clicks is the one kept.
    clickAt(allow.center());
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return test::settingsFile().value(QStringLiteral("CalendarStoreAccess")) ==
                   QStringLiteral("authorized");
        },
        20000))
        << app.log();
    expectCleanQuit(app);
}

// Without a window manager nobody hands the keyboard on when a window closes: the keys go to
// the window under the pointer. A held Escape closes one window all the same.
TEST_F(appWithoutAWindowManager, AHeldEscapeClosesOneWindow) {
    test::expectAHeldEscapeToCloseOneWindow(test::Session::WithoutAWindowManager);
}

// Nothing keeps a dialog above its window but the program: a click on the window under a
// modal box leaves the box on top with the keyboard.
TEST_F(appWithoutAWindowManager, AModalBoxStaysAboveItsWindow) {
    test::expectAModalBoxToStayAboveItsWindow(test::Session::WithoutAWindowManager);
}

}  // namespace
}  // namespace talvor
