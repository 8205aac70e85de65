// Histogram accumulation and the marginal distributions computed from it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "fakes.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::posterior::line_fit_state;
using testing::posterior::numbers;
using testing::posterior::read_file;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;

// ------------------------------------------------------------------ gparameter

TEST(Gparameter, ParameterValuesGoToTruncatedBins) {
  // Lower limit 0, width 0.1. The quotient is truncated toward zero, so a value just
  // below the limit still lands in bin 1; every offered value counts in ngpar.
  struct Case {
    double value;
    int bin;  // 0: dropped
  };
  const Case cases[] = {
      {0.25, 3}, {0.0, 1}, {-0.05, 1}, {-0.15, 0}, {1000.0, 0},  // b = 10000
      {999.95, 10000}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto st = line_fit_state();
    st->setup.p.parmin(1) = 0.0;
    st->setup.p.par(1) = c.value;
    st->chain.chisq(0) = 7.5;
    gparameter(1, *st, 0.1);
    const PosteriorHistograms& h = st->hist;
    EXPECT_EQ(h.ngpar(1), 1);
    if (c.bin == 0) {
      EXPECT_EQ(h.maxigpar(1), 0);
      EXPECT_EQ(h.minigpar(1), 1000000);
    } else {
      EXPECT_EQ(h.gpar(1, c.bin), 1);
      EXPECT_EQ(h.chipar(1, c.bin), 7.5);
      EXPECT_EQ(h.minigpar(1), c.bin);
      EXPECT_EQ(h.maxigpar(1), c.bin);
    }
  }
}

TEST(Gparameter, RangeOfOccupiedBinsAndMisfitSums) {
  auto st = line_fit_state();
  st->setup.p.parmin(2) = 0.0;
  const double values[] = {0.55, 0.15, 0.35, 0.15};
  const double chis[] = {1.0, 2.0, 3.0, 4.0};
  for (int k = 0; k < 4; ++k) {
    st->setup.p.par(2) = values[k];
    st->chain.chisq(0) = chis[k];
    gparameter(2, *st, 0.1);
  }
  const PosteriorHistograms& h = st->hist;
  EXPECT_EQ(h.ngpar(2), 4);
  EXPECT_EQ(h.minigpar(2), 2);
  EXPECT_EQ(h.maxigpar(2), 6);
  EXPECT_EQ(h.gpar(2, 2), 2);
  EXPECT_EQ(h.chipar(2, 2), 6.0);
  EXPECT_EQ(h.gpar(2, 4), 1);
  EXPECT_EQ(h.ngpar(1), 0);
}

TEST(Gparameter, MisfitHistogramUsesBins2To9999) {
  struct Case {
    double chi;
    int bin;  // 0: not counted
  };
  const Case cases[] = {
      {0.7, 0}, {1.0, 2}, {9998.9, 9999}, {9999.0, 0}, {-3.0, 0},
      {std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chi);
    auto st = line_fit_state();
    st->chain.chisq(0) = c.chi;
    gparameter(0, *st, 1.0);
    const PosteriorHistograms& h = st->hist;
    if (c.bin == 0) {
      EXPECT_EQ(h.maxigchi, 0);
    } else {
      EXPECT_EQ(h.gchi(1, c.bin), 1);
      EXPECT_EQ(h.maxigchi, c.bin);
    }
    EXPECT_EQ(h.gchi(1, 1), 0);
    EXPECT_EQ(h.gchi(1, kNBins), 0);
    EXPECT_EQ(h.ngpar(1), 0);  // the misfit histogram counts no parameter
    EXPECT_EQ(h.ngchi, 1);     // but every entry offered to it, also a dropped one
  }
}

TEST(Gparameter, NumbersOutsideTheParametersDoNothing) {
  for (int ip : {-1, -100, kMaxPar + 1}) {
    auto st = line_fit_state();
    st->chain.chisq(0) = 5.0;
    gparameter(ip, *st, 1.0);
    EXPECT_EQ(st->hist.maxigchi, 0);
    EXPECT_EQ(st->hist.ngpar(1), 0);
    EXPECT_EQ(st->hist.ngpar(2), 0);
  }
}

// ----------------------------------------------------------------------- cgpar

// Parameter 1 with counts 3 and 1 in bins 1 and 2, centres 1.0 and 2.0, out of
// ngpar = 4; parameter 2 fixed; all four moves in misfit bin 5 (width 2, centre 9).
void two_bin_histograms(RunState& st) {
  ParameterTable& p = st.setup.p;
  p.parmin(1) = 0.5;
  p.move(2) = 0.0;
  PosteriorHistograms& h = st.hist;
  h.gpar(1, 1) = 3;
  h.gpar(1, 2) = 1;
  h.chipar(1, 1) = 12.0;
  h.chipar(1, 2) = 6.0;
  h.ngpar(1) = 4;
  h.minigpar(1) = 1;
  h.maxigpar(1) = 2;
  h.gchi(1, 5) = 4;
  h.maxigchi = 5;
  h.ngchi = 4;  // one entry offered per step
}

