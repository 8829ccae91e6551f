#pragma once

// The windows of a running copy on the X display, as xdotool and xprop see them from outside.
#include "RunningTalvor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>
#include <initializer_list>

namespace talvor::test {

// Set as a child's process modifier: the child ends with the test, even one a time-out kills.
inline void endsWithThisProcess() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// A virtual display of the test's own, of the screen size it needs, where no window manager
// runs unless the test starts one. Xvfb picks a free display number itself: tests that start
// one at once each get their own.
class OwnDisplay {
  public:
    explicit OwnDisplay(QSize screen) {
        server_.setChildProcessModifier(endsWithThisProcess);
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(10000)) {
            number += server_.readAllStandardOutput();
        }
        if (!number.trimmed().isEmpty()) {
            name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        }
    }
    ~OwnDisplay() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool ready() const { return server_.state() == QProcess::Running && !name_.isEmpty(); }
    const QString& name() const { return name_; }

  private:
    QString name_;
    QProcess server_;
};

// The first of `tools` that is not installed, or none.
inline const char* missingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return tool;
        }
    }
    return nullptr;
}

// True when the tests can reach windows on the display this way.
inline bool canDriveTheDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") &&
           QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) == 0;
}

inline QString xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What xprop says of the window `id`'s properties.
inline QByteArray xprop(const QString& id, const QStringList& properties) {
    QProcess p;
    p.start(QStringLiteral("xprop"), QStringList{QStringLiteral("-id"), id} + properties);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// The dialog windows the process shows now (X11 type DIALOG), by window id.
inline QStringList visibleDialogs(qint64 pid) {
    QStringList dialogs;
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (xprop(id, {QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains("_NET_WM_WINDOW_TYPE_DIALOG")) {
            dialogs << id;
        }
    }
    return dialogs;
}

// Waits until `count` dialogs besides `others` show (20 s at most); their ids, or none.
inline QStringList waitForDialogs(RunningTalvor& app, int count, const QStringList& others = {}) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000 && app.process().state() == QProcess::Running) {
        QStringList dialogs = visibleDialogs(app.process().processId());
        dialogs.removeIf([&](const QString& id) { return others.contains(id); });
        if (dialogs.size() >= count) {
            return dialogs;
        }
        QThread::msleep(100);
    }
    return {};
}

// Presses Return in the dialog `id`, as a user answers it with its default button.
inline void pressReturnIn(const QString& id) {
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

}  // namespace talvor::test
