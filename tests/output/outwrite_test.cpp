// The result curve files: inicif<n>.dat, the per-function files of mode 0 (four or
// five columns) and the blocks appended to the output file by mode 1. Model 100 is a
// polynomial, so with par = (1, 2) the model is y = 1 + 2x.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "models/model_call.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// Records (0, 9), (1, 4), (2, 4.5) of which the last two are used.
void set_curve(RunState& st, int i, int opfit, const char* nomout) {
  st.setup.nfunc = std::max(st.setup.nfunc, i);
  st.setup.fn(i).opfit = opfit;
  st.setup.nomout(i) = nomout;
  const double x[] = {0.0, 1.0, 2.0}, y[] = {9.0, 4.0, 4.5};
  for (int k = 1; k <= 3; ++k) {
    st.data.xi(i, k) = x[k - 1];
    st.data.yi(i, k) = y[k - 1];
  }
  st.data.imin(i) = 2;
  st.data.ndatin(i) = opfit > 0 ? 2 : 0;
}

std::unique_ptr<RunState> linear_model() {
  auto st = std::make_unique<RunState>();
  st->setup.npar = 10;
  st->setup.p.par(1) = 1.0;
  st->setup.p.par(2) = 2.0;
  return st;
}

// A result file that cannot be created is said once, not at every write step, and
// the other functions' files are still written.
TEST(OutwriteTest, AResultFileThatCannotBeCreatedIsSaidOnce) {
  ScratchDir dir;
  auto st = linear_model();
  set_curve(*st, 1, 100, "no_such_folder/r1.dat");
  set_curve(*st, 2, 100, "r2.dat");
  testing::FakePlatform fp;
  outwrite(*st, fp.pf, 0);
  outwrite(*st, fp.pf, 0);
  const std::string screen = fp.term.screen();
  const std::string warning =
      " WARNING: the result file no_such_folder/r1.dat of function 1 cannot be created; it will "
      "not be written\n";
  EXPECT_EQ(screen, warning);
  EXPECT_FALSE(get_file("r2.dat").empty());
}

TEST(OutwriteTest, InitialCurves) {
  ScratchDir dir;
  auto st = linear_model();
  set_curve(*st, 1, 100, "r1.dat");
  for (int i = 2; i <= 11; ++i) set_curve(*st, i, 0, "unused.dat");
  set_curve(*st, 12, 100, "r12.dat");
  write_initial_curves(*st, testing::quiet_platform());

  std::ostringstream want;
  rec::write_free(want, {"#x y ycalc"});
  rec::write_free(want, {1.0, 4.0, 3.0});
  rec::write_free(want, {2.0, 4.5, 5.0});
  EXPECT_EQ(get_file("inicif1.dat"), want.str());
  EXPECT_EQ(get_file("inicif12.dat"), want.str());
  EXPECT_TRUE(get_file("inicif1.dat").starts_with(" #x y ycalc\n"));
  for (const char* absent : {"inicif2.dat", "inicif02.dat", "inicif11.dat", "inicif*.dat"})
    EXPECT_FALSE(std::filesystem::exists(absent)) << absent;
}

// Mode 0: four columns for opfit above 10; five for the structure models, whose last
// column is the model with parameters 2 to 7 at zero (par is restored exactly);
// no file for a function that is not fitted.
TEST(OutwriteTest, PerFunctionFiles) {
  ScratchDir dir;
  auto st = linear_model();
  set_curve(*st, 1, 100, "r1.dat");
  set_curve(*st, 2, 7, "r2.dat");  // a structure-group number without a routine
  set_curve(*st, 3, 0, "r3.dat");
  put_file("r1.dat", "old contents that must go\nand more\nand more\nand more\n");

  const std::string r1 =
      " #x ydat ycalc diff\n"
      "  0.1000000E+01    0.4000000E+01    0.3000000E+01    0.1000000E+01\n"
      "  0.2000000E+01    0.4500000E+01    0.5000000E+01   -0.5000000E+00\n";
  outwrite(*st, testing::quiet_platform(), 0);
  EXPECT_EQ(get_file("r1.dat"), r1);
  // The file is written over in place: a longer one from before is cut to the curves.
  put_file("r1.dat", std::string(5000, 'x') + "\n");
  outwrite(*st, testing::quiet_platform(), 0);
  EXPECT_EQ(get_file("r1.dat"), r1);
  // Model 7 has no routine: both model columns are 0.
  EXPECT_EQ(get_file("r2.dat"),
            " #x ydat ycalc diff RDF\n"
            "  0.1000000E+01    0.4000000E+01    0.0000000E+00    0.4000000E+01    0.0000000E+00\n"
            "  0.2000000E+01    0.4500000E+01    0.0000000E+00    0.4500000E+01    0.0000000E+00\n");
  EXPECT_FALSE(std::filesystem::exists("r3.dat"));

  for (int p = 3; p <= 7; ++p) st->setup.p.par(p) = 0.1 * p;
  const ParVec before = st->setup.p.par;
  outwrite(*st, testing::quiet_platform(), 0);
  for (int p = 0; p <= kMaxPar; ++p) EXPECT_EQ(st->setup.p.par(p), before(p)) << p;
}

