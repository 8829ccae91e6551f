/*
 * Finds and opens the program's optional shared-library modules and looks up one exported function
 * in each. modulePlace settles on a single path: the module's environment variable when it is set,
 * else the module folder worked out from the running executable. modulePath gives that path only
 * when a file exists there. openModuleEntry loads the file with dlopen and looks up the named
 * entry; when any step fails it logs the reason and hands it back instead.
 */
#include "ProgramModule.h"

#include "Log.h"
#include "kit/KitPaths.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <filesystem>

namespace talvor::platform {
namespace {

// The one place the module is opened from: the variable's file when set, else the program's
// own module folder (kit/KitPaths.h); empty when the program's own file cannot be read.
QString modulePlace(const ProgramModule& module) {
    // A non-empty variable overrides the search outright, even when no file exists at the path it
    // names.
    if (QString chosen = qEnvironmentVariable(module.variable); !chosen.isEmpty()) {
        return chosen;
    }
    // The /proc/self/exe link resolves to the real path of the running executable. It is empty
    // when the link cannot be read, and openModuleEntry reports that as a reason of its own.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (program.isEmpty()) {
        return QString();
    }
    const std::filesystem::path folder =
        kit::moduleFolderOf(QFile::encodeName(program).toStdString(), module.buildFolder);
    return QFile::decodeName(folder.c_str()) + QLatin1Char('/') + QLatin1String(module.fileName);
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
    return QFile::decodeName(
        kit::programLibraryFolderOf(QFile::encodeName(executable).toStdString()).c_str());
}

QString modulePath(const ProgramModule& module) {
    const QString place = modulePlace(module);
    return QFileInfo::exists(place) ? place : QString();
}

void* openModuleEntry(const ProgramModule& module, const char* entry, const QString& withoutIt,
                      QString* why) {
    const QString place = modulePlace(module);
    QString reason;
    // Each check gives its own reason, in order: no path, no file, a load failure, a missing
    // symbol.
    if (place.isEmpty()) {
        reason = QStringLiteral("the program's own file cannot be read");
    } else if (!QFileInfo::exists(place)) {
        reason = QStringLiteral("none at %1").arg(place);
    } else if (void* opened = dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
               opened == nullptr) {
        // A module that is there but does not load is not looked for anywhere else.
        reason = QStringLiteral("%1 does not load (%2), and no other copy is tried")
                     .arg(place, QString::fromLocal8Bit(dlerror()));
    } else if (void* function = dlsym(opened, entry)) {
        // The raw symbol is returned; the caller casts it to the entry's function type, as
        // Printing.cpp does with PrintModuleEntry.
        return function;
    } else {
        reason = QStringLiteral("%1 has no %2, and no other copy is tried")
                     .arg(place, QLatin1String(entry));
    }
    // Each failure logs one line with the module, the reason and `withoutIt`, such as "No print
    // module (none at …): printing is off".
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
