/*
 * Delivers alarm notifications in two ways. UserTimerNotificationCenter hands each future
 * notification to the user's service manager as a timer that runs a shell command showing it
 * through gdbus and playing its sound, so alarms ring after the program has quit; each hand-over
 * resends the whole list kept in scheduled_, under a group name derived from the config folder.
 * DesktopUserNotificationCenter keeps notifications in memory and shows each one on the scheduler
 * when its date comes, by default through showDesktopNotification on the session bus.
 * missingWhileClosed explains which tools are lacking for the first way.
 */
#include "UserNotificationCenter.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/ProgramIcon.h"
#include "platform/SessionBus.h"
#include "platform/UserTimers.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

namespace talvor {

namespace {

UserNotificationCenter* gDefault = nullptr;

}  // namespace

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter() {
    // An installed center wins; setting nullptr brings back the process-wide timer center, which
    // is made on first use.
    if (gDefault != nullptr) {
        return *gDefault;
    }
    static UserTimerNotificationCenter timers;
    return timers;
}

void UserNotificationCenter::setDefaultUserNotificationCenter(UserNotificationCenter* center) {
    gDefault = center;
}

ScheduleOutcome UserNotificationCenter::scheduleNotifications(
    const std::vector<UserNotification>& notifications) {
    for (const UserNotification& n : notifications) {
        scheduleNotification(n);
    }
    // Counts every notification given, without any result from scheduleNotification.
    return {static_cast<int>(notifications.size()), {}, false};
}

namespace {

QString bodyOf(const UserNotification& notification) {
    // The subtitle and the informative text, joined by a newline only when both are present.
    QString body = notification.subtitle;
    if (!notification.informativeText.isEmpty()) {
        body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + notification.informativeText;
    }
    return body;
}

// $1 title, $2 body, $3 sound file and $4 its player (both or neither), $5 icon. gdbus reads
// each argument as a typed value where it can; the texts are given as quoted strings so that
// any title stays a text. Named, and shown with the icon, as the program's own notifications.
// The notification service's alarm sound stands in where no sound file is played (none, or
// gone since): a service that plays it (GNOME Shell's) would otherwise ring over the alarm's
// own sound.
QString handOverScript() {
    // The sound is played only when a player ($4) is given and the file ($3) is readable; only
    // then is the service told to stay silent. %1 is the desktop entry the service groups by.
    return QStringLiteral(
               "if [ -n \"$4\" ] && [ -r \"$3\" ]; then "
               "sound=\"'suppress-sound': <true>\"; "
               "else sound=\"'sound-name': <'alarm-clock-elapsed'>\"; fi; "
               "gdbus call --session --dest org.freedesktop.Notifications "
               "--object-path /org/freedesktop/Notifications "
               "--method org.freedesktop.Notifications.Notify -- "
               "\"'Talvor Pro'\" 0 \"$5\" \"$1\" \"$2\" '[]' "
               "\"{$sound, 'desktop-entry': <'%1'>}\" -1 >/dev/null; "
               "if [ -n \"$4\" ] && [ -r \"$3\" ]; then \"$4\" -- \"$3\"; fi")
        .arg(platform::kMainBundleIdentifier);
}

// A GVariant text literal of a string: quoted, with backslash and quote escaped.
QString variantText(const QString& text) {
    // Example: it's becomes 'it\'s', which gdbus reads as a string even when the title looks like
    // a number or a boolean.
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out + QLatin1Char('\'');
}

}  // namespace

QStringList UserTimerNotificationCenter::command(const UserNotification& notification,
                                                 const QString& player) {
    // The path and player are passed only for file kinds the player reads; otherwise both
    // arguments are empty and the script falls back to the service's alarm sound.
    const bool plays = !player.isEmpty() && playerReads(notification.soundPath);
    return {QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            handOverScript(),
            QStringLiteral("talvor-alarm"),
            variantText(notification.title),
            variantText(bodyOf(notification)),
            plays ? notification.soundPath : QString(),
            plays ? player : QString(),
            variantText(platform::ProgramIcon::forNotifications())};
}

QString UserTimerNotificationCenter::soundPlayer() {
    // paplay is preferred over pw-play; the result is empty when neither is on PATH.
    for (const QString& name : {QStringLiteral("paplay"), QStringLiteral("pw-play")}) {
        if (QString path = QStandardPaths::findExecutable(name); !path.isEmpty()) {
            return path;
        }
    }
    return QString();
}

bool UserTimerNotificationCenter::playerReads(const QString& soundPath) {
    static const QStringList kinds = {
        QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("flac"),
        QStringLiteral("ogg"),  QStringLiteral("oga"),  QStringLiteral("au"),
        QStringLiteral("snd"),  QStringLiteral("caf")};
    // Compared without case: "Bell.WAV" passes, while "bell.mp3" does not.
    return kinds.contains(QFileInfo(soundPath).suffix(), Qt::CaseInsensitive);
}

// Checked in order: both tools missing, then gdbus, then a player, then whether a notification
// service would answer. probe_ replaces the bus query when it is set. None means nothing is
// lacking.
std::optional<QString> UserTimerNotificationCenter::missingWhileClosed() const {
    const bool shows = !QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty();
    const bool plays = !soundPlayer().isEmpty();
    if (!shows && !plays) {
        return QStringLiteral(
            "Alarms ring only while Talvor runs: gdbus (package libglib2.0-bin) and paplay "
            "(package pulseaudio-utils) or pw-play (package pipewire-bin) are needed to show "
            "and play them after a quit.");
    }
    if (!shows) {
        return QStringLiteral(
            "After a quit, alarms play their sound without a notification: gdbus (package "
            "libglib2.0-bin) is needed to show them.");
    }
    if (!plays) {
        return QStringLiteral(
            "After a quit, alarms show without their sound: paplay (package pulseaudio-utils) "
            "or pw-play (package pipewire-bin) is needed to play it.");
    }
    if (!(probe_ ? probe_() : notificationServiceAnswers())) {
        return QStringLiteral(
            "After a quit, alarms sound without a notice, and those whose sound only the "
            "notification service plays stay silent: no notification service runs on this "
            "desktop (a notification daemon such as dunst or mako is one).");
    }
    return std::nullopt;
}

// Leans toward true: no bus, no reply within the wait, or an owned name all count as present. It
// is false only when the bus answers that the name is neither owned nor activatable.
bool UserTimerNotificationCenter::notificationServiceAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return true;  // no bus: said by the service manager's own question
    }
    // Short: the pane asking waits for it. No answer is no news.
    constexpr int kWaitMs = 300;
    const auto ask = [&bus](const char* method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, kWaitMs);
    };
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    const QDBusMessage owned = ask("NameHasOwner", {name});
    if (owned.type() != QDBusMessage::ReplyMessage || owned.arguments().value(0).toBool()) {
        return true;
    }
    const QDBusMessage startable = ask("ListActivatableNames", {});
    return startable.type() != QDBusMessage::ReplyMessage ||
           startable.arguments().value(0).toStringList().contains(name);
}

