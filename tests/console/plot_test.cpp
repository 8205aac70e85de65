// The plot scripts: every kind against its golden file, and every kind drawn for real
// by gnuplot, headless, on the files of a small run (a copy of each script with a
// PNG terminal in front and "pause -1" answered from the keyboard). Any gnuplot
// error or warning fails the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/tools.h"
#include "console/golden.h"
#include "fakes.h"
#include "run_setup.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "posterior/posterior.h"

namespace zarpel {
namespace {

using testing::expect_golden;
using testing::FakePlatform;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// A line y = 1 + 2x fitted with the polynomial; offset and slope free; one contour
// request, and the same one with its first number negative (a map file without empty
// lines, which gnuplot cannot contour: such maps are for other programs).
std::string parfile(int interactive) {
  std::ostringstream p;
  p << "'line fit' " << interactive << " 1 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "line.dat n 0 line.out 0.0 10.0 100 !function\n"
    << "line.res chi.dat !outputfile\n"
    << "1.0 !T\n0.1 !sigmas\n10 !npar\n2000 500 !cycles\n"
    << "0 2 10.0 0.1 0.0 !varpar\n0 !anneal\n1 10.0 1.0 1.0 !schedule\n0.3 !factor\n"
    << "1 offset a 0.8 0.1 -10 10\n2 slope a 1.9 0.1 -10 10\n";
  for (int k = 3; k <= 10; ++k) p << k << " p" << k << " n 0.0 0.0 -1 1\n";
  p << "0 !groups\n0 !relations\n2 !contours\n"
    << "1 2 ct12.dat\n0.9 1.1 1.95 2.05 0.05 0.025\n"
    << "-1 2 ct12n.dat\n0.9 1.1 1.95 2.05 0.05 0.025\n0 !peaks\n";
  return p.str();
}

void write_inputs() {
  std::ofstream d("line.dat");
  d << "zvalues 1 3.0\n";
  for (int k = 1; k <= 20; ++k) d << 0.5 * k << " " << 1.0 + 2.0 * 0.5 * k << "\n";
  // peaks.dat as the peak split writes it: x, measured, fit, ten components.
  std::ofstream p("peaks.dat");
  for (int k = 1; k <= 30; ++k) {
    const double x = std::pow(10.0, -2.0 + 0.2 * k);
    p << x << " " << 2.0 + 1.0 / (1.0 + x * x) << " " << 2.0 + 1.0 / (1.0 + x * x);
    for (int c = 1; c <= 10; ++c) p << " " << c * 0.1 + 1.0 / (1.0 + x * x / c);
    p << "\n";
  }
}

// A small real run, then the console's own commands for the distribution, contour,
// bivariate and getpar files.
std::unique_ptr<RunState> small_run(FakePlatform& fp) {
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "fit.par");
  run_from_b(*st, fp.pf);
  for (const char* k : {"cgpar", "cc", "cgparpar", "1 2", "getpar", "1 2", "end"}) fp.term.type(k);
  EXPECT_EQ(console(*st, fp.pf), Leave::end);
  return st;
}

struct ScriptCase {
  const char* golden;  // golden file name; also names the case
  int kind;
  PlotRequest r;
  int printop;
  const char* axisop;
  bool draw;  // gnuplot can draw it as it stands
  bool prepare = false;  // with what plot() prepares: the range after the burn-in, the joint density
};

PlotRequest req_n(int n) {
  PlotRequest r;
  r.n = n;
  return r;
}
PlotRequest req_p(int p) {
  PlotRequest r;
  r.p = p;
  return r;
}
PlotRequest req_contour(int c, int i, int j) {
  PlotRequest r;
  r.c = c;
  r.i = i;
  r.j = j;
  return r;
}
PlotRequest req_pair(int i, int j) {
  PlotRequest r;
  r.i = i;
  r.j = j;
  r.data = "gparpar 1 2.dat";
  return r;
}

std::vector<ScriptCase> cases() {
  return {
      {"plot_k1.plt", 1, req_n(1), 0, "nn ", true},
      {"plot_k1_print_logx.plt", 1, req_n(1), 1, "ln ", true},
      {"plot_k5.plt", 5, {}, 0, "ll ", true},  // never logarithmic
      {"plot_k5_print.plt", 5, {}, 1, "nn ", true},
      {"plot_k6_p1.plt", 6, req_p(1), 0, "nn ", true},
      {"plot_k6_p0_print.plt", 6, req_p(0), 1, "nn ", true},
      {"plot_k6_pm1.plt", 6, req_p(-1), 0, "nn ", true},
      {"plot_k7_p2_print.plt", 7, req_p(2), 1, "nn ", true},  // kind 7 never prints
      {"plot_k10.plt", 10, req_contour(1, 1, 2), 0, "nn ", true},
      {"plot_k10_print.plt", 10, req_contour(1, 1, 2), 1, "nn ", true},
      {"plot_k10_negative.plt", 10, req_contour(2, -1, 2), 0, "nn ", false},
      {"plot_k11.plt", 11, req_contour(1, 1, 2), 0, "nn ", true},
      {"plot_k6_p1_range.plt", 6, req_p(1), 0, "nn ", true, true},
      {"plot_k7_p2_range.plt", 7, req_p(2), 0, "nn ", true, true},
      {"plot_k6_pm1_range.plt", 6, req_p(-1), 0, "nn ", true, true},
      // The bivariate distribution file as it stands (no chain to draw the density from).
      {"plot_k12.plt", 12, req_pair(1, 2), 0, "nn ", true},
      {"plot_k13_print.plt", 13, req_pair(1, 2), 1, "nn ", true},
      // The joint density from the chain, with its highest-density contours.
      {"plot_k12_density.plt", 12, req_pair(1, 2), 0, "nn ", true, true},
      {"plot_k13_density_print.plt", 13, req_pair(1, 2), 1, "nn ", true, true},
      {"plot_k16.plt", 16, {}, 0, "nl ", true},
      {"plot_k16_print.plt", 16, {}, 1, "nn ", true},
      {"plot_k20.plt", 20, {}, 0, "nn ", true},  // always logarithmic
      {"plot_k21_print.plt", 21, {}, 1, "nn ", true},
      {"plot_k22.plt", 22, {}, 0, "nn ", true},
      {"plot_k100.plt", 100, {}, 0, "nn ", true},
      {"plot_k101.plt", 101, {}, 0, "nn ", true},
      {"plot_k102_print_logxy.plt", 102, {}, 1, "ll ", true},
      {"plot_k105.plt", 105, {}, 0, "nn ", true},
      {"plot_k106.plt", 106, {}, 0, "nn ", true},
      // More peaks than the split writes: the ten it writes.
      {"plot_k111.plt", 111, {}, 0, "nn ", true},
  };
}

std::string script_of(RunState& st, const ScriptCase& c, std::string* screen = nullptr) {
  st.console.printop = c.printop;
  st.console.axisop = c.axisop;
  std::ostringstream script, scr;
  PlotRequest r = c.r;
  if (c.prepare) prepare_plot(st, scr, c.kind, r);
  EXPECT_TRUE(write_plot_script(script, scr, st, c.kind, r)) << c.golden;
  if (screen) *screen = scr.str();
  return script.str();
}

class PlotScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    write_inputs();
    put_file("fit.par", parfile(1));
    st_ = small_run(fp_);
  }
  ScratchDir tmp_;
  FakePlatform fp_;
  std::unique_ptr<RunState> st_;
};

