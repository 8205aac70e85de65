// Parallel tempering: replicas of the chain at temperatures T_0 = T < T_1 < ... <
// T_{n-1} = infinity, each moved by its own correlated steps (learned in the burn-in
// like the bottom rung's), and after every cycle an exchange of positions proposed
// between each pair of neighbours, from the top down, accepted with probability
//   min(1, exp((beta_k - beta_{k+1}) (chisq_k - chisq_{k+1}))),  beta = 1 / (2 T),
// which keeps every rung's tempered posterior exp(-chisq / (2 T)) x prior invariant
// (C. J. Geyer, "Markov chain Monte Carlo maximum likelihood", Computing Science and
// Statistics 23 (1991) 156; K. Hukushima, K. Nemoto, J. Phys. Soc. Jpn. 65 (1996)
// 1604). The top rung, at infinite temperature, samples the prior: the limits make it
// proper, and a state from anywhere in the box can walk down the ladder.
//
// The ladder adapts during the burn-in so that exchanges between all neighbours are
// accepted equally often, by the scheme of W. D. Vousden, W. M. Farr, I. Mandel,
// "Dynamic temperature selection for parallel tempering in Markov chain Monte Carlo
// simulations", MNRAS 455 (2016) 1919, eqs. 13-15: with S_k = ln(T_{k+1} - T_k) for the
// finite gaps, S_k += kappa(t) (A_k - A_{k+1}), A_k the acceptance probability of the
// exchange between rungs k and k + 1 at cycle t, kappa(t) = t0 / (nu (t + t0)) with
// nu = 100 and the lag t0 = 10000 (with t0 = 1000 the gain fell off so early that a
// ladder of 16 rungs still had rates from 0.2 at the bottom to 0.97 at the top after a
// burn-in of 80000 cycles); the bottom (the par file's T) and the top stay.
// After the burn-in the ladder is frozen, so the bottom rung's chain is a plain Markov
// chain with the posterior as its invariant law.
//
// Every rung, the bottom too, also tries jumps by the difference of two of its own
// archived states (see Ladder::jump): the steps a single normal proposal cannot make
// along a curved ridge or through a funnel's neck.
//
// Every rung above the bottom draws its numbers from its own RANLUX stream, seeded from
// the run's seed and the rung's number, and the exchanges from one more: the bottom
// rung's stream is the run's own, so a rerun with the same seed gives the same chain
// bit for bit. The rungs above the bottom are stepped one after the other on the run
// state (their position, misfit, temperature and proposal are moved in and out), so
// the steppers and the misfit serve every rung unchanged.
#include "sampler/tempering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include "core/textrec.h"

namespace zarpel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The starting ladder: each finite rung this factor above the one below.
constexpr double kStartFactor = 4.0;
// The adaptation's lag nu and time scale t0 (Vousden, Farr and Mandel).
constexpr double kNu = 100.0;
constexpr double kT0 = 10000.0;
// Seeds of the rungs' streams: the run's seed plus this odd multiple of the rung
// number (the exchanges use rung number n), kept a positive int.
constexpr long long kSeedStride = 7919;
// Differential-evolution jumps (ter Braak and Vrugt): the share of cycles in which a
// rung above the bottom tries one, the share of those with the full difference (gamma = 1, a jump
// between modes) instead of gamma = 2.38 / sqrt(2 d), the noise added to each
// coordinate (this fraction of the rung's correlated proposal's scale, uniform), the
// states the archive holds at most (and at most kArchiveNumbers numbers), and the
// fewest it needs before jumps start.
constexpr double kJumpShare = 0.5;
// The bottom rung, the posterior sample, tries this many jumps in every cycle: one
// misfit each, a small share of a cycle of the whole ladder.
constexpr int kBottomJumps = 4;
constexpr double kFullJump = 0.1;
constexpr double kJumpNoise = 1e-3;
constexpr int kArchiveStates = 2000;
constexpr int kArchiveNumbers = 200000;
constexpr int kMinArchive = 20;
// The best scale of a difference of two states as a step (ter Braak 2006).
constexpr double kOptimalDeScale = 2.38;
// The crossover probabilities 1/kCrossovers, 2/kCrossovers, ..., 1.
constexpr double kCrossovers = 3.0;

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return traits_type::not_eof(c); }
};

