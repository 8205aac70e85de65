// The README's main example, run in batch as a scientist would: the fit must find the
// true parameters the example data were made from (examples/make_examples.py), the
// output file must read back as a par file, and a second run started from it must
// begin at the best parameters of the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "fakes.h"
#include "parstat.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::get_file;

using testing::Interval;
using testing::read_parstat;

std::unique_ptr<RunState> read_back(const std::string& name) {
  auto st = std::make_unique<RunState>();
  FakePlatform fp;
  std::ifstream in(name);
  EXPECT_EQ(read_parfile(in, name, *st, fp.pf), Outcome::done) << fp.term.screen();
  return st;
}

// A fresh folder holding copies of some example files, made the working directory
// for the life of the object.
class ExampleCopy {
 public:
  explicit ExampleCopy(std::initializer_list<const char*> files)
      : dir_(fs::temp_directory_path() / ("zarpel_example_" + std::to_string(::getpid()))), old_(fs::current_path()) {
    const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* f : files) fs::copy_file(src / f, dir_ / f);
    fs::current_path(dir_);
  }
  ~ExampleCopy() {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_, old_;
};

TEST(ExampleFit, ThreeGaussiansRecoverTheirTrueParameters) {
  ExampleCopy copy({"gauss3.par", "gauss3.dat"});

  // The values the example data were generated from.
  const double truth[] = {0, 12.0, 0.08, -0.0006, 400.0, 25.0, 2.5, 250.0, 50.0, 4.0, 600.0, 72.0, 3.0};
  {
    FakePlatform fp;  // keyboard closed: a batch run reads nothing
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "gauss3.par"}), 0) << fp.term.screen();
    // The screen ends with the result block: 80 columns, one line per parameter under
    // its full name, its 95 % interval around the truth (wider for the correlated
    // background, whose chain is short).
    const std::string screen = fp.term.screen();
    const std::size_t block = screen.rfind(" RESULT: median");
    ASSERT_NE(block, std::string::npos) << screen;
    std::istringstream lines(screen.substr(block));
    const char* names[] = {"", "bckg0", "bckg1", "bckg2", "area1", "centre1", "sigma1",
                           "area2", "centre2", "sigma2", "area3", "centre3", "sigma3"};
    int rows = 0;
    for (std::string l; std::getline(lines, l);) {
      EXPECT_LE(l.size(), 80u) << l;
      std::istringstream words(l);
      std::string name;
      double median, lo68, hi68, lo95, hi95;
      words >> name;
      if (rows < 12 && name == names[rows + 1] && words >> median >> lo68 >> hi68 >> lo95 >> hi95) {
        ++rows;
        const double slack = rows <= 3 ? 3.0 : 1.5;
        EXPECT_GE(truth[rows], median + slack * lo95) << l;
        EXPECT_LE(truth[rows], median + slack * hi95) << l;
      }
    }
    EXPECT_EQ(rows, 12) << screen.substr(block);
    // The same block follows the summary in the output file.
    const std::string out = get_file("gauss3.out");
    EXPECT_NE(out.find(screen.substr(block), out.find("N parameter  parmed parPmax")), std::string::npos);
  }
  auto stats = read_parstat("parstat.dat");
  ASSERT_EQ(stats.size(), 12u);
  for (int i = 1; i <= 12; ++i) {
    const Interval& s = stats[i];
    // One standard deviation on each side; correlated background terms may sit a
    // little outside, so allow two interval widths around it.
    double width = s.errup - s.errdown;
    ASSERT_GT(width, 0.0) << "parameter " << i;
    EXPECT_GE(truth[i], s.errdown - 2 * width) << "parameter " << i;
    EXPECT_LE(truth[i], s.errup + 2 * width) << "parameter " << i;
  }

  // The output file starts with a complete par file of the best parameters.
  auto best = read_back("gauss3.out");
  ASSERT_EQ(best->setup.npar, 12);

  // A second run started from the output file begins at those parameters.
  fs::copy_file("gauss3.out", "second.par");
  {
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "second.par"}), 0) << fp.term.screen();
  }
  auto start = read_back("pini.par");
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(start->setup.p.par(i), best->setup.p.par(i)) << i;
}

// The QENS example: five spectra at q = 0.3 .. 1.5, each convolved with a measured
// resolution file, fitted together with model 132 (one radius, one rotational and
// one translational diffusion coefficient for all).
TEST(ExampleFit, FiveQensSpectraRecoverTheSharedDiffusionAndRadius) {
  ExampleCopy copy({"rotation.par", "res.dat", "rot1.dat", "rot2.dat", "rot3.dat", "rot4.dat", "rot5.dat"});

  {
    FakePlatform fp;  // keyboard closed: a batch run reads nothing
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "rotation.par"}), 0) << fp.term.screen();
    // No warning the user cannot act on: the example once fitted the series cut at
    // l = 1 (and was made with it) and warned that its radius was biased, and its
    // areas' histograms warned about limits the chain never came near.
    EXPECT_EQ(fp.term.screen().find("WARNING"), std::string::npos) << fp.term.screen();
  }

  // The values the example data were generated from (examples/make_examples.py); the
  // centre as the program's convolution sees it, one data step below the physical 0.
  const struct {
    int ip;
    double truth;
  } truth[] = {{1, 0.05}, {4, 2.0}, {5, 0.1}, {6, 0.15}, {7, 10.0}, {8, 9.0},
               {9, 8.0},  {10, 7.0}, {11, 6.0}, {16, -0.01}};
  auto stats = read_parstat("parstat.dat");
  ASSERT_EQ(stats.size(), 26u);
  for (const auto& t : truth) {
    const Interval& s = stats[t.ip];
    // As for the Gaussians: the truth within the error interval widened by two of its
    // widths (radius and the high-q areas are correlated, and the chain is short).
    const double width = s.errup - s.errdown;
    ASSERT_GT(width, 0.0) << "parameter " << t.ip;
    EXPECT_GE(t.truth, s.errdown - 2 * width) << "parameter " << t.ip;
    EXPECT_LE(t.truth, s.errup + 2 * width) << "parameter " << t.ip;
  }
}


// The structure example: CCl4's structure factor and radial distribution fitted
// together (model 4). The C-Cl bond must lie inside its error interval; the other
// fitted parameters within two interval widths of it.
TEST(ExampleFit, CCl4RecoversItsBond) {
  ExampleCopy copy({"ccl4.par", "ccl4_sq.dat", "ccl4_gr.dat"});
  {
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "ccl4.par"}), 0) << fp.term.screen();
  }
  // The values the example data were generated from (examples/make_examples.py).
  const std::map<int, double> truth = {{1, 0.95}, {2, 0.02}, {8, 0.01}, {15, 1.766}, {16, 0.052}, {17, 0.095}};
  auto stats = read_parstat("parstat.dat");
  ASSERT_EQ(stats.size(), 17u);
  const Interval& bond = stats[15];
  EXPECT_LE(bond.errdown, 1.766);
  EXPECT_GE(bond.errup, 1.766);
  EXPECT_LT(bond.errup - bond.errdown, 0.002);  // the bond is pinned to a few thousandths
  for (const auto& [i, t] : truth) {
    const Interval& s = stats[i];
    const double width = s.errup - s.errdown;
    ASSERT_GT(width, 0.0) << "parameter " << i;
    EXPECT_GE(t, s.errdown - 2 * width) << "parameter " << i;
    EXPECT_LE(t, s.errup + 2 * width) << "parameter " << i;
  }
  // Model 4 has no distance listing.
  EXPECT_FALSE(fs::exists("d.dat"));
}

}  // namespace
}  // namespace zarpel
