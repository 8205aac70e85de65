#!/usr/bin/python3
"""Reference values of the complex permittivity models 58-60 for
tests/models/permittivity_test.cpp.

eps' and eps'' come from numpy's complex arithmetic on the textbook form
    eps* = eps_inf + sum Delta eps / (1 + (i w tau)^(1-a))^g
                   + (sigma0 / (i eps0 w))^s + A (i f)^(-lambda),   eps* = eps' - i eps''
and eps''_der = -(pi/2) d eps'/d ln w from mpmath's numerical derivative at 40 digits
of the same form, so neither depends on the program's closed real forms.

Run:  /usr/bin/python3 tests/models/permittivity_reference.py
and paste the printed rows into the table of the test.
"""
import numpy as np
import mpmath as mp

EPS0 = 8.8541878128e-12  # F/m

# name, eps_inf, log10 sigma0, s, A, lambda, [(Delta eps, log10 tau, a, g), ...]
CASES = [
    ("hn", 2.5, -99.0, 1.0, 0.0, 0.0, [(4.0, -3.3, 0.35, 0.55)]),
    ("cc", 2.5, -99.0, 1.0, 0.0, 0.0, [(4.0, -3.3, 0.4, 1.0)]),
    ("cd", 2.5, -99.0, 1.0, 0.0, 0.0, [(4.0, -3.3, 0.0, 0.45)]),
    ("debye", 2.5, -99.0, 1.0, 0.0, 0.0, [(4.0, -3.3, 0.0, 1.0)]),
    ("two HN, dc conduction, electrodes", 3.1, -9.2, 1.0, 2.0e3, 1.3,
     [(6.0, -4.0, 0.2, 0.6), (1.5, 0.5, 0.45, 1.0)]),
    ("power-law conduction s = 0.85", 3.1, -9.2, 0.85, 0.0, 0.0, [(6.0, -4.0, 0.2, 0.6)]),
]
FREQS = [1e-3, 0.1, 3.7, 50.0, 1.0e3 / (2 * np.pi * 10 ** -3.3) / 1e3, 1e3, 2.2e4, 1e6, 1e8]


def eps_numpy(f, c):
    _, einf, ls0, s, amp, lam, terms = c
    w = 2 * np.pi * f
    e = np.complex128(einf)
    for de, lt, a, g in terms:
        e = e + de / (1 + (1j * w * 10.0 ** lt) ** (1 - a)) ** g
    if ls0 > -50:
        e = e + (10.0 ** ls0 / (1j * EPS0 * w)) ** s
    if amp != 0:
        e = e + amp * (1j * f) ** (-lam)
    return e


def eps_mp(t, c):
    """eps' at w = exp(t), in mpmath."""
    _, einf, ls0, s, amp, lam, terms = c
    w = mp.e ** t
    f = w / (2 * mp.pi)
    e = mp.mpc(einf)
    for de, lt, a, g in terms:
        tau = mp.mpf(10) ** mp.mpf(lt)
        e += mp.mpf(de) / (1 + (1j * w * tau) ** (1 - mp.mpf(a))) ** mp.mpf(g)
    if ls0 > -50:
        e += (mp.mpf(10) ** mp.mpf(ls0) / (1j * mp.mpf(EPS0) * w)) ** mp.mpf(s)
    if amp != 0:
        e += mp.mpf(amp) * (1j * f) ** (-mp.mpf(lam))
    return e.real


mp.mp.dps = 40
for c in CASES:
    print("    // " + c[0])
    for f in FREQS:
        e = eps_numpy(f, c)
        t = mp.log(2 * mp.pi * mp.mpf(f))
        der = -(mp.pi / 2) * mp.diff(lambda x: eps_mp(x, c), t)
        print("    {%d, %r, %r, %r, %s}," % (CASES.index(c), f, float(e.real), float(-e.imag),
                                           mp.nstr(der, 17, min_fixed=0, max_fixed=0)))
