/*
 * Finds the installed manual page and opens it at a section's anchor. url gives a file URL only
 * when the page file exists. open logs and tells the user when the manual is missing. Otherwise it
 * hands the URL to the opener through a watch that reports a viewer that fails later.
 */
#include "Manual.h"

#include "platform/Log.h"
#include "platform/PageNotOpened.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace talvor {

QString Manual::anchor(Section section) {
    switch (section) {
        case Section::Contents:
            return QStringLiteral("contents");
        case Section::TimeMenu:
            return QStringLiteral("pane-time-menu");
        case Section::DateMenu:
            return QStringLiteral("pane-date-menu");
        case Section::MenuItems:
            return QStringLiteral("pane-menu-items");
        case Section::Chimes:
            return QStringLiteral("pane-chimes");
        case Section::SetTimeZone:
            return QStringLiteral("pane-set-timezone");
        case Section::LightDark:
            return QStringLiteral("pane-light-dark");
        case Section::MenubarCalendar:
            return QStringLiteral("pane-menubar-calendar");
        case Section::ApplicationsMenu:
            return QStringLiteral("pane-applications-menu");
        case Section::About:
            return QStringLiteral("pane-about");
        case Section::CreateAlarm:
            return QStringLiteral("pane-create-alarm");
        case Section::FloatingClocks:
            return QStringLiteral("pane-floating-clocks");
        case Section::GlobalScheduler:
            return QStringLiteral("pane-global-scheduler");
        case Section::LocationPicker:
            return QStringLiteral("location-picker");
        case Section::Take5:
            return QStringLiteral("pane-take-5");
        case Section::CountdownTimer:
            return QStringLiteral("pane-countdown-timer");
        case Section::General:
            return QStringLiteral("pane-general");
    }
    // Reached only by a value outside the enumeration, which falls back to the contents anchor.
    return QStringLiteral("contents");
}

QString Manual::indexPath() {
    return QDir(platform::Paths::systemDataDir()).filePath(QStringLiteral("manual/index.html"));
}

std::optional<QUrl> Manual::url(Section section) {
    const QString path = indexPath();
    // A folder, or nothing at all, at that path both count as not installed.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // The fragment, such as #pane-chimes, takes the viewer to that section's heading.
    url.setFragment(anchor(section));
    return url;
}

// Said where the user asked: the page is there, only nothing on this computer shows it.
void Manual::sayNotOpened(const QUrl& page, QWidget* window) {
    platform::sayPageNotOpened(
        {QStringLiteral("manualNotOpened"), QObject::tr("Talvor Manual"),
         QObject::tr("The manual could not be opened: no web browser or document viewer "
                     "started."),
         page},
        window);
}

// A Help button that does nothing looks broken: a package that left the manual out is said.
void Manual::sayNotInstalled(QWidget* window) {
    platform::sayPageNotOpened(
        {.objectName = QStringLiteral("manualNotInstalled"),
         .title = QObject::tr("Talvor Manual"),
         .text = QObject::tr("The manual is not installed."),
         .page = QUrl::fromLocalFile(indexPath()),
         .informative = QObject::tr("Talvor looks for it at:\n%1\nInstalling Talvor again "
                                    "(or its manual's package) puts it back.")
                            .arg(indexPath())},
        window);
}

bool Manual::open(Section section, const Opener& opener, QWidget* window) {
    const std::optional<QUrl> page = url(section);
    if (!page) {
        platform::log(QStringLiteral("Help: the manual is not installed (no %1)").arg(indexPath()));
        sayNotInstalled(window);
        return false;
    }
    // The last page asked for is watched: an opener can start and only then find no viewer.
    static platform::Observation notOpenedLater;
    platform::WatchedOpen opened = platform::openWatched(
        *page, opener,
        [page = *page, where = QPointer<QWidget>(window)] { sayNotOpened(page, where); });
    notOpenedLater = std::move(opened.notOpenedLater);
    if (!opened.started) {
        platform::log(QStringLiteral("Help: could not open %1").arg(page->toString()));
    }
    // True means a viewer started, not that it showed the page; a later failure is reported
    // through the watch.
    return opened.started;
}

}  // namespace talvor
