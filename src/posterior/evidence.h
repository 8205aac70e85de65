// The marginal likelihood of a run, ln Z = ln of the integral of L(theta) pi(theta),
// from the run's own chain, and the comparison of runs by it.
//
// The likelihood is that of all fitted data with its normalising constants: a point
// with a sigma s > 0 is normal, ln L = -(y - m)^2 / (2 s^2) - ln s - ln(2 pi) / 2; a
// count (sigma < 0) is Poisson, ln L = y ln m - m - ln y!; a point with sigma 0 takes
// no part. So ln L = -(chisq(1) + ... + chisq(nfunc)) / 2 + C with C fixed by the data,
// and runs of different models on the same data compare.
//
// The Metropolis rule accepts with exp(-(new - old) / (2 T)) on chisq(0), the mean
// misfit over the nfunfit fitted functions, so the chain samples L^(1/(T nfunfit))
// times the prior its steps imply: the posterior exactly when T = 1/nfunfit. At any
// other temperature, or with annealing, ln Z does not apply.
//
// The prior is the one the steps imply, uniform between each fitted parameter's limits
// in the space its step kind moves in: kinds "n", "a", "al" uniform in the value; "l"
// uniform in its decimal logarithm; "p" (value times 1 + a uniform jump, with its
// Hastings factor) proportional to 1/x^2, i.e. uniform in 1/x. Ordering relations cut
// the box to its ordered part, whose prior mass is counted by drawing from the box. A
// member of an equality group follows the group's first fitted member and adds no
// dimension; the group's value keeps the limits of every member (sampler/space.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace zarpel {

struct RunPosterior;
struct Platform;
struct ParStat;

// Proposal draws at most per cycle run: each costs one misfit evaluation, the work of
// one cycle, so the estimate costs at most this fraction of the chain's model work.
constexpr double kEvidenceCost = 0.05;
// States after the burn-in below which no estimate is made (the proposal is fitted to
// one half of them, the bridge is evaluated on the other).
constexpr std::size_t kEvidenceMinStates = 200;
// The estimate is not to be trusted below this many effective posterior states of the
// bridge function, or this many proposal draws.
constexpr double kEvidenceMinEffective = 100.0;
constexpr std::size_t kEvidenceMinDraws = 100;
// Draws from the prior box that count the prior mass of the ordered region.
constexpr std::size_t kOrderDraws = std::size_t{1} << 18;

struct Evidence {
  bool computed = false;   // a run with fitted parameters has ended
  bool applies = false;    // the chain samples the posterior and the estimate exists
  std::string why_not;     // when it does not apply
  double lnz = std::numeric_limits<double>::quiet_NaN();
  double se = std::numeric_limits<double>::quiet_NaN();
  double lnl_const = 0.0;  // C above
  std::uint64_t data_id = 0;
  int npoints = 0;         // data points that take part in the likelihood
  int dims = 0;            // dimensions of the prior
  std::size_t n_post = 0, n_prop = 0;  // posterior states and proposal draws of the bridge
  double n_post_eff = 0.0;             // effective posterior states (of the bridge function)
  double ln_order = 0.0;               // ln of the prior mass the ordering relations keep
  int iterations = 0;
  std::string untrusted;  // why the estimate is not to be trusted; empty when it is
  // Parallel tempering: the second estimate, by stepping stones over the ladder's rungs
  // (made when a ladder ran past its burn-in and the bottom rung samples the posterior).
  bool stones = false;
  double lnz_stones = std::numeric_limits<double>::quiet_NaN();
  double se_stones = std::numeric_limits<double>::quiet_NaN();
  int rungs = 0;
};

namespace bridge {

struct Result {
  double lnz = 0.0;
  double re2 = 0.0;     // relative mean square error of Z
  double tau_f2 = 1.0;  // integrated autocorrelation time of the posterior-side bridge function
  int iterations = 0;
  bool converged = false;
};

// The optimal bridge of Meng and Wong from l1 = ln q - ln g at the posterior states
// (in chain order) and l2 = ln q - ln g at the proposal draws (q the unnormalised
// posterior, g the proposal density); -inf where q is 0. The error is Fruhwirth-
// Schnatter's relative mean square error with the autocorrelation of the chain.
Result optimal(std::span<const double> l1, std::span<const double> l2);

}  // namespace bridge

// FNV-1a over the fitted functions' used points (x, y and sigma, as stored), in
// function order; `npoints` the points that take part in the likelihood.
std::uint64_t data_identity(const RunPosterior& st, int& npoints);
// C: the sum of the normalising terms of the likelihood over the used points.
double likelihood_constant(const RunPosterior& st);

// The estimate at the end of a run, from the chain statistics' store of the last
// chain; the proposal draws come from a generator started from `seed`, not from the
// chain's. Evaluates the misfit on copies; the run state's parameters and misfit stay.
// `stats` are the figures of the chain statistics (ESS and quantiles: whether to trust
// the estimate).
Evidence estimate_evidence(RunPosterior& st, Platform& pf, std::uint64_t seed, std::span<const ParStat> stats);

// The lines of the end-of-run summary (screen and output file): ln Z with its error
// and the data identity, or why it does not apply; a warning when it is not to be
// trusted; after a tempered run the stepping-stone estimate, and a warning when the two
// differ by more than the sum of their errors. Nothing for a run without fitted
// parameters.
void write_evidence_lines(std::ostream& out, const Evidence& e);
// The same in one sentence for the result block, empty when there is none.
std::string evidence_block_text(const Evidence& e);
// The line of chainstat.dat's header ("# ..."), empty when there is none.
std::string evidence_header_line(const Evidence& e);

// One run's figures as read back from its output file.
struct EvidenceRecord {
  std::string file;
  double lnz = 0.0, se = 0.0;
  std::string data;       // the data identity, 16 hexadecimal digits
  bool trusted = true;
  std::string why_not;    // ln Z does not apply, or the file holds no ln Z
  // A tempered run's second estimate (stepping stones over its ladder), and whether the
  // output file warns that the two disagree.
  bool stones = false;
  double lnz_stones = 0.0, se_stones = 0.0;
  bool estimates_disagree = false;
  const char* estimate = "bridge sampling";  // the estimate lnz and se hold
};
// Reads the ln Z lines of an output file; why_not says what is missing.
EvidenceRecord read_evidence_record(const std::string& file);

// ZARPEL --compare: ln Z +- error, Bayes factors against the best model and the
// posterior model probabilities (equal prior odds) of the runs' output files. Refuses
// (returns 1 with the reason) runs without ln Z or whose data differ. Of a tempered
// run's two estimates it takes the better-founded one, and says which: the stepping
// stones when bridge sampling does not apply or is not to be trusted, or has the larger
// error; else bridge sampling. Two estimates that disagree mark the run untrusted.
int compare_runs(std::span<const std::string> files, std::ostream& out);

}  // namespace zarpel
