// The console on a real small run: a scripted session through every command, each
// refusal and the three ways out, compared with a golden transcript; the continue
// and reload paths; numberf; the molecule viewer's fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/golden.h"
#include "e2e/program_run.h"
#include "posterior/corner.h"
#include "fakes.h"
#include "run_setup.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

using testing::expect_golden;
using testing::FakePlatform;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// A straight line y = 1 + 2x with sigma 0.1 fitted by the polynomial (model 100):
// offset and slope free, eight fixed coefficients, one contour request of the pair.
void write_line_data(const std::string& name) {
  std::ofstream out(name);
  for (int k = 1; k <= 20; ++k) {
    const double x = 0.5 * k;
    out << x << " " << 1.0 + 2.0 * x << "\n";
  }
}

std::string line_parfile(double offset, double offset_move, int ncycles, double T = 1.0,
                         double slope_move = 0.1) {
  std::ostringstream p;
  p << "'line fit' 1 1 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "line.dat n 0 line.out 0.0 10.0 100 !function\n"
    << "line.res chi.dat !outputfile\n"
    << T << " !T\n"
    << "0.1 !sigmas\n"
    << "10 !npar\n"
    << ncycles << " 500 !cycles\n"
    << "0 2 10.0 0.1 0.0 !varpar\n"
    << "0 !anneal\n"
    << "1 10.0 1.0 1.0 !schedule\n"
    << "0.3 !factor\n"
    << "1 offset a " << offset << " " << offset_move << " -10 10\n"
    << "2 slope a 1.9 " << slope_move << " -10 10\n";
  for (int k = 3; k <= 10; ++k) p << k << " p" << k << " n 0.0 0.0 -1 1\n";
  p << "0 !groups\n0 !relations\n1 !contours\n"
    << "1 2 ct12.dat\n"
    << "0.9 1.1 1.95 2.05 0.05 0.025\n"
    << "0 !peaks\n";
  return p.str();
}

// The fake launcher's calls appear in the transcript where they happen.
void show_launches(FakePlatform& fp) {
  fp.launcher.on_run = [&fp](const std::vector<std::string>& argv) {
    std::string l = "[launch:";
    for (const std::string& a : argv) l += " " + a;
    fp.term.out() << l << "]\n";
  };
}

// Every command once, the refusals, and the three ways out: "c" (a second chain),
// "cp" (the par file read again) and "end".
const std::vector<std::string> kSession = {
    "showchi", "sc", "showpmin", "covar",
    "pgpar", "1",  // before cgpar, and no earlier distribution file
    "pparchi", "1",
    "par", "zarpel", "h", "hf", "hp", "Help",
    "edit", "xyz", "cc ,ignored", "",  // "edit" is no keyword; a blank line gives a new prompt
    "cgpar", "showpmin", "covar",
    // A refused answer asks again; an empty line leaves the command.
    "pgpar", "1", "1", "0", "pgpar", "-1", "pgpar", "5", "", "pgpar", "11", "", "pgpar", "-2", "",
    "pgpar", "abc", "",
    "pparchi", "2", "pparchi", "0", "", "pparchi", "3", "", "pparchi", "x", "",
    "cgparpar", "1 2", "cgparpar", "-1,2", "cgparpar", "1 99", "",
    "pgparpar", "1 2", "pcg", "1 2", "pgparpars", "2 1", "pcgs", "0 1", "", "pgparpar", "a b", "",
    "pc", "1", "pc", "3", "", "pc", "x", "", "pcs", "1", "pcs", "9", "",
    "getpar", "1 2", "getpar", "2 1", "getpar", "1 50", "", "getpar", "x y", "",
    "print", "pchi", "print",
    "glxy", "p1", "gnn", "ps", "p", "pz", "pgparx", "p2", "pm2", "pm1", "pk1", "pk",
    "reset", "r 0.5", "reset", "a x", "", "par",
    "setpar", "a 0.2", "3 3", "sp", "r 0.1", "1 2", "setpar", "a 1", "0 200", "", "par",
    "setpar", "a 0", "3,3",
    "showd", "showmol", "e", "pchi",
    "c",
    "showchi", "cp",
    "showchi", "END", "end",
};

