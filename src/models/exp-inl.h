// The vector exponential of the models: the same bits on every instruction set, inlined
// into the kernels that call it.
//
// Included by a file that Highway compiles once per instruction set (after
// hwy/foreach_target.h); defines zarpel::HWY_NAMESPACE::ExpSame(d, x) for vectors of
// doubles.
//
// Highway's own Exp fuses its multiply-adds where the processor can (AVX2, AVX-512)
// and rounds them twice where it cannot (SSE4), so its last bit depended on the
// machine. ExpSame uses only separate multiplications and additions in one fixed
// order (the including file is compiled with -ffp-contract=off), table loads and exact
// integer operations, so every vector width and instruction set gives the same result
// to the bit, and the compiler inlines it into the loop of the kernel.
//
// The method is the table-driven exponential of Tang (1989), "Table-driven
// implementation of the exponential function in IEEE floating-point arithmetic",
// ACM Trans. Math. Softw. 15(2), 144-157, with a table of 16 entries instead of 32:
//   N = round(16 x / ln 2),  j = N mod 16,  m = (N - j) / 16,
//   r = (x - N L1) - N L2    (Cody & Waite 1980: L1 + L2 = ln2/16, L1 with 38
//                             significant bits, so N L1 is exact for |N| < 2^15),
//   exp(x) = 2^m (T1(j) + (T2(j) + T1(j) p(r))),   T1 + T2 = 2^(j/16) to 106 bits,
// with |r| <= ln2/32 and p(r) = exp(r) - 1 by its Taylor polynomial of degree 7
// (truncation below 1.3e-18 relative). The rounding to nearest of 16 x / ln 2 is the
// addition and subtraction of 1.5 * 2^52, whose sum also holds N in its low bits.
// Measured: at most 0.56 units in the last place from the exact value over 4 million
// points of [-745, 709.78] against long double exp (tests/models/vectorised_test.cpp).
// The table and the constants come from tools/exp_constants.py (mpmath, 300 bits).
//
// exp(NaN) is that NaN; exp(x) = +inf above 709.782712893384 (the largest argument
// with a finite exponential); results in the subnormal range are rounded once more
// to the subnormal grid; exp(x) = 0 below -745.1332191019412.

#if defined(ZARPEL_MODELS_EXP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZARPEL_MODELS_EXP_INL_H_
#undef ZARPEL_MODELS_EXP_INL_H_
#else
#define ZARPEL_MODELS_EXP_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

#ifndef ZARPEL_EXP_TABLE_DEFINED
#define ZARPEL_EXP_TABLE_DEFINED
namespace zarpel::exp_detail {
// 2^(j/16) = kT1[j] + kT2[j], j = 0..15 (kT1 rounded to nearest, kT2 the rest).
alignas(64) inline constexpr double kT1[16] = {
    1.0, 1.0442737824274138, 1.0905077326652577, 1.1387886347566916,
    1.189207115002721, 1.241857812073484, 1.2968395546510096, 1.3542555469368927,
    1.4142135623730951, 1.4768261459394993, 1.5422108254079407, 1.6104903319492543,
    1.681792830507429, 1.7562521603732995, 1.8340080864093424, 1.9152065613971474};
alignas(64) inline constexpr double kT2[16] = {
    0.0, 8.551889705537965e-17, -3.046782079812471e-17, 8.912812676025408e-17,
    3.982015231465646e-17, 4.658027591836937e-17, 2.5382502794888315e-17, 7.70094837980299e-17,
    -9.667293313452913e-17, -3.483994556892796e-17, 7.949834809697621e-17, 2.4707192569797888e-17,
    8.199010020581497e-17, 2.960140695448873e-17, 3.283107224245627e-17, -1.0619946056195963e-16};
inline constexpr double kInvStep = 23.083120654223414;     // 16 / ln 2
inline constexpr double kStepHi = 0.04332169878489367;     // L1: ln2/16 to 38 bits
inline constexpr double kStepLo = 1.0291218489310676e-13;  // L2 = ln2/16 - L1
inline constexpr double kRound = 6755399441055744.0;       // 1.5 * 2^52
inline constexpr double kMaxArg = 709.782712893384;        // exp above it: +inf
inline constexpr double kMinArg = -746.0;                  // exp below it: 0
// The arguments whose results 2^m scales exactly through the exponent field: normal
// results not near overflow.
inline constexpr double kFastLo = -708.0, kFastHi = 709.0;
}  // namespace zarpel::exp_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace zarpel::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// 2^(j/16) from the table, the j of each lane in the low four bits of `bits`.
template <class D, class V = hn::Vec<D>, class VI = hn::Vec<hn::RebindToSigned<D>>>
HWY_INLINE void ExpTable(D d, VI bits, V& t1, V& t2) {
  namespace ed = zarpel::exp_detail;
  const hn::RebindToSigned<D> di;
  const VI j = hn::And(bits, hn::Set(di, 15));
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
  // Sixteen entries in two registers: one two-table permute per table.
  (void)d;
  const __m512i idx = j.raw;
  t1 = V{_mm512_permutex2var_pd(_mm512_load_pd(ed::kT1), idx, _mm512_load_pd(ed::kT1 + 8))};
  t2 = V{_mm512_permutex2var_pd(_mm512_load_pd(ed::kT2), idx, _mm512_load_pd(ed::kT2 + 8))};
#else
  t1 = hn::GatherIndex(d, ed::kT1, j);
  t2 = hn::GatherIndex(d, ed::kT2, j);
#endif
}

