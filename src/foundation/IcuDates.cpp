/*
 * Bridges Qt and ICU for dates. Strings pass between QString and icu::UnicodeString as UTF-16 code
 * units. Calendars and formatters are made for a QTimeZone by handing ICU a new SystemTimeZone
 * built from it, and each creator returns null when ICU fails. format and formatMarkingSeconds
 * render an instant; the latter also finds where the seconds field lies in the text. showsSeconds
 * and showsWholeSecondsOnly look at the pattern letters outside quotes.
 */
#include "IcuDates.h"

#include "SystemTimeZone.h"
#include "platform/Clock.h"

#include <algorithm>

#include <unicode/datefmt.h>
#include <unicode/fpositer.h>

namespace talvor::IcuDates {

icu::UnicodeString toUnicode(const QString& text) {
    // The length is in UTF-16 code units, so surrogate pairs stay whole.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QTimeZone currentZone() {
    return platform::Clock::shared().currentZone();
}

std::unique_ptr<icu::Calendar> createCalendar(const QString& identifier, const QTimeZone& zone,
                                              const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // A copy of the locale that carries the calendar keyword, so the caller's locale is not
    // changed.
    icu::Locale withCalendar(locale);
    const QByteArray type = identifier.toLatin1();
    if (!identifier.isEmpty()) {
        withCalendar.setKeywordValue("calendar", type.constData(), status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
    }
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(new SystemTimeZone(zone), withCalendar, status));
    if (U_FAILURE(status) || !calendar) {
        return nullptr;
    }
    // ICU falls back to another calendar type for a keyword it does not know; comparing types
    // turns that case into null instead of an unasked-for calendar.
    if (!identifier.isEmpty() && type != calendar->getType()) {
        return nullptr;
    }
    return calendar;
}

std::unique_ptr<icu::SimpleDateFormat> createPatternFormat(const QString& pattern,
                                                           const QTimeZone& zone,
                                                           const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // A pattern ICU cannot parse sets a failing status and gives null.
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), locale, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    setZone(*format, zone);
    return format;
}

std::unique_ptr<icu::SimpleDateFormat> createTimeStyleFormat(icu::DateFormat::EStyle style,
                                                             const QTimeZone& zone,
                                                             const icu::Locale& locale) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(style, locale));
    // Accepts only a SimpleDateFormat; another DateFormat subclass, or a null result, gives null.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) {
        return nullptr;
    }
    // Ownership moves only after the type check, so the rejected case is freed by `format`.
    std::unique_ptr<icu::SimpleDateFormat> owned(
        static_cast<icu::SimpleDateFormat*>(format.release()));
    setZone(*owned, zone);
    return owned;
}

std::unique_ptr<icu::DateFormat> createDateTimeStyleFormat(icu::DateFormat::EStyle dateStyle,
                                                           icu::DateFormat::EStyle timeStyle,
                                                           const QTimeZone& zone,
                                                           const icu::Locale& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
    if (!format) {
        return nullptr;
    }
    setZone(*format, zone);
    return format;
}

void setZone(icu::Calendar& calendar, const QTimeZone& zone) {
    // adoptTimeZone takes ownership of the new zone object.
    calendar.adoptTimeZone(new SystemTimeZone(zone));
}

void setZone(icu::DateFormat& format, const QTimeZone& zone) {
    format.adoptTimeZone(new SystemTimeZone(zone));
}

QString format(const icu::DateFormat& format, Date date) {
    icu::UnicodeString text;
    format.format(date.toUDate(), text);
    return fromUnicode(text);
}

TextWithSeconds formatMarkingSeconds(const icu::DateFormat& format, Date date) {
    icu::UnicodeString text;
    icu::FieldPositionIterator fields;
    UErrorCode status = U_ZERO_ERROR;
    format.format(date.toUDate(), text, &fields, status);
    // The text is kept even if the field positions failed, with the marks left as the struct
    // starts them.
    TextWithSeconds marked{fromUnicode(text)};
    if (U_FAILURE(status)) {
        return marked;
    }
    int seconds = 0;
    icu::FieldPosition field;
    while (fields.next(field)) {
        // Counts every seconds field but records only the first.
        if (field.getField() == UDAT_SECOND_FIELD && ++seconds == 1) {
            marked.secondsBegin = field.getBeginIndex();
            marked.secondsEnd = field.getEndIndex();
        }
    }
    // No seconds field, or several (as in "ss:ss"), clears both marks to -1, since no single span
    // can be marked.
    if (seconds != 1) {
        marked.secondsBegin = marked.secondsEnd = -1;
    }
    return marked;
}

namespace {

// The pattern letters outside quoted text.
QString unquotedLetters(const QString& pattern) {
    QString letters;
    bool quoted = false;
    for (const QChar c : pattern) {
        // Each apostrophe switches quoting; "''" switches twice and so leaves the state as it was.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c.isLetter()) {
            letters += c;
        }
    }
    return letters;
}

}  // namespace

bool showsSeconds(const QString& pattern) {
    const QString letters = unquotedLetters(pattern);
    // Seconds (s), fractions of a second (S) and milliseconds of the day (A).
    return letters.contains(QLatin1Char('s')) || letters.contains(QLatin1Char('S')) ||
           letters.contains(QLatin1Char('A'));
}

bool showsWholeSecondsOnly(const QString& pattern) {
    const QString letters = unquotedLetters(pattern);
    // Fractions of seconds, milliseconds of the day, and day periods, which name noon and
    // midnight to the second.
    const auto changesWithinAMinute = [&letters] {
        return std::any_of(letters.begin(), letters.end(), [](QChar c) {
            return c == QLatin1Char('S') || c == QLatin1Char('A') || c == QLatin1Char('b') ||
                   c == QLatin1Char('B');
        });
    };
    // "HH:mm:ss" gives true; "h:mm:ss B" and "HH:mm" give false.
    return letters.contains(QLatin1Char('s')) && !changesWithinAMinute();
}

}  // namespace talvor::IcuDates
