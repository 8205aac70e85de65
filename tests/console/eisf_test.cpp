// The EISF of the QENS models from the chain statistics' store: its quantiles over the
// states after the burn-in, the screen lines, eisf.csv and the picture script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// the chain, not overwritten at its end) exactly when a model has an elastic line.
TEST(Eisf, FilesAreDeclaredOutputsOfModelsWithAnElasticLine) {
  const struct {
    std::vector<int> models;
    bool declared;
  } cases[] = {{{111, 112}, false}, {{111, 122}, true}, {{151}, true}, {{212}, true}, {{0, 110}, false}};
  for (const auto& c : cases) {
    auto st = std::make_unique<RunState>();
    for (std::size_t k = 0; k < c.models.size(); ++k) spectrum(*st, static_cast<int>(k) + 1, c.models[k], 0.5);
    std::vector<OutFile> v;
    declare_eisf_outputs(*st, v);
    std::vector<std::string> names;
    for (const OutFile& o : v) names.push_back(o.name);
    const std::vector<std::string> all = {"eisf.csv", "eisf.plt", "eisf.eps", "eisf.pdf", "eisf.png"};
    EXPECT_EQ(names, c.declared ? all : std::vector<std::string>{}) << c.models.back();
  }
}

}  // namespace
}  // namespace zarpel
