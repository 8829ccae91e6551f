/*
 * Turns the system's network state into reachability flags and tells a change handler when it may
 * have changed. KernelRouteWatcher opens a routing netlink socket and calls its callback after
 * each batch of kernel route, address and link messages. KernelRouteProbe passes that callback to
 * a RouteReachabilityProbe that answers from the routing table. NetworkManagerProbe reads
 * NetworkManager's Connectivity property over D-Bus without waiting for the reply, and follows it
 * through property, state and bus-owner signals. It falls back to the routing table whenever
 * NetworkManager gives no usable answer, so route changes reach the handler only during those
 * times.
 */
#include "SystemReachabilityProbe.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvor::platform {

// ---- KernelRouteWatcher

KernelRouteWatcher::KernelRouteWatcher(QObject* parent) : QObject(parent) {}

KernelRouteWatcher::~KernelRouteWatcher() {
    // The notifier is deleted before the descriptor is closed, so it never watches a closed
    // descriptor.
    delete notifier_;
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool KernelRouteWatcher::watch(std::function<void()> changed) {
    // A second call replaces the callback but keeps the socket that is already open.
    changed_ = std::move(changed);
    if (fd_ >= 0) {
        return true;
    }
    // The socket is non-blocking so that onReadable can drain it until recv fails with nothing
    // left to read.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        log(QStringLiteral("Network changes are not heard: no routing socket (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    // Membership in these groups makes the kernel send link changes, IPv4 and IPv6 route changes,
    // and address changes to this socket.
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                     RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        log(QStringLiteral("Network changes are not heard: routing socket refused (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The notifier has no Qt parent; the destructor deletes it.
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &KernelRouteWatcher::onReadable);
    return true;
}

// Every queued message is read and thrown away before the callback runs, so a burst of kernel
// messages gives one callback. If some were left unread, the notifier would fire again.
void KernelRouteWatcher::onReadable() {
    char buffer[8192];
    // The messages only say that something changed; the table is read again instead.
    while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
    if (changed_) {
        changed_();
    }
}

// ---- KernelRouteProbe

KernelRouteProbe::KernelRouteProbe() {
    // The route probe is told about each kernel change, and its own change handler, set through
    // setChangeHandler, reports the result.
    watcher_.watch([this] { routes_.routesChanged(); });
}

void KernelRouteProbe::setChangeHandler(ChangeHandler handler) {
    routes_.setChangeHandler(std::move(handler));
}

// ---- NetworkManagerProbe

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kConnectivity = QStringLiteral("Connectivity");
// Long enough for a NetworkManager busy starting; the routing table answers meanwhile.
constexpr int kReadTimeoutMs = 10000;

// NMConnectivityState.
enum Connectivity : std::uint32_t {
    kConnectivityUnknown = 0,
    kConnectivityNone = 1,
    kConnectivityPortal = 2,
    kConnectivityLimited = 3,
    kConnectivityFull = 4,
};

// Both error names mean that nobody owns NetworkManager's bus name. The caller uses this only to
// choose the log wording; either way it falls back to the routing table.
bool isAbsence(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

NetworkManagerProbe::NetworkManagerProbe(const QDBusConnection& bus, RouteReachabilityProbe routes,
                                         QObject* parent)
    : QObject(parent),
      bus_(bus),
      routes_(std::move(routes)),
      serviceWatcher_(new QDBusServiceWatcher(QString::fromLatin1(kService), bus_,
                                              QDBusServiceWatcher::WatchForOwnerChange, this)) {
    // Losing the bus owner, or a new one appearing, is heard here; the new owner is empty when
    // NetworkManager leaves.
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                onOwnerChanged(newOwner);
            });
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    bus_.connect(service, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    // Older NetworkManagers announce their state, not each property.
    bus_.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("StateChanged"),
                 this, SLOT(onStateChanged(uint)));
    // Route changes matter only while NetworkManager gives no usable answer. Otherwise its
    // connectivity alone decides flags(), so a route change cannot change the result.
    watcher_.watch([this] {
        if (!managerKnows()) {
            notify();
        }
    });
    // The first answer arrives later. Until then connectivity_ is nullopt and flags() follows the
    // routing table.
    readConnectivity();
}

NetworkManagerProbe::~NetworkManagerProbe() = default;

// Full connectivity gives reachable. Portal, limited and none give 0. Unknown, and any value
// outside the enum (for example 7), give nullopt, which sends the caller to the routing table.
std::optional<std::uint32_t> NetworkManagerProbe::flagsForConnectivity(std::uint32_t connectivity) {
    switch (connectivity) {
        case kConnectivityFull:
            return kReachabilityReachable;
        // Behind a captive portal nothing beyond it answers until one signs in there: as
        // unreachable as no network.
        case kConnectivityPortal:
        case kConnectivityLimited:
        case kConnectivityNone:
            return 0u;
        case kConnectivityUnknown:
        default:
            return std::nullopt;
    }
}

// For example, connectivity 0 (unknown) falls through to routes_.flags(), while connectivity 1
// gives 0 even if the routes look usable.
std::optional<std::uint32_t> NetworkManagerProbe::flags() const {
    if (connectivity_) {
        if (const std::optional<std::uint32_t> known = flagsForConnectivity(*connectivity_)) {
            return known;
        }
    }
    return routes_.flags();
}

void NetworkManagerProbe::setChangeHandler(ChangeHandler handler) {
    handler_ = std::move(handler);
}

bool NetworkManagerProbe::managerKnows() const {
    return connectivity_ && flagsForConnectivity(*connectivity_).has_value();
}

void NetworkManagerProbe::readConnectivity() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       kProperties, QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << kConnectivity;
    // Asking must not start a NetworkManager the system keeps stopped.
    get.setAutoStartService(false);
    // The watcher is parented to the probe, so a probe destroyed before the reply arrives takes
    // the pending watcher with it.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get, kReadTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, owner = owner_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (owner != owner_) {
                    return;
                }
                const QDBusPendingReply<QDBusVariant> reply = *w;
                if (reply.isError()) {
                    const QString name = reply.error().name();
                    logOnce(isAbsence(name)
                                ? QStringLiteral("NetworkManager is not running: the network "
                                                 "state follows the routing table until it is")
                                : QStringLiteral("NetworkManager's connectivity cannot be read "
                                                 "(%1): the network state follows the routing "
                                                 "table")
                                      .arg(reply.error().message()));
                    // Errors clear the stored answer, so flags() goes back to the routing table.
                    setConnectivity(std::nullopt);
                    return;
                }
                const QVariant value = reply.value().variant();
                // Only an unsigned 32-bit value is accepted; any other type is treated like a
                // failed read.
                if (value.metaType() != QMetaType::fromType<uint>()) {
                    logOnce(
                        QStringLiteral("NetworkManager's connectivity is not a number: the "
                                       "network state follows the routing table"));
                    setConnectivity(std::nullopt);
                    return;
                }
                setConnectivity(value.toUInt());
            });
}

