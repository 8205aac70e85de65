// Diffusion and rotation models and the Bessel functions under them. The Bessel
// values are checked against closed forms, upward recurrences in long double and the
// standard library's special functions (an independent implementation); the models
// against their formulas written out with independent Bessel values, and against
// each other where the physics says two curves coincide.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "models/diffusion.h"
#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"

namespace zarpel {
namespace {

using testing::GridState;
using testing::ModelCall;

constexpr double kPiD = 3.141592653589793;
constexpr double k16Eps = 16 * std::numeric_limits<double>::epsilon();
constexpr double kSingle = 2e-6;  // a few single-precision roundings (float eps is 1.2e-7)

::testing::AssertionResult near(double got, double want, double tol) {
  if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (tol " << tol << ")";
}

// ------------------------------------------------------------ independent Bessel values

// j_n, y_n for n = 0..6 from the closed forms of orders 0 and 1 and the upward
// recurrence f_{n+1} = (2n+1)/x f_n - f_{n-1}, in long double (for x >= 0.3 and
// n <= 6 the recurrence for j_n loses at most 7 of its 19 digits).
struct Spherical {
  long double j[8], y[8];
};
Spherical spherical(long double x) {
  Spherical s;
  s.j[0] = std::sin(x) / x;
  s.j[1] = std::sin(x) / (x * x) - std::cos(x) / x;
  s.y[0] = -std::cos(x) / x;
  s.y[1] = -std::cos(x) / (x * x) - std::sin(x) / x;
  for (int n = 1; n <= 6; ++n) {
    s.j[n + 1] = (2 * n + 1) / x * s.j[n] - s.j[n - 1];
    s.y[n + 1] = (2 * n + 1) / x * s.y[n] - s.y[n - 1];
  }
  return s;
}

TEST(Sphbes, OrdersZeroToSixAgainstClosedFormsAndRecurrence) {
  // Both sides of x = 2, where bessjy changes from Temme's series to CF2.
  const double xs[] = {0.3, 0.7, 1.0, 1.5, 1.99, 2.0, 2.01, 3.0, 4.4934, 5.5, 10.0, 25.0};
  ModelCall call;
  for (double xd : xs) {
    const float x = static_cast<float>(xd);
    const Spherical s = spherical(static_cast<long double>(x));
    for (int n = 0; n <= 6; ++n) {
      float sj, sy, sjp, syp;
      sphbes(call.at(1), n, x, sj, sy, sjp, syp);
      // derivatives: f_n' = f_{n-1} - (n+1)/x f_n, and f_0' = -f_1
      const long double jp = n == 0 ? -s.j[1] : s.j[n - 1] - (n + 1) / static_cast<long double>(x) * s.j[n];
      const long double yp = n == 0 ? -s.y[1] : s.y[n - 1] - (n + 1) / static_cast<long double>(x) * s.y[n];
      // Relative to the value, with a floor of the function's envelope 1/x past the
      // first turning points, where zeros make a relative test meaningless.
      const double floor = n < x ? 1.0 / x : 0.0;
      // The derivatives are differences of nearly equal single-precision terms at
      // small x and high n: a looser bound.
      auto tol = [&](long double want) { return 1e-5 * (std::fabs(static_cast<double>(want)) + floor); };
      auto dtol = [&](long double want) { return 5e-5 * (std::fabs(static_cast<double>(want)) + floor); };
      EXPECT_TRUE(near(sj, static_cast<double>(s.j[n]), tol(s.j[n]))) << "j" << n << "(" << x << ")";
      EXPECT_TRUE(near(sy, static_cast<double>(s.y[n]), tol(s.y[n]))) << "y" << n << "(" << x << ")";
      EXPECT_TRUE(near(sjp, static_cast<double>(jp), dtol(jp))) << "j" << n << "'(" << x << ")";
      EXPECT_TRUE(near(syp, static_cast<double>(yp), dtol(yp))) << "y" << n << "'(" << x << ")";
    }
    EXPECT_EQ(call.screen(), "") << x;
  }
}

TEST(Bessjy, RealOrdersAgainstTheStandardLibrary) {
  // Integer, half-integer and general orders, below and above x = 2, and orders
  // above x (the downward recurrence of CF1 starts high).
  const double nus[] = {0.0, 0.3, 0.5, 1.0, 2.5, 4.7, 6.5};
  const double xs[] = {0.05, 0.6, 1.2, 1.999, 2.0, 2.5, 6.0, 12.5, 40.0};
  ModelCall call;
  for (double nu : nus) {
    for (double x : xs) {
      float rj, ry, rjp, ryp;
      bessjy(call.at(1), static_cast<float>(x), static_cast<float>(nu), rj, ry, rjp, ryp);
      const double xf = static_cast<float>(x), nuf = static_cast<float>(nu);
      const double j = std::cyl_bessel_j(nuf, xf), y = std::cyl_neumann(nuf, xf);
      // J' = nu/x J_nu - J_{nu+1}, and likewise for Y
      const double jp = nuf / xf * j - std::cyl_bessel_j(nuf + 1, xf);
      const double yp = nuf / xf * y - std::cyl_neumann(nuf + 1, xf);
      const double floor = nuf < xf ? 1.0 / std::sqrt(xf) : 0.0;  // the envelope sqrt(2/(pi x))
      auto tol = [&](double want) { return 1e-5 * (std::fabs(want) + floor); };
      auto dtol = [&](double want) { return 5e-5 * (std::fabs(want) + floor); };
      EXPECT_TRUE(near(rj, j, tol(j))) << "J" << nu << "(" << x << ")";
      EXPECT_TRUE(near(ry, y, tol(y))) << "Y" << nu << "(" << x << ")";
      EXPECT_TRUE(near(rjp, jp, dtol(jp))) << "J" << nu << "'(" << x << ")";
      EXPECT_TRUE(near(ryp, yp, dtol(yp))) << "Y" << nu << "'(" << x << ")";
    }
  }
  EXPECT_EQ(call.screen(), "");
}

TEST(Beschb, GammaTermsAgainstTheGammaFunction) {
  ModelCall call;
  for (double x : {-0.5, -0.31, -0.1, 0.0, 0.02, 0.25, 0.5}) {
    double gam1, gam2, gampl, gammi;
    beschb(call.at(1), x, gam1, gam2, gampl, gammi);
    const double rp = 1 / std::tgamma(1 + x), rm = 1 / std::tgamma(1 - x);
    // gam1(0) is the limit -Euler's constant.
    const double g1 = x == 0 ? -0.5772156649015329 : (rm - rp) / (2 * x);
    EXPECT_TRUE(near(gam1, g1, 1e-6)) << x;  // single-precision sums
    EXPECT_TRUE(near(gam2, (rm + rp) / 2, 1e-6)) << x;
    EXPECT_TRUE(near(gampl, rp, 1e-6)) << x;
    EXPECT_TRUE(near(gammi, rm, 1e-6)) << x;
  }
  // chebev with a small series: 1/2 c0 + c1 T1(y) + c2 T2(y), y on [a, b] = [0, 4].
  const float c[3] = {2.0f, 0.5f, -0.25f};
  for (float x : {0.0f, 1.0f, 2.5f, 4.0f}) {
    const double y = (2.0 * x - 4.0) / 4.0;
    EXPECT_TRUE(near(chebev(call.at(1), 0.0f, 4.0f, c, 3, x), 1.0 + 0.5 * y - 0.25 * (2 * y * y - 1), 1e-6)) << x;
  }
  EXPECT_EQ(call.screen(), "");
}

// A Bessel routine never waits in the middle of a sweep: its warnings are kept in the
// model cache, each line once, and shown with one wait by show_model_warnings.
TEST(BesselWarnings, KeptForTheCallerAndShownWithOneWait) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cheb[2] = {1.0f, 1.0f};
  const struct {
    const char* name;
    std::function<void(const EvalContext&)> call;
    std::vector<std::string> lines;  // the warnings, in order
  } cases[] = {
      {"sphbes(1, 0)",
       [](const EvalContext& ec) {
         float a, b, c, d;
         sphbes(ec, 1, 0.0f, a, b, c, d);
       },
       {" bad arguments in sphbes n , x:            1 0", " bad arguments in bessjy",
        " x too large in bessjy; try asymptotic expansion", " bessy series failed to converge"}},
      {"sphbes(-1, 1)",
       [](const EvalContext& ec) {
         float a, b, c, d;
         sphbes(ec, -1, 1.0f, a, b, c, d);
       },
       {" bad arguments in sphbes n , x:           -1 1", " bad arguments in bessjy"}},
      {"bessjy, negative order",
       [](const EvalContext& ec) {
         float a, b, c, d;
         bessjy(ec, 1.0f, -0.5f, a, b, c, d);
       },
       {" bad arguments in bessjy"}},
      {"bessjy, CF1 beyond its iterations (x = 1e5)",
       [](const EvalContext& ec) {
         float a, b, c, d;
         bessjy(ec, 1.0e5f, 0.5f, a, b, c, d);
       },
       {" x too large in bessjy; try asymptotic expansion"}},
      {"bessjy, NaN on the CF2 side",
       [nan](const EvalContext& ec) {
         float a, b, c, d;
         bessjy(ec, nan, 0.5f, a, b, c, d);
       },
       {" x too large in bessjy; try asymptotic expansion", " cf2 failed in bessjy"}},
      {"chebev outside [a, b]", [&cheb](const EvalContext& ec) { (void)chebev(ec, -1.0f, 1.0f, cheb, 2, 1.5f); },
       {" x not in range in chebev"}},
  };
  for (const auto& c : cases) {
    std::string want;
    for (const std::string& l : c.lines) want += l + "\n";
    // Called twice: the same warnings are kept once.
    ModelCall call({"ok"});
    c.call(call.at(1));
    c.call(call.at(1));
    EXPECT_EQ(call.screen(), "") << c.name;
    std::string kept;
    for (const std::string& l : call.cache->warnings.lines) kept += l;
    EXPECT_EQ(kept, want) << c.name;
    show_model_warnings(*call.cache, call.fake.pf);
    EXPECT_EQ(call.screen(), want + " Press ENTER to continue!\n") << c.name;
    EXPECT_TRUE(call.cache->warnings.lines.empty()) << c.name;
    // The one wait takes one key: without it the end of the keyboard input stops the run.
    ModelCall no_key;
    c.call(no_key.at(1));
    EXPECT_THROW(show_model_warnings(*no_key.cache, no_key.fake.pf), Stop) << c.name;
  }
  // Nothing kept: nothing shown, no wait.
  ModelCall quiet;
  show_model_warnings(*quiet.cache, quiet.fake.pf);
  EXPECT_EQ(quiet.screen(), "");
  // bessjy(1e5, 1/2) goes on after its message: J_{1/2}(x) = sqrt(2/(pi x)) sin x.
  ModelCall call({"ok"});
  float rj, ry, rjp, ryp;
  bessjy(call.at(1), 1.0e5f, 0.5f, rj, ry, rjp, ryp);
  EXPECT_TRUE(std::isfinite(rj));
}

// ------------------------------------------------------------ the models

constexpr double kQ = 0.9;

// Function i (1..9) with q = kQ; background p1..p3 and the parameters of the layout.
struct ModelCase {
  int number;
  int npar;
  void (*direct)(const EvalContext&, double, double&, const ParVec&);
};
const ModelCase kModels[] = {
    {111, 32, &dif},     {112, 26, &difrot},     {113, 25, &difrota}, {118, 32, &dif1conf},
    {119, 42, &dif2conf}, {120, 34, &difrotconf}, {121, 26, &flowrot},
};

// Distinct positive parameters: widths, radius and amplitudes all sensible.
ParVec model_pars() {
  ParVec p;
  for (int n = 1; n <= kMaxPar; ++n) p(n) = 0.05 + 0.013 * n;
  p(1) = 0.01, p(2) = -0.002, p(3) = 0.0005;
  return p;
}

// The unnormalised Lorentzian and single-precision squares of j_l(u), u = q R in
// single precision, from the standard library.
double L(double w, double x, double c) { return w / ((x - c) * (x - c) + w * w); }
double jsq(int l, double q, double r) {
  const float u = static_cast<float>(q * r);
  const float j = static_cast<float>(std::sph_bessel(static_cast<unsigned>(l), static_cast<double>(u)));
  return static_cast<double>(j * j);
}

TEST(DiffusionModels, FormulasWrittenOutWithIndependentBessels) {
  const int i = 3;
  ModelCall call;
  call.z[1] = kQ;
  ParVec p = model_pars();
  p(25) = 0.4;  // tau (112, 121) / anisotropy a (113)
  p(26) = 0.7;  // beta
  const double bg0 = 0;
  for (double x : {-1.3, -0.2, 0.0, 0.11, 0.75, 2.0}) {
    const double b = p(1) + p(2) * x + p(3) * x * x + bg0;
    const float tau = static_cast<float>(p(25)), beta = static_cast<float>(p(26));
    struct {
      int number;
      double want;
      void (*f)(const EvalContext&, double, double&, const ParVec&);
    } cases[] = {
        {111, b + p(5 + i) / kPiD * (p(14 + i) * L(p(5) * kQ * kQ, x, p(23 + i)) + (1 - p(14 + i)) * L(p(4), x, p(23 + i))), &dif},
        {118, b + p(5 + i) / kPiD * (p(14 + i) * L(p(5) * kQ * kQ, x, p(23 + i)) + (1 - p(14 + i)) * L(p(5) * kQ * kQ + p(4), x, p(23 + i))), &dif1conf},
        {112, 0, &difrot},
        {113, 0, &difrota},
        {120, 0, &difrotconf},
        {121, 0, &flowrot},
    };
    {
      const double g = p(6) * kQ * kQ, c = p(15 + i), gr = 2 * p(5);
      const double w1 = gr / std::pow(1 + gr * tau, static_cast<double>(beta)) + g;
      cases[2].want = b + p(6 + i) / kPiD * (jsq(0, kQ, p(4)) * L(g, x, c) + 3 * jsq(1, kQ, p(4)) * L(w1, x, c));
      const double a = p(25), dr = p(5);
      cases[3].want = b + p(6 + i) / kPiD *
                              (jsq(0, kQ, p(4)) * L(g, x, c) + jsq(1, kQ, p(4)) * L(2 * dr + g, x, c) +
                               2 * jsq(1, kQ, p(4)) * L(dr + a * dr + g, x, c));
      const double s = p(6) * kQ;
      const double w1f = gr / std::pow(1 + gr * tau, static_cast<double>(beta)) + s;
      cases[5].want = b + p(6 + i) / kPiD *
                              (jsq(0, kQ, p(4)) * std::exp(-x * x / (2 * s * s)) / (s * 2.5066282746310002) +
                               3 * jsq(1, kQ, p(4)) * L(w1f, x, c));
    }
    {
      const double g = p(7) * kQ * kQ, c = p(25 + i), e = p(16 + i), wc = p(6);
      double sum = jsq(0, kQ, p(4)) * (e * L(g, x, c) + (1 - e) * L(g + wc, x, c));
      for (int l = 1; l <= 6; ++l) {
        const double w = l * (l + 1) * p(5) + g;
        sum += (2 * l + 1) * jsq(l, kQ, p(4)) * (e * L(w, x, c) + (1 - e) * L(w + wc, x, c));
      }
      cases[4].want = b + p(7 + i) / kPiD * sum;
    }
    for (const auto& c : cases) {
      double y = -99;
      c.f(call.at(i), x, y, p);
      EXPECT_TRUE(near(y, c.want, 1e-5 * std::fabs(c.want))) << c.number << " x " << x;
    }
  }
  EXPECT_EQ(call.screen(), "");
}

TEST(DiffusionModels, EdgeCases) {
  ModelCall call;
  call.z[1] = 1.0;
  auto at = [&](auto f, const ParVec& p, double x, int i = 1) {
    double y = 0;
    f(call.at(i), x, y, p);
    return y;
  };
  // dif at its centre with f = 1, A = 1, D = 1, q = 1 and no background: 1/pi.
  ParVec p;
  p(5) = 1, p(6) = 1, p(15) = 1, p(24) = 0.3, p(4) = 0.7;
  EXPECT_EQ(at(dif, p, 0.3), 1 / kPiD);

  // dif2conf with e1 = e2 = 1 is dif with f = 1 (same D, A and centre).
  ParVec a = model_pars(), b = model_pars();
  a(6) = 0.8, a(6 + 1) = 2.5, a(15 + 1) = 1, a(24 + 1) = 1, a(33 + 1) = -0.1;    // dif2conf
  b(5) = 0.8, b(5 + 1) = 2.5, b(14 + 1) = 1, b(23 + 1) = -0.1;                    // dif
  for (int n = 1; n <= 3; ++n) b(n) = a(n);
  for (double x : {-1.0, -0.1, 0.0, 0.4}) EXPECT_TRUE(near(at(dif2conf, a, x), at(dif, b, x), k16Eps)) << x;

  // difrot with tau = 0 and beta = 1 is difrota with a = 1 (one layout for both).
  ParVec r = model_pars();
  r(25) = 0, r(26) = 1;
  ParVec ra = r;
  ra(25) = 1;
  for (double x : {-1.0, 0.0, 0.37}) EXPECT_EQ(at(difrot, r, x), at(difrota, ra, x)) << x;

  // difrota with a slightly off 1 differs only through the m = 1 width.
  ParVec rb = ra;
  rb(25) = 1 + 1e-6;
  for (double x : {-1.0, 0.0, 0.37}) {
    const double j1 = jsq(1, 1.0, ra(4)), dr = ra(5), g = ra(6), c = ra(16), A = ra(7);
    const double dm1 = 2 * j1 * (L(dr + rb(25) * dr + g, x, c) - L(2 * dr + g, x, c));
    EXPECT_TRUE(near(at(difrota, rb, x) - at(difrota, ra, x), A / kPiD * dm1, 1e-6 * std::fabs(A / kPiD * dm1) + 1e-15)) << x;
  }

  // flowrot's Gaussian at x = 0 is j0^2 A / (pi s sqrt(2 pi)) whatever c_i is.
  ParVec f = model_pars();
  f(25) = 0, f(26) = 1, f(5) = 1e12;  // a rotational width so large its Lorentzian vanishes
  const double s = f(6) * 1.0;
  const double gauss_term = jsq(0, 1.0, f(4)) * f(7) / (kPiD * s * 2.5066282746310002);
  f(16) = 0.0;
  const double y0 = at(flowrot, f, 0.0);
  EXPECT_TRUE(near(y0 - f(1), gauss_term, 1e-6 * gauss_term));  // j0^2 in single
  for (double c : {0.5, -2.0}) {
    f(16) = c;
    EXPECT_EQ(at(flowrot, f, 0.0), y0) << c;
  }
  EXPECT_EQ(call.screen(), "");

  // Function 10 (and 0) leaves y alone in all seven models, with no message.
  ParVec z = model_pars();
  z(4) = 0;  // u = 0 would complain if the model went that far
  for (const ModelCase& m : kModels) {
    for (int i : {0, 10, 20}) {
      double y = -1234.5;
      m.direct(call.at(i), 0.1, y, z);
      EXPECT_EQ(y, -1234.5) << m.number << " i " << i;
    }
  }
  EXPECT_EQ(call.screen(), "");
}

TEST(DiffusionModels, ZeroRadiusWarnsWithEachMessageOnce) {
  // u = 0: the model's line with R and q before each Bessel call, then sphbes and
  // bessjy warn in their turn; the warnings are kept for the caller (each line once,
  // in the order first met) and the computation goes on without waiting.
  const auto kept = [](const ModelCall& c) {
    std::string s;
    for (const std::string& l : c.cache->warnings.lines) s += l;
    return s;
  };
  const std::string bessel =
      " bad arguments in bessjy\n x too large in bessjy; try asymptotic expansion\n"
      " bessy series failed to converge\n";
  const std::string zero = " ERROR. x=0. Rgir,q:  0 0.5\n";
  ParVec p = model_pars();
  p(4) = 0;
  ModelCall call;
  call.z[1] = 0.5;
  double y = 0;
  difrot(call.at(2), 0.1, y, p);
  EXPECT_EQ(call.screen(), "");
  EXPECT_EQ(kept(call), zero + " bad arguments in sphbes n , x:            1 0\n" + bessel);

  // lmax = 6: the sphbes line of each l (it shows l); the others once.
  ModelCall six;
  six.z[1] = 0.5;
  difrotconf(six.at(2), 0.1, y, p);
  std::string want = zero + " bad arguments in sphbes n , x:            1 0\n" + bessel;
  for (int l = 2; l <= 6; ++l) want += " bad arguments in sphbes n , x:            " + std::to_string(l) + " 0\n";
  EXPECT_EQ(six.screen(), "");
  EXPECT_EQ(kept(six), want);
}

// Each model through the dispatcher: directly, and through "c" and "cf" with the
// identity resolution (mi(i,-1) = 1/step), which gives the model back point by point.
// The step is small enough that every line is resolved (the narrowest, 111's D q^2 at
// q = 0.7, is 3.6 steps wide): lines narrower than 1.25 steps are averaged over the
// grid instead (narrowline_test.cpp).
TEST(DiffusionModels, ThroughTheDispatcherDirectAndConvolved) {
  const double dx = 1.0 / 64;  // a binary step: step times 1/step is exactly 1
  for (const ModelCase& m : kModels) {
    for (const char* op : {"", "c", "cf"}) {
      GridState g;
      for (int i = 1; i <= 3; ++i) {
        g.function(i, m.number, op, 2, 7, -0.8, dx, 3);
        g.st->data.mi(i, -1) = 1 / dx;
        g.st->data.z(i, 2) = 0.3 + 0.4 * i;
      }
      g.st->setup.npar = m.npar;
      g.st->setup.p.par = model_pars();
      g.st->setup.p.par(25) = 0.2;
      ModelCall direct;
      for (int i = 1; i <= 3; ++i) {
        direct.z[1] = g.st->data.z(i, 2);
        double y[7];
        functions_range(i, 2, 8, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(),
                        g.st->setup.p.par, y);
        for (int k = 2; k <= 8; ++k) {
          double want = 0;
          m.direct(direct.at(i, m.npar), g.st->data.xi(i, k), want, g.st->setup.p.par);
          EXPECT_EQ(y[k - 2], want) << m.number << " '" << op << "' i " << i << " k " << k;
        }
      }
    }
  }
}

TEST(DiffusionModels, RangeFormWarnsOncePerSweepPointFormOncePerPoint) {
  // The Bessel weights are computed once per function and sweep in the range form
  // (the misfit's), so the u = 0 warning shows once per sweep; one call per point
  // shows it at every point.
  for (const char* op : {"", "c"}) {
    GridState g;
    g.function(1, 112, op, 1, 4, 0.0, 0.5, 1);
    g.st->data.mi(1, -1) = 2.0;
    g.st->data.z(1, 2) = 0.5;
    g.st->setup.npar = 26;
    g.st->setup.p.par = model_pars();
    g.st->setup.p.par(4) = 0;
    const std::string marker = " ERROR. x=0. Rgir,q:";
    auto count = [&](const std::string& s) {
      int n = 0;
      for (std::size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at + 1)) ++n;
      return n;
    };
    ModelCall range(std::vector<std::string>(5, ""));
    double y[4];
    functions_range(1, 1, 4, g.st->setup, g.st->data, g.st->cache, range.fake.pf, g.st->setup.p.par, y);
    EXPECT_EQ(count(range.screen()), 1) << op;
    // The warnings of the sweep come after it, with one wait for the whole sweep.
    const std::string enter = " Press ENTER to continue!\n";
    EXPECT_EQ(range.screen().find(enter), range.screen().size() - enter.size()) << range.screen();
    ModelCall points(std::vector<std::string>(20, ""));
    for (int k = 1; k <= 4; ++k)
      functions(k, 1, g.st->setup, g.st->data, g.st->cache, points.fake.pf, g.st->setup.p.par, y[k - 1]);
    // Convolved, only the first point evaluates the model on the grid.
    EXPECT_EQ(count(points.screen()), std::string(op) == "c" ? 1 : 4) << op;
  }
}

}  // namespace
}  // namespace zarpel
