#pragma once

#include "CalendarFolderListing.h"
#include "ICalEvents.h"
#include "OverrideIndex.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace talvor {

// Far above any calendar a person keeps; a file past it is refused rather than read whole.
inline constexpr qint64 kCalendarFileCap = 64LL * 1024 * 1024;

// One calendar file as read: its events with their overrides indexed, or why it was not
// read. Never changed once made, so it is shared between the loading thread and the store.
struct ParsedCalendarFile {
    CalendarFileVersion version;
    bool damaged = false;  // the reader reported errors: never rewritten
    bool unreadable = false;
    ical::CalendarData data;
    std::optional<ical::OverrideIndex> overrides;  // into `data`
    // The UTC seconds its events can touch whatever the time zone: their wall-clock span
    // widened by two days each side; a series without an UNTIL reaches to the end. A look at
    // dates outside it skips the file, so a month costs the files that can touch it.
    int64_t reachFrom = std::numeric_limits<int64_t>::min();
    int64_t reachTo = std::numeric_limits<int64_t>::max();

    ParsedCalendarFile() = default;
    ParsedCalendarFile(const ParsedCalendarFile&) = delete;
    ParsedCalendarFile& operator=(const ParsedCalendarFile&) = delete;

    // Reads the file bounded (no special files, at most kCalendarFileCap) and parses it;
    // refusals and damage are logged in one line. The version is the file's as it was read.
    // `stop` turning true ends the reading early (its result is for nobody then).
    static std::shared_ptr<const ParsedCalendarFile> read(const QString& path,
                                                          const std::atomic<bool>* stop = nullptr,
                                                          bool mayBeGone = false);
    bool isCurrent(const CalendarFileVersion& listed) const { return version == listed; }
    // Whether an event of it may lie in [fromUtc, toUtc).
    bool mayTouch(int64_t fromUtc, int64_t toUtc) const {
        return reachTo > fromUtc && reachFrom < toUtc;
    }
    // Sets the reach from `data`.
    void measureReach();
};

// Reads and parses calendar files on threads of its own (a few, for a folder of thousands of
// files), so that a huge calendar never holds up the windows; what is read comes back in
// batches on the owner's thread, a few times a second, handed over a few milliseconds at a
// time so that the owner's event loop runs in between. The threads start with the first files
// to read and end after a minute without any. Destroying it stops the work, the reading of
// the files in hand too, so quitting never waits on a load.
class CalendarFileLoader : public QObject {
    Q_OBJECT
  public:
    // What a task leaves to be done on the owner's thread.
    using Finish = std::function<void()>;
    struct Job {
        QString path;
        quint64 ticket = 0;  // given back with the result
        // Set: `path` is a calendar folder to list, with its index there. A usable index gives
        // the folder as the index says it was (a provisional listing), not as it is: to be
        // listed again (with no index) once what it shows is asked for.
        std::optional<QString> indexPath;
        // Named by an index, not by a listing: gone since is no news.
        bool mayBeGone = false;
    };
    struct Result {
        Job job;
        std::shared_ptr<const ParsedCalendarFile> file;
        std::shared_ptr<CalendarFolderListing> listing;  // for a folder's job
    };

    explicit CalendarFileLoader(QObject* parent = nullptr);
    ~CalendarFileLoader() override;

    // Reads the files; a folder to list among them waits until no file is left to read.
    void load(std::vector<Job> jobs);
    // Lists a folder ahead of the files waiting to be read.
    void list(Job job);
    // Runs `task` on a loading thread, ahead of the files waiting, and what it returns (if
    // anything) on the owner's thread (not once the loader is gone or stopped).
    void run(std::function<Finish()> task);
    // Stops the work and waits for the threads, as destroying it does; later loads are
    // ignored. For a loader kept for the process: none of its threads runs on, or ends of
    // itself, while the process exits.
    void stop();
    // Turns true when the work is to stop: a long task looks at it now and then.
    const std::atomic<bool>* stopFlag() const { return &stop_; }

  signals:
    void loaded(const std::vector<CalendarFileLoader::Result>& batch);

  private:
    struct Worker {
        std::thread thread;
        bool finished = false;  // under mutex_
    };

    void work(Worker& self);
    // Called every few hundred files of a listing: the tasks and the files to read that came
    // meanwhile go first, so that threads all busy listing big folders never hold up a month
    // the windows wait for.
    void workWhileListing();
    // Runs the first task waiting; called and returns with `lock` held.
    void runTask(std::unique_lock<std::mutex>& lock);
    void startWorkers(std::list<Worker>& ended);  // under mutex_
    // Runs `add` under mutex_ (unless stopping), then wakes the workers.
    void enqueue(const std::function<void()>& add);
    void deliver(std::vector<Result> batch);
    void handOver();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::deque<Job> lists_;                      // folders to list once the files to read are taken
    std::deque<std::function<Finish()>> tasks_;  // taken before the jobs
    std::deque<Result> ready_;                   // read, not yet handed over
    bool handOverPosted_ = false;  // a hand-over is posted, not started yet; under mutex_
    bool stopping_ = false;
    std::atomic<bool> stop_{false};  // also ends the reading of the files in hand
    int maxWorkers_ = 1;
    int idle_ = 0;               // workers without a file in hand, under mutex_
    std::list<Worker> workers_;  // changed on the owner's thread only
};

}  // namespace talvor
