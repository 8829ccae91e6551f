/*
 * Builds the world-clock lines of the time menu and keeps them current, from a location table that
 * is read on a background thread and taken by the first reader of the list.
 * updateLocationMenuItems removes every item tagged kTag, then inserts one line per shown record
 * followed by the tagged "Add Location..." line. refresh, called as the menu opens and on each
 * tick while it is open, rewrites the titles in place when the tagged run still matches the list.
 * Otherwise it rebuilds, or, on a tick, leaves the rebuild to a queued refresh after the menu
 * closes. Each line's represented object holds its look-up text, which clicks and submenu items
 * turn into a web page address.
 */
#include "WorldClockItems.h"

#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorTimeSettings.h"
#include "foundation/ZoneNames.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/PageNotOpened.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

namespace talvor {
namespace {

// Joins the city, country, time and note in a title.
const QString kSeparator = QStringLiteral(", ");
// Shown where the time would be when the record has no usable zone.
const QString kNoZoneTime = QStringLiteral(" NA      ");
// Used only when the setting is a null string; an empty but non-null setting is passed to format
// as it stands.
const QString kDefaultLocationTimeFormat = QStringLiteral("hh:mm:ss a");

QString noteOf(const QVariantList& record) {
    return LocationRecord::text(record, LocationRecord::kNote);
}

// A record with fewer than six fields counts as having no zone. Otherwise the hours-from-GMT
// field, truncated toward zero, must equal kNoZoneHours; a missing or unreadable hours field does
// not count as no zone.
bool hasNoZone(const QVariantList& record) {
    if (record.size() < 6) {
        return true;
    }
    const std::optional<double> hours =
        LocationRecord::number(record, LocationRecord::kHoursFromGMT);
    return hours && std::trunc(*hours) == LocationRecord::kNoZoneHours;
}

}  // namespace

WorldClockItems::WorldClockItems(platform::Menu& menu, TalvorTimeSettings& settings,
                                 platform::Clock& clock, std::function<quint32()> flags,
                                 Actions actions)
    : menu_(menu),
      settings_(settings),
      clock_(clock),
      flags_(std::move(flags)),
      actions_(std::move(actions)) {
    // Nobody sees the lines of a closed menu: they are brought up to date as it opens.
    openConnection_ =
        QObject::connect(&menu_, &platform::Menu::willOpen, [this] { refresh(true); });
    // Queued: the item chosen as the menu closed runs its action before the lines go.
    closeConnection_ = QObject::connect(&menu_, &platform::Menu::didClose, [this] {
        // Set only by refresh(false), when a tick found the tagged lines out of step with the list
        // while the menu was open.
        if (rebuildWhenClosed_) {
            QMetaObject::invokeMethod(
                &menu_, [this] { refresh(true); }, Qt::QueuedConnection);
        }
    });
}

// Both lambdas capture this, so they are cut before the object goes.
WorldClockItems::~WorldClockItems() {
    QObject::disconnect(openConnection_);
    QObject::disconnect(closeConnection_);
}

void WorldClockItems::reloadLocListNow() {
    // Nothing else touches the table's files meanwhile: everything that writes them reads
    // the list first. The program's folder is looked up (and cached by Qt) here, not on
    // the thread, where it would race the main thread's first look-up.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::applicationDirPath();
    }
    // Replacing a future from std::async waits, in the old future's destructor, for an earlier
    // read still running; that earlier table is then dropped untaken.
    loading_ = std::async(std::launch::async, [] {
        // nullopt means the file could not be read; takeLoadedTable then keeps the current list.
        std::optional<LocationTable> table = TalvorFilePaths::TalvorLoadLocationFile();
        if (table) {
            *table = recordsInUse(*table);
        }
        // The whole table was read into this thread's arena: its megabytes go back now.
        platform::returnFreedMemory();
        return table;
    });
}

