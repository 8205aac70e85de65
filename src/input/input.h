// Input: the par file reader and writer, data loading and regridding.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/outfiles.h"
#include "core/platform.h"
#include "input/state.h"

namespace zarpel {

// What a phase that may open the "edit the par file?" dialog hands back.
enum class Outcome { done, edit };

// ---- par file
// Reads st.parfile into st.setup (and the sigma settings into st.data.sigmae(i,0)),
// printing the configuration echo to the screen. Returns Outcome::edit when the user
// asked to edit the par file after a starting value outside its limits. Errors throw
// Stop (status 1) with a message naming the file, the record and the token.
Outcome read_parfile(RunInput& st, Platform& pf);
// The same from a stream (tests, fuzzing); `name` is used in messages.
Outcome read_parfile(std::istream& in, std::string_view name, RunInput& st, Platform& pf);

// ---- temperature
// The misfit is the mean chi-square over the nfunfit fitted functions, so a chain at
// temperature T samples the likelihood to the power 1 / (T nfunfit): the posterior
// (flat priors within the limits) needs T = 1 / nfunfit, which the word "posterior"
// on the temperature line gives.
double posterior_temperature(const FitSetup& f);
// Whether T nfunfit is 1 within kPosteriorTolerance and no annealing moves T.
bool samples_posterior(const FitSetup& f);
// T nfunfit must be 1 to this relative precision for the chain to sample the posterior:
// a temperature typed with four digits (0.3333 for three functions) will do. The chain
// then samples L^(1 + eps) with |eps| <= 1e-3, which moves ln Z by about eps times the
// posterior's spread of ln L (k/2 for k parameters): hundredths of a nat at most.
constexpr double kPosteriorTolerance = 1e-3;
// One sentence on what the chain samples when it is not the posterior, and by what
// factor sqrt(T nfunfit) its intervals differ from the posterior's; empty when it
// samples the posterior.
std::string sampling_note(const FitSetup& f);

// Writes the whole configuration as a par file. The file is written to a temporary
// file in the same folder and renamed over `target`, so an interrupted program never
// leaves a truncated par file. No screen output.
void pfinwrite(std::string_view target, const RunInput& st);
// The same records to a stream.
void pfinwrite(std::ostream& out, const RunInput& st);
// Removes the temporary files pfinwrite(target) leaves when the program is killed
// between writing and renaming ("<target>.tmp" and six letters or digits, regular
// files of this user). The run does it for its par files before it writes them.
void remove_stale_temporaries(std::string_view target);

// Every file a run of this configuration writes, its console's included: the one
// list the checks below use, built from the names the writers use (core/outfiles.h).
std::vector<OutFile> run_outputs(const RunInput& st);

// Refuses (message naming both, Stop status 1) a configuration in which a file the run
// will write, one of `outputs` (run_outputs and what the writers of the layers above
// declare), is the same file (device and inode, or resolved path for a file still to
// be made, through links) as one it reads: the par file `parfile`, a data file or a
// resolution file; or in which two outputs are one file.
void check_outputs_against_inputs(const RunInput& st, std::string_view parfile,
                                  const std::vector<OutFile>& outputs);

// Refuses (message, Stop status 1) before anything is written: a read-only par file
// (the run rewrites it), and a file of `outputs` the run writes (not only a console
// command) that cannot be written: its folder missing or not writable, the file a
// folder, or the system refusing to open it for writing (the reason is named).
void check_outputs_writable(const RunInput& st, const std::vector<OutFile>& outputs);

// ---- data
// Loads every fitted function's data file, prepares the resolution windows (writes
// convf.dat) and applies the logarithm option. Outcome::edit after the
// missing-file dialog; errors throw Stop (status 1) with their message.
Outcome load_data(RunInput& st, Platform& pf);
// Regrids the functions whose ninterp asks for it.
void interp(RunInput& st, Platform& pf);

}  // namespace zarpel
