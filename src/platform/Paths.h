#pragma once

#include <QString>

namespace talvor::platform {

// The application's folders, following the XDG base-directory variables at every call so
// that tests can point them at temporary folders.
class Paths {
  public:
    // $XDG_CONFIG_HOME/talvor: the preference domains.
    static QString configDir();
    // $XDG_DATA_HOME/talvor: the per-user Application Support folder.
    static QString dataDir();
    // $XDG_CACHE_HOME/talvor: the Caches folder.
    static QString cacheDir();
    // The program's data folder, talvor/ in the shared-data folder beside the running program
    // (read-only for users); the variable TALVOR_SYSTEM_DATA_DIR overrides it.
    static QString systemDataDir();
    // The shared-data folder of the program `executable` (its data and icons): where the build
    // was configured to install it (CMAKE_INSTALL_DATADIR), relative to the program's folder.
    static QString shareDirOf(const QString& executable);
    // The data root of the program `executable`, where desktops look for its icons
    // (CMAKE_INSTALL_DATAROOTDIR, share/): the same folder as shareDirOf's unless a packager
    // put the data elsewhere.
    static QString dataRootDirOf(const QString& executable);
    // The user's home folder.
    static QString homeDir();

    // Creates a folder and its parents; true when it exists afterwards.
    static bool makePath(const QString& dir);
};

}  // namespace talvor::platform
