// The fit of the emcee comparison, run as the program runs it: examples/gauss3.par
// (three Gaussians on a quadratic background, model 101, the 1000 points of
// examples/gauss3.dat) read and loaded by the program's own reader and loader, then
// 30,000 chain cycles (one misfit each, written every 1000 cycles), as the example
// has it (gpar 1: histograms, no chain file) and writing the chain file MMchain.dat at
// every cycle (gpar 2; 30,000 records of 15 numbers, 6.8 MB): the chain file may cost
// at most 1.15 times the run without it. Beside it:
//   * the same number of bare misfit evaluations (`compara`) at the starting values;
//   * the scalar floor: a hand-written scalar loop of the same misfits (std::exp per
//     point and peak), which the program's model evaluation is measured against.
// And the statistics at the end of a run as long as the program's own timing run
// (`statistics`: 120,000 cycles): the autocorrelation times of the twelve parameters
// by FFT and the marginal likelihood with its proposal draws.
// After the runs the program prints the seconds of each for 30,000 misfits and the
// ratios to the scalar floor. bench/emcee_gauss3.py times emcee on the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fakes.h"
#include "sampler/sampler.h"
#include "core/constants.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "posterior/evidence.h"
#include "posterior/posterior.h"

namespace zarpel {
namespace {

using namespace zarpel::bench;

constexpr int kCycles = 30000;

// The example read and loaded as the run sequence does it, in the current folder.
std::unique_ptr<RunState> load_example() {
  namespace fs = std::filesystem;
  for (const char* f : {"gauss3.par", "gauss3.dat"})
    fs::copy_file(fs::path(ZARPEL_SOURCE_DIR) / "examples" / f, f, fs::copy_options::overwrite_existing);
  testing::FakePlatform fake;
  Platform& pf = fake.pf;
  auto st = std::make_unique<RunState>();
  st->parfile = "gauss3.par";
  reset_run_state(*st);
  if (read_parfile(*st, pf) != Outcome::done || load_data(*st, pf) != Outcome::done) std::abort();
  interp(*st, pf);
  st->setup.ncycles = kCycles;
  if (st->data.ndatin(1) != 1000 || st->setup.fn(1).opfit != 101) std::abort();
  return st;
}

void BM_gauss3_chain(benchmark::State& state) {
  TempDir dir;
  testing::FakePlatform fake;
  Platform& pf = fake.pf;
  auto fresh = load_example();
  fresh->setup.gparflag = static_cast<int>(state.range(0));
  auto st = std::make_unique<RunState>();
  for (auto _ : state) {
    state.PauseTiming();
    *st = *fresh;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fake.term.out());
    state.ResumeTiming();
    run_chain_with_files(*st, pf);
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
}

void BM_gauss3_compara(benchmark::State& state) {
  TempDir dir;
  testing::FakePlatform fake;
  Platform& pf = fake.pf;
  auto st = load_example();
  for (auto _ : state) {
    for (int c = 0; c < kCycles; ++c) compara(*st, pf);
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
}

void BM_gauss3_scalar(benchmark::State& state) {
  TempDir dir;
  auto st = load_example();
  const CurveData& d = st->data;
  const ParVec& p = st->setup.p.par;
  const int first = d.imin(1), n = d.ndatin(1);
  for (auto _ : state) {
    double total = 0;
    for (int c = 0; c < kCycles; ++c) {
      const double chi = hand_misfit_101(d, p, first, n);
      benchmark::DoNotOptimize(chi);
      total += chi;
    }
    benchmark::DoNotOptimize(total);
  }
}

// The end-of-run statistics of a chain of kStatCycles (run once, untimed): the store
// holds 60,000 rows (thinned once), 48,000 after the burn-in, and three parameters
// need the longer transform. FFTW's planner remembers its plans from one iteration to
// the next, so the first planning of a process is in the first iteration only.
constexpr int kStatCycles = 120000;

void BM_gauss3_statistics(benchmark::State& state) {
  TempDir dir;
  testing::FakePlatform fake;
  Platform& pf = fake.pf;
  auto st = load_example();
  st->setup.ncycles = kStatCycles;
  st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fake.term.out());
  run_chain_with_files(*st, pf);
  for (auto _ : state) {
    const std::vector<ParStat> stats = st->stats.analyse();
    const Evidence e = estimate_evidence(*st, pf, static_cast<std::uint64_t>(kSeed), stats);
    benchmark::DoNotOptimize(e.lnz);
  }
}

BENCHMARK(BM_gauss3_chain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gauss3_statistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gauss3_compara)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gauss3_scalar)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarpel

int main(int argc, char** argv) {
  using namespace zarpel;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double floor = reporter.per_iteration("BM_gauss3_scalar");
  std::printf("\n30000 misfits of the three-Gaussian fit (1000 points), processor seconds:\n");
  for (const auto& [name, label] : {std::pair{"BM_gauss3_chain/1", "chain as the program runs it"},
                                    std::pair{"BM_gauss3_chain/2", "the same writing the chain file"},
                                    std::pair{"BM_gauss3_compara", "bare misfit evaluations"},
                                    std::pair{"BM_gauss3_scalar", "scalar floor (hand-written loop)"}}) {
    const double t = reporter.per_iteration(name);
    if (t < 0) continue;
    if (floor > 0)
      std::printf("  %-34s %8.4f s   / scalar floor %6.3f\n", label, t, t / floor);
    else
      std::printf("  %-34s %8.4f s\n", label, t);
  }
  const double plain = reporter.per_iteration("BM_gauss3_chain/1");
  const double with_file = reporter.per_iteration("BM_gauss3_chain/2");
  if (plain > 0 && with_file > 0)
    std::printf("chain file at every cycle / without it: %.3f (target: at most 1.15)\n", with_file / plain);
  std::printf("emcee on the same data: /usr/bin/python3 bench/emcee_gauss3.py\n");
  benchmark::Shutdown();
  return 0;
}
