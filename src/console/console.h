// Console and plotting: the command console, the gnuplot plot scripts, the help
// screens and the layer through which outside programs are started.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/outfiles.h"
#include "core/platform.h"
#include "posterior/corner.h"
#include "posterior/posterior.h"
#include "core/tables.h"

namespace zarpel {

// State of the console that other phases touch.
struct ConsoleState {
  Text<3> axisop = "nn";  // axis scale code of the plot commands
  int printop = 0;        // print option of the plot commands
  // Where print mode, and every picture on a machine without a screen, goes: the
  // file terminal's gnuplot command and the extension of its files. Each picture sets
  // them from the installed gnuplot before its script is written.
  std::string file_terminal = "set term post eps color";
  std::string file_extension = ".eps";
  bool no_screen = false;  // no screen: every picture is written to a file
  // The par file, which is also the output file, was changed since the program wrote
  // it and the user was not there to say whether to write over it: the end of the
  // run then leaves it as it is.
  bool keep_edited_output = false;
};

// The whole run state: every layer's part and the console's settings.
struct RunState : RunPosterior {
  ConsoleState console;
};


// ---- console
// How the console was left: to the end-of-run sequence ("end", "fin", "fi"), to a new
// chain from the current state ("c"), to a fresh read of the par file ("cp"), or to
// the end-of-run sequence because the keyboard input ended or a SIGTERM or SIGHUP
// came (the program then ends with a status that says so).
enum class Leave { end, cont, reload, ended };

// The prompt loop after a chain. Reads commands from the keyboard until one of the
// three leaving commands, the end of keyboard input or a SIGTERM or SIGHUP.
// Reads and changes the whole run state (steps, parameters, printop, axisop).
Leave console(RunState& st, Platform& pf);

// The function number of a curve-plot command word: pk1, p1, pm1, ps -> 1; pg, p2,
// pk2, pm2 -> 2; p<n>, pk<n>, pm<n> -> n for 3..20; any other word -> 1.
int numberf(std::string_view word);

// ---- plot scripts
// What a picture shows besides its kind.
struct PlotRequest {
  int n = 1;         // function (kinds 1 and the peak pictures 20 to 22, 100 + m)
  int p = 0;         // parameter (kinds 6, 7; 0 = likelihood, -1 = chi square for 6)
  int c = 0;         // contour request (kinds 10, 11)
  int i = 0, j = 0;  // parameter pair on the x and y axes (kinds 10 to 13)
  std::string data;  // kinds 12, 13: the bivariate distribution file
  // Filled by prepare_plot. Kinds 6, 7: the x range the samples after the burn-in
  // cover, the misfit's for the misfit distribution (none while xlo >= xhi). Kinds 12, 13: the joint density of the pair from
  // the chain file after the burn-in, and the densities that bound its 68 % and 95 %
  // highest-density regions (empty when the chain file cannot be read).
  double xlo = 0.0, xhi = 0.0;
  std::string density;
  double level68 = 0.0, level95 = 0.0;
};

// What a picture needs beyond the run state: for kinds 6 and 7 the range of the
// parameter after the burn-in, for kinds 12 and 13 the joint density written as a
// file of its own (why it cannot be goes to `screen`).
void prepare_plot(const RunState& st, std::ostream& screen, int plotkind, PlotRequest& r);

// The script name of a plot kind ("f.plt", "chi.plt", ...); empty for unknown kinds.
std::string_view plot_script_name(int plotkind);

// Writes the script of `plotkind` to `script` and the lines that go with its writing
// ("Opening : ...") to `screen`. Data files are named by the paths their writers
// use (the output folder included). Returns false, writing nothing, for an unknown
// kind or a parameter the kind cannot show.
bool write_plot_script(std::ostream& script, std::ostream& screen, const RunState& st,
                       int plotkind, const PlotRequest& r);

// The name of the picture file of a request, without its extension: f<n>, chi,
// gpar<p> (glk, gchi), pparchi<p>, ct<c>, cts<c>, pcg<i>_<j>, pcgs<i>_<j>, getpar,
// pk<n>. Each picture has its own, so printing one never replaces another.
std::string picture_name(int plotkind, const PlotRequest& r);
// The picture files plot() may write for this configuration: every kind's picture
// name for every function, parameter, pair and contour it can show, each with the
// extension of every file terminal (.eps, .pdf, .png).
void declare_picture_outputs(const RunInput& st, std::vector<OutFile>& v);

// A picture: with plotop 1 the script is written anew into the working folder, with
// plotop 0 the existing one is kept; then gnuplot shows it, or writes it to its
// picture file in print mode and on a machine without a screen.
void plot(RunState& st, Platform& pf, int plotkind, const PlotRequest& r = {});

// `text` as a single-quoted gnuplot string (taken literally by gnuplot).
std::string gnuplot_quoted(std::string_view text);

// ---- the EISF of the QENS models
// The EISF of one function from the posterior: its momentum transfer q (the second z
// value of its data file; NaN without one) and the median and the 68 % and 95 %
// central intervals of its EISF over the states of the chain statistics' store after
// the burn-in.
struct EisfStat {
  int i = 0;
  double q = 0.0;
  double median = 0.0, lo68 = 0.0, hi68 = 0.0, lo95 = 0.0, hi95 = 0.0;
  std::size_t states = 0;
};
// The EISF of every fitted function whose model has an elastic line, each state's
// parameters being the store's row for the fitted ones and par for the others.
// Empty when no model has an elastic line or no state follows the burn-in.
std::vector<EisfStat> eisf_posterior(RunState& st, Platform& pf, const ParVec& par);
// The EISF on the screen (one line per function), in eisf.csv (q first; a header line,
// comma-separated, as pandas.read_csv reads it) and as the picture of EISF against q
// with the 68 % and 95 % intervals as error bars (script eisf.plt; written to
// eisf.<ext> without a screen, as the corner plot is). Nothing when eisf_posterior is
// empty. Returns the number of functions reported.
int eisf_report(RunState& st, Platform& pf);
// The half width at half maximum of the translational line of every fitted function
// whose model has a width law (150-154, see model_width), in the unit of x, from the
// same states: the EisfStat rows with the width in place of the EISF.
std::vector<EisfStat> width_posterior(RunState& st, const ParVec& par);
// The widths on the screen, in gamma.csv (q, q^2, median, 68 % and 95 % intervals,
// function; comma-separated with a header line) and as the picture of the width
// against q^2 with error bars, the line through the medians (the fitted law) and
// Fick's line hbar D q^2 at the posterior median of D (script gamma.plt; written to
// gamma.<ext> without a screen). Nothing when width_posterior is empty. Returns the
// number of functions reported.
int width_report(RunState& st, Platform& pf);
// The files eisf_report and width_report write: those of the EISF when a fitted
// function's model has an elastic line, those of the width when it has a width law.
void declare_eisf_outputs(const RunInput& st, std::vector<OutFile>& v);

// ---- the corner plot
// Up to this many parameters the corner plot reads well.
constexpr int kCornerReadable = 12;
// The corner plot of the parameters `params` (all fitted ones when empty) from the
// chain file: writes the density files and corner.plt, then shows it when `show`.
// False, with one line on the screen, when there is nothing to draw (no chain file,
// fewer than two parameters).
//
// At the console (`show`) the picture is shown, or written to corner.<ext> in print
// mode and without a screen. At the end of a run (not `show`) it is written to its
// file only when there is no screen; with a screen the script waits for the user.
bool corner_plot(RunState& st, Platform& pf, const std::vector<int>& params, bool show = true);
// The corner plot's picture file, corner.<ext> for every file terminal, when the
// configuration draws a corner plot (at the console, or at the end of a run that
// generates its plot scripts).
void declare_corner_outputs(const RunInput& st, std::vector<OutFile>& v);

// The joint density of parameters i (x) and j (y) into its grid file,
// corner_file_name(i, j) (cell centres and densities, a blank line after each row, as
// gnuplot reads a grid), shared by the corner plot and the pair pictures.
bool write_pair_density(const Density2D& d, int i, int j, std::ostream& screen);

// The help screens; only the second character of `word` is looked at.
void help(std::ostream& out, std::string_view word);
// The command lines of the main help screen, from the console's table of commands.
void write_command_help(std::ostream& out);
// The recipe text.
void zarpel(std::ostream& out);

}  // namespace zarpel
