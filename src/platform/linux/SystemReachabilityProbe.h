#pragma once

#include "platform/ReachabilityProbe.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QSocketNotifier;

namespace talvor::platform {

// Hears the kernel's route, address and link changes through a routing netlink socket.
class KernelRouteWatcher : public QObject {
    Q_OBJECT
  public:
    explicit KernelRouteWatcher(QObject* parent = nullptr);
    ~KernelRouteWatcher() override;

    // Calls `changed` on the main loop after each batch of changes; false (with a log line)
    // when the socket cannot be opened.
    bool watch(std::function<void()> changed);

  private:
    void onReadable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> changed_;
};

// The routing table, read again each time the kernel says the routes changed.
class KernelRouteProbe : public ReachabilityProbe {
  public:
    KernelRouteProbe();
    std::optional<std::uint32_t> flags() const override { return routes_.flags(); }
    void setChangeHandler(ChangeHandler handler) override;

  private:
    RouteReachabilityProbe routes_;
    KernelRouteWatcher watcher_;
};

// NetworkManager's connectivity, read without waiting and followed through its change
// signals and its comings and goings on the bus. The routing table answers, and the
// kernel's route changes are heard, while NetworkManager is not on the bus, has not
// answered yet, cannot be read or does not know.
class NetworkManagerProbe : public QObject, public ReachabilityProbe {
    Q_OBJECT
  public:
    static constexpr const char* kService = "org.freedesktop.NetworkManager";
    static constexpr const char* kPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* kInterface = "org.freedesktop.NetworkManager";

    // Listens on `bus` (the system bus; tests give a private one).
    explicit NetworkManagerProbe(const QDBusConnection& bus,
                                 RouteReachabilityProbe routes = RouteReachabilityProbe(),
                                 QObject* parent = nullptr);
    ~NetworkManagerProbe() override;

    std::optional<std::uint32_t> flags() const override;
    void setChangeHandler(ChangeHandler handler) override;

    // The flags of NetworkManager's connectivity state; nullopt when it does not know.
    static std::optional<std::uint32_t> flagsForConnectivity(std::uint32_t connectivity);

  private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onStateChanged(uint state);

  private:
    void onOwnerChanged(const QString& newOwner);
    void readConnectivity();
    void setConnectivity(std::optional<std::uint32_t> connectivity);
    bool managerKnows() const;
    void notify();
    void logOnce(const QString& line);

    QDBusConnection bus_;
    RouteReachabilityProbe routes_;
    KernelRouteWatcher watcher_;
    QDBusServiceWatcher* serviceWatcher_;
    // NetworkManager's last answer; nullopt while there is none.
    std::optional<std::uint32_t> connectivity_;
    // Counts NetworkManager's owners: an answer from one that has since gone is dropped.
    std::uint64_t owner_ = 0;
    bool logged_ = false;
    ChangeHandler handler_;
};

// NetworkManager on the system bus (the routing table while it is away); without a system
// bus, the routing table with the kernel's changes (said once in the log).
std::unique_ptr<ReachabilityProbe> createSystemReachabilityProbe();

}  // namespace talvor::platform