void NetworkManagerProbe::onOwnerChanged(const QString& newOwner) {
    // The count goes up before anything else so that replies still in flight from the previous
    // owner are dropped.
    ++owner_;
    if (newOwner.isEmpty()) {
        logOnce(
            QStringLiteral("NetworkManager left the bus: the network state follows the "
                           "routing table until it comes back"));
        setConnectivity(std::nullopt);
        return;
    }
    readConnectivity();
}

void NetworkManagerProbe::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
    if (interface != QLatin1String(kInterface)) {
        return;
    }
    const auto found = changed.constFind(kConnectivity);
    // A new value of the expected type is used as it stands. A value of another type, or a
    // property that was only marked invalid, is read again with Get.
    if (found != changed.constEnd() && found->metaType() == QMetaType::fromType<uint>()) {
        setConnectivity(found->toUInt());
    } else if (found != changed.constEnd() || invalidated.contains(kConnectivity)) {
        readConnectivity();
    }
}

void NetworkManagerProbe::onStateChanged(uint) {
    readConnectivity();
}

void NetworkManagerProbe::setConnectivity(std::optional<std::uint32_t> connectivity) {
    // A repeated value does not reach the handler, so signals that repeat the same state cost
    // nothing.
    if (connectivity == connectivity_) {
        return;
    }
    connectivity_ = connectivity;
    notify();
}

void NetworkManagerProbe::notify() {
    if (handler_) {
        // When neither NetworkManager nor the routing table knows, the handler gets 0.
        handler_(flags().value_or(0));
    }
}

void NetworkManagerProbe::logOnce(const QString& line) {
    // Only the first line this object logs is ever written, whichever of the messages it is;
    // logged_ is never reset.
    if (!logged_) {
        logged_ = true;
        log(line);
    }
}

// ---- the system's probe

std::unique_ptr<ReachabilityProbe> createSystemReachabilityProbe() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        log(QStringLiteral(
            "No system bus: the network state follows the routing table and its changes"));
        return std::make_unique<KernelRouteProbe>();
    }
    // When the system bus exists but NetworkManager is absent, NetworkManagerProbe still falls
    // back to the routing table.
    return std::make_unique<NetworkManagerProbe>(bus);
}

}  // namespace talvor::platform
