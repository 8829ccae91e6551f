/*
 * Carries global hot keys through the GlobalShortcuts portal. Registrations land in
 * registrations_, and scheduleBind folds a burst of changes into one bind on the next event-loop
 * pass. bind creates a session if there is none, then sends every current key to it in one
 * BindShortcuts request. Each portal call goes through request, which subscribes to the Request
 * object's Response signal before calling and hands the result to a PortalResponse that answers
 * once. The flags creating_, binding_ and rebind_ keep one bind or session request waiting on the
 * portal at a time; a session that already took a binding is closed before the next. A refusal is
 * final: refuse logs once and starts focus-only hot keys. Activated and Deactivated signals reach
 * deliver, which matches the session path and the id built from the handle.
 */
#include "PortalHotKeyBackend.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

namespace talvor::platform {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Ties portal activations back to handles: handle 7 becomes "hotkey-7" both when bound and when
// deliver looks it up.
QString shortcutId(quint32 handle) {
    return QStringLiteral("hotkey-%1").arg(handle);
}

}  // namespace

// The field order must match the (sa{sv}) signature: the id first, then the properties.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& shortcut) {
    arg.beginStructure();
    arg << shortcut.id << shortcut.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& shortcut) {
    arg.beginStructure();
    arg >> shortcut.id >> shortcut.properties;
    arg.endStructure();
    return arg;
}

PortalHotKeyBackend::PortalHotKeyBackend(QDBusConnection bus,
                                         std::shared_ptr<const KeyboardLayout> layout)
    : bus_(std::move(bus)), layout_(std::move(layout)) {
    // Registered before any call, so that QtDBus can marshal the shortcut list that BindShortcuts
    // sends.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // Slots and signals name the list by its alias, which Qt knows only when told.
    qRegisterMetaType<PortalShortcutList>("talvor::platform::PortalShortcutList");
    // A slot taking a type Qt has not registered yet is refused without a word; in a process
    // where nothing used an object path before, no activation would ever arrive.
    qRegisterMetaType<QDBusObjectPath>();
    // Both signals are listened to for the object's whole life, before any session exists; deliver
    // filters them by session path.
    const bool heard =
        bus_.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap))) &&
        bus_.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Deactivated"), this,
                     SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // On an unconnected bus the failure is expected, and the first request's error goes to refuse;
    // only a connected bus that refuses the match is logged here.
    if (!heard && bus_.isConnected()) {
        log(QStringLiteral("Hot keys: the portal's key presses cannot be received"));
    }
}

PortalHotKeyBackend::~PortalHotKeyBackend() {
    closeSession();
}

void PortalHotKeyBackend::closeSession() {
    if (session_.isEmpty()) {
        return;
    }
    // Closing lets the desktop free the keys; its activations of that session are ignored.
    bus_.call(QDBusMessage::createMethodCall(kPortal, std::exchange(session_, QString()),
                                             QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
    // With session_ now empty, the next bind creates a fresh session.
    sessionUsed_ = false;
}

// For example, CommandKeyMask with ShiftKeyMask on a key whose text is "T" gives "CTRL+SHIFT+t".
// Names longer than one character are kept as the layout spells them. Without a layout the key
// part is empty, which leaves a trailing '+'.
QString PortalHotKeyBackend::preferredTrigger(qint32 keyCode, ModifierFlags flags) const {
    // Our Command is the Control key and our Control the Super key, as with X11 grabs.
    QStringList parts;
    if ((flags & CommandKeyMask) != 0) {
        parts << QStringLiteral("CTRL");
    }
    if ((flags & AlternateKeyMask) != 0) {
        parts << QStringLiteral("ALT");
    }
    if ((flags & ShiftKeyMask) != 0) {
        parts << QStringLiteral("SHIFT");
    }
    if ((flags & ControlKeyMask) != 0) {
        parts << QStringLiteral("LOGO");
    }
    QString key = layout_ ? layout_->textForKeyCode(keyCode) : QString();
    if (key.size() == 1) {
        key = key.toLower();
    }
    parts << key;
    return parts.join(QLatin1Char('+'));
}

HotKeyGrab PortalHotKeyBackend::registerHotKey(qint32 keyCode, ModifierFlags flags,
                                               Handler handler) {
    // Only an accepted grab asks for a new binding; a refused one leaves the portal untouched.
    const HotKeyGrab grab = registrations_.add(keyCode, flags, std::move(handler));
    if (grab) {
        scheduleBind();
    }
    return grab;
}

void PortalHotKeyBackend::unregisterHotKey(quint32 handle) {
    if (registrations_.remove(handle)) {
        scheduleBind();
    }
}

void PortalHotKeyBackend::request(const QString& method, QList<QVariant> arguments,
                                  QVariantMap options, Answer answer) {
    // Tokens count up per object, so every request gets a path of its own: the first request uses
    // talvor1, the next talvor2.
    const QString token = QStringLiteral("talvor%1").arg(++tokens_);
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    // The Request object's path is known before the call: listening first loses no answer.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
    // Parented to this backend, so unanswered responses go with it; give() deletes the object
    // after its single answer.
    auto* response = new PortalResponse(std::move(answer), this);
    bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), response,
                 SLOT(Response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(
        pending, &QDBusPendingCallWatcher::finished, this,
        [this, response = QPointer<PortalResponse>(response), method,
         path](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            // After a call error no Response will come. The match is dropped and the answer is
            // given as response 2, so createSession or bind still clears its in-flight flag and
            // then sees the refusal.
            if (done->isError()) {
                refuse(QStringLiteral("the desktop's portal offers no global shortcuts (%1: %2)")
                           .arg(method, done->error().message()));
                // The response object may already have answered and been deleted; the QPointer
                // turns that case into a skip.
                if (response) {
                    bus_.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), response,
                                    SLOT(Response(uint, QVariantMap)));
                    // As the portal's own "other error" answer.
                    response->give(2, {});
                }
            }
        });
}

