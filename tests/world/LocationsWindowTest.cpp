#include "foundation/LocationRecord.h"
#include "foundation/TalvorFilePaths.h"
#include "platform/ColorContrast.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStates.h"
#include "widgets/DeletableTableView.h"
#include "world/LocationItemModel.h"
#include "world/TalvorLocationWinCtrl.h"
#include "world/TalvorMenuBarFlags.h"
#include "world/WorldKeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace talvor {
namespace {

// An import's thread, waited for: far past what any machine takes, short of forever.
constexpr int kImportWaitMs = 300000;

using LocationRecord::kCity;

// Names of the two notifications the controller posts; tests compare posted_ against them in
// order.
const QString kLoc = keys::TalvorLocationChangeNotification;
const QString kFloat = keys::TalvorFloatingClockPrefsChangeNotification;

// Builds a 12-field record with the city at index 1, country at 3 and time zone at 4; indices 10
// and 11 are the two booleans the checkbox tests switch on.
QVariantList place(const QString& city, const QString& country, const QString& zone) {
    return {QString(), city,      QString(), country,   zone,  0.0,
            QString(), QString(), QString(), QString(), false, false};
}

// Paris, Tokyo, Lima, Oslo in this order; every expected list below starts from it. Sorted by city
// it becomes Lima, Oslo, Paris, Tokyo; sorted by country it becomes Paris, Tokyo, Oslo, Lima
// (France, Japan, Norway, Peru).
LocationTable startTable() {
    LocationTable t;
    for (const QVariantList& r :
         {place("Paris", "France", "Europe/Paris"), place("Tokyo", "Japan", "Asia/Tokyo"),
          place("Lima", "Peru", "America/Lima"), place("Oslo", "Norway", "Europe/Oslo")}) {
        t.append(QVariant(r));
    }
    return t;
}

// Reduces a table to its city names, so order checks compare plain strings.
QStringList cities(const LocationTable& t) {
    QStringList out;
    for (const QVariant& r : t) {
        out.append(LocationRecord::text(r.toList(), kCity));
    }
    return out;
}

using Notice = TalvorLocationWinCtrl::Ports::Notice;

// Fixture: the controller, its recording ports and the sandbox the location file lives in.
class LocationsWindow : public ::testing::Test {
  protected:
    LocationsWindow() {
        // The menu-bar flags are a global that the GMT test sets, so they are cleared on both
        // sides of each test.
        TalvorMenuBarFlags = 0;
        // Written before the controller is built, so the controller starts from these four rows on
        // disk.
        EXPECT_TRUE(TalvorFilePaths::TalvorSaveLocationTable(startTable()));
        TalvorLocationWinCtrl::Ports& ports = ports_;
        ports.post = [this](const QString& name) { posted_.append(name); };
        // Keeps the sheet's callbacks so a test can later pick a place through added_ and close
        // the sheet through finished_.
        ports.beginAddressSheet = [this](QWidget*, auto added, auto finished) {
            added_ = std::move(added);
            finished_ = std::move(finished);
        };
        // Answers at once with exportPath_, as if the user chose it, and keeps the title so tests
        // can check how many locations the chooser names.
        ports.chooseExportPath = [this](QWidget*, const QString& title, auto chosen) {
            exportTitles_.append(title);
            chosen(exportPath_);
        };
        // Answers at once with importPath_; the import then runs on its own thread.
        ports.chooseImportPath = [this](QWidget*, auto chosen) { chosen(importPath_); };
        // Records each notice as "title | text" plus its kind, so tests can compare full messages
        // and whether they were information, warning or critical.
        ports.notice = [this](QWidget*, Notice kind, const QString& title, const QString& text) {
            alerts_.append(title + QStringLiteral(" | ") + text);
            noticeKinds_.append(kind);
        };
        // The fake clock fixes "now" for the offset column.
        ports.clock = &clock_;
        ctrl_ = std::make_unique<TalvorLocationWinCtrl>(ports);
        TalvorLocationWinCtrl::setSharedInstance(ctrl_.get());
    }
    // The shared instance is cleared before the members are destroyed. ctrl_ is declared last, so
    // it is destroyed first, while the lists, ports and clock its lambdas reach are still alive.
    ~LocationsWindow() override {
        TalvorLocationWinCtrl::setSharedInstance(nullptr);
        TalvorMenuBarFlags = 0;
    }

