// The range forms of the line shapes and simple models (models/vectorised.h).
//
// Highway compiles the kernels below once per instruction set (SSSE3 to AVX-512, and a
// one-lane fallback) and picks the best one the processor has at the first call. The
// kernels repeat the operations of the point routines in their order, with the
// parameter-only parts (coefficients, squared widths, the guards on a zero width)
// worked out once per call by the wrappers at the end of this file. Multiplications
// and additions are never fused (the file is compiled with -ffp-contract=off), so only
// the exponential differs from the point routines (std::exp), by at most one unit in
// the last place. The exponential is SLEEF's deterministic one (models/exp-inl.h), so
// every instruction set gives the same values to the bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "models/vectorised.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "models/exp-inl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/simplefunctions.h"
#include "models/vectorised.h"

#ifndef ZARPEL_MODELS_VECTORISED_TYPES
#define ZARPEL_MODELS_VECTORISED_TYPES
namespace zarpel::vec {

// Background plus peaks (101, 102, 103): y = (b0 + b1 x) + (b2 x) x + peak 1 + ...
struct Peaks {
  double b0 = 0, b1 = 0, b2 = 0;
  bool gaussian = true;  // Gaussians coef exp(-(d d) / den), or Lorentzians coef / (d d + den)
  int npeaks = 0;
  double c[5] = {}, coef[5] = {}, den[5] = {};
};

// Two Lorentzians of one centre on a quadratic background (110).
struct TwoLorentz {
  double b0, b1, b2, c, ak, fw1, w1s, fw2, w2s;
};

// A weighted sum of unit-area shapes, times an outer factor (115, 116, 122-125).
enum Kind { kZero, kLorentz, kGauss, kDelta, kVoigt };
struct Term {
  Kind kind = kZero;
  double weight = 1.0, c = 0.0;
  double w = 0, wsq = 0;            // Lorentz: |w| and w w; Delta: w
  double s = 0, den = 0;            // Gauss: s and sqrt(2 pi) s; Voigt: sqrt(2) |s|, sqrt(2 pi) |s|
  double vs = 0, vg = 0;            // Voigt: s and g as given
  double ya[4] = {}, cya[4] = {}, yasq[4] = {};  // Voigt: Y - A_t, C_t (Y - A_t), (Y - A_t)^2
};
struct Shapes {
  int nterms = 0;
  Term t[4];
  bool outer = false;
  double a = 1.0;
};

// The broken line (117): a + b x up to xk, c + d x beyond it.
struct Kink {
  double xk, a, b, c, d;
};

constexpr double kVoigtB[4] = {1.2359, 0.3786, -1.2359, -0.3786};
constexpr double kVoigtD[4] = {0.0210, -1.1858, -0.0210, 1.1858};

}  // namespace zarpel::vec
#endif

HWY_BEFORE_NAMESPACE();
namespace zarpel::vec::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

// exp, the same bits on every instruction set (models/exp-inl.h).
HWY_INLINE V ExpG(D d, V x) { return zarpel::HWY_NAMESPACE::ExpSame(d, x); }

// a / b, 0 where b = 0 (a NaN b is not 0: NaN, as in dquot0).
HWY_INLINE V Quot0(D d, V a, V b) { return hn::IfThenZeroElse(hn::Eq(b, hn::Zero(d)), hn::Div(a, b)); }

// y[j] = f(d, x[j], y[j]) for j < n, a whole vector at a time; the last, partial
// vector goes through a padded copy.
template <class F>
HWY_INLINE void Each(const double* HWY_RESTRICT x, int n, double* HWY_RESTRICT y, F f) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  int j = 0;
  for (; j + lanes <= n; j += lanes) hn::StoreU(f(d, hn::LoadU(d, x + j), hn::LoadU(d, y + j)), d, y + j);
  if (j == n) return;
  alignas(64) double bx[64];
  alignas(64) double by[64];
  const int rest = n - j;
  for (int k = 0; k < lanes; ++k) {
    bx[k] = x[k < rest ? j + k : n - 1];
    by[k] = k < rest ? y[j + k] : 0.0;
  }
  hn::StoreU(f(d, hn::LoadU(d, bx), hn::LoadU(d, by)), d, by);
  for (int k = 0; k < rest; ++k) y[j + k] = by[k];
}

