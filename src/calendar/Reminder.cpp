/*
 * Schedules event alarms as timed reminders and shows them as notifications.
 * reminderTriggerFromVALARM turns a VALARM map into a type and a moment. EventReminders::setAlarms
 * merges a new alarm list with the existing reminders, keeping matching reminders and some due
 * ones, and schedules the rest with TimedEvent so alertNow runs at each reminder's time.
 * ReminderFeed gathers alarms from every shown back end within the look-ahead window, reloads at
 * start, hourly and shortly after calendar notices, and passes all the alarms to one
 * EventReminders at once.
 */
#include "Reminder.h"

#include "CalendarBackEnd.h"
#include "ICalValues.h"
#include "TalvorVCALENDAR.h"
#include "alarms/UserNotificationCenter.h"
#include "foundation/DateExtras.h"
#include "foundation/IcuDates.h"
#include "foundation/ObjectExtras.h"
#include "platform/Clock.h"
#include "platform/KeyedArchiver.h"

#include <QDateTime>

#include <unicode/locid.h>
#include <algorithm>
#include <iterator>

namespace talvor {
namespace {

constexpr int32_t kReminderPriority = 1;

// Process-wide hook: until setPoster stores a callable, alertNow falls back to a desktop
// notification.
Reminder::Poster& poster() {
    static Reminder::Poster p;
    return p;
}

}  // namespace

void Reminder::setPoster(Poster p) {
    poster() = std::move(p);
}

// Reminders must be owned by a shared_ptr, because scheduleIfAfter hands the scheduler
// weak_from_this(), which is empty for an object owned any other way.
std::shared_ptr<Reminder> Reminder::reminderForEvent(CalEventPtr event, uint32_t type, Date time) {
    return std::make_shared<Reminder>(std::move(event), type, time);
}

Reminder::Reminder(CalEventPtr event, uint32_t type, Date time)
    : event_(std::move(event)), time_(time), type_(type) {}

// Cancels any pending entry so none outlives the reminder.
Reminder::~Reminder() {
    unschedule();
}

void Reminder::scheduleIfAfter(Date date) {
    // Schedules at most once: skipped while an entry exists, after firing, or when time_ is not
    // strictly later than date, so a reminder due exactly now is not scheduled.
    if (timedEvent_ || hasFired_ || !(date < time_)) {
        return;
    }
    // The invocation holds only a weak reference, so the pending entry never keeps the reminder
    // alive.
    timedEvent_ = TimedEvent::newTimedEvent(
        ObjectExtras::buildInvocation(weak_from_this(), &Reminder::alertNow), time_,
        kReminderPriority);
}

void Reminder::unschedule() {
    if (timedEvent_) {
        TimedEvent::cancelTimedEvent(timedEvent_);
        timedEvent_.reset();
    }
}

QString Reminder::beginsText(Date start) {
    // The words and the month are English, as every text of the program; the time is the
    // user's own 12- or 24-hour form.
    const auto day = IcuDates::createPatternFormat(QStringLiteral("MMMM d"),
                                                   IcuDates::currentZone(), icu::Locale("en_US"));
    return QStringLiteral("Begins on %1 at %2")
        .arg(day ? IcuDates::format(*day, start) : QString(), tformatTime(start));
}

void Reminder::alertNow() {
    // The scheduler has let go of the entry that called this.
    timedEvent_.reset();
    // A reminder read back by initWithCoder has no event and so never alerts.
    if (!event_ || !event_->isValid() || hasFired_) {
        return;
    }
    // Set before the type check, so an Email reminder counts as fired with nothing shown, and
    // setAlarms will not keep it as a due one.
    hasFired_ = true;
    if (type_ != Display && type_ != Sound) {
        return;
    }
    const UserNotification n{QStringLiteral("Minnow"), event_->title(),
                             beginsText(event_->startDate()), time_};
    if (poster()) {
        poster()(n);
    } else {
        showDesktopNotification(n);
    }
}

// Only time, type and fired state are written; the event is not.
void Reminder::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeDate(QStringLiteral("time"), time_);
    coder.encodeInt32(QStringLiteral("type"), static_cast<qint32>(type_));
    coder.encodeBool(QStringLiteral("hasfired"), hasFired_);
}

