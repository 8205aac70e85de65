// The par file writer: the fixed layout against a golden file, the write-then-read
// round trip (exact equality, field by field), values that do not fit their fields,
// linear bounds for logarithmic functions and the atomic replacement of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

std::string golden(const std::string& name) {
  std::string text = testing::source_file("tests/input/golden/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// The run state is large (about 30 MB): the tests keep a few and reset them from a
// pristine one before every read instead of allocating one per read.
const RunState& pristine() {
  static const auto p = std::make_unique<RunState>();
  return *p;
}

// Reads a par file text into state `slot` (reset first); fails the test when the
// reader stops.
RunState& read_text(const std::string& text, int slot = 0) {
  static std::array<std::unique_ptr<RunState>, 2> states;
  auto& st = states.at(static_cast<std::size_t>(slot));
  if (!st) st = std::make_unique<RunState>();
  *st = pristine();
  testing::FakePlatform fp;
  std::istringstream in(text);
  try {
    EXPECT_EQ(read_parfile(in, "w.par", *st, fp.pf), Outcome::done) << fp.term.screen();
  } catch (const Stop& s) {
    ADD_FAILURE() << "the reader stopped:\n" << fp.term.screen() << s.message << "\nreading:\n" << text;
  }
  return *st;
}

std::string written(const RunState& st) {
  std::ostringstream out;
  pfinwrite(out, st);
  return out.str();
}

// Every field the par file holds, compared exactly (not the fields the reader derives
// from them, such as incgg).
void expect_same(const RunState& a, const RunState& b) {
  const FitSetup& x = a.setup;
  const FitSetup& y = b.setup;
  EXPECT_EQ(x.title, y.title);
  EXPECT_EQ(x.interactive, y.interactive);
  EXPECT_EQ(x.plotop, y.plotop);
  ASSERT_EQ(x.nfunc, y.nfunc);
  EXPECT_EQ(x.nfunfit, y.nfunfit);
  for (int i = 1; i <= x.nfunc; ++i) {
    SCOPED_TRACE("function " + std::to_string(i));
    const FunctionSpec& f = x.fn(i);
    const FunctionSpec& g = y.fn(i);
    EXPECT_EQ(f.nomin.full(), g.nomin.full());
    EXPECT_EQ(f.fileop.full(), g.fileop.full());
    EXPECT_EQ(f.ninterp, g.ninterp);
    EXPECT_EQ(x.nomout(i).full(), y.nomout(i).full());
    EXPECT_EQ(f.kin, g.kin);
    EXPECT_EQ(f.kfin, g.kfin);
    EXPECT_EQ(f.opfit, g.opfit);
    if (f.fileop == "cf") {
      EXPECT_EQ(f.nameconv.full(), g.nameconv.full());
      EXPECT_EQ(f.xmaxconv, g.xmaxconv);
      EXPECT_EQ(f.zeroconv, g.zeroconv);
    }
    EXPECT_EQ(a.data.sigmae(i, 0), b.data.sigmae(i, 0));
  }
  EXPECT_EQ(x.nomout(0).full(), y.nomout(0).full());
  EXPECT_EQ(x.chifile.full(), y.chifile.full());
  EXPECT_EQ(x.T, y.T);
  ASSERT_EQ(x.npar, y.npar);
  EXPECT_EQ(x.ncycles, y.ncycles);
  EXPECT_EQ(x.nwrite, y.nwrite);
  EXPECT_EQ(x.varpar, y.varpar);
  EXPECT_EQ(x.gparflag, y.gparflag);
  EXPECT_EQ(x.incgpar, y.incgpar);
  EXPECT_EQ(x.incgchi, y.incgchi);
  EXPECT_EQ(x.notused, y.notused);
  EXPECT_EQ(x.anneal, y.anneal);
  EXPECT_EQ(x.step, y.step);
  EXPECT_EQ(x.Tin, y.Tin);
  EXPECT_EQ(x.Tfn, y.Tfn);
  EXPECT_EQ(x.incT, y.incT);
  EXPECT_EQ(x.factor, y.factor);
  for (int j = 1; j <= x.npar; ++j) {
    const int k = x.p.orden(j);
    SCOPED_TRACE("parameter " + std::to_string(k));
    ASSERT_EQ(k, y.p.orden(j));
    EXPECT_EQ(x.p.namepar(k).full(), y.p.namepar(k).full());
    EXPECT_EQ(x.p.logpar(k).full(), y.p.logpar(k).full());
    EXPECT_EQ(x.p.par(k), y.p.par(k));
    EXPECT_EQ(x.p.move(k), y.p.move(k));
    EXPECT_EQ(x.p.parmin(k), y.p.parmin(k));
    EXPECT_EQ(x.p.parmax(k), y.p.parmax(k));
  }
  ASSERT_EQ(x.p.nparfit, y.p.nparfit);
  for (int j = 1; j <= x.p.nparfit; ++j) EXPECT_EQ(x.p.parfit(j), y.p.parfit(j));
  ASSERT_EQ(x.nig, y.nig);
  for (int g = 1; g <= x.nig; ++g) {
    ASSERT_EQ(x.ign(g), y.ign(g));
    for (int m = 1; m <= x.ign(g); ++m) EXPECT_EQ(x.parig(g, m), y.parig(g, m));
  }
  ASSERT_EQ(x.nrel, y.nrel);
  for (int r = 1; r <= x.nrel; ++r) {
    EXPECT_EQ(x.parrel(r, 1), y.parrel(r, 1));
    EXPECT_EQ(x.parrel(r, 2), y.parrel(r, 2));
  }
  ASSERT_EQ(x.ncont, y.ncont);
  for (int c = 1; c <= x.ncont; ++c) {
    SCOPED_TRACE("contour " + std::to_string(c));
    EXPECT_EQ(x.contpar(c, 1), y.contpar(c, 1));
    EXPECT_EQ(x.contpar(c, 2), y.contpar(c, 2));
    EXPECT_EQ(x.namecont(c).full(), y.namecont(c).full());
    EXPECT_EQ(x.ctminx(c), y.ctminx(c));
    EXPECT_EQ(x.ctmaxx(c), y.ctmaxx(c));
    EXPECT_EQ(x.ctminy(c), y.ctminy(c));
    EXPECT_EQ(x.ctmaxy(c), y.ctmaxy(c));
    EXPECT_EQ(x.ctdx(c), y.ctdx(c));
    EXPECT_EQ(x.ctdy(c), y.ctdy(c));
  }
  ASSERT_EQ(x.npeaks, y.npeaks);
  for (int p = 1; p <= x.npeaks; ++p) {
    ASSERT_EQ(x.nparpeak(p), y.nparpeak(p));
    for (int k = 1; k <= x.nparpeak(p); ++k) {
      EXPECT_EQ(x.parpeak(p, k), y.parpeak(p, k));
      EXPECT_EQ(x.valpeak(p, k), y.valpeak(p, k));
    }
  }
}

TEST(ParfileWriter, RichConfigurationMatchesGolden) {
  EXPECT_EQ(written(read_text(golden("rich.par"))), golden("rich_written.par"));
}

// Several functions, a "cf" function, every step kind, a group of twelve members,
// relations, contours with 666 limits and peaks: written and read back, every field is
// the same, and writing again gives the same text.
TEST(ParfileWriter, RoundTripKeepsConfiguration) {
  const RunState& first = read_text(golden("rich.par"), 0);
  const std::string text = written(first);
  const RunState& second = read_text(text, 1);
  expect_same(first, second);
  EXPECT_EQ(written(second), text);
}

TEST(ParfileWriter, BoundsOfLogarithmicFunctionsAreLinear) {
  struct Case {
    bool log_bounds;
    double kin, kfin;
    const char* bounds;
  };
  const Case cases[] = {
      {true, -1.0, 2.0, "     1.0000E-01     1.0000E+02"},    // model 51 after loading
      {false, 0.1, 100.0, "     1.0000E-01     1.0000E+02"},  // pini.par: before loading
      {false, -1.0, 2.0, "    -1.0000E+00     2.0000E+00"},
  };
  for (const Case& c : cases) {
    RunState& st = read_text(golden("rich.par"));
    FunctionSpec& fn = st.setup.fn(1);
    fn.opfit = 51;
    fn.kin = c.kin;
    fn.kfin = c.kfin;
    fn.log_bounds = c.log_bounds;
    if (c.log_bounds) {  // the loader keeps the linear bounds it read
      fn.kin_linear = std::pow(10.0, c.kin);
      fn.kfin_linear = std::pow(10.0, c.kfin);
    }
    std::istringstream lines(written(st));
    std::string line;
    for (int n = 0; n < 3; ++n) std::getline(lines, line);
    EXPECT_EQ(line.substr(51, 30), c.bounds) << line;
  }
}

TEST(ParfileWriter, WithoutPeaksEndsWithPeaksRecord) {
  RunState& st = read_text(golden("rich.par"));
  st.setup.npeaks = 0;
  const std::string text = written(st);
  const std::string tail = "    0  !Npeaks\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The optional QENS record after the peaks record: read when its first word is
// "qens", written back only then, and the same settings read again; any other line
// there (the summary of an output file, a note) leaves meV and no detailed balance.
TEST(ParfileWriter, QensRecordReadAndWrittenBack) {
  std::string base = golden("rich.par");
  base.erase(base.find("anything after"));
  const struct {
    const char* line;
    bool given;
    double energy;
    int balance;
  } cases[] = {
      {"", false, 1.0, 0},
      {"anything after the last record is ignored\n", false, 1.0, 0},
      {"qens  meV    1  !energy unit, detailed balance\n", true, 1.0, 1},
      {"qens ueV -1\n", true, 1000.0, -1},
      {"qens ueV 0\n", true, 1000.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RunState& first = read_text(base + c.line, 0);
    EXPECT_EQ(first.setup.qens.given, c.given);
    EXPECT_EQ(first.setup.qens.energy, c.energy);
    EXPECT_EQ(first.setup.qens.balance, c.balance);
    const std::string text = written(first);
    EXPECT_EQ(text.find("\nqens") != std::string::npos, c.given);
    const RunState& second = read_text(text, 1);
    EXPECT_EQ(second.setup.qens.given, c.given);
    EXPECT_EQ(second.setup.qens.energy, c.energy);
    EXPECT_EQ(second.setup.qens.balance, c.balance);
    EXPECT_EQ(written(second), text);
  }
  // A unit or a setting the record does not know stops the run, naming the record.
  for (const char* bad : {"qens eV 1\n", "qens meV 2\n", "qens meV\n"}) {
    SCOPED_TRACE(bad);
    auto st = std::make_unique<RunState>();
    testing::FakePlatform fp;
    std::istringstream in(base + bad);
    try {
      read_parfile(in, "w.par", *st, fp.pf);
      ADD_FAILURE() << "read without a stop";
    } catch (const Stop& s) {
      EXPECT_NE(s.message.find("qens line"), std::string::npos) << s.message;
    }
  }
}

// Values the fixed layout cannot hold: the file holds no asterisks and reads back as
// exactly the configuration written, the record with the value included.
TEST(ParfileWriter, ValuesThatDoNotFitReadBackUnchanged) {
  struct Case {
    const char* name;
    std::function<void(RunState&)> set;
    const char* shows;  // a piece of the written text ("" to skip)
  };
  const Case cases[] = {
      {"data name over 20 characters",
       [](RunState& s) { s.setup.fn(1).nomin = "a_data_file_name_of_30_chars.x"; },
       "'a_data_file_name_of_30_chars.x'"},
      {"data name with a blank", [](RunState& s) { s.setup.fn(2).nomin = "my data.dat"; }, ""},
      {"data name with a comma", [](RunState& s) { s.setup.fn(2).nomin = "a,b.dat"; }, ""},
      {"data name with a slash", [](RunState& s) { s.setup.fn(2).nomin = "dat/x.dat"; },
       "'dat/x.dat'"},
      {"data name with a quote", [](RunState& s) { s.setup.fn(2).nomin = "it's.dat"; },
       "\"it's.dat\""},
      {"data name with both quotes", [](RunState& s) { s.setup.fn(2).nomin = "a'b\"c.dat"; }, ""},
      {"result name of 40 characters",
       [](RunState& s) { s.setup.nomout(1) = "result_file_with_a_name_of_forty_chars.x"; }, ""},
      {"output and chisq names",
       [](RunState& s) {
         s.setup.nomout(0) = "out put/file.par";
         s.setup.chifile = "a_chi_file_name_longer_than_20";
       },
       ""},
      {"title with blanks", [](RunState& s) { s.setup.title = "my first run"; }, ""},
      {"blank title", [](RunState& s) { s.setup.title = ""; }, "''"},
      {"blank option", [](RunState& s) { s.setup.fn(4).fileop = ""; }, ""},
      {"resolution name of 15 characters",
       [](RunState& s) { s.setup.fn(2).nameconv = "resolution15.xy"; }, "'resolution15.xy'"},
      {"parameter name of 15 characters",
       [](RunState& s) { s.setup.p.namepar(4) = "background_long"; }, ""},
      {"parameter name with a comma", [](RunState& s) { s.setup.p.namepar(4) = "a,b"; }, ""},
      {"step kind of 3 characters", [](RunState& s) { s.setup.p.logpar(4) = "abc"; }, ""},
      {"contour name with a slash", [](RunState& s) { s.setup.namecont(1) = "c/12.dat"; }, ""},
      {"two-digit interactive after a full title",
       [](RunState& s) {
         s.setup.title = "abcdefghijklmno";
         s.setup.interactive = 10;
       },
       ""},
      {"step of 100 and more",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.step = 150;
       },
       ""},
      {"step of 100",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.step = 100;
       },
       ""},
      {"cycles beyond I8",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.ncycles = 2000000000;
       },
       ""},
      {"write interval filling I8 after ncycles",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.ncycles = 12345678;
         s.setup.nwrite = 12345678;
       },
       ""},
      {"huge temperature",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.T = 1.0e7;
       },
       ""},
      {"negative temperature wider than F12.6",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.T = -12345.5;
       },
       ""},
      {"tiny temperature",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.T = 1.0e-9;
       },
       ""},
      {"sigma filling F12.6 after another", [](RunState& s) { s.data.sigmae(2, 0) = 12345.5; }, ""},
      {"tiny sigma", [](RunState& s) { s.data.sigmae(3, 0) = 1.0e-9; }, ""},
      {"huge histogram divisor", [](RunState& s) { s.setup.incgpar = 1.0e9; }, ""},
      {"annealing temperatures wider than F10.5",
       [](RunState& s) {
         s.setup.Tin = 12345.678;
         s.setup.Tfn = 9999.5;
         s.setup.incT = 1.0e-7;
         s.setup.anneal = 0;
       },
       ""},
      {"factor wider than F8.5", [](RunState& s) { s.setup.factor = 123.0; }, ""},
      {"three-digit exponents",
       [](RunState& s) {
         ParameterTable& p = s.setup.p;
         p.par(4) = 1.0e-150;
         p.move(4) = 1.0e-120;
         p.parmin(4) = -1.0e300;
         p.parmax(4) = 1.0e200;
       },
       ""},
      {"bounds and window with three-digit exponents",
       [](RunState& s) {
         s.setup.fn(1).kin = 1.0e-200;
         s.setup.fn(1).kfin = 1.0e150;
         s.setup.fn(2).xmaxconv = 1.0e120;
       },
       ""},
      {"relation with parameter 100",
       [](RunState& s) {
         s.setup.parrel(1, 1) = 1;
         s.setup.parrel(1, 2) = 100;
       },
       ""},
      {"contour of parameters 100 and 100",
       [](RunState& s) {
         s.setup.contpar(2, 1) = 100;
         s.setup.contpar(2, 2) = 100;
       },
       ""},
      {"negative contour x number -100", [](RunState& s) { s.setup.contpar(1, 1) = -100; }, ""},
      {"contour range wider than F10.5", [](RunState& s) { s.setup.ctmaxx(1) = 12345.5; }, ""},
      {"peak value wider than F12.6", [](RunState& s) { s.setup.valpeak(1, 1) = 1.0e7; }, ""},
      {"model number filling I5", [](RunState& s) { s.setup.fn(4).opfit = -1234; }, ""},
      {"point count wider than I4", [](RunState& s) { s.setup.fn(1).ninterp = 12345; }, ""},
      // Values the program never changes keep every digit: ES12.4 limits, ES15.4 x
      // bounds and the ES15.5 resolution numbers take their exact form when the
      // field's digits would round them.
      {"limits with more digits than ES12.4",
       [](RunState& s) {
         s.setup.p.parmin(4) = -0.123456;
         s.setup.p.parmax(4) = 1.23456;
       },
       " 1.23456"},
      {"x bounds with more digits than ES15.4",
       [](RunState& s) {
         s.setup.fn(1).kin = 0.123456;
         s.setup.fn(1).kfin = 9.87654321;
       },
       " 0.123456 "},
      {"resolution numbers with more digits than ES15.5",
       [](RunState& s) {
         s.setup.fn(2).xmaxconv = 2.0000001;
         s.setup.fn(2).zeroconv = -0.1234567;
       },
       " 2.0000001"},
      // A sigma of 1.4e-6 once came back as 0.000001 (29 % smaller) in the par file in
      // use, pini.par and the output file, so a rerun sampled a narrower posterior.
      {"sigma with more digits than F12.6", [](RunState& s) { s.data.sigmae(3, 0) = 1.4e-6; },
       "     1.4E-06"},
      {"Poisson sigma with more digits than F12.6", [](RunState& s) { s.data.sigmae(2, 0) = -0.0123456789; },
       " -0.0123456789"},
      {"histogram settings with more digits than F12.6",
       [](RunState& s) {
         s.setup.incgpar = 12.3456789;
         s.setup.incgchi = 0.1234567;
       },
       " 12.3456789"},
      {"annealing schedule and factor with more digits than their fields",
       [](RunState& s) {
         s.setup.anneal = 0;
         s.setup.Tin = 1.0 / 3.0;
         s.setup.Tfn = 0.0123456;
         s.setup.incT = 1.5e-6;
         s.setup.factor = 0.333333333;
       },
       " 0.333333333"},
      {"sigma-free value of 1/3 as a limit",
       [](RunState& s) { s.setup.p.parmax(4) = 1.0 / 3.0; }, " 0.3333333333333333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState& st = read_text(golden("rich.par"), 0);
    c.set(st);
    const std::string text = written(st);
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
    if (*c.shows) {
      EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    }
    expect_same(st, read_text(text, 1));
  }
}

