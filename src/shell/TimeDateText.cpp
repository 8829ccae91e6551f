/*
 * Turns ICU patterns into the time and date texts for the bar, keeping formatters per pattern and
 * zone. Within one minute, the time text reuses the minute's formatted text and splices in the
 * seconds. The date text is reused for the whole minute unless its pattern shows seconds. A text
 * that formats to blank is replaced by a default pattern's text and logged once per pattern.
 * timeText then lower-cases the "AM."/"PM." marks and flashes the separator.
 */
#include "TimeDateText.h"

#include "foundation/FormatList.h"
#include "foundation/IcuDates.h"
#include "platform/Log.h"

#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>

namespace talvor {
namespace {

// Marks the piece boundaries of a date format made of several pieces.
const QString kPieceSeparator = QStringLiteral("$*&");
const QString kDefaultTimePattern = QStringLiteral("hh:mm:ss a");
const QString kDefaultDatePattern = QStringLiteral("EEE dd MMM");

// Only marks followed by a period change; a bare "AM" stays as it is.
QString withLowerCaseMarks(QString text) {
    text.replace(QLatin1String("AM."), QLatin1String("a.m."));
    text.replace(QLatin1String("PM."), QLatin1String("p.m."));
    return text;
}

// Minute index since the reference date; floor puts negative times in the earlier minute too.
double minuteOf(Date d) {
    return std::floor(d.timeIntervalSinceReferenceDate() / 60.0);
}

}  // namespace

const QStringList& dateFormatTokens() {
    return formatArr();
}

QString TimeDateText::repairedTimePattern(const QString& pattern) {
    // A pattern starting with '%' is not an ICU pattern and gives way to a fixed one.
    return pattern.startsWith(QLatin1Char('%')) ? QStringLiteral("hh:mm:ss a") : pattern;
}

QString TimeDateText::repairedDatePattern(const QString& pattern) {
    return pattern.startsWith(QLatin1Char('%')) ? QStringLiteral("dd MMM yyyy") : pattern;
}

std::shared_ptr<icu::SimpleDateFormat> TimeDateText::formatterFor(const QString& pattern,
                                                                  const QTimeZone& zone) {
    auto key = std::make_pair(pattern, zone.id());
    auto it = formatters_.find(key);
    if (it == formatters_.end()) {
        // Patterns change only when the user edits them; a bound keeps edits from piling up,
        // and leaves room for a world-clock line per zone of the location table.
        if (formatters_.size() >= 512) {
            formatters_.clear();
        }
        std::shared_ptr<icu::SimpleDateFormat> f = IcuDates::createPatternFormat(pattern, zone);
        it = formatters_.emplace(std::move(key), std::move(f)).first;
    }
    return it->second;
}

QString TimeDateText::format(const QString& pattern, Date now, const QTimeZone& zone) {
    const std::shared_ptr<icu::SimpleDateFormat> f = formatterFor(pattern, zone);
    // A pattern for which no formatter could be made gives an empty string.
    return f ? IcuDates::format(*f, now) : QString();
}

QString TimeDateText::TimeMinute::at(int second) const {
    QString digits = QString::number(second);
    for (QChar& c : digits) {
        // Maps each ASCII digit onto the locale's digits by its offset from `zero`: second 7 with
        // zero U+0660 gives U+0667.
        c = QChar(zero.unicode() + (c.unicode() - u'0'));
    }
    // Pads to the field's width with zeros: second 7, width 2 gives "07".
    if (digits.size() < width) {
        digits.prepend(QString(width - digits.size(), zero));
    }
    return before + digits + after;
}

QString TimeDateText::formatTime(const QString& pattern, Date now, const QTimeZone& zone) {
    const double minute = minuteOf(now);
    // t = 125.7 s gives minute 2 and second 5; the clamp keeps rounding from leaving 0–59.
    const int second =
        std::clamp(static_cast<int>(now.timeIntervalSinceReferenceDate() - minute * 60.0), 0, 59);
    if (timeMinute_ && timeMinute_->minute == minute && timeMinute_->pattern == pattern &&
        timeMinute_->zone == zone.id()) {
        return timeMinute_->at(second);
    }
    // Dropped first, so a failure below leaves no stale minute.
    timeMinute_.reset();
    const std::shared_ptr<icu::SimpleDateFormat> f = formatterFor(pattern, zone);
    if (!f) {
        return {};
    }
    if (IcuDates::showsWholeSecondsOnly(pattern)) {
        // The minute's first second shows its seconds as zeros, in the locale's digits (a
        // decimal digit zero: the other nine follow it). Any other text there, as in a zone
        // whose offset is not whole minutes, is formatted every second.
        const IcuDates::TextWithSeconds start =
            IcuDates::formatMarkingSeconds(*f, Date::fromReference(minute * 60.0));
        // No seconds field gives an empty view, and the minute is not cached.
        const QStringView field =
            start.secondsBegin < 0
                ? QStringView()
                : QStringView(start.text)
                      .sliced(start.secondsBegin, start.secondsEnd - start.secondsBegin);
        const QChar zero = field.isEmpty() ? QChar() : field.front();
        // Caches only when every character of the field is the same decimal zero, which `at` can
        // replace.
        if (zero.isDigit() && zero.digitValue() == 0 &&
            std::all_of(field.begin(), field.end(), [zero](QChar c) { return c == zero; })) {
            timeMinute_ = TimeMinute{pattern,
                                     zone.id(),
                                     minute,
                                     start.text.left(start.secondsBegin),
                                     start.text.mid(start.secondsEnd),
                                     zero,
                                     field.size()};
            return timeMinute_->at(second);
        }
    }
    return IcuDates::format(*f, now);
}

QString TimeDateText::shownOrDefault(QString text, const QString& pattern, const char* what,
                                     const QString& fallback, Date now, const QTimeZone& zone) {
    if (!text.trimmed().isEmpty()) {
        return text;
    }
    // An item with no text has no width: it would vanish from the bar, and with the time
    // item the way to the settings and to Quit.
    if (reportedBlank_.insert(QLatin1String(what) + QLatin1Char(':') + pattern).second) {
        platform::log(QStringLiteral("The %1 format \"%2\" shows nothing; \"%3\" is used instead")
                          .arg(QLatin1String(what), pattern, fallback));
    }
    // The fallback goes through format, not the per-minute path.
    return withLowerCaseMarks(format(fallback, now, zone));
}

QString TimeDateText::timeText(const QString& pattern, Date now, const QTimeZone& zone,
                               bool flashSeparator, const QString& separator) {
    QString text =
        shownOrDefault(withLowerCaseMarks(formatTime(repairedTimePattern(pattern), now, zone)),
                       pattern, "time", kDefaultTimePattern, now, zone);
    const QString shown = separator.isEmpty() ? QStringLiteral(":") : separator;
    const auto second = static_cast<long long>(std::floor(now.timeIntervalSince1970()));
    // The blanks take the separator's width, so the text does not jump while it flashes.
    const bool blank = flashSeparator && (second % 2) != 0;
    // Every ':' is replaced: with separator "·" on an odd second, "10:05:07" becomes "10 05 07".
    text.replace(QLatin1Char(':'), blank ? QString(shown.size(), QLatin1Char(' ')) : shown);
    return text;
}

QString TimeDateText::dateText(const QString& dateFormat, Date now, const QTimeZone& zone) {
    const double minute = minuteOf(now);
    if (lastDate_ && lastDate_->minute == minute && lastDate_->format == dateFormat &&
        lastDate_->zone == zone.id()) {
        return lastDate_->text;
    }
    QString text = formatDate(dateFormat, now, zone);
    // Seconds in the repaired pattern would change within the minute, so nothing is cached.
    if (IcuDates::showsSeconds(repairedDatePattern(dateFormat))) {
        lastDate_.reset();
    } else {
        lastDate_ = LastDate{dateFormat, zone.id(), minute, text};
    }
    return text;
}

QString TimeDateText::formatDate(const QString& dateFormat, Date now, const QTimeZone& zone) {
    const QString pattern = repairedDatePattern(dateFormat);
    if (!pattern.contains(kPieceSeparator)) {
        return shownOrDefault(withLowerCaseMarks(format(pattern, now, zone)), dateFormat, "date",
                              kDefaultDatePattern, now, zone);
    }
    QString text;
    // "EEE$*&, $*&dd" gives "EEE" formatted, ", " kept as literal text, and "dd" formatted; only
    // pieces listed in dateFormatTokens are formatted.
    for (const QString& piece : pattern.split(kPieceSeparator)) {
        text += dateFormatTokens().contains(piece) ? withLowerCaseMarks(format(piece, now, zone))
                                                   : piece;
    }
    return shownOrDefault(text, dateFormat, "date", kDefaultDatePattern, now, zone);
}

bool minuteChanged(Date previousTick, Date now) {
    // 59.9 s and 60.0 s fall in different minutes; 60.0 s and 119.9 s do not.
    return minuteOf(previousTick) != minuteOf(now);
}

}  // namespace talvor
