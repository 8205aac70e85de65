// Parallel tempering (varpar 3): a posterior with two equal, separated modes whose
// labels are free is sampled in both, each half of the time; the single chain started
// in one of them stays there. A rerun gives the same chain bit for bit, and the screen
// names the rungs, the ladder and the exchange rates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "sampler/fixture.h"
#include "sampler/sampler.h"
#include "sampler/tempering.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::one_point_state;
using testing::set_fitted;

// Two Gaussian lines of area 1 and width 0.4 at -1.5 and +1.5 (model 101: background,
// then area, centre and width of three lines), 17 noise-free points with sigma 0.2.
// The centres c1 (parameter 5) and c2 (8) are fitted on [-4, 4] with no ordering, so
// the posterior has two modes of equal mass, (c1, c2) = (-1.5, 1.5) and (1.5, -1.5),
// parted by a ridge whose misfit is about a hundred above theirs (e^-50 at T = 1).
std::unique_ptr<RunState> two_modes(int varpar, int rungs, int ncycles) {
  auto st = one_point_state(12);
  FitSetup& s = st->setup;
  s.fn(1).opfit = 101;
  CurveData& d = st->data;
  d.ndatin(1) = 17;
  const auto line = [](double x, double c) {
    const double w = 0.4;
    return std::exp(-0.5 * (x - c) * (x - c) / (w * w)) / (w * std::sqrt(2.0 * M_PI));
  };
  for (int k = 1; k <= 17; ++k) {
    const double x = -4.0 + 0.5 * (k - 1);
    d.xi(1, k) = x;
    d.yi(1, k) = line(x, -1.5) + line(x, 1.5);
    d.sigmae(1, k) = 0.2;
  }
  auto& p = s.p;
  const double start[] = {0, 0, 0, 1.0, -1.5, 0.4, 1.0, 1.5, 0.4, 0.0, 0.0, 1.0};
  for (int i = 1; i <= 12; ++i) p.par(i) = start[i - 1];
  for (int i : {5, 8}) {
    p.parmin(i) = -4.0;
    p.parmax(i) = 4.0;
    p.move(i) = 0.2;
  }
  set_fitted(*st, {5, 8});
  s.T = 1.0;
  s.varpar = varpar;
  s.notused = rungs;
  s.factor = 0.3;
  s.ncycles = ncycles;
  s.nwrite = 10000;
  return st;
}

// The share of the kept cycles in the mode c1 < c2, with its error from batch means.
class ModeShare final : public ChainObserver {
 public:
  static constexpr int kBatches = 40;
  explicit ModeShare(const RunState& st) : st_(st) {
    burnin_ = static_cast<int>(kBurnFraction * st.setup.ncycles);
    per_batch_ = (st.setup.ncycles - burnin_) / kBatches;
    batches_.assign(kBatches, 0.0);
  }
  void cycle() override {
    const auto& p = st_.setup.p;
    trace += p.par(5) * 1e3 + p.par(8);
    const int c = st_.chain.icycle;
    if (c <= burnin_) return;
    const int b = (c - burnin_ - 1) / per_batch_;
    if (b < kBatches && p.par(5) < p.par(8)) batches_[static_cast<std::size_t>(b)] += 1.0 / per_batch_;
  }
  void share(double& mean, double& se) const {
    mean = 0.0;
    for (double v : batches_) mean += v / kBatches;
    double ss = 0.0;
    for (double v : batches_) ss += (v - mean) * (v - mean);
    se = std::sqrt(ss / (kBatches - 1) / kBatches);
  }
  double trace = 0.0;  // a sum over the whole chain, for bit-for-bit comparisons

 private:
  const RunState& st_;
  int burnin_ = 0, per_batch_ = 1;
  std::vector<double> batches_;
};

struct Sampled {
  double share = 0.0, se = 0.0, trace = 0.0;
  std::string screen;
};

Sampled run(int varpar, int rungs, int seed) {
  auto st = two_modes(varpar, rungs, 200000);
  ModeShare watch(*st);
  FakePlatform fp;
  st->chain.rng.rluxgo(kLuxury, seed, 0, 0, fp.term.out());
  run_chain(*st, fp.pf, watch);
  Sampled r;
  watch.share(r.share, r.se);
  r.trace = watch.trace;
  r.screen = fp.term.screen();
  return r;
}

// The exchange rates of the screen line after the burn-in.
std::vector<double> rates_after_burnin(const std::string& screen) {
  std::vector<double> rates;
  const std::string line = "Parallel tempering after the burn-in:", key = "exchange rates between neighbours";
  const std::size_t at = screen.find(line);
  if (at == std::string::npos) return rates;
  std::size_t k = screen.find(key, at);
  if (k == std::string::npos) return rates;
  std::istringstream in(screen.substr(k + key.size(), screen.find_first_of(";\n", k) - k - key.size()));
  for (double v; in >> v;) rates.push_back(v);
  return rates;
}

TEST(Tempering, VisitsBothOfTwoEqualModesHalfTheTime) {
  const Sampled tempered = run(3, 8, kSeed);
  EXPECT_NEAR(tempered.share, 0.5, 4.5 * tempered.se) << "se " << tempered.se << "\n" << tempered.screen;
  EXPECT_LT(tempered.se, 0.05) << tempered.screen;  // it crossed many times
  // The ladder has evened out its exchange rates by the end of the burn-in (regression:
  // with a ten times shorter adaptation lag the rates still fell from rung to rung).
  const std::vector<double> rates = rates_after_burnin(tempered.screen);
  ASSERT_EQ(rates.size(), 7u) << tempered.screen;
  for (double r : rates) EXPECT_NEAR(r, rates[0], 0.1) << tempered.screen;
  // Two rungs, the bottom and the prior: exchanges with the prior are rare (its states
  // lie far up the misfit), so the crossings are the jumps by differences of archived
  // states, which carry the chain from one mode to the other.
  const Sampled two = run(3, 2, kSeed);
  EXPECT_NEAR(two.share, 0.5, 4.5 * two.se) << "se " << two.se << "\n" << two.screen;
  EXPECT_LT(two.se, 0.05) << two.screen;
  // The contrast: correlated steps alone, started in one mode, never leave it.
  const Sampled single = run(2, 1, kSeed);
  EXPECT_GT(single.share, 0.999);
}

TEST(Tempering, ARerunGivesTheSameChainAndTheScreenNamesTheLadder) {
  const Sampled a = run(3, 4, kSeed), b = run(3, 4, kSeed), other = run(3, 4, kSeed + 1);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.screen, b.screen);
  EXPECT_NE(a.trace, other.trace);
  EXPECT_NE(a.screen.find("Parallel tempering: 4 rungs at T = 1 4 16 inf"), std::string::npos) << a.screen;
  EXPECT_NE(a.screen.find("Parallel tempering after the burn-in: 4 rungs at T = 1 "), std::string::npos) << a.screen;
  EXPECT_NE(a.screen.find("exchange rates between neighbours"), std::string::npos) << a.screen;
  // The rates of the burn-in are shown after it (regression: they were reset first).
  EXPECT_EQ(a.screen.find("exchange rates between neighbours 0.000 0.000 0.000"), std::string::npos) << a.screen;
  EXPECT_NE(a.screen.find("Parallel tempering at the end: 4 rungs"), std::string::npos) << a.screen;
  EXPECT_NE(a.screen.find("; jumps taken per rung "), std::string::npos) << a.screen;
}

}  // namespace
}  // namespace zarpel
