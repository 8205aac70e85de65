// A global fit samples the posterior only at T = 1 / n (the misfit is the mean
// chi-square over the n fitted functions). Checked against the closed form of a
// linear-Gaussian fit: n copies of one straight line, offset and slope shared, flat
// priors. Regression: the shipped global examples ran at T = 1 and reported intervals
// sqrt(n) too wide as 68 % and 95 % intervals without a word.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "posterior/posterior.h"

namespace zarpel {
namespace {

constexpr int kCopies = 3;      // fitted functions
constexpr int kPoints = 20;     // points per function, x = 0.5, 1.0, ... 10
constexpr double kSigma = 0.1;  // every point's error
constexpr double kLimit = 10.0;  // both parameters uniform in -10..10

double x_of(int k) { return 0.5 * k; }

std::string parfile(const std::string& temperature) {
  std::ostringstream p;
  p << "'global line' 0 1 " << kCopies << " !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n";
  for (int i = 1; i <= kCopies; ++i) p << "line.dat n 0 line" << i << ".fit 0.0 10.0 100\n";
  p << "g.out chi.dat !outputfile\n"
    << temperature << " !T\n";
  for (int i = 1; i <= kCopies; ++i) p << kSigma << " ";
  p << "!sigmas\n10 !npar\n60000 1000 !cycles\n"
    << "2 1 10.0 0.1 0.0 !varpar\n0 !anneal\n1 10.0 1.0 1.0 !schedule\n0.3 !factor\n"
    << "1 offset a 1.0 0.02 " << -kLimit << " " << kLimit << "\n"
    << "2 slope a 2.0 0.005 " << -kLimit << " " << kLimit << "\n";
  for (int k = 3; k <= 10; ++k) p << k << " p" << k << " n 0.0 0.0 -1 1\n";
  p << "0 !groups\n0 !relations\n0 !contours\n0 !peaks\n";
  return p.str();
}

// The closed form: with S0 = N, S1 = sum x, S2 = sum x^2 of one copy, the posterior of
// (offset, slope) over n copies is normal with covariance sigma^2 / n times the inverse
// of [[S0, S1], [S1, S2]]; the chain at temperature T samples it widened by sqrt(T n).
struct ClosedForm {
  double sd_offset, sd_slope, lnz;
};

ClosedForm closed_form() {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (int k = 1; k <= kPoints; ++k) {
    s0 += 1.0;
    s1 += x_of(k);
    s2 += x_of(k) * x_of(k);
  }
  const double det = s0 * s2 - s1 * s1, n = kCopies, s2n = kSigma * kSigma / n;
  ClosedForm c;
  c.sd_offset = std::sqrt(s2n * s2 / det);
  c.sd_slope = std::sqrt(s2n * s0 / det);
  // Z = L_max (2 pi)^(k/2) |Sigma|^(1/2) / prior volume, the data exactly on the line
  // (chi-square 0 at the best values); |Sigma|^(1/2) = s2n / sqrt(det).
  const double ln_lmax = n * kPoints * (-std::log(kSigma) - 0.5 * std::log(2.0 * std::numbers::pi));
  c.lnz = ln_lmax + std::log(2.0 * std::numbers::pi) + std::log(s2n / std::sqrt(det)) -
          std::log((2.0 * kLimit) * (2.0 * kLimit));
  return c;
}

TEST(GlobalPosterior, IntervalsAndLnZAgainstTheClosedForm) {
  struct Case {
    const char* temperature;
    double widening;  // sqrt(T n): the chain's spread over the posterior's
    bool note;        // the run says the chain does not sample the posterior
  };
  const Case cases[] = {
      {"posterior", 1.0, false},
      {"0.3333", 1.0, false},  // 1/3 typed with four digits
      {"1.0", std::sqrt(3.0), true},
  };
  const ClosedForm cf = closed_form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temperature);
    testing::ScratchDir tmp;
    {
      std::ofstream d("line.dat");
      for (int k = 1; k <= kPoints; ++k) d << x_of(k) << " " << 1.0 + 2.0 * x_of(k) << "\n";
      std::ofstream("g.par") << parfile(c.temperature);
    }
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "g.par"}), 0) << fp.term.screen();
    const std::string screen = fp.term.screen();
    const std::vector<ParStat> stats = st->stats.analyse();
    ASSERT_EQ(stats.size(), 2u);
    // About 4000 effective states: the spread is known to 2 %; 10 % tells sqrt(3) apart.
    EXPECT_NEAR(stats[0].sd / (cf.sd_offset * c.widening), 1.0, 0.1);
    EXPECT_NEAR(stats[1].sd / (cf.sd_slope * c.widening), 1.0, 0.1);
    // The result block, its continuation lines joined to the lines they continue.
    std::string result = screen.substr(screen.rfind(" RESULT"));
    for (std::size_t at; (at = result.find("\n   ")) != std::string::npos;) result.replace(at, 4, " ");
    EXPECT_NE(result.find("Lowest misfit"), std::string::npos) << result;
    EXPECT_NE(result.find("(mean per function over 3 functions; their total over all 60 points is "),
              std::string::npos)
        << result;
    if (c.note) {
      // Said before the chain (in the echo of the par file) and in the result block.
      const std::string said = "the chain samples the likelihood to the power 1/(T n) = 0.333333, not the posterior";
      EXPECT_LT(screen.find(said), screen.find(" RESULT")) << screen;
      EXPECT_NE(result.find("sqrt(T n) = 1.73 times"), std::string::npos) << result;
      EXPECT_FALSE(st->evidence.applies);
    } else {
      EXPECT_EQ(screen.find("not the posterior"), std::string::npos) << screen;
      ASSERT_TRUE(st->evidence.applies) << st->evidence.why_not;
      // The marginal likelihood of the posterior, not of the tempered distribution.
      EXPECT_NEAR(st->evidence.lnz, cf.lnz, 0.05 + 3.0 * st->evidence.se);
    }
  }
}

}  // namespace
}  // namespace zarpel
