// The run sequence end to end on the fake platform: finding the par file, the
// folder rule, pini.par, the edit dialog with a fake editor, the exit statuses and
// the two re-entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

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
      // The banner states the capacity of the data tables (it once said 10 000).
      {{"ZARPEL", "p"}, {}, "\n     (Max. Number of points for data file: 5 000)\n"},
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
  // The screen ends with the result block: its last lines name the files, then a rule.
  const std::string last = " (misfit distribution).\n " + std::string(79, '=') + "\n";
  ASSERT_GE(r.screen.size(), last.size());
  EXPECT_EQ(r.screen.substr(r.screen.size() - last.size()), last) << r.screen;
  const std::size_t block = r.screen.rfind(" RESULT: median");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(r.screen.find("\n offset ", block), std::string::npos);
  EXPECT_NE(r.screen.find("\n slope ", block), std::string::npos);
  EXPECT_NE(r.screen.find(" More in: line.res (best parameters, summary, this block, curves)", block),
            std::string::npos);
  // The same block follows the summary in the output file.
  const std::string out = read_file("line.res");
  const std::size_t summary = out.find("N parameter  parmed parPmax");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_NE(out.find(r.screen.substr(block, r.screen.size() - block), summary), std::string::npos);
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

// The command line: options refused with a pointer to --help (status 2), the seed
// from --seed or ZARPEL_SEED, and the screens that end the program at once.
TEST(RunSequence, CommandLineOptions) {
  InTempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string seed_variable;
    int status;
    std::string expect;
  };
  const Case cases[] = {
      {{"ZARPEL", "-v"}, "", 2, "ZARPEL: unknown option -v (ZARPEL --help lists the options)\n"},
      {{"ZARPEL", "fit.par", "--verbose"}, "", 2, "unknown option --verbose"},
      {{"ZARPEL", "--seed"}, "", 2, "ZARPEL: --seed needs a whole number from 1 to 2147483647 (ZARPEL"},
      {{"ZARPEL", "--seed", "0"}, "", 2, "--seed needs a whole number from 1 to 2147483647, not 0"},
      {{"ZARPEL", "--seed=12x", "fit.par"}, "", 2, "not 12x"},
      {{"ZARPEL", "--seed", "2147483648"}, "", 2, "not 2147483648"},
      {{"ZARPEL", "fit.par"}, "seven", 2, "ZARPEL_SEED must be a whole number from 1 to 2147483647, not seven"},
      {{"ZARPEL", "--help"}, "", 0, "Exit status: 0 the run ran all its cycles and wrote its results; 1 an error"},
      {{"ZARPEL", "--help"}, "", 0, "  --models [N] list the model numbers"},
      {{"ZARPEL", "--models"}, "", 0, "***** AVAILABLE FUNCTIONS ******"},
      {{"ZARPEL", "--models"}, "", 0, "\n  56  hncc1cc2t    dielectric loss over temperature"},
      {{"ZARPEL", "--models", "56"}, "", 0, " Model 56 (hncc1cc2t): dielectric loss over temperature"},
      {{"ZARPEL", "--models", "3"}, "", 2, "ZARPEL: --models N: there is no model 3; ZARPEL --models lists them"},
      {{"ZARPEL", "--models", "x"}, "", 2, "there is no model x"},
      {{"ZARPEL", "--version"}, "", 0, "ZARPEL "},
  };
  for (const Case& c : cases) {
    FakePlatform fp;
    fp.pf.seed_variable = c.seed_variable;
    RunResult r = run_zarpel(fp, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.screen.find(c.expect), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("Enter Parameter file:"), std::string::npos) << c.args.back();
  }
}

