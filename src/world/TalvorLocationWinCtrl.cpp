/*
 * Runs the Locations window: a dialog with the location table, a search field, the GMT offset or
 * local difference choice, add, remove, import, export and Done. Each outside service (loading and
 * saving the list, posting notifications, file choosers, notices, the clock) comes through Ports,
 * and withDefaults fills any left empty. The table model model_ holds the records and saves
 * through saveTable, and itemModel_ shows them, so each change to model_ is followed by
 * itemModel_->reload() and then applySearchFilter(). An import reads and compares the file on a
 * worker thread that shares an ImportJob with the controller, and it hands the result back to the
 * main thread through a queued call to finishImport.
 */
#include "TalvorLocationWinCtrl.h"

#include "LocationItemModel.h"
#include "LocationTransfer.h"
#include "TalvorMenuBarFlags.h"
#include "TalvorMyAddressPanel.h"
#include "WorldKeys.h"
#include "foundation/LocationRecord.h"
#include "foundation/Plural.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"
#include "widgets/DeletableTableView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace talvor {
namespace {

// Set by setSharedInstance. While it is non-null, sharedInstance returns it instead of the
// process-wide controller.
TalvorLocationWinCtrl* replacement = nullptr;

// Reads CountryCode.plist from the system data folder, capped at kSmallFileCap bytes. An
// unreadable or unparsable file gives an empty list and no error.
QVariantList loadDialCodes() {
    const platform::BoundedRead read = platform::readRegularFile(
        platform::Paths::systemDataDir() + QStringLiteral("/CountryCode.plist"),
        platform::kSmallFileCap);
    if (!read.bytes) {
        return {};
    }
    const std::optional<QVariant> codes = platform::PropertyList::parse(*read.bytes);
    return codes ? codes->toList() : QVariantList();
}

// The callback gets the first selected file when the dialog is accepted and an empty string
// otherwise. Every caller takes an empty path to mean a cancel.
void openChooser(QFileDialog* chooser, std::function<void(const QString&)> chosen) {
    platform::openDialog(chooser, [chooser, chosen = std::move(chosen)](int result) {
        chosen(result == QDialog::Accepted ? chooser->selectedFiles().value(0) : QString());
    });
}

// Fills each port the caller left unset with the real implementation, so a caller can replace only
// some of them and keep the rest.
TalvorLocationWinCtrl::Ports withDefaults(TalvorLocationWinCtrl::Ports ports) {
    if (!ports.load) {
        ports.load = [] { return TalvorFilePaths::TalvorLoadLocationFile(); };
    }
    if (!ports.save) {
        ports.save = [](const LocationTable& t) {
            return TalvorFilePaths::TalvorSaveLocationTable(t);
        };
    }
    if (!ports.post) {
        ports.post = [](const QString& name) {
            platform::DistributedNotificationCenter::defaultCenter().post(name);
        };
    }
    if (!ports.chooseExportPath) {
        ports.chooseExportPath = [](QWidget* parent, const QString& title,
                                    std::function<void(const QString&)> chosen) {
            // The home folder, not whatever folder the program was started in.
            auto* chooser = new QFileDialog(parent, title, QDir::homePath(),
                                            QStringLiteral("Property list (*.plist)"));
            // A save panel with a suggested file name, so typing a new name is allowed.
            chooser->setAcceptMode(QFileDialog::AcceptSave);
            chooser->selectFile(QStringLiteral("Talvor locations.plist"));
            openChooser(chooser, std::move(chosen));
        };
    }
    if (!ports.chooseImportPath) {
        ports.chooseImportPath = [](QWidget* parent, std::function<void(const QString&)> chosen) {
            auto* chooser =
                new QFileDialog(parent, QStringLiteral("Import Talvor locations"), QDir::homePath(),
                                QStringLiteral("Property list (*.plist)"));
            // Only a file that already exists can be picked.
            chooser->setFileMode(QFileDialog::ExistingFile);
            openChooser(chooser, std::move(chosen));
        };
    }
    if (!ports.readImport) {
        ports.readImport = [](const QString& path, const LocationTransfer::Limits& limits,
                              QString* problem) {
            return LocationTransfer::read(path, limits, problem);
        };
    }
    if (!ports.notice) {
        ports.notice = [](QWidget* parent, TalvorLocationWinCtrl::Ports::Notice kind,
                          const QString& title, const QString& text) {
            using Notice = TalvorLocationWinCtrl::Ports::Notice;
            // critical and warning get their own icons; any other kind shows as information.
            const QMessageBox::Icon icon = kind == Notice::critical  ? QMessageBox::Critical
                                           : kind == Notice::warning ? QMessageBox::Warning
                                                                     : QMessageBox::Information;
            auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, parent);
            box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
            platform::openDialog(box);
        };
    }
    // An empty dial code list counts as not given, so it triggers the read of CountryCode.plist.
    if (ports.dialCodes.isEmpty()) {
        ports.dialCodes = loadDialCodes();
    }
    if (ports.clock == nullptr) {
        ports.clock = &platform::Clock::shared();
    }
    return ports;
}

