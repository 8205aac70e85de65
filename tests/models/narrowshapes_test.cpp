// Lines narrower than the data step in the convolution, for the line-shape models
// 101-103, 110, 115, 116 and 122-125. The areas are checked against the lines' own
// integrals over the data range (atan for a Lorentzian, erf for a Gaussian; for a
// Voigt profile the Lorentzian's share, which scipy.special.voigt_profile integrated
// by scipy.integrate.quad matches to 1e-7 for every width used here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/simplefunctions.h"
#include "models/vectorised.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kPiD = 3.141592653589793;

// One function of model `mod`, option `op`, 301 points of the given step centred on
// 0, convolved with a unit-area Gaussian resolution of 3 steps (41-point window).
struct ConvolvedLine {
  GridState g;
  static constexpr int kN = 301, kM = 20;
  double step;
  ConvolvedLine(int mod, const char* op, int npar, double h) : step(h) {
    g.function(1, mod, op, 1, kN, -150 * h, h, kM);
    const double sigma = 3 * h;
    for (int l = -kM - 1; l <= kM; ++l)
      g.st->data.mi(1, l) = std::exp(-(l * h) * (l * h) / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPiD));
    g.st->setup.npar = npar;
  }
  ParVec& par() { return g.st->setup.p.par; }
  std::vector<double> curve() {
    std::vector<double> y(kN, 0.0);
    functions_range(1, 1, kN, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), par(), y.data());
    return y;
  }
  double area() {
    double a = 0.0;
    for (double v : curve()) a += v * step;
    return a;
  }
  // The data cells' range; the convolution puts the line one step to the right.
  double lo() const { return -150.5 * step; }
  double hi() const { return 150.5 * step; }
};

enum Shape { kLor, kGauss, kVoigt, kWindow };

// A model with one unit-area line of width w (a Lorentzian's half width, a Gaussian's
// sigma; both for a Voigt profile) centred at c, everything else switched off.
struct LineCase {
  int mod;
  const char* what;
  int npar;
  Shape shape;
  void (*set)(ParVec& p, double w, double c);
};

const LineCase kCases[] = {
    {101, "Gaussian peak", 12, kGauss,
     [](ParVec& p, double w, double c) {
       p(4) = 1, p(5) = c, p(6) = w;
       p(9) = p(12) = 1;  // the other peaks: area 0
     }},
    {102, "Gaussian peak", 12, kGauss,
     [](ParVec& p, double w, double c) {
       p(1) = p(2) = p(3) = -300;  // a background of 1e-300
       p(4) = 1, p(5) = c, p(6) = w;
       p(9) = p(12) = 1;
     }},
    {103, "Lorentzian peak", 18, kLor,
     [](ParVec& p, double w, double c) {
       p(4) = 1, p(5) = c, p(6) = w;
       p(9) = p(12) = p(15) = p(18) = 1;
     }},
    {110, "narrow line", 28, kLor,
     [](ParVec& p, double w, double c) {
       p(4) = 1, p(9) = 1, p(14) = w, p(19) = 1, p(24) = c;
     }},
    {110, "broad line", 28, kLor,
     [](ParVec& p, double w, double c) {
       p(4) = 1, p(9) = 0, p(14) = 1, p(19) = w, p(24) = c;
     }},
    {115, "first Lorentzian", 7, kLor,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = p(3) = 1, p(4) = 1, p(7) = c;
     }},
    {116, "Gaussian", 7, kGauss,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = p(3) = 1, p(4) = 1, p(7) = c;
     }},
    {116, "Lorentzian", 7, kLor,
     [](ParVec& p, double w, double c) {
       p(1) = p(3) = 1, p(2) = w, p(5) = 1, p(7) = c;
     }},
    {122, "Lorentzian", 6, kLor,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = 1, p(4) = 1, p(6) = c;
     }},
    {123, "Gaussian", 7, kGauss,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = p(3) = 1, p(4) = 1, p(5) = p(6) = 1, p(7) = c;
     }},
    {123, "Voigt (s = g)", 7, kVoigt,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = w, p(3) = 1, p(4) = 1, p(5) = 0, p(6) = 1, p(7) = c;
     }},
    {124, "Voigt (s = g)", 3, kVoigt, [](ParVec& p, double w, double c) { p(1) = w, p(2) = w, p(3) = c; }},
    {124, "Voigt (g = s/10)", 3, kVoigt, [](ParVec& p, double w, double c) { p(1) = w, p(2) = w / 10, p(3) = c; }},
    {124, "Voigt (s = g/10)", 3, kVoigt, [](ParVec& p, double w, double c) { p(1) = w / 10, p(2) = w, p(3) = c; }},
    {125, "base Lorentzian", 7, kLor,
     [](ParVec& p, double w, double c) {
       p(1) = w, p(2) = p(3) = 1, p(4) = 1, p(5) = p(6) = 1, p(7) = c;
     }},
    {125, "broadest Lorentzian", 7, kLor,
     [](ParVec& p, double w, double c) {
       p(1) = w / 3, p(2) = w / 3, p(3) = w / 3, p(4) = 1, p(5) = p(6) = 0, p(7) = c;
     }},
};

