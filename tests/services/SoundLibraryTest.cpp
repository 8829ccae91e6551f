/*
 * Checks the sound library controller against a sandboxed home and cache. The controller mirrors
 * system sounds into a rings cache, copies bundled and user-added sounds into a sounds cache with
 * a kept copy beside the data, and flattens the editor's effect folders into an effects cache. It
 * also fills menus from these folders. The base fixture names source folders under the sandbox
 * root, and tests construct the controller, which creates the cache folders, then call refresh or
 * load methods before inspecting listings. The alarm-menu fixture registers its controller as the
 * shared one for the menu builder, while the pop-up fixture hands explicit folder sets straight to
 * the loader functions.
 */
#include "SoundsTestSupport.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "services/AlarmSoundMenuContructor.h"
#include "services/AudioStorageController.h"
#include "services/SoundKeys.h"
#include "services/TalvorLoadSounds.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::Menu;
using platform::MenuItem;
using test::readFile;
using test::writeFile;
using test::writeSound;

// Reduces full paths to bare file names, in the order given, so expectations don't depend on the
// sandbox root.
QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) {
        out.append(QFileInfo(p).fileName());
    }
    return out;
}

// Flattens a menu to its titles, writing "---" for each separator, so a whole group layout
// compares as one list.
QStringList titles(const Menu& menu) {
    QStringList out;
    for (const auto& item : menu.itemArray()) {
        out.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    }
    return out;
}

// A sandboxed home and cache, and source folders of the test's making.
class SoundLibrary : public ::testing::Test {
  protected:
    // Only the paths are set here; each test writes the files it needs, so a folder it never
    // writes into stays absent.
    SoundLibrary() {
        sources.systemSounds = dir("system");
        sources.userSounds = dir("bundle/UserSounds");
        sources.reminders = dir("recordings");
    }
    QString dir(const char* name) const {
        return sandbox.root() + QLatin1Char('/') + QLatin1String(name);
    }
    // The false flag leaves filling to the test's own refresh and load calls; the background-pass
    // test shows that true starts a pass that fills the caches and announces when done.
    AudioStorageController make() const { return AudioStorageController(sources, false); }

    // Cache paths resolve under this root's "cache" folder, as the first test's expected path
    // shows.
    test::XdgSandbox sandbox;
    SoundSourceFolders sources;
};

using soundsLibrary = SoundLibrary;

using servicesSoundsLibrary = soundsLibrary;

// Each case checks that construction creates the sounds and rings caches, and creates the effects
// cache only when the editor's resource folder exists.
TEST_F(servicesSoundsLibrary, CachesLiveUnderTheCacheFolderAndTheEffectsCacheOnlyWithTheEditor) {
    struct Case {
        const char* name;
        bool editorPresent;
    };
    for (const Case& c : {Case{"no editor", false}, Case{"editor", true}}) {
        SCOPED_TRACE(c.name);
        // A new sandbox per case keeps folders made by the previous case from satisfying this one;
        // the stored-sounds path follows the newest sandbox.
        test::XdgSandbox fresh;
        SoundSourceFolders s = sources;
        s.iMovieResources = c.editorPresent ? dir("iMovie.app/Resources") : QString();
        if (c.editorPresent) {
            // The effects cache is created only when this folder already exists, so the path alone
            // is not enough.
            QDir().mkpath(s.iMovieResources);
        }
        AudioStorageController lib(s, false);
        const QString root = fresh.root() + QStringLiteral("/cache/talvor/Clock/");
        EXPECT_EQ(AudioStorageController::storedSoundsPath(), root);
        EXPECT_TRUE(QFileInfo(root + "Sounds").isDir());
        EXPECT_TRUE(QFileInfo(root + "Rings").isDir());
        EXPECT_EQ(QFileInfo(root + "iMovie").isDir(), c.editorPresent);
        lib.LoadSoundsThread();
        EXPECT_TRUE(lib.imovieSounds().isEmpty());
        auto menu = Menu::create();
        // The stale item shows that filling the effects menu empties it first, even when there is
        // nothing to add.
        menu->addItemWithTitle(QStringLiteral("stale"));
        lib.fillMenuWithiMovieSounds(*menu, {});
        EXPECT_EQ(menu->numberOfItems(), 0);
    }
}

