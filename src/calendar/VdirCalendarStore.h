#pragma once

#include "CalendarFileLoader.h"
#include "platform/CalendarStore.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

class QTimer;

namespace talvor {

namespace platform {
class FolderWatcher;
class UserDefaults;
}  // namespace platform

// The user's calendars as folders of iCalendar files, the layout khal and vdirsyncer use:
// each folder under a root is one calendar, named by its "displayname" file and coloured
// by its "color" file, holding one ".ics" file per event series. Files are read through the
// iCalendar reader and expanded by the recurrence engine. What each file's events can touch
// is kept for every file (and between runs, see setIndexFolder), the parsed files only for
// those that touch the dates asked for lately: a month costs the files that can touch it,
// not every event the user ever had. A few changed files are read at once; a big load (a
// new store over thousands of files, a huge export) is read on threads of their own, and a
// big folder is listed there too (meanwhile it is shown as the last run left it, the files of
// the dates shown read first), the calendars showing what is read so far and `changed`
// firing as more comes in. Unreadable or damaged files are
// skipped with one log line each and never rewritten; new files are written whole beside
// and renamed into place, and edits of a file never replace a version they did not read
// (see removeEvent). The roots and the calendar folders are watched: a calendar or file
// added, removed, renamed or edited in place by another program fires `changed`, once for a
// burst of changes.
class VdirCalendarStore : public platform::CalendarStore {
    Q_OBJECT
  public:
    explicit VdirCalendarStore(QStringList roots, QObject* parent = nullptr);
    ~VdirCalendarStore() override;

    // The default root ($XDG_DATA_HOME/talvor/Calendars), then the folders of the
    // "CalendarFolders" setting (a list of paths), without repeats.
    static QStringList configuredRoots(const platform::UserDefaults& defaults);
    // The iCalendar files put straight into a root, which no calendar reads (each calendar is
    // a folder in a root), by path; at most `most` of the first entries looked at.
    static QStringList looseFiles(const QStringList& roots, int most = 20);
    // Makes the first root, with a "Personal" calendar in it, when it holds no calendar.
    void ensureDefaultCalendar();

    const QStringList& roots() const { return roots_; }
    // Every file is read on the loading thread, however small (calendars fetched from the
    // network: the windows never wait on them).
    void setReadsInBackground(bool on) { readsInBackground_ = on; }
    // Every requestEvents is worked out on a loading thread, however few its files (else
    // only a range of many).
    void setExpandsInBackground(bool on) { expandsInBackground_ = on; }
    // How long the files of a range are kept after its last look (a minute by default).
    void setLooksKeptFor(std::chrono::milliseconds keep) { looksKept_ = keep; }
    // Where what each file can touch is kept between runs (a cache folder: anything in it
    // may go); none, the default, keeps it for the run only.
    void setIndexFolder(const QString& folder) { indexFolder_ = folder; }
    // Ends the loading threads for good, for a store kept for the process as it exits, and
    // keeps what was learnt of the files (see setIndexFolder).
    void stopLoading();
    // How many files' contents are kept (parsed once, read again when they change or when
    // asked for again after other dates).
    int keptFiles() const { return static_cast<int>(files_.size()); }
    // Whether files are being read or folders listed in the background.
    bool loading() const {
        return !loading_.isEmpty() || !listing_.isEmpty() || !askLater_.empty();
    }
    // At most this many files are handed to the loading threads in one pass of the event
    // loop; the rest in the next passes (tests set a small number).
    void setReadJobsPerPass(size_t jobs) { readJobsPerPass_ = std::max<size_t>(jobs, 1); }
    // Runs the event loop until the files asked for so far are read (tools and benchmarks).
    void waitUntilLoaded();

