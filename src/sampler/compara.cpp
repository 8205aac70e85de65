// `compara`: the misfit of a parameter vector against all fitted data.
//
// The sum over the points runs as vector operations. Highway compiles the kernel
// below once per instruction set (SSSE3 to AVX-512, and a one-lane fallback) and picks
// the best one the processor has at the first call. The point terms are those of the
// scalar formula to the bit; the sum is kept in kSlots partial sums, point j going to
// slot j % kSlots on every instruction set, and the slots are added in order at the
// end, so the sum does not depend on the vector width. The vector paths of the models
// give the same values on every instruction set too (models/vectorised.h). The scalar
// models and the count terms below call the system library's exp, log and pow, and
// glibc picks their code by processor (with fused multiply-adds where it has them), so
// a misfit that goes through them can still differ in the last bit between machines.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sampler/compara.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "models/models.h"
#include "sampler/sampler.h"

#ifndef ZARPEL_SAMPLER_COMPARA_SLOTS
#define ZARPEL_SAMPLER_COMPARA_SLOTS
namespace zarpel::misfit {
// Partial sums of the misfit of one function: a multiple of every vector length.
constexpr int kSlots = 32;
// The misfit of a point with likelihood 0.
constexpr double kOutsideModel = HUGE_VAL;
}  // namespace zarpel::misfit
#endif

HWY_BEFORE_NAMESPACE();
namespace zarpel::misfit::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// slots[j % kSlots] += ((y - yc) / s)^2 written as (y - yc)^2 / s^2, for the points
// with s > 0, j < n. Returns whether some point has s < 0 (a count).
bool GaussK(const double* HWY_RESTRICT y, const double* HWY_RESTRICT yc, const double* HWY_RESTRICT s, int n,
            double* HWY_RESTRICT slots) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d);
  auto counts = hn::Lt(zero, zero);  // no lane
  int j = 0;
  for (; j + kSlots <= n; j += kSlots) {
    for (int k = 0; k < kSlots; k += lanes) {
      const V vs = hn::LoadU(d, s + j + k);
      const V dd = hn::Sub(hn::LoadU(d, y + j + k), hn::LoadU(d, yc + j + k));
      const V t = hn::Div(hn::Mul(dd, dd), hn::Mul(vs, vs));
      hn::Store(hn::Add(hn::Load(d, slots + k), hn::IfThenElseZero(hn::Gt(vs, zero), t)), d, slots + k);
      counts = hn::Or(counts, hn::Lt(vs, zero));
    }
  }
  bool any = !hn::AllFalse(d, counts);
  for (int k = 0; j < n; ++j, ++k) {
    const double sj = s[j];
    if (sj > 0.0) {
      const double dd = y[j] - yc[j];
      slots[k] += dd * dd / (sj * sj);
    } else if (sj < 0.0) {
      any = true;
    }
  }
  return any;
}

}  // namespace zarpel::misfit::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zarpel {
namespace misfit {
HWY_EXPORT(GaussK);
}  // namespace misfit

// Reads setup.nfunc, setup.nfunfit, the function table (opfit > 0 selects the fitted
// functions), data.imin, data.ndatin, data.yi and data.sigmae, and whatever the
// dispatcher reads; writes chisq(0..20) (and cache.yconv through the dispatcher; par
// only through `kink`).
//
// The sign of sigmae(i,j) picks the judgement of point j: positive, a Gaussian error
// ((y - ycalc)/s)^2; negative, a count judged by twice the Poisson deviance; zero, no
// part in the misfit. A count whose model value is negative, or zero while the count
// is not, has likelihood 0: its misfit is +Infinity, which the acceptance rule never
// takes and the chain driver refuses as a start (a zero count of a zero model is
// certain and adds 0). The dispatcher evaluates every used point, whatever its sigma
// (in its range form: the same values and effects as one call per point, in order),
// so a convolved function refills its cache at its first point and kink writes back
// as on any other call. A point for which the model gives no value is judged against
// ycalc = 0.
//
// chisq(i) are sums over the points (in the slots above); chisq(0) is their sum over
// i = 1..nfunc, in that order, divided by nfunfit: the mean misfit per fitted
// function, on which the acceptance rule and its temperature work. With no fitted
// function it is 0/0 (NaN).
void compara(const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf, ParVec& par,
             ChiVec& chisq) {
  using misfit::kOutsideModel;
  using misfit::kSlots;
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
    alignas(64) double slots[kSlots] = {};
    if (HWY_DYNAMIC_DISPATCH(misfit::GaussK)(yi, ycalc.data(), sigmae, n, slots)) {
      for (int j = 0; j < n; ++j) {
        const double s = sigmae[j];
        if (!(s < 0.0)) continue;
        const double y = yi[j];
        const double yc = ycalc[static_cast<std::size_t>(j)];
        double& slot = slots[j % kSlots];
        if (yc > 0.0) {
          slot += y == 0.0 ? 2.0 * yc : 2.0 * ((y * std::log(y) - y) - (y * std::log(yc) - yc));
        } else if (!(yc == 0.0 && y == 0.0)) {
          // A negative mean, or a zero mean where a count was seen, has likelihood 0:
          // the step lies outside the model and the acceptance rule rejects it.
          slot += kOutsideModel;
        }
      }
    }
    double sum = 0.0;
    for (double v : slots) sum += v;
    chisq(i) = sum;
  }
  double total = 0.0;
  for (int i = 1; i <= setup.nfunc; ++i) total += chisq(i);
  chisq(0) = total / static_cast<double>(setup.nfunfit);
}

void compara(RunChain& st, Platform& pf) {
  compara(st.setup, st.data, st.cache, pf, st.setup.p.par, st.chain.chisq);
}

}  // namespace zarpel
#endif  // HWY_ONCE