// A refresh copies names missing from the rings cache and drops names gone from the source, but
// leaves an existing copy as it is.
TEST_F(servicesSoundsLibrary, SystemSoundsAreMirroredAddedAndRemovedButNotRefreshed) {
    writeSound(sources.systemSounds + "/bell.oga", "v1");
    writeSound(sources.systemSounds + "/complete.oga");
    AudioStorageController lib = make();
    lib.refreshSystemSounds();
    EXPECT_EQ(names(lib.rings()), (QStringList{"bell.oga", "complete.oga"}));

    // The next run: one removed, one new, one changed in place.
    QFile::remove(sources.systemSounds + "/complete.oga");
    writeSound(sources.systemSounds + "/message.oga");
    // The source bell changes to "v2", yet the cached copy must still end in "v1": refresh never
    // overwrites a name it already has.
    writeSound(sources.systemSounds + "/bell.oga", "v2");
    lib.refreshSystemSounds();
    EXPECT_EQ(names(lib.rings()), (QStringList{"bell.oga", "message.oga"}));
    EXPECT_TRUE(readFile(lib.ringsFolder() + "/bell.oga").endsWith("v1"));

    // Only paths inside the rings cache count as system sounds, not the source file itself or a
    // same-named file in the sounds cache.
    EXPECT_TRUE(lib.isSystemSound(lib.ringsFolder() + "/message.oga"));
    EXPECT_FALSE(lib.isSystemSound(sources.systemSounds + "/message.oga"));
    EXPECT_FALSE(lib.isSystemSound(lib.soundsFolder() + "/message.oga"));
}

// Nested effect folders are copied flat into the effects cache, and the first file of a given name
// wins.
TEST_F(servicesSoundsLibrary, FlatteningCopiesKeepTheFirstOfEqualNamesAndWhatWasThere) {
    sources.iMovieResources = dir("iMovie.app/Resources");
    const QString effects = sources.iMovieResources + "/iMovie Sound Effects";
    writeSound(effects + "/A/Door.aif", "from A");
    writeSound(effects + "/B/Door.aif", "from B");
    writeSound(effects + "/B/Deep/Wind.aif");
    // This second effects folder is copied before the one above, so its Wind takes the name first.
    writeSound(sources.iMovieResources + "/iLife Sound Effects/Jingles/Wind.aif", "iLife");
    QDir().mkpath(sources.iMovieResources);
    AudioStorageController lib = make();
    lib.LoadSoundsThread();
    EXPECT_EQ(names(lib.imovieSounds()), (QStringList{"Door.aif", "Wind.aif"}));
    EXPECT_TRUE(readFile(lib.iMovieFolder() + "/Door.aif").endsWith("from A"));
    // The iLife folder is copied first; the later one finds the name taken.
    EXPECT_TRUE(readFile(lib.iMovieFolder() + "/Wind.aif").endsWith("iLife"));
    // No folder structure survives the flattening.
    EXPECT_FALSE(QFileInfo(lib.iMovieFolder() + "/A").exists());
}

// Bundled sounds from several subfolders land together in the sounds cache. A retired watch alarm
// left there from before is removed, and a file the user already has under a bundled name is kept.
TEST_F(servicesSoundsLibrary, BundledSoundsLandSideBySideAndTheRetiredWatchAlarmGoes) {
    sources.userSounds = test::bundledSounds();
    AudioStorageController lib = make();
    // This file name is removed by refresh.
    writeSound(lib.soundsFolder() + "/Alarm_Long_Digital_Watch.mp3");
    // The bundled Chime must not replace this one.
    writeSound(lib.soundsFolder() + "/Chime.ogg", "the user's own");
    lib.refreshUserSounds();
    const QStringList added = names(lib.addedSounds());
    for (const char* name : {"Chime.ogg", "Low Chime.ogg", "Alarm.ogg", "Digital Alarm.ogg",
                             "Alert.ogg", "Ping.ogg"}) {
        EXPECT_TRUE(added.contains(QLatin1String(name))) << name;
    }
    EXPECT_FALSE(added.contains("Alarm_Long_Digital_Watch.mp3"));
    EXPECT_TRUE(readFile(lib.soundsFolder() + "/Chime.ogg").endsWith("the user's own"));
}