TEST(Cgpar, TwoBinsGiveMeanModeAndOneSidedInterval) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  two_bin_histograms(*st);
  st->hist.errdown(1) = -77.0;  // left from an earlier call: must not survive
  st->hist.errup(2) = 55.0;
  cgpar(*st, fp.pf);

  const PosteriorHistograms& h = st->hist;
  EXPECT_DOUBLE_EQ(h.pmed(1), 1.25);
  EXPECT_EQ(h.pmax(1), 1.0);
  // Upward the cumulative starts at 0.375 and passes 0.3415 at once; downward there
  // is no bin, so that end is the most probable value itself.
  EXPECT_EQ(h.errup(1), 2.0);
  EXPECT_EQ(h.errdown(1), 1.0);
  // The fixed parameter: everything 0, its interval zero-width at pmax.
  EXPECT_EQ(h.pmed(2), 0.0);
  EXPECT_EQ(h.pmax(2), 0.0);
  EXPECT_EQ(h.errdown(2), 0.0);
  EXPECT_EQ(h.errup(2), 0.0);
  EXPECT_TRUE(h.computed);

  // The profile misfit: offset moved to the bin centre, slope at its best value 2,
  // so chisq = 3 (1 + x)^2: 12 at x = 1, 27 at x = 2.
  EXPECT_EQ(read_file("Gp1.dat"),
            " #par  prob  chi  chimin\n"
            "    1.00000E+00    7.50000E-01    4.00000E+00    1.20000E+01\n"
            "    2.00000E+00    2.50000E-01    6.00000E+00    2.70000E+01\n");
  EXPECT_FALSE(std::filesystem::exists("Gp2.dat"));

  // The misfit distribution: one bin, c = 9, p = 1; ndf = 3 points - 1 free.
  EXPECT_EQ(read_file("Glk.dat"),
            "         #chisq           prob        loglike       redchisq       integral\n"
            "    9.000000E+00    1.000000E+00   -4.500000E+00    4.500000E+00    1.000000E+00\n");
  EXPECT_EQ(h.evid, -4.5);
  EXPECT_EQ(h.chimed, 9.0);
  EXPECT_EQ(h.chiprob, 9.0);
  EXPECT_EQ(h.chilow, 9.0);

  EXPECT_EQ(fp.term.screen(),
            " ip  nameNchng         Pmed        Pmax     errdown       errup        erel\n"
            "\n"
            "  1 offse    4     1.250000    1.000000    1.000000    2.000000   22.222222\n"
            "  2 slope    0     0.000000    0.000000    0.000000    0.000000    0.000000\n"
            " Writing chisquare distribution in:Glk.dat\n"
            " media, highest prob. for chisq, and minimum chisq\n"
            "            9.000000            9.000000            9.000000\n"
            " media (evidence), and highest prob. for ln(likelihood)=-chisq/2\n"
            " -4.5 -4.5\n");
}

TEST(Cgpar, LeavesTheChainMisfitAlone) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  two_bin_histograms(*st);
  for (int k = 0; k <= kMaxFunc; ++k) st->chain.chisq(k) = 100.0 + k;
  const ParVec par_before = st->setup.p.par;
  cgpar(*st, fp.pf);
  for (int k = 0; k <= kMaxFunc; ++k) EXPECT_EQ(st->chain.chisq(k), 100.0 + k) << k;
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(st->setup.p.par(k), par_before(k));
  EXPECT_EQ(st->chain.parchimin(1), -1.0);
}

TEST(Cgpar, ParstatCollectsTheStatistics) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  two_bin_histograms(*st);
  st->chain.chisq(0) = 3.5;
  st->chain.chisq(1) = 3.5;
  cgpar(*st, fp.pf);
  const auto lines = read_lines("parstat.dat");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], " #Nfunctions:           1");
  EXPECT_EQ(lines[1],
            "  0        9.00000000E+00      3.50000000E+00  !averaged chisq (from gpar, last value)");
  EXPECT_EQ(lines[2], "  1        3.50000000E+00");
  EXPECT_EQ(lines[3],
            "ParametNchang     Parminchisq           Media        highprob         errdown"
            "           errup            diff         reldiff");
  EXPECT_EQ(lines[4].substr(0, 13), "offse       4");
  const auto v1 = numbers(lines[4].substr(13));
  ASSERT_EQ(v1.size(), 7u);
  const double expect1[] = {-1.0, 1.25, 1.0, 1.0, 2.0, 0.25, 0.25 * 200 / 2.25};
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(v1[k], expect1[k], 1e-6) << k;
  // The fixed parameter's reldiff is 0, not 0/0.
  EXPECT_EQ(lines[5].substr(0, 13), "slope       0");
  const auto v2 = numbers(lines[5].substr(13));
  ASSERT_EQ(v2.size(), 7u);
  EXPECT_EQ(v2[0], 2.0);
  for (int k = 1; k < 7; ++k) EXPECT_EQ(v2[k], 0.0) << k;
}

