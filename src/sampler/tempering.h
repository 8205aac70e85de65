// Parallel tempering (step mode varpar 3): a ladder of replicas of the chain at rising
// temperatures, the par file's T at the bottom, each moved by its own correlated steps,
// with exchanges of position between neighbouring rungs. Only the bottom rung's chain
// (the run state itself) is the posterior sample; the others help it across the
// valleys between modes.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "sampler/sampler.h"

namespace zarpel {

// The rungs a par file asks for: its fifth varpar field with varpar 3 (the reader
// keeps it between 2 and 32), 1 otherwise.
int ladder_rungs(const FitSetup& s);

// One rung above the bottom: its own position, misfit, temperature, proposal,
// counters and random stream.
struct Replica {
  ParVec par;
  ChiVec chisq;
  double T = 0.0;
  CorrelatedSteps corr;
  std::array<int, 3> noutcome{};
  int ipar = 0, outcome = 0;
  bool moved_all = false;
  Ranlux rng;
  std::vector<float> numbers;  // one cycle's slice
};

// Differential-evolution jumps of one rung: an archive of the coordinates of its own
// earlier states (collected in the second half of the burn-in), its own random stream
// and the count of jumps tried and taken after the burn-in.
struct Jumps {
  std::vector<double> archive;  // n states x d coordinates, row after row
  int n = 0;
  std::vector<double> x;        // the coordinates before the jump
  ParVec par;                   // the state before the jump
  ChiVec chisq;
  Ranlux rng;
  std::vector<float> numbers;   // one jump's numbers
  long long tried = 0, taken = 0;
};

class Ladder {
 public:
  // The ladder of st.setup (varpar 3): rungs, starting temperatures, the replicas at
  // the starting position with streams derived from the run's seed.
  // Model warnings of the rungs above the bottom go nowhere; pf lends the rest.
  Ladder(RunChain& st, Platform& pf);
  ~Ladder();

  // After the bottom rung's step of cycle `icycle`: every other rung's step and its
  // learning, then the exchanges between neighbours (and, in the burn-in, the
  // ladder's adaptation). An exchange that changed the bottom rung's position marks
  // it as a move of every fitted parameter (st.chain.outcome, moved_all).
  void cycle(RunChain& st, int icycle);

  // The screen lines: the ladder at the start, after the burn-in, and at the end.
  void report_start(std::ostream& screen) const;
  void report(std::ostream& screen, const char* when) const;

  int rungs() const { return static_cast<int>(temps_.size()); }
  std::span<const double> temperatures() const { return temps_; }
  // Exchanges accepted over proposed between rungs k and k + 1: after the burn-in since
  // its end, during it since the start.
  double swap_rate(int k) const;
  // Differential-evolution jumps accepted over proposed on rung k after the burn-in.
  double jump_rate(int k) const;

  // ln Z minus the likelihood's constant by stepping stones over the frozen ladder,
  // with its standard error from batch means; false before any cycle after the
  // burn-in. Applies when the bottom rung samples the posterior (T nfunfit = 1).
  bool stepping_stones(double& lnz, double& se) const;

 private:
  // Rung k's state moved into the run state and back (k >= 1).
  void exchange(RunChain& st, int k);
  double misfit(const RunChain& st, int k) const;
  void swap_positions(RunChain& st, int a, int b);
  void adapt(int icycle);
  // Rung k's jump (the rung's state in the run state), and on the cycle's `first`
  // jump its archive; true when the jump was taken.
  bool jump(RunChain& st, int k, Platform& pf, int icycle, bool first);

  class QuietTerminal;
  std::unique_ptr<QuietTerminal> quiet_term_;
  std::unique_ptr<Platform> quiet_;
  std::vector<double> temps_;    // rung 0 the par file's T, the top infinite
  std::vector<Replica> reps_;    // rungs 1..n-1 (index k - 1)
  std::vector<Jumps> jumps_;     // rungs 0..n-1
  Platform* pf_ = nullptr;       // the bottom rung's platform
  int archive_from_ = 0, archive_every_ = 1, archive_cap_ = 0;
  std::vector<double> alpha_;    // the last exchange's acceptance probability per pair
  std::vector<long long> tried_, taken_;
  void accumulate(const RunChain& st, int icycle);

  // Stepping stones: per batch of the kept cycles and per pair k (rung k + 1 sampled),
  // a log-sum-exp of t = -(1/(2 T_k) - 1/(2 T_{k+1})) chisq_{k+1}: its largest term,
  // the sum of exp(t - largest) and the count.
  static constexpr int kStoneBatches = 20;
  std::vector<double> stone_max_, stone_sum_;
  std::vector<long long> stone_n_;
  int per_batch_ = 1;
  Ranlux swap_rng_;
  int burnin_ = 0;
  long long nadapt_ = 0;
  std::vector<float> swap_numbers_;
};

}  // namespace zarpel