TEST_F(PlotScripts, EveryKindMatchesItsGoldenFile) {
  for (const ScriptCase& c : cases()) {
    expect_golden(c.golden, script_of(*st_, c));
  }
}

TEST_F(PlotScripts, ScreenLinesAndRefusedRequests) {
  std::string screen;
  script_of(*st_, {"k6", 6, req_p(12 - 10), 0, "nn ", true}, &screen);
  EXPECT_EQ(screen, " Opening : Gp2.dat                                 \n");
  script_of(*st_, {"k111", 111, {}, 0, "nn ", false}, &screen);
  EXPECT_EQ(screen, " Not able to plot more than 10 peaks\n Change plt file by hand.\n");
  // Kinds that cannot show the request write nothing, and unknown kinds nothing.
  const std::pair<int, PlotRequest> refused[] = {
      {6, req_p(-2)}, {7, req_p(0)},  {7, req_p(11)}, {1, req_n(2)},  {1, req_n(0)},
      {10, req_contour(3, 1, 2)},     {12, req_pair(1, 11)},          {2, {}},
      {99, {}},       {0, {}},        {201, {}},
  };
  for (const auto& [kind, r] : refused) {
    std::ostringstream script, scr;
    EXPECT_FALSE(write_plot_script(script, scr, *st_, kind, r)) << kind;
    EXPECT_EQ(script.str(), "") << kind;
  }
}

