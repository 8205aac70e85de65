#!/usr/bin/python3
"""Writes the multi-spectrum fixtures of the spectrum-file tests (tests/input/reduced_test.cpp).

Run from this folder with /usr/bin/python3 (numpy, h5py). The files are committed, so
the tests need no Python; run this again only to change them.

The same three QENS spectra (and three resolution spectra) are written
  - as a processed NeXus file, the way reduction software stores a workspace
    (mantid_workspace_1/workspace/values, errors, axis1 with bin edges in meV,
    axis2 with q, and a temperature log),
  - in the grouped ASCII layout (.grp),
  - as ASCII blocks, one "# q = value" header per spectrum,
  - and as one text data file per spectrum with its typed zvalues line,
so that a fit of each multi-spectrum file can be compared with the fit of the text
files. Every number is written with repr (shortest round-trip text), and bin centres
are formed as 0.5 * (a + b), so each layout holds exactly the same doubles.
Then small files with one fault each, and two files that need unit conversions.
"""
import math

import h5py
import numpy as np

rng = np.random.default_rng(20261218)

Q = [0.5, 1.0, 1.5]          # momentum transfer, 1/angstrom
T_LOG = [299.5, 300.5]       # logged temperatures (mean 300 K)
EDGES = np.linspace(-1.0, 1.0, 101)         # energy bin edges, meV
X = 0.5 * (EDGES[:-1] + EDGES[1:])           # bin centres
STEP = EDGES[1] - EDGES[0]
D = 0.12                                     # diffusion coefficient, meV angstrom^2
SIGMA_RES = 0.04                             # resolution width, meV


def resolution(x):
    return np.exp(-0.5 * (x / SIGMA_RES) ** 2) / (SIGMA_RES * math.sqrt(2.0 * math.pi))


def spectrum(q):
    """A Lorentzian of half width D q^2 (area 10) convolved with the resolution, plus noise."""
    g = D * q * q
    fine = np.linspace(-3.0, 3.0, 6001)
    lor = 10.0 * (g / math.pi) / (fine ** 2 + g ** 2)
    conv = np.array([np.trapz(lor * resolution(x - fine), fine) for x in X])
    err = 0.02 * np.sqrt(conv) + 0.05
    return conv + err * rng.standard_normal(len(X)), err


DATA = [spectrum(q) for q in Q]
RES = []
for _ in Q:
    r = resolution(X)
    RES.append((r, 0.01 * np.sqrt(r + 1.0)))


def r(v):
    return repr(float(v))


def write_nexus(name, spectra, edges, q, *, energy_unit="DeltaE", q_unit="MomentumTransfer",
                logs=None, errors=True, fixed_strings=True):
    """A processed workspace; fixed_strings writes the unit attributes as fixed-length
    strings (as the reduction software does), else as variable-length ones."""
    def text(s):
        return np.bytes_(s) if fixed_strings else s
    with h5py.File(name, "w") as f:
        e = f.create_group("mantid_workspace_1")
        e.attrs["NX_class"] = text("NXentry")
        w = e.create_group("workspace")
        w.attrs["NX_class"] = text("NXdata")
        w.create_dataset("values", data=np.array([s[0] for s in spectra]))
        if errors:
            w.create_dataset("errors", data=np.array([s[1] for s in spectra]))
        a1 = w.create_dataset("axis1", data=np.asarray(edges))
        a1.attrs["units"] = text(energy_unit)
        a2 = w.create_dataset("axis2", data=np.asarray(q))
        a2.attrs["units"] = text(q_unit)
        if logs:
            lg = e.create_group("logs")
            for log, (values, unit) in logs.items():
                g = lg.create_group(log)
                v = g.create_dataset("value", data=np.asarray(values, dtype=float))
                if unit:
                    v.attrs["units"] = text(unit)


def write_grouped(name, spectra, x, q, energy_label="energy transfer (meV)", errors=True):
    lines = ["# Number of energy transfers", str(len(x)), "# Number of q values", str(len(q)),
             "# " + energy_label + " values"]
    lines += [r(v) for v in x]
    lines += ["# q values (1/Angstrom)"]
    lines += [r(v) for v in q]
    for g, (y, e) in enumerate(spectra):
        lines.append("# Group %d" % g)
        lines += [(r(a) + " " + r(b)) if errors else r(a) for a, b in zip(y, e)]
    open(name, "w").write("\n".join(lines) + "\n")


def write_blocks(name, spectra, x, q, columns=3):
    lines = ["# energy (meV), intensity, error; one block per spectrum"]
    for qv, (y, e) in zip(q, spectra):
        lines.append("# q = %s 1/Angstrom" % r(qv))
        for a, b, c in zip(x, y, e):
            lines.append(" ".join([r(a), r(b), r(c)][:columns]))
        lines.append("")
    open(name, "w").write("\n".join(lines))


