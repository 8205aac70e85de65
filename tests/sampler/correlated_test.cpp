// Step mode 2, correlated steps: the posteriors it samples (limits, an ordering
// relation, an equality group, the "l" and "p" step kinds) against values computed
// apart from the sampler, the same chain on a rerun, the proposal frozen after the
// burn-in, and its factorisation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakes.h"
#include "posterior/posterior.h"
#include "sampler/correlated.h"
#include "sampler/fixture.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::one_point_state;
using testing::set_fitted;
using testing::slurp;
using testing::TempDir;

// Batch means of every parameter after the burn-in (50 batches), the relations and
// groups seen in every state, and the proposal at the end of the burn-in.
class Watch final : public ChainObserver {
 public:
  static constexpr int kBatches = 50;
  Watch(const RunState& st, int burnin) : st_(st), burnin_(burnin) {
    per_batch_ = (st.setup.ncycles - burnin) / kBatches;
    sums_.assign(static_cast<std::size_t>(kBatches * (st.setup.npar + 1)), 0.0);
  }
  void cycle() override {
    const auto& p = st_.setup.p;
    const int c = st_.chain.icycle;
    if (c == burnin_) {
      lambda_at_burnin = st_.chain.corr.log_lambda;
      chol_at_burnin = st_.chain.corr.chol;
    }
    if (p.par(2) < p.par(1)) ++relation_broken;
    if (p.par(3) != p.par(2)) ++group_broken;
    for (int i = 1; i <= st_.setup.npar; ++i)
      if (p.par(i) < p.parmin(i) || p.par(i) > p.parmax(i)) ++outside;
    if (c <= burnin_) return;
    const int b = (c - burnin_ - 1) / per_batch_;
    if (b >= kBatches) return;
    for (int i = 1; i <= st_.setup.npar; ++i) sums_[static_cast<std::size_t>(b * (st_.setup.npar + 1) + i)] += p.par(i);
  }
  // Mean of parameter i and its standard error from the spread of the batch means.
  void estimate(int i, double& mean, double& se) const {
    std::vector<double> m(kBatches);
    double sum = 0.0;
    for (int b = 0; b < kBatches; ++b) {
      m[static_cast<std::size_t>(b)] = sums_[static_cast<std::size_t>(b * (st_.setup.npar + 1) + i)] / per_batch_;
      sum += m[static_cast<std::size_t>(b)];
    }
    mean = sum / kBatches;
    double ss = 0.0;
    for (double v : m) ss += (v - mean) * (v - mean);
    se = std::sqrt(ss / (kBatches - 1) / kBatches);
  }
  int relation_broken = 0, group_broken = 0, outside = 0;
  double lambda_at_burnin = 0.0;
  std::vector<double> chol_at_burnin;

 private:
  const RunState& st_;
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

// Five parameters; the misfit is p1^2 (one point at x = 0 of the polynomial model), so
// at T = 1 p1 alone has a normal likelihood and the others are flat within limits:
//   p1 "n", standard normal, bounded by the relation p2 >= p1;
//   p2 "a" on [-1, 1];  p3 follows p2 (equality group 2, 3), fitted too;
//   p4 "l" on [1, 100]: flat in log10 p4;  p5 "p" on [1, 3]: the posterior times
//   1/p5^2, the prior of the "p" kind in every step mode.
std::unique_ptr<RunState> mixed_state(int ncycles) {
  auto st = one_point_state(5);
  FitSetup& s = st->setup;
  auto& p = s.p;
  const char* kinds[] = {"n", "a", "a", "l", "p"};
  const double start[] = {0.0, 0.5, 0.5, 10.0, 2.0};
  const double lo[] = {-100.0, -1.0, -1.0, 1.0, 1.0};
  const double hi[] = {100.0, 1.0, 1.0, 100.0, 3.0};
  const double move[] = {0.5, 0.2, 0.2, 0.3, 0.2};
  for (int i = 1; i <= 5; ++i) {
    p.logpar(i) = kinds[i - 1];
    p.par(i) = start[i - 1];
    p.parmin(i) = lo[i - 1];
    p.parmax(i) = hi[i - 1];
    p.move(i) = move[i - 1];
  }
  set_fitted(*st, {1, 2, 3, 4, 5});
  s.nig = 1;
  s.ign(1) = 2;
  s.parig(1, 1) = 2;
  s.parig(1, 2) = 3;
  s.nrel = 1;
  s.parrel(1, 1) = 2;
  s.parrel(1, 2) = 1;
  s.T = 1.0;
  s.varpar = 2;
  s.factor = 0.3;
  s.ncycles = ncycles;
  s.nwrite = 10000;
  return st;
}

TEST(CorrelatedSteps, SamplesLimitsRelationsGroupsAndStepKindsExactly) {
  auto st = mixed_state(1000000);
  const int burnin = static_cast<int>(kBurnFraction * st->setup.ncycles);
  Watch watch(*st, burnin);
  FakePlatform fp;
  st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
  run_chain(*st, fp.pf, watch);

  EXPECT_EQ(watch.relation_broken, 0);
  EXPECT_EQ(watch.group_broken, 0);
  EXPECT_EQ(watch.outside, 0);
  // The proposal learned in the burn-in stays as it was.
  EXPECT_EQ(st->chain.corr.log_lambda, watch.lambda_at_burnin);
  EXPECT_EQ(st->chain.corr.chol, watch.chol_at_burnin);
  EXPECT_EQ(st->chain.corr.d, 4);  // p3 follows p2
  EXPECT_NE(fp.term.screen().find("Correlated steps of 4 parameters learned in the 200000 cycles of the burn-in"),
            std::string::npos)
      << fp.term.screen();

  // Exact means by quadrature. p1 and p2: density phi(p1) on p1 <= p2, p2 in [-1, 1].
  const auto phi = [](double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI); };
  const auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const double z2 = simpson(Phi, -1.0, 1.0);
  const double mean2 = simpson([&](double x) { return x * Phi(x); }, -1.0, 1.0) / z2;
  // p1: phi(p1) times the length of [max(p1, -1), 1].
  const auto w1 = [&](double x) { return phi(x) * (1.0 - std::max(x, -1.0)); };
  const double z1 = simpson(w1, -12.0, 1.0, 200000);
  const double mean1 = simpson([&](double x) { return x * w1(x); }, -12.0, 1.0, 200000) / z1;
  const double mean4 = 99.0 / std::log(100.0);  // log-uniform on [1, 100]
  const double mean5 = 1.5 * std::log(3.0);     // density 1/x^2 on [1, 3]
  const double exact[] = {mean1, mean2, mean2, mean4, mean5};
  for (int i = 1; i <= 5; ++i) {
    double mean = 0, se = 0;
    watch.estimate(i, mean, se);
    EXPECT_NEAR(mean, exact[i - 1], 4.5 * se) << "p" << i << " se " << se;
    EXPECT_LT(se, 0.02 * (st->setup.p.parmax(i) - std::max(-5.0, st->setup.p.parmin(i)))) << "p" << i;
  }
}

