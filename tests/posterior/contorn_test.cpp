// Misfit maps on a grid (contorn) and bivariate densities from the chain file
// (contornmcmc).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "posterior/posterior_fixture.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::posterior::chain_run_state;
using testing::posterior::line_fit_state;
using testing::posterior::misfit_at;
using testing::posterior::numbers;
using testing::posterior::read_lines;
using testing::posterior::ScratchDir;
using testing::posterior::chain_text;
using testing::posterior::write_file;

// -------------------------------------------------------------------- contorn

// Contour 1 of the line fit: offset on x over 0..1, slope on y over 0..1.
void one_contour(RunState& st, double dx, double dy) {
  FitSetup& s = st.setup;
  s.ncont = 1;
  s.contpar(1, 1) = 1;
  s.contpar(1, 2) = 2;
  s.namecont(1) = "ct1.dat";
  s.ctminx(1) = 0.0;
  s.ctmaxx(1) = 1.0;
  s.ctdx(1) = dx;
  s.ctminy(1) = 0.0;
  s.ctmaxy(1) = 1.0;
  s.ctdy(1) = dy;
}

TEST(Contorn, GridIsRoundedAndStepsStoredBack) {
  // 1.0 / 0.3 = 3.33 -> 3 intervals; 1.0 / 0.4 = 2.5 -> 3 (halves away from zero).
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  one_contour(*st, 0.3, 0.4);
  st->chain.parchimin(1) = 0.5;  // the best point met; the grid replaces both values
  contorn(*st, fp.pf, 1);
  EXPECT_DOUBLE_EQ(st->setup.ctdx(1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(st->setup.ctdy(1), 1.0 / 3.0);
  EXPECT_EQ(fp.term.screen(), "");

  const auto lines = read_lines("ct1.dat");
  ASSERT_EQ(lines.size(), 1u + 4 * (4 + 1));  // header, 4 groups of 4 rows and a blank
  EXPECT_EQ(lines[0], " #offse" + std::string(34, ' ') + "slope          chisq");
  ParVec q = st->setup.p.par;
  std::size_t row = 1;
  for (int i = 0; i <= 3; ++i) {
    for (int j = 0; j <= 3; ++j, ++row) {
      const double x = i * st->setup.ctdx(1), y = j * st->setup.ctdy(1);
      q(1) = x;
      q(2) = y;
      const auto v = numbers(lines[row]);
      ASSERT_EQ(v.size(), 3u) << lines[row];
      EXPECT_EQ(v[0], x);
      EXPECT_EQ(v[1], y);
      EXPECT_EQ(v[2], misfit_at(*st, q));
    }
    EXPECT_EQ(lines[row++], "");
  }
  EXPECT_EQ(st->setup.p.par(1), -1.0);  // the run's parameters are not touched
}

TEST(Contorn, OtherParametersStayAtTheBestValues) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  st->setup.npar = 3;
  st->setup.p.namepar(3) = "curv";
  st->chain.parchimin(3) = 0.25;  // x^2 coefficient of the polynomial
  one_contour(*st, 0.5, 0.5);
  contorn(*st, fp.pf, 1);
  const auto lines = read_lines("ct1.dat");
  ParVec q = st->setup.p.par;
  q(1) = 0.0;
  q(2) = 0.0;
  q(3) = 0.25;
  EXPECT_EQ(numbers(lines[1])[2], misfit_at(*st, q));
}

TEST(Contorn, NegativeXNumberDropsEmptyLinesAndKeepsItsSign) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  one_contour(*st, 0.5, 0.5);
  st->setup.contpar(1, 1) = -1;
  for (int call = 0; call < 2; ++call) {
    contorn(*st, fp.pf, 1);
    const auto lines = read_lines("ct1.dat");
    EXPECT_EQ(lines.size(), 1u + 9);
    for (const auto& l : lines) EXPECT_NE(l, "");
    EXPECT_EQ(st->setup.contpar(1, 1), -1);
  }
}

