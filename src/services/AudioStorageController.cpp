/*
 * Keeps a cache of sound files under the cache directory, in three subfolders, and lists, resolves
 * and adds sounds from it. The default constructor starts a background thread that runs
 * LoadSoundsThread on a second, thread-less instance. That instance shares only the source
 * folders, the cache root and a cancel flag. The pass mirrors the system sounds into Rings,
 * flattens the user sounds into Sounds and syncs the user's kept sounds both ways; unless
 * cancelled, it then posts SoundLibraryDidLoad on the constructing thread. The listings read the
 * folders as they stand and skip hidden names, and playablePath maps a lost cached copy back to
 * its source.
 */
#include "AudioStorageController.h"

#include "SoundKeys.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenDialogs.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"
#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <optional>

namespace talvor {
namespace {

// Hidden and system entries are included so that mirroring and comparing see every entry,
// including ".part" copies and the kept record.
const QDir::Filters kEntries =
    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

QStringList entryNames(const QString& folder) {
    return QDir(folder).entryList(kEntries, QDir::Name);
}

// Through a hidden temporary name, so that a listing never sees half a file.
bool copyFile(const QString& from, const QString& to) {
    // An existing target is never overwritten and gives false; flatteningCopy relies on this to
    // keep the first file of a name.
    if (QFileInfo::exists(to)) {
        return false;
    }
    const QFileInfo target(to);
    // Example: to "/c/Sounds/Bell.ogg" gives partial "/c/Sounds/.Bell.ogg.part". A leftover from
    // an interrupted run is removed first, because QFile::copy does not overwrite.
    const QString partial =
        target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial)) {
        return false;
    }
    if (!QFile::rename(partial, to)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

// False when the target exists or its folder cannot be made. The entries inside are then copied
// one by one, each under copyFile's no-overwrite rule.
bool copyItem(const QString& from, const QString& to) {
    const QFileInfo info(from);
    if (!info.isDir()) {
        return copyFile(from, to);
    }
    if (QFileInfo::exists(to) || !QDir().mkpath(to)) {
        return false;
    }
    for (const QString& name : entryNames(from)) {
        copyItem(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
    }
    return true;
}

// A symbolic link to a folder is removed as a link, so the folder it points to is left alone.
bool removeItem(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

// Sizes are compared first, so files of different length fail without being read. Files of equal
// size are read in step, in 64 KiB chunks.
bool sameFileContents(const QString& a, const QString& b) {
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) {
        return false;
    }
    constexpr qint64 kChunk = 64 * 1024;
    while (!fa.atEnd()) {
        if (fa.read(kChunk) != fb.read(kChunk)) {
            return false;
        }
    }
    return true;
}

// Equal names, kinds and contents, folders compared recursively.
bool contentsEqual(const QString& a, const QString& b) {
    const QFileInfo ia(a);
    const QFileInfo ib(b);
    if (!ia.exists() || !ib.exists() || ia.isDir() != ib.isDir()) {
        return false;
    }
    if (!ia.isDir()) {
        return sameFileContents(a, b);
    }
    // Names are compared as sorted lists, so one extra or missing entry on either side counts as a
    // difference.
    const QStringList na = entryNames(a);
    if (na != entryNames(b)) {
        return false;
    }
    for (const QString& name : na) {
        if (!contentsEqual(a + QLatin1Char('/') + name, b + QLatin1Char('/') + name)) {
            return false;
        }
    }
    return true;
}

// Every file under `source`, at any depth, copied side by side into `destination` unless
// its name was there when the pass began; the first of two equal names stays.
void flatteningCopy(const QString& source, const QString& destination,
                    const QSet<QString>& listedAtStart, const std::atomic<bool>* cancelled) {
    if (!QFileInfo(source).isDir()) {
        return;
    }
    // Every depth is walked and only non-folders are collected, so "a/b/Bell.ogg" and "Bell.ogg"
    // both aim at the same name in the destination.
    QDirIterator it(source, kEntries, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isDir()) {
            files.append(it.filePath());
        }
    }
    files.sort();  // a stable "first one" whatever order the file system lists
    for (const QString& file : files) {
        if (cancelled != nullptr && cancelled->load()) {
            return;
        }
        const QString name = QFileInfo(file).fileName();
        // The names are taken before the pass, so a name already copied earlier in this same pass
        // is refused by copyFile, not by this check.
        if (!listedAtStart.contains(name)) {
            copyFile(file, destination + QLatin1Char('/') + name);
        }
    }
}

QSet<QString> nameSet(const QString& folder) {
    const QStringList names = entryNames(folder);
    return QSet<QString>(names.begin(), names.end());
}

// Only the last extension is dropped: "Soft Chime.v2.ogg" shows as "Soft Chime.v2".
QString menuTitle(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

// The names of the kept sounds when the last pass ended, one a line, percent-encoded.
QSet<QString> readKeptRecord(const QString& path) {
    QSet<QString> names;
    // When no bytes come back the set is empty, which keepAddedSounds treats as a new or cleared
    // cache that removes nothing.
    const std::optional<QByteArray> bytes =
        platform::readRegularFile(path, platform::kSmallFileCap).bytes;
    if (!bytes) {
        return names;
    }
    for (const QByteArray& line : bytes->split('\n')) {
        if (!line.isEmpty()) {
            names.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(line)));
        }
    }
    return names;
}

// Names are sorted and percent-encoded, so a name holding a newline still fits on one line and the
// same set always writes the same bytes.
void writeKeptRecord(const QString& path, QStringList names) {
    names.sort();
    QByteArray bytes;
    for (const QString& name : names) {
        bytes += name.toUtf8().toPercentEncoding() + '\n';
    }
    platform::writeFileAtomically(path, bytes);
}

}  // namespace