// A failed load is logged and the window starts with an empty table, not with an error.
LocationTable loadList(const TalvorLocationWinCtrl::Ports& ports) {
    std::optional<LocationTable> list = ports.load();
    if (!list) {
        platform::log(QStringLiteral("Locations: no location table could be read"));
        return {};
    }
    return *list;
}

}  // namespace

// model_ is built from ports_ after withDefaults has filled it, so ports_ must stay declared
// before model_. Every save the model makes goes through saveTable, and every post goes through
// ports_.post.
TalvorLocationWinCtrl::TalvorLocationWinCtrl(Ports ports, QObject* parent)
    : QObject(parent),
      ports_(withDefaults(std::move(ports))),
      model_(loadList(ports_), ports_.dialCodes,
             {[this](const ::talvor::LocationTable& t) { return saveTable(t); }, ports_.post}) {
    // The window comes after model_, because the item model it creates wraps model_.
    buildWindow();
    // The process's own controller is never destroyed: its import must end with the loop.
    if (QCoreApplication::instance() != nullptr) {
        // Connected only when an application object exists, so a controller built without one has
        // no quit hook.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { abandonImportAtQuit(); });
    }
}

// Every port takes its default.
TalvorLocationWinCtrl::TalvorLocationWinCtrl() : TalvorLocationWinCtrl(Ports()) {}

// Succeeds when there is no save port or the save returns true. Success also clears
// saveFailureSaid_, so the next failure is announced again.
bool TalvorLocationWinCtrl::saveTable(const ::talvor::LocationTable& table) {
    if (!ports_.save || ports_.save(table)) {
        saveFailureSaid_ = false;
        return true;
    }
    // A run of failed saves warns only once. During an import nothing is said here, because
    // finishImport reports notSaved on its own.
    if (!saveFailureSaid_ && !applyingImport_) {
        saveFailureSaid_ = true;
        // After the change that saved: not in the middle of an edit or a drop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ports_.notice(window_.get(), Ports::Notice::warning,
                              QStringLiteral("Talvor: Locations Not Saved"),
                              tr("The location list could not be saved to %1. Your changes are "
                                 "kept until Talvor quits; unless a later change can be saved, "
                                 "they will be missing at the next start. Check that the disk "
                                 "has room and that the file can be written.")
                                  .arg(TalvorFilePaths::locationFilePath()));
            },
            Qt::QueuedConnection);
    }
    // The model gets false and the rows stay in memory.
    return false;
}

// Cancels any import and waits for its thread, which captured this, so the thread never outlives
// the controller.
TalvorLocationWinCtrl::~TalvorLocationWinCtrl() {
    stopImport();
}

// A replacement wins. Otherwise the controller is created on first use and never deleted.
TalvorLocationWinCtrl& TalvorLocationWinCtrl::sharedInstance() {
    if (replacement != nullptr) {
        return *replacement;
    }
    static TalvorLocationWinCtrl* shared = new TalvorLocationWinCtrl;
    return *shared;
}

void TalvorLocationWinCtrl::setSharedInstance(TalvorLocationWinCtrl* ctrl) {
    replacement = ctrl;
}

