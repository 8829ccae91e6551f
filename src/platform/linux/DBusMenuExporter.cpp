/*
 * Serves a Menu tree over com.canonical.dbusmenu through sd-bus. refresh walks the model into a
 * Snapshot, which maps each id to its properties and each parent id to its child ids. It gives
 * entries lasting ids through ids_ and byId_, and it connects every walked menu's change signals
 * to scheduleRefresh, which folds them into one refresh per pass of the event loop. When the shape
 * of the tree changes, refresh bumps revision_ and emits LayoutUpdated; otherwise it sends only
 * the changed properties. The static vtable callbacks decode each call and pass it to layout,
 * groupProperties, property, handleEvent or aboutToShow, which first run any pending refresh, and
 * then encode the reply.
 */
#include "DBusMenuExporter.h"

#include "platform/Menu.h"

#include <QBuffer>
#include <QTimer>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace talvor::platform {
namespace {

// The panel draws "_x" as a mnemonic; our titles have none.
QString label(const QString& title) {
    // The copy is needed because replace changes its string in place; "Save_As" becomes
    // "Save__As".
    QString escaped = title;
    return escaped.replace(QLatin1Char('_'), QStringLiteral("__"));
}

QByteArray png(const QImage& image) {
    // Encodes the image as PNG in memory for the icon-data property.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    // An empty name list keeps every property. Otherwise names the entry lacks are skipped, e.g.
    // {"label","icon-data"} on an entry with only a label keeps just the label.
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap kept;
    for (const QString& name : names) {
        if (const auto it = properties.find(name); it != properties.end()) {
            kept.insert(name, it.value());
        }
    }
    return kept;
}

// a(ia{sv}): entries and their properties.
int appendProperties(sd_bus_message* reply, const QList<std::pair<int, QVariantMap>>& entries) {
    // `r` carries through every step: after the first failure the remaining steps are skipped and
    // that negative code is returned, with the outer array left open.
    int r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (const auto& [id, properties] : entries) {
        if (r >= 0) {
            r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        }
        if (r >= 0) {
            r = sd_bus_message_append_basic(reply, 'i', &id);
        }
        if (r >= 0) {
            r = sdbus::appendVariantMap(reply, properties);
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(std::shared_ptr<Menu> menu, QObject* parent)
    : QObject(parent), menu_(std::move(menu)) {
    // This builds the first snapshot and its ids before any attach. No signal goes out yet because
    // connection_ is still null.
    refresh();
}

DBusMenuExporter::~DBusMenuExporter() = default;

bool DBusMenuExporter::attach(SdBusConnection& connection, const char* path, QString* error) {
    // Detaching first means a failed attach leaves the exporter unattached instead of still on its
    // old path.
    detach();
    sd_bus_slot* slot = nullptr;
    // `this` becomes the userdata that each static callback receives as `self`.
    const int r = sd_bus_add_object_vtable(connection.bus(), &slot, path, "com.canonical.dbusmenu",
                                           table(), this);
    if (r < 0) {
        if (error != nullptr) {
            *error = QString::fromLocal8Bit(std::strerror(-r));
        }
        return false;
    }
    slot_.reset(slot);
    connection_ = &connection;
    // path_ copies the string, so the signals still have it after the caller's buffer is gone.
    path_ = path;
    return true;
}

void DBusMenuExporter::detach() {
    slot_.reset();
    connection_ = nullptr;
}

void DBusMenuExporter::setMenu(std::shared_ptr<Menu> menu) {
    // The same menu needs no new walk.
    if (menu == menu_) {
        return;
    }
    menu_ = std::move(menu);
    refresh();
}

int DBusMenuExporter::idFor(const std::shared_ptr<MenuItem>& item) {
    // The map is keyed by raw address. The weak_ptr comparison tells a live entry apart from a new
    // one that happens to reuse a dead entry's address.
    auto it = ids_.find(item.get());
    // An address reused by a new entry gets a new id: the panel may still hold the old one.
    if (it == ids_.end() || it->second.item.lock() != item) {
        // Ids start at 1 and only grow, which leaves 0 for the root menu.
        const int id = nextId_++;
        ids_[item.get()] = Known{item, id};
        byId_[id] = item;
        return id;
    }
    return it->second.id;
}

std::shared_ptr<MenuItem> DBusMenuExporter::itemFor(int id) const {
    const auto it = byId_.find(id);
    // An id whose entry has died yields null, just like an unknown id.
    return it == byId_.end() ? nullptr : it->second.lock();
}

Menu* DBusMenuExporter::menuFor(int id) const {
    if (id == 0) {
        return menu_.get();
    }
    const std::shared_ptr<MenuItem> item = itemFor(id);
    // An entry that is gone or has no submenu yields nullptr.
    return item ? item->submenu().get() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(const MenuItem& item, const Menu& holder) const {
    // Only values that differ from the protocol's defaults travel.
    QVariantMap p;
    if (item.isSeparatorItem()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        p.insert(QStringLiteral("label"), label(item.title()));
    }
    // The holder decides what is shown as enabled, so the same entry may differ from menu to menu.
    if (!holder.isItemShownEnabled(item)) {
        p.insert(QStringLiteral("enabled"), false);
    }
    if (item.isHidden()) {
        p.insert(QStringLiteral("visible"), false);
    }
    // On sends toggle-state 1, and any other state that is not Off sends -1.
    if (item.state() != ControlState::Off) {
        p.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), item.state() == ControlState::On ? 1 : -1);
    }
    if (!item.image().isNull()) {
        p.insert(QStringLiteral("icon-data"), png(item.image()));
    }
    if (item.hasSubmenu()) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    return p;
}

void DBusMenuExporter::walk(const Menu& menu, int id, Snapshot& into,
                            std::vector<const Menu*>& path) {
    // watching_ is the context of these connections. Replacing it in refresh destroys the old
    // context object, which drops every earlier connection before the walk makes new ones.
    connect(&menu, &Menu::itemInserted, watching_.get(), [this] { scheduleRefresh(); });
    connect(&menu, &Menu::itemRemoved, watching_.get(), [this] { scheduleRefresh(); });
    connect(&menu, &Menu::itemChanged, watching_.get(), [this] { scheduleRefresh(); });
    // operator[] creates the list, so a menu with no entries still records an empty one, and that
    // list takes part in the shape comparison.
    std::vector<int>& children = into.children[id];
    path.push_back(&menu);
    for (const std::shared_ptr<MenuItem>& item : menu.itemArray()) {
        const int child = idFor(item);
        children.push_back(child);
        into.properties[child] = propertiesOf(*item, menu);
        const Menu* submenu = item->submenu().get();
        // A menu that holds itself further up would never end.
        if (submenu != nullptr && std::find(path.begin(), path.end(), submenu) == path.end()) {
            walk(*submenu, child, into, path);
        }
    }
    path.pop_back();
}

void DBusMenuExporter::refresh() {
    // Clearing the flag first turns the already queued timer into a no-op when refresh is called
    // directly.
    refreshPending_ = false;
    watching_ = std::make_unique<QObject>();
    Snapshot now;
    // The root is always present, even without a menu, so layoutOf(0) finds an empty child list.
    now.children[0];
    if (menu_) {
        std::vector<const Menu*> path;
        walk(*menu_, 0, now, path);
    }
    // The walk has just re-registered every live entry through idFor. What remains expired belongs
    // to entries that are destroyed, and those are pruned from both maps.
    for (auto it = byId_.begin(); it != byId_.end();) {
        it = it->second.expired() ? byId_.erase(it) : std::next(it);
    }
    for (auto it = ids_.begin(); it != ids_.end();) {
        it = it->second.item.expired() ? ids_.erase(it) : std::next(it);
    }
    // Any added, removed or reordered entry changes the children maps. In that case only
    // LayoutUpdated is sent, without the properties.
    if (now.children != last_.children) {
        last_ = std::move(now);
        ++revision_;
        emitLayoutUpdated();
        return;
    }
    QList<std::pair<int, QVariantMap>> updated;
    QList<std::pair<int, QStringList>> removed;
    for (const auto& [id, properties] : now.properties) {
        // Example: before {label:"A", enabled:false}, now {label:"A"}. The entry is sent with
        // {label:"A"}, and "enabled" is listed as removed so the panel falls back to its default.
        const QVariantMap& before = last_.properties[id];
        if (properties == before) {
            continue;
        }
        updated.append({id, properties});
        QStringList gone;
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!properties.contains(it.key())) {
                gone << it.key();
            }
        }
        if (!gone.isEmpty()) {
            removed.append({id, gone});
        }
    }
    last_ = std::move(now);
    if (!updated.isEmpty()) {
        emitPropertiesUpdated(updated, removed);
    }
}

void DBusMenuExporter::emitLayoutUpdated() {
    // Without an open connection the snapshot and revision still advance; only the signal is
    // skipped.
    if (connection_ == nullptr || !connection_->isOpen()) {
        return;
    }
    // Parent id 0 marks the whole tree as changed from the root down.
    sd_bus_emit_signal(connection_->bus(), path_.constData(), "com.canonical.dbusmenu",
                       "LayoutUpdated", "ui", revision_, 0);
    connection_->sent();
}

void DBusMenuExporter::emitPropertiesUpdated(const QList<std::pair<int, QVariantMap>>& updated,
                                             const QList<std::pair<int, QStringList>>& removed) {
    if (connection_ == nullptr || !connection_->isOpen()) {
        return;
    }
    sd_bus_message* raw = nullptr;
    // If any step of building the signal fails, the unique_ptr releases the message unsent.
    if (sd_bus_message_new_signal(connection_->bus(), &raw, path_.constData(),
                                  "com.canonical.dbusmenu", "ItemsPropertiesUpdated") < 0) {
        return;
    }
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> signal(raw,
                                                                            &sd_bus_message_unref);
    int r = appendProperties(raw, updated);
    if (r >= 0) {
        r = sd_bus_message_open_container(raw, 'a', "(ias)");
    }
    // Each entry gets a record (i, as) holding its id and the names that no longer apply.
    for (const auto& [id, names] : removed) {
        if (r >= 0) {
            r = sd_bus_message_open_container(raw, 'r', "ias");
        }
        if (r >= 0) {
            r = sd_bus_message_append_basic(raw, 'i', &id);
        }
        if (r >= 0) {
            r = sd_bus_message_open_container(raw, 'a', "s");
        }
        for (const QString& name : names) {
            if (r >= 0) {
                r = sdbus::appendString(raw, name);
            }
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(raw);
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(raw);
        }
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(raw);
    }
    if (r >= 0) {
        sd_bus_send(connection_->bus(), raw, nullptr);
        connection_->sent();
    }
}

void DBusMenuExporter::scheduleRefresh() {
    // Many changes within one pass of the event loop queue only one refresh.
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // A tick retitles many entries at once: one message for them all.
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) {
            refresh();
        }
    });
}

