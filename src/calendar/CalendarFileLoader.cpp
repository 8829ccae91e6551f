#include "CalendarFileLoader.h"

#include "platform/BoundedFile.h"
#include "platform/Log.h"

#include <QPointer>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace talvor {
namespace {

// How often a long load shows its progress.
constexpr auto kBatchInterval = std::chrono::milliseconds(150);
// The owner's thread takes what was read in slices, and goes back to its event loop once a
// pass has run this long: the workers' batches come in together, and taking them whole held
// the windows for over 50 ms at 50,000 files.
constexpr auto kHandOverPass = std::chrono::milliseconds(8);
constexpr size_t kResultsPerSlice = 256;
// How long a worker waits for more files before it ends.
constexpr auto kIdleEnd = std::chrono::seconds(60);

constexpr int64_t kDaySeconds = 86'400;
// A zone's offset keeps an instant within a day of its wall clock; an end written in another
// zone than its start can add about as much again.
constexpr int64_t kReachMargin = 2 * kDaySeconds;

constexpr int64_t kYear10000 = 253'402'300'800;  // the first second after any iCalendar time
// Longer counted series are taken as endless rather than expanded to find their end.
constexpr int64_t kCountedReach = 5000;

// The first occurrence's length on the wall clock; never below zero.
int64_t wallLength(const ical::CalendarEvent& e) {
    int64_t length = e.allDay ? kDaySeconds : 0;
    if (e.endTime) {
        length = e.endTime->localSeconds() - e.start.localSeconds();
    } else if (e.duration) {
        length = e.duration->days * kDaySeconds + e.duration->seconds;
    }
    return std::max<int64_t>(0, length);
}

}  // namespace

void ParsedCalendarFile::measureReach() {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t from = kMax;
    int64_t to = kMin;
    const auto cover = [&](int64_t start, int64_t length) {
        from = std::min(from, start);
        to = std::max(to, start + length);
    };
    for (const ical::CalendarEvent& e : data.events) {
        const int64_t length = wallLength(e);
        cover(e.start.localSeconds(), length);
        for (const ical::EventTime& date : e.rdates) {
            cover(date.localSeconds(), length);
        }
        size_t counted = 0;
        for (const ical::RecurrenceRule& rule : e.rules) {
            if (rule.until) {
                cover(rule.until->local.seconds(), length);
            } else if (rule.count && *rule.count <= kCountedReach) {
                counted += static_cast<size_t>(*rule.count);
            } else {
                to = kMax;  // endless
            }
        }
        if (counted > 0 && to != kMax) {
            // A counted series ends where its last occurrence falls: expanded once, here.
            const size_t cap = counted + e.rdates.size() + 2;
            const ical::ExpandResult all =
                ical::expand(e, {}, e.start.localSeconds() - kReachMargin, kYear10000, cap,
                             *ical::ZoneRules::utc());
            if (all.error || all.starts.size() >= cap) {
                to = kMax;
            } else if (!all.starts.empty()) {
                cover(all.starts.back(), length);
            }
        }
    }
    if (from > to) {  // no event: it touches nothing
        reachFrom = kMax;
        reachTo = kMin;
        return;
    }
    reachFrom = from < kMin + kReachMargin ? kMin : from - kReachMargin;
    reachTo = to > kMax - kReachMargin ? kMax : to + kReachMargin;
}

std::shared_ptr<const ParsedCalendarFile> ParsedCalendarFile::read(const QString& path,
                                                                   const std::atomic<bool>* stop,
                                                                   bool mayBeGone) {
    auto file = std::make_shared<ParsedCalendarFile>();
    // Bounded: a link to /dev/zero, a FIFO or a huge export must not hang or fill memory.
    const platform::BoundedRead read = platform::readRegularFile(path, kCalendarFileCap);
    if (!read.bytes) {
        file->unreadable = true;
        // Not tried again until it changes.
        if (const std::optional<CalendarFileVersion> now = CalendarFileVersion::at(path)) {
            file->version = *now;
        }
        if (read.refusal == platform::ReadRefusal::Missing && !mayBeGone) {
            platform::log(QStringLiteral("calendar store: skipped %1: %2").arg(path, read.reason));
        }
        return file;
    }
    file->version = {read.version.modifiedNs, read.version.size, read.version.inode,
                     read.changedNs};
    ical::ParseLimits limits;
    limits.stop = stop;
    file->data =
        ical::readEvents(std::string_view(read.bytes->constData(), read.bytes->size()), limits);
    if (stop != nullptr && stop->load()) {
        return file;  // for nobody: nothing to index or log
    }
    file->overrides.emplace(file->data.events);
    file->measureReach();
    if (!file->data.errors.empty()) {
        file->damaged = true;
        platform::log(QStringLiteral("calendar store: skipped damaged parts of %1: %2")
                          .arg(path, QString::fromStdString(file->data.errorSummary())));
    }
    return file;
}

