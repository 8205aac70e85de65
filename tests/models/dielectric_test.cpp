// Dielectric models against independent references: the unit losses against the
// complex permittivity computed with std::complex, the distributions of relaxation
// times against the Debye limit and the Cole-Cole distribution in closed form, and
// the Williams product against the loss of the slower process alone.
#include "models/dielectric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "models/model_call.h"
#include "scratch.h"
#include "core/platform.h"

namespace zarpel {
namespace {

using testing::ec;
using testing::ModelCall;

constexpr double kPiD = 3.141592653589793;
constexpr double k16Eps = 16 * 2.220446049250313e-16;

// -Im of the Havriliak-Negami permittivity 1/(1 + (i w tau)^(1-a))^g: the loss the
// closed real forms of the models must equal.
double hn_ref(double w, double tau, double a, double g) {
  const std::complex<double> iwt = std::pow(std::complex<double>(0.0, w * tau), 1.0 - a);
  return -std::imag(std::pow(1.0 + iwt, -g));
}
double cc_ref(double w, double tau, double a) { return hn_ref(w, tau, a, 1.0); }
double debye(double w, double tau) { return w * tau / (1.0 + w * w * tau * tau); }

TEST(DielectricLoss, UnitFormsEqualTheComplexPermittivity) {
  struct Case {
    double wt, a, g;
  } cases[] = {{1e-3, 0.0, 1.0}, {1.0, 0.0, 1.0}, {1e3, 0.0, 1.0}, {0.1, 0.3, 0.5}, {1.0, 0.3, 0.5},
               {10.0, 0.3, 0.5}, {1e4, 0.6, 0.2}, {1e-4, 0.6, 0.9}, {3.0, 0.95, 1.0}, {1.0, 0.5, 1.0}};
  for (const Case& c : cases) {
    const double tau = 2.5e-4;
    const double w = c.wt / tau;
    const double ref = hn_ref(w, tau, c.a, c.g);
    EXPECT_NEAR(hn_loss(w, tau, c.a, c.g), ref, 1e-12 * std::fabs(ref)) << c.wt << " " << c.a << " " << c.g;
    const double rcc = cc_ref(w, tau, c.a);
    EXPECT_NEAR(cc_loss(w, tau, c.a), rcc, 1e-12 * std::fabs(rcc)) << c.wt << " " << c.a;
  }
}

ParVec zeros() {
  ParVec p;
  p.fill(0.0);
  return p;
}

TEST(DielectricModels, HnccDebyeLimitGivesHalfTheStrengthAtOmegaTauOne) {
  ParVec p = zeros();
  p(1) = -3.0;  // tau = 1 ms
  p(3) = 4.0;   // Delta eps HN
  p(5) = 0.0;
  p(6) = 1.0;
  p(2) = 0.0;
  p(4) = 0.0;  // no CC
  const double x = 1.0 / (2.0 * kPiD * 1e-3);
  double y = -1.0;
  hncc(ec(1), x, y, p);
  EXPECT_NEAR(y, 2.0, 8 * k16Eps);
  for (double f : {1.0, 37.0, 1e4}) {
    hncc(ec(1), f, y, p);
    EXPECT_NEAR(y, 4.0 * debye(2 * kPiD * f, 1e-3), 1e-13);
  }
}

// Each model as the sum of its components, every parameter at its documented place.
TEST(DielectricModels, ParameterPositions) {
  const double x = 123.0, w = 2 * kPiD * x;
  ParVec p = zeros();
  for (int k = 1; k <= 100; ++k) p(k) = 0.01 * k;  // distinct values everywhere
  double y = 0.0;

  // 53
  p(1) = -2.5, p(2) = -3.1, p(3) = -1.2, p(4) = 3.0, p(5) = 0.7, p(6) = 0.4;
  p(7) = 0.2, p(8) = 0.6, p(9) = 0.1, p(10) = 0.35;
  hncc1cc2(ec(1), x, y, p);
  EXPECT_NEAR(y, 3.0 * hn_ref(w, std::pow(10, -2.5), 0.2, 0.6) + 0.7 * cc_ref(w, std::pow(10, -3.1), 0.1) +
                     0.4 * cc_ref(w, std::pow(10, -1.2), 0.35), 1e-12);
  // 54
  hncc(ec(1), x, y, p);
  EXPECT_NEAR(y, p(3) * hn_ref(w, std::pow(10, p(1)), p(5), p(6)) + p(4) * cc_ref(w, std::pow(10, p(2)), p(7)),
              1e-12);
  // 57: the power law on x itself, not on omega
  p(1) = -1.0, p(2) = -0.8, p(3) = -2.0, p(4) = -4.0, p(5) = 0.5, p(6) = 0.25, p(7) = 0.1, p(8) = 0.2;
  plcc1cc2(ec(1), x, y, p);
  EXPECT_NEAR(y, 0.1 * std::pow(x, -0.8) + 0.5 * cc_ref(w, 1e-2, 0.1) + 0.25 * cc_ref(w, 1e-4, 0.2), 1e-12);
  p(5) = 0.0, p(6) = 0.0;
  plcc1cc2(ec(1), x, y, p);
  EXPECT_DOUBLE_EQ(y, 0.1 * std::pow(x, -0.8));
}

TEST(DielectricModels, TemperatureSeriesReadTheirBlocksOfTen) {
  const double x = 55.0, w = 2 * kPiD * x, T = 210.0;
  ParVec p = zeros();
  for (int k = 1; k <= 100; ++k) p(k) = 0.001 * k + 0.1;
  p(1) = -13.0, p(2) = 150.0, p(3) = 8.0;   // VFT: tau = 1e-13 exp(1200/60)
  p(4) = -14.0, p(5) = 5000.0;              // Arrhenius CC1
  p(76) = -15.0, p(77) = 6000.0;            // Arrhenius CC2
  const double thn = 1e-13 * std::exp(150.0 * 8.0 / (T - 150.0));
  const double tc1 = 1e-14 * std::exp(5000.0 / T);
  const double tc2 = 1e-15 * std::exp(6000.0 / T);
  // Function 3: Delta eps HN from p8 and a_CC from p48 (and the rest of the block).
  p(8) = 2.0, p(18) = 0.3, p(28) = 0.25, p(38) = 0.55, p(48) = 0.15, p(58) = 0.2, p(68) = 0.05;
  ModelCall call;
  call.z[0] = T;  // z(i,1): the temperature of the function
  double y = 0.0;
  hncct(call.at(3, 77), x, y, p);
  const double want55 = 2.0 * hn_ref(w, thn, 0.25, 0.55) + 0.3 * cc_ref(w, tc1, 0.15);
  EXPECT_NEAR(y, want55, 1e-12 * want55);
  hncc1cc2t(call.at(3, 77), x, y, p);
  const double want56 = want55 + 0.2 * cc_ref(w, tc2, 0.05);
  EXPECT_NEAR(y, want56, 1e-12 * want56);
  // Functions beyond the tenth leave y as it was.
  y = -7.0;
  hncct(call.at(11, 77), x, y, p);
  hncc1cc2t(call.at(11, 77), x, y, p);
  EXPECT_EQ(y, -7.0);
}

// ------------------------------------------------------------ models 50-52

// Frequencies 10^lo .. 10^hi Hz, `per` points a decade.
std::unique_ptr<DielWork> grid(double lo, double hi, int per) {
  auto w = std::make_unique<DielWork>();
  w->n = static_cast<int>(std::lround((hi - lo) * per)) + 1;
  for (int j = 0; j < w->n; ++j) w->f[j] = std::pow(10.0, lo + static_cast<double>(j) / per);
  return w;
}

// Sum of g over the grid times the weight gtau gives one grid point: the strength the
// distribution carries.
double strength(const DielWork& w, const double* g) {
  const double h = std::fabs(std::log10(w.f[2]) - std::log10(w.f[1])) / 2.0;
  const double wt = std::pow(10.0, h) - std::pow(10.0, -h);
  double s = 0.0;
  for (int j = 0; j < w.n; ++j) s += g[j] * wt;
  return s;
}

TEST(Gtau, DebyeLossGivesOneNarrowDistribution) {
  testing::ScratchDir dir;  // gtau may write Problemeps.dat
  auto w = grid(-2.0, 6.0, 10);  // 81 points, 0.1 decade apart
  const double tau = 1.0 / (2 * kPiD * 1e2);  // peak at 100 Hz, point 41
  std::array<double, kMaxDielPoints> eps{}, g{};
  for (int j = 0; j < w->n; ++j) eps[j] = debye(2 * kPiD * w->f[j], tau);
  std::ostringstream screen;
  EXPECT_TRUE(gtau(*w, eps.data(), g.data(), screen));
  EXPECT_EQ(screen.str(), "");
  // Measured (0.1 decade grid): the distribution peaks at the grid point of tau, holds
  // 99.7 % of its weight within half a decade of tau and 91 % within a quarter decade
  // (100 passes of the 0.3 correction cannot sharpen it further), carries the
  // strength 1.044, and rebuilds the loss to 0.018 of its peak value 0.5.
  int peak = 0;
  for (int j = 0; j < w->n; ++j)
    if (g[j] > g[peak]) peak = j;
  EXPECT_EQ(peak, 40);
  double half_decade = 0.0, quarter = 0.0, all = 0.0;
  for (int j = 0; j < w->n; ++j) {
    const double d = std::fabs(std::log10(w->t[j] / tau));
    all += g[j];
    if (d <= 0.5) half_decade += g[j];
    if (d <= 0.25) quarter += g[j];
  }
  EXPECT_GT(half_decade / all, 0.995);
  EXPECT_GT(quarter / all, 0.90);
  EXPECT_NEAR(strength(*w, g.data()), 1.0, 0.05);
  for (int j = 0; j < w->n; ++j) EXPECT_NEAR(w->ecalc[j], eps[j], 0.02) << j;
}

// The Cole-Cole distribution of relaxation times in ln tau (Cole and Cole 1941):
// G(s) = sin(a pi) / (2 pi (cosh((1-a) s) - cos(a pi))), s = ln(t/tau).
double cc_distribution(double t, double tau, double a) {
  const double s = std::log(t / tau);
  return std::sin(a * kPiD) / (2 * kPiD * (std::cosh((1 - a) * s) - std::cos(a * kPiD)));
}

TEST(Gtau, ColeColeLossGivesItsAnalyticDistribution) {
  testing::ScratchDir dir;  // gtau may write Problemeps.dat
  // Worst relative deviation from the closed form within two decades of tau, on a
  // 0.1 decade grid, measured: 0.54 % for a = 0.4 and 0.22 % for a = 0.6. Narrower
  // peaks are beyond 100 passes: a = 0.2 leaves the peak 17 % low.
  struct Case {
    double a, bound;
  } cases[] = {{0.4, 0.007}, {0.6, 0.003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    auto w = grid(-3.0, 7.0, 10);
    const double tau = 1.0 / (2 * kPiD * 1e2);
    std::array<double, kMaxDielPoints> eps{}, g{};
    for (int j = 0; j < w->n; ++j) eps[j] = cc_ref(2 * kPiD * w->f[j], tau, c.a);
    std::ostringstream screen;
    EXPECT_TRUE(gtau(*w, eps.data(), g.data(), screen));
    double worst = 0.0;
    for (int j = 0; j < w->n; ++j) {
      if (std::fabs(std::log10(w->t[j] / tau)) > 2.0) continue;
      const double ref = cc_distribution(w->t[j], tau, c.a);
      worst = std::max(worst, std::fabs(g[j] - ref) / ref);
    }
    EXPECT_LT(worst, c.bound);
  }
}

TEST(Gtau, UnreachableLossIsReportedAndWrittenToProblemeps) {
  testing::ScratchDir dir;
  auto w = grid(0.0, 4.0, 10);
  std::array<double, kMaxDielPoints> eps{}, g{};
  // A spike one point wide: narrower than any Debye loss, so no distribution gives it.
  for (int j = 0; j < w->n; ++j) eps[j] = j == 20 ? 1.0 : 1e-6;
  std::ostringstream screen;
  EXPECT_FALSE(gtau(*w, eps.data(), g.data(), screen));
  std::istringstream lines(screen.str());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, " PROBLEM IN gTAU!!!!!!!!");
  std::istringstream vals(second);
  int p = 0;
  double lf = 0, e = 0, ec = 0;
  vals >> p >> lf >> e >> ec;
  EXPECT_EQ(p, 21);
  EXPECT_NEAR(lf, 2.0, 1e-12);
  EXPECT_EQ(e, 1.0);
  EXPECT_LT(ec, 0.99);
  // Problemeps.dat: the header, then log10 f, the loss and the rebuilt loss, linear.
  std::ifstream in("Problemeps.dat");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, " f eps epscalc");
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream r(line);
    r >> lf >> e >> ec;
    EXPECT_NEAR(lf, static_cast<double>(count) / 10.0, 1e-12);
    EXPECT_EQ(e, eps[count]);
    ++count;
  }
  EXPECT_EQ(count, w->n);
}

