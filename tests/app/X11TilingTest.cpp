// The build-tree program on an X display of the test's own under a tiling window manager (i3):
// its strip docks, and every other window it opens floats at the size it gave it, as under a
// tiling Wayland compositor. i3 tiles a plain window that maps with room to grow.
#include "AtTheDisplay.h"
#include "DisplayWindows.h"
#include "MappedWindows.h"
#include "RunningTalvor.h"
#include "TilingManager.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

namespace talvor {
namespace {

using test::MappedWindow;
using test::RunningTalvor;
using test::TilingManager;

// The windows of class `windowClass` in i3's tree: those in a dock area by name in `docked`,
// the others as they show. A window floats inside a floating container of its own.
std::vector<MappedWindow> windowsOf(const QJsonObject& node, const QString& windowClass,
                                    QStringList& docked, bool floating = false, bool dock = false) {
    const QString type = node.value(QStringLiteral("type")).toString();
    floating = floating || type == QLatin1String("floating_con");
    dock = dock || type == QLatin1String("dockarea");
    std::vector<MappedWindow> found;
    const QJsonObject properties = node.value(QStringLiteral("window_properties")).toObject();
    if (!node.value(QStringLiteral("window")).isNull() &&
        properties.value(QStringLiteral("class")).toString() == windowClass) {
        const QString name = node.value(QStringLiteral("name")).toString();
        const QJsonObject content = node.value(QStringLiteral("window_rect")).toObject();
        if (dock) {
            docked << name;
        } else {
            found.push_back({name, floating,
                             QSize(content.value(QStringLiteral("width")).toInt(),
                                   content.value(QStringLiteral("height")).toInt())});
        }
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            const std::vector<MappedWindow> inner =
                windowsOf(child.toObject(), windowClass, docked, floating, dock);
            found.insert(found.end(), inner.begin(), inner.end());
        }
    }
    return found;
}

TEST(appX11Tiling, TheStripDocksAndEveryOtherWindowFloatsAtTheSizeItAsksFor) {
    for (const char* tool : {"Xvfb", "i3", "i3-msg"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << "needs " << tool;
        }
    }
    // The class docks and task switchers match with the menu entry: the windows carry it.
    const QString windowClass =
        QSettings(QStringLiteral(TALVOR_DESKTOP_ENTRY), QSettings::IniFormat)
            .value(QStringLiteral("Desktop Entry/StartupWMClass"))
            .toString();
    ASSERT_FALSE(windowClass.isEmpty()) << TALVOR_DESKTOP_ENTRY;
    test::XdgSandbox sandbox;
    test::showEveryTimeMenuEntry();
    test::OwnDisplay display(QSize(1280, 800));
    ASSERT_TRUE(display.ready()) << display.name().toStdString();
    const test::ScopedEnvVar onDisplay("DISPLAY", display.name());
    const TilingManager i3(display.name());
    ASSERT_TRUE(i3.whyNot().isEmpty()) << i3.whyNot().toStdString();

    RunningTalvor app(
        RunningTalvor::OnDisplayWithoutMoveOffer,
        test::DriverAction{QStringLiteral("time-menu-windows"), {QStringLiteral("--leave-open")}});
    QStringList docked;
    const std::vector<MappedWindow> seen = test::windowsSeenAsTheyOpen(
        app,
        [&] {
            const QJsonObject tree =
                QJsonDocument::fromJson(i3.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                    .object();
            return windowsOf(tree, windowClass, docked);
        },
        {QStringLiteral("Welcome to Talvor"), QStringLiteral("Stopwatch"),
         QStringLiteral("Locations"), QStringLiteral("Talvor TimeFloat Window")});
    ASSERT_TRUE(app.output().contains("test time menu shown"));
    EXPECT_TRUE(docked.contains(QStringLiteral("Talvor menu bar")))
        << docked.join(u',').toStdString();
    // The one window the user resizes, which i3 tiled.
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const MappedWindow& w) {
        return w.name.startsWith(QLatin1String("Talvor Settings"));
    })) << test::described(seen);
    test::expectFloatingAtTheirOwnSize(seen, test::askedSizes(app.output()));
    std::cout << "windows seen:\n" << test::described(seen) << "\n";
    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit()) << app.log();
}

// A display of the test's own at a laptop's size under i3, for the scenes a user plays there
// through xdotool.
class appX11TilingSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tool = test::missingTool({"Xvfb", "i3", "i3-msg", "xdotool"})) {
            GTEST_SKIP() << "needs " << tool;
        }
        display_.emplace(QSize(1280, 800));
        ASSERT_TRUE(display_->ready()) << display_->name().toStdString();
        onDisplay_.emplace("DISPLAY", display_->name());
        i3_.emplace(display_->name());
        ASSERT_TRUE(i3_->whyNot().isEmpty()) << i3_->whyNot().toStdString();
    }

  private:
    std::optional<test::OwnDisplay> display_;
    std::optional<test::ScopedEnvVar> onDisplay_;
    std::optional<TilingManager> i3_;
};

// i3 gives the keyboard to the next window as soon as one closes, and a held key's repeats
// follow it there: a held Escape closes one window all the same.
TEST_F(appX11TilingSession, AHeldEscapeClosesOneWindow) {
    test::expectAHeldEscapeToCloseOneWindow(test::Session::TilingWindowManager);
}

// i3 raises the window a click lands in: a click on the window under a modal box leaves the
// box on top with the keyboard all the same.
TEST_F(appX11TilingSession, AModalBoxStaysAboveItsWindow) {
    test::expectAModalBoxToStayAboveItsWindow(test::Session::TilingWindowManager);
}

}  // namespace
}  // namespace talvor
