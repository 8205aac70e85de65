// The chain driver: run files (golden), reproducibility, the random buffer refills,
// annealing, step-size adaptation, the run-time estimate, convergence, and the
// choices this program makes where the driver could go either way.
#include <gtest/gtest.h>

#include <array>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/outfiles.h"
#include "fakes.h"
#include "posterior/posterior.h"
#include "sampler/chain_detail.h"
#include "sampler/fixture.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::lines_of;
using testing::one_point_state;
using testing::set_fitted;
using testing::slurp;
using testing::TempDir;

const char* const kRunFiles[] = {"chi.dat", "jump.dat", "move.dat", "MMchain.dat"};

// A straight line sampled at ten points, fitted with a polynomial: p1 ("a") and p2
// ("al") fitted, p3 fixed. 40 cycles written every 10.
std::unique_ptr<RunState> line_state(int gparflag) {
  auto st = one_point_state(3);
  FitSetup& s = st->setup;
  CurveData& d = st->data;
  d.ndatin(1) = 10;
  for (int k = 1; k <= 10; ++k) {
    const double x = 0.1 * (k - 1);
    d.xi(1, k) = x;
    d.yi(1, k) = 1.0 + 2.0 * x + (k % 2 == 1 ? 0.02 : -0.02);
    d.sigmae(1, k) = 0.05;
  }
  s.p.namepar(1) = "background_level";
  s.p.namepar(2) = "slope";
  s.p.namepar(3) = "curvature";
  s.p.logpar(1) = "a";
  s.p.logpar(2) = "al";
  s.p.par(1) = 0.5;
  s.p.par(2) = 1.5;
  s.p.move(1) = 0.2;
  s.p.move(2) = 0.3;
  for (int i = 1; i <= 3; ++i) {
    s.p.parmin(i) = -10.0;
    s.p.parmax(i) = 10.0;
  }
  set_fitted(*st, {1, 2});
  s.incgpar = 10.0;
  s.p.incgg(1) = 0.02;
  s.p.incgg(2) = 0.03;
  s.incgchi = 1.0;
  s.T = 1.0;
  s.ncycles = 40;
  s.nwrite = 10;
  s.factor = 0.3;
  s.gparflag = gparflag;
  s.chifile = "chi.dat";
  s.nomout(0) = "out.dat";
  s.nomout(1) = "res1.dat";
  st->parfile = "chain.par";
  return st;
}

// Starts the generator as the run sequence does, then runs the chain.
void run(RunState& st, FakePlatform& fp) {
  st.chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
  run_chain_with_files(st, fp.pf);
}

std::string golden_path(const std::string& name) {
  return std::string(ZARPEL_SOURCE_DIR) + "/tests/sampler/golden/" + name;
}

