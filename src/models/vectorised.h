// The range forms of the line shapes and simple models: the values at x[0..n) into
// y[0..n) in one call, evaluated several points at a time with the processor's vector
// instructions (Google Highway; the instruction set is chosen when the program runs,
// so one binary uses AVX2 or AVX-512 where the processor has them and SSE4 or SSSE3
// where it has nothing more). Every instruction set gives the same values to the
// bit: nothing is fused, and the exponential is the program's own, written with separate
// multiplications and additions in one fixed order (models/exp-inl.h).
//
// Each range form gives what its point routine (models/simplefunctions.h) gives at
// every x, with the same operations in the same order: the values are the same to the
// bit except where an exponential is taken, and there they stay within 2 units in the
// last place. The guards of the point routines (a zero width or divisor gives 0, a NaN
// passes through) hold the same way, and a function index outside the model's range
// leaves y as it was. On the grid of a convolution (ec.grid_step > 0) the lines
// narrower than the step are sampled first and then given their grid values near
// their centres (models/simplefunctions.h): there the range forms and the point
// routines agree to rounding, not to the bit. Model 114 has no range form: its power of a ratio amplifies any
// difference in the last place of a vector logarithm far beyond 2 units.
#pragma once

#include "models/context.h"
#include "input/state.h"

namespace zarpel {

void poli_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void gauss_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void gaussl_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void lorentz_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void l2_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void lll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void gll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void kink_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void dll_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void sebtest_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void lxlxl_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);
void gvv_range(const EvalContext& ec, const double* x, int n, double* y, ParVec& par);

// exp(x[j]) into y[j] by the vector path the models use: within 1 unit in the last
// place of std::exp, exactly 0 below the range of doubles, +inf above it (from
// 709.7827111 on, a little below log(DBL_MAX) = 709.7827129), NaN for NaN.
void exp_range(const double* x, int n, double* y);

// The instruction set the vector paths run on ("AVX2", "AVX3" for AVX-512, ...).
const char* vector_target();

}  // namespace zarpel
