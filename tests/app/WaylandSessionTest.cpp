// The build-tree program as a native client of a Wayland compositor run headless (sway's
// headless back end, no seat, no GPU): it starts, shows its status items on its own strip or,
// with a panel on the bus, in the desktop's panel, its time menu opens, and SIGTERM ends it
// cleanly with its alarms saved.
#include "MappedWindows.h"
#include "RunningTalvor.h"
#include "support/DBusMenuWire.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <pwd.h>
#include <unistd.h>
#include <csignal>
#include <iostream>

namespace talvor {
namespace {

using test::askedSizes;
using test::described;
using test::MappedWindow;
using test::RunningTalvor;
namespace dbus = wire;

// A compositor of the test's own in a private runtime folder: sway with its headless back end
// and the pixman renderer. sway refuses to run as root, so under root it runs as nobody.
class HeadlessCompositor {
  public:
    HeadlessCompositor() {
        const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
        swaymsg_ = QStandardPaths::findExecutable(QStringLiteral("swaymsg"));
        if (sway.isEmpty() || swaymsg_.isEmpty()) {
            whyNot_ = QStringLiteral("sway is not installed (scripts/setup-deps installs it)");
            return;
        }
        QFile config(runtime_.filePath(QStringLiteral("config")));
        log_.open();
        if (!runtime_.isValid() || !config.open(QIODevice::WriteOnly)) {
            whyNot_ = QStringLiteral("no runtime folder for the compositor");
            return;
        }
        config.write("output HEADLESS-1 resolution 1280x800\nxwayland disable\n");
        config.close();
        QString program = sway;
        QStringList arguments{QStringLiteral("-c"), config.fileName()};
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (nobody == nullptr || setpriv.isEmpty() ||
                ::chown(QFile::encodeName(runtime_.path()).constData(), nobody->pw_uid,
                        nobody->pw_gid) != 0) {
                whyNot_ = QStringLiteral("sway refuses root, and no user nobody or setpriv");
                return;
            }
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                    QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                    QStringLiteral("--clear-groups"), sway} +
                        arguments;
            program = setpriv;
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), runtime_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        sway_.setProcessEnvironment(env);
        // To a file: a pipe nobody reads would stop the compositor once full.
        sway_.setProcessChannelMode(QProcess::MergedChannels);
        sway_.setStandardOutputFile(log_.fileName());
        sway_.start(program, arguments);
        QElapsedTimer waited;
        waited.start();
        while (sway_.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
            findSockets();
            if (!ipc_.isEmpty() && !socket_.isEmpty() &&
                ask({QStringLiteral("-t"), QStringLiteral("get_outputs")}).contains("HEADLESS")) {
                return;
            }
            QThread::msleep(50);
        }
        QFile log(log_.fileName());
        log.open(QIODevice::ReadOnly);
        whyNot_ = QStringLiteral("sway did not start: ") +
                  QString::fromLocal8Bit(log.readAll().right(600));
    }
    ~HeadlessCompositor() {
        sway_.terminate();
        if (!sway_.waitForFinished(5000)) {
            sway_.kill();
            sway_.waitForFinished(5000);
        }
    }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // Why no compositor runs; empty when one does.
    const QString& whyNot() const { return whyNot_; }
    // The display's socket, a whole path (WAYLAND_DISPLAY takes one), so that the program
    // keeps a runtime folder of its own.
    const QString& socket() const { return socket_; }
    // A request over the compositor's IPC (swaymsg's arguments); its JSON answer.
    QByteArray ask(const QStringList& arguments) const {
        QProcess msg;
        msg.start(swaymsg_,
                  QStringList{QStringLiteral("-s"), ipc_, QStringLiteral("-r")} + arguments);
        msg.waitForFinished(10000);
        return msg.readAllStandardOutput();
    }

