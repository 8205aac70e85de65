// Dielectric relaxation models (53-57) and models 50-52 with their distributions of
// relaxation times. See models/dielectric.h for the parameter layouts.
#include "models/dielectric.h"
#include "models/layout.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>

#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"
#include "core/outfiles.h"

namespace zarpel {

namespace {

constexpr double kTwoPi = 2.0 * kPi;               // omega = 2 pi f of the loss forms
constexpr double kSqrtPi = 1.7724538509055159;     // normalises the Gaussian in ln tau
// (ln 10)^2 rounded to seven digits: turns the double integral over log10 tau of the
// Williams product into one over ln tau. Kept at seven digits: fitted strengths that
// users have published rest on it.
constexpr double kLn10Squared = 5.301898;
// gtau: passes, correction factor, start factor and the convergence limit (the
// single-precision value of 0.01).
constexpr int kGtauPasses = 100;
constexpr double kGtauFactor = 0.3;
constexpr double kGtauStart = 0.29;
constexpr double kGtauLimit = 0.009999999776482582;

inline double pow10(double p) { return std::pow(10.0, p); }

// tau_HN by Vogel-Fulcher-Tammann: 10^p1 exp(T0 B / (T - T0)), T0 = p2, B = p3. The law
// diverges at T0 and means nothing below it: at T <= T0 the value is NaN, which the
// chain treats as outside the model (the step is rejected).
inline double tau_vft(const ParVec& par, double T) {
  if (!(T > par(2))) return std::numeric_limits<double>::quiet_NaN();
  return pow10(par(1)) * std::exp(par(2) * par(3) / (T - par(2)));
}

// Arrhenius: 10^lt0 exp(E/T).
inline double tau_arrhenius(double lt0, double e, double T) { return pow10(lt0) * std::exp(e / T); }

}  // namespace

double hn_loss(double omega, double tau, double a, double g) {
  const double u = std::pow(omega * tau, 1.0 - a);
  const double s = std::sin(a * kPi / 2.0);
  const double c = std::cos(a * kPi / 2.0);
  const double phi = std::atan(u * c / (1.0 + u * s));
  return std::sin(g * phi) / std::pow(1.0 + 2.0 * u * s + u * u, g / 2.0);
}

double cc_loss(double omega, double tau, double a) {
  const double u = std::pow(omega * tau, 1.0 - a);
  return u * std::cos(a * kPi / 2.0) / (1.0 + 2.0 * u * std::sin(a * kPi / 2.0) + u * u);
}

void hncc1cc2(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  const double w = kTwoPi * x;
  y = par(4) * hn_loss(w, pow10(par(1)), par(7), par(8)) + par(5) * cc_loss(w, pow10(par(2)), par(9)) +
      par(6) * cc_loss(w, pow10(par(3)), par(10));
}

void hncc(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  const double w = kTwoPi * x;
  y = par(3) * hn_loss(w, pow10(par(1)), par(5), par(6)) + par(4) * cc_loss(w, pow10(par(2)), par(7));
}

void plcc1cc2(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  const double w = kTwoPi * x;
  y = pow10(par(1)) * std::pow(x, par(2)) + par(5) * cc_loss(w, pow10(par(3)), par(7)) +
      par(6) * cc_loss(w, pow10(par(4)), par(8));
}

void hncct(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec, kTemperatureSlots);
  if (i < 1 || i > n) return;
  const double T = ec.z(1);
  const double w = kTwoPi * x;
  y = par(5 + i) * hn_loss(w, tau_vft(par, T), par(5 + 2 * n + i), par(5 + 3 * n + i)) +
      par(5 + n + i) * cc_loss(w, tau_arrhenius(par(4), par(5), T), par(5 + 4 * n + i));
}

// 55's two terms, then the second CC process added to their sum.
void hncc1cc2t(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec, kTemperatureSlots);
  if (i < 1 || i > n) return;
  hncct(ec, x, y, par);
  y += par(5 + 5 * n + i) *
       cc_loss(kTwoPi * x, tau_arrhenius(par(5 + 7 * n + 1), par(5 + 7 * n + 2), ec.z(1)), par(5 + 6 * n + i));
}

// ------------------------------------------------------------ models 50-52

void hnf(DielWork& w, double tau, double a, double g) {
  for (int j = 0; j < w.n; ++j) w.hn[j] = hn_loss(kTwoPi * w.f[j], tau, a, g);
}

void ccf(DielWork& w, double tau, double a, double* out) {
  for (int j = 0; j < w.n; ++j) out[j] = cc_loss(kTwoPi * w.f[j], tau, a);
}

