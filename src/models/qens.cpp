// QENS models 150-156 with parameters in physical units (see models/qens.h).
#include "models/qens.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "models/gridlines.h"
#include "models/layout.h"
#include "models/models.h"
#include "core/constants.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// Function i has parameters in blocks of s slots (models/layout.h).
inline bool served(int i, int s) { return i >= 1 && i <= s; }

inline double background(const ParVec& p, double x) { return p(1) + p(2) * x + p(3) * x * x; }

// hbar in (unit of x) ps.
inline double hbar_x(const EvalContext& ec) { return kHbarMeVps * ec.energy; }

// The unit-area Lorentzian of half width g at u = x - c, times pi (gridline::lor takes
// lines narrower than the convolution grid's step over the grid point's share).
inline double lor(double g, double u, double step) { return gridline::lor(g, u * u, u, step); }

// (1 - sin z / z) without the cancellation of small z: z^2/6 - z^4/120 + z^6/5040 - ...
double one_minus_sinc(double z) {
  const double z2 = z * z;
  if (z2 < 1e-3) return z2 / 6.0 * (1.0 - z2 / 20.0 * (1.0 - z2 / 42.0 * (1.0 - z2 / 72.0)));
  return 1.0 - std::sin(z) / z;
}

// The spectrum of the jump-diffusion models 150-153: an elastic fraction e (added by
// the dispatcher) and a Lorentzian of half width g (meV) for the rest.
inline void jump_line(const EvalContext& ec, double x, double& y, const ParVec& par, double g_mev) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return;
  const double a = par(5 + i), e = par(5 + n + i), c = par(5 + 2 * n + i);
  y = background(par, x) + a * (1.0 - e) / kPi * lor(g_mev * ec.energy, x - c, ec.grid_step);
}

}  // namespace

// ------------------------------------------------------------ width laws

double fick_width(double d, double q) { return kHbarMeVps * d * q * q; }

double chudley_elliott_width(double d, double tau, double q) {
  if (tau == 0.0) return fick_width(d, q);
  const double l = std::sqrt(6.0 * std::fabs(d * tau));
  return kHbarMeVps / tau * one_minus_sinc(q * l);
}

double singwi_sjolander_width(double d, double tau, double q) {
  const double dq2 = d * q * q;
  return kHbarMeVps * dq2 / (1.0 + dq2 * tau);
}

double hall_ross_width(double d, double tau, double q) {
  if (tau == 0.0) return fick_width(d, q);
  return kHbarMeVps / tau * -std::expm1(-d * q * q * tau);
}

bool model_has_width(int mod) { return mod >= 150 && mod <= 154; }

bool model_width(int i, const FitSetup& setup, const CurveData& data, const ParVec& par, double& width) {
  if (data.nzi(i) < 2) return false;
  const double d = par(4), tau = par(5), q = data.z(i, 2);
  double g = 0.0;
  switch (setup.fn(i).opfit) {
    case 150: g = fick_width(d, q); break;
    case 151: g = chudley_elliott_width(d, tau, q); break;
    case 152: case 154: g = singwi_sjolander_width(d, tau, q); break;  // 154: D and tau0
    case 153: g = hall_ross_width(d, tau, q); break;
    default: return false;
  }
  width = g * setup.qens.energy;
  return true;
}

// ------------------------------------------------------------ 150-153

void fick(const EvalContext& ec, double x, double& y, const ParVec& par) {
  jump_line(ec, x, y, par, fick_width(par(4), ec.z(2)));
}
void chudley(const EvalContext& ec, double x, double& y, const ParVec& par) {
  jump_line(ec, x, y, par, chudley_elliott_width(par(4), par(5), ec.z(2)));
}
void singwi(const EvalContext& ec, double x, double& y, const ParVec& par) {
  jump_line(ec, x, y, par, singwi_sjolander_width(par(4), par(5), ec.z(2)));
}
void hallross(const EvalContext& ec, double x, double& y, const ParVec& par) {
  jump_line(ec, x, y, par, hall_ross_width(par(4), par(5), ec.z(2)));
}

