// The dispatcher's inner parts that tests reach directly: the convolution sum and the
// radial-distribution path of the structure group. Not part of the model library's
// interface (models/models.h).
#pragma once

#include <cmath>

#include "models/context.h"
#include "models/structure.h"
#include "input/state.h"

namespace zarpel::model_detail {

// The one calling form the dispatcher keeps for a model at one point.
using Point = void (*)(const EvalContext& ec, double x, double& y, ParVec& par);

// Adapts a model routine (const or writing par) to the form Point.
template <auto F>
void point_call(const EvalContext& ec, double x, double& y, ParVec& par) {
  F(ec, x, y, par);
}

// The highest function number that uses model `mod` (0 when none does).
inline int spectra_of(const FitSetup& setup, int mod) {
  int last = 0;
  for (int j = 1; j <= setup.nfunc && j <= kMaxFunc; ++j)
    if (setup.fn(j).opfit == mod) last = j;
  return last;
}

// The context of function i for one sweep.
inline EvalContext context(int i, const FitSetup& setup, const CurveData& data, ModelCache& cache,
                           Platform& pf) {
  EvalContext ec{i, setup.npar, data.z.at(i, 1), pf, cache};
  ec.energy = setup.qens.energy;
  ec.spectra = spectra_of(setup, setup.fn(i).opfit);
  return ec;
}

inline bool convolved(const FunctionSpec& fn) { return fn.fileop == "c" || fn.fileop == "cf"; }

// Last grid index of the cache of function i: imin(i) - 1 + ndatin(i) + imaxconv(i).
// The fill always starts at -imaxconv(i), whatever imin(i) is.
inline int grid_end(const CurveData& data, int i) {
  return data.imin(i) - 1 + data.ndatin(i) + data.imaxconv(i);
}

// Function 2 of the structure group at point k with the radial-distribution routine
// rdf: directly, or, convolved, as (g - background)/x on the grid (see functions.cpp).
void radial_distribution(Point rdf, int k, const FitSetup& setup, const CurveData& data, ModelCache& cache,
                         Platform& pf, ParVec& par, double& y);

// The convolution at point k of function i (the body of `conv`, see conv.cpp).
// y from the convolution sum s at point k (see conv.cpp).
inline void conv_value(int i, int k, const CurveData& data, double s, double& y, const ParVec& par, int opfit) {
  const double v = std::fabs(data.xc(i, 2) - data.xc(i, 1)) * s;
  if (opfit > 10) {
    y = v;
  } else if (opfit >= 1 && opfit <= 9) {
    const double x = data.xc(i, k);
    y = x * v + radial_background(par, x);
  }
}

// conv at the N points k .. k + N - 1 into y[0..N-1]. Each point's sum runs over n in
// the same order whatever N, so the values do not depend on N. A sum is a chain of
// dependent additions; several side by side (N = 4) keep the processor busy instead
// of waiting on each addition.
template <int N>
inline void conv_points(int i, const ModelCache& cache, int k, const CurveData& data, double* y,
                        const ParVec& par, int opfit) {
  const int m = data.imaxconv(i);
  const double* yc = cache.yconv.at(k - m);  // yconv(k - M) upward
  const double* w = data.mi.at(i, m - 1);    // mi(i, M - 1) downward
  double s[N] = {};
  for (int n = 0; n <= 2 * m; ++n) {
    const double wn = w[-n];
    for (int q = 0; q < N; ++q) s[q] += yc[n + q] * wn;
  }
  for (int q = 0; q < N; ++q) conv_value(i, k + q, data, s[q], y[q], par, opfit);
}

inline void conv(int i, const ModelCache& cache, int k, const CurveData& data, double& y, const ParVec& par,
                 int opfit) {
  conv_points<1>(i, cache, k, data, &y, par, opfit);
}

}  // namespace zarpel::model_detail
