// Lines narrower than the data step in the resolution convolution. References: the
// hat averages by adaptive quadrature (scipy.integrate.quad), the convolved curves by
// scipy.special.voigt_profile (the exact Lorentzian (x) Gaussian), the areas by the
// Lorentzian's own integral over the data range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/gridlines.h"
#include "models/grid.h"
#include "models/models.h"
#include "models/model_call.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr double kPiD = 3.141592653589793;

TEST(GridLines, HatAverageOfALorentzianAgainstQuadrature) {
  // The average of W/(u^2 + W^2) under the hat 1 - |x - u|/h over u +- h.
  const struct {
    double w, u, h, want;
  } cases[] = {
      {0.01, 0.0, 1.0, 3.0294889165466983},   {0.01, 0.3, 1.0, 2.1759817719580137},
      {0.01, 0.9, 1.0, 0.3286431155503656},   {0.1, 0.5, 1.0, 1.4615199379935608},
      {0.5, 0.0, 1.0, 1.4095784793711308},    {0.9, 2.0, 1.0, 0.20332949153280505},
      {0.2, 5.5, 1.0, 0.0067140876156957},    {0.2, 7.0, 1.0, 0.004120411760521545},  // beyond the core
      {1e-3, 0.25, 1.0, 2.3534864449215878},  {1e-3, -0.6, 1.0, 1.2560616971101701},
      {0.7, 0.1, 1.0, 1.1321218446001418},    {1.0, 0.5, 1.0, 0.7646110578568727},
      {0.0, 0.25, 1.0, 2.356194490192345},  // W = 0: pi times the hat
  };
  for (const auto& c : cases) {
    // Scaled: the same line on a step of 0.01.
    for (double scale : {1.0, 0.01}) {
      const double got = gridline::lor_hat(c.w * scale, c.u * scale, c.h * scale) * scale;
      EXPECT_NEAR(got, c.want, 2e-6 * std::fabs(c.want) + 1e-12) << "W " << c.w << " u " << c.u << " scale " << scale;
    }
  }
}

TEST(GridLines, HatAverageOfAGaussianAgainstQuadrature) {
  const struct {
    double s, u, h, want;
  } cases[] = {
      {0.1, 0.0, 1.0, 0.9202115439197136},
      {0.1, 0.7, 1.0, 0.3000382154316806},
      {0.3, 0.2, 1.0, 0.7096848466359614},
      {0.0, 0.4, 1.0, 0.6},  // the elastic limit: the hat itself
  };
  for (const auto& c : cases) EXPECT_NEAR(gridline::gauss_hat(c.s, c.u, c.h), c.want, 1e-9) << "s " << c.s << " u " << c.u;
  // At a point a flow speed of 0 gives no NaN.
  EXPECT_EQ(gridline::gauss(0.0, 0.3, 0.0), 0.0);
}

TEST(GridLines, WideLinesKeepTheSampledValueAndNarrowOnesMoveSmoothly) {
  // At and above 1.25 steps the value is the plain Lorentzian to the bit (the curves
  // of every fit with resolved lines stay as they were).
  for (double w : {1.25, 1.3, 2.0, 40.0}) {
    for (double u : {0.0, 0.37, 3.0}) {
      EXPECT_EQ(gridline::lor(w, u * u, u, 1.0), w / (u * u + w * w)) << w << " " << u;
    }
  }
  // Through the hand-over (0.75 .. 1.25 steps) the value changes continuously.
  double prev = gridline::lor(0.70, 0.04, 0.2, 1.0);
  for (double w = 0.701; w <= 1.3; w += 0.001) {
    const double v = gridline::lor(w, 0.04, 0.2, 1.0);
    EXPECT_LT(std::fabs(v - prev), 2e-3) << "W " << w;
    prev = v;
  }
}