TEST(Console, ScriptedSessionMatchesTheGoldenTranscript) {
  ScratchDir tmp;
  write_line_data("line.dat");
  put_file("fit.par", line_parfile(0.8, 0.1, 2000));
  FakePlatform fp(kSession);
  show_launches(fp);
  auto st = std::make_unique<RunState>();
  const int status = run_program(*st, fp.pf, {"ZARPEL", "fit.par"});
  EXPECT_EQ(status, 0);
  expect_golden("console_session.txt", fp.term.screen());
  // The scripts that the session left (plotop 1) and getpar.dat.
  expect_golden("session_ct.plt", get_file("ct.plt"));
  expect_golden("session_getpar.dat", get_file("getpar.dat"));
}

// The end of keyboard input (a script without "end", nohup, a batch system) still
// finishes the run with all its results; the exit status 1 says how it ended.
TEST(Console, EveryWayOutAndTheEndOfInput) {
  struct Case {
    std::vector<std::string> keys;
    int status;
    const char* said;  // on the screen before the end of the run
  };
  constexpr const char* kEnded = " The console ends: the run is finished with its results.\n";
  const Case cases[] = {
      {{"fin"}, 0, ""},
      {{"fi"}, 0, ""},
      {{"  end  , more"}, 0, ""},
      {{"showchi"}, 1, " Read error: end of keyboard input while reading a console command\n"},
      {{}, 1, "ZaRpEl>  Read error: end of keyboard input while reading a console command\n"},
      // End of input inside a question ends the console too.
      {{"pgpar"}, 1, " Read error: end of keyboard input while reading an answer at the console\n"},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    write_line_data("line.dat");
    put_file("fit.par", line_parfile(0.8, 0.1, 500));
    FakePlatform fp(c.keys);
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), c.status) << c.keys.size();
    const std::string screen = fp.term.screen();
    if (c.status != 0) EXPECT_NE(screen.find(std::string(c.said) + kEnded), std::string::npos) << screen;
    // The end-of-run sequence ran every time: the output file holds the summary.
    EXPECT_NE(get_file("line.res").find("-log(evidence)=:"), std::string::npos);
    EXPECT_NE(screen.find(" More in: line.res"), std::string::npos) << screen;
  }
}

