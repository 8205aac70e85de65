// The QENS models in physical units (150-156) and detailed balance, against closed
// forms and scipy. The scipy numbers come from tests/models/qens_reference.py (run with
// /usr/bin/python3), which computes them from the published formulas with scipy's own
// Bessel functions, root finder and Voigt profile.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/qens.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kHbar = 0.6582119569;  // meV ps (CODATA 2018)
constexpr double kB = 0.08617333262;    // meV/K (CODATA 2018)
constexpr double kPiD = 3.141592653589793;

double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(WidthLaws, ClosedFormsAndLimits) {
  // Chudley-Elliott at q l = pi (l^2 = 6 D tau): sin(pi) = 0, so G = hbar / tau.
  for (double d : {0.05, 0.3, 2.0}) {
    for (double tau : {0.5, 3.0}) {
      const double q = kPiD / std::sqrt(6.0 * d * tau);
      EXPECT_LT(rel(chudley_elliott_width(d, tau, q), kHbar / tau), 1e-15) << d << " " << tau;
      // Singwi-Sjolander at D q^2 tau = 1: half of hbar D q^2, i.e. hbar / (2 tau).
      const double q1 = 1.0 / std::sqrt(d * tau);
      EXPECT_LT(rel(singwi_sjolander_width(d, tau, q1), kHbar / (2.0 * tau)), 1e-15);
      // Hall-Ross at D q^2 tau = ln 2: exp(-ln 2) = 1/2, G = hbar / (2 tau).
      const double q2 = std::sqrt(std::log(2.0) / (d * tau));
      EXPECT_LT(rel(hall_ross_width(d, tau, q2), kHbar / (2.0 * tau)), 1e-14);
      // Every law saturates at hbar / tau for large q (CE oscillates about it within
      // 1/(q l)).
      EXPECT_LT(rel(hall_ross_width(d, tau, 100.0 / std::sqrt(d * tau)), kHbar / tau), 1e-15);
      EXPECT_LT(rel(singwi_sjolander_width(d, tau, 1000.0 / std::sqrt(d * tau)), kHbar / tau), 1e-6);
      const double ql = 1000.0;
      EXPECT_LE(std::fabs(chudley_elliott_width(d, tau, ql / std::sqrt(6.0 * d * tau)) / (kHbar / tau) - 1.0),
                1.0 / ql);
    }
  }
  // tau -> 0: every jump law becomes Fick's, G = hbar D q^2, closer than D q^2 tau
  // (SS: G / G_Fick = 1/(1 + D q^2 tau); CE and HR: 1 - D q^2 tau/2 + ...).
  const double d = 0.4, q = 1.3, fick = kHbar * d * q * q;
  EXPECT_EQ(fick_width(d, q), fick);
  for (double tau : {1e-2, 1e-4, 1e-6, 1e-9, 1e-12}) {
    const double bound = d * q * q * tau;
    EXPECT_LE(std::fabs(singwi_sjolander_width(d, tau, q) / fick - 1.0), bound * (1 + 1e-9) + 1e-16) << tau;
    EXPECT_LE(std::fabs(chudley_elliott_width(d, tau, q) / fick - 1.0), bound + 1e-15) << tau;
    EXPECT_LE(std::fabs(hall_ross_width(d, tau, q) / fick - 1.0), bound + 1e-15) << tau;
  }
  EXPECT_EQ(chudley_elliott_width(d, 0.0, q), fick);
  EXPECT_EQ(hall_ross_width(d, 0.0, q), fick);
  EXPECT_EQ(singwi_sjolander_width(d, 0.0, q), fick);
}

// A run state with function 1 of model `mod` at momentum transfer q and temperature t
// on n points x0 + k h.
struct Spectrum {
  GridState g;
  int n;
  Spectrum(int mod, const char* op, int points, double x0, double h, int m, double q, double t = 0.0) : n(points) {
    g.function(1, mod, op, 1, n, x0, h, m);
    g.st->data.z(1, 1) = t;
    g.st->data.z(1, 2) = q;
    g.st->data.nzi(1) = 2;
    g.st->setup.npar = 40;
  }
  ParVec& par() { return g.st->setup.p.par; }
  std::vector<double> curve() {
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    functions_range(1, 1, n, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), par(), y.data());
    return y;
  }
  double at(int k) {
    double y = 0.0;
    functions(k, 1, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), par(), y);
    return y;
  }
};

