#pragma once

#include <filesystem>
#include <optional>

// Folders the kit keeps its files in.
namespace talvor::kit {

// The user's home: $HOME (an absolute value only), else the account's home folder.
std::filesystem::path userHomeFolder();
// The account's home folder as the password database names it; nullopt without an
// absolute one.
std::optional<std::filesystem::path> accountHomeFolder();

// The user's cache folder for this program: $XDG_CACHE_HOME/talvor (an absolute value only),
// else ~/.cache/talvor.
std::filesystem::path userCachesFolder();

// The build tree that built this program, when `program` lies in it: the nearest folder above
// it whose id file (kBuildTreeIdFile) holds the id this build compiled in (kBuildTreeId). A
// folder that merely looks like a build tree (a CMakeCache.txt) is not it. Only folders and
// files that no other user can change count (owned by this user or root, not writable by
// all). Build paths are never compiled in.
std::optional<std::filesystem::path> buildTreeOf(const std::filesystem::path& program);

// The folder of the program's own libraries and modules as installed or moved, relative to
// `program`: `<its folder>/../<libdir>/talvor`.
std::filesystem::path programLibraryFolderOf(const std::filesystem::path& program);

// The one folder `program` opens a module from: in the build tree that built it, the module's
// `buildFolder` (relative to the tree's top); anywhere else its own library folder. Never a
// folder of the configured prefix, where another install may lie.
std::filesystem::path moduleFolderOf(const std::filesystem::path& program,
                                     const std::filesystem::path& buildFolder);

// The folder `program` reads its data from (the shared-data folder that holds talvor/), by the
// rule of its modules: in the build tree that built it, the build's data folder (the one
// beside the tree's program); anywhere else the one an install places relative to the
// program's folder (CMAKE_INSTALL_DATADIR as seen from CMAKE_INSTALL_BINDIR). Never the
// configured prefix's, where another install may lie.
std::filesystem::path dataFolderOf(const std::filesystem::path& program);

// This build tree's id, and the name of the file at the tree's top that holds it (both made by
// the configure).
extern const char kBuildTreeId[];
extern const char kBuildTreeIdFile[];

}  // namespace talvor::kit
