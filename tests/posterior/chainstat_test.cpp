// Every-cycle statistics and convergence diagnostics, checked against answers known
// apart from the code: direct autocorrelation sums, the closed-form
// autocorrelation time of an AR(1) process, hand-computed split-Rhat and quantiles,
// two-pass means over every state, and the chain file of the same chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/outfiles.h"
#include "fakes.h"
#include "posterior/chainstat.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"
#include "sampler/sampler.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::posterior::line_fit_state;
using testing::posterior::numbers;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;

constexpr double kTight = 1e-12;  // relative, for sums of a few thousand terms

std::vector<double> ar1(double rho, std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(n);
  double v = normal(gen) / std::sqrt(1.0 - rho * rho);  // started in the stationary law
  for (auto& e : x) {
    e = v;
    v = rho * v + normal(gen);
  }
  return x;
}

ChainStats::Values values_with(int ip, double v) {
  ChainStats::Values par;
  par(ip) = v;
  return par;
}

// ---------------------------------------------------------------- the at-limit rule

// The rule in the space the step kind moves in: the 2.5 % quantile closer to parmin
// than 5 % of the 95 % interval, both measured there (log10 for "l", ln for "p").
// Closed forms: quantiles 2 and 1000 over a limit 1 are 0.301 decades from it against
// an interval of 2.699 decades (not at it), but 1 against 998 in the value (at it).
// Regression: an "l" parameter was judged in the value, so a quantile a decade or more
// above the limit was flagged.
TEST(ChainStatAtLimit, JudgedInTheSpaceTheStepKindMovesIn) {
  const auto quantiles = [](double lo, double hi) {
    ParStat q;
    q.q = {lo, lo, 0.5 * (lo + hi), hi, hi};
    return q;
  };
  struct Case {
    const char* what;
    StepSpace sp;
    double q0, q4, parmin, parmax;
    bool lower, upper;
  };
  const Case cases[] = {
      {"value: 2..1000 over 1", StepSpace::linear, 2, 1000, 1, 1e6, true, false},
      {"log10: 2..1000 over 1", StepSpace::log10, 2, 1000, 1, 1e6, false, false},
      {"ln: 2..1000 over 1", StepSpace::ln, 2, 1000, 1, 1e6, false, false},
      // log10(1.3) = 0.114 < 0.05 x log10(1000 / 1.3) = 0.144
      {"log10: 1.3..1000 over 1", StepSpace::log10, 1.3, 1000, 1, 1e6, true, false},
      // log10(1.5) = 0.176 > 0.05 x log10(1000 / 1.5) = 0.141
      {"log10: 1.5..1000 over 1", StepSpace::log10, 1.5, 1000, 1, 1e6, false, false},
      // The upper limit 1100 is 0.041 decades above 1000 < 0.05 x 2.699
      {"log10: upper 1100", StepSpace::log10, 2, 1000, 1, 1100, false, true},
      {"value: upper 1100 is 100 < 49.9 no", StepSpace::linear, 2, 1000, -1e6, 1100, false, false},
      // Negative values: |x| runs the other way, the rule does not.
      {"log10: -1000..-2 under -1", StepSpace::log10, -1000, -2, -1e6, -1, false, false},
      {"log10: -1000..-1.3 under -1", StepSpace::log10, -1000, -1.3, -1e6, -1, false, true},
      // A limit at 0 is infinitely far in log10: the value rule would flag it.
      {"log10: limit 0", StepSpace::log10, 0.01, 10, 0, 100, false, false},
      {"value: limit 0", StepSpace::linear, 0.01, 10, 0, 100, true, false},
  };
  for (const Case& c : cases) {
    const ParStat q = quantiles(c.q0, c.q4);
    EXPECT_EQ(at_lower_limit(q, c.parmin, c.sp), c.lower) << c.what;
    EXPECT_EQ(at_upper_limit(q, c.parmax, c.sp), c.upper) << c.what;
  }
}

// The rule of a parameter of a run: its kind's space and the limits its equality
// groups keep.
TEST(ChainStatAtLimit, ReadsEveryGroupMembersLimits) {
  FitSetup s;
  s.npar = 3;
  for (int i = 1; i <= 3; ++i) {
    s.p.logpar(i) = "n";
    s.p.parmin(i) = -10.0;
    s.p.parmax(i) = 10.0;
  }
  s.p.logpar(2) = "l";
  s.p.parmin(2) = 1.0;
  s.p.parmin(3) = -0.5;
  s.p.parmax(3) = 0.4;
  s.nig = 1;
  s.ign(1) = 2;
  s.parig(1, 1) = 1;
  s.parig(1, 2) = 3;
  ParStat q;
  q.ip = 1;
  q.q = {-0.45, -0.3, 0.0, 0.2, 0.38};  // against 0.4, the second member's upper limit
  LimitSides at = at_limits(s, q);
  EXPECT_FALSE(at.lower);
  EXPECT_TRUE(at.upper);
  EXPECT_EQ(at.limits.lo, -0.5);
  EXPECT_EQ(at.limits.hi, 0.4);
  q.ip = 2;
  q.q = {2.0, 5.0, 6.0, 8.0, 9.0};  // 0.30 decades above 1 against 0.65: free in log10
  at = at_limits(s, q);
  EXPECT_FALSE(at.lower);
  EXPECT_FALSE(at.upper);
}

