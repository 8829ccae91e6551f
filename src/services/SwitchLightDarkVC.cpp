/*
 * Keeps the light/dark settings in the user defaults and turns the pane's choices into them: the
 * mode string, the custom times and the last known latitude and longitude. The constructor
 * subscribes to the desktop's appearance changes and, when the stored mode is sunset to sunrise,
 * starts location updates. Actions write the defaults and emit changed; the location callbacks
 * store the position, keep the reason no position comes, and on denial alert the user and lead to
 * the location settings. The notes are derived from the stored mode, the appearance service and
 * that reason.
 */
#include "SwitchLightDarkVC.h"

#include "Manual.h"
#include "SystemEventNames.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>

namespace talvor {
namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// A whole hour on a fixed day in the clock's current zone: 6 gives 06:00 in that zone.
Date defaultTime(int hour) {
    const QTimeZone zone = platform::Clock::shared().currentZone();
    return Date::fromQDateTime(QDateTime(QDate(2019, 1, 11), QTime(hour, 0), zone));
}

// Only a stored QDateTime counts; a missing key or a value of any other type gives nullopt, so
// callers fall back to the defaults.
std::optional<Date> storedDate(const QString& key) {
    const QVariant v = defaults().objectForKey(key);
    if (v.typeId() != QMetaType::QDateTime) {
        return std::nullopt;
    }
    return Date::fromQDateTime(v.toDateTime());
}

// The rows of the modes, in the order the pane lists them.
int rowOf(const QString& mode) {
    // Off and any unknown string give row 0, matching the order of the modes in
    // switchAppearanceAt.
    if (mode == kAppearanceSwitchCustom) {
        return 3;
    }
    if (mode == kAppearanceSwitchSunSetRise) {
        return 2;
    }
    return mode == kAppearanceSwitchManual ? 1 : 0;
}

}  // namespace

SwitchLightDarkVC::SwitchLightDarkVC(SwitchLightDarkDelegate delegate, QWidget* view)
    : QObject(view), delegate_(std::move(delegate)), view_(view) {
    setObjectName(QStringLiteral("SwitchLightDarkVC"));
    listenForChanges();
    // An absent mode is nullopt, which never equals 2, so no updates start before a mode is
    // stored.
    if (selectedRow() == 2) {
        startLocationUpdates();
    }
}

SwitchLightDarkVC::~SwitchLightDarkVC() = default;

const QList<platform::SettingsCommand>& SwitchLightDarkVC::locationSettings() {
    return platform::LocationService::desktopSettings();
}

Date SwitchLightDarkVC::defaultLightModeTime() {
    return defaultTime(6);
}

Date SwitchLightDarkVC::defaultDarkModeTime() {
    return defaultTime(18);
}

std::optional<int> SwitchLightDarkVC::selectedRow() const {
    // An absent key is told apart from a stored unknown mode, which rowOf maps to row 0.
    if (!defaults().objectForKey(kAppearanceSwitchKey).isValid()) {
        return std::nullopt;
    }
    return rowOf(defaults().stringForKey(kAppearanceSwitchKey));
}

Date SwitchLightDarkVC::lightTime() const {
    return storedDate(kLightModeTimeKey).value_or(defaultLightModeTime());
}

Date SwitchLightDarkVC::darkTime() const {
    return storedDate(kDarkModeTimeKey).value_or(defaultDarkModeTime());
}

void SwitchLightDarkVC::listenForChanges() {
    // The reactor may call back after the pane is gone; the guarded pointer then answers with
    // stopListeningForChanges.
    QPointer<SwitchLightDarkVC> self(this);
    // The handle lives with the pane: a closed pane no longer reacts.
    reactor_ = AppleInterfaceStyle::listenForChanges(true, [self](AppleInterfaceStyle style) {
        return self ? self->react(style) : ChangeReactorResponse::stopListeningForChanges;
    });
}

