// Bessel functions of real order and the spherical Bessel functions built on them,
// for the rotation models. The method: the ratio J'_nu/J_nu from a continued fraction
// (CF1, evaluated by the modified Lentz algorithm) and a downward recurrence to a
// small order mu in [-1/2, 1/2]; at that order Y_mu and Y_mu+1 come from Temme's
// series (x < 2) or from Steed's complex continued fraction CF2 for p + iq =
// (J'_mu + iY'_mu)/(J_mu + iY_mu) (x >= 2); the Wronskian J Y' - J' Y = 2/(pi x) then
// fixes the scale of J, and Y is carried up to order nu by the upward recurrence.
// (Temme, J. Comput. Phys. 19 (1975) 324; Steed's method as in Barnett et al.,
// Comput. Phys. Commun. 8 (1974) 377; the formulation of Numerical Recipes, 2nd ed.,
// section 6.7.)
#include <algorithm>
#include <cmath>

#include "models/diffusion.h"
#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// Tolerances of the method. EPS is the single-precision literal 1e-10 widened to
// double, as the routine has always used it.
constexpr double kEps = static_cast<double>(1.0e-10f);  // 1.000000013351432e-10
constexpr double kFpmin = 1.0e-30;                     // stands in for 0 in Lentz's algorithm
constexpr int kMaxit = 10000;                          // iterations of each fraction or series
constexpr float kXmin = 2.0f;                          // Temme's series below, CF2 from here

// Chebyshev coefficients, in t = 8 mu^2 - 1 on [-1, 1], of
//   gam1(mu) = (1/G(1-mu) - 1/G(1+mu)) / (2 mu)   (7 terms, to about 1e-16),
//   gam2(mu) = (1/G(1-mu) + 1/G(1+mu)) / 2        (8 terms, to about 1e-16),
// computed for this program from the Gamma function by Gauss-Chebyshev quadrature
// (200 nodes); kept in single precision, as chebev sums them.
constexpr float kGam1[7] = {-1.142022680371169f,   6.516511267074002e-3f, 3.087090173080398e-4f,
                            -3.470626964324763e-6f, 6.943765979983141e-9f, 3.677993021256043e-11f,
                            -1.360367374303451e-13f};
constexpr float kGam2[8] = {1.843740587300906f,     -7.68528408447866e-2f,  1.271927136654210e-3f,
                            -4.971736704080243e-6f, -3.312612004258142e-8f, 2.423098877102348e-10f,
                            -1.704314467332324e-13f, -1.489919299046960e-15f};

}  // namespace

float chebev(const EvalContext& ec, float a, float b, const float* c, int m, float x) {
  if ((x - a) * (x - b) > 0.0f) ec.warn({"x not in range in chebev"});
  const float y = (2.0f * x - a - b) / (b - a);
  const float y2 = 2.0f * y;
  float d = 0.0f, dd = 0.0f;
  for (int j = m - 1; j >= 1; --j) {
    const float sv = d;
    d = y2 * d - dd + c[j];
    dd = sv;
  }
  return y * d - dd + 0.5f * c[0];
}

void beschb(const EvalContext& ec, double x, double& gam1, double& gam2, double& gampl, double& gammi) {
  const float t = static_cast<float>(8.0 * x * x - 1.0);
  gam1 = chebev(ec, -1.0f, 1.0f, kGam1, 7, t);
  gam2 = chebev(ec, -1.0f, 1.0f, kGam2, 8, t);
  gampl = gam2 - x * gam1;
  gammi = gam2 + x * gam1;
}

