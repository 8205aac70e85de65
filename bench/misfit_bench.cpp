// Cost of one misfit evaluation per data point, against a hand-written loop that
// evaluates the same formula over the same points:
//   * model 101 (three Gaussians on a quadratic background), 1000 points;
//   * models 110 (two Lorentzians) and 114 (stretched exponential), 1000 points, the
//     misfit alone;
//   * model 125 (a Lorentzian convolved with two internal Lorentzian motions) through
//     the "cf" convolution with a 41-point resolution window (imaxconv = 20).
// After the runs the program prints the ratio compara / hand-written for each model;
// the target is at most 1.15.
//
// The convolved line-shape models 101, 110, 123 and 125 ("cf", 41-point window) with
// resolved lines and with lines narrower than the step, which take their grid values
// near their centres: the narrow fit may cost at most 1.3 times the resolved one
// (which costs what every convolved fit cost before lines were given grid values).
// In 101 the centre of the narrow peak moves at every evaluation, as a chain step
// moves it, so that its term is evaluated afresh instead of coming from the cache.
//
// And the convolved global QENS fit, the costliest misfit of the library: five spectra
// of 1000 points at q = 0.3 .. 1.5, a 41-point resolution, model 112 and model 120
// (lmax 6). compara computes the Bessel weights once per function and sweep; the
// comparison is the same fit with the weights taken as given constants. Target: at
// most 1.3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "models/diffusion.h"
#include "models/dispatch.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/simplefunctions.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

constexpr int kPoints = 1000;
constexpr int kHalf = 20;  // resolution window of 41 points
constexpr double kX0 = -5.0;
constexpr double kStep = 0.01;

// --------------------------------------------------------------- model 101

std::unique_ptr<RunState> gauss_state() {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = 12;
  s.fn(1).opfit = 101;
  const double p[13] = {0, 0.2, 0.01, -0.003, 1.0, -2.0, 0.3, 2.0, 0.5, 0.6, 0.5, 2.5, 0.8};
  for (int n = 1; n <= 12; ++n) s.p.par(n) = p[n];
  CurveData& d = st->data;
  d.imin(1) = 1;
  d.ndatin(1) = kPoints;
  for (int k = 1; k <= kPoints; ++k) {
    const double x = kX0 + (k - 1) * kStep;
    double y = 0;
    gauss(testing::ec(1, 12), x, y, s.p.par);
    d.xi(1, k) = x;
    d.yi(1, k) = y * (1 + 0.05 * std::sin(7.0 * k));
    d.sigmae(1, k) = 0.05;
  }
  return st;
}

