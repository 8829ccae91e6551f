/*
 * Builds the application's time menu from sample settings, a stopped clock and two world clocks,
 * and renders it without a display. Parts declares its members in construction order. The
 * in-memory preference store comes first, so the settings load from it. The clock, settings and
 * styling flag follow, then the menu and the world-clock items, and last the time menu. The time
 * menu draws its items once the locations are set. renderTimeMenuWithWorldClocks renders the menu
 * while the sample, with its store and clock, is still alive.
 */
#include "DemoBar.h"

#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/OffscreenStatusBar.h"
#include "platform/Preferences.h"
#include "shell/TimeMenu.h"
#include "shell/WorldClockItems.h"

namespace talvor::shot {
namespace {

// One location as an eleven-entry list in a fixed order: the note first, then the city, the
// country and the zone at their places. The remaining entries stay fixed: empty strings, "0" and a
// final true.
QVariantList location(const char* city, const char* country, const char* zone, const char* note) {
    return {QString::fromUtf8(note),
            QString::fromUtf8(city),
            QString(),
            QString::fromUtf8(country),
            QString::fromUtf8(zone),
            QStringLiteral("0"),
            QString(),
            QString(),
            QString(),
            QString(),
            true};
}

// The demo bar's moment, Monday 12 May 2025 at 12:00:01 in London: the world clocks' lines
// are the same at every build.
class StillClock : public platform::Clock {
  public:
    Date now() const override {
        return Date::fromQDateTime(QDateTime(QDate(2025, 5, 12), QTime(12, 0, 1), zone()));
    }
    QTimeZone currentZone() const override { return zone(); }
    double monotonic() const override { return 0; }

  private:
    static QTimeZone zone() { return QTimeZone("Europe/London"); }
};

// Sample settings only, installed before the settings load: nothing of the user's is read
// or written.
struct SampleStore {
    // Runs as Parts' first member, so the memory store is in place before TalvorTimeSettings is
    // constructed and loads.
    SampleStore() {
        platform::Preferences::install(
            std::make_unique<platform::MemoryPreferenceStore>(appTalvor4Prefs));
    }
    // Being the first member, the store is destroyed last, after the menus and settings that read
    // it.
    ~SampleStore() { platform::Preferences::resetAll(); }
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;
};

// The lines in the location font, colour and shadow of the Menu Items pane, and every group
// of the menu shown.
bool style(TalvorTimeSettings& settings, SampleTimeMenu::Look look) {
    // Any other look leaves the settings exactly as loaded from the sample store.
    if (look == SampleTimeMenu::Look::Styled) {
        settings.showLoctionNames = true;
        settings.hideCountryInMenuItems = false;
        settings.showOnlineInfo = true;
        settings.showAlarm = true;
        settings.showCountDown = true;
        settings.showLightDarkMode = true;
        settings.locationTimeFormat = QStringLiteral("EEE h:mm a");
        settings.locationFont = QFont(QStringLiteral("DejaVu Serif"), 13);
        settings.locationColor = QColor(20, 70, 160);
        settings.locationHasDropShadow = true;
    }
    // Always true: the return value only lets the styling run from Parts' member initializer,
    // after settings is constructed.
    return true;
}

}  // namespace

struct SampleTimeMenu::Parts {
    // styled is declared after settings and before the menu, so the styling is applied before the
    // world clocks and the time menu are built from the settings.
    explicit Parts(Look look) : styled(style(settings, look)) {
        // The fixed items get actions that do nothing, since no window is opened from the picture.
        TimeMenu::addFixedItems(
            *menu, {.preferences = [] {}, .help = [] {}, .quit = [] {}, .stopwatch = [] {}});
        worldClocks.setLocationList({location("Oslo", "Norway", "Europe/Oslo", "office"),
                                     location("Tokyo", "Japan", "Asia/Tokyo", "")});
        timeMenu.addItem(platform::Menu::create());
        // Drawn after the locations are set, so the Oslo and Tokyo lines are part of the menu.
        timeMenu.DrawTimeMenuItems();
    }

    SampleStore store;
    StillClock clock;
    TalvorTimeSettings settings;
    bool styled;
    std::shared_ptr<platform::Menu> menu = platform::Menu::create(QStringLiteral("Time"));
    // Every item as the application offers it: enabled.
    WorldClockItems worldClocks{*menu,
                                settings,
                                clock,
                                [] { return 22745u; },
                                {.openURL = [](const QUrl&) { return true; },
                                 .showSunInfo = [](const QString&) {},
                                 .editLocations = [] {}}};
    TimeMenu timeMenu{*menu, settings, worldClocks, nullptr, actions()};

    // Only the count-down and light/dark actions are given empty bodies; the other actions keep
    // their defaults.
    static TimeMenu::Actions actions() {
        TimeMenu::Actions actions;
        actions.showCountDownTimer = [] {};
        actions.switchLighDarkMode = [] {};
        return actions;
    }
};

SampleTimeMenu::SampleTimeMenu(Look look) : parts_(std::make_unique<Parts>(look)) {}
SampleTimeMenu::~SampleTimeMenu() = default;

std::shared_ptr<platform::Menu> SampleTimeMenu::menu() const {
    return parts_->menu;
}

// renderMenu runs while sample is alive; the store, clock and settings are torn down only when the
// function returns.
QImage renderTimeMenuWithWorldClocks() {
    const SampleTimeMenu sample(SampleTimeMenu::Look::Styled);
    return platform::OffscreenStatusBar::renderMenu(sample.menu());
}

}  // namespace talvor::shot
