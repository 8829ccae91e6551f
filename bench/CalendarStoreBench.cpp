// A month of a calendar folder of 5,000 event files read and drawn as the mini calendar does:
// list the calendars, load the month's occurrences through the back end (every covered day
// filed), asked again at each change of the store as a window asks, until the store has
// nothing left to read and the month is made, then paint the month window offscreen. Cold: a
// new store lists and reads every file (the month's on its loading threads); warm: the files
// are unchanged and only looked at again. Fails (an error and a non-zero exit) when the month
// is not made within a minute or holds another count of events than libical's reading of the
// same files.
#include "calendar/AppleCal.h"
#include "calendar/CalMonth.h"
#include "calendar/VdirCalendarStore.h"
#include "calendarui/CalWindow.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"

#include "EventFolder.h"
#include "KeptRuns.h"
#include "LibicalEvents.h"
#include "StoreAsk.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

using namespace talvor;

constexpr int kFiles = 5000;

// Four calendars of a person's events.
QString makeFolder(QTemporaryDir& dir) {
    bench::makeEventFolders(dir.path(),
                            {QStringLiteral("work"), QStringLiteral("home"),
                             QStringLiteral("sport"), QStringLiteral("family")},
                            kFiles);
    return dir.path();
}

struct Setting {
    QTemporaryDir dir;
    QString root = makeFolder(dir);
    test::FakeClock clock{Date::fromUnix(1741102830), QTimeZone("Europe/Berlin")};  // 4 Mar 2025
    platform::MemoryPreferenceStore prefs{QStringLiteral("bench")};
    platform::UserDefaults defaults{prefs};
    // What the month must show: libical's reading of the same files (outside any timing).
    size_t expected = bench::libicalEventDays(root, QDate(2025, 3, 1), QDate(2025, 3, 31));
    Setting() { platform::Clock::setShared(&clock); }
    ~Setting() { platform::Clock::setShared(nullptr); }
};

Setting& setting() {
    static Setting s;
    return s;
}

struct Drawn {
    size_t events = 0;  // each day of one
    int days = 0;       // with events
    int asks = 0;
};

// Loads March into a new month through the back end and paints it; no value when the month
// was not made within the limit.
std::optional<Drawn> loadAndDraw(VdirCalendarStore& store) {
    AppleCal back(&store);
    CalMonthPtr march = CalMonth::initWithDate(setting().clock.now(), Calendar());
    bench::AskedAgain asks(store, [&](QObject*) { back.loadEventsInBatch(march); });
    if (!asks.wait([&] { return !back.loading(); })) {
        return std::nullopt;
    }
    CalWindow window(setting().defaults);
    Grid<CalMonthPtr> grid(1, 1);
    grid.setObject(march, 0, 0);
    window.setMonthGrid(grid);
    benchmark::DoNotOptimize(window.grab());
    Drawn drawn;
    for (const int32_t day : march->allEventDays()) {
        drawn.events += march->eventsForDay(day)->size();
        ++drawn.days;
    }
    drawn.asks = asks.asks();
    return drawn;
}

bool whole(const std::optional<Drawn>& drawn) {
    return drawn && drawn->events == setting().expected;
}

// The last month's counters, or the run's failure.
void report(benchmark::State& state, const std::optional<Drawn>& drawn) {
    if (!drawn) {
        state.SkipWithError("the month was not made within the limit");
        return;
    }
    if (!whole(drawn)) {
        const std::string why = "the month shows " + std::to_string(drawn->events) +
                                " events, libical's reading " + std::to_string(setting().expected);
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["events"] = static_cast<double>(drawn->events);
    state.counters["days_with_events"] = drawn->days;
    state.counters["asks"] = drawn->asks;
    state.counters["files"] = kFiles;
}

void monthColdLoadAndDraw(benchmark::State& state) {
    std::optional<Drawn> drawn;
    for (auto _ : state) {
        VdirCalendarStore store({setting().root});
        drawn = loadAndDraw(store);
        if (!whole(drawn)) {
            break;
        }
    }
    report(state, drawn);
}
BENCHMARK(monthColdLoadAndDraw)->Unit(benchmark::kMillisecond);

void monthWarmLoadAndDraw(benchmark::State& state) {
    VdirCalendarStore store({setting().root});
    std::optional<Drawn> drawn = loadAndDraw(store);  // the files read, untimed
    if (whole(drawn)) {
        for (auto _ : state) {
            drawn = loadAndDraw(store);
            if (!whole(drawn)) {
                break;
            }
        }
    }
    report(state, drawn);
}
BENCHMARK(monthWarmLoadAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Berlin");
    QApplication app(argc, argv);
    bench::KeptRuns runs;
    // The folder is made before the timing starts.
    return bench::runBenchmarks(argc, argv, runs, [] { setting(); });
}