void gtaucc(DielWork& w, double tau, double sigma, double* g) {
  const double ltau = std::log(tau);
  for (int j = 0; j < w.n; ++j) {
    w.t[j] = 1.0 / (kTwoPi * w.f[j]);
    const double r = (std::log(w.t[j]) - ltau) / sigma;
    g[j] = std::exp(-(r * r)) / (sigma * kSqrtPi);
  }
}

namespace {

bool same(const std::vector<double>& key, const double* v, int n) {
  return key.size() == static_cast<std::size_t>(n) && std::equal(key.begin(), key.end(), v);
}

// The Debye kernel of gtau, u/(1 + u^2) with u = omega_j t(m), stored by rows of m:
// it depends on the frequencies only, so it is built once for a set of them.
void debye_kernel(DielWork& w) {
  const int n = w.n;
  if (same(w.kf, w.f.data(), n)) return;
  w.kf.assign(w.f.begin(), w.f.begin() + n);
  w.kdebye.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    double* row = w.kdebye.data() + static_cast<std::ptrdiff_t>(m) * n;
    for (int j = 0; j < n; ++j) {
      const double u = kTwoPiSingle * w.f[j] * w.t[m];
      row[j] = u / (1.0 + u * u);
    }
  }
}

}  // namespace

bool gtau(DielWork& w, const double* eps, double* g, std::ostream& screen) {
  const int n = w.n;
  for (int j = 0; j < n; ++j) {
    w.t[j] = 1.0 / (kTwoPiSingle * w.f[j]);
    g[j] = kGtauStart * eps[j];
  }
  debye_kernel(w);
  // The weight of one grid point: the grid step in log10 f taken from points 2 and 3.
  const double h = std::fabs(std::log10(w.f[2]) - std::log10(w.f[1])) / 2.0;
  const double wt = pow10(h) - pow10(-h);
  double* s = w.s.data();
  int p = 0;
  for (int pass = 0; pass < kGtauPasses; ++pass) {
    // ecalc(j) = wt * sum over m = 1..n, in this order, of g(m) K(j, m); the loop
    // over j is the inner one so that all the sums advance together.
    std::fill(s, s + n, 0.0);
    for (int m = 0; m < n; ++m) {
      const double gm = g[m];
      const double* row = w.kdebye.data() + static_cast<std::ptrdiff_t>(m) * n;
      for (int j = 0; j < n; ++j) s[j] += gm * row[j];
    }
    for (int j = 0; j < n; ++j) w.ecalc[j] = wt * s[j];
    double emax = eps[0];
    p = 0;
    for (int j = 0; j < n; ++j) {
      const double c = kGtauFactor * (eps[j] - w.ecalc[j]);
      if (g[j] + c >= 0.0) g[j] += c;  // a correction that makes g negative is skipped
      if (eps[j] >= emax) {
        emax = eps[j];
        p = j;
      }
    }
  }
  if (std::fabs(eps[p] - w.ecalc[p]) / (eps[p] + w.ecalc[p]) <= kGtauLimit) return true;
  // Once per run: the chain meets the same case at nearly every step.
  if (w.gtau_reported) return false;
  w.gtau_reported = true;
  rec::write_free(screen, {"PROBLEM IN gTAU!!!!!!!!"});
  rec::write_free(screen, {p + 1, std::log10(w.f[p]), eps[p], w.ecalc[p]});
  rec::write_free(screen, {"(the loss peak lies at the edge of the frequency window; this is said once per run,"
                           " and Problemeps.dat holds this first case)"});
  std::ofstream out(std::string(kProblemFile), std::ios::trunc);
  rec::write_free(out, {"f eps epscalc"});
  for (int j = 0; j < n; ++j) rec::write_free(out, {std::log10(w.f[j]), eps[j], w.ecalc[j]});
  close_checked(out, kProblemFile);
  return false;
}