// Keeps, in order, each entry whose record has the in-time-menu flag or the floating flag; no
// field count is checked here, unlike isShown.
LocationTable WorldClockItems::recordsInUse(const LocationTable& table) {
    LocationTable kept;
    for (const QVariant& entry : table) {
        const QVariantList record = LocationRecord::fields(entry);
        if (LocationRecord::flag(record, LocationRecord::kInTimeMenu) ||
            LocationRecord::flag(record, LocationRecord::kFloating)) {
            kept.push_back(entry);
        }
    }
    return kept;
}

// const because the const LocationList calls it. get blocks until the thread is done and leaves
// the future invalid, so the table is taken once and later calls stop at the valid check.
void WorldClockItems::takeLoadedTable() const {
    if (!loading_.valid()) {
        return;
    }
    std::optional<LocationTable> table = loading_.get();
    // A failed read leaves LocationList_ as it was.
    if (!table) {
        platform::debugLog(QStringLiteral("\n\nLocations failed to loaded\n\n"));
        return;
    }
    LocationList_ = std::move(*table);
    platform::debugLog(QStringLiteral("\n%1 Locations loaded\n").arg(LocationList_.size()));
}

const LocationTable& WorldClockItems::LocationList() const {
    takeLoadedTable();
    return LocationList_;
}

void WorldClockItems::setLocationList(LocationTable list) {
    takeLoadedTable();  // a table read later must not replace this one
    LocationList_ = std::move(list);
}

// A record needs at least 11 fields as well as the in-time-menu flag, so a short record stays
// hidden even with its flag set.
bool WorldClockItems::isShown(const QVariant& entry) {
    const QVariantList record = LocationRecord::fields(entry);
    return record.size() >= 11 && LocationRecord::flag(record, LocationRecord::kInTimeMenu);
}

// Counts from the list alone, whatever the setting that switches the lines off.
int WorldClockItems::lineCount() const {
    int count = 1;  // "Add Location..."
    for (const QVariant& entry : LocationList()) {
        count += isShown(entry) ? 1 : 0;
    }
    return count;
}

// The name is the city, then the country unless hidden, with ", " only after a non-empty city. The
// time is formatted only when kShowTime is set; kNameThenTime is checked before kTimeThenName, and
// with neither bit the title stays the bare name. E.g. flags 0xA0 give "Oslo, Norway, " followed
// by the time.
QString WorldClockItems::titleFor(const QVariantList& record, Date now) {
    QString name = LocationRecord::text(record, LocationRecord::kCity);
    if (!settings_.hideCountryInMenuItems) {
        if (!name.isEmpty()) {
            name += kSeparator;
        }
        name += LocationRecord::text(record, LocationRecord::kCountry);
    }
    // Without a flags function the word is 0: the name alone, with no time and no note.
    const quint32 flags = flags_ ? flags_() : 0;
    QString title = name;
    if (flags & kShowTime) {
        QString time = kNoZoneTime;
        const QTimeZone zone = ZoneNames::zone(LocationRecord::text(record, LocationRecord::kZone));
        // An unknown zone would otherwise show the local time under another city's name.
        if (!hasNoZone(record) && zone.isValid()) {
            const QString pattern = settings_.locationTimeFormat.isNull()
                                        ? kDefaultLocationTimeFormat
                                        : settings_.locationTimeFormat;
            // format gives "" for a pattern ICU refuses, leaving the time empty between
            // separators.
            time = formats_.format(pattern, now, zone);
        }
        if (flags & kNameThenTime) {
            title = name + kSeparator + time;
        } else if (flags & kTimeThenName) {
            title = time + kSeparator + name;
        }
    }
    const QString note = noteOf(record);
    // A note of a single blank counts as no note.
    if ((flags & kAppendNote) && !note.isEmpty() && note != QLatin1String(" ")) {
        title += kSeparator + note;
    }
    return title;
}

// Each attribute is set only when its setting has a value: a font with a family name, a valid
// colour, the shadow flag.
platform::AttributedString WorldClockItems::styledTitle(const QString& title) const {
    platform::TextAttributes attributes;
    if (!settings_.locationFont.family().isEmpty()) {
        attributes.font = settings_.locationFont;
    }
    if (settings_.locationColor.isValid()) {
        attributes.foregroundColor = settings_.locationColor;
    }
    if (settings_.locationHasDropShadow) {
        // As the time in the menu bar casts it.
        platform::TextShadow shadow;
        shadow.offset = QPointF(2.0, -2.0);
        shadow.blurRadius = 1.0;
        attributes.shadow = shadow;
    }
    return platform::AttributedString(title, attributes);
}

