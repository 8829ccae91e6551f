#include "Paths.h"

#include "kit/KitPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvor::platform {
namespace {

const QString kAppFolder = QStringLiteral("talvor");

// An XDG variable counts only when it holds an absolute path.
QString xdgBase(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(Paths::homeDir() + QLatin1Char('/') + fallbackUnderHome);
}

// The shared-data folder as seen from the folder the program lies in, installed or built.
QString shareDirBeside(const QString& programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/" TALVOR_SHARE_FROM_PROGRAM));
}

}  // namespace

QString Paths::homeDir() {
    // As the kits find it: without an absolute HOME the account's own home, not Qt's "/"
    // (where nothing can be written and every setting would be lost).
    return QDir::cleanPath(QFile::decodeName(kit::userHomeFolder().c_str()));
}

QString Paths::configDir() {
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + kAppFolder;
}

QString Paths::dataDir() {
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kAppFolder;
}

QString Paths::cacheDir() {
    return xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")) + QLatin1Char('/') + kAppFolder;
}

QString Paths::systemDataDir() {
    const QString overridden = qEnvironmentVariable("TALVOR_SYSTEM_DATA_DIR");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    const QString exeDir = QCoreApplication::instance() != nullptr
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return shareDirBeside(exeDir) + QLatin1Char('/') + kAppFolder;
}

QString Paths::shareDirOf(const QString& executable) {
    return shareDirBeside(QFileInfo(executable).absolutePath());
}

QString Paths::dataRootDirOf(const QString& executable) {
    return QDir::cleanPath(QFileInfo(executable).absolutePath() +
                           QStringLiteral("/" TALVOR_DATAROOT_FROM_PROGRAM));
}

bool Paths::makePath(const QString& dir) {
    return QDir().mkpath(dir);
}

}  // namespace talvor::platform
