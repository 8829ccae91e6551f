/*
 * Reads the application's property list into InfoDictionary wrappers and finds where that file
 * lives. The environment variable comes first, then talvor/Info.plist under the program's data
 * folder, found through /proc/self/exe. mainBundleInfoDictionary chains path lookup, bounded read
 * and parsing, and any failure becomes nullopt. The typed getters go through value and return
 * nullopt when the key is absent or holds another kind.
 */
#include "kit/InfoDictionary.h"

#include <cstdlib>
#include <system_error>

#include "kit/FileBytes.h"
#include "kit/KitPaths.h"

namespace talvor::kit {

std::optional<InfoDictionary> InfoDictionary::fromData(std::string_view bytes) {
    auto root = PropertyList::parse(bytes);
    if (!root || root->dictionary() == nullptr) {
        return std::nullopt;
    }
    return InfoDictionary(*root->dictionary());
}

std::optional<InfoDictionary> InfoDictionary::fromFile(const std::filesystem::path& path) {
    const auto bytes = readRegularFile(path);
    // The read is capped at kKitFileCap with links followed, and the reason for any refusal is
    // lost.
    return bytes ? fromData(*bytes) : std::nullopt;
}

std::optional<InfoDictionary> InfoDictionary::dictionary(const std::string& key) const {
    const PlistValue* item = value(key);
    if (item == nullptr || item->dictionary() == nullptr) {
        return std::nullopt;
    }
    return InfoDictionary(*item->dictionary());
}

std::optional<std::string> InfoDictionary::string(const std::string& key) const {
    const PlistValue* item = value(key);
    if (item == nullptr || item->string() == nullptr) {
        return std::nullopt;
    }
    return *item->string();
}

const PlistValue* InfoDictionary::value(const std::string& key) const {
    return find(values_, key);
}

namespace {

std::optional<std::filesystem::path> configuredInfoPlist() {
    const char* configured = std::getenv("TALVOR_INFO_PLIST");
    // An empty value counts as unset.
    if (configured == nullptr || *configured == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(configured);
}

}  // namespace

std::filesystem::path mainBundleInfoPlistPlace() {
    namespace fs = std::filesystem;
    if (auto configured = configuredInfoPlist()) {
        return *configured;
    }
    std::error_code error;
    // Without /proc this fails, and the empty path returned stands for "no place".
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // A data folder of /opt/x/share gives /opt/x/share/talvor/Info.plist.
    return dataFolderOf(program) / "talvor/Info.plist";
}

std::optional<std::filesystem::path> mainBundleInfoPlistPath() {
    namespace fs = std::filesystem;
    if (auto configured = configuredInfoPlist()) {
        // An explicit choice is never second-guessed.
        return configured;
    }
    std::error_code error;
    // The error_code form keeps a failed stat from throwing; it then counts as no file.
    // is_regular_file follows links.
    if (fs::path own = mainBundleInfoPlistPlace();
        !own.empty() && fs::is_regular_file(own, error)) {
        return own;
    }
    return std::nullopt;
}

std::optional<InfoDictionary> mainBundleInfoDictionary() {
    const auto path = mainBundleInfoPlistPath();
    return path ? InfoDictionary::fromFile(*path) : std::nullopt;
}

}  // namespace talvor::kit
