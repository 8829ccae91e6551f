/*
 * Tests the floating-clock preferences pane against an in-memory preference domain, a fake clock
 * and a fixed screen width. The fixture installs the domain's defaults, the clock and a shared
 * hot-key set as process-wide singletons before any pane is built. It removes them in the reverse
 * order afterwards, so each pane reads and writes the same store the test inspects. A pane change
 * is expected to reach the store, the shared hot keys, the recording delegate and the
 * floating-prefs notification. The listener keeps each notification's object as text, so a test
 * can compare it with the packed options string.
 */
#include "foundation/LocationRecord.h"
#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/EventModifiers.h"
#include "platform/UserDefaults.h"
#include "prefs/FormatPaneParts.h"
#include "prefs/TalvorPrefsFloatingViewCtrl.h"
#include "services/HotKeyField.h"
#include "services/HotKeyKeys.h"
#include "services/TalvorHotKeys.h"
#include "services/TalvorKeyCombo.h"
#include "support/FakeClock.h"
#include "support/FakeFontResolver.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"
#include "widgets/TalvorCustomDatePanel.h"
#include "world/TalvorClockControl.h"
#include "world/TalvorFloatingClockCtrl.h"
#include "world/WorldKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// The pane over an in-memory domain on a screen 1000 points wide, with a delegate that
// records its calls and a listener that records every announcement and its object.
class FloatingPane : public ::testing::Test {
  protected:
    // The defaults, clock and hot keys are installed before make() builds a pane, because the pane
    // reads them while loading its view. The hot keys start from their default table, so the
    // hot-key field shows the stored default code 3.
    FloatingPane() : defaults(domain.store()) {
        platform::UserDefaults::setStandard(&defaults);
        platform::Clock::setShared(&clock);
        hotKeys.setHotKeyValues(TalvorHotKeys::setDetaults());
        TalvorHotKeys::setSharedInstance(&hotKeys);
        // Observes the floating-prefs notification with an empty object and keeps each delivered
        // object as a string; a save posts the packed options text as that object.
        watch = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            keys::TalvorFloatingClockPrefsChangeNotification, QVariant(),
            [this](const platform::Notification& n) { posted << n.object.toString(); });
    }
    // Clears the singletons in the reverse of the order the constructor set them, so no later test
    // sees this fixture's store, clock or hot keys.
    ~FloatingPane() override {
        // What a test posted last reaches no later test.
        takePosted();
        TalvorHotKeys::setSharedInstance(nullptr);
        platform::Clock::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }
    // Each request is logged as text, so a test can compare order and arguments, for example
    // "setShowFloating 1" followed by "UpdateMenu 6".
    PaneDelegate delegate() {
        PaneDelegate d;
        d.setShowFloating = [this](bool show) {
            calls << QStringLiteral("setShowFloating %1").arg(show);
        };
        d.UpdateMenu = [this](qint32 code) { calls << QStringLiteral("UpdateMenu %1").arg(code); };
        return d;
    }
    // The width callback is set before view() because the spacing slider's maximum is computed
    // from it while the view loads. Whatever loading posted is drained, so a test sees only what
    // its own actions announce.
    std::unique_ptr<TalvorPrefsFloatingViewCtrl> make() {
        auto pane =
            std::make_unique<TalvorPrefsFloatingViewCtrl>(QStringLiteral("Nib"), delegate());
        pane->screenWidth = [] { return 1000.0; };
        pane->view();
        takePosted();
        return pane;
    }
    // Flushes the centre and runs queued and posted events, so deliveries that happen later still
    // reach the listener before the list is handed back and emptied.
    QStringList takePosted() {
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }
    // Reads the key straight from the store, bypassing the pane; gives empty text when the key is
    // absent.
    QString stored(const QString& key) { return domain.store().value(key).toString(); }

    // A fixed zone and locale keep the displayed times and key names the same on any machine.
    test::ScopedMachineZone machine{"UTC", "en_US"};
    test::XdgSandbox sandbox;
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QString()};
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::UserDefaults defaults;
    test::FakeFontResolver fonts{{QStringLiteral("DejaVu Sans")}, QStringLiteral("DejaVu Sans")};
    test::ScopedFontResolver scopedFonts{fonts};
    // A fixed instant in UTC, so the digital clock text can be checked exactly.
    test::FakeClock clock{
        Date::fromQDateTime(QDateTime(QDate(2026, 5, 15), QTime(3, 5, 7), QTimeZone::utc())),
        QTimeZone::utc()};
    // Owned here and shared through setSharedInstance; the destructor unregisters it before this
    // member is destroyed.
    TalvorHotKeys hotKeys;
    platform::Observation watch;
    QStringList posted;
    QStringList calls;
};

