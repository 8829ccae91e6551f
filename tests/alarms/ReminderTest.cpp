// Recorded messages: the list over a folder, the file names titles become, and the recording
// window with a fake recorder on the fake clock.
#include "AlarmsTestSupport.h"

#include "alarms/ReminderController.h"
#include "alarms/SavedAlarms.h"
#include "platform/AudioFileWriter.h"
#include "platform/AudioInput.h"
#include "platform/SystemServices.h"
#include "support/FakeAudioInput.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace talvor::test {
namespace {

// Writes a small file where asked when stopped, as a microphone recording would.
class FakeRecorder : public ReminderRecorder {
  public:
    // Each construction adds one to the counter the fixture passes in, so a test can compare
    // counts before and after to tell whether the window asked its factory for a recorder at all.
    FakeRecorder(QString path, bool works, int* made) : path_(std::move(path)), works_(works) {
        ++*made;
    }
    // Returning false stands for a microphone that will not start; the window is then expected to
    // name the microphone and keep no file.
    bool start() override { return works_; }
    // The file appears only when the recording stops, holding "recorded"; if it cannot be opened,
    // nothing is written and nothing is reported.
    void stop() override {
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("recorded");
        }
    }
    // The controller reads back from here the path it handed to the factory.
    QString file() const override { return path_; }

  private:
    QString path_;
    bool works_;
};

// Each test gets a fresh temporary directory with a "Recordings" folder inside it. Anything
// written directly in the temporary directory's root therefore lies outside the folder, and the
// title test fails on it.
class Reminders : public AlarmsTest {
  protected:
    // The base set-up runs first so the fake clock and scheduler exist; a failed ASSERT here stops
    // the test before any folder is used.
    void SetUp() override {
        AlarmsTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        folder_ = QDir(dir_.path()).filePath(QStringLiteral("Recordings"));
        QDir().mkpath(folder_);
    }
    // A sound file in the folder, `age` minutes old.
    QString addFile(const QString& name, int age) {
        // The name is joined as given, so a test can place the file under any name, including a
        // hidden one.
        const QString path = folder_ + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The single byte "x" is the content the closing-window test later expects to find
        // unchanged.
        f.write("x");
        f.close();
        // Reopened without writing: closing it leaves the time as set.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        // The file is backdated by 60 × age seconds, so age 100 is 6000 seconds old. The list is
        // expected to show newest first, so a smaller age sorts nearer the top.
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * age),
                                  QFileDevice::FileModificationTime));
        return path;
    }
    // The factory captures `works` and the counter, so every recorder the window creates follows
    // the same start behaviour and is counted.
    std::unique_ptr<ReminderController> window(bool works = true) {
        auto w = std::make_unique<ReminderController>(folder_);
        w->setRecorderFactory([this, works](const QString& path) {
            return std::make_unique<FakeRecorder>(path, works, &recordersMade_);
        });
        return w;
    }
    QStringList files() const {
        // Hidden files are included so a leftover scratch file such as ".recording.m4a" would show
        // up; sorting by name keeps comparisons stable.
        return QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir_;
    QString folder_;
    int recordersMade_ = 0;
};

using alarmsReminders = Reminders;

