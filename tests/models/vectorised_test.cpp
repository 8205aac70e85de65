// The range forms of the line shapes against their point routines, and the vector
// exponential against std::exp. Without an exponential the two forms must agree to
// the bit; with one, within 2 units in the last place. The guards (zero widths and
// divisors, NaN, a function index outside the model's range) must act alike.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/model_call.h"
#include "models/simplefunctions.h"
#include "models/vectorised.h"

namespace zarpel {
namespace {

using testing::ec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units in the last place between two doubles (0 for two NaNs; the
// largest value for a NaN against a number).
std::uint64_t ulps(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  if (a == b) return 0;
  auto key = [](double v) {
    const auto u = std::bit_cast<std::int64_t>(v);
    return u < 0 ? std::numeric_limits<std::int64_t>::min() - u : u;  // monotone in v
  };
  const std::int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<std::uint64_t>(ka - kb) : static_cast<std::uint64_t>(kb - ka);
}

TEST(VectorExp, WithinOneUlpOfStdExpAndTheSameLimits) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-745.2, 709.78);
  std::vector<double> x(100003);
  for (double& v : x) v = u(rng);
  // Edges of the range, and the arguments the Gaussians meet most.
  for (double v : {0.0, -0.0, -1e-300, 1e-300, -0.5, -1.0, -20.0, -40.0, -700.0, -708.39, -708.4, -740.0,
                   -745.0, -745.13, 709.0, 709.78})
    x.push_back(v);
  std::vector<double> y(x.size());
  exp_range(x.data(), static_cast<int>(x.size()), y.data());
  std::uint64_t worst = 0;
  double at = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const std::uint64_t d = ulps(y[j], std::exp(x[j]));
    if (d > worst) worst = d, at = x[j];
  }
  EXPECT_LE(worst, 1u) << "at x = " << at;
  struct Limit {
    double x, want;
  };
  const Limit limits[] = {{0.0, 1.0}, {-0.0, 1.0},   {-745.2, 0.0}, {-746.0, 0.0}, {-1000.0, 0.0},
                          {-1e300, 0.0}, {-kInf, 0.0}, {709.8, kInf}, {1000.0, kInf}, {kInf, kInf}};
  for (const Limit& l : limits) {
    double y1 = -1;
    exp_range(&l.x, 1, &y1);
    EXPECT_EQ(y1, l.want) << "exp(" << l.x << ")";
    EXPECT_EQ(y1, std::exp(l.x)) << "exp(" << l.x << ")";
  }
  double nan_y = 0;
  exp_range(&kNaN, 1, &nan_y);
  EXPECT_TRUE(std::isnan(nan_y));
}

// Against the exact value (long double expl, 11 more bits): within 0.6 units in the
// last place wherever the result is normal, over the whole range, densest where the
// Gaussians' arguments lie, and on both sides of the arguments where the exponent
// field alone can no longer take 2^m (the results near overflow and underflow).
TEST(VectorExp, WithinSixTenthsOfAUlpOfTheExactValue) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> whole(-708.39, 709.78), gauss(-40.0, 0.0), edges(-1.0, 1.0);
  std::vector<double> x;
  for (int k = 0; k < 600000; ++k) x.push_back(whole(rng));
  for (int k = 0; k < 300000; ++k) x.push_back(gauss(rng));
  for (int k = 0; k < 100000; ++k) x.push_back((k % 2 ? 708.5 : -707.5) + edges(rng));
  std::vector<double> y(x.size());
  exp_range(x.data(), static_cast<int>(x.size()), y.data());
  double worst = 0, at = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const long double e = std::exp(static_cast<long double>(x[j]));
    if (e < std::numeric_limits<double>::min()) continue;  // subnormal: the test above
    int ex = 0;
    std::frexp(e, &ex);
    const double err = static_cast<double>(std::fabs((static_cast<long double>(y[j]) - e) / std::ldexp(1.0L, ex - 53)));
    if (err > worst) worst = err, at = x[j];
  }
  EXPECT_LT(worst, 0.6) << "at x = " << at;
  std::printf("vector exp: largest error %.4f units in the last place, at x = %.17g\n", worst, at);
}

using PointFn = std::function<void(const EvalContext&, double, double&, ParVec&)>;
using RangeFn = void (*)(const EvalContext&, const double*, int, double*, ParVec&);

template <auto F>
PointFn point() {
  return [](const EvalContext& c, double x, double& y, ParVec& p) { F(c, x, y, p); };
}

struct Case {
  const char* name;
  PointFn point;
  RangeFn range;
  int i;                    // function index
  std::vector<double> par;  // p1, p2, ...
  double x0, x1;            // x range of the points
  std::uint64_t tolerance;  // ulps allowed: 0 without an exponential, 2 with one
};

