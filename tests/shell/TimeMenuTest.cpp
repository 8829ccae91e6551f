/*
 * Checks that the time menu's groups appear in a fixed order with their tags and separators. It
 * also checks that any sequence of UpdateMenu calls leaves the same layout a fresh
 * DrawTimeMenuItems would give. Menus wires a menu, the world clock items, a fake IP line provider
 * and a TimeMenu the way the application delegate does. Switches are copied into the fixture's
 * settings by apply, and freshBuild draws a separate menu from those settings as the reference.
 * The last two fixtures launch the real AppDelegate. They check that "Stopwatch..." toggles the
 * shared stopwatch panel and when the items that open a settings pane close the window again.
 */
#include "ShellTestSupport.h"
#include "alarms/AlarmsKeys.h"
#include "alarms/StopWatch.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "shell/AppDelegate.h"
#include "shell/SettingsWindowHost.h"
#include "shell/TimeMenu.h"
#include "shell/WorldClockItems.h"
#include "support/QtPrinters.h"
#include "support/ShellHarness.h"
#include "widgets/DVButton.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <QRandomGenerator>
#include <QStringList>

namespace talvor {
namespace {

// Interface lines from a fixed address list; the external line without a fetch.
class FakeIpLines : public TimeMenuIpLines {
  public:
    // Keeps a reference to the menu, so the menu must outlive this object; Menus declares its menu
    // before this member for that reason.
    explicit FakeIpLines(platform::Menu& menu) : menu_(menu) {}

    // Each call inserts one line tagged kExternalIPTag and counts as a fetch, which lets a test
    // prove the time menu does not reinsert the line while it is already shown. It returns 1, the
    // number of lines inserted at index.
    int insertExternalLine(int index) override {
        auto item = platform::MenuItem::create(QStringLiteral("Copy IP Address"),
                                               [](platform::MenuItem&) {});
        item->setTag(TimeMenu::kExternalIPTag);
        menu_.insertItem(item, index);
        ++fetches;
        return 1;
    }
    void removeExternalLine() override {}
    // Tags run consecutively from the family's first tag. With the two IPv6 entries this gives
    // kFirstIPv6Tag and kFirstIPv6Tag + 1, shown as 101000 and 101001 in the expected layout. The
    // returned count is zero when the list is empty.
    int insertInterfaceLines(Family family, int index) override {
        const QStringList& entries = family == Family::IPv4 ? v4 : v6;
        const qint64 first =
            family == Family::IPv4 ? TimeMenu::kFirstIPv4Tag : TimeMenu::kFirstIPv6Tag;
        for (int i = 0; i < entries.size(); ++i) {
            auto item = platform::MenuItem::create(QStringLiteral("Local ") + entries[i],
                                                   [](platform::MenuItem&) {});
            item->setTag(first + i);
            menu_.insertItem(item, index + i);
        }
        return static_cast<int>(entries.size());
    }
    void removeInterfaceLines(Family family) override {
        const qint64 first =
            family == Family::IPv4 ? TimeMenu::kFirstIPv4Tag : TimeMenu::kFirstIPv6Tag;
        // Walks the tags upward until one is missing, so only the contiguous run inserted above is
        // removed. The index is looked up again on each pass because each removal shifts the later
        // items.
        for (qint64 tag = first; menu_.indexOfItemWithTag(tag) >= 0; ++tag) {
            menu_.removeItemAtIndex(menu_.indexOfItemWithTag(tag));
        }
    }

    // Public so a test can change or clear the addresses before the menu is drawn.
    QStringList v4{QStringLiteral("IPv4 (eth0): 10.0.0.5")};
    QStringList v6{QStringLiteral("IPv6 (eth0): fe80::1"),
                   QStringLiteral("IPv6 (eth0): 2001:db8::5")};
    int fetches = 0;