// A negative step from a larger minimum to a smaller maximum describes a descending
// grid: x runs 1, 0.5, 0 and y 0, 0.25, .., 1.
TEST(Contorn, NegativeStepWithMaxBelowMinGivesADescendingGrid) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  one_contour(*st, -0.5, 0.25);
  std::swap(st->setup.ctminx(1), st->setup.ctmaxx(1));  // x from 1 down to 0
  contorn(*st, fp.pf, 1);
  EXPECT_EQ(fp.term.screen(), "");
  EXPECT_EQ(st->setup.ctdx(1), -0.5);
  const auto lines = read_lines("ct1.dat");
  ASSERT_EQ(lines.size(), 1u + 3 * (5 + 1));
  const double xs[] = {1.0, 0.5, 0.0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 5; ++j) {
      const auto v = numbers(lines[1 + static_cast<std::size_t>(i) * 6 + static_cast<std::size_t>(j)]);
      ASSERT_EQ(v.size(), 3u);
      EXPECT_EQ(v[0], xs[i]);
      EXPECT_EQ(v[1], 0.25 * j);
    }
  }
}

TEST(Contorn, BadRequestsAreRefusedAndTheRunGoesOn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int c, ix, iy;
    double dx, dy;
  };
  const Case cases[] = {
      {"range shorter than half a step", 1, 1, 2, 3.0, 0.5},
      {"y range shorter than half a step", 1, 1, 2, 0.5, 2.5},
      {"zero step", 1, 1, 2, 0.0, 0.5},
      {"negative step pointing away from max", 1, 1, 2, -0.5, 0.5},
      {"positive y step pointing away", 1, 1, 2, 0.5, 0.5},
      {"NaN step", 1, 1, 2, nan, 0.5},
      {"x parameter 0", 1, 0, 2, 0.5, 0.5},
      {"x parameter above npar", 1, 3, 2, 0.5, 0.5},
      {"negative x parameter above npar", 1, -3, 2, 0.5, 0.5},
      {"y parameter above npar", 1, 1, 3, 0.5, 0.5},
      {"y parameter negative", 1, 1, -2, 0.5, 0.5},
      {"contour number 0", 0, 1, 2, 0.5, 0.5},
      {"contour number above ncont", 2, 1, 2, 0.5, 0.5},
      // Beyond kMaxContourPoints (once written whatever its size: 900 MB for 4500 x 4000).
      {"1001 x 1001 points", 1, 1, 2, 0.001, 0.001},
      {"4501 x 4001 points", 1, 1, 2, 1.0 / 4500, 1.0 / 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FakePlatform fp;
    auto st = line_fit_state();
    one_contour(*st, c.dx, c.dy);
    st->setup.contpar(1, 1) = c.ix;
    st->setup.contpar(1, 2) = c.iy;
    if (c.what == std::string("positive y step pointing away")) std::swap(st->setup.ctminy(1), st->setup.ctmaxy(1));
    EXPECT_NO_THROW(contorn(*st, fp.pf, c.c));
    EXPECT_FALSE(std::filesystem::exists("ct1.dat"));
    EXPECT_NE(fp.term.screen(), "");
    EXPECT_TRUE(st->setup.ctdx(1) == c.dx || std::isnan(c.dx));
  }
}

TEST(Contorn, AnOversizedGridIsRefusedWithItsSize) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = line_fit_state();
  one_contour(*st, 1.0 / 4500, 1.0 / 4000);
  EXPECT_TRUE(contorn(*st, fp.pf, 1));
  EXPECT_EQ(fp.term.screen(),
            " Contour 1 refused: its grid of 4501 x 4001 = 18008501 points exceeds the limit of 1000000 (a 1001 x "
            "1001 map); take larger steps or smaller ranges\n");
  EXPECT_FALSE(std::filesystem::exists("ct1.dat"));
}

