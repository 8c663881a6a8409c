// Console reporters that also keep each benchmark's time per iteration, for printing ratios: the
// last (or mean) time of a run, or the best time over the repetitions.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
  // Reads the benchmark options of the command line and runs the selected benchmarks, reported
  // through this reporter.
  void run(int &argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(this);
  }
  // Time per iteration of the named benchmark ("BM_x", or "BM_x/1000" with an argument), 0 when
  // it did not run.
  double time_of(const std::string &name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? 0.0 : found->second;
  }
  // time_of(a) / time_of(b), 0 when either did not run.
  double ratio(const std::string &a, const std::string &b) const {
    const double ta = time_of(a), tb = time_of(b);
    return ta > 0 && tb > 0 ? ta / tb : 0.0;
  }

protected:
  static std::string name_of(const Run &run) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    return name;
  }
  std::map<std::string, double> seconds_;
};

// Keeps the time of each benchmark's iteration run, or the mean of its repetitions.
class RecordingReporter : public TimeKeepingReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        seconds_[name_of(run)] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Keeps the fastest repetition of each benchmark.
class BestReporter : public TimeKeepingReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration) {
        const std::string name = name_of(run);
        const double t = run.GetAdjustedRealTime();
        const auto found = seconds_.find(name);
        if (found == seconds_.end() || t < found->second) seconds_[name] = t;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};