// Fifteen recordings, the two oldest named by a saved alarm and an active one: the sixteenth
// drops the oldest recording nothing plays, and deletes its file only.
TEST_F(alarmsReminders, TheSixteenthRecordingNeverDeletesAReferencedFile) {
    std::vector<QString> paths;
    for (int i = 0; i < 15; ++i) {
        // Ages run from 100 down to 86, so Msg0 is the oldest and Msg14 the newest.
        paths.push_back(addFile(QStringLiteral("Msg%1.ogg").arg(i), 100 - i));
    }
    auto saved = Alarm::create();
    saved->setTitle(QStringLiteral("Wake"));
    saved->setSoundPath(paths[0]);
    // Saved through SavedAlarms, so the list's default check for sounds in use finds paths[0]
    // there.
    SavedAlarms::save({saved});
    auto active = relativeAlarm(5, true, clock_.now());
    active->setSoundPath(paths[1]);
    // paths[1] is in use only through an alarm running on the alarm clock.
    alarmClock().insertAlarm(active);

    ReminderStrings list(folder_);
    ASSERT_EQ(list.containers().size(), 15u);
    EXPECT_EQ(list.containers().front().soundPath(), paths[14]) << "newest first";
    const QString sixteenth = addFile(QStringLiteral("New.ogg"), 0);
    // A sixteenth entry goes over the 15 kept. paths[0] and paths[1] are played by alarms, so the
    // oldest recording nothing plays is paths[2].
    list.addReminderString(QStringLiteral("New"), sixteenth);

    EXPECT_EQ(list.containers().size(), 15u);
    EXPECT_EQ(list.containers().front().stringValue(), QStringLiteral("New"));
    EXPECT_TRUE(QFileInfo::exists(paths[0])) << "a saved alarm plays it";
    EXPECT_TRUE(QFileInfo::exists(paths[1])) << "an active alarm plays it";
    EXPECT_FALSE(QFileInfo::exists(paths[2])) << "the oldest that nothing plays";
    for (std::size_t i = 3; i < paths.size(); ++i) {
        EXPECT_TRUE(QFileInfo::exists(paths[i])) << i;
    }

    // When every older recording is still played, none goes.
    ReminderStrings all(folder_, [&] {
        QSet<QString> used{sixteenth};
        for (const QString& p : paths) {
            used.insert(p);
        }
        return used;
    });
    all.addReminderString(QStringLiteral("Newer"), addFile(QStringLiteral("Newer.ogg"), 0));
    EXPECT_EQ(files().size(), 16u);
}

