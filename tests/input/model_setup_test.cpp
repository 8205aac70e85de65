// Set-ups that used to go silently wrong: a resolution file with another step than
// its data, the sigma column of the log-log dielectric models, spectra beyond the
// parameters of a model, data files without the q or T a model reads, and starting
// values the models cannot evaluate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "models/checks.h"
#include "models/dielectric.h"
#include "models/model_call.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::put_file;
using testing::ScratchDir;

constexpr double kPiD = 3.141592653589793;

struct Load {
  std::unique_ptr<RunState> st = std::make_unique<RunState>();
  FakePlatform fp;
  FunctionSpec& fn(int i, const std::string& file, int opfit, double kin, double kfin, double sigma,
                   const std::string& op = "") {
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
  std::string screen() const { return fp.term.screen(); }
};

// Data at a step of 0.01 from -1 to 1; a resolution file (a unit-area Gaussian of
// sigma 0.03, its first record discarded) at the step of the case. Before, a file at
// 0.005 was taken point by point: area 2, and twice as wide.
TEST(ResolutionStep, AnotherStepIsInterpolatedWithItsAreaKept) {
  const double sigma = 0.03;
  const struct {
    double step;
    bool note;
  } cases[] = {{0.01, false}, {0.005, true}, {0.0025, true}, {0.02, true}, {0.0075, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ScratchDir dir;
    std::ostringstream data, res;
    data.precision(17);
    res.precision(17);
    for (int k = 0; k <= 200; ++k) data << -1.0 + 0.01 * k << " 1\n";
    res << "x y\n";
    const int nr = static_cast<int>(std::lround(0.4 / c.step));
    for (int k = -nr; k <= nr; ++k) {
      const double x = k * c.step;
      res << x << " " << std::exp(-x * x / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * kPiD)) << "\n";
    }
    put_file("d.dat", data.str());
    put_file("res.dat", res.str());
    Load r;
    FunctionSpec& f = r.fn(1, "d.dat", 111, -1.5, 1.5, 0.1, "cf");
    f.nameconv = "res.dat";
    f.xmaxconv = 0.2;
    f.zeroconv = -1.0;
    ASSERT_EQ(load_data(*r.st, r.fp.pf), Outcome::done) << r.screen();
    const CurveData& d = r.st->data;
    const int m = d.imaxconv(1);
    // +-0.2 at the data step, or as much of it as the file's window of records holds
    // (at 0.0075 the records reach -0.195).
    EXPECT_EQ(m, c.step == 0.0075 ? 19 : 20);
    double area = 0.0, second = 0.0;
    for (int k = -m; k <= m; ++k) {
      area += 0.01 * d.mi(1, k);
      second += 0.01 * (0.01 * k) * (0.01 * k) * d.mi(1, k);
    }
    // Within +-0.2 = 6.7 sigma the Gaussian's area is 1 to 2e-11.
    EXPECT_NEAR(area, 1.0, 1e-3);
    EXPECT_NEAR(std::sqrt(second), sigma, 0.01 * sigma);
    const bool noted = r.screen().find("is interpolated onto the data step") != std::string::npos;
    EXPECT_EQ(noted, c.note) << r.screen();
  }
}

// Models 50-52 fit log10 y: a sigma column of y becomes sigma / (y ln 10). Before, a
// 2 % error stayed 0.02 y in the log space, and the misfit came out 200 times too big.
TEST(LogLogSigma, ASigmaColumnIsTakenToTheErrorOfLog10Y) {
  ScratchDir dir;
  put_file("w.dat", "10 2.0 0.04\n100 5.0 0.1\n1000 0.5 0.01\n");
  Load r;
  r.fn(1, "w.dat", 52, 1.0, 5000.0, 0.0);
  ASSERT_EQ(load_data(*r.st, r.fp.pf), Outcome::done) << r.screen();
  const CurveData& d = r.st->data;
  for (int k = 2; k <= 3; ++k) EXPECT_NEAR(d.sigmae(1, k), 0.02 / std::log(10.0), 1e-15) << k;
  // A sigma setting is already the error of log10 y and stays.
  ScratchDir dir2;
  put_file("w.dat", "10 2.0\n100 5.0\n1000 0.5\n");
  Load s;
  s.fn(1, "w.dat", 52, 1.0, 5000.0, 0.01);
  ASSERT_EQ(load_data(*s.st, s.fp.pf), Outcome::done) << s.screen();
  EXPECT_EQ(s.st->data.sigmae(1, 2), 0.01);
}

// A set-up checked after loading: the stop and a message naming what to change.
struct Refusal {
  const char* what;
  int function;
  int model;
  const char* zline;  // first line of the data file ("" for none)
  const char* expect;  // in the message; nullptr: accepted
};

TEST(ModelSetup, SpectraAndZValuesTheModelsNeed) {
  const Refusal cases[] = {
      // The per-spectrum blocks widen to the functions a model serves (models/layout.h):
      // a tenth spectrum (a sixth, an eleventh temperature) is served, not refused.
      {"112 on function 9", 9, 112, "zvalues 2 300 0.5\n", nullptr},
      {"112 on function 10", 10, 112, "zvalues 2 300 0.5\n", nullptr},
      {"111 on function 10", 10, 111, "zvalues 2 300 0.5\n", nullptr},
      {"132 on function 10", 10, 132, "zvalues 2 300 0.5\n", nullptr},
      {"110 on function 6", 6, 110, "", nullptr},
      {"117 on function 6", 6, 117, "", nullptr},
      {"114 on function 10", 10, 114, "", nullptr},
      {"115 on function 12 (no per-spectrum parameters)", 12, 115, "", nullptr},
      {"55 on function 10", 10, 55, "zvalues 1 200\n", nullptr},
      {"55 on function 11", 11, 55, "zvalues 1 200\n", nullptr},
      {"111 without a zvalues line", 1, 111, "", "reads the momentum transfer q"},
      {"112 with T only", 2, 112, "zvalues 1 300\n", "gives 1 z values"},
      {"141 without q", 1, 141, "", "momentum transfer q"},
      {"55 without T", 1, 55, "", "reads the temperature T"},
      {"56 with T", 1, 56, "zvalues 1 200\n", nullptr},
      {"110 needs no z", 1, 110, "", nullptr},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    put_file("s.dat", std::string(c.zline) + "-1 1\n0 2\n1 1\n");
    Load r;
    for (int i = 1; i <= c.function; ++i) r.fn(i, "s.dat", c.model, -5.0, 5.0, 1.0);
    ASSERT_EQ(load_data(*r.st, r.fp.pf), Outcome::done) << r.screen();
    if (c.expect == nullptr) {
      EXPECT_NO_THROW(check_model_data(r.st->setup, r.st->data));
      continue;
    }
    std::string message;
    try {
      check_model_data(r.st->setup, r.st->data);
      ADD_FAILURE() << "accepted";
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, 1);
      message = s.message;
    }
    EXPECT_NE(message.find(c.expect), std::string::npos) << message;
    EXPECT_NE(message.find("s.dat"), std::string::npos) << message;
  }
}