// A Ctrl-C during the map stops it within a grid point: the long map below (a million
// points, seconds) ends within a second of the request, and neither the map nor its
// part file is left. One already pending when the map starts (the Ctrl-C that ended
// the chain) lets the map run.
TEST(Contorn, CtrlCStopsTheMapAndLeavesNoFile) {
  ScratchDir dir;
  auto st = line_fit_state();
  {
    FakePlatform fp;
    one_contour(*st, 1.0 / 999, 1.0 / 999);
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point asked;
    std::thread ctrl_c([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      asked = std::chrono::steady_clock::now();
      request_interrupt();
    });
    const bool finished = contorn(*st, fp.pf, 1);
    const auto ended = std::chrono::steady_clock::now();
    ctrl_c.join();
    clear_interrupt();
    EXPECT_FALSE(finished);
    EXPECT_LT(std::chrono::duration<double>(ended - asked).count(), 1.0);
    EXPECT_FALSE(std::filesystem::exists("ct1.dat"));
    EXPECT_FALSE(std::filesystem::exists("ct1.dat.part"));
    EXPECT_NE(fp.term.screen().find(" Contour 1 stopped (Ctrl-C) at point "), std::string::npos) << fp.term.screen();
    EXPECT_NE(fp.term.screen().find(" of 1000000: no map written to ct1.dat"), std::string::npos) << fp.term.screen();
  }
  {
    FakePlatform fp;
    one_contour(*st, 0.25, 0.25);
    request_interrupt();
    EXPECT_TRUE(contorn(*st, fp.pf, 1));
    clear_interrupt();
    EXPECT_EQ(read_lines("ct1.dat").size(), 1u + 5 * (5 + 1));
    EXPECT_FALSE(std::filesystem::exists("ct1.dat.part"));
  }
}

// ---------------------------------------------------------------- contornmcmc

// Bin widths 1 and lowest occupied bins 10 with limits -10: both bivariate axes
// start at -0.5, so bin b is centred on b - 1.
void bivariate_origin(RunState& st) {
  for (int k = 1; k <= 2; ++k) st.hist.minigpar(k) = 10;
}

struct Row {
  double x, y, p;
};

// The data rows of a bivariate file, and the number of empty lines in it.
std::vector<Row> bivariate_rows(const std::string& name, int& empty) {
  std::vector<Row> rows;
  empty = 0;
  const auto lines = read_lines(name);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) {
      ++empty;
      continue;
    }
    const auto v = numbers(lines[k]);
    EXPECT_EQ(v.size(), 3u) << lines[k];
    if (v.size() == 3) rows.push_back({v[0], v[1], v[2]});
  }
  return rows;
}

std::vector<double> bounds_on_screen(const std::string& screen) {
  const std::string label = " igmin,igmax,jgmin,jgmax";
  const auto at = screen.rfind(label);
  if (at == std::string::npos) return {};
  return numbers(screen.substr(at + label.size(), screen.find('\n', at) - at - label.size()));
}

// One bivariate request on a chain file: what the file holds and what the screen says.
struct BivariateCase {
  const char* what;
  std::vector<std::pair<double, double>> chain;  // (p1, p2) of each record
  std::string after;                             // text after those records
  int i = 1, j = 2;                              // the request
  double width1 = 1.0;                           // bin width of p1 (p2 has 1)
  int minigpar1 = 10;                            // lowest occupied bin of p1 (p2 has 10)
  const char* file = "gparpar 1 2.dat";
  const char* header = "# par  1     par  2 probability";
  std::vector<Row> rows;       // every data row, in file order
  int empty = 0;               // empty lines among them
  double bin_area = 0.0;       // > 0: the densities times this area sum to 1
  std::vector<double> bounds;  // the bounds line on the screen (empty: not looked at)
  const char* on_screen = nullptr;  // a text the screen holds
};