    // The table as it is on disk now.
    static LocationTable onDisk() {
        // Reads the real file, not the controller's list, so a test can tell what was saved from
        // what is merely shown.
        QFile f(TalvorFilePaths::locationFilePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // An unreadable or unparsable file yields an empty list rather than a crash, and the
        // comparison that follows fails instead.
        return platform::PropertyList::parse(f.readAll()).value_or(QVariant()).toList();
    }
    // Imports the chosen file and waits for the import's thread to report: 20,000 places
    // through the sanitizers on a loaded two-core machine took 45 s once.
    void importAndWait() {
        // Returns as soon as the import is started; the file's rows arrive later.
        ctrl_->importLocations();
        // qWaitFor keeps the event loop running while it polls, so whatever the import hands back
        // to the window can be processed before the helper returns.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ctrl_->importRunning(); }, kImportWaitMs));
    }
    // Column ids here are record indices (1 city, 3 country, 5 offset, 10 and 11 the booleans);
    // section() turns them into model columns.
    QModelIndex cell(int row, int columnId) const {
        return ctrl_->itemModel().index(row, LocationItemModel::section(columnId));
    }
    // Replaces the selection with whole rows, chosen through each row's city cell.
    void select(std::initializer_list<int> rows) {
        auto* selection = ctrl_->LocationTable()->selectionModel();
        selection->clearSelection();
        for (int row : rows) {
            selection->select(cell(row, 1),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Sorted, because selectedRows gives no set order and tests compare exact lists.
    QList<int> selected() const {
        QList<int> rows;
        for (const QModelIndex& i : ctrl_->LocationTable()->selectionModel()->selectedRows()) {
            rows.append(i.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Declared first so the sandboxed home exists before the other members and the controller use
    // it, and is removed last.
    test::XdgSandbox sandbox_;
    // Points the system data directory inside the sandbox too, so nothing outside it is read.
    test::ScopedEnvVar system_{"TALVOR_SYSTEM_DATA_DIR",
                               sandbox_.root() + QStringLiteral("/system")};
    // Captures log lines so export messages can be checked.
    test::LogCapture log_;
    // A fixed instant in UTC, so Tokyo's offset reads 9 until a test changes the zone.
    test::FakeClock clock_{
        Date::fromQDateTime(QDateTime(QDate(2024, 1, 15), QTime(12, 0), QTimeZone::utc()))};
    QStringList posted_;
    QStringList alerts_;
    QList<Notice> noticeKinds_;
    QStringList exportTitles_;
    QString exportPath_;
    QString importPath_;
    // Kept as a member so tests can replace single ports (save, readImport, importLimits) and
    // build a fresh controller from them.
    TalvorLocationWinCtrl::Ports ports_;
    // Filled by the address-sheet port; empty until AddLocation opens the sheet.
    std::function<void(const QVariantList&)> added_;
    std::function<void()> finished_;
    std::unique_ptr<TalvorLocationWinCtrl> ctrl_;
};

using worldLocationsWindow = LocationsWindow;

// Records that came from the net show in a red that reads on the table, light or dark.
TEST(worldLocationItems, NetRecordsAreARedThatReadsInEitherLook) {
    // Builds text cells from Latin-1 literals so the record below stays one line per five fields.
    const auto v = [](const char* text) { return QVariant(QString::fromLatin1(text)); };
    // A 14-field record with flags at 10 and 13 set; index 1, the city, is the cell whose ink is
    // checked.
    const QVariantList net = {
        v(""),          v("Ottawa"),     v("Ontario"), v("Canada"),   v("America/Toronto"),
        v("-5"),        v("EST"),        v(""),        v(""),         v(""),
        QVariant(true), QVariant(false), v(""),        QVariant(true)};
    LocationTable list;
    list.append(QVariant(net));
    // A stand-alone model with no controller, so only the record's own fields decide the colour.
    LocationTableModel locations(list, {}, {});
    LocationItemModel model(locations, [] { return LocationTableModel::Now(); });
    const QModelIndex city = model.index(0, LocationItemModel::section(1));
    const QPalette light = QApplication::palette();
    // A dark look made by hand: dark base with light text.
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::Text, QColor(232, 232, 232));
    // The same cell is read under each palette, since a red that reads on white may not read on
    // near-black.
    for (const QPalette& look : {light, dark}) {
        QApplication::setPalette(look);
        const QColor ink = model.data(city, Qt::ForegroundRole).value<QBrush>().color();
        // "A red" means the red channel beats green by more than 60.
        EXPECT_GT(ink.red(), ink.green() + 60) << "a red: " << ink.name().toStdString();
        EXPECT_GE(platform::contrastRatio(ink, look.color(QPalette::Base)),
                  platform::kReadableContrast)
            << ink.name().toStdString();
    }
    // The application palette is global; it is put back so later tests see the default.
    QApplication::setPalette(light);
}

// Boolean edits go through the check-state role and are saved to the file at once.
TEST_F(worldLocationsWindow, CheckBoxClicksWriteBooleansToTheFile) {
    LocationItemModel& model = ctrl_->itemModel();
    // Guards the setData calls below: a cell without the checkable flag would make them
    // meaningless.
    ASSERT_TRUE(model.flags(cell(1, 10)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(model.data(cell(1, 10), Qt::CheckStateRole), QVariant(Qt::Unchecked));

    ASSERT_TRUE(model.setData(cell(1, 10), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(model.setData(cell(2, 11), Qt::Checked, Qt::CheckStateRole));
    // Row 1 column 10 and row 2 column 11 were set, and row 0 column 10 was untouched and must
    // still be false.
    const LocationTable saved = onDisk();
    EXPECT_EQ(saved.at(1).toList().at(10), QVariant(true));
    EXPECT_EQ(saved.at(2).toList().at(11), QVariant(true));
    EXPECT_EQ(saved.at(0).toList().at(10), QVariant(false));
    // The two checkbox edits together post these three names in exactly this order.
    EXPECT_EQ(posted_, (QStringList{kLoc, kFloat, kLoc}));
    EXPECT_EQ(model.data(cell(1, 10), Qt::CheckStateRole), QVariant(Qt::Checked));

    // The file reads back as the time menu sees it: a boolean, not the text "1".
    EXPECT_TRUE(
        LocationRecord::flag(TalvorFilePaths::TalvorLoadLocationFile()->at(1).toList(), 10));

    // A text edit is saved too: Tokyo becomes Edo in place, and the other rows keep their order.
    ASSERT_TRUE(model.setData(cell(1, 1), QStringLiteral("Edo"), Qt::EditRole));
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Edo", "Lima", "Oslo"}));
    // Column 5 is computed from the clock and zone, so it takes no edits.
    EXPECT_FALSE(model.flags(cell(1, 5)) & Qt::ItemIsEditable);
}

// A change that cannot be saved is lost at the next start: the first such failure is said,
// once, until a save takes again.
TEST_F(worldLocationsWindow, AChangeThatCannotBeSavedIsSaidOnceUntilASaveTakes) {
    // Shared so the test can switch saving on and off after the lambda has been copied into ports_
    // and into the controller.
    const auto disk = std::make_shared<bool>(false);
    ports_.save = [disk](const LocationTable&) { return *disk; };
    // A new controller is needed to pick up the replaced save port; the assignment destroys the
    // old one, and the shared instance is pointed at the new one.
    ctrl_ = std::make_unique<TalvorLocationWinCtrl>(ports_);
    TalvorLocationWinCtrl::setSharedInstance(ctrl_.get());
    LocationItemModel& model = ctrl_->itemModel();
    // Only the start of the alert is compared, because the text may go on after the path.
    const QString said = QStringLiteral(
                             "Talvor: Locations Not Saved | The location list could "
                             "not be saved to ") +
                         TalvorFilePaths::locationFilePath();

    ASSERT_TRUE(model.setData(cell(1, 10), Qt::Checked, Qt::CheckStateRole));
    // The alert is deferred out of setData, so a model edit never opens a dialog in the middle.
    EXPECT_TRUE(alerts_.isEmpty()) << "not in the middle of the edit";
    // Runs the deferred alert.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_TRUE(alerts_[0].startsWith(said)) << alerts_[0].toStdString();
    EXPECT_EQ(noticeKinds_, QList<Notice>{Notice::warning});
    ASSERT_TRUE(model.setData(cell(2, 10), Qt::Checked, Qt::CheckStateRole));
    QCoreApplication::processEvents();
    // Two failed saves in a row yield one alert.
    EXPECT_EQ(alerts_.size(), 1) << "said once";

    *disk = true;
    // A save that succeeds says nothing, but it re-arms the alert.
    ASSERT_TRUE(model.setData(cell(3, 10), Qt::Checked, Qt::CheckStateRole));
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts_.size(), 1);
    *disk = false;
    ASSERT_TRUE(model.setData(cell(0, 10), Qt::Checked, Qt::CheckStateRole));
    QCoreApplication::processEvents();
    // The next failure after a success is said again, which makes two in all.
    EXPECT_EQ(alerts_.size(), 2) << "said again after a save that took";
}

TEST_F(worldLocationsWindow, DeleteSelectsTheNextRowAndSaves) {
    // Tokyo and Lima; deleting them leaves Paris, Oslo.
    select({1, 2});
    ctrl_->DelLocation();
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Oslo"}));
    // The selection moves to the row after the deleted ones, here Oslo, now at row 1.
    EXPECT_EQ(selected(), QList<int>{1});
    EXPECT_EQ(posted_, (QStringList{kFloat, kLoc}));

    posted_.clear();
    ctrl_->LocationTable()->selectionModel()->clearSelection();
    // With nothing selected the call deletes nothing and posts nothing.
    ctrl_->DelLocation();
    EXPECT_TRUE(posted_.isEmpty()) << "nothing selected, nothing deleted";
}

TEST_F(worldLocationsWindow, DraggedRowMovesAndForgetsTheSortOrder) {
    // Clicking the city column sorts by it, stores the column in the defaults and saves the sorted
    // order.
    ctrl_->didClickTableColumn(1);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(keys::SortOrder),
              QStringLiteral("1"));
    EXPECT_EQ(cities(onDisk()), (QStringList{"Lima", "Oslo", "Paris", "Tokyo"}));

    LocationItemModel& model = ctrl_->itemModel();
    // Two cells of one row make a single drag, since only the row index travels.
    std::unique_ptr<QMimeData> drag(model.mimeData({cell(0, 1), cell(0, 2)}));
    ASSERT_TRUE(drag);
    // The drag's row-index payload is 4 bytes long.
    EXPECT_EQ(drag->data(keys::RowIndexDragType).size(), 4);
    EXPECT_EQ(model.mimeData({cell(0, 1), cell(1, 1)}), nullptr) << "one row at a time";

    // Row 0 dropped at position 1 would stay where it is, and the drop is refused.
    EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, {}));
    // A drop aimed at a row itself (parent set, row -1) rather than between rows is refused.
    EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, cell(2, 1)))
        << "onto a row";
    // Lima, row 0, dropped before row 2 ends up between Oslo and Paris.
    ASSERT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, 2, 0, {}));
    EXPECT_EQ(cities(onDisk()), (QStringList{"Oslo", "Lima", "Paris", "Tokyo"}));
    // A hand-made order no longer matches any sort, so the stored sort column is removed.
    EXPECT_FALSE(platform::UserDefaults::standard().objectForKey(keys::SortOrder).isValid());
}

TEST_F(worldLocationsWindow, HeaderClicksSortKeepingTheSelection) {
    select({0});  // Paris
    QHeaderView* header = ctrl_->LocationTable()->horizontalHeader();
    // Section for column 3, the country: ascending gives France, Japan, Norway, Peru.
    emit header->sectionClicked(LocationItemModel::section(3));
    EXPECT_EQ(cities(ctrl_->locationList()), (QStringList{"Paris", "Tokyo", "Oslo", "Lima"}));
    // The selection follows Paris, which stays at row 0 here.
    EXPECT_EQ(selected(), QList<int>{0});
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // A second click on the same header reverses the order; Paris moves to row 3 and stays
    // selected there.
    emit header->sectionClicked(LocationItemModel::section(3));
    EXPECT_TRUE(ctrl_->sortDescending());
    EXPECT_EQ(cities(onDisk()), (QStringList{"Lima", "Oslo", "Tokyo", "Paris"}));
    EXPECT_EQ(selected(), QList<int>{3});
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Column -1 is the flag column, which sorts by country and resets to ascending.
    ctrl_->sortByColumn(-1);  // the flag column sorts by country, ascending again
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Tokyo", "Oslo", "Lima"}));
    // Each of the three sorts posts one location notice and nothing else.
    EXPECT_EQ(posted_, (QStringList{kLoc, kLoc, kLoc}));
}

TEST_F(worldLocationsWindow, SearchHidesRowsWithoutTouchingTheList) {
    // Sorted by city first, so row numbers below are known.
    ctrl_->sortByColumn(1);
    // Tokyo, Oslo and Paris rows: Paris stays hidden even though its zone "Europe/Paris" holds an
    // "o", so the match is on city and country, not zone; Lima/Peru has none.
    ctrl_->searchField()->setText(QStringLiteral("o"));
    DeletableTableView* table = ctrl_->LocationTable();
    // Lima, Oslo, Paris, Tokyo.
    EXPECT_TRUE(table->isRowHidden(0));
    EXPECT_FALSE(table->isRowHidden(1));
    EXPECT_TRUE(table->isRowHidden(2));
    EXPECT_FALSE(table->isRowHidden(3));
    // "PER" matches Peru in the country column, whatever the case.
    ctrl_->searchField()->setText(QStringLiteral("PER"));
    EXPECT_FALSE(table->isRowHidden(0)) << "country, ignoring case";

    // Filtering only hides rows; clearing it shows all four and leaves the list as sorted.
    ctrl_->searchField()->clear();
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(table->isRowHidden(row));
    }
    EXPECT_EQ(cities(ctrl_->locationList()), (QStringList{"Lima", "Oslo", "Paris", "Tokyo"}))
        << "clearing the search keeps the sorted list";
}

TEST_F(worldLocationsWindow, PickedLocationsAreAppendedSavedAndSelected) {
    // Opens the address sheet; the port only stores the callbacks, so nothing is added yet.
    ctrl_->AddLocation();
    ASSERT_TRUE(added_);
    posted_.clear();
    QVariantList quito = place("Quito", "Ecuador", "America/Guayaquil");
    // Sets the second boolean of the new record before it is handed over.
    quito[11] = true;
    // As the sheet does when a place is picked: the record is appended at the end, saved, and the
    // new row selected.
    added_(quito);
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Tokyo", "Lima", "Oslo", "Quito"}));
    EXPECT_EQ(selected(), QList<int>{4});
    EXPECT_EQ(posted_, (QStringList{kFloat, kLoc}));
    // Closing the sheet adds nothing more; the list stays at five.
    finished_();
    EXPECT_EQ(ctrl_->locationList().size(), 5);
}

TEST_F(worldLocationsWindow, ExportAndImportRoundTrip) {
    // Nothing selected: all of them, and the chooser says so.
    exportPath_ = sandbox_.root() + QStringLiteral("/all.plist");
    // With no selection every row is exported, and the chooser's title gives the count.
    ctrl_->exportLocations();
    EXPECT_EQ(exportTitles_, QStringList{"Export All 4 Locations"});
    EXPECT_TRUE(log_.contains(QStringLiteral("4 locations saved in ") + exportPath_ + "."));

    exportPath_ = sandbox_.root() + QStringLiteral("/Talvor locations.plist");
    // Tokyo and Oslo; they are exported, then deleted so the import has something to add back.
    select({1, 3});
    ctrl_->exportLocations();
    EXPECT_EQ(exportTitles_.back(), "Export 2 Selected Locations");
    EXPECT_TRUE(log_.contains(QStringLiteral("2 locations saved in ") + exportPath_ + "."));
    ctrl_->DelLocation();
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Lima"}));

    importPath_ = exportPath_;
    posted_.clear();
    // The import appends the two records after Paris and Lima, in file order.
    importAndWait();
    EXPECT_EQ(alerts_, QStringList{"Talvor: Locations Imported | Added 2 locations."});
    // A clean import is an information notice, not a warning.
    EXPECT_EQ(noticeKinds_, QList<Notice>{Notice::information}) << "nothing went wrong";
    EXPECT_EQ(cities(onDisk()), (QStringList{"Paris", "Lima", "Tokyo", "Oslo"}));
    EXPECT_EQ(onDisk(), ctrl_->locationList());
    // An import posts only the location notice.
    EXPECT_EQ(posted_, QStringList{kLoc}) << "the menu learns of imported locations";

    // The same file again: both records now match rows in the list, so nothing is added.
    importAndWait();
    EXPECT_EQ(alerts_.back(),
              "Talvor: Locations Imported | No locations added. 2 were already in the list.");
    EXPECT_EQ(noticeKinds_.back(), Notice::information);
    EXPECT_EQ(ctrl_->locationList().size(), 4);
}

// `count` distinct new places, each twice in a row, then the four rows of the start table.
QString writeImportFile(const QString& path, int count) {
    LocationTable records;
    for (int i = 0; i < count; ++i) {
        const QVariant rec(place(QStringLiteral("Town %1").arg(i), "Chile", "America/Santiago"));
        records.append(rec);
        records.append(rec);
    }
    records.append(startTable());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // value() holds the test to a successful serialization; a failure throws out of the helper.
    f.write(
        platform::PropertyList::serialize(QVariant(records), platform::PropertyList::Format::Xml)
            .value());
    return path;
}

// An export that cannot be written says so and why; the user would take the file for a copy.
TEST_F(worldLocationsWindow, AnExportThatCannotBeWrittenSaysWhy) {
    // A regular file named as a parent folder, so no path beneath it can be created.
    const QString blocker = sandbox_.root() + QStringLiteral("/a file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A folder whose name looks like an export file, so opening it for writing fails.
    const QString folder = sandbox_.root() + QStringLiteral("/a folder.plist");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {blocker + QStringLiteral("/locations.plist"), folder}) {
        SCOPED_TRACE(path.toStdString());
        alerts_.clear();
        noticeKinds_.clear();
        exportPath_ = path;
        ctrl_->exportLocations();
        ASSERT_EQ(alerts_.size(), 1);
        // The reason in parentheses follows the path; only the text up to it is fixed.
        EXPECT_TRUE(
            alerts_[0].startsWith("Talvor: Exporting failed | The locations could not be "
                                  "saved in " +
                                  path + " ("))
            << alerts_[0].toStdString();
        EXPECT_EQ(noticeKinds_, QList<Notice>{Notice::critical});
    }
    // The failed write must not have replaced or removed the folder.
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "a folder in the way is left as it was";
}

// A large file is read and compared on a thread of its own while the window goes on, and a
// place the file holds twice is added once.
TEST_F(worldLocationsWindow, LargeImportsRunOffTheEventLoopAndFindRepeatsInTheFile) {
    constexpr int kPlaces = 20000;
    // 40,004 entries: 20,000 towns twice plus the four start rows.
    importPath_ = writeImportFile(sandbox_.root() + QStringLiteral("/big.plist"), kPlaces);
    bool loopRanDuringImport = false;
    // A zero-delay timer fires only once the event loop runs, which first happens inside
    // importAndWait; it records whether the import was still going at that point.
    QTimer::singleShot(0, [&] { loopRanDuringImport = ctrl_->importRunning(); });
    importAndWait();
    EXPECT_TRUE(loopRanDuringImport) << "the event loop was not held";
    EXPECT_EQ(
        alerts_,
        QStringList{
            QStringLiteral(
                "Talvor: Locations Imported | Added %1 locations. %2 were already in the list.")
                .arg(kPlaces)
                .arg(kPlaces + 4)});
    EXPECT_EQ(ctrl_->locationList().size(), 4 + kPlaces);
    EXPECT_EQ(onDisk(), ctrl_->locationList());
    // The view's model has the new rows too, not just the list and the file.
    EXPECT_EQ(ctrl_->itemModel().rowCount(), 4 + kPlaces);
}

// Rows added while an import runs are compared with its records before they are added.
TEST_F(worldLocationsWindow, RowsAddedDuringAnImportAreNotAddedTwice) {
    // 10 entries: Town 0, 1 and 2 twice each, then the four start rows.
    importPath_ = writeImportFile(sandbox_.root() + QStringLiteral("/some.plist"), 3);
    ctrl_->importLocations();
    ASSERT_TRUE(ctrl_->importRunning());
    // Added while the import's thread is still busy.
    ctrl_->AddLocation();
    added_(place("Town 1", "Chile", "America/Santiago"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ctrl_->importRunning(); }, kImportWaitMs));
    // Town 1 now exists before the import's rows come in: 2 added (Town 0 and 2); 8 repeats are
    // the three second copies, Town 1's first copy and the four start rows.
    EXPECT_EQ(alerts_.back(),
              "Talvor: Locations Imported | Added 2 locations. 8 were already in the list.");
    // Town 1 comes before the imported towns because it was added by hand first.
    EXPECT_EQ(cities(onDisk()),
              (QStringList{"Paris", "Tokyo", "Lima", "Oslo", "Town 1", "Town 0", "Town 2"}));
}

// Quitting with an import under way abandons it: nothing of it is added or saved, and no
// notice follows.
TEST_F(worldLocationsWindow, QuittingDuringAnImportAbandonsIt) {
    importPath_ = writeImportFile(sandbox_.root() + QStringLiteral("/big.plist"), 20000);
    const LocationTable before = onDisk();
    ctrl_->importLocations();
    ASSERT_TRUE(ctrl_->importRunning());
    // The shared instance is cleared first, as in the fixture's destructor, so nothing reaches a
    // destroyed controller.
    TalvorLocationWinCtrl::setSharedInstance(nullptr);
    ctrl_.reset();
    // Lets anything the abandoned import had queued run; none of it may save, notify or alert.
    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(), before);
    EXPECT_TRUE(alerts_.isEmpty());
    EXPECT_TRUE(posted_.isEmpty());
}

