/*
 * Holds the date and time display settings and moves them between the preference store, keyed
 * archives and defaults through one table of rows. Each row binds a preference key to a member
 * with a default value. A row may also mark the member decode-only for archives and name the reset
 * groups that restore it. Loading reads every row, then applies a dark-colour correction and a
 * one-time format upgrade. refreshRate is recomputed after loading, writing, decoding and the
 * TimeView reset. writePrefsAndSync additionally flushes the store and posts a distributed
 * notification.
 */
#include "TalvorTimeSettings.h"

#include "FoundationKeys.h"
#include "PreferenceDomain.h"
#include "SettingsTable.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FontResolver.h"
#include "platform/KeyedArchiver.h"
#include "platform/Log.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"

namespace talvor {
namespace {

const QString kDefaultTimeFormat = QStringLiteral("hh:mm:ss a");
const QString kDefaultTimeSeparator = QStringLiteral(":");
const QString kUpgradedLocationFormat = QStringLiteral("hh:mm a");
const QString kDefaultFontName = QStringLiteral("LucidaGrande");
constexpr float kDefaultFontSize = 14.0f;

void refreshForLoading() {
    PreferenceDomain::refresh(
        QStringLiteral("Date and time settings: the settings file could not be read"));
}

}  // namespace

// titleBarFont is looked up even when the named font exists, because value_or's argument is
// evaluated before the call. The last fallback is a default-constructed QFont.
QFont defaultMenuBarFont() {
    const platform::FontResolver& fonts = platform::FontResolver::shared();
    return fonts.fontNamed(kDefaultFontName, kDefaultFontSize)
        .value_or(fonts.titleBarFont(kDefaultFontSize).value_or(QFont()));
}

// The rows are built once, on the first call, as a function-local static. menuBarFont is rebuilt
// on every call, but it is read only that first time.
const std::vector<settings::Row<TalvorTimeSettings>>& TalvorTimeSettings::table() {
    using namespace keys;
    using namespace settings;
    using S = TalvorTimeSettings;
    const settings::FontSpec menuBarFont{kDefaultFontName, kDefaultFontSize};
    static const Table<S> rows = {
        row<Flag>(TalvorShowTimeMenuPref, &S::enableTimeMenu, true).reset(TimeView, true),
        row<Flag>(TalvorTimeICONPref, &S::showAnalogClockInMenu, false),
        row<Flag>(TalvorTimeFlashSepPref, &S::flashSeparator, false).reset(TimeView, false),
        row<Text>(TimeSeparator, &S::timeSeparator, kDefaultTimeSeparator)
            .reset(TimeView, kDefaultTimeSeparator),
        row<Flag>(timeDrowShadow, &S::timeHasDropShadow, false).reset(TimeView, false),
        row<Font>(TimeFont, &S::timeFont, menuBarFont)
            .archive(Archive::DecodeOnly)
            .reset(TimeView, defaultMenuBarFont),
        row<Colour>(TextColorTime, &S::timeColor, QColor(Qt::black))
            .archive(Archive::DecodeOnly)
            .reset(TimeView, QColor(Qt::black)),
        // An archive without the dark colour uses the light one for both.
        row<Colour>(TextColorTimeDMode, &S::timeColorDMode, QColor(Qt::white))
            .archive(Archive::DecodeOnly)
            .decodeFallback(&S::timeColor)
            .reset(TimeView, QColor(Qt::white)),
        row<Pattern>(CustomTime, &S::timeFormat, kDefaultTimeFormat)
            .archive(Archive::DecodeOnly)
            .reset(TimeView, kDefaultTimeFormat),
        row<Flag>(alarmShow, &S::showAlarm, false),
        row<Flag>(take5Show, &S::showTake5, false).reset(Take5, true),
        row<Flag>(dateDiffCalcShow, &S::showDateDiffereneCalc, false),
        row<Flag>(globalSchedulerShow, &S::showGlobalScheduler, false),
        row<Flag>(lightDarkModeShow, &S::showLightDarkMode, false),
        row<Flag>(countDownShow, &S::showCountDown, false),
        // The menu-item resets turn off what loading turns on.
        row<Flag>(timeShowLocation, &S::showLoctionNames, true).reset(MenuItems, false),
        row<Flag>(ipShow, &S::showIP, true).reset(MenuItems, false),
        row<Flag>(internalIpShow, &S::showInternalIP, true).reset(MenuItems, false),
        row<Flag>(ipv4IpShow, &S::showIPV4IP, false),
        row<Flag>(ipv6IpShow, &S::showIPV6IP, false),
        row<Flag>(TimeHideCountry, &S::hideCountryInMenuItems, true).reset(MenuItems, false),
        row<Flag>(TimeOnlineInfo, &S::showOnlineInfo, true).reset(MenuItems, true),
        row<Flag>(timeLocDrowShadow, &S::locationHasDropShadow, false).reset(MenuItems, false),
        row<Font>(LocFont, &S::locationFont, menuBarFont).reset(MenuItems, defaultMenuBarFont),
        row<Colour>(TextColorLoc, &S::locationColor, QColor(Qt::black))
            .reset(MenuItems, QColor(Qt::black)),
        // Both resets give the upgrade's location format: one default, whichever pane
        // resets it.
        row<Pattern>(CustomLocTime, &S::locationTimeFormat, kDefaultTimeFormat)
            .reset(TimeView, kUpgradedLocationFormat)
            .reset(MenuItems, kUpgradedLocationFormat),
    };
    return rows;
}

// Builds a model without calling loadPrefs. initWithCoder uses this constructor so that decoding
// does not first read the preference store.
TalvorTimeSettings::TalvorTimeSettings(NoLoad) {}

TalvorTimeSettings::TalvorTimeSettings() {
    loadPrefs();
}

// Written by the shut-down, not here: at static destruction the store may be gone.
TalvorTimeSettings::~TalvorTimeSettings() = default;

TalvorTimeSettings& TalvorTimeSettings::sharedInstance() {
    return SharedInstance<TalvorTimeSettings>::get();
}

void TalvorTimeSettings::loadPrefs() {
    using namespace keys;
    // The domain is refreshed before any row is read.
    refreshForLoading();
    // Every key is read before the one-time upgrade below writes them all, so that the
    // upgrade keeps what was stored.
    settings::loadAll(table(), *this);

    // Dark mode here means only that the AppleInterfaceStyle default is set. Example: a stored
    // dark colour of opaque black becomes white. A black with a different alpha has a different
    // rgba and is kept.
    if (platform::UserDefaults::standard().objectForKey(AppleInterfaceStyle).isValid() &&
        timeColorDMode.isValid() && timeColorDMode.rgba() == QColor(Qt::black).rgba()) {
        timeColorDMode = Qt::white;
    }

    // Runs once per store. The upgraded formats are written together with every other current
    // value, and only then is the marker set, so later loads skip this block.
    if (!PreferenceDomain::store().contains(hasUpgradedTimeFormat)) {
        // Absent from a file that could not be read yet, the upgrade is a default as well.
        const platform::PreferenceStore::SettingDefaults defaults;
        timeFormat = kDefaultTimeFormat;
        locationTimeFormat = kUpgradedLocationFormat;
        writePrefs();
        PreferenceDomain::writeInteger(hasUpgradedTimeFormat, 1);
    }
    checkRate();
}

// Writes every row and recomputes refreshRate. It neither flushes the store nor notifies other
// processes; writePrefsAndSync adds both.
void TalvorTimeSettings::writePrefs() {
    if (debugLevel != 0) {
        platform::log(QStringLiteral("writing Calendar / Date menu settings"));
    }
    settings::writeAll(table(), *this);
    checkRate();
}

void TalvorTimeSettings::writePrefsAndSync() {
    writePrefs();
    // Other processes reload on the announcement: the file must hold the change first.
    PreferenceDomain::synchronize(
        QStringLiteral("Date and time settings: the settings file could not be written"));
    platform::DistributedNotificationCenter::defaultCenter().post(
        keys::TalvorMenuBarDatePrefsChangeNotification);
}

// Example: "hh:mm:ss a" contains "ss" and gives 1.0, while "hh:mm a" gives 60.0. A null format
// also gives 60.0.
void TalvorTimeSettings::checkRate() {
    refreshRate = (!timeFormat.isNull() && timeFormat.contains(QLatin1String("ss"))) ? 1.0f : 60.0f;
}

// Only this reset refreshes the domain first and recomputes refreshRate, since timeFormat belongs
// to the TimeView group. The MenuItems and Take5 resets leave refreshRate as it was.
void TalvorTimeSettings::resetTimeViewToDefaults() {
    refreshForLoading();
    settings::resetGroup(table(), *this, TimeView);
    checkRate();
}

void TalvorTimeSettings::resetMenuItemsToDefaults() {
    settings::resetGroup(table(), *this, MenuItems);
}

void TalvorTimeSettings::resetTake5ToDefaults() {
    settings::resetGroup(table(), *this, Take5);
}

void TalvorTimeSettings::encodeWithCoder(platform::KeyedArchiver& coder) const {
    settings::encodeAll(table(), *this, coder);
}

// Always returns a model: a member missing from the archive keeps its NoLoad value, except as its
// row's decode fallback directs.
std::optional<TalvorTimeSettings> TalvorTimeSettings::initWithCoder(
    const platform::KeyedUnarchiver& coder) {
    TalvorTimeSettings s{NoLoad{}};
    settings::decodeAll(table(), s, coder);
    // A decoded model still needs a refresh rate: zero would tick without pause.
    s.checkRate();
    return s;
}

}  // namespace talvor
