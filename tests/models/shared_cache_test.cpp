// The one grid cache of the dispatcher: the radial-distribution path of the structure
// group (with a stand-in routine, since the molecules have their own file), and two
// convolved functions that take turns in the cache through the misfit and the
// result-curve writer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "models/dispatch.h"
#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "sampler/sampler.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double k16Eps = 16 * 2.220446049250313e-16;

::testing::AssertionResult near_rel(double got, double want, double tol) {
  if (std::fabs(got - want) <= tol * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel tol " << tol << ")";
}

// Stand-in radial distribution: the fifth-degree background plus x h(x) with
// h(x) = 1 + x^2, so that (g - background)/x = h(x). It also records the function
// and q it was called for.
int seen_i = 0;
double seen_q = 0;
double h(double x) { return 1.0 + x * x; }
double background(const ParVec& p, double x) {
  return p(2) + p(3) * x + p(4) * x * x + p(5) * x * x * x + p(6) * x * x * x * x + p(7) * x * x * x * x * x;
}
void rdf_standin(const EvalContext& ec, double x, double& y, ParVec& par) {
  seen_i = ec.i;
  seen_q = ec.z(2);
  y = background(par, x) + x * h(x);
}

struct RdfCase {
  const char* name;
  const char* op;
  int l;             // the one resolution entry set to 1/dx (none: 99)
  int k;             // point asked for
  double want_conv;  // the convolved part V, y = x V + background
};

TEST(StructureConvolution, RadialDistributionThroughTheCacheWithAStandIn) {
  const double dx = 0.5, x0 = 0.25;  // xc(2, j) = x0 + (j - 1) dx
  auto xk = [&](int j) { return x0 + (j - 1) * dx; };
  const RdfCase cases[] = {
      // identity kernel (l = -1): V = yconv(k) = h(x_k)
      {"identity, first point", "c", -1, 1, h(xk(1))},
      {"identity, later point", "cf", -1, 4, h(xk(4))},
      // l = 1 reads yconv(k - 2): grid points j <= 0 hold 0
      {"left neighbour at j = -1 is zero", "c", 1, 1, 0.0},
      {"left neighbour at j = 0 is zero", "c", 1, 2, 0.0},
      {"left neighbour at j = 1", "c", 1, 3, h(xk(1))},
      {"all-zero resolution gives the bare background", "c", 99, 3, 0.0},
  };
  for (const RdfCase& c : cases) {
    GridState g;
    g.function(2, 3, c.op, 1, 6, x0, dx, 2);
    if (c.l != 99) g.st->data.mi(2, c.l) = 1 / dx;
    g.st->data.z(2, 2) = 0.75;
    g.st->setup.npar = 7;
    ParVec& p = g.st->setup.p.par;
    const double pv[] = {0, 9.0, 0.5, -0.25, 0.125, 0.0625, -0.03125, 0.015625};
    for (int n = 1; n <= 7; ++n) p(n) = pv[n];
    seen_i = 0;
    double y = 0;
    for (int k = 1; k <= c.k; ++k) {  // in order from the first point, as the callers go
      model_detail::radial_distribution(&rdf_standin, k, g.st->setup, g.st->data, g.st->cache,
                                        testing::quiet_platform(), p, y);
    }
    const double x = xk(c.k);
    EXPECT_TRUE(near_rel(y, x * c.want_conv + background(p, x), k16Eps)) << c.name;
    EXPECT_EQ(seen_i, 2) << c.name;
    EXPECT_EQ(seen_q, 0.75) << c.name;
    for (int j = -2; j <= 0; ++j) EXPECT_EQ(g.st->cache.yconv(j), 0.0) << c.name << " j " << j;
    EXPECT_TRUE(near_rel(g.st->cache.yconv(3), h(xk(3)), k16Eps)) << c.name;
  }

  // Without "c" the routine's value is returned as it is.
  GridState g;
  g.function(2, 3, "", 1, 6, x0, dx, 2);
  ParVec& p = g.st->setup.p.par;
  p(2) = 1.5;
  double y = 0;
  model_detail::radial_distribution(&rdf_standin, 4, g.st->setup, g.st->data, g.st->cache,
                                    testing::quiet_platform(), p, y);
  EXPECT_EQ(y, 1.5 + xk(4) * h(xk(4)));
}

