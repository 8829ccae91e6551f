#include "ProgramModule.h"

#include "Log.h"
#include "kit/KitPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace talvor::platform {
namespace {

// Beside the program as installed (bin/ and lib/ side by side), then where the build put it
// when the program lies in a build tree (programs and tests run from there), then the
// installed place itself.
QStringList modulePlaces(const ProgramModule& module) {
    if (const QString chosen = qEnvironmentVariable(module.variable); !chosen.isEmpty()) {
        return {chosen};
    }
    const QString file = QLatin1Char('/') + QLatin1String(module.fileName);
    QStringList places;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!program.isEmpty()) {
        places << programLibraryFolder(program) + file;
        if (const std::optional<std::filesystem::path> build =
                kit::buildTreeOf(QFile::encodeName(program).toStdString())) {
            places << QFile::decodeName(build->c_str()) + QLatin1Char('/') +
                          QLatin1String(module.buildFolder) + file;
        }
    }
    places << QStringLiteral(TALVOR_INSTALL_FULL_LIBDIR "/talvor") + file;
    return places;
}

}  // namespace

const ProgramModule kMediaModule{"media", TALVOR_MEDIA_MODULE_NAME,
                                 TALVOR_MEDIA_MODULE_BUILD_FOLDER, "TALVOR_MEDIA_MODULE"};
const ProgramModule kSpeechModule{"speech", TALVOR_SPEECH_MODULE_NAME,
                                  TALVOR_SPEECH_MODULE_BUILD_FOLDER, "TALVOR_SPEECH_MODULE"};
const ProgramModule kPositionModule{"position", TALVOR_POSITION_MODULE_NAME,
                                    TALVOR_POSITION_MODULE_BUILD_FOLDER, "TALVOR_POSITION_MODULE"};
const ProgramModule kPrintModule{"print", TALVOR_PRINT_MODULE_NAME,
                                 TALVOR_PRINT_MODULE_BUILD_FOLDER, "TALVOR_PRINT_MODULE"};
const ProgramModule kWebModule{"web", TALVOR_WEB_MODULE_NAME, TALVOR_WEB_MODULE_BUILD_FOLDER,
                               "TALVOR_WEB_MODULE"};

std::vector<const ProgramModule*> programModules() {
    return {&kMediaModule, &kSpeechModule, &kPositionModule, &kPrintModule, &kWebModule};
}

QString programLibraryFolder(const QString& executable) {
    return QDir::cleanPath(QFileInfo(executable).absolutePath() +
                           QStringLiteral("/../" TALVOR_INSTALL_LIBDIR "/talvor"));
}

QString modulePath(const ProgramModule& module) {
    const QStringList places = modulePlaces(module);
    for (const QString& place : places) {
        if (QFileInfo::exists(place)) {
            return place;
        }
    }
    return QString();
}

void* openModuleEntry(const ProgramModule& module, const char* entry, const QString& withoutIt,
                      QString* why) {
    QStringList failures;
    const QStringList places = modulePlaces(module);
    for (const QString& place : places) {
        if (!QFileInfo::exists(place)) {
            continue;
        }
        void* opened = dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (opened == nullptr) {
            failures << QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (void* function = dlsym(opened, entry)) {
            return function;
        }
        failures << QStringLiteral("%1 has no %2").arg(place, QLatin1String(entry));
    }
    const QString reason = failures.isEmpty()
                               ? QStringLiteral("none of %1").arg(places.join(QStringLiteral(", ")))
                               : failures.join(QStringLiteral("; "));
    log(QStringLiteral("No %1 module (%2): %3").arg(QLatin1String(module.name), reason, withoutIt));
    if (why != nullptr) {
        *why = reason;
    }
    return nullptr;
}

void logFromModule(const QString& line) {
    log(line);
}

}  // namespace talvor::platform
