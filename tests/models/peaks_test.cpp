// The peak split: peaks.dat's header, lines and folder rule, the peak curves computed
// on a copy of par, and the resolution column of an entry without pairs.
#include "models/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "models/grid.h"
#include "scratch.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::get_file;
using testing::GridState;
using testing::ScratchDir;

// Peak entry ip with the pairs (parameter, value).
void entry(FitSetup& s, int ip, std::vector<std::pair<int, double>> pairs) {
  s.npeaks = std::max(s.npeaks, ip);
  s.nparpeak(ip) = static_cast<int>(pairs.size());
  for (std::size_t m = 0; m < pairs.size(); ++m) {
    s.parpeak(ip, static_cast<int>(m) + 1) = pairs[m].first;
    s.valpeak(ip, static_cast<int>(m) + 1) = pairs[m].second;
  }
}

std::vector<std::vector<double>> columns_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find('#') != std::string::npos) continue;
    std::istringstream r(line);
    std::vector<double> v;
    double x;
    while (r >> x) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

TEST(PeakSplit, HeaderAndLinesInTheirFormat) {
  ScratchDir dir;
  GridState g;
  g.function(1, 100, "", 2, 2, 0.0, 0.5, 0);  // points 2, 3 at x = 0.5, 1.0
  FitSetup& s = g.st->setup;
  s.npar = 10;
  s.p.par(1) = 1.0;  // the polynomial is the constant 1
  g.st->data.yi(1, 2) = 2.0;
  g.st->data.yi(1, 3) = -1.25e-3;
  entry(s, 1, {{1, 0.25}});
  FakePlatform fp;
  peaks(*g.st, fp.pf, 1);
  // As gfortran writes "(100(e15.7,2x))": the blanks after the last value are not
  // written.
  EXPECT_EQ(get_file("peaks.dat"),
            " #x exp calc P1\n"
            "  0.5000000E+00    0.2000000E+01    0.1000000E+01    0.2500000E+00\n"
            "  0.1000000E+01   -0.1250000E-02    0.1000000E+01    0.2500000E+00\n");
  EXPECT_EQ(fp.term.screen(), "");
}

