// The result curve files: inicif<n>.dat, the per-function files of mode 0 (four or
// five columns) and the blocks appended to the output file by mode 1. Model 100 is a
// polynomial, so with par = (1, 2) the model is y = 1 + 2x.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "models/model_call.h"
#include "scratch.h"
#include "setup/setup.h"
#include "setup/textrec.h"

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
  set_curve(*st, 2, 2, "r2.dat");
  set_curve(*st, 3, 0, "r3.dat");
  put_file("r1.dat", "old contents that must go\nand more\nand more\nand more\n");

  outwrite(*st, testing::quiet_platform(), 0);
  EXPECT_EQ(get_file("r1.dat"),
            " #x ydat ycalc diff\n"
            "  0.1000000E+01    0.4000000E+01    0.3000000E+01    0.1000000E+01\n"
            "  0.2000000E+01    0.4500000E+01    0.5000000E+01   -0.5000000E+00\n");
  // Model 2's routine is not in the library yet: both model columns are 0.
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

}  // namespace
}  // namespace zarpel