// Quitting during an import's read waits for the read (bounded: under a second at the
// largest), so that no thread of ours runs on while the process exits; the import is dropped
// and never reaches the window or the file.
TEST_F(worldLocationsWindow, QuittingWaitsForAnImportStillReadingAndDropsIt) {
    // The promise holds the replaced read inside its thread until the releaser lets it go.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading{false};
    std::atomic<bool> readDone{false};
    // The reading thread's id, kept so the test can later see that the thread has ended.
    std::atomic<pid_t> reader{0};
    ports_.readImport = [released, &reading, &readDone, &reader](
                            const QString& path, const LocationTransfer::Limits& limits,
                            QString* problem) {
        reader = test::currentThreadId();
        reading = true;
        // Bounded, so a broken test still ends instead of hanging.
        released.wait_for(std::chrono::seconds(10));
        // After the hold, the real reader does the work, so the data read is the file's.
        auto imported = LocationTransfer::read(path, limits, problem);
        readDone = true;
        return imported;
    };
    ctrl_ = std::make_unique<TalvorLocationWinCtrl>(ports_);
    TalvorLocationWinCtrl::setSharedInstance(ctrl_.get());
    importPath_ = writeImportFile(sandbox_.root() + QStringLiteral("/some.plist"), 3);
    const LocationTable before = onDisk();
    ctrl_->importLocations();
    // Waits until the read is under way before quitting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 10000));

    // As the application's quit does, while the file is still being read.
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
    });
    // Emits the application's aboutToQuit signal by name, as a real quit does.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    releaser.join();
    // Set only once the read returned, so true here means the quit waited for it.
    EXPECT_TRUE(readDone) << "the quit went on with the read still running";
    // Joined; /proc may list it a moment longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::threadHasEnded(reader.load()); }, 10000));
    // The waited-for import is dropped, not left running.
    EXPECT_FALSE(ctrl_->importRunning());
    // Delivers any result the thread may have posted; none of it may reach the window or the file.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(alerts_.isEmpty());
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(ctrl_->locationList(), before);
}

