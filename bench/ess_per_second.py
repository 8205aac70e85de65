#!/usr/bin/python3
"""Effective samples per processor second and per wall-clock second: the figures a user
waits for.

For two posteriors the script measures, for ZARPEL in each step mode (varpar 0, 1, 2),
for ZARPEL with K chains at once on all cores (--chains K, K the number of cores,
varpar 2) and for emcee at its best (vectorised log-probability, 32 walkers, started
from an equilibrated ensemble), the smallest effective sample size over the fitted
parameters divided by the processor time (user + system, all threads) and by the wall
time (what the user waits; on a machine shared with other work it counts their time
too, so the processor figures are the steadier ones):
  * gauss3: examples/gauss3.par and its 1000 points (three Gaussians on a quadratic
    background, 12 parameters);
  * wampler: a degree-5 polynomial of NIST StRD's Wampler design, x = 0..20, the data
    made here from the certified model (every coefficient 1) plus normal noise of
    Wampler4's residual standard deviation, 236000, from a fixed seed (6 parameters,
    correlation matrix of condition number 4.7e6).

tau is emcee's own estimator, emcee.autocorr.integrated_time, in every case:
  * ZARPEL: on the program's chain file (MMchain.dat) after the burn-in (the first 20 %
    of the cycles, which the program itself leaves out). The chain file comes from a run
    that writes it (gpar 2: every cycle; for modes 0 and 1, whose tau is thousands of
    cycles, gpar 3: every write step, tau then counted in cycles); the processor time
    from a second run of the same chain (same seed, same write interval) that writes no
    chain file (gpar 1, as the examples run). The ESS counts the cycles after the
    burn-in; the time is the whole run, burn-in, start and output included.
  * ZARPEL --chains K: the same for each chain's file (chain<k>/MMchain.dat); the ESS of
    a parameter is the sum of the chains' ESS, the time that of the whole run of K
    chains.
  * emcee: integrated_time of the walkers' chains (emcee's get_autocorr_time); ESS =
    walkers x steps / tau; the time is that of the production steps only (the ensemble
    starts from states of ZARPEL's correlated-steps chain and runs a burn-in first,
    which is not timed).
A tau whose chain holds fewer than 50 of it is marked "<" in the ESS column: emcee's
estimate is then too small, so the ESS and the rate are upper bounds.

numpy's thread pools are held to one thread, as ZARPEL is single-threaded. Usage:
    /usr/bin/python3 bench/ess_per_second.py [--zarpel build/ZARPEL] [--quick]
"""

import argparse
import os

for _v in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_v, "1")

import logging
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
SQRT_2PI = 2.5066282746310002
BURN = 0.2
WALKERS = 32

# ---------------------------------------------------------------- the two posteriors

GAUSS3_LOW = np.array([0.0, -0.5, -0.01, 100.0, 20.0, 0.5, 50.0, 40.0, 0.5, 100.0, 65.0, 0.5])
GAUSS3_HIGH = np.array([30.0, 0.5, 0.01, 1000.0, 30.0, 6.0, 1000.0, 60.0, 10.0, 1500.0, 80.0, 8.0])

WAMPLER_SIGMA = 236000.0


def wampler_data():
    x = np.arange(21.0)
    X = np.vander(x, 6, increasing=True)
    rng = np.random.default_rng(4)
    y = X @ np.ones(6) + WAMPLER_SIGMA * rng.standard_normal(x.size)
    return x, y


def wampler_exact():
    x, y = wampler_data()
    X = np.vander(x, 6, increasing=True)
    cov = np.linalg.inv(X.T @ X) * WAMPLER_SIGMA ** 2
    mean = cov @ X.T @ y / WAMPLER_SIGMA ** 2
    return mean, cov


def wampler_par(varpar, cycles, nwrite, gpar):
    """Par file of the polynomial fit (model 100): b0..b5 fitted, kind "a" (adapting steps in
    mode 0 and 1), steps the exact standard errors, start at the certified values (1),
    limits 100 standard errors either side of the least-squares answer."""
    mean, cov = wampler_exact()
    se = np.sqrt(np.diag(cov))
    lines = [
        "     wampler         0   1   1  !title,interactive,plt,nfunc",
        "nomin                opt  Nint nomout                   xmin           xmax        Function",
        "wampler.dat           n      0 wampler.fit             -1.0000E+00     1.0000E+02  100",
        "wampler.out          chi.dat              !outputfile",
        "    1.000000    !Temperature, next line sigmaexp",
        f"    {WAMPLER_SIGMA:.6f}",
        "      10                                  !npar",
        f"{cycles:8d} {nwrite:7d}                          !Ciclos tot, write",
        f"   {varpar}    {gpar}    20.000000    1.000000    0.000000 !varpar,gpar,incgpar,incgchi,notused",
        "       0                                  !annealing",
        " 0    1.00000   1.00000   0.10000         ! step,Tin,Tfn,incT",
        " 0.30000                                  !Acceptance factor",
    ]
    for k in range(10):
        if k < 6:
            lines.append(f"{k + 1:3d}  b{k}         a   {1.0:.10E}  {se[k]:.6E}  "
                         f"{mean[k] - 100 * se[k]:.10E}  {mean[k] + 100 * se[k]:.10E}")
        else:
            lines.append(f"{k + 1:3d}  zero{k}      n   0.0  0.0  -1.0  1.0")
    lines += ["    0  !Rel. igualdad", "    0  !Rel.", "    0  !Num. contornos", "    0  !Npeaks"]
    return "\n".join(lines) + "\n"