    std::vector<platform::StoreCalendar> calendars() const override;
    std::vector<platform::StoreOccurrence> events(Date start, Date end,
                                                  const QStringList& calendarIds) const override;
    // A range of many files is expanded on a loading thread; an answer worked out from files
    // that changed meanwhile is dropped and the range worked out again.
    void requestEvents(Date start, Date end, const QStringList& calendarIds, QObject* context,
                       EventsAnswer answer) override;
    // Lists the calendars and reads the range's files on the loading threads, as an ask of
    // the range would, without working out its occurrences.
    void readAhead(Date start, Date end, const QStringList& calendarIds) override;
    platform::StoreSaveResult saveEvent(const platform::NewStoreEvent& event) override;
    // Holds the calendar's lock (".talvor.lock" in its folder) against other copies of the
    // program, and puts the edited file in place only while the file there is the version
    // that was read: a sync tool's write in between is kept and the edit made again on it.
    std::optional<QString> removeEvent(const platform::StoreOccurrence& occurrence,
                                       platform::RemoveScope scope) override;
    // Read from the files each time: asked for seldom, unlike the events.
    std::vector<platform::StoreTodo> todos(const QStringList& calendarIds) const override;
    // Calendars of many files (or any, with setExpandsInBackground) are read on a loading
    // thread.
    void requestTodos(const QStringList& calendarIds, QObject* context,
                      TodosAnswer answer) override;

    QStringList filesNotRead(int most) const override;
    // Each said once in the log, and again only when the reason changes; looked at again
    // here, so that one mended meanwhile is not named.
    std::vector<platform::FolderNotRead> foldersNotRead() const override;

  private:
    using ParsedFile = ParsedCalendarFile;
    using FilePtr = std::shared_ptr<const ParsedFile>;
    // The files a range takes its occurrences from, as they are now: expanded anywhere, since
    // the contents are never changed once read.
    struct RangeFiles {
        struct File {
            QString calendarId;
            QString path;
            FilePtr file;
        };
        int64_t fromUtc = 0;
        int64_t toUtc = 0;
        ical::ZonePtr floating;
        std::vector<File> files;
        size_t events = 0;  // of all the files
    };

    // The calendar folders of `calendarIds` (all when empty).
    QStringList todoFolders(const QStringList& calendarIds) const;
    // The kept files that could not be read, after the changes reported so far.
    QSet<QString> unreadableFiles() const;
    // The to-dos of the folders' files, floating times in `floating`; none once `stop` turns
    // true. Touches nothing of a store: runs on any thread.
    static std::vector<platform::StoreTodo> readTodos(const QStringList& folders,
                                                      const QSet<QString>& unreadable,
                                                      const ical::ZoneRules& floating,
                                                      const std::atomic<bool>* stop = nullptr);

    RangeFiles filesOf(Date start, Date end, const QStringList& calendarIds) const;
    // Adds the read jobs of the listed files of `folders` that may touch the range and are
    // neither current nor being read, and marks them asked; false when `readJobsPerPass_` ran
    // out before the last. `looked` gets the folders with a listing.
    bool readJobsFor(const QStringList& folders, const QStringList& calendarIds, int64_t fromUtc,
                     int64_t toUtc, std::vector<CalendarFileLoader::Job>& jobs,
                     QStringList* looked) const;
    // The rest of a range's files are handed over in the next passes of the event loop.
    void askLater(int64_t fromUtc, int64_t toUtc, const QStringList& calendarIds) const;
    void askMore();
    static std::vector<platform::StoreOccurrence> expand(const RangeFiles& range);
    // Appends the occurrences of files [from, to) of the range, file by file.
    static void expandFiles(const RangeFiles& range, size_t from, size_t to,
                            std::vector<platform::StoreOccurrence>& out);
    // The occurrences of all parts (taken from them), sorted by start; of one start, in the
    // order of the parts and within each.
    static std::vector<platform::StoreOccurrence> byStart(
        std::vector<std::vector<platform::StoreOccurrence>>& parts);
    // Something that was read or listed is no longer so: answers worked out before are stale.
    void filesChanged() const { ++generation_; }