TEST_F(alarmsReminders, TheListShowsSoundFilesOfTheFolderOnly) {
    // Only the .ogg file is expected in the list; the text file and the hidden .m4a are skipped.
    addFile(QStringLiteral("Tea.ogg"), 2);
    addFile(QStringLiteral("notes.txt"), 1);
    addFile(QStringLiteral(".recording.m4a"), 1);
    ReminderStrings list(folder_);
    ASSERT_EQ(list.containers().size(), 1u);
    EXPECT_EQ(list.containers()[0].stringValue(), QStringLiteral("Tea"));

    // Only a file directly in the folder and named by nothing is ever deleted.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("Tea.ogg"));
    QFile(folder_ + QStringLiteral("/Tea.ogg")).copy(outside);
    EXPECT_FALSE(list.reclaimSound(outside));
    // Once normalised, this path leaves Recordings for a sibling folder "x", so it must be refused
    // like a file that is truly outside.
    EXPECT_FALSE(list.reclaimSound(folder_ + QStringLiteral("/sub/../../x/Tea.ogg")));
    // Refused because the list still shows this file, even though it sits directly in the folder.
    EXPECT_FALSE(list.reclaimSound(folder_ + QStringLiteral("/Tea.ogg"))) << "listed";
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(alarmsReminders, TitlesBecomeSafeFileNamesInsideTheFolder) {
    struct Case {
        QString title;
        std::optional<QString> name;
    };
    // The cases expect slashes and backslashes to become "-", leading dots to be dropped, and line
    // breaks and tabs to become spaces. For example, "../../etc/passwd" becomes "..-..-etc-passwd"
    // and then "-..-etc-passwd". Blank titles and ".." leave nothing and so have no name, and 300
    // characters are cut to kMaxNameLength.
    const Case cases[] = {
        {QStringLiteral("Tea"), QStringLiteral("Tea")},
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("-..-etc-passwd")},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("/"), QStringLiteral("-")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden")},
        {QStringLiteral("first\nsecond\r\tthird"), QStringLiteral("first second third")},
        {QStringLiteral("\n"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("back\\slash"), QStringLiteral("back-slash")},
        {QString(300, QLatin1Char('x')),
         QString(ReminderStrings::kMaxNameLength, QLatin1Char('x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const auto name = ReminderStrings::fileNameForTitle(c.title);
        EXPECT_EQ(name, c.name);
        // Every name that is given must resolve to a file whose parent is the folder itself.
        if (name) {
            const QFileInfo file(folder_ + QLatin1Char('/') + *name + QStringLiteral(".m4a"));
            EXPECT_EQ(file.absolutePath(), QFileInfo(folder_).absoluteFilePath());
        }
    }

    // Recording under each title writes inside the folder, or refuses.
    auto w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        w->reminderTitle()->setText(c.title);
        w->startRecording();
        EXPECT_EQ(w->isRecording(), c.name.has_value());
        // A refused title must not start recording and must leave a reason in the status line;
        // there is nothing to stop, so the loop moves on.
        if (!c.name) {
            EXPECT_FALSE(w->statusLine()->text().isEmpty()) << "said why";
            continue;
        }
        w->stopRecording();
        EXPECT_TRUE(
            QFileInfo::exists(folder_ + QLatin1Char('/') + *c.name + QStringLiteral(".m4a")));
    }
    // The Recordings folder is a directory, so this lists only files written straight into the
    // temporary root.
    for (const QFileInfo& f : QDir(dir_.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
        ADD_FAILURE() << "outside the folder: " << f.fileName().toStdString();
    }
}

TEST_F(alarmsReminders, RecordingStopsAtTenSecondsAndKeepsTheMessage) {
    auto w = window();
    EXPECT_FALSE(w->recordButton()->isEnabled()) << "no title yet";
    w->reminderTitle()->setText(QStringLiteral("Tea"));
    EXPECT_TRUE(w->recordButton()->isEnabled());
    w->recordButton()->click();
    ASSERT_TRUE(w->isRecording());
    EXPECT_FALSE(w->okButton()->isEnabled());
    // At 9.9 seconds the recording is still running. Another 0.15 seconds makes 10.05, which
    // passes the limit.
    scheduler_.advanceBy(9.9);
    EXPECT_TRUE(w->isRecording());
    EXPECT_NEAR(w->progress(), 9.9, 0.01);
    scheduler_.advanceBy(0.15);
    EXPECT_FALSE(w->isRecording()) << "stopped at ten seconds";
    EXPECT_FALSE(w->recordButton()->isChecked());
    EXPECT_TRUE(w->okButton()->isEnabled());
    // files() includes hidden names, so this also shows that no scratch file survived the stop.
    EXPECT_EQ(files(), QStringList{QStringLiteral("Tea.m4a")}) << "no scratch file left";
    ASSERT_EQ(w->reminderStrings().containers().size(), 1u);
    EXPECT_EQ(w->soundPath(), folder_ + QStringLiteral("/Tea.m4a")) << "selected";
    EXPECT_TRUE(w->playButton()->isEnabled());

    // The limit counts seconds that pass: a clock set back an hour while recording does not
    // let the message run on.
    w->recordButton()->click();
    ASSERT_TRUE(w->isRecording());
    scheduler_.advanceBy(5.0);
    // The scheduler advances 5 + 5.05 = 10.05 seconds while the clock is set back an hour. A stop
    // here shows the limit is measured by elapsed scheduler time, not by reading the clock.
    clock_.jumpTo(clock_.now().addingTimeInterval(-3600));
    scheduler_.advanceBy(5.05);
    EXPECT_FALSE(w->isRecording()) << "stopped ten seconds in";

    // Again under the same title: one entry, at the top, same file.
    addFile(QStringLiteral("Other.ogg"), 0);
    // refreshContent rescans the folder so Other.ogg is listed; the two clicks that follow start
    // and stop a second recording under the same title.
    w->reminderStrings().refreshContent();
    w->reminderTitle()->setText(QStringLiteral("Tea"));
    w->recordButton()->click();
    w->recordButton()->click();
    ASSERT_EQ(w->reminderStrings().containers().size(), 2u);
    EXPECT_EQ(w->reminderStrings().containers()[0].stringValue(), QStringLiteral("Tea"));
}

// Play with nothing to play on, and Show Folder with nothing to show it, say so in the window
// instead of doing nothing.
TEST_F(alarmsReminders, ButtonsThatCannotDoTheirPartSayWhy) {
    const QString tea = addFile(QStringLiteral("Tea.ogg"), 0);
    FakeSoundSystem sounds(scheduler_);
    sounds.addSound(tea, 3.0);
    // A known sound on a system with no output device, so Play must explain itself instead of
    // playing.
    sounds.hasOutput = false;
    FakeWorkspace workspace;
    platform::Workspace::setShared(&workspace);
    // The guard restores the shared workspace even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { platform::Workspace::setShared(nullptr); });
    auto w = window();
    w->show();
    w->comboBox()->setCurrentIndex(w->comboBox()->findText(QStringLiteral("Tea")));
    ASSERT_EQ(w->soundPath(), tea);
    // Waits up to five seconds for Play to become enabled rather than assuming the button enables
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->playButton()->isEnabled(); }, 5000));
    w->playButton()->click();
    EXPECT_TRUE(w->statusLine()->text().contains(QStringLiteral("No sound output device")))
        << w->statusLine()->text().toStdString();
    EXPECT_EQ(w->playButton()->text(), QStringLiteral("Play"));

    // Opening the folder's URL is made to fail, so Show Folder must report a missing file manager
    // and name the folder.
    workspace.failingOpens << QUrl::fromLocalFile(folder_).toString();
    auto* folder = w->findChild<QPushButton*>(QStringLiteral("soundFolderButton"));
    ASSERT_NE(folder, nullptr);
    folder->click();
    EXPECT_TRUE(w->statusLine()->text().contains(QStringLiteral("No file manager")) &&
                w->statusLine()->text().contains(folder_))
        << w->statusLine()->text().toStdString();
}

// A recording that cannot take its title's name (a folder in the way) is said in the window,
// not only in the log; nothing is left behind.
TEST_F(alarmsReminders, ARecordingThatCannotBeKeptIsSaid) {
    // A non-empty directory called Tea.m4a occupies the target name, so the finished recording
    // cannot take it.
    ASSERT_TRUE(QDir(folder_).mkpath(QStringLiteral("Tea.m4a/inside")));
    auto w = window();
    w->reminderTitle()->setText(QStringLiteral("Tea"));
    w->recordButton()->click();
    ASSERT_TRUE(w->isRecording());
    w->recordButton()->click();
    EXPECT_FALSE(w->isRecording());
    EXPECT_TRUE(w->statusLine()->text().contains(folder_ + QStringLiteral("/Tea.m4a")))
        << w->statusLine()->text().toStdString();
    // files() lists files only, so the blocking directory is not counted here.
    EXPECT_EQ(files(), QStringList()) << "no scratch file left";
}

TEST_F(alarmsReminders, ClosingTheWindowDiscardsTheRecordingAndKeepsTheOldOne) {
    const QString old = addFile(QStringLiteral("Tea.m4a"), 5);
    auto w = window();
    w->show();
    w->reminderTitle()->setText(QStringLiteral("Tea"));
    w->startRecording();
    ASSERT_TRUE(w->isRecording());
    w->close();
    EXPECT_FALSE(w->isRecording());
    EXPECT_EQ(files(), QStringList{QStringLiteral("Tea.m4a")});
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("x")) << "the earlier recording is untouched";
    // Twenty seconds pass the ten-second limit; nothing left scheduled by the closed window may
    // restart recording.
    scheduler_.advanceBy(20);
    EXPECT_FALSE(w->isRecording());
}