// A missing time decodes as a default Date, and the reminder has no event.
std::shared_ptr<Reminder> Reminder::initWithCoder(const platform::KeyedUnarchiver& coder) {
    auto reminder =
        reminderForEvent(nullptr, static_cast<uint32_t>(coder.decodeInt32(QStringLiteral("type"))),
                         coder.decodeDate(QStringLiteral("time")).value_or(Date()));
    reminder->hasFired_ = coder.decodeBool(QStringLiteral("hasfired"));
    return reminder;
}

QString Reminder::description() const {
    return QStringLiteral("%1: %2").arg(event_ ? event_->title() : QStringLiteral("(no event)"),
                                        time_.toQDateTime().toString(Qt::ISODate));
}

// Orders by time alone; equal times give 0, so setAlarms' stable sort keeps them in read order.
int Reminder::compare(const Reminder& other) const {
    if (time_ < other.time_) {
        return -1;
    }
    return other.time_ < time_ ? 1 : 0;
}

std::optional<ReminderTrigger> reminderTriggerFromVALARM(const CalEvent& event,
                                                         const QVariantMap& alarm) {
    const QString action = alarm.value(QStringLiteral("ACTION")).toString().trimmed().toUpper();
    // An action other than the three listed leaves type at ReminderTrigger's default.
    ReminderTrigger trigger;
    if (action == QLatin1String("DISPLAY")) {
        trigger.type = Reminder::Display;
    } else if (action == QLatin1String("AUDIO")) {
        trigger.type = Reminder::Sound;
    } else if (action == QLatin1String("EMAIL")) {
        trigger.type = Reminder::Email;
    }
    const QString text = alarm.value(QStringLiteral("TRIGGER")).toString().trimmed();
    // Example: "RELATED=END:-PT15M" gives params {"RELATED=END"} and value "-PT15M". With no
    // colon, colon is -1, params is empty and value is the whole text.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const QStringList params =
        colon < 0 ? QStringList() : text.left(colon).toUpper().split(QLatin1Char(';'));
    const QString value = text.mid(colon + 1);
    if (params.contains(QLatin1String("VALUE=DATE-TIME"))) {
        const std::optional<Date> at = TalvorVCALENDAR::dateFromVCALENDAR(value);
        // An unparseable time or duration yields no trigger, and setAlarms skips that alarm.
        if (!at) {
            return std::nullopt;
        }
        trigger.time = *at;
        return trigger;
    }
    const std::optional<ical::Duration> offset = ical::parseDuration(value.toStdString());
    if (!offset) {
        return std::nullopt;
    }
    Date base = event.startDate();
    if (params.contains(QLatin1String("RELATED=END"))) {
        // An end-related offset counts from start plus duration.
        base = base.addingTimeInterval(event.duration());
    }
    // Days of a duration are days of the wall clock, whatever daylight saving does.
    const QDateTime local = base.toQDateTime().toTimeZone(IcuDates::currentZone());
    // Days are added on the local wall clock before the seconds, so a one-day offset keeps the
    // clock time across a daylight-saving change, where adding 86,400 seconds would be an hour
    // off.
    trigger.time = Date::fromQDateTime(
        local.addDays(offset->days).addSecs(static_cast<qint64>(offset->seconds)));
    return trigger;
}