// The country must match one of three exact spellings. E.g. Austin, "USA", "TX" gives "Austin,TX";
// Lyon, "France" gives "Lyon,France". There is no blank after the comma, and an empty state or
// country leaves the city alone.
QString WorldClockItems::lookUpText(const QVariantList& record) {
    QString text = LocationRecord::text(record, LocationRecord::kCity);
    const QString country = LocationRecord::text(record, LocationRecord::kCountry);
    const QString state = LocationRecord::text(record, LocationRecord::kState);
    const bool unitedStates = country == QLatin1String("USA") || country == QLatin1String("US") ||
                              country == QLatin1String("United States");
    const QString extra = unitedStates ? state : country;
    if (!extra.isEmpty()) {
        text += QLatin1Char(',') + extra;
    }
    return text;
}

QUrl WorldClockItems::lookUpURL(LookUp lookUp, const QString& text) {
    // Query values in UTF-8, so that names in any script reach the page; "+" and "?" must
    // not read as a blank or the start of a query.
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(text, ","));
    QString url;
    // Each case sets a template whose "%1" receives the escaped text.
    switch (lookUp) {
        case LookUp::Weather:
            url = QStringLiteral(
                "https://www.wunderground.com/cgi-bin/findweather/"
                "getForecast?query=%1&wuSelect=WEATHER");
            break;
        case LookUp::AnswerEngine:
            url = QStringLiteral("https://www.wolframalpha.com/input/?i=%1");
            break;
        case LookUp::Encyclopedia:
            url = QStringLiteral("https://en.wikipedia.org/wiki/%1");
            break;
        case LookUp::WebSearch:
            url = QStringLiteral("https://www.google.com/search?q=%1&oe=UTF-8&um=1&ie=UTF-8");
            break;
        case LookUp::MapSearch:
            url = QStringLiteral("https://www.google.com/maps?q=%1&oe=UTF-8&um=1&ie=UTF-8");
            break;
    }
    // StrictMode makes a malformed address come out invalid instead of being repaired.
    return QUrl(url.arg(escaped), QUrl::StrictMode);
}

// Rules are tried in order, and extra keys do not stop a match: Control+Shift gives web search
// even with Option held, Option+Shift gives maps, Option alone the encyclopedia, Shift alone the
// answer engine, and anything else, Control alone included, the weather page.
WorldClockItems::LookUp WorldClockItems::lookUpForModifiers(platform::ModifierFlags modifiers) {
    const auto held = [modifiers](platform::ModifierFlags mask) {
        return (modifiers & mask) == mask;
    };
    if (held(platform::ControlKeyMask | platform::ShiftKeyMask)) {
        return LookUp::WebSearch;
    }
    if (held(platform::AlternateKeyMask | platform::ShiftKeyMask)) {
        return LookUp::MapSearch;
    }
    if (held(platform::AlternateKeyMask)) {
        return LookUp::Encyclopedia;
    }
    if (held(platform::ShiftKeyMask)) {
        return LookUp::AnswerEngine;
    }
    return LookUp::Weather;
}

void WorldClockItems::openLookUp(LookUp lookUp, const QString& text) {
    const QUrl url = lookUpURL(lookUp, text);
    platform::log(QStringLiteral("url %1").arg(url.toString(QUrl::FullyEncoded)));
    // The last look-up is watched: the desktop's opener can start and only then find no
    // browser.
    static platform::Observation notOpenedLater;
    // When the caller supplies openURL, it replaces the desktop opener.
    const auto open = [this](const QUrl& page) {
        return actions_.openURL ? actions_.openURL(page) : QDesktopServices::openUrl(page);
    };
    platform::WatchedOpen opened = platform::openWatched(url, open, [url] { sayNotOpened(url); });
    // The observation is static, so it is shared by every instance and replaced on each look-up.
    notOpenedLater = std::move(opened.notOpenedLater);
    // started false means the opener refused at once, which is only logged; a later failure comes
    // through sayNotOpened.
    if (!opened.started) {
        platform::log(QStringLiteral("Could not open %1").arg(url.toString(QUrl::FullyEncoded)));
    }
}