  private:
    platform::Menu& menu_;
};

// Builds an eleven-field location row with the note at 0, city at 1, country at 3, zone at 4 and
// the in-menu flag last. Only rows whose flag is true show up as clock lines, which is why Lima
// never appears in the expected layouts.
QVariantList record(const QString& city, const QString& country, const QString& zone, bool inMenu,
                    const QString& note = QString()) {
    return {note,      city,      QString(), country,   zone,  QStringLiteral("1"),
            QString(), QString(), QString(), QString(), inMenu};
}

// A menu with the fixed items and the groups, as the application delegate wires them.
struct Menus {
    // The fixed items go in first, then the world clock items, and then the time menu on top of
    // both. The time menu gets the fake IP lines and the clock items it updates.
    explicit Menus(TalvorTimeSettings& settings, platform::Clock& clock) {
        TimeMenu::addFixedItems(*menu, {});
        worldClocks.emplace(
            *menu, settings, clock, [] { return 22745u; }, WorldClockItems::Actions{});
        worldClocks->setLocationList({record(QStringLiteral("Oslo"), QStringLiteral("Norway"),
                                             QStringLiteral("Europe/Oslo"), true),
                                      record(QStringLiteral("Lima"), QStringLiteral("Peru"),
                                             QStringLiteral("America/Lima"), false),
                                      record(QStringLiteral("Tokyo"), QStringLiteral("Japan"),
                                             QStringLiteral("Asia/Tokyo"), true)});
        // Only the count-down action gets a handler; the date-difference item therefore has none,
        // which the disabled-item test relies on.
        TimeMenu::Actions actions;
        actions.showCountDownTimer = [] {};
        timeMenu.emplace(*menu, settings, *worldClocks, &ip, actions);
    }

    // "title [tag]" per item; separators as "---".
    QStringList layout() const {
        QStringList lines;
        for (const auto& item : menu->itemArray()) {
            // Separators keep their tag in the output, so a group's separator (tag 0) can be told
            // apart from the fixed one (-88).
            lines << (item->isSeparatorItem()
                          ? QStringLiteral("--- [%1]").arg(item->tag())
                          : QStringLiteral("%1 [%2]").arg(item->title()).arg(item->tag()));
        }
        return lines;
    }

    std::shared_ptr<platform::Menu> menu = platform::Menu::create();
    FakeIpLines ip{*menu};
    // Kept optional so the constructor can emplace them after the fixed items have been added to
    // the menu.
    std::optional<WorldClockItems> worldClocks;
    std::optional<TimeMenu> timeMenu;
};

struct Switches {
    // One flag per group, all off by default, so the designated initializers in the tests name
    // only the groups turned on.
    bool ip = false, v4 = false, v6 = false, alarm = false, take5 = false, world = false,
         floater = false, countDown = false, dateDiff = false, planner = false, lightDark = false;
};

class shellTimeMenu : public ::testing::Test {
  protected:
    // Writes every switch, including the off ones, so no value from an earlier case carries over.
    // The floating clocks switch lives in the defaults under "Floater" rather than in the time
    // settings.
    void apply(const Switches& s) {
        TalvorTimeSettings& t = *fixture.time;
        t.showIP = s.ip;
        t.showIPV4IP = s.v4;
        t.showIPV6IP = s.v6;
        t.showAlarm = s.alarm;
        t.showTake5 = s.take5;
        t.showLoctionNames = s.world;
        t.showCountDown = s.countDown;
        t.showDateDiffereneCalc = s.dateDiff;
        t.showGlobalScheduler = s.planner;
        t.showLightDarkMode = s.lightDark;
        // Hiding the country is why the clock lines read "04:40 PM, Oslo" with no "Norway".
        t.hideCountryInMenuItems = true;
        fixture.defaults.setBool(s.floater, QStringLiteral("Floater"));
    }
    // Builds a separate menu from the current settings and draws it once. Its own fake IP lines
    // keep its fetch count apart from the menu under test.
    QStringList freshBuild() {
        Menus fresh(*fixture.time, fixture.clock);
        fresh.timeMenu->DrawTimeMenuItems();
        return fresh.layout();
    }

