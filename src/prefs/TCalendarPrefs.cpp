/*
 * Builds the mini-calendar preference pane and keeps its controls in step with stored settings,
 * the calendar back ends and the hot-key manager. Row-defined controls go through table_, and most
 * of them write through setting, which synchronizes the defaults, refreshes the week-number label
 * and posts PrefsChanged. Six SourceTable entries each pair a list function with a QTableWidget.
 * fillTable reads the list and overlays the per-calendar settings from sourcePrefs_; ticks and
 * colour picks write back to that map and to SubscribedEvents. loadView builds everything, then
 * loadSettings fills it with loading_ set, so the widgets' own signals store nothing meanwhile.
 */
#include "TCalendarPrefs.h"

#include "calendar/AppleCal.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendar/PublicCalendarFeeds.h"
#include "calendar/VdirCalendarStore.h"
#include "calendarui/CalendarUiKeys.h"
#include "calendarui/ColorPickerController.h"
#include "calendarui/MonthGrid.h"
#include "foundation/CalendarExtras.h"
#include "foundation/Helper.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "services/AppStartup.h"
#include "services/HotKeyField.h"
#include "services/HotKeyKeys.h"
#include "services/HotKeyManager.h"
#include "services/TalvorHotKeys.h"
#include "services/TalvorKeyCombo.h"
#include "widgets/ColorWellCell.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvor {
namespace {

// Keys of the mini calendar in the standard user defaults.
const QString kShowMinnowCal = QStringLiteral("showMinnowCal");
// Rows and columns of the month layout. With nothing stored, each reads as 1, which is a single
// month.
const QString kRows = QStringLiteral("TtNumRows");
const QString kCols = QStringLiteral("TtNumCols");
// The three font sizes of the text-size choice; fontSets holds the triples offered.
const QString kNumberFontSize = QStringLiteral("NumberFontSize");
const QString kTitleFontSize = QStringLiteral("TitleFontSize");
const QString kTextFontSize = QStringLiteral("TextFontSize");
const QString kCustomCalendar = QStringLiteral("CustomCalendar");
const QString kSecondaryCalendar = QStringLiteral("SecondaryCalendar");
const QString kShowWeekNumbers = QStringLiteral("ShowWeekNumbers");
const QString kShowDateCalulations = QStringLiteral("ShowDateCalulations");
// A map from the number of months shown, as text, to the start item chosen for that number.
const QString kMonthCenters = QStringLiteral("MonthCenters");
// The per-calendar settings map. Its keys are tokens or identifiers, as prefKey decides, and its
// values come from prefEncoding.
const QString kSubscribedEvents = QStringLiteral("SubscribedEvents");
// In-process notices.
const QString kPrefsChanged = QStringLiteral("PrefsChanged");
// Posted when the month grids and their events must be read again.
const QString kLoadCalendarEvents = QStringLiteral("loadCalendarEvents");
// The public calendars' identifiers carry their provider's group domain.
const QString kGroupDomain = QStringLiteral("group.v.calendar.google.com");
// Holds "Google" or "Apple", the two values of the back-end radio row.
const QString kSelectedCalendar = QStringLiteral("SelectedCalendar");
const QString kGoogle = QStringLiteral("Google");
const QString kApple = QStringLiteral("Apple");
const QString kCalendarsLoaded = QStringLiteral("CalendarsLoaded");
// These two texts are used without tr, so they read the same in every language.
const QString kPleaseLogin = QStringLiteral("Please login to google");
const QString kNoInternet =
    QStringLiteral("Please check your internet connection or try again later");

// Column identifiers of the source tables.
enum Column { Enabled = 0, Name = 1, Colour = 2 };

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// The stored value, or the mini calendar's own default when nothing is stored.
int storedInt(const QString& key, int fallback) {
    const QVariant v = defaults().objectForKey(key);
    // Stored numbers are read as 64-bit and narrowed to int.
    return v.isValid() ? static_cast<int>(v.toLongLong()) : fallback;
}

// With nothing stored, 12 months start with the first-month item (-100) and 3 months with Last
// month (-1); these are values that startMonthItems offers. Any other count gets 0, This month,
// through the binding's fallback.
QVariantMap monthCenters() {
    const QVariant v = defaults().objectForKey(kMonthCenters);
    if (v.isValid()) {
        return v.toMap();
    }
    return {{QStringLiteral("12"), -100}, {QStringLiteral("3"), -1}};
}

QIcon layoutIcon(int rows, int cols) {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QPen(QColor(90, 90, 100), 1));
    const double w = 22.0 / cols;
    const double h = 22.0 / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            p.fillRect(QRectF(1 + c * w + 0.5, 1 + r * h + 0.5, w - 1.5, h - 1.5),
                       QColor(210, 215, 230));
            p.drawRect(QRectF(1 + c * w + 0.5, 1 + r * h + 0.5, w - 1.5, h - 1.5));
        }
    }
    return QIcon(picture);
}

// A tab page that asks for no more height than a bare table does: its extra rows come out of
// its table, so the pane is no taller for it.
class SlimPage : public QWidget {
  public:
    using QWidget::QWidget;
    // The page asks for a minimum height of 70 and a preferred height of 192 pixels, whatever its
    // contents would ask for.
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 70}; }
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 192}; }
};

// Null when the view is not built or holds no such field.
HotKeyField* hotKeyField(QWidget* view, const QString& name) {
    return view ? view->findChild<HotKeyField*>(name) : nullptr;
}

// TR only marks text for translation under the pane's context; the text stays untranslated here.
#define TR(text) QT_TRANSLATE_NOOP("talvor::TCalendarPrefs", text)
const char* const kLook = TR("Calendar");
const char* const kKeys = TR("Start and keys");

// Months shown at once: rows times columns. It is 1 when nothing is stored, and the 4-by-3 layout
// gives 12.
int shownMonths() {
    return storedInt(kRows, 1) * storedInt(kCols, 1);
}

// A menu whose items are entries of integers stored one per key: an entry is found by its
// first two fields, and storing an item writes each of its fields.
template <class T>
struct StoredEntries {
    // A stored key, the entry member it holds, and the value read when the key is absent.
    struct Field {
        QString key;
        int T::*member;
        // Read when nothing is stored.
        int fallback;
    };
    const std::vector<T>& entries;
    std::vector<Field> fields;

    // None for values no entry holds.
    QVariant stored() const {
        // Only the first two fields are compared. With nothing stored, the font sets read number
        // 11 and title 12, which match the second set, so Medium (1) shows. The layouts read 1 by
        // 1, which is the first entry.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (std::all_of(fields.begin(), fields.begin() + 2, [&](const Field& f) {
                    return entries[i].*f.member == storedInt(f.key, f.fallback);
                })) {
                return int(i);
            }
        }
        return {};
    }
    void store(const QVariant& item) const {
        // An index outside the entries stores nothing. Otherwise every field is written, the third
        // one too.
        const int i = item.toInt();
        if (i < 0 || i >= int(entries.size())) {
            return;
        }
        for (const Field& f : fields) {
            defaults().setInteger(entries[static_cast<std::size_t>(i)].*f.member, f.key);
        }
    }
};

// entries refers to the function-local vector that monthLayouts builds on its first call; the same
// holds for fontSets below.
const StoredEntries<TCalendarPrefs::Layout> kLayouts{
    TCalendarPrefs::monthLayouts(),
    {{kRows, &TCalendarPrefs::Layout::rows, 1}, {kCols, &TCalendarPrefs::Layout::cols, 1}}};
const StoredEntries<TCalendarPrefs::FontSet> kFontSets{
    TCalendarPrefs::fontSets(),
    {{kNumberFontSize, &TCalendarPrefs::FontSet::number, 11},
     {kTitleFontSize, &TCalendarPrefs::FontSet::title, 12},
     {kTextFontSize, &TCalendarPrefs::FontSet::text, 11}}};

// One item per layout, in monthLayouts order, so an item's value is its layout's index. The titles
// follow that same order.
std::vector<PaneRow::Item> layoutItems() {
    const char* titles[] = {
        TR("1 month"),           TR("2 months, stacked"),      TR("2 months, side by side"),
        TR("3 months, stacked"), TR("3 months, side by side"), TR("12 months")};
    std::vector<PaneRow::Item> items;
    const auto& layouts = TCalendarPrefs::monthLayouts();
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        items.push_back({.label = titles[i],
                         .value = int(i),
                         .icon = layoutIcon(layouts[i].rows, layouts[i].cols)});
    }
    return items;
}

// The months the grids can start with, for the months shown.
std::vector<PaneRow::Item> startMonthItems() {
    // The items depend on the months shown when the menu is made. One month gives only This month,
    // 3 give Last month and This month, and 12 add the year's first month, valued -100, in front.
    const int n = shownMonths();
    std::vector<PaneRow::Item> items;
    if (n >= 12) {
        // The month is named in the user's calendar, so its name follows that calendar system.
        const QStringList months = CalendarExtras::monthNames(CalendarExtras::userCalendar());
        items.push_back({.value = -100, .text = months.value(0)});
    }
    if (n >= 2) {
        items.push_back({.label = TR("Last month"), .value = -1});
    }
    items.push_back({.label = TR("This month"), .value = 0});
    return items;
}

