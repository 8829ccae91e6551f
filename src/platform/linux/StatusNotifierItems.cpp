#include "StatusNotifierItems.h"

#include "DBusMenuExporter.h"
#include "platform/Log.h"
#include "platform/MenuMirror.h"
#include "platform/StatusBar.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace talvor::platform {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long the watcher may take to say whether a panel is there, before the strip shows.
constexpr int kHostAnswerMs = 1500;
// The item's and its menu's object paths and interface, as sd-bus takes them: a tick sends
// signals from the first, so it is not converted each time.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// RequestName's answers that mean the name is ours.
constexpr std::uint32_t kNamePrimaryOwner = 1;
constexpr std::uint32_t kNameAlreadyOwner = 4;

// ARGB32 in network byte order, as the protocol wants it.
StatusIconPixmap wirePixmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusIconPixmap pixmap;
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            *out++ = qToBigEndian(line[x]);
        }
    }
    return pixmap;
}

// The panel's background is the desktop's, unknown here and not the look's (GNOME's bar is
// dark in the light look, a Plasma panel follows its own theme). A thin halo of the colour
// opposite the drawing's keeps it readable on a dark panel and a light one alike.
QImage withHalo(const QImage& drawn, int radius) {
    const int w = drawn.width();
    const int h = drawn.height();
    double weight = 0;
    double lightness = 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha > 0) {
                // Premultiplied: the grey is already weighted by the alpha.
                weight += alpha;
                lightness += qGray(line[x]) * 255.0;
            }
        }
    }
    if (weight == 0) {
        return drawn;
    }
    const bool darkDrawing = lightness / weight < 128;
    const QRgb halo = darkDrawing ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    // The halo is the drawing's shape grown by `radius`, at most this opaque.
    constexpr int kHaloAlpha = 200;
    std::vector<int> rows(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (int dx = std::max(0, x - radius); dx <= std::min(w - 1, x + radius); ++dx) {
                most = std::max(most, qAlpha(line[dx]));
            }
            rows[static_cast<std::size_t>(y) * w + x] = most;
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(drawn.devicePixelRatio());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int most = 0;
            for (int dy = std::max(0, y - radius); dy <= std::min(h - 1, y + radius); ++dy) {
                most = std::max(most, rows[static_cast<std::size_t>(dy) * w + x]);
            }
            const int alpha = most * kHaloAlpha / 255;
            line[x] = qPremultiply(qRgba(qRed(halo), qGreen(halo), qBlue(halo), alpha));
        }
    }
    QPainter painter(&out);
    painter.drawImage(QPointF(0, 0), drawn);
    return out;
}

QImage drawItem(const StatusItem& item, const StatusBarStyle& style, double width, int scale) {
    QImage image(static_cast<int>(std::ceil(width * scale)),
                 static_cast<int>(std::ceil(StatusBarThickness * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintStatusItem(painter, item, QRectF(0, 0, width, StatusBarThickness), style);
    }
    return withHalo(image, scale);
}

QString itemText(const StatusItem& item) {
    if (const auto& view = item.view()) {
        return view->text();
    }
    return item.title();
}

// Whether the watcher says a panel's host shows items; false without a watcher or bus, or
// when it has not answered within `waitMs` (-1: D-Bus's own limit).
void askForHost(const QDBusConnection& bus, QObject* context,
                std::function<void(bool present)> answer, int waitMs) {
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [answer = std::move(answer)] { answer(false); });
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(get, waitMs), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *done;
                         answer(!reply.isError() && reply.value().variant().toBool());
                     });
}

int nextConnection() {
    static int made = 0;
    return ++made;
}

}  // namespace

const QString StatusNotifierItem::ObjectPath = QString::fromLatin1(kItemPath);
const QString StatusNotifierItem::MenuPath = QString::fromLatin1(kMenuPath);

