// `compara`: the misfit of a parameter vector against all fitted data.
#include <algorithm>
#include <array>
#include <cmath>

#include "models/models.h"
#include "sampler/sampler.h"

namespace zarpel {

// Reads setup.nfunc, setup.nfunfit, the function table (opfit > 0 selects the fitted
// functions), data.imin, data.ndatin, data.yi and data.sigmae, and whatever the
// dispatcher reads; writes chisq(0..20) (and cache.yconv through the dispatcher; par
// only through `kink`).
//
// The sign of sigmae(i,j) picks the judgement of point j: positive, a Gaussian error
// ((y - ycalc)/s)^2; negative, a count judged by twice the Poisson deviance; zero, no
// part in the misfit. The dispatcher evaluates every used point, whatever its sigma
// (in its range form: the same values and effects as one call per point, in order),
// so a convolved function refills its cache at its first point and kink writes back
// as on any other call. A point for which the model gives no value is judged against
// ycalc = 0.
//
// chisq(i) are plain sums; chisq(0) is their sum over i = 1..nfunc, in that order,
// divided by nfunfit: the mean misfit per fitted function, on which the acceptance
// rule and its temperature work. With no fitted function it is 0/0 (NaN).
void compara(const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf, ParVec& par,
             ChiVec& chisq) {
  chisq.fill(0.0);
  std::array<double, kMaxData> ycalc;  // model values of one function (on the stack)
  for (int i = 1; i <= setup.nfunc; ++i) {
    if (setup.fn(i).opfit <= 0) continue;
    const int first = data.imin(i);
    const int n = data.ndatin(i);
    if (n <= 0) continue;
    std::fill_n(ycalc.data(), n, 0.0);
    functions_range(i, first, first + n - 1, setup, data, cache, pf, par, ycalc.data());
    const double* yi = data.yi.at(i, first);
    const double* sigmae = data.sigmae.at(i, first);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      const double s = sigmae[j];
      const double y = yi[j];
      const double yc = ycalc[static_cast<std::size_t>(j)];
      if (s > 0.0) {
        const double d = y - yc;
        sum += d * d / (s * s);
      } else if (s < 0.0) {
        if (yc == 0.0) {
          // a zero model value gives no information on a count
        } else if (y == 0.0) {
          sum += 2.0 * yc;
        } else {
          sum += 2.0 * ((y * std::log(y) - y) - (y * std::log(yc) - yc));
        }
      }
    }
    chisq(i) = sum;
  }
  double total = 0.0;
  for (int i = 1; i <= setup.nfunc; ++i) total += chisq(i);
  chisq(0) = total / static_cast<double>(setup.nfunfit);
}

void compara(RunState& st, Platform& pf) {
  compara(st.setup, st.data, st.cache, pf, st.setup.p.par, st.chain.chisq);
}

}  // namespace zarpel
