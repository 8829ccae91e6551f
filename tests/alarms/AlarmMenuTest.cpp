/*
 * Tests for the alarm menu controller. Each test attaches controller_ to a RecordingHost through
 * awakeFromNib, then builds or saves alarms with the fixture's helpers. It drives the controller
 * through menu actions, quick-alarm makers or the fake scheduler. It then compares the menu,
 * flattened by tree into indented text lines, with the expected lines, and reads the alarm clock,
 * SavedAlarms and the defaults_ store to check what was scheduled or stored. The fixture turns the
 * shared showAlarm setting on for each test, and TearDown turns it off and detaches the host.
 */
#include "AlarmsTestSupport.h"

#include "alarms/AlarmMenuController.h"
#include "alarms/AlarmSetPreController.h"
#include "alarms/SavedAlarms.h"
#include "alarms/TimeTexts.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Menu.h"
#include "platform/MenuMirror.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace talvor::test {
namespace {

// Host double: it keeps the menu the controller hands to addItem and records each showAlarmEditor
// call by name, so tests can inspect the built menu and count editor requests.
class RecordingHost : public AlarmMenuHost {
  public:
    void addItem(std::shared_ptr<platform::Menu> alarmMenu) override {
        // Each call replaces the held menu, so calling awakeFromNib again with the same host
        // leaves the newest menu here.
        menu = std::move(alarmMenu);
    }
    void showAlarmEditor() override { calls << QStringLiteral("showAlarmEditor"); }

    std::shared_ptr<platform::Menu> menu;
    // Names are appended in call order; CreatingAnAlarmOpensItsSettingsPane expects exactly one
    // entry even after a later editAlarm.
    QStringList calls;
};

// The menu as indented lines: a two-part title as its text, a separator as "---", an item
// with an action marked "*".
void dump(const platform::Menu& menu, int depth, QStringList& lines) {
    // The walk is depth-first, so a submenu's lines come right after their parent, indented two
    // spaces deeper, e.g. "Mon, 5:05 PM Bus" followed by "  Edit... *".
    for (const auto& item : menu.itemArray()) {
        // The plain title is used only when the attributed string is empty.
        QString text = item->isSeparatorItem() ? QStringLiteral("---")
                       : item->attributedTitle().string().isEmpty()
                           ? item->title()
                           : item->attributedTitle().string();
        // A line without the marker, such as a heading or "Timer...", has no action and cannot be
        // performed.
        if (item->hasAction()) {
            text += QStringLiteral(" *");
        }
        // The indent is two spaces per level, so depth 1 gives "  5 min *".
        lines << QString(depth * 2, QLatin1Char(' ')) + text;
        if (item->submenu()) {
            dump(*item->submenu(), depth + 1, lines);
        }
    }
}

// The dump starts at depth 0, so top-level items have no indent.
QStringList tree(const platform::Menu& menu) {
    QStringList lines;
    dump(menu, 0, lines);
    return lines;
}

// Expected tail of every full top-level dump: "Timer..." itself has no action, and its submenu
// holds ten lengths matching the ten createAlarmNm makers tested in
// EveryQuickAlarmRingsInItsMinutes.
const QStringList kTimer = {"Timer...",   "  1 min *",  "  2 min *",  "  3 min *",
                            "  4 min *",  "  5 min *",  "  10 min *", "  15 min *",
                            "  20 min *", "  30 min *", "  45 min *"};

class alarmsMenu : public AlarmsTest {
  protected:
    void SetUp() override {
        AlarmsTest::SetUp();
        // With showAlarm on, awakeFromNib fills the menu;
        // AMenuMadeWhileAlarmsWereHiddenIsFilledWhenItOpens shows that with it off the menu starts
        // empty.
        TalvorTimeSettings::sharedInstance().showAlarm = true;
    }
    void TearDown() override {
        // Detaching with nullptr comes before the base teardown;
        // TheAlarmItemTakesRoomOnlyWhileThereAreAlarms shows that this drops the status item and
        // that the host is not called afterwards.
        controller_.awakeFromNib(nullptr);
        // The setting lives on a shared instance, so it is reset here to keep it from leaking into
        // later tests.
        TalvorTimeSettings::sharedInstance().showAlarm = false;
        AlarmsTest::TearDown();
    }
    // Tests call this after changing alarms behind an attached menu, and the dumps that follow
    // show the menu rebuilt.
    void post() {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("ZephyrelMainMenuWillAppear"));
    }
    RecordingHost host;
};