// Replaces the whole reminder list with one built from alarms, reusing existing reminders where
// they match so their fired or scheduled state survives.
void EventReminders::setAlarms(const std::vector<EventAlarm>& alarms, Date now) {
    std::vector<ReminderPtr> fresh;
    std::vector<ReminderPtr> old = std::move(reminders_);
    // A moved-from vector is only valid, not guaranteed empty, so it is cleared before reuse.
    reminders_.clear();
    for (const EventAlarm& a : alarms) {
        if (!a.event) {
            continue;
        }
        const std::optional<ReminderTrigger> t = reminderTriggerFromVALARM(*a.event, a.alarm);
        if (!t) {
            continue;
        }
        // The same reminder read again is kept as it is: one announced is not announced
        // again, and one due but not yet run (the minute's pass that runs it may be the one
        // running this reload) still runs.
        const auto same = std::find_if(old.begin(), old.end(), [&](const ReminderPtr& r) {
            return r && r->type() == t->type && r->time() == t->time && r->event() &&
                   r->event()->title() == a.event->title() &&
                   r->event()->startDate() == a.event->startDate();
        });
        if (same != old.end()) {
            // Moving leaves a null in old, so the later loop skips it, and a second identical
            // alarm gets a new reminder instead of the same one.
            fresh.push_back(std::move(*same));
            continue;
        }
        fresh.push_back(Reminder::reminderForEvent(a.event, t->type, t->time));
    }
    // What is left in old was not matched by any alarm just read.
    for (ReminderPtr& r : old) {
        if (!r) {
            continue;
        }
        // Not read again because its event has begun (the calendars are read from now on):
        // one due but not yet run, or one that counts from the event's end, still runs.
        const bool begun = r->event() && r->event()->startDate() < now;
        // Kept only if still scheduled and unfired, and either already due or its event started
        // before now. All others are unscheduled and dropped.
        if (r->isScheduled() && !r->hasFired() && (!(now < r->time()) || begun)) {
            fresh.push_back(std::move(r));
        } else {
            r->unschedule();
        }
    }
    reminders_ = std::move(fresh);
    std::stable_sort(reminders_.begin(), reminders_.end(),
                     [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    for (const ReminderPtr& r : reminders_) {
        // Kept reminders are skipped by scheduleIfAfter's guard, and new ones not later than now
        // are not scheduled.
        r->scheduleIfAfter(now);
    }
}

void EventReminders::reloadFrom(CalendarBackEnd* backEnd, Date now) {
    // No back end means no alarms, so every reminder is unscheduled.
    if (!backEnd) {
        clear();
        return;
    }
    // Only alarms of events in [now, now + kLookAhead] are read.
    setAlarms(backEnd->eventAlarms(now, now.addingTimeInterval(kLookAhead)), now);
}

void EventReminders::clear() {
    for (const ReminderPtr& r : reminders_) {
        r->unschedule();
    }
    reminders_.clear();
}

ReminderFeed::ReminderFeed(Key, platform::UserDefaults& defaults) : defaults_(defaults) {}

// Cancels the hourly entry so it cannot call reload on a feed that is gone.
ReminderFeed::~ReminderFeed() {
    if (hourly_) {
        TimedEvent::cancelTimedEvent(hourly_);
    }
    reminders_.clear();
}

// The observers and the hourly entry capture a weak pointer, so they never keep the feed alive and
// do nothing once it is gone.
std::shared_ptr<ReminderFeed> ReminderFeed::start(platform::UserDefaults& defaults) {
    auto feed = std::make_shared<ReminderFeed>(Key{}, defaults);
    const std::weak_ptr<ReminderFeed> weak = feed;
    for (const QString& name :
         {QStringLiteral("loadCalendarEvents"), QStringLiteral("CalendarsLoaded")}) {
        feed->observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, QVariant(), [weak](const platform::Notification&) {
                if (const auto f = weak.lock()) {
                    f->reloadSoon();
                }
            }));
    }
    // First hourly reload one hour (3,600 s) from now.
    feed->hourly_ =
        TimedEvent::newTimedEvent(ObjectExtras::buildInvocation(weak, &ReminderFeed::reload),
                                  platform::Clock::shared().now().addingTimeInterval(3600), 0);
    feed->hourly_->setRepeats(60);
    // An immediate read so reminders exist before any notice arrives.
    feed->reload();
    return feed;
}

void ReminderFeed::reloadSoon() {
    // Notices that arrive while a reload waits are folded into it, so a burst of them costs one
    // read.
    if (reloadSoon_.isActive()) {
        return;
    }
    const std::weak_ptr<ReminderFeed> weak = weak_from_this();
    // Read from the first notice's moment: an alarm that comes due while the read waits is
    // scheduled (and given at once), not passed over.
    const Date since = platform::Clock::shared().now();
    // kReloadDelay gives the back ends time to finish loading before they are read.
    reloadSoon_ = platform::Scheduler::shared().scheduleAfter(kReloadDelay, [weak, since] {
        if (const auto f = weak.lock()) {
            f->reloadSince(since);
        }
    });
}

void ReminderFeed::reload() {
    reloadSince(platform::Clock::shared().now());
}

void ReminderFeed::reloadSince(Date now) {
    std::vector<EventAlarm> alarms;
    // All shown back ends go into one list because setAlarms replaces the whole set; reading them
    // one by one would drop the reminders of all but the last.
    for (const auto& entry : CalendarBackEnds::shown(defaults_)) {
        std::vector<EventAlarm> some =
            entry.second->eventAlarms(now, now.addingTimeInterval(EventReminders::kLookAhead));
        alarms.insert(alarms.end(), std::make_move_iterator(some.begin()),
                      std::make_move_iterator(some.end()));
    }
    reminders_.setAlarms(alarms, now);
}

}  // namespace talvor