// Files beyond the stated limits, and things that are no files, are refused with a message
// that says why; none of them is read whole, and none holds the window up.
TEST_F(worldLocationsWindow, ImportsBeyondTheLimitsOrOfSpecialFilesAreRefusedWithAMessage) {
    // At most 64 KiB and 30 entries per import, as the refusal texts below say.
    ports_.importLimits = {64 * 1024, 30};
    ctrl_ = std::make_unique<TalvorLocationWinCtrl>(ports_);
    TalvorLocationWinCtrl::setSharedInstance(ctrl_.get());
    const QString dir = sandbox_.root() + QStringLiteral("/imports");
    ASSERT_TRUE(QDir().mkpath(dir));
    struct Case {
        const char* name;
        std::function<QString()> make;
        QString why;
    };
    // Writes raw bytes unchanged, for files that are not produced by the serializer.
    const auto written = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // Each case makes its file fresh inside the loop, so a failed case does not leave files for
    // the next one.
    const Case cases[] = {
        {"more rows than the limit",
         [&] { return writeImportFile(dir + "/rows.plist", 14); },  // 32 entries
         "The file holds 32 entries; one import takes at most 30."},
        {"larger than the limit",
         [&] {
             // 10 towns give 24 entries, within the row limit; the 64 KiB of spaces appended then
             // push the file past the byte limit.
             const QString path = writeImportFile(dir + "/bytes.plist", 10);
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::Append));
             f.write(QByteArray(64 * 1024, ' '));
             return path;
         },
         "The file is larger than 64 KB, the most one import takes."},
        {"fifo",
         [&] {
             // A FIFO has no end to read to, so reading it whole would block.
             EXPECT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo.plist").constData(), 0600), 0);
             return dir + "/fifo.plist";
         },
         "It is not a regular file."},
        {"link to /dev/zero",
         [&] {
             // A link to a device that never ends; refused before any read as not a regular file.
             EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir + "/zero.plist"));
             return dir + "/zero.plist";
         },
         "It is not a regular file."},
        {"not a location list", [&] { return written(dir + "/notes.plist", "Berlin, Paris\n"); },
         "It is not a list of locations exported by Talvor."},
        {"a list of something else",
         [&] {
             // A valid list of two entries, neither a location.
             return written(dir + "/other.plist",
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                            "<string>a</string><integer>2</integer></array></plist>");
         },
         "It holds 2 entries, and none is a location Talvor can take."},
        {"a list of one other thing",
         [&] {
             // One entry, to check the singular wording.
             return written(dir + "/one.plist",
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                            "<string>a</string></array></plist>");
         },
         "It holds 1 entry, and none is a location Talvor can take."},
    };
    const LocationTable before = onDisk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts_.clear();
        importPath_ = c.make();
        importAndWait();
        EXPECT_EQ(alerts_, QStringList{"Talvor: Importing failed | No items loaded for file " +
                                       importPath_ + "\n" + c.why});
        // Each refusal leaves the list as it was before the loop.
        EXPECT_EQ(ctrl_->locationList(), before);
    }
    EXPECT_EQ(onDisk(), before);
    EXPECT_TRUE(posted_.isEmpty());
}

