/*
 * Chooses the process-wide sound system: the media backend's when that module loads, or else a
 * silent one that refuses every file and tells the user why. isSoundFile accepts a path only when
 * it is a readable file whose detected type is audio.
 */
#include "SoundPlayer.h"

#include "MediaBackend.h"
#include "SharedInstance.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace talvor::platform {
namespace {
// Without the media module: every sound is one that cannot be read, and the windows that
// would play one say why.
class NoSoundSystem : public SoundSystem {
  public:
    explicit NoSoundSystem(QString why) : why_(std::move(why)) {}
    std::shared_ptr<SoundPlayer> soundWithContentsOfFile(const QString&) override {
        return nullptr;
    }
    std::optional<QString> defaultAlertOutputDeviceIdentifier() const override {
        return std::nullopt;
    }
    std::optional<QString> unavailable() const override {
        return QStringLiteral(
                   "No sound can be played: Talvor's sound support could not be loaded "
                   "(%1). Installing Talvor again may mend it.")
            .arg(why_);
    }

  private:
    QString why_;
};

// A type counts when its own name, or any type it inherits from, is under audio/, so a type
// declared under another prefix that derives from an audio type is still accepted.
bool isAudioType(const QMimeType& type) {
    if (type.name().startsWith(QLatin1String("audio/"))) {
        return true;
    }
    for (const QString& parent : type.allAncestors()) {
        if (parent.startsWith(QLatin1String("audio/"))) {
            return true;
        }
    }
    return false;
}
}  // namespace

SoundSystem& SoundSystem::shared() {
    return SharedInstance<SoundSystem>::getOr([]() -> SoundSystem& {
        // Never destroyed: sounds may still be finishing while the process exits.
        static SoundSystem* real = []() -> SoundSystem* {
            if (MediaBackend* media = mediaBackend()) {
                return &media->sounds();
            }
            return new NoSoundSystem(mediaBackendMissing());
        }();
        return *real;
    });
}

void SoundSystem::setShared(SoundSystem* system) {
    SharedInstance<SoundSystem>::setStandIn(system);
}

bool isSoundFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    // One database serves every call; given file info, mimeTypeForFile looks at both the name and
    // the contents.
    static const QMimeDatabase db;
    return isAudioType(db.mimeTypeForFile(info));
}

}  // namespace talvor::platform