// iMovieResources is left empty, so by default no folder is made or filled for those effects.
SoundSourceFolders SoundSourceFolders::defaults() {
    SoundSourceFolders f;
    f.systemSounds = QStringLiteral("/usr/share/sounds/freedesktop/stereo");
    f.userSounds = platform::Paths::systemDataDir() + QLatin1Char('/') + SoundKeys::UserSounds;
    // The reminder recordings live under Application Support (the reminder code's folder).
    f.reminders = platform::Paths::dataDir() + QStringLiteral("/Zephyrel/Recordings");
    f.keptSounds = platform::Paths::dataDir() + QStringLiteral("/Sounds");
    return f;
}

// The folders are made before any pass, so the menus can list them at once; iMovieFolder() is made
// only when its source folder exists.
AudioStorageController::AudioStorageController(SoundSourceFolders sources, bool startBackgroundPass)
    : sources_(std::move(sources)), cacheRoot_(storedSoundsPath()) {
    QDir().mkpath(soundsFolder());
    QDir().mkpath(ringsFolder());
    if (!sources_.keptSounds.isEmpty()) {
        QDir().mkpath(sources_.keptSounds);  // shown by the sound well, even before the first
    }
    if (!sources_.iMovieResources.isEmpty() && QFileInfo(sources_.iMovieResources).isDir()) {
        QDir().mkpath(iMovieFolder());
    }
    // With false, no thread, cancel flag or context object is created, and the destructor's stop
    // finds nothing to do.
    if (!startBackgroundPass) {
        return;
    }
    cancel_ = std::make_unique<std::atomic<bool>>(false);
    mainThreadContext_ = std::make_unique<QObject>();
    // The thread reads nothing of this object but the two it is handed, which outlive it.
    pass_ = std::thread([sources = sources_, root = cacheRoot_, cancel = cancel_.get(),
                         context = mainThreadContext_.get()] {
        // The pass runs on its own instance built with the second constructor; that instance
        // starts no thread and reads the cancel flag through cancelled_.
        const AudioStorageController pass(sources, root, cancel);
        pass.LoadSoundsThread();
        if (!cancel->load()) {
            // Queued to an object that lives on the constructing thread, so the notification is
            // posted there; a cancelled pass posts nothing.
            QMetaObject::invokeMethod(
                context,
                [] {
                    platform::NotificationCenter::defaultCenter().post(
                        SoundKeys::SoundLibraryDidLoad);
                },
                Qt::QueuedConnection);
        }
    });
}