// The Williams product with a beta process far slower than alpha: phi_beta stays 1
// while alpha decays, so the product's loss is the alpha loss. Alpha here is the
// closed-form Cole-Cole distribution and beta a narrow Gaussian in ln tau six decades
// slower, so neither side comes from gtau.
//
// S(a) pairs with the alpha value half a grid step towards long times, so the
// product is the alpha loss with tau_alpha moved half a step to shorter times: the
// deviation from the alpha loss itself is first order in the step, the deviation
// from the moved loss second order (the trapezoid rule).
TEST(Gbeff, SlowBetaGivesBackTheAlphaLoss) {
  // Worst relative deviation within two decades of the alpha peak, measured.
  struct Case {
    int per;              // grid points a decade
    double plain, moved;  // bounds against the alpha loss and the moved alpha loss
  } cases[] = {{10, 0.085, 0.0031},   // measured 8.35 % and 0.29 %
               {20, 0.041, 0.0008}};  // measured 4.02 % and 0.074 %
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per);
    auto w = grid(-4.0, 8.0, c.per);  // t runs from long to short times
    const double ta = 1.0 / (2 * kPiD * 1e4), a = 0.3;
    const double tb = 1.0 / (2 * kPiD * 1e-2);
    std::array<double, kMaxDielPoints> ga{}, gb{}, be{};
    gtaucc(*w, tb, 0.5, gb.data());
    for (int j = 0; j < w->n; ++j) {
      w->t[j] = 1.0 / (6.2831854820251465 * w->f[j]);  // gtau's grid, which gbeff uses
      ga[j] = cc_distribution(w->t[j], ta, a);
    }
    gbeff(*w, ga.data(), gb.data(), be.data());
    const double moved = ta / std::pow(10.0, 0.5 / c.per);
    double worst = 0.0, worst_moved = 0.0;
    for (int j = 0; j < w->n; ++j) {
      const double om = 2 * kPiD * w->f[j];
      if (std::fabs(std::log10(om * ta)) > 2.0) continue;
      const double ref = cc_ref(om, ta, a);
      const double refm = cc_ref(om, moved, a);
      worst = std::max(worst, std::fabs(be[j] - ref) / ref);
      worst_moved = std::max(worst_moved, std::fabs(be[j] - refm) / refm);
    }
    EXPECT_LT(worst, c.plain);
    EXPECT_GT(worst, 0.8 * c.plain);  // the first-order term is really there
    EXPECT_LT(worst_moved, c.moved);
  }
}