// ---------------------------------------------------------------- estimators

TEST(ChainStatAutocorrelation, MatchesDirectSumsWithoutWrapAround) {
  const std::vector<double> x = ar1(0.7, 300, 5);
  const std::vector<double> rho = chainstat::autocorrelation(x);
  ASSERT_EQ(rho.size(), x.size());
  double m = 0.0;
  for (double v : x) m += v;
  m /= double(x.size());
  double c0 = 0.0;
  for (double v : x) c0 += (v - m) * (v - m);
  for (std::size_t t : {0u, 1u, 5u, 50u, 299u}) {
    double ct = 0.0;
    for (std::size_t i = 0; i + t < x.size(); ++i) ct += (x[i] - m) * (x[i + t] - m);
    EXPECT_NEAR(rho[t], ct / c0, 1e-12) << t;
  }
  // No spread or too few values: no autocorrelation, so tau and Rhat do not exist.
  EXPECT_TRUE(chainstat::autocorrelation(std::vector<double>(10, 3.0)).empty());
  EXPECT_TRUE(chainstat::autocorrelation(std::vector<double>{1.0}).empty());
  EXPECT_TRUE(std::isnan(chainstat::tau_int(std::vector<double>(10, 3.0))));
}

// AR(1) with coefficient rho: tau_int = (1 + rho) / (1 - rho). The estimator's
// standard error is about tau sqrt(2 (2M + 1) / N) with the window M ~ 5 tau (Sokal);
// the check allows four of them.
TEST(ChainStatTau, Ar1ProcessesHitTheirClosedForm) {
  struct Case {
    double rho;
    std::size_t n;
  };
  for (const Case& c : {Case{0.0, 1u << 16}, Case{0.5, 1u << 17}, Case{0.9, 1u << 18}, Case{0.99, 1u << 20}}) {
    const double truth = (1.0 + c.rho) / (1.0 - c.rho);
    const double tau = chainstat::tau_int(ar1(c.rho, c.n, 42));
    const double err = truth * std::sqrt(2.0 * (10.0 * truth + 1.0) / double(c.n));
    EXPECT_NEAR(tau, truth, 4.0 * err) << "rho " << c.rho;
  }
}

TEST(ChainStatRhat, HandComputedSegments) {
  // Four segments of four values: -1 1 -1 1 shifted by 0, 2, 4, 6. Within: s^2 = 4/3;
  // between: B/n = var(0, 2, 4, 6) = 20/3; var+ = 3/4 * 4/3 + 20/3 = 23/3;
  // Rhat = sqrt(23/3 / (4/3)) = sqrt(23/4).
  std::vector<double> x;
  for (double shift : {0.0, 2.0, 4.0, 6.0})
    for (double v : {-1.0, 1.0, -1.0, 1.0}) x.push_back(v + shift);
  EXPECT_NEAR(chainstat::split_rhat(x), std::sqrt(23.0 / 4.0), 1e-15);
  // Equal segments: sqrt((n - 1) / n); a leading remainder (size % 4) is left out.
  std::vector<double> same = {99.0, 99.0};
  for (int s = 0; s < 4; ++s) same.insert(same.end(), {-1.0, 1.0, -1.0, 1.0});
  EXPECT_NEAR(chainstat::split_rhat(same), std::sqrt(3.0 / 4.0), 1e-15);
  EXPECT_TRUE(std::isnan(chainstat::split_rhat(std::vector<double>(7, 1.0))));
  EXPECT_TRUE(std::isnan(chainstat::split_rhat(std::vector<double>(16, 1.0))));
  // A stationary chain agrees with itself.
  EXPECT_NEAR(chainstat::split_rhat(ar1(0.5, 1u << 16, 3)), 1.0, 0.01);
}

