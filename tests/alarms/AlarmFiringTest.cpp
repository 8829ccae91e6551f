/*
 * Checks what a due alarm does: its sound, fade, speech and menu-bar flash, its snooze window and
 * the note explaining why it cannot be heard, and snoozing, closing, clearing, the status item and
 * the voice menu. Time runs on a fake scheduler, so timers fire only as advanceBy and advanceTo
 * move it. Sound and speech are fakes that record the players made, play and stop times, volumes
 * and spoken text. Most cases rebuild the alarm clock, schedule an alarm with dueSoon, advance one
 * second so that it rings, and end by clearing it and running posted work so its window is gone
 * before the next case.
 */
#include "AlarmsTestSupport.h"

#include "alarms/ActiveAlarms.h"
#include "alarms/SavedAlarms.h"
#include "alarms/SnoozeWindowController.h"
#include "alarms/TextSpeaker.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "services/AudioStorageController.h"
#include "support/FakeScreens.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidget>

namespace talvor::test {
namespace {

// Paths under "/rings/" count as system sounds through the predicate set in SetUp; the ring lasts
// 2 s and the file 60 s.
const QString kRing = QStringLiteral("/rings/Bell.ogg");
const QString kFile = QStringLiteral("/sounds/Long Alarm.ogg");

// A ringing alarm's world: sounds and speech are fakes, "/rings/" holds the system sounds.
class alarmsFiring : public AlarmsTest {
  protected:
    void SetUp() override {
        AlarmsTest::SetUp();
        // Kept in an optional so it is built after the base SetUp from the scheduler and destroyed
        // in TearDown before the base tears down.
        sounds_.emplace(scheduler_);
        sounds_->addSound(kRing, 2.0);
        sounds_->addSound(kFile, 60.0);
        speech_.voices = {{QStringLiteral("en_US/Alex"), QStringLiteral("Alex"), {}, {}},
                          {QStringLiteral("en_US/Kathy"), QStringLiteral("Kathy"), {}, {}}};
        platform::SpeechSynthesizer::setShared(&speech_);
        controller_.setIsSystemSound(
            [](const QString& path) { return path.startsWith(QStringLiteral("/rings/")); });
    }
    void TearDown() override {
        // Windows and speakers go before the fakes they use.
        for (const auto& a : std::vector(alarmClock().allAlarms())) {
            controller_.clearFromMenu(a);
        }
        // Posted closes of windows and speakers run here, while the fakes they use still exist.
        scheduler_.runPosted();
        platform::SpeechSynthesizer::setShared(nullptr);
        sounds_.reset();
        AlarmsTest::TearDown();
    }

    // An alarm due at 10:00:30, inserted with the controller as its delegate.
    std::shared_ptr<Alarm> dueSoon(const QString& title) {
        auto a = dateAlarm(at("2024-03-04T10:00:00"));
        a->setTitle(title);
        // Five snooze minutes: the snooze tests expect 10:00 plus 5, that is 10:05.
        a->setSnoozeTime(5);
        controller_.scheduleAlarm(a);
        return a;
    }