// The marginal picture shades the intervals the result block reports (16-84 %, and
// 2.5-97.5 % lighter) and marks the median, all from the states the chain kept after
// its burn-in. (It once shaded 34 % of the histogram either side of its fullest bin.)
TEST_F(PlotScripts, MarginalPictureShadesTheResultBlockIntervals) {
  const std::vector<ParStat> stats = st_->stats.analyse();
  ASSERT_EQ(stats.size(), 2u);
  for (const ParStat& q : stats) {
    SCOPED_TRACE(q.ip);
    const std::string text = script_of(*st_, {"k6", 6, req_p(q.ip), 0, "nn ", true});
    // The number after `key` in the line that starts with `start`.
    const auto number_after = [&](const std::string& start, const std::string& key) {
      const std::size_t line = text.find(start);
      EXPECT_NE(line, std::string::npos) << text;
      if (line == std::string::npos) return std::nan("");
      return std::stod(text.substr(text.find(key, line) + key.size()));
    };
    EXPECT_DOUBLE_EQ(number_after(" set object 1 rect", "from"), q.q[0]);
    EXPECT_DOUBLE_EQ(number_after(" set object 1 rect", "graph 0 to"), q.q[4]);
    EXPECT_DOUBLE_EQ(number_after(" set object 2 rect", "from"), q.q[1]);
    EXPECT_DOUBLE_EQ(number_after(" set object 2 rect", "graph 0 to"), q.q[3]);
    EXPECT_DOUBLE_EQ(number_after(" set arrow 1 ", "from"), q.q[2]);
    EXPECT_NE(text.find("shaded: 68 % (16-84 %), lighter: 95 % (2.5-97.5 %)"), std::string::npos) << text;
  }
}

// The files of an output folder: the script names them where cgpar wrote them.
TEST_F(PlotScripts, DistributionFilesAreNamedInTheOutputFolder) {
  struct Case {
    const char* folder;
    int p;
    const char* plot_line;
  };
  const Case folder_cases[] = {
      {"tout", 1, " plot 'tout/Gp1.dat' using 1:2 with linespoints title \"probability per bin\""},
      {"tout", 0, " plot 'tout/Glk.dat' using 1:2 with linespoints title \"probability per bin\""},
      {"Tout", 1, " plot 'Gp1.dat' using 1:2 with linespoints title \"probability per bin\""},  // Gp files: lowercase t only
      {"Tout", 0, " plot 'Tout/Glk.dat' using 1:2 with linespoints title \"probability per bin\""},
      {"pelotudo", 0, " plot 'Glk.dat' using 1:2 with linespoints title \"probability per bin\""},
  };
  // peaks.dat where the peak split wrote it.
  st_->folder = "tout";
  const std::string peaks = script_of(*st_, {"k102", 102, {}, 0, "nn ", true});
  EXPECT_NE(peaks.find(" plot 'tout/peaks.dat' using 1:2 \\\n"), std::string::npos) << peaks;
  EXPECT_EQ(peaks.find(" \"peaks.dat\""), std::string::npos) << peaks;
  for (const Case& c : folder_cases) {
    st_->folder = c.folder;
    const std::string text = script_of(*st_, {"k6", 6, req_p(c.p), 0, "nn ", true});
    EXPECT_NE(text.find(std::string(c.plot_line) + "\n"), std::string::npos) << c.folder << "\n" << text;
  }
}

// Names are written as single-quoted gnuplot strings, which gnuplot takes literally:
// a quote inside is doubled, and a line end, which no gnuplot string can hold, becomes
// "?", so no text of a name ever starts a script line of its own.
TEST_F(PlotScripts, NamesAreQuotedLiterally) {
  st_->setup.p.namepar(1) = "a\nb'c`d`\\";
  st_->setup.fn(1).nomin = "r\"x`y`\n'.dat";
  const std::string contour = script_of(*st_, {"k10", 10, req_contour(1, 1, 2), 0, "nn ", true});
  EXPECT_NE(contour.find("\n set xlabel 'a?b''c`d`\\'\n"), std::string::npos) << contour;
  const std::string curve = script_of(*st_, {"k1", 1, req_n(1), 0, "nn ", true});
  EXPECT_NE(curve.find("\n set label 1 'line fit: r\"x`y`?''.dat, model 100' at"), std::string::npos) << curve;
}

