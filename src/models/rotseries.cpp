// The complete rotational-diffusion series and models 132, 133, 140 and 141 (see
// models/rotseries.h).
#include "models/rotseries.h"
#include "models/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "models/gridlines.h"
#include "core/constants.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

constexpr double kSeriesTail = 1e-6;  // the weight a complete series may leave out
constexpr int kRecurrenceExtra = 64;  // orders above the last one kept

// Function i has parameters in blocks of s slots (models/layout.h).
inline bool served(int i, int s) { return i >= 1 && i <= s; }

inline double background(const ParVec& p, double x) { return p(1) + p(2) * x + p(3) * x * x; }

inline double lor(double w, double d2, double u, double step) { return gridline::lor(w, d2, u, step); }

// Where the downward recurrence starts: well above both u and the orders kept.
int start_order(double au, int n) {
  const int from_u = static_cast<int>(au + 12.0 * std::cbrt(au + 1.0)) + 24;
  return std::min(std::max(n + 8, from_u), kMaxSeries + kRecurrenceExtra);
}

}  // namespace

void sph_jn_all(double u, int n, double* j) {
  const double au = std::fabs(u);
  for (int l = 0; l <= n; ++l) j[l] = 0.0;
  if (au < 1e-300) {
    j[0] = 1.0;
    return;
  }
  if (au < 1e-8) {  // j_0 = 1 - u^2/6, j_1 = u/3 and the rest below 1e-17
    j[0] = 1.0 - au * au / 6.0;
    if (n >= 1) j[1] = au / 3.0;
  } else {
    // Miller: j_{l-1} = (2l + 1)/u j_l - j_{l+1} downward from a tiny start far above
    // the orders wanted, rescaled before it can overflow, then normalised with
    // sum (2l + 1) j_l^2 = 1 (the terms above the start are negligible).
    const int top = start_order(au, n);
    double next = 0.0, cur = 1e-30;
    double norm = 0.0;
    std::array<double, kMaxSeries + kRecurrenceExtra + 2> all{};
    all[static_cast<std::size_t>(top)] = cur;
    norm += (2.0 * top + 1.0) * cur * cur;
    for (int l = top; l >= 1; --l) {
      const double prev = (2.0 * l + 1.0) / au * cur - next;
      next = cur;
      cur = prev;
      all[static_cast<std::size_t>(l - 1)] = cur;
      if (std::fabs(cur) > 1e100) {  // squares stay far from overflow
        for (int m = l - 1; m <= top; ++m) all[static_cast<std::size_t>(m)] *= 1e-100;
        cur *= 1e-100;
        next *= 1e-100;
        norm = 0.0;
        for (int m = l; m <= top; ++m)
          norm += (2.0 * m + 1.0) * all[static_cast<std::size_t>(m)] * all[static_cast<std::size_t>(m)];
      }
      norm += (2.0 * (l - 1) + 1.0) * cur * cur;
    }
    const double scale = 1.0 / std::sqrt(norm);
    // The sign follows j_0 = sin(u)/u.
    const double sgn = (all[0] >= 0.0) == (std::sin(au) >= 0.0) ? 1.0 : -1.0;
    for (int l = 0; l <= n && l <= top; ++l) j[l] = sgn * scale * all[static_cast<std::size_t>(l)];
  }
  if (u < 0.0)
    for (int l = 1; l <= n; l += 2) j[l] = -j[l];
}

double omitted_weight(double u, int lmax) {
  std::array<double, kMaxSeries + 1> j{};
  const int n = std::min(lmax, kMaxSeries);
  sph_jn_all(u, n, j.data());
  double kept = 0.0;
  for (int l = 0; l <= n; ++l) kept += (2.0 * l + 1.0) * j[static_cast<std::size_t>(l)] * j[static_cast<std::size_t>(l)];
  return std::max(0.0, 1.0 - kept);
}

SeriesWeights series_weights(const EvalContext& ec, double radius) {
  SeriesWeights s;
  if (!served(ec.i, slots(ec))) return s;
  s.serve = true;
  std::array<double, kMaxSeries + 1> j{};
  sph_jn_all(ec.z(2) * radius, kMaxSeries, j.data());
  double kept = 0.0;
  for (int l = 0; l <= kMaxSeries; ++l) {
    const double jl = j[static_cast<std::size_t>(l)];
    s.w[static_cast<std::size_t>(l)] = (2.0 * l + 1.0) * jl * jl;
    kept += s.w[static_cast<std::size_t>(l)];
    s.lmax = l;
    if (1.0 - kept < kSeriesTail) break;
  }
  return s;
}

