// The build-tree program on screens of the test's own, under a tiling window manager (i3) and
// with none: every window it places lies wholly inside the screen's free area, the frame the
// window manager draws around it included, however near an edge it is asked for: the alarm's
// window under its item at the right end of the strip, the calendar access question over the
// mini calendar, and every window the time menu, the date item, the settings panes and an
// alarm set open.
#include "DisplayWindows.h"
#include "RunningTalvor.h"
#include "TilingManager.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>

namespace talvor {
namespace {

using test::RunningTalvor;
using test::xdotool;

// A window of the program as the screen shows it: its frame, decorations included.
using Frames = std::map<QString, QRect>;

std::string described(const Frames& frames) {
    QStringList lines;
    for (const auto& [name, f] : frames) {
        lines << QStringLiteral("'%1' %2,%3 %4x%5")
                     .arg(name)
                     .arg(f.x())
                     .arg(f.y())
                     .arg(f.width())
                     .arg(f.height());
    }
    return lines.join(u'\n').toStdString();
}

// Each window seen lies inside `area`, and those of `expected` were seen.
void expectInside(const Frames& seen, const QRect& area, const QStringList& expected,
                  const RunningTalvor& app) {
    for (const auto& [name, frame] : seen) {
        EXPECT_TRUE(area.contains(frame))
            << "'" << name.toStdString() << "' past the free area " << area.x() << "," << area.y()
            << " " << area.width() << "x" << area.height() << " among\n"
            << described(seen) << "\n"
            << app.log();
    }
    for (const QString& name : expected) {
        EXPECT_EQ(seen.count(name), 1U) << name.toStdString() << " not among\n" << described(seen);
    }
}

// An alarm that rings at the start of a minute between half a minute and a minute and a half
// from now (alarms ring on the minute), as a previous run would have left it.
void storeAnAlarmSoon() {
    platform::PlistPreferenceStore store = test::settingsFile();
    QDateTime at = QDateTime::currentDateTimeUtc().addSecs(90);
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    auto alarm = Alarm::initWithTime(Date::fromQDateTime(at), QStringLiteral("Tea"));
    alarm->setSelRowNo(1);
    alarm->setIsTimeWithDate(true);
    store.setValue(test::kStoredAlarms, archivedAlarms({alarm}));
    ASSERT_TRUE(test::synchronizeBesideARunningCopy(store));
}

const char* missingTool(bool manager) {
    return manager ? test::missingTool({"Xvfb", "xdotool", "i3", "i3-msg"})
                   : test::missingTool({"Xvfb", "xdotool"});
}

// The windows of class `windowClass` in i3's tree with the frames i3 gives them, and the area
// its workspace leaves free (the screen without the docked strip).
void framesInTree(const QJsonObject& node, const QString& windowClass, Frames& frames,
                  QRect& workspace, bool docked = false) {
    const auto rect = [](const QJsonValue& value) {
        const QJsonObject r = value.toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(),
                     r.value(QStringLiteral("height")).toInt());
    };
    const QString type = node.value(QStringLiteral("type")).toString();
    docked = docked || type == QLatin1String("dockarea");
    if (type == QLatin1String("workspace") &&
        !node.value(QStringLiteral("name")).toString().startsWith(QLatin1String("__"))) {
        workspace = rect(node.value(QStringLiteral("rect")));
    }
    const QJsonObject properties = node.value(QStringLiteral("window_properties")).toObject();
    if (!docked && !node.value(QStringLiteral("window")).isNull() &&
        properties.value(QStringLiteral("class")).toString() == windowClass) {
        frames[node.value(QStringLiteral("name")).toString()] =
            rect(node.value(QStringLiteral("rect")));
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            framesInTree(child.toObject(), windowClass, frames, workspace, docked);
        }
    }
}

