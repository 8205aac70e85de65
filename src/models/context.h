// What every model routine receives besides x, y and the parameter vector: the
// evaluation context of the function being evaluated, and the caches the model
// library keeps between calls.
//
// How a family adds its models
// ----------------------------
// 1. The family has one header and one source file in src/models (line shapes and
//    simple models: simplefunctions.{h,cpp}; diffusion and rotation:
//    diffusion.{h,cpp}, with the Bessel functions in besselsph.cpp; dielectric:
//    dielectric.{h,cpp}; structure: structure.{h,cpp}). Its header includes
//    "models/context.h" and "setup/state.h" and declares the routines.
// 2. Every model routine has the one form
//        void name(const EvalContext& ec, double x, double& y, const ParVec& par);
//    (`ParVec& par` for a model that writes back into the vector, as 117 does). It
//    writes y or, for a combination it defines no value for, leaves y alone. It
//    reads the function index, the z values, npar, the terminal and the caches from
//    `ec` only; nothing reaches a model through the run state.
// 3. Each model number is one row of the tables in models/functions.cpp (the section
//    "the tables"), the one place that maps numbers to routines:
//      ordinary models (53-57, 100-103, 110-125):  {number, "name", point<&name>}
//      models with values that depend only on the function and the parameters
//      (computed once per function and sweep, e.g. Bessel weights):
//          {number, "name", swept<&name_weights, &name_at>}
//      with  W name_weights(const EvalContext& ec, const ParVec& par);
//            void name_at(const W& w, const EvalContext& ec, double x, double& y,
//                         const ParVec& par);
//      structure models (1-6):  {number, "name", structure_point<&sqx>, structure_point<&rdfx>}
//      the dielectric routine of 50-52 on function 1: the constant `kDielimg`, set
//      to a routine of the form
//          void dielimg(const EvalContext& ec, int mod, int k, const CurveData& data,
//                       double& y, ParVec& par);
//    A model number whose row holds a null routine gives no value.
// 4. A family that keeps values between calls declares its cache struct in this
//    header and adds one member to ModelCache below.
// 5. Messages go to ec.pf.term.out() (free format through setup/textrec.h); a
//    numerical warning waits with pause(ec.pf, ...); a fatal input error prints its
//    message and throws Stop (setup/platform.h).
#pragma once

#include <ostream>

#include "setup/constants.h"
#include "setup/platform.h"
#include "setup/tables.h"

namespace zarpel {

// The caches of the model library. They live in the run state for the whole run,
// keep their contents between calls, and start at zero.
struct ModelCache {
  // The dispatcher's model values on the grid of the function being convolved; one
  // cache serves all functions (the callers go function by function).
  Table1<double, -kConvHalf, kConvHalf> yconv;
  // Family caches are added here, one member per family.
};

// The function being evaluated and where its model may talk to the user. Built by
// the dispatcher once per function and sweep (tests build their own); the pointers
// and references stay valid for the call only.
struct EvalContext {
  int i = 0;                  // function index, 1..20
  int npar = 0;               // number of parameters of the fit
  const double* zrow = nullptr;  // z(i, 1..kMaxZ), contiguous
  Platform& pf;               // terminal for messages and pause
  ModelCache& cache;

  // z(i, n), n = 1..kMaxZ: z(i,1) a temperature, z(i,2) the momentum transfer q.
  double z(int n) const { return zrow[n - 1]; }
  std::ostream& screen() const { return pf.term.out(); }
};

}  // namespace zarpel