// With nothing saved or scheduled, the heading is followed by the "No Alarms" placeholder and
// there is no "Inactive alarms:" section.
TEST_F(alarmsMenu, WithoutAlarmsTheMenuOffersToCreateOne) {
    controller_.awakeFromNib(&host);
    ASSERT_NE(host.menu, nullptr);
    EXPECT_EQ(
        tree(*host.menu),
        QStringList({"Active alarms:", "No Alarms", "---", "Create alarm... *", "---"}) + kTimer);
    // The quick-alarm submenu carries its own title, "Pre", which differs from the "Timer..." item
    // that opens it.
    EXPECT_EQ(host.menu->itemWithTitle(QStringLiteral("Timer..."))->submenu()->title(),
              QStringLiteral("Pre"));
}

// Active alarms are listed by ring time: Bus (Monday) was scheduled after Tea (Tuesday) but is
// listed first.
TEST_F(alarmsMenu, TwoActiveAndOneSavedAlarm) {
    auto saved = dateAlarm(at("2024-03-06T06:15:00"));
    saved->setTitle(QStringLiteral("Gym"));
    saved->setIsExisInActiveAlarmList(true);
    auto unlisted = dateAlarm(at("2024-03-06T06:15:00"));
    unlisted->setTitle(QStringLiteral("Not saved by the user"));
    // Only the first alarm has the list flag set, so "Not saved by the user" is stored but never
    // shown.
    SavedAlarms::save({saved, unlisted});
    controller_.awakeFromNib(&host);
    auto tea = dateAlarm(at("2024-03-05T07:30:00"));
    tea->setTitle(QStringLiteral("Tea"));
    controller_.scheduleAlarm(tea);
    auto bus = dateAlarm(at("2024-03-04T17:05:00"));
    bus->setTitle(QStringLiteral("Bus"));
    controller_.scheduleAlarm(bus);
    post();
    // Active lines have no action of their own and offer Save; the saved line has an action itself
    // and offers Set instead of Save.
    EXPECT_EQ(tree(*host.menu),
              QStringList({"Active alarms:", "Mon, 5:05 PM Bus", "  Edit... *", "  Clear *",
                           "  Save *", "Tue, 7:30 AM Tea", "  Edit... *", "  Clear *", "  Save *",
                           "---", "Create alarm... *", "---", "Inactive alarms:",
                           "Wed, 6:15 AM Gym *", "  Set *", "  Edit... *", "  Clear *", "---"}) +
                  kTimer);
    // The item's own menu lists the active alarms only.
    EXPECT_EQ(tree(*controller_.activeAlarmMenu()),
              QStringList({"Mon, 5:05 PM Bus", "  Edit... *", "  Clear *", "  Save *",
                           "Tue, 7:30 AM Tea", "  Edit... *", "  Clear *", "  Save *"}));
}

// The fixture's clock reads 10:00, so the 5-minute quick alarm rings at 10:05.
TEST_F(alarmsMenu, AQuickAlarmIsTitledByItsTimeToGoAndCannotBeSaved) {
    controller_.awakeFromNib(&host);
    platform::Menu& quick = *host.menu->itemWithTitle(QStringLiteral("Timer..."))->submenu();
    // The index is looked up by the plain "5 min" title; the dump shows the same item as "  5 min
    // *".
    quick.performActionForItemAtIndex(quick.indexOfItemWithTitle(QStringLiteral("5 min")));
    EXPECT_EQ(tree(*host.menu).mid(0, 4),
              QStringList({"Active alarms:", "In 5 min at 10:05 AM", "  Edit... *", "  Clear *"}));
    EXPECT_EQ(tree(*host.menu)[4], QStringLiteral("---"));
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
    const Alarm& made = *alarmClock().allAlarms().front();
    EXPECT_TRUE(made.isDefaultAlarm());
    EXPECT_EQ(made.snoozeTime(), 5);
    EXPECT_EQ(made.title(), QStringLiteral("default"));
    EXPECT_TRUE(made.soundPath().endsWith(QStringLiteral("/Ping.ogg")));
    EXPECT_EQ(wall(made.time()), QStringLiteral("2024-03-04T10:05:00"));
    // Kept as the one saved quick alarm, replaced by the next.
    controller_.createAlarm1m();
    const AlarmList saved = SavedAlarms::load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front()->ringWithinUnits(), 1);
    EXPECT_EQ(tree(*host.menu)[1], QStringLiteral("In 1 min at 10:01 AM"));
}