TEST(ChainStatQuantile, LinearBetweenOrderStatistics) {
  const std::vector<double> s = {1.0, 2.0, 4.0, 8.0, 16.0};
  struct Case {
    double q, want;
  };
  for (const Case& c : {Case{0.0, 1.0}, Case{0.5, 4.0}, Case{0.625, 6.0}, Case{1.0, 16.0}, Case{0.975, 15.2}})
    EXPECT_NEAR(chainstat::quantile(s, c.q), c.want, 1e-14) << c.q;
  EXPECT_TRUE(std::isnan(chainstat::quantile(std::vector<double>{}, 0.5)));
}

// ---------------------------------------------------------------- the accumulator

// A store of four rows, ten cycles with values 1..10, 20 % burn-in (2 cycles): the
// store keeps cycles 1-4, thins to 2 and 4, then keeps 2 4 6 8, thins to 4 and 8.
TEST(ChainStatStore, ThinningDoublesAndTheBurnInIsLeftOut) {
  ChainStats s;
  const int ip[] = {3};
  s.start(ip, 10, 4);
  for (int c = 1; c <= 10; ++c) s.cycle(c, values_with(3, c));
  EXPECT_EQ(s.thin(), 4);
  EXPECT_EQ(s.rows(), 2u);
  EXPECT_EQ(s.burnin(), 2);
  EXPECT_EQ(s.cycles_used(), 8);
  const std::vector<ParStat> st = s.analyse();
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].ip, 3);
  EXPECT_NEAR(st[0].mean, 6.5, kTight);                // cycles 3..10
  EXPECT_NEAR(st[0].sd, std::sqrt(63.0 / 12.0), kTight);  // population sd of 8 consecutive integers
  EXPECT_NEAR(st[0].q[2], 6.0, kTight);                // median of the stored 4 and 8
}

// Held states: the weighted mean and sd equal the two-pass figures over every cycle's
// state, and the chain's last state counts up to the last cycle.
TEST(ChainStatWeights, EveryCycleCountsItsState) {
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 20000;
  std::vector<double> state(n + 1);
  double v = 0.0;
  for (int c = 1; c <= n; ++c) {
    if (u(gen) < 0.2) v += u(gen) - 0.5 + 0.001;  // held for about 5 cycles on average, drifting
    state[c] = 1000.0 + v;                         // far from 0, to catch cancellation
  }
  ChainStats s;
  const int ip[] = {1, 2};
  s.start(ip, n);
  for (int c = 1; c <= n; ++c) {
    ChainStats::Values par;
    par(1) = state[c];
    par(2) = -2.0 * state[c];
    s.cycle(c, par);
  }
  const int first = n / 5 + 1;
  double m = 0.0;
  for (int c = first; c <= n; ++c) m += state[c];
  m /= n - first + 1;
  double ss = 0.0;
  for (int c = first; c <= n; ++c) ss += (state[c] - m) * (state[c] - m);
  const double sd = std::sqrt(ss / (n - first + 1));
  const std::vector<ParStat> st = s.analyse();
  EXPECT_NEAR(st[0].mean, m, 1e-12 * m);
  EXPECT_NEAR(st[0].sd, sd, 1e-9 * sd);
  EXPECT_NEAR(st[1].mean, -2.0 * m, 2e-12 * m);
  EXPECT_NEAR(st[1].sd, 2.0 * sd, 2e-9 * sd);
  // Thin 1 (the store is large enough): the quantiles are those of every state.
  std::vector<double> all(state.begin() + first, state.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(s.thin(), 1);
  const double levels[] = {0.025, 0.16, 0.50, 0.84, 0.975};
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(st[0].q[j], chainstat::quantile(all, levels[j])) << levels[j];
}

// Sokal's tau by direct sums of the autocovariance, lag by lag: no transform.
double direct_tau(const std::vector<double>& x) {
  const std::size_t n = x.size();
  double m = 0.0;
  for (double v : x) m += v;
  m /= double(n);
  auto cov = [&](std::size_t t) {
    double c = 0.0;
    for (std::size_t i = 0; i + t < n; ++i) c += (x[i] - m) * (x[i + t] - m);
    return c;
  };
  const double c0 = cov(0);
  double tau = 1.0;
  for (std::size_t t = 1; t < n; ++t) {
    tau += 2.0 * cov(t) / c0;
    if (double(t) >= kSokalWindow * tau) break;
  }
  return tau;
}

// The parameters of one analysis share the transforms' plans and buffers: each tau
// must be its own, whatever the scales (here 12 orders of magnitude apart), and a
// window that needs more lags than the short transform holds is still exact.
TEST(ChainStatTau, ParametersSharingTheTransformsKeepTheirOwnTau) {
  const int n = 8000;
  const std::vector<double> a = ar1(0.9, n, 11), b = ar1(0.5, n, 12);
  // A slow wave: its window closes near lag 4700 of the 6400 states used, beyond the
  // 1792 lags that a transform of 8192 holds without wrap-around.
  std::vector<double> c = ar1(0.5, n, 13);
  for (int k = 0; k < n; ++k) c[k] = 0.01 * c[k] + std::sin(2.0 * std::numbers::pi * k / 60000.0);
  ChainStats s;
  const int ip[] = {1, 2, 3};
  s.start(ip, n);
  for (int k = 1; k <= n; ++k) {
    ChainStats::Values par;
    par(1) = 1e6 * a[k - 1];
    par(2) = 3.0 + 1e-6 * b[k - 1];
    par(3) = c[k - 1];
    s.cycle(k, par);
  }
  ASSERT_EQ(s.thin(), 1);
  const std::vector<ParStat> st = s.analyse();
  const std::size_t first = std::size_t(s.burnin());
  const std::vector<double>* series[] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> used(series[k]->begin() + first, series[k]->end());
    const double want = direct_tau(used);
    EXPECT_NEAR(st[k].tau, want, 1e-9 * want) << "parameter " << k + 1;
  }
}

