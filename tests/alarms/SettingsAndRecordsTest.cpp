/*
 * Tests the take-a-break settings, the recordings folder, archived and stored events, and the
 * menu-bar status item, all against in-memory preferences and a sandboxed folder tree. The
 * settings fixture builds the sandbox first and the preference domain second. The other fixtures
 * come from AlarmsTest, which supplies the fake clock, scheduler, controller and defaults they
 * drive. Settings are checked four ways: absent keys give defaults, a write-and-sync followed by a
 * load gives the values back, reset changes only the numbers, and keyed archiving gives the values
 * back. Unreadable stored events are copied aside once, before a save overwrites them.
 */
#include "AlarmsTestSupport.h"

#include "alarms/AlarmsKeys.h"
#include "alarms/Event.h"
#include "alarms/ReminderStrings.h"
#include "alarms/TalvorTakeABreakSettings.h"
#include "platform/KeyedArchiver.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/SharedInstance.h"
#include "support/KeptAsideCapture.h"
#include "support/SettingsRoundTrip.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace talvor::test {
namespace {

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

class alarmsBreaks : public ::testing::Test {
  protected:
    platform::MemoryPreferenceStore& store() { return domain_.store(); }

    XdgSandbox sandbox_;  // first: it forgets the domains opened before it
    // Members are built in declaration order, so this domain is opened after the sandbox exists
    // and is not forgotten by it.
    ScopedMemoryDomain domain_{appTalvor4Prefs};
};

TEST_F(alarmsBreaks, AbsentSettingsTakeTheirDefaults) {
    // The shared instance is reset on both sides so it reads the empty store here and does not
    // carry into other tests.
    SharedInstance<TalvorTakeABreakSettings>::reset();
    TalvorTakeABreakSettings& s = TalvorTakeABreakSettings::sharedInstance();
    EXPECT_TRUE(s.enableTakeABreak());
    EXPECT_EQ(s.takeABreakDuration(), 5);
    EXPECT_EQ(s.takeABreakFrequency(), 30);
    EXPECT_EQ(s.takeABreakRepeat(), 8);
    EXPECT_EQ(s.soundPath(), QStringLiteral("Take 5"));
    // This default depends on the sandbox root, so it is built from sandbox_ rather than written
    // as a fixed path.
    EXPECT_EQ(s.durationSoundPath(),
              sandbox_.root() + QStringLiteral("/cache/talvor/Clock/Rings/Basso.aiff"));
    SharedInstance<TalvorTakeABreakSettings>::reset();
}

TEST_F(alarmsBreaks, EveryRowOfTheTableRoundTrips) {
    // Each row gets a fresh instance loaded from the store, so a row's value must come back
    // through the preferences.
    expectEveryRowRoundTrips<TalvorTakeABreakSettings>([] {
        auto s = std::make_unique<TalvorTakeABreakSettings>();
        s->loadPrefs();
        return s;
    });
}

TEST_F(alarmsBreaks, SettingsSurviveAWriteAndALoad) {
    TalvorTakeABreakSettings s;
    s.setEnableTakeABreak(false);
    s.setTakeABreakDuration(12);
    s.setTakeABreakFrequency(45);
    s.setTakeABreakRepeat(3);
    s.setSoundPath(QStringLiteral("/sounds/start.aiff"));
    s.setDurationSoundPath(QStringLiteral("/sounds/end.aiff"));
    // A second instance loads only after this sync, which proves the values reached the store and
    // are not held in memory.
    s.writePrefsAndSync();

    TalvorTakeABreakSettings back;
    back.loadPrefs();
    EXPECT_FALSE(back.enableTakeABreak());
    EXPECT_EQ(back.takeABreakDuration(), 12);
    EXPECT_EQ(back.takeABreakFrequency(), 45);
    EXPECT_EQ(back.takeABreakRepeat(), 3);
    EXPECT_EQ(back.soundPath(), QStringLiteral("/sounds/start.aiff"));
    EXPECT_EQ(back.durationSoundPath(), QStringLiteral("/sounds/end.aiff"));

    // Resetting touches only the three numbers, and only in memory.
    back.resetPrefsToDefaults();
    EXPECT_EQ(back.takeABreakDuration(), 5);
    EXPECT_EQ(back.takeABreakFrequency(), 30);
    EXPECT_EQ(back.takeABreakRepeat(), 8);
    // The flag keeps its loaded false value, and the store still holds 12 as a qint64, so reset
    // neither touches the flag nor writes.
    EXPECT_FALSE(back.enableTakeABreak());
    EXPECT_EQ(store().value(keys::TalvorTakeABreakDuration), QVariant(qint64(12)));

    // A value of the wrong type is as good as absent.
    store().setValue(keys::TalvorTakeABreakFrequency, QStringLiteral("often"));
    // A number where a path string is expected is treated like the text under the frequency key:
    // the default is used.
    store().setValue(keys::TalvorTakeABreakSoundPath, qint64(4));
    back.loadPrefs();
    EXPECT_EQ(back.takeABreakFrequency(), 30);
    EXPECT_EQ(back.soundPath(), QStringLiteral("Take 5"));

    // Keyed coding with the same keys.
    const std::optional<TalvorTakeABreakSettings> coded =
        KeyedUnarchiver::unarchiveObjectWithData<TalvorTakeABreakSettings>(
            KeyedArchiver::archivedDataWithRootObject(s));
    // The original s is archived here, so the expected values are the ones set before the reset,
    // not back's.
    ASSERT_TRUE(coded);
    EXPECT_FALSE(coded->enableTakeABreak());
    EXPECT_EQ(coded->takeABreakDuration(), 12);
    EXPECT_EQ(coded->takeABreakFrequency(), 45);
    EXPECT_EQ(coded->takeABreakRepeat(), 3);
    EXPECT_EQ(coded->soundPath(), QStringLiteral("/sounds/start.aiff"));
    EXPECT_EQ(coded->durationSoundPath(), QStringLiteral("/sounds/end.aiff"));
}

// The first call also creates the folder, and a second call returns the same path.
TEST_F(alarmsBreaks, RecordingsLiveInApplicationSupport) {
    const QString dir = ReminderStrings::soundDirectory();
    EXPECT_EQ(dir, sandbox_.root() + QStringLiteral("/data/talvor/Zephyrel/Recordings"));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(ReminderStrings::soundDirectory(), dir);
}

class alarmsEvents : public AlarmsTest {};

Event birthday() {
    return Event(QStringLiteral("6A1B-UID"), QStringLiteral("Birthday"), at("2024-05-01T00:00:00"),
                 4, 8641, 10, 24, QStringLiteral("/sounds/party.aiff"));
}

TEST_F(alarmsEvents, AnEventKeepsItsFieldsInAnArchive) {
    const Event e = birthday();
    const std::optional<Event> back = KeyedUnarchiver::unarchiveObjectWithData<Event>(
        KeyedArchiver::archivedDataWithRootObject(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);

    // A null sound path must survive archiving as null, not as an empty string.
    Event silent = e;
    silent.setSoundPath(QString());
    const std::optional<Event> noSound = KeyedUnarchiver::unarchiveObjectWithData<Event>(
        KeyedArchiver::archivedDataWithRootObject(silent));
    ASSERT_TRUE(noSound);
    EXPECT_TRUE(noSound->soundPath().isNull());
}

TEST_F(alarmsEvents, TheStoreMapsIdentifiersToEvents) {
    EXPECT_TRUE(loadEvents().isEmpty());

    // An empty dictionary still writes the key, yet loads back as empty.
    saveEvents({});
    EXPECT_TRUE(defaults_.objectForKey(keys::StoredEventsKey).isValid());
    EXPECT_TRUE(loadEvents().isEmpty());

    Event trip(QStringLiteral("TRIP"), QStringLiteral("Trip"), at("2024-04-01T08:00:00"), 1, 60, 0,
               2, QString());
    const EventsDictionary events{{birthday().uid(), birthday()}, {trip.uid(), trip}};
    // Each save synchronizes exactly once, counted against the store's running total.
    const int syncs = store().synchronizeCount();
    saveEvents(events);
    EXPECT_EQ(store().synchronizeCount(), syncs + 1);
    EXPECT_EQ(loadEvents(), events);

    // One that cannot be read is copied aside once, as it was, before a save writes over it.
    LogCapture log;
    const test::KeptAsideCapture told;
    // Raw bytes that are not an archive, stored where the events dictionary belongs.
    defaults_.setObject(QVariant(QByteArray("not an archive")), keys::StoredEventsKey);
    EXPECT_TRUE(loadEvents().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be read")));
    // A second failed load must not make a second copy; the single match below checks that.
    EXPECT_TRUE(loadEvents().isEmpty());
    const QDir config(platform::Paths::configDir());
    const QStringList aside =
        config.entryList({QStringLiteral("StoredEventsKey.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(log.contains(aside.front()));
    // Told once, in the user's words, where the log is not looked at.
    EXPECT_EQ(told.told(),
              (std::vector<std::pair<QString, QString>>{
                  {QStringLiteral("Your count-downs"), config.filePath(aside.front())}}));
    QFile kept(config.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The kept file is a property list that still holds the original bytes.
    EXPECT_EQ(platform::PropertyList::parse(kept.readAll()),
              QVariant(QByteArray("not an archive")));
    // A save then overwrites the bad value, and a load reads it back normally.
    saveEvents(events);
    EXPECT_EQ(loadEvents(), events);
}

class alarmsStatus : public AlarmsTest {};

// With now at 10:00:00, an alarm 45 min 1 s ahead runs at 10:45:01. The end angle is its minute,
// 45, and the duration rounds up to 46 minutes. Over an hour, the duration is capped at 60. An
// alarm 120 s past gives minute 58 and duration -2.
TEST_F(alarmsStatus, TheItemShowsTheNearestAlarm) {
    struct Case {
        const char* name;
        double secondsToGo;  // none: no alarm
        int32_t endAngle;
        int32_t duration;
    };
    // Now is 10:00:00.
    const Case cases[] = {
        {"45 min 1 s to go: 46 minutes", 45 * 60 + 1, 45, 46},
        {"exactly 45 min", 45 * 60, 45, 45},
        {"over an hour: a full disc", 2 * 3600 + 600, 10, 60},
        {"passed", -120, 58, -2},
    };
    for (const Case& c : cases) {
        // A fresh alarm clock for each case, so an earlier case's alarm can never be the nearest
        // one.
        makeAlarmClock();
        alarmClock().insertAlarm(relativeAlarm(0, true, Date()));
        alarmClock().allAlarms().front()->setRunTime(
            clock_.now().addingTimeInterval(c.secondsToGo));
        controller_.updateStatusView();
        EXPECT_EQ(controller_.statusView().endAngle(), c.endAngle) << c.name;
        EXPECT_EQ(controller_.statusView().durationAngle(), c.duration) << c.name;
    }
    // With no alarm at all, both angles are zero.
    makeAlarmClock();
    controller_.updateStatusView();
    EXPECT_EQ(controller_.statusView().endAngle(), 0);
    EXPECT_EQ(controller_.statusView().durationAngle(), 0);
}

TEST_F(alarmsStatus, ARingingAlarmFlashesTheItemUntilItIsRefreshed) {
    int changes = 0;
    controller_.statusView().changed = [&] { ++changes; };
    auto a = dateAlarm(at("2024-03-04T09:00:00"));
    alarmClock().insertAlarm(a);
    a->setDelegate(&controller_);
    scheduler_.advanceBy(0.5);  // the next tick finds it due

    EXPECT_TRUE(a->isTriggered());
    EXPECT_EQ(controller_.nextAlarm(), a);
    EXPECT_TRUE(controller_.statusView().isFlashing());
    std::vector<int32_t> durations;
    // While it rings, each one-second tick toggles the duration between a full disc (60) and empty
    // (0).
    for (int i = 0; i < 4; ++i) {
        scheduler_.advanceBy(1.0);
        durations.push_back(controller_.statusView().durationAngle());
    }
    EXPECT_EQ(durations, (std::vector<int32_t>{60, 0, 60, 0}));
    EXPECT_GE(changes, 4);

    // Removing the alarm is not enough by itself; the status view only stops flashing once it is
    // refreshed.
    alarmClock().removeAlarm(a.get());
    controller_.updateStatusView();
    EXPECT_FALSE(controller_.statusView().isFlashing());
    EXPECT_EQ(controller_.statusView().durationAngle(), 0);
}

// An editor that shows nothing: what the alarm menu asks of it is written down.
class RecordingEditor : public AlarmEditor {
  public:
    // Records each request instead of showing a form, so the test can read what was asked for.
    void showWithAlarm(const std::shared_ptr<Alarm>& alarm) override { shown.push_back(alarm); }
    void setDelegate(AlarmSetControllerDelegate* d) override { delegate = d; }
    const std::shared_ptr<Alarm>& editingOne() const override { return editing; }

    std::vector<std::shared_ptr<Alarm>> shown;
    AlarmSetControllerDelegate* delegate = nullptr;
    std::shared_ptr<Alarm> editing;
};

TEST_F(alarmsStatus, TheEditorIsRecordedUntilItGoes) {
    auto editor = std::make_unique<RecordingEditor>();
    controller_.setAlarmSetController(editor.get());
    EXPECT_EQ(controller_.alarmSetController(), editor.get());
    // It is made the editor's delegate and asked for an empty form.
    EXPECT_EQ(editor->delegate, &controller_);
    // A single null alarm means the controller asked for an empty form.
    EXPECT_EQ(editor->shown, (std::vector<std::shared_ptr<Alarm>>{nullptr}));
    // Destroying the editor must clear the controller's pointer, so the controller watches for the
    // editor's destruction.
    editor.reset();
    EXPECT_EQ(controller_.alarmSetController(), nullptr);
}

}  // namespace
}  // namespace talvor::test