TEST_F(alarmsReminders, ARecorderThatCannotStartKeepsNothing) {
    auto w = window(false);
    w->reminderTitle()->setText(QStringLiteral("Tea"));
    w->recordButton()->click();
    EXPECT_FALSE(w->isRecording());
    EXPECT_FALSE(w->recordButton()->isChecked());
    EXPECT_TRUE(w->statusLine()->text().contains(QLatin1String("microphone")));
    EXPECT_TRUE(files().isEmpty());

    // A folder that cannot be made is said as such, not blamed on the microphone (a plain
    // file where a folder goes: refused to root too).
    const QString blocked = QDir(dir_.path()).filePath(QStringLiteral("taken"));
    QFile plain(blocked);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ReminderController v(blocked + QStringLiteral("/Recordings"));
    v.setRecorderFactory([this](const QString& path) {
        return std::make_unique<FakeRecorder>(path, true, &recordersMade_);
    });
    const int made = recordersMade_;
    v.reminderTitle()->setText(QStringLiteral("Tea"));
    v.recordButton()->click();
    EXPECT_FALSE(v.isRecording());
    // An unchanged count shows the folder is checked before the factory is asked for a recorder.
    EXPECT_EQ(recordersMade_, made) << "no recorder for a file that cannot be made";
    EXPECT_TRUE(v.statusLine()->text().contains(blocked)) << v.statusLine()->text().toStdString();
}