// The golden files are rewritten (after a deliberate change of the run files) by
// running this test with ZARPEL_UPDATE_GOLDEN set in the environment.
TEST(ChainFiles, GoldenRunFilesOfASmallChain) {
  TempDir dir;
  auto st = line_state(2);
  FakePlatform fp;
  run(*st, fp);
  const bool update = std::getenv("ZARPEL_UPDATE_GOLDEN") != nullptr;
  for (const char* f : kRunFiles) {
    SCOPED_TRACE(f);
    const std::string got = slurp(f);
    if (update) {
      std::ofstream(golden_path(f), std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, slurp(golden_path(f)));
  }
  // Headers by their formats: the chi header right-justified in 48 columns, names in
  // fields of 10 (chi file, chain file) and 7 (move.dat) characters, a longer name
  // whole with one blank after it (names were once cut to 9 and 6 characters), and the
  // misfit of each function named at the end: one name per column for tools that
  // split the header into words.
  EXPECT_EQ(lines_of(slurp("chi.dat"))[0],
            "           #Cicle chitot nochange chidown chiup background slope     curvature chi1      ");
  EXPECT_EQ(lines_of(slurp("move.dat"))[0], "#step background slope  curvature ");
  EXPECT_EQ(lines_of(slurp("MMchain.dat"))[0], "#step chi background slope     curvature chi1      ");
  const auto words = [](const std::string& line) {
    std::istringstream in(line);
    std::size_t n = 0;
    for (std::string w; in >> w;) ++n;
    return n;
  };
  for (const char* f : {"chi.dat", "move.dat", "MMchain.dat"}) {
    const auto lines = lines_of(slurp(f));
    EXPECT_EQ(words(lines[0]), words(lines[1])) << f;
  }
  EXPECT_EQ(lines_of(slurp("chi.dat")).size(), 5u);
  EXPECT_EQ(lines_of(slurp("jump.dat")).size(), 4u);
  EXPECT_EQ(lines_of(slurp("MMchain.dat")).size(), 41u);
  // The par file in use and the result curves follow the chain.
  EXPECT_TRUE(std::filesystem::exists("chain.par"));
  EXPECT_TRUE(std::filesystem::exists("res1.dat"));
}

// Every column named once, each stored name whole: three amplitudes once all read as
// "amplitude" and three centres as "centre" in pandas, and a parameter named chi1 was
// taken for the function misfit. A name that would repeat another column gets the
// parameter's number; a blank name becomes p<number>.
TEST(ChainFiles, HeaderNamesAreWholeAndUnique) {
  const struct {
    std::vector<std::string> names;  // parameters 1..3
    std::string chain, move;         // the header lines
  } cases[] = {
      {{"amplitude1", "amplitude2", "amplitude3"},
       "#step chi amplitude1 amplitude2 amplitude3 chi1      ",
       "#step amplitude1 amplitude2 amplitude3 "},
      {{"centre", "centre", "centre"}, "#step chi centre    centre_2  centre_3  chi1      ",
       "#step centre centre_2 centre_3 "},
      {{"chi1", "chi", "#step"}, "#step chi chi1_1    chi_2     #step_3   chi1      ",
       "#step chi1_1 chi_2  #step_3 "},
      {{"", "centre_3", "centre"}, "#step chi p1        centre_3  centre    chi1      ",
       "#step p1     centre_3 centre "},
      {{"a long name", "b", "background_level"}, "#step chi a_long_nam b         background chi1      ",
       "#step a_long_nam b      background "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    TempDir dir;
    auto st = line_state(2);
    for (int i = 1; i <= 3; ++i) st->setup.p.namepar(i) = c.names[static_cast<std::size_t>(i - 1)];
    FakePlatform fp;
    run(*st, fp);
    EXPECT_EQ(lines_of(slurp("MMchain.dat"))[0], c.chain);
    EXPECT_EQ(lines_of(slurp("move.dat"))[0], c.move);
    // The chi file names the parameters as the chain file does.
    const std::string chi = lines_of(slurp("chi.dat"))[0];
    EXPECT_EQ(chi.substr(48), c.chain.substr(10)) << chi;
  }
}

// A number whose exponent has three digits keeps its E in the run files: the chain
// file once held "8.866697-100", which numpy and pandas cannot read. Every number of
// every record must read back with strtod, whole.
TEST(ChainFiles, ThreeDigitExponentsKeepTheirE) {
  TempDir dir;
  auto st = line_state(2);
  st->setup.p.par(3) = 8.866697e-100;  // the fixed curvature: no effect on the misfit
  st->setup.p.move(3) = 1e-120;        // a step size with a three-digit exponent in move.dat
  FakePlatform fp;
  run(*st, fp);
  EXPECT_NE(slurp("MMchain.dat").find(" 8.866697E-100 "), std::string::npos);
  EXPECT_NE(slurp("move.dat").find(" 1.000000E-120\n"), std::string::npos) << slurp("move.dat");
  for (const char* f : {"MMchain.dat", "move.dat", "chi.dat", "jump.dat"}) {
    const auto lines = lines_of(slurp(f));
    for (std::size_t k = (std::string(f) == "jump.dat" ? 0 : 1); k < lines.size(); ++k) {
      std::istringstream in(lines[k]);
      for (std::string w; in >> w;) {
        char* end = nullptr;
        std::strtod(w.c_str(), &end);
        EXPECT_EQ(*end, '\0') << f << ": " << lines[k];
      }
    }
  }
}

TEST(ChainFiles, TwoRunsWriteIdenticalFiles) {
  std::vector<std::string> first, second;
  for (auto* out : {&first, &second}) {
    TempDir dir;
    auto st = line_state(2);
    FakePlatform fp;
    fp.clock.step = out == &first ? 0.5f : 7.0f;  // only the screen shows times
    run(*st, fp);
    for (const char* f : kRunFiles) out->push_back(slurp(f));
  }
  EXPECT_EQ(first, second);
}

// The chain file of gpar 3 (one record per write step) holds every nwrite-th record
// of the chain file of gpar 2 (one record per cycle): the histograms do not change
// the chain.
TEST(ChainFiles, WriteStepRecordsAreEveryNwriteThCycleRecord) {
  std::vector<std::string> every, thinned;
  for (int g : {2, 3}) {
    TempDir dir;
    auto st = line_state(g);
    FakePlatform fp;
    run(*st, fp);
    (g == 2 ? every : thinned) = lines_of(slurp("MMchain.dat"));
  }
  ASSERT_EQ(every.size(), 41u);
  ASSERT_EQ(thinned.size(), 5u);
  EXPECT_EQ(thinned[0], every[0]);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(thinned[static_cast<std::size_t>(k)], every[static_cast<std::size_t>(10 * k)]);
}

TEST(ChainFiles, NoCyclesLeavesHeadersOnlyAndAMinimum) {
  struct Case {
    int gparflag;
    bool chain_file;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.gparflag);
    TempDir dir;
    auto st = line_state(c.gparflag);
    st->setup.ncycles = 0;
    FakePlatform fp;
    run(*st, fp);
    EXPECT_EQ(lines_of(slurp("chi.dat")).size(), 1u);
    EXPECT_EQ(slurp("jump.dat"), "");
    EXPECT_EQ(lines_of(slurp("move.dat")).size(), 1u);
    EXPECT_EQ(std::filesystem::exists("MMchain.dat"), c.chain_file);
    // Regression: a chain that never went downhill used to leave the best
    // parameters at zero; the current state is taken instead.
    EXPECT_GT(st->chain.parchimin(0), 0.0);
    EXPECT_LT(st->chain.parchimin(0), kNoMinimum);
    EXPECT_EQ(st->chain.parchimin(0), st->chain.chisq(0));
    EXPECT_EQ(st->chain.parchimin(1), 0.5);
    EXPECT_EQ(st->chain.parchimin(2), 1.5);
  }
}

TEST(ChainFiles, ChainFileNameFollowsTheFolder) {
  struct Case {
    const char* folder;
    const char* name;
  };
  for (const Case c : {Case{"pelotudo", "MMchain.dat"}, Case{"trun", "trun/MMchain.dat"},
                       Case{"results", "resu/MMchain.dat"}, Case{"ab", "ab  /MMchain.dat"}}) {
    auto st = std::make_unique<RunState>();  // large: keep it off the stack
    st->folder = c.folder;
    EXPECT_EQ(chain_file_name(st->folder), c.name) << c.folder;
  }
}

TEST(ChainFiles, ARunFileThatCannotBeCreatedStops) {
  TempDir dir;
  auto st = line_state(1);
  st->setup.chifile = "no_such_folder/chi.dat";
  FakePlatform fp;
  try {
    run(*st, fp);
    FAIL() << "no stop";
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, 1);
    show_stop(fp.pf, s);
  }
  EXPECT_NE(fp.term.screen().find("no_such_folder/chi.dat"), std::string::npos);
}

