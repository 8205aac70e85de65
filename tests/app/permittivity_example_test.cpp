// The dielectric example, run in batch as a scientist would: a spectrum made with
// numpy from the complete physics (an HN alpha and a CC beta relaxation, dc
// conduction, noise on eps' and on eps''; examples/make_permittivity.py) and written
// as an instrument export, read by column names. eps' and eps'' fitted together
// (models 58 and 59, examples/permittivity.par) must recover the truth, and give
// tighter intervals for the strengths and eps_inf than eps'' alone
// (examples/permittivity_loss.par), which cannot see eps_inf at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>

#include "fakes.h"
#include "app/app.h"
#include "input/input.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

// One line of chainstat.csv: mean and standard deviation of a fitted parameter.
struct Stat {
  double mean = 0.0, sd = 0.0;
};

// Runs one example par file in a fresh folder and returns chainstat.csv by parameter
// number.
std::map<int, Stat> run_example(const char* parfile) {
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
  const fs::path dir = fs::temp_directory_path() / ("zarpel_perm_" + std::to_string(::getpid()) + parfile);
  const fs::path old = fs::current_path();
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {parfile, "permittivity.txt"}) fs::copy_file(src / f, dir / f);
  fs::current_path(dir);
  {
    testing::FakePlatform fp;
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", parfile}), 0) << fp.term.screen();
  }
  std::map<int, Stat> out;
  std::ifstream in("chainstat.csv");
  std::string line;
  std::getline(in, line);  // name,ip,mean,sd,...
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, ip, mean, sd;
    std::getline(f, name, ',');
    std::getline(f, ip, ',');
    std::getline(f, mean, ',');
    std::getline(f, sd, ',');
    out[std::stoi(ip)] = {std::stod(mean), std::stod(sd)};
  }
  fs::current_path(old);
  fs::remove_all(dir);
  return out;
}

TEST(PermittivityExample, BothPartsRecoverTheTruthAndNarrowStrengthsAndEpsInf) {
  const auto both = run_example("permittivity.par");
  const auto loss = run_example("permittivity_loss.par");
  ASSERT_EQ(both.size(), 9u);
  ASSERT_EQ(loss.size(), 9u);
  // The values examples/make_permittivity.py made the spectrum from, by parameter
  // number: within three standard deviations of the posterior mean.
  const struct {
    int ip;
    double truth;
  } truth[] = {{1, 2.8}, {2, -10.0}, {6, 5.0}, {7, -3.0}, {8, 0.2}, {9, 0.55}, {10, 0.8}, {11, -6.5}, {12, 0.55}};
  for (const auto& t : truth) {
    const Stat& s = both.at(t.ip);
    ASSERT_GT(s.sd, 0.0) << "parameter " << t.ip;
    EXPECT_LE(std::fabs(s.mean - t.truth), 3.0 * s.sd) << "parameter " << t.ip << " mean " << s.mean;
  }
  // eps_inf: pinned by eps' (sd 0.009), spread over its whole prior range 1-10 with
  // eps'' alone (sd 2.6). The strengths: sd 0.040 against 0.045 (Delta eps 1) and
  // 0.047 against 0.052 (Delta eps 2) with this noise, about 10 % tighter; with
  // ESS near 5000 the sds are known to about 1 %.
  EXPECT_LT(both.at(1).sd, 0.01 * loss.at(1).sd);
  EXPECT_LT(both.at(6).sd, 0.95 * loss.at(6).sd);
  EXPECT_LT(both.at(10).sd, 0.95 * loss.at(10).sd);
}

}  // namespace
}  // namespace zarpel