StatusNotifierItem::StatusNotifierItem(StatusItem& item, QString id, StatusBarStyle style)
    : item_(&item),
      id_(std::move(id)),
      // A stable title: the time is the icon's and the label's, and a panel lists the items
      // by their titles.
      title_(QCoreApplication::applicationName()),
      style_(std::move(style)),
      number_(nextConnection()) {
    connect(&item, &StatusItem::changed, this, [this] { scheduleUpdate(); });
    connect(&item, &StatusItem::menuChanged, this, [this] { followMenu(); });
    connect(&item, &StatusItem::popUpMenuRequested, this, [this] { openMenuAt(QCursor::pos()); });
    if (const auto& view = item.view()) {
        connect(view.get(), &StatusItemView::needsDisplay, this, [this] { scheduleUpdate(); });
        connect(view.get(), &StatusItemView::widthChanged, this, [this] { scheduleUpdate(); });
    }
    menu_ = std::make_unique<DBusMenuExporter>(item.menu());
    open();
    update();
}

StatusNotifierItem::~StatusNotifierItem() {
    // The name goes with the connection: the watcher drops the item.
    watcherAsked_.reset();
    nameAsked_.reset();
    object_.reset();
    menu_.reset();
}

void StatusNotifierItem::open() {
    QString why;
    connection_ = SdBusConnection::openSession(&why);
    if (!connection_) {
        refused(QStringLiteral("Desktop panel: no session bus (%1); the item %2 is not shown")
                    .arg(why, id_),
                QStringLiteral("they could not be published: no session bus, %1").arg(why));
        return;
    }
    connect(connection_.get(), &SdBusConnection::lost, this, [this](const QString& reason) {
        serviceName_.clear();
        refused(QStringLiteral("Desktop panel: the session bus dropped the item %1: %2")
                    .arg(id_, reason),
                QStringLiteral("the session bus dropped them: %1").arg(reason));
    });
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(connection_->bus(), &slot, kItemPath, kItemInterface, table(),
                                     this);
    object_.reset(slot);
    if (r >= 0 && !menu_->attach(*connection_, kMenuPath, &why)) {
        r = -1;
    }
    if (r < 0) {
        const QString reason = why.isEmpty() ? QString::fromLocal8Bit(std::strerror(-r)) : why;
        refused(QStringLiteral("Desktop panel: the item %1 could not be published: %2")
                    .arg(id_, reason),
                QStringLiteral("they could not be published: %1").arg(reason));
    }
}

void StatusNotifierItem::refused(const QString& line, const QString& why) {
    log(line);
    name_ = Name::Refused;
    QTimer::singleShot(0, this, [this, why] { emit turnedDown(why); });
}

void StatusNotifierItem::withdraw() {
    nameAsked_.reset();
    watcherAsked_.reset();
    if (name_ == Name::Held || name_ == Name::Asked) {
        if (connection_ && connection_->isOpen()) {
            // A name asked for and not yet given is let go as well: the bus answers in order.
            sd_bus_release_name_async(connection_->bus(), nullptr, nameWanted_.toUtf8().constData(),
                                      nullptr, nullptr);
            connection_->sent();
        }
        name_ = Name::None;
    }
    serviceName_.clear();
}

void StatusNotifierItem::followStatus() {
    const bool shows = shown_.status == "Active";
    if (shows && name_ == Name::None) {
        publish();
    } else if (!shows && name_ != Name::None && name_ != Name::Refused) {
        withdraw();
    }
}

void StatusNotifierItem::publish() {
    if (!connection_ || !connection_->isOpen()) {
        return;
    }
    nameWanted_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(number_);
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_request_name_async(
        connection_->bus(), &slot, nameWanted_.toUtf8().constData(), 0, onNameAnswer, this);
    if (r < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(-r));
        refused(
            QStringLiteral("Desktop panel: the item %1 could not be published: %2").arg(id_, why),
            QStringLiteral("they could not be published: %1").arg(why));
        return;
    }
    nameAsked_.reset(slot);
    name_ = Name::Asked;
    connection_->sent();
}

