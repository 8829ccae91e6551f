#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace talvor::platform {

enum class AddressFamily { IPv4, IPv6 };

// One address of one network interface, as the system lists it.
struct InterfaceAddress {
    QString name;  // "eth0"
    AddressFamily family = AddressFamily::IPv4;
    QString host;  // numeric text; link-local IPv6 carries its scope ("fe80::1%eth0")
    bool loopback = false;

    bool operator==(const InterfaceAddress&) const = default;
};

// `text` as the system writes the address it names, for an address read from elsewhere (a
// web page): IPv4 only in its plain dotted form ("10.0.0.1", not "10.1" or "010.0.0.1"), so
// that what is shown is what was sent; IPv6 in any form, shortened ("2001:DB8:0::1" gives
// "2001:db8::1"), its scope kept ("fe80::1%eth0"). Nullopt for any other text.
std::optional<QString> numericAddress(const QString& text);

// The machine's interface addresses (IPv4 and IPv6 only).
class NetworkInterfaces {
  public:
    virtual ~NetworkInterfaces();

    // In the system's order; nullopt when the list cannot be read.
    virtual std::optional<std::vector<InterfaceAddress>> addresses() const = 0;

    // The process-wide list; tests put a fake in its place (nullptr: the real one).
    static NetworkInterfaces& shared();
    static void setShared(NetworkInterfaces* interfaces);
};

// getifaddrs, with each address turned into numeric text by getnameinfo.
class SystemNetworkInterfaces : public NetworkInterfaces {
  public:
    std::optional<std::vector<InterfaceAddress>> addresses() const override;
};

}  // namespace talvor::platform
