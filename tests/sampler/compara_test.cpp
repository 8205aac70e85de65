// The misfit: Gaussian, Poisson and zero-sigma points, the used range of each
// function, the per-function sums and the total as the mean over fitted functions.
//
// The model is the polynomial 100 with only p1 set, so ycalc = p1 at every point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "models/grid.h"
#include "models/models.h"
#include "models/model_call.h"
#include "models/simplefunctions.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Function i with model 100 and the points (y, sigma) as its used range starting at
// imin; the records before imin carry values that would spoil any sum.
struct Pt {
  double y, sigma;
};
void curve(GridState& g, int i, int opfit, int imin, const std::vector<Pt>& pts) {
  const int n = static_cast<int>(pts.size());
  g.function(i, opfit, "", imin, n, 0.0, 1.0, 0);
  for (int k = 1; k < imin; ++k) g.st->data.yi(i, k) = 1e9, g.st->data.sigmae(i, k) = 1;
  g.st->data.yi(i, imin + n) = 1e9, g.st->data.sigmae(i, imin + n) = 1;  // just past the range
  for (int k = 0; k < n; ++k) {
    g.st->data.yi(i, imin + k) = pts[static_cast<std::size_t>(k)].y;
    g.st->data.sigmae(i, imin + k) = pts[static_cast<std::size_t>(k)].sigma;
  }
}

GridState one_model(double ycalc) {
  GridState g;
  g.st->setup.npar = 10;
  g.st->setup.p.par(1) = ycalc;
  return g;
}

TEST(Misfit, PointContributions) {
  const struct {
    const char* name;
    double ycalc;
    Pt pt;
    double want;
  } cases[] = {
      {"gaussian", 3.0, {5.0, 0.5}, 16.0},
      {"gaussian exact", 3.0, {3.0, 2.0}, 0.0},
      {"zero sigma, model far off", 3.0, {1e6, 0.0}, 0.0},
      {"poisson y = 0", 3.0, {0.0, -1.0}, 6.0},
      {"poisson y = ycalc", 3.0, {3.0, -1.0}, 0.0},
      // A zero mean with a count seen, or a negative mean, has likelihood 0 (once 0
      // and 2 ycalc < 0: the fit was driven to negative models on empty channels).
      {"poisson ycalc = 0, y > 0: outside the model", 0.0, {7.0, -1.0}, kInf},
      {"poisson ycalc = 0, y = 0", 0.0, {0.0, -2.0}, 0.0},
      {"poisson ycalc < 0, y = 0: outside the model", -3.0, {0.0, -1.0}, kInf},
      {"poisson ycalc < 0, y > 0: outside the model", -1.0, {4.0, -1.0}, kInf},
      {"poisson tiny positive ycalc, y = 0", 1e-300, {0.0, -1.0}, 2e-300},
      {"poisson deviance", 2.0, {4.0, -1.0}, 2 * ((4 * std::log(4.0) - 4) - (4 * std::log(2.0) - 2))},
      {"poisson sigma size unused", 2.0, {4.0, -50.0}, 2 * ((4 * std::log(4.0) - 4) - (4 * std::log(2.0) - 2))},
  };
  for (const auto& c : cases) {
    GridState g = one_model(c.ycalc);
    curve(g, 1, 100, 2, {c.pt});
    g.st->setup.nfunfit = 1;
    compara(*g.st, testing::quiet_platform());
    EXPECT_EQ(g.st->chain.chisq(1), c.want) << c.name;
    EXPECT_EQ(g.st->chain.chisq(0), c.want) << c.name;
  }
}

TEST(Misfit, PoissonPointOutsideTheModelMakesTheTotalInfinite) {
  // One impossible count among ordinary points: the total is +Infinity (never NaN),
  // so the acceptance rule rejects the step and the chain driver refuses it as a start.
  GridState g = one_model(-0.5);
  curve(g, 1, 100, 1, {{0.0, -1.0}, {3.0, 1.0}});
  curve(g, 2, 100, 1, {{1.0, 1.0}});
  g.st->setup.nfunc = 2;
  g.st->setup.nfunfit = 2;
  compara(*g.st, testing::quiet_platform());
  EXPECT_EQ(g.st->chain.chisq(1), kInf);
  EXPECT_EQ(g.st->chain.chisq(2), 2.25);
  EXPECT_EQ(g.st->chain.chisq(0), kInf);
}

