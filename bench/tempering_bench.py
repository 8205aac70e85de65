#!/usr/bin/python3
"""Parallel tempering on hard posteriors: effective samples per processor second, the
exchange rates of the ladder and the jump acceptance of each rung.

Cases:
  * bimodal: two equal Gaussian lines (area 1, sd 0.4) at -1.5 and +1.5, 17 noise-free
    points from -4 to 4 with sigma 0.2, model 101; the two centres fitted on [-4, 4]
    with no ordering relation, so the posterior has two modes of equal mass (the labels
    swapped), parted by a misfit ridge about 100 high. Run tempered (varpar 3, 8 rungs)
    and, as the contrast, with correlated steps alone (varpar 2) started in one mode.
    The share of the kept cycles with c1 < c2 must be 0.5 (read from the chain file,
    with its error from 20 batch means).
  * the six fits of examples/model-choice, as shipped.

The ESS is the program's own (chainstat.csv: the smallest over the fitted parameters,
cycles after the burn-in over tau_int); the processor time is that of the whole run
(user + system of the child), burn-in, start and output included. The exchange and
jump rates are the program's end-of-run line; ln Z both estimates from the output file.

Usage: /usr/bin/python3 bench/tempering_bench.py [--zarpel build/ZARPEL] [--only bimodal|model-choice]
"""

import argparse
import csv
import glob
import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CHOICE = os.path.join(HERE, "..", "examples", "model-choice")
BURN = 0.2


