/*
 * Prints the usual console report while noting each successful run's real time by benchmark name,
 * then divides the times of each requested pair.
 */
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace bench {

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates and failed runs are left out; with repetitions the last run's time stands.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // Time per iteration in the benchmark's own unit, so both halves of a pair need the same
        // Unit.
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int RunAndPrintRatios(int argc, char** argv,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, baseline] : pairs) {
    auto measured = reporter.seconds.find(name);
    auto base = reporter.seconds.find(baseline);
    // A filtered-out or failed half leaves nothing to divide.
    if (measured == reporter.seconds.end() || base == reporter.seconds.end()) continue;
    std::printf("ratio %s / %s = %.2f\n", name.c_str(), baseline.c_str(),
                measured->second / base->second);
  }
  return 0;
}

}  // namespace bench