int StatusNotifierItem::onNameAnswer(sd_bus_message* answer, void* self, sd_bus_error*) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->nameAsked_.reset();
    std::uint32_t outcome = 0;
    QString why;
    if (const sd_bus_error* error = sd_bus_message_get_error(answer)) {
        why = QString::fromUtf8(error->message != nullptr ? error->message : error->name);
    } else if (sd_bus_message_read(answer, "u", &outcome) < 0 ||
               (outcome != kNamePrimaryOwner && outcome != kNameAlreadyOwner)) {
        why = QStringLiteral("the name %1 is taken").arg(item->nameWanted_);
    }
    if (!why.isEmpty()) {
        item->refused(QStringLiteral("Desktop panel: the item %1 could not be published: %2")
                          .arg(item->id_, why),
                      QStringLiteral("they could not be published: %1").arg(why));
        return 1;
    }
    item->name_ = Name::Held;
    item->serviceName_ = item->nameWanted_;
    item->registerWithWatcher();
    return 1;
}

void StatusNotifierItem::registerWithWatcher() {
    if (serviceName_.isEmpty() || !connection_ || !connection_->isOpen()) {
        return;
    }
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_call_method_async(
        connection_->bus(), &slot, kWatcher.toUtf8().constData(), kWatcherPath.toUtf8().constData(),
        kWatcher.toUtf8().constData(), "RegisterStatusNotifierItem", onWatcherAnswer, this, "s",
        serviceName_.toUtf8().constData());
    if (r >= 0) {
        watcherAsked_.reset(slot);
        connection_->sent();
    }
}

int StatusNotifierItem::onWatcherAnswer(sd_bus_message* answer, void* self, sd_bus_error*) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    if (const sd_bus_error* error = sd_bus_message_get_error(answer)) {
        const QString why =
            QString::fromUtf8(error->message != nullptr ? error->message : error->name);
        item->refused(
            QStringLiteral("Desktop panel: the panel refused the item %1: %2").arg(item->id_, why),
            QStringLiteral("the panel refused them: %1").arg(why));
    }
    return 1;
}

void StatusNotifierItem::scheduleUpdate() {
    if (updatePending_) {
        return;
    }
    updatePending_ = true;
    // The tick changes title and image one after the other: the panel hears of both once.
    QTimer::singleShot(0, this, [this] { update(); });
}

QList<StatusIconPixmap> StatusNotifierItem::drawIcon(double width) const {
    QList<StatusIconPixmap> icon;
    if (width > 0) {
        icon << wirePixmap(drawItem(*item_, style_, width, 1))
             << wirePixmap(drawItem(*item_, style_, width, 2));
    }
    return icon;
}

void StatusNotifierItem::update() {
    updatePending_ = false;
    if (!item_) {
        return;
    }
    const double width = statusItemWidth(*item_, style_);
    StatusNotifierShown shown;
    shown.icon = drawIcon(width);
    shown.status = width > 0 ? "Active" : "Passive";
    shown.label = itemText(*item_);
    shown.toolTip = item_->toolTip();
    // A click on an item with a menu opens it, as on the strip; others are activated.
    shown.itemIsMenu = item_->menu() && !item_->view();
    shown.menu = item_->menu() ? QByteArray(kMenuPath) : QByteArrayLiteral("/NO_DBUSMENU");
    shown.menusGiven = menusGiven_;
    show(std::move(shown));
    followStatus();
}

void StatusNotifierItem::show(StatusNotifierShown shown) {
    const StatusNotifierShown before = std::exchange(shown_, std::move(shown));
    // Only a panel that has the item hears of it; one that comes later reads it whole.
    if (serviceName_.isEmpty()) {
        return;
    }
    // KDE-like hosts read the item again on NewIcon, Ayatana ones take the label from its
    // signal: a tick sends these two and nothing else.
    if (shown_.icon != before.icon) {
        emitSignal("NewIcon");
    }
    if (shown_.label != before.label) {
        emitSignal("XAyatanaNewLabel", "ss", shown_.label);
    }
    if (shown_.toolTip != before.toolTip) {
        emitSignal("NewToolTip");
    }
    if (shown_.status != before.status) {
        emitSignal("NewStatus", "s", QString::fromUtf8(shown_.status));
    }
    if (shown_.menu != before.menu || shown_.menusGiven != before.menusGiven) {
        emitSignal("NewMenu");
    }
}