// The mirror case: a beta process far faster than alpha. The product then decays
// with beta, and its loss is the beta loss: the product is symmetric in the two
// processes apart from the half-step shift of alpha's values.
TEST(Gbeff, FastBetaGivesTheBetaLoss) {
  auto w = grid(-3.0, 7.0, 10);
  const double ta = 1.0 / (2 * kPiD * 1e-1), a = 0.3;
  const double tb = 1.0 / (2 * kPiD * 1e4), sigma = 1.0;
  std::array<double, kMaxDielPoints> ga{}, gb{}, be{};
  gtaucc(*w, tb, sigma, gb.data());
  for (int j = 0; j < w->n; ++j) {
    w->t[j] = 1.0 / (6.2831854820251465 * w->f[j]);
    ga[j] = cc_distribution(w->t[j], ta, a);
  }
  gbeff(*w, ga.data(), gb.data(), be.data());
  double worst = 0.0;
  for (int j = 0; j < w->n; ++j) {
    const double om = 2 * kPiD * w->f[j];
    if (std::fabs(std::log10(om * tb)) > 2.0) continue;
    // The loss of the Gaussian distribution, by a fine quadrature in ln tau.
    double ref = 0.0;
    const double ds = 0.001;
    for (double s = -8.0; s <= 8.0; s += ds)
      ref += std::exp(-(s * s) / (sigma * sigma)) / (sigma * std::sqrt(kPiD)) * debye(om, tb * std::exp(s)) * ds;
    worst = std::max(worst, std::fabs(be[j] - ref) / ref);
  }
  // Measured: 1.45 % (the alpha process still decays a little while beta does, and
  // the slow alpha's half-step shift).
  EXPECT_LT(worst, 0.02);
}

