// Model library: the dispatcher from model numbers to model routines, the line
// shapes and simple models, the resolution convolution and the guarded arithmetic.
//
// Every model reads fixed positions of the one parameter vector shared by all
// functions (`par(1..npar)`); multi-function models also receive the function index.
#pragma once

#include <iosfwd>

#include "setup/state.h"

namespace zarpel {

// The model value at point k of function i, written to y. A model number without a
// routine (or a combination the dispatcher defines no value for) leaves y as the
// caller set it. For a convolved function ("c"/"cf") the call with k = imin(i) must
// come first after any change of par: it refills the grid cache.
void functions(int k, int i, const FitSetup& setup, const CurveData& data, ModelCache& cache,
               ParVec& par, double& y);

// The values at points kfirst..klast of function i into y[0 .. klast-kfirst]: the same
// values, and the same effects on the cache and on par, as calling `functions` for
// k = kfirst, kfirst+1, ..., klast in this order (a point without a value keeps what
// its y held). The model number is looked up once, and the point loop evaluates the
// model without a call per point: the misfit uses this form.
void functions_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, ParVec& par, double* y);

// `conv`: the discrete convolution sum at point k of function i (see models/conv.cpp).
void conv(int i, const ModelCache& cache, int k, const CurveData& data, double& y, const ParVec& par,
          int opfit);

// Line-shape primitives (unit area; pi from the single-precision constants).
double dlorentz(double c, double w, double x);
double dgauss(double c, double s, double x);
double dvoigt(double c, double s, double g, double x);
double ddelta(double c, double w, double x);
int fact(int n);

// Guarded arithmetic.
double dquot0(double a, double b);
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

// The model routines (x, y, npar, par) and (i, x, y, npar, par).
void poli(double x, double& y, int npar, const ParVec& par);
void gauss(double x, double& y, int npar, const ParVec& par);
void gaussl(double x, double& y, int npar, const ParVec& par);
// `lorentz` stops the run (message, then Stop status 1) when npar is not 18; the
// message goes to `screen`, or to std::cerr in the four-argument form. The
// dispatcher passes the run's terminal (cache.pf) when there is one.
void lorentz(double x, double& y, int npar, const ParVec& par);
void lorentz(double x, double& y, int npar, const ParVec& par, std::ostream& screen);
void l2(int i, double x, double& y, int npar, const ParVec& par);
void kww(int i, double x, double& y, int npar, const ParVec& par);
void lll(int i, double x, double& y, int npar, const ParVec& par);
void gll(int i, double x, double& y, int npar, const ParVec& par);
void kink(int i, double x, double& y, int npar, ParVec& par);  // writes c back into par
void dll(int i, double x, double& y, int npar, const ParVec& par);
void gvv(int i, double x, double& y, int npar, const ParVec& par);
void sebtest(int i, double x, double& y, int npar, const ParVec& par);
void lxlxl(int i, double x, double& y, int npar, const ParVec& par);
void test(int i, double x, double& y, int npar, const ParVec& par);

}  // namespace zarpel
