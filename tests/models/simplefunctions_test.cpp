// The line shapes, simple models, primitives and guarded arithmetic: the worked
// values the program's users check against (to the last bit where one is given), the
// parameter positions of the multi-function models, and the guards' edges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "fakes.h"
#include "models/model_call.h"
#include "models/simplefunctions.h"

namespace zarpel {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double k4Eps = 4 * kEps;   // a few roundings apart
constexpr double k16Eps = 16 * kEps;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Relative closeness for values computed along a different order of operations.
::testing::AssertionResult near_rel(double got, double want, double tol) {
  if (std::fabs(got - want) <= tol * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel tol " << tol << ")";
}

// ------------------------------------------------------------ guarded arithmetic

struct GuardCase {
  const char* name;
  std::function<double()> f;
  double want;  // NaN: the result must be NaN
};

TEST(GuardedArithmetic, EdgesAndPlainValues) {
  const GuardCase cases[] = {
      {"dquot0 zero divisor", [] { return dquot0(5, 0); }, 0.0},
      {"dquot0 plain", [] { return dquot0(1, 4); }, 0.25},
      {"dquot0 nan divisor", [] { return dquot0(1, kNaN); }, kNaN},
      {"dquot1 zero divisor", [] { return dquot1(5, 0); }, 1.0},
      {"dquot1 plain", [] { return dquot1(3, -2); }, -1.5},
      {"dquotz below 1e-14", [] { return dquotz(1, 9e-15, 7); }, 7.0},
      {"dquotz negative below", [] { return dquotz(1, -9e-15, 7); }, 7.0},
      {"dquotz at 1e-14 divides", [] { return dquotz(1, 1e-14, 7); }, 1 / 1e-14},
      {"dquotz nan divisor", [] { return dquotz(1, kNaN, 7); }, kNaN},
      {"dnquot zero", [] { return dnquot(5, 0); }, 0.0},
      {"dnquot plain", [] { return dnquot(5, 4); }, 1.25},
      {"dexp1 below -40", [] { return dexp1(-40.5); }, 0.0},
      {"dexp1 at -40", [] { return dexp1(-40); }, std::exp(-40.0)},
      {"dexp1 above 40", [] { return dexp1(41); }, 2.3538526683702e+17},
      {"dexp1 at 40", [] { return dexp1(40); }, std::exp(40.0)},
      {"dexp1 +inf", [] { return dexp1(kInf); }, 2.3538526683702e+17},
      {"dexp1 nan", [] { return dexp1(kNaN); }, kNaN},
      {"dexp2 below -20", [] { return dexp2(-21); }, 0.0},
      {"dexp2 above 20", [] { return dexp2(25); }, 485165195.4097903},
      {"dexp2 plain", [] { return dexp2(1); }, std::exp(1.0)},
      {"dmod0 negative a", [] { return dmod0(-1, 3); }, 2.0},
      {"dmod0 zero b", [] { return dmod0(5, 0); }, 0.0},
      {"dmod0 plain", [] { return dmod0(7.5, 2); }, 1.5},
      {"dmod0 negative b", [] { return dmod0(5, -3); }, 2.0},
      {"dmod0 both negative", [] { return dmod0(-5, -3); }, 1.0},
      {"dmod0 exact multiple", [] { return dmod0(-6, 3); }, 0.0},
      {"dmod0 nan", [] { return dmod0(kNaN, 3); }, kNaN},
      {"dsqrt0 zero", [] { return dsqrt0(0); }, 0.0},
      {"dsqrt0 negative", [] { return dsqrt0(-4); }, 0.0},
      {"dsqrt0 plain", [] { return dsqrt0(6.25); }, 2.5},
      {"dsqrt0 nan", [] { return dsqrt0(kNaN); }, kNaN},
      {"dlg0 negative", [] { return dlg0(-1); }, 0.0},
      {"dlg0 plain", [] { return dlg0(1000); }, 3.0},
      {"dln0 zero", [] { return dln0(0); }, 0.0},
      {"dln0 plain", [] { return dln0(1); }, 0.0},
      {"dln0 nan", [] { return dln0(kNaN); }, kNaN},
      {"dasin0 above 1", [] { return dasin0(1.0000001); }, 0.0},
      {"dasin0 below -1", [] { return dasin0(-2); }, 0.0},
      {"dasin0 at 1", [] { return dasin0(1); }, std::asin(1.0)},
      {"dasin0 nan", [] { return dasin0(kNaN); }, kNaN},
  };
  for (const GuardCase& c : cases) {
    const double got = c.f();
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.name << ": got " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(GuardedArithmetic, FactorialIsTheIntegerProduct) {
  const struct {
    int n, want;
  } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 120}, {12, 479001600}};
  for (const auto& c : cases) EXPECT_EQ(fact(c.n), c.want) << "n = " << c.n;
}

// ------------------------------------------------------------ primitives

TEST(LineShapes, WorkedValues) {
  const struct {
    const char* name;
    double got, want;
  } cases[] = {
      // The unit-area shapes use the single-precision pi, not the double one.
      {"dlorentz centre", dlorentz(0, 1, 0), 1 / 3.1415927410125732},
      {"dlorentz negative width", dlorentz(2, -1, 2), 1 / 3.1415927410125732},
      {"dlorentz zero width at centre", dlorentz(1, 0, 1), 0.0},
      {"dlorentz zero width off centre", dlorentz(1, 0, 3), 0.0},
      {"dlorentz one width out", dlorentz(0, 2, 2), 2.0 / 8.0 / 3.1415927410125732},
      {"dgauss centre", dgauss(0, 1, 0), 1 / std::sqrt(6.2831854820251465)},
      {"dgauss zero width", dgauss(0, 0, 0), 0.0},
      {"dgauss one sigma", dgauss(1, 2, 3), std::exp(-0.5) / (std::sqrt(6.2831854820251465) * 2)},
      // d/w inside the window: zero at the centre, not 1 - d/w.
      {"ddelta centre", ddelta(0, 0.001, 0), 0.0},
      {"ddelta half way", ddelta(0, 0.001, 0.0005), 0.5},
      {"ddelta half way left", ddelta(0, 0.001, -0.0005), 0.5},
      {"ddelta at the edge", ddelta(0, 0.001, 0.001), 0.0},
      {"ddelta outside", ddelta(0, 0.001, 0.002), 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(LineShapes, VoigtFallsBackToThePureShapes) {
  for (double x : {-3.0, -0.4, 0.0, 0.7, 5.0}) {
    EXPECT_EQ(dvoigt(0.3, 1.2, 0.0, x), dgauss(0.3, 1.2, x)) << "x = " << x;
    EXPECT_EQ(dvoigt(0.3, 0.0, 0.8, x), dlorentz(0.3, 0.8, x)) << "x = " << x;
  }
}

// The Voigt profile by direct numerical convolution of the Gaussian with the
// Lorentzian (Simpson's rule over +-12 standard deviations of the Gaussian).
double voigt_by_quadrature(double s, double g, double x) {
  const int n = 40000;
  const double lim = 12 * s;
  const double h = 2 * lim / n;
  double sum = 0;
  for (int m = 0; m <= n; ++m) {
    const double t = -lim + m * h;
    const double w = (m == 0 || m == n) ? 1 : (m % 2 ? 4 : 2);
    const double gs = std::exp(-t * t / (2 * s * s)) / (std::sqrt(2 * M_PI) * s);
    const double lz = g / M_PI / ((x - t) * (x - t) + g * g);
    sum += w * gs * lz;
  }
  return sum * h / 3;
}

TEST(LineShapes, VoigtApproximationFollowsTheTrueProfile) {
  // The four-term approximation is good to about a percent of the peak; a wrong
  // coefficient or sign moves it far more.
  const struct {
    double s, g;
  } widths[] = {{1.0, 0.1}, {1.0, 1.0}, {0.5, 2.0}};
  for (const auto& w : widths) {
    const double peak = voigt_by_quadrature(w.s, w.g, 0);
    for (double x : {0.0, 0.5, 1.0, 2.0, 4.0}) {
      const double want = voigt_by_quadrature(w.s, w.g, x);
      EXPECT_NEAR(dvoigt(0, w.s, w.g, x), want, 0.01 * peak) << "s " << w.s << " g " << w.g << " x " << x;
      EXPECT_TRUE(near_rel(dvoigt(2, w.s, w.g, 2 + x), dvoigt(2, w.s, w.g, 2 - x), k16Eps)) << "symmetric about c";
      EXPECT_EQ(dvoigt(0, -w.s, -w.g, x), dvoigt(0, w.s, w.g, x)) << "widths sign-free";
    }
  }
}

// ------------------------------------------------------------ models

// A parameter vector with every entry distinct, so that a wrong position shows.
ParVec distinct_pars() {
  ParVec p;
  for (int n = 1; n <= kMaxPar; ++n) p(n) = 0.1 + 0.37 * n - 0.004 * n * n;
  return p;
}

TEST(SimpleModels, WorkedValues) {
  ParVec p;  // all zero
  double y = 0;

  for (double x : {-7.5, 0.0, 0.3, 12.0}) {
    p(1) = 1;
    poli(testing::ec(1, 10), x, y, p);
    EXPECT_EQ(y, 1.0) << "poli constant, x = " << x;
  }

  // One unit-area Gaussian at 0 of width 1; the other two of area 0 (width 1 so that
  // they are 0, not 0/0).
  p.fill(0);
  p(4) = 1, p(6) = 1, p(9) = 1, p(12) = 1;
  gauss(testing::ec(1, 12), 0, y, p);
  EXPECT_EQ(y, 0.3989422804014327);

  // Lorentzian of area 1 and half width 1 at its centre: 1/pi with the double pi.
  p.fill(0);
  p(4) = 1, p(5) = 2, p(6) = 1;
  for (int l = 9; l <= 18; l += 3) p(l) = 1;
  lorentz(testing::ec(1, 18), 2, y, p);
  EXPECT_EQ(y, 1 / 3.141592653589793);
  EXPECT_NE(y, dlorentz(0, 1, 0));  // the two pis differ in the last bits
}

TEST(SimpleModels, BackgroundPlusPeaksAgainstTheirFormulas) {
  const ParVec p = distinct_pars();
  const double x = 1.7;
  auto G = [&](double a, double c, double s) {
    return a / (s * std::sqrt(2 * M_PI)) * std::exp(-(x - c) * (x - c) / (2 * s * s));
  };
  auto L = [&](double a, double c, double w) { return a / M_PI * w / ((x - c) * (x - c) + w * w); };
  const double peaks3 = G(p(4), p(5), p(6)) + G(p(7), p(8), p(9)) + G(p(10), p(11), p(12));
  double y = 0;

  double want = 0;
  for (int n = 1; n <= 10; ++n) want += p(n) * std::pow(x, n - 1);
  poli(testing::ec(1, 10), x, y, p);
  EXPECT_TRUE(near_rel(y, want, k16Eps)) << "poli";

  gauss(testing::ec(1, 12), x, y, p);
  EXPECT_TRUE(near_rel(y, p(1) + p(2) * x + p(3) * x * x + peaks3, k16Eps)) << "gauss";

  gaussl(testing::ec(1, 12), x, y, p);
  want = std::pow(10, p(1)) + std::pow(10, p(2)) * x + std::pow(10, p(3)) * x * x + peaks3;
  EXPECT_TRUE(near_rel(y, want, k16Eps)) << "gaussl";

  lorentz(testing::ec(1, 18), x, y, p);
  want = p(1) + p(2) * x + p(3) * x * x;
  for (int l = 4; l <= 16; l += 3) want += L(p(l), p(l + 1), p(l + 2));
  EXPECT_TRUE(near_rel(y, want, k16Eps)) << "lorentz";
}

TEST(SimpleModels, LorentzRefusesAParFileForAnotherModel) {
  testing::ModelCall call;
  testing::FakeTerminal& term = call.fake.term;
  ParVec p = distinct_pars();
  double y = 123;
  for (int npar : {17, 19, 0}) {
    term.clear();
    try {
      lorentz(call.at(1, npar), 0.5, y, p);
      ADD_FAILURE() << "npar " << npar << " did not stop";
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(term.screen(), "") << npar;  // the message travels with the stop
      EXPECT_EQ(s.message, " Are you sure that you are fitting lorentzians???\n") << npar;
    }
    EXPECT_EQ(y, 123) << "y untouched";
  }
}

// Where each function of the multi-function models finds its own parameters, written
// out position by position. The other positions hold distinct values that would
// change the result if they were read.

TEST(MultiFunctionModels, L2TakesItsPeakFromTheFunctionsColumn) {
  // Shared background 1 + 0.5 x + 0.25 x^2; peak of area 2, fraction 0.25 of half
  // width 0.5 and 0.75 of half width 2, centred on 2. At x = 2: 3 + (2/pi) 0.875; at
  // x = 3: 4.75 + (2/pi) (0.1 + 0.3), with pi = 3.141592653589793.
  const struct {
    int i, a, f, w1, w2, c;  // parameter numbers of the function's peak
  } functions[] = {
      {1, 4, 9, 14, 19, 24}, {2, 5, 10, 15, 20, 25}, {3, 6, 11, 16, 21, 26},
      {4, 7, 12, 17, 22, 27}, {5, 8, 13, 18, 23, 28},
  };
  const struct {
    double x, want;
  } points[] = {{2.0, 3.557042300821634}, {3.0, 5.004647908947033}};
  for (const auto& fn : functions) {
    SCOPED_TRACE("function " + std::to_string(fn.i));
    ParVec p = distinct_pars();
    p(1) = 1, p(2) = 0.5, p(3) = 0.25;
    p(fn.a) = 2, p(fn.f) = 0.25, p(fn.w1) = 0.5, p(fn.w2) = 2, p(fn.c) = 2;
    for (const auto& pt : points) {
      double y = 0;
      l2(testing::ec(fn.i, 28), pt.x, y, p);
      EXPECT_TRUE(near_rel(y, pt.want, k4Eps)) << "x = " << pt.x;
    }
  }
}

TEST(MultiFunctionModels, KwwTakesBetaFromTheFunctionsPosition) {
  // tau = p1 = 2 shared, beta = 2 at the function's own position:
  // exp(-(3/2)^2) = exp(-2.25) at x = 3, and 1/e at x = tau whatever beta.
  const struct {
    int i, beta;
  } functions[] = {{1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 14}, {6, 15}, {7, 16}, {8, 17}, {9, 18}};
  for (const auto& fn : functions) {
    SCOPED_TRACE("function " + std::to_string(fn.i));
    ParVec p = distinct_pars();
    p(1) = 2.0;
    p(fn.beta) = 2.0;
    double y = 0;
    kww(testing::ec(fn.i, 18), 3.0, y, p);
    EXPECT_TRUE(near_rel(y, 0.10539922456186433, k4Eps)) << y;
    kww(testing::ec(fn.i, 18), 2.0, y, p);
    EXPECT_EQ(y, 0.36787944117144233) << "x = tau gives 1/e";
  }
}

TEST(MultiFunctionModels, OutOfRangeFunctionLeavesYAlone) {
  ParVec p = distinct_pars();
  const ParVec before = p;
  const struct {
    const char* name;
    std::function<void(double&)> call;
  } cases[] = {
      {"l2 i=6", [&](double& y) { l2(testing::ec(6, 28), 1.0, y, p); }},
      {"kww i=10", [&](double& y) { kww(testing::ec(10, 18), 1.0, y, p); }},
      {"kink i=6", [&](double& y) { kink(testing::ec(6, 30), 1.0, y, p); }},
  };
  p(2) = 1;  // kink's write-back switch: still no write for i = 6
  for (const auto& c : cases) {
    double y = -99;
    c.call(y);
    EXPECT_EQ(y, -99) << c.name;
  }
  for (int n = 3; n <= kMaxPar; ++n) EXPECT_EQ(p(n), before(n)) << "par(" << n << ") changed";
}

// kink's four parameters per function: intercept and slope before the break, then
// after it.
struct KinkPositions {
  int i, a, b, c, d;
};
const KinkPositions kKinkFunctions[] = {
    {1, 3, 4, 5, 6}, {2, 7, 8, 9, 10}, {3, 11, 12, 13, 14}, {4, 15, 16, 17, 18}, {5, 19, 20, 21, 22},
};

TEST(MultiFunctionModels, KinkBreaksAtP1) {
  // Break at 2; y = 1 + 0.5 x up to it, y = 4 - x after it.
  const struct {
    double x, want;
  } points[] = {{1.0, 1.5}, {2.0, 2.0}, {3.0, 1.0}};
  for (const KinkPositions& fn : kKinkFunctions) {
    SCOPED_TRACE("function " + std::to_string(fn.i));
    ParVec p = distinct_pars();
    p(1) = 2.0;  // the break
    p(2) = 0;    // free intercept after the break
    p(fn.a) = 1, p(fn.b) = 0.5, p(fn.c) = 4, p(fn.d) = -1;
    for (const auto& pt : points) {
      double y = 0;
      kink(testing::ec(fn.i, 22), pt.x, y, p);
      EXPECT_EQ(y, pt.want) << "x = " << pt.x;
    }
    EXPECT_EQ(p(fn.c), 4.0) << "no write-back with p2 != 1";
  }
}

TEST(MultiFunctionModels, KinkWithP2OneDerivesAndWritesBackTheIntercept) {
  // Break at 2.5, y = 1 + 0.5 x before it, slope -1 after it: the lines meet when the
  // intercept after the break is (0.5 + 1) 2.5 + 1 = 4.75, so y(4) = 0.75 and both
  // lines give 2.25 at the break. The stored intercept (99) is replaced.
  const struct {
    double x, want;
  } points[] = {{1.0, 1.5}, {2.5, 2.25}, {4.0, 0.75}};  // the write-back happens on either side
  for (const KinkPositions& fn : kKinkFunctions) {
    for (const auto& pt : points) {
      SCOPED_TRACE("function " + std::to_string(fn.i) + ", x = " + std::to_string(pt.x));
      ParVec p = distinct_pars();
      p(1) = 2.5, p(2) = 1;
      p(fn.a) = 1, p(fn.b) = 0.5, p(fn.c) = 99, p(fn.d) = -1;
      const ParVec before = p;
      double y = 0;
      kink(testing::ec(fn.i, 22), pt.x, y, p);
      EXPECT_EQ(y, pt.want);
      EXPECT_EQ(p(fn.c), 4.75);
      for (int n = 1; n <= kMaxPar; ++n) {
        if (n != fn.c) {
          EXPECT_EQ(p(n), before(n)) << "par(" << n << ") changed";
        }
      }
    }
  }
}

// Unit-area shapes on a shared centre, with the widths and weights stored with mixed
// signs; the values are worked out by hand from the closed forms with the
// single-precision pi (3.1415927410125732) of the unit-area shapes:
//   Lorentzian of half width w at distance d: w / (pi (d^2 + w^2)),
//   Gaussian of standard deviation 1 at distance 1: exp(-1/2) / sqrt(2 pi).
TEST(UnitAreaModels, WorkedValuesAtTheirParameterPositions) {
  const double nan = kNaN;
  const struct {
    const char* name;
    std::function<void(const ParVec&, double, double&)> model;
    double p1, p2, p3, p4, p5, p6, p7;
    double x, want;
  } cases[] = {
      // c = p7 = 0.25, x - c = 1: 2 L(1) + 3 L(2) + 0.5 L(0.5) = (1 + 1.2 + 0.2) / pi.
      {"lll", [](const ParVec& p, double x, double& y) { lll(testing::ec(1, 7), x, y, p); },
       -1, 2, -0.5, -2, 3, -0.5, 0.25, 1.25, 0.7639437055824273},
      // The first shape a Gaussian of s = 1: 2 exp(-1/2)/sqrt(2 pi) + 1.4 / pi.
      {"gll", [](const ParVec& p, double x, double& y) { gll(testing::ec(4, 7), x, y, p); },
       -1, 2, -0.5, -2, 3, -0.5, 0.25, 1.25, 0.9295752705612539},
      // c = p6 = 1, x - c = d = 2^-11: 2 L(1) + 3 L(2) at d. The elastic line of |p3| is
      // the dispatcher's (ElasticLine, below); the old window term 0.5 d / 0.001 =
      // 0.244140625 that stood here is gone. p7 is not read.
      {"dll", [](const ParVec& p, double x, double& y) { dll(testing::ec(2, 6), x, y, p); },
       -1, 2, -0.5, -2, 3, 1, nan, 1 + 0x1p-11, 1.1140843903999795},
      // sebtest: centre p3, Gaussian width |p1|, Lorentzian width |p2|. One width zero
      // leaves the other pure shape: 1 / (2 pi), then exp(-1/2)/sqrt(2 pi).
      {"sebtest pure Lorentzian", [](const ParVec& p, double x, double& y) { sebtest(testing::ec(3, 3), x, y, p); },
       0, -1, 0.25, nan, nan, nan, nan, 1.25, 0.15915493866300567},
      {"sebtest pure Gaussian", [](const ParVec& p, double x, double& y) { sebtest(testing::ec(3, 3), x, y, p); },
       -1, 0, 0.25, nan, nan, nan, nan, 1.25, 0.241970721152419},
      // s = 1, g = 0.5, x - c = 1: the four-term sum evaluated separately in exact
      // rational arithmetic.
      {"sebtest Voigt", [](const ParVec& p, double x, double& y) { sebtest(testing::ec(3, 3), x, y, p); },
       -1, 0.5, 0.25, nan, nan, nan, nan, 1.25, 0.2001650677658635},
      {"test gives p1", [](const ParVec& p, double x, double& y) { test(testing::ec(1, 1), x, y, p); },
       -0.3, nan, nan, nan, nan, nan, nan, 0.6, -0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParVec p;
    for (int n = 8; n <= kMaxPar; ++n) p(n) = nan;  // read nowhere
    p(1) = c.p1, p(2) = c.p2, p(3) = c.p3, p(4) = c.p4, p(5) = c.p5, p(6) = c.p6, p(7) = c.p7;
    double y = 1;
    c.model(p, c.x, y);
    EXPECT_TRUE(near_rel(y, c.want, k4Eps));
  }
}

TEST(UnitAreaModels, InternalMotionsSplitElasticAndQuasiElastic) {
  const double x = 0.4, c = 0.1;
  auto pars = [&](double e1, double e2) {
    ParVec p;
    p(1) = 0.2, p(2) = -0.3, p(3) = 0.5, p(4) = -2, p(5) = e1, p(6) = e2, p(7) = c;
    return p;
  };
  const struct {
    const char* name;
    double e1, e2;
    double want_lxl, want_gvv;
  } cases[] = {
      // both motions frozen: only the base shape
      {"e=1,1", 1, 1, 2 * dlorentz(c, 0.2, x), 2 * dgauss(c, 0.2, x)},
      // both fully mobile: the widths add
      {"e=0,0", 0, 0, 2 * dlorentz(c, 1.0, x), 2 * dvoigt(c, 0.2, 0.8, x)},
      {"e=1,0", 1, 0, 2 * dlorentz(c, 0.7, x), 2 * dvoigt(c, 0.2, 0.5, x)},
      {"e=0,1", 0, -1, 2 * dlorentz(c, 0.5, x), 2 * dvoigt(c, 0.2, 0.3, x)},
  };
  for (const auto& t : cases) {
    const ParVec p = pars(t.e1, t.e2);
    double y = 0;
    lxlxl(testing::ec(1, 7), x, y, p);
    EXPECT_TRUE(near_rel(y, t.want_lxl, k4Eps)) << "lxlxl " << t.name;
    gvv(testing::ec(1, 7), x, y, p);
    EXPECT_TRUE(near_rel(y, t.want_gvv, k4Eps)) << "gvv " << t.name;
  }
  // A half-mobile pair mixes all four terms with weights e1 e2, a1 e2, e1 a2, a1 a2.
  const ParVec p = pars(0.25, 0.6);
  double y = 0;
  lxlxl(testing::ec(1, 7), x, y, p);
  const double want = 2 * (0.25 * 0.6 * dlorentz(c, 0.2, x) + 0.75 * 0.6 * dlorentz(c, 0.5, x) +
                           0.25 * 0.4 * dlorentz(c, 0.7, x) + 0.75 * 0.4 * dlorentz(c, 1.0, x));
  EXPECT_TRUE(near_rel(y, want, k16Eps));
}

}  // namespace
}  // namespace zarpel
