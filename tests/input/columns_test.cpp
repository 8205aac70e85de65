// Instrument tables read by column names (blocks per temperature, sweeps either way)
// and the derivative spectrum computed from a measured eps', alone and through the
// loader.
#include "input/columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "fakes.h"
#include "input/input.h"
#include "scratch.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::put_file;
using testing::ScratchDir;

constexpr double kPiD = 3.141592653589793;

std::string stop_text(const Stop& s) { return s.message; }

TEST(ColumnPick, ReadsTheSelectionAfterTheFileName) {
  struct Case {
    const char* name;
    bool picked;
    const char* file;
    const char* x;
    const char* y;
    const char* s;
    const char* t;
    int block;
  } cases[] = {
      {"plain.dat", false, "", "", "", "", "", 0},
      {"a.txt[x=Freq,y=Eps'']", true, "a.txt", "Freq", "Eps''", "", "", 0},
      {"a.txt[x=Freq. [Hz], y=Eps'', s=3, T=Temp. [K], block=12]", true, "a.txt", "Freq. [Hz]", "Eps''", "3",
       "Temp. [K]", 12},
      {"dir/b[1].txt[X=1,Y=2]", true, "dir/b[1].txt", "1", "2", "", "", 0},
  };
  for (const Case& c : cases) {
    ColumnPick p;
    EXPECT_EQ(parse_pick(c.name, p), c.picked) << c.name;
    if (!c.picked) continue;
    EXPECT_EQ(p.file, c.file) << c.name;
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
    EXPECT_EQ(p.s, c.s) << c.name;
    EXPECT_EQ(p.t, c.t) << c.name;
    EXPECT_EQ(p.block, c.block) << c.name;
  }
  struct Bad {
    const char* name;
    const char* says;
  } bad[] = {
      {"a.txt[x=Freq]", "x and y must be named"},
      {"a.txt[x=Freq,y=Eps',z=3]", "unknown key \"z\""},
      {"a.txt[x=Freq,y]", "\"y\" is not key=value"},
      {"a.txt[x=1,y=2,block=0]", "block must be a whole number from 1"},
      {"a.txt[x=1,y=]", "\"y\" has no value"},
  };
  for (const Bad& b : bad) {
    ColumnPick p;
    try {
      parse_pick(b.name, p);
      ADD_FAILURE() << b.name << " was accepted";
    } catch (const Stop& s) {
      EXPECT_NE(stop_text(s).find(b.says), std::string::npos) << stop_text(s);
      EXPECT_EQ(s.status, 1);
    }
  }
}

// An export of two temperatures: tab-separated names with units, each temperature a
// sweep from high to low frequency; the second sweep follows the first without a line
// between (x turns back), and a third block comes after a header line of its own whose
// columns stand in another order.
const char* const kExport =
    "Dielectric export, sample PG-3\n"
    "Freq. [Hz]\tEps'\tEps''\tTan(Delta)\tSig' [S/cm]\tTemp. [K]\n"
    "1.0E+6\t3.10\t0.20\t0.06\t1e-9\t200.1\n"
    "1.0E+4\t3.50\t0.40\t0.11\t1e-10\t200.0\n"
    "1.0E+2\t4.90\t0.80\t0.16\t1e-11\t199.9\n"
    "1.0E+6\t3.20\t0.25\t0.08\t1e-9\t210.0\n"
    "1.0E+4\t3.60\t0.45\t0.13\t1e-10\t210.2\n"
    "1.0E+2\t5.00\t0.85\t0.17\t1e-11\t209.8\n"
    "\n"
    "Temp. [K];Eps'';Freq. [Hz]\n"
    "220;0.3;10\n"
    "220;0.2;100\n";

PickedBlock picked(const std::string& sel) {
  ColumnPick p;
  EXPECT_TRUE(parse_pick("e.txt[" + sel + "]", p));
  std::istringstream in(kExport);
  return read_picked(in, p, "e.txt");
}

