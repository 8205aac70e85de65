// The marginal likelihood against exact answers: a linear model in closed form, a
// nonlinear peak by direct quadrature, the coverage of the reported error over seeds;
// the bridge alone on a target of known normalisation; the lines of the summary and
// the comparison of runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "run_setup.h"
#include "scratch.h"
#include "app/app.h"
#include "posterior/evidence.h"
#include "posterior/posterior.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::ScratchDir;
using testing::get_file;
using testing::put_file;

struct Point {
  double x, y, s;
};

// The data and the reference values come from tests/posterior/evidence_reference.py
// (numpy/scipy, not this program): the quadratic's ln Z from the closed form of a
// linear model with Gaussian errors, ln L_max + (k/2) ln 2 pi + 1/2 ln det Sigma -
// sum ln(max - min), with the limits [-50, 50] of all three coefficients; the peak's
// ln Z by Simpson quadrature on a 1601 x 1601 grid, area uniform on [0, 30] and width
// uniform in log10 on [0.2, 5].
constexpr Point kQuadratic[] = {
    {0.0, 1.470189, 0.2},
    {0.1, 1.359282, 0.3},
    {0.2, 0.994679, 0.4},
    {0.3, 1.380101, 0.2},
    {0.4, 1.025245, 0.3},
    {0.5, 1.421701, 0.4},
    {0.6, 1.116763, 0.2},
    {0.7, 1.433884, 0.3},
    {0.8, 0.397681, 0.4},
    {0.9, 1.108918, 0.2},
    {1.0, 1.187478, 0.3},
    {1.1, 1.320443, 0.4},
    {1.2, 1.172625, 0.2},
    {1.3, 1.523576, 0.3},
    {1.4, 1.827115, 0.4},
    {1.5, 1.425270, 0.2},
    {1.6, 0.996491, 0.3},
    {1.7, 0.582768, 0.4},
    {1.8, 1.036645, 0.2},
    {1.9, 1.948783, 0.3},
    {2.0, 1.371630, 0.4},
    {2.1, 1.112885, 0.2},
    {2.2, 1.585570, 0.3},
    {2.3, 0.828062, 0.4},
    {2.4, 0.935079, 0.2},
    {2.5, 1.241066, 0.3},
    {2.6, 1.238225, 0.4},
    {2.7, 0.765187, 0.2},
    {2.8, 0.888806, 0.3},
    {2.9, 0.329869, 0.4},
};
constexpr double kLnZQuadratic = -25.532420;
constexpr Point kPeak[] = {
    {-5.00, 0.349691, 0.30},
    {-4.75, -0.231188, 0.35},
    {-4.50, -0.071534, 0.30},
    {-4.25, 0.349498, 0.35},
    {-4.00, -0.172229, 0.30},
    {-3.75, 0.240267, 0.35},
    {-3.50, -0.416911, 0.30},
    {-3.25, 0.017971, 0.35},
    {-3.00, -0.184038, 0.30},
    {-2.75, 0.078834, 0.35},
    {-2.50, 0.357079, 0.30},
    {-2.25, 0.762306, 0.35},
    {-2.00, 0.796239, 0.30},
    {-1.75, 0.875463, 0.35},
    {-1.50, 1.354913, 0.30},
    {-1.25, 1.475612, 0.35},
    {-1.00, 2.655232, 0.30},
    {-0.75, 2.870872, 0.35},
    {-0.50, 3.209846, 0.30},
    {-0.25, 3.593430, 0.35},
    {0.00, 4.290040, 0.30},
    {0.25, 3.883294, 0.35},
    {0.50, 3.012656, 0.30},
    {0.75, 3.017942, 0.35},
    {1.00, 1.818451, 0.30},
    {1.25, 1.832506, 0.35},
    {1.50, 1.497464, 0.30},
    {1.75, 1.171147, 0.35},
    {2.00, 0.373734, 0.30},
    {2.25, 0.204031, 0.35},
    {2.50, 0.515513, 0.30},
    {2.75, -0.039371, 0.35},
    {3.00, 0.167225, 0.30},
    {3.25, 0.300035, 0.35},
    {3.50, 0.475472, 0.30},
    {3.75, 0.855505, 0.35},
    {4.00, 0.042942, 0.30},
    {4.25, 0.536415, 0.35},
    {4.50, -0.607477, 0.30},
    {4.75, -0.190448, 0.35},
    {5.00, -0.137337, 0.30},
};
constexpr double kLnZPeak = -17.167584;
// The same peak with the width of step kind p (prior proportional to 1/width^2).
constexpr double kLnZPeakKindP = -17.605834;
// The centre alone (area 10 and width 1 fixed) in an equality group with a parameter
// of narrower limits, [-0.02, 0.03] against its own [-0.5, 0.5]: adaptive quadrature
// over the limits both keep (over its own alone it would be -13.146465).
constexpr double kLnZCentreInGroup = -11.266524;
// The accuracy the estimate must reach on these runs.
constexpr double kNats = 0.05;