// With npar = 98 one fill serves nblock = 10000 cycles. The buffer is refilled
// before cycle 10000, which takes the last slice of the new buffer; cycle 10001 the
// first, and so on. Parameter 2 takes every jump (it does not enter the misfit), so
// its final value is the sum of the jumps of exactly the slices the driver should
// use. Also for a chain lengthened past its plan at the fill (one cycle planned after
// it, three run), and the generator ends where two whole fills leave it.
TEST(ChainBuffer, RefillsServeEachCycleItsOwnSlice) {
  const int npar = 98, slice = npar + 2, nblock = 10000;
  class Lengthen final : public ChainObserver {
   public:
    Lengthen(RunState& st, int to) : st_(st), to_(to) {}
    void cycle() override {
      if (st_.chain.icycle == 10000) st_.setup.ncycles = to_;
    }

   private:
    RunState& st_;
    int to_;
  };
  Ranlux g;
  std::ostringstream msg;
  g.rluxgo(kLuxury, kSeed, 0, 0, msg);
  std::vector<float> a(static_cast<std::size_t>(nblock * slice)), b(a.size());
  g.ranlux(a.data(), static_cast<int>(a.size()));
  g.ranlux(b.data(), static_cast<int>(b.size()));
  std::array<int, 25> want{};
  g.rluxut(want);
  auto jump = [](float e3) { return 2.0 * 1.0 * (static_cast<double>(e3) - 0.5); };

  for (const int last : {nblock + 1, nblock + 3}) {
    TempDir dir;
    auto st = one_point_state(npar);
    FitSetup& s = st->setup;
    set_fitted(*st, {2});
    s.p.move(2) = 1.0;
    s.p.parmin(2) = -1.0e6;
    s.p.parmax(2) = 1.0e6;
    s.ncycles = nblock + 1;
    s.nwrite = 100000;
    Lengthen lengthen(*st, last);
    FakePlatform fp;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
    run_chain(*st, fp.pf, lengthen);
    EXPECT_EQ(st->chain.nblock, nblock);

    double expected = 0.0;
    for (int c = 1; c < nblock; ++c) expected += jump(a[static_cast<std::size_t>((c - 1) * slice + 2)]);
    expected += jump(b[static_cast<std::size_t>((nblock - 1) * slice + 2)]);  // cycle 10000
    for (int c = nblock + 1; c <= last; ++c) expected += jump(b[static_cast<std::size_t>((c - nblock - 1) * slice + 2)]);
    EXPECT_EQ(st->setup.p.par(2), expected) << last;
    std::array<int, 25> got{};
    st->chain.rng.rluxut(got);
    EXPECT_EQ(got, want) << last;
  }
}

// A chain that the convergence test stops at cycle 10 of 50000 has drawn its numbers
// as it went; it still leaves the generator where the whole first fill (50000 cycles
// of npar + 2 numbers) leaves it, so what the console draws next is the same.
TEST(ChainBuffer, AnEarlyStopLeavesTheGeneratorAfterTheWholeFirstFill) {
  TempDir dir;
  auto st = one_point_state();
  st->setup.p.par(1) = 2.0;
  st->setup.interactive = 2;
  st->setup.ncycles = 50000;
  st->setup.nwrite = 10;
  st->setup.chifile = "chi.dat";
  st->parfile = "a.par";
  st->chain.chiprev = 4.0 / 1.0005;
  FakePlatform fp;
  run(*st, fp);
  ASSERT_NE(fp.term.screen().find("Chain stopped at cycle 10 of 50000"), std::string::npos);

  Ranlux g;
  std::ostringstream msg;
  g.rluxgo(kLuxury, kSeed, 0, 0, msg);
  std::vector<float> fill(static_cast<std::size_t>(50000 * (st->setup.npar + 2)));
  g.ranlux(fill.data(), static_cast<int>(fill.size()));
  std::array<int, 25> want{}, got{};
  g.rluxut(want);
  st->chain.rng.rluxut(got);
  EXPECT_EQ(got, want);
}

TEST(ChainWriteStep, WriteStepsExactlyWhenNwriteDividesTheCycle) {
  struct Case {
    int icycle, nwrite;
    bool write;
  };
  // Beyond 2^24 a quotient in single precision would be whole on the neighbours of a
  // multiple too (16800001 / 100000 rounds to 168).
  const Case cases[] = {{10, 10, true},
                        {15, 10, false},
                        {1, 1, true},
                        {7, 0, false},
                        {16777216, 3, false},
                        {16777217, 1, true},
                        {16777219, 2, false},
                        {16800000, 100000, true},
                        {16800001, 100000, false},
                        {16799999, 100000, false},
                        {2147483646, 1073741823, true},
                        {2147483647, 2147483647, true},
                        {2147483647, 2, false}};
  for (const auto& c : cases)
    EXPECT_EQ(detail::is_write_step(c.icycle, c.nwrite), c.write) << c.icycle << "/" << c.nwrite;
}

