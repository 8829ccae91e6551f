#include "AppleCal.h"

#include "CalEvent.h"
#include "CalMonth.h"
#include "MonthIndex.h"
#include "PublicCalendarFeeds.h"
#include "foundation/CalendarExtras.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace talvor {
namespace {

AppleCal*& replacement() {
    static AppleCal* backEnd = nullptr;
    return backEnd;
}

}  // namespace

QString AppleCal::accessRefusedText() {
    return QStringLiteral(
        "Talvor Pro may not read your calendars. Allow it to show their events "
        "and reminders.");
}

AppleCal::AppleCal(platform::CalendarStore* store) : store_(nullptr) {
    setEventStore(store);
    // Long enough for the windows' redraw, which a zero timer would come before.
    letGo_ = new QTimer(this);
    letGo_->setSingleShot(true);
    letGo_->setInterval(250);
    connect(letGo_, &QTimer::timeout, this, &AppleCal::letGoOfSpent);
}

AppleCal& AppleCal::sharedInterface() {
    if (replacement() != nullptr) {
        return *replacement();
    }
    static AppleCal* const made = new AppleCal;
    return *made;
}

void AppleCal::setSharedInterface(AppleCal* backEnd) {
    replacement() = backEnd;
}

platform::CalendarStore& AppleCal::eventStore() const {
    return store_ != nullptr ? *store_ : platform::CalendarStore::shared();
}

void AppleCal::setEventStore(platform::CalendarStore* store) {
    store_ = store;
    disconnect(storeChanged_);
    calendarsListed_ = false;
    sourcesMade_ = false;
    if (store_ != nullptr) {
        // Calendars changed by another program or a sync show without a restart.
        storeChanged_ = connect(store_, &platform::CalendarStore::changed, this, [this] {
            calendarsListed_ = false;
            sourcesMade_ = false;
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("loadCalendarEvents"));
        });
    }
}

bool AppleCal::checkEventStoreAccessForCalendar() const {
    return eventStore().authorizationStatus() == platform::CalendarAccess::Authorized;
}

void AppleCal::requestCalendarAccess(const Completion& handler, QWidget* over) {
    eventStore().requestAccess(
        [handler](bool granted, const std::optional<QString>&) {
            handler(granted, granted ? std::nullopt : std::optional<QString>(accessRefusedText()));
        },
        over);
}

void AppleCal::carryOverChoices(platform::UserDefaults& defaults, const QString& resolvedFolder,
                                const QString& namedFolder) {
    const QString from = QDir::cleanPath(resolvedFolder) + QLatin1Char('/');
    const QString to = QDir::cleanPath(namedFolder) + QLatin1Char('/');
    if (from == to) {
        return;
    }
    const QString key = QStringLiteral("SubscribedEvents");
    QVariantMap choices = defaults.dictionaryForKey(key);
    QVariantMap carried;
    for (auto it = choices.constBegin(); it != choices.constEnd(); ++it) {
        const QString now = to + it.key().mid(from.size());
        if (it.key().startsWith(from) && !choices.contains(now)) {
            carried.insert(now, it.value());
        }
    }
    if (!carried.isEmpty()) {
        choices.insert(carried);
        defaults.setObject(choices, key);
    }
}

const std::vector<platform::StoreCalendar>& AppleCal::getLocalEventCalendars() {
    localCalendars_.clear();
    for (platform::StoreCalendar& c : eventStore().calendars()) {
        if (c.type == platform::StoreCalendar::Type::Local) {
            localCalendars_.push_back(std::move(c));
        }
    }
    calendarsListed_ = true;
    return localCalendars_;
}