// A parameter value is written with 8 digits, but never so that it reads back outside
// its (exactly written) limits: the next read would stop at the out-of-limits dialog.
// The bounds of a logarithmic function come back exactly as the user wrote them.
TEST(ParfileWriter, WrittenValuesStayInsideTheirLimits) {
  struct Case {
    const char* what;
    double value, lo, hi;
  };
  const Case cases[] = {
      {"8 digits round above the upper limit", 1.2345678905, -1.0, 1.234567891},
      {"8 digits round below the lower limit", -1.2345678905, -1.234567891, 1.0},
      {"a value that fits stays in its layout", 0.5, -1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState& st = read_text(golden("rich.par"), 0);
    ParameterTable& p = st.setup.p;
    p.par(4) = c.value;
    p.parmin(4) = c.lo;
    p.parmax(4) = c.hi;
    const std::string text = written(st);
    const RunState& back = read_text(text, 1);
    EXPECT_EQ(back.setup.p.parmin(4), c.lo);
    EXPECT_EQ(back.setup.p.parmax(4), c.hi);
    EXPECT_GE(back.setup.p.par(4), c.lo);
    EXPECT_LE(back.setup.p.par(4), c.hi);
    EXPECT_NEAR(back.setup.p.par(4), c.value, 1e-7 * std::fabs(c.value));
  }
  // A value the chain carried outside its limits (a jump wider than the range) is
  // written at the nearer limit, so the next run does not stop at the out-of-limits
  // dialog.
  const Case drifted[] = {
      {"above the upper limit", 3.5, -1.0, 2.0},
      {"below the lower limit", -7.25, -1.0, 2.0},
  };
  for (const Case& c : drifted) {
    SCOPED_TRACE(c.what);
    RunState& st = read_text(golden("rich.par"), 0);
    ParameterTable& p = st.setup.p;
    p.par(4) = c.value;
    p.parmin(4) = c.lo;
    p.parmax(4) = c.hi;
    const RunState& back = read_text(written(st), 1);
    EXPECT_EQ(back.setup.p.par(4), c.value > c.hi ? c.hi : c.lo);
  }
  RunState& st = read_text(golden("rich.par"), 0);
  FunctionSpec& fn = st.setup.fn(1);
  fn.opfit = 51;
  fn.kin_linear = 0.123456;
  fn.kfin_linear = 123.456789;
  fn.kin = std::log10(fn.kin_linear);
  fn.kfin = std::log10(fn.kfin_linear);
  fn.log_bounds = true;
  const RunState& back = read_text(written(st), 1);
  EXPECT_EQ(back.setup.fn(1).kin, 0.123456);
  EXPECT_EQ(back.setup.fn(1).kfin, 123.456789);
}

// The file is written beside the target and renamed over it: the old contents are
// replaced, no temporary file stays, and a target that cannot be written stops the run
// without leaving anything behind.
TEST(ParfileWriter, FileIsReplacedAtomically) {
  testing::ScratchDir scratch;
  const RunState& st = read_text(golden("rich.par"));
  const std::string expected = written(st);
  std::ofstream("pfin.par") << "old contents\n";
  Text<40> target = "pfin.par";  // a 40-character name with trailing blanks
  pfinwrite(target.full(), st);
  std::ifstream in("pfin.par", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"pfin.par"});

  int status = -1;
  try {
    pfinwrite("no_such_folder/pfin.par", st);
  } catch (const Stop& s) {
    status = s.status;
    EXPECT_NE(s.message.find("no_such_folder/pfin.par"), std::string::npos);
  }
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
}

