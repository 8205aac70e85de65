#!/usr/bin/python3
"""Writes the fixtures of the large global fits (tests/app/capacity_test.cpp).

Run from this folder with /usr/bin/python3 (numpy, scipy, h5py). The files are
committed, so the tests need no Python; run this again only to change them.

  q64.nxs, q64res.nxs  64 QENS spectra and their resolution spectra as processed NeXus
                       workspaces (values, errors, axis1 bin edges in meV, axis2 q in
                       1/angstrom). The spectra follow model 151's physics, computed
                       here from the closed forms: jump diffusion with Chudley and
                       Elliott's width G(q) = (hbar/tau) (1 - sin(q l)/(q l)), l^2 = 6 D
                       tau, and an elastic fraction e_i, convolved with a unit-area
                       Gaussian resolution of standard deviation SIGMA_RES:
                         y_i = B + A_i [e_i R(x) + (1 - e_i) V(x; SIGMA_RES, G(q_i))]
                       with V scipy's voigt_profile (the Lorentzian of half width G
                       convolved with the Gaussian). No noise is added: the errors are
                       1 % of the peak, so the misfit at the true parameters measures
                       only how well the program's convolution on its grid reproduces V.
  eps64.txt            64 blocks of a dielectric temperature series (model 55): one HN
                       and one CC loss per temperature, from the complex closed forms
                       eps''(w) = -Im(d / (1 + (i w tau)^(1 - a))^g), tau_HN of
                       Vogel-Fulcher, tau_CC of Arrhenius (see PARAMS_55 below).
"""
import math

import h5py
import numpy as np
from scipy.special import voigt_profile

HBAR = 0.6582119569          # meV ps (CODATA 2018)
D, TAU = 0.25, 1.5           # A^2/ps, ps
B = 0.01                     # flat background
SIGMA_RES = 0.02             # meV
NQ = 64
Q = np.linspace(0.2, 2.0, NQ)
EDGES = np.linspace(-0.505, 0.505, 102)   # 101 bins of 0.01 meV, centres -0.5 .. 0.5
X = 0.5 * (EDGES[:-1] + EDGES[1:])
AREA = 10.0 + 2.0 * np.sin(np.arange(NQ))
EFRAC = 0.2 + 0.5 * np.exp(-Q ** 2)


def ce_width(q):
    l = math.sqrt(6.0 * D * TAU)
    return HBAR / TAU * (1.0 - math.sin(q * l) / (q * l))


def gauss(x):
    return np.exp(-0.5 * (x / SIGMA_RES) ** 2) / (SIGMA_RES * math.sqrt(2.0 * math.pi))


def write_nexus(name, spectra, logs=None):
    with h5py.File(name, "w") as f:
        e = f.create_group("mantid_workspace_1")
        e.attrs["NX_class"] = np.bytes_("NXentry")
        w = e.create_group("workspace")
        w.attrs["NX_class"] = np.bytes_("NXdata")
        w.create_dataset("values", data=np.array([s[0] for s in spectra]))
        w.create_dataset("errors", data=np.array([s[1] for s in spectra]))
        a1 = w.create_dataset("axis1", data=EDGES)
        a1.attrs["units"] = np.bytes_("DeltaE")
        a2 = w.create_dataset("axis2", data=Q)
        a2.attrs["units"] = np.bytes_("MomentumTransfer")
        if logs:
            g = e.create_group("logs").create_group("temperature")
            g.create_dataset("value", data=np.asarray(logs, dtype=float)).attrs["units"] = np.bytes_("K")


data = []
for i, q in enumerate(Q):
    y = B + AREA[i] * (EFRAC[i] * gauss(X) + (1.0 - EFRAC[i]) * voigt_profile(X, SIGMA_RES, ce_width(q)))
    data.append((y, np.full(len(X), 0.01 * y.max())))
write_nexus("q64.nxs", data, logs=[300.0])
res = gauss(X)
write_nexus("q64res.nxs", [(res, np.full(len(X), 0.01 * res.max()))] * NQ)

# ---- model 55 over 64 temperatures
# p1 log10 tau0_VF, p2 T0, p3 D (fragility), p4 log10 tau0_A, p5 E/k (K); per
# temperature: HN strength, CC strength, a_HN, g_HN, a_CC.
PARAMS_55 = dict(lt0=-13.0, T0=150.0, Dvf=8.0, lta=-15.0, Ea=3000.0)
TEMPS = np.linspace(200.0, 263.0, 64)
FREQ = np.logspace(-1, 7, 25)


def hn_loss(w, tau, a, g):
    return -np.imag(1.0 / (1.0 + (1j * w * tau) ** (1.0 - a)) ** g)


lines = ["Freq Eps'' Temp"]
for k, T in enumerate(TEMPS):
    p = PARAMS_55
    tau_hn = 10.0 ** p["lt0"] * math.exp(p["Dvf"] * p["T0"] / (T - p["T0"]))
    tau_cc = 10.0 ** p["lta"] * math.exp(p["Ea"] / T)
    w = 2.0 * math.pi * FREQ
    d_hn, d_cc = 2.0 + 0.01 * k, 0.3
    eps = d_hn * hn_loss(w, tau_hn, 0.1, 0.6) + d_cc * hn_loss(w, tau_cc, 0.3, 1.0)
    lines.append("")
    lines.append("Freq Eps'' Temp")
    lines += ["%r %r %r" % (float(f), float(e), float(T)) for f, e in zip(FREQ, eps)]
open("eps64.txt", "w").write("\n".join(lines) + "\n")