std::ostream& null_stream() {
  // One per thread: the chains of ZARPEL --chains run their ladders side by side.
  static thread_local NullBuffer buffer;
  static thread_local std::ostream sink(&buffer);
  return sink;
}

}  // namespace

// The terminal of the rungs above the bottom: nothing shown, an empty line read.
class Ladder::QuietTerminal final : public Terminal {
 public:
  std::ostream& out() override { return null_stream(); }
  bool read_line(std::string& line) override {
    line.clear();
    return true;
  }
};

namespace {

int derived_seed(int seed, int k) {
  const long long s = (static_cast<long long>(seed) + kSeedStride * k) % 2147483647LL;
  return static_cast<int>(s > 0 ? s : s + 2147483646LL);
}

std::string number(double v) {
  if (std::isinf(v)) return "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

int ladder_rungs(const FitSetup& s) { return s.varpar == 3 ? static_cast<int>(s.notused) : 1; }

Ladder::Ladder(RunChain& st, Platform& pf)
    : quiet_term_(std::make_unique<QuietTerminal>()),
      quiet_(std::make_unique<Platform>(Platform{*quiet_term_, pf.launcher, pf.clock, pf.display, pf.editor,
                                                 pf.keyboard_is_terminal, pf.seed_variable, pf.gnuterm,
                                                 pf.gnuplot_terminals, pf.picture_format})) {
  const FitSetup& s = st.setup;
  const int n = std::max(ladder_rungs(s), 2);
  temps_.assign(static_cast<std::size_t>(n), s.T);
  for (int k = 1; k < n - 1; ++k) temps_[static_cast<std::size_t>(k)] = temps_[static_cast<std::size_t>(k - 1)] * kStartFactor;
  temps_.back() = kInf;

  int lux = 0, seed = 0, k1 = 0, k2 = 0;
  st.chain.rng.rluxat(lux, seed, k1, k2);
  const std::size_t slice = static_cast<std::size_t>(s.npar) + 2;
  reps_.resize(static_cast<std::size_t>(n - 1));
  for (int k = 1; k < n; ++k) {
    Replica& r = reps_[static_cast<std::size_t>(k - 1)];
    r.par = s.p.par;
    r.chisq = st.chain.chisq;
    r.T = temps_[static_cast<std::size_t>(k)];
    r.rng.rluxgo(kLuxury, derived_seed(seed, k), 0, 0, null_stream());
    r.numbers.assign(slice, 0.5f);
    // Its own proposal, started as the bottom rung's was.
    exchange(st, k);
    correlated_start(st);
    exchange(st, k);
  }
  swap_rng_.rluxgo(kLuxury, derived_seed(seed, n), 0, 0, null_stream());
  // The jumps: every rung's own stream (after the exchanges'), and an archive from the
  // second half of the burn-in, evenly thinned to fit.
  pf_ = &pf;
  const int d = std::max(1, st.chain.corr.d);
  jumps_.resize(static_cast<std::size_t>(n));
  archive_cap_ = std::max(kMinArchive, std::min(kArchiveStates, kArchiveNumbers / d));
  for (int k = 0; k < n; ++k) {
    Jumps& j = jumps_[static_cast<std::size_t>(k)];
    j.rng.rluxgo(kLuxury, derived_seed(seed, n + 1 + k), 0, 0, null_stream());
    j.archive.assign(static_cast<std::size_t>(archive_cap_) * static_cast<std::size_t>(d), 0.0);
    j.x.assign(static_cast<std::size_t>(d), 0.0);
    j.numbers.assign(2 * static_cast<std::size_t>(d) + 6, 0.5f);
  }
  swap_numbers_.assign(static_cast<std::size_t>(n - 1), 0.5f);
  alpha_.assign(static_cast<std::size_t>(n - 1), 0.0);
  tried_.assign(static_cast<std::size_t>(n - 1), 0);
  taken_.assign(static_cast<std::size_t>(n - 1), 0);
  burnin_ = static_cast<int>(kBurnFraction * std::max(0, s.ncycles));
  archive_from_ = burnin_ / 2;
  archive_every_ = std::max(1, (burnin_ - archive_from_) / archive_cap_);
  per_batch_ = std::max(1, (s.ncycles - burnin_) / kStoneBatches);
  const std::size_t cells = static_cast<std::size_t>(kStoneBatches) * static_cast<std::size_t>(n - 1);
  stone_max_.assign(cells, -kInf);
  stone_sum_.assign(cells, 0.0);
  stone_n_.assign(cells, 0);
}

void Ladder::exchange(RunChain& st, int k) {
  Replica& r = reps_[static_cast<std::size_t>(k - 1)];
  ChainState& ch = st.chain;
  std::swap(st.setup.p.par, r.par);
  std::swap(ch.chisq, r.chisq);
  std::swap(st.setup.T, r.T);
  std::swap(ch.corr, r.corr);
  std::swap(ch.noutcome, r.noutcome);
  std::swap(ch.ipar, r.ipar);
  std::swap(ch.outcome, r.outcome);
  std::swap(ch.moved_all, r.moved_all);
}

double Ladder::misfit(const RunChain& st, int k) const {
  return k == 0 ? st.chain.chisq(0) : reps_[static_cast<std::size_t>(k - 1)].chisq(0);
}

void Ladder::swap_positions(RunChain& st, int a, int b) {
  Replica& rb = reps_[static_cast<std::size_t>(b - 1)];
  if (a == 0) {
    std::swap(st.setup.p.par, rb.par);
    std::swap(st.chain.chisq, rb.chisq);
  } else {
    Replica& ra = reps_[static_cast<std::size_t>(a - 1)];
    std::swap(ra.par, rb.par);
    std::swap(ra.chisq, rb.chisq);
  }
}

Ladder::~Ladder() = default;

void Ladder::cycle(RunChain& st, int icycle) {
  const int n = rungs();
  const double before = st.chain.chisq(0);
  bool bottom_moved = false;
  for (int t = 0; t < kBottomJumps; ++t) bottom_moved = jump(st, 0, *pf_, icycle, t == 0) || bottom_moved;
  // The rungs above the bottom: warnings of their models (met far out in the tails
  // at high temperature) are of no use to the user and are not shown.
  for (int k = 1; k < n; ++k) {
    Replica& r = reps_[static_cast<std::size_t>(k - 1)];
    r.rng.ranlux(r.numbers.data(), static_cast<int>(r.numbers.size()));
    exchange(st, k);
    changepar(st, *quiet_, r.numbers);
    correlated_learn(st, icycle, null_stream());
    jump(st, k, *quiet_, icycle, true);
    exchange(st, k);
  }

  // Exchanges between neighbours, from the top down; the rates reported at the end
  // count from the first cycle after the burn-in.
  if (icycle == burnin_ + 1) {
    std::fill(tried_.begin(), tried_.end(), 0);
    std::fill(taken_.begin(), taken_.end(), 0);
    for (Jumps& j : jumps_) j.tried = j.taken = 0;
  }
  swap_rng_.ranlux(swap_numbers_.data(), n - 1);
  for (int k = n - 2; k >= 0; --k) {
    const double tk = temps_[static_cast<std::size_t>(k)], tn = temps_[static_cast<std::size_t>(k + 1)];
    const double bk = 1.0 / (2.0 * tk), bn = std::isinf(tn) ? 0.0 : 1.0 / (2.0 * tn);
    const double lr = (bk - bn) * (misfit(st, k) - misfit(st, k + 1));
    const double a = lr >= 0.0 ? 1.0 : (std::isnan(lr) ? 0.0 : std::exp(lr));
    alpha_[static_cast<std::size_t>(k)] = a;
    ++tried_[static_cast<std::size_t>(k)];
    if (static_cast<double>(swap_numbers_[static_cast<std::size_t>(k)]) < a) {
      swap_positions(st, k, k + 1);
      ++taken_[static_cast<std::size_t>(k)];
      if (k == 0) bottom_moved = true;
    }
  }
  if (bottom_moved) {
    ChainState& ch = st.chain;
    ch.outcome = ch.chisq(0) < before ? 1 : 2;
    ch.moved_all = true;
    ch.ipar = 0;
  }

  if (icycle <= burnin_)
    adapt(icycle);
  else
    accumulate(st, icycle);
}

// Differential-evolution jumps (C. J. F. ter Braak, J. A. Vrugt, "Differential Evolution
// Markov Chain with snooker updater and fewer chains", Stat. Comput. 18 (2008) 435,
// DE-MCz): the rung's coordinates move by gamma (z_a - z_b) + e, z_a and z_b two
// different states drawn from the rung's archive of its own past, e a small uniform
// noise. The step lengths and directions are the posterior's own, whatever its shape: a
// ridge along which two lines trade their areas, a funnel, two modes (gamma = 1 jumps
// from one to the other). Swapping a and b gives the opposite step with the same
// probability, so the proposal is symmetric and the Metropolis test takes only the
// prior's density in the coordinates (for "p"). After the burn-in the archive is frozen
// and the jump is a fixed symmetric proposal: the rung's tempered posterior stays
// invariant exactly.
bool Ladder::jump(RunChain& st, int k, Platform& pf, int icycle, bool first) {
  Jumps& j = jumps_[static_cast<std::size_t>(k)];
  FitSetup& s = st.setup;
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  const CorrelatedSteps& c = ch.corr;
  const std::size_t d = static_cast<std::size_t>(c.d);
  if (d == 0) return false;
  for (std::size_t q = 0; q < d; ++q) j.x[q] = to_coordinate(c.kind[q], p.par(c.ip[q]));
  if (first && icycle > archive_from_ && icycle <= burnin_ && (icycle - archive_from_) % archive_every_ == 0 &&
      j.n < archive_cap_) {
    std::copy(j.x.begin(), j.x.end(), j.archive.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j.n) * d));
    ++j.n;
  }
  if (j.n < kMinArchive) return false;
  j.rng.ranlux(j.numbers.data(), 2 * static_cast<int>(d) + 6);
  if (k > 0 && static_cast<double>(j.numbers[1]) >= kJumpShare) return false;

