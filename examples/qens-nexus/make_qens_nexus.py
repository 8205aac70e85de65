#!/usr/bin/python3
"""Writes the data of the 17-spectrum QENS example: sample.nxs and vanadium.nxs.

Run from this folder with /usr/bin/python3 (numpy, scipy, h5py):

    /usr/bin/python3 make_qens_nexus.py                  # the example (this folder)
    /usr/bin/python3 make_qens_nexus.py --out DIR --half-range 0.5 --step 0.02 --seed 7

The second form writes a smaller set of the same physics (fewer points per spectrum)
into DIR; the recovery test of the program uses one (tests/e2e/complete_physics/).
Fixed random seed: running it again gives the same numbers.

The physics, with E in meV, q in 1/A, D in A^2/ps, times in ps:

  S(q, E) = A_q [EISF(q) delta(E - c) + (1 - EISF(q)) L(G(q), E - c)],
  L(G, E) = (G / pi) / (E^2 + G^2)                     (unit area, half width G),
  G(q)    = (hbar / tau) [1 - sin(q l) / (q l)],  l^2 = 6 D tau
            (Chudley and Elliott 1961, Proc. Phys. Soc. 77, 353, eq. 15, for jumps of
            fixed length l in random directions; G -> hbar D q^2 as q -> 0),
  EISF(q) = f + (1 - f) [3 j1(q a) / (q a)]^2
            (an immobile fraction f and a motion confined to a sphere of radius a,
            Volino and Dianoux 1980, Mol. Phys. 41, 271, eq. 29; the quasi-elastic part is
            taken as the one translational line, which is what a fit with a free
            elastic fraction per spectrum assumes),
  A_q     = A0 exp(-<u^2> q^2 / 3)                      (Debye-Waller factor),

measured as y(E) = [S(q) * R_q](E) + B: each line convolved exactly with the
resolution R_q of its spectrum, a unit-area Gaussian whose width grows a little with
the detector angle (so each spectrum has its own), in closed form -- delta * R = R,
L * R = the Voigt profile (scipy.special.voigt_profile) -- and a flat background B.
Noise: counting statistics, y is counts / K with normal noise of sigma sqrt(K y) / K,
the sigma written as the error of each point.

The files are processed NeXus workspaces (HDF5): mantid_workspace_1/workspace holds
values and errors (one row per spectrum), axis1 the energy bin edges in meV ("DeltaE")
and axis2 the q of each spectrum ("MomentumTransfer"); the sample log "temperature"
holds 300 K. The vanadium file is the resolution of every spectrum, binned every
0.004 meV against the sample's 0.01 meV, so the program interpolates it onto the data
step. Bin edges sit at half steps, so a bin centre lies at E = 0 in both files.
"""
import argparse
import math

import h5py
import numpy as np
from scipy.special import voigt_profile

HBAR = 0.6582119569        # meV ps (CODATA 2018)
D, TAU = 0.20, 2.5         # A^2/ps, ps: l = sqrt(6 D tau) = 1.73 A, hbar/tau = 0.263 meV
F, RADIUS = 0.25, 1.5      # immobile fraction, confining radius (A)
A0, U2 = 10.0, 0.3         # area at q = 0, mean-square displacement <u^2> (A^2)
CENTRE = 0.003             # meV, off the grid
BACKGROUND = 0.05          # per meV, flat
K = 300.0                  # counts per unit of y
QS = [round(0.3 + 0.1 * n, 10) for n in range(17)]     # 0.3 .. 1.9 1/A
RES_STEP = 0.004           # meV
RES_HALF = 50              # resolution bins on each side of the centre one
TEMPERATURE = 300.0        # K


def res_sigma(q):
    """Gaussian standard deviation (meV) of the resolution of the spectrum at q."""
    return 0.024 + 0.002 * q


def eisf(q):
    z = q * RADIUS
    j1 = (math.sin(z) / z - math.cos(z)) / z
    v = 3.0 * j1 / z
    return F + (1.0 - F) * v * v


def width(q):
    ql = q * math.sqrt(6.0 * D * TAU)
    return HBAR / TAU * (1.0 - math.sin(ql) / ql)


def area(q):
    return A0 * math.exp(-U2 * q * q / 3.0)


def gauss(x, s):
    return np.exp(-0.5 * (x / s) ** 2) / (s * math.sqrt(2.0 * math.pi))


def edges(step, half):
    """Bin edges (n + 1/2) step for n = -half-1 .. half: 2 half + 1 bins, one centred on 0."""
    return np.arange(-half - 0.5, half + 1.0, 1.0) * step


def write_workspace(name, values, errors, bin_edges, q):
    with h5py.File(name, "w") as f:
        e = f.create_group("mantid_workspace_1")
        e.attrs["NX_class"] = np.bytes_("NXentry")
        w = e.create_group("workspace")
        w.attrs["NX_class"] = np.bytes_("NXdata")
        w.create_dataset("values", data=np.asarray(values))
        w.create_dataset("errors", data=np.asarray(errors))
        a1 = w.create_dataset("axis1", data=np.asarray(bin_edges))
        a1.attrs["units"] = np.bytes_("DeltaE")
        a2 = w.create_dataset("axis2", data=np.asarray(q, dtype=float))
        a2.attrs["units"] = np.bytes_("MomentumTransfer")
        log = e.create_group("logs").create_group("temperature")
        v = log.create_dataset("value", data=np.full(3, TEMPERATURE))
        v.attrs["units"] = np.bytes_("K")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=".", help="folder for sample.nxs and vanadium.nxs")
    ap.add_argument("--half-range", type=float, default=0.8, help="energy range -R .. R of the data (meV)")
    ap.add_argument("--step", type=float, default=0.01, help="energy step of the data (meV)")
    ap.add_argument("--seed", type=int, default=20261218)
    args = ap.parse_args()

    rng = np.random.default_rng(args.seed)
    half = int(round(args.half_range / args.step))
    data_edges = edges(args.step, half)
    x = 0.5 * (data_edges[:-1] + data_edges[1:])
    values, errors = [], []
    for q in QS:
        s = res_sigma(q)
        u = x - CENTRE
        y = area(q) * (eisf(q) * gauss(u, s) + (1.0 - eisf(q)) * voigt_profile(u, s, width(q))) + BACKGROUND
        sigma = np.sqrt(K * y) / K
        values.append(y + sigma * rng.standard_normal(x.size))
        errors.append(sigma)
    write_workspace(f"{args.out}/sample.nxs", values, errors, data_edges, QS)

    res_edges = edges(RES_STEP, RES_HALF)
    r = 0.5 * (res_edges[:-1] + res_edges[1:])
    rv = [gauss(r, res_sigma(q)) for q in QS]
    re = [np.full_like(v, 0.001 * np.max(v)) for v in rv]
    write_workspace(f"{args.out}/vanadium.nxs", rv, re, res_edges, QS)

    print("q (1/A), area, Gamma (meV), EISF, resolution sigma (meV)")
    for q in QS:
        print(f"{q:.1f} {area(q):.6f} {width(q):.6f} {eisf(q):.6f} {res_sigma(q):.4f}")


if __name__ == "__main__":
    main()