// The console as a REPL: answers on the command line (only what is missing is asked),
// a refused answer asked again, an empty line leaving a question or giving a new
// prompt, "h <command>", the nearest command for a word that is none, the
// confirmation before every parameter is fixed, small values in full.
TEST(Console, AnswersOnTheLineAndQuestionsAskedAgain) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> said;      // on the screen, in this order
    std::vector<std::string> not_said;  // nowhere on the screen
    double move1 = -1;                  // the offset's step afterwards (-1: not checked)
  };
  const Case cases[] = {
      {{"pgpar 1"}, {"ZaRpEl>  media, highest probability values\n"}, {"Which parameter"}},
      {{"setpar a 0.3 1 1"}, {}, {"Action,number", "first and last"}, 0.3},
      {{"setpar a 0.3", "1,1"}, {"ZaRpEl>  first and last parameter to set: \n"}, {"Action,number"}, 0.3},
      {{"sp q 0.3 1 1", "a 0.25", "1 1"},
       {" The first word is r (relative) or a (absolute).\n Action,number: \n first and last"}, {}, 0.25},
      {{"pgpar 50", "1"},
       {"ZaRpEl>  No such parameter!\n Which parameter (0:likelihood)?\n media, highest"}, {}},
      {{"pgpar 3", "x", "1"},
       {" Parameter not allowed to move!\n Which parameter (0:likelihood)?\n", "I do not understand!!\n Which"},
       {}},
      {{"pgpar", ""}, {" Which parameter (0:likelihood)?\nZaRpEl> "}, {"media, highest probability"}},
      {{"", "  "}, {"ZaRpEl> ZaRpEl> ZaRpEl> "}, {}},
      {{"reset a 0", "n"}, {"Fix them all? (y/n)\n Nothing changed.\n"}, {}, 0.1},
      {{"reset a 0", ""}, {" Nothing changed.\n"}, {}, 0.1},
      {{"reset a 0 y"}, {}, {"Fix them all", "Nothing changed"}, 0.0},
      {{"reset r 0", "yes"}, {"Fix them all? (y/n)\n"}, {}, 0.0},
      {{"reset a 0.2"}, {}, {"Fix them all"}, 0.2},
      {{"h setpar"}, {" setpar,sp:  set the move values of a range of parameters\n", "setpar a 0.1 3 5"}, {"HELP!"}},
      {{"h sp"}, {" setpar,sp:  set the move"}, {}},
      {{"h pm4"}, {" pm<n>:      plot function n at the minimum"}, {}},
      {{"h nothing"}, {" nothing is not a command.\n"}, {}},
      {{"cgpr"}, {"I do not understand!!\n Did you mean cgpar? (h lists the commands)\n"}, {}},
      {{"END"}, {" Did you mean end?"}, {}},
      {{"qqqqq"}, {"I do not understand!!\n h lists the commands, h <command> explains one.\n"}, {"Did you"}},
      {{"setpar a 2e-5 1 1", "par"}, {" 1 offse    0.800   0.000      2 slope", "\n 1 offset            value  8.000000E-01    step  2.000000E-05\n"}, {}, 2e-5},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    write_line_data("line.dat");
    put_file("fit.par", line_parfile(0.8, 0.1, 0));  // no cycles: the steps stay as read
    std::vector<std::string> keys = c.keys;
    keys.push_back("end");
    FakePlatform fp(keys);
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0) << c.keys[0];
    std::string screen = fp.term.screen();
    screen = screen.substr(screen.find("minimum chisquare found:"));
    std::size_t at = 0;
    for (const std::string& said : c.said) {
      const std::size_t k = screen.find(said, at);
      EXPECT_NE(k, std::string::npos) << c.keys[0] << ": " << said << "\n" << screen;
      if (k != std::string::npos) at = k + said.size();
    }
    for (const std::string& n : c.not_said) EXPECT_EQ(screen.find(n), std::string::npos) << c.keys[0] << ": " << n;
    if (c.move1 >= 0) EXPECT_EQ(st->setup.p.move(1), c.move1) << c.keys[0];
  }
}

// An edit of the par file ("e", or from elsewhere) is never thrown away: the commands
// that would rewrite the par file from memory refuse until "cp" has read it again.
TEST(Console, AnEditOfTheParFileIsNeverWrittenOver) {
  ScratchDir tmp;
  write_line_data("line.dat");
  put_file("fit.par", line_parfile(0.8, 0.1, 500));
  const std::string edited = line_parfile(0.25, 0.0, 500);
  FakePlatform fp({"setpar", "a 0.2", "1 1", "e", "setpar", "a 0.3", "1 1", "reset", "r 2", "c",
                   "pm1", "end"});
  fp.launcher.on_run = [&](const std::vector<std::string>& argv) {
    if (argv[0] == "vim") put_file("fit.par", edited);
  };
  auto st = std::make_unique<RunState>();
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
  const std::string screen = fp.term.screen();
  for (const char* command : {"setpar", "reset", "c"}) {
    EXPECT_NE(screen.find("has been changed since the program wrote it; \"" + std::string(command) +
                          "\" would write over that change. Type cp"),
              std::string::npos)
        << command;
  }
  EXPECT_EQ(get_file("fit.par"), edited);
  // The setpar before the edit was written; the refused ones changed nothing.
  EXPECT_EQ(st->setup.p.move(1), 0.2);
}