    std::optional<FakeSoundSystem> sounds_;
    FakeSpeechSynthesizer speech_;
};

TEST_F(alarmsFiring, EachKindOfAlarmSoundsAsItSays) {
    struct Case {
        const char* name;
        bool playSound;
        QString path;
        bool fade;
        bool speak;
        std::size_t playersMade;  // sounds made in the first 30 s
        std::size_t plays;        // starts of the first sound
        float volumeAtStart;      // of the first sound
        bool stoppedBy20s;
        QStringList spoken;
    };
    // The system sound lasts 2 s and is repeated three times within the 30 s. The faded file
    // starts at half volume and is stopped by 20 s. The spoken title has no player because the
    // fake speech never ends here, and "Kathy" resolves to the voice "en_US/Kathy".
    const Case cases[] = {
        {"a system sound rings three times", true, kRing, false, false, 1, 3, 1.0f, false, {}},
        {"a file plays once, at half volume, faded out and stopped at 20 s",
         true,
         kFile,
         true,
         false,
         1,
         1,
         0.5f,
         true,
         {}},
        {"a file without fade plays once at its own volume",
         true,
         kFile,
         false,
         false,
         1,
         1,
         1.0f,
         false,
         {}},
        {"a silent alarm only flashes", false, kFile, false, false, 0, 0, 0, false, {}},
        {"a spoken title speaks and does not sound before it ends",
         true,
         kFile,
         false,
         true,
         0,
         0,
         0,
         false,
         {"en_US/Kathy: Tea"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlarmClock();
        sounds_->created.clear();
        speech_.spoken.clear();
        auto a = dueSoon(QStringLiteral("Tea"));
        a->setIsPlaySound(c.playSound);
        a->setSoundPath(c.path);
        a->setShouldFadeIn(c.fade);
        a->setIsSpeakAlarmName(c.speak);
        a->setVoiceName(QStringLiteral("Kathy"));
        scheduler_.advanceBy(1.0);

        EXPECT_TRUE(a->isTriggered());
        EXPECT_TRUE(controller_.statusView().isFlashing());
        ASSERT_NE(controller_.snoozeWindowFor(a.get()), nullptr);
        EXPECT_TRUE(controller_.snoozeWindowFor(a.get())->window()->isVisible());
        // Taken after the ring, so the volume and the 20 s stop are measured from when the sound
        // began.
        const double start = clock_.now().timeIntervalSinceReferenceDate();
        scheduler_.advanceBy(30.0);
        EXPECT_EQ(speech_.spoken, c.spoken);
        ASSERT_EQ(sounds_->created.size(), c.playersMade);
        if (c.playersMade > 0) {
            const FakeSoundPlayer& s = *sounds_->created.front();
            EXPECT_EQ(s.timesOf(FakeSoundPlayer::Kind::Play).size(), c.plays);
            EXPECT_FLOAT_EQ(s.volumeAt(start), c.volumeAtStart);
            const std::vector<double> stops = s.timesOf(FakeSoundPlayer::Kind::Stop);
            // The 1e-6 allows for rounding in the double times.
            EXPECT_EQ(!stops.empty() && stops.front() <= start + 20.0 + 1e-6, c.stoppedBy20s);
        }
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }
}

// A quit while alarms ring lets go of every player (a player's threads would outlive the
// application), whichever way the sound was playing.
TEST_F(alarmsFiring, AQuitLetsGoOfEverySoundStillRinging) {
    struct Case {
        const char* name;
        QString path;
        bool fade;
    };
    const Case cases[] = {
        {"a system sound repeated", kRing, false},
        {"a file fading in", kFile, true},
        {"a file", kFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlarmClock();
        sounds_->created.clear();
        auto a = dueSoon(QStringLiteral("Tea"));
        a->setIsPlaySound(true);
        a->setSoundPath(c.path);
        a->setShouldFadeIn(c.fade);
        scheduler_.advanceBy(1.0);
        ASSERT_EQ(sounds_->created.size(), 1u);
        const std::weak_ptr<FakeSoundPlayer> player = sounds_->created.front();
        // Drops the test's own strong reference; otherwise the player could never expire.
        sounds_->created.clear();
        ASSERT_TRUE(player.lock()->isPlaying());

        // Runs what the application does at quit; after the posted work, nothing may still hold
        // the player.
        AlarmMenuController::silenceAllForQuit();
        scheduler_.runPosted();
        EXPECT_TRUE(player.expired());
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }
}

// The default alarm sound is a copy in the cache: a cache cleared while running, or never
// written (a full or read-only home), leaves the alarm its installed original to ring with,
// a system sound three times as ever.
TEST_F(alarmsFiring, AnAlarmWhoseCachedSoundIsGoneRingsWithTheInstalledOne) {
    SoundSourceFolders sources;
    sources.userSounds = QDir(sandbox_.root()).filePath(QStringLiteral("share/UserSounds"));
    sources.systemSounds = QDir(sandbox_.root()).filePath(QStringLiteral("share/stereo"));
    AudioStorageController library(sources, false);
    AudioStorageController::setSharedController(&library);
    // Clears the shared library even when an assertion ends the test early.
    const auto restore = qScopeGuard([] { AudioStorageController::setSharedController(nullptr); });
    // With the predicate removed, the controller asks the library whether a path is a system
    // sound.
    controller_.setIsSystemSound(nullptr);  // the library's own answer
    struct Case {
        const char* what;
        QString original, cached;
        std::size_t plays;
    };
    const Case cases[] = {
        {"a bundled sound", sources.userSounds + QStringLiteral("/Ping.ogg"),
         library.soundsFolder() + QStringLiteral("/Ping.ogg"), 1},
        {"a system sound", sources.systemSounds + QStringLiteral("/bell.oga"),
         library.ringsFolder() + QStringLiteral("/bell.oga"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the installed original is written; the cached copy the alarm points to is never
        // created.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.original).path()));
        QFile file(c.original);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OggS");
        file.close();
        sounds_->addSound(c.original, 2.0);
        sounds_->created.clear();
        auto a = dueSoon(QStringLiteral("Tea"));
        a->setIsPlaySound(true);
        a->setSoundPath(c.cached);
        a->setIsSpeakAlarmName(false);
        scheduler_.advanceBy(1.0);
        ASSERT_EQ(sounds_->created.size(), 1u);
        EXPECT_EQ(sounds_->created.front()->path(), c.original);
        // A hidden note means the fallback counts as heard, not as a sound that cannot be played.
        EXPECT_TRUE(controller_.snoozeWindowFor(a.get())->silenceLabel()->isHidden());
        scheduler_.advanceBy(30.0);
        EXPECT_EQ(sounds_->created.front()->timesOf(FakeSoundPlayer::Kind::Play).size(), c.plays);
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }
}

TEST_F(alarmsFiring, TheSoundFollowsTheSpokenTitleWhateverWindowIsOpen) {
    auto a = dueSoon(QStringLiteral("Tea"));
    a->setIsPlaySound(true);
    a->setSoundPath(kFile);
    a->setIsSpeakAlarmName(true);
    a->setVoiceName(QStringLiteral("Alex"));
    scheduler_.advanceBy(1.0);
    ASSERT_EQ(speech_.spoken, QStringList{"en_US/Alex: Tea"});
    // While the title is being spoken, no player exists yet.
    EXPECT_TRUE(sounds_->created.empty());
    // No settings page is involved: the end of the speech alone brings the sound.
    speech_.finishSpeaking();
    ASSERT_EQ(sounds_->created.size(), 1u);
    EXPECT_TRUE(sounds_->created.front()->isPlaying());
}

// Someone relying on an alarm must see in its window that it will not be heard; an alarm
// set to be silent says nothing.
TEST_F(alarmsFiring, AnAlarmThatCannotBeHeardSaysWhyInItsWindow) {
    struct Case {
        const char* name;
        bool playSound;
        QString path;
        bool fade;
        bool speak;
        bool output;
        QString said;           // part of the note; empty: no note
        bool supported = true;  // false: Talvor's sound support is not there
        bool voices = true;     // false: nothing on the computer speaks
    };
    const QString noSpeech = QStringLiteral("Its title cannot be spoken");
    const QString noSupport = QStringLiteral("sound support could not be loaded");
    const QString noDevice = QStringLiteral("No sound output device");
    // A case's said text is part of the expected note, and an empty one means the note stays
    // hidden. In the case with no voices and a sound to play, the sound must start at once instead
    // of waiting for speech.
    const Case cases[] = {
        {"a system sound without output", true, kRing, false, false, false, noDevice},
        {"a faded file without output", true, kFile, true, false, false, noDevice},
        {"a file without output", true, kFile, false, false, false, noDevice},
        {"a spoken title, then no output", true, kFile, false, true, false, noDevice},
        {"an unreadable file", true, QStringLiteral("/sounds/Gone.ogg"), false, false, true,
         QStringLiteral("Gone cannot be played")},
        {"an unreadable system sound", true, QStringLiteral("/rings/Gone.ogg"), false, false, true,
         QStringLiteral("Gone cannot be played")},
        {"a file heard", true, kFile, false, false, true, {}},
        {"a system sound heard", true, kRing, false, false, true, {}},
        {"a silent alarm without output", false, kFile, false, false, false, {}},
        {"a file without sound support", true, kFile, false, false, true, noSupport, false},
        {"a system sound without sound support", true, kRing, false, false, true, noSupport, false},
        {"a spoken title, nothing speaks", true, kFile, false, true, true, noSpeech, true, false},
        {"only a spoken title, nothing speaks", false, kFile, false, true, true, noSpeech, true,
         false},
    };
    const std::vector<platform::Voice> voices = speech_.voices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlarmClock();
        sounds_->hasOutput = c.output;
        sounds_->created.clear();
        speech_.voices = c.voices ? voices : std::vector<platform::Voice>();
        // A message in missing stands for sound support that failed to load; every play is then
        // expected to report noSupport.
        sounds_->missing = c.supported
                               ? std::nullopt
                               : std::optional<QString>(QStringLiteral(
                                     "No sound can be played: Talvor's sound support could not be "
                                     "loaded (no module)."));
        auto a = dueSoon(QStringLiteral("Tea"));
        a->setIsPlaySound(c.playSound);
        a->setSoundPath(c.path);
        a->setShouldFadeIn(c.fade);
        a->setIsSpeakAlarmName(c.speak);
        a->setVoiceName(QStringLiteral("Alex"));
        scheduler_.advanceBy(1.0);
        // Ends the speech so the sound after it is attempted and can fail for its own reason.
        if (c.speak && c.voices) {
            speech_.finishSpeaking();
        }
        SnoozeWindowController* window = controller_.snoozeWindowFor(a.get());
        ASSERT_NE(window, nullptr);
        const QLabel* note = window->silenceLabel();
        EXPECT_EQ(note->isHidden(), c.said.isEmpty()) << note->text().toStdString();
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(note->text().contains(c.said)) << note->text().toStdString();
        }
        if (!c.voices && c.playSound) {
            ASSERT_EQ(sounds_->created.size(), 1u) << "the sound rings at once";
            EXPECT_TRUE(sounds_->created.front()->isPlaying());
        }
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }

    // A file that reads but cannot be decoded fails once playing.
    makeAlarmClock();
    sounds_->hasOutput = true;
    sounds_->missing.reset();
    speech_.voices = voices;
    sounds_->created.clear();
    auto a = dueSoon(QStringLiteral("Tea"));
    a->setIsPlaySound(true);
    a->setSoundPath(kFile);
    a->setIsSpeakAlarmName(false);
    scheduler_.advanceBy(1.0);
    ASSERT_EQ(sounds_->created.size(), 1u);
    const QLabel* note = controller_.snoozeWindowFor(a.get())->silenceLabel();
    EXPECT_TRUE(note->isHidden());
    // The failure arrives after the window is shown. The note names the file by its base name,
    // without extension ("Long Alarm").
    sounds_->created.front()->fail();
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Long Alarm cannot be played")))
        << note->text().toStdString();
    controller_.clearFromMenu(a);
    scheduler_.runPosted();
}

// The note comes after the window has shown (the sound fails as it starts): the window grows
// to hold every line of it, and the title's, rather than squeezing them into the height it
// opened with.
TEST_F(alarmsFiring, TheWindowOfAnAlarmThatCannotBeHeardHoldsItsWholeNote) {
    struct Case {
        const char* name;
        QString title;
        bool speak;
    };
    const Case cases[] = {
        {"no output device", QStringLiteral("Tea"), false},
        {"no voice and no output device", QStringLiteral("Tea"), true},
        {"a long title, no output device",
         QStringLiteral("Collect the children from the swimming pool on the far side of town"),
         false},
    };
    // With no output and no voices, every case shows a note once the window is already up.
    sounds_->hasOutput = false;
    speech_.voices.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlarmClock();
        auto a = dueSoon(c.title);
        a->setIsPlaySound(true);
        a->setSoundPath(kFile);
        a->setIsSpeakAlarmName(c.speak);
        scheduler_.advanceBy(1.0);
        SnoozeWindowController* snooze = controller_.snoozeWindowFor(a.get());
        ASSERT_NE(snooze, nullptr);
        ASSERT_FALSE(snooze->silenceLabel()->isHidden());
        QWidget* window = snooze->window();
        ASSERT_TRUE(window->isVisible());
        // Laid out as the loop would before the next frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const QLabel* label :
             {snooze->timeLabel(), snooze->titleLabel(), snooze->silenceLabel()}) {
            SCOPED_TRACE(label->text().toStdString());
            const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << "label " << ::testing::PrintToString(inWindow) << " in window "
                << ::testing::PrintToString(window->rect());
            // Wrapping labels need heightForWidth at their actual width; the others need their
            // size hint's height.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                 : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << "width " << label->width();
        }
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }
}

TEST_F(alarmsFiring, ASpokenTitleClearedBeforeItEndsBringsNoSound) {
    auto a = dueSoon(QStringLiteral("Tea"));
    a->setIsPlaySound(true);
    a->setSoundPath(kFile);
    a->setIsSpeakAlarmName(true);
    a->setVoiceName(QStringLiteral("Alex"));
    scheduler_.advanceBy(1.0);
    // Clearing during the speech must cancel the sound that would follow it.
    controller_.snoozeWindowFor(a.get())->clearButton()->click();
    speech_.finishSpeaking();
    EXPECT_TRUE(sounds_->created.empty());
}

TEST_F(alarmsFiring, SpeakingManyTitlesLeavesNothingOpen) {
    for (int i = 0; i < 5; ++i) {
        auto a = dueSoon(QStringLiteral("Tea %1").arg(i));
        a->setIsSpeakAlarmName(true);
        a->setVoiceName(QStringLiteral("Alex"));
        scheduler_.advanceBy(1.0);
        speech_.finishSpeaking();
        // Each finished speech must leave nothing waiting for an end, or the next alarm would
        // queue behind it.
        EXPECT_FALSE(speech_.isWaitingForEnd());
        controller_.clearFromMenu(a);
        scheduler_.runPosted();
    }
    EXPECT_EQ(speech_.spoken.size(), 5);
}

TEST_F(alarmsFiring, EveryRingingAlarmHasItsOwnSnoozeWindow) {
    auto tea = dueSoon(QStringLiteral("Tea"));
    auto bus = dueSoon(QStringLiteral("Bus"));
    scheduler_.advanceBy(1.0);
    ASSERT_EQ(controller_.openSnoozeWindowCount(), 2u);
    SnoozeWindowController* teaWindow = controller_.snoozeWindowFor(tea.get());
    ASSERT_NE(teaWindow, nullptr);
    EXPECT_EQ(teaWindow->titleLabel()->text(), QStringLiteral("Tea"));
    // Both alarms came due together, so each has one window, and five more seconds of ringing must
    // not open another.
    EXPECT_EQ(teaWindow->timeLabel()->text(), QStringLiteral("Mon, 10:00 AM"));
    // Ringing on: no second window for the same alarm.
    scheduler_.advanceBy(5.0);
    EXPECT_EQ(controller_.openSnoozeWindowCount(), 2u);
}

TEST_F(alarmsFiring, ClearingOneAlarmFromTheMenuLeavesTheOtherRinging) {
    auto tea = dueSoon(QStringLiteral("Tea"));
    auto bus = dueSoon(QStringLiteral("Bus"));
    scheduler_.advanceBy(1.0);
    controller_.clearFromMenu(bus);
    scheduler_.runPosted();
    EXPECT_EQ(controller_.openSnoozeWindowCount(), 1u);
    ASSERT_NE(controller_.snoozeWindowFor(tea.get()), nullptr);
    EXPECT_TRUE(tea->isTriggered());
    EXPECT_TRUE(controller_.statusView().isFlashing());
    EXPECT_EQ(alarmClock().allAlarms(), AlarmList{tea});
}

TEST_F(alarmsFiring, SnoozeRingsAgainAfterTheSnoozeMinutes) {
    auto tea = dueSoon(QStringLiteral("Tea"));
    scheduler_.advanceBy(1.0);
    controller_.snoozeWindowFor(tea.get())->snoozeButton()->click();
    scheduler_.runPosted();
    EXPECT_FALSE(tea->isTriggered());
    EXPECT_FALSE(controller_.statusView().isFlashing());
    EXPECT_EQ(controller_.openSnoozeWindowCount(), 0u);
    EXPECT_EQ(wall(tea->time()), QStringLiteral("2024-03-04T10:05:00"));
    scheduler_.advanceTo(at("2024-03-04T10:04:59"));
    EXPECT_FALSE(tea->isTriggered());
    // Half a second after 10:05 leaves room for the scheduler's tick.
    scheduler_.advanceTo(at("2024-03-04T10:05:00.5"));
    EXPECT_TRUE(tea->isTriggered());

    // Snoozed late (nobody was there while it rang), it counts from the press, not from when
    // it came due: it does not ring again at once.
    scheduler_.advanceTo(at("2024-03-04T10:25:30"));
    controller_.snoozeWindowFor(tea.get())->snoozeButton()->click();
    scheduler_.runPosted();
    EXPECT_EQ(wall(tea->time()), QStringLiteral("2024-03-04T10:30:00"));
    scheduler_.advanceTo(at("2024-03-04T10:29:59"));
    EXPECT_FALSE(tea->isTriggered());
}

TEST_F(alarmsFiring, ClosingTheWindowSnoozes) {
    auto tea = dueSoon(QStringLiteral("Tea"));
    scheduler_.advanceBy(1.0);
    controller_.snoozeWindowFor(tea.get())->window()->close();
    scheduler_.runPosted();
    EXPECT_FALSE(tea->isTriggered());
    // Closing the window snoozes for the alarm's own 5 minutes.
    EXPECT_EQ(tea->snoozedMinutes(), 5u);
    EXPECT_EQ(controller_.openSnoozeWindowCount(), 0u);
}

// Now is Monday 2024-03-04 10:00.
TEST_F(alarmsFiring, ClearingMovesEachAlarmOnOrDropsIt) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Alarm>()> make;
        std::optional<QString> next;  // none: removed
        int snoozed = 0;              // minutes snoozed before the clear
    };
    // Sets days by weekday code (101 Sunday to 107 Saturday) rather than by the Monday-first
    // flags.
    auto weekdayDue = [](Date due, std::initializer_list<int32_t> codes, bool keep) {
        auto a = Alarm::initWithTime(due, QStringLiteral("week"));
        a->setRunTime(due);
        a->setSelRowNo(2);
        for (int32_t c : codes) {
            setRunOnWeekday(*a, c, true);
        }
        a->setShouldUseForever(keep);
        return a;
    };
    auto weekday = [&](std::initializer_list<int32_t> codes, bool keep) {
        return weekdayDue(at("2024-03-04T10:00:00"), codes, keep);
    };
    const Case cases[] = {
        {"Monday and Thursday, cleared on Monday: Thursday (3 days on)",
         [&] {
             return weekday({102, 105}, false);
         },
         "2024-03-07T10:00:00"},
        {"Monday only, for ever: next Monday (7 days on)", [&] { return weekday({102}, true); },
         "2024-03-11T10:00:00"},
        {"Monday only, not for ever: removed", [&] { return weekday({102}, false); }, std::nullopt},
        {"Sunday and Monday at 22:00, due Sunday, cleared on Monday morning: Monday evening",
         [&] {
             return weekdayDue(at("2024-03-03T22:00:00"), {101, 102}, false);
         },
         "2024-03-04T22:00:00"},
        {"Sunday only, not for ever, cleared on Monday: Sunday's flag goes, and the alarm",
         [&] { return weekdayDue(at("2024-03-03T22:00:00"), {101}, false); }, std::nullopt},
        {"Monday and Tuesday, snoozed and then cleared: Tuesday at its own minute",
         [&] {
             return weekday({102, 103}, true);
         },
         "2024-03-05T10:00:00", 10},
        {"a repeating relative alarm restarts from its due time",
         [] {
             auto a = relativeAlarm(30, true, at("2024-03-04T09:30:00"));
             a->setShouldRepeat(true);
             return a;
         },
         "2024-03-04T10:30:00"},
        {"a relative alarm without repeat is removed",
         [] { return relativeAlarm(30, true, at("2024-03-04T09:30:00")); }, std::nullopt},
        {"an every-day date alarm moves to the next day",
         [] { return dateAlarm(at("2024-03-04T10:00:00"), true); }, "2024-03-05T10:00:00"},
        {"an every-day date alarm cleared days late moves to the next day to come",
         [] { return dateAlarm(at("2024-03-01T10:30:00"), true); }, "2024-03-04T10:30:00"},
        {"a date alarm without repeat is removed",
         [] { return dateAlarm(at("2024-03-04T10:00:00")); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlarmClock();
        std::shared_ptr<Alarm> a = c.make();
        // As it stood when it rang, whatever inserting it late would do to it.
        const std::optional<Date> stored = a->storedTime();
        const Date run = a->runTime();
        alarmClock().insertAlarm(a);
        // Restores the times the alarm had when it rang, since inserting it may already have moved
        // them.
        a->setTime(stored);
        a->setRunTime(run);
        a->snooze(c.snoozed);
        // Does what a clear does: either moves the alarm to its next time or removes it.
        controller_.unscheduleAlarm(*a);
        const bool kept = !alarmClock().allAlarms().empty();
        EXPECT_EQ(kept, c.next.has_value());
        if (kept && c.next) {
            EXPECT_EQ(wall(a->time()), *c.next);
            if (a->selRowNo() == 2) {
                EXPECT_EQ(wall(a->runTime()), *c.next) << "the next day's minute comes from it";
            }
            // The list is saved as it changed.
            ASSERT_TRUE(storedAlarms().has_value());
            ASSERT_EQ(storedAlarms()->size(), 1u);
            EXPECT_EQ(wall(storedAlarms()->front()->time()), *c.next);
        }
    }
}

TEST_F(alarmsFiring, TheWindowOpensUnderTheAlarmItem) {
    // A screen without a window manager: only the strip's own band keeps windows off it.
    FakeScreens screens({QRectF(0, 0, 800, 600)});
    const int strip = 0;
    // Reserves the top 24 pixels as the strip's band; the reservation is removed again at the end.
    platform::Screens::reserve(&strip, QRectF(0, 0, 800, 24));
    auto tea = dueSoon(QStringLiteral("Tea"));
    controller_.statusItem().get();  // no presenter in this test: no frame
    scheduler_.advanceBy(1.0);
    QWidget* w = controller_.snoozeWindowFor(tea.get())->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    // With no item to hang under, it opens at the top right, below the strip.
    EXPECT_EQ(w->pos(), QPoint(800 - w->width(), 24));
    platform::Screens::reserve(&strip, QRectF());
}

// A host that ignores both calls, so awakeFromNib can run without a real menu or editor.
class NoHost : public AlarmMenuHost {
  public:
    void addItem(std::shared_ptr<platform::Menu>) override {}
    void showAlarmEditor() override {}
};

TEST_F(alarmsFiring, AClickOnTheItemOpensTheActiveAlarmsAndBringsTheWindowsForward) {
    platform::StatusBar bar;
    platform::StatusBar::setSystemStatusBar(&bar);
    TalvorTimeSettings::sharedInstance().showAlarm = true;
    NoHost host;
    controller_.awakeFromNib(&host);
    auto tea = dueSoon(QStringLiteral("Tea"));
    scheduler_.advanceBy(1.0);
    QWidget* window = controller_.snoozeWindowFor(tea.get())->window();
    // Hidden so the click can be seen to bring it forward again.
    window->hide();

    int rebuilt = 0;
    platform::Observation seen = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ZephyrelMainMenuWillAppear"), QVariant(),
        [&](const platform::Notification&) { ++rebuilt; });
    std::shared_ptr<platform::Menu> opened;
    QObject::connect(controller_.statusItem().get(), &platform::StatusItem::popUpMenuRequested,
                     [&](const std::shared_ptr<platform::Menu>& menu) { opened = menu; });
    // One click must post the main-menu notification once, pop up the active-alarm menu with one
    // item for Tea, and show the hidden window.
    controller_.statusView().mouseDown({});
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(opened, controller_.activeAlarmMenu());
    ASSERT_EQ(opened->numberOfItems(), 1);
    EXPECT_TRUE(opened->itemAtIndex(0)->attributedTitle().string().endsWith(QStringLiteral("Tea")));
    EXPECT_TRUE(controller_.statusView().isVisible());
    EXPECT_TRUE(window->isVisible()) << "the ringing alarm's window comes back to the front";

    controller_.clearFromMenu(tea);
    scheduler_.runPosted();
    // Undoes the setup in reverse order: detaches the host, then the setting, then the status bar.
    controller_.awakeFromNib(nullptr);
    TalvorTimeSettings::sharedInstance().showAlarm = false;
    platform::StatusBar::setSystemStatusBar(nullptr);
}

TEST_F(alarmsFiring, TheVoiceMenuKeepsItsFirstItemAndListsTheVoicesByName) {
    TextSpeaker speaker;
    // The menu starts with a first item to keep and a stale item that must go.
    auto menu = platform::Menu::create();
    menu->addItemWithTitle(QStringLiteral("Kathy"));
    menu->addItemWithTitle(QStringLiteral("stale"));
    int chosen = 0;
    speaker.fillMenuWithVoices(*menu, [&](platform::MenuItem&) { ++chosen; });
    ASSERT_EQ(menu->numberOfItems(), 3);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), QStringLiteral("Kathy"));
    EXPECT_EQ(menu->itemAtIndex(1)->title(), QStringLiteral("Alex"));
    // The item carries the voice's name, "Kathy", not its id.
    EXPECT_EQ(menu->itemAtIndex(2)->representedObject(), QVariant(QStringLiteral("Kathy")));
    menu->performActionForItemAtIndex(2);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(speaker.indexOfVoice(QStringLiteral("Kathy")), 2);
    // indexOfVoice gives the voice's menu index, and an unknown name falls back to index 0, the
    // kept first item.
    EXPECT_EQ(speaker.indexOfVoice(QStringLiteral("Nobody")), 0);
}

}  // namespace
}  // namespace talvor::test