// Counts too wide for the six columns of Nchanges are written whole: a long run must
// not lose them to asterisks.
TEST(Cgpar, ParstatWritesWideCountsWhole) {
  struct Case {
    int count;
    const char* start;
  };
  const Case cases[] = {{999999, "slope  999999 "}, {12345678, "slope  12345678 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScratchDir dir;
    FakePlatform fp;
    auto st = line_fit_state();
    two_bin_histograms(*st);
    st->hist.ngpar(2) = c.count;  // parameter 2 is fixed: only the count is written
    cgpar(*st, fp.pf);
    const auto lines = read_lines("parstat.dat");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].find('*'), std::string::npos) << lines[5];
    EXPECT_EQ(lines[5].substr(0, std::string(c.start).size()), c.start) << lines[5];
    EXPECT_EQ(numbers(lines[5].substr(std::string(c.start).size())).size(), 7u);
  }
}

TEST(Cgpar, DroppedValuesLowerTheProbabilitiesNotTheMean) {
  // ngpar = 10, of which 2 fell outside the bins: the probabilities sum to 0.8 and
  // the mean is still normalised by that sum.
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  st->setup.p.parmin(1) = 0.0;
  st->setup.p.move(2) = 0.0;
  PosteriorHistograms& h = st->hist;
  h.ngpar(1) = 10;
  h.gpar(1, 1) = 2;  // centre 0.5
  h.gpar(1, 3) = 6;  // centre 2.5
  h.minigpar(1) = 1;
  h.maxigpar(1) = 3;
  cgpar(*st, fp.pf);

  const auto lines = read_lines("Gp1.dat");
  ASSERT_EQ(lines.size(), 4u);  // header, bins 1..3 (bin 2 empty inside the range)
  double sum = 0.0;
  for (std::size_t k = 1; k < lines.size(); ++k) sum += numbers(lines[k])[1];
  EXPECT_NEAR(sum, 0.8, 1e-12);
  EXPECT_NE(lines[2].find("NaN"), std::string::npos);  // 0/0 mean misfit of bin 2
  EXPECT_DOUBLE_EQ(h.pmed(1), (0.5 * 0.2 + 2.5 * 0.6) / 0.8);
  EXPECT_EQ(h.pmax(1), 2.5);
  // Downward from bin 3: 0.3 + 0 (bin 2) + 0.2 (bin 1) passes 0.3415 at bin 1.
  EXPECT_EQ(h.errdown(1), 0.5);
  EXPECT_EQ(h.errup(1), 2.5);
}

TEST(Cgpar, EmptyDistributionIsReportedAndMarked) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  st->hist.ngpar(2) = 3;  // all three values fell outside the bins
  st->hist.pmax(2) = 4.0;
  two_bin_histograms(*st);
  st->setup.p.move(2) = 1.0;
  cgpar(*st, fp.pf);
  EXPECT_EQ(st->hist.pmed(2), kEmptyMean);
  EXPECT_EQ(st->hist.pmax(2), 0.0);
  EXPECT_EQ(st->hist.errup(2), 0.0);
  EXPECT_NE(fp.term.screen().find("\n ERROR out of binning boxes: Nbins=10000\n"),
            std::string::npos);
  EXPECT_EQ(read_lines("Gp2.dat").size(), 1u);  // the header only
  const auto lines = read_lines("parstat.dat");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NEAR(numbers(lines[5].substr(13))[1], -666.666015625, 1e-4);
}

TEST(Cgpar, FileNamesFollowTheFolderRules) {
  struct Case {
    const char* folder;
    const char* gp3;
    const char* gp12;
    const char* glk;
    const char* parstat;
  };
  const Case cases[] = {
      {"t300", "t300/Gp3.dat", "t300/Gp12.dat", "t300/Glk.dat", "t300/parstat.dat"},
      {"T300", "Gp3.dat", "Gp12.dat", "T300/Glk.dat", "T300/parstat.dat"},
      {"pelotudo", "Gp3.dat", "Gp12.dat", "Glk.dat", "parstat.dat"},
      {"test1", "test/Gp3.dat", "test/Gp12.dat", "test/Glk.dat", "test/parstat.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScratchDir dir;
    std::filesystem::create_directory(std::string(c.folder).substr(0, 4));
    FakePlatform fp;
    auto st = line_fit_state();
    st->folder = c.folder;
    st->setup.npar = 12;
    for (int k = 1; k <= 12; ++k) {
      st->setup.p.move(k) = (k == 3 || k == 12) ? 1.0 : 0.0;
      st->setup.p.namepar(k) = "p" + std::to_string(k);
    }
    cgpar(*st, fp.pf);
    for (const char* f : {c.gp3, c.gp12, c.glk, c.parstat})
      EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_FALSE(std::filesystem::exists("Gp1.dat"));
    EXPECT_NE(fp.term.screen().find(std::string("Writing chisquare distribution in:") + c.glk +
                                    "\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zarpel
