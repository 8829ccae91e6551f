/*
 * Holds the table of saved location records, each a QVariantList indexed by LocationRecord fields,
 * behind a table view: cell values, edits, check-box flags, deletion, drag moves, sorting and
 * import. Every change goes through saveAndPost, which calls the save port and posts change
 * notifications. The abbreviation and hours columns are computed from the record's zone at a given
 * instant and cached back into the row. Import is split into planImport, which works only on the
 * tables passed in and can be cancelled, and applyImport, which undoes the append when saving
 * fails.
 */
#include "LocationTableModel.h"

#include "LocationRowOrder.h"
#include "WorldKeys.h"
#include "foundation/SystemTimeZone.h"
#include "foundation/ZoneNames.h"
#include "platform/Date.h"
#include "platform/Log.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace talvor {
namespace {

using namespace LocationRecord;

// Appends empty strings until index is valid, e.g. size 3 with index 5 appends three.
void padTo(QVariantList& record, int index) {
    while (record.size() <= index) {
        record.append(QString());
    }
}

std::optional<QTimeZone> zoneOf(const QVariantList& record) {
    const QString id = text(record, kZone);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    QTimeZone zone = ZoneNames::zone(id);
    if (!zone.isValid()) {
        return std::nullopt;
    }
    return zone;
}

// A row is marked as having no zone when the integer part of its hours equals kNoZoneHours;
// missing or non-finite hours carry no mark.
bool hasNoZoneMark(const QVariantList& record) {
    const std::optional<double> hours = number(record, kHoursFromGMT);
    return hours && std::isfinite(*hours) && std::trunc(*hours) == kNoZoneHours;
}

}  // namespace

// Either port may be empty; saving or posting is then skipped.
LocationTableModel::LocationTableModel(LocationTable list, QVariantList dialCodes, Ports ports)
    : locationList_(std::move(list)), dialCodes_(std::move(dialCodes)), ports_(std::move(ports)) {}

// Returns a copy, or an empty list for a row out of range.
QVariantList LocationTableModel::record(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return fields(locationList_.at(row));
}

QVariant LocationTableModel::objectValue(int row, int column, const Now& now) {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    QVariantList rec = record(row);
    // Check-box columns are answered before any length check; a negative column shows the country.
    if (isCheckBoxColumn(column)) {
        return flag(rec, column);
    }
    if (column < 0) {
        return text(rec, kCountry);
    }
    // Column 14 is computed, so it may lie beyond the stored fields.
    if (column != 14 && rec.size() <= column) {
        platform::log(QStringLiteral("objectValueForTableColumn bad data: %1 < %2")
                          .arg(column)
                          .arg(rec.size()));
        return QString();
    }
    if (column <= 3) {
        return text(rec, column);
    }
    if (column != 5 && column != 6 && column != 14) {
        return QStringLiteral("bug 3");
    }
    // A record of four fields or fewer holds no zone data.
    if (rec.size() <= 3) {
        return QString();
    }
    const std::optional<QTimeZone> zone = zoneOf(rec);
    if (column == 6) {
        if (!zone) {
            return text(rec, kAbbreviation);
        }
        const QString abbreviation =
            SystemTimeZone::abbreviation(*zone, Date::fromQDateTime(now.instant));
        // The fresh abbreviation is written back only when it differs. Nothing is saved here, so
        // it lasts only if a later change saves the table.
        if (rec.at(kAbbreviation) != QVariant(abbreviation)) {
            rec[kAbbreviation] = abbreviation;
            locationList_[row] = rec;
        }
        return abbreviation;
    }
    if (hasNoZoneMark(rec)) {
        return QString();
    }
    if (!zone) {
        platform::debugLog(
            QStringLiteral("Zone path bug (kLocZoneInfoPath not in Talvor Locations) %1")
                .arg(text(rec, kZone)));
        return QString();
    }
    const double fromGMT = zone->offsetFromUtc(now.instant) / 3600.0;
    // Column 14 and the GMT-offset mode show and cache absolute hours. Otherwise the result is
    // relative to the system zone, e.g. zone +5.5 and local +1 give "4.5".
    if (column == 14 || now.gmtOffsets) {
        padTo(rec, kHoursFromGMT);
        if (rec.at(kHoursFromGMT) != QVariant(fromGMT)) {
            rec[kHoursFromGMT] = fromGMT;
            locationList_[row] = rec;
        }
        return QString::number(fromGMT);
    }
    const double local = now.systemZone.offsetFromUtc(now.instant) / 3600.0;
    return QString::number(fromGMT - local);
}