// The output file may be the par file itself. "end" after an edit ("e") would write the
// best parameters over the edit: without a terminal it is refused, and a keyboard that
// ends then leaves the edit too; at a terminal the user is asked.
TEST(Console, EndKeepsAnEditOfTheParFileThatIsTheOutputFile) {
  struct Case {
    const char* what;
    bool terminal;
    std::vector<std::string> keys;
    int status;
    bool kept;  // the edit is still the par file
  };
  const Case cases[] = {
      {"end refused without a terminal", false, {"e", "end"}, 1, true},
      {"end after cp reads the edit", false, {"e", "end", "cp", "end"}, 0, false},
      {"at a terminal, yes", true, {"e", "end", "y"}, 0, false},
      {"at a terminal, no", true, {"e", "end", "n"}, 1, true},
      {"no edit", false, {"end"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir tmp;
    write_line_data("line.dat");
    std::string par = line_parfile(0.8, 0.1, 200);
    par.replace(par.find("line.res chi.dat"), 16, "fit.par chi.dat");
    put_file("fit.par", par);
    std::string edited = par;
    edited.replace(edited.find("1 offset a 0.8"), 14, "1 offset a 0.6");
    FakePlatform fp(c.keys);
    fp.pf.keyboard_is_terminal = c.terminal;
    fp.launcher.on_run = [&](const std::vector<std::string>& argv) {
      if (argv[0] == "vim") put_file("fit.par", edited);
    };
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), c.status) << fp.term.screen();
    const std::string now = get_file("fit.par");
    if (c.kept) {
      EXPECT_EQ(now, edited);
      EXPECT_NE(fp.term.screen().find("\"end\" would write the best parameters over that change"),
                std::string::npos) << fp.term.screen();
    } else {
      EXPECT_NE(now, edited);
      EXPECT_NE(now.find("Lowest misfit"), std::string::npos) << now;  // the result block
    }
  }
}

// Steps the par file cannot hold are refused at the console: the par file stays one
// that reads back.
TEST(Console, NonFiniteStepsAreRefused) {
  ScratchDir tmp;
  write_line_data("line.dat");
  put_file("fit.par", line_parfile(0.8, 0.1, 500));
  // A refused answer is asked for again: the empty lines leave those questions.
  FakePlatform fp({"reset r 1e308", "setpar r 1e308 2 2", "setpar a 1e999 1 1", "", "reset a nan", "",
                   "cgparpar -2147483648 1", "", "pgparpar -2147483648 1", "", "end"});
  auto st = std::make_unique<RunState>();
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
  const std::string screen = fp.term.screen();
  // |slope| x 1e308 overflows: the whole command is refused, offset's step included.
  EXPECT_NE(screen.find(" The step of parameter 2 would not be a finite number; no step changed."),
            std::string::npos)
      << screen;
  EXPECT_LT(st->setup.p.move(1), 1.0);  // the chain's adapted steps, not |par| x 1e308
  EXPECT_LT(st->setup.p.move(2), 1.0);
  // The most negative int has no positive twin: refused, not a crash.
  EXPECT_NE(screen.find("ZaRpEl>  No such parameter!\n which parameters (i,j)?\nZaRpEl> "), std::string::npos);
  auto back = std::make_unique<RunState>();
  FakePlatform reader;
  std::istringstream in(get_file("fit.par"));
  EXPECT_EQ(read_parfile(in, "fit.par", *back, reader.pf), Outcome::done) << reader.term.screen();
}

// The increments of the chain file (one record per cycle): column 3 + k of record t
// minus that of record t - 1, for the two free parameters.
std::vector<std::vector<double>> chain_increments(const std::string& text) {
  std::vector<std::vector<double>> inc(2);
  std::istringstream in(text);
  std::vector<double> prev;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream rec(line);
    std::vector<double> v;
    for (double x; rec >> x;) v.push_back(x);
    if (!prev.empty())
      for (int k = 0; k < 2; ++k) inc[k].push_back(v[2 + k] - prev[2 + k]);
    prev = v;
  }
  return inc;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