// A cache cleared while running, or never written (a full or read-only home), leaves stored
// paths to copies that are not there: the installed files they copy play instead.
TEST_F(servicesSoundsLibrary, ACopyThatIsNotThereIsPlayedFromItsOriginal) {
    // Paths whose cached copy is missing map to their installed original. All other paths come
    // back unchanged.
    writeSound(dir("system/bell.oga"));
    writeSound(dir("bundle/UserSounds/b/Ping.ogg"));
    // Both bundled subfolders hold a Ping, and the expected original is the one under "a" even
    // though "b" was written first.
    writeSound(dir("bundle/UserSounds/a/Ping.ogg"));
    const AudioStorageController lib = make();
    // This copy exists, so it is played from where it is stored.
    writeSound(lib.soundsFolder() + "/Chime.ogg");
    struct Case {
        QString stored, played;
    };
    const Case cases[] = {
        {lib.soundsFolder() + "/Ping.ogg", dir("bundle/UserSounds/a/Ping.ogg")},
        {lib.ringsFolder() + "/bell.oga", dir("system/bell.oga")},
        {lib.soundsFolder() + "/Chime.ogg", lib.soundsFolder() + "/Chime.ogg"},  // there
        {lib.soundsFolder() + "/Gone.ogg", lib.soundsFolder() + "/Gone.ogg"},    // no original
        {dir("elsewhere/Ping.ogg"), dir("elsewhere/Ping.ogg")},                  // not a copy
        {QString(), QString()},
    };
    // The empty path must come back empty rather than resolve to anything.
    for (const Case& c : cases) {
        EXPECT_EQ(lib.playablePath(c.stored), c.played) << c.stored.toStdString();
    }
}

// The sounds listing keeps only sound files, while the effects listing keeps every visible file.
// Hidden partial copies are left out of both, and a missing folder lists as empty.
TEST_F(servicesSoundsLibrary, OnlySoundFilesAreListedExceptInTheEffectsCache) {
    sources.iMovieResources = dir("iMovie.app/Resources");
    QDir().mkpath(sources.iMovieResources);
    AudioStorageController lib = make();
    for (const QString& folder : {lib.soundsFolder(), lib.iMovieFolder()}) {
        writeSound(folder + "/Gong.ogg");
        writeFile(folder + "/notes.txt", "not a sound");
        writeFile(folder + "/.Gong2.ogg.part", "half a copy");
    }
    EXPECT_EQ(names(lib.addedSounds()), QStringList{"Gong.ogg"});
    EXPECT_EQ(names(lib.imovieSounds()), (QStringList{"Gong.ogg", "notes.txt"}));
    EXPECT_TRUE(lib.fullPathsContentsAtPath(dir("missing")).isEmpty());
}

// A name already there is kept, and counts as added; what could not be copied is handed back
// to be named to the user.
TEST_F(servicesSoundsLibrary, AddingFilesNeverReplacesOneOfTheSameName) {
    // Mine.ogg already exists, so the dropped file of that name is skipped, yet Mine still appears
    // among added sounds.
    AudioStorageController lib = make();
    writeSound(lib.soundsFolder() + "/Mine.ogg", "kept");
    const QString incoming = writeSound(dir("desktop/Mine.ogg"), "dropped");
    const QString other = writeSound(dir("desktop/Other.ogg"));
    const QString gone = dir("desktop/Gone.ogg");
    // The returned list holds what could not be added, in input order: the missing local file as
    // its path and the non-local URL as its string.
    const QStringList notAdded = lib.addAudioFilesWithURLs(
        {QUrl::fromLocalFile(incoming), QUrl::fromLocalFile(other), QUrl::fromLocalFile(gone),
         QUrl(QStringLiteral("https://example.org/x.ogg"))});
    EXPECT_TRUE(readFile(lib.soundsFolder() + "/Mine.ogg").endsWith("kept"));
    EXPECT_EQ(names(lib.addedSounds()), (QStringList{"Mine.ogg", "Other.ogg"}));
    EXPECT_EQ(notAdded, (QStringList{gone, "https://example.org/x.ogg"}));
}

