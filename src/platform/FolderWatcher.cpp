#include "FolderWatcher.h"

#include "FileNames.h"
#include "Log.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace talvor::platform {
namespace {

// What changes a folder's contents or a file in it. IN_CLOSE_WRITE and IN_MODIFY catch edits
// in place, which a folder's own time stamp does not show.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                           IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What changes where a folder's path leads: its entries coming, going and changing in their
// permissions, not writes to files beside them (a home folder has many). Added to the mask of a
// folder watched on its own account, which holds these already.
constexpr uint32_t kHolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// File systems whose changes may come from other machines, which inotify never hears of.
bool isNetworkFileSystem(const QString& folder) {
    struct statfs fs {};
    if (::statfs(encodeFileName(folder).constData(), &fs) != 0) {
        return true;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (sshfs, cloud drives)
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
        case 0x73757245:  // Coda
            return true;
        default:
            return false;
    }
}

// What `path` leads to now (links followed).
std::optional<struct stat> folderAt(const QString& path) {
    struct stat st {};
    if (::stat(encodeFileName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// The most links followed on one path, as the kernel allows.
constexpr int kMaxLinks = 40;

}  // namespace

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        log(QStringLiteral("Cannot watch folders for changes (%1); they show at the next load")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        failureLogged_ = true;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
}

FolderWatcher::~FolderWatcher() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

QStringList FolderWatcher::folders() const {
    QStringList out;
    for (auto it = watches_.constBegin(); it != watches_.constEnd(); ++it) {
        if (it->wd >= 0) {
            out << it.key();
        }
    }
    return out;
}

QStringList FolderWatcher::setFolders(const QStringList& folders) {
    if (fd_ < 0) {
        return folders;
    }
    const QSet<QString> wanted(folders.begin(), folders.end());
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        unwatch(it.value(), it.key());
        for (const Way& way : ways_.take(it.key())) {
            leave(way, it.key());
        }
        it = watches_.erase(it);
    }
    QStringList refused;
    QStringList elsewhere;
    QString firstRefused;
    int firstError = 0;
    QSet<QString> placed;
    for (const QString& folder : wanted) {
        const bool known = watches_.contains(folder);
        int error = 0;
        if (place(folder, &error) && known) {
            elsewhere << folder;
        }
        placeWays(folder, placed);
        if (watches_.value(folder).wd < 0) {
            refused << folder;
            // A folder that may not be read has nothing to watch: whoever reads it says why,
            // and its entry's watch sees the permissions that let it be read.
            if (error != EACCES && firstError == 0) {
                firstError = error;
                firstRefused = folder;
            }
        }
    }
    if (firstError != 0 && !failureLogged_) {
        failureLogged_ = true;
        log(QStringLiteral("Cannot watch %1 folders (first %2: %3); their changes show at the "
                           "next load")
                .arg(refused.size())
                .arg(firstRefused, QString::fromLocal8Bit(std::strerror(firstError))));
    }
    for (const QString& folder : std::as_const(elsewhere)) {
        emit changed(folder, QString());
    }
    return refused;
}

bool FolderWatcher::place(const QString& folder, int* error) {
    Watch& watch = watches_[folder];
    // Looked at before the watch is put on: a change in between is seen by the next look.
    const std::optional<struct stat> now = folderAt(folder);
    const int missing = now ? 0 : errno;
    Watch seen;
    if (now) {
        seen = {watch.wd,
                true,
                static_cast<quint64>(now->st_dev),
                static_cast<quint64>(now->st_ino),
                static_cast<quint32>(now->st_mode),
                static_cast<quint32>(now->st_uid),
                static_cast<quint32>(now->st_gid)};
    }
    const bool sameFolder =
        now && watch.there && watch.device == seen.device && watch.inode == seen.inode;
    const bool moved = now ? !sameFolder || watch.mode != seen.mode || watch.owner != seen.owner ||
                                 watch.group != seen.group
                           : watch.there;
    if (!sameFolder) {
        unwatch(watch, folder);
    }
    seen.wd = watch.wd;
    watch = seen;
    if (!now) {
        *error = missing;
        return moved;
    }
    if (watch.wd < 0) {
        const int wd = ::inotify_add_watch(fd_, encodeFileName(folder).constData(), kMask);
        if (wd < 0) {
            *error = errno;
            return moved;
        }
        watch.wd = wd;
        byWatch_[wd].folders.insert(folder);
        if (!isNetworkFileSystem(folder)) {
            local_.insert(folder);
        }
    }
    return moved;
}

void FolderWatcher::unwatch(Watch& watch, const QString& folder) {
    if (watch.wd >= 0) {
        release(watch.wd, folder, false);
        watch.wd = -1;
    }
    local_.remove(folder);
}

QList<FolderWatcher::Way> FolderWatcher::waysTo(const QString& folder) {
    QList<Way> out;
    const QString path = QFileInfo(folder).absoluteFilePath();
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;  // as the path leads so far, links followed; empty for the root folder
    int links = 0;
    while (!pending.isEmpty()) {
        const QString entry = pending.takeFirst();
        if (entry == QLatin1String(".")) {
            continue;
        }
        if (entry == QLatin1String("..")) {
            at.truncate(std::max<qsizetype>(0, at.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString holder = at.isEmpty() ? QStringLiteral("/") : at;
        const QString next = at + QLatin1Char('/') + entry;
        const QByteArray bytes = encodeFileName(next);
        struct stat st {};
        if (::lstat(bytes.constData(), &st) != 0) {
            out.push_back({holder, entry});  // watched for the entry to come
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            out.push_back({holder, entry});
            char target[PATH_MAX];
            const ssize_t n = ::readlink(bytes.constData(), target, sizeof target);
            if (n <= 0 || ++links > kMaxLinks) {
                break;
            }
            const QString to = decodeFileName(QByteArrayView(target, n));
            pending = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            if (to.startsWith(QLatin1Char('/'))) {
                at.clear();
            }
            continue;
        }
        if (pending.isEmpty()) {
            out.push_back({holder, entry});
        }
        at = next;
    }
    return out;
}

void FolderWatcher::placeWays(const QString& folder, QSet<QString>& placed) {
    const QList<Way> now = waysTo(folder);
    for (const Way& way : ways_.value(folder)) {
        if (!now.contains(way)) {
            leave(way, folder);
        }
    }
    for (const Way& way : now) {
        Holder& holder = holders_[way.holder];
        holder.entries[way.entry].insert(folder);
        if (placed.contains(way.holder)) {
            continue;
        }
        placed.insert(way.holder);
        // Put on again at each look: the path may lead to another folder since.
        const int wd =
            ::inotify_add_watch(fd_, encodeFileName(way.holder).constData(), kHolderMask);
        if (wd != holder.wd) {
            if (holder.wd >= 0) {
                release(holder.wd, way.holder, true);
            }
            holder.wd = wd;
            if (wd >= 0) {
                byWatch_[wd].holders.insert(way.holder);
            }
        }
    }
    if (now.isEmpty()) {
        ways_.remove(folder);
    } else {
        ways_.insert(folder, now);
    }
}

void FolderWatcher::leave(const Way& way, const QString& folder) {
    const auto holder = holders_.find(way.holder);
    if (holder == holders_.end()) {
        return;
    }
    const auto entry = holder->entries.find(way.entry);
    if (entry != holder->entries.end()) {
        entry->remove(folder);
        if (entry->isEmpty()) {
            holder->entries.erase(entry);
        }
    }
    if (holder->entries.isEmpty()) {
        if (holder->wd >= 0) {
            release(holder->wd, way.holder, true);
        }
        holders_.erase(holder);
    }
}

void FolderWatcher::release(int wd, const QString& user, bool holder) {
    const auto users = byWatch_.find(wd);
    if (users == byWatch_.end()) {
        return;
    }
    (holder ? users->holders : users->folders).remove(user);
    if (users->folders.isEmpty() && users->holders.isEmpty()) {
        ::inotify_rm_watch(fd_, wd);
        byWatch_.erase(users);
    }
}

void FolderWatcher::follow(const QSet<QString>& folders) {
    QStringList moved;
    QSet<QString> placed;
    for (const QString& folder : folders) {
        if (!watches_.contains(folder)) {
            continue;
        }
        // One watched from now on (or no longer) is reported too: what was listed of it before
        // was not followed.
        const bool watched = watches_.value(folder).wd >= 0;
        int error = 0;
        if (place(folder, &error) || watched != (watches_.value(folder).wd >= 0)) {
            moved << folder;
        }
        placeWays(folder, placed);
    }
    for (const QString& folder : std::as_const(moved)) {
        emit changed(folder, QString());
    }
}

void FolderWatcher::readEvents() {
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return;  // EAGAIN: all read
        }
        // The folders whose paths may lead elsewhere now: looked at once the events read are
        // reported.
        QSet<QString> toFollow;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: every folder may have changed, or lead elsewhere.
                for (const QString& folder : folders()) {
                    emit changed(folder, QString());
                }
                for (auto it = watches_.constBegin(); it != watches_.constEnd(); ++it) {
                    toFollow.insert(it.key());
                }
                continue;
            }
            const Users users = byWatch_.value(event->wd);
            if ((event->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
                // Gone, or moved away: a watch follows the folder it was put on, so what now
                // lies at the path (a folder swapped in by a rename) is looked at anew.
                if (users.folders.isEmpty() && users.holders.isEmpty()) {
                    continue;
                }
                if ((event->mask & IN_MOVE_SELF) != 0) {
                    ::inotify_rm_watch(fd_, event->wd);
                }
                byWatch_.remove(event->wd);
                for (const QString& holder : users.holders) {
                    const auto found = holders_.find(holder);
                    if (found != holders_.end()) {
                        found->wd = -1;
                        for (const QSet<QString>& through : std::as_const(found->entries)) {
                            toFollow.unite(through);
                        }
                    }
                }
                for (const QString& folder : users.folders) {
                    const auto found = watches_.find(folder);
                    if (found != watches_.end()) {
                        found->wd = -1;
                    }
                    local_.remove(folder);
                    toFollow.insert(folder);
                    emit changed(folder, QString());
                }
                continue;
            }
            // Padded with NULs to its length.
            const QString name =
                event->len > 0
                    ? decodeFileName(QByteArrayView(event->name, qstrnlen(event->name, event->len)))
                    : QString();
            if (!name.isEmpty()) {
                for (const QString& holder : users.holders) {
                    const auto found = holders_.constFind(holder);
                    if (found != holders_.constEnd()) {
                        toFollow.unite(found->entries.value(name));
                    }
                }
            }
            for (const QString& folder : users.folders) {
                if (event->len == 0 && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) == 0) {
                    // The folder's own times or permissions: none of its files changed, but
                    // who may read them may have.
                    if ((event->mask & IN_ATTRIB) != 0) {
                        toFollow.insert(folder);
                    }
                    continue;
                }
                emit changed(folder, name);
            }
        }
        follow(toFollow);
    }
}

}  // namespace talvor::platform
