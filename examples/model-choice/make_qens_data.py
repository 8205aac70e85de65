#!/usr/bin/python3
"""Synthetic QENS spectra for the model-choice example, and their par files.

Two spectra on an energy-transfer grid of -1 to 1 meV in steps of 0.01 meV:
  pair.dat: a flat background of 200 counts and two Lorentzians of one centre (0):
           area 4000, half width 0.05 meV (a narrow line) and area 6000, half width
           0.25 meV (a broad one);
  single.dat: background 200 and one Lorentzian, area 8000, half width 0.1 meV.
Each is the model convolved analytically with the resolution (a Gaussian of standard
deviation 0.03 meV, unit area: a Voigt profile per line), and its counts are drawn from
Poisson distributions of those means (seeded, so the files are always the same).
res.dat is that resolution tabulated from -0.25 to 0.25 meV at the data step, as a
measured vanadium spectrum would be.

Par files (model 103: background + Lorentzians (area, centre, half width)), for each
spectrum with one, two and three Lorentzians: <spectrum>_L<n>.par. Areas uniform on
[0, 30000], half widths uniform in log10 on [0.005, 0.5] meV (step kind l: a line broader than
that cannot be told from the background over the +-1 meV window), the background
uniform on [0, 1000], one shared centre (an equality group) uniform on [-0.1, 0.1];
ordering relations put the widths in decreasing order, so that each fit has one
posterior mode instead of n! copies of it. Counts: Poisson (sigma -1).
Run: /usr/bin/python3 make_qens_data.py (needs numpy and scipy)
"""
import numpy as np
from scipy.special import voigt_profile

STEP = 0.01
x = np.round(np.arange(-1.0, 1.0 + STEP / 2, STEP), 10)
SIGMA_RES = 0.03
BACKGROUND = 200.0
TRUTH = {"pair": [(4000.0, 0.05), (6000.0, 0.25)], "single": [(8000.0, 0.10)]}


def counts(lines, rng):
    mean = np.full_like(x, BACKGROUND)
    for area, hwhm in lines:
        mean += area * voigt_profile(x, SIGMA_RES, hwhm)
    return rng.poisson(mean)


def write_data(name, y):
    with open(name, "w") as f:
        f.write("# energy transfer (meV), counts\n")
        for a, b in zip(x, y):
            f.write(f"{a:8.3f} {b:8d}\n")


def write_resolution():
    xr = np.round(np.arange(-0.25, 0.25 + STEP / 2, STEP), 10)
    r = np.exp(-0.5 * (xr / SIGMA_RES) ** 2) / (SIGMA_RES * np.sqrt(2 * np.pi))
    with open("res.dat", "w") as f:
        f.write("# energy transfer (meV), resolution (unit area)\n")
        for a, b in zip(xr, r):
            f.write(f"{a:8.3f} {b:14.6e}\n")


def par_line(n, name, kind, value, step, lo, hi):
    return f"{n:3d}  {name:<10s} {kind:<2s} {value:14.7E} {step:11.4E} {lo:12.4E} {hi:12.4E}\n"


def write_par(spectrum, nlines, ncycles):
    name = f"{spectrum}_L{nlines}"
    p = (f"     {name:<10s}  0   1   1  !title,interactive(0:no/1:yes),plt (0:read/1:gen),nfunc\n"
         "nomin                opt  Nint nomout                   xmin           xmax        Function\n"
         f"{spectrum + '.dat':<21s}cf     0 {name + '.fit':<22s}-1.0000E+00     1.0000E+00  103      ! fitting(0:no/n:function)\n"
         "res.dat           2.00000E-01   -1.00000E-01  !name,xmax,zero\n"
         f"{name + '.out':<21s}chi.dat              !outputfile\n"
         "    1.000000    !Temperature, next line sigmaexp\n"
         "   -1.000000\n"
         "      18                                  !npar\n"
         f"  {ncycles:6d}    1000                          !Ciclos tot, write\n"
         "   2    1    50.000000    1.000000    0.000000 !varpar,gpar(0:no/1:yes), incgpar, incgchi,notused\n"
         "       0                                  !annealing\n"
         " 0    1.00000   1.00000   0.10000         ! step,Tin,Tfn,incT\n"
         " 0.30000                                  !Acceptance factor\n")
    p += par_line(1, "bckg", "a", 200.0, 2.0, 0.0, 1000.0)
    p += par_line(2, "slope", "n", 0.0, 0.0, -1.0, 1.0)
    p += par_line(3, "curv", "n", 0.0, 0.0, -1.0, 1.0)
    # Starting widths spread from broad to narrow, in the order the relations ask for.
    start_w = {1: [0.1], 2: [0.2, 0.05], 3: [0.3, 0.1, 0.03]}[nlines]
    for k in range(5):
        n = 4 + 3 * k
        if k < nlines:
            p += par_line(n, f"area{k + 1}", "a", 3000.0, 100.0, 0.0, 30000.0)
            p += par_line(n + 1, f"centre{k + 1}", "a" if k == 0 else "n", 0.0, 0.005 if k == 0 else 0.0, -0.1, 0.1)
            p += par_line(n + 2, f"hwhm{k + 1}", "l", start_w[k], 0.05, 0.005, 0.5)
        else:
            p += par_line(n, f"area{k + 1}", "n", 0.0, 0.0, 0.0, 30000.0)
            p += par_line(n + 1, f"centre{k + 1}", "n", 0.0, 0.0, -0.1, 0.1)
            p += par_line(n + 2, f"hwhm{k + 1}", "n", 0.1, 0.0, 0.005, 0.5)
    if nlines > 1:
        members = " ".join(str(5 + 3 * k) for k in range(nlines))
        p += f"    1  !Rel. igualdad\n    {nlines}  {members}\n"
    else:
        p += "    0  !Rel. igualdad\n"
    p += f"    {nlines - 1}  !Rel. (widths in decreasing order)\n"
    for k in range(nlines - 1):
        p += f"    {6 + 3 * k}  {9 + 3 * k}\n"
    p += "    0  !Num. contornos\n    0  !Npeaks\n"
    with open(name + ".par", "w") as f:
        f.write(p)


rng = np.random.default_rng(2024)
write_resolution()
for spectrum in ("pair", "single"):
    write_data(spectrum + ".dat", counts(TRUTH[spectrum], rng))
    for n in (1, 2, 3):
        write_par(spectrum, n, 200000 * n)
