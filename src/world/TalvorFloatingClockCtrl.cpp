/*
 * Builds and refreshes a window of floating clocks, one cell for each location record flagged as
 * floating. LoadFloatingOptions reads the layout options and the time, date and custom patterns.
 * TimeZoneFloating then measures each floating location's label texts to size a grid, and
 * buildWindow fills TimeZoneWindow with a dial and two labels per cell. On each tick,
 * updateFoatingClockTime moves every dial but rebuilds the label texts only when the minute or the
 * machine's zone has changed, or a pattern shows seconds. clocks_ holds raw pointers to widgets
 * owned by tzWin_, so it is cleared before those widgets are destroyed; the menu handlers write
 * the Floater preference and either post a change notification or hide the window.
 */
#include "TalvorFloatingClockCtrl.h"

#include "CountryFlags.h"
#include "TalvorClockControl.h"
#include "TimeZoneWindow.h"
#include "WorldKeys.h"
#include "foundation/CalendarFormat.h"
#include "foundation/IcuDates.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/StringsBundle.h"
#include "foundation/SystemTimeZone.h"
#include "foundation/TalvorLoadFonts.h"
#include "foundation/TalvorProColor.h"
#include "foundation/ZoneNames.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/HotKeyKeys.h"
#include "services/ServicesKeys.h"
#include "services/TalvorHotKeys.h"
#include "services/TalvorKeyCombo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTimeZone>

#include <cmath>
#include <exception>

namespace talvor {

namespace {

// Fallbacks used when a preference is missing: the time and date patterns in LoadFloatingOptions,
// and the font name and size in TimeZoneFloating.
const QString kDefaultTimeFormat = FloatingOptions::defaultTimeFormat();
// "YY" would be the week-based year: 30 December 2024 would show as 12/30/25.
const QString kDefaultDateFormat = FloatingOptions::defaultDateFormat();
const QString kDefaultFontName = FloatingOptions::defaultFontFamily();
constexpr float kDefaultFontSize = FloatingOptions::kDefaultFontSize;
// Serves both as the localisation key and as the title shown when the bundle has no translation.
const QString kMenuTitle = QStringLiteral("Floating Clocks\u2026");

// Converts the instant to the zone, using UTC when the zone is invalid, and returns the ISO week
// of that local date; 30 December 2024, for example, is in week 1.
int weekNumber(Date now, const QTimeZone& zone) {
    return now.toQDateTime()
        .toTimeZone(zone.isValid() ? zone : QTimeZone::utc())
        .date()
        .weekNumber();
}

// Empty text measures as a zero size, so an absent label adds nothing to the widths and heights
// taken as maxima; a multi-line text measures the height of all its lines.
QSizeF measure(const QFontMetricsF& metrics, const QString& text) {
    return text.isEmpty() ? QSizeF() : metrics.size(0, text);
}

QRect pixelRect(const QRectF& r) {
    return QRect(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                 static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height())));
}

// NSString's capitalising: the first letter of each blank-separated word upper case.
QString capitalized(const QString& text) {
    // Lowercasing first turns "UNITED KINGDOM" into "United Kingdom"; only whitespace starts a
    // word, so "guinea-bissau" becomes "Guinea-bissau".
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

// The window becomes the label's parent and deletes it along with itself. Top alignment starts
// multi-line text at the frame's top, and a frame of zero height hides the label.
QLabel* makeLabel(QWidget* window, const QRectF& frame, const QString& text, const QFont& font,
                  const QColor& background, const QColor& foreground, Qt::Alignment alignment) {
    auto* label = new QLabel(text, window);
    label->setFont(font);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, foreground);
    label->setPalette(palette);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setGeometry(pixelRect(frame));
    label->setVisible(frame.height() > 0);
    return label;
}

}  // namespace

// One floating location as the measuring pass found it.
struct TalvorFloatingClockCtrl::Measured {
    QVariantList record;
    QTimeZone zone;
    // Set to false only when the record names a zone that resolves to an invalid QTimeZone.
    bool zoneKnown = true;
    QString abbreviation;
    QString below;
    QString above;
};

