// Exact posteriors against the chain. The straight-line example run in batch, in each
// step mode: its posterior is exactly Gaussian, with the mean and covariance of the
// normal equations of its data (computed here from the data file, apart from the
// sampler). chainstat.dat must match it within a few Monte Carlo standard errors, and
// its intervals must be no wider than the truth by more. A degree-5 polynomial on
// x = 0..20 (the design of NIST's Wampler data, correlation matrix of condition number
// about 5e6) with correlated steps: means, standard deviations and every correlation
// of the chain against the normal equations solved in long double, from a start near
// the answer and from one 50 standard errors away.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "posterior/posterior_fixture.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::get_file;
using testing::put_file;
using testing::posterior::numbers;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;

struct Exact {
  double mean[2], sd[2];
};

// Normal equations of y = a + b x with one sigma for every point.
Exact normal_equations(const std::string& data, double sigma) {
  std::ifstream in(data);
  std::string line;
  double n = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    double x, y;
    f >> x >> y;
    n += 1;
    sx += x;
    sxx += x * x;
    sy += y;
    sxy += x * y;
  }
  const double det = n * sxx - sx * sx;
  return {{(sxx * sy - sx * sxy) / det, (n * sxy - sx * sy) / det},
          {sigma * std::sqrt(sxx / det), sigma * std::sqrt(n / det)}};
}

// The par file's step mode line set to `varpar`, the rest of the line kept.
std::string with_step_mode(const std::string& par, int varpar) {
  const std::size_t at = par.find("!varpar");
  const std::size_t begin = par.rfind('\n', at) + 1;
  std::istringstream line(par.substr(begin, at - begin));
  int old;
  std::string rest;
  line >> old;
  std::getline(line, rest);
  return par.substr(0, begin) + "   " + std::to_string(varpar) + rest + par.substr(at);
}

TEST(LineExample, ChainStatisticsMatchTheExactPosterior) {
  for (const int varpar : {0, 1, 2}) {
  SCOPED_TRACE("varpar " + std::to_string(varpar));
  ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
  std::string par = get_file((src / "line.par").string());
  par = with_step_mode(par, varpar);
  if (varpar == 1) {
    // All parameters at once by uniform steps: a longer chain for the same ESS.
    const std::size_t at = par.find("!Ciclos");
    const std::size_t begin = par.rfind('\n', at) + 1;
    par = par.substr(0, begin) + " 1600000   10000   " + par.substr(at);
  }
  put_file("line.par", par);
  fs::copy_file(src / "line.dat", "line.dat");
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "line.par"}), 0) << fp.term.screen();
  EXPECT_EQ(st->setup.varpar, varpar);

  const Exact exact = normal_equations("line.dat", 0.3);
  // The values README.md gives, from the same data.
  EXPECT_NEAR(exact.mean[0], 1.862766, 1e-6);
  EXPECT_NEAR(exact.sd[0], 0.096550, 1e-6);
  EXPECT_NEAR(exact.mean[1], 0.521674, 1e-6);
  EXPECT_NEAR(exact.sd[1], 0.014700, 1e-6);

  std::map<std::string, std::vector<double>> rows;
  for (const std::string& line : read_lines("chainstat.dat")) {
    if (line.empty() || line[0] == '#') continue;
    rows[line.substr(0, line.find(' '))] = numbers(line.substr(15));
  }
  ASSERT_EQ(rows.size(), 2u);
  const char* names[] = {"a", "b"};
  constexpr double kErrors = 4.0;  // Monte Carlo standard errors allowed
  for (int k = 0; k < 2; ++k) {
    const std::vector<double>& r = rows[names[k]];
    ASSERT_EQ(r.size(), 10u) << names[k];
    const double mean = r[0], sd = r[1], ess = r[8], rhat = r[9];
    const double m = exact.mean[k], s = exact.sd[k];
    ASSERT_GT(ess, 500.0) << names[k];
    EXPECT_LT(rhat, 1.02) << names[k];
    const double se_mean = s / std::sqrt(ess);
    const double se_sd = s / std::sqrt(2.0 * ess);
    EXPECT_NEAR(mean, m, kErrors * se_mean) << names[k];
    EXPECT_NEAR(sd, s, kErrors * se_sd) << names[k];
    // Quantiles of a normal: 16/84 % at -+1 sd, 2.5/97.5 % at -+1.959964 sd. A
    // quantile's standard error is sqrt(q (1 - q)) / density / sqrt(ESS).
    const double z[] = {-1.959964, -0.994458, 0.0, 0.994458, 1.959964};
    const double pq[] = {0.025, 0.16, 0.5, 0.84, 0.975};
    for (int j = 0; j < 5; ++j) {
      const double density = std::exp(-0.5 * z[j] * z[j]) / std::sqrt(2.0 * M_PI) / s;
      const double se_q = std::sqrt(pq[j] * (1.0 - pq[j])) / density / std::sqrt(ess);
      EXPECT_NEAR(r[2 + j], m + z[j] * s, kErrors * se_q) << names[k] << " q" << pq[j];
    }
    // The intervals are no wider than the truth by more than their error.
    EXPECT_LT(r[5] - r[3], 2 * 0.994458 * s + kErrors * 2 * se_sd) << names[k];
    EXPECT_LT(r[6] - r[2], 2 * 1.959964 * s + kErrors * 4 * se_sd) << names[k];
  }
  }
}


