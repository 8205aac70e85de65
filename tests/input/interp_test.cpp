// The regridding: both passes with their odd grid (it starts at the first record of
// the file and stops one step before the last used one), the messages and the stops.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

using testing::FakePlatform;

// Function 1 with records (x, y) of which imin..imin+ndatin-1 are used.
std::unique_ptr<RunState> curve(const std::vector<double>& x, const std::vector<double>& y,
                                int imin, int ndatin, double kin, int ninterp) {
  auto st = std::make_unique<RunState>();
  st->setup.nfunc = 1;
  st->setup.fn(1).opfit = 100;
  st->setup.fn(1).kin = kin;
  st->setup.fn(1).ninterp = ninterp;
  for (std::size_t k = 0; k < x.size(); ++k) {
    st->data.xi(1, static_cast<int>(k) + 1) = x[k];
    st->data.yi(1, static_cast<int>(k) + 1) = y[k];
  }
  st->data.imin(1) = imin;
  st->data.ndatin(1) = ndatin;
  return st;
}

int stop_status(RunState& st, Platform& pf) {
  try {
    interp(st, pf);
  } catch (const Stop& s) {
    show_stop(pf, s);  // as main shows it
    return s.status;
  }
  return -1;
}

// x = 0..4, y = x^2, kin 0.5 (records 2 to 5 used), ninterp 4: the grid starts at the
// first record, outside the range, and is 0, 1, 2, 3; the second pass gives imin 2,
// ndatin 2.
TEST(InterpTest, WorkedExample) {
  auto st = curve({0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, 2, 4, 0.5, 4);
  FakePlatform fp;
  interp(*st, fp.pf);
  const double gx[] = {0, 1, 2, 3, 4}, gy[] = {0, 1, 4, 9, 16};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(st->data.xi(1, k), gx[k - 1]) << k;
    EXPECT_EQ(st->data.yi(1, k), gy[k - 1]) << k;
  }
  EXPECT_EQ(st->data.imin(1), 2);
  EXPECT_EQ(st->data.ndatin(1), 2);

  static const rec::Format kAnnounce("(a,i5,a,i5,a)");
  std::ostringstream want;
  rec::write(want, kAnnounce, {"Interpolating function: ", 1, " in a grid with ", 4, "  points"});
  rec::write_free(want, {"*** Interpolating function: ", 1});
  rec::write_free(want, {"iff,imax", 1, 4});
  rec::write_free(want, {"xin,xfin", 0.0, 4.0});
  rec::write_free(want, {"incx=", 1.0});
  rec::write_free(want, {"func,imin,ndatin", 1, 2, 2});
  rec::write_free(want, {"***** END OF INTERPOLATION *****"});
  rec::write_free(want, {});
  EXPECT_EQ(fp.term.screen(), want.str());
  EXPECT_EQ(fp.term.screen().substr(0, 59),
            "Interpolating function:     1 in a grid with     4  points\n");
}

