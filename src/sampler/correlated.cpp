// Step mode 2: correlated steps.
//
// The proposal is adaptive Metropolis (H. Haario, E. Saksman, J. Tamminen, "An adaptive
// Metropolis algorithm", Bernoulli 7 (2001) 223): all coordinates move at once by a
// multivariate normal whose covariance is the chain's own, estimated from its states
// with running sums (Welford's update), regularised by a small ridge on the
// correlation matrix, and factored by Cholesky. A global scale lambda multiplies it and
// adapts by stochastic approximation on log lambda towards the par file's acceptance
// factor (C. Andrieu, J. Thoms, "A tutorial on adaptive MCMC", Stat. Comput. 18 (2008)
// 343, algorithm 4, "global adaptive scaling"), with the gain (n + 1)^-0.6.
//
// Everything is learned during the burn-in (the first kBurnFraction of the cycles, the
// same cycles the chain statistics leave out) and then frozen: the chain that is kept
// is a plain Metropolis chain with a fixed symmetric proposal.
//
// The burn-in runs in three stretches:
//  1. its first eighth: one coordinate per cycle, chosen at random, moved by a normal of
//     its own scale, each scale adapting towards an acceptance of 0.44 (adaptive
//     Metropolis-within-Gibbs, G. O. Roberts, J. S. Rosenthal, "Examples of adaptive
//     MCMC", J. Comput. Graph. Stat. 18 (2009) 349). This walks in from a distant
//     start and gets every scale right whatever the par file's steps were; the
//     covariance of the states of its second half starts the joint steps.
//  2. up to nine tenths of it: joint steps, the covariance re-estimated at the end of
//     windows that double in length, each from the states of its own window only (as
//     Stan's warm-up does), so the walk in from the start is forgotten and the last
//     estimate, from the longest window, comes from a chain that already mixes well.
//  3. the rest: only the global scale adapts; its mean acceptance is reported.
// Each coordinate lives in the space its step kind moves (sampler/space.h): "n", "a"
// and "al" the value, "l" the decimal logarithm of the value, "p" the natural
// logarithm. The prior of "p" is 1/x^2 in the value, e^-u in u = ln x, so a "p"
// coordinate's acceptance carries the factor old/new, as the one-parameter step's
// Hastings factor does.
//
// A proposal that leaves a limit, or breaks an ordering relation, is rejected (the
// posterior is zero there); a member of an equality group takes the value of the
// group's first fitted member. The normal deviates come from the cycle's slice of the
// one generator stream (Box-Muller on pairs of its numbers), so a rerun gives the same
// chain bit for bit. Nothing is allocated per cycle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "core/textrec.h"
#include "sampler/sampler.h"