    // The listing of a calendar to show now: current, or the last one while a big folder is
    // listed again in the background; null before its first listing is in.
    const CalendarFolderListing* listingOf(const QString& folder) const;
    void takeListing(const QString& folder, CalendarFolderListing listing) const;
    QString indexPathOf(const QString& folder) const;
    void forgetGoneCalendars(const QStringList& folders) const;
    void watchFolders();
    void fileChanged(const QString& folder, const QString& name);
    void takeLoaded(const std::vector<CalendarFileLoader::Result>& batch);
    // Takes into a folder's new listing the changes reported while it was being made.
    void lookAgainAtChangesWhileListed(const QString& folder);
    // For a folder shown as its index says: the files of the dates asked for lately are read,
    // then the folder is listed (its listing under `ticket`).
    void readRecentDatesThenList(const QString& folder, quint64 ticket);
    // Notes what a file read can touch; keeps its contents when it touches dates asked for
    // lately.
    void takeRead(const QString& path, const FilePtr& file) const;
    bool touchesRecentDates(const ParsedFile& file) const;
    void rememberDates(int64_t fromUtc, int64_t toUtc) const;
    void saveIndexes();

    QStringList roots_;
    mutable QHash<QString, FilePtr> files_;
    // The files read so far that could not be read, or only in part: said to the user, who
    // can mend them (until they change, they are not read again).
    mutable QSet<QString> notWhole_;
    // The calendar folders that could not be read when last looked at, with why.
    mutable QHash<QString, QString> foldersNotRead_;
    void noteFolderRead(const QString& folder, int error) const;
    mutable QHash<QString, CalendarFolderListing> listings_;  // by calendar folder
    // Listed again in the background, the kept listing shown meanwhile; by ticket.
    mutable QHash<QString, quint64> listing_;
    mutable QSet<QString> staleListings_;
    // Reported changed while the folder was being listed: its files' names, or "" for the
    // folder itself.
    mutable QHash<QString, QSet<QString>> changedWhileListed_;
    struct RecentDates {
        int64_t fromUtc = 0;
        int64_t toUtc = 0;
        std::chrono::steady_clock::time_point asked;
        // Read ahead: kept however long ago, until a window asks for events.
        bool untilAsked = false;
    };
    mutable std::vector<RecentDates> recentDates_;
    // The files handed to the loader, with the ticket of the latest request: a result for an
    // older one (the file changed meanwhile) is dropped.
    mutable QHash<QString, quint64> loading_;
    mutable quint64 nextTicket_ = 1;
    CalendarFileLoader* loader_ = nullptr;
    platform::FolderWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    QTimer* announce_ = nullptr;
    QTimer* saveIndexes_ = nullptr;
    QTimer* askMore_ = nullptr;
    QTimer* returnMemory_ = nullptr;
    int readSinceReturn_ = 0;
    struct LaterAsk {
        int64_t fromUtc = 0;
        int64_t toUtc = 0;
        QStringList calendarIds;
    };
    mutable std::vector<LaterAsk> askLater_;
    // A range read ahead while some of its folders are still listed: its files are read as
    // each listing comes in.
    std::optional<LaterAsk> readAhead_;
    void readAheadOfListed();
    // Whether every folder of the calendars (all when empty) has a listing.
    bool allListed(const QStringList& calendarIds) const;
    QString indexFolder_;
    bool readsInBackground_ = false;
    // The contents of the files that touch a range asked for within this time are kept. A
    // time, not a count of ranges: the windows ask again for every range they show each time
    // the calendars change, and contents dropped between two of those asks would be read again
    // in a loop.
    std::chrono::milliseconds looksKept_ = std::chrono::minutes(1);
    bool expandsInBackground_ = false;
    // A read job takes a few microseconds to make (its path, its entry in `loading_`): a first
    // start over 50,000 files hands them over in passes of the event loop.
    size_t readJobsPerPass_ = 5000;
    bool loadingStopped_ = false;
    mutable quint64 generation_ = 0;
};

}  // namespace talvor
