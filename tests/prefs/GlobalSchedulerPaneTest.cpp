#include "foundation/FormatList.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/SystemTimeZone.h"
#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorTimeSettings.h"
#include "foundation/ZoneNames.h"
#include "platform/Clock.h"
#include "platform/ProcessLauncher.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "prefs/GlobalSchedulerViewController.h"
#include "support/FakeClock.h"
#include "support/FakePasteboard.h"
#include "support/FakeSystemEvents.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace talvor {
namespace {

// The planner over a small zone tree (Europe/London, Europe/Paris, America/New_York,
// America/Argentina/Buenos_Aires and US/Pacific), a clock standing at 10:30 UTC on 10 March
// 2026, a sandboxed data folder and a recording delegate.
class GlobalSchedulerPane : public ::testing::Test {
  protected:
    GlobalSchedulerPane() : defaults(domain.store()) {
        platform::UserDefaults::setStandard(&defaults);
        platform::Clock::setShared(&clock);
        for (const char* path : {"Europe/London", "Europe/Paris", "America/New_York",
                                 "America/Argentina/Buenos_Aires", "US/Pacific"}) {
            const QString file = zoneRoot.filePath(QString::fromLatin1(path));
            QDir().mkpath(QFileInfo(file).path());
            QFile(file).open(QIODevice::WriteOnly);
        }
    }
    ~GlobalSchedulerPane() override {
        platform::Clock::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }
    // Over the fixture's zone tree unless given another (the system's).
    std::unique_ptr<GlobalSchedulerViewController> make(
        std::optional<ZoneInfoTree> tree = std::nullopt) {
        PaneDelegate d;
        d.UpdateMenu = [this](qint32 code) { calls << QStringLiteral("UpdateMenu %1").arg(code); };
        d.openURL = [this](const QUrl& url) {
            opened << url;
            return urlOpens;
        };
        d.makeLocationManager = [this] {
            auto source = std::make_unique<test::FakeLocationService>();
            location = source.get();
            return source;
        };
        auto pane = std::make_unique<GlobalSchedulerViewController>(
            QStringLiteral("Nib"), d, tree.value_or(ZoneInfoTree(zoneRoot.path())));
        pane->view();
        return pane;
    }
    template <class W>
    static W* child(GlobalSchedulerViewController& pane, const char* name) {
        W* w = pane.view()->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void choose(GlobalSchedulerViewController& pane, const char* region, const char* zone) {
        auto* regions = child<QComboBox>(pane, "region");
        regions->setCurrentText(QString::fromLatin1(region));
        pane.ZoneDidChange();
        auto* zones = child<QComboBox>(pane, "locationTbl");
        zones->setCurrentIndex(zones->findText(QString::fromLatin1(zone)));
        ASSERT_GE(zones->currentIndex(), 0) << zone;
    }
    static QString cell(GlobalSchedulerViewController& pane, int row, int column) {
        const QTableWidgetItem* item = pane.rowsTable()->item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    test::ScopedMachineZone machine{"UTC", "en_US"};
    test::XdgSandbox sandbox;
    QTemporaryDir zoneRootDir;
    QDir zoneRoot{zoneRootDir.path()};
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::UserDefaults defaults;
    test::FakeClock clock{
        Date::fromQDateTime(QDateTime(QDate(2026, 3, 10), QTime(10, 30), QTimeZone::utc())),
        QTimeZone::utc()};
    TalvorTimeSettings timeSettings;
    SharedInstance<TalvorTimeSettings>::Override useTime{timeSettings};
    test::FakePasteboard pasteboard;
    QStringList calls;
    QList<QUrl> opened;
    bool urlOpens = true;
    test::FakeLocationService* location = nullptr;  // the pane's, once made
};

using prefsGlobalScheduler = GlobalSchedulerPane;

TEST_F(prefsGlobalScheduler, TheFirstOpeningAddsTheLocalTimeRowAndSavesIt) {
    auto pane = make();
    ASSERT_EQ(pane->rowsTable()->rowCount(), 1);
    EXPECT_EQ(cell(*pane, 0, 1), QStringLiteral("Local Time"));
    EXPECT_EQ(cell(*pane, 0, 3), QStringLiteral("10:30 AM")) << "now, before the slider moves";
    const std::optional<QVariantList> stored = TalvorFilePaths::TalvorLoadSchedulerLocationFile();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 1);
    // The local-time row cannot be deleted.
    pane->rowsTable()->selectRow(0);
    EXPECT_FALSE(child<QPushButton>(*pane, "deleteTimeZones")->isEnabled());
}

// Places are named as a person writes them, blanks for the zone files' underscores, and each
// with the region it was chosen from: US → Pacific reads "Pacific (US)", not to be taken for
// the region Pacific, and shows the time on the US Pacific coast (its name is a link). The
// table keeps the names and ids as it always stored them.
TEST_F(prefsGlobalScheduler, PlacesComeFromTheZonePickerOnceEachAndAreKept) {
    auto pane = make();
    choose(*pane, "America", "Buenos Aires (Argentina)");
    EXPECT_TRUE(pane->addChosenZone());
    EXPECT_FALSE(pane->addChosenZone()) << "a place once";
    choose(*pane, "Europe", "Paris");
    EXPECT_TRUE(pane->addChosenZone());
    choose(*pane, "US", "Pacific");
    EXPECT_TRUE(pane->addChosenZone());
    ASSERT_EQ(pane->rowsTable()->rowCount(), 4);
    EXPECT_EQ(cell(*pane, 1, 1), QStringLiteral("Buenos Aires (America/Argentina)"));
    EXPECT_EQ(cell(*pane, 1, 3), QStringLiteral("07:30 AM"));
    EXPECT_EQ(cell(*pane, 2, 1), QStringLiteral("Paris (Europe)"));
    EXPECT_EQ(cell(*pane, 2, 3), QStringLiteral("11:30 AM"));
    EXPECT_EQ(cell(*pane, 3, 1), QStringLiteral("Pacific (US)"));
    EXPECT_EQ(cell(*pane, 3, 2), QStringLiteral("PDT"));
    EXPECT_EQ(cell(*pane, 3, 3), QStringLiteral("03:30 AM"));
    EXPECT_EQ(pane->gridTable()->item(GlobalSchedulerViewController::nameRow(3), 0)->text(),
              QStringLiteral("Pacific (US)"));
    const std::optional<QVariantList> stored = TalvorFilePaths::TalvorLoadSchedulerLocationFile();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 4);
    EXPECT_EQ(stored->at(1).toMap(),
              (QVariantMap{
                  {QStringLiteral("CityName"), QStringLiteral("Buenos_Aires (Argentina)")},
                  {QStringLiteral("FilePath"), QStringLiteral("America/Argentina/Buenos_Aires")}}));
    EXPECT_EQ(stored->at(3).toMap(),
              (QVariantMap{{QStringLiteral("CityName"), QStringLiteral("Pacific")},
                           {QStringLiteral("FilePath"), QStringLiteral("US/Pacific")}}));