// Typical fits of each model; the parameters are then shaken at random.
std::vector<Case> cases() {
  return {
      {"poli 100", point<&poli>(), &poli_range, 1, {1.5, -0.2, 0.03, 1e-3, -2e-4, 1e-5, 0, 3e-7, -1e-8, 2e-10}, -8, 8, 0},
      {"gauss 101", point<&gauss>(), &gauss_range, 1, {12, 0.08, -6e-4, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}, 0, 100, 2},
      {"gaussl 102", point<&gaussl>(), &gaussl_range, 1, {1.0, -1.2, -3.0, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}, 0, 100, 2},
      {"lorentz 103", point<&lorentz>(), &lorentz_range, 1,
       {1, 0.1, 0.01, 5, -2, 0.3, 4, -1, 0.5, 3, 0, 0.2, 2, 1, 0.8, 1, 2, 0.1}, -5, 5, 0},
      {"l2 110 function 3", point<&l2>(), &l2_range, 3,
       {2, 0.1, -0.2, 60, 60, 60, 0, 0, 0.6, 0.6, 0.65, 0, 0, 0.08, 0.15, 0.25, 0, 0, 0.45, 0.6, 0.8, 0, 0, 0.02, 0.03, 0.01, 0, 0},
       -2, 2, 0},
      {"lll 115", point<&lll>(), &lll_range, 1, {0.05, -0.3, 1.2, 2, -3, 1, 0.01}, -4, 4, 0},
      {"gll 116", point<&gll>(), &gll_range, 1, {0.05, 0.3, -1.2, 2, 3, 1, 0.01}, -4, 4, 2},
      {"kink 117 function 2", point<&kink>(), &kink_range, 2, {1.0, 0, 0.5, 2, 0, 0, 0.1, 0.2, 0.3, 0.4}, -3, 3, 0},
      {"dll 122", point<&dll>(), &dll_range, 1, {0.05, 0.4, 3, 2, 1, 0.0002}, -0.01, 0.01, 0},
      {"gvv 123", point<&gvv>(), &gvv_range, 1, {0.05, 0.2, 0.8, 3, 0.4, 0.7, 0.1}, -3, 3, 2},
      {"sebtest 124", point<&sebtest>(), &sebtest_range, 1, {0.2, 0.1, 0.05}, -3, 3, 0},
      {"lxlxl 125", point<&lxlxl>(), &lxlxl_range, 1, {0.05, 0.2, 0.8, 3, 0.4, 0.7, 0.1}, -3, 3, 0},
  };
}

ParVec to_par(const std::vector<double>& v) {
  ParVec p;
  p.fill(0.0);
  for (std::size_t n = 0; n < v.size(); ++n) p(static_cast<int>(n) + 1) = v[n];
  return p;
}

// The range form over n points against the point routine at each; returns the worst
// distance in ulps. `yinit` is what y holds before the call (untouched values must stay).
std::uint64_t compare(const Case& c, const ParVec& par, const std::vector<double>& x, double yinit,
                      std::string* where = nullptr) {
  const int npar = c.name == std::string("lorentz 103") ? 18 : static_cast<int>(c.par.size());
  const EvalContext e = ec(c.i, npar);
  std::vector<double> want(x.size(), yinit), got(x.size(), yinit);
  ParVec pw = par, pg = par;
  for (std::size_t j = 0; j < x.size(); ++j) c.point(e, x[j], want[j], pw);
  c.range(e, x.data(), static_cast<int>(x.size()), got.data(), pg);
  std::uint64_t worst = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const std::uint64_t d = ulps(got[j], want[j]);
    if (d > worst) {
      worst = d;
      if (where) *where = "x = " + std::to_string(x[j]) + ": " + std::to_string(got[j]) + " vs " + std::to_string(want[j]);
    }
  }
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(std::bit_cast<std::uint64_t>(pg(n)), std::bit_cast<std::uint64_t>(pw(n))) << c.name << " par(" << n << ")";
  return worst;
}

TEST(VectorModels, AgreeWithTheirPointRoutines) {
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> shake(0.7, 1.3);
  for (const Case& c : cases()) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<double> v = c.par;
      if (trial > 0)
        for (double& p : v) p *= shake(rng);
      // 1001 points: not a whole number of vectors on any instruction set.
      std::vector<double> x(1001);
      for (std::size_t j = 0; j < x.size(); ++j) x[j] = c.x0 + (c.x1 - c.x0) * static_cast<double>(j) / 1000.0;
      std::string where;
      const std::uint64_t worst = compare(c, to_par(v), x, -7.0, &where);
      EXPECT_LE(worst, c.tolerance) << c.name << ", trial " << trial << ", " << where;
      if (worst > c.tolerance) break;
    }
  }
}

// Every model over short runs (1 to 17 points), so each partial vector is met.
TEST(VectorModels, ShortRunsAndPartialVectors) {
  for (const Case& c : cases()) {
    for (int n = 1; n <= 17; ++n) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (int j = 0; j < n; ++j) x[static_cast<std::size_t>(j)] = c.x0 + (c.x1 - c.x0) * j / 17.0;
      EXPECT_LE(compare(c, to_par(c.par), x, -7.0), c.tolerance) << c.name << ", " << n << " points";
    }
  }
}

