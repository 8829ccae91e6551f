/*
 * Drives the break reminder timer through its menu, its sheet and its clock, all on a fake clock
 * and a manual scheduler, and checks when breaks start and end, what the sheet shows, which sounds
 * play and when reminders stop. BreakWorld builds a BreakTimer wired to a real time menu, a
 * settings window of its own and fake sound players. Tests move time with advanceTo, which lets
 * the scheduler run whatever falls due up to that instant. They read the outcome through sheet(),
 * isStop(), repeatCounter(), the Take 5 submenu and the recorded state changes. Preferences go
 * into an in-memory domain before anything is built, and most tests keep the defaults of
 * BreakPrefs.
 */
#include "alarms/AlarmsKeys.h"
#include "alarms/CustomModalWindowController.h"
#include "alarms/TalvorTakeABreakSettings.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "services/SoundFadeOut.h"
#include "shell/BreakTimer.h"
#include "shell/TimeMenu.h"
#include "shell/WorldClockItems.h"
#include "support/FakeClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/ManualScheduler.h"
#include "support/ScopedPreferences.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace talvor {
namespace {

using test::FakeSoundPlayer;

// Both sound paths are made readable by BreakWorld, each as a 30 s sound, so any play of them is
// recorded; the paths are not files.
const QString kStartSound = QStringLiteral("/sounds/Break Start.aiff");
const QString kEndSound = QStringLiteral("/sounds/Break End.aiff");

// Defaults used by most tests: the timings below give a work period of 120 s, a break of 60 s and
// three breaks before reminders stop by themselves.
struct BreakPrefs {
    qint32 frequency = 2;
    qint32 duration = 1;
    qint32 repeat = 3;
    QString soundPath = kStartSound;
    QString durationSoundPath = kEndSound;
    bool showTake5 = true;
};

// Writes every break setting into the shared preference domain, so it has to run while a
// BreakWorld's memory domain is installed; tests that change a setting mid-run write the key
// directly instead.
void writePrefs(const BreakPrefs& p) {
    using namespace PreferenceDomain;
    writeInteger(keys::TalvorTakeABreakFrequency, p.frequency);
    writeInteger(keys::TalvorTakeABreakDuration, p.duration);
    writeInteger(keys::TalvorTakeABreakRepeat, p.repeat);
    writeText(keys::TalvorTakeABreakSoundPath, p.soundPath);
    writeText(keys::TalvorTakeADurationSoundPath, p.durationSoundPath);
    // The flag that keeps the feature shown; writing it false makes the next due break stop the
    // reminders instead (see HidingTheFeatureStopsRemindersAtTheNextBreak).
    writeFlag(QStringLiteral("take5Show"), p.showTake5);
}

// The break timer wired as the application delegate wires it: its state goes to a real time
// menu, its sheet onto a settings window of its own, its sounds to fake players on the
// scheduler's time.
class BreakWorld {
  public:
    explicit BreakWorld(const BreakPrefs& prefs = {}) {
        // The shared scheduler is set first so that anything made below, sound fade-outs included,
        // schedules on the manual scheduler and the fake clock.
        platform::Scheduler::setShared(&scheduler);
        // Preferences are written before the time settings and the timer are made, so they see
        // these values from the start.
        writePrefs(prefs);
        time.emplace();
        sounds.addSound(kStartSound, 30.0);
        sounds.addSound(kEndSound, 30.0);
        // The world-clock items are needed only because the time menu is built over them; the
        // lambda always reports zero and no actions are set.
        worldClocks.emplace(
            *menu, *time, clock, [] { return 0u; }, WorldClockItems::Actions{});
        // These actions capture this and dereference breaks, which is made only at the end of the
        // constructor; they run only when a menu item is chosen later.
        TimeMenu::Actions actions;
        actions.enableTake5 = [this] { breaks->enableTake5(); };
        actions.disableTake5 = [this] { breaks->disableTake5(); };
        actions.showTake5Prefrences = [this] { breaks->showTake5Prefrences(); };
        timeMenu.emplace(*menu, *time, *worldClocks, nullptr, actions);
        // The menu starts in the stopped state, so the first Take 5 submenu offers Start, matching
        // a fresh timer that is stopped.
        timeMenu->isStop = true;
        timeMenu->DrawTimeMenuItems();
        BreakTimer::Hooks hooks;
        // Records each state the timer reports, true meaning stopped, and redraws only the Take 5
        // item, the way the application delegate keeps the menu in step.
        hooks.take5StateChanged = [this](bool isStop) {
            states.push_back(isStop);
            timeMenu->isStop = isStop;
            timeMenu->UpdateMenu(TimeMenu::Take5);
        };
        // Counts the requests to open the preferences pane instead of opening one.
        hooks.showTake5Prefrences = [this] { ++prefsShown; };
        // The sheet hangs from this window, so tests can check its parent and window modality.
        hooks.sheetParent = [this] { return &settingsWindow; };
        breaks.emplace(scheduler, breakSettings, *time, hooks);
    }
    // Teardown order matters: the timer goes first so that none of its timers outlive it, fade-out
    // timers are stopped, tasks still posted are run, and only then is the shared scheduler
    // cleared, before the scheduler member itself is destroyed.
    ~BreakWorld() {
        breaks.reset();
        FadeOut::stopTimers();
        scheduler.runPosted();
        platform::Scheduler::setShared(nullptr);
    }