// The parameters go two to a transform. Within a pair, one window closing early must
// keep its tau when the other needs the longer transform, and a partner without spread
// (NaN) must leave the other's tau as it is.
TEST(ChainStatTau, PairsOfParametersWithUnlikePartners) {
  const int n = 8000;
  const std::vector<double> fast = ar1(0.3, n, 21), mid = ar1(0.9, n, 22);
  std::vector<double> wave = ar1(0.5, n, 23);  // window near lag 4700, as above
  for (int k = 0; k < n; ++k) wave[k] = 0.01 * wave[k] + std::sin(2.0 * std::numbers::pi * k / 60000.0);
  ChainStats s;
  const int ip[] = {1, 2, 3, 4};
  s.start(ip, n);
  for (int k = 1; k <= n; ++k) {
    ChainStats::Values par;
    par(1) = 1e9 * fast[k - 1];
    par(2) = 1e-6 * wave[k - 1];
    par(3) = mid[k - 1];
    par(4) = 2.5;
    s.cycle(k, par);
  }
  const std::vector<ParStat> st = s.analyse();
  const std::size_t first = std::size_t(s.burnin());
  const std::vector<double>* series[] = {&fast, &wave, &mid};
  for (int k = 0; k < 3; ++k) {
    const double want = direct_tau(std::vector<double>(series[k]->begin() + first, series[k]->end()));
    EXPECT_NEAR(st[k].tau, want, 1e-9 * want) << "parameter " << k + 1;
  }
  EXPECT_TRUE(std::isnan(st[3].tau));
}

// Negatively correlated chains: Sokal's sum can go near 0 or below it (an alternating
// chain gives tau = -1, four states of a short run once an ESS of 4e16). tau is held at
// 1/log10(N), so the ESS is at most N log10(N); a chain above the bound keeps its tau.
TEST(ChainStatTau, NegativeCorrelationsCapTheEssAtNLog10N) {
  const int n = 1000;
  const std::vector<double> neg = ar1(-0.9, n, 31), pos = ar1(0.5, n, 32);
  ChainStats s;
  const int ip[] = {1, 2, 3};
  s.start(ip, n);
  for (int k = 1; k <= n; ++k) {
    ChainStats::Values par;
    par(1) = k % 2 == 0 ? 1.0 : -1.0;
    par(2) = neg[k - 1];
    par(3) = pos[k - 1];
    s.cycle(k, par);
  }
  const std::vector<ParStat> st = s.analyse();
  const double used = double(s.rows_used());
  ASSERT_EQ(used, 800.0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_DOUBLE_EQ(st[k].tau, 1.0 / std::log10(used)) << "parameter " << k + 1;
    EXPECT_NEAR(st[k].ess, used * std::log10(used), 1e-9 * used) << "parameter " << k + 1;
  }
  const std::vector<double> used3(pos.begin() + s.burnin(), pos.end());
  EXPECT_NEAR(st[2].tau, direct_tau(used3), 1e-9);
}

