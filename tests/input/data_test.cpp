// The data loader: header detection, record layouts, the x-range rule, the report,
// the resolution windows with convf.dat, the logarithm option and every refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "fakes.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::get_file;
using testing::lines_of;
using testing::put_file;
using testing::ScratchDir;

// One load: a fresh run state, a scripted keyboard and the functions set by hand.
struct Load {
  std::unique_ptr<RunState> st = std::make_unique<RunState>();
  FakePlatform fp;
  explicit Load(std::vector<std::string> keys = {}) : fp(std::move(keys)) {}

  FunctionSpec& fn(int i, const std::string& file, int opfit, double kin, double kfin,
                   double sigma, const std::string& op = "") {
    FunctionSpec& f = st->setup.fn(i);
    f.nomin = file;
    f.opfit = opfit;
    f.kin = kin;
    f.kfin = kfin;
    f.fileop = op;
    st->data.sigmae(i, 0) = sigma;
    st->setup.nfunc = std::max(st->setup.nfunc, i);
    return f;
  }
  Outcome load() { return load_data(*st, fp.pf); }
  // Runs the loader expecting a stop; its status, or -1 when the load completed.
  int stop_status() {
    try {
      load();
    } catch (const Stop& s) {
      show_stop(fp.pf, s);  // as main shows it
      return s.status;
    }
    return -1;
  }
  std::string screen() const { return fp.term.screen(); }
  const CurveData& d() const { return st->data; }
};

std::string records(int n, double x0, double dx) {
  std::ostringstream s;
  for (int k = 0; k < n; ++k) s << x0 + k * dx << " " << k << " 1\n";
  return s.str();
}