void ExpK(const double* x, int n, double* y) {
  Each(x, n, y, [](D d, V vx, V) { return ExpG(d, vx); });
}

// The terms of background plus peaks, each written once: term 0 the background,
// term g + 1 peak g; a Gaussian peak is coef[g] times its shape.
HWY_INLINE V PeaksBackground(D d, const Peaks& p, V vx) {
  return hn::Add(hn::Add(hn::Set(d, p.b0), hn::Mul(hn::Set(d, p.b1), vx)), hn::Mul(hn::Mul(hn::Set(d, p.b2), vx), vx));
}
// exp(-(x - c)^2 / den) of Gaussian peak g.
HWY_INLINE V GaussShape(D d, const Peaks& p, int g, V vx) {
  const V dd = hn::Sub(vx, hn::Set(d, p.c[g]));
  return ExpG(d, hn::Div(hn::Neg(hn::Mul(dd, dd)), hn::Set(d, p.den[g])));
}
HWY_INLINE V PeakTerm(D d, const Peaks& p, int g, V vx) {
  if (p.gaussian) return hn::Mul(hn::Set(d, p.coef[g]), GaussShape(d, p, g, vx));
  const V dd = hn::Sub(vx, hn::Set(d, p.c[g]));
  return hn::Div(hn::Set(d, p.coef[g]), hn::Add(hn::Mul(dd, dd), hn::Set(d, p.den[g])));
}

// The whole curve: the terms added in order (the term cache sums its rows in this
// order, so its values are these to the bit).
void PeaksK(const Peaks& p, const double* x, int n, double* y) {
  Each(x, n, y, [&p](D d, V vx, V) {
    V v = PeaksBackground(d, p, vx);
    for (int g = 0; g < p.npeaks; ++g) v = hn::Add(v, PeakTerm(d, p, g, vx));
    return v;
  });
}

// One term at every point (0 the background, g + 1 peak g).
void TermK(const Peaks& p, int term, const double* x, int n, double* y) {
  if (term == 0)
    Each(x, n, y, [&p](D d, V vx, V) { return PeaksBackground(d, p, vx); });
  else
    Each(x, n, y, [&p, g = term - 1](D d, V vx, V) { return PeakTerm(d, p, g, vx); });
}

// The shape of Gaussian peak g at every point.
void ShapeK(const Peaks& p, int g, const double* x, int n, double* y) {
  Each(x, n, y, [&p, g](D d, V vx, V) { return GaussShape(d, p, g, vx); });
}

// y[j] = a shape[j].
void ScaleK(double a, const double* shape, int n, double* y) {
  Each(shape, n, y, [a](D d, V vs, V) { return hn::Mul(hn::Set(d, a), vs); });
}

// y[j] = ((rows[0][j] + rows[1][j]) + rows[2][j]) + ... for the first `nrows` rows,
// and whether x and xs hold the same bits at every point (the x values the rows were
// computed at), checked in the same pass.
bool SumSameK(const double* const* rows, int nrows, int n, double* y, const double* x, const double* xs) {
  const D d;
  const hn::RebindToUnsigned<D> du;
  const int lanes = static_cast<int>(hn::Lanes(d));
  auto differ = hn::Ne(hn::Zero(du), hn::Zero(du));  // no lane
  int j = 0;
  for (; j + lanes <= n; j += lanes) {
    V v = hn::LoadU(d, rows[0] + j);
    for (int t = 1; t < nrows; ++t) v = hn::Add(v, hn::LoadU(d, rows[t] + j));
    hn::StoreU(v, d, y + j);
    differ = hn::Or(differ, hn::Ne(hn::BitCast(du, hn::LoadU(d, x + j)), hn::BitCast(du, hn::LoadU(d, xs + j))));
  }
  bool same = hn::AllFalse(du, differ);
  for (; j < n; ++j) {
    double v = rows[0][j];
    for (int t = 1; t < nrows; ++t) v += rows[t][j];
    y[j] = v;
    same = same && std::memcmp(x + j, xs + j, sizeof(double)) == 0;
  }
  return same;
}