TEST(JumpDiffusion, LorentzianOfTheLawInTheUnitOfX) {
  // Model 151 at q l = pi has G = hbar / tau; with x in ueV the same spectrum is 1000
  // times wider and lower. Background 0.1 + 0.001 x, A = 4, e = 0.25, c = 0.02 (meV).
  const double d = 0.3, tau = 2.0, q = kPiD / std::sqrt(6.0 * d * tau), g = kHbar / tau;
  for (bool micro : {false, true}) {
    const double unit = micro ? 1000.0 : 1.0;
    Spectrum s(151, "n", 5, -0.2 * unit, 0.1 * unit, 0, q);
    if (micro) s.g.st->setup.qens.energy = 1000.0;
    ParVec& p = s.par();
    p(1) = 0.1, p(2) = 0.001, p(4) = d, p(5) = tau, p(6) = 4.0, p(15) = 0.25, p(24) = 0.02 * unit;
    for (int k = 1; k <= 5; ++k) {
      const double x = -0.2 + 0.1 * (k - 1), u = (x - 0.02) * unit, gu = g * unit;
      // The elastic area A e = 1 lands on x = 0 and 0.1 (0.8 and 0.2 of it), over cells
      // of 0.1 meV.
      const double elastic = k == 3 ? 0.8 / (0.1 * unit) : k == 4 ? 0.2 / (0.1 * unit) : 0.0;
      const double want = 0.1 + 0.001 * x * unit + 4.0 * 0.75 / kPiD * gu / (u * u + gu * gu) + elastic;
      EXPECT_LT(rel(s.at(k), want), 1e-14) << "ueV " << micro << " x " << x;
    }
  }
}

TEST(JumpDiffusion, ConvolvedWithAGaussianIsTheVoigtProfile) {
  // Model 150, e = 0, A = 3, c = 0.013 meV, G = hbar 0.2 0.5^2, convolved with a
  // Gaussian resolution of sigma 0.05 meV (5 steps, window of 40 steps, unit area as the
  // sum sees it): scipy.special.voigt_profile one step to the right (qens_reference.py).
  constexpr double h = 0.01;
  constexpr int m = 40;
  Spectrum s(150, "c", 101, -0.5, h, m, 0.5);
  double sum = 0.0;
  for (int l = -m - 1; l <= m - 1; ++l) sum += (s.g.st->data.mi(1, l) = std::exp(-0.5 * (l / 5.0) * (l / 5.0))) * h;
  for (int l = -m - 1; l <= m; ++l) s.g.st->data.mi(1, l) /= sum;
  ParVec& p = s.par();
  p(4) = 0.2, p(6) = 3.0, p(15) = 0.0, p(24) = 0.013;
  const std::vector<double> y = s.curve();
  const struct {
    int k;  // x = -0.5 + (k - 1) h
    double want;
  } cases[] = {{54, 15.082690395650385}, {61, 7.761957345057604}, {31, 0.7386157071457705},
               {101, 0.14221352402704251}};
  for (const auto& c : cases) EXPECT_LT(rel(y[static_cast<std::size_t>(c.k - 1)], c.want), 1e-6) << c.k;
}

TEST(Sphere, EisfAgainstScipyAndItsSmallQLimit) {
  const struct {
    double qa, want;
  } cases[] = {{0.5, 0.9510583078076286}, {1.0, 0.8163231585688663}, {2.5, 0.24945588351586037},
               {5.0, 0.003255118390384947}};
  for (const auto& c : cases) EXPECT_LT(rel(sphere_eisf(c.qa), c.want), 1e-13) << c.qa;
  // [3 j1(z)/z]^2 = 1 - z^2/5 + 3 z^4/175 - 0.000846 z^6 ...: the limit and its next
  // term, and both sides of z = 1, where the series gives way to the closed form.
  for (double z : {1e-6, 1e-4, 1e-3, 0.01, 0.05, 0.2}) {
    EXPECT_NEAR(sphere_eisf(z), 1.0 - z * z / 5.0, 0.02 * z * z * z * z + 2e-16) << z;
    EXPECT_NEAR(sphere_eisf(z), 1.0 - z * z / 5.0 + 3.0 * z * z * z * z / 175.0, 1e-3 * std::pow(z, 6) + 2e-16) << z;
  }
  EXPECT_NEAR(sphere_eisf(1.0 - 1e-9), sphere_eisf(1.0 + 1e-9), 1e-9);
  EXPECT_NEAR(sphere_eisf(1.0), 0.8163231585688663, 4e-15);  // a few ulp of the closed form
}