std::vector<PaneRow::Item> systemItems() {
    // names and custCalendars are in the same order, and each item's value is the identifier that
    // gets stored.
    const char* names[] = {TR("Gregorian"), TR("Buddhist"),        TR("Hebrew"),
                           TR("Islamic"),   TR("Islamic (civil)"), TR("Japanese")};
    std::vector<PaneRow::Item> items;
    const QStringList& ids = TCalendarPrefs::custCalendars();
    items.reserve(static_cast<std::size_t>(ids.size()));
    for (int i = 0; i < ids.size(); ++i) {
        items.push_back({.label = names[i], .value = ids[i]});
    }
    return items;
}
#undef TR

}  // namespace

// One tab of calendars. It holds its widget id, its tab title and the function that lists its
// calendars. It also holds whether the list is public, which keys it by token, plus its table once
// built and the calendars it last showed.
struct TCalendarPrefs::SourceTable {
    QString id;
    const char* title;
    std::function<std::vector<CalSourcePtr>()> list;
    bool publicList;
    QPointer<QTableWidget> table;
    std::vector<CalSourcePtr> sources;
};

// The rows are made in the initializer, and their calls go to perform.
TCalendarPrefs::TCalendarPrefs(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TCalendarPrefs"), std::move(nibName),
                     QStringLiteral("Minnow")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {{}, {}, [this](const PaneCall& call) { perform(call); }, {}}) {
    // Entries are added in tab order. Their table and sources stay empty until buildSourceTabs and
    // fillTable run.
    const auto add = [this](const char* id, const char* title,
                            std::function<std::vector<CalSourcePtr>()> list, bool publicList) {
        tables_.push_back({QLatin1String(id), title, std::move(list), publicList, {}, {}});
    };
    // Wraps the getter of a built-in list. The lambda returns the vector by value, so each
    // SourceTable keeps its own vector of the shared calendars.
    const auto builtIn = [](const std::vector<CalSourcePtr>& (*list)()) {
        return [list] { return list(); };
    };
    add("publicTable", QT_TR_NOOP("Holidays"), builtIn(&CalSource::publicCalendars), true);
    add("publicTable_Religious", QT_TR_NOOP("Religious"),
        builtIn(&CalSource::publicCalendars_Religious), true);
    add("publicTable_Sports", QT_TR_NOOP("Sports"), builtIn(&CalSource::publicCalendars_Sports),
        true);
    add("publicTable_Misc", QT_TR_NOOP("Special"), builtIn(&CalSource::publicCalendars_Misc), true);
    add(
        "personalTable", QT_TR_NOOP("Google"),
        [] {
            // With no Google back end installed, the list is empty and the tab has no rows.
            const GCalender* google = GCalender::installed();
            return google ? google->personalCalendars() : std::vector<CalSourcePtr>();
        },
        false);
    add(
        "personalTable_Apple", QT_TR_NOOP("On This Computer"),
        [] {
            // With no local back end installed, the local list is empty as well.
            CalendarBackEnd* local = CalendarBackEnds::installed(CalendarBackEnds::Kind::Apple);
            return local ? local->getLocalEventCalendars_Parsed() : std::vector<CalSourcePtr>();
        },
        false);
}

TCalendarPrefs::~TCalendarPrefs() = default;

const QStringList& TCalendarPrefs::custCalendars() {
    static const QStringList ids = {QStringLiteral("gregorian"),     QStringLiteral("buddhist"),
                                    QStringLiteral("hebrew"),        QStringLiteral("islamic"),
                                    QStringLiteral("islamic-civil"), QStringLiteral("japanese")};
    return ids;
}

const std::vector<TCalendarPrefs::Layout>& TCalendarPrefs::monthLayouts() {
    // Each pair is rows by columns, and the indexes match the menu items; item 2, for example, is
    // one row of two months side by side.
    static const std::vector<Layout> layouts = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {1, 3}, {4, 3}};
    return layouts;
}

const std::vector<TCalendarPrefs::FontSet>& TCalendarPrefs::fontSets() {
    // Number, title and text sizes for Small, Medium and Large.
    static const std::vector<FontSet> sets = {{8, 9, 9}, {11, 12, 11}, {13, 15, 13}};
    return sets;
}

QWidget* TCalendarPrefs::control(const QString& id) const {
    // Finds any named widget of the view; null before loadView.
    return view_ ? view_->findChild<QWidget*>(id) : nullptr;
}

QTableWidget* TCalendarPrefs::sourceTable(const QString& id) const {
    return view_ ? view_->findChild<QTableWidget*>(id) : nullptr;
}

// Matched by table pointer; null when no entry holds that table.
TCalendarPrefs::SourceTable* TCalendarPrefs::tableEntry(const QTableWidget* table) {
    for (SourceTable& t : tables_) {
        if (t.table == table) {
            return &t;
        }
    }
    return nullptr;
}

const std::vector<CalSourcePtr>& TCalendarPrefs::sourcesOf(const QTableWidget* table) const {
    // A static empty vector answers for an unknown table, so the returned reference stays valid.
    static const std::vector<CalSourcePtr> none;
    for (const SourceTable& t : tables_) {
        if (t.table == table) {
            return t.sources;
        }
    }
    return none;
}

bool TCalendarPrefs::isPublic(const QTableWidget* table) const {
    for (const SourceTable& t : tables_) {
        if (t.table == table) {
            return t.publicList;
        }
    }
    return false;
}

// Public lists, and calendars whose identifier carries the group domain, are keyed by token; all
// others by identifier.
QString TCalendarPrefs::prefKey(const QTableWidget* table, const CalSource& source) const {
    return isPublic(table) || source.identifier().contains(kGroupDomain) ? source.token()
                                                                         : source.identifier();
}

QString TCalendarPrefs::mainCalendar() const {
    // Tried in order: a stored custom system, the month views' calendar, the current calendar,
    // then gregorian.
    QString custom = defaults().stringForKey(kCustomCalendar);
    if (!custom.isEmpty()) {
        return custom;
    }
    // The month views' calendar, or the locale's own until one is chosen.
    QString current = CalendarExtras::userCalendar().calendarIdentifier();
    if (current.isEmpty()) {
        current = Calendar::current().calendarIdentifier();
    }
    return current.isEmpty() ? QStringLiteral("gregorian") : current;
}

void TCalendarPrefs::postPrefsChanged(const QVariantMap& userInfo) {
    // Posted in this process, with the pane as sender and userInfo passed through.
    platform::NotificationCenter::defaultCenter().post(kPrefsChanged, platform::senderObject(this),
                                                       userInfo);
}

void TCalendarPrefs::storeSourcePrefs() {
    // Writes the whole map under SubscribedEvents and flushes it at once.
    defaults().setObject(sourcePrefs_, kSubscribedEvents);
    defaults().synchronize();
}

void TCalendarPrefs::validateISOReady() {
    auto* box = qobject_cast<QCheckBox*>(control(QStringLiteral("showWeekNumCheckBox")));
    if (!box) {
        return;
    }
    // The ISO wording appears only when weeks start on Monday and the main system is gregorian; 2
    // is the day menu's value for Monday. With nothing stored, the value reads as 0 and the plain
    // text shows.
    const bool iso =
        storedInt(keys::FirstDayOfWeek, 0) == 2 && mainCalendar() == QLatin1String("gregorian");
    box->setText(iso ? tr("Show ISO 8601 week numbers") : tr("Show week numbers"));
}

bool TCalendarPrefs::secondCalendarShown() const {
    const QString secondary = defaults().stringForKey(kSecondaryCalendar);
    return !secondary.isEmpty() && secondary != mainCalendar();
}

// Keeps the second-calendar menu from offering the main system.
void TCalendarPrefs::validateAuxMenu() {
    auto* aux = qobject_cast<QComboBox*>(control(QStringLiteral("auxCalPopup")));
    auto* auxBox = qobject_cast<QCheckBox*>(control(QStringLiteral("auxCalCheckBox")));
    if (!aux || !auxBox) {
        return;
    }
    const QString main = mainCalendar();
    // A second system equal to the main one is cleared from the controls, with the menu's signals
    // blocked. It is removed from the defaults only outside loadSettings.
    if (defaults().stringForKey(kSecondaryCalendar) == main) {
        const QSignalBlocker quiet(aux);
        aux->setCurrentIndex(-1);
        auxBox->setChecked(false);
        aux->setEnabled(false);
        if (!loading_) {
            defaults().removeObjectForKey(kSecondaryCalendar);
        }
    }
    // The main system's item is disabled. indexOf gives -1 when the main system is not one of the
    // six, and then every item stays enabled.
    const int mainIndex = custCalendars().indexOf(main);
    auto* model = qobject_cast<QStandardItemModel*>(aux->model());
    for (int i = 0; i < aux->count(); ++i) {
        if (QStandardItem* item = model ? model->item(i) : nullptr) {
            item->setEnabled(i != mainIndex);
        }
    }
}

// Wraps a row's write so that every such setting is flushed, and the week-number label follows a
// change of first weekday or system. PrefsChanged then tells the calendar views. The read is
// passed through unchanged.
PaneBinding TCalendarPrefs::setting(std::function<QVariant()> read,
                                    std::function<void(const QVariant&)> write) {
    return {std::move(read), [this, write = std::move(write)](const QVariant& value) {
                write(value);
                defaults().synchronize();
                validateISOReady();
                postPrefsChanged();
            }};
}

