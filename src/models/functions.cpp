// `functions`: the model dispatcher. From the model number of function i it picks
// the model routine and evaluates it at point k, directly or through the resolution
// convolution.
//
// The library is three tables below, the one place that maps model numbers to
// routines: the ordinary models (one routine per number), the structure models (a
// structure-factor routine for function 1 and a radial-distribution routine for
// function 2 per number) and the dielectric routine of 50-52. A model that is not
// written yet has a null routine and gives no value; adding it is a change of its
// one row (models/context.h tells the forms of the rows).
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "models/catalogue.h"
#include "models/dielectric.h"
#include "models/diffusion.h"
#include "models/dispatch.h"
#include "models/elastic.h"
#include "models/models.h"
#include "models/qens.h"
#include "models/permittivity.h"
#include "models/rotseries.h"
#include "models/simplefunctions.h"
#include "models/structure.h"
#include "models/vectorised.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

using model_detail::context;
using model_detail::convolved;
using model_detail::grid_end;
using model_detail::Point;

// ------------------------------------------------------------ row forms

// A model evaluated point by point: F(ec, x, y, par).
template <auto F>
struct PointModel {
  PointModel(const EvalContext& /*ec*/, const ParVec& /*par*/) {}
  void operator()(const EvalContext& ec, double x, double& y, ParVec& par) const { F(ec, x, y, par); }
};

// A model with values that depend only on the function and the parameters (not on
// x): w = Weights(ec, par) once per function and sweep, then At(w, ec, x, y, par) at
// every point. One call of the model alone is At(Weights(ec, par), ec, x, y, par).
template <auto Weights, auto At>
struct SweptModel {
  decltype(Weights(std::declval<const EvalContext&>(), std::declval<const ParVec&>())) w;
  SweptModel(const EvalContext& ec, const ParVec& par) : w(Weights(ec, par)) {}
  void operator()(const EvalContext& ec, double x, double& y, ParVec& par) const { At(w, ec, x, y, par); }
};

// A model with a range form as well (models/vectorised.h): runs of points go through
// the range form R(ec, x, n, y, par), evaluated several points at a time.
template <auto F, auto R>
struct VectorModel : PointModel<F> {
  using PointModel<F>::PointModel;
  static constexpr auto range = R;
};

template <class Model>
concept HasRange = requires { Model::range; };

// The points kfirst..klast of function i with an ordinary model: y[k - kfirst] gets
// the value at point k. One instance per model, so the model is evaluated in the loop
// without a call per point. The model's per-sweep values are computed only where
// the model is evaluated (not for later points of a convolved function, which reuse
// the cache).
template <class Model>
void ordinary_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                    ModelCache& cache, Platform& pf, ParVec& par, double* y) {
  const FunctionSpec& fn = setup.fn(i);
  const EvalContext ec = context(i, setup, data, cache, pf);
  if (!convolved(fn)) {
    const double* x = data.xi.at(i, kfirst);
    if constexpr (HasRange<Model>) {
      Model::range(ec, x, klast - kfirst + 1, y, par);
    } else {
      const Model model(ec, par);
      for (int n = 0; n <= klast - kfirst; ++n) model(ec, x[n], y[n], par);
    }
    return;
  }
  if (fn.opfit < 100) return;  // the dielectric models are never convolved
  // On the grid the models see its step, so that lines narrower than the step are
  // taken over the grid point's share of x (models/gridlines.h).
  EvalContext gec = ec;
  gec.grid_step = std::fabs(data.xc(i, 2) - data.xc(i, 1));
  const int imin = data.imin(i);
  for (int k = kfirst; k <= klast;) {
    if (k == imin) {
      // The model on the whole grid, once per parameter set: every later point of
      // the function is one convolution sum over this cache.
      const int last = grid_end(data, i);
      assert(data.imaxconv(i) <= kConvHalf && last <= kConvHalf);
      const double* xc = data.xc.at(i, -kConvHalf) + kConvHalf;  // xc[j] = xc(i, j)
      double* yc = cache.yconv.at(0);                            // yc[j] = yconv(j)
      const int j0 = -data.imaxconv(i);
      if constexpr (HasRange<Model>) {
        // A model that writes nothing for this function leaves 0 on the grid.
        std::fill(yc + j0, yc + last + 1, 0.0);
        Model::range(gec, xc + j0, last - j0 + 1, yc + j0, par);
      } else {
        const Model model(gec, par);
        for (int j = j0; j <= last; ++j) {
          double t = 0.0;  // a model that writes nothing for this function leaves 0 on the grid
          model(gec, xc[j], t, par);
          yc[j] = t;
        }
      }
      // Detailed balance acts on the model before the resolution does.
      if (const QensSettings& qs = setup.qens; qs.balance != 0) {
        const double t = data.z(i, 1);
        for (int j = j0; j <= last; ++j) yc[j] *= balance_factor(qs.balance, t, qs.energy, xc[j]);
      }
    }
    // Four points at a time while none of the next three refills the cache.
    if (k + 3 <= klast && !(imin > k && imin <= k + 3)) {
      model_detail::conv_points<4>(i, cache, k, data, y + (k - kfirst), par, fn.opfit);
      k += 4;
    } else {
      model_detail::conv(i, cache, k, data, y[k - kfirst], par, fn.opfit);
      ++k;
    }
  }
}