TEST(Sphere, RootsOfTheBesselDerivative) {
  // Zeros of j_l'(x), scipy brentq on spherical_jn(l, x, derivative=True).
  EXPECT_NEAR(sphere_root(0, 1), 4.493409457909063, 1e-12);
  EXPECT_NEAR(sphere_root(0, 2), 7.725251836937707, 1e-12);
  EXPECT_NEAR(sphere_root(1, 1), 2.0815759778181, 1e-12);
  EXPECT_NEAR(sphere_root(2, 1), 3.342093657365694, 1e-12);
  for (int l : {0, 5, 30, kSphereL})
    for (int n = 2; n <= kSphereN; ++n) ASSERT_GT(sphere_root(l, n) - sphere_root(l, n - 1), 2.0) << l << " " << n;
}

TEST(Sphere, SeriesWeightsAddUpToOneLessTheEisf) {
  // The weights (2l+1) A_ln of Volino and Dianoux summed over the terms the model keeps
  // reach 1 - [3 j1(qa)/(qa)]^2 to within the 1e-6 it may leave out; scipy's sum over
  // l <= 40, n <= 60 at qa = 2.4 gives 0.7184166467403635 against 0.718416819546928.
  for (double qa : {0.05, 0.5, 2.4, 6.0, 12.0}) {
    testing::ModelCall call;
    call.z[1] = qa / 3.0;
    ParVec p;
    p(4) = 3.0, p(5) = 0.5;
    const SphereTerms t = sphere_terms(call.at(1), p);
    double kept = 0.0;
    for (int k = 0; k < t.n; ++k) kept += t.w[static_cast<std::size_t>(k)];
    EXPECT_NEAR(kept, 1.0 - sphere_eisf(qa), 1e-6) << qa;
    EXPECT_LT(t.left_out, 1e-6) << qa;
    EXPECT_TRUE(call.cache->warnings.lines.empty());
  }
}

TEST(Sphere, ModelValueAndElasticLine) {
  // Model 155 not convolved at x - c = 0.04 meV: a = 3, D = 0.5, f = 0.1, q = 0.8, A = 2
  // (qens_reference.py: 1.950833464828492, its sum missing 1.7e-7 of the weight).
  Spectrum s(155, "n", 3, 0.04, 1.0, 0, 0.8);  // c = 0 outside the data: no elastic area
  ParVec& p = s.par();
  p(4) = 3.0, p(5) = 0.5, p(6) = 0.1, p(7) = 2.0, p(16) = 0.0;
  EXPECT_LT(rel(s.at(1), 1.950833464828492), 1e-6);  // x = 0.04
  testing::ModelCall call;
  call.z[1] = 0.8;
  const ElasticLine e = sphere_elastic(call.at(1), p);
  EXPECT_NEAR(e.area, 2.0 * (0.1 + 0.9 * sphere_eisf(2.4)), 1e-15);
  EXPECT_EQ(e.centre, 0.0);
}

TEST(Circle, EisfClosedFormsAndScipy) {
  // N = 2: (1 + j0(2 q r))/2; N = 3: (1 + 2 j0(sqrt(3) q r))/3 (two sites at the chord
  // r sqrt(3)); N = 6 and 12 from scipy.
  auto j0 = [](double z) { return std::sin(z) / z; };
  for (double qr : {0.3, 1.0, 2.7}) {
    EXPECT_NEAR(circle_eisf(2, qr), (1.0 + j0(2.0 * qr)) / 2.0, 1e-15) << qr;
    EXPECT_NEAR(circle_eisf(3, qr), (1.0 + 2.0 * j0(std::sqrt(3.0) * qr)) / 3.0, 1e-15) << qr;
  }
  EXPECT_NEAR(circle_eisf(6, 1.7), 0.3707536199154589, 1e-14);
  EXPECT_NEAR(circle_eisf(3, 0.9), 0.7609696607479964, 1e-14);
  EXPECT_NEAR(circle_eisf(12, 2.4), 0.15775231045438423, 1e-14);
  EXPECT_NEAR(circle_eisf(5, 0.0), 1.0, 1e-15);
  // The quasi-elastic weights B_1 .. B_(N-1) and the EISF add up to 1.
  for (int n : {2, 3, 4, 6, 12, kMaxSites}) {
    testing::ModelCall call;
    call.z[1] = 1.1;
    ParVec p;
    p(4) = 1.5, p(5) = 2.0, p(6) = n;
    const CircleTerms t = circle_terms(call.at(1), p);
    ASSERT_EQ(t.n, n - 1);
    double sum = circle_eisf(n, 1.65);
    for (int k = 0; k < t.n; ++k) sum += t.w[static_cast<std::size_t>(k)];
    EXPECT_NEAR(sum, 1.0, 1e-14) << n;
  }
}

