/*
 * Keeps the meeting planner's places and turns a local day into moments and per-place clock
 * readings. `fromTable` and `toTable` convert between rows and the stored list of maps, and
 * loading always leaves a local-time row. The day arithmetic measures elapsed time from
 * `startOfDay`, so a day with a clock change gives 23 or 25 hours of slider minutes; `momentAt`,
 * `minutesIntoDay`, `hoursOfDay` and `dayGrid` all share it. `timesAt` reads one row's clock at a
 * moment in that row's zone, and the grid, the shared working hour and both exports are built from
 * it, using the `workStart`/`workEnd` fields.
 */
#include "MeetingPlanner.h"

#include "ZoneInfoTree.h"
#include "foundation/FormatList.h"
#include "foundation/SystemTimeZone.h"
#include "foundation/ZoneNames.h"
#include "services/SwitchLightDarkVC.h"

#include <QDateTime>
#include <QVariantMap>

#include <algorithm>

namespace talvor {

const QString MeetingPlanner::kLocalTime = QStringLiteral("Local Time");

namespace {

// Keys of each stored map; `kEmpty` is what FilePath holds for a row with no zone id.
const QString kCityName = QStringLiteral("CityName");
const QString kFilePath = QStringLiteral("FilePath");
const QString kActualCityName = QStringLiteral("ActualCityName");
const QString kEmpty = QStringLiteral("empty");

QString htmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

}  // namespace

MeetingPlanner MeetingPlanner::fromTable(const std::optional<QVariantList>& table, bool* added) {
    MeetingPlanner planner;
    bool hasLocal = false;
    for (const QVariant& entry : table.value_or(QVariantList())) {
        const QVariantMap map = entry.toMap();
        // A missing CityName is an invalid variant, which cannot convert, so such rows are skipped
        // as well as non-maps.
        if (map.isEmpty() || !map.value(kCityName).canConvert<QString>()) {
            continue;  // damaged rows are left out rather than shown empty
        }
        Row row;
        row.cityName = map.value(kCityName).toString();
        const QString path = map.value(kFilePath).toString();
        row.zoneId = path == kEmpty ? QString() : path;
        // The key's presence alone marks the local row; its value only decides true (any case of
        // "True") or false.
        if (map.contains(kActualCityName)) {
            row.actualCityName = map.value(kActualCityName)
                                     .toString()
                                     .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
            hasLocal = true;
        }
        hasLocal = hasLocal || row.cityName == kLocalTime;
        planner.rows_.append(row);
    }
    if (added != nullptr) {
        *added = !hasLocal;
    }
    // The added local-time row goes at the end and has no zone id, so it follows the machine's
    // zone.
    if (!hasLocal) {
        planner.rows_.append(Row{kLocalTime, QString(), false});
    }
    return planner;
}

QVariantList MeetingPlanner::toTable() const {
    QVariantList table;
    for (const Row& row : rows_) {
        QVariantMap map;
        map.insert(kCityName, row.cityName);
        map.insert(kFilePath, row.zoneId.isEmpty() ? kEmpty : row.zoneId);
        // ActualCityName is written only for the row that has it, so a save and reload keeps the
        // local-row marker.
        if (row.actualCityName) {
            map.insert(kActualCityName,
                       *row.actualCityName ? QStringLiteral("True") : QStringLiteral("False"));
        }
        table.append(map);
    }
    return table;
}

bool MeetingPlanner::isLocalTimeRow(const Row& row) {
    return row.cityName == kLocalTime || row.actualCityName.has_value();
}

bool MeetingPlanner::isDeletable(const Row& row) {
    // Only the literal name counts, so after `setLocalCity` renames the local row it can be
    // deleted.
    return row.cityName != kLocalTime;
}

bool MeetingPlanner::add(const Row& row) {
    // Duplicates are found by exact, case-sensitive city name; the zone id plays no part.
    if (row.cityName.isEmpty() || std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) {
            return r.cityName == row.cityName;
        })) {
        return false;
    }
    rows_.append(row);
    return true;
}