void write_data(const std::string& name, const Point* p, std::size_t n) {
  std::ofstream out(name);
  out.precision(17);
  for (std::size_t k = 0; k < n; ++k) out << p[k].x << " " << p[k].y << " " << p[k].s << "\n";
}

std::string head(const std::string& data, const std::string& out, int model, int npar, int ncycles) {
  std::ostringstream p;
  p << "'evidence' 0 1 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << data << " n 0 " << out << ".fit -10.0 10.0 " << model << " !function\n"
    << out << " chi.dat !outputfile\n"
    << "1.0 !T\n"
    << "0.0 !sigma column\n"
    << npar << " !npar\n"
    << ncycles << " " << ncycles / 10 << " !cycles\n"
    << "2 1 10.0 0.1 0.0 !varpar\n"
    << "0 !anneal\n"
    << "1 10.0 1.0 1.0 !schedule\n"
    << "0.3 !factor\n";
  return p.str();
}

const char* const kTail = "0 !groups\n0 !relations\n0 !contours\n0 !peaks\n";

// Model 100 with three free coefficients.
std::string quadratic_par(int ncycles) {
  std::string p = head("quad.dat", "quad.out", 100, 10, ncycles);
  p += "1 c0 a 1.0 0.1 -50 50\n2 c1 a 0.0 0.1 -50 50\n3 c2 a 0.0 0.1 -50 50\n";
  for (int k = 4; k <= 10; ++k) p += std::to_string(k) + " c" + std::to_string(k - 1) + " n 0.0 0.0 -1 1\n";
  return p + kTail;
}

// Model 101: one Gaussian, area (kind a) and width (kind l, uniform in log10) free.
std::string peak_par(int ncycles) {
  std::string p = head("peak.dat", "peak.out", 101, 12, ncycles);
  p += "1 b0 n 0.0 0.0 -1 1\n2 b1 n 0.0 0.0 -1 1\n3 b2 n 0.0 0.0 -1 1\n"
       "4 area a 8.0 0.5 0 30\n5 centre n 0.0 0.0 -1 1\n6 width l 1.5 0.05 0.2 5\n"
       "7 a2 n 0.0 0.0 -1 1\n8 c2 n 0.0 0.0 -1 1\n9 w2 n 1.0 0.0 0.5 2\n"
       "10 a3 n 0.0 0.0 -1 1\n11 c3 n 0.0 0.0 -1 1\n12 w3 n 1.0 0.0 0.5 2\n";
  return p + kTail;
}

// A chain of the par file from `seed`, then the estimate (in the working directory).
Evidence chain_and_estimate(const std::string& parfile, int seed) {
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, parfile);
  st->chain.rng.rluxgo(kLuxury, seed, 0, 0, fp.term.out());
  run_chain_with_files(*st, fp.pf);
  return estimate_evidence(*st, fp.pf, static_cast<std::uint64_t>(seed), st->stats.analyse());
}

TEST(Evidence, LinearModelMatchesTheClosedForm) {
  ScratchDir dir;
  write_data("quad.dat", kQuadratic, std::size(kQuadratic));
  put_file("quad.par", quadratic_par(60000));
  const Evidence e = chain_and_estimate("quad.par", kSeed);
  ASSERT_TRUE(e.applies) << e.why_not;
  EXPECT_EQ(e.dims, 3);
  EXPECT_NEAR(e.lnz, kLnZQuadratic, kNats) << "se " << e.se;
  EXPECT_LT(e.se, kNats);
  EXPECT_TRUE(e.untrusted.empty()) << e.untrusted;
}