void PoliK(const double* c, const double* x, int n, double* y) {
  Each(x, n, y, [c](D d, V vx, V) {
    V v = hn::Set(d, c[0]);
    V xp = hn::Set(d, 1.0);
    for (int k = 1; k < 10; ++k) {
      xp = hn::Mul(xp, vx);
      v = hn::Add(v, hn::Mul(hn::Set(d, c[k]), xp));
    }
    return v;
  });
}

void TwoLorentzK(const TwoLorentz& p, const double* x, int n, double* y) {
  Each(x, n, y, [&p](D d, V vx, V) {
    const V bg = hn::Add(hn::Add(hn::Set(d, p.b0), hn::Mul(hn::Set(d, p.b1), vx)),
                         hn::Mul(hn::Mul(hn::Set(d, p.b2), vx), vx));
    const V dd = hn::Sub(vx, hn::Set(d, p.c));
    const V d2 = hn::Mul(dd, dd);
    const V l = hn::Add(hn::Div(hn::Set(d, p.fw1), hn::Add(d2, hn::Set(d, p.w1s))),
                        hn::Div(hn::Set(d, p.fw2), hn::Add(d2, hn::Set(d, p.w2s))));
    return hn::Add(bg, hn::Mul(hn::Set(d, p.ak), l));
  });
}

HWY_INLINE V Shape(D d, const Term& t, V vx) {
  switch (t.kind) {
    case kLorentz: {
      const V dd = hn::Sub(vx, hn::Set(d, t.c));
      const V q = hn::Add(hn::Mul(dd, dd), hn::Set(d, t.wsq));
      return hn::Div(Quot0(d, hn::Set(d, t.w), q), hn::Set(d, kPiSingle));
    }
    case kGauss: {
      const V u = hn::Div(hn::Sub(vx, hn::Set(d, t.c)), hn::Set(d, t.s));
      const V e = ExpG(d, hn::Mul(hn::Mul(hn::Set(d, -0.5), u), u));
      return hn::Div(e, hn::Set(d, t.den));
    }
    case kDelta: {
      const V dd = hn::Abs(hn::Sub(vx, hn::Set(d, t.c)));
      return hn::IfThenElseZero(hn::Gt(hn::Set(d, t.w), dd), hn::Div(dd, hn::Set(d, t.w)));
    }
    case kVoigt: {
      const V xr = hn::Div(hn::Sub(vx, hn::Set(d, t.c)), hn::Set(d, t.s));
      V v = hn::Zero(d);
      for (int k = 0; k < 4; ++k) {
        const V xb = hn::Sub(xr, hn::Set(d, kVoigtB[k]));
        const V num = hn::Add(hn::Set(d, t.cya[k]), hn::Mul(hn::Set(d, kVoigtD[k]), xb));
        const V q = hn::Add(hn::Set(d, t.yasq[k]), hn::Mul(xb, xb));
        v = hn::Add(v, Quot0(d, num, q));
      }
      return hn::Div(v, hn::Set(d, t.den));
    }
    case kZero:
      break;
  }
  return hn::Zero(d);
}

void ShapesK(const Shapes& s, const double* x, int n, double* y) {
  Each(x, n, y, [&s](D d, V vx, V) {
    V v = hn::Mul(hn::Set(d, s.t[0].weight), Shape(d, s.t[0], vx));
    for (int k = 1; k < s.nterms; ++k) v = hn::Add(v, hn::Mul(hn::Set(d, s.t[k].weight), Shape(d, s.t[k], vx)));
    return s.outer ? hn::Mul(hn::Set(d, s.a), v) : v;
  });
}

void KinkK(const Kink& p, const double* x, int n, double* y) {
  Each(x, n, y, [&p](D d, V vx, V vy) {
    const V xk = hn::Set(d, p.xk);
    const V left = hn::Add(hn::Set(d, p.a), hn::Mul(hn::Set(d, p.b), vx));
    const V right = hn::Add(hn::Set(d, p.c), hn::Mul(hn::Set(d, p.d), vx));
    // Neither side for a NaN: y stays as it was.
    return hn::IfThenElse(hn::Le(vx, xk), left, hn::IfThenElse(hn::Gt(vx, xk), right, vy));
  });
}