using prefsFloatingPane = FloatingPane;

TEST_F(prefsFloatingPane, TheHotKeyIsKeptWithTheOtherShortcuts) {
    auto pane = make();
    auto* field = pane->view()->findChild<HotKeyField*>(QStringLiteral("FloaterHotKey"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->keyCode(), 3) << "the stored default";
    // Option-Command-D.
    pane->changeHotKey(2, platform::AlternateKeyMask | platform::CommandKeyMask);
    // changeHotKey stores the key code and the modifiers separately. The modifiers are stored as
    // Carbon-style bits converted from the platform masks.
    EXPECT_EQ(hotKeys.hotKeyValues().value(keys::hotKeyCodeFloater).toLongLong(), 2);
    EXPECT_EQ(hotKeys.hotKeyValues().value(keys::hotKeyModifiersFloater).toLongLong(),
              CarbonModifiers::cmdKey | CarbonModifiers::optionKey);
    // The enabling box reaches the shortcuts too: the menu item shows the key by it.
    pane->check(QStringLiteral("FloaterHotKeyEnabled"))->click();
    EXPECT_TRUE(hotKeys.hotKeyValues().value(keys::FloaterHotKeyEnabled).toBool());
    EXPECT_TRUE(domain.store().value(keys::FloaterHotKeyEnabled).toBool());
    // The hot-key change and the box click each posted once; nothing was drained between them.
    EXPECT_EQ(takePosted().size(), 2) << "each change announced";
    // Cleared: no shortcut.
    field->clear();
    // Clearing the field stores the code -1, meaning no shortcut.
    EXPECT_EQ(hotKeys.hotKeyValues().value(keys::hotKeyCodeFloater).toLongLong(), -1);
    // The field names the keys as this keyboard does.
    field->setKeyCode(2, platform::AlternateKeyMask | platform::CommandKeyMask);
    // On this keyboard the Command mask is named Ctrl and the Alternate mask Alt, so the label
    // begins "Ctrl+Alt+".
    EXPECT_TRUE(field->displayString().startsWith(QStringLiteral("Ctrl+Alt+")))
        << field->displayString().toStdString();
}

// On a fresh home no place floats: ticking the box says why no clock shows and how to make
// one; with a floating place, or with the box off, nothing is said.
TEST_F(prefsFloatingPane, TheShowBoxSaysWhyNoClockShowsWhileNoPlaceFloats) {
    LocationTable places;
    // Builds one location row in which only the last element, the floating flag, varies.
    const auto paris = [](bool floating) {
        return QVariant(QVariantList{QString(), QStringLiteral("Paris"), QString(),
                                     QStringLiteral("France"), QStringLiteral("Europe/Paris"),
                                     QString(), QString(), QString(), QString(), QString(), true,
                                     floating});
    };
    places.append(paris(false));
    TalvorPrefsFloatingViewCtrl pane(QStringLiteral("Nib"), delegate());
    pane.screenWidth = [] { return 1000.0; };
    // The pane calls this each time it checks for floating places, so changes made to places later
    // are seen on the next viewDidShow.
    pane.locations = [&places] { return std::optional<LocationTable>(places); };
    pane.view();
    EXPECT_FALSE(pane.floatingHintShown()) << "the box is off";
    pane.check(QStringLiteral("Floater"))->click();
    ASSERT_TRUE(pane.floatingHintShown());
    auto* hint = pane.view()->findChild<QLabel*>(QStringLiteral("floatingHint"));
    ASSERT_NE(hint, nullptr);
    // The hint names the Locations window and its Floating option, so the user knows where to
    // tick.
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Locations…")));
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Floating")));

    places[0] = paris(true);  // ticked in the locations window meanwhile
    // Showing the pane again re-reads the locations; with one place floating the hint is hidden.
    pane.viewDidShow();
    EXPECT_FALSE(pane.floatingHintShown());
    places[0] = paris(false);
    pane.viewDidShow();
    EXPECT_TRUE(pane.floatingHintShown());
    // Turning the box off hides the hint even while no place floats.
    pane.check(QStringLiteral("Floater"))->click();
    EXPECT_FALSE(pane.floatingHintShown());
    takePosted();
}

TEST_F(prefsFloatingPane, LoadingShowsTheStoredTextAndWritesNothing) {
    domain.store().setValue(keys::FloatingStates,
                            QStringLiteral("Floating: 1 2 0 1 0 1 3 7 64.000 30.000 0.500 0 0 1 "
                                           "0 1 1 1 0 1"));
    domain.store().setValue(keys::Floater, true);
    domain.store().setValue(keys::FloaterState, true);
    // The key list is taken after seeding, so any key added during loading would show up as a
    // difference.
    const QStringList before = domain.store().keys();
    auto pane = make();
    EXPECT_EQ(domain.store().keys(), before);
    EXPECT_TRUE(posted.isEmpty());
    // Loading does not call the delegate.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(pane->check(QStringLiteral("Floater"))->isChecked());
    EXPECT_EQ(pane->showFloating(), 1);
    EXPECT_EQ(pane->popUp(QStringLiteral("FloaterWinLayer"))->currentIndex(), 2);
    EXPECT_EQ(pane->popUp(QStringLiteral("FloaterColumns"))->currentIndex(), 3);
    EXPECT_EQ(pane->popUp(QStringLiteral("FloatingClockFace"))->currentIndex(), 7);
    EXPECT_TRUE(
        pane->view()->findChild<QRadioButton*>(QStringLiteral("FloaterClockDigital"))->isChecked());
    EXPECT_FALSE(pane->check(QStringLiteral("FloaterAnalogSecHand"))->isChecked());
    EXPECT_FALSE(pane->check(QStringLiteral("FloaterSeTimeFormat"))->isChecked());
    // The time-format popup is enabled only while its box is ticked, and that box loads unticked
    // here.
    EXPECT_FALSE(pane->timeFormatPopUp()->popup()->isEnabled());
    // The stored 0.500 shows as 50 on the slider's scale; the 30.000 spacing is under this width's
    // limit and shows unchanged.
    EXPECT_EQ(pane->slider(QStringLiteral("FloaterTransparency"))->value(), 50);
    EXPECT_EQ(pane->slider(QStringLiteral("FloaterSpacing"))->value(), 30);
}

TEST_F(prefsFloatingPane, EveryStoredTextComesBackUnchangedThroughThePane) {
    // Each text is loaded and saved with no edits in between, and must be stored back exactly as
    // it was.
    for (const QString& text :
         {QStringLiteral("Floating: 1 0 1 0 1 0 0 101 16.000 0.000 0.100 1 0 0 1 0 1 0 1 0"),
          QStringLiteral("Floating: 0 2 0 1 0 1 11 21 200.000 6.000 1.000 0 1 1 0 1 0 1 0 1"),
          QStringLiteral("Floating: 0 1 1 0 0 0 4 1 48.000 100.000 0.750 1 1 0 1 0 0 0 1 1")}) {
        domain.store().setValue(keys::FloatingStates, text);
        // The show keys are seeded to agree with the text's leading number, so the saved text
        // keeps the same first field.
        const bool shown = text.startsWith(QStringLiteral("Floating: 1"));
        domain.store().setValue(keys::Floater, shown);
        domain.store().setValue(keys::FloaterState, shown);
        auto pane = make();
        pane->saveFloaterOptions();
        EXPECT_EQ(stored(keys::FloatingStates), text);
        // One save posts once, and the object is the packed text itself.
        EXPECT_EQ(takePosted(), QStringList{text}) << "the packed text is the object";
    }
}

TEST_F(prefsFloatingPane, SpacingLimitIsTheSameOnLoadAndOnSave) {
    // 1000 wide, five clocks a row of 48 points: (1000 - 5 * 48) / 4 = 190.
    domain.store().setValue(keys::FloatingStates,
                            QStringLiteral("Floating: 0 1 1 0 0 0 4 1 48.000 300.000 0.750"));
    auto pane = make();
    QSlider* spacing = pane->slider(QStringLiteral("FloaterSpacing"));
    // Loading clamps the stored 300 to the width-derived maximum, so both the limit and the value
    // are 190.
    EXPECT_EQ(spacing->maximum(), 190);
    EXPECT_EQ(spacing->value(), 190);
    // Saving recomputes the same limit, so the stored spacing is the clamped 190, not the 300 that
    // was loaded.
    pane->saveFloaterOptions();
    EXPECT_EQ(spacing->maximum(), 190);
    EXPECT_TRUE(stored(keys::FloatingStates).contains(QStringLiteral(" 48.000 190.000 ")));
    // A narrow screen: the floor is the same both ways, so a loaded 80 stays 80 on save.
    domain.store().setValue(keys::FloatingStates,
                            QStringLiteral("Floating: 0 1 1 0 0 0 4 1 48.000 80.000 0.750"));
    // On 400 points the formula above gives (400 - 240) / 4 = 40, which is below the loaded 80.
    // The test expects 80 both to show and to be saved, so whatever bound applies here is the same
    // on load and on save.
    auto narrow = std::make_unique<TalvorPrefsFloatingViewCtrl>(QStringLiteral("Nib"), delegate());
    narrow->screenWidth = [] { return 400.0; };
    narrow->view();
    EXPECT_EQ(narrow->slider(QStringLiteral("FloaterSpacing"))->value(), 80);
    narrow->saveFloaterOptions();
    EXPECT_TRUE(stored(keys::FloatingStates).contains(QStringLiteral(" 48.000 80.000 ")));
}

TEST_F(prefsFloatingPane, TheShowBoxStoresAnnouncesAndAsksTheApplication) {
    auto pane = make();
    // Ticking stores both show keys, rewrites the packed text with a leading 1, and asks the
    // application to show the floater before it updates the menu.
    pane->check(QStringLiteral("Floater"))->click();
    EXPECT_TRUE(domain.store().value(keys::Floater).toBool());
    EXPECT_TRUE(domain.store().value(keys::FloaterState).toBool());
    EXPECT_TRUE(stored(keys::FloatingStates).startsWith(QStringLiteral("Floating: 1 ")));
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("setShowFloating 1"), QStringLiteral("UpdateMenu 6")}));
    // The announcement's object is exactly the packed text now stored.
    EXPECT_EQ(takePosted(), QStringList{stored(keys::FloatingStates)});
    calls.clear();
    pane->check(QStringLiteral("Floater"))->click();
    EXPECT_FALSE(domain.store().value(keys::Floater).toBool());
    // Unticking only updates the menu; setShowFloating is not called.
    EXPECT_EQ(calls, QStringList{QStringLiteral("UpdateMenu 6")});
}

