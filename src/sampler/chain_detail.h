// Pieces of the chain driver that tests reach directly.
#pragma once

#include "sampler/sampler.h"

namespace zarpel::detail {

// Step-size adaptation of a write step. For every parameter with move > 0 sets
// paracc(i) = accepted moves of the interval / its cycles (nwrite unless a Ctrl-C cut it); the steps of "a" and "al"
// parameters then change by a factor: 0.5 when the parameter, or the whole interval,
// had no downhill move, otherwise paracc over the target acceptance, clamped to
// 0.1..10. The target is factor / nparfit in one-parameter mode (each parameter
// moves in about 1/nparfit of the cycles) and factor when all parameters move every
// cycle. An "al" step is then kept between 1 % and 50 % of |par|,
// and no step is wider than the range between the limits its value keeps (kept_limits). With T = 0 no step
// changes, and with correlated steps (mode 2, which learn their own) neither. Reads st.chain.noutpar and noutcome, changes st.chain.paracc and
// st.setup.p.move.
void adapt_moves(RunChain& st);

// The annealing temperature after T: incT closer to Tfn, never past it (the size of
// incT counts, so a schedule that warms up is followed too).
double annealed(double T, double Tfn, double incT);

// Whether cycle `icycle` is a write step: nwrite divides icycle, exactly, for every
// cycle count (a quotient in single precision would fire on neighbouring cycles
// beyond 2^24 and make the steps collapse).
bool is_write_step(int icycle, int nwrite);

}  // namespace zarpel::detail
