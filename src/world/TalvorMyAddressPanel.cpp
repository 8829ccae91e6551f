/*
 * Runs the add-location picker: TalvorMyAddressPanel owns a LocationPickerModel and a PickerWindow
 * dialog that only shows the model and passes edits to it, calling refresh after each change so
 * the pop-ups, name and phone fields and summary follow the model. The panel also searches the
 * address book and keeps the results in table order, so a selected row can be handed to the model.
 * It restores the last search kind and text from user defaults at construction and stores them
 * again on Done. beginSheet stores the added and finished callbacks; the dialog's finished signal
 * calls finished once and drops both.
 */
#include "TalvorMyAddressPanel.h"

#include "LocationPickerModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"
#include "services/Manual.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace talvor {

using PopUpKind = LocationPickerModel::PopUpKind;

namespace {
// User-defaults keys for the address-book search: the kind's combo index and the typed text.
// FinishedLookup writes them and the panel's constructor reads them back.
const QString kABSearchType = QStringLiteral("ABSearchType");
const QString kABSearchString = QStringLiteral("ABSearchString");
}  // namespace

// The panel's widgets: a view of the model, refreshed after every change.
class PickerWindow : public QDialog {
  public:
    PickerWindow(LocationPickerModel& model, TalvorMyAddressPanel& panel);
    void refresh();
    void showPeople(const QList<AddressBook::Person>& people, const QStringList& knownCities);

    QComboBox* searchKind = nullptr;
    QLineEdit* searchText = nullptr;
    QTableWidget* people = nullptr;

  private:
    // How one model pop-up list appears as a combo row; kLists order sets the form's row order and
    // the index into combos_.
    struct ListView {
        PopUpKind kind;
        const char* name;
        const char* label;
        // The model's first item is the list's own heading, not a choice: the pop-up leaves
        // it out and shows `prompt` (or `none`, when the list has nothing) until a choice.
        bool headed;
        const char* prompt;
        const char* none;
    };
    static constexpr ListView kLists[] = {
        {PopUpKind::Category, "region", "Region:", false, "", ""},
        {PopUpKind::Zone, "zone", "Zone:", false, "", ""},
        {PopUpKind::Country, "country", "Country:", true, "Choose a country", "No countries"},
        {PopUpKind::State, "state", "State/Province:", true, "Choose a state or province",
         "No states listed for this country"},
        {PopUpKind::City, "city", "City:", true, "Choose a city", "No cities listed"},
    };

    void chosen(PopUpKind kind, int index);

    LocationPickerModel& model_;
    // combos_[i] shows kLists[i]; the constructor and refresh both depend on that pairing.
    QComboBox* combos_[std::size(kLists)] = {};
    // Index 0, 1, 2 hold first name, last name and phone, the same order as kCells and as the cell
    // mapping in refresh.
    QLineEdit* cells_[3] = {};
    QLabel* tTimeInfo_ = nullptr;
};