DBusMenuExporter::Layout DBusMenuExporter::layoutOf(int id, int depth, const QStringList& names) {
    Layout layout;
    layout.id = id;
    if (id != 0) {
        // Only entries are filtered by `names`. The root answers with just children-display.
        layout.properties = only(last_.properties[id], names);
    } else {
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    // Depth 0 gives the node alone, and a negative depth stays -1 and means unlimited. Depth 1
    // gives the children with depth 0 and so no grandchildren.
    if (depth == 0) {
        return layout;
    }
    const auto children = last_.children.find(id);
    if (children == last_.children.end()) {
        return layout;
    }
    for (const int child : children->second) {
        layout.children.append(layoutOf(child, depth < 0 ? -1 : depth - 1, names));
    }
    return layout;
}

DBusMenuExporter::Layout DBusMenuExporter::layout(int parentId, int depth,
                                                  const QStringList& names) {
    // A queued change is applied now, and signalled, so the answer matches the model.
    if (refreshPending_) {
        refresh();
    }
    return layoutOf(parentId, depth, names);
}

QList<std::pair<int, QVariantMap>> DBusMenuExporter::groupProperties(const QList<int>& ids,
                                                                     const QStringList& names) {
    if (refreshPending_) {
        refresh();
    }
    QList<std::pair<int, QVariantMap>> result;
    for (const int id : ids) {
        // Unknown ids are left out of the answer instead of failing the call.
        if (const auto it = last_.properties.find(id); it != last_.properties.end()) {
            result.append({id, only(it->second, names)});
        }
    }
    return result;
}

QVariant DBusMenuExporter::property(int id, const QString& name) {
    if (refreshPending_) {
        refresh();
    }
    const auto it = last_.properties.find(id);
    // A missing id or name gives an invalid QVariant.
    return it == last_.properties.end() ? QVariant() : it->second.value(name);
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (eventId == QLatin1String("clicked")) {
        const std::shared_ptr<MenuItem> item = itemFor(id);
        // The entry must still be alive and in a menu for the click to count.
        if (item == nullptr || item->menu() == nullptr) {
            return false;
        }
        QMetaObject::invokeMethod(
            this,
            [weak = std::weak_ptr<MenuItem>(item)] {
                const std::shared_ptr<MenuItem> clicked = weak.lock();
                Menu* holder = clicked ? clicked->menu() : nullptr;
                if (holder != nullptr) {
                    holder->performActionForItemAtIndex(holder->indexOfItem(clicked.get()));
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    // Any other event needs a menu. For an id with no submenu it returns false; for an event other
    // than opened and closed on a real menu it returns true and does nothing.
    Menu* menu = menuFor(id);
    if (menu == nullptr) {
        return false;
    }
    // The tick retitles an open menu in place and holds rebuilds until it closes.
    if (eventId == QLatin1String("opened") && !menu->isOpen()) {
        menu->notifyWillOpen();
    } else if (eventId == QLatin1String("closed") && menu->isOpen()) {
        menu->notifyDidClose();
    }
    return true;
}

std::optional<bool> DBusMenuExporter::aboutToShow(int id) {
    Menu* menu = menuFor(id);
    if (menu == nullptr) {
        return std::nullopt;
    }
    // Only a change of shape bumps the revision. A delegate that just retitles entries answers
    // false, and the new titles travel in ItemsPropertiesUpdated; one that adds an entry moves the
    // revision from, say, 5 to 6 and answers true.
    const uint before = revision_;
    if (const auto& update = menu->delegate().menuNeedsUpdate) {
        update(*menu);
    }
    // Refreshing even without a delegate also flushes any pending change before the answer.
    refresh();
    return revision_ != before;
}

namespace {

DBusMenuExporter* exporter(void* self) {
    return static_cast<DBusMenuExporter*>(self);
}

int appendLayout(sd_bus_message* reply, const DBusMenuExporter::Layout& layout) {
    // The structure is (ia{sv}av): id, properties, then each child encoded the same way.
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) {
        r = sd_bus_message_append_basic(reply, 'i', &layout.id);
    }
    if (r >= 0) {
        r = sdbus::appendVariantMap(reply, layout.properties);
    }
    if (r >= 0) {
        // Children travel as variants, which is what lets the type hold itself.
        r = sd_bus_message_open_container(reply, 'a', "v");
    }
    for (const DBusMenuExporter::Layout& child : layout.children) {
        if (r >= 0) {
            r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        }
        if (r >= 0) {
            r = appendLayout(reply, child);
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Sends `reply` when it was built whole; else sd-bus answers the call with the error.
int sendReply(sd_bus_message* reply, int built) {
    if (built < 0) {
        sd_bus_message_unref(reply);
        return built;
    }
    // A null bus makes sd_bus_send use the bus the reply belongs to. The reply is unreferenced
    // whether or not the send succeeds.
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

}  // namespace

// The arguments are "iias": parent id, depth, and property names, where an empty list means all of
// them.
int DBusMenuExporter::onGetLayout(sd_bus_message* call, void* self, sd_bus_error*) {
    int parentId = 0;
    int depth = 0;
    QStringList names;
    int r = sd_bus_message_read(call, "ii", &parentId, &depth);
    if (r >= 0) {
        r = sdbus::readStrings(call, &names);
    }
    if (r < 0) {
        return r;
    }
    const Layout layout = exporter(self)->layout(parentId, depth, names);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) {
        return r;
    }
    // The revision is read after layout(), which may have refreshed and bumped it.
    const uint revision = exporter(self)->revision_;
    r = sd_bus_message_append_basic(reply, 'u', &revision);
    if (r >= 0) {
        r = appendLayout(reply, layout);
    }
    return sendReply(reply, r);
}

int DBusMenuExporter::onGetGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
    QList<int> ids;
    QStringList names;
    int r = sdbus::readIntegers(call, &ids);
    if (r >= 0) {
        r = sdbus::readStrings(call, &names);
    }
    if (r < 0) {
        return r;
    }
    const auto entries = exporter(self)->groupProperties(ids, names);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) {
        return r;
    }
    return sendReply(reply, appendProperties(reply, entries));
}

int DBusMenuExporter::onGetProperty(sd_bus_message* call, void* self, sd_bus_error*) {
    int id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &name);
    if (r < 0) {
        return r;
    }
    const QVariant value = exporter(self)->property(id, QString::fromUtf8(name));
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) {
        return r;
    }
    return sendReply(reply, sdbus::appendVariant(reply, value));
}

int DBusMenuExporter::onEvent(sd_bus_message* call, void* self, sd_bus_error*) {
    int id = 0;
    const char* eventId = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &eventId);
    if (r < 0) {
        return r;
    }
    // The event's data and time stamp say nothing we use.
    exporter(self)->handleEvent(id, QString::fromUtf8(eventId));
    // The reply is empty even when the id is unknown; only EventGroup reports unknown ids.
    return sd_bus_reply_method_return(call, "");
}

int DBusMenuExporter::onEventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
    QList<int> unknown;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (r >= 0) {
        // At the end of the array this returns 0. The loop then stops with r at 0, so the outer
        // container is still exited normally.
        r = sd_bus_message_enter_container(call, 'r', "isvu");
        if (r <= 0) {
            break;
        }
        int id = 0;
        const char* eventId = nullptr;
        r = sd_bus_message_read(call, "is", &id, &eventId);
        if (r >= 0) {
            // Each record's variant data and time stamp are skipped.
            r = sd_bus_message_skip(call, "vu");
        }
        if (r >= 0) {
            r = sd_bus_message_exit_container(call);
        }
        if (r >= 0 && !exporter(self)->handleEvent(id, QString::fromUtf8(eventId))) {
            // Ids that name nothing are collected and returned as the method's "ai" result.
            unknown << id;
        }
    }
    if (r >= 0) {
        r = sd_bus_message_exit_container(call);
    }
    if (r < 0) {
        return r;
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) {
        return r;
    }
    return sendReply(reply, sdbus::appendIntegers(reply, unknown));
}

int DBusMenuExporter::onAboutToShow(sd_bus_message* call, void* self, sd_bus_error*) {
    int id = 0;
    const int r = sd_bus_message_read(call, "i", &id);
    if (r < 0) {
        return r;
    }
    // An id with no menu answers false instead of an error.
    const int changed = exporter(self)->aboutToShow(id).value_or(false) ? 1 : 0;
    return sd_bus_reply_method_return(call, "b", changed);
}

int DBusMenuExporter::onAboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error*) {
    QList<int> ids;
    int r = sdbus::readIntegers(call, &ids);
    if (r < 0) {
        return r;
    }
    QList<int> needUpdate;
    QList<int> idErrors;
    for (const int id : ids) {
        // For each id, nullopt goes to idErrors, true goes to needUpdate, and false is left out of
        // both.
        const std::optional<bool> changed = exporter(self)->aboutToShow(id);
        if (!changed) {
            idErrors << id;
        } else if (*changed) {
            needUpdate << id;
        }
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) {
        return r;
    }
    r = sdbus::appendIntegers(reply, needUpdate);
    if (r >= 0) {
        r = sdbus::appendIntegers(reply, idErrors);
    }
    return sendReply(reply, r);
}