    // Seconds since kStart on the fake clock; after a clock jump this includes the jump, so later
    // targets must be measured from it.
    double elapsed() const { return clock.now().timeIntervalSinceReferenceDate() - kStart; }
    // Targets are absolute seconds from kStart; the scheduler runs what falls due on the way and
    // the clock ends at that time.
    void advanceTo(double secondsFromStart) {
        scheduler.advanceTo(Date::fromReference(kStart + secondsFromStart));
    }
    // Reads the count-down label, or a marker text when no break is showing, so comparisons never
    // dereference a null sheet.
    QString sheetText() const {
        CustomModalWindowController* sheet = breaks->sheet();
        return sheet == nullptr ? QStringLiteral("(no sheet)") : sheet->showBreakTime->text();
    }
    // The titles of the "Take 5..." submenu, or nothing when the item is not in the menu.
    QStringList take5Menu() const {
        // The item is looked up again on each call because the time menu rebuilds it when the
        // state changes.
        platform::MenuItem* item = menu->itemWithTag(TimeMenu::kTake5Tag);
        QStringList titles;
        if (item != nullptr && item->submenu()) {
            for (const auto& sub : item->submenu()->itemArray()) {
                titles << sub->title();
            }
        }
        return titles;
    }
    void choose(const QString& title) {
        platform::MenuItem* item = menu->itemWithTag(TimeMenu::kTake5Tag);
        ASSERT_NE(item, nullptr);
        for (const auto& sub : item->submenu()->itemArray()) {
            if (sub->title() == title) {
                // The action rebuilds the submenu: keep the item and its action alive.
                std::shared_ptr<platform::MenuItem> chosen = sub;
                platform::MenuAction action = chosen->action();
                action(*chosen);
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }
    // When each sound was started, in seconds from the start.
    std::vector<std::pair<QString, double>> soundStarts() const {
        // Listed player by player, in the order the players were made, each with every time it was
        // played, relative to kStart.
        std::vector<std::pair<QString, double>> out;
        for (const auto& s : sounds.created) {
            for (double t : s->timesOf(FakeSoundPlayer::Kind::Play)) {
                out.emplace_back(s->path(), t - kStart);
            }
        }
        return out;
    }

    // Fixed starting instant of the fake clock; every time in the tests is an offset from it.
    static constexpr double kStart = 762'800'000.0;
    // The in-memory preference domain is the first member, so it exists before any other member
    // reads preferences and is destroyed last.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    test::FakeClock clock{Date::fromReference(kStart)};
    // Members are built in declaration order, so the clock exists before the scheduler that runs
    // on it and the scheduler before the sounds that use it.
    test::ManualScheduler scheduler{clock};
    test::FakeSoundSystem sounds{scheduler};
    TalvorTakeABreakSettings breakSettings;
    std::optional<TalvorTimeSettings> time;
    std::shared_ptr<platform::Menu> menu = platform::Menu::create(QStringLiteral("Time"));
    std::optional<WorldClockItems> worldClocks;
    std::optional<TimeMenu> timeMenu;
    // Stands for the settings window the sheet attaches to; it is never shown.
    QWidget settingsWindow;
    // Kept optional so the timer can be built last, after its hooks are set, and reset first in
    // the destructor.
    std::optional<BreakTimer> breaks;
    // Every state reported through take5StateChanged, in order; true means stopped.
    std::vector<bool> states;
    int prefsShown = 0;
};

// The Take 5 submenu as offered while stopped and while running.
const QStringList kOffersStart{QStringLiteral("Start"), QStringLiteral("Preferences...")};
const QStringList kOffersStop{QStringLiteral("Stop"), QStringLiteral("Preferences...")};

TEST(shellBreakTimer, StartsStoppedAndAWorkPeriodOfTheSetMinutesEndsInABreakSheet) {
    BreakWorld w;
    EXPECT_TRUE(w.breaks->isStop());
    EXPECT_EQ(w.take5Menu(), kOffersStart);
    // An hour passes while stopped and no sheet appears, so no work period runs before Start.
    w.advanceTo(3600);
    EXPECT_EQ(w.breaks->sheet(), nullptr) << "no break while stopped";

    // Start goes through the menu action, which calls enableTake5 on the timer.
    w.choose(QStringLiteral("Start"));
    EXPECT_FALSE(w.breaks->isStop());
    EXPECT_EQ(w.take5Menu(), kOffersStop);
    const double started = w.elapsed();
    // With the default two-minute work period the sheet must not show one second early, then shows
    // at exactly 120 s.
    w.advanceTo(started + 119.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    w.advanceTo(started + 120.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    QWidget* sheet = w.breaks->sheet()->window();
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is parented to the window returned by the sheetParent hook and blocks only that
    // window.
    EXPECT_EQ(sheet->parentWidget(), &w.settingsWindow);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(w.breaks->isWorkPeriodRunning()) << "no work period during a break";
    EXPECT_EQ(w.take5Menu(), kOffersStop);
}

// With the settings window closed the break has no window to hang from: it must not block
// the program's other windows then.
TEST(shellBreakTimer, WithoutAParentTheBreakWindowBlocksNoOtherWindow) {
    // A bare delegate lets the sheet controller be tested without a BreakTimer; its callbacks do
    // nothing.
    struct Delegate : CustomModalWindowDelegate {
        void disableTake5() override {}
        void showTake5Prefrences() override {}
    } delegate;
    QWidget other;
    other.show();
    CustomModalWindowController sheet(delegate);
    // A null parent gives a non-modal window: no modal window or widget is reported by the
    // application afterwards.
    sheet.beginSheet(nullptr, [](int) {});
    ASSERT_TRUE(sheet.isWindowVisible());
    EXPECT_EQ(sheet.window()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Ending the first sheet lets the same controller begin again on a real parent.
    sheet.endSheet(CustomModalWindowController::kDoneReturnCode);

    // On a parent, it blocks that window alone.
    QWidget parent;
    parent.show();
    // With a parent the sheet becomes window-modal and a child of that parent.
    sheet.beginSheet(&parent, [](int) {});
    EXPECT_EQ(sheet.window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.window()->parentWidget(), &parent);
    sheet.endSheet(CustomModalWindowController::kDoneReturnCode);
}

// Default settings: the break shows at 120 s for 60 s, then a new two-minute work period starts
// when the sheet closes at 180 s, so the next break is at 300 s.
TEST(shellBreakTimer, TheSheetCountsDownEachSecondThenTheNextWorkPeriodStarts) {
    BreakWorld w;
    w.breaks->enableTake5();
    w.advanceTo(120.0);
    QStringList texts{w.sheetText()};
    // One label reading per second from 120 to 179: 60 readings, from 1:00 down to 0:01.
    for (int s = 1; s < 60; ++s) {
        w.advanceTo(120.0 + s);
        texts << w.sheetText();
        // The count-down label is kept disabled so it only displays the time.
        EXPECT_FALSE(w.breaks->sheet()->showBreakTime->isEnabled());
    }
    ASSERT_EQ(texts.size(), 60);
    EXPECT_EQ(texts.front(), QStringLiteral("Take a break: 1:00 left"));
    EXPECT_EQ(texts[1], QStringLiteral("Take a break: 0:59 left"));
    EXPECT_EQ(texts[50], QStringLiteral("Take a break: 0:10 left"));
    EXPECT_EQ(texts.back(), QStringLiteral("Take a break: 0:01 left"));
    // No reading repeats, so the label changed on every second.
    EXPECT_EQ(texts.removeDuplicates(), 0);

    // At 180 s the break has run its full 60 s, so it is closed and counted as one of the three
    // repeats.
    w.advanceTo(180.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr) << "closed at 00:00";
    // Only a break that ran its full length is counted.
    EXPECT_EQ(w.breaks->repeatCounter(), 1);
    EXPECT_TRUE(w.breaks->isWorkPeriodRunning());
    EXPECT_FALSE(w.breaks->isStop());
    w.advanceTo(299.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    // The next work period runs from 180 s, so its break is due at 300 s.
    w.advanceTo(300.0);
    ASSERT_NE(w.breaks->sheet(), nullptr) << "the next break, one work period later";
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 1:00 left"));
}

// Setting the clock, forward or back, neither brings a break on nor puts it off, and a break
// counts the seconds that pass.
TEST(shellBreakTimer, ASetClockNeitherBringsOnNorStretchesABreak) {
    // Jumping the fake clock changes wall time without time passing; the timer must count elapsed
    // seconds, so the break still comes 120 s after the jump.
    for (const double jump : {3600.0, -3600.0}) {
        SCOPED_TRACE(jump);
        BreakWorld w;
        w.breaks->enableTake5();
        // The jump happens right after the work period starts.
        w.clock.jumpTo(w.clock.now().addingTimeInterval(jump));
        // Elapsed seconds now include the jump, so later targets are measured from it.
        const double set = w.elapsed();
        w.advanceTo(set + 119.0);
        EXPECT_EQ(w.breaks->sheet(), nullptr) << "the work period's two minutes have not passed";
        w.advanceTo(set + 120.0);
        ASSERT_NE(w.breaks->sheet(), nullptr);
        w.advanceTo(set + 130.0);
        EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 0:50 left"));
        // The clock is set back by the same amount ten seconds into the break, when 0:50 is left.
        w.clock.jumpTo(w.clock.now().addingTimeInterval(-jump));
        const double back = w.elapsed();
        w.advanceTo(back + 1.0);
        EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 0:49 left"));
        // 10 s before the jump plus 50 s after it make the break's full minute, so the sheet is
        // gone and the break counted.
        w.advanceTo(back + 50.0);
        EXPECT_EQ(w.breaks->sheet(), nullptr) << "over after its minute";
        EXPECT_EQ(w.breaks->repeatCounter(), 1);
    }
}

// A sleep of the machine as long as a break is the break: the work period starts again at the
// wake, whether the wake is heard of first or the work period's end, due during the sleep,
// runs first; a break that came due meanwhile counts among the set number. A shorter sleep
// leaves the work period as it was.
TEST(shellBreakTimer, ASleepAsLongAsABreakIsTheBreak) {
    // Each case sleeps at 30 s into the first work period, then wakes; breakAt is when the next
    // sheet must show and counted is the repeat count right after the wake.
    struct Case {
        const char* name;
        double asleep;
        bool wakeHeardFirst;
        double breakAt;  // seconds from the start
        int counted;     // breaks counted at the wake
    };
    // The one-hour sleep covers the break due at 120 s, so it counts as one and work restarts at
    // the wake, 3630 s, giving a break at 3750 s. A 60 s sleep is as long as a break but covers no
    // due break, so work restarts at 90 s with nothing counted. A 59 s sleep is shorter than a
    // break and changes nothing: the break stays at 120 s.
    const std::vector<Case> cases = {
        {"an hour, its end runs first", 3600, false, 30 + 3600 + 120, 1},
        {"an hour, the wake heard first", 3600, true, 30 + 3600 + 120, 1},
        {"a break's length, none due", 60, true, 30 + 60 + 120, 0},
        {"a second less", 59, true, 120, 0},
    };
    // A fresh world per case, so that no timer or recorded sound is carried over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakWorld w;
        w.breaks->enableTake5();
        w.advanceTo(30);
        // Moves the fake clock across the sleep without the scheduler running anything.
        w.clock.sleep(c.asleep);
        // Both orders are tried: the timer hears of the wake before or after the scheduler runs
        // what fell due in the sleep.
        if (c.wakeHeardFirst) {
            w.breaks->machineDidWake();
            w.scheduler.advanceBy(0);
        } else {
            w.scheduler.advanceBy(0);
            w.breaks->machineDidWake();
        }
        // Read right after the wake, before any later break can be counted.
        EXPECT_EQ(w.breaks->repeatCounter(), c.counted);
        w.advanceTo(c.breakAt - 1);
        EXPECT_EQ(w.breaks->sheet(), nullptr);
        EXPECT_TRUE(w.breaks->isWorkPeriodRunning());
        w.advanceTo(c.breakAt);
        EXPECT_NE(w.breaks->sheet(), nullptr);
        // Only the break at breakAt played its start sound, so nothing that fell due in the sleep
        // played one.
        EXPECT_EQ(w.soundStarts().size(), 1u) << "the start sound of the one break";
    }

    // Short sleeps, each heard of, do not add up to a break.
    BreakWorld w;
    w.breaks->enableTake5();
    // Two 40 s sleeps, at 20 s and at 70 s, each shorter than a 60 s break: together 80 s, but
    // neither is a break, so the work period still ends at 120 s.
    for (const double at : {20.0, 70.0}) {
        w.advanceTo(at);
        w.clock.sleep(40);
        // Each wake is reported, so the timer judges each sleep on its own length.
        w.breaks->machineDidWake();
    }
    w.advanceTo(119);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    w.advanceTo(120);
    EXPECT_NE(w.breaks->sheet(), nullptr) << "the work period as it was";

    // The last of the set number slept through: the reminders end, as after a last break.
    for (const bool wakeHeardFirst : {false, true}) {
        // With two repeats the first break ends at 180 s and the second is due at 300 s, inside
        // the sleep from 200 s to 3800 s.
        SCOPED_TRACE(wakeHeardFirst);
        BreakPrefs prefs;
        prefs.repeat = 2;
        BreakWorld last(prefs);
        last.breaks->enableTake5();
        last.advanceTo(120 + 60);  // the first break ends
        ASSERT_EQ(last.breaks->repeatCounter(), 1);
        // The sleep starts 20 s into the second work period.
        last.advanceTo(200);
        last.clock.sleep(3600);
        // When the wake is heard first, machineDidWake is called twice, once before and once after
        // the scheduler runs what fell due; the second call must not start work again.
        if (wakeHeardFirst) {
            last.breaks->machineDidWake();
        }
        last.scheduler.advanceBy(0);
        last.breaks->machineDidWake();
        // The slept-through break was the last of the two, so reminders stop exactly as after a
        // last break that ran.
        EXPECT_TRUE(last.breaks->isStop());
        EXPECT_FALSE(last.breaks->isWorkPeriodRunning());
        EXPECT_EQ(last.states.back(), true) << "the menu offers Start";
        // Well after the wake no sheet appears, so no work period was left running.
        last.advanceTo(3600 + 7200);
        EXPECT_EQ(last.breaks->sheet(), nullptr);
    }
}

// The text is whole minutes, then seconds always in two digits; minutes are not wrapped into
// hours, so 7200 s reads 120:00.
TEST(shellBreakTimer, LongBreaksShowWholeMinutesAndSeconds) {
    struct Case {
        qint64 remaining;
        const char* text;
    };
    for (const Case& c :
         {Case{300, "Take a break: 5:00 left"}, Case{299, "Take a break: 4:59 left"},
          Case{61, "Take a break: 1:01 left"}, Case{7200, "Take a break: 120:00 left"},
          // Under a minute: seconds, never read as minutes.
          Case{43, "Take a break: 0:43 left"}, Case{0, "Take a break: 0:00 left"}}) {
        // breakTimeText is static, so it is checked without a running timer.
        EXPECT_EQ(BreakTimer::breakTimeText(c.remaining), QString::fromLatin1(c.text));
    }
}

// With one-minute work periods and two repeats: break one runs 60 to 120 s, break two 180 to 240
// s, and reminders stop when the second ends.
TEST(shellBreakTimer, AfterTheRepeatCountRemindersStopByThemselvesAndTheMenuOffersStart) {
    BreakPrefs prefs;
    prefs.frequency = 1;
    prefs.repeat = 2;
    BreakWorld w(prefs);
    w.choose(QStringLiteral("Start"));
    // After the first break, one of two, reminders keep running and the menu still offers Stop.
    w.advanceTo(60.0 + 60.0);  // the first break ends
    EXPECT_FALSE(w.breaks->isStop());
    EXPECT_EQ(w.take5Menu(), kOffersStop);
    w.advanceTo(240.0);  // the second one ends
    EXPECT_TRUE(w.breaks->isStop());
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_FALSE(w.breaks->isWorkPeriodRunning());
    EXPECT_EQ(w.take5Menu(), kOffersStart);
    // Two state changes only: running when started, stopped when the last break ended.
    EXPECT_EQ(w.states, (std::vector<bool>{false, true}));
    const auto soundsSoFar = w.soundStarts();
    // Nearly two hours later no sheet and no new sound, so nothing was left scheduled.
    w.advanceTo(7200.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_EQ(w.soundStarts(), soundsSoFar) << "nothing more after the last break";

    // Start again: a fresh run of two breaks.
    w.choose(QStringLiteral("Start"));
    // Starting again resets the count: the new run's first break ends at 7320 s and counts as one.
    w.advanceTo(7200.0 + 120.0);
    EXPECT_FALSE(w.breaks->isStop());
    EXPECT_EQ(w.breaks->repeatCounter(), 1);
}

// Default timings: the start sound plays when the sheet shows at 120 s and the end sound when the
// break ends at 180 s.
TEST(shellBreakTimer, SoundsStartWithTheBreakAndWhenItEnds) {
    BreakWorld w;
    w.breaks->enableTake5();
    w.advanceTo(185.0);
    using Start = std::pair<QString, double>;
    // The start sound is 30 s long, so it is still playing when the end sound starts.
    EXPECT_EQ(w.soundStarts(), (std::vector<Start>{{kStartSound, 120.0}, {kEndSound, 180.0}}));
    // Each plays 20 s at most, fading out from its 10th second.
    const auto& start = w.sounds.created.front();
    // The 30 s start sound is stopped at 140 s, 20 s after it began.
    EXPECT_EQ(start->timesOf(FakeSoundPlayer::Kind::Stop),
              (std::vector<double>{BreakWorld::kStart + 140.0}));
    // Five seconds in, the volume is still 0.5; at 19 s it has fallen below that.
    EXPECT_FLOAT_EQ(start->volumeAt(BreakWorld::kStart + 125.0), 0.5f);
    EXPECT_LT(start->volumeAt(BreakWorld::kStart + 139.0), 0.5f);
}

// The stored defaults name sounds that are no files: the bundled "Take 5" starts a break and
// its companion ends it, while a break-end sound the user really has is played as it is.
TEST(shellBreakTimer, TheDefaultSoundsPlayTheBundledOnes) {
    // The bundled folder is a process-wide setting, so it is cleared again at the end of the test.
    TalvorTakeABreakSettings::setBundledSoundsFolder(QStringLiteral("/bundle"));
    const QString take5 = QStringLiteral("/bundle/Alerts/Take 5.ogg");
    const QString over = QStringLiteral("/bundle/Alerts/Take 5 Over.ogg");
    BreakPrefs prefs;
    // The stored default paths are not files, so the timer must map them to the bundled sounds
    // under the folder set above.
    prefs.soundPath = TalvorTakeABreakSettings::defaultSoundPath();
    prefs.durationSoundPath = TalvorTakeABreakSettings::defaultDurationSoundPath();
    BreakWorld w(prefs);
    // The bundled sounds are made readable only after the world exists; they are first needed at
    // 120 s.
    w.sounds.addSound(take5, 3.0);
    w.sounds.addSound(over, 3.0);
    w.breaks->enableTake5();
    w.advanceTo(185.0);
    using Start = std::pair<QString, double>;
    EXPECT_EQ(w.soundStarts(), (std::vector<Start>{{take5, 120.0}, {over, 180.0}}));
    // Cleared so later tests do not find bundled sounds.
    TalvorTakeABreakSettings::setBundledSoundsFolder(QString());
}

// Two break starts and one break end in the first 300 s. An unset sound is silence chosen; a
// chosen one that cannot be read gives way to the bundled one of its kind, so that neither the
// break nor its end goes unheard; without that one either, nothing plays and breaks go on.
TEST(shellBreakTimer, UnsetOrUnreadableSoundsAndTheBreaksGoOn) {
    // The bundled sounds' paths under the folder set below, the fall-backs for unreadable choices.
    const QString take5 = QStringLiteral("/bundle/Alerts/Take 5.ogg");
    const QString over = QStringLiteral("/bundle/Alerts/Take 5 Over.ogg");
    struct Case {
        const char* name;
        QString soundPath;
        QString durationSoundPath;
        bool bundled;
        std::vector<QString> played;
        qsizetype logLines;
    };
    // Log lines are one per sound that could not be read: three plays in 300 s for the unreadable
    // cases, none when a sound is merely unset. The last case's end sound is a bare name, not a
    // path, and with no bundled sounds nothing plays at all.
    const std::vector<Case> cases{
        {"start unset", QString(), kEndSound, true, {kEndSound}, 0},
        {"end unset", kStartSound, QString(), true, {kStartSound, kStartSound}, 0},
        {"both unreadable",
         QStringLiteral("/nowhere/a.aiff"),
         QStringLiteral("/nowhere/b.aiff"),
         true,
         {take5, over, take5},
         3},
        {"both unreadable, no bundled sounds",
         QStringLiteral("/nowhere/a.aiff"),
         QStringLiteral("Take 5"),
         false,
         {},
         3},
    };
    // Set once for all cases; whether the bundled sounds can be read depends on each case.
    TalvorTakeABreakSettings::setBundledSoundsFolder(QStringLiteral("/bundle"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakPrefs prefs;
        prefs.soundPath = c.soundPath;
        prefs.durationSoundPath = c.durationSoundPath;
        BreakWorld w(prefs);
        if (c.bundled) {
            w.sounds.addSound(take5, 3.0);
            w.sounds.addSound(over, 3.0);
        }
        QStringList logged;
        // Log lines are caught only while the timer runs, and the previous sink is put back
        // afterwards.
        auto previous = platform::setLogSink([&](const QString& line) { logged << line; });
        w.breaks->enableTake5();
        // Breaks at 120 s and at 300 s, with one break end at 180 s in between.
        w.advanceTo(300.0);
        platform::setLogSink(previous);
        std::vector<QString> played;
        // Only the paths are compared; the order follows soundStarts.
        for (const auto& [path, when] : w.soundStarts()) {
            played.push_back(path);
        }
        EXPECT_EQ(played, c.played);
        EXPECT_NE(w.breaks->sheet(), nullptr) << "the second break came all the same";
        // On a mismatch the caught lines are printed joined, to show what was logged.
        EXPECT_EQ(logged.size(), c.logLines) << logged.join(QStringLiteral(" | ")).toStdString();
    }
    TalvorTakeABreakSettings::setBundledSoundsFolder(QString());
}

// Done before the end closes the sheet, counts nothing and starts a full work period at once.
TEST(shellBreakTimer, DoneBeforeTheEndRestartsWorkWithoutCountingABreak) {
    BreakWorld w;
    w.breaks->enableTake5();
    // Thirty seconds into the break.
    w.advanceTo(150.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    // The sheet's skip button is the Done of this test's name.
    w.breaks->sheet()->skipBreak->click();
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    // The break did not run its length, so it is not counted.
    EXPECT_EQ(w.breaks->repeatCounter(), 0);
    EXPECT_TRUE(w.breaks->isWorkPeriodRunning());
    // The new work period runs from 150 s, so the next break is due at 270 s.
    w.advanceTo(150.0 + 120.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 1:00 left"))
        << "the next break counts from its full length";
    // One second into the new break the count-down is at 0:59, so it did not carry over time from
    // the skipped break.
    w.advanceTo(271.0);
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 0:59 left"));
}

// The sheet's Preferences button ends the break like Done and also asks for the pane once through
// the hook.
TEST(shellBreakTimer, PreferencesEndsTheBreakLikeDoneAndOpensThePane) {
    BreakWorld w;
    w.breaks->enableTake5();
    w.advanceTo(130.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    // The break is not counted and reminders keep running; only the pane request is added.
    w.breaks->sheet()->preferences->click();
    EXPECT_EQ(w.prefsShown, 1);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_FALSE(w.breaks->isStop());
    EXPECT_TRUE(w.breaks->isWorkPeriodRunning());

    // Closing the sheet's window by hand counts as Done too.
    w.advanceTo(250.0);
    // The new work period ran from 130 s, so a break is up by 250 s; closing its window ends it
    // like Done.
    ASSERT_NE(w.breaks->sheet(), nullptr);
    w.breaks->sheet()->window()->close();
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_TRUE(w.breaks->isWorkPeriodRunning());
}

// However reminders are stopped, and whenever, nothing of them runs on.
TEST(shellBreakTimer, StoppingAtAnyPointStopsEveryTimer) {
    // Each case stops reminders at a given second in its own way; afterwards nothing may happen
    // for two hours.
    struct Case {
        const char* name;
        double at;
        void (*stop)(BreakWorld&);
    };
    // 60 s is inside the first work period, 150 s inside the first break, and 120 s is the exact
    // second the first break starts.
    const std::vector<Case> cases{
        {"menu Stop while working", 60.0, [](BreakWorld& w) { w.choose(QStringLiteral("Stop")); }},
        {"menu Stop during a break", 150.0,
         [](BreakWorld& w) { w.choose(QStringLiteral("Stop")); }},
        {"sheet's Stop", 150.0, [](BreakWorld& w) { w.breaks->sheet()->stopBreak->click(); }},
        {"disable just as the break starts", 120.0,
         [](BreakWorld& w) { w.breaks->disableTake5(); }},
    };
    // A fresh world per case, so that sounds and states come from that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakWorld w;
        w.breaks->enableTake5();
        // At 120 s and 150 s the break's start sound has already played; that sound is kept in
        // soundsSoFar and not counted as a leak.
        w.advanceTo(c.at);
        c.stop(w);
        EXPECT_TRUE(w.breaks->isStop());
        EXPECT_EQ(w.breaks->sheet(), nullptr);
        EXPECT_FALSE(w.breaks->isWorkPeriodRunning());
        EXPECT_EQ(w.take5Menu(), kOffersStart);
        // The last reported state is stopped, so the menu was told.
        EXPECT_EQ(w.states.back(), true);
        const auto soundsSoFar = w.soundStarts();
        // Two hours later nothing new happened and no break was counted.
        w.advanceTo(c.at + 7200.0);
        EXPECT_EQ(w.breaks->sheet(), nullptr);
        EXPECT_EQ(w.soundStarts(), soundsSoFar);
        EXPECT_EQ(w.breaks->repeatCounter(), 0);
    }
}

// stopBreakTimer ends the work period alone; no sheet follows even two hours later.
TEST(shellBreakTimer, QuitStopsTheWorkPeriod) {
    BreakWorld w;
    w.breaks->enableTake5();
    w.breaks->stopBreakTimer();
    EXPECT_FALSE(w.breaks->isWorkPeriodRunning());
    w.advanceTo(7200.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
}

// A second enableTake5 at 60 s replaces the first work period: the break is due at 180 s, not at
// 120 s.
TEST(shellBreakTimer, StartingAgainReplacesTheWorkPeriodInsteadOfAddingOne) {
    BreakWorld w;
    w.breaks->enableTake5();
    w.advanceTo(60.0);
    w.breaks->enableTake5();  // the pane starts it again
    // 121 s, past the first period's end, still shows no sheet.
    w.advanceTo(121.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr) << "the first period was replaced";
    // The replacing period ends 120 s after 60 s.
    w.advanceTo(180.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    w.breaks->disableTake5();
    w.advanceTo(7200.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr) << "no orphan period";
    // One start sound in all, that of the break at 180 s.
    EXPECT_EQ(w.soundStarts().size(), 1u);
}

// A work period started during a break replaces the break as soon as it ends, with a new
// full-length sheet and a single count-down.
TEST(shellBreakTimer, ABreakDueWhileASheetIsUpReplacesItAndCountsFromTheStart) {
    BreakPrefs prefs;
    // Five-minute breaks, so the first one is still up when the new work period ends.
    prefs.duration = 5;
    BreakWorld w(prefs);
    w.breaks->enableTake5();
    w.advanceTo(120.0 + 30.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    QPointer<QWidget> first = w.breaks->sheet()->window();
    // A one-minute period started at 150 s ends at 210 s.
    w.breaks->startBreakTimer(1);  // a work period started from the pane during the break
    w.advanceTo(210.0);
    ASSERT_NE(w.breaks->sheet(), nullptr);
    EXPECT_NE(w.breaks->sheet()->window(), first.data());
    // The old sheet is either deleted or hidden; QPointer tells the two apart without touching a
    // deleted widget.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 5:00 left"));
    w.advanceTo(211.0);
    // One second later the text dropped by one second only, so the old break's count-down no
    // longer runs.
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 4:59 left")) << "one count-down only";
    EXPECT_EQ(w.breaks->repeatCounter(), 0) << "the replaced break did not run its length";
}

// Hiding the feature during a work period stops reminders when that period ends: no sheet, no
// sound, stopped state.
TEST(shellBreakTimer, HidingTheFeatureStopsRemindersAtTheNextBreak) {
    BreakWorld w;
    w.breaks->enableTake5();
    // Written after the timer started, so the flag is read when the break falls due.
    PreferenceDomain::writeFlag(QStringLiteral("take5Show"), false);
    w.advanceTo(120.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_TRUE(w.breaks->isStop());
    EXPECT_FALSE(w.breaks->isWorkPeriodRunning());
    EXPECT_TRUE(w.soundStarts().empty());
    // Running when started, then stopped when the hidden feature was seen.
    EXPECT_EQ(w.states, (std::vector<bool>{false, true}));
    // With the feature hidden the time menu drops the Take 5 item when it is redrawn.
    EXPECT_EQ(w.menu->itemWithTag(TimeMenu::kTake5Tag), nullptr) << "the item left the menu";
}

// Settings of zero or below are raised to one: a work period or a break under one minute becomes
// one minute, and with no repeats reminders stop after the first break.
TEST(shellBreakTimer, OddSettingsGiveBreaksOfAtLeastAMinuteAndEnd) {
    struct Case {
        const char* name;
        qint32 frequency, duration, repeat;
        double firstBreak, firstBreakEnds;
        bool stopsAfterFirst;
    };
    // A zero or negative work period gives a break at 60 s ending at 120 s; a zero or negative
    // break length keeps the 120 s work period and a one-minute break; zero or negative repeats
    // stop reminders after that first break.
    const std::vector<Case> cases{
        {"no work period", 0, 1, 3, 60, 120, false},
        {"negative work period", -5, 1, 3, 60, 120, false},
        {"no break length", 2, 0, 3, 120, 180, false},
        {"negative break length", 2, -3, 3, 120, 180, false},
        {"no repeats", 2, 1, 0, 120, 180, true},
        {"negative repeats", 2, 1, -1, 120, 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakPrefs prefs;
        prefs.frequency = c.frequency;
        prefs.duration = c.duration;
        prefs.repeat = c.repeat;
        BreakWorld w(prefs);
        w.breaks->enableTake5();
        // One second before the break no sheet, then at the break it shows with a full minute.
        w.advanceTo(c.firstBreak - 1.0);
        EXPECT_EQ(w.breaks->sheet(), nullptr);
        w.advanceTo(c.firstBreak);
        ASSERT_NE(w.breaks->sheet(), nullptr);
        EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 1:00 left"));
        w.advanceTo(c.firstBreakEnds);
        EXPECT_EQ(w.breaks->sheet(), nullptr);
        // Only the cases with no repeats are stopped after the first break.
        EXPECT_EQ(w.breaks->isStop(), c.stopsAfterFirst);
    }
}

// The break length is read again while a break runs; once the new length has already passed, the
// break ends and counts instead of showing negative time.
TEST(shellBreakTimer, ShorteningTheBreakWhileItRunsEndsItInsteadOfCountingBelowZero) {
    BreakPrefs prefs;
    prefs.duration = 5;
    BreakWorld w(prefs);
    w.breaks->enableTake5();
    w.advanceTo(120.0 + 90.0);
    // Five-minute break, 90 s in: 300 minus 90 is 210 s, read 3:30.
    EXPECT_EQ(w.sheetText(), QStringLiteral("Take a break: 3:30 left"));
    // One minute is now shorter than the 90 s already spent.
    PreferenceDomain::writeInteger(keys::TalvorTakeABreakDuration, 1);
    // At the next second the sheet is gone, the break counted and a new work period running.
    w.advanceTo(120.0 + 91.0);
    EXPECT_EQ(w.breaks->sheet(), nullptr);
    EXPECT_EQ(w.breaks->repeatCounter(), 1);
    EXPECT_TRUE(w.breaks->isWorkPeriodRunning());
}

}  // namespace
}  // namespace talvor
