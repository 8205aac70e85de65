// Covariances from the chain file, and where the chain file is looked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::posterior::chain_text;
using testing::FakePlatform;
using testing::posterior::line_fit_state;
using testing::posterior::numbers;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;
using testing::posterior::write_file;

const char* const kCovarHeader =
    " Writing sqrt(COVARij)\n"
    " COVARij=(PARi-Pmedi)*(PARj-Pmedj)\n"
    "\n";

TEST(Covar, OppositeMovesGiveNegativeOffDiagonal) {
  // offset = 1 + d and slope = 2 - d/2 around their means 1 and 2, d = -2, 2, 0, 0:
  // var(offset) = 2, var(slope) = 0.5, cov = -1. The free list is given as (2, 1),
  // and the matrix follows the list order.
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  st->setup.p.parfit(1) = 2;
  st->setup.p.parfit(2) = 1;
  st->hist.pmed(1) = 1.0;
  st->hist.pmed(2) = 2.0;
  write_file("MMchain.dat", chain_text({{-1.0, 3.0}, {3.0, 1.0}, {1.0, 2.0}, {1.0, 2.0}}));
  covar(*st, fp.pf);
  EXPECT_EQ(fp.term.screen(), std::string(kCovarHeader) +
                                  "               2               1\n"
                                  "    2     7.07107E-01    -1.00000E+00 \n"
                                  "    1    -1.00000E+00     1.41421E+00 \n");
}

TEST(Covar, ZeroEntriesShowZero) {
  struct Case {
    const char* what;
    std::string chain;
    const char* expect;
  };
  const Case cases[] = {
      {"no record", chain_text({}),
       "               1               2\n"
       "    1     0.00000E+00     0.00000E+00 \n"
       "    2     0.00000E+00     0.00000E+00 \n"},
      {"slope always at its mean", chain_text({{0.0, 2.0}, {2.0, 2.0}}),
       "               1               2\n"
       "    1     1.00000E+00     0.00000E+00 \n"
       "    2     0.00000E+00     0.00000E+00 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FakePlatform fp;
    auto st = line_fit_state();
    st->hist.pmed(1) = 1.0;
    st->hist.pmed(2) = 2.0;
    write_file("MMchain.dat", c.chain);
    covar(*st, fp.pf);
    EXPECT_EQ(fp.term.screen(), std::string(kCovarHeader) + c.expect);
  }
}

TEST(Covar, OneFreeParameterShowsItsStandardDeviation) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  st->setup.p.nparfit = 1;
  st->setup.p.parfit(1) = 2;
  st->hist.pmed(2) = 2.0;
  write_file("MMchain.dat", chain_text({{0.0, 1.0}, {0.0, 3.0}}));
  covar(*st, fp.pf);
  EXPECT_EQ(fp.term.screen(), std::string(kCovarHeader) +
                                  "               2\n"
                                  "    2     1.00000E+00 \n");
}

TEST(Covar, MissingFileAndUnreadableRecord) {
  {
    ScratchDir dir;
    FakePlatform fp;
    auto st = line_fit_state();
    covar(*st, fp.pf);
    EXPECT_EQ(fp.term.screen(), " The file does not exist!\n");
  }
  {
    // The records before the bad line count (n = 2); the one after it is not read.
    ScratchDir dir;
    FakePlatform fp;
    auto st = line_fit_state();
    st->setup.p.nparfit = 1;
    st->hist.pmed(1) = 1.0;
    write_file("MMchain.dat", chain_text({{0.0, 2.0}, {2.0, 2.0}}) + "  3  1.0  x  2.0  1.0\n" +
                                  chain_text({{101.0, 2.0}}, false));
    covar(*st, fp.pf);
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find("MMchain.dat at line 4"), std::string::npos) << screen;
    EXPECT_NE(screen.find("    1     1.00000E+00 \n"), std::string::npos) << screen;
  }
}

// The chain driver writes the chain file into the run's folder; both readers must
// read it there and never a chain file an earlier run left in the working folder.
TEST(ChainFileFolder, ReadersUseTheFileTheChainDriverWrote) {
  ScratchDir dir;
  std::filesystem::create_directory("t300");
  auto st = line_fit_state();
  st->folder = "t300";
  st->hist.minigpar(1) = 10;
  st->hist.minigpar(2) = 10;
  st->hist.pmed(1) = 1.0;
  st->hist.pmed(2) = 2.0;
  ASSERT_EQ(chain_file_name(*st), "t300/MMchain.dat");
  write_file("MMchain.dat", chain_text({{7.0, 7.0}, {-9.0, 9.0}}));  // stale
  {
    FakePlatform fp;
    contornmcmc(*st, fp.pf, 1, 2);
    EXPECT_EQ(fp.term.screen(), " MMchain not generated: no file found\n");
    FakePlatform fp2;
    covar(*st, fp2.pf);
    EXPECT_EQ(fp2.term.screen(), " The file does not exist!\n");
  }
  write_file("t300/MMchain.dat", chain_text({{0.0, 2.0}, {2.0, 2.0}}));
  {
    FakePlatform fp;
    contornmcmc(*st, fp.pf, 1, 2);
    const auto lines = read_lines("gparpar 1 2.dat");
    ASSERT_EQ(lines.size(), 1u + 3 + 3);  // offset bins 1..3, slope bin 3 only
    EXPECT_EQ(numbers(lines[1]), (std::vector<double>{0.0, 2.0, 0.5}));
    FakePlatform fp2;
    covar(*st, fp2.pf);
    EXPECT_NE(fp2.term.screen().find("    1     1.00000E+00     0.00000E+00 \n"),
              std::string::npos)
        << fp2.term.screen();
  }
}

}  // namespace
}  // namespace zarpel