  // Two different archived states, a and b.
  const int n = j.n;
  const int a = std::min(n - 1, static_cast<int>(static_cast<double>(j.numbers[2]) * n));
  int b = std::min(n - 2, static_cast<int>(static_cast<double>(j.numbers[3]) * (n - 1)));
  if (b >= a) ++b;
  // The coordinates that move: each with probability cr, cr one of 1/3, 2/3 and 1
  // (the crossover of DREAM, J. A. Vrugt et al., Int. J. Nonlinear Sci. Numer. Simul.
  // 10 (2009) 273): a jump of a few coordinates crosses a funnel's neck, where one
  // parameter is free while another sits at its limit.
  const float* u = j.numbers.data() + 6;
  const double cr = (std::floor(static_cast<double>(j.numbers[5]) * kCrossovers) + 1.0) / kCrossovers;
  std::size_t moving = 0;
  for (std::size_t q = 0; q < d; ++q) moving += static_cast<double>(u[d + q]) < cr ? 1 : 0;
  if (moving == 0) moving = d;  // none chosen: all move
  const bool all = moving == d;
  const double gamma = static_cast<double>(j.numbers[4]) < kFullJump
                           ? 1.0
                           : kOptimalDeScale / std::sqrt(2.0 * static_cast<double>(moving));
  const double* za = j.archive.data() + static_cast<std::size_t>(a) * d;
  const double* zb = j.archive.data() + static_cast<std::size_t>(b) * d;
  j.par = p.par;
  j.chisq = ch.chisq;
  double ln_ratio = 0.0;
  for (std::size_t q = 0; q < d; ++q) {
    if (!all && !(static_cast<double>(u[d + q]) < cr)) continue;
    const double scale = c.chol[q * d + q];
    const double e = kJumpNoise * scale * (2.0 * static_cast<double>(u[q]) - 1.0);
    const double v = j.x[q] + gamma * (za[q] - zb[q]) + e;
    ln_ratio += ln_prior_density(c.kind[q], v) - ln_prior_density(c.kind[q], j.x[q]);
    const int i = c.ip[q];
    p.par(i) = from_coordinate(c.kind[q], v, p.par(i));
  }
  for (int g = 1; g <= s.nig; ++g) {
    const int drv = c.driver[static_cast<std::size_t>(g)];
    if (drv == 0) continue;
    for (int m = 1; m <= s.ign(g); ++m) p.par(s.parig(g, m)) = p.par(drv);
  }
  if (icycle > burnin_) ++j.tried;
  // Outside the limits or against a relation the posterior is zero: rejected unseen.
  bool allowed = true;
  for (const int i : c.checked)
    if (!(p.par(i) >= p.parmin(i) && p.par(i) <= p.parmax(i))) allowed = false;
  for (int r = 1; r <= s.nrel; ++r)
    if (p.par(s.parrel(r, 2)) > p.par(s.parrel(r, 1))) allowed = false;
  double alpha = 0.0;
  if (allowed) {
    compara(st, pf);
    if (metropolis(ch.chisq(0), j.chisq(0), s.T, ln_ratio, j.numbers[0], alpha)) {
      if (icycle > burnin_) ++j.taken;
      return true;
    }
  }
  p.par = j.par;
  ch.chisq = j.chisq;
  return false;
}

