#include "AlarmsTestSupport.h"
#include "support/SkipInCI.h"
#include "support/TestEnvironment.h"

#include "alarms/UserNotificationCenter.h"
#include "support/FakeSoundPlayer.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QStandardPaths>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace talvor::test {

// The freedesktop notification service, as far as a client sees it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    using QObject::QObject;

  public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        // Other test programs on the shared bus notify too (a copy of the program telling
        // of the alarms it leaves at quit): only this test's notifications count.
        if (!accepts(summary, body)) {
            return 2;
        }
        received = {appName,
                    QString::number(replacesId),
                    appIcon,
                    summary,
                    body,
                    actions.join(QLatin1Char(',')),
                    hints.value(QStringLiteral("desktop-entry")).toString(),
                    QString::number(expireTimeout)};
        emit notified();
        return 1;
    }

  signals:
    void notified();

  public:
    QStringList received;
    std::function<bool(const QString& summary, const QString& body)> accepts =
        [](const QString& summary, const QString&) { return summary == QLatin1String("Zephyrel"); };
};

namespace {

TEST(alarmsDesktopNotifications, ANotificationReachesTheNotificationService) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
    }
    QDBusConnection server = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("talvor-fake-notifications"));
    ASSERT_TRUE(server.isConnected());
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
    if (!server.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        test::maySkipInCI(
            "another test program on the shared session bus may hold the notification service");
        GTEST_SKIP() << "a notification service already runs on this bus";
    }
    QSignalSpy spy(&fake, &FakeNotificationServer::notified);

    EXPECT_TRUE(showDesktopNotification(UserNotification{QStringLiteral("Zephyrel"),
                                                         QStringLiteral("Mon, 7:00 AM"),
                                                         QStringLiteral("Tea & cake"), Date()}));
    ASSERT_TRUE(spy.wait(10000));
    // Named as the menu entry, with its icon, and the entry named for the service to group by.
    ASSERT_EQ(fake.received.size(), 8);
    EXPECT_FALSE(fake.received[2].isEmpty()) << "no icon";
    fake.received[2].clear();
    EXPECT_EQ(fake.received,
              QStringList({"Talvor Pro", "0", "", "Zephyrel", "Mon, 7:00 AM\nTea & cake", "",
                           "com.larkspindle.TalvorPro", "-1"}));

    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("talvor-fake-notifications"));
}

// Without a notification service (a bare window manager, a daemon that died) a notification
// is not lost without a word: the first refusal after the service went is logged, once.
TEST(alarmsDesktopNotifications, ANotificationServiceGoneIsLoggedOnce) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
    }
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    if (QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            service)) {
        GTEST_SKIP() << "the bus would start a notification service";
    }
    const QString name = QStringLiteral("talvor-fake-notifications-gone");
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    FakeNotificationServer fake;
    fake.accepts = [](const QString&, const QString& body) {
        return body.startsWith(QLatin1String("Dentist"));
    };
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
    if (!server.registerService(service)) {
        test::maySkipInCI(
            "another test program on the shared session bus may hold the notification service");
        GTEST_SKIP() << "a notification service already runs on this bus";
    }
    const UserNotification n{QStringLiteral("Minnow"), QStringLiteral("Dentist"),
                             QStringLiteral("begins at 9:00"), Date()};
    test::LogCapture log;
    const auto said = [&log] {
        return log.lines().filter(QStringLiteral("No notification service")).size();
    };
    // The Alarms pane's question for alarms after a quit: a service runs.
    EXPECT_TRUE(UserTimerNotificationCenter::notificationServiceAnswers());
    // Taken while the service runs: nothing said, to the log or to the caller.
    // Shared with the answers: one that comes after a failed wait finds it alive.
    const auto notShownCount = std::make_shared<int>(0);
    const auto count = [notShownCount] { ++*notShownCount; };
    const int& notShown = *notShownCount;
    QSignalSpy spy(&fake, &FakeNotificationServer::notified);
    EXPECT_TRUE(showDesktopNotification(n, 0, count));
    ASSERT_TRUE(spy.wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(said(), 0);
    EXPECT_EQ(notShown, 0);

    server.unregisterService(service);
    QDBusConnection::disconnectFromBus(name);
    EXPECT_FALSE(UserTimerNotificationCenter::notificationServiceAnswers())
        << "none runs, and none would start";
    EXPECT_TRUE(showDesktopNotification(n, 0, count)) << "sent; the answer comes later";
    EXPECT_TRUE(showDesktopNotification(n, 0, count));
    ASSERT_TRUE(QTest::qWaitFor([&] { return said() > 0 && notShown == 2; }, 10000))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(200);
    EXPECT_EQ(said(), 1);
    EXPECT_EQ(notShown, 2) << "each one not shown is the caller's to show";
}