TEST(ModelSetup, StartingValuesTheModelsCannotEvaluate) {
  const struct {
    const char* what;
    int model;
    double p2, p4;  // T0 (55, 56) or Delta eps (50-52)
    double t;       // temperature of the spectra
    const char* expect;
  } cases[] = {
      {"52 with Delta eps 0", 52, 0.0, 0.0, 0.0, "starts at 0"},
      {"50 with Delta eps 0", 50, 0.0, 0.0, 0.0, "-Infinity"},
      {"51 with Delta eps 2", 51, 0.0, 2.0, 0.0, nullptr},
      {"55 T0 above T", 55, 210.0, 0.0, 200.0, "is not above T0"},
      {"55 T0 at T", 55, 200.0, 0.0, 200.0, "is not above T0"},
      {"56 T0 above T", 56, 250.0, 0.0, 200.0, "Vogel-Fulcher"},
      {"55 T0 below T", 55, 150.0, 0.0, 200.0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = std::make_unique<RunState>();
    FitSetup& s = st->setup;
    s.nfunc = 1;
    s.fn(1).opfit = c.model;
    s.fn(1).nomin = "eps.dat";
    st->data.ndatin(1) = 5;
    st->data.z(1, 1) = c.t;
    s.p.par(2) = c.p2;
    s.p.par(4) = c.p4;
    if (c.expect == nullptr) {
      EXPECT_NO_THROW(check_model_start(s, st->data, s.p.par));
      continue;
    }
    const std::string message = testing::stop_message([&] { check_model_start(s, st->data, s.p.par); });
    EXPECT_NE(message.find(c.expect), std::string::npos) << message;
    EXPECT_NE(message.find("eps.dat"), std::string::npos) << message;
  }
}

// While the chain runs, a temperature at or below T0 is outside model 55: its value is
// NaN, which the acceptance rule rejects (it was 7e-71 or NaN, accepted silently).
TEST(ModelSetup, VogelFulcherBeyondItsDivergenceIsOutsideTheModel) {
  testing::ModelCall call;
  call.z[0] = 200.0;  // T of function 1
  ParVec p;
  p(1) = -13, p(3) = 8, p(4) = -16, p(5) = 4700, p(6) = 3.8, p(16) = 0.5, p(26) = 0.1, p(36) = 0.5, p(46) = 0.5;
  for (double t0 : {150.0, 190.0, 200.0, 250.0}) {
    p(2) = t0;
    double y = 0.0;
    hncct(call.at(1), 1e3, y, p);
    EXPECT_EQ(std::isnan(y), !(200.0 > t0)) << "T0 " << t0 << " y " << y;
  }
}

// A loss peak at the edge of the window: "PROBLEM IN gTAU" and Problemeps.dat once per
// run, not at every evaluation; a new run (re-entry at the par file) says it again.
TEST(ModelSetup, GtauProblemIsReportedOncePerRun) {
  ScratchDir dir;
  auto st = std::make_unique<RunState>();
  DielWork& w = st->cache.diel;
  w.n = 41;
  for (int j = 0; j < w.n; ++j) w.f[j] = std::pow(10.0, j / 10.0);
  std::vector<double> eps(static_cast<std::size_t>(w.n), 1e-6), g(static_cast<std::size_t>(w.n));
  eps[20] = 1.0;  // a spike: no distribution gives it
  auto count = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t p = text.find("PROBLEM IN gTAU"); p != std::string::npos; p = text.find("PROBLEM IN gTAU", p + 1)) ++n;
    return n;
  };
  std::ostringstream screen;
  for (int call = 0; call < 5; ++call) EXPECT_FALSE(gtau(w, eps.data(), g.data(), screen));
  EXPECT_EQ(count(screen.str()), 1u) << screen.str();
  EXPECT_TRUE(std::filesystem::exists("Problemeps.dat"));
  std::filesystem::remove("Problemeps.dat");
  gtau(w, eps.data(), g.data(), screen);
  EXPECT_FALSE(std::filesystem::exists("Problemeps.dat"));
  reset_run_state(*st);
  std::ostringstream again;
  gtau(w, eps.data(), g.data(), again);
  EXPECT_EQ(count(again.str()), 1u);
}

}  // namespace
}  // namespace zarpel