// Records the cycles of the write steps and the chain's mean after a burn-in.
class WriteStepLog final : public ChainObserver {
 public:
  WriteStepLog(const RunState& st, int burnin) : st_(st), burnin_(burnin) {}
  void cycle() override {
    if (st_.chain.icycle <= burnin_) return;
    ++n_;
    sum_ += st_.setup.p.par(1);
  }
  void write_step() override { cycles.push_back(st_.chain.icycle); }
  double mean() const { return sum_ / static_cast<double>(n_); }
  std::vector<int> cycles;

 private:
  const RunState& st_;
  int burnin_;
  long long n_ = 0;
  double sum_ = 0.0;
};

// A one-parameter chain past 2^24 cycles (the misfit p1^2 at T = 1 samples a standard
// normal): a write step at every multiple of nwrite and nowhere else, so the adaptive
// step keeps its size and the mean stays on the exact answer.
TEST(ChainWriteStep, AChainPast2To24CyclesKeepsItsStepsAndItsMean) {
  auto st = one_point_state(1);
  FitSetup& s = st->setup;
  s.p.logpar(1) = "a";
  s.p.move(1) = 1.0;
  s.p.par(1) = 0.5;
  set_fitted(*st, {1});
  s.T = 1.0;
  s.factor = 0.3;
  s.nwrite = 100000;
  s.ncycles = 17000000;  // 2^24 = 16777216
  const int burnin = s.ncycles / 5;
  WriteStepLog log(*st, burnin);
  FakePlatform fp;
  st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
  run_chain(*st, fp.pf, log);
  ASSERT_EQ(log.cycles.size(), 170u);
  for (std::size_t k = 0; k < log.cycles.size(); ++k)
    ASSERT_EQ(log.cycles[k], static_cast<int>(k + 1) * s.nwrite) << k;
  // The adapted step of a standard normal at a target acceptance of 0.3 is a few units;
  // extra write steps of one cycle each would have halved it towards zero.
  EXPECT_GT(s.p.move(1), 0.5);
  EXPECT_LT(s.p.move(1), 20.0);
  // tau_int of this walk is below 10 cycles: the standard error of the mean is below
  // sqrt(10 / 13.6e6) = 8.6e-4.
  EXPECT_NEAR(log.mean(), 0.0, 5 * 8.6e-4);
}

TEST(ChainWriteStep, AnnealingScheduleAndPlateaus) {
  // Tin = 10, Tfn = 1, incT = 3, step = 2, nwrite = 100: 800 cycles, four plateaus of
  // two write intervals; ntemp starts at 1 so the first plateau is not longer.
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  s.anneal = 1;
  s.step = 2;
  s.T = 10.0;
  s.Tfn = 1.0;
  s.incT = 3.0;
  s.nwrite = 100;
  s.ncycles = 800;
  s.chifile = "chi.dat";
  st->parfile = "a.par";
  FakePlatform fp;
  run(*st, fp);

  std::vector<std::string> changes;
  std::vector<std::string> after;  // the progress line that follows each change
  const auto lines = lines_of(fp.term.screen());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind("Changing Temperature", 0) != 0) continue;
    changes.push_back(lines[k]);
    ASSERT_LT(k + 3, lines.size());
    after.push_back(lines[k + 3].substr(0, 12));
  }
  // The fourth plateau is at Tfn and the chain ends with it: the temperature stops
  // there (it once went on to -2 at the last write step, and a continued chain or a
  // rerun from the written par file accepted no uphill move).
  EXPECT_EQ(changes, (std::vector<std::string>{"Changing Temperature to T=     7.00000E+00",
                                                "Changing Temperature to T=     4.00000E+00",
                                                "Changing Temperature to T=     1.00000E+00"}));
  EXPECT_EQ(after, (std::vector<std::string>{"         200", "         400", "         600"}));
  EXPECT_EQ(s.T, 1.0);
  EXPECT_NE(slurp("a.par").find("    1.000000    !Temperature"), std::string::npos) << slurp("a.par");
}

TEST(ChainWriteStep, AnnealingMovesTowardsTfnAndStopsThere) {
  const struct {
    double T, Tfn, incT, want;
  } cases[] = {
      {10.0, 1.0, 3.0, 7.0},   // an ordinary step down
      {4.0, 1.0, 3.0, 1.0},    // lands on Tfn
      {2.0, 1.0, 3.0, 1.0},    // would pass Tfn: stops there
      {1.0, 1.0, 3.0, 1.0},    // at Tfn: stays
      {1.0, 0.0, 2.0, 0.0},    // a schedule ending at 0 never goes below it
      {1.0, 10.0, 3.0, 4.0},   // Tin below Tfn: warms up towards Tfn
      {9.0, 10.0, 3.0, 10.0},
      {10.0, 1.0, -3.0, 7.0},  // the size of incT counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::annealed(c.T, c.Tfn, c.incT), c.want) << c.T << " " << c.Tfn << " " << c.incT;
}

TEST(ChainWriteStep, RunTimeEstimateWordings) {
  // 100 cycles written every 10: the estimate is 10 x the processor time of the
  // second interval; before it exists the time left is 0.
  struct Case {
    float interval;
    const char* line;
  };
  const Case cases[] = {
      {1.0f, " ** ESTIMATED RUN TIME:   10.000000 s"},
      {10.0f, " ** ESTIMATED RUN TIME:    1.666667 min"},
      {1000.0f, " ** ESTIMATED RUN TIME:    2.777778 h"},
      {10000.0f, " ** ESTIMATED RUN TIME:    1.157407 DAYS!!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    auto st = one_point_state();
    st->setup.ncycles = 100;
    st->setup.nwrite = 10;
    st->setup.chifile = "chi.dat";
    st->parfile = "a.par";
    FakePlatform fp;
    fp.clock.step = c.interval;
    run(*st, fp);
    const auto lines = lines_of(fp.term.screen());
    int found = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k] != c.line) continue;
      ++found;
      ASSERT_GE(k, 3u);
      EXPECT_EQ(lines[k - 3], "");
      EXPECT_EQ(lines[k - 2], " ************************************");
      EXPECT_EQ(lines[k + 2], " ************************************");
    }
    EXPECT_EQ(found, 1);
    EXPECT_NE(fp.term.screen().find("          10  0.000E+00  "), std::string::npos);
  }
}