TEST_F(alarmsMenu, EveryQuickAlarmRingsInItsMinutes) {
    controller_.awakeFromNib(&host);
    // Each maker is a member-function pointer paired with its length. After each call, the front
    // alarm must ring 60 × minutes seconds from now, e.g. 10 gives 600 seconds. The clock is not
    // advanced in the loop.
    const std::vector<std::pair<void (AlarmMenuController::*)(), int>> makers = {
        {&AlarmMenuController::createAlarm1m, 1},   {&AlarmMenuController::createAlarm2m, 2},
        {&AlarmMenuController::createAlarm3m, 3},   {&AlarmMenuController::createAlarm4m, 4},
        {&AlarmMenuController::createAlarm5m, 5},   {&AlarmMenuController::createAlarm10m, 10},
        {&AlarmMenuController::createAlarm15m, 15}, {&AlarmMenuController::createAlarm20m, 20},
        {&AlarmMenuController::createAlarm30m, 30}, {&AlarmMenuController::createAlarm45m, 45}};
    for (const auto& [maker, minutes] : makers) {
        (controller_.*maker)();
        EXPECT_EQ(alarmClock().allAlarms().front()->time(),
                  clock_.now().addingTimeInterval(60.0 * minutes))
            << minutes;
    }
}

TEST_F(alarmsMenu, SaveFromTheMenuStoresTheAlarmEvenWhenItsTitleIsGone) {
    controller_.awakeFromNib(&host);
    auto tea = dateAlarm(at("2024-03-05T07:30:00"));
    tea->setTitle(QStringLiteral("Tea"));
    controller_.scheduleAlarm(tea);
    post();
    // This is a precondition: nothing is stored until the Save command below runs.
    ASSERT_FALSE(SavedAlarms::exists());
    // Index 1 is the first line under "Active alarms:", here Tea's line, whose submenu holds its
    // commands.
    platform::Menu& commands = *host.menu->itemAtIndex(1)->submenu();
    commands.performActionForItemAtIndex(commands.indexOfItemWithTitle(QStringLiteral("Save")));
    const AlarmList saved = SavedAlarms::load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front()->title(), QStringLiteral("Tea"));
    // Saving from the menu sets the list flag, so the copy appears as an inactive line with its
    // own action.
    EXPECT_TRUE(saved.front()->isExisInActiveAlarmList());
    EXPECT_TRUE(tree(*host.menu).contains(QStringLiteral("Tue, 7:30 AM Tea *")));

    // Its "Clear" under "Inactive alarms:" deletes the saved one, not the active one.
    const int savedLine = host.menu->indexOfItemWithTitle(QStringLiteral("Inactive alarms:")) + 1;
    platform::Menu& savedCommands = *host.menu->itemAtIndex(savedLine)->submenu();
    savedCommands.performActionForItemAtIndex(
        savedCommands.indexOfItemWithTitle(QStringLiteral("Clear")));
    EXPECT_TRUE(SavedAlarms::load().empty());
    // Only the stored copy is removed; the scheduled Tea still rings.
    EXPECT_EQ(alarmClock().allAlarms().size(), 1u);
}