  private:
    void findSockets() {
        const QDir dir(runtime_.path());
        for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
            if (name.startsWith(QLatin1String("sway-ipc."))) {
                ipc_ = dir.filePath(name);
            } else if (name.startsWith(QLatin1String("wayland-")) &&
                       !name.endsWith(QLatin1String(".lock"))) {
                socket_ = dir.filePath(name);
            }
        }
    }

    QTemporaryDir runtime_;
    QTemporaryFile log_{QDir::tempPath() + QStringLiteral("/talvor-sway-XXXXXX.log")};
    QProcess sway_;
    QString swaymsg_;
    QString ipc_;
    QString socket_;
    QString whyNot_;
};

// A pointer of the test's own on the compositor's seat, kept while it lives: the program binds
// the seat's pointer once, and a device that came and went with each click would reach it
// with the button's release lost.
class TestPointer {
  public:
    explicit TestPointer(const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        tool_.setProcessEnvironment(env);
        tool_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool_.start(QStringLiteral(TALVOR_TEST_WAYLAND_POINTER),
                    {QStringLiteral("1280"), QStringLiteral("800")});
        // Answered once the compositor has the device.
        if (!tool_.waitForStarted() || !say("move 0 0")) {
            whyNot_ = QStringLiteral("the virtual pointer did not start");
        }
    }
    ~TestPointer() {
        tool_.closeWriteChannel();
        if (!tool_.waitForFinished(5000)) {
            tool_.kill();
            tool_.waitForFinished(5000);
        }
    }
    TestPointer(const TestPointer&) = delete;
    TestPointer& operator=(const TestPointer&) = delete;

    const QString& whyNot() const { return whyNot_; }
    bool move(const QPoint& to) {
        return say(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y()));
    }
    // Presses and releases the left button at `at`, a moment apart, as a hand does.
    bool click(const QPoint& at) {
        const bool pressed = move(at) && (QTest::qWait(100), say(QStringLiteral("press")));
        QTest::qWait(150);
        return pressed && say(QStringLiteral("release"));
    }
    // Waits until `done`, for at most `ms`, the pointer stirring by a pixel about `at`
    // meanwhile, as a hand on a mouse does. On a busy machine the program was seen not to act
    // on what the compositor had sent it last (a click, a change of focus) for as long as a
    // test waited with nothing more coming; a hand on a mouse always sends more.
    bool waitStirring(const QPoint& at, const std::function<bool()>& done, int ms) {
        QElapsedTimer waited;
        waited.start();
        for (int stir = 1; !done(); ++stir) {
            if (waited.elapsed() > ms) {
                return false;
            }
            QTest::qWait(250);
            move(at + QPoint(stir % 2, 0));
        }
        return true;
    }

  private:
    bool say(const QString& command) {
        tool_.write(command.toLatin1() + '\n');
        QElapsedTimer waited;
        waited.start();
        while (!tool_.canReadLine() && tool_.state() == QProcess::Running &&
               waited.elapsed() < 10000) {
            tool_.waitForReadyRead(100);
        }
        return tool_.readLine().trimmed() == "ok";
    }

    QProcess tool_;
    QString whyNot_;
};

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// A panel's watcher that takes the items of one process only (or refuses them, `refuse`):
// other tests' programs share the bus.
class PanelWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  public:
    qint64 acceptedPid = 0;
    bool refuse = false;
    QStringList registered;
    bool hostRegistered() const { return true; }
    QStringList items() const { return registered; }
    int protocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        const uint pid = connection().interface()->servicePid(message().service()).value();
        if (acceptedPid != 0 && pid == acceptedPid) {
            if (refuse) {
                sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not this item"));
                return;
            }
            registered << service;
        }
    }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& service);
};

