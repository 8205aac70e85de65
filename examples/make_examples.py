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
        if fn["fileop"] == "cf":  # the resolution file, its half width and origin
            out.append(a(14, text(15, fn["nameconv"])) + es(15, 5, fn["xmaxconv"])
                       + es(15, 5, fn["zeroconv"]) + "  " + a(15, "!name,xmax,zero"))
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


# Dielectric loss forms: the loss eps'' = -Im of the complex permittivity.

def hn_loss(omega, tau, a, g):
    """Havriliak-Negami loss of unit strength: -Im 1/(1 + (i omega tau)^(1-a))^g."""
    return -((1.0 + (1j * omega * tau) ** (1.0 - a)) ** (-g)).imag


def cc_loss(omega, tau, a):
    """Cole-Cole loss of unit strength (Havriliak-Negami with g = 1)."""
    return hn_loss(omega, tau, a, 1.0)


def hncc1cc2t_model(T, f, p):
    """Model 56 at temperature T for the function whose blocks hold index fn (p[5+fn], ...)."""
    fn = p["fn"]
    w = 2.0 * math.pi * f
    tau_hn = 10.0 ** p[1] * math.exp(p[2] * p[3] / (T - p[2]))
    tau_c1 = 10.0 ** p[4] * math.exp(p[5] / T)
    tau_c2 = 10.0 ** p[76] * math.exp(p[77] / T)
    return (p[5 + fn] * hn_loss(w, tau_hn, p[25 + fn], p[35 + fn])
            + p[15 + fn] * cc_loss(w, tau_c1, p[45 + fn])
            + p[55 + fn] * cc_loss(w, tau_c2, p[65 + fn]))


TWO_PI_SINGLE = 6.2831854820251465  # 2 pi in single precision, the grid of gtau


def gtau(f, eps):
    """The distribution of relaxation times on t = 1/(2 pi f) that reproduces the loss
    eps: 100 passes of the correction 0.3 (eps - eps_calc), never making g negative."""
    n = len(f)
    t = [1.0 / (TWO_PI_SINGLE * fj) for fj in f]
    g = [0.29 * e for e in eps]
    h = abs(math.log10(f[2]) - math.log10(f[1])) / 2.0
    wt = 10.0 ** h - 10.0 ** -h
    kernel = [[(TWO_PI_SINGLE * f[j] * t[m]) / (1.0 + (TWO_PI_SINGLE * f[j] * t[m]) ** 2)
               for m in range(n)] for j in range(n)]
    for _ in range(100):
        calc = [wt * sum(g[m] * kernel[j][m] for m in range(n)) for j in range(n)]
        for j in range(n):
            c = 0.3 * (eps[j] - calc[j])
            if g[j] + c >= 0.0:
                g[j] += c
    return t, g


def gbeff(f, t, ga, gb):
    """Loss of the Williams product phi_alpha phi_beta of two distributions on t."""
    n = len(f)
    L = [math.log10(x) for x in t]
    d = abs(L[0] - L[1])
    half = d / 2.0
    tb = [10.0 ** (L[0] + d)] + list(t) + [10.0 ** (L[-1] - d)]
    gx = ([gb[0] + (gb[0] - gb[1]) * (d / (L[0] - L[1]))] + list(gb)
          + [gb[-1] + (gb[-1] - gb[-2]) * (d / (L[-2] - L[-1]))])
    G = [ga[0] + (ga[0] - ga[1]) * (half / (L[0] - L[1]))]
    G += [(ga[k - 1] + ga[k]) / 2.0 for k in range(1, n)]
    out = []
    for fj in f:
        om = TWO_PI_SINGLE * fj
        S = []
        for a in range(n):
            terms = []
            for e in range(n + 2):
                tau = 1.0 / (1.0 / t[a] + 1.0 / tb[e])
                terms.append(gx[e] * tau / (1.0 + (om * tau) ** 2))
            S.append(om * half * sum(terms[e] + terms[e + 1] for e in range(n + 1)))
        out.append(5.301898 * half * sum(S[a] * G[a] + S[a + 1] * G[a + 1] for a in range(n - 1)))
    return out


