#!/usr/bin/env python3
"""Writes the example fits of ZARPEL: their data files and their par files.

Run once from this folder (python3 make_examples.py); the generated files are kept
beside this script so that the examples run without it. Standard library only, fixed
random seed: running it again gives the same bytes.

Each example is made from known true parameters and known noise, so a fit can be
judged: the true values are printed here and listed in README.md.

The par files are written in the layout ZARPEL's own par file writer produces
(fixed-width fields, a trailing label after the values of most lines), so that they
look exactly like the par file in use after a run has rewritten it.
"""

import math
import random

SEED = 20260215


# --------------------------------------------------------------- Fortran-like fields
# The par file writer formats every record with Fortran edit descriptors; these few
# helpers reproduce the ones the par files use.

def a(w, text):
    """aW: a shorter text is right-aligned, a longer one cut to its first W characters."""
    return text[:w].rjust(w)


def i(w, n):
    s = str(n)
    return s.rjust(w) if len(s) <= w else "*" * w


def f(w, d, x):
    s = f"{x:.{d}f}"
    return s.rjust(w) if len(s) <= w else "*" * w


def es(w, d, x):
    """esW.D: one non-zero digit before the point, D decimals, exponent E+dd."""
    s = f"{x:.{d}E}"
    mant, exp = s.split("E")
    e = int(exp)
    s = f"{mant}E{'-' if e < 0 else '+'}{abs(e):02d}"
    return s.rjust(w) if len(s) <= w else "*" * w


def text(width, value):
    """A fixed-width text field of the run state: blank-filled on the right."""
    return value[:width].ljust(width)


# --------------------------------------------------------------- par file writer

def write_par(path, cfg):
    """Writes a par file record by record, in the writer's layout."""
    out = []
    nfunc = len(cfg["functions"])
    out.append(a(20, text(15, cfg["title"])) + i(2, cfg["interactive"]) + "  "
               + i(2, cfg["plotop"]) + "  " + i(2, nfunc) + "  "
               + a(55, "!title,interactive(0:no/1:yes),plt (0:read/1:gen),nfunc"))
    out.append(a(5, "nomin") + " " * 16 + a(3, "opt") + "  " + a(4, "Nint") + " "
               + a(6, "nomout") + " " * 19 + a(4, "xmin") + " " * 11 + a(4, "xmax")
               + " " * 8 + a(8, "Function"))
    for fn in cfg["functions"]:
        out.append(a(20, text(40, fn["nomin"])) + " " + a(4, text(3, fn["fileop"])) + " "
                   + i(4, fn["ninterp"]) + " " + a(20, text(40, fn["nomout"]))
                   + es(15, 4, fn["kin"]) + es(15, 4, fn["kfin"]) + i(5, fn["opfit"])
                   + "  " + a(30, "! fitting(0:no/n:function)"))
    out.append(a(20, text(40, cfg["output"])) + " " + a(20, text(40, cfg["chifile"])) + " "
               + a(11, "!outputfile"))
    out.append(f(12, 6, cfg["T"]) + "  " + a(34, "!Temperature, next line sigmaexp"))
    out.append("".join(f(12, 6, fn["sigma"]) for fn in cfg["functions"]))
    npar = len(cfg["parameters"])
    out.append(i(8, npar) + " " * 34 + a(5, "!npar"))
    out.append(i(8, cfg["ncycles"]) + i(8, cfg["nwrite"]) + " " * 26
               + a(18, "!Ciclos tot, write"))
    out.append(i(4, cfg["varpar"]) + " " + i(4, cfg["gparflag"]) + " "
               + f(12, 6, cfg["incgpar"]) + f(12, 6, cfg["incgchi"]) + f(12, 6, 0.0) + " "
               + a(50, "!varpar,gpar(0:no/1:yes), incgpar, incgchi,notused"))
    out.append(i(8, 0) + " " * 33 + a(11, "!annealing"))
    out.append(i(2, 0) + " " + f(10, 5, 1.0) + f(10, 5, 1.0) + f(10, 5, 0.1) + " " + " " * 8
               + "! step,Tin,Tfn,incT")
    out.append(f(8, 5, cfg["factor"]) + " " * 34 + "!Acceptance factor")
    for k, p in enumerate(cfg["parameters"], start=1):
        name, kind, value, move, lo, hi = p
        assert len(name) <= 10, name  # the writer keeps 10 characters of a name
        out.append(i(3, k) + "  " + a(10, text(15, name)) + " " + a(2, text(3, kind)) + " "
                   + es(14, 7, value) + "".join(es(12, 4, v) + " " for v in (move, lo, hi)).rstrip())
    groups = cfg.get("groups", [])
    out.append(i(5, len(groups)) + "  " + a(14, "!Rel. igualdad"))
    for g in groups:
        numbers = [len(g)] + list(g)
        for start in range(0, len(numbers), 10):
            out.append("".join(i(4, n) for n in numbers[start:start + 10]))
    relations = cfg.get("relations", [])
    out.append(i(5, len(relations)) + "  " + "!Rel. ")
    for r in relations:
        out.append(i(3, r[0]) + i(3, r[1]))
    contours = cfg.get("contours", [])
    out.append(i(5, len(contours)) + "  " + "!Num. contornos")
    for c in contours:
        (px, py, name, grid) = c
        out.append(i(3, px) + i(3, py) + "  " + text(40, name))
        out.append("".join(f(10, 5, v) for v in grid))
    out.append(i(5, 0) + "  " + a(7, "!Npeaks"))
    with open(path, "w", newline="\n") as fh:
        fh.write("\n".join(out) + "\n")


