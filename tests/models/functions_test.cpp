// The model dispatcher: which routine a model number reaches on which function, the
// combinations that give no value, and the grid cache of convolved functions.
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <sstream>
#include <ostream>
#include <string>

#include "fakes.h"
#include "models/dielectric.h"
#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/permittivity.h"
#include "models/simplefunctions.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kUnset = -1234.5;  // what the caller put into y before the call

// Distinct, positive parameters (kww raises x/p1 to a power).
void fill_distinct(ParVec& p) {
  for (int n = 1; n <= kMaxPar; ++n) p(n) = 0.1 + 0.37 * n - 0.004 * n * n;
}

TEST(Dispatcher, OrdinaryModelsReachTheirRoutine) {
  using Direct = std::function<void(int i, double x, double& y, int npar, ParVec& par)>;
  const struct {
    int mod;
    int i;
    int npar;
    Direct call;
  } cases[] = {
      {100, 3, 10, [](int, double x, double& y, int n, ParVec& p) { poli(testing::ec(1, n), x, y, p); }},
      {101, 1, 12, [](int, double x, double& y, int n, ParVec& p) { gauss(testing::ec(1, n), x, y, p); }},
      {102, 2, 12, [](int, double x, double& y, int n, ParVec& p) { gaussl(testing::ec(1, n), x, y, p); }},
      {103, 4, 18, [](int, double x, double& y, int n, ParVec& p) { lorentz(testing::ec(1, n), x, y, p); }},
      {110, 2, 28, [](int i, double x, double& y, int n, ParVec& p) { l2(testing::ec(i, n), x, y, p); }},
      {114, 7, 18, [](int i, double x, double& y, int n, ParVec& p) { kww(testing::ec(i, n), x, y, p); }},
      {115, 1, 7, [](int i, double x, double& y, int n, ParVec& p) { lll(testing::ec(i, n), x, y, p); }},
      {116, 1, 7, [](int i, double x, double& y, int n, ParVec& p) { gll(testing::ec(i, n), x, y, p); }},
      {117, 3, 22, [](int i, double x, double& y, int n, ParVec& p) { kink(testing::ec(i, n), x, y, p); }},
      {122, 1, 6, [](int i, double x, double& y, int n, ParVec& p) { dll(testing::ec(i, n), x, y, p); }},
      {123, 1, 7, [](int i, double x, double& y, int n, ParVec& p) { gvv(testing::ec(i, n), x, y, p); }},
      {124, 1, 3, [](int i, double x, double& y, int n, ParVec& p) { sebtest(testing::ec(i, n), x, y, p); }},
      {125, 5, 7, [](int i, double x, double& y, int n, ParVec& p) { lxlxl(testing::ec(i, n), x, y, p); }},
  };
  GridState g;  // one run state for all cases: each case sets up its own function
  for (const auto& c : cases) {
    for (const char* op : {"", "C", "cx", "f"}) {  // none of these switches the convolution on
      g.function(c.i, c.mod, op, 2, 5, 0.3, 0.25, 1);
      g.st->setup.npar = c.npar;
      fill_distinct(g.st->setup.p.par);
      ParVec direct = g.st->setup.p.par;
      for (int k = 2; k <= 6; ++k) {
        double y = kUnset, want = kUnset;
        functions(k, c.i, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), g.st->setup.p.par, y);
        c.call(c.i, g.st->data.xi(c.i, k), want, c.npar, direct);
        EXPECT_EQ(y, want) << "model " << c.mod << " option '" << op << "' k " << k;
        EXPECT_NE(y, kUnset) << "model " << c.mod;
      }
    }
  }
}

