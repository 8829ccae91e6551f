// The session bus the process reaches: on the test's private bus (label dbus).
#include "platform/SessionBus.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace talvor::platform {
namespace {

// Qt's own session connection, which its accessibility bridge opens before the first frame
// in any case, serves the bus pinned at start-up: one handshake with the bus, not two.
// Another address gets a connection of its own.
TEST(platformSessionBus, ThePinnedBusIsReachedThroughQtsOwnConnection) {
    ASSERT_TRUE(SessionBus::address().has_value());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    SessionBus::pinAddress();
    EXPECT_EQ(SessionBus::connection().name(), QDBusConnection::sessionBus().name());
    const test::ScopedEnvVar other("DBUS_SESSION_BUS_ADDRESS",
                                   QStringLiteral("unix:path=/nonexistent/talvor-test-bus"));
    EXPECT_NE(SessionBus::connection().name(), QDBusConnection::sessionBus().name());
}

}  // namespace
}  // namespace talvor::platform