namespace zarpel {

namespace {

constexpr double kTwoPi = 2.0 * kPi;
// The best acceptance of a one-dimensional random walk (Roberts and Rosenthal).
constexpr double kSingleTarget = 0.44;
// The gain of the stochastic approximations: (n + 1)^-kDecay after n adaptations.
constexpr double kDecay = 0.6;
// The starting global scale of the joint steps: 2.38 / sqrt(d) is the best scale of a
// normal proposal with the target's covariance (Gelman, Roberts and Gilks 1996).
constexpr double kOptimalScale = 2.38;
// Added to the diagonal of the correlation matrix before its factorisation; raised a
// hundredfold at a time while the factorisation fails. Small enough not to widen the
// narrowest direction of a correlation matrix of condition number 1e7.
constexpr double kRidge = 1e-10;
// Covariance windows in the joint stretch (each twice the one before), and the fewest
// cycles per coordinate the first window must hold; a shorter burn-in has fewer.
constexpr int kWindows = 5;
constexpr int kWindowCyclesPerCoordinate = 20;
// log lambda stays within these bounds, so the scale never overflows.
constexpr double kMaxLogScale = 30.0;

// The coordinate of a value and the value moved by delta in it. The decimal
// logarithm of an "l" value is taken of the value itself, as the chain always did.
double coordinate(StepSpace k, double v) {
  return k == StepSpace::log10 ? std::log10(v) : to_coordinate(k, v);
}

double moved(StepSpace k, double v, double delta) {
  switch (k) {
    case StepSpace::log10:
      return std::pow(10.0, delta) * v;
    case StepSpace::ln:
      return std::exp(delta) * v;
    default:
      return v + delta;
  }
}

// Every limit of the checked parameters kept, every ordering relation held.
bool allowed(const FitSetup& s, const CorrelatedSteps& c) {
  const ParameterTable& p = s.p;
  for (const int i : c.checked)
    if (!(p.par(i) >= p.parmin(i) && p.par(i) <= p.parmax(i))) return false;
  for (int r = 1; r <= s.nrel; ++r)
    if (p.par(s.parrel(r, 2)) > p.par(s.parrel(r, 1))) return false;
  return true;
}

// Adds the current state's coordinates to the running mean and co-moment.
void collect(const ParameterTable& p, CorrelatedSteps& c) {
  const std::size_t d = static_cast<std::size_t>(c.d);
  ++c.wn;
  const double inv = 1.0 / static_cast<double>(c.wn);
  for (std::size_t k = 0; k < d; ++k) {
    const double u = coordinate(c.kind[k], p.par(c.ip[k]));
    c.delta[k] = u - c.wmean[k];  // deviation from the old mean
    c.wmean[k] += c.delta[k] * inv;
    c.z[k] = u - c.wmean[k];  // deviation from the new mean
  }
  for (std::size_t k = 0; k < d; ++k) {
    double* row = c.wm2.data() + k * d;
    const double dk = c.delta[k];
    for (std::size_t j = 0; j <= k; ++j) row[j] += dk * c.z[j];
  }
}

void restart_collecting(CorrelatedSteps& c) {
  c.wn = 0;
  std::fill(c.wmean.begin(), c.wmean.end(), 0.0);
  std::fill(c.wm2.begin(), c.wm2.end(), 0.0);
}

// The proposal covariance from the states collected: its correlation matrix with a
// ridge, factored, scaled back by the standard deviations. A coordinate that did not
// change keeps its previous variance and no correlation. Fewer than two states leave
// the proposal as it is.
void learn_covariance(CorrelatedSteps& c) {
  const std::size_t d = static_cast<std::size_t>(c.d);
  if (c.wn < 2) return;
  const double n1 = static_cast<double>(c.wn - 1);
  for (std::size_t k = 0; k < d; ++k) {
    const double var = c.wm2[k * d + k] / n1;
    double prev = 0.0;
    for (std::size_t j = 0; j <= k; ++j) prev += c.chol[k * d + j] * c.chol[k * d + j];
    const bool changed = var > 0.0 && std::isfinite(var);
    c.delta[k] = std::sqrt(changed ? var : prev);  // the standard deviations
    c.z[k] = changed ? 1.0 : 0.0;                  // whether the coordinate changed
  }
  for (std::size_t k = 0; k < d; ++k)
    for (std::size_t j = 0; j <= k; ++j) {
      double r = 0.0;
      if (j == k)
        r = 1.0;
      else if (c.z[k] > 0.0 && c.z[j] > 0.0)
        r = c.wm2[k * d + j] / n1 / (c.delta[k] * c.delta[j]);
      c.corr[k * d + j] = c.corr[j * d + k] = r;
    }
  bool done = false;
  for (double ridge = kRidge; ridge <= 1.0 && !done; ridge *= 100.0) {
    for (std::size_t k = 0; k < d * d; ++k) c.chol[k] = c.corr[k];
    for (std::size_t k = 0; k < d; ++k) c.chol[k * d + k] += ridge;
    done = correlated::cholesky(c.chol, c.d);
  }
  if (!done) {  // no correlation left that can be trusted: the standard deviations alone
    std::fill(c.chol.begin(), c.chol.end(), 0.0);
    for (std::size_t k = 0; k < d; ++k) c.chol[k * d + k] = 1.0;
  }
  for (std::size_t k = 0; k < d; ++k)
    for (std::size_t j = 0; j <= k; ++j) c.chol[k * d + j] *= c.delta[k];
}

void report_learned(const CorrelatedSteps& c, std::ostream& screen) {
  char buf[256];
  const double acc = c.acc_n > 0 ? c.acc_sum / static_cast<double>(c.acc_n) : 0.0;
  std::snprintf(buf, sizeof buf,
                "Correlated steps of %d parameters learned in the %d cycles of the burn-in: acceptance %.3f"
                " (target %.3f); the proposal is %s from cycle %d on",
                c.d, c.burnin, acc, c.target, c.keep_scaling ? "fixed but its scale follows the temperature"
                                                             : "frozen",
                c.burnin + 1);
  rec::write_free(screen, {std::string(buf)});
}

}  // namespace

namespace correlated {

void normals(std::span<const float> u, std::span<double> z) {
  for (std::size_t j = 0; j < z.size(); j += 2) {
    const double r = std::sqrt(-2.0 * std::log(static_cast<double>(u[j])));
    const double t = kTwoPi * static_cast<double>(u[j + 1]);
    z[j] = r * std::cos(t);
    if (j + 1 < z.size()) z[j + 1] = r * std::sin(t);
  }
}

bool cholesky(std::span<double> a, int n) {
  const std::size_t m = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < m; ++j) {
    double diag = a[j * m + j];
    for (std::size_t k = 0; k < j; ++k) diag -= a[j * m + k] * a[j * m + k];
    if (!(diag > 0.0)) return false;
    const double l = std::sqrt(diag);
    a[j * m + j] = l;
    for (std::size_t i = j + 1; i < m; ++i) {
      double v = a[i * m + j];
      for (std::size_t k = 0; k < j; ++k) v -= a[i * m + k] * a[j * m + k];
      a[i * m + j] = v / l;
    }
    for (std::size_t k = j + 1; k < m; ++k) a[j * m + k] = 0.0;
  }
  return true;
}

}  // namespace correlated