AudioStorageController::AudioStorageController(SoundSourceFolders sources, QString cacheRoot,
                                               const std::atomic<bool>* cancelled)
    : sources_(std::move(sources)), cacheRoot_(std::move(cacheRoot)), cancelled_(cancelled) {}

// Withdrawn from the shared slot first. Then the thread is cancelled and joined before the members
// are destroyed, since the thread uses the flag and the context object.
AudioStorageController::~AudioStorageController() {
    SharedInstance<AudioStorageController>::withdraw(this);
    stopBackgroundPass();
}

// This only sets the flag; the pass checks it between items, so a copy under way finishes before
// join returns.
void AudioStorageController::stopBackgroundPass() {
    if (cancel_) {
        cancel_->store(true);
    }
    waitForBackgroundPass();
}

void AudioStorageController::waitForBackgroundPass() {
    if (pass_.joinable()) {
        pass_.join();
    }
}

AudioStorageController& AudioStorageController::sharedController() {
    return SharedInstance<AudioStorageController>::getOr([]() -> AudioStorageController& {
        // Kept for the process (menus may ask for it while it exits), but its pass ends with
        // the application: no thread of ours runs on, or ends, while the process exits.
        static AudioStorageController* real = [] {
            if (QCoreApplication::instance() != nullptr) {
                // qAddPostRoutine runs while the application object is destroyed, so the thread is
                // joined before static destruction. Without an application object no routine is
                // registered.
                qAddPostRoutine([] { real->stopBackgroundPass(); });
            }
            return new AudioStorageController();
        }();
        return *real;
    });
}

void AudioStorageController::setSharedController(AudioStorageController* controller) {
    SharedInstance<AudioStorageController>::setStandIn(controller);
}

// The result ends with a slash, so the folder names below are appended directly, giving cacheDir +
// "/Clock/Sounds".
QString AudioStorageController::storedSoundsPath() {
    return platform::Paths::cacheDir() + QStringLiteral("/Clock/");
}

QString AudioStorageController::soundsFolder() const {
    return cacheRoot_ + QStringLiteral("Sounds");
}

QString AudioStorageController::ringsFolder() const {
    return cacheRoot_ + QStringLiteral("Rings");
}

QString AudioStorageController::iMovieFolder() const {
    return cacheRoot_ + QStringLiteral("iMovie");
}

// Without a kept folder the cache's Sounds folder takes its place, and addAudioFilesWithURLs then
// writes one copy only.
QString AudioStorageController::keptSoundsFolder() const {
    return sources_.keptSounds.isEmpty() ? soundsFolder() : sources_.keptSounds;
}

bool AudioStorageController::isSystemSound(const QString& path) const {
    // Also a copy gone from the cache: its installed original plays in its place.
    return rings().contains(path) ||
           (!path.isEmpty() && !QFileInfo::exists(path) &&
            QDir::cleanPath(path).startsWith(QDir::cleanPath(ringsFolder()) + QLatin1Char('/')));
}

// Empty and existing paths come back unchanged; only a missing path under the cache is mapped.
// Example: a missing "<cache>/Rings/bell.oga" becomes "<systemSounds>/bell.oga" when that file
// exists.
QString AudioStorageController::playablePath(const QString& path) const {
    if (path.isEmpty() || QFileInfo::exists(path)) {
        return path;
    }
    const QString clean = QDir::cleanPath(path);
    // Returns the path's part under folder. The trailing slash in root keeps "RingsOld/x" from
    // matching "Rings".
    const auto inside = [&clean](const QString& folder) -> std::optional<QString> {
        const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
        if (!clean.startsWith(root)) {
            return std::nullopt;
        }
        return clean.mid(root.size());
    };
    if (const std::optional<QString> ring = inside(ringsFolder())) {
        QString original = sources_.systemSounds + QLatin1Char('/') + *ring;
        if (QFileInfo::exists(original)) {
            return original;
        }
    } else if (const std::optional<QString> sound = inside(soundsFolder());
               sound && !sound->contains(QLatin1Char('/'))) {
        // The cache holds the bundled sounds side by side, the first of a name in path order.
        QStringList found;
        // Only a direct child of Sounds is looked up, because flatteningCopy put every user sound
        // there under its bare name.
        if (!sources_.userSounds.isEmpty()) {
            QDirIterator it(sources_.userSounds, {*sound}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                found.append(it.next());
            }
        }
        // Full paths are sorted the same way flatteningCopy sorts them, so the file chosen is the
        // one that pass would have copied first.
        if (!found.isEmpty()) {
            found.sort();
            return found.first();
        }
        // Not a bundled sound: the user's kept copy, when there is one.
        QString kept = sources_.keptSounds + QLatin1Char('/') + *sound;
        if (!sources_.keptSounds.isEmpty() && QFileInfo(kept).isFile()) {
            return kept;
        }
    }
    return path;
}

