// The run sequence end to end on the fake platform: finding the par file, the
// folder rule, pini.par, the edit dialog with a fake editor, the exit statuses and
// the two re-entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fakes.h"
#include "scratch.h"
#include "setup/setup.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

using InTempDir = testing::ScratchDir;
using testing::get_file;
using testing::put_file;

void write_file(const std::string& name, const std::string& text) { put_file(name, text); }
std::string read_file(const std::string& name) { return get_file(name); }

// A straight line y = 1 + 2x with sigma 0.1, fitted by model 100 (polynomial).
void write_line_data(const std::string& name) {
  std::ofstream out(name);
  for (int k = 1; k <= 20; ++k) {
    double x = 0.5 * k;
    out << x << " " << 1.0 + 2.0 * x << "\n";
  }
}

std::string line_parfile(double start_value, int ncycles, int nwrite, int interactive = 0) {
  std::ostringstream p;
  p << "'line fit' " << interactive << " 1 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "line.dat n 0 line.out 0.0 10.0 100 !function\n"
    << "line.res line.chi !outputfile\n"
    << "1.0 !T\n"
    << "0.1 !sigmas\n"
    << "10 !npar\n"
    << ncycles << " " << nwrite << " !cycles\n"
    << "0 1 10.0 0.1 0.0 !varpar\n"
    << "0 !anneal\n"
    << "1 10.0 1.0 1.0 !schedule\n"
    << "0.3 !factor\n"
    << "1 offset a " << start_value << " 0.1 -10 10\n"
    << "2 slope a 1.9 0.1 -10 10\n";
  for (int k = 3; k <= 10; ++k) p << k << " p" << k << " n 0.0 0.0 -1 1\n";
  p << "0 !groups\n0 !relations\n0 !contours\n0 !peaks\n";
  return p.str();
}

struct RunResult {
  int status;
  std::string screen;
};

RunResult run_zarpel(FakePlatform& fp, std::vector<std::string> args) {
  auto st = std::make_unique<RunState>();
  int status = run_program(*st, fp.pf, args);
  return {status, fp.term.screen()};
}

TEST(RunSequence, PromptShortcutsAndExistenceLoop) {
  InTempDir tmp;
  write_file("pfin.par", "");  // exists; reading it then fails at its first record
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
    std::string expect_on_screen;
  };
  const Case cases[] = {
      // The single argument "p" stands for pfin.par, without a prompt.
      {{"ZARPEL", "p"}, {}, "You will work with parameter file pfin.par"},
      // A missing name prompts again until an existing one is typed.
      {{"ZARPEL"}, {"nothere.par", "p"}, "The file does not exist!"},
      // Two arguments: both ignored, the program prompts.
      {{"ZARPEL", "pfin.par", "x"}, {"p"}, "Enter Parameter file:"},
      // "hf" shows the functions screen, then is taken as a (missing) file name.
      {{"ZARPEL"}, {"hf", "p"}, "***** AVAILABLE FUNCTIONS ******"},
  };
  for (const Case& c : cases) {
    FakePlatform fp(c.keys);
    RunResult r = run_zarpel(fp, c.args);
    EXPECT_NE(r.screen.find(c.expect_on_screen), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("You will work with parameter file pfin.par"), std::string::npos);
    EXPECT_EQ(r.status, 1);  // the empty par file is a read error
  }
}