namespace {

// Gr / (1 + Gr tau)^beta; tau = 0 is plain rotational diffusion.
inline double jump_width(double gr, double tau, double beta) {
  if (tau == 0.0) return gr;
  return gr / std::pow(1.0 + gr * tau, beta);
}

}  // namespace

SeriesWeights difrotf_weights(const EvalContext& ec, const ParVec& par) { return series_weights(ec, par(4)); }

void difrotf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(6) * q * q, dr = par(5), tau = par(6 + 2 * n + 1), beta = par(6 + 2 * n + 2);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, d2 = u * u, st = ec.grid_step;
  double s = w.w[0] * lor(gamma, d2, u, st);
  for (int l = 1; l <= w.lmax; ++l)
    s += w.w[static_cast<std::size_t>(l)] * lor(jump_width(l * (l + 1.0) * dr, tau, beta) + gamma, d2, u, st);
  y = background(par, x) + a / kPi * s;
}

SeriesWeights difrotaf_weights(const EvalContext& ec, const ParVec& par) { return series_weights(ec, par(4)); }

void difrotaf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(6) * q * q, dr = par(5), an = par(6 + 2 * n + 1);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, d2 = u * u, st = ec.grid_step;
  double s = w.w[0] * lor(gamma, d2, u, st);
  for (int l = 1; l <= w.lmax; ++l) {
    const double wl = w.w[static_cast<std::size_t>(l)];
    const double base = l * (l + 1.0) * dr + gamma;
    if (an == 1.0) {
      s += wl * lor(base, d2, u, st);
      continue;
    }
    // Symmetric top: 2l + 1 components m = -l..l, each of weight j_l^2.
    const double each = wl / (2.0 * l + 1.0);
    s += each * lor(base, d2, u, st);
    for (int m = 1; m <= l; ++m) s += 2.0 * each * lor(base + m * m * (an * dr - dr), d2, u, st);
  }
  y = background(par, x) + a / kPi * s;
}

SeriesWeights difrotconff_weights(const EvalContext& ec, const ParVec& par) {
  return series_weights(ec, par(4));
}

void difrotconff_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(7) * q * q, dr = par(5), wc = par(6);
  const double a = par(7 + i), e = par(7 + n + i), c = par(7 + 2 * n + i);
  const double u = x - c, d2 = u * u, st = ec.grid_step;
  double s = 0.0;
  for (int l = 0; l <= w.lmax; ++l) {
    const double wl = l * (l + 1.0) * dr + gamma;
    s += w.w[static_cast<std::size_t>(l)] * (e * lor(wl, d2, u, st) + (1.0 - e) * lor(wl + wc, d2, u, st));
  }
  y = background(par, x) + a / kPi * s;
}

SeriesWeights flowrotf_weights(const EvalContext& ec, const ParVec& par) { return series_weights(ec, par(4)); }

void flowrotf_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double sflow = std::fabs(par(6) * q), dr = par(5), tau = par(6 + 2 * n + 1), beta = par(6 + 2 * n + 2);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, d2 = u * u, st = ec.grid_step;
  double s = 0.0;
  for (int l = 1; l <= w.lmax; ++l)
    s += w.w[static_cast<std::size_t>(l)] * lor(jump_width(l * (l + 1.0) * dr, tau, beta) + sflow, d2, u, st);
  y = background(par, x) + a * (w.w[0] * gridline::gauss(sflow, u, st) + s / kPi);
}

int warn_truncated_rotation(const FitSetup& setup, const CurveData& data, const ParVec& par, std::ostream& out,
                            const char* when) {
  int lines = 0;
  for (int i = 1; i <= setup.nfunc && i <= kMaxFunc; ++i) {
    const int mod = setup.fn(i).opfit;
    int lmax = 0, full = 0;
    switch (mod) {
      case 112: lmax = 1, full = 132; break;
      case 113: lmax = 1, full = 133; break;
      case 120: lmax = 6, full = 140; break;
      case 121: lmax = 1, full = 141; break;
      default: continue;
    }
    if (data.ndatin(i) <= 0) continue;
    const double q = data.z(i, 2), r = par(4);
    const double left = omitted_weight(q * r, lmax);
    if (!(left > 0.01)) continue;
    char line[400];
    std::snprintf(line, sizeof line,
                  "WARNING %s: model %d, function %d (%s, q = %g): the rotation series stops at l = %d and "
                  "leaves out %.1f %% of its weight at the radius R = %g (qR = %.3g); the fitted radius and "
                  "rotational diffusion come out biased. Model %d sums the whole series.",
                  when, mod, i, setup.fn(i).nomin.str().c_str(), q, lmax, 100.0 * left, r, q * r, full);
    rec::write_free(out, {std::string(line)});
    ++lines;
  }
  return lines;
}

}  // namespace zarpel
