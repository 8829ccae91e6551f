// The build-tree program on a small screen with no window manager: every window the time
// menu, the date item and the stopwatch's hot key open, those the settings panes' buttons
// open and the confirmation of an alarm set must show wholly on the screen and below the
// strip, where nothing else keeps it, and close with Escape.
// Its windows carry the menu entry's class and the program's icon.
#include "DisplayWindows.h"
#include "RunningTalvor.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace talvor {
namespace {

using test::RunningTalvor;

const QSize kScreen(800, 600);

// The first of the tools the window tests look through that is not installed, or none.
const char* missingWindowTool() {
    return test::missingTool({"Xvfb", "xdotool", "xprop"});
}

// Docks and task switchers match the windows with the menu entry by their class, and show the
// icon the windows carry: the strip and the welcome window of a first start carry both.
TEST(appWindowsBelowTheStrip, TheWindowsCarryTheMenuEntrysClassAndIcon) {
    if (const char* tool = missingWindowTool()) {
        GTEST_SKIP() << "needs " << tool;
    }
    QSettings entry(QStringLiteral(TALVOR_DESKTOP_ENTRY), QSettings::IniFormat);
    const QString entryClass =
        entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString();
    ASSERT_FALSE(entryClass.isEmpty()) << TALVOR_DESKTOP_ENTRY;
    test::XdgSandbox sandbox;
    test::OwnDisplay display(kScreen);
    ASSERT_TRUE(display.ready()) << display.name().toStdString();
    const test::ScopedEnvVar onDisplay("DISPLAY", display.name());
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer);
    ASSERT_TRUE(app.waitFor("started", 60000)) << app.log();

    QStringList windows;
    const auto shown = [&] {
        windows =
            test::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(app.process().processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        return windows.size() >= 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(shown, 30000)) << "the strip and the welcome window\n" << app.log();
    for (const QString& window : windows) {
        const QString said = QString::fromUtf8(
            test::xprop(window, {QStringLiteral("WM_NAME"), QStringLiteral("WM_CLASS"),
                                 QStringLiteral("_NET_WM_ICON")}));
        const QString name = said.section(u'\n', 0, 0);
        EXPECT_TRUE(said.contains(QStringLiteral(", \"%1\"").arg(entryClass)))
            << name.toStdString() << ": " << said.left(300).toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("_NET_WM_ICON(CARDINAL)")))
            << name.toStdString() << " has no icon: " << said.left(300).toStdString();
    }
}

// The strip's icon is read as the PNG it is. A reader left to guess the format maps every image
// plug-in and Qt SVG to ask each one first, and keeps them for the rest of the run: a few
// hundred kilobytes of an idle program's memory. (The welcome window's pictures need them.)
TEST(appWindowsBelowTheStrip, TheStripsIconLoadsNoImagePlugIn) {
    if (const char* tool = missingWindowTool()) {
        GTEST_SKIP() << "needs " << tool;
    }
    test::XdgSandbox sandbox;
    test::skipTheWelcomeWindow();
    test::OwnDisplay display(kScreen);
    ASSERT_TRUE(display.ready()) << display.name().toStdString();
    const test::ScopedEnvVar onDisplay("DISPLAY", display.name());
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer);
    ASSERT_TRUE(app.waitFor("started", 60000)) << app.log();

    const QString pid = QString::number(app.process().processId());
    const auto iconShown = [&] {
        const QString strip =
            test::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), pid})
                .section(u'\n', 0, 0);
        if (strip.isEmpty()) {
            return false;
        }
        return test::xprop(strip, {QStringLiteral("_NET_WM_ICON")})
            .contains("_NET_WM_ICON(CARDINAL)");
    };
    ASSERT_TRUE(QTest::qWaitFor(iconShown, 30000)) << "the strip's icon\n" << app.log();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_FALSE(mapped.contains(QStringLiteral("/imageformats/")))
        << mapped.section(QStringLiteral("/imageformats/"), 1, 1)
               .section(u'\n', 0, 0)
               .toStdString();
}

