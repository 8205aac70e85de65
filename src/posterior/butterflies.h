// The butterflies of the chain statistics' radix-2 transform, one whole stage per
// call, run as vector operations on the widest instruction set the processor has.
// Each is the same arithmetic for every point, so the values do not depend on the
// vector width.
#pragma once

#include <cstddef>

namespace zarpel::butterflies {

// Decimation in frequency, one stage of length len = 2 half over n values: for every
// block i and k < half, u = a[i + k], v = a[i + k + half]:
//   a[i + k] = u + v,  a[i + k + half] = (u - v) w[k]   (w = wr + i wi)
void dif(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi);
// Decimation in time: v = a[i + k + half] w[k]; a[i + k] = u + v, a[i + k + half] = u - v.
void dit(double* re, double* im, std::size_t n, std::size_t half, const double* wr, const double* wi);

}  // namespace zarpel::butterflies
