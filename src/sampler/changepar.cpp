// One Metropolis step of the chain, one parameter (varpar 0) or all (varpar 1).
//
// Reads st.setup (the parameter table, the relations, varpar, T) and the curves;
// changes st.setup.p.par, st.chain.chisq, st.chain.noutcome, st.chain.ipar and
// st.chain.outcome. The entry copies of par and chisq live in st.chain.parold and
// st.chain.chisqold, so a step allocates nothing.
//
// Each step kind moves its parameter in its own coordinate (sampler/space.h) and the
// chain samples the likelihood times the prior that coordinate implies, exactly:
//  * "n", "a", "al": value + jump, reflected at the limits; a symmetric proposal under
//    a uniform prior, accepted by the plain Metropolis rule;
//  * "l": value x 10^jump, a symmetric step in u = log10 |x|, reflected at the limits
//    in u (a reflection in the value would pile the chain against the lower limit);
//    the prior is uniform in u, so again the plain rule;
//  * "p": value x (1 + jump), a step w = ln(1 + jump) in u = ln |x| with density
//    proportional to e^w on [ln(1 - h), ln(1 + h)] (h the half-width of the jump), not
//    symmetric: the acceptance carries the Hastings factor q(u | u') / q(u' | u) and
//    the prior 1/x^2 (e^-u in u), so the chain samples that prior whatever the step
//    (W. K. Hastings, "Monte Carlo sampling methods using Markov chains and their
//    applications", Biometrika 57 (1970) 97). A reflected proposal is reached by the
//    same w both ways, so its term is the same in both directions.
// A jump that would still leave the value outside its limits after the reflection
// (it is wider than the range), or a "p" jump of -1 or less, leaves the value where it
// was: the posterior is zero outside, and staying is a symmetric proposal.
#include <cmath>
#include <ostream>

#include "sampler/sampler.h"
#include "sampler/space.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// Reflection at the limits, the upper one first. Returns false when the value is
// still outside (the jump was wider than the range).
bool reflect(double& v, double lo, double hi) {
  if (v > hi) v = 2.0 * hi - v;
  if (v < lo) v = 2.0 * lo - v;
  return !(v > hi || v < lo);
}

// One reflection at whichever limit u passed; false when u is still outside.
bool reflect_once(double& u, const Range& r) {
  if (u > r.hi)
    u = 2.0 * r.hi - u;
  else if (u < r.lo)
    u = 2.0 * r.lo - u;
  return r.holds(u);
}

// The density of a "p" step w in u = ln |x| for the half-width h, up to 1 / (2 h).
double p_step_density(double w, double h) {
  const double lo = h < 1.0 ? std::log1p(-h) : -HUGE_VAL;
  return w >= lo && w <= std::log1p(h) ? std::exp(w) : 0.0;
}

// ln of the prior and proposal factors of a "p" step from u to v in u-limits r.
double p_step_ratio(double u, double v, double h, const Range& r) {
  double reflected = 0.0;  // the same both ways
  if (std::isfinite(r.hi)) reflected += p_step_density(2.0 * r.hi - u - v, h);
  if (std::isfinite(r.lo)) reflected += p_step_density(2.0 * r.lo - u - v, h);
  const double forward = p_step_density(v - u, h) + reflected;
  const double backward = p_step_density(u - v, h) + reflected;
  return ln_prior_density(StepSpace::ln, v) - ln_prior_density(StepSpace::ln, u) + std::log(backward / forward);
}

enum class Jump { moved, outside, stays };

// The proposal for value x of kind sp by `jump` (half-width h of its distribution)
// within limits `lim`: the new value into v, ln of its prior and proposal factors
// added to ln_ratio. `outside`: the reflected value is still outside (v holds it);
// `stays`: the step cannot be taken (v = x).
Jump propose(StepSpace sp, double x, double jump, double h, const Range& lim, double& v, double& ln_ratio) {
  switch (sp) {
    case StepSpace::linear:
      v = x + jump;
      return reflect(v, lim.lo, lim.hi) ? Jump::moved : Jump::outside;
    case StepSpace::log10: {
      v = std::pow(10.0, jump) * x;
      if (lim.holds(v) || x == 0.0) return Jump::moved;
      const Range r = coordinate_range(sp, lim, x);
      double u = to_coordinate(sp, v);
      if (!reflect_once(u, r)) {
        v = from_coordinate(sp, u, x);
        return Jump::outside;
      }
      v = std::clamp(from_coordinate(sp, u, x), lim.lo, lim.hi);
      return Jump::moved;
    }
    case StepSpace::ln: {
      if (!(1.0 + jump > 0.0)) {
        v = x;
        return Jump::stays;
      }
      v = (1.0 + jump) * x;
      if (v == x || x == 0.0) return Jump::moved;
      const Range r = coordinate_range(sp, lim, x);
      double u = to_coordinate(sp, v);
      if (!lim.holds(v)) {
        if (!reflect_once(u, r)) {
          v = from_coordinate(sp, u, x);
          return Jump::outside;
        }
        v = std::clamp(from_coordinate(sp, u, x), lim.lo, lim.hi);
      }
      ln_ratio += p_step_ratio(to_coordinate(sp, x), u, h, r);
      return Jump::moved;
    }
    default:
      v = x;
      return Jump::moved;
  }
}