int MeetingPlanner::remove(const std::set<int>& indexes) {
    if (indexes.empty()) {
        return -1;
    }
    const int first = *indexes.begin();
    // Removing from the highest index down keeps the lower indexes valid; out-of-range and
    // undeletable indexes are skipped.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it >= 0 && *it < rows_.size() && isDeletable(rows_.at(*it))) {
            rows_.removeAt(*it);
        }
    }
    // The first requested index, pulled back to the last row: with rows [Local, A, B] and {2}, two
    // rows remain and 1 is returned; -1 when the list became empty.
    return std::min(first, static_cast<int>(rows_.size()) - 1);
}

void MeetingPlanner::setLocalCity(const QString& city) {
    if (city.isEmpty()) {
        return;
    }
    const Row local{city, QString(), true};
    // The first row that is a local-time row by name or by marker is overwritten; with none, the
    // city becomes the new first row.
    const auto it = std::find_if(rows_.begin(), rows_.end(), isLocalTimeRow);
    if (it != rows_.end()) {
        *it = local;
    } else {
        rows_.prepend(local);
    }
}

namespace {

// The day's first moment: midnight itself may not exist (a clock change at 0:00).
QDateTime startOfDay(const QDate& day, const QTimeZone& local) {
    QDateTime midnight(day, QTime(0, 0), local);
    // A day whose midnight is skipped starts at 1:00 instead.
    if (!midnight.isValid()) {
        midnight = QDateTime(day, QTime(1, 0), local);
    }
    return midnight;
}

}  // namespace

int MeetingPlanner::minutesInDay(const QDate& day, const QTimeZone& local) {
    // The span between two successive day starts: a spring-forward day gives 82800 seconds, so
    // 1380 minutes.
    const qint64 seconds = startOfDay(day, local).secsTo(startOfDay(day.addDays(1), local));
    // A zone's rules can change a day by more than an hour (a zone moved across the date
    // line); anything out of reason is taken as an ordinary day.
    if (seconds <= 0 || seconds > 2 * 86400) {
        return kMinutesADay;
    }
    return static_cast<int>(seconds / 60);
}

Date MeetingPlanner::momentAt(const QDate& day, int minutes, const QTimeZone& local) {
    // Clamped to the day's length, so the last slider position is the next day's start; the
    // minutes are elapsed time, so 180 on a day skipping 2:00 to 3:00 reads 04:00.
    minutes = std::clamp(minutes, 0, minutesInDay(day, local));
    return Date::fromQDateTime(startOfDay(day, local).addSecs(static_cast<qint64>(minutes) * 60));
}

int MeetingPlanner::minutesIntoDay(Date now, const QTimeZone& local) {
    const QDateTime at = now.toQDateTime().toTimeZone(local);
    const qint64 seconds = startOfDay(at.date(), local).secsTo(at);
    // The moment is first moved into `local` so that its date, and so its day start, are the local
    // ones.
    return static_cast<int>(std::clamp<qint64>(seconds / 60, 0, minutesInDay(at.date(), local)));
}

QList<int> MeetingPlanner::hoursOfDay(const QDate& day, const QTimeZone& local) {
    QList<int> hours;
    // Hours rounded up: 1380 minutes give 23 entries, 1500 give 25; each is sampled an elapsed
    // hour apart and read back as the wall-clock hour, which is how one is skipped or repeated.
    const int count = (minutesInDay(day, local) + 59) / 60;
    for (int h = 0; h < count; ++h) {
        hours.append(momentAt(day, h * 60, local).toQDateTime().toTimeZone(local).time().hour());
    }
    return hours;
}

QString MeetingPlanner::shownName(const Row& row) {
    if (row.zoneId.isEmpty()) {
        return row.cityName;
    }
    // A row named as the pick list names its zone gets the zone's region too; a name of a
    // city, not of its zone, stays.
    if (ZoneNames::shown(row.cityName) == ZoneNames::shown(ZoneInfoTree::nameOf(row.zoneId))) {
        return ZoneInfoTree::placeName(row.zoneId);
    }
    return ZoneNames::shown(row.cityName);
}

QTimeZone MeetingPlanner::zoneOf(const Row& row, const QTimeZone& local) {
    if (const QTimeZone zone = ZoneNames::zone(row.zoneId); zone.isValid()) {
        return zone;
    }
    return local;
}

