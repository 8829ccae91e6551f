/*
 * Loads the chime preferences through a table whose rows each pair a stored key, a member and a
 * codec, and decides on each whole minute whether to play a quarter, half or three-quarter chime,
 * speak the hour and strike it. doChimesIfNeeded acts only at second 0 and at most once per
 * minute. Hour strikes chain: each strike's end callback lowers myChimeHourCnt_ and schedules the
 * next strike 0.25 s later, and a serial makes only the latest sound's end count. Speech and
 * sounds go through the ChimeSoundPort given to the constructor, which may be null.
 */
#include "TalvorChimeSettings.h"

#include "AlarmsKeys.h"
#include "ChimeStates.h"
#include "foundation/Calendar.h"
#include "foundation/IcuDates.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/SettingsTable.h"
#include "foundation/StringsBundle.h"
#include "platform/Log.h"
#include "services/ServicesKeys.h"

#include <unicode/calendar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvor {

namespace {

// Fills a table text: "%d" takes the number, "%@" the text, "%%" is a percent sign. Other
// directives are kept as written: a table cannot make the program read arguments it lacks.
QString fillFormat(const QString& format, int32_t number, const QString& text) {
    // Example: "%d%@ " with 3 and "PM" gives "3PM ". A '%' at the very end has no next character
    // and is copied as it stands.
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format[i + 1];
            if (next == QLatin1Char('d')) {
                out += QString::number(number);
                ++i;
                continue;
            }
            if (next == QLatin1Char('@')) {
                out += text;
                ++i;
                continue;
            }
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// The volume, 1-255; 0 or absent is stored for "each sound at its own volume" (-1).
struct ChimeVolume {
    using Value = int64_t;
    // A stored 0 reads as the fallback, which the table sets to -1, so an absent key and an
    // explicit 0 both mean each sound at its own volume.
    static Value read(const QString& key, const Value& fallback) {
        const qint32 stored = PreferenceDomain::readInteger(key, 0);
        return stored == 0 ? fallback : stored;
    }
    static void write(const QString& key, const Value& v) {
        PreferenceDomain::writeInteger(key, v == -1 ? 0 : static_cast<qint32>(v));
    }
    // Gives a value that always differs from v: -1 becomes 100, and anything else becomes -1.
    static Value varied(const Value& v) { return v == -1 ? 100 : -1; }
    static bool same(const Value& a, const Value& b) { return a == b; }
};

// The eight on/off fields as the one text "Chimes: %d %d %d %d %d %d %d %d".
struct PackedChimeStates {
    using Value = ChimeStates;
    static Value read(const QString& key, const Value& fallback) {
        const std::optional<QString> text = PreferenceDomain::store().stringValue(key);
        // A present but malformed text is still handed to ChimeStates::parse; only an absent key
        // takes the fallback.
        return text ? ChimeStates::parse(*text) : fallback;
    }
    static void write(const QString& key, const Value& v) {
        PreferenceDomain::writeText(key, v.format());
    }
    // Flips every one of the eight fields, so the result differs from v in each of them.
    static Value varied(const Value& v) {
        ChimeStates f = v;
        for (int32_t* field : {&f.bSpeakHour, &f.bPlayChimes, &f.bChimeOnlyOnce, &f.bChimeHour,
                               &f.bChimeQuarter, &f.bChimeHalf, &f.bChime3Quarter, &f.OClockFlag}) {
            *field = *field != 0 ? 0 : 1;
        }
        return f;
    }
    static bool same(const Value& a, const Value& b) { return a == b; }
};

QString localized(const StringsBundle& bundle, const QString& key) {
    // The key itself is the fallback, so keys such as "Noon" also serve as the text when the
    // bundle lacks them.
    return bundle.localizedString(key, keys::LocalizableMETalvor2).value_or(key);
}

// ICU's "a" field alone, which is the locale's AM/PM mark; it is empty when the formatter cannot
// be made.
QString amPmSymbol(Date date) {
    const std::unique_ptr<icu::SimpleDateFormat> f =
        IcuDates::createPatternFormat(QStringLiteral("a"));
    return f ? IcuDates::format(*f, date) : QString();
}

}  // namespace

ChimeSoundPort::~ChimeSoundPort() = default;

TalvorChimeSettings::TalvorChimeSettings(ChimeSoundPort* sounds) : sounds_(sounds) {
    // Settings and the voice are ready as soon as the object exists.
    LoadTimerOptions();
}

TalvorChimeSettings::~TalvorChimeSettings() = default;

const std::vector<settings::Row<TalvorChimeSettings>>& TalvorChimeSettings::table() {
    using namespace settings;
    using S = TalvorChimeSettings;
    // A function-local static, so it is built once and shared by every instance.
    static const Table<S> rows = {
        row<ChimeVolume>(keys::ChimeVolume, &S::chimeVolume_, int64_t{-1}),
        // Absent: every field 0.
        row<PackedChimeStates>(keys::ChimeStates, &S::states_, ChimeStates{}),
        row<Integer>(keys::QuietStart, &S::QuietStart_, 0),
        row<Integer>(keys::QuietEnd, &S::QuietEnd_, 0),
        // Empty: the default voice.
        row<Text>(keys::chimeVoice, &S::chimeVoice_, QString()),
    };
    return rows;
}

void TalvorChimeSettings::LoadTimerOptions(const QVariant& sender) {
    // A valid sender marks a change notice, so the store is synchronized first and then shows
    // values written elsewhere.
    if (sender.isValid()) {
        PreferenceDomain::store().synchronize();
    }
    settings::loadAll(table(), *this);
    // With no port, or a voice that fails to load, hasSpeaker_ stays false and the hour is never
    // spoken.
    hasSpeaker_ = sounds_ != nullptr && sounds_->loadVoice(chimeVoice_, volume());
    if (!hasSpeaker_) {
        platform::log(QStringLiteral("Speech: the voice %1 cannot speak the chimes")
                          .arg(chimeVoice_.isEmpty() ? QStringLiteral("(none)") : chimeVoice_));
    }
}

void TalvorChimeSettings::writePrefs() const {
    settings::writeAll(table(), *this);
}

// hhmm is hour*100+minute, so 14:30 is 1430. A start of 0 turns quiet hours off. Both ends are
// inclusive. Example: start 2200, end 700 crosses midnight, so 2330 and 630 are quiet while 1200
// is not.
bool TalvorChimeSettings::isInQuietHours(int32_t hhmm) const {
    const int32_t s = QuietStart_;
    const int32_t e = QuietEnd_;
    if (s == 0 || s == e) {
        return false;
    }
    // A period within one day, or one across midnight.
    if (s < e) {
        return hhmm >= s && hhmm <= e;
    }
    return hhmm >= s || hhmm <= e;
}

void TalvorChimeSettings::doChimesIfNeeded(Date date, const StringsBundle& bundle) {
    const std::unique_ptr<icu::Calendar> cal = Calendar().icuCalendar(date);
    // The same status goes through all three gets, so a failure in any of them stops the chime.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t second = cal->get(UCAL_SECOND, status);
    const int32_t minute = cal->get(UCAL_MINUTE, status);
    const int32_t hour = cal->get(UCAL_HOUR_OF_DAY, status);
    if (U_FAILURE(status) || second != 0) {
        return;
    }
    // Whole minutes since the reference date: a second call within the same second-0 minute finds
    // the same number and returns.
    const auto minuteNumber =
        static_cast<int64_t>(std::floor(date.timeIntervalSinceReferenceDate() / 60.0));
    if (lastChimedMinute_ == minuteNumber) {
        return;
    }
    // Recorded before the quiet-hours check, so a quiet minute is also used up.
    lastChimedMinute_ = minuteNumber;
    if (isInQuietHours(hour * 100 + minute)) {
        return;
    }
    // Quarter, half and three-quarter chimes return here; only minute 0 goes on to the hour.
    switch (minute) {
        case 45:
            if (states_.bChime3Quarter && states_.bPlayChimes) {
                startChime3Quarter();
            }
            return;
        case 30:
            if (states_.bChimeHalf && states_.bPlayChimes) {
                startChimeHalf();
            }
            return;
        case 15:
            if (states_.bChimeQuarter && states_.bPlayChimes) {
                startChimeQuarter();
            }
            return;
        case 0:
            break;
        default:
            return;
    }
    if (states_.bSpeakHour) {
        // The twelve-hour clock's hour: noon and midnight are 12, not 0.
        const int32_t h = hour % 12 == 0 ? 12 : hour % 12;
        QString text;
        if (states_.OClockFlag) {
            // Example: hour 15 with OClockFlag gives h 3 and "3PM " (or the bundle's form of it).
            text = fillFormat(localized(bundle, QStringLiteral("%d%@ ")), h, amPmSymbol(date));
        } else if (hour == 12) {
            text = localized(bundle, QStringLiteral("Noon"));
        } else if (hour != 0) {
            text = fillFormat(localized(bundle, QStringLiteral("%d oClock")), h, QString());
        } else {
            text = localized(bundle, QStringLiteral("Mid Night"));
        }
        if (hasSpeaker_) {
            sounds_->speak(text);
        }
    }
    // The count is set only when the first strike can start, so that it never sticks.
    if (states_.bChimeHour && myChimeHourCnt_ == 0 && states_.bPlayChimes) {
        // As the chimes pane means it: set strikes once, clear counts the hours.
        if (!states_.bChimeOnlyOnce) {
            // Strikes after the first. Example: hour 15 gives 15%12-1 = 2, so three strikes in
            // all; hours 0 and 12 give -1, which becomes 11, so twelve strikes.
            const int32_t left = hour % 12 - 1;
            myChimeHourCnt_ = left == -1 ? 11 : left;
        }
        startChime();
    }
}

void TalvorChimeSettings::startChimeQuarter() {
    loadSoundWithKey(keys::ChimeQuarterSoundPath);
}

void TalvorChimeSettings::startChimeHalf() {
    loadSoundWithKey(keys::ChimeHalfSoundPath);
}

void TalvorChimeSettings::startChime3Quarter() {
    loadSoundWithKey(keys::Chime3QuarterSoundPath);
}

void TalvorChimeSettings::startChime() {
    HoursSounds();
}

void TalvorChimeSettings::HoursSounds() {
    // Drops a pending next strike, so two chains never run at once.
    WarnTimerHour_.cancel();
    // A missing sound path or a refused sound also ends the chain.
    if (!loadSoundWithKey(keys::CustomChimeSoundPath)) {
        // No end will come to strike the rest.
        myChimeHourCnt_ = 0;
    }
}

// -1 passes through unchanged; 1-255 maps to 0..1, so 128 gives about 0.502.
double TalvorChimeSettings::volume() const {
    return chimeVolume_ == -1 ? -1.0
                              : std::clamp(static_cast<double>(chimeVolume_) / 255.0, 0.0, 1.0);
}

bool TalvorChimeSettings::loadSoundWithKey(const QString& key) {
    // An absent key returns false without a beep.
    const std::optional<QString> path = PreferenceDomain::store().stringValue(key);
    if (!path) {
        return false;
    }
    // Each sound gets a new serial, so only the end of the most recent sound can advance the
    // strikes.
    const uint64_t serial = ++chimeSoundSerial_;
    // The callback keeps only a weak copy of alive_: once this object is destroyed, a late end
    // does nothing.
    const std::weak_ptr<int> alive = alive_;
    const bool playing =
        sounds_ != nullptr && sounds_->playChimeSound(*path, volume(), [this, alive, serial] {
            if (!alive.expired()) {
                soundDidFinishPlaying(serial);
            }
        });
    if (!playing) {
        platform::beep();
    }
    return playing;
}

// Trace for hour 15: the count starts at 2, the first end lowers it to 1 and schedules strike two,
// the second end lowers it to 0 and schedules strike three, and the third end sees 0 and stops.
void TalvorChimeSettings::soundDidFinishPlaying(uint64_t serial) {
    if (myChimeHourCnt_ >= 1 && serial == chimeSoundSerial_) {
        --myChimeHourCnt_;
        WarnTimerHour_ =
            platform::Scheduler::shared().scheduleAfter(0.25, [this] { HoursSounds(); });
    }
}

}  // namespace talvor
