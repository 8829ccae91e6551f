/*
 * Converts between Date and Qt's date-times; a local time inside a forward clock change keeps the
 * earlier offset.
 */
#include "Date.h"

#include <QTimeZone>

#include <cmath>

namespace talvor {

Date Date::fromQDateTime(const QDateTime& dt) {
    if (!dt.isValid()) {
        return Date();
    }
    return fromUnix(static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0);
}

Date Date::fromLocal(const QDate& day, const QTime& time, const QTimeZone& zone) {
    const QDateTime local(day, time, zone);
    if (local.isValid() || !day.isValid() || !time.isValid() || !zone.isValid()) {
        return fromQDateTime(local);
    }
    // In a gap: the offset a day before is the one before the change.
    const QDateTime wall(day, time, QTimeZone::utc());
    // Reads the wall time as UTC, less the offset a day before: 02:30 in a +01:00 to +02:00 gap
    // gives 01:30 UTC, which reads 03:30.
    return fromQDateTime(wall.addSecs(-zone.offsetFromUtc(wall.addSecs(-86400))));
}

QDateTime Date::toQDateTime() const {
    const double ms = std::floor(timeIntervalSince1970() * 1000.0 + 0.5);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

}  // namespace talvor
