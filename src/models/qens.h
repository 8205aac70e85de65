// QENS models with parameters in physical units (150-156): translational jump
// diffusion under four width laws, Teixeira's model of water, diffusion inside a
// sphere and jumps among N sites on a circle. Each has an elastic line (its EISF
// times the spectrum's area) that the dispatcher adds, convolved or in the data cells
// (models/elastic.h).
//
// Units: D in A^2/ps, times in ps, lengths in A, q in 1/A (the second z value of the
// spectrum); the energy widths come out in meV as hbar (meV ps, core/constants.h) times
// a rate in 1/ps, and in the unit of x through EvalContext::energy (1 for meV, 1000
// for ueV; the par file's QENS record). Every line is a unit-area Lorentzian
// L(G) = (1/pi) G / ((x - c)^2 + G^2) of half width G, so each weight is an area.
// Background B = p1 + p2 x + p3 x^2 in the unit of the data.
//
// Layouts for up to nine spectra (i the spectrum, A_i its total area, c_i its centre);
// a fit over S > 9 spectra has blocks of S slots (models/layout.h):
//   150-153  p4 D, p5 tau (the residence time; 150 does not read it);
//            A_i = p(5+i), e_i = p(14+i) (immobile fraction), c_i = p(23+i); 32 parameters
//            y = B + A_i [e_i delta(x - c_i) + (1 - e_i) L(G(q))]
//   154      p4 D, p5 tau0, p6 tau1 (rotational time), p7 a (O-H distance, 0.98 A);
//            A_i = p(7+i), e_i = p(16+i), c_i = p(25+i); 34 parameters
//   155      p4 a (radius), p5 D (inside the sphere), p6 f (immobile fraction);
//            A_i = p(6+i), c_i = p(15+i); 24 parameters
//   156      p4 r (radius of the circle), p5 tau (residence time on a site), p6 N (number
//            of sites, rounded, 2..kMaxSites), p7 f (immobile fraction);
//            A_i = p(7+i), c_i = p(16+i); 25 parameters
#pragma once

#include <array>

#include "models/context.h"
#include "models/elastic.h"
#include "models/layout.h"
#include "models/rotseries.h"
#include "input/state.h"

