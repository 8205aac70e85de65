// Line shapes and simple models: the ordinary fitting models (numbers 100-103, 110,
// 114-117, 122-125), the unit-area line-shape primitives they share, and the guarded
// arithmetic.
//
// Every model reads fixed positions of the whole parameter vector (p1 = par(1), ...);
// the multi-function models take the rest of their parameters from positions chosen
// by the function index ec.i. None of them allocates or keeps state; `kink` alone
// writes one derived value back into the vector. The bodies are inline so that the
// dispatcher's point loops evaluate them without a call per point.
#pragma once

#include <cmath>

#include "models/context.h"
#include "models/elastic.h"
#include "models/gridlines.h"
#include "models/layout.h"
#include "core/constants.h"
#include "input/state.h"

namespace zarpel {

// Guarded arithmetic (simplefunctions.cpp; dquot0 is inline below).
double dquot1(double a, double b);
double dquotz(double a, double b, double c);
double dnquot(double a, int n);
double dexp1(double x);
double dexp2(double x);
double dmod0(double a, double b);
double dsqrt0(double x);
double dlg0(double x);
double dln0(double x);
double dasin0(double x);
int fact(int n);

// `lorentz` (103) with npar other than 18: stops the run (Stop, status 1) with "Are
// you sure that you are fitting lorentzians???".
[[noreturn]] void lorentz_npar_stop(const EvalContext& ec);

// 0 if b = 0, else a/b.
inline double dquot0(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// ------------------------------------------------------------ line-shape primitives

// (1/pi) |w| / ((x - c)^2 + w^2); a zero width gives 0 everywhere, the centre too.
inline double dlorentz(double c, double w, double x) {
  const double d = x - c;
  return dquot0(std::fabs(w), d * d + w * w) / kPiSingle;
}

// exp(-(x - c)^2 / (2 s^2)) / (sqrt(2 pi) s); s is used with its sign.
inline double dgauss(double c, double s, double x) {
  const double u = dquot0(x - c, s);
  const double e = std::exp(-0.5 * u * u);
  return dquot0(e, std::sqrt(kTwoPiSingle) * s);
}

// Unit-area Voigt profile (Gaussian of standard deviation s, Lorentzian of half width
// g) by the published four-term approximation of McLean, Sampson and Whitehead (1994):
// a sum of four generalised Lorentzians in the reduced variables X, Y, accurate to
// the order of a percent of the peak. A zero width falls back to the pure shape.
namespace voigt4 {
constexpr double kA[4] = {-1.2150, -1.3509, -1.2150, -1.3509};
constexpr double kB[4] = {1.2359, 0.3786, -1.2359, -0.3786};
constexpr double kC[4] = {-0.3085, 0.5906, -0.3085, 0.5906};
constexpr double kD[4] = {0.0210, -1.1858, -0.0210, 1.1858};
constexpr double kSqrt2 = 1.4142135623730951;
}  // namespace voigt4

inline double dvoigt(double c, double s, double g, double x) {
  if (s == 0.0) return dlorentz(c, g, x);
  if (g == 0.0) return dgauss(c, s, x);
  using namespace voigt4;
  const double X = dquot0(x - c, kSqrt2 * std::fabs(s));
  const double Y = dquot0(std::fabs(g), kSqrt2 * std::fabs(s));
  double v = 0.0;
  for (int t = 0; t < 4; ++t) {
    const double ya = Y - kA[t];
    const double xb = X - kB[t];
    v += dquot0(kC[t] * ya + kD[t] * xb, ya * ya + xb * xb);
  }
  return dquot0(v, std::sqrt(kTwoPiSingle) * std::fabs(s));
}

// A narrow window around c: |x - c| / w inside it (0 at the centre, rising to 1 at
// the edges), 0 outside. Model 122's elastic term was this window (area w per unit
// weight); it is an exact delta now (models/elastic.h), and no model uses the window.
inline double ddelta(double c, double w, double x) {
  const double d = std::fabs(x - c);
  return w > d ? d / w : 0.0;
}

// G(A, c, s) = A / (s sqrt(2 pi)) exp(-(x - c)^2 / (2 s^2)), A the area.
inline double gauss_peak(double a, double c, double s, double x) {
  const double d = x - c;
  return a / (s * kSqrtTwoPi) * std::exp(-(d * d) / (2.0 * s * s));
}

// (A/pi) w / ((x - c)^2 + w^2), A the area, w the half width; no guard.
inline double lorentz_peak(double a, double c, double w, double x) {
  const double d = x - c;
  return a / kPi * w / (d * d + w * w);
}

// ------------------------------------------------------------ on the convolution grid
//
// On the grid of a resolution convolution (ec.grid_step > 0) a line narrower than the
// step is taken as its sharpened hat average (models/gridlines.h), so that its
// convolved area is right for every width and centre: a Lorentzian below 1.25 steps,
// a Gaussian below 0.7, the Voigt profile while its narrowest part (the four terms
// above are Lorentzian-like lines of half width (Y - A_t) sqrt(2) |s|, at least
// |g| + 1.72 |s|) is below 1.25 steps, and the window of `ddelta`, whose edges no step
// samples right, at every width. Wider lines keep their sampled values to the bit. A
// line of zero width keeps its value as well (0 for the guarded primitives; the
// unguarded peaks of 101-103 and 110 give what they always gave).

struct GridLine {
  enum Kind { kSampled, kLorentz, kGauss, kWindow, kVoigt };
  Kind kind = kSampled;  // kSampled: wide enough, the sampled value stays
  double c = 0.0;        // centre
  double w = 0.0;        // |W|, |s|, the window's half width, or sqrt(2) |s| for the Voigt
  double t = 0.0;        // the sampled value's share (sampled_share)
  double reach = 0.0;    // beyond this distance from c the grid value is the sampled one
  double scale = 1.0;    // Voigt: 1 / (sqrt(2 pi) |s|)
  double ya[4] = {};     // Voigt: Y - A_t

  // Second antiderivative of the line (to a linear part, which the hat averages do
  // not see): W/(v^2 + W^2), the unit-area Gaussian, the window |v|/w, or the Voigt
  // sum without its factor `scale`.
  double phi2(double v) const {
    switch (kind) {
      case kLorentz:
        return gridline::lor_phi2(v, w);
      case kGauss:
        // Beyond 9 sigma the Gaussian's second antiderivative is max(v, 0) to rounding.
        if (std::fabs(v) > 9.0 * w) return v > 0.0 ? v : 0.0;
        return gridline::gauss_phi2(v, w);
      case kWindow:
        return gridline::window_phi2(v, w);
      case kVoigt: {
        const double X = v / w;
        double f = 0.0;
        // Term t is C W/(v^2 + W^2) + D v/(v^2 + W^2) with v = X - B, W = Y - A; the
        // second antiderivatives are v atan(v/W) - (W/2) ln(v^2 + W^2) (lor_phi2) and
        // (v/2) ln(v^2 + W^2) + W atan(v/W) (less a linear part), sharing the
        // arctangent and the logarithm.
        for (int k = 0; k < 4; ++k) {
          const double xb = X - voigt4::kB[k], a = ya[k];
          f += std::atan(xb / a) * (voigt4::kC[k] * xb + voigt4::kD[k] * a) +
               0.5 * std::log(xb * xb + a * a) * (voigt4::kD[k] * xb - voigt4::kC[k] * a);
        }
        return w * w * f;
      }
      case kSampled:
        break;
    }
    return 0.0;
  }
};

// The grid line of W/((x - c)^2 + W^2) (w with its sign; the grid value is odd in w).
inline GridLine lorentz_line(double c, double w, double step) {
  const double aw = std::fabs(w);
  GridLine l;
  if (!(step > 0.0) || !(aw > 0.0) || !(aw < gridline::kLorHi * step)) return l;
  l.kind = GridLine::kLorentz;
  l.c = c, l.w = aw;
  l.t = gridline::sampled_share(aw / step, gridline::kLorLo, gridline::kLorHi);
  l.reach = gridline::kLorCore * step;
  return l;
}

// The grid line of the unit-area Gaussian of standard deviation |s|.
inline GridLine gauss_line(double c, double s, double step) {
  const double as = std::fabs(s);
  GridLine l;
  if (!(step > 0.0) || !(as > 0.0) || !(as < gridline::kGaussHi * step)) return l;
  l.kind = GridLine::kGauss;
  l.c = c, l.w = as;
  l.t = gridline::sampled_share(as / step, gridline::kGaussLo, gridline::kGaussHi);
  l.reach = 2.0 * step + 9.0 * as;  // the hat averages vanish beyond step + 9 s
  return l;
}

// The grid line of the window of `ddelta`.
inline GridLine window_line(double c, double w, double step) {
  GridLine l;
  if (!(step > 0.0) || !(w > 0.0)) return l;
  l.kind = GridLine::kWindow;
  l.c = c, l.w = w;
  l.reach = w + 2.0 * step;
  return l;
}

// The grid line of `dvoigt` for s and g both nonzero (the callers take the pure
// shapes otherwise).
inline GridLine voigt_line(double c, double s, double g, double step) {
  GridLine l;
  const double as = std::fabs(s), xs = voigt4::kSqrt2 * as;
  if (!(step > 0.0) || !(xs > 0.0) || g == 0.0) return l;
  const double y = std::fabs(g) / xs;
  for (int k = 0; k < 4; ++k) l.ya[k] = y - voigt4::kA[k];
  const double narrowest = l.ya[0] * xs;  // the smallest Y - A_t
  if (!(narrowest < gridline::kLorHi * step)) return l;
  l.kind = GridLine::kVoigt;
  l.c = c, l.w = xs;
  l.t = gridline::sampled_share(narrowest / step, gridline::kLorLo, gridline::kLorHi);
  // The terms sit up to |B_t| sqrt(2) |s| from the centre.
  l.reach = gridline::kLorCore * step + voigt4::kB[0] * xs;
  l.scale = 1.0 / (std::sqrt(kTwoPiSingle) * as);
  return l;
}

// The grid value at u = x - c of the line `l` times amp, whose sampled value (times
// amp) is `sampled`.
inline double line_at(const GridLine& l, double amp, double sampled, double u, double step) {
  if (l.kind == GridLine::kSampled || !(std::fabs(u) <= l.reach)) return sampled;
  const double v = amp * l.scale * gridline::sharp_at([&l](double q) { return l.phi2(q); }, u, step);
  return l.t == 0.0 ? v : l.t * sampled + (1.0 - l.t) * v;
}

// The same on the points x[0..n) (equally spaced, step apart): y[j] holds amp times
// the sampled line at x[j] and gets its grid value, for the points near the centre.
// Allocates nothing (simplefunctions.cpp).
void apply_line(const GridLine& l, double amp, const double* x, int n, double step, double* y);

inline double sign_of(double v) { return v < 0.0 ? -1.0 : 1.0; }

// The primitives on the grid of the given step (0: at a data point, the primitive itself).
inline double dlorentz_at(double c, double w, double x, double step) {
  const double v = dlorentz(c, w, x);
  if (step > 0.0 && std::fabs(w) < gridline::kLorHi * step) [[unlikely]]
    return line_at(lorentz_line(c, w, step), 1.0 / kPiSingle, v, x - c, step);
  return v;
}

inline double dgauss_at(double c, double s, double x, double step) {
  const double v = dgauss(c, s, x);
  if (step > 0.0 && std::fabs(s) < gridline::kGaussHi * step) [[unlikely]]
    return line_at(gauss_line(c, s, step), sign_of(s), v, x - c, step);
  return v;
}

inline double ddelta_at(double c, double w, double x, double step) {
  const double v = ddelta(c, w, x);
  if (step > 0.0) [[unlikely]]
    return line_at(window_line(c, w, step), 1.0, v, x - c, step);
  return v;
}

inline double dvoigt_at(double c, double s, double g, double x, double step) {
  if (!(step > 0.0)) return dvoigt(c, s, g, x);
  if (s == 0.0) return dlorentz_at(c, g, x, step);
  if (g == 0.0) return dgauss_at(c, s, x, step);
  return line_at(voigt_line(c, s, g, step), 1.0, dvoigt(c, s, g, x), x - c, step);
}

// gauss_peak and lorentz_peak on the grid of the given step (a zero width as always).
inline double gauss_peak_at(double a, double c, double s, double x, double step) {
  const double v = gauss_peak(a, c, s, x);
  if (step > 0.0 && std::fabs(s) < gridline::kGaussHi * step) [[unlikely]]
    return line_at(gauss_line(c, s, step), a * sign_of(s), v, x - c, step);
  return v;
}

inline double lorentz_peak_at(double a, double c, double w, double x, double step) {
  const double v = lorentz_peak(a, c, w, x);
  if (step > 0.0 && std::fabs(w) < gridline::kLorHi * step) [[unlikely]]
    return line_at(lorentz_line(c, w, step), a / kPi * sign_of(w), v, x - c, step);
  return v;
}

// ------------------------------------------------------------ background + peaks

// y = p1 + p2 x + p3 x^2 + ... + p10 x^9
inline void poli(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  double v = par(1);
  double xp = 1.0;
  for (int n = 2; n <= 10; ++n) {
    xp *= x;
    v += par(n) * xp;
  }
  y = v;
}

// y = p1 + p2 x + p3 x^2 + G(p4,p5,p6) + G(p7,p8,p9) + G(p10,p11,p12)
inline void gauss(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double st = ec.grid_step;
  y = par(1) + par(2) * x + par(3) * x * x + gauss_peak_at(par(4), par(5), par(6), x, st) +
      gauss_peak_at(par(7), par(8), par(9), x, st) + gauss_peak_at(par(10), par(11), par(12), x, st);
}

// y = 10^p1 + 10^p2 x + 10^p3 x^2 + the three Gaussians of `gauss`
inline void gaussl(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double st = ec.grid_step;
  y = std::pow(10.0, par(1)) + std::pow(10.0, par(2)) * x + std::pow(10.0, par(3)) * x * x +
      gauss_peak_at(par(4), par(5), par(6), x, st) + gauss_peak_at(par(7), par(8), par(9), x, st) +
      gauss_peak_at(par(10), par(11), par(12), x, st);
}

// y = p1 + p2 x + p3 x^2 + sum over (A,c,w) = (p4,p5,p6) .. (p16,p17,p18) of the
// Lorentzian (A/pi) w / ((x - c)^2 + w^2). Any npar but 18 is a par file written
// for another model: the run stops.
inline void lorentz(const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (ec.npar != 18) [[unlikely]] lorentz_npar_stop(ec);
  double v = par(1) + par(2) * x + par(3) * x * x;
  for (int l = 4; l <= 16; l += 3) v += lorentz_peak_at(par(l), par(l + 1), par(l + 2), x, ec.grid_step);
  y = v;
}

// ------------------------------------------------------------ multi-function models

// y = p1 + p2 x + p3 x^2 + (A/pi) (f w1/((x-c)^2 + w1^2) + (1-f) w2/((x-c)^2 + w2^2))
// with A, f, w1, w2, c = p(3+i), p(8+i), p(13+i), p(18+i), p(23+i), i = 1..5; over S > 5
// spectra the blocks have S slots, p(3+i), p(3+S+i), ..., p(3+4S+i) (models/layout.h).
inline void l2(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec, kPairSlots);
  if (i < 1 || i > n) return;
  const double a = par(3 + i), f = par(3 + n + i), w1 = par(3 + 2 * n + i), w2 = par(3 + 3 * n + i),
               c = par(3 + 4 * n + i);
  const double d2 = (x - c) * (x - c);
  const double st = ec.grid_step;
  if (st > 0.0 && std::fmin(std::fabs(w1), std::fabs(w2)) < gridline::kLorHi * st) [[unlikely]] {
    const double u = x - c;
    const double l1 = line_at(lorentz_line(c, w1, st), sign_of(w1), w1 / (d2 + w1 * w1), u, st);
    const double l2 = line_at(lorentz_line(c, w2, st), sign_of(w2), w2 / (d2 + w2 * w2), u, st);
    y = par(1) + par(2) * x + par(3) * x * x + a / kPi * (f * l1 + (1.0 - f) * l2);
    return;
  }
  y = par(1) + par(2) * x + par(3) * x * x +
      a / kPi * (f * w1 / (d2 + w1 * w1) + (1.0 - f) * w2 / (d2 + w2 * w2));
}

// y = exp(-(x/p1)^beta), beta = p(9+i), i = 1..max(9, spectra); no amplitude.
inline void kww(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i;
  if (i < 1 || i > slots(ec)) return;
  y = std::exp(-std::pow(x / par(1), par(9 + i)));
}

// Broken line: y = a + b x up to the break x_k = p1, then c + d x, with
// (a, b, c, d) = p(4i-1), p(4i), p(4i+1), p(4i+2), i = 1..max(5, spectra). With p2 = 1 the lines
// meet at the break: c = (b - d) x_k + a is derived and written back into par at
// every call, so the sampler, the par files and the statistics all see it.
inline void kink(const EvalContext& ec, double x, double& y, ParVec& par) {
  const int i = ec.i;
  if (i < 1 || i > slots(ec, kPairSlots)) return;
  const double xk = par(1);
  const double a = par(4 * i - 1), b = par(4 * i), d = par(4 * i + 2);
  double c = par(4 * i + 1);
  if (x <= xk) y = a + b * x;
  if (par(2) == 1.0) {
    c = (b - d) * xk + a;
    par(4 * i + 1) = c;
  }
  if (x > xk) y = c + d * x;
}

// ------------------------------------------------------------ unit-area line shapes
// (the context gives only the grid step of a convolution; absolute values make the widths and weights
// sign-free)

// y = |p4| L(p7,|p1|) + |p5| L(p7,|p2|) + |p6| L(p7,|p3|)
inline void lll(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double c = par(7), st = ec.grid_step;
  y = std::fabs(par(4)) * dlorentz_at(c, std::fabs(par(1)), x, st) +
      std::fabs(par(5)) * dlorentz_at(c, std::fabs(par(2)), x, st) +
      std::fabs(par(6)) * dlorentz_at(c, std::fabs(par(3)), x, st);
}

// y = |p4| G(p7,|p1|) + |p5| L(p7,|p2|) + |p6| L(p7,|p3|)
inline void gll(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double c = par(7), st = ec.grid_step;
  y = std::fabs(par(4)) * dgauss_at(c, std::fabs(par(1)), x, st) +
      std::fabs(par(5)) * dlorentz_at(c, std::fabs(par(2)), x, st) +
      std::fabs(par(6)) * dlorentz_at(c, std::fabs(par(3)), x, st);
}

// y = |p3| delta(x - p6) + |p4| L(p6,|p1|) + |p5| L(p6,|p2|). The routine gives the two
// Lorentzians; the elastic line of area |p3| at p6 (dll_elastic) is added by the
// dispatcher, convolved with the resolution or in the data cells (models/elastic.h).
inline void dll(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double c = par(6), st = ec.grid_step;
  y = std::fabs(par(4)) * dlorentz_at(c, std::fabs(par(1)), x, st) +
      std::fabs(par(5)) * dlorentz_at(c, std::fabs(par(2)), x, st);
}
inline ElasticLine dll_elastic(const EvalContext& /*ec*/, const ParVec& par) {
  const double a0 = std::fabs(par(3));
  return {a0, par(6), a0 + std::fabs(par(4)) + std::fabs(par(5))};
}

// y = Voigt(p3, |p1|, |p2|) at x; no amplitude.
inline void sebtest(const EvalContext& ec, double x, double& y, const ParVec& par) {
  y = dvoigt_at(par(3), std::fabs(par(1)), std::fabs(par(2)), x, ec.grid_step);
}

// A base line shape convolved with two independent internal motions. Motion k keeps
// an elastic fraction e_k and broadens the rest, a_k = |1 - e_k|, by its width;
// convolved Lorentzian widths add.
//
// y = A (e1 e2 L(w0) + a1 e2 L(w0+w1) + e1 a2 L(w0+w2) + a1 a2 L(w0+w1+w2)),
// w0, w1, w2 = |p1|, |p2|, |p3|; A = |p4|, e1 = |p5|, e2 = |p6|, centre p7.
inline void lxlxl(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double w0 = std::fabs(par(1)), w1 = std::fabs(par(2)), w2 = std::fabs(par(3));
  const double a = std::fabs(par(4)), e1 = std::fabs(par(5)), e2 = std::fabs(par(6)), c = par(7);
  const double a1 = std::fabs(1.0 - e1), a2 = std::fabs(1.0 - e2);
  const double st = ec.grid_step;
  y = a * (e1 * e2 * dlorentz_at(c, w0, x, st) + a1 * e2 * dlorentz_at(c, w0 + w1, x, st) +
           e1 * a2 * dlorentz_at(c, w0 + w2, x, st) + a1 * a2 * dlorentz_at(c, w0 + w1 + w2, x, st));
}

// y = A (e1 e2 G(s) + a1 e2 V(s,g1) + e1 a2 V(s,g2) + a1 a2 V(s,g1+g2)),
// s, g1, g2 = |p1|, |p2|, |p3|; A = |p4|, e1 = |p5|, e2 = |p6|, centre p7.
inline void gvv(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double s = std::fabs(par(1)), g1 = std::fabs(par(2)), g2 = std::fabs(par(3));
  const double a = std::fabs(par(4)), e1 = std::fabs(par(5)), e2 = std::fabs(par(6)), c = par(7);
  const double a1 = std::fabs(1.0 - e1), a2 = std::fabs(1.0 - e2);
  const double st = ec.grid_step;
  y = a * (e1 * e2 * dgauss_at(c, s, x, st) + a1 * e2 * dvoigt_at(c, s, g1, x, st) +
           e1 * a2 * dvoigt_at(c, s, g2, x, st) + a1 * a2 * dvoigt_at(c, s, g1 + g2, x, st));
}


// y = p1; reachable through no model number.
inline void test(const EvalContext& /*ec*/, double /*x*/, double& y, const ParVec& par) { y = par(1); }

}  // namespace zarpel
