#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct stat;

namespace talvor {

// One version of an event file. Copy tools (cp -p, rsync -t, a backup put back) set a file's
// modification time back, never its inode or its change time: a file rewritten at its old
// size with its time restored is another version all the same.
struct CalendarFileVersion {
    qint64 modifiedNs = 0;
    qint64 size = -1;
    quint64 inode = 0;  // 0 when not known (an entry of an older index): no file has it
    qint64 changedNs = 0;
    bool operator==(const CalendarFileVersion&) const = default;

    static CalendarFileVersion of(const struct stat& st);
    // Of the file at `path` (links followed); none when it cannot be examined.
    static std::optional<CalendarFileVersion> at(const QString& path);
};

// The UTC seconds the events of one version of a file can touch (see
// ParsedCalendarFile::measureReach); from > to when it holds no event.
struct CalendarReach {
    int64_t from = 0;
    int64_t to = 0;
    bool touches(int64_t fromUtc, int64_t toUtc) const { return to > fromUtc && from < toUtc; }
    bool operator==(const CalendarReach&) const = default;
};

// One event file as listed: its version and, once that version has been read, its reach.
// Kept for every file of every calendar for the whole run (50,000 of them for a long
// history), hence small: its name lies in its listing (CalendarFolderListing::nameOf).
class ListedCalendarFile {
  public:
    CalendarFileVersion version;

    // Of this version only.
    std::optional<CalendarReach> reach() const {
        return hasReach_ ? std::optional(CalendarReach{reachFrom_, reachTo_}) : std::nullopt;
    }
    void setReach(const std::optional<CalendarReach>& reach) {
        hasReach_ = reach.has_value();
        reachFrom_ = reach ? reach->from : 0;
        reachTo_ = reach ? reach->to : 0;
    }

  private:
    friend class CalendarFolderListing;
    int64_t reachFrom_ = 0;
    int64_t reachTo_ = 0;
    quint32 nameAt_ = 0;  // in the listing's names
    quint16 nameSize_ = 0;
    bool hasReach_ = false;

  public:
    // Handed to be read, its reach not known yet: a look at the folder while thousands are
    // being read skips it without looking it up. The store's own mark, hence mutable.
    mutable bool asked = false;
};

// A calendar folder's ".ics" files, sorted by name, with what is known of each without reading
// it. The reaches are kept in a small file of the user's cache between runs, so that a start
// reads only the files that can touch the months shown, not every event the user ever had.
class CalendarFolderListing {
  public:
    // Lists `folder` (each file's version taken from the folder, links followed) and takes
    // the reaches of the files unchanged since `indexPath` was saved; a missing, damaged or
    // foreign index is no error. `stop` turning true ends it early (an empty listing).
    // `meanwhile` is called every few hundred files, for work that is not to wait for it.
    static CalendarFolderListing read(const QString& folder, const QString& indexPath,
                                      const std::atomic<bool>* stop = nullptr,
                                      const std::function<void()>& meanwhile = {});
    // What the index at `indexPath` says `folder` held when it was saved: its files with their
    // versions and reaches then, to be shown while the folder is listed (files gone since are
    // among them, files new since are not); none without a usable index.
    static std::optional<CalendarFolderListing> fromIndex(const QString& folder,
                                                          const QString& indexPath);
    // Where a folder's index lies: a file named after the folder in `cacheFolder`.
    static QString indexPathOf(const QString& cacheFolder, const QString& folder);

    const QString& folder() const { return folder_; }
    // Why the folder could not be listed, or its files examined (an errno value; a folder
    // without search permission names its files but lets none be read); 0 when it could.
    int error() const { return error_; }
    // Made from the index (fromIndex), not from the folder.
    bool provisional() const { return provisional_; }
    const std::vector<ListedCalendarFile>& files() const { return files_; }
    QStringView nameOf(const ListedCalendarFile& file) const {
        return QStringView(names_).mid(file.nameAt_, file.nameSize_);
    }
    ListedCalendarFile* find(QStringView name);
    // Records the reach of a file read at its listed version; false when the version read is
    // another (the listing is older or newer than the read), which records nothing.
    bool learn(QStringView name, const CalendarFileVersion& version, const CalendarReach& reach);
    // For a provisional listing: the version of a file as it was read, with its reach (none
    // for a file that could not be read), so that it counts as read.
    void takeRead(QStringView name, const CalendarFileVersion& version,
                  const std::optional<CalendarReach>& reach);
    // Looks at one entry of the folder again: a file added, changed (its reach is then
    // unknown, whatever its version says) or gone.
    void refresh(const QString& name);
    // Whether both list the same files at the same versions.
    bool sameFilesAs(const CalendarFolderListing& other) const;
    // Takes the reaches of `older` for the files unchanged since it was made. Following a
    // provisional listing it differs from, it is to be saved.
    void keepReachesOf(const CalendarFolderListing& older);
    // Whether reaches were learnt since the index was read or saved.
    bool unsaved() const { return unsaved_; }
    // Writes the reaches known to `indexPath` whole (beside and renamed into place).
    bool save(const QString& indexPath, QString* error = nullptr);

  private:
    // Calls `take` for each entry of an index of this listing's folder, until one is damaged;
    // first `expect` with the entries it says it holds and the bytes their names take at most.
    void readIndex(const QByteArray& bytes,
                   const std::function<void(QStringView name, const CalendarFileVersion& version,
                                            const CalendarReach& reach)>& take,
                   const std::function<void(quint32 entries, qint64 nameBytes)>& expect = {}) const;
    void takeIndex(const QByteArray& bytes);
    // A new entry named `name` (put in `names_`); false for a name no file can have.
    bool named(ListedCalendarFile& file, QStringView name);
    std::vector<ListedCalendarFile>::iterator lowerBound(QStringView name);
    void sortByName();
    // Drops the names of files gone, once they take more room than those listed.
    void packNames();

    QString folder_;
    std::vector<ListedCalendarFile> files_;
    // The files' names one after the other, in one block rather than one each.
    QString names_;
    qsizetype liveNames_ = 0;  // of names_, those of listed files
    bool unsaved_ = false;
    bool provisional_ = false;
    int error_ = 0;
};

}  // namespace talvor