// The cache is the user's to clear: the sounds the user added are kept beside the data and
// come back with the cleared cache, or with the one sound taken out of it.
TEST_F(servicesSoundsLibrary, AddedSoundsOutliveAClearedCache) {
    // Sounds the user adds are mirrored into this kept folder, so they survive the cache being
    // cleared.
    sources.keptSounds = dir("data/Sounds");
    writeSound(dir("bundle/UserSounds/Ping.ogg"));
    const QString mine = writeSound(dir("desktop/Mine.ogg"), "mine");
    {
        const AudioStorageController lib = make();
        // Copies the bundled Ping into the cache. Bundled sounds are never mirrored into the kept
        // folder.
        lib.refreshUserSounds();
        ASSERT_TRUE(lib.addAudioFilesWithURLs({QUrl::fromLocalFile(mine)}).isEmpty());
        // From before this version: added straight into the cache.
        writeSound(lib.soundsFolder() + "/Older.ogg", "older");
        // This refresh copies Older, which exists only in the cache, into the kept folder.
        lib.refreshUserSounds();
        EXPECT_EQ(names(lib.fullPathsContentsAtPath(sources.keptSounds)),
                  (QStringList{"Mine.ogg", "Older.ogg"}))
            << "bundled sounds are not kept";

        // With the cache gone, playablePath resolves the missing copy to the kept one.
        ASSERT_TRUE(QDir(lib.soundsFolder()).removeRecursively());
        EXPECT_EQ(lib.playablePath(lib.soundsFolder() + "/Mine.ogg"),
                  sources.keptSounds + "/Mine.ogg")
            << "played from the kept copy until the cache is filled again";
        // A start that ended after copying the bundled sounds, before the kept ones.
        writeSound(lib.soundsFolder() + "/Ping.ogg");
    }
    const AudioStorageController lib = make();
    // The new controller's refresh restores Mine and Older from the kept folder next to Ping.
    lib.refreshUserSounds();
    EXPECT_EQ(names(lib.addedSounds()), (QStringList{"Mine.ogg", "Older.ogg", "Ping.ogg"}));
    EXPECT_TRUE(readFile(lib.soundsFolder() + "/Mine.ogg").endsWith("mine"));

    // Deleting a sound only from the cache does not remove it: the next refresh copies it back
    // from the kept folder.
    ASSERT_TRUE(QFile::remove(lib.soundsFolder() + "/Older.ogg"));
    lib.refreshUserSounds();
    EXPECT_EQ(names(lib.fullPathsContentsAtPath(sources.keptSounds)),
              (QStringList{"Mine.ogg", "Older.ogg"}));
    EXPECT_EQ(names(lib.fullPathsContentsAtPath(lib.soundsFolder())),
              (QStringList{"Mine.ogg", "Older.ogg", "Ping.ogg"}));
}