// The share of the line inside [lo, hi], its centre at c.
double share(Shape shape, const LineCase& lc, double w, double c, double lo, double hi) {
  double g = w;  // the Lorentzian part
  if (shape == kGauss) return 0.5 * (std::erf((hi - c) / (std::sqrt(2.0) * w)) - std::erf((lo - c) / (std::sqrt(2.0) * w)));
  if (shape == kVoigt && std::strcmp(lc.what, "Voigt (g = s/10)") == 0) g = w / 10;
  return (std::atan((hi - c) / g) - std::atan((lo - c) / g)) / kPiD;
}

TEST(NarrowShapes, ConvolvedAreaIsRightForEveryWidthAndCentre) {
  // Before: a line of 0.1 step on a grid point gave up to 3.3 times its area, half a
  // step off a third of it.
  constexpr double kStep = 0.01;
  for (const LineCase& lc : kCases) {
    for (const char* op : {"c", "cf"}) {
      ConvolvedLine cl(lc.mod, op, lc.npar, kStep);
      for (double w : {0.01, 0.03, 0.1, 0.3, 0.5, 0.75, 1.0, 1.25, 2.0}) {
        for (double off : {0.0, 0.25, 0.5}) {
          const double c = 0.01 + off * kStep;  // on a grid point, then `off` steps to the right
          cl.par() = ParVec{};
          lc.set(cl.par(), w * kStep, c);
          const double want = share(lc.shape, lc, w * kStep, c + kStep, cl.lo(), cl.hi());
          EXPECT_NEAR(cl.area() / want, 1.0, 0.01)
              << "model " << lc.mod << " " << lc.what << " option " << op << ", width " << w << " steps, offset "
              << off;
        }
      }
    }
  }
}

TEST(NarrowShapes, ElasticLineOfModel122KeepsItsAreaOnAnyGrid) {
  // The elastic line of 122 (area |p3|) on steps from 0.001/0.01 to 0.001/20. It was a
  // window of half width 0.001 whose area was 0.001 per unit of p3.
  for (double ratio : {0.01, 0.1, 0.3, 0.5, 1.0, 2.0, 5.0, 20.0}) {
    const double step = 0.001 / ratio;
    for (double off : {0.0, 0.25, 0.5}) {
      ConvolvedLine cl(122, "c", 6, step);
      ParVec& p = cl.par();
      p(1) = p(2) = 1, p(3) = 1, p(6) = off * step;
      EXPECT_NEAR(cl.area(), 1.0, 0.01) << "step " << step << ", offset " << off;
    }
  }
}