// Paths outside the cache, or ones that exist, are returned without touching sharedController(),
// so plain files never create the controller or start its pass.
QString AudioStorageController::playable(const QString& path) {
    const bool copy =
        QDir::cleanPath(path).startsWith(QDir::cleanPath(storedSoundsPath()) + QLatin1Char('/'));
    return !copy || QFileInfo::exists(path) ? path : sharedController().playablePath(path);
}

// The dialog does not block. Its callback adds the chosen files and warns about any that failed;
// the QPointer turns a parent that has gone away into no parent for the warning.
void AudioStorageController::chooseAudioFilesToAdd(QWidget* parent) {
    auto* panel = new QFileDialog(
        parent, QCoreApplication::translate("AudioStorageController", "Choose Sound Files"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(QCoreApplication::translate(
        "AudioStorageController", "Sounds (*.ogg *.oga *.wav *.flac *.mp3 *.m4a *.aiff *.aif)"));
    platform::openDialog(panel, [panel, where = QPointer<QWidget>(parent)](int result) {
        if (result == QDialog::Accepted) {
            const AudioStorageController& library = sharedController();
            library.sayNotAdded(library.addAudioFilesWithURLs(panel->selectedUrls()), where);
        }
    });
}

// URLs that are not local files are reported back. A name already in the kept folder or the cache
// is skipped silently and is not reported.
QStringList AudioStorageController::addAudioFilesWithURLs(const QList<QUrl>& urls) const {
    QStringList notAdded;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            notAdded.append(url.toDisplayString());
            continue;
        }
        const QString from = url.toLocalFile();
        const QString name = QFileInfo(from).fileName();
        const QString kept = keptSoundsFolder() + QLatin1Char('/') + name;
        const QString cached = soundsFolder() + QLatin1Char('/') + name;
        if (QFileInfo::exists(kept) || QFileInfo::exists(cached)) {
            continue;
        }
        // The kept copy is the sound; the cache's, when it cannot be made, is made by the next
        // start, and the kept one is offered and played meanwhile.
        if (!(QDir().mkpath(keptSoundsFolder()) && copyFile(from, kept))) {
            notAdded.append(from);
            continue;
        }
        // When the kept folder and the cache are the same folder, the one copy serves both.
        if (kept != cached) {
            copyFile(from, cached);
        }
    }
    return notAdded;
}

// The box is modeless and deletes itself on close, so this returns at once. The log line holds the
// full list even when the box shows only a count.
void AudioStorageController::sayNotAdded(const QStringList& files, QWidget* parent) const {
    if (files.isEmpty()) {
        return;
    }
    platform::log(QStringLiteral("Sounds not added to %1: %2")
                      .arg(keptSoundsFolder(), files.join(QStringLiteral(", "))));
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("AudioStorageController", text);
    };
    const QString folder = QDir::toNativeSeparators(keptSoundsFolder());
    const bool one = files.size() == 1;
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Sounds Not Added"),
                        one ? tr("\u201c%1\u201d could not be added to your sounds.")
                                  .arg(QFileInfo(files.front()).fileName())
                            : tr("%1 sounds could not be added to your sounds.").arg(files.size()),
                        QMessageBox::Ok, parent != nullptr ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("soundsNotAdded"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setInformativeText(
        one ? tr("Check that the file can be read and that there is room in %1, then add it "
                 "again:\n%2")
                  .arg(folder, files.front())
            : tr("Check that the files can be read and that there is room in %1, then add "
                 "them again:\n%2")
                  .arg(folder, files.join(QLatin1Char('\n'))));
    box->show();
}