void Ladder::adapt(int icycle) {
  const int n = rungs();
  if (n < 3) return;
  const double kappa = kT0 / (kNu * (static_cast<double>(icycle) + kT0));
  // The finite gaps k = 0 .. n - 3, each by its own and its upper neighbour's rate.
  double t = temps_[0];
  for (int k = 0; k <= n - 3; ++k) {
    const double gap = temps_[static_cast<std::size_t>(k + 1)] - temps_[static_cast<std::size_t>(k)];
    const double s = std::log(gap) + kappa * (alpha_[static_cast<std::size_t>(k)] - alpha_[static_cast<std::size_t>(k + 1)]);
    // The new gap rests on the new temperature below it.
    t += std::exp(s);
    temps_[static_cast<std::size_t>(k + 1)] = t;
  }
  for (int k = 1; k < n; ++k) reps_[static_cast<std::size_t>(k - 1)].T = temps_[static_cast<std::size_t>(k)];
  ++nadapt_;
}

// Stepping-stone sampling (W. Xie, P. O. Lewis, Y. Fan, L. Kuo, M.-H. Chen, "Improving
// marginal likelihood estimation for Bayesian phylogenetic model selection", Syst.
// Biol. 60 (2011) 150, eq. 8): with the likelihood power b_k = 1 / (T_k nfunfit) of rung
// k (b = 1 at the bottom when it samples the posterior, 0 at the top, whose prior is
// normalised), Z = prod_k E_{b_{k+1}}[L^(b_k - b_{k+1})], each factor a mean over
// rung k + 1's states. With ln L = -nfunfit chisq / 2 + C the power of L is
// -(1/(2 T_k) - 1/(2 T_{k+1})) chisq plus a constant whose sum over the rungs is C.
void Ladder::accumulate(const RunChain& st, int icycle) {
  const int n = rungs();
  const int b = std::min(kStoneBatches - 1, (icycle - burnin_ - 1) / per_batch_);
  for (int k = 0; k + 1 < n; ++k) {
    const double tk = temps_[static_cast<std::size_t>(k)], tn = temps_[static_cast<std::size_t>(k + 1)];
    const double db = 1.0 / (2.0 * tk) - (std::isinf(tn) ? 0.0 : 1.0 / (2.0 * tn));
    const double t = -db * misfit(st, k + 1);
    const std::size_t c = static_cast<std::size_t>(b) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(k);
    ++stone_n_[c];
    if (!(t > -kInf)) continue;  // a state of no likelihood adds nothing
    if (t > stone_max_[c]) {
      stone_sum_[c] = stone_sum_[c] * std::exp(stone_max_[c] - t) + 1.0;
      stone_max_[c] = t;
    } else {
      stone_sum_[c] += std::exp(t - stone_max_[c]);
    }
  }
}

