/*
 * Reads the machine's IPv4 and IPv6 interface addresses through getifaddrs, and rewrites address
 * text read from elsewhere into the system's numeric form. numericAddress parses text with
 * inet_pton and writes it back with inet_ntop, and takes IPv4 only when that round trip returns
 * the text unchanged. shared() returns the object given to setShared if there is one, else a
 * single system reader that lives for the whole process.
 */
#include "NetworkInterfaces.h"

#include "Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace talvor::platform {
namespace {
// Read by shared() on each call. Only the raw pointer is stored, so whoever calls setShared keeps
// ownership and must keep the object alive while it is set.
std::atomic<NetworkInterfaces*> gOverride{nullptr};

std::optional<QString> written(int family, const QByteArray& text) {
    // Holds either family's binary form: inet_pton writes 4 bytes for AF_INET and 16 for AF_INET6.
    unsigned char address[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN] = {};
    // inet_pton stops at a NUL: nothing after one may pass unseen.
    if (text.contains('\0') || ::inet_pton(family, text.constData(), address) != 1 ||
        ::inet_ntop(family, address, out, sizeof out) == nullptr) {
        return std::nullopt;
    }
    return QString::fromLatin1(out);
}
}  // namespace

std::optional<QString> numericAddress(const QString& text) {
    // inet_pton takes IPv4 in its dotted form only, whose writing is its own.
    if (std::optional<QString> ipv4 = written(AF_INET, text.toUtf8()); ipv4 && *ipv4 == text) {
        return ipv4;
    }
    // The scope is whatever follows the last "%": a name or a number, kept as it is.
    const qsizetype percent = text.lastIndexOf(QLatin1Char('%'));
    std::optional<QString> ipv6 =
        written(AF_INET6, (percent < 0 ? text : text.left(percent)).toUtf8());
    // An empty scope is dropped, so "fe80::1%" gives "fe80::1", while "fe80::1%eth0" gives
    // "fe80::1" followed by "%eth0".
    if (ipv6 && percent >= 0 && percent + 1 < text.size()) {
        *ipv6 += text.mid(percent);
    }
    return ipv6;
}

NetworkInterfaces::~NetworkInterfaces() = default;

NetworkInterfaces& NetworkInterfaces::shared() {
    if (NetworkInterfaces* overridden = gOverride.load()) {
        return *overridden;
    }
    static SystemNetworkInterfaces real;
    return real;
}

void NetworkInterfaces::setShared(NetworkInterfaces* interfaces) {
    gOverride.store(interfaces);
}

std::optional<std::vector<InterfaceAddress>> SystemNetworkInterfaces::addresses() const {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        // The message is logged once per process however often the listing fails, so repeated
        // calls do not repeat it.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) {
            log(QStringLiteral("Cannot list the network interfaces: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        return std::nullopt;
    }
    std::vector<InterfaceAddress> result;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) {
            continue;
        }
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        // getnameinfo needs the size of the family's own socket address structure.
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(a->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0) {
            // An address that cannot be written numerically is skipped, and the rest of the list
            // is still returned.
            continue;
        }
        result.push_back({QString::fromLocal8Bit(a->ifa_name),
                          family == AF_INET ? AddressFamily::IPv4 : AddressFamily::IPv6,
                          QString::fromLatin1(host), (a->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return result;
}

}  // namespace talvor::platform
