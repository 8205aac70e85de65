// One Metropolis step: the roles of the random numbers, the step kinds, reflection at
// the limits, the relations, and the acceptance rule with its exact restoration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/fixture.h"
#include "models/model_call.h"
#include "sampler/sampler.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

using testing::one_point_state;
using testing::set_fitted;

// A slice of npar + 2 numbers, all 0.5 (no jump) unless given.
std::vector<float> slice(int npar, std::initializer_list<std::pair<int, float>> set = {}) {
  std::vector<float> r(static_cast<std::size_t>(npar + 2), 0.5f);
  for (auto [k, v] : set) r[static_cast<std::size_t>(k)] = v;
  return r;
}

std::string danger_lines(int ip, double parold, double par, double lo, double hi, double move,
                         double jump) {
  std::ostringstream s;
  s << "DANGER: step for par" << std::string(4 - std::to_string(ip).size(), ' ') << ip
    << " too big. Parold,par,parmin,parma\n";
  rec::write_free(s, {parold, par, lo, hi});
  rec::write_free(s, {"jump,movepar", move, jump});
  return s.str();
}

TEST(ChangeparOneParameter, ProposalKindsLimitsAndChoice) {
  // Parameters 2, 3 and 4 are fitted; element 2 chooses among them, element 3 sets the
  // jump 2*move*(e3 - 0.5). None of them enters the misfit, so every step is accepted
  // as "no change" and the proposal stays.
  struct Case {
    const char* name;
    int target;  // the parameter the case sets up and expects to move
    const char* kind;
    double value, move, lo, hi;
    float e2, e3;
    double expected;
    bool danger;
    double shown = 0.0;  // the value the warning shows
  };
  const Case cases[] = {
      {"0.999 picks parfit(3)", 4, "n", 0, 1, -100, 100, 0.999f, 0.75f, 0.5, false},
      {"0.001 picks parfit(1)", 2, "n", 0, 1, -100, 100, 0.001f, 0.75f, 0.5, false},
      {"0.5 picks parfit(2)", 3, "n", 0, 1, -100, 100, 0.5f, 0.25f, -0.5, false},
      {"a is additive", 3, "a", 1, 1, -100, 100, 0.5f, 0.75f, 1.5, false},
      {"al is additive", 3, "al", 1, 1, -100, 100, 0.5f, 0.75f, 1.5, false},
      {"reflect at max 11 -> 9", 3, "n", 9, 4, 0, 10, 0.5f, 0.75f, 9, false},
      {"reflect at min -2 -> 2", 3, "n", 1, 6, 0, 10, 0.5f, 0.25f, 2, false},
      // Regression: the value was left outside its limits.
      {"35 -> -15 -> 15 is outside: stays at 5", 3, "n", 5, 60, 0, 10, 0.5f, 0.75f, 5, true, 15},
      {"p: 4 with jump 0.5 -> 6", 3, "p", 4, 1, 0, 100, 0.5f, 0.75f, 6, false},
      {"p: 80 x 1.5 = 120 reflects in ln to 100^2/120", 3, "p", 80, 1, 1, 100, 0.5f, 0.75f, 1e4 / 120, false},
      {"p: jump -1 stays", 3, "p", 4, 2, 1, 100, 0.5f, 0.0f, 4, false},
      {"p: 120 x 3 outside [100, 130] after reflection stays", 3, "p", 120, 4, 100, 130, 0.5f, 0.75f, 120, true, 130 * 130 / 360.0},
      {"l: 4 with jump 1 -> 40", 3, "l", 4, 2, 0, 100, 0.5f, 0.75f, 40, false},
      {"l: 50 x 10^0.5 reflects in log10", 3, "l", 50, 1, 1, 100, 0.5f, 0.75f, 1e4 / (50 * std::sqrt(10.0)), false},
      {"unknown kind does not move", 3, "x", 4, 2, 0, 100, 0.5f, 0.75f, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = one_point_state();
    auto& p = st->setup.p;
    set_fitted(*st, {2, 3, 4});
    for (int i : {2, 3, 4}) p.move(i) = 1.0;
    p.logpar(c.target) = c.kind;
    p.par(c.target) = c.value;
    p.move(c.target) = c.move;
    p.parmin(c.target) = c.lo;
    p.parmax(c.target) = c.hi;
    compara(*st, testing::quiet_platform());
    testing::FakePlatform fp;
    // Element 0 accepts whatever the Hastings factor of a "p" step.
    auto r = slice(10, {{0, 0.0f}, {1, c.e2}, {2, c.e3}});
    changepar(*st, fp.pf, r);

    EXPECT_EQ(st->chain.ipar, c.target);
    EXPECT_NEAR(p.par(c.target), c.expected, 1e-13 * std::fabs(c.expected));
    for (int i = 1; i <= 10; ++i)
      if (i != c.target) EXPECT_EQ(p.par(i), 0.0) << "parameter " << i;
    EXPECT_EQ(st->chain.outcome, 0);
    if (c.danger) {
      const double jump = 2.0 * c.move * (c.e3 - 0.5);
      const std::string screen = fp.term.screen();
      if (c.kind == std::string("n")) {
        EXPECT_EQ(screen, danger_lines(c.target, c.value, c.shown, c.lo, c.hi, c.move, jump));
      } else {  // the value shown comes through exp and log: its first line
        const std::string want = danger_lines(c.target, c.value, c.shown, c.lo, c.hi, c.move, jump);
        EXPECT_EQ(screen.substr(0, screen.find('\n')), want.substr(0, want.find('\n')));
      }
    } else {
      EXPECT_EQ(fp.term.screen(), "");
    }
  }
}

TEST(ChangeparOneParameter, NoFittedParameterMovesNothing) {
  auto st = one_point_state();
  st->setup.p.par(1) = 2.0;
  compara(*st, testing::quiet_platform());
  testing::FakePlatform fp;
  changepar(*st, fp.pf, slice(10, {{1, 0.9f}, {2, 0.9f}}));
  EXPECT_EQ(st->chain.ipar, 0);
  EXPECT_EQ(st->setup.p.par(1), 2.0);
  EXPECT_EQ(st->chain.outcome, 0);
  EXPECT_EQ(st->chain.noutcome[0], 1);
}

TEST(ChangeparRelations, EqualityGroupsAndOrdering) {
  // Groups (3, 7) and (7, 8): moving 7 sets 3 (the first group holding 7) but not 8.
  struct Case {
    const char* name;
    int moved;
    std::vector<std::pair<int, double>> expected;
  };
  const Case cases[] = {
      {"member of the first group", 7, {{7, 0.5}, {3, 0.5}, {8, 0.0}, {5, 0.0}}},
      {"first member", 3, {{3, 0.5}, {7, 0.5}, {8, 0.0}}},
      {"in no group", 5, {{5, 0.5}, {3, 0.0}, {7, 0.0}, {8, 0.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = one_point_state();
    auto& s = st->setup;
    set_fitted(*st, {c.moved});
    s.p.move(c.moved) = 1.0;
    s.nig = 2;
    s.ign(1) = 2;
    s.parig(1, 1) = 3;
    s.parig(1, 2) = 7;
    s.ign(2) = 2;
    s.parig(2, 1) = 7;
    s.parig(2, 2) = 8;
    compara(*st, testing::quiet_platform());
    testing::FakePlatform fp;
    changepar(*st, fp.pf, slice(10, {{2, 0.75f}}));
    for (auto [i, v] : c.expected) EXPECT_DOUBLE_EQ(s.p.par(i), v) << "parameter " << i;
  }

  // Ordering pair (2, 4) is applied on every step, whatever moved: par(2) = 1 below
  // par(4) = 3 is reflected to 5.
  auto st = one_point_state();
  auto& s = st->setup;
  set_fitted(*st, {5});
  s.p.move(5) = 1.0;
  s.p.par(2) = 1.0;
  s.p.par(4) = 3.0;
  s.nrel = 1;
  s.parrel(1, 1) = 2;
  s.parrel(1, 2) = 4;
  compara(*st, testing::quiet_platform());
  testing::FakePlatform fp;
  changepar(*st, fp.pf, slice(10));
  EXPECT_DOUBLE_EQ(s.p.par(2), 5.0);
  EXPECT_DOUBLE_EQ(s.p.par(4), 3.0);
}

TEST(ChangeparAllParameters, HalfJumpsGroupsAndWarning) {
  auto st = one_point_state();
  auto& s = st->setup;
  s.varpar = 1;
  set_fitted(*st, {1, 2, 3, 7});
  s.p.move(1) = 1.0;  // element 2 = 0.75: jump 0.25
  s.p.move(2) = 120.0;  // element 3 = 0.75: jump 30, 5 -> 35 -> -15 -> 15, outside: stays
  s.p.par(2) = 5.0;
  s.p.parmin(2) = 0.0;
  s.p.parmax(2) = 10.0;
  s.p.move(3) = 2.0;  // element 4 = 0.25: jump -0.5
  s.p.move(7) = 2.0;  // moved, then overwritten by its group's first member
  s.p.par(9) = 4.0;   // move 0: keeps its value whatever its element says
  s.nig = 2;
  s.ign(1) = 2;
  s.parig(1, 1) = 3;
  s.parig(1, 2) = 7;
  s.ign(2) = 1;  // a one-member group is not enforced
  s.parig(2, 1) = 8;
  compara(*st, testing::quiet_platform());
  testing::FakePlatform fp;
  auto r = slice(10, {{1, 0.75f}, {2, 0.75f}, {3, 0.25f}, {7, 0.9f}, {9, 0.9f}});
  changepar(*st, fp.pf, r);

  EXPECT_DOUBLE_EQ(s.p.par(1), 0.25);
  EXPECT_DOUBLE_EQ(s.p.par(2), 5.0);
  EXPECT_DOUBLE_EQ(s.p.par(3), -0.5);
  EXPECT_DOUBLE_EQ(s.p.par(7), -0.5);
  EXPECT_DOUBLE_EQ(s.p.par(9), 4.0);
  EXPECT_EQ(st->chain.ipar, 0);
  EXPECT_EQ(fp.term.screen(),
            "DANGER: step for par   2 too big. Parold,par,parmin,parma"
            "    5.000000   15.000000    0.000000   10.000000\n");
}

TEST(ChangeparAcceptance, MetropolisRule) {
  // Parameter 1 starts at 1 (misfit 1) and is the only fitted one; element 3 and the
  // step set the proposal, element 1 is the acceptance draw.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double T;
    bool poisson;  // the point is a count y = 1: a negative model value gives NaN
    double move;
    float e3, e1;
    int outcome;
    double par1;
  };
  const Case cases[] = {
      {"downhill", 0.0, false, 1, 0.25f, 0.99f, 1, 0.5},
      {"equal misfit is no change but kept", 0.0, false, 4, 0.25f, 0.99f, 0, -1.0},
      {"T = 0 refuses a rise", 0.0, false, 2, 0.75f, 1e-6f, 0, 1.0},
      {"T < 0 refuses a rise", -1.0, false, 2, 0.75f, 1e-6f, 0, 1.0},
      // Misfit 1 -> 4 at T = 1.5: p = exp(-3/3) = 0.3679.
      {"rise accepted below p", 1.5, false, 2, 0.75f, 0.3f, 2, 2.0},
      {"rise refused above p", 1.5, false, 2, 0.75f, 0.4f, 0, 1.0},
      {"NaN misfit refused at any T", 1e30, true, 4, 0.25f, 1e-6f, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = one_point_state();
    auto& s = st->setup;
    s.T = c.T;
    set_fitted(*st, {1});
    s.p.move(1) = c.move;
    s.p.par(1) = 1.0;
    s.p.par(2) = 0.125;
    if (c.poisson) {
      st->data.yi(1, 1) = 1.0;
      st->data.sigmae(1, 1) = -1.0;
    }
    compara(*st, testing::quiet_platform());
    // Entries compara does not own keep their values only through a rejection.
    st->chain.chisq(9) = 123.5;
    st->chain.chisq(20) = kNaN;
    const auto before = st->chain.chisq;
    st->chain.noutcome = {5, 6, 7};
    testing::FakePlatform fp;
    changepar(*st, fp.pf, slice(10, {{0, c.e1}, {2, c.e3}}));

    EXPECT_EQ(st->chain.outcome, c.outcome);
    EXPECT_DOUBLE_EQ(s.p.par(1), c.par1);
    EXPECT_EQ(s.p.par(2), 0.125);
    std::array<int, 3> counts = {5, 6, 7};
    ++counts[static_cast<std::size_t>(c.outcome)];
    EXPECT_EQ(st->chain.noutcome, counts);
    const bool rejected = c.par1 == 1.0;
    if (rejected) {
      for (int k = 0; k <= kMaxFunc; ++k) {
        if (k == 20) {
          EXPECT_TRUE(std::isnan(st->chain.chisq(k)));
          continue;
        }
        EXPECT_EQ(st->chain.chisq(k), before(k)) << "chisq(" << k << ")";
      }
    } else {
      EXPECT_DOUBLE_EQ(st->chain.chisq(0), c.par1 * c.par1);
    }
  }
}

}  // namespace
}  // namespace zarpel
