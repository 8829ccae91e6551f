// Zones taken by name: every name the system's database builds, links included; the old
// names through ICU where the database lacks them; nothing else.
#include "foundation/ZoneNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace talvor {
namespace {

// Offsets from UTC in minutes in January and in July 2026, "unknown" for an invalid zone.
std::string offsets(const QTimeZone& zone) {
    if (!zone.isValid()) {
        return "unknown";
    }
    const QDateTime january(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    const QDateTime july(QDate(2026, 7, 15), QTime(12, 0), QTimeZone::utc());
    return std::to_string(zone.offsetFromUtc(january) / 60) + "/" +
           std::to_string(zone.offsetFromUtc(july) / 60);
}

TEST(foundationZoneNames, AZoneIsAnyNameTheSystemBuildsAndNoOther) {
    struct Case {
        const char* name;
        const char* offsets;
    };
    const Case cases[] = {
        {"America/New_York", "-300/-240"},
        // Links, which the list of canonical names leaves out.
        {"US/Eastern", "-300/-240"},
        {"Asia/Calcutta", "330/330"},
        {"Europe/Kiev", "120/180"},
        {"America/Buenos_Aires", "-180/-180"},
        {"Canada/Pacific", "-480/-420"},
        {"Etc/GMT+5", "-300/-300"},  // the sign is POSIX's: five hours behind
        {"GMT", "0/0"},
        {"Japan", "540/540"},
        // Qt's fixed offsets.
        {"UTC", "0/0"},
        {"UTC+05:30", "330/330"},
        // Qt alone reads any three letters it finds no file for as a rule at UTC.
        {"Mars", "unknown"},
        {"PST", "-480/-420"},  // ICU's old name of Los Angeles
        {"Nowhere/Atlantis", "unknown"},
        {"", "unknown"},
        {"Europe/../Asia/Tokyo", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offsets(ZoneNames::zone(QByteArray(c.name))), c.offsets) << c.name;
    }
}

// Qt opens a zone's name as a file below the database's folder: a name that climbs out of it
// would read any file, a pipe that never answers included.
TEST(foundationZoneNames, ANameNeverOpensAFileOutsideTheDatabase) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(ZoneNames::databaseFolder() + QStringLiteral("/Asia/Tokyo"),
                            dir.filePath(QStringLiteral("Tokyo"))));
    const QByteArray climbing = QDir(ZoneNames::databaseFolder())
                                    .relativeFilePath(dir.filePath(QStringLiteral("Tokyo")))
                                    .toUtf8();
    ASSERT_TRUE(climbing.startsWith("../")) << climbing.constData();
    EXPECT_FALSE(ZoneNames::zone(climbing).isValid()) << climbing.constData();
}

// Newer distributions install the old names apart (tzdata-legacy): where the system's files
// lack one, the zone it names is built by another of its names, as ICU knows them. The offsets
// stay the system's.
TEST(foundationZoneNames, WhereTheSystemLacksAnOldNameTheZoneComesByAnotherName) {
    const QSet<QByteArray> missing{
        "US/Eastern",           "Asia/Calcutta", "Europe/Kiev", "Asia/Rangoon", "Canada/Pacific",
        "America/Buenos_Aires", "Japan",         "GMT",         "Etc/Greenwich"};
    const ZoneNames::SystemDatabase withoutOldNames = [&](const QByteArray& id) {
        return missing.contains(id) ? QTimeZone() : ZoneNames::systemZone(id);
    };
    for (const QByteArray& name : missing) {
        const QTimeZone zone = ZoneNames::zone(name, withoutOldNames);
        ASSERT_TRUE(zone.isValid()) << name.constData();
        EXPECT_FALSE(missing.contains(zone.id()))
            << name.constData() << " built as " << zone.id().constData();
        EXPECT_EQ(offsets(zone), offsets(QTimeZone(name))) << name.constData();
    }
    EXPECT_FALSE(ZoneNames::zone("Nowhere/Atlantis", withoutOldNames).isValid());

    // On this system's own files: a name its database dropped long ago that ICU still knows.
    if (!ZoneNames::systemZone("US/Pacific-New").isValid()) {
        EXPECT_EQ(ZoneNames::zone(QByteArray("US/Pacific-New")).id(), "America/Los_Angeles");
    }
}

}  // namespace
}  // namespace talvor