TEST_F(prefsFloatingPane, FormatPopUpsStoreThePatternAndAnnounceSome) {
    auto pane = make();
    QComboBox* time = pane->timeFormatPopUp()->popup();
    ASSERT_GT(time->count(), 1);
    int item = 0;
    // Skips items the model marks as not enabled, to reach the first format that can be chosen.
    while (!(time->model()->flags(time->model()->index(item, 0)) & Qt::ItemIsEnabled)) {
        ++item;
    }
    // setCurrentIndex does not run the pane's action, so setTimeFormat is called with the same
    // index.
    time->setCurrentIndex(item);
    pane->setTimeFormat(item);
    // The stored value is the list entry at the chosen index, so the popup items and the list
    // entries must stay aligned.
    EXPECT_EQ(defaults.stringForKey(keys::floatingTimeFormat),
              pane->timeFormatPopUp()->list().entries().at(item));
    // This setting's announcement carries the object "some" rather than the packed text.
    EXPECT_EQ(takePosted(), QStringList{QStringLiteral("some")});
}

TEST_F(prefsFloatingPane, ResetWritesEighteenNumbersAndForgetsTheFloater) {
    domain.store().setValue(keys::Floater, true);
    domain.store().setValue(keys::FloaterLeftAlign, true);
    // Static: it works on the shared defaults with no pane built.
    TalvorPrefsFloatingViewCtrl::resetToDefaults();
    EXPECT_EQ(stored(keys::FloatingStates), FloatingOptions::resetText());
    // The reset removes the show and left-align keys rather than writing false to them.
    EXPECT_FALSE(domain.store().contains(keys::Floater));
    EXPECT_FALSE(domain.store().contains(keys::FloaterLeftAlign));
    EXPECT_EQ(takePosted(), QStringList{FloatingOptions::resetText()});
}

