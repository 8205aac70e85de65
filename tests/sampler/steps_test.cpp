// The one-parameter and all-parameter steps (varpar 0 and 1): the prior each step kind
// states is the one the chain samples, against exact means in closed form or by
// quadrature; the steps never outgrow the range nor leave a value outside its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "sampler/chain_detail.h"
#include "sampler/fixture.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::one_point_state;
using testing::set_fitted;

// Batch means of the watched parameters after the burn-in, and any value seen outside
// its limits.
class Means final : public ChainObserver {
 public:
  static constexpr int kBatches = 40;
  Means(const RunState& st, std::vector<int> watched, int burnin)
      : st_(st), watched_(std::move(watched)), burnin_(burnin) {
    per_batch_ = (st.setup.ncycles - burnin) / kBatches;
    sums_.assign(watched_.size() * kBatches, 0.0);
  }
  void cycle() override {
    const auto& p = st_.setup.p;
    for (int i = 1; i <= st_.setup.npar; ++i)
      if (!(p.par(i) >= p.parmin(i) && p.par(i) <= p.parmax(i))) ++outside;
    const int c = st_.chain.icycle;
    if (c <= burnin_) return;
    const int b = (c - burnin_ - 1) / per_batch_;
    if (b >= kBatches) return;
    for (std::size_t k = 0; k < watched_.size(); ++k) sums_[k * kBatches + static_cast<std::size_t>(b)] += p.par(watched_[k]);
  }
  void estimate(std::size_t k, double& mean, double& se) const {
    double sum = 0.0, ss = 0.0;
    for (int b = 0; b < kBatches; ++b) sum += sums_[k * kBatches + static_cast<std::size_t>(b)] / per_batch_;
    mean = sum / kBatches;
    for (int b = 0; b < kBatches; ++b) {
      const double m = sums_[k * kBatches + static_cast<std::size_t>(b)] / per_batch_;
      ss += (m - mean) * (m - mean);
    }
    se = std::sqrt(ss / (kBatches - 1) / kBatches);
  }
  long long outside = 0;

 private:
  const RunState& st_;
  std::vector<int> watched_;
  int burnin_, per_batch_ = 1;
  std::vector<double> sums_;
};

// Simpson's rule on [a, b] with n (even) intervals.
template <class F>
double simpson(F f, double a, double b, int n = 20000) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int k = 1; k < n; ++k) s += f(a + k * h) * (k % 2 == 1 ? 4.0 : 2.0);
  return s * h / 3.0;
}

// The mean of x under density w(x) on [a, b], by quadrature.
template <class W>
double quadrature_mean(W w, double a, double b) {
  return simpson([&](double x) { return x * w(x); }, a, b) / simpson(w, a, b);
}