// The literal forms of gtau's passes and of gbeff, every term computed where the sums
// need it. The program hoists the terms that depend on the frequencies only and
// advances all sums of a pass together; each sum must keep its order, so the results
// must be the same to the last bit.
void literal_gtau(DielWork& w, const double* eps, double* g) {
  const int n = w.n;
  for (int j = 0; j < n; ++j) {
    w.t[j] = 1.0 / (6.2831854820251465 * w.f[j]);
    g[j] = 0.29 * eps[j];
  }
  const double h = std::fabs(std::log10(w.f[2]) - std::log10(w.f[1])) / 2.0;
  const double wt = std::pow(10.0, h) - std::pow(10.0, -h);
  for (int pass = 0; pass < 100; ++pass) {
    for (int j = 0; j < n; ++j) {
      const double om = 6.2831854820251465 * w.f[j];
      double s = 0.0;
      for (int m = 0; m < n; ++m) {
        const double u = om * w.t[m];
        s += g[m] * (u / (1.0 + u * u));
      }
      w.ecalc[j] = wt * s;
    }
    for (int j = 0; j < n; ++j) {
      const double c = 0.3 * (eps[j] - w.ecalc[j]);
      if (g[j] + c >= 0.0) g[j] += c;
    }
  }
}

void literal_gbeff(const DielWork& w, const double* ga, const double* gb, double* betaeff) {
  const int n = w.n;
  const double l1 = std::log10(w.t[0]), l2 = std::log10(w.t[1]);
  const double ln = std::log10(w.t[n - 1]), lnm = std::log10(w.t[n - 2]);
  const double d = std::fabs(l1 - l2), half = d / 2.0;
  std::vector<double> tb(n + 2), gx(n + 2), G(n), S(n);
  tb[0] = std::pow(10.0, l1 + d);
  gx[0] = gb[0] + (gb[0] - gb[1]) * (d / (l1 - l2));
  for (int b = 0; b < n; ++b) tb[b + 1] = w.t[b], gx[b + 1] = gb[b];
  tb[n + 1] = std::pow(10.0, ln - d);
  gx[n + 1] = gb[n - 1] + (gb[n - 1] - gb[n - 2]) * (d / (lnm - ln));
  G[0] = ga[0] + (ga[0] - ga[1]) * (half / (l1 - l2));
  for (int k = 1; k < n; ++k) G[k] = (ga[k - 1] + ga[k]) / 2.0;
  for (int j = 0; j < n; ++j) {
    const double om = 6.2831854820251465 * w.f[j];
    for (int a = 0; a < n; ++a) {
      auto term = [&](int e) {
        const double tau = 1.0 / (1.0 / w.t[a] + 1.0 / tb[e]);
        const double u = om * tau;
        return gx[e] * (tau / (1.0 + u * u));
      };
      double s = 0.0;
      for (int e = 0; e <= n; ++e) s += term(e) + term(e + 1);
      S[a] = om * half * s;
    }
    double sum = 0.0;
    for (int a = 0; a < n - 1; ++a) sum += S[a] * G[a] + S[a + 1] * G[a + 1];
    betaeff[j] = 5.301898 * half * sum;
  }
}

