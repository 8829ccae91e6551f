/*
 * Finds, loads and saves the application's location tables and the related property lists. Loading
 * the user's table happens in steps. First a legacy table is moved in when no live one exists.
 * Then the live table is read, and an unreadable one is moved aside. If that gives nothing, the
 * bundled defaults are used, with a compiled copy preferred when it is current. Last, net records
 * the table lacks are appended from a separate cache. Saving undoes that merge: net records go to
 * the cache file, which is removed when there are none, and the rest go to the main table. A write
 * is refused when the serialized XML would be larger than what reading accepts back.
 */
#include "TalvorFilePaths.h"

#include "CompiledLocationTable.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "vltPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace talvor {
namespace {

using platform::Paths;

const QString kVendorFolder = QStringLiteral("com.larkspindle.Talvor");
const QString kLocationFile = QStringLiteral("Talvor Locations");
const QString kNetLocationFile = QStringLiteral("Talvor Net Locations.plist");
const QString kSchedulerFile = QStringLiteral("Talvor Scheduler Locations");
const QString kDefaultLocations = QStringLiteral("LocationsConfig.plist");
const QString kCompiledDefaultLocations = QStringLiteral("LocationsConfig.table");

// Paths are always joined with '/', and `folder` is used exactly as given. An empty folder
// therefore yields "/name".
QString join(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// The per-user folder holding the location, net and scheduler files. Only the path is built here;
// unlike vltGetUsersTalvorProSupportDir, nothing is made on disk.
QString userDataFolder() {
    return join(join(Paths::dataDir(), kVendorFolder), QStringLiteral("Talvor Pro"));
}

QString localTalvorFolder() {
    return join(join(Paths::systemDataDir(), kVendorFolder), QStringLiteral("Talvor"));
}

// True only for an existing regular file, with symlinks followed. A folder, a dangling link or a
// missing path all give false.
bool isFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// A user's table grows by imports of up to 100,000 rows each: its rows are bounded by the
// file's size cap, not by the count other property lists are held to. A table past that
// count would be moved aside as unreadable.
constexpr qint64 kLocationTableMaxRows = platform::kLocationTableCap / 16;

// The property-list array in `path`; nullopt when unreadable or not an array.
std::optional<QVariantList> readArray(const QString& path) {
    // The read is bounded by kLocationTableCap, the same cap writeArray checks before writing. So
    // anything this code writes stays within what is read back.
    const platform::BoundedRead read = platform::readRegularFile(path, platform::kLocationTableCap);
    if (!read.bytes) {
        return std::nullopt;
    }
    const std::optional<QVariant> value =
        platform::PropertyList::parse(*read.bytes, {kLocationTableMaxRows}, nullptr);
    // A top-level value that parses but is not an array, such as a dictionary, is rejected exactly
    // like a parse failure.
    if (!value || value->typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value->toList();
}

// An unreadable table is kept for the user to recover rather than overwritten later.
void moveAside(const QString& path) {
    // An empty result from moveAsideCorrupt is taken as failure. Either way the outcome is only
    // logged, and callers go on as if the file had been absent.
    const QString aside = platform::moveAsideCorrupt(path);
    if (aside.isEmpty()) {
        platform::log(QStringLiteral("Unreadable table %1 could not be moved aside").arg(path));
    } else {
        platform::log(QStringLiteral("Unreadable table %1 moved aside to %2").arg(path, aside));
    }
}

// Returns false, and logs and beeps, in four cases: the folder step fails, serialization fails,
// the XML exceeds kLocationTableCap, or the atomic write fails. In the first three cases nothing
// is written.
bool writeArray(const QString& path, const QVariantList& list) {
    bool ok = false;
    if (vltPaths::vltMakeDirIfNeeded(QFileInfo(path).absolutePath())) {
        const std::optional<QByteArray> bytes =
            platform::PropertyList::serialize(QVariant(list), platform::PropertyList::Format::Xml);
        // A table past what is read back would be moved aside at the next start, every row
        // lost with it: the one on disk stays instead.
        const bool readable = bytes && bytes->size() <= platform::kLocationTableCap;
        if (bytes && !readable) {
            platform::log(QStringLiteral("%1 would take %2 bytes, more than is read back (%3)")
                              .arg(path)
                              .arg(bytes->size())
                              .arg(platform::kLocationTableCap));
        }
        // `*bytes` is dereferenced only after `readable` has confirmed that it holds a value.
        ok = readable && platform::writeFileAtomically(path, *bytes);
    }
    if (!ok) {
        platform::log(QStringLiteral("Unable to write: %1").arg(path));
        platform::beep();
    }
    return ok;
}

// Moves a legacy table in only while there is no live table, so nothing is replaced.
void migrateLegacyLocationFile(const QString& live) {
    // The second legacy spot is resolved through symlinks. A missing file yields an empty path,
    // which the loop skips.
    const QString old2 = QFileInfo(join(Paths::dataDir(), kLocationFile)).canonicalFilePath();
    // Only the first legacy file that exists is acted on. The return at the end of the body stops
    // the loop whether that file was moved, left in place or failed to move, so the other file is
    // untouched in this call.
    for (const QString& old : {TalvorFilePaths::TalvorOldPathLocationFile(), old2}) {
        if (old.isEmpty() || !isFile(old)) {
            continue;
        }
        const QFileInfo target(live);
        // A dangling symlink at `live` reports exists() false, so isSymLink is tested as well. In
        // both cases the legacy file stays where it is.
        if (target.exists() || target.isSymLink()) {
            platform::log(QStringLiteral("Legacy locations %1 left in place: %2 already exists")
                              .arg(old, live));
        } else if (QFile::rename(old, live)) {
            platform::log(QStringLiteral("Moved Locations from Path = %1 to %2").arg(old, live));
        } else {
            platform::log(QStringLiteral("Unable to move Locations from %1 to %2").arg(old, live));
        }
        return;
    }
}

// The build's compiled copy of the bundled table at `plistPath`, when there is one no older
// than the property list (an edited list wins); nullopt otherwise.
std::optional<LocationTable> readCompiledDefaultLocations(const QString& plistPath) {
    // The compiled table sits beside the property list under a fixed name. Example: a list
    // modified later than the table makes the table stale, and nullopt sends the caller to parse
    // the list. Equal timestamps keep the compiled copy.
    const QString path = join(QFileInfo(plistPath).absolutePath(), kCompiledDefaultLocations);
    const QFileInfo compiled(path);
    if (!compiled.isFile() || compiled.lastModified() < QFileInfo(plistPath).lastModified()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A compiled file that fails to parse is only logged. The caller then parses the property list
    // instead.
    std::optional<LocationTable> table = CompiledLocationTable::read(file.readAll());
    if (!table) {
        platform::log(
            QStringLiteral("Compiled locations %1 unreadable; reading %2").arg(path, plistPath));
    }
    return table;
}

std::optional<LocationTable> loadDefaultLocations() {
    const QString bundle = Paths::systemDataDir();
    const QString path = TalvorFilePaths::defaultLocationsPath();
    // A missing bundled list is not a failure for callers: it yields an empty table with room for
    // 15 rows. A list that exists but cannot be read yields nullopt.
    if (!isFile(path)) {
        if (!QFileInfo(bundle).isDir()) {
            platform::log(QStringLiteral("LocationList  thisBundle nil"));
        }
        platform::log(
            QStringLiteral("bug -- missing 'LocationsConfig.plist' in bundle %1").arg(bundle));
        LocationTable empty;
        empty.reserve(15);
        return empty;
    }
    std::optional<LocationTable> table = readCompiledDefaultLocations(path);
    if (!table) {
        table = readArray(path);
    }
    if (!table) {
        platform::log(QStringLiteral("Default locations failed to load at %1").arg(path));
        return std::nullopt;
    }
    platform::log(QStringLiteral("Default locations loaded"));
    return table;
}

}  // namespace

// An empty name returns the data folder itself, without the make-folder step. Any other name is
// appended and passed through vltMakeDirIfNeeded, whose result is ignored.
QString TalvorFilePaths::vltGetUserApplSupportFolder(const QString& name) {
    if (name.isEmpty()) {
        return Paths::dataDir();
    }
    QString folder = join(Paths::dataDir(), name);
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

// Unlike vltGetUserApplSupportFolder, the make-folder step runs even for an empty name. In that
// case it applies to the vendor folder itself.
QString TalvorFilePaths::vltGetUserFennelWorkshopFolder(const QString& name) {
    QString folder = join(Paths::dataDir(), kVendorFolder);
    if (!name.isEmpty()) {
        folder = join(folder, name);
    }
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

QString TalvorFilePaths::vltGetUsersTalvorProSupportDir() {
    QString folder = userDataFolder();
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

QString TalvorFilePaths::vltGetLocalFennelWorkshopSupportDir() {
    QString folder = join(Paths::systemDataDir(), kVendorFolder);
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

QString TalvorFilePaths::vltGetLocalTalvorApplSupportFolder() {
    QString folder = localTalvorFolder();
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

QString TalvorFilePaths::vltGetLocalTalvorProSupportDir() {
    QString folder =
        join(join(Paths::systemDataDir(), kVendorFolder), QStringLiteral("Talvor Pro"));
    vltPaths::vltMakeDirIfNeeded(folder);
    return folder;
}

// Falls back to the unresolved path when the file does not exist, since canonicalFilePath is then
// empty. The result is therefore never empty, and callers must test the file themselves, as
// migrateLegacyLocationFile does.
QString TalvorFilePaths::TalvorOldPathLocationFile() {
    const QString path = join(join(Paths::homeDir(), QStringLiteral("Library")), kLocationFile);
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString TalvorFilePaths::locationFilePath() {
    return join(userDataFolder(), kLocationFile);
}

QString TalvorFilePaths::netLocationFilePath() {
    return join(userDataFolder(), kNetLocationFile);
}

QString TalvorFilePaths::schedulerLocationFilePath() {
    return join(userDataFolder(), kSchedulerFile);
}

std::optional<LocationTable> TalvorFilePaths::TalvorLoadBundledLocations() {
    return loadDefaultLocations();
}

QString TalvorFilePaths::defaultLocationsPath() {
    return join(Paths::systemDataDir(), kDefaultLocations);
}

// Migration runs before the live file is tested, so a table that was just moved in is read at
// once. Net records are merged only when some table loaded. nullopt means neither a live table nor
// the defaults could be read.
std::optional<LocationTable> TalvorFilePaths::TalvorLoadLocationFile() {
    // This is the same path as locationFilePath(). This call also runs the make-folder step, so
    // the folder exists before migration renames into it.
    const QString live = join(vltGetUsersTalvorProSupportDir(), kLocationFile);
    migrateLegacyLocationFile(live);
    std::optional<LocationTable> table;
    if (isFile(live)) {
        table = readArray(live);
        if (!table) {
            moveAside(live);
        }
    }
    if (!table) {
        table = loadDefaultLocations();
    }
    if (table) {
        mergeNetLocation(*table);
    }
    return table;
}

// Appends each net record whose identity key is not already in the table, wrapped by asNetRecord.
// Non-list entries on either side are ignored. Example: a table with keys {A, B} and a net file
// [B, C, C] logs 1 duplicate and appends both C records.
LocationTable& TalvorFilePaths::mergeNetLocation(LocationTable& table) {
    const QString path = netLocationFilePath();
    if (!isFile(path)) {
        return table;
    }
    const std::optional<QVariantList> net = readArray(path);
    if (!net) {
        // Kept aside, or the next save without net records would delete it.
        moveAside(path);
        return table;
    }
    if (net->isEmpty()) {
        return table;
    }
    // Net records are matched against the table as it was, never against each other.
    QSet<QString> identities;
    identities.reserve(table.size());
    for (const QVariant& entry : std::as_const(table)) {
        if (entry.typeId() == QMetaType::QVariantList) {
            identities.insert(LocationRecord::identityKey(entry.toList()));
        }
    }
    int duplicates = 0;
    for (const QVariant& entry : *net) {
        if (entry.typeId() != QMetaType::QVariantList) {
            continue;
        }
        QVariantList record = entry.toList();
        if (identities.contains(LocationRecord::identityKey(record))) {
            ++duplicates;
            continue;
        }
        table.append(QVariant(LocationRecord::asNetRecord(std::move(record))));
    }
    if (duplicates > 0) {
        platform::log(
            QStringLiteral("%1 duplicates locations found in subscription").arg(duplicates));
    }
    return table;
}

// Splits rows by LocationRecord::isNetRecord. When a load merges the cache back in, the same rows
// return. With no net records the cache file is removed, so a later load merges nothing stale.
// Both writes are attempted even when the first fails, and the result is true only if both
// succeeded.
bool TalvorFilePaths::TalvorSaveLocationTable(const LocationTable& table) {
    const QString path = locationFilePath();
    platform::log(QStringLiteral("Saving Talvor locations: %1 (%2)").arg(path).arg(table.size()));
    LocationTable kept;
    LocationTable net;
    for (const QVariant& entry : table) {
        if (entry.typeId() == QMetaType::QVariantList &&
            LocationRecord::isNetRecord(entry.toList())) {
            net.append(entry);
        } else {
            kept.append(entry);
        }
    }
    bool netOk = true;
    if (!net.isEmpty()) {
        netOk = TalvorSaveCacheNetLocation(net);
    } else if (!TalvorRemoveNetLocation()) {
        platform::log(QStringLiteral("Unable to remove: %1").arg(netLocationFilePath()));
        platform::beep();
        netOk = false;
    }
    const bool mainOk = writeArray(path, kept);
    return mainOk && netOk;
}

// Returns nullopt both for a missing file and for an unreadable one. Only an unreadable one is
// moved aside, so the result alone does not tell the two apart.
std::optional<QVariantList> TalvorFilePaths::TalvorLoadSchedulerLocationFile() {
    const QString path = schedulerLocationFilePath();
    if (!isFile(path)) {
        return std::nullopt;
    }
    std::optional<QVariantList> table = readArray(path);
    if (!table) {
        moveAside(path);
    }
    return table;
}

bool TalvorFilePaths::TalvorSaveSchedulerTable(const QVariantList& table) {
    return writeArray(schedulerLocationFilePath(), table);
}

// An empty list writes nothing and reports success. TalvorSaveLocationTable removes the file for
// that case instead of calling here.
bool TalvorFilePaths::TalvorSaveCacheNetLocation(const LocationTable& netRecords) {
    if (netRecords.isEmpty()) {
        return true;
    }
    const QString path = netLocationFilePath();
    platform::log(
        QStringLiteral("Saving net locations cache: %1 (%2)").arg(path).arg(netRecords.size()));
    return writeArray(path, netRecords);
}

bool TalvorFilePaths::TalvorExistsNetLocation() {
    return isFile(netLocationFilePath());
}

bool TalvorFilePaths::TalvorRemoveNetLocation() {
    const QString path = netLocationFilePath();
    // A folder in the cache's place is no cache, as TalvorExistsNetLocation says.
    const QFileInfo info(path);
    // A symlink, even a dangling one, is removed: the link itself, not its target. A missing path
    // or a folder counts as already removed and returns true.
    if (!info.isFile() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

// Tries three places in order: the per-user Talvor Pro folder, then the data folder, then the
// local Talvor folder. The first list that parses is returned, and an unreadable file is skipped,
// not moved aside. If none parses, `defaultPath` is tried. Failing that an empty list with room
// for 20 entries is returned, never an error.
QVariantList TalvorFilePaths::loadWarnMeTitles(const QString& name, const QString& defaultPath) {
    const QString file = name + QStringLiteral(".plist");
    const QString places[] = {join(userDataFolder(), file), join(Paths::dataDir(), file),
                              join(localTalvorFolder(), file)};
    for (const QString& place : places) {
        if (!isFile(place)) {
            continue;
        }
        if (std::optional<QVariantList> list = readArray(place)) {
            return *list;
        }
        // Comparing addresses identifies the last entry of `places`. The log is written only when
        // the local folder's file exists but fails to parse.
        if (&place == &places[2]) {
            platform::log(QStringLiteral("no global custom data loaded for system  %1").arg(name));
        }
    }
    if (isFile(defaultPath)) {
        if (std::optional<QVariantList> list = readArray(defaultPath)) {
            return *list;
        }
    }
    platform::log(QStringLiteral("no default data loaded for %1").arg(defaultPath));
    QVariantList empty;
    empty.reserve(20);
    platform::log(QStringLiteral("no data loaded for %1").arg(name));
    return empty;
}

// Checks the same three places as loadWarnMeTitles, but only for existence. A file that exists yet
// fails to parse still counts as custom.
bool TalvorFilePaths::hasCustomWarnMeFile(const QString& name) {
    const QString file = name + QStringLiteral(".plist");
    return isFile(join(Paths::dataDir(), file)) || isFile(join(userDataFolder(), file)) ||
           isFile(join(localTalvorFolder(), file));
}

}  // namespace talvor