PickerWindow::PickerWindow(LocationPickerModel& model, TalvorMyAddressPanel& panel)
    : model_(model) {
    setWindowTitle(QStringLiteral("Add Location"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QFormLayout;
    // One row each for region, zone, country, state and city. The name and phone fields
    // wait for the address book; until then they would only be typed into and forgotten.
    for (std::size_t i = 0; i < std::size(kLists); ++i) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QLatin1String(kLists[i].name));
        combo->setMaxVisibleItems(25);
        // A long name chosen must not widen the window.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(28);
        const PopUpKind kind = kLists[i].kind;
        // Converts a combo index into a model index. In a headed list, combo row 0 is model item
        // 1, so choosing the third country (combo index 2) selects model index 3.
        const int skipped = kLists[i].headed ? 1 : 0;
        // activated fires only on a user's choice, not on refresh's setCurrentIndex, so redrawing
        // the combos never re-enters chosen.
        connect(combo, &QComboBox::activated, this,
                [this, kind, skipped](int index) { chosen(kind, index + skipped); });
        combos_[i] = combo;
        lists->addRow(QLatin1String(kLists[i].label), combo);
    }
    // The person's names and phone, typed or taken from the address book.
    static constexpr std::pair<int, const char*> kCells[] = {
        {LocationPickerModel::kFirstNameCell, "firstName"},
        {LocationPickerModel::kLastNameCell, "lastName"},
        {LocationPickerModel::kPhoneCell, "phone"}};
    static constexpr const char* kCellLabels[] = {"First name:", "Last name:", "Phone:"};
    for (std::size_t i = 0; i < std::size(kCells); ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(kCells[i].second));
        const int cell = kCells[i].first;
        // textEdited fires only for typing, so refresh writing the model's text back with setText
        // does not call AddressRecChange again.
        connect(edit, &QLineEdit::textEdited, this, [this, cell](const QString& text) {
            model_.AddressRecChange(cell, text);
            refresh();
        });
        cells_[i] = edit;
        lists->addRow(QLatin1String(kCellLabels[i]), edit);
    }
    layout->addLayout(lists);

    // The address book: a search and the people it finds.
    auto* find = new QHBoxLayout;
    searchKind = new QComboBox(this);
    searchKind->setObjectName(QStringLiteral("tSearchType"));
    searchKind->addItems({QStringLiteral("First name"), QStringLiteral("Last name"),
                          QStringLiteral("Organisation"), QStringLiteral("City"),
                          QStringLiteral("Country")});
    searchText = new QLineEdit(this);
    searchText->setObjectName(QStringLiteral("tSearch"));
    searchText->setPlaceholderText(QStringLiteral("Search the address book"));
    searchText->setClearButtonEnabled(true);
    // The combo index is cast straight to AddressBook::SearchKind, so the item order above must
    // follow that enum. max(0, …) turns the -1 of a combo with no current item into the first
    // kind.
    const auto runSearch = [this, &panel] {
        panel.search(static_cast<AddressBook::SearchKind>(std::max(0, searchKind->currentIndex())),
                     searchText->text());
    };
    connect(searchText, &QLineEdit::textChanged, this, runSearch);
    connect(searchKind, &QComboBox::activated, this, runSearch);
    find->addWidget(searchKind);
    find->addWidget(searchText, 1);
    layout->addLayout(find);
    people = new QTableWidget(0, 4, this);
    people->setObjectName(QStringLiteral("addressTable"));
    people->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("Phone")});
    people->verticalHeader()->hide();
    people->setSelectionBehavior(QAbstractItemView::SelectRows);
    people->setSelectionMode(QAbstractItemView::SingleSelection);
    people->setEditTriggers(QAbstractItemView::NoEditTriggers);
    people->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    people->setColumnWidth(0, 18);
    people->setMinimumHeight(120);
    // Only a single selected row is taken; a cleared selection does nothing. showPeople blocks
    // this signal while it replaces rows.
    connect(people, &QTableWidget::itemSelectionChanged, this, [this, &panel] {
        const QList<QModelIndex> rows = people->selectionModel()->selectedRows();
        if (rows.size() == 1) {
            panel.takePerson(rows.first().row());
        }
    });
    layout->addWidget(people);

    tTimeInfo_ = new QLabel(this);
    tTimeInfo_->setObjectName(QStringLiteral("summary"));
    tTimeInfo_->setTextFormat(Qt::PlainText);
    tTimeInfo_->setWordWrap(true);
    // Room for the two lines the summary takes, so that the window does not grow either.
    tTimeInfo_->setMinimumHeight(tTimeInfo_->fontMetrics().lineSpacing() * 3);
    tTimeInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(tTimeInfo_);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("add"));
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    auto* help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("WebHelp"));
    help->setToolTip(QStringLiteral("Time zones and locations in the manual"));
    connect(help, &QPushButton::clicked, &panel, &TalvorMyAddressPanel::WebHelp);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, &panel, &TalvorMyAddressPanel::addLocation);
    connect(done, &QPushButton::clicked, &panel, &TalvorMyAddressPanel::FinishedLookup);
}

// Records the choice in the model first. Region and zone changes then go through TimeZoneChange
// with their sender, and country, state and city through popUp. The refresh afterwards shows
// whatever lists the model rebuilt.
void PickerWindow::chosen(PopUpKind kind, int index) {
    model_.select(kind, index);
    if (kind == PopUpKind::Category) {
        model_.TimeZoneChange(LocationPickerModel::Sender::Category);
    } else if (kind == PopUpKind::Zone) {
        model_.TimeZoneChange(LocationPickerModel::Sender::Zone);
    } else {
        model_.popUp(kind);
    }
    refresh();
}