TEST(Gtau, HoistedFormGivesTheLiteralSumsBitForBit) {
  testing::ScratchDir dir;  // gtau may write Problemeps.dat
  // An uneven grid (as measured frequencies are) and a two-peak loss.
  auto w = std::make_unique<DielWork>();
  w->n = 57;
  for (int j = 0; j < w->n; ++j) w->f[j] = std::pow(10.0, -1.0 + 0.13 * j + 0.01 * std::sin(3.0 * j));
  std::array<double, kMaxDielPoints> eps{}, g{}, gl{}, ga{}, be{}, bl{};
  for (int j = 0; j < w->n; ++j)
    eps[j] = hn_ref(2 * kPiD * w->f[j], 1e-3, 0.2, 0.6) + 0.3 * cc_ref(2 * kPiD * w->f[j], 1e-6, 0.5);
  std::ostringstream screen;
  for (int round = 0; round < 2; ++round) {  // the second round uses the kept kernel
    gtau(*w, eps.data(), g.data(), screen);
    const std::array<double, kMaxDielPoints> ecalc = w->ecalc;
    literal_gtau(*w, eps.data(), gl.data());
    for (int j = 0; j < w->n; ++j) {
      EXPECT_EQ(g[j], gl[j]) << j;
      EXPECT_EQ(ecalc[j], w->ecalc[j]) << j;
    }
  }
  // gbeff on the same grid with two distributions, twice (new and kept tables).
  for (int j = 0; j < w->n; ++j) ga[j] = 0.5 * g[j] + 0.01 * j;
  for (int round = 0; round < 2; ++round) {
    gbeff(*w, ga.data(), g.data(), be.data());
    literal_gbeff(*w, ga.data(), g.data(), bl.data());
    for (int j = 0; j < w->n; ++j) EXPECT_EQ(be[j], bl[j]) << j;
    ga[3] += 0.1;
  }
  // A new grid rebuilds the tables.
  for (int j = 0; j < w->n; ++j) w->f[j] *= 1.5;
  gtau(*w, eps.data(), g.data(), screen);
  literal_gtau(*w, eps.data(), gl.data());
  for (int j = 0; j < w->n; ++j) EXPECT_EQ(g[j], gl[j]) << j;
  gbeff(*w, ga.data(), g.data(), be.data());
  literal_gbeff(*w, ga.data(), g.data(), bl.data());
  for (int j = 0; j < w->n; ++j) EXPECT_EQ(be[j], bl[j]) << j;
}

