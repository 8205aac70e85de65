// ZARPEL --chains K: the option and its errors, the same bits on every rerun whatever
// the threads do, chain 1 being the chain of a run without the option, each chain's
// run files in its folder, the result from all chains together (its R-hat and ESS
// those of the chain files), tempering ladders as chains, and Ctrl-C ending them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "core/constants.h"
#include "posterior/corner.h"
#include "posterior/rhat.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// A straight line y = 1 + 2x (with a small wiggle, so the misfit is not zero),
// fitted by model 100 with two free coefficients; varpar 0 (one parameter a step) or
// 3 (a ladder of `rungs` tempered replicas), the chain file every cycle (gpar 2).
void write_fit(int varpar, int ncycles, int nwrite, int rungs = 0) {
  std::ostringstream d;
  for (int k = 1; k <= 20; ++k) d << 0.5 * k << " " << 1.0 + 2.0 * 0.5 * k + 0.05 * ((k * 7) % 5 - 2) << "\n";
  put_file("line.dat", d.str());
  std::ostringstream p;
  p << "'line fit' 0 0 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "line.dat n 0 line.out 0.0 10.0 100 !function\n"
    << "line.res line.chi !outputfile\n"
    << "1.0 !T\n"
    << "0.1 !sigmas\n"
    << "2 !npar\n"
    << ncycles << " " << nwrite << " !cycles\n"
    << varpar << " 2 10.0 0.1 " << rungs << " !varpar\n"
    << "0 !anneal\n"
    << "1 10.0 1.0 1.0 !schedule\n"
    << "0.3 !factor\n"
    << "1 offset a 0.8 0.1 -10 10\n"
    << "2 slope a 1.9 0.1 -10 10\n"
    << "0 !groups\n0 !relations\n0 !contours\n0 !peaks\n";
  put_file("fit.par", p.str());
}

struct RunOut {
  int status = 0;
  std::string screen;
};

// A run of the program on the fake platform (with `clock` when given), into `st` when
// given.
RunOut run(std::vector<std::string> args, Clock* clock = nullptr, RunState* st = nullptr) {
  FakePlatform fp;
  Platform pf = fp.pf;
  Platform with_clock{fp.term, fp.launcher, clock != nullptr ? *clock : fp.clock, pf.display};
  with_clock.gnuplot_terminals = pf.gnuplot_terminals;
  auto own = std::make_unique<RunState>();
  const int status = run_program(st != nullptr ? *st : *own, with_clock, args);
  return {status, fp.term.screen()};
}

// Every file a finished run of K chains leaves: the chains' run files and the results.
std::vector<std::string> chain_outputs(int k) {
  std::vector<std::string> v = {"line.res", "chainstat.dat"};
  for (int c = 1; c <= k; ++c)
    for (const char* f : {"line.chi", "jump.dat", "move.dat", "MMchain.dat", "provenance.txt", "fit.par", "screen.txt"})
      v.push_back("chain" + std::to_string(c) + "/" + f);
  return v;
}

// The screen from the result block on (the lines before it hold times).
std::string result_part(const std::string& screen) {
  const std::size_t at = screen.rfind(" RESULT: median");
  return at == std::string::npos ? std::string() : screen.substr(at);
}

TEST(ChainsOption, RefusesWhatIsNotANumberOfChains) {
  ScratchDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string need = "ZARPEL: --chains K needs a whole number of chains from 1 to 64";
  const Case cases[] = {
      {{"ZARPEL", "--chains", "0", "fit.par"}, need + ", not 0 (ZARPEL --help lists the options)\n"},
      {{"ZARPEL", "--chains=abc", "fit.par"}, need + ", not abc"},
      {{"ZARPEL", "--chains", "2x", "fit.par"}, need + ", not 2x"},
      {{"ZARPEL", "--chains", "-2", "fit.par"}, need + ", not -2"},
      {{"ZARPEL", "fit.par", "--chains", "65"}, need + ", not 65"},
      {{"ZARPEL", "--chains", "99999999999"}, need + ", not 99999999999"},
      {{"ZARPEL", "--chains="}, need + " ("},
  };
  for (const Case& c : cases) {
    const RunOut r = run(c.args);
    // A command line the program refuses: status 2, nothing else done.
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_NE(r.screen.find(c.says), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("Enter Parameter file:"), std::string::npos);
  }
  const RunOut help = run({"ZARPEL", "--help"});
  EXPECT_NE(help.screen.find("Usage: ZARPEL [--seed N] [--chains [K]] [PARFILE]"), std::string::npos);
  EXPECT_NE(help.screen.find("  --chains [K] run K chains of the fit at once (4 without K"), std::string::npos);
}

