// The vector exponential and the Gaussian peaks that call it, per point:
//   * exp_range over 1000 arguments of [-40, 0] (where the Gaussians' arguments lie)
//     and over the whole range [-745, 709], against std::exp in a plain loop;
//   * model 101 (three Gaussians on a quadratic background) over 1000 points with
//     every peak's centre moved at each call, as a step of all parameters moves them,
//     so that all three shapes are evaluated afresh.
// After the runs the program prints the nanoseconds per point of each and the ratio of
// std::exp to exp_range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "models/model_call.h"
#include "models/vectorised.h"

namespace zarpel {
namespace {

constexpr int kCount = 1000;

std::vector<double> arguments(double lo, double hi) {
  std::vector<double> x(kCount);
  for (int j = 0; j < kCount; ++j) x[static_cast<std::size_t>(j)] = lo + (hi - lo) * (j + 0.5) / zarpel::kCount;
  return x;
}

void BM_exp_range(benchmark::State& state) {
  const std::vector<double> x = state.range(0) == 0 ? arguments(-40.0, 0.0) : arguments(-745.0, 709.0);
  std::vector<double> y(kCount);
  for (auto _ : state) {
    exp_range(x.data(), kCount, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_std_exp(benchmark::State& state) {
  const std::vector<double> x = state.range(0) == 0 ? arguments(-40.0, 0.0) : arguments(-745.0, 709.0);
  std::vector<double> y(kCount);
  for (auto _ : state) {
    for (int j = 0; j < kCount; ++j) y[static_cast<std::size_t>(j)] = std::exp(x[static_cast<std::size_t>(j)]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_gauss_peaks(benchmark::State& state) {
  testing::ModelCall call;
  const std::vector<double> x = arguments(0.0, 100.0);
  std::vector<double> y(kCount);
  ParVec par;
  par.fill(0.0);
  const double p[12] = {10, 0.05, -3e-4, 350, 25.6, 2.9, 300, 49, 3.5, 550, 71.5, 3.4};
  for (int n = 0; n < 12; ++n) par(n + 1) = p[n];
  int k = 0;
  for (auto _ : state) {
    const double shift = 1e-3 * (k++ % 64);
    par(5) = 25.6 + shift, par(8) = 49.0 + shift, par(11) = 71.5 + shift;
    gauss_range(call.at(1, 12), x.data(), kCount, y.data(), par);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_exp_range)->Arg(0)->Arg(1);
BENCHMARK(BM_std_exp)->Arg(0)->Arg(1);
BENCHMARK(BM_gauss_peaks);

}  // namespace
}  // namespace zarpel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zarpel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nnanoseconds per point, and std::exp / exp_range:\n");
  for (const char* a : {"0", "1"}) {
    const std::string arg = a;
    const double v = reporter.per_iteration("BM_exp_range/" + arg), s = reporter.per_iteration("BM_std_exp/" + arg);
    std::printf("  %-26s exp_range %6.3f  std::exp %6.3f  ratio %5.2f\n",
                arg == "0" ? "arguments in [-40, 0]" : "arguments in [-745, 709]", 1e9 * v / zarpel::kCount,
                1e9 * s / zarpel::kCount, s / v);
  }
  std::printf("  %-26s %6.3f\n", "model 101, three shapes", 1e9 * reporter.per_iteration("BM_gauss_peaks") / zarpel::kCount);
  return 0;
}