TEST_F(alarmsMenu, ASavedAlarmIsActivatedFromTheMenu) {
    auto saved = dateAlarm(at("2024-03-06T06:15:00"));
    saved->setTitle(QStringLiteral("Gym"));
    saved->setIsExisInActiveAlarmList(true);
    SavedAlarms::save({saved});
    controller_.awakeFromNib(&host);
    // This performs the saved line's own action, not its Set command. It schedules the alarm with
    // the controller as delegate and shows the status view.
    host.menu->performActionForItemAtIndex(
        host.menu->indexOfItemWithTitle(QStringLiteral("Inactive alarms:")) + 1);
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
    EXPECT_EQ(alarmClock().allAlarms().front()->title(), QStringLiteral("Gym"));
    EXPECT_EQ(alarmClock().allAlarms().front()->delegate(), &controller_);
    EXPECT_TRUE(controller_.statusView().isShown());
}

// In a Qt menu a line with a submenu only opens it: a saved alarm is set again by its
// submenu's first command, one click away, as the user reaches it in the real QMenu.
TEST_F(alarmsMenu, ASavedAlarmIsSetAgainThroughTheQtMenu) {
    auto saved = dateAlarm(at("2024-03-06T06:15:00"));
    saved->setTitle(QStringLiteral("Gym"));
    saved->setIsExisInActiveAlarmList(true);
    SavedAlarms::save({saved});
    controller_.awakeFromNib(&host);
    // The mirror's actions line up with host.menu by index, so the same heading + 1 position
    // reaches Gym's QAction.
    platform::MenuMirror mirror(host.menu);
    const int line = host.menu->indexOfItemWithTitle(QStringLiteral("Inactive alarms:")) + 1;
    QAction* gym = mirror.actionAt(line);
    ASSERT_NE(gym, nullptr);
    ASSERT_NE(gym->menu(), nullptr) << "the line opens its commands";
    const QList<QAction*> commands = gym->menu()->actions();
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.front()->text(), QStringLiteral("Set"));
    EXPECT_TRUE(commands.front()->isEnabled());

    // Triggering the QAction goes through Qt; processEvents lets pending events run before the
    // clock is read.
    commands.front()->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
    EXPECT_EQ(alarmClock().allAlarms().front()->title(), QStringLiteral("Gym"));
    // The saved moment, Wednesday 06:15, is still ahead of Monday 10:00, so it is kept unchanged.
    EXPECT_EQ(alarmClock().allAlarms().front()->time(), at("2024-03-06T06:15:00"));
}

