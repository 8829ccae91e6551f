/*
 * Implements the workspace for a freedesktop desktop on an X server. Client windows from
 * X11ClientWindows are grouped by resolveApplications into applications keyed by process, window
 * class or window id, and are named from the lazily built desktop-entry index when an entry
 * matches. The constructor records the first key-to-pid map and the frontmost key.
 * clientListChanged and activeWindowChanged compare new lists against these and post launch,
 * termination and activation notices. Opening first raises a running application whose bundle URL
 * matches, then sends desktop entries to gio or their Exec line, and everything else to xdg-open
 * or gio open, watched for a quick failure.
 */
#include "XdgWorkspace.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <utility>

namespace talvor::platform {
namespace {

// xdg-open and gio say at once when nothing opens a target. An opener can also wait on the
// browser it started and end with that browser's status much later: not a failure to open.
constexpr qint64 kQuickFailureMs = 20'000;

// A path handed to another program: absolute, so that a name starting with "-" is never
// read as an option (xdg-open knows no "--" to end them).
QString targetPath(const QString& path) {
    // An empty path is returned unchanged. Any other path is made absolute against the working
    // directory: in /work, "-x.txt" becomes "/work/-x.txt".
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Matched on the suffix alone and case-sensitively, so "App.DESKTOP" is treated as an ordinary
// file.
bool isDesktopEntry(const QString& path) {
    return path.endsWith(QStringLiteral(".desktop"));
}

// Follows the /proc/<pid>/exe link. The result is empty when the link cannot be read, for example
// after the process has ended.
QString executableOfProcess(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// The process id takes precedence, then the WM class, then the window id. For example, pid 4312
// gives "pid:4312"; no pid with class "Foo" gives "class:Foo"; neither gives "window:<id>", so
// that window forms an application of its own.
QString keyOf(const ClientWindow& window) {
    if (window.pid) {
        return QStringLiteral("pid:%1").arg(*window.pid);
    }
    return window.wmClass.isEmpty() ? QStringLiteral("window:%1").arg(window.window)
                                    : QStringLiteral("class:") + window.wmClass;
}

// Keeps the order of `resolved` and drops the keys and window lists.
std::vector<RunningApplication> applicationsOf(const std::vector<ResolvedApplication>& resolved) {
    std::vector<RunningApplication> apps;
    apps.reserve(resolved.size());
    for (const ResolvedApplication& r : resolved) {
        apps.push_back(r.application);
    }
    return apps;
}

}  // namespace

std::vector<ResolvedApplication> resolveApplications(
    const std::vector<ClientWindow>& windows, const DesktopApplicationIndex& index,
    const std::function<QString(qint64 pid)>& executableOf,
    const std::function<QIcon(quint32 window)>& windowIcon) {
    std::vector<ResolvedApplication> apps;
    for (const ClientWindow& window : windows) {
        const QString key = keyOf(window);
        // A linear search keeps applications in the order of their first window; the cost grows
        // with windows times applications.
        auto it = std::find_if(apps.begin(), apps.end(),
                               [&](const ResolvedApplication& a) { return a.key == key; });
        if (it == apps.end()) {
            ResolvedApplication resolved;
            resolved.key = key;
            RunningApplication& app = resolved.application;
            // A window without a pid leaves the process identifier at 0.
            app.processIdentifier = window.pid.value_or(0);
            // Starts as Accessory; any later window of the same key that is in the taskbar raises
            // it to Regular below, and nothing lowers it again.
            app.activationPolicy = ActivationPolicy::Accessory;
            // The executable is read only when there is a pid; otherwise the index is asked with
            // an empty executable.
            const QString exe = window.pid ? executableOf(*window.pid) : QString();
            if (const DesktopApplication* entry =
                    index.entryForWindow(window.wmInstance, window.wmClass, exe)) {
                // An entry with no Name is shown by its id.
                app.localizedName = entry->name.isEmpty() ? entry->id : entry->name;
                app.bundleIdentifier = entry->id;
                app.bundleURL = QUrl::fromLocalFile(entry->path);
                app.icon = DesktopApplicationIndex::icon(*entry);
            } else {
                // Without an entry, the class names the application, or else the title of this
                // first window.
                app.localizedName = window.wmClass.isEmpty() ? window.title : window.wmClass;
                if (!exe.isEmpty()) {
                    app.bundleURL = QUrl::fromLocalFile(exe);
                }
            }
            // The window icon is asked for only when the entry gave none or there was no entry, so
            // resolved(false) can skip icon replies entirely.
            if (app.icon.isNull()) {
                app.icon = windowIcon(window.window);
            }
            apps.push_back(std::move(resolved));
            // push_back may reallocate, so the iterator is re-taken to point at the element just
            // added.
            it = std::prev(apps.end());
        }
        it->windows.push_back(window.window);
        if (window.inTaskbar) {
            it->application.activationPolicy = ActivationPolicy::Regular;
        }
    }
    return apps;
}

// With no window source there are no connections, running_ stays empty and frontmostKey_ stays
// unset, so no workspace notice is ever posted.
XdgWorkspace::XdgWorkspace(std::unique_ptr<X11ClientWindows> windows, ProcessLauncher& launcher)
    : windows_(std::move(windows)), launcher_(launcher) {
    if (!windows_) {
        return;
    }
    connect(windows_.get(), &X11ClientWindows::clientListChanged, this,
            &XdgWorkspace::clientListChanged);
    connect(windows_.get(), &X11ClientWindows::activeWindowChanged, this,
            &XdgWorkspace::activeWindowChanged);
    // Seeding running_ here makes the first clientListChanged post only real changes, not every
    // open application as launched.
    for (const ResolvedApplication& app : resolved(false)) {
        running_[app.key] = app.application.processIdentifier;
    }
    if (const std::optional<ResolvedApplication> front = frontmost(false)) {
        frontmostKey_ = front->key;
    }
}

XdgWorkspace::~XdgWorkspace() = default;

// If the display cannot be opened, `why` carries the reason into the log, and a workspace is still
// returned, built on nullptr.
std::unique_ptr<XdgWorkspace> XdgWorkspace::create() {
    QString why;
    std::unique_ptr<X11ClientWindows> windows = X11ClientWindows::open(&why);
    if (!windows) {
        log(QStringLiteral("Workspace: %1; running applications are not listed").arg(why));
    }
    return std::make_unique<XdgWorkspace>(std::move(windows));
}

const DesktopApplicationIndex& XdgWorkspace::index() const {
    // Built on first use and again after each reset in clientListChanged or
    // recentApplicationNames.
    if (!index_) {
        index_.emplace();
    }
    return *index_;
}

QIcon XdgWorkspace::windowIcon(quint32 window) const {
    // A null image becomes a null QIcon, which callers test with isNull to know there is none.
    const QImage image = windows_ ? windows_->icon(window, 16) : QImage();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

std::vector<ResolvedApplication> XdgWorkspace::resolved(bool withIcons) const {
    if (!windows_) {
        return {};
    }
    return resolveApplications(
        windows_->clients(), index(), executableOfProcess,
        [this, withIcons](quint32 window) { return withIcons ? windowIcon(window) : QIcon(); });
}

std::optional<ResolvedApplication> XdgWorkspace::frontmost(bool withIcon) const {
    // No window source, or no active window, means no frontmost application.
    const std::optional<quint32> active = windows_ ? windows_->activeWindow() : std::nullopt;
    if (!active) {
        return std::nullopt;
    }
    std::optional<ResolvedApplication> front;
    // Resolved without icons; only the match gets one, below. Moving out of the temporary list is
    // harmless because the list is discarded.
    for (ResolvedApplication& app : resolved(false)) {
        if (std::find(app.windows.begin(), app.windows.end(), *active) != app.windows.end()) {
            front = std::move(app);
            break;
        }
    }
    // Active windows outside the list (a desktop, a panel) still belong to someone.
    if (!front) {
        // A window that the X server can no longer describe gives no frontmost application.
        const std::optional<ClientWindow> window = windows_->describe(*active);
        if (!window) {
            return std::nullopt;
        }
        // A one-window list resolves to exactly one application, so front() always exists here.
        front = std::move(resolveApplications({*window}, index(), executableOfProcess, [](quint32) {
                              return QIcon();
                          }).front());
    }
    // Also covers a matched desktop entry that had no icon.
    if (withIcon && front->application.icon.isNull()) {
        front->application.icon = windowIcon(*active);
    }
    return front;
}

std::optional<RunningApplication> XdgWorkspace::frontmostApplication() const {
    std::optional<ResolvedApplication> front = frontmost(true);
    if (!front) {
        return std::nullopt;
    }
    return std::move(front->application);
}

std::vector<RunningApplication> XdgWorkspace::runningApplications() const {
    return applicationsOf(resolved(true));
}

void XdgWorkspace::clientListChanged() {
    // A launch may come from a newly installed application.
    index_.reset();
    // Maps each key to its pid; keys without a process map to 0.
    std::map<QString, qint64> now;
    for (const ResolvedApplication& app : resolved(false)) {
        now[app.key] = app.application.processIdentifier;
    }
    // running_ takes the new map, while `before` keeps the old one for the comparison.
    const std::map<QString, qint64> before = std::exchange(running_, now);
    // Keys that have gone post a termination with the old pid, and new keys post a launch. A key
    // kept with a changed pid posts nothing.
    for (const auto& [key, pid] : before) {
        if (now.count(key) == 0) {
            notificationCenter().post(NSWorkspaceDidTerminateApplicationNotification, pid);
        }
    }
    for (const auto& [key, pid] : now) {
        if (before.count(key) == 0) {
            notificationCenter().post(NSWorkspaceDidLaunchApplicationNotification, pid);
        }
    }
}

void XdgWorkspace::activeWindowChanged() {
    // No icon is needed to compare keys.
    const std::optional<ResolvedApplication> front = frontmost(false);
    // Moving between windows of one application activates nothing.
    if (!front || front->key == frontmostKey_) {
        return;
    }
    frontmostKey_ = front->key;
    notificationCenter().post(NSWorkspaceDidActivateApplicationNotification,
                              front->application.processIdentifier);
}

QStringList XdgWorkspace::recentApplicationNames() const {
    // Drops the index so that the next index() rereads the desktop entries.
    index_.reset();
    return recentlyUsedApplicationNames(DesktopApplicationIndex::userDataDir() +
                                        QStringLiteral("/recently-used.xbel"));
}

std::optional<QString> XdgWorkspace::fullPathForApplication(const QString& name) const {
    const DesktopApplication* entry = index().entryForName(name);
    return entry != nullptr ? std::optional<QString>(entry->path) : std::nullopt;
}

QStringList XdgWorkspace::settingsPanelFolders() const {
    QStringList folders;
    // System folders come first and the user folder last; removeDuplicates keeps the first
    // occurrence of each.
    for (const QString& dir : DesktopApplicationIndex::systemDataDirs()) {
        folders << dir + QStringLiteral("/applications");
    }
    folders << DesktopApplicationIndex::userDataDir() + QStringLiteral("/applications");
    folders.removeDuplicates();
    return folders;
}

QStringList XdgWorkspace::settingsPanelsInFolder(const QString& folder) const {
    return settingsPanelEntries(folder);
}

QString XdgWorkspace::displayNameAtPath(const QString& path) const {
    const QFileInfo file(path);
    // A non-entry shows its file name with its suffix. An entry shows its Name, or else its name
    // without the suffix, so "org.x.App.desktop" gives "org.x.App".
    if (!isDesktopEntry(path)) {
        return file.fileName();
    }
    const std::optional<DesktopApplication> entry = DesktopApplicationIndex::readEntry(path);
    return entry && !entry->name.isEmpty() ? entry->name : file.completeBaseName();
}

QIcon XdgWorkspace::iconForFile(const QString& path) const {
    if (isDesktopEntry(path)) {
        // An unreadable entry gives a null icon, without falling back to the MIME type.
        const std::optional<DesktopApplication> entry = DesktopApplicationIndex::readEntry(path);
        return entry ? DesktopApplicationIndex::icon(*entry) : QIcon();
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Uses the theme icon of the MIME type, else its generic icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

bool XdgWorkspace::openURL(const QUrl& url) {
    // An application whose bundle URL (its entry path or executable) equals `url` is focused on
    // the last window in its list, and no process is started.
    if (windows_ && !url.isEmpty()) {
        for (const ResolvedApplication& app : resolved(false)) {
            if (app.application.bundleURL == url && !app.windows.empty()) {
                windows_->activate(app.windows.back());
                return true;
            }
        }
    }
    // A URL with no scheme is handled as a path.
    if (url.isRelative()) {
        // No scheme: a path, as the openers would take it.
        return openFile(url.path());
    }
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        // A plain local file goes through openFile, so desktop entries are launched rather than
        // shown.
        if (!url.hasFragment() && !url.hasQuery()) {
            return openFile(path);
        }
        // A place in a page (a manual's section): the whole URL goes to the viewer.
        return QFileInfo::exists(path) && openWithDesktop(url.toString(QUrl::FullyEncoded), url);
    }
    return openWithDesktop(url.toString(QUrl::FullyEncoded), url);
}

bool XdgWorkspace::openFile(const QString& path) {
    const QString file = targetPath(path);
    // A missing file fails at once, without starting any program.
    if (!QFileInfo::exists(file)) {
        return false;
    }
    return isDesktopEntry(file) ? launchEntry(file)
                                : openWithDesktop(file, QUrl::fromLocalFile(file));
}

bool XdgWorkspace::openFile(const QString& path, const QString& application) {
    // The named application is found through the launcher, gets the absolute path as its only
    // argument, and is not watched.
    const QString program = launcher_.findExecutable(application);
    const QString file = targetPath(path);
    if (program.isEmpty() || !QFileInfo::exists(file)) {
        return false;
    }
    return launcher_.startDetached(program, {file});
}

bool XdgWorkspace::launchEntry(const QString& path) {
    // gio follows the whole entry (terminal, D-Bus activation, startup notification).
    const QString gio = launcher_.findExecutable(QStringLiteral("gio"));
    // gio is preferred; the Exec line is used only when gio is absent.
    if (!gio.isEmpty()) {
        return launcher_.startDetached(gio, {QStringLiteral("launch"), path});
    }
    const std::optional<DesktopApplication> entry = DesktopApplicationIndex::readEntry(path);
    if (!entry || entry->exec.isEmpty()) {
        return false;
    }
    // The first Exec word is the program, and the remaining words are passed on without change by
    // this code.
    const QString program = launcher_.findExecutable(entry->exec.front());
    return !program.isEmpty() && launcher_.startDetached(program, entry->exec.mid(1));
}

std::function<void(int)> XdgWorkspace::reportWhenNotOpened(const QUrl& asked) {
    // Started just before the opener runs, because this is called while the startWatched arguments
    // are evaluated.
    QElapsedTimer started;
    started.start();
    return [self = QPointer<XdgWorkspace>(this), asked, started](int exitStatus) {
        // Silent on exit 0, on a destroyed workspace (the QPointer is null), or after 20 seconds.
        // Status 4 after 300 ms is reported; status 1 after 25 s is not.
        if (exitStatus == 0 || !self || started.hasExpired(kQuickFailureMs)) {
            return;
        }
        log(QStringLiteral("Workspace: nothing on this computer opened %1 (the opener ended "
                           "with status %2)")
                .arg(asked.toString())
                .arg(exitStatus));
        self->notificationCenter().post(WorkspaceDidNotOpenNotification, asked);
    };
}

bool XdgWorkspace::openWithDesktop(const QString& target, const QUrl& asked) {
    // xdg-open first, then gio open; with neither installed, the failure is logged and false is
    // returned.
    const QString xdgOpen = launcher_.findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        return launcher_.startWatched(xdgOpen, {target}, reportWhenNotOpened(asked));
    }
    const QString gio = launcher_.findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        return launcher_.startWatched(gio, {QStringLiteral("open"), target},
                                      reportWhenNotOpened(asked));
    }
    log(QStringLiteral("Workspace: neither xdg-open nor gio is installed; cannot open %1")
            .arg(target));
    return false;
}

}  // namespace talvor::platform
