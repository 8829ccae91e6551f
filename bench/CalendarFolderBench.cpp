// A cold load of one month from a calendar folder of 1,000, 10,000 and 50,000 event files
// (one series each): the calendar store (a new store lists, reads, parses and expands the
// files, a big folder in the background) against libical reading and expanding the same
// files, side by side in one run. Reports times and the ratio (target: the store at least
// twice as fast at 10,000 files). Fails (an error and a non-zero exit) when the store's month
// is not answered in time or holds another count of occurrences than libical's.
#include "calendar/CalendarFolderListing.h"
#include "calendar/VdirCalendarStore.h"
#include "platform/Date.h"

#include "EventFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace talvor;

constexpr int64_t kMarch = 1740787200;  // 2025-03-01 00:00 UTC
constexpr int64_t kApril = 1743465600;
constexpr std::array<int, 3> kSizes{1000, 10000, 50000};
// Far beyond any load here: a store that never answers fails the run instead of stalling it.
constexpr std::chrono::seconds kAnswerLimit{60};

// The root holding the folder of `files` events (made once per size).
QString rootOf(int files) {
    static QTemporaryDir dir;
    static std::map<int, QString> roots;
    auto& root = roots[files];
    if (root.isEmpty()) {
        root = dir.path() + QStringLiteral("/root%1").arg(files);
        bench::makeEventFolders(root, {QStringLiteral("calendar")}, files);
    }
    return root;
}

struct MonthCount {
    bool allDay = false;  // the event being expanded
    size_t occurrences = 0;
};

void countOne(icalcomponent*, struct icaltime_span* span, void* data) {
    auto* count = static_cast<MonthCount*>(data);
    // libical's span of an all-day occurrence runs to the end of the day it ends on, a day
    // past its end: one that ends as the month begins is not in the month.
    constexpr int64_t kDay = 86400;
    if (!count->allDay || span->end + 1 - kDay > kMarch) {
        ++count->occurrences;
    }
}

// The month's occurrences in the folders of `root` as libical reads and expands them.
size_t libicalMonth(const QString& root) {
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    MonthCount count;
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root + QLatin1Char('/') + folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            icalcomponent* top = icalparser_parse_string(bytes.constData());
            for (icalcomponent* c = icalcomponent_get_first_component(top, ICAL_VEVENT_COMPONENT);
                 c != nullptr; c = icalcomponent_get_next_component(top, ICAL_VEVENT_COMPONENT)) {
                count.allDay = icaltime_is_date(icalcomponent_get_dtstart(c)) != 0;
                icalcomponent_foreach_recurrence(c, icaltime_from_timet_with_zone(kMarch, 0, utc),
                                                 icaltime_from_timet_with_zone(kApril, 0, utc),
                                                 countOne, &count);
            }
            icalcomponent_free(top);
        }
    }
    return count.occurrences;
}

// The count the store's month must match (worked out once per size, outside any timing).
size_t expectedMonth(int files) {
    static std::map<int, size_t> counts;
    const auto [count, isNew] = counts.try_emplace(files, 0);
    if (isNew) {
        count->second = libicalMonth(rootOf(files));
    }
    return count->second;
}

