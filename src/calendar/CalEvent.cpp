/*
 * Turns events into the per-day entries that month grids draw. CalendarDays works out, once for a
 * span, each calendar day's first instant and fields, so that many events can find their days by
 * binary search instead of each setting an ICU calendar. CalEvent::adjustedDays walks an event's
 * span day by day, reading that table where it holds a day and falling back to one lazily made ICU
 * calendar, flags the first and last days, and caches the result per calendar identifier.
 * CalEventDay forwards display questions to its event and orders days by start, all-day before
 * timed, then by source. CalEvent also writes itself to a keyed archive, rebuilds itself from one,
 * and builds occurrence edit links when asked.
 */
#include "CalEvent.h"

#include "foundation/CalendarExtras.h"
#include "foundation/DateExtras.h"
#include "foundation/IcuDates.h"
#include "platform/KeyedArchiver.h"

#include <unicode/calendar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvor {

namespace {

// A null calendar stands for the current one here and in every caller below.
Calendar orCurrent(const Calendar& calendar) {
    return calendar.isNull() ? Calendar::current() : calendar;
}

// The first instant of the calendar day after the one holding `date`, on `cal` (its calendar
// and zone; the time it was set to does not matter).
Date nextDayStart(icu::Calendar& cal, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(date.toUDate(), status);
    cal.add(UCAL_DATE, 1, status);
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    const UDate t = cal.getTime(status);
    // Falls back to 24 hours when ICU fails or the result does not move forward, so loops that
    // step day by day always advance; on a failure at instant t, the result is t + 86400.
    if (U_FAILURE(status) || t <= date.toUDate()) {
        return date.addingTimeInterval(86400);
    }
    return Date::fromUDate(t);
}

}  // namespace

int compareSources(const CalSourcePtr& a, const CalSourcePtr& b) {
    if (!a || !b) {
        // With a null and b set this gives 0 + 1 = 1, so the missing source sorts after; with a
        // set and b null it gives -1; two nulls give 0.
        return (a ? -1 : 0) + (b ? 1 : 0);
    }
    return a->compare(*b);
}

// The ICU calendar made for `date` lives only until the delegated constructor has read its fields;
// the event is attached afterwards.
CalEventDay::CalEventDay(Date date, std::shared_ptr<CalEvent> event, const Calendar& calendar)
    : CalEventDay(date, *orCurrent(calendar).icuCalendar(date)) {
    event_ = std::move(event);
}

// Copies the fields from the precomputed table, so no ICU calendar is touched.
CalEventDay::CalEventDay(Date date, const CalendarDays::Day& day)
    : year_(day.year),
      month_(day.month),
      day_(day.day),
      era_(day.era),
      startDate_(date.timeIntervalSinceReferenceDate()) {}

// The walk starts at the first day start after `from`, and each kept entry records its own start
// and the next day's start.
CalendarDays::CalendarDays(const Calendar& calendar, Date from, Date to)
    : calendar_(orCurrent(calendar)) {
    const std::unique_ptr<icu::Calendar> cal = calendar_.icuCalendar(from);
    UErrorCode status = U_ZERO_ERROR;
    // Sums the raw and daylight-saving offsets at a UTC instant in milliseconds; `status` is
    // shared, so after one failed lookup no later day is kept.
    auto offsetAt = [&](double udate) {
        int32_t raw = 0;
        int32_t dst = 0;
        cal->getTimeZone().getOffset(udate, false, raw, dst, status);
        return raw + dst;
    };
    for (Date at = nextDayStart(*cal, from); at < to;) {
        const Date next = nextDayStart(*cal, at);
        const CalEventDay fields(at, *cal);
        // A day is kept only when it has positive length and the zone offset at its first instant
        // equals that at its last millisecond; a day on which daylight saving starts has two
        // offsets and is left for the calendar to work out.
        if (U_SUCCESS(status) && next > at &&
            offsetAt(at.toUDate()) == offsetAt(next.toUDate() - 1)) {
            days_.push_back({at.timeIntervalSinceReferenceDate(),
                             next.timeIntervalSinceReferenceDate(), fields.era_, fields.year_,
                             fields.month_, fields.day_});
        }
        if (next <= at) {
            break;
        }
        at = next;
    }
}