using Range = void (*)(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                       ModelCache& cache, Platform& pf, ParVec& par, double* y);

template <auto F>
constexpr Range point = &ordinary_range<PointModel<F>>;

template <auto F, auto R>
constexpr Range vectorised = &ordinary_range<VectorModel<F, R>>;

template <auto Weights, auto At>
constexpr Range swept = &ordinary_range<SweptModel<Weights, At>>;

template <auto F>
constexpr Point structure_point = &model_detail::point_call<F>;

// The elastic line of a model at the parameters of a sweep (models/elastic.h).
using Elastic = ElasticLine (*)(const EvalContext& ec, const ParVec& par);

struct ModelEntry {
  int number;
  const char* name;
  Range routine;             // null: not written yet, no value
  Elastic elastic = nullptr;  // the model's elastic line, or none
};

struct StructureEntry {
  int number;
  const char* name;
  Point sq;   // structure factor, function 1
  Point rdf;  // radial distribution, function 2
};

// The dielectric routine of 50-52 on function 1: it works on the point index and the
// arrays of the function rather than on x.
using DielRoutine = void (*)(const EvalContext& ec, int mod, int k, const CurveData& data, double& y,
                             const ParVec& par);

// ------------------------------------------------------------ the tables
// A family adds its models here, one row per model (forms in models/context.h).