bool Ladder::stepping_stones(double& lnz, double& se) const {
  const int n = rungs();
  // ln of the mean of exp(t) for pair k over the batches [b0, b1).
  const auto ln_mean = [&](int k, int b0, int b1) {
    double m = -kInf;
    long long count = 0;
    for (int b = b0; b < b1; ++b) {
      const std::size_t c = static_cast<std::size_t>(b) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(k);
      m = std::max(m, stone_max_[c]);
      count += stone_n_[c];
    }
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (int b = b0; b < b1; ++b) {
      const std::size_t c = static_cast<std::size_t>(b) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(k);
      if (stone_n_[c] > 0 && stone_max_[c] > -kInf) sum += stone_sum_[c] * std::exp(stone_max_[c] - m);
    }
    return m + std::log(sum / static_cast<double>(count));
  };
  lnz = 0.0;
  for (int k = 0; k + 1 < n; ++k) lnz += ln_mean(k, 0, kStoneBatches);
  if (!std::isfinite(lnz)) return false;
  // The spread of the estimate over the batches, each a run of its own (batch means).
  double mean = 0.0, ss = 0.0;
  std::vector<double> per(static_cast<std::size_t>(kStoneBatches), 0.0);
  for (int b = 0; b < kStoneBatches; ++b) {
    for (int k = 0; k + 1 < n; ++k) per[static_cast<std::size_t>(b)] += ln_mean(k, b, b + 1);
    mean += per[static_cast<std::size_t>(b)] / kStoneBatches;
  }
  for (double v : per) ss += (v - mean) * (v - mean);
  se = std::sqrt(ss / (kStoneBatches - 1) / kStoneBatches);
  return std::isfinite(se);
}

