// The run files as the tools of the users read them: pandas finds one named column per
// column of the chi file, move.dat, the chain file and chainstat.csv, with the names
// the par file gives; the README's three lines of Python that draw a corner plot from
// the chain run as printed; provenance.txt names the program, the par file and the
// seed. Needs /usr/bin/python3 with pandas and matplotlib (skipped without them).
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace zarpel::e2e {
namespace {

const std::string kExamples = std::string(ZARPEL_SOURCE_DIR) + "/examples";

bool have_pandas(const fs::path& dir) {
  const RunResult r = run_in(dir, "/usr/bin/python3", {"-c", "import pandas, matplotlib"});
  return r.exited && r.status == 0;
}

// The README's Python lines: the indented block after "three lines of Python".
std::string readme_python() {
  std::ifstream in(std::string(ZARPEL_SOURCE_DIR) + "/README.md");
  std::string line, code;
  bool after = false;
  while (std::getline(in, line)) {
    if (line.find("three lines of Python") != std::string::npos) after = true;
    if (after && line.rfind("    ", 0) == 0) code += line.substr(4) + "\n";
    if (after && !code.empty() && line.empty()) break;
  }
  return code;
}

TEST(RunFilesInPandas, EveryColumnNamedAndTheReadmeCornerPlotRuns) {
  Scratch s;
  if (!have_pandas(s.dir())) GTEST_SKIP() << "no pandas/matplotlib for /usr/bin/python3";
  for (const char* f : {"contours.par", "kww.dat"}) fs::copy_file(kExamples + "/" + f, s.dir() / f);
  const RunResult run = run_in(s.dir(), ZARPEL_BINARY, {"contours.par"}, std::chrono::seconds(120));
  ASSERT_TRUE(run.exited && run.status == 0) << run.screen << run.errors;

  const std::string check = R"(
import pandas as pd
chain = pd.read_csv("MMchain.dat", sep=r"\s+")
assert list(chain.columns[:4]) == ["#step", "chi", "tau", "unused2"], list(chain.columns)
assert list(chain.columns[-2:]) == ["beta", "chi1"], list(chain.columns)
assert chain["#step"].iloc[0] == 1 and chain["#step"].is_monotonic_increasing
assert chain["tau"].between(0.5, 5.0).all()
chi = pd.read_csv("chi.dat", sep=r"\s+")
assert list(chi.columns[:6]) == ["#Cicle", "chitot", "nochange", "chidown", "chiup", "tau"], list(chi.columns)
assert chi.columns[-1] == "chi1" and chi["#Cicle"].iloc[0] == 1000
move = pd.read_csv("move.dat", sep=r"\s+")
assert list(move.columns[:3]) == ["#step", "tau", "unused2"], list(move.columns)
assert move["#step"].iloc[0] == 1000 and move.shape[1] == 11
# Every column named once in each file (move.dat once cut names to 6 characters).
for f in (chain, chi, move):
    assert len(set(f.columns)) == len(f.columns), list(f.columns)
    assert not any("." in c for c in f.columns), list(f.columns)
stats = pd.read_csv("chainstat.csv")
assert list(stats["name"]) == ["tau", "beta"], list(stats["name"])
assert list(stats.columns) == ["name", "ip", "mean", "sd", "q2.5", "q16", "q50", "q84", "q97.5", "tau_int", "ESS", "Rhat"]
after = chain[chain["#step"] > 6000]
assert abs(stats["mean"][0] - after["tau"].mean()) < 1e-5 * after["tau"].std() + 1e-6, (stats["mean"][0], after["tau"].mean())
print("ok")
)";
  s.write("check.py", check);
  const RunResult py = run_in(s.dir(), "/usr/bin/python3", {"check.py"}, std::chrono::seconds(120));
  EXPECT_TRUE(py.exited && py.status == 0) << py.screen << py.errors;

  const std::string corner = readme_python();
  ASSERT_EQ(std::count(corner.begin(), corner.end(), '\n'), 3) << corner;
  s.write("corner.py", "import matplotlib\nmatplotlib.use('Agg')\n" + corner);
  const RunResult plot = run_in(s.dir(), "/usr/bin/python3", {"corner.py"}, std::chrono::seconds(120));
  EXPECT_TRUE(plot.exited && plot.status == 0) << plot.errors;
  EXPECT_TRUE(s.exists("corner.png"));

  // Where the files come from.
  const std::string prov = s.read("provenance.txt");
  EXPECT_EQ(prov.rfind("ZARPEL ", 0), 0u) << prov;
  EXPECT_NE(prov.find(", par file contours.par, seed 314159265\n"), std::string::npos) << prov;
  EXPECT_NE(prov.find("jump.dat, move.dat: cycle, step size of each parameter tau unused2"), std::string::npos);
  EXPECT_EQ(s.read("chainstat.dat").rfind("# ZARPEL ", 0), 0u);
  EXPECT_NE(s.read("contours.out").find(" ZARPEL "), std::string::npos);
}

}  // namespace
}  // namespace zarpel::e2e
