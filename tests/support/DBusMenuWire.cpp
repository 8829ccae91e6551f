/*
 * Carries the dbusmenu and StatusNotifierItem structures over Qt D-Bus. registerTypes tells Qt's
 * type system and Qt D-Bus about each struct and list, and Qt D-Bus can only carry these types
 * once that has run. Each type then has a pair of operators that write or read it as one D-Bus
 * structure, field by field in declaration order. That order gives the signature written above
 * each struct in the header. MenuLayoutItem is the one recursive type: its children are nested
 * inside variants.
 */
#include "DBusMenuWire.h"

#include <QDBusMetaType>

namespace talvor::wire {

void registerTypes() {
    // A function-local static is initialized once, even when several threads call at the same
    // time, so repeated calls skip the registration.
    static const bool once = [] {
        qDBusRegisterMetaType<MenuLayoutItem>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        // Signals and properties name the lists by their aliases, which Qt knows only when told.
        qRegisterMetaType<MenuItemPropertiesList>("talvor::wire::MenuItemPropertiesList");
        qRegisterMetaType<MenuItemKeysList>("talvor::wire::MenuItemKeysList");
        qRegisterMetaType<MenuEventList>("talvor::wire::MenuEventList");
        qRegisterMetaType<IconPixmapList>("talvor::wire::IconPixmapList");
        return true;
    }();
    (void)once;
}

// Writes (ia{sv}av). The array's element type is declared up front so that an item with no
// children still gives a well-typed empty array.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // Children travel as variants, which is what lets the type hold itself.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayoutItem& child : item.children) {
        // The child goes into the variant as a MenuLayoutItem, so Qt D-Bus writes it through this
        // same operator, one level down per generation.
        arg << QDBusVariant(QVariant::fromValue(child));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // Clearing first means reading into an item that already has children replaces them instead of
    // appending.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuLayoutItem made;
        // A struct inside a variant arrives as an unread QDBusArgument rather than a
        // MenuLayoutItem, so it is read here by recursion into a fresh item.
        child.variant().value<QDBusArgument>() >> made;
        item.children.append(made);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& item) {
    arg.beginStructure();
    arg << item.id << item.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.names;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event) {
    arg.beginStructure();
    // The order must stay id, eventId, data, timestamp to keep the (isvu) signature; reordering
    // breaks both directions at once.
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& icon) {
    arg.beginStructure();
    // The bytes are passed through unchanged, so the sender must already have put them in the byte
    // order the format expects.
    arg << icon.width << icon.height << icon.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& icon) {
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& tip) {
    arg.beginStructure();
    arg << tip.iconName << tip.icon << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

}  // namespace talvor::wire