# --------------------------------------------------------------- models

SQRT_2PI = 2.5066282746310002


def gauss3_model(x, p):
    """Three Gaussians (area, centre, sigma) on a quadratic background."""
    y = p[1] + p[2] * x + p[3] * x * x
    for j in (4, 7, 10):
        area, c, s = p[j], p[j + 1], p[j + 2]
        y += area / (s * SQRT_2PI) * math.exp(-(x - c) ** 2 / (2 * s * s))
    return y


def l2_model(fn, x, p):
    """Two Lorentzians of one centre per spectrum, shared quadratic background."""
    area, frac, w1, w2, c = p[3 + fn], p[8 + fn], p[13 + fn], p[18 + fn], p[23 + fn]
    l1 = w1 / ((x - c) ** 2 + w1 * w1)
    l2 = w2 / ((x - c) ** 2 + w2 * w2)
    return p[1] + p[2] * x + p[3] * x * x + area / math.pi * (frac * l1 + (1 - frac) * l2)


def kww_model(x, tau, beta):
    return math.exp(-((x / tau) ** beta))


def poisson(rng, lam):
    """A Poisson draw (Knuth's product of uniforms; fine for the counts used here)."""
    limit = math.exp(-lam)
    k, prod = 0, rng.random()
    while prod > limit:
        k += 1
        prod *= rng.random()
    return k


def fmt(x):
    return f"{x:.6f}"


def write_lines(path, lines):
    with open(path, "w", newline="\n") as fh:
        fh.write("\n".join(lines) + "\n")


# --------------------------------------------------------------- the examples

