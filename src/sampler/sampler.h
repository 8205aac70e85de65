// Sampler: the random numbers, the misfit, one Metropolis step, and the chain loop
// with its run files.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "sampler/ranlux.h"
#include "setup/platform.h"
#include "setup/state.h"

namespace zarpel {

// The misfit of `par` against all fitted data: chisq(i) the sum of function i (0 for a
// function that is not fitted), chisq(0) the mean over the fitted functions. Calls
// the dispatcher for every used point, allocates nothing.
// Models that warn or stop talk to the user through pf.
void compara(const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf, ParVec& par,
             ChiVec& chisq);
// The same on the run state's current parameters, into st.chain.chisq.
void compara(RunState& st, Platform& pf);

// One Metropolis step with the random slice `rnums` (npar + 2 numbers): propose,
// limits, equality groups, ordering relations, misfit, acceptance, count. Sets
// st.chain.ipar (one-parameter mode) and st.chain.outcome. Warnings go to pf's screen.
void changepar(RunState& st, Platform& pf, std::span<const float> rnums);

// The chain: run files, cycles, write steps, convergence test, files closed.
void run_chain(RunState& st, Platform& pf);

// Path of the chain file the chain driver writes (MMchain.dat, in the folder when
// there is one); the contour and covariance readers look for it there.
std::string chain_file_name(const RunState& st);

}  // namespace zarpel
