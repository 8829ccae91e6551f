/*
 * Builds the alarms' time texts with ICU formatters, made anew on each call, and picks 12- or
 * 24-hour patterns by whether the locale's short time pattern contains an 'a' field.
 */
#include "TimeTexts.h"

#include "AlarmDates.h"
#include "foundation/IcuDates.h"
#include "platform/Clock.h"

namespace talvor {

namespace {

// Whether a UTS #35 pattern has the field letter outside quoted text.
bool patternHasField(const QString& pattern, QChar letter) {
    // Each apostrophe toggles the quoted state, so a doubled '' (a literal apostrophe) leaves the
    // state unchanged.
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == letter) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool isTwentyFourHourDateFormat() {
    const std::unique_ptr<icu::SimpleDateFormat> f =
        IcuDates::createTimeStyleFormat(icu::DateFormat::kShort);
    // When no formatter can be made, the 12-hour patterns are used.
    if (!f) {
        return false;
    }
    icu::UnicodeString pattern;
    f->toPattern(pattern);
    return !patternHasField(IcuDates::fromUnicode(pattern), QLatin1Char('a'));
}

QString formatTime(Date date) {
    const QString pattern =
        isTwentyFourHourDateFormat() ? QStringLiteral("E, H:mm") : QStringLiteral("E, h:mm a");
    const std::unique_ptr<icu::SimpleDateFormat> f = IcuDates::createPatternFormat(pattern);
    return f ? IcuDates::format(*f, date) : QString();
}

QString formatClockTime(Date date) {
    const QString pattern =
        isTwentyFourHourDateFormat() ? QStringLiteral("H:mm") : QStringLiteral("h:mm a");
    const std::unique_ptr<icu::SimpleDateFormat> f = IcuDates::createPatternFormat(pattern);
    return f ? IcuDates::format(*f, date) : QString();
}

QString minutesText(int64_t minutes) {
    return QStringLiteral("%1 min").arg(minutes);
}

QString formatTime2(Date date) {
    // Rounded up: 35 s before the alarm is "In 1 min", never "In 0 min".
    const int64_t seconds = AlarmDates::wholeSecondsBetween(platform::Clock::shared().now(), date);
    // Positive seconds round up: 35 gives 1, 60 gives 1, 61 gives 2. Dates already past divide
    // toward zero instead: -30 gives 0, -90 gives -1.
    const int64_t minutes = seconds > 0 ? (seconds + 59) / 60 : seconds / 60;
    return QStringLiteral("In %1 at %2").arg(minutesText(minutes), formatClockTime(date));
}

}  // namespace talvor