void correlated_start(RunChain& st) {
  const FitSetup& s = st.setup;
  const ParameterTable& p = s.p;
  CorrelatedSteps& c = st.chain.corr;

  // Equality groups: the first fitted member drives the group.
  c.driver = group_leads(s);
  const auto follower = [&](int i) {
    for (int g = 1; g <= s.nig; ++g) {
      const int drv = c.driver[static_cast<std::size_t>(g)];
      if (drv == 0 || drv == i) continue;
      for (int m = 1; m <= s.ign(g); ++m)
        if (s.parig(g, m) == i) return true;
    }
    return false;
  };

  c.ip.clear();
  c.kind.clear();
  c.checked.clear();
  for (int k = 1; k <= p.nparfit; ++k) {
    const int i = p.parfit(k);
    const StepSpace kind = step_space(p.logpar(i));
    if (kind == StepSpace::none || follower(i)) continue;
    if (std::find(c.ip.begin(), c.ip.end(), i) != c.ip.end()) continue;
    c.ip.push_back(i);
    c.kind.push_back(kind);
    c.checked.push_back(i);
  }
  for (int g = 1; g <= s.nig; ++g) {
    if (c.driver[static_cast<std::size_t>(g)] == 0) continue;
    for (int m = 1; m <= s.ign(g); ++m) {
      const int i = s.parig(g, m);
      if (std::find(c.checked.begin(), c.checked.end(), i) == c.checked.end()) c.checked.push_back(i);
    }
  }
  c.d = static_cast<int>(c.ip.size());
  const std::size_t d = c.ip.size();

  c.sigma.assign(d, 0.0);
  for (std::size_t k = 0; k < d; ++k) c.sigma[k] = std::fabs(p.move(c.ip[k]));
  c.nsite.assign(d, 0);
  c.chol.assign(d * d, 0.0);
  for (std::size_t k = 0; k < d; ++k) c.chol[k * d + k] = c.sigma[k];
  c.wmean.assign(d, 0.0);
  c.wm2.assign(d * d, 0.0);
  c.corr.assign(d * d, 0.0);
  c.z.assign(d + 1, 0.0);
  c.delta.assign(d, 0.0);
  c.wn = 0;
  c.log_lambda = d > 0 ? std::log(1.0 / std::sqrt(static_cast<double>(d))) : 0.0;
  c.nscale = 0;
  c.target = s.factor > 0.0 && s.factor < 1.0 ? s.factor : 0.234;
  c.keep_scaling = s.anneal == 1;
  c.moved = -1;
  c.alpha = 0.0;
  c.acc_sum = 0.0;
  c.acc_n = 0;

  // The schedule over the burn-in.
  c.burnin = static_cast<int>(kBurnFraction * std::max(0, s.ncycles));
  c.single_end = c.burnin / 8;
  c.collect_from = c.burnin / 16;
  c.tune_end = c.burnin - c.burnin / 10;
  c.window_end.clear();
  const long long span = c.tune_end - c.single_end;
  int m = kWindows;
  while (m > 1 && span < ((1LL << m) - 1) * kWindowCyclesPerCoordinate * (c.d + 1)) --m;
  if (span > 0) {
    const long long w = span / ((1LL << m) - 1);
    long long end = c.single_end;
    for (int j = 0; j < m; ++j) {
      end += w << j;
      c.window_end.push_back(j == m - 1 ? c.tune_end : static_cast<int>(end));
    }
  }
  c.next_window = 0;
}