// The misfit is p1^2 (one point at x = 0 of the polynomial model): at T = 1 p1 has the
// likelihood exp(-p1^2 / 2) and p2, p3 are flat between their limits. The stated
// priors: "p" proportional to 1/x^2, "l" uniform in log10 x. Exact means:
//   flat "p" on [1, 3]: 1.5 ln 3;  flat "l" on [1, 100]: 99 / ln 100;
//   p1 "p" on [0.5, 2.5]: density exp(-x^2/2) / x^2;  p1 "l" on [0.1, 3]: exp(-x^2/2) / x.
// Regression: the "p" step once had no Hastings factor (its mean drifted with the
// step size) and "l" was reflected in the value (piling up above its lower limit).
TEST(StepKinds, OneAndAllParameterStepsSampleTheStatedPriorExactly) {
  const double flat_p = 1.5 * std::log(3.0);
  const double flat_l = 99.0 / std::log(100.0);
  const double gauss_p = quadrature_mean([](double x) { return std::exp(-0.5 * x * x) / (x * x); }, 0.5, 2.5);
  const double gauss_l = quadrature_mean([](double x) { return std::exp(-0.5 * x * x) / x; }, 0.1, 3.0);
  struct Moved {
    int ip;
    const char* kind;
    double start, lo, hi, move, exact;
  };
  struct Case {
    const char* name;
    int varpar;
    std::vector<Moved> moved;
  };
  const Case cases[] = {
      {"one: flat p, small step", 0, {{2, "p", 2.0, 1.0, 3.0, 0.5, flat_p}}},
      {"one: flat p, step near 1", 0, {{2, "p", 2.0, 1.0, 3.0, 0.95, flat_p}}},
      {"one: flat l, a decade", 0, {{2, "l", 10.0, 1.0, 100.0, 1.0, flat_l}}},
      {"one: p with likelihood", 0, {{1, "p", 1.0, 0.5, 2.5, 0.6, gauss_p}}},
      {"one: l with likelihood", 0, {{1, "l", 1.0, 0.1, 3.0, 1.0, gauss_l}}},
      {"one: two kinds together", 0, {{1, "p", 1.0, 0.5, 2.5, 0.8, gauss_p}, {2, "l", 10.0, 1.0, 100.0, 1.5, flat_l}}},
      {"all: flat p and flat l", 1, {{2, "p", 2.0, 1.0, 3.0, 1.2, flat_p}, {3, "l", 10.0, 1.0, 100.0, 2.0, flat_l}}},
      {"all: p with likelihood", 1, {{1, "p", 1.0, 0.5, 2.5, 1.0, gauss_p}, {2, "p", 2.0, 1.0, 3.0, 0.8, flat_p}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = one_point_state(3);
    FitSetup& s = st->setup;
    std::vector<int> watched;
    for (const Moved& m : c.moved) {
      s.p.logpar(m.ip) = m.kind;
      s.p.par(m.ip) = m.start;
      s.p.parmin(m.ip) = m.lo;
      s.p.parmax(m.ip) = m.hi;
      s.p.move(m.ip) = m.move;
      watched.push_back(m.ip);
    }
    st->setup.p.nparfit = 0;
    for (int i : watched) s.p.parfit(++s.p.nparfit) = i;
    s.T = 1.0;
    s.varpar = c.varpar;
    s.factor = 0.3;
    s.ncycles = 400000;
    s.nwrite = 100000;
    Means means(*st, watched, s.ncycles / 10);
    FakePlatform fp;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    run_chain(*st, fp.pf, means);
    EXPECT_EQ(means.outside, 0);  // a jump of 0.95 can pass both limits in ln: it stays
    for (std::size_t k = 0; k < c.moved.size(); ++k) {
      double mean = 0, se = 0;
      means.estimate(k, mean, se);
      EXPECT_NEAR(mean, c.moved[k].exact, 4.5 * se) << "p" << c.moved[k].ip << " se " << se;
      EXPECT_LT(se, 0.01 * c.moved[k].exact) << "p" << c.moved[k].ip;
    }
  }
}

// A parameter that hardly changes the misfit (p2 at x = 0.001, limits [0, 30]) is
// accepted nearly every time: its "a" step adapts upwards by the largest factor at
// every write step. Regression: it grew without bound (a median of 1e7 for a
// parameter limited to [0, 30], a "DANGER" line at nearly every cycle, the value left
// outside). The step stops at the range; no value leaves the limits.
TEST(StepAdaptation, NeverWiderThanTheRangeNorOutsideTheLimits) {
  for (const int varpar : {0, 1}) {
    SCOPED_TRACE(varpar);
    auto st = one_point_state(3);
    FitSetup& s = st->setup;
    st->data.xi(1, 1) = 0.001;
    s.p.logpar(2) = "a";
    s.p.par(2) = 15.0;
    s.p.parmin(2) = 0.0;
    s.p.parmax(2) = 30.0;
    s.p.move(2) = 1.0;
    set_fitted(*st, {2});
    s.T = 1.0;
    s.varpar = varpar;
    s.factor = 0.05;
    s.ncycles = 5000;
    s.nwrite = 100;
    Means means(*st, {2}, 0);
    FakePlatform fp;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    run_chain(*st, fp.pf, means);
    EXPECT_EQ(means.outside, 0);
    EXPECT_EQ(fp.term.screen().find("DANGER"), std::string::npos);
    EXPECT_GT(s.p.move(2), 10.0);  // it did grow
    EXPECT_LE(s.p.move(2), 30.0);
  }
}

// The cap is the range the value keeps: an equality group's narrower limits count.
TEST(StepAdaptation, CapIsTheRangeItsEqualityGroupKeeps) {
  auto st = one_point_state(3);
  FitSetup& s = st->setup;
  s.p.logpar(1) = "a";
  s.p.move(1) = 50.0;
  s.p.parmin(1) = -100.0;
  s.p.parmax(1) = 100.0;
  s.p.parmin(3) = -2.0;
  s.p.parmax(3) = 6.0;
  set_fitted(*st, {1});
  s.nig = 1;
  s.ign(1) = 2;
  s.parig(1, 1) = 1;
  s.parig(1, 2) = 3;
  s.T = 1.0;
  s.factor = 0.05;
  s.nwrite = 10;
  st->chain.noutpar(1, 1) = 10;  // every cycle of the interval went downhill
  st->chain.noutcome[1] = 10;
  detail::adapt_moves(*st);
  EXPECT_EQ(s.p.move(1), 8.0);
}

}  // namespace
}  // namespace zarpel