// Splits the text on ", " and returns the resultIndex field of the first pair whose matchIndex
// field equals any part. E.g. with the pair {"+33", "France"}, dialCode("+33, Ann", 0, 1) gives
// "France". Returns an empty string when no pair matches.
QString LocationTableModel::dialCode(const QString& text, int matchIndex, int resultIndex) const {
    const QStringList parts = text.split(QStringLiteral(", "));
    for (const QVariant& entry : dialCodes_) {
        const QVariantList pair = fields(entry);
        if (pair.size() > std::max(matchIndex, resultIndex) &&
            parts.contains(LocationRecord::text(pair, matchIndex))) {
            return LocationRecord::text(pair, resultIndex);
        }
    }
    return QString();
}

// Returns false without saving for a row out of range, a column that cannot be edited, or an
// unchanged value. A note fills an empty country from the dial codes, and a country fills an empty
// note.
bool LocationTableModel::setObjectValue(int row, int column, const QString& value) {
    if (row < 0 || row >= rowCount() || !isEditableColumn(column)) {
        return false;
    }
    QVariantList rec = record(row);
    if (text(rec, column) == value) {
        return false;
    }
    padTo(rec, column);
    if (column == kNote && text(rec, kCountry).isEmpty()) {
        const QString country = dialCode(value, 0, 1);
        if (!country.isEmpty()) {
            padTo(rec, kCountry);
            rec[kCountry] = country;
        }
    } else if (column == kCountry && text(rec, kNote).isEmpty()) {
        const QString code = dialCode(value, 1, 0);
        if (!code.isEmpty()) {
            rec[kNote] = code;
        }
    }
    rec[column] = value;
    // An edited net record becomes the user's own, kept in the location file.
    if (isNetRecord(rec)) {
        rec.removeAt(kNetMarker);
    }
    locationList_[row] = rec;
    // The floating notification is posted when the edited record is itself floating.
    saveAndPost(flag(rec, kFloating));
    return true;
}

void LocationTableModel::toggleFlag(int row, int field) {
    if (row < 0 || row >= rowCount() || !isCheckBoxColumn(field)) {
        return;
    }
    QVariantList rec = record(row);
    setFlag(rec, field, !flag(rec, field));
    locationList_[row] = rec;
    // The floating notification is posted only when the toggled field is the floating flag.
    saveAndPost(field == kFloating);
}

// Clears the flag in every row, then saves once.
void LocationTableModel::allOff(int field) {
    if (!isCheckBoxColumn(field)) {
        return;
    }
    for (QVariant& entry : locationList_) {
        QVariantList rec = fields(entry);
        setFlag(rec, field, false);
        entry = rec;
    }
    saveAndPost(field == kFloating);
}

// Drops rows out of range and duplicates, then deletes from the highest row so that lower indices
// stay valid. Returns the row to select next, e.g. rows {4, 2, 2} of 6 delete 4 and 2 and return
// 2. Returns nullopt when nothing was valid or the table is now empty.
std::optional<int> LocationTableModel::deleteRows(QList<int> rows) {
    rows.removeIf([this](int r) { return r < 0 || r >= rowCount(); });
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int first = rows.front();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        locationList_.removeAt(*it);
    }
    saveAndPost(true);
    if (locationList_.isEmpty()) {
        return std::nullopt;
    }
    return std::min(rowCount() - 1, first);
}

// target is an insertion gap, 0..rowCount; a gap at source or source + 1 would leave the order
// unchanged.
bool LocationTableModel::validateDrop(int source, int target) const {
    return source >= 0 && source < rowCount() && target >= 0 && target <= rowCount() &&
           target != source && target != source + 1;
}