// For each list, the combo's items are rebuilt only when they differ from the model's titles,
// which leaves an unchanged list alone. Signals stay blocked while the index is set.
void PickerWindow::refresh() {
    for (std::size_t i = 0; i < std::size(kLists); ++i) {
        const ListView& view = kLists[i];
        QComboBox* combo = combos_[i];
        const LocationPickerModel::PopUp& items = model_.list(view.kind);
        const int skipped = view.headed ? 1 : 0;
        const QSignalBlocker blocker(combo);
        const QStringList titles = items.titles.mid(skipped);
        QStringList shown;
        for (int row = 0; row < combo->count(); ++row) {
            shown.append(combo->itemText(row));
        }
        if (shown != titles) {
            combo->clear();
            combo->addItems(titles);
        }
        // Tooltips are indexed by model row and placed at row minus skipped. The loop stops at
        // whichever runs out first, the tooltips or the combo's items.
        for (int row = skipped; row < items.toolTips.size() && row - skipped < combo->count();
             ++row) {
            combo->setItemData(row - skipped, items.toolTips.at(row), Qt::ToolTipRole);
        }
        if (view.headed) {
            // The placeholder shows while the current index is -1. That happens when a headed
            // list's selection is its heading: selected 0 minus skipped 1 gives -1.
            combo->setPlaceholderText(QLatin1String(titles.isEmpty() ? view.none : view.prompt));
        }
        int current = items.selected - skipped;
        // The state of the chosen city, though the state list itself was not used.
        if (view.kind == PopUpKind::State && current < 0) {
            // If no state was picked, the state cell filled from the chosen city is looked up
            // among the titles. If it is not found, indexOf gives -1 and the placeholder stays.
            current = titles.indexOf(model_.cell(LocationPickerModel::kStateCell));
        }
        combo->setCurrentIndex(current);
        // An empty list is disabled even when the model enables it.
        combo->setEnabled(items.enabled && combo->count() > 0);
    }
    tTimeInfo_->setText(model_.timeInfo());
    for (std::size_t i = 0; i < std::size(cells_); ++i) {
        const int cell = i == 0   ? LocationPickerModel::kFirstNameCell
                         : i == 1 ? LocationPickerModel::kLastNameCell
                                  : LocationPickerModel::kPhoneCell;
        // Text is written only on a difference, so a field being typed in is left alone; setText
        // would reset its cursor and undo history.
        if (cells_[i]->text() != model_.cell(cell)) {
            cells_[i]->setText(model_.cell(cell));
        }
    }
}

// The blocker keeps itemSelectionChanged from calling takePerson while rows are cleared and
// refilled. Row r of the table matches results_[r].
void PickerWindow::showPeople(const QList<AddressBook::Person>& found,
                              const QStringList& knownCities) {
    const QSignalBlocker quiet(people);
    people->clearSelection();
    people->setRowCount(static_cast<int>(found.size()));
    for (int row = 0; row < found.size(); ++row) {
        const QStringList texts = LocationPickerModel::peopleRow(found.at(row), knownCities);
        for (int column = 0; column < texts.size(); ++column) {
            people->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        }
    }
}

// Uses the real zone tree, the bundled lists and the standard defaults, with the clock's current
// zone as home.
TalvorMyAddressPanel::TalvorMyAddressPanel(QObject* parent)
    : TalvorMyAddressPanel(
          std::make_unique<LocationPickerModel>(ZoneInfoTree(), LocationLists::bundled(),
                                                platform::UserDefaults::standard()),
          QString::fromUtf8(platform::Clock::shared().currentZone().id()), parent) {}