std::vector<CalSourcePtr> AppleCal::getLocalEventCalendars_Parsed() {
    std::vector<CalSourcePtr> made;
    const QVariantMap storedPrefs = prefs().dictionaryForKey(QStringLiteral("SubscribedEvents"));
    for (const platform::StoreCalendar& c : getLocalEventCalendars()) {
        // Kept sources keep their place in the user's order and their highlight.
        auto old =
            std::find_if(localCalendars_Parsed_.begin(), localCalendars_Parsed_.end(),
                         [&](const CalSourcePtr& s) { return s->identifier() == c.identifier; });
        const QVariant stored = storedPrefs.value(c.identifier);
        CalSourcePtr source;
        if (old != localCalendars_Parsed_.end()) {
            source = *old;  // shown or hidden as the user left it in this run
            if (!stored.isValid()) {
                source->setDisplayColor(c.color);
            }
        } else {
            source = CalSource::initWithToken(QString(), c.title, QUrl());
            source->setIdentifier(c.identifier);
            source->setEnabled(true);
            source->setDisplayColor(c.color);
            // The choices made in the calendar pane: shown or not, colour, highlight.
            if (stored.canConvert<QVariantList>()) {
                source->updateFromPrefEncoding(stored.toList());
            }
        }
        source->setName(c.title);
        source->setCanCreate(true);
        made.push_back(std::move(source));
    }
    localCalendars_Parsed_ = std::move(made);
    sourcesMade_ = true;
    return localCalendars_Parsed_;
}

CalSourcePtr AppleCal::getLocalEventCalendar(const QString& calendarIdentifier) {
    if (!sourcesMade_) {
        getLocalEventCalendars_Parsed();
    }
    for (const CalSourcePtr& source : localCalendars_Parsed_) {
        if (source->identifier() == calendarIdentifier) {
            return source;
        }
    }
    return nullptr;
}

std::optional<platform::StoreCalendar> AppleCal::getEventCalendar(const CalSource& source) {
    if (!calendarsListed_) {
        getLocalEventCalendars();
    }
    for (const platform::StoreCalendar& c : localCalendars_) {
        if (c.identifier == source.identifier()) {
            return c;
        }
    }
    return std::nullopt;
}

platform::UserDefaults& AppleCal::prefs() const {
    return defaults_ != nullptr ? *defaults_ : platform::UserDefaults::standard();
}

QStringList AppleCal::shownCalendarIds() {
    getLocalEventCalendars_Parsed();
    QStringList ids;
    for (const platform::StoreCalendar& c : localCalendars_) {
        const CalSourcePtr source = getLocalEventCalendar(c.identifier);
        if (!source || source->enabled()) {
            ids << c.identifier;
        }
    }
    return ids;
}

CalEventPtr AppleCal::eventOf(const platform::StoreOccurrence& o) {
    auto event =
        CalEvent::initWithStartTime(o.start, std::max(0.0, o.end.timeIntervalSince(o.start)),
                                    o.title, o.notes, getLocalEventCalendar(o.calendarId));
    event->setIsAllDay(o.allDay);
    // A repeating occurrence's link names its series and its original start, so that one
    // occurrence can be removed.
    if (o.hasRecurrence && o.occurrenceDate) {
        event->setOccurrenceLink(o.eventId,
                                 static_cast<qint64>(o.occurrenceDate->timeIntervalSince1970()));
    } else {
        event->setEditLink_(o.eventId);
        event->setOriginalEditLink(o.eventId);
    }
    event->setOrigin(CalendarBackEnds::Kind::Apple);
    return event;
}

std::vector<EventAlarm> AppleCal::eventAlarms(Date from, Date to) {
    std::vector<EventAlarm> alarms;
    // The user's own reminders are read until the user says no: one due before the access
    // question is answered (it comes with the first look at a calendar) is not lost.
    const platform::CalendarAccess access = eventStore().authorizationStatus();
    if (access == platform::CalendarAccess::Denied ||
        access == platform::CalendarAccess::Restricted) {
        return alarms;
    }
    const QStringList ids = shownCalendarIds();
    if (ids.isEmpty()) {
        return alarms;
    }
    for (const platform::StoreOccurrence& o : eventStore().events(from, to, ids)) {
        if (o.alarms.empty() || o.start < from) {
            continue;
        }
        CalEventPtr event = eventOf(o);
        for (const QVariantMap& alarm : o.alarms) {
            alarms.push_back({event, alarm});
        }
    }
    return alarms;
}

