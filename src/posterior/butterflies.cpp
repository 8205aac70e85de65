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

// The scalar form, for stages shorter than a vector.
inline void dif_block(double* HWY_RESTRICT ar, double* HWY_RESTRICT ai, double* HWY_RESTRICT br,
                      double* HWY_RESTRICT bi, const double* wr, const double* wi, std::size_t from,
                      std::size_t half) {
  for (std::size_t k = from; k < half; ++k) {
    const double ur = ar[k], ui = ai[k], vr = br[k], vi = bi[k];
    const double dr = ur - vr, di = ui - vi;
    ar[k] = ur + vr, ai[k] = ui + vi;
    br[k] = dr * wr[k] - di * wi[k];
    bi[k] = dr * wi[k] + di * wr[k];
  }
}

inline void dit_block(double* HWY_RESTRICT ar, double* HWY_RESTRICT ai, double* HWY_RESTRICT br,
                      double* HWY_RESTRICT bi, const double* wr, const double* wi, std::size_t from,
                      std::size_t half) {
  for (std::size_t k = from; k < half; ++k) {
    const double vr = br[k] * wr[k] - bi[k] * wi[k];
    const double vi = br[k] * wi[k] + bi[k] * wr[k];
    const double ur = ar[k], ui = ai[k];
    ar[k] = ur + vr, ai[k] = ui + vi;
    br[k] = ur - vr, bi[k] = ui - vi;
  }
}

void DifK(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t i = 0; i < n; i += 2 * half) {
    double* ar = re + i;
    double* ai = im + i;
    double* br = ar + half;
    double* bi = ai + half;
    std::size_t k = 0;
    for (; k + lanes <= half; k += lanes) {
      const auto ur = hn::LoadU(d, ar + k), ui = hn::LoadU(d, ai + k);
      const auto vr = hn::LoadU(d, br + k), vi = hn::LoadU(d, bi + k);
      const auto w_r = hn::LoadU(d, wr + k), w_i = hn::LoadU(d, wi + k);
      const auto dr = hn::Sub(ur, vr), di = hn::Sub(ui, vi);
      hn::StoreU(hn::Add(ur, vr), d, ar + k);
      hn::StoreU(hn::Add(ui, vi), d, ai + k);
      hn::StoreU(hn::Sub(hn::Mul(dr, w_r), hn::Mul(di, w_i)), d, br + k);
      hn::StoreU(hn::Add(hn::Mul(dr, w_i), hn::Mul(di, w_r)), d, bi + k);
    }
    dif_block(ar, ai, br, bi, wr, wi, k, half);
  }
}

void DitK(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t i = 0; i < n; i += 2 * half) {
    double* ar = re + i;
    double* ai = im + i;
    double* br = ar + half;
    double* bi = ai + half;
    std::size_t k = 0;
    for (; k + lanes <= half; k += lanes) {
      const auto xr = hn::LoadU(d, br + k), xi = hn::LoadU(d, bi + k);
      const auto w_r = hn::LoadU(d, wr + k), w_i = hn::LoadU(d, wi + k);
      const auto vr = hn::Sub(hn::Mul(xr, w_r), hn::Mul(xi, w_i));
      const auto vi = hn::Add(hn::Mul(xr, w_i), hn::Mul(xi, w_r));
      const auto ur = hn::LoadU(d, ar + k), ui = hn::LoadU(d, ai + k);
      hn::StoreU(hn::Add(ur, vr), d, ar + k);
      hn::StoreU(hn::Add(ui, vi), d, ai + k);
      hn::StoreU(hn::Sub(ur, vr), d, br + k);
      hn::StoreU(hn::Sub(ui, vi), d, bi + k);
    }
    dit_block(ar, ai, br, bi, wr, wi, k, half);
  }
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