// The default seed keeps a run as it was; another seed gives another chain, the
// same for --seed and ZARPEL_SEED, and --seed wins over the variable.
TEST(RunSequence, SeedChoosesTheChain) {
  InTempDir tmp;
  write_line_data("line.dat");
  const std::string par = line_parfile(0.8, 200, 50);
  struct Case {
    std::vector<std::string> args;
    std::string seed_variable;
    std::string screen_says;  // empty: no seed line
  };
  const Case cases[] = {
      {{"ZARPEL", "fit.par"}, "", ""},
      {{"ZARPEL", "--seed", "314159265", "fit.par"}, "", "Random seed 314159265 (from --seed)"},
      {{"ZARPEL", "--seed", "7", "fit.par"}, "", "Random seed 7 (from --seed)"},
      {{"ZARPEL", "fit.par"}, "7", "Random seed 7 (from ZARPEL_SEED)"},
      {{"ZARPEL", "fit.par", "--seed=314159265"}, "7", "Random seed 314159265 (from --seed)"},
  };
  std::vector<std::string> chains;
  for (const Case& c : cases) {
    write_file("fit.par", par);
    FakePlatform fp;
    fp.pf.seed_variable = c.seed_variable;
    RunResult r = run_zarpel(fp, c.args);
    ASSERT_EQ(r.status, 0) << r.screen;
    if (c.screen_says.empty())
      EXPECT_EQ(r.screen.find("Random seed"), std::string::npos);
    else
      EXPECT_NE(r.screen.find(" " + c.screen_says + "\n"), std::string::npos) << r.screen;
    chains.push_back(read_file("line.chi"));
  }
  EXPECT_EQ(chains[1], chains[0]);  // the fixed seed, named or not
  EXPECT_NE(chains[2], chains[0]);
  EXPECT_EQ(chains[3], chains[2]);
  EXPECT_EQ(chains[4], chains[0]);
}

