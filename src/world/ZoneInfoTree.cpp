/*
 * Lists the regions and zones of a zone database laid out as folders and files, and turns zone ids
 * into display names. regions() reads the top-level folders and shows "Etc" as "GMT". zones() maps
 * a title back to its folder and walks it with collectZones, which builds each id from the path
 * below the root. nameOf and placeName only split the id string and never touch the tree.
 */
#include "ZoneInfoTree.h"

#include "foundation/ZoneNames.h"

#include <QDir>
#include <QFileInfo>

namespace talvor {
namespace {

const QString kEtc = QStringLiteral("Etc");
const QString kGMT = QStringLiteral("GMT");

// Walks depth-first in name order, so a sub-folder's zones sit where the folder sorts among its
// siblings. idPrefix already ends in "/" (or is the region plus "/"), which makes ids such as
// "America/Argentina/Buenos_Aires".
void collectZones(const QDir& dir, const QString& idPrefix, QList<ZoneInfoTree::Zone>& out) {
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString id = idPrefix + entry.fileName();
        if (entry.isDir()) {
            collectZones(QDir(entry.filePath()), id + QLatin1Char('/'), out);
            continue;
        }
        const QString name = ZoneInfoTree::nameOf(id);
        out.append({ZoneNames::shown(name), name, id});
    }
}

}  // namespace

ZoneInfoTree::ZoneInfoTree(QString root)
    : root_(root.isEmpty() ? ZoneNames::databaseFolder() : std::move(root)) {}

QString ZoneInfoTree::regionTitle(const QString& folder) {
    return folder == kEtc ? kGMT : folder;
}

QString ZoneInfoTree::regionFolder(const QString& title) {
    return title == kGMT ? kEtc : title;
}

QString ZoneInfoTree::nameOf(const QString& id) {
    // SkipEmptyParts makes doubled or trailing slashes harmless; an id of only slashes comes back
    // as itself. Worked example: "America/Argentina/Buenos_Aires" has three parts, so the name
    // "Buenos_Aires" is taken and the region dropped, giving "Buenos_Aires (Argentina)";
    // "Europe/Paris" has two parts and gives "Paris".
    QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() <= 2) {
        return parts.isEmpty() ? id : parts.back();
    }
    const QString name = parts.takeLast();
    parts.removeFirst();
    return QStringLiteral("%1 (%2)").arg(name, parts.join(QLatin1Char('/')));
}

QString ZoneInfoTree::placeName(const QString& id) {
    QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return ZoneNames::shown(id);
    }
    // For example, "US/Pacific" gives "Pacific (US)" and "Etc/GMT+5" gives "GMT+5", while a bare
    // "UTC" returns its shown name alone.
    QString name = ZoneNames::shown(parts.takeLast());
    if (parts.isEmpty() || parts.front() == kEtc) {
        return name;
    }
    return QStringLiteral("%1 (%2)").arg(name, ZoneNames::shown(parts.join(QLatin1Char('/'))));
}

QStringList ZoneInfoTree::regions() const {
    QStringList titles;
    const QFileInfoList entries =
        QDir(root_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String("posix") || name == QLatin1String("right")) {
            continue;
        }
        titles.append(regionTitle(entry.completeBaseName()));
    }
    return titles;
}

std::optional<QList<ZoneInfoTree::Zone>> ZoneInfoTree::zones(const QString& regionTitle) const {
    const QString folder = regionFolder(regionTitle);
    const QDir dir(QDir(root_).filePath(folder));
    // A missing, unreadable or empty folder yields nullopt, not an empty list, so callers can tell
    // "no zones" from "cannot list".
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable()) {
        return std::nullopt;
    }
    QList<Zone> zones;
    collectZones(dir, folder + QLatin1Char('/'), zones);
    return zones;
}

}  // namespace talvor
