/*
 * Drives a chimes preference pane through its widgets and checks four things: what it writes to a
 * memory preference domain, what it posts on a distributed notification centre, how often the
 * delegate's reload hook runs, and what it plays or speaks through fake sound and speech services.
 * The fixture builds a fresh domain, a temporary folder holding two empty sound files, three fake
 * voices and several recorders. makePane wires these into the pane's services and builds its view
 * before a test acts. Chime choices are packed into one "Chimes:" text of eight 0/1 fields.
 * Several tests hand the stored values to TalvorChimeSettings to confirm the chime engine acts on
 * what the pane wrote.
 */
#include "alarms/TalvorChimeSettings.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/StringsBundle.h"
#include "platform/Clock.h"
#include "platform/DistributedNotificationCenter.h"
#include "prefs/TalvorPrefsChimesView.h"
#include "support/FakeClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using Chime = TalvorPrefsChimesView::Chime;
// kStates is the key of the packed eight-field text. kLoad is the notification name the pane posts
// after a change; per the case tables, its object is either that text or empty.
const QString kStates = QStringLiteral("ChimeStates");
const QString kLoad = QStringLiteral("com.marblecastle.talvor.LoadTimerOptions");

// A memory domain, a folder of two sounds, fake sound and speech, and a delegate and a
// notification centre that record what the pane announces.
class ChimesPane : public ::testing::Test {
  protected:
    // Everything here runs before any pane exists, so each makePane call sees the two files, the
    // sounds, the voices and the observer already in place.
    ChimesPane() {
        // Points the system-sound folder at the temporary directory, where the loop below makes
        // the two files.
        folders.systemSounds = dir.path();
        for (const char* name : {"Bell.wav", "Ding.wav"}) {
            QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
            // Opening for writing creates an empty file, which is closed when it goes out of scope
            // at the end of each pass.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // canonicalFilePath is empty for a file that does not exist, so these lines must follow
        // the loop. The menus are later searched for exactly these paths with findData.
        bell = QFileInfo(dir.path() + QStringLiteral("/Bell.wav")).canonicalFilePath();
        ding = QFileInfo(dir.path() + QStringLiteral("/Ding.wav")).canonicalFilePath();
        sounds.addSound(bell, 2.0);
        sounds.addSound(ding, 2.0);
        // The device name is checked later as the one every test sound plays on.
        sounds.alertDevice = QStringLiteral("alert-sink");
        speech.voices = {
            {QStringLiteral("en_GB/Alan"), QStringLiteral("Alan"), platform::Voice::Gender::Male,
             QStringLiteral("Adult")},
            {QStringLiteral("en_US/Kal"), QStringLiteral("Kal"), platform::Voice::Gender::Neuter,
             QStringLiteral("Other")},
            {QStringLiteral("en_US/Slt"), QStringLiteral("Slt"), platform::Voice::Gender::Female,
             QStringLiteral("Senior")},
        };
        // The second of the three voices is the default, so a pane with no stored voice shows
        // index 1, not the first item.
        speech.defaultVoiceId = QStringLiteral("en_US/Kal");
        // Each call of the pane's reload hook is counted. Tests reset the count after makePane and
        // expect exactly one per change.
        delegate.LoadTimerOptions = [this] { ++reloads; };
        delegate.openURL = [](const QUrl&) { return true; };
        delegate.distributedCenter = &center;
        // An empty name and a null object observe every notification. Each is recorded as
        // "name|object", which takePosted hands back.
        watch = center.addObserver(QString(), QVariant(), [this](const platform::Notification& n) {
            posted << n.name + QLatin1Char('|') + n.object.toString();
        });
    }

    // Each call builds a new pane that reads the domain as it stands, so tests store their
    // starting values before calling it. The fixed hour 7 matches the "7 oClock" expected in voice
    // previews.
    std::unique_ptr<TalvorPrefsChimesView> makePane() {
        ChimesPaneServices services;
        services.sounds = &sounds;
        services.speech = &speech;
        services.folders = folders;
        services.currentHour = [] { return 7; };
        // The chooser records where it starts. With answerLater it keeps the callback in
        // pendingChoice and answers nothing. Otherwise it answers at once with chosenFile, where
        // an empty optional stands for a cancelled chooser.
        services.chooseSoundFile = [this](const QString& start,
                                          std::function<void(std::optional<QString>)> chosen) {
            chooserStarts << start;
            if (answerLater) {
                pendingChoice = std::move(chosen);
            } else {
                chosen(chosenFile);
            }
        };
        auto pane = std::make_unique<TalvorPrefsChimesView>(QStringLiteral("PrefChimes"), delegate,
                                                            services);
        // view() builds the widgets, so every control a test looks up exists by the time the pane
        // is returned.
        pane->view();
        return pane;
    }
    QVariant stored(const QString& key) { return domain.store().value(key); }
    QString states() { return stored(kStates).toString(); }
    // Flushing the centre and then sending posted events lets queued deliveries reach the
    // observer. std::exchange empties the list, so each call returns only what was posted since
    // the last one.
    QStringList takePosted() {
        center.flush();
        QCoreApplication::sendPostedEvents();
        return std::exchange(posted, {});
    }
    // In Qt, setCurrentIndex does not emit activated, which fires only on a user's pick. Emitting
    // it by hand makes the pane react as if the user chose.
    static void choose(QComboBox* menu, int index) {
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    // Returns -1 when no item carries that path.
    static int indexOf(QComboBox* menu, const QString& path) { return menu->findData(path); }

    // Members are destroyed in reverse order. The scheduler uses the clock and the sounds use the
    // scheduler, and watch is declared after the centre it observes, so this order must be kept.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    // Overrides the session bus address while the fixture lives.
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    test::FakeClock clock;
    test::ManualScheduler scheduler{clock};
    test::FakeSoundSystem sounds{scheduler};
    test::FakeSpeechSynthesizer speech;
    QTemporaryDir dir;
    SoundMenuFolders folders;
    QString bell;
    QString ding;
    platform::DistributedNotificationCenter center;
    platform::Observation watch;
    PaneDelegate delegate;
    int reloads = 0;
    QStringList posted;
    QStringList chooserStarts;
    std::optional<QString> chosenFile;
    bool answerLater = false;  // the chooser stays open until pendingChoice is called
    // Holds the chooser's callback while answerLater is set; it is empty until the pane opens the
    // chooser.
    std::function<void(std::optional<QString>)> pendingChoice;
};

// Parsing keeps what it can read. The five-number text is padded with zeros to eight, empty or
// unreadable text gives all zeros, and "1 x 1" stops at the x, keeping only the first field.
// format always writes all eight fields, and parsing its output gives the same states back.
TEST(prefsChimeStatesText, ReadsWhatItCanAndWritesEightFields) {
    const struct {
        const char* text;
        ChimeStates states;
    } cases[] = {
        {"Chimes: 1 0 1 1 0 1 1 1", {1, 0, 1, 1, 0, 1, 1, 1}},
        {"Chimes: 1 1 1 1 1", {1, 1, 1, 1, 1, 0, 0, 0}},  // an older five-number text
        {"", {}},
        {"garbage", {}},
        {"Chimes: 1 x 1", {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ChimeStates::parse(QString::fromLatin1(c.text)), c.states);
    }
    const ChimeStates s{1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(s.format(), QStringLiteral("Chimes: 1 0 0 1 0 1 0 0"));
    EXPECT_EQ(ChimeStates::parse(s.format()), s);
}

using prefsChimesPane = ChimesPane;

// Each case clears its key and the states (or seeds states), builds a fresh pane and checks that
// loading posted nothing. It then acts once and expects the stored value, the packed states, the
// posts and one reload.
TEST_F(prefsChimesPane, EachControlStoresAnnouncesAndReloadsTheChimes) {
    // control -> stored key and value -> notifications (object after "|") and reloads.
    struct Case {
        const char* name;
        std::function<void(TalvorPrefsChimesView&)> act;
        QString key;
        QVariant value;
        QString statesAfter;
        QStringList posts;
        // Left empty, no states are stored before the pane opens.
        QString statesBefore = QString();  // none stored
    };
    // withStates builds the expected "name|states" record. bare is the same name with an empty
    // object, which some cases expect as a second post.
    const auto withStates = [](const char* s) {
        return kLoad + QLatin1Char('|') + QLatin1String(s);
    };
    const QString bare = kLoad + QLatin1Char('|');
    const Case cases[] = {
        {"speak",
         [](auto& p) { p.SpeakHour()->click(); },
         kStates,
         QStringLiteral("Chimes: 1 0 0 0 0 0 0 0"),
         QStringLiteral("Chimes: 1 0 0 0 0 0 0 0"),
         {withStates("Chimes: 1 0 0 0 0 0 0 0")}},
        {"strike",
         [](auto& p) { p.PlayChimes()->click(); },
         kStates,
         QStringLiteral("Chimes: 0 1 0 0 0 0 0 0"),
         QStringLiteral("Chimes: 0 1 0 0 0 0 0 0"),
         {withStates("Chimes: 0 1 0 0 0 0 0 0")}},
        // The strikes can be chosen while the chimes play.
        {"strike once",
         [](auto& p) { p.view()->template findChild<QRadioButton*>("ChimeOnlyOnce1")->click(); },
         kStates,
         QStringLiteral("Chimes: 0 1 1 0 0 0 0 0"),
         QStringLiteral("Chimes: 0 1 1 0 0 0 0 0"),
         {withStates("Chimes: 0 1 1 0 0 0 0 0"), bare},
         QStringLiteral("Chimes: 0 1 0 0 0 0 0 0")},
        {"quiet start",
         [](auto& p) { choose(p.QuietStart(), p.QuietStart()->findData(2200)); },
         QStringLiteral("QuietStart"),
         qint64(2200),
         QStringLiteral("Chimes: 0 0 0 0 0 0 0 0"),
         {withStates("Chimes: 0 0 0 0 0 0 0 0"), bare}},
        {"quiet end",
         [](auto& p) { choose(p.QuietEnd(), p.QuietEnd()->findData(700)); },
         QStringLiteral("QuietEnd"),
         qint64(700),
         QStringLiteral("Chimes: 0 0 0 0 0 0 0 0"),
         {withStates("Chimes: 0 0 0 0 0 0 0 0"), bare}},
        {"voice",
         [](auto& p) { choose(p.voiceMenu(), 2); },
         QStringLiteral("chimeVoice"),
         QStringLiteral("en_US/Slt"),
         QStringLiteral("Chimes: 0 0 0 0 0 0 0 0"),
         {withStates("Chimes: 0 0 0 0 0 0 0 0")}},
        {"volume",
         [](auto& p) { p.Volume()->setValue(64); },
         QStringLiteral("ChimeVolume"),
         qint64(64),
         QStringLiteral("Chimes: 0 0 0 0 0 0 0 0"),
         {withStates("Chimes: 0 0 0 0 0 0 0 0")}},
    };
    // The cases share one domain, which is why each starts by removing what an earlier case may
    // have written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        domain.store().removeValue(c.key);
        domain.store().removeValue(kStates);
        if (!c.statesBefore.isEmpty()) {
            domain.store().setValue(kStates, c.statesBefore);
        }
        auto pane = makePane();
        // Loading alone must post nothing; only the act may post.
        EXPECT_TRUE(takePosted().isEmpty());
        // Reset after loading so only the act's reloads are counted.
        reloads = 0;
        c.act(*pane);
        EXPECT_EQ(stored(c.key), c.value);
        EXPECT_EQ(states(), c.statesAfter);
        EXPECT_EQ(takePosted(), c.posts);
        EXPECT_EQ(reloads, 1);
    }
}

// The spoken hour sets field 1, a sound for the hour sets field 4 and a sound for the half sets
// field 6, giving "1 0 0 1 0 1 0 0". The quarter has no sound, so neither its field nor its path
// key is set. The hour's sound is stored under CustomChimeSoundPath.
TEST_F(prefsChimesPane, SpokenHourAndTwoSoundsPackAsTheEngineReadsThem) {
    auto pane = makePane();
    pane->SpeakHour()->click();
    choose(pane->soundMenu(Chime::Hour), indexOf(pane->soundMenu(Chime::Hour), bell));
    choose(pane->soundMenu(Chime::Half), indexOf(pane->soundMenu(Chime::Half), ding));
    EXPECT_EQ(states(), QStringLiteral("Chimes: 1 0 0 1 0 1 0 0"));
    EXPECT_EQ(stored(QStringLiteral("CustomChimeSoundPath")), bell);
    EXPECT_EQ(stored(QStringLiteral("ChimeHalfSoundPath")), ding);
    EXPECT_FALSE(stored(QStringLiteral("ChimeQuarterSoundPath")).isValid());

    // Each choice is played on the alert device; the second stops the first.
    ASSERT_EQ(sounds.created.size(), 2u);
    EXPECT_EQ(sounds.created[0]->playbackDeviceIdentifier(), QStringLiteral("alert-sink"));
    EXPECT_FALSE(sounds.created[0]->isPlaying());
    EXPECT_EQ(pane->myTestSound(), sounds.created[1].get());
    // Once the scheduler has run 3.0 ahead, the pane no longer holds a test sound.
    scheduler.advanceBy(3.0);
    EXPECT_EQ(pane->myTestSound(), nullptr);
}

// Plays nothing: records the sounds the chimes ask for.
struct RecordedChimes : ChimeSoundPort {
    // Records the path and reports success without playing. The volume and the callback are
    // ignored.
    bool playChimeSound(const QString& path, double, std::function<void()>) override {
        played << path;
        return true;
    }
    // Loading a voice always fails and speaking does nothing, so only sound paths are recorded.
    bool loadVoice(const QString&, double) override { return false; }
    void speak(const QString&) override {}
    QStringList played;
};

// "Play chimes" switches every chime sound, the quarters' too: while it is off the sound
// pop-ups and the strikes cannot be changed, so no choice is made in vain, and the chimes
// sound just what the pane shows on.
TEST_F(prefsChimesPane, EveryChimeSoundFollowsPlayChimes) {
    // A quarter sound chosen, the switch off: a file as users have it.
    domain.store().setValue(QStringLiteral("ChimeQuarterSoundPath"), bell);
    // Field 5 (the quarter) is on and field 2 (Play chimes) is off.
    domain.store().setValue(kStates, QStringLiteral("Chimes: 0 0 0 0 1 0 0 0"));
    auto pane = makePane();
    // The four sound menus and every strike button: the widgets that follow the switch.
    const auto followers = [&pane] {
        QList<QWidget*> out;
        for (Chime c : {Chime::Hour, Chime::Quarter, Chime::Half, Chime::ThreeQuarter}) {
            out << pane->soundMenu(c);
        }
        for (QAbstractButton* b : pane->ChimeOnlyOnce()->buttons()) {
            out << b;
        }
        return out;
    };
    // Both lists are built from the same widgets in the same order, so equal lists mean each
    // widget has the expected state.
    const auto followersEnabled = [&] {
        QStringList out;
        for (QWidget* w : followers()) {
            out << w->objectName() +
                       (w->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        }
        return out;
    };
    const auto allFollowers = [&](const char* state) {
        QStringList out;
        for (QWidget* w : followers()) {
            out << w->objectName() + QLatin1Char(' ') + QLatin1String(state);
        }
        return out;
    };
    // A time at a quarter past the given hour, in the clock's current zone.
    const auto quarterPast = [](int hour) {
        return Date::fromQDateTime(
            QDateTime(QDate(2024, 3, 4), QTime(hour, 15), platform::Clock::shared().currentZone()));
    };
    const StringsBundle bundle;
    RecordedChimes port;
    // The engine plays through the port, so port.played shows every sound it asked for.
    TalvorChimeSettings chimes(&port);

    ASSERT_FALSE(pane->PlayChimes()->isChecked());
    EXPECT_EQ(pane->soundMenu(Chime::Quarter)->currentData().toString(), bell) << "still shown";
    EXPECT_EQ(followersEnabled(), allFollowers("off"));
    EXPECT_TRUE(pane->SpeakHour()->isEnabled() && pane->voiceMenu()->isEnabled())
        << "the spoken hour does not ask the switch";
    // The quarter flag is on but Play chimes is off, so the engine plays nothing.
    chimes.doChimesIfNeeded(quarterPast(10), bundle);
    EXPECT_TRUE(port.played.isEmpty());

    // Clicking sets field 2, giving "0 1 0 0 1 0 0 0" with one reload.
    pane->PlayChimes()->click();
    EXPECT_EQ(followersEnabled(), allFollowers("on"));
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 1 0 0 1 0 0 0"));
    EXPECT_EQ(reloads, 1);
    // The engine rereads the stored options only here, which is why this comes before each check
    // of what it plays.
    chimes.LoadTimerOptions();
    chimes.doChimesIfNeeded(quarterPast(11), bundle);
    // Now the quarter's stored sound is played once.
    EXPECT_EQ(port.played, QStringList(bell));

    // Off again, and so when the pane opens again.
    pane->PlayChimes()->click();
    EXPECT_EQ(followersEnabled(), allFollowers("off"));
    // A new pane reads the switch as off from the store, so the followers start disabled again.
    pane = makePane();
    EXPECT_EQ(followersEnabled(), allFollowers("off"));
    chimes.LoadTimerOptions();
    chimes.doChimesIfNeeded(quarterPast(12), bundle);
    EXPECT_EQ(port.played, QStringList(bell)) << "nothing more";
}

// Item 0 is no sound. Choosing it removes the quarter's path key and clears field 5, so "0 1 0 0 1
// 0 0 0" becomes "0 1 0 0 0 0 0 0", with one post, one reload and nothing played.
TEST_F(prefsChimesPane, NoSoundStoresEverythingSoTheFlagFollowsThePath) {
    domain.store().setValue(QStringLiteral("ChimeQuarterSoundPath"), bell);
    domain.store().setValue(kStates, QStringLiteral("Chimes: 0 1 0 0 1 0 0 0"));
    auto pane = makePane();
    EXPECT_EQ(pane->soundMenu(Chime::Quarter)->currentData().toString(), bell);
    choose(pane->soundMenu(Chime::Quarter), 0);
    EXPECT_FALSE(stored(QStringLiteral("ChimeQuarterSoundPath")).isValid());
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 1 0 0 0 0 0 0"));
    EXPECT_EQ(takePosted(), QStringList(kLoad + QStringLiteral("|Chimes: 0 1 0 0 0 0 0 0")));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(sounds.created.empty());
}

// A file outside the sound folder appears in each menu as its base name, with the full path as
// data. Items for listed sounds keep their own paths.
TEST_F(prefsChimesPane, StoredFilesOfTheUsersOwnKeepTheirOwnItemInEveryPopUp) {
    const QString mine = QStringLiteral("/home/me/Music/Gong.ogg");
    for (Chime c : {Chime::Hour, Chime::Quarter, Chime::Half, Chime::ThreeQuarter}) {
        domain.store().setValue(TalvorPrefsChimesView::soundKey(c), mine);
    }
    domain.store().setValue(kStates, QStringLiteral("Chimes: 0 0 0 1 1 1 1 0"));
    auto pane = makePane();
    for (Chime c : {Chime::Hour, Chime::Quarter, Chime::Half, Chime::ThreeQuarter}) {
        SCOPED_TRACE(static_cast<int>(c));
        QComboBox* menu = pane->soundMenu(c);
        EXPECT_EQ(menu->currentText(), QStringLiteral("Gong.ogg"));
        EXPECT_EQ(menu->currentData().toString(), mine);
        // The listed sounds keep their own paths.
        EXPECT_EQ(menu->itemData(indexOf(menu, bell)).toString(), bell);
    }
    // Saving writes the same paths and fields back, and loading again must not add a second item
    // for the file: equal counts across menus show one such item in each.
    pane->SaveChimerOptions();
    pane->LoadChimeOptions();  // a second load adds no second item
    for (Chime c : {Chime::Hour, Chime::Quarter, Chime::Half, Chime::ThreeQuarter}) {
        EXPECT_EQ(stored(TalvorPrefsChimesView::soundKey(c)), mine);
        EXPECT_EQ(pane->soundMenu(c)->findText(QStringLiteral("Gong.ogg")),
                  pane->soundMenu(c)->currentIndex());
        EXPECT_EQ(pane->soundMenu(c)->count(), pane->soundMenu(Chime::Hour)->count());
    }
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 0 0 1 1 1 1 0"));
}

// Every value is stored first, and comparing the whole domain after loading shows that showing
// them wrote nothing. Field 3 selects strike button 1; the hour menu is at 0 because no hour path
// is stored; the end menu is enabled because a quiet start is set.
TEST_F(prefsChimesPane, LoadingShowsTheStoredValuesWithoutWriting) {
    domain.store().setValue(kStates, QStringLiteral("Chimes: 1 1 1 0 0 1 0 0"));
    domain.store().setValue(QStringLiteral("ChimeHalfSoundPath"), ding);
    domain.store().setValue(QStringLiteral("QuietStart"), qint64(2200));
    domain.store().setValue(QStringLiteral("QuietEnd"), qint64(600));
    domain.store().setValue(QStringLiteral("ChimeVolume"), qint64(200));
    domain.store().setValue(QStringLiteral("chimeVoice"), QStringLiteral("en_GB/Alan"));
    const QVariantMap before = domain.store().dictionaryRepresentation();
    auto pane = makePane();
    EXPECT_TRUE(pane->SpeakHour()->isChecked());
    EXPECT_TRUE(pane->PlayChimes()->isChecked());
    EXPECT_EQ(pane->ChimeOnlyOnce()->checkedId(), 1);
    EXPECT_EQ(pane->soundMenu(Chime::Half)->currentData().toString(), ding);
    EXPECT_EQ(pane->soundMenu(Chime::Hour)->currentIndex(), 0);
    EXPECT_EQ(pane->QuietStart()->currentData().toInt(), 2200);
    EXPECT_EQ(pane->QuietEnd()->currentData().toInt(), 600);
    EXPECT_TRUE(pane->QuietEnd()->isEnabled());
    EXPECT_EQ(pane->Volume()->value(), 200);
    EXPECT_EQ(pane->voiceMenu()->currentData().toString(), QStringLiteral("en_GB/Alan"));
    EXPECT_EQ(domain.store().dictionaryRepresentation(), before);
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_EQ(reloads, 0);
}

// Quiet hours may start or end at midnight, and the chimes keep to what the pane shows.
TEST_F(prefsChimesPane, QuietHoursMayStartOrEndAtMidnight) {
    struct Case {
        int startHour, endHour;      // -1: midnight
        QList<int> silent, chiming;  // hhmm
    };
    // With the end at 7:00, 700 itself is still quiet and 715 chimes. With the start at 22:00 and
    // the end at midnight, 0 is quiet but 15 chimes.
    const Case cases[] = {
        {-1, 7, {0, 15, 659, 700}, {715, 1200, 2345}},
        {22, -1, {2200, 2345, 0}, {15, 700, 1200, 2145}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startHour);
        auto pane = makePane();
        const auto pick = [](QComboBox* quiet, int hour) {
            const QString text =
                QStringLiteral("%1:00").arg(hour < 0 ? 0 : hour, 2, 10, QLatin1Char('0'));
            const int index = quiet->findText(text);
            // An ASSERT inside the lambda leaves only the lambda; the failure is still recorded.
            ASSERT_GE(index, 0) << text.toStdString();
            choose(quiet, index);
        };
        pick(pane->QuietStart(), c.startHour);
        EXPECT_TRUE(pane->QuietEnd()->isEnabled());
        pick(pane->QuietEnd(), c.endHour);
        // A new engine reads the options the picks just stored.
        TalvorChimeSettings chimes;
        for (int hhmm : c.silent) {
            EXPECT_TRUE(chimes.isInQuietHours(hhmm)) << hhmm;
        }
        for (int hhmm : c.chiming) {
            EXPECT_FALSE(chimes.isInQuietHours(hhmm)) << hhmm;
        }
        // And the pane shows the same choice when it opens again.
        auto reopened = makePane();
        EXPECT_EQ(reopened->QuietStart()->currentText(), pane->QuietStart()->currentText());
        EXPECT_EQ(reopened->QuietEnd()->currentText(), pane->QuietEnd()->currentText());
    }
}

// With no quiet start stored, the end menu is disabled. Choosing 22:00 enables it, and item 0
// disables it again and stores 0.
TEST_F(prefsChimesPane, QuietStartNoneDisablesTheEnd) {
    auto pane = makePane();
    EXPECT_FALSE(pane->QuietEnd()->isEnabled());
    choose(pane->QuietStart(), pane->QuietStart()->findData(2300));
    EXPECT_TRUE(pane->QuietEnd()->isEnabled());
    choose(pane->QuietStart(), 0);
    EXPECT_FALSE(pane->QuietEnd()->isEnabled());
    EXPECT_EQ(stored(QStringLiteral("QuietStart")), QVariant(qint64(0)));
}

// Moving the slider plays the hour's stored sound at value/255: 128/255 is about 0.502, shown
// rounded as 50% in the tooltip. The slider value itself is stored.
TEST_F(prefsChimesPane, VolumePlaysTheHourSoundAtThatShareOfFullScale) {
    domain.store().setValue(QStringLiteral("CustomChimeSoundPath"), bell);
    auto pane = makePane();
    pane->Volume()->setValue(128);
    ASSERT_EQ(sounds.created.size(), 1u);
    EXPECT_NEAR(sounds.created[0]->volume(), 128.0 / 255.0, 1e-6);
    EXPECT_TRUE(sounds.created[0]->isPlaying());
    EXPECT_EQ(pane->Volume()->toolTip(), QStringLiteral("Using volume  50%"));
    EXPECT_EQ(stored(QStringLiteral("ChimeVolume")), QVariant(qint64(128)));
}

// Item 1 opens the chooser at the stored file. The answer replaces that item's data, is stored,
// sets field 5 and is played once.
TEST_F(prefsChimesPane, ChoosingAFileStartsAtTheStoredOneAndKeepsTheChoice) {
    domain.store().setValue(QStringLiteral("ChimeQuarterSoundPath"), ding);
    auto pane = makePane();
    chosenFile = bell;
    choose(pane->soundMenu(Chime::Quarter), 1);
    EXPECT_EQ(chooserStarts, QStringList(ding));
    EXPECT_EQ(stored(QStringLiteral("ChimeQuarterSoundPath")), bell);
    EXPECT_EQ(pane->soundMenu(Chime::Quarter)->itemData(1).toString(), bell);
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 0 0 0 1 0 0 0"));
    ASSERT_EQ(sounds.created.size(), 1u);
    EXPECT_EQ(sounds.created[0]->path(), bell);

    // A file that cannot be played beeps and is said under the menus; the choice is still
    // stored (the file may come back).
    const auto problem = [&pane] {
        auto* label = pane->view()->findChild<QLabel*>(QStringLiteral("soundProblem"));
        return label && label->isVisibleTo(pane->view()) ? label->text() : QString();
    };
    EXPECT_EQ(problem(), QString());
    // The broken path is stored although no sound is made for it; the note names both the file and
    // the chime.
    chosenFile = QStringLiteral("/nowhere/broken.wav");
    choose(pane->soundMenu(Chime::Quarter), 1);
    EXPECT_EQ(stored(QStringLiteral("ChimeQuarterSoundPath")), *chosenFile);
    EXPECT_EQ(sounds.created.size(), 1u);
    EXPECT_TRUE(problem().contains(QStringLiteral("broken.wav"))) << problem().toStdString();
    EXPECT_TRUE(problem().contains(QStringLiteral("quarter past"))) << "which chime";
    // A sound that plays takes the note away.
    chosenFile = bell;
    choose(pane->soundMenu(Chime::Quarter), 1);
    EXPECT_EQ(problem(), QString());
}

// A test that is not heard says why under the menus: no output device, or a file that reads
// but cannot be decoded.
TEST_F(prefsChimesPane, ATestThatIsNotHeardSaysWhy) {
    domain.store().setValue(QStringLiteral("ChimeQuarterSoundPath"), bell);
    auto pane = makePane();
    const auto problem = [&pane] {
        auto* label = pane->view()->findChild<QLabel*>(QStringLiteral("soundProblem"));
        return label && label->isVisibleTo(pane->view()) ? label->text() : QString();
    };
    QComboBox* quarter = pane->soundMenu(Chime::Quarter);
    chosenFile = bell;  // a file's item asks for the file again
    sounds.hasOutput = false;
    choose(quarter, quarter->currentIndex());
    EXPECT_TRUE(problem().contains(QStringLiteral("No sound output device")))
        << problem().toStdString();
    sounds.hasOutput = true;
    choose(quarter, quarter->currentIndex());
    ASSERT_FALSE(sounds.created.empty());
    EXPECT_EQ(problem(), QString()) << "heard now";
    sounds.created.back()->fail();
    EXPECT_TRUE(problem().contains(QStringLiteral("cannot be played")) &&
                problem().contains(QStringLiteral("quarter past")))
        << problem().toStdString();
}

// A chosen file gone since it was chosen is said when the pane opens, for each chime that
// beeps for it; the choice stays.
TEST_F(prefsChimesPane, AChosenFileGoneSinceIsSaidWhenThePaneOpens) {
    domain.store().setValue(QStringLiteral("ChimeQuarterSoundPath"), ding);
    domain.store().setValue(QStringLiteral("ChimeHalfSoundPath"),
                            QStringLiteral("/nowhere/gone.wav"));
    domain.store().setValue(QStringLiteral("CustomChimeSoundPath"),
                            QStringLiteral("/nowhere/also-gone.wav"));
    auto pane = makePane();
    auto* label = pane->view()->findChild<QLabel*>(QStringLiteral("soundProblem"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisibleTo(pane->view()));
    const QString said = label->text();
    EXPECT_TRUE(said.contains(QStringLiteral("gone.wav")) &&
                said.contains(QStringLiteral("half past")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("also-gone.wav")) &&
                said.contains(QStringLiteral("the hour")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Ding"))) << "a file that is there";
    EXPECT_EQ(stored(QStringLiteral("ChimeHalfSoundPath")), QStringLiteral("/nowhere/gone.wav"));
    EXPECT_TRUE(sounds.created.empty()) << "nothing is played to find out";
}

// chosenFile is still empty, so the chooser cancels. The menu goes back to the item shown before,
// and nothing is stored, posted or played.
TEST_F(prefsChimesPane, CancellingTheChooserKeepsTheSoundThatWasChosen) {
    domain.store().setValue(QStringLiteral("ChimeHalfSoundPath"), ding);
    domain.store().setValue(kStates, QStringLiteral("Chimes: 0 0 0 0 0 1 0 0"));
    auto pane = makePane();
    QComboBox* half = pane->soundMenu(Chime::Half);
    const int shown = half->currentIndex();
    choose(half, 1);  // chosenFile is none: cancelled
    EXPECT_EQ(chooserStarts, QStringList(ding));
    EXPECT_EQ(half->currentIndex(), shown);
    EXPECT_EQ(stored(QStringLiteral("ChimeHalfSoundPath")), ding);
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 0 0 0 0 1 0 0"));
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_TRUE(sounds.created.empty());
}

// The chooser stays open while the program runs on: nothing is stored or played until it
// answers, and an answer that comes after the pane went is dropped.
TEST_F(prefsChimesPane, TheChoiceTakesEffectWhenTheChooserAnswers) {
    answerLater = true;
    auto pane = makePane();
    QComboBox* quarter = pane->soundMenu(Chime::Quarter);
    choose(quarter, 1);
    ASSERT_TRUE(pendingChoice);
    EXPECT_FALSE(stored(QStringLiteral("ChimeQuarterSoundPath")).isValid());
    EXPECT_TRUE(sounds.created.empty());
    // exchange empties pendingChoice before the call, so the later ASSERT sees only the callback
    // from the next choice.
    std::exchange(pendingChoice, nullptr)(bell);
    EXPECT_EQ(stored(QStringLiteral("ChimeQuarterSoundPath")), bell);
    ASSERT_EQ(sounds.created.size(), 1u);
    EXPECT_EQ(sounds.created[0]->path(), bell);

    choose(pane->soundMenu(Chime::Half), 1);
    ASSERT_TRUE(pendingChoice);
    pane.reset();
    pendingChoice(ding);
    EXPECT_FALSE(stored(QStringLiteral("ChimeHalfSoundPath")).isValid());
}

// Each voice's tooltip is its name with gender and age. With nothing stored the default voice is
// shown. Choosing one previews it, recorded as "id: text", and stores its id.
TEST_F(prefsChimesPane, VoicesAreListedWithTipsPreviewedAndRestored) {
    auto pane = makePane();
    QComboBox* voices = pane->voiceMenu();
    ASSERT_EQ(voices->count(), 3);
    const char* tips[] = {"Alan (Gender: Male , Age: Adult)", "Kal (Gender: Neuter, Age: Other)",
                          "Slt (Gender: Female , Age: Senior)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(voices->itemData(i, Qt::ToolTipRole).toString(), QLatin1String(tips[i]));
    }
    // Nothing stored: the default voice.
    EXPECT_EQ(voices->currentData().toString(), QStringLiteral("en_US/Kal"));
    choose(voices, 0);
    EXPECT_EQ(speech.spoken, QStringList(QStringLiteral("en_GB/Alan: Noon, Mid Night, 7 oClock")));
    EXPECT_EQ(stored(QStringLiteral("chimeVoice")), QStringLiteral("en_GB/Alan"));

    // A stored voice that is gone: the default one again, and nothing written.
    domain.store().setValue(QStringLiteral("chimeVoice"), QStringLiteral("xx/Gone"));
    // A stored id with no matching voice shows the default, but the stored id is left as it is.
    pane->LoadChimeOptions();
    EXPECT_EQ(voices->currentData().toString(), QStringLiteral("en_US/Kal"));
    EXPECT_EQ(stored(QStringLiteral("chimeVoice")), QStringLiteral("xx/Gone"));
}

// flite names its voices by their recordings' short ids and calls each one male: the menu
// shows who speaks; the id is still what is stored.
TEST_F(prefsChimesPane, VoicesAreShownByANameAPersonReads) {
    speech.voices = {
        {QStringLiteral("en_US/awb"), QStringLiteral("awb"), platform::Voice::Gender::Male,
         QStringLiteral("Adult")},
        {QStringLiteral("en_US/slt"), QStringLiteral("slt"), platform::Voice::Gender::Male,
         QStringLiteral("Adult")},
        {QStringLiteral("en_GB/Alan"), QStringLiteral("Alan"), platform::Voice::Gender::Male,
         QStringLiteral("Adult")},
    };
    speech.defaultVoiceId = QStringLiteral("en_US/awb");
    auto pane = makePane();
    QComboBox* voices = pane->voiceMenu();
    ASSERT_EQ(voices->count(), 3);
    const char* shown[][2] = {
        {"Scottish English male", "Scottish English male (Gender: Male , Age: Adult)"},
        {"American English female", "American English female (Gender: Female , Age: Adult)"},
        {"Alan", "Alan (Gender: Male , Age: Adult)"},  // a name already
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(voices->itemText(i), QLatin1String(shown[i][0]));
        EXPECT_EQ(voices->itemData(i, Qt::ToolTipRole).toString(), QLatin1String(shown[i][1]));
    }
    EXPECT_EQ(voices->currentText(), QStringLiteral("Scottish English male"));
    choose(voices, 1);
    EXPECT_EQ(stored(QStringLiteral("chimeVoice")), QStringLiteral("en_US/slt"));
    EXPECT_EQ(speech.spoken, QStringList(QStringLiteral("en_US/slt: Noon, Mid Night, 7 oClock")));
}

// Without a speech engine the menu says why the hour is not spoken, and the stored voice stays.
TEST_F(prefsChimesPane, WithoutVoicesTheMenuSaysSo) {
    speech.voices.clear();
    speech.defaultVoiceId.clear();
    auto pane = makePane();
    QComboBox* voices = pane->voiceMenu();
    EXPECT_EQ(voices->count(), 0);
    EXPECT_EQ(voices->currentIndex(), -1);
    EXPECT_EQ(voices->placeholderText(), QStringLiteral("No voices installed"));
    EXPECT_TRUE(voices->toolTip().contains(QStringLiteral("speech engine")));
    EXPECT_FALSE(voices->isEnabled());
    // A voice chosen before (its engine gone for now) is kept for when it comes back.
    domain.store().setValue(QStringLiteral("chimeVoice"), QStringLiteral("xx/Kept"));
    pane->SaveChimerOptions();
    pane->viewWillHide();
    EXPECT_EQ(stored(QStringLiteral("chimeVoice")), QStringLiteral("xx/Kept"));
}

// viewDidShow reloads from the store. setChecked changes the box without storing, and viewWillHide
// stores it with one reload. Showing and closing another window neither stores nor reloads.
TEST_F(prefsChimesPane, StoresWhenItLeavesTheScreenAndReloadsWhenShownAgain) {
    auto pane = makePane();
    domain.store().setValue(kStates, QStringLiteral("Chimes: 1 0 0 0 0 0 0 0"));
    pane->viewDidShow();
    EXPECT_TRUE(pane->SpeakHour()->isChecked());

    pane->SpeakHour()->setChecked(false);  // not yet stored
    pane->viewWillHide();
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 0 0 0 0 0 0 0"));
    EXPECT_EQ(reloads, 1);

    // Other windows opening and closing are none of the pane's business.
    domain.store().setValue(kStates, QStringLiteral("Chimes: 0 1 0 0 0 0 0 0"));
    QWidget other;
    other.show();
    other.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(states(), QStringLiteral("Chimes: 0 1 0 0 0 0 0 0"));
    EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace talvor