// The thinned store keeps tau in cycles: an AR(1) of tau 199 over 2 000 000 cycles in
// the store of 65536 rows, thinned to every 32nd cycle (which biases the AR(1) figure
// by 1 %, well inside the allowance).
TEST(ChainStatTau, ThinnedStoreReportsCycles) {
  const double rho = 0.99, truth = (1.0 + rho) / (1.0 - rho);
  const int n = 2000000;
  const std::vector<double> x = ar1(rho, n, 7);
  ChainStats s;
  const int ip[] = {1};
  s.start(ip, n);
  ChainStats::Values par;
  for (int c = 1; c <= n; ++c) {
    par(1) = x[static_cast<std::size_t>(c - 1)];
    s.cycle(c, par);
  }
  EXPECT_EQ(s.thin(), 32);
  EXPECT_EQ(s.capacity(), kStoreRows);
  const ParStat p = s.analyse()[0];
  const double rows = double(s.rows_used());
  const double tau_thin = truth / 32.0;
  EXPECT_NEAR(p.tau, truth, 4.0 * truth * std::sqrt(2.0 * (10.0 * tau_thin + 1.0) / rows));
  EXPECT_NEAR(p.ess, s.cycles_used() / p.tau, 1e-9 * p.ess);
  EXPECT_NEAR(p.rhat, 1.0, 0.05);
}

// A chain stopped by the convergence test before the planned burn-in was over: the
// burn-in becomes 20 % of the cycles run and the figures come from the store.
TEST(ChainStatStore, AChainStoppedInsideTheBurnInUsesTheStore) {
  ChainStats s;
  const int ip[] = {1};
  s.start(ip, 1000);
  for (int c = 1; c <= 100; ++c) s.cycle(c, values_with(1, c));
  EXPECT_EQ(s.burnin(), 20);
  const ParStat p = s.analyse()[0];
  EXPECT_NEAR(p.mean, 60.5, kTight);                        // cycles 21..100
  EXPECT_NEAR(p.sd, std::sqrt(80.0 * 81.0 / 12.0), kTight);  // sample sd of 80 consecutive integers
  // No cycle at all: nothing exists.
  s.start(ip, 1000);
  const ParStat none = s.analyse()[0];
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.q[2]) && std::isnan(none.tau));
}

// ---------------------------------------------------------------- the run-state hooks

TEST(ChainStatFile, NameFollowsTheParstatFolderRule) {
  auto st = line_fit_state();
  struct Case {
    const char* folder;
    const char* name;
  };
  for (const Case& c : {Case{"pelotudo", "chainstat.dat"}, Case{"t300", "t300/chainstat.dat"},
                        Case{"T300", "T300/chainstat.dat"}, Case{"run42xyz", "run4/chainstat.dat"}}) {
    st->folder = c.folder;
    EXPECT_EQ(chainstat_file_name(st->folder), c.name);
  }
}

// The mean and the quantiles keep as many digits as a hundredth of the sd needs; an
// ordinary row keeps es15.6, so its bytes do not change.
TEST(ChainStatFile, DigitsResolveAHundredthOfTheSd) {
  const struct {
    double value, sd;
    int decimals;
  } cases[] = {
      {1.5, 0.1, 6},                 // es15.6 is plenty
      {-3.25e-4, 1e-6, 6},           // e = -4, sd/100 = 1e-8: 4 decimals would do
      {10000000.2, 0.1, 10},         // NIST NumAcc4: e = 7, sd/100 = 1e-3 (11 if log10 rounds down)
      {123.456, 2e-5, 9},            // e = 2, sd/100 = 2e-7
      {0.5, 0.0, 6},                 // no spread: every digit of 0.5
      {10000000.2, 0.0, 8},          // no spread: every digit of 1.00000002E+07
      {1.0 / 3.0, 0.0, 15},          // no spread: 3.333333333333333E-01, 16 digits
      {0.1 + 0.2, 0.0, 16},          // no spread: 3.0000000000000004E-01, 17 digits
      {5.0, std::nan(""), 6},        // no sd
  };
  for (const auto& c : cases) {
    ParStat p;
    p.ip = 1;
    p.mean = c.value;
    p.sd = c.sd;
    p.q = {c.value, c.value, c.value, c.value, c.value};
    const int d = chainstat_decimals(p);
    if (c.decimals == 10)
      EXPECT_TRUE(d == 10 || d == 11) << d;
    else
      EXPECT_EQ(d, c.decimals) << c.value << " " << c.sd;
  }

  // NumAcc4 (NIST StRD, certified mean 10000000.2, sd 0.1): 10000000.2, then
  // 10000000.1 and 10000000.3 alternating, 1001 values, after a burn-in of 250
  // cycles. Written with 7 digits the mean was 1.000000E+07, 63 standard errors off,
  // and the five quantiles were equal.
  ChainStats stats;
  const int ip[] = {1};
  stats.start(ip, 1251);
  ASSERT_EQ(stats.planned_burnin(), 250);
  for (int c = 1; c <= 1251; ++c) {
    const int k = c - 251;  // 0 .. 1000 after the burn-in
    const double v = k <= 0 ? 10000000.2 : (k % 2 == 1 ? 10000000.1 : 10000000.3);
    stats.cycle(c, values_with(1, v));
  }
  const std::vector<ParStat> res = stats.analyse();
  Table1<Text<15>, 1, kMaxPar> names;
  names(1) = "numacc4";
  std::ostringstream out;
  write_chainstat(out, stats, res, names);
  const std::vector<std::string> lines = testing::lines_of(out.str());
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<double> v = numbers(lines[4].substr(15));
  ASSERT_EQ(v.size(), 10u) << lines[4];
  const double sd = 0.1 * std::sqrt(1000.0 / 1001.0);  // weighted by cycles: n, not n - 1
  EXPECT_NEAR(v[1], sd, 1e-6 * sd);
  const double want[] = {10000000.2, 10000000.1, 10000000.1, 10000000.2, 10000000.3, 10000000.3};
  const int at[] = {0, 2, 3, 4, 5, 6};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(at[k])], want[k], sd / 100.0) << lines[4];
  // sd / 100 = 0.0009995 asks for the digit of 1e-4: 11 decimals in a field of 20.
  EXPECT_EQ(lines[4].substr(15, 20), "   1.00000002000E+07") << lines[4];
}

