#pragma once

#include "platform/Date.h"

#include <QString>

#include <cstdint>

// The alarms' time texts, in the default locale and the clock's current zone.
namespace talvor {

// True when the locale's short time style has no AM/PM mark.
bool isTwentyFourHourDateFormat();
// The weekday and the time: "E, h:mm a" in 12-hour locales, "E, H:mm" in 24-hour ones.
QString formatTime(Date date);
// The time alone: "h:mm a" in 12-hour locales, "H:mm" in 24-hour ones.
QString formatClockTime(Date date);
// A number of minutes as the alarm menu shows it: the unit's symbol, which has no plural
// ("1 min", "45 min"); hours are written out through the plural helper.
QString minutesText(int64_t minutes);
// "In 5 min at 10:05 AM": the whole minutes from now to the date, rounded up, and its time,
// "h:mm a" or "H:mm".
QString formatTime2(Date date);

}  // namespace talvor
