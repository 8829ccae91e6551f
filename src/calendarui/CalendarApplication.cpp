/*
 * Finds and starts the desktop's calendar application. It reads the text/calendar defaults from
 * the mimeapps.list and defaults.list files, strongest first, and looks each desktop id up in the
 * application folders. When no default is installed, it scans those folders for an entry whose
 * MimeType lists text/calendar. The found entry's Exec line, stripped of field codes and given a
 * day for GNOME Calendar, is started detached. Failures go to the log, and launchOrSay also shows
 * a non-modal alert that explains the failure. The alert's wording comes from a fresh search, so
 * it tells a missing application apart from one that would not start.
 */
#include "CalendarApplication.h"

#include "platform/DesktopApplications.h"
#include "platform/Log.h"
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

namespace talvor {
namespace {

// Matched exactly, both as the key of a [Default Applications] line and as one item of a desktop
// entry's MimeType list.
const QString kMime = QStringLiteral("text/calendar");

// The desktop ids listed for text/calendar under [Default Applications] of one file.
QStringList defaultsIn(const QString& path) {
    // A missing or unreadable file counts as naming no default, so the caller moves on to the next
    // list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&file);
    bool inDefaults = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Every group header switches the flag, so only lines between [Default Applications] and
        // the next header are read.
        if (line.startsWith(QLatin1Char('['))) {
            inDefaults = line == QLatin1String("[Default Applications]");
        } else if (inDefaults && line.section(QLatin1Char('='), 0, 0).trimmed() == kMime) {
            // For "text/calendar=org.gnome.Calendar.desktop;kde-korganizer.desktop;" this gives
            // the two ids in order; the trailing and blank items are dropped.
            QStringList ids;
            for (const QString& id :
                 line.section(QLatin1Char('='), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                if (!id.trimmed().isEmpty()) {
                    ids << id.trimmed();
                }
            }
            // Only the first text/calendar line of the group is used.
            return ids;
        }
    }
    return {};
}

// Every default named for text/calendar, strongest first: the user's and the system's
// mimeapps.list, then the applications folders' own, then their defaults.list.
QStringList defaultIds(const QStringList& configFolders, const QStringList& applicationFolders) {
    // The order of these three loops is the order of strength, and ids from all the files are
    // joined without removing duplicates.
    QStringList lists;
    for (const QString& folder : configFolders) {
        lists << folder + QStringLiteral("/mimeapps.list");
    }
    for (const QString& folder : applicationFolders) {
        lists << folder + QStringLiteral("/mimeapps.list");
    }
    for (const QString& folder : applicationFolders) {
        lists << folder + QStringLiteral("/defaults.list");
    }
    QStringList ids;
    for (const QString& list : lists) {
        ids << defaultsIn(list);
    }
    return ids;
}

// "org.gnome.Calendar.desktop" in the folders; "kde-x.desktop" may also lie at "kde/x.desktop".
std::optional<QString> findEntry(const QString& id, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString direct = folder + QLatin1Char('/') + id;
        if (QFileInfo::exists(direct)) {
            return direct;
        }
        // Every hyphen becomes a slash, so "kde-x.desktop" is also tried as "kde/x.desktop" under
        // the same folder.
        const QString nested =
            folder + QLatin1Char('/') + QString(id).replace(QLatin1Char('-'), QLatin1Char('/'));
        if (QFileInfo::exists(nested)) {
            return nested;
        }
    }
    return std::nullopt;
}

bool handlesCalendars(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Only the first MimeType line counts; mid(9) skips the "MimeType=" prefix, and the list
        // must hold text/calendar exactly.
        if (line.startsWith(QLatin1String("MimeType="))) {
            return line.mid(9).split(QLatin1Char(';')).contains(kMime);
        }
    }
    return false;
}

}  // namespace

