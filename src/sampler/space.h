// The parameter space of the chain: the coordinate each step kind moves its parameter
// in, the limits a value must keep (its own cut by those of its equality groups), the
// member an equality group follows, and the one Metropolis test every step shares.
// The steps, the marginal likelihood and the at-limit rule all read it from here, so
// that they never disagree about where a parameter may go.
#pragma once

#include <vector>

#include "models/models.h"

namespace zarpel {

// The coordinate a step kind moves in.
enum class StepSpace : unsigned char {
  none,    // any kind the program does not know: the parameter never moves
  linear,  // "n", "a", "al": the value
  log10,   // "l": the decimal logarithm of |value|; the prior is uniform in it
  ln,      // "p": the natural logarithm of |value|; the prior is proportional to 1/x^2
};

StepSpace step_space(const Text<3>& kind);

// The coordinate of value x (the log spaces of |x|; -inf at 0), and the value of
// coordinate u for a value of the sign of `like`.
double to_coordinate(StepSpace sp, double x);
double from_coordinate(StepSpace sp, double u, double like);

// A closed interval; empty when !(lo <= hi).
struct Range {
  double lo = 0.0, hi = 0.0;
  bool empty() const { return !(lo <= hi); }
  bool holds(double v) const { return v >= lo && v <= hi; }
};

// The limits parameter i must keep: its own, cut by those of every member of each
// equality group that holds it (the members share one value). Empty when they do not
// overlap.
Range kept_limits(const FitSetup& s, int i);

// The limits of range r as coordinates of space sp, for values of the sign of `like`
// (a log space covers only the values of one sign: an end beyond 0 becomes -inf).
Range coordinate_range(StepSpace sp, Range r, double like);

// Per equality group g = 1..nig (index 0 unused): the member every other member
// follows, the first whose step is not zero; 0 when none moves.
std::vector<int> group_leads(const FitSetup& s);

// ln of the prior density of coordinate u of space sp, up to a constant: uniform in the
// value, in log10 |x|; for "p" (1/x^2 in the value) -u in u = ln |x|.
double ln_prior_density(StepSpace sp, double u);

// Whether the run's steps are correlated steps: varpar 2, or 3 (a ladder of
// tempered replicas, each moved by correlated steps).
inline bool correlated_mode(const FitSetup& s) { return s.varpar == 2 || s.varpar == 3; }

// The Metropolis test of every step at temperature T, the misfit counting as -2 times
// the log-likelihood: accepts with probability min(1, exp(-(chinew - chiold) / (2 T) +
// ln_ratio)), ln_ratio holding the prior and proposal factors of the step (0 for a
// symmetric step in a space of uniform prior). `draw` is the cycle's uniform number.
// T <= 0 accepts no rise of the misfit; a NaN misfit on either side rejects. `alpha`
// receives the acceptance probability.
bool metropolis(double chinew, double chiold, double T, double ln_ratio, float draw, double& alpha);

}  // namespace zarpel