// 2^(j/16) exp(r) in [0.97, 1.96] and m, from arguments already within the limits.
template <class D, class V = hn::Vec<D>, class VI = hn::Vec<hn::RebindToSigned<D>>>
HWY_INLINE V ExpCore(D d, V x, VI& m) {
  namespace ed = zarpel::exp_detail;
  const hn::RebindToSigned<D> di;
  const V s = hn::Add(hn::Mul(x, hn::Set(d, ed::kInvStep)), hn::Set(d, ed::kRound));
  const V n = hn::Sub(s, hn::Set(d, ed::kRound));  // N as a double, exactly
  const V r = hn::Sub(hn::Sub(x, hn::Mul(n, hn::Set(d, ed::kStepHi))), hn::Mul(n, hn::Set(d, ed::kStepLo)));
  // p(r) = r + r^2 ((1/2 + r/6) + r^2 ((1/24 + r/120) + r^2 (1/720 + r/5040))), in
  // Estrin's grouping (independent pairs, the same operations on every target).
  const V r2 = hn::Mul(r, r);
  const V q01 = hn::Add(hn::Set(d, 0.5), hn::Mul(r, hn::Set(d, 1.0 / 6.0)));
  const V q23 = hn::Add(hn::Set(d, 1.0 / 24.0), hn::Mul(r, hn::Set(d, 1.0 / 120.0)));
  const V q45 = hn::Add(hn::Set(d, 1.0 / 720.0), hn::Mul(r, hn::Set(d, 1.0 / 5040.0)));
  const V q = hn::Add(q01, hn::Mul(r2, hn::Add(q23, hn::Mul(r2, q45))));
  const V p = hn::Add(r, hn::Mul(r2, q));
  const VI bits = hn::BitCast(di, s);  // 1.5 * 2^52 + N: N in the low bits
  V t1, t2;
  ExpTable(d, bits, t1, t2);
  // m = (N - j) / 16, the arithmetic shift rounding down as the table index wants.
  m = hn::ShiftRight<4>(hn::Sub(bits, hn::BitCast(di, hn::Set(d, ed::kRound))));
  return hn::Add(t1, hn::Add(t2, hn::Mul(t1, p)));
}

// Lanes near overflow or underflow, NaN or beyond the limits: 2^m in two normal
// factors, the second product rounding a subnormal result once; for a normal one
// both products are exact, so every lane has the bits the common path gives it
// whatever lanes it shares a vector with.
template <class D, class V = hn::Vec<D>>
HWY_NOINLINE V ExpEdges(D d, V x) {
  namespace ed = zarpel::exp_detail;
  const hn::RebindToSigned<D> di;
  using VI = hn::Vec<decltype(di)>;
  // Beyond the limits the rounding trick would overflow; the results there are 0 and
  // +inf in any case.
  const V xc = hn::Min(hn::Max(x, hn::Set(d, ed::kMinArg)), hn::Set(d, ed::kMaxArg + 1.0));
  VI m;
  const V y = ExpCore(d, xc, m);
  const VI m1 = hn::ShiftRight<1>(m);
  const VI m2 = hn::Sub(m, m1);
  const VI bias = hn::Set(di, 1023);
  const V f1 = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(m1, bias)));
  const V f2 = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(m2, bias)));
  const V e = hn::IfThenElse(hn::Gt(x, hn::Set(d, ed::kMaxArg)), hn::Inf(d), hn::Mul(hn::Mul(y, f1), f2));
  // A NaN comes back as itself.
  return hn::IfThenElse(hn::IsNaN(x), x, e);
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V ExpSame(D d, V x) {
  namespace ed = zarpel::exp_detail;
  const hn::RebindToSigned<D> di;
  // Normal results not near overflow (false for NaN): 2^m added to the exponent field.
  if (HWY_UNLIKELY(!hn::AllTrue(d, hn::And(hn::Ge(x, hn::Set(d, ed::kFastLo)), hn::Le(x, hn::Set(d, ed::kFastHi))))))
    return ExpEdges(d, x);
  hn::Vec<decltype(di)> m;
  const V y = ExpCore(d, x, m);
  return hn::BitCast(d, hn::Add(hn::BitCast(di, y), hn::ShiftLeft<52>(m)));
}

}  // namespace zarpel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ZARPEL_MODELS_EXP_INL_H_
