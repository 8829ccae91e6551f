/*
 * Loads the media module once, on the first call from any thread, through a function-local static.
 * mediaBackend returns its backend or nullptr, and mediaBackendMissing returns the loader's reason
 * only when no backend exists.
 */
#include "MediaBackend.h"

namespace talvor::platform {
namespace {

struct Loaded {
    MediaBackend* backend = nullptr;
    QString missing;
};

Loaded loadBackend() {
    Loaded loaded;
    auto entry = reinterpret_cast<MediaModuleEntry>(
        openModuleEntry(kMediaModule, kMediaModuleEntry,
                        QStringLiteral("sounds, recording and videos are off"), &loaded.missing));
    loaded.backend = entry != nullptr ? entry(&logFromModule) : nullptr;
    return loaded;
}

const Loaded& loaded() {
    static const Loaded module = loadBackend();
    return module;
}

}  // namespace

MediaBackend* mediaBackend() {
    return loaded().backend;
}

QString mediaBackendMissing() {
    return loaded().backend != nullptr ? QString() : loaded().missing;
}

}  // namespace talvor::platform
