// Line shapes as the grid of a resolution convolution needs them.
//
// The convolution sums model values taken at the grid points, one data step apart.
// A line much narrower than the step is then seen only where a grid point happens to
// fall: its convolved area swings from far too large (centre on a grid point) to
// almost nothing (centre between two), and the likelihood gets spikes in the centre
// and the width. On the grid a narrow line is therefore replaced by its average
// under the hat function of the grid point (1 - |x - x_j|/step over x_j +- step):
// summed against the sampled resolution this is the exact convolution of the line
// with the resolution interpolated linearly between its samples, so the area is kept
// for every width and centre and the curve moves smoothly with the centre. The
// straight lines between the samples widen the resolution (its variance grows by
// step^2/6), which a fit would pay for with a narrower line; the hat averages are
// therefore sharpened with their neighbours, H_j - (H_{j+1} - 2 H_j + H_{j-1})/12,
// which keeps the area exactly and takes the widening out.
//
// Lines wide enough for the sampling to be right (Lorentzian half width >= 1.25 steps,
// Gaussian sigma >= 0.7 steps: the sampled area is right to 1e-3) keep the sampled
// value to the bit; below that the hat average takes over smoothly, and alone below
// 0.75 steps (0.45 for the Gaussian). More than four steps from its centre the
// sharpened average of a Lorentzian is its own value to 0.2 %, so the closed form is
// needed only within four steps of the centre. Nothing here allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/constants.h"