// The guards: zero widths, zero or NaN parameters, NaN and infinite x, and function
// indices the model does not serve must give what the point routine gives, NaN for
// NaN and 0 for 0.
TEST(VectorModels, GuardsActAsInThePointRoutines) {
  const std::vector<double> xs = {-1.0, -0.001, 0.0, 0.0005, 0.01, 2.0, kNaN, kInf, -kInf, 1e300};
  for (const Case& base : cases()) {
    for (std::size_t k = 0; k < base.par.size(); ++k) {
      for (double special : {0.0, kNaN, -0.0, kInf}) {
        std::vector<double> v = base.par;
        v[k] = special;
        Case c = base;
        SCOPED_TRACE(std::string(c.name) + ", p" + std::to_string(k + 1) + " = " + std::to_string(special));
        std::string where;
        EXPECT_LE(compare(c, to_par(v), xs, -7.0, &where), c.tolerance) << where;
      }
    }
    for (int i : {0, 6, 10}) {  // outside 1..5 for 110 and 117: y untouched
      Case c = base;
      c.i = i;
      EXPECT_EQ(compare(c, to_par(c.par), xs, -7.0), 0u) << c.name << ", function " << i;
    }
  }
}

TEST(VectorModels, RunOnTheBestInstructionSetOfTheProcessor) {
  const std::string t = vector_target();
  EXPECT_FALSE(t.empty());
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_NE(t, "SSE2");
    EXPECT_NE(t, "SSSE3");
    EXPECT_NE(t, "SSE4");
  }
#endif
}

}  // namespace
}  // namespace zarpel

namespace zarpel {
namespace {

// The term cache of the background-plus-peaks models over a long chain of random
// moves, as the sampler makes them: mostly one parameter, sometimes two (an equality
// group or an ordering relation), sometimes all; rejected moves put the old values
// back; two functions on different x alternate, and the x values of one change in
// place half way. Every evaluation through the cache must give the misfit of a full
// evaluation with an empty cache within 1e-12 (relative); in fact the values agree to
// the bit, as the terms are summed in the order of the full evaluation.
TEST(TermCache, LongChainOfRandomMovesMatchesTheFullEvaluation) {
  struct Model {
    const char* name;
    RangeFn range;
    std::vector<double> start;
  };
  const std::vector<Model> models = {
      {"gauss 101", &gauss_range, {12, 0.08, -6e-4, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}},
      {"gaussl 102", &gaussl_range, {1.0, -1.2, -3.0, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}},
      {"lorentz 103", &lorentz_range, {1, 0.1, 0.01, 5, 20, 0.3, 4, 40, 0.5, 3, 60, 0.2, 2, 70, 0.8, 1, 90, 0.1}},
  };
  for (const Model& m : models) {
    SCOPED_TRACE(m.name);
    const int npar = static_cast<int>(m.start.size());
    testing::ModelCall call;
    std::vector<double> x1(1000), x2(777), data1(1000), data2(777);
    for (std::size_t j = 0; j < x1.size(); ++j) x1[j] = 0.05 + 0.1 * static_cast<double>(j);
    for (std::size_t j = 0; j < x2.size(); ++j) x2[j] = 3.0 + 0.12 * static_cast<double>(j);
    ParVec par = to_par(m.start);
    m.range(call.at(1, npar), x1.data(), 1000, data1.data(), par);
    m.range(call.at(2, npar), x2.data(), 777, data2.data(), par);
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto misfit = [](const std::vector<double>& y, const std::vector<double>& d) {
      double s = 0;
      for (std::size_t j = 0; j < y.size(); ++j) s += (d[j] - y[j] + 0.3) * (d[j] - y[j] + 0.3);
      return s;
    };
    auto empty = std::make_unique<ModelCache>();
    int mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
      if (step == 1500)
        for (double& v : x1) v += 0.01;  // the data of function 1 change in place
      const ParVec old = par;
      const double r = u(rng);
      const int moves = r < 0.85 ? 1 : r < 0.95 ? 2 : npar;
      for (int k = 0; k < moves; ++k) {
        const int p = moves == npar ? k + 1 : 1 + static_cast<int>(u(rng) * npar);
        par(p) *= 1.0 + 0.02 * (u(rng) - 0.5);
      }
      const int i = step % 2 == 0 ? 1 : 2;
      const std::vector<double>& x = i == 1 ? x1 : x2;
      const std::vector<double>& d = i == 1 ? data1 : data2;
      std::vector<double> cached(x.size()), full(x.size());
      ParVec pc = par, pf = par;
      m.range(call.at(i, npar), x.data(), static_cast<int>(x.size()), cached.data(), pc);
      empty->peaks.fn.fill(PeakTermCache::Function{});  // forgets every term
      const EvalContext fresh{i, npar, call.z.data(), call.fake.pf, *empty};
      m.range(fresh, x.data(), static_cast<int>(x.size()), full.data(), pf);
      const double a = misfit(cached, d), b = misfit(full, d);
      EXPECT_LE(std::fabs(a - b), 1e-12 * std::fabs(b)) << "step " << step;
      for (std::size_t j = 0; j < x.size(); ++j) mismatches += ulps(cached[j], full[j]) != 0;
      if (u(rng) > 0.3) par = old;  // rejected: the old values come back
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace zarpel