TEST(Dispatcher, CombinationsWithoutAValueLeaveYAndTheCacheAlone) {
  const struct {
    const char* name;
    int i, mod;
    const char* op;
  } cases[] = {
      {"structure model on function 3", 3, 1, ""},
      {"structure model on function 4, convolved", 4, 5, "c"},
      {"model 7 on function 1", 1, 7, ""},
      {"model 9 on function 2, convolved", 2, 9, "c"},
      {"dielectric 50 on function 2", 2, 50, "c"},
      {"model 8 on function 1, c", 1, 8, "c"},
      {"model 7 on function 2", 2, 7, ""},
      {"model 8 on function 2, convolved", 2, 8, "cf"},
      // (A diffusion or rotation model on function 10 or 11 gives a value now: its
      // per-spectrum blocks widen to the functions it serves, models/layout_test.cpp.)
      {"dielectric 55 convolved", 4, 55, "c"},
      {"number 10 convolved", 4, 10, "c"},
      {"number 0", 4, 0, ""},
      {"negative number", 4, -101, ""},
      {"gap 104", 4, 104, ""},
      {"gap 104 convolved", 4, 104, "c"},
      {"beyond the library", 4, 126, "c"},
      {"far beyond the library", 4, 100000, ""},
  };
  GridState g;  // one run state for all cases: each case sets up its own function
  g.st->data.mi.fill(1.0);
  for (const auto& c : cases) {
    g.function(c.i, c.mod, c.op, 1, 4, 0.5, 0.5, 2);
    g.st->setup.npar = 30;
    fill_distinct(g.st->setup.p.par);
    g.st->cache.yconv.fill(kUnset);
    for (int k = 1; k <= 4; ++k) {
      double y = kUnset;
      functions(k, c.i, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), g.st->setup.p.par, y);
      EXPECT_EQ(y, kUnset) << c.name << ", k " << k;
    }
    for (int j = -2; j <= 6; ++j) EXPECT_EQ(g.st->cache.yconv(j), kUnset) << c.name << ", yconv(" << j << ")";
  }
}

// The dielectric rows: 53-60 point by point (55 and 56 at the temperature z(i,1) of
// their function), and 50-52 on function 1 through dielimg, whatever its option.
TEST(Dispatcher, DielectricModelsReachTheirRoutine) {
  using Direct = void (*)(const EvalContext&, double, double&, const ParVec&);
  const struct {
    int mod, i;
    Direct call;
  } cases[] = {{53, 4, &hncc1cc2}, {54, 2, &hncc},    {55, 3, &hncct},   {56, 10, &hncc1cc2t},
               {57, 1, &plcc1cc2}, {58, 5, &epsre}, {59, 6, &epsim}, {60, 7, &epsder}};
  GridState g;
  for (const auto& c : cases) {
    g.function(c.i, c.mod, "", 1, 5, 10.0, 250.0, 0);
    g.st->data.z(c.i, 1) = 205.0;
    g.st->setup.npar = 77;
    ParVec& p = g.st->setup.p.par;
    for (int n = 1; n <= kMaxPar; ++n) p(n) = 0.1 + 0.001 * n;
    p(1) = -4.0, p(2) = -5.0, p(3) = -4.5, p(4) = -5.5, p(76) = -15.0, p(77) = 2000.0;
    if (c.mod == 55 || c.mod == 56) p(2) = 150.0, p(3) = 8.0, p(4) = -16.0, p(5) = 4000.0;
    testing::ModelCall direct;
    direct.z[0] = 205.0;
    for (int k = 1; k <= 5; ++k) {
      double y = kUnset, want = kUnset;
      functions(k, c.i, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);
      c.call(direct.at(c.i, 77), g.st->data.xi(c.i, k), want, p);
      EXPECT_EQ(y, want) << "model " << c.mod << " k " << k;
      EXPECT_NE(y, kUnset) << "model " << c.mod;
    }
  }
  for (const char* op : {"", "c"}) {
    g.function(1, 52, op, 2, 6, 1.0, 0.5, 0);  // x holds log10 f
    ParVec& p = g.st->setup.p.par;
    p(1) = -3.0, p(2) = -5.0, p(4) = 2.0, p(5) = 0.5, p(7) = 0.2, p(8) = 0.6, p(9) = 0.4;
    testing::ModelCall direct;
    for (int k = 2; k <= 7; ++k) {
      double y = kUnset, want = kUnset;
      functions(k, 1, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);
      dielimg(direct.at(1, 77), 52, k, g.st->data, want, p);
      EXPECT_EQ(y, want) << "option '" << op << "' k " << k;
      EXPECT_NE(y, kUnset);
    }
  }
}

