#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// For benchmarks whose figures are only true when their answer is checked: a run that fails
// its check (SkipWithError) fails the program.
namespace talvor::bench {

// Far beyond any answer here: one that never comes fails the run instead of stalling it.
inline constexpr std::chrono::seconds kAnswerLimit{60};

// The console's report, keeping each benchmark's time (the median when repeated) and whether
// any run failed.
class KeptRuns : public benchmark::ConsoleReporter {
  public:
    // Coloured on a terminal only, as the library's own console report.
    KeptRuns() : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}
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

// Runs the benchmarks the command line names, `prepare` first (what no timing should hold);
// 1 when its arguments are wrong or any run failed.
inline int runBenchmarks(int argc, char** argv, KeptRuns& runs,
                         const std::function<void()>& prepare = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (prepare) {
        prepare();
    }
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    return runs.failed ? 1 : 0;
}

}  // namespace talvor::bench
