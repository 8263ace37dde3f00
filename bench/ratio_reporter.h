#pragma once

// A console reporter that also keeps each benchmark's CPU time per iteration, so a
// benchmark program can print its ratios against a reference at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // CPU time, and with --benchmark_repetitions the fastest repetition: the least
    // disturbed by the other work of a shared machine.
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      auto it = times.find(r.run_name.function_name);
      if (it == times.end() || t < it->second) times[r.run_name.function_name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // function name → seconds per iteration
};
