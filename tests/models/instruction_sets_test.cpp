// The same numbers on every processor: the vector paths are compiled for several
// instruction sets (SSE4, AVX2, AVX-512, and a one-lane fallback) and the one the
// processor has is chosen when the program runs. Each test below runs once under
// every instruction set that was compiled and that this processor can execute, and
// requires the results of all of them to be identical to the bit: the vector
// exponential, the examples' model values and misfits, the line shapes of every model
// with a vector form, and a short chain of the three-Gaussian example with its run
// files. A processor that has only some of the instruction sets checks those.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/simplefunctions.h"
#include "models/vectorised.h"
#include "sampler/sampler.h"
#include "scratch.h"
#include "core/constants.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

// `run()` under each instruction set in turn; the results with the set's name. The
// processor's own choice is restored afterwards.
template <class T>
std::vector<std::pair<std::string, T>> under_every_target(const std::function<T()>& run) {
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  std::vector<std::pair<std::string, T>> out;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_EQ(std::string(vector_target()), hwy::TargetName(target)) << "the dispatch did not follow";
    out.emplace_back(hwy::TargetName(target), run());
  }
  return out;
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b(v.size());
  for (std::size_t j = 0; j < v.size(); ++j) b[j] = std::bit_cast<std::uint64_t>(v[j]);
  return b;
}

// Every result equal to the first; a difference is reported at its first element.
template <class T>
void expect_all_equal(const std::vector<std::pair<std::string, T>>& runs, const std::string& what) {
  ASSERT_FALSE(runs.empty());
  for (std::size_t r = 1; r < runs.size(); ++r) {
    const T& a = runs[0].second;
    const T& b = runs[r].second;
    if (a == b) continue;
    std::string where = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t j = 0; j < std::min(a.size(), b.size()); ++j)
      if (!(a[j] == b[j])) {
        where = "element " + std::to_string(j);
        break;
      }
    ADD_FAILURE() << what << ": " << runs[0].first << " and " << runs[r].first << " differ at " << where;
  }
}

TEST(InstructionSets, SeveralAreCompiledAndTested) {
  // Highway always compiles a fallback; on x86-64 also SSE4, AVX2 and AVX-512. Most
  // processors that run the tests have at least two of them.
  std::vector<std::string> names;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) names.emplace_back(hwy::TargetName(t));
  EXPECT_GE(names.size(), 2u);
  std::string list;
  for (const std::string& n : names) list += n + " ";
  std::printf("instruction sets under test: %s\n", list.c_str());
}

TEST(InstructionSets, VectorExponentialGivesTheSameBits) {
  // A dense grid over the whole range, the arguments the Gaussians meet most, the
  // subnormal results and the limits.
  std::vector<double> x;
  for (int k = 0; k <= 400000; ++k) x.push_back(-746.0 + 1456.0 * k / 400000.0);
  for (int k = 0; k <= 100000; ++k) x.push_back(-40.0 * k / 100000.0);
  for (double v : {0.0, -0.0, 1e-300, -1e-300, -708.39641853226408, -708.4, -745.13321910194110, -745.2,
                   709.782712893384, 709.79, -1000.0, -1000.5, 1e300, -1e300, HUGE_VAL, -HUGE_VAL,
                   std::numeric_limits<double>::quiet_NaN()})
    x.push_back(v);
  const auto runs = under_every_target<std::vector<std::uint64_t>>([&] {
    std::vector<double> y(x.size());
    // In pieces of every length up to 17, so each partial vector is met.
    int at = 0;
    for (int len = 1; at < static_cast<int>(x.size()); len = len % 17 + 1) {
      const int n = std::min(len, static_cast<int>(x.size()) - at);
      exp_range(x.data() + at, n, y.data() + at);
      at += n;
    }
    return bits(y);
  });
  expect_all_equal(runs, "exp");
}

// The model values of every function of an example at its starting parameters, and
// the misfit of each function, as the chain computes them.
std::vector<std::uint64_t> example_values(const char* par, std::initializer_list<const char*> data) {
  testing::ScratchDir dir;
  const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
  fs::copy_file(src / par, par);
  for (const char* f : data) fs::copy_file(src / f, f);
  FakePlatform fake;
  auto st = std::make_unique<RunState>();
  st->parfile = par;
  reset_run_state(*st);
  EXPECT_EQ(read_parfile(*st, fake.pf), Outcome::done) << par;
  EXPECT_EQ(load_data(*st, fake.pf), Outcome::done) << par;
  interp(*st, fake.pf);
  std::vector<double> out;
  for (int i = 1; i <= st->setup.nfunc; ++i) {
    const int first = st->data.imin(i), n = st->data.ndatin(i);
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    ParVec p = st->setup.p.par;
    if (n > 0) functions_range(i, first, first + n - 1, st->setup, st->data, st->cache, fake.pf, p, y.data());
    out.insert(out.end(), y.begin(), y.end());
  }
  compara(*st, fake.pf);
  for (int i = 0; i <= st->setup.nfunc; ++i) out.push_back(st->chain.chisq(i));
  EXPECT_GT(out.size(), 100u) << par;
  return bits(out);
}

