/*
 * Copies the running program, its libraries and its data into a folder of its own under the user's
 * home, links a command to it, writes a menu entry for it, and later finds and removes what it
 * placed. ProgramFiles gathers the source files, either from the installed layout or from the
 * modules actually loaded. PlacedCopy::place builds the copy in a staging folder, marks each ELF
 * file to search only the copy's own folders, then swaps the copy in for the earlier one.
 * placedFiles and removePlacedFiles undo it, touching only entries and folders that point at the
 * given program.
 */
#include "ProgramCopy.h"

#include "ElfRunPath.h"
#include "kit/network/NetworkModule.h"
#include "platform/DesktopEntryFile.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/ProgramModule.h"
#include "services/AppStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace talvor {
namespace {

const QString kCopyFolder = QStringLiteral("talvor-pro");

// canonicalFilePath is empty for a path that does not exist, so such a path is only cleaned, which
// lets paths of removed files still be compared.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

bool isUnder(const QString& path, const QString& folder) {
    // The added slash keeps "/x/talvor-pro2/a" from counting as under "/x/talvor-pro"; the folder
    // itself is not under itself either.
    return canonical(path).startsWith(canonical(folder) + QLatin1Char('/'));
}

bool copyFile(const QString& from, const QString& to, QString* error) {
    // QFile::copy fails when the target exists, so the old file is removed first, after its folder
    // is made.
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    QFile source(from);
    if (!source.copy(to)) {
        *error =
            QStringLiteral("Could not copy '%1' to '%2' (%3)").arg(from, to, source.errorString());
        return false;
    }
    return true;
}

// A placed program or library searches its copy's folders only, as an installed one does:
// the build tree's search path names the build's folders, and CMake pads it with empty
// entries, which mean the current folder. Files that are not ELF (or search no path of their
// own) are left as they are.
bool searchOnly(const QString& file, const QByteArray& path, QString* error) {
    QFile f(file);
    // An empty file is accepted untouched; a failed open falls through to the null map below and
    // reports the open error.
    if (f.open(QIODevice::ReadWrite) && f.size() == 0) {
        return true;
    }
    // The file is opened for writing, so changes made through this mapping are written back to the
    // file.
    uchar* bytes = f.isOpen() ? f.map(0, f.size()) : nullptr;
    if (bytes == nullptr) {
        *error = QStringLiteral("Could not open '%1' (%2)").arg(file, f.errorString());
        return false;
    }
    const ElfRunPath::Outcome outcome = ElfRunPath::set(
        std::span<char>(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(f.size())), path);
    f.unmap(bytes);
    // Only these two outcomes are failures; any other outcome from ElfRunPath::set counts as done.
    if (outcome == ElfRunPath::Outcome::NoRoom || outcome == ElfRunPath::Outcome::Damaged) {
        *error = QStringLiteral("Could not set where '%1' finds its libraries").arg(file);
        return false;
    }
    return true;
}

bool copyFolder(const QString& from, const QString& to, QString* error) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part of the path after `from` is kept: from "/a/talvor" and file
        // "/a/talvor/sounds/x.wav" give to + "/sounds/x.wav". Only files are listed, so folders
        // are made by copyFile and empty ones are not copied.
        if (!copyFile(file, to + file.mid(from.size()), error)) {
            return false;
        }
    }
    return true;
}

// A file, a link (even one pointing at nothing) or a folder.
bool isThere(const QString& path) {
    // exists() follows a link, so a link to nothing reports false there and is caught by
    // isSymLink.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The program that a desktop entry starts; empty when it cannot be read.
QString entryProgram(const QString& path) {
    const auto entry = platform::DesktopEntryFile::read(path);
    if (!entry) {
        return QString();
    }
    const QStringList args =
        platform::DesktopEntryFile::splitExec(entry->value(QStringLiteral("Exec")));
    return args.isEmpty() ? QString() : args.constFirst();
}

bool startsProgram(const QString& entryPath, const QString& program) {
    const QString started = entryProgram(entryPath);
    // An entry that cannot be read, or has no Exec, never matches.
    return !started.isEmpty() && canonical(started) == canonical(program);
}

}  // namespace

