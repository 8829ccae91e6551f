// An event reminder reaches the desktop's notification service at its minute.
#include "calendar/AppleCal.h"
#include "calendar/Reminder.h"
#include "calendar/VdirCalendarStore.h"
#include "foundation/TimedEvent.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"
#include "support/ScopedMachineZone.h"
#include "support/SkipInCI.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace talvor::test {

// The freedesktop notification service, as far as a client sees it. Programs of other tests
// share the test bus and notify too: only this process's notices count.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    using QObject::QObject;

  public slots:
    // The parameters follow the service's Notify call. Replace id, icon, actions, hints and
    // timeout are ignored. The sender's unique bus name is resolved to a process id, and a notice
    // from another process returns 0 without being recorded or signalled. Every accepted notice
    // returns id 1.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        if (connection().interface()->servicePid(message().service()) !=
            QCoreApplication::applicationPid()) {
            return 0;
        }
        received.append({appName, summary, body});
        emit notified();
        return 1;
    }

  signals:
    // Emitted after the notice is stored, so a QSignalSpy wait that returns true can index
    // received at once.
    void notified();

  public:
    // Each entry holds the application name, the summary and the body, in that order.
    QList<QStringList> received;
};

namespace {

// Takes the shared clock, scheduler and back end back, also when an assertion ends the test
// early: a dangling shared clock would crash the next test.
struct SharedStateReset {
    SharedStateReset() = default;
    SharedStateReset(const SharedStateReset&) = delete;
    SharedStateReset& operator=(const SharedStateReset&) = delete;
    // Locals are destroyed in reverse order of declaration. Declared after the clock and
    // scheduler, this object runs first, while they still exist. It removes the back end, then the
    // event list, then the clock.
    ~SharedStateReset() {
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
        TimedEventList::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }
};

// An ISO string with a Z suffix is read as UTC.
Date at(const char* iso) {
    return Date::fromQDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

TEST(calendarReminderDbus, ANotifyArrivesAtTheRemindersMinute) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
    }
    // The fake is served on its own named connection. The reminder posts through the default
    // session connection of the same process, so the process id check in Notify accepts it.
    const QString connectionName = QStringLiteral("talvor-fake-reminder-notifications");
    QDBusConnection server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    ASSERT_TRUE(server.isConnected());
    FakeNotifications fake;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
    // Registering fails when another process already owns the service name.
    if (!server.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        test::maySkipInCI(
            "another test program on the shared session bus may hold the notification service");
        GTEST_SKIP() << "a notification service already runs on this bus";
    }

    {
        // Lisbon keeps summer time (UTC+1) in July, so a 09:30Z start reads 10:30 in the body.
        ScopedMachineZone machine{"Europe/Lisbon", "en_GB"};
        // The clock starts before the 09:00:00Z reminder time, so scheduleIfAfter schedules it.
        FakeClock clock{at("2024-07-01T08:58:10Z"), QTimeZone("Europe/Lisbon")};
        platform::Clock::setShared(&clock);
        ManualScheduler scheduler{clock};
        TimedEventList::setShared(TimedEventList::create(scheduler));
        const SharedStateReset reset;
        QSignalSpy spy(&fake, &FakeNotifications::notified);

        auto standUp = CalEvent::initWithStartTime(at("2024-07-01T09:30:00Z"), 900,
                                                   QStringLiteral("Stand-up"), QString(), nullptr);
        auto reminder =
            Reminder::reminderForEvent(standUp, Reminder::Display, at("2024-07-01T09:00:00Z"));
        reminder->scheduleIfAfter(clock.now());

        // One second before the reminder minute nothing may be posted. The 300 ms wait gives a
        // wrongly sent D-Bus call time to arrive.
        scheduler.advanceTo(at("2024-07-01T08:59:59Z"));
        EXPECT_FALSE(spy.wait(300));
        // The call crosses the bus asynchronously, so the spy waits up to ten seconds for it.
        scheduler.advanceTo(at("2024-07-01T09:00:01Z"));
        ASSERT_TRUE(spy.wait(10000));
        ASSERT_EQ(fake.received.size(), 1);
        // The body joins the event title and its start with a newline.
        EXPECT_EQ(fake.received[0],
                  QStringList({"Talvor Pro", "Minnow", "Stand-up\nBegins on July 1 at 10:30"}));

        // The reminder is dropped inside the scope, before reset clears the shared list and clock.
        reminder.reset();
    }
    // Giving up the name and connection lets later tests on the same bus register the service.
    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(connectionName);
}

TEST(calendarReminderDbus, TheAlarmOfAnEventInTheCalendarFoldersIsAnnounced) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
    }
    const QString connectionName = QStringLiteral("talvor-fake-local-reminder-notifications");
    QDBusConnection server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    ASSERT_TRUE(server.isConnected());
    FakeNotifications fake;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
    if (!server.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        test::maySkipInCI(
            "another test program on the shared session bus may hold the notification service");
        GTEST_SKIP() << "a notification service already runs on this bus";
    }

    {
        ScopedMachineZone machine{"Europe/Lisbon", "en_GB"};
        // The alarm is at 10:40Z, long after this start, so loading and scheduling happen well
        // before it.
        FakeClock clock{at("2024-07-01T08:00:00Z"), QTimeZone("Europe/Lisbon")};
        platform::Clock::setShared(&clock);
        ManualScheduler scheduler{clock};
        TimedEventList::setShared(TimedEventList::create(scheduler));
        const SharedStateReset reset;
        QSignalSpy spy(&fake, &FakeNotifications::notified);

        QTemporaryDir root;
        // The store looks at the temporary root, which is given a home folder first.
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/home")));
        platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
        platform::UserDefaults defaults{prefs};
        VdirCalendarStore store({root.path()});
        store.setDefaults(&defaults);
        // Without the authorized status recorded in these defaults, the event could not be
        // created.
        platform::CalendarStore::setAuthorizationStatus(defaults,
                                                        platform::CalendarAccess::Authorized);
        AppleCal local(&store);
        CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &local);
        // Made as the new-event form makes it: a reminder 20 minutes before.
        std::optional<bool> made;
        // The event runs 11:00Z to 11:30Z, 12:00 in Lisbon. Twenty minutes before puts the alarm
        // at 10:40Z. If the callback does not run before this call returns, made stays nullopt and
        // the assert fails.
        local.createNewEventForSource(local.getLocalEventCalendars_Parsed().at(0),
                                      QStringLiteral("Dentist"), QString(), false,
                                      at("2024-07-01T11:00:00Z"), at("2024-07-01T11:30:00Z"), -1,
                                      20, 1, [&](bool ok, auto) { made = ok; });
        ASSERT_EQ(made, true);
        // The feed reads its alarms from the installed back end and must be kept alive for them to
        // fire.
        auto feed = ReminderFeed::start(defaults);

        // Ten seconds before 10:40Z nothing may arrive.
        scheduler.advanceTo(at("2024-07-01T10:39:50Z"));
        EXPECT_FALSE(spy.wait(300));
        scheduler.advanceTo(at("2024-07-01T10:40:01Z"));
        ASSERT_TRUE(spy.wait(10000));
        ASSERT_EQ(fake.received.size(), 1);
        EXPECT_EQ(fake.received[0],
                  QStringList({"Talvor Pro", "Minnow", "Dentist\nBegins on July 1 at 12:00"}));

        // The feed goes before the back end and store it reads from.
        feed.reset();
    }
    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace
}  // namespace talvor::test

#include "ReminderDbusTest.moc"
