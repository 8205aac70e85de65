// The complex permittivity models 58-60 (see models/permittivity.h for the formula,
// its sources and the parameter layout).
#include "models/permittivity.h"

#include <cmath>

#include "core/constants.h"

namespace zarpel {

namespace {

constexpr double kTwoPi = 2.0 * kPi;  // omega = 2 pi f

// cos and sin of n pi/2, exact where n is a whole number: the phase of i^n. The dc
// conduction (n = 1) must leave eps' and eps''_der at exactly 0, not at cos(pi/2) =
// 6e-17 times a conductivity term that may be 1e10 at low frequency.
void quarter_turns(double n, double& c, double& s) {
  if (n == std::floor(n) && std::fabs(n) < 1e6) {
    const long m = static_cast<long>(n) % 4;
    const int q = static_cast<int>(m < 0 ? m + 4 : m);
    static constexpr double kc[4] = {1.0, 0.0, -1.0, 0.0};
    static constexpr double ks[4] = {0.0, 1.0, 0.0, -1.0};
    c = kc[q];
    s = ks[q];
    return;
  }
  c = std::cos(n * kPi / 2.0);
  s = std::sin(n * kPi / 2.0);
}

}  // namespace

// 1/(1 + z)^g with z = (i omega tau)^(1-a) = u (sin(a pi/2) + i cos(a pi/2)),
// u = (omega tau)^(1-a). With 1 + z = r e^(i phi): the term is r^-g e^(-i g phi), so
// eps' = r^-g cos(g phi) and eps'' = r^-g sin(g phi). Its derivative,
// d/d ln omega = -g (1 - a) z/(1 + z) times the term.
PermParts hn_unit(double omega, double tau, double a, double g) {
  const double u = std::pow(omega * tau, 1.0 - a);
  const double sa = std::sin(a * kPi / 2.0), ca = std::cos(a * kPi / 2.0);
  const double zr = u * sa, zi = u * ca;
  const double wr = 1.0 + zr, wi = zi;
  const double phi = std::atan2(wi, wr);
  const double m = std::pow(wr * wr + wi * wi, -g / 2.0);  // r^-g
  PermParts p;
  p.re = m * std::cos(g * phi);
  p.im = m * std::sin(g * phi);
  // z/(1 + z) = z conj(w)/|w|^2, times the term re - i im.
  const double w2 = wr * wr + wi * wi;
  const double qr = (zr * wr + zi * wi) / w2, qi = (zi * wr - zr * wi) / w2;
  const double tr = qr * p.re + qi * p.im;  // Re(q (re - i im))
  p.dre = -g * (1.0 - a) * tr;
  return p;
}

// (sigma0/(eps0 omega))^s times i^(-s): eps' = v cos(s pi/2), eps'' = v sin(s pi/2); a
// power of omega^(-s), so d/d ln omega = -s times the term.
PermParts conduction(double omega, double sigma0, double s) {
  PermParts p;
  if (!(sigma0 > 0.0)) return p;
  const double v = std::pow(sigma0 / (kEps0 * omega), s);
  double c = 0.0, sn = 0.0;
  quarter_turns(s, c, sn);
  p.re = v * c;
  p.im = v * sn;
  p.dre = -s * p.re;
  return p;
}

// A (i f/1 Hz)^(-lambda) = A f^(-lambda) (cos(lambda pi/2) - i sin(lambda pi/2)).
PermParts electrode(double f, double amp, double lambda) {
  PermParts p;
  if (amp == 0.0) return p;
  const double v = amp * std::pow(f, -lambda);
  double c = 0.0, sn = 0.0;
  quarter_turns(lambda, c, sn);
  p.re = v * c;
  p.im = v * sn;
  p.dre = -lambda * p.re;
  return p;
}

PermParts permittivity(double f, const ParVec& par) {
  const double omega = kTwoPi * f;
  PermParts e = conduction(omega, std::pow(10.0, par(2)), par(3));
  const PermParts ep = electrode(f, par(4), par(5));
  e.re += par(1) + ep.re;
  e.im += ep.im;
  e.dre += ep.dre;
  for (int k = 0; k < kPermTerms; ++k) {
    const int q = 6 + 4 * k;
    const double de = par(q);
    if (de == 0.0) continue;  // a term left out reads none of its other parameters
    const PermParts h = hn_unit(omega, std::pow(10.0, par(q + 1)), par(q + 2), par(q + 3));
    e.re += de * h.re;
    e.im += de * h.im;
    e.dre += de * h.dre;
  }
  return e;
}

void epsre(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) { y = permittivity(x, par).re; }

void epsim(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) { y = permittivity(x, par).im; }

void epsder(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  y = -(kPi / 2.0) * permittivity(x, par).dre;
}

}  // namespace zarpel