// The month asked for as a window asks for it: again at each `changed` of the store (a big
// folder is listed, then its files read, in the background), until the store has nothing
// left to read and the latest ask is answered.
class MonthAsk {
  public:
    explicit MonthAsk(VdirCalendarStore& store) : store_(store) {
        QObject::connect(&store, &platform::CalendarStore::changed, &context_, [this] { ask(); });
        ask();
    }
    // Runs the event loop until the month is whole: its count, or no value past `limit`.
    std::optional<size_t> wait(std::chrono::milliseconds limit) {
        QTimer limitReached;  // also wakes the wait below when nothing else comes
        limitReached.setSingleShot(true);
        limitReached.start(limit);
        while (answered_ != asked_ || store_.loading()) {
            if (!limitReached.isActive()) {
                return std::nullopt;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return occurrences_;
    }
    int asks() const { return static_cast<int>(asked_); }

  private:
    void ask() {
        const quint64 ticket = ++asked_;
        store_.requestEvents(Date::fromUnix(kMarch), Date::fromUnix(kApril), {}, &context_,
                             [this, ticket](std::vector<platform::StoreOccurrence> answer) {
                                 if (ticket == asked_) {
                                     answered_ = ticket;
                                     occurrences_ = answer.size();
                                 }
                             });
    }

    VdirCalendarStore& store_;
    QObject context_;
    quint64 asked_ = 0;
    quint64 answered_ = 0;
    size_t occurrences_ = 0;
};

void BM_StoreColdMonth(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const QString root = rootOf(files);
    const size_t expected = expectedMonth(files);
    std::optional<size_t> occurrences;
    int asks = 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration firstLook{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        VdirCalendarStore store({root});
        MonthAsk month(store);
        firstLook += Clock::now() - t0;
        occurrences = month.wait(kAnswerLimit);
        asks = month.asks();
        if (occurrences != expected) {
            break;
        }
    }
    if (!occurrences) {
        state.SkipWithError("the store did not answer the month within the limit");
        return;
    }
    if (*occurrences != expected) {
        const std::string why = "the store's month holds " + std::to_string(*occurrences) +
                                " occurrences, libical's " + std::to_string(expected);
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["occurrences"] = static_cast<double>(*occurrences);
    // The first look: the store made, the folders looked at, the load started. Then asked
    // again at each of the store's news until the month is whole.
    state.counters["start_ms"] = std::chrono::duration<double, std::milli>(firstLook).count() /
                                 static_cast<double>(state.iterations());
    state.counters["asks"] = asks;
}

void BM_LibicalColdMonth(benchmark::State& state) {
    const QString root = rootOf(static_cast<int>(state.range(0)));
    size_t occurrences = 0;
    for (auto _ : state) {
        occurrences = libicalMonth(root);
    }
    state.counters["occurrences"] = static_cast<double>(occurrences);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int files : kSizes) {
        b->Arg(files);
    }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_StoreColdMonth)->Apply(sizes);
BENCHMARK(BM_LibicalColdMonth)->Apply(sizes);

// A folder of 12,500 files (a quarter of a 50,000-file history) and its index, each file with
// a reach: the index read alone, as an everyday start first shows it, and a listing of the
// folder that takes its reaches from the index.
struct IndexedFolder {
    QString folder;
    QString index;
};

const IndexedFolder& indexedFolder() {
    static const IndexedFolder made = [] {
        static QTemporaryDir dir;
        IndexedFolder f{dir.path() + QStringLiteral("/root/calendar"),
                        dir.path() + QStringLiteral("/index")};
        bench::makeEventFolders(dir.path() + QStringLiteral("/root"), {QStringLiteral("calendar")},
                                12500);
        CalendarFolderListing listing = CalendarFolderListing::read(f.folder, QString());
        int64_t at = kMarch;
        for (const ListedCalendarFile& file : listing.files()) {
            listing.learn(listing.nameOf(file), file.version, CalendarReach{at, at + 3600});
            at += 600;
        }
        listing.save(f.index);
        return f;
    }();
    return made;
}

void BM_IndexFirstLook(benchmark::State& state) {
    const IndexedFolder& f = indexedFolder();
    size_t files = 0;
    for (auto _ : state) {
        files = CalendarFolderListing::fromIndex(f.folder, f.index)->files().size();
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_IndexFirstLook)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4)->UseRealTime();

void BM_ListingWithIndex(benchmark::State& state) {
    const IndexedFolder& f = indexedFolder();
    size_t files = 0;
    for (auto _ : state) {
        files = CalendarFolderListing::read(f.folder, f.index).files().size();
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ListingWithIndex)->Unit(benchmark::kMillisecond);

// The save that follows a change: on the GUI thread, two seconds after the change.
void BM_IndexSave(benchmark::State& state) {
    const IndexedFolder& f = indexedFolder();
    CalendarFolderListing listing = CalendarFolderListing::read(f.folder, f.index);
    const QString to = f.index + QStringLiteral(".saved");
    for (auto _ : state) {
        listing.save(to);
    }
}
BENCHMARK(BM_IndexSave)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time (the median of repetitions), for the ratios printed at the end,
// and whether any failed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
            } else if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The month is March in UTC for libical; the store's all-day and floating times take the
    // zone shown, which is the same then.
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int size : kSizes) {
        const std::string files = std::to_string(size);
        const double ours = reporter.times["BM_StoreColdMonth/" + files];
        const double theirs = reporter.times["BM_LibicalColdMonth/" + files];
        if (ours > 0 && theirs > 0) {
            std::printf(
                "%s files: store %.1f ms, libical %.1f ms, libical/store %.2f (target >= 2 "
                "at 10000)\n",
                files.c_str(), ours, theirs, theirs / ours);
        }
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
