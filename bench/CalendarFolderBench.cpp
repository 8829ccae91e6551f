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
#include "KeptRuns.h"
#include "LibicalEvents.h"
#include "StoreAsk.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using namespace talvor;

constexpr int64_t kMarch = 1740787200;  // 2025-03-01 00:00 UTC
constexpr int64_t kApril = 1743465600;
constexpr std::array<int, 3> kSizes{1000, 10000, 50000};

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

// The month's occurrences in the folders of `root` as libical reads and expands them.
size_t libicalMonth(const QString& root) {
    size_t occurrences = 0;
    bench::forEachLibicalOccurrence(root, kMarch, kApril,
                                    [&](const icaltime_span& span, bool allDay) {
                                        // An all-day occurrence's span runs a day past its end: one
                                        // that ends as the month begins is not in the month.
                                        constexpr int64_t kDay = 86400;
                                        if (!allDay || span.end + 1 - kDay > kMarch) {
                                            ++occurrences;
                                        }
                                    });
    return occurrences;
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

// The month asked for as a window asks for it, until the store has nothing left to read and
// the latest ask is answered.
class MonthAsk {
  public:
    explicit MonthAsk(VdirCalendarStore& store)
        : store_(store), asks_(store, [this](QObject* context) { ask(context); }) {}
    // The month's count once it is whole, or no value past `limit`.
    std::optional<size_t> wait(std::chrono::milliseconds limit) {
        if (!asks_.wait([this] { return answered_ == asked_; }, limit)) {
            return std::nullopt;
        }
        return occurrences_;
    }
    int asks() const { return asks_.asks(); }

  private:
    void ask(QObject* context) {
        const quint64 ticket = ++asked_;
        store_.requestEvents(Date::fromUnix(kMarch), Date::fromUnix(kApril), {}, context,
                             [this, ticket](std::vector<platform::StoreOccurrence> answer) {
                                 if (ticket == asked_) {
                                     answered_ = ticket;
                                     occurrences_ = answer.size();
                                 }
                             });
    }

    VdirCalendarStore& store_;
    quint64 asked_ = 0;
    quint64 answered_ = 0;
    size_t occurrences_ = 0;
    bench::AskedAgain asks_;  // the last: it asks as it is made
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
        occurrences = month.wait(bench::kAnswerLimit);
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

}  // namespace

int main(int argc, char** argv) {
    // The month is March in UTC for libical; the store's all-day and floating times take the
    // zone shown, which is the same then.
    qputenv("TZ", "UTC");
    QCoreApplication app(argc, argv);
    bench::KeptRuns runs;
    const int status = bench::runBenchmarks(argc, argv, runs);
    for (const int size : kSizes) {
        const std::string files = std::to_string(size);
        const double ours = runs.times["BM_StoreColdMonth/" + files];
        const double theirs = runs.times["BM_LibicalColdMonth/" + files];
        if (ours > 0 && theirs > 0) {
            std::printf(
                "%s files: store %.1f ms, libical %.1f ms, libical/store %.2f (target >= 2 "
                "at 10000)\n",
                files.c_str(), ours, theirs, theirs / ours);
        }
    }
    return status;
}