TEST(Dispatcher, LorentzNparCheckTalksToTheTerminalItIsGiven) {
  GridState g;
  g.function(1, 103, "", 1, 3, 0, 1, 0);
  g.st->setup.npar = 17;
  testing::FakePlatform fake;
  for (const char* op : {"", "c"}) {  // directly and on the convolution grid
    g.st->setup.fn(1).fileop = op;
    fake.term.clear();
    double y = kUnset;
    try {
      functions(1, 1, g.st->setup, g.st->data, g.st->cache, fake.pf, g.st->setup.p.par, y);
      ADD_FAILURE() << "no stop, option '" << op << "'";
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, 1);
      show_stop(fake.pf, s);
    }
    EXPECT_EQ(fake.term.screen(), " Are you sure that you are fitting lorentzians???\n") << op;
    EXPECT_EQ(y, kUnset);
  }
}

TEST(Dispatcher, KinkWritesItsInterceptIntoTheCallersVector) {
  GridState g;
  g.function(2, 117, "", 1, 3, 0, 1, 0);
  g.st->setup.npar = 10;
  ParVec& p = g.st->setup.p.par;
  fill_distinct(p);
  // Function 2 of kink: a = p7, b = p8, c = p9, d = p10; break p1 = 0.5, p2 = 1 derives c.
  p(1) = 0.5, p(2) = 1;
  p(7) = 1, p(8) = 3, p(10) = -1;
  double y = 0;
  functions(3, 2, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);
  EXPECT_EQ(p(9), 3.0);  // (3 - (-1)) 0.5 + 1
  EXPECT_EQ(y, 1.0);     // point 3 lies at x = 2, after the break: 3 - 2
}

// A convolved function with the identity resolution (mi(i,-1) = 1/step) gives back
// the model at every point, from the cache filled at its first point.
struct ConvolvedCase {
  const char* op;
  int imin, ndatin, m;
};

// How a case shows in test listings and failure messages.
void PrintTo(const ConvolvedCase& c, std::ostream* os) {
  *os << "option \"" << c.op << "\", points " << c.imin << ".." << c.imin + c.ndatin - 1
      << ", half width " << c.m;
}

class DispatcherConvolution : public ::testing::TestWithParam<ConvolvedCase> {};

TEST_P(DispatcherConvolution, IdentityResolutionGivesTheModelBack) {
  const ConvolvedCase c = GetParam();
  const double dx = 0.25;
  GridState g;
  g.function(5, 100, c.op, c.imin, c.ndatin, -1.0, dx, c.m);
  g.st->data.mi(5, -1) = 1 / dx;
  g.st->setup.npar = 10;
  ParVec& p = g.st->setup.p.par;
  p(1) = 0.5, p(2) = -2, p(3) = 0.75;
  g.st->cache.yconv.fill(kUnset);

  const int last = c.imin + c.ndatin - 1;
  for (int k = c.imin; k <= last; ++k) {
    double y = kUnset, want = 0;
    functions(k, 5, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);
    poli(testing::ec(5, 10), g.st->data.xi(5, k), want, p);
    EXPECT_EQ(y, want) << "k " << k;
  }
  // The grid runs from -M (not imin - M) to last + M, with the model at xc.
  const int gend = last + c.m;
  for (int j = -c.m; j <= gend; ++j) {
    double want = 0;
    poli(testing::ec(5, 10), g.st->data.xc(5, j), want, p);
    EXPECT_EQ(g.st->cache.yconv(j), want) << "yconv(" << j << ")";
  }
  EXPECT_EQ(g.st->cache.yconv(-c.m - 1), kUnset) << "left of the grid";
  EXPECT_EQ(g.st->cache.yconv(gend + 1), kUnset) << "right of the grid";
}

// Readable names: option, first used point, number of points, half width, e.g.
// "cf_from7_1points_m5".
std::string convolved_name(const ::testing::TestParamInfo<ConvolvedCase>& info) {
  std::string op;
  for (const char* p = info.param.op; *p != '\0'; ++p)
    if (*p != ' ') op += *p;
  return op + "_from" + std::to_string(info.param.imin) + "_" + std::to_string(info.param.ndatin) +
         "points_m" + std::to_string(info.param.m);
}

INSTANTIATE_TEST_SUITE_P(Options, DispatcherConvolution,
                         ::testing::Values(ConvolvedCase{"c", 1, 8, 1}, ConvolvedCase{"cf", 1, 8, 3},
                                           ConvolvedCase{"c", 4, 6, 2}, ConvolvedCase{"cf ", 7, 1, 5}),
                         convolved_name);

