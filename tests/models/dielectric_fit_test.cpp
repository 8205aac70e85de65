// Fits of dielectric spectra through the whole program, in batch: the loader turns
// f and eps'' into decimal logarithms, the model gives log10 of the loss computed at
// the linear frequencies, and the chain must find the parameters the data were made
// from. Pins the fault of computing the loss at log10 f and comparing the linear loss
// with log10 eps''.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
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
using testing::read_parstat;
using testing::ScratchDir;

constexpr double kPiD = 3.141592653589793;

// -Im 1/(1 + (i w tau)^(1-a))^g
double hn_ref(double w, double tau, double a, double g) {
  const std::complex<double> iwt = std::pow(std::complex<double>(0.0, w * tau), 1.0 - a);
  return -std::imag(std::pow(1.0 + iwt, -g));
}

// Normal deviates by Box-Muller from the fully specified mt19937.
class Noise {
 public:
  double next() {
    const double u1 = (static_cast<double>(gen_()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(gen_()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPiD * u2);
  }

 private:
  std::mt19937 gen_{20261215u};
};

// The truth within two interval widths of the one-sigma interval, as the example fit
// judges it (correlated parameters may sit a little outside one sigma).
void expect_recovered(const std::map<int, testing::Interval>& stats, int row, double truth, const char* name) {
  ASSERT_TRUE(stats.count(row)) << name;
  const testing::Interval& s = stats.at(row);
  const double width = s.errup - s.errdown;
  ASSERT_GT(width, 0.0) << name;
  EXPECT_GE(truth, s.errdown - 2 * width) << name;
  EXPECT_LE(truth, s.errup + 2 * width) << name;
}

int run(const std::string& parfile, std::string& screen) {
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  const int status = run_program(*st, fp.pf, {"ZARPEL", parfile});
  screen = fp.term.screen();
  // The log-log models plot on the scale of their logarithms.
  EXPECT_EQ(st->console.axisop.full(), "nn ");
  return status;
}

// Model 52 (HN + CC) on 41 frequencies, all seven parameters fitted.
TEST(DielectricFit, Model52RecoversItsParameters) {
  ScratchDir dir;
  const double p1 = -3.0, p2 = -5.5, p4 = 2.5, p5 = 0.6, p7 = 0.2, p8 = 0.55, p9 = 0.35;
  const double noise = 0.01;  // in log10 eps''
  Noise rng;
  {
    std::ofstream d("loss.dat");
    for (int k = 0; k < 41; ++k) {
      const double f = std::pow(10.0, -1.0 + 0.2 * k);
      const double w = 2 * kPiD * f;
      const double e = p4 * (p5 * hn_ref(w, std::pow(10.0, p1), p7, p8) +
                             (1 - p5) * hn_ref(w, std::pow(10.0, p2), p9, 1.0));
      d.precision(9);
      d << f << " " << e * std::pow(10.0, noise * rng.next()) << "\n";
    }
  }
  testing::put_file("m52.par",
                    "     hncc            0   1   1  !title\n"
                    "nomin opt Nint nomout xmin xmax Function\n"
                    "loss.dat              n      0 loss.fit                 5.0000E-02     2.0000E+07   52\n"
                    "m52.out              chi.dat              !outputfile\n"
                    "    1.000000    !Temperature\n"
                    "    0.010000\n"
                    "       9                                  !npar\n"
                    "   15000     500                          !Ciclos tot, write\n"
                    "   0    1    50.000000    1.000000    0.000000 !varpar\n"
                    "       0                                  !annealing\n"
                    " 0    1.00000   1.00000   0.10000         ! step,Tin,Tfn,incT\n"
                    " 0.30000                                  !Acceptance factor\n"
                    "  1  ltauhn     a  -2.7000000E+00  2.0000E-02  -6.0000E+00   0.0000E+00\n"
                    "  2  ltaucc     a  -5.2000000E+00  2.0000E-02  -9.0000E+00  -3.0000E+00\n"
                    "  3  unused3    n   0.0000000E+00  0.0000E+00   0.0000E+00   1.0000E+00\n"
                    "  4  de         a   2.0000000E+00  2.0000E-02   1.0000E-01   1.0000E+01\n"
                    "  5  falpha     a   5.0000000E-01  1.0000E-02   0.0000E+00   1.0000E+00\n"
                    "  6  unused6    n   0.0000000E+00  0.0000E+00   0.0000E+00   1.0000E+00\n"
                    "  7  ahn        a   2.5000000E-01  1.0000E-02   0.0000E+00   9.0000E-01\n"
                    "  8  ghn        a   5.0000000E-01  1.0000E-02   5.0000E-02   1.0000E+00\n"
                    "  9  acc        a   3.0000000E-01  1.0000E-02   0.0000E+00   9.0000E-01\n"
                    "    0  !Rel. igualdad\n"
                    "    0  !Rel.\n"
                    "    0  !Num. contornos\n"
                    "    0  !Npeaks\n");
  std::string screen;
  ASSERT_EQ(run("m52.par", screen), 0) << screen.substr(0, 3000);
  const auto stats = read_parstat("parstat.dat");
  // parstat.dat: one row per parameter, in order.
  expect_recovered(stats, 1, p1, "log10 tau_HN");
  expect_recovered(stats, 2, p2, "log10 tau_CC");
  expect_recovered(stats, 4, p4, "Delta eps");
  expect_recovered(stats, 5, p5, "f_alpha");
  expect_recovered(stats, 7, p7, "a_HN");
  expect_recovered(stats, 8, p8, "g_HN");
  expect_recovered(stats, 9, p9, "a_CC");
  // The initial curve holds log10 f, log10 eps'' and log10 of the model loss.
  std::ifstream ini("inicif1.dat");
  std::string line;
  std::getline(ini, line);  // header
  std::getline(ini, line);
  std::istringstream r(line);
  double lx = 0, ly = 0, lm = 0;
  r >> lx >> ly >> lm;
  EXPECT_NEAR(lx, -1.0, 1e-8);
  const double w = 2 * kPiD * 0.1;
  EXPECT_NEAR(lm,
              std::log10(2.0 * (0.5 * hn_ref(w, std::pow(10.0, -2.7), 0.25, 0.5) +
                                0.5 * hn_ref(w, std::pow(10.0, -5.2), 0.3, 1.0))),
              1e-12);
}

// Model 50 (Williams ansatz) on the example data, made from known truth by
// examples/make_examples.py.
TEST(DielectricFit, Model50ExampleRecoversItsParameters) {
  ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
  fs::copy_file(src / "williams.par", "williams.par");
  fs::copy_file(src / "williams.dat", "williams.dat");
  std::string screen;
  ASSERT_EQ(run("williams.par", screen), 0) << screen.substr(0, 3000);
  EXPECT_EQ(screen.find("PROBLEM IN gTAU"), std::string::npos);
  // The shipped example prints no warning (its histograms once warned about limits
  // the chain never came near).
  EXPECT_EQ(screen.find("WARNING"), std::string::npos) << screen;
  const auto stats = read_parstat("parstat.dat");
  expect_recovered(stats, 1, -3.0, "log10 tau_HN");
  expect_recovered(stats, 2, -6.0, "log10 tau_beta");
  expect_recovered(stats, 4, 3.0, "Delta eps");
  expect_recovered(stats, 5, 0.4, "f_alpha");
}

}  // namespace
}  // namespace zarpel
