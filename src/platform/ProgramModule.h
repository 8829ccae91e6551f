#pragma once

#include <QString>

#include <vector>

namespace talvor::platform {

// A module of the program's own (a library of the features that need large libraries), opened
// at the first use of what it holds: a start of the program does not load those libraries.
struct ProgramModule {
    // What the log line calls it: "No <name> module (...)".
    const char* name;
    // Its file, as the build and the install name it.
    const char* fileName;
    // Its folder in a build tree, relative to the tree's top.
    const char* buildFolder;
    // The environment variable that, when set, names the one place to look.
    const char* variable;
};

// Sounds, recordings and videos (MediaBackend.h); speech (SpeechEngine.h); the position
// (LocationService.h); printing (Printing.h); HTTP requests and loopback servers (WebClient.h).
extern const ProgramModule kMediaModule;
extern const ProgramModule kSpeechModule;
extern const ProgramModule kPositionModule;
extern const ProgramModule kPrintModule;
extern const ProgramModule kWebModule;
// All of them, for what copies the program with its modules.
std::vector<const ProgramModule*> programModules();

// The file the module is opened from: its variable's file, else the program's own module folder
// (kit/KitPaths.h) holds it; empty when that file is not there.
QString modulePath(const ProgramModule& module);

// Opens the module and answers its exported function `entry`; nullptr, said in one log line
// that ends with `withoutIt` (what is off then), when it cannot be opened. The module is never
// closed: what it made may outlive every caller. Callers call this once per module. `why`, when
// given, takes the reason it could not be opened, for a message to the user.
void* openModuleEntry(const ProgramModule& module, const char* entry, const QString& withoutIt,
                      QString* why = nullptr);

// The function a module logs through: the program's log.
void logFromModule(const QString& line);

// The folder of the program's own libraries and modules in an installed layout, for the
// program `executable` (`<bin>/../lib/talvor`).
QString programLibraryFolder(const QString& executable);

}  // namespace talvor::platform