TEST(ColumnPick, BlocksAndNamedColumnsOfAnExport) {
  struct Case {
    const char* sel;
    std::vector<double> x, y;
    double t;
  } cases[] = {
      {"x=Freq. [Hz],y=Eps'',T=Temp. [K],block=1", {1e2, 1e4, 1e6}, {0.80, 0.40, 0.20}, 200.0},
      {"x=freq,y=EPS',T=temp,block=2", {1e2, 1e4, 1e6}, {5.00, 3.60, 3.20}, 210.0},
      {"x=Freq,y=Eps'',T=Temp,block=3", {10, 100}, {0.3, 0.2}, 220.0},
      {"x=1,y=4,block=2", {1e2, 1e4, 1e6}, {0.17, 0.13, 0.08}, 0.0},
  };
  for (const Case& c : cases) {
    const PickedBlock b = picked(c.sel);
    EXPECT_EQ(b.nblocks, 3) << c.sel;
    ASSERT_EQ(b.rows.size(), c.x.size()) << c.sel;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      EXPECT_EQ(b.rows[k].x, c.x[k]) << c.sel;
      EXPECT_EQ(b.rows[k].y, c.y[k]) << c.sel;
    }
    EXPECT_NEAR(b.t, c.t, 1e-12) << c.sel;
  }
  // The line numbers of the rows stay those of the file.
  EXPECT_EQ(picked("x=Freq,y=Eps'',block=1").rows[0].line, 5);
  struct Bad {
    const char* sel;
    const char* says;
  } bad[] = {
      {"x=Freq,y=Eps''", "holds 3 blocks"},
      {"x=Freq,y=Eps'',block=4", "holds 3 blocks of records, not 4"},
      {"x=Freq,y=Loss,block=1", "no column named \"Loss\" (for y) in the header of block 1; the columns are"},
      {"x=Freq,y=Eps,block=1", "no column named \"Eps\""},  // begins two names
      {"x=1,y=9,block=1", "6 numbers where the selection reads column 9"},
  };
  for (const Bad& b : bad) {
    try {
      picked(b.sel);
      ADD_FAILURE() << b.sel << " was accepted";
    } catch (const Stop& s) {
      EXPECT_NE(stop_text(s).find(b.says), std::string::npos) << stop_text(s);
    }
  }
}

// -(pi/2) d eps'/d ln f: exact for eps' quadratic in ln f on an even grid in ln f at
// the inner points (central differences), and at the ends the slope of the chord;
// the errors propagate as (pi/2) sqrt(s_a^2 + s_b^2) / |ln f_b - ln f_a|.
TEST(DerivativeSpectrum, CentralDifferencesInLnFWithTheirErrors) {
  const int n = 6;
  const double h = std::log(10.0) / 4.0;  // four points a decade
  std::vector<double> x(n), y(n), s(n);
  auto eps = [](double l) { return 7.0 - 0.8 * l + 0.03 * l * l; };
  for (int k = 0; k < n; ++k) {
    x[k] = std::exp(1.0 + k * h);
    y[k] = eps(std::log(x[k]));
    s[k] = 0.01 * (k + 1);
  }
  derivative_spectrum(x.data(), y.data(), s.data(), n);
  for (int k = 1; k < n - 1; ++k) {
    const double l = 1.0 + k * h;
    EXPECT_NEAR(y[k], -(kPiD / 2.0) * (-0.8 + 0.06 * l), 1e-13) << k;
    EXPECT_NEAR(s[k], (kPiD / 2.0) * std::hypot(0.01 * k, 0.01 * (k + 2)) / (2.0 * h), 1e-15) << k;
  }
  // Ends: the chord to the neighbour, i.e. the slope at the midpoint.
  EXPECT_NEAR(y[0], -(kPiD / 2.0) * (-0.8 + 0.06 * (1.0 + h / 2.0)), 1e-13);
  EXPECT_NEAR(s[0], (kPiD / 2.0) * std::hypot(0.01, 0.02) / h, 1e-15);
  EXPECT_NEAR(y[n - 1], -(kPiD / 2.0) * (-0.8 + 0.06 * (1.0 + (n - 1.5) * h)), 1e-13);
}

// Through the loader: model 60 with option "d" reads eps' (here a Debye relaxation on
// 40 points a decade) and is fitted to eps''_der, which peaks at pi Delta eps / 4 at
// omega tau = 1; the same file with option n stays as it is.
TEST(DerivativeSpectrum, OptionDOfModel60DerivesTheLoadedEpsPrime) {
  ScratchDir dir;
  const double tau = 1e-3, de = 4.0;
  std::ostringstream f;
  f.precision(17);
  f << "f eps' sigma\n";
  const int n = 241;
  for (int k = 0; k < n; ++k) {
    const double fr = std::pow(10.0, -1.0 + k / 40.0);
    const double w = 2.0 * kPiD * fr * tau;
    f << fr << " " << 2.0 + de / (1.0 + w * w) << " " << 0.002 << "\n";
  }
  put_file("debye.dat", f.str());
  for (const char* op : {"d", "n"}) {
    auto st = std::make_unique<RunState>();
    FakePlatform fp;
    FunctionSpec& fn = st->setup.fn(1);
    fn.nomin = "debye.dat";
    fn.opfit = 60;
    fn.kin = 0.0;
    fn.kfin = 1e9;
    fn.fileop = op;
    st->setup.nfunc = 1;
    st->data.sigmae(1, 0) = 0.0;
    ASSERT_EQ(load_data(*st, fp.pf), Outcome::done);
    const CurveData& d = st->data;
    ASSERT_EQ(d.ndatin(1), n);
    // 159.15 Hz is omega tau = 1: record 1 + 40 (log10 f + 1) = 129 lies nearest.
    const int k = 129;
    const double w = 2.0 * kPiD * d.xi(1, k) * tau;
    if (std::string(op) == "d") {
      const double want = kPiD / 2.0 * 2.0 * de * w * w / ((1.0 + w * w) * (1.0 + w * w));
      EXPECT_NEAR(d.yi(1, k), want, 2e-3 * want);  // central difference, h = ln(10)/40
      EXPECT_NEAR(d.yi(1, k), kPiD * de / 4.0, 0.01);
      const double h = std::log(10.0) / 40.0;
      EXPECT_NEAR(d.sigmae(1, k), kPiD / 2.0 * std::hypot(0.002, 0.002) / (2.0 * h), 1e-12);
      EXPECT_NE(fp.term.screen().find("eps''_der = -(pi/2) d eps'/d ln f computed"), std::string::npos);
    } else {
      EXPECT_EQ(d.yi(1, k), 2.0 + de / (1.0 + w * w));
      EXPECT_EQ(d.sigmae(1, k), 0.002);
    }
  }
}