// Runs as a check box's action, and only when the box is on and its menu shows nothing. It then
// picks the first item, or the second when the first is disabled for being the main system. For
// example, with gregorian as main and the second box ticked with nothing chosen, buddhist is
// picked.
void TCalendarPrefs::pickSystem(const QString& box, const QString& menuId) {
    auto* menu = qobject_cast<QComboBox*>(table_.control(menuId));
    if (!menu || !table_.shown(box).toBool() || menu->currentIndex() >= 0) {
        return;
    }
    // Turned on with none shown: the first system offered.
    const auto* model = qobject_cast<QStandardItemModel*>(menu->model());
    const bool firstEnabled = !model || model->item(0)->isEnabled();
    menu->setCurrentIndex(firstEnabled ? 0 : 1);
}

void TCalendarPrefs::perform(const PaneCall& call) {
    // Only UpdateMenuBarItems is acted on; any other call is ignored.
    if (std::holds_alternative<PaneRequest::UpdateMenuBarItems>(call)) {
        delegate_.call(delegate_.updateMenuBarItems);
    }
}

std::vector<PaneRow> TCalendarPrefs::makeRows() {
    std::vector<PaneRow> rows = {
        {.id = QStringLiteral("showHideMinnow"),
         .kind = PaneRow::Kind::Check,
         .label = QT_TR_NOOP("Show the mini calendar in the menu bar"),
         .binding = {[] { return QVariant(defaults().boolForKey(kShowMinnowCal)); },
                     [](const QVariant& on) {
                         // Not wrapped in setting, so it posts no PrefsChanged; its effect asks
                         // the delegate to update the menu bar items.
                         defaults().setBool(on.toBool(), kShowMinnowCal);
                         defaults().synchronize();
                     }},
         .effects = {.call = PaneCall{PaneRequest::UpdateMenuBarItems{}}},
         .place = PaneRow::Place::Column}};
    // Rows come in this order: the menu-bar box, the month look, the calendar systems, then the
    // start rows.
    for (std::vector<PaneRow> part : {monthRows(), systemRows(), startRows()}) {
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    // Every control stores its setting at once.
    for (PaneRow& row : rows) {
        row.effects.store = true;
    }
    return rows;
}

std::vector<PaneRow> TCalendarPrefs::monthRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place form = PaneRow::Place::Form;
    std::vector<PaneRow::Item> days;
    // Day names come from the default locale.
    const QLocale locale;
    // Sunday first; the stored weekday is the item's place from 1.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        // Sunday is value 1, Monday 2 and so on to Saturday 7. QLocale numbers the days from
        // Monday 1 to Sunday 7, so the list starts at 7.
        days.push_back({.value = int(days.size()) + 1,
                        .text = locale.standaloneDayName(d, QLocale::LongFormat)});
    }
    return {
        {.id = QStringLiteral("numMonthsPopup"),
         .kind = K::Menu,
         .label = QT_TR_NOOP("Months:"),
         .binding = setting([] { return kLayouts.stored(); },
                            [](const QVariant& item) {
                                // The layout's rows and columns are both stored through the
                                // entries.
                                kLayouts.store(item);
                                defaults().synchronize();
                                // The month grids start again from the new layout.
                                platform::NotificationCenter::defaultCenter().post(
                                    kLoadCalendarEvents);
                            }),
         .defaultValue = 0,
         .section = kLook,
         .items = layoutItems(),
         .place = form},
        // A choice is kept per number of months.
        {.id = QStringLiteral("monthCenterPopup"),
         .kind = K::Menu,
         .label = QT_TR_NOOP("Start with:"),
         .binding = setting([] { return monthCenters().value(QString::number(shownMonths()), 0); },
                            [](const QVariant& start) {
                                // Stored under the current month count. With 3 months shown, for
                                // example, the choice goes under "3" and the 12-month choice is
                                // left as it was.
                                QVariantMap centers = monthCenters();
                                centers.insert(QString::number(shownMonths()), start.toInt());
                                defaults().setObject(centers, kMonthCenters);
                            }),
         .defaultValue = 0,
         .section = kLook,
         .place = form,
         .makeItems = startMonthItems,
         .enabledWhen = [] { return shownMonths() >= 2; }},
        {.id = QStringLiteral("sizePopup"),
         .kind = K::Choice,
         .label = QT_TR_NOOP("Text size:"),
         .binding = setting([] { return kFontSets.stored(); },
                            [](const QVariant& item) { kFontSets.store(item); }),
         .defaultValue = 0,
         .section = kLook,
         .choices = {QT_TR_NOOP("Small"), QT_TR_NOOP("Medium"), QT_TR_NOOP("Large")},
         .place = form},
        // Nothing stored: the weekday every calendar view starts with anyway.
        {.id = QStringLiteral("firstDayPopup"),
         .kind = K::Menu,
         .label = QT_TR_NOOP("Week starts on:"),
         .binding = setting(
             [] { return QVariant(int(userFirstWeekday(defaults()))); },
             [](const QVariant& day) { defaults().setInteger(day.toInt(), keys::FirstDayOfWeek); }),
         .section = kLook,
         .items = std::move(days),
         .place = form},
    };
}

// Both system menus share this shape. enabledWhen reads the box as the table shows it, not as
// stored.
PaneRow TCalendarPrefs::systemMenu(const QString& id, const QString& box, PaneBinding binding) {
    return {.id = id,
            .kind = PaneRow::Kind::Menu,
            .binding = std::move(binding),
            .section = kLook,
            .items = systemItems(),
            .place = PaneRow::Place::Form,
            .sameLine = true,
            // Used only while its box is on.
            .enabledWhen = [this, box] { return table_.shown(box).toBool(); },
            .blankWhenUnknown = true,
            .fill = true};
}

std::vector<PaneRow> TCalendarPrefs::systemRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place form = PaneRow::Place::Form;
    // The ids are captured by the lambdas, which reach the partner control through table_.
    const QString custBox = QStringLiteral("custCalCheckBox");
    const QString auxBox = QStringLiteral("auxCalCheckBox");
    const QString custMenu = QStringLiteral("custCalPopup");
    const QString auxMenu = QStringLiteral("auxCalPopup");
    return {
        {.id = custBox,
         .kind = K::Check,
         .label = QT_TR_NOOP("Calendar system:"),
         .binding =
             setting([] { return QVariant(!defaults().stringForKey(kCustomCalendar).isEmpty()); },
                     [this, custMenu](const QVariant& on) {
                         // Turning the box on stores whatever system the menu shows. Turning it
                         // off removes the key, so mainCalendar falls back to the calendars' own
                         // system.
                         if (on.toBool()) {
                             defaults().setObject(table_.shown(custMenu), kCustomCalendar);
                         } else {
                             defaults().removeObjectForKey(kCustomCalendar);
                         }
                         validateAuxMenu();
                     }),
         .section = kLook,
         .action = [this, custBox, custMenu] { pickSystem(custBox, custMenu); },
         .place = form},
        // Off, it shows the system the calendars use.
        systemMenu(custMenu, custBox,
                   setting([this] { return QVariant(mainCalendar()); },
                           [this](const QVariant& system) {
                               // A new main system may equal the second one, so validateAuxMenu
                               // runs before the month grids load again.
                               defaults().setObject(system.toString(), kCustomCalendar);
                               validateAuxMenu();
                               platform::NotificationCenter::defaultCenter().post(
                                   kLoadCalendarEvents);
                           })),
        {.id = auxBox,
         .kind = K::Check,
         .label = QT_TR_NOOP("Second calendar:"),
         .binding = setting([this] { return QVariant(secondCalendarShown()); },
                            [this, auxMenu](const QVariant& on) {
                                // On stores the system the menu shows. Off removes the key, so
                                // secondCalendarShown reads false.
                                if (on.toBool()) {
                                    defaults().setObject(table_.shown(auxMenu), kSecondaryCalendar);
                                } else {
                                    defaults().removeObjectForKey(kSecondaryCalendar);
                                }
                            }),
         .section = kLook,
         .action = [this, auxBox, auxMenu] { pickSystem(auxBox, auxMenu); },
         .place = form},
        // One equal to the main system is shown off, and left as stored.
        systemMenu(auxMenu, auxBox,
                   setting(
                       [this] {
                           // A stored second system equal to the main one reads as none.
                           return secondCalendarShown()
                                      ? defaults().objectForKey(kSecondaryCalendar)
                                      : QVariant();
                       },
                       [](const QVariant& system) {
                           defaults().setObject(system.toString(), kSecondaryCalendar);
                       })),
    };
}

