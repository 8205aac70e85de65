// Run setup: the program's entry and the order of its phases, the par file reader
// and writer, data loading, regridding and the result curve files.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "setup/platform.h"
#include "setup/state.h"

namespace zarpel {

// What a phase that may open the "edit the par file?" dialog hands back.
enum class Outcome { done, edit };

// ---- run sequence
// The whole program: banner, par file name, the phases in order, the console or the
// end of the run. `args` are the command-line entries (args[0] the program's name).
// Returns the exit status: 0 for a run that ends normally, 1 after an error stop.
int run_program(RunState& st, Platform& pf, const std::vector<std::string>& args);

// Re-entry point A: clears the lowest misfit, the counters, the histograms and the
// accumulated sums (the parameter values, names and limits stay).
void reset_run_state(RunState& st);

// Re-entry point B: restarts the generator from its fixed seed, writes the initial
// curves for the current parameters and runs the chain, keeping the data, the
// parameters, the step sizes, the minimum and the histograms.
void run_from_b(RunState& st, Platform& pf);

// ---- par file
// Reads st.parfile into st.setup (and the sigma settings into st.data.sigmae(i,0)),
// printing the configuration echo to the screen. Returns Outcome::edit when the user
// asked to edit the par file after a starting value outside its limits. Errors print
// a message naming the file, the record and the token, and throw Stop (status 1).
Outcome read_parfile(RunState& st, Platform& pf);
// The same from a stream (tests, fuzzing); `name` is used in messages.
Outcome read_parfile(std::istream& in, std::string_view name, RunState& st, Platform& pf);

// Refuses (message naming both, Stop status 1) a configuration in which a file the run
// will write is the same file, by resolved path, as one it reads: the par file
// `parfile`, a data file or a resolution file.
void check_outputs_against_inputs(const RunState& st, Platform& pf, std::string_view parfile);

// Writes the whole configuration as a par file. The file is written to a temporary
// file in the same folder and renamed over `target`, so an interrupted program never
// leaves a truncated par file. No screen output.
void pfinwrite(std::string_view target, const RunState& st);
// The same records to a stream.
void pfinwrite(std::ostream& out, const RunState& st);

// ---- data
// Loads every fitted function's data file, prepares the resolution windows (writes
// convf.dat) and applies the logarithm option. Outcome::edit after the
// missing-file dialog; errors throw Stop (status 1) after their message.
Outcome load_data(RunState& st, Platform& pf);
// Regrids the functions whose ninterp asks for it.
void interp(RunState& st, Platform& pf);

// ---- result curves
// inicif<n>.dat for every fitted function, in the working directory.
void write_initial_curves(RunState& st, Platform& pf);
// Mode 0: per-function result files; 1: curves appended to nomout(0); 10 and 20: the
// molecular distance and coordinate writers (with st.folder as the folder); other
// modes write nothing. The distance listing goes to <folder>/d.dat only when the
// folder name begins with "t", else to d.dat in the working directory.
void outwrite(RunState& st, Platform& pf, int mode);
// The same with the folder name given.
void outwrite(RunState& st, Platform& pf, int mode, std::string_view folder);

}  // namespace zarpel