const char* TargetK() { return hwy::TargetName(HWY_TARGET); }

}  // namespace zarpel::vec::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zarpel {
namespace vec {
HWY_EXPORT(ExpK);
HWY_EXPORT(PeaksK);
HWY_EXPORT(TermK);
HWY_EXPORT(SumSameK);
HWY_EXPORT(ShapeK);
HWY_EXPORT(ScaleK);
HWY_EXPORT(PoliK);
HWY_EXPORT(TwoLorentzK);
HWY_EXPORT(ShapesK);
HWY_EXPORT(KinkK);
HWY_EXPORT(TargetK);

namespace {

// The terms of the unit-area primitives, with the decisions the point routines take
// on the parameters alone (models/simplefunctions.h).
Term lorentz_term(double weight, double c, double w) {
  Term t;
  t.kind = kLorentz;
  t.weight = weight;
  t.c = c;
  t.w = std::fabs(w);
  t.wsq = w * w;
  return t;
}

Term gauss_term(double weight, double c, double s) {
  Term t;
  t.weight = weight;
  t.c = c;
  const double den = std::sqrt(kTwoPiSingle) * s;
  // dgauss: u = dquot0(x - c, s), then dquot0(e, sqrt(2 pi) s): a zero s or a zero
  // divisor gives 0 at every x.
  if (s == 0.0 || den == 0.0) return t;
  t.kind = kGauss;
  t.s = s;
  t.den = den;
  return t;
}

Term voigt_term(double weight, double c, double s, double g) {
  if (s == 0.0) return lorentz_term(weight, c, g);
  if (g == 0.0) return gauss_term(weight, c, s);
  constexpr double kA[4] = {-1.2150, -1.3509, -1.2150, -1.3509};
  constexpr double kC[4] = {-0.3085, 0.5906, -0.3085, 0.5906};
  constexpr double kSqrt2 = 1.4142135623730951;
  Term t;
  t.weight = weight;
  t.c = c;
  const double xs = kSqrt2 * std::fabs(s);
  const double den = std::sqrt(kTwoPiSingle) * std::fabs(s);
  if (xs == 0.0 || den == 0.0) return t;  // dquot0 by zero: X = 0 and a zero result
  t.kind = kVoigt;
  t.s = xs;
  t.den = den;
  t.vs = s, t.vg = g;
  const double yr = std::fabs(g) / xs;
  for (int k = 0; k < 4; ++k) {
    t.ya[k] = yr - kA[k];
    t.cya[k] = kC[k] * t.ya[k];
    t.yasq[k] = t.ya[k] * t.ya[k];
  }
  return t;
}

// ------------------------------------------------------------ on the convolution grid
// The kernels sample every line; on the grid of a convolution the narrow ones then get
// their grid values near their centres (models/simplefunctions.h, "on the convolution
// grid"). Wide lines cost one test per line and call.

// The grid line of a unit-area term, and the factor its sampled value carries.
GridLine term_line(const Term& t, double step, double& amp) {
  amp = 1.0;
  switch (t.kind) {
    case kLorentz:
      amp = 1.0 / kPiSingle;
      return lorentz_line(t.c, t.w, step);
    case kGauss:
      amp = sign_of(t.s);
      return gauss_line(t.c, t.s, step);
    case kDelta:
      return window_line(t.c, t.w, step);
    case kVoigt:
      return voigt_line(t.c, t.vs, t.vg, step);
    case kZero:
      break;
  }
  return GridLine{};
}

// The sampled value of a term at x, by its primitive.
double term_value(const Term& t, double x) {
  switch (t.kind) {
    case kLorentz:
      return dlorentz(t.c, t.w, x);
    case kGauss:
      return dgauss(t.c, t.s, x);
    case kDelta:
      return ddelta(t.c, t.w, x);
    case kVoigt:
      return dvoigt(t.c, t.vs, t.vg, x);
    case kZero:
      break;
  }
  return 0.0;
}

// The points near any narrow line of `lines` (n of them): lo..hi, empty when none is narrow.
void near_any(const GridLine* lines, int nl, const double* x, int n, int& lo, int& hi) {
  lo = n, hi = -1;
  for (int k = 0; k < nl; ++k) {
    if (lines[k].kind == GridLine::kSampled) continue;
    int a = 0, b = -1;
    gridline::near(x, n, lines[k].c, lines[k].reach, a, b);
    if (a > b) continue;
    lo = std::min(lo, a), hi = std::max(hi, b);
  }
}

// ShapesK's values near the narrow lines, again from the terms' grid values: a run of
// points at a time, each term sampled and then given its grid values, summed in the
// kernel's order.
void shapes_on_grid(const Shapes& s, const double* x, int n, double step, double* y) {
  if (!(step > 0.0)) return;
  GridLine lines[4];
  double amp[4];
  bool any = false;
  for (int k = 0; k < s.nterms; ++k) {
    lines[k] = term_line(s.t[k], step, amp[k]);
    any = any || lines[k].kind != GridLine::kSampled;
  }
  if (!any) [[likely]] return;
  int lo = 0, hi = -1;
  near_any(lines, s.nterms, x, n, lo, hi);
  double v[4][gridline::kRunChunk];
  for (int j0 = lo; j0 <= hi; j0 += gridline::kRunChunk) {
    const int m = std::min(gridline::kRunChunk, hi - j0 + 1);
    for (int k = 0; k < s.nterms; ++k) {
      for (int q = 0; q < m; ++q) v[k][q] = term_value(s.t[k], x[j0 + q]);
      apply_line(lines[k], amp[k], x + j0, m, step, v[k]);
    }
    for (int q = 0; q < m; ++q) {
      double sum = s.t[0].weight * v[0][q];
      for (int k = 1; k < s.nterms; ++k) sum += s.t[k].weight * v[k][q];
      y[j0 + q] = s.outer ? s.a * sum : sum;
    }
  }
}

Peaks gauss_peaks(double b0, double b1, double b2, const ParVec& par) {
  Peaks p;
  p.b0 = b0, p.b1 = b1, p.b2 = b2;
  p.npeaks = 3;
  for (int g = 0; g < 3; ++g) {
    const double a = par(4 + 3 * g), c = par(5 + 3 * g), s = par(6 + 3 * g);
    p.c[g] = c;
    p.coef[g] = a / (s * kSqrtTwoPi);
    p.den[g] = 2.0 * s * s;
  }
  return p;
}

// The grid line of peak g, from the parameters its cache key holds (so that a kept
// row is a function of its key): the width is sqrt(den) or sqrt(den/2), exactly |w| or
// |s|, and amp the factor of the unit line, A sign(s) or (A/pi) sign(w).
GridLine peak_line(const Peaks& p, int g, double step, double& amp) {
  if (p.gaussian) {
    const double s = std::sqrt(0.5 * p.den[g]);
    amp = p.coef[g] * (s * kSqrtTwoPi);
    return gauss_line(p.c[g], s, step);
  }
  const double w = std::sqrt(p.den[g]);
  amp = p.coef[g] / w;
  return lorentz_line(p.c[g], w, step);
}

// Whether any peak is narrow on the grid of this step.
bool narrow_peaks(const Peaks& p, double step) {
  if (!(step > 0.0)) return false;
  for (int g = 0; g < p.npeaks; ++g) {
    double amp;
    if (peak_line(p, g, step, amp).kind != GridLine::kSampled) return true;
  }
  return false;
}

// Term t of the peaks (0 the background) on the grid of the given step: the sampled
// values in y[0..n) get the grid values of a narrow peak.
void peak_term_on_grid(const Peaks& p, int t, const double* x, int n, double step, double* y) {
  if (t == 0 || !(step > 0.0)) return;
  double amp;
  const GridLine l = peak_line(p, t - 1, step, amp);
  apply_line(l, amp, x, n, step, y);
}

// PeaksK with narrow peaks on the grid, without the term cache: the terms of a run of
// points at a time, the narrow ones given their grid values, summed in PeaksK's order.
void peaks_on_grid(const Peaks& p, const double* x, int n, double step, double* y) {
  constexpr int kRun = gridline::kRunChunk;
  double rows[PeakTermCache::kTerms][kRun];
  const double* rp[PeakTermCache::kTerms];
  const int nterms = p.npeaks + 1;
  for (int j0 = 0; j0 < n; j0 += kRun) {
    const int m = std::min(kRun, n - j0);
    for (int t = 0; t < nterms; ++t) {
      HWY_DYNAMIC_DISPATCH(TermK)(p, t, x + j0, m, rows[t]);
      peak_term_on_grid(p, t, x + j0, m, step, rows[t]);
      rp[t] = rows[t];
    }
    HWY_DYNAMIC_DISPATCH(SumSameK)(rp, nterms, m, y + j0, x + j0, x + j0);
  }
}

// The parameters a term reads (its key in the cache).
void term_key(const Peaks& p, int term, double* key) {
  if (term == 0) {
    key[0] = p.b0, key[1] = p.b1, key[2] = p.b2;
  } else {
    key[0] = p.c[term - 1], key[1] = p.coef[term - 1], key[2] = p.den[term - 1];
  }
}

// The shape of Gaussian term t of function i at its (c, den), from one of the term's
// two shape slots or evaluated into the one used less recently.
const double* shape_of(PeakTermCache& pc, int i, const Peaks& p, int t, const double* x, int n) {
  PeakTermCache::Function& f = pc.fn(i);
  const double key[2] = {p.c[t - 1], p.den[t - 1]};
  int use = -1;
  for (int k = 0; k < 2; ++k)
    if (f.shape[t][k].valid && std::memcmp(f.shape[t][k].key, key, sizeof key) == 0) use = k;
  const bool fresh = use < 0;
  if (fresh) use = 1 - f.shape_last[t];
  double* row = pc.shapes.at(((i - 1) * PeakTermCache::kTerms + t) * 2 + use, 0);
  if (fresh) {
    HWY_DYNAMIC_DISPATCH(ShapeK)(p, t - 1, x, n, row);
    std::memcpy(f.shape[t][use].key, key, sizeof key);
    f.shape[t][use].valid = true;
  }
  f.shape_last[t] = use;
  return row;
}

// PeaksK through the term cache of function ec.i: a term whose parameters are those
// of one of its two slots (bit for bit) is taken from there, any other is evaluated
// into the slot used less recently (a Gaussian peak as its coefficient times its kept
// shape, the product PeaksK takes). The terms are then summed in the order PeaksK
// adds them, so the values are the same to the bit. New x values (another range,
// reloaded data) start the function afresh.
void peaks_cached(const EvalContext& ec, const Peaks& p, const double* x, int n, double* y) {
  PeakTermCache& pc = ec.cache.peaks;
  const int i = ec.i;
  // Single points (the curve writers) go straight through: they would only push
  // the terms of the misfit out of the cache.
  const double step = ec.grid_step;
  const bool narrow = narrow_peaks(p, step);
  if (i < 1 || i > PeakTermCache::kFunctions || n > kMaxData || n < 16) {
    if (narrow) [[unlikely]]
      peaks_on_grid(p, x, n, step, y);
    else
      HWY_DYNAMIC_DISPATCH(PeaksK)(p, x, n, y);
    return;
  }
  PeakTermCache::Function& f = pc.fn(i);
  double* xs = pc.x.at(i, 1);
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  const auto restart = [&] {
    f = PeakTermCache::Function{};
    f.n = n;
    std::memcpy(xs, x, bytes);
  };
  if (f.n != n) restart();
  const int nterms = p.npeaks + 1;
  const double* rows[PeakTermCache::kTerms];
  const auto terms = [&] {
    for (int t = 0; t < nterms; ++t) {
      double key[3];
      term_key(p, t, key);
      int use = -1;
      for (int k = 0; k < 2; ++k)
        if (f.slot[t][k].valid && std::memcmp(f.slot[t][k].key, key, sizeof key) == 0) use = k;
      double* row = pc.values.at(((i - 1) * PeakTermCache::kTerms + t) * 2 + (use < 0 ? 1 - f.last[t] : use), 0);
      if (use < 0) {
        use = 1 - f.last[t];
        if (t > 0 && p.gaussian)
          HWY_DYNAMIC_DISPATCH(ScaleK)(p.coef[t - 1], shape_of(pc, i, p, t, x, n), n, row);
        else
          HWY_DYNAMIC_DISPATCH(TermK)(p, t, x, n, row);
        if (narrow) [[unlikely]]
          peak_term_on_grid(p, t, x, n, step, row);
        std::memcpy(f.slot[t][use].key, key, sizeof key);
        f.slot[t][use].valid = true;
      }
      f.last[t] = use;
      rows[t] = row;
    }
  };
  // The x values are checked in the pass that sums the terms; when they have changed
  // (data changed in place), every term is evaluated again at the new ones (which
  // the restart has copied, so the second check passes).
  terms();
  if (HWY_DYNAMIC_DISPATCH(SumSameK)(rows, nterms, n, y, x, xs)) return;
  restart();
  terms();
  HWY_DYNAMIC_DISPATCH(SumSameK)(rows, nterms, n, y, x, xs);
}

}  // namespace
}  // namespace vec