// Each item carries the full path as its represented object; its title is only the name without
// the last extension.
void AudioStorageController::fillMenu(platform::Menu& menu, const QStringList& fileItems,
                                      const platform::MenuAction& action) {
    menu.removeAllItems();
    for (const QString& path : fileItems) {
        auto item = menu.addItemWithTitle(menuTitle(path), action, QString());
        item->setRepresentedObject(path);
    }
}

void AudioStorageController::fillMenuWithSystemSounds(platform::Menu& menu,
                                                      const platform::MenuAction& action) const {
    fillMenu(menu, rings(), action);
}

void AudioStorageController::fillMenuWithAddedSounds(platform::Menu& menu,
                                                     const platform::MenuAction& action) const {
    fillMenu(menu, addedSounds(), action);
}

void AudioStorageController::fillMenuWithiMovieSounds(platform::Menu& menu,
                                                      const platform::MenuAction& action) const {
    fillMenu(menu, imovieSounds(), action);
}

void AudioStorageController::fillMenuWithReminderSounds(platform::Menu& menu,
                                                        const platform::MenuAction& action) const {
    fillMenu(menu, reminders(), action);
}

// Runs on the background thread, one source after another. Each step checks the cancel flag for
// itself, directly or through flatteningCopy.
void AudioStorageController::LoadSoundsThread() const {
    refreshSystemSounds();
    refreshUserSounds();
    refreshiLifeSounds();
    refreshiMovieSounds();
}

// Rings mirrors the system folder at top level. A full comparison first skips all work when the
// two match. Otherwise missing names are copied in, and names no longer in the system folder are
// removed. A name present in both with different contents is left as it is.
void AudioStorageController::refreshSystemSounds() const {
    const QString system = sources_.systemSounds;
    const QString rings = ringsFolder();
    if (contentsEqual(system, rings)) {
        return;
    }
    const QStringList systemNames = entryNames(system);
    const QSet<QString> ringNames = nameSet(rings);
    for (const QString& name : systemNames) {
        if (cancelled()) {
            return;
        }
        if (!ringNames.contains(name)) {
            copyItem(system + QLatin1Char('/') + name, rings + QLatin1Char('/') + name);
        }
    }
    const QSet<QString> systemSet(systemNames.begin(), systemNames.end());
    for (const QString& name : entryNames(rings)) {
        if (!systemSet.contains(name)) {
            removeItem(rings + QLatin1Char('/') + name);
        }
    }
}

// The names are taken before the copy, so AlarmLongDigitalWatch is removed only when it was
// already cached as the pass began.
void AudioStorageController::refreshUserSounds() const {
    const QString sounds = soundsFolder();
    const QSet<QString> atStart = nameSet(sounds);
    flatteningCopy(sources_.userSounds, sounds, atStart, cancelled_);
    if (atStart.contains(SoundKeys::AlarmLongDigitalWatch)) {
        QFile::remove(sounds + QLatin1Char('/') + SoundKeys::AlarmLongDigitalWatch);
    }
    keepAddedSounds();
}