double Ladder::jump_rate(int k) const {
  const Jumps& j = jumps_[static_cast<std::size_t>(k)];
  return j.tried > 0 ? static_cast<double>(j.taken) / static_cast<double>(j.tried) : 0.0;
}

double Ladder::swap_rate(int k) const {
  const std::size_t i = static_cast<std::size_t>(k);
  return tried_[i] > 0 ? static_cast<double>(taken_[i]) / static_cast<double>(tried_[i]) : 0.0;
}

void Ladder::report_start(std::ostream& screen) const {
  std::string line = "Parallel tempering: " + std::to_string(rungs()) + " rungs at T =";
  for (double t : temps_) line += " " + number(t);
  line += " (the ladder adapts in the " + std::to_string(burnin_) +
          " cycles of the burn-in; only the T = " + number(temps_[0]) + " rung is the posterior sample)";
  rec::write_free(screen, {line});
}

void Ladder::report(std::ostream& screen, const char* when) const {
  std::string line = std::string("Parallel tempering ") + when + ": " + std::to_string(rungs()) + " rungs at T =";
  for (double t : temps_) line += " " + number(t);
  line += "; exchange rates between neighbours";
  for (int k = 0; k + 1 < rungs(); ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.3f", swap_rate(k));
    line += buf;
  }
  line += "; jumps taken per rung";
  for (int k = 0; k < rungs(); ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.3f", jump_rate(k));
    line += buf;
  }
  rec::write_free(screen, {line});
}

}  // namespace zarpel