void exp_range(const double* x, int n, double* y) { HWY_DYNAMIC_DISPATCH(vec::ExpK)(x, n, y); }

const char* vector_target() { return HWY_DYNAMIC_DISPATCH(vec::TargetK)(); }

void poli_range(const EvalContext&, const double* x, int n, double* y, ParVec& par) {
  HWY_DYNAMIC_DISPATCH(vec::PoliK)(par.at(1), x, n, y);
}

void gauss_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const vec::Peaks p = vec::gauss_peaks(par(1), par(2), par(3), par);
  vec::peaks_cached(ec, p, x, n, y);
}

void gaussl_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const vec::Peaks p =
      vec::gauss_peaks(std::pow(10.0, par(1)), std::pow(10.0, par(2)), std::pow(10.0, par(3)), par);
  vec::peaks_cached(ec, p, x, n, y);
}

void lorentz_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  if (ec.npar != 18) [[unlikely]] lorentz_npar_stop(ec);
  vec::Peaks p;
  p.b0 = par(1), p.b1 = par(2), p.b2 = par(3);
  p.gaussian = false;
  p.npeaks = 5;
  for (int l = 0; l < 5; ++l) {
    const double a = par(4 + 3 * l), c = par(5 + 3 * l), w = par(6 + 3 * l);
    p.c[l] = c;
    p.coef[l] = a / kPi * w;
    p.den[l] = w * w;
  }
  vec::peaks_cached(ec, p, x, n, y);
}