    test::ShellFixture fixture;
};

TEST_F(shellTimeMenu, SettingsGiveTheGroupsInOrderWithTheirTagsAndSeparators) {
    struct Case {
        const char* name;
        Switches on;
        QStringList expected;
    };
    // Every layout ends with these fixed items, all carrying negative tags.
    const QString fixed = QStringLiteral(
        "Preferences... [-85]|Stopwatch... [-90]|--- [-88]|Help/Manual... [-86]|"
        "Quit Talvor [-89]");
    // Puts the upper groups before the fixed block and the lower items right after
    // "Preferences...". For example, rows({}, "A|B") gives Preferences..., A, B, Stopwatch..., the
    // separator, Help/Manual... and Quit Talvor.
    const auto rows = [&](const QString& top, const QString& bottom = QString()) {
        QStringList lines = top.isEmpty() ? QStringList() : top.split(QLatin1Char('|'));
        QStringList rest = fixed.split(QLatin1Char('|'));
        if (!bottom.isEmpty()) {
            rest = QStringList{rest.front()} + bottom.split(QLatin1Char('|')) + rest.mid(1);
        }
        return lines + rest;
    };
    // Each upper group is followed by a separator tagged 0, and the IP lines share a single one.
    // The floating clocks item has no separator of its own and sits directly above
    // "Preferences...".
    const Case cases[] = {
        {"everything off", {}, rows({})},
        {"every group",
         {true, true, true, true, true, true, true, true, true, true, true},
         rows(QStringLiteral(
                  "Copy IP Address [1001]|Local IPv4 (eth0): 10.0.0.5 [100001]|"
                  "Local IPv6 (eth0): fe80::1 [101000]|Local IPv6 (eth0): 2001:db8::5 "
                  "[101001]|"
                  "--- [0]|Alarms... [2001]|--- [0]|Take 5... [2002]|--- [0]|"
                  "04:40 PM, Oslo [-96]|12:40 AM, Tokyo [-96]|Add Location... [-96]|--- [0]|"
                  "Floating Clocks\u2026 [-87]"),
              QStringLiteral("Count Down... [-84]|Date Difference Calculator... [1010]|Global "
                             "Scheduler... [-83]|"
                             "Light/Dark Mode... [-1050]"))},
        {"world clocks only",
         {.world = true},
         rows(QStringLiteral(
             "04:40 PM, Oslo [-96]|12:40 AM, Tokyo [-96]|Add Location... [-96]|--- [0]"))},
        {"lower items only",
         {.dateDiff = true, .lightDark = true},
         rows({},
              QStringLiteral("Date Difference Calculator... [1010]|Light/Dark Mode... [-1050]"))},
        {"alarms and floating clocks",
         {.alarm = true, .floater = true},
         rows(QStringLiteral("Alarms... [2001]|--- [0]|Floating Clocks\u2026 [-87]"))},
    };
    // The clock stands at 15:40:30 UTC: 16:40 in Oslo, 00:40 the next day in Tokyo.
    for (const Case& c : cases) {
        apply(c.on);
        EXPECT_EQ(freshBuild(), c.expected) << c.name;
    }
}

// For each group, the test starts with everything off and draws. It then turns on that group's
// switch and sends its code three times, so a repeated update must not add the group twice. One
// more update after turning the switch off must remove the group.
TEST_F(shellTimeMenu, EveryGroupCodeAddsAndRemovesItsGroupWithoutDuplicates) {
    struct Case {
        qint32 code;
        bool Switches::*flag;
        const char* firstTitle;
    };
    const Case cases[] = {
        {TimeMenu::ExternalIP, &Switches::ip, "Copy IP Address"},
        {TimeMenu::IPv4Lines, &Switches::v4, "Local IPv4 (eth0): 10.0.0.5"},
        {TimeMenu::IPv6Lines, &Switches::v6, "Local IPv6 (eth0): fe80::1"},
        {TimeMenu::Alarms, &Switches::alarm, "Alarms..."},
        {TimeMenu::Take5, &Switches::take5, "Take 5..."},
        {TimeMenu::WorldClocks, &Switches::world, "Add Location..."},
        {TimeMenu::FloatingClocks, &Switches::floater, "Floating Clocks\u2026"},
        {TimeMenu::CountDown, &Switches::countDown, "Count Down..."},
        {TimeMenu::DateDifference, &Switches::dateDiff, "Date Difference Calculator..."},
        {TimeMenu::GlobalScheduler, &Switches::planner, "Global Scheduler..."},
        {TimeMenu::LightDark, &Switches::lightDark, "Light/Dark Mode..."},
    };
    for (const Case& c : cases) {
        Switches s;
        apply(s);
        Menus menus(*fixture.time, fixture.clock);
        menus.timeMenu->DrawTimeMenuItems();
        // The member pointer sets only this case's switch and leaves the others off.
        s.*c.flag = true;
        apply(s);
        for (int i = 0; i < 3; ++i) {
            menus.timeMenu->UpdateMenu(c.code);
        }
        EXPECT_EQ(menus.layout(), freshBuild()) << "code " << c.code << " on";
        // The filter matches lines containing the title, so exactly one match means no duplicate
        // of the group's first line.
        EXPECT_EQ(menus.layout().filter(QString::fromUtf8(c.firstTitle)).size(), 1)
            << "code " << c.code;
        s.*c.flag = false;
        apply(s);
        menus.timeMenu->UpdateMenu(c.code);
        EXPECT_EQ(menus.layout(), freshBuild()) << "code " << c.code << " off";
    }
}

TEST_F(shellTimeMenu, AnyUpdateSequenceEqualsAFreshBuild) {
    // A fixed seed makes every round repeat exactly, so a failing round can be reproduced.
    QRandomGenerator random(20261209);
    bool Switches::*const flags[] = {&Switches::ip,      &Switches::v4,        &Switches::v6,
                                     &Switches::alarm,   &Switches::take5,     &Switches::world,
                                     &Switches::floater, &Switches::countDown, &Switches::dateDiff,
                                     &Switches::planner, &Switches::lightDark};
    // Indexes line up with the flags above: the codes for the first seven flags equal their index,
    // and from countDown on they are one higher (flags[7] pairs with 8). Code 7 is left out and is
    // only sent as a group-less code below.
    const qint32 codes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11};
    for (int round = 0; round < 40; ++round) {
        Switches s;
        for (auto flag : flags) {
            s.*flag = random.bounded(2) == 1;
        }
        apply(s);
        Menus menus(*fixture.time, fixture.clock);
        menus.timeMenu->DrawTimeMenuItems();
        for (int step = 0; step < 25; ++step) {
            const int which = random.bounded(11);
            // One step in three sends a code with no group instead of changing a switch.
            if (random.bounded(3) == 0) {
                // A code with no group (the internal-IP switch sends 111) only moves separators.
                menus.timeMenu->UpdateMenu(random.bounded(2) == 0 ? 111 : 7);
                continue;
            }
            // The switch may be set to the value it already has, so updates that change nothing
            // are exercised as well.
            s.*flags[which] = random.bounded(2) == 1;
            apply(s);
            menus.timeMenu->UpdateMenu(codes[which]);
        }
        // ASSERT stops the test at the first round whose layout differs from the reference.
        ASSERT_EQ(menus.layout(), freshBuild()) << "round " << round;
    }
}

TEST_F(shellTimeMenu, TheAlarmGroupAnnouncesItselfAndAStandingItemIsKept) {
    int announcements = 0;
    // Counts the announcements posted under this key; the observation handle is kept for the whole
    // test.
    platform::Observation observation = platform::NotificationCenter::defaultCenter().addObserver(
        keys::ZephyrelMainMenuWillAppear, QVariant(),
        [&](const platform::Notification&) { ++announcements; });
    apply({.alarm = true});
    Menus menus(*fixture.time, fixture.clock);
    auto alarmMenu = platform::Menu::create(QStringLiteral("alarms"));
    // The alarm submenu is handed over before drawing and ends up as the submenu of the item
    // tagged kAlarmsTag.
    menus.timeMenu->addItem(alarmMenu);
    menus.timeMenu->DrawTimeMenuItems();
    EXPECT_EQ(announcements, 1);
    platform::MenuItem* item = menus.menu->itemWithTag(TimeMenu::kAlarmsTag);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->submenu(), alarmMenu);
    // Updating the shown alarm group announces it a second time but keeps the same item object
    // rather than building a new one.
    menus.timeMenu->UpdateMenu(TimeMenu::Alarms);
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(menus.menu->itemWithTag(TimeMenu::kAlarmsTag), item);
}

