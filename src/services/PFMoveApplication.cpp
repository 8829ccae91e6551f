/*
 * Offers at start-up to move the program out of a build tree or the Downloads folder into
 * ~/.local/bin. PFMoveToApplicationsFolderIfNecessary fills in the missing parts of the
 * environment, decides whether to ask, and shows the alert. The answer goes to moveAnswered. On a
 * decline it may store a suppression. On an accept it either switches to a copy that is already
 * running, or places a copy, removes the old program and restarts from the copy once this process
 * has ended. keepRunning is called whenever the program goes on running, which may be only after
 * the user answers.
 */
#include "PFMoveApplication.h"

#include "ProgramCopy.h"
#include "SystemEventNames.h"
#include "foundation/StringsBundle.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramIcon.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <unistd.h>

namespace talvor {
namespace {

// The macOS Applications folder stands for ~/.local/bin in the texts.
const QString kPlace = QStringLiteral("~/.local/bin");

// Looks the English text up in the MoveApplication table; a missing or empty translation gives the
// English back.
QString tr(const QString& english) {
    const std::optional<QString> text =
        StringsBundle::mainBundle().localizedString(english, QStringLiteral("MoveApplication"));
    return text && !text->isEmpty() ? *text : english;
}

bool isUnder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    // The trailing slash keeps a sibling such as Downloads2 from counting as inside Downloads. An
    // empty folder never contains anything.
    const QString f = QDir::cleanPath(folder) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(f);
}

bool runningElsewhere(const QString& path) {
    // Any /proc entry other than this process whose exe link resolves to this canonical path
    // counts as running. Non-numeric entries convert to 0 and are skipped.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QString self = QString::number(::getpid());
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString pid = it.fileName();
        if (pid == self || pid.toLongLong() == 0) {
            continue;
        }
        if (QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == wanted) {
            return true;
        }
    }
    return false;
}

void openMessageBox(const MoveAlert& alert, std::function<void(MoveAlertAnswer)> answered) {
    // Asked before the strip is drawn, which otherwise brings the icon.
    platform::ProgramIcon::adoptAsApplicationIcon();
    auto* box = new QMessageBox;
    box->setIcon(QMessageBox::Question);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // A missing button title becomes an empty string. Move is the default button (Return) and stay
    // is the Escape button, so Escape declines.
    QPushButton* move = box->addButton(alert.buttons.value(0), QMessageBox::AcceptRole);
    QPushButton* stay = box->addButton(alert.buttons.value(1), QMessageBox::RejectRole);
    box->setDefaultButton(move);
    box->setEscapeButton(stay);
    QCheckBox* suppress = nullptr;
    if (alert.showsSuppressionButton) {
        suppress = new QCheckBox(QObject::tr("Do not show this message again"));
        box->setCheckBox(suppress);
    }
    platform::openDialog(box, [box, move, suppress, answered = std::move(answered)](int) {
        // Closed without a button (the application quitting): declined, and the tick,
        // which only a decline may store, is not taken.
        const QAbstractButton* clicked = box->clickedButton();
        // Every answer other than a click on move is reported as button 1, the decline.
        answered({clicked == move ? 0 : 1,
                  clicked != nullptr && suppress != nullptr && suppress->isChecked()});
    });
    box->raise();
    box->activateWindow();
}

void showFailure(const MoveToApplicationsEnvironment& env) {
    // The runFailureAlert hook takes the text when one is given; otherwise a plain message box
    // shows it.
    const QString text = tr(QStringLiteral("Could not move to %1").arg(kPlace));
    if (env.runFailureAlert) {
        env.runFailureAlert(text);
        return;
    }
    auto* box = new QMessageBox;
    box->setText(text);
    platform::openDialog(box);
}

}  // namespace

QString ShellQuotedString(const QString& string) {
    QString quoted = string;
    // Each quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("'%1'").arg(quoted);
}

bool Trash(const QString& path) {
    if (QFile::moveToTrash(path)) {
        return true;
    }
    platform::log(QStringLiteral("ERROR -- Could not trash '%1'").arg(path));
    return false;
}

bool isInBuildOrDownloadFolder(const QString& executablePath, const QString& downloadsFolder) {
    return isUnder(executablePath, downloadsFolder) || isInBuildTree(executablePath);
}

bool isInBuildTree(const QString& executablePath) {
    // Walks from the executable's folder up to the root; a CMakeCache.txt in any ancestor marks a
    // build tree.
    for (QDir dir = QFileInfo(executablePath).absoluteDir();;) {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            return true;
        }
        if (!dir.cdUp()) {
            return false;
        }
    }
}