TEST(ChainWriteStep, ProgressLinesForTheThreeRangesOfFunctions) {
  // nfunc functions at one point each, all with misfit 4: up to 5 functions on one
  // line, 6 to 10 split after the fourth, 11 and more on one line again.
  struct Case {
    int nfunc;
    int first_line, continued;  // misfits on the progress line and on its continuation
  };
  for (const Case c : {Case{3, 4, 0}, Case{5, 6, 0}, Case{6, 5, 2}, Case{10, 5, 6}, Case{11, 12, 0}}) {
    SCOPED_TRACE(c.nfunc);
    TempDir dir;
    auto st = one_point_state();
    FitSetup& s = st->setup;
    s.nfunc = c.nfunc;
    s.nfunfit = c.nfunc;
    for (int i = 1; i <= c.nfunc; ++i) {
      s.fn(i).opfit = 100;
      s.nomout(i) = "res" + std::to_string(i) + ".dat";
      st->data.imin(i) = 1;
      st->data.ndatin(i) = 1;
      st->data.sigmae(i, 1) = 1.0;
    }
    s.p.par(1) = 2.0;
    s.ncycles = 10;
    s.nwrite = 10;
    s.chifile = "chi.dat";
    st->parfile = "a.par";
    FakePlatform fp;
    run(*st, fp);
    std::string line = "          10  0.000E+00";
    for (int k = 0; k < c.first_line; ++k) line += "  4.000E+00";
    std::string next = "  no change, chidown, chiup:  100.00%    0.00%    0.00%";
    if (c.continued > 0) {
      std::string cont = "         4.000E+00";
      for (int k = 1; k < c.continued; ++k) cont += "  4.000E+00";
      next = cont;
    }
    const auto lines = lines_of(fp.term.screen());
    ASSERT_GE(lines.size(), 3u);
    const std::size_t h = lines.size() - 4 - (c.continued > 0 ? 1 : 0);
    EXPECT_EQ(lines[h], "   step  time left  chisq1,2,3...");
    EXPECT_EQ(lines[h + 1], line);
    EXPECT_EQ(lines[h + 2], next);
    EXPECT_EQ(lines.back(), "");
  }
}