TEST(Contornmcmc, BivariateFiles) {
  // A record after an unreadable line, far from the others: never counted.
  const std::string unread = chain_text({{5.0, 5.0}}, false);
  const BivariateCase cases[] = {
      // p1 always in bin 1; p2 in bins 1, 2, 2, 3. -1.2 is up to one width below the
      // origin and still lands in bin 1 (truncation toward zero); -1.6 is skipped.
      {.what = "parameter in one bin gives a single column",
       .chain = {{0.2, 0.0}, {0.2, 1.0}, {-1.2, 1.1}, {0.2, 2.0}, {-1.6, 1.0}},
       .rows = {{0.0, 0.0, 0.25}, {0.0, 1.0, 0.5}, {0.0, 2.0, 0.25}},
       .empty = 1,
       .bounds = {1, 1, 1, 3},
       .on_screen = " writing bivariate\n"},
      // Widths 0.5 so that the density per unit area differs from the probability;
      // origin -10 + 19.5 * 0.5 = -0.25, so the bins are centred on 0, 0.5, 1. Bin
      // (2, 2) holds two of the four records: 0.5 / 0.25.
      {.what = "same parameter twice gives the diagonal",
       .chain = {{0.0, 9.0}, {0.5, 9.0}, {0.6, 9.0}, {1.0, 9.0}},
       .j = 1,
       .width1 = 0.5,
       .minigpar1 = 20,
       .file = "gparpar 1 1.dat",
       .header = "# par  1     par  1 probability",
       .rows = {{0.0, 0.0, 1.0}, {0.0, 0.5, 0.0}, {0.0, 1.0, 0.0},
                {0.5, 0.0, 0.0}, {0.5, 0.5, 2.0}, {0.5, 1.0, 0.0},
                {1.0, 0.0, 0.0}, {1.0, 0.5, 0.0}, {1.0, 1.0, 1.0}},
       .empty = 3,
       .bin_area = 0.25},
      {.what = "negative first number drops the empty lines",
       .chain = {{0.0, 0.0}, {1.0, 1.0}},
       .i = -1,
       .rows = {{0.0, 0.0, 0.5}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.5}},
       .bin_area = 1.0},
      {.what = "no counted record gives the header only",
       .chain = {{-5.0, 0.0}},
       .bounds = {5000, 1, 5000, 1}},
      // An unreadable record stops the reading; what was counted is used.
      {.what = "a word among the numbers",
       .chain = {{0.0, 0.0}, {0.0, 1.0}},
       .after = "           3   3.0E+00 abc 1.0 3.0\n" + unread,
       .rows = {{0.0, 0.0, 0.5}, {0.0, 1.0, 0.5}},
       .empty = 1,
       .bounds = {1, 1, 1, 2},
       .on_screen = "MMchain.dat at line 4"},
      {.what = "a line cut short",
       .chain = {{0.0, 0.0}, {0.0, 1.0}},
       .after = "           3   3.0E+00  1.0\n" + unread,
       .rows = {{0.0, 0.0, 0.5}, {0.0, 1.0, 0.5}},
       .empty = 1,
       .bounds = {1, 1, 1, 2},
       .on_screen = "MMchain.dat at line 4"},
  };
  for (const BivariateCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FakePlatform fp;
    auto st = chain_run_state();
    bivariate_origin(*st);
    st->setup.p.incgg(1) = c.width1;
    st->hist.minigpar(1) = c.minigpar1;
    write_file("MMchain.dat", chain_text(c.chain) + c.after);
    contornmcmc(*st, fp.pf, c.i, c.j);

    const std::string screen = fp.term.screen();
    const auto lines = read_lines(c.file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.header);
    EXPECT_EQ(lines.size(), 1 + c.rows.size() + static_cast<std::size_t>(c.empty));
    int empty = 0;
    const auto rows = bivariate_rows(c.file, empty);
    EXPECT_EQ(empty, c.empty);
    ASSERT_EQ(rows.size(), c.rows.size());
    double integral = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].x, c.rows[k].x) << "row " << k;
      EXPECT_EQ(rows[k].y, c.rows[k].y) << "row " << k;
      EXPECT_EQ(rows[k].p, c.rows[k].p) << "row " << k;
      integral += rows[k].p * c.bin_area;
    }
    if (c.bin_area > 0) EXPECT_DOUBLE_EQ(integral, 1.0);
    if (!c.bounds.empty()) EXPECT_EQ(bounds_on_screen(screen), c.bounds);
    if (c.on_screen != nullptr) EXPECT_NE(screen.find(c.on_screen), std::string::npos) << screen;
  }
}

