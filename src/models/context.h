// What every model routine receives besides x, y and the parameter vector: the
// evaluation context of the function being evaluated, and the caches the model
// library keeps between calls.
//
// How a family adds its models
// ----------------------------
// 1. The family has one header and one source file in src/models (line shapes and
//    simple models: simplefunctions.{h,cpp}; diffusion and rotation:
//    diffusion.{h,cpp}, with the Bessel functions in besselsph.cpp; dielectric:
//    dielectric.{h,cpp}; structure: structure.{h,cpp}). Its header includes
//    "models/context.h" and "input/state.h" and declares the routines.
// 2. Every model routine has the one form
//        void name(const EvalContext& ec, double x, double& y, const ParVec& par);
//    (`ParVec& par` for a model that writes back into the vector, as 117 does). It
//    writes y or, for a combination it defines no value for, leaves y alone. It
//    reads the function index, the z values, npar, the terminal and the caches from
//    `ec` only; nothing reaches a model through the run state.
// 3. Each model number is one row of the tables in models/functions.cpp (the section
//    "the tables"), the one place that maps numbers to routines:
//      ordinary models (53-60, 100-103, 110-125, 132-141):  {number, "name", point<&name>}
//      ordinary models with a range form as well, evaluated several points at a
//      time (models/vectorised.h):  {number, "name", vectorised<&name, &name_range>}
//      models with values that depend only on the function and the parameters
//      (computed once per function and sweep, e.g. Bessel weights):
//          {number, "name", swept<&name_weights, &name_at>}
//      with  W name_weights(const EvalContext& ec, const ParVec& par);
//            void name_at(const W& w, const EvalContext& ec, double x, double& y,
//                         const ParVec& par);
//      a model with an elastic line (a delta function at the spectrum's centre, which
//      no grid holds) gives its area and centre through a fourth entry,
//          {number, "name", point<&name>, &name_elastic}
//      with  ElasticLine name_elastic(const EvalContext& ec, const ParVec& par);
//      the dispatcher adds the line, convolved or in the data cells (models/elastic.h)
//      structure models (1-6):  {number, "name", structure_point<&sqx>, structure_point<&rdfx>}
//      the dielectric routine of 50-52 on function 1: the constant `kDielimg`, set
//      to a routine of the form
//          void dielimg(const EvalContext& ec, int mod, int k, const CurveData& data,
//                       double& y, const ParVec& par);
//    A model number whose row holds a null routine gives no value.
// 4. A family that keeps values between calls declares its cache struct in this
//    header and adds one member to ModelCache below.
// 5. Messages go to ec.pf.term.out() (free format through core/textrec.h). A model
//    never waits for the user in the middle of a sweep: a numerical warning goes to
//    ec.warn(...) and the dispatcher shows the warnings of a sweep and waits once
//    after it. A fatal input error throws Stop carrying its message (core/platform.h).
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/platform.h"
#include "core/tables.h"
#include "core/textrec.h"

namespace zarpel {

// The working arrays of models 50-52 and the epscalc cache of function 1. The tables
// that depend only on the frequencies (the Debye kernel of `gtau`, the combined times
// of `gbeff`) are built when the frequencies change, not at every call.
struct DielWork {
  int n = 0;                                    // frequencies in use
  bool gtau_reported = false;                   // "PROBLEM IN gTAU" shown in this run
  std::array<double, kMaxDielPoints> f{};       // linear frequencies, Hz
  std::array<double, kMaxDielPoints> t{};       // relaxation-time grid
  std::array<double, kMaxDielPoints> hn{};      // unit HN loss
  std::array<double, kMaxDielPoints> cc{};      // unit CC loss (modes 0, 3)
  std::array<double, kMaxDielPoints> betaeff{};  // loss of the beta part
  std::array<double, kMaxDielPoints> galpha{}, gbeta{};  // distributions on t
  std::array<double, kMaxDielPoints> eps{};     // total loss (linear)
  std::array<double, kMaxDielPoints> ecalc{};   // loss rebuilt by gtau's last pass
  Table1<double, 1, kMaxData> epscalc;          // model curve of function 1 (log10 of the loss)