TEST(RunSequence, FolderRuleForArgumentsStartingWithT) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("test.par", line_parfile(0.8, 0, 50));
  write_file("Test.par", line_parfile(0.8, 0, 50));
  {
    FakePlatform fp;
    fp.launcher.on_run = [](const std::vector<std::string>& argv) {
      if (argv.size() == 3 && argv[0] == "mkdir") fs::create_directory(argv[2]);
    };
    RunResult r = run_zarpel(fp, {"ZARPEL", "test.par"});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_TRUE(fs::exists("test/pini.par"));  // folder "test", lowercase t
    EXPECT_FALSE(fs::exists("pini.par"));
  }
  {
    FakePlatform fp;
    fp.launcher.on_run = [](const std::vector<std::string>& argv) {
      if (argv.size() == 3 && argv[0] == "mkdir") fs::create_directory(argv[2]);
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
    if (argv.size() == 3 && argv[0] == "vim") write_file(argv[2], line_parfile(0.8, 0, 50));
  };
  RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
  EXPECT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(fp.launcher.calls.size(), 1u);
  EXPECT_EQ(fp.launcher.calls[0], (std::vector<std::string>{"vim", "--", "fit.par"}));
  EXPECT_NE(r.screen.find("out oflimits"), std::string::npos);
  // The value and its limits come first, in numbers.
  EXPECT_NE(r.screen.find(" offset = 20 lies outside its limits -10 to 10 (parameter line 1)\n\n\nERROR:"),
            std::string::npos)
      << r.screen;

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
  st->chain.chiprev = kNoMinimum;
  run_from_b(*st, fp.pf);
  int n1 = st->hist.ngpar(1) + st->hist.ngpar(2);
  double min1 = st->chain.parchimin(0);
  ASSERT_GT(n1, 0);
  run_from_b(*st, fp.pf);  // continue: histograms grow, the minimum can only fall
  EXPECT_GT(st->hist.ngpar(1) + st->hist.ngpar(2), n1);
  EXPECT_LE(st->chain.parchimin(0), min1);
  reset_run_state(*st);  // point A clears them
  EXPECT_EQ(st->hist.ngpar(1), 0);
  EXPECT_EQ(st->chain.parchimin(0), kNoMinimum);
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


// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A name typed at the prompt is the first word of the line, slashes kept; a folder
// is not a par file and goes back to the existence loop.
TEST(RunSequence, PromptTakesAPathWithItsSlashes) {
  InTempDir tmp;
  fs::create_directory("runs");
  write_file("runs/fit.par", "");  // exists; reading it then fails at its first record
  FakePlatform fp({"runs", "  runs/fit.par   extra words"});
  RunResult r = run_zarpel(fp, {"ZARPEL"});
  EXPECT_EQ(r.status, 1);
  const std::size_t missing = r.screen.find("The file does not exist!");
  const std::size_t found = r.screen.find("You will work with parameter file runs/fit.par");
  EXPECT_NE(missing, std::string::npos) << r.screen;
  EXPECT_NE(found, std::string::npos) << r.screen;
  EXPECT_LT(missing, found);
}

// Names longer than their 40-character fields are used whole: the par file given as
// the argument, the data file and the result files it names.
TEST(RunSequence, LongFileNamesAreUsedWhole) {
  InTempDir tmp;
  const std::string folder = "a_folder_with_a_long_name_for_the_runs";
  fs::create_directory(folder);
  const std::string parfile = folder + "/fit_with_a_long_name.par";  // 64 characters
  const std::string data = "measured_line_with_a_name_longer_than_forty.dat";
  const std::string result = "fitted_line_with_a_name_longer_than_forty.out";
  write_line_data(data);
  std::string par = line_parfile(0.8, 100, 50);
  par = replaced(par, "line.dat n 0 line.out", data + " n 0 " + result);
  write_file(parfile, par);
  FakePlatform fp;
  RunResult r = run_zarpel(fp, {"ZARPEL", parfile});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(r.screen.find("You will work with parameter file " + parfile), std::string::npos);
  EXPECT_TRUE(fs::exists(result));
  // The par file in use was rewritten under its whole name and still names the files
  // whole.
  const std::string rewritten = read_file(parfile);
  EXPECT_NE(rewritten.find(data), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find(result), std::string::npos) << rewritten;
}

// A file the run writes may not be a file it reads: refused before anything is
// written, naming both. The output file may be the par file itself (it is a par file
// of the same configuration), and a data file may share a name with a file only
// another configuration writes.
TEST(RunSequence, OutputsThatWouldOverwriteAnInputAreRefused) {
  struct Case {
    const char* what;
    std::string from, to;
    const char* message;  // "" = the run ends normally
  };
  const Case cases[] = {
      {"result file is the data file", "line.dat n 0 line.out", "line.dat n 0 line.dat",
       "the result file of function 1 line.dat is the same file as the data file of function 1 "
       "line.dat"},
      {"chi file is the par file", "line.res line.chi", "line.res fit.par",
       "the chi file fit.par is the same file as the par file fit.par"},
      {"output file is the data file by another path", "line.res line.chi",
       "'./sub/../line.dat' line.chi", "the output file ./sub/../line.dat is the same file as the data file"},
      {"contour map is the data file", "0 !contours", "1 !contours\n1 2 line.dat\n-1 1 1 3 1 1",
       "the map of contour 1 line.dat is the same file as the data file"},
      {"data file named like the statistics file", "line.dat n 0", "parstat.dat n 0",
       "the statistics file parstat.dat is the same file as the data file"},
      {"output file is the par file", "line.res line.chi", "fit.par line.chi", ""},
      {"chi file is the result file", "line.res line.chi", "line.res line.out",
       "the result file of function 1 line.out is the same file as the chi file line.out"},
      {"output file is jump.dat", "line.res line.chi", "jump.dat line.chi",
       "the run file jump.dat is the same file as the output file jump.dat"},
      {"data file named like the chain statistics file", "line.dat n 0", "chainstat.dat n 0",
       "the chain statistics file chainstat.dat is the same file as the data file"},
      {"data file named like the chain file, no chain file written", "line.dat n 0",
       "MMchain.dat n 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InTempDir tmp;
    fs::create_directory("sub");
    write_line_data("line.dat");
    write_line_data("parstat.dat");
    write_line_data("MMchain.dat");
    write_line_data("chainstat.dat");
    const std::string par = replaced(line_parfile(0.8, 100, 50), c.from, c.to);
    write_file("fit.par", par);
    const std::string data = read_file("line.dat");
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    if (!*c.message) {
      EXPECT_EQ(r.status, 0) << r.screen;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find(c.message), std::string::npos) << r.screen;
    EXPECT_EQ(read_file("fit.par"), par);
    EXPECT_EQ(read_file("line.dat"), data);
    EXPECT_FALSE(fs::exists("pini.par"));
  }
}

// Files are compared as files: a result file that is a hard or symbolic link of the
// data file is the data file, whatever its name.
TEST(RunSequence, OutputsThatAreLinksOfAnInputAreRefused) {
  struct Case {
    const char* what;
    void (*link)(const fs::path&, const fs::path&);
  };
  const Case cases[] = {
      {"hard link", [](const fs::path& a, const fs::path& b) { fs::create_hard_link(a, b); }},
      {"symbolic link", [](const fs::path& a, const fs::path& b) { fs::create_symlink(a, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InTempDir tmp;
    write_line_data("line.dat");
    c.link("line.dat", "linked.out");
    const std::string par =
        replaced(line_parfile(0.8, 100, 50), "line.dat n 0 line.out", "line.dat n 0 linked.out");
    write_file("fit.par", par);
    const std::string data = read_file("line.dat");
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("the result file of function 1 linked.out is the same file as the data "
                            "file of function 1 line.dat"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(read_file("line.dat"), data);
    EXPECT_EQ(read_file("fit.par"), par);
  }
}

// A name typed at the prompt that holds a NUL byte names no file: refused, and the
// prompt asks again (the par file rewrites would otherwise go to the part before it).
TEST(RunSequence, ParFileNameWithANulByteIsRefused) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("fit.par", line_parfile(0.8, 100, 50));
  const std::string before = read_file("fit.par");
  FakePlatform fp({std::string("fit.par\0x", 9), "fit.par"});
  RunResult r = run_zarpel(fp, {"ZARPEL"});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_NE(r.screen.find(" A file name cannot hold a NUL byte!\n Enter Parameter file:"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(r.screen.find("The file does not exist!"), std::string::npos);
}

// --help and --version answer as every command-line tool does and exit 0; as one of
// two arguments they are ignored like any pair of arguments.
TEST(RunSequence, HelpAndVersion) {
  InTempDir tmp;
  {
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("Usage: ZARPEL [--seed N] [--chains [K]] [PARFILE]"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("examples/README.md"), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find("ZZZZZ"), std::string::npos);  // no banner
  }
  {
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.rfind("ZARPEL ", 0), 0u) << r.screen;
    EXPECT_EQ(std::count(r.screen.begin(), r.screen.end(), '\n'), 1);
  }
  {
    FakePlatform fp;
    // An option counts wherever it stands: --help with a par file name is still help.
    RunResult r = run_zarpel(fp, {"ZARPEL", "x", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.screen.find("Enter Parameter file:"), std::string::npos);
    EXPECT_NE(r.screen.find("Usage: ZARPEL"), std::string::npos);
  }
}

// Whatever goes wrong inside, the run ends with one line and status 1.
TEST(RunSequence, AnInternalErrorEndsWithStatusOne) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("tfit.par", line_parfile(0.8, 0, 50));  // folder "tfit": mkdir is started
  FakePlatform fp;
  fp.launcher.on_run = [](const std::vector<std::string>&) { throw std::runtime_error("boom"); };
  RunResult r = run_zarpel(fp, {"ZARPEL", "tfit.par"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find(" ZARPEL: internal error (boom); the run is stopped.\n"), std::string::npos)
      << r.screen;
}

}  // namespace
}  // namespace zarpel

namespace zarpel {
namespace {

// The line fit at the console with its pictures: gpar 2 (a chain file, the corner
// plot), plots generated, one contour request.
std::string picture_parfile(int interactive) {
  std::string par = line_parfile(0.8, 400, 100, interactive);
  par = replaced(par, "0 1 10.0 0.1 0.0 !varpar", "0 2 10.0 0.1 0.0 !varpar");
  par = replaced(par, "0 !contours", "1 !contours\n1 2 ct12.dat\n0.9 1.1 1.95 2.05 0.05 0.025");
  return par;
}

// Every file a run writes is one its writers declare: a batch run that draws its corner
// picture (--corner) and a console in print mode through every picture kind (the real
// gnuplot), and nothing else appears in the folder.
TEST(DeclaredOutputs, EveryFileWrittenIsDeclared) {
  if (std::system("gnuplot -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  for (const int interactive : {0, 1}) {
    SCOPED_TRACE(interactive);
    InTempDir tmp;
    write_line_data("line.dat");
    write_file("fit.par", picture_parfile(interactive));
    testing::FakeTerminal term({"print", "p1", "pchi", "cgpar", "pgpar 1", "pgpar 0", "pgpar -1", "pparchi 1",
                                "cc", "pc 1", "pcs 1", "cgparpar 1 2", "pcg 1 2", "pcgs 1 2",
                                "getpar 1 2", "pk1", "corner", "end"});
    auto launcher = make_process_launcher();
    testing::FakeClock clock;
    Platform pf{term, *launcher, clock, ""};
    pf.keyboard_is_terminal = false;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, pf, {"ZARPEL", "--corner", "fit.par"}), 0) << term.screen();
    std::set<std::string> declared;
    for (const OutFile& o : declared_outputs(*st)) declared.insert(file_identity(o.name));
    int pictures = 0;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
      if (e.is_directory()) continue;
      const std::string name = e.path().lexically_relative(".").string();
      if (name == "fit.par" || name == "line.dat") continue;
      pictures += e.path().extension() == ".pdf" || e.path().extension() == ".png" || e.path().extension() == ".eps";
      EXPECT_TRUE(declared.count(file_identity(name))) << name << " is written but not declared";
    }
    EXPECT_GE(pictures, interactive == 1 ? 12 : 1) << term.screen();
  }
}

// The end of a batch run whose par file generates its plot scripts and writes the
// chain file draws the corner picture only when --corner asks for it; without it the
// run writes none of its files and does not declare the picture.
TEST(CornerAtTheEnd, OnlyWhenAsked) {
  if (std::system("gnuplot -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    InTempDir tmp;
    write_line_data("line.dat");
    write_file("fit.par", picture_parfile(0));
    testing::FakeTerminal term;
    auto launcher = make_process_launcher();
    testing::FakeClock clock;
    Platform pf{term, *launcher, clock, ""};
    pf.keyboard_is_terminal = false;
    auto st = std::make_unique<RunState>();
    std::vector<std::string> args = {"ZARPEL", "fit.par"};
    if (asked) args.insert(args.begin() + 1, "--corner");
    ASSERT_EQ(run_program(*st, pf, args), 0) << term.screen();
    EXPECT_EQ(fs::exists("corner.plt"), asked);
    EXPECT_EQ(fs::exists("corner_1_2.dat"), asked);
    bool picture = false;
    for (const auto& e : fs::directory_iterator("."))
      picture = picture || (e.path().stem() == "corner" && e.path().extension() != ".plt");
    EXPECT_EQ(picture, asked) << term.screen();
    bool declared = false;
    for (const OutFile& o : declared_outputs(*st))
      declared = declared || o.name == "corner.pdf" || o.name == "corner.png" || o.name == "corner.eps";
    EXPECT_EQ(declared, asked);
  }
}

// Each declared output of a console run (of the pair files, those of parameters 1 and
// 2), named as the data file, is refused before anything is written.
TEST(DeclaredOutputs, NoDeclaredOutputIsTakenAsAnInput) {
  InTempDir tmp;
  write_line_data("line.dat");
  write_file("fit.par", picture_parfile(1));
  std::vector<std::string> names;
  {
    FakePlatform fp({"end"});
    auto st = std::make_unique<RunState>();
    std::ifstream in("fit.par");
    st->parfile = "fit.par";
    ASSERT_EQ(read_parfile(in, "fit.par", *st, fp.pf), Outcome::done);
    // The files of parameter pairs (hundreds of names of one pattern) for the pairs
    // of parameters 1 and 2 only.
    const std::regex beyond_pair("^(corner_|gparpar|pcg).*([3-9]|[1-9][0-9])");
    for (const OutFile& o : declared_outputs(*st))
      if (std::find(names.begin(), names.end(), o.name) == names.end() && !std::regex_search(o.name, beyond_pair))
        names.push_back(o.name);
  }
  for (const char* picture : {"f1.pdf", "chi.png", "gpar1.eps", "glk.pdf", "gchi.pdf", "pparchi2.pdf",
                              "ct1.pdf", "cts1.png", "pcg1_2.pdf", "pcgs2_1.eps", "getpar.png", "pk1.pdf",
                              "corner.pdf", "line.res", "chainstat.dat", "Gp1.dat"})
    EXPECT_NE(std::find(names.begin(), names.end(), picture), names.end()) << picture;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove_all("pini.par");
    const std::string par = replaced(picture_parfile(1), "line.dat n 0", "'" + name + "' n 0");
    write_file("fit.par", par);
    FakePlatform fp({"end"});
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find(" is the same file as the data file of function 1 " + name), std::string::npos)
        << r.screen.substr(r.screen.size() > 1500 ? r.screen.size() - 1500 : 0);
    EXPECT_EQ(read_file("fit.par"), par);
    EXPECT_FALSE(fs::exists("pini.par"));
  }
}

// The folder rule: only a four-character folder inside the working folder steers the
// run files; an absolute name or one through a parent folder leaves them here.
TEST(RunSequence, FolderRuleOnlyForAFolderInTheWorkingFolder) {
  struct Case {
    const char* what;
    std::string data;       // the data file's name in the par file
    std::string folder;     // where the run files go ("" the working folder)
  };
  char absolute_template[] = "/tmp/zarpel-folder-XXXXXX";
  ASSERT_NE(::mkdtemp(absolute_template), nullptr);
  const std::string absolute = absolute_template;
  const Case cases[] = {
      {"four characters here", "runs/line.dat", "runs"},
      {"parent folder", "../x/line.dat", ""},
      {"absolute", absolute + "/line.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InTempDir tmp;
    fs::create_directories("w/runs");
    fs::create_directories("x");
    write_line_data("w/runs/line.dat");
    write_line_data("x/line.dat");
    write_line_data(absolute + "/line.dat");
    fs::current_path("w");
    write_file("fit.par", replaced(line_parfile(0.8, 100, 50), "line.dat n 0", "'" + c.data + "' n 0"));
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 0) << r.screen;
    const std::string here = c.folder.empty() ? "" : c.folder + "/";
    for (const char* f : {"chainstat.dat", "parstat.dat", "Glk.dat"})
      EXPECT_TRUE(fs::exists(here + f)) << f << "\n" << r.screen;
    EXPECT_FALSE(fs::exists("../x/chainstat.dat"));
    EXPECT_FALSE(fs::exists(absolute + "/chainstat.dat"));
    fs::current_path("..");
  }
  fs::remove_all(absolute);
}

// Every file the end of the run writes is tried before the first cycle: one that
// cannot be written (here a link into a missing folder, which even root cannot write)
// stops the run at once, naming the file and the reason, before any cycle ran.
TEST(RunSequence, OutputsThatCannotBeWrittenStopTheRunBeforeTheChain) {
  for (const char* name : {"line.res", "chainstat.dat", "chainstat.csv", "Gp1.dat", "Glk.dat", "parstat.dat"}) {
    SCOPED_TRACE(name);
    InTempDir tmp;
    write_line_data("line.dat");
    write_file("fit.par", line_parfile(0.8, 100, 50));
    fs::create_symlink("gone/file", name);
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find(std::string(name) + " (a link to gone/file) cannot be written: the folder gone does not exist"),
              std::string::npos) << r.screen;
    EXPECT_FALSE(fs::exists("line.chi")) << "the chain ran";
  }
}

}  // namespace
}  // namespace zarpel

namespace zarpel {
namespace {

// Smaller holes: a dangling link among the outputs is the file it points to; a device
// as the data file is refused, not read without end; the temporary files a kill
// between writing and renaming a par file left are removed by the next run.
TEST(RunSequence, DanglingLinksDevicesAndStaleTemporaries) {
  {
    SCOPED_TRACE("a chi file that is a link to the output file still to be made");
    InTempDir tmp;
    write_line_data("line.dat");
    fs::create_symlink("line.res", "c.lnk");
    write_file("fit.par", replaced(line_parfile(0.8, 100, 50), "line.res line.chi", "line.res c.lnk"));
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("the chi file c.lnk is the same file as the output file line.res"), std::string::npos)
        << r.screen;
  }
  {
    SCOPED_TRACE("a device as the data file");
    InTempDir tmp;
    write_file("fit.par", replaced(line_parfile(0.8, 100, 50), "line.dat n 0", "'/dev/zero' n 0"));
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("data file /dev/zero is not a regular file"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("folder= pelotudo"), std::string::npos) << "the folder rule took /dev";
  }
  {
    SCOPED_TRACE("stale temporaries");
    InTempDir tmp;
    write_line_data("line.dat");
    write_file("fit.par", line_parfile(0.8, 100, 50));
    for (const char* f : {"fit.par.tmpAb12Cd", "line.res.tmpZZ9zz9", "pini.par.tmp000000", "fit.par.tmpshort",
                          "other.tmpAb12Cd"})
      write_file(f, "half a par file");
    FakePlatform fp;
    RunResult r = run_zarpel(fp, {"ZARPEL", "fit.par"});
    EXPECT_EQ(r.status, 0) << r.screen;
    for (const char* gone : {"fit.par.tmpAb12Cd", "line.res.tmpZZ9zz9", "pini.par.tmp000000"})
      EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const char* kept : {"fit.par.tmpshort", "other.tmpAb12Cd"}) EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace zarpel