TEST(Circle, ModelValue) {
  // Model 156 at x - c = 0.1 meV: N = 6, r = 1.5, tau = 2, q = 1.1, f = 0, A = 1
  // (qens_reference.py).
  Spectrum s(156, "n", 3, 0.1, 1.0, 0, 1.1);
  ParVec& p = s.par();
  p(4) = 1.5, p(5) = 2.0, p(6) = 6.0, p(7) = 0.0, p(8) = 1.0, p(17) = 0.0;
  EXPECT_LT(rel(s.at(1), 0.7861958145782781), 1e-13);  // x = 0.1
}

TEST(Water, ModelValue) {
  // Model 154 at x - c = 0.05 meV: D = 0.25, tau0 = 1.2, tau1 = 1.1, a = 0.98, q = 1.3,
  // A = 5, e = 0.2 (qens_reference.py, every l up to 39).
  Spectrum s(154, "n", 3, 0.05, 1.0, 0, 1.3);
  ParVec& p = s.par();
  p(4) = 0.25, p(5) = 1.2, p(6) = 1.1, p(7) = 0.98, p(8) = 5.0, p(17) = 0.2, p(26) = 0.0;
  EXPECT_LT(rel(s.at(1), 4.9636166739856185), 1e-6);  // x = 0.05
}

TEST(DetailedBalance, RatioOfTheTwoSidesIsTheBoltzmannFactor) {
  // y(-E)/y(E) = exp(-E/kT) for E the energy given to the sample (balance 1; -1 turns
  // the sign of x), for a symmetric model with its elastic line on x = 0, meV and ueV.
  const struct {
    int balance;
    double energy, t;
  } cases[] = {{1, 1.0, 50.0}, {1, 1.0, 300.0}, {-1, 1.0, 20.0}, {1, 1000.0, 4.0}, {-1, 1000.0, 1.5}};
  for (const auto& c : cases) {
    constexpr int n = 41;
    const double h = 0.05 * c.energy;  // x from -1 to 1 meV
    Spectrum s(150, "n", n, -20 * h, h, 0, 1.0, c.t);
    s.g.st->setup.qens.balance = c.balance;
    s.g.st->setup.qens.energy = c.energy;
    ParVec& p = s.par();
    p(1) = 0.2, p(4) = 0.1, p(6) = 2.0, p(15) = 0.4, p(24) = 0.0;
    const std::vector<double> y = s.curve();
    for (int k = 1; k <= 20; ++k) {
      const double e = c.balance * k * h / c.energy;  // meV given to the sample at x = k h
      const double ratio = y[static_cast<std::size_t>(20 - k)] / y[static_cast<std::size_t>(20 + k)];
      EXPECT_LT(rel(ratio, std::exp(-e / (kB * c.t))), 1e-14) << c.balance << " " << c.energy << " " << c.t << " " << k;
    }
    // The elastic line at x = 0 keeps its area: exp(0) = 1.
    s.g.st->setup.qens.balance = 0;
    EXPECT_EQ(s.curve()[20], y[20]);
  }
}

TEST(DetailedBalance, ConvolvedModelIsBalancedBeforeTheResolution) {
  // With a resolution that is a single sample at l = -1 (the convolution's identity),
  // the convolved curve is the balanced model itself at the data points.
  constexpr double h = 0.05;
  Spectrum s(150, "c", 41, -1.0, h, 3, 1.0, 30.0);
  s.g.st->data.mi(1, -1) = 1.0 / h;
  s.g.st->setup.qens.balance = 1;
  ParVec& p = s.par();
  p(4) = 0.1, p(6) = 2.0, p(15) = 0.0, p(24) = 0.0;
  const std::vector<double> y = s.curve();
  const double g = kHbar * 0.1;
  for (int k = 1; k <= 41; ++k) {
    const double x = -1.0 + (k - 1) * h;
    const double want = 2.0 / kPiD * g / (x * x + g * g) * std::exp(x / (2.0 * kB * 30.0));
    EXPECT_LT(rel(y[static_cast<std::size_t>(k - 1)], want), 1e-13) << k;
  }
}

}  // namespace
}  // namespace zarpel