// At a terminal the progress is one line rewritten in place (percent, cycles per
// second of processor time, acceptance, misfits, time left); the full progress lines and
// the estimate are for logs and pipes only.
TEST(ChainWriteStep, ProgressAtATerminalIsOneLineInPlace) {
  TempDir dir;
  auto st = line_state(0);
  FakePlatform fp;
  fp.term.tty = true;
  fp.clock.step = 0.5f;  // every reading of the clock advances it by 0.5 s
  run(*st, fp);
  const std::string screen = fp.term.screen();
  EXPECT_EQ(screen.find("time left"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ESTIMATED"), std::string::npos);
  EXPECT_EQ(screen.find("****"), std::string::npos);
  // Four write steps, four updates of one line, one line end after the last.
  std::vector<std::string> updates;
  for (std::size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1))
    updates.push_back(screen.substr(at + 1, screen.find_first_of("\r\n", at + 1) - at - 1));
  ASSERT_EQ(updates.size(), 4u) << screen;
  EXPECT_EQ(screen.back(), '\n');
  EXPECT_EQ(screen.find('\n'), screen.size() - 1);
  // Cycle 10: the clock read at the start (0.5), for t1 (1.0) and here (1.5): 10
  // cycles in 1 s, 30 to go.
  EXPECT_EQ(updates[0].rfind(" 25.0%      10 cyc/s acc ", 0), 0u) << updates[0];
  EXPECT_NE(updates[0].find(" left 0:00:03\x1b[K"), std::string::npos) << updates[0];
  EXPECT_EQ(updates[3].rfind("100.0%      13 cyc/s acc ", 0), 0u) << updates[3];
  EXPECT_NE(updates[3].find(" left 0:00:00\x1b[K"), std::string::npos) << updates[3];
  for (const std::string& u : updates) EXPECT_LE(u.size(), 79u + 3u) << u;  // 79 columns and the erase code
  // The misfit shown is the chain's.
  char chisq[32];
  std::snprintf(chisq, sizeof chisq, "chisq %.5g ", st->chain.chisq(0));
  EXPECT_NE(updates[3].find(chisq), std::string::npos) << updates[3];
}

TEST(ChainWriteStep, StepAdaptation) {
  struct Case {
    const char* name;
    const char* kind;
    double T;
    int varpar;
    double factor, par, move;
    int down, up, interval_down;  // noutpar(1,i), noutpar(2,i), noutcome(1)
    double new_move, paracc;
  };
  // nwrite = 100, nparfit = 3: the target acceptance is factor / 3.
  const Case cases[] = {
      {"5 % of a 10 % target halves", "a", 1, 0, 0.3, 1, 1, 1, 4, 10, 0.5, 0.05},
      {"20 % of a 10 % target doubles", "a", 1, 0, 0.3, 1, 1, 10, 10, 10, 2.0, 0.2},
      {"twenty times the target is capped at 10", "a", 1, 0, 0.03, 1, 1, 10, 10, 10, 10.0, 0.2},
      {"a twentieth of the target is floored at 0.1", "a", 1, 0, 0.6, 1, 1, 1, 0, 10, 0.1, 0.01},
      {"no downhill move of the parameter", "a", 1, 0, 0.3, 1, 1, 0, 30, 10, 0.5, 0.3},
      {"no downhill move in the interval", "a", 1, 0, 0.3, 1, 1, 5, 5, 0, 0.5, 0.1},
      {"n keeps its step", "n", 1, 0, 0.3, 1, 1, 10, 10, 10, 1.0, 0.2},
      {"T = 0 keeps every step", "a", 0, 0, 0.3, 1, 1, 1, 4, 10, 1.0, 0.05},
      {"al of -4 capped at 2", "al", 1, 0, 0.03, -4, 1, 10, 10, 10, 2.0, 0.2},
      {"al of -4 floored at 0.04", "al", 1, 0, 0.3, -4, 0.1, 1, 0, 10, 0.04, 0.01},
      {"al inside its band", "al", 1, 0, 0.3, -4, 1, 1, 4, 10, 0.5, 0.05},
      {"all-parameters mode targets factor itself", "a", 1, 1, 0.3, 1, 1, 10, 20, 10, 1.0, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = one_point_state();
    FitSetup& s = st->setup;
    set_fitted(*st, {1, 2, 3});
    s.nwrite = 100;
    s.T = c.T;
    s.varpar = c.varpar;
    s.factor = c.factor;
    s.p.logpar(2) = c.kind;
    s.p.par(2) = c.par;
    s.p.move(2) = c.move;
    s.p.move(3) = -1.0;  // fitted with a negative step: left alone
    st->chain.paracc(3) = 0.75;
    st->chain.noutpar(1, 2) = c.down;
    st->chain.noutpar(2, 2) = c.up;
    st->chain.noutcome[1] = c.interval_down;
    st->chain.noutcome[0] = s.nwrite - c.interval_down;  // a whole interval: nwrite cycles
    detail::adapt_moves(*st);
    EXPECT_DOUBLE_EQ(s.p.move(2), c.new_move);
    EXPECT_DOUBLE_EQ(st->chain.paracc(2), c.paracc);
    EXPECT_EQ(s.p.move(3), -1.0);
    EXPECT_EQ(st->chain.paracc(3), 0.75);
  }
  // An interval a Ctrl-C cut after 20 of its 100 cycles: the acceptance is a share of
  // the 20 (it was once taken over 100, a fifth of the truth).
  auto st = one_point_state();
  set_fitted(*st, {1, 2, 3});
  st->setup.nwrite = 100;
  st->setup.T = 1.0;
  st->setup.factor = 0.3;
  st->setup.p.logpar(2) = "n";
  st->setup.p.move(2) = 1.0;
  st->chain.noutpar(1, 2) = 1;
  st->chain.noutpar(2, 2) = 4;
  st->chain.noutcome = {12, 3, 5};
  detail::adapt_moves(*st);
  EXPECT_DOUBLE_EQ(st->chain.paracc(2), 0.25);
}

TEST(ChainWriteStep, AnIntervalWithoutDownhillMovesHalvesAdaptiveSteps) {
  // The same rule inside a whole chain. Parameters 2..4 do not enter the misfit:
  // every step is "no change", and each step kind answers at the write step.
  const struct {
    int n;
    const char* kind;
    double par, new_move;  // step 2 before the chain
  } params[] = {
      {2, "a", 0.0, 1.0},
      {3, "al", 10.0, 1.0},
      {4, "n", 0.0, 2.0},  // n keeps its step
  };
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  st->setup.p.par(1) = 3.0;
  set_fitted(*st, {2, 3, 4});
  for (const auto& q : params) {
    s.p.logpar(q.n) = q.kind;
    s.p.par(q.n) = q.par;
    s.p.move(q.n) = 2.0;
  }
  s.T = 1.0;
  s.factor = 0.3;
  s.ncycles = 100;
  s.nwrite = 100;
  s.chifile = "chi.dat";
  st->parfile = "a.par";
  FakePlatform fp;
  run(*st, fp);
  for (const auto& q : params) EXPECT_EQ(s.p.move(q.n), q.new_move) << q.kind;
  EXPECT_NE(fp.term.screen().find("  no change, chidown, chiup:  100.00%    0.00%    0.00%"),
            std::string::npos);
}

TEST(ChainWriteStep, ConvergenceStopsOnlyOnASmallRise) {
  // Nothing moves, so the misfit stays 4; chiprev (kept from an earlier chain) sets
  // the change seen at the first write step.
  struct Case {
    const char* name;
    int interactive;
    double chiprev;
    std::size_t records;
  };
  const Case cases[] = {
      {"0.05 % rise ends the run", 2, 4.0 / 1.0005, 1},
      {"also with interactive 3", 3, 4.0 / 1.0005, 1},
      {"no test with interactive 0", 0, 4.0 / 1.0005, 5},
      {"no test with interactive 1", 1, 4.0 / 1.0005, 5},
      {"a fall never ends the run", 2, 4.0 * 1.0005, 5},
      {"a 0.2 % rise goes on", 2, 4.0 / 1.002, 5},
      {"no change goes on", 2, 4.0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto st = one_point_state();
    st->setup.p.par(1) = 2.0;
    st->setup.interactive = c.interactive;
    st->setup.ncycles = 50;
    st->setup.nwrite = 10;
    st->setup.chifile = "chi.dat";
    st->parfile = "a.par";
    st->chain.chiprev = c.chiprev;
    FakePlatform fp;
    run(*st, fp);
    EXPECT_EQ(lines_of(slurp("chi.dat")).size(), c.records + 1);
    EXPECT_EQ(st->chain.chiprev, 4.0);
    // An early stop says where and why; a chain that runs to its end says nothing.
    const bool said = fp.term.screen().find("Chain stopped at cycle 10 of 50") != std::string::npos;
    EXPECT_EQ(said, c.records == 1) << fp.term.screen();
    if (said) EXPECT_NE(fp.term.screen().find("convergence"), std::string::npos);
  }
}

TEST(ChainWriteStep, AsterisksAtCycleNwriteAndAtTwiceNwrite) {
  // Cycle nwrite and cycle 2 nwrite both end their timing work with two lines of 36
  // asterisks and an empty line, before the progress header; 2 nwrite also has the
  // estimate between two more such lines.
  TempDir dir;
  auto st = one_point_state();
  st->setup.ncycles = 30;
  st->setup.nwrite = 10;
  st->setup.chifile = "chi.dat";
  st->parfile = "a.par";
  FakePlatform fp;
  run(*st, fp);
  const auto lines = lines_of(fp.term.screen());
  const std::string stars = " ************************************";
  int count = 0;
  for (const auto& l : lines) count += l == stars ? 1 : 0;
  EXPECT_EQ(count, 6);
  std::size_t header = 0;
  while (header < lines.size() && lines[header].find("  time left") == std::string::npos) ++header;
  ASSERT_GE(header, 3u);
  EXPECT_EQ(lines[header - 3], stars);
  EXPECT_EQ(lines[header - 2], stars);
  EXPECT_EQ(lines[header - 1], "");
}

TEST(ChainStart, ANonFiniteStartingMisfitStopsBeforeTheChain) {
  // Function 1 fits p1 to one Gaussian point; function 2 is the one that spoils the
  // start. The run stops with status 1, names function 2 with the exact message, and
  // neither the run files nor the par file are written.
  const std::string kNaN =
      " ERROR: the misfit of the starting parameters is NaN (not a number); function(s) giving it: 2\n"
      " Check the starting values and limits in the par file (for Poisson data the model must stay "
      "positive). The chain is not run.\n";
  const std::string kInfinite =
      " ERROR: the misfit of the starting parameters is infinite; function(s) giving it: 2\n"
      " Check the starting values and limits in the par file: a model value too large (or a logarithm "
      "of zero) gives it, and for Poisson data a model value that is negative, or zero where a count "
      "was seen. The chain is not run.\n";
  const struct {
    const char* name;
    double p1, y2, sigma2;
    std::string message;
  } cases[] = {
      {"a negative count: its logarithm is NaN", 1.0, -3.0, -1.0, kNaN},
      {"a Poisson count where the model is negative", -1.0, 3.0, -1.0, kInfinite},
      {"a Poisson count where the model is zero", 0.0, 3.0, -1.0, kInfinite},
      {"a zero Poisson count where the model is negative", -1.0, 0.0, -1.0, kInfinite},
      {"a model value too large to square", 1e300, 0.0, 1.0, kInfinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto st = one_point_state();
    FitSetup& s = st->setup;
    s.nfunc = 2;
    s.fn(2).opfit = 100;
    CurveData& d = st->data;
    d.imin(2) = 1;
    d.ndatin(2) = 1;
    d.xi(2, 1) = 0.0;
    d.yi(2, 1) = c.y2;
    d.sigmae(2, 1) = c.sigma2;
    d.yi(1, 1) = c.p1;
    s.p.par(1) = c.p1;  // misfit of function 1: 0
    s.p.move(1) = 0.1;
    s.p.parmin(1) = -1e301;
    s.p.parmax(1) = 1e301;
    set_fitted(*st, {1});
    s.ncycles = 20;
    s.nwrite = 10;
    s.chifile = "chi.dat";
    st->parfile = "a.par";
    FakePlatform fp;
    try {
      run(*st, fp);
      ADD_FAILURE() << "the chain ran";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.status, 1);
      show_stop(fp.pf, stop);
    }
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    EXPECT_FALSE(std::filesystem::exists("chi.dat"));
    EXPECT_FALSE(std::filesystem::exists("a.par"));
  }
}

TEST(ChainStart, AnOverflowingSumIsNamedAsTheSum) {
  // Two finite function misfits whose sum overflows: no function alone gives it.
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  s.nfunc = 2;
  s.fn(2).opfit = 100;
  CurveData& d = st->data;
  d.imin(2) = 1;
  d.ndatin(2) = 1;
  d.xi(2, 1) = 0.0;
  d.yi(1, 1) = 0.0;
  d.yi(2, 1) = 0.0;
  d.sigmae(1, 1) = 1.0;
  d.sigmae(2, 1) = 1.0;
  s.p.par(1) = 1.2e154;  // each square about 1.44e308, below the largest double
  s.p.move(1) = 0.1;
  s.p.parmin(1) = -1e301;
  s.p.parmax(1) = 1e301;
  set_fitted(*st, {1});
  s.ncycles = 20;
  s.nwrite = 10;
  s.chifile = "chi.dat";
  st->parfile = "a.par";
  FakePlatform fp;
  const std::string message = testing::stop_message([&] { run(*st, fp); });
  EXPECT_NE(message.find("is infinite; function(s) giving it: (none alone: their sum)"), std::string::npos)
      << message;
}

TEST(ChainStart, AnInfiniteStartingMisfitStopsBeforeTheChainToo) {
  // A model value so large that its squared residual overflows: the misfit is
  // Infinity, which no step could leave (every proposal compares against it). Before,
  // the run went through and "finished" with misfit Infinity and exit status 0.
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  s.p.par(1) = 1e200;
  s.p.move(1) = 0.1;
  set_fitted(*st, {1});
  s.ncycles = 20;
  s.nwrite = 10;
  s.chifile = "chi.dat";
  st->parfile = "a.par";
  FakePlatform fp;
  const std::string message = testing::stop_message([&] { run(*st, fp); });
  EXPECT_NE(message.find("ERROR: the misfit of the starting parameters is infinite; function(s) giving it: 1"),
            std::string::npos)
      << message;
  EXPECT_FALSE(std::filesystem::exists("chi.dat"));
}

TEST(ChainAllParameters, EveryFittedParameterCountsAsMoved) {
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  s.varpar = 1;
  set_fitted(*st, {1, 2});
  s.p.par(1) = 5.0;
  for (int i : {1, 2}) {
    s.p.move(i) = 1.0;
    s.p.parmin(i) = -10.0;
    s.p.parmax(i) = 10.0;
    s.p.incgg(i) = 0.01;
  }
  s.gparflag = 1;
  s.incgchi = 0.01;
  s.ncycles = 50;
  s.nwrite = 1000;  // no write step: the interval's counters stay readable
  s.chifile = "chi.dat";
  FakePlatform fp;
  run(*st, fp);
  const ChainState& ch = st->chain;
  const int accepted = ch.noutcome[1] + ch.noutcome[2];
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(ch.noutcome[0] + accepted, 50);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ch.noutpar(0, i), ch.noutcome[0]);
    EXPECT_EQ(ch.noutpar(1, i), ch.noutcome[1]);
    EXPECT_EQ(ch.noutpar(2, i), ch.noutcome[2]);
    EXPECT_EQ(st->hist.ngpar(i), accepted);
    EXPECT_NE(ch.parmed(i), 0.0);
  }
  EXPECT_EQ(st->hist.ngpar(3), 0);
  int misfit_entries = 0;
  for (int b = 1; b <= kNBins; ++b) misfit_entries += st->hist.gchi(1, b);
  EXPECT_EQ(misfit_entries, accepted);
}

TEST(ChainAllParameters, MisfitDistributionIsNormalisedByItsEntries) {
  // Four parameters move at every step, but each accepted step gives the misfit
  // histogram one entry: Glk.dat's probabilities are the bin counts over the number
  // of histogrammed steps, and so sum to the share of entries inside the bins.
  TempDir dir;
  auto st = one_point_state();
  FitSetup& s = st->setup;
  s.varpar = 1;
  set_fitted(*st, {1, 2, 3, 4});
  s.p.par(1) = 5.0;
  for (int i : {1, 2, 3, 4}) {
    s.p.move(i) = 0.5;
    s.p.parmin(i) = -10.0;
    s.p.parmax(i) = 10.0;
    s.p.incgg(i) = 0.01;
  }
  s.gparflag = 1;
  s.incgchi = 0.05;
  s.ncycles = 200;
  s.nwrite = 1000;  // no write step: the interval's counters stay readable
  s.chifile = "chi.dat";
  FakePlatform fp;
  run(*st, fp);
  const int steps = st->chain.noutcome[1] + st->chain.noutcome[2];
  ASSERT_GT(steps, 10);
  int entries = 0;
  double mean = 0.0;
  for (int b = 1; b <= kNBins; ++b) {
    entries += st->hist.gchi(1, b);
    mean += st->hist.gchi(1, b) * (b - 0.5) * s.incgchi;
  }
  mean /= steps;
  cgpar(*st, fp.pf);
  std::ifstream glk("Glk.dat");
  std::string header;
  std::getline(glk, header);
  double sum = 0.0;
  for (double c, p, l, r, cum; glk >> c >> p >> l >> r >> cum;) sum += p;
  EXPECT_NEAR(sum, static_cast<double>(entries) / steps, 1e-5);
  EXPECT_NEAR(st->hist.chimed, mean, 1e-9 * mean);
  EXPECT_GT(sum, 0.9);  // nearly every misfit lies inside the bins
}

TEST(ChainContinue, KeepsAccumulatedStateAndRewritesTheFiles) {
  TempDir dir;
  auto st = line_state(1);
  FakePlatform fp;
  run(*st, fp);
  const double best = st->chain.parchimin(0);
  const int entries = st->hist.ngpar(1) + st->hist.ngpar(2);
  const double chiprev = st->chain.chiprev;
  ASSERT_GT(entries, 0);
  ASSERT_LT(best, kNoMinimum);
  ASSERT_EQ(chiprev, st->chain.chisq(0));
  run(*st, fp);
  EXPECT_LE(st->chain.parchimin(0), best);
  EXPECT_GT(st->hist.ngpar(1) + st->hist.ngpar(2), entries);
  EXPECT_EQ(lines_of(slurp("chi.dat")).size(), 5u);
}

}  // namespace
}  // namespace zarpel
