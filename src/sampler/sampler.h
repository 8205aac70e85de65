// Sampler: the random numbers, the misfit, one Metropolis step, and the chain loop
// with its run files.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "sampler/correlated.h"
#include "sampler/ranlux.h"
#include "core/platform.h"
#include "models/models.h"

namespace zarpel {

// The running state of the chain.
struct ChainState {
  int icycle = 0;
  ChiVec chisq;                            // 0: total misfit; 1..20 per function
  ParVec parchimin;                         // 0: lowest misfit met; 1..100 the parameters there
  std::array<int, 3> noutcome{};           // no change, chi down, chi up (this write interval)
  Table2<int, 0, 2, 1, kMaxPar> noutpar;   // the same per moved parameter
  Table1<double, 1, kMaxPar> paracc;       // accepted moves per cycle of the last interval
  Table1<double, 1, kMaxPar> parmed;       // running sum of accepted values
  double chiprev = kNoMinimum;                 // misfit at the previous write step
  int ntemp = 1;                           // write intervals at the current temperature
  float t1 = 0, t2 = 0, tpass = 0, testim = 0;  // processor times and the run-time estimate
  Table1<float, 0, kRandBuffer - 1> rvec;  // random buffer
  int nblock = 0;
  std::array<int, 25> image{};             // generator state saved after each fill
  bool stream_saved = false;               // `image` holds where an earlier chain left the stream
  int ipar = 0;                            // parameter moved by the last step
  int outcome = 0;                         // 0 no change, 1 chi down, 2 chi up
  bool moved_all = false;                  // the last step moved every fitted parameter (mode 2)
  bool minimum_recorded = false;           // parchimin(0) was set during some chain
  Table1<double, 0, kMaxPar> parold;       // parameter step: values on entry
  Table1<double, 0, kMaxFunc> chisqold;    // parameter step: misfits on entry
  Ranlux rng;                              // the one generator of the program
  CorrelatedSteps corr;                    // step mode 2: the learned proposal
  // Parallel tempering (step mode 3): ln Z minus the likelihood's constant by stepping
  // stones over the ladder's rungs after the burn-in, and its standard error; `made`
  // when a ladder ran past its burn-in.
  struct SteppingStones {
    bool made = false;
    double lnz = 0.0, se = 0.0;
    int rungs = 0;
  } stones;
};

// Cycles run in the current write interval: every cycle counts one outcome, so this is
// nwrite at a regular write step and fewer in an interval a Ctrl-C cut short. The
// shares of the interval (outcomes, acceptance) are taken over it. At least 1.
inline int interval_cycles(const ChainState& ch) {
  const int n = ch.noutcome[0] + ch.noutcome[1] + ch.noutcome[2];
  return n > 0 ? n : 1;
}

// The run state as far as the sampler knows it.
struct RunChain : RunModels {
  ChainState chain;
};


// The misfit of `par` against all fitted data: chisq(i) the sum of function i (0 for a
// function that is not fitted), chisq(0) the mean over the fitted functions. Calls
// the dispatcher for every used point, allocates nothing.
// Models that warn or stop talk to the user through pf.
void compara(const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf, ParVec& par,
             ChiVec& chisq);
// The same on the run state's current parameters, into st.chain.chisq.
void compara(RunChain& st, Platform& pf);

// One Metropolis step with the random slice `rnums` (npar + 2 numbers): propose,
// limits, equality groups, ordering relations, misfit, acceptance, count. Sets
// st.chain.ipar (one-parameter mode) and st.chain.outcome. Warnings go to pf's screen.
void changepar(RunChain& st, Platform& pf, std::span<const float> rnums);

// Step mode 2, correlated steps (correlated.cpp). At the start of a chain: the
// coordinates, the schedule over the burn-in and the starting scales from the par
// file's steps; sizes every buffer the steps use.
void correlated_start(RunChain& st);
// One step of mode 2 with the cycle's slice; changepar hands it over.
void correlated_step(RunChain& st, Platform& pf, std::span<const float> rnums);
// After the step of cycle `icycle`: the adaptation while learning, and the report on
// the screen when the proposal is frozen at the end of the burn-in.
void correlated_learn(RunChain& st, int icycle, std::ostream& screen);

// What the chain reports while it runs. The chain loop writes no file itself: the run
// files, the histograms, the every-cycle statistics, the result curves and the par
// file belong to its observer (as Stan's services report to writers and loggers).
// Each call sees the run state as the loop leaves it at that point.
class ChainObserver {
 public:
  virtual ~ChainObserver() = default;
  // Once, after the starting misfit has been accepted and before the first cycle.
  virtual void start() {}
  // After every cycle's step and its counts (outcome, moved parameter, minimum).
  virtual void cycle() {}
  // At a write step, after annealing and before the misfit is computed again.
  virtual void interval_end() {}
  // At a write step, after the steps have adapted and before the interval's counters
  // start again.
  virtual void write_step() {}
  // Once, after the last cycle.
  virtual void finish() {}
};

// The chain: cycles, write steps, step adaptation, annealing, convergence test,
// each reported to `observer`.
void run_chain(RunChain& st, Platform& pf, ChainObserver& observer);


}  // namespace zarpel
