#include "platform/Menu.h"
#include "services/AudioStorageController.h"
#include "services/SoundChooser.h"
#include "services/SoundFileWell.h"
#include "services/SoundKeys.h"
#include "support/FakeClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvor {
namespace {

// A clock and scheduler of the test's own, and sounds that exist only here.
class servicesSoundChooser : public ::testing::Test {
  protected:
    servicesSoundChooser() {
        platform::Clock::setShared(&clock);
        platform::Scheduler::setShared(&scheduler);
    }
    ~servicesSoundChooser() override {
        platform::Scheduler::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }
    static std::shared_ptr<platform::MenuItem> item(const QString& path) {
        auto i = platform::MenuItem::create(QStringLiteral("item"));
        i->setRepresentedObject(path);
        return i;
    }

    test::FakeClock clock;
    test::ManualScheduler scheduler{clock};
    test::FakeSoundSystem sounds{scheduler};
};

// The button names the shown sound (a built-in one as "Select Sound"), and Play is on only
// while the row is active and has a file to play.
TEST_F(servicesSoundChooser, ShowsTheSoundAndPlayFollowsTheFileAndTheRowsState) {
    struct Case {
        const char* name;
        bool builtInKnown;
        bool active;
        const char* path;
        const char* title;
        bool playable;
    };
    const Case cases[] = {
        {"nothing chosen", false, true, "", "Select Sound", false},
        {"a file", false, true, "/s/Bell.ogg", "Bell", true},
        {"a file, row off", false, false, "/s/Bell.ogg", "Bell", false},
        {"the built-in sound", true, true, "/b/Default.ogg", "Select Sound", true},
        {"nothing, built-in played", true, true, "", "Select Sound", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundChooser::Parts parts;
        if (c.builtInKnown) {
            parts.builtInPath = QStringLiteral("/b/Default.ogg");
            parts.fileOf = [](const QString&) { return QStringLiteral("/b/Default.ogg"); };
        }
        SoundChooser row(parts);
        row.setActive(c.active);
        row.showSound(QString::fromLatin1(c.path));
        EXPECT_EQ(row.soundButton()->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(row.playButton()->isEnabled(), c.playable);
        EXPECT_EQ(row.soundButton()->isEnabled(), c.active);
    }
}

// Only the parts asked for are made, under the names the panes' tests find them by.
TEST_F(servicesSoundChooser, MakesOnlyThePartsAskedFor) {
    SoundChooser bare({});
    EXPECT_EQ(bare.fadeInCheck(), nullptr);
    EXPECT_EQ(bare.chooseFileButton(), nullptr);
    EXPECT_EQ(bare.well(), nullptr);
    SoundChooser full({.fadeIn = true, .addFile = true, .well = true});
    for (const char* name : {"selectSoundButton", "playButton", "shouldFadeInCheck",
                             "chooseFileButton", "soundWell"}) {
        EXPECT_NE(full.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    full.setActive(false);
    EXPECT_FALSE(full.fadeInCheck()->isEnabled());
}

// Without an output device Play starts nothing, and the row says why under it; a Play that
// is heard takes the note away.
TEST_F(servicesSoundChooser, PlayWithoutAnOutputDeviceSaysSo) {
    sounds.addSound(QStringLiteral("/b/Default.ogg"), 60.0);
    SoundChooser row({.fileOf = [](const QString&) { return QStringLiteral("/b/Default.ogg"); }});
    row.showSound(QString());
    auto* note = row.findChild<QLabel*>(QStringLiteral("noSoundOutput"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(&row));
    sounds.hasOutput = false;
    row.playButton()->click();
    EXPECT_TRUE(note->isVisibleTo(&row));
    EXPECT_TRUE(note->text().contains(QStringLiteral("No sound output device")));
    sounds.hasOutput = true;
    row.playButton()->click();
    EXPECT_FALSE(note->isVisibleTo(&row));

    // Nothing at all plays sounds (the sound support was not installed): said as such.
    sounds.missing = QStringLiteral(
        "No sound can be played: Talvor's sound support could not "
        "be loaded (no module).");
    row.playButton()->click();
    EXPECT_TRUE(note->isVisibleTo(&row));
    EXPECT_EQ(note->text(), *sounds.missing);
    sounds.missing.reset();
    row.playButton()->click();
    EXPECT_FALSE(note->isVisibleTo(&row));
    EXPECT_TRUE(note->text().contains(QStringLiteral("No sound output device")));
}

// A chosen file gone since (moved, deleted, a folder in its place) is said under the row when
// it is shown and again at Play, and the note goes once the file is back; a name that is not
// a path is its user's to map and says nothing.
TEST_F(servicesSoundChooser, AChosenFileGoneSinceIsSaid) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bell = dir.filePath(QStringLiteral("Bell.ogg"));
    const auto put = [&bell] {
        QFile file(bell);
        return file.open(QIODevice::WriteOnly) && file.write("OggS") == 4;
    };
    ASSERT_TRUE(put());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Folder.ogg")));
    struct Case {
        const char* name;
        QString shown;
        bool said;
    };
    const Case cases[] = {
        {"a readable file", bell, false},
        {"a file gone", dir.filePath(QStringLiteral("Gone.ogg")), true},
        {"a folder", dir.filePath(QStringLiteral("Folder.ogg")), true},
        {"nothing chosen", QString(), false},
        {"a name, not a path", QStringLiteral("Take 5"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundChooser row({});
        row.showSound(c.shown);
        auto* note = row.findChild<QLabel*>(QStringLiteral("soundFileGone"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->isVisibleTo(&row), c.said);
        if (c.said) {
            EXPECT_TRUE(note->text().contains(QFileInfo(c.shown).fileName()))
                << note->text().toStdString();
        }
    }

    // The file a name maps to counts too; Play looks again, and so does the sound library's
    // load (a first start copies the default sounds in meanwhile).
    SoundChooser row({.builtInPath = QStringLiteral("Take 5"),
                      .fileOf = [&bell](const QString&) { return bell; }});
    auto* note = row.findChild<QLabel*>(QStringLiteral("soundFileGone"));
    ASSERT_TRUE(QFile::remove(bell));
    row.showSound(QStringLiteral("Take 5"));
    EXPECT_TRUE(note->isVisibleTo(&row));
    row.playButton()->click();
    EXPECT_TRUE(note->isVisibleTo(&row));
    ASSERT_TRUE(put());
    row.playButton()->click();
    EXPECT_FALSE(note->isVisibleTo(&row));
    // A row switched off ("Play sound" unticked) plays nothing: nothing to say.
    ASSERT_TRUE(QFile::remove(bell));
    row.showSound(QStringLiteral("Take 5"));
    row.setActive(false);
    EXPECT_FALSE(note->isVisibleTo(&row));
    row.setActive(true);
    EXPECT_TRUE(note->isVisibleTo(&row));
    ASSERT_TRUE(put());
    row.playButton()->click();
    ASSERT_TRUE(QFile::remove(bell));
    row.showSound(QStringLiteral("Take 5"));
    ASSERT_TRUE(put());
    platform::NotificationCenter::defaultCenter().post(SoundKeys::SoundLibraryDidLoad);
    EXPECT_FALSE(note->isVisibleTo(&row));
}

// Play plays what `fileOf` gives, starting over on a second click; a sound chosen in the
// menu stops the preview and is handed on; the menu's record item asks for a recording.
TEST_F(servicesSoundChooser, PlayChoiceAndRecordingAreHandedOn) {
    sounds.addSound(QStringLiteral("/b/Default.ogg"), 60.0);
    SoundChooser row({.fileOf = [](const QString&) { return QStringLiteral("/b/Default.ogg"); }});
    QSignalSpy chosen(&row, &SoundChooser::soundChosen);
    QSignalSpy record(&row, &SoundChooser::recordAsked);
    row.showSound(QString());
    row.playButton()->click();
    row.playButton()->click();
    ASSERT_EQ(sounds.created.size(), 2u);
    EXPECT_FALSE(sounds.created[0]->isPlaying()) << "the first preview stopped";
    EXPECT_EQ(sounds.created[1]->path(), QStringLiteral("/b/Default.ogg"));
    EXPECT_TRUE(sounds.created[1]->isPlaying());

    row.soundSelected(*item(QStringLiteral("/s/Gong.ogg")));
    EXPECT_FALSE(sounds.created[1]->isPlaying());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("/s/Gong.ogg"));
    row.soundSelected(*item(QString()));
    EXPECT_EQ(chosen.size(), 1) << "an item without a path chooses nothing";
    row.manageReminders(*item(QString()));
    EXPECT_EQ(record.size(), 1);
}

// A sound dropped on the well that cannot be copied into the library is named in a box over
// the row, which does not hold the program, with the folder the user's sounds last in.
TEST_F(servicesSoundChooser, ADroppedSoundThatCannotBeAddedIsNamed) {
    test::XdgSandbox home;
    SoundSourceFolders sources;
    sources.keptSounds = home.root() + QStringLiteral("/data/talvor/Sounds");
    AudioStorageController library(sources, false);
    AudioStorageController::setSharedController(&library);
    SoundChooser row({.well = true});
    const QString gone = home.root() + QStringLiteral("/Music/Gone.ogg");
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(gone)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.well(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.well(), &drop);

    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("soundsNotAdded") && w->isVisible()) {
            box = qobject_cast<QMessageBox*>(w);
        }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->informativeText().contains(gone)) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(sources.keptSounds));
    EXPECT_FALSE(box->informativeText().contains(library.soundsFolder()));
    box->close();
    AudioStorageController::setSharedController(nullptr);
}

}  // namespace
}  // namespace talvor