def make_gauss3(rng):
    """1000 points, three Gaussians on a quadratic background, a sigma column."""
    true = [None, 12.0, 0.08, -0.0006,   # background p1 + p2 x + p3 x^2
            400.0, 25.0, 2.5,            # area, centre, sigma of peak 1
            250.0, 50.0, 4.0,            # peak 2
            600.0, 72.0, 3.0]            # peak 3
    lines = ["# x y sigma  (three Gaussians on a quadratic background)"]
    for k in range(1000):
        x = 0.05 + 0.1 * k
        y0 = gauss3_model(x, true)
        s = 1.0 + 0.03 * y0          # counting-like errors, larger on the peaks
        lines.append(f"{x:.2f} {fmt(y0 + rng.gauss(0.0, s))} {fmt(s)}")
    write_lines("gauss3.dat", lines)
    write_par("gauss3.par", {
        "title": "gauss3", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": "gauss3.dat", "fileop": "n", "ninterp": 0,
                       "nomout": "gauss3.fit", "kin": 0.0, "kfin": 100.0,
                       "opfit": 101, "sigma": 0.0}],
        "output": "gauss3.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 120000, "nwrite": 1000, "varpar": 0, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": [
            # name, step kind, start, step, min, max
            ("bckg0", "a", 10.0, 0.5, 0.0, 30.0),
            ("bckg1", "a", 0.05, 0.01, -0.5, 0.5),
            ("bckg2", "a", -0.0003, 1.0e-4, -0.01, 0.01),
            ("area1", "al", 350.0, 10.0, 100.0, 1000.0),
            ("centre1", "a", 25.6, 0.1, 20.0, 30.0),
            ("sigma1", "al", 2.9, 0.05, 0.5, 6.0),
            ("area2", "al", 300.0, 10.0, 50.0, 1000.0),
            ("centre2", "a", 49.0, 0.2, 40.0, 60.0),
            ("sigma2", "al", 3.5, 0.1, 0.5, 10.0),
            ("area3", "al", 550.0, 10.0, 100.0, 1500.0),
            ("centre3", "a", 71.5, 0.1, 65.0, 80.0),
            ("sigma3", "al", 3.4, 0.05, 0.5, 8.0),
        ],
    })
    return true


def make_global(rng):
    """Three quasi-elastic spectra fitted together (model 110, functions 1 to 3).

    Shared: the background p1..p3 (one set for all spectra), the line centre (equality
    group 24 = 25 = 26) and the fraction of the narrow line (group 9 = 10 = 11).
    Per spectrum: the area (p4..p6) and the two half widths (narrow p14..p16, broad
    p19..p21), kept in order by relations broad >= narrow.
    """
    true = [0.0] * 29
    true[1:4] = [2.0, 0.0, -0.2]
    for fn, (area, w1, w2) in enumerate([(60.0, 0.08, 0.45), (60.0, 0.15, 0.60),
                                         (60.0, 0.25, 0.80)], start=1):
        true[3 + fn], true[13 + fn], true[18 + fn] = area, w1, w2
        true[8 + fn], true[23 + fn] = 0.65, 0.02
    sigmas = [0.4, 0.4, 0.4]
    q_values = [0.5, 1.0, 1.5]
    for fn in (1, 2, 3):
        lines = [f"zvalues 1 {q_values[fn - 1]}"]  # the momentum transfer of the spectrum
        for k in range(400):
            x = -2.0 + 0.01 * k
            y0 = l2_model(fn, x, true)
            lines.append(f"{x:.3f} {fmt(y0 + rng.gauss(0.0, sigmas[fn - 1]))}")
        write_lines(f"qens{fn}.dat", lines)
    parameters = [
        ("bckg0", "a", 1.5, 0.05, -2.0, 8.0),
        ("bckg1", "a", 0.1, 0.05, -5.0, 5.0),
        ("bckg2", "a", 0.0, 0.05, -5.0, 5.0),
        ("area1", "al", 50.0, 1.0, 1.0, 200.0),
        ("area2", "al", 50.0, 1.0, 1.0, 200.0),
        ("area3", "al", 50.0, 1.0, 1.0, 200.0),
        ("area4", "n", 0.0, 0.0, 0.0, 1.0),
        ("area5", "n", 0.0, 0.0, 0.0, 1.0),
        ("frac1", "a", 0.5, 0.02, 0.0, 1.0),
        ("frac2", "a", 0.5, 0.0, 0.0, 1.0),
        ("frac3", "a", 0.5, 0.0, 0.0, 1.0),
        ("frac4", "n", 0.0, 0.0, 0.0, 1.0),
        ("frac5", "n", 0.0, 0.0, 0.0, 1.0),
        ("narrow1", "al", 0.1, 0.005, 0.001, 2.0),
        ("narrow2", "al", 0.1, 0.005, 0.001, 2.0),
        ("narrow3", "al", 0.2, 0.005, 0.001, 2.0),
        ("narrow4", "n", 0.0, 0.0, 0.0, 1.0),
        ("narrow5", "n", 0.0, 0.0, 0.0, 1.0),
        ("broad1", "al", 0.6, 0.02, 0.001, 5.0),
        ("broad2", "al", 0.6, 0.02, 0.001, 5.0),
        ("broad3", "al", 0.6, 0.02, 0.001, 5.0),
        ("broad4", "n", 0.0, 0.0, 0.0, 1.0),
        ("broad5", "n", 0.0, 0.0, 0.0, 1.0),
        ("centre", "a", 0.0, 0.005, -0.5, 0.5),
        ("centre2", "a", 0.0, 0.0, -0.5, 0.5),
        ("centre3", "a", 0.0, 0.0, -0.5, 0.5),
    ]
    write_par("global.par", {
        "title": "global_qens", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": f"qens{fn}.dat", "fileop": "n", "ninterp": 0,
                       "nomout": f"qens{fn}.fit", "kin": -2.0, "kfin": 2.0,
                       "opfit": 110, "sigma": sigmas[fn - 1]} for fn in (1, 2, 3)],
        "output": "global.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 120000, "nwrite": 1000, "varpar": 0, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
        "groups": [(24, 25, 26), (9, 10, 11)],
        "relations": [(19, 14), (20, 15), (21, 16)],
    })
    return true