    // Stored, and read back by a new pane.
    auto again = make();
    EXPECT_EQ(again->planner().rows(), pane->planner().rows());

    // Deleting Buenos Aires selects the row now in its place.
    pane->rowsTable()->selectRow(1);
    EXPECT_TRUE(child<QPushButton>(*pane, "deleteTimeZones")->isEnabled());
    pane->deleteSelectedTimeZone();
    ASSERT_EQ(pane->rowsTable()->rowCount(), 3);
    EXPECT_EQ(cell(*pane, 1, 1), QStringLiteral("Paris (Europe)"));
    EXPECT_EQ(TalvorFilePaths::TalvorLoadSchedulerLocationFile()->size(), 3);
}

// Every zone the pick list offers, walked as the list walks them (each region, then each of
// its zones), reads its own clock in the planner: at a January and a July instant the time
// and abbreviation are the zone's own, never the local time's, whether its name is a zone or
// a link (US/Pacific, Asia/Calcutta, Etc/GMT+5). Where the system's files lack the links (newer
// systems install the old names apart), each is built by another of its names, as ICU knows
// them, with the same offsets.
TEST_F(prefsGlobalScheduler, EveryZoneOfThePickListReadsItsOwnClock) {
    auto pane = make(ZoneInfoTree());
    auto* regions = child<QComboBox>(*pane, "region");
    auto* zones = child<QComboBox>(*pane, "locationTbl");
    // A local zone no place has, so that a fall back to it shows.
    const QTimeZone local(-(3 * 3600 + 17 * 60));
    const QDir database(ZoneNames::databaseFolder());
    QSet<QByteArray> links;
    QFile listing(database.filePath(QStringLiteral("tzdata.zi")));
    if (listing.open(QIODevice::ReadOnly)) {
        while (!listing.atEnd()) {
            const QList<QByteArray> fields = listing.readLine().simplified().split(' ');
            if (fields.size() == 3 && fields.at(0) == "L") {
                links.insert(fields.at(2));
            }
        }
    }
    const ZoneNames::SystemDatabase withoutLinks = [&](const QByteArray& id) {
        return links.contains(id) ? QTimeZone() : ZoneNames::systemZone(id);
    };
    int walked = 0;
    QStringList wrong;
    QStringList unmapped;
    for (int r = 0; r < regions->count(); ++r) {
        regions->setCurrentIndex(r);
        emit regions->activated(r);
        for (int z = 0; z < zones->count(); ++z) {
            const QString id = zones->itemData(z).toString();
            const QByteArray name = id.toUtf8();
            if (QFileInfo(database.filePath(id)).isSymLink()) {
                links.insert(name);
            }
            const MeetingPlanner::Row row{zones->itemText(z), id, std::nullopt};
            const QTimeZone own(name);
            ++walked;
            for (const QDate day : {QDate(2026, 1, 15), QDate(2026, 7, 15)}) {
                const QDateTime at(day, QTime(12, 0), QTimeZone::utc());
                const Date moment = Date::fromQDateTime(at);
                const MeetingPlanner::Times read = pane->planner().timesAt(row, moment, local);
                const QString expected = formatWithPattern(QStringLiteral("hh:mm"), moment, own) +
                                         QLatin1Char(' ') +
                                         SystemTimeZone::abbreviation(own, moment);
                if (!own.isValid() ||
                    read.time + QLatin1Char(' ') + read.abbreviation != expected) {
                    wrong << QStringLiteral("%1 on %2: %3 %4, not %5")
                                 .arg(id, day.toString(Qt::ISODate), read.time, read.abbreviation,
                                      expected);
                }
                if (!links.contains(name)) {
                    continue;
                }
                const QTimeZone rebuilt = ZoneNames::zone(name, withoutLinks);
                if (!rebuilt.isValid()) {
                    unmapped << id;
                } else if (rebuilt.offsetFromUtc(at) != own.offsetFromUtc(at)) {
                    wrong << QStringLiteral("%1 without the links, as %2 on %3")
                                 .arg(id, QString::fromUtf8(rebuilt.id()),
                                      day.toString(Qt::ISODate));
                }
            }
        }
    }
    EXPECT_GT(walked, 400) << "the system's zone database";
    EXPECT_FALSE(links.isEmpty());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
    // Zones merged into others after ICU's own data was made (America/Thunder_Bay) are to ICU
    // zones of their own, with no other name: those alone stay unknown without their links.
    unmapped.removeDuplicates();
    for (const QString& id : unmapped) {
        EXPECT_TRUE(ZoneNames::otherNames(id.toUtf8()).isEmpty()) << id.toStdString();
    }
}

// Places that cannot be saved (a full disk, a file that cannot be written) are said over the
// pane, once until a save takes again; they were lost at the next start without a word.
TEST_F(prefsGlobalScheduler, PlacesThatCannotBeSavedAreSaidOnce) {
    auto pane = make();
    const QString path = TalvorFilePaths::schedulerLocationFilePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    const auto said = [&pane] {
        return pane->view()->findChildren<QMessageBox*>(QStringLiteral("placesNotSaved"));
    };
    choose(*pane, "Europe", "Paris");
    EXPECT_TRUE(pane->addChosenZone());
    QCoreApplication::processEvents();
    ASSERT_EQ(said().size(), 1);
    EXPECT_TRUE(said().front()->informativeText().contains(path));
    choose(*pane, "America", "Buenos Aires (Argentina)");
    EXPECT_TRUE(pane->addChosenZone());
    QCoreApplication::processEvents();
    EXPECT_EQ(said().size(), 1) << "once until a save takes";
    EXPECT_EQ(pane->rowsTable()->rowCount(), 3) << "the changes are kept for the run";
    said().front()->reject();
}

TEST_F(prefsGlobalScheduler, TheChosenDayAndTimeMoveEveryRowAndTheGrid) {
    auto pane = make();
    choose(*pane, "America", "New York");
    pane->addChosenZone();
    // The slider alone moves the time on today.
    EXPECT_EQ(child<QDateEdit>(*pane, "chosenDate")->date(), QDate(2026, 3, 10));
    child<QSlider>(*pane, "timeZoneMovingSlider")->setValue(14 * 60);
    EXPECT_EQ(pane->moment(),
              Date::fromQDateTime(QDateTime(QDate(2026, 3, 10), QTime(14, 0), QTimeZone::utc())));
    EXPECT_EQ(cell(*pane, 1, 3), QStringLiteral("10:00 AM")) << "summer time in New York";
    child<QDateEdit>(*pane, "chosenDate")->setDate(QDate(2027, 1, 4));
    child<QSlider>(*pane, "timeZoneMovingSlider")->setValue(15 * 60);
    EXPECT_EQ(pane->moment(),
              Date::fromQDateTime(QDateTime(QDate(2027, 1, 4), QTime(15, 0), QTimeZone::utc())))
        << "the chosen year is kept";
    EXPECT_EQ(cell(*pane, 1, 3), QStringLiteral("10:00 AM")) << "winter time in New York";
    EXPECT_EQ(cell(*pane, 1, 4), QStringLiteral("01/04"));
    EXPECT_TRUE(child<QPushButton>(*pane, "resetTimeBtn")->isEnabled());

    // The grid: New York's 9:00 is 14:00 here, its first working hour.
    QTableWidget* grid = pane->gridTable();
    using G = GlobalSchedulerViewController;
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->item(G::hoursRow(1), 14)->text(), QStringLiteral("9"));
    EXPECT_NE(grid->item(G::hoursRow(1), 14)->background(),
              grid->item(G::hoursRow(1), 13)->background());

