// Diffusion and rotation models (111-113, 118-121) and the spherical Bessel functions
// they use.
//
// Quasi-elastic spectra in energy transfer x, fitted together: function i is the
// spectrum at momentum transfer q = z(i,2). Shared parameters (widths, diffusion
// coefficients, radius) sit at fixed positions; amplitude A_i, centre c_i and elastic
// fractions are picked by i from blocks of nine slots (the positions below), or of S
// slots in a fit over S > 9 spectra (models/layout.h). Every model is
//   y = p1 + p2 x + p3 x^2 + (A_i/pi) [bracket],  pi = 3.141592653589793,
// with the unnormalised Lorentzian L(W) = W / ((x - c_i)^2 + W^2). D q^2 is used as a
// width in the unit of x directly. For i outside the blocks, y is left alone.
//
// The rotation models weight their Lorentzians by j_l(u)^2 with u = q R rounded to
// single precision, in single precision as the program has always computed them.
// Those weights depend on the function and the parameters only: the models are split
// into `<name>_weights` (once per function and sweep) and `<name>_at` (per point),
// and `<name>` is the two in one. The weights warn "ERROR. x=0. Rgir,q: " with R and
// q (ec.warn) before each Bessel call with u = 0.
#pragma once

#include <array>

#include "models/context.h"
#include "input/state.h"

namespace zarpel {

// ------------------------------------------------------------ Bessel functions
// Single-precision interface, as the rotation models use them. Bad arguments add
// their message to the warnings of the sweep (ec.warn); the computation goes on with
// the same arguments.

// Spherical Bessel functions j_n(x), y_n(x) and their derivatives, from the Bessel
// functions of order n + 1/2. n >= 0, x > 0.
void sphbes(const EvalContext& ec, int n, float x, float& sj, float& sy, float& sjp, float& syp);

// J_nu(x), Y_nu(x) and their derivatives for x > 0, nu >= 0: Steed's continued
// fractions, with Temme's series for Y at x < 2; double arithmetic inside.
void bessjy(const EvalContext& ec, float x, float xnu, float& rj, float& ry, float& rjp, float& ryp);

// The Gamma-function terms of Temme's series for |x| <= 1/2:
// gam1 = (1/G(1-x) - 1/G(1+x))/(2x), gam2 = (1/G(1-x) + 1/G(1+x))/2,
// gampl = 1/G(1+x), gammi = 1/G(1-x).
void beschb(const EvalContext& ec, double x, double& gam1, double& gam2, double& gampl, double& gammi);

// Sum of the Chebyshev series c[0]/2 + sum c[k] T_k(y), y = (2x - a - b)/(b - a),
// of m coefficients, by Clenshaw's recurrence (single precision).
float chebev(const EvalContext& ec, float a, float b, const float* c, int m, float x);

// ------------------------------------------------------------ translational diffusion

// 111: y = B + (A_i/pi) (f_i L(D q^2) + (1 - f_i) L(W0)); W0 = p4, D = p5,
// A_i, f_i, c_i = p(5+i), p(14+i), p(23+i).
void dif(const EvalContext& ec, double x, double& y, const ParVec& par);
// 118: y = B + (A_i/pi) (f_i L(G) + (1 - f_i) L(G + Wc)); G = p5 q^2, Wc = p4,
// A_i, f_i, c_i = p(5+i), p(14+i), p(23+i).
void dif1conf(const EvalContext& ec, double x, double& y, const ParVec& par);
// 119: y = B + (A_i/pi) (e1 e2 L(G) + (1-e1) e2 L(G+Wa) + e1 (1-e2) L(G+Wb)
//                        + (1-e1)(1-e2) L(G+Wa+Wb)); G = p6 q^2, Wa = p4, Wb = p5,
// A_i, e1, e2, c_i = p(6+i), p(15+i), p(24+i), p(33+i).
void dif2conf(const EvalContext& ec, double x, double& y, const ParVec& par);

// ------------------------------------------------------------ rotation


// The Bessel weights of one function: j0(u)^2 and j_l(u)^2, l = 1..lmax, in single
// precision; serve is false for functions outside the parameter blocks.
struct RotWeights {
  bool serve = false;
  float j0sq = 0.0f;
  std::array<float, kMaxL + 1> jlsq{};  // jlsq[l], l = 1..lmax
};

// u = q R rounded to single precision, and the weights for l = 1..lmax.
RotWeights rot_weights(const EvalContext& ec, double radius, int lmax);

// 112: y = B + (A_i/pi) (j0^2 L(G) + 3 j1^2 L(W1)); G = p6 q^2, R = p4, Dr = p5,
// W1 = 2 Dr / (1 + 2 Dr tau)^beta + G with tau = p25 and beta = p26 in single
// precision; A_i, c_i = p(6+i), p(15+i).
RotWeights difrot_weights(const EvalContext& ec, const ParVec& par);
void difrot_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
void difrot(const EvalContext& ec, double x, double& y, const ParVec& par);

// 113: y = B + (A_i/pi) (j0^2 L(G) + S); G = p6 q^2, R = p4, Dr = p5, a = p25;
// a = 1: S = 3 j1^2 L(2 Dr + G); otherwise S = j1^2 L(2 Dr + G) + 2 j1^2 L(Dr + a Dr + G).
// A_i, c_i = p(6+i), p(15+i).
RotWeights difrota_weights(const EvalContext& ec, const ParVec& par);
void difrota_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
void difrota(const EvalContext& ec, double x, double& y, const ParVec& par);

// 120: every Lorentzian L(W) of difrot (tau = 0, l = 1..6) becomes e L(W) + (1-e) L(W+Wc);
// G = p7 q^2, R = p4, Dr = p5, Wc = p6; A_i, e_i, c_i = p(7+i), p(16+i), p(25+i).
RotWeights difrotconf_weights(const EvalContext& ec, const ParVec& par);
void difrotconf_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
void difrotconf(const EvalContext& ec, double x, double& y, const ParVec& par);

// 121: y = B + (A_i/pi) (j0^2 G + 3 j1^2 L(W1)); s = v q (v = p6),
// G = exp(-x^2/(2 s^2)) / (s sqrt(2 pi)) centred at 0, W1 = 2 Dr/(1 + 2 Dr tau)^beta + s;
// R = p4, Dr = p5, tau = p25, beta = p26; A_i, c_i = p(6+i), p(15+i).
RotWeights flowrot_weights(const EvalContext& ec, const ParVec& par);
void flowrot_at(const RotWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
void flowrot(const EvalContext& ec, double x, double& y, const ParVec& par);

}  // namespace zarpel
