#!/usr/bin/python3
"""Times emcee and ZARPEL on the same fit: three Gaussians on a quadratic background,
the 1000 points of examples/gauss3.dat, about 30,000 evaluations of the misfit each.

emcee (Debian's python3-emcee) runs in its two usual forms, 128 walkers, 234 steps
(128 x 235 = 30,080 log-probability evaluations):
  * per walker: a numpy log-probability of one parameter vector, called once per walker;
  * vectorised: one numpy call for all 128 walkers (vectorize=True), emcee at its best.
ZARPEL runs examples/gauss3.par with 30,000 cycles (one misfit per cycle) as a user
runs it: the whole program, start to output file, in a scratch folder.

Each figure is the best of --repeat runs, in processor time (user + system) so that
other work on the machine does not count; the three take turns, one run each per round,
so that a machine whose speed drifts (a shared virtual machine) gives all three the
same conditions. numpy's thread pools are held to one thread, as ZARPEL is
single-threaded. Usage:
    /usr/bin/python3 bench/emcee_gauss3.py [--zarpel build/ZARPEL] [--repeat 3]
"""

import argparse
import os

for _v in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_v, "1")

import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
SQRT_2PI = 2.5066282746310002
WALKERS = 128
STEPS = 234
CYCLES = 30000

# The starting values and limits of examples/gauss3.par (p1..p12).
START = np.array([10.0, 0.05, -0.0003, 350.0, 25.6, 2.9, 300.0, 49.0, 3.5, 550.0, 71.5, 3.4])
LOW = np.array([0.0, -0.5, -0.01, 100.0, 20.0, 0.5, 50.0, 40.0, 0.5, 100.0, 65.0, 0.5])
HIGH = np.array([30.0, 0.5, 0.01, 1000.0, 30.0, 6.0, 1000.0, 60.0, 10.0, 1500.0, 80.0, 8.0])


def load():
    d = np.loadtxt(os.path.join(EXAMPLES, "gauss3.dat"), comments="#")
    return d[:, 0], d[:, 1], d[:, 2]


def make_log_prob(x, y, s):
    inv_s2 = 1.0 / (s * s)

    def log_prob(p):
        """One parameter vector: -chi^2/2 inside the limits (flat prior), -inf outside."""
        if np.any(p < LOW) or np.any(p > HIGH):
            return -np.inf
        m = p[0] + p[1] * x + p[2] * x * x
        for j in (3, 6, 9):
            a, c, w = p[j], p[j + 1], p[j + 2]
            m = m + a / (w * SQRT_2PI) * np.exp(-((x - c) ** 2) / (2.0 * w * w))
        return -0.5 * np.sum((y - m) ** 2 * inv_s2)

    def log_prob_all(ps):
        """All walkers at once: ps has one row per walker."""
        p = ps.T[:, :, None]  # (12, walkers, 1) against x of shape (points,)
        m = p[0] + p[1] * x + p[2] * x * x
        for j in (3, 6, 9):
            a, c, w = p[j], p[j + 1], p[j + 2]
            m = m + a / (w * SQRT_2PI) * np.exp(-((x - c) ** 2) / (2.0 * w * w))
        lp = -0.5 * np.sum((y - m) ** 2 * inv_s2, axis=1)
        outside = np.any((ps < LOW) | (ps > HIGH), axis=1)
        lp[outside] = -np.inf
        return lp

    return log_prob, log_prob_all


def time_emcee(vectorize, rng):
    """One run of emcee in processor seconds."""
    import emcee

    x, y, s = load()
    log_prob, log_prob_all = make_log_prob(x, y, s)
    p0 = START * (1.0 + 1e-3 * rng.standard_normal((WALKERS, START.size)))
    sampler = emcee.EnsembleSampler(WALKERS, START.size, log_prob_all if vectorize else log_prob,
                                    vectorize=vectorize)
    t = time.process_time()
    sampler.run_mcmc(p0, STEPS, progress=False)
    return time.process_time() - t


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def time_zarpel(binary, tmp):
    """One run of the whole program on gauss3.par with 30,000 cycles, in a fresh scratch
    folder under tmp, in processor seconds."""
    with open(os.path.join(EXAMPLES, "gauss3.par")) as f:
        par = f.read()
    par = par.replace("  120000    1000", f"{CYCLES:8d}    1000", 1)
    assert f"{CYCLES:8d}    1000" in par
    run = tempfile.mkdtemp(dir=tmp)
    shutil.copy(os.path.join(EXAMPLES, "gauss3.dat"), run)
    with open(os.path.join(run, "gauss3.par"), "w") as f:
        f.write(par)
    t = children_cpu()
    subprocess.run([binary, "gauss3.par"], cwd=run, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    return children_cpu() - t


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zarpel", default=os.path.join(HERE, "..", "build", "ZARPEL"))
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    have_zarpel = os.access(args.zarpel, os.X_OK)
    if not have_zarpel:
        print(f"(no program at {args.zarpel}: emcee only)", file=sys.stderr)
    rng = np.random.default_rng(1)
    best = [float("inf")] * 3
    with tempfile.TemporaryDirectory(prefix="zarpel-emcee-") as tmp:
        for _ in range(args.repeat):
            best[0] = min(best[0], time_emcee(False, rng))
            best[1] = min(best[1], time_emcee(True, rng))
            if have_zarpel:
                best[2] = min(best[2], time_zarpel(os.path.abspath(args.zarpel), tmp))
    rows = [("emcee, numpy log-probability per walker", best[0]),
            ("emcee, vectorize=True (128 walkers)", best[1])]
    z = None
    if have_zarpel:
        z = best[2]
        rows.append(("ZARPEL, whole program, 30000 cycles", z))
    for name, t in rows:
        ratio = f"   emcee/ZARPEL {t / z:6.2f}" if z and not name.startswith("ZARPEL") else ""
        print(f"{name:42s} {t:8.3f} s{ratio}")


if __name__ == "__main__":
    main()
