/*
 * Turns a location record into a SunLocation holding city, zone, latitude and longitude, or
 * nothing when its coordinates or zone can't be used. find chooses among a city's records,
 * preferring one marked for the time menu.
 */
#include "SunLocation.h"

#include "foundation/ZoneNames.h"

#include <cmath>

namespace talvor {
namespace {

// A named zone wins. Otherwise the hours-from-GMT field becomes a fixed offset rounded to whole
// seconds, e.g. 5.5 hours gives 19800, unless QTimeZone refuses it.
std::optional<QTimeZone> zoneOf(const QVariantList& record) {
    if (const QTimeZone zone = ZoneNames::zone(LocationRecord::text(record, LocationRecord::kZone));
        zone.isValid()) {
        return zone;
    }
    // A record without a known zone still fixes its clock by its offset from GMT.
    if (const std::optional<double> hours = LocationRecord::hoursFromGMT(record)) {
        const QTimeZone fixed(static_cast<int>(std::lround(*hours * 3600.0)));
        if (fixed.isValid()) {
            return fixed;
        }
    }
    return std::nullopt;
}

}  // namespace

// Both numbers must be finite, with latitude within ±90 and longitude within ±180.
std::optional<SunLocation> SunLocation::fromRecord(const QVariantList& record) {
    const std::optional<double> latitude =
        LocationRecord::number(record, LocationRecord::kPhoneOrLatitude);
    const std::optional<double> longitude =
        LocationRecord::number(record, LocationRecord::kFirstNameOrLongitude);
    // A phone number that reads as a number lands far outside these ranges.
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) ||
        std::abs(*latitude) > 90.0 || std::abs(*longitude) > 180.0) {
        return std::nullopt;
    }
    const std::optional<QTimeZone> zone = zoneOf(record);
    if (!zone) {
        return std::nullopt;
    }
    return SunLocation{LocationRecord::text(record, LocationRecord::kCity), *zone, *latitude,
                       *longitude};
}

// The city is matched exactly. The first usable record marked for the time menu is returned at
// once; otherwise the first usable record in table order, or nullopt when there is none.
std::optional<SunLocation> SunLocation::find(const LocationTable& table, const QString& city) {
    std::optional<SunLocation> first;
    for (const QVariant& entry : table) {
        const QVariantList record = LocationRecord::fields(entry);
        if (LocationRecord::text(record, LocationRecord::kCity) != city) {
            continue;
        }
        std::optional<SunLocation> location = fromRecord(record);
        if (!location) {
            continue;
        }
        if (LocationRecord::flag(record, LocationRecord::kInTimeMenu)) {
            return location;
        }
        if (!first) {
            first = std::move(location);
        }
    }
    return first;
}

}  // namespace talvor