def make_poisson(rng):
    """A diffraction peak in counts: Poisson statistics (negative sigma setting)."""
    true = [None, 20.0, -0.05, 0.0,   # background (the quadratic term is kept at 0)
            900.0, 60.0, 6.0,         # one Gaussian peak: area, centre, sigma
            0.0, 50.0, 1.0,           # the other two Gaussians of the model are off
            0.0, 50.0, 1.0]
    lines = ["# channel counts"]
    for k in range(500):
        x = 0.2 * k + 0.1
        lines.append(f"{x:.1f} {poisson(rng, gauss3_model(x, true))}")
    write_lines("counts.dat", lines)
    write_par("poisson.par", {
        "title": "poisson", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": "counts.dat", "fileop": "n", "ninterp": 0,
                       "nomout": "counts.fit", "kin": 0.0, "kfin": 100.0,
                       "opfit": 101, "sigma": -1.0}],
        "output": "poisson.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 100000, "nwrite": 1000, "varpar": 0, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": [
            ("bckg0", "a", 15.0, 0.5, 0.0, 100.0),
            ("bckg1", "a", 0.0, 0.01, -1.0, 1.0),
            ("bckg2", "n", 0.0, 0.0, -1.0, 1.0),
            ("area", "al", 700.0, 20.0, 10.0, 5000.0),
            ("centre", "a", 58.0, 0.3, 40.0, 80.0),
            ("sigma", "al", 8.0, 0.3, 0.5, 30.0),
            ("area2", "n", 0.0, 0.0, 0.0, 1.0),
            ("centre2", "n", 50.0, 0.0, 0.0, 100.0),
            ("sigma2", "n", 1.0, 0.0, 0.1, 10.0),
            ("area3", "n", 0.0, 0.0, 0.0, 1.0),
            ("centre3", "n", 50.0, 0.0, 0.0, 100.0),
            ("sigma3", "n", 1.0, 0.0, 0.1, 10.0),
        ],
    })
    return true