// The window must exist before refresh. awakeFromNib and selectHome set up the model's lists
// first, so the first refresh shows the user's own country and city.
TalvorMyAddressPanel::TalvorMyAddressPanel(std::unique_ptr<LocationPickerModel> model,
                                           const QString& homeZone, QObject* parent,
                                           AddressBook book)
    : QObject(parent), model_(std::move(model)), book_(std::move(book)) {
    window_ = new PickerWindow(*model_, *this);
    model_->awakeFromNib();
    // The user's own country and city, not the first of the world's lists.
    model_->selectHome(homeZone);
    window_->refresh();
    // The last search, as it was left.
    platform::UserDefaults& defaults = model_->defaults();
    // A stored kind outside the combo's range falls back to the first kind.
    const qint64 kind = defaults.integerForKey(kABSearchType);
    window_->searchKind->setCurrentIndex(
        kind >= 0 && kind < window_->searchKind->count() ? int(kind) : 0);
    window_->searchText->setText(defaults.stringForKey(kABSearchString));
    search(static_cast<AddressBook::SearchKind>(window_->searchKind->currentIndex()),
           window_->searchText->text());
    // Closing the window by its frame counts as Done.
    connect(window_.data(), &QDialog::finished, this, [this] {
        model_->FinishedLookup();
        added_ = {};
        if (auto finished = std::exchange(finished_, {})) {
            finished();
        }
    });
}

TalvorMyAddressPanel::~TalvorMyAddressPanel() {
    // beginSheet can reparent the dialog, so the panel deletes it itself instead of relying on a
    // Qt parent.
    delete window_.data();
}

void TalvorMyAddressPanel::beginSheet(QWidget* parent,
                                      std::function<void(const QVariantList& record)> added,
                                      std::function<void()> finished) {
    added_ = std::move(added);
    finished_ = std::move(finished);
    // Only a sheet gets a parent and window modality; without one it is a free-standing, non-modal
    // dialog.
    window_->setParent(parent, parent ? Qt::Sheet : Qt::Dialog);
    window_->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    window_->refresh();
    // The window is placed before it is shown, so it never appears at the wrong spot.
    platform::placeInFreeArea(*window_, parent);
    if (parent) {
        window_->open();
    } else {
        window_->show();
    }
    window_->raise();
    window_->activateWindow();
}

QWidget* TalvorMyAddressPanel::window() const {
    return window_.data();
}

// The model builds the record. An empty result means no location was chosen, and the warning sheet
// then takes the record's place.
void TalvorMyAddressPanel::addLocation() {
    const std::optional<QVariantList> record = model_->addLocation();
    window_->refresh();
    if (!record) {
        // The sheet deletes itself on close and is window-modal on the picker; nothing waits for
        // it.
        auto* sheet = new QMessageBox(QMessageBox::Warning, LocationPickerModel::kNoLocation,
                                      LocationPickerModel::kNoLocation, QMessageBox::NoButton,
                                      window_.data(), Qt::Sheet);
        sheet->setObjectName(QStringLiteral("noLocationSheet"));
        sheet->setInformativeText(LocationPickerModel::kPleaseSelect);
        sheet->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        return;
    }
    // added_ is empty when no sheet is running, so a record made then goes nowhere.
    if (added_) {
        added_(*record);
    }
}

// Clearing results_ makes any later takePerson fall outside its bounds check, so stale rows cannot
// be taken.
void TalvorMyAddressPanel::FinishedLookup() {
    platform::UserDefaults& defaults = model_->defaults();
    defaults.setInteger(window_->searchKind->currentIndex(), kABSearchType);
    defaults.setObject(window_->searchText->text(), kABSearchString);
    results_.clear();
    window_->done(QDialog::Accepted);
}

// results_ is kept so a table row index maps straight to a person. Without knownCities, peopleRow
// gets an empty list.
void TalvorMyAddressPanel::search(AddressBook::SearchKind kind, const QString& text) {
    results_ = book_.search(kind, text);
    window_->showPeople(results_, knownCities ? knownCities() : QStringList());
}

// Guards against an index from a table that no longer matches results_.
void TalvorMyAddressPanel::takePerson(int row) {
    if (row < 0 || row >= results_.size()) {
        return;
    }
    model_->takePerson(results_.at(row));
    window_->refresh();
}

void TalvorMyAddressPanel::WebHelp() {
    // Opens the manual's location-picker section, tied to the picker window.
    Manual::open(Manual::Section::LocationPicker, {}, window_);
}

}  // namespace talvor