// Rows that cannot be saved with the list (it grew past what is read back, or the disk
// refused) are not shown as added: they would be gone at the next start.
TEST_F(worldLocationsWindow, AnImportThatCannotBeSavedAddsNothingAndSaysSo) {
    // Every save fails, so the import's rows cannot be kept.
    ports_.save = [](const LocationTable&) { return false; };
    ctrl_ = std::make_unique<TalvorLocationWinCtrl>(ports_);
    TalvorLocationWinCtrl::setSharedInstance(ctrl_.get());
    const LocationTable before = ctrl_->locationList();
    importPath_ = writeImportFile(sandbox_.root() + QStringLiteral("/towns.plist"), 3);
    // The 3 new towns are found, but since the save fails the import is refused whole.
    importAndWait();
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_TRUE(alerts_[0].startsWith(
        "Talvor: Importing failed | The location list could not be saved with the 3 locations "
        "of " +
        importPath_ + ", so none was added."))
        << alerts_[0].toStdString();
    EXPECT_EQ(noticeKinds_, QList<Notice>{Notice::critical});
    EXPECT_EQ(ctrl_->locationList(), before);
    // The view's model must not show the rows either.
    EXPECT_EQ(ctrl_->itemModel().rowCount(), before.size());
    EXPECT_TRUE(posted_.isEmpty());
}