TEST(Misfit, TotalIsTheMeanOverFittedFunctions) {
  GridState g = one_model(0.0);
  // Function 1: sum 10 over its range; function 3: sum 30; function 2 is not fitted
  // and its data would add a lot.
  curve(g, 1, 100, 3, {{1.0, 1.0}, {3.0, 1.0}});          // 1 + 9
  curve(g, 2, 0, 1, {{100.0, 1.0}});                      // not fitted
  curve(g, 3, 100, 1, {{5.0, 1.0}, {4.0, 2.0}, {1.0, 1.0}, {1e6, 0.0}});  // 25 + 4 + 1 + 0
  g.st->setup.nfunfit = 2;
  g.st->chain.chisq.fill(-7.0);  // stale values from an earlier call
  compara(*g.st, testing::quiet_platform());
  const ChiVec& chi = g.st->chain.chisq;
  EXPECT_EQ(chi(1), 10.0);
  EXPECT_EQ(chi(2), 0.0);
  EXPECT_EQ(chi(3), 30.0);
  EXPECT_EQ(chi(0), 20.0) << "the mean over the fitted functions, not the sum";
  for (int i = 4; i <= kMaxFunc; ++i) EXPECT_EQ(chi(i), 0.0) << i;
}

TEST(Misfit, UnfittedAndUndescribedFunctionsStayZero) {
  GridState g = one_model(0.0);
  curve(g, 1, 100, 1, {{2.0, 1.0}});
  curve(g, 2, -100, 1, {{9.0, 1.0}});  // negative: not fitted
  curve(g, 3, 0, 1, {{9.0, 1.0}});     // zero: not fitted
  curve(g, 5, 100, 1, {{9.0, 1.0}});   // beyond nfunc
  g.st->setup.nfunc = 4;
  g.st->setup.nfunfit = 1;
  compara(*g.st, testing::quiet_platform());
  EXPECT_EQ(g.st->chain.chisq(0), 4.0);
  EXPECT_EQ(g.st->chain.chisq(2), 0.0);
  EXPECT_EQ(g.st->chain.chisq(3), 0.0);
  EXPECT_EQ(g.st->chain.chisq(5), 0.0);
}

TEST(Misfit, DispatcherRunsForEveryUsedPointWhateverItsSigma) {
  // kink (117) writes its derived intercept at each call it gets, and a convolved
  // function fills its cache at its first point: both happen although no point
  // counts.
  GridState g;
  g.st->setup.npar = 10;
  ParVec& p = g.st->setup.p.par;
  p(1) = 0.5, p(2) = 1, p(3) = 1, p(4) = 2, p(5) = 77, p(6) = 3;
  curve(g, 1, 117, 1, {{1.0, 0.0}, {1.0, 0.0}});
  curve(g, 2, 100, 2, {{1.0, 0.0}, {1.0, 0.0}});
  g.st->setup.fn(2).fileop = "c";
  g.st->setup.nfunfit = 2;
  g.st->cache.yconv.fill(-1.0);
  compara(*g.st, testing::quiet_platform());
  EXPECT_EQ(p(5), (2.0 - 3.0) * 0.5 + 1.0) << "kink was not called";
  double want = 0;
  poli(testing::ec(2, 10), g.st->data.xc(2, 2), want, p);
  EXPECT_EQ(g.st->cache.yconv(2), want) << "the convolved function's cache was not filled";
  EXPECT_EQ(g.st->chain.chisq(0), 0.0);
}

TEST(Misfit, ConvolvedFunctionIsJudgedOnItsConvolvedCurve) {
  // The identity resolution: the convolved curve equals the model, so the misfit is
  // the same as without the convolution.
  GridState g = one_model(2.0);
  curve(g, 1, 100, 3, {{4.0, 1.0}, {1.0, 0.5}, {2.0, 1.0}});
  g.st->data.imaxconv(1) = 2;
  for (int j = -2; j <= 7; ++j) g.st->data.xc(1, j) = j - 1.0;
  g.st->data.mi(1, -1) = 1.0;
  g.st->setup.nfunfit = 1;
  g.st->setup.fn(1).fileop = "c";
  compara(*g.st, testing::quiet_platform());
  EXPECT_EQ(g.st->chain.chisq(0), 8.0);
  g.st->setup.fn(1).fileop = "cf";
  compara(*g.st, testing::quiet_platform());
  EXPECT_EQ(g.st->chain.chisq(0), 8.0);
}

}  // namespace
}  // namespace zarpel