std::optional<QString> calendarApplicationEntry(const QStringList& configFolders,
                                                const QStringList& applicationFolders) {
    // A default that no application folder holds is skipped, and the next one is tried.
    for (const QString& id : defaultIds(configFolders, applicationFolders)) {
        if (auto entry = findEntry(id, applicationFolders)) {
            return entry;
        }
    }
    // The fallback takes the first entry by file name in the first folder that has one, and it
    // looks at that folder's own files only, not its subfolders.
    for (const QString& folder : applicationFolders) {
        const QDir dir(folder);
        for (const QString& name :
             dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (handlesCalendars(dir.absoluteFilePath(name))) {
                return dir.absoluteFilePath(name);
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> calendarApplicationEntry() {
    return calendarApplicationEntry(
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
        platform::DesktopApplicationIndex::applicationFolders());
}

bool openCalendarApplication() {
    return openCalendarApplication(QDate());
}

bool openCalendarApplication(const QDate& day) {
    const std::optional<QString> path = calendarApplicationEntry();
    if (!path) {
        platform::log(QStringLiteral("calendar: no application opens text/calendar"));
        return false;
    }
    const std::optional<platform::DesktopApplication> entry =
        platform::DesktopApplicationIndex::readEntry(*path);
    // An entry that cannot be read gives an empty command, which ends in the same log line and
    // false as a start that fails.
    QStringList command = entry ? CalendarApplication::commandOf(entry->exec) : QStringList();
    if (!command.isEmpty() && day.isValid()) {
        // The file name, not the full path, is matched, so a nested "kde/x.desktop" is checked as
        // "x.desktop".
        command << CalendarApplication::dayArguments(QFileInfo(*path).fileName(), day);
    }
    if (command.isEmpty() ||
        !platform::ProcessLauncher::shared().startDetached(command.front(), command.mid(1))) {
        platform::log(
            QStringLiteral("calendar: the application %1 could not be started").arg(*path));
        return false;
    }
    return true;
}

namespace CalendarApplication {

std::optional<QString> defaultHandlerId(const QStringList& configFolders,
                                        const QStringList& dataFolders) {
    // Each data folder gives its "applications" subfolder, so the same lists as
    // calendarApplicationEntry are read.
    QStringList applicationFolders;
    for (const QString& folder : dataFolders) {
        applicationFolders << QDir(folder).filePath(QStringLiteral("applications"));
    }
    const QStringList ids = defaultIds(configFolders, applicationFolders);
    // The first id is returned even if no folder holds that entry.
    return ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.front());
}

std::optional<QString> defaultHandlerId() {
    return defaultHandlerId(
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

QStringList commandOf(const QStringList& exec) {
    QStringList command;
    for (const QString& argument : exec) {
        // Any two-character argument starting with '%' is dropped, so {"gnome-calendar", "%U"}
        // becomes {"gnome-calendar"}; longer arguments that hold a code are kept.
        if (argument.size() == 2 && argument.startsWith(QLatin1Char('%'))) {
            continue;
        }
        command << argument;
    }
    return command;
}

bool launch() {
    return openCalendarApplication();
}

bool launch(const QDate& day) {
    return openCalendarApplication(day);
}

NotOpened whyNotOpened() {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("CalendarApplication", text);
    };
    // The search runs again here, so the wording follows the folders as they are now.
    if (!calendarApplicationEntry()) {
        return {tr("No application on this computer opens calendars."),
                tr("Install a calendar application (GNOME Calendar or KOrganizer, for "
                   "example), or choose one for calendar files (text/calendar) in your "
                   "desktop's default applications.")};
    }
    return {tr("The calendar application could not be started."),
            tr("Check that it is installed whole, or choose another one for calendar "
               "files (text/calendar) in your desktop's default applications.")};
}

bool launchOrSay(QWidget* window, const QDate& day) {
    if (launch(day)) {
        return true;
    }
    // With no window there is nothing to put an alert over; the failure is only in the log.
    if (window == nullptr) {
        return false;
    }
    const QString name = QStringLiteral("calendarApplicationAlert");
    // The earlier alert is found by object name among the window's direct children; closing it
    // deletes it, because of WA_DeleteOnClose.
    if (auto* earlier = window->findChild<QMessageBox*>(name, Qt::FindDirectChildrenOnly)) {
        earlier->close();
    }
    const NotOpened why = whyNotOpened();
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QString(), why.text, QMessageBox::Ok, window);
    alert->setObjectName(name);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(why.advice);
    // Shown without blocking, so this returns false as soon as the alert is up.
    alert->setWindowModality(Qt::NonModal);
    alert->show();
    return false;
}

QStringList dayArguments(const QString& desktopId, const QDate& day) {
    if (!day.isValid()) {
        return {};
    }
    // GNOME Calendar reads its --date with g_date_set_parse, which takes ISO dates in every
    // locale.
    if (desktopId == QLatin1String("org.gnome.Calendar.desktop") ||
        desktopId == QLatin1String("gnome-calendar.desktop")) {
        // The day goes in yyyy-MM-dd form.
        return {QStringLiteral("--date"), day.toString(Qt::ISODate)};
    }
    return {};
}

}  // namespace CalendarApplication
}  // namespace talvor
