/*
 * Turns the percent-escape calendar format into text for one instant, and scans or rewrites such
 * formats. formatCalendarDate moves the date into the zone (UTC when the zone is invalid) and
 * walks the format once. It copies plain characters and expands each "%x" pair from the local
 * date, the time and the locale's names; %c calls the function again with a fixed format.
 * calendarFormatShowsSeconds reads the same pairs to tell whether the text changes within a
 * minute. The TalvorDateFormat functions swap %W and %Z in place in one left-to-right pass that
 * never splits a "%%" pair.
 */
#include "CalendarFormat.h"

namespace talvor {
namespace {

// Pads only, never cuts: 7 gives "07", while 123 stays "123" because rightJustified does not
// truncate unless asked to.
QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString zoneAbbreviation(const QTimeZone& zone, const QDateTime& at) {
    const QString abbreviation = zone.abbreviation(at);
    // An empty abbreviation (none known for that instant) is shown as "GMT".
    return abbreviation.isEmpty() ? QStringLiteral("GMT") : abbreviation;
}

// Turns seconds east of UTC into +hhmm. For example, -19800 s is 330 minutes, so it gives "-0530".
// Leftover seconds below a whole minute are dropped by the integer division.
QString offsetText(int seconds) {
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(seconds) / 60;
    return sign + twoDigits(minutes / 60) + twoDigits(minutes % 60);
}

}  // namespace

QString formatCalendarDate(const QString& format, Date date, const QTimeZone& zone,
                           const QLocale& locale) {
    // Every field below is read from this local time. An invalid zone is read as UTC, so the
    // escapes still have values.
    const QDateTime local = date.toQDateTime().toTimeZone(zone.isValid() ? zone : QTimeZone::utc());
    const QDate d = local.date();
    const QTime t = local.time();
    QString out;
    out.reserve(format.size() + 16);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A "%" as the last character has no escape letter and is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        // toLatin1 gives 0 for a character outside Latin-1, so such an escape ends up in the
        // default branch.
        const char escape = format.at(i + 1).toLatin1();
        // Consumes the escape letter, so the loop goes on after the pair.
        ++i;
        switch (escape) {
            case 'a':
                out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
                break;
            case 'A':
                out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
                break;
            case 'b':
                out += locale.monthName(d.month(), QLocale::ShortFormat);
                break;
            case 'B':
                out += locale.monthName(d.month(), QLocale::LongFormat);
                break;
            case 'c':
                // The same zone and locale apply, so %c's names and numbers match the other
                // escapes.
                out +=
                    formatCalendarDate(QStringLiteral("%a %b %e %H:%M:%S %Y"), date, zone, locale);
                break;
            case 'd':
                out += twoDigits(d.day());
                break;
            case 'e':
                out += QString::number(d.day()).rightJustified(2, QLatin1Char(' '));
                break;
            case 'F':
                out += QString::number(t.msec()).rightJustified(3, QLatin1Char('0'));
                break;
            case 'H':
                out += twoDigits(t.hour());
                break;
            case 'I':
                // Maps hours 0 and 12 to 12: 00:15 gives "12" and 13:15 gives "01".
                out += twoDigits(t.hour() % 12 == 0 ? 12 : t.hour() % 12);
                break;
            case 'j':
                out += QString::number(d.dayOfYear()).rightJustified(3, QLatin1Char('0'));
                break;
            case 'm':
                out += twoDigits(d.month());
                break;
            case 'M':
                out += twoDigits(t.minute());
                break;
            case 'p':
                out += t.hour() < 12 ? locale.amText() : locale.pmText();
                break;
            case 'S':
                out += twoDigits(t.second());
                break;
            case 'w':
                // Qt numbers Monday 1 to Sunday 7; mod 7 turns Sunday into 0 and leaves the
                // others, so Monday stays 1.
                out += QString::number(d.dayOfWeek() % 7);
                break;
            case 'x':
                out += locale.toString(d, QLocale::ShortFormat);
                break;
            case 'X':
                out += locale.toString(t, QLocale::ShortFormat);
                break;
            case 'y':
                // Uses the last two digits: 2026 gives "26".
                out += twoDigits(d.year() % 100);
                break;
            case 'Y':
                out += QString::number(d.year());
                break;
            case 'Z':
                // Uses the zone as passed, not the UTC fallback, read at the local instant so
                // daylight time is seen.
                out += zoneAbbreviation(zone, local);
                break;
            case 'z':
                // The offset at this very instant, so a summer date in a zone with daylight time
                // gives the summer offset.
                out += offsetText(local.offsetFromUtc());
                break;
            case '%':
                out += QLatin1Char('%');
                break;
            default:
                // An unknown escape is written back with its original character, not the Latin-1
                // conversion.
                out += QLatin1Char('%');
                out += format.at(i);
                break;
        }
    }
    return out;
}

// Each "%" consumes the character after it, so "%%S" is read as a literal percent followed by a
// plain S and returns false. A "%" in last place is never looked at.
bool calendarFormatShowsSeconds(const QString& format) {
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%')) {
            continue;
        }
        const QChar escape = format.at(++i);
        if (escape == QLatin1Char('S') || escape == QLatin1Char('c') ||
            escape == QLatin1Char('F')) {
            return true;
        }
    }
    return false;
}

namespace TalvorDateFormat {
namespace {

// Replaces the escape "%<letter>" but not a literal "%%" followed by the letter.
QString& replaceEscape(QString& format, QChar letter, const QString& replacement) {
    QString out;
    out.reserve(format.size() + replacement.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A "%%" pair is copied whole and skipped unless `letter` is '%', so in "%%W" the W after
        // it stays literal.
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == letter) {
                // The replacement goes straight into `out` and is never scanned again.
                out += replacement;
            } else {
                out += format.at(i);
                out += next;
            }
            ++i;
        } else {
            out += format.at(i);
        }
    }
    // Rewrites the caller's string and returns it, so calls can be chained.
    format = out;
    return format;
}

}  // namespace

QString& fixWeekNum(QString& format, const QString& week) {
    return replaceEscape(format, QLatin1Char('W'), week);
}

QString& fixTimeZone(QString& format, const QString& tzAbbreviation) {
    return replaceEscape(format, QLatin1Char('Z'), tzAbbreviation);
}

}  // namespace TalvorDateFormat
}  // namespace talvor
