#include "CalendarFolderListing.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/FileNames.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>

namespace talvor {
namespace {

// "TCI2"; another number once a reach is measured otherwise, so that older ones go unread.
constexpr quint32 kIndexMagic = 0x54434932;
// "TCI1": the layout before the versions held an inode and a change time. Its entries are
// read without them, so that each counts as changed, and its files are read again once.
constexpr quint32 kVersionlessIndexMagic = 0x54434931;
// Far above the index of any folder a person keeps (about 80 bytes a file).
constexpr qint64 kIndexCap = 64LL * 1024 * 1024;
// The least an entry takes in the index: a count for the name, six numbers (four in the older
// layout).
constexpr qint64 kLeastEntryBytes = 4 + 6 * 8;
constexpr qint64 kLeastVersionlessEntryBytes = 4 + 4 * 8;
// About a millisecond of a listing.
constexpr size_t kFilesBetweenMeanwhile = 256;

bool isEventFileName(std::string_view name) {
    return name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".ics";
}

// A name as one entry of a folder could have it: not hidden, no folder in it.
bool isEventFileName(QStringView name) {
    return name.size() > 4 && name.front() != u'.' && name.endsWith(u".ics") &&
           !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

// The index's numbers and texts as QDataStream writes them (big-endian; a text is its length
// in bytes, then UTF-16), each checked against what is left.
class IndexReader {
  public:
    explicit IndexReader(const QByteArray& bytes)
        : at_(reinterpret_cast<const uchar*>(bytes.constData())), end_(at_ + bytes.size()) {}

    template <typename Number>
    bool number(Number& out) {
        if (end_ - at_ < static_cast<std::ptrdiff_t>(sizeof(Number))) {
            return false;
        }
        out = qFromBigEndian<Number>(at_);
        at_ += sizeof(Number);
        return true;
    }
    // Into `out`, whose room is used again from one text to the next.
    bool text(QString& out) {
        quint32 bytes = 0;
        if (!number(bytes)) {
            return false;
        }
        if (bytes == kNullText) {
            out.clear();
            return true;
        }
        if (bytes % 2 != 0 || static_cast<quint64>(end_ - at_) < bytes) {
            return false;
        }
        out.resize(bytes / 2);
        char16_t* into = reinterpret_cast<char16_t*>(out.data());
        for (quint32 i = 0; i < bytes / 2; ++i) {
            into[i] = qFromBigEndian<char16_t>(at_ + 2 * i);
        }
        at_ += bytes;
        return true;
    }

    qint64 left() const { return end_ - at_; }

  private:
    static constexpr quint32 kNullText = 0xffffffff;
    const uchar* at_;
    const uchar* end_;
};

qint64 nanoseconds(const struct timespec& t) {
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

CalendarFileVersion CalendarFileVersion::of(const struct stat& st) {
    return {nanoseconds(st.st_mtim), static_cast<qint64>(st.st_size),
            static_cast<quint64>(st.st_ino), nanoseconds(st.st_ctim)};
}

std::optional<CalendarFileVersion> CalendarFileVersion::at(const QString& path) {
    struct stat st {};
    if (::stat(platform::encodeFileName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return of(st);
}

CalendarFolderListing CalendarFolderListing::read(const QString& folder, const QString& indexPath,
                                                  const std::atomic<bool>* stop,
                                                  const std::function<void()>& meanwhile) {
    CalendarFolderListing listing;
    listing.folder_ = folder;
    DIR* dir = ::opendir(platform::encodeFileName(folder).constData());
    if (dir == nullptr) {
        listing.error_ = errno;
        return listing;
    }
    const int dirFd = ::dirfd(dir);
    // Listed but not searched (no x): its names are there, none of its files can be read.
    if (struct stat self{}; ::fstatat(dirFd, ".", &self, 0) != 0) {
        listing.error_ = errno;
        ::closedir(dir);
        return listing;
    }
    size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (meanwhile && ++seen % kFilesBetweenMeanwhile == 0) {
            meanwhile();
        }
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            ::closedir(dir);
            listing.files_.clear();
            listing.names_.clear();
            return listing;
        }
        const std::string_view name(entry->d_name);
        if (!isEventFileName(name) || entry->d_type == DT_DIR) {
            continue;
        }
        ListedCalendarFile file;
        // An entry that cannot be examined is still listed: reading it says why, once.
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) {
                continue;
            }
            file.version = CalendarFileVersion::of(st);
        }
        if (!listing.named(file, platform::decodeFileName(entry->d_name))) {
            continue;
        }
        listing.files_.push_back(file);
        listing.liveNames_ += file.nameSize_;
    }
    ::closedir(dir);
    // Kept for the run: a folder of 50,000 files would hold a megabyte it never uses.
    listing.files_.shrink_to_fit();
    listing.names_.squeeze();
    listing.sortByName();
    if (!indexPath.isEmpty()) {
        if (const std::optional<QByteArray> bytes =
                platform::readRegularFile(indexPath, kIndexCap).bytes) {
            listing.takeIndex(*bytes);
        }
    }
    return listing;
}

bool CalendarFolderListing::named(ListedCalendarFile& file, QStringView name) {
    // A file name is at most 255 bytes; more is no file of a folder.
    if (name.isEmpty() || name.size() > std::numeric_limits<quint16>::max() ||
        names_.size() + name.size() > std::numeric_limits<quint32>::max()) {
        return false;
    }
    file.nameAt_ = static_cast<quint32>(names_.size());
    file.nameSize_ = static_cast<quint16>(name.size());
    names_.append(name);
    return true;
}

void CalendarFolderListing::sortByName() {
    std::sort(files_.begin(), files_.end(),
              [this](const ListedCalendarFile& a, const ListedCalendarFile& b) {
                  return nameOf(a) < nameOf(b);
              });
}

std::vector<ListedCalendarFile>::iterator CalendarFolderListing::lowerBound(QStringView name) {
    return std::lower_bound(
        files_.begin(), files_.end(), name,
        [this](const ListedCalendarFile& file, QStringView n) { return nameOf(file) < n; });
}

void CalendarFolderListing::packNames() {
    if (names_.size() - liveNames_ <= liveNames_) {
        return;
    }
    QString packed;
    packed.reserve(liveNames_);
    for (ListedCalendarFile& file : files_) {
        const QStringView name = nameOf(file);
        file.nameAt_ = static_cast<quint32>(packed.size());
        packed.append(name);
    }
    names_ = std::move(packed);
}

QString CalendarFolderListing::indexPathOf(const QString& cacheFolder, const QString& folder) {
    const QByteArray key =
        QCryptographicHash::hash(platform::encodeFileName(QDir::cleanPath(folder)),
                                 QCryptographicHash::Sha1)
            .toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(key);
}

void CalendarFolderListing::readIndex(
    const QByteArray& bytes,
    const std::function<void(QStringView name, const CalendarFileVersion& version,
                             const CalendarReach& reach)>& take,
    const std::function<void(quint32 entries, qint64 nameBytes)>& expect) const {
    // Read by hand rather than through QDataStream, which took 15 ms for a folder of 12,500
    // files on an everyday start; the layout is the one save() writes.
    IndexReader in(bytes);
    quint32 magic = 0;
    quint32 count = 0;
    QString name;
    if (!in.number(magic) || (magic != kIndexMagic && magic != kVersionlessIndexMagic)) {
        return;
    }
    const bool versioned = magic == kIndexMagic;
    const qint64 leastEntry = versioned ? kLeastEntryBytes : kLeastVersionlessEntryBytes;
    // Another folder's index (a hash shared by chance, a copied cache) teaches nothing.
    if (!in.text(name) || name != folder_ || !in.number(count) ||
        count > static_cast<quint64>(bytes.size()) / leastEntry) {
        return;
    }
    if (expect) {
        // What is left after the entries' numbers and lengths is their names, at most.
        expect(count, in.left() - static_cast<qint64>(count) * leastEntry);
    }
    for (quint32 i = 0; i < count; ++i) {
        CalendarFileVersion version;
        qint64 from = 0;
        qint64 to = 0;
        if (!in.text(name) || !in.number(version.modifiedNs) || !in.number(version.size) ||
            (versioned && (!in.number(version.inode) || !in.number(version.changedNs))) ||
            !in.number(from) || !in.number(to)) {
            return;  // what was taken so far holds: each entry stands alone
        }
        take(name, version, CalendarReach{static_cast<int64_t>(from), static_cast<int64_t>(to)});
    }
}

void CalendarFolderListing::takeIndex(const QByteArray& bytes) {
    // The index is saved in the listing's order: each name is looked for after the last.
    auto from = files_.begin();
    readIndex(bytes, [this, &from](QStringView name, const CalendarFileVersion& version,
                                   const CalendarReach& reach) {
        if (from != files_.begin() && !(nameOf(*std::prev(from)) < name)) {
            from = files_.begin();
        }
        from = std::lower_bound(
            from, files_.end(), name,
            [this](const ListedCalendarFile& file, QStringView n) { return nameOf(file) < n; });
        if (from != files_.end() && nameOf(*from) == name) {
            if (from->version == version) {
                from->setReach(reach);
            }
            ++from;
        }
    });
}

std::optional<CalendarFolderListing> CalendarFolderListing::fromIndex(const QString& folder,
                                                                      const QString& indexPath) {
    const std::optional<QByteArray> bytes = platform::readRegularFile(indexPath, kIndexCap).bytes;
    if (!bytes) {
        return std::nullopt;
    }
    CalendarFolderListing listing;
    listing.folder_ = folder;
    listing.provisional_ = true;
    listing.readIndex(
        *bytes,
        [&listing](QStringView name, const CalendarFileVersion& version,
                   const CalendarReach& reach) {
            ListedCalendarFile file;
            // The names an index holds are those a listing of the folder gave.
            if (!isEventFileName(name) || !listing.named(file, name)) {
                return;
            }
            file.version = version;
            file.setReach(reach);
            listing.files_.push_back(file);
            listing.liveNames_ += file.nameSize_;
        },
        // Room taken once, as the index says: growing both one entry at a time copied them
        // over and over.
        [&listing](quint32 entries, qint64 nameBytes) {
            listing.files_.reserve(entries);
            listing.names_.reserve(std::max<qint64>(nameBytes, 0) / 2);
        });
    if (listing.files_.empty()) {
        return std::nullopt;
    }
    if (!std::is_sorted(listing.files_.begin(), listing.files_.end(),
                        [&listing](const ListedCalendarFile& a, const ListedCalendarFile& b) {
                            return listing.nameOf(a) < listing.nameOf(b);
                        })) {
        listing.sortByName();
    }
    // A damaged index could name a file twice: one of them stands.
    listing.files_.erase(
        std::unique(listing.files_.begin(), listing.files_.end(),
                    [&listing](const ListedCalendarFile& a, const ListedCalendarFile& b) {
                        return listing.nameOf(a) == listing.nameOf(b);
                    }),
        listing.files_.end());
    listing.liveNames_ = 0;
    for (const ListedCalendarFile& file : listing.files_) {
        listing.liveNames_ += file.nameSize_;
    }
    listing.packNames();
    // Not copied again to fit: the room was taken as the index said, and the listing of the
    // folder replaces this one in a moment.
    return listing;
}

ListedCalendarFile* CalendarFolderListing::find(QStringView name) {
    const auto it = lowerBound(name);
    return it != files_.end() && nameOf(*it) == name ? &*it : nullptr;
}

bool CalendarFolderListing::learn(QStringView name, const CalendarFileVersion& version,
                                  const CalendarReach& reach) {
    ListedCalendarFile* file = find(name);
    if (file == nullptr || file->version != version) {
        return false;
    }
    if (file->reach() != reach) {
        file->setReach(reach);
        unsaved_ = true;
    }
    return true;
}

void CalendarFolderListing::takeRead(QStringView name, const CalendarFileVersion& version,
                                     const std::optional<CalendarReach>& reach) {
    ListedCalendarFile* file = find(name);
    if (file == nullptr || (file->version == version && file->reach() == reach)) {
        return;
    }
    file->version = version;
    file->setReach(reach);
    // Edited since the index was saved: the listing that follows saves it as read.
    unsaved_ = true;
}

void CalendarFolderListing::refresh(const QString& name) {
    if (!isEventFileName(QStringView(name))) {
        return;
    }
    const QByteArray encoded = platform::encodeFileName(name);
    ListedCalendarFile now;
    struct stat st {};
    const QByteArray path = platform::encodeFileName(folder_ + QLatin1Char('/')) + encoded;
    const bool seen = ::stat(path.constData(), &st) == 0;
    const bool gone = seen ? S_ISDIR(st.st_mode) : errno == ENOENT || errno == ENOTDIR;
    if (seen) {
        now.version = CalendarFileVersion::of(st);
    }
    const auto at = lowerBound(name);
    const bool listed = at != files_.end() && nameOf(*at) == name;
    if (gone) {
        if (listed) {
            liveNames_ -= at->nameSize_;
            files_.erase(at);
            packNames();
        }
    } else if (listed) {
        // The same name: where it lies stays.
        now.nameAt_ = at->nameAt_;
        now.nameSize_ = at->nameSize_;
        *at = now;
    } else if (named(now, name)) {
        liveNames_ += now.nameSize_;
        files_.insert(at, now);
    }
}

bool CalendarFolderListing::sameFilesAs(const CalendarFolderListing& other) const {
    return std::equal(files_.begin(), files_.end(), other.files_.begin(), other.files_.end(),
                      [&](const ListedCalendarFile& a, const ListedCalendarFile& b) {
                          return a.version == b.version && nameOf(a) == other.nameOf(b);
                      });
}

void CalendarFolderListing::keepReachesOf(const CalendarFolderListing& older) {
    auto kept = older.files_.begin();
    for (ListedCalendarFile& file : files_) {
        const QStringView name = nameOf(file);
        kept = std::lower_bound(
            kept, older.files_.end(), name,
            [&](const ListedCalendarFile& f, QStringView n) { return older.nameOf(f) < n; });
        if (kept == older.files_.end()) {
            break;
        }
        if (older.nameOf(*kept) == name && kept->hasReach_ && kept->version == file.version) {
            file.setReach(kept->reach());
        }
    }
    unsaved_ = unsaved_ || older.unsaved_ || (older.provisional_ && !sameFilesAs(older));
}

bool CalendarFolderListing::save(const QString& indexPath, QString* error) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    const auto known = static_cast<quint32>(
        std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f.hasReach_; }));
    out << kIndexMagic << folder_ << known;
    for (const ListedCalendarFile& file : files_) {
        if (file.hasReach_) {
            out << nameOf(file).toString() << file.version.modifiedNs << file.version.size
                << file.version.inode << file.version.changedNs
                << static_cast<qint64>(file.reachFrom_) << static_cast<qint64>(file.reachTo_);
        }
    }
    const QString folder = QFileInfo(indexPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error != nullptr) {
            *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        }
        return false;
    }
    if (!platform::writeFileAtomically(indexPath, bytes, error)) {
        return false;
    }
    unsaved_ = false;
    return true;
}

}  // namespace talvor
