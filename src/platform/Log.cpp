/*
 * Routes log lines and beeps. log and beep copy the installed sink or handler under one mutex,
 * then call it outside the lock, so a sink that logs or replaces itself cannot deadlock on the
 * non-recursive mutex. Without a sink, lines go to standard error behind a local timestamp.
 * Without a handler, the beep goes to QApplication when one runs. setLogSink and setBeepHandler
 * swap the slots under the same mutex and hand back the previous one.
 */
#include "Log.h"

#include "kit/LogStream.h"

#include <QApplication>
#include <QDateTime>

#include <mutex>
#include <string_view>

namespace talvor {

int myDebug = 0;

namespace platform {
namespace {

// Function-local statics, built on first use, so a call from any thread or static initialiser
// finds them constructed.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

BeepHandler& beepSlot() {
    static BeepHandler handler;
    return handler;
}

}  // namespace

void log(const QString& line) {
    LogSink sink;
    {
        std::lock_guard lock(logMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
        return;
    }
    // Timestamp to the millisecond, then " talvor: " and the line, all as UTF-8.
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8() +
        " talvor: " + line.toUtf8();
    // Never waits for the reader: a stream that takes no more loses lines, not threads.
    kit::LogStream::standardError().writeLine(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void writeQtMessagesWithoutWaiting() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // qFormatLogMessage applies Qt's message pattern; the line then takes the same
            // non-blocking stream as log's.
            const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
            kit::LogStream::standardError().writeLine(
                std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        });
}

void debugLog(const QString& line) {
    if (myDebug != 0) {
        log(line);
    }
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    return std::exchange(sinkSlot(), std::move(sink));
}

void beep() {
    BeepHandler handler;
    {
        std::lock_guard lock(logMutex());
        handler = beepSlot();
    }
    if (handler) {
        handler();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::beep();
    }
}

BeepHandler setBeepHandler(BeepHandler handler) {
    std::lock_guard lock(logMutex());
    return std::exchange(beepSlot(), std::move(handler));
}

}  // namespace platform
}  // namespace talvor
