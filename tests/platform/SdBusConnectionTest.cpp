// The main thread's own bus connection (the panel items'), against a bus daemon of the test's
// own: it answers from the event loop, and a bus that goes away, or is not there, is said
// once and leaves nothing spinning.

#include "platform/linux/SdBusConnection.h"
#include "support/TestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::SdBusConnection;

// A session bus of the test's own, so that the test may end it.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return;
        }
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (process_.waitForStarted(5000) &&
            QTest::qWaitFor([&] { return process_.canReadLine(); }, 10000)) {
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
        }
    }
    ~PrivateBus() { end(); }
    const QString& address() const { return address_; }
    void end() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }

  private:
    QProcess process_;
    QString address_;
};

// An object of the connection's that answers Ping-like calls, so a client can see it served.
int answerEcho(sd_bus_message* call, void*, sd_bus_error*) {
    const char* text = nullptr;
    const int r = sd_bus_message_read(call, "s", &text);
    return r < 0 ? r : sd_bus_reply_method_return(call, "s", text);
}

const sd_bus_vtable kEcho[] = {SD_BUS_VTABLE_START(0),
                               SD_BUS_METHOD("Echo", "s", "s", answerEcho, 0), SD_BUS_VTABLE_END};

// Passes of the event loop over `ms`: a socket left readable and unread would make thousands.
int loopPassesOver(int ms) {
    int passes = 0;
    QObject counter;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     &counter, [&passes] { ++passes; });
    QTest::qWait(ms);
    return passes;
}

TEST(platformSdBusConnection, ServesFromTheEventLoopAndSaysOnceWhenTheBusGoes) {
    PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup-deps installs it)";
    }
    test::ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QString why;
    std::unique_ptr<SdBusConnection> connection = SdBusConnection::openSession(&why);
    ASSERT_NE(connection, nullptr) << why.toStdString();
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(
        sd_bus_add_object_vtable(connection->bus(), &slot, "/echo", "test.Echo", kEcho, nullptr),
        0);
    platform::SdBusSlot echo(slot);
    const char* unique = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sd_bus_get_unique_name(connection->bus(), &unique) >= 0; }, 10000));

    QDBusConnection client =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("sdbus-test-client"));
    ASSERT_TRUE(client.isConnected());
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromUtf8(unique), QStringLiteral("/echo"),
                                       QStringLiteral("test.Echo"), QStringLiteral("Echo"));
    call << QStringLiteral("tick");
    QDBusPendingCallWatcher answer(client.asyncCall(call, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 10000));
    EXPECT_EQ(answer.reply().arguments().value(0).toString(), QStringLiteral("tick"))
        << answer.reply().errorMessage().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("sdbus-test-client"));

    QStringList lost;
    QObject::connect(connection.get(), &SdBusConnection::lost,
                     [&lost](const QString& reason) { lost << reason; });
    bus.end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 10000));
    EXPECT_FALSE(connection->isOpen());
    EXPECT_LT(loopPassesOver(300), 50) << "the closed socket keeps the loop awake";
    EXPECT_EQ(lost.size(), 1) << lost.join(QLatin1Char('\n')).toStdString();
    // Sending after the loss is harmless.
    sd_bus_emit_signal(connection->bus(), "/echo", "test.Echo", "Gone", nullptr);
    connection->sent();
}

TEST(platformSdBusConnection, NoBusIsAnErrorNotAConnection) {
    const QByteArray nowhere = "unix:path=" + QDir::tempPath().toUtf8() + "/talvor-no-bus-here";
    test::ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(nowhere));
    QString why;
    EXPECT_EQ(SdBusConnection::openSession(&why), nullptr);
    EXPECT_FALSE(why.isEmpty());
}

}  // namespace
}  // namespace talvor