void l2_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const int i = ec.i, s = slots(ec, kPairSlots);
  if (i < 1 || i > s) return;
  const double a = par(3 + i), f = par(3 + s + i), w1 = par(3 + 2 * s + i), w2 = par(3 + 3 * s + i),
               c = par(3 + 4 * s + i);
  const vec::TwoLorentz p{par(1), par(2), par(3), c, a / kPi, f * w1, w1 * w1, (1.0 - f) * w2, w2 * w2};
  HWY_DYNAMIC_DISPATCH(vec::TwoLorentzK)(p, x, n, y);
  const double st = ec.grid_step;
  if (!(st > 0.0)) [[likely]] return;
  // On the grid: the points near narrow lines again, with the lines' grid values (the
  // point routine's formula).
  const GridLine lines[2] = {lorentz_line(c, w1, st), lorentz_line(c, w2, st)};
  int lo = 0, hi = -1;
  vec::near_any(lines, 2, x, n, lo, hi);
  double l1[gridline::kRunChunk], l2[gridline::kRunChunk];
  for (int j0 = lo; j0 <= hi; j0 += gridline::kRunChunk) {
    const int m = std::min(gridline::kRunChunk, hi - j0 + 1);
    for (int q = 0; q < m; ++q) {
      const double d2 = (x[j0 + q] - c) * (x[j0 + q] - c);
      l1[q] = w1 / (d2 + w1 * w1);
      l2[q] = w2 / (d2 + w2 * w2);
    }
    apply_line(lines[0], sign_of(w1), x + j0, m, st, l1);
    apply_line(lines[1], sign_of(w2), x + j0, m, st, l2);
    for (int q = 0; q < m; ++q) {
      const double xq = x[j0 + q];
      y[j0 + q] = par(1) + par(2) * xq + par(3) * xq * xq + a / kPi * (f * l1[q] + (1.0 - f) * l2[q]);
    }
  }
}