TEST_F(shellTimeMenu, ItemsWithoutAHandlerShowDisabledAndLowerItemsNeedTheAnchor) {
    apply({.countDown = true, .dateDiff = true});
    Menus menus(*fixture.time, fixture.clock);
    menus.timeMenu->DrawTimeMenuItems();
    // Count down has an action handler and shows enabled; the date-difference item has none and
    // shows disabled.
    EXPECT_TRUE(menus.menu->isItemShownEnabled(*menus.menu->itemWithTag(TimeMenu::kCountDownTag)));
    EXPECT_FALSE(
        menus.menu->isItemShownEnabled(*menus.menu->itemWithTag(TimeMenu::kDateDifferenceTag)));

    // Removes the anchor and then the count-down item. Updating the count-down group with no
    // anchor in the menu must not put the item back.
    menus.menu->removeItemAtIndex(menus.menu->indexOfItemWithTag(TimeMenu::kAnchorTag));
    menus.menu->removeItemAtIndex(menus.menu->indexOfItemWithTag(TimeMenu::kCountDownTag));
    menus.timeMenu->UpdateMenu(TimeMenu::CountDown);
    menus.timeMenu->UpdateGlobalScheduler();
    EXPECT_EQ(menus.menu->indexOfItemWithTag(TimeMenu::kCountDownTag), -1);
}