ProgramFiles ProgramFiles::beside(const QString& executable) {
    ProgramFiles files;
    files.executable = QDir::cleanPath(executable);
    const QDir libraries(platform::programLibraryFolder(executable));
    // Only the files directly in the library folder are taken, not subfolders.
    for (const QFileInfo& library : libraries.entryInfoList(QDir::Files)) {
        files.libraries << library.absoluteFilePath();
    }
    for (const QString& folder :
         {platform::Paths::shareDirOf(executable) + QStringLiteral("/talvor"),
          platform::Paths::dataRootDirOf(executable) + QStringLiteral("/icons")}) {
        // A folder that is absent is skipped, so shareFolders holds only existing folders.
        if (QFileInfo(folder).isDir()) {
            files.shareFolders << folder;
        }
    }
    return files;
}

ProgramFiles ProgramFiles::running() {
    ProgramFiles files = beside(QCoreApplication::applicationFilePath());
    QStringList modules;
    for (const platform::ProgramModule* module : platform::programModules()) {
        if (const QString path = platform::modulePath(*module); !path.isEmpty()) {
            modules << canonical(path);
        }
    }
    if (const std::string network = kit::net::networkModulePath(); !network.empty()) {
        modules << canonical(QString::fromStdString(network));
    }
    for (const QString& library : modules) {
        // One of a name: the one it loads wins over one that lies beside the program unused.
        const QString name = QFileInfo(library).fileName();
        // Matching is by file name: with "/opt/lib/talvor/libx.so" listed and "/build/x/libx.so"
        // loaded, the first is dropped and the second added. Two loaded modules of one name leave
        // only the later.
        files.libraries.removeIf(
            [&name](const QString& other) { return QFileInfo(other).fileName() == name; });
        files.libraries << library;
    }
    return files;
}

// With binFolder "/home/u/.local/bin", folder_ is "/home/u/.local/lib/talvor-pro" and link_ is
// "/home/u/.local/bin/talvor".
PlacedCopy::PlacedCopy(const QString& binFolder)
    : folder_(QDir::cleanPath(binFolder + QStringLiteral("/../lib/") + kCopyFolder)),
      link_(QDir::cleanPath(binFolder + QStringLiteral("/talvor"))) {}

QString PlacedCopy::executable() const {
    return folder_ + QStringLiteral("/bin/talvor");
}

QString PlacedCopy::menuEntryPath() {
    return platform::DesktopEntryFile::applicationsFolder() + QLatin1Char('/') +
           platform::kMainBundleIdentifier + QStringLiteral(".desktop");
}