// When post_ is empty, post() falls back to the distributed notification center; the options are
// normalised so they are consistent before the first load.
TalvorFloatingClockCtrl::TalvorFloatingClockCtrl(platform::Clock& clock,
                                                 platform::UserDefaults& defaults, Poster post)
    : clock_(clock), defaults_(defaults), post_(std::move(post)) {
    options_.normalise();
}

TalvorFloatingClockCtrl::TalvorFloatingClockCtrl()
    : TalvorFloatingClockCtrl(platform::Clock::shared(), platform::UserDefaults::standard()) {}

// clocks_ is cleared first because its pointers refer to children of tzWin_; destroying the window
// deletes those children. Any exception is logged so that none leaves the destructor.
TalvorFloatingClockCtrl::~TalvorFloatingClockCtrl() {
    try {
        clocks_.clear();
        if (tzWin_) {
            tzWin_->close();
        }
        tzWin_.reset();
    } catch (const std::exception& e) {
        platform::log(QStringLiteral("Floating clock window dispose had an exception name: %1   "
                                     "reason: %2   userInfo: %3")
                          .arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()),
                               QString()));
    }
}

// Logs the operation name only while debugProfile is set.
void TalvorFloatingClockCtrl::profile(const char* operation) const {
    if (debugProfile) {
        platform::log(QStringLiteral("TalvorFloatingClockCtrl %1").arg(QLatin1String(operation)));
    }
}

void TalvorFloatingClockCtrl::post(const QString& name) {
    if (post_) {
        post_(name);
    } else {
        platform::DistributedNotificationCenter::defaultCenter().post(name);
    }
}

// A non-null notification means other processes have changed the preferences: they are
// synchronised first, and the window is hidden if the floater was switched off. A null
// notification does neither.
void TalvorFloatingClockCtrl::LoadFloatingOptions(const platform::Notification* notification) {
    profile("LoadFloatingOptions");
    if (notification != nullptr) {
        PreferenceDomain::synchronize(
            QStringLiteral("Floating clocks: the preferences could not be synchronised"));
    }
    const std::optional<QString> states = CopyAnnotateString(keys::FloatingStates);
    options_ = FloatingOptions::fromText(states);
    // A missing state text leaves the options as parsed from nothing and logs this only once for
    // the controller's lifetime.
    if (!states && !saidDefaults_) {
        // Every location edit reloads the options: once is enough to say so.
        saidDefaults_ = true;
        platform::log(QStringLiteral("Floating clock using default settings"));
    }
    // ShowFloater comes from the separate Floater flag and overrides any value held in the state
    // text.
    options_.ShowFloater = PreferenceDomain::readFlag(keys::Floater, false) ? 1 : 0;
    options_.normalise();
    // TimeZoneFloating overwrites options_.iFloaterColumns with the grid's actual column count, so
    // the requested count is kept here and every layout starts from it.
    configuredColumns_ = options_.iFloaterColumns;
    floatingHasSec_ = 1;

    // A null string, meaning the key is absent, takes the fallback and writes it back before
    // synchronising. An empty but present string stays empty, and an empty date pattern then adds
    // no date text in aboveText.
    const auto formatOrDefault = [this](const QString& key, const QString& fallback) {
        QString value = defaults_.stringForKey(key);
        if (value.isNull()) {
            value = fallback;
            {
                // setObject runs while this SettingDefaults object is alive; the inner braces end
                // its lifetime before synchronize.
                const platform::PreferenceStore::SettingDefaults asDefault;
                defaults_.setObject(value, key);
            }
            defaults_.synchronize();
        }
        return value;
    };
    floatDateFormat_ = formatOrDefault(keys::floatingTimeFormat, kDefaultTimeFormat);
    floatDateFormat2_ = formatOrDefault(keys::floatingDateFormat, kDefaultDateFormat);
    customFormat_ =
        PreferenceDomain::readText(keys::CustomFloatTime, FloatingOptions::defaultCustomFormat());
    // If any shown pattern includes seconds, the texts must be rebuilt on every tick rather than
    // once a minute. The custom pattern counts only for digital clocks, the only ones that show
    // it.
    textsShowSeconds_ = IcuDates::showsSeconds(floatDateFormat_) ||
                        IcuDates::showsSeconds(floatDateFormat2_) ||
                        (options_.aDigital != 0 && calendarFormatShowsSeconds(customFormat_));
    // Forces the next tick to rebuild every text with the patterns just read.
    textsMinute_.reset();

    if (notification != nullptr && options_.ShowFloater == 0 && isFloating()) {
        hideClocks();
    }
}