def williams_model(f, p):
    """Model 50: p4 (p5 HN + (1 - p5) loss of HN x CC by the Williams ansatz)."""
    w = [2.0 * math.pi * x for x in f]
    cc = [cc_loss(x, 10.0 ** p[2], p[9]) for x in w]
    hn = [hn_loss(x, 10.0 ** p[1], p[7], p[8]) for x in w]
    _, gb = gtau(f, cc)
    t, ga = gtau(f, hn)
    be = gbeff(f, t, ga, gb)
    return [p[4] * (p[5] * h + (1.0 - p[5]) * b) for h, b in zip(hn, be)]


def sph_jn(lmax, u):
    """Spherical Bessel functions j_0(u) .. j_lmax(u), u > 0, by Miller's downward
    recurrence j_(l-1) = (2l+1)/u j_l - j_(l+1), started well above lmax and scaled
    to j_0 = sin(u)/u (Abramowitz and Stegun 1964, 10.1.19 and 10.5)."""
    top = lmax + 20 + int(u)
    j = [0.0] * (top + 2)
    j[top] = 1e-30
    for l in range(top, 0, -1):
        j[l - 1] = (2 * l + 1) / u * j[l] - j[l + 1]
    scale = (math.sin(u) / u) / j[0]
    return [v * scale for v in j[:lmax + 1]]


def difrotf_model(q, x, p, fn):
    """Model 132 with tau = 0: translational diffusion (half width D q^2) and isotropic
    rotational diffusion on a sphere of radius R with the whole series over l (Sears
    1966): sum_l (2l+1) j_l(qR)^2 L(l(l+1) Dr + D q^2); the weights add up to 1."""
    radius, dr, d = p[4], p[5], p[6]
    area, c = p[6 + fn], p[15 + fn]
    g = d * q * q
    j = sph_jn(40, q * radius)

    def lor(w):
        return w / ((x - c) ** 2 + w * w)
    s = sum((2 * l + 1) * j[l] ** 2 * lor(l * (l + 1) * dr + g) for l in range(41))
    return p[1] + p[2] * x + p[3] * x * x + area / math.pi * s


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
        "ncycles": 120000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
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
        "ncycles": 120000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
        "groups": [(24, 25, 26), (9, 10, 11)],
        "relations": [(19, 14), (20, 15), (21, 16)],
    })
    return true


