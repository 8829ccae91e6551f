/*
 * Keeps a report tree under the caches folder at com.wreckord.data/<namespace>, whose active,
 * pending, processing and prepared folders report folders pass through. Items move between them by
 * renaming without replacing anything, and deletion first renames an item to a hidden ".discarded"
 * name so listings stop seeing it before it is gone. Listings skip hidden entries and are sorted,
 * so callers visit entries in a fixed order. Folders are created owner-only.
 */
#include "crash/WRKFileManager.h"
#include "kit/KitPaths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "kit/KitLog.h"
#include "kit/MainBundle.h"

namespace talvor::crash {
namespace fs = std::filesystem;
namespace {

// The user's own: reports hold exception texts, paths and the install's identity.
constexpr fs::perms kFolderPermissions = fs::perms::owner_all;

// An empty file name, as from a path ending in a separator, also counts as hidden.
bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name.front() == '.';
}

// Renames without ever replacing what is at `to`.
bool renameNoReplace(const fs::path& from, const fs::path& to, std::string& error) {
    // With RENAME_NOREPLACE the call fails with EEXIST when `to` exists, so nothing is
    // overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
        std::error_code ec;
        // symlink_status also counts a dangling link at `to` as present.
        if (fs::exists(fs::symlink_status(to, ec))) {
            error = std::strerror(EEXIST);
            return false;
        }
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        }
    }
    // errno still holds the cause from whichever rename call failed last.
    error = std::strerror(errno);
    return false;
}

}  // namespace

// rootPath_ reads the member because the parameter has already been moved from; this relies on
// pathNamespace_ being declared before rootPath_.
WRKFileManager::WRKFileManager(const fs::path& cachesFolder, std::string pathNamespace)
    : pathNamespace_(std::move(pathNamespace)),
      rootPath_(cachesFolder / "com.wreckord.data" / pathNamespace_) {}

fs::path WRKFileManager::cachesFolder() {
    return kit::userCachesFolder();
}

WRKFileManager WRKFileManager::standard() {
    return WRKFileManager(cachesFolder(), kit::MainBundle::main()->bundleIdentifier().value_or(""));
}

bool WRKFileManager::createDirectoryAtPath(const fs::path& path) const {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return true;
    }
    // Each new folder, intermediate ones included, gets rwx------.
    fs::path partial;
    // Iterating "/a/b" yields "/", "a", "b", so partial becomes "/", "/a", "/a/b"; folders that
    // already exist are skipped and keep their permissions.
    for (const fs::path& part : path) {
        partial /= part;
        if (fs::is_directory(partial, ec)) {
            continue;
        }
        // create_directory also returns false when the folder already exists, so a folder that
        // appeared in the meantime is accepted.
        if (!fs::create_directory(partial, ec) && !fs::is_directory(partial)) {
            kit::log("[FileManager] Unable to create directory " + path.string() + ": " +
                     (ec ? ec.message() : std::string("not a folder")));
            return false;
        }
        fs::permissions(partial, kFolderPermissions, ec);
    }
    return true;
}

bool WRKFileManager::removeItemAtPath(const fs::path& path) const {
    std::error_code ec;
    // remove_all reports failure as -1, as well as through ec.
    if (fs::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec) {
        kit::log("[FileManager] Failed to remove file '" + path.string() + "' : " + ec.message());
        return false;
    }
    return true;
}

namespace {

constexpr std::string_view kDiscardedSuffix = ".discarded";

}  // namespace

bool WRKFileManager::discardItemAtPath(const fs::path& path) const {
    // For "/r/a/report" this gives "/r/a/.report.discarded", which listings skip as hidden.
    const fs::path hidden =
        path.parent_path() / ("." + path.filename().string() + std::string(kDiscardedSuffix));
    std::error_code ec;
    fs::remove_all(hidden, ec);  // an earlier removal of the same name that was cut short
    // On success the error_code overload clears ec, so only a rename failure is checked below.
    fs::rename(path, hidden, ec);
    if (ec) {
        kit::log("[FileManager] Failed to remove file '" + path.string() + "' : " + ec.message());
        return false;
    }
    return removeItemAtPath(hidden);
}

void WRKFileManager::removeDiscardedItemsInDirectory(const fs::path& folder) const {
    std::vector<fs::path> left;
    std::error_code ec;
    // Matches are collected first and removed after the loop, so the folder is not changed while
    // it is being iterated; iteration stops at the first error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (isHidden(it->path()) && it->path().filename().string().ends_with(kDiscardedSuffix)) {
            left.push_back(it->path());
        }
    }
    for (const fs::path& path : left) {
        removeItemAtPath(path);
    }
}

