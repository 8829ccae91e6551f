/*
 * Drives the light/dark switching preferences pane offscreen through its radio rows, mode segment,
 * time pickers and buttons. It checks what lands in the user defaults and what reaches the fake
 * services. The fixture installs a fake clock and an appearance service as the shared instances
 * before any pane exists, and removes them afterwards. That service is built from a fake source,
 * which sends outside changes, and a fake setter, which records switch requests. Each pane's
 * delegate is made of fixture lambdas, so menu updates, opened URLs and the most recently made
 * location service are all visible to the tests.
 */
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/ProcessLauncher.h"
#include "platform/UserDefaults.h"
#include "prefs/SwitchLightDarkPane.h"
#include "services/AppleInterfaceStyle.h"
#include "services/SystemEventNames.h"
#include "support/BuiltManual.h"
#include "support/FakeClock.h"
#include "support/FakeSystemEvents.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "widgets/SegmentedControl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::UserDefaults;

// Builds a UTC time on one fixed day, so stored times compare exactly with the pickers' values
// after toUTC(); at(7, 30) is 07:30 UTC on that day.
QDateTime at(int hour, int minute = 0) {
    return QDateTime(QDate(2019, 1, 11), QTime(hour, minute), QTimeZone::utc());
}

// The pane offscreen, on fake appearance and position services, in a clean settings folder.
class LightDarkPane : public ::testing::Test {
  protected:
    // Installs the shared clock and appearance service before any pane is made. The raw pointers
    // to the fake source and setter are taken before ownership moves into the service, and they
    // stay valid as long as `service` lives.
    LightDarkPane() {
        platform::Clock::setShared(&clock);
        auto src = std::make_unique<test::FakeAppearanceSource>(false);
        auto set = std::make_unique<test::FakeAppearanceSetter>();
        source = src.get();
        setter = set.get();
        service = std::make_unique<AppearanceService>(std::move(src), std::move(set));
        AppearanceService::setShared(service.get());
    }
    // Clears both shared pointers while the clock and service members still exist, so nothing
    // reaches them once the fixture's members are destroyed.
    ~LightDarkPane() override {
        AppearanceService::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }

    // Makes a pane with a delegate wired to the fixture: UpdateMenu codes collect in menuUpdates
    // and opened URLs in `opened`, each reported as opened. Each location service the pane asks
    // for is a fake whose enabled flag is copied from locationEnabled at that moment, and whose
    // pointer replaces `location`.
    std::unique_ptr<SwitchLightDarkPane> makePane() {
        SwitchLightDarkDelegate d;
        d.UpdateMenu = [this](int code) { menuUpdates.push_back(code); };
        d.makeLocationManager = [this] {
            auto fake = std::make_unique<test::FakeLocationService>();
            fake->enabled = locationEnabled;
            location = fake.get();
            return fake;
        };
        d.openURL = [this](const QUrl& url) {
            opened.append(url.toString());
            return true;
        };
        auto pane = std::make_unique<SwitchLightDarkPane>(QStringLiteral("SwitchLightDarkVC"),
                                                          std::move(d));
        // Loads the view now, so every control the tests reach is built before the pane is
        // returned.
        pane->view();
        return pane;
    }
    // Returns whether the custom times are shown, and also checks that both pickers and both
    // labels are shown or hidden together.
    static bool timesShown(const SwitchLightDarkPane& pane) {
        const bool shown = !pane.timePicker_light()->isHidden();
        EXPECT_EQ(!pane.timePicker_dark()->isHidden(), shown);
        EXPECT_EQ(!pane.label_light()->isHidden(), shown);
        EXPECT_EQ(!pane.label_dark()->isHidden(), shown);
        return shown;
    }
    // Reads a key straight from the standard defaults; an invalid QVariant means nothing is stored
    // under it.
    static QVariant stored(const QString& key) {
        return UserDefaults::standard().objectForKey(key);
    }