TEST(PeakSplit, HeaderByModelAndPeakCount) {
  struct Case {
    int mod, npeaks;
    const char* first;  // first line of the file, "" when the first line is data
  } cases[] = {
      {53, 3, " #x exp calc HN  CC1 CC2"}, {54, 2, " #x exp calc HN  CC"},   {55, 2, " #x exp calc HN  CC"},
      {57, 3, " #x exp calc PL  CC1 CC2"}, {56, 3, ""},                       {52, 2, ""},
      {60, 1, ""},                         {101, 1, " #x exp calc P1"},       {101, 2, " #x exp calc P1  P2"},
      {101, 3, " #x exp calc P1  P2 P3"},  {101, 4, " #x exp calc P1  P2 P3 P4"},
      {101, 5, " #x exp calc P1  P2 P3 P4 P5"}, {101, 6, " #x exp calc P1  P2 P3 P4 P5 P6"},
      {101, 7, ""},                        {101, 0, ""},                       {49, 2, " #x exp calc P1  P2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mod) + " " + std::to_string(c.npeaks));
    ScratchDir dir;
    GridState g;
    g.function(1, c.mod, "", 1, 1, 10.0, 1.0, 0);
    for (int ip = 1; ip <= c.npeaks; ++ip) entry(g.st->setup, ip, {{1, 0.0}});
    FakePlatform fp;
    peaks(*g.st, fp.pf, 1);
    const std::string text = get_file("peaks.dat");
    const std::string first = text.substr(0, text.find('\n'));
    if (*c.first != '\0') {
      EXPECT_EQ(first, c.first);
    } else {
      EXPECT_EQ(first.find('#'), std::string::npos) << first;
      EXPECT_EQ(first.size(), static_cast<std::size_t>(17 * (3 + c.npeaks) - 2));
    }
  }
}

// Model 101: background and three Gaussians G(A, c, s) = A/(s sqrt(2 pi)) exp(-(x-c)^2/(2 s^2)).
double gaussian(double a, double c, double s, double x) {
  return a / (s * std::sqrt(2 * 3.141592653589793)) * std::exp(-(x - c) * (x - c) / (2 * s * s));
}

// A value that needs three exponent digits keeps its E (the bare field
// "0.2126215-127" reads as 0.2126215 in gnuplot), and the columns stay in place.
TEST(PeakSplit, ThreeDigitExponentsKeepTheirE) {
  ScratchDir dir;
  GridState g;
  g.function(1, 100, "", 2, 2, 0.0, 0.5, 0);
  FitSetup& s = g.st->setup;
  s.npar = 10;
  s.p.par(1) = 1.0;
  g.st->data.yi(1, 2) = 2.126215e-127;
  g.st->data.yi(1, 3) = -1.5e150;
  entry(s, 1, {{1, 0.25}});
  FakePlatform fp;
  peaks(*g.st, fp.pf, 1);
  EXPECT_EQ(get_file("peaks.dat"),
            " #x exp calc P1\n"
            "  0.5000000E+00   0.2126215E-126    0.1000000E+01    0.2500000E+00\n"
            "  0.1000000E+01  -0.1500000E+151    0.1000000E+01    0.2500000E+00\n");
  const auto rows = columns_of(get_file("peaks.dat"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(rows[0][1] / 2.126215e-127, 1.0, 1e-7);
  EXPECT_NEAR(rows[1][1] / -1.5e150, 1.0, 1e-7);
  EXPECT_EQ(rows[0].size(), 4u);
}

TEST(PeakSplit, AnAmplitudeSetToZeroLeavesTheOtherComponents) {
  ScratchDir dir;
  GridState g;
  g.function(1, 101, "", 1, 41, -4.0, 0.2, 0);
  FitSetup& s = g.st->setup;
  s.npar = 12;
  const double p[] = {0, 0.1, 0.01, 0.0, 2.0, -1.0, 0.5, 1.0, 1.5, 0.8, 0.5, 0.0, 0.3};
  for (int k = 1; k <= 12; ++k) s.p.par(k) = p[k];
  const ParVec before = s.p.par;
  entry(s, 1, {{4, 0.0}});                        // without the first Gaussian
  entry(s, 2, {{1, 0.0}, {2, 0.0}, {4, 0.0}, {10, 0.0}});  // the second Gaussian alone
  FakePlatform fp;
  peaks(*g.st, fp.pf, 1);
  const auto rows = columns_of(get_file("peaks.dat"));
  ASSERT_EQ(rows.size(), 41u);
  // Seven significant digits in the file: a relative tolerance of 5e-7.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    const double x = -4.0 + 0.2 * static_cast<double>(k);
    EXPECT_NEAR(r[0], x, 5e-7 * std::fabs(x) + 1e-12);
    const double g1 = gaussian(2.0, -1.0, 0.5, x), g2 = gaussian(1.0, 1.5, 0.8, x), g3 = gaussian(0.5, 0.0, 0.3, x);
    const double full = 0.1 + 0.01 * x + g1 + g2 + g3;
    EXPECT_NEAR(r[2], full, 5e-7 * std::fabs(full));
    EXPECT_NEAR(r[3], full - g1, 5e-7 * std::fabs(full - g1));
    EXPECT_NEAR(r[4], g2, 5e-7 * g2 + 1e-300);
  }
  for (int k = 1; k <= 100; ++k) EXPECT_EQ(s.p.par(k), before(k)) << k;
}

// Model 54 (HN + CC): one peak entry switches the CC strength off, the other the HN
// strength, and the two curves add up to the full one.
TEST(PeakSplit, DielectricComponents) {
  ScratchDir dir;
  GridState g;
  g.function(1, 54, "", 1, 21, 0.0, 1.0, 0);
  CurveData& d = g.st->data;
  for (int k = 1; k <= 21; ++k) d.xi(1, k) = std::pow(10.0, 0.3 * (k - 1));  // linear frequencies
  FitSetup& s = g.st->setup;
  s.npar = 7;
  s.p.par(1) = -2.0, s.p.par(2) = -5.0, s.p.par(3) = 3.0, s.p.par(4) = 0.5;
  s.p.par(5) = 0.1, s.p.par(6) = 0.6, s.p.par(7) = 0.3;
  entry(s, 1, {{4, 0.0}});
  entry(s, 2, {{3, 0.0}});
  FakePlatform fp;
  peaks(*g.st, fp.pf, 1);
  const std::string text = get_file("peaks.dat");
  EXPECT_EQ(text.substr(0, text.find('\n')), " #x exp calc HN  CC");
  const auto rows = columns_of(text);
  ASSERT_EQ(rows.size(), 21u);
  for (const auto& r : rows) {
    EXPECT_NEAR(r[3] + r[4], r[2], 1e-6 * r[2]);
    EXPECT_GT(r[3], 0.0);
    EXPECT_GT(r[4], 0.0);
  }
  // The HN peak at 1/(2 pi 10^-2) Hz dominates the low frequencies, CC the high ones.
  EXPECT_GT(rows[5][3], 10 * rows[5][4]);
  EXPECT_GT(rows[20][4], rows[20][3]);
}

// Model 117 with p2 = 1 derives the intercept after the break; the full curve writes
// it into par, and the peak curves (on a copy) leave par as the full curve left it.
TEST(PeakSplit, OnlyTheKinkInterceptChangesPar) {
  ScratchDir dir;
  GridState g;
  g.function(2, 117, "", 1, 5, 0.0, 1.0, 0);
  FitSetup& s = g.st->setup;
  s.npar = 10;
  s.p.par(1) = 2.0;  // break
  s.p.par(2) = 1.0;  // derive the intercept
  s.p.par(7) = 1.0, s.p.par(8) = 2.0, s.p.par(9) = 99.0, s.p.par(10) = -1.0;  // function 2: a, b, c, d
  entry(s, 1, {{8, 0.0}});  // slope before the break 0 (intercept derived as 3)
  FakePlatform fp;
  peaks(*g.st, fp.pf, 2);
  EXPECT_EQ(s.p.par(9), (2.0 - -1.0) * 2.0 + 1.0);  // (b - d) x_k + a
  EXPECT_EQ(s.p.par(8), 2.0);
  const auto rows = columns_of(get_file("peaks.dat"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NEAR(rows[4][2], 7.0 - 4.0, 1e-7);  // x = 4: c + d x with c = 7
  EXPECT_NEAR(rows[4][3], 3.0 - 4.0, 1e-7);  // the peak with b = 0: c = 3
}

TEST(PeakSplit, EntryWithoutPairsShowsTheResolution) {
  ScratchDir dir;
  GridState g;
  g.function(1, 100, "", 1, 9, 0.0, 1.0, 2);
  FitSetup& s = g.st->setup;
  s.npar = 10;
  CurveData& d = g.st->data;
  for (int j = -2; j <= 2; ++j) d.mi(1, j) = 10.0 + j;
  // First a curve in the column, then the same entry without pairs: rows j + M + 2
  // (2..6) take the resolution, the others keep the earlier curve.
  entry(s, 1, {{1, 7.0}});
  FakePlatform fp;
  peaks(*g.st, fp.pf, 1);
  s.nparpeak(1) = 0;
  peaks(*g.st, fp.pf, 1);
  const auto rows = columns_of(get_file("peaks.dat"));
  ASSERT_EQ(rows.size(), 9u);
  const double want[] = {7, 8, 9, 10, 11, 12, 7, 7, 7};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rows[static_cast<std::size_t>(k)][3], want[k], 1e-6) << k;
}

TEST(PeakSplit, FolderRule) {
  struct Case {
    const char* folder;
    const char* path;
  } cases[] = {{"pelotudo", "peaks.dat"}, {"tab1", "tab1/peaks.dat"}, {"Tab1", "peaks.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScratchDir dir;
    std::filesystem::create_directory("tab1");
    GridState g;
    g.function(1, 100, "", 1, 2, 0.0, 1.0, 0);
    g.st->folder = c.folder;
    FakePlatform fp;
    peaks(*g.st, fp.pf, 1);
    EXPECT_TRUE(std::filesystem::exists(c.path));
    EXPECT_EQ(std::filesystem::exists("peaks.dat") + std::filesystem::exists("tab1/peaks.dat"), 1);
  }
}

}  // namespace
}  // namespace zarpel
