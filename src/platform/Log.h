#pragma once

#include <QString>

#include <functional>

namespace talvor {

// Gates diagnostic log lines throughout the application; 0 at start.
extern int myDebug;

namespace platform {

using LogSink = std::function<void(const QString& line)>;

// Writes one line to the log (standard error unless a sink is installed).
void log(const QString& line);
// Diagnostic line: written only while myDebug is non-zero.
void debugLog(const QString& line);
// Replaces the log's destination; an empty sink restores standard error. Returns the old one.
LogSink setLogSink(LogSink sink);

// From now on Qt's own messages (its plugins' warnings) reach standard error as Qt formats
// them, but the way the log's lines do: never waiting for the stream's reader.
void writeQtMessagesWithoutWaiting();

using BeepHandler = std::function<void()>;
// The system beep.
void beep();
BeepHandler setBeepHandler(BeepHandler handler);

}  // namespace platform
}  // namespace talvor