// At quit the notice of alarms left behind waits until the service has taken it: the
// process ends right after. The service answers from a thread of its own, as another
// process would while this one waits.
TEST(alarmsDesktopNotifications, AQuitNoticeIsTakenBeforeTheCallReturns) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
    }
    const QString name = QStringLiteral("talvor-fake-notifications-thread");
    std::unique_ptr<FakeNotificationServer> fake;
    // Written by the service thread before it releases `ready`, read here only after.
    bool registered = false;
    // What the service took, handed over as its thread ends.
    QStringList received;
    QSemaphore ready;
    std::unique_ptr<QThread> service(QThread::create([&] {
        QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        fake = std::make_unique<FakeNotificationServer>();
        fake->accepts = [](const QString&, const QString& body) {
            return body.endsWith(QLatin1String("Mon, 4:05 PM  Tea"));
        };
        registered = server.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           fake.get(), QDBusConnection::ExportAllSlots) &&
                     server.registerService(QStringLiteral("org.freedesktop.Notifications"));
        ready.release();
        QEventLoop loop;
        loop.exec();
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        received = fake->received;
        fake.reset();
    }));
    service->start();
    ready.acquire();
    // Only a service of this process's own counts: one another test program holds would take
    // the notice, and this one would never see it.
    if (!registered) {
        service->quit();
        service->wait();
        QDBusConnection::disconnectFromBus(name);
        test::maySkipInCI(
            "another test program on the shared session bus may hold the notification service");
        GTEST_SKIP() << "the notification service could not be had on this bus";
    }

    EXPECT_TRUE(showDesktopNotification(
        UserNotification{QStringLiteral("Talvor Pro"),
                         QStringLiteral("1 alarm will not ring while Talvor is closed"),
                         QStringLiteral("Mon, 4:05 PM  Tea"), Date()},
        // The round trip through the bus, not the limit, is what is tested: room for a busy
        // machine.
        10000));
    service->quit();
    service->wait();
    QDBusConnection::disconnectFromBus(name);
    ASSERT_EQ(received.size(), 8);
    EXPECT_EQ(received[4],
              QStringLiteral("1 alarm will not ring while Talvor is closed\nMon, 4:05 PM  Tea"));
}

// A ringing alarm, and an alarm handed over at quit, reach the notification service.
class alarmsDbusNotify : public AlarmsTest {
  protected:
    void SetUp() override {
        AlarmsTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
        }
        server_.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                      QStringLiteral("talvor-fake-notify")));
        ASSERT_TRUE(server_->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                            &fake_, QDBusConnection::ExportAllSlots));
        if (!server_->registerService(QStringLiteral("org.freedesktop.Notifications"))) {
            test::maySkipInCI(
                "another test program on the shared session bus may hold the notification service");
            GTEST_SKIP() << "a notification service already runs on this bus";
        }
        registered_ = true;
    }
    void TearDown() override {
        if (server_) {
            if (registered_) {
                server_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            }
            server_.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("talvor-fake-notify"));
        }
        AlarmsTest::TearDown();
    }
    std::optional<QDBusConnection> server_;
    FakeNotificationServer fake_;
    bool registered_ = false;
};

TEST_F(alarmsDbusNotify, ARingingAlarmIsShownByTheNotificationService) {
    FakeSoundSystem sounds(scheduler_);
    controller_.setNotifier({});  // the real one: the session bus
    QSignalSpy spy(&fake_, &FakeNotificationServer::notified);
    auto tea = dateAlarm(at("2024-03-04T10:00:00"));
    tea->setTitle(QStringLiteral("Tea"));
    controller_.scheduleAlarm(tea);
    scheduler_.advanceBy(1.0);
    ASSERT_TRUE(tea->isTriggered());
    ASSERT_TRUE(spy.wait(10000));
    ASSERT_EQ(fake_.received.size(), 8);
    fake_.received[2].clear();  // the icon: its own case above
    EXPECT_EQ(fake_.received, QStringList({"Talvor Pro", "0", "", "Zephyrel", "Mon, 10:00 AM\nTea",
                                           "", "com.larkspindle.TalvorPro", "-1"}));
    controller_.clearFromMenu(tea);
    scheduler_.runPosted();
}

TEST_F(alarmsDbusNotify, TheHandedOverCommandShowsTheAlarmAsWritten) {
    if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) {
        GTEST_SKIP() << "needs gdbus";
    }
    QSignalSpy spy(&fake_, &FakeNotificationServer::notified);
    const UserNotification n{QStringLiteral("Zephyrel"), QStringLiteral("Mon, 7:00 AM"),
                             QStringLiteral("Tea \"Earl Grey\" & 'cake' $(true) 42"), Date()};
    const QStringList command = UserTimerNotificationCenter::command(n, QString());
    QProcess run;
    run.start(command.front(), command.mid(1));
    ASSERT_TRUE(spy.wait(10000)) << run.readAllStandardError().toStdString();
    run.waitForFinished(10000);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    ASSERT_EQ(fake_.received.size(), 8);
    EXPECT_EQ(fake_.received[0], QStringLiteral("Talvor Pro"));
    EXPECT_FALSE(fake_.received[2].isEmpty()) << "no icon";
    EXPECT_EQ(fake_.received[6], QStringLiteral("com.larkspindle.TalvorPro"));
    EXPECT_EQ(fake_.received[3], QStringLiteral("Zephyrel"));
    EXPECT_EQ(fake_.received[4],
              QStringLiteral("Mon, 7:00 AM\nTea \"Earl Grey\" & 'cake' $(true) 42"));
}

}  // namespace
}  // namespace talvor::test

#include "DesktopNotificationDbusTest.moc"