// "talvor-alarms-" plus the first 8 hex digits of SHA-256 of the config folder path, so two config
// folders keep separate timer groups.
QString UserTimerNotificationCenter::unitGroup() {
    const QByteArray folder = QFile::encodeName(platform::Paths::configDir());
    return QStringLiteral("talvor-alarms-") +
           QString::fromLatin1(
               QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(8));
}

void UserTimerNotificationCenter::setAvailable(bool available) {
    available_ = available;
    // known_ mirrors available_ for showsWhileClosed: 0 means not yet asked, 1 available, 2 not.
    known_ = available ? 1 : 2;
}

std::optional<bool> UserTimerNotificationCenter::showsWhileClosed() const {
    const int known = known_.load();
    return known == 0 ? std::nullopt : std::optional<bool>(known == 1);
}

void UserTimerNotificationCenter::scheduleNotification(const UserNotification& notification) {
    // A single notification takes the list path, so it is merged and handed over together with
    // those already held.
    scheduleNotifications({notification});
}

ScheduleOutcome UserTimerNotificationCenter::scheduleNotifications(
    const std::vector<UserNotification>& notifications) {
    ScheduleOutcome outcome;
    // One that is due already is ringing now: no timer could fire for it any more.
    const Date now = platform::Clock::shared().now();
    std::vector<UserNotification> pending;
    std::copy_if(notifications.begin(), notifications.end(), std::back_inserter(pending),
                 [&](const UserNotification& n) { return now < n.deliveryDate; });
    if (pending.empty()) {
        return outcome;
    }
    platform::UserTimers& timers = platform::UserTimers::shared();
    // Availability is asked once and then cached; removeAllScheduledNotifications asks again.
    if (!available_) {
        setAvailable(timers.isAvailable());
    }
    if (!*available_) {
        // The log line is written once until the next removal resets toldUnavailable_.
        if (!std::exchange(toldUnavailable_, true)) {
            platform::log(
                QStringLiteral("No user service manager answers: alarms will not ring "
                               "while Talvor is closed"));
        }
        outcome.noService = true;
        // With no manager, every pending notification is reported as not scheduled and scheduled_
        // is left as it was.
        outcome.notScheduled = std::move(pending);
        return outcome;
    }
    // The manager is handed the whole list each time: what it held is replaced.
    std::vector<UserNotification> all = scheduled_;
    all.insert(all.end(), pending.begin(), pending.end());
    const QString player = soundPlayer();
    std::vector<platform::UserTimers::Timer> commands;
    commands.reserve(all.size());
    for (const UserNotification& n : all) {
        commands.push_back({n.deliveryDate, command(n, player)});
    }
    // Cleared before the hand-over, so a later removal takes the group back even when this
    // hand-over fails partway.
    managerHoldsNone_ = false;
    const platform::UserTimers::HandOver handOver = timers.handOver(unitGroup(), commands);
    // notTaken indexes into all, so notifications held from before can also drop out of scheduled_
    // into notScheduled.
    std::vector<bool> taken(all.size(), true);
    for (const std::size_t i : handOver.notTaken) {
        taken[i] = false;
    }
    scheduled_.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        (taken[i] ? scheduled_ : outcome.notScheduled).push_back(all[i]);
    }
    // Counts only the tail that holds the new notifications. Example: 3 held and 2 pending with
    // notTaken {1,4}: scheduled_ keeps items 0, 2 and 3, notScheduled gets 1 and 4, and scheduled
    // is 1.
    outcome.scheduled = static_cast<int>(
        std::count(taken.end() - static_cast<std::ptrdiff_t>(pending.size()), taken.end(), true));
    if (!outcome.complete()) {
        platform::log(QStringLiteral("The service manager did not take %1 of %2 alarms (%3): "
                                     "they will not ring while Talvor is closed")
                          .arg(outcome.notScheduled.size())
                          .arg(all.size())
                          .arg(handOver.reason));
    }
    return outcome;
}

