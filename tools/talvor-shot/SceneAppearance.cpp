/*
 * Gives every scene of a run one fixed light or dark look. The constructor records the look in a
 * file-wide flag and builds an appearance service. That service reports the fixed look, ignores
 * change handlers and refuses switches. The constructor then installs the service as the shared
 * one, and the destructor uninstalls it. isDark and giveTo read the flag, not the service, so they
 * answer even without a live object.
 */
#include "SceneAppearance.h"

#include "foundation/FoundationKeys.h"
#include "platform/DesktopAppearance.h"
#include "platform/UserDefaults.h"
#include "services/AppleInterfaceStyle.h"

#include <QDir>
#include <QTemporaryDir>

namespace talvor::shot {
namespace {

// Set by each constructor; the last SceneAppearance built decides what isDark and giveTo report.
bool gDark = false;

class StillLook : public platform::AppearanceSource {
  public:
    explicit StillLook(bool dark) : dark_(dark) {}
    std::optional<bool> isDark() override { return dark_; }
    // The handler is dropped, so the reported look never changes during a run.
    void setChangeHandler(ChangeHandler) override {}

  private:
    bool dark_;
};

class NoSwitch : public platform::AppearanceSetter {
  public:
    // Returns false for every request, so no scene can switch the look.
    bool setDark(bool) override { return false; }
};

}  // namespace

SceneAppearance::SceneAppearance(bool dark) {
    gDark = dark;
    // The service remembers the look in the cache folder: a folder of its own, not the user's.
    const QTemporaryDir cache;
    const QByteArray userCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QDir(cache.path()).filePath(QStringLiteral("cache")).toUtf8());
    service_ = std::make_unique<AppearanceService>(std::make_unique<StillLook>(dark),
                                                   std::make_unique<NoSwitch>());
    // The variable is restored right after the service is built, so only the service's
    // construction sees the temporary path.
    if (userCache.isNull()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", userCache);
    }
    AppearanceService::setShared(service_.get());
}

SceneAppearance::~SceneAppearance() {
    AppearanceService::setShared(nullptr);
}

bool SceneAppearance::isDark() {
    return gDark;
}

void SceneAppearance::giveTo(platform::UserDefaults& defaults) {
    // A dark look stores "Dark"; a light one stores a null QVariant.
    defaults.setGlobalValue(keys::AppleInterfaceStyle,
                            gDark ? QVariant(QStringLiteral("Dark")) : QVariant());
}

}  // namespace talvor::shot