void lll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const double c = par(7);
  vec::Shapes s;
  s.nterms = 3;
  s.t[0] = vec::lorentz_term(std::fabs(par(4)), c, std::fabs(par(1)));
  s.t[1] = vec::lorentz_term(std::fabs(par(5)), c, std::fabs(par(2)));
  s.t[2] = vec::lorentz_term(std::fabs(par(6)), c, std::fabs(par(3)));
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void gll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const double c = par(7);
  vec::Shapes s;
  s.nterms = 3;
  s.t[0] = vec::gauss_term(std::fabs(par(4)), c, std::fabs(par(1)));
  s.t[1] = vec::lorentz_term(std::fabs(par(5)), c, std::fabs(par(2)));
  s.t[2] = vec::lorentz_term(std::fabs(par(6)), c, std::fabs(par(3)));
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void dll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const double c = par(6);
  vec::Shapes s;
  s.nterms = 2;  // the elastic line of |p3| is the dispatcher's (dll_elastic)
  s.t[0] = vec::lorentz_term(std::fabs(par(4)), c, std::fabs(par(1)));
  s.t[1] = vec::lorentz_term(std::fabs(par(5)), c, std::fabs(par(2)));
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void sebtest_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  vec::Shapes s;
  s.nterms = 1;
  s.t[0] = vec::voigt_term(1.0, par(3), std::fabs(par(1)), std::fabs(par(2)));
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void lxlxl_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const double w0 = std::fabs(par(1)), w1 = std::fabs(par(2)), w2 = std::fabs(par(3));
  const double a = std::fabs(par(4)), e1 = std::fabs(par(5)), e2 = std::fabs(par(6)), c = par(7);
  const double a1 = std::fabs(1.0 - e1), a2 = std::fabs(1.0 - e2);
  vec::Shapes s;
  s.nterms = 4;
  s.t[0] = vec::lorentz_term(e1 * e2, c, w0);
  s.t[1] = vec::lorentz_term(a1 * e2, c, w0 + w1);
  s.t[2] = vec::lorentz_term(e1 * a2, c, w0 + w2);
  s.t[3] = vec::lorentz_term(a1 * a2, c, w0 + w1 + w2);
  s.outer = true;
  s.a = a;
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void gvv_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const double sg = std::fabs(par(1)), g1 = std::fabs(par(2)), g2 = std::fabs(par(3));
  const double a = std::fabs(par(4)), e1 = std::fabs(par(5)), e2 = std::fabs(par(6)), c = par(7);
  const double a1 = std::fabs(1.0 - e1), a2 = std::fabs(1.0 - e2);
  vec::Shapes s;
  s.nterms = 4;
  s.t[0] = vec::gauss_term(e1 * e2, c, sg);
  s.t[1] = vec::voigt_term(a1 * e2, c, sg, g1);
  s.t[2] = vec::voigt_term(e1 * a2, c, sg, g2);
  s.t[3] = vec::voigt_term(a1 * a2, c, sg, g1 + g2);
  s.outer = true;
  s.a = a;
  HWY_DYNAMIC_DISPATCH(vec::ShapesK)(s, x, n, y);
  vec::shapes_on_grid(s, x, n, ec.grid_step, y);
}

void kink_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par) {
  const int i = ec.i;
  if (i < 1 || i > slots(ec, kPairSlots) || n <= 0) return;
  const double xk = par(1);
  const double a = par(4 * i - 1), b = par(4 * i), d = par(4 * i + 2);
  double c = par(4 * i + 1);
  if (par(2) == 1.0) {
    c = (b - d) * xk + a;
    par(4 * i + 1) = c;
  }
  HWY_DYNAMIC_DISPATCH(vec::KinkK)(vec::Kink{xk, a, b, c, d}, x, n, y);
}

}  // namespace zarpel
#endif  // HWY_ONCE
