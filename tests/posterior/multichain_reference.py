#!/usr/bin/python3
"""Reference figures of several chains together for tests/posterior/multichain_test.cpp.

The chains: three AR(1) sequences of 40 draws, v <- 0.6 v + (u - 0.5) with u from the
integer generator x <- (1103515245 x + 12345) mod 2^31, u = x / 2^31 (started at x =
2026 + m for chain m), chain m shifted by 0.3 m; the test makes the same numbers.
Computed here without the program, from the formulas of Vehtari, Gelman, Simpson,
Carpenter and Buerkner (2021), Bayesian Analysis 16, 667-718:
 * the rank-normalised split R-hat (bulk and folded) with scipy's rankdata and
   norm.ppf;
 * the multi-chain effective sample size of their Section 3.2 on the split chains:
   autocovariances summed directly over the lags (no FFT), rho_t = 1 - (W -
   mean(s_j^2 rho_tj)) / var+ (eq. 10), Geyer's initial monotone sequence, ESS =
   M N / tau with tau at least 1 / log10(M N);
 * the mean and the (population) sd of all draws, and their 2.5/16/50/84/97.5 %
   quantiles (numpy's linear rule).
Also the ESS of three more cases: two slowly mixing chains of 61 draws (phi 0.9, the
middle draw left out of the split), an antithetic chain (the cap), and chains with no
spread.
Run: /usr/bin/python3 tests/posterior/multichain_reference.py
"""
import numpy as np
from scipy.stats import norm, rankdata


def chains_lcg(m_count=3, n=40, phi=0.6, shift=0.3):
    out = []
    for m in range(m_count):
        x = 2026 + m
        v = 0.0
        c = []
        for _ in range(n):
            x = (1103515245 * x + 12345) % 2**31
            u = x / 2**31
            v = phi * v + (u - 0.5)
            c.append(v + shift * m)
        out.append(np.array(c))
    return out


def split(chains):
    n = min(len(c) for c in chains)
    h = n // 2
    halves = []
    for c in chains:
        c = c[:n]
        halves.append(c[:h])
        halves.append(c[n - h:])
    return halves


def classic(halves):
    m = len(halves)
    n = len(halves[0])
    means = np.array([h.mean() for h in halves])
    w = np.mean([h.var(ddof=1) for h in halves])
    b_n = means.var(ddof=1)
    return np.sqrt(((n - 1) / n * w + b_n) / w)


def zscale(halves):
    allv = np.concatenate(halves)
    r = rankdata(allv)
    z = norm.ppf((r - 0.375) / (len(allv) + 0.25))
    n = len(halves[0])
    return [z[i * n:(i + 1) * n] for i in range(len(halves))]


def rank_rhat(chains):
    n = min(len(c) for c in chains)
    med = np.median(np.concatenate([c[:n] for c in chains]))
    halves = split(chains)
    bulk = classic(zscale(halves))
    tail = classic(zscale([np.abs(h - med) for h in halves]))
    return bulk, tail


def ess(chains):
    halves = split(chains)
    m = len(halves)
    n = len(halves[0])
    s2 = np.array([h.var(ddof=1) for h in halves])
    w = s2.mean()
    b_n = np.array([h.mean() for h in halves]).var(ddof=1)
    var_plus = (n - 1) / n * w + b_n
    if not (w > 0 and var_plus > 0):
        return float('nan')

    def acov(h, t):  # the biased autocovariance, summed directly
        d = h - h.mean()
        return np.dot(d[:n - t], d[t:]) / n

    def rho(t):
        # s_j^2 rho_tj, rho_tj = acov_t / acov_0
        terms = [s2[j] * acov(halves[j], t) / acov(halves[j], 0) if acov(halves[j], 0) > 0 else 0.0
                 for j in range(m)]
        return 1 - (w - np.mean(terms)) / var_plus

    tau = -1.0
    prev = np.inf
    t = 0
    while t + 1 < n:
        p = rho(t) + rho(t + 1)
        if not p > 0:
            break
        p = min(p, prev)
        prev = p
        tau += 2 * p
        t += 2
    total = m * n
    return total / max(tau, 1 / np.log10(total))


c = chains_lcg()
allv = np.concatenate(c)
b, t = rank_rhat(c)
print("AR(1) chains: bulk %.17g tail %.17g" % (b, t))
print("ESS %.17g" % ess(c))
print("mean %.17g sd %.17g" % (allv.mean(), allv.std()))
print("quantiles", ", ".join("%.17g" % q for q in np.quantile(allv, [0.025, 0.16, 0.5, 0.84, 0.975])))
print("slow chains (phi 0.9, two of 61 draws, no shift): ESS %.17g" % ess(chains_lcg(2, 61, 0.9, 0.0)))
print("antithetic ESS %.17g" % ess([np.array([1.0, -1.0] * 10)]))
print("no spread ESS", ess([np.ones(10), np.ones(10)]))