// Bins that stop short of a limit warn at the start only when the chain starts beyond
// them: five of the nine shipped examples once warned about wide limits their chains
// never came near (the end of the run counts the values a histogram dropped).
TEST(ChainStatWarnings, HistogramsThatDoNotCoverTheirLimits) {
  auto st = line_fit_state();
  FakePlatform fp;
  ParameterTable& p = st->setup.p;
  st->setup.incgpar = 50.0;
  p.incgg(1) = 0.001;   // 10000 bins cover -10 .. 0 only
  p.parmax(2) = 9991.0;  // 10000 bins reach 9990
  // The chain starts inside the bins (offset -1, slope 2): nothing to act on.
  chainstat_start(*st, fp.pf);
  EXPECT_EQ(fp.term.screen(), "");
  // Starting beyond them, every value would be dropped.
  fp.term.clear();
  p.par(1) = 0.5;
  p.par(2) = 9990.5;
  chainstat_start(*st, fp.pf);
  const std::string expected =
      " WARNING: the histogram of offset covers -10 to 0 only, not its limits -10 to 10, and the chain starts "
      "beyond it at 0.5; incgpar <= 25 would cover them\n"
      " WARNING: the histogram of slope covers -10 to 9990 only, not its limits -10 to 9991, and the chain "
      "starts beyond it at 9990.5; incgpar <= 49.9 would cover them\n";
  EXPECT_EQ(fp.term.screen(), expected);

  // Bins that end exactly at the limit (the usual par file), an unfitted parameter or
  // no histograms at all: no warning.
  fp.term.clear();
  p.parmax(2) = 9990.0;
  p.move(1) = 0.0;
  chainstat_start(*st, fp.pf);
  EXPECT_EQ(fp.term.screen(), "");
  p.move(1) = 1.0;
  st->setup.gparflag = 0;
  chainstat_start(*st, fp.pf);
  EXPECT_EQ(fp.term.screen(), "");
}

// A state where parameter 1 drifts (a short chain) and parameter 2 never moves.
void feed(RunState& st, int n, bool move_second) {
  const int ip[] = {1, 2};
  st.stats.start(ip, n);
  ChainStats::Values par;
  std::mt19937_64 gen(1);
  std::normal_distribution<double> normal(0.0, 1.0);
  double v = 0.0;
  for (int c = 1; c <= n; ++c) {
    v = 0.99 * v + normal(gen);
    par(1) = v;
    par(2) = move_second ? normal(gen) : 5.0;
    st.stats.cycle(c, par);
  }
}