TEST(NarrowShapes, ConvolvedVoigtFollowsTheExactProfile) {
  // Model 124 with s = g = w steps, centre 0.01 + off steps, convolved with the
  // resolution of sigma 0.03: the exact result is the Voigt profile of sigma
  // sqrt(0.03^2 + s^2) and half width g, one step to the right. The numbers are
  // scipy.special.voigt_profile at x = 0.02, 0.03, -0.01 and 0.07.
  const struct {
    double w, off;
    double want[4];
  } cases[] = {
      {0.03, 0, {13.1919798, 12.4847054, 8.03648733, 3.33779992}},
      {0.03, 0.5, {13.0114807, 13.0114807, 6.72091303, 4.33085223}},
      {0.3, 0, {12.2437463, 11.6373438, 7.77223623, 3.5313755}},
      {0.3, 0.5, {12.0891674, 12.0891674, 6.60690285, 4.44962237}},
      {0.8, 0, {10.5819314, 10.1436373, 7.26564606, 3.83988124}},
      {0.8, 0.5, {10.4704922, 10.4704922, 6.36105358, 4.61875638}},
  };
  constexpr double kStep = 0.01;
  const int ks[4] = {153, 154, 150, 158};  // x_k = -1.5 + (k - 1) step
  ConvolvedLine cl(124, "cf", 3, kStep);
  for (const auto& c : cases) {
    ParVec& p = cl.par();
    p(1) = p(2) = c.w * kStep, p(3) = 0.01 + c.off * kStep;
    const std::vector<double> y = cl.curve();
    for (int n = 0; n < 4; ++n) {
      // The four-term form is within about 1 % of the profile's peak; the resolution
      // taken as straight lines between its samples adds up to 1.5 %.
      EXPECT_NEAR(y[static_cast<std::size_t>(ks[n] - 1)], c.want[n], 0.02 * c.want[0])
          << "width " << c.w << " offset " << c.off << " point " << ks[n];
    }
  }
}

TEST(NarrowShapes, NarrowPairOfTheRadialDistributionKeepsItsArea) {
  // Model 4 (CCl4), the radial distribution convolved ("c") on r = 0.5 .. 3.5 in
  // steps of 0.01 with the resolution of 3 steps: the C-Cl pair of width w steps at
  // 1.77 + off steps, the Cl-Cl pair 0.1 wide. A Gaussian's area does not depend on
  // its width: the area must be that of the same curve with the C-Cl pair 2 steps
  // wide (sampled exactly to 1e-10 at that width).
  constexpr double kStep = 0.01;
  constexpr int kN = 301, kM = 20;
  GridState g;
  g.function(2, 4, "c", 1, kN, 0.5, kStep, kM);
  const double sigma = 3 * kStep;
  for (int l = -kM - 1; l <= kM; ++l)
    g.st->data.mi(2, l) = std::exp(-(l * kStep) * (l * kStep) / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPiD));
  g.st->setup.npar = 17;
  ParVec& p = g.st->setup.p.par;
  const auto area = [&](double width, double d) {
    p = ParVec{};
    p(1) = 1.0, p(15) = d, p(16) = width * kStep, p(17) = 0.1;
    std::vector<double> y(kN, 0.0);
    functions_range(2, 1, kN, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), p, y.data());
    double a = 0.0;
    for (double v : y) a += v * kStep;
    return a;
  };
  for (double off : {0.0, 0.25, 0.5}) {
    const double d = 1.77 + off * kStep;
    const double want = area(2.0, d);
    for (double w : {0.01, 0.03, 0.1, 0.3, 0.5, 0.7, 1.0})
      EXPECT_NEAR(area(w, d) / want, 1.0, 0.01) << "width " << w << " steps, offset " << off;
  }
}

// The range form of a model on grid points, with or without the grid step.
std::vector<double> range_values(int mod, const ParVec& par, int npar, const std::vector<double>& x, double step) {
  using Range = void (*)(const EvalContext&, const double*, int, double*, ParVec&);
  Range r = nullptr;
  switch (mod) {
    case 101: r = &gauss_range; break;
    case 102: r = &gaussl_range; break;
    case 103: r = &lorentz_range; break;
    case 110: r = &l2_range; break;
    case 115: r = &lll_range; break;
    case 116: r = &gll_range; break;
    case 122: r = &dll_range; break;
    case 123: r = &gvv_range; break;
    case 124: r = &sebtest_range; break;
    case 125: r = &lxlxl_range; break;
  }
  testing::ModelCall call;
  EvalContext ec = call.at(1, npar);
  ec.grid_step = step;
  ParVec p = par;
  std::vector<double> y(x.size(), 0.0);
  r(ec, x.data(), static_cast<int>(x.size()), y.data(), p);
  return y;
}

std::vector<double> grid_points(double step, int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) x[static_cast<std::size_t>(j)] = -1.0 + j * step;
  return x;
}