void UserTimerNotificationCenter::removeAllScheduledNotifications() {
    scheduled_.clear();
    toldUnavailable_ = false;
    platform::UserTimers& timers = platform::UserTimers::shared();
    setAvailable(timers.isAvailable());
    if (!managerHoldsNone_) {
        // Also without an answering manager: the files go, so nothing of ours can run.
        managerHoldsNone_ = timers.takeBack(unitGroup(), kLegacyUnitPrefix) && *available_;
    }
}

// Three paths: with no bus, notShown runs and false is returned; with waitMs above 0, a blocking
// call returns true only on a reply; otherwise the call is asynchronous, true is returned at once,
// and notShown runs later on an error.
bool showDesktopNotification(const UserNotification& notification, int waitMs,
                             const std::function<void()>& notShown) {
    QDBusConnection bus = platform::SessionBus::connection();
    if (!bus.isConnected()) {
        // Static, so the missing bus is logged once per process.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) {
            platform::log(QStringLiteral("No session bus: user notifications are not shown"));
        }
        if (notShown) {
            notShown();
        }
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Named, and shown with the icon, as the menu entry: a notification centre groups by it.
    call << QStringLiteral("Talvor Pro") << 0u << platform::ProgramIcon::forNotifications()
         << notification.title << bodyOf(notification) << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), platform::kMainBundleIdentifier}} << -1;
    if (waitMs > 0) {
        const bool taken =
            bus.call(call, QDBus::Block, waitMs).type() == QDBusMessage::ReplyMessage;
        if (!taken && notShown) {
            notShown();
        }
        return taken;
    }
    // Asked, not only sent: a desktop without a notification service (a bare window manager,
    // a daemon that died) would otherwise swallow every reminder without a word.
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(
        answer, &QDBusPendingCallWatcher::finished, [notShown](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusError error = done->error();
            // Once while the service is missing; again if it comes back and goes.
            static std::atomic<bool> logged{false};
            if (!error.isValid()) {
                logged = false;
            } else if (!logged.exchange(true)) {
                platform::log(QStringLiteral("No notification service took a notification (%1): "
                                             "until one runs, calendar reminders show in a window "
                                             "of Talvor's own and alarm notices only in the "
                                             "alarm's window")
                                  .arg(error.name()));
            }
            if (error.isValid() && notShown) {
                notShown();
            }
        });
    return true;
}

DesktopUserNotificationCenter::DesktopUserNotificationCenter(platform::Scheduler& scheduler,
                                                             Show show)
    : scheduler_(scheduler), show_(std::move(show)) {
    if (!show_) {
        // The default waits for no reply and ignores the result.
        show_ = [](const UserNotification& n) { showDesktopNotification(n); };
    }
}

void DesktopUserNotificationCenter::scheduleNotification(const UserNotification& notification) {
    // Each notification gets a fresh id. The timer looks it up at firing time, so after pending_
    // is cleared a firing timer finds nothing and shows nothing.
    const uint64_t id = nextId_++;
    Pending& p = pending_[id];
    p.notification = notification;
    p.timer = scheduler_.scheduleAt(notification.deliveryDate, [this, id] {
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            return;
        }
        const UserNotification n = it->second.notification;
        // Erased before show_ runs, so the shown notification is no longer listed by
        // scheduledNotifications.
        pending_.erase(it);
        show_(n);
    });
}

void DesktopUserNotificationCenter::removeAllScheduledNotifications() {
    pending_.clear();
}

std::vector<UserNotification> DesktopUserNotificationCenter::scheduledNotifications() const {
    std::vector<UserNotification> list;
    for (const auto& [id, p] : pending_) {
        list.push_back(p.notification);
    }
    return list;
}

}  // namespace talvor