TEST(RunSequence, EndOfKeyboardInputAtThePromptIsAnErrorStop) {
  InTempDir tmp;
  FakePlatform fp;
  RunResult r = run_zarpel(fp, {"ZARPEL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("Enter Parameter file:"), std::string::npos);
  EXPECT_NE(r.screen.find("end of keyboard input"), std::string::npos) << r.screen;
}

TEST(RunSequence, BatchRunEndsWithStatusZeroAndAnOutputParFile) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("fit.par", line_parfile(0.8, 200, 50));
  FakePlatform fp;
  RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_TRUE(fs::exists("pini.par"));
  EXPECT_TRUE(fs::exists("inicif1.dat"));
  EXPECT_TRUE(fs::exists("line.chi"));
  // The output file starts with a complete par file of the best parameters.
  auto st = std::make_unique<RunState>();
  st->parfile = "line.res";
  FakePlatform fp2;
  std::ifstream in("line.res");
  EXPECT_EQ(read_parfile(in, "line.res", *st, fp2.pf), Outcome::done);
  EXPECT_EQ(st->setup.npar, 10);
}

TEST(RunSequence, FolderRuleForArgumentsStartingWithT) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("test.par", line_parfile(0.8, 0, 50));
  write_file("Test.par", line_parfile(0.8, 0, 50));
  {
    FakePlatform fp;
    fp.launcher.on_run = [](const std::vector<std::string>& argv) {
      if (argv.size() == 2 && argv[0] == "mkdir") fs::create_directory(argv[1]);
    };
    RunResult r = run_zarpel(fp, {"ZARPEL", "test.par"});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_TRUE(fs::exists("test/pini.par"));  // folder "test", lowercase t
    EXPECT_FALSE(fs::exists("pini.par"));
  }
  {
    FakePlatform fp;
    fp.launcher.on_run = [](const std::vector<std::string>& argv) {
      if (argv.size() == 2 && argv[0] == "mkdir") fs::create_directory(argv[1]);
    };
    RunResult r = run_zarpel(fp, {"ZARPEL", "Test.par"});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_TRUE(fs::exists("Test"));     // folder created
    EXPECT_TRUE(fs::exists("pini.par"));  // but pini.par in the working directory
  }
}

TEST(RunSequence, OutOfLimitsDialogRunsTheEditorAndReadsAgain) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("fit.par", line_parfile(20.0, 0, 50));  // 20 is above the limit 10
  FakePlatform fp({"y"});
  // The fake editor corrects the starting value.
  fp.launcher.on_run = [](const std::vector<std::string>& argv) {
    if (argv.size() == 2 && argv[0] == "vim") write_file(argv[1], line_parfile(0.8, 0, 50));
  };
  RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
  EXPECT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(fp.launcher.calls.size(), 1u);
  EXPECT_EQ(fp.launcher.calls[0], (std::vector<std::string>{"vim", "fit.par"}));
  EXPECT_NE(r.screen.find("out oflimits"), std::string::npos);

  // Declining the edit stops the run with status 1 and leaves the par file alone.
  write_file("fit.par", line_parfile(20.0, 0, 50));
  std::string before = read_file("fit.par");
  FakePlatform no({"n"});
  EXPECT_EQ(run_zarpel(no, {"ZARPEL", "fit.par"}).status, 1);
  EXPECT_EQ(read_file("fit.par"), before);
  EXPECT_TRUE(no.launcher.calls.empty());
}

TEST(RunSequence, ReentryPointBKeepsHistogramsAndPointAResetsThem) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("fit.par", line_parfile(0.8, 400, 100));
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  st->parfile = "fit.par";
  reset_run_state(*st);
  ASSERT_EQ(read_parfile(*st, fp.pf), Outcome::done);
  ASSERT_EQ(load_data(*st, fp.pf), Outcome::done);
  st->chain.chiprev = 1.0e10;
  run_from_b(*st, fp.pf);
  int n1 = st->hist.ngpar(1) + st->hist.ngpar(2);
  double min1 = st->chain.parchimin(0);
  ASSERT_GT(n1, 0);
  run_from_b(*st, fp.pf);  // continue: histograms grow, the minimum can only fall
  EXPECT_GT(st->hist.ngpar(1) + st->hist.ngpar(2), n1);
  EXPECT_LE(st->chain.parchimin(0), min1);
  reset_run_state(*st);  // point A clears them
  EXPECT_EQ(st->hist.ngpar(1), 0);
  EXPECT_EQ(st->chain.parchimin(0), 1.0e10);
  EXPECT_EQ(st->hist.minigpar(1), 1000000);
}

}  // namespace
}  // namespace zarpel

namespace zarpel {
namespace {

// Regression: a reload after the loader took logarithms of a range must not leave the
// range flagged as logarithmic, or the writer would write 10^kin of a linear value.
TEST(RunSequence, ReloadClearsLogarithmicRange) {
  InTempDir tmp;
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  st->setup.fn(1).log_bounds = true;
  st->setup.fn(1).kin = -1.0;
  std::istringstream in(line_parfile(0.8, 0, 50));
  ASSERT_EQ(read_parfile(in, "fit.par", *st, fp.pf), Outcome::done);
  EXPECT_FALSE(st->setup.fn(1).log_bounds);
  EXPECT_EQ(st->setup.fn(1).kin, 0.0);
  EXPECT_EQ(st->setup.fn(1).kfin, 10.0);
}

}  // namespace
}  // namespace zarpel