  // Frequency-only tables and the frequencies they were built for.
  std::vector<double> kf;      // the frequencies kdebye was built for
  std::vector<double> kdebye;  // gtau: [m n + j] = u/(1 + u^2), u = omega_j t(m)
  std::vector<double> kt;      // the grid tauab was built for
  std::vector<double> tauab;   // gbeff: [e n + a] = 1/(1/t(a) + 1/tau_e), e = 0..n+1
  std::array<double, kMaxDielPoints + 2> taub{};  // gbeff: tau of the extended beta grid
  std::array<double, kMaxDielPoints + 2> gbx{};   // gbeff: beta values on it
  std::array<double, kMaxDielPoints> galx{};      // gbeff: shifted alpha values G(a)
  std::array<double, kMaxDielPoints> s{}, prev{}, cur{};  // sums of a pass; gbeff: one row of terms
};

// The per-point terms of the background-plus-peaks models (101-103), kept so that a
// step that moves one parameter re-evaluates only the term that reads it
// (models/vectorised.cpp). Per function: the x values the terms were computed at and,
// per term, two slots of values with the parameters they were computed from (two, so
// that a rejected step, which puts the old parameters back, finds their values).
// Functions 1..kFunctions keep their terms (the cache is large: two slots of six terms
// per point); a function beyond them is evaluated whole at every call.
struct PeakTermCache {
  static constexpr int kTerms = 6;  // the background and up to five peaks
  static constexpr int kFunctions = kLayoutFunc;
  struct Slot {
    double key[3] = {};
    bool valid = false;
  };
  struct Function {
    int n = 0;  // points the terms hold; 0 = nothing yet
    Slot slot[kTerms][2];
    int last[kTerms] = {};  // the slot used most recently
    // A Gaussian peak is its coefficient times a shape exp(-(x - c)^2 / den): two
    // slots of shapes per peak, keyed by (c, den), so that a step of the area alone
    // rescales a kept shape instead of evaluating the exponentials again.
    Slot shape[kTerms][2];
    int shape_last[kTerms] = {};
  };
  Table1<Function, 1, kFunctions> fn;
  Table2<double, 1, kFunctions, 1, kMaxData> x;
  // Row ((i - 1) kTerms + term) 2 + slot: the values of one term at the points; the
  // same rows of `shapes` hold the shapes.
  Table2<double, 0, kFunctions * kTerms * 2 - 1, 0, kMaxData - 1> values, shapes;
};

// The curves of the last peak split (console "pk", models/peaks.h): the full curve
// and one column per peak entry. The peak columns keep their contents between splits
// (a resolution column fills only its window rows).
struct PeakSplit {
  Table1<double, 1, kMaxData> ycalc;
  Table2<double, 1, kMaxPeaks, 1, kMaxData> ypeak;
};

// The warnings the models met in the sweep under way: their screen lines, each line
// once, in the order first met. The dispatcher shows them and waits once when the
// sweep is over (show_model_warnings, models/models.h).
struct ModelWarnings {
  std::vector<std::string> lines;
  void add(std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
};

// The caches of the model library. They live in the run state for the whole run,
// keep their contents between calls, and start at zero.
struct ModelCache {
  // The dispatcher's model values on the grid of the function being convolved; one
  // cache serves all functions (the callers go function by function).
  Table1<double, -kConvHalf, kConvHalf> yconv;
  // Family caches are added here, one member per family.
  DielWork diel;  // models 50-52 (models/dielectric.h)
  PeakTermCache peaks;  // line shapes and simple models
  PeakSplit split;      // the peak split (models/peaks.h)
  ModelWarnings warnings;  // met in the sweep under way
};

// The function being evaluated and where its model may talk to the user. Built by
// the dispatcher once per function and sweep (tests build their own); the pointers
// and references stay valid for the call only.
struct EvalContext {
  int i = 0;                  // function index, 1..nfunc
  int npar = 0;               // number of parameters of the fit
  const double* zrow = nullptr;  // z(i, 1..kMaxZ), contiguous
  Platform& pf;               // terminal for messages and pause
  ModelCache& cache;
  // 0 at a data point; on the grid of a resolution convolution, the grid step. Models
  // whose lines can be narrower than the step read it (models/gridlines.h).
  double grid_step = 0.0;
  // The unit of x: x units per meV (1 for meV, 1000 for ueV). The QENS models with
  // parameters in physical units convert with hbar (core/constants.h) times this.
  double energy = 1.0;
  // The highest function number that uses this function's model in the fit: the
  // per-spectrum parameter blocks of a multi-spectrum model have max(its own slot
  // count, spectra) slots each (models/layout.h). The dispatcher sets it; 0 (a context
  // built by hand) leaves the model's own count.
  int spectra = 0;

  // z(i, n), n = 1..kMaxZ: z(i,1) a temperature, z(i,2) the momentum transfer q.
  double z(int n) const { return zrow[n - 1]; }
  std::ostream& screen() const { return pf.term.out(); }
  // A warning for the user, one free-format line, shown after the sweep.
  void warn(std::initializer_list<rec::Item> line) const { cache.warnings.add(rec::free_text(line)); }
};

}  // namespace zarpel