// plot(): plotop 1 writes the script and shows it; plotop 0 shows the script that is
// there, unchanged.
TEST_F(PlotScripts, PlotopZeroKeepsTheUsersScript) {
  fp_.launcher.calls.clear();
  st_->setup.plotop = 0;
  put_file("chi.plt", "plot sin(x)\n");
  plot(*st_, fp_.pf, 5);
  EXPECT_EQ(get_file("chi.plt"), "plot sin(x)\n");
  st_->setup.plotop = 1;
  plot(*st_, fp_.pf, 5);
  EXPECT_NE(get_file("chi.plt"), "plot sin(x)\n");
  const std::vector<std::string> argv = {"gnuplot", "-display", ":0.0", "chi.plt"};
  ASSERT_EQ(fp_.launcher.calls.size(), 2u);
  EXPECT_EQ(fp_.launcher.calls[0], argv);
  EXPECT_EQ(fp_.launcher.calls[1], argv);
}

// The fit picture's data: the measured points as loaded, their error bars from the
// par file's sigma (0.1), and the residual in sigmas against the model column.
TEST_F(PlotScripts, FitPictureDataHoldsErrorBarsAndResiduals) {
  ASSERT_TRUE(write_fit_picture_data(*st_, fp_.pf, 1));
  std::istringstream in(get_file(fit_picture_file_name(1)));
  std::string head;
  std::getline(in, head);
  EXPECT_EQ(head, " #x y ylow yhigh ycalc residual");
  int k = 0;
  double x, y, lo, hi, m, r;
  while (in >> x >> y >> lo >> hi >> m >> r) {
    ++k;
    EXPECT_DOUBLE_EQ(x, 0.5 * k);
    EXPECT_DOUBLE_EQ(y, 1.0 + 2.0 * 0.5 * k);  // line.dat
    EXPECT_NEAR(hi - y, 0.1, 1e-12);
    EXPECT_NEAR(y - lo, 0.1, 1e-12);
    EXPECT_NEAR(r, (y - m) / 0.1, 1e-9);
    // The model of the current parameters: offset + slope x.
    EXPECT_NEAR(m, st_->setup.p.par(1) + st_->setup.p.par(2) * x, 1e-9);
  }
  EXPECT_EQ(k, 20);
  EXPECT_FALSE(write_fit_picture_data(*st_, fp_.pf, 2));  // no such function
}

// "pm1" draws the minimum: the function's result file and the picture's data are
// rewritten with the parameters of the lowest misfit before the picture.
TEST_F(PlotScripts, MinimumCurveIsWrittenBeforeItIsDrawn) {
  fp_.term.type("pm1");
  fp_.term.type("end");
  EXPECT_EQ(console(*st_, fp_.pf), Leave::end);
  const double a = st_->chain.parchimin(1), b = st_->chain.parchimin(2);
  for (const std::string& file : {std::string("line.out"), fit_picture_file_name(1)}) {
    std::istringstream in(get_file(file));
    std::string head;
    std::getline(in, head);
    const int model_column = file == "line.out" ? 3 : 5;
    std::string row;
    int k = 0;
    while (std::getline(in, row)) {
      std::istringstream cols(row);
      std::vector<double> v(6);
      for (double& c : v) cols >> c;
      ++k;
      EXPECT_NEAR(v[model_column - 1], a + b * v[0], 1e-4) << file << " row " << k;
    }
    EXPECT_EQ(k, 20) << file;
  }
}

bool have_gnuplot() { return std::system("gnuplot -V >/dev/null 2>&1") == 0; }

// No screen (no DISPLAY, no GNUTERM), the real gnuplot: every picture goes to a file of
// its own, also a script the user keeps (plotop 0), and the screen says where.
TEST_F(PlotScripts, WithoutAScreenEveryPictureIsAFileOfItsOwn) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  auto launcher = make_process_launcher();
  Platform pf{fp_.term, *launcher, fp_.clock, ""};
  pf.keyboard_is_terminal = false;
  st_->setup.plotop = 1;
  fp_.term.clear();
  for (const int p : {1, 2}) plot(*st_, pf, 6, req_p(p));
  plot(*st_, pf, 5);
  const std::string ext = picture_target(pf).extension;
  for (const char* name : {"gpar1", "gpar2", "chi"}) {
    EXPECT_TRUE(std::filesystem::exists(name + ext)) << name;
    EXPECT_NE(fp_.term.screen().find(" Picture written to " + std::string(name) + ext + "\n"),
              std::string::npos) << fp_.term.screen();
  }
  // The user's own script is kept; its picture still goes to the file.
  st_->setup.plotop = 0;
  std::filesystem::remove("chi" + ext);
  put_file("chi.plt", "plot sin(x)\npause -1\n");
  plot(*st_, pf, 5);
  EXPECT_EQ(get_file("chi.plt"), "plot sin(x)\npause -1\n");
  EXPECT_TRUE(std::filesystem::exists("chi" + ext));
}