TEST_F(worldLocationsWindow, DamagedImportIsRefusedAndLosesNothing) {
    importPath_ = sandbox_.root() + QStringLiteral("/broken.plist");
    QFile f(importPath_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Cut off inside an open string, so the file does not parse.
    f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><array><string>");
    f.close();
    const LocationTable before = onDisk();
    importAndWait();
    EXPECT_EQ(alerts_,
              QStringList{"Talvor: Importing failed | No items loaded for file " + importPath_ +
                          "\nIt is not a list of locations exported by Talvor."});
    EXPECT_EQ(noticeKinds_, QList<Notice>{Notice::critical});
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(ctrl_->locationList(), before);
    EXPECT_TRUE(posted_.isEmpty());
    // A refused import leaves its source file where it was.
    EXPECT_TRUE(QFile::exists(importPath_)) << "the user's file is left alone";
}

// The window's own chooser and notice: both open without waiting, and the quit path's
// closing of dialogs cancels the chooser without importing anything.
TEST_F(worldLocationsWindow, TheRealChooserAndNoticeOpenWithoutWaiting) {
    // Finds a visible top-level window of the given class, which is how the real dialogs are
    // reached.
    const auto shown = [](const char* kind) -> QDialog* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits(kind) && w->isVisible()) {
                return static_cast<QDialog*>(w);
            }
        }
        return nullptr;
    };
    // The same cut-off file as the damaged-import test, so the real notice has a known text.
    const QString broken = sandbox_.root() + QStringLiteral("/broken.plist");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><array><string>");
    f.close();
    // Only post and clock are set; the others keep their defaults, which open the window's real
    // dialogs.
    TalvorLocationWinCtrl::Ports ports;
    ports.post = [this](const QString& name) { posted_.append(name); };
    ports.clock = &clock_;
    // A second controller beside ctrl_, not registered as the shared instance.
    TalvorLocationWinCtrl real(ports);
    const LocationTable before = onDisk();

    // Returns with the chooser open instead of running it to the end.
    real.importLocations();
    auto* chooser = qobject_cast<QFileDialog*>(shown("QFileDialog"));
    ASSERT_NE(chooser, nullptr) << "the chooser is open and the call came back";
    EXPECT_TRUE(chooser->isModal());
    chooser->selectFile(broken);
    // Accepting the chosen file starts the import just as if the user had confirmed it.
    static_cast<QDialog*>(chooser)->accept();  // as its Open button does
    ASSERT_TRUE(QTest::qWaitFor([&] { return !real.importRunning(); }, kImportWaitMs));
    auto* notice = qobject_cast<QMessageBox*>(shown("QMessageBox"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "No items loaded for file " + broken +
                                  "\nIt is not a list of locations exported by Talvor.");
    EXPECT_EQ(notice->icon(), QMessageBox::Critical);
    // Closes the notice; exactly one dialog was open.
    EXPECT_EQ(platform::closeOpenDialogs(), 1);

    // The export chooser opens in the home folder and says what it will write.
    ASSERT_TRUE(QDir().mkpath(QDir::homePath()));
    real.exportLocations();
    auto* exporter = qobject_cast<QFileDialog*>(shown("QFileDialog"));
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(exporter->windowTitle(), "Export All 4 Locations");
    EXPECT_EQ(platform::closeOpenDialogs(), 1);

    real.importLocations();
    ASSERT_NE(shown("QFileDialog"), nullptr);
    // Closing the chooser counts as cancelling: no file is read and no notice follows.
    EXPECT_EQ(platform::closeOpenDialogs(), 1);
    EXPECT_EQ(shown("QMessageBox"), nullptr) << "cancelled: nothing read, nothing to tell";
    EXPECT_EQ(onDisk(), before);
    EXPECT_TRUE(posted_.isEmpty());
    // Runs pending deferred deletes now, so objects scheduled with deleteLater during the test go
    // while `real` and the sandbox still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What an import did, in plain words with the right number.
TEST(worldLocationsWords, ImportSummaryAndExportTitleCountInWords) {
    // The three counts go in and one sentence comes out; each count switches between singular and
    // plural on its own.
    struct Case {
        int added, duplicates, damaged;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, 0, "Added 1 location."},
        {3, 0, 0, "Added 3 locations."},
        {0, 1, 0, "No locations added. 1 was already in the list."},
        {2, 5, 0, "Added 2 locations. 5 were already in the list."},
        {1, 1, 1, "Added 1 location. 1 was already in the list. 1 damaged entry was skipped."},
        {0, 0, 2, "No locations added. 2 damaged entries were skipped."},
    };
    for (const Case& c : cases) {
        // The first two counts travel as a pair, the damaged count apart.
        EXPECT_EQ(TalvorLocationWinCtrl::importSummary({c.added, c.duplicates}, c.damaged),
                  QString::fromUtf8(c.expected));
    }
    // With a selection the title counts the selected rows; without one it counts all rows, and a
    // single row reads "the Only Location".
    EXPECT_EQ(TalvorLocationWinCtrl::exportTitle(1, true), "Export 1 Selected Location");
    EXPECT_EQ(TalvorLocationWinCtrl::exportTitle(3, true), "Export 3 Selected Locations");
    EXPECT_EQ(TalvorLocationWinCtrl::exportTitle(1, false), "Export the Only Location");
    EXPECT_EQ(TalvorLocationWinCtrl::exportTitle(7, false), "Export All 7 Locations");
}

