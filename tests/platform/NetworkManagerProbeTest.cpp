// The reachability probe against a NetworkManager of our own on the session bus (run under
// dbus-run-session), with routing tables of its own.

#include "platform/linux/SystemReachabilityProbe.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace talvor {
namespace {

using platform::kReachabilityReachable;
using platform::NetworkManagerProbe;

const QString kService = QString::fromLatin1(NetworkManagerProbe::kService);
const QString kPath = QString::fromLatin1(NetworkManagerProbe::kPath);
const QString kInterface = QString::fromLatin1(NetworkManagerProbe::kInterface);

class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Connectivity READ connectivity)
  public:
    uint value = 0;
    uint connectivity() const { return value; }
};

// One whose connectivity cannot be read.
class MuteNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
};

class NetworkManagerBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        }
        ASSERT_TRUE(dir.isValid());
        // The reachable table has a default route; the other only its subnet.
        const QByteArray header =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        write(QStringLiteral("reachable"),
              header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        write(QStringLiteral("unreachable"),
              header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    }
    void TearDown() override { leave(); }

    void write(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A probe whose routing table says `routes` (reachable or not), recording its calls.
    std::unique_ptr<NetworkManagerProbe> probe(bool reachableRoutes) {
        platform::RouteReachabilityProbe routes(
            dir.filePath(reachableRoutes ? QStringLiteral("reachable")
                                         : QStringLiteral("unreachable")),
            dir.filePath(QStringLiteral("no-ipv6")));
        auto p =
            std::make_unique<NetworkManagerProbe>(QDBusConnection::sessionBus(), std::move(routes));
        p->setChangeHandler([this](std::uint32_t flags) { calls.push_back(flags); });
        return p;
    }
    void serve(QObject* object) {
        ASSERT_TRUE(fakeBus.registerObject(kPath, object, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(fakeBus.registerService(kService));
        serving = true;
    }
    void leave() {
        if (serving) {
            fakeBus.unregisterService(kService);
            fakeBus.unregisterObject(kPath);
            serving = false;
        }
    }
    void emitSignal(const QString& interface, const QString& name, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createSignal(kPath, interface, name);
        m.setArguments(args);
        ASSERT_TRUE(fakeBus.send(m));
    }
    // Waits for a call with `flags`, the last one so far.
    bool calledWith(std::uint32_t flags) {
        return QTest::qWaitFor([&] { return !calls.empty() && calls.back() == flags; }, 5000);
    }
    static int managerLines(const test::LogCapture& log) {
        return static_cast<int>(log.lines().filter(QStringLiteral("NetworkManager")).size());
    }

    QTemporaryDir dir;
    QDBusConnection fakeBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("fake-network-manager"));
    FakeNetworkManager manager;
    bool serving = false;
    std::vector<std::uint32_t> calls;
};

using platformNetworkManagerBus = NetworkManagerBus;

// Full connectivity is reachable whatever the routes say; a portal, limited or no
// connectivity is not; "unknown" leaves it to the routes. The routes answer until the
// manager's answer comes.
TEST_F(platformNetworkManagerBus, ConnectivityGivesTheFlags) {
    struct Case {
        uint connectivity;
        bool reachableRoutes;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {4, false, kReachabilityReachable}, {2, true, 0},  {3, true, 0}, {1, true, 0},
        {0, true, kReachabilityReachable},  {0, false, 0},
    };
    serve(&manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectivity);
        SCOPED_TRACE(c.reachableRoutes ? "reachable routes" : "unreachable routes");
        manager.value = c.connectivity;
        calls.clear();
        test::LogCapture log;
        auto p = probe(c.reachableRoutes);
        EXPECT_EQ(p->flags(), c.reachableRoutes ? kReachabilityReachable : 0u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 5000));
        EXPECT_EQ(calls.front(), c.flags);
        EXPECT_EQ(p->flags(), c.flags);
        EXPECT_EQ(managerLines(log), 0);
    }
}

// Without a manager, or with one whose connectivity cannot be read, the routes answer and
// the log says so once.
TEST_F(platformNetworkManagerBus, AbsentOrMuteManagerLeavesItToTheRoutes) {
    MuteNetworkManager mute;
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "mute" : "absent");
        if (present) {
            serve(&mute);
        }
        for (const bool reachableRoutes : {true, false}) {
            calls.clear();
            test::LogCapture log;
            auto p = probe(reachableRoutes);
            ASSERT_TRUE(QTest::qWaitFor([&] { return managerLines(log) > 0; }, 5000));
            EXPECT_EQ(p->flags(), reachableRoutes ? kReachabilityReachable : 0u);
            EXPECT_EQ(managerLines(log), 1);
            EXPECT_TRUE(calls.empty());
        }
    }
    leave();
}

// The manager appears after the probe, changes its connectivity (in the standard signal
// with or without the value, or only by its state) and goes: each step is told, and once
// it has gone the routes answer.
TEST_F(platformNetworkManagerBus, FollowsTheManagerComingChangingAndGoing) {
    test::LogCapture log;
    auto p = probe(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return managerLines(log) > 0; }, 5000));

    manager.value = 4;
    serve(&manager);
    EXPECT_TRUE(calledWith(kReachabilityReachable));

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    manager.value = 1;
    emitSignal(
        properties, QStringLiteral("PropertiesChanged"),
        {kInterface, QVariantMap{{QStringLiteral("Connectivity"), QVariant(1u)}}, QStringList()});
    EXPECT_TRUE(calledWith(0));
    EXPECT_EQ(p->flags(), 0u);

    manager.value = 4;
    emitSignal(properties, QStringLiteral("PropertiesChanged"),
               {kInterface, QVariantMap(), QStringList{QStringLiteral("Connectivity")}});
    EXPECT_TRUE(calledWith(kReachabilityReachable));

    manager.value = 2;
    emitSignal(kInterface, QStringLiteral("StateChanged"), {QVariant(60u)});
    EXPECT_TRUE(calledWith(0));

    manager.value = 4;
    emitSignal(kInterface, QStringLiteral("StateChanged"), {QVariant(70u)});
    EXPECT_TRUE(calledWith(kReachabilityReachable));

    calls.clear();
    leave();
    EXPECT_TRUE(calledWith(0));
    EXPECT_EQ(p->flags(), 0u);
    EXPECT_EQ(managerLines(log), 1);
}

}  // namespace
}  // namespace talvor

#include "NetworkManagerProbeTest.moc"
