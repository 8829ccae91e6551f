#pragma once

#include "calendarui/ztCalendarController.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>
#include <QWidget>

// For the programs that watch when the print module is loaded: each is a program of its own,
// linking no Qt Print Support, since a process loads the module once.
namespace talvor::test {

// What the print module brings into a process.
inline constexpr const char* kPrintModuleLibraries[] = {"talvor-print.so", "libQt6PrintSupport"};

// The big calendar's window shown, in a home of its own, on a fixed day.
struct ShownBigCalendar {
    XdgSandbox sandbox;
    FakeClock clock{
        Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc())),
        QTimeZone::utc()};
    platform::MemoryPreferenceStore store{QStringLiteral("test")};
    platform::UserDefaults defaults{store};
    FakeScreens screens;
    ztCalendarController big{clock, defaults, screens};
    ShownBigCalendar() { big.window()->show(); }
};

inline QString mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

}  // namespace talvor::test
