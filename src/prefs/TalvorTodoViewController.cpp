/*
 * Builds and runs the To Do preference pane. makeRows describes each control as a PaneTable row
 * whose binding reads and, for most rows, writes the user defaults: four priority names and
 * colours, the week's first day, the menu icon, two date-window switches, and the archive's
 * switches and pop-ups. loadView lays the rows out, adds the archive file row by hand between two
 * table builds, then fills every control through defaultsToControls. Edits are stored by a row's
 * own writer or by writeArchive, which the table gets as its store step, and are then synced and
 * posted. While loading_ is set, the fill step writes nothing back.
 */
#include "TalvorTodoViewController.h"

#include "calendarui/CalendarUiKeys.h"
#include "calendarui/MonthGrid.h"
#include "calendarui/TodoArchive.h"
#include "calendarui/TodoSettings.h"
#include "foundation/ColorExtras.h"
#include "foundation/TalvorDateSettings.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace talvor {
namespace {

const QString& kPriorityText = TodoSettings::kPriorityText;
const QString& kPriorityColors = TodoSettings::kPriorityColors;
const QString& kArchiveOptions = TodoSettings::kArchiveOptions;
const QString& kPrefsIcon = TodoSettings::kPrefsIcon;
const QString kTodoPreferencesChanged = QStringLiteral("TodoPreferencesChanged");

// Every read and write in the pane goes to the standard user defaults.
platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// The four priorities (in the order of TodoSettings::priorities): their stored key, field,
// well, and the shown name and colour before any is stored.
struct Priority {
    const char* key;
    const char* field;
    const char* well;
    const char* title;
    QColor colour;
};
Priority priority(std::size_t i, const char* field, const char* well) {
    const TodoSettings::Priority& p = TodoSettings::priorities().at(i);
    return {p.key, field, well, p.title, p.colour};
}
const Priority kPriorities[] = {
    priority(0, "hotText", "hotColor"), priority(1, "warmText", "warmColor"),
    priority(2, "coldText", "coldColor"), priority(3, "noneText", "noneColor")};

// The archive's pop-ups: their stored key, title and items, and the item shown before any
// is stored.
struct ArchivePopup {
    const char* id;
    const char* key;
    const char* title;
    std::vector<const char*> items;
    int fallback = 0;
};
// Marks the strings for translation under this class's context without translating them here;
// priorityRows translates the titles with the same context.
#define TR(text) QT_TRANSLATE_NOOP("talvor::TalvorTodoViewController", text)
// Each pop-up's index is stored under its key in the archive options map; fallback is the item
// shown when nothing valid is stored, e.g. Daily for archiveWhen.
const ArchivePopup kArchivePopups[] = {
    {"archiveFormat", "format", TR("Format:"), {TR("Plain text"), TR("HTML"), TR("Rich text")}},
    {"archiveTemplate", "template", TR("Template:"), {TR("Title only"), TR("Title and notes")}},
    {"archiveRollover",
     "rollover",
     TR("New file:"),
     {TR("One file"), TR("A file each month"), TR("A file each year"), TR("Never")}},
    {"archiveWhen", "when", TR("Archive:"), {TR("When completed"), TR("Daily"), TR("Weekly")}, 1},
};
const char* const kPrioritiesBox = TR("Priorities");
const char* const kGeneralBox = TR("Calendar and menu");
const char* const kArchiveBox = TR("Archive of finished items");
struct Icon {
    const char* title;
    int tag;
};
const Icon kIcons[] = {{TR("Check mark"), 1}, {TR("List"), 2}, {TR("Note"), 3}};

QString withoutExtension(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// Only a bare "~" or a leading "~/" becomes the home directory: "~/Docs" turns into home +
// "/Docs", while "~other/x" is returned unchanged.
QString expandTilde(const QString& path) {
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

// One of the stored archive options; no value before the archive was ever stored.
QVariant archiveOption(const char* key) {
    const QVariant stored = defaults().objectForKey(kArchiveOptions);
    return stored.isValid() ? stored.toMap().value(QLatin1String(key)) : QVariant();
}

// Read from the stored options; written by the pane's store step with every other control.
PaneBinding archiveBinding(std::function<QVariant()> read) {
    return {std::move(read), {}};
}

// One priority's entry in a stored dictionary of all four; no value when it has none.
QVariant priorityEntry(const QString& dictionary, const char* key) {
    // A missing entry converts to an empty map, so the result is then also no value.
    const QVariantMap entries = defaults().objectForKey(dictionary).toMap();
    return entries.contains(QLatin1String(key)) ? entries.value(QLatin1String(key)) : QVariant();
}

// The archive's pop-ups, each showing its stored choice, else its fallback.
std::vector<PaneRow> archivePopupRows() {
    std::vector<PaneRow> rows;
    for (const ArchivePopup& p : kArchivePopups) {
        const int count = int(p.items.size());
        rows.push_back({.id = QLatin1String(p.id),
                        .kind = PaneRow::Kind::Choice,
                        .label = p.title,
                        .binding = archiveBinding([p, count]() -> QVariant {
                            // With no archive options stored at all, the row reads no value rather
                            // than its fallback.
                            if (!defaults().objectForKey(kArchiveOptions).isValid()) {
                                return {};
                            }
                            const QVariant stored = archiveOption(p.key);
                            // A missing key falls back, and so does an index outside the items: a
                            // stored 7 for the four-item rollover pop-up shows item 0.
                            const int index = stored.isValid() ? stored.toInt() : p.fallback;
                            return index >= 0 && index < count ? index : p.fallback;
                        }),
                        .defaultValue = p.fallback,
                        .effects = {.store = true, .post = kTodoPreferencesChanged},
                        .section = kArchiveBox,
                        .choices = p.items,
                        .place = PaneRow::Place::Form});
    }
    return rows;
}

// Binds one bool member of the shared date settings; writing it also writes the date prefs and
// syncs them.
PaneBinding dateSwitch(bool TalvorDateSettings::*field) {
    return PaneBinding::member<TalvorDateSettings, bool>(
        &TalvorDateSettings::sharedInstance, field,
        [](TalvorDateSettings& date) { date.writePrefsAndSync(); });
}

}  // namespace

// The table's first callback is the store step that writes the archive map; the second syncs the
// defaults and then posts the row's notification name through the delegate.
TalvorTodoViewController::TalvorTodoViewController(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorTodoViewController"), std::move(nibName),
                     QStringLiteral("To Do")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {[this] { writeArchive(); },
              [this](const QString& name) {
                  defaults().synchronize();
                  delegate_.postDistributed(name);
              },
              {},
              {}}) {}

// Rows in order: the eight priority rows, the general and archive switches, then the four archive
// pop-ups; loadView splits its build at archiveSummary.
std::vector<PaneRow> TalvorTodoViewController::makeRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place form = PaneRow::Place::Form;
    const PaneEffects changed = {.store = true, .post = kTodoPreferencesChanged};
    std::vector<PaneRow::Item> days;
    const QLocale locale;
    // Sunday first; the stored weekday is the item's place from 1.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        // QLocale numbers Monday 1 to Sunday 7, so day 7 gets value 1, day 1 gets value 2, and day
        // 6 gets value 7.
        days.push_back({.value = int(days.size()) + 1,
                        .text = locale.standaloneDayName(d, QLocale::LongFormat)});
    }
    std::vector<PaneRow::Item> icons;
    for (const Icon& i : kIcons) {
        icons.push_back({.label = i.title, .value = i.tag, .icon = TodoSettings::icon(i.tag)});
    }
    std::vector<PaneRow> rows = priorityRows();
    std::vector<PaneRow> general = {
        // The weekday every calendar view starts with: stored, else the calendar's own.
        {.id = QStringLiteral("startDay"),
         .kind = K::Menu,
         .label = TR("Week starts on:"),
         .binding = {[] {
                         // A stored value outside 1..7, or none (read as 0), falls back to the
                         // user's own first weekday.
                         const qint64 first =
                             defaults().objectForKey(keys::FirstDayOfWeek).toLongLong();
                         return QVariant(first >= 1 && first <= 7
                                             ? int(first)
                                             : int(userFirstWeekday(defaults())));
                     },
                     [](const QVariant& day) {
                         // Written and synced at once, unlike the archive rows, whose binding has
                         // no writer and waits for the store step.
                         defaults().setInteger(day.toInt(), keys::FirstDayOfWeek);
                         defaults().synchronize();
                     }},
         .effects = {.store = true, .post = keys::TalvorUpdateCalNotification},
         .section = kGeneralBox,
         .items = std::move(days),
         .place = form},
        {.id = QStringLiteral("menuIcon"),
         .kind = K::Menu,
         .label = TR("Menu icon:"),
         .binding = {[] { return defaults().objectForKey(kPrefsIcon); },
                     [](const QVariant& tag) { defaults().setInteger(tag.toInt(), kPrefsIcon); }},
         .defaultValue = 1,
         .effects = changed,
         .section = kGeneralBox,
         .items = std::move(icons),
         .place = form},
        // The boxes show the date settings; loading never copies a box into them.
        {.id = QStringLiteral("windowClick"),
         .kind = K::Check,
         .label = TR("A click in the date window opens the item"),
         .binding = dateSwitch(&TalvorDateSettings::enableWindowClick),
         .effects = changed,
         .section = kGeneralBox,
         .place = form},
        {.id = QStringLiteral("hideToDoEventSection"),
         .kind = K::Check,
         .label = TR("Hide the to-do and event section"),
         .binding = dateSwitch(&TalvorDateSettings::hideToDoEventSection),
         .effects = changed,
         .section = kGeneralBox,
         .place = form},
        {.id = QStringLiteral("archiveEnabled"),
         .kind = K::Check,
         .label = TR("Keep an archive"),
         .binding = archiveBinding([] { return archiveOption("state"); }),
         .defaultValue = false,
         .effects = changed,
         .section = kArchiveBox,
         .action =
             [this] {
                 // Runs when the box changes; it enables or disables the other archive controls
                 // and treats a missing box as unchecked.
                 const auto* enable = find<QCheckBox>("archiveEnabled");
                 enableArchiveControls(enable != nullptr && enable->isChecked());
             },
         .place = form},
        {.id = QStringLiteral("archiveSummary"),
         .kind = K::Check,
         .label = TR("With a summary"),
         .binding = archiveBinding([] { return archiveOption("summary"); }),
         .defaultValue = false,
         .effects = changed,
         .section = kArchiveBox,
         .place = form},
    };
    std::move(general.begin(), general.end(), std::back_inserter(rows));
    std::vector<PaneRow> popups = archivePopupRows();
    std::move(popups.begin(), popups.end(), std::back_inserter(rows));
    return rows;
}

