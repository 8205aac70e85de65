// `functions`: the model dispatcher. From the model number of function i it picks
// the model routine and evaluates it at point k, directly or through the resolution
// convolution.
//
// The library is three tables: the ordinary models (one routine per number), the
// structure models (a structure-factor routine for function 1 and a radial
// distribution routine for function 2 per number) and the dielectric routine of
// 50-52. A model that is not written yet has a null routine and gives no value;
// adding it is a change of its one line.
#include <array>
#include <cassert>
#include <iostream>
#include <type_traits>

#include "models/detail.h"
#include "models/models.h"

namespace zarpel {

namespace {

// One calling form for every ordinary model at one point: (i, x, y, npar, par, cache).
// The cache is there for the models that talk to the user (103 stops with a message).
using Eval = void (*)(int i, double x, double& y, int npar, ParVec& par, ModelCache& cache);

// Wraps a model body of the form (x, y, par) or (i, x, y, par) from models/detail.h.
template <auto F>
inline void model(int i, double x, double& y, int /*npar*/, ParVec& par, ModelCache& /*cache*/) {
  if constexpr (std::is_invocable_v<decltype(F), double, double&, ParVec&>) {
    F(x, y, par);
  } else {
    F(i, x, y, par);
  }
}

// 103 checks npar; its message goes to the run's terminal when there is one.
inline void lorentz_model(int /*i*/, double x, double& y, int npar, ParVec& par, ModelCache& cache) {
  if (npar == 18) [[likely]] {
    model_detail::lorentz(x, y, par);
  } else {
    lorentz(x, y, npar, par, cache.pf != nullptr ? cache.pf->term.out() : std::cerr);
  }
}

inline bool convolved(const FunctionSpec& fn) { return fn.fileop == "c" || fn.fileop == "cf"; }

// Last grid index of the cache of function i: imin(i) - 1 + ndatin(i) + imaxconv(i).
// The fill always starts at -imaxconv(i), whatever imin(i) is.
inline int grid_end(const CurveData& data, int i) {
  return data.imin(i) - 1 + data.ndatin(i) + data.imaxconv(i);
}

// The points kfirst..klast of function i with an ordinary model: y[k - kfirst] gets
// the value at point k. One instance per model, so the model is evaluated in the loop
// without a call per point.
template <Eval E>
void ordinary_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                    ModelCache& cache, ParVec& par, double* y) {
  const FunctionSpec& fn = setup.fn(i);
  const int npar = setup.npar;
  if (!convolved(fn)) {
    const double* x = data.xi.at(i, kfirst);
    for (int n = 0; n <= klast - kfirst; ++n) E(i, x[n], y[n], npar, par, cache);
    return;
  }
  if (fn.opfit < 100) return;  // the dielectric models are never convolved
  for (int k = kfirst; k <= klast; ++k) {
    if (k == data.imin(i)) {
      // The model on the whole grid, once per parameter set: every later point of
      // the function is one convolution sum over this cache.
      const int last = grid_end(data, i);
      assert(data.imaxconv(i) <= kConvHalf && last <= kConvHalf);
      const double* xc = data.xc.at(i, -kConvHalf) + kConvHalf;  // xc[j] = xc(i, j)
      double* yc = cache.yconv.at(0);                            // yc[j] = yconv(j)
      for (int j = -data.imaxconv(i); j <= last; ++j) {
        double t = 0.0;  // a model that writes nothing for this function leaves 0 on the grid
        E(i, xc[j], t, npar, par, cache);
        yc[j] = t;
      }
    }
    model_detail::conv(i, cache, k, data, y[k - kfirst], par, fn.opfit);
  }
}

using Range = void (*)(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                       ModelCache& cache, ParVec& par, double* y);

template <auto F>
constexpr Range range_of = &ordinary_range<&model<F>>;

struct ModelEntry {
  int number;
  const char* name;
  Range routine;  // null: not written yet, no value
};

// The ordinary models. Numbers 53-57 (dielectric) are never convolved; 100-103 and
// 110-125 may be.
constexpr ModelEntry kModels[] = {
    {53, "hncc1cc2", nullptr},
    {54, "hncc", nullptr},
    {55, "hncct", nullptr},
    {56, "hncc1cc2t", nullptr},
    {57, "plcc1cc2", nullptr},
    {100, "poli", range_of<&model_detail::poli>},
    {101, "gauss", range_of<&model_detail::gauss>},
    {102, "gaussl", range_of<&model_detail::gaussl>},
    {103, "lorentz", &ordinary_range<&lorentz_model>},
    {110, "l2", range_of<&model_detail::l2>},
    {111, "dif", nullptr},
    {112, "difrot", nullptr},
    {113, "difrota", nullptr},
    {114, "kww", range_of<&model_detail::kww>},
    {115, "lll", range_of<&model_detail::lll>},
    {116, "gll", range_of<&model_detail::gll>},
    {117, "kink", range_of<&model_detail::kink>},
    {118, "dif1conf", nullptr},
    {119, "dif2conf", nullptr},
    {120, "difrotconf", nullptr},
    {121, "flowrot", nullptr},
    {122, "dll", range_of<&model_detail::dll>},
    {123, "gvv", range_of<&model_detail::gvv>},
    {124, "sebtest", range_of<&model_detail::sebtest>},
    {125, "lxlxl", range_of<&model_detail::lxlxl>},
};

// A structure routine: (x, y, npar, par).
using XRoutine = void (*)(double x, double& y, int npar, const ParVec& par);

struct StructureEntry {
  int number;
  const char* name;
  XRoutine sq;   // structure factor, function 1
  XRoutine rdf;  // radial distribution, function 2
};

// The molecules of the structure group; 7-9 belong to the group but have no routine.
constexpr StructureEntry kStructure[] = {
    {1, "freon11", nullptr, nullptr},  {2, "freon12", nullptr, nullptr},
    {3, "bzp", nullptr, nullptr},      {4, "ccl4", nullptr, nullptr},
    {5, "transh", nullptr, nullptr},   {6, "transd", nullptr, nullptr},
};

// The dielectric routine of 50-52 on function 1: it works on the point index and the
// arrays of the function rather than on x. Null until it is written.
using DielRoutine = void (*)(int mod, int k, const CurveData& data, double& y, int npar, ParVec& par);
constexpr DielRoutine kDielimg = nullptr;

constexpr int kMaxModel = 125;

// Model number -> routine, built once from the table so a lookup costs one load.
constexpr std::array<Range, kMaxModel + 1> kByNumber = [] {
  std::array<Range, kMaxModel + 1> a{};
  for (const ModelEntry& e : kModels) a[static_cast<std::size_t>(e.number)] = e.routine;
  return a;
}();

constexpr std::array<StructureEntry, 10> kStructureByNumber = [] {
  std::array<StructureEntry, 10> a{};
  for (const StructureEntry& e : kStructure) a[static_cast<std::size_t>(e.number)] = e;
  return a;
}();

inline Range routine_of(int mod) {
  return (mod >= 0 && mod <= kMaxModel) ? kByNumber[static_cast<std::size_t>(mod)] : nullptr;
}

inline bool structure_group(int mod) { return (mod >= 1 && mod <= 9) || (mod >= 50 && mod <= 52); }

// Functions 1 and 2 of the structure and dielectric group; other functions get nothing.
void structure_model(int k, int i, int mod, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, ParVec& par, double& y) {
  const StructureEntry* e = mod <= 9 ? &kStructureByNumber[static_cast<std::size_t>(mod)] : nullptr;
  if (i == 1) {
    // Function 1 is never convolved in this group.
    if (e != nullptr) {
      if (e->sq != nullptr) e->sq(data.xi(1, k), y, setup.npar, par);
    } else if (kDielimg != nullptr) {
      kDielimg(mod, k, data, y, setup.npar, par);
    }
    return;
  }
  if (i != 2 || e == nullptr || e->rdf == nullptr) return;
  if (!convolved(setup.fn(2))) {
    e->rdf(data.xi(2, k), y, setup.npar, par);
    return;
  }
  // The radial distribution is convolved as (g - background)/x; conv multiplies by x
  // again and adds the same background back.
  if (k == data.imin(2)) {
    const int last = grid_end(data, 2);
    for (int j = -data.imaxconv(2); j <= last; ++j) {
      if (j <= 0) {
        cache.yconv(j) = 0.0;
        continue;
      }
      const double x = data.xc(2, j);
      double t = 0.0;
      e->rdf(x, t, setup.npar, par);
      cache.yconv(j) = (t - model_detail::background5(par, x)) / x;
    }
  }
  model_detail::conv(2, cache, k, data, y, par, mod);
}

}  // namespace

// Reads setup.fn(i).opfit and .fileop, setup.npar, data.xi, data.imin, data.ndatin,
// data.xc, data.imaxconv and data.mi; writes y, and cache.yconv at the first point of
// a convolved function; `kink` (117) writes its derived intercept into par.
//
// A convolved function whose model number has no routine on the grid (a dielectric
// model, a number without a model, a model not written yet) gets no value: y is left
// as the caller set it and the cache is not touched.
void functions_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, ParVec& par, double* y) {
  if (klast < kfirst) return;
  const int mod = setup.fn(i).opfit;
  if (structure_group(mod)) {
    for (int k = kfirst; k <= klast; ++k) structure_model(k, i, mod, setup, data, cache, par, y[k - kfirst]);
    return;
  }
  const Range r = routine_of(mod);
  if (r != nullptr) r(i, kfirst, klast, setup, data, cache, par, y);
}

void functions(int k, int i, const FitSetup& setup, const CurveData& data, ModelCache& cache,
               ParVec& par, double& y) {
  functions_range(i, k, k, setup, data, cache, par, &y);
}

}  // namespace zarpel