// dielimg on loaded data: x holds log10 f, the model value is log10 of the loss.
struct Loaded {
  std::unique_ptr<CurveData> d = std::make_unique<CurveData>();
  ModelCall call;
  DielWork* w = &call.cache->diel;
  Loaded(int imin, int n, double lo, int per) {
    d->imin(1) = imin;
    d->ndatin(1) = n;
    for (int k = 1; k < imin + n; ++k) d->xi(1, k) = lo + static_cast<double>(k - imin) / per;
  }
};

ParVec diel_par(double fa) {
  ParVec p = zeros();
  p(1) = -4.0, p(2) = -6.0, p(4) = 3.0, p(5) = fa, p(7) = 0.2, p(8) = 0.5, p(9) = 0.3;
  p(3) = 99.0, p(6) = 99.0, p(10) = 99.0;  // not read
  return p;
}

TEST(Dielimg, Model52AtTheEndsOfTheFractionIsOneProcess) {
  Loaded ld(3, 41, 0.0, 5);
  for (double fa : {1.0, 0.0}) {
    const ParVec p = diel_par(fa);
    for (int k = 3; k < 3 + 41; ++k) {
      double y = 0.0;
      dielimg(ld.call.at(1, 10), 52, k, *ld.d, y, p);
      const double om = 2 * kPiD * std::pow(10.0, ld.d->xi(1, k));
      const double want = fa == 1.0 ? 3.0 * hn_ref(om, 1e-4, 0.2, 0.5) : 3.0 * cc_ref(om, 1e-6, 0.3);
      EXPECT_NEAR(y, std::log10(want), 1e-12) << fa << " " << k;
    }
  }
  EXPECT_EQ(ld.call.screen(), "");
}

