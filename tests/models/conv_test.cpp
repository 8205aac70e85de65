// The convolution sum: its k - 1 - j indexing, the step factor, and the structure
// branch that restores the fifth-degree background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "models/grid.h"
#include "models/models.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kUnset = -1234.5;

double conv_at(GridState& g, int i, int k, int opfit) {
  double y = kUnset;
  conv(i, g.st->cache, k, g.st->data, y, g.st->setup.p.par, opfit);
  return y;
}

TEST(Convolution, IdentityKernelSitsAtMinusOne) {
  // Because the weight of grid point j is mi(k-1-j), the identity is mi(-1) = 1/step.
  for (int m : {1, 2, 7}) {
    for (double dx : {0.5, -0.5}) {  // a falling grid has the same step length
      GridState g;
      g.function(4, 101, "c", 1, 20, 3.0, dx, m);
      g.st->data.mi(4, -1) = 1 / std::fabs(dx);
      for (int j = -m; j <= 20 + m; ++j) g.st->cache.yconv(j) = 0.3 * j * j - j + 2;
      for (int k = 1; k <= 20; ++k) EXPECT_EQ(conv_at(g, 4, k, 101), g.st->cache.yconv(k)) << "M " << m << " k " << k;
    }
  }
}

TEST(Convolution, WeightsRunFromMMinusOneDownToMinusMMinusOne) {
  // A single non-zero grid value at j0 picks out the weight mi(k-1-j0) at every k
  // whose window reaches j0, and nothing else.
  const int m = 3, j0 = 10;
  GridState g;
  g.function(2, 110, "c", 1, 20, 0.0, 1.0, m);
  for (int l = -m - 1; l <= m - 1; ++l) g.st->data.mi(2, l) = 100 + l;
  g.st->data.mi(2, m) = 1e6;  // never used: k - 1 - j stops at M - 1
  g.st->cache.yconv(j0) = 1.0;
  for (int k = 1; k <= 20; ++k) {
    const bool reaches = k - m <= j0 && j0 <= k + m;
    EXPECT_EQ(conv_at(g, 2, k, 110), reaches ? 100.0 + (k - 1 - j0) : 0.0) << "k " << k;
  }
}

TEST(Convolution, SymmetricKernelCentresOnThePreviousGridPoint) {
  const int m = 4, j0 = 12;
  GridState g;
  g.function(1, 123, "c", 1, 25, 0.0, 0.5, m);
  for (int l = -m; l <= m; ++l) g.st->data.mi(1, l) = 5.0 - std::abs(l);  // triangle at l = 0
  g.st->cache.yconv(j0) = 1.0;
  const int centre = j0 + 1;
  const double peak = conv_at(g, 1, centre, 123);
  EXPECT_EQ(peak, 0.5 * 5.0);
  // Up to M - 1 steps away; at M the window (j = k-M..k+M) no longer reaches j0 on the
  // right while it still does on the left.
  for (int d = 1; d < m; ++d) {
    EXPECT_EQ(conv_at(g, 1, centre + d, 123), conv_at(g, 1, centre - d, 123)) << "d " << d;
    EXPECT_LT(conv_at(g, 1, centre + d, 123), peak) << "d " << d;
  }
}

TEST(Convolution, ZeroHalfWidthIsOneTerm) {
  GridState g;
  g.function(3, 100, "cf", 1, 5, 1.0, 2.0, 0);
  g.st->data.mi(3, -1) = 0.75;
  g.st->data.mi(3, 0) = 1e6;  // not the weight used with M = 0
  g.st->cache.yconv(3) = 4.0;
  EXPECT_EQ(conv_at(g, 3, 3, 100), 2.0 * 4.0 * 0.75);
}

TEST(Convolution, ResultByModelNumber) {
  // x = xc(2,k) = 1.5 at k = 2; the background p2..p7 and a kernel of sum 1/step.
  GridState g;
  g.function(2, 3, "c", 1, 6, 1.0, 0.5, 1);
  ParVec& p = g.st->setup.p.par;
  p(1) = 99, p(2) = 0.5, p(3) = -1, p(4) = 0.25, p(5) = 2, p(6) = -0.125, p(7) = 0.0625;
  const double x = 1.5;
  const double bg = 0.5 - x + 0.25 * x * x + 2 * x * x * x - 0.125 * x * x * x * x + 0.0625 * x * x * x * x * x;
  for (int j = -1; j <= 7; ++j) g.st->cache.yconv(j) = 3.0;

  // All-zero resolution: the structure branch gives exactly the bare background.
  for (int opfit : {1, 6, 9}) EXPECT_EQ(conv_at(g, 2, 2, opfit), bg) << "opfit " << opfit;

  g.st->data.mi(2, -1) = 2.0;  // identity: V = yconv(2) = 3
  const struct {
    int opfit;
    double want;
  } cases[] = {
      {11, 3.0}, {101, 3.0}, {125, 3.0},  // ordinary models: V
      {1, x * 3.0 + bg}, {9, x * 3.0 + bg},  // structure: x V + background
      {10, kUnset}, {0, kUnset}, {-3, kUnset},  // no value
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(conv_at(g, 2, 2, c.opfit), c.want) << "opfit " << c.opfit;
}

}  // namespace
}  // namespace zarpel
