#!/usr/bin/python3
"""Writes the data of the jump-diffusion example (jump.par): nine QENS spectra.

Run once from this folder with /usr/bin/python3 (numpy); the files are kept beside
this script. Fixed random seed: running it again gives the same bytes.

The physics, in meV, A and ps:
  S(q, E) = A_q [EISF(q) delta(E) + (1 - EISF(q)) L(G(q), E)],
  G(q) = (hbar / tau) (1 - sin(q l)/(q l)), l^2 = 6 D tau (Chudley and Elliott 1961),
  EISF(q) = f + (1 - f) [3 j1(q a)/(q a)]^2 (an immobile fraction f and a motion
  confined to a sphere of radius a, Volino and Dianoux 1980; here its quasi-elastic
  part is taken as the translational line, which is what a fit with a free elastic
  fraction per spectrum assumes),
convolved with a Gaussian resolution of sigma 0.02 meV, plus a flat background, with
Gaussian noise. The convolution is done on a grid of 0.0005 meV with numpy, apart
from the program. The resolution file is sampled at 0.005 meV, half the data step,
so the program interpolates it onto the data step.
"""
import numpy as np

HBAR = 0.6582119569  # meV ps
D, TAU = 0.25, 1.5  # A^2/ps, ps
F, RADIUS = 0.3, 1.8  # immobile fraction, A
SIGMA = 0.02  # meV, resolution
STEP = 0.01  # meV, data
BACKGROUND = 0.02
NOISE = 0.01
QS = [0.3, 0.45, 0.6, 0.75, 0.9, 1.05, 1.2, 1.35, 1.5]
AREAS = [10.0, 9.5, 9.0, 8.5, 8.0, 7.5, 7.0, 6.5, 6.0]
SEED = 20261218


def j1(z):
    return (np.sin(z) / z - np.cos(z)) / z


def eisf(q):
    v = 3.0 * j1(q * RADIUS) / (q * RADIUS)
    return F + (1.0 - F) * v * v


def width(q):
    ql = q * np.sqrt(6.0 * D * TAU)
    return HBAR / TAU * (1.0 - np.sin(ql) / ql)


def gauss(x):
    return np.exp(-0.5 * (x / SIGMA) ** 2) / (SIGMA * np.sqrt(2.0 * np.pi))


def main():
    rng = np.random.default_rng(SEED)
    fine = np.arange(-6.0, 6.0 + 1e-12, 0.0005)
    x = np.round(np.arange(-0.5, 0.5 + 1e-9, STEP), 6)
    kernel = gauss(np.arange(-0.2, 0.2 + 1e-12, 0.0005)) * 0.0005
    truth = []
    for n, (q, a) in enumerate(zip(QS, AREAS), start=1):
        g = width(q)
        lor = g / np.pi / (fine * fine + g * g)
        quasi = np.convolve(lor, kernel, mode="same")
        y = a * (eisf(q) * gauss(x) + (1.0 - eisf(q)) * np.interp(x, fine, quasi)) + BACKGROUND
        y = y + rng.normal(0.0, NOISE, x.size)
        with open(f"jump{n}.dat", "w") as out:
            out.write(f"zvalues 2 300.0 {q}\n")
            for xv, yv in zip(x, y):
                out.write(f"{xv:.3f} {yv:.6e}\n")
        truth.append((q, g, eisf(q)))
    r = np.round(np.arange(-0.15, 0.15 + 1e-9, 0.005), 6)
    with open("jumpres.dat", "w") as out:
        out.write("# x resolution (Gaussian, sigma 0.02 meV, unit area)\n")
        for xv in r:
            out.write(f"{xv:.4f} {gauss(xv):.6e}\n")
    print("q, G (meV), EISF")
    for t in truth:
        print(f"{t[0]:.2f} {t[1]:.6f} {t[2]:.6f}")


if __name__ == "__main__":
    main()