void BM_compara_101(benchmark::State& state) {
  auto st = gauss_state();
  for (auto _ : state) {
    compara(*st, testing::quiet_platform());
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_hand_101(benchmark::State& state) {
  auto st = gauss_state();
  const CurveData& d = st->data;
  const ParVec& p = st->setup.p.par;
  for (auto _ : state) {
    const double chi = bench::hand_misfit_101(d, p, 1, kPoints);
    benchmark::DoNotOptimize(chi);
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --------------------------------------------------------------- models 110 and 114

// One function of `model` over 1000 points from x0 in steps of dx, data made by the
// model itself with a ripple; sigma 0.05.
std::unique_ptr<RunState> model_state(int model, const std::vector<double>& p, double x0, double dx) {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = static_cast<int>(p.size());
  s.fn(1).opfit = model;
  for (int n = 1; n <= s.npar; ++n) s.p.par(n) = p[static_cast<std::size_t>(n - 1)];
  CurveData& d = st->data;
  d.imin(1) = 1;
  d.ndatin(1) = kPoints;
  for (int k = 1; k <= kPoints; ++k) d.xi(1, k) = x0 + (k - 1) * dx;
  std::vector<double> y(kPoints, 0.0);
  functions_range(1, 1, kPoints, s, d, st->cache, testing::quiet_platform(), s.p.par, y.data());
  for (int k = 1; k <= kPoints; ++k) {
    d.yi(1, k) = y[static_cast<std::size_t>(k - 1)] * (1 + 0.05 * std::sin(7.0 * k));
    d.sigmae(1, k) = 0.05;
  }
  return st;
}

void compara_loop(benchmark::State& state, RunState& st) {
  for (auto _ : state) {
    compara(st, testing::quiet_platform());
    benchmark::DoNotOptimize(st.chain.chisq(0));
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Model 110, function 1: two Lorentzians of one centre on a quadratic background.
void BM_compara_110(benchmark::State& state) {
  std::vector<double> p(28, 0.0);
  p[0] = 0.2, p[1] = 0.01, p[2] = -0.003;  // background
  p[3] = 5.0, p[8] = 0.6, p[13] = 0.1, p[18] = 0.8, p[23] = 0.05;  // A, f, w1, w2, c of function 1
  auto st = model_state(110, p, -5.0, 0.01);
  compara_loop(state, *st);
}

// Model 114, function 1: exp(-(t/tau)^beta) over log-spaced times.
void BM_compara_114(benchmark::State& state) {
  std::vector<double> p(18, 0.0);
  p[0] = 2.0, p[9] = 0.6;
  auto st = model_state(114, p, 0.01, 0.02);
  compara_loop(state, *st);
}

// --------------------------------------------------------------- model 125, "cf"

std::unique_ptr<RunState> lxlxl_state() {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = 7;
  s.fn(1).opfit = 125;
  s.fn(1).fileop = "cf";
  const double p[8] = {0, 0.05, 0.2, 0.8, 3.0, 0.4, 0.7, 0.1};
  for (int n = 1; n <= 7; ++n) s.p.par(n) = p[n];
  CurveData& d = st->data;
  d.imin(1) = 1;
  d.ndatin(1) = kPoints;
  d.imaxconv(1) = kHalf;
  for (int j = -kHalf; j <= kPoints + kHalf; ++j) d.xc(1, j) = kX0 + (j - 1) * kStep;
  // A Gaussian resolution of width 5 steps, unit area on the grid.
  double area = 0;
  for (int l = -kHalf; l <= kHalf; ++l) area += std::exp(-0.5 * (l / 5.0) * (l / 5.0)) * kStep;
  for (int l = -kHalf; l <= kHalf; ++l) d.mi(1, l) = std::exp(-0.5 * (l / 5.0) * (l / 5.0)) / area;
  for (int k = 1; k <= kPoints; ++k) {
    const double x = d.xc(1, k);
    double y = 0;
    lxlxl(testing::ec(1, 7), x, y, s.p.par);
    d.xi(1, k) = x;
    d.yi(1, k) = y * (1 + 0.05 * std::sin(7.0 * k));
    d.sigmae(1, k) = 0.05;
  }
  return st;
}

void BM_compara_125cf(benchmark::State& state) {
  auto st = lxlxl_state();
  for (auto _ : state) {
    compara(*st, testing::quiet_platform());
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Unit-area Lorentzian with the single-precision pi, as the line shapes use it.
inline double lor(double c, double w, double x) {
  const double d = x - c;
  const double q = d * d + w * w;
  return (q == 0.0 ? 0.0 : std::fabs(w) / q) / kPiSingle;
}

void BM_hand_125cf(benchmark::State& state) {
  auto st = lxlxl_state();
  const CurveData& d = st->data;
  const ParVec& p = st->setup.p.par;
  std::vector<double> grid(kPoints + 2 * kHalf + 1);  // grid[j + kHalf] = model at xc(1, j)
  for (auto _ : state) {
    const double w0 = std::fabs(p(1)), w1 = std::fabs(p(2)), w2 = std::fabs(p(3));
    const double a = std::fabs(p(4)), e1 = std::fabs(p(5)), e2 = std::fabs(p(6)), c = p(7);
    const double a1 = std::fabs(1.0 - e1), a2 = std::fabs(1.0 - e2);
    for (int j = -kHalf; j <= kPoints + kHalf; ++j) {
      const double x = d.xc(1, j);
      grid[static_cast<std::size_t>(j + kHalf)] =
          a * (e1 * e2 * lor(c, w0, x) + a1 * e2 * lor(c, w0 + w1, x) + e1 * a2 * lor(c, w0 + w2, x) +
               a1 * a2 * lor(c, w0 + w1 + w2, x));
    }
    const double step = std::fabs(d.xc(1, 2) - d.xc(1, 1));
    double chi = 0;
    for (int k = 1; k <= kPoints; ++k) {
      double s = 0;
      for (int j = k - kHalf; j <= k + kHalf; ++j) s += grid[static_cast<std::size_t>(j + kHalf)] * d.mi(1, k - 1 - j);
      const double r = d.yi(1, k) - step * s;
      const double sg = d.sigmae(1, k);
      chi += r * r / (sg * sg);
    }
    benchmark::DoNotOptimize(chi);
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --------------------------------------------------------------- narrow lines, "cf"

// One function of `model`, "cf" over 1000 points of step 0.01 with a Gaussian
// resolution of 5 steps, data made by the convolved model itself with a ripple.
std::unique_ptr<RunState> convolved_state(int model, const std::vector<double>& p) {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = static_cast<int>(p.size());
  s.fn(1).opfit = model;
  s.fn(1).fileop = "cf";
  for (int n = 1; n <= s.npar; ++n) s.p.par(n) = p[static_cast<std::size_t>(n - 1)];
  CurveData& d = st->data;
  d.imin(1) = 1;
  d.ndatin(1) = kPoints;
  d.imaxconv(1) = kHalf;
  for (int j = -kHalf; j <= kPoints + kHalf; ++j) d.xc(1, j) = kX0 + (j - 1) * kStep;
  for (int k = 1; k <= kPoints; ++k) d.xi(1, k) = d.xc(1, k);
  double area = 0;
  for (int l = -kHalf; l <= kHalf; ++l) area += std::exp(-0.5 * (l / 5.0) * (l / 5.0)) * kStep;
  for (int l = -kHalf - 1; l <= kHalf; ++l) d.mi(1, l) = std::exp(-0.5 * (l / 5.0) * (l / 5.0)) / area;
  std::vector<double> y(kPoints, 0.0);
  functions_range(1, 1, kPoints, s, d, st->cache, testing::quiet_platform(), s.p.par, y.data());
  for (int k = 1; k <= kPoints; ++k) {
    d.yi(1, k) = y[static_cast<std::size_t>(k - 1)] * (1 + 0.05 * std::sin(7.0 * k));
    d.sigmae(1, k) = 0.05;
  }
  return st;
}

// compara with parameter `move` (0: none) taking one of seven values near its own at
// every evaluation.
void convolved_loop(benchmark::State& state, RunState& st, int move) {
  const double p0 = move > 0 ? st.setup.p.par(move) : 0.0;
  int n = 0;
  for (auto _ : state) {
    if (move > 0) st.setup.p.par(move) = p0 + 1e-4 * (n++ % 7);
    compara(st, testing::quiet_platform());
    benchmark::DoNotOptimize(st.chain.chisq(0));
  }
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 101: the first Gaussian of sigma 0.3 (resolved) or 0.003 (0.3 steps), its centre moving.
template <bool Narrow>
void BM_cf_101(benchmark::State& state) {
  const double s1 = Narrow ? 0.003 : 0.3;
  auto st = convolved_state(101, {0, 0.2, 0.01, 1.0, 0.0123, s1, 0.3, 2.0, 0.5, 0.6, -2.5, 0.8});
  convolved_loop(state, *st, 5);
}

// 110: the narrow line 0.1 (resolved) or 0.004 (0.4 steps), the broad one 0.8.
template <bool Narrow>
void BM_cf_110(benchmark::State& state) {
  std::vector<double> p(28, 0.0);
  p[0] = 0.2, p[1] = 0.01, p[2] = -0.003;
  p[3] = 5.0, p[8] = 0.6, p[13] = Narrow ? 0.004 : 0.1, p[18] = 0.8, p[23] = 0.0123;
  auto st = convolved_state(110, p);
  convolved_loop(state, *st, 0);
}

// 123: sigma 0.2 (resolved) or 0.003, internal widths 0.002 and 0.3.
template <bool Narrow>
void BM_cf_123(benchmark::State& state) {
  auto st = convolved_state(123, {Narrow ? 0.003 : 0.2, 0.002, 0.3, 3.0, 0.4, 0.7, 0.0123});
  convolved_loop(state, *st, 0);
}

// 125: the base Lorentzian 0.05 (resolved) or 0.002, internal widths 0.2 and 0.8.
template <bool Narrow>
void BM_cf_125(benchmark::State& state) {
  auto st = convolved_state(125, {Narrow ? 0.002 : 0.05, 0.2, 0.8, 3.0, 0.4, 0.7, 0.0123});
  convolved_loop(state, *st, 0);
}

// --------------------------------------------------------------- QENS, 112 and 120 "c"

constexpr int kSpectra = 5;

std::unique_ptr<RunState> qens_state(int model) {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.nfunc = kSpectra;
  s.nfunfit = kSpectra;
  s.npar = model == 112 ? 26 : 34;
  ParVec& p = s.p.par;
  p(1) = 0.002, p(2) = 0, p(3) = 0;
  p(4) = 1.6;  // R
  p(5) = 0.03; // Dr
  if (model == 112) {
    p(6) = 0.05;  // D
    for (int i = 1; i <= kSpectra; ++i) p(6 + i) = 1.0, p(15 + i) = 0.001 * i;
    p(25) = 0.0, p(26) = 1.0;
  } else {
    p(6) = 0.2, p(7) = 0.05;  // Wc, D
    for (int i = 1; i <= kSpectra; ++i) p(7 + i) = 1.0, p(16 + i) = 0.6, p(25 + i) = 0.001 * i;
  }
  CurveData& d = st->data;
  for (int i = 1; i <= kSpectra; ++i) {
    s.fn(i).opfit = model;
    s.fn(i).fileop = "c";
    d.z(i, 2) = 0.3 * i;
    d.imin(i) = 1;
    d.ndatin(i) = kPoints;
    d.imaxconv(i) = kHalf;
    for (int j = -kHalf; j <= kPoints + kHalf; ++j) d.xc(i, j) = -1.0 + (j - 1) * 0.002;
    double area = 0;
    for (int l = -kHalf; l <= kHalf; ++l) area += std::exp(-0.5 * (l / 5.0) * (l / 5.0)) * 0.002;
    for (int l = -kHalf; l <= kHalf; ++l) d.mi(i, l) = std::exp(-0.5 * (l / 5.0) * (l / 5.0)) / area;
    for (int k = 1; k <= kPoints; ++k) {
      d.xi(i, k) = d.xc(i, k);
      d.yi(i, k) = 0.5 * (1 + 0.05 * std::sin(7.0 * k));
      d.sigmae(i, k) = 0.05;
    }
  }
  return st;
}

template <int Model>
void BM_compara_qens(benchmark::State& state) {
  auto st = qens_state(Model);
  for (auto _ : state) {
    compara(*st, testing::quiet_platform());
    benchmark::DoNotOptimize(st->chain.chisq(0));
  }
  state.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(kSpectra * kPoints),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// The same misfit with the Bessel weights computed once, before the timing: the grid
// of each spectrum from the model's per-point routine, the convolution sum of the
// dispatcher, the Gaussian misfit.
template <int Model>
void BM_constweights_qens(benchmark::State& state) {
  auto st = qens_state(Model);
  const CurveData& d = st->data;
  ParVec& p = st->setup.p.par;
  auto weights = Model == 112 ? &difrot_weights : &difrotconf_weights;
  auto at = Model == 112 ? &difrot_at : &difrotconf_at;
  std::vector<RotWeights> w;
  for (int i = 1; i <= kSpectra; ++i) w.push_back(weights(model_detail::context(i, st->setup, d, st->cache, testing::quiet_platform()), p));
  for (auto _ : state) {
    double chi = 0;
    for (int i = 1; i <= kSpectra; ++i) {
      const EvalContext ec = model_detail::context(i, st->setup, d, st->cache, testing::quiet_platform());
      for (int j = -kHalf; j <= kPoints + kHalf; ++j) {
        double t = 0;
        at(w[static_cast<std::size_t>(i - 1)], ec, d.xc(i, j), t, p);
        st->cache.yconv(j) = t;
      }
      for (int k = 1; k <= kPoints; ++k) {
        double y = 0;
        model_detail::conv(i, st->cache, k, d, y, p, Model);
        const double r = d.yi(i, k) - y;
        chi += r * r / (d.sigmae(i, k) * d.sigmae(i, k));
      }
    }
    benchmark::DoNotOptimize(chi);
  }
  state.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(kSpectra * kPoints),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_compara_101);
BENCHMARK(BM_hand_101);
BENCHMARK(BM_compara_110);
BENCHMARK(BM_compara_114);
BENCHMARK(BM_compara_125cf);
BENCHMARK(BM_hand_125cf);
BENCHMARK(BM_cf_101<false>)->Name("BM_cf_101_resolved");
BENCHMARK(BM_cf_101<true>)->Name("BM_cf_101_narrow");
BENCHMARK(BM_cf_110<false>)->Name("BM_cf_110_resolved");
BENCHMARK(BM_cf_110<true>)->Name("BM_cf_110_narrow");
BENCHMARK(BM_cf_123<false>)->Name("BM_cf_123_resolved");
BENCHMARK(BM_cf_123<true>)->Name("BM_cf_123_narrow");
BENCHMARK(BM_cf_125<false>)->Name("BM_cf_125_resolved");
BENCHMARK(BM_cf_125<true>)->Name("BM_cf_125_narrow");
BENCHMARK(BM_compara_qens<112>)->Name("BM_compara_112c");
BENCHMARK(BM_constweights_qens<112>)->Name("BM_constweights_112c");
BENCHMARK(BM_compara_qens<120>)->Name("BM_compara_120c");
BENCHMARK(BM_constweights_qens<120>)->Name("BM_constweights_120c");

}  // namespace
}  // namespace zarpel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zarpel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* model : {"101", "125cf"}) {
    const double mine = reporter.per_iteration(std::string("BM_compara_") + model);
    const double hand = reporter.per_iteration(std::string("BM_hand_") + model);
    if (mine > 0 && hand > 0) {
      std::printf("ratio compara/hand-written, model %s: %.3f (target <= 1.15)\n", model, mine / hand);
    }
  }
  for (const char* model : {"101", "110", "123", "125"}) {
    const double narrow = reporter.per_iteration(std::string("BM_cf_") + model + "_narrow");
    const double resolved = reporter.per_iteration(std::string("BM_cf_") + model + "_resolved");
    if (narrow > 0 && resolved > 0) {
      std::printf("ratio narrow/resolved lines, model %s \"cf\": %.3f (target <= 1.3)\n", model, narrow / resolved);
    }
  }
  for (const char* model : {"112c", "120c"}) {
    const double mine = reporter.per_iteration(std::string("BM_compara_") + model);
    const double given = reporter.per_iteration(std::string("BM_constweights_") + model);
    if (mine > 0 && given > 0) {
      std::printf("ratio compara/weights as constants, model %s: %.3f (target <= 1.3)\n", model, mine / given);
    }
  }
  benchmark::Shutdown();
  return 0;
}
