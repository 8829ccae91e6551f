#pragma once

// What a user does at the X display from outside the program (clicks, a key held down) and
// what they see there (which window is on top at a point, which has the keyboard), through
// xdotool; with the scenes the tests play under each kind of session: a held Escape over the
// tutorial, and clicks on a window while its modal box is open.
#include "DisplayWindows.h"
#include "RunningTalvor.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace talvor::test {

// The program's window titled exactly `title` that shows now; empty when none does.
inline QString shownWindow(const QString& title) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"),
                    QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
        .section(u'\n', 0, 0);
}

// The windows of the process `pid` that show now: their names by id.
inline QMap<QString, QString> shownWindowsOf(qint64 pid) {
    QMap<QString, QString> shown;
    for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(pid)})
                                 .split(u'\n', Qt::SkipEmptyParts)) {
        shown.insert(id, xdotool({QStringLiteral("getwindowname"), id}).section(u'\n', 0, 0));
    }
    return shown;
}

// The windows of `before` that `after` lacks, by name.
inline QStringList gone(const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
    QStringList names;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            names << it.value();
        }
    }
    names.sort();
    return names;
}

// The window a click at `at` lands in: the topmost there.
inline QString windowAt(const QPoint& at) {
    const QString said = xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                                  QString::number(at.y()), QStringLiteral("getmouselocation")});
    return said.section(QStringLiteral("window:"), 1).trimmed();
}

inline void clickAt(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Where the window `id` lies on the screen; empty when it is not there.
inline QRect windowFrame(const QString& id) {
    QRect frame;
    for (const QString& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
             .split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("X="))) {
            frame.moveLeft(value.toInt());
        } else if (line.startsWith(QLatin1String("Y="))) {
            frame.moveTop(value.toInt());
        } else if (line.startsWith(QLatin1String("WIDTH="))) {
            frame.setWidth(value.toInt());
        } else if (line.startsWith(QLatin1String("HEIGHT="))) {
            frame.setHeight(value.toInt());
        }
    }
    return frame;
}

// The window that has the keyboard.
inline QString focusedWindow() {
    return xdotool({QStringLiteral("getwindowfocus")});
}

// The X window the driver logged for the widget named `objectName` ("test x11 window").
inline QString loggedWindow(const QByteArray& output, const QString& objectName) {
    const QRegularExpression re(QStringLiteral("test x11 window '%1' (\\d+)").arg(objectName));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(output));
    return m.hasMatch() ? m.captured(1) : QString();
}

// How many key presses the display has sent the program (the driver's "test key press").
inline int keyPressesSent(const QByteArray& output) {
    return static_cast<int>(output.count("test key press in '"));
}

// Escape held down for 1.5 s as a hand holds it: the display repeats a held key after 660 ms,
// 25 times a second.
inline void holdEscape() {
    xdotool({QStringLiteral("keydown"), QStringLiteral("Escape")});
    QThread::msleep(1500);
    xdotool({QStringLiteral("keyup"), QStringLiteral("Escape")});
}

// The window manager under which a scene plays, for its messages.
enum class Session { WithoutAWindowManager, TilingWindowManager };

// A held Escape over the tutorial, which lies over the settings window that opened it: the
// press closes one window, whose keyboard the window manager hands on (or, without one, the
// keys go to the window under the pointer), and the key's repeats close nothing. With the
// mini calendar open as well the press closes the calendar, which goes first wherever the
// keyboard is, and the tutorial stays. The key is held as a user holds it: down, a while,
// up, with the display repeating it meanwhile.
inline void expectAHeldEscapeToCloseOneWindow(Session session) {
    const struct {
        const char* name;
        bool miniCalendar;
    } cases[] = {
        {"the tutorial over the settings window", false},
        {"the tutorial over the settings window, the mini calendar open", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgSandbox sandbox;
        skipTheWelcomeWindow();
        {
            // The calendars were allowed at an earlier start: no question comes with it.
            platform::PlistPreferenceStore store = settingsFile();
            store.setValue(QStringLiteral("CalendarStoreAccess"), QStringLiteral("authorized"));
            ASSERT_TRUE(store.synchronize());
        }
        RunningTalvor app(
            RunningTalvor::OnDisplayWithoutMoveOffer,
            DriverAction{c.miniCalendar ? QStringLiteral("tutorial-over-mini-calendar")
                                        : QStringLiteral("tutorial")});
        ASSERT_TRUE(app.waitFor("test tutorial shown", 60000)) << app.log();
        const QString log = QString::fromUtf8(app.output());
        const QRect settingsFrame =
            loggedFrame(log, QStringLiteral("window 'Talvor Settings[^']*'"));
        const QRect timeItem = loggedFrame(log, QStringLiteral("time item"));
        ASSERT_FALSE(settingsFrame.isEmpty()) << app.log();
        ASSERT_FALSE(timeItem.isEmpty()) << app.log();
        const QString tutorial = shownWindow(QStringLiteral("Talvor Tutorial"));
        ASSERT_FALSE(tutorial.isEmpty()) << app.log();
        const QString calendar =
            loggedWindow(app.output(), QStringLiteral("MinnowCalendarController"));
        ASSERT_EQ(calendar.isEmpty(), !c.miniCalendar) << app.log();
        // The tutorial takes the keyboard as it opens; the pointer stays on the settings
        // window, whose button opened it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == tutorial; }, 10000))
            << app.log();
        xdotool({QStringLiteral("mousemove"), QString::number(settingsFrame.center().x()),
                 QString::number(settingsFrame.center().y())});
        const qint64 pid = app.process().processId();
        const QMap<QString, QString> before = shownWindowsOf(pid);
        ASSERT_TRUE(before.contains(tutorial)) << app.log();
        ASSERT_TRUE(c.miniCalendar ? before.contains(calendar) : true) << app.log();

        const int pressedBefore = keyPressesSent(app.output());
        holdEscape();
        // Handled after every key before it: a click on the time item opens its menu.
        clickAt(timeItem.center());
        ASSERT_TRUE(app.waitFor("test menu shown")) << "the time item's menu\n" << app.log();
        ASSERT_GE(keyPressesSent(app.output()) - pressedBefore, 2)
            << "the display did not repeat the key\n"
            << app.log();

        const QString expected = before.value(c.miniCalendar ? calendar : tutorial);
        EXPECT_EQ(gone(before, shownWindowsOf(pid)).join(QStringLiteral(", ")).toStdString(),
                  expected.toStdString())
            << (session == Session::TilingWindowManager ? "under a tiling window manager"
                                                        : "without a window manager")
            << "\n"
            << app.log();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit()) << app.log();
        EXPECT_EQ(app.process().exitCode(), 0) << app.log();
    }
}