std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary file of the rewrite is made new, under a name nobody can plant in
// advance, and never through a symbolic link: a link planted under the old
// predictable name (<name>.tmp<pid>) in a shared folder leaves its target alone.
// The par file keeps its permission bits; a read-only one is refused, not replaced.
TEST(ParfileWriter, TemporaryFileIsNewAndThePermissionsStay) {
  testing::ScratchDir scratch;
  const RunState& st = read_text(golden("rich.par"));
  const std::string expected = written(st);
  namespace fs = std::filesystem;

  std::ofstream("victim") << "precious\n";
  const std::string planted = "fit.par.tmp" + std::to_string(::getpid());
  fs::create_symlink("victim", planted);
  std::ofstream("fit.par") << "old\n";
  pfinwrite("fit.par", st);
  EXPECT_EQ(testing::get_file("victim"), "precious\n");
  EXPECT_EQ(testing::get_file("fit.par"), expected);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"fit.par", planted, "victim"}));
  fs::remove(planted);

  struct Case {
    const char* what;
    fs::perms mode;
    bool refused;
  };
  const Case cases[] = {
      {"private 600", fs::perms(0600), false},
      {"group-readable 640", fs::perms(0640), false},
      {"everyone 666", fs::perms(0666), false},
      {"read-only 444", fs::perms(0444), true},
      {"read-only 400", fs::perms(0400), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream("fit.par") << "old\n";
    fs::permissions("fit.par", c.mode, fs::perm_options::replace);
    bool stopped = false;
    try {
      pfinwrite("fit.par", st);
    } catch (const Stop& s) {
      stopped = true;
      EXPECT_NE(s.message.find("fit.par is read-only"), std::string::npos) << s.message;
    }
    EXPECT_EQ(stopped, c.refused);
    EXPECT_EQ(testing::get_file("fit.par"), c.refused ? "old\n" : expected);
    EXPECT_EQ(fs::status("fit.par").permissions() & fs::perms::all, c.mode);
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"fit.par", "victim"}));
    fs::permissions("fit.par", fs::perms(0644), fs::perm_options::replace);
  }

  // A name cut at a NUL byte would name another file: refused, nothing written.
  bool stopped = false;
  try {
    pfinwrite(std::string_view("new.par\0x", 9), st);
  } catch (const Stop&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(fs::exists("new.par"));
}

}  // namespace
}  // namespace zarpel
