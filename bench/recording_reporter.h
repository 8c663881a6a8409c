// A console reporter that also keeps each benchmark's time per iteration, for printing ratios.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RecordingReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Time per iteration of the named benchmark, 0 when it did not run.
  double time_of(const std::string &name) const {
    const auto found = seconds.find(name);
    return found == seconds.end() ? 0.0 : found->second;
  }
};