// Without a window manager a window is its own frame: where the display has the process's
// visible windows, by name; the strip's left out.
Frames framesOnTheDisplay(qint64 pid) {
    Frames frames;
    const QRegularExpression position(QStringLiteral("Position: (-?\\d+),(-?\\d+)"));
    const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = xdotool({QStringLiteral("getwindowname"), id});
        const QString said = xdotool({QStringLiteral("getwindowgeometry"), id});
        const QRegularExpressionMatch at = position.match(said);
        const QRegularExpressionMatch size = geometry.match(said);
        if (name != QLatin1String("Talvor menu bar") && at.hasMatch() && size.hasMatch()) {
            frames[name] = QRect(at.captured(1).toInt(), at.captured(2).toInt(),
                                 size.captured(1).toInt(), size.captured(2).toInt());
        }
    }
    return frames;
}

class appWindowsOnTheScreen : public ::testing::TestWithParam<std::tuple<bool, QSize>> {
  protected:
    bool underAManager() const { return std::get<0>(GetParam()); }
    QSize screen() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        if (const char* tool = missingTool(underAManager())) {
            GTEST_SKIP() << "needs " << tool;
        }
        windowClass = QSettings(QStringLiteral(TALVOR_DESKTOP_ENTRY), QSettings::IniFormat)
                          .value(QStringLiteral("Desktop Entry/StartupWMClass"))
                          .toString();
        ASSERT_FALSE(windowClass.isEmpty()) << TALVOR_DESKTOP_ENTRY;
        display.emplace(screen());
        ASSERT_TRUE(display->ready()) << display->name().toStdString();
        onDisplay.emplace("DISPLAY", display->name());
        if (underAManager()) {
            manager.emplace(display->name());
            ASSERT_TRUE(manager->whyNot().isEmpty()) << manager->whyNot().toStdString();
        }
    }

    // Adds to `seen` the program's windows the screen shows now; `area` becomes the free area.
    void look(RunningTalvor& app, Frames& seen, QRect& area) {
        app.waitFor("test nothing more", 0);  // what the program said meanwhile, for the log
        if (manager) {
            framesInTree(QJsonDocument::fromJson(
                             manager->ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                             .object(),
                         windowClass, seen, area);
            return;
        }
        for (const auto& [name, frame] : framesOnTheDisplay(app.process().processId())) {
            seen[name] = frame;
        }
        const QRect strip =
            test::loggedFrame(QString::fromUtf8(app.output()), QStringLiteral("strip '[^']*'"));
        area = QRect(0, strip.isEmpty() ? 0 : strip.bottom() + 1, screen().width(),
                     screen().height() - (strip.isEmpty() ? 0 : strip.bottom() + 1));
    }

    test::XdgSandbox sandbox;
    QString windowClass;
    std::optional<test::OwnDisplay> display;
    std::optional<test::ScopedEnvVar> onDisplay;
    std::optional<test::TilingManager> manager;
};

// The alarm's window hangs under its item at the right end of the strip, and the question
// whether Talvor may show the calendars over the mini calendar, which hangs under the date:
// both near the screen's right edge, where a frame the placing forgot would stick out.
TEST_P(appWindowsOnTheScreen, TheAlarmAndTheCalendarQuestionLieWhollyOnTheScreen) {
    test::skipTheWelcomeWindow();
    storeAnAlarmSoon();
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer,
                      test::DriverAction{QStringLiteral("strip-items")});
    ASSERT_TRUE(app.waitFor("test steps done", 60000)) << app.log();
    const QRect dateItem =
        test::loggedFrame(QString::fromUtf8(app.output()), QStringLiteral("date item"));
    ASSERT_FALSE(dateItem.isEmpty()) << app.log();
    xdotool({QStringLiteral("mousemove"), QString::number(dateItem.center().x()),
             QString::number(dateItem.center().y()), QStringLiteral("click"), QStringLiteral("1")});

    Frames seen;
    QRect area;
    const QStringList expected = {QStringLiteral("Calendar Access"), QStringLiteral("Alarm")};
    // Looked at as they come and a moment after, once placed and framed.
    const bool came = QTest::qWaitFor(
        [&] {
            look(app, seen, area);
            return std::all_of(expected.cbegin(), expected.cend(),
                               [&](const QString& name) { return seen.count(name) == 1; });
        },
        120000);
    EXPECT_TRUE(came) << described(seen) << "\n" << app.log();
    QTest::qWait(1000);
    look(app, seen, area);
    ASSERT_FALSE(area.isEmpty()) << app.log();
    expectInside(seen, area, expected, app);
    std::cout << "free area " << area.x() << "," << area.y() << " " << area.width() << "x"
              << area.height() << ", windows:\n"
              << described(seen) << "\n";
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit()) << app.log();
}

