// The structure models in whole runs: model 3 is refused before anything is written,
// and the end of a batch run lists model 1's distances in the working directory even
// when the run has an output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::get_file;
using testing::lines_of;
using testing::put_file;
using testing::ScratchDir;

// A fit of function 1 (x = Q) with structure model `model`; 40 parameters holding a
// CCl3-CClF2 molecule (p15..p25) and widths; only the scale moves.
std::string molecule_parfile(int model, int ncycles) {
  std::ostringstream p;
  p << "'molecule' 0 1 1 !title\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "sq.dat n 0 sq.out 0.0 20.0 " << model << " !function\n"
    << "mol.res mol.chi !outputfile\n"
    << "1.0 !T\n"
    << "0.01 !sigmas\n"
    << "40 !npar\n"
    << ncycles << " 10 !cycles\n"
    << "0 0 10.0 0.1 0.0 !varpar\n"
    << "0 !anneal\n"
    << "1 10.0 1.0 1.0 !schedule\n"
    << "0.3 !factor\n"
    << "1 scale a 1.0 0.01 0.5 1.5\n";
  for (int k = 2; k <= 14; ++k) p << k << " bg" << k << " n 0.0 0.0 -1 1\n";
  const double d[] = {1.33, 1.56, 1.77, 1.76, 1.75, 2.15, 2.72, 2.88, 3.16, 3.70, 4.41};
  for (int k = 15; k <= 25; ++k) p << k << " d" << k << " n " << d[k - 15] << " 0.0 0 10\n";
  for (int k = 26; k <= 40; ++k) p << k << " w" << k << " n 0.05 0.0 0 1\n";
  p << "0 !groups\n0 !relations\n0 !contours\n0 !peaks\n";
  return p.str();
}

void write_sq_data() {
  std::ofstream out("sq.dat");
  for (int k = 1; k <= 30; ++k) out << 0.5 * k << " " << 1.0 + 0.1 / k << "\n";
}

// Regression: model 3 ended the program at its first point without a word. Now the
// run stops with status 1 and a message once the par file is read, before pini.par,
// the initial curves or any run file.
TEST(MoleculeRun, Model3IsRefusedBeforeAnyFileIsWritten) {
  ScratchDir dir;
  write_sq_data();
  put_file("m3.par", molecule_parfile(3, 50));
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "m3.par"}), 1);
  EXPECT_NE(fp.term.screen().find(" Model 3 (BZP) has no structure routines: it cannot be fitted.\n"),
            std::string::npos)
      << fp.term.screen();
  for (const char* f : {"pini.par", "inicif1.dat", "mol.chi", "sq.out", "mol.res", "convf.dat", "jump.dat"})
    EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fp.launcher.calls.empty());
}

TEST(MoleculeRun, BatchEndListsModel1DistancesInTheWorkingDirectory) {
  ScratchDir dir;
  write_sq_data();
  put_file("tmol.par", molecule_parfile(1, 50));
  FakePlatform fp;
  fp.launcher.on_run = [](const std::vector<std::string>& argv) {
    if (argv.size() == 3 && argv[0] == "mkdir") fs::create_directory(argv[2]);
  };
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "tmol.par"}), 0) << fp.term.screen();
  ASSERT_TRUE(fs::exists("tmol/pini.par"));  // the run has the folder tmol
  EXPECT_FALSE(fs::exists("tmol/d.dat"));
  const auto lines = lines_of(get_file("d.dat"));
  ASSERT_EQ(lines.size(), 18u);
  std::istringstream first(lines[0]);
  std::string label;
  double dist = 0.0, width = 0.0;
  first >> label >> dist >> width;
  EXPECT_EQ(label, "dcl1cl2");
  EXPECT_EQ(dist, 2.88);  // p22 as the par file gives it
  EXPECT_EQ(width, 0.05);
  // And the distance table is on the screen.
  const std::string header = "term        weight        dist           l      dis-ab\n";
  EXPECT_NE(fp.term.screen().find(header), std::string::npos);
}

}  // namespace
}  // namespace zarpel
