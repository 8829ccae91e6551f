#include "kit/network/NetworkModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kit/KitLog.h"
#include "kit/KitPaths.h"

namespace talvor::kit::net {
namespace {

namespace fs = std::filesystem;

// The one place the module is opened from: the variable's file when set, else the program's
// own module folder (KitPaths.h); empty when the program's own file cannot be read.
std::string modulePlace() {
    if (const char* chosen = std::getenv("TALVOR_NETWORK_MODULE");
        chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (moduleFolderOf(program, TALVOR_NETWORK_MODULE_BUILD_FOLDER) /
            TALVOR_NETWORK_MODULE_NAME)
        .string();
}

// The module at `place`, or why it cannot be used.
struct Opened {
    const NetworkModule* module = nullptr;
    std::string failure;
};

// A module that is there but does not load is not looked for anywhere else.
Opened openAt(const std::string& place) {
    std::error_code error;
    if (place.empty()) {
        return {nullptr, "the program's own file cannot be read"};
    }
    if (!fs::exists(place, error)) {
        return {nullptr, "none at " + place};
    }
    // Never closed: transfers may still be ending while the process exits.
    void* opened = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
        const char* why = dlerror();
        return {nullptr, place + " does not load (" + (why != nullptr ? why : "no reason given") +
                             "), and no other copy is tried"};
    }
    if (auto entry = reinterpret_cast<NetworkModuleEntry>(dlsym(opened, kNetworkModuleEntry))) {
        const NetworkModule* module = entry();
        return {module, module != nullptr ? std::string() : place + " gave no module"};
    }
    return {nullptr, place + " has no " + kNetworkModuleEntry + ", and no other copy is tried"};
}

const NetworkModule* load() {
    const Opened opened = openAt(modulePlace());
    if (opened.module == nullptr) {
        log(KitLogLevel::Error,
            "No network module (" + opened.failure + "): the kit's network is off");
    }
    return opened.module;
}

}  // namespace

std::string networkModulePath() {
    const std::string place = modulePlace();
    std::error_code error;
    return !place.empty() && fs::exists(place, error) ? place : std::string();
}

const NetworkModule* networkModule() {
    static const NetworkModule* const module = load();
    return module;
}

}  // namespace talvor::kit::net