// A saved date or weekday alarm whose moment has passed, set again, waits for that moment's
// next coming (as the editor's Set does) instead of ringing at once. Now is Monday
// 2024-03-04 10:00.
TEST_F(alarmsMenu, ASavedAlarmWhoseMomentPassedIsSetForItsNextComing) {
    // Builds a weekday alarm with row 2, its run time and the Monday and Wednesday flags.
    const auto weekday = [](const char* time, bool monday, bool wednesday) {
        auto a = Alarm::initWithTime(at(time), QStringLiteral("weekday"));
        a->setSelRowNo(2);
        a->setRunTime(at(time));
        a->setIsRunOnMon(monday);
        a->setIsRunOnWed(wednesday);
        return a;
    };
    struct Case {
        const char* what;
        std::shared_ptr<Alarm> saved;
        const char* rings;
    };
    // Traced from Monday 10:00. 1 March 08:00 has passed and today's 08:00 is gone, so it rings 5
    // March. Yesterday's noon becomes today's 12:00. A Wednesday alarm moves to 6 March. A Monday
    // 09:00 has passed today, so it moves to 11 March.
    const Case cases[] = {
        {"a date days ago, its time gone today", dateAlarm(at("2024-03-01T08:00:00")),
         "2024-03-05T08:00:00"},
        {"yesterday, its time still to come today", dateAlarm(at("2024-03-03T12:00:00")),
         "2024-03-04T12:00:00"},
        {"a date to come stays", dateAlarm(at("2024-03-06T06:15:00")), "2024-03-06T06:15:00"},
        {"a Wednesday gone", weekday("2024-02-28T07:00:00", false, true), "2024-03-06T07:00:00"},
        {"a Monday whose time passed today", weekday("2024-02-26T09:00:00", true, false),
         "2024-03-11T09:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All scheduled alarms are removed from a copy taken first, so each case starts with an
        // empty clock and the size check below counts only this case's alarm.
        const AlarmList before = alarmClock().allAlarms();
        for (const auto& gone : before) {
            alarmClock().removeAlarm(gone.get());
        }
        c.saved->setTitle(QStringLiteral("Gym"));
        c.saved->setIsExisInActiveAlarmList(true);
        SavedAlarms::save({c.saved});
        // Attaching again with the same host builds a fresh menu that picks up this case's saved
        // list.
        controller_.awakeFromNib(&host);
        post();
        const int line = host.menu->indexOfItemWithTitle(QStringLiteral("Inactive alarms:")) + 1;
        // A missing heading gives indexOf -1, so line would be 0; this guard stops the test from
        // reading the wrong line.
        ASSERT_GT(line, 0);
        platform::Menu& commands = *host.menu->itemAtIndex(line)->submenu();
        commands.performActionForItemAtIndex(commands.indexOfItemWithTitle(QStringLiteral("Set")));
        ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
        EXPECT_EQ(wall(alarmClock().allAlarms().front()->time()), QString::fromLatin1(c.rings));
    }
}

// A saved relative alarm rings its interval after it is set again: its line says so, and
// does not move with the clock. Saved alarms that are not listed leave no heading behind.
TEST_F(alarmsMenu, SavedLinesSayWhenTheyWouldRingAndTheHeadingNeedsOne) {
    // As the expected lines show, the flag picks the unit: 10 with true reads "10 min", while 2
    // and 1 with false read in hours. Setting the repeat flag turns Walk's text into "Every 2
    // hours".
    auto tea = relativeAlarm(10, true, at("2024-03-04T09:00:00"));
    tea->setTitle(QStringLiteral("Tea"));
    tea->setIsExisInActiveAlarmList(true);
    auto walk = relativeAlarm(2, false, at("2024-03-04T09:00:00"));
    walk->setTitle(QStringLiteral("Walk"));
    walk->setShouldRepeat(true);
    walk->setIsExisInActiveAlarmList(true);
    auto nap = relativeAlarm(1, false, at("2024-03-04T09:00:00"));
    nap->setTitle(QStringLiteral("Nap"));
    nap->setIsExisInActiveAlarmList(true);
    SavedAlarms::save({tea, walk, nap});
    controller_.awakeFromNib(&host);
    const QStringList listed = {"Inactive alarms:", "In 10 min Tea *", "  Set *",
                                "  Edit... *",      "  Clear *",       "Every 2 hours Walk *",
                                "  Set *",          "  Edit... *",     "  Clear *",
                                "In 1 hour Nap *",  "  Set *",         "  Edit... *",
                                "  Clear *"};
    const auto savedPart = [&] {
        const QStringList all = tree(*host.menu);
        const qsizetype from = all.indexOf(QStringLiteral("Inactive alarms:"));
        // The lambda returns an empty list when the heading is absent, so the comparison fails
        // plainly instead of slicing from -1.
        return from < 0 ? QStringList() : all.mid(from, listed.size());
    };
    EXPECT_EQ(savedPart(), listed);
    // The clock moves 7 minutes, yet the texts still give the full interval measured from a future
    // Set, not from the saved 09:00.
    clock_.advance(7 * 60.0);
    post();
    EXPECT_EQ(savedPart(), listed) << "the lines do not move with the clock";

    auto unlisted = dateAlarm(at("2024-03-06T06:15:00"));
    unlisted->setTitle(QStringLiteral("Preset"));
    // This save replaces all three listed alarms with a single unlisted one, so after rebuilding
    // there is no heading and the placeholder returns.
    SavedAlarms::save({unlisted});
    post();
    EXPECT_EQ(
        tree(*host.menu),
        QStringList({"Active alarms:", "No Alarms", "---", "Create alarm... *", "---"}) + kTimer);
}

TEST_F(alarmsMenu, WithAlarmsHiddenTheMenuIsLeftAsItIs) {
    controller_.awakeFromNib(&host);
    const QStringList before = tree(*host.menu);
    // With alarms hidden, the posted rebuild must leave the top-level lines exactly as captured
    // above.
    TalvorTimeSettings::sharedInstance().showAlarm = false;
    controller_.scheduleAlarm(dateAlarm(at("2024-03-05T07:30:00")));
    post();
    EXPECT_EQ(tree(*host.menu), before);
    // The alarm item's menu still follows the alarms.
    EXPECT_EQ(controller_.activeAlarmMenu()->numberOfItems(), 1);
}

// A menu built while hidden has no items; opening it with showAlarm back on fills it.
// notifyDidClose pairs with the open.
TEST_F(alarmsMenu, AMenuMadeWhileAlarmsWereHiddenIsFilledWhenItOpens) {
    TalvorTimeSettings::sharedInstance().showAlarm = false;
    controller_.awakeFromNib(&host);
    EXPECT_EQ(host.menu->numberOfItems(), 0);
    TalvorTimeSettings::sharedInstance().showAlarm = true;
    host.menu->notifyWillOpen();
    EXPECT_EQ(tree(*host.menu).front(), QStringLiteral("Active alarms:"));
    host.menu->notifyDidClose();
}

TEST_F(alarmsMenu, CreatingAnAlarmOpensItsSettingsPane) {
    controller_.awakeFromNib(&host);
    // "Create alarm..." reaches the host through showAlarmEditor.
    host.menu->performActionForItemAtIndex(
        host.menu->indexOfItemWithTitle(QStringLiteral("Create alarm...")));
    EXPECT_EQ(host.calls, (QStringList{"showAlarmEditor"}));

    // Once the host is gone, nothing calls it.
    controller_.awakeFromNib(nullptr);
    // The host is detached, so editAlarm must not add a second call.
    controller_.editAlarm();
    EXPECT_EQ(host.calls.size(), 1);
}

TEST_F(alarmsMenu, TheAlarmItemTakesRoomOnlyWhileThereAreAlarms) {
    controller_.awakeFromNib(&host);
    ASSERT_NE(controller_.statusItem(), nullptr);
    // The status item displays the controller's own status view, which stays hidden until an alarm
    // is accepted.
    EXPECT_EQ(controller_.statusItem()->view().get(), &controller_.statusView());
    EXPECT_FALSE(controller_.statusView().isShown());
    auto tea = dateAlarm(at("2024-03-04T10:45:00"));
    tea->setTitle(QStringLiteral("Tea"));
    controller_.acceptedAlarm(tea);
    EXPECT_TRUE(controller_.statusView().isShown());
    // Tea is 45 minutes after 10:00, so the angle is 45; one scheduler minute later it is 44.
    EXPECT_EQ(controller_.statusView().durationAngle(), 45);
    EXPECT_EQ(controller_.statusItem()->toolTip(), QStringLiteral("In 45 min at 10:45 AM: Tea"));
    // The wedge follows the minutes; the tip counts a started minute as a whole one.
    scheduler_.advanceBy(60.0);
    EXPECT_EQ(controller_.statusView().durationAngle(), 44);
    // Worked: after 60 + 25 s, 2615 s remain, which reads "In 44 min". After another 43 minutes,
    // 35 s remain, which reads "In 1 min". After 25 s more, 10 s remain, still "In 1 min".
    for (const auto& [wait, tip] :
         std::vector<std::pair<double, const char*>>{{25.0, "In 44 min at 10:45 AM: Tea"},
                                                     {60.0 * 43, "In 1 min at 10:45 AM: Tea"},
                                                     {25.0, "In 1 min at 10:45 AM: Tea"}}) {
        scheduler_.advanceBy(wait);
        EXPECT_EQ(controller_.statusItem()->toolTip(), QString::fromLatin1(tip));
    }
    // Clearing the only alarm hides the view; detaching the host afterwards removes the status
    // item entirely.
    controller_.clearFromMenu(tea);
    EXPECT_FALSE(controller_.statusView().isShown());
    controller_.awakeFromNib(nullptr);
    EXPECT_EQ(controller_.statusItem(), nullptr);
}

// While alarms ring the tip says so, each with the time it began; snoozed, the count-down
// to its next ring is back.
TEST_F(alarmsMenu, TheItemsTipTellsOfTheAlarmsRingingNow) {
    controller_.awakeFromNib(&host);
    auto tea = dateAlarm(at("2024-03-04T10:02:00"));
    tea->setTitle(QStringLiteral("Tea time"));
    tea->setSnoozeTime(5);
    auto soup = dateAlarm(at("2024-03-04T10:03:00"));
    soup->setTitle(QStringLiteral("Soup"));
    controller_.acceptedAlarm(tea);
    controller_.acceptedAlarm(soup);
    const auto tip = [&] { return controller_.statusItem()->toolTip(); };
    EXPECT_EQ(tip(), QStringLiteral("In 2 min at 10:02 AM: Tea time"));
    // 140 s after 10:00 is 10:02:20, past Tea's 10:02; one more minute, to 10:03:20, passes Soup's
    // 10:03.
    scheduler_.advanceBy(120.0 + 20.0);
    ASSERT_TRUE(tea->isTriggered());
    EXPECT_EQ(tip(), QStringLiteral("Ringing since 10:02 AM: Tea time"));
    scheduler_.advanceBy(60.0);
    ASSERT_TRUE(soup->isTriggered());
    // Ringing alarms are joined by newlines in the order they began.
    EXPECT_EQ(tip(), QStringLiteral("Ringing since 10:02 AM: Tea time\n"
                                    "Ringing since 10:03 AM: Soup"));

    SnoozeWindowController* teaWindow = controller_.snoozeWindowFor(tea.get());
    ASSERT_NE(teaWindow, nullptr);
    // Snoozing Tea's window removes its "Ringing since" line, while Soup keeps ringing.
    controller_.snoozeWindowDidSnooze(*teaWindow);
    EXPECT_EQ(tip(), QStringLiteral("Ringing since 10:03 AM: Soup"));
    SnoozeWindowController* soupWindow = controller_.snoozeWindowFor(soup.get());
    ASSERT_NE(soupWindow, nullptr);
    controller_.snoozeWindowDidClear(*soupWindow);
    scheduler_.advanceBy(1.0);
    // Once nothing rings, the tip is Tea's snoozed time formatted by formatTime2 plus its title,
    // without the "In … min at" count-down.
    EXPECT_EQ(tip(), formatTime2(tea->time()) + QStringLiteral(": Tea time")) << "snoozed";
    controller_.clearFromMenu(tea);
    // Tea is cleared and the host detached so nothing scheduled outlives the test.
    controller_.awakeFromNib(nullptr);
}

// A quick timer's stored title is a key: the user sees and hears its length instead.
TEST_F(alarmsMenu, AQuickTimerIsNamedAfterItsLengthWhereverItIsShown) {
    controller_.awakeFromNib(&host);
    // The stored title is "default" (see AQuickAlarmRewritesTheFirstSavedDefaultOnly), but the tip
    // shows the length.
    controller_.createPreAlarm(5);
    ASSERT_NE(controller_.statusItem(), nullptr);
    EXPECT_TRUE(controller_.statusItem()->toolTip().endsWith(QStringLiteral(": Timer, 5 min")))
        << controller_.statusItem()->toolTip().toStdString();
    // Advancing 300 s reaches the 5-minute mark; the one notification shown carries the same
    // length text.
    scheduler_.advanceBy(300.0);
    ASSERT_TRUE(alarmClock().allAlarms().front()->isTriggered());
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].informativeText, QStringLiteral("Timer, 5 min"));
    controller_.clearFromMenu(alarmClock().allAlarms().front());
    controller_.awakeFromNib(nullptr);
}