def make_rotation(rng):
    """Five quasi-elastic spectra at q = 0.3 .. 1.5 fitted together with model 132
    (diffusion and rotation with the whole rotation series: at qR up to 3 the series
    cut at l = 1, model 112, leaves out up to 64 % of its weight), each convolved with
    a measured resolution ("cf", resolution file res.dat).

    Shared: the radius R (p4), the rotational diffusion coefficient Dr (p5), the
    translational diffusion coefficient D (p6), a flat background (p1) and the centre
    (equality group 16 = ... = 20). Per spectrum: the area (p7..p11). tau = 0 and
    beta = 1 (p25, p26) are held fixed: isotropic rotational diffusion.

    The spectra are the model convolved with the resolution as an instrument does it,
    centred at x = 0. The program's convolution applies the resolution origin on the
    grid point before x, so its curves stand one data step (0.01) to the right of the
    physical convolution, and the centre it finds is -0.01.
    """
    step = 0.01
    half = 20                       # the resolution window: 41 points
    true = [0.0] * 27
    true[1] = 0.05                  # flat background
    true[4], true[5], true[6] = 2.0, 0.1, 0.15    # R, Dr, D
    areas = [10.0, 9.0, 8.0, 7.0, 6.0]
    for fn in range(1, 6):
        true[6 + fn] = areas[fn - 1]
        true[15 + fn] = 0.0
    true[26] = 1.0
    # The measured resolution: a Gaussian of standard deviation 0.03 with 0.5 %
    # noise, normalised to unit area on its grid.
    res = [math.exp(-0.5 * (l * step / 0.03) ** 2) * (1.0 + rng.gauss(0.0, 0.005))
           for l in range(-25, 26)]
    area = sum(res) * step
    res = [v / area for v in res]
    lines = ["# x resolution (a measured vanadium spectrum)"]
    for l in range(-25, 26):
        lines.append(f"{l * step:.3f} {res[l + 25]:.6e}")
    write_lines("res.dat", lines)
    res_of = {l: float(f"{res[l + 25]:.6e}") for l in range(-25, 26)}  # as the file holds it
    q_values = [0.3, 0.6, 0.9, 1.2, 1.5]
    sigmas = []
    for fn in range(1, 6):
        q = q_values[fn - 1]
        xs = [round(-1.5 + step * k, 10) for k in range(301)]
        conv = [sum(difrotf_model(q, x - l * step, true, fn) * res_of[l] * step
                    for l in range(-half, half + 1)) for x in xs]
        sigma = round(0.01 * max(conv) + 0.01, 3)   # 1 % of the peak, plus a floor
        sigmas.append(sigma)
        lines = [f"zvalues 2 300.0 {q}"]            # temperature, momentum transfer
        for x, y0 in zip(xs, conv):
            lines.append(f"{x:.3f} {fmt(y0 + rng.gauss(0.0, sigma))}")
        write_lines(f"rot{fn}.dat", lines)
    parameters = [
        ("bckg0", "a", 0.1, 0.005, -0.5, 0.5),
        ("bckg1", "n", 0.0, 0.0, -1.0, 1.0),
        ("bckg2", "n", 0.0, 0.0, -1.0, 1.0),
        ("radius", "a", 1.6, 0.05, 0.5, 5.0),
        ("Drot", "al", 0.15, 0.01, 0.001, 2.0),
        ("Dtrans", "al", 0.1, 0.01, 0.001, 2.0),
    ]
    parameters += [(f"area{fn}", "al", 8.0, 0.2, 0.1, 100.0) for fn in range(1, 6)]
    parameters += [(f"area{fn}", "n", 0.0, 0.0, 0.0, 1.0) for fn in range(6, 10)]
    parameters += [("centre", "a", 0.02, 0.002, -0.2, 0.2)]
    parameters += [(f"centre{fn}", "a", 0.02, 0.0, -0.2, 0.2) for fn in range(2, 6)]
    parameters += [(f"centre{fn}", "n", 0.0, 0.0, -0.2, 0.2) for fn in range(6, 10)]
    parameters += [("tau", "n", 0.0, 0.0, 0.0, 1.0), ("beta", "n", 1.0, 0.0, 0.0, 2.0)]
    write_par("rotation.par", {
        "title": "rotation", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": f"rot{fn}.dat", "fileop": "cf", "ninterp": 0,
                       "nomout": f"rot{fn}.fit", "kin": -1.6, "kfin": 1.6,
                       "opfit": 132, "sigma": sigmas[fn - 1], "nameconv": "res.dat",
                       "xmaxconv": 0.2, "zeroconv": -0.1} for fn in range(1, 6)],
        "output": "rotation.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 150000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
        "groups": [(16, 17, 18, 19, 20)],
    })
    true[16:21] = [-step] * 5       # the centre as the program's convolution sees it
    return true, sigmas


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
        "ncycles": 100000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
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
        "ncycles": 30000, "nwrite": 1000, "varpar": 2, "gparflag": 2,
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