TEST(InstructionSets, ExampleModelValuesAndMisfitsAreTheSame) {
  struct Example {
    const char* par;
    std::initializer_list<const char*> data;
  };
  const Example examples[] = {
      {"gauss3.par", {"gauss3.dat"}},                                  // 101, three Gaussians
      {"poisson.par", {"counts.dat"}},                                 // 101, counts
      {"global.par", {"qens1.dat", "qens2.dat", "qens3.dat"}},         // 110, two Lorentzians
      {"rotation.par", {"rot1.dat", "rot2.dat", "rot3.dat", "rot4.dat", "rot5.dat", "res.dat"}},  // 132 convolved
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.par);
    const auto runs = under_every_target<std::vector<std::uint64_t>>([&] { return example_values(e.par, e.data); });
    expect_all_equal(runs, e.par);
  }
}

// The line shapes with a vector form (Gaussians, Lorentzians, Voigt profiles, the
// broken line, the polynomial) at typical parameters, over 1001 points.
TEST(InstructionSets, LineShapesAreTheSame) {
  using RangeFn = void (*)(const EvalContext&, const double*, int, double*, ParVec&);
  struct Shape {
    const char* name;
    RangeFn range;
    int i;
    std::vector<double> par;
    double x0, x1;
  };
  const Shape shapes[] = {
      {"poli 100", &poli_range, 1, {1.5, -0.2, 0.03, 1e-3, -2e-4, 1e-5, 0, 3e-7, -1e-8, 2e-10}, -8, 8},
      {"gauss 101", &gauss_range, 1, {12, 0.08, -6e-4, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}, 0, 100},
      {"gaussl 102", &gaussl_range, 1, {1.0, -1.2, -3.0, 400, 25, 2.5, 250, 50, 4, 600, 72, 3}, 0, 100},
      {"lorentz 103", &lorentz_range, 1, {1, 0.1, 0.01, 5, -2, 0.3, 4, -1, 0.5, 3, 0, 0.2, 2, 1, 0.8, 1, 2, 0.1}, -5, 5},
      {"l2 110", &l2_range, 2,
       {2, 0.1, -0.2, 60, 60, 60, 0, 0, 0.6, 0.6, 0.65, 0, 0, 0.08, 0.15, 0.25, 0, 0, 0.45, 0.6, 0.8, 0, 0, 0.02, 0.03, 0.01, 0, 0},
       -2, 2},
      {"lll 115", &lll_range, 1, {0.05, -0.3, 1.2, 2, -3, 1, 0.01}, -4, 4},
      {"gll 116", &gll_range, 1, {0.05, 0.3, -1.2, 2, 3, 1, 0.01}, -4, 4},
      {"kink 117", &kink_range, 2, {1.0, 0, 0.5, 2, 0, 0, 0.1, 0.2, 0.3, 0.4}, -3, 3},
      {"dll 122", &dll_range, 1, {0.05, 0.4, 3, 2, 1, 0.0002}, -0.01, 0.01},
      {"gvv 123", &gvv_range, 1, {0.05, 0.2, 0.8, 3, 0.4, 0.7, 0.1}, -3, 3},
      {"sebtest 124", &sebtest_range, 1, {0.2, 0.1, 0.05}, -3, 3},
      {"lxlxl 125", &lxlxl_range, 1, {0.05, 0.2, 0.8, 3, 0.4, 0.7, 0.1}, -3, 3},
  };
  for (const Shape& s : shapes) {
    const auto runs = under_every_target<std::vector<std::uint64_t>>([&] {
      testing::ModelCall call;  // a fresh term cache each time
      ParVec par;
      par.fill(0.0);
      for (std::size_t k = 0; k < s.par.size(); ++k) par(static_cast<int>(k) + 1) = s.par[k];
      const int npar = s.name == std::string("lorentz 103") ? 18 : static_cast<int>(s.par.size());
      std::vector<double> x(1001), y(1001, 0.0);
      for (std::size_t j = 0; j < x.size(); ++j) x[j] = s.x0 + (s.x1 - s.x0) * static_cast<double>(j) / 1000.0;
      s.range(call.at(s.i, npar), x.data(), static_cast<int>(x.size()), y.data(), par);
      return bits(y);
    });
    expect_all_equal(runs, s.name);
  }
}

// The three-Gaussian example's chain, 20,000 cycles written every 1000, from the same
// seed: every file the chain writes must have the same bytes.
TEST(InstructionSets, ShortChainOfTheThreeGaussianExampleIsTheSame) {
  using Files = std::vector<std::string>;
  const auto runs = under_every_target<Files>([] {
    testing::ScratchDir dir;
    const fs::path src = fs::path(ZARPEL_SOURCE_DIR) / "examples";
    for (const char* f : {"gauss3.par", "gauss3.dat"}) fs::copy_file(src / f, f);
    FakePlatform fake;
    auto st = std::make_unique<RunState>();
    st->parfile = "gauss3.par";
    reset_run_state(*st);
    EXPECT_EQ(read_parfile(*st, fake.pf), Outcome::done);
    EXPECT_EQ(load_data(*st, fake.pf), Outcome::done);
    interp(*st, fake.pf);
    st->setup.ncycles = 20000;
    st->chain.rng.rluxgo(kLuxury, kSeed, 0, 0, fake.term.out());
    run_chain_with_files(*st, fake.pf);
    std::map<std::string, std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      written[entry.path().filename().string()] = testing::get_file(entry.path().string());
    Files out;
    for (const auto& [name, text] : written) out.push_back(name + "\n" + text);
    return out;
  });
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(runs[0].second.size(), 4u);  // the par file, the data, and the run files
  expect_all_equal(runs, "the chain's files");
}

}  // namespace
}  // namespace zarpel
