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
#include <memory>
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

}  // namespace
}  // namespace zarpel
