// Posterior analysis: histograms gathered during the chain, marginal distributions
// and their statistics, the run summary, contour maps and covariances.
#pragma once

#include <iosfwd>
#include <string>

#include "setup/platform.h"
#include "setup/state.h"

namespace zarpel {

// Adds the current state to the histogram of parameter ip (ip = 0: the misfit
// histogram), with bin width `width`. Never fails; values outside the bins are dropped.
void gparameter(int ip, RunState& st, double width);

// Marginal distributions: Gp<i>.dat, Glk.dat, parstat.dat, the statistics in st.hist
// and the screen report.
void cgpar(RunState& st, Platform& pf);

// Where cgpar writes the distribution of parameter i (Gp<i>.dat, in the folder when
// its name begins with a lowercase t) and of the likelihood (Glk.dat, in the folder
// whenever there is one), and of the statistics (parstat.dat, as Glk.dat). The plot
// scripts name the same paths.
std::string gp_file_name(const RunState& st, int i);
std::string glk_file_name(const RunState& st);
std::string parstat_file_name(const RunState& st);

// Chi-square map of contour request c (1..ncont) into the file namecont(c).
void contorn(RunState& st, Platform& pf, int c);
// Bivariate density of parameters i and j from the chain file into gparpar<i><j>.dat.
void contornmcmc(RunState& st, Platform& pf, int i, int j);
// Signed square roots of the covariances of the free parameters, on the screen.
void covar(RunState& st, Platform& pf);

// The evidence block of the run summary (a line of asterisks and the five figures:
// evidence, Lmax, AIC, BIC, complexity); the console's "showpmin" shows it too.
void write_evidence(std::ostream& out, const RunState& st);

// The end of a run: distributions, contours, best parameters, the output file with
// its summary block and curves. Returns when done; the caller ends the program.
void end_of_run(RunState& st, Platform& pf);

}  // namespace zarpel
