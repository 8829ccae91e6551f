#include "CalendarFolderListing.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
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

// "TCI1"; another number once a reach is measured otherwise, so that older ones go unread.
constexpr quint32 kIndexMagic = 0x54434931;
// "TCR1": the part of an index for the dates shown lately, with those dates.
constexpr quint32 kRecentMagic = 0x54434931 + ('R' - 'I') * 0x100;
// More dates than any window asks for at once: a longer list is damage.
constexpr quint32 kMostRecentRanges = 64;
// Far above the index of any folder a person keeps (about 60 bytes a file).
constexpr qint64 kIndexCap = 64LL * 1024 * 1024;
// The least an entry takes in the index: a count for the name, four numbers.
constexpr qint64 kLeastEntryBytes = 4 + 4 * 8;
// About a millisecond of a listing.
constexpr size_t kFilesBetweenMeanwhile = 256;
// About a millisecond of an index read on an everyday start (most of it the first touch of its
// memory).
constexpr size_t kEntriesBetweenMeanwhile = 2048;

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

void takeVersion(const struct stat& st, ListedCalendarFile& file) {
    file.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    file.size = st.st_size;
}

}  // namespace

CalendarFolderListing CalendarFolderListing::read(const QString& folder, const QString& indexPath,
                                                  const std::atomic<bool>* stop,
                                                  const std::function<void()>& meanwhile) {
    CalendarFolderListing listing;
    listing.folder_ = folder;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return listing;
    }
    const int dirFd = ::dirfd(dir);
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
            takeVersion(st, file);
        }
        if (!listing.named(file, QFile::decodeName(entry->d_name))) {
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
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(folder)),
                                                    QCryptographicHash::Sha1)
                               .toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(key);
}

bool CalendarFolderListing::readIndex(
    const QByteArray& bytes,
    const std::function<void(QStringView name, qint64 modifiedNs, qint64 size,
                             const CalendarReach& reach)>& take,
    const std::function<void(quint32 entries, qint64 nameBytes)>& expect,
    std::vector<CalendarReach>* ranges) const {
    // Read by hand rather than through QDataStream, which took 15 ms for a folder of 12,500
    // files on an everyday start; the layout is the one save() and saveRecent() write.
    IndexReader in(bytes);
    quint32 magic = 0;
    quint32 count = 0;
    QString name;
    // Another folder's index (a hash shared by chance, a copied cache) teaches nothing.
    if (!in.number(magic) || magic != (ranges != nullptr ? kRecentMagic : kIndexMagic) ||
        !in.text(name) || name != folder_) {
        return false;
    }
    if (magic == kRecentMagic) {
        quint32 rangeCount = 0;
        if (!in.number(rangeCount) || rangeCount == 0 || rangeCount > kMostRecentRanges) {
            return false;
        }
        std::vector<CalendarReach> read(rangeCount);
        for (CalendarReach& range : read) {
            qint64 from = 0;
            qint64 to = 0;
            if (!in.number(from) || !in.number(to) || from >= to) {
                return false;
            }
            range = {from, to};
        }
        *ranges = std::move(read);
    }
    if (!in.number(count) || count > static_cast<quint64>(bytes.size()) / kLeastEntryBytes) {
        return false;
    }
    if (expect) {
        // What is left after the entries' numbers and lengths is their names, at most.
        expect(count, in.left() - static_cast<qint64>(count) * kLeastEntryBytes);
    }
    for (quint32 i = 0; i < count; ++i) {
        qint64 modifiedNs = 0;
        qint64 size = 0;
        qint64 from = 0;
        qint64 to = 0;
        if (!in.text(name) || !in.number(modifiedNs) || !in.number(size) || !in.number(from) ||
            !in.number(to)) {
            return false;  // what was taken so far holds: each entry stands alone
        }
        take(name, modifiedNs, size,
             CalendarReach{static_cast<int64_t>(from), static_cast<int64_t>(to)});
    }
    return true;
}