// A cleaner that takes the cache's sound files and leaves the rest, start after start: the
// kept sounds stay, are offered while the cache lacks them, and fill it again. Only taking one
// out of the folder the sound well shows takes it out of the library.
TEST_F(servicesSoundsLibrary, OnlyTheUserTakesAKeptSoundOut) {
    sources.keptSounds = dir("data/Sounds");
    writeSound(dir("bundle/UserSounds/Ping.ogg"));
    const QString mine = writeSound(dir("desktop/Mine.ogg"), "mine");
    // Each start builds a controller without the flag and waits for its background pass, so the
    // folders are settled before checks run.
    const auto start = [this] {
        auto lib = std::make_unique<AudioStorageController>(sources);
        lib->waitForBackgroundPass();
        return lib;
    };
    // Removes only the files directly in a folder and leaves subfolders, the way an outside
    // cleaner might.
    const auto clean = [](const QString& folder) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + name));
        }
    };
    {
        const auto lib = start();
        ASSERT_TRUE(lib->addAudioFilesWithURLs({QUrl::fromLocalFile(mine)}).isEmpty());
        // A file placed in the cache by hand, which the next start is expected to mirror into the
        // kept folder.
        writeSound(lib->soundsFolder() + "/Placed.ogg", "placed");  // by hand
    }
    const QStringList added{"Mine.ogg", "Placed.ogg"};
    // Three cleaned starts in a row. Each start refills the cache from the kept folder, and after
    // cleaning, only the kept sounds are listed and played from the kept copies until the next
    // start.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const auto lib = start();
        EXPECT_EQ(names(lib->fullPathsContentsAtPath(sources.keptSounds)), added);
        EXPECT_EQ(names(lib->addedSounds()), (QStringList{"Mine.ogg", "Ping.ogg", "Placed.ogg"}));
        EXPECT_TRUE(readFile(lib->soundsFolder() + "/Mine.ogg").endsWith("mine"));
        clean(lib->soundsFolder());
        // Bundled Ping is no longer listed once cleaned, because only kept sounds are offered
        // while the cache lacks them.
        EXPECT_EQ(names(lib->addedSounds()), added);
        EXPECT_EQ(lib->playablePath(lib->soundsFolder() + "/Placed.ogg"),
                  sources.keptSounds + "/Placed.ogg");
    }

    {
        const auto lib = start();
        // Removing a sound from the kept folder, the folder the sound well shows, is what takes it
        // out of the library.
        ASSERT_TRUE(QFile::remove(lib->keptSoundsFolder() + "/Placed.ogg"));
    }
    const auto lib = start();
    EXPECT_EQ(names(lib->fullPathsContentsAtPath(sources.keptSounds)), QStringList{"Mine.ogg"});
    EXPECT_EQ(names(lib->addedSounds()), (QStringList{"Mine.ogg", "Ping.ogg"}));
    // The cache copy refilled by the previous start is gone after this start as well.
    EXPECT_FALSE(QFileInfo::exists(lib->soundsFolder() + "/Placed.ogg"));
}

// With a file in place of the sounds folder no copy can succeed, so the source path is returned
// and the blocking file is left untouched.
TEST_F(servicesSoundsLibrary, AFileThatCannotBeCopiedIsHandedBack) {
    AudioStorageController lib = make();
    const QString sound = writeSound(dir("desktop/Bell.ogg"));
    // A file where the folder should be: no copy can be made there, whoever runs the test.
    ASSERT_TRUE(QDir(lib.soundsFolder()).removeRecursively());
    writeFile(lib.soundsFolder(), "not a folder");
    EXPECT_EQ(lib.addAudioFilesWithURLs({QUrl::fromLocalFile(sound)}), QStringList{sound});
    EXPECT_EQ(readFile(lib.soundsFolder()), "not a folder");
    // An empty URL list adds nothing and returns an empty list.
    EXPECT_TRUE(lib.addAudioFilesWithURLs({}).isEmpty());
}

// A library built with true fills its caches in the background and announces once through the
// default notification center.
TEST_F(servicesSoundsLibrary, TheBackgroundPassFillsTheCachesWithoutHoldingUpTheCaller) {
    writeSound(sources.systemSounds + "/bell.oga");
    sources.userSounds = test::bundledSounds();
    int announced = 0;
    const platform::Observation heard = platform::NotificationCenter::defaultCenter().addObserver(
        SoundKeys::SoundLibraryDidLoad, QVariant(),
        [&](const platform::Notification&) { ++announced; });
    {
        AudioStorageController lib(sources, true);
        // Announced on the main thread once the caches are filled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return announced == 1; }, 10000));
        EXPECT_EQ(names(lib.rings()), QStringList{"bell.oga"});
        // The bundled set holds at least nine sounds.
        EXPECT_GE(lib.addedSounds().size(), 9);
    }
    // A library gone before its pass ended announces nothing afterwards.
    {
        test::XdgSandbox fresh;
        // Destroyed right after construction, most likely while its pass is still running.
        AudioStorageController lib(sources, true);
    }
    {
        // A second library whose own announcement proves that the event loop ran past anything the
        // destroyed one could have posted.
        AudioStorageController sentinel(sources, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return announced > 1; }, 10000));
    }
    // Two announcements in all means the destroyed library added none.
    EXPECT_EQ(announced, 2);
}