void correlated_step(RunChain& st, Platform& pf, std::span<const float> rnums) {
  FitSetup& s = st.setup;
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  CorrelatedSteps& c = ch.corr;
  const int npar = s.npar;
  const std::size_t d = static_cast<std::size_t>(c.d);

  for (int k = 0; k <= kMaxFunc; ++k) ch.chisqold(k) = ch.chisq(k);
  for (int i = 1; i <= npar; ++i) ch.parold(i) = p.par(i);
  ch.ipar = 0;
  ch.moved_all = false;
  c.moved = -1;

  const bool was_allowed = allowed(s, c);
  // Minus the change of the natural logarithm of every "p" coordinate: the log of the
  // factor old/new.
  double jacobian = 0.0;
  if (d > 0 && ch.icycle <= c.single_end) {
    // One coordinate, chosen by element 2; its normal from the two numbers after it
    // (a slice of three numbers has one coordinate to move: element 2 starts the pair).
    const bool choose = rnums.size() >= 4;
    const std::size_t k =
        choose ? std::min(d - 1, static_cast<std::size_t>(static_cast<double>(rnums[1]) * static_cast<double>(d)))
               : 0;
    double z = 0.0;
    correlated::normals(rnums.subspan(choose ? 2 : 1, 2), std::span<double>(&z, 1));
    const double delta = c.sigma[k] * z;
    const int i = c.ip[k];
    p.par(i) = moved(c.kind[k], p.par(i), delta);
    if (c.kind[k] == StepSpace::ln) jacobian = -delta;
    c.moved = static_cast<int>(k);
    ch.ipar = i;
  } else if (d > 0) {
    const std::span<double> z(c.z.data(), d);
    correlated::normals(rnums.subspan(1, 2 * ((d + 1) / 2)), z);
    const double lambda = std::exp(c.log_lambda);
    for (std::size_t r = 0; r < d; ++r) {
      const double* row = c.chol.data() + r * d;
      double v = 0.0;
      for (std::size_t j = 0; j <= r; ++j) v += row[j] * z[j];
      const double delta = lambda * v;
      const int i = c.ip[r];
      p.par(i) = moved(c.kind[r], p.par(i), delta);
      if (c.kind[r] == StepSpace::ln) jacobian -= delta;
    }
    ch.moved_all = true;
  }
  for (int g = 1; g <= s.nig; ++g) {
    const int drv = c.driver[static_cast<std::size_t>(g)];
    if (drv == 0) continue;
    for (int m = 1; m <= s.ign(g); ++m) p.par(s.parig(g, m)) = p.par(drv);
  }

  // The posterior is zero outside the limits and the relations: such a proposal is
  // rejected without a misfit. (A state that is already outside may go anywhere.)
  if (was_allowed && !allowed(s, c)) {
    for (int i = 1; i <= npar; ++i) p.par(i) = ch.parold(i);
    c.alpha = 0.0;
    ch.outcome = 0;
    ++ch.noutcome[0];
    return;
  }

  compara(st, pf);

  // Metropolis at temperature T, the misfit counting as -2 log-likelihood; with
  // no "p" coordinate exactly the rule of the other step modes. A NaN misfit rejects.
  const double chinew = ch.chisq(0), chiold = ch.chisqold(0);
  if (metropolis(chinew, chiold, s.T, jacobian, rnums[0], c.alpha)) {
    ch.outcome = chinew < chiold ? 1 : (chinew == chiold ? 0 : 2);
  } else {
    for (int i = 1; i <= npar; ++i) p.par(i) = ch.parold(i);
    for (int k = 0; k <= kMaxFunc; ++k) ch.chisq(k) = ch.chisqold(k);
    ch.outcome = 0;
  }
  ++ch.noutcome[static_cast<std::size_t>(ch.outcome)];
}

void correlated_learn(RunChain& st, int icycle, std::ostream& screen) {
  CorrelatedSteps& c = st.chain.corr;
  if (c.d == 0) return;
  if (icycle > c.burnin && !c.keep_scaling) return;
  const double a = c.alpha;

  if (icycle <= c.single_end) {
    if (c.moved >= 0) {
      const std::size_t k = static_cast<std::size_t>(c.moved);
      const double gain = std::pow(static_cast<double>(c.nsite[k]) + 1.0, -kDecay);
      c.sigma[k] *= std::exp(gain * (a - kSingleTarget));
      ++c.nsite[k];
    }
    if (icycle > c.collect_from) collect(st.setup.p, c);
    if (icycle == c.single_end) {
      // The joint steps start from the covariance of the single steps' second half
      // (each coordinate's own scale where it did not change) at the best scale.
      const std::size_t d = static_cast<std::size_t>(c.d);
      std::fill(c.chol.begin(), c.chol.end(), 0.0);
      for (std::size_t k = 0; k < d; ++k) c.chol[k * d + k] = c.sigma[k];
      learn_covariance(c);
      restart_collecting(c);
      c.log_lambda = std::log(kOptimalScale / std::sqrt(static_cast<double>(c.d)));
      c.nscale = 0;
    }
    return;
  }

  const double gain = std::pow(static_cast<double>(c.nscale) + 1.0, -kDecay);
  c.log_lambda = std::clamp(c.log_lambda + gain * (a - c.target), -kMaxLogScale, kMaxLogScale);
  ++c.nscale;
  if (icycle <= c.tune_end) {
    collect(st.setup.p, c);
    if (c.next_window < c.window_end.size() && icycle == c.window_end[c.next_window]) {
      ++c.next_window;
      learn_covariance(c);
      restart_collecting(c);
      c.nscale = 0;
    }
  } else if (icycle <= c.burnin) {
    c.acc_sum += a;
    ++c.acc_n;
  }
  if (icycle == c.burnin) report_learned(c, screen);
}

}  // namespace zarpel
