#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvor {

// The regions and zones of a zone database laid out as folders and files
// (/usr/share/zoneinfo on the system; a temporary tree in tests).
class ZoneInfoTree {
  public:
    struct Zone {
        // As a list of the zone's region shows it: "Paris"; a zone in a sub-folder reads
        // "Buenos Aires (Argentina)".
        QString title;
        // The same as the meeting planner stores it, with the file's underscores:
        // "Buenos_Aires (Argentina)".
        QString name;
        QString id;  // "Europe/Paris", "America/Argentina/Buenos_Aires"
    };

    // The system's zone database unless told otherwise.
    explicit ZoneInfoTree(QString root = QString());

    // The folder "Etc" is shown as the region "GMT", and read back as "Etc".
    static QString regionTitle(const QString& folder);
    static QString regionFolder(const QString& title);

    // The name the list of the zone's region gives it, with the file's underscores: the file's
    // name, and the sub-folders below the region in brackets ("Buenos_Aires (Argentina)").
    static QString nameOf(const QString& id);
    // A zone's name where zones of every region stand together: its own name with the region
    // and sub-folders it was chosen from, so that US/Pacific ("Pacific (US)") is not taken for
    // the region Pacific, nor for Canada's ("Pacific (Canada)"); "Buenos Aires
    // (America/Argentina)". The names under "GMT" stand alone ("GMT+5", "UTC").
    static QString placeName(const QString& id);

    // Region titles: the top-level folders in name order. Plain files are skipped, and so
    // are "posix" and "right", which repeat the whole tree (right/ counts leap seconds).
    QStringList regions() const;
    // The zones of a region, sub-folders listed by their zones; nullopt when the region's
    // folder cannot be listed.
    std::optional<QList<Zone>> zones(const QString& regionTitle) const;

  private:
    QString root_;
};

}  // namespace talvor
