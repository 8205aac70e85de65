// The complete rotational-diffusion series (models 132, 133, 140, 141) and the
// warnings of the models that cut it. References: scipy.special.spherical_jn, and
// the model sums written out in Python with 80 orders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/rotseries.h"

namespace zarpel {
namespace {

using testing::GridState;
using testing::ModelCall;

TEST(RotationSeries, SphericalBesselAgainstScipy) {
  const struct {
    double u;
    double want[6];  // orders 0, 1, 2, 5, 10, 30
  } cases[] = {
      {1e-3, {0.9999998333333416, 0.0003333333000000017, 6.666666190476208e-08, 9.620009250009209e-20,
              7.273091787446727e-41, 5.611193649176168e-133}},
      {0.5, {0.958851077208406, 0.1625370306360667, 0.016371106607993423, 2.97746687545745e-06,
             7.064123963661895e-14, 5.215472608199731e-52}},
      {3.0, {0.0470400026866224, 0.34567749976235596, 0.29863749707573356, 0.016397480955999116,
             3.5260038931752653e-06, 1.0755675258223308e-28}},
      {8.0, {0.12366978082792272, 0.033646226829567034, -0.11105244576683508, 0.1265442203225932,
             0.017744412592723482, 4.1629499176742466e-16}},
      {20.0, {0.045647262536381385, -0.01812173996385053, -0.048365523530958965, 0.016683908063095696,
              0.03968669864462637, 2.1063576943610563e-05}},
      {50.0, {-0.005247497074078575, -0.01940427051132384, 0.004083240843399145, -0.020048300563664873,
              -0.015039221463465962, -0.0014946734536051033}},
  };
  const int orders[6] = {0, 1, 2, 5, 10, 30};
  for (const auto& c : cases) {
    std::array<double, kMaxSeries + 1> j{};
    sph_jn_all(c.u, 30, j.data());
    for (int n = 0; n < 6; ++n) {
      const double want = c.want[n];
      EXPECT_NEAR(j[static_cast<std::size_t>(orders[n])], want, 1e-12 * std::fabs(want) + 1e-15)
          << "u " << c.u << " l " << orders[n];
    }
    // j_l(-u) = (-1)^l j_l(u)
    std::array<double, kMaxSeries + 1> jm{};
    sph_jn_all(-c.u, 30, jm.data());
    EXPECT_DOUBLE_EQ(jm[1], -j[1]);
    EXPECT_DOUBLE_EQ(jm[2], j[2]);
  }
}

TEST(RotationSeries, WeightLeftOutByACutSeries) {
  const struct {
    double u;
    int lmax;
    double want;
  } cases[] = {
      {1.0, 1, 0.019818862203473397}, {2.0, 1, 0.2245808800194662}, {3.0, 1, 0.6393084366213817},
      {8.0, 6, 0.3604467460883064},   {2.5, 6, 9.625874807239754e-07}, {0.6, 1, 0.0027638491081424243},
  };
  for (const auto& c : cases) EXPECT_NEAR(omitted_weight(c.u, c.lmax), c.want, 1e-12) << c.u << " " << c.lmax;
}

// The models against their sums written out with scipy's j_l, l < 80: q = 1.5,
// R = 2, Dr = 0.1, D = 0.15, A_1 = 2, c_1 = 0.05.
TEST(RotationSeries, CompleteModelsAgainstTheirSums) {
  const double xs[3] = {0.05, 0.3, -1.0};
  const struct {
    const char* what;
    void (*set)(ParVec&);
    SeriesWeights (*weights)(const EvalContext&, const ParVec&);
    void (*at)(const SeriesWeights&, const EvalContext&, double, double&, const ParVec&);
    double want[3];
  } cases[] = {
      {"132 tau 0", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.15, p(7) = 2, p(16) = 0.05, p(25) = 0, p(26) = 1; },
       &difrotf_weights, &difrotf_at, {0.8069004648631245, 0.7079860850011027, 0.2755390082404604}},
      {"132 jumps", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.15, p(7) = 2, p(16) = 0.05, p(25) = 2, p(26) = 0.7; },
       &difrotf_weights, &difrotf_at, {1.0221380460441938, 0.8671700657915328, 0.26535403435343236}},
      {"133 a = 2", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.15, p(7) = 2, p(16) = 0.05, p(25) = 2; },
       &difrotaf_weights, &difrotaf_at, {0.700794189983631, 0.6283575872277797, 0.2746146209719602}},
      {"133 a = 1 is 132", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.15, p(7) = 2, p(16) = 0.05, p(25) = 1; },
       &difrotaf_weights, &difrotaf_at, {0.8069004648631245, 0.7079860850011027, 0.2755390082404604}},
      {"140", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.5, p(7) = 0.15, p(8) = 2, p(17) = 0.7, p(26) = 0.05; },
       &difrotconff_weights, &difrotconff_at, {0.7078049002179195, 0.6329225575473212, 0.278117458663483}},
      {"141", [](ParVec& p) { p(4) = 2, p(5) = 0.1, p(6) = 0.2, p(7) = 2, p(16) = 0.05, p(25) = 0, p(26) = 1; },
       &flowrotf_weights, &flowrotf_at, {0.8548805157133226, 0.7373218729359609, 0.27111670743635524}},
  };
  for (const auto& c : cases) {
    ModelCall call;
    call.z[1] = 1.5;
    const EvalContext ec = call.at(1, 34);
    ParVec par;
    c.set(par);
    const SeriesWeights w = c.weights(ec, par);
    // qR = 3: l <= 6 leaves out 1.1e-5 of the weight, l <= 7 less than 1e-6.
    EXPECT_EQ(w.lmax, 7) << c.what;
    for (int n = 0; n < 3; ++n) {
      double y = -1.0;
      c.at(w, ec, xs[n], y, par);
      // The series stops once less than 1e-6 of its weight is left out.
      EXPECT_NEAR(y, c.want[n], 1e-6 * c.want[n]) << c.what << " x " << xs[n];
    }
  }
}