ChangeReactorResponse SwitchLightDarkVC::react(AppleInterfaceStyle style) {
    const QString mode = defaults().stringForKey(kAppearanceSwitchKey);
    // While Off, shownSegment_ is left as it was, so it stays empty if the mode was off from the
    // start.
    if (mode == kAppearanceSwitchOff) {
        return ChangeReactorResponse::continueListeningForChanges;
    }
    // The style is already in force: it is not assigned again.
    shownSegment_ = style == AppleInterfaceStyle::dark ? 1 : 0;
    emit changed();
    return ChangeReactorResponse::continueListeningForChanges;
}

void SwitchLightDarkVC::switchAppearanceAt(int row) {
    static const QString modes[] = {kAppearanceSwitchOff, kAppearanceSwitchManual,
                                    kAppearanceSwitchSunSetRise, kAppearanceSwitchCustom};
    // Rows outside 0 to 3 change nothing and emit nothing.
    if (row < 0 || row > 3) {
        return;
    }
    defaults().setObject(modes[row], kAppearanceSwitchKey);
    defaults().synchronize();
    if (row == 2) {
        // Choosing sunset to sunrise again drops the old source, so a new one is made with its
        // delegate.
        locationManager_.reset();
        startLocationUpdates();
    }
    // The first custom choice starts from the default times; later ones keep the user's.
    if (row == 3 && !storedDate(kLightModeTimeKey)) {
        defaults().setObject(defaultLightModeTime().toQDateTime(), kLightModeTimeKey);
    }
    if (row == 3 && !storedDate(kDarkModeTimeKey)) {
        defaults().setObject(defaultDarkModeTime().toQDateTime(), kDarkModeTimeKey);
    }
    emit changed();
}

void SwitchLightDarkVC::switchSelectedApperanceMode(int segment) {
    // Segment 0 is light; any other segment is dark.
    AppleInterfaceStyle::setCurrent(segment == 0 ? AppleInterfaceStyle::light
                                                 : AppleInterfaceStyle::dark);
}

void SwitchLightDarkVC::lightmodeTime(const QDateTime& time) {
    // Stored in UTC as a QDateTime, the type storedDate reads back.
    defaults().setObject(time.toUTC(), kLightModeTimeKey);
}

void SwitchLightDarkVC::darkmodeTime(const QDateTime& time) {
    defaults().setObject(time.toUTC(), kDarkModeTimeKey);
}

void SwitchLightDarkVC::showLightDarkModeMenu(Qt::CheckState state) {
    // The tristate's middle state is ignored; only checked or unchecked change the setting.
    if (state == Qt::PartiallyChecked) {
        return;
    }
    TalvorTimeSettings& settings = TalvorTimeSettings::sharedInstance();
    settings.showLightDarkMode = state == Qt::Checked;
    settings.writePrefsAndSync();
    if (delegate_.UpdateMenu) {
        delegate_.UpdateMenu(11);
    }
}