// Every column says what it holds.
TEST_F(worldLocationsWindow, EveryColumnHasAHeader) {
    const LocationItemModel& model = ctrl_->itemModel();
    // Checks every model column, not just those the tests touch.
    for (int section = 0; section < model.columnCount(); ++section) {
        EXPECT_FALSE(
            model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty())
            << section;
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant("Flag"));
}

TEST_F(worldLocationsWindow, GmtChoiceRetitlesTheOffsetColumn) {
    LocationItemModel& model = ctrl_->itemModel();
    // Model section of column 5, the offset column.
    const int offset = LocationItemModel::section(5);
    // Until GMT offsets are chosen, the column is titled "LTD".
    EXPECT_EQ(model.headerData(offset, Qt::Horizontal, Qt::DisplayRole), QVariant("LTD"));
    // Tokyo is 9 hours ahead of the clock's UTC zone.
    EXPECT_EQ(model.data(cell(1, 5), Qt::DisplayRole), QVariant("9")) << "Tokyo against UTC";
    clock_.setZone(QTimeZone("Europe/Paris"));
    // With the clock in Paris, one hour ahead of UTC at this instant, Tokyo's local time
    // difference drops to 8.
    EXPECT_EQ(model.data(cell(1, 5), Qt::DisplayRole), QVariant("8"));

    // Double-clicking the offset cell switches to GMT offsets: the global flag is set, the header
    // becomes "GMT" and Tokyo reads 9 again whatever the local zone.
    emit ctrl_->LocationTable()->doubleClicked(cell(1, 5));
    EXPECT_EQ(TalvorMenuBarFlags & kMenuBarGMTOffsets, kMenuBarGMTOffsets);
    EXPECT_EQ(model.headerData(offset, Qt::Horizontal, Qt::DisplayRole), QVariant("GMT"));
    EXPECT_EQ(model.data(cell(1, 5), Qt::DisplayRole), QVariant("9"));
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey(keys::MenuBarOptBits),
              QVariant(qint64(kMenuBarGMTOffsets)))
        << "the choice is stored for the next start";

    // A double-click on an editable text cell opens the editor and leaves the flag set as it was.
    emit ctrl_->LocationTable()->doubleClicked(cell(1, 1));
    EXPECT_EQ(TalvorMenuBarFlags & kMenuBarGMTOffsets, kMenuBarGMTOffsets)
        << "a text cell opens its editor instead";
}

