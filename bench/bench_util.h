// What the benchmarks share besides the test fakes (tests/fakes.h): a temporary
// working folder, and a reporter that keeps the processor time per iteration of every
// benchmark so that ratios can be printed.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/constants.h"
#include "app/app.h"
#include "core/tools.h"


namespace zarpel::bench {

// Makes a fresh temporary folder the working folder; the old one is restored and the
// folder removed at the end of its scope.
class TempDir {
 public:
  TempDir() : old_(std::filesystem::current_path()) {
    std::string t = (std::filesystem::temp_directory_path() / "zarpel-bench-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) std::abort();
    dir_ = t;
    std::filesystem::current_path(dir_);
  }
  ~TempDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

// Keeps the CPU time per iteration of every benchmark: summed over repetitions, or the
// median when only aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        Sum& s = sums_[name];
        s.cpu += r.cpu_accumulated_time;
        s.iterations += static_cast<double>(r.iterations);
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians_[name] = r.GetAdjustedCPUTime() * unit_seconds(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // CPU seconds per iteration, or a negative value when the benchmark did not run.
  double per_iteration(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = sums_.find(name); s != sums_.end()) return s->second.cpu / s->second.iterations;
    return -1.0;
  }

 private:
  static double unit_seconds(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond: return 1.0;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kMicrosecond: return 1e-6;
      default: return 1e-9;
    }
  }
  struct Sum {
    double cpu = 0.0, iterations = 0.0;
  };
  std::map<std::string, Sum> sums_;
  std::map<std::string, double> medians_;
};

// The scalar floor of model 101: the misfit of points first..first+n-1 of function 1
// by a plain loop, std::exp per point and peak, Gaussian errors.
inline double hand_misfit_101(const CurveData& d, const ParVec& p, int first, int n) {
  double chi = 0;
  for (int k = first; k < first + n; ++k) {
    const double x = d.xi(1, k);
    double ycalc = p(1) + p(2) * x + p(3) * x * x;
    for (int g = 4; g <= 10; g += 3) {
      const double a = p(g), c = p(g + 1), s = p(g + 2);
      ycalc += a / (s * kSqrtTwoPi) * std::exp(-((x - c) * (x - c)) / (2.0 * s * s));
    }
    const double r = d.yi(1, k) - ycalc;
    const double sg = d.sigmae(1, k);
    chi += r * r / (sg * sg);
  }
  return chi;
}

}  // namespace zarpel::bench