namespace {

// Open ones first, by due day (none last), then by title.
void sortTodos(std::vector<platform::StoreTodo>& todos) {
    std::stable_sort(todos.begin(), todos.end(),
                     [](const platform::StoreTodo& a, const platform::StoreTodo& b) {
                         if (a.completed != b.completed) {
                             return !a.completed;
                         }
                         if (a.due.has_value() != b.due.has_value()) {
                             return a.due.has_value();
                         }
                         if (a.due && *a.due != *b.due) {
                             return *a.due < *b.due;
                         }
                         return a.title.localeAwareCompare(b.title) < 0;
                     });
}

}  // namespace

void AppleCal::requestTodos(QObject* context, const TodosAnswer& answer) {
    const QStringList ids = checkEventStoreAccessForCalendar() ? shownCalendarIds() : QStringList();
    if (ids.isEmpty()) {
        answer({});
        return;
    }
    eventStore().requestTodos(ids, context, [answer](std::vector<platform::StoreTodo> todos) {
        sortTodos(todos);
        answer(std::move(todos));
    });
}

// A month being made: the store's occurrences, how far they are made, and the days made so far
// (put into the month in one go once all are).
struct AppleCal::MonthFill {
    std::weak_ptr<CalMonth> month;
    quint64 serial = 0;
    std::vector<platform::StoreOccurrence> occurrences;
    size_t next = 0;
    std::optional<CalendarDays> calendarDays;
    std::map<int32_t, std::vector<CalEventDay>> days;
};

void AppleCal::loadEventsInBatch(const std::shared_ptr<CalMonth>& month) {
    if (!month) {
        return;
    }
    auto made = std::make_shared<MonthFill>();
    made->month = month;
    made->serial = nextSerial_++;
    loads_.erase(std::remove_if(loads_.begin(), loads_.end(),
                                [&](const Load& l) {
                                    const auto m = l.month.lock();
                                    return !m || m == month;
                                }),
                 loads_.end());
    loads_.push_back({month, made->serial});
    const QStringList ids = shownCalendarIds();
    if (ids.isEmpty()) {
        fill(made);
        return;
    }
    eventStore().requestEvents(month->earliestDate(), month->latestDate(), ids, this,
                               [this, made](std::vector<platform::StoreOccurrence> occurrences) {
                                   made->occurrences = std::move(occurrences);
                                   fill(made);
                               });
}

void AppleCal::readTodaysMonthAhead() {
    if (!checkEventStoreAccessForCalendar()) {
        return;
    }
    const QStringList ids = shownCalendarIds();
    if (ids.isEmpty()) {
        return;
    }
    // The calendar the mini calendar opens in (its settings pane's choice), which need not
    // be the user calendar of the moment.
    const QString chosen = prefs().stringForKey(QStringLiteral("CustomCalendar"));
    MonthIndex index(CalendarExtras::calendarWithIdentifier(
        chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen)));
    const std::vector<CalMonthPtr> months = index.monthsInRange(0, 0);
    if (!months.empty()) {
        eventStore().readAhead(months.front()->earliestDate(), months.front()->latestDate(), ids);
    }
}

bool AppleCal::loading() {
    loads_.erase(std::remove_if(loads_.begin(), loads_.end(),
                                [](const Load& l) { return l.month.expired(); }),
                 loads_.end());
    return !loads_.empty();
}

bool AppleCal::isLatest(const MonthFill& made) const {
    return std::any_of(loads_.begin(), loads_.end(),
                       [&](const Load& l) { return l.serial == made.serial; });
}