def bimodal_files(run, varpar, rungs, cycles):
    x = -4.0 + 0.5 * np.arange(17)
    w = 0.4

    def line(c):
        return np.exp(-0.5 * (x - c) ** 2 / w ** 2) / (w * math.sqrt(2 * math.pi))

    y = line(-1.5) + line(1.5)
    np.savetxt(os.path.join(run, "two.dat"), np.column_stack([x, y, np.full_like(x, 0.2)]),
               fmt="%.6f %.17g %.3f", header="x y sigma (two equal Gaussian lines)")
    fitted = {5: ("c1", -1.5), 8: ("c2", 1.5)}
    start = [0, 0, 0, 1.0, -1.5, 0.4, 1.0, 1.5, 0.4, 0.0, 0.0, 1.0]
    names = ["bckg0", "bckg1", "bckg2", "area1", "c1", "sigma1", "area2", "c2", "sigma2", "area3", "c3", "sigma3"]
    lines = [
        "     two             0   1   1  !title,interactive,plt,nfunc",
        "nomin                opt  Nint nomout                   xmin           xmax        Function",
        "two.dat              n      0 two.fit                 -4.0000E+00     4.0000E+00  101",
        "two.out          chi.dat              !outputfile",
        "    1.000000    !Temperature, next line sigmaexp",
        "    0.000000",
        "      12                                  !npar",
        f"{cycles:8d}   10000                          !Ciclos tot, write",
        f"   {varpar}    2    50.000000    1.000000    {rungs} !varpar,gpar,incgpar,incgchi,notused",
        "       0                                  !annealing",
        " 0    1.00000   1.00000   0.10000         ! step,Tin,Tfn,incT",
        " 0.30000                                  !Acceptance factor",
    ]
    for i in range(1, 13):
        if i in fitted:
            lines.append(f"{i:3d}  {names[i - 1]:<9s}a   {start[i - 1]:.7E}  2.0000E-01  -4.0000E+00   4.0000E+00")
        else:
            lines.append(f"{i:3d}  {names[i - 1]:<9s}n   {start[i - 1]:.7E}  0.0000E+00  -1.0000E+01   1.0000E+01")
    lines += ["    0  !Rel. igualdad", "    0  !Rel.", "    0  !Num. contornos", "    0  !Npeaks"]
    with open(os.path.join(run, "two.par"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return "two.par"


def found(folder, name):
    """A run file: in the run's folder, or in the folder the run names after its title."""
    hits = glob.glob(os.path.join(folder, name)) + glob.glob(os.path.join(folder, "*", name))
    return hits[0]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(binary, folder, par):
    t = children_cpu()
    out = subprocess.run([binary, par], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True, text=True).stdout
    cpu = children_cpu() - t
    with open(found(folder, "chainstat.csv")) as f:
        rows = list(csv.DictReader(f))
    worst = min(rows, key=lambda r: float(r["ESS"]))
    rhat = max(float(r["Rhat"]) for r in rows)
    m = re.search(r"Parallel tempering at the end: (\d+) rungs at T =([^;]*); exchange rates between neighbours"
                  r"([^;]*); jumps taken per rung(.*)", out)
    ladder = {"rungs": int(m.group(1)), "T": m.group(2).split(), "swaps": m.group(3).split(),
              "jumps": m.group(4).split()} if m else None
    lnz = stones = None
    out_name = [line.split()[0] for line in open(os.path.join(folder, par)) if "!outputfile" in line][0]
    text = open(os.path.join(folder, out_name), errors="replace").read()
    m1 = re.search(r"ln Z = (-?[\d.]+) \+- ([\d.]+)", text)
    m2 = re.search(r"ln Z by stepping stones over the \d+ rungs of the ladder: (-?[\d.]+) \+- ([\d.]+)", text)
    lnz = (float(m1.group(1)), float(m1.group(2))) if m1 else None
    stones = (float(m2.group(1)), float(m2.group(2))) if m2 else None
    converged = "Converged:" in out and "chain too short" not in out
    return {"cpu": cpu, "ess": float(worst["ESS"]), "worst": worst["name"], "rhat": rhat, "ladder": ladder,
            "lnz": lnz, "stones": stones, "converged": converged}


def mode_share(folder, cycles):
    data = np.loadtxt(found(folder, "MMchain.dat"), comments="#")
    kept = data[data[:, 0] > BURN * cycles]
    inside = (kept[:, 6] < kept[:, 9]).astype(float)  # c1 (parameter 5) < c2 (parameter 8)
    batches = np.array_split(inside, 20)
    means = np.array([b.mean() for b in batches])
    return means.mean(), means.std(ddof=1) / math.sqrt(len(means))


def fmt_ladder(ladder):
    if ladder is None:
        return "", "", ""
    return " ".join(ladder["T"]), " ".join(ladder["swaps"]), " ".join(ladder["jumps"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zarpel", default=os.path.join(HERE, "..", "build", "ZARPEL"))
    ap.add_argument("--only", choices=["bimodal", "model-choice"])
    args = ap.parse_args()
    binary = os.path.abspath(args.zarpel)
    rows = []
    with tempfile.TemporaryDirectory(prefix="zarpel-pt-") as tmp:
        if args.only in (None, "bimodal"):
            cycles = 200000
            for varpar, rungs in ((3, 8), (2, 0)):
                folder = tempfile.mkdtemp(dir=tmp)
                par = bimodal_files(folder, varpar, rungs, cycles)
                r = run(binary, folder, par)
                share, se = mode_share(folder, cycles)
                r["note"] = f"share c1 < c2: {share:.3f} +- {se:.3f}"
                rows.append((f"bimodal, varpar {varpar}" + (f", {rungs} rungs" if varpar == 3 else ""), r))
                print(f"  {rows[-1][0]}: {r['note']}, ESS {r['ess']:.4g}, {r['cpu']:.2f} s", file=sys.stderr)
        if args.only in (None, "model-choice"):
            for spectrum in ("pair", "single"):
                for n in (1, 2, 3):
                    name = f"{spectrum}_L{n}"
                    folder = tempfile.mkdtemp(dir=tmp)
                    for f in (name + ".par", spectrum + ".dat", "res.dat"):
                        shutil.copy(os.path.join(CHOICE, f), folder)
                    r = run(binary, folder, name + ".par")
                    r["note"] = ""
                    if r["lnz"]:
                        r["note"] = f"ln Z {r['lnz'][0]:.2f} +- {r['lnz'][1]:.2f}"
                    if r["stones"]:
                        r["note"] += f"; stepping stones {r['stones'][0]:.2f} +- {r['stones'][1]:.2f}"
                    rows.append((name, r))
                    print(f"  {name}: ESS {r['ess']:.4g}, {r['cpu']:.2f} s", file=sys.stderr)

    print("| case | min ESS (parameter) | max split-Rhat | converged | cpu s | ESS per cpu s | ladder T | "
          "exchange rates | jumps taken per rung | notes |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, r in rows:
        t, swaps, jumps = fmt_ladder(r["ladder"])
        print(f"| {name} | {r['ess']:.4g} ({r['worst']}) | {r['rhat']:.4f} | {'yes' if r['converged'] else 'no'} | "
              f"{r['cpu']:.2f} | {r['ess'] / r['cpu']:.4g} | {t} | {swaps} | {jumps} | {r['note']} |")


if __name__ == "__main__":
    main()