std::vector<PaneRow> TCalendarPrefs::startRows() {
    using K = PaneRow::Kind;
    // A bool setting, read and written under key and wrapped by setting.
    const auto flag = [this](const QString& key) {
        return setting([key] { return QVariant(defaults().boolForKey(key)); },
                       [key](const QVariant& on) { defaults().setBool(on.toBool(), key); });
    };
    const QString login = QStringLiteral("startupItemCheckBox");
    return {
        // Side by side: the pane stays short enough for the settings window without scrolling.
        {.id = QStringLiteral("showWeekNumCheckBox"),
         .kind = K::Check,
         .label = QT_TR_NOOP("Show week numbers"),
         .binding = flag(kShowWeekNumbers),
         .section = kLook,
         .place = PaneRow::Place::Form},
        {.id = QStringLiteral("showDateCalcCheckBox"),
         .kind = K::Check,
         .label = QT_TR_NOOP("Say how far a day is from today"),
         .binding = flag(kShowDateCalulations),
         .section = kLook,
         .place = PaneRow::Place::Form,
         .sameLine = true},
        // The autostart entry is the truth the box shows afterwards.
        {.id = login,
         .kind = K::Check,
         .label = QT_TR_NOOP("Start Talvor at login"),
         .binding = {[] { return QVariant(AppStartup::isInLoginItems()); },
                     [this, login](const QVariant& on) {
                         // The entry is read back after the change. If it did not take, the box is
                         // put back to match the entry with its signals blocked, and the problem
                         // label shows.
                         AppStartup::setInLoginItems(on.toBool());
                         const bool took = AppStartup::isInLoginItems() == on.toBool();
                         if (auto* box = qobject_cast<QAbstractButton*>(table_.control(login))) {
                             const QSignalBlocker quiet(box);
                             box->setChecked(AppStartup::isInLoginItems());
                         }
                         showLoginProblem(!took);
                     }},
         .section = kKeys},
        // The back end's tab and its calendars follow the choice.
        {.id = QStringLiteral("backEndChoice"),
         .kind = K::Radio,
         .label = QT_TR_NOOP("Show events from:"),
         .binding = {[] {
                         // Any back end other than Google reads as Apple.
                         return QVariant(CalendarBackEnds::selectedKind(defaults()) ==
                                                 CalendarBackEnds::Kind::Google
                                             ? kGoogle
                                             : kApple);
                     },
                     [this](const QVariant& kind) { selectBackEnd(kind.toString() == kGoogle); }},
         .items = {{.label = QT_TR_NOOP("This computer"),
                    .value = kApple,
                    .id = QStringLiteral("radioButtonApple")},
                   {.label = QT_TR_NOOP("Google Calendar"),
                    .value = kGoogle,
                    .id = QStringLiteral("radioButtonGoogle")}},
         .place = PaneRow::Place::Column},
    };
}

// Called by each HotKeyField whenever its combination changes.
void TCalendarPrefs::hotKeyChanged(HotKeyField& field) {
    if (field.objectName() == QLatin1String("stopWatchHotKeyField")) {
        stopWatchHotKeyChanged(field);
        return;
    }
    // Any field other than the toggle one binds the centring key; the stopwatch field was handled
    // above.
    const QString name = field.objectName() == QLatin1String("toggleHotKeyField")
                             ? keys::ToggleHotKey
                             : keys::CenterHotKey;
    HotKeyManager& manager = HotKeyManager::sharedManager();
    // -1 is an empty field: the key's stored value is removed and the key unbound. Otherwise the
    // key is made if missing, then bound to the field's code and flags.
    if (field.keyCode() == -1) {
        defaults().removeObjectForKey(name);
        manager.unbindHotKeyNamed(name);
    } else {
        manager.findOrMakeHotKeyNamed(name);
        manager.bindHotKeyCode(field.keyCode(), field.flags(), name);
    }
    // All of the manager's keys are saved under HotKeys, then any refusal from the desktop is
    // shown.
    manager.saveToPrefs(keys::HotKeys);
    showHotKeyProblems();
}

void TCalendarPrefs::stopWatchHotKeyChanged(const HotKeyField& field) {
    // Kept with the per-feature values, as start-up binds it from them.
    TalvorHotKeys& values = TalvorHotKeys::sharedInstance();
    QVariantMap changed = values.hotKeyValues();
    const bool none = field.keyCode() == -1;
    // An empty field stores code -1 and modifiers -1. Otherwise the field's flags are converted
    // into the stored modifier form.
    changed.insert(keys::hotKeyCodeStopWatch, qint64(field.keyCode()));
    changed.insert(keys::hotKeyModifiersStopWatch,
                   none ? qint64(-1) : TalvorKeyCombo::modifiersForNSModifiers(field.flags()));
    values.setHotKeyValues(changed);
    values.writePrefs();
    HotKeyManager& manager = HotKeyManager::sharedManager();
    if (none) {
        manager.unbindHotKeyNamed(keys::StopWatchHotKey);
    } else {
        manager.findOrMakeHotKeyNamed(keys::StopWatchHotKey);
        manager.bindHotKeyCode(field.keyCode(), field.flags(), keys::StopWatchHotKey);
    }
    showHotKeyProblems();
}

// Handles ticking or unticking a row: the calendar's state goes into sourcePrefs_, the defaults
// and the event views.
void TCalendarPrefs::setSource(const CalSourcePtr& source, bool enabled) {
    if (!source) {
        return;
    }
    source->setEnabled(enabled);
    // The key comes through currentTableView_, which the itemChanged handler sets just before
    // calling here.
    sourcePrefs_.insert(prefKey(currentTableView_, *source), source->prefEncoding());
    // Written for every kind of calendar: a choice kept only in memory is lost on a crash.
    storeSourcePrefs();
    // The calendar views read their events again with the new choice.
    platform::NotificationCenter::defaultCenter().post(kLoadCalendarEvents);
    // A public calendar is fetched now, calendar window open or not, so that the pane can
    // say at once when it cannot be had.
    if (enabled && PublicCalendarFeeds::serves(*source)) {
        // Only on ticking, and only for a calendar the public feeds serve.
        PublicCalendarFeeds::shared().refresh(source);
    }
    // The note is rebuilt at once, so an earlier failure of an unticked calendar disappears.
    showFeedFailures();
}

// Builds the note from enabled public calendars whose fetch failed and enabled Google calendars
// that failed to load; unticked calendars add nothing.
void TCalendarPrefs::showFeedFailures() {
    auto* note = qobject_cast<QLabel*>(control(QStringLiteral("publicFeedsNote")));
    if (!note) {
        return;
    }
    const PublicCalendarFeeds& feeds = PublicCalendarFeeds::shared();
    QStringList lines;
    for (const SourceTable& t : tables_) {
        if (!t.publicList) {
            continue;
        }
        for (const CalSourcePtr& s : t.sources) {
            const std::optional<QString> why =
                s->enabled() ? feeds.failure(*s) : std::optional<QString>();
            if (!why) {
                continue;
            }
            const std::optional<QDateTime> copy = feeds.fetchedAt(*s);
            // The third part names the date of the older copy that is shown, in the short locale
            // format. Without such a copy, it says the calendar's days appear once a fetch
            // succeeds.
            lines << tr("\u201c%1\u201d could not be fetched (%2). %3")
                         .arg(s->name(), *why,
                              copy
                                  ? tr("Its copy of %1 is shown.")
                                        .arg(QLocale().toString(copy->date(), QLocale::ShortFormat))
                                  : tr("Its days show once it can be fetched."));
        }
    }
    // The closing advice follows the public failures only, and comes before any Google line.
    if (!lines.isEmpty()) {
        lines << tr("Talvor tries again later; check the connection if it goes on.");
    }
    // Google lines appear only with a Google back end installed, and only for enabled calendars of
    // its personal table.
    if (const GCalender* google = GCalender::installed()) {
        for (const SourceTable& t : tables_) {
            if (t.id != QLatin1String("personalTable")) {
                continue;
            }
            for (const CalSourcePtr& s : t.sources) {
                const std::optional<QString> why =
                    s->enabled() ? google->loadFailure(s->identifier()) : std::nullopt;
                if (why) {
                    lines << tr("\u201c%1\u201d could not be loaded from Google (%2). The events "
                                "it showed are kept; the calendar's Reload button asks again.")
                                 .arg(s->name(), *why);
                }
            }
        }
    }
    note->setText(lines.join(QLatin1Char('\n')));
    // With no lines, the note is emptied and hidden.
    note->setVisible(!lines.isEmpty());
}

