#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>

#include <systemd/sd-bus.h>

class QSocketNotifier;

namespace talvor::platform {

// Releases an sd-bus slot (a vtable, a pending call, a name request): dropping it takes the
// object off the bus or forgets the call's answer.
struct SdBusSlotRelease {
    void operator()(sd_bus_slot* slot) const;
};
using SdBusSlot = std::unique_ptr<sd_bus_slot, SdBusSlotRelease>;

// A session bus connection that the thread which made it reads and writes itself, from its
// Qt event loop. Qt D-Bus reads and writes every message on a thread of its own, so a
// message sent and the answer to a read cost that thread's wakes besides ours; a panel that
// reads an item back at every tick makes that the larger part of what the program costs.
// sd-bus is not thread-safe: use the connection on its thread only.
class SdBusConnection : public QObject {
    Q_OBJECT
  public:
    // The session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), or nullptr with
    // the reason in `error`. Connecting does not wait for the bus: the greeting and anything
    // sent before it is done go out from the event loop.
    static std::unique_ptr<SdBusConnection> openSession(QString* error);
    // Closes without waiting for what is still unsent; the bus drops the names it held.
    ~SdBusConnection() override;

    sd_bus* bus() const { return bus_; }
    bool isOpen() const { return !closed_; }
    // Call after sending: what the socket did not take at once goes when it can.
    void sent();

  signals:
    // The bus closed the connection (or it failed): nothing more is sent or heard.
    void lost(const QString& reason);

  private:
    explicit SdBusConnection(sd_bus* bus);
    void process();
    void arm();
    void close(const QString& reason);

    sd_bus* bus_ = nullptr;
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
    QTimer timeout_;
    bool processing_ = false;
    bool closed_ = false;
};

// Qt values into and out of sd-bus messages; each returns sd-bus's result (negative: failed).
namespace sdbus {
int appendString(sd_bus_message* message, const QString& text);
// A variant of a string, a boolean, an integer or bytes (the values menus carry).
int appendVariant(sd_bus_message* message, const QVariant& value);
int appendVariantMap(sd_bus_message* message, const QVariantMap& map);
// Reads an `as`.
int readStrings(sd_bus_message* message, QStringList* into);
// Reads an `ai`.
int readIntegers(sd_bus_message* message, QList<int>* into);
int appendIntegers(sd_bus_message* message, const QList<int>& values);
}  // namespace sdbus

}  // namespace talvor::platform
