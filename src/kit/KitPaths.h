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

// The build tree `program` lies in: the nearest folder above it that holds a CMakeCache.txt,
// where the build put the modules the program loads. Only folders that no other user can
// change count (owned by this user or root, not writable by all): an installed program never
// loads from a folder someone else could make. Build paths are never compiled in.
std::optional<std::filesystem::path> buildTreeOf(const std::filesystem::path& program);

}  // namespace talvor::kit