    test::XdgSandbox sandbox;
    test::FakeClock clock{Date::fromReference(0), QTimeZone::utc()};
    std::unique_ptr<AppearanceService> service;
    test::FakeAppearanceSource* source = nullptr;
    test::FakeAppearanceSetter* setter = nullptr;
    test::FakeLocationService* location = nullptr;
    bool locationEnabled = true;  // of the next location services made
    std::vector<int> menuUpdates;
    QStringList opened;
};

using prefsLightDarkPane = LightDarkPane;

// A pane on empty settings selects no row, disables the segment, hides the times, writes nothing
// and has not yet made a location service.
TEST_F(prefsLightDarkPane, WithNoModeStoredNothingIsChosen) {
    auto pane = makePane();
    EXPECT_EQ(pane->selectedRow(), std::nullopt);
    EXPECT_FALSE(pane->selectedModeSegment()->isEnabled());
    EXPECT_FALSE(timesShown(*pane));
    EXPECT_EQ(pane->versionNoBtn()->text(),
              QStringLiteral("Version ") + QCoreApplication::applicationVersion());
    EXPECT_FALSE(stored(kAppearanceSwitchKey).isValid()) << "loading stores nothing";
    // The location service is made only when a mode needs one, as the sunrise row does in the next
    // test.
    EXPECT_EQ(pane->controller()->locationManager(), nullptr);
}

// Each row stores its mode at once and sets the controls.
TEST_F(prefsLightDarkPane, RowsStoreTheModeAndSetTheControls) {
    auto pane = makePane();
    struct Case {
        int row;
        QString mode;
        bool segmentEnabled;
        bool timesVisible;
    };
    // Rows 0 to 3 are Off, Manual, SunSetRise and Custom; only Manual enables the segment and only
    // Custom shows the times. The order also makes each click a change from the row before.
    const Case cases[] = {
        {1, kAppearanceSwitchManual, true, false},
        {3, kAppearanceSwitchCustom, false, true},
        {2, kAppearanceSwitchSunSetRise, false, false},
        {0, kAppearanceSwitchOff, false, false},
    };
    for (const Case& c : cases) {
        // The click goes through the button group, as a user's would, rather than calling the
        // controller directly.
        pane->radioBtnSwitch()->button(c.row)->click();
        EXPECT_EQ(pane->selectedRow(), c.row);
        EXPECT_EQ(stored(kAppearanceSwitchKey).toString(), c.mode);
        EXPECT_EQ(pane->selectedModeSegment()->isEnabled(), c.segmentEnabled) << c.row;
        EXPECT_EQ(timesShown(*pane), c.timesVisible) << c.row;
    }
    // The sunrise row started the position source.
    ASSERT_NE(location, nullptr);
    // Only the SunSetRise click started the source, so it was started once.
    EXPECT_EQ(location->starts, 1);
}

// On the first switch to Custom the pane fills 06:00 and 18:00 into both the store and the
// pickers; a later switch keeps what the user set.
TEST_F(prefsLightDarkPane, FirstCustomChoiceStoresSixAndEighteenLaterKeepsTheUsersTimes) {
    auto pane = makePane();
    pane->controller()->switchAppearanceAt(3);
    EXPECT_EQ(stored(kLightModeTimeKey).toDateTime(), at(6));
    EXPECT_EQ(stored(kDarkModeTimeKey).toDateTime(), at(18));
    EXPECT_EQ(pane->timePicker_light()->dateTime().toUTC(), at(6));
    EXPECT_EQ(pane->timePicker_dark()->dateTime().toUTC(), at(18));

    // The user's change is stored at once.
    pane->timePicker_light()->setDateTime(at(7, 30).toLocalTime());
    EXPECT_EQ(stored(kLightModeTimeKey).toDateTime(), at(7, 30));
    // Off and then Custom again: the stored 07:30 and 18:00 are both kept, because only missing
    // times are filled.
    pane->controller()->switchAppearanceAt(0);
    pane->controller()->switchAppearanceAt(3);
    EXPECT_EQ(stored(kLightModeTimeKey).toDateTime(), at(7, 30));
    EXPECT_EQ(stored(kDarkModeTimeKey).toDateTime(), at(18));
}