// Lists what keeps local calendar files from showing. That covers files outside any calendar's
// folder and configured folders that cannot be read. It also covers our own folder when it cannot
// be written, and calendars or files the store could not read.
void TCalendarPrefs::showLooseFiles() {
    auto* note = qobject_cast<QLabel*>(control(QStringLiteral("looseCalendarFilesNote")));
    if (!note) {
        return;
    }
    constexpr int kNamed = 3;
    // The first few, quoted as `shown` gives them, then "others".
    const auto named = [](const QStringList& paths,
                          const std::function<QString(const QString&)>& shown) {
        QStringList names;
        for (const QString& path : paths.mid(0, kNamed)) {
            names << QStringLiteral("\u201c%1\u201d").arg(shown(path));
        }
        if (paths.size() > kNamed) {
            names << tr("others");
        }
        return QLocale().createSeparatedList(names);
    };
    const QStringList roots = VdirCalendarStore::configuredRoots(defaults());
    // Asks for one more file than it names, so that a fourth tells named to add "others". With
    // five loose files, for example, three are named and then others.
    const QStringList loose = VdirCalendarStore::looseFiles(roots, kNamed + 1);
    QStringList lines;
    if (!loose.isEmpty()) {
        QSet<QString> folders;
        for (const QString& path : loose) {
            folders.insert(QFileInfo(path).absolutePath());
        }
        // Named in their folder; by their whole path when they lie in several.
        const bool oneFolder = folders.size() == 1;
        // Two files in one folder show their bare names and the folder once; files in two folders
        // each show their whole path.
        const QString files = named(loose, [oneFolder](const QString& path) {
            return platform::readableFileName(oneFolder ? QFileInfo(path).fileName() : path);
        });
        lines
            << (oneFolder
                    ? tr("Not read: %1 in %2. Each calendar there is a folder of its own: move "
                         "the file into a calendar's folder, or into a new folder beside them, to "
                         "see its events.")
                          .arg(files,
                               platform::readableFileName(QFileInfo(loose.front()).absolutePath()))
                    : tr("Not read: %1. Each calendar in a calendars folder is a folder of its "
                         "own: move the files into a calendar's folder, or into a new folder "
                         "beside them, to see their events.")
                          .arg(files));
    }
    // A folder of the "CalendarFolders" setting that is not there (a disk not mounted, a
    // typo) shows no calendar and no error otherwise.
    QStringList missing;
    for (const QString& root : roots.mid(1)) {  // the first is ours
        const QFileInfo folder(root);
        // A root that is missing, is not a folder, or cannot be read gets a line.
        if (!folder.isDir() || !folder.isReadable()) {
            missing << QStringLiteral("\u201c%1\u201d").arg(QDir::toNativeSeparators(root));
        }
    }
    if (!missing.isEmpty()) {
        lines << tr("Cannot be read: %1, named in the \u201cCalendarFolders\u201d setting. "
                    "Calendars there show once the folder is there and can be read.")
                     .arg(QLocale().createSeparatedList(missing));
    }
    // Ours takes the events made here: something standing in its place, or a folder that
    // cannot be written, leaves "new event" and quick add with nowhere to save.
    if (const QFileInfo ours(roots.value(0));
        !roots.isEmpty() && ours.exists() && !(ours.isDir() && ours.isWritable())) {
        // Only when something is at that path: a folder not made yet gives no line.
        lines << tr("Talvor's own calendars folder \u201c%1\u201d cannot be written: events "
                    "made here cannot be saved. Check what stands in its place and its "
                    "permissions.")
                     .arg(QDir::toNativeSeparators(ours.filePath()));
    }
    // Files of a calendar that could not be read, or only in part: their events are missing.
    if (auto* local =
            dynamic_cast<AppleCal*>(CalendarBackEnds::installed(CalendarBackEnds::Kind::Apple))) {
        // Only when the local back end is an AppleCal, whose store records what it could not read.
        const platform::CalendarStore& store = local->eventStore();
        // A calendar whose folder cannot be read shows no events at all: named as listed above,
        // with why and where.
        for (const platform::FolderNotRead& folder : store.foldersNotRead()) {
            // Named by its calendar when the back end knows it, otherwise by the folder's own
            // name.
            const CalSourcePtr source = local->getLocalEventCalendar(folder.calendarId);
            lines << tr("\u201c%1\u201d cannot be read (%2): its events are missing. They show "
                        "once its folder \u201c%3\u201d can be read; check its permissions.")
                         .arg(source ? source->name()
                                     : platform::readableFileName(
                                           QFileInfo(folder.calendarId).fileName()),
                              folder.reason,
                              platform::readableFileName(
                                  QDir::toNativeSeparators(folder.calendarId)));
        }
        // Again one more than named, so that more than three files end in "others".
        const QStringList notRead = store.filesNotRead(kNamed + 1);
        if (!notRead.isEmpty()) {
            lines << tr("Cannot be read whole: %1. Their events are missing, or some of them: "
                        "repair or replace the files (the program that made them can export "
                        "them again).")
                         .arg(named(notRead, [](const QString& path) {
                             return platform::readableFileName(QDir::toNativeSeparators(path));
                         }));
        }
    }
    note->setText(lines.join(QLatin1Char('\n')));
    // With no lines, the note is emptied and hidden.
    note->setVisible(!lines.isEmpty());
}

// Remembers the table and opens the colour picker with the current row's colour and dot type.
// Nothing opens when that row has no calendar.
void TCalendarPrefs::showColorPanel(QTableWidget* table) {
    currentTableView_ = table;
    SourceTable* t = tableEntry(table);
    const int row = table ? table->currentRow() : -1;
    if (!t || row < 0 || row >= int(t->sources.size())) {
        return;
    }
    const CalSourcePtr& s = t->sources[static_cast<size_t>(row)];
    SourceHighlight h = SourceHighlight::sourceHighlightWithColor(s->displayColor());
    h.setDotValue(s->highlightType());
    // The picker answers later. If the pane has been destroyed by then, self is null and the
    // answer is dropped.
    QPointer<TCalendarPrefs> self(this);
    ColorPickerController::controller().showPickerWithHighlight(
        h,
        [self](const SourceHighlight& picked) {
            if (self) {
                self->highlightChanged(picked);
            }
        },
        view_);
}

// Applied to whichever row of currentTableView_ is current when the picker answers.
void TCalendarPrefs::highlightChanged(const SourceHighlight& h) {
    SourceTable* t = tableEntry(currentTableView_);
    const int row = currentTableView_ ? currentTableView_->currentRow() : -1;
    if (!t || row < 0 || row >= int(t->sources.size())) {
        return;
    }
    const CalSourcePtr& s = t->sources[static_cast<size_t>(row)];
    s->setDisplayColor(h.color());
    s->setHighlightType(h.dotValue());
    // The row is redrawn first, then the setting is stored and PrefsChanged carries the changed
    // key under EventChanged.
    showRow(*t, row);
    // The local calendars' marks are stored too: otherwise the next reading of the calendars
    // would forget them.
    const QString key = prefKey(currentTableView_, *s);
    sourcePrefs_.insert(key, s->prefEncoding());
    storeSourcePrefs();
    postPrefsChanged({{QStringLiteral("EventChanged"), key}});
}

// Every table is refilled, as any of them may hold the calendar with that token.
void TCalendarPrefs::removeSourcePref(const QString& token) {
    sourcePrefs_.remove(token);
    storeSourcePrefs();
    for (SourceTable& t : tables_) {
        fillTable(t);
    }
}

// Replaces the row's three items with the table's signals blocked, so filling a row never reaches
// the itemChanged handler or setSource. Only the tick is user-checkable, and no cell is editable.
void TCalendarPrefs::showRow(SourceTable& t, int row) {
    const CalSourcePtr& s = t.sources[static_cast<size_t>(row)];
    const QSignalBlocker quiet(t.table.data());
    auto* enabled = new QTableWidgetItem();
    enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    enabled->setCheckState(s->enabled() ? Qt::Checked : Qt::Unchecked);
    t.table->setItem(row, Enabled, enabled);
    auto* name = new QTableWidgetItem(s->name());
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    t.table->setItem(row, Name, name);
    auto* colour = new QTableWidgetItem();
    colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // A public calendar with a dot type of 1 or more shows that number in its colour cell; every
    // other calendar shows its colour.
    if (t.publicList && s->highlightType() >= 1) {
        colour->setData(Qt::DisplayRole, qlonglong(s->highlightType()));
    } else {
        colour->setData(Qt::DisplayRole, s->displayColor());
    }
    t.table->setItem(row, Colour, colour);
}

void TCalendarPrefs::fillTable(SourceTable& t) {
    // The list is read afresh on each call, even before the table exists.
    t.sources = t.list();
    if (!t.table) {
        return;
    }
    // The stored settings show; reading them changes nothing stored.
    for (const CalSourcePtr& s : t.sources) {
        // Public lists are keyed by token and others by identifier. A calendar with no stored
        // entry keeps what its list gave it.
        const QString key = t.publicList ? s->token() : s->identifier();
        const QVariant stored = sourcePrefs_.value(key);
        if (stored.isValid()) {
            s->updateFromPrefEncoding(stored.toList());
        }
    }
    // The row count follows the list, so rows of calendars no longer listed are dropped.
    t.table->setRowCount(static_cast<int>(t.sources.size()));
    for (int row = 0; row < int(t.sources.size()); ++row) {
        showRow(t, row);
    }
}