QWidget* TalvorLocationWinCtrl::window() const {
    return window_.get();
}

// The table, buttons and labels are all children of window_, so the dialog owns them and they go
// when it goes.
void TalvorLocationWinCtrl::buildWindow() {
    window_ = std::make_unique<QDialog>();
    window_->setWindowTitle(tr("Locations"));
    window_->setObjectName(QStringLiteral("PrefsLocations"));

    table_ = new DeletableTableView(window_.get());
    table_->setObjectName(keys::LocationsAutosaveName);
    // The item model asks now() each time it computes, so its offsets follow the present clock and
    // mode.
    itemModel_ = new LocationItemModel(
        model_, [this] { return now(); }, this);
    // The kInTimeMenu column toggles the menu flag. Every other checkbox column is treated as the
    // floating flag.
    itemModel_->checkBoxClicked = [this](int row, int columnId) {
        if (columnId == LocationRecord::kInTimeMenu) {
            handleLocCheckboxClicked(row);
        } else {
            handleFloatingCheckboxClicked(row);
        }
    };
    itemModel_->rowMoved = [this](int source, int target) { moveRow(source, target); };
    table_->setModel(itemModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setDragEnabled(true);
    table_->setAcceptDrops(true);
    table_->setDropIndicatorShown(true);
    table_->setDragDropOverwriteMode(false);
    table_->setDragDropMode(QAbstractItemView::DragDrop);
    table_->setDefaultDropAction(Qt::MoveAction);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->deleteSelectedRowsInTableView = [this](DeletableTableView* t) {
        deleteSelectedRowsInTableView(t);
    };
    // A header click arrives as a visible section and is turned into the column id that sorting
    // and the saved sort order use.
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { didClickTableColumn(LocationItemModel::columnId(section)); });
    // Double-clicking an offset flips the mode; text cells open their editor instead.
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only a column that is neither editable nor a checkbox flips the mode, so double-clicks
        // on text and checkboxes keep their usual meaning.
        if (!LocationTableModel::isEditableColumn(LocationItemModel::columnId(index.column())) &&
            !LocationTableModel::isCheckBoxColumn(LocationItemModel::columnId(index.column()))) {
            GMTvsLTDToggle(true);
        }
    });

    searchField_ = new QLineEdit(window_.get());
    searchField_->setPlaceholderText(tr("Search"));
    searchField_->setClearButtonEnabled(true);
    // The string is stored first because applySearchFilter reads searchString_, not the field.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        setSearchString(text);
        applySearchFilter();
    });

    gmtButton_ = new QRadioButton(tr("GMT offset"), window_.get());
    localButton_ = new QRadioButton(tr("Local difference"), window_.get());
    auto* choice = new QButtonGroup(window_.get());
    choice->addButton(gmtButton_);
    choice->addButton(localButton_);
    // A flip happens only when the clicked button differs from the current mode. Clicking the
    // already checked button does nothing, where a toggle would switch the mode away.
    connect(gmtButton_, &QRadioButton::clicked, this, [this] {
        if ((TalvorMenuBarFlags & kMenuBarGMTOffsets) == 0) {
            GMTvsLTDToggle(true);
        }
    });
    connect(localButton_, &QRadioButton::clicked, this, [this] {
        if ((TalvorMenuBarFlags & kMenuBarGMTOffsets) != 0) {
            GMTvsLTDToggle(true);
        }
    });

    auto* add = new QPushButton(QStringLiteral("+"), window_.get());
    auto* remove = new QPushButton(QStringLiteral("−"), window_.get());
    importButton_ = new QPushButton(tr("Import…"), window_.get());
    importStatus_ = new QLabel(window_.get());
    importStatus_->hide();
    auto* exportButton = new QPushButton(tr("Export…"), window_.get());
    auto* done = new QPushButton(tr("Done"), window_.get());
    done->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { AddLocation(); });
    connect(remove, &QPushButton::clicked, this, [this] { DelLocation(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { importLocations(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportLocations(); });
    connect(done, &QPushButton::clicked, this, [this] { doneTZLocationSheet(); });

    auto* top = new QHBoxLayout;
    top->addWidget(gmtButton_);
    top->addWidget(localButton_);
    top->addStretch();
    top->addWidget(searchField_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(add);
    bottom->addWidget(remove);
    bottom->addSpacing(12);
    bottom->addWidget(importButton_);
    bottom->addWidget(exportButton);
    bottom->addWidget(importStatus_);
    bottom->addStretch();
    bottom->addWidget(done);
    auto* layout = new QVBoxLayout(window_.get());
    layout->addLayout(top);
    layout->addWidget(table_);
    layout->addLayout(bottom);
    window_->resize(760, 420);

    // With false nothing is flipped or written. The call only matches the radio buttons, the
    // offset title and the rows to the current flag.
    GMTvsLTDToggle(false);
}

// Read on every call: the time now, the machine's zone, and whether offsets are shown from GMT
// (the kMenuBarGMTOffsets bit).
LocationTableModel::Now TalvorLocationWinCtrl::now() const {
    return {ports_.clock->now().toQDateTime(), ports_.clock->currentZone(),
            (TalvorMenuBarFlags & kMenuBarGMTOffsets) != 0};
}

// Detaches the window from any sheet host so it stands alone and non-modal. It is placed only when
// hidden, so a window already on screen keeps its position.
void TalvorLocationWinCtrl::showWindow() {
    if (window_->parentWidget() != nullptr) {
        window_->setParent(nullptr, Qt::Dialog);
    }
    window_->setWindowModality(Qt::NonModal);
    if (!window_->isVisible()) {
        platform::placeInFreeArea(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Attaches the window as a window-modal sheet to the owner's top-level window. A null owner gives
// a parentless, non-modal window.
void TalvorLocationWinCtrl::showTZLocationSheet(QWidget* owner) {
    QWidget* host = owner != nullptr ? owner->window() : nullptr;
    if (window_->parentWidget() != host) {
        window_->setParent(host, Qt::Sheet | Qt::Dialog);
    }
    window_->setWindowModality(host != nullptr ? Qt::WindowModal : Qt::NonModal);
    if (!window_->isVisible()) {
        platform::placeInFreeArea(*window_, host);
    }
    window_->show();
    window_->raise();
}

// The menu is rebuilt only when location names are shown and an updateMenu callback is set.
void TalvorLocationWinCtrl::doneTZLocationSheet() {
    window_->hide();
    if (TalvorTimeSettings::sharedInstance().showLoctionNames && updateMenu) {
        updateMenu();
    }
}

// With flip, the GMT bit of the global flags is XOR-ed and the whole word is written, so a set bit
// becomes clear and the view changes from GMT to LTD. Every call then resyncs the buttons, the
// title and the rows.
void TalvorLocationWinCtrl::GMTvsLTDToggle(bool flip) {
    if (flip) {
        TalvorMenuBarFlags ^= kMenuBarGMTOffsets;
        // Start-up reads the word back; the quit does not write it.
        PreferenceDomain::writeInteger(keys::MenuBarOptBits,
                                       static_cast<qint32>(TalvorMenuBarFlags));
    }
    const bool gmt = (TalvorMenuBarFlags & kMenuBarGMTOffsets) != 0;
    gmtButton_->setChecked(gmt);
    localButton_->setChecked(!gmt);
    itemModel_->setOffsetTitle(gmt ? tr("GMT") : tr("LTD"));
    itemModel_->reload();
    applySearchFilter();
    platform::debugLog(QStringLiteral("GMTvsLTDToggle exit"));
}

// added appends the record and calls GetLocList, which reloads, filters and selects the new last
// row. finished brings the window back to the front and filters again.
void TalvorLocationWinCtrl::AddLocation() {
    auto added = [this](const QVariantList& record) {
        model_.appendRecord(record);
        GetLocList();
    };
    auto finished = [this] {
        window_->raise();
        window_->activateWindow();
        applySearchFilter();
    };
    // A beginAddressSheet port takes precedence over the built-in panel.
    if (ports_.beginAddressSheet) {
        ports_.beginAddressSheet(window_.get(), added, finished);
        return;
    }
    // The panel is created once and reused. Its knownCities list is read from the current records
    // each time it is asked for.
    if (!AddressSheet) {
        AddressSheet = std::make_unique<TalvorMyAddressPanel>();
        AddressSheet->knownCities = [this] {
            QStringList cities;
            for (const QVariant& record : locationList()) {
                cities << LocationRecord::text(LocationRecord::fields(record),
                                               LocationRecord::kCity);
            }
            return cities;
        };
    }
    AddressSheet->beginSheet(window_.get(), added, finished);
}

void TalvorLocationWinCtrl::DelLocation() {
    deleteSelectedRowsInTableView(table_);
}

// The argument is ignored and the selection always comes from table_. The model returns the row to
// select next, if any.
void TalvorLocationWinCtrl::deleteSelectedRowsInTableView(DeletableTableView* /*table*/) {
    const std::optional<int> next = model_.deleteRows(selectedRows());
    itemModel_->reload();
    applySearchFilter();
    if (next) {
        selectRows({*next});
    }
}

void TalvorLocationWinCtrl::setSearchString(const QString& text) {
    searchString_ = text;
}

// An empty search matches every row. Otherwise a row matches when any field from kNote through
// kCountry, both included, contains the text in any letter case. Table rows are addressed by model
// row, so both must have the same rows.
void TalvorLocationWinCtrl::applySearchFilter() {
    // The search only hides rows: the list, its order and what is saved stay whole.
    for (int row = 0; row < model_.rowCount(); ++row) {
        bool match = searchString_.isEmpty();
        const QVariantList rec = model_.record(row);
        for (int field = LocationRecord::kNote; !match && field <= LocationRecord::kCountry;
             ++field) {
            match = LocationRecord::text(rec, field).contains(searchString_, Qt::CaseInsensitive);
        }
        table_->setRowHidden(row, !match);
    }
}

// Reloads the view, filters it and selects the last row, which is where appendRecord puts a new
// record. It then returns the model's list.
const ::talvor::LocationTable& TalvorLocationWinCtrl::GetLocList() {
    itemModel_->reload();
    applySearchFilter();
    if (model_.rowCount() > 0) {
        selectRows({model_.rowCount() - 1});
    }
    return model_.locationList();
}

void TalvorLocationWinCtrl::handleLocCheckboxClicked(int row) {
    model_.toggleFlag(row, LocationRecord::kInTimeMenu);
}

void TalvorLocationWinCtrl::handleFloatingCheckboxClicked(int row) {
    model_.toggleFlag(row, LocationRecord::kFloating);
}

// Clears the in-menu flag on every record, then refreshes the view.
void TalvorLocationWinCtrl::handleLocCheckboxAllOff() {
    model_.allOff(LocationRecord::kInTimeMenu);
    itemModel_->reload();
}

// Clears the floating flag on every record, then refreshes the view.
void TalvorLocationWinCtrl::handleFloatCheckboxAllOff() {
    model_.allOff(LocationRecord::kFloating);
    itemModel_->reload();
}

// Replaces the whole list with the bundled defaults. The read is capped at kLocationTableCap, and
// its top level must be a list.
void TalvorLocationWinCtrl::ReloadDefaultsLocations() {
    const QString path = TalvorFilePaths::defaultLocationsPath();
    const platform::BoundedRead read = platform::readRegularFile(path, platform::kLocationTableCap);
    const std::optional<QVariant> defaults =
        read.bytes ? platform::PropertyList::parse(*read.bytes) : std::nullopt;
    // An unreadable bundled table must not wipe the user's list.
    if (!defaults || defaults->typeId() != QMetaType::QVariantList) {
        platform::log(QStringLiteral("ReloadDefaultsLocations: cannot read %1").arg(path));
        return;
    }
    platform::log(QStringLiteral("ReloadDefaultsLocations %1").arg(path));
    model_.replaceAll(defaults->toList());
    itemModel_->reload();
    applySearchFilter();
}

// Without a selection, 1 gives "Export the Only Location" and 5 gives "Export All 5 Locations".
// With a selection, the count goes through Plural::counted.
QString TalvorLocationWinCtrl::exportTitle(qsizetype count, bool selectedOnly) {
    if (selectedOnly) {
        return tr("Export %1").arg(Plural::counted(count, QStringLiteral("Selected Location")));
    }
    return count == 1 ? tr("Export the Only Location") : tr("Export All %1 Locations").arg(count);
}

// Joins up to three sentences with spaces: the added count, then duplicates only when there are
// any, then damaged entries only when some were skipped.
QString TalvorLocationWinCtrl::importSummary(const LocationTableModel::ImportCount& count,
                                             int damaged) {
    QStringList parts;
    parts << (count.added == 0
                  ? tr("No locations added.")
                  : tr("Added %1.").arg(Plural::counted(count.added, QStringLiteral("location"))));
    if (count.duplicates > 0) {
        parts << tr("%1 %2 already in the list.")
                     .arg(count.duplicates)
                     .arg(Plural::form(count.duplicates, QStringLiteral("was"),
                                       QStringLiteral("were")));
    }
    if (damaged > 0) {
        parts << tr("%1 %2 skipped.")
                     .arg(Plural::counted(damaged, QStringLiteral("damaged entry"),
                                          QStringLiteral("damaged entries")),
                          Plural::form(damaged, QStringLiteral("was"), QStringLiteral("were")));
    }
    return parts.join(QLatin1Char(' '));
}

void TalvorLocationWinCtrl::exportLocations() {
    // The selected rows, or every row when none is selected; the chooser says which.
    const QList<int> selected = selectedRows();
    ::talvor::LocationTable records;
    // An empty selection exports the whole list.
    if (selected.isEmpty()) {
        records = model_.locationList();
    } else {
        for (int row : selected) {
            records.append(QVariant(model_.record(row)));
        }
    }
    // An empty list beeps and exports nothing, so the file chooser never opens.
    if (records.isEmpty()) {
        platform::beep();
        platform::log(QStringLiteral("no locations to export"));
        return;
    }
    const QString title = exportTitle(records.size(), !selected.isEmpty());
    // records is captured by value, so later edits don't change what is written. The QPointer
    // drops the callback when the controller has gone by the time the chooser answers.
    ports_.chooseExportPath(
        window_.get(), title,
        [self = QPointer<TalvorLocationWinCtrl>(this), records](const QString& path) {
            if (self != nullptr && !path.isEmpty()) {
                self->exportLocationsTo(path, records);
            }
        });
}

void TalvorLocationWinCtrl::exportLocationsTo(QString path,
                                              const ::talvor::LocationTable& records) {
    // A name without a suffix gets ".plist": "Cities" becomes "Cities.plist", while "a.txt" is
    // kept as it is.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".plist");
    }
    QString error;
    if (LocationTransfer::write(path, records, &error)) {
        platform::log(QStringLiteral("%1 locations saved in %2.").arg(records.size()).arg(path));
        return;
    }
    platform::log(QStringLiteral("Unable to write: %1 (%2 locations): %3")
                      .arg(path)
                      .arg(records.size())
                      .arg(error));
    // Said, not only beeped: the user would take the file for a copy that exists.
    ports_.notice(
        window_.get(), Ports::Notice::critical, QStringLiteral("Talvor: Exporting failed"),
        (error.isEmpty() ? tr("The locations could not be saved in %1.").arg(path)
                         : tr("The locations could not be saved in %1 (%2).").arg(path, error)) +
            QLatin1Char(' ') +
            tr("Choose another folder, or check that the disk has room and that the "
               "folder can be written to."));
}

void TalvorLocationWinCtrl::importLocations() {
    // A cancelled chooser (empty path) or a controller that is already gone does nothing.
    ports_.chooseImportPath(window_.get(),
                            [self = QPointer<TalvorLocationWinCtrl>(this)](const QString& path) {
                                if (self != nullptr && !path.isEmpty()) {
                                    self->importLocationsFrom(path);
                                }
                            });
}

// Shared through shared_ptr by the controller and the worker, so an abandoned job's data stays
// alive until the worker is done with it.
struct TalvorLocationWinCtrl::ImportJob {
    QString path;
    LocationTransfer::Limits limits;
    decltype(Ports::readImport) read;
    ::talvor::LocationTable snapshot;  // the rows when it started
    std::atomic<bool> cancelled{false};
    // Held while the thread posts its end, so that once cancelled it never reaches the
    // controller again.
    std::mutex handOff;
    // Set on the import's thread, read once it has posted its end.
    std::optional<LocationTransfer::Imported> imported;
    QString problem;
    LocationTableModel::ImportPlan plan;
};

void TalvorLocationWinCtrl::importLocationsFrom(const QString& path) {
    const QFileInfo info(path);
    // A missing path or a folder is only logged at debug level, with no notice.
    if (!info.exists() || info.isDir()) {
        platform::debugLog(QStringLiteral(" No locations - Path = %1").arg(path));
        return;
    }
    if (import_ != nullptr) {
        // One at a time (its button is off meanwhile): a second file is not taken up later.
        platform::log(
            QStringLiteral("Importing Locations: %1 is not imported while %2 is being imported")
                .arg(path, import_->path));
        return;
    }
    // The snapshot shares the list's data, so finishImport can tell with isSharedWith whether any
    // row changed while the import ran.
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    job->limits = ports_.importLimits;
    job->read = ports_.readImport;
    job->snapshot = model_.locationList();
    import_ = job;
    importButton_->setEnabled(false);
    importStatus_->setText(tr("Importing %1…").arg(info.fileName()));
    importStatus_->show();
    // Reading, parsing and comparing a large file takes seconds: never on the event loop.
    importThread_ = std::thread([this, job] {
        job->imported = job->read(job->path, job->limits, &job->problem);
        if (job->imported && !job->cancelled) {
            job->plan = LocationTableModel::planImport(job->snapshot, job->imported->records,
                                                       &job->cancelled);
        }
        // Not cancelled: the controller is still here (it cancels before it goes).
        const std::lock_guard lock(job->handOff);
        // Checked and posted under handOff. abandonImport sets cancelled under the same lock, so
        // after it returns no new call can be queued. A call already queued is caught in
        // finishImport by job != import_.
        if (!job->cancelled) {
            QMetaObject::invokeMethod(
                this, [this, job] { finishImport(job); }, Qt::QueuedConnection);
        }
    });
}

// Marks the job cancelled and forgets it, then turns the button back on. It does not wait for the
// thread.
void TalvorLocationWinCtrl::abandonImport() {
    if (import_ != nullptr) {
        {
            const std::lock_guard lock(import_->handOff);
            import_->cancelled = true;
        }
        platform::log(QStringLiteral("Importing Locations: %1 abandoned").arg(import_->path));
    }
    import_.reset();
    if (importButton_ != nullptr) {
        importButton_->setEnabled(true);
        importStatus_->hide();
    }
}

// Abandons, then waits for the worker to end, so importThread_ is no longer joinable afterwards.
void TalvorLocationWinCtrl::stopImport() {
    abandonImport();
    if (importThread_.joinable()) {
        importThread_.join();
    }
}

void TalvorLocationWinCtrl::abandonImportAtQuit() {
    // Waited for, not left behind: a thread still reading while the process exits would meet
    // the log and Qt's globals as they are destroyed. The read is bounded by the import's
    // limits (under a second at the largest), and the comparison after it stops at once.
    stopImport();
}

// A job that is no longer import_ was abandoned, and its result is dropped.
void TalvorLocationWinCtrl::finishImport(const std::shared_ptr<ImportJob>& job) {
    if (job != import_) {
        return;  // abandoned
    }
    // The worker has already queued this call, so the join only waits for it to leave its lambda.
    importThread_.join();
    import_.reset();
    importButton_->setEnabled(true);
    importStatus_->hide();
    if (!job->imported) {
        // The reader's problem, when it gives one, goes on its own line under the file name.
        QString text = QStringLiteral("No items loaded for file %1").arg(job->path);
        if (!job->problem.isEmpty()) {
            text += QLatin1Char('\n') + job->problem;
        }
        ports_.notice(window_.get(), Ports::Notice::critical,
                      QStringLiteral("Talvor: Importing failed"), text);
        return;
    }
    // Rows changed while it ran (an addition, a deletion): compare again with them.
    const LocationTableModel::ImportPlan plan =
        job->snapshot.isSharedWith(model_.locationList())
            ? std::move(job->plan)
            : LocationTableModel::planImport(model_.locationList(), job->imported->records);
    // Set so that a failed save inside applyImport doesn't raise saveTable's own warning. The
    // notSaved notice below covers it.
    applyingImport_ = true;
    const LocationTableModel::ImportCount count = model_.applyImport(plan);
    applyingImport_ = false;
    // The size limit is shown in whole MiB: if the cap were 8 MiB, the text would read 8 MB.
    // Nothing is added and the view is not reloaded.
    if (count.notSaved) {
        ports_.notice(window_.get(), Ports::Notice::critical,
                      QStringLiteral("Talvor: Importing failed"),
                      (plan.added.size() == 1
                           ? tr("The location list could not be saved with the location of %1, "
                                "so it was not added.")
                                 .arg(job->path)
                           : tr("The location list could not be saved with the %1 locations of "
                                "%2, so none was added.")
                                 .arg(plan.added.size())
                                 .arg(job->path)) +
                          QLatin1Char(' ') +
                          tr("The list may have grown too large to keep (%1 MB at most), or "
                             "the disk refused it.")
                              .arg(platform::kLocationTableCap / (1024 * 1024)));
        return;
    }
    const QString text = importSummary(count, job->imported->rejected);
    platform::log(text);
    itemModel_->reload();
    applySearchFilter();
    // The warning icon appears only when damaged entries were skipped.
    ports_.notice(window_.get(),
                  job->imported->rejected > 0 ? Ports::Notice::warning : Ports::Notice::information,
                  QStringLiteral("Talvor: Locations Imported"), text);
}

// The column id is stored as a string under SortOrder before the rows are sorted.
void TalvorLocationWinCtrl::didClickTableColumn(int columnId) {
    platform::UserDefaults::standard().setObject(QString::number(columnId), keys::SortOrder);
    table_->setFocus();
    sortByColumn(columnId);
}

// Clicking the current column reverses the direction, and clicking a new one starts ascending: two
// clicks on one column give ascending, then descending.
void TalvorLocationWinCtrl::sortByColumn(int columnId) {
    if (mSortingColumn == columnId) {
        mSortDescending = !mSortDescending;
    } else {
        mSortingColumn = columnId;
        mSortDescending = false;
    }
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(LocationItemModel::section(columnId),
                             mSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    sortData();
}

// order[newRow] is the old row index, so the old selection is mapped through it. With {0} selected
// and an order of [2, 0, 1], new row 1 is reselected.
void TalvorLocationWinCtrl::sortData() {
    const QList<int> selected = selectedRows();
    const std::vector<int> order = model_.sortData(mSortingColumn, mSortDescending);
    itemModel_->reload();
    applySearchFilter();
    QList<int> reselect;
    for (int row = 0; row < int(order.size()); ++row) {
        if (selected.contains(order[row])) {
            reselect.append(row);
        }
    }
    selectRows(reselect);
}

// Moves the row in the model, then drops the saved sort order before refreshing.
void TalvorLocationWinCtrl::moveRow(int source, int target) {
    model_.moveRow(source, target);
    // A hand-made order is no longer the sorted one.
    platform::UserDefaults::standard().removeObjectForKey(keys::SortOrder);
    itemModel_->reload();
    applySearchFilter();
}

// Sorted ascending whatever order the selection model reports them in, and that is the order
// deleteRows and the export receive.
QList<int> TalvorLocationWinCtrl::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection with whole rows and scrolls to the last row given. An empty list only
// clears the selection.
void TalvorLocationWinCtrl::selectRows(const QList<int>& rows) {
    QItemSelectionModel* selection = table_->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        selection->select(itemModel_->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (!rows.isEmpty()) {
        table_->scrollTo(itemModel_->index(rows.back(), 0));
    }
}

}  // namespace talvor