TEST(RotationSeries, SpectrumTenAndFlowSpeedZero) {
  ModelCall call;
  call.z[1] = 1.0;
  ParVec par;
  par(4) = 2, par(5) = 0.1, par(6) = 0.0, par(7) = 1, par(16) = 0, par(26) = 1;
  // Function 10 has no parameters of its own: no value, as for the models cut short.
  EXPECT_FALSE(flowrotf_weights(call.at(10), par).serve);
  // v = 0: the flow line is the elastic line; on a convolution grid its area is A j0^2.
  EvalContext ec = call.at(1);
  const SeriesWeights w = flowrotf_weights(ec, par);
  double y = 0.0;
  flowrotf_at(w, ec, 0.3, y, par);
  EXPECT_TRUE(std::isfinite(y));
  // On a grid of step 0.01 the elastic line keeps its area A j0^2 (the rotational
  // lines made so wide here that they add nothing).
  par(5) = 1e9;
  ec.grid_step = 0.01;
  double area = 0.0;
  for (int k = -4; k <= 4; ++k) {
    flowrotf_at(w, ec, k * 0.01, y, par);
    area += y * 0.01;
  }
  const double j0 = std::sin(2.0) / 2.0;
  EXPECT_NEAR(area, j0 * j0, 1e-9);
}

TEST(RotationSeries, WarningsExactlyWhereTheSeriesIsCutShort) {
  // Left-out share of the l <= 1 series is 1 % at qR = 0.8356, of the l <= 6 series
  // at qR = 5.2887.
  const struct {
    int model;
    double q, r;
    bool warn;
  } cases[] = {
      {112, 0.3, 2.0, false},  {112, 1.5, 2.0, true},  {113, 0.5, 2.0, true},   {121, 0.41, 2.0, false},
      {121, 0.42, 2.0, true},  {120, 1.0, 5.2, false}, {120, 1.0, 5.4, true},   {120, 1.0, 8.0, true},
      {132, 1.5, 2.0, false},  {111, 1.5, 2.0, false}, {141, 1.5, 2.0, false},
      // The same models with an elastic line, and their complete forms.
      {212, 1.5, 2.0, true},   {213, 0.5, 2.0, true},   {220, 1.0, 5.4, true},   {221, 0.41, 2.0, false},
      {221, 0.42, 2.0, true},  {232, 1.5, 2.0, false}, {241, 1.5, 2.0, false}, {211, 1.5, 2.0, false},
  };
  for (const auto& c : cases) {
    GridState g;
    g.function(1, c.model, "", 1, 10, 0.0, 1.0, 0);
    g.st->setup.fn(1).nomin = "spectrum.dat";
    g.st->data.z(1, 2) = c.q;
    g.st->setup.p.par(4) = c.r;
    std::ostringstream out;
    const int n = warn_truncated_rotation(g.st->setup, g.st->data, g.st->setup.p.par, out, "at the start");
    EXPECT_EQ(n, c.warn ? 1 : 0) << c.model << " q " << c.q << " R " << c.r << ": " << out.str();
    if (c.warn) {
      EXPECT_NE(out.str().find("function 1 (spectrum.dat"), std::string::npos) << out.str();
      // The model that sums the whole series keeps the elastic line of the one named.
      const int full = c.model + 20;
      EXPECT_NE(out.str().find("Model " + std::to_string(full) + " sums"), std::string::npos) << out.str();
    }
  }
  // One line per spectrum: three spectra, two of them beyond 1 %.
  GridState g;
  const double qs[3] = {0.3, 1.0, 1.5};
  for (int i = 1; i <= 3; ++i) {
    g.function(i, 112, "", 1, 10, 0.0, 1.0, 0);
    g.st->data.z(i, 2) = qs[i - 1];
  }
  g.st->setup.p.par(4) = 2.0;
  std::ostringstream out;
  EXPECT_EQ(warn_truncated_rotation(g.st->setup, g.st->data, g.st->setup.p.par, out, "at the start"), 2);
  EXPECT_EQ(out.str().find("function 1 "), std::string::npos);
}

}  // namespace
}  // namespace zarpel