def make_temperatures(rng):
    """Model 56 at five temperatures: an alpha process (HN) slowing down by the
    Vogel-Fulcher law and a secondary process (CC) by the Arrhenius law, fitted
    together. The temperature of each spectrum is its z value. The shapes are held at
    their true values; the second CC process is off (strength 0).
    """
    temps = [200.0, 205.0, 210.0, 215.0, 220.0]
    p = [0.0] * 78
    p[1], p[2], p[3] = -13.0, 150.0, 8.0      # log10 tau0, T0, B of the alpha process
    p[4], p[5] = -16.0, 4700.0                # log10 tau0, E/k of the secondary process
    p[76], p[77] = -14.0, 3000.0              # second CC (off)
    for fn in range(1, 6):
        p[5 + fn] = 4.0 - 0.2 * fn            # Delta eps of alpha, falling with T
        p[15 + fn] = 0.5 + 0.05 * fn          # Delta eps of the secondary process
        p[25 + fn], p[35 + fn] = 0.1, 0.5     # a and g of alpha
        p[45 + fn] = 0.5                      # a of the secondary process
        p[55 + fn], p[65 + fn] = 0.0, 0.5     # second CC: no strength
    noise = 0.02                              # relative error of every point
    for fn, T in enumerate(temps, start=1):
        lines = [f"zvalues 1 {T}"]
        for k in range(41):
            freq = 10.0 ** (-1.0 + 0.2 * k)
            y0 = hncc1cc2t_model(T, freq, dict(enumerate(p), fn=fn))
            s = noise * y0
            lines.append(f"{freq:.6e} {y0 + rng.gauss(0.0, s):.6e} {s:.6e}")
        write_lines(f"eps{int(T)}.dat", lines)

    def par(k, name, step, lo, hi, kind="a"):
        return (name, kind if step else "n", p[k], step, lo, hi)

    names = {}
    for fn in range(1, 11):
        names[5 + fn] = (f"dehn{fn}", 0.05, 0.0, 20.0)
        names[15 + fn] = (f"decc{fn}", 0.02, 0.0, 10.0)
        names[25 + fn] = (f"ahn{fn}", 0.0, 0.0, 1.0)
        names[35 + fn] = (f"ghn{fn}", 0.0, 0.0, 1.0)
        names[45 + fn] = (f"acc{fn}", 0.0, 0.0, 1.0)
        names[55 + fn] = (f"d2cc{fn}", 0.0, 0.0, 10.0)
        names[65 + fn] = (f"a2cc{fn}", 0.0, 0.0, 1.0)
    names.update({1: ("ltauhn", 0.05, -18.0, -8.0), 2: ("T0", 0.0, 50.0, 190.0),
                  3: ("B", 0.2, 1.0, 40.0), 4: ("ltaucc", 0.05, -18.0, -8.0),
                  5: ("Ecc", 50.0, 1000.0, 8000.0), 76: ("ltaucc2", 0.0, -18.0, -8.0),
                  77: ("Ecc2", 0.0, 1000.0, 8000.0)})
    parameters = []
    for k in range(1, 78):
        name, step, lo, hi = names[k]
        if 6 <= k <= 75 and (k - 6) % 10 + 1 > 5:
            step = 0.0                    # the blocks of functions 6 to 10: no such function
        parameters.append(par(k, name, step, lo, hi))
    # Start away from the truth.
    start = {1: -12.5, 3: 7.5, 4: -15.7, 5: 4600.0}
    for k, v in start.items():
        parameters[k - 1] = (parameters[k - 1][0], parameters[k - 1][1], v) + parameters[k - 1][3:]
    for fn in range(1, 6):
        k = 5 + fn
        parameters[k - 1] = (parameters[k - 1][0], "a", 3.0) + parameters[k - 1][3:]
        k = 15 + fn
        parameters[k - 1] = (parameters[k - 1][0], "a", 0.8) + parameters[k - 1][3:]
    write_par("series56.par", {
        "title": "series56", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": f"eps{int(T)}.dat", "fileop": "n", "ninterp": 0,
                       "nomout": f"eps{int(T)}.fit", "kin": 0.0, "kfin": 1.0e8,
                       "opfit": 56, "sigma": 0.0} for T in temps],
        "output": "series56.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 100000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
    })
    return {k: p[k] for k in (1, 2, 3, 4, 5)} | {f"dehn{fn}": p[5 + fn] for fn in range(1, 6)} \
        | {f"decc{fn}": p[15 + fn] for fn in range(1, 6)}


def make_williams(rng):
    """Model 50 on one spectrum: an alpha process (HN) and a secondary process (CC)
    joined by the Williams ansatz. The data are the loss with a relative noise; the
    program fits the decimal logarithms of x and y, so the sigma setting is the noise
    of log10 y. The shapes of the two processes are held at their true values.
    """
    p = [0.0] * 11
    p[1], p[2], p[4], p[5] = -3.0, -6.0, 3.0, 0.4   # log10 tau_HN, log10 tau_beta, Delta eps, f_alpha
    p[7], p[8], p[9] = 0.3, 0.5, 0.5                # a_HN, g_HN, a_CC
    noise = 0.01                                    # in log10 y
    freqs = [10.0 ** (-1.0 + 0.2 * k) for k in range(41)]
    eps = williams_model(freqs, p)
    lines = ["# f eps''  (HN x CC, Williams ansatz)"]
    for x, e in zip(freqs, eps):
        lines.append(f"{x:.6e} {e * 10.0 ** rng.gauss(0.0, noise):.6e}")
    write_lines("williams.dat", lines)
    write_par("williams.par", {
        "title": "williams", "interactive": 0, "plotop": 1,
        "functions": [{"nomin": "williams.dat", "fileop": "n", "ninterp": 0,
                       "nomout": "williams.fit", "kin": 0.05, "kfin": 2.0e7,
                       "opfit": 50, "sigma": noise}],
        "output": "williams.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 20000, "nwrite": 500, "varpar": 2, "gparflag": 1,
        "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": [
            ("ltauhn", "a", -2.8, 0.02, -6.0, 0.0),
            ("ltaub", "a", -5.8, 0.02, -9.0, -3.0),
            ("unused3", "n", 0.0, 0.0, 0.0, 1.0),
            ("de", "a", 2.5, 0.02, 0.1, 10.0),
            ("falpha", "a", 0.5, 0.01, 0.0, 1.0),
            ("unused6", "n", 0.0, 0.0, 0.0, 1.0),
            ("ahn", "n", p[7], 0.0, 0.0, 1.0),
            ("ghn", "n", p[8], 0.0, 0.0, 1.0),
            ("acc", "n", p[9], 0.0, 0.0, 1.0),
        ],
    })
    return {"ltauhn": p[1], "ltaub": p[2], "de": p[4], "falpha": p[5]}


