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

#include <cmath>
#include <utility>

namespace talvor::platform {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long the watcher may take to say whether a panel is there, before the strip shows.
constexpr int kHostAnswerMs = 1500;

// ARGB32 in network byte order, as the protocol wants it.
dbus::IconPixmap wirePixmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    dbus::IconPixmap pixmap;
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

QImage drawItem(const StatusItem& item, const StatusBarStyle& style, double width, int scale) {
    QImage image(static_cast<int>(std::ceil(width * scale)),
                 static_cast<int>(std::ceil(StatusBarThickness * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintStatusItem(painter, item, QRectF(0, 0, width, StatusBarThickness), style);
    return image;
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

StatusNotifierFace::StatusNotifierFace(QString id, QString title)
    : id_(std::move(id)), title_(std::move(title)) {}

void StatusNotifierFace::show(StatusNotifierShown shown) {
    // Queued even on this thread: the signals leave together, in one wake of the bus's thread.
    QMetaObject::invokeMethod(
        this, [this, shown = std::move(shown)] { apply(shown); }, Qt::QueuedConnection);
}

void StatusNotifierFace::apply(const StatusNotifierShown& shown) {
    const StatusNotifierShown before = std::exchange(shown_, shown);
    // KDE-like hosts read the item again on NewIcon, Ayatana ones take the label from its
    // signal: a tick sends these two and nothing else.
    if (shown.icon != before.icon) {
        emit NewIcon();
    }
    if (shown.label != before.label) {
        emit XAyatanaNewLabel(shown.label, shown.label);
    }
    if (shown.toolTip != before.toolTip) {
        emit NewToolTip();
    }
    if (shown.status != before.status) {
        emit NewStatus(shown.status);
    }
    if (shown.menu != before.menu || shown.menusGiven != before.menusGiven) {
        emit NewMenu();
    }
}

dbus::ToolTip StatusNotifierFace::toolTip() const {
    dbus::ToolTip tip;
    tip.title = shown_.toolTip.isEmpty() ? title_ : shown_.toolTip;
    return tip;
}

void StatusNotifierFace::Activate(int x, int y) {
    emit activated(x, y);
}

void StatusNotifierFace::SecondaryActivate(int, int) {}

void StatusNotifierFace::ContextMenu(int x, int y) {
    emit contextMenuAsked(x, y);
}

void StatusNotifierFace::Scroll(int, const QString&) {}

void StatusNotifierFace::ProvideXdgActivationToken(const QString& token) {
    emit activationToken(token);
}

const QString StatusNotifierItem::ObjectPath = QStringLiteral("/StatusNotifierItem");
const QString StatusNotifierItem::MenuPath = QStringLiteral("/MenuBar");

StatusNotifierItem::StatusNotifierItem(StatusItem& item, QString id, StatusBarStyle style)
    : item_(&item),
      id_(std::move(id)),
      style_(std::move(style)),
      connectionName_(QStringLiteral("talvor-status-item-%1").arg(nextConnection())),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)),
      // A stable title: the time is the icon's and the label's, and a panel lists the items
      // by their titles.
      face_(new StatusNotifierFace(id_, QCoreApplication::applicationName())) {
    dbus::registerTypes();
    connect(&item, &StatusItem::changed, this, [this] { scheduleUpdate(); });
    connect(&item, &StatusItem::menuChanged, this, [this] { followMenu(); });
    connect(&item, &StatusItem::popUpMenuRequested, this, [this] { openMenuAt(QCursor::pos()); });
    if (const auto& view = item.view()) {
        connect(view.get(), &StatusItemView::needsDisplay, this, [this] { scheduleUpdate(); });
        connect(view.get(), &StatusItemView::widthChanged, this, [this] { scheduleUpdate(); });
    }
    connect(face_, &StatusNotifierFace::activated, this, &StatusNotifierItem::activate);
    connect(face_, &StatusNotifierFace::contextMenuAsked, this, [this](int x, int y) {
        if (item_ && item_->menu()) {
            openMenuAt(QPoint(x, y));
        }
    });
    connect(face_, &StatusNotifierFace::activationToken, this, [](const QString& token) {
        // Windows opened next take the panel's focus token on Wayland.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    });
    menu_ = std::make_unique<DBusMenuExporter>(item.menu());
    update();
}

StatusNotifierItem::~StatusNotifierItem() {
    withdraw();
    // Qt ties a registered object's destruction to the bus's thread by a blocking call, which
    // would wait on itself there: the face is unregistered, nothing needs to hear of it.
    disconnect(face_, &QObject::destroyed, nullptr, nullptr);
    if (face_->thread() == QThread::currentThread()) {
        delete face_;
    } else {
        face_->deleteLater();
    }
    // The name goes with the connection: the watcher drops the item.
    QDBusConnection::disconnectFromBus(connectionName_);
}

void StatusNotifierItem::withdraw() {
    if (bus_.isConnected()) {
        bus_.unregisterObject(MenuPath);
        bus_.unregisterObject(ObjectPath);
        if (!serviceName_.isEmpty()) {
            bus_.unregisterService(serviceName_);
        }
    }
    serviceName_.clear();
}

void StatusNotifierItem::followStatus() {
    const bool shows = status_ == QLatin1String("Active");
    if (shows && serviceName_.isEmpty() && !publishFailed_) {
        publish();
        publishFailed_ = serviceName_.isEmpty();
    } else if (!shows && !serviceName_.isEmpty()) {
        withdraw();
    }
}

void StatusNotifierItem::publish() {
    if (!bus_.isConnected()) {
        log(QStringLiteral("Desktop panel: no session bus; the item %1 is not shown").arg(id_));
        return;
    }
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(connectionName_.section(QLatin1Char('-'), -1));
    if (!bus_.registerService(name) ||
        !bus_.registerObject(ObjectPath, face_, StatusNotifierFace::Exports) ||
        !bus_.registerObject(MenuPath, menu_.get(), QDBusConnection::ExportAllContents)) {
        log(QStringLiteral("Desktop panel: the item %1 could not be published: %2")
                .arg(id_, bus_.lastError().message()));
        return;
    }
    // Registered first: Qt gives the object the helper that relays its signals, which has
    // to be made on the object's thread. Qt keeps a connection's own interface object on
    // the thread that reads the bus.
    if (QDBusConnectionInterface* bus = bus_.interface();
        bus && face_->thread() == QThread::currentThread()) {
        face_->moveToThread(bus->thread());
    }
    serviceName_ = name;
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    if (serviceName_.isEmpty()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [id = id_](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (done->isError()) {
                    log(QStringLiteral("Desktop panel: the panel refused the item %1: %2")
                            .arg(id, done->error().message()));
                }
            });
}

void StatusNotifierItem::scheduleUpdate() {
    if (updatePending_) {
        return;
    }
    updatePending_ = true;
    // The tick changes title and image one after the other: the panel hears of both once.
    QTimer::singleShot(0, this, [this] { update(); });
}

dbus::IconPixmapList StatusNotifierItem::drawIcon(double width) const {
    dbus::IconPixmapList icon;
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
    shown.status = width > 0 ? QStringLiteral("Active") : QStringLiteral("Passive");
    shown.label = itemText(*item_);
    shown.toolTip = item_->toolTip();
    // A click on an item with a menu opens it, as on the strip; others are activated.
    shown.itemIsMenu = item_->menu() && !item_->view();
    shown.menu = QDBusObjectPath(item_->menu() ? MenuPath : QStringLiteral("/NO_DBUSMENU"));
    shown.menusGiven = menusGiven_;
    status_ = shown.status;
    face_->show(std::move(shown));
    followStatus();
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

StatusNotifierPresenter::StatusNotifierPresenter(StatusBar& bar, QDBusConnection bus)
    : bar_(bar), bus_(std::move(bus)) {
    for (const std::shared_ptr<StatusItem>& item : bar.statusItems()) {
        add(item.get());
    }
    connect(&bar, &StatusBar::itemAdded, this, [this](StatusItem* item) { add(item); });
    connect(&bar, &StatusBar::itemRemoved, this, [this](StatusItem* item) { items_.erase(item); });
    watcher_ =
        new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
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
    // Named by their place in the bar, so that the panel keeps each where the user put it.
    const QString id = QStringLiteral("%1-%2")
                           .arg(QCoreApplication::applicationName().toLower())
                           .arg(at - all.begin() + 1);
    items_[item] = std::make_unique<StatusNotifierItem>(*item, id, defaultStatusBarStyle());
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

std::unique_ptr<QObject> StatusNotifierPanel::present(StatusBar& bar) {
    if (!bus_.isConnected()) {
        return nullptr;
    }
    return std::make_unique<StatusNotifierPresenter>(bar, bus_);
}

}  // namespace talvor::platform