// The watcher on the session bus under its name while this lives. Given back on any way
// out: a name left held fails the later cases of a shuffled run.
class ServedWatcher {
  public:
    explicit ServedWatcher(PanelWatcher& watcher)
        : served_(bus_.registerService(kWatcher) &&
                  bus_.registerObject(kWatcherPath, &watcher, QDBusConnection::ExportAllContents)) {
    }
    ~ServedWatcher() { withdraw(); }
    ServedWatcher(const ServedWatcher&) = delete;
    ServedWatcher& operator=(const ServedWatcher&) = delete;

    bool served() const { return served_; }
    // The panel goes.
    void withdraw() {
        bus_.unregisterObject(kWatcherPath);
        bus_.unregisterService(kWatcher);
    }

  private:
    inline static const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
    QDBusConnection bus_ = QDBusConnection::sessionBus();
    bool served_;
};

// A panel of the test's own: its watcher on the session bus while this lives.
struct PanelOnTheBus {
    const bool typesKnown = (dbus::registerTypes(), true);
    PanelWatcher watcher;
    ServedWatcher served{watcher};
};

QVariant propertyOf(const QString& service, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), name});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// What a panel does when the user clicks an item with a menu: tells the menu it opens, then
// reads its entries; their labels, submenus left out.
QStringList openMenuOf(const QString& service) {
    const QString path =
        propertyOf(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        return {};
    }
    const QString menu = QStringLiteral("com.canonical.dbusmenu");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage opened =
        QDBusMessage::createMethodCall(service, path, menu, QStringLiteral("Event"));
    opened.setArguments(
        {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    bus.call(opened, QDBus::Block, 10000);
    QDBusMessage layout =
        QDBusMessage::createMethodCall(service, path, menu, QStringLiteral("GetLayout"));
    layout.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};  // an item without a menu (the date's opens the calendar)
    }
    dbus::MenuLayoutItem root;
    reply.arguments().value(1).value<QDBusArgument>() >> root;
    QStringList labels;
    for (const dbus::MenuLayoutItem& entry : root.children) {
        labels << entry.properties.value(QStringLiteral("label")).toString();
    }
    return labels;
}

// The item whose menu is the time menu, once its menu is served (20 s at most); or none. The
// items register one after the other: the date item may come first.
QString waitForTheTimeItem(const PanelWatcher& watcher) {
    QString timeItem;
    const bool found = QTest::qWaitFor(
        [&] {
            for (const QString& service : watcher.registered) {
                if (openMenuOf(service).contains(QStringLiteral("Quit Talvor"))) {
                    timeItem = service;
                    return true;
                }
            }
            return false;
        },
        20000);
    return found ? timeItem : QString();
}

// What a panel does when the user clicks an item at `x` on its bar.
QDBusMessage clickItem(const QString& service, int x) {
    QDBusMessage click = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    click.setArguments({x, 10});
    return QDBusConnection::sessionBus().call(click, QDBus::Block, 10000);
}

// The compositor's node of the window titled `name` in its tree (get_tree), or an empty one.
QJsonObject windowNamed(const QJsonObject& node, const QString& name) {
    if (node.value(QStringLiteral("name")).toString() == name) {
        return node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = windowNamed(child.toObject(), name);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

// The program's windows in the compositor's tree (get_tree): the process `pid`'s views.
std::vector<MappedWindow> windowsOf(const QJsonObject& node, qint64 pid) {
    std::vector<MappedWindow> found;
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject content = node.value(QStringLiteral("window_rect")).toObject();
        found.push_back(
            {node.value(QStringLiteral("name")).toString(),
             node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con"),
             QSize(content.value(QStringLiteral("width")).toInt(),
                   content.value(QStringLiteral("height")).toInt())});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            const std::vector<MappedWindow> inner = windowsOf(child.toObject(), pid);
            found.insert(found.end(), inner.begin(), inner.end());
        }
    }
    return found;
}

// Waits for `text` in the program's output while this thread answers the bus.
bool waitServing(RunningTalvor& app, const QByteArray& text, int ms = 60000) {
    return QTest::qWaitFor([&] { return app.waitFor(text, 50); }, ms);
}

class WaylandSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!compositor.whyNot().isEmpty()) {
            GTEST_SKIP() << "no headless Wayland compositor: " << compositor.whyNot().toStdString();
        }
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        }
        test::storeAnAlarmForTomorrow();
    }

    // SIGTERM: out cleanly, the alarm saved back.
    void expectCleanQuit(RunningTalvor& app) {
        test::forgetStoredAlarms();
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit()) << app.log();
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.log();
        EXPECT_EQ(app.process().exitCode(), 0) << app.log();
        EXPECT_TRUE(app.output().contains("Quitting on signal 15")) << app.log();
        EXPECT_TRUE(app.output().contains("Talvor Pro quit")) << app.log();
        EXPECT_EQ(test::storedAlarmTitles(), QStringList{QStringLiteral("dentist")}) << app.log();
    }

    // The program's windows the compositor shows now.
    std::vector<MappedWindow> mappedWindows(RunningTalvor& app) const {
        return windowsOf(QJsonDocument::fromJson(
                             compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                             .object(),
                         app.process().processId());
    }

    test::XdgSandbox sandbox;
    HeadlessCompositor compositor;
    const test::ScopedEnvVar display{"WAYLAND_DISPLAY", compositor.socket()};
};

using appWaylandSession = WaylandSession;

// No panel shows status items: they stay on the strip, a plain window the compositor maps,
// and the user is told once what would put them in the top bar.
TEST_F(appWaylandSession, WithoutAPanelTheStripShowsAndItsTimeMenuOpens) {
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("time-menu")});
    ASSERT_TRUE(app.waitFor("test time menu shown", 60000)) << app.log();
    EXPECT_TRUE(app.output().contains("test strip 'Talvor menu bar'")) << app.log();
    // Mapped as a band of its own size, not stretched over a tile of the screen.
    const QByteArray tree = compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")});
    const QJsonObject strip =
        windowNamed(QJsonDocument::fromJson(tree).object(), QStringLiteral("Talvor menu bar"));
    ASSERT_FALSE(strip.isEmpty()) << tree.toStdString();
    EXPECT_EQ(strip.value(QStringLiteral("type")).toString().toStdString(), "floating_con")
        << tree.toStdString();
    EXPECT_LT(
        strip.value(QStringLiteral("rect")).toObject().value(QStringLiteral("height")).toInt(), 100)
        << tree.toStdString();
    // Named as the menu entry, so that the compositor and docks show its icon and name.
    EXPECT_EQ(strip.value(QStringLiteral("app_id")).toString(),
              QStringLiteral("com.larkspindle.TalvorPro"))
        << tree.toStdString();
    EXPECT_EQ(app.output().count("gnome-shell-extension-appindicator"), 1) << app.log();
    expectCleanQuit(app);
}

// A tiling compositor tiles every window that does not say it floats: each window of a first
// start, those the time menu, the date item and the stopwatch's hot key open, and the time
// menu itself float at the size the program gave them as they showed.
TEST_F(appWaylandSession, EveryWindowFloatsAtTheSizeItAsksFor) {
    test::showEveryTimeMenuEntry();
    RunningTalvor app(
        RunningTalvor::OnWayland,
        test::DriverAction{QStringLiteral("time-menu-windows"), {QStringLiteral("--leave-open")}});
    const std::vector<MappedWindow> seen = test::windowsSeenAsTheyOpen(
        app, [&] { return mappedWindows(app); },
        {QStringLiteral("Talvor menu bar"), QStringLiteral("Welcome to Talvor"),
         QStringLiteral("Stopwatch"), QStringLiteral("Locations"),
         QStringLiteral("Talvor TimeFloat Window")});
    ASSERT_TRUE(app.output().contains("test time menu shown"));
    expectFloatingAtTheirOwnSize(seen, askedSizes(app.output()));
    std::cout << "windows seen:\n" << described(seen) << "\n";
    expectCleanQuit(app);
}

