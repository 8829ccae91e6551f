/*
 * Drives a location-picking form made of region and zone pop-ups, filled from a zone tree, and
 * country, state and city pop-ups, filled from location lists, plus text cells for name, address
 * and phone. A choice in one pop-up goes through popUp to countryChosen, cityChosen or
 * TimeZoneChange, and each of these updates the other pop-ups and the cells. Every TimeZoneChange
 * ends by rebuilding the time-info summary in tTimeInfo_. The chosen region index, and one zone
 * index for each region, are kept in user defaults. While a zone choice is reselecting the city
 * and state, zoneChange_ stops their handlers from reselecting the zone. awakeFromNib must run
 * after construction to build the region list, and addLocation turns the cells and the zone into a
 * record.
 */
#include "LocationPickerModel.h"

#include "WorldKeys.h"
#include "foundation/ZoneNames.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QTimeZone>

namespace talvor {
namespace {

// Appended to a country title to name its lists for loadPopUp, e.g. "France" + "Cities".
const QString kStatesSuffix = QStringLiteral("States");
const QString kCitiesSuffix = QStringLiteral("Cities");
// List names that loadPopUp answers with the default lists.
const QString kDefaultCountries = QStringLiteral("DefaultCountries");
const QString kDefaultStates = QStringLiteral("DefaultStates");
const QString kDefaultCities = QStringLiteral("DefaultCities");

// Country titles that name a region of the zone database.
struct CountryRegion {
    const char* country;
    const char* region;
};
// Read both ways: regionForCountry maps a country to its region, and TimeZoneChange maps a region
// back to the first listed country that has it.
const CountryRegion kCountryRegions[] = {
    {"USA", "US"},
    {"United States of America", "US"},
};

// With no alias the title comes back unchanged, so a country titled like a region maps to it, e.g.
// "USA" -> "US" but "Canada" -> "Canada".
QString regionForCountry(const QString& country) {
    for (const CountryRegion& alias : kCountryRegions) {
        if (country == QLatin1String(alias.country)) {
            return QString::fromLatin1(alias.region);
        }
    }
    return country;
}

// Zone file names write blanks as underscores ("New_York"); city names do not.
bool sameName(const QString& a, const QString& b) {
    // Works on copies because replace changes the string in place, so "New_York" equals "New
    // York". The comparison is case-sensitive.
    return QString(a).replace(QLatin1Char('_'), QLatin1Char(' ')) ==
           QString(b).replace(QLatin1Char('_'), QLatin1Char(' '));
}

}  // namespace

// An empty now falls back to the platform clock. Each list starts with its heading at index 0,
// which loadPopUp keeps and select falls back to. tTimeInfo_ starts as kNoLocation, so addLocation
// refuses until composeTimeInfo finds a location.
LocationPickerModel::LocationPickerModel(ZoneInfoTree tree, LocationLists lists,
                                         platform::UserDefaults& defaults, Now now)
    : tree_(std::move(tree)),
      locations_(std::move(lists)),
      defaults_(defaults),
      now_(now ? std::move(now)
               : Now([] { return platform::Clock::shared().now().toQDateTime(); })) {
    mutableList(PopUpKind::Country).titles = {kCountryHeading};
    mutableList(PopUpKind::State).titles = {kStateHeading};
    mutableList(PopUpKind::City).titles = {kCityHeading};
    tTimeInfo_ = kNoLocation;
}

void LocationPickerModel::awakeFromNib() {
    PopUp& regions = mutableList(PopUpKind::Category);
    // Index 0 is kNoRegion, so a stored index of 0 leaves ChangeCatagory with only kNoZone.
    regions.titles = QStringList{kNoRegion} + tree_.regions();
    select(PopUpKind::Category, static_cast<int>(defaults_.integerForKey(keys::CategoryIndex)));
    ChangeCatagory();
    selectStoredZone();
    // The city and state lists hold only their headings here, so this call finds no matching
    // title; it stores the zone index and composes the summary.
    TimeZoneChange(Sender::Zone);
    loadPopUp(PopUpKind::City, kDefaultCities);
    loadPopUp(PopUpKind::State, kDefaultStates);
    // loadPopUp selects the first real item, so each list is reset to its heading below.
    loadPopUp(PopUpKind::Country, kDefaultCountries);
    // Nothing is chosen yet: the lists must not show the first country and city as if
    // they were.
    for (PopUpKind kind : {PopUpKind::City, PopUpKind::State, PopUpKind::Country}) {
        select(kind, 0);
    }
}

// A place known for the zone selects its country and then its city, and each runs its handler;
// indexOf results of 0 (the heading) or -1 are skipped. Without such a place, the region comes
// from the first part of the zone id, e.g. "Europe/Paris" -> "Europe".
void LocationPickerModel::selectHome(const QString& zoneId) {
    if (const std::optional<LocationLists::Place> home = locations_.placeInZone(zoneId)) {
        const int country = list(PopUpKind::Country).indexOf(home->country);
        if (country > 0) {
            select(PopUpKind::Country, country);
            popUp(PopUpKind::Country);
        }
        const int city = list(PopUpKind::City).indexOf(home->city);
        if (city > 0) {
            select(PopUpKind::City, city);
            popUp(PopUpKind::City);
        }
        return;
    }
    const QString region = ZoneInfoTree::regionTitle(zoneId.section(QLatin1Char('/'), 0, 0));
    const int regionIndex = list(PopUpKind::Category).indexOf(region);
    if (regionIndex > 0) {
        select(PopUpKind::Category, regionIndex);
        ChangeCatagory();
        if (selectZoneId(zoneId)) {
            TimeZoneChange(Sender::Zone);
        }
    }
}

// Rebuilds the zone pop-up for the chosen region, keeping titles, ids and toolTips parallel. With
// no region, or a region the tree does not list, the pop-up holds a single kNoZone entry with an
// empty id.
void LocationPickerModel::ChangeCatagory() {
    PopUp& zones = mutableList(PopUpKind::Zone);
    zones = PopUp{};
    const std::optional<QList<ZoneInfoTree::Zone>> listed =
        list(PopUpKind::Category).selected == 0
            ? std::nullopt
            : tree_.zones(list(PopUpKind::Category).selectedTitle());
    if (!listed) {
        zones.titles = {kNoZone};
        zones.ids = {QString()};
        zones.toolTips = {QString()};
        return;
    }
    for (const ZoneInfoTree::Zone& zone : *listed) {
        const std::optional<ZoneFacts> facts = zoneFacts(zone.id);
        zones.titles.append(zone.title);
        zones.ids.append(zone.id);
        // The tool tip is the zone's abbreviation at now_(), or empty when the id names no valid
        // zone.
        zones.toolTips.append(facts ? facts->abbreviation : QString());
    }
}

// One key for each region folder, so each region remembers its own zone index.
QString LocationPickerModel::BuildZoneIndexKey() const {
    return keys::ZoneIndex + regionFolder();
}

// Picks the list by name, e.g. "FranceCities" -> cities("France"); "DefaultStates" reaches the
// suffix branch and asks for the states of "Default". Returns false, and leaves only the heading
// chosen, when the name yields no list.
bool LocationPickerModel::loadPopUp(PopUpKind kind, const QString& name) {
    std::optional<QStringList> items;
    if (name == kDefaultCountries) {
        items = locations_.DefaultCountries();
    } else if (name == kDefaultCities) {
        items = locations_.DefaultCities();
    } else if (name.endsWith(kStatesSuffix)) {
        items = locations_.states(name.chopped(kStatesSuffix.size()));
    } else if (name.endsWith(kCitiesSuffix)) {
        items = locations_.cities(name.chopped(kCitiesSuffix.size()));
    }
    // The table names no states of its own beyond those of each country.
    PopUp& popUp = mutableList(kind);
    // Keeps only the heading; on an empty list mid gives an empty list.
    popUp.titles = popUp.titles.mid(0, 1);
    if (!items) {
        popUp.selected = 0;
        return false;
    }
    popUp.titles += *items;
    popUp.selected = popUp.titles.size() > 1 ? 1 : 0;
    return true;
}

void LocationPickerModel::select(PopUpKind kind, int index) {
    PopUp& popUp = mutableList(kind);
    // Any index out of range, including -1 from a failed indexOf, selects the heading.
    popUp.selected = index >= 0 && index < popUp.titles.size() ? index : 0;
}

// Country, State and City update the cells and then fall through to TimeZoneChange(Panel), which
// only recomposes the summary. Category and Zone return after their own TimeZoneChange.
void LocationPickerModel::popUp(PopUpKind sender) {
    switch (sender) {
        case PopUpKind::Country:
            countryChosen();
            break;
        case PopUpKind::State:
            cells_[kStateCell] = list(PopUpKind::State).selectedTitle();
            // When the state is chosen by a zone match, the zone is left as it is so that it does
            // not come back round to the zone.
            if (!zoneChange_) {
                selectTitledLike(PopUpKind::Zone, cells_[kStateCell]);
            }
            break;
        case PopUpKind::City:
            cityChosen();
            break;
        case PopUpKind::Category:
        case PopUpKind::Zone:
            TimeZoneChange(sender == PopUpKind::Zone ? Sender::Zone : Sender::Category);
            return;
    }
    TimeZoneChange(Sender::Panel);
}

// Loads the country's cities and states, or the default lists with placeholder cells when it has
// none. The zone follows the country's zone, and then the country's own region if the region list
// has it. It ends with TimeZoneChange(Zone), which may pick a city or state titled like the zone.
void LocationPickerModel::countryChosen() {
    const QString country = list(PopUpKind::Country).selectedTitle();
    cells_[kCountryCell] = country;

    const bool hasCities = loadPopUp(PopUpKind::City, country + kCitiesSuffix);
    if (hasCities) {
        cells_[kCityCell] = list(PopUpKind::City).selectedTitle();
    } else {
        loadPopUp(PopUpKind::City, kDefaultCities);
        cells_[kCityCell] = kNoCityList;
    }
    // The pop-up is enabled only when it holds more than its heading.
    mutableList(PopUpKind::City).enabled = list(PopUpKind::City).titles.size() > 1;

    if (loadPopUp(PopUpKind::State, country + kStatesSuffix)) {
        cells_[kStateCell] = list(PopUpKind::State).selectedTitle();
    } else {
        loadPopUp(PopUpKind::State, kDefaultStates);
        cells_[kStateCell] = kNoStateList;
    }
    // The first city and the first state seldom belong together: take the city's own.
    if (hasCities) {
        if (const auto place = locations_.place(country, cells_[kCityCell])) {
            cells_[kStateCell] = place->state;
        }
    }
    // The state pop-up shows its heading even though the cell may now hold a state.
    select(PopUpKind::State, 0);
    mutableList(PopUpKind::State).enabled = list(PopUpKind::State).titles.size() > 1;

    if (const std::optional<QString> zone = locations_.countryZone(country)) {
        const QString region = ZoneInfoTree::regionTitle(zone->section(QLatin1Char('/'), 0, 0));
        const int regionIndex = list(PopUpKind::Category).indexOf(region);
        if (regionIndex > 0) {
            select(PopUpKind::Category, regionIndex);
        }
        ChangeCatagory();
        // When the region does not list the zone id, that region's stored zone index is restored.
        if (!selectZoneId(*zone)) {
            selectStoredZone();
        }
    }
    // For "USA" this selects region "US" and its stored zone. ChangeCatagory is called directly
    // rather than through TimeZoneChange(Category), which would pick a country again and so run
    // this method once more.
    const int ownRegion = list(PopUpKind::Category).indexOf(regionForCountry(country));
    if (ownRegion > 0) {
        select(PopUpKind::Category, ownRegion);
        ChangeCatagory();
        selectStoredZone();
    }
    TimeZoneChange(Sender::Zone);
}

// A found place overwrites the state and country cells and selects the country without running
// countryChosen, so the city and state lists stay as they are.
void LocationPickerModel::cityChosen() {
    cells_[kCityCell] = list(PopUpKind::City).selectedTitle();
    // A city of the list of all cities names its own country.
    std::optional<LocationLists::Place> place =
        locations_.place(cellValue(kCountryCell), cells_[kCityCell], cellValue(kStateCell));
    if (!place) {
        // An empty country searches every city, for a city picked from the default list.
        place = locations_.place(QString(), cells_[kCityCell], cellValue(kStateCell));
    }
    if (place) {
        cells_[kStateCell] = place->state;
        cells_[kCountryCell] = place->country;
        select(PopUpKind::Country, list(PopUpKind::Country).indexOf(place->country));
    }
    // While a zone choice is choosing this city, the zone is not touched.
    if (zoneChange_) {
        return;
    }
    if (place && !place->zone.isEmpty()) {
        const QString region =
            ZoneInfoTree::regionTitle(place->zone.section(QLatin1Char('/'), 0, 0));
        // A region missing from the list gives -1, which selects the heading.
        select(PopUpKind::Category, list(PopUpKind::Category).indexOf(region));
        ChangeCatagory();
        selectZoneId(place->zone);
        return;
    }
    // With no place zone, the first zone titled like the city is chosen, e.g. "New York" matches
    // "New_York".
    selectTitledLike(PopUpKind::Zone, cells_[kCityCell]);
}

void LocationPickerModel::TimeZoneChange(Sender sender) {
    // Category: rebuilds the zones, restores the stored index and picks a country for the region.
    // That is the first alias country found in the list, or else a country titled like the region.
    if (sender == Sender::Category) {
        ChangeCatagory();
        selectStoredZone();
        const QString region = list(PopUpKind::Category).selectedTitle();
        int country = -1;
        for (const CountryRegion& alias : kCountryRegions) {
            if (country <= 0 && region == QLatin1String(alias.region)) {
                country = list(PopUpKind::Country).indexOf(QString::fromLatin1(alias.country));
            }
        }
        if (country <= 0) {
            country = list(PopUpKind::Country).indexOf(region);
        }
        select(PopUpKind::Country, country > 0 ? country : 0);
        // Runs countryChosen; with the heading selected it stores the heading title, which
        // cellValue reads as empty.
        popUp(PopUpKind::Country);
        // A city matched by the zone may have named its country meanwhile.
        if (country <= 0 && cellValue(kCountryCell).isEmpty()) {
            cells_[kCountryCell] = kNoCountry;
        }
    } else if (sender == Sender::Zone) {
        // Held true until the loop ends, so the city and state handlers leave the zone alone. The
        // zone title is matched against cities first and then states, skipping the heading, and
        // the first match in each runs its handler.
        zoneChange_ = true;
        defaults_.setInteger(list(PopUpKind::Zone).selected, BuildZoneIndexKey());
        const QString zone = list(PopUpKind::Zone).selectedTitle();
        for (PopUpKind kind : {PopUpKind::City, PopUpKind::State}) {
            const PopUp& items = list(kind);
            for (int i = 1; i < items.titles.size(); ++i) {
                if (sameName(items.titles.at(i), zone)) {
                    select(kind, i);
                    popUp(kind);
                    break;
                }
            }
        }
        zoneChange_ = false;
    }
    composeTimeInfo();
}

// Ignores a cell outside 0..kCellCount-1. A country typed to match a listed title, trimmed and in
// any case, runs countryChosen, which rewrites the country, city and state cells from the lists.
void LocationPickerModel::AddressRecChange(int cell, const QString& text) {
    if (cell < 0 || cell >= kCellCount) {
        return;
    }
    cells_[cell] = text;
    if (cell == kCountryCell) {
        const QStringList& countries = list(PopUpKind::Country).titles;
        for (int i = 1; i < countries.size(); ++i) {
            if (countries.at(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
                select(PopUpKind::Country, i);
                popUp(PopUpKind::Country);
                break;
            }
        }
    }
    TimeZoneChange(Sender::Panel);
}

// Also forgets the address-book uid, so the form no longer refers to a person.
void LocationPickerModel::ClearAddressRecFields() {
    for (QString& text : cells_) {
        text.clear();
    }
    abUID_.clear();
}

// Prefers the work address over the home one, and takes the first phone of work, home or cell.
void LocationPickerModel::takePerson(const AddressBook::Person& person) {
    ClearAddressRecFields();
    abUID_ = person.uid;
    cells_[kFirstNameCell] = person.firstName;
    cells_[kLastNameCell] = person.lastName;
    std::optional<AddressBook::Address> address = person.address(QStringLiteral("work"));
    if (!address) {
        address = person.address(QStringLiteral("home"));
    }
    if (address) {
        cells_[kCityCell] = address->city;
        cells_[kStateCell] = address->state;
        cells_[kCountryCell] = address->country;
    }
    for (const char* label : {"work", "home", "cell"}) {
        if (const std::optional<QString> phone = person.phone(QLatin1String(label))) {
            cells_[kPhoneCell] = *phone;
            break;
        }
    }
    const int country = list(PopUpKind::Country).indexOf(cells_[kCountryCell]);
    // A listed country loads its own lists. Its handler overwrites the city and state cells, so
    // the person's values are put back when they are not empty.
    if (!cells_[kCountryCell].isEmpty() && country > 0) {
        // The country's own lists, keeping the person's city and state in the form.
        const QString city = cells_[kCityCell];
        const QString state = cells_[kStateCell];
        select(PopUpKind::Country, country);
        popUp(PopUpKind::Country);
        if (!city.isEmpty()) {
            cells_[kCityCell] = city;
        }
        if (!state.isEmpty()) {
            cells_[kStateCell] = state;
        }
    }
    composeTimeInfo();
}

// Gives four strings: a bullet when the city is among knownCities, the name, the city and the
// phone. For example "Ann" and "Lee" with work phone 555 give {"", "Ann Lee", city, " W:555"}. A
// missing city shows "No Address defined.", but an empty city stays empty.
QStringList LocationPickerModel::peopleRow(const AddressBook::Person& person,
                                           const QStringList& knownCities) {
    const std::optional<QString> city = person.city();
    QString name = person.firstName;
    if (!person.lastName.isEmpty()) {
        name = name.isEmpty() ? person.lastName : name + QLatin1Char(' ') + person.lastName;
    }
    QString phone;
    for (const auto& [label, mark] :
         {std::pair{"work", " W:"}, std::pair{"home", " H:"}, std::pair{"cell", " M:"}}) {
        if (const std::optional<QString> number = person.phone(QLatin1String(label))) {
            phone = QLatin1String(mark) + *number;
            break;
        }
    }
    return {city && !city->isEmpty() && knownCities.contains(*city) ? QStringLiteral("\u2022")
                                                                    : QString(),
            name.isEmpty() ? QStringLiteral("NA") : name,
            city.value_or(QStringLiteral("No Address defined.")), phone};
}

// E.g. "555", "Ann", "Lee" -> "555, Ann Lee". With no phone and no names the result is a single
// space.
QString LocationPickerModel::makeNotesString() const {
    const QString first = cellValue(kFirstNameCell);
    const QString last = cellValue(kLastNameCell);
    const QString phone = cellValue(kPhoneCell);
    if (!phone.isEmpty()) {
        return QStringLiteral("%1, %2 %3").arg(phone, first, last);
    }
    return QStringLiteral("%1 %2").arg(first, last);
}

// Refuses when no region is chosen and the country cell holds kNoCountry, or when no location is
// set. The raw cell is compared here, not cellValue.
std::optional<QVariantList> LocationPickerModel::addLocation() {
    composeTimeInfo();
    if ((list(PopUpKind::Category).selected == 0 && cells_[kCountryCell] == kNoCountry) ||
        tTimeInfo_ == kNoLocation) {
        return std::nullopt;
    }
    // Stores the region and zone indices so the next form opens on them.
    FinishedLookup();

    const QString id = zoneId();
    const std::optional<ZoneFacts> facts = zoneFacts(id);
    const QString city = cellValue(kCityCell);
    const QString state = cellValue(kStateCell);
    const QString country = cellValue(kCountryCell);
    const std::optional<LocationLists::Place> place = locations_.place(country, city, state);
    // Field order: notes, city, state, country, zone id, hours, abbreviation, latitude, longitude,
    // an empty field, then the two flags. The zone fields are empty when the id names no valid
    // zone.
    QVariantList record{
        makeNotesString(),
        city,
        state,
        country,
        facts ? QVariant(id) : QVariant(QString()),
        facts ? QVariant(facts->hours) : QVariant(QString()),
        facts ? QVariant(facts->abbreviation) : QVariant(QString()),
        place ? place->latitude : QString(),
        place ? place->longitude : QString(),
        QString(),
        // Listed in the time menu, where "Add Location..." is: a place added there shows
        // there. A floating clock waits until the user asks for one.
        true,
        false,
    };
    // Stays until the next composeTimeInfo overwrites it.
    tTimeInfo_ = kLocationAdded;
    return record;
}

void LocationPickerModel::FinishedLookup() {
    defaults_.setInteger(list(PopUpKind::Category).selected, keys::CategoryIndex);
    defaults_.setInteger(list(PopUpKind::Zone).selected, BuildZoneIndexKey());
}

// Trimmed; placeholders and headings read as empty, so they never reach records or summaries.
QString LocationPickerModel::cellValue(int cell) const {
    const QString text = cells_.at(cell).trimmed();
    static const QStringList kPlaceholders{kNoCountry,      kNoStateList,  kNoCityList,
                                           kCountryHeading, kStateHeading, kCityHeading};
    return kPlaceholders.contains(text) ? QString() : text;
}

QString LocationPickerModel::regionFolder() const {
    return ZoneInfoTree::regionFolder(list(PopUpKind::Category).selectedTitle());
}

QString LocationPickerModel::zoneId() const {
    const PopUp& zones = list(PopUpKind::Zone);
    // value gives an empty id when selected is outside ids.
    return zones.ids.value(zones.selected);
}

std::optional<LocationPickerModel::ZoneFacts> LocationPickerModel::zoneFacts(
    const QString& id) const {
    const QTimeZone zone = ZoneNames::zone(id);
    if (!zone.isValid()) {
        return std::nullopt;
    }
    const QDateTime at = now_();
    // Offset is read at now_(), so daylight saving counts, e.g. 19800 s -> 5.5 hours.
    return ZoneFacts{zone.offsetFromUtc(at) / 3600.0, zone.abbreviation(at)};
}

void LocationPickerModel::selectStoredZone() {
    // A missing or out-of-range stored index selects the heading.
    select(PopUpKind::Zone, static_cast<int>(defaults_.integerForKey(BuildZoneIndexKey())));
}

// Exact id match; on a miss the selection is left unchanged.
bool LocationPickerModel::selectZoneId(const QString& id) {
    const int at = list(PopUpKind::Zone).ids.indexOf(id);
    if (at < 0) {
        return false;
    }
    select(PopUpKind::Zone, at);
    return true;
}

// Searches from index 0, heading included; with no match the selection is left unchanged.
void LocationPickerModel::selectTitledLike(PopUpKind kind, const QString& title) {
    const QStringList& titles = list(kind).titles;
    for (int i = 0; i < titles.size(); ++i) {
        if (sameName(titles.at(i), title)) {
            select(kind, i);
            return;
        }
    }
}

// All three cells empty gives kNoLocation. Otherwise the result reads like "Paris, , France - CET
// [1.0 GMT]\nnotes", with hours printed by "%2.1f", e.g. -8 -> "-8.0".
void LocationPickerModel::composeTimeInfo() {
    const QString city = cellValue(kCityCell);
    const QString state = cellValue(kStateCell);
    const QString country = cellValue(kCountryCell);
    if (city.isEmpty() && state.isEmpty() && country.isEmpty()) {
        tTimeInfo_ = kNoLocation;
        return;
    }
    const std::optional<ZoneFacts> facts = zoneFacts(zoneId());
    const ZoneFacts shown = facts.value_or(ZoneFacts{});
    tTimeInfo_ = QStringLiteral("%1, %2, %3 - %4 [%5 GMT]\n%6")
                     .arg(city, state, country, shown.abbreviation,
                          QString::asprintf("%2.1f", shown.hours), makeNotesString());
}

}  // namespace talvor
