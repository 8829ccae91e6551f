/*
 * Chooses where positions come from. create asks the position module's entry for a service. It
 * falls back to NoLocationService, which reports positions as disabled and ignores every call,
 * when the module or its source is absent. deniedAdvice names the desktop's settings when
 * hasSystemSettings finds them, else GeoClue's configuration.
 */
#include "LocationService.h"

#include "Log.h"
#include "ProgramModule.h"

namespace talvor::platform {
namespace {

class NoLocationService : public LocationService {
  public:
    bool locationServicesEnabled() const override { return false; }
    void setDelegate(Delegate) override {}
    void startUpdatingLocation() override {}
    void stopUpdatingLocation() override {}
};

}  // namespace

const QList<SettingsCommand>& LocationService::desktopSettings() {
    static const QList<SettingsCommand> commands = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("location")}},
    };
    return commands;
}

QString LocationService::deniedAdvice() {
    if (hasSystemSettings(desktopSettings())) {
        return QStringLiteral("Please go to Settings and turn on Location Services for Talvor");
    }
    return QStringLiteral(
        "Talvor may not use this computer's position, and this desktop has no location "
        "settings to open. Positions come from GeoClue: allow Talvor in its configuration "
        "(/etc/geoclue/geoclue.conf, the [talvor] section) or in your desktop's privacy "
        "settings.");
}

std::unique_ptr<LocationService> LocationService::create() {
    // A missing module is said once, by the loader.
    static const auto entry = reinterpret_cast<PositionModuleEntry>(openModuleEntry(
        kPositionModule, kPositionModuleEntry, QStringLiteral("the stored position is used")));
    if (entry == nullptr) {
        return std::make_unique<NoLocationService>();
    }
    // Each call asks the entry for a new service; the returned pointer becomes the caller's to
    // own.
    if (LocationService* service = entry()) {
        return std::unique_ptr<LocationService>(service);
    }
    // Said once per process, however often create finds no source.
    static bool logged = false;
    if (!logged) {
        logged = true;
        log(QStringLiteral("No position source: the stored position is used"));
    }
    return std::make_unique<NoLocationService>();
}

}  // namespace talvor::platform