// At login the panel and the program start in either order: a panel that comes after the
// program takes the items from the strip, and gives them back when it goes, without a restart.
TEST_F(appWaylandSession, APanelThatComesLaterTakesTheItemsAndGivesThemBackWhenItGoes) {
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("nothing")});
    ASSERT_TRUE(app.waitFor("started", 60000)) << app.log();
    const auto stripMapped = [this] {
        return compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")})
            .contains("Talvor menu bar");
    };
    ASSERT_TRUE(QTest::qWaitFor(stripMapped, 30000)) << app.log();

    dbus::registerTypes();
    PanelWatcher watcher;
    watcher.acceptedPid = app.process().processId();
    ServedWatcher served(watcher);
    ASSERT_TRUE(served.served()) << "another watcher holds the name";
    ASSERT_TRUE(waitServing(app, "Desktop panel: a panel came")) << app.log();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.registered.size() >= 2; }, 20000))
        << "the time and date items\n"
        << app.log();
    for (const QString& service : watcher.registered) {
        EXPECT_EQ(propertyOf(service, QStringLiteral("Status")).toString(),
                  QStringLiteral("Active"))
            << "a blank item on the panel";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stripMapped(); }, 20000)) << app.log();

    served.withdraw();
    ASSERT_TRUE(waitServing(app, "Desktop panel: the panel went")) << app.log();
    EXPECT_TRUE(QTest::qWaitFor(stripMapped, 20000)) << app.log();
    expectCleanQuit(app);
}

// A panel that turns the items down would leave them nowhere, and the user with no way in:
// the strip shows them instead.
TEST_F(appWaylandSession, APanelThatRefusesTheItemsLeavesThemOnTheStrip) {
    dbus::registerTypes();
    PanelWatcher watcher;
    watcher.refuse = true;
    ServedWatcher served(watcher);
    ASSERT_TRUE(served.served()) << "another watcher holds the name";
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("nothing")});
    watcher.acceptedPid = app.process().processId();
    ASSERT_TRUE(waitServing(app, "Desktop panel: the panel refused the item")) << app.log();
    ASSERT_TRUE(waitServing(app, "Desktop panel: the panel did not show the items")) << app.log();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")})
                .contains("Talvor menu bar");
        },
        20000))
        << app.log();
    EXPECT_EQ(app.output().count("the panel did not show the items"), 1) << app.log();
    expectCleanQuit(app);
}

// With a panel on the bus the items go there, and the time item's menu is the time menu.
TEST_F(appWaylandSession, WithAPanelTheItemsGoToItAndTheTimeMenuTravelsOverDBus) {
    // No welcome window: the time menu is the only window then.
    test::skipTheWelcomeWindow();
    PanelOnTheBus panel;
    PanelWatcher& watcher = panel.watcher;
    ASSERT_TRUE(panel.served.served()) << "another watcher holds the name";
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("time-menu")});
    watcher.acceptedPid = app.process().processId();
    ASSERT_TRUE(waitServing(app, "test items in the desktop panel")) << app.log();
    const QString timeItem = waitForTheTimeItem(watcher);
    ASSERT_FALSE(timeItem.isEmpty()) << app.log();
    EXPECT_FALSE(compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")})
                     .contains("Talvor menu bar"))
        << "the strip shows beside the panel's items";

    // A click on the time item opens the time menu, with no window of ours to hang it on: it
    // floats all the same, at its own size.
    clickItem(timeItem, 640);
    std::vector<MappedWindow> windows;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            windows = mappedWindows(app);
            return !windows.empty();
        },
        20000))
        << app.log();
    expectFloatingAtTheirOwnSize(windows, askedSizes(app.output()));
    EXPECT_EQ(app.output().count("gnome-shell-extension-appindicator"), 0) << app.log();
    expectCleanQuit(app);
}