namespace zarpel::gridline {

// Where the hat average takes over: a weight of the sampled value going smoothly from
// 0 at `lo` to 1 at `hi` (widths in steps).
inline double sampled_share(double r, double lo, double hi) {
  if (r >= hi) return 1.0;
  if (r <= lo) return 0.0;
  const double t = (r - lo) / (hi - lo);
  return t * t * (3.0 - 2.0 * t);
}

constexpr double kLorLo = 0.75, kLorHi = 1.25;     // Lorentzian half width, in steps
constexpr double kGaussLo = 0.45, kGaussHi = 0.7;  // Gaussian sigma, in steps
constexpr double kLorCore = 4.0;                   // closed form within this many steps

// Second antiderivative of W/(v^2 + W^2): v atan(v/W) - (W/2) ln(v^2 + W^2), W >= 0.
inline double lor_phi2(double v, double w) {
  if (w == 0.0) return 0.5 * kPi * std::fabs(v);
  return v * std::atan(v / w) - 0.5 * w * std::log(v * v + w * w);
}

// Hat average of W/(u^2 + W^2) (W >= 0) over u +- h.
inline double lor_hat(double w, double u, double h) {
  return (lor_phi2(u + h, w) - 2.0 * lor_phi2(u, w) + lor_phi2(u - h, w)) / (h * h);
}

// The sharpened hat average of W/(u^2 + W^2) (W >= 0) on a grid of step h: within
// the core from the second antiderivative at u, u +- h, u +- 2h; beyond it the value
// itself (the two corrections cancel there to order h^4).
inline double lor_sharp(double w, double u, double h) {
  if (std::fabs(u) > kLorCore * h) return w / (u * u + w * w);
  double p[5];
  for (int m = 0; m < 5; ++m) p[m] = lor_phi2(u + (m - 2) * h, w);
  const double hm = p[2] - 2.0 * p[1] + p[0], h0 = p[3] - 2.0 * p[2] + p[1], hp = p[4] - 2.0 * p[3] + p[2];
  return (7.0 / 6.0 * h0 - (hm + hp) / 12.0) / (h * h);
}

// The grid value of a Lorentzian narrower than 1.25 steps (sampled: its plain value).
[[gnu::noinline]] inline double lor_narrow(double w, double sampled, double u, double step) {
  const double aw = std::fabs(w);
  const double sharp = lor_sharp(aw, u, step);
  const double hat = w < 0.0 ? -sharp : sharp;  // W/(u^2 + W^2) is odd in W
  const double t = sampled_share(aw / step, kLorLo, kLorHi);
  if (t == 0.0) return hat;
  return t * sampled + (1.0 - t) * hat;
}

// The unnormalised Lorentzian W / ((x - c)^2 + W^2) with d2 = (x - c)^2, u = x - c.
// step = 0: the value at x (exactly W / (d2 + W^2)); step > 0: its value on the
// convolution grid of that step. The narrow case stays out of line, so that the
// models' point loops keep the one division of a resolved line.
inline double lor(double w, double d2, double u, double step) {
  const double sampled = w / (d2 + w * w);
  if (step > 0.0 && std::fabs(w) < kLorHi * step) [[unlikely]]
    return lor_narrow(w, sampled, u, step);
  return sampled;
}

// Second antiderivative of the unit-area Gaussian of standard deviation s > 0:
// v Phi(v/s) + s phi(v/s).
inline double gauss_phi2(double v, double s) {
  const double z = v / s;
  return v * 0.5 * std::erfc(-z / std::sqrt(2.0)) + s * std::exp(-0.5 * z * z) / kSqrtTwoPi;
}

// Hat average over u +- h of the unit-area Gaussian of standard deviation s >= 0
// (s = 0: the delta, whose average is the hat itself).
inline double gauss_hat(double s, double u, double h) {
  if (s == 0.0) return std::fabs(u) < h ? (1.0 - std::fabs(u) / h) / h : 0.0;
  if (std::fabs(u) >= h + 9.0 * s) return 0.0;
  return (gauss_phi2(u + h, s) - 2.0 * gauss_phi2(u, s) + gauss_phi2(u - h, s)) / (h * h);
}

// The unit-area Gaussian of standard deviation s centred at c, at u = x - c:
// step = 0: exp(-u^2/(2 s^2)) / (s sqrt(2 pi)); step > 0: its value on the grid of
// that step (the sharpened hat average below 0.7 steps). s = 0 is the elastic limit,
// a delta: on the grid its area is kept; at a point it has no value to show and
// gives 0.
inline double gauss(double s, double u, double step) {
  const double as = std::fabs(s);
  const double sampled = as == 0.0 ? 0.0 : std::exp(-(u * u) / (2.0 * s * s)) / (as * kSqrtTwoPi);
  if (step <= 0.0 || as >= kGaussHi * step) return sampled;
  const double hat = 7.0 / 6.0 * gauss_hat(as, u, step) -
                     (gauss_hat(as, u + step, step) + gauss_hat(as, u - step, step)) / 12.0;
  const double t = sampled_share(as / step, kGaussLo, kGaussHi);
  if (t == 0.0) return hat;
  return t * sampled + (1.0 - t) * hat;
}


// ------------------------------------------------------------ runs of grid points
// The models with range forms evaluate their lines at every grid point first and then
// put the grid values in place near the centre of each narrow line; the second
// antiderivative is then evaluated once per grid point instead of five times.

constexpr int kRunChunk = 32;  // points per pass of a run

// The sharpened hat averages at u0 + k du, k = 0..m-1 (|du| the grid step), of the line
// whose second antiderivative is phi2, into out[0..m): the same combination as
// lor_sharp, with phi2 taken at m + 4 points in all.
template <class Phi2>
inline void sharp_run(const Phi2& phi2, double u0, double du, int m, double* out) {
  double p[kRunChunk + 4];
  const double h2 = du * du;
  for (int k0 = 0; k0 < m; k0 += kRunChunk) {
    const int len = std::min(kRunChunk, m - k0);
    for (int q = 0; q < len + 4; ++q) p[q] = phi2(u0 + (k0 + q - 2) * du);
    for (int k = 0; k < len; ++k) {
      const double hm = p[k + 2] - 2.0 * p[k + 1] + p[k], h0 = p[k + 3] - 2.0 * p[k + 2] + p[k + 1],
                   hp = p[k + 4] - 2.0 * p[k + 3] + p[k + 2];
      out[k0 + k] = (7.0 / 6.0 * h0 - (hm + hp) / 12.0) / h2;
    }
  }
}

// The same sharpened hat average at one point u (grid step h).
template <class Phi2>
inline double sharp_at(const Phi2& phi2, double u, double h) {
  double v;
  sharp_run(phi2, u, h, 1, &v);
  return v;
}

// Second antiderivative of the window |v|/w for |v| < w (0 outside), w > 0:
// |v|^3/(6 w) inside, (w/2)|v| - w^2/3 outside.
inline double window_phi2(double v, double w) {
  const double a = std::fabs(v);
  return a <= w ? a * a * a / (6.0 * w) : 0.5 * w * a - w * w / 3.0;
}

// The points of x[0..n) (equally spaced, either way) within r of c: lo..hi, with one
// point to spare on each side; empty (lo > hi) when c or r is not finite.
inline void near(const double* x, int n, double c, double r, int& lo, int& hi) {
  lo = 0, hi = -1;
  if (n <= 0 || !std::isfinite(c) || !std::isfinite(r)) return;
  if (n == 1) {
    hi = 0;
    return;
  }
  const double dx = x[1] - x[0];
  if (!(dx != 0.0) || !std::isfinite(dx)) {
    hi = n - 1;
    return;
  }
  double a = (c - r - x[0]) / dx, b = (c + r - x[0]) / dx;
  if (a > b) std::swap(a, b);
  a = std::floor(a) - 1.0, b = std::ceil(b) + 1.0;
  if (b < 0.0 || a > n - 1.0) return;
  lo = a < 0.0 ? 0 : static_cast<int>(a);
  hi = b > n - 1.0 ? n - 1 : static_cast<int>(b);
}

}  // namespace zarpel::gridline