TEST(ChainStatReport, FileScreenAndTheShortChainWarning) {
  ScratchDir dir;
  auto st = line_fit_state();
  st->setup.gparflag = 0;
  // The fed chain wanders far (sd about 7): limits it cannot reach, as a real chain
  // never passes its limits.
  st->setup.p.parmin(1) = -1000.0;
  st->setup.p.parmax(1) = 1000.0;
  FakePlatform fp;
  feed(*st, 5000, true);  // tau of parameter 1 about 199: ESS about 20
  chainstat_report(*st, fp.pf);
  const std::vector<std::string> file = read_lines("chainstat.dat");
  ASSERT_EQ(file.size(), 6u);
  EXPECT_EQ(file[0].rfind("# every-cycle statistics of the chain: cycles 1001 to 5000; the first 1000 (20 %", 0), 0u);
  EXPECT_EQ(file[3],
            "#name                     mean             sd           q2.5            q16            q50            q84"
            "          q97.5     tau_int         ESS      Rhat");
  EXPECT_EQ(file[4].substr(0, 15), "offset         ");
  EXPECT_EQ(numbers(file[4].substr(15)).size(), 10u);
  // The wide table stays in its file; the screen gets the 80-column result block at
  // the end of the run instead.
  const std::string screen = fp.term.screen();
  EXPECT_EQ(screen.find(file[3]), std::string::npos);
  const ParStat p = st->stats.analyse()[0];
  // chainstat.csv: a header row and one row per parameter whose numbers read back
  // to the very figures.
  const std::vector<std::string> csv = read_lines("chainstat.csv");
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0], "name,ip,mean,sd,q2.5,q16,q50,q84,q97.5,tau_int,ESS,Rhat");
  EXPECT_EQ(csv[1].rfind("offset,1,", 0), 0u) << csv[1];
  std::vector<double> row;
  {
    std::istringstream in(csv[1].substr(9));
    for (std::string f; std::getline(in, f, ',');) row.push_back(std::stod(f));
  }
  ASSERT_EQ(row.size(), 10u);
  EXPECT_EQ(row[0], p.mean);
  EXPECT_EQ(row[4], p.q[2]);
  EXPECT_EQ(row[9], p.rhat);
  const std::string warning = " WARNING: chain too short for offset: ESS ";
  const std::size_t at = screen.find(warning);
  ASSERT_NE(at, std::string::npos) << screen;
  EXPECT_LT(p.ess, 100.0);
  // The cycles needed: ESS 400 after a 20 % burn-in, i.e. 500 tau, with the measured
  // tau doubled, and doubled again when the 5000 cycles hold fewer than 50 of it.
  const double times = 5000 < 50 * p.tau ? 2000.0 : 1000.0;
  const std::string need = std::to_string(static_cast<long long>(std::ceil(times * p.tau))) +
                           " cycles would be needed (an estimate";
  EXPECT_NE(screen.find(need, at), std::string::npos) << screen;
  EXPECT_EQ(screen.find("WARNING", at + warning.size()), std::string::npos);  // one line only
  EXPECT_NE(screen.find(" NOT CONVERGED: offset has ESS "), std::string::npos) << screen;

  // A long iid chain: no warning. A parameter that never changed: it is named.
  fp.term.clear();
  st->stats.start(std::vector<int>{2}, 20000);
  std::mt19937_64 gen(2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int c = 1; c <= 20000; ++c) st->stats.cycle(c, values_with(2, u(gen)));
  chainstat_report(*st, fp.pf);
  EXPECT_EQ(fp.term.screen().find("WARNING"), std::string::npos) << fp.term.screen();
  EXPECT_NE(fp.term.screen().find(" Converged: every fitted parameter has ESS >= 400 and split-Rhat <= 1.01\n"),
            std::string::npos)
      << fp.term.screen();
  fp.term.clear();
  feed(*st, 5000, false);
  chainstat_report(*st, fp.pf);
  EXPECT_NE(fp.term.screen().find(" WARNING: slope did not change after the burn-in"), std::string::npos);
  EXPECT_NE(fp.term.screen().find(" NOT CONVERGED: "), std::string::npos);
  // A parameter that never changed has no spread: sd 0, not NaN (0.186 held for the
  // 100 cycles after the burn-in, where the weighted update rounds to 0.18600000000000003).
  st->stats.start(std::vector<int>{2}, 125);
  for (int c = 1; c <= 125; ++c) st->stats.cycle(c, values_with(2, 0.186));
  const ParStat fixed = st->stats.analyse()[0];
  EXPECT_EQ(fixed.sd, 0.0);
  EXPECT_NEAR(fixed.mean, 0.186, 1e-15);
}