ElasticLine jump_elastic(const EvalContext& ec, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return {};
  return {par(5 + i) * par(5 + n + i), par(5 + 2 * n + i), par(5 + i)};
}

// ------------------------------------------------------------ 154, water

SeriesWeights teixeira_weights(const EvalContext& ec, const ParVec& par) { return series_weights(ec, par(7)); }

void teixeira_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!w.serve) return;
  const int i = ec.i, n = slots(ec);
  const double hb = hbar_x(ec);
  const double gt = singwi_sjolander_width(par(4), par(5), ec.z(2)) * ec.energy;
  const double rot = hb / (6.0 * par(6));  // hbar D_r, D_r = 1/(6 tau1)
  const double a = par(7 + i), e = par(7 + n + i), c = par(7 + 2 * n + i);
  const double u = x - c, st = ec.grid_step;
  double s = 0.0;
  for (int l = 0; l <= w.lmax; ++l) s += w.w[static_cast<std::size_t>(l)] * lor(gt + l * (l + 1.0) * rot, u, st);
  y = background(par, x) + a * (1.0 - e) / kPi * s;
}

ElasticLine teixeira_elastic(const EvalContext& ec, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return {};
  return {par(7 + i) * par(7 + n + i), par(7 + 2 * n + i), par(7 + i)};
}

// ------------------------------------------------------------ 155, inside a sphere

namespace {

// N(x) = l j_l(x) - x j_(l+1)(x) = x j_l'(x), since j_l' = (l/x) j_l - j_(l+1): for
// x > 0 its zeros are those of j_l'.
double sphere_root_function(int l, double x) {
  const auto ul = static_cast<unsigned>(l);
  return l * std::sph_bessel(ul, x) - x * std::sph_bessel(ul + 1, x);
}

struct RootTable {
  std::array<double, (kSphereL + 1) * kSphereN> x{};
  RootTable() {
    for (int l = 0; l <= kSphereL; ++l) {
      // Below x = l the function keeps the sign of its small-x form (no root of j_l'
      // lies below sqrt(l (l + 1)) > l); the roots are more than 2 apart.
      constexpr double kScan = 0.5;
      double a = std::max(0.1, static_cast<double>(l));
      double fa = sphere_root_function(l, a);
      int n = 0;
      while (n < kSphereN) {
        const double b = a + kScan;
        const double fb = sphere_root_function(l, b);
        if ((fa < 0.0) != (fb < 0.0)) {
          // Illinois false position on [a, b] to the last bits.
          double lo = a, hi = b, flo = fa, fhi = fb;
          int side = 0;
          double r = lo;
          for (int it = 0; it < 100; ++it) {
            r = (lo * fhi - hi * flo) / (fhi - flo);
            if (!(r > lo && r < hi)) r = 0.5 * (lo + hi);
            const double fr = sphere_root_function(l, r);
            if (fr == 0.0 || hi - lo < 4e-16 * hi) break;
            if ((fr < 0.0) == (flo < 0.0)) {
              lo = r, flo = fr;
              if (side == -1) fhi *= 0.5;
              side = -1;
            } else {
              hi = r, fhi = fr;
              if (side == 1) flo *= 0.5;
              side = 1;
            }
          }
          x[static_cast<std::size_t>(l * kSphereN + n)] = r;
          ++n;
        }
        a = b, fa = fb;
      }
    }
  }
};

const RootTable& root_table() {
  static const RootTable t;
  return t;
}

// A_ln(z) of Volino and Dianoux (1980) for l, x = x_ln, z = qa, with j_l(z) and
// j_(l+1)(z) given:
//   A_ln = 6 x^2 / (x^2 - l(l+1)) [ (z j_(l+1)(z) - l j_l(z)) / (z^2 - x^2) ]^2.
// At z = x both brackets vanish; there the bracket's limit N'(x) / (2x) is taken, with
// N'(z) = (z - l^2/z) j_l(z) - j_(l+1)(z).
double sphere_weight(int l, double x, double z, double jl, double jl1) {
  const double ll = l * (l + 1.0);
  double b = 0.0;
  if (std::fabs(z - x) < 1e-7 * x) {
    b = ((z - l * l / z) * jl - jl1) / (2.0 * x);
  } else {
    b = (z * jl1 - l * jl) / ((z - x) * (z + x));
  }
  return 6.0 * x * x / (x * x - ll) * b * b;
}

}  // namespace