// Returns nullopt when the record has no zone id. Otherwise it returns what ZoneNames gives, which
// may be invalid; TimeZoneFloating treats these two cases differently.
std::optional<QTimeZone> TalvorFloatingClockCtrl::zoneOf(const QVariantList& record) {
    const QString id = LocationRecord::text(record, LocationRecord::kZone);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    return ZoneNames::zone(id);
}

// City "Oslo", country "Norway" and abbreviation "CET" with all three options on give "Oslo,
// Norway, CET". With only bShowText on and an empty city, the country takes the city's place:
// "Norway".
QString TalvorFloatingClockCtrl::TimeZoneGetFloatingText(const QVariantList& record,
                                                         const QString& abbreviation) const {
    const QString city = LocationRecord::text(record, LocationRecord::kCity);
    QString text = options_.bShowText != 0 ? city : QString();
    if (options_.bIncCountry != 0 || (options_.bShowText != 0 && city.isEmpty())) {
        if (!text.isEmpty()) {
            text += QStringLiteral(", ");
        }
        text += LocationRecord::text(record, LocationRecord::kCountry);
    }
    if (options_.bIncTimeZone != 0) {
        text = text.isEmpty() ? abbreviation : text + QStringLiteral(", ") + abbreviation;
    }
    return text;
}

// Uses the week number of the machine's zone, so every clock shows the same week.
QString TalvorFloatingClockCtrl::TimeZoneGetFloatingText(const QTimeZone& zone) {
    const Date now = clock_.now();
    return aboveText(zone, now, weekNumber(now, clock_.currentZone()),
                     SystemTimeZone::abbreviation(zone, now));
}

// Puts the time line first and the date line below it, separated by a newline; with the time
// switched off, the date appears alone.
QString TalvorFloatingClockCtrl::aboveText(const QTimeZone& zone, Date now, int week,
                                           const QString& abbreviation) {
    QString text;
    if (options_.ShowTimeWithClock != 0) {
        text = formatters_.format(patternWithWeekAndZone(floatDateFormat_, week, abbreviation),
                                  zone, now);
    }
    if (options_.ShowDateWithClock != 0) {
        if (options_.ShowTimeWithClock != 0) {
            text += QLatin1Char('\n');
        }
        if (!floatDateFormat2_.isEmpty()) {
            text += formatters_.format(
                patternWithWeekAndZone(floatDateFormat2_, week, abbreviation), zone, now);
        }
    }
    return text;
}

// Substitutes the week number into the pattern in place and returns the same string.
QString& TalvorFloatingClockCtrl::fixWeekNum(QString& format, const QString& week) {
    return TalvorDateFormat::fixWeekNum(format, week);
}

// Substitutes the zone abbreviation into the pattern in place and returns the same string.
QString& TalvorFloatingClockCtrl::fixTimeZone(QString& format, const QString& tzAbbreviation) {
    return TalvorDateFormat::fixTimeZone(format, tzAbbreviation);
}

// Returns nullopt for an empty country and prefers the path from CountryFlags. Otherwise it builds
// Flags/<Name>.png under the system data directory without checking that the file exists;
// buildWindow checks it.
std::optional<QString> TalvorFloatingClockCtrl::getiChatFlagPath(const QString& country) {
    if (country.isEmpty()) {
        return std::nullopt;
    }
    // The shipped SVG flags first; a PNG of the country's name where one was installed.
    if (std::optional<QString> svg = CountryFlags::shared().flagPath(country)) {
        return svg;
    }
    QString name = capitalized(country);
    if (name == QLatin1String("United Kingdom")) {
        name = QStringLiteral("UK");
    } else if (name == QLatin1String("Netherlands")) {
        name = QStringLiteral("The Netherlands");
    }
    return QDir(platform::Paths::systemDataDir())
        .filePath(QStringLiteral("Flags/%1.png").arg(name));
}

