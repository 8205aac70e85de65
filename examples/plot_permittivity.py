#!/usr/bin/python3
"""Picture of the fit of examples/permittivity.par: eps' and eps'' with the model at the
best parameters, their residuals in sigmas, and the derivative spectrum
eps''_der = -(pi/2) d eps'/d ln f of data and model (central differences in ln f, the
same rule the program's option d uses).

Run in the folder of a finished run of permittivity.par:
    /usr/bin/python3 plot_permittivity.py [permittivity.out] [permittivity.png]
"""
import sys
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt


def curves(outfile):
    """The result curves appended to the output file: {name: array of x, ydat, ycalc, diff}."""
    blocks, name, rows = {}, None, []
    for line in open(outfile):
        t = line.split()
        if t and t[0].startswith("Function:"):
            if name:
                blocks[name] = np.array(rows)
            name, rows = (t[0][len("Function:"):] or t[1]), []
        elif name and t and not t[0].startswith("#"):
            try:
                rows.append([float(v) for v in t[:4]])
            except ValueError:
                pass
    if name:
        blocks[name] = np.array(rows)
    return blocks


def derivative(f, eps1):
    lf = np.log(f)
    d = np.empty_like(eps1)
    d[1:-1] = (eps1[2:] - eps1[:-2]) / (lf[2:] - lf[:-2])
    d[0] = (eps1[1] - eps1[0]) / (lf[1] - lf[0])
    d[-1] = (eps1[-1] - eps1[-2]) / (lf[-1] - lf[-2])
    return -np.pi / 2 * d


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "permittivity.out"
    png = sys.argv[2] if len(sys.argv) > 2 else "permittivity.png"
    c = curves(out)
    re, im = c["permittivity_re.fit"], c["permittivity_im.fit"]
    tab = np.genfromtxt("permittivity.txt", skip_header=2, delimiter="\t")
    tab = tab[np.argsort(tab[:, 0])]
    sig = {1: np.interp(re[:, 0], tab[:, 0], tab[:, 3]), 2: np.interp(im[:, 0], tab[:, 0], tab[:, 4])}
    fig, ax = plt.subplots(2, 2, figsize=(10, 7.5))
    for a, d, lab in ((ax[0, 0], re, "eps'"), (ax[0, 1], im, "eps''")):
        a.loglog(d[:, 0], d[:, 1], "o", ms=3, label="data")
        a.loglog(d[:, 0], d[:, 2], "-", label="model 58/59 at the best parameters")
        a.set_xlabel("f [Hz]")
        a.set_ylabel(lab)
        a.legend(fontsize=8)
    r = ax[1, 0]
    r.semilogx(re[:, 0], re[:, 3] / sig[1], "o", ms=3, label="eps'")
    r.semilogx(im[:, 0], im[:, 3] / sig[2], "s", ms=3, label="eps''")
    r.axhline(0, color="k", lw=0.5)
    r.set_xlabel("f [Hz]")
    r.set_ylabel("(data - model) / sigma")
    r.legend(fontsize=8)
    dv = ax[1, 1]
    dv.loglog(re[:, 0], derivative(re[:, 0], re[:, 1]), "o", ms=3, label="from measured eps'")
    dv.loglog(re[:, 0], derivative(re[:, 0], re[:, 2]), "-", label="from model eps'")
    dv.loglog(im[:, 0], im[:, 1], ":", color="grey", label="measured eps'' (with conduction)")
    dv.set_xlabel("f [Hz]")
    dv.set_ylabel("eps''_der = -(pi/2) d eps'/d ln f")
    dv.set_ylim(1e-3, None)
    dv.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(png, dpi=90)


if __name__ == "__main__":
    main()