double sphere_root(int l, int n) { return root_table().x[static_cast<std::size_t>(l * kSphereN + n - 1)]; }

double sphere_eisf(double qa) {
  const double z = std::fabs(qa);
  double v = 0.0;
  if (z < 1.0) {
    // Below 1 the closed form loses up to 1e-16/z^2 to cancellation; the series
    // 3 j1(z)/z = sum_k (-1)^k 3 z^(2k) / (2^k k! (2k+3)!!) (term ratio
    // -z^2 / (2 (k+1) (2k+5))) reaches rounding within 12 terms.
    double term = 1.0;
    for (int k = 0; k < 20 && term != 0.0; ++k) {
      v += term;
      term *= -z * z / (2.0 * (k + 1) * (2.0 * k + 5.0));
      if (std::fabs(term) < 1e-18) break;
    }
  } else {
    v = 3.0 * (std::sin(z) / z - std::cos(z)) / (z * z);
  }
  return v * v;
}

SphereTerms sphere_terms(const EvalContext& ec, const ParVec& par) {
  SphereTerms t;
  if (!served(ec.i, slots(ec))) return t;
  t.serve = true;
  const double a = par(4), d = par(5);
  const double z = std::fabs(ec.z(2) * a);
  const double a0 = sphere_eisf(z);
  if (z == 0.0 || a == 0.0) return t;  // all elastic
  std::array<double, kSphereL + 3> j{};
  sph_jn_all(z, kSphereL + 1, j.data());
  // Weight of order l over all n (Lommel's integral of j_l^2 over the sphere):
  // (2l+1) 3/2 [j_l^2 - j_(l-1) j_(l+1)], j_(-1)(z) = cos(z)/z; for l = 0 less A0.
  auto order_weight = [&](int l) {
    const double jm = l == 0 ? std::cos(z) / z : j[static_cast<std::size_t>(l - 1)];
    const double jl = j[static_cast<std::size_t>(l)], jp = j[static_cast<std::size_t>(l + 1)];
    const double w = (2.0 * l + 1.0) * 1.5 * (jl * jl - jm * jp);
    return l == 0 ? w - a0 : w;
  };
  double rest = 1.0 - a0;
  int lmax = kSphereL;
  for (int l = 0; l <= kSphereL; ++l) {
    rest -= order_weight(l);
    if (rest < 0.5 * kQensSeriesTail) {
      lmax = l;
      break;
    }
  }
  const double budget = 0.5 * kQensSeriesTail / (lmax + 1.0);
  const double scale = hbar_x(ec) * d / (a * a);  // width of x_ln = 1
  double kept = 0.0;
  for (int l = 0; l <= lmax && t.n < kMaxSphereTerms; ++l) {
    const double total = order_weight(l);
    double part = 0.0;
    for (int n = 1; n <= kSphereN && t.n < kMaxSphereTerms; ++n) {
      if (total - part < budget) break;
      const double x = sphere_root(l, n);
      const double w = (2.0 * l + 1.0) *
                       sphere_weight(l, x, z, j[static_cast<std::size_t>(l)], j[static_cast<std::size_t>(l + 1)]);
      t.w[static_cast<std::size_t>(t.n)] = w;
      t.width[static_cast<std::size_t>(t.n)] = scale * x * x;
      ++t.n;
      part += w;
    }
    kept += part;
  }
  t.left_out = std::max(0.0, 1.0 - a0 - kept);
  if (t.left_out > kQensSeriesTail) {
    ec.warn({"WARNING: model 155, function", ec.i, ": the sphere series at q a =", z, "leaves out", t.left_out,
             "of its weight (more orders or roots than it holds)"});
  }
  return t;
}

