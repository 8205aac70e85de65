// The EISF and the quasi-elastic half width of the QENS models from the chain
// statistics' store: their quantiles over the states after the burn-in, the screen
// lines, eisf.csv, gamma.csv and the picture scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "console/console.h"

namespace zarpel {
namespace {

// Function i: model mod on 5 points, q = the second z value.
void spectrum(RunState& st, int i, int mod, double q) {
  FunctionSpec& fn = st.setup.fn(i);
  fn.opfit = mod;
  fn.fileop = "n";
  st.setup.nfunc = std::max(st.setup.nfunc, i);
  st.data.imin(i) = 1;
  st.data.ndatin(i) = 5;
  for (int k = 1; k <= 5; ++k) st.data.xi(i, k) = -1.0 + 0.5 * (k - 1);
  st.data.nzi(i) = 2;
  st.data.z(i, 1) = 300.0;
  st.data.z(i, 2) = q;
}

// Hyndman-Fan 7 on n equally spaced values (k + 1)/n, k = 0..n-1: h = (n - 1) p.
double grid_quantile(int n, double p) {
  const double h = (n - 1) * p;
  const double lo = std::floor(h);
  return (lo + 1.0 + (h - lo)) / n;
}

TEST(Eisf, QuantilesOverTheStatesAfterTheBurnIn) {
  // Two spectra of model 150 (the EISF is the immobile fraction e_i = p(14+i)) and one
  // of model 122 (|p3| / (|p3| + |p4| + |p5|)) in one run state; e_1 walks over
  // 1/80 .. 1 after a burn-in of 20 cycles at 5 (left out), e_2 stays at 0.25.
  auto st = std::make_unique<RunState>();
  spectrum(*st, 1, 150, 0.4);
  spectrum(*st, 2, 150, 0.9);
  spectrum(*st, 3, 110, 1.2);  // no elastic line: not reported
  ParVec& p = st->setup.p.par;
  p(6) = p(7) = 1.0, p(16) = 0.25;
  const std::vector<int> ip = {15};
  st->stats.start(ip, 100, 1024);
  ChainStats::Values v;
  for (int c = 1; c <= 100; ++c) {
    v(15) = c <= 20 ? 5.0 : (c - 20) / 80.0;
    st->stats.cycle(c, v, 1.0);
  }
  testing::FakePlatform fp;
  const std::vector<EisfStat> es = eisf_posterior(*st, fp.pf, p);
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(es[0].i, 1);
  EXPECT_EQ(es[0].q, 0.4);
  EXPECT_EQ(es[0].states, 80u);
  const struct {
    double got, p;
  } qs[] = {{es[0].lo95, 0.025}, {es[0].lo68, 0.16}, {es[0].median, 0.5}, {es[0].hi68, 0.84}, {es[0].hi95, 0.975}};
  for (const auto& q : qs) EXPECT_NEAR(q.got, grid_quantile(80, q.p), 1e-15) << q.p;
  EXPECT_EQ(es[1].i, 2);
  EXPECT_EQ(es[1].median, 0.25);
  EXPECT_EQ(es[1].lo95, 0.25);
  EXPECT_EQ(es[1].hi95, 0.25);
}

TEST(Eisf, ReportWritesTheTableTheCsvAndThePicture) {
  testing::ScratchDir scratch;
  auto st = std::make_unique<RunState>();
  spectrum(*st, 1, 122, 0.5);
  spectrum(*st, 2, 122, 1.5);
  ParVec& p = st->setup.p.par;
  p(3) = -1.0, p(4) = 2.0, p(5) = 1.0;  // EISF = 1 / (1 + 2 + 1)
  const std::vector<int> ip = {1};
  st->stats.start(ip, 50, 1024);
  ChainStats::Values v;
  for (int c = 1; c <= 50; ++c) st->stats.cycle(c, v, 1.0);
  testing::FakePlatform fp;
  fp.pf.display = "";  // no screen: the picture goes to its file
  EXPECT_EQ(eisf_report(*st, fp.pf), 2);
  const std::string screen = fp.term.screen();
  EXPECT_NE(screen.find("EISF per spectrum, from 40 states after the burn-in"), std::string::npos) << screen;
  std::ifstream csv("eisf.csv");
  std::stringstream text;
  text << csv.rdbuf();
  EXPECT_EQ(text.str(),
            "q,eisf,lo68,hi68,lo95,hi95,function\n"
            "0.5,0.25,0.25,0.25,0.25,0.25,1\n"
            "1.5,0.25,0.25,0.25,0.25,0.25,2\n");
  std::ifstream plt("eisf.plt");
  std::stringstream script;
  script << plt.rdbuf();
  EXPECT_NE(script.str().find("with yerrorbars"), std::string::npos);
  EXPECT_NE(script.str().find("set output 'eisf"), std::string::npos) << script.str();
}

TEST(Eisf, NothingWithoutAnElasticLine) {
  testing::ScratchDir scratch;
  auto st = std::make_unique<RunState>();
  spectrum(*st, 1, 111, 0.5);
  const std::vector<int> ip = {1};
  st->stats.start(ip, 50, 1024);
  ChainStats::Values v;
  for (int c = 1; c <= 50; ++c) st->stats.cycle(c, v, 1.0);
  testing::FakePlatform fp;
  EXPECT_EQ(eisf_report(*st, fp.pf), 0);
  EXPECT_EQ(fp.term.screen(), "");
  EXPECT_FALSE(std::ifstream("eisf.csv").good());
}

// The EISF files are declared outputs (so a data file of that name is refused before
// the chain, not overwritten at its end) exactly when a model has an elastic line, and
// the width files when it has a width law.
TEST(Eisf, FilesAreDeclaredOutputsOfModelsWithAnElasticLine) {
  const struct {
    std::vector<int> models;
    bool declared;
    bool widths;
  } cases[] = {{{111, 112}, false, false}, {{111, 122}, true, false}, {{151}, true, true},
               {{212}, true, false},       {{0, 110}, false, false}, {{155, 154}, true, true}};
  for (const auto& c : cases) {
    auto st = std::make_unique<RunState>();
    for (std::size_t k = 0; k < c.models.size(); ++k) spectrum(*st, static_cast<int>(k) + 1, c.models[k], 0.5);
    std::vector<OutFile> v;
    declare_eisf_outputs(*st, v);
    std::vector<std::string> names;
    for (const OutFile& o : v) names.push_back(o.name);
    std::vector<std::string> want;
    if (c.declared) want = {"eisf.csv", "eisf.plt", "eisf.eps", "eisf.pdf", "eisf.png"};
    if (c.widths) want.insert(want.end(), {"gamma.csv", "gamma.plt", "gamma.eps", "gamma.pdf", "gamma.png"});
    EXPECT_EQ(names, want) << c.models.back();
  }
}

// The half width of the translational line: each model's law at its spectrum's q,
// against the closed forms evaluated with numpy (hbar = 0.6582119569509067 meV ps from
// scipy.constants, D = 0.2 A^2/ps, tau = 2.5 ps), in the unit of x, to the 10 digits
// of the program's hbar.
TEST(Width, EachLawAtItsSpectrumsQInTheUnitOfX) {
  const struct {
    int mod;
    double q, hwhm;  // meV
  } cases[] = {
      {150, 0.5, 0.03291059784754534},   // Fick, hbar D q^2
      {151, 1.2, 0.15258754701018346},   // Chudley-Elliott
      {152, 1.2, 0.11021223465224486},   // Singwi-Sjolander
      {153, 0.5, 0.030936777479034613},  // Hall-Ross
      {154, 0.5, 0.029253864753373635},  // water: Singwi-Sjolander of D and tau0
  };
  for (const double energy : {1.0, 1000.0}) {  // x in meV, in ueV
    auto st = std::make_unique<RunState>();
    int i = 0;
    for (const auto& c : cases) spectrum(*st, ++i, c.mod, c.q);
    spectrum(*st, ++i, 155, 1.0);  // inside a sphere: no single width
    st->setup.qens.energy = energy;
    ParVec& p = st->setup.p.par;
    p(4) = 0.2, p(5) = 2.5;
    const std::vector<int> ip = {1};
    st->stats.start(ip, 10, 1024);
    ChainStats::Values v;
    for (int c = 1; c <= 10; ++c) st->stats.cycle(c, v, 1.0);
    const std::vector<EisfStat> ws = width_posterior(*st, p);
    ASSERT_EQ(ws.size(), std::size(cases)) << energy;
    for (std::size_t k = 0; k < ws.size(); ++k) {
      EXPECT_EQ(ws[k].i, static_cast<int>(k) + 1);
      EXPECT_EQ(ws[k].q, cases[k].q);
      EXPECT_NEAR(ws[k].median, cases[k].hwhm * energy, 1e-10 * cases[k].hwhm * energy) << cases[k].mod << " " << energy;
      EXPECT_EQ(ws[k].lo95, ws[k].median);
      EXPECT_EQ(ws[k].hi95, ws[k].median);
    }
  }
}

TEST(Width, ReportWritesTheTableTheCsvAndThePictureWithFicksLine) {
  // Model 150 at q = 1 and 2, D walking over 1/80 .. 1 after a burn-in at 5: the width
  // hbar D q^2 takes D's quantiles; Fick's line takes its median.
  testing::ScratchDir scratch;
  auto st = std::make_unique<RunState>();
  spectrum(*st, 1, 150, 1.0);
  spectrum(*st, 2, 150, 2.0);
  const std::vector<int> ip = {4};
  st->stats.start(ip, 100, 1024);
  ChainStats::Values v;
  for (int c = 1; c <= 100; ++c) {
    v(4) = c <= 20 ? 5.0 : (c - 20) / 80.0;
    st->stats.cycle(c, v, 1.0);
  }
  testing::FakePlatform fp;
  fp.pf.display = "";
  EXPECT_EQ(width_report(*st, fp.pf), 2);
  const std::string screen = fp.term.screen();
  EXPECT_NE(screen.find("Half width (HWHM, meV) of the quasi-elastic line per spectrum, from 80 states"),
            std::string::npos)
      << screen;
  const double hbar = 0.6582119569;  // meV ps
  const double dmed = grid_quantile(80, 0.5);
  std::ifstream csv("gamma.csv");
  std::string header, row1, row2;
  std::getline(csv, header);
  std::getline(csv, row1);
  std::getline(csv, row2);
  EXPECT_EQ(header, "q,q2,hwhm,lo68,hi68,lo95,hi95,function");
  double q, q2, med, lo68, hi68, lo95, hi95;
  int fn;
  char c;
  std::istringstream(row2) >> q >> c >> q2 >> c >> med >> c >> lo68 >> c >> hi68 >> c >> lo95 >> c >> hi95 >> c >> fn;
  EXPECT_EQ(q, 2.0);
  EXPECT_EQ(q2, 4.0);
  EXPECT_EQ(fn, 2);
  const struct {
    double got, p;
  } qs[] = {{lo95, 0.025}, {lo68, 0.16}, {med, 0.5}, {hi68, 0.84}, {hi95, 0.975}};
  for (const auto& t : qs) EXPECT_NEAR(t.got, hbar * 4.0 * grid_quantile(80, t.p), 1e-8) << t.p;
  std::ifstream plt("gamma.plt");
  std::stringstream script;
  script << plt.rdbuf();
  EXPECT_NE(script.str().find("set output 'gamma"), std::string::npos) << script.str();
  EXPECT_NE(script.str().find("using 2:3:4:5 with yerrorbars"), std::string::npos);  // against q^2
  char fick[64];
  std::snprintf(fick, sizeof fick, "%.9g * x with lines", hbar * dmed);
  EXPECT_NE(script.str().find(fick), std::string::npos) << script.str();
}

TEST(Width, NothingWithoutAWidthLaw) {
  testing::ScratchDir scratch;
  auto st = std::make_unique<RunState>();
  spectrum(*st, 1, 155, 0.5);
  spectrum(*st, 2, 111, 0.5);
  const std::vector<int> ip = {1};
  st->stats.start(ip, 50, 1024);
  ChainStats::Values v;
  for (int c = 1; c <= 50; ++c) st->stats.cycle(c, v, 1.0);
  testing::FakePlatform fp;
  EXPECT_EQ(width_report(*st, fp.pf), 0);
  EXPECT_EQ(fp.term.screen(), "");
  EXPECT_FALSE(std::ifstream("gamma.csv").good());
}

}  // namespace
}  // namespace zarpel