// With a dark time of 08:00 already stored, only the light time gets its 06:00 default, and the
// stored 08:00 is left as it is.
TEST_F(prefsLightDarkPane, OnlyTheMissingTimeIsFilledIn) {
    UserDefaults::standard().setObject(at(8), kDarkModeTimeKey);
    auto pane = makePane();
    pane->controller()->switchAppearanceAt(3);
    EXPECT_EQ(stored(kLightModeTimeKey).toDateTime(), at(6));
    EXPECT_EQ(stored(kDarkModeTimeKey).toDateTime(), at(8));
}

// A stored Custom mode and its times are shown on load and are not written back.
TEST_F(prefsLightDarkPane, LoadingShowsTheStoredMode) {
    UserDefaults& d = UserDefaults::standard();
    d.setObject(kAppearanceSwitchCustom, kAppearanceSwitchKey);
    d.setObject(at(5, 15), kLightModeTimeKey);
    d.setObject(at(20, 45), kDarkModeTimeKey);
    auto pane = makePane();
    EXPECT_EQ(pane->selectedRow(), 3);
    EXPECT_TRUE(timesShown(*pane));
    EXPECT_EQ(pane->timePicker_light()->dateTime().toUTC(), at(5, 15));
    EXPECT_EQ(pane->timePicker_dark()->dateTime().toUTC(), at(20, 45));
    EXPECT_EQ(stored(kLightModeTimeKey).toDateTime(), at(5, 15)) << "loading writes nothing back";

    // Manual and SunSetRise select rows 1 and 2; an unknown mode string selects row 0, Off.
    for (const auto& [mode, row] :
         {std::pair{QStringLiteral("Manual"), 1}, std::pair{QStringLiteral("SunSetRise"), 2},
          std::pair{QStringLiteral("whatever"), 0}}) {
        d.setObject(mode, kAppearanceSwitchKey);
        auto other = makePane();
        EXPECT_EQ(other->selectedRow(), row) << mode.toStdString();
        // The segment is enabled for the Manual row only.
        EXPECT_EQ(other->selectedModeSegment()->isEnabled(), row == 1);
    }
}

// In "Off" an outside change leaves the pane alone; in "Manual" the segment follows it.
TEST_F(prefsLightDarkPane, SegmentFollowsTheDesktopUnlessOff) {
    auto pane = makePane();
    pane->controller()->switchAppearanceAt(0);
    // In Off, the segment keeps what it showed when the desktop turns dark.
    const int before = pane->selectedModeSegment()->selectedSegment();
    source->change(true);
    EXPECT_EQ(pane->selectedModeSegment()->selectedSegment(), before);

    // In Manual, the segment follows each outside change: 0 for light, 1 for dark.
    pane->controller()->switchAppearanceAt(1);
    source->change(false);
    EXPECT_EQ(pane->selectedModeSegment()->selectedSegment(), 0);
    source->change(true);
    EXPECT_EQ(pane->selectedModeSegment()->selectedSegment(), 1);
    EXPECT_TRUE(setter->requests.empty()) << "the pane does not switch to what is already shown";

    // The hand-set segment switches the desktop.
    pane->selectedModeSegment()->segmentButton(0)->click();
    // A click on segment 0 asks the setter for light, recorded as false.
    EXPECT_EQ(setter->requests, std::vector<bool>{false});
}

// Each pane registers one reactor with the shared service and removes it when destroyed. Once both
// panes are gone, an outside change finds no reactor to run.
TEST_F(prefsLightDarkPane, ClosedPaneNoLongerReacts) {
    auto pane = makePane();
    EXPECT_EQ(service->reactorCount(), 1u);
    auto second = makePane();
    EXPECT_EQ(service->reactorCount(), 2u);
    pane.reset();
    second.reset();
    EXPECT_EQ(service->reactorCount(), 0u);
    source->change(true);  // must not touch freed controls
}