void gbeff(DielWork& w, const double* ga, const double* gb, double* betaeff) {
  const int n = w.n;
  const double l1 = std::log10(w.t[0]), l2 = std::log10(w.t[1]);
  const double ln = std::log10(w.t[n - 1]), lnm = std::log10(w.t[n - 2]);
  const double d = std::fabs(l1 - l2);
  const double half = d / 2.0;
  // Extended beta grid: E1 one step beyond the longest time, En one beyond the
  // shortest, values extrapolated linearly from the two nearest points.
  double* gx = w.gbx.data();
  gx[0] = gb[0] + (gb[0] - gb[1]) * (d / (l1 - l2));
  std::copy(gb, gb + n, gx + 1);
  gx[n + 1] = gb[n - 1] + (gb[n - 1] - gb[n - 2]) * (d / (lnm - ln));
  // Shifted alpha values: G(1) extrapolated to L(1) + d/2, G(k) at the midpoint of
  // points k-1 and k. S(a) pairs with the alpha value half a step towards long times.
  double* G = w.galx.data();
  G[0] = ga[0] + (ga[0] - ga[1]) * (half / (l1 - l2));
  for (int k = 1; k < n; ++k) G[k] = (ga[k - 1] + ga[k]) / 2.0;

  // The combined times 1/(1/t(a) + 1/tau_e) depend on the grid only.
  if (!same(w.kt, w.t.data(), n)) {
    w.kt.assign(w.t.begin(), w.t.begin() + n);
    double* tb = w.taub.data();
    tb[0] = pow10(l1 + d);
    std::copy(w.t.begin(), w.t.begin() + n, tb + 1);
    tb[n + 1] = pow10(ln - d);
    w.tauab.resize(static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n));
    for (int e = 0; e <= n + 1; ++e)
      for (int a = 0; a < n; ++a) w.tauab[static_cast<std::size_t>(e * n + a)] = 1.0 / (1.0 / w.t[a] + 1.0 / tb[e]);
  }

  double* s = w.s.data();
  double* prev = w.prev.data();
  double* cur = w.cur.data();
  for (int j = 0; j < n; ++j) {
    const double om = kTwoPiSingle * w.f[j];
    // S(a) = om (d/2) sum over the intervals e-(e+1), e = E1..n, in this order, of
    // (P(e) + P(e+1)), P(e) = g_beta(e) D(tau_ae), D(tau) = tau/(1 + (om tau)^2).
    // One row of P serves two intervals; the loops over a advance all S(a) together.
    auto row = [&](int e, double* out) {
      const double ge = gx[e];
      const double* ta = w.tauab.data() + static_cast<std::ptrdiff_t>(e) * n;
      for (int a = 0; a < n; ++a) {
        const double u = om * ta[a];
        out[a] = ge * (ta[a] / (1.0 + u * u));
      }
    };
    std::fill(s, s + n, 0.0);
    row(0, prev);
    for (int e = 1; e <= n + 1; ++e) {
      row(e, cur);
      for (int a = 0; a < n; ++a) s[a] += prev[a] + cur[a];
      std::swap(prev, cur);
    }
    const double c = om * half;
    for (int a = 0; a < n; ++a) s[a] = c * s[a];
    double sum = 0.0;
    for (int a = 0; a < n - 1; ++a) sum += s[a] * G[a] + s[a + 1] * G[a + 1];
    betaeff[j] = kLn10Squared * half * sum;
  }
}

void calcbeta(DielWork& w, int mode, const ParVec& par, std::ostream& screen) {
  const double tauhn = pow10(par(1));
  const double taub = pow10(par(2));
  if (mode == 0) {
    ccf(w, taub, par(9), w.cc.data());
    gtau(w, w.cc.data(), w.gbeta.data(), screen);
  } else if (mode == 1) {
    gtaucc(w, taub, par(9), w.gbeta.data());
  } else {
    ccf(w, taub, par(9), w.betaeff.data());
  }
  hnf(w, tauhn, par(7), par(8));
  if (mode == 0 || mode == 1) {
    gtau(w, w.hn.data(), w.galpha.data(), screen);
    gbeff(w, w.galpha.data(), w.gbeta.data(), w.betaeff.data());
  }
  const double de = par(4), fa = par(5);
  for (int j = 0; j < w.n; ++j) w.eps[j] = de * (fa * w.hn[j] + (1.0 - fa) * w.betaeff[j]);
}

void dielimg(const EvalContext& ec, int mod, int k, const CurveData& data, double& y, const ParVec& par) {
  DielWork& w = ec.cache.diel;
  std::ostream& screen = ec.screen();
  const int imin = data.imin(1);
  if (k == imin) {
    const int n = data.ndatin(1);
    const int mode = mod == 50 ? 0 : mod == 51 ? 1 : 3;
    // The loader refuses more than 500 points; a regridding may still ask for more.
    // The Williams models take their grid step from the second and third point.
    if (n > kMaxDielPoints || (mode != 3 && n < 3)) {
      throw Stop{1, rec::free_text({"ERROR: function 1 has", n, "points in range; model", mod, "takes",
                                    mode == 3 ? 1 : 3, "to", kMaxDielPoints})};
    }
    w.n = n;
    for (int j = 0; j < n; ++j) w.f[j] = pow10(data.xi(1, imin + j));
    calcbeta(w, mode, par, screen);
    for (int j = 0; j < n; ++j) {
      if (w.eps[j] < 0.0) {
        throw Stop{1, rec::free_text({"ERROR in die.for"}) + rec::free_text({"*", j + 1, w.f[j], w.eps[j]})};
      }
      w.epscalc(j + 1) = std::log10(w.eps[j]);
    }
  }
  y = w.epscalc(k + 1 - imin);
}

}  // namespace zarpel