// A global fit over temperatures: one function per block of one export, the
// temperature of each block its z value, the sigma column named.
TEST(ColumnPick, TheLoaderReadsOneBlockPerFunction) {
  ScratchDir dir;
  put_file("e.txt", kExport);
  auto st = std::make_unique<RunState>();
  FakePlatform fp;
  const char* names[] = {"e.txt[x=Freq,y=Eps'',s=Tan,T=Temp,block=1]", "e.txt[x=Freq,y=Eps'',s=Tan,T=Temp,block=2]"};
  for (int i = 1; i <= 2; ++i) {
    FunctionSpec& fn = st->setup.fn(i);
    fn.nomin = names[i - 1];
    fn.opfit = 59;
    fn.kin = 50.0;
    fn.kfin = 1e5;
    fn.fileop = "n";
    st->data.sigmae(i, 0) = 0.0;
  }
  st->setup.nfunc = 2;
  ASSERT_EQ(load_data(*st, fp.pf), Outcome::done);
  const CurveData& d = st->data;
  EXPECT_EQ(d.ndatin(1), 2);
  EXPECT_EQ(d.xi(1, d.imin(1)), 1e2);
  EXPECT_EQ(d.yi(1, d.imin(1)), 0.80);
  EXPECT_EQ(d.sigmae(1, d.imin(1)), 0.16);
  EXPECT_EQ(d.yi(2, d.imin(2) + 1), 0.45);
  EXPECT_NEAR(d.z(1, 1), 200.0, 1e-12);
  EXPECT_NEAR(d.z(2, 1), 210.0, 1e-12);
  // A fixed sigma setting with a sigma column named is refused, as is the setting 0
  // without one.
  for (const char* sel : {"e.txt[x=Freq,y=Eps'',s=Tan,block=1]", "e.txt[x=Freq,y=Eps'',block=1]"}) {
    auto s2 = std::make_unique<RunState>();
    FakePlatform fp2;
    FunctionSpec& fn = s2->setup.fn(1);
    fn.nomin = sel;
    fn.opfit = 59;
    fn.kin = 0.0;
    fn.kfin = 1e9;
    fn.fileop = "n";
    s2->setup.nfunc = 1;
    s2->data.sigmae(1, 0) = std::string(sel).find("s=") != std::string::npos ? 0.1 : 0.0;
    EXPECT_THROW(load_data(*s2, fp2.pf), Stop) << sel;
  }
}

// A result file named like the file a column selection reads is that data file: the
// run would overwrite its own data, and the reader refuses it.
TEST(ColumnPick, AResultFileMayNotBeTheSelectedDataFile) {
  ScratchDir dir;
  put_file("e.txt", kExport);
  for (const char* out : {"e.txt", "fit1.dat"}) {
    auto st = std::make_unique<RunState>();
    FunctionSpec& fn = st->setup.fn(1);
    fn.nomin = "e.txt[x=Freq,y=Eps'',block=1]";
    fn.opfit = 59;
    st->setup.nomout(1) = out;
    st->setup.nfunc = 1;
    st->setup.nomout(0) = "run.out";
    st->setup.chifile = "chi.dat";
    if (std::string(out) == "e.txt") {
      EXPECT_THROW(check_outputs_against_inputs(*st, "run.par", run_outputs(*st)), Stop) << out;
    } else {
      EXPECT_NO_THROW(check_outputs_against_inputs(*st, "run.par", run_outputs(*st))) << out;
    }
  }
}

}  // namespace
}  // namespace zarpel