QString MeetingPlanner::pictureForHour(int hour) {
    // Edges: 6 is sunset, 9 sun, 18 moonset, 21 moon again.
    if (hour < 6 || hour >= 21) {
        return QStringLiteral("moon");
    }
    if (hour < 9) {
        return QStringLiteral("sunset");
    }
    if (hour < 18) {
        return QStringLiteral("sun");
    }
    return QStringLiteral("moonset");
}

MeetingPlanner::Times MeetingPlanner::timesAt(const Row& row, Date moment,
                                              const QTimeZone& local) const {
    const QTimeZone zone = zoneOf(row, local);
    Times t;
    t.time = formatWithPattern(QStringLiteral("hh:mm"), moment, zone);
    t.amPm = formatWithPattern(QStringLiteral("a"), moment, zone);
    t.date = formatWithPattern(QStringLiteral("MM/dd"), moment, zone);
    t.abbreviation = SystemTimeZone::abbreviation(zone, moment);
    t.hour = moment.toQDateTime().toTimeZone(zone).time().hour();
    t.picture = pictureForHour(t.hour);
    // Working hours are half-open: with the defaults 9 counts and 17 does not.
    t.working = t.hour >= workStart && t.hour < workEnd;
    return t;
}

QList<QList<MeetingPlanner::Times>> MeetingPlanner::dayGrid(const QDate& day,
                                                            const QTimeZone& local) const {
    QList<QList<Times>> grid;
    // The same count as `hoursOfDay`, so every row's list has equal length and column h is the
    // same local elapsed hour for all rows.
    const int count = (minutesInDay(day, local) + 59) / 60;
    for (const Row& row : rows_) {
        QList<Times> hours;
        for (int h = 0; h < count; ++h) {
            hours.append(timesAt(row, momentAt(day, h * 60, local), local));
        }
        grid.append(hours);
    }
    return grid;
}

std::optional<int> MeetingPlanner::firstSharedWorkingHour(const QDate& day,
                                                          const QTimeZone& local) const {
    const QList<QList<Times>> grid = dayGrid(day, local);
    // Every row list has the first row's length; with no rows the count is 0 and the result is
    // none.
    const qsizetype count = grid.isEmpty() ? 0 : grid.front().size();
    for (int h = 0; h < count; ++h) {
        if (std::all_of(grid.begin(), grid.end(),
                        [h](const QList<Times>& hours) { return hours.at(h).working; })) {
            return h;
        }
    }
    return std::nullopt;
}

QString MeetingPlanner::webAddress() {
    return QLatin1String(SwitchLightDarkVC::kHelpHost) + QLatin1Char('/');
}

QString MeetingPlanner::textExport(Date moment, int durationMinutes, const QTimeZone& local) const {
    // The end is the start plus elapsed seconds, so a plan crossing a clock change still lasts the
    // given minutes.
    const Date end = moment.addingTimeInterval(durationMinutes * 60.0);
    QString text = QStringLiteral("Start     End\n\n");
    for (const Row& row : rows_) {
        const Times s = timesAt(row, moment, local);
        const Times e = timesAt(row, end, local);
        text += QStringLiteral("%1     %2 %3     %4 %5\n")
                    .arg(shownName(row), s.time, s.amPm, e.time, e.amPm);
    }
    text += QStringLiteral("\nCreated by Global Scheduler part of Talvor. %1").arg(webAddress());
    return text;
}

QString MeetingPlanner::htmlExport(Date moment, int durationMinutes, const QTimeZone& local) const {
    const Date end = moment.addingTimeInterval(durationMinutes * 60.0);
    QString html = QStringLiteral(
        "<html><body><table width='300' border='0'><tr><td></td><td>Start</td><td>End</td></tr>");
    for (const Row& row : rows_) {
        const Times s = timesAt(row, moment, local);
        const Times e = timesAt(row, end, local);
        // Only the place name goes through `htmlEscaped`; the times are inserted as formatted.
        html += QStringLiteral("<tr><td>%1</td><td>%2 %3</td><td>%4 %5</td></tr>")
                    .arg(htmlEscaped(shownName(row)), s.time, s.amPm, e.time, e.amPm);
    }
    html += QStringLiteral("</table></body></html>");
    html +=
        QStringLiteral("<p>Created by Global Scheduler part of Talvor. <a href=\"%1\">%1</a></p>")
            .arg(webAddress());
    return html;
}

}  // namespace talvor
