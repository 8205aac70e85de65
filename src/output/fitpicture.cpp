// The data of the fit picture: for every used point of one function, the measured
// value with its error bar, the model value and the residual, on the scale the
// picture shows. The logarithmic dielectric models (50-52) hold their data as decimal
// logarithms; the picture shows them linear on logarithmic axes, so their values are
// turned back and their error bars (a sigma of the logarithm) become the factor
// 10^(+-sigma) around the value.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/outfiles.h"
#include "core/textrec.h"
#include "input/input.h"
#include "models/models.h"
#include "output/output.h"

namespace zarpel {

namespace {

bool logarithmic_data(int model) { return model >= 50 && model <= 52; }

}  // namespace


FitSigmas fit_sigmas(const RunModels& st, int n) {
  const CurveData& d = st.data;
  const double setting = d.sigmae(n, 0);
  if (setting < 0.0) return FitSigmas::poisson;
  if (setting > 0.0) return FitSigmas::given;
  // Sigmas read from the data file: only points with a sigma have error bars.
  for (int k = d.imin(n); k < d.imin(n) + d.ndatin(n); ++k)
    if (d.sigmae(n, k) > 0.0) return FitSigmas::given;
  return FitSigmas::none;
}

bool write_fit_picture_data(RunModels& st, Platform& pf, int n) {
  FitSetup& s = st.setup;
  const CurveData& d = st.data;
  if (n < 1 || n > s.nfunc || s.fn(n).opfit <= 0) return false;
  const int first = d.imin(n);
  const int count = std::min(d.ndatin(n), kMaxData);
  std::vector<double> model(static_cast<std::size_t>(std::max(count, 1)), 0.0);
  if (count > 0) functions_range(n, first, first + count - 1, s, d, st.cache, pf, s.p.par, model.data());
  const bool logs = logarithmic_data(s.fn(n).opfit);
  const FitSigmas sig = fit_sigmas(st, n);
  const std::string name = fit_picture_file_name(n);
  std::ofstream out(name, std::ios::trunc);
  rec::write_free(out, {"#x y ylow yhigh ycalc residual"});
  for (int k = first; k < first + count; ++k) {
    const double x = d.xi(n, k), y = d.yi(n, k), m = model[static_cast<std::size_t>(k - first)];
    double sigma = 0.0;
    if (sig == FitSigmas::given) sigma = std::abs(d.sigmae(n, k));
    // Counts: the error bar of the count, the residual against the model's spread.
    if (sig == FitSigmas::poisson) sigma = std::sqrt(std::max(y, 0.0));
    double resid = y - m;
    if (sig == FitSigmas::given) resid = sigma > 0.0 ? resid / sigma : NAN;
    if (sig == FitSigmas::poisson) resid = m > 0.0 ? resid / std::sqrt(m) : NAN;
    double lo = y - sigma, hi = y + sigma;
    double px = x, py = y, pm = m;
    if (logs) {
      px = std::pow(10.0, x);
      py = std::pow(10.0, y);
      pm = std::pow(10.0, m);
      lo = std::pow(10.0, y - sigma);
      hi = std::pow(10.0, y + sigma);
    }
    // A residual that does not exist (no sigma at the point) is written as NaN, which
    // gnuplot leaves out.
    rec::write_free(out, {px, py, lo, hi, pm, resid});
  }
  close_checked(out, name);
  return true;
}

}  // namespace zarpel