// The same bits on every rerun, chains that differ from each other, chain 1 the chain
// of a run without --chains, the par file left as it was, and each chain's files in
// its folder; for one-parameter steps and for tempering ladders.
TEST(ChainsRun, SameBitsOnRerunAndChainOneIsThePlainRun) {
  struct Case {
    std::vector<std::string> option;
    int k;
    int varpar, rungs;
  };
  const Case cases[] = {
      {{"--chains", "2"}, 2, 0, 0},
      {{"--chains=3"}, 3, 0, 0},
      {{"--chains"}, 4, 0, 0},  // four without a number
      {{"--chains", "2"}, 2, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option.back() + " varpar " + std::to_string(c.varpar));
    ScratchDir tmp;
    // The plain run, with the fixed seed.
    write_fit(c.varpar, 600, 100, c.rungs);
    ASSERT_EQ(run({"ZARPEL", "fit.par"}).status, 0);
    const std::string plain = get_file("MMchain.dat");

    write_fit(c.varpar, 600, 100, c.rungs);
    const std::string par = get_file("fit.par");
    std::vector<std::string> args = {"ZARPEL"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.push_back("fit.par");
    const RunOut first = run(args);
    ASSERT_EQ(first.status, 0) << first.screen;
    EXPECT_NE(first.screen.find(" Running " + std::to_string(c.k) + " chains on "), std::string::npos)
        << first.screen;
    EXPECT_NE(first.screen.find("cycles of " + std::to_string(c.k) + " chains together, each after a burn-in of 120"),
              std::string::npos)
        << first.screen;
    EXPECT_EQ(get_file("fit.par"), par);  // the par file stays as it was
    std::vector<std::string> files;
    for (const std::string& f : chain_outputs(c.k)) {
      EXPECT_TRUE(fs::exists(f)) << f;
      files.push_back(get_file(f));
    }
    EXPECT_EQ(get_file("chain1/MMchain.dat"), plain);
    for (int k = 2; k <= c.k; ++k)
      EXPECT_NE(get_file("chain" + std::to_string(k) + "/MMchain.dat"), plain) << k;
    EXPECT_NE(get_file("chain1/provenance.txt").find(", chain 1 of " + std::to_string(c.k) + " (seed 314159265)"),
              std::string::npos);
    if (c.varpar == 3)
      EXPECT_NE(get_file("chain2/screen.txt").find("Parallel tempering: 3 rungs"), std::string::npos) << get_file("chain2/screen.txt");

    const RunOut again = run(args);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(result_part(again.screen), result_part(first.screen));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = chain_outputs(c.k)[i];
      // Files that name the time of the run, or the processor time, differ.
      if (name.find("provenance") != std::string::npos || name.find("screen") != std::string::npos ||
          name == "line.res")
        continue;
      // chainstat.dat begins with the time of the run.
      const std::string now = get_file(name), before = files[i];
      if (name == "chainstat.dat")
        EXPECT_EQ(now.substr(now.find('\n')), before.substr(before.find('\n')));
      else
        EXPECT_EQ(now, before) << name;
    }
  }
}

// One column of a chain file after the burn-in: the draws the statistics keep.
std::vector<double> column(const std::string& file, int col, int burnin) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the header
  std::vector<double> v;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int step = 0;
    words >> step;
    double x = 0.0;
    for (int k = 1; k <= col; ++k) words >> x;
    if (step > burnin) v.push_back(x);
  }
  return v;
}

// The figures of one parameter's line of chainstat.dat: ESS and Rhat, its last two.
void chainstat_figures(const std::string& name, double& ess, double& rhat) {
  std::ifstream in("chainstat.dat");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != name) continue;
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 10u) << line;
    ess = v[8];
    rhat = v[9];
    return;
  }
  FAIL() << name << " not in chainstat.dat";
}

// The result's R-hat and ESS are those of the chains' own files after their burn-in,
// taken together in chain order (up to the 7 digits the chain file keeps).
TEST(ChainsRun, RhatAndEssAcrossTheChainFiles) {
  ScratchDir tmp;
  write_fit(0, 2000, 200);
  auto st = std::make_unique<RunState>();
  const RunOut r = run({"ZARPEL", "--chains", "3", "fit.par"}, nullptr, st.get());
  ASSERT_EQ(r.status, 0) << r.screen;
  // The corner picture's samples are those of every chain file after its burn-in, in
  // chain order (a stale MMchain.dat of an earlier run beside them is not read).
  put_file("MMchain.dat", "#step chi     offset     slope       chi1\n");
  const CornerData corner = chain_samples(*st, {});
  ASSERT_TRUE(corner.error.empty()) << corner.error;
  ASSERT_EQ(corner.samples.size(), 2u);
  std::vector<double> offsets;
  for (int k = 1; k <= 3; ++k) {
    const std::vector<double> c = column("chain" + std::to_string(k) + "/MMchain.dat", 2, 400);
    offsets.insert(offsets.end(), c.begin(), c.end());
  }
  EXPECT_EQ(corner.samples[0], offsets);
  // The result block names the chain folders (its lines joined where they wrap).
  std::string block = result_part(r.screen);
  for (std::size_t at; (at = block.find("\n   ")) != std::string::npos;) block.replace(at, 4, " ");
  EXPECT_NE(block.find(", chain1/ ... chain3/ (the run files of each chain, its chain in MMchain.dat)."),
            std::string::npos)
      << block;
  for (int col : {2, 3}) {
    std::vector<std::vector<double>> chains;
    for (int k = 1; k <= 3; ++k) chains.push_back(column("chain" + std::to_string(k) + "/MMchain.dat", col, 400));
    ASSERT_EQ(chains[0].size(), 1600u);
    double ess = 0.0, rhat = 0.0;
    chainstat_figures(col == 2 ? "offset" : "slope", ess, rhat);
    EXPECT_NEAR(rhat, chainstat::rank_rhat(chains).rhat, 2e-4) << col;
    EXPECT_NEAR(ess, chainstat::multi_chain_ess(chains), 2e-3 * ess) << col;
  }
  EXPECT_NE(get_file("chainstat.dat").find("# 3 chains of one fit together"), std::string::npos);
}