// The first click on the date item in the panel opens the mini calendar, and over it the
// question whether Talvor may show the calendars: the compositor stacks the question above
// the calendar and gives it the keyboard, so that its Allow button is there to press.
TEST_F(appWaylandSession, TheCalendarAccessQuestionOpensOverTheMiniCalendar) {
    test::skipTheWelcomeWindow();
    PanelOnTheBus panel;
    PanelWatcher& watcher = panel.watcher;
    ASSERT_TRUE(panel.served.served()) << "another watcher holds the name";
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("nothing")});
    watcher.acceptedPid = app.process().processId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.registered.size() >= 2; }, 60000))
        << "the time and date items\n"
        << app.log();
    // The date item is the one with a text and no menu: a click opens the calendar. The time
    // item's menu may not be served yet, and an item of an icon alone may have no menu either.
    const QString timeItem = waitForTheTimeItem(watcher);
    ASSERT_FALSE(timeItem.isEmpty()) << app.log();
    QString dateItem;
    for (const QString& service : watcher.registered) {
        if (service != timeItem && openMenuOf(service).isEmpty() &&
            !propertyOf(service, QStringLiteral("XAyatanaLabel")).toString().isEmpty()) {
            dateItem = service;
        }
    }
    ASSERT_FALSE(dateItem.isEmpty()) << app.log();
    const QDBusMessage clicked = clickItem(dateItem, 1200);

    // The program's floating windows, the topmost last, once the question shows.
    QJsonArray floating;
    QJsonObject question;
    const auto shown = [&] {
        const QJsonObject tree =
            QJsonDocument::fromJson(
                compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                .object();
        question = windowNamed(tree, QStringLiteral("Calendar Access"));
        floating = QJsonArray();
        const std::function<void(const QJsonObject&)> collect = [&](const QJsonObject& node) {
            for (const QJsonValue& f : node.value(QStringLiteral("floating_nodes")).toArray()) {
                if (f.toObject().value(QStringLiteral("pid")).toInteger() ==
                    app.process().processId()) {
                    floating.append(f);
                }
            }
            for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray()) {
                collect(child.toObject());
            }
        };
        collect(tree);
        return !question.isEmpty() && floating.size() >= 2;  // the calendar and the question
    };
    // Its last line: every line about the box has come.
    ASSERT_TRUE(waitServing(app, "test box 'Calendar Access' reads:"))
        << "clicked " << dateItem.toStdString() << " (" << clicked.errorMessage().toStdString()
        << ") of " <<
        [&] {
            QStringList said;
            for (const QString& service : watcher.registered) {
                said << service + QStringLiteral(": ") +
                            propertyOf(service, QStringLiteral("Title")).toString() +
                            QStringLiteral(" / ") +
                            propertyOf(service, QStringLiteral("XAyatanaLabel")).toString();
            }
            return said.join(QLatin1Char(' ')).toStdString();
        }()
        << "\n"
        << app.log();
    ASSERT_TRUE(QTest::qWaitFor(shown, 20000)) << app.log();
    EXPECT_TRUE(app.output().contains("test box 'Calendar Access' text fits")) << app.log();
    QStringList order;
    for (const QJsonValue& f : floating) {
        order << f.toObject().value(QStringLiteral("name")).toString();
    }
    EXPECT_EQ(order.last().toStdString(), "Calendar Access")
        << "stacked from the bottom: " << order.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown() && question.value(QStringLiteral("focused")).toBool(); }, 10000))
        << "the question has not the keyboard: " << order.join(QStringLiteral(", ")).toStdString();
    expectCleanQuit(app);
}