INSTANTIATE_TEST_SUITE_P(
    , appWindowsOnTheScreen,
    ::testing::Combine(::testing::Bool(), ::testing::Values(QSize(1280, 800), QSize(800, 600))),
    [](const ::testing::TestParamInfo<std::tuple<bool, QSize>>& param) {
        const QSize size = std::get<1>(param.param);
        return std::string(std::get<0>(param.param) ? "UnderI3" : "WithoutAManager") + "At" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    });

// Every window the time menu, the date item, the stopwatch's hot key, the settings panes'
// buttons and an alarm set open under i3, each looked at as it opens.
TEST(appWindowsOnTheScreenUnderI3, EveryWindowTheProgramOpensLiesWhollyOnTheScreen) {
    if (const char* tool = missingTool(true)) {
        GTEST_SKIP() << "needs " << tool;
    }
    const QString windowClass =
        QSettings(QStringLiteral(TALVOR_DESKTOP_ENTRY), QSettings::IniFormat)
            .value(QStringLiteral("Desktop Entry/StartupWMClass"))
            .toString();
    test::XdgSandbox sandbox;
    test::showEveryTimeMenuEntry();
    test::skipTheWelcomeWindow();
    test::OwnDisplay display(QSize(1280, 800));
    ASSERT_TRUE(display.ready()) << display.name().toStdString();
    const test::ScopedEnvVar onDisplay("DISPLAY", display.name());
    const test::TilingManager i3(display.name());
    ASSERT_TRUE(i3.whyNot().isEmpty()) << i3.whyNot().toStdString();

    // The program keeps each window it opens until two looks more were counted here, so a
    // window shown only for a moment on a busy machine is looked at all the same.
    const QTemporaryDir counting;
    ASSERT_TRUE(counting.isValid());
    const QString looksFile = counting.filePath(QStringLiteral("looks"));
    RunningTalvor app(RunningTalvor::OnDisplayWithoutMoveOffer,
                      test::DriverAction{QStringLiteral("time-menu-windows"),
                                         {QStringLiteral("--looks=") + looksFile}});
    Frames seen;
    QRect area;
    int looks = 0;
    const auto look = [&] {
        framesInTree(
            QJsonDocument::fromJson(i3.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                .object(),
            windowClass, seen, area);
        QSaveFile counted(looksFile);
        if (counted.open(QIODevice::WriteOnly)) {
            counted.write(QByteArray::number(++looks));
            counted.commit();
        }
    };
    while (!app.waitFor("test steps done", 100) && app.process().state() == QProcess::Running) {
        look();
    }
    ASSERT_TRUE(app.output().contains("test steps done")) << app.log();
    ASSERT_FALSE(area.isEmpty());
    expectInside(seen, area,
                 {QStringLiteral("Stopwatch"), QStringLiteral("Sunset/Sunrise"),
                  QStringLiteral("Alarm"), QStringLiteral("Calendar Access")},
                 app);
    std::cout << "windows seen:\n" << described(seen) << "\n";
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit()) << app.log();
}

}  // namespace
}  // namespace talvor
