// The marginal likelihood of a run by bridge sampling, and the comparison of runs.
//
// Estimator: bridge sampling with the optimal bridge function, computed by the
// iterative scheme of X.-L. Meng and W. H. Wong, "Simulating ratios of normalizing
// constants via a simple identity", Statistica Sinica 6 (1996) 831, eq. 4.1, as laid
// out for practitioners by Q. F. Gronau et al., "A tutorial on bridge sampling",
// J. Math. Psychol. 81 (2017) 80. The proposal is a multivariate normal fitted to the
// first half of the kept (post burn-in) states, after each coordinate has been mapped
// from its prior range onto the real line (logit of its place between the limits, in
// the space its step kind moves in); the bridge is evaluated on the second half, so
// the proposal is independent of the states it is judged on. Why this one:
//  * it needs only posterior states, which the run already keeps with their misfit
//    (no model evaluation on that side), and proposal draws, whose cost is bounded;
//  * unlike the harmonic mean its variance is finite for any proposal (the optimal
//    bridge function is bounded), and it is far less sensitive than importance sampling
//    to a proposal that fits the posterior only roughly, which matters for the curved,
//    skewed posteriors of line widths;
//  * the logit map makes every proposal draw a point inside the limits and turns a
//    posterior piled against a limit into a tail, which a normal follows far better;
//  * its error has a published estimate that accounts for the chain's
//    autocorrelation: the relative mean square error of S. Fruhwirth-Schnatter,
//    "Estimating marginal likelihoods for mixture and Markov switching models using
//    bridge sampling techniques", Econometrics J. 7 (2004) 143, with the integrated
//    autocorrelation time of the bridge function on the chain (Sokal's window, as
//    the chain statistics compute it), which also gives the effective number of
//    posterior states in the weights s1, s2 (as Gronau et al. do).
// Warp-III would also match skewness, but needs the posterior's density at reflected
// points, i.e. twice the model evaluations; thermodynamic integration needs a ladder
// of chains. Both cost far more than the bounded proposal draws here.
#include "posterior/evidence.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>

#include "core/outfiles.h"
#include "core/textrec.h"
#include "input/input.h"
#include "posterior/posterior.h"
#include "sampler/correlated.h"

namespace zarpel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLnTwoPi = 1.8378770664093453;  // ln(2 pi)
// The bridge iteration stops when ln r changes by less than this, or after so many steps.
constexpr double kBridgeTolerance = 1e-10;
constexpr int kBridgeMaxIterations = 1000;
// A place between the limits is kept this far from 0 and 1, so a state exactly on a
// limit still has a finite logit.
constexpr double kEdge = 1e-15;

