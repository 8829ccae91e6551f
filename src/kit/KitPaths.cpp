#include "kit/KitPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string_view>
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

// A regular file owned by this user or root and writable by nobody else but its group, that
// holds this build's id.
bool holdsOurBuildId(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_uid != ::getuid() && info.st_uid != 0) || (info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    // An id and its line end; more is not ours.
    std::array<char, 128> bytes{};
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), bytes.size());
    std::string_view id(bytes.data(), static_cast<std::size_t>(in.gcount()));
    if (id.ends_with('\n')) {
        id.remove_suffix(1);
    }
    return id == kBuildTreeId;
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
        if (holdsOurBuildId(folder / kBuildTreeIdFile)) {
            return folder;
        }
        if (folder == folder.root_path()) {
            return std::nullopt;
        }
    }
}

std::filesystem::path programLibraryFolderOf(const std::filesystem::path& program) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    return ((error ? program : absolute).parent_path() / ".." / TALVOR_INSTALL_LIBDIR / "talvor")
        .lexically_normal();
}

std::filesystem::path moduleFolderOf(const std::filesystem::path& program,
                                     const std::filesystem::path& buildFolder) {
    if (const std::optional<std::filesystem::path> build = buildTreeOf(program)) {
        return *build / buildFolder;
    }
    return programLibraryFolderOf(program);
}

std::filesystem::path dataFolderOf(const std::filesystem::path& program) {
    if (const std::optional<std::filesystem::path> build = buildTreeOf(program)) {
        return (*build / TALVOR_DATA_BUILD_FOLDER).lexically_normal();
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    return ((error ? program : absolute).parent_path() / TALVOR_SHARE_FROM_PROGRAM)
        .lexically_normal();
}

}  // namespace talvor::kit