TEST_F(PlotScripts, GnuplotDrawsEveryKindWithoutErrorOrWarning) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  ASSERT_TRUE(write_fit_picture_data(*st_, fp_.pf, 1));
  for (const ScriptCase& c : cases()) {
    if (!c.draw) continue;
    const std::string text = script_of(*st_, c);
    const std::string name = std::string("headless_") + c.golden;
    std::string head;
    if (text.find("set term post") == std::string::npos) head = "set terminal pngcairo size 400,300\nset output 'headless.png'\n";
    put_file(name, head + text);
    const std::string cmd = "echo | gnuplot " + name + " >gnuplot.out 2>gnuplot.err";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << c.golden;
    EXPECT_EQ(get_file("gnuplot.err"), "") << c.golden << "\n" << text;
  }
}

// gnuplot reads a data source whose name begins with "<" through the shell. Every
// name a par file or the console chooses (the chi file, a contour map, the output
// folder, a pair's distribution file) reaches the scripts of every kind as a file
// only: with such names, each pointing to a copy of the real file, the real gnuplot
// draws every kind with a "t" on the PATH that would leave a canary, and none appears.
TEST_F(PlotScripts, NoDataSourceNameRunsACommand) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  namespace fs = std::filesystem;
  ASSERT_TRUE(write_fit_picture_data(*st_, fp_.pf, 1));
  const fs::path here = fs::current_path();
  fs::create_directory("bin");
  put_file("bin/t", "#!/bin/sh\ntouch '" + (here / "CANARY").string() + "'\n");
  fs::permissions("bin/t", fs::perms(0755));
  for (const std::string lead : {"<", "|", "-", "$"}) {
    SCOPED_TRACE(lead);
    const std::string chi = lead + "t;c", map = lead + "t;m", folder = lead + "t;X", pair = lead + "t;b";
    fs::copy_file("chi.dat", chi, fs::copy_options::overwrite_existing);
    fs::copy_file("ct12.dat", map, fs::copy_options::overwrite_existing);
    fs::copy_file("gparpar 1 2.dat", pair, fs::copy_options::overwrite_existing);
    fs::create_directory(folder);
    fs::copy_file("Glk.dat", folder + "/Glk.dat", fs::copy_options::overwrite_existing);
    st_->setup.chifile = chi;
    st_->setup.namecont(1) = map;
    st_->folder = folder;
    for (ScriptCase c : cases()) {
      if (!c.draw) continue;
      if (c.kind == 12 || c.kind == 13) c.r.data = pair;
      const std::string text = script_of(*st_, c);
      for (const std::string& name : {chi, map, folder + "/Glk.dat", pair})
        EXPECT_EQ(text.find("'" + name), std::string::npos) << c.golden << "\n" << text;
      put_file("headless.plt", "set terminal pngcairo size 400,300\nset output 'headless.png'\n" + text);
      const std::string cmd = "echo | PATH='" + (here / "bin").string() +
                              "':\"$PATH\" gnuplot headless.plt >gnuplot.out 2>gnuplot.err";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << c.golden << "\n" << text << get_file("gnuplot.err");
      EXPECT_FALSE(fs::exists("CANARY")) << c.golden << " ran a name:\n" << text;
      fs::remove("CANARY");
    }
    // The sources are named through the working folder.
    EXPECT_NE(script_of(*st_, {"k5", 5, {}, 0, "nn ", true}).find("plot './" + chi + "' using 1:2"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zarpel

namespace zarpel {
namespace {

// The line fit run in batch, with one text of its par file replaced.
std::unique_ptr<RunState> batch_run(FakePlatform& fp, const std::string& from, const std::string& to) {
  write_inputs();
  std::string par = parfile(0);
  par.replace(par.find(from), from.size(), to);
  put_file("fit.par", par);
  auto st = std::make_unique<RunState>();
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "fit.par"}), 0) << fp.term.screen();
  return st;
}

// The marginal's range leaves the burn-in out: a chain started far from the data's
// offset (5 against 1) walks in during its burn-in, and the picture's x range covers
// only where the chain stays after it; the misfit distribution's range likewise.
TEST(PlotPreparation, MarginalRangeLeavesTheBurnInOut) {
  ScratchDir tmp;
  FakePlatform fp;
  const auto st = batch_run(fp, "1 offset a 0.8", "1 offset a 5.0");
  // The chain did start far away.
  std::istringstream chain(get_file("MMchain.dat"));
  std::string row;
  double highest = 0.0, highest_chi = 0.0;
  while (std::getline(chain, row)) {
    std::istringstream cols(row);
    double cycle, chi, offset;
    if (cols >> cycle >> chi >> offset) {
      highest = std::max(highest, offset);
      highest_chi = std::max(highest_chi, chi);
    }
  }
  EXPECT_GT(highest, 4.0);
  PlotRequest r = req_p(1);
  std::ostringstream screen;
  prepare_plot(*st, screen, 6, r);
  EXPECT_LT(r.xlo, 1.0);
  EXPECT_GT(r.xhi, 1.0);
  EXPECT_LT(r.xhi, 1.6) << "the range reaches into the burn-in";
  // The misfit distribution leaves out the far misfits of that walk as well.
  EXPECT_GT(highest_chi, 1000.0);
  PlotRequest lk = req_p(0);
  prepare_plot(*st, screen, 6, lk);
  EXPECT_LT(lk.xlo, lk.xhi);
  EXPECT_LT(lk.xhi, 100.0) << "the range reaches into the burn-in";
}

// Without the chain file (gpar 1) the pair pictures say so and draw the bivariate
// distribution file as it stands.
TEST(PlotPreparation, PairPictureWithoutAChainDrawsTheFile) {
  ScratchDir tmp;
  FakePlatform fp;
  const auto st = batch_run(fp, "0 2 10.0 0.1 0.0 !varpar", "0 1 10.0 0.1 0.0 !varpar");
  PlotRequest r = req_pair(1, 2);
  std::ostringstream screen, script, scr;
  prepare_plot(*st, screen, 12, r);
  EXPECT_TRUE(r.density.empty());
  EXPECT_NE(screen.str().find("only with gpar 2 or 3 in the par file. The picture shows gparpar 1 2.dat."),
            std::string::npos) << screen.str();
  ASSERT_TRUE(write_plot_script(script, scr, *st, 12, r));
  EXPECT_NE(script.str().find("splot 'gparpar 1 2.dat' with lines"), std::string::npos) << script.str();
}

// The fit picture of the dielectric example (model 50: decimal logarithms of the loss
// against the frequency, drawn on logarithmic axes) and of the Poisson example
// (counts with their square-root error bars), from short runs, drawn by the real
// gnuplot without a word on its error stream.
TEST(PlotPreparation, GnuplotDrawsTheFitOfLogAndPoissonData) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  struct Case {
    const char* par;
    const char* data;
    const char* expect;  // a line the script must hold
  };
  const Case cases[] = {
      {"williams.par", "williams.dat", " set logscale x 10"},
      {"poisson.par", "counts.dat", "with yerrorbars"},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    const std::filesystem::path src = std::filesystem::path(ZARPEL_SOURCE_DIR) / "examples";
    std::filesystem::copy_file(src / c.data, c.data);
    // A short chain is enough for a picture.
    std::string par = get_file((src / c.par).string());
    const std::size_t at = par.find("!Ciclos tot, write");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = par.rfind('\n', at) + 1;
    par.replace(from, at - from, "    2000     500                          ");
    put_file(c.par, par);
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", c.par}), 0) << fp.term.screen();
    ASSERT_TRUE(write_fit_picture_data(*st, fp.pf, 1)) << c.par;
    std::ostringstream script, scr;
    ASSERT_TRUE(write_plot_script(script, scr, *st, 1, req_n(1))) << c.par;
    EXPECT_NE(script.str().find(c.expect), std::string::npos) << c.par << "\n" << script.str();
    put_file("headless.plt", "set terminal pngcairo size 400,300\nset output 'headless.png'\n" + script.str());
    EXPECT_EQ(std::system("echo | gnuplot headless.plt >gnuplot.out 2>gnuplot.err"), 0) << c.par;
    EXPECT_EQ(get_file("gnuplot.err"), "") << c.par << "\n" << script.str();
  }
}

}  // namespace
}  // namespace zarpel