TEST(NarrowShapes, ResolvedLinesKeepTheirSampledValuesToTheBit) {
  // Lines at and above the thresholds (Lorentzian 1.25 steps, Gaussian 0.7, Voigt
  // narrowest term 1.25): the values on the grid are those at the same points
  // outside a convolution.
  constexpr double kStep = 0.01;
  const std::vector<double> x = grid_points(kStep, 200);
  for (const LineCase& lc : kCases) {
    for (double w : {1.25, 1.3, 4.0}) {
      ParVec par{};
      lc.set(par, w * kStep, -0.0037);
      if (lc.mod == 102) par(1) = 0.3, par(2) = -1, par(3) = -2;
      const std::vector<double> grid = range_values(lc.mod, par, lc.npar, x, kStep);
      const std::vector<double> plain = range_values(lc.mod, par, lc.npar, x, 0.0);
      for (std::size_t j = 0; j < x.size(); ++j)
        ASSERT_EQ(grid[j], plain[j]) << "model " << lc.mod << " " << lc.what << " width " << w << " at " << x[j];
    }
  }
}

TEST(NarrowShapes, PointAndRangeFormsAgreeOnTheGrid) {
  // The point routines (used one point at a time) and the range forms (lines first
  // sampled, then corrected near their centres) give the same grid values; 101-103
  // run once through the term cache (200 points) and once without it (10 points).
  constexpr double kStep = 0.01;
  for (int n : {200, 10}) {
    const std::vector<double> x = grid_points(kStep, n);
    for (const LineCase& lc : kCases) {
      for (double w : {0.02, 0.4, 0.9}) {
        ParVec par{};
        const double c = n == 10 ? -0.9537 : -0.0037;
        lc.set(par, w * kStep, c);
        const std::vector<double> range = range_values(lc.mod, par, lc.npar, x, kStep);
        testing::ModelCall call;
        EvalContext ec = call.at(1, lc.npar);
        ec.grid_step = kStep;
        double peak = 0.0;
        for (double v : range) peak = std::fmax(peak, std::fabs(v));
        ASSERT_GT(peak, 1.0) << lc.mod;  // the line is on these points
        for (std::size_t j = 0; j < x.size(); ++j) {
          double y = 0.0;
          ParVec p = par;
          switch (lc.mod) {
            case 101: gauss(ec, x[j], y, p); break;
            case 102: gaussl(ec, x[j], y, p); break;
            case 103: lorentz(ec, x[j], y, p); break;
            case 110: l2(ec, x[j], y, p); break;
            case 115: lll(ec, x[j], y, p); break;
            case 116: gll(ec, x[j], y, p); break;
            case 122: dll(ec, x[j], y, p); break;
            case 123: gvv(ec, x[j], y, p); break;
            case 124: sebtest(ec, x[j], y, p); break;
            case 125: lxlxl(ec, x[j], y, p); break;
          }
          EXPECT_NEAR(y, range[j], 1e-10 * peak) << "model " << lc.mod << " " << lc.what << " width " << w
                                                  << " n " << n << " at " << x[j];
        }
      }
    }
  }
}

TEST(NarrowShapes, ZeroWidthKeepsItsValueAndDataPointsAreUntouched) {
  constexpr double kStep = 0.01;
  const std::vector<double> x = grid_points(kStep, 200);
  // A zero width in a guarded primitive gives 0 on the grid as at a data point.
  ParVec par{};
  par(2) = par(3) = 1, par(4) = 1, par(7) = 0.0;  // 115 with its first width 0
  const std::vector<double> grid = range_values(115, par, 7, x, kStep);
  for (double v : grid) EXPECT_EQ(v, 0.0);
  // At data points (no grid step) a narrow line is sampled as always.
  EXPECT_EQ(dlorentz_at(0.0, 0.001, 0.0, 0.0), dlorentz(0.0, 0.001, 0.0));
  EXPECT_EQ(dgauss_at(0.0, 0.001, 0.0, 0.0), dgauss(0.0, 0.001, 0.0));
  EXPECT_EQ(dvoigt_at(0.0, 0.001, 0.002, 0.0005, 0.0), dvoigt(0.0, 0.001, 0.002, 0.0005));
  EXPECT_EQ(ddelta_at(0.0, 0.001, 0.0005, 0.0), 0.5);
}

}  // namespace
}  // namespace zarpel
