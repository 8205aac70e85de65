// Covariances from the chain file, and where the chain file is looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/outfiles.h"
#include "fakes.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::posterior::chain_text;
using testing::FakePlatform;
using testing::lines_of;
using testing::posterior::chain_run_state;
using testing::posterior::numbers;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;
using testing::posterior::write_file;

const char* const kCovarHeader =
    " Writing sqrt(COVARij)\n"
    " COVARij=(PARi-Pmedi)*(PARj-Pmedj)\n"
    "\n";

// One covariance request: the free list, the chain file (none: no file) and what the
// screen shows, whole or in parts. The medians are 1 (offset) and 2 (slope).
struct CovarCase {
  const char* what;
  std::vector<int> free;  // parfit(1..nparfit)
  std::optional<std::string> chain;
  std::string screen;                   // the whole screen (empty: not compared)
  std::vector<std::string> fragments;  // texts the screen holds
};

TEST(Covar, MatricesOnTheScreen) {
  const CovarCase cases[] = {
      // offset = 1 + d and slope = 2 - d/2 around their means 1 and 2, d = -2, 2, 0, 0:
      // var(offset) = 2, var(slope) = 0.5, cov = -1. The free list is given as (2, 1),
      // and the matrix follows the list order.
      {"opposite moves give a negative off-diagonal", {2, 1},
       chain_text({{-1.0, 3.0}, {3.0, 1.0}, {1.0, 2.0}, {1.0, 2.0}}),
       std::string(kCovarHeader) +
           "               2               1\n"
           "    2     7.07107E-01    -1.00000E+00 \n"
           "    1    -1.00000E+00     1.41421E+00 \n",
       {}},
      {"no record shows zeros", {1, 2}, chain_text({}),
       std::string(kCovarHeader) +
           "               1               2\n"
           "    1     0.00000E+00     0.00000E+00 \n"
           "    2     0.00000E+00     0.00000E+00 \n",
       {}},
      {"slope always at its mean shows zeros", {1, 2}, chain_text({{0.0, 2.0}, {2.0, 2.0}}),
       std::string(kCovarHeader) +
           "               1               2\n"
           "    1     1.00000E+00     0.00000E+00 \n"
           "    2     0.00000E+00     0.00000E+00 \n",
       {}},
      {"one free parameter shows its standard deviation", {2}, chain_text({{0.0, 1.0}, {0.0, 3.0}}),
       std::string(kCovarHeader) +
           "               2\n"
           "    2     1.00000E+00 \n",
       {}},
      {"missing file", {1, 2}, std::nullopt, " The file does not exist!\n", {}},
      // The records before the bad line count (n = 2); the one after it is not read.
      {"unreadable record", {1},
       chain_text({{0.0, 2.0}, {2.0, 2.0}}) + "  3  1.0  x  2.0  1.0\n" + chain_text({{101.0, 2.0}}, false),
       "",
       {"MMchain.dat at line 4", "    1     1.00000E+00 \n"}},
  };
  for (const CovarCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FakePlatform fp;
    auto st = chain_run_state();
    st->setup.p.nparfit = static_cast<int>(c.free.size());
    for (std::size_t k = 0; k < c.free.size(); ++k) st->setup.p.parfit(static_cast<int>(k) + 1) = c.free[k];
    st->hist.pmed(1) = 1.0;
    st->hist.pmed(2) = 2.0;
    if (c.chain) write_file("MMchain.dat", *c.chain);
    covar(*st, fp.pf);
    const std::string screen = fp.term.screen();
    if (!c.screen.empty()) EXPECT_EQ(screen, c.screen);
    for (const std::string& f : c.fragments) EXPECT_NE(screen.find(f), std::string::npos) << f << "\n" << screen;
  }
}

// The chain driver writes the chain file into the run's folder; both readers must
// read it there and never a chain file an earlier run left in the working folder.
TEST(ChainFileFolder, ReadersUseTheFileTheChainDriverWrote) {
  ScratchDir dir;
  std::filesystem::create_directory("t300");
  auto st = chain_run_state();
  st->folder = "t300";
  st->hist.minigpar(1) = 10;
  st->hist.minigpar(2) = 10;
  st->hist.pmed(1) = 1.0;
  st->hist.pmed(2) = 2.0;
  ASSERT_EQ(chain_file_name(st->folder), "t300/MMchain.dat");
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

// A chain file that this run did not write is refused by both readers, naming the
// file and why: it once gave the covariances of an earlier, different run without a
// word.
TEST(ChainFileFolder, ReadersRefuseAChainFileOfAnotherRun) {
  const std::string tail =
      "; it was written by another run and is not read (run the chain again with gpar 2 or 3)";
  const std::string records = chain_text({{0.0, 2.0}, {2.0, 2.0}}, false);
  // The same records without the misfit of function 1.
  std::string short_records;
  for (const std::string& l : lines_of(records)) short_records += l.substr(0, l.size() - 15) + "\n";
  const struct {
    const char* what;
    int gparflag;
    std::string chain;
    std::string message;  // "" = read
  } cases[] = {
      {"this run writes no chain file", 1, chain_text({{0.0, 2.0}}),
       "Chain file MMchain.dat refused: this run writes no chain file (gpar = 1)" + tail},
      {"other parameter names", 2, "#step chi          a          b\n" + records,
       "Chain file MMchain.dat refused: its header line \"#step chi          a          b\" is not this "
       "run's \"#step chi offset    slope     chi1\"" + tail},
      {"a header of three parameters", 3, "#step chi offset    slope     width\n" + records,
       "Chain file MMchain.dat refused: its header line \"#step chi offset    slope     width\" is "
       "not this run's \"#step chi offset    slope     chi1\"" + tail},
      {"records without the function misfits", 2, "#step chi offset    slope     chi1\n" + short_records,
       "Chain file MMchain.dat refused: its first record (line 2) holds 4 numbers, a record of this run "
       "5 (step, misfit, 2 parameters, 1 function misfits)" + tail},
      {"no header line", 2, records,
       "Chain file MMchain.dat refused: its header line \"" + lines_of(records)[0] + "\" is not this run's"},
      {"a byte-order mark before the header is skipped", 2, "\xEF\xBB\xBF" + chain_text({{0.0, 2.0}, {2.0, 2.0}}),
       ""},
      {"trailing blanks and a CR after the header", 3, "#step chi offset    slope     chi1        \r\n" + records, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    auto st = chain_run_state();
    st->setup.gparflag = c.gparflag;
    st->hist.minigpar(1) = 10;
    st->hist.minigpar(2) = 10;
    st->hist.pmed(1) = 1.0;
    st->hist.pmed(2) = 2.0;
    write_file("MMchain.dat", c.chain);
    FakePlatform fp;
    covar(*st, fp.pf);
    FakePlatform fp2;
    contornmcmc(*st, fp2.pf, 1, 2);
    if (c.message.empty()) {
      EXPECT_NE(fp.term.screen().find("    1     1.00000E+00     0.00000E+00 \n"), std::string::npos)
          << fp.term.screen();
      EXPECT_TRUE(std::filesystem::exists("gparpar 1 2.dat")) << fp2.term.screen();
    } else {
      EXPECT_NE(fp.term.screen().find(c.message), std::string::npos) << fp.term.screen();
      EXPECT_EQ(fp.term.screen().find("COVARij"), std::string::npos) << fp.term.screen();
      EXPECT_NE(fp2.term.screen().find(c.message), std::string::npos) << fp2.term.screen();
      EXPECT_FALSE(std::filesystem::exists("gparpar 1 2.dat"));
    }
  }
}

}  // namespace
}  // namespace zarpel