TEST(Evidence, GaussianPeakMatchesQuadrature) {
  ScratchDir dir;
  write_data("peak.dat", kPeak, std::size(kPeak));
  put_file("peak.par", peak_par(60000));
  const Evidence e = chain_and_estimate("peak.par", kSeed);
  ASSERT_TRUE(e.applies) << e.why_not;
  EXPECT_EQ(e.dims, 2);
  EXPECT_NEAR(e.lnz, kLnZPeak, kNats) << "se " << e.se;
}

// The prior of the other step kinds and of an ordering relation. Kind p: the prior
// 1/x^2 its chain samples. A relation c0 >= c2 between coefficients with the same
// limits keeps half of the box; far from the posterior (c0 - c2 is 1.3 +- 0.15), it
// only halves the prior volume: ln Z rises by ln 2.
TEST(Evidence, PriorsOfStepKindsAndOrderingRelations) {
  ScratchDir dir;
  write_data("quad.dat", kQuadratic, std::size(kQuadratic));
  write_data("peak.dat", kPeak, std::size(kPeak));
  struct Case {
    const char* what;
    std::string par;
    const char* from;
    const char* to;
    double lnz;
  } cases[] = {
      {"width of kind p", peak_par(60000), "6 width l", "6 width p", kLnZPeakKindP},
      {"relation c0 >= c2", quadratic_par(60000), "0 !relations", "1 !relations\n1 3", kLnZQuadratic + std::log(2.0)},
  };
  for (Case& c : cases) {
    c.par.replace(c.par.find(c.from), std::string(c.from).size(), c.to);
    put_file("case.par", c.par);
    const Evidence e = chain_and_estimate("case.par", kSeed);
    ASSERT_TRUE(e.applies) << c.what << ": " << e.why_not;
    EXPECT_NEAR(e.lnz, c.lnz, kNats) << c.what << ", se " << e.se;
  }
}

// Regression: ln Z once took the prior over the limits of the group's first member
// alone while the chain keeps every member's limits (1.9 nats too low here, no
// warning), and the at-limit rule read only the member's own limits.
TEST(Evidence, EqualityGroupPriorIsTheIntersectionOfItsMembersLimits) {
  ScratchDir dir;
  write_data("peak.dat", kPeak, std::size(kPeak));
  std::string par = peak_par(60000);
  const std::pair<const char*, const char*> edits[] = {
      {"4 area a 8.0 0.5 0 30", "4 area n 10.0 0.0 0 30"},
      {"5 centre n 0.0 0.0 -1 1", "5 centre n 0.0 0.01 -0.5 0.5"},
      {"6 width l 1.5 0.05 0.2 5", "6 width n 1.0 0.0 0.2 5"},
      {"8 c2 n 0.0 0.0 -1 1", "8 c2 n 0.0 0.0 -0.02 0.03"},
      {"0 !groups", "1 !groups\n2 5 8"},
  };
  for (auto [from, to] : edits) par.replace(par.find(from), std::string(from).size(), to);
  put_file("group.par", par);
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "group.par");
  st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fp.term.out());
  run_chain_with_files(*st, fp.pf);
  const std::vector<ParStat> stats = st->stats.analyse();
  const Evidence e = estimate_evidence(*st, fp.pf, kSeed, stats);
  ASSERT_TRUE(e.applies) << e.why_not;
  EXPECT_EQ(e.dims, 1);
  EXPECT_NEAR(e.lnz, kLnZCentreInGroup, kNats) << "se " << e.se;

  // Without the group the centre is -0.029 +- 0.044: over [-0.02, 0.03] the posterior
  // is nearly flat, and a flat one lies against both limits (its quantiles 0.026 of
  // the interval from them); by its own limits [-0.5, 0.5] it lies against neither.
  ASSERT_EQ(stats.size(), 1u);
  const LimitSides at = at_limits(st->setup, stats[0]);
  EXPECT_TRUE(at.lower);
  EXPECT_TRUE(at.upper);
  EXPECT_FALSE(at_lower_limit(stats[0], -0.5) || at_upper_limit(stats[0], 0.5));
  EXPECT_EQ(at.limits.lo, -0.02);
  EXPECT_EQ(at.limits.hi, 0.03);
  EXPECT_NE(e.untrusted.find("centre lies against its lower limit"), std::string::npos) << e.untrusted;
}

