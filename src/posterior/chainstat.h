// Every-cycle statistics of the chain and its convergence diagnostics.
//
// The marginals of gparameter/cgpar count each accepted move once. Here every state
// of the chain weighs as many cycles as the chain stays in it, which is the posterior
// the Metropolis walk samples. For each fitted parameter the chain driver keeps
//  * weighted running sums (mean and variance, West's weighted update), touched only
//    when the parameter's value changes: a change closes the previous value with the
//    number of cycles it was held;
//  * a thinned store of the chain: the fitted parameters and the total misfit at every
//    `thin`-th cycle.
//    When the store is full every other row is dropped and `thin` doubles, so the
//    store always spans the whole chain in at most `capacity` rows.
// The first kBurnFraction of the cycles asked for are the burn-in and are left out of
// every figure (the walk from the starting values would shift them).
//
// At the end of a run the quantiles, the integrated autocorrelation time (Sokal's
// automated window on the autocorrelation computed by FFT), the effective sample size
// and the split-R-hat of four segments come from the store, the mean and the standard
// deviation from the weighted sums.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/tables.h"
#include "sampler/space.h"

namespace zarpel {

struct RunPosterior;
struct Platform;

// Sokal's window constant: the sum stops at the first lag M >= 5 tau(M).
constexpr double kSokalWindow = 5.0;
// A run has converged when every fitted parameter has at least kMinEss effective
// samples after the burn-in and a split-R-hat of at most kMaxRhat; below kMinEss, or
// with fewer than kMinTaus autocorrelation times in the chain, the report warns.
constexpr double kMinEss = 400.0;
constexpr double kMaxRhat = 1.01;
constexpr double kMinTaus = 50.0;
// The advice on the run length multiplies the tau_int measured by this much (twice
// more when the chain holds fewer than kMinTaus of it): a short chain underestimates it.
constexpr double kTauSafety = 2.0;

// A parameter piles up against a limit when the 2.5 % quantile of its posterior lies
// closer to parmin (or the 97.5 % quantile closer to parmax) than this fraction of
// its central 95 % interval (q97.5 - q2.5). Closed forms: a half-normal posterior
// with its mode at the limit gives 0.014, a flat one 0.026, an exponential one 0.007;
// a normal one cut by the limit 1.5 sd from its mode 0.048, 2 sd away 0.09. So the
// warning speaks when the limit cuts into the posterior within about 1.5 sd of its
// peak, as lmfit's "at boundary" does for a best fit on the limit.
constexpr double kAtLimitFraction = 0.05;

// The figures of one fitted parameter. NaN where a figure does not exist (no state
// after the burn-in; tau and R-hat of a parameter that never changed).
struct ParStat {
  int ip = 0;
  double mean = 0.0, sd = 0.0;
  std::array<double, 5> q{};  // 2.5, 16, 50, 84, 97.5 %
  double tau = 0.0;           // integrated autocorrelation time, in cycles
  double ess = 0.0;
  double rhat = 0.0;
};

// Whether the posterior of q piles up against its lower or upper limit (the rule of
// kAtLimitFraction), the distances measured in coordinate sp, the space the
// parameter's step kind moves in (for "l" a quantile a decade above the limit is a
// decade away, whatever the limit's value); false when its 95 % interval is unknown or
// has no width. In a log space a limit at 0 or of the other sign is never near, and
// quantiles of both signs leave the rule in the value.
bool at_lower_limit(const ParStat& q, double parmin, StepSpace sp = StepSpace::linear);
bool at_upper_limit(const ParStat& q, double parmax, StepSpace sp = StepSpace::linear);

// The rule for a fitted parameter of s: against the limits its value keeps (its own
// cut by those of its equality groups, kept_limits), in its step kind's space.
struct LimitSides {
  bool lower = false, upper = false;
  Range limits;  // the limits judged against
};
LimitSides at_limits(const FitSetup& s, const ParStat& q);

class ChainStats {
 public:
  using Values = Table1<double, 0, kMaxPar>;

  // A new chain of `planned` cycles over the parameters `ip` (numbers 1..100).
  // Allocates the store (rows x ip.size()); nothing is allocated per cycle.
  void start(std::span<const int> ip, int planned, std::size_t capacity = 0);
  // The state after cycle `c` (1, 2, 3, ... in order), parameters by number, and its
  // total misfit chisq(0) (kept beside the parameters for the marginal likelihood).
  void cycle(int c, const Values& par, double misfit = std::numeric_limits<double>::quiet_NaN()) {
    last_ = c;
    if (c > burnin_) {
      if (c == burnin_ + 1) {
        for (std::size_t k = 0; k < ip_.size(); ++k) {
          cur_[k] = par(ip_[k]);
          since_[k] = c;
        }
      } else {
        for (std::size_t k = 0; k < ip_.size(); ++k) {
          const double v = par(ip_[k]);
          if (v != cur_[k]) change(k, v, c);
        }
      }
    }
    if (++tick_ == thin_) store_row(par, misfit);
  }
  // Several chains of one fit as one (ZARPEL --chains): the states each kept after its
  // burn-in, chain after chain in the order given, and the weighted sums of all their
  // cycles after it. analyse() then gives the mean, sd and quantiles of all the chains
  // together, the effective sample size of the chains together
  // (chainstat::multi_chain_ess, tau = cycles_used() / ESS) and the rank-normalised
  // split R-hat across them (chainstat::rank_rhat). burnin(), last() and thin() are
  // the first chain's; cycles_used() and rows_used() count all chains.
  static ChainStats pooled(std::span<const ChainStats* const> chains);
  // The chains pooled into this one: 1 for a chain of its own.
  std::size_t chains() const { return pieces_.empty() ? 1 : pieces_.size(); }
  // Whether this was made by pooled() (also from a single chain).
  bool is_pooled() const { return !pieces_.empty(); }
  // The figures of every tracked parameter. The states held at the last cycle are
  // counted up to it.
  std::vector<ParStat> analyse() const;
  // The 2.5, 16, 50, 84 and 97.5 % quantiles of parameter `ip` over the states kept
  // after the burn-in, as analyse() finds them (the result block's intervals); false,
  // q untouched, when the parameter is not tracked or no state is kept.
  bool quantiles(int ip, std::array<double, 5>& q) const;

