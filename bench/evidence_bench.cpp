// Cost of the marginal likelihood at the end of a run against the run's chain, on the
// example fits that sample the posterior (one fitted function at T = 1): the chain
// (with its run files, as a batch run writes them) and then the estimate, each timed
// in processor seconds. Target: the estimate at most 0.10 of the chain. Its proposal
// draws are at most 5 % of the cycles, each one misfit evaluation, so the ratio sits
// near 0.05 plus the bookkeeping over the kept states.
// After the runs the program prints each ratio and ln Z. The runs work in a temporary
// folder on copies of the example files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fakes.h"
#include "app/app.h"
#include "input/input.h"
#include "posterior/evidence.h"
#include "posterior/posterior.h"

namespace zarpel {
namespace {

using namespace zarpel::bench;

struct Example {
  const char* name;
  const char* folder;  // under examples/
  std::vector<const char*> files;
};

const Example kExamples[] = {
    {"gauss3", "", {"gauss3.par", "gauss3.dat"}},
    {"line", "", {"line.par", "line.dat"}},
    {"poisson", "", {"poisson.par", "counts.dat"}},
    {"pair_L2", "model-choice/", {"pair_L2.par", "pair.dat", "res.dat"}},
    {"pair_L3", "model-choice/", {"pair_L3.par", "pair.dat", "res.dat"}},
    {"single_L1", "model-choice/", {"single_L1.par", "single.dat", "res.dat"}},
};

struct Cost {
  double chain = 0.0, evidence = 0.0, lnz = 0.0, se = 0.0;
  bool applies = false;
};
std::map<std::string, Cost>& costs() {
  static std::map<std::string, Cost> c;
  return c;
}

double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void BM_evidence(benchmark::State& state, const Example& ex) {
  for (auto _ : state) {
    TempDir dir;
    const std::filesystem::path src = std::filesystem::path(ZARPEL_SOURCE_DIR) / "examples" / ex.folder;
    for (const char* f : ex.files) std::filesystem::copy_file(src / f, f);
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    st->parfile = ex.files[0];
    reset_run_state(*st);
    if (read_parfile(*st, fp.pf) != Outcome::done || load_data(*st, fp.pf) != Outcome::done) {
      state.SkipWithError("the example does not load");
      return;
    }
    st->chain.chiprev = kNoMinimum;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    const double t0 = cpu_now();
    run_chain_with_files(*st, fp.pf);
    // The chain statistics are computed at the end of every run anyway.
    const std::vector<ParStat> stats = st->stats.analyse();
    const double t1 = cpu_now();
    const Evidence e = estimate_evidence(*st, fp.pf, static_cast<std::uint64_t>(kSeed), stats);
    const double t2 = cpu_now();
    Cost& c = costs()[ex.name];
    c.chain = t1 - t0;
    c.evidence = t2 - t1;
    c.lnz = e.lnz;
    c.se = e.se;
    c.applies = e.applies;
    state.counters["estimate/chain"] = c.evidence / c.chain;
  }
}

}  // namespace
}  // namespace zarpel

int main(int argc, char** argv) {
  using namespace zarpel;
  for (const Example& ex : kExamples)
    benchmark::RegisterBenchmark((std::string("BM_evidence/") + ex.name).c_str(), BM_evidence, ex)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %10s %10s %8s  %s\n", "example", "chain s", "ln Z s", "ratio", "ln Z");
  for (const auto& [name, c] : costs()) {
    const double ratio = c.evidence / c.chain;
    std::printf("%-12s %10.3f %10.3f %8.3f  %s  (target <= 0.10) %s\n", name.c_str(), c.chain, c.evidence, ratio,
                c.applies ? (std::to_string(c.lnz) + " +- " + std::to_string(c.se)).c_str() : "does not apply",
                ratio <= 0.10 ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
