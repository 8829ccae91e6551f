/*
 * Helpers on instants: calendar fields, rounding, comparisons and short time texts. cacheDate
 * stores the clock's now in one function-local static; cachedDate reads it and resetForTesting
 * clears it. valueOfYear and roundedToHour work on an ICU calendar that the Calendar makes for the
 * date. calendarDateRoundedTo5 works on seconds shifted by the zone's offset. tformatTime and
 * tformatDateTime share a per-thread formatter and text cache for each style, built again when the
 * default locale or the current zone changes.
 */
#include "DateExtras.h"

#include "platform/Clock.h"

#include <QHash>

#include <unicode/calendar.h>

#include <cmath>
#include <map>

namespace talvor {
namespace DateExtras {
namespace {

// The only store for the cached date, reached only through these functions.
std::optional<Date>& cached() {
    static std::optional<Date> date;
    return date;
}

}  // namespace

void cacheDate() {
    cached() = platform::Clock::shared().now();
}

std::optional<Date> cachedDate() {
    return cached();
}

void valueOfYear(Date date, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                 int32_t* minute, const Calendar& calendar) {
    const std::unique_ptr<icu::Calendar> c = calendar.icuCalendar(date);
    UErrorCode status = U_ZERO_ERROR;
    // All fields share one status. ICU calls do nothing once the status has failed, so after one
    // failed get the later outputs keep the values they had.
    const auto store = [&](int32_t* out, UCalendarDateFields field, int32_t base) {
        if (out != nullptr) {
            const int32_t value = c->get(field, status);
            if (U_SUCCESS(status)) {
                *out = value + base;
            }
        }
    };
    store(year, UCAL_YEAR, 0);
    // ICU counts months from 0; the base of 1 makes the first month 1.
    store(month, UCAL_MONTH, 1);
    store(day, UCAL_DATE, 0);
    store(hour, UCAL_HOUR_OF_DAY, 0);
    store(minute, UCAL_MINUTE, 0);
}

Date roundedToHour(Date date, int32_t hour, int32_t minute, const Calendar& calendar) {
    const std::unique_ptr<icu::Calendar> c = calendar.icuCalendar(date);
    // A repeated wall time, such as the hour after clocks fall back, resolves to its first
    // occurrence. Skipped times keep ICU's default handling.
    c->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    c->set(UCAL_HOUR_OF_DAY, hour);
    c->set(UCAL_MINUTE, minute);
    c->set(UCAL_SECOND, 0);
    c->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = c->getTime(status);
    // If ICU cannot resolve the fields, the input date comes back unchanged.
    return U_SUCCESS(status) ? Date::fromUDate(result) : date;
}

bool isGreaterThan(Date date, Date other) {
    return date > other;
}

bool isLessThan(Date date, Date other) {
    return date < other;
}

bool isGreaterThanOrEqualTo(Date date, Date other) {
    return date >= other;
}

bool isLessThanOrEqualTo(Date date, Date other) {
    return date <= other;
}

void resetForTesting() {
    cached().reset();
}

}  // namespace DateExtras

namespace CalendarDateExtras {

Date calendarDateWithTimeInterval(double interval, Date sinceDate) {
    return sinceDate.addingTimeInterval(interval);
}

Date calendarDateRoundedTo5(Date date, const QTimeZone& zone) {
    // On the instant rather than through calendar fields, so that a repeated hour cannot
    // move the result to the other occurrence.
    const double offset = zone.isValid() ? zone.offsetFromUtc(date.toQDateTime()) : 0.0;
    // The whole local minute count since the reference date; the floor drops the seconds.
    const double localMinute = std::floor((date.timeIntervalSinceReferenceDate() + offset) / 60.0);
    // A modulus that is never negative, even before the reference date: -7 gives floor(-1.4) = -2,
    // so r = -7 + 10 = 3.
    const double r = localMinute - 5.0 * std::floor(localMinute / 5.0);
    // Minute 12 (r 2) goes back to 10; minute 13 (r 3) goes forward to 15.
    const double roundedMinute = r <= 2.0 ? localMinute - r : localMinute + (5.0 - r);
    // The offset taken at the original instant is subtracted again, which turns the local minute
    // back into an instant.
    return Date::fromReference(roundedMinute * 60.0 - offset);
}

}  // namespace CalendarDateExtras

namespace {

// Making a formatter costs far more than using it, and month views ask for the time of every
// event: one per thread and style, made again when the locale or the zone changes. A month's
// events start at a few hundred times between them: each is formatted once.
QString formatInStyle(Date date, icu::DateFormat::EStyle dateStyle) {
    // The formatter, the locale name and zone id it was made for, and the texts it has already
    // produced.
    struct Cached {
        std::string locale;
        QByteArray zone;
        std::unique_ptr<icu::DateFormat> format;
        QHash<double, QString> texts;
    };
    // Once 1024 texts are kept, the whole table is emptied before the next one is added.
    constexpr qsizetype kKeptTexts = 1024;
    // Each thread and style gets its own entry, so no formatter is used by two threads.
    thread_local std::map<icu::DateFormat::EStyle, Cached> byStyle;
    Cached& cached = byStyle[dateStyle];
    const std::string locale = icu::Locale::getDefault().getName();
    const QTimeZone zone = IcuDates::currentZone();
    const QByteArray zoneId = zone.id();
    // A new locale or zone replaces the formatter and empties the texts, since they were made
    // under the old settings.
    if (!cached.format || cached.locale != locale || cached.zone != zoneId) {
        cached = {locale,
                  zoneId,
                  IcuDates::createDateTimeStyleFormat(dateStyle, icu::DateFormat::kShort, zone),
                  {}};
    }
    // Creating the formatter failed: the result is empty. The null format makes the next call try
    // again.
    if (!cached.format) {
        return QString();
    }
    // Keyed by seconds since 1970, so the same instant asked for twice is formatted once.
    const double key = date.timeIntervalSince1970();
    if (const auto known = cached.texts.constFind(key); known != cached.texts.constEnd()) {
        return known.value();
    }
    if (cached.texts.size() >= kKeptTexts) {
        cached.texts.clear();
    }
    return cached.texts.insert(key, IcuDates::format(*cached.format, date)).value();
}

}  // namespace

QString tformatTime(Date date) {
    // A date style of kNone gives the time of day only.
    return formatInStyle(date, icu::DateFormat::kNone);
}

QString tformatDateTime(Date date) {
    return formatInStyle(date, icu::DateFormat::kMedium);
}

}  // namespace talvor