// "c" goes on with the generator's stream where the chain before it stopped: the
// increments of two continued chains are independent (replaying the seed's stream
// made them correlate by 0.5 to 0.7), whatever the console drew in between; a chain
// after "cp" starts from the seed again and repeats the first chain exactly.
TEST(Console, ContinueDrawsFreshNumbersAndReloadStartsFromTheSeed) {
  ScratchDir tmp;
  write_line_data("line.dat");
  const std::string parfile = line_parfile(0.8, 0.1, 3000);
  put_file("fit.par", parfile);
  FakePlatform fp({"xyz", "c", "c"});  // a NARF draws from the generator between chains
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "fit.par");
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<std::string> chains;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) ASSERT_EQ(console(*st, fp.pf), Leave::cont);
    run_from_b(*st, fp.pf);
    chains.push_back(get_file("MMchain.dat"));
  }
  for (int a = 0; a < 2; ++a) {
    const auto x = chain_increments(chains[a]), y = chain_increments(chains[a + 1]);
    for (int k = 0; k < 2; ++k) {
      ASSERT_GT(x[k].size(), 2000u);
      // 3000 independent pairs: |r| is below 0.08 in all but 1 of 10^5 runs.
      EXPECT_LT(std::abs(correlation(x[k], y[k])), 0.08) << "chains " << a << ", " << a + 1 << " parameter " << k;
    }
  }
  // Re-entry point A: the par file read again starts the stream from the seed.
  put_file("fit.par", parfile);
  testing::prepare_run(*st, fp.pf, "fit.par");
  if (::testing::Test::HasFatalFailure()) return;
  run_from_b(*st, fp.pf);
  EXPECT_EQ(get_file("MMchain.dat"), chains[0]);
}

// "cp" after "e": the fake editor changes the offset (and fixes it), the reload reads
// the new value.
TEST(Console, ReloadAfterAnEditReadsTheNewValue) {
  ScratchDir tmp;
  write_line_data("line.dat");
  put_file("fit.par", line_parfile(0.8, 0.1, 500));
  FakePlatform fp({"e", "cp", "end"});
  fp.launcher.on_run = [](const std::vector<std::string>& argv) {
    if (argv.size() == 3 && argv[0] == "vim" && argv[2] == "fit.par") {
      put_file("fit.par", line_parfile(0.25, 0.0, 500));
    }
  };
  auto st = std::make_unique<RunState>();
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
  ASSERT_EQ(fp.launcher.calls.size(), 1u);
  EXPECT_EQ(st->setup.p.par(1), 0.25);
  EXPECT_EQ(st->setup.p.move(1), 0.0);
  EXPECT_EQ(st->console.printop, 0);
}

// The joint density's highest-density levels against the closed form of a bivariate
// normal: the region holding a mass m is bounded where the density is (1 - m) times
// its peak, so level68 = 0.32 and level95 = 0.05 on the scale of a peak of 1.
TEST(Corner, HighestDensityLevelsOfANormalPair) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> g;
  for (const double rho : {0.0, 0.8}) {
    std::vector<double> x, y;
    for (int k = 0; k < 400000; ++k) {
      const double a = g(gen), b = g(gen);
      x.push_back(3.0 + 0.5 * a);
      y.push_back(-1.0 + 2.0 * (rho * a + std::sqrt(1.0 - rho * rho) * b));
    }
    const Density2D d = density2d(x, y);
    EXPECT_NEAR(d.level68, 0.32, 0.03) << rho;
    EXPECT_NEAR(d.level95, 0.05, 0.015) << rho;
    // Freedman-Diaconis: bins of 2 IQR n^(-1/3), capped for a joint density.
    EXPECT_GE(d.nx, 30);
    EXPECT_LE(d.nx, 50);
    const Density1D m = density1d(x);
    const auto peak = std::max_element(m.p.begin(), m.p.end()) - m.p.begin();
    EXPECT_NEAR(m.x0 + (static_cast<double>(peak) + 0.5) * m.dx, 3.0, 2 * m.dx);
  }
}