CalendarFileLoader::CalendarFileLoader(QObject* parent) : QObject(parent) {
    // A few threads, leaving a core of those the program may use to the windows.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    maxWorkers_ = std::clamp(cores - 1, 1, 4);
}

CalendarFileLoader::~CalendarFileLoader() {
    stop();
}

void CalendarFileLoader::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        stop_ = true;
        queue_.clear();
        lists_.clear();
        tasks_.clear();
        ready_.clear();
    }
    wake_.notify_all();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
    workers_.clear();
}

void CalendarFileLoader::enqueue(const std::function<void()>& add) {
    std::list<Worker> ended;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        add();
        startWorkers(ended);
    }
    wake_.notify_all();
    // They have returned or are about to: joining takes no time.
    for (Worker& worker : ended) {
        worker.thread.join();
    }
}

void CalendarFileLoader::load(std::vector<Job> jobs) {
    enqueue([&] {
        for (Job& job : jobs) {
            (job.indexPath ? lists_ : queue_).push_back(std::move(job));
        }
    });
}

void CalendarFileLoader::list(Job job) {
    enqueue([&] { queue_.push_front(std::move(job)); });
}

void CalendarFileLoader::run(std::function<Finish()> task) {
    enqueue([&] { tasks_.push_back(std::move(task)); });
}

void CalendarFileLoader::startWorkers(std::list<Worker>& ended) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->finished) {
            ended.splice(ended.end(), workers_, it);
        }
        it = next;
    }
    // As many workers as there are jobs, up to the few allowed; with a task waiting (a month
    // the windows wait for) one more, for when all are busy listing big folders. That one
    // goes on with the files to read too, until it finds nothing to do for a while.
    const int allowed = maxWorkers_ + (tasks_.empty() ? 0 : 1);
    while (static_cast<int>(workers_.size()) < allowed &&
           idle_ < static_cast<int>(queue_.size() + lists_.size() + tasks_.size())) {
        Worker& worker = workers_.emplace_back();
        ++idle_;
        worker.thread = std::thread([this, &worker] { work(worker); });
    }
}

void CalendarFileLoader::work(Worker& self) {
    std::vector<Result> batch;
    auto batchStart = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && lists_.empty() && tasks_.empty() && !batch.empty()) {
            lock.unlock();
            deliver(std::move(batch));
            batch.clear();
            lock.lock();
            continue;
        }
        if (!wake_.wait_for(lock, kIdleEnd, [this] {
                return stopping_ || !queue_.empty() || !lists_.empty() || !tasks_.empty();
            })) {
            // Nothing to read for a while: the next load starts a worker again.
            --idle_;
            self.finished = true;
            return;
        }
        if (stopping_) {
            return;
        }
        if (!tasks_.empty()) {
            --idle_;
            runTask(lock);
            if (stop_) {
                return;
            }
            ++idle_;
            continue;
        }
        std::deque<Job>& from = queue_.empty() ? lists_ : queue_;
        Job job = std::move(from.front());
        from.pop_front();
        --idle_;
        lock.unlock();
        if (batch.empty()) {
            batchStart = std::chrono::steady_clock::now();
        }
        Result result;
        if (job.indexPath && !batch.empty()) {
            // A listing can take a while: what is read so far does not wait for it.
            deliver(std::move(batch));
            batch.clear();
        }
        if (job.indexPath) {
            // What the index says, when there is one: the owner asks for the folder itself
            // (thousands of files looked at) once it has asked for the files it needs first.
            std::optional<CalendarFolderListing> indexed =
                job.indexPath->isEmpty()
                    ? std::nullopt
                    : CalendarFolderListing::fromIndex(job.path, *job.indexPath);
            result.listing = std::make_shared<CalendarFolderListing>(
                indexed ? std::move(*indexed)
                        : CalendarFolderListing::read(job.path, *job.indexPath, &stop_,
                                                      [this] { workWhileListing(); }));
        } else {
            result.file = ParsedCalendarFile::read(job.path, &stop_, job.mayBeGone);
        }
        if (stop_) {
            return;
        }
        result.job = std::move(job);
        const bool listed = result.listing != nullptr;
        batch.push_back(std::move(result));
        // A listing is what the windows wait for before anything else: queued at once.
        if (listed || std::chrono::steady_clock::now() - batchStart >= kBatchInterval) {
            deliver(std::move(batch));
            batch.clear();
        }
        lock.lock();
        ++idle_;
    }
}