// A press on the date item highlights it until the button comes up. The first press opens the
// mini calendar and over it the question whether Talvor may show the calendars, which takes
// the release from the strip: the highlight still ends with the click, and the item does not
// stay highlighted once the calendar has closed.
TEST_F(appWaylandSession, TheDateItemsHighlightEndsWithItsClick) {
    test::skipTheWelcomeWindow();
    TestPointer pointer(compositor.socket());
    ASSERT_TRUE(pointer.whyNot().isEmpty()) << pointer.whyNot().toStdString();
    RunningTalvor app(RunningTalvor::OnWayland, test::DriverAction{QStringLiteral("strip-items")});
    ASSERT_TRUE(app.waitFor("test steps done", 60000)) << app.log();
    const QString said = QString::fromUtf8(app.output());
    // Where the program believes the strip and the date item are, and where the compositor
    // shows the strip's content: the item lies as far into it.
    const QRect believed = test::loggedFrame(said, QStringLiteral("strip 'Talvor menu bar'"));
    const QRect dateItem = test::loggedFrame(said, QStringLiteral("date item"));
    ASSERT_FALSE(believed.isEmpty() || dateItem.isEmpty()) << app.log();
    const QByteArray tree = compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")});
    const QJsonObject strip =
        windowNamed(QJsonDocument::fromJson(tree).object(), QStringLiteral("Talvor menu bar"));
    ASSERT_FALSE(strip.isEmpty()) << tree.toStdString();
    const auto point = [](const QJsonObject& node, const char* key) {
        const QJsonObject r = node.value(QLatin1String(key)).toObject();
        return QPoint(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt());
    };
    const QPoint content = point(strip, "rect") + point(strip, "window_rect");
    const QPoint onScreen = content + dateItem.center() - believed.topLeft();
    // What the program said meanwhile read first: the highlight's last word.
    const auto highlighted = [&app] {
        app.waitFor("test nothing more", 0);
        return app.output().lastIndexOf("test date highlight on") >
               app.output().lastIndexOf("test date highlight off");
    };
    const auto logged = [&app](const char* text) {
        return [&app, text] { return app.waitFor(text, 0); };
    };
    const auto questionShown = [&] {
        return !windowNamed(QJsonDocument::fromJson(
                                compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                                .object(),
                            QStringLiteral("Calendar Access"))
                    .isEmpty();
    };
    const auto waitStirring = [&](const std::function<bool()>& done, int ms) {
        return pointer.waitStirring(onScreen, done, ms);
    };
    const auto where = [&] {
        return "at " + std::to_string(onScreen.x()) + "," + std::to_string(onScreen.y()) +
               ", the strip's content at " + std::to_string(content.x()) + "," +
               std::to_string(content.y()) + "\n" + app.log();
    };
    ASSERT_TRUE(app.waitFor("test date highlight off", 10000)) << app.log();

    ASSERT_TRUE(pointer.move(onScreen));
    ASSERT_TRUE(waitStirring(logged("test pointer on the strip"), 10000))
        << "the pointer never came over the strip " << where();
    ASSERT_TRUE(pointer.click(onScreen));
    ASSERT_TRUE(waitStirring(logged("test strip pressed"), 10000))
        << "the press never reached the strip " << where();
    EXPECT_TRUE(waitStirring(logged("test date highlight on"), 10000)) << where();
    ASSERT_TRUE(waitStirring(questionShown, 20000)) << where();
    EXPECT_TRUE(waitStirring([&] { return !highlighted(); }, 5000))
        << "the date item stays highlighted after its click\n"
        << app.log();
    expectCleanQuit(app);
}

// The process `pid`'s floating windows in the compositor's tree, the topmost last.
QList<QJsonObject> floatingWindowsOf(const QJsonObject& node, qint64 pid) {
    QList<QJsonObject> found;
    for (const QJsonValue& f : node.value(QStringLiteral("floating_nodes")).toArray()) {
        if (f.toObject().value(QStringLiteral("pid")).toInteger() == pid) {
            found.append(f.toObject());
        }
    }
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray()) {
        found.append(floatingWindowsOf(child.toObject(), pid));
    }
    return found;
}

