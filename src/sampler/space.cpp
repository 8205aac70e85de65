// The parameter space of the chain and the shared Metropolis test.
#include "sampler/space.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarpel {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

StepSpace step_space(const Text<3>& kind) {
  if (kind == "n" || kind == "a" || kind == "al") return StepSpace::linear;
  if (kind == "l") return StepSpace::log10;
  if (kind == "p") return StepSpace::ln;
  return StepSpace::none;
}

double to_coordinate(StepSpace sp, double x) {
  switch (sp) {
    case StepSpace::log10:
      return std::log10(std::fabs(x));
    case StepSpace::ln:
      return std::log(std::fabs(x));
    default:
      return x;
  }
}

double from_coordinate(StepSpace sp, double u, double like) {
  const double sign = like < 0.0 ? -1.0 : 1.0;
  switch (sp) {
    case StepSpace::log10:
      return sign * std::pow(10.0, u);
    case StepSpace::ln:
      return sign * std::exp(u);
    default:
      return u;
  }
}

Range kept_limits(const FitSetup& s, int i) {
  const ParameterTable& p = s.p;
  Range r{p.parmin(i), p.parmax(i)};
  for (int g = 1; g <= s.nig; ++g) {
    bool member = false;
    for (int m = 1; m <= s.ign(g) && !member; ++m) member = s.parig(g, m) == i;
    if (!member) continue;
    for (int m = 1; m <= s.ign(g); ++m) {
      const int j = s.parig(g, m);
      r.lo = std::max(r.lo, p.parmin(j));
      r.hi = std::min(r.hi, p.parmax(j));
    }
  }
  return r;
}

Range coordinate_range(StepSpace sp, Range r, double like) {
  if (sp == StepSpace::linear || sp == StepSpace::none) return r;
  // The values of the sign of `like` within r, as magnitudes.
  double a = 0.0, b = 0.0;
  if (like < 0.0) {
    a = std::max(0.0, -r.hi);
    b = -r.lo;
  } else {
    a = std::max(0.0, r.lo);
    b = r.hi;
  }
  if (!(b > 0.0)) return Range{kInf, -kInf};  // no value of that sign
  return Range{a > 0.0 ? to_coordinate(sp, a) : -kInf, to_coordinate(sp, b)};
}

std::vector<int> group_leads(const FitSetup& s) {
  std::vector<int> lead(static_cast<std::size_t>(s.nig) + 1, 0);
  for (int g = 1; g <= s.nig; ++g)
    for (int m = 1; m <= s.ign(g); ++m)
      if (s.p.move(s.parig(g, m)) != 0.0) {
        lead[static_cast<std::size_t>(g)] = s.parig(g, m);
        break;
      }
  return lead;
}

double ln_prior_density(StepSpace sp, double u) { return sp == StepSpace::ln ? -u : 0.0; }

bool metropolis(double chinew, double chiold, double T, double ln_ratio, float draw, double& alpha) {
  if (!(T > 0.0)) {
    const bool accept = chinew <= chiold;
    alpha = accept ? 1.0 : 0.0;
    return accept;
  }
  const double lr = -(chinew - chiold) / (2.0 * T) + ln_ratio;
  if (lr >= 0.0) {
    alpha = 1.0;
    return true;
  }
  const double prob = std::exp(lr);
  alpha = std::isnan(prob) ? 0.0 : prob;
  return static_cast<double>(draw) < prob;
}

}  // namespace zarpel
