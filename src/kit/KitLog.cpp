/*
 * Sends kit log lines to a sink that can be replaced or, when none is set, to standard error,
 * after filtering them by an atomic minimum level. Function-local statics create the mutex, sink
 * and level on first use.
 */
#include "kit/KitLog.h"

#include "kit/LogStream.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace talvor::kit {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

std::atomic<KitLogLevel>& threshold() {
    static std::atomic<KitLogLevel> level{KitLogLevel::Info};
    return level;
}

}  // namespace

KitLogLevel logLevel() {
    return threshold().load();
}

void setLogLevel(KitLogLevel minimum) {
    threshold().store(minimum);
}

void log(KitLogLevel level, std::string_view line) {
    // Levels compare in enumerator order; the threshold starts at Info.
    if (level >= threshold().load()) {
        log(line);
    }
}

void log(std::string_view line) {
    // The sink is copied under the lock and called outside it, so a sink that logs or calls
    // setLogSink does not deadlock on the mutex.
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
        return;
    }
    LogStream::standardError().writeLine(line);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    // Returns the previous sink so the caller can restore it; an empty sink sends lines back to
    // standard error.
    return std::exchange(currentSink(), std::move(sink));
}

}  // namespace talvor::kit
