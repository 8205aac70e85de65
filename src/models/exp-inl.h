// The vector exponential of the models, the same bits on every instruction set.
//
// Included by a file that Highway compiles once per instruction set (after
// hwy/foreach_target.h); it defines zarpel::HWY_NAMESPACE::ExpSame(d, x) for vectors of
// doubles.
//
// No operation is fused: each multiply-add is a rounded product and a rounded sum,
// whether or not the processor has fused multiply-adds, and the including file is
// compiled with -ffp-contract=off so the compiler fuses none either. Every other step
// (products, sums, the conversion of the reduced exponent to an integer, the shifts
// that build 2^q) is exact or correctly rounded by IEEE 754 on every instruction set,
// so SSE2, SSE4, AVX2 and AVX-512 give one result to the bit.
//
// The method is that of Highway's Exp (hwy/contrib/math, the same reduction, the same
// coefficients and the same order of operations), with its multiply-adds unfused: the
// values are those Highway's SSE4 path gives. Cody-Waite reduction x = q ln2 + r with
// ln2 split in two parts (the first with 42 significant bits, so q times it is exact
// for |q| < 2^11), |r| <= ln2 / 2, then exp(r) = 1 + r + r^2 P(r) with P of degree 10
// evaluated by Estrin's scheme, and 2^q applied as two exact powers of two (so results
// below the normal range are rounded once). Measured on 2^26 points spread over
// [-745, 709.78] against long double exp: at most 0.93 units in the last place of the
// exact value, i.e. within 1 unit of the correctly rounded result; see the test
// VectorExp.* in tests/models/vectorised_test.cpp.
//
// exp(NaN) = NaN, exp(x) = +inf above log(DBL_MAX), exp(x) = 0 below -1000 (and it
// rounds to 0 below the subnormal range anyway).

#if defined(ZARPEL_MODELS_EXP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZARPEL_MODELS_EXP_INL_H_
#undef ZARPEL_MODELS_EXP_INL_H_
#else
#define ZARPEL_MODELS_EXP_INL_H_
#endif

#include <hwy/highway.h>

#include <cmath>
#ifdef ZARPEL_EXP_SLEEF
#include <immintrin.h>
#include <sleef.h>
#ifndef ZARPEL_SLEEF_DECL
#define ZARPEL_SLEEF_DECL
extern "C" __m256d Sleef_cinz_expd4_u10avx(__m256d);
extern "C" __m512d Sleef_cinz_expd8_u10avx512fnofma(__m512d);
#endif
#endif

HWY_BEFORE_NAMESPACE();
namespace zarpel::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace exp_detail {

// mul * x + add, two roundings.
template <class V>
HWY_INLINE V MulThenAdd(V mul, V x, V add) {
  return hn::Add(hn::Mul(mul, x), add);
}

}  // namespace exp_detail

template <class D, class V = hn::Vec<D>>
HWY_INLINE V ExpSame(D d, V x) {
  using exp_detail::MulThenAdd;
  const hn::Rebind<int32_t, D> di32;
  const hn::Rebind<int64_t, D> di64;
  // The argument is kept where q fits an int32 exactly (a NaN becomes one of the
  // bounds); the results outside are put right at the end.
  const V xin = x;
  x = hn::Min(hn::Max(x, hn::Set(d, -1100.0)), hn::Set(d, 1100.0));

  // q = x / ln2 rounded half away from zero (truncation of x / ln2 +- 0.5).
  const V k = MulThenAdd(x, hn::Set(d, 1.442695040888963407359924681),
                         hn::Or(hn::Set(d, 0.5), hn::And(x, hn::Set(d, -0.0))));
  const auto q = hn::DemoteTo(di32, k);
  const V qf = hn::PromoteTo(d, q);

  // r = x - q ln2 in two steps (-kLn2Hi - kLn2Lo ~= ln2).
  V r = MulThenAdd(qf, hn::Set(d, -0.6931471805596629565116018), x);
  r = MulThenAdd(qf, hn::Set(d, -0.28235290563031577122588448175e-12), r);

  // exp(r) - 1 = r + r^2 (k0 + k1 r + ... + k10 r^10), Estrin's scheme.
  const V c0 = hn::Set(d, +0.5);
  const V c1 = hn::Set(d, +0.166666666666666851703837);
  const V c2 = hn::Set(d, +0.0416666666666665047591422);
  const V c3 = hn::Set(d, +0.00833333333331652721664984);
  const V c4 = hn::Set(d, +0.00138888888889774492207962);
  const V c5 = hn::Set(d, +0.000198412698960509205564975);
  const V c6 = hn::Set(d, +2.4801587159235472998791e-5);
  const V c7 = hn::Set(d, +2.75572362911928827629423e-6);
  const V c8 = hn::Set(d, +2.75573911234900471893338e-7);
  const V c9 = hn::Set(d, +2.51112930892876518610661e-8);
  const V c10 = hn::Set(d, +2.08860621107283687536341e-9);
  const V r2 = hn::Mul(r, r);
  const V r4 = hn::Mul(r2, r2);
  const V r8 = hn::Mul(r4, r4);
  const V poly = MulThenAdd(
      r8, MulThenAdd(r2, c10, MulThenAdd(c9, r, c8)),
      MulThenAdd(r4, MulThenAdd(r2, MulThenAdd(c7, r, c6), MulThenAdd(c5, r, c4)),
                 MulThenAdd(r2, MulThenAdd(c3, r, c2), MulThenAdd(c1, r, c0))));
  const V em1 = MulThenAdd(poly, r2, r);

  // exp(r) 2^q as exp(r) 2^(q/2) 2^(q - q/2): both factors are normal doubles.
  const auto pow2 = [&](decltype(q) e) {
    const auto biased = hn::PromoteTo(di64, hn::Add(e, hn::Set(di32, 0x3FF)));
    return hn::BitCast(d, hn::ShiftLeft<52>(biased));
  };
  const auto qh = hn::ShiftRight<1>(q);
  V y = hn::Mul(hn::Mul(hn::Add(em1, hn::Set(d, 1.0)), pow2(qh)), pow2(hn::Sub(q, qh)));

  y = hn::IfThenZeroElse(hn::Lt(xin, hn::Set(d, -1000.0)), y);
  y = hn::IfThenElse(hn::Gt(xin, hn::Set(d, 709.782712893384)), hn::Set(d, HUGE_VAL), y);
  return hn::IfThenElse(hn::IsNaN(xin), xin, y);
}

#ifdef ZARPEL_EXP_SLEEF
template <class D, class V = hn::Vec<D>>
HWY_INLINE V ExpSleef(D d, V x) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  (void)d;
  return V{Sleef_cinz_expd8_u10avx512fnofma(x.raw)};
#elif HWY_TARGET == HWY_AVX2
  (void)d;
  return V{Sleef_cinz_expd4_u10avx(x.raw)};
#elif HWY_TARGET == HWY_SSE4
  (void)d;
  return V{Sleef_cinz_expd2_u10sse4(x.raw)};
#elif HWY_TARGET == HWY_SSSE3
  (void)d;
  return V{Sleef_cinz_expd2_u10sse2(x.raw)};
#else
  alignas(64) double b[hn::MaxLanes(d)];
  hn::Store(x, d, b);
  for (size_t j = 0; j < hn::Lanes(d); ++j) b[j] = Sleef_cinz_expd1_u10purec(b[j]);
  return hn::Load(d, b);
#endif
}
#endif

}  // namespace zarpel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZARPEL_MODELS_EXP_INL_H_