// The writer a chain keeps formats the x and data fields once: after each change
// below it must still write what a fresh mode-0 write gives, never the fields of the
// curve it saw before (a stale copy, or a point compared by value where -0 == 0).
TEST(OutwriteTest, KeptResultFilesFollowTheLoadedCurve) {
  ScratchDir dir;
  auto st = linear_model();
  set_curve(*st, 1, 100, "r1.dat");
  set_curve(*st, 2, 100, "r2.dat");
  testing::FakePlatform fp;
  ResultFiles kept;
  struct Step {
    const char* what;
    void (*change)(RunState&);
  };
  const Step steps[] = {
      {"as loaded", [](RunState&) {}},
      {"a parameter", [](RunState& s) { s.setup.p.par(1) = 2.5; }},
      {"a data value", [](RunState& s) { s.data.yi(1, 3) = 7.25; }},
      {"another first point", [](RunState& s) { s.data.imin(1) = 1; }},
      {"an x of the other sign of zero", [](RunState& s) { s.data.xi(1, 1) = -0.0; }},
      {"fewer points", [](RunState& s) { s.data.ndatin(1) = 1; }},
      {"more points", [](RunState& s) { s.data.ndatin(1) = 3; }},
      {"no points", [](RunState& s) { s.data.ndatin(1) = 0; }},
  };
  for (const Step& step : steps) {
    step.change(*st);
    kept.write(*st, fp.pf);
    const std::string got1 = get_file("r1.dat"), got2 = get_file("r2.dat");
    outwrite(*st, fp.pf, 0);
    EXPECT_EQ(got1, get_file("r1.dat")) << step.what;
    EXPECT_EQ(got2, get_file("r2.dat")) << step.what;
  }
  EXPECT_EQ(get_file("r1.dat"), " #x ydat ycalc diff\n");
  EXPECT_EQ(fp.term.screen(), "");
}

// Mode 1 appends one block per function, fitted or not, to nomout(0); twice gives two.
TEST(OutwriteTest, AppendsAllCurvesToTheOutputFile) {
  ScratchDir dir;
  auto st = linear_model();
  st->setup.nomout(0) = "run.out";
  set_curve(*st, 1, 100, "r1.dat");
  set_curve(*st, 2, 0, "r2.dat");
  put_file("run.out", "PAR FILE\n");

  const std::string pad(34, ' ');
  const std::string block =
      " Function:r1.dat" + pad + "\n"
      " #x ydat ycalc diff\n"
      "  1.0000000E+00    4.0000000E+00    3.0000000E+00    1.0000000E+00\n"
      "  2.0000000E+00    4.5000000E+00    5.0000000E+00   -5.0000000E-01\n"
      " Function:r2.dat" + pad + "\n"
      " #x ydat ycalc diff\n";
  outwrite(*st, testing::quiet_platform(), 1);
  EXPECT_EQ(get_file("run.out"), "PAR FILE\n" + block);
  outwrite(*st, testing::quiet_platform(), 1);
  EXPECT_EQ(get_file("run.out"), "PAR FILE\n" + block + block);
  EXPECT_FALSE(std::filesystem::exists("r1.dat"));
}

TEST(OutwriteTest, OtherModesWriteNothing) {
  ScratchDir dir;
  auto st = linear_model();
  st->setup.nomout(0) = "run.out";
  set_curve(*st, 1, 100, "r1.dat");
  for (int mode : {10, 20, 11, -1, 2}) outwrite(*st, testing::quiet_platform(), mode);
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}


// Modes 10 and 20 call the molecule writers of the models 1, 2 and 3 that function 1
// or 2 uses. A plausible CCl3-CClF2 / CCl2F-CCl2F parameter set.
void set_molecules(RunState& st) {
  const double p[] = {0,    1.0,  0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                      0,    0,    1.33, 1.56, 1.77, 1.76, 1.75, 2.15, 2.72, 2.88, 3.16, 3.70, 4.41};
  for (int n = 1; n <= 25; ++n) st.setup.p.par(n) = p[n];
  for (int n = 26; n <= 37; ++n) st.setup.p.par(n) = 0.05;
  st.setup.npar = 38;
}