void StatusNotifierItem::emitSignal(const char* member, const char* types, const QString& text) {
    if (!connection_ || !connection_->isOpen()) {
        return;
    }
    // Each argument is the one text (the new status, or the label and its guide); sd-bus
    // takes as many as `types` names.
    const QByteArray value = text.toUtf8();
    sd_bus_emit_signal(connection_->bus(), kItemPath, kItemInterface, member, types,
                       value.constData(), value.constData());
    connection_->sent();
}

void StatusNotifierItem::followMenu() {
    mirror_.reset();
    menu_->setMenu(item_ ? item_->menu() : nullptr);
    ++menusGiven_;
    scheduleUpdate();
}

void StatusNotifierItem::openMenuAt(const QPoint& where) {
    if (!item_ || !item_->menu()) {
        return;
    }
    if (!mirror_ || mirror_->model() != item_->menu()) {
        mirror_ = std::make_unique<MenuMirror>(item_->menu());
    }
    mirror_->menu()->popup(where);
}

void StatusNotifierItem::activate(int x, int y) {
    if (!item_) {
        return;
    }
    const double width = statusItemWidth(*item_, style_);
    // Windows that hang below the item open at the place of the click.
    if (x != 0 || y != 0) {
        item_->setWindowFrame(QRectF(x - width / 2, y, width, 0));
    }
    StatusItemMouseEvent event;
    event.position = QPointF(width / 2, StatusBarThickness / 2);
    QElapsedTimer now;
    now.start();
    event.timestamp = static_cast<double>(now.msecsSinceReference()) / 1000.0;
    const StatusItemPress press = pressStatusItem(*item_, event);
    if (press == StatusItemPress::OpenMenu) {
        openMenuAt(QPoint(x, y));
        return;
    }
    releaseStatusItem(*item_, press, event, true);
}