std::string num(double x, int digits = 6) {
  if (std::isnan(x)) return "NaN";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

std::string fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

std::string hex16(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// The prior space of a step kind: the value, its decimal logarithm, its inverse.
enum class Space { linear, log10, inverse };

double to_space(Space sp, double x) {
  switch (sp) {
    case Space::log10:
      return std::log10(x);
    case Space::inverse:
      return 1.0 / x;
    default:
      return x;
  }
}

double from_space(Space sp, double u) {
  switch (sp) {
    case Space::log10:
      return std::pow(10.0, u);
    case Space::inverse:
      return 1.0 / u;
    default:
      return u;
  }
}

// ln sigma(xi) + ln(1 - sigma(xi)) of the logistic sigma: the prior density of a
// coordinate on the real line (uniform between its limits in its space).
double ln_logistic_density(double xi) {
  const double a = std::fabs(xi);
  return -a - 2.0 * std::log1p(std::exp(-a));
}

struct Coordinate {
  int ip = 0;          // parameter number
  std::size_t col = 0; // column of the chain statistics' store
  Space space = Space::linear;
  double lo = 0.0, hi = 0.0;  // the limits in that space, lo < hi
};

// Uniform numbers in (0, 1) and standard normal deviates from one 64-bit Mersenne
// twister, whose output the C++ standard fixes, so the draws are the same everywhere.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : gen_(seed) {}
  double uniform() { return (static_cast<double>(gen_() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() {
    if (have_) {
      have_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double phi = 2.0 * kPi * uniform();
    spare_ = r * std::sin(phi);
    have_ = true;
    return r * std::cos(phi);
  }

 private:
  std::mt19937_64 gen_;
  double spare_ = 0.0;
  bool have_ = false;
};

double mean_of(std::span<const double> x) {
  double m = 0.0;
  for (double v : x) m += v;
  return m / static_cast<double>(x.size());
}

double var_over_mean2(std::span<const double> x) {
  const double m = mean_of(x);
  double s = 0.0;
  for (double v : x) s += (v - m) * (v - m);
  return s / static_cast<double>(x.size() > 1 ? x.size() - 1 : 1) / (m * m);
}

// The terminal of the proposal draws: a model warning met at a draw far out in the
// tails is of no use to the user, and must not wait for the Enter key thousands of
// times (or end a batch run whose keyboard is closed).
class QuietTerminal final : public Terminal {
 public:
  std::ostream& out() override { return sink_; }
  bool read_line(std::string& line) override {
    line.clear();
    return true;
  }

 private:
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  } buffer_;
  std::ostream sink_{&buffer_};
};

}  // namespace

// ---------------------------------------------------------------- the bridge

namespace bridge {

namespace {

// One run of the iteration from r (Z / exp(lstar)) with the weights s1, s2, on
// a1 = exp(l1 - lstar) and a2 = exp(lstar - l2): the terms
// e^(l - l*) / (s1 e^(l - l*) + s2 r) = 1 / (s1 + s2 r a2) and 1 / (s1 a1 + s2 r) need no
// exponential inside the loop, and none of them turns into a NaN: a draw whose q is 0
// (l2 = -inf, a2 = inf) adds 0.
double iterate(std::span<const double> a1, std::span<const double> a2, double s1, double s2, double r,
               int& iterations, bool& converged) {
  const double n1 = static_cast<double>(a1.size()), n2 = static_cast<double>(a2.size());
  converged = false;
  for (iterations = 1; iterations <= kBridgeMaxIterations; ++iterations) {
    double num = 0.0, den = 0.0;
    for (double a : a2) num += 1.0 / (s1 + s2 * r * a);
    for (double a : a1) den += 1.0 / (s1 * a + s2 * r);
    const double next = (num / n2) / (den / n1);
    if (!(next > 0.0) || !std::isfinite(next)) return kNaN;
    const double change = std::fabs(std::log(next / r));
    r = next;
    if (change < kBridgeTolerance) {
      converged = true;
      break;
    }
  }
  return r;
}

}  // namespace

Result optimal(std::span<const double> l1, std::span<const double> l2) {
  Result res;
  const std::size_t n1 = l1.size(), n2 = l2.size();
  if (n1 < 2 || n2 < 2) {
    res.lnz = kNaN;
    res.re2 = kNaN;
    return res;
  }
  std::vector<double> sorted(l1.begin(), l1.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n1 / 2), sorted.end());
  const double lstar = sorted[n1 / 2];  // the median, for numbers of order one
  std::vector<double> a1(n1), a2(n2);
  for (std::size_t i = 0; i < n1; ++i) a1[i] = std::exp(l1[i] - lstar);
  for (std::size_t j = 0; j < n2; ++j) a2[j] = std::exp(lstar - l2[j]);

  std::vector<double> f1(n2), f2(n1);
  // The bridge functions at the estimate: f1 at the proposal draws, f2 at the states.
  const auto bridge_functions = [&](double lnz, double s1, double s2) {
    for (std::size_t j = 0; j < n2; ++j) f1[j] = 1.0 / (s1 + s2 * std::exp(lnz - l2[j]));
    for (std::size_t i = 0; i < n1; ++i) f2[i] = 1.0 / (s1 * std::exp(l1[i] - lnz) + s2);
  };
  const auto tau_of = [&]() {
    const double t = chainstat::tau_int(f2);
    return std::isfinite(t) && t > 1.0 ? t : 1.0;
  };

  // First with every state counted once, then with the effective number of states
  // that the autocorrelation of f2 leaves.
  double s1 = static_cast<double>(n1) / static_cast<double>(n1 + n2);
  double s2 = 1.0 - s1;
  double r = iterate(a1, a2, s1, s2, 1.0, res.iterations, res.converged);
  if (std::isnan(r)) {
    res.lnz = res.re2 = kNaN;
    return res;
  }
  bridge_functions(lstar + std::log(r), s1, s2);
  const double n1eff = static_cast<double>(n1) / tau_of();
  s1 = n1eff / (n1eff + static_cast<double>(n2));
  s2 = 1.0 - s1;
  int more = 0;
  r = iterate(a1, a2, s1, s2, r, more, res.converged);
  res.iterations += more;
  if (std::isnan(r)) {
    res.lnz = res.re2 = kNaN;
    return res;
  }
  res.lnz = lstar + std::log(r);
  bridge_functions(res.lnz, s1, s2);
  res.tau_f2 = tau_of();
  res.re2 = var_over_mean2(f1) / static_cast<double>(n2) +
            res.tau_f2 * var_over_mean2(f2) / static_cast<double>(n1);
  return res;
}

}  // namespace bridge

// ---------------------------------------------------------------- the likelihood

namespace {

template <class Visit>
void used_points(const RunPosterior& st, Visit visit) {
  const FitSetup& s = st.setup;
  for (int i = 1; i <= s.nfunc; ++i) {
    if (s.fn(i).opfit <= 0) continue;
    for (int j = st.data.imin(i); j < st.data.imin(i) + st.data.ndatin(i); ++j)
      visit(st.data.xi(i, j), st.data.yi(i, j), st.data.sigmae(i, j));
  }
}

}  // namespace

std::uint64_t data_identity(const RunPosterior& st, int& npoints) {
  std::uint64_t h = 14695981039346656037ULL;  // FNV-1a, 64 bits
  const auto mix = [&h](double v) {
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    for (unsigned char c : b) {
      h ^= c;
      h *= 1099511628211ULL;
    }
  };
  npoints = 0;
  used_points(st, [&](double x, double y, double s) {
    mix(x);
    mix(y);
    mix(s);
    if (s != 0.0) ++npoints;
  });
  return h;
}

double likelihood_constant(const RunPosterior& st) {
  double c = 0.0;
  used_points(st, [&c](double, double y, double s) {
    if (s > 0.0) {
      c += -std::log(s) - 0.5 * kLnTwoPi;
    } else if (s < 0.0 && y > 0.0) {
      // ln L = y ln m - m - ln y! = -(deviance)/2 + y ln y - y - ln y!
      c += y * std::log(y) - y - std::lgamma(y + 1.0);
    }
  });
  return c;
}

// ---------------------------------------------------------------- the estimate

namespace {

// The fitted parameters that carry a dimension of the prior, or why there is no proper
// prior. `lead` holds, per equality group, the member all others follow (0: none).
std::string coordinates_of(const RunPosterior& st, std::vector<Coordinate>& coords, std::vector<int>& lead) {
  const FitSetup& s = st.setup;
  const ParameterTable& p = s.p;
  lead = group_leads(s);
  const std::span<const int> ip = st.stats.ip();
  for (std::size_t k = 0; k < ip.size(); ++k) {
    const int i = ip[k];
    Coordinate c;
    c.ip = i;
    c.col = k;
    // The prior is uniform in the step kind's coordinate, and for "p" in 1/x.
    switch (step_space(p.logpar(i))) {
      case StepSpace::linear:
        c.space = Space::linear;
        break;
      case StepSpace::log10:
        c.space = Space::log10;
        break;
      case StepSpace::ln:
        c.space = Space::inverse;
        break;
      default:
        continue;  // a step kind that never moves the parameter
    }
    // The first group that holds the parameter decides whom it follows.
    bool follows = false;
    for (int g = 1; g <= s.nig && !follows; ++g) {
      bool member = false;
      for (int m = 1; m <= s.ign(g) && !member; ++m) member = s.parig(g, m) == i;
      if (!member) continue;
      follows = lead[static_cast<std::size_t>(g)] != i;
      break;
    }
    if (follows) continue;
    // The chain keeps the value within the limits of every member of its groups.
    const Range kept = kept_limits(s, i);
    const double a = kept.lo, b = kept.hi;
    const std::string name(p.namepar(i).trimmed());
    if (!(b > a))
      return "the limits of " + name + (a == p.parmin(i) && b == p.parmax(i) ? "" : " and of its equality group") +
             " are not a range";
    if (c.space == Space::log10 && !(a > 0.0))
      return "the prior of " + name + " (step kind l, uniform in log10) needs positive limits";
    if (c.space == Space::inverse && !(a > 0.0 || b < 0.0))
      return "the prior of " + name + " (step kind p, proportional to 1/x^2) needs limits of one sign";
    c.lo = std::min(to_space(c.space, a), to_space(c.space, b));
    c.hi = std::max(to_space(c.space, a), to_space(c.space, b));
    coords.push_back(c);
  }
  if (coords.empty()) return "no fitted parameter moves";
  return "";
}

// The parameters of one point of the coordinates' real line: the values, the
// equality groups' followers, and whether the ordering relations hold.
bool place(const FitSetup& s, const std::vector<Coordinate>& coords, const std::vector<int>& lead,
           std::span<const double> xi, ParVec& par) {
  for (std::size_t k = 0; k < coords.size(); ++k) {
    const Coordinate& c = coords[k];
    const double t = 1.0 / (1.0 + std::exp(-xi[k]));
    par(c.ip) = from_space(c.space, c.lo + (c.hi - c.lo) * t);
  }
  for (int g = 1; g <= s.nig; ++g) {
    const int l = lead[static_cast<std::size_t>(g)];
    if (l == 0) continue;
    for (int m = 1; m <= s.ign(g); ++m) par(s.parig(g, m)) = par(l);
  }
  for (int r = 1; r <= s.nrel; ++r)
    if (par(s.parrel(r, 2)) > par(s.parrel(r, 1))) return false;
  return true;
}

// The logit of a value's place between its limits.
double logit_of(const Coordinate& c, double x) {
  double t = (to_space(c.space, x) - c.lo) / (c.hi - c.lo);
  t = std::clamp(t, kEdge, 1.0 - kEdge);
  return std::log(t / (1.0 - t));
}

}  // namespace

Evidence estimate_evidence(RunPosterior& st, Platform& pf, std::uint64_t seed, std::span<const ParStat> stats) {
  Evidence e;
  const FitSetup& s = st.setup;
  const ParameterTable& p = s.p;
  if (p.nparfit <= 0) return e;
  e.computed = true;
  e.data_id = data_identity(st, e.npoints);
  e.lnl_const = likelihood_constant(st);

  if (s.anneal == 1) {
    e.why_not = "with annealing the temperature changes during the run, so the chain does not sample the posterior";
    return e;
  }
  const double tn = s.T * static_cast<double>(s.nfunfit);
  if (!(std::fabs(tn - 1.0) <= kPosteriorTolerance)) {
    e.why_not = "at T = " + num(s.T) + " with " + std::to_string(s.nfunfit) +
                " fitted function(s) the chain samples the likelihood to the power 1/(T nfunfit) = " + num(1.0 / tn) +
                ", not the posterior (that needs T = " + num(1.0 / static_cast<double>(s.nfunfit)) +
                ": the word posterior on the temperature line)";
    return e;
  }
  // The ladder's own estimate needs no more than the bottom rung at the posterior.
  if (st.chain.stones.made) {
    e.stones = true;
    e.lnz_stones = st.chain.stones.lnz + e.lnl_const;
    e.se_stones = st.chain.stones.se;
    e.rungs = st.chain.stones.rungs;
  }
  if (s.varpar < 0 || s.varpar > 3) {
    e.why_not = "step mode varpar " + std::to_string(s.varpar) + " moves no parameter";
    return e;
  }
  std::vector<Coordinate> coords;
  std::vector<int> lead;
  e.why_not = coordinates_of(st, coords, lead);
  if (!e.why_not.empty()) return e;
  const std::size_t d = coords.size();
  e.dims = static_cast<int>(d);

  const ChainStats& cs = st.stats;
  const std::size_t n = cs.rows_used();
  if (n < kEvidenceMinStates) {
    e.why_not = "only " + std::to_string(n) + " states kept after the burn-in (at least " +
                std::to_string(kEvidenceMinStates) + " needed)";
    return e;
  }
  const std::size_t first = cs.rows() - n;
  const std::size_t half = n / 2;
  const double nf = static_cast<double>(s.nfunfit);

  // The proposal: mean and covariance of the first half on the real line.
  std::vector<double> mean(d, 0.0), cov(d * d, 0.0), xi(d);
  for (std::size_t r = first; r < first + half; ++r) {
    const auto row = cs.row(r);
    for (std::size_t k = 0; k < d; ++k) xi[k] = logit_of(coords[k], row[coords[k].col]);
    for (std::size_t k = 0; k < d; ++k) mean[k] += xi[k];
  }
  for (double& m : mean) m /= static_cast<double>(half);
  for (std::size_t r = first; r < first + half; ++r) {
    const auto row = cs.row(r);
    for (std::size_t k = 0; k < d; ++k) xi[k] = logit_of(coords[k], row[coords[k].col]) - mean[k];
    for (std::size_t k = 0; k < d; ++k)
      for (std::size_t j = 0; j <= k; ++j) cov[k * d + j] += xi[k] * xi[j];
  }
  for (std::size_t k = 0; k < d; ++k) {
    for (std::size_t j = 0; j <= k; ++j) cov[k * d + j] /= static_cast<double>(half - 1);
    if (!(cov[k * d + k] > 0.0)) {
      e.why_not = std::string(p.namepar(coords[k].ip).trimmed()) + " did not change in the kept chain";
      return e;
    }
  }
  for (std::size_t k = 0; k < d; ++k)
    for (std::size_t j = k + 1; j < d; ++j) cov[k * d + j] = cov[j * d + k];
  std::vector<double> chol = cov;
  if (!correlated::cholesky(chol, static_cast<int>(d))) {
    // Nearly collinear coordinates: a ridge of a millionth of each variance.
    chol = cov;
    for (std::size_t k = 0; k < d; ++k) chol[k * d + k] *= 1.0 + 1e-6;
    if (!correlated::cholesky(chol, static_cast<int>(d))) {
      e.why_not = "the covariance of the kept chain is singular";
      return e;
    }
  }
  double ln_det_half = 0.0;  // ln of the determinant of the factor
  for (std::size_t k = 0; k < d; ++k) ln_det_half += std::log(chol[k * d + k]);
  const double g_norm = -ln_det_half - 0.5 * static_cast<double>(d) * kLnTwoPi;
  // ln g at xi, with z = L^-1 (xi - mean) solved into `z`.
  std::vector<double> z(d);
  const auto ln_g = [&](std::span<const double> x) {
    double q = 0.0;
    for (std::size_t k = 0; k < d; ++k) {
      double v = x[k] - mean[k];
      for (std::size_t j = 0; j < k; ++j) v -= chol[k * d + j] * z[j];
      z[k] = v / chol[k * d + k];
      q += z[k] * z[k];
    }
    return g_norm - 0.5 * q;
  };

  Draws draws(seed);
  // The prior mass the ordering relations keep, counted on draws from the box.
  double ln_order_var = 0.0;
  ParVec par = p.par;
  if (s.nrel > 0) {
    std::size_t kept = 0;
    for (std::size_t t = 0; t < kOrderDraws; ++t) {
      for (std::size_t k = 0; k < d; ++k) {
        const double u = draws.uniform();
        xi[k] = std::log(u / (1.0 - u));
      }
      if (place(s, coords, lead, xi, par)) ++kept;
    }
    if (kept == 0) {
      e.why_not = "no point between the limits keeps the ordering relations";
      return e;
    }
    const double frac = static_cast<double>(kept) / static_cast<double>(kOrderDraws);
    e.ln_order = std::log(frac);
    ln_order_var = (1.0 - frac) / (frac * static_cast<double>(kOrderDraws));
  }

  // ln q - ln g at the states of the second half: ln L from the stored misfit.
  e.n_post = n - half;
  std::vector<double> l1(e.n_post);
  for (std::size_t r = first + half, i = 0; r < cs.rows(); ++r, ++i) {
    const auto row = cs.row(r);
    double prior = -e.ln_order;
    for (std::size_t k = 0; k < d; ++k) {
      xi[k] = logit_of(coords[k], row[coords[k].col]);
      prior += ln_logistic_density(xi[k]);
    }
    const double lnl = -0.5 * nf * cs.row_misfit(r) + e.lnl_const;
    l1[i] = std::isnan(lnl) ? -kInf : lnl + prior - ln_g(xi);
  }

  // ... and at the proposal draws, each one misfit evaluation on a copy.
  const double budget = std::floor(kEvidenceCost * static_cast<double>(cs.last()));
  e.n_prop = std::min(e.n_post, static_cast<std::size_t>(std::max(0.0, budget)));
  if (e.n_prop < 2) {
    e.why_not = "the run is too short for proposal draws";
    return e;
  }
  std::vector<double> l2(e.n_prop);
  ChiVec chi;
  QuietTerminal quiet_term;
  Platform quiet{quiet_term,       pf.launcher, pf.clock,           pf.display,       pf.editor,
                 pf.keyboard_is_terminal, pf.seed_variable, pf.gnuterm, pf.gnuplot_terminals, pf.picture_format};
  for (std::size_t j = 0; j < e.n_prop; ++j) {
    double prior = -e.ln_order;
    for (std::size_t k = 0; k < d; ++k) z[k] = draws.normal();
    for (std::size_t k = 0; k < d; ++k) {
      double v = mean[k];
      for (std::size_t i = 0; i <= k; ++i) v += chol[k * d + i] * z[i];
      xi[k] = v;
    }
    double lng = g_norm;
    for (std::size_t k = 0; k < d; ++k) {
      lng -= 0.5 * z[k] * z[k];
      prior += ln_logistic_density(xi[k]);
    }
    par = p.par;
    if (!place(s, coords, lead, xi, par)) {
      l2[j] = -kInf;
      continue;
    }
    try {
      compara(s, st.data, st.cache, quiet, par, chi);
    } catch (const Stop&) {
      l2[j] = -kInf;  // a model that refuses these values gives them no likelihood
      continue;
    }
    double sum = 0.0;
    for (int i = 1; i <= s.nfunc; ++i) sum += chi(i);
    const double lnl = -0.5 * sum + e.lnl_const;
    l2[j] = std::isnan(lnl) ? -kInf : lnl + prior - lng;
  }

  const bridge::Result res = bridge::optimal(l1, l2);
  e.iterations = res.iterations;
  if (!std::isfinite(res.lnz)) {
    e.why_not = "the bridge found no overlap between the proposal and the posterior";
    return e;
  }
  e.applies = true;
  e.lnz = res.lnz;
  e.se = std::sqrt(res.re2 + ln_order_var);
  e.n_post_eff = static_cast<double>(e.n_post) / res.tau_f2;

  // When not to trust it.
  std::vector<std::string> why;
  if (!res.converged) why.push_back("the bridge iteration did not settle");
  if (e.n_post_eff < kEvidenceMinEffective)
    why.push_back("only " + num(e.n_post_eff, 3) + " effective posterior states (at least " +
                  num(kEvidenceMinEffective) + ")");
  if (e.n_prop < kEvidenceMinDraws)
    why.push_back("only " + std::to_string(e.n_prop) + " proposal draws (at least " +
                  std::to_string(kEvidenceMinDraws) + ")");
  const ParStat* least = nullptr;
  for (const ParStat& q : stats)
    if (!(q.ess >= kMinEss) && (least == nullptr || !(q.ess >= least->ess))) least = &q;
  if (least != nullptr)
    why.push_back("ESS " + num(least->ess, 3) + " of " + std::string(p.namepar(least->ip).trimmed()) + " (at least " +
                  num(kMinEss) + ")");
  for (const ParStat& q : stats) {
    const std::string name(p.namepar(q.ip).trimmed());
    const LimitSides at = at_limits(s, q);
    if (at.lower) why.push_back(name + " lies against its lower limit");
    if (at.upper) why.push_back(name + " lies against its upper limit");
  }
  for (std::size_t k = 0; k < why.size(); ++k) e.untrusted += (k > 0 ? "; " : "") + why[k];
  return e;
}

// ---------------------------------------------------------------- the report

namespace {

constexpr const char* kLnzLabel = "ln Z =";
constexpr const char* kNotApply = "ln Z does not apply:";
constexpr const char* kUntrusted = "WARNING: ln Z is not to be trusted:";
constexpr const char* kStonesLabel = "ln Z by stepping stones over the ";
constexpr const char* kDisagree = "WARNING: the two estimates of ln Z differ by ";

std::string lnz_text(const Evidence& e) {
  return std::string(kLnzLabel) + " " + fixed(e.lnz, 4) + " +- " + fixed(e.se, 4) +
         " (natural log of the marginal likelihood, bridge sampling; " + std::to_string(e.dims) +
         "-dimensional prior; data " + hex16(e.data_id) + ", " + std::to_string(e.npoints) + " points)";
}

}  // namespace

void write_evidence_lines(std::ostream& out, const Evidence& e) {
  if (!e.computed) return;
  if (!e.applies) {
    rec::write_free(out, {std::string(kNotApply) + " " + e.why_not + "; data " + hex16(e.data_id)});
  } else {
    rec::write_free(out, {lnz_text(e)});
    if (!e.untrusted.empty()) rec::write_free(out, {std::string(kUntrusted) + " " + e.untrusted});
  }
  if (!e.stones) return;
  rec::write_free(out, {kStonesLabel + std::to_string(e.rungs) + " rungs of the ladder: " +
                        fixed(e.lnz_stones, 4) + " +- " + fixed(e.se_stones, 4) + "; data " + hex16(e.data_id)});
  const double gap = std::fabs(e.lnz - e.lnz_stones), both = e.se + e.se_stones;
  if (e.applies && gap > both)
    rec::write_free(out, {kDisagree + fixed(gap, 4) +
                          ", more than the sum of their errors (" + fixed(both, 4) + ")"});
}

std::string evidence_block_text(const Evidence& e) {
  if (!e.computed) return "";
  if (!e.applies) return std::string(kNotApply) + " " + e.why_not + ".";
  std::string text = "Marginal likelihood: ln Z " + fixed(e.lnz, 4) + " +- " + fixed(e.se, 4) + " (data " +
                     hex16(e.data_id) + "; ZARPEL --compare ranks runs on the same data by it)";
  if (!e.untrusted.empty()) text += "; not to be trusted: " + e.untrusted;
  return text + ".";
}

std::string evidence_header_line(const Evidence& e) {
  if (!e.computed) return "";
  if (!e.applies) return "# " + std::string(kNotApply) + " " + e.why_not;
  std::string line = "# " + lnz_text(e) + "; " + std::to_string(e.n_post) + " posterior states (" +
                     num(e.n_post_eff, 4) + " effective), " + std::to_string(e.n_prop) + " proposal draws";
  if (!e.untrusted.empty()) line += "; not to be trusted: " + e.untrusted;
  return line;
}

// ---------------------------------------------------------------- comparing runs

EvidenceRecord read_evidence_record(const std::string& file) {
  EvidenceRecord rec;
  rec.file = file;
  std::ifstream in(file);
  if (!in) {
    rec.why_not = "cannot be opened";
    return rec;
  }
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    const std::string_view t = std::string_view(line).substr(at);
    if (t.starts_with(kNotApply)) {
      rec.why_not = std::string(t.substr(0, t.find("; data ")));
      found = false;
    } else if (t.starts_with(kLnzLabel)) {
      const char* c = line.c_str() + at + std::strlen(kLnzLabel);
      char* end = nullptr;
      rec.lnz = std::strtod(c, &end);
      const char* pm = std::strstr(end, "+-");
      if (end == c || pm == nullptr) continue;
      rec.se = std::strtod(pm + 2, &end);
      const std::size_t dat = line.find("data ", at);
      if (dat == std::string::npos) continue;
      rec.data = line.substr(dat + 5, 16);
      found = true;
      rec.why_not.clear();
    } else if (t.starts_with(kUntrusted)) {
      rec.trusted = false;
    } else if (t.starts_with(kStonesLabel)) {
      const std::size_t colon = line.find(": ", at);
      if (colon == std::string::npos) continue;
      const char* c = line.c_str() + colon + 2;
      char* end = nullptr;
      const double v = std::strtod(c, &end);
      const char* pm = std::strstr(end, "+-");
      if (end == c || pm == nullptr) continue;
      rec.lnz_stones = v;
      rec.se_stones = std::strtod(pm + 2, &end);
      rec.stones = true;
      const std::size_t dat = line.find("; data ", at);
      if (dat != std::string::npos && rec.data.empty()) rec.data = line.substr(dat + 7, 16);
    } else if (t.starts_with(kDisagree)) {
      rec.estimates_disagree = true;
    }
  }
  if (!found && rec.why_not.empty()) rec.why_not = "holds no ln Z line (not the output file of a finished run?)";
  // Of a tempered run's two estimates, the better-founded one.
  if (rec.stones && std::isfinite(rec.lnz_stones) && std::isfinite(rec.se_stones) && !rec.data.empty()) {
    const bool bridge_usable = found && rec.trusted && std::isfinite(rec.se);
    if (!bridge_usable || rec.se_stones < rec.se) {
      rec.lnz = rec.lnz_stones;
      rec.se = rec.se_stones;
      rec.estimate = "stepping stones";
      rec.trusted = true;
      rec.why_not.clear();
    }
  }
  if (rec.estimates_disagree) rec.trusted = false;
  return rec;
}

int compare_runs(std::span<const std::string> files, std::ostream& out) {
  if (files.size() < 2) {
    out << "ZARPEL --compare needs the output files of at least two runs on the same data\n";
    return 1;
  }
  // One file named twice (under any name) would count one model twice.
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < files.size(); ++k) {
    ids.push_back(file_identity(files[k]));
    for (std::size_t m = 0; m < k; ++m)
      if (ids[m] == ids[k]) {
        out << "ERROR: " << files[k] << " is the same file as " << files[m]
            << ": each run is compared once (give the output files of different runs)\n";
        return 1;
      }
  }
  std::vector<EvidenceRecord> runs;
  for (const std::string& f : files) runs.push_back(read_evidence_record(f));
  for (const EvidenceRecord& r : runs)
    if (!r.why_not.empty()) {
      out << "ERROR: " << r.file << ": " << r.why_not << "\n";
      return 1;
    }
  for (const EvidenceRecord& r : runs)
    if (!std::isfinite(r.lnz) || !std::isfinite(r.se)) {
      out << "ERROR: " << r.file << ": its ln Z is " << num(r.lnz) << " +- " << num(r.se)
          << ", not a number a model probability can be taken from\n";
      return 1;
    }
  // A copy of an output file carries the same figures to the last digit: the one run
  // would take the probability of two models.
  for (std::size_t k = 0; k < runs.size(); ++k)
    for (std::size_t m = 0; m < k; ++m)
      if (runs[k].lnz == runs[m].lnz && runs[k].se == runs[m].se && runs[k].data == runs[m].data) {
        out << "ERROR: " << runs[k].file << " holds the same run as " << runs[m].file
            << " (ln Z, its error and the data agree to the last digit): each run is compared once\n";
        return 1;
      }
  for (const EvidenceRecord& r : runs)
    if (r.data != runs[0].data) {
      out << "ERROR: " << r.file << " was fitted to other data than " << runs[0].file << " (data " << r.data
          << " against " << runs[0].data << "); marginal likelihoods compare only on the same data\n";
      return 1;
    }
  const EvidenceRecord* top = &runs[0];
  for (const EvidenceRecord& r : runs)
    if (r.lnz > top->lnz) top = &r;
  const double best = top->lnz;
  double sum = 0.0;
  for (const EvidenceRecord& r : runs) sum += std::exp(r.lnz - best);
  std::size_t width = 4;
  for (const EvidenceRecord& r : runs) width = std::max(width, r.file.size());
  char buf[512];
  out << "Model comparison on data " << runs[0].data << " (equal prior odds)\n";
  std::snprintf(buf, sizeof buf, "%-*s %14s %8s %14s %8s %12s\n", static_cast<int>(width), "run", "ln Z", "+-",
                "ln B vs best", "+-", "P(model)");
  out << buf;
  bool any_untrusted = false;
  for (const EvidenceRecord& r : runs) {
    const double prob = std::exp(r.lnz - best) / sum;
    const double se_b = &r == top ? 0.0 : std::hypot(r.se, top->se);
    std::snprintf(buf, sizeof buf, "%-*s %14.4f %8.4f %14.4f %8.4f %12.4g%s\n", static_cast<int>(width),
                  r.file.c_str(), r.lnz, r.se, r.lnz - best, se_b, prob, r.trusted ? "" : "  *");
    out << buf;
    any_untrusted = any_untrusted || !r.trusted;
  }
  out << "ln B: natural log of the Bayes factor of the run against the most probable one (its error: the two\n"
         "runs' errors in quadrature); P: posterior probability of the model among these, equal prior odds\n";
  if (any_untrusted) out << "*: the run's ln Z is not to be trusted (see the warning in its output file)\n";
  for (const EvidenceRecord& r : runs) {
    if (!r.stones) continue;
    out << r.file << ": a tempered run; ln Z by " << r.estimate
        << (std::string_view(r.estimate) == "stepping stones"
                ? " over its ladder (bridge sampling does not apply, is not to be trusted, or has the larger error)"
                : " (its error is the smaller; stepping stones gave " + fixed(r.lnz_stones, 4) + " +- " +
                      fixed(r.se_stones, 4) + ")")
        << (r.estimates_disagree ? "; the two estimates disagree" : "") << "\n";
  }
  return 0;
}

}  // namespace zarpel