TEST_F(shellTimeMenu, InterfaceLinesWithoutAddressesLeaveNoSeparator) {
    apply({.v4 = true});
    Menus menus(*fixture.time, fixture.clock);
    // With IPv4 lines switched on but no addresses, insertInterfaceLines returns 0.
    menus.ip.v4.clear();
    menus.timeMenu->DrawTimeMenuItems();
    menus.timeMenu->UpdateMenu(111);
    // With no group shown, the first fixed item is the anchor. So index 0 holding the anchor means
    // no stray separator was left for the empty IPv4 group.
    EXPECT_EQ(menus.menu->itemAtIndex(0)->tag(), TimeMenu::kAnchorTag)
        << "no separator above the anchor";
}

TEST_F(shellTimeMenu, TheExternalLineIsFetchedOnceWhileItStands) {
    apply({.ip = true});
    Menus menus(*fixture.time, fixture.clock);
    menus.timeMenu->DrawTimeMenuItems();
    // The external line's own code 0 is among the updates, yet the line standing in the menu must
    // not be inserted again.
    for (qint32 code : {0, 111, 3, 4, 5}) {
        menus.timeMenu->UpdateMenu(code);
    }
    EXPECT_EQ(menus.ip.fetches, 1);
    EXPECT_EQ(menus.layout().filter(QStringLiteral("Copy IP Address")).size(), 1);
}

// The application's own time menu: its "Stopwatch..." shows the stopwatch and hides it again,
// as its hot key does.
class shellTimeMenuStopwatch : public ::testing::Test, protected test::ShellEnvironment {
  protected:
    shellTimeMenuStopwatch() : test::ShellEnvironment(Date::fromUnix(1719835198)) {}
    // The stopwatch panel is shared across tests, so it is reset to keep its shown state from
    // reaching the next test.
    ~shellTimeMenuStopwatch() override { MyStopWatchObj::sharedPanel().reset(); }
};

TEST_F(shellTimeMenuStopwatch, StopwatchItemShowsAndHidesTheStopwatch) {
    // Runs the real delegate with its panel hidden and uses the time menu it builds.
    AppDelegate delegate({.showPanel = false});
    platform::Menu& menu = *delegate.timeMenu();
    const int index = menu.indexOfItemWithTitle(QStringLiteral("Stopwatch..."));
    ASSERT_GE(index, 0);
    ASSERT_TRUE(menu.isItemShownEnabled(*menu.itemAtIndex(index)));
    // The first choice shows the stopwatch and the second hides it again.
    menu.performActionForItemAtIndex(index);
    EXPECT_TRUE(MyStopWatchObj::sharedPanel().stopwatchShown());
    menu.performActionForItemAtIndex(index);
    EXPECT_FALSE(MyStopWatchObj::sharedPanel().stopwatchShown());
}