TEST(Dielimg, LaterPointsReadTheCurveOfTheFirst) {
  Loaded ld(1, 21, 1.0, 5);
  ParVec p = diel_par(0.5);
  double y0 = 0.0, y5 = 0.0;
  dielimg(ld.call.at(1, 10), 52, 1, *ld.d, y0, p);
  p(4) = 100.0;  // no effect until the first point is computed again
  dielimg(ld.call.at(1, 10), 52, 6, *ld.d, y5, p);
  EXPECT_EQ(y5, ld.w->epscalc(6));
  const double om = 2 * kPiD * std::pow(10.0, 2.0);
  EXPECT_NEAR(y5, std::log10(3.0 * (0.5 * hn_ref(om, 1e-4, 0.2, 0.5) + 0.5 * cc_ref(om, 1e-6, 0.3))), 1e-12);
}

TEST(Dielimg, NegativeLossStopsWithTheDieReport) {
  Loaded ld(1, 11, 2.0, 10);
  ParVec p = diel_par(1.0);
  p(4) = -1.0;
  double y = 0.0;
  try {
    dielimg(ld.call.at(1, 10), 52, 1, *ld.d, y, p);
    FAIL() << "no stop";
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, 1);
    show_stop(ld.call.fake.pf, s);
  }
  std::istringstream lines(ld.call.screen());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, " ERROR in die.for");
  // "*", the point counter, its linear frequency and the loss.
  std::istringstream r(second);
  std::string star;
  int j = 0;
  double f = 0, e = 0;
  r >> star >> j >> f >> e;
  EXPECT_EQ(star, "*");
  EXPECT_EQ(j, 1);
  EXPECT_NEAR(f, 100.0, 1e-10);
  EXPECT_NEAR(e, -hn_ref(2 * kPiD * 100.0, 1e-4, 0.2, 0.5), 1e-12);
}

TEST(Dielimg, MoreThan500PointsAreRefused) {
  Loaded ld(1, 501, 0.0, 100);
  double y = 0.0;
  EXPECT_EQ(testing::stop_message([&] { dielimg(ld.call.at(1, 10), 52, 1, *ld.d, y, diel_par(0.5)); }),
            " ERROR: function 1 has         501 points in range; model          52 takes           1 to         500\n");
}

// The Williams models take the grid step from the second and third frequency.
TEST(Dielimg, WilliamsModelsNeedThreePoints) {
  Loaded ld(1, 2, 0.0, 10);
  double y = 0.0;
  EXPECT_NE(testing::stop_message([&] { dielimg(ld.call.at(1, 10), 50, 1, *ld.d, y, diel_par(0.5)); })
                .find("model          50 takes           3 to         500"),
            std::string::npos);
  dielimg(ld.call.at(1, 10), 52, 1, *ld.d, y, diel_par(0.5));  // the plain sum takes any count
}

// The Williams models are continuous in their parameters and reduce to the plain
// alpha loss when the fraction of pure alpha is 1.
TEST(Dielimg, WilliamsModelsAtFullAlphaFractionAreTheHnLoss) {
  testing::ScratchDir dir;  // gtau may write Problemeps.dat
  Loaded ld(1, 61, -1.0, 10);
  for (int mod : {50, 51}) {
    const ParVec p = diel_par(1.0);
    double y = 0.0;
    dielimg(ld.call.at(1, 10), mod, 1, *ld.d, y, p);
    for (int k = 1; k <= 61; ++k) {
      const double om = 2 * kPiD * std::pow(10.0, ld.d->xi(1, k));
      EXPECT_NEAR(ld.w->epscalc(k), std::log10(3.0 * hn_ref(om, 1e-4, 0.2, 0.5)), 1e-12) << mod << " " << k;
    }
  }
}

}  // namespace
}  // namespace zarpel