def gauss3_par(varpar, cycles, nwrite, gpar):
    with open(os.path.join(EXAMPLES, "gauss3.par")) as f:
        t = f.read().split("\n")
    for i, line in enumerate(t):
        if "!Ciclos" in line:
            t[i] = f"{cycles:8d} {nwrite:7d}" + line[line.index("!") - 1:]
        if "!varpar" in line:
            f = line.split()
            t[i] = f"   {varpar}    {gpar}" + line[line.index(f[1]) + len(f[1]):]
    return "\n".join(t)


def gauss3_log_prob():
    d = np.loadtxt(os.path.join(EXAMPLES, "gauss3.dat"), comments="#")
    x, y, s = d[:, 0], d[:, 1], d[:, 2]
    inv_s2 = 1.0 / (s * s)

    def log_prob_all(ps):
        p = ps.T[:, :, None]
        m = p[0] + p[1] * x + p[2] * x * x
        for j in (3, 6, 9):
            a, c, w = p[j], p[j + 1], p[j + 2]
            m = m + a / (w * SQRT_2PI) * np.exp(-((x - c) ** 2) / (2.0 * w * w))
        lp = -0.5 * np.sum((y - m) ** 2 * inv_s2, axis=1)
        lp[np.any((ps < GAUSS3_LOW) | (ps > GAUSS3_HIGH), axis=1)] = -np.inf
        return lp

    return log_prob_all


def wampler_log_prob():
    x, y = wampler_data()
    X = np.vander(x, 6, increasing=True)
    mean, cov = wampler_exact()
    se = np.sqrt(np.diag(cov))
    low, high = mean - 100 * se, mean + 100 * se

    def log_prob_all(ps):
        r = y[None, :] - ps @ X.T
        lp = -0.5 * np.sum(r * r, axis=1) / WAMPLER_SIGMA ** 2
        lp[np.any((ps < low) | (ps > high), axis=1)] = -np.inf
        return lp

    return log_prob_all


PROBLEMS = {
    # name: (par maker, files to copy, fitted columns of the chain file, emcee log-prob)
    "gauss3": (gauss3_par, ["gauss3.dat"], list(range(12)), gauss3_log_prob),
    "wampler": (wampler_par, [], list(range(6)), wampler_log_prob),
}

