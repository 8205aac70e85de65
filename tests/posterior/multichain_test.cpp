// Several chains of one fit together: the multi-chain effective sample size and the
// pooled chain statistics, against figures computed without the program by
// tests/posterior/multichain_reference.py (numpy and scipy, from the formulas of
// Vehtari et al. 2021, autocovariances summed directly instead of by FFT).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "posterior/chainstat.h"
#include "posterior/rhat.h"

namespace zarpel {
namespace {

using chainstat::multi_chain_ess;
using Chains = std::vector<std::vector<double>>;

// The AR(1) chains of the reference script: v <- phi v + (u - 0.5), u from the integer
// generator x <- (1103515245 x + 12345) mod 2^31 started at 2026 + m, chain m shifted
// by shift * m.
Chains ar1_chains(int count, int n, double phi, double shift) {
  Chains out;
  for (int m = 0; m < count; ++m) {
    std::uint64_t x = 2026 + static_cast<std::uint64_t>(m);
    double v = 0.0;
    std::vector<double> c;
    for (int t = 0; t < n; ++t) {
      x = (1103515245ULL * x + 12345ULL) % 2147483648ULL;
      const double u = static_cast<double>(x) / 2147483648.0;
      v = phi * v + (u - 0.5);
      c.push_back(v + shift * m);
    }
    out.push_back(c);
  }
  return out;
}

TEST(MultiChainEss, MatchesTheReference) {
  struct Case {
    const char* what;
    Chains chains;
    double ess;  // NaN: none
  };
  std::vector<double> antithetic;
  for (int t = 0; t < 20; ++t) antithetic.push_back(t % 2 == 0 ? 1.0 : -1.0);
  const Case cases[] = {
      {"three shifted AR(1) chains of 40", ar1_chains(3, 40, 0.6, 0.3), 8.530673334950416},
      {"two slow chains of 61 (odd: middle draw left out)", ar1_chains(2, 61, 0.9, 0.0), 4.1768897039241804},
      // tau would be below zero: held at 1 / log10(20), the ESS at 20 log10(20).
      {"antithetic chain", {antithetic}, 26.020599913279625},
      {"no spread", {std::vector<double>(10, 1.0), std::vector<double>(10, 1.0)}, NAN},
      {"halves shorter than 4", {{1, 2, 3, 4, 5, 6, 7}}, NAN},
      {"no chain", {}, NAN},
  };
  for (const Case& c : cases) {
    const double ess = multi_chain_ess(c.chains);
    if (std::isnan(c.ess))
      EXPECT_TRUE(std::isnan(ess)) << c.what << ": " << ess;
    else
      EXPECT_NEAR(ess, c.ess, 1e-11 * c.ess) << c.what;
  }
  // A longer chain is cut to the shortest, as the R-hat cuts it.
  Chains longer = ar1_chains(3, 40, 0.6, 0.3);
  longer[1].push_back(99.0);
  EXPECT_EQ(multi_chain_ess(longer), multi_chain_ess(ar1_chains(3, 40, 0.6, 0.3)));
}

// Three chains of 50 cycles, the first 10 the burn-in (a value far off, which must not
// count), then the reference's AR(1) chains; pooled, their figures are those of all
// 120 draws together and across the chains.
TEST(PooledChainStats, FiguresOfAllChainsTogether) {
  const Chains draws = ar1_chains(3, 40, 0.6, 0.3);
  const int ip[] = {4};
  std::vector<ChainStats> chains(3);
  for (std::size_t m = 0; m < chains.size(); ++m) {
    chains[m].start(ip, 50);
    ChainStats::Values par;
    for (int c = 1; c <= 50; ++c) {
      par(4) = c <= 10 ? 100.0 + c : draws[m][static_cast<std::size_t>(c - 11)];
      chains[m].cycle(c, par, 2.0 * c);
    }
  }
  const ChainStats* list[] = {&chains[0], &chains[1], &chains[2]};
  const ChainStats pooled = ChainStats::pooled(list);
  EXPECT_EQ(pooled.chains(), 3u);
  EXPECT_EQ(chains[0].chains(), 1u);
  EXPECT_EQ(pooled.burnin(), 10);
  EXPECT_EQ(pooled.cycles_used(), 120);
  ASSERT_EQ(pooled.rows_used(), 120u);
  // Chain after chain, in the order given, with their misfits.
  EXPECT_EQ(pooled.row(0)[0], draws[0][0]);
  EXPECT_EQ(pooled.row(40)[0], draws[1][0]);
  EXPECT_EQ(pooled.row(119)[0], draws[2][39]);
  EXPECT_EQ(pooled.row_misfit(40), 22.0);

  const std::vector<ParStat> s = pooled.analyse();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].ip, 4);
  constexpr double kTol = 1e-12;
  EXPECT_NEAR(s[0].mean, 0.32896351336338026, kTol);
  EXPECT_NEAR(s[0].sd, 0.42440002945014482, kTol);
  const double q[] = {-0.41111361081137016, -0.099008253093865448, 0.33452048987825383, 0.78642486559267888,
                      1.0845547171670522};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(s[0].q[static_cast<std::size_t>(j)], q[j], kTol) << j;
  EXPECT_NEAR(s[0].ess, 8.530673334950416, 1e-11);
  EXPECT_NEAR(s[0].tau, 120.0 / 8.530673334950416, 1e-10);
  // The larger of the reference's bulk (1.2882...) and folded (1.0190...) R-hat.
  EXPECT_NEAR(s[0].rhat, 1.2882397911298225, 1e-13);
}

// A chain stopped inside its burn-in has no weighted sums: the pooled mean and sd then
// come from the states kept, and a parameter that never moved has no ESS or R-hat.
TEST(PooledChainStats, ChainStoppedEarlyAndParameterThatNeverMoved) {
  const int ip[] = {1, 2};
  ChainStats a, b;
  a.start(ip, 100);
  b.start(ip, 100);
  ChainStats::Values par;
  par(2) = 5.0;
  for (int c = 1; c <= 100; ++c) {
    par(1) = c % 7;
    a.cycle(c, par);
    if (c <= 15) b.cycle(c, par);  // stopped at cycle 15, inside the burn-in of 20
  }
  const ChainStats* list[] = {&a, &b};
  const std::vector<ParStat> s = ChainStats::pooled(list).analyse();
  ASSERT_EQ(s.size(), 2u);
  // a keeps cycles 21..100, b the last 12 of its 15 (burn-in 3).
  double sum = 0.0, n = 0.0;
  for (int c = 21; c <= 100; ++c, ++n) sum += c % 7;
  for (int c = 4; c <= 15; ++c, ++n) sum += c % 7;
  EXPECT_NEAR(s[0].mean, sum / n, 1e-12);
  EXPECT_EQ(s[1].mean, 5.0);
  EXPECT_EQ(s[1].sd, 0.0);
  EXPECT_TRUE(std::isnan(s[1].ess));
  EXPECT_TRUE(std::isnan(s[1].rhat));
}

}  // namespace
}  // namespace zarpel