// The time menu's items that open a pane of the settings window, chosen as a user chooses
// them over the real window: an item closes the window only when it opened the pane itself and
// the window still shows it. A pane the user opened from the sidebar, or that "Preferences..."
// reopened on, stays; "Global Scheduler..." never closes.
class shellTimeMenuPanes : public ::testing::Test {
  protected:
    shellTimeMenuPanes() {
        // Sets the three items' settings in the harness store, so their items exist in the time
        // menu once the app is launched.
        for (const char* key : {"countDownShow", "dateDiffCalcShow", "globalSchedulerShow"}) {
            harness.store().setValue(QString::fromLatin1(key), 1);
        }
    }

    void choose(const QString& title) {
        platform::Menu& menu = *harness.delegate->timeMenu();
        const int index = menu.indexOfItemWithTitle(title);
        ASSERT_GE(index, 0) << title.toStdString();
        ASSERT_TRUE(menu.isItemShownEnabled(*menu.itemAtIndex(index))) << title.toStdString();
        menu.performActionForItemAtIndex(index);
        // Lets queued events run so the window's showing or closing has happened before the caller
        // checks it.
        QCoreApplication::processEvents();
    }

    test::ShellHarness harness{Date::fromUnix(1719835198)};
};

TEST_F(shellTimeMenuPanes, AnItemClosesTheWindowOnlyWhenItOpenedThePaneShown) {
    // Covers four ways the pane can be open before the item is chosen again. They are: from the
    // sidebar, after "Preferences..." reopened on it, opened by the item itself, and opened by the
    // item then reselected from the sidebar.
    enum class Before { sidebar, preferencesReopening, theItem, theItemThenTheSidebar };
    struct Item {
        const char* title;
        SidebarButton button;
        const char* pane;
        // False for "Global Scheduler...", which never closes the window.
        bool toggles;
    };
    const Item items[] = {
        {"Date Difference Calculator...", SidebarButton::btnDateDifference,
         "DateDiffPrefCalculator", true},
        {"Count Down...", SidebarButton::btnCountDown, "CountDownTimerViewController", true},
        {"Global Scheduler...", SidebarButton::btnGlobalScheduler, "GlobalSchedulerViewController",
         false},
    };
    for (const Item& item : items) {
        for (Before before : {Before::sidebar, Before::preferencesReopening, Before::theItem,
                              Before::theItemThenTheSidebar}) {
            SCOPED_TRACE(testing::Message()
                         << item.title << ", opened before: " << static_cast<int>(before));
            // Each combination launches a fresh app and quits it at the end, so no window state
            // carries over.
            AppDelegate& app = harness.launch();
            SettingsWindowHost& settings = app.settingsWindow();
            const QString title = QString::fromLatin1(item.title);
            switch (before) {
                case Before::sidebar:
                    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Preferences...")));
                    settings.button(item.button)->click();
                    break;
                case Before::preferencesReopening:
                    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Preferences...")));
                    settings.button(item.button)->click();
                    settings.window()->close();
                    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Preferences...")));
                    break;
                case Before::theItem:
                    ASSERT_NO_FATAL_FAILURE(choose(title));
                    break;
                case Before::theItemThenTheSidebar:
                    ASSERT_NO_FATAL_FAILURE(choose(title));
                    settings.button(SidebarButton::btnMenuItems)->click();
                    settings.button(item.button)->click();
                    break;
            }
            ASSERT_TRUE(settings.window()->isVisible());
            ASSERT_EQ(settings.returnViewControllerName(), QString::fromLatin1(item.pane));

            ASSERT_NO_FATAL_FAILURE(choose(title));
            // The window closes only when a toggling item opened the pane itself. For example,
            // "Count Down..." chosen twice in a row closes the window, but after the sidebar
            // reselected its pane the second choice leaves it open.
            const bool closes = item.toggles && before == Before::theItem;
            EXPECT_EQ(settings.window()->isVisible(), !closes);
            if (!closes) {
                EXPECT_EQ(settings.returnViewControllerName(), QString::fromLatin1(item.pane));
                // Opened by the item this time: chosen once more, it closes what it opened.
                ASSERT_NO_FATAL_FAILURE(choose(title));
                // After the non-closing choice the item has opened the pane, so a toggling item
                // now closes the window, while "Global Scheduler..." keeps it visible.
                EXPECT_EQ(settings.window()->isVisible(), !item.toggles);
            }
            settings.window()->close();
            harness.quit();
        }
    }
}

}  // namespace

}  // namespace talvor