void CalendarFileLoader::workWhileListing() {
    std::vector<Result> batch;
    auto batchStart = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!tasks_.empty()) {
            runTask(lock);
            continue;
        }
        // Files only: a folder to list (one the windows wait for, put first) waits for a
        // thread that is free.
        const auto file =
            std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.indexPath; });
        if (file == queue_.end()) {
            break;
        }
        Result result;
        result.job = std::move(*file);
        queue_.erase(file);
        lock.unlock();
        result.file = ParsedCalendarFile::read(result.job.path, &stop_, result.job.mayBeGone);
        batch.push_back(std::move(result));
        if (std::chrono::steady_clock::now() - batchStart >= kBatchInterval) {
            deliver(std::move(batch));
            batch.clear();
            batchStart = std::chrono::steady_clock::now();
        }
        lock.lock();
    }
    lock.unlock();
    if (!batch.empty() && !stop_) {
        deliver(std::move(batch));
    }
}

void CalendarFileLoader::runTask(std::unique_lock<std::mutex>& lock) {
    const std::function<Finish()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    Finish finish = task();
    if (finish && !stop_) {
        // Queued to the owner's thread; dropped there if the loader is gone or stopped by
        // then (stopping_ is written on that thread only).
        QMetaObject::invokeMethod(
            this,
            [this, finish = std::move(finish)] {
                if (!stopping_) {
                    finish();
                }
            },
            Qt::QueuedConnection);
    }
    lock.lock();
}

void CalendarFileLoader::deliver(std::vector<Result> batch) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        std::move(batch.begin(), batch.end(), std::back_inserter(ready_));
        if (std::exchange(handOverPosted_, true)) {
            return;  // the pass already asked for takes these too
        }
    }
    // Queued to the owner's thread; dropped there if the loader is gone by then.
    QMetaObject::invokeMethod(this, &CalendarFileLoader::handOver, Qt::QueuedConnection);
}

void CalendarFileLoader::handOver() {
    const QPointer<CalendarFileLoader> self(this);
    const auto start = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex_);
        handOverPosted_ = false;  // the pass that was posted is this one
    }
    for (;;) {
        std::vector<Result> slice;
        bool postNext = false;
        {
            const std::lock_guard lock(mutex_);
            const auto end = ready_.begin() +
                             static_cast<std::ptrdiff_t>(std::min(ready_.size(), kResultsPerSlice));
            slice.assign(std::make_move_iterator(ready_.begin()), std::make_move_iterator(end));
            ready_.erase(ready_.begin(), end);
            // What is left has its pass asked for before this slice goes out: a receiver that
            // waits in an event loop of its own gets it there.
            postNext = !ready_.empty() && !std::exchange(handOverPosted_, true);
        }
        if (slice.empty()) {
            return;
        }
        if (postNext) {
            QMetaObject::invokeMethod(this, &CalendarFileLoader::handOver, Qt::QueuedConnection);
        }
        emit loaded(slice);
        if (self.isNull()) {
            return;  // a receiver let go of the loader
        }
        slice.clear();  // the files nobody kept are freed within the pass
        if (std::chrono::steady_clock::now() - start >= kHandOverPass) {
            return;
        }
    }
}

}  // namespace talvor