void CalendarFolderListing::takeIndex(const QByteArray& bytes) {
    // The index is saved in the listing's order: each name is looked for after the last.
    auto from = files_.begin();
    readIndex(bytes, [this, &from](QStringView name, qint64 modifiedNs, qint64 size,
                                   const CalendarReach& reach) {
        if (from != files_.begin() && !(nameOf(*std::prev(from)) < name)) {
            from = files_.begin();
        }
        from = std::lower_bound(
            from, files_.end(), name,
            [this](const ListedCalendarFile& file, QStringView n) { return nameOf(file) < n; });
        if (from != files_.end() && nameOf(*from) == name) {
            if (from->modifiedNs == modifiedNs && from->size == size) {
                from->setReach(reach);
            }
            ++from;
        }
    });
}

std::optional<CalendarFolderListing> CalendarFolderListing::fromIndex(
    const QString& folder, const QString& indexPath, const std::function<void()>& meanwhile) {
    return fromIndexFile(folder, indexPath, meanwhile, false);
}

std::optional<CalendarFolderListing> CalendarFolderListing::fromIndexPart(const QString& folder,
                                                                          const QString& path) {
    return fromIndexFile(folder, path, {}, true);
}

std::optional<CalendarFolderListing> CalendarFolderListing::fromIndexFile(
    const QString& folder, const QString& indexPath, const std::function<void()>& meanwhile,
    bool part) {
    const std::optional<QByteArray> bytes = platform::readRegularFile(indexPath, kIndexCap).bytes;
    if (!bytes) {
        return std::nullopt;
    }
    CalendarFolderListing listing;
    listing.folder_ = folder;
    listing.provisional_ = true;
    std::vector<CalendarReach> ranges;
    bool refused = false;
    size_t seen = 0;
    const bool whole = listing.readIndex(
        *bytes,
        [&](QStringView name, qint64 modifiedNs, qint64 size, const CalendarReach& reach) {
            if (meanwhile && ++seen % kEntriesBetweenMeanwhile == 0) {
                meanwhile();
            }
            ListedCalendarFile file;
            // The names an index holds are those a listing of the folder gave.
            if (!isEventFileName(name) || !listing.named(file, name)) {
                refused = true;
                return;
            }
            file.modifiedNs = modifiedNs;
            file.size = size;
            file.setReach(reach);
            listing.files_.push_back(file);
            listing.liveNames_ += file.nameSize_;
        },
        // Room taken once, as the index says: growing both one entry at a time copied them
        // over and over.
        [&listing](quint32 entries, qint64 nameBytes) {
            listing.files_.reserve(entries);
            listing.names_.reserve(std::max<qint64>(nameBytes, 0) / 2);
        },
        part ? &ranges : nullptr);
    // A part names every file of its dates: one cut short could leave some out unseen, so
    // it must hold all it says (an empty one stands: its dates touch no file).
    if (part && (ranges.empty() || !whole || refused)) {
        return std::nullopt;
    }
    listing.covers_ = std::move(ranges);
    if (listing.files_.empty() && listing.covers_.empty()) {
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

bool CalendarFolderListing::learn(QStringView name, qint64 modifiedNs, qint64 size,
                                  const CalendarReach& reach) {
    ListedCalendarFile* file = find(name);
    if (file == nullptr || file->modifiedNs != modifiedNs || file->size != size) {
        return false;
    }
    if (file->reach() != reach) {
        file->setReach(reach);
        unsaved_ = true;
    }
    return true;
}

void CalendarFolderListing::takeRead(QStringView name, qint64 modifiedNs, qint64 size,
                                     const std::optional<CalendarReach>& reach) {
    ListedCalendarFile* file = find(name);
    if (file == nullptr ||
        (file->modifiedNs == modifiedNs && file->size == size && file->reach() == reach)) {
        return;
    }
    file->modifiedNs = modifiedNs;
    file->size = size;
    file->setReach(reach);
    // Edited since the index was saved: the listing that follows saves it as read.
    unsaved_ = true;
}

void CalendarFolderListing::refresh(const QString& name) {
    if (!isEventFileName(QStringView(name))) {
        return;
    }
    const QByteArray encoded = QFile::encodeName(name);
    ListedCalendarFile now;
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder_ + QLatin1Char('/')) + encoded;
    const bool seen = ::stat(path.constData(), &st) == 0;
    const bool gone = seen ? S_ISDIR(st.st_mode) : errno == ENOENT || errno == ENOTDIR;
    if (seen) {
        takeVersion(st, now);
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
                          return a.modifiedNs == b.modifiedNs && a.size == b.size &&
                                 nameOf(a) == other.nameOf(b);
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
        if (older.nameOf(*kept) == name && kept->hasReach_ && kept->modifiedNs == file.modifiedNs &&
            kept->size == file.size) {
            file.setReach(kept->reach());
        }
    }
    unsaved_ = unsaved_ || older.unsaved_ || (older.provisional_ && !sameFilesAs(older));
}

bool CalendarFolderListing::save(const QString& indexPath, QString* error) {
    if (!write(indexPath, {}, error)) {
        return false;
    }
    unsaved_ = false;
    return true;
}

bool CalendarFolderListing::saveRecent(const QString& path,
                                       const std::vector<CalendarReach>& ranges,
                                       QString* error) const {
    if (ranges.empty() || ranges.size() > kMostRecentRanges) {
        if (error != nullptr) {
            *error = QStringLiteral("no dates, or too many");
        }
        return false;
    }
    return write(path, ranges, error);
}

bool CalendarFolderListing::write(const QString& path, const std::vector<CalendarReach>& ranges,
                                  QString* error) const {
    const auto kept = [&](const ListedCalendarFile& f) {
        return f.hasReach_ &&
               (ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
                    return f.reach()->touches(r.from, r.to);
                }));
    };
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << (ranges.empty() ? kIndexMagic : kRecentMagic) << folder_;
    if (!ranges.empty()) {
        out << static_cast<quint32>(ranges.size());
        for (const CalendarReach& r : ranges) {
            out << static_cast<qint64>(r.from) << static_cast<qint64>(r.to);
        }
    }
    out << static_cast<quint32>(std::count_if(files_.begin(), files_.end(), kept));
    for (const ListedCalendarFile& file : files_) {
        if (kept(file)) {
            out << nameOf(file).toString() << file.modifiedNs << file.size
                << static_cast<qint64>(file.reachFrom_) << static_cast<qint64>(file.reachTo_);
        }
    }
    return QDir().mkpath(QFileInfo(path).absolutePath()) &&
           platform::writeFileAtomically(path, bytes, error);
}

