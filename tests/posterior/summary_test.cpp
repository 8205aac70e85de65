// The end of a run: the summary block and the whole end-of-run sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::posterior::line_fit_state;
using testing::posterior::read_file;
using testing::posterior::ScratchDir;
using testing::posterior::write_file;

std::string summary_of(const RunState& st) {
  std::ostringstream out;
  detail::write_summary(out, st);
  return out.str();
}

std::string golden(const std::string& name) {
  return read_file(std::string(ZARPEL_SOURCE_DIR) + "/tests/posterior/golden/" + name);
}

// A finished small run: the line fit with its best point, misfits and statistics.
std::unique_ptr<RunState> finished_run() {
  auto st = line_fit_state();
  st->chain.chisq(0) = 2.5;
  st->chain.chisq(1) = 2.5;
  st->chain.parchimin(0) = 1.5;
  st->chain.parchimin(1) = -1.25;
  st->chain.parchimin(2) = 2.125;
  st->hist.evid = -3.25;
  st->hist.pmed(1) = -0.875;
  st->hist.pmax(1) = -1.0;
  st->hist.pmed(2) = 1.96875;
  st->hist.pmax(2) = 2.0;
  return st;
}

TEST(Summary, BlockMatchesGolden) {
  EXPECT_EQ(summary_of(*finished_run()), golden("summary_block.txt"));
}

TEST(Summary, WorkedFigures) {
  // parchimin(0) = 100, 3 fitted parameters, 50 points, evid = -60: evidence 60,
  // lmax 50, AIC 106, BIC 100 + 3 ln 50 = 111.736, complexity 2 |50 - 60| = 20.
  auto st = line_fit_state();
  st->chain.parchimin(0) = 100.0;
  st->setup.p.nparfit = 3;
  st->data.ndatin(1) = 40;
  st->setup.nfunc = 3;
  st->setup.fn(2).opfit = 0;  // not a fitted function: its points do not count
  st->data.ndatin(2) = 7;
  st->setup.fn(3).opfit = 101;
  st->data.ndatin(3) = 10;
  st->hist.evid = -60.0;
  const std::string block = summary_of(*st);
  const std::string pad(40, ' ');
  auto fixed = [&](const std::string& label, const char* value) {
    return (label.size() < 40 ? pad.substr(label.size()) : "") + label + value + "\n";
  };
  const std::string expect = std::string(" ") + std::string(49, '*') + "\n" +
                             fixed("-log(evidence)=:", "    6.00000E+01") +
                             fixed("-log(  Lmax  )=:", "    5.00000E+01") +
                             fixed("log(evidence) AIC (-2ln Lmax + 2k):", "    1.06000E+02") +
                             fixed("log(evidence) BIC (-2ln Lmax + k ln N):", "    1.11736E+02") +
                             "Bayesian complexity (<chisq>-chisq(<par>)):    2.00000E+01\n";
  EXPECT_NE(block.find(expect), std::string::npos) << block;
}

// ------------------------------------------------------------------ end_of_run

// The finished run with histograms for the distributions and one contour request.
std::unique_ptr<RunState> run_to_end() {
  auto st = finished_run();
  FitSetup& s = st->setup;
  s.p.par(1) = 0.5;  // the chain's last state, not the best one
  s.p.par(2) = 1.5;
  s.p.parmin(1) = -2.0;
  s.p.parmin(2) = 1.0;
  PosteriorHistograms& h = st->hist;
  h.gpar(1, 1) = 3;  // offset centres -1.5 and -0.5
  h.gpar(1, 2) = 1;
  h.ngpar(1) = 4;
  h.minigpar(1) = 1;
  h.maxigpar(1) = 2;
  h.gpar(2, 2) = 2;  // slope centre 2.5
  h.ngpar(2) = 2;
  h.minigpar(2) = 2;
  h.maxigpar(2) = 2;
  h.gchi(1, 2) = 6;
  h.maxigchi = 2;
  h.ngchi = 6;
  st->chain.parmed(1) = -500.0;
  st->chain.parmed(2) = 1000.0;
  s.ncont = 1;
  s.contpar(1, 1) = 1;
  s.contpar(1, 2) = 2;
  s.namecont(1) = "ct.dat";
  s.ctminx(1) = -2.0;
  s.ctmaxx(1) = 0.0;
  s.ctdx(1) = 1.0;
  s.ctminy(1) = 1.0;
  s.ctmaxy(1) = 3.0;
  s.ctdy(1) = 1.0;
  return st;
}