// upper_bound finds the first day starting after t, so the one before it is the last starting at
// or before t. It holds t only if t is before its next day. With days [0, 86400) and [86400,
// 172800), t = 90000 gives the second; a left-out day between entries gives null.
const CalendarDays::Day* CalendarDays::dayOf(Date date) const {
    const double t = date.timeIntervalSinceReferenceDate();
    const auto after = std::upper_bound(days_.begin(), days_.end(), t,
                                        [](double v, const Day& d) { return v < d.start; });
    if (after == days_.begin()) {
        return nullptr;
    }
    const Day& day = *std::prev(after);
    return t < day.next ? &day : nullptr;
}

CalEventDay::CalEventDay(Date date, icu::Calendar& cal)
    : startDate_(date.timeIntervalSinceReferenceDate()) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(date.toUDate(), status);
    era_ = static_cast<int16_t>(cal.get(UCAL_ERA, status));
    year_ = static_cast<int16_t>(cal.get(UCAL_YEAR, status));
    // ICU months are zero-based, so they are shifted to 1–12; errors in `status` are not checked.
    month_ = static_cast<int16_t>(cal.get(UCAL_MONTH, status) + 1);
    day_ = static_cast<int16_t>(cal.get(UCAL_DATE, status));
}

void CalEventDay::valueOfYear(int16_t* year, int16_t* month, int16_t* day, int16_t* era) const {
    // Any null out-pointer is skipped, so callers ask for only the fields they need.
    if (year) {
        *year = year_;
    }
    if (month) {
        *month = month_;
    }
    if (day) {
        *day = day_;
    }
    if (era) {
        *era = era_;
    }
}

CalSourcePtr CalEventDay::source() const {
    return event_ ? event_->source() : nullptr;
}
QColor CalEventDay::displayColor() const {
    return event_ ? event_->displayColor() : CalSource::defaultColor();
}
QString CalEventDay::toolTip() const {
    return event_ ? event_->toolTip() : QString();
}
int32_t CalEventDay::highlightType() const {
    return event_ ? event_->highlightType() : 0;
}
QString CalEventDay::title() const {
    return event_ ? event_->title() : QString();
}
QString CalEventDay::descrip() const {
    return event_ ? event_->descrip() : QString();
}
bool CalEventDay::isValid() const {
    return event_ && event_->isValid();
}

DayEventMark CalEventDay::mark() const {
    DayEventMark m;
    m.highlightType = highlightType();
    m.displayColor = displayColor();
    m.isFirst = isFirst_;
    m.isLast = isLast_;
    // Only the presence of a gadget is passed on, not the gadget itself.
    m.hasGadget = event_ && event_->gadget().has_value();
    return m;
}

int CalEventDay::compare(const CalEventDay& other) const {
    if (startDate_ != other.startDate_) {
        return startDate_ < other.startDate_ ? -1 : 1;
    }
    // At equal starts, a day without a start-time text comes first; only a timed event's first day
    // gets one.
    if (!startTime_ && other.startTime_) {
        return -1;
    }
    if (startTime_ && !other.startTime_) {
        return 1;
    }
    return compareBySource(other);
}

int CalEventDay::compareBySource(const CalEventDay& other) const {
    // By reference: a month's days are sorted by calendar at every redraw of its events.
    static const CalSourcePtr none;
    return compareSources(event_ ? event_->source() : none,
                          other.event_ ? other.event_->source() : none);
}

QString CalEventDay::description() const {
    // Month/day/year and title, e.g. "3/14/2024 Lunch".
    return QStringLiteral("%1/%2/%3 %4").arg(month_).arg(day_).arg(year_).arg(title());
}