// The custom text is formatted at 12:22 on seven consecutive days starting on the 20th of the
// current month, which always stay within that month; for 3 March the samples run from 20 to 26
// March. The widest result keeps the column from resizing as weekday names change.
double TalvorFloatingClockCtrl::digitalTextWidth(const QTimeZone& zone, const QString& abbreviation,
                                                 const QFontMetricsF& metrics) {
    // The time text's width changes with the weekday: take the widest of a whole week.
    const Date now = clock_.now();
    const int week = weekNumber(now, clock_.currentZone());
    const QDate today = now.toQDateTime().toTimeZone(zone).date();
    double widest = 0;
    for (int day = 0; day < 7; ++day) {
        const QDateTime noonish(QDate(today.year(), today.month(), 20).addDays(day), QTime(12, 22),
                                zone);
        widest = std::max(widest, metrics.horizontalAdvance(digitalTime(
                                      zone, Date::fromQDateTime(noonish), week, abbreviation)));
    }
    return widest;
}

// Substitutes the week and abbreviation into a copy of the custom pattern, then formats the
// instant in the zone.
QString TalvorFloatingClockCtrl::digitalTime(const QTimeZone& zone, Date now, int week,
                                             const QString& abbreviation) const {
    QString format = customFormat_;
    TalvorDateFormat::fixWeekNum(format, QString::number(week));
    TalvorDateFormat::fixTimeZone(format, abbreviation);
    return formatCalendarDate(format, now, zone);
}

// The place text comes first, then the note for an unknown zone. A digital clock puts its time
// above both: "12:22\nOslo".
QString TalvorFloatingClockCtrl::belowText(const QVariantList& record, const QTimeZone& zone,
                                           bool zoneKnown, Date now, int week,
                                           const QString& abbreviation) const {
    QString place =
        options_.showsBelowText() ? TimeZoneGetFloatingText(record, abbreviation) : QString();
    // A zone this machine does not know (tzdata without it, an imported list) shows the
    // machine's time: said under the clock, or the user reads a wrong time for the place.
    if (!zoneKnown) {
        const QString unknown =
            QCoreApplication::translate("TalvorFloatingClockCtrl", "%1 unknown: local time")
                .arg(ZoneNames::shown(LocationRecord::text(record, LocationRecord::kZone)));
        place = place.isEmpty() ? unknown : place + QLatin1Char('\n') + unknown;
    }
    if (options_.aDigital == 0) {
        return place;
    }
    // A digital clock has no dial: its time is this line.
    const QString time = digitalTime(zone, now, week, abbreviation);
    return place.isEmpty() ? time : time + QLatin1Char('\n') + place;
}

