#!/usr/bin/python3
"""Reference values of the QENS model tests (tests/models/qens_test.cpp), from scipy.

Run with /usr/bin/python3 (numpy, scipy); prints the numbers pasted into the test.
Everything here is computed from the published formulas with scipy's own special
functions and root finders, independently of the program's code.
"""
import numpy as np
from scipy.special import voigt_profile, spherical_jn
from scipy.optimize import brentq

HBAR = 0.6582119569  # meV ps


def voigt_case():
    # Model 150 (Fick), e = 0, convolved with a Gaussian resolution of sigma 0.05 meV
    # sampled at the data step 0.01 meV: the Voigt profile of sigma and G = hbar D q^2,
    # one step to the right (the convolution's resolution origin is on grid point k-1).
    d, q, a, c, sigma, h = 0.2, 0.5, 3.0, 0.013, 0.05, 0.01
    g = HBAR * d * q * q
    for x in (0.03, 0.1, -0.2, 0.5):
        print(f"voigt x={x}: {a * voigt_profile(x - h - c, sigma, g)!r}")


def sphere_roots(l, nmax):
    f = lambda x: l * spherical_jn(l, x) - x * spherical_jn(l + 1, x)
    roots, x = [], max(0.1, float(l))
    fx = f(x)
    while len(roots) < nmax:
        y = x + 0.05
        fy = f(y)
        if np.sign(fx) != np.sign(fy):
            roots.append(brentq(f, x, y, xtol=1e-15, rtol=1e-15))
        x, fx = y, fy
    return roots


def sphere_case():
    for z in (0.5, 1.0, 2.5, 5.0):
        j1 = spherical_jn(1, z)
        print(f"sphere eisf qa={z}: {(3 * j1 / z) ** 2!r}")
    # Model 155 unconvolved at x - c = 0.04 meV: a = 3 A, D = 0.5 A^2/ps, f = 0.1, q = 0.8,
    # A = 2, every term with l <= 40, n <= 60 (the left-out weight is below 1e-7).
    a, d, f, q, area, u = 3.0, 0.5, 0.1, 0.8, 2.0, 0.04
    z = q * a
    total, weight = 0.0, 0.0
    for l in range(0, 41):
        jl, jl1 = spherical_jn(l, z), spherical_jn(l + 1, z)
        for x in sphere_roots(l, 60):
            w = (2 * l + 1) * 6 * x * x / (x * x - l * (l + 1)) * ((z * jl1 - l * jl) / (z * z - x * x)) ** 2
            g = HBAR * x * x * d / (a * a)
            total += w * g / (u * u + g * g) / np.pi
            weight += w
    a0 = (3 * spherical_jn(1, z) / z) ** 2
    print(f"sphere weight summed {weight!r}, 1 - A0 {1 - a0!r}")
    print(f"sphere y at u=0.04: {area * (1 - f) * total!r}")


def circle_case():
    for n, qr in ((6, 1.7), (3, 0.9), (12, 2.4)):
        p = np.arange(1, n + 1)
        b0 = np.mean(spherical_jn(0, 2 * qr * np.sin(np.pi * p / n)))
        print(f"circle eisf N={n} qr={qr}: {b0!r}")
    # Model 156 unconvolved at x - c = 0.1 meV: N = 6, r = 1.5 A, tau = 2 ps, q = 1.1,
    # f = 0, A = 1.
    n, r, tau, q, u = 6, 1.5, 2.0, 1.1, 0.1
    p = np.arange(1, n + 1)
    y = 0.0
    for m in range(1, n):
        bm = np.mean(spherical_jn(0, 2 * q * r * np.sin(np.pi * p / n)) * np.cos(2 * np.pi * m * p / n))
        g = 2 * HBAR / tau * np.sin(np.pi * m / n) ** 2
        y += bm * g / (u * u + g * g) / np.pi
    print(f"circle y at u=0.1: {y!r}")


def water_case():
    # Model 154 unconvolved at x - c = 0.05 meV: D = 0.25 A^2/ps, tau0 = 1.2 ps,
    # tau1 = 1.1 ps, a = 0.98 A, q = 1.3, A = 5, e = 0.2.
    d, tau0, tau1, a, q, area, e, u = 0.25, 1.2, 1.1, 0.98, 1.3, 5.0, 0.2, 0.05
    gt = HBAR * d * q * q / (1 + d * q * q * tau0)
    y = 0.0
    for l in range(0, 40):
        w = (2 * l + 1) * spherical_jn(l, q * a) ** 2
        g = gt + l * (l + 1) * HBAR / (6 * tau1)
        y += w * g / (u * u + g * g) / np.pi
    print(f"water y at u=0.05: {area * (1 - e) * y!r}")


voigt_case()
sphere_case()
circle_case()
water_case()