namespace zarpel {

constexpr int kMaxSites = 60;            // sites of model 156
constexpr int kMaxSphereTerms = 4096;    // Lorentzians of model 155's series
constexpr double kQensSeriesTail = 1e-6;  // weight a complete series may leave out

// ------------------------------------------------------------ width laws, HWHM in meV
// Fick: G = hbar D q^2.
double fick_width(double d, double q);
// Chudley and Elliott (1961), Proc. Phys. Soc. 77, 353: jumps of fixed length l,
// G = (hbar/tau) (1 - sin(q l)/(q l)), here with l^2 = 6 D tau.
double chudley_elliott_width(double d, double tau, double q);
// Singwi and Sjolander (1960), Phys. Rev. 119, 863: G = hbar D q^2 / (1 + D q^2 tau).
double singwi_sjolander_width(double d, double tau, double q);
// Hall and Ross (1981), Mol. Phys. 42, 673: Gaussian jump lengths,
// G = (hbar/tau) (1 - exp(-q^2 <l^2>/6)), here with <l^2> = 6 D tau.
double hall_ross_width(double d, double tau, double q);

// ------------------------------------------------------------ EISFs
// Volino and Dianoux (1980), Mol. Phys. 41, 271: A0(qa) = [3 j1(qa)/(qa)]^2.
double sphere_eisf(double qa);
// Jumps among n equivalent sites on a circle of radius r, powder average (Dianoux,
// Volino and Hervet 1975, Mol. Phys. 30, 1181): B0 = (1/n) sum_p j0(2 q r sin(pi p/n)).
double circle_eisf(int n, double qr);

// ------------------------------------------------------------ models
// 150-153: the weights of a spectrum do not depend on x.
void fick(const EvalContext& ec, double x, double& y, const ParVec& par);
void chudley(const EvalContext& ec, double x, double& y, const ParVec& par);
void singwi(const EvalContext& ec, double x, double& y, const ParVec& par);
void hallross(const EvalContext& ec, double x, double& y, const ParVec& par);
ElasticLine jump_elastic(const EvalContext& ec, const ParVec& par);  // 150-153

// 154: Teixeira, Bellissent-Funel, Chen and Dianoux (1985), Phys. Rev. A 31, 1913:
// y = B + A_i [e_i delta + (1 - e_i) sum_l (2l+1) j_l(qa)^2 L(G_T + hbar l(l+1)/(6 tau1))],
// G_T the Singwi-Sjolander width of D and tau0; the series over l is summed until the
// weight left out is below 1e-6.
// The weights (2l+1) j_l(qa)^2 are those of the complete rotation series (models/rotseries.h).
SeriesWeights teixeira_weights(const EvalContext& ec, const ParVec& par);
void teixeira_at(const SeriesWeights& w, const EvalContext& ec, double x, double& y, const ParVec& par);
ElasticLine teixeira_elastic(const EvalContext& ec, const ParVec& par);

// 155: y = B + A_i [EISF delta + (1 - f) sum_(l,n) (2l+1) A_ln(qa) L(hbar x_ln^2 D / a^2)],
// EISF = f + (1 - f) A0(qa). The terms (l, n) != (0, 0) are summed until the weight left
// out is below 1e-6 (the weights of one l add up to 3/2 [j_l^2 - j_(l-1) j_(l+1)], the
// weights of all l to 1 - A0).
struct SphereTerms {
  bool serve = false;
  int n = 0;
  double left_out = 0.0;  // the weight of the terms not summed (of 1 - A0)
  std::array<double, kMaxSphereTerms> w{}, width{};  // weight (2l+1) A_ln, HWHM in x units
};
SphereTerms sphere_terms(const EvalContext& ec, const ParVec& par);
void sphere_at(const SphereTerms& t, const EvalContext& ec, double x, double& y, const ParVec& par);
ElasticLine sphere_elastic(const EvalContext& ec, const ParVec& par);

// 156: y = B + A_i [EISF delta + (1 - f) sum_(n=1..N-1) B_n(qr) L((2 hbar/tau) sin^2(pi n/N))],
// B_n = (1/N) sum_p j0(2 q r sin(pi p/N)) cos(2 pi n p/N), EISF = f + (1 - f) B_0.
struct CircleTerms {
  bool serve = false;
  int n = 0;
  std::array<double, kMaxSites> w{}, width{};
};
CircleTerms circle_terms(const EvalContext& ec, const ParVec& par);
void circle_at(const CircleTerms& t, const EvalContext& ec, double x, double& y, const ParVec& par);
ElasticLine circle_elastic(const EvalContext& ec, const ParVec& par);

// 211-221 and 232-241: the diffusion and rotation models 111-121 and 132-141 (model
// number less 100) with an elastic line of area A0_i at their centre c_i, in one more
// block after the layout of the model they extend (models/layout.h): for up to nine
// spectra A0_i = p(npar + i), npar the parameter count of that model:
//   model  npar  A_i      c_i            model  npar  A_i      c_i
//   211    32    p(5+i)   p(23+i)        219    42    p(6+i)   p(33+i)
//   212    26    p(6+i)   p(15+i)        220    34    p(7+i)   p(25+i)
//   213    25    p(6+i)   p(15+i)        221    26    p(6+i)   p(15+i)
//   218    32    p(5+i)   p(23+i)        232, 233, 241 as 212; 240 as 220
// (A_i is the first block, c_i the last). The EISF is A0_i / (A0_i + A_i).
template <int Model>
ElasticLine added_elastic(const EvalContext& ec, const ParVec& par) {
  constexpr BlockLayout l = block_layout(Model);
  static_assert(l.blocks > 0 && l.elastic == 1);
  const int i = ec.i, s = slots(ec);
  if (i < 1 || i > s) return {};
  const double a0 = par(l.lead + l.blocks * s + l.trail + i);
  return {a0, par(l.lead + (l.blocks - 1) * s + i), a0 + par(l.lead + i)};
}

// The roots x_ln of j_l'(x) = 0 (x_00 = 0 left out), l = 0..kSphereL, n = 1..kSphereN,
// ascending; computed once.
constexpr int kSphereL = 60, kSphereN = 120;
double sphere_root(int l, int n);

}  // namespace zarpel