// Measures every floating location, derives the largest text extents, lays out the grid and
// rebuilds the window. When the floater is off it returns at once and leaves any existing window
// untouched.
void TalvorFloatingClockCtrl::TimeZoneFloating(const LocationTable& locationList) {
    profile("TimeZoneFloating");
    if (options_.ShowFloater == 0) {
        return;
    }
    // Sets the clock size to at least 16.
    options_.fFloaterClockSize = std::max(16.0f, options_.fFloaterClockSize);
    leftAlign_ = PreferenceDomain::readFlag(keys::FloaterLeftAlign, false);
    options_.bIncTimeZone = PreferenceDomain::readFlag(keys::FloaterShowTimeZone, false) ? 1 : 0;
    // Falls back to a default QFont when the font preference cannot be loaded.
    FloaterFont_ =
        TalvorLoadFonts::TalvorLoadFont(keys::FloaterFont, kDefaultFontSize, kDefaultFontName)
            .value_or(QFont());
    const QFontMetricsF metrics(FloaterFont_);
    const Date now = clock_.now();

    std::vector<Measured> measured;
    FloatingExtents extents;
    double widest = 0;
    double tallestBelow = 0;
    double tallestAbove = 0;
    for (qsizetype i = 0; i < locationList.size(); ++i) {
        const QVariantList record = LocationRecord::fields(locationList.at(i));
        // Records without the floating flag are skipped; one with nine or fewer fields is logged
        // as it is skipped.
        if (!LocationRecord::flag(record, LocationRecord::kFloating)) {
            if (record.size() <= 9) {
                platform::log(QStringLiteral("Floating clocks: location %1 has only %2 fields")
                                  .arg(i)
                                  .arg(record.size()));
            }
            continue;
        }
        Measured m;
        m.record = record;
        const std::optional<QTimeZone> zone = zoneOf(record);
        // A location without a zone shows the machine's time, as a clock without a zone does.
        m.zone = zone && zone->isValid() ? *zone : clock_.currentZone();
        // No zone id gives the machine's zone with zoneKnown true. An id that resolves to an
        // invalid zone gives the machine's zone with zoneKnown false, so belowText adds the note.
        m.zoneKnown = !zone || zone->isValid();
        m.abbreviation = SystemTimeZone::abbreviation(m.zone, now);
        m.below = belowText(record, m.zone, m.zoneKnown, now, weekNumber(now, clock_.currentZone()),
                            m.abbreviation);
        m.above = options_.showsAboveText() ? TimeZoneGetFloatingText(m.zone) : QString();
        const QSizeF below = measure(metrics, m.below);
        const QSizeF above = measure(metrics, m.above);
        double belowWidth = below.width();
        if (options_.aDigital != 0) {
            belowWidth = std::max(belowWidth, digitalTextWidth(m.zone, m.abbreviation, metrics));
        }
        widest = std::max({widest, belowWidth, above.width()});
        tallestBelow = std::max(tallestBelow, below.height());
        tallestAbove = std::max(tallestAbove, above.height());
        measured.push_back(std::move(m));
    }
    // Adds padding to the maxima: a widest text of 120.4 gives a width of 123.4, which pixelRect
    // later rounds up to 124.
    extents.textWidth = widest + 3.0;
    extents.belowHeight = tallestBelow + 1.0;
    extents.aboveHeight = tallestAbove + 1.0;
    extents.count = static_cast<int>(measured.size());

    // With no floating locations the window is only hidden; its widgets and clocks_ stay as they
    // were.
    if (measured.empty()) {
        hideClocks();
        return;
    }
    // The layout is asked for the configured column count, and the count it actually chose is
    // stored back for the code that reads the options.
    FloatingOptions asked = options_;
    asked.iFloaterColumns = configuredColumns_;
    grid_ = layoutFloatingClocks(asked, extents);
    options_.iFloaterColumns = grid_.columns;
    buildWindow(measured);
}

// The first call creates the window. Later calls clear clocks_ before deleting every direct child,
// so no entry is left pointing at a deleted widget.
void TalvorFloatingClockCtrl::buildWindow(const std::vector<Measured>& measured) {
    if (!tzWin_) {
        tzWin_ = std::make_unique<TimeZoneWindow>(defaults_);
        tzWin_->setEscapeAction(escapeAction_);
    } else {
        clocks_.clear();
        const QList<QWidget*> old = tzWin_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        qDeleteAll(old);
    }
    tzWin_->setLayer(options_.layer());
    tzWin_->setWindowOpacity(options_.fFloaterTransparency);
    // Sizes the window to the grid's content, rounded up to whole pixels.
    tzWin_->resize(static_cast<int>(std::ceil(grid_.contentSize.width())),
                   static_cast<int>(std::ceil(grid_.contentSize.height())));

    const QColor background = TalvorProColor::myGetColorFromDefaults(
        keys::FloaterBGColor, FloatingOptions::defaultBackground());
    const QColor foreground = TalvorProColor::myGetColorFromDefaults(
        keys::FloaterTextColor, FloatingOptions::defaultTextColour());
    const Qt::Alignment alignment = leftAlign_ ? Qt::AlignLeft : Qt::AlignHCenter;
    const Date now = clock_.now();

    // Sizing clocks_ up front lets the reverse loop write each index directly.
    clocks_.resize(measured.size());
    textsMinute_.reset();
    // Last location first, as the grid is filled: a dial, then the label above it, then the
    // one below, so that a dial always precedes its labels.
    for (std::size_t k = measured.size(); k-- > 0;) {
        const Measured& m = measured[k];
        const FloatingCellFrames& frames = grid_.cells[k];
        auto* dial = new TalvorClockControl(tzWin_.get());
        dial->setGeometry(pixelRect(frames.dial));
        dial->setChangeTime(false);
        dial->setChangeDigital(options_.aDigital != 0);
        dial->setEnabled(false);
        dial->SetClockType(options_.faceType);
        dial->SetBGColor(background);
        dial->setFontSize(static_cast<float>(FloaterFont_.pointSizeF()));
        dial->SetFontName(FloaterFont_.family());
        dial->SetShowAMPM(options_.ShowAMPM);
        dial->SetAnalogSecHand(options_.ShowSeconds);
        dial->SetTextColor(foreground);
        dial->cell().setAlignment(alignment);
        std::optional<QString> flag;
        // Flag images are looked up only for the flag face. A missing file gets its last three
        // characters replaced, so "Flags/Norway.png" becomes "Flags/Norway.gif"; the new path is
        // not checked again.
        if (options_.faceType == FloatingOptions::kFlagFace) {
            flag = getiChatFlagPath(LocationRecord::text(m.record, LocationRecord::kCountry));
            if (flag && !QFileInfo(*flag).isFile()) {
                flag = flag->left(flag->size() - 3) + QStringLiteral("gif");
            }
        }
        dial->setImagePath(flag);
        dial->setTime(CalendarDate{now, m.zone, floatDateFormat_});
        // A child added to a window already on screen stays hidden until shown itself.
        dial->show();

        QLabel* above = makeLabel(tzWin_.get(), frames.above, m.above, FloaterFont_, background,
                                  foreground, alignment);
        // The tag property marks this label as the one above the dial.
        above->setProperty("tag", kAboveLabelTag);
        QLabel* below = makeLabel(tzWin_.get(), frames.below, m.below, FloaterFont_, background,
                                  foreground, alignment);
        // These raw pointers stay valid until the next buildWindow or the destructor deletes the
        // window's children.
        clocks_[k] =
            FloatingClock{m.record, m.zone, m.zoneKnown, m.abbreviation, dial, above, below};
    }

    // An exception while showing the window is logged rather than propagated.
    try {
        tzWin_->show();
    } catch (const std::exception& e) {
        platform::log(
            QStringLiteral("Floating Caledar had an exception name: %1   reason: %2   userInfo: %3")
                .arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()),
                     QString()));
    }
}