// The Google tab's "Google Login" without a Google client set up answers with a box, modal
// for the settings window. A click on the settings window has the compositor raise it and
// give it the keyboard; the box comes back on top with the keyboard, where the user sees it.
TEST_F(appWaylandSession, AModalBoxStaysAboveItsWindow) {
    test::skipTheWelcomeWindow();
    TestPointer pointer(compositor.socket());
    ASSERT_TRUE(pointer.whyNot().isEmpty()) << pointer.whyNot().toStdString();
    RunningTalvor app(RunningTalvor::OnWayland,
                      test::DriverAction{QStringLiteral("google-login-pressed")});
    ASSERT_TRUE(waitServing(app, "' reads: ")) << app.log();
    EXPECT_TRUE(app.output().contains("No Google client is set up")) << app.log();
    const qint64 pid = app.process().processId();
    QList<QJsonObject> floating;
    const auto look = [&] {
        floating = floatingWindowsOf(
            QJsonDocument::fromJson(
                compositor.ask({QStringLiteral("-t"), QStringLiteral("get_tree")}))
                .object(),
            pid);
    };
    const auto named = [&](const QJsonObject& w, const char* start) {
        return w.value(QStringLiteral("name")).toString().startsWith(QLatin1String(start));
    };
    const auto settings = [&] {
        const auto it = std::find_if(floating.cbegin(), floating.cend(), [&](const QJsonObject& w) {
            return named(w, "Talvor Settings");
        });
        return it != floating.cend() ? *it : QJsonObject();
    };
    // The box: the window over the settings window that is neither it nor the strip.
    const auto boxOnTopWithTheKeyboard = [&] {
        app.waitFor("test nothing more", 0);  // what the program said meanwhile, for the log
        look();
        if (floating.size() < 2 || settings().isEmpty()) {
            return false;
        }
        const QJsonObject& top = floating.last();
        return !named(top, "Talvor Settings") && !named(top, "Talvor menu bar") &&
               top.value(QStringLiteral("focused")).toBool();
    };
    const auto order = [&] {
        QStringList names;
        for (const QJsonObject& w : floating) {
            names << w.value(QStringLiteral("name")).toString() +
                         (w.value(QStringLiteral("focused")).toBool() ? QStringLiteral(" (focused)")
                                                                      : QString());
        }
        return names.join(QStringLiteral(", ")).toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor(boxOnTopWithTheKeyboard, 20000))
        << "the box as it opens, stacked from the bottom: " << order() << "\n"
        << app.log();

    // A click on the settings window, near its lower left corner, where the box does not
    // cover it: the compositor raises the window and gives it the keyboard.
    const auto corner = [](const QJsonObject& node, const char* key) {
        const QJsonObject r = node.value(QLatin1String(key)).toObject();
        return QPoint(
            r.value(QStringLiteral("x")).toInt(),
            r.value(QStringLiteral("y")).toInt() + r.value(QStringLiteral("height")).toInt());
    };
    const QPoint spot = corner(settings(), "rect") + QPoint(20, -20);
    // That click changes the focus only for a program that knows the box has it. Qt's Wayland
    // client (6.4) was seen, under load, to miss the activation of a window as it mapped, and
    // every one after it: the program then never hears of any window getting the keyboard, so
    // nothing it does can answer the click.
    if (!pointer.waitStirring(
            spot, [&app] { return app.waitFor("test focus on a modal box", 0); }, 10000)) {
        GTEST_SKIP() << "the toolkit never told the program that the box it showed has the "
                        "keyboard, which sway gave it\n"
                     << app.log();
    }
    ASSERT_TRUE(pointer.click(spot));
    EXPECT_TRUE(pointer.waitStirring(spot, boxOnTopWithTheKeyboard, 10000))
        << "clicked at " << spot.x() << "," << spot.y() << ", stacked from the bottom: " << order()
        << "\n"
        << app.log();
    expectCleanQuit(app);
}

}  // namespace
}  // namespace talvor

#include "WaylandSessionTest.moc"