void SwitchLightDarkVC::openPage(const QString& path) {
    // The help host with the page's path appended; the delegate's opener is used when given,
    // otherwise the desktop's.
    const QUrl url(QLatin1String(kHelpHost) + path);
    if (delegate_.openURL) {
        delegate_.openURL(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void SwitchLightDarkVC::helpButtonClicked() {
    Manual::open(Manual::Section::LightDark, delegate_.openURL, view_);
}

void SwitchLightDarkVC::OnVersionNoClicked() {
    openPage(QStringLiteral("/product/talvor/#changelog"));
}

void SwitchLightDarkVC::startLocationUpdates() {
    // The source is made once and reports to this controller through the forwarding delegate.
    if (!locationManager_) {
        locationManager_ = delegate_.makeLocationManager ? delegate_.makeLocationManager()
                                                         : platform::LocationService::create();
        locationManager_->setDelegate(platform::LocationService::forwardingTo(this));
    }
    if (locationManager_->locationServicesEnabled()) {
        positionUnavailable_.clear();
        locationManager_->startUpdatingLocation();
    } else {
        // Kept so positionNote can say why no position comes; changed is not emitted here.
        positionUnavailable_ = tr("no location service runs");
    }
}

QString SwitchLightDarkVC::desktopNote() const {
    // Empty while the mode is Off or absent, and while the appearance service can switch the
    // desktop itself.
    if (selectedRow().value_or(0) == 0 || AppearanceService::shared().desktopSwitches()) {
        return {};
    }
    return tr(
        "This desktop has no light or dark setting Talvor can change, so only Talvor's own "
        "windows switch. On GNOME, Cinnamon or Budgie install gsettings; on Plasma, "
        "plasma-workspace.");
}

QString SwitchLightDarkVC::positionNote() const {
    // Only for sunset to sunrise with a reason recorded; the wording depends on whether a latitude
    // was ever stored.
    if (selectedRow() != 2 || positionUnavailable_.isEmpty()) {
        return {};
    }
    if (defaults().objectForKey(kCurrentLatitudeKey).isValid()) {
        return tr("The desktop gives no position now (%1): sunset and sunrise are those of the "
                  "last position known.")
            .arg(positionUnavailable_);
    }
    return tr("The desktop gives no position (%1), so sunset and sunrise are not known and the "
              "look does not switch. Install or start a location service (GeoClue), or choose "
              "Custom times.")
        .arg(positionUnavailable_);
}

void SwitchLightDarkVC::didUpdateLocation(double latitude, double longitude) {
    defaults().setDouble(latitude, kCurrentLatitudeKey);
    defaults().setDouble(longitude, kCurrentLongitudeKey);
    defaults().synchronize();
    // changed is emitted only when a recorded reason clears, so ordinary position updates do not
    // ask the pane to redraw.
    if (!positionUnavailable_.isEmpty()) {
        positionUnavailable_.clear();
        emit changed();
    }
}

void SwitchLightDarkVC::didFailWithError(const QString& error) {
    platform::log(QStringLiteral("Error ") + error);
    // The error's text becomes the reason positionNote shows.
    positionUnavailable_ = error;
    emit changed();
}

void SwitchLightDarkVC::didChangeAuthorization(platform::LocationService::Authorization status) {
    using Authorization = platform::LocationService::Authorization;
    switch (status) {
        // Not determined and authorized both start updates on the existing source; neither makes
        // one.
        case Authorization::NotDetermined:
            platform::log(QStringLiteral("loc authorization not determined"));
            if (locationManager_) {
                locationManager_->startUpdatingLocation();
            }
            break;
        case Authorization::Denied: {
            platform::log(QStringLiteral("loc authorization denied"));
            if (locationManager_) {
                locationManager_->stopUpdatingLocation();
            }
            // Where the desktop has no location settings, the alert says how to allow it.
            const bool settings = platform::hasSystemSettings(locationSettings());
            const QString text = settings ? platform::LocationService::deniedAdvice()
                                          : platform::LocationService::deniedAdvice() +
                                                tr(" Until then the last position known is used.");
            const auto openSettings = [this, settings] {
                if (!settings) {
                    return;
                }
                if (delegate_.openLocationSystemPrefrences) {
                    delegate_.openLocationSystemPrefrences();
                } else {
                    platform::openSystemSettings(locationSettings());
                }
            };
            // A delegate's alert is followed at once by the settings; the message box opens them
            // only when it is answered.
            if (delegate_.showLocationDeniedAlert) {
                delegate_.showLocationDeniedAlert(text);
                openSettings();
            } else {
                auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString(),
                                            QMessageBox::Ok, view_);
                box->setObjectName(QStringLiteral("locationDeniedAlert"));
                box->setInformativeText(text);
                // The settings open once the alert is answered, not under it.
                connect(box, &QMessageBox::finished, this, openSettings);
                platform::openDialog(box);
            }
            break;
        }
        case Authorization::Authorized:
            platform::log(QStringLiteral("loc authorization always"));
            if (locationManager_) {
                locationManager_->startUpdatingLocation();
            }
            break;
    }
}

}  // namespace talvor
