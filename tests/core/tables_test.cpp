// The fixed-size tables: the index ranges, and the large tables of numbers held on
// the heap, through copies, moves and clearing.
#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"
#include "core/tables.h"

namespace zarpel {
namespace {

using Big = Table2<double, 1, 20, -5000, 5000>;  // a convolution grid: 1.6 MB

TEST(Tables, ALargeTableStartsZeroAndKeepsItsIndexRanges) {
  auto t = std::make_unique<Big>();
  for (int r : {1, 20})
    for (int c : {-5000, 0, 5000}) EXPECT_EQ((*t)(r, c), 0.0);
  (*t)(3, -5000) = 1.5;
  (*t)(20, 5000) = -2.5;
  EXPECT_EQ(t->at(3, -5000), t->data() + 2 * 10001);  // rows of 10001 entries
  EXPECT_EQ(t->at(20, 5000), t->data() + 20 * 10001 - 1);
  EXPECT_EQ((*t)(3, -5000), 1.5);
  EXPECT_EQ((*t)(20, 5000), -2.5);
  EXPECT_EQ((*t)(7, 123), 0.0);
  t->fill(0.0);
  EXPECT_EQ((*t)(3, -5000), 0.0);
  EXPECT_EQ((*t)(20, 5000), 0.0);
}

TEST(Tables, FillWithOtherValuesWritesEveryEntry) {
  auto t = std::make_unique<Big>();
  for (const double v : {4.25, -0.0}) {
    t->fill(v);
    for (int r : {1, 20})
      for (int c : {-5000, 0, 5000}) {
        EXPECT_EQ((*t)(r, c), v);
        EXPECT_EQ(std::signbit((*t)(r, c)), std::signbit(v)) << "fill(-0.0) keeps the sign";
      }
  }
  Table1<int, 1, 100000> ints;
  ints.fill(1000000);
  EXPECT_EQ(ints(1), 1000000);
  EXPECT_EQ(ints(100000), 1000000);
  ints.fill(0);
  EXPECT_EQ(ints(50000), 0);
}

TEST(Tables, CopiesAndMovesHoldTheSameValuesAndStayApart) {
  auto a = std::make_unique<Big>();
  (*a)(1, -5000) = 1.0;
  (*a)(10, 17) = 2.0;
  (*a)(20, 5000) = 3.0;
  auto b = std::make_unique<Big>(*a);  // copy
  EXPECT_EQ((*b)(1, -5000), 1.0);
  EXPECT_EQ((*b)(10, 17), 2.0);
  EXPECT_EQ((*b)(20, 5000), 3.0);
  (*b)(10, 17) = 9.0;
  EXPECT_EQ((*a)(10, 17), 2.0);

  // Assigning over a table replaces every entry, zeros included.
  auto c = std::make_unique<Big>();
  c->fill(7.0);
  (*c)(10, 17) = 5.0;
  *c = *a;
  EXPECT_EQ((*c)(10, 17), 2.0);
  EXPECT_EQ((*c)(5, 0), 0.0);
  EXPECT_EQ((*c)(20, 5000), 3.0);

  // A move takes the values; the table moved from stays usable.
  Big d(std::move(*c));
  EXPECT_EQ(d(10, 17), 2.0);
  (*c)(1, 1) = 4.0;
  EXPECT_EQ((*c)(1, 1), 4.0);
  *c = std::move(d);
  EXPECT_EQ((*c)(20, 5000), 3.0);
}

// A run state reset as at the start of every run: the histograms empty, the least
// bin filled at its "none yet" mark.
TEST(Tables, AFreshRunStateStartsEmpty) {
  auto st = std::make_unique<RunState>();
  reset_run_state(*st);
  PosteriorHistograms& h = st->hist;
  EXPECT_EQ(h.minigpar(1), 1000000);
  EXPECT_EQ(h.gpar(kLayoutPar, kNBins), 0);
  EXPECT_EQ(h.chipar(1, 1), 0.0);
  // The histograms hold 100 parameters until a fit asks for more.
  EXPECT_EQ(h.gpar.rows_hi(), kLayoutPar);
  h.reserve_parameters(kMaxPar);
  EXPECT_EQ(h.gpar(kMaxPar, kNBins), 0);
  EXPECT_EQ(h.chipar(kMaxPar, 1), 0.0);
}

// The tables that grow with the run: rows added keep the entries held (a par file's
// sigma settings are in sigmae(i, 0) before the curves are loaded), start at zero,
// never shrink, and a table moved from keeps its rows.
TEST(Tables, GrowingTablesKeepTheirEntries) {
  using Grow = GrowTable2<double, 1, 2, 8, -3, 3>;
  Grow t;
  EXPECT_EQ(t.rows_hi(), 2);
  t(1, -3) = 1.0;
  t(2, 3) = 2.0;
  t.reserve_rows(8);
  EXPECT_EQ(t.rows_hi(), 8);
  EXPECT_EQ(t(1, -3), 1.0);
  EXPECT_EQ(t(2, 3), 2.0);
  for (int r = 3; r <= 8; ++r)
    for (int c = -3; c <= 3; ++c) EXPECT_EQ(t(r, c), 0.0) << r << " " << c;
  EXPECT_EQ(t.at(3, -3), t.at(2, 3) + 1) << "rows stay contiguous";
  t.reserve_rows(4);
  EXPECT_EQ(t.rows_hi(), 8);
  t(8, 0) = 5.0;
  Grow u(std::move(t));
  EXPECT_EQ(u(8, 0), 5.0);
  EXPECT_EQ(t.rows_hi(), 2);
  t(2, 3) = 6.0;  // usable after the move
  EXPECT_EQ(t(2, 3), 6.0);
  u.fill(0.0);
  EXPECT_EQ(u.rows_hi(), 8);
  EXPECT_EQ(u(8, 0), 0.0);

  auto st = std::make_unique<RunState>();
  CurveData& d = st->data;
  d.sigmae(20, 0) = 0.5;
  d.reserve_functions(kMaxFunc);
  EXPECT_EQ(d.sigmae(20, 0), 0.5);
  EXPECT_EQ(d.xi(kMaxFunc, kMaxData), 0.0);
  EXPECT_EQ(d.mi(kMaxFunc, -kConvHalf), 0.0);
  EXPECT_EQ(d.xc(kMaxFunc, kConvHalf), 0.0);
}

}  // namespace
}  // namespace zarpel