// The quick alarm keeps one saved alarm titled "default": the first of that title is
// rewritten in place, the others and the order stay.
TEST_F(alarmsMenu, AQuickAlarmRewritesTheFirstSavedDefaultOnly) {
    // Builds a bare alarm with only a title and a unit count, enough to tell saved entries apart.
    const auto titled = [](const char* title, int64_t minutes) {
        auto a = Alarm::create();
        a->setTitle(QString::fromLatin1(title));
        a->setRingWithinUnits(minutes);
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int64_t>> before;
        std::vector<std::pair<const char*, int64_t>> after;
    };
    // Only the first "default" entry takes the new 10. A second "default" keeps 7. An empty store
    // gains a single entry.
    const Case cases[] = {
        {"no saved alarms", {}, {{"default", 10}}},
        {"default at index 2",
         {{"Tea", 3}, {"Gym", 4}, {"default", 2}, {"Soup", 5}},
         {{"Tea", 3}, {"Gym", 4}, {"default", 10}, {"Soup", 5}}},
        {"two defaults",
         {{"Tea", 3}, {"default", 1}, {"Gym", 4}, {"default", 7}},
         {{"Tea", 3}, {"default", 10}, {"Gym", 4}, {"default", 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store. Only cases with entries save a list first, and
        // that save must succeed.
        defaults_.removeObjectForKey(QStringLiteral("StoredAlarmsKey"));
        if (!c.before.empty()) {
            AlarmList list;
            for (const auto& [title, minutes] : c.before) {
                list.push_back(titled(title, minutes));
            }
            ASSERT_TRUE(SavedAlarms::save(list));
        }
        controller_.createPreAlarm(10);
        const AlarmList saved = SavedAlarms::load();
        ASSERT_EQ(saved.size(), c.after.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(saved[i]->title(), QString::fromLatin1(c.after[i].first)) << i;
            EXPECT_EQ(saved[i]->ringWithinUnits(), c.after[i].second) << i;
        }
        const auto preset = alarmClock().allAlarms().front();
        EXPECT_EQ(preset->title(), QStringLiteral("default"));
        // The quick alarm is a default alarm counted in minutes with sound, snoozes 5, and rings
        // 600 s from now, i.e. 10 minutes.
        EXPECT_TRUE(preset->isDefaultAlarm() && preset->isMinuteUnits() && preset->isPlaySound());
        EXPECT_EQ(preset->snoozeTime(), 5);
        EXPECT_EQ(preset->time(), clock_.now().addingTimeInterval(600.0));
        EXPECT_EQ(preset->delegate(), &controller_);
    }
}

// Saved alarms that cannot be read are kept as they are, with a copy: the quick alarm still
// rings, and nothing set later overwrites them.
TEST_F(alarmsMenu, AnUnreadableSavedListIsKeptAndBackedUp) {
    // These stored bytes are not a list SavedAlarms can read.
    const QByteArray garbage("bplist00 not an archive of alarms");
    defaults_.setObject(QVariant(garbage), QStringLiteral("StoredAlarmsKey"));
    controller_.createPreAlarm(5);

    // The unread bytes stay under the original key, and an exact copy is written under
    // kUnreadableBackupKey.
    EXPECT_EQ(defaults_.objectForKey(QStringLiteral("StoredAlarmsKey")).toByteArray(), garbage);
    EXPECT_EQ(defaults_.objectForKey(SavedAlarms::kUnreadableBackupKey).toByteArray(), garbage);
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u) << "the quick alarm rings all the same";

    auto tea = dateAlarm(at("2024-03-05T07:30:00"));
    tea->setTitle(QStringLiteral("Tea"));
    // While the store is unreadable, update and remove report failure, and saveFromMenu leaves the
    // stored bytes as they were.
    EXPECT_FALSE(SavedAlarms::updateAlarmList(*tea, true));
    EXPECT_FALSE(SavedAlarms::remove(QStringLiteral("default")));
    controller_.saveFromMenu(tea);
    EXPECT_EQ(defaults_.objectForKey(QStringLiteral("StoredAlarmsKey")).toByteArray(), garbage);
    EXPECT_TRUE(SavedAlarms::load().empty());

    // Where they would be listed, the menu says they cannot be read.
    controller_.awakeFromNib(&host);
    post();
    const QStringList lines = tree(*host.menu);
    const qsizetype heading = lines.indexOf(QStringLiteral("Inactive alarms:"));
    ASSERT_GE(heading, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.value(heading + 1), QStringLiteral("Cannot be read (see Create alarm...)"));
}

}  // namespace
}  // namespace talvor::test