// A microphone that works with no way to write the file (GStreamer's encoders missing) is
// not blamed on the microphone: the window says what cannot be written.
TEST_F(alarmsReminders, AWriterThatCannotBeMadeIsNotBlamedOnTheMicrophone) {
    FakeAudioInputSystem inputs;
    inputs.device = platform::AudioInputDevice{QStringLiteral("fake-mic"),
                                               QStringLiteral("Fake microphone"), 1, 48000.0, 480};
    platform::AudioInputSystem::setShared(&inputs);
    const platform::SystemServices before = platform::systemServices();
    platform::SystemServices noWriter = before;
    // This writer fails with ENOSYS and returns nothing, standing for missing encoders while the
    // fake microphone itself works.
    noWriter.audioFileWriter = [](const QString&, double, int, int* status) {
        *status = ENOSYS;
        return std::unique_ptr<platform::AudioFileWriter>();
    };
    platform::installSystemServices(noWriter);

    ReminderController w(folder_);  // the real recorder
    w.reminderTitle()->setText(QStringLiteral("Tea"));
    w.recordButton()->click();
    EXPECT_FALSE(w.isRecording());
    const QString said = w.statusLine()->text();
    EXPECT_TRUE(said.contains(QLatin1String("no sound file can be written"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("microphone"))) << said.toStdString();

    // Puts back the services copied before the test, so later tests get the real writer and no
    // fake input.
    platform::installSystemServices(before);
    platform::AudioInputSystem::setShared(nullptr);
}

TEST_F(alarmsReminders, OkHandsTheChosenMessageOnAndDeleteRemovesIt) {
    addFile(QStringLiteral("Tea.ogg"), 2);
    // Soup is newer, so the list holds Soup at index 0 and Tea at index 1.
    addFile(QStringLiteral("Soup.ogg"), 1);
    auto w = window();
    QString chosen;
    w->setAccepted([&](const QString&, const QString& path) { chosen = path; });
    // Opens the window without an alarm to edit; OK then only reports the chosen title and path
    // through the accepted callback.
    w->runWithAlarm(nullptr);
    w->comboBox()->setCurrentIndex(1);
    // Lets queued updates from the selection change run before the Delete button is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->deleteButton()->isEnabled());
    w->okButton()->click();
    EXPECT_EQ(chosen, folder_ + QStringLiteral("/Tea.ogg"));

    w->runWithAlarm(nullptr);
    w->comboBox()->setCurrentIndex(0);
    // Index 0 is Soup, so Tea.ogg is the only file left and the list shrinks to one entry.
    w->deleteSound();
    QCoreApplication::processEvents();
    EXPECT_EQ(files(), QStringList{QStringLiteral("Tea.ogg")});
    EXPECT_EQ(w->reminderStrings().containers().size(), 1u);
}

}  // namespace
}  // namespace talvor::test