// Two convolved functions with the quadratic y = p1 + p2 x + p3 x^2 (model 100) on
// different grids and with different three-point kernels w0 at offset 0 and w1 at
// +-dx, with w0 + 2 w1 = 1/dx; the kernel sits at mi(i,-1), which the convolution
// applies at grid point k, so it is centred on x_k. A symmetric kernel keeps a
// quadratic apart from its second moment: the convolved value at x_k is
// f(x_k) + p3 * 2 w1 dx^3.
struct TwoConvolved {
  GridState g;
  const double dx[3] = {0, 0.25, 0.1};
  const double w1[3] = {0, 0.5, 2.0};
  TwoConvolved() {
    g.function(1, 100, "c", 1, 12, -1.0, dx[1], 3);
    g.function(2, 100, "cf", 2, 9, 4.0, dx[2], 2);
    g.st->setup.nfunfit = 2;
    g.st->setup.npar = 10;
    ParVec& p = g.st->setup.p.par;
    p(1) = 0.5, p(2) = -1.5, p(3) = 0.75;
    for (int i = 1; i <= 2; ++i) {
      g.st->data.mi(i, -1) = 1 / dx[i] - 2 * w1[i];
      g.st->data.mi(i, 0) = g.st->data.mi(i, -2) = w1[i];
      for (int k = 1; k <= 12; ++k) {
        g.st->data.yi(i, k) = 0.0;
        g.st->data.sigmae(i, k) = 1.0;
      }
    }
  }
  double want(int i, int k) const {
    const ParVec& p = g.st->setup.p.par;
    const double x = g.st->data.xi(i, k);
    return p(1) + p(2) * x + p(3) * x * x + p(3) * 2 * w1[i] * dx[i] * dx[i] * dx[i];
  }
};

TEST(SharedCache, TwoConvolvedFunctionsTakeTurnsThroughTheMisfit) {
  TwoConvolved t;
  for (int sweep = 0; sweep < 2; ++sweep) {  // the second sweep starts on function 2's cache
    compara(*t.g.st, testing::quiet_platform());
    for (int i = 1; i <= 2; ++i) {
      double chi = 0;
      const int first = t.g.st->data.imin(i);
      for (int k = first; k < first + t.g.st->data.ndatin(i); ++k) chi += t.want(i, k) * t.want(i, k);
      EXPECT_TRUE(near_rel(t.g.st->chain.chisq(i), chi, 1e-13)) << "function " << i << " sweep " << sweep;
    }
  }
}

TEST(SharedCache, TwoConvolvedFunctionsTakeTurnsThroughTheResultCurves) {
  testing::ScratchDir dir;
  TwoConvolved t;
  t.g.st->setup.nomout(1) = "f1.dat";
  t.g.st->setup.nomout(2) = "f2.dat";
  compara(*t.g.st, testing::quiet_platform());  // leaves function 2 in the cache
  outwrite(*t.g.st, testing::quiet_platform(), 0);
  for (int i = 1; i <= 2; ++i) {
    std::istringstream in(testing::get_file(i == 1 ? "f1.dat" : "f2.dat"));
    std::string head;
    std::getline(in, head);
    const int first = t.g.st->data.imin(i);
    int k = first;
    double x, ydat, ycalc, diff;
    while (in >> x >> ydat >> ycalc >> diff) {
      // e15.7 keeps 7 digits
      EXPECT_TRUE(near_rel(ycalc, t.want(i, k), 6e-7)) << "function " << i << " k " << k;
      ++k;
    }
    EXPECT_EQ(k, first + t.g.st->data.ndatin(i)) << "function " << i;
  }
}

}  // namespace
}  // namespace zarpel
