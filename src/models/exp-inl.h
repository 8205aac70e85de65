// The vector exponential of the models: the same bits on every instruction set.
//
// Included by a file that Highway compiles once per instruction set (after
// hwy/foreach_target.h); defines zarpel::HWY_NAMESPACE::ExpSame(d, x) for vectors of
// doubles.
//
// Highway's own Exp fuses its multiply-adds where the processor can (AVX2, AVX-512)
// and rounds them twice where it cannot (SSE4), so its last bit depended on the
// machine. ExpSame calls SLEEF's deterministic exponential instead (libsleef, the
// `Sleef_cinz_expd*_u10*` functions): these avoid fused operations and give one result
// to the bit for every vector width and instruction set, within 1.0 unit in the last
// place of the exact value (measured: at most 0.94 over 4 million points of
// [-745, 709.78] against long double exp). Each instruction set calls the variant of
// its width: AVX-512 the 8-lane one (its no-FMA build), AVX2 the 4-lane AVX one, SSE4
// and SSSE3 the 2-lane ones, the one-lane fallback the portable C one, lane by lane.
//
// exp(NaN) is that NaN, exp(x) = +inf from x = 709.7827111 on (SLEEF's bound, a
// little below log(DBL_MAX) = 709.7827129), 0 below the subnormal range.

#if defined(ZARPEL_MODELS_EXP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZARPEL_MODELS_EXP_INL_H_
#undef ZARPEL_MODELS_EXP_INL_H_
#else
#define ZARPEL_MODELS_EXP_INL_H_
#endif

#include <hwy/highway.h>
#include <sleef.h>

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

// sleef.h declares the AVX and AVX-512 variants only when the whole file is compiled
// for those instruction sets; Highway compiles just its kernels for them.
#ifndef ZARPEL_SLEEF_WIDE_DECLARED
#define ZARPEL_SLEEF_WIDE_DECLARED
#if HWY_ARCH_X86
extern "C" __attribute__((target("avx"))) __m256d Sleef_cinz_expd4_u10avx(__m256d);
extern "C" __attribute__((target("avx512f"))) __m512d Sleef_cinz_expd8_u10avx512fnofma(__m512d);
#endif
#endif

HWY_BEFORE_NAMESPACE();
namespace zarpel::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D, class V = hn::Vec<D>>
HWY_INLINE V ExpSame(D d, V x) {
  (void)d;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  const V y{Sleef_cinz_expd8_u10avx512fnofma(x.raw)};
#elif HWY_TARGET == HWY_AVX2
  const V y{Sleef_cinz_expd4_u10avx(x.raw)};
#elif HWY_TARGET == HWY_SSE4
  const V y{Sleef_cinz_expd2_u10sse4(x.raw)};
#elif HWY_TARGET == HWY_SSSE3
  const V y{Sleef_cinz_expd2_u10sse2(x.raw)};
#else
  alignas(64) double lanes[hn::MaxLanes(d)];
  hn::Store(x, d, lanes);
  for (size_t j = 0; j < hn::Lanes(d); ++j) lanes[j] = Sleef_cinz_expd1_u10purec(lanes[j]);
  const V y = hn::Load(d, lanes);
#endif
  // A NaN comes back as itself, whatever NaN the library would make.
  return hn::IfThenElse(hn::IsNaN(x), x, y);
}

}  // namespace zarpel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZARPEL_MODELS_EXP_INL_H_