TEST(appWindowsBelowTheStrip, EveryWindowShowsWhollyBelowTheStripAndClosesWithEscape) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        GTEST_SKIP() << "needs Xvfb";
    }
    test::XdgSandbox sandbox;
    test::OwnDisplay display(kScreen);
    ASSERT_TRUE(display.ready()) << display.name().toStdString();

    test::showEveryTimeMenuEntry();
    test::skipTheWelcomeWindow();

    const QString shot = sandbox.root() + QStringLiteral("/windows-below-the-strip.png");
    const test::ScopedEnvVar onDisplay("DISPLAY", display.name());
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer,
                      test::DriverAction{QStringLiteral("time-menu-windows"),
                                         {QStringLiteral("--picture=") + shot}});
    // Every pane of the settings window, and each window its buttons open, in turn.
    ASSERT_TRUE(app.waitFor("test steps done", 240000)) << app.log();
    app.signal(SIGTERM);
    app.waitForExit();

    const QRegularExpression window(
        QStringLiteral("test window '([^']*)' (-?\\d+) (-?\\d+) (\\d+) (\\d+)"));
    const QString log = QString::fromUtf8(app.output());
    QRect strip;
    QMap<QString, QRect> shown;
    for (auto it = window.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRect frame(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                          m.captured(5).toInt());
        if (m.captured(1) == QLatin1String("Talvor menu bar")) {
            strip = frame;
        } else {
            shown.insert(m.captured(1), frame);
            EXPECT_TRUE(QRect(QPoint(), kScreen).contains(frame))
                << m.captured(1).toStdString() << " off the screen at "
                << m.captured(0).toStdString();
        }
    }
    ASSERT_FALSE(strip.isEmpty()) << app.log();
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        EXPECT_GT(it.value().top(), strip.bottom())
            << it.key().toStdString() << " over the strip: " << it.value().y();
    }
    const QStringList titles = shown.keys();
    for (const QString& opened : {QStringLiteral("Sunset/Sunrise"), QStringLiteral("Stopwatch"),
                                  QStringLiteral("Talvor TimeFloat Window"),
                                  QStringLiteral("Talvor Themes"), QStringLiteral("Alarm")}) {
        EXPECT_TRUE(titles.contains(opened))
            << opened.toStdString() << " not among " << titles.join(u',').toStdString();
    }
    EXPECT_GE(titles.size(), 3) << titles.join(u',').toStdString();
    EXPECT_FALSE(QImage(shot).isNull()) << "a picture of the screen at " << shot.toStdString();

    // Without a title bar Escape is the way to close a window: every one takes it.
    const QRegularExpression escaped(QStringLiteral("test escape '([^']*)' (closed|still open)"));
    int pressed = 0;
    for (auto it = escaped.globalMatch(log); it.hasNext(); ++pressed) {
        const QRegularExpressionMatch m = it.next();
        EXPECT_EQ(m.captured(2), QStringLiteral("closed"))
            << "Escape left '" << m.captured(1).toStdString() << "' open\n"
            << app.log();
    }
    EXPECT_GE(pressed, 3) << app.log();
    // And closes that window alone (but for the open mini calendar, which goes first).
    const QRegularExpression alsoClosed(
        QStringLiteral("test escape in '([^']*)' also closed '([^']*)'"));
    for (auto it = alsoClosed.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ADD_FAILURE() << "Escape in '" << m.captured(1).toStdString() << "' closed '"
                      << m.captured(2).toStdString() << "' too";
    }
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const QRect& f = it.value();
        std::cout << it.key().toStdString() << ": " << f.x() << "," << f.y() << " " << f.width()
                  << "x" << f.height() << "\n";
    }
    std::cout << "strip bottom: " << strip.bottom() << "\n";
    std::cout << "windows: " << titles.join(u',').toStdString() << "\n";
}

}  // namespace
}  // namespace talvor
