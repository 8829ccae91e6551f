#pragma once

#include <QFile>
#include <QString>

// For the programs that watch when the print module is loaded: each is a program of its own,
// linking no Qt Print Support, since a process loads the module once.
namespace talvor::test {

// What the print module brings into a process.
inline constexpr const char* kPrintModuleLibraries[] = {"talvor-print.so", "libQt6PrintSupport"};

inline QString mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

}  // namespace talvor::test