// Whether parameter i is overwritten by its group's first member in all-parameter mode.
bool follows_in_all_mode(const FitSetup& s, int i) {
  for (int g = 1; g <= s.nig; ++g) {
    if (s.ign(g) < 2) continue;
    for (int m = 2; m <= s.ign(g); ++m)
      if (s.parig(g, m) == i) return true;
  }
  return false;
}

}  // namespace

void changepar(RunChain& st, Platform& pf, std::span<const float> rnums) {
  std::ostream& screen = pf.term.out();
  static const rec::Format kDanger1("(a20,i4,a33)");
  static const rec::Format kDangerAll("(a20,i4,a33,4f12.6)");
  static const char* const kDangerText = "DANGER: step for par";
  static const char* const kDangerTail = " too big. Parold,par,parmin,parmax ";

  FitSetup& s = st.setup;
  if (correlated_mode(s)) {
    correlated_step(st, pf, rnums);
    return;
  }
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  const int npar = s.npar;

  for (int k = 0; k <= kMaxFunc; ++k) ch.chisqold(k) = ch.chisq(k);
  for (int i = 1; i <= npar; ++i) ch.parold(i) = p.par(i);
  ch.ipar = 0;
  double ln_ratio = 0.0;

  if (s.varpar == 0) {
    if (p.nparfit > 0) {
      const int k = static_cast<int>(static_cast<double>(rnums[1]) * p.nparfit + 1.0);
      const int ip = p.parfit(k);
      ch.ipar = ip;
      const double jump = 2.0 * p.move(ip) * (static_cast<double>(rnums[2]) - 0.5);
      const Range lim = kept_limits(s, ip);
      double v = p.par(ip);
      if (propose(step_space(p.logpar(ip)), p.par(ip), jump, std::fabs(p.move(ip)), lim, v, ln_ratio) ==
          Jump::outside) {
        rec::write(screen, kDanger1, {kDangerText, ip, kDangerTail});
        rec::write_free(screen, {ch.parold(ip), v, p.parmin(ip), p.parmax(ip)});
        rec::write_free(screen, {"jump,movepar", p.move(ip), jump});
        v = ch.parold(ip);
      }
      p.par(ip) = v;
      // Only the first group that holds the moved parameter is imposed.
      for (int g = 1; g <= s.nig; ++g) {
        bool member = false;
        for (int m = 1; m <= s.ign(g) && !member; ++m) member = s.parig(g, m) == ip;
        if (!member) continue;
        for (int m = 1; m <= s.ign(g); ++m) p.par(s.parig(g, m)) = v;
        break;
      }
    }
  } else if (s.varpar == 1) {
    for (int i = 1; i <= npar; ++i) {
      const double jump = (static_cast<double>(rnums[i]) - 0.5) * p.move(i);
      double v = p.par(i);
      double ratio = 0.0;
      if (propose(step_space(p.logpar(i)), p.par(i), jump, 0.5 * std::fabs(p.move(i)), kept_limits(s, i), v,
                  ratio) == Jump::outside) {
        rec::write(screen, kDangerAll,
                   {kDangerText, i, kDangerTail, ch.parold(i), v, p.parmin(i), p.parmax(i)});
        v = ch.parold(i);
        ratio = 0.0;
      }
      p.par(i) = v;
      // A member that takes its group's first member's value did not move by its own step.
      if (ratio != 0.0 && !follows_in_all_mode(s, i)) ln_ratio += ratio;
    }
    for (int g = 1; g <= s.nig; ++g) {
      if (s.ign(g) < 2) continue;
      const double v = p.par(s.parig(g, 1));
      for (int m = 2; m <= s.ign(g); ++m) p.par(s.parig(g, m)) = v;
    }
  }

  // Ordering relations, each once and in order, whatever moved. A folded value that
  // leaves its limits is a proposal outside the posterior: the step is refused.
  bool inside = true;
  for (int r = 1; r <= s.nrel; ++r) {
    const int a = s.parrel(r, 1), b = s.parrel(r, 2);
    if (p.par(b) > p.par(a)) {
      p.par(a) = 2.0 * p.par(b) - p.par(a);
      if (!(p.par(a) >= p.parmin(a) && p.par(a) <= p.parmax(a))) inside = false;
    }
  }
  if (!inside) {
    for (int i = 1; i <= npar; ++i) p.par(i) = ch.parold(i);
    ch.outcome = 0;
    ++ch.noutcome[0];
    return;
  }

  compara(st, pf);

  // Metropolis at temperature T; the misfit counts as -2 log-likelihood. A NaN on
  // either side rejects.
  const double chinew = ch.chisq(0), chiold = ch.chisqold(0);
  double alpha = 0.0;
  if (metropolis(chinew, chiold, s.T, ln_ratio, rnums[0], alpha)) {
    ch.outcome = chinew < chiold ? 1 : (chinew == chiold ? 0 : 2);
  } else {
    for (int i = 1; i <= npar; ++i) p.par(i) = ch.parold(i);
    for (int k = 0; k <= kMaxFunc; ++k) ch.chisq(k) = ch.chisqold(k);
    ch.outcome = 0;
  }
  ++ch.noutcome[static_cast<std::size_t>(ch.outcome)];
}

}  // namespace zarpel