// Delivered positions are stored as doubles under the latitude and longitude keys. Authorizing
// then starts the source a second time; the SunSetRise switch was the first.
TEST_F(prefsLightDarkPane, PositionUpdatesAreStored) {
    auto pane = makePane();
    pane->controller()->switchAppearanceAt(2);
    ASSERT_NE(location, nullptr);
    location->deliver(59.91, 10.75);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(kCurrentLatitudeKey), 59.91);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(kCurrentLongitudeKey), 10.75);
    location->authorize(platform::LocationService::Authorization::Authorized);
    EXPECT_EQ(location->starts, 2);
}

// Sunset to sunrise without a position from the desktop (no location service, or one that
// fails) is said under the modes: the look does not switch, or the last position is used; a
// position that comes takes the note away.
TEST_F(prefsLightDarkPane, APositionThatDoesNotComeIsSaidUnderTheModes) {
    // Returns the position note's text, or an empty string when the label is missing or hidden
    // within the view.
    const auto note = [](const SwitchLightDarkPane& pane) {
        auto* label = pane.viewIfLoaded()->findChild<QLabel*>(QStringLiteral("positionNote"));
        return label && label->isVisibleTo(pane.viewIfLoaded()) ? label->text() : QString();
    };
    // The next location service made reports itself disabled.
    locationEnabled = false;
    auto pane = makePane();
    EXPECT_EQ(note(*pane), QString()) << "no mode that needs it";
    // SunSetRise with no usable service: the note says the look does not switch and points to
    // Custom times.
    pane->controller()->switchAppearanceAt(2);
    EXPECT_TRUE(note(*pane).contains(QLatin1String("does not switch")))
        << note(*pane).toStdString();
    EXPECT_TRUE(note(*pane).contains(QLatin1String("Custom times")));
    pane->controller()->switchAppearanceAt(3);
    EXPECT_EQ(note(*pane), QString()) << "custom times need none";

    // Location services made from here on are enabled, and the note stays empty until the service
    // fails.
    locationEnabled = true;
    pane->controller()->switchAppearanceAt(2);
    EXPECT_EQ(note(*pane), QString());
    // A failure is shown with the service's own message. A delivered position clears the note, and
    // a later failure then says the last known position is used.
    location->fail(QStringLiteral("GeoClue is not answering"));
    EXPECT_TRUE(note(*pane).contains(QLatin1String("GeoClue is not answering")));
    location->deliver(59.91, 10.75);
    EXPECT_EQ(note(*pane), QString());
    location->fail(QStringLiteral("timed out"));
    EXPECT_TRUE(note(*pane).contains(QLatin1String("last position known")))
        << note(*pane).toStdString();
}

// A desktop whose own light/dark setting cannot be changed: once a switch finds that out,
// the pane says only Talvor's windows switch, and what to install; not while switching is off.
TEST_F(prefsLightDarkPane, ADesktopThatCannotBeSwitchedIsSaid) {
    // Same note reader as in the test above.
    const auto note = [](const SwitchLightDarkPane& pane) {
        auto* label = pane.viewIfLoaded()->findChild<QLabel*>(QStringLiteral("positionNote"));
        return label && label->isVisibleTo(pane.viewIfLoaded()) ? label->text() : QString();
    };
    // The fake setter will report that the desktop's own setting cannot be changed.
    setter->supported = false;
    auto pane = makePane();
    pane->controller()->switchAppearanceAt(1);
    EXPECT_EQ(note(*pane), QString()) << "not known before the desktop is asked";
    // Asking for dark sends one request, which is how the pane finds out the desktop cannot follow
    // and shows the note.
    pane->selectedModeSegment()->segmentButton(1)->click();
    ASSERT_EQ(setter->requests, std::vector<bool>{true});
    EXPECT_TRUE(note(*pane).contains(QLatin1String("only Talvor's own windows switch")))
        << note(*pane).toStdString();
    pane->controller()->switchAppearanceAt(0);
    EXPECT_EQ(note(*pane), QString()) << "switching off";
    // With support back, a new request in Manual takes the note away.
    setter->supported = true;
    pane->controller()->switchAppearanceAt(1);
    pane->selectedModeSegment()->segmentButton(0)->click();
    EXPECT_EQ(note(*pane), QString()) << "a desktop that follows again";
}

