#pragma once

#include "SdBusConnection.h"
#include "platform/DesktopPanel.h"
#include "platform/StatusBarPainter.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace talvor::platform {

class DBusMenuExporter;
class MenuMirror;
class StatusBar;
class StatusItem;

// One of an item's icons, ARGB32 in network byte order as the protocol wants it.
struct StatusIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    friend bool operator==(const StatusIconPixmap&, const StatusIconPixmap&) = default;
};

// What the panel is shown of one item, as the item last drew it.
struct StatusNotifierShown {
    QByteArray status = "Passive";
    QList<StatusIconPixmap> icon;
    QString label;
    QString toolTip;
    bool itemIsMenu = false;
    QByteArray menu = "/NO_DBUSMENU";
    // Counts the menus the item was given: each new one is announced.
    int menusGiven = 0;
};

// One status item as an org.kde.StatusNotifierItem, on a bus connection of its own (so
// that each item has the well-known name and the object paths the protocol expects), with
// its menu over com.canonical.dbusmenu at /MenuBar. The icon is the item as the strip
// draws it, at the panel's height and twice that; the label is its text. Changes reach the
// panel at most once per pass of the event loop, so a tick costs one update: the icon and
// the label, never the title or the tool tip, which stay put while the time runs.
//
// The connection is read and written by the main thread itself: a panel reads the item back
// after each change, and with a bus thread in between, each tick would wake that thread to
// send and again to answer. What a call asks the program to do (a click, a menu) runs from
// the event loop after the answer has gone.
class StatusNotifierItem : public QObject {
    Q_OBJECT
  public:
    static const QString ObjectPath;
    static const QString MenuPath;

    // `id` names the item to the panel, the same at every start.
    StatusNotifierItem(StatusItem& item, QString id, StatusBarStyle style);
    ~StatusNotifierItem() override;

    const QString& id() const { return id_; }
    // The item's name on the bus once it holds it; empty while it does not.
    const QString& serviceName() const { return serviceName_; }
    // Tells the watcher about the item (again, after the panel restarted).
    void registerWithWatcher();

  signals:
    // The panel refused the item, or it could not be published or lost its bus: it shows
    // nowhere. Sent from the event loop, so also for what failed while the item was made.
    void turnedDown(const QString& why);

  private:
    enum class Name { None, Asked, Held, Refused };

    void open();
    void publish();
    void withdraw();
    // On the panel while the item shows something: a passive item would be a blank there.
    void followStatus();
    void scheduleUpdate();
    void update();
    void show(StatusNotifierShown shown);
    void emitSignal(const char* member, const char* types = nullptr, const QString& text = {});
    QList<StatusIconPixmap> drawIcon(double width) const;
    void followMenu();
    void openMenuAt(const QPoint& where);
    void activate(int x, int y);

    // Logs `line` and says `turnedDown`.
    void refused(const QString& line, const QString& why);
    static const sd_bus_vtable* table();
    static int getProperty(sd_bus* bus, const char* path, const char* interface,
                           const char* property, sd_bus_message* reply, void* self,
                           sd_bus_error* error);
    static int onActivate(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onContextMenu(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onIgnored(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onActivationToken(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onNameAnswer(sd_bus_message* answer, void* self, sd_bus_error* error);
    static int onWatcherAnswer(sd_bus_message* answer, void* self, sd_bus_error* error);

    QPointer<StatusItem> item_;
    QString id_;
    QString title_;
    StatusBarStyle style_;
    int number_ = 0;
    // Declared before everything that holds a slot on it.
    std::unique_ptr<SdBusConnection> connection_;
    std::unique_ptr<DBusMenuExporter> menu_;
    std::unique_ptr<MenuMirror> mirror_;
    SdBusSlot object_;
    SdBusSlot nameAsked_;
    SdBusSlot watcherAsked_;
    StatusNotifierShown shown_;
    QString serviceName_;
    QString nameWanted_;
    Name name_ = Name::None;
    int menusGiven_ = 0;
    bool updatePending_ = false;
};

// The status bar's items in the desktop's panel while it lives: one StatusNotifierItem per
// item, made and removed with them, registered again when the panel's watcher comes back.
class StatusNotifierPresenter : public QObject {
    Q_OBJECT
  public:
    // `bus`: where the watcher is looked for. `turnedDown`: as `DesktopPanel::present` says.
    StatusNotifierPresenter(StatusBar& bar, QDBusConnection bus,
                            std::function<void(const QString& why)> turnedDown = {});
    ~StatusNotifierPresenter() override;

    // The exported item of `item`, or nullptr.
    StatusNotifierItem* exported(const StatusItem* item) const;

  private:
    void add(StatusItem* item);

    StatusBar& bar_;
    QDBusConnection bus_;
    std::map<const StatusItem*, std::unique_ptr<StatusNotifierItem>> items_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::function<void(const QString& why)> turnedDown_;
    int made_ = 0;
};

// Hears a panel's watcher come and go on the bus, and its host register and leave: a
// watcher that comes is asked whether a host shows items; one that goes took its host along.
class PanelHostWatch : public QObject {
    Q_OBJECT
  public:
    PanelHostWatch(QDBusConnection bus, std::function<void(bool present)> changed, QObject* parent);
    void tell(bool present);

  public slots:
    void ask();

  private:
    std::function<void(bool present)> changed_;
    QDBusConnection bus_;
    std::optional<bool> told_;
};

// The desktop panel of freedesktop desktops: a StatusNotifierWatcher on the session bus
// whose IsStatusNotifierHostRegistered says a panel shows the items.
class StatusNotifierPanel : public DesktopPanel {
  public:
    explicit StatusNotifierPanel(QDBusConnection bus);
    void findHost(QObject* context, std::function<void(bool present)> answer) override;
    std::unique_ptr<QObject> present(StatusBar& bar,
                                     std::function<void(const QString& why)> turnedDown) override;
    void watchHost(QObject* context, const std::function<void(bool present)>& changed) override;

  private:
    QDBusConnection bus_;
};

}  // namespace talvor::platform
