/*
 * Picks the process-wide Workspace and opens addresses through it while watching for failure. A
 * replacement set by setShared wins on every call to shared(). Otherwise the system services'
 * factory is asked once, and if it is absent or returns null, a workspace without a desktop takes
 * its place. That workspace lists nothing and opens nothing. openWatched registers for the
 * did-not-open notification before starting the open, so one callback hears of both kinds of
 * failure: a start that fails at once and an opener that gives up later.
 */
#include "Workspace.h"

#include "Log.h"
#include "SystemServices.h"

#include <QFileInfo>

namespace talvor::platform {
namespace {

// Not owned. It is read on every shared() call, so setting it and then resetting it to nullptr
// switches back to the real workspace without rebuilding anything.
Workspace* gReplacement = nullptr;

// Without a desktop: no applications, nothing opens.
class NoDesktopWorkspace : public Workspace {
  public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    QStringList recentApplicationNames() const override { return {}; }
    std::optional<QString> fullPathForApplication(const QString&) const override {
        return std::nullopt;
    }
    QStringList settingsPanelFolders() const override { return {}; }
    QStringList settingsPanelsInFolder(const QString&) const override { return {}; }
    QString displayNameAtPath(const QString& path) const override {
        // Only the path's last component, e.g. "/usr/share/applications/foo.desktop" gives
        // "foo.desktop".
        return QFileInfo(path).fileName();
    }
    QIcon iconForFile(const QString&) const override { return QIcon(); }
    bool openURL(const QUrl&) override { return false; }
    bool openFile(const QString&) override { return false; }
    bool openFile(const QString&, const QString&) override { return false; }
};

}  // namespace

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

Workspace& Workspace::shared() {
    if (gReplacement != nullptr) {
        return *gReplacement;
    }
    // Never destroyed: observers held elsewhere may outlive main's scope.
    static Workspace* real = []() -> Workspace* {
        // This runs once, on the first call that finds no replacement. An empty factory and a
        // factory that returns null both end in the fallback below.
        if (const auto& make = systemServices().workspace) {
            if (std::unique_ptr<Workspace> workspace = make()) {
                return workspace.release();
            }
        }
        log(QStringLiteral("Workspace: no desktop service; no applications are listed or opened"));
        return new NoDesktopWorkspace();
    }();
    return *real;
}

void Workspace::setShared(Workspace* workspace) {
    gReplacement = workspace;
}

WatchedOpen openWatched(const QUrl& url, const std::function<bool(const QUrl&)>& open,
                        const std::function<void()>& notOpened, Workspace* workspace) {
    Workspace& opener = workspace != nullptr ? *workspace : Workspace::shared();
    WatchedOpen result;
    // Watched before the start: the opener's answer may come before the start returns.
    result.notOpenedLater = opener.notificationCenter().addObserver(
        WorkspaceDidNotOpenNotification, url, [notOpened](const Notification&) { notOpened(); });
    // An empty `open` falls back to the chosen workspace's own openURL.
    result.started = open ? open(url) : opener.openURL(url);
    if (!result.started) {
        // The watch is dropped before `notOpened` runs, so a later notification for the same URL
        // cannot run it a second time.
        result.notOpenedLater.reset();
        notOpened();
    }
    return result;
}

}  // namespace talvor::platform
