// The elastic line of the QENS models (models/elastic.h), through the dispatcher with
// model 122 (a delta of area |p3| at p6 and two Lorentzians): convolved, it has the
// resolution's area and the centre the convolution gives every line; not convolved,
// the curve's integral is the area and its first moment the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kPiD = 3.141592653589793;

// Function 1 of model 122 convolved ("c") on n points of step h centred on 0, with a
// Gaussian resolution of sigma 3 steps, normalised so that the weights the convolution
// sum reads (mi(-M-1) .. mi(M-1)) have the area 1.
struct Convolved {
  GridState g;
  static constexpr int kN = 301, kM = 20;
  double h;
  explicit Convolved(double step, const char* op = "c") : h(step) {
    g.function(1, 122, op, 1, kN, -150 * h, h, kM);
    double sum = 0.0;
    for (int l = -kM - 1; l <= kM - 1; ++l) {
      const double u = l / 3.0;
      g.st->data.mi(1, l) = std::exp(-0.5 * u * u);
      sum += g.st->data.mi(1, l) * h;
    }
    for (int l = -kM - 1; l <= kM; ++l) g.st->data.mi(1, l) /= sum;
    g.st->setup.npar = 6;
  }
  ParVec& par() { return g.st->setup.p.par; }
  std::vector<double> curve() {
    std::vector<double> y(kN, 0.0);
    functions_range(1, 1, kN, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), par(), y.data());
    return y;
  }
};

// Area and first moment (centre) of a curve on the points x (rectangle sums on a
// uniform grid).
struct Moments {
  double area = 0.0, centre = 0.0;
};
Moments moments(const std::vector<double>& y, double x0, double h) {
  Moments m;
  double first = 0.0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double x = x0 + static_cast<double>(k) * h;
    m.area += y[k] * h;
    first += x * y[k] * h;
  }
  m.centre = first / m.area;
  return m;
}

TEST(ElasticLine, ConvolvedDeltaHasTheAreaAndTheCentreOfTheConvolution) {
  // delta (x) R with a unit-area R: area A0 and first moment c, plus the one step the
  // convolution sum shifts every line by (its resolution origin is on grid point k-1).
  const struct {
    double h, a0, c_steps;
  } cases[] = {
      {0.01, 1.0, 0.0},  {0.01, 2.5, 0.25}, {0.01, 0.7, 0.5},   {0.01, 1.0, 0.73},
      {0.01, 3.0, -3.4}, {0.003, 1.0, 0.1}, {0.003, 40.0, 7.9}, {0.5, 1.0, -0.61},
  };
  for (const char* op : {"c", "cf"}) {
    for (const auto& t : cases) {
      Convolved cv(t.h, op);
      const double c = t.c_steps * t.h;
      cv.par()(3) = -t.a0;  // the area is |p3|
      cv.par()(6) = c;
      const Moments m = moments(cv.curve(), -150 * t.h, t.h);
      EXPECT_NEAR(m.area, t.a0, 1e-9 * t.a0) << op << " h " << t.h << " c " << c;
      EXPECT_NEAR(m.centre, c + t.h, 1e-9) << op << " h " << t.h << " c " << c;
    }
  }
}

TEST(ElasticLine, StaysAlignedWithTheConvolvedLorentzians) {
  // A Lorentzian of 0.001 steps convolved by the sum is the same line as the delta:
  // same area and same centre, wherever c falls between grid points. The old window
  // of model 122 gave the area 0.001 and a centre a step away from the Lorentzians'.
  constexpr double h = 0.01;
  for (double off : {0.0, 0.2, 0.5, 0.85}) {
    const double c = 0.03 + off * h;
    Convolved elastic(h), lorentz(h);
    elastic.par()(3) = 1, elastic.par()(6) = c;
    lorentz.par()(1) = 0.001 * h, lorentz.par()(4) = 1, lorentz.par()(6) = c;
    const Moments me = moments(elastic.curve(), -150 * h, h);
    const Moments ml = moments(lorentz.curve(), -150 * h, h);
    // The Lorentzian's tails beyond the data hold 2 w/(pi 150 h) of its area.
    EXPECT_NEAR(me.area, 1.0, 1e-9) << off;
    EXPECT_NEAR(ml.area, 1.0, 1e-5) << off;
    EXPECT_NEAR(me.centre, ml.centre, 1e-3 * h) << off;
  }
}