# ---------------------------------------------------------------- measuring


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def tau_of(chain):
    """emcee's integrated autocorrelation time of every column, and whether the chain holds
    at least 50 of each."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        tau = np.array([emcee_tau(chain[:, k]) for k in range(chain.shape[1])])
    return tau, chain.shape[0] >= 50 * tau


def emcee_tau(x):
    import emcee

    return float(emcee.autocorr.integrated_time(x, c=5, tol=50, quiet=True)[0])


def run_zarpel(binary, tmp, problem, varpar, cycles, nwrite, chains=0):
    """One run with the chain file for tau, one without it for the times: ESS, processor
    and wall seconds, the worst tau, whether every chain holds 50 tau, and the chain (of
    chain 1 with --chains)."""
    make_par, files, columns, _ = PROBLEMS[problem]
    run = tempfile.mkdtemp(dir=tmp)
    for f in files:
        shutil.copy(os.path.join(EXAMPLES, f), run)
    if problem == "wampler":
        x, y = wampler_data()
        np.savetxt(os.path.join(run, "wampler.dat"), np.column_stack([x, y]), fmt="%.1f %.17g", header="x y")
    par = os.path.join(run, problem + ".par")
    # The chain file: every cycle in mode 2, every write step in modes 0 and 1.
    thin = 1 if varpar == 2 else nwrite
    with open(par, "w") as f:
        f.write(make_par(varpar, cycles, nwrite, 2 if thin == 1 else 3))
    command = [binary] + (["--chains", str(chains)] if chains else []) + [par]
    subprocess.run(command, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    files = [os.path.join(run, f"chain{k}", "MMchain.dat") for k in range(1, chains + 1)] if chains else \
        [os.path.join(run, "MMchain.dat")]
    ess_sum, worst_tau, all_enough, first = None, 0.0, True, None
    for name in files:
        data = np.loadtxt(name, comments="#")
        kept = data[data[:, 0] > BURN * cycles]
        chain = kept[:, [2 + c for c in columns]]
        tau, enough = tau_of(chain)
        tau *= thin
        ess_k = (cycles - int(BURN * cycles)) / tau
        ess_sum = ess_k if ess_sum is None else ess_sum + ess_k
        worst_tau = max(worst_tau, tau.max())
        all_enough = all_enough and bool(enough.all())
        first = chain if first is None else first
    # The times: the same chains without the chain file.
    with open(par, "w") as f:
        f.write(make_par(varpar, cycles, nwrite, 1))
    t = children_cpu()
    w = time.perf_counter()
    subprocess.run(command, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - w
    cpu = children_cpu() - t
    shutil.rmtree(run, ignore_errors=True)
    return ess_sum.min(), cpu, wall, worst_tau, all_enough, first


def run_emcee(problem, start_states, steps, burn_steps, rng):
    import emcee

    _, _, _, make_lp = PROBLEMS[problem]
    log_prob_all = make_lp()
    ndim = start_states.shape[1]
    p0 = start_states[rng.choice(start_states.shape[0], WALKERS, replace=False)]
    sampler = emcee.EnsembleSampler(WALKERS, ndim, log_prob_all, vectorize=True)
    state = sampler.run_mcmc(p0, burn_steps, progress=False)
    sampler.reset()
    t = time.process_time()
    w = time.perf_counter()
    sampler.run_mcmc(state, steps, progress=False)
    wall = time.perf_counter() - w
    cpu = time.process_time() - t
    chain = sampler.get_chain()  # (steps, walkers, ndim)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        tau = emcee.autocorr.integrated_time(chain, c=5, tol=50, quiet=True)
    enough = steps >= 50 * tau.max()
    return WALKERS * steps / tau.max(), cpu, wall, tau.max(), bool(enough)


def main():
    logging.getLogger("emcee").setLevel(logging.ERROR)  # its "chain too short" notes: marked "<" instead
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zarpel", default=os.path.join(HERE, "..", "build", "ZARPEL"))
    ap.add_argument("--quick", action="store_true", help="shorter runs (rough figures)")
    ap.add_argument("--chains", type=int, default=os.cpu_count() or 1,
                    help="K of the run of K chains at once (default: the number of cores; 0: none)")
    args = ap.parse_args()
    binary = os.path.abspath(args.zarpel)
    q = 0.25 if args.quick else 1.0
    # Cycles per step mode (modes 0 and 1 need long chains for tau to be measurable at
    # all) and emcee's production and burn-in steps.
    plan = {
        "gauss3": {"cycles": {0: 2000000, 1: 2000000, 2: 200000}, "nwrite": 1000, "emcee": (20000, 2000)},
        "wampler": {"cycles": {0: 8000000, 1: 8000000, 2: 400000}, "nwrite": 1000, "emcee": (20000, 2000)},
    }
    rng = np.random.default_rng(1)
    rows = []
    with tempfile.TemporaryDirectory(prefix="zarpel-ess-") as tmp:
        for problem, p in plan.items():
            states = None
            results = {}
            runs = [(2, 0)] + ([(2, args.chains)] if args.chains > 1 else []) + [(0, 0), (1, 0)]
            for varpar, chains in runs:
                cycles = int(p["cycles"][varpar] * q) // p["nwrite"] * p["nwrite"]
                ess, cpu, wall, tau, enough, chain = run_zarpel(binary, tmp, problem, varpar, cycles, p["nwrite"], chains)
                results[(varpar, chains)] = (ess / cpu, ess / wall)
                if varpar == 2 and not chains:
                    states = chain
                who = f"ZARPEL varpar {varpar}" + (f", --chains {chains} on all cores" if chains else "")
                rows.append((problem, who, cycles, tau, ess, enough, cpu, wall))
                print(f"  {problem} {who}: tau {tau:.4g} cycles, ESS {ess:.4g}, {cpu:.2f} s cpu, {wall:.2f} s wall",
                      file=sys.stderr)
            steps, burn = p["emcee"]
            steps = int(steps * q)
            ess, cpu, wall, tau, enough = run_emcee(problem, states, steps, burn, rng)
            rows.append((problem, f"emcee vectorised, {WALKERS} walkers", steps, tau, ess, enough, cpu, wall))
            print(f"  {problem} emcee: tau {tau:.4g} steps, ESS {ess:.4g}, {cpu:.2f} s cpu, {wall:.2f} s wall",
                  file=sys.stderr)
            emcee_rate = (ess / cpu, ess / wall)
            for key, label in (((2, 0), "ratio varpar 2 / emcee"), ((2, args.chains), f"ratio --chains {args.chains} / emcee")):
                if key in results:
                    r = results[key]
                    rows.append((problem, label, None, None, (r[0] / emcee_rate[0], r[1] / emcee_rate[1]), True, None, None))

    print("| posterior | sampler | cycles or steps | worst tau | min ESS | cpu s | wall s | ESS per cpu s | ESS per wall s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for problem, who, n, tau, ess, enough, cpu, wall in rows:
        if n is None:
            print(f"| {problem} | {who} | | | | | | **{ess[0]:.3g}** | **{ess[1]:.3g}** |")
            continue
        mark = "" if enough else "< "
        print(f"| {problem} | {who} | {n} | {tau:.4g} | {mark}{ess:.4g} | {cpu:.2f} | {wall:.2f} | "
              f"{mark}{ess / cpu:.4g} | {mark}{ess / wall:.4g} |")


if __name__ == "__main__":
    main()