void LocationTableModel::moveRow(int source, int target) {
    if (!validateDrop(source, target)) {
        return;
    }
    // The copy goes in first, which shifts the original by one when source > target, e.g. source
    // 3, target 1: insert at 1, remove at 4.
    locationList_.insert(target, locationList_.at(source));
    locationList_.removeAt(source > target ? source + 1 : source);
    saveAndPost(false);
}

// Column -1 means the country; nullopt is passed on as it is. The sort is stable, so equal rows
// keep their order. The returned vector maps new position i to old row order[i].
std::vector<int> LocationTableModel::sortData(std::optional<int> column, bool descending) {
    if (column == -1) {
        column = kCountry;
    }
    std::vector<int> order(locationList_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ORDER_BY_CONTEXT2(record(a), record(b), column, descending) < 0;
    });
    LocationTable sorted;
    sorted.reserve(locationList_.size());
    for (int old : order) {
        sorted.append(locationList_.at(old));
    }
    locationList_ = std::move(sorted);
    saveAndPost(false);
    return order;
}

void LocationTableModel::appendRecord(const QVariantList& rec) {
    locationList_.append(QVariant(rec));
    saveAndPost(flag(rec, kFloating));
}

void LocationTableModel::replaceAll(LocationTable list) {
    locationList_ = std::move(list);
    saveAndPost(true);
}

// Duplicates are found by identity key against the present rows and against earlier incoming
// records; each later copy counts as a duplicate. A cancel stops the scan and keeps the plan for
// the records already seen.
LocationTableModel::ImportPlan LocationTableModel::planImport(const LocationTable& present,
                                                              const LocationTable& records,
                                                              const std::atomic<bool>* cancelled) {
    const auto stopped = [cancelled] {
        return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
    };
    QSet<QString> identities;
    identities.reserve(present.size() + records.size());
    for (const QVariant& entry : present) {
        identities.insert(identityKey(fields(entry)));
    }
    ImportPlan plan;
    for (const QVariant& entry : records) {
        if (stopped()) {
            break;
        }
        const QVariantList rec = fields(entry);
        const qsizetype before = identities.size();
        identities.insert(identityKey(rec));
        // An unchanged set size means the key was already present.
        if (identities.size() == before) {
            ++plan.duplicates;
            continue;
        }
        plan.floating = plan.floating || flag(rec, kFloating);
        plan.added.append(QVariant(rec));
    }
    return plan;
}

// With no save port the append counts as saved. A failed save truncates back to the old size,
// reports nothing added and posts no notification.
LocationTableModel::ImportCount LocationTableModel::applyImport(const ImportPlan& plan) {
    ImportCount count;
    count.duplicates = plan.duplicates;
    count.added = static_cast<int>(plan.added.size());
    if (count.added > 0) {
        const qsizetype before = locationList_.size();
        locationList_.append(plan.added);
        if (ports_.save && !ports_.save(locationList_)) {
            locationList_.resize(before);
            count.added = 0;
            count.notSaved = true;
            platform::log(
                QStringLiteral("Locations: the imported rows could not be saved; "
                               "none was added"));
            return count;
        }
        post(plan.floating);
    }
    return count;
}

// Plans and applies in one call against the current table.
LocationTableModel::ImportCount LocationTableModel::importRecords(const LocationTable& records) {
    return applyImport(planImport(locationList_, records));
}

bool LocationTableModel::locationIsSame(const QVariantList& a, const QVariantList& b) {
    return sameIdentity(a, b);
}

// A failed save is only logged: the table in memory is kept and the notifications are still
// posted.
void LocationTableModel::saveAndPost(bool floatingChanged) {
    if (ports_.save && !ports_.save(locationList_)) {
        platform::log(QStringLiteral("Locations: the location table could not be saved"));
    }
    post(floatingChanged);
}

void LocationTableModel::post(bool floatingChanged) {
    if (!ports_.post) {
        return;
    }
    // The floating-clock notification is posted before the location-change one.
    if (floatingChanged) {
        ports_.post(keys::TalvorFloatingClockPrefsChangeNotification);
    }
    ports_.post(keys::TalvorLocationChangeNotification);
}

}  // namespace talvor