namespace {

int appendPixmaps(sd_bus_message* reply, const QList<StatusIconPixmap>& pixmaps) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const StatusIconPixmap& pixmap : pixmaps) {
        if (r >= 0) {
            r = sd_bus_message_open_container(reply, 'r', "iiay");
        }
        if (r >= 0) {
            r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        }
        if (r >= 0) {
            r = sd_bus_message_append_array(reply, 'y', pixmap.bytes.constData(),
                                            static_cast<size_t>(pixmap.bytes.size()));
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

int StatusNotifierItem::getProperty(sd_bus*, const char*, const char*, const char* property,
                                    sd_bus_message* reply, void* self, sd_bus_error*) {
    const auto* item = static_cast<const StatusNotifierItem*>(self);
    const StatusNotifierShown& shown = item->shown_;
    const std::string_view name(property);
    const auto text = [reply](const QString& value) { return sdbus::appendString(reply, value); };
    if (name == "Category") {
        return sd_bus_message_append_basic(reply, 's', "ApplicationStatus");
    }
    if (name == "Id") {
        return text(item->id_);
    }
    if (name == "Title") {
        return text(item->title_);
    }
    if (name == "Status") {
        return sd_bus_message_append_basic(reply, 's', shown.status.constData());
    }
    if (name == "WindowId") {
        const int none = 0;
        return sd_bus_message_append_basic(reply, 'i', &none);
    }
    if (name == "IconPixmap") {
        return appendPixmaps(reply, shown.icon);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return appendPixmaps(reply, {});
    }
    if (name == "ToolTip") {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) {
            r = sd_bus_message_append_basic(reply, 's', "");
        }
        if (r >= 0) {
            r = appendPixmaps(reply, {});
        }
        if (r >= 0) {
            r = text(shown.toolTip.isEmpty() ? item->title_ : shown.toolTip);
        }
        if (r >= 0) {
            r = sd_bus_message_append_basic(reply, 's', "");
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (name == "ItemIsMenu") {
        const int isMenu = shown.itemIsMenu ? 1 : 0;
        return sd_bus_message_append_basic(reply, 'b', &isMenu);
    }
    if (name == "Menu") {
        return sd_bus_message_append_basic(reply, 'o', shown.menu.constData());
    }
    if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide") {
        return text(shown.label);
    }
    // The names of icons, overlays, attention movies and an icon theme: none.
    return sd_bus_message_append_basic(reply, 's', "");
}

int StatusNotifierItem::onActivate(sd_bus_message* call, void* self, sd_bus_error*) {
    int x = 0;
    int y = 0;
    const int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r < 0) {
        return r;
    }
    QMetaObject::invokeMethod(
        static_cast<StatusNotifierItem*>(self),
        [item = static_cast<StatusNotifierItem*>(self), x, y] { item->activate(x, y); },
        Qt::QueuedConnection);
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::onContextMenu(sd_bus_message* call, void* self, sd_bus_error*) {
    int x = 0;
    int y = 0;
    const int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r < 0) {
        return r;
    }
    auto* item = static_cast<StatusNotifierItem*>(self);
    QMetaObject::invokeMethod(
        item,
        [item, x, y] {
            if (item->item_ && item->item_->menu()) {
                item->openMenuAt(QPoint(x, y));
            }
        },
        Qt::QueuedConnection);
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::onIgnored(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::onActivationToken(sd_bus_message* call, void*, sd_bus_error*) {
    const char* token = nullptr;
    const int r = sd_bus_message_read(call, "s", &token);
    if (r < 0) {
        return r;
    }
    // Windows opened next take the panel's focus token on Wayland.
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray(token));
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable* StatusNotifierItem::table() {
    using I = StatusNotifierItem;
    // Changes are told by the protocol's own signals, not PropertiesChanged.
    constexpr auto changing = 0;
    constexpr auto fixed = SD_BUS_VTABLE_PROPERTY_CONST;
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("Id", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("Title", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("Status", "s", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("WindowId", "i", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("IconName", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("OverlayIconName", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("AttentionIconName", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("AttentionMovieName", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("ItemIsMenu", "b", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("Menu", "o", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("IconThemePath", "s", I::getProperty, 0, fixed),
        SD_BUS_PROPERTY("XAyatanaLabel", "s", I::getProperty, 0, changing),
        SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", I::getProperty, 0, changing),
        SD_BUS_METHOD("Activate", "ii", "", I::onActivate, 0),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", I::onIgnored, 0),
        SD_BUS_METHOD("ContextMenu", "ii", "", I::onContextMenu, 0),
        SD_BUS_METHOD("Scroll", "is", "", I::onIgnored, 0),
        SD_BUS_METHOD("ProvideXdgActivationToken", "s", "", I::onActivationToken, 0),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
        SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_SIGNAL("NewMenu", "", 0),
        SD_BUS_SIGNAL("XAyatanaNewLabel", "ss", 0),
        SD_BUS_VTABLE_END};
    return table;
}

StatusNotifierPresenter::StatusNotifierPresenter(StatusBar& bar, QDBusConnection bus,
                                                 std::function<void(const QString& why)> turnedDown)
    : bar_(bar), bus_(std::move(bus)), turnedDown_(std::move(turnedDown)) {
    for (const std::shared_ptr<StatusItem>& item : bar.statusItems()) {
        add(item.get());
    }
    connect(&bar, &StatusBar::itemAdded, this, [this](StatusItem* item) { add(item); });
    connect(&bar, &StatusBar::itemRemoved, this, [this](StatusItem* item) { items_.erase(item); });
    // Every new owner of the name, not only one after a gap: a watcher queued for the name (or
    // replacing the one there) takes it straight from the last, which forgets our items.
    watcher_ =
        new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty()) {
                    return;
                }
                for (const auto& [item, exported] : items_) {
                    exported->registerWithWatcher();
                }
            });
}

StatusNotifierPresenter::~StatusNotifierPresenter() = default;

StatusNotifierItem* StatusNotifierPresenter::exported(const StatusItem* item) const {
    const auto it = items_.find(item);
    return it == items_.end() ? nullptr : it->second.get();
}

void StatusNotifierPresenter::add(StatusItem* item) {
    const auto& all = bar_.statusItems();
    const auto at = std::find_if(all.begin(), all.end(),
                                 [item](const auto& held) { return held.get() == item; });
    // Named by their place in the bar, so that the panel keeps each where the user put it;
    // an item added again at the end takes the next number free, as two items with one name
    // would share the panel's choices for them (shown, hidden).
    const auto taken = [this](const QString& name) {
        return std::any_of(items_.begin(), items_.end(),
                           [&name](const auto& held) { return held.second->id() == name; });
    };
    QString id;
    for (auto place = at - all.begin() + 1; id.isEmpty() || taken(id); ++place) {
        id = QStringLiteral("%1-%2").arg(QCoreApplication::applicationName().toLower()).arg(place);
    }
    auto exported = std::make_unique<StatusNotifierItem>(*item, id, defaultStatusBarStyle());
    // One item the panel does not show is enough to take them all back: the user would miss
    // it, and it may be the clock.
    connect(exported.get(), &StatusNotifierItem::turnedDown, this, [this](const QString& why) {
        if (auto said = std::exchange(turnedDown_, nullptr)) {
            said(why);
        }
    });
    items_[item] = std::move(exported);
}

StatusNotifierPanel::StatusNotifierPanel(QDBusConnection bus) : bus_(std::move(bus)) {}

void StatusNotifierPanel::findHost(QObject* context, std::function<void(bool present)> answer) {
    askForHost(bus_, context, std::move(answer), kHostAnswerMs);
}

PanelHostWatch::PanelHostWatch(QDBusConnection bus, std::function<void(bool present)> changed,
                               QObject* parent)
    : QObject(parent), changed_(std::move(changed)), bus_(std::move(bus)) {
    auto* names =
        new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A watcher that comes (or another that takes the name) is asked: its panel may have
    // registered its host before the name reached us.
    connect(names, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty()) {
                    tell(false);
                } else {
                    ask();
                }
            });
    // One host of several (a bar on each screen) may come or go: the watcher says whether
    // any is left.
    bus_.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                 this, SLOT(ask()));
    bus_.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostUnregistered"),
                 this, SLOT(ask()));
    // And asked now, without the start-up's limit: a watcher already there but slow to answer
    // at login sends no signal later, and its panel would never be found.
    ask();
}

void PanelHostWatch::ask() {
    // A panel starting at login may be slow to answer: D-Bus's own limit, not the start-up's.
    askForHost(
        bus_, this, [this](bool present) { tell(present); }, -1);
}

void PanelHostWatch::tell(bool present) {
    // The watcher's name and its host's signals may say one thing twice.
    if (told_ == present) {
        return;
    }
    told_ = present;
    changed_(present);
}

void StatusNotifierPanel::watchHost(QObject* context,
                                    const std::function<void(bool present)>& changed) {
    if (bus_.isConnected()) {
        new PanelHostWatch(bus_, changed, context);
    }
}

std::unique_ptr<QObject> StatusNotifierPanel::present(
    StatusBar& bar, std::function<void(const QString& why)> turnedDown) {
    if (!bus_.isConnected()) {
        return nullptr;
    }
    std::weak_ptr<QString> slot = turnedDownWhySlot();
    if (const std::shared_ptr<QString> said = slot.lock()) {
        said->clear();
    }
    return std::make_unique<StatusNotifierPresenter>(
        bar, bus_,
        [slot = std::move(slot), turnedDown = std::move(turnedDown)](const QString& why) {
            if (const std::shared_ptr<QString> said = slot.lock()) {
                *said = why;
            }
            if (turnedDown) {
                turnedDown(why);
            }
        });
}

}  // namespace talvor::platform