TEST(Dispatcher, CacheIsFilledOnlyAtTheFirstPoint) {
  GridState g;
  g.function(3, 100, "c", 2, 5, 0.0, 0.5, 1);
  g.st->data.mi(3, -1) = 2.0;  // identity for the step 0.5
  g.st->setup.npar = 10;
  ParVec& p = g.st->setup.p.par;
  auto at = [&](int k) {
    double y = kUnset;
    functions(k, 3, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);
    return y;
  };

  // Never filled (zero at program start): a later point gives 0.
  EXPECT_EQ(at(4), 0.0);

  p(1) = 1.0;
  EXPECT_EQ(at(2), 1.0);
  p(1) = 5.0;
  EXPECT_EQ(at(3), 1.0) << "later points reuse the cache of the old parameters";
  EXPECT_EQ(at(2), 5.0) << "the first point refills it";
  EXPECT_EQ(at(6), 5.0);
}

TEST(Dispatcher, RangeFormEqualsOneCallPerPointInOrder) {
  const struct {
    const char* name;
    int i, mod;
    const char* op;
    int kfirst, klast;
  } cases[] = {
      {"plain gauss", 1, 101, "", 3, 12},
      {"kink writes back", 2, 117, "", 3, 12},
      {"convolved, from the first point", 3, 125, "cf", 3, 12},
      {"convolved, starting before the first point", 3, 123, "c", 1, 8},
      {"convolved, starting after the first point", 4, 100, "c", 5, 12},
      {"no value", 3, 104, "c", 3, 12},
      {"structure group", 3, 1, "", 3, 12},
      {"single point", 5, 115, "", 7, 7},
  };
  for (const auto& c : cases) {
    GridState a, b;
    for (GridState* g : {&a, &b}) {
      g->function(c.i, c.mod, c.op, 3, 10, -0.6, 0.125, 2);
      for (int l = -3; l <= 2; ++l) g->st->data.mi(c.i, l) = 1.0 + 0.25 * l;
      g->st->setup.npar = 22;
      fill_distinct(g->st->setup.p.par);
      g->st->setup.p.par(1) = 0.2;  // kink's break inside the range
      g->st->setup.p.par(2) = 1;    // and its write-back on
      for (int j = -kConvHalf; j <= kConvHalf; ++j) g->st->cache.yconv(j) = 0.001 * j;
    }
    double ya[20], yb[20];
    for (int n = 0; n < 20; ++n) ya[n] = yb[n] = kUnset;
    for (int k = c.kfirst; k <= c.klast; ++k) {
      functions(k, c.i, a.st->setup, a.st->data, a.st->cache, testing::quiet_platform(), a.st->setup.p.par, ya[k - c.kfirst]);
    }
    functions_range(c.i, c.kfirst, c.klast, b.st->setup, b.st->data, b.st->cache, testing::quiet_platform(), b.st->setup.p.par, yb);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(yb[n], ya[n]) << c.name << ", y[" << n << "]";
    for (int j = -3; j <= 16; ++j) EXPECT_EQ(b.st->cache.yconv(j), a.st->cache.yconv(j)) << c.name << ", yconv(" << j << ")";
    for (int n = 1; n <= 22; ++n) EXPECT_EQ(b.st->setup.p.par(n), a.st->setup.p.par(n)) << c.name << ", par(" << n << ")";
  }
}

// l2's parameter blocks hold five functions; on function 6, its highest, they widen to
// six (models/layout.h), so the sixth function gets its curve on the grid, and no grid
// point keeps a stale value. (Before the blocks could widen, l2 was silent on function
// 6 and the grid got zeros.)
TEST(Dispatcher, ModelBeyondItsOwnFunctionCountFillsTheGrid) {
  GridState g;
  g.function(6, 110, "c", 1, 3, 0.0, 1.0, 1);
  g.st->data.mi(6, -1) = 1.0;
  g.st->setup.npar = 33;
  fill_distinct(g.st->setup.p.par);
  g.st->cache.yconv.fill(kUnset);
  double y = kUnset;
  functions(1, 6, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), g.st->setup.p.par, y);
  EXPECT_TRUE(std::isfinite(y));
  EXPECT_NE(y, 0.0);
  for (int j = -1; j <= 4; ++j) {
    EXPECT_NE(g.st->cache.yconv(j), kUnset) << j;
    EXPECT_NE(g.st->cache.yconv(j), 0.0) << j;
  }
}

}  // namespace
}  // namespace zarpel