void bessjy(const EvalContext& ec, float xf, float xnuf, float& rj, float& ry, float& rjp, float& ryp) {
  if (xf <= 0.0f || xnuf < 0.0f) ec.warn({"bad arguments in bessjy"});
  const double x = xf, xnu = xnuf;
  // nl downward steps take nu to mu in [-1/2, 1/2]; for x >= 2 only as far as CF1
  // still converges quickly (nu near x).
  const int nl = xf < kXmin ? static_cast<int>(xnu + 0.5) : std::max(0, static_cast<int>(xnu - x + 1.5));
  const double xmu = xnu - nl;
  const double xmu2 = xmu * xmu;
  const double xi = 1.0 / x;
  const double xi2 = 2.0 * xi;
  const double w = xi2 / kPi;  // the Wronskian 2/(pi x)

  // CF1: f = J'_nu/J_nu by the modified Lentz algorithm; isign follows the sign of
  // J_nu through the denominators.
  int isign = 1;
  double h = xnu * xi;
  if (h < kFpmin) h = kFpmin;
  double b = xi2 * xnu, d = 0.0, c = h;
  int it = 1;
  for (; it <= kMaxit; ++it) {
    b += xi2;
    d = b - d;
    if (std::fabs(d) < kFpmin) d = kFpmin;
    c = b - 1.0 / c;
    if (std::fabs(c) < kFpmin) c = kFpmin;
    d = 1.0 / d;
    const double del = c * d;
    h *= del;
    if (d < 0.0) isign = -isign;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  if (it > kMaxit) ec.warn({"x too large in bessjy; try asymptotic expansion"});

  // Downward recurrence from nu to mu on unnormalised J and J'.
  double rjl = isign * kFpmin;
  double rjpl = h * rjl;
  const double rjl1 = rjl, rjp1 = rjpl;
  double fact = xnu * xi;
  for (int l = nl; l >= 1; --l) {
    const double rjtemp = fact * rjl + rjpl;
    fact -= xi;
    rjpl = fact * rjtemp - rjl;
    rjl = rjtemp;
  }
  if (rjl == 0.0) rjl = kEps;
  const double f = rjpl / rjl;  // J'_mu / J_mu

  double rjmu, rymu, rymup, ry1;
  if (xf < kXmin) {
    // Temme's series for Y_mu and Y_mu+1.
    const double x2 = 0.5 * x;
    const double pimu = kPi * xmu;
    const double fct = std::fabs(pimu) < kEps ? 1.0 : pimu / std::sin(pimu);
    double dl = -std::log(x2);
    double e = xmu * dl;
    const double fct2 = std::fabs(e) < kEps ? 1.0 : std::sinh(e) / e;
    double gam1, gam2, gampl, gammi;
    beschb(ec, xmu, gam1, gam2, gampl, gammi);
    double ff = 2.0 / kPi * fct * (gam1 * std::cosh(e) + gam2 * fct2 * dl);
    e = std::exp(e);
    double p = e / (gampl * kPi);
    double q = 1.0 / (e * kPi * gammi);
    const double pimu2 = 0.5 * pimu;
    const double fct3 = std::fabs(pimu2) < kEps ? 1.0 : std::sin(pimu2) / pimu2;
    const double r = kPi * pimu2 * fct3 * fct3;
    double cc = 1.0;
    dl = -x2 * x2;
    double sum = ff + r * q, sum1 = p;
    int i = 1;
    for (; i <= kMaxit; ++i) {
      ff = (i * ff + p + q) / (i * i - xmu2);
      cc *= dl / i;
      p /= i - xmu;
      q /= i + xmu;
      const double del = cc * (ff + r * q);
      sum += del;
      const double del1 = cc * p - i * del;
      sum1 += del1;
      if (std::fabs(del) < (1.0 + std::fabs(sum)) * kEps) break;
    }
    if (i > kMaxit) ec.warn({"bessy series failed to converge"});
    rymu = -sum;
    ry1 = -sum1 * xi2;
    rymup = xmu * xi * rymu - ry1;
    rjmu = w / (rymup - f * rymu);
  } else {
    // CF2 (Steed): p + iq by the modified Lentz algorithm in complex arithmetic.
    double a = 0.25 - xmu2;
    double p = -0.5 * xi, q = 1.0;
    const double br = 2.0 * x;
    double bi = 2.0;
    double fc = a * xi / (p * p + q * q);
    double cr = br + q * fc, ci = bi + p * fc;
    double den = br * br + bi * bi;
    double dr = br / den, di = -bi / den;
    double dlr = cr * dr - ci * di, dli = cr * di + ci * dr;
    double temp = p * dlr - q * dli;
    q = p * dli + q * dlr;
    p = temp;
    int i = 2;
    for (; i <= kMaxit; ++i) {
      a += 2 * (i - 1);
      bi += 2.0;
      dr = a * dr + br;
      di = a * di + bi;
      if (std::fabs(dr) + std::fabs(di) < kFpmin) dr = kFpmin;
      fc = a / (cr * cr + ci * ci);
      cr = br + cr * fc;
      ci = bi - ci * fc;
      if (std::fabs(cr) + std::fabs(ci) < kFpmin) cr = kFpmin;
      den = dr * dr + di * di;
      dr /= den;
      di /= -den;
      dlr = cr * dr - ci * di;
      dli = cr * di + ci * dr;
      temp = p * dlr - q * dli;
      q = p * dli + q * dlr;
      p = temp;
      if (std::fabs(dlr - 1.0) + std::fabs(dli) < kEps) break;
    }
    if (i > kMaxit) ec.warn({"cf2 failed in bessjy"});
    const double gam = (p - f) / q;
    rjmu = std::sqrt(w / ((p - f) * gam + q));
    rjmu = std::copysign(rjmu, rjl);
    rymu = rjmu * gam;
    rymup = rymu * (p + q / gam);
    ry1 = xmu * xi * rymu - rymup;
  }

  // Scale J and J' at nu; carry Y up from mu to nu.
  const double scale = rjmu / rjl;
  rj = static_cast<float>(rjl1 * scale);
  rjp = static_cast<float>(rjp1 * scale);
  for (int i = 1; i <= nl; ++i) {
    const double rytemp = (xmu + i) * xi2 * ry1 - rymu;
    rymu = ry1;
    ry1 = rytemp;
  }
  ry = static_cast<float>(rymu);
  ryp = static_cast<float>(xnu * xi * rymu - ry1);
}

// j_n = f J_{n+1/2}, y_n = f Y_{n+1/2}, f = sqrt(pi/2)/sqrt(x); the derivatives
// j_n' = f J' - j_n/(2x), y_n' = f Y' - y_n/(2x). All in single precision.
void sphbes(const EvalContext& ec, int n, float x, float& sj, float& sy, float& sjp, float& syp) {
  constexpr float kRootPiOver2 = 1.2533141f;  // sqrt(pi/2), 1.2533141374588013 in double
  if (n < 0 || x <= 0.0f) {
    ec.warn({"bad arguments in sphbes n , x: ", n, x});
  }
  const float order = static_cast<float>(n) + 0.5f;
  float rj, ry, rjp, ryp;
  bessjy(ec, x, order, rj, ry, rjp, ryp);
  const float factor = kRootPiOver2 / std::sqrt(x);
  sj = factor * rj;
  sy = factor * ry;
  sjp = factor * rjp - sj / (2.0f * x);
  syp = factor * ryp - sy / (2.0f * x);
}

}  // namespace zarpel