# CCl4 (model 4): the C-Cl bond d, the Cl...Cl distance d sqrt(8/3) of the regular
# tetrahedron, pair weights n b_i b_j / 100 from the scattering lengths C 6.646 and
# Cl 9.577 fm, normalised by their sum.
B_C, B_CL = 6.646, 9.577
CCL4_TERMS = [(4 * B_C * B_CL / 100, 1.0), (6 * B_CL * B_CL / 100, math.sqrt(8.0 / 3.0))]
CCL4_NORM = sum(w for w, _ in CCL4_TERMS)


def ccl4_sq(q, p):
    """p1 (S(Q)/N - B6(Q)): S(Q) the sum of w sin(Qd)/(Qd) exp(-(Qs)^2/2)."""
    widths = (p[16], p[17])
    s = 0.0
    for (w, ratio), width in zip(CCL4_TERMS, widths):
        d = ratio * p[15]
        s += w * math.sin(q * d) / (q * d) * math.exp(-(q * width) ** 2 / 2)
    background = sum(p[8 + n] * q ** n for n in range(7))
    return p[1] * (s / CCL4_NORM - background)


def ccl4_rdf(r, p):
    """P5(r) + p1 G(r) / N: G the sum of w exp(-(r-d)^2/(2 s^2)) / (s sqrt(2 pi))."""
    widths = (p[16], p[17])
    g = 0.0
    for (w, ratio), width in zip(CCL4_TERMS, widths):
        d = ratio * p[15]
        g += w * math.exp(-(r - d) ** 2 / (2 * width * width)) / (width * SQRT_2PI)
    background = sum(p[2 + n] * r ** n for n in range(6))
    return background + p[1] * g / CCL4_NORM


def make_ccl4(rng):
    """Liquid CCl4: the molecular structure factor (function 1, x = Q) and the radial
    distribution (function 2, x = r) of the same molecule, fitted together (model 4).

    Fitted: the scale p1, the constant of each background (p2 radial, p8 structure
    factor), the C-Cl bond p15 and the widths of the C-Cl and Cl...Cl pairs p16, p17.
    """
    true = [0.0] * 18
    true[1], true[2], true[8] = 0.95, 0.02, 0.01
    true[15], true[16], true[17] = 1.766, 0.052, 0.095
    sq_noise, rdf_noise = 0.004, 0.03
    lines = ["# Q  S(Q)  (CCl4, molecular structure factor)"]
    for k in range(320):
        q = 0.3 + 0.05 * k
        lines.append(f"{q:.2f} {fmt(ccl4_sq(q, true) + rng.gauss(0.0, sq_noise))}")
    write_lines("ccl4_sq.dat", lines)
    lines = ["# r  g(r)  (CCl4, intramolecular radial distribution)"]
    for k in range(300):
        r = 1.0 + 0.01 * k
        lines.append(f"{r:.2f} {fmt(ccl4_rdf(r, true) + rng.gauss(0.0, rdf_noise))}")
    write_lines("ccl4_gr.dat", lines)
    parameters = [
        ("scale", "a", 1.1, 0.01, 0.5, 1.5),
        ("rdf_bg0", "a", 0.0, 0.005, -0.5, 0.5),
    ]
    parameters += [(f"rdf_bg{n}", "n", 0.0, 0.0, -1.0, 1.0) for n in range(1, 6)]
    parameters.append(("sq_bg0", "a", 0.0, 0.002, -0.5, 0.5))
    parameters += [(f"sq_bg{n}", "n", 0.0, 0.0, -1.0, 1.0) for n in range(1, 7)]
    parameters += [
        ("d_CCl", "a", 1.74, 0.002, 1.6, 1.95),
        ("s_CCl", "a", 0.07, 0.002, 0.01, 0.2),
        ("s_ClCl", "a", 0.07, 0.003, 0.01, 0.3),
    ]
    write_par("ccl4.par", {
        "title": "ccl4", "interactive": 0, "plotop": 1,
        "functions": [
            {"nomin": "ccl4_sq.dat", "fileop": "n", "ninterp": 0, "nomout": "ccl4_sq.fit",
             "kin": 0.0, "kfin": 20.0, "opfit": 4, "sigma": sq_noise},
            {"nomin": "ccl4_gr.dat", "fileop": "n", "ninterp": 0, "nomout": "ccl4_gr.fit",
             "kin": 0.0, "kfin": 5.0, "opfit": 4, "sigma": rdf_noise},
        ],
        "output": "ccl4.out", "chifile": "chi.dat", "T": 1.0,
        "ncycles": 60000, "nwrite": 1000, "varpar": 2, "gparflag": 1,
        "incgpar": 10.0, "incgchi": 1.0, "factor": 0.3,
        "parameters": parameters,
    })
    return {"scale": true[1], "rdf_bg0": true[2], "sq_bg0": true[8],
            "d_CCl": true[15], "s_CCl": true[16], "s_ClCl": true[17]}


