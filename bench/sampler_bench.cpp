// Cost of the chain machinery around the misfit, measured side by side:
//   * a whole chain of a three-Gaussian problem (model 101, 1000 points, gpar 1,
//     written every 1000 cycles) against the same number of bare misfit evaluations
//     (target: at most 1.05);
//   * the same chain with a chain-file record every cycle (gpar 2) against gpar 1
//     (target: at most 1.10);
//   * the every-cycle chain statistics (12 parameters, one of them changing in a third
//     of the cycles) against the misfit evaluations of the same cycles (target: at
//     most 0.03, the chain loop's allowance for them);
//   * the end-of-run analysis of those statistics for a chain of 10^6 cycles of 20
//     parameters (target: under 1 s), and of a chain that just fills the store (20
//     parameters x 52,429 rows after the burn-in);
//   * the generator at luxury level 4, against std::ranlux24_base producing 389/24
//     times as many raw numbers, the ideal cost of the discarding (target: at most 1.5).
// After the runs the program prints each ratio. The chains run in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/simplefunctions.h"
#include "posterior/chainstat.h"
#include "sampler/sampler.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

constexpr int kPoints = 1000;
constexpr int kCycles = 10000;
constexpr int kNwrite = 1000;

using namespace zarpel::bench;

// Three Gaussians on a quadratic background, 1000 points, all 12 parameters fitted.
std::unique_ptr<RunState> gauss_state(int gparflag) {
  auto st = std::make_unique<RunState>();
  reset_run_state(*st);
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = 12;
  s.fn(1).opfit = 101;
  const double truth[13] = {0, 0.2, 0.01, -0.003, 1.0, -2.0, 0.3, 2.0, 0.5, 0.6, 0.5, 2.5, 0.8};
  const double start[13] = {0, 0.1, 0.0, 0.0, 0.8, -1.8, 0.4, 1.7, 0.6, 0.5, 0.6, 2.3, 0.7};
  for (int n = 1; n <= 12; ++n) s.p.par(n) = truth[n];
  CurveData& d = st->data;
  d.imin(1) = 1;
  d.ndatin(1) = kPoints;
  for (int k = 1; k <= kPoints; ++k) {
    const double x = -5.0 + (k - 1) * 0.01;
    double y = 0;
    gauss(testing::ec(1, 12), x, y, s.p.par);
    d.xi(1, k) = x;
    d.yi(1, k) = y * (1 + 0.05 * std::sin(7.0 * k));
    d.sigmae(1, k) = 0.05;
  }
  for (int n = 1; n <= 12; ++n) {
    s.p.namepar(n) = "g" + std::to_string(n);
    s.p.logpar(n) = "a";
    s.p.par(n) = start[n];
    s.p.move(n) = 0.05;
    s.p.parmin(n) = -10.0;
    s.p.parmax(n) = 10.0;
    s.p.incgg(n) = 0.005;
    s.p.orden(n) = n;
    s.p.parfit(n) = n;
  }
  s.p.nparfit = 12;
  s.T = 1.0;
  s.ncycles = kCycles;
  s.nwrite = kNwrite;
  s.factor = 0.3;
  s.gparflag = gparflag;
  s.incgpar = 10.0;
  s.incgchi = 1.0;
  s.chifile = "chi.dat";
  s.nomout(0) = "out.dat";
  s.nomout(1) = "res1.dat";
  st->parfile = "bench.par";
  return st;
}

void chain(benchmark::State& state, int gparflag, int nwrite = kNwrite) {
  TempDir dir;
  testing::FakePlatform fake;
  Platform& pf = fake.pf;
  auto fresh = gauss_state(gparflag);
  fresh->setup.nwrite = nwrite;
  auto st = std::make_unique<RunState>();
  for (auto _ : state) {
    state.PauseTiming();
    // The same starting state every time.
    *st = *fresh;
    state.ResumeTiming();
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fake.term.out());
    run_chain_with_files(*st, pf);
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
}

void BM_chain_gpar1(benchmark::State& state) { chain(state, 1); }
void BM_chain_gpar2(benchmark::State& state) { chain(state, 2); }
// No write step: the cycle loop alone (the write steps rewrite the result curves and
// the par file, whose cost grows with the number of points).
void BM_chain_no_writes(benchmark::State& state) { chain(state, 1, 10 * kCycles); }