    // Now again.
    pane->resetTime();
    EXPECT_EQ(pane->moment(), clock.now());
    EXPECT_EQ(cell(*pane, 1, 3), QStringLiteral("06:30 AM"));
}

// Each place's name reads whole above its hours in the grid, long ones too, at the pane's
// width and on a day of 25 hours; clicking it leaves the chosen time alone.
TEST_F(prefsGlobalScheduler, TheGridNamesEachPlaceWhole) {
    ASSERT_TRUE(TalvorFilePaths::TalvorSaveSchedulerTable(
        {QVariantMap{{QStringLiteral("CityName"), QStringLiteral("Local Time")},
                     {QStringLiteral("FilePath"), QStringLiteral("empty")},
                     {QStringLiteral("ActualCityName"), QStringLiteral("False")}},
         QVariantMap{{QStringLiteral("CityName"), QStringLiteral("Santa Cruz de Tenerife")},
                     {QStringLiteral("FilePath"), QStringLiteral("Atlantic/Canary")}},
         QVariantMap{{QStringLiteral("CityName"), QStringLiteral("New_York")},
                     {QStringLiteral("FilePath"), QStringLiteral("America/New_York")}}}));
    auto pane = make();
    QWidget* view = pane->view();
    view->resize(PreferencePane::kMaxWidth, view->sizeHint().height());
    view->show();
    QTableWidget* grid = pane->gridTable();
    auto* slider = child<QSlider>(*pane, "timeZoneMovingSlider");
    // A name the pick list did not give stays as it was stored.
    const QStringList names = {QStringLiteral("Local Time"),
                               QStringLiteral("Santa Cruz de Tenerife"),
                               QStringLiteral("New York (America)")};
    for (const QDate day : {QDate(2026, 3, 10), QDate(2026, 10, 25)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        clock.setZone(QTimeZone(day.month() == 10 ? "Europe/Berlin" : "UTC"));
        child<QDateEdit>(*pane, "chosenDate")->setDate(day);
        QCoreApplication::processEvents();
        ASSERT_EQ(grid->rowCount(), 2 * names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QModelIndex at =
                grid->model()->index(GlobalSchedulerViewController::nameRow(i), 0);
            EXPECT_EQ(at.data().toString(), names[i]);
            const int needed = grid->fontMetrics().horizontalAdvance(names[i]);
            EXPECT_GE(grid->visualRect(at).width(), needed + 8) << names[i].toStdString();
            EXPECT_GE(grid->rowHeight(at.row()), grid->fontMetrics().height()) << "a whole line";
            EXPECT_TRUE(grid->viewport()->rect().contains(
                QRect(grid->visualRect(at).topLeft(), QSize(needed, 1))))
                << names[i].toStdString() << " runs past the grid";
        }
    }
    const int before = slider->value();
    emit grid->cellClicked(GlobalSchedulerViewController::nameRow(1), 0);
    EXPECT_EQ(slider->value(), before);
    emit grid->cellClicked(GlobalSchedulerViewController::hoursRow(1), 3);
    EXPECT_EQ(slider->value(), 3 * 60);
}

// On the night the clocks go back the day has 25 hours: "now" late that evening stands at its
// own place on the slider and in the grid, and every hour can be chosen; the day they go
// forward has 23.
TEST_F(prefsGlobalScheduler, TheDayTheClocksChangeHasAllItsHours) {
    clock.setZone(QTimeZone("Europe/Berlin"));
    // 23:30 CET on 25 October 2026; the clocks went back at 3:00.
    clock.set(Date::fromQDateTime(QDateTime(QDate(2026, 10, 25), QTime(22, 30), QTimeZone::utc())));
    auto pane = make();
    auto* slider = child<QSlider>(*pane, "timeZoneMovingSlider");
    QTableWidget* grid = pane->gridTable();
    const auto headers = [&] {
        QStringList labels;
        for (int c = 0; c < grid->columnCount(); ++c) {
            labels << grid->horizontalHeaderItem(c)->text();
        }
        return labels.join(QLatin1Char(' '));
    };
    EXPECT_EQ(slider->maximum(), 25 * 60);
    EXPECT_EQ(slider->value(), 24 * 60 + 30);
    EXPECT_EQ(headers(), QStringLiteral("0 1 2 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 "
                                        "20 21 22 23"));
    const int local = GlobalSchedulerViewController::hoursRow(0);
    EXPECT_TRUE(grid->item(local, 24)->font().bold()) << "now is in the last hour";
    EXPECT_EQ(grid->item(local, 24)->text(), QStringLiteral("23"));

    // The last hour can be chosen, to its last minute.
    slider->setValue(25 * 60 - 1);
    EXPECT_EQ(cell(*pane, 0, 3), QStringLiteral("11:59 PM"));
    EXPECT_EQ(cell(*pane, 0, 4), QStringLiteral("10/25"));

    // The day the clocks go forward: 23 hours, and the slider no longer reaches past it.
    child<QDateEdit>(*pane, "chosenDate")->setDate(QDate(2026, 3, 29));
    EXPECT_EQ(slider->maximum(), 23 * 60);
    EXPECT_EQ(grid->columnCount(), 23);
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("3"));
    slider->setValue(23 * 60 - 1);
    EXPECT_EQ(cell(*pane, 0, 3), QStringLiteral("11:59 PM"));
    EXPECT_EQ(cell(*pane, 0, 4), QStringLiteral("03/29"));

    // An ordinary day, and "Now" brings back the night of the change.
    child<QDateEdit>(*pane, "chosenDate")->setDate(QDate(2026, 3, 30));
    EXPECT_EQ(grid->columnCount(), 24);
    pane->resetTime();
    EXPECT_EQ(slider->maximum(), 25 * 60);
    EXPECT_EQ(slider->value(), 24 * 60 + 30);
    EXPECT_EQ(grid->columnCount(), 25);
}

