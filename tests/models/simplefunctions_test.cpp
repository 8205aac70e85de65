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
    }
    EXPECT_EQ(term.screen(), " Are you sure that you are fitting lorentzians???\n") << npar;
    EXPECT_EQ(y, 123) << "y untouched";
  }
}

TEST(MultiFunctionModels, L2TakesItsPeakFromTheFunctionsColumn) {
  const ParVec p = distinct_pars();
  const double x = 5.2;
  for (int i = 1; i <= 5; ++i) {
    const double a = p(3 + i), f = p(8 + i), w1 = p(13 + i), w2 = p(18 + i), c = p(23 + i);
    const double d2 = (x - c) * (x - c);
    const double want =
        p(1) + p(2) * x + p(3) * x * x + a / M_PI * (f * w1 / (d2 + w1 * w1) + (1 - f) * w2 / (d2 + w2 * w2));
    double y = 0;
    l2(testing::ec(i, 28), x, y, p);
    EXPECT_TRUE(near_rel(y, want, k16Eps)) << "i = " << i;
  }
}

TEST(MultiFunctionModels, KwwTakesBetaFromTheFunctionsPosition) {
  ParVec p = distinct_pars();
  p(1) = 2.0;
  for (int i = 1; i <= 9; ++i) {
    double y = 0;
    kww(testing::ec(i, 18), 3.0, y, p);
    EXPECT_EQ(y, std::exp(-std::pow(1.5, p(9 + i)))) << "i = " << i;
    kww(testing::ec(i, 18), 2.0, y, p);
    EXPECT_EQ(y, std::exp(-1.0)) << "x = tau gives 1/e, i = " << i;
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

TEST(MultiFunctionModels, KinkBreaksAtP1) {
  ParVec p = distinct_pars();
  p(1) = 2.0;  // the break
  p(2) = 0;    // free intercept after the break
  for (int i = 1; i <= 5; ++i) {
    const double a = p(4 * i - 1), b = p(4 * i), c = p(4 * i + 1), d = p(4 * i + 2);
    double y = 0;
    kink(testing::ec(i, 22), 2.0, y, p);
    EXPECT_EQ(y, a + b * 2.0) << "at the break, i = " << i;
    kink(testing::ec(i, 22), 3.0, y, p);
    EXPECT_EQ(y, c + d * 3.0) << "after the break, i = " << i;
    EXPECT_EQ(p(4 * i + 1), c) << "no write-back with p2 != 1";
  }
}

TEST(MultiFunctionModels, KinkWithP2OneDerivesAndWritesBackTheIntercept) {
  for (int i = 1; i <= 5; ++i) {
    for (double x : {1.0, 4.0}) {  // the write-back happens on either side of the break
      ParVec p = distinct_pars();
      p(1) = 2.5, p(2) = 1;
      const double a = p(4 * i - 1), b = p(4 * i), d = p(4 * i + 2);
      const ParVec before = p;
      double y = 0;
      kink(testing::ec(i, 22), x, y, p);
      const double c = (b - d) * 2.5 + a;
      EXPECT_EQ(p(4 * i + 1), c) << "i = " << i << " x = " << x;
      for (int n = 1; n <= kMaxPar; ++n) {
        if (n != 4 * i + 1) {
          EXPECT_EQ(p(n), before(n)) << "par(" << n << ") changed, i = " << i;
        }
      }
      if (x > 2.5) {
        EXPECT_EQ(y, c + d * x);
        double yb = 0;
        kink(testing::ec(i, 22), 2.5, yb, p);
        EXPECT_TRUE(near_rel(c + d * 2.5, yb, k16Eps)) << "lines meet at the break, i = " << i;
      }
    }
  }
}

TEST(UnitAreaModels, SumsOfPrimitives) {
  ParVec p = distinct_pars();
  p(1) = -0.3, p(2) = 0.8, p(3) = -1.1, p(4) = -2, p(5) = 3, p(6) = -0.5, p(7) = 0.25;
  const double x = 0.6;
  double y = 0;

  lll(testing::ec(1, 7), x, y, p);
  EXPECT_EQ(y, 2 * dlorentz(0.25, 0.3, x) + 3 * dlorentz(0.25, 0.8, x) + 0.5 * dlorentz(0.25, 1.1, x));

  gll(testing::ec(4, 7), x, y, p);
  EXPECT_EQ(y, 2 * dgauss(0.25, 0.3, x) + 3 * dlorentz(0.25, 0.8, x) + 0.5 * dlorentz(0.25, 1.1, x));

  // dll: centre p6, amplitudes p3 (window), p4, p5.
  p(6) = 0.6004;
  dll(testing::ec(2, 6), x, y, p);
  EXPECT_TRUE(near_rel(y, 1.1 * ddelta(0.6004, 0.001, x) + 2 * dlorentz(0.6004, 0.3, x) + 3 * dlorentz(0.6004, 0.8, x),
                       k4Eps));
  EXPECT_GT(ddelta(0.6004, 0.001, x), 0.0) << "the window term is in the sum";

  sebtest(testing::ec(3, 3), x, y, p);
  EXPECT_EQ(y, dvoigt(-1.1, 0.3, 0.8, x));

  double z = 1;
  test(testing::ec(1, 1), x, z, p);
  EXPECT_EQ(z, -0.3);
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