bool PlacedCopy::place(const ProgramFiles& files, QString* error) const {
    // Where the command goes is checked first: a move that cannot finish leaves the old copy.
    if (!QDir().mkpath(QFileInfo(link_).path())) {
        *error = QStringLiteral("Could not make the folder %1").arg(QFileInfo(link_).path());
        return false;
    }
    // Made beside the old copy first: a copy that fails half way leaves the old one working.
    const QString staging = folder_ + QStringLiteral(".new-%1").arg(::getpid());
    QDir(staging).removeRecursively();
    const QString stagedExecutable = staging + QStringLiteral("/bin/talvor");
    const QString libraries = platform::programLibraryFolder(stagedExecutable);
    // The executable searches relative to its own folder: with libraries at staging/lib/talvor
    // this is "$ORIGIN/../lib/talvor", which stays right after the staging folder is renamed.
    const QByteArray programPath =
        "$ORIGIN/" +
        QFile::encodeName(QDir(QFileInfo(stagedExecutable).path()).relativeFilePath(libraries));
    // The data and icons go where the copy's program will look for them, inside the copy.
    const QString stagedShare = platform::Paths::shareDirOf(stagedExecutable);
    const QString stagedDataRoot = platform::Paths::dataRootDirOf(stagedExecutable);
    for (const QString& placed : {stagedShare, stagedDataRoot}) {
        // A data folder outside the staging folder would not move with it on the rename below, so
        // placing stops.
        if (!placed.startsWith(staging + QLatin1Char('/'))) {
            *error = QStringLiteral("The program's data folder %1 lies outside its copy %2")
                         .arg(placed, staging);
            return false;
        }
    }
    // Each step runs only while ok is still true, so error keeps the message of the first failure.
    bool ok = copyFile(files.executable, stagedExecutable, error) &&
              searchOnly(stagedExecutable, programPath, error);
    for (const QString& library : files.libraries) {
        const QString placed = libraries + QLatin1Char('/') + QFileInfo(library).fileName();
        ok = ok && copyFile(library, placed, error) && searchOnly(placed, "$ORIGIN", error);
    }
    for (const QString& folder : files.shareFolders) {
        const QString name = QFileInfo(folder).fileName();
        const QString& root = name == QLatin1String("icons") ? stagedDataRoot : stagedShare;
        ok = ok && copyFolder(folder, root + QLatin1Char('/') + name, error);
    }
    if (!ok) {
        QDir(staging).removeRecursively();
        return false;
    }
    // The earlier copy is removed only once the new one is complete, just before the rename takes
    // its name.
    if (QFileInfo(folder_).isDir() && !QDir(folder_).removeRecursively()) {
        *error = QStringLiteral("Could not remove the earlier copy in %1").arg(folder_);
        QDir(staging).removeRecursively();
        return false;
    }
    if (!QDir().rename(staging, folder_)) {
        *error = QStringLiteral("Could not rename '%1' to '%2'").arg(staging, folder_);
        QDir(staging).removeRecursively();
        return false;
    }

    // An earlier link, or the program itself as earlier moves placed it there, is replaced.
    if (isThere(link_)) {
        QFile::remove(link_);
    }
    // The link names the final folder, not the staging one, so it is made only after the rename.
    if (!QFile::link(executable(), link_)) {
        *error = QStringLiteral("Could not make the link %1").arg(link_);
        return false;
    }

    const QString scalable = platform::Paths::dataRootDirOf(executable()) +
                             QStringLiteral("/icons/hicolor/scalable/apps/") +
                             platform::kMainBundleIdentifier + QStringLiteral(".svg");
    // Quoted so that a path with spaces stays one Exec argument.
    const QString exec = platform::DesktopEntryFile::quoteExecArgument(executable());
    return platform::DesktopEntryFile::write(
        menuEntryPath(),
        {{QStringLiteral("Type"), QStringLiteral("Application")},
         {QStringLiteral("Name"), QStringLiteral("Talvor Pro")},
         {QStringLiteral("GenericName"), QStringLiteral("Clock and Calendar")},
         {QStringLiteral("Comment"), QStringLiteral("Clock, calendar and alarms in the menu bar")},
         {QStringLiteral("Exec"), exec},
         // Gone with the copy: a desktop then shows no entry that points at nothing.
         {QStringLiteral("TryExec"), executable()},
         {QStringLiteral("Icon"),
          QFileInfo::exists(scalable) ? scalable : platform::kMainBundleIdentifier},
         // The class the program's X11 windows carry: docks match them with this entry.
         {QStringLiteral("StartupWMClass"), QStringLiteral("Talvor Pro")},
         {QStringLiteral("Terminal"), QStringLiteral("false")},
         {QStringLiteral("Categories"), QStringLiteral("Utility;Clock;")}},
        error);
}

QList<PlacedFile> placedFiles(const QString& program, const QString& binFolder) {
    QList<PlacedFile> files;
    // Entries are listed only when their Exec starts this very program, so entries written for
    // another copy stay.
    if (startsProgram(LoginItems::entryPath(), program)) {
        files.append({LoginItems::entryPath(), QStringLiteral("autostart entry")});
    }
    if (startsProgram(PlacedCopy::menuEntryPath(), program)) {
        files.append({PlacedCopy::menuEntryPath(), QStringLiteral("menu entry")});
    }
    const PlacedCopy copy(binFolder);
    // The copy and its command are listed only when the program runs from inside the copy's
    // folder, and the command only while it is a link into that folder; the link comes before the
    // folder in the list.
    if (isUnder(program, copy.folder())) {
        const QFileInfo link(copy.link());
        if (link.isSymLink() && isUnder(link.symLinkTarget(), copy.folder())) {
            files.append({copy.link(), QStringLiteral("command")});
        }
        files.append({copy.folder(), QStringLiteral("program")});
    }
    return files;
}

QStringList removePlacedFiles(const QList<PlacedFile>& files) {
    QStringList lines;
    for (const PlacedFile& file : files) {
        // A link to a folder is removed as a link, leaving its target; only a real folder is
        // removed with its contents.
        const bool removed = QFileInfo(file.path).isDir() && !QFileInfo(file.path).isSymLink()
                                 ? QDir(file.path).removeRecursively()
                                 : QFile::remove(file.path);
        // A line reads, for example, "Removed the menu entry: " followed by the path.
        lines << (removed ? QStringLiteral("Removed the %1: %2")
                          : QStringLiteral("Could not remove the %1: %2"))
                     .arg(file.what, file.path);
    }
    return lines;
}

}  // namespace talvor