void AppleCal::fill(const std::shared_ptr<MonthFill>& made) {
    // Making a day of an event costs a few microseconds: a month of tens of thousands is made
    // in passes of the event loop, each short enough not to be felt.
    constexpr size_t kOccurrencesPerPass = 3000;
    const std::shared_ptr<CalMonth> month = made->month.lock();
    if (!month || !isLatest(*made)) {
        return;  // gone, or asked for again since
    }
    if (!made->calendarDays) {
        // Events that start up to a week before the month may run into it.
        made->calendarDays.emplace(month->calendar(),
                                   month->earliestDate().addingTimeInterval(-7 * 86400.0),
                                   month->latestDate().addingTimeInterval(86400.0));
    }
    const size_t end = std::min(made->occurrences.size(), made->next + kOccurrencesPerPass);
    for (; made->next < end; ++made->next) {
        CalEventPtr event = eventOf(made->occurrences[made->next]);
        // Every day of the event that lies in this month, not only its first.
        for (CalEventDay& day : event->adjustedDaysForCalendar(*made->calendarDays)) {
            if (day.year() == month->year() && day.month() == month->month() &&
                day.era() == month->era()) {
                made->days[day.day()].push_back(std::move(day));
            }
        }
    }
    if (made->next < made->occurrences.size()) {
        QTimer::singleShot(0, this, [this, made] { fill(made); });
        return;
    }
    loads_.erase(std::remove_if(loads_.begin(), loads_.end(),
                                [&](const Load& l) { return l.serial == made->serial; }),
                 loads_.end());
    month->removeEventsOf(CalendarBackEnds::Kind::Apple);
    for (auto& [day, list] : made->days) {
        month->addEvents(day, std::move(list));
    }
    // The ticked holiday calendars need no account: they show with this computer's calendars.
    PublicCalendarFeeds::shared().fileEvents(*month);
    month->finalizeEventAdd();
    if (made->occurrences.size() > kOccurrencesPerPass) {
        // The month's old events, the store's answer and the passes' days were all alive at
        // once: their megabytes go back to the system rather than staying resident. Freeing
        // and trimming take as long as the windows' redraw: they come after it, once for all
        // the months made meanwhile.
        spent_.push_back(made);
        if (!letGo_->isActive()) {
            letGo_->start();
        }
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("EventsLoaded"));
}

void AppleCal::letGoOfSpent() {
    spent_.clear();
    platform::returnFreedMemory();
}

void AppleCal::addQuickEventwithTitle(const QString& title, const CalSourcePtr& source,
                                      const Completion& completion) {
    const Date now = platform::Clock::shared().now();
    createNewEventForSource(
        source, title, QString(), false, now, now.addingTimeInterval(3600), -1, 0, 0,
        [completion](bool ok, std::optional<QString> error) { completion(ok, std::move(error)); });
}

void AppleCal::createNewEventForSource(const CalSourcePtr& source, const QString& title,
                                       const QString& description, bool allDay, Date startDate,
                                       Date endDate, int recurrance, int reminderMinutes,
                                       int /*reminderType*/, const Completion& completion) {
    const std::optional<platform::StoreCalendar> calendar =
        source ? getEventCalendar(*source) : std::nullopt;
    if (!calendar) {
        completion(false, QStringLiteral("The calendar of the event no longer exists."));
        return;
    }
    platform::NewStoreEvent event;
    event.calendarId = calendar->identifier;
    event.title = title;
    event.notes = description;
    event.start = startDate;
    event.end = endDate;
    event.allDay = allDay;
    if (recurrance >= 0 && recurrance <= 3) {
        event.recurrence = static_cast<platform::StoreFrequency>(recurrance);
    }
    // A lead time: the alarm rings before the start; none for 0.
    if (reminderMinutes != 0) {
        event.alarmOffset = -static_cast<int64_t>(std::abs(reminderMinutes)) * 60;
    }
    const platform::StoreSaveResult saved = eventStore().saveEvent(event);
    completion(saved.ok(), saved.error);
}

void AppleCal::deleteEvent(const CalEvent& event, platform::RemoveScope scope,
                           const Completion& completion) {
    platform::StoreOccurrence occurrence;
    occurrence.eventId = event.originalEditLink();
    occurrence.allDay = event.isAllDay();
    const QString& link = event.editLink_();
    const qsizetype bar = link.lastIndexOf(QLatin1Char('|'));
    if (bar > 0 && link.left(bar) == event.originalEditLink()) {
        occurrence.hasRecurrence = true;
        occurrence.occurrenceDate = Date::fromUnix(link.mid(bar + 1).toDouble());
    }
    if (occurrence.eventId.isEmpty()) {
        completion(false, QStringLiteral("The event is not in a calendar of this computer."));
        return;
    }
    const std::optional<QString> error = eventStore().removeEvent(occurrence, scope);
    completion(!error, error);
}

}  // namespace talvor