// Reordering rebuilds the whole window from the list's new order; nothing is done while the
// floater is off.
void TalvorFloatingClockCtrl::reorderFloatingClocks(const LocationTable& locationList) {
    profile("reorderFloatingClocks");
    if (options_.ShowFloater == 0) {
        return;
    }
    TimeZoneFloating(locationList);
}

// Every dial moves on every tick. Ticks at 10:00:05 and 10:00:59 share a minute, so the second
// only moves the dials, while 10:01:00 rebuilds tooltips and labels.
void TalvorFloatingClockCtrl::updateFoatingClockTime() {
    if (!isFloating()) {
        return;
    }
    profile("updateFoatingClockTime");
    const Date now = clock_.now();
    // Asked once a tick: the machine's zone is read from the system's files each time.
    const QTimeZone system = clock_.currentZone();
    const int week = weekNumber(now, system);
    const QString systemAbbreviation = SystemTimeZone::abbreviation(system, now);
    // The texts change with the minute and the zones: within the minute of the last refresh,
    // in the same machine zone, only the dials move, unless a pattern shows seconds.
    const auto minute = static_cast<qint64>(std::floor(now.timeIntervalSince1970() / 60.0));
    const bool textsCurrent =
        !textsShowSeconds_ && textsMinute_ == minute && textsZone_ == system.id();
    // Stored before the loop, so the next tick compares against this one.
    textsMinute_ = minute;
    textsZone_ = system.id();
    for (FloatingClock& c : clocks_) {
        c.dial->setTimeToNow(now);
        if (textsCurrent) {
            continue;
        }
        const QString abbreviation = SystemTimeZone::abbreviation(c.zone, now);
        const QString pattern = patternWithWeekAndZone(floatDateFormat_, week, abbreviation);
        // The first line gives the location's time and abbreviation; the second gives the
        // machine's time in the same pattern. The tooltip is set only when it has changed.
        const QString tip = QStringLiteral("%1 %2\n%3 %4 (System/Local time)")
                                .arg(formatters_.format(pattern, c.zone, now), abbreviation,
                                     formatters_.format(pattern, system, now), systemAbbreviation);
        if (c.dial->toolTip() != tip) {
            c.dial->setToolTip(tip);
        }
        c.above->setText(aboveText(c.zone, now, week, abbreviation));
        // Past a daylight-saving change the label would name the old abbreviation; a digital
        // clock's time is its label below.
        if (abbreviation != c.abbreviation || options_.aDigital != 0) {
            c.abbreviation = abbreviation;
            if (options_.bIncTimeZone != 0 || options_.aDigital != 0) {
                c.below->setText(belowText(c.record, c.zone, c.zoneKnown, now, week, abbreviation));
            }
        }
    }
}

