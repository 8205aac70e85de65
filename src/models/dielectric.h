// Dielectric relaxation models: the loss eps''(f) of Havriliak-Negami (HN) and
// Cole-Cole (CC) processes, a conductivity power law, their temperature series
// (Vogel-Fulcher and Arrhenius), and models 50-52, which join an alpha process (HN)
// with a secondary beta process either as a plain sum or through the Williams ansatz
// computed from distributions of relaxation times.
//
// Units: x is the frequency f in Hz (models 53-57), omega = 2 pi f, relaxation times
// are given as decimal logarithms in the parameters. pi here is the double-precision
// value except where a single-precision one is named.
#pragma once

#include <iosfwd>

#include "models/context.h"
#include "input/state.h"

namespace zarpel {

// ------------------------------------------------------------ unit losses

// HN loss of unit strength: sin(g phi) / (1 + 2 u sin(a pi/2) + u^2)^(g/2), with
// u = (omega tau)^(1-a), phi = atan(u cos(a pi/2) / (1 + u sin(a pi/2))).
double hn_loss(double omega, double tau, double a, double g);
// CC loss of unit strength: u cos(a pi/2) / (1 + 2 u sin(a pi/2) + u^2).
double cc_loss(double omega, double tau, double a);

// ------------------------------------------------------------ models 53-57
// One call per point, never through the convolution.

// 53: p4 H(10^p1, p7, p8) + p5 C(10^p2, p9) + p6 C(10^p3, p10)
void hncc1cc2(const EvalContext& ec, double x, double& y, const ParVec& par);
// 54: p3 H(10^p1, p5, p6) + p4 C(10^p2, p7)
void hncc(const EvalContext& ec, double x, double& y, const ParVec& par);
// 57: 10^p1 x^p2 + p5 C(10^p3, p7) + p6 C(10^p4, p8); the power law is on x itself.
void plcc1cc2(const EvalContext& ec, double x, double& y, const ParVec& par);
// 55, function i = ec.i = 1..10 at the temperature T = z(i,1) = ec.z(1):
// tau_HN = 10^p1 exp(p2 p3/(T - p2)), tau_CC = 10^p4 exp(p5/T);
// y = p(5+i) H(tau_HN, p(25+i), p(35+i)) + p(15+i) C(tau_CC, p(45+i)).
// A series over S > 10 temperatures has blocks of S slots (models/layout.h):
// p(5+i), p(5+S+i), ..., p(5+4S+i). A function index outside 1..max(10, S) leaves y
// unchanged.
void hncct(const EvalContext& ec, double x, double& y, const ParVec& par);
// 56, function i = 1..10 at T = z(i,1): 55's HN and first CC term with
// (Delta eps, a) = (p(15+i), p(45+i)), plus p(55+i) C(10^p76 exp(p77/T), p(65+i)); over
// S > 10 temperatures p(5+5S+i) C(10^p(5+7S+1) exp(p(5+7S+2)/T), p(5+6S+i)).
void hncc1cc2t(const EvalContext& ec, double x, double& y, const ParVec& par);

// ------------------------------------------------------------ models 50-52

// hn(j) = H(2 pi f(j); tau, a, g), j = 1..n (into w.hn).
void hnf(DielWork& w, double tau, double a, double g);
// out(j) = C(2 pi f(j); tau, a).
void ccf(DielWork& w, double tau, double a, double* out);
// A Gaussian in ln tau on the grid t(j) = 1/(2 pi f(j)) (double 2 pi, into w.t):
// g(j) = exp(-((ln t(j) - ln tau)/sigma)^2) / (sigma sqrt(pi)).
void gtaucc(DielWork& w, double tau, double sigma, double* g);
// The distribution of relaxation times g on t(j) = 1/(2 pi_single f(j)) (into w.t)
// that reproduces the loss eps(j): 100 passes of the correction 0.3 (eps - ecalc),
// never driving g negative. When the loss at its peak is not reached within 1 %, the
// report "PROBLEM IN gTAU!!!!!!!!" goes to `screen` and Problemeps.dat is written to
// the working directory; the computation goes on. Returns true when converged.
bool gtau(DielWork& w, const double* eps, double* g, std::ostream& screen);
// The Williams product: the loss of phi_alpha(t) phi_beta(t) from the distributions
// ga, gb on the grid w.t (long to short times), into betaeff.
void gbeff(DielWork& w, const double* ga, const double* gb, double* betaeff);
// Chains the above by mode (0: HN x CC, 1: HN x Gaussian, 3: HN + CC) and forms
// eps(j) = p4 (p5 hn(j) + (1 - p5) betaeff(j)).
void calcbeta(DielWork& w, int mode, const ParVec& par, std::ostream& screen);

// Models 50-52, function 1. The loaded x and y are decimal logarithms: the loss is
// computed at the linear frequencies 10^x of the points in range and the model value
// is log10 of the loss, so data and model meet in log-log space. At the first point
// (k = imin(1)) the whole curve is computed into w.epscalc; every point reads it.
// A negative loss prints "ERROR in die.for" and the point, and stops (status 1); a
// range of more than 500 points, and fewer than 3 for the Williams models 50 and 51,
// are refused the same way. Works in ec.cache.diel; messages go to ec.screen().
void dielimg(const EvalContext& ec, int mod, int k, const CurveData& data, double& y, const ParVec& par);

}  // namespace zarpel