// A posterior that piles up against a limit is named at the end of the run. The
// draws are independent, from laws whose quantiles are known in closed form (see
// kAtLimitFraction): the 2.5 % quantile of a half-normal lies 0.014 of the 95 %
// interval from its limit, of a flat law 0.026, of a normal cut 1 sd from its mode
// 0.029; a normal cut 2 sd away 0.09, one 10 sd away nowhere near.
TEST(ChainStatReport, ParametersAtALimitAreNamed) {
  const std::string lower =
      " WARNING: offset is at its lower limit 0: the 2.5 % quantile of its posterior lies closer to it than "
      "5 % of its 95 % interval (";
  const std::string upper =
      " WARNING: offset is at its upper limit 1: the 97.5 % quantile of its posterior lies closer to it "
      "than 5 % of its 95 % interval (";
  const std::string tail = "); the limit, not the data, bounds this parameter\n";
  enum Law { half_normal, flat, cut1, cut2, free_normal, reflected_upper };
  const struct {
    const char* what;
    Law law;
    double lo, hi;
    bool warn_lower, warn_upper;
  } cases[] = {
      {"half-normal from its lower limit", half_normal, 0.0, 10.0, true, false},
      {"flat between its limits", flat, 0.0, 1.0, true, true},
      {"normal cut 1 sd below its mode", cut1, 0.0, 10.0, true, false},
      {"normal cut 2 sd below its mode", cut2, 0.0, 10.0, false, false},
      {"normal far from both limits", free_normal, -10.0, 10.0, false, false},
      {"half-normal up to its upper limit", reflected_upper, -10.0, 1.0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    auto st = line_fit_state();
    st->setup.gparflag = 0;
    st->setup.p.parmin(1) = c.lo;
    st->setup.p.parmax(1) = c.hi;
    std::mt19937_64 gen(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto draw = [&]() {
      for (;;) {
        const double z = normal(gen);
        switch (c.law) {
          case half_normal: return std::fabs(z);
          case flat: return u(gen);
          case cut1: if (z >= -1.0) return z + 1.0; break;
          case cut2: if (z >= -2.0) return z + 2.0; break;
          case free_normal: return z;
          case reflected_upper: return 1.0 - std::fabs(z);
        }
      }
    };
    const int n = 40000;
    st->stats.start(std::vector<int>{1}, n);
    for (int k = 1; k <= n; ++k) st->stats.cycle(k, values_with(1, draw()));
    FakePlatform fp;
    chainstat_report(*st, fp.pf);
    const std::string screen = fp.term.screen();
    const std::size_t at_lower = screen.find(" WARNING: offset is at its lower limit");
    const std::size_t at_upper = screen.find(" WARNING: offset is at its upper limit");
    EXPECT_EQ(at_lower != std::string::npos, c.warn_lower) << screen;
    EXPECT_EQ(at_upper != std::string::npos, c.warn_upper) << screen;
    if (c.law == flat) {
      EXPECT_NE(screen.find(lower), std::string::npos) << screen;
      EXPECT_NE(screen.find(upper), std::string::npos) << screen;
      EXPECT_NE(screen.find(tail, at_lower), std::string::npos) << screen;
    }
  }
}

TEST(ChainStatReport, ValuesDroppedByAHistogramAreCounted) {
  ScratchDir dir;
  auto st = line_fit_state();
  FakePlatform fp;
  st->stats.start(std::vector<int>{1, 2}, 0);
  for (int i : {1, 2}) {
    gparameter(i, *st, 1.0);  // the current value, inside
  }
  st->setup.p.par(1) = 1.0e6;  // beyond 10000 bins of width 1
  gparameter(1, *st, 1.0);
  gparameter(1, *st, 1.0);
  chainstat_report(*st, fp.pf);
  const std::string screen = fp.term.screen();
  EXPECT_NE(screen.find(" WARNING: the histogram of offset dropped 2 of 3 values (it covers -10 to 9990)\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("histogram of slope"), std::string::npos);
}

// The chain driver feeds every cycle: with a chain record after every cycle (gpar 2)
// the mean and sd after the burn-in equal those of the records (printed in 7 digits).
TEST(ChainStatChain, EveryCycleStatisticsMatchTheChainFile) {
  ScratchDir dir;
  auto st = line_fit_state();
  FakePlatform fp;
  st->setup.T = 1.0;
  st->setup.gparflag = 2;
  st->setup.ncycles = 5000;
  st->setup.nwrite = 1000;
  st->parfile = "line.par";
  st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
  run_chain_with_files(*st, fp.pf);
  std::ifstream in("MMchain.dat");
  std::string line;
  std::getline(in, line);
  double m[2] = {0, 0}, ss[2] = {0, 0};
  std::vector<double> rows[2];
  while (std::getline(in, line)) {
    const std::vector<double> v = numbers(line);
    if (v[0] <= 1000) continue;  // the burn-in: 20 % of 5000
    for (int k = 0; k < 2; ++k) rows[k].push_back(v[2 + k]);
  }
  ASSERT_EQ(rows[0].size(), 4000u);
  const std::vector<ParStat> st_ = st->stats.analyse();
  for (int k = 0; k < 2; ++k) {
    for (double v : rows[k]) m[k] += v;
    m[k] /= 4000.0;
    for (double v : rows[k]) ss[k] += (v - m[k]) * (v - m[k]);
    const double sd = std::sqrt(ss[k] / 4000.0);
    EXPECT_NEAR(st_[k].mean, m[k], 1e-6 * (std::fabs(m[k]) + sd)) << k;
    EXPECT_NEAR(st_[k].sd, sd, 1e-5 * sd) << k;
  }
}

}  // namespace
}  // namespace zarpel