// What one end of a run leaves: the best parameters, the per-cycle means, the files,
// the screen and the output file.
struct EndCase {
  const char* what;
  int interactive, gparflag;
  std::vector<const char*> present, absent;        // files after the end
  std::vector<const char*> on_screen, not_on_screen;
  std::vector<const char*> in_output;              // lines of the output file
  bool distributions;  // the marginals were computed from the histograms
};

TEST(EndOfRun, WhatEachEndLeaves) {
  const EndCase cases[] = {
      {"batch run: distributions, contours and the output file", 0, 1,
       {"out.par", "Gp1.dat", "ct.dat"},
       {},
       {"\n  Calculando contorno:  1 ct.dat              \n"},
       {},
       {},
       true},
      {"interactive 1 leaves contours to the console", 1, 1,
       {"out.par"},
       {"ct.dat"},
       {},
       {"Calculando contorno:"},
       {},
       true},
      {"without histograms the summary shows zeros", 0, 0,
       {"out.par"},
       {"Gp1.dat", "Glk.dat"},
       {" Change par file to allow gpar calculation!!\n"},
       {},
       {"                        -log(evidence)=:    0.00000E+00\n",
        "  1  offset         0.000000E+00   0.000000E+00\n"},
       false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FakePlatform fp;
    auto st = run_to_end();
    st->setup.interactive = c.interactive;
    st->setup.gparflag = c.gparflag;
    end_of_run(*st, fp.pf);

    // The best parameters and their misfit (the exact line: 0); parmed per cycle.
    EXPECT_EQ(st->setup.p.par(1), -1.25);
    EXPECT_EQ(st->setup.p.par(2), 2.125);
    ParVec best = st->setup.p.par;
    EXPECT_EQ(st->chain.chisq(0), testing::posterior::misfit_at(*st, best));
    EXPECT_EQ(st->chain.parmed(1), -0.5);
    EXPECT_EQ(st->chain.parmed(2), 1.0);
    if (c.distributions) {
      EXPECT_TRUE(st->hist.computed);
      EXPECT_DOUBLE_EQ(st->hist.pmed(1), -1.25);
      EXPECT_EQ(st->hist.pmax(2), 2.5);
    } else {
      EXPECT_EQ(st->hist.evid, 0.0);
      for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(st->hist.pmed(k), 0.0);
        EXPECT_EQ(st->hist.pmax(k), 0.0);
      }
    }
    for (const char* f : c.present) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    for (const char* f : c.absent) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    const std::string screen = fp.term.screen();
    for (const char* t : c.on_screen) EXPECT_NE(screen.find(t), std::string::npos) << t << "\n" << screen;
    for (const char* t : c.not_on_screen) EXPECT_EQ(screen.find(t), std::string::npos) << t;
    const std::string out = read_file("out.par");
    for (const char* t : c.in_output) EXPECT_NE(out.find(t), std::string::npos) << t;
  }
}

TEST(EndOfRun, OutputFileHoldsParFileSummaryAndCurves) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = run_to_end();
  write_file("out.par", "left from an earlier run\n");
  end_of_run(*st, fp.pf);

  std::ostringstream par;
  pfinwrite(par, *st);
  const std::string block = summary_of(*st);
  const std::string out = read_file("out.par");
  ASSERT_EQ(out.substr(0, par.str().size()), par.str());
  ASSERT_EQ(out.substr(par.str().size(), block.size()), block);
  // Then the marginal likelihood (or why it does not apply), the result block the
  // screen ends with (a rule of 79 '=' opens it), then the curves.
  std::ostringstream lnz;
  write_evidence_lines(lnz, st->evidence);
  ASSERT_FALSE(lnz.str().empty());
  const std::size_t after = par.str().size() + block.size();
  ASSERT_EQ(out.substr(after, lnz.str().size()), lnz.str());
  const std::string screen = fp.term.screen();
  const std::string rule = " " + std::string(79, '=') + "\n";
  const std::size_t opens = screen.rfind(rule, screen.rfind(" RESULT: "));
  ASSERT_NE(opens, std::string::npos) << screen;
  const std::string result = screen.substr(opens);
  const std::size_t curves = after + lnz.str().size() + result.size();
  EXPECT_EQ(out.substr(after + lnz.str().size(), result.size()), result);
  EXPECT_EQ(out.find(" Function:", after), curves);
  EXPECT_EQ(out.find("left from an earlier run"), std::string::npos);

  // A second end with the same output file leaves one summary block.
  FakePlatform again;
  end_of_run(*st, again.pf);
  const std::string twice = read_file("out.par");
  const std::string marker = "Parameters giving the minimum chisquare";
  EXPECT_EQ(twice.find(marker), twice.rfind(marker));
}

}  // namespace
}  // namespace zarpel
