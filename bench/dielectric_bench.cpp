// Cost of one misfit of models 50 and 51 at n = 100 and n = 500 frequencies spread
// over ten decades: `compara` on one function, whose first point computes the whole
// curve (gtau, O(100 n^2), twice for model 50; gbeff, O(n^3)) and whose other points
// read the cache. BM_dielimg is the curve alone.
//
// Processor time of one misfit measured on the shared 2-core machine, before and after
// the frequency-only tables were kept and the sums of a pass advanced together:
// model 50, n = 100: 10.4 -> 1.1 ms; n = 500: 1013 -> 122 ms; model 51, n = 100:
// 9.3 -> 1.0 ms; n = 500: 1040 -> 122 ms (results unchanged to the bit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "models/dielectric.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

// A terminal nobody reads.
class NullTerminal : public Terminal {
 public:
  std::ostream& out() override { return screen_; }
  bool read_line(std::string& /*line*/) override { return false; }

 private:
  std::ostringstream screen_;
};

struct Setup {
  std::unique_ptr<CurveData> d = std::make_unique<CurveData>();
  std::unique_ptr<ModelCache> cache = std::make_unique<ModelCache>();
  NullTerminal term;
  std::unique_ptr<Launcher> launcher = make_process_launcher();
  std::unique_ptr<Clock> clock = make_process_clock();
  Platform pf{term, *launcher, *clock, ""};
  ParVec par;
  explicit Setup(int n) {
    d->imin(1) = 1;
    d->ndatin(1) = n;
    for (int k = 1; k <= n; ++k) d->xi(1, k) = -2.0 + 10.0 * (k - 1) / (n - 1);  // log10 f
    par.fill(0.0);
    par(1) = -3.0, par(2) = -6.0, par(4) = 3.0, par(5) = 0.3, par(7) = 0.3, par(8) = 0.5, par(9) = 0.5;
  }
};

void BM_dielimg(benchmark::State& state) {
  const int mod = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Setup s(n);
  const EvalContext ec{1, 10, s.d->z.at(1, 1), s.pf, *s.cache};
  double y = 0.0;
  for (auto _ : state) {
    s.par(1) += 1e-9;  // a new parameter set each time, as in the chain
    dielimg(ec, mod, 1, *s.d, y, s.par);
    benchmark::DoNotOptimize(y);
  }
}
void BM_compara(benchmark::State& state) {
  const int mod = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Setup s(n);
  auto setup = std::make_unique<FitSetup>();
  setup->nfunc = 1;
  setup->nfunfit = 1;
  setup->npar = 10;
  setup->fn(1).opfit = mod;
  for (int k = 1; k <= n; ++k) {
    s.d->yi(1, k) = -1.0;
    s.d->sigmae(1, k) = 0.01;
  }
  ChiVec chisq;
  for (auto _ : state) {
    s.par(1) += 1e-9;
    compara(*setup, *s.d, *s.cache, s.pf, s.par, chisq);
    benchmark::DoNotOptimize(chisq(0));
  }
}
BENCHMARK(BM_compara)->Args({50, 100})->Args({51, 100})->Args({50, 500})->Args({51, 500})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_dielimg)->Args({50, 100})->Args({51, 100})->Args({50, 500})->Args({51, 500})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarpel

BENCHMARK_MAIN();