TEST_F(prefsFloatingPane, APaneChangeRebuildsTheRunningClocks) {
    // The running clocks, rebuilt as the application does on the announcement.
    TalvorFloatingClockCtrl clocks(clock, defaults, [](const QString&) {});
    LocationTable locations;
    locations.append(
        QVariant(QVariantList{QString(), QStringLiteral("Paris"), QString(),
                              QStringLiteral("France"), QStringLiteral("Europe/Paris"), QString(),
                              QString(), QString(), QString(), QString(), true, true}));
    int rebuilt = 0;
    platform::Observation rebuild =
        platform::DistributedNotificationCenter::defaultCenter().addObserver(
            keys::TalvorFloatingClockPrefsChangeNotification, QVariant(),
            [&](const platform::Notification& n) {
                // The options are loaded from the notification, the old clock windows are hidden,
                // and one clock is built for each floating location.
                clocks.LoadFloatingOptions(&n);
                clocks.hideClocks();
                clocks.TimeZoneFloating(locations);
                ++rebuilt;
            });
    auto pane = make();
    pane->check(QStringLiteral("Floater"))->click();
    takePosted();
    ASSERT_EQ(rebuilt, 1);
    // The single floating place gives exactly one clock.
    ASSERT_EQ(clocks.clocks().size(), 1u);
    QComboBox* face = pane->popUp(QStringLiteral("FloatingClockFace"));
    face->setCurrentIndex(5);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the pane's
    // handler.
    emit face->activated(5);
    takePosted();
    EXPECT_EQ(rebuilt, 2);
    EXPECT_EQ(clocks.options().faceType, 5);
    pane->check(QStringLiteral("FloaterAnalogSecHand"))->click();
    takePosted();
    EXPECT_EQ(clocks.options().ShowSeconds, 0) << "the second-hand choice reaches the clocks";
    // The "Custom..." format is the digital clocks' time: 03:05 UTC is 05:05 in Paris.
    pane->view()->findChild<QAbstractButton*>(QStringLiteral("FloaterClockDigital"))->click();
    pane->view()->findChild<QAbstractButton*>(QStringLiteral("chooseCustomDate"))->click();
    TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
    panel.mTextField->setText(QStringLiteral("%H.%M"));
    // Accepting the shared panel stores the typed pattern, and that change is then announced.
    panel.ok();
    takePosted();
    ASSERT_EQ(clocks.clocks().size(), 1u);
    EXPECT_TRUE(clocks.clocks()[0].below->text().startsWith(QStringLiteral("05.05")))
        << clocks.clocks()[0].below->text().toStdString();
    // The clock windows are hidden before clocks goes out of scope.
    clocks.hideClocks();
}

}  // namespace
}  // namespace talvor
