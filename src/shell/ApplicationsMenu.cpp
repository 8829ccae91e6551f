/*
 * The applications status item and its menu. setupASMMenu adds or removes the item on the strip
 * from the settings flags. While the item exists, the item shows the frontmost application's icon,
 * and the menu lists the running regular applications with the time since each was first seen, a
 * "Recent Items" submenu, a "System Settings" submenu of panels and a preferences line. Workspace
 * notifications, subscribed once, refresh the icon and rebuild the menu. A rebuild waits while the
 * menu is open. A failed open ends in a message box of its own.
 */
#include "ApplicationsMenu.h"

#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/PageNotOpened.h"
#include "platform/Workspace.h"
#include "prefs/PrefsKeys.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

namespace talvor {
namespace {

using platform::Menu;
using platform::MenuItem;

// Title of the recently opened applications' submenu; addRunningAppsItemsSubMenu titles its
// submenu with it too.
const QString kRecentItems = QStringLiteral("Recent Items");
// What the desktops call their settings panels.
const QString kSystemPreferences = QStringLiteral("System Settings");
// A line whose path is this becomes a separator between two panel folders in the settings submenu.
const QString kPaneFolderMarker = QStringLiteral("---");
// Asked to open a panel when the desktop could not.
const QString kSystemSettingsApplication = QStringLiteral("gnome-control-center");

// Missing counts as `missing`.
bool flagOn(const QString& key, qint32 missing) {
    // Any nonzero stored integer counts as on, so a missing key with `missing` 1 reads as on and
    // with 0 as off.
    return PreferenceDomain::readInteger(key, missing) != 0;
}

// Every menu and status image goes through here at 16×16. A null icon gives a null image. A pixmap
// of another size is scaled to fit exactly, without keeping the aspect ratio.
QImage image16(const QIcon& icon) {
    const QSize size(16, 16);
    QImage image = icon.isNull() ? QImage() : icon.pixmap(size).toImage();
    if (!image.isNull() && image.size() != size) {
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// Names here carry dots that are no extensions ("org.gnome.Nautilus", "Qt 6.4 Designer"):
// only the suffix of a desktop entry is one.
QString withoutExtension(const QString& name) {
    const QString suffix = QStringLiteral(".desktop");
    // "org.gnome.Nautilus.desktop" gives "org.gnome.Nautilus"; "Qt 6.4 Designer" comes back
    // unchanged.
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

// Shared by the recent names' sort and the panel titles' sort, so "gedit" and "Gedit" compare
// equal.
QCollator caseInsensitiveCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace

ApplicationsMenu::ApplicationsMenu(std::function<void()> showAppMenuPreferences,
                                   platform::Workspace& workspace, platform::StatusBar& statusBar,
                                   platform::TaskbarPresence& presence)
    : showAppMenuPreferences_(std::move(showAppMenuPreferences)),
      workspace_(workspace),
      TalvorBar_(statusBar),
      presence_(presence) {}

// Removes the item from the bar. The menu's delegate is cleared because its callbacks capture
// `this`.
ApplicationsMenu::~ApplicationsMenu() {
    if (TalvorASM_) {
        TalvorBar_.removeStatusItem(TalvorASM_.get());
    }
    // The items' actions point here; a presenter may still hold the menu.
    if (asmMenu_) {
        asmMenu_->setDelegate({});
        asmMenu_->removeAllItems();
    }
}

// With ASMFlag off or missing, the item is removed but the built menu is kept for a later setup.
// With it on, the item is made once, its title cleared and its image set from the frontmost
// application. The menu is built when asked for, or rebuilt when one was already built.
void ApplicationsMenu::setupASMMenu(bool withMenu) {
    if (!flagOn(keys::ASMFlag, 0)) {
        if (TalvorASM_) {
            TalvorBar_.removeStatusItem(TalvorASM_.get());
            TalvorASM_.reset();
        }
        return;
    }
    if (!TalvorASM_) {
        TalvorASM_ = TalvorBar_.statusItemWithLength(platform::VariableStatusItemLength);
        registerObservers();
    }
    TalvorASM_->setTitle(QString());
    applicationActived();
    if (withMenu || asmMenu_) {
        applicationChange();
        TalvorASM_->setMenu(asmMenu_);
    }
}

// Builds the menu lazily, only when the item exists and no menu has been built yet.
void ApplicationsMenu::buildMenu() {
    if (TalvorASM_ && !asmMenu_) {
        applicationChange();
        TalvorASM_->setMenu(asmMenu_);
    }
}

void ApplicationsMenu::registerObservers() {
    // Once for the life of the menu: the item may come and go many times.
    if (!observations_.empty()) {
        return;
    }
    platform::NotificationCenter& center = workspace_.notificationCenter();
    // Nothing shows the menu while the item is off, so it waits for the next setup.
    const auto whileShown = [this](void (ApplicationsMenu::*operation)()) {
        return [this, operation](const platform::Notification&) {
            if (TalvorASM_) {
                (this->*operation)();
            }
        };
    };
    observations_.push_back(
        center.addObserver(platform::NSWorkspaceDidActivateApplicationNotification, QVariant(),
                           whileShown(&ApplicationsMenu::applicationActived)));
    observations_.push_back(
        center.addObserver(platform::NSWorkspaceDidTerminateApplicationNotification, QVariant(),
                           whileShown(&ApplicationsMenu::applicationChange)));
    observations_.push_back(
        center.addObserver(platform::NSWorkspaceDidLaunchApplicationNotification, QVariant(),
                           whileShown(&ApplicationsMenu::applicationChange)));
}

// Without a frontmost application, the image and title go empty. ASMIconFlag defaults to 1, which
// shows the icon alone; set to 0, the application's name shows beside it.
void ApplicationsMenu::applicationActived() {
    if (!TalvorASM_) {
        return;
    }
    const std::optional<platform::RunningApplication> front = workspace_.frontmostApplication();
    TalvorASM_->setImage(front ? image16(front->icon) : QImage());
    if (!flagOn(keys::ASMIconFlag, 1)) {
        TalvorASM_->setTitle(front ? front->localizedName : QString());
    }
}

// The first call creates the menu and its delegate; later calls empty the menu and fill it again.
// On each opening, the delegate refreshes the elapsed times before the menu shows.
void ApplicationsMenu::applicationChange() {
    if (!asmMenu_) {
        asmMenu_ = Menu::create(QString());
        asmMenu_->setDelegate({.menuWillOpen = [this](Menu&) { retitleRunning(); },
                               .menuDidClose =
                                   [this](Menu&) {
                                       // Queued: the item chosen as the menu closed runs its action
                                       // first.
                                       if (std::exchange(rebuildWhenClosed_, false)) {
                                           QMetaObject::invokeMethod(
                                               asmMenu_.get(), [this] { applicationChange(); },
                                               Qt::QueuedConnection);
                                       }
                                   }});
    } else if (asmMenu_->isOpen()) {
        // Rebuilding an open menu would change it under the user; menuDidClose runs the rebuild
        // instead.
        rebuildWhenClosed_ = true;
        return;
    } else {
        asmMenu_->removeAllItems();
    }

    // firstSeen_ is cut down to the applications running now, keyed by bundle URL. A newcomer gets
    // `now`, and an application that quit and started again starts its count afresh.
    const std::vector<platform::RunningApplication> running = workspace_.runningApplications();
    const Date now = platform::Clock::shared().now();
    QHash<QString, Date> seen;
    for (const platform::RunningApplication& app : running) {
        const QString id = app.bundleURL.toString();
        seen.insert(id, firstSeen_.value(id, now));
    }
    firstSeen_ = std::move(seen);
    if (flagOn(keys::RecentList, 1)) {
        // Each at the top: the newest application comes first.
        for (const platform::RunningApplication& app : running) {
            if (app.activationPolicy != platform::ActivationPolicy::Regular) {
                continue;
            }
            auto item = MenuItem::create(runningTitle(app),
                                         [this](MenuItem& sender) { openASMItem(sender); });
            item->setImage(image16(app.icon));
            item->setRepresentedObject(app.bundleURL);
            // Inserting each at index 0 reverses runningApplications' order. The submenus and the
            // preferences line, appended after the loop, follow the running applications.
            asmMenu_->insertItem(item, 0);
        }
    }
    if (flagOn(keys::RecentFlag, 1)) {
        addRecentOpenedAppItemsSubMenu();
    }
    if (flagOn(keys::PrefsFlag, 1)) {
        addSystemPrefsSubMenu();
    }
    // Looked up by tag so the menu never holds two preferences lines; it lands last, after a
    // separator.
    if (asmMenu_->itemWithTag(kTalvorPreferencesTag) == nullptr) {
        asmMenu_->addItem(MenuItem::separatorItem());
        asmMenu_
            ->addItemWithTitle(QStringLiteral("Talvor Preferences"),
                               [this](MenuItem&) {
                                   if (showAppMenuPreferences_) {
                                       showAppMenuPreferences_();
                                   }
                               })
            ->setTag(kTalvorPreferencesTag);
    }
}

// Appends a separator, then a line titled `title` carrying a new empty submenu, and returns the
// submenu for the caller to fill.
std::shared_ptr<Menu> ApplicationsMenu::appendSubmenu(const QString& title) {
    asmMenu_->addItem(MenuItem::separatorItem());
    std::shared_ptr<Menu> submenu = Menu::create(title);
    asmMenu_->setSubmenu(submenu, asmMenu_->addItemWithTitle(title).get());
    return submenu;
}

// Minutes are truncated: 45 gives "Name (45 min)", 120 gives "Name (2 h)", 135 gives "Name (2 h 15
// min)". Under a minute, an application not yet seen, or PrefsTimingFlag off gives the bare name.
QString ApplicationsMenu::runningTitle(const platform::RunningApplication& app) const {
    const auto since = firstSeen_.constFind(app.bundleURL.toString());
    if (!flagOn(keys::PrefsTimingFlag, 1) || since == firstSeen_.cend()) {
        return app.localizedName;
    }
    const auto minutes = static_cast<qint64>(
        platform::Clock::shared().now().timeIntervalSince(since.value()) / 60.0);
    if (minutes < 1) {
        return app.localizedName;
    }
    const QString used = minutes < 60 ? QStringLiteral("%1 min").arg(minutes)
                         : minutes % 60 == 0
                             ? QStringLiteral("%1 h").arg(minutes / 60)
                             : QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 (%2)").arg(app.localizedName, used);
}

// Runs at each opening so the times stay current without a rebuild. Lines are matched to
// applications by represented URL; empty URLs never match, and separators and submenu lines are
// skipped.
void ApplicationsMenu::retitleRunning() {
    if (!asmMenu_) {
        return;
    }
    for (const platform::RunningApplication& app : workspace_.runningApplications()) {
        for (const auto& item : asmMenu_->itemArray()) {
            if (!item->isSeparatorItem() && !item->hasSubmenu() &&
                item->representedObject().toUrl() == app.bundleURL && !app.bundleURL.isEmpty()) {
                item->setTitle(runningTitle(app));
            }
        }
    }
}

// Names are sorted case-insensitively and resolved to paths. Unresolved names are dropped, and of
// several names giving one path only the first in sorted order stays. Choosing a line opens the
// path through openASMPrefs.
void ApplicationsMenu::addRecentOpenedAppItemsSubMenu() {
    const std::shared_ptr<Menu> recent = appendSubmenu(kRecentItems);
    QStringList names = workspace_.recentApplicationNames();
    std::sort(names.begin(), names.end(), caseInsensitiveCollator());
    // One application is often recorded under several names.
    QSet<QString> listed;
    for (const QString& name : names) {
        const std::optional<QString> path = workspace_.fullPathForApplication(name);
        if (!path || listed.contains(*path)) {
            continue;
        }
        listed.insert(*path);
        auto item = recent->addItemWithTitle(withoutExtension(name),
                                             [this](MenuItem& sender) { openASMPrefs(sender); });
        item->setImage(image16(workspace_.iconForFile(*path)));
        item->setRepresentedObject(*path);
    }
    // An empty submenu looks broken: say there is nothing yet.
    if (recent->numberOfItems() == 0) {
        recent->addItemWithTitle(QStringLiteral("No Recent Items"))->setEnabled(false);
    }
}

// Folders keep the workspace's order, with a separator marker before every folder but the first.
// Within a folder, panels are sorted by display name.
void ApplicationsMenu::addSystemPrefsSubMenu() {
    struct Line {
        QString path;
        QString title;
    };
    std::vector<Line> lines;
    const QStringList folders = workspace_.settingsPanelFolders();
    const QCollator collator = caseInsensitiveCollator();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i > 0) {
            lines.push_back({kPaneFolderMarker, QString()});
        }
        std::vector<Line> panels;
        for (const QString& path : workspace_.settingsPanelsInFolder(folders[i])) {
            panels.push_back({path, workspace_.displayNameAtPath(path)});
        }
        // By the names shown, which here are not the file names.
        std::sort(panels.begin(), panels.end(), [&collator](const Line& a, const Line& b) {
            return collator.compare(a.title, b.title) < 0;
        });
        lines.insert(lines.end(), panels.begin(), panels.end());
    }

    const std::shared_ptr<Menu> prefs = appendSubmenu(kSystemPreferences);
    for (const Line& line : lines) {
        // ".DS_Store" and every other hidden file.
        if (QFileInfo(line.path).fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (line.path == kPaneFolderMarker) {
            prefs->addItem(MenuItem::separatorItem());
            continue;
        }
        auto item =
            prefs->addItemWithTitle(line.title, [this](MenuItem& sender) { openASMPrefs(sender); });
        item->setImage(image16(workspace_.iconForFile(line.path)));
        item->setRepresentedObject(line.path);
    }
}

namespace {

// Chosen from a menu that has closed: a box of its own, naming what to do about it.
void sayNotStarted(const QString& objectName, const QString& text, const QString& informative,
                   const QUrl& what) {
    // No parent widget: the menu that was chosen from has already closed.
    platform::sayPageNotOpened({objectName, QObject::tr("Talvor"), text, what, informative},
                               nullptr);
}

}  // namespace

// The line's represented URL is opened and watched. A failure, reported now or later, logs the URL
// and shows a box naming the application. The later-failure watch is kept in notOpenedLater_ and
// replaces the previous choice's watch.
void ApplicationsMenu::openASMItem(platform::MenuItem& sender) {
    const QUrl url = sender.representedObject().toUrl();
    // The lambda captures `title` by value, so the copy outlives the menu line.
    const QString& title = sender.title();  // copied into the watch below
    const auto notStarted = [url, title] {
        platform::log(QStringLiteral("failed to open %1").arg(url.toDisplayString()));
        sayNotStarted(
            QStringLiteral("applicationNotOpened"),
            QObject::tr("\u201c%1\u201d could not be started.").arg(title),
            QObject::tr("The application may have been removed, or its entry may be out of "
                        "date: install it again, or choose the applications shown in the "
                        "Applications Menu pane.\n%1")
                .arg(url.isLocalFile() ? url.toLocalFile() : url.toDisplayString()),
            url);
    };
    platform::WatchedOpen opened = platform::openWatched(url, {}, notStarted, &workspace_);
    notOpenedLater_ = std::move(opened.notOpenedLater);
}

// Tries the desktop's default opener for the path first, then the settings application with the
// path. The box appears only when both fail, and it names that application and the path.
void ApplicationsMenu::openASMPrefs(platform::MenuItem& sender) {
    const QString path = sender.representedObject().toString();
    if (workspace_.openFile(path)) {
        return;
    }
    platform::log(QStringLiteral("failed 1"));
    if (!workspace_.openFile(path, kSystemSettingsApplication)) {
        platform::log(QStringLiteral("failed"));
        sayNotStarted(QStringLiteral("settingsPanelNotOpened"),
                      QObject::tr("The settings panel \u201c%1\u201d could not be opened.")
                          .arg(sender.title()),
                      QObject::tr("Neither the panel nor the desktop's settings application (%1) "
                                  "started: install that application, or open the panel from "
                                  "your desktop's own settings.\n%2")
                          .arg(kSystemSettingsApplication, path),
                      QUrl::fromLocalFile(path));
    }
}

// Lists only regular applications whose bundle identifier the workspace resolves to an entry path;
// choosing a line opens that entry.
void ApplicationsMenu::addRunningAppsItemsSubMenu() {
    const std::shared_ptr<Menu> running = appendSubmenu(kRecentItems);
    for (const platform::RunningApplication& app : workspace_.runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::Regular) {
            continue;
        }
        // The entry the desktop itself would pick for the application's id.
        const std::optional<QString> path =
            app.bundleIdentifier.isEmpty()
                ? std::nullopt
                : workspace_.fullPathForApplication(app.bundleIdentifier);
        if (!path) {
            continue;
        }
        auto item = running->addItemWithTitle(withoutExtension(app.localizedName),
                                              [this](MenuItem& sender) { openASMPrefs(sender); });
        item->setImage(image16(app.icon));
        item->setRepresentedObject(*path);
    }
}

void ApplicationsMenu::UpdateAppDockIcon() {
    // AppDockIconFlag defaults to 0, which keeps the taskbar presence; any nonzero value hides it.
    presence_.setShowsInTaskbar(!flagOn(keys::AppDockIconFlag, 0));
}

}  // namespace talvor
