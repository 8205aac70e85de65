// The transform's butterflies (posterior/butterflies.h). Highway compiles the stages
// once per instruction set (SSE2 to AVX-512) and picks the best one the processor has
// at the first call. Multiplications and additions are never fused (the file is
// compiled with -ffp-contract=off), so every width gives the same values.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "posterior/butterflies.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "posterior/butterflies.h"

HWY_BEFORE_NAMESPACE();
namespace zarpel::butterflies::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Walks the blocks of a stage of length 2 half: the butterfly f(d, a_re, a_im, b_re,
// b_im, w_re, w_im) at whole vectors of k, then one lane at a time for the rest
// (stages shorter than a vector).
template <class F>
HWY_INLINE void Stage(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi,
                      F f) {
  const hn::ScalableTag<double> d;
  const hn::CappedTag<double, 1> d1;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t i = 0; i < n; i += 2 * half) {
    double* ar = re + i;
    double* ai = im + i;
    std::size_t k = 0;
    for (; k + lanes <= half; k += lanes) f(d, ar + k, ai + k, ar + half + k, ai + half + k, wr + k, wi + k);
    for (; k < half; ++k) f(d1, ar + k, ai + k, ar + half + k, ai + half + k, wr + k, wi + k);
  }
}

void DifK(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  Stage(re, im, n, half, wr, wi, [](auto d, double* ar, double* ai, double* br, double* bi, const double* w_r,
                                    const double* w_i) {
    const auto ur = hn::LoadU(d, ar), ui = hn::LoadU(d, ai);
    const auto vr = hn::LoadU(d, br), vi = hn::LoadU(d, bi);
    const auto c = hn::LoadU(d, w_r), s = hn::LoadU(d, w_i);
    const auto dr = hn::Sub(ur, vr), di = hn::Sub(ui, vi);
    hn::StoreU(hn::Add(ur, vr), d, ar);
    hn::StoreU(hn::Add(ui, vi), d, ai);
    hn::StoreU(hn::Sub(hn::Mul(dr, c), hn::Mul(di, s)), d, br);
    hn::StoreU(hn::Add(hn::Mul(dr, s), hn::Mul(di, c)), d, bi);
  });
}

void DitK(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  Stage(re, im, n, half, wr, wi, [](auto d, double* ar, double* ai, double* br, double* bi, const double* w_r,
                                    const double* w_i) {
    const auto xr = hn::LoadU(d, br), xi = hn::LoadU(d, bi);
    const auto c = hn::LoadU(d, w_r), s = hn::LoadU(d, w_i);
    const auto vr = hn::Sub(hn::Mul(xr, c), hn::Mul(xi, s));
    const auto vi = hn::Add(hn::Mul(xr, s), hn::Mul(xi, c));
    const auto ur = hn::LoadU(d, ar), ui = hn::LoadU(d, ai);
    hn::StoreU(hn::Add(ur, vr), d, ar);
    hn::StoreU(hn::Add(ui, vi), d, ai);
    hn::StoreU(hn::Sub(ur, vr), d, br);
    hn::StoreU(hn::Sub(ui, vi), d, bi);
  });
}

}  // namespace zarpel::butterflies::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zarpel::butterflies {

HWY_EXPORT(DifK);
HWY_EXPORT(DitK);

void dif(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  HWY_DYNAMIC_DISPATCH(DifK)(re, im, n, half, wr, wi);
}

void dit(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  HWY_DYNAMIC_DISPATCH(DitK)(re, im, n, half, wr, wi);
}

}  // namespace zarpel::butterflies
#endif  // HWY_ONCE
