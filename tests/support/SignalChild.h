#pragma once

#include <QProcess>

#include <signal.h>

namespace talvor::test {

// Signals a child the test started, only while it runs: a process gone has the id 0, and
// kill(0) would signal the test's own process group (the test runner, the shell).
inline void signalChild(const QProcess& child, int number) {
    const auto pid = static_cast<pid_t>(child.processId());
    if (pid > 0) {
        ::kill(pid, number);
    }
}

}  // namespace talvor::test
