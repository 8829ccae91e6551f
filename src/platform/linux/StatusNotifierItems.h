#pragma once

#include "DBusMenuTypes.h"
#include "platform/DesktopPanel.h"
#include "platform/StatusBarPainter.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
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

// What the panel is shown of one item, as the item last drew it.
struct StatusNotifierShown {
    QString status = QStringLiteral("Passive");
    dbus::IconPixmapList icon;
    QString label;
    QString toolTip;
    bool itemIsMenu = false;
    QDBusObjectPath menu = QDBusObjectPath(QStringLiteral("/NO_DBUSMENU"));
    // Counts the menus the item was given: each new one is announced.
    int menusGiven = 0;
};

// One item as the panel reads it: org.kde.StatusNotifierItem's properties and methods. It
// lives on the thread that reads the bus, so that a panel reading the item back after each
// change costs no trip to the main thread; what it shows comes from the item, and the
// panel's clicks go back to the item as the signals at the end. Title and tool tip stay
// put while the time runs, so a tick changes only the icon and the label.
class StatusNotifierFace : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(talvor::platform::dbus::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(talvor::platform::dbus::IconPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(talvor::platform::dbus::IconPixmapList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(talvor::platform::dbus::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ label)
  public:
    // What registerObject exports: the protocol's signals only, not the ones to the item.
    static constexpr QDBusConnection::RegisterOptions Exports =
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals |
        QDBusConnection::ExportAllProperties;

    StatusNotifierFace(QString id, QString title);

    // From any thread: what the panel sees from now on. On this object's thread, a signal
    // for each thing that changed, all in one go.
    void show(StatusNotifierShown shown);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return id_; }
    QString title() const { return title_; }
    QString status() const { return shown_.status; }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    dbus::IconPixmapList noPixmap() const { return {}; }
    dbus::IconPixmapList iconPixmap() const { return shown_.icon; }
    dbus::ToolTip toolTip() const;
    bool itemIsMenu() const { return shown_.itemIsMenu; }
    QDBusObjectPath menuPath() const { return shown_.menu; }
    QString label() const { return shown_.label; }

  public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);
    void ProvideXdgActivationToken(const QString& token);

  signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);
    Q_SCRIPTABLE void NewMenu();
    Q_SCRIPTABLE void XAyatanaNewLabel(const QString& label, const QString& guide);

    void activated(int x, int y);
    void contextMenuAsked(int x, int y);
    void activationToken(const QString& token);

  private:
    void apply(const StatusNotifierShown& shown);

    const QString id_;
    const QString title_;
    // Touched on this object's thread only.
    StatusNotifierShown shown_;
};

// One status item as an org.kde.StatusNotifierItem, on a bus connection of its own (so
// that each item has the well-known name and the object paths the protocol expects), with
// its menu over com.canonical.dbusmenu at /MenuBar. The icon is the item as the strip
// draws it, at the panel's height and twice that; the label is its text. Changes reach the
// panel at most once per pass of the event loop, so a tick costs one update.
class StatusNotifierItem : public QObject {
    Q_OBJECT
  public:
    static const QString ObjectPath;
    static const QString MenuPath;

    // `id` names the item to the panel, the same at every start.
    StatusNotifierItem(StatusItem& item, QString id, StatusBarStyle style);
    ~StatusNotifierItem() override;

    // The item's name on the bus; empty when it could not be published.
    const QString& serviceName() const { return serviceName_; }
    // Tells the watcher about the item (again, after the panel restarted).
    void registerWithWatcher();
    DBusMenuExporter* menuExporter() const { return menu_.get(); }

  private:
    void publish();
    void withdraw();
    // On the panel while the item shows something: a passive item would be a blank there.
    void followStatus();
    void scheduleUpdate();
    void update();
    dbus::IconPixmapList drawIcon(double width) const;
    void followMenu();
    void openMenuAt(const QPoint& where);
    void activate(int x, int y);

    QPointer<StatusItem> item_;
    QString id_;
    StatusBarStyle style_;
    QString connectionName_;
    QDBusConnection bus_;
    QString serviceName_;
    std::unique_ptr<DBusMenuExporter> menu_;
    std::unique_ptr<MenuMirror> mirror_;
    // Owned; on the bus's thread once published, and deleted there.
    StatusNotifierFace* face_ = nullptr;
    QString status_ = QStringLiteral("Active");
    int menusGiven_ = 0;
    bool updatePending_ = false;
    bool publishFailed_ = false;
};

// The status bar's items in the desktop's panel while it lives: one StatusNotifierItem per
// item, made and removed with them, registered again when the panel's watcher comes back.
class StatusNotifierPresenter : public QObject {
    Q_OBJECT
  public:
    // `bus`: where the watcher is looked for.
    StatusNotifierPresenter(StatusBar& bar, QDBusConnection bus);
    ~StatusNotifierPresenter() override;

    // The exported item of `item`, or nullptr.
    StatusNotifierItem* exported(const StatusItem* item) const;

  private:
    void add(StatusItem* item);

    StatusBar& bar_;
    QDBusConnection bus_;
    std::map<const StatusItem*, std::unique_ptr<StatusNotifierItem>> items_;
    QDBusServiceWatcher* watcher_ = nullptr;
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
    std::unique_ptr<QObject> present(StatusBar& bar) override;
    void watchHost(QObject* context, const std::function<void(bool present)>& changed) override;

  private:
    QDBusConnection bus_;
};

}  // namespace talvor::platform
