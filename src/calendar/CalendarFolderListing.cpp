#include "CalendarFolderListing.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace talvor {
namespace {

// "TCI1"; another number once a reach is measured otherwise, so that older ones go unread.
constexpr quint32 kIndexMagic = 0x54434931;
// Far above the index of any folder a person keeps (about 60 bytes a file).
constexpr qint64 kIndexCap = 64LL * 1024 * 1024;
// The least an entry takes in the index: a count for the name, four numbers.
constexpr qint64 kLeastEntryBytes = 4 + 4 * 8;

bool byName(const ListedCalendarFile& a, const ListedCalendarFile& b) {
    return a.name < b.name;
}

bool isEventFileName(std::string_view name) {
    return name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".ics";
}

void takeVersion(const struct stat& st, ListedCalendarFile& file) {
    file.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    file.size = st.st_size;
}

}  // namespace

CalendarFolderListing CalendarFolderListing::read(const QString& folder, const QString& indexPath,
                                                  const std::atomic<bool>* stop) {
    CalendarFolderListing listing;
    listing.folder_ = folder;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return listing;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            ::closedir(dir);
            listing.files_.clear();
            return listing;
        }
        const std::string_view name(entry->d_name);
        if (!isEventFileName(name) || entry->d_type == DT_DIR) {
            continue;
        }
        ListedCalendarFile file;
        file.name = QFile::decodeName(entry->d_name);
        // An entry that cannot be examined is still listed: reading it says why, once.
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                continue;
            }
            takeVersion(st, file);
        }
        listing.files_.push_back(std::move(file));
    }
    ::closedir(dir);
    // Kept for the run: a folder of 50,000 files would hold a megabyte it never uses.
    listing.files_.shrink_to_fit();
    std::sort(listing.files_.begin(), listing.files_.end(), byName);
    if (!indexPath.isEmpty()) {
        if (const std::optional<QByteArray> bytes =
                platform::readRegularFile(indexPath, kIndexCap).bytes) {
            listing.takeIndex(*bytes);
        }
    }
    return listing;
}

QString CalendarFolderListing::indexPathOf(const QString& cacheFolder, const QString& folder) {
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(folder)),
                                                    QCryptographicHash::Sha1)
                               .toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(key);
}

void CalendarFolderListing::takeIndex(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    QString folder;
    quint32 count = 0;
    in >> magic >> folder >> count;
    // Another folder's index (a hash shared by chance, a copied cache) teaches nothing.
    if (in.status() != QDataStream::Ok || magic != kIndexMagic || folder != folder_ ||
        count > static_cast<quint64>(bytes.size()) / kLeastEntryBytes) {
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        qint64 modifiedNs = 0;
        qint64 size = 0;
        qint64 from = 0;
        qint64 to = 0;
        in >> name >> modifiedNs >> size >> from >> to;
        if (in.status() != QDataStream::Ok) {
            return;  // what was taken so far holds: each entry stands alone
        }
        ListedCalendarFile* file = find(name);
        if (file != nullptr && file->modifiedNs == modifiedNs && file->size == size) {
            file->reach = CalendarReach{static_cast<int64_t>(from), static_cast<int64_t>(to)};
        }
    }
}

ListedCalendarFile* CalendarFolderListing::find(const QString& name) {
    ListedCalendarFile key;
    key.name = name;
    const auto it = std::lower_bound(files_.begin(), files_.end(), key, byName);
    return it != files_.end() && it->name == name ? &*it : nullptr;
}

bool CalendarFolderListing::learn(const QString& name, qint64 modifiedNs, qint64 size,
                                  const CalendarReach& reach) {
    ListedCalendarFile* file = find(name);
    if (file == nullptr || file->modifiedNs != modifiedNs || file->size != size) {
        return false;
    }
    if (file->reach != reach) {
        file->reach = reach;
        unsaved_ = true;
    }
    return true;
}

void CalendarFolderListing::refresh(const QString& name) {
    const QByteArray encoded = QFile::encodeName(name);
    if (!isEventFileName(encoded.toStdString()) || name.contains(QLatin1Char('/'))) {
        return;
    }
    ListedCalendarFile now;
    now.name = name;
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder_ + QLatin1Char('/')) + encoded;
    const bool seen = ::stat(path.constData(), &st) == 0;
    const bool gone = seen ? S_ISDIR(st.st_mode) : errno == ENOENT || errno == ENOTDIR;
    if (seen) {
        takeVersion(st, now);
    }
    const auto at = std::lower_bound(files_.begin(), files_.end(), now, byName);
    const bool listed = at != files_.end() && at->name == name;
    if (gone) {
        if (listed) {
            files_.erase(at);
        }
    } else if (listed) {
        *at = std::move(now);
    } else {
        files_.insert(at, std::move(now));
    }
}

bool CalendarFolderListing::sameFilesAs(const CalendarFolderListing& other) const {
    return std::equal(files_.begin(), files_.end(), other.files_.begin(), other.files_.end(),
                      [](const ListedCalendarFile& a, const ListedCalendarFile& b) {
                          return a.name == b.name && a.modifiedNs == b.modifiedNs &&
                                 a.size == b.size;
                      });
}

void CalendarFolderListing::keepReachesOf(const CalendarFolderListing& older) {
    auto kept = older.files_.begin();
    for (ListedCalendarFile& file : files_) {
        kept = std::lower_bound(kept, older.files_.end(), file, byName);
        if (kept == older.files_.end()) {
            break;
        }
        if (kept->name == file.name && kept->reach && kept->modifiedNs == file.modifiedNs &&
            kept->size == file.size) {
            file.reach = kept->reach;
        }
    }
    unsaved_ = unsaved_ || older.unsaved_;
}

bool CalendarFolderListing::save(const QString& indexPath, QString* error) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    const auto known = static_cast<quint32>(
        std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f.reach; }));
    out << kIndexMagic << folder_ << known;
    for (const ListedCalendarFile& file : files_) {
        if (file.reach) {
            out << file.name << file.modifiedNs << file.size
                << static_cast<qint64>(file.reach->from) << static_cast<qint64>(file.reach->to);
        }
    }
    if (!QDir().mkpath(QFileInfo(indexPath).absolutePath()) ||
        !platform::writeFileAtomically(indexPath, bytes, error)) {
        return false;
    }
    unsaved_ = false;
    return true;
}

}  // namespace talvor
