#pragma once

#include "AppleInterfaceStyle.h"
#include "platform/Date.h"
#include "platform/LocationService.h"
#include "platform/ProcessLauncher.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace talvor {

// What the pane asks of the application above it.
struct SwitchLightDarkDelegate {
    std::function<void(int code)> UpdateMenu;  // 11: the light/dark items
    std::function<void()> openLocationSystemPrefrences;
    // False when nothing could show it; empty: the desktop's browser.
    std::function<bool(const QUrl& url)> openURL;
    // Shows the warning when the position is refused; empty: a message box.
    std::function<void(const QString& informativeText)> showLocationDeniedAlert;
    // Makes the position source; empty: LocationService::create.
    std::function<std::unique_ptr<platform::LocationService>()> makeLocationManager;
};

// The light/dark setting without its view: the mode (Off, Manual, SunSetRise, Custom) in
// "AppearanceSwitch", the two times of the custom mode, the hand-set appearance, the position
// for the sunrise mode, and whether the time menu shows the light/dark command. The settings
// pane shows it and hands it the user's choices; `changed` tells the pane to show it again.
class SwitchLightDarkVC : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kHelpHost = "https://larkspindle.com";

    // `view` holds the controller and carries its alerts.
    explicit SwitchLightDarkVC(SwitchLightDarkDelegate delegate = {}, QWidget* view = nullptr);
    ~SwitchLightDarkVC() override;

    // The defaults of the custom times: 06:00 and 18:00 on 2019-01-11 in the current zone.
    // The desktop's location settings (GNOME Settings' Location page; KDE has none): what the
    // denied alert leads to.
    static const QList<platform::SettingsCommand>& locationSettings();
    static Date defaultLightModeTime();
    static Date defaultDarkModeTime();

    // Actions.
    void switchAppearanceAt(int row);
    void switchSelectedApperanceMode(int segment);
    void lightmodeTime(const QDateTime& time);
    void darkmodeTime(const QDateTime& time);
    void showLightDarkModeMenu(Qt::CheckState state);
    void helpButtonClicked();
    void OnVersionNoClicked();

    // The location delegate.
    void didUpdateLocation(double latitude, double longitude);
    void didFailWithError(const QString& error);
    void didChangeAuthorization(platform::LocationService::Authorization status);

    // What the pane shows. The stored mode's row (0 Off, 1 Manual, 2 SunSetRise, 3 Custom);
    // none before a mode is stored.
    std::optional<int> selectedRow() const;
    bool segmentEnabled() const { return selectedRow() == 1; }
    bool timesShown() const { return selectedRow() == 3; }
    // The stored custom times, or their defaults.
    Date lightTime() const;
    Date darkTime() const;
    // The desktop's appearance as last heard (0 light, 1 dark); none while the mode is off
    // from the start.
    std::optional<int> shownSegment() const { return shownSegment_; }
    platform::LocationService* locationManager() const { return locationManager_.get(); }
    // Under the modes, with sunset to sunrise chosen: why no position comes and what that
    // means (the last one known is used, or the look does not switch); empty while one comes.
    QString positionNote() const;
    // While a mode switches the look: that the desktop's own setting cannot be changed, so only
    // Talvor's windows switch; empty while the desktop follows.
    QString desktopNote() const;

  signals:
    void changed();

  private:
    void listenForChanges();
    ChangeReactorResponse react(AppleInterfaceStyle style);
    void startLocationUpdates();
    void openPage(const QString& path);

    SwitchLightDarkDelegate delegate_;
    QPointer<QWidget> view_;
    std::optional<int> shownSegment_;
    std::unique_ptr<platform::LocationService> locationManager_;
    QString positionUnavailable_;  // why the desktop gives no position, while it does not
    AppearanceObservation reactor_;
};

}  // namespace talvor