// The Google tab's "Google Login" without a Google client set up answers with a box, modal
// for the settings window and transient for it. Two clicks on the settings window's sidebar
// change nothing while the box waits, and leave the box on top with the keyboard, where the
// user sees it; the box's Escape, held a moment, closes the box alone, and the sidebar
// changes the pane again.
inline void expectAModalBoxToStayAboveItsWindow(Session session) {
    const char* where = session == Session::TilingWindowManager ? "under a tiling window manager"
                                                                : "without a window manager";
    XdgSandbox sandbox;
    skipTheWelcomeWindow();
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer,
                      DriverAction{QStringLiteral("google-login")});
    ASSERT_TRUE(app.waitFor("test google tab shown", 60000)) << app.log();
    const QString log = QString::fromUtf8(app.output());
    const QRect login = loggedFrame(log, QStringLiteral("google login"));
    const QRect general = loggedFrame(log, QStringLiteral("sidebar 'General'"));
    const QRect feedback = loggedFrame(log, QStringLiteral("sidebar 'Feedback'"));
    const QString settings = loggedWindow(app.output(), QStringLiteral("SettingsWindow"));
    ASSERT_FALSE(login.isEmpty() || general.isEmpty() || feedback.isEmpty() || settings.isEmpty())
        << app.log();
    const auto settingsTitle = [&] { return xdotool({QStringLiteral("getwindowname"), settings}); };

    clickAt(login.center());
    ASSERT_TRUE(app.waitFor("' reads: ")) << app.log();
    EXPECT_TRUE(app.output().contains("No Google client is set up")) << app.log();
    const QString box = loggedWindow(app.output(), QStringLiteral("googleAlert"));
    ASSERT_FALSE(box.isEmpty()) << app.log();
    // Looked at where the box is on the screen, which a window manager decides.
    const auto boxOnTopWithTheKeyboard = [&] {
        const QRect frame = windowFrame(box);
        return !frame.isEmpty() && windowAt(frame.center()) == box && focusedWindow() == box;
    };
    ASSERT_TRUE(QTest::qWaitFor(boxOnTopWithTheKeyboard, 10000))
        << where << ": the box as it opens\n"
        << app.log();
    const QString paneTitle = settingsTitle();

    for (const QRect& row : {general, feedback}) {
        clickAt(row.center());
        QThread::msleep(300);
    }
    // What the window manager and the program do with the clicks has been done by then.
    QThread::msleep(1000);
    EXPECT_TRUE(QTest::qWaitFor(boxOnTopWithTheKeyboard, 5000))
        << where << ": the box is not on top with the keyboard: at its middle lies "
        << windowAt(windowFrame(box).center()).toStdString() << " (the box is " << box.toStdString()
        << ", the settings window " << settings.toStdString() << "), the keyboard is with "
        << focusedWindow().toStdString() << "\n"
        << app.log();
    EXPECT_EQ(settingsTitle().toStdString(), paneTitle.toStdString())
        << where << ": the pane changed under the box";

    // Answered with Escape, held a moment: the box goes alone, and the window takes clicks
    // again.
    const QMap<QString, QString> before = shownWindowsOf(app.process().processId());
    holdEscape();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !shownWindowsOf(app.process().processId()).contains(box); }, 10000))
        << where << ": Escape left the box open\n"
        << app.log();
    EXPECT_EQ(gone(before, shownWindowsOf(app.process().processId())).join(u',').toStdString(),
              before.value(box).toStdString())
        << where;
    clickAt(general.center());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return settingsTitle().startsWith(QStringLiteral("Talvor Settings: General")); },
        10000))
        << where << ": " << settingsTitle().toStdString();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.log();
    EXPECT_EQ(app.process().exitCode(), 0) << app.log();
}

}  // namespace talvor::test