// A tempered run (8 rungs) of the quadratic: both estimates, bridge sampling on the
// bottom rung's chain and stepping stones over the ladder, against the closed form,
// each within its reported error; the summary shows them side by side.
TEST(Evidence, TemperedRunGivesBothEstimates) {
  ScratchDir dir;
  write_data("quad.dat", kQuadratic, std::size(kQuadratic));
  std::string par = quadratic_par(60000);
  const std::string from = "2 1 10.0 0.1 0.0 !varpar";
  par.replace(par.find(from), from.size(), "3 1 10.0 0.1 8 !varpar");
  put_file("tempered.par", par);
  const Evidence e = chain_and_estimate("tempered.par", kSeed);
  ASSERT_TRUE(e.applies) << e.why_not;
  ASSERT_TRUE(e.stones);
  EXPECT_EQ(e.rungs, 8);
  EXPECT_NEAR(e.lnz, kLnZQuadratic, std::max(kNats, 4.0 * e.se)) << "se " << e.se;
  EXPECT_NEAR(e.lnz_stones, kLnZQuadratic, 4.0 * e.se_stones + 0.02) << "se " << e.se_stones;
  EXPECT_LT(e.se_stones, 0.5);
  std::ostringstream out;
  write_evidence_lines(out, e);
  EXPECT_NE(out.str().find("ln Z by stepping stones over the 8 rungs of the ladder: "), std::string::npos)
      << out.str();
}

// Over 20 seeds the error reported covers the true error: |ln Z - exact| <= 2 se in
// at least 16 runs (a 95 % interval misses in 1 of 20 on average), and the errors are
// not all far inside it (an error bar inflated tenfold would cover every time).
TEST(Evidence, ReportedErrorCoversTheTrueErrorOverSeeds) {
  ScratchDir dir;
  write_data("quad.dat", kQuadratic, std::size(kQuadratic));
  put_file("quad.par", quadratic_par(12000));
  int covered = 0;
  double worst = 0.0;
  std::ostringstream log;
  for (int k = 0; k < 20; ++k) {
    const int seed = 1000 + 17 * k;
    const Evidence e = chain_and_estimate("quad.par", seed);
    ASSERT_TRUE(e.applies) << e.why_not;
    const double z = std::fabs(e.lnz - kLnZQuadratic) / e.se;
    covered += z <= 2.0 ? 1 : 0;
    worst = std::max(worst, z);
    log << seed << ": " << e.lnz << " +- " << e.se << " (" << z << " se)\n";
  }
  EXPECT_GE(covered, 16) << log.str();
  EXPECT_GT(worst, 0.5) << log.str();
}

// The bridge alone: q = e^3 N(0, 1) from independent draws, a proposal N(0.3, 1.4^2)
// that fits it only roughly. ln Z = 3 within four of its reported errors.
TEST(Evidence, BridgeFindsAKnownNormalisation) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> normal;
  const auto ln_n = [](double x, double m, double s) {
    return -0.5 * ((x - m) / s) * ((x - m) / s) - std::log(s) - 0.5 * std::log(2 * 3.141592653589793);
  };
  std::vector<double> l1(4000), l2(4000);
  for (double& l : l1) {
    const double x = normal(gen);
    l = 3.0 + ln_n(x, 0.0, 1.0) - ln_n(x, 0.3, 1.4);
  }
  for (double& l : l2) {
    const double x = 0.3 + 1.4 * normal(gen);
    l = 3.0 + ln_n(x, 0.0, 1.0) - ln_n(x, 0.3, 1.4);
  }
  const bridge::Result r = bridge::optimal(l1, l2);
  ASSERT_TRUE(r.converged);
  EXPECT_NEAR(r.lnz, 3.0, 4.0 * std::sqrt(r.re2));
  EXPECT_LT(std::sqrt(r.re2), 0.03);
  EXPECT_NEAR(r.tau_f2, 1.0, 0.5);  // independent draws
}