// Places are added and deleted at the current moment: moving it disables both until "Now",
// which also brings the meeting back to an hour (adding a place keeps the duration).
TEST_F(prefsGlobalScheduler, AMovedMomentWaitsForNowWhichAlsoResetsTheDuration) {
    auto pane = make();
    choose(*pane, "Europe", "London");
    ASSERT_TRUE(pane->addChosenZone());
    auto* add = child<QPushButton>(*pane, "addTimeZoneBtn");
    auto* remove = child<QPushButton>(*pane, "deleteTimeZones");
    auto* duration = child<QSpinBox>(*pane, "durationTimeTxtField");
    child<QCheckBox>(*pane, "scheduleMeeting")->click();
    duration->setValue(90);
    pane->rowsTable()->selectRow(1);
    ASSERT_TRUE(remove->isEnabled());

    struct Move {
        const char* what;
        std::function<void()> act;
    };
    const Move moves[] = {
        {"slider", [&] { child<QSlider>(*pane, "timeZoneMovingSlider")->setValue(14 * 60); }},
        {"day", [&] { child<QDateEdit>(*pane, "chosenDate")->setDate(QDate(2026, 3, 12)); }},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        move.act();
        EXPECT_FALSE(add->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        child<QPushButton>(*pane, "resetTimeBtn")->click();
        EXPECT_TRUE(add->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(duration->value(), 60);
        EXPECT_EQ(child<QSlider>(*pane, "durationTimeSlider")->value(), 60);
        EXPECT_EQ(pane->moment(), clock.now());
        duration->setValue(90);
    }

    choose(*pane, "Europe", "Paris");
    add->click();
    EXPECT_EQ(pane->rowsTable()->rowCount(), 3);
    EXPECT_EQ(duration->value(), 90) << "adding a place keeps the meeting's length";
}

// A bundled city table of three cities, in a system data folder of the test's own.
class BundledCities {
  public:
    BundledCities() {
        QFile table(dir.filePath(QStringLiteral("LocationsConfig.plist")));
        EXPECT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<array><string></string><string>Paris</string><string></string><string>France</string><string>Europe/Paris</string><real>1</real><string>CET</string><string>48.8566</string><string>2.3522</string><string></string><false/><false/></array>
<array><string></string><string>Lyon</string><string></string><string>France</string><string>Europe/Paris</string><real>1</real><string>CET</string><string>45.7640</string><string>4.8357</string><string></string><false/><false/></array>
<array><string></string><string>Sydney</string><string></string><string>Australia</string><string>Australia/Sydney</string><real>10</real><string>AEST</string><string>-33.8688</string><string>151.2093</string><string></string><false/><false/></array>
</array></plist>
)");
    }
    QTemporaryDir dir;
    test::ScopedEnvVar systemData{"TALVOR_SYSTEM_DATA_DIR", dir.path()};
};

// The local-time row takes the name of the city nearest to the position the desktop gives,
// without any network; the same position again changes nothing.
TEST_F(prefsGlobalScheduler, ThePositionNamesTheLocalRowAfterTheNearestBundledCity) {
    const BundledCities cities;
    auto pane = make();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->starts, 1) << "asked at once: the desktop asks the user";
    location->authorize(platform::LocationService::Authorization::Authorized);
    EXPECT_EQ(location->starts, 2);

    location->deliver(45.70, 4.90);  // just south-east of Lyon
    EXPECT_EQ(cell(*pane, 0, 1), QStringLiteral("Lyon"));
    EXPECT_EQ(location->stops, 1);
    const std::optional<QVariantList> stored = TalvorFilePaths::TalvorLoadSchedulerLocationFile();
    ASSERT_TRUE(stored.has_value());
    const QVariantMap local = stored->at(0).toMap();
    EXPECT_EQ(local.value(QStringLiteral("CityName")), QStringLiteral("Lyon"));
    EXPECT_EQ(local.value(QStringLiteral("FilePath")), QStringLiteral("empty"));
    EXPECT_EQ(local.value(QStringLiteral("ActualCityName")), QStringLiteral("True"));

    location->deliver(45.70, 4.90);
    EXPECT_EQ(location->stops, 1) << "an unchanged position is ignored";
    location->deliver(-33.0, 151.0);
    EXPECT_EQ(cell(*pane, 0, 1), QStringLiteral("Sydney"));
    EXPECT_EQ(pane->rowsTable()->rowCount(), 1) << "the row is renamed, never added";

    // Named by the position, the row can be deleted like any other.
    pane->rowsTable()->selectRow(0);
    EXPECT_TRUE(child<QPushButton>(*pane, "deleteTimeZones")->isEnabled());
}