// Reminder sounds replace any earlier items. Their titles drop the extension and come out in name
// order, carry no key equivalent, and pass their full path when chosen.
TEST_F(servicesSoundsLibrary, MenusGetOneItemPerSoundTitledWithoutExtension) {
    writeSound(sources.reminders + "/Take the bins out.aiff");
    writeSound(sources.reminders + "/Call home.aiff");
    AudioStorageController lib = make();
    auto menu = Menu::create();
    menu->addItemWithTitle(QStringLiteral("old"));
    QStringList chosen;
    lib.fillMenuWithReminderSounds(
        *menu, [&](MenuItem& item) { chosen.append(item.representedObject().toString()); });
    EXPECT_EQ(titles(*menu), (QStringList{"Call home", "Take the bins out"}));
    EXPECT_TRUE(menu->itemAtIndex(0)->keyEquivalent().isEmpty());
    // Index 1 is "Take the bins out", because "Call home" sorts first.
    ASSERT_TRUE(menu->performActionForItemAtIndex(1));
    EXPECT_EQ(chosen, QStringList{sources.reminders + "/Take the bins out.aiff"});
}

// The grouped alarm sound menu, filled from the library's folders.
class AlarmSoundMenu : public SoundLibrary, public AlarmSoundMenuTarget {
  protected:
    // The builder reads its folders from the shared controller, so this fixture's controller is
    // registered before any menu is built.
    AlarmSoundMenu() : lib(sources, false) {
        AudioStorageController::setSharedController(&lib);
        builder.setTarget(this);
    }
    // Clears the shared pointer before the controller it points at is destroyed.
    ~AlarmSoundMenu() override { AudioStorageController::setSharedController(nullptr); }

    void soundSelected(MenuItem& sender) override {
        // Items chosen without a path are recorded as "(no path)", so a missing path shows up in
        // comparisons.
        selected.append(sender.representedObject().isValid() ? sender.representedObject().toString()
                                                             : QStringLiteral("(no path)"));
    }
    void manageReminders(MenuItem&) override { ++reminderRequests; }

    // A first title with a follower imitates a menu already showing a chosen sound. The builder
    // keeps that title and rebuilds everything after it.
    std::shared_ptr<Menu> build(const QString& firstTitle = {}) {
        auto menu = Menu::create();
        if (!firstTitle.isEmpty()) {
            menu->addItemWithTitle(firstTitle);
            menu->addItemWithTitle(QStringLiteral("whatever followed"));
        }
        builder.setObjectMenu(menu);
        builder.constructMenu();
        return menu;
    }
    // Finds a group's submenu by title; the expectations report a missing or submenu-less item.
    Menu& submenu(Menu& menu, const char* title) {
        MenuItem* item = menu.itemWithTitle(QLatin1String(title));
        EXPECT_NE(item, nullptr);
        EXPECT_TRUE(item->hasSubmenu());
        return *item->submenu();
    }

    AudioStorageController lib;
    AlarmSoundMenuContructor builder;
    QStringList selected;
    int reminderRequests = 0;
};

using soundsAlarmMenu = AlarmSoundMenu;

using servicesSoundsAlarmMenu = soundsAlarmMenu;

// An empty menu gets "Select Sound" in first place, while an existing title is kept. With no
// sounds anywhere, only the Record Sound group appears.
TEST_F(servicesSoundsAlarmMenu, KeepsTheFirstTitleOrSaysSelectSoundAndShowsNoEmptyGroup) {
    struct Case {
        const char* existing;
        const char* first;
    };
    for (const Case& c : {Case{"", "Select Sound"}, Case{"Chime", "Chime"}}) {
        auto menu = build(QLatin1String(c.existing));
        EXPECT_EQ(titles(*menu), (QStringList{QLatin1String(c.first), "Record Sound"}))
            << c.existing;
    }
}