// The ordinary models. Numbers 53-60 (dielectric) are never convolved; 100-103,
// 110-125 and 132-141 may be.
constexpr ModelEntry kModels[] = {
    // dielectric relaxation
    {53, "hncc1cc2", point<&hncc1cc2>},
    {54, "hncc", point<&hncc>},
    {55, "hncct", point<&hncct>},
    {56, "hncc1cc2t", point<&hncc1cc2t>},
    {57, "plcc1cc2", point<&plcc1cc2>},
    // complex permittivity: eps', eps'' and eps''_der of one parameter layout
    {58, "epsre", point<&epsre>},
    {59, "epsim", point<&epsim>},
    {60, "epsder", point<&epsder>},
    // line shapes and simple models
    {100, "poli", vectorised<&poli, &poli_range>},
    {101, "gauss", vectorised<&gauss, &gauss_range>},
    {102, "gaussl", vectorised<&gaussl, &gaussl_range>},
    {103, "lorentz", vectorised<&lorentz, &lorentz_range>},
    {110, "l2", vectorised<&l2, &l2_range>},
    {114, "kww", point<&kww>},
    {115, "lll", vectorised<&lll, &lll_range>},
    {116, "gll", vectorised<&gll, &gll_range>},
    {117, "kink", vectorised<&kink, &kink_range>},
    {122, "dll", vectorised<&dll, &dll_range>, &dll_elastic},
    {123, "gvv", vectorised<&gvv, &gvv_range>},
    {124, "sebtest", vectorised<&sebtest, &sebtest_range>},
    {125, "lxlxl", vectorised<&lxlxl, &lxlxl_range>},
    // diffusion and rotation
    {111, "dif", point<&dif>},
    {112, "difrot", swept<&difrot_weights, &difrot_at>},
    {113, "difrota", swept<&difrota_weights, &difrota_at>},
    {118, "dif1conf", point<&dif1conf>},
    {119, "dif2conf", point<&dif2conf>},
    {120, "difrotconf", swept<&difrotconf_weights, &difrotconf_at>},
    {121, "flowrot", swept<&flowrot_weights, &flowrot_at>},
    // the same rotation models with the whole series over l (models/rotseries.h)
    {132, "difrotf", swept<&difrotf_weights, &difrotf_at>},
    {133, "difrotaf", swept<&difrotaf_weights, &difrotaf_at>},
    {140, "difrotconff", swept<&difrotconff_weights, &difrotconff_at>},
    {141, "flowrotf", swept<&flowrotf_weights, &flowrotf_at>},
    // QENS models in physical units, each with its elastic line (models/qens.h)
    {150, "fick", point<&fick>, &jump_elastic},
    {151, "chudley", point<&chudley>, &jump_elastic},
    {152, "singwi", point<&singwi>, &jump_elastic},
    {153, "hallross", point<&hallross>, &jump_elastic},
    {154, "teixeira", swept<&teixeira_weights, &teixeira_at>, &teixeira_elastic},
    {155, "sphere", swept<&sphere_terms, &sphere_at>, &sphere_elastic},
    {156, "circle", swept<&circle_terms, &circle_at>, &circle_elastic},
    // the diffusion and rotation models with an elastic line of area p(npar + i)
    {211, "dif+el", point<&dif>, &added_elastic<211>},
    {212, "difrot+el", swept<&difrot_weights, &difrot_at>, &added_elastic<212>},
    {213, "difrota+el", swept<&difrota_weights, &difrota_at>, &added_elastic<213>},
    {218, "dif1conf+el", point<&dif1conf>, &added_elastic<218>},
    {219, "dif2conf+el", point<&dif2conf>, &added_elastic<219>},
    {220, "difrotconf+el", swept<&difrotconf_weights, &difrotconf_at>, &added_elastic<220>},
    {221, "flowrot+el", swept<&flowrot_weights, &flowrot_at>, &added_elastic<221>},
    {232, "difrotf+el", swept<&difrotf_weights, &difrotf_at>, &added_elastic<232>},
    {233, "difrotaf+el", swept<&difrotaf_weights, &difrotaf_at>, &added_elastic<233>},
    {240, "difrotconff+el", swept<&difrotconff_weights, &difrotconff_at>, &added_elastic<240>},
    {241, "flowrotf+el", swept<&flowrotf_weights, &flowrotf_at>, &added_elastic<241>},
};

// The molecules of the structure group; 7-9 belong to the group but have no routine.
// Model 3 (BZP) has no molecule: its routines stop the run, and the run sequence
// refuses it before the chain.
constexpr StructureEntry kStructure[] = {
    {1, "freon11", structure_point<&sq11>, structure_point<&rdf11>},
    {2, "freon12", structure_point<&sq12>, structure_point<&rdf12>},
    {3, "bzp", structure_point<&sqbzp>, structure_point<&rdfbzp>},
    {4, "ccl4", structure_point<&sqccl4>, structure_point<&rdfccl4>},
    {5, "transh", structure_point<&sqtransh>, structure_point<&rdftransh>},
    {6, "transd", structure_point<&sqtransd>, structure_point<&rdftransd>},
};

// `dielimg` (50-52).
constexpr DielRoutine kDielimg = &dielimg;

// ------------------------------------------------------------ lookup

// The highest model number of the table.
constexpr int kMaxModel = [] {
  int m = 0;
  for (const ModelEntry& e : kModels) m = std::max(m, e.number);
  return m;
}();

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

