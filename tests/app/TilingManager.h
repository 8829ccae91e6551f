#pragma once

// A tiling window manager (i3) on an X display of the test's own.
#include "DisplayWindows.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace talvor::test {

// i3 on the display, with a configuration of its own: no bar, its socket in its own folder.
class TilingManager {
  public:
    explicit TilingManager(const QString& display) {
        socket_ = folder_.filePath(QStringLiteral("ipc"));
        QFile config(folder_.filePath(QStringLiteral("config")));
        if (!folder_.isValid() || !config.open(QIODevice::WriteOnly)) {
            whyNot_ = QStringLiteral("no folder for its configuration");
            return;
        }
        // The first line marks the file as i3's present format: one without it is converted,
        // by a script that gives it a bar (a process of its own).
        config.write(
            QStringLiteral("# i3 config file (v4)\nipc-socket %1\nfont pango:monospace 8\n")
                .arg(socket_)
                .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        manager_.setProcessEnvironment(environment);
        manager_.setProcessChannelMode(QProcess::MergedChannels);
        manager_.setChildProcessModifier(endsWithThisProcess);
        manager_.start(QStringLiteral("i3"), {QStringLiteral("-c"), config.fileName()});
        const bool answers = QTest::qWaitFor(
            [&] {
                return manager_.state() == QProcess::Running &&
                       ask({QStringLiteral("-t"), QStringLiteral("get_version")})
                           .contains("human_readable");
            },
            20000);
        if (!answers) {
            whyNot_ = QStringLiteral("i3 did not start: ") +
                      QString::fromUtf8(manager_.readAll()).left(500);
        }
    }
    ~TilingManager() {
        manager_.terminate();
        manager_.waitForFinished(5000);
    }
    TilingManager(const TilingManager&) = delete;
    TilingManager& operator=(const TilingManager&) = delete;

    const QString& whyNot() const { return whyNot_; }
    // A request over its IPC (i3-msg's arguments); its JSON answer.
    QByteArray ask(const QStringList& arguments) const {
        QProcess msg;
        msg.start(QStringLiteral("i3-msg"), QStringList{QStringLiteral("-s"), socket_} + arguments);
        msg.waitForFinished(10000);
        return msg.readAllStandardOutput();
    }

  private:
    QTemporaryDir folder_;
    QString socket_;
    QProcess manager_;
    QString whyNot_;
};

}  // namespace talvor::test
