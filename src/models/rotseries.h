// The complete series of isotropic rotational diffusion on a sphere, and the models
// that sum it (132, 133, 140, 141: models 112, 113, 120 and 121 with every l).
//
// A molecule turning on a sphere of radius R scatters at momentum transfer q into
// Lorentzians of order l = 0, 1, 2, ... with the weights (2l + 1) j_l(qR)^2, which add
// up to 1. Models 112, 113 and 121 keep l <= 1 and model 120 l <= 6; at qR = 3 that is
// 36 % of the weight, and a fit then finds a radius too small and a rotational
// diffusion too fast. The models here sum the series until the weight left out is
// below 1e-6, in double precision, with the parameter layouts of the models they
// complete; model 141's flow line is a Gaussian of unit area on the centre of the
// spectrum, and a flow speed of 0 gives its elastic limit.
#pragma once

#include <array>
#include <iosfwd>

#include "models/context.h"
#include "input/state.h"

namespace zarpel {


// j_l(u) for l = 0..n (n <= kMaxSeries + 64), by downward recurrence normalised with
// sum (2l + 1) j_l^2 = 1; u of either sign (j_l(-u) = (-1)^l j_l(u)); u = 0 gives
// j_0 = 1 and the rest 0.
void sph_jn_all(double u, int n, double* j);

// The weights (2l + 1) j_l(u)^2 of one function for l = 0..lmax, lmax the first order
// at which the weight left out falls below 1e-6 (or kMaxSeries).
struct SeriesWeights {
  bool serve = false;
  int lmax = 0;
  std::array<double, kMaxSeries + 1> w{};
};

SeriesWeights series_weights(const EvalContext& ec, double radius);

// 1 - sum over l = 0..lmax of (2l + 1) j_l(u)^2: the weight a series cut at lmax
// leaves out.
double omitted_weight(double u, int lmax);

// 132: 112 with every l: y = B + (A_i/pi) sum_l (2l+1) j_l^2 L(W_l), W_0 = G,
// W_l = Gr_l/(1 + Gr_l tau)^beta + G, Gr_l = l(l+1) Dr; layout of 112.
SeriesWeights difrotf_weights(const EvalContext& ec, const ParVec& par);
void difrotf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
// 133: 113 with every l: a = 1 as 132 with tau = 0; otherwise each order l splits
// into its components m = -l..l of weight j_l^2 and width l(l+1) Dr + m^2 (a Dr - Dr) + G.
SeriesWeights difrotaf_weights(const EvalContext& ec, const ParVec& par);
void difrotaf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
// 140: 120 with every l.
SeriesWeights difrotconff_weights(const EvalContext& ec, const ParVec& par);
void difrotconff_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
// 141: y = B + A_i (j_0^2 G_s(x - c_i) + (1/pi) sum_{l>=1} (2l+1) j_l^2 L(W_l)), G_s the
// unit-area Gaussian of standard deviation s = v q, W_l as in 121.
SeriesWeights flowrotf_weights(const EvalContext& ec, const ParVec& par);
void flowrotf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);

// The rotation models that cut the series (112, 113, 121 at l = 1, 120 at l = 6, and
// 212, 213, 220, 221, the same with an elastic line): one
// warning line per spectrum whose left-out weight at the radius in par exceeds 1 %,
// naming the function, its file, q, R, the share left out and the model that sums
// the whole series. `when` begins the line ("at the start", "at the best parameters").
// Returns the number of lines written.
int warn_truncated_rotation(const FitSetup& setup, const CurveData& data, const ParVec& par, std::ostream& out,
                            const char* when);

}  // namespace zarpel