def make_contours(rng):
    """A stretched-exponential relaxation (model 114): time p1 and exponent p10.

    The two parameters are strongly correlated, which the contour maps show. The
    chain is written to MMchain.dat at every cycle (gpar 2), so the console commands
    for the bivariate density and the covariance have a chain to read.
    """
    tau, beta, noise = 2.0, 0.6, 0.01
    lines = ["# time  phi(t)"]
    for k in range(300):
        x = 10.0 ** (-2.0 + 4.0 * k / 299.0)
        lines.append(f"{x:.6e} {fmt(kww_model(x, tau, beta) + rng.gauss(0.0, noise))}")
    write_lines("kww.dat", lines)
    parameters = [("tau", "a", 1.5, 0.05, 0.5, 5.0)]
    parameters += [(f"unused{k}", "n", 0.0, 0.0, 0.0, 1.0) for k in range(2, 10)]
    parameters.append(("beta", "a", 0.7, 0.01, 0.2, 1.0))
    write_par("contours.par", {
        "title": "kww_contours", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": "kww.dat", "fileop": "n", "ninterp": 0,
                       "nomout": "kww.fit", "kin": 0.0, "kfin": 100.0,
                       "opfit": 114, "sigma": noise}],
        "output": "contours.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 30000, "nwrite": 1000, "varpar": 0, "gparflag": 2,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
        "contours": [
            # x and y parameter, map file, then xmin xmax ymin ymax dx dy
            (1, 10, "ct_tau_beta.dat", (1.95, 2.05, 0.59, 0.61, 0.0025, 0.0005)),
            # 666 takes the parameter's limit: the whole allowed range of tau and beta
            (1, 10, "ct_limits.dat", (666.0, 666.0, 666.0, 666.0, 0.1, 0.02)),
        ],
    })
    return {"tau": tau, "beta": beta}


def make_line(rng):
    """A straight line with Gaussian noise (model 100 with p3..p10 left at 0).

    Its posterior is known exactly: with flat priors far wider than the errors it is
    the Gaussian of the normal equations, mean (X'X)^-1 X'y and covariance
    sigma^2 (X'X)^-1. The run checks the sampler: chainstat.dat must match it within
    a few Monte Carlo errors. The exact answer is printed here and listed in README.md.
    """
    a_true, b_true, noise = 2.0, 0.5, 0.3
    xs = [1.0 + 0.2 * k for k in range(50)]
    ys = [a_true + b_true * x + rng.gauss(0.0, noise) for x in xs]
    lines = ["# x y  (a straight line, noise 0.3 on every point)"]
    lines += [f"{x:.2f} {fmt(y)}" for x, y in zip(xs, ys)]
    write_lines("line.dat", lines)
    write_par("line.par", {
        "title": "line", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": "line.dat", "fileop": "n", "ninterp": 0,
                       "nomout": "line.fit", "kin": 0.0, "kfin": 100.0,
                       "opfit": 100, "sigma": noise}],
        "output": "line.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 400000, "nwrite": 10000, "varpar": 0, "gparflag": 1,
        "incgpar": 100.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": [
            ("a", "a", 1.0, 0.1, -2.0, 6.0),
            ("b", "a", 0.7, 0.02, -0.4, 1.4),
        ],
    })
    # The exact posterior from the data as written (the rounded values the program reads).
    xr = [float(f"{x:.2f}") for x in xs]
    yr = [float(fmt(y)) for y in ys]
    n, sx, sxx = len(xr), sum(xr), sum(x * x for x in xr)
    sy, sxy = sum(yr), sum(x * y for x, y in zip(xr, yr))
    det = n * sxx - sx * sx
    a_hat, b_hat = (sxx * sy - sx * sxy) / det, (n * sxy - sx * sy) / det
    var_a, var_b, cov_ab = noise ** 2 * sxx / det, noise ** 2 * n / det, -noise ** 2 * sx / det
    return {"a": a_hat, "sd_a": math.sqrt(var_a), "b": b_hat, "sd_b": math.sqrt(var_b),
            "corr": cov_ab / math.sqrt(var_a * var_b)}


def main():
    rng = random.Random(SEED)
    print("gauss3  :", make_gauss3(rng)[1:])
    print("global  :", make_global(rng)[1:])
    print("poisson :", make_poisson(rng)[1:7])
    print("contours:", make_contours(rng))
    # A generator of its own, so that its data stay the same whatever examples come
    # before it.
    print("line    :", make_line(random.Random(SEED + 1)))


if __name__ == "__main__":
    main()