void WorldClockItems::sayNotOpened(const QUrl& page) {
    // Chosen from the time menu, which has closed: a box of its own.
    platform::sayPageNotOpened(
        {QStringLiteral("lookUpNotOpened"), QObject::tr("Talvor"),
         QObject::tr("The page could not be opened: no web browser started."), page},
        nullptr);
}

// The represented object is the look-up text that makeLine set; an empty one opens nothing. For
// the encyclopedia only the text before the first comma is kept, e.g. "Austin,TX" becomes
// "Austin".
void WorldClockItems::menuSelectedTimeZone(platform::MenuItem& sender) {
    QString text = sender.representedObject().toString();
    if (text.isEmpty()) {
        return;
    }
    platform::debugLog(QStringLiteral("%1 weather at: %2").arg(sender.title(), text));
    const LookUp lookUp = lookUpForModifiers(platform::currentEventModifierFlags());
    if (lookUp == LookUp::Encyclopedia) {
        text = text.section(QLatin1Char(','), 0, 0);
    }
    openLookUp(lookUp, text);
}

// Without editLocations the item gets an empty action.
std::shared_ptr<platform::MenuItem> WorldClockItems::makeEditItem(const QString& title) {
    platform::MenuAction action;
    if (actions_.editLocations) {
        action = [this](platform::MenuItem&) { actions_.editLocations(); };
    }
    auto item = platform::MenuItem::create(title, std::move(action), QString());
    return item;
}

// Attaches the look-up submenu to the line, and nothing when online info is off. Each item carries
// its query in its identifier, which its action reads back from the sender, so no lambda holds the
// record.
void WorldClockItems::SetLocMenuItemToolTip(platform::MenuItem& item, const QVariantList& record) {
    if (!settings_.showOnlineInfo) {
        return;
    }
    const QString city = LocationRecord::text(record, LocationRecord::kCity);
    const QString lookUp = lookUpText(record);
    auto submenu = platform::Menu::create();
    submenu->addItemWithTitle(QStringLiteral("Open Info In"));
    submenu->addItem(platform::MenuItem::separatorItem());

    platform::MenuAction sun;
    if (actions_.showSunInfo) {
        sun = [this](platform::MenuItem& sender) { actions_.showSunInfo(sender.identifier()); };
    }
    // The sun item's identifier is the bare city, which is what showSunInfo receives.
    submenu->addItemWithTitle(QStringLiteral("Sunset/Sunrise..."), std::move(sun))
        ->setIdentifier(city);
    // cityOnly gives the bare city; the others get the city joined with its state or country.
    const struct {
        const char* title;
        LookUp lookUp;
        bool cityOnly;
    } lookUps[] = {
        {"Wikipedia", LookUp::Encyclopedia, true},
        {"Weather Underground", LookUp::Weather, false},
        {"Wolfram|Alpha", LookUp::AnswerEngine, true},
        {"Google", LookUp::WebSearch, false},
        {"Google Maps", LookUp::MapSearch, false},
    };
    for (const auto& entry : lookUps) {
        const LookUp kind = entry.lookUp;
        submenu
            ->addItemWithTitle(
                QString::fromLatin1(entry.title),
                [this, kind](platform::MenuItem& sender) { openLookUp(kind, sender.identifier()); })
            ->setIdentifier(entry.cityOnly ? city : lookUp);
    }
    submenu->addItem(platform::MenuItem::separatorItem());
    auto edit = makeEditItem(QStringLiteral("Edit Locations..."));
    // The edit action does not read this identifier.
    edit->setIdentifier(lookUp);
    submenu->addItem(edit);
    item.setSubmenu(submenu);
}

