// The result block: its cells (value and errors rounded to the error's second digit),
// its flags, and the whole block within 80 columns with full names, on the screen of
// a run and in its output file after the summary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"
#include "posterior/resultblock.h"

namespace zarpel {
namespace {

using testing::posterior::line_fit_state;
using testing::posterior::read_lines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A parameter with median m, 68 % errors -a/+b and 95 % errors -c/+d.
ParStat stat(double m, double a, double b, double c, double d, double ess = 5000.0, double rhat = 1.001) {
  ParStat p;
  p.q = {m - c, m - a, m, m + b, m + d};
  p.ess = ess;
  p.rhat = rhat;
  return p;
}

TEST(ResultBlockCells, RoundedToTheSecondDigitOfTheSmallerError) {
  struct Case {
    ParStat p;
    ResultCells want;
  };
  const Case cases[] = {
      // The example's background: 0.15 sets two decimals.
      {stat(12.1362, 0.15, 0.151, 0.2962, 0.31), {"12.14", "-0.15", "+0.15", "-0.30", "+0.31", "5000", "1.001"}},
      // An asymmetric interval: the smaller error (0.0042) sets four decimals.
      {stat(25.00312, 0.0042, 0.0187, 0.009, 0.04), {"25.0031", "-0.0042", "+0.0187", "-0.0090", "+0.0400", "5000", "1.001"}},
      // Small values: six decimals for the median; the errors do not fit 8 columns so
      // they go scientific.
      {stat(-6.0e-4, 9.0e-5, 9.0e-5, 1.8e-4, 1.8e-4), {"-0.000600", "-9.0e-05", "+9.0e-05", "-1.8e-04", "+1.8e-04", "5000", "1.001"}},
      // Large values: no decimals.
      {stat(1.5e9, 3.0e7, 3.0e7, 6.0e7, 6.0e7), {"1500000000", "-3.0e+07", "+3.0e+07", "-6.0e+07", "+6.0e+07", "5000", "1.001"}},
      // Too many decimals for 11 columns: the median in scientific form, to the error's digit.
      {stat(3.2e-12, 1.0e-13, 1.0e-13, 2.0e-13, 2.0e-13), {"3.20e-12", "-1.0e-13", "+1.0e-13", "-2.0e-13", "+2.0e-13", "5000", "1.001"}},
      // A parameter that never moved: its value, zero errors.
      {stat(5.0, 0.0, 0.0, 0.0, 0.0, kNaN, kNaN), {"5", "-0", "+0", "-0", "+0", "-", "-"}},
      // No state at all.
      {stat(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN), {"-", "-", "-", "-", "-", "-", "-"}},
      // A huge ESS and a poor R-hat keep their columns.
      {stat(1.0, 0.5, 0.5, 1.0, 1.0, 2.6e6, 12.346), {"1.00", "-0.50", "+0.50", "-1.00", "+1.00", "3e+06", "12.35"}},
  };
  for (const Case& c : cases) {
    const ResultCells got = result_cells(c.p);
    EXPECT_EQ(got.median, c.want.median);
    EXPECT_EQ(got.lo68, c.want.lo68) << c.want.median;
    EXPECT_EQ(got.hi68, c.want.hi68) << c.want.median;
    EXPECT_EQ(got.lo95, c.want.lo95) << c.want.median;
    EXPECT_EQ(got.hi95, c.want.hi95) << c.want.median;
    EXPECT_EQ(got.ess, c.want.ess) << c.want.median;
    EXPECT_EQ(got.rhat, c.want.rhat) << c.want.median;
  }
}

TEST(ResultBlockFlags, LimitsAndConvergence) {
  // A normal posterior N(0, 1): quantiles -1.96, -1, 0, 1, 1.96.
  const ParStat normal = stat(0.0, 1.0, 1.0, 1.96, 1.96);
  struct Case {
    const char* what;
    ParStat p;
    double parmin, parmax;
    bool limit, unconverged;
  };
  const Case cases[] = {
      {"far from both limits", normal, -10.0, 10.0, false, false},
      // The edge: 1.96 + 0.05 x 3.92 = 2.156 sd from the median.
      {"lower limit 2.1 sd below", normal, -2.1, 10.0, true, false},
      {"lower limit 2.2 sd below", normal, -2.2, 10.0, false, false},
      {"upper limit 2.1 sd above", normal, -10.0, 2.1, true, false},
      {"upper limit 2.2 sd above", normal, -10.0, 2.2, false, false},
      {"lower limit inside the 95 % interval", normal, -1.5, 10.0, true, false},
      // A half-normal cut at 0: its 2.5 % quantile lies right at the limit.
      {"cut at the lower limit", stat(0.674, 0.473, 0.731, 0.643, 1.567), 0.0, 10.0, true, false},
      {"R-hat 1.02", stat(0.0, 1.0, 1.0, 1.96, 1.96, 5000.0, 1.02), -10.0, 10.0, false, true},
      {"R-hat 1.01, ESS 400: converged", stat(0.0, 1.0, 1.0, 1.96, 1.96, 400.0, 1.01), -10.0, 10.0, false, false},
      {"ESS 399", stat(0.0, 1.0, 1.0, 1.96, 1.96, 399.0, 1.0), -10.0, 10.0, false, true},
      {"R-hat unknown", stat(0.0, 1.0, 1.0, 1.96, 1.96, 5000.0, kNaN), -10.0, 10.0, false, true},
  };
  for (const Case& c : cases) {
    const ResultFlags f = result_flags(c.p, c.parmin, c.parmax);
    EXPECT_EQ(f.at_limit, c.limit) << c.what;
    EXPECT_EQ(f.unconverged, c.unconverged) << c.what;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The lowest misfit says what it is: the total chi-square of one function's points, or
// the mean per function of a global fit with the total beside it (it once gave the
// mean of a global fit next to the count of all its points without a word).
TEST(ResultBlock, LowestMisfitSaysTotalOrMeanPerFunction) {
  const struct {
    int fitted;
    const char* text;
  } cases[] = {
      {1, "Lowest misfit 1018.25 (total chi-square of the 3 points; 2 fitted parameters)."},
      {3, "Lowest misfit 1018.25 (mean per function over 3 functions; their total over all 3 points is 3054.75; 2 "
          "fitted parameters)."},
  };
  for (const auto& c : cases) {
    auto st = line_fit_state();
    st->setup.nfunfit = c.fitted;
    st->chain.parchimin(0) = 1018.25;
    EXPECT_EQ(lowest_misfit_text(*st), c.text);
  }
}

TEST(ResultBlock, FitsEightyColumnsWithFullNamesAndFlags) {
  auto st = line_fit_state();
  ParameterTable& p = st->setup.p;
  p.namepar(1) = "centre_of_peak1";  // 15 characters, the longest name a par file holds
  p.namepar(2) = "slope";
  st->setup.gparflag = 1;
  st->folder = "t300";
  st->chain.parchimin(0) = 1018.25;
  const int ip[] = {1, 2};
  st->stats.start(ip, 10000);
  for (int c = 1; c <= 10000; ++c) st->stats.cycle(c, ChainStats::Values{});
  std::vector<ParStat> stats = {stat(-1234567.891, 125.0, 130.0, 250.0, 270.0, 3000.0, 1.003),
                                stat(-9.9e-5, 1.2e-5, 1.2e-5, 2.5e-5, 2.5e-5, 40.0, 1.2)};
  stats[0].ip = 1;
  stats[1].ip = 2;
  p.parmin(1) = -1.0e7;
  p.parmax(1) = 1.0e7;
  p.parmin(2) = -1.0e-4;  // slope's 95 % interval reaches its lower limit
  std::ostringstream out;
  write_result_block(out, *st, stats);
  const std::vector<std::string> lines = lines_of(out.str());
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), kBlockColumns) << l;
    EXPECT_EQ(l[0], ' ') << l;
  }
  const std::string text = out.str();
  // The title flows over two lines.
  EXPECT_NE(text.find(" RESULT: median with the 68 % (16-84 %) and 95 % (2.5-97.5 %) intervals, from\n"
                      "   the 8000 cycles after a burn-in of 2000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n centre_of_peak1    -1234568     -125     +130     -250     +270   3000 1.003\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n slope             -0.000099 -1.2e-05 +1.2e-05 -2.5e-05 +2.5e-05     40 1.200 LN\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" L: at a limit"), std::string::npos);
  EXPECT_NE(text.find(" N: not converged"), std::string::npos);
  EXPECT_NE(text.find(" Lowest misfit 1018.25 (total chi-square of the 3 points; 2 fitted parameters)."),
            std::string::npos)
      << text;
  // The files line names the output file and the folder's statistics files; a long
  // list goes on over several lines.
  for (const char* f : {"out.par", "t300/chainstat.dat", "t300/parstat.dat", "t300/Gp<i>.dat", "t300/Glk.dat"})
    EXPECT_NE(text.find(f), std::string::npos) << f;

  // Without flags there is no legend.
  stats[1] = stat(2.0, 0.1, 0.1, 0.2, 0.2);
  stats[1].ip = 2;
  std::ostringstream clean;
  write_result_block(clean, *st, stats);
  EXPECT_EQ(clean.str().find("L: "), std::string::npos);
  EXPECT_EQ(clean.str().find("N: "), std::string::npos);
}

}  // namespace
}  // namespace zarpel
