// R-hat across chains against a direct implementation: the reference values come from
// a few lines of numpy with scipy.stats.rankdata and scipy.stats.norm.ppf written from
// the formulas of Vehtari et al. (2021) (split halves, pooled ranks, normal scores
// (r - 3/8) / (S + 1/4), folding about the median of all draws). And `ZARPEL --rhat`
// on chain files: chains of one distribution pass, a shifted chain is caught.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "posterior/rhat.h"
#include "scratch.h"

namespace zarpel {
namespace {

using chainstat::normal_quantile;
using chainstat::rank_rhat;

TEST(RankRhat, NormalQuantileMatchesScipy) {
  struct Case {
    double p, x;
  };
  // scipy.stats.norm.ppf(p)
  const Case cases[] = {{1e-300, -37.0470962993612},   {1e-10, -6.361340902404056}, {0.001, -3.090232306167813},
                        {0.02425, -1.972961051311885}, {0.16, -0.994457883209753},  {0.5, 0.0},
                        {0.84, 0.994457883209753},     {0.975, 1.959963984540054},  {0.999999, 4.753424308817087}};
  for (const Case& c : cases) EXPECT_NEAR(normal_quantile(c.p), c.x, 4e-15 * std::fmax(1.0, std::fabs(c.x))) << c.p;
  EXPECT_EQ(normal_quantile(0.0), -INFINITY);
  EXPECT_EQ(normal_quantile(1.0), INFINITY);
  EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
}

TEST(RankRhat, RanksShareTies) {
  const std::vector<double> x = {3.0, 1.0, 3.0, 2.0, 3.0};
  EXPECT_EQ(chainstat::ranks(x), (std::vector<double>{4.0, 1.0, 4.0, 2.0, 4.0}));
}

TEST(RankRhat, MatchesADirectImplementation) {
  struct Case {
    std::vector<std::vector<double>> chains;
    double bulk, tail;
  };
  std::vector<double> b1, b2;
  for (int k = 0; k < 10; ++k) {
    b1.push_back(0.1 * k);
    b2.push_back(0.1 * k + 0.5);
  }
  const Case cases[] = {
      // Two chains of odd length (the middle draw is left out), ties in the second.
      {{{1, 3, 2, 5, 4, 7, 6, 9, 8}, {2.5, 2, 3.5, 1, 6.5, 4, 3, 5, 2}}, 1.5703127262005743, 1.384089423664741},
      // Three chains, two of them trending.
      {{b1, b2, {1, 1, 2, 2, 3, 0.5, 0.2, 0.9, 0.4, 0.7}}, 2.213771038199499, 1.4943940059514977},
      // One chain alone: its two halves.
      {{{1, 3, 2, 5, 4, 7, 6, 9, 8}}, 2.0596821006296673, 0.8726274277279351},
  };
  for (const Case& c : cases) {
    const chainstat::RankRhat r = rank_rhat(c.chains);
    EXPECT_NEAR(r.bulk, c.bulk, 1e-13);
    EXPECT_NEAR(r.tail, c.tail, 1e-13);
    EXPECT_EQ(r.rhat, std::fmax(r.bulk, r.tail));
    EXPECT_NEAR(r.rhat, std::fmax(c.bulk, c.tail), 1e-13);
  }
  // No spread, or too short: no figure.
  EXPECT_TRUE(std::isnan(rank_rhat(std::vector<std::vector<double>>{{2, 2, 2, 2}, {2, 2, 2, 2}}).rhat));
  EXPECT_TRUE(std::isnan(rank_rhat(std::vector<std::vector<double>>{{1, 2, 3}}).rhat));
}

// A chain file as the chain driver writes it: header, then step, chi, p1, p2, chi1.
void write_chain(const std::string& name, double shift, unsigned seed,
                 const std::string& header = "#step chi       tau      beta      chi1") {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ofstream out(name);
  out << header << "\n";
  for (int c = 1; c <= 2000; ++c) {
    char line[160];
    std::snprintf(line, sizeof line, "%12d  %15.6E%15.6E%15.6E%15.6E\n", c, 1.0, 3.0 + 0.1 * normal(gen) + shift,
                  0.7, 1.0);
    out << line;
  }
}

TEST(RankRhat, ReportOnChainFiles) {
  testing::ScratchDir dir;
  write_chain("a.dat", 0.0, 1);
  write_chain("b.dat", 0.0, 2);
  write_chain("c.dat", 0.5, 3);  // a chain stuck elsewhere
  std::ostringstream good, bad, missing, one;
  const std::vector<std::string> ab = {"a.dat", "b.dat"}, abc = {"a.dat", "b.dat", "c.dat"};
  EXPECT_EQ(rhat_report(ab, good), 0);
  EXPECT_NE(good.str().find("R-hat across 2 chains"), std::string::npos) << good.str();
  EXPECT_NE(good.str().find("\n tau "), std::string::npos) << good.str();
  EXPECT_EQ(good.str().find("beta"), std::string::npos);  // fixed: not listed
  EXPECT_NE(good.str().find("1600 records of each after a 20 % burn-in"), std::string::npos) << good.str();
  EXPECT_NE(good.str().find(" Converged"), std::string::npos) << good.str();
  EXPECT_EQ(rhat_report(abc, bad), 0);
  EXPECT_NE(bad.str().find(" NOT converged: 1 parameter"), std::string::npos) << bad.str();
  const std::vector<std::string> gone = {"a.dat", "nothere.dat"}, single = {"a.dat"};
  EXPECT_EQ(rhat_report(gone, missing), 1);
  EXPECT_NE(missing.str().find("nothere.dat"), std::string::npos);
  EXPECT_EQ(rhat_report(single, one), 1);
}

// The function misfits are the chi1..chiN that end the header: a parameter named
// chi1 (as a chain file written before the names were made unique may hold) is a
// parameter. It was once taken for a misfit, and --rhat then judged the wrong columns.
TEST(RankRhat, ParameterNamedLikeAMisfitColumn) {
  testing::ScratchDir dir;
  const struct {
    std::string header;
    std::string shown;  // the moving parameter's row
  } cases[] = {
      {"#step chi chi1 beta chi1", "\n chi1 "},
      {"#step chi chi1_1    beta      chi1", "\n chi1_1 "},
      {"#step chi chi2 chi1 chi1", "\n chi2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    write_chain("a.dat", 0.0, 1, c.header);
    write_chain("b.dat", 0.0, 2, c.header);
    std::ostringstream out;
    const std::vector<std::string> ab = {"a.dat", "b.dat"};
    EXPECT_EQ(rhat_report(ab, out), 0) << out.str();
    EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" Converged"), std::string::npos) << out.str();
  }
}

// What cannot be compared is refused with a message and status 1 (each once gave
// "Converged" with status 0): one file twice under any name, two runs with the same
// seed (identical chains), a chain file without records.
TEST(RankRhat, RefusesChainsThatCannotBeCompared) {
  testing::ScratchDir dir;
  write_chain("a.dat", 0.0, 1);
  write_chain("b.dat", 0.0, 2);
  write_chain("same_seed.dat", 0.0, 1);
  std::ofstream("empty.dat") << "#step chi       tau      beta      chi1\n";
  std::filesystem::create_symlink("a.dat", "link.dat");
  const struct {
    std::vector<std::string> files;
    const char* says;
  } cases[] = {
      {{"a.dat", "b.dat", "a.dat"}, "a.dat is the same file as a.dat"},
      {{"a.dat", "./a.dat"}, "./a.dat is the same file as a.dat"},
      {{"b.dat", "link.dat", "a.dat"}, "a.dat is the same file as link.dat"},
      {{"a.dat", "b.dat", "same_seed.dat"}, "the chains of same_seed.dat and a.dat are identical"},
      {{"a.dat", "empty.dat"}, "the chain file empty.dat holds no records"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(rhat_report(c.files, out), 1) << c.says;
    EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Converged"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace zarpel