// Fills every control from what is stored. It expects the view to be built, as it reaches view_
// and the hot-key fields directly.
void TCalendarPrefs::loadSettings() {
    // Set for the whole fill, so the itemChanged handlers and validateAuxMenu store nothing
    // meanwhile.
    loading_ = true;
    sourcePrefs_ = defaults().objectForKey(kSubscribedEvents).toMap();
    table_.load();
    showLoginProblem(false);  // the box shows the entry as it is now
    validateAuxMenu();
    for (SourceTable& t : tables_) {
        fillTable(t);
    }
    validateISOReady();

    // Hot keys: shown as bound; an unbound one shows an empty field (nothing is written).
    for (const QString& name : {keys::ToggleHotKey, keys::CenterHotKey}) {
        HotKeyField* field =
            hotKeyField(view_, name == keys::ToggleHotKey ? QStringLiteral("toggleHotKeyField")
                                                          : QStringLiteral("centerHotKeyField"));
        const HotKey* hotKey = HotKeyManager::sharedManager().hotKeyNamed(name);
        if (hotKey && hotKey->keyCode() != -1) {
            field->setKeyCode(hotKey->keyCode(), hotKey->flags());
        } else {
            field->setKeyCode(-1, 0);
        }
    }
    const QVariantMap& values = TalvorHotKeys::sharedInstance().hotKeyValues();
    // A stopwatch code of -1, or nothing stored, leaves the field empty with no modifiers.
    // Otherwise the stored modifiers are converted back into the field's flags.
    const auto stopWatchKey =
        static_cast<qint32>(values.value(keys::hotKeyCodeStopWatch, -1).toLongLong());
    const qint64 stopWatchModifiers = values.value(keys::hotKeyModifiersStopWatch).toLongLong();
    hotKeyField(view_, QStringLiteral("stopWatchHotKeyField"))
        ->setKeyCode(
            stopWatchKey,
            stopWatchKey < 0 ? 0 : TalvorKeyCombo::NSModifierForModifiers(stopWatchModifiers));
    showHotKeyProblems();
    // The chosen back end's tab; a kept Google sign-in is restored.
    const bool google =
        CalendarBackEnds::selectedKind(defaults()) == CalendarBackEnds::Kind::Google;
    // Only the Google tab is brought forward; otherwise the tab already shown stays.
    if (auto* tabs = view_->findChild<QTabWidget*>(QStringLiteral("sourceTabs")); tabs && google) {
        tabs->setCurrentWidget(control(QStringLiteral("google")));
    }
    // A Google back end without a service tries here to restore a kept sign-in.
    GCalender* calendar = GCalender::installed();
    if (calendar && !calendar->hasService()) {
        calendar->setUpAuthorizationService();
    }
    showGoogleClient();
    showGoogleState();
    showFeedFailures();
    showLooseFiles();
    loading_ = false;
    // Signed in, the calendars are listed if nobody has yet.
    if (calendar && calendar->hasService() && !calendar->personalCalendarsLoaded()) {
        // Deferred to the next turn of the event loop, after loadView has returned the view.
        QTimer::singleShot(0, this, [this] { loadPersonalSources(); });
    }
}