# ---- the same data in every layout
write_nexus("qset.nxs", DATA, EDGES, Q, logs={"temperature": (T_LOG, "K")})
write_nexus("qres.nxs", RES, EDGES, Q, fixed_strings=False)
write_grouped("qset.grp", DATA, X, Q)
write_grouped("qres.grp", RES, X, Q)
write_blocks("qset_blocks.dat", DATA, X, Q)
write_blocks("qres_blocks.dat", RES, X, Q)
for n, (qv, (y, e)) in enumerate(zip(Q, DATA), start=1):
    lines = ["zvalues 2 300.0 " + r(qv)] + [r(a) + " " + r(b) + " " + r(c) for a, b, c in zip(X, y, e)]
    open("qset_%d.dat" % n, "w").write("\n".join(lines) + "\n")
for n, (y, e) in enumerate(RES, start=1):
    lines = ["# resolution spectrum %d" % n] + [r(a) + " " + r(b) for a, b in zip(X, y)]
    open("qres_%d.dat" % n, "w").write("\n".join(lines) + "\n")

# ---- one fault each (two spectra of six points)
SX = np.array([0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0])     # edges
SMALL = [(np.array([1.0, 2, 3, 4, 5, 6]), np.full(6, 0.5)), (np.array([6.0, 5, 4, 3, 2, 1]), np.full(6, 0.5))]
write_nexus("noerrors.nxs", SMALL, SX, [0.4, 0.8], errors=False)
nan = float("nan")
write_nexus("nan.nxs", [(np.array([nan, 2, 3, 4, 5, 6]), np.array([0.5, 0.5, 0.5, 0.5, 0.5, math.inf])),
                        (np.array([1.0, 2, nan, 4, 5, 6]), np.full(6, 0.5))], SX, [0.4, 0.8])
write_nexus("decreasing.nxs", SMALL, SX[::-1], [0.4, 0.8])
write_nexus("badunit.nxs", SMALL, SX, [0.4, 0.8], energy_unit="furlong")
write_nexus("badqunit.nxs", SMALL, SX, [0.4, 0.8], q_unit="spectraNumber")
write_nexus("mismatch.nxs", SMALL, np.arange(9.0), [0.4, 0.8])
write_nexus("noangle.nxs", SMALL, SX, [30.0, 60.0], q_unit="Degrees")
write_nexus("errshape.nxs", SMALL, SX, [0.4, 0.8])
with h5py.File("errshape.nxs", "a") as f:      # errors of the first spectrum only
    w = f["mantid_workspace_1/workspace"]
    del w["errors"]
    w.create_dataset("errors", data=np.array([SMALL[0][1]]))
write_grouped("noerrors.grp", SMALL, 0.5 * (SX[:-1] + SX[1:]), [0.4, 0.8], errors=False)
with open("short.grp", "w") as f:
    f.write("6\n2\n0.5\n1.5\n2.5\n3.5\n4.5\n5.5\n0.4\n0.8\n" + "1 0.5\n" * 11)
write_grouped("badunit.grp", SMALL, 0.5 * (SX[:-1] + SX[1:]), [0.4, 0.8], energy_label="energy (furlong)")
write_blocks("noerrors_blocks.dat", SMALL, 0.5 * (SX[:-1] + SX[1:]), [0.4, 0.8], columns=2)
open("plain.txt", "w").write("just some text\nwith words\n")

# ---- unit conversions: energies in micro-eV, angles with a wavelength, or with an
# incident energy, and a temperature in Celsius.
UX = np.array([-30.0, -10.0, 10.0, 30.0, 50.0])           # ueV bin edges
two = [(np.array([1.0, 2, 3, 4]), np.full(4, 0.1)), (np.array([4.0, 3, 2, 1]), np.full(4, 0.1))]
write_nexus("angles.nxs", two, UX, [30.0, 120.0], energy_unit="ueV", q_unit="Degrees",
            logs={"wavelength": ([5.0], "Angstrom"), "Temperature": ([20.0, 30.0], "C")})
write_nexus("angles_ei.nxs", two, UX, [30.0, 120.0], energy_unit="ueV", q_unit="Degrees",
            logs={"Ei": ([3.27], "meV")})
write_grouped("uev.grp", two, 0.5 * (UX[:-1] + UX[1:]), [0.4, 0.8], energy_label="energy transfer (ueV)")

# Reference values for the conversion tests: q = 4 pi sin(2theta / 2) / lambda, with
# lambda = h / sqrt(2 m_n E) for the incident energy (CODATA 2018 h, e, m_n).
h, e, mn = 6.62607015e-34, 1.602176634e-19, 1.67492749804e-27
lam_ei = h / math.sqrt(2.0 * mn * 3.27e-3 * e) * 1e10
for lam, what in [(5.0, "wavelength 5 A"), (lam_ei, "Ei 3.27 meV")]:
    for tt in [30.0, 120.0]:
        print("%s, 2theta %g deg: q = %r" % (what, tt, 4.0 * math.pi * math.sin(math.radians(tt) / 2.0) / lam))