// The Record submenu always starts with the recording command, which calls manageReminders, and
// lists recordings after it once any exist.
TEST_F(servicesSoundsAlarmMenu, RecordSoundOffersRecordingFirstThenTheRecordings) {
    auto menu = build();
    Menu& record = submenu(*menu, "Record Sound");
    EXPECT_EQ(titles(record), QStringList{"Record Alarm Sound..."});
    ASSERT_TRUE(record.performActionForItemAtIndex(0));
    EXPECT_EQ(reminderRequests, 1);

    writeSound(sources.reminders + "/Meeting.aiff");
    menu = build();
    Menu& again = submenu(*menu, "Record Sound");
    EXPECT_EQ(titles(again), (QStringList{"Record Alarm Sound...", "Meeting"}));
    ASSERT_TRUE(again.performActionForItemAtIndex(1));
    EXPECT_EQ(selected, QStringList{sources.reminders + "/Meeting.aiff"});
}

// A second controller on the same sandbox fills the shared caches. Choosing a system sound yields
// its rings-cache copy, not the source file.
TEST_F(servicesSoundsAlarmMenu, GroupsListTheSystemSoundsAndTheLibrary) {
    writeSound(sources.systemSounds + "/bell.oga");
    sources.userSounds = test::bundledSounds();
    AudioStorageController filled(sources, false);
    filled.LoadSoundsThread();
    auto menu = build();
    EXPECT_EQ(titles(submenu(*menu, "System Sounds")), QStringList{"bell"});
    const QStringList library = titles(submenu(*menu, "Talvor Sound Library"));
    EXPECT_TRUE(library.contains("Chime"));
    EXPECT_TRUE(library.contains("Digital Alarm"));
    Menu& system = submenu(*menu, "System Sounds");
    ASSERT_TRUE(system.performActionForItemAtIndex(0));
    EXPECT_EQ(selected, QStringList{lib.ringsFolder() + "/bell.oga"});
}