TEST(Contornmcmc, MissingChainFileWritesNothing) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = chain_run_state();
  contornmcmc(*st, fp.pf, 1, 2);
  EXPECT_EQ(fp.term.screen(), " MMchain not generated: no file found\n");
  EXPECT_FALSE(std::filesystem::exists("gparpar 1 2.dat"));
}

TEST(Contornmcmc, NoCountedRecordGivesHeaderOnly) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = chain_run_state();
  bivariate_origin(*st);
  write_file("MMchain.dat", chain_text({{-5.0, 0.0}}));
  contornmcmc(*st, fp.pf, 1, 2);
  EXPECT_EQ(read_lines("gparpar 1 2.dat").size(), 1u);
  EXPECT_EQ(bounds_on_screen(fp.term.screen()), (std::vector<double>{5000, 1, 5000, 1}));
}

TEST(Contornmcmc, RecordLimitStopsReadingWithItsMessages) {
  ScratchDir dir;
  FakePlatform fp;
  auto st = chain_run_state();
  bivariate_origin(*st);
  write_file("MMchain.dat", chain_text({{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}, {0.0, 1.0}}));
  detail::contornmcmc(*st, fp.pf, 1, 2, 3);
  EXPECT_NE(fp.term.screen().find(
                " End of file found\n Calculation made with the first 10000000000 points...\n"),
            std::string::npos);
  int empty = 0;
  const auto rows = bivariate_rows("gparpar 1 2.dat", empty);
  ASSERT_EQ(rows.size(), 1u);  // only the first three records, all in bin (1, 1)
  EXPECT_EQ(rows[0].p, 1.0);

  // At a true end of file the messages do not appear.
  FakePlatform quiet;
  detail::contornmcmc(*st, quiet.pf, 1, 2, 6);
  EXPECT_EQ(quiet.term.screen().find("End of file found"), std::string::npos);
}

TEST(BivariateCounts, MovingToTheDenseTableKeepsEveryCount) {
  detail::BinCounts counts(2);
  const std::pair<int, int> bins[] = {{1, 1}, {5000, 5000}, {1, 1}, {1, 5000}, {5000, 1}, {1, 5000}};
  for (std::size_t k = 0; k < 3; ++k) counts.add(bins[k].first, bins[k].second);
  EXPECT_FALSE(counts.dense());
  for (std::size_t k = 3; k < 6; ++k) counts.add(bins[k].first, bins[k].second);
  EXPECT_TRUE(counts.dense());
  EXPECT_EQ(counts.get(1, 1), 2);
  EXPECT_EQ(counts.get(5000, 5000), 1);
  EXPECT_EQ(counts.get(1, 5000), 2);
  EXPECT_EQ(counts.get(5000, 1), 1);
  EXPECT_EQ(counts.get(2, 2), 0);
}

TEST(Contornmcmc, ParameterNumbersOutsideTheTableAreRefused) {
  const std::pair<int, int> pairs[] = {{0, 1}, {1, 0}, {3, 1}, {-3, 1}, {1, 3}, {1, -1}, {kMaxPar + 1, 1}};
  for (const auto& [i, j] : pairs) {
    SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
    ScratchDir dir;
    FakePlatform fp;
    auto st = chain_run_state();
    write_file("MMchain.dat", chain_text({{0.0, 0.0}}));
    EXPECT_NO_THROW(contornmcmc(*st, fp.pf, i, j));
    EXPECT_NE(fp.term.screen().find("refused"), std::string::npos);
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename().string().rfind("gparpar", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace zarpel
