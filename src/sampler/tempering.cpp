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
// exchange between rungs k and k + 1 at cycle t, kappa(t) = t0 / (nu (t + t0)) with the
// authors' nu = 100 and t0 = 1000; the bottom (the par file's T) and the top stay.
// After the burn-in the ladder is frozen, so the bottom rung's chain is a plain Markov
// chain with the posterior as its invariant law.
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
constexpr double kT0 = 1000.0;
// Seeds of the rungs' streams: the run's seed plus this odd multiple of the rung
// number (the exchanges use rung number n), kept a positive int.
constexpr long long kSeedStride = 7919;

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
  swap_numbers_.assign(static_cast<std::size_t>(n - 1), 0.5f);
  alpha_.assign(static_cast<std::size_t>(n - 1), 0.0);
  tried_.assign(static_cast<std::size_t>(n - 1), 0);
  taken_.assign(static_cast<std::size_t>(n - 1), 0);
  burnin_ = static_cast<int>(kBurnFraction * std::max(0, s.ncycles));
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
  // The rungs above the bottom: warnings of their models (met far out in the tails
  // at high temperature) are of no use to the user and are not shown.
  for (int k = 1; k < n; ++k) {
    Replica& r = reps_[static_cast<std::size_t>(k - 1)];
    r.rng.ranlux(r.numbers.data(), static_cast<int>(r.numbers.size()));
    exchange(st, k);
    changepar(st, *quiet_, r.numbers);
    correlated_learn(st, icycle, null_stream());
    exchange(st, k);
  }

  // Exchanges between neighbours, from the top down; the rates reported at the end
  // count from the first cycle after the burn-in.
  if (icycle == burnin_ + 1) {
    std::fill(tried_.begin(), tried_.end(), 0);
    std::fill(taken_.begin(), taken_.end(), 0);
  }
  swap_rng_.ranlux(swap_numbers_.data(), n - 1);
  const double before = st.chain.chisq(0);
  bool bottom_moved = false;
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
  rec::write_free(screen, {line});
}

}  // namespace zarpel
