#!/usr/bin/python3
"""Synthetic broadband dielectric spectrum for examples/permittivity*.par.

The complete physics, computed with numpy's complex arithmetic:
    eps*(f) = eps_inf + sum_k Delta eps_k / (1 + (i w tau_k)^(1-a_k))^g_k + sigma0/(i eps0 w),
    eps* = eps' - i eps'',  w = 2 pi f,
with an alpha process (Havriliak-Negami), a beta process (Cole-Cole) and dc conduction,
91 frequencies from 0.01 Hz to 10 MHz, Gaussian noise on both parts (fixed seed).
The file is written the way dielectric spectrometers export: header lines, then one
column per quantity with its name; the par files pick the columns by name.

Run:  /usr/bin/python3 examples/make_permittivity.py   (rewrites permittivity.txt)
"""
import os
import numpy as np

EPS0 = 8.8541878128e-12  # F/m
TRUE = dict(eps_inf=2.8, lsigma0=-10.0,
            terms=[(5.0, -3.0, 0.2, 0.55),    # alpha: Delta eps, log10 tau [s], a, g
                   (0.8, -6.5, 0.55, 1.0)])   # beta (Cole-Cole)


def permittivity(f, eps_inf, lsigma0, terms):
    w = 2 * np.pi * f
    e = eps_inf + 0j * f
    for de, lt, a, g in terms:
        e = e + de / (1 + (1j * w * 10.0 ** lt) ** (1 - a)) ** g
    return e + 10.0 ** lsigma0 / (1j * EPS0 * w)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rng = np.random.default_rng(20261218)
    f = 10.0 ** np.linspace(-2, 7, 91)
    e = permittivity(f, **TRUE)
    re, im = e.real, -e.imag
    s_re = 0.002 * re + 0.005           # instrument-like: a relative and an absolute part
    s_im = 0.01 * im + 0.002
    re_m = re + rng.normal(0, s_re)
    im_m = im + rng.normal(0, s_im)
    with open(os.path.join(here, "permittivity.txt"), "w") as out:
        out.write("Synthetic sample, 250 K (made by make_permittivity.py)\n")
        out.write("Freq. [Hz]\tEps'\tEps''\tSig Eps'\tSig Eps''\tTemp. [K]\n")
        # the instrument sweeps from high to low frequency
        for k in reversed(range(len(f))):
            out.write("%.6e\t%.8e\t%.8e\t%.4e\t%.4e\t%.2f\n" % (f[k], re_m[k], im_m[k], s_re[k], s_im[k], 250.0))


if __name__ == "__main__":
    main()