// The position refused: the alert, and once it is answered the desktop's location settings;
// a desktop without any gets an alert that says how to allow it, and nothing is started.
TEST_F(prefsLightDarkPane, ARefusedPositionLeadsToTheDesktopsLocationSettings) {
    // The fake launcher is shared for this test, so the pane's launches are recorded rather than
    // run. Its installed list decides which settings tool exists.
    test::FakeProcessLauncher launcher;
    platform::ProcessLauncher::setShared(&launcher);
    struct Case {
        const char* name;
        QStringList installed;
        bool opens;
    };
    // GNOME's settings tool is found and opened on its location page. With no tool, the alert
    // names geoclue.conf instead and nothing is launched.
    const Case cases[] = {{"GNOME", {QStringLiteral("gnome-control-center")}, true},
                          {"no settings tool", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.installed = c.installed;
        // Launches are cleared for each case, so the second case sees only its own.
        launcher.launches.clear();
        auto pane = makePane();
        pane->controller()->switchAppearanceAt(2);
        ASSERT_NE(location, nullptr);
        // Denying the position brings up the alert, which is found by its object name.
        location->authorize(platform::LocationService::Authorization::Denied);
        auto* alert = pane->view()->findChild<QMessageBox*>(QStringLiteral("locationDeniedAlert"));
        ASSERT_NE(alert, nullptr);
        // Nothing is launched while the alert is open; the settings tool starts only after Ok is
        // clicked.
        EXPECT_TRUE(launcher.launches.empty()) << "nothing opens under the alert";
        EXPECT_EQ(alert->informativeText().contains(QStringLiteral("geoclue.conf")), !c.opens)
            << alert->informativeText().toStdString();
        alert->button(QMessageBox::Ok)->click();
        // One launch when a tool is installed, none without.
        ASSERT_EQ(launcher.launches.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(launcher.launches[0].program,
                      QStringLiteral("/usr/bin/gnome-control-center"));
            EXPECT_EQ(launcher.launches[0].arguments, QStringList{QStringLiteral("location")});
        }
    }
    // Clears the shared launcher before the local fake goes out of scope.
    platform::ProcessLauncher::setShared(nullptr);
}

// The menu box toggles showLightDarkMode and asks for menu code 11 once, and a partial check state
// asks for nothing. Help opens the built manual's page for this pane, then the version button
// opens the changelog.
TEST_F(prefsLightDarkPane, MenuBoxAndPagesAskTheApplication) {
    const test::ScopedBuiltManual manual;
    auto pane = makePane();
    const bool before = TalvorTimeSettings::sharedInstance().showLightDarkMode;
    EXPECT_EQ(pane->menuBtn()->isChecked(), before);
    pane->menuBtn()->click();
    EXPECT_EQ(TalvorTimeSettings::sharedInstance().showLightDarkMode, !before);
    EXPECT_EQ(menuUpdates, std::vector<int>{11});
    // Qt::PartiallyChecked is neither on nor off, so no second update is recorded.
    pane->controller()->showLightDarkModeMenu(Qt::PartiallyChecked);
    EXPECT_EQ(menuUpdates.size(), 1u);

    pane->controller()->helpButtonClicked();
    pane->versionNoBtn()->click();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], manual.page(QStringLiteral("pane-light-dark")));
    EXPECT_TRUE(opened[1].endsWith(QStringLiteral("/product/talvor/#changelog")));
}

}  // namespace
}  // namespace talvor