// True only while the window exists and is visible.
bool TalvorFloatingClockCtrl::isFloating() const {
    return tzWin_ && tzWin_->isVisible();
}

// Hiding keeps the window and its widgets, so a later rebuild reuses the window.
void TalvorFloatingClockCtrl::hideClocks() {
    profile("hideClocks");
    if (tzWin_) {
        tzWin_->hide();
    }
}

// Only writes the flag and posts the change notification; the window is built by whatever handles
// that notification, not here.
void TalvorFloatingClockCtrl::menuSelectedShowFloating(platform::MenuItem*) {
    profile("menuSelectedShowFloating");
    PreferenceDomain::store().setValue(keys::Floater, QVariant(true));
    PreferenceDomain::synchronize(
        QStringLiteral("Floating clocks: the preferences could not be synchronised"));
    post(keys::TalvorFloatingClockPrefsChangeNotification);
}

// Does nothing when the window is not shown; otherwise it writes the flag and hides the window
// directly, without posting.
void TalvorFloatingClockCtrl::menuSelectedHideFloating(platform::MenuItem*) {
    profile("menuSelectedHideFloating");
    if (!isFloating()) {
        return;
    }
    PreferenceDomain::store().setValue(keys::Floater, QVariant(false));
    PreferenceDomain::synchronize(
        QStringLiteral("Floating clocks: the preferences could not be synchronised"));
    hideClocks();
}

// A window that already exists receives the action now; one created later receives it in
// buildWindow.
void TalvorFloatingClockCtrl::setEscapeAction(std::function<void()> action) {
    escapeAction_ = std::move(action);
    if (tzWin_) {
        tzWin_->setEscapeAction(escapeAction_);
    }
}

// Removes any existing item by its tag and reinserts it at the same position, or at the anchor
// item, or at the end. When showFloatingMenuItem_ is set, the item is removed and not added back.
void TalvorFloatingClockCtrl::buildFloatingClockItem(platform::Menu& menu) {
    profile("buildFloatingClockItem");
    int index = menu.indexOfItemWithTag(kMenuItemTag);
    if (index >= 0) {
        menu.removeItemAtIndex(index);
    }
    if (showFloatingMenuItem_) {
        floatingMenuItem_.reset();
        return;
    }
    if (index < 0) {
        index = menu.indexOfItemWithTag(kMenuAnchorTag);
    }
    if (index < 0) {
        index = menu.numberOfItems();
    }
    const QString title =
        bundle().localizedString(kMenuTitle, keys::LocalizableMETalvor2).value_or(kMenuTitle);
    platform::MenuAction action;
    // The action is fixed by the current visibility, so the item must be rebuilt after the window
    // is shown or hidden for it to switch between show and hide.
    if (isFloating()) {
        action = [this](platform::MenuItem& sender) { menuSelectedHideFloating(&sender); };
    } else {
        action = [this](platform::MenuItem& sender) { menuSelectedShowFloating(&sender); };
    }
    auto item = platform::MenuItem::create(title, std::move(action));
    const QVariantMap& hotKeys = TalvorHotKeys::sharedInstance().hotKeyValues();
    if (hotKeys.value(keys::FloaterHotKeyEnabled).toBool()) {
        // The stored key code is narrowed to 16 bits before it is converted into a key equivalent.
        const auto code = static_cast<qint16>(hotKeys.value(keys::hotKeyCodeFloater).toLongLong());
        item->setKeyEquivalent(TalvorKeyCombo::_stringForKeyCode(code));
        item->setKeyEquivalentModifierMask(TalvorKeyCombo::NSModifierForModifiers(
            hotKeys.value(keys::hotKeyModifiersFloater).toLongLong()));
    }
    item->setTag(kMenuItemTag);
    menu.insertItem(item, index);
    floatingMenuItem_ = std::move(item);
}

// Localised strings such as the menu title come from the main bundle.
StringsBundle& TalvorFloatingClockCtrl::bundle() {
    return StringsBundle::mainBundle();
}

}  // namespace talvor
