// The complex permittivity eps*(f) = eps' - i eps'' as a dielectric spectrometer
// measures it: a high-frequency permittivity, up to three Havriliak-Negami
// relaxations (Cole-Cole, Cole-Davidson and Debye as their special cases), the
// conductivity and the polarization of the electrodes. Three models share one
// parameter layout and differ only in the part they give, so that eps' and eps''
// (and the derivative spectrum) of one sample are fitted as functions that share
// their parameters:
//
//   58 `epsre`   eps'(f)
//   59 `epsim`   eps''(f)
//   60 `epsder`  eps''_der(f) = -(pi/2) d eps'/d ln(omega)
//
// Units: x is the frequency f in Hz, omega = 2 pi f in rad/s; tau in s; sigma0 in
// S/m; permittivities are relative (dimensionless).
//
// eps*(omega) = eps_inf
//             + sum over k of Delta eps_k / (1 + (i omega tau_k)^(1 - a_k))^g_k
//             + (sigma0 / (i eps0 omega))^s
//             + A (i f / 1 Hz)^(-lambda)
//
// The relaxations are Havriliak and Negami's function (S. Havriliak, S. Negami,
// Polymer 8 (1967) 161), eps* - eps_inf = Delta eps / (1 + (i omega tau)^alpha)^gamma, written with the width a = 1 - alpha_HN (a = 0 a
// Debye shape, as in the loss models 53-57) and the asymmetry g = gamma_HN: g = 1 is
// Cole-Cole (K.S. Cole, R.H. Cole, J. Chem. Phys. 9 (1941) 341), a = 0 Cole-Davidson
// (D.W. Davidson, R.H. Cole, J. Chem. Phys. 19 (1951) 1484), both Debye.
//
// The conductivity term: at s = 1 it is the dc conductivity sigma0, which adds
// sigma0/(eps0 omega) to eps'' and nothing to eps' (F. Kremer, A. Schoenhals (eds.),
// Broadband Dielectric Spectroscopy, Springer 2003, ch. 1: eps* = eps*_dipolar -
// i sigma0/(eps0 omega)). For s < 1 the same term is Jonscher's universal power law
// (A.K. Jonscher, Nature 267 (1977) 673: chi* proportional to (i omega)^(n-1),
// n = 1 - s), raised whole so that sigma0 stays in S/m for every
// s and eps' takes the part Kramers-Kronig demands: (sigma0/(eps0 omega))^s times
// cos(s pi/2) in eps' and sin(s pi/2) in eps''.
//
// The electrode polarization: the blocking electrodes' double layer as a
// constant-phase element in the permittivity, a power law A (i omega/omega1)^(-lambda)
// with omega1 = 2 pi rad/s (f = 1 Hz), so A is |eps*_EP| at 1 Hz and lambda its slope
// in log-log (the electrode term eps*_EP = A (i omega)^(-lambda) of Kremer and
// Schoenhals 2003, ch. 3; lambda up to about 2). It adds A f^(-lambda) cos(lambda pi/2)
// to eps' and A f^(-lambda) sin(lambda pi/2) to eps''.
//
// The derivative spectrum eps''_der = -(pi/2) d eps'/d ln omega (M. Wuebbenhorst,
// J. van Turnhout, J. Non-Cryst. Solids 305 (2002) 40) removes the ohmic
// conduction (its eps' is 0) and sharpens overlapping peaks; for a Debye relaxation
// it peaks at omega tau = 1 with pi Delta eps / 4.
//
// Parameter layout (positions in par):
//   p1  eps_inf            high-frequency permittivity
//   p2  log10 sigma0       conductivity, sigma0 in S/m
//   p3  s                  conductivity exponent (1 = dc conduction)
//   p4  A                  electrode polarization: |eps*_EP| at f = 1 Hz (0 = none)
//   p5  lambda             electrode polarization exponent
//   relaxation k = 1, 2, 3 at q = 6 + 4 (k - 1):
//   p(q)   Delta eps_k     relaxation strength (0 = the term is left out)
//   p(q+1) log10 tau_k     relaxation time, tau in s
//   p(q+2) a_k             width, 0 <= a < 1 (0: Debye or Cole-Davidson)
//   p(q+3) g_k             asymmetry, 0 < g <= 1 (1: Debye or Cole-Cole)
// So p6-p9 the first relaxation, p10-p13 the second, p14-p17 the third.
#pragma once

#include <complex>

#include "models/context.h"
#include "input/state.h"

namespace zarpel {

// Number of Havriliak-Negami terms of the layout, and the parameters it reads.
constexpr int kPermTerms = 3;
constexpr int kPermPars = 5 + 4 * kPermTerms;

// The parts of the model at one frequency: eps' and eps'' (eps* = eps' - i eps'') and
// d eps'/d ln omega.
struct PermParts {
  double re = 0.0;
  double im = 0.0;
  double dre = 0.0;  // d eps' / d ln omega
};

// One Havriliak-Negami term of unit strength at omega (rad/s), tau (s), width a and
// asymmetry g: eps' and eps'' of 1/(1 + (i omega tau)^(1-a))^g and d eps'/d ln omega.
PermParts hn_unit(double omega, double tau, double a, double g);
// The conductivity term (sigma0/(i eps0 omega))^s, sigma0 in S/m.
PermParts conduction(double omega, double sigma0, double s);
// The electrode term A (i f / 1 Hz)^(-lambda), f in Hz.
PermParts electrode(double f, double amp, double lambda);
// The whole model at frequency f (Hz) with the layout above.
PermParts permittivity(double f, const ParVec& par);

// 58: eps'(f).
void epsre(const EvalContext& ec, double x, double& y, const ParVec& par);
// 59: eps''(f).
void epsim(const EvalContext& ec, double x, double& y, const ParVec& par);
// 60: eps''_der(f) = -(pi/2) d eps'/d ln omega.
void epsder(const EvalContext& ec, double x, double& y, const ParVec& par);

}  // namespace zarpel