// The console's corner plot of a real chain, rendered by the installed gnuplot: no
// error on gnuplot's error stream and a picture. Without a chain file it says so.
TEST(Corner, ConsoleCornerPlotRendersThroughGnuplot) {
  ScratchDir tmp;
  write_line_data("line.dat");
  put_file("fit.par", line_parfile(0.8, 0.1, 4000));
  FakePlatform fp({"corner", "corner 1", "corner 1 77", "end"});
  show_launches(fp);
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
  const std::string screen = fp.term.screen();
  EXPECT_NE(screen.find("ZaRpEl> [launch: gnuplot"), std::string::npos) << screen;
  EXPECT_NE(screen.find("corner.plt]\nZaRpEl>  A corner plot needs at least two parameters.\nZaRpEl>  No such parameter!"),
            std::string::npos)
      << screen;
  for (const char* f : {"corner.plt", "corner_1.dat", "corner_2.dat", "corner_1_2.dat"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const std::string gnuplot = "/usr/bin/gnuplot";
  if (!std::filesystem::exists(gnuplot)) GTEST_SKIP() << "gnuplot is not installed";
  const auto r = e2e::run_in(std::filesystem::current_path(), gnuplot,
                                 {"-e", "set term pngcairo size 900,900; set output 'corner.png'", "corner.plt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_GT(std::filesystem::file_size("corner.png"), 10000u);
  // The two contours of the pair were traced.
  EXPECT_NE(get_file("corner_1_2.cnt").find("Contour"), std::string::npos);
  testing::expect_golden("corner.plt", get_file("corner.plt"));
  if (const char* keep = std::getenv("ZARPEL_KEEP_PICTURE")) std::filesystem::copy_file("corner.png", keep,
                                                                                     std::filesystem::copy_options::overwrite_existing);
}

// A batch run whose par file generates its plot scripts ends with the corner plot of
// its chain: into its picture file without a screen, as a script to show with one;
// in print mode the console's corner plot goes to the file too.
TEST(Corner, EndOfRunAndPrintModeWriteThePictureFile) {
  struct Case {
    const char* display;
    std::vector<std::string> keys;
    const char* screen;     // what the screen must hold
    std::size_t launches;   // gnuplot runs
  };
  const Case cases[] = {
      // (the fake gnuplot draws nothing)
      {"", {}, "[launch: gnuplot corner.plt]\n No picture was written to corner.pdf", 1},
      {":0.0", {}, " Corner plot in corner.plt (gnuplot corner.plt shows it)", 0},
      // The console's corner plot, then the end of the run's, both still in print mode.
      {":0.0", {"print", "corner", "end"}, "ZaRpEl> [launch: gnuplot corner.plt]", 2},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    write_line_data("line.dat");
    std::string par = line_parfile(0.8, 0.1, 500);
    if (c.keys.empty()) par.replace(0, par.find(" !title"), "'line fit' 0 1 1");  // batch
    put_file("fit.par", par);
    FakePlatform fp(c.keys);
    fp.pf.display = c.display;
    show_launches(fp);
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find(c.screen), std::string::npos) << c.display << "\n" << screen;
    std::size_t corner_runs = 0;
    for (const auto& call : fp.launcher.calls) corner_runs += call.back() == "corner.plt";
    EXPECT_EQ(corner_runs, c.launches) << c.display;
    const std::string script = get_file("corner.plt");
    const bool to_file = c.launches > 0;
    EXPECT_EQ(script.find("set output 'corner.pdf'") != std::string::npos, to_file) << script;
  }
}

// Without a chain file (gpar 1) the corner plot says why and starts nothing.
TEST(Corner, NoChainFileNoPicture) {
  ScratchDir tmp;
  write_line_data("line.dat");
  std::string par = line_parfile(0.8, 0.1, 500);
  par.replace(par.find("0 2 10.0 0.1 0.0 !varpar"), 24, "0 1 10.0 0.1 0.0 !varpar");
  put_file("fit.par", par);
  FakePlatform fp({"corner", "end"});
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0);
  EXPECT_NE(fp.term.screen().find("ZaRpEl>  No corner plot: The chain file is written only with gpar 2 or 3"), std::string::npos);
  EXPECT_TRUE(fp.launcher.calls.empty());
}

TEST(Console, Numberf) {
  const std::pair<const char*, int> cases[] = {
      {"pk1", 1}, {"p1", 1}, {"pm1", 1}, {"ps", 1}, {"pg", 2}, {"p2", 2}, {"pk2", 2}, {"pm2", 2},
      {"p3", 3}, {"pk12", 12}, {"pm20", 20}, {"p20", 20}, {"p21", 21}, {"pk128", 128}, {"p129", 1}, {"p03", 1}, {"P3", 1},
      {"p", 1}, {"pz", 1}, {"pgparx", 1}, {"pk", 1}, {"p12 ", 12},
  };
  for (const auto& [word, n] : cases) EXPECT_EQ(numberf(word), n) << word;
}

// The molecule viewer: raswin, else rasmol with the same arguments, else one line.
TEST(Console, MoleculeViewerFallsBackToRasmol) {
  class SomeViewers : public zarpel::Launcher {
   public:
    explicit SomeViewers(std::vector<std::string> present) : present_(std::move(present)) {}
    int run(const std::vector<std::string>& argv) override {
      calls.push_back(argv);
      for (const std::string& p : present_)
        if (argv[0] == p) return 0;
      return -1;
    }
    std::vector<std::vector<std::string>> calls;

   private:
    std::vector<std::string> present_;
  };
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> last_call;
    std::string line;
  };
  const Case cases[] = {
      {{"raswin", "rasmol"}, {"raswin", "-xyz", "molec.xyz"}, ""},
      {{"rasmol"}, {"rasmol", "-xyz", "molec.xyz"}, ""},
      {{}, {"rasmol", "-xyz", "molec.xyz"},
       " No molecule viewer (raswin or rasmol) could be started; the molecule is in molec.xyz\n"},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    testing::FakeTerminal term({"showmol", "end"});
    SomeViewers launcher(c.present);
    testing::FakeClock clock;
    Platform pf{term, launcher, clock, ""};
    auto st = std::make_unique<RunState>();
    st->setup.nfunc = 1;
    st->setup.fn(1).opfit = 1;
    EXPECT_EQ(console(*st, pf), Leave::end);
    ASSERT_FALSE(launcher.calls.empty());
    EXPECT_EQ(launcher.calls.back(), c.last_call);
    const std::string screen = term.screen();
    EXPECT_NE(screen.find("ZaRpEl> " + c.line + "ZaRpEl> "), std::string::npos) << screen;
  }
  // Model 2 asks for the form; t and g choose the file, anything else shows nothing.
  const std::pair<const char*, const char*> forms[] = {
      {"t", "molect.xyz"}, {"g", "molecg.xyz"}, {"x", nullptr}};
  for (const auto& [answer, file] : forms) {
    ScratchDir tmp;
    FakePlatform fp({"showmol", answer, "end"});
    auto st = std::make_unique<RunState>();
    st->setup.nfunc = 2;
    st->setup.fn(2).opfit = 2;
    EXPECT_EQ(console(*st, fp.pf), Leave::end);
    EXPECT_NE(fp.term.screen().find(" Trans (t) or gauche (g) molecule?\n"), std::string::npos);
    if (file == nullptr) {
      EXPECT_TRUE(fp.launcher.calls.empty()) << answer;
    } else {
      ASSERT_EQ(fp.launcher.calls.size(), 1u) << answer;
      EXPECT_EQ(fp.launcher.calls[0], (std::vector<std::string>{"raswin", "-xyz", file}));
    }
  }
}

}  // namespace
}  // namespace zarpel