  int planned() const { return planned_; }
  int planned_burnin() const { return burnin_; }
  int last() const { return last_; }
  int thin() const { return thin_; }
  std::size_t rows() const { return rows_; }
  std::size_t capacity() const { return capacity_; }
  // The burn-in actually left out: the planned one, or 20 % of the cycles run when
  // the chain stopped before the planned burn-in was over.
  int burnin() const;
  // Cycles after the burn-in, and states of the store among them.
  int cycles_used() const { return pieces_.empty() ? last_ - burnin() : pooled_used_; }
  std::size_t rows_used() const;
  // The parameters of the store's columns, and row r of the store (r < rows(); the
  // rows after the burn-in are the last rows_used()): the fitted parameters in the
  // order of ip(), and the total misfit of that state.
  std::span<const int> ip() const { return ip_; }
  std::span<const double> row(std::size_t r) const {
    return std::span<const double>(store_).subspan(r * ip_.size(), ip_.size());
  }
  double row_misfit(std::size_t r) const { return misfit_[r]; }

 private:
  void change(std::size_t k, double v, int c);
  void store_row(const Values& par, double misfit);

  std::vector<int> ip_;
  int planned_ = 0, burnin_ = 0, last_ = 0;
  // Weighted sums of the cycles after the burn-in.
  std::vector<double> cur_, wsum_, mean_, m2_;
  std::vector<int> since_;
  // The thinned store: row r holds the state after cycle (r + 1) * thin_.
  using Store = std::vector<double, table_detail::ZeroAllocator<double>>;
  Store store_;
  Store misfit_;  // the total misfit of each row
  std::size_t capacity_ = 0, rows_ = 0;
  int thin_ = 1, tick_ = 0;
  // Pooled chains: the rows of each (empty for a chain of its own), the cycles after
  // the burn-in of all, and whether every one ran past its burn-in (the weighted sums
  // then hold the closed sums of all their cycles).
  std::vector<std::size_t> pieces_;
  int pooled_used_ = 0;
  bool pooled_weighted_ = false;
};

namespace chainstat {

// Normalised autocorrelation rho(0..n-1) of x by FFT (zero-padded to 2n and beyond,
// so no wrap-around); empty when x has fewer than 2 values or no spread.
std::vector<double> autocorrelation(std::span<const double> x);
// Integrated autocorrelation time 1 + 2 sum rho(t), t = 1..M, in samples, with
// Sokal's automated window: the smallest M with M >= c tau(M) (the last lag when
// none is). NaN when the autocorrelation does not exist.
double tau_int(std::span<const double> x, double c = kSokalWindow);
// Split-R-hat of four equal segments (the first size % 4 values left out):
// sqrt(((n-1)/n W + B/n) / W). NaN for fewer than 8 values or no spread within.
double split_rhat(std::span<const double> x);
// Quantile q of sorted values, linear between order statistics (Hyndman-Fan 7).
double quantile(std::span<const double> sorted, double q);

}  // namespace chainstat

// The run-state hooks.
// At the start of a chain: a new ChainStats over the fitted parameters (a continued
// chain starts afresh too, so the figures always describe the last chain, which is
// what tau_int and Rhat need: one unbroken chain), and one warning per parameter
// whose histogram does not reach its upper limit.
void chainstat_start(RunPosterior& st, Platform& pf);
// After every cycle's step the chain driver calls st.stats.cycle(icycle, par, chisq(0)).
// At the end of a run: chainstat.dat (into the folder unless it is "pelotudo"), the
// same table on the screen, the short-chain warning, one warning per limit a
// parameter piles up against (kAtLimitFraction) and the values every histogram
// dropped. Returns the figures, for the result block.
std::vector<ParStat> chainstat_report(RunPosterior& st, Platform& pf);
// The same with the figures already computed (st.stats.analyse()).
std::vector<ParStat> chainstat_report(RunPosterior& st, Platform& pf, std::vector<ParStat> stats);

// Decimals of the mean and the quantiles in chainstat.dat: 6 (es15.6), or more where
// the mean or a quantile needs them to resolve a hundredth of the sd (a parameter of
// 10000000.2 +- 0.1 needs 10); with no spread at all, every digit of the value. At
// most 16: a double holds 17 significant digits.
constexpr int kChainstatDecimals = 6;
constexpr int kChainstatMaxDecimals = 16;
int chainstat_decimals(const ParStat& p);

// The table of chainstat.dat: the comment lines, the column header, one line per
// parameter, the mean and the quantiles with chainstat_decimals(p) decimals (in
// fields of that plus 9). `names` by parameter number.
// `extra`, when not empty, is one more comment line after the others (the marginal
// likelihood).
void write_chainstat(std::ostream& out, const ChainStats& s, std::span<const ParStat> stats,
                     const Table1<Text<15>, 1, kMaxPar>& names, std::string_view extra = {});

}  // namespace zarpel