constexpr std::array<Elastic, kMaxModel + 1> kElasticByNumber = [] {
  std::array<Elastic, kMaxModel + 1> a{};
  for (const ModelEntry& e : kModels) a[static_cast<std::size_t>(e.number)] = e.elastic;
  return a;
}();

inline Range routine_of(int mod) {
  return (mod >= 0 && mod <= kMaxModel) ? kByNumber[static_cast<std::size_t>(mod)] : nullptr;
}

inline Elastic elastic_of(int mod) {
  return (mod >= 0 && mod <= kMaxModel) ? kElasticByNumber[static_cast<std::size_t>(mod)] : nullptr;
}

// Adds the elastic line of function i to its points kfirst..klast: convolved with the
// resolution, or its area in the data cells (models/elastic.h).
void add_elastic(Elastic el, int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                 ModelCache& cache, Platform& pf, const ParVec& par, double* y) {
  const EvalContext ec = context(i, setup, data, cache, pf);
  ElasticLine line = el(ec, par);
  if (line.area == 0.0) return;
  if (convolved(setup.fn(i))) {
    // Balanced before the convolution, as the grid values are: at its own energy.
    line.area *= balance_factor(setup.qens.balance, data.z(i, 1), setup.qens.energy, line.centre);
    for (int k = kfirst; k <= klast; ++k) y[k - kfirst] += elastic_convolved(line, i, k, data);
  } else {
    for (int k = kfirst; k <= klast; ++k) y[k - kfirst] += elastic_in_cells(line, i, k, data);
  }
}

inline bool structure_group(int mod) { return (mod >= 1 && mod <= 9) || (mod >= 50 && mod <= 52); }

// Functions 1 and 2 of the structure and dielectric group; other functions get nothing.
void structure_model(int k, int i, int mod, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, Platform& pf, ParVec& par, double& y) {
  const StructureEntry* e = mod <= 9 ? &kStructureByNumber[static_cast<std::size_t>(mod)] : nullptr;
  if (i == 1) {
    // Function 1 is never convolved in this group.
    const EvalContext ec = context(1, setup, data, cache, pf);
    if (e != nullptr) {
      if (e->sq != nullptr) e->sq(ec, data.xi(1, k), y, par);
    } else {
      kDielimg(ec, mod, k, data, y, par);  // 50-52
    }
    return;
  }
  if (i != 2 || e == nullptr || e->rdf == nullptr) return;
  model_detail::radial_distribution(e->rdf, k, setup, data, cache, pf, par, y);
}

// Whether number n gives a value on some function: an ordinary model, a molecule of
// the structure group (3, whose routines only stop the run, is refused on its own) or
// the dielectric routine of 50-52.
bool defined_model(int n) {
  if (n >= 1 && n <= 9) return n != 3 && kStructureByNumber[static_cast<std::size_t>(n)].sq != nullptr;
  if (n >= 50 && n <= 52) return true;
  return routine_of(n) != nullptr;
}

// The defined numbers as ranges: "1, 2, 4-6, 50-60, ...".
std::string defined_models() {
  std::string s;
  for (int n = 1; n <= kMaxModel; ++n) {
    if (!defined_model(n)) continue;
    int m = n;
    while (m + 1 <= kMaxModel && defined_model(m + 1)) ++m;
    if (!s.empty()) s += ", ";
    s += std::to_string(n);
    if (m == n + 1) s += ", " + std::to_string(m);
    if (m > n + 1) s += "-" + std::to_string(m);
    n = m;
  }
  return s;
}

// The name of model n in its table ("dielimg" for 50-52).
std::string_view model_name(int n) {
  if (n >= 1 && n <= 9) return kStructureByNumber[static_cast<std::size_t>(n)].name;
  if (n >= 50 && n <= 52) return "dielimg";
  for (const ModelEntry& e : kModels)
    if (e.number == n) return e.name;
  return "";
}

}  // namespace

bool listed_model(int number) { return number >= 1 && defined_model(number); }