// Each priority's name beside its well, two columns; either stores all four of its kind.
std::vector<PaneRow> TalvorTodoViewController::priorityRows() {
    using K = PaneRow::Kind;
    const PaneEffects changed = {.store = true, .post = kTodoPreferencesChanged};
    std::vector<PaneRow> rows;
    for (const Priority& p : kPriorities) {
        rows.push_back({.id = QLatin1String(p.field),
                        .kind = K::Text,
                        .binding = {[key = p.key] {
                                        // No stored entry gives no value; otherwise the entry is
                                        // shown as text.
                                        const QVariant text = priorityEntry(kPriorityText, key);
                                        return text.isValid() ? QVariant(text.toString()) : text;
                                    },
                                    [this](const QVariant&) { writePriorityTexts(); }},
                        .defaultValue = QCoreApplication::translate(
                            "talvor::TalvorTodoViewController", p.title),
                        .effects = changed,
                        .section = kPrioritiesBox,
                        .everyEdit = true});
        // Writing any one well rewrites all four colours from the wells.
        rows.push_back({.id = QLatin1String(p.well),
                        .kind = K::Colour,
                        .binding = {[key = p.key]() -> QVariant {
                                        // Colours are stored as bytes; bytes that ColorExtras
                                        // cannot turn into a colour read as no value.
                                        const std::optional<QColor> c = ColorExtras::color(
                                            priorityEntry(kPriorityColors, key).toByteArray());
                                        return c ? QVariant(*c) : QVariant();
                                    },
                                    [this](const QVariant&) { writePriorityColours(); }},
                        .defaultValue = p.colour,
                        .effects = changed,
                        .section = kPrioritiesBox});
    }
    return rows;
}
#undef TR

