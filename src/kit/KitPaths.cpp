#include "kit/KitPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace talvor::kit {

std::filesystem::path userHomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return home;
    }
    // Started without HOME (env -i, some service starters): the account's own home, never a
    // shared folder such as /tmp where another user could have made ours first; else
    // nothing to write to: the kits go without files.
    return accountHomeFolder().value_or("/");
}

std::optional<std::filesystem::path> accountHomeFolder() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::nullopt;
}

std::filesystem::path userCachesFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        return std::filesystem::path(cache) / "talvor";
    }
    return userHomeFolder() / ".cache" / "talvor";
}

namespace {

// Owned by this user or root, and writable by nobody else but its group.
bool ownFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_uid == ::getuid() || info.st_uid == 0) && (info.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::optional<std::filesystem::path> buildTreeOf(const std::filesystem::path& program) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(program, error);
    if (error) {
        return std::nullopt;
    }
    for (std::filesystem::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (!ownFolder(folder)) {
            return std::nullopt;
        }
        struct stat cache {};
        if (::lstat((folder / "CMakeCache.txt").c_str(), &cache) == 0 && S_ISREG(cache.st_mode) &&
            (cache.st_uid == ::getuid() || cache.st_uid == 0)) {
            return folder;
        }
        if (folder == folder.root_path()) {
            return std::nullopt;
        }
    }
}

}  // namespace talvor::kit
