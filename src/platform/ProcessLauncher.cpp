#include "ProcessLauncher.h"

#include "Log.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace talvor::platform {
namespace {
std::atomic<ProcessLauncher*> gOverride{nullptr};
}

ProcessLauncher::~ProcessLauncher() = default;

ProcessLauncher& ProcessLauncher::shared() {
    if (ProcessLauncher* overridden = gOverride.load()) {
        return *overridden;
    }
    static SystemProcessLauncher real;
    return real;
}

void ProcessLauncher::setShared(ProcessLauncher* launcher) {
    gOverride.store(launcher);
}

bool SystemProcessLauncher::startDetached(const QString& program, const QStringList& arguments) {
    // Detached children are reparented away from us, so none is left as a zombie.
    if (!QProcess::startDetached(program, arguments)) {
        log(QStringLiteral("Could not start %1").arg(program));
        return false;
    }
    return true;
}

bool SystemProcessLauncher::startWatched(const QString& program, const QStringList& arguments,
                                         std::function<void(int exitStatus)> ended) {
    // No parent: a parent's end would kill it, and a program still running when we quit (an
    // opener waiting on the browser it started) should go on.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // Nothing of ours stays open in it: our log pipe may close before it ends.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, ended = std::move(ended)](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (ended) {
                             ended(status == QProcess::NormalExit ? code : -1);
                         }
                     });
    process->start();
    // Only the exec is waited for; a missing or unrunnable program is known at once.
    if (!process->waitForStarted()) {
        log(QStringLiteral("Could not start %1: %2").arg(program, process->errorString()));
        delete process;
        return false;
    }
    return true;
}

QString SystemProcessLauncher::findExecutable(const QString& name) const {
    return QStandardPaths::findExecutable(name);
}

bool openSystemSettings(const QList<SettingsCommand>& commands) {
    ProcessLauncher& launcher = ProcessLauncher::shared();
    for (const SettingsCommand& command : commands) {
        const QString path = launcher.findExecutable(command.program);
        if (!path.isEmpty() && launcher.startDetached(path, command.arguments)) {
            return true;
        }
    }
    log(QStringLiteral("No desktop settings tool could be started"));
    return false;
}

bool hasSystemSettings(const QList<SettingsCommand>& commands) {
    const ProcessLauncher& launcher = ProcessLauncher::shared();
    return std::any_of(commands.begin(), commands.end(), [&](const SettingsCommand& command) {
        return !launcher.findExecutable(command.program).isEmpty();
    });
}

}  // namespace talvor::platform