bool WRKFileManager::removeContentsOfDirectoryAtPath(const fs::path& path) const {
    bool all = true;
    enumerateFilesInDirectory(path, [&](const fs::path& entry, const std::string&) {
        // The removal comes first in the expression so that every entry is attempted even after
        // one fails.
        all = removeItemAtPath(entry) && all;
    });
    return all;
}

bool WRKFileManager::moveItemAtPath(const fs::path& path, const fs::path& folder) const {
    if (path.empty() || folder.empty()) {
        kit::log("[FileManager] Failed to move file, inputs invalid");
        return false;
    }
    std::string error;
    // Fails, rather than overwriting, when the folder already holds an entry of that name.
    if (!renameNoReplace(path, folder / path.filename(), error)) {
        kit::log("[FileManager] Failed to move file: " + path.string() + ": " + error);
        return false;
    }
    return true;
}

void WRKFileManager::enumerateFilesInDirectory(
    const fs::path& folder,
    const std::function<void(const fs::path&, const std::string&)>& block) const {
    for (const fs::path& entry : contentsOfDirectory(folder)) {
        // "report.json" gives "json"; a name without an extension gives an empty string.
        std::string extension = entry.extension().string();
        if (!extension.empty()) {
            extension.erase(0, 1);
        }
        block(entry, extension);
    }
}

bool WRKFileManager::moveItemsFromDirectory(const fs::path& source, const fs::path& target) const {
    bool all = true;
    enumerateFilesInDirectory(source, [&](const fs::path& entry, const std::string&) {
        // After the first failed move the rest are left where they are, and false is returned.
        if (all) {
            all = moveItemAtPath(entry, target);
        }
    });
    return all;
}

std::optional<std::uint64_t> WRKFileManager::fileSizeAtPath(const fs::path& path) const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        kit::log("[Client] Unable to read file size: " + ec.message());
        return std::nullopt;
    }
    return size;
}

std::vector<fs::path> WRKFileManager::contentsOfDirectory(const fs::path& folder) const {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isHidden(it->path())) {
            entries.push_back(it->path());
        }
    }
    // Sorted by path, so every caller sees the same order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<fs::path> WRKFileManager::activePathContents() const {
    return contentsOfDirectory(activePath());
}

std::vector<fs::path> WRKFileManager::processingPathContents() const {
    return contentsOfDirectory(processingPath());
}

std::vector<fs::path> WRKFileManager::preparedPathContents() const {
    return contentsOfDirectory(preparedPath());
}

bool WRKFileManager::prepareForNewLaunch() const {
    return createDirectoryAtPath(activePath()) && createDirectoryAtPath(processingPath()) &&
           createDirectoryAtPath(preparedPath());
}

std::optional<fs::path> WRKFileManager::setupNewPathForExecutionIdentifier(
    const std::string& identifier) const {
    // Rejects names that would escape the active folder or be hidden from listings.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.') {
        kit::log("[FileManager] Unable to create directory for execution identifier \"" +
                 identifier + "\"");
        return std::nullopt;
    }
    fs::path path = activePath() / identifier;
    if (!createDirectoryAtPath(path)) {
        return std::nullopt;
    }
    return path;
}

void WRKFileManager::removeLegacyDirectories() const {
    std::error_code ec;
    // A "sendable" entry marks the old layout; the whole root, current folders included, is then
    // removed.
    if (!fs::exists(fs::symlink_status(rootPath_ / "sendable", ec))) {
        return;
    }
    if (!removeItemAtPath(rootPath_)) {
        kit::log("[Wreckord:FileManager] Unable to remove legacy directory structure " +
                 rootPath_.string());
        return;
    }
    kit::log("[Wreckord:FileManager] Removed legacy structure at " + rootPath_.string());
}

bool WRKFileManager::moveProcessingContentsToPrepared() const {
    return moveItemsFromDirectory(processingPath(), preparedPath());
}

bool WRKFileManager::movePendingToProcessing() const {
    return moveItemsFromDirectory(pendingPath(), processingPath());
}

bool WRKFileManager::removeContentsOfProcessingPath() const {
    return removeContentsOfDirectoryAtPath(processingPath());
}

bool WRKFileManager::removeContentsOfPendingPath() const {
    return removeContentsOfDirectoryAtPath(pendingPath());
}

bool WRKFileManager::removeContentsOfAllPaths() const {
    // Each folder is emptied even if an earlier one failed.
    bool all = removeContentsOfDirectoryAtPath(processingPath());
    all = removeContentsOfDirectoryAtPath(pendingPath()) && all;
    all = removeContentsOfDirectoryAtPath(preparedPath()) && all;
    all = removeContentsOfDirectoryAtPath(activePath()) && all;
    return all;
}

}  // namespace talvor::crash
