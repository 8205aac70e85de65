// A fit of data made from the complete physics, not from the program's own models:
// three QENS spectra (q = 0.4, 1.0, 1.6) of translational diffusion plus isotropic
// rotational diffusion on a sphere with every order of the rotation series, each
// line convolved exactly with a Gaussian resolution (scipy.special.voigt_profile),
// the resolution file sampled every 0.005 against data every 0.01, the diffusion line
// of the lowest q half a data step wide and the centre 0.3 steps off the grid
// (tests/e2e/complete_physics/, made with numpy/scipy, seed 2121). Truth: background
// 0.05, R 2.0, Dr 0.1, D 0.03, areas 10, 9, 8, centre 0.003 (the program's
// convolution places its curves one step to the right, so it finds 0.003 - 0.01).
//
// Model 132 with the resolution interpolated onto the data step and the narrow line
// averaged over the grid must find the truth. Before, the resolution was taken point
// by point (twice as wide, area 2), the narrow line was sampled at the grid points,
// and model 112 lacked 36 % and more of the rotational weight at the highest q.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "parstat.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

TEST(CompletePhysics, RotationSeriesNarrowLineAndResolutionStepRecoverTheTruth) {
  testing::ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "tests/e2e/complete_physics";
  for (const char* f : {"fullrot.par", "full1.dat", "full2.dat", "full3.dat", "res005.dat"}) fs::copy_file(src / f, f);
  {
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fullrot.par"}), 0) << fp.term.screen();
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find("is interpolated onto the data step"), std::string::npos);
    EXPECT_EQ(screen.find("rotation series stops"), std::string::npos);  // 132 sums it all
  }
  const struct {
    int ip;
    double truth;
  } truth[] = {{4, 2.0}, {5, 0.1}, {6, 0.03}, {7, 10.0}, {8, 9.0}, {9, 8.0}, {16, 0.003 - 0.01}};
  auto stats = testing::read_parstat("parstat.dat");
  for (const auto& t : truth) {
    const testing::Interval& s = stats[t.ip];
    // The truth within the error interval widened by two of its widths (the chain is
    // short and radius, Dr and the areas are correlated), as for the examples.
    const double width = s.errup - s.errdown;
    ASSERT_GT(width, 0.0) << "parameter " << t.ip;
    EXPECT_GE(t.truth, s.errdown - 2 * width) << "parameter " << t.ip;
    EXPECT_LE(t.truth, s.errup + 2 * width) << "parameter " << t.ip;
  }
}

// A global fit of model 151 over the 17 spectra of one processed NeXus file, each with
// its own resolution spectrum from a second file (tests/e2e/complete_physics/jump17/,
// written by examples/qens-nexus/make_qens_nexus.py --half-range 0.5 --step 0.01
// --seed 3417): an elastic line and a Chudley-Elliott line per q, the EISF of a
// confined motion with an immobile fraction, each line convolved exactly (a Gaussian,
// a Voigt profile from scipy) with a Gaussian resolution binned every 0.004 meV
// against the data's 0.01 meV, centred 0.3 steps off the grid, a flat background and counting noise. The posterior
// must hold the truth: D and tau inside their 95 % intervals, and the EISF and the
// half width of nearly every spectrum inside theirs.
constexpr std::size_t kSpectra = 17;  // one function line, "sample.nxs#1-17"
constexpr int kMin95 = 14;            // P(fewer inside the 95 % intervals) = 0.009
constexpr int kMin68 = 7;             // P(fewer inside the 68 % intervals) = 0.006

struct Interval95 {
  double lo, hi;
};

// chainstat.csv: parameter number -> its 2.5 % and 97.5 % quantiles.
std::map<int, Interval95> read_chainstat_csv(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  std::map<int, Interval95> out;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    if (f.size() < 9) continue;
    out[std::stoi(f[1])] = {std::stod(f[4]), std::stod(f[8])};
  }
  return out;
}

// eisf.csv or gamma.csv: per row the median and the 68 % and 95 % bounds, from the
// column `median` on (q first).
struct Row {
  double q, median, lo68, hi68, lo95, hi95;
};
std::vector<Row> read_rows(const std::string& name, int median) {
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  std::vector<Row> out;
  while (std::getline(in, line)) {
    std::vector<double> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(std::stod(cell));
    out.push_back({f[0], f[median], f[median + 1], f[median + 2], f[median + 3], f[median + 4]});
  }
  return out;
}