void AudioStorageController::keepAddedSounds() const {
    const QString kept = sources_.keptSounds;
    if (kept.isEmpty() || cancelled()) {
        return;
    }
    const QString sounds = soundsFolder();
    // The kept sounds as the last pass left them: one gone from the kept folder since was taken
    // out by the user, and its cached copy goes too. Without it (a new or cleared cache) none
    // goes. Only the kept folder says what the user's sounds are: a sound missing from the
    // cache was lost with it, and comes back.
    const QString record = sounds + QStringLiteral("/.kept-sounds-back");
    const QSet<QString> keptBefore = readKeptRecord(record);
    // Hidden names are copies under way.
    QStringList keptNow = QDir(kept).entryList(QDir::Files, QDir::Name);
    // Bundled names are never treated as the user's: they are neither removed through the record
    // nor copied back to the kept folder.
    QSet<QString> bundled;
    if (!sources_.userSounds.isEmpty()) {
        QDirIterator it(sources_.userSounds, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            bundled.insert(it.nextFileInfo().fileName());
        }
    }
    // Example: record {A, B}, kept folder {A}, and B not bundled: the cached B is removed.
    for (const QString& name : keptBefore) {
        if (!keptNow.contains(name) && !bundled.contains(name)) {
            QFile::remove(sounds + QLatin1Char('/') + name);
        }
    }
    // copyFile refuses names already cached, so only sounds the cache lost or never had are
    // copied.
    for (const QString& name : std::as_const(keptNow)) {
        if (cancelled()) {
            return;
        }
        copyFile(kept + QLatin1Char('/') + name, sounds + QLatin1Char('/') + name);
    }
    // Put into the cache by hand, or added while the kept folder could not be written.
    for (const QString& name : QDir(sounds).entryList(QDir::Files, QDir::Name)) {
        if (!bundled.contains(name) && !keptNow.contains(name) && !keptBefore.contains(name) &&
            copyFile(sounds + QLatin1Char('/') + name, kept + QLatin1Char('/') + name)) {
            keptNow.append(name);
        }
    }
    // Rewritten only when the set changed. The new record holds the kept folder's names, including
    // those copied back just now.
    if (QSet<QString>(keptNow.begin(), keptNow.end()) != keptBefore) {
        writeKeptRecord(record, keptNow);
    }
}

// Both effect folders flatten into the same cache folder. The names are taken again for each one,
// so a name copied from the first source is not replaced from the second.
void AudioStorageController::refreshiLifeSounds() const {
    if (sources_.iMovieResources.isEmpty()) {
        return;
    }
    flatteningCopy(sources_.iMovieResources + QStringLiteral("/iLife Sound Effects"),
                   iMovieFolder(), nameSet(iMovieFolder()), cancelled_);
}

void AudioStorageController::refreshiMovieSounds() const {
    if (sources_.iMovieResources.isEmpty()) {
        return;
    }
    flatteningCopy(sources_.iMovieResources + QStringLiteral("/iMovie Sound Effects"),
                   iMovieFolder(), nameSet(iMovieFolder()), cancelled_);
}

// Only entries that platform::isSoundFile accepts are listed, in name order. The exception is
// iMovieFolder(), where every other non-hidden entry follows the sound files.
QStringList AudioStorageController::fullPathsContentsAtPath(const QString& folder) const {
    QStringList out;
    const QString dir = QDir::cleanPath(folder);
    // Hidden names are skipped: they are copies still under way.
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        if (platform::isSoundFile(path)) {
            out.append(path);
        }
    }
    if (dir == QDir::cleanPath(iMovieFolder())) {
        for (const QString& name : names) {
            const QString path = dir + QLatin1Char('/') + name;
            if (!out.contains(path)) {
                out.append(path);
            }
        }
    }
    return out;
}

QStringList AudioStorageController::reminders() const {
    return fullPathsContentsAtPath(sources_.reminders);
}

// Kept sounds missing from the cache are offered under their cache path, which playablePath maps
// back to the kept copy.
QStringList AudioStorageController::addedSounds() const {
    QStringList sounds = fullPathsContentsAtPath(soundsFolder());
    if (sources_.keptSounds.isEmpty()) {
        return sounds;
    }
    // A kept sound the cache lost is offered all the same: it plays from its kept copy.
    const QString folder = QDir::cleanPath(soundsFolder()) + QLatin1Char('/');
    const QSet<QString> cached(sounds.begin(), sounds.end());
    for (const QString& path : fullPathsContentsAtPath(sources_.keptSounds)) {
        const QString inCache = folder + QFileInfo(path).fileName();
        if (!cached.contains(inCache)) {
            sounds.append(inCache);
        }
    }
    // Sorted only when something was appended; otherwise the list is already in name order from
    // the folder listing.
    if (sounds.size() != cached.size()) {
        std::sort(sounds.begin(), sounds.end());
    }
    return sounds;
}

QStringList AudioStorageController::rings() const {
    return fullPathsContentsAtPath(ringsFolder());
}

QStringList AudioStorageController::imovieSounds() const {
    return fullPathsContentsAtPath(iMovieFolder());
}

}  // namespace talvor