// A chain that fails (here every chain: an infinite starting misfit) stops the run
// with its message, naming the chain, status 1, and no result.
TEST(ChainsRun, AFailedChainStopsTheRun) {
  ScratchDir tmp;
  write_fit(0, 600, 100);
  std::string par = get_file("fit.par");
  const std::string line = "1 offset a 0.8 0.1 -10 10";
  par.replace(par.find(line), line.size(), "1 offset a 1e300 0.1 -1e301 1e301");
  put_file("fit.par", par);
  const RunOut r = run({"ZARPEL", "--chains", "2", "fit.par"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find(" Chain 1 (its screen in chain1/screen.txt):\n ERROR: the misfit of the starting "
                          "parameters is infinite"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(r.screen.find("RESULT"), std::string::npos);
  EXPECT_FALSE(fs::exists("line.res"));
}

// The files of the chain folders are outputs like the run's own: a data file that one
// of them would overwrite is refused before any chain runs, and only with --chains.
TEST(ChainsRun, ADataFileInAChainFolderIsNotOverwritten) {
  const struct {
    const char* data;
    int chains;
    bool refused;
  } cases[] = {{"chain2/move.dat", 2, true},  {"chain1/screen.txt", 3, true}, {"chain2/fit.par", 2, true},
               {"chain3/move.dat", 2, false}, {"chain1/move.dat", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    ScratchDir tmp;
    write_fit(0, 600, 100);
    fs::create_directories(fs::path(c.data).parent_path());
    fs::rename("line.dat", c.data);
    std::string par = get_file("fit.par");
    par.replace(par.find("line.dat n 0"), 8, std::string("'") + c.data + "'");  // a slash ends an unquoted record
    put_file("fit.par", par);
    const std::string before = get_file(c.data);
    std::vector<std::string> args = {"ZARPEL", "fit.par"};
    if (c.chains > 0) args = {"ZARPEL", "--chains", std::to_string(c.chains), "fit.par"};
    const RunOut r = run(args);
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.screen.substr(r.screen.size() > 1500 ? r.screen.size() - 1500 : 0);
    if (c.refused) {
      EXPECT_NE(r.screen.find(std::string(" is the same file as the data file of function 1 ") + c.data),
                std::string::npos)
          << r.screen;
      EXPECT_FALSE(fs::exists("chain1/MMchain.dat"));
    }
    EXPECT_EQ(get_file(c.data), before);
  }
}

// A clock that asks for a Ctrl-C whenever it is read: the chains read it for the
// run-time estimate at their first write step (a request made before the chains
// start is forgotten by them).
class InterruptingClock final : public Clock {
 public:
  float cpu_seconds() override {
    request_interrupt();
    return 0.0f;
  }
};

// A Ctrl-C ends every chain before its last cycle; the run is still finished with the
// results of the cycles that ran, and ends with status 130.
TEST(ChainsRun, CtrlCEndsEveryChain) {
  ScratchDir tmp;
  write_fit(0, 200000, 100);
  InterruptingClock clock;
  const RunOut r = run({"ZARPEL", "--chains", "2", "fit.par"}, &clock);
  clear_interrupt();
  EXPECT_EQ(r.status, 130) << r.screen;
  EXPECT_NE(r.screen.find("Stopped by Ctrl-C before the last cycle"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find(" RESULT: median"), std::string::npos);
  for (int k = 1; k <= 2; ++k) {
    const std::string dir = "chain" + std::to_string(k) + "/";
    EXPECT_NE(get_file(dir + "screen.txt").find("Interrupted (Ctrl-C): the chain ends at cycle"), std::string::npos)
        << k;
    EXPECT_LT(column(dir + "MMchain.dat", 1, 0).size(), 200000u) << k;
  }
}

}  // namespace
}  // namespace zarpel