// The kTag tag is how removal and refresh find the group's lines.
std::shared_ptr<platform::MenuItem> WorldClockItems::makeLine(const QVariantList& record,
                                                              Date now) {
    auto item = platform::MenuItem::create(
        QString(), [this](platform::MenuItem& sender) { menuSelectedTimeZone(sender); }, QString());
    item->setAttributedTitle(styledTitle(titleFor(record, now)));
    item->setRepresentedObject(lookUpText(record));
    SetLocMenuItemToolTip(*item, record);
    item->setTag(kTag);
    return item;
}

// Searches again after each removal because indices shift; it ends only when no tagged item
// remains anywhere in the menu.
void WorldClockItems::RemoveLocMenuItems() {
    for (int index = menu_.indexOfItemWithTag(kTag); index >= 0;
         index = menu_.indexOfItemWithTag(kTag)) {
        menu_.removeItemAtIndex(index);
    }
}

// Clears the deferred rebuild first, since this rebuild does its work. Lines switched off still
// lose their old items before start is returned.
int WorldClockItems::updateLocationMenuItems(int start) {
    rebuildWhenClosed_ = false;
    RemoveLocMenuItems();
    if (!settings_.showLoctionNames) {
        return start;
    }
    // Keeps the insertion index inside the menu: start 40 in a 12-item menu becomes 12.
    start = std::clamp(start, 0, menu_.numberOfItems());
    const Date now = clock_.now();
    int lines = 0;
    const LocationTable& list = LocationList();
    // Walks the table backwards and inserts each line at the same index, so each goes in front of
    // the later ones and the lines end up in table order.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QVariantList record = LocationRecord::fields(list.at(i));
        if (record.size() < 10) {
            // The position is counted from the end, with the last record as 1.
            platform::log(QStringLiteral("%1 - %2 items").arg(list.size() - i).arg(record.size()));
        }
        if (!isShown(list.at(i))) {
            continue;
        }
        menu_.insertItem(makeLine(record, now), start);
        ++lines;
    }
    auto add = makeEditItem(QStringLiteral("Add Location..."));
    add->setTag(kTag);
    // Tagged too, so it is removed, counted and matched along with the lines.
    menu_.insertItem(add, start + lines);
    return start + lines + 1;
}

void WorldClockItems::refreshForTick() {
    if (menu_.isOpen()) {
        refresh(false);
    }
}

void WorldClockItems::refresh(bool mayRebuild) {
    // The group's first tagged item; none means there is nothing to refresh, and any deferred
    // rebuild is dropped.
    const int first = menu_.indexOfItemWithTag(kTag);
    if (!settings_.showLoctionNames || first < 0) {
        rebuildWhenClosed_ = false;
        return;
    }
    std::vector<QVariantList> shown;
    for (const QVariant& entry : LocationList()) {
        if (isShown(entry)) {
            shown.push_back(LocationRecord::fields(entry));
        }
    }
    // Counts the unbroken run of tagged items from the first one.
    int present = 0;
    while (first + present < menu_.numberOfItems() &&
           menu_.itemAtIndex(first + present)->tag() == kTag) {
        ++present;
    }
    // A match needs the run to be one item per shown record plus "Add Location...", e.g. four
    // items for three records, and each line's look-up text to equal its record's, in order.
    bool same = present == static_cast<int>(shown.size()) + 1;
    for (size_t i = 0; same && i < shown.size(); ++i) {
        same = menu_.itemAtIndex(first + static_cast<int>(i))->representedObject().toString() ==
               lookUpText(shown[i]);
    }
    if (same) {
        const Date now = clock_.now();
        for (size_t i = 0; i < shown.size(); ++i) {
            platform::MenuItem* line = menu_.itemAtIndex(first + static_cast<int>(i));
            const platform::AttributedString title = styledTitle(titleFor(shown[i], now));
            if (line->attributedTitle() != title) {
                line->setAttributedTitle(title);
            }
        }
        return;
    }
    // On a tick the rebuild is deferred; didClose then queues refresh(true).
    if (!mayRebuild) {
        rebuildWhenClosed_ = true;
        return;
    }
    // Rebuilt from the first tagged index, so the group keeps its place in the menu.
    updateLocationMenuItems(first);
}

}  // namespace talvor
