// The fixed-size tables: the index ranges, and the large tables of numbers that take
// memory only where they are written (checked with the system's own page residency,
// mincore), through copies, moves and clearing.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"
#include "core/tables.h"

namespace zarpel {
namespace {

// Pages of [p, p + bytes) that the system holds in memory for this process.
std::size_t resident_pages(const void* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const std::size_t n = (reinterpret_cast<std::uintptr_t>(p) + bytes - start + page - 1) / page;
  std::vector<unsigned char> v(n);
  if (::mincore(reinterpret_cast<void*>(start), n * page, v.data()) != 0) return SIZE_MAX;
  std::size_t r = 0;
  for (unsigned char c : v) r += c & 1;
  return r;
}

using Big = Table2<double, 1, 20, -5000, 5000>;  // a convolution grid: 1.6 MB
constexpr std::size_t kBigBytes = 20 * 10001 * sizeof(double);

TEST(Tables, ALargeTableTakesMemoryOnlyWhereWritten) {
  auto t = std::make_unique<Big>();
  EXPECT_EQ(resident_pages(t->data(), kBigBytes), 0u);
  (*t)(3, -5000) = 1.5;
  (*t)(20, 5000) = -2.5;
  EXPECT_EQ(resident_pages(t->data(), kBigBytes), 2u);
  EXPECT_EQ((*t)(3, -5000), 1.5);
  EXPECT_EQ((*t)(20, 5000), -2.5);
  EXPECT_EQ((*t)(7, 123), 0.0);
  // Clearing gives the pages back; every entry reads as zero again.
  t->fill(0.0);
  EXPECT_EQ(resident_pages(t->data(), kBigBytes), 0u);
  EXPECT_EQ((*t)(3, -5000), 0.0);  // (a read maps the system's shared zero page)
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
  EXPECT_LE(resident_pages(b->data(), kBigBytes), 3u);  // only the pages that hold something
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

// A fresh run state, reset as at the start of every run, has written none of its
// histograms, curves, grids or random buffer.
TEST(Tables, AFreshRunStateLeavesUnusedCapacityUntouched) {
  auto st = std::make_unique<RunState>();
  reset_run_state(*st);
  const PosteriorHistograms& h = st->hist;
  EXPECT_EQ(resident_pages(h.gpar.at(1, 1), sizeof(int) * kMaxPar * kNBins), 0u);
  EXPECT_EQ(resident_pages(h.chipar.at(1, 1), sizeof(double) * kMaxPar * kNBins), 0u);
  EXPECT_EQ(resident_pages(st->data.xi.at(1, 1), sizeof(double) * kMaxFunc * kMaxData), 0u);
  EXPECT_EQ(resident_pages(st->data.mi.at(1, -kConvHalf), sizeof(double) * kMaxFunc * (2 * kConvHalf + 1)), 0u);
  EXPECT_EQ(resident_pages(st->chain.rvec.data(), sizeof(float) * kRandBuffer), 0u);
  EXPECT_EQ(h.minigpar(1), 1000000);
  EXPECT_EQ(h.gpar(kMaxPar, kNBins), 0);
}

}  // namespace
}  // namespace zarpel
