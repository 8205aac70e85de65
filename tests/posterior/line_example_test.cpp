// The straight-line example run in batch: its posterior is exactly Gaussian, with the
// mean and covariance of the normal equations of its data (computed here from the
// data file, apart from the sampler). chainstat.dat must match it within a few Monte
// Carlo standard errors, and its intervals must be no wider than the truth by more.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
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

TEST(LineExample, ChainStatisticsMatchTheExactPosterior) {
  ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
  fs::copy_file(src / "line.par", "line.par");
  fs::copy_file(src / "line.dat", "line.dat");
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "line.par"}), 0) << fp.term.screen();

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

}  // namespace
}  // namespace zarpel
