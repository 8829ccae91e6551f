/*
 * Mirrors the alarms into the default notification centre and turns what that centre reports into
 * user-facing text. synchronizeWithAlarms returns a ScheduleOutcome, and
 * noticeOfAlarmsNotScheduled turns that outcome into the notice shown at quit.
 * alarmsStaySilentAfterQuit reads only what the centre last learnt.
 */
#include "UsersNotificationManager.h"

#include "TimeTexts.h"
#include "foundation/Plural.h"

#include <QStringList>

namespace talvor {

namespace {

// A notice lists this many alarms at most; the rest are counted.
constexpr std::size_t kListedAlarms = 5;

const char* const kNoServiceManager =
    "No user service manager (systemd --user) runs on this computer to ring them.";

}  // namespace

ScheduleOutcome UsersNotificationManager::synchronizeWithAlarms(const AlarmList& alarms) {
    UserNotificationCenter& center = UserNotificationCenter::defaultUserNotificationCenter();
    // Removing first makes each call replace the whole set, so stale alarms never stay scheduled.
    center.removeAllScheduledNotifications();
    std::vector<UserNotification> notifications;
    notifications.reserve(alarms.size());
    for (const auto& alarm : alarms) {
        const Date due = alarm->time();
        notifications.push_back(
            UserNotification{QStringLiteral("Zephyrel"), formatTime(due), alarm->shownTitle(), due,
                             alarm->isPlaySound() ? alarm->soundPath() : QString()});
    }
    // An empty list skips scheduling; the default outcome is complete, so no notice follows.
    return notifications.empty() ? ScheduleOutcome{} : center.scheduleNotifications(notifications);
}

std::optional<UserNotification> UsersNotificationManager::noticeOfAlarmsNotScheduled(
    const ScheduleOutcome& outcome) {
    if (outcome.complete()) {
        return std::nullopt;
    }
    const std::size_t count = outcome.notScheduled.size();
    QStringList lines;
    // With 8 not scheduled, 5 lines are listed, then "and 3 more".
    for (std::size_t i = 0; i < count && i < kListedAlarms; ++i) {
        const UserNotification& n = outcome.notScheduled[i];
        // The due-time text alone when the alarm has no title, else the time, two spaces and the
        // title.
        lines << (n.informativeText.isEmpty()
                      ? n.subtitle
                      : n.subtitle + QStringLiteral("  ") + n.informativeText);
    }
    if (count > kListedAlarms) {
        lines << QStringLiteral("and %1 more").arg(count - kListedAlarms);
    }
    if (outcome.noService) {
        lines << QString::fromLatin1(kNoServiceManager);
    }
    lines << QStringLiteral("Start Talvor again to hear them.");
    return UserNotification{QStringLiteral("Talvor Pro"),
                            Plural::counted(static_cast<int64_t>(count), QStringLiteral("alarm")) +
                                QStringLiteral(" will not ring while Talvor is closed"),
                            lines.join(QLatin1Char('\n')), Date()};
}

std::optional<QString> UsersNotificationManager::alarmsStaySilentAfterQuit() {
    const UserNotificationCenter& center = UserNotificationCenter::defaultUserNotificationCenter();
    const std::optional<bool> shows = center.showsWhileClosed();
    // The editor says nothing until the centre has learnt whether it shows while closed.
    if (!shows) {
        return std::nullopt;  // not known yet
    }
    if (*shows) {
        // Even when shown while closed, a missing tool may still leave alarms silent or unseen.
        return center.missingWhileClosed();
    }
    return QStringLiteral(
        "Alarms ring only while Talvor runs: no user service manager "
        "(systemd --user) runs on this computer to ring them after a quit.");
}

}  // namespace talvor
