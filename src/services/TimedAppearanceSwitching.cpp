/*
 * Picks the light or dark appearance from the user's switching mode and applies it on each clock
 * tick. tick reads the mode from the standard user defaults and resets an unknown mode to Off.
 * Otherwise it asks wantedAppearance for a style, which compares the time of day either with two
 * stored times (customAppearance) or with the day's sunrise and sunset at a stored position
 * (sunAppearance). A nullopt anywhere leaves the current appearance unchanged.
 */
#include "TimedAppearanceSwitching.h"

#include "SystemEventNames.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "sky/EDSunriseSet.h"

#include <QDateTime>

#include <cmath>

namespace talvor::TimedAppearanceSwitching {
namespace {

// Seconds since local midnight in zone, with the calendar date and any fraction of a second
// dropped, so only the clock time of a stored light or dark moment counts.
int secondsOfDay(Date date, const QTimeZone& zone) {
    const QTime t =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(date.toUDate())), zone)
            .time();
    return t.msecsSinceStartOfDay() / 1000;
}

// Anything stored under key that is not a QDateTime, including no value at all, reads as absent.
std::optional<Date> storedDate(const QString& key) {
    const QVariant v = platform::UserDefaults::standard().objectForKey(key);
    if (v.typeId() != QMetaType::QDateTime) {
        return std::nullopt;
    }
    return Date::fromQDateTime(v.toDateTime());
}

}  // namespace

// n, l and d are seconds of the day for now, the light time and the dark time. With d > l the
// light span lies inside one day: l = 25200 (07:00), d = 68400 (19:00) and n = 43200 give light.
// Otherwise the dark span crosses midnight: l = 25200, d = 3600 give dark only strictly between
// 01:00 and 07:00. Bounds are exclusive, and d == l always gives light.
AppleInterfaceStyle customAppearance(int n, int l, int d) {
    if (d > l) {
        if (n > l && n < d) {
            platform::debugLog(QStringLiteral("Light Time"));
            return AppleInterfaceStyle::light;
        }
        platform::debugLog(QStringLiteral("Dark Time"));
        return AppleInterfaceStyle::dark;
    }
    platform::debugLog(QStringLiteral("light time is greater than dark"));
    if (n > d && n < l) {
        platform::debugLog(QStringLiteral("Dark Time"));
        return AppleInterfaceStyle::dark;
    }
    platform::debugLog(QStringLiteral("Light Time"));
    return AppleInterfaceStyle::light;
}

AppleInterfaceStyle sunAppearance(Date now, const QTimeZone& zone, double latitude,
                                  double longitude) {
    const EDSunriseSet sun(now, zone, latitude, longitude);
    // Polar day and polar night decide at once; sunrise() and sunset() are dereferenced only when
    // the sun crosses the horizon.
    switch (sun.sunriseSet().status) {
        case EDSunriseSet::Status::AlwaysAbove:
            return AppleInterfaceStyle::light;
        case EDSunriseSet::Status::AlwaysBelow:
            return AppleInterfaceStyle::dark;
        case EDSunriseSet::Status::Crosses:
            break;
    }
    // The sunrise and sunset instants themselves count as dark.
    return now > *sun.sunrise() && now < *sun.sunset() ? AppleInterfaceStyle::light
                                                       : AppleInterfaceStyle::dark;
}

std::optional<AppleInterfaceStyle> wantedAppearance(Date now, const QTimeZone& zone) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString mode = defaults.stringForKey(kAppearanceSwitchKey);
    if (mode == kAppearanceSwitchCustom) {
        const std::optional<Date> light = storedDate(kLightModeTimeKey);
        const std::optional<Date> dark = storedDate(kDarkModeTimeKey);
        if (!light || !dark) {
            return std::nullopt;
        }
        return customAppearance(secondsOfDay(now, zone), secondsOfDay(*light, zone),
                                secondsOfDay(*dark, zone));
    }
    if (mode == kAppearanceSwitchSunSetRise) {
        // Linux has no system-wide location switch: a stored position is the permission.
        const double latitude = defaults.doubleForKey(kCurrentLatitudeKey);
        const double longitude = defaults.doubleForKey(kCurrentLongitudeKey);
        // Exactly 0, 0 reads as no stored position, so the sun mode chooses nothing until a
        // position is saved.
        if (latitude == 0.0 && longitude == 0.0) {
            return std::nullopt;
        }
        return sunAppearance(now, zone, latitude, longitude);
    }
    return std::nullopt;
}

void tick(Date now, const QTimeZone& zone) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString mode = defaults.stringForKey(kAppearanceSwitchKey);
    // An unknown or empty mode is rewritten as Off, and no appearance is applied on that tick; the
    // write is skipped when the mode already reads Off.
    if (mode != kAppearanceSwitchManual && mode != kAppearanceSwitchCustom &&
        mode != kAppearanceSwitchSunSetRise) {
        if (mode != kAppearanceSwitchOff) {
            // Saved by the save timer: this may run before the strip's first frame. Unset in
            // a file that cannot be read yet, the mode is not known to be unset.
            const platform::PreferenceStore::SettingDefaults asDefault;
            defaults.setObject(kAppearanceSwitchOff, kAppearanceSwitchKey);
        }
        return;
    }
    // Manual passes the mode check, but wantedAppearance gives nullopt for it, so only the custom
    // and sun modes switch. The chosen style is applied again on every tick.
    if (const std::optional<AppleInterfaceStyle> wanted = wantedAppearance(now, zone)) {
        if (*wanted == AppleInterfaceStyle::dark) {
            ChangeAppearance::makeDark();
        } else {
            ChangeAppearance::makeLight();
        }
    }
}

}  // namespace talvor::TimedAppearanceSwitching
