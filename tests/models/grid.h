// A run state with hand-made functions on uniform grids, for the dispatcher, the
// convolution and the misfit tests.
#pragma once

#include <memory>

#include "app/app.h"
#include "core/tools.h"

namespace zarpel::testing {

struct GridState {
  std::unique_ptr<RunState> st = std::make_unique<RunState>();

  // Function i: model `mod`, option `op`, records k = 1..imin+ndatin-1 at
  // x = x0 + (k-1) dx, the used points imin..imin+ndatin-1, a resolution window of
  // half width m and the grid xc(i,j) = x0 + (j-1) dx over the range the dispatcher
  // fills. The resolution itself is left at zero.
  void function(int i, int mod, const char* op, int imin, int ndatin, double x0, double dx, int m) {
    FunctionSpec& fn = st->setup.fn(i);
    fn.opfit = mod;
    fn.fileop = op;
    if (st->setup.nfunc < i) st->setup.nfunc = i;
    CurveData& d = st->data;
    d.reserve_functions(i);
    d.imin(i) = imin;
    d.ndatin(i) = ndatin;
    d.imaxconv(i) = m;
    for (int k = 1; k <= imin + ndatin - 1; ++k) d.xi(i, k) = x0 + (k - 1) * dx;
    for (int j = -m; j <= imin + ndatin - 1 + m; ++j) d.xc(i, j) = x0 + (j - 1) * dx;
  }
};

}  // namespace zarpel::testing
