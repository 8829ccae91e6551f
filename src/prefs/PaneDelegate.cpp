/*
 * Implements the delegate's helpers for opening addresses and posting notifications, plus the link
 * row that the panes share. start uses the injected openURL or, failing that, the workspace
 * opener. open wraps start in a watched open; a failure, reported at once or later, ends in a
 * notice chosen by the kind of address: a mail, a missing local path, a local file or folder, or
 * otherwise a web page. postDistributed uses the injected centre or the default one. The PaneLinks
 * functions build the help-host page addresses, the version title and the foot row of version and
 * help buttons.
 */
#include "PaneDelegate.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/PageNotOpened.h"
#include "platform/Workspace.h"
#include "services/SwitchLightDarkVC.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace talvor {

bool PaneDelegate::start(const QUrl& url) const {
    return openURL ? openURL(url) : platform::Workspace::shared().openURL(url);
}

namespace {

// A button that does nothing looks broken: what could not be shown is said, with what the
// user can install or choose (a mail program and a file manager are often missing).
void sayNotOpened(const QUrl& url, QWidget* window) {
    // The notice starts as the web-page notice. The branches below replace its text for mails and
    // local paths, and any other scheme keeps it.
    platform::PageNotOpened what{QStringLiteral("paneLinkNotOpened"),
                                 QCoreApplication::translate("PaneDelegate", "Talvor"),
                                 QCoreApplication::translate("PaneDelegate",
                                                             "The page could not be opened: no web "
                                                             "browser started."),
                                 url};
    // In a mailto address the path is the recipient, so the notice gives it for writing by hand.
    if (url.scheme() == QLatin1String("mailto")) {
        what.text = QCoreApplication::translate(
            "PaneDelegate", "The message could not be written: no mail program started.");
        what.informative =
            QCoreApplication::translate("PaneDelegate",
                                        "Choose a default mail program in your desktop's "
                                        "settings, then try again. Or write to:\n%1")
                .arg(url.path());
    } else if (const QFileInfo file(url.toLocalFile()); url.isLocalFile() && !file.exists()) {
        // Nothing to blame the desktop for: an archive not made yet, a folder removed.
        what.text = QCoreApplication::translate("PaneDelegate", "There is nothing there yet.");
        what.informative = file.absoluteFilePath();
    } else if (url.isLocalFile()) {
        // file was declared in the condition above and stays in scope here. The path exists at
        // this point, so isDir separates folders from files.
        what.text =
            file.isDir()
                ? QCoreApplication::translate(
                      "PaneDelegate", "The folder could not be shown: no file manager started.")
                : QCoreApplication::translate(
                      "PaneDelegate", "The file could not be opened: no program for it started.");
        what.informative = QCoreApplication::translate(
                               "PaneDelegate",
                               "Choose a default application for it in your desktop's settings, "
                               "then try again. Or open it by hand:\n%1")
                               .arg(file.absoluteFilePath());
    }
    platform::sayPageNotOpened(what, window);
}

}  // namespace

// One static observation is shared by every delegate. Each call replaces it, so a late failure is
// reported only for the most recent address.
bool PaneDelegate::open(const QUrl& url, QWidget* window) const {
    // The last address asked for is watched: an opener can start and only then find nothing.
    static platform::Observation notOpenedLater;
    // The window is held through a QPointer. If the window is gone by the time a late failure
    // arrives, the notice gets a null window and shows on its own.
    platform::WatchedOpen opened = platform::openWatched(
        url, [this](const QUrl& u) { return start(u); },
        [url, over = QPointer<QWidget>(window)] { sayNotOpened(url, over.data()); });
    notOpenedLater = std::move(opened.notOpenedLater);
    // Only an immediate start is reported here. A failure reported later does not change this
    // result.
    return opened.started;
}

void PaneDelegate::openManual(Manual::Section section, QWidget* window) const {
    Manual::open(section, openURL, window);
}

void PaneDelegate::postDistributed(const QString& name, const QString& object) const {
    platform::DistributedNotificationCenter& center =
        distributedCenter ? *distributedCenter
                          : platform::DistributedNotificationCenter::defaultCenter();
    center.post(name, object);
}

namespace PaneLinks {
namespace {

// Page addresses are the help host followed by the path, for example "/" for the home page.
QUrl page(const QString& path) {
    return QUrl(QLatin1String(SwitchLightDarkVC::kHelpHost) + path);
}

}  // namespace

QUrl changeLogPage() {
    return page(QStringLiteral("/product/talvor/#changelog"));
}

QUrl homePage() {
    return page(QStringLiteral("/"));
}

std::optional<QString> versionTitle() {
    const QString version = QCoreApplication::applicationVersion();
    // With an empty application version there is no title, so the button keeps its plain "Version"
    // text.
    if (version.isEmpty()) {
        return std::nullopt;
    }
    return QCoreApplication::translate("talvor::PaneLinks", "Version %1").arg(version);
}

void titleVersionButton(QAbstractButton& button) {
    if (const std::optional<QString> title = versionTitle()) {
        button.setText(*title);
    }
}

LinkRow makeLinkRow(QWidget& parent, std::function<void()> onVersion,
                    std::function<void()> onHelp) {
    // Both buttons are parented to parent, but the layout has no parent: the caller adds it to its
    // own layout, as MenuCalendarPrefs does.
    LinkRow row{
        new QHBoxLayout(),
        new QPushButton(QCoreApplication::translate("talvor::PaneLinks", "Version"), &parent),
        new QPushButton(QStringLiteral("?"), &parent)};
    row.versionButton->setObjectName(QStringLiteral("versionButton"));
    row.helpButton->setObjectName(QStringLiteral("helpButton"));
    titleVersionButton(*row.versionButton);
    QObject::connect(row.versionButton, &QPushButton::clicked, std::move(onVersion));
    QObject::connect(row.helpButton, &QPushButton::clicked, std::move(onHelp));
    row.layout->addWidget(row.versionButton);
    // The stretch pushes the help button to the right edge.
    row.layout->addStretch(1);
    row.layout->addWidget(row.helpButton);
    return row;
}

}  // namespace PaneLinks
}  // namespace talvor
