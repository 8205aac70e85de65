#!/usr/bin/python3
"""Reference marginal likelihoods for tests/posterior/evidence_test.cpp.

Makes the two data sets of the test (printed as C++ rows) and their ln Z, computed
without the program:
 * the quadratic (model 100, three coefficients, uniform priors on [-50, 50]): the
   closed form ln Z = ln L_max + (k/2) ln 2 pi + 1/2 ln det Sigma - sum ln(max - min)
   of a linear model with Gaussian errors and a prior box much wider than the
   posterior, Sigma = (X^T W X)^-1 from numpy's least squares;
 * one Gaussian peak (model 101, area uniform on [0, 30], width uniform in log10 on
   [0.2, 5]): ln Z by direct quadrature (scipy's Simpson rule on a 1601 x 1601 grid
   over +-12 posterior standard deviations in each direction, the likelihood being
   negligible beyond).
Run: /usr/bin/python3 tests/posterior/evidence_reference.py
"""
import numpy as np
from scipy.integrate import simpson

rng = np.random.default_rng(20260426)

# ---- the quadratic
x = np.round(np.arange(30) * 0.1, 10)
sig = 0.2 + 0.1 * (np.arange(30) % 3)
y = 1.0 + 0.5 * x - 0.2 * x**2 + rng.normal(0, sig)
y = np.round(y, 6)
X = np.vstack([np.ones_like(x), x, x**2]).T
W = 1 / sig**2
A = X.T @ (X * W[:, None])
beta = np.linalg.solve(A, X.T @ (W * y))
r = y - X @ beta
lnlmax = -0.5 * np.sum(r**2 / sig**2) - np.sum(np.log(sig)) - 0.5 * len(x) * np.log(2 * np.pi)
sign, logdet = np.linalg.slogdet(np.linalg.inv(A))
lnz_poly = lnlmax + 1.5 * np.log(2 * np.pi) + 0.5 * logdet - 3 * np.log(100.0)
print("// quadratic: x y sigma")
for a, b, c in zip(x, y, sig):
    print(f"    {{{a:.1f}, {b:.6f}, {c:.1f}}},")
print(f"// ln Z quadratic = {lnz_poly:.6f}  (beta {beta}, sd {np.sqrt(np.diag(np.linalg.inv(A)))})")

# ---- one Gaussian peak, area 10, centre 0 (fixed), width 1
xg = np.round(np.arange(-5, 5.0001, 0.25), 10)
sg = np.full_like(xg, 0.3) + 0.05 * (np.arange(len(xg)) % 2)
def peak(a, s, x):
    return a / (s * np.sqrt(2 * np.pi)) * np.exp(-x**2 / (2 * s * s))
yg = np.round(peak(10.0, 1.0, xg) + rng.normal(0, sg), 6)
const = -np.sum(np.log(sg)) - 0.5 * len(xg) * np.log(2 * np.pi)
def lnl(a, u):  # u = log10 width
    s = 10.0**u
    m = peak(a[..., None], s[..., None], xg)
    return -0.5 * np.sum((yg - m)**2 / sg**2, axis=-1) + const
# posterior centre and spread from a coarse look, then the fine grid
ca, cu = np.meshgrid(np.linspace(5, 15, 201), np.linspace(-0.3, 0.3, 201), indexing="ij")
L = lnl(ca, cu)
w = np.exp(L - L.max()); w /= w.sum()
ma, mu = (w * ca).sum(), (w * cu).sum()
sa, su = np.sqrt((w * (ca - ma)**2).sum()), np.sqrt((w * (cu - mu)**2).sum())
ga = np.linspace(ma - 12 * sa, ma + 12 * sa, 1601)
gu = np.linspace(mu - 12 * su, mu + 12 * su, 1601)
GA, GU = np.meshgrid(ga, gu, indexing="ij")
L = lnl(GA, GU)
lmax = L.max()
inner = simpson(np.exp(L - lmax), x=gu, axis=1)
integral = simpson(inner, x=ga)
lnz_peak = lmax + np.log(integral) - np.log(30.0) - np.log(np.log10(5.0) - np.log10(0.2))
print("// peak: x y sigma")
for a, b, c in zip(xg, yg, sg):
    print(f"    {{{a:.2f}, {b:.6f}, {c:.2f}}},")
print(f"// ln Z peak = {lnz_peak:.6f}  (area {ma:.4f} +- {sa:.4f}, log10 width {mu:.5f} +- {su:.5f})")

# ---- the same peak with the width of step kind p: prior proportional to 1/w^2 on
# [0.2, 5], density 1 / (w^2 (1/0.2 - 1/5)); the grid is the same one in log10 w, so
# dw = w ln 10 du.
w = 10.0**GU
Lp = L + np.log(np.log(10.0) / w) - np.log(1 / 0.2 - 1 / 5.0)
lmax_p = Lp.max()
inner = simpson(np.exp(Lp - lmax_p), x=gu, axis=1)
lnz_peak_p = lmax_p + np.log(simpson(inner, x=ga)) - np.log(30.0)
print(f"// ln Z peak, width of kind p = {lnz_peak_p:.6f}")

# ---- the centre alone (area 10 and width 1 fixed), in an equality group with a
# parameter whose limits [-0.02, 0.03] are narrower than its own [-0.5, 0.5]: the chain
# keeps the shared value within both, so the prior is uniform on [-0.02, 0.03]. One
# dimension: scipy's adaptive quadrature.
from scipy.integrate import quad
def lnl_centre(c):
    m = peak(10.0, 1.0, xg - c)
    return -0.5 * np.sum((yg - m)**2 / sg**2) + const
cs = np.linspace(-0.5, 0.5, 20001)
lc = np.array([lnl_centre(c) for c in cs])
wc = np.exp(lc - lc.max()); wc /= wc.sum()
mc = (wc * cs).sum(); sc = np.sqrt((wc * (cs - mc)**2).sum())
lo, hi = -0.02, 0.03
lref = lc.max()
val, err = quad(lambda c: np.exp(lnl_centre(c) - lref), lo, hi, epsabs=0, epsrel=1e-12, limit=200)
lnz_group = lref + np.log(val) - np.log(hi - lo)
val0, _ = quad(lambda c: np.exp(lnl_centre(c) - lref), -0.5, 0.5, epsabs=0, epsrel=1e-12, limit=200,
               points=[mc])
print(f"// ln Z centre in the group = {lnz_group:.6f}  (centre {mc:.5f} +- {sc:.5f};"
      f" over its own limits alone it would be {lref + np.log(val0) - np.log(1.0):.6f})")
