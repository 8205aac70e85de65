// The ordinary fitting models (numbers 100-103, 110, 114-117, 122-125), the unit-area
// line-shape primitives they share, and the guarded arithmetic.
//
// Every model reads fixed positions of the whole parameter vector (p1 = par(1), ...);
// the multi-function models take the rest of their parameters from positions chosen
// by the function index i. None of them allocates or keeps state; `kink` alone
// writes one derived value back into the vector. The model bodies are inline in
// models/detail.h, where the dispatcher's point loops use them without a call.
#include <cmath>
#include <iostream>

#include "models/detail.h"
#include "models/models.h"
#include "setup/textrec.h"

namespace zarpel {

// ------------------------------------------------------------ guarded arithmetic
//
// Each guard compares directly, so a NaN argument fails every test and falls
// through to the plain operation (NaN in, NaN out).

double dquot0(double a, double b) { return model_detail::dquot0(a, b); }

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

// ------------------------------------------------------------ line-shape primitives
// (bodies and their formulas in models/detail.h)

double dlorentz(double c, double w, double x) { return model_detail::dlorentz(c, w, x); }
double dgauss(double c, double s, double x) { return model_detail::dgauss(c, s, x); }
double dvoigt(double c, double s, double g, double x) { return model_detail::dvoigt(c, s, g, x); }
double ddelta(double c, double w, double x) { return model_detail::ddelta(c, w, x); }

// 2*3*...*n in 32-bit integers; 1 for n <= 1. Past 12! the product wraps around
// (computed unsigned, so the wrap is defined).
int fact(int n) {
  unsigned int f = 1;
  for (int m = 2; m <= n; ++m) f *= static_cast<unsigned int>(m);
  return static_cast<int>(f);
}

// ------------------------------------------------------------ models
// (bodies and their formulas in models/detail.h)

void poli(double x, double& y, int /*npar*/, const ParVec& par) { model_detail::poli(x, y, par); }
void gauss(double x, double& y, int /*npar*/, const ParVec& par) { model_detail::gauss(x, y, par); }
void gaussl(double x, double& y, int /*npar*/, const ParVec& par) { model_detail::gaussl(x, y, par); }

// Any npar but 18 is a par file written for another model: the message goes to
// `screen` and the run stops.
void lorentz(double x, double& y, int npar, const ParVec& par, std::ostream& screen) {
  if (npar != 18) {
    rec::write_free(screen, {"Are you sure that you are fitting lorentzians???"});
    throw Stop{1, ""};
  }
  model_detail::lorentz(x, y, par);
}

// The same with the message on std::cerr (callers without a terminal).
void lorentz(double x, double& y, int npar, const ParVec& par) { lorentz(x, y, npar, par, std::cerr); }

void l2(int i, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::l2(i, x, y, par); }
void kww(int i, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::kww(i, x, y, par); }
void kink(int i, double x, double& y, int /*npar*/, ParVec& par) { model_detail::kink(i, x, y, par); }
void lll(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::lll(x, y, par); }
void gll(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::gll(x, y, par); }
void dll(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::dll(x, y, par); }
void sebtest(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::sebtest(x, y, par); }
void lxlxl(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::lxlxl(x, y, par); }
void gvv(int /*i*/, double x, double& y, int /*npar*/, const ParVec& par) { model_detail::gvv(x, y, par); }

// y = p1 (not reachable through a model number).
void test(int /*i*/, double /*x*/, double& y, int /*npar*/, const ParVec& par) { y = par(1); }

}  // namespace zarpel