// The same posterior on the bottom rung of a tempered ladder (varpar 3) of 2 and of 4
// rungs: exchanges with the hotter rungs keep it exact, limits, relation and group
// held on the bottom rung.
TEST(CorrelatedSteps, TemperedLaddersSampleTheSamePosteriorExactly) {
  const auto phi = [](double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI); };
  const auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const double z2 = simpson(Phi, -1.0, 1.0);
  const double mean2 = simpson([&](double x) { return x * Phi(x); }, -1.0, 1.0) / z2;
  const auto w1 = [&](double x) { return phi(x) * (1.0 - std::max(x, -1.0)); };
  const double mean1 = simpson([&](double x) { return x * w1(x); }, -12.0, 1.0, 200000) / simpson(w1, -12.0, 1.0, 200000);
  const double exact[] = {mean1, mean2, mean2, 99.0 / std::log(100.0), 1.5 * std::log(3.0)};
  for (const int rungs : {2, 4}) {
    SCOPED_TRACE(rungs);
    auto st = mixed_state(300000);
    st->setup.varpar = 3;
    st->setup.notused = rungs;
    const int burnin = static_cast<int>(kBurnFraction * st->setup.ncycles);
    Watch watch(*st, burnin);
    FakePlatform fp;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    run_chain(*st, fp.pf, watch);
    EXPECT_EQ(watch.relation_broken, 0);
    EXPECT_EQ(watch.group_broken, 0);
    EXPECT_EQ(watch.outside, 0);
    for (int i = 1; i <= 5; ++i) {
      double mean = 0, se = 0;
      watch.estimate(i, mean, se);
      EXPECT_NEAR(mean, exact[i - 1], 4.5 * se) << "p" << i << " se " << se;
    }
  }
}

TEST(CorrelatedSteps, ARerunGivesTheSameChainBitForBit) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    auto st = mixed_state(20000);
    st->setup.gparflag = 2;
    st->setup.nwrite = 1000;
    st->setup.chifile = "chi.dat";
    st->parfile = "c.par";
    FakePlatform fp;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    run_chain_with_files(*st, fp.pf);
    const std::string chain = slurp("MMchain.dat");
    EXPECT_GT(chain.size(), 20000u * 50u);
    if (run == 0)
      first = chain;
    else
      EXPECT_EQ(chain, first);
  }
}

TEST(CorrelatedSteps, CholeskyFactorReproducesItsMatrix) {
  // A correlation matrix of condition number about 1e7 (a Hilbert-like 5 x 5).
  const int n = 5;
  std::vector<double> a(n * n), l;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = 1.0 / (i + j + 1);
  l = a;
  ASSERT_TRUE(correlated::cholesky(l, n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = 0;
      for (int k = 0; k < n; ++k) v += l[i * n + k] * l[j * n + k];
      EXPECT_NEAR(v, a[i * n + j], 1e-14) << i << "," << j;
      if (j > i) EXPECT_EQ(l[i * n + j], 0.0);
    }
  // Not positive definite: refused.
  std::vector<double> b = {1.0, 2.0, 2.0, 1.0};
  EXPECT_FALSE(correlated::cholesky(b, 2));
}

}  // namespace
}  // namespace zarpel
