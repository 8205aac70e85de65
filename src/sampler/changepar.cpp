// One Metropolis step of the chain.
//
// Reads st.setup (the parameter table, the relations, varpar, T) and the curves;
// changes st.setup.p.par, st.chain.chisq, st.chain.noutcome, st.chain.ipar and
// st.chain.outcome. The entry copies of par and chisq live in st.chain.parold and
// st.chain.chisqold, so a step allocates nothing.
#include <cmath>
#include <ostream>

#include "sampler/sampler.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// Applies a jump to a value by the parameter's step kind: additive for "n", "a" and
// "al", proportional for "p", decimal-logarithmic for "l"; any other kind leaves the
// value as it is.
double apply_jump(const Text<3>& kind, double value, double jump) {
  if (kind == "n" || kind == "a" || kind == "al") return value + jump;
  if (kind == "p") return (1.0 + jump) * value;
  if (kind == "l") return std::pow(10.0, jump) * value;
  return value;
}

// Reflection at the limits, the upper one first. Returns false when the value is
// still outside (the jump was wider than the range).
bool reflect(double& v, double lo, double hi) {
  if (v > hi) v = 2.0 * hi - v;
  if (v < lo) v = 2.0 * lo - v;
  return !(v > hi || v < lo);
}

}  // namespace

void changepar(RunChain& st, Platform& pf, std::span<const float> rnums) {
  std::ostream& screen = pf.term.out();
  static const rec::Format kDanger1("(a20,i4,a33)");
  static const rec::Format kDangerAll("(a20,i4,a33,4f12.6)");
  static const char* const kDangerText = "DANGER: step for par";
  static const char* const kDangerTail = " too big. Parold,par,parmin,parmax ";

  FitSetup& s = st.setup;
  if (s.varpar == 2) {
    correlated_step(st, pf, rnums);
    return;
  }
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  const int npar = s.npar;

  for (int k = 0; k <= kMaxFunc; ++k) ch.chisqold(k) = ch.chisq(k);
  for (int i = 1; i <= npar; ++i) ch.parold(i) = p.par(i);
  ch.ipar = 0;

  if (s.varpar == 0) {
    if (p.nparfit > 0) {
      const int k = static_cast<int>(static_cast<double>(rnums[1]) * p.nparfit + 1.0);
      const int ip = p.parfit(k);
      ch.ipar = ip;
      const double jump = 2.0 * p.move(ip) * (static_cast<double>(rnums[2]) - 0.5);
      double v = apply_jump(p.logpar(ip), p.par(ip), jump);
      if (!reflect(v, p.parmin(ip), p.parmax(ip))) {
        rec::write(screen, kDanger1, {kDangerText, ip, kDangerTail});
        rec::write_free(screen, {ch.parold(ip), v, p.parmin(ip), p.parmax(ip)});
        rec::write_free(screen, {"jump,movepar", p.move(ip), jump});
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
      double v = apply_jump(p.logpar(i), p.par(i), jump);
      if (!reflect(v, p.parmin(i), p.parmax(i)))
        rec::write(screen, kDangerAll,
                   {kDangerText, i, kDangerTail, ch.parold(i), v, p.parmin(i), p.parmax(i)});
      p.par(i) = v;
    }
    for (int g = 1; g <= s.nig; ++g) {
      if (s.ign(g) < 2) continue;
      const double v = p.par(s.parig(g, 1));
      for (int m = 2; m <= s.ign(g); ++m) p.par(s.parig(g, m)) = v;
    }
  }

  // Ordering relations, each once and in order, whatever moved.
  for (int r = 1; r <= s.nrel; ++r) {
    const int a = s.parrel(r, 1), b = s.parrel(r, 2);
    if (p.par(b) > p.par(a)) p.par(a) = 2.0 * p.par(b) - p.par(a);
  }

  compara(st, pf);

  // Metropolis at temperature T; the misfit counts as -2 log-likelihood. A NaN on
  // either side fails both comparisons and goes to the rejection branch.
  const double chinew = ch.chisq(0), chiold = ch.chisqold(0);
  if (chinew < chiold) {
    ch.outcome = 1;
  } else if (chinew == chiold) {
    ch.outcome = 0;
  } else {
    ch.outcome = 2;
    const double prob = s.T > 0.0 ? std::exp(-(chinew - chiold) / (2.0 * s.T)) : 0.0;
    if (!(static_cast<double>(rnums[0]) < prob)) {
      for (int i = 1; i <= npar; ++i) p.par(i) = ch.parold(i);
      for (int k = 0; k <= kMaxFunc; ++k) ch.chisq(k) = ch.chisqold(k);
      ch.outcome = 0;
    }
  }
  ++ch.noutcome[static_cast<std::size_t>(ch.outcome)];
}

}  // namespace zarpel