TEST_F(worldLocationsWindow, SheetOnTheSettingsWindowAsksForAMenuUpdateWhenDone) {
    QWidget settings;
    // The sheet is asked for from a pane inside the settings window.
    auto* pane = new QWidget(&settings);
    int updates = 0;
    ctrl_->updateMenu = [&updates] { ++updates; };
    ctrl_->showTZLocationSheet(pane);
    // The window attaches to the pane's top-level window, not to the pane itself, and blocks only
    // that window.
    EXPECT_EQ(ctrl_->window()->parentWidget(), &settings);
    EXPECT_EQ(ctrl_->window()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(ctrl_->window()->isVisible());
    // Hiding the sheet asks for exactly one menu update.
    ctrl_->doneTZLocationSheet();
    EXPECT_FALSE(ctrl_->window()->isVisible());
    EXPECT_EQ(updates, 1) << "the time menu shows location names by default";

    // Opened on its own, the window has no parent again.
    ctrl_->showWindow();
    EXPECT_EQ(ctrl_->window()->parentWidget(), nullptr);
    EXPECT_TRUE(ctrl_->window()->isVisible());
    EXPECT_EQ(&TalvorLocationWinCtrl::sharedInstance(), ctrl_.get());
}

}  // namespace
}  // namespace talvor
