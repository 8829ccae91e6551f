/*
 * Opens the settings window on a chosen pane over in-memory defaults that carry the run's look.
 * Parts owns the store, the defaults built on it, a delegate that does nothing, and the window
 * host. The constructor installs those defaults as the standard ones before building the host. The
 * destructor destroys the host before clearing them.
 */
#include "SettingsScene.h"
#include "SceneAppearance.h"

#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "shell/SettingsWindowHost.h"

#include <QDesktopServices>

namespace talvor::shot {

namespace {

// The picture needs no calendar, alarm editor or browser.
class StillDelegate : public SettingsWindowHostDelegate {
  public:
    void SetAlarmPrefSetControllerDelegate(AlarmEditor*) override {}
    QWidget* minnowCalendarWindow() override { return nullptr; }
    // Reports success without opening anything.
    bool openURL(const QUrl&) override { return true; }
};

}  // namespace

// Member order matters: defaults is built on store, and host, declared last, is destroyed before
// the delegate and defaults it uses.
struct SettingsScene::Parts {
    platform::MemoryPreferenceStore store;
    platform::UserDefaults defaults{store};
    StillDelegate delegate;
    std::unique_ptr<SettingsWindowHost> host;
};

SettingsScene::SettingsScene(PaneTag tag) : parts_(std::make_unique<Parts>()) {
    // The look goes into the defaults before they are made standard and before the host reads
    // them.
    SceneAppearance::giveTo(parts_->defaults);
    platform::UserDefaults::setStandard(&parts_->defaults);
    parts_->host = std::make_unique<SettingsWindowHost>(parts_->delegate, PaneFactory::standard());
    parts_->host->doOnMain(tag);
}

SettingsScene::~SettingsScene() {
    // The host goes first, so the window never runs while the standard defaults are null.
    parts_->host.reset();
    platform::UserDefaults::setStandard(nullptr);
}

SettingsWindowHost& SettingsScene::host() {
    return *parts_->host;
}

QWidget& SettingsScene::window() {
    return *parts_->host->window();
}

}  // namespace talvor::shot