void BM_compara_only(benchmark::State& state) {
  auto st = gauss_state(1);
  for (auto _ : state) {
    for (int c = 0; c < kCycles; ++c) compara(*st, testing::quiet_platform());
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
}

// The per-cycle work of the chain statistics over kCycles cycles, with the values a
// one-parameter chain produces: one parameter changes in a third of the cycles.
void BM_chainstat_cycles(benchmark::State& state) {
  std::vector<int> ip(12);
  for (int k = 0; k < 12; ++k) ip[static_cast<std::size_t>(k)] = k + 1;
  ChainStats stats;
  ChainStats::Values par;
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> draws(3 * kCycles);
  for (auto& d : draws) d = u(gen);
  int c = 0;
  stats.start(ip, 1 << 30);
  for (auto _ : state) {
    for (int k = 0; k < kCycles; ++k) {
      const double* d = &draws[static_cast<std::size_t>(3 * k)];
      if (d[0] < 1.0 / 3.0) par(1 + static_cast<int>(d[1] * 12)) += d[2] - 0.5;
      stats.cycle(++c, par);
    }
    benchmark::DoNotOptimize(stats.rows());
  }
}

// The end-of-run analysis: `cycles` cycles of 20 AR(1) parameters (rho 0.95) fed in
// first, then timed alone.
void chainstat_analyse(benchmark::State& state, int cycles) {
  constexpr int kFit = 20;
  std::vector<int> ip(kFit);
  for (int k = 0; k < kFit; ++k) ip[static_cast<std::size_t>(k)] = k + 1;
  ChainStats stats;
  stats.start(ip, cycles);
  ChainStats::Values par;
  std::mt19937 gen(2);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int c = 1; c <= cycles; ++c) {
    for (int k = 1; k <= kFit; ++k) par(k) = 0.95 * par(k) + normal(gen);
    stats.cycle(c, par);
  }
  for (auto _ : state) {
    auto result = stats.analyse();
    benchmark::DoNotOptimize(result.data());
  }
}

// A chain of 10^6 cycles: the store thinned to every 16th cycle.
void BM_chainstat_analyse(benchmark::State& state) { chainstat_analyse(state, 1000000); }
// A chain that just fills the store: 52,429 rows after the burn-in, every cycle kept.
void BM_chainstat_analyse_full_store(benchmark::State& state) { chainstat_analyse(state, 65536); }

constexpr int kDraw = 1000000;

void BM_ranlux_level4(benchmark::State& state) {
  Ranlux g;
  std::ostringstream msg;
  g.rluxgo(4, kSeed, 0, 0, msg);
  std::vector<float> v(kDraw);
  for (auto _ : state) {
    g.ranlux(v.data(), kDraw);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kDraw);
}

// The raw subtract-with-borrow steps level 4 costs: 389 for every 24 delivered.
void BM_ranlux24_base_raw(benchmark::State& state) {
  std::ranlux24_base g;
  const long long raw = static_cast<long long>(kDraw) * 389 / 24;
  for (auto _ : state) {
    std::uint_fast32_t acc = 0;
    for (long long k = 0; k < raw; ++k) acc ^= g();
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kDraw);
}

BENCHMARK(BM_chain_gpar1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compara_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chain_gpar2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chain_no_writes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chainstat_cycles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chainstat_analyse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chainstat_analyse_full_store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ranlux_level4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ranlux24_base_raw)->Unit(benchmark::kMillisecond);

void print_ratio(const RatioReporter& r, const char* what, const char* a, const char* b,
                 double target) {
  const double ta = r.per_iteration(a), tb = r.per_iteration(b);
  if (ta < 0 || tb < 0) return;
  const double ratio = ta / tb;
  std::printf("%-44s %7.3f  (target <= %.2f) %s\n", what, ratio, target,
              ratio <= target ? "ok" : "OVER");
}

}  // namespace
}  // namespace zarpel

int main(int argc, char** argv) {
  using namespace zarpel;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  print_ratio(reporter, "chain gpar 1 / bare misfit evaluations", "BM_chain_gpar1",
              "BM_compara_only", 1.05);
  print_ratio(reporter, "  (cycle loop alone) / bare misfit", "BM_chain_no_writes",
              "BM_compara_only", 1.05);
  print_ratio(reporter, "chain gpar 2 / chain gpar 1", "BM_chain_gpar2", "BM_chain_gpar1", 1.10);
  print_ratio(reporter, "chain statistics / misfit, per cycle", "BM_chainstat_cycles",
              "BM_compara_only", 0.03);
  const double ta = reporter.per_iteration("BM_chainstat_analyse");
  if (ta > 0)
    std::printf("%-44s %7.3f s (target < 1 s) %s\n", "analysis of 10^6 cycles x 20 parameters", ta,
                ta < 1.0 ? "ok" : "OVER");
  print_ratio(reporter, "ranlux level 4 / ranlux24_base x 389/24", "BM_ranlux_level4",
              "BM_ranlux24_base_raw", 1.5);
  const double t = reporter.per_iteration("BM_ranlux_level4");
  if (t > 0) std::printf("ranlux level 4: %.3g numbers per second\n", kDraw / t);
  benchmark::Shutdown();
  return 0;
}
