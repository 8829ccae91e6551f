#pragma once

#include "SdBusConnection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvor::platform {

class Menu;
class MenuItem;

// A `Menu` model over com.canonical.dbusmenu, for a panel that draws the menu itself. The
// model stays the truth: the panel reads the tree (GetLayout), is told of changes (a new
// layout revision when entries come or go, changed properties otherwise, at most once per
// pass of the event loop), and its clicks run the model's actions. Entries keep their id for
// as long as they live; the menu itself is id 0.
class DBusMenuExporter : public QObject {
  public:
    // An entry as the panel reads it, with its children.
    struct Layout {
        int id = 0;
        QVariantMap properties;
        QList<Layout> children;
    };

    explicit DBusMenuExporter(std::shared_ptr<Menu> menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Serves the menu at `path` on `connection`, which must outlive this or be detached
    // first. False, with sd-bus's reason in `error`, when the path could not be taken.
    bool attach(SdBusConnection& connection, const char* path, QString* error);
    void detach();

    void setMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    uint revision() const { return revision_; }

    // What the protocol's calls answer.
    Layout layout(int parentId, int depth, const QStringList& names);
    QList<std::pair<int, QVariantMap>> groupProperties(const QList<int>& ids,
                                                       const QStringList& names);
    QVariant property(int id, const QString& name);
    // False when the id names nothing (any more). A click's action runs from the event loop,
    // after the panel has its answer: an action may open a window that waits for the user.
    bool handleEvent(int id, const QString& eventId);
    // Whether the menu `id` opens changed as its delegate updated it; nullopt for no menu.
    std::optional<bool> aboutToShow(int id);

  private:
    struct Known {
        std::weak_ptr<MenuItem> item;
        int id = 0;
    };
    struct Snapshot {
        std::map<int, QVariantMap> properties;
        std::map<int, std::vector<int>> children;
    };

    int idFor(const std::shared_ptr<MenuItem>& item);
    std::shared_ptr<MenuItem> itemFor(int id) const;
    // The menu an id opens: the model for 0, an entry's submenu, else nullptr.
    Menu* menuFor(int id) const;
    QVariantMap propertiesOf(const MenuItem& item, const Menu& holder) const;
    Layout layoutOf(int id, int depth, const QStringList& names);
    void walk(const Menu& menu, int id, Snapshot& into, std::vector<const Menu*>& path);
    // Takes a new snapshot, watching every menu in it; tells the panel what changed.
    void refresh();
    void scheduleRefresh();
    void emitLayoutUpdated();
    void emitPropertiesUpdated(const QList<std::pair<int, QVariantMap>>& updated,
                               const QList<std::pair<int, QStringList>>& removed);

    static const sd_bus_vtable* table();
    static int onGetLayout(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onGetProperty(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onEvent(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onEventGroup(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onAboutToShow(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onAboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error* error);
    static int getProperty(sd_bus* bus, const char* path, const char* interface,
                           const char* property, sd_bus_message* reply, void* self,
                           sd_bus_error* error);

    std::shared_ptr<Menu> menu_;
    std::map<const MenuItem*, Known> ids_;
    std::map<int, std::weak_ptr<MenuItem>> byId_;
    int nextId_ = 1;
    uint revision_ = 1;
    Snapshot last_;
    std::unique_ptr<QObject> watching_;
    bool refreshPending_ = false;
    SdBusConnection* connection_ = nullptr;
    QByteArray path_;
    SdBusSlot slot_;
};

}  // namespace talvor::platform
