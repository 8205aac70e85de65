// Step mode 2: correlated steps, an adaptive Metropolis proposal learned during the
// burn-in and frozen after it.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <span>
#include <vector>

#include "core/constants.h"
#include "sampler/space.h"

namespace zarpel {

// What the correlated steps learn and use. The coordinates are the fitted parameters
// that move themselves (a member of an equality group follows the group's first
// fitted member), each in the space its step kind moves: "n", "a", "al" the value,
// "l" its decimal logarithm, "p" its natural logarithm.
struct CorrelatedSteps {
  int d = 0;                    // coordinates
  std::vector<int> ip;          // their parameter numbers
  std::vector<StepSpace> kind;  // their spaces
  std::vector<int> checked;  // parameters whose limits a proposal must keep (coordinates, followers)
  std::vector<int> driver;   // per equality group: the member whose value all take (0: none)

  // The schedule, in cycles: single-parameter steps up to `single_end` (the covariance
  // of their second half starts the joint steps), then joint steps whose covariance is
  // re-estimated at each of `window_end`, the global scale alone adapting up to
  // `burnin`; afterwards the proposal is frozen.
  int burnin = 0, single_end = 0, collect_from = 0, tune_end = 0;
  std::vector<int> window_end;
  std::size_t next_window = 0;
  bool keep_scaling = false;  // annealing: the global scale adapts for the whole run

  // Single-parameter steps: one scale and one adaptation counter per coordinate.
  std::vector<double> sigma;
  std::vector<int> nsite;
  // Joint steps: the lower Cholesky factor of the proposal covariance (in the
  // coordinates' units, row-major d x d), the global scale lambda on a log scale and
  // its adaptation counter since the covariance last changed.
  std::vector<double> chol;
  double log_lambda = 0.0;
  long long nscale = 0;
  double target = 0.234;  // acceptance the global scale aims at

  // Running mean and co-moment of the coordinates (Welford), for the next covariance.
  long long wn = 0;
  std::vector<double> wmean, wm2;

  // Work space of one step, sized once.
  std::vector<double> z, delta, corr;

  // The last step: the coordinate it moved (-1: all), its acceptance probability.
  int moved = -1;
  double alpha = 0.0;
  // Acceptance over the stretch where only the global scale adapts (for the report).
  double acc_sum = 0.0;
  long long acc_n = 0;
};

namespace correlated {

// Standard normal deviates from pairs of the cycle's uniforms (Box-Muller): z[2j] and
// z[2j+1] from u[2j] and u[2j+1]; an odd count uses the cosine branch of its last
// pair. u must hold 2 * ceil(z.size() / 2) numbers in (0, 1).
void normals(std::span<const float> u, std::span<double> z);

// Lower Cholesky factor of the symmetric positive definite n x n matrix a (row-major),
// in place, below and on the diagonal; the upper triangle is zeroed. False (a left
// half-done) when a pivot is not positive.
bool cholesky(std::span<double> a, int n);

}  // namespace correlated

}  // namespace zarpel