std::shared_ptr<CalEvent> CalEvent::initWithStartTime(Date start, double duration,
                                                      const QString& title,
                                                      const QString& description,
                                                      CalSourcePtr source) {
    // The Made tag keeps construction inside the class while still letting make_shared allocate
    // the object and its count together.
    auto e = std::make_shared<CalEvent>(Made{});
    e->startDate_ = start;
    e->duration_ = duration;
    e->title_ = title;
    e->description_ = description;
    e->source_ = std::move(source);
    return e;
}

QString CalEvent::toolTip() const {
    if (!source_ || source_->name().isEmpty()) {
        return title_;
    }
    return title_ + QStringLiteral(" (") + source_->name() + QLatin1Char(')');
}

QColor CalEvent::displayColor() const {
    return source_ ? source_->displayColor() : CalSource::defaultColor();
}

int32_t CalEvent::highlightType() const {
    return source_ ? source_->highlightType() : 0;
}

Date CalEvent::adjustedStartDate() const {
    if (!isUTC_) {
        return startDate_;
    }
    // The stored wall clock is read as UTC and shifted by the current zone's offset at that
    // instant: with an offset of +3600, 00:00 UTC moves one hour earlier, which is 00:00 local
    // time.
    const int offset = IcuDates::currentZone().offsetFromUtc(startDate_.toQDateTime());
    return startDate_.addingTimeInterval(-offset);
}

void CalEvent::deduceAllDay() {
    const DateComponents c = CalendarExtras::components(Calendar::current(), adjustedStartDate());
    // 82800 seconds is 23 hours, so a midnight event on a 23-hour daylight-saving day still counts
    // as all-day.
    isAllDay_ = c.hour == 0 && c.minute == 0 && duration_ >= 82800;
}

std::vector<CalEventDay> CalEvent::adjustedDaysForCalendar(const Calendar& given) {
    return adjustedDays(orCurrent(given), nullptr);
}

std::vector<CalEventDay> CalEvent::adjustedDaysForCalendar(const CalendarDays& days) {
    return adjustedDays(days.calendar(), &days);
}

std::vector<CalEventDay> CalEvent::adjustedDays(const Calendar& calendar,
                                                const CalendarDays* known) {
    const QString id = calendar.calendarIdentifier();
    auto withEvent = [&](std::vector<CalEventDay> days) {
        for (CalEventDay& d : days) {
            // shared_from_this requires the event to be owned by a shared_ptr, which
            // initWithStartTime ensures.
            d.event_ = shared_from_this();
        }
        return days;
    };
    // The cache is keyed by calendar identifier alone, so a second request with the same
    // identifier returns the cached days even when a different CalendarDays table is passed.
    if (!cache_.empty() && cacheCalendar_ == id) {
        return withEvent(cache_);
    }
    const Date start = adjustedStartDate();
    // The days the table does not hold are worked out on one calendar, made when first
    // needed: making one costs more than reading a day from it.
    std::unique_ptr<icu::Calendar> cal;
    auto icu = [&]() -> icu::Calendar& {
        if (!cal) {
            cal = calendar.icuCalendar(start);
        }
        return *cal;
    };
    auto dayAt = [&](Date at) {
        const CalendarDays::Day* day = known ? known->dayOf(at) : nullptr;
        return day ? CalEventDay(at, *day) : CalEventDay(at, icu());
    };
    auto dayAfter = [&](Date at) {
        const CalendarDays::Day* day = known ? known->dayOf(at) : nullptr;
        return day ? Date::fromReference(day->next) : nextDayStart(icu(), at);
    };
    std::vector<CalEventDay> days;
    days.push_back(dayAt(start));
    if (isAllDay_) {
        // Rounds the duration to whole days, at least one: 90000 seconds (a 25-hour day) gives 1,
        // and 169200 seconds (47 hours) gives 2.
        const long whole = std::max(1L, std::lround(duration_ / 86400.0));
        Date at = start;
        for (long i = 1; i < whole; ++i) {
            at = dayAfter(at);
            days.push_back(dayAt(at));
        }
    } else {
        // The end is start plus the truncated duration, with negatives taken as 0. A start at
        // 22:00 lasting 3 hours ends at 01:00, so the next day's first instant is before the end
        // and two days result. An event ending exactly at midnight gets no entry for the following
        // day, because the comparison is strict.
        const Date end = start.addingTimeInterval(std::max(0.0, std::trunc(duration_)));
        // A guard against absurd durations: no event spans more than a few years of days.
        for (Date at = dayAfter(start); at < end && days.size() < 5000; at = dayAfter(at)) {
            days.push_back(dayAt(at));
        }
    }
    // Both flags are cleared before the ends are set, so a one-day event ends up with both flags
    // on.
    for (CalEventDay& d : days) {
        d.setIsFirst(false, false);
    }
    days.front().isFirst_ = true;
    days.back().isLast_ = true;
    if (!isAllDay_) {
        days.front().setStartTime(tformatTime(start));
    }
    cacheCalendar_ = id;
    // The cached copy is taken before event pointers are attached, so it holds none.
    cache_ = days;
    return withEvent(std::move(days));
}