// The alert says where to allow the position: the desktop's location settings, or GeoClue's
// configuration on a desktop without them; and it is said once a run, not at every visit.
TEST_F(prefsGlobalScheduler, ARefusedPositionSaysHowToAllowItOnceAndKeepsLocalTime) {
    const BundledCities cities;
    test::FakeProcessLauncher launcher;
    platform::ProcessLauncher::setShared(&launcher);
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        platform::ProcessLauncher::setShared(nullptr);
        GlobalSchedulerViewController::refusalSaid() = false;
    });
    struct Case {
        const char* name;
        QStringList installed;
        QString said;
    };
    const Case cases[] = {
        {"GNOME",
         {QStringLiteral("gnome-control-center")},
         QStringLiteral("Please go to Settings and turn on Location Services for Talvor")},
        {"no settings tool", {}, QStringLiteral("geoclue.conf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.installed = c.installed;
        GlobalSchedulerViewController::refusalSaid() = false;
        {
            auto pane = make();
            ASSERT_NE(location, nullptr);
            location->authorize(platform::LocationService::Authorization::Denied);
            EXPECT_EQ(location->stops, 1);
            QMessageBox* alert =
                pane->view()->findChild<QMessageBox*>(QStringLiteral("locationDeniedAlert"));
            ASSERT_NE(alert, nullptr);
            EXPECT_TRUE(alert->isVisible());
            EXPECT_EQ(alert->icon(), QMessageBox::Warning);
            EXPECT_TRUE(alert->informativeText().contains(c.said))
                << alert->informativeText().toStdString();
            alert->button(QMessageBox::Ok)->click();
            EXPECT_EQ(cell(*pane, 0, 1), QStringLiteral("Local Time"));
        }
        auto again = make();
        location->authorize(platform::LocationService::Authorization::Denied);
        EXPECT_EQ(location->stops, 1);
        EXPECT_EQ(again->view()->findChild<QMessageBox*>(QStringLiteral("locationDeniedAlert")),
                  nullptr);
    }
}

TEST_F(prefsGlobalScheduler, APositionWithNoCityOrAFailingSourceIsOnlyLogged) {
    test::LogCapture log;
    QTemporaryDir noTable;
    const test::ScopedEnvVar systemData("TALVOR_SYSTEM_DATA_DIR", noTable.path());
    auto pane = make();
    ASSERT_NE(location, nullptr);
    location->deliver(45.70, 4.90);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not locate")));
    EXPECT_EQ(cell(*pane, 0, 1), QStringLiteral("Local Time"));
    location->fail(QStringLiteral("no GeoClue"));
    EXPECT_TRUE(log.contains(QStringLiteral("location service error: no GeoClue")));
}

TEST_F(prefsGlobalScheduler, AMeetingShowsItsEndAndIsExported) {
    auto pane = make();
    choose(*pane, "Europe", "London");
    pane->addChosenZone();
    EXPECT_TRUE(pane->rowsTable()->isColumnHidden(5));
    EXPECT_FALSE(child<QPushButton>(*pane, "copyToClipBoardBtn")->isEnabled());
    child<QCheckBox>(*pane, "scheduleMeeting")->setChecked(true);
    child<QSpinBox>(*pane, "durationTimeTxtField")->setValue(90);
    EXPECT_FALSE(pane->rowsTable()->isColumnHidden(5));
    EXPECT_EQ(cell(*pane, 1, 5), QStringLiteral("12:00 PM"));

    child<QPushButton>(*pane, "copyToClipBoardBtn")->click();
    ASSERT_EQ(pasteboard.writes.size(), 1);
    EXPECT_TRUE(pasteboard.writes.at(0).startsWith(
        QStringLiteral("Start     End\n\nLocal Time     10:30 AM     12:00 PM\n"
                       "London (Europe)     10:30 AM     12:00 PM\n")));

    child<QPushButton>(*pane, "emailBtn")->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(opened.at(0));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Meeting Times"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              pasteboard.writes.at(0));
    // No mail program: said when the desktop's opener finds none for this mail, or at once;
    // one alert at a time.
    const auto shownAlerts = [&] {
        qsizetype shown = 0;
        for (const QMessageBox* box :
             pane->view()->findChildren<QMessageBox*>(QStringLiteral("mailNotOpenedAlert"))) {
            shown += box->isVisible() ? 1 : 0;
        }
        return shown;
    };
    EXPECT_EQ(shownAlerts(), 0) << "a mail program took it";
    platform::NotificationCenter& workspace = platform::Workspace::shared().notificationCenter();
    workspace.post(platform::WorkspaceDidNotOpenNotification, QUrl(QStringLiteral("mailto:x@y")));
    EXPECT_EQ(shownAlerts(), 0) << "another address is not this mail";
    workspace.post(platform::WorkspaceDidNotOpenNotification, opened.at(0));
    ASSERT_EQ(shownAlerts(), 1);
    urlOpens = false;
    child<QPushButton>(*pane, "emailBtn")->click();
    EXPECT_EQ(shownAlerts(), 1) << "the open alert is raised, not doubled";
    QMessageBox* alert =
        pane->view()->findChild<QMessageBox*>(QStringLiteral("mailNotOpenedAlert"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Copy")));
    alert->button(QMessageBox::Ok)->click();
    child<QPushButton>(*pane, "emailBtn")->click();
    EXPECT_EQ(shownAlerts(), 1) << "said again once answered";
    // The desktop's answer coming after the pane is gone finds nothing to tell.
    urlOpens = true;
    child<QPushButton>(*pane, "emailBtn")->click();
    const QUrl last = opened.last();
    pane.reset();
    workspace.post(platform::WorkspaceDidNotOpenNotification, last);
}

TEST_F(prefsGlobalScheduler, TheMenuBoxStoresTheSettingAndRebuildsTheItem) {
    auto pane = make();
    child<QCheckBox>(*pane, "showGlobalScheduler")->click();
    EXPECT_TRUE(timeSettings.showGlobalScheduler);
    EXPECT_EQ(calls, QStringList{QStringLiteral("UpdateMenu 10")});
}

}  // namespace
}  // namespace talvor