namespace {

// What follows the user's answer; false when the process is to end.
bool moveAnswered(const MoveToApplicationsEnvironment& env, const QString& source,
                  const MoveAlertAnswer& answer) {
    // Any button other than 0 declines. The suppression is stored only on a decline and is written
    // through at once.
    if (answer.button != 0) {
        if (answer.suppress) {
            platform::UserDefaults& defaults = platform::UserDefaults::standard();
            defaults.setBool(true, kMoveToApplicationsFolderAlertSuppressKey);
            defaults.synchronize();
        }
        return true;
    }
    platform::ProcessLauncher& launcher = *env.launcher;
    const PlacedCopy copy(env.destinationFolder);

    platform::log(QStringLiteral("INFO -- Moving myself to %1").arg(kPlace));
    // The copy there, or the program itself where earlier versions put it.
    const QString earlier = QFileInfo::exists(copy.executable()) ? copy.executable() : copy.link();
    // If that copy is already running, it is started and this process ends without copying
    // anything.
    if (QFileInfo::exists(earlier) && env.isRunningElsewhere(earlier)) {
        platform::log(QStringLiteral("INFO -- Switching to an already running version"));
        launcher.startDetached(earlier, {});
        env.exitProcess(0);
        return false;
    }
    // When the environment names the running executable, the running program's files are copied;
    // otherwise the files beside source are copied.
    const ProgramFiles files = env.executablePath == QCoreApplication::applicationFilePath()
                                   ? ProgramFiles::running()
                                   : ProgramFiles::beside(source);
    QString error;
    // If the copy fails, this program stays where it is and keeps running.
    if (!copy.place(files, &error)) {
        platform::log(QStringLiteral("ERROR -- %1").arg(error));
        platform::log(
            QStringLiteral("ERROR -- Could not copy myself to %1").arg(copy.executable()));
        showFailure(env);
        return true;
    }
    // A build tree keeps its program: the build owns it, and the next build would make it
    // again anyway.
    if (!isInBuildTree(source)) {
        QFile old(source);
        // If removal fails, the program is moved to the trash instead. If that fails too, only
        // warnings are logged and the restart still goes ahead.
        if (!old.remove()) {
            platform::log(QStringLiteral("WARNING -- Could not delete '%1': %2")
                              .arg(source, old.errorString()));
            if (!Trash(source)) {
                platform::log(
                    QStringLiteral("WARNING -- Could not delete application after moving it to %1")
                        .arg(kPlace));
            }
        }
    }
    // Nobody reads the copy's output: left on this process's pipes, its first log line after
    // they close would end it (SIGPIPE).
    const QString script = QStringLiteral(
                               "(while /bin/kill -0 %1 >/dev/null 2>&1; do /bin/sleep 0.1; done; "
                               "%2 </dev/null >/dev/null 2>&1) &")
                               .arg(::getpid())
                               .arg(ShellQuotedString(copy.executable()));
    // The shell runs kill -0 every 0.1 s until this process id is gone, then starts the copy. The
    // whole loop runs in the background, so the copy never runs beside this process.
    launcher.startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    env.exitProcess(0);
    return false;
}

}  // namespace

void PFMoveToApplicationsFolderIfNecessary(const MoveToApplicationsEnvironment& given,
                                           std::function<void()> keepRunning) {
    const auto stay = [keepRunning = std::move(keepRunning)] {
        if (keepRunning) {
            keepRunning();
        }
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The stored suppression, or the TALVOR_NO_MOVE_OFFER environment variable, skips the offer
    // completely.
    if (defaults.boolForKey(kMoveToApplicationsFolderAlertSuppressKey) ||
        qEnvironmentVariableIsSet("TALVOR_NO_MOVE_OFFER")) {
        stay();
        return;
    }
    MoveToApplicationsEnvironment env = given;
    if (!env.runAlert) {
        // Without a runAlert hook the message box is used, which needs a QApplication and a
        // platform that shows windows.
        const QString platformName = QGuiApplication::platformName();
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
            platformName == QStringLiteral("offscreen") ||
            platformName == QStringLiteral("minimal")) {
            stay();  // nobody could answer
            return;
        }
        env.runAlert = openMessageBox;
    }
    // Each empty field takes a default: the running program's path, ~/.local/bin, the Downloads
    // location, the /proc scan, the shared launcher and a queued exit.
    if (env.executablePath.isEmpty()) {
        env.executablePath = QCoreApplication::applicationFilePath();
    }
    if (env.destinationFolder.isEmpty()) {
        env.destinationFolder = platform::Paths::homeDir() + QStringLiteral("/.local/bin");
    }
    if (env.downloadsFolder.isEmpty()) {
        env.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    if (!env.isRunningElsewhere) {
        env.isRunningElsewhere = runningElsewhere;
    }
    if (env.launcher == nullptr) {
        env.launcher = &platform::ProcessLauncher::shared();
    }
    if (!env.exitProcess) {
        // Queued: the answer may come before the main loop runs, and a loop that is not
        // running yet cannot be left.
        env.exitProcess = [](int status) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
                Qt::QueuedConnection);
        };
    }

    const QString source = QDir::cleanPath(env.executablePath);
    // A program anywhere else is never asked about.
    if (!isInBuildOrDownloadFolder(source, env.downloadsFolder)) {
        stay();
        return;
    }

    MoveAlert alert;
    alert.messageText = tr(QStringLiteral("Move to %1?").arg(kPlace));
    alert.informativeText =
        tr(QStringLiteral("I can move myself to %1 if you'd like.").arg(kPlace));
    // The Downloads sentence is added only when the program lies under that folder, not for a
    // build tree.
    if (isUnder(source, env.downloadsFolder)) {
        alert.informativeText +=
            QLatin1Char(' ') +
            tr(QStringLiteral("This will keep your Downloads folder uncluttered."));
    }
    alert.buttons = {tr(QStringLiteral("Move to %1").arg(kPlace)),
                     tr(QStringLiteral("Do Not Move"))};
    alert.showsSuppressionButton = true;
    // The filled-in env is copied into the callback, which may run after this function has
    // returned. stay runs only when moveAnswered says the process goes on.
    env.runAlert(alert, [env, source, stay](const MoveAlertAnswer& answer) {
        if (moveAnswered(env, source, answer)) {
            stay();
        }
    });
}

}  // namespace talvor