TEST(OutwriteTest, MoleculeWritersOfFunctionsOneAndTwo) {
  const struct {
    std::vector<int> models;  // opfit of functions 1, 2, ...
    int mode;
    std::vector<const char*> files;
  } cases[] = {
      {{1}, 10, {"d.dat"}},
      {{1}, 20, {"molec.xyz"}},
      {{4, 1}, 10, {"d.dat"}},
      {{2}, 10, {}},
      {{2}, 20, {"molecg.xyz", "molect.xyz"}},
      {{1, 2}, 20, {"molec.xyz", "molecg.xyz", "molect.xyz"}},
      {{4, 4, 1}, 10, {}},   // function 3 does not count
      {{100, 5}, 20, {}},    // other models have no molecule files
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    set_molecules(*st);
    for (std::size_t i = 0; i < c.models.size(); ++i)
      set_curve(*st, static_cast<int>(i) + 1, c.models[i], "r.dat");
    outwrite(*st, fp.pf, c.mode);
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      (void)e;
      ++n;
    }
    EXPECT_EQ(n, c.files.size()) << "mode " << c.mode << " model " << c.models[0];
    for (const char* f : c.files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    // Only model 1's listing talks to the screen: the header and 18 lines.
    const bool listing = c.mode == 10 && !c.files.empty();
    EXPECT_EQ(testing::lines_of(fp.term.screen()).size(), listing ? 19u : 0u);
  }
}

// The listing goes into the folder only when the folder name begins with "t"; the end
// of a batch run names "molec.xyz" as the folder, so d.dat lands in the working
// directory there.
TEST(OutwriteTest, DistanceListingFolderRule) {
  const struct {
    const char* folder;
    const char* file;
  } cases[] = {{"pelotudo", "d.dat"}, {"t001", "t001/d.dat"}, {"t001xyz", "t001/d.dat"},
               {"abc", "d.dat"},      {"T001", "d.dat"},      {"molec.xyz", "d.dat"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory("t001");
    std::filesystem::create_directory("T001");
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    set_molecules(*st);
    set_curve(*st, 1, 1, "r.dat");
    outwrite(*st, fp.pf, 10, c.folder);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.folder;
    EXPECT_EQ(testing::lines_of(get_file(c.file)).size(), 18u) << c.folder;
    st->folder = c.folder;  // the two-argument form takes the run's folder
    std::filesystem::remove(c.file);
    outwrite(*st, fp.pf, 10);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.folder;
  }
}

// Model 3's writer prints "pelotudo" and waits for a line, in either mode.
TEST(OutwriteTest, Model3WriterWaitsForALine) {
  ScratchDir dir;
  testing::FakePlatform fp({""});
  auto st = std::make_unique<RunState>();
  set_curve(*st, 1, 3, "r.dat");
  outwrite(*st, fp.pf, 20);
  EXPECT_EQ(fp.term.screen(), " pelotudo\n Press ENTER to continue!\n");
  EXPECT_TRUE(std::filesystem::is_empty("."));
}


// A structure model's result file: the fifth column is the curve without the radial
// background, so ycalc - RDF is P5(x) = p2 + p3 x + ... + p7 x^5; par is kept.
TEST(OutwriteTest, StructureModelFileHasTheCurveWithoutBackground) {
  ScratchDir dir;
  auto st = std::make_unique<RunState>();
  st->setup.npar = 17;
  ParVec& p = st->setup.p.par;
  p(1) = 1.1;
  const double bg[] = {0.5, -0.1, 0.02, -0.003, 0.0004, -0.00005};
  for (int n = 0; n < 6; ++n) p(2 + n) = bg[n];
  p(15) = 1.77;
  p(16) = 0.05;
  p(17) = 0.08;
  set_curve(*st, 1, 4, "r1.dat");
  set_curve(*st, 2, 4, "r2.dat");
  st->data.xi(2, 2) = 1.78;  // r near the two distances
  st->data.xi(2, 3) = 2.88;
  const ParVec before = p;
  outwrite(*st, testing::quiet_platform(), 0);
  for (int q = 0; q <= kMaxPar; ++q) EXPECT_EQ(p(q), before(q)) << q;
  const auto lines = testing::lines_of(get_file("r2.dat"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " #x ydat ycalc diff RDF");
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::istringstream in(lines[n]);
    double x, y, ycalc, diff, rdf;
    in >> x >> y >> ycalc >> diff >> rdf;
    double p5 = 0.0;
    for (int q = 0; q < 6; ++q) p5 += bg[q] * std::pow(x, q);
    EXPECT_NEAR(ycalc - rdf, p5, 2e-6) << lines[n];  // seven digits in the file
    EXPECT_GT(rdf, 0.01) << lines[n];                 // the peaks are there
  }
}

}  // namespace
}  // namespace zarpel