TEST(CompletePhysics, GlobalJumpDiffusionFitOfNexusSpectraRecoversDTauAndTheEisf) {
  testing::ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "tests/e2e/complete_physics/jump17";
  for (const char* f : {"jump.par", "sample.nxs", "vanadium.nxs"}) fs::copy_file(src / f, f);
  {
    testing::FakePlatform fp;
    fp.pf.display = "";
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "jump.par"}), 0) << fp.term.screen();
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find("is interpolated onto the data step"), std::string::npos);
    EXPECT_NE(screen.find("EISF per spectrum"), std::string::npos);
  }
  // The generator's truth (make_qens_nexus.py): D = 0.2 A^2/ps, tau = 2.5 ps, and per q
  // the EISF f + (1 - f) [3 j1(qa)/(qa)]^2 (f = 0.25, a = 1.5 A) and the half width
  // (hbar/tau) (1 - sin(ql)/(ql)), l^2 = 6 D tau, in meV.
  const struct {
    double q, eisf, hwhm;
  } truth[] = {
      {0.3, 0.9701469854839403, 0.011688894093399075}, {0.4, 0.9476370062396784, 0.020563014711022943},
      {0.5, 0.9195821153526197, 0.031698260764196684}, {0.6, 0.8866068587800081, 0.04489696149165576},
      {0.7, 0.8494317795045208, 0.0599262665156438},   {0.8, 0.8088504727275591, 0.0765230742706764},
      {0.9, 0.7657047775469594, 0.0943995764145193},   {1.0, 0.720859068168842, 0.11324929034313977},
      {1.1, 0.6751746235860496, 0.1327534411549295},   {1.2, 0.6294850274579606, 0.1525875469983822},
      {1.3, 0.5845734817409646, 0.17242805786100793},  {1.4, 0.5411528124999129, 0.19195889759623685},
      {1.5, 0.4998488100535672, 0.21087776232953068},  {1.6, 0.461187385339804, 0.22890203523504096},
      {1.7, 0.42558584829470286, 0.24577418784297062}, {1.8, 0.3933484308463486, 0.2612665512563092},
      {1.9, 0.3646659956484132, 0.2751853565799603},
  };
  auto stats = read_chainstat_csv("chainstat.csv");
  const struct {
    int ip;
    double truth;
  } shared[] = {{4, 0.2}, {5, 2.5}};
  for (const auto& t : shared) {
    ASSERT_TRUE(stats.count(t.ip)) << "parameter " << t.ip;
    EXPECT_GE(t.truth, stats[t.ip].lo) << "parameter " << t.ip;
    EXPECT_LE(t.truth, stats[t.ip].hi) << "parameter " << t.ip;
  }
  const std::vector<Row> eisf = read_rows("eisf.csv", 1), gamma = read_rows("gamma.csv", 2);
  ASSERT_EQ(eisf.size(), kSpectra);
  ASSERT_EQ(gamma.size(), kSpectra);
  int eisf68 = 0, eisf95 = 0, gamma95 = 0;
  for (std::size_t k = 0; k < kSpectra; ++k) {
    EXPECT_NEAR(eisf[k].q, truth[k].q, 1e-12);
    eisf68 += eisf[k].lo68 <= truth[k].eisf && truth[k].eisf <= eisf[k].hi68;
    eisf95 += eisf[k].lo95 <= truth[k].eisf && truth[k].eisf <= eisf[k].hi95;
    gamma95 += gamma[k].lo95 <= truth[k].hwhm && truth[k].hwhm <= gamma[k].hi95;
  }
  // A correct posterior holds each truth in its 95 % interval with probability 0.95
  // and in its 68 % one with 0.68; fewer than kMin95 (or kMin68) of them happens by
  // chance less than once in a hundred runs (binomial tails), while a biased elastic
  // line or resolution moves most of them out.
  std::cout << "EISF inside the 68 % intervals: " << eisf68 << " of " << kSpectra << ", inside the 95 % ones: "
            << eisf95 << "; half widths inside the 95 %: " << gamma95 << '\n';
  EXPECT_GE(eisf95, kMin95);
  EXPECT_GE(eisf68, kMin68);
  EXPECT_GE(gamma95, kMin95);
}

}  // namespace
}  // namespace zarpel
