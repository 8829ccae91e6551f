#pragma once

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvor::test {

// Whether `file` is an ELF program or shared library (not an object file, not a script).
inline bool isElfProgramOrLibrary(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = f.read(18);
    if (header.size() < 18 || !header.startsWith("\x7f"
                                                 "ELF")) {
        return false;
    }
    // e_type, in the file's byte order (EI_DATA 1: little-endian): ET_EXEC or ET_DYN.
    const auto low = static_cast<unsigned char>(header[header[5] == 1 ? 16 : 17]);
    const auto high = static_cast<unsigned char>(header[header[5] == 1 ? 17 : 16]);
    return high == 0 && (low == 2 || low == 3);
}

// The folders a program or library searches for the libraries it needs (its RUNPATH or
// RPATH), each entry as written: an empty one is the current folder. None when readelf
// cannot read it.
inline std::optional<QStringList> searchPathOf(const QString& file) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    if (!readelf.waitForFinished(20000) || readelf.exitCode() != 0) {
        return std::nullopt;
    }
    QStringList entries;
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n')) {
        const qsizetype open = line.indexOf(QLatin1Char('['));
        if ((line.contains(QLatin1String("(RUNPATH)")) ||
             line.contains(QLatin1String("(RPATH)"))) &&
            open > 0) {
            entries << line.mid(open + 1, line.lastIndexOf(QLatin1Char(']')) - open - 1)
                           .split(QLatin1Char(':'));
        }
    }
    return entries;
}

// The search paths of the ELF programs and libraries below `folder`, by file; links are not
// followed.
inline QMap<QString, QStringList> searchPathsBelow(const QString& folder) {
    QMap<QString, QStringList> paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!isElfProgramOrLibrary(file)) {
            continue;
        }
        // A file removed meanwhile (a test's scratch copy) is left out.
        if (const std::optional<QStringList> searched = searchPathOf(file)) {
            paths.insert(file, *searched);
        }
    }
    return paths;
}

// Whether the search path entry `entry` names a folder relative to where the program was
// started: empty (the current folder) or neither absolute nor relative to the file itself.
inline bool searchesTheStartingFolder(const QString& entry) {
    return !entry.startsWith(QLatin1Char('/')) && entry != QLatin1String("$ORIGIN") &&
           !entry.startsWith(QLatin1String("$ORIGIN/")) && entry != QLatin1String("${ORIGIN}") &&
           !entry.startsWith(QLatin1String("${ORIGIN}/"));
}

}  // namespace talvor::test