TEST(InterpTest, Interpolates) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    int imin, ndatin;
    double kin;
    int ninterp;
    std::vector<double> gx, gy;  // records 1.. after the regridding
    int imin_after, ndatin_after;
  };
  const Case cases[] = {
      {"uneven records, line between neighbours", {0, 1, 3, 4}, {0, 2, 0, 4}, 1, 4, -1, 8,
       {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, {0, 1, 2, 1.5, 1, 0.5, 0, 2}, 1, 7},
      {"later records stay as they were", {0, 1, 2, 3, 10}, {0, 1, 2, 3, 0}, 1, 4,
       -1, 3, {0, 1, 2, 3, 10}, {0, 1, 2, 3, 0}, 1, 2},
      {"kin beyond the grid leaves no points", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, 3, 6.5, 4, {0, 2.25, 4.5, 6.75}, {0, 2.25, 4.5, 6.75},
       8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = curve(c.x, c.y, c.imin, c.ndatin, c.kin, c.ninterp);
    FakePlatform fp;
    interp(*st, fp.pf);
    for (std::size_t j = 0; j < c.gx.size(); ++j) {
      EXPECT_DOUBLE_EQ(st->data.xi(1, static_cast<int>(j) + 1), c.gx[j]) << j;
      EXPECT_DOUBLE_EQ(st->data.yi(1, static_cast<int>(j) + 1), c.gy[j]) << j;
    }
    EXPECT_EQ(st->data.imin(1), c.imin_after);
    EXPECT_EQ(st->data.ndatin(1), c.ndatin_after);
  }
}

// ninterp below 3 or fewer than 3 used points: at most the first message.
TEST(InterpTest, LeavesShortRequestsAlone) {
  struct Case {
    int ninterp, ndatin;
    bool message;
  };
  const Case cases[] = {{0, 4, false}, {2, 4, true}, {-1, 4, true}, {4, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ninterp * 100 + c.ndatin);
    auto st = curve({0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, 2, c.ndatin, 0.5, c.ninterp);
    FakePlatform fp;
    interp(*st, fp.pf);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(st->data.xi(1, k), k - 1.0);
    EXPECT_EQ(st->data.imin(1), 2);
    EXPECT_EQ(st->data.ndatin(1), c.ndatin);
    const std::string screen = fp.term.screen();
    EXPECT_EQ(screen.find("Interpolating function: ") == 0, c.message) << screen;
    EXPECT_EQ(screen.find("***"), std::string::npos) << screen;
  }
}

TEST(InterpTest, Stops) {
  struct Case {
    const char* what;
    std::vector<double> x;
    int ninterp;
    const char* message;
  };
  const Case cases[] = {
      {"first record beyond the last used one", {5, 1, 2, 3}, 4,
       " ERROR INTERPOLATING\n max x must be greater that min x in file\n"},
      {"more grid points than the table holds", {0, 1, 2, 3}, 5001,
       "ERROR INTERPOLATING: function 1 asks for 5001 grid points; at most 5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = curve(c.x, {0, 1, 2, 3}, 2, 3, 0.5, c.ninterp);
    FakePlatform fp;
    EXPECT_EQ(stop_status(*st, fp.pf), 1);
    EXPECT_NE(fp.term.screen().find(c.message), std::string::npos) << fp.term.screen();
  }
}

// Regression: records not sorted by x must not send the search for the record above a
// grid point off the used records. With y on the line y = 10 x every segment between
// two records lies on that line, so each grid value is 10 x whichever records the
// search found.
TEST(InterpTest, SearchStaysInsideTheUsedRecords) {
  auto st = curve({0, 2, 1, 3, 4}, {0, 20, 10, 30, 40}, 1, 5, -1.0, 4);
  FakePlatform fp;
  interp(*st, fp.pf);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(st->data.xi(1, k), k - 1.0) << k;
    EXPECT_DOUBLE_EQ(st->data.yi(1, k), 10.0 * (k - 1)) << k;
  }
  EXPECT_EQ(st->data.xi(1, 5), 4.0);
  EXPECT_EQ(st->data.yi(1, 5), 40.0);
}

// Records at one x leave a segment of zero width: refused with a message instead of
// NaN values.
TEST(InterpTest, EqualXAtBothEndsOfASegmentIsRefused) {
  auto st = curve({1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 1, 4, 0.0, 4);
  st->setup.fn(1).nomin = "flat.dat";
  FakePlatform fp;
  EXPECT_EQ(stop_status(*st, fp.pf), 1);
  EXPECT_NE(fp.term.screen().find("flat.dat: records 3 and 4 have the same x"), std::string::npos)
      << fp.term.screen();
}

// The grid points get their sigmas on the rule of y: the setting where it is one, the
// sigma column on the same straight line where the file has one. Six records at
// x = 0..5, regridded to 10 points (0, 0.5, .., 4.5): grid points beyond record 6
// get sigmas too.
TEST(InterpTest, SigmasFollowTheGrid) {
  struct Case {
    const char* what;
    double setting;
  };
  const Case cases[] = {{"fixed sigma setting", 0.25}, {"Poisson", -1.0}, {"sigma column", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = curve({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 1, 6, -1.0, 10);
    st->data.sigmae(1, 0) = c.setting;
    // The column: sigma = 0.1 + 0.02 x, so the line between records is exact.
    for (int k = 1; k <= 6; ++k)
      st->data.sigmae(1, k) = c.setting != 0.0 ? c.setting : 0.1 + 0.02 * (k - 1);
    FakePlatform fp;
    interp(*st, fp.pf);
    for (int j = 1; j <= 10; ++j) {
      const double x = 0.5 * (j - 1);
      EXPECT_DOUBLE_EQ(st->data.xi(1, j), x) << j;
      const double want = c.setting != 0.0 ? c.setting : 0.1 + 0.02 * x;
      EXPECT_NEAR(st->data.sigmae(1, j), want, 1e-15) << j;
    }
  }
}

}  // namespace
}  // namespace zarpel
