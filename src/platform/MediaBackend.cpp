#include "MediaBackend.h"

namespace talvor::platform {
namespace {

MediaBackend* loadBackend() {
    auto entry = reinterpret_cast<MediaModuleEntry>(openModuleEntry(
        kMediaModule, kMediaModuleEntry, QStringLiteral("sounds, recording and videos are off")));
    return entry != nullptr ? entry(&logFromModule) : nullptr;
}

}  // namespace

MediaBackend* mediaBackend() {
    static MediaBackend* const backend = loadBackend();
    return backend;
}

}  // namespace talvor::platform