TEST(ElasticLine, ConvolvedOffTheGridKeepsTheResolutionsShape) {
  // Regression: the resolution between its samples was the straight line through the
  // two nearest, which lowered the peak of a Gaussian of sigma 3 steps by 1.0 to 1.3 %
  // of its height between grid points (and of sigma 2.5 steps by 1.6 %), enough to
  // bias the EISF and the widths of a fit of well-counted spectra. Keys' cubic stays
  // within 0.1 % (numpy, the same samples: at most 0.00093 of the height).
  constexpr double h = 0.01;
  for (double off : {0.25, 0.5, 0.73}) {
    Convolved cv(h);
    const double c = off * h;
    cv.par()(3) = 1, cv.par()(6) = c;
    const std::vector<double> y = cv.curve();
    double norm = 0.0;  // the samples' area, as Convolved normalised them
    for (int l = -Convolved::kM - 1; l <= Convolved::kM - 1; ++l) norm += std::exp(-0.5 * (l / 3.0) * (l / 3.0)) * h;
    double worst = 0.0;
    for (int k = 0; k < Convolved::kN; ++k) {
      const double u = (-150 * h + k * h - h - c) / (3 * h);  // one step to the right, as every line
      worst = std::max(worst, std::fabs(y[k] - std::exp(-0.5 * u * u) / norm));
    }
    EXPECT_LT(worst * norm, 1e-3) << off;
  }
}

// Trapezoid integral and first moment of a curve on the points x.
Moments trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
  Moments m;
  double first = 0.0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    const double d = x[k + 1] - x[k];
    m.area += 0.5 * d * (y[k] + y[k + 1]);
    first += 0.5 * d * (x[k] * y[k] + x[k + 1] * y[k + 1]);
  }
  m.centre = m.area != 0.0 ? first / m.area : 0.0;
  return m;
}

TEST(ElasticLine, UnconvolvedAreaLandsInTheDataCells) {
  // Not convolved, the delta's area goes to the points around c: the curve's integral
  // is A0 and its first moment c wherever c lies inside the data, and nothing lands on
  // the data when c lies outside. Uniform points, rising steps and falling x.
  auto uniform = [] {
    std::vector<double> x;
    for (int k = 0; k < 41; ++k) x.push_back(-1.0 + 0.05 * k);
    return x;
  };
  auto rising = [] {
    std::vector<double> x;
    double v = -0.7;
    for (int k = 0; k < 41; ++k) x.push_back(v), v += 0.01 + 0.002 * k;
    return x;
  };
  auto falling = [] {
    std::vector<double> x;
    for (int k = 0; k < 41; ++k) x.push_back(1.0 - 0.05 * k);
    return x;
  };
  const struct {
    const char* grid;
    std::vector<double> x;
    double c, area;  // the area that lands on the data
  } cases[] = {
      {"uniform, on a point", uniform(), 0.1, 2.0},   {"uniform, between", uniform(), 0.1234, 2.0},
      {"uniform, first point", uniform(), -1.0, 2.0}, {"uniform, last point", uniform(), 1.0, 2.0},
      {"uniform, outside", uniform(), 1.01, 0.0},     {"rising steps", rising(), 0.4321, 2.0},
      {"rising, on a point", rising(), -0.7 + 0.01 * 5 + 0.002 * 10, 2.0},
      {"falling x", falling(), -0.2468, 2.0},
  };
  for (const auto& t : cases) {
    GridState g;
    const int n = static_cast<int>(t.x.size());
    g.function(1, 122, "n", 1, n, 0.0, 1.0, 0);
    for (int k = 1; k <= n; ++k) g.st->data.xi(1, k) = t.x[static_cast<std::size_t>(k - 1)];
    g.st->setup.npar = 6;
    ParVec& p = g.st->setup.p.par;
    p(3) = 2.0, p(6) = t.c;
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    functions_range(1, 1, n, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y.data());
    // Point by point (the curve writers' calls) gives the same values.
    for (int k = 1; k <= n; ++k) {
      double yk = 0.0;
      functions(k, 1, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, yk);
      EXPECT_EQ(yk, y[static_cast<std::size_t>(k - 1)]) << t.grid << " point " << k;
    }
    std::vector<double> xs = t.x, ys = y;
    if (xs.front() > xs.back()) {
      std::reverse(xs.begin(), xs.end());
      std::reverse(ys.begin(), ys.end());
    }
    const Moments m = trapezoid(xs, ys);
    EXPECT_NEAR(m.area, t.area, 1e-12) << t.grid;
    if (t.area > 0.0) EXPECT_NEAR(m.centre, t.c, 1e-12) << t.grid;
  }
}