def make_series(rng):
    """A temperature series for running many fits at once (examples/series/).

    One relaxation curve (model 114) per temperature, each its own par file and data
    file; the relaxation time falls with temperature (Arrhenius law) and the exponent
    rises. The fits are independent, so a driver can run them side by side, each in
    its own folder.
    """
    import os
    os.makedirs("series", exist_ok=True)
    truth = {}
    for temp in (260, 280, 300, 320):
        tau = 2.0 * math.exp(2500.0 * (1.0 / temp - 1.0 / 300.0))
        beta = 0.5 + 0.001 * (temp - 260)
        noise = 0.01
        stem = f"T{temp}"
        lines = [f"# time  phi(t) at {temp} K"]
        for k in range(200):
            x = 10.0 ** (-2.0 + 4.0 * k / 199.0)
            lines.append(f"{x:.6e} {fmt(kww_model(x, tau, beta) + rng.gauss(0.0, noise))}")
        write_lines(f"series/{stem}.dat", lines)
        parameters = [("tau", "a", 3.0, 0.1, 0.2, 20.0)]
        parameters += [(f"unused{k}", "n", 0.0, 0.0, 0.0, 1.0) for k in range(2, 10)]
        parameters.append(("beta", "a", 0.7, 0.02, 0.2, 1.0))
        cwd = os.getcwd()
        os.chdir("series")
        try:
            write_par(f"{stem}.par", {
                "title": stem, "interactive": 0, "plotop": 1,
                "functions": [{"nomin": f"{stem}.dat", "fileop": "n", "ninterp": 0,
                               "nomout": f"{stem}.fit", "kin": 0.0, "kfin": 100.0,
                               "opfit": 114, "sigma": noise}],
                "output": f"{stem}.out", "chifile": "chi.dat", "T": 1.0,
                # gpar 2: the chain file, so run_series.sh -c K can compare chains
                "ncycles": 20000, "nwrite": 1000, "varpar": 2, "gparflag": 2,
                "incgpar": 50.0, "incgchi": 1.0, "factor": 0.3,
                "parameters": parameters,
            })
        finally:
            os.chdir(cwd)
        truth[stem] = (round(tau, 6), beta)
    return truth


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
        "ncycles": 400000, "nwrite": 10000, "varpar": 2, "gparflag": 1,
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
    true, sigmas = make_rotation(rng)
    print("rotation:", true[1:12], true[16], "sigmas", sigmas)
    # The structure example draws from a generator of its own, so its data do not
    # depend on which examples come before it in this list, nor theirs on it.
    print("ccl4    :", make_ccl4(random.Random(SEED + 4)))
    # The dielectric examples draw from generators of their own as well.
    print("series56:", make_temperatures(random.Random(SEED + 5)))
    print("williams:", make_williams(random.Random(SEED + 6)))
    # A generator of its own, so that its data stay the same whatever examples come
    # before it.
    print("line    :", make_line(random.Random(SEED + 1)))

    # the series draws from its own generator, so the files above stay as they were
    print("series  :", make_series(random.Random(SEED + 1)))

if __name__ == "__main__":
    main()