void write_model_list(std::ostream& out) {
  out << " The models (ZARPEL --models N shows model N with its parameters and units):\n";
  for (int n = 1; n <= kMaxModel; ++n) {
    if (!listed_model(n)) continue;
    const model_detail::ModelDoc* doc = model_detail::model_doc(n);
    std::ostringstream line;
    line << ' ' << std::string(n < 10 ? 2 : n < 100 ? 1 : 0, ' ') << n << "  " << model_name(n);
    const std::size_t width = 19;  // the longest name (11 characters) and two blanks
    std::string text = line.str();
    text.resize(std::max(width, text.size() + 1), ' ');
    out << text << (doc != nullptr ? doc->title : "") << '\n';
  }
}

bool write_model_detail(std::ostream& out, int number) {
  if (!listed_model(number)) return false;
  const model_detail::ModelDoc* doc = model_detail::model_doc(number);
  out << " Model " << number << " (" << model_name(number) << ")";
  if (doc == nullptr) {
    out << "\n";
    return true;
  }
  out << ": " << doc->title << "\n " << doc->formula << "\n";
  if (*doc->note != '\0') out << " " << doc->note << "\n";
  // Columns as wide as their longest entry, two blanks apart.
  std::size_t at = 9, name = 4, unit = 4;
  for (const model_detail::ParamDoc& p : doc->params) {
    at = std::max(at, std::string_view(p.at).size());
    name = std::max(name, std::string_view(p.name).size());
    unit = std::max(unit, std::string_view(p.unit).size());
  }
  auto padded = [](std::string_view t, std::size_t w) { return std::string(t) + std::string(w - t.size() + 2, ' '); };
  out << " " << padded("parameter", at) << padded("name", name) << padded("unit", unit) << "meaning\n";
  for (const model_detail::ParamDoc& p : doc->params)
    out << " " << padded(p.at, at) << padded(p.name, name) << padded(p.unit, unit) << p.meaning << "\n";
  out << " [x], [y]: the units of the data's x and y; A: Angstrom; 1: no unit.\n";
  return true;
}

std::string model_refusal(const FitSetup& setup, int i) {
  const FunctionSpec& fn = setup.fn(i);
  const int mod = fn.opfit;
  if (mod <= 0) return "";
  if (!defined_model(mod) && mod != 3) {
    return "there is no model " + std::to_string(mod) + "; the models are " + defined_models() +
           " (0 or a negative number leaves the function unfitted)";
  }
  if (mod <= 9 && i >= 3) {
    return "model " + std::to_string(mod) +
           " is a structure model: it gives the structure factor of function 1 and the radial "
           "distribution of function 2, and nothing for function " + std::to_string(i);
  }
  if (mod >= 50 && mod <= 52 && i >= 2) {
    return "model " + std::to_string(mod) + " gives a value for function 1 only, nothing for function " +
           std::to_string(i);
  }
  if (mod >= 53 && mod <= 60 && model_detail::convolved(fn)) {
    return "model " + std::to_string(mod) + " is never convolved, so option " +
           std::string(fn.fileop.trimmed()) + " leaves it without a value (use option n)";
  }
  return "";
}

void check_model_numbers(const FitSetup& setup, std::string_view parfile) {
  for (int i = 1; i <= setup.nfunc && i <= kMaxFunc; ++i) {
    const std::string why = model_refusal(setup, i);
    if (why.empty()) continue;
    throw error_stop("Par file " + std::string(parfile) + ", function line " + std::to_string(i) + " (" +
                     std::string(setup.fn(i).nomin.trimmed()) + "): " + why);
  }
}