// The end of a whole run: ln Z on the screen (in the result block), in the output file (read back as
// --compare reads it) and in chainstat.dat's header after its other comment lines.
TEST(Evidence, EndOfRunReportsLnZEverywhere) {
  ScratchDir dir;
  write_data("peak.dat", kPeak, std::size(kPeak));
  put_file("peak.par", peak_par(30000));
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "peak.par"}), 0) << fp.term.screen();
  EXPECT_NE(fp.term.screen().find(" Marginal likelihood: ln Z "), std::string::npos) << fp.term.screen();
  const EvidenceRecord r = read_evidence_record("peak.out");
  ASSERT_TRUE(r.why_not.empty()) << r.why_not;
  EXPECT_NEAR(r.lnz, kLnZPeak, 2 * kNats);
  EXPECT_EQ(r.data.size(), 16u);
  const std::string stat = get_file("chainstat.dat");
  const std::size_t lnz = stat.find("# ln Z = ");
  ASSERT_NE(lnz, std::string::npos) << stat;
  EXPECT_LT(stat.find("# tau_int in cycles"), lnz);
  EXPECT_LT(lnz, stat.find("#name"));
}

// Runs whose chain does not sample the posterior say so, and give no number.
TEST(Evidence, OtherTemperatureOrAnnealingDoesNotApply) {
  ScratchDir dir;
  write_data("peak.dat", kPeak, std::size(kPeak));
  struct Case {
    const char* from;
    const char* to;
    const char* why;
  } cases[] = {
      {"1.0 !T", "2.0 !T", "to the power 1/(T nfunfit) = 0.5"},
      {"0 !anneal", "1 !anneal", "annealing"},
  };
  for (const Case& c : cases) {
    std::string par = peak_par(4000);
    par.replace(par.find(c.from), std::string(c.from).size(), c.to);
    put_file("peak.par", par);
    const Evidence e = chain_and_estimate("peak.par", kSeed);
    EXPECT_FALSE(e.applies) << c.to;
    EXPECT_NE(e.why_not.find(c.why), std::string::npos) << e.why_not;
    std::ostringstream out;
    write_evidence_lines(out, e);
    EXPECT_EQ(out.str().rfind(" ln Z does not apply: ", 0), 0u) << out.str();
  }
}

// --compare: Bayes factors and probabilities of runs on the same data; refusals.
TEST(Evidence, CompareListsProbabilitiesAndRefusesOtherData) {
  ScratchDir dir;
  const auto run_file = [](const std::string& name, double lnz, double se, std::uint64_t data, bool apply) {
    Evidence e;
    e.computed = true;
    e.applies = apply;
    e.why_not = apply ? "" : "with annealing the temperature changes";
    e.lnz = lnz;
    e.se = se;
    e.dims = 3;
    e.data_id = data;
    e.npoints = 40;
    std::ofstream out(name);
    out << "par file lines\n";
    write_evidence_lines(out, e);
    out << "curves\n";
  };
  run_file("one.out", -120.0, 0.02, 0xabcULL, true);
  run_file("two.out", -100.0, 0.03, 0xabcULL, true);
  run_file("three.out", -102.0, 0.03, 0xabcULL, true);
  run_file("other.out", -90.0, 0.03, 0xabdULL, true);
  run_file("annealed.out", 0.0, 0.0, 0xabcULL, false);
  // What cannot be compared (each once gave a confident table with exit status 0).
  run_file("copy.out", -100.0, 0.03, 0xabcULL, true);  // two.out copied: one run twice
  run_file("nan.out", std::numeric_limits<double>::quiet_NaN(), 0.03, 0xabcULL, true);
  run_file("inf.out", std::numeric_limits<double>::infinity(), 0.03, 0xabcULL, true);
  run_file("infse.out", -101.0, std::numeric_limits<double>::infinity(), 0xabcULL, true);
  std::filesystem::create_symlink("two.out", "link.out");

  std::ostringstream out;
  const std::vector<std::string> same = {"one.out", "two.out", "three.out"};
  ASSERT_EQ(compare_runs(same, out), 0) << out.str();
  // P = e^(ln Z) / sum: two 1/(1 + e^-2 + e^-20), three e^-2 times that.
  const std::string table = out.str();
  EXPECT_NE(table.find("two.out        -100.0000   0.0300         0.0000   0.0000       0.8808\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("three.out      -102.0000   0.0300        -2.0000   0.0424       0.1192\n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("one.out        -120.0000   0.0200       -20.0000   0.0361    1.815e-09\n"), std::string::npos)
      << table;

  // The same from the command line, with its exit status.
  {
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "--compare", "one.out", "two.out", "three.out"}), 0);
    EXPECT_EQ(fp.term.screen(), table);
    FakePlatform refused;
    EXPECT_EQ(run_program(*st, refused.pf, {"ZARPEL", "--compare", "one.out", "other.out"}), 1);
  }

  struct Refusal {
    std::vector<std::string> files;
    const char* says;
  } refusals[] = {
      {{"one.out", "other.out"}, "other data"},
      {{"one.out", "annealed.out"}, "ln Z does not apply"},
      {{"one.out", "missing.out"}, "cannot be opened"},
      {{"one.out"}, "at least two"},
      {{"two.out", "one.out", "two.out"}, "two.out is the same file as two.out"},
      {{"two.out", "./two.out"}, "./two.out is the same file as two.out"},
      {{"two.out", "link.out"}, "link.out is the same file as two.out"},
      {{"two.out", "copy.out"}, "copy.out holds the same run as two.out"},
      {{"one.out", "nan.out"}, "nan.out: its ln Z is NaN"},
      {{"inf.out", "one.out"}, "inf.out: its ln Z is inf"},
      {{"one.out", "infse.out"}, "infse.out: its ln Z is -101 +- inf"},
  };
  for (const Refusal& r : refusals) {
    std::ostringstream o;
    EXPECT_EQ(compare_runs(r.files, o), 1) << r.says;
    EXPECT_NE(o.str().find(r.says), std::string::npos) << o.str();
  }
}