TEST(ElasticLine, ModelsWithAnAddedElasticLineKeepTheirLayout) {
  // 211-241 are the models 100 lower with an elastic line of area p(npar + i) at their
  // centre: the difference of the two curves is that line alone (integral A0, centre
  // c_i), and the EISF is A0 / (A0 + A_i). Function 2 at q = 0.8, convolved with a
  // Gaussian of 3 steps, and not convolved.
  const struct {
    int mod, npar, area, centre;
  } cases[] = {{211, 32, 5, 23}, {212, 26, 6, 15}, {213, 25, 6, 15}, {218, 32, 5, 23}, {219, 42, 6, 33},
               {220, 34, 7, 25}, {221, 26, 6, 15}, {232, 26, 6, 15}, {233, 25, 6, 15}, {240, 34, 7, 25},
               {241, 26, 6, 15}};
  constexpr int n = 201, m = 20;
  constexpr double h = 0.01;
  for (const auto& t : cases) {
    for (const char* op : {"n", "c"}) {
      SCOPED_TRACE(std::to_string(t.mod) + " " + op);
      std::vector<double> y[2];
      for (int with = 0; with <= 1; ++with) {
        GridState g;
        g.function(2, with ? t.mod : t.mod - 100, op, 1, n, -100 * h, h, m);
        g.st->data.z(2, 2) = 0.8;
        g.st->data.nzi(2) = 2;
        double sum = 0.0;
        for (int l = -m - 1; l <= m - 1; ++l) sum += (g.st->data.mi(2, l) = std::exp(-0.5 * (l / 3.0) * (l / 3.0))) * h;
        for (int l = -m - 1; l <= m; ++l) g.st->data.mi(2, l) /= sum;
        g.st->setup.npar = t.npar + 9;
        ParVec& p = g.st->setup.p.par;
        p(1) = 0.1, p(4) = 1.5, p(5) = 0.2, p(6) = 0.3, p(7) = 0.25;  // shared parameters
        p(t.area + 2) = 3.0, p(t.centre + 2) = 0.0314, p(t.npar + 2) = 1.7;
        if (t.mod == 219) p(17) = p(26) = 0.5;  // the confined fractions of 119
        if (t.mod == 218 || t.mod == 211) p(16) = 0.6;
        if (t.mod == 220 || t.mod == 240) p(18) = 0.6;
        y[with].assign(n, 0.0);
        functions_range(2, 1, n, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y[with].data());
        if (with == 1) {
          double e = 0.0;
          ASSERT_TRUE(model_eisf(2, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, e));
          EXPECT_DOUBLE_EQ(e, 1.7 / (1.7 + 3.0));
        }
      }
      std::vector<double> d(n);
      for (int k = 0; k < n; ++k) d[static_cast<std::size_t>(k)] = y[1][static_cast<std::size_t>(k)] - y[0][static_cast<std::size_t>(k)];
      const Moments mo = moments(d, -100 * h, h);
      EXPECT_NEAR(mo.area, 1.7, 1e-9);
      EXPECT_NEAR(mo.centre, 0.0314 + (op[0] == 'c' ? h : 0.0), 1e-9);
    }
  }
}

TEST(ElasticLine, Model122LorentziansAreUnitAreaBesideIt) {
  // 122 at a data point: |p3| delta + |p4| L(|p1|) + |p5| L(|p2|); at x - c = 1 with
  // widths 1 and 2 the Lorentzians give (2 / 2 + 3 * 2 / 5) / pi and the delta nothing
  // (its area sits in the cells around c = 0, more than a cell away).
  GridState g;
  g.function(1, 122, "n", 1, 5, -2.0, 1.0, 0);
  g.st->setup.npar = 6;
  ParVec& p = g.st->setup.p.par;
  p(1) = 1, p(2) = -2, p(3) = 5, p(4) = 2, p(5) = 3, p(6) = 0;
  double y = 0.0;
  functions(4, 1, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);  // x = 1
  EXPECT_NEAR(y, 2.2 / kPiD, 1e-6);  // the line shapes use the single-precision pi
  functions(3, 1, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y);  // x = 0 = c
  EXPECT_NEAR(y, 5.0 / 1.0 + (2.0 + 1.5) / kPiD, 1e-6);
}

}  // namespace
}  // namespace zarpel
