/*
 * Settings model for the menu-bar date and its calendar window, whose keys all live in one table
 * of rows. Loading, writing, resetting and keyed-archive coding each walk that table. After every
 * load, write, reset or decode, checkRate derives the refresh rate from the date pattern.
 * writePrefsAndSync adds a flush of the store and a distributed notification to the plain write.
 */
#include "TalvorDateSettings.h"

#include "FoundationKeys.h"
#include "PreferenceDomain.h"
#include "SettingsTable.h"
#include "TalvorTimeSettings.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/KeyedArchiver.h"
#include "platform/Log.h"
#include "platform/SharedInstance.h"

namespace talvor {
namespace {

// Serves as the pattern's fallback, its DateView reset value and the value forced by the one-time
// upgrade in loadPrefs.
const QString kDefaultDateFormat = QStringLiteral("EEE dd MMM");

void refreshForLoading() {
    PreferenceDomain::refresh(
        QStringLiteral("Date and time settings: the settings file could not be read"));
}

}  // namespace

const std::vector<settings::Row<TalvorDateSettings>>& TalvorDateSettings::table() {
    using namespace keys;
    using namespace settings;
    using S = TalvorDateSettings;
    // Built once, on the first call. Row order matters: decodeAll runs top to bottom, and the dark
    // date colour falls back on the light one decoded before it.
    static const Table<S> rows = {
        row<Flag>(TalvorCalMoonPref, &S::showMoon, true)
            .archive(Archive::Both)
            .reset(DateView, true),
        row<Flag>(TalvorCalMoonHemPref, &S::isSouthernHemisphere, false)
            .archive(Archive::Both)
            .reset(DateView, false),
        row<Flag>(TalvorCalMoonToolTipPref, &S::showMoonToolTip, true)
            .archive(Archive::Both)
            .reset(DateView, true),
        row<FlagOrArchivedInteger>(calEnableWindowClickStrKey, &S::enableWindowClick, true)
            .archive(Archive::Both),
        row<Flag>(calHideToDoEventSectionStrKey, &S::hideToDoEventSection, true)
            .archive(Archive::Both)
            .reset(CalendarWindow, true),
        row<Flag>(TalvorCalFloatOnTopPref, &S::floatOnTop, true).archive(Archive::Both),
        row<Flag>(TalvorCalAttachedPref, &S::attached, false).archive(Archive::Both),
        // Stored, but not part of an archive.
        row<Flag>(TalvorShowDateMenuPref, &S::showDateMenu, true),
        row<Flag>(TalvorCalDateInMenuPref, &S::showDateInMenu, true)
            .archive(Archive::Both)
            .reset(DateView, true),
        row<Flag>(dateDrowShadow, &S::hasDropShadow, false)
            .archive(Archive::Both)
            .reset(DateView, false),
        row<Font>(DateFont, &S::dateFont, FontSpec{QStringLiteral("LucidaGrande"), 14.0f})
            .archive(Archive::Both)
            .reset(DateView, defaultMenuBarFont),
        row<Colour>(TextColorDate, &S::dateColor, QColor(Qt::black))
            .archive(Archive::Both)
            .reset(DateView, QColor(Qt::black)),
        // An archive without the dark colour uses the light one for both.
        row<Colour>(TextColorDateDMode, &S::dateColorDMode, QColor(Qt::white))
            .archive(Archive::Both)
            .decodeFallback(&S::dateColor)
            .reset(DateView, QColor(Qt::white)),
        row<Pattern>(CustomDate, &S::dateFormat, kDefaultDateFormat)
            .archive(Archive::Both)
            .reset(DateView, kDefaultDateFormat),
    };
    return rows;
}

// Reads nothing from the store. initWithCoder uses it so that a decoded model holds only what the
// archive gives.
TalvorDateSettings::TalvorDateSettings(NoLoad) {}

TalvorDateSettings::TalvorDateSettings() {
    loadPrefs();
}

// Written by the shut-down, not here: at static destruction the store may be gone.
TalvorDateSettings::~TalvorDateSettings() = default;

TalvorDateSettings& TalvorDateSettings::sharedInstance() {
    return SharedInstance<TalvorDateSettings>::get();
}

void TalvorDateSettings::loadPrefs() {
    refreshForLoading();
    settings::loadAll(table(), *this);
    // Runs once per store. When the marker is missing, the pattern is forced to the default, the
    // whole model is written, and the marker is set to 1.
    if (!PreferenceDomain::store().contains(keys::hasUpgradedDateFormat)) {
        // Absent from a file that could not be read yet, the upgrade is a default as well.
        const platform::PreferenceStore::SettingDefaults defaults;
        dateFormat = kDefaultDateFormat;
        writePrefs();
        PreferenceDomain::writeInteger(keys::hasUpgradedDateFormat, 1);
    }
    checkRate();
}

void TalvorDateSettings::writePrefs() {
    if (debugLevel != 0) {
        platform::log(QStringLiteral("writePrefs TalvorDateSettings"));
    }
    settings::writeAll(table(), *this);
    checkRate();
}

void TalvorDateSettings::writePrefsAndSync() {
    writePrefs();
    // Logging happens only when the flush succeeds and debugging is on.
    if (PreferenceDomain::synchronize(
            QStringLiteral("Date and time settings: the settings file could not be written")) &&
        debugLevel != 0) {
        platform::log(
            QStringLiteral(
                "writePrefsAndSync TalvorDateSettings writing: showMoon:%1, hem:%2, ds:%3, "
                "showDate: %4, showDateInMenu %5, dateFormat: %6")
                .arg(int(showMoon))
                .arg(int(isSouthernHemisphere))
                .arg(int(hasDropShadow))
                .arg(int(showDateMenu))
                .arg(int(showDateInMenu))
                .arg(dateFormat));
    }
    // Posted whether or not the flush succeeded.
    platform::DistributedNotificationCenter::defaultCenter().post(
        keys::TalvorMenuBarDatePrefsChangeNotification);
}

void TalvorDateSettings::checkRate() {
    // "HH:mm:ss" contains "ss" and ticks every second. "EEE dd MMM" or a null pattern ticks every
    // 60 seconds. The match is on the bare substring, quoted text included.
    refreshRate = (!dateFormat.isNull() && dateFormat.contains(QLatin1String("ss"))) ? 1.0f : 60.0f;
}

void TalvorDateSettings::resetDateViewToDefaults() {
    refreshForLoading();
    // Only rows with a DateView reset change; floatOnTop, attached and enableWindowClick keep
    // their values. Nothing is written to the store here.
    settings::resetGroup(table(), *this, DateView);
    checkRate();
}

void TalvorDateSettings::resetCalendarToDefaults() {
    refreshForLoading();
    // In this table only hideToDoEventSection belongs to this group.
    settings::resetGroup(table(), *this, CalendarWindow);
    checkRate();
}

QString TalvorDateSettings::description() const {
    return QString::asprintf(
        "TalvorCalMenuSettings x%lx\n\t showMoon %d, showDateMenu %d, showDateInMenu %d, "
        "dateFont %s,\tdateFormat %s...\n",
        static_cast<unsigned long>(reinterpret_cast<quintptr>(this)), int(showMoon),
        int(showDateMenu), int(showDateInMenu), qUtf8Printable(dateFont.family()),
        qUtf8Printable(dateFormat));
}

void TalvorDateSettings::encodeWithCoder(platform::KeyedArchiver& coder) const {
    platform::debugLog(QStringLiteral("encodeWithCoder TalvorDateSettings"));
    settings::encodeAll(table(), *this, coder);
}

std::optional<TalvorDateSettings> TalvorDateSettings::initWithCoder(
    const platform::KeyedUnarchiver& coder) {
    platform::debugLog(QStringLiteral("initWithCoder TalvorDateSettings"));
    TalvorDateSettings s{NoLoad{}};
    // Rows without an archive side, such as showDateMenu, keep the values the NoLoad construction
    // gave.
    settings::decodeAll(table(), s, coder);
    // A decoded model still needs a refresh rate: zero would tick without pause.
    s.checkRate();
    return s;
}

}  // namespace talvor