// Model 111 with one unit-area line (f = 1, A = 1, no background) at q = 0.3,
// convolved ("c") with a unit-area Gaussian resolution of sigma 0.03 on a step of
// 0.01: 301 points from -1.5 to 1.5, the centre near -0.3.
struct Line111 {
  GridState g;
  static constexpr double kStep = 0.01, kSigma = 0.03, kX0 = -1.5;
  static constexpr int kN = 301, kM = 20;
  Line111(double gamma, double centre) {
    g.function(1, 111, "c", 1, kN, kX0, kStep, kM);
    CurveData& d = g.st->data;
    d.z(1, 2) = 0.3;
    for (int l = -kM - 1; l <= kM; ++l)
      d.mi(1, l) = std::exp(-(l * kStep) * (l * kStep) / (2 * kSigma * kSigma)) / (kSigma * std::sqrt(2 * kPiD));
    FitSetup& s = g.st->setup;
    s.npar = 32;
    ParVec& p = s.p.par;
    p(5) = gamma / (0.3 * 0.3);  // D, so that D q^2 = gamma
    p(4) = 1.0;                  // the second line, weight 0
    p(6) = 1.0;                  // A_1
    p(15) = 1.0;                 // f_1
    p(24) = centre;              // c_1
  }
  std::vector<double> curve() {
    std::vector<double> y(kN, 0.0);
    functions_range(1, 1, kN, g.st->setup, g.st->data, g.st->cache, testing::quiet_platform(), g.st->setup.p.par,
                    y.data());
    return y;
  }
};

TEST(NarrowLines, ConvolvedAreaIsRightForEveryWidthAndCentre) {
  // Before: 3.29 (0.1 step, centre on a grid point), 0.56 (a quarter step off), 0.30
  // (half a step off); 31.8 and 0.03 at 0.01 step.
  for (double w : {0.01, 0.03, 0.1, 0.3, 0.5, 0.75, 0.9, 1.0, 1.1, 1.25, 2.0, 5.0}) {
    for (double off : {0.0, 0.1, 0.25, 0.5, 0.75}) {
      const double gamma = w * Line111::kStep, centre = -0.3 + off * Line111::kStep;
      Line111 line(gamma, centre);
      const std::vector<double> y = line.curve();
      double area = 0.0;
      for (double v : y) area += v * Line111::kStep;
      // The share of the line inside the points' cells, its centre one step to the
      // right as the convolution places it.
      const double c = centre + Line111::kStep, lo = -1.5 - 0.005, hi = 1.5 + 0.005;
      const double want = (std::atan((hi - c) / gamma) - std::atan((lo - c) / gamma)) / kPiD;
      EXPECT_NEAR(area / want, 1.0, 0.01) << "width " << w << " steps, offset " << off;
    }
  }
}

TEST(NarrowLines, ConvolvedCurveFollowsTheVoigtProfile) {
  // voigt_profile(x - c - step, 0.03, gamma) at grid points -0.29 + d step, d = 0, 1,
  // -3, 5: the exact convolution of the line with the resolution.
  const struct {
    double w, off;
    double want[4];
  } cases[] = {
      {0.01, 0.0, {13.262782, 12.5479226, 8.05595688, 3.3231716}},
      {0.01, 0.25, {13.2169325, 12.8558015, 7.38821449, 3.80277462}},
      {0.01, 0.5, {13.0803335, 13.0803335, 6.72915151, 4.32175758}},
      {0.1, 0.0, {12.9516572, 12.2697473, 7.96837974, 3.38569374}},
      {0.1, 0.5, {12.7776751, 12.7776751, 6.69074506, 4.3596687}},
      {0.5, 0.25, {11.6636527, 11.383253, 7.03943759, 4.02800097}},
      {1.0, 0.25, {10.3592866, 10.1401504, 6.67247213, 4.14492817}},
      {3.0, 0.5, {6.91128173, 6.91128173, 5.10399039, 4.2307934}},
  };
  const int ds[4] = {0, 1, -3, 5};
  for (const auto& c : cases) {
    Line111 line(c.w * Line111::kStep, -0.3 + c.off * Line111::kStep);
    const std::vector<double> y = line.curve();
    for (int n = 0; n < 4; ++n) {
      const int k = 122 + ds[n];  // x_k = -0.29 + d step
      // The resolution is known at its samples only: between them it is taken as a
      // straight line, which at sigma = 3 steps costs up to 1.5 % of the peak.
      EXPECT_NEAR(y[static_cast<std::size_t>(k - 1)], c.want[n], 0.02 * c.want[0])
          << "width " << c.w << " offset " << c.off << " d " << ds[n];
    }
  }
}

}  // namespace
}  // namespace zarpel