namespace model_detail {

// The radial distribution is convolved as (g - background)/x; conv multiplies by x
// again and adds the same background back. Grid points j <= 0 (x at or left of the
// first data point's left neighbour) hold 0; a grid point at x = 0 holds the x -> 0
// limit.
void radial_distribution(Point rdf, int k, const FitSetup& setup, const CurveData& data, ModelCache& cache,
                         Platform& pf, ParVec& par, double& y) {
  const EvalContext ec = context(2, setup, data, cache, pf);
  if (!convolved(setup.fn(2))) {
    rdf(ec, data.xi(2, k), y, par);
    return;
  }
  if (k == data.imin(2)) {
    const int last = grid_end(data, 2);
    const double step = std::fabs(data.xc(2, 2) - data.xc(2, 1));
    // On the grid the pairs narrower than the step take their hat averages.
    EvalContext gec = ec;
    gec.grid_step = step;
    auto reduced = [&](double x) {
      double t = 0.0;
      rdf(gec, x, t, par);
      return (t - radial_background(par, x)) / x;
    };
    for (int j = -data.imaxconv(2); j <= last; ++j) {
      if (j <= 0) {
        cache.yconv(j) = 0.0;
        continue;
      }
      const double x = data.xc(2, j);
      if (std::fabs(x) <= 1e-9 * step) {
        // r = 0 (option "c" starts there): (g - background)/r has no value at 0; its
        // r -> 0 limit is taken from the straight line through the next two grid
        // points (for a molecule, whose pair peaks vanish towards r = 0, it is 0).
        cache.yconv(j) = 2.0 * reduced(x + step) - reduced(x + 2.0 * step);
        continue;
      }
      cache.yconv(j) = reduced(x);
    }
  }
  model_detail::conv(2, cache, k, data, y, par, setup.fn(2).opfit);
}

}  // namespace model_detail

// Reads setup.fn(i).opfit and .fileop, setup.npar, data.xi, data.z, data.imin,
// data.ndatin, data.xc, data.imaxconv and data.mi; writes y, and cache.yconv at the
// first point of a convolved function; `kink` (117) writes its derived intercept into
// par; models talk to the user through pf.
//
// A convolved function whose model number has no routine on the grid (a dielectric
// model, a number without a model, a model not written yet) gets no value: y is left
// as the caller set it and the cache is not touched.
void functions_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, Platform& pf, ParVec& par, double* y) {
  if (klast < kfirst) return;
  const int mod = setup.fn(i).opfit;
  if (structure_group(mod)) {
    for (int k = kfirst; k <= klast; ++k) structure_model(k, i, mod, setup, data, cache, pf, par, y[k - kfirst]);
  } else if (const Range r = routine_of(mod); r != nullptr) {
    r(i, kfirst, klast, setup, data, cache, pf, par, y);
    if (const Elastic el = elastic_of(mod); el != nullptr && !(mod < 100 && convolved(setup.fn(i))))
      add_elastic(el, i, kfirst, klast, setup, data, cache, pf, par, y);
    // Unconvolved, the whole curve takes the detailed-balance factor at its points (a
    // convolved one took it on the grid).
    if (const QensSettings& qs = setup.qens; qs.balance != 0 && mod >= 100 && !convolved(setup.fn(i))) {
      const double t = data.z(i, 1);
      for (int k = kfirst; k <= klast; ++k) y[k - kfirst] *= balance_factor(qs.balance, t, qs.energy, data.xi(i, k));
    }
  }
  if (!cache.warnings.lines.empty()) [[unlikely]] show_model_warnings(cache, pf);
}

bool model_eisf(int i, const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf,
                const ParVec& par, double& eisf) {
  const int mod = setup.fn(i).opfit;
  const Elastic el = mod > 0 ? elastic_of(mod) : nullptr;
  if (el == nullptr) return false;
  const ElasticLine line = el(context(i, setup, data, cache, pf), par);
  eisf = line.total != 0.0 ? line.area / line.total : std::numeric_limits<double>::quiet_NaN();
  return true;
}

void show_model_warnings(ModelCache& cache, Platform& pf) {
  if (cache.warnings.lines.empty()) return;
  std::ostream& out = pf.term.out();
  for (const std::string& l : cache.warnings.lines) out << l;
  cache.warnings.lines.clear();
  pause(pf);
}

void functions(int k, int i, const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf,
               ParVec& par, double& y) {
  functions_range(i, k, k, setup, data, cache, pf, par, &y);
}

}  // namespace zarpel