// Groups with sounds are separated from each other, and the Sound Effects group appears only once
// the effects cache holds a file.
TEST_F(servicesSoundsAlarmMenu, EachGroupWithSoundsStandsInItsPlace) {
    writeSound(sources.systemSounds + "/bell.oga");
    writeSound(lib.soundsFolder() + "/Chime.ogg");
    lib.refreshSystemSounds();
    struct Case {
        const char* name;
        bool editorSounds;
        QStringList expected;
    };
    const Case cases[] = {
        {"no editor sounds",
         false,
         {"Select Sound", "Record Sound", "---", "System Sounds", "---", "Talvor Sound Library"}},
        {"editor sounds",
         true,
         {"Select Sound", "Record Sound", "---", "System Sounds", "---", "Sound Effects", "---",
          "Talvor Sound Library"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.editorSounds) {
            // The cases run in order, so only the second one sees this file.
            writeSound(lib.iMovieFolder() + "/Door.aif");
        }
        auto menu = build();
        EXPECT_EQ(titles(*menu), c.expected);
        if (c.editorSounds) {
            Menu& editor = submenu(*menu, "Sound Effects");
            ASSERT_TRUE(editor.performActionForItemAtIndex(0));
            EXPECT_EQ(selected, QStringList{lib.iMovieFolder() + "/Door.aif"});
        }
    }
}

// The folder-driven filler of pop-up buttons.
class SoundPopUp : public SoundLibrary {
  protected:
    // The pop-up loader reads these folders directly rather than asking the controller, so each
    // group can point anywhere under the sandbox.
    SoundMenuFolders folders() const {
        SoundMenuFolders f;
        f.systemSounds = sources.systemSounds;
        f.talvorSoundLibrary = dir("cache/Sounds");
        f.userSoundLibrary = dir("home-sounds");
        f.iMovieSounds = dir("cache/iMovie");
        return f;
    }
    // Group headers are the disabled items.
    static QStringList headers(const Menu& menu) {
        QStringList out;
        for (const auto& item : menu.itemArray()) {
            if (!item->isEnabled()) {
                out.append(item->title());
            }
        }
        return out;
    }
};

using soundsPopUp = SoundPopUp;

using servicesSoundsPopUp = soundsPopUp;

// Hidden files, subfolders and missing folders give a group nothing to play, and such a group gets
// no header.
TEST_F(servicesSoundsPopUp, OnlyGroupsWithSoundsAreHeaded) {
    writeSound(sources.systemSounds + "/bell.oga");
    writeSound(sources.systemSounds + "/.hidden.oga");
    QDir().mkpath(sources.systemSounds + "/a folder");
    writeSound(dir("cache/Sounds/Chime.ogg"));
    // Folders with nothing to play: hidden files and folders only, or missing.
    writeSound(dir("home-sounds/.partial.wav"));
    QDir().mkpath(dir("cache/iMovie/nested"));
    Menu menu;
    // Passing a callback gives each sound item an action.
    TalvorLoadSounds::TalvorLoadSounds(
        menu, [](MenuItem&) {}, folders());
    // Automatic enabling is off, so the disabled headers stay disabled.
    EXPECT_FALSE(menu.autoenablesItems());
    EXPECT_EQ(titles(menu),
              (QStringList{"System Sounds:", "bell", "Talvor Sound Library:", "Chime"}));
    EXPECT_EQ(headers(menu), (QStringList{"System Sounds:", "Talvor Sound Library:"}));
    // The stored path is built from the folder's canonical path.
    EXPECT_EQ(menu.itemAtIndex(1)->representedObject().toString(),
              QFileInfo(sources.systemSounds).canonicalFilePath() + "/bell.oga");
    EXPECT_TRUE(menu.itemAtIndex(1)->hasAction());

    Menu empty;
    SoundMenuFolders none;
    none.systemSounds = dir("missing");
    // When no folder has sounds, nothing is added, not even headers.
    TalvorLoadSounds::TalvorLoadSounds(empty, {}, none);
    EXPECT_EQ(empty.numberOfItems(), 0);
}

// Besides the fixed groups, the editor folders add groups: its "'08" folder becomes "More Sound
// Effects", and each subfolder of a "Sound Effects" folder becomes a group named after it.
TEST_F(servicesSoundsPopUp, OtherGroupsAppearOnlyWithFilesAndTheEditorFoldersFallBack) {
    writeSound(dir("home-sounds/Mine.wav"));
    SoundMenuFolders f = folders();
    f.iMovieApp = dir("iMovie.app/Resources");
    f.iMovieHDApp = dir("iMovie HD.app/Resources");
    writeSound(f.iMovieApp + "/iMovie '08 Sound Effects/Swoosh.aif");
    writeSound(f.iMovieHDApp + "/Sound Effects/Standard Sound Effects/Thud.aif");
    writeSound(f.iMovieApp + "/Sound Effects/Skywalker Sound Effects/Laser.aif");
    // A link resolves to its target.
    QFile::link(dir("home-sounds"), dir("linked-sounds"));
    f.userSoundLibrary = dir("linked-sounds");
    Menu menu;
    TalvorLoadSounds::TalvorLoadSounds(menu, {}, f);
    EXPECT_EQ(
        titles(menu),
        (QStringList{"User Sound Library:", "Mine", "More Sound Effects:", "Swoosh",
                     // The HD edition's own folder holds only folders: no group.
                     "Standard Sound Effects:", "Thud", "Skywalker Sound Effects:", "Laser"}));
    EXPECT_EQ(menu.itemAtIndex(1)->representedObject().toString(),
              QFileInfo(dir("home-sounds")).canonicalFilePath() + "/Mine.wav");
}

// A null menu is ignored. Pop-up items carry no action but are still shown enabled; the two items
// here are the header and the bell.
TEST_F(servicesSoundsPopUp, APopUpWithoutAMenuIsLeftAloneAndItemsGetNoAction) {
    TalvorLoadPopUpSounds::TalvorLoadSoundInPopUp(nullptr, folders());
    writeSound(sources.systemSounds + "/bell.oga");
    Menu menu;
    TalvorLoadPopUpSounds::TalvorLoadSoundInPopUp(&menu, folders());
    ASSERT_EQ(menu.numberOfItems(), 2);
    EXPECT_FALSE(menu.itemAtIndex(1)->hasAction());
    EXPECT_TRUE(menu.isItemShownEnabled(*menu.itemAtIndex(1)));
}

}  // namespace
}  // namespace talvor
