#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>

// Zones taken by name (a stored place, a planner row, a calendar's TZID) and zone names as a
// person reads them. Every zone taken by name goes through `zone`, so that each part of the
// application knows the same names.
namespace talvor::ZoneNames {

// The folder of the system's zone database.
QString databaseFolder();

// What the system's database builds for a name: the zone, or an invalid one. Names are
// links as well as zones (US/Eastern, Asia/Calcutta, Etc/GMT+5); a name without a folder
// must be a file of the database, since Qt otherwise reads any three letters as a rule at
// UTC ("Mars", or "Japan" where the old names are not installed). Qt's fixed offsets ("UTC",
// "UTC+05:30") are taken as Qt builds them. A name that could leave the database's folder
// ("../x") is never opened.
QTimeZone systemZone(const QByteArray& id);

// The zone a name stands for, with the system database's rules: the name itself where the
// database builds it; else the first other name of the same zone by ICU (its canonical name
// first) that the database builds, for the old names that newer systems install apart
// (tzdata-legacy). ICU only maps the name: the offsets are always the system's. Invalid
// when neither knows the name. `system` stands in for the database in tests.
using SystemDatabase = std::function<QTimeZone(const QByteArray& id)>;
QTimeZone zone(const QByteArray& id, const SystemDatabase& system = systemZone);
QTimeZone zone(const QString& id);

// The names ICU gives the zone `id` other than `id`, its canonical name first; empty for a
// name ICU does not know.
QList<QByteArray> otherNames(const QByteArray& id);

// A zone or place name as a person reads it: blanks where the database writes underscores
// ("America/Argentina/Buenos_Aires" -> "America/Argentina/Buenos Aires"). Stored ids keep
// their underscores.
QString shown(const QString& name);

}  // namespace talvor::ZoneNames