TEST(DataLoadTest, FindsWhereTheDataBegin) {
  struct Case {
    const char* what;
    const char* text;
    double x1;  // first record stored
    int ndatin;
    int nz;
    std::vector<double> z;
  };
  const Case cases[] = {
      {"numbers from line 1", "1 10\n2 20\n3 30\n", 1.0, 3, 0, {}},
      {"text header skipped as a whole", "x y 5 6\n1 10\n2 20\n", 1.0, 2, 0, {}},
      {"number then text is data", "7 ten\n", 0.0, 0, 0, {}},
      {"zvalues record", "zvalues 2 10.0 0.5\n1 10\n2 20\n", 1.0, 2, 2, {10.0, 0.5}},
      {"zvalues over two lines", "zvalues 3 1.5\n2.5 3.5 trailing\n4 40\n", 4.0, 1, 3,
       {1.5, 2.5, 3.5}},
      {"zvalues with no values", "zvalues 0\n1 10\n", 1.0, 1, 0, {}},
      // A UTF-8 byte-order mark is skipped: it once made the first line a header and
      // dropped the first point without a word.
      {"byte-order mark before numbers", "\xEF\xBB\xBF" "1 10\n2 20\n3 30\n", 1.0, 3, 0, {}},
      {"byte-order mark before a header", "\xEF\xBB\xBF" "x y\n1 10\n2 20\n", 1.0, 2, 0, {}},
      {"byte-order mark before zvalues", "\xEF\xBB\xBF" "zvalues 1 5\n1 10\n", 1.0, 1, 1, {5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, 0.0, 100.0, 1.0);
    if (c.ndatin == 0) {
      // "7 ten": line 1 holds data; its y is no number.
      EXPECT_EQ(r.stop_status(), 1);
      EXPECT_NE(r.screen().find("d.dat, line 1"), std::string::npos) << r.screen();
      continue;
    }
    ASSERT_EQ(r.load(), Outcome::done);
    EXPECT_EQ(r.d().xi(1, 1), c.x1);
    EXPECT_EQ(r.d().ndatin(1), c.ndatin);
    EXPECT_EQ(r.d().imin(1), 1);
    EXPECT_EQ(r.d().nz, c.nz);
    for (std::size_t j = 0; j < c.z.size(); ++j)
      EXPECT_EQ(r.d().z(1, static_cast<int>(j) + 1), c.z[j]);
    bool zline = r.screen().find(" Z values read from file:d.dat") != std::string::npos;
    EXPECT_EQ(zline, std::string(c.text).find("zvalues") != std::string::npos);
  }
}

// kin < x <= kfin; the first record above kfin ends the reading. The report's sigma
// mean sums every record read but divides by the used points only.
TEST(DataLoadTest, RangeRuleAndReport) {
  ScratchDir dir;
  put_file("d1.dat", "1 10\n2 20\n3 30\n4 40\n2.5 25\n");
  Load r;
  r.fn(1, "d1.dat", 100, 1.0, 3.0, 0.5);
  ASSERT_EQ(r.load(), Outcome::done);
  EXPECT_EQ(r.d().imin(1), 2);
  EXPECT_EQ(r.d().ndatin(1), 2);
  EXPECT_EQ(r.d().xi(1, 4), 4.0);   // the record that ended the reading is stored
  EXPECT_EQ(r.d().xi(1, 5), 0.0);   // the in-range record after it is never read
  EXPECT_EQ(r.d().sigmamed(1), 1.0);  // (4 x 0.5) / 2

  static const rec::Format k4("(4es15.6)");
  std::ostringstream want;
  rec::write_free(want, {"First lines of input file: ", Text<40>("d1.dat")});
  rec::write_free(want, {"  x   y    sigma     m"});
  rec::write_free(want, {1.0});
  for (int k = 1; k <= 4; ++k) rec::write(want, k4, {double(k), 10.0 * k, 0.5, kNoResolution});
  // The in-range record left unread is told (it was dropped without a word).
  rec::write_free(want, {"WARNING: data file d1.dat: the reading stopped at line 4, whose x = 4 lies above the "
                         "range (xmax 3); the 1 record after it was not read, and 1 of them lies in the range and "
                         "is left out of the fit (the records of a data file must increase in x)"});
  rec::write_free(want, {});
  rec::write_free(want, {"Arithmetic media of sigma", 1.0});
  rec::write_free(want, {"Number of points in function", 2});
  rec::write_free(want, {"Inicial", 2, 2.0});
  rec::write_free(want, {"Final", 3, 3.0});
  rec::write_free(want, {});
  rec::write_free(want, {});
  EXPECT_EQ(r.screen(), want.str());
  EXPECT_NE(r.screen().find("   1.000000E+00   1.000000E+01   5.000000E-01   6.666000E+02\n"),
            std::string::npos);
}

constexpr double kSameSigma = -12345.0;

TEST(DataLoadTest, RecordLayoutsBySigmaSettingAndOptionC) {
  struct Case {
    const char* what;
    double sigma;
    const char* op;
    const char* text;
    double sig1, m1;
    const char* shown;      // must be on the screen
    const char* not_shown;  // must not
    double sig2 = kSameSigma;  // the sigma of record 2 when it differs from sig1
  };
  const Case cases[] = {
      {"s = 0: x y sigma", 0.0, "", "1 10 0.3\n2 20 0.3\n", 0.3, kNoResolution,
       " Arithmetic media of sigma", "Poisson"},
      {"s = 0, c: x y m sigma", 0.0, "c", "0 10 0.7 0.3\n1 20 0.7 0.3\n", 0.3, 0.7,
       " Arithmetic media of sigma", "WARNING"},
      {"s > 0: x y, third column ignored", 0.5, "", "1 10 99\n2 20 99\n", 0.5, kNoResolution,
       " Arithmetic media of sigma", "Poisson"},
      {"s > 0, c: x y m", 0.5, "c", "0 10 0.7\n1 20 0.7\n", 0.5, 0.7,
       " Arithmetic media of sigma", "WARNING"},
      {"s < 0: Poisson", -1.0, "", "1 10\n2 20\n", -1.0, kNoResolution,
       " **** Poisson distribution used ****\n", "Arithmetic media"},
      // (A sigma column of zeros only is refused: SigmaColumnOfZerosIsRefused.)
      {"zero sigma: message, the point stays", 0.0, "", "1 10 0.4\n2 20 0.0\n", 0.4,
       kNoResolution, "ERROR     2  CAN NOT BE ZERO!!\n   2.000000E+00   2.000000E+01   0.000000E+00",
       "Poisson", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, -5.0, 5.0, c.sigma, c.op);
    ASSERT_EQ(r.load(), Outcome::done) << r.screen();
    EXPECT_EQ(r.d().ndatin(1), 2);
    EXPECT_EQ(r.d().sigmae(1, 1), c.sig1);
    EXPECT_EQ(r.d().sigmae(1, 2), c.sig2 == kSameSigma ? c.sig1 : c.sig2);
    // Option "c" has moved the column of record 1 to the window's centre.
    EXPECT_EQ(std::string(c.op) == "c" ? r.d().mi(1, 0) : r.d().mi(1, 1), c.m1);
    EXPECT_NE(r.screen().find(c.shown), std::string::npos) << r.screen();
    EXPECT_EQ(r.screen().find(c.not_shown), std::string::npos) << r.screen();
  }
}

// Option "c": the resolution column becomes a window symmetric around index 0, and
// data not starting at x = 0 get the warning box (the run goes on).
TEST(DataLoadTest, OptionCWindowAndWarning) {
  const std::string box =
      "\n\n *****************************************\n"
      " ***   WARNING   WARNING WARNING       ***\n"
      " *****************************************\n"
      " ** CONVOLUTION SHOULD START WITH X=0.0 **\n"
      " *****************************************\n"
      " * You will run into trouble, my friend! *\n"
      " *****************************************\n\n\n";
  for (double x0 : {0.0, 0.5}) {
    SCOPED_TRACE(x0);
    ScratchDir dir;
    std::ostringstream text;
    for (int k = 0; k < 6; ++k) text << x0 + k << " " << 100 + k << " " << 10 + k << "\n";
    put_file("c.dat", text.str());
    Load r;
    r.fn(1, "c.dat", 100, -1.0, 10.0, 1.0, "c");
    ASSERT_EQ(r.load(), Outcome::done);
    EXPECT_EQ(r.screen().find(box) != std::string::npos, x0 != 0.0) << r.screen();
    const CurveData& d = r.d();
    ASSERT_EQ(d.imaxconv(1), 3);  // n = 6 used records, n / 2
    for (int j = 0; j <= 3; ++j) {
      EXPECT_EQ(d.mi(1, j), 10.0 + j) << j;
      EXPECT_EQ(d.mi(1, -j), 10.0 + j) << j;
    }
    for (int k = -3; k <= 9; ++k) EXPECT_EQ(d.xc(1, k), x0 + (k - 1)) << k;
    std::vector<std::string> conv = lines_of(get_file("convf.dat"));
    ASSERT_EQ(conv.size(), 7u);
    std::ostringstream first;
    rec::write_free(first, {-3, d.xc(1, -3), 13.0});
    EXPECT_EQ(conv[0] + "\n", first.str());
  }
}

// Option "cf": the window comes from a separate resolution file whose first record is
// discarded; its origin is the last record at or before zeroconv, or (zeroconv < 0)
// the first largest value; its half width reaches the nearer of +-xmaxconv.
TEST(DataLoadTest, OptionCfWindow) {
  const std::string res =
      "-3 0.0\n-2 1.0\n-1 2.0\n0 5.0\n1 3.0\n2 1.0\n3 0.5\n4 5.0\n";
  struct Case {
    const char* what;
    const char* first;  // the discarded record
    double zeroconv;
    int origin;
    std::vector<double> window;  // mi(-h..h)
  };
  const Case cases[] = {
      {"zeroconv 0", "0 0\n", 0.0, 4, {1.0, 2.0, 5.0, 3.0, 1.0}},
      {"zeroconv 1", "x y\n", 1.0, 5, {5.0, 3.0, 1.0}},
      {"first maximum", "1e9 1e9\n", -1.0, 4, {1.0, 2.0, 5.0, 3.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", records(10, 0.0, 1.0));
    put_file("van.dat", c.first + res);
    Load r;
    FunctionSpec& f = r.fn(1, "d.dat", 100, -1.0, 100.0, 1.0, "cf");
    f.nameconv = "van.dat";
    f.xmaxconv = 2.0;
    f.zeroconv = c.zeroconv;
    ASSERT_EQ(r.load(), Outcome::done) << r.screen();
    const CurveData& d = r.d();
    const int h = static_cast<int>(c.window.size()) / 2;
    EXPECT_EQ(d.iiniconv(1), c.origin);
    ASSERT_EQ(d.imaxconv(1), h);
    for (int k = -h; k <= h; ++k) EXPECT_EQ(d.mi(1, k), c.window[static_cast<std::size_t>(k + h)]);
    for (int k = -h; k <= 10 + h; ++k) EXPECT_EQ(d.xc(1, k), k - 1.0) << k;
    EXPECT_EQ(lines_of(get_file("convf.dat")).size(), static_cast<std::size_t>(2 * h + 1));
    EXPECT_NE(r.screen().find(" First lines of van file: van.dat"), std::string::npos);
  }
}

// convf.dat is replaced by every function: after three functions it holds the single
// k = 0 line of function 3, whatever the first one wrote.
TEST(DataLoadTest, ConvfHoldsTheLastFunctionOnly) {
  ScratchDir dir;
  put_file("c.dat", "0 1 5\n1 2 6\n2 3 7\n3 4 8\n");
  put_file("d.dat", records(4, 0.0, 1.0));
  Load r;
  r.fn(1, "c.dat", 100, -1.0, 10.0, 1.0, "c");
  r.fn(2, "d.dat", 100, -1.0, 10.0, 1.0);
  r.fn(3, "d.dat", 0, -1.0, 10.0, 1.0);  // not loaded, still handled here
  r.st->data.xc(3, 0) = 1.25;
  r.st->data.mi(3, 0) = 2.5;
  ASSERT_EQ(r.load(), Outcome::done);
  EXPECT_EQ(r.d().imaxconv(1), 2);
  EXPECT_EQ(r.d().imaxconv(3), 0);
  std::ostringstream want;
  rec::write_free(want, {0, 1.25, 2.5});
  EXPECT_EQ(get_file("convf.dat"), want.str());
}

TEST(DataLoadTest, LogarithmOption) {
  ScratchDir dir;
  put_file("d.dat", "1 10\n10 100\n100 1000\n1000 10000\n");
  Load r;
  FunctionSpec& f = r.fn(1, "d.dat", 51, 0.5, 500.0, 1.0);
  ASSERT_EQ(r.load(), Outcome::done);
  const CurveData& d = r.d();
  EXPECT_EQ(d.ndatin(1), 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(d.xi(1, k), k - 1.0);
    EXPECT_DOUBLE_EQ(d.yi(1, k), k);
  }
  EXPECT_EQ(d.xi(1, 4), 1000.0);  // beyond the used points: left linear
  EXPECT_DOUBLE_EQ(f.kin, std::log10(0.5));
  EXPECT_DOUBLE_EQ(f.kfin, std::log10(500.0));
  EXPECT_TRUE(f.log_bounds);
  EXPECT_NE(r.screen().find(" **** CALCULATING logarithm for x and y ***\n"), std::string::npos);

  ScratchDir dir2;
  put_file("d.dat", "1 10\n10 100\n");
  Load bad;
  bad.fn(1, "d.dat", 50, -1.0, 500.0, 1.0);
  EXPECT_EQ(bad.stop_status(), 1);
  EXPECT_NE(bad.screen().find(" ERROR: Incorrect Kin or Kfin"), std::string::npos);
}

// Records a logarithm cannot be taken of: refused where they are used, and below the
// range when the regridding starts from the first record; otherwise left alone.
TEST(DataLoadTest, LogarithmOptionRefusesRecordsWithoutALogarithm) {
  struct Case {
    const char* what;
    const char* text;
    double kin;
    int ninterp;
    const char* message;  // "" = the load completes
  };
  const Case cases[] = {
      {"used record with y = -1", "1 10\n10 -1\n100 1000\n", 0.5, 0,
       "ERROR: data file d.dat, line 2: y = -1 has no logarithm (model 51"},
      {"used record with y = 0", "1 10\n10 100\n100 0\n", 0.5, 0,
       "ERROR: data file d.dat, line 3: y = 0 has no logarithm"},
      {"used record with x = 0", "0 10\n10 100\n", -1.0, 0,
       "ERROR: data file d.dat, line 1: x = 0 has no logarithm"},
      {"record below the range, regridded", "0 5\n1 10\n10 100\n100 1000\n", 0.5, 4,
       "ERROR: data file d.dat, line 1: x = 0 has no logarithm; the record lies below the range, "
       "but the regridding (ninterp 4)"},
      {"record below the range, not regridded", "0 5\n1 10\n10 100\n100 1000\n", 0.5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 51, c.kin, 500.0, 1.0).ninterp = c.ninterp;
    if (std::string(c.message).empty()) {
      ASSERT_EQ(r.load(), Outcome::done) << r.screen();
      EXPECT_EQ(r.d().xi(1, 1), 0.0);  // never used, left as it was
      for (int k = 2; k <= 4; ++k) EXPECT_DOUBLE_EQ(r.d().xi(1, k), k - 2.0);
      continue;
    }
    EXPECT_EQ(r.stop_status(), 1);
    EXPECT_NE(r.screen().find(c.message), std::string::npos) << r.screen();
  }
}

// A data record is one line: a line with fewer numbers than the columns the sigma
// setting and the option ask for is refused, never completed from the next line.
TEST(DataLoadTest, ARecordIsOneLine) {
  struct Case {
    const char* what;
    double sigma;
    const char* op;
    const char* text;
    const char* message;  // "" = the load completes with 3 points
  };
  const Case cases[] = {
      {"two columns, sigma column expected", 0.0, "", "1 10\n2 20\n3 30\n4 40\n",
       "ERROR: data file d.dat, line 1: 2 numbers where a record needs 3 (x y sigma)"},
      {"option c, two columns", 0.5, "c", "0 10\n1 20\n2 30\n",
       "ERROR: data file d.dat, line 1: 2 numbers where a record needs 3 (x y m)"},
      {"option c with sigma column, one short line", 0.0, "c", "0 1 2 3\n1 1 2\n2 1 2 3\n",
       "ERROR: data file d.dat, line 2: 3 numbers where a record needs 4 (x y m sigma)"},
      {"last line short", 0.0, "", "1 10 1\n2 20 1\n3 30\n",
       "ERROR: data file d.dat, line 3: 2 numbers where a record needs 3"},
      {"one number after a blank line", 0.5, "", "1 10\n\n2\n3 30\n",
       "ERROR: data file d.dat, line 3: 1 number where a record needs 2 (x y)"},
      {"complete lines with blank lines between", 0.0, "", "1 10 1\n\n2 20 1\n3 30 1 extra\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, -5.0, 50.0, c.sigma, c.op);
    if (std::string(c.message).empty()) {
      ASSERT_EQ(r.load(), Outcome::done) << r.screen();
      EXPECT_EQ(r.d().ndatin(1), 3);
      EXPECT_EQ(r.d().xi(1, 3), 3.0);
      continue;
    }
    EXPECT_EQ(r.stop_status(), 1);
    EXPECT_NE(r.screen().find(c.message), std::string::npos) << r.screen();
  }
}

// The working arrays of models 50-52 hold 500 frequencies: 500 points in range load,
// 501 are refused with a message naming the function and the limit.
TEST(DataLoadTest, DielectricRangeOf500PointsAtMost) {
  for (int n : {500, 501}) {
    SCOPED_TRACE(n);
    ScratchDir dir;
    put_file("d.dat", records(n + 1, 1.0, 1.0));  // x = 1 is below the range
    Load r;
    r.fn(1, "a.dat", 100, 0.5, 1e9, 1.0);
    put_file("a.dat", "1 1\n2 2\n");
    r.fn(2, "d.dat", 52, 1.5, 1e9, 1.0);
    if (n == 500) {
      ASSERT_EQ(r.load(), Outcome::done) << r.screen();
      EXPECT_EQ(r.d().ndatin(2), 500);
      EXPECT_DOUBLE_EQ(r.d().xi(2, 2), std::log10(2.0));
    } else {
      EXPECT_EQ(r.stop_status(), 1);
      EXPECT_NE(r.screen().find(" ERROR: function 2 (d.dat) has 501 points in range; models 50-52 take at "
                                "most 500\n"),
                std::string::npos)
          << r.screen().substr(r.screen().size() - 300);
    }
  }
}

TEST(DataLoadTest, MissingFileDialog) {
  struct Case {
    std::vector<std::string> keys;
    int status;  // -1: Outcome::edit
  };
  const Case cases[] = {{{"y"}, -1}, {{"Y"}, -1}, {{"n"}, 1}, {{}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? "no keyboard" : c.keys[0]);
    ScratchDir dir;
    Load r(c.keys);
    r.st->parfile = "my.par";
    r.fn(1, "nonexistent_file.dat", 100, 0.0, 1.0, 1.0);
    if (c.status < 0) {
      EXPECT_EQ(r.load(), Outcome::edit);
      EXPECT_NE(r.screen().find(" edit my.par" + std::string(34, ' ') + "\n"), std::string::npos)
          << r.screen();
    } else {
      EXPECT_EQ(r.stop_status(), c.status);
    }
    // A first line names the folder searched; the dialog's own lines follow it.
    const std::string where = " The data file nonexistent_file.dat of function 1 was looked for in the folder " +
                              std::filesystem::current_path().string() +
                              " (the folder ZARPEL runs in; names in the par file are relative to it)\n";
    EXPECT_EQ(r.screen().rfind(where, 0), 0u) << r.screen();
    EXPECT_EQ(r.screen().find("\n\nnonexistent_fildoes not exist!\n       Change file     ? (y/n)\n"),
              where.size())
        << r.screen();
  }
}

// Every file the loader cannot use is refused with a message naming it, and a stop
// with status 1; nothing is read or written outside a table.
TEST(DataLoadTest, Refusals) {
  const std::string long_in_range = records(5001, 0.0, 1.0);
  struct Case {
    const char* what;
    std::string data;
    std::string res;  // resolution file ("" = none, option "cf" when set)
    double xmaxconv, zeroconv;
    const char* op;
    std::vector<std::string> message;  // all on the screen
  };
  const Case cases[] = {
      {"empty data file", "", "", 0, 0, "", {"ERROR: data file d.dat is empty"}},
      {"blank data file", "\n  \n", "", 0, 0, "", {"ERROR: data file d.dat is empty"}},
      {"records stop being numbers", "1 1\n2 2\n3 abc\n4 4\n", "", 0, 0, "",
       {"ERROR: data file d.dat, line 3: \"abc\" is not a number"}},
      {"a second header line", "x y\n# comment\n1 1\n", "", 0, 0, "",
       {"d.dat, line 2: \"#\" is not a number"}},
      {"record cut by a slash", "1 1\n/ 2\n", "", 0, 0, "",
       {"ERROR: data file d.dat, near line 2: a slash cuts the record short"}},
      {"nan token", "1 1\n2 nan\n", "", 0, 0, "", {"d.dat, line 2"}},
      {"eleven z values", "zvalues 11 1 2 3 4 5 6 7 8 9 10 11\n1 1\n", "", 0, 0, "",
       {"ERROR: data file d.dat announces 11 z values"}},
      {"negative z count", "zvalues -1\n1 1\n", "", 0, 0, "",
       {"ERROR: data file d.dat announces -1 z values"}},
      {"z count not a number", "zvalues two 1 2\n1 1\n", "", 0, 0, "",
       {"d.dat, line 1: \"two\" is not a number"}},
      {"zvalues record cut by the end", "zvalues 3 1\n", "", 0, 0, "",
       {"d.dat ends inside its zvalues record"}},
      {"header only", "x y\n", "", 0, 0, "",
       {" Number of points in function           0\n",
        " ERROR: this function contains no points!!!d.dat"}},
      {"no point in range", "200 1\n", "", 0, 0, "", {"ERROR: this function contains no points!!!"}},
      {"5001 records in range", long_in_range, "", 0, 0, "",
       {" ERROR: Final del fichero!!!!\n kfin too big or more then 5000 points\n"
        " Points read:         5000\n kmax="}},
      {"5000 records, the last of them in range, and one more in range",
       records(5000, 0.0, 1.0) + "5000.5 1 1\n", "", 0, 0, "", {" ERROR: Final del fichero!!!!\n"}},
      {"option c grid beyond 5000", records(3334, 0.0, 1.0), "", 0, 0, "c",
       {"d.dat: the convolution grid of 3334 points needs index 5001, beyond 5000"}},
      {"missing resolution file", records(5, 0.0, 1.0), "-", 0, 0, "cf",
       {"ERROR: resolution file van.dat does not exist"}},
      {"empty resolution file", records(5, 0.0, 1.0), "", 1, 0, "cf",
       {" ERROR: this convolution function contains no points!van.dat"}},
      {"resolution file with one record", records(5, 0.0, 1.0), "0 1\n", 1, 0, "cf",
       {" ERROR: this convolution function contains no points!van.dat"}},
      {"resolution record not a number", records(5, 0.0, 1.0), "0 0\n-1 1\n0 x\n", 1, 0, "cf",
       {"ERROR: resolution file van.dat, line 3: \"x\" is not a number"}},
      {"no record reaches +xmaxconv", records(5, 0.0, 1.0), "h\n-2 0\n-1 1\n0 2\n1 1\n", 3, 0,
       "cf", {"ERROR: resolution file van.dat: no record reaches x = +xmaxconv"}},
      {"no record reaches -xmaxconv", records(5, 0.0, 1.0), "h\n-2 0\n-1 1\n0 2\n1 1\n", -3, 0,
       "cf", {"ERROR: resolution file van.dat: no record reaches x = -xmaxconv"}},
      {"no record beyond zeroconv", records(5, 0.0, 1.0), "h\n-2 0\n-1 1\n0 2\n1 1\n2 0\n", 1,
       10, "cf", {"ERROR: resolution file van.dat: no record lies beyond zeroconv"}},
      {"window before the first record", records(5, 0.0, 1.0), "h\n1 0\n2 1\n3 2\n", 2, 0,
       "cf", {"van.dat: the window of half width 1 around record 0 runs past"}},
      {"window beyond the last record", records(5, 0.0, 1.0),
       "h\n-3 0\n-2 1\n-1 2\n0 3\n1 4\n2 5\n", 1, -1, "cf",
       {"van.dat: the window of half width 1 around record 6 runs past the records of the file "
        "(1 to 6)"}},
      {"option cf grid beyond 5000", records(4999, 0.0, 1.0), "h\n-2 0\n-1 1\n0 2\n1 1\n2 0\n", 2,
       -1, "cf", {"van.dat: the convolution grid needs index 5001, beyond 5000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.data);
    if (c.res != "-" && std::string(c.op) == "cf") put_file("van.dat", c.res);
    Load r;
    FunctionSpec& f = r.fn(1, "d.dat", 100, -1.0, 1e9, 1.0, c.op);
    if (c.what == std::string("no point in range")) f.kfin = 100.0;
    f.nameconv = "van.dat";
    f.xmaxconv = c.xmaxconv;
    f.zeroconv = c.zeroconv;
    EXPECT_EQ(r.stop_status(), 1);
    for (const std::string& m : c.message)
      EXPECT_NE(r.screen().find(m), std::string::npos) << r.screen().substr(0, 4000);
  }
}

// x values that do not increase strictly are warned about (decimal commas read as
// x = 1, y = 0, x = 1, y = 20, ...); the load goes on.
TEST(DataLoadTest, XValuesThatDoNotIncreaseAreWarnedAbout) {
  const std::string tail =
      "; the x values of a function must increase strictly (decimal commas? 1,5 reads as the two "
      "numbers 1 and 5: write 1.5)\n";
  const struct {
    const char* what;
    const char* text;
    std::string warning;  // "" = none
  } cases[] = {
      {"increasing", "1 10\n2 20\n3 30\n", ""},
      {"one x repeated", "x y\n1 1.711376\n1 1.5\n1 1.3\n",
       " WARNING: data file d.dat, line 3: x = 1 does not increase on the record before it (x = 1), "
       "nor does 1 later record" + tail},
      {"one step back", "1 1\n3 1\n2.5 1\n4 1\n",
       " WARNING: data file d.dat, line 3: x = 2.5 does not increase on the record before it (x = 3)" +
           tail},
      {"a repeated x below the range", "-2 1\n-2 1\n1 1\n2 1\n",
       " WARNING: data file d.dat, line 2: x = -2 does not increase on the record before it (x = -2)" +
           tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, 0.0, 100.0, 1.0);
    ASSERT_EQ(r.load(), Outcome::done) << r.screen();
    if (c.warning.empty())
      EXPECT_EQ(r.screen().find("WARNING"), std::string::npos) << r.screen();
    else
      EXPECT_NE(r.screen().find(c.warning), std::string::npos) << r.screen();
  }
}

// A file written with decimal commas is refused, naming the file and the line: a comma
// parts numbers, so "1,5 2,25" would be fitted as x = 1, y = 5 (it once was, with one
// warning and exit 0). Comma-separated records stay readable.
TEST(DataLoadTest, DecimalCommasAreRefused) {
  const struct {
    const char* what;
    const char* text;
    double sigma;   // 0: a sigma column
    std::string message;  // "" = the load completes
    int points;
  } cases[] = {
      {"decimal commas", "1,00 1,711376\n1,20 1,5\n", 1.0,
       " ERROR: data file d.dat, line 1: \"1,00\" is a number with a decimal comma; a comma parts two "
       "numbers here, so write decimal points (1.00)\n", 0},
      {"after a header line", "energy counts\n0,5 2\n", 1.0, "d.dat, line 2: \"0,5\" is a number with", 0},
      {"in y only", "1 2,5\n2 3,5\n", 1.0, "d.dat, line 1: \"2,5\" is a number with", 0},
      {"tab-separated, with a sigma column", "1,5\t2,5\t0,1\n", 0.0, "d.dat, line 1: \"1,5\"", 0},
      {"with an exponent, on a later line", "1 1\n2 2\n3,5E-3 1\n", 1.0,
       "d.dat, line 3: \"3,5E-3\" is a number with a decimal comma; a comma parts two numbers here, so "
       "write decimal points (3.5E-3)", 0},
      {"comma-separated records", "1,2\n2,3\n3,4\n", 1.0, "", 3},
      {"comma-separated reals", "1.5, 2.5\n2.5,3.5\n", 1.0, "", 2},
      {"commas in the header only", "x,y\n1 2\n2 3\n", 1.0, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, 0.0, 100.0, c.sigma);
    if (c.message.empty()) {
      ASSERT_EQ(r.load(), Outcome::done) << r.screen();
      EXPECT_EQ(r.d().ndatin(1), c.points);
    } else {
      EXPECT_EQ(r.stop_status(), 1) << r.screen();
      EXPECT_NE(r.screen().find(c.message), std::string::npos) << r.screen();
    }
  }
}

// The reading stops at the first record above the range, and says so with the count
// of the records it left: one stray x = 999 once dropped 41 of 50 points without a word.
TEST(DataLoadTest, ReadingStoppedAboveTheRangeSaysWhatItLeft) {
  std::string stray;
  for (int k = 1; k <= 50; ++k) stray += (k == 10 ? std::string("999") : std::to_string(k)) + " 1\n";
  const struct {
    const char* what;
    std::string text;
    std::string message;  // "" = no word
    int points;
  } cases[] = {
      {"all in range", "1 1\n2 1\n3 1\n", "", 3},
      {"the rest above the range", "1 1\n2 1\n200 1\n300 1\n400 1\n",
       " NOTE: data file d.dat: the reading stopped at line 3, whose x = 200 lies above the range (xmax 100); "
       "the 2 records after it were not read\n", 2},
      {"one record above the range, the last", "1 1\n2 1\n200 1\n", "", 2},
      {"one after it", "1 1\n200 1\n300 1\n", "line 2, whose x = 200 lies above the range (xmax 100); the 1 "
       "record after it was not read\n", 1},
      {"a stray x in the middle", stray,
       " WARNING: data file d.dat: the reading stopped at line 10, whose x = 999 lies above the range (xmax "
       "100); the 40 records after it were not read, and 40 of them lie in the range and are left out of "
       "the fit (the records of a data file must increase in x)\n", 9},
      {"one of them in range", "1 1\n200 1\n5 1\n300 1\n", "the 2 records after it were not read, and 1 of "
       "them lies in the range and is left out of the fit", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, 0.0, 100.0, 1.0);
    ASSERT_EQ(r.load(), Outcome::done) << r.screen();
    EXPECT_EQ(r.d().ndatin(1), c.points);
    if (c.message.empty()) {
      EXPECT_EQ(r.screen().find("were not read"), std::string::npos) << r.screen();
      EXPECT_EQ(r.screen().find("was not read"), std::string::npos) << r.screen();
    } else {
      EXPECT_NE(r.screen().find(c.message), std::string::npos) << r.screen();
    }
  }
}

// A sigma column that is 0 at every point in range leaves nothing to fit.
TEST(DataLoadTest, SigmaColumnOfZerosIsRefused) {
  const struct {
    const char* what;
    const char* text;
    int status;  // -1: loaded
    std::string message;
  } cases[] = {
      {"every sigma 0", "1 1 0\n2 2 0\n", 1,
       " ERROR: data file d.dat: every sigma of the 2 points in range is 0, so no point takes part "
       "in the misfit; give the sigmas in the file's last column, or one sigma for all points in the "
       "par file's sigma line\n"},
      {"every sigma in range 0", "0.5 1 1\n1 1 0\n", 1,
       " ERROR: data file d.dat: every sigma of the 1 point in range is 0"},
      {"one sigma not 0", "1 1 0\n2 2 0.5\n", -1, "ERROR     1  CAN NOT BE ZERO!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("d.dat", c.text);
    Load r;
    r.fn(1, "d.dat", 100, 0.9, 100.0, 0.0);
    EXPECT_EQ(r.stop_status(), c.status);
    EXPECT_NE(r.screen().find(c.message), std::string::npos) << r.screen();
  }
}

// The 5000-record table takes 4999 records in range and the record ending the reading.
TEST(DataLoadTest, LargestFileAccepted) {
  ScratchDir dir;
  put_file("d.dat", records(5000, 0.0, 1.0));
  Load r;
  r.fn(1, "d.dat", 100, -1.0, 4998.5, 1.0);
  ASSERT_EQ(r.load(), Outcome::done);
  EXPECT_EQ(r.d().ndatin(1), 4999);
  EXPECT_EQ(r.d().xi(1, 5000), 4999.0);
}

// The capacity is 5000 records: a file of exactly 5000, all in range, loads whole,
// and so does one that goes on only above the range.
TEST(DataLoadTest, FullTableInRangeAccepted) {
  for (const std::string& tail : {std::string(), std::string("6000 1 1\n7000 1 1\n")}) {
    SCOPED_TRACE(tail.empty() ? "the file ends there" : "records above the range follow");
    ScratchDir dir;
    put_file("d.dat", records(5000, 0.0, 1.0) + tail);
    Load r;
    r.fn(1, "d.dat", 100, -1.0, 5500.0, 1.0);
    ASSERT_EQ(r.load(), Outcome::done) << r.screen();
    EXPECT_EQ(r.d().ndatin(1), 5000);
    EXPECT_EQ(r.d().xi(1, 5000), 4999.0);
  }
}

}  // namespace
}  // namespace zarpel