QString CalEvent::editLink_() const {
    if (!hasOccurrenceStart_) {
        return editLink_value_;
    }
    char number[24];
    // snprintf returns the digit count without the terminator; 24 bytes hold any 64-bit value with
    // its sign. The result is the series link, a bar, and the digits, e.g. "L" and 86400 give
    // "L|86400".
    const int digits =
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(occurrenceStart_));
    QString link;
    link.reserve(originalEditLink_.size() + 1 + digits);
    link.append(originalEditLink_)
        .append(QLatin1Char('|'))
        .append(QLatin1StringView(number, digits));
    return link;
}

void CalEvent::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(QStringLiteral("token"), source_ ? source_->token() : QString());
    coder.encodeString(QStringLiteral("title"), title_);
    coder.encodeDate(QStringLiteral("start"), startDate_);
    // A 32-bit float holds whole durations exactly only up to 2^24 seconds, about 194 days; longer
    // ones may come back rounded.
    coder.encodeFloat(QStringLiteral("duration"), static_cast<float>(duration_));
    coder.encodeBool(QStringLiteral("isutc"), isUTC_);
    coder.encodeBool(QStringLiteral("isallday"), isAllDay_);
    // The computed link is written, so an occurrence link comes back from the archive as a plain
    // link with no occurrence start.
    coder.encodeString(QStringLiteral("editlink"), editLink_());
    coder.encodeString(QStringLiteral("originaleditlink"), originalEditLink_);
}

std::shared_ptr<CalEvent> CalEvent::initWithCoder(const platform::KeyedUnarchiver& coder) {
    const QString token = coder.decodeString(QStringLiteral("token"));
    // A missing start decodes as Date(), an empty token as no source, and the notes as empty.
    auto e = initWithStartTime(
        coder.decodeDate(QStringLiteral("start")).value_or(Date()),
        coder.decodeFloat(QStringLiteral("duration")), coder.decodeString(QStringLiteral("title")),
        QString(), token.isEmpty() ? nullptr : CalSource::findOrCreateSourceWithToken(token));
    e->isUTC_ = coder.decodeBool(QStringLiteral("isutc"));
    e->isAllDay_ = coder.decodeBool(QStringLiteral("isallday"));
    e->editLink_value_ = coder.decodeString(QStringLiteral("editlink"));
    e->originalEditLink_ = coder.decodeString(QStringLiteral("originaleditlink"));
    return e;
}

int CalEvent::compare(const CalEvent& other) const {
    // Sorts by source first, so all events of one calendar are grouped together, each group
    // ordered by start.
    if (const int c = compareSources(source_, other.source_); c != 0) {
        return c;
    }
    return startDate_ == other.startDate_ ? 0 : (startDate_ < other.startDate_ ? -1 : 1);
}

int CalEvent::compareDates(const CalEvent& other) const {
    if (startDate_ != other.startDate_) {
        return startDate_ < other.startDate_ ? -1 : 1;
    }
    return compareSources(source_, other.source_);
}

}  // namespace talvor
