// Line shapes and simple models: the parts that are not inline in
// models/simplefunctions.h (the guarded arithmetic, `fact`, the stop of model 103,
// the grid values of a narrow line on a run of grid points).
#include <algorithm>
#include <cmath>

#include "models/simplefunctions.h"
#include "core/textrec.h"

namespace zarpel {

// ------------------------------------------------------------ guarded arithmetic
//
// Each guard compares directly, so a NaN argument fails every test and falls
// through to the plain operation (NaN in, NaN out).

double dquot1(double a, double b) { return b == 0.0 ? 1.0 : a / b; }

double dquotz(double a, double b, double c) { return std::fabs(b) < 1.0e-14 ? c : a / b; }

double dnquot(double a, int n) { return n == 0 ? 0.0 : a / static_cast<double>(n); }

// The saturation values are the program's own rounded e^40 and e^20; results that
// users compare against were produced with exactly these numbers.
double dexp1(double x) {
  if (x < -40.0) return 0.0;
  if (x > 40.0) return 2.3538526683702e+17;
  return std::exp(x);
}

double dexp2(double x) {
  if (x < -20.0) return 0.0;
  if (x > 20.0) return 485165195.4097903;
  return std::exp(x);
}

// fmod truncates the quotient toward zero (remainder with the sign of a) and is
// exact; a negative remainder is then moved into [0, |b|).
double dmod0(double a, double b) {
  if (b == 0.0) return 0.0;
  double r = std::fmod(a, b);
  if (r < 0.0) r += std::fabs(b);
  return r;
}

double dsqrt0(double x) { return x <= 0.0 ? 0.0 : std::sqrt(x); }

double dlg0(double x) { return x <= 0.0 ? 0.0 : std::log10(x); }

double dln0(double x) { return x <= 0.0 ? 0.0 : std::log(x); }

double dasin0(double x) { return (x < -1.0 || x > 1.0) ? 0.0 : std::asin(x); }

// 2*3*...*n in 32-bit integers; 1 for n <= 1. Past 12! the product wraps around
// (computed unsigned, so the wrap is defined).
int fact(int n) {
  unsigned int f = 1;
  for (int m = 2; m <= n; ++m) f *= static_cast<unsigned int>(m);
  return static_cast<int>(f);
}

void apply_line(const GridLine& l, double amp, const double* x, int n, double step, double* y) {
  if (l.kind == GridLine::kSampled || n <= 0 || !(step > 0.0)) return;
  int lo = 0, hi = -1;
  gridline::near(x, n, l.c, l.reach, lo, hi);
  if (lo > hi) return;
  // The run follows the points' direction; the values at u0 + k du are those at the
  // points to rounding.
  const double dx = n > 1 ? (lo + 1 < n ? x[lo + 1] - x[lo] : x[lo] - x[lo - 1]) : step;
  const double du = dx < 0.0 ? -step : step;
  const auto phi2 = [&l](double q) { return l.phi2(q); };
  double sharp[gridline::kRunChunk];
  for (int j0 = lo; j0 <= hi; j0 += gridline::kRunChunk) {
    const int m = std::min(gridline::kRunChunk, hi - j0 + 1);
    gridline::sharp_run(phi2, x[j0] - l.c, du, m, sharp);
    for (int k = 0; k < m; ++k) {
      const int j = j0 + k;
      if (!(std::fabs(x[j] - l.c) <= l.reach)) continue;
      const double v = amp * l.scale * sharp[k];
      y[j] = l.t == 0.0 ? v : l.t * y[j] + (1.0 - l.t) * v;
    }
  }
}

void lorentz_npar_stop(const EvalContext& /*ec*/) {
  throw error_stop("Are you sure that you are fitting lorentzians???");
}

}  // namespace zarpel