// Built once on the first call and returned by reference.
const QStringList& TalvorTodoViewController::priorityKeys() {
    static const QStringList keys = {QStringLiteral("9"), QStringLiteral("5"), QStringLiteral("1"),
                                     QStringLiteral("0")};
    return keys;
}

template <class W>
W* TalvorTodoViewController::find(const char* id) const {
    // Looks up by object name; null until loadView has set view_, or when no child of that type
    // has the name.
    return view_ ? view_->findChild<W*>(QLatin1String(id)) : nullptr;
}

QWidget* TalvorTodoViewController::control(const QString& id) const {
    return view_ ? view_->findChild<QWidget*>(id) : nullptr;
}

// Depends only on its arguments; the overload below feeds it the controls' state and today's date.
QString TalvorTodoViewController::archivePath(const QString& location, int format, int rollover,
                                              QDate today) {
    return TodoArchiveOptions::pathFor(location, format, rollover, today);
}

QString TalvorTodoViewController::archivePath() const {
    const auto* location = find<QLineEdit>("archiveLocation");
    const auto* format = find<QComboBox>("archiveFormat");
    const auto* rollover = find<QComboBox>("archiveRollover");
    // Empty before the view is built, since the controls do not exist yet.
    if (!location || !format || !rollover) {
        return {};
    }
    const platform::Clock& clock = platform::Clock::shared();
    // Now is converted to the clock's current zone before the date is taken.
    const QDate today = clock.now().toQDateTime().toTimeZone(clock.currentZone()).date();
    return archivePath(location->text(), format->currentIndex(), rollover->currentIndex(), today);
}