// The session token uses the number the request is about to take. With tokens_ at 0, the session
// is talvor_session1 and the request token is talvor1.
void PortalHotKeyBackend::createSession() {
    creating_ = true;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("talvor_session%1").arg(tokens_ + 1));
    request(QStringLiteral("CreateSession"), {}, options,
            [this](uint response, const QVariantMap& results) {
                creating_ = false;
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                // The handle may arrive as an object path or as a plain string, and both forms are
                // read.
                session_ = handle.canConvert<QDBusObjectPath>()
                               ? handle.value<QDBusObjectPath>().path()
                               : handle.toString();
                // A non-zero response or a missing handle ends portal use for good through refuse.
                if (response != 0 || session_.isEmpty()) {
                    session_.clear();
                    refuse(QStringLiteral("the desktop gave no global shortcuts session"));
                    return;
                }
                // Going through bind rather than calling BindShortcuts directly picks up keys that
                // changed while the session was being created.
                bind();
            });
}

void PortalHotKeyBackend::scheduleBind() {
    // Dropped at once, so isBound is false from the moment the keys change until the portal
    // confirms them.
    bound_ = false;
    if (bindPending_) {
        return;
    }
    bindPending_ = true;
    // Start-up registers several keys at once: the desktop is asked once for them all.
    QTimer::singleShot(0, this, [this] {
        // Cleared before bind, so that bind's `bound_ = !bindPending_` can come out true on this
        // pass.
        bindPending_ = false;
        bind();
    });
}

void PortalHotKeyBackend::bind() {
    // After a refusal, focus hot keys serve the registrations. During creation, the session's
    // answer calls bind itself.
    if (refused_ || creating_) {
        return;
    }
    // Only one BindShortcuts is asked for at a time; rebind_ makes its answer bind again with the
    // keys as they are then.
    if (binding_) {
        rebind_ = true;
        return;
    }
    // A session that already took a binding is closed here, and a fresh one is created below.
    if (sessionUsed_) {
        closeSession();
    }
    if (registrations_.all().empty()) {
        // Nothing to hold: the closed session has let the last keys go.
        bound_ = !bindPending_;
        return;
    }
    if (session_.isEmpty()) {
        createSession();
        return;
    }
    PortalShortcutList shortcuts;
    // Every registration goes into each request, so the new session holds the whole set rather
    // than a difference.
    for (const auto& [handle, held] : registrations_.all()) {
        const QString trigger = preferredTrigger(held.keyCode, held.flags);
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), QStringLiteral("Talvor: %1").arg(trigger));
        properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append(PortalShortcut{shortcutId(handle), properties});
    }
    // Both flags are set before the request. A change made meanwhile then waits on binding_, and
    // the following bind closes this session.
    binding_ = true;
    sessionUsed_ = true;
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()},
        {}, [this](uint response, const QVariantMap&) {
            binding_ = false;
            // A refusal ends portal use for good, and the signal still fires so that waiters learn
            // the outcome.
            if (response != 0) {
                refuse(QStringLiteral("the desktop refused the global hot keys"));
                emit bindingAnswered(false);
                return;
            }
            if (std::exchange(rebind_, false)) {
                // The keys changed while the desktop was asked: bind them as they are now.
                bind();
                return;
            }
            // True only when no further change was scheduled while the portal was answering.
            bound_ = !bindPending_;
            emit bindingAnswered(true);
        });
}

// The log line and FocusHotKeys are made once only. The finder lambda reads registrations_ live,
// so keys registered later also work while a window has focus.
void PortalHotKeyBackend::refuse(const QString& why) {
    if (refused_) {
        return;
    }
    refused_ = true;
    log(QStringLiteral("Hot keys: %1; they work while a Talvor window has focus").arg(why));
    focus_ = std::make_unique<FocusHotKeys>(layout_, [this](qint32 keyCode, ModifierFlags flags) {
        return registrations_.find(keyCode, flags);
    });
}

void PortalHotKeyBackend::deliver(const QDBusObjectPath& session, const QString& id,
                                  qulonglong timestamp, bool pressed) {
    // Activations from a closed or foreign session are dropped, since session_ already names the
    // current one or is empty.
    if (session.path() != session_) {
        return;
    }
    for (const auto& [handle, held] : registrations_.all()) {
        if (shortcutId(handle) == id) {
            HotKeyEvent event;
            event.pressed = pressed;
            event.time = timestamp;
            const Handler handler = held.handler;  // it may unregister itself
            if (handler) {
                handler(event);
            }
            // Each handle has its own id, so the first match ends the search.
            return;
        }
    }
}

void PortalHotKeyBackend::activated(const QDBusObjectPath& session, const QString& id,
                                    qulonglong timestamp, const QVariantMap&) {
    deliver(session, id, timestamp, true);
}

void PortalHotKeyBackend::deactivated(const QDBusObjectPath& session, const QString& id,
                                      qulonglong timestamp, const QVariantMap&) {
    deliver(session, id, timestamp, false);
}

}  // namespace talvor::platform
