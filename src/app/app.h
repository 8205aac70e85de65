// The program: its entry, the order of its phases with their re-entry points, the
// end of a run, and the check that no file a run writes is one it reads.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/platform.h"

namespace zarpel {

// The whole program: banner, par file name, the phases in order, the console or the
// end of the run. `args` are the command-line entries (args[0] the program's name).
// Returns the exit status: 0 for a run that ends normally, 1 after an error stop, 2
// for a command line it refuses (an unknown option, a bad seed).
int run_program(RunState& st, Platform& pf, const std::vector<std::string>& args);

// Re-entry point A: clears the lowest misfit, the counters, the histograms and the
// accumulated sums (the parameter values, names and limits stay).
void reset_run_state(RunState& st);

// Re-entry point B: starts the generator from the seed (the first chain after
// re-entry point A) or goes on with the stream where the previous chain left it (a
// continued chain), writes the initial curves for the current parameters and runs
// the chain, keeping the data, the parameters, the step sizes, the minimum and the
// histograms.
void run_from_b(RunState& st, Platform& pf);

// The chain with the run files: the chi file, jump.dat, move.dat and the chain file;
// the histograms and every-cycle statistics; the result curves and the par file
// rewritten at every write step.
void run_chain_with_files(RunState& st, Platform& pf);

// The same for one chain of several, its run files in the folder `dir` (ending in a
// slash): the chi file, jump.dat, move.dat, MMchain.dat, provenance.txt and its own
// par file rewritten at every write step (the par file in use and the result curves
// stay as they are). `done` gets the cycle of every write step, for the progress.
void run_chain_in_folder(RunState& st, Platform& pf, const std::string& dir, std::atomic<int>& done);

// The most chains --chains runs at once.
constexpr int kMaxChains = 64;
// The seed of chain k (1, 2, ...) of a run with seed `seed`: chain 1 has the run's own
// seed (so it is the chain a run without --chains makes), the others seeds far from it.
int chain_seed(int seed, int k);
// ZARPEL --chains K, after the data are loaded: the initial curves, then K chains, each
// on a copy of `st` with the seed chain_seed(st.seed, k) and its run files in
// chain<k>/ (inside the output folder when the run has one), on as many threads as
// there are cores (at most K). The screen shows one progress line at a terminal and a
// line per chain at the end; each chain's own screen goes to chain<k>/screen.txt.
// Then `st` holds the chains together for the end of the run: the first chain's state
// and steps, the lowest misfit of all, the histograms of all, the statistics pooled
// (ChainStats::pooled). A Ctrl-C ends every chain at its current cycle. A chain that
// fails ends the others and stops the run with its message.
void run_chains(RunState& st, Platform& pf, int nchains);

// Every file a run of this configuration may write, as its writers declare them: the
// run files (run_outputs), the console's pictures and the corner picture. The checks
// that protect the inputs and that every output can be written use this list.
std::vector<OutFile> declared_outputs(const RunState& st);
// `outputs` with the run files each chain of --chains K writes in its folder chain<k>/
// (its screen, its par file and the run's own files under their names); `outputs` alone for one chain.
std::vector<OutFile> with_chain_outputs(const RunState& st, const std::vector<OutFile>& outputs, int nchains);

// The end of a run: distributions, contours, best parameters, the output file with
// its summary block and curves. Returns when done; the caller ends the program.
void end_of_run(RunState& st, Platform& pf);

}  // namespace zarpel