void TalvorTodoViewController::notifyTodoPrefChanged() {
    defaults().synchronize();
    delegate_.postDistributed(kTodoPreferencesChanged);
}

// Copies both boxes into the shared date settings, writes them, then syncs and posts; this needs
// the view loaded so that find returns both boxes.
void TalvorTodoViewController::saveChange() {
    TalvorDateSettings& date = TalvorDateSettings::sharedInstance();
    date.enableWindowClick = find<QCheckBox>("windowClick")->isChecked();
    date.hideToDoEventSection = find<QCheckBox>("hideToDoEventSection")->isChecked();
    date.writePrefsAndSync();
    notifyTodoPrefChanged();
}

void TalvorTodoViewController::savePriorityChange() {
    writePriorityTexts();
    notifyTodoPrefChanged();
}

void TalvorTodoViewController::saveColorChange() {
    writePriorityColours();
    notifyTodoPrefChanged();
}

// Rebuilds the whole map from all four fields, keyed by priority key; it does not sync, which
// notifyTodoPrefChanged or the table's post step does.
void TalvorTodoViewController::writePriorityTexts() {
    QVariantMap texts;
    for (const Priority& p : kPriorities) {
        texts.insert(QLatin1String(p.key), find<QLineEdit>(p.field)->text());
    }
    defaults().setObject(texts, kPriorityText);
}

void TalvorTodoViewController::writePriorityColours() {
    QVariantMap colours;
    for (const Priority& p : kPriorities) {
        colours.insert(
            QLatin1String(p.key),
            ColorExtras::asData(find<QPushButton>(p.well)->property("colour").value<QColor>()));
    }
    defaults().setObject(colours, kPriorityColors);
}

void TalvorTodoViewController::saveArchiveChange() {
    writeArchive();
    notifyTodoPrefChanged();
}

void TalvorTodoViewController::writeArchive() {
    // The path is stored as the field shows it, so it may still begin with "~"; defaultsToControls
    // and openArchive expand it.
    QVariantMap options{
        {QStringLiteral("path"), find<QLineEdit>("archiveLocation")->text()},
        {QStringLiteral("state"), find<QCheckBox>("archiveEnabled")->isChecked()},
        {QStringLiteral("summary"), find<QCheckBox>("archiveSummary")->isChecked()},
    };
    for (const ArchivePopup& p : kArchivePopups) {
        options.insert(QLatin1String(p.key), find<QComboBox>(p.id)->currentIndex());
    }
    defaults().setObject(options, kArchiveOptions);
    defaults().synchronize();
}

// Hands the shown day back to the table's apply for the startDay row.
void TalvorTodoViewController::changeStartDay() {
    // One first weekday for every calendar view.
    table_.apply(QStringLiteral("startDay"), table_.shown(QStringLiteral("startDay")));
}

// Controls not built yet are skipped; the enable box itself is not in the list.
void TalvorTodoViewController::enableArchiveControls(bool on) {
    for (const char* id : {"archiveSummary", "archiveLocation", "archiveFormat", "archiveTemplate",
                           "archiveRollover", "archiveWhen"}) {
        if (QWidget* w = control(QLatin1String(id))) {
            w->setEnabled(on);
        }
    }
}

