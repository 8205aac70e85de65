// Diffusion and rotation models 111-113 and 118-121 (formulas in models/diffusion.h).
#include "models/diffusion.h"

#include <cmath>

#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"
#include "models/gridlines.h"
#include "models/layout.h"

namespace zarpel {

namespace {

// Function i has parameters in blocks of s slots (models/layout.h).
inline bool served(int i, int s) { return i >= 1 && i <= s; }

// p1 + p2 x + p3 x^2
inline double background(const ParVec& p, double x) { return p(1) + p(2) * x + p(3) * x * x; }

// W / ((x - c)^2 + W^2), not normalised, with d2 = (x - c)^2 and u = x - c; on the
// grid of a convolution (step > 0) a line narrower than the step is averaged over
// the grid point's hat (models/gridlines.h), wider lines are the plain value.
inline double lor(double w, double d2, double u, double step) { return gridline::lor(w, d2, u, step); }

// The rotational width with jumps: Gr / (1 + Gr tau)^beta, tau and beta in single
// precision; tau = 0 is plain rotational diffusion.
inline double jump_width(double gr, float tau, float beta) {
  return gr / std::pow(1.0 + gr * static_cast<double>(tau), static_cast<double>(beta));
}

// The l = 1 term of difrot and flowrot: 3 j1^2 L(Gr/(1 + Gr tau)^beta + extra),
// Gr = 2 Dr, with tau = p(6+2s+1) and beta = p(6+2s+2) (p25 and p26 for up to nine
// spectra) rounded to single precision.
inline double rotation_l1(const RotWeights& w, const ParVec& par, int s, double dr, double extra, double d2,
                          double u, double step) {
  const float tau = static_cast<float>(par(6 + 2 * s + 1)), beta = static_cast<float>(par(6 + 2 * s + 2));
  const int l = 1;
  const double wl = jump_width(l * (l + 1) * dr, tau, beta) + extra;
  return (2 * l + 1) * static_cast<double>(w.jlsq[l]) * lor(wl, d2, u, step);
}

}  // namespace

// ------------------------------------------------------------ translational diffusion

void dif(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return;
  const double q = ec.z(2);
  const double gamma = par(5) * q * q, w0 = par(4);
  const double a = par(5 + i), f = par(5 + n + i), c = par(5 + 2 * n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  y = background(par, x) + a / kPi * (f * lor(gamma, d2, u, st) + (1.0 - f) * lor(w0, d2, u, st));
}

void dif1conf(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return;
  const double q = ec.z(2);
  const double gamma = par(5) * q * q, wc = par(4);
  const double a = par(5 + i), f = par(5 + n + i), c = par(5 + 2 * n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  y = background(par, x) + a / kPi * (f * lor(gamma, d2, u, st) + (1.0 - f) * lor(gamma + wc, d2, u, st));
}

void dif2conf(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return;
  const double q = ec.z(2);
  const double gamma = par(6) * q * q, wa = par(4), wb = par(5);
  const double a = par(6 + i), e1 = par(6 + n + i), e2 = par(6 + 2 * n + i), c = par(6 + 3 * n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  y = background(par, x) + a / kPi *
                               (e1 * e2 * lor(gamma, d2, u, st) + (1.0 - e1) * e2 * lor(gamma + wa, d2, u, st) +
                                e1 * (1.0 - e2) * lor(gamma + wb, d2, u, st) +
                                (1.0 - e1) * (1.0 - e2) * lor(gamma + wa + wb, d2, u, st));
}

// ------------------------------------------------------------ rotation

// u = q R in double, rounded to single; j0(u)^2 = (sin u / u)^2 in single; for
// l = 1..lmax, j_l(u)^2 from sphbes, squared in single (the models multiply by 2l + 1). Before each sphbes
// call with u = 0 the warning "ERROR. x=0. Rgir,q: " R q; the call then goes ahead
// with the same u (and sphbes warns in its turn).
RotWeights rot_weights(const EvalContext& ec, double radius, int lmax) {
  RotWeights w;
  if (!served(ec.i, slots(ec))) return w;
  w.serve = true;
  const double q = ec.z(2);
  const float u = static_cast<float>(q * radius);
  const float j0 = std::sin(u) / u;
  w.j0sq = j0 * j0;
  for (int l = 1; l <= lmax; ++l) {
    if (u == 0.0f) {
      ec.warn({"ERROR. x=0. Rgir,q: ", radius, q});
    }
    float sj, sy, sjp, syp;
    sphbes(ec, l, u, sj, sy, sjp, syp);
    w.jlsq[static_cast<std::size_t>(l)] = sj * sj;
  }
  return w;
}

RotWeights difrot_weights(const EvalContext& ec, const ParVec& par) { return rot_weights(ec, par(4), 1); }

void difrot_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(6) * q * q, dr = par(5);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  const double s =
      static_cast<double>(w.j0sq) * lor(gamma, d2, u, st) + rotation_l1(w, par, n, dr, gamma, d2, u, st);
  y = background(par, x) + a / kPi * s;
}

void difrot(const EvalContext& ec, double x, double& y, const ParVec& par) {
  difrot_at(difrot_weights(ec, par), ec, x, y, par);
}

RotWeights difrota_weights(const EvalContext& ec, const ParVec& par) { return rot_weights(ec, par(4), 1); }

void difrota_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(6) * q * q, dr = par(5), an = par(6 + 2 * n + 1);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  double s = static_cast<double>(w.j0sq) * lor(gamma, d2, u, st);
  const int l = 1;
  if (an == 1.0) {
    s += (2 * l + 1) * static_cast<double>(w.jlsq[l]) * lor(l * (l + 1) * dr + gamma, d2, u, st);
  } else {
    // Symmetric top: the m = 0 and the two m = +-1 components, W_lm = l(l+1) Dr +
    // m^2 (a Dr - Dr) + G, each with weight j1^2 (together the 3 j1^2 of a = 1).
    const double j1sq = w.jlsq[l];
    const double w10 = l * (l + 1) * dr + gamma;
    const double w11 = l * (l + 1) * dr + (an * dr - dr) + gamma;
    s += j1sq * lor(w10, d2, u, st) + 2.0 * j1sq * lor(w11, d2, u, st);
  }
  y = background(par, x) + a / kPi * s;
}

void difrota(const EvalContext& ec, double x, double& y, const ParVec& par) {
  difrota_at(difrota_weights(ec, par), ec, x, y, par);
}

RotWeights difrotconf_weights(const EvalContext& ec, const ParVec& par) {
  return rot_weights(ec, par(4), kMaxL);
}

void difrotconf_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double gamma = par(7) * q * q, dr = par(5), wc = par(6);
  const double a = par(7 + i), e = par(7 + n + i), c = par(7 + 2 * n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  double s = static_cast<double>(w.j0sq) * (e * lor(gamma, d2, u, st) + (1.0 - e) * lor(gamma + wc, d2, u, st));
  for (int l = 1; l <= kMaxL; ++l) {
    const double wl = l * (l + 1) * dr + gamma;
    s += (2 * l + 1) * static_cast<double>(w.jlsq[static_cast<std::size_t>(l)]) *
         (e * lor(wl, d2, u, st) + (1.0 - e) * lor(wl + wc, d2, u, st));
  }
  y = background(par, x) + a / kPi * s;
}

void difrotconf(const EvalContext& ec, double x, double& y, const ParVec& par) {
  difrotconf_at(difrotconf_weights(ec, par), ec, x, y, par);
}

RotWeights flowrot_weights(const EvalContext& ec, const ParVec& par) { return rot_weights(ec, par(4), 1); }

void flowrot_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double q = ec.z(2);
  const double s = par(6) * q, dr = par(5);
  const double a = par(6 + i), c = par(6 + n + i);
  const double u = x - c, st = ec.grid_step;
  const double d2 = (x - c) * (x - c);
  // The flow term: a unit-area Gaussian of width s at x = 0, whatever c_i is.
  const double g = gridline::gauss(s, x, st);
  const double sum = static_cast<double>(w.j0sq) * g + rotation_l1(w, par, n, dr, s, d2, u, st);
  y = background(par, x) + a / kPi * sum;
}

void flowrot(const EvalContext& ec, double x, double& y, const ParVec& par) {
  flowrot_at(flowrot_weights(ec, par), ec, x, y, par);
}

}  // namespace zarpel