// Builds the Google tab: the account line, the sign-in address box, the client fields, the
// personal table and the reload row.
QWidget* TCalendarPrefs::googlePage(QWidget* parent, QTableWidget* table) {
    auto* page = new SlimPage(parent);
    page->setObjectName(QStringLiteral("google"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    auto* account = new QHBoxLayout();
    auto* status = new QLabel(page);
    status->setObjectName(QStringLiteral("loginStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* login = new QPushButton(page);
    login->setObjectName(QStringLiteral("googleLoginLogoutButton"));
    connect(login, &QPushButton::clicked, this, [this] { btnPressed_GoogleLoginLogout(); });
    account->addWidget(status, 1);
    account->addWidget(login);
    column->addLayout(account);
    column->addWidget(signInAddressBox(*page));
    // The desktop client of the user's own Google Cloud project that signs in.
    auto* client = new QHBoxLayout();
    for (const auto& [id, title] :
         {std::pair{"googleClientIdField", QT_TR_NOOP("Client ID:")},
          std::pair{"googleClientSecretField", QT_TR_NOOP("Client secret:")}}) {
        auto* field = new QLineEdit(page);
        field->setObjectName(QLatin1String(id));
        // Any edit stores both client fields at once.
        connect(field, &QLineEdit::textEdited, this, [this] { googleClientEdited(); });
        auto* label = new QLabel(tr(title), page);
        label->setBuddy(field);
        client->addWidget(label);
        client->addWidget(field, 1);
    }
    column->addLayout(client);
    // The table moves from the tab widget into this page.
    table->setParent(page);
    column->addWidget(table, 1);
    auto* bottom = new QHBoxLayout();
    auto* progress = new QLabel(page);
    progress->setObjectName(QStringLiteral("personalProgressIndicator"));
    auto* reload = new QPushButton(tr("Reload Calendars"), page);
    reload->setObjectName(QStringLiteral("loadButton"));
    // Reload lists the account's calendars again through loadPersonalSources.
    connect(reload, &QPushButton::clicked, this, [this] { loadPersonalSources(); });
    bottom->addWidget(progress, 1);
    bottom->addWidget(reload);
    column->addLayout(bottom);
    return page;
}

// Kept hidden until showSignInAddress has a sign-in page to show.
QWidget* TCalendarPrefs::signInAddressBox(QWidget& page) {
    auto* box = new QWidget(&page);
    box->setObjectName(QStringLiteral("signInAddress"));
    box->hide();
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* note = new QLabel(box);
    note->setObjectName(QStringLiteral("signInAddressNote"));
    note->setWordWrap(true);
    rows->addWidget(note);
    auto* line = new QHBoxLayout();
    auto* address = new QLineEdit(box);
    address->setObjectName(QStringLiteral("signInAddressField"));
    address->setReadOnly(true);
    auto* copy = new QPushButton(tr("Copy"), box);
    copy->setObjectName(QStringLiteral("signInAddressCopy"));
    // The button reads Copied only when the pasteboard took the text; showSignInAddress sets it
    // back to Copy.
    connect(copy, &QPushButton::clicked, this, [address, copy] {
        if (platform::Pasteboard::generalPasteboard().setString(address->text())) {
            copy->setText(tr("Copied"));
        }
    });
    line->addWidget(address, 1);
    line->addWidget(copy);
    rows->addLayout(line);
    return box;
}

// When probe_ is set, it is asked instead of the default connection check.
bool TCalendarPrefs::online() const {
    return probe_ != nullptr ? Helper::isInternetConnection(*probe_)
                             : Helper::isInternetConnection();
}

// The text is kept even when there is no view. An alert still open is closed for the new one,
// which deletes itself when it closes.
void TCalendarPrefs::showAlert(const QString& text) {
    lastAlertText_ = text;
    if (!view_) {
        return;
    }
    if (alert_) {
        alert_->close();
    }
    alert_ = new QMessageBox(QMessageBox::Critical, QString(), text, QMessageBox::Ok, view_);
    alert_->setObjectName(QStringLiteral("googleAlert"));
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->open();
}

// CalendarsLoaded is posted first, then loadCalendarEvents.
void TCalendarPrefs::postCalendarsLoaded() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.post(kCalendarsLoaded);
    center.post(kLoadCalendarEvents);
}

// Only the Google table is refilled, with loading_ set so its rows store nothing. loading_ is
// restored rather than cleared, which keeps a call from within loadSettings correct.
void TCalendarPrefs::fillGoogleTable() {
    for (SourceTable& t : tables_) {
        if (t.id == QLatin1String("personalTable")) {
            const bool wasLoading = std::exchange(loading_, true);
            fillTable(t);
            loading_ = wasLoading;
        }
    }
    showFeedFailures();  // a calendar that failed before the list came in
}

void TCalendarPrefs::showGoogleClient() {
    auto* id = qobject_cast<QLineEdit*>(control(QStringLiteral("googleClientIdField")));
    auto* secret = qobject_cast<QLineEdit*>(control(QStringLiteral("googleClientSecretField")));
    if (!id || !secret) {
        return;
    }
    const GoogleClientCredentials environment = GoogleClientCredentials::environment();
    const GoogleClientCredentials builtIn = GoogleClientCredentials::builtIn();
    secret->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    const auto show = [](QLineEdit* field, const QString& stored, const QString& fromEnvironment,
                         const char* variable, bool built) {
        // A value from the environment wins: the field is emptied and disabled, and its
        // placeholder names the variable. Otherwise the field shows the stored value, and its
        // placeholder says either that a built-in value applies or that the value comes from the
        // Google Cloud console.
        field->setText(fromEnvironment.isEmpty() ? stored : QString());
        field->setEnabled(fromEnvironment.isEmpty());
        field->setPlaceholderText(!fromEnvironment.isEmpty()
                                      ? tr("Set by %1").arg(QLatin1String(variable))
                                  : built ? tr("Built into this copy")
                                          : tr("From Google Cloud console"));
    };
    show(id, defaults().stringForKey(GoogleClientCredentials::kIdKey), environment.clientId,
         "TALVOR_GOOGLE_CLIENT_ID", !builtIn.clientId.isEmpty());
    show(secret, defaults().stringForKey(GoogleClientCredentials::kSecretKey),
         environment.clientSecret, "TALVOR_GOOGLE_CLIENT_SECRET", !builtIn.clientSecret.isEmpty());
}

// Stores only the enabled fields. Fields set by the environment are disabled and skipped, so their
// stored values stay untouched.
void TCalendarPrefs::googleClientEdited() {
    for (const auto& [id, key] :
         {std::pair{"googleClientIdField", GoogleClientCredentials::kIdKey},
          std::pair{"googleClientSecretField", GoogleClientCredentials::kSecretKey}}) {
        auto* field = qobject_cast<QLineEdit*>(control(QLatin1String(id)));
        if (!field || !field->isEnabled()) {
            continue;
        }
        // Pasted from the console, the values often bring a blank along.
        const QString value = field->text().trimmed();
        // An empty field removes its key.
        if (value.isEmpty()) {
            defaults().removeObjectForKey(key);
        } else {
            defaults().setObject(value, key);
        }
    }
    defaults().synchronize();
}

// Shows one of three states: signing in, with Cancel; signed in, with Logout and the user; or
// neither, with Login.
void TCalendarPrefs::showGoogleState() {
    auto* status = qobject_cast<QLabel*>(control(QStringLiteral("loginStatus")));
    auto* login = qobject_cast<QPushButton*>(control(QStringLiteral("googleLoginLogoutButton")));
    auto* reload = qobject_cast<QPushButton*>(control(QStringLiteral("loadButton")));
    auto* progress = qobject_cast<QLabel*>(control(QStringLiteral("personalProgressIndicator")));
    if (!status || !login || !reload || !progress) {
        return;
    }
    const GCalender* google = GCalender::installed();
    const bool signedIn = google != nullptr && google->hasService();
    if (signingIn_) {
        status->setText(tr("Logging in..."));
        login->setText(tr("Cancel"));
    } else if (signedIn) {
        // A sign-in the keyring did not keep is gone at the next start: said, not only logged.
        status->setText(google->isSignInKept()
                            ? google->loggedInUser()
                            : tr("%1, for this session only: the keyring did not keep the "
                                 "sign-in (is it unlocked?)")
                                  .arg(google->loggedInUser()));
        // The longer session-only text wraps; a kept sign-in's user name stays on one line.
        status->setWordWrap(!google->isSignInKept());
        login->setText(tr("Google Logout"));
    } else {
        status->setText(kPleaseLogin);
        login->setText(tr("Google Login"));
    }
    // Reload is enabled only when signed in and with no sign-in or listing under way.
    reload->setEnabled(signedIn && !signingIn_ && !listing_);
    progress->setText(listing_ ? tr("Loading Calendars list...") : QString());
    showSignInAddress();
}

void TCalendarPrefs::showSignInAddress() {
    QWidget* box = control(QStringLiteral("signInAddress"));
    auto* note = qobject_cast<QLabel*>(control(QStringLiteral("signInAddressNote")));
    auto* address = qobject_cast<QLineEdit*>(control(QStringLiteral("signInAddressField")));
    auto* copy = qobject_cast<QPushButton*>(control(QStringLiteral("signInAddressCopy")));
    if (!box || !note || !address || !copy) {
        return;
    }
    // A browser the desktop says it started may still never show: the address is there for
    // every sign-in, until the browser comes back.
    const GCalender* google = GCalender::installed();
    // A page is asked for only while signing in; otherwise the box hides.
    const std::optional<GCalender::SignInPage> page =
        signingIn_ && google ? google->signInPage() : std::nullopt;
    box->setVisible(page.has_value());
    if (!page) {
        return;
    }
    note->setText(page->browserOpened
                      ? tr("Sign in to Google in your browser. If no browser opened, open this "
                           "address in a browser on this computer:")
                      : tr("No browser could be opened. Open this address in a browser on this "
                           "computer to sign in:"));
    // Shown fully encoded so it can be pasted as is; the cursor at 0 shows the start of the
    // address.
    address->setText(page->address.toString(QUrl::FullyEncoded));
    address->setCursorPosition(0);
    copy->setText(tr("Copy"));
}

// Brings the chosen back end's tab forward, then stores and acts on the choice.
void TCalendarPrefs::selectBackEnd(bool google) {
    auto* tabs = view_ ? view_->findChild<QTabWidget*>(QStringLiteral("sourceTabs")) : nullptr;
    QWidget* page =
        control(google ? QStringLiteral("google") : QStringLiteral("personalTable_Apple"));
    // The chosen back end's calendars come to the front; the tab itself chooses nothing.
    if (tabs && page) {
        tabs->setCurrentWidget(page);
    }
    backEndChosen(google);
}

// Stores the choice and sets both radios to match it, then reads the chosen back end's calendars.
void TCalendarPrefs::backEndChosen(bool google) {
    defaults().setObject(google ? kGoogle : kApple, kSelectedCalendar);
    defaults().synchronize();
    if (auto* radio = qobject_cast<QRadioButton*>(control(QStringLiteral("radioButtonGoogle")))) {
        radio->setChecked(google);
    }
    if (auto* radio = qobject_cast<QRadioButton*>(control(QStringLiteral("radioButtonApple")))) {
        radio->setChecked(!google);
    }
    // For the local back end, its table is refilled and loaded is posted at once.
    if (!google) {
        for (SourceTable& t : tables_) {
            if (t.id == QLatin1String("personalTable_Apple")) {
                fillTable(t);
            }
        }
        postCalendarsLoaded();
        return;
    }
    GCalender* calendar = GCalender::installed();
    // Signed in means either an existing service or a kept sign-in restored now.
    const bool signedIn =
        calendar != nullptr && (calendar->hasService() || calendar->setUpAuthorizationService());
    showGoogleState();
    // When offline, loaded is posted anyway and then the alert shows.
    if (!online()) {
        postCalendarsLoaded();
        platform::log(QStringLiteral("No Internet connection"));
        showAlert(kNoInternet);
        return;
    }
    if (signedIn) {
        loadPersonalSources();
    } else {
        // With no sign-in there is nothing to list, so loaded is posted at once; with a sign-in,
        // loadPersonalSources posts it when the list arrives.
        postCalendarsLoaded();
    }
}

// One button: it signs in, or signs out while a sign-in is under way or kept.
void TCalendarPrefs::btnPressed_GoogleLoginLogout() {
    GCalender* google = GCalender::installed();
    if (google == nullptr) {
        showAlert(tr("Google Calendar is not available in this copy of Talvor."));
        return;
    }
    QPointer<TCalendarPrefs> self(this);
    if (signingIn_ || google->hasService()) {
        // Signing out also ends a sign-in under way, which then reports nothing.
        const bool cancelling = signingIn_;
        signingIn_ = false;
        google->logoutFromGoogle([self, cancelling](bool ok, const QString& message) {
            // A failed logout leaves the pane as it is.
            if (!self || !ok) {
                return;
            }
            self->fillGoogleTable();
            self->showGoogleState();
            if (!cancelling) {
                self->postCalendarsLoaded();
            }
            if (!message.isEmpty()) {
                self->showAlert(message);
            }
        });
        // The new state shows at once, before the logout answers.
        showGoogleState();
        return;
    }
    if (!online()) {
        platform::log(QStringLiteral("No Internet connection"));
        showAlert(kNoInternet);
        return;
    }
    // Set before the call. The callback checks it, so an answer arriving after Cancel is dropped.
    signingIn_ = true;
    google->loginToGoogle([self, google](bool ok, const QString& message) {
        if (!self || !self->signingIn_) {
            return;  // cancelled meanwhile
        }
        self->signingIn_ = false;
        self->showGoogleState();
        if (!ok) {
            self->showAlert(message);
            return;
        }
        const QString user = google->loggedInUser();
        // "NA" as the user name is taken as an error.
        if (user == QLatin1String("NA")) {
            self->showAlert(tr("Unexpected Error, Please try again"));
            return;
        }
        // The account decides which Google Calendar page the mini calendar opens.
        const QStringList parts = user.split(QLatin1Char('@'));
        // A name without exactly one @, or one whose domain is gmail.com or googlemail.com in any
        // case, stores AccountType 1; any other domain stores 2.
        const bool consumer =
            parts.size() != 2 ||
            parts[1].compare(QLatin1String("gmail.com"), Qt::CaseInsensitive) == 0 ||
            parts[1].compare(QLatin1String("googlemail.com"), Qt::CaseInsensitive) == 0;
        // Username and AccountType are stored before the calendars are listed.
        defaults().setObject(user, QStringLiteral("Username"));
        defaults().setObject(consumer ? 1 : 2, QStringLiteral("AccountType"));
        defaults().synchronize();
        self->loadPersonalSources();
    });
    // The browser has been asked by now: the pane says where to sign in.
    showGoogleState();
}

// Lists the Google account's calendars into the personal table. Offline or not signed in, it shows
// an alert and asks nothing.
void TCalendarPrefs::loadPersonalSources() {
    GCalender* google = GCalender::installed();
    if (!online()) {
        platform::log(QStringLiteral("No Internet connection"));
        showAlert(kNoInternet);
        return;
    }
    if (google == nullptr || !(google->hasService() || google->setUpAuthorizationService())) {
        platform::log(QStringLiteral("Google: not signed in"));
        showAlert(kPleaseLogin);
        return;
    }
    // A second call while a listing runs adds no request.
    if (listing_) {
        return;  // the listing under way answers for this one too
    }
    // Cleared by the callback, which also refreshes the state. A failed list shows its message; a
    // good one fills the table and posts loaded.
    listing_ = true;
    showGoogleState();
    QPointer<TCalendarPrefs> self(this);
    google->loadPersonalSources(
        [self](const std::optional<std::vector<CalSourcePtr>>& sources, const QString& message) {
            if (!self) {
                return;
            }
            self->listing_ = false;
            self->showGoogleState();
            if (!sources) {
                self->showAlert(message);
                return;
            }
            self->fillGoogleTable();
            self->postCalendarsLoaded();
        });
}

// Adds the login problem label, the three hot-key rows and the refusal label. It expects the
// section to be laid out on a QGridLayout.
void TCalendarPrefs::buildKeys(QGroupBox& keysBox) {
    // Below the login box, in the section's grid.
    auto* keysGrid = static_cast<QGridLayout*>(keysBox.layout());
    // Rows already in the grid, the login box among them, stay above.
    int r = keysGrid->rowCount();
    // Why the login box did not take, under it: the entry is a file the user can put right.
    auto* loginProblem = new QLabel(&keysBox);
    loginProblem->setObjectName(QStringLiteral("startAtLoginProblem"));
    loginProblem->setWordWrap(true);
    loginProblem->hide();
    keysGrid->addWidget(loginProblem, r++, 0, 1, 3);
    for (const auto& [id, title] :
         {std::pair{"toggleHotKeyField", QT_TR_NOOP("Show or hide the calendar:")},
          std::pair{"centerHotKeyField", QT_TR_NOOP("Show the calendar in the middle:")},
          std::pair{"stopWatchHotKeyField", QT_TR_NOOP("Show or hide the stopwatch:")}}) {
        auto* field = new HotKeyField(&keysBox);
        field->setObjectName(QLatin1String(id));
        auto* clear = new QPushButton(tr("Clear"), &keysBox);
        // The clear button's name is the field's name plus Clear, for example
        // toggleHotKeyFieldClear.
        clear->setObjectName(QLatin1String(id) + QStringLiteral("Clear"));
        field->setClearButton(clear);
        connect(clear, &QPushButton::clicked, field, [field] { field->clear(); });
        // Each field reports its changes to hotKeyChanged, which tells the fields apart by object
        // name.
        field->setTarget(this, &TCalendarPrefs::hotKeyChanged);
        keysGrid->addWidget(new QLabel(tr(title), &keysBox), r, 0);
        keysGrid->addWidget(field, r, 1);
        keysGrid->addWidget(clear, r, 2);
        ++r;
    }
    // A combination the desktop refused is said here, where it was chosen.
    auto* problem = new QLabel(&keysBox);
    problem->setObjectName(QStringLiteral("hotKeyProblem"));
    problem->setWordWrap(true);
    problem->hide();
    keysGrid->addWidget(problem, r, 0, 1, 3);
}

// The text comes from LoginItems and shows only after a change that did not take.
void TCalendarPrefs::showLoginProblem(bool failed) {
    auto* problem =
        view_ ? view_->findChild<QLabel*>(QStringLiteral("startAtLoginProblem")) : nullptr;
    if (problem == nullptr) {
        return;
    }
    problem->setText(failed ? LoginItems::entryNotChangedText() : QString());
    problem->setVisible(failed);
}

// Each of the three keys the desktop refused gets a line naming the key and the refusal.
void TCalendarPrefs::showHotKeyProblems() {
    auto* problem = view_ ? view_->findChild<QLabel*>(QStringLiteral("hotKeyProblem")) : nullptr;
    if (problem == nullptr) {
        return;
    }
    QStringList lines;
    HotKeyManager& manager = HotKeyManager::sharedManager();
    bool registered = false;
    for (const auto& [name, title] :
         {std::pair{keys::ToggleHotKey, tr("Show or hide the calendar")},
          std::pair{keys::CenterHotKey, tr("Show the calendar in the middle")},
          std::pair{keys::StopWatchHotKey, tr("Show or hide the stopwatch")}}) {
        const HotKey* hotKey = manager.hotKeyNamed(name);
        if (hotKey && hotKey->refusal() != platform::HotKeyRefusal::None) {
            lines
                << tr("%1: not set, %2.").arg(title, platform::describeRefusal(hotKey->refusal()));
        }
        registered = registered || (hotKey && hotKey->isRegistered());
    }
    // Held, but only in our windows (a Wayland desktop without the portal, or one that said
    // no): the user would otherwise press them elsewhere and see nothing.
    if (registered && !manager.keysAreGlobal()) {
        // The note goes first, above any refusals.
        lines.prepend(HotKeyField::unavailableNote());
    }
    problem->setText(lines.join(QLatin1Char('\n')));
    problem->setVisible(!lines.isEmpty());
}

// Three columns with the name stretched; the colour column is drawn by a ColorWellCellDelegate.
QTableWidget* TCalendarPrefs::makeSourceTable(QTabWidget& tabs, const QString& id) {
    auto* table = new QTableWidget(0, 3, &tabs);
    table->setObjectName(id);
    table->setHorizontalHeaderLabels({tr("Show"), tr("Name"), tr("Colour")});
    table->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(Enabled, QHeaderView::ResizeToContents);
    table->setColumnWidth(Colour, 56);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* wells = new ColorWellCellDelegate(table);
    table->setItemDelegateForColumn(Colour, wells);
    connect(table, &QTableWidget::itemChanged, this, [this, table](QTableWidgetItem* item) {
        // loading_ filters out loadSettings' fills, and only the tick column stores anything.
        if (loading_ || item->column() != Enabled) {
            return;
        }
        SourceTable* entry = tableEntry(table);
        // A row with no calendar behind it is ignored.
        if (entry && item->row() < int(entry->sources.size())) {
            currentTableView_ = table;
            setSource(entry->sources[static_cast<size_t>(item->row())],
                      item->checkState() == Qt::Checked);
        }
    });
    connect(table, &QTableWidget::cellClicked, this, [this, table](int row, int column) {
        currentTableView_ = table;
        // A click on the colour cell selects its row and opens the picker for it.
        if (column == Colour) {
            table->selectRow(row);
            showColorPanel(table);
        }
    });
    return table;
}

void TCalendarPrefs::addSourcePage(QTabWidget& tabs, const SourceTable& t) {
    QTableWidget* table = t.table;
    // The Google table goes into its own page; any other table is either the tab itself or sits in
    // a note page.
    if (t.id == QLatin1String("personalTable")) {
        tabs.addTab(googlePage(&tabs, table), tr(t.title));
    } else if (t.publicList && t.list().empty()) {
        // A list that has no calendars says so rather than show an empty table.
        auto* page = new SlimPage(&tabs);
        page->setObjectName(t.id + QStringLiteral("Page"));
        auto* column = new QVBoxLayout(page);
        auto* note = new QLabel(
            tr("There are no %1 calendars to choose from.").arg(tr(t.title).toLower()), page);
        note->setObjectName(t.id + QStringLiteral("Empty"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        // The table is kept, hidden, so that lookups by its id still find it.
        table->setParent(page);
        table->hide();
        column->addWidget(note, 1);
        column->addWidget(table);
        tabs.addTab(page, tr(t.title));
    } else {
        tabs.addTab(table, tr(t.title));
    }
}

// Each entry's table is made and stored before its page, as addSourcePage reads t.table.
QTabWidget* TCalendarPrefs::buildSourceTabs(QWidget& view) {
    auto* tabs = new QTabWidget(&view);
    tabs->setObjectName(QStringLiteral("sourceTabs"));
    for (SourceTable& t : tables_) {
        t.table = makeSourceTable(*tabs, t.id);
        addSourcePage(*tabs, t);
    }
    // Only "Show events from:" chooses the back end: a tab only shows its calendars.
    return tabs;
}

std::unique_ptr<QWidget> TCalendarPrefs::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    // Set before any build, since control and loadSettings look widgets up through it.
    view_ = view.get();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(20, 16, 20, 16);

    // The hot-key fields, the calendars' tables and the Google page are the pane's own,
    // between the login box and the back-end choice.
    table_.build(*view, *layout, QStringLiteral("startupItemCheckBox"));
    // The rows up to the login box are laid out first, and the keys go into the Start and keys
    // section. The tabs are built now but added below the remaining rows, so the back-end choice
    // stands above them.
    buildKeys(*table_.section(*view, *layout, kKeys));
    QTabWidget* tabs = buildSourceTabs(*view);
    table_.build(*view, *layout);
    layout->addWidget(tabs, 1);
    // A ticked public calendar that cannot be fetched says so under the tables.
    auto* feedsNote = new QLabel(view.get());
    feedsNote->setObjectName(QStringLiteral("publicFeedsNote"));
    feedsNote->setWordWrap(true);
    feedsNote->setTextFormat(Qt::PlainText);  // the reasons come from the network
    feedsNote->hide();
    layout->addWidget(feedsNote);
    connect(&PublicCalendarFeeds::shared(), &PublicCalendarFeeds::fetchEnded, this,
            [this] { showFeedFailures(); });
    eventsLoaded_ = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("EventsLoaded"), QVariant(), [this](const platform::Notification&) {
            showFeedFailures();
            // The files read meanwhile: listed only while shown, once for a burst of loads.
            if (view_ && view_->isVisible()) {
                // Restarting the single-shot timer folds a burst into one call: loads 100 ms apart
                // give one showLooseFiles 500 ms after the last.
                looseFilesLater_->start();
            }
        });
    looseFilesLater_ = new QTimer(view.get());
    looseFilesLater_->setSingleShot(true);
    looseFilesLater_->setInterval(500);
    connect(looseFilesLater_, &QTimer::timeout, this, [this] { showLooseFiles(); });
    auto* looseNote = new QLabel(view.get());
    looseNote->setObjectName(QStringLiteral("looseCalendarFilesNote"));
    looseNote->setWordWrap(true);
    looseNote->setTextFormat(Qt::PlainText);  // file names are anyone's
    looseNote->hide();
    layout->addWidget(looseNote);

    // Filled last, once every control exists.
    loadSettings();
    view->resize(kMaxWidth, 760);
    return view;
}

}  // namespace talvor