// Two roles by sender: the enable box only toggles its controls while loading_ is set and
// otherwise goes through the table; any other sender opens the save panel.
void TalvorTodoViewController::SetArchiveLocation(QObject* sender) {
    auto* enable = find<QCheckBox>("archiveEnabled");
    if (sender == enable) {
        if (loading_) {
            enableArchiveControls(enable->isChecked());
        } else {
            table_.apply(QStringLiteral("archiveEnabled"), enable->isChecked());
        }
        return;
    }
    const QString location = expandTilde(find<QLineEdit>("archiveLocation")->text());
    // open() shows it window-modal without blocking; the dialog deletes itself when closed, and a
    // chosen file arrives through fileSelected.
    auto* dialog = new QFileDialog(view_, tr("Archive File"));
    dialog->setObjectName(QStringLiteral("archiveSavePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDirectory(QFileInfo(location).absolutePath());
    dialog->selectFile(QFileInfo(location).fileName());
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { savePanelDidEnd(file); });
    dialog->open();
}

void TalvorTodoViewController::savePanelDidEnd(const QString& fileName) {
    // An empty name changes nothing.
    if (fileName.isEmpty()) {
        return;
    }
    const int format = find<QComboBox>("archiveFormat")->currentIndex();
    // The chosen file's extension is replaced by the one for the current format, so "/tmp/log.txt"
    // becomes "/tmp/log" plus extensionOf(format).
    find<QLineEdit>("archiveLocation")
        ->setText(withoutExtension(expandTilde(fileName)) +
                  TodoArchiveOptions::extensionOf(format));
    saveArchiveChange();
}

void TalvorTodoViewController::openArchive() {
    // archivePath is empty before the view exists; the expansion covers a stored path that begins
    // with "~".
    delegate_.open(QUrl::fromLocalFile(expandTilde(archivePath())), viewIfLoaded());
}

void TalvorTodoViewController::defaultsToControls() {
    // loading_ stops the location field and the enable box from storing while the controls are
    // filled.
    loading_ = true;
    table_.load();
    const QVariant stored = defaults().objectForKey(kArchiveOptions);
    // With no archive stored, the field keeps the default text it was built with.
    if (stored.isValid()) {
        find<QLineEdit>("archiveLocation")
            ->setText(expandTilde(stored.toMap().value(QStringLiteral("path")).toString()));
    }
    // Passing the box takes its loading branch, so only the dependent controls are enabled or
    // disabled.
    SetArchiveLocation(find<QCheckBox>("archiveEnabled"));
    loading_ = false;
}

// The file's line asks for a file and opens the archive it names: the pane's own.
void TalvorTodoViewController::buildArchiveFile(QWidget& view, QBoxLayout& layout) {
    QGroupBox* archive = table_.section(view, layout, kArchiveBox);
    auto* locationRow = new QHBoxLayout();
    auto* location = new QLineEdit(QStringLiteral("~/Documents/Todo Archive.txt"), archive);
    location->setObjectName(QStringLiteral("archiveLocation"));
    // Finishing an edit of the path stores the whole archive map and posts, except during loading.
    connect(location, &QLineEdit::editingFinished, this, [this] {
        if (!loading_) {
            saveArchiveChange();
        }
    });
    auto* choose = new QPushButton(tr("Choose…"), archive);
    choose->setObjectName(QStringLiteral("archiveChoose"));
    // Passing the button rather than the box takes SetArchiveLocation's save-panel branch.
    connect(choose, &QPushButton::clicked, this, [this, choose] { SetArchiveLocation(choose); });
    auto* open = new QPushButton(tr("Open"), archive);
    open->setObjectName(QStringLiteral("archiveOpen"));
    connect(open, &QPushButton::clicked, this, [this] { openArchive(); });
    locationRow->addWidget(location, 1);
    locationRow->addWidget(choose);
    locationRow->addWidget(open);
    // The row is added to the archive group's form after the rows already built there.
    static_cast<QFormLayout*>(archive->layout())->addRow(tr("File:"), locationRow);
}

std::unique_ptr<QWidget> TalvorTodoViewController::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    // view_ is a plain pointer; the returned unique_ptr owns the widget.
    view_ = view.get();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    // Lays each priority's name and well side by side in two columns.
    table_.setColumns(kPrioritiesBox, 2);
    // The file row is added between the two builds, the first of which is given archiveSummary.
    table_.build(*view, *layout, QStringLiteral("archiveSummary"));
    buildArchiveFile(*view, *layout);
    table_.build(*view, *layout);
    layout->addStretch(1);

    // Filled last, once every control that find() looks for exists.
    defaultsToControls();
    view->resize(560, 620);
    return view;
}

}  // namespace talvor
