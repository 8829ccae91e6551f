#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace talvor {

// The UTC seconds the events of one version of a file can touch (see
// ParsedCalendarFile::measureReach); from > to when it holds no event.
struct CalendarReach {
    int64_t from = 0;
    int64_t to = 0;
    bool touches(int64_t fromUtc, int64_t toUtc) const { return to > fromUtc && from < toUtc; }
    bool operator==(const CalendarReach&) const = default;
};

// One event file as listed: its version and, once that version has been read, its reach.
struct ListedCalendarFile {
    QString name;
    qint64 modifiedNs = 0;
    qint64 size = -1;
    std::optional<CalendarReach> reach;  // of this version only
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
    static CalendarFolderListing read(const QString& folder, const QString& indexPath,
                                      const std::atomic<bool>* stop = nullptr);
    // Where a folder's index lies: a file named after the folder in `cacheFolder`.
    static QString indexPathOf(const QString& cacheFolder, const QString& folder);

    const QString& folder() const { return folder_; }
    const std::vector<ListedCalendarFile>& files() const { return files_; }
    ListedCalendarFile* find(const QString& name);
    // Records the reach of a file read at its listed version; false when the version read is
    // another (the listing is older or newer than the read), which records nothing.
    bool learn(const QString& name, qint64 modifiedNs, qint64 size, const CalendarReach& reach);
    // Looks at one entry of the folder again: a file added, changed (its reach is then
    // unknown, whatever its version says) or gone.
    void refresh(const QString& name);
    // Whether both list the same files at the same versions.
    bool sameFilesAs(const CalendarFolderListing& other) const;
    // Takes the reaches of `older` for the files unchanged since it was made.
    void keepReachesOf(const CalendarFolderListing& older);
    // Whether reaches were learnt since the index was read or saved.
    bool unsaved() const { return unsaved_; }
    // Writes the reaches known to `indexPath` whole (beside and renamed into place).
    bool save(const QString& indexPath, QString* error = nullptr);

  private:
    void takeIndex(const QByteArray& bytes);

    QString folder_;
    std::vector<ListedCalendarFile> files_;
    bool unsaved_ = false;
};

}  // namespace talvor