bool CalendarFolderListing::covers(int64_t fromUtc, int64_t toUtc) const {
    if (covers_.empty()) {
        return true;
    }
    // Within the ranges taken together (two months side by side hold the days across their
    // border): a file touching those dates touches one of the ranges, so the part holds it.
    std::vector<CalendarReach> ranges = covers_;
    std::sort(ranges.begin(), ranges.end(),
              [](const CalendarReach& a, const CalendarReach& b) { return a.from < b.from; });
    int64_t reached = fromUtc;
    for (const CalendarReach& r : ranges) {
        if (r.from > reached) {
            break;
        }
        reached = std::max(reached, r.to);
        if (reached >= toUtc) {
            return true;
        }
    }
    return false;
}

bool CalendarFolderListing::takeOver(const CalendarFolderListing& part) {
    const auto touched = [&part](const ListedCalendarFile& f) {
        return f.hasReach_ &&
               std::any_of(part.covers_.begin(), part.covers_.end(),
                           [&](const auto& r) { return f.reach()->touches(r.from, r.to); });
    };
    bool same = true;
    for (const ListedCalendarFile& file : part.files_) {
        const QStringView name = part.nameOf(file);
        ListedCalendarFile* mine = find(name);
        if (mine == nullptr) {
            same = false;  // gone from the whole index: not the same save
            continue;
        }
        takeRead(name, file.modifiedNs, file.size, file.reach());
        same = same && touched(*mine);
    }
    // Each of the part's files is in the whole at the version read, touching its dates: the
    // same files touch them when no other file of the whole does.
    return same && static_cast<size_t>(std::count_if(files_.begin(), files_.end(), touched)) ==
                       part.files_.size();
}

}  // namespace talvor