// --compare and a tempered run's two estimates: it takes the better-founded one and
// says which (the stepping stones when bridge sampling is not to be trusted or has the
// larger error), and marks a run whose two estimates disagree.
TEST(Evidence, CompareTakesTheBetterFoundedOfATemperedRunsTwoEstimates) {
  ScratchDir dir;
  const auto run_file = [](const std::string& name, double lnz, double se, const std::string& untrusted,
                           double lnz_stones, double se_stones) {
    Evidence e;
    e.computed = true;
    e.applies = true;
    e.lnz = lnz;
    e.se = se;
    e.untrusted = untrusted;
    e.dims = 3;
    e.data_id = 0xabcULL;
    e.npoints = 40;
    e.stones = lnz_stones == lnz_stones;
    e.rungs = 6;
    e.lnz_stones = lnz_stones;
    e.se_stones = se_stones;
    std::ofstream out(name);
    out << "par file lines\n";
    write_evidence_lines(out, e);
    out << "curves\n";
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  run_file("plain.out", -103.0, 0.02, "", none, none);
  run_file("bridge.out", -100.0, 0.03, "", -100.01, 0.05);
  run_file("stones.out", -100.0, 0.03, "only 21.3 effective posterior states (at least 100)", -100.04, 0.05);
  run_file("wider.out", -100.0, 0.08, "", -100.02, 0.05);
  run_file("apart.out", -100.0, 0.01, "", -101.0, 0.02);
  const struct {
    const char* run;
    const char* row;   // its ln Z and error in the table
    const char* says;  // the line that names the estimate
  } cases[] = {
      {"bridge.out", "-100.0000   0.0300 ",
       "bridge.out: a tempered run; ln Z by bridge sampling (its error is the smaller; stepping stones gave "
       "-100.0100 +- 0.0500)\n"},
      {"stones.out", "-100.0400   0.0500 ",
       "stones.out: a tempered run; ln Z by stepping stones over its ladder"},
      {"wider.out", "-100.0200   0.0500 ", "wider.out: a tempered run; ln Z by stepping stones"},
      {"apart.out", "-100.0000   0.0100 ", "; the two estimates disagree\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    std::ostringstream out;
    const std::vector<std::string> runs = {"plain.out", c.run};
    ASSERT_EQ(compare_runs(runs, out), 0) << out.str();
    const std::string text = out.str();
    const std::size_t at = text.find("\n" + std::string(c.run) + " ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string row = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    EXPECT_NE(row.find(c.row), std::string::npos) << row;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    const bool marked = row.ends_with("  *");
    EXPECT_EQ(marked, std::string(c.run) == "apart.out") << out.str();
    EXPECT_EQ(out.str().find("plain.out: a tempered run"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace zarpel
