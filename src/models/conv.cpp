// `conv`: the discrete convolution of the dispatcher's grid cache with the resolution
// of function i, at data point k.
#include "models/dispatch.h"
#include "models/models.h"

namespace zarpel {

// With M = imaxconv(i): S = sum over j = k-M .. k+M of yconv(j) mi(i, k-1-j), then
// V = |xc(i,2) - xc(i,1)| S. The resolution origin sits on grid point k - 1 (the
// weights run from mi(i, M-1) down to mi(i, -M-1)). The one-step offset is part of
// the curves this program has always produced, so it is kept on purpose.
//
// Reads i, cache.yconv, k, data.mi, data.xc, data.imaxconv, par and opfit; writes y:
//   opfit > 10:      y = V (the ordinary models);
//   opfit in 1..9:   y = x V + p2 + p3 x + ... + p7 x^5 with x = xc(i,k) (the structure
//                    models on the radial distribution, which were cached as
//                    (g - background)/x);
//   anything else:   y is not written.
// No normalisation besides the grid step; allocates nothing. The body is inline in
// models/dispatch.h for the dispatcher's point loops.
void conv(int i, const ModelCache& cache, int k, const CurveData& data, double& y, const ParVec& par,
          int opfit) {
  model_detail::conv(i, cache, k, data, y, par, opfit);
}

}  // namespace zarpel