void sphere_at(const SphereTerms& t, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!t.serve) return;
  const int i = ec.i, n = slots(ec);
  const double a = par(6 + i), c = par(6 + n + i), f = par(6);
  const double u = x - c, st = ec.grid_step;
  double s = 0.0;
  for (int k = 0; k < t.n; ++k) s += t.w[static_cast<std::size_t>(k)] * lor(t.width[static_cast<std::size_t>(k)], u, st);
  y = background(par, x) + a * (1.0 - f) / kPi * s;
}

ElasticLine sphere_elastic(const EvalContext& ec, const ParVec& par) {
  const int i = ec.i, n = slots(ec);
  if (!served(i, n)) return {};
  const double f = par(6);
  return {par(6 + i) * (f + (1.0 - f) * sphere_eisf(ec.z(2) * par(4))), par(6 + n + i), par(6 + i)};
}

// ------------------------------------------------------------ 156, N sites on a circle

namespace {

// The number of sites p6 as the model reads it: rounded, 2..kMaxSites.
int sites(const EvalContext& ec, double p) {
  const double r = std::nearbyint(p);
  if (!(r >= 2.0 && r <= kMaxSites)) {
    const int n = !(r >= 2.0) ? 2 : kMaxSites;
    ec.warn({"WARNING: model 156: the number of sites", p, "is outside 2 to", kMaxSites, "; it is taken as", n});
    return n;
  }
  return static_cast<int>(r);
}

inline double j0(double z) { return std::fabs(z) < 1e-4 ? 1.0 - z * z / 6.0 : std::sin(z) / z; }

// B_m(qr) = (1/n) sum_p j0(2 q r sin(pi p/n)) cos(2 pi m p/n), p = 1..n.
double circle_weight(int n, int m, double qr) {
  double s = 0.0;
  for (int p = 1; p <= n; ++p)
    s += j0(2.0 * qr * std::sin(kPi * p / n)) * std::cos(2.0 * kPi * m * static_cast<double>(p) / n);
  return s / n;
}

}  // namespace

double circle_eisf(int n, double qr) { return circle_weight(n, 0, qr); }

CircleTerms circle_terms(const EvalContext& ec, const ParVec& par) {
  CircleTerms t;
  if (!served(ec.i, slots(ec))) return t;
  t.serve = true;
  const int n = sites(ec, par(6));
  const double qr = ec.z(2) * par(4);
  const double rate = 2.0 * hbar_x(ec) / par(5);  // 2 hbar / tau
  for (int m = 1; m < n; ++m) {
    const double s = std::sin(kPi * m / n);
    t.w[static_cast<std::size_t>(t.n)] = circle_weight(n, m, qr);
    t.width[static_cast<std::size_t>(t.n)] = rate * s * s;
    ++t.n;
  }
  return t;
}

void circle_at(const CircleTerms& t, const EvalContext& ec, double x, double& y, const ParVec& par) {
  if (!t.serve) return;
  const int i = ec.i, n = slots(ec);
  const double a = par(7 + i), c = par(7 + n + i), f = par(7);
  const double u = x - c, st = ec.grid_step;
  double s = 0.0;
  for (int k = 0; k < t.n; ++k) s += t.w[static_cast<std::size_t>(k)] * lor(t.width[static_cast<std::size_t>(k)], u, st);
  y = background(par, x) + a * (1.0 - f) / kPi * s;
}

ElasticLine circle_elastic(const EvalContext& ec, const ParVec& par) {
  const int i = ec.i, s = slots(ec);
  if (!served(i, s)) return {};
  const double f = par(7);
  const double qr = ec.z(2) * par(4);
  const double r = std::nearbyint(par(6));
  const int n = r >= 2.0 && r <= kMaxSites ? static_cast<int>(r) : (r >= 2.0 ? kMaxSites : 2);
  return {par(7 + i) * (f + (1.0 - f) * circle_eisf(n, qr)), par(7 + s + i), par(7 + i)};
}

}  // namespace zarpel