// ---------------------------------------------------------------- a correlated polynomial

constexpr int kDeg = 6;  // coefficients b0..b5

struct Gaussian {
  std::array<long double, kDeg> mean;
  std::array<std::array<long double, kDeg>, kDeg> cov;
};

// The posterior of y = b0 + b1 x + ... + b5 x^5 with known sigma and flat priors: the
// normal equations, columns scaled to unit norm so that the factorisation in long
// double loses nothing to the spread of the powers of x.
Gaussian normal_equations(const std::vector<double>& x, const std::vector<double>& y, double sigma) {
  using Row = std::array<long double, kDeg>;
  std::array<Row, kDeg> a{};
  Row b{}, scale{};
  for (int j = 0; j < kDeg; ++j) {
    long double ss = 0;
    for (double xi : x) ss += std::pow(static_cast<long double>(xi), 2 * j);
    scale[j] = std::sqrt(ss);
  }
  for (std::size_t n = 0; n < x.size(); ++n) {
    Row f;
    for (int j = 0; j < kDeg; ++j) f[j] = std::pow(static_cast<long double>(x[n]), j) / scale[j];
    for (int i = 0; i < kDeg; ++i) {
      b[i] += f[i] * y[n];
      for (int j = 0; j < kDeg; ++j) a[i][j] += f[i] * f[j];
    }
  }
  // Gauss-Jordan inverse of a (symmetric positive definite), long double.
  std::array<Row, kDeg> inv{};
  for (int i = 0; i < kDeg; ++i) inv[i][i] = 1;
  for (int c = 0; c < kDeg; ++c) {
    int piv = c;
    for (int r = c + 1; r < kDeg; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(inv[c], inv[piv]);
    const long double d = a[c][c];
    for (int j = 0; j < kDeg; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (int r = 0; r < kDeg; ++r) {
      if (r == c) continue;
      const long double f = a[r][c];
      for (int j = 0; j < kDeg; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  Gaussian g{};
  for (int i = 0; i < kDeg; ++i) {
    long double m = 0;
    for (int j = 0; j < kDeg; ++j) m += inv[i][j] * b[j];
    g.mean[i] = m / scale[i];
    for (int j = 0; j < kDeg; ++j) g.cov[i][j] = inv[i][j] * sigma * sigma / (scale[i] * scale[j]);
  }
  return g;
}

// The par file of the polynomial fit (model 100, b0..b5 fitted with correlated steps,
// p7..p10 held at 0), starting at `start`, steps the exact standard errors, limits
// 200 standard errors either side of the mean; the chain recorded every 100 cycles.
std::string polynomial_par(const Gaussian& g, const std::array<double, kDeg>& start, double sigma) {
  std::string s =
      "     poly            0   1   1  !title,interactive,plt,nfunc\n"
      "nomin                opt  Nint nomout                   xmin           xmax        Function\n"
      "poly.dat              n      0 poly.fit                -1.0000E+00     1.0000E+02  100\n"
      "poly.out             chi.dat              !outputfile\n"
      "    1.000000    !Temperature, next line sigmaexp\n";
  char buf[256];
  std::snprintf(buf, sizeof buf, "    %.6f\n", sigma);
  s += buf;
  s += "      10                                  !npar\n"
       "  400000     100                          !Ciclos tot, write\n"
       "   2    3    20.000000    1.000000    0.000000 !varpar,gpar,incgpar,incgchi,notused\n"
       "       0                                  !annealing\n"
       " 0    1.00000   1.00000   0.10000         ! step,Tin,Tfn,incT\n"
       " 0.30000                                  !Acceptance factor\n";
  for (int k = 0; k < 10; ++k) {
    if (k < kDeg) {
      const double se = std::sqrt(static_cast<double>(g.cov[k][k]));
      const double m = static_cast<double>(g.mean[k]);
      std::snprintf(buf, sizeof buf, "%3d  b%d         n   %.12E  %.6E  %.12E  %.12E\n", k + 1, k, start[k], se,
                    m - 200 * se, m + 200 * se);
    } else {
      std::snprintf(buf, sizeof buf, "%3d  zero%d      n   0.0  0.0  -1.0  1.0\n", k + 1, k);
    }
    s += buf;
  }
  s += "    0  !Rel. igualdad\n    0  !Rel.\n    0  !Num. contornos\n    0  !Npeaks\n";
  return s;
}

TEST(CorrelatedPolynomial, CorrelatedStepsMatchTheExactMeanAndCovariance) {
  // y = 1 + x + ... + x^5 on x = 0..20 (NIST's Wampler certified model) with normal
  // noise of sd 236 drawn from a fixed seed; the correlations depend on x alone.
  const double sigma = 236.0;
  std::vector<double> x, y;
  std::mt19937_64 gen(20);
  for (int i = 0; i <= 20; ++i) {
    double u1 = (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53;
    double u2 = (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53;
    const double noise = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    double v = 0;
    for (int k = 5; k >= 0; --k) v = v * i + 1.0;
    x.push_back(i);
    y.push_back(v + sigma * noise);
  }
  const Gaussian g = normal_equations(x, y, sigma);

  struct Case {
    const char* name;
    double shift;  // start = mean + shift * (-1)^k * se_k
  };
  for (const Case c : {Case{"start near the answer", 0.3}, Case{"start 50 standard errors away", 50.0}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string data = "# x y\n";
    char buf[96];
    for (std::size_t i = 0; i < x.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%.1f %.17g\n", x[i], y[i]);
      data += buf;
    }
    put_file("poly.dat", data);
    std::array<double, kDeg> start;
    for (int k = 0; k < kDeg; ++k)
      start[k] = static_cast<double>(g.mean[k]) + c.shift * (k % 2 == 0 ? 1 : -1) * std::sqrt(static_cast<double>(g.cov[k][k]));
    put_file("poly.par", polynomial_par(g, start, sigma));
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "poly.par"}), 0) << fp.term.screen();

    // Means and standard deviations from chainstat.dat; the smallest ESS for the
    // correlations.
    std::vector<std::vector<double>> rows;
    for (const std::string& line : read_lines("chainstat.dat"))
      if (!line.empty() && line[0] != '#') rows.push_back(numbers(line.substr(15)));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDeg));
    double ess = 1e300;
    for (int k = 0; k < kDeg; ++k) {
      const std::vector<double>& r = rows[static_cast<std::size_t>(k)];
      const double m = static_cast<double>(g.mean[k]), s = std::sqrt(static_cast<double>(g.cov[k][k]));
      ASSERT_GT(r[8], 2000.0) << "b" << k;
      EXPECT_LT(r[9], 1.01) << "b" << k;
      ess = std::min(ess, r[8]);
      EXPECT_NEAR(r[0], m, 4.5 * s / std::sqrt(r[8])) << "b" << k;
      EXPECT_NEAR(r[1], s, 4.5 * s / std::sqrt(2.0 * r[8])) << "b" << k;
    }
    // Correlations from the chain records after the burn-in (one every 100 cycles).
    std::vector<std::array<double, kDeg>> rec;
    for (const std::string& line : read_lines("MMchain.dat")) {
      if (line.empty() || line[0] == '#') continue;
      const std::vector<double> v = numbers(line);
      if (v[0] <= 80000) continue;
      std::array<double, kDeg> b;
      for (int k = 0; k < kDeg; ++k) b[k] = v[2 + k];
      rec.push_back(b);
    }
    ASSERT_EQ(rec.size(), 3200u);
    const double n = static_cast<double>(rec.size());
    const double neff = std::min(n, ess);
    std::array<double, kDeg> mean{};
    for (const auto& b : rec)
      for (int k = 0; k < kDeg; ++k) mean[k] += b[k] / n;
    for (int i = 0; i < kDeg; ++i)
      for (int j = 0; j < i; ++j) {
        double sij = 0, sii = 0, sjj = 0;
        for (const auto& b : rec) {
          sij += (b[i] - mean[i]) * (b[j] - mean[j]);
          sii += (b[i] - mean[i]) * (b[i] - mean[i]);
          sjj += (b[j] - mean[j]) * (b[j] - mean[j]);
        }
        const double rho = sij / std::sqrt(sii * sjj);
        const double exact = static_cast<double>(g.cov[i][j] / std::sqrt(g.cov[i][i] * g.cov[j][j]));
        EXPECT_NEAR(rho, exact, 4.5 * (1.0 - exact * exact) / std::sqrt(neff)) << "b" << i << ",b" << j;
      }
  }
}

}  // namespace
}  // namespace zarpel
