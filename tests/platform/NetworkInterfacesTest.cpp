#include "platform/NetworkInterfaces.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/QtPrinters.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace talvor::platform {
namespace {

// Whatever this machine has: every entry is numeric text of its own family, and the
// loopback interface carries the flag.
TEST(platformNetworkInterfaces, SystemListIsNumericAndFlagsLoopback) {
    SystemNetworkInterfaces system;
    const auto list = system.addresses();
    ASSERT_TRUE(list.has_value());
    for (const InterfaceAddress& a : *list) {
        SCOPED_TRACE((a.name + QLatin1Char(' ') + a.host).toStdString());
        EXPECT_FALSE(a.name.isEmpty());
        QHostAddress parsed;
        ASSERT_TRUE(parsed.setAddress(a.host));
        EXPECT_EQ(parsed.protocol() == QAbstractSocket::IPv4Protocol,
                  a.family == AddressFamily::IPv4);
        if (a.name == QStringLiteral("lo")) {
            EXPECT_TRUE(a.loopback);
        }
        if (parsed.isLoopback()) {
            EXPECT_TRUE(a.loopback);
        }
    }
}

// Addresses read from a web page: IPv4 only as written plainly, IPv6 in any form, each
// given back as the system writes it; the same answers as QHostAddress's parsing, with
// IPv4 held to its own writing.
TEST(platformNetworkInterfaces, NumericAddressIsTheSystemsWritingOfAnAddress) {
    struct Case {
        QString text;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        // Short, octal and hexadecimal forms name other addresses than they seem to.
        {"10.1", std::nullopt},
        {"010.0.0.1", std::nullopt},
        {"1.2.3.04", std::nullopt},
        {"0x0a.0.0.1", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4%eth0", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {QStringLiteral("1.2.3.4") + QChar(0) + QStringLiteral("junk"), std::nullopt},
        {"2001:db8::beef", "2001:db8::beef"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"::", "::"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"0:0:0:0:0:ffff:102:304", "::ffff:1.2.3.4"},
        {"64:ff9b::1.2.3.4", "64:ff9b::102:304"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"fe80::1%", "fe80::1"},
        {"fe80::1%a%b", std::nullopt},
        {"[::1]", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"", std::nullopt},
        {"Current IP Address", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(numericAddress(c.text), c.address);
        QHostAddress parsed;
        const bool qtTakes =
            parsed.setAddress(c.text) &&
            (parsed.protocol() == QAbstractSocket::IPv6Protocol || parsed.toString() == c.text);
        EXPECT_EQ(qtTakes ? std::optional<QString>(parsed.toString()) : std::nullopt, c.address);
    }
}

TEST(platformNetworkInterfaces, SharedListCanBeReplaced) {
    NetworkInterfaces* real = &NetworkInterfaces::shared();
    {
        test::FakeNetworkInterfaces fake(std::nullopt);
        EXPECT_EQ(&NetworkInterfaces::shared(), &fake);
        EXPECT_FALSE(NetworkInterfaces::shared().addresses().has_value());
    }
    EXPECT_EQ(&NetworkInterfaces::shared(), real);
}

}  // namespace
}  // namespace talvor::platform