int DBusMenuExporter::getProperty(sd_bus*, const char*, const char*, const char* property,
                                  sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string_view name(property);
    if (name == "Version") {
        // This reports version 3 of the dbusmenu interface.
        const uint version = 3;
        return sd_bus_message_append_basic(reply, 'u', &version);
    }
    if (name == "TextDirection") {
        return sd_bus_message_append_basic(reply, 's', "ltr");
    }
    if (name == "Status") {
        return sd_bus_message_append_basic(reply, 's', "normal");
    }
    // IconThemePath: none.
    return sd_bus_message_append_strv(reply, nullptr);
}

const sd_bus_vtable* DBusMenuExporter::table() {
    using E = DBusMenuExporter;
    // The table is static because sd-bus keeps using it for as long as the object stays
    // registered.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Version", "u", E::getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("TextDirection", "s", E::getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", E::getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "as", E::getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", E::onGetLayout, 0),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", E::onGetGroupProperties, 0),
        SD_BUS_METHOD("GetProperty", "is", "v", E::onGetProperty, 0),
        SD_BUS_METHOD("Event", "isvu", "", E::onEvent, 0),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", E::onEventGroup, 0),
        SD_BUS_METHOD("AboutToShow", "i", "b", E::onAboutToShow, 0),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", E::onAboutToShowGroup, 0),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END};
    return table;
}

}  // namespace talvor::platform
