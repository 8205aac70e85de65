// The gnuplot scripts behind every picture, one template per plot kind, and their
// showing. Lines written in free format carry one leading blank before the text; the
// title lines of kinds 6, 7 and 10 to 13 are formatted and carry none. Every script
// ends with "pause -1", so the picture stays until the user presses Enter.
//
// Every text that comes from the user (file names, parameter names, the folder) is
// written as a single-quoted gnuplot string, which gnuplot takes literally: no
// backquoted command runs and no backslash escapes anything. A single quote inside is
// doubled, and a line end or another control character, which cannot stand inside
// one gnuplot line, becomes "?". The fixed texts keep their double quotes.
//
// Data files are named by the paths their writers use: Gp<i>.dat and Glk.dat as
// cgpar wrote them (in the output folder when the run has one), the chi file under
// the par file's name for it. A script that named them in the working folder would
// show a missing file or, worse, a stale one of an earlier run.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "core/tools.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "core/outfiles.h"
#include "core/textrec.h"
#include "output/output.h"

namespace zarpel {

namespace {

void line(std::ostream& out, std::initializer_list<rec::Item> items) { rec::write_free(out, items); }

// `text` as a single-quoted gnuplot string.
std::string quoted(std::string_view text) {
  std::string q = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') {
      q += "''";
    } else if (u < 0x20 || u == 0x7f) {
      q += '?';
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

// A file name as a data source of plot, splot, stats or set table. gnuplot reads a
// source whose name begins with "<" through the shell, takes "-" for its own input,
// "+" and "++" for sample grids and "$" for a data block; "|" begins a pipe where it
// writes. A name that begins with anything but a letter, a digit, "_", "." or "/" is
// therefore given as "./name", the same file in the working folder, which gnuplot
// only ever opens.
std::string source(std::string_view name) {
  const char c = name.empty() ? '\0' : name.front();
  const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '.' || c == '/';
  if (plain) return quoted(name);
  return quoted("./" + std::string(name));
}

bool to_file(const RunState& st) { return st.console.printop == 1 || st.console.no_screen; }

// The two lines that send the picture to its own file (print mode, or no screen).
void file_lines(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  if (!to_file(st)) return;
  line(out, {st.console.file_terminal});
  line(out, {"set output \"", picture_name(kind, r) + st.console.file_extension, "\""});
}

void axis_lines(std::ostream& out, const RunState& st) {
  if (st.console.axisop[0] == 'l') line(out, {" set logscale x 10"});
  if (st.console.axisop[1] == 'l') line(out, {" set logscale y 10"});
}

void f_titles(std::ostream& out) {
  line(out, {" set title \"RESULTS ON F\""});
  line(out, {" set ylabel \"F\""});
  line(out, {" set xlabel \"x\""});
}

// The formatted title line (no leading blank): "set title ", then quoted the title
// as the layout "(a21,a1)" puts it: right-aligned in 21 columns and one blank.
void title_line(std::ostream& out, std::string_view title) {
  out << "set title " << quoted(std::string(title) + " ") << '\n';
}

void title15(std::ostream& out, const Text<15>& title) {
  title_line(out, std::string(6, ' ') + std::string(title.full()));
}

bool parameter_ok(const RunState& st, int p) { return p >= 1 && p <= st.setup.npar; }

// Kind 1: the measured curve of function n with its error bars, the model drawn
// over it, the initial curve beneath, and below them a panel of the residuals (in
// sigmas where the data have sigmas) on the same x axis. The data come from
// fitcurve<n>.dat, which `plot` writes for the current parameters just before. The
// dielectric loss models (50-60) are drawn on logarithmic axes; the logarithmic ones
// (50-52) hold their initial curve as decimal logarithms.
bool curve(std::ostream& out, const RunState& st, int n) {
  PlotRequest req;
  req.n = n;
  const FitSetup& s = st.setup;
  if (n < 1 || n > s.nfunc) return false;
  const int model = s.fn(n).opfit;
  const bool dielectric = model >= 50 && model <= 60;
  const bool log_data = model >= 50 && model <= 52;
  const bool logx = dielectric || st.console.axisop[0] == 'l';
  const bool logy = dielectric || st.console.axisop[1] == 'l';
  const FitSigmas sig = fit_sigmas(st, n);
  const std::string data = quoted(fit_picture_file_name(n));
  const std::string ini = quoted(initial_curve_name(n));
  std::string title = std::string(s.title.trimmed());
  if (!title.empty()) title += ": ";
  title += std::string(s.fn(n).nomin.trimmed()) + ", model " + std::to_string(model);
  file_lines(out, st, 1, req);
  line(out, {"set multiplot"});
  line(out, {"set label 1 ", quoted(title), " at screen 0.55,0.965 center"});
  line(out, {"set key horizontal at screen 0.55,0.915 center center samplen 2"});
  line(out, {"set lmargin at screen 0.14"});
  line(out, {"set rmargin at screen 0.96"});
  line(out, {"set tmargin at screen 0.87"});
  line(out, {"set bmargin at screen 0.38"});
  line(out, {"set tics front"});
  line(out, {"set bars small"});
  line(out, {"set xrange [*:*] writeback"});
  line(out, {"set format x \"\""});
  // Models 58 and 60 give eps' and the derivative spectrum; the other dielectric models the loss.
  const char* ylabel = !dielectric     ? "set ylabel \"y\""
                       : model == 58 ? "set ylabel \"{/Symbol e}'\""
                       : model == 60 ? "set ylabel \"{/Symbol e}''_{der}\""
                                     : "set ylabel \"{/Symbol e}''\"";
  line(out, {ylabel});
  if (logx) line(out, {"set logscale x 10"});
  if (logy) line(out, {"set logscale y 10"});
  line(out, {"plot ", ini, log_data ? " using (10**$1):(10**$3)" : " using 1:3",
             " with lines dt 2 lw 1 lc rgb \"gray50\" title \"Initial\", \\"});
  // Error bars in a light shade beneath the points, so that many points stay readable.
  if (sig != FitSigmas::none)
    line(out, {"  ", data, " using 1:2:3:4 with yerrorbars pt -1 lc rgb \"#a8bcdc\" notitle, \\"});
  line(out, {"  ", data, " using 1:2 with points pt 7 ps 0.45 lc rgb \"#1f4e9a\" title \"Experimental\", \\"});
  line(out, {"  ", data, " using 1:5 with lines lw 2 lc rgb \"#c0392b\" title \"Calculated\""});
  line(out, {"unset label 1"});
  line(out, {"unset key"});
  line(out, {"set tmargin at screen 0.38"});
  line(out, {"set bmargin at screen 0.12"});
  line(out, {"set xrange restore"});
  line(out, {"set format x \"% h\""});
  line(out, {dielectric ? "set xlabel \"frequency (Hz)\"" : "set xlabel \"x\""});
  if (logy) line(out, {"unset logscale y"});
  line(out, {sig == FitSigmas::none ? "set ylabel \"data - model\""
                                    : "set ylabel \"(data - model)/{/Symbol s}\""});
  // A symmetric range of whole units with room above the highest tic, which would
  // otherwise meet the lowest tic of the panel above.
  line(out, {"stats ", data, " using 6 nooutput name \"RES\""});
  line(out, {"r = ceil(abs(RES_min) > abs(RES_max) ? abs(RES_min) : abs(RES_max))"});
  line(out, {"set yrange [-(r + 0.5):(r + 0.5)]"});
  line(out, {"plot 0 with lines lc rgb \"black\" notitle, \\"});
  line(out, {"  ", data, " using 1:6 with points pt 7 ps 0.5 lc rgb \"#1f4e9a\" notitle"});
  line(out, {"unset multiplot"});
  return true;
}

// Kind 5: the chi file column 2 against the cycle.
void chi_evolution(std::ostream& out, const RunState& st) {
  file_lines(out, st, 5, {});
  line(out, {" set title \"Chi square evolution\""});
  line(out, {" set ylabel \"chi square\""});
  line(out, {" set xlabel \"steps\""});
  line(out, {"plot ", source(st.setup.chifile.trimmed()), " using 1:2 with linespoints  \\"});
  line(out, {"title \"Chi total\""});
}

// Kinds 6 and 7: the marginal distribution of a parameter (column 2 of its Gp file)
// or its misfit (kind 7): the profile misfit, every other parameter at its best value
// (column 4), drawn as a line over the mean misfit of the samples in each bin (column
// 3). The x range is where the samples lie after the burn-in. p = 0 and -1 (kind 6)
// draw the misfit distribution of Glk.dat against the chi square and the reduced chi
// square.
bool marginal(std::ostream& out, std::ostream& screen, const RunState& st, int kind, const PlotRequest& r) {
  const int p = r.p;
  std::string data;
  Text<15> title;
  if (p >= 1) {
    if (!parameter_ok(st, p)) return false;
    data = gp_file_name(st.folder, p);
    title = st.setup.p.namepar(p);
  } else if (kind == 6 && p == 0) {
    data = glk_file_name(st.folder);
    title = "likelihood";
  } else if (kind == 6 && p == -1) {
    data = glk_file_name(st.folder);
    title = "reduced chisquare";
  } else {
    return false;
  }
  rec::write_free(screen, {"Opening : ", Text<40>(data)});
  const std::string src = source(data);
  file_lines(out, st, kind, r);
  title15(out, title);
  line(out, {kind == 6 ? " set ylabel \"g(par)\"" : " set ylabel \"chi\""});
  if (p < 1) {
    line(out, {p == 0 ? "set xlabel \"chi square\"" : "set xlabel \"reduced chi square\""});
    if (r.xlo < r.xhi) line(out, {"set xrange [", r.xlo, ":", r.xhi, "]"});
    line(out, {"plot ", src, p == 0 ? " using 1:2" : " using 4:2",
               " with linespoints title \"probability per bin\""});
    return true;
  }
  // The parameter's name on its axis; shaded the intervals of the result block (68 %,
  // 16-84 %, over the lighter 95 %, 2.5-97.5 %) and the median drawn (solid), from the
  // states the chain kept after its burn-in; the histogram's most probable value dashed.
  const PosteriorHistograms& h = st.hist;
  line(out, {"set xlabel ", quoted(st.setup.p.namepar(p).trimmed())});
  if (r.xlo < r.xhi) line(out, {"set xrange [", r.xlo, ":", r.xhi, "]"});
  if (kind == 7) {
    line(out, {"set key top center"});
    line(out, {"plot ", src, " using 1:4 with lines lw 2 lc rgb \"#c0392b\" title ",
               "\"profile: the others at their best values\", \\"});
    line(out, {"  ", src, " using 1:3 with points pt 7 ps 0.5 lc rgb \"#1f4e9a\" title ",
               "\"mean of the samples in the bin\""});
    return true;
  }
  std::array<double, 5> q{};
  if (st.stats.quantiles(p, q) && q[4] > q[0]) {
    line(out, {"set object 1 rect from ", q[0], ", graph 0 to ", q[4],
               ", graph 1 fc rgb \"#e8eef7\" fs solid noborder behind"});
    line(out, {"set object 2 rect from ", q[1], ", graph 0 to ", q[3],
               ", graph 1 fc rgb \"#c3d3ea\" fs solid noborder behind"});
    line(out, {"set arrow 1 from ", q[2], ", graph 0 to ", q[2], ", graph 1 nohead lw 1.5 lc rgb \"#1f4e9a\""});
    // The histogram's statistics exist once cgpar has found them.
    const bool mode = h.errup(p) > h.errdown(p);
    if (mode)
      line(out, {"set arrow 2 from ", h.pmax(p), ", graph 0 to ", h.pmax(p),
                 ", graph 1 nohead dt 2 lw 1.5 lc rgb \"#c0392b\""});
    line(out, {"set key top right title \"solid: median", mode ? ", dashed: most probable" : "",
               "\\nshaded: 68 % (16-84 %), lighter: 95 % (2.5-97.5 %)\""});
  }
  line(out, {"plot ", src, " using 1:2 with linespoints title \"probability per bin\""});
  return true;
}

// The joint confidence regions of two parameters: chi square above its minimum by
// 2.30, 6.18 and 11.83 (68.3, 95.4 and 99.7 %).
void confidence_levels(std::ostream& out) {
  line(out, {"set cntrparam levels discrete 2.30, 6.18, 11.83"});
  line(out, {"set cntrlabel format \"%.2f\" font \",8\" start 10 interval 80"});
  line(out, {"set key outside right top title \"{/Symbol Dc}^2 above the minimum\\n(68.3, 95.4, 99.7 %)\""});
}

// Kinds 10 and 11: the chi-square map of contour request c, drawn as the joint
// confidence regions around its minimum, which is marked. The map holds the misfit
// averaged over the fitted functions, so its rise is multiplied back by their number.
// A negative first number of the pair only marks a map file without empty lines.
bool contour_map(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  const FitSetup& s = st.setup;
  const int ix = r.i == INT_MIN ? 0 : std::abs(r.i), iy = r.j;
  if (r.c < 1 || r.c > s.ncont || !parameter_ok(st, ix) || !parameter_ok(st, iy)) return false;
  const std::string_view nx = s.p.namepar(ix).trimmed();
  const std::string_view ny = s.p.namepar(iy).trimmed();
  const std::string map = source(s.namecont(r.c).trimmed());
  const std::string dchi = "(($3 - chimin) * " + std::to_string(std::max(s.nfunfit, 1)) + ")";
  file_lines(out, st, kind, r);
  line(out, {"set title ", quoted("Chi-square map: " + std::string(nx) + " and " + std::string(ny))});
  line(out, {"stats ", map, " using 1:3 nooutput name \"CX\""});
  line(out, {"stats ", map, " using 2:3 nooutput name \"CY\""});
  line(out, {"chimin = CX_min_y"});
  line(out, {"set print $MIN"});
  line(out, {"print sprintf(\"%.17g %.17g 0\", CX_pos_min_y, CY_pos_min_y)"});
  line(out, {"unset print"});
  line(out, {"set contour base"});
  confidence_levels(out);
  line(out, {"set tics out"});
  line(out, {"set xlabel ", quoted(nx)});
  line(out, {"set ylabel ", quoted(ny)});
  if (kind == 10) {
    line(out, {"set view map"});
    line(out, {"splot ", map, " using 1:2:", dchi, " with lines nosurface lw 2 title \"\", \\"});
    line(out, {"  ", map, " using 1:2:", dchi, " with labels nosurface boxed notitle, \\"});
  } else {
    // The surface of the rise above the minimum, cut above the outermost region.
    line(out, {"set key at screen 0.02,0.96 left top"});
    line(out, {"set xyplane at 0"});
    line(out, {"set zrange [0:20]"});
    line(out, {"set zlabel \"{/Symbol Dc}^2\" rotate"});
    line(out, {"splot ", map, " using 1:2:(", dchi, " < 20 ? ", dchi,
               " : 1/0) with lines lc rgb \"gray70\" title \"\", \\"});
  }
  line(out, {"  $MIN using 1:2:3 with points pt 1 ps 2 lw 2 lc rgb \"black\" nocontours title \"minimum\""});
  return true;
}

// Kinds 12 and 13: the joint density of a parameter pair from the chain, on bins
// suited to the number of samples, with the contours of its 68 % and 95 % highest-
// density regions (kind 13 over its surface). gnuplot traces the two contours into
// tables first. Without the density (no chain file) the bivariate distribution file
// is drawn as it stands.
bool bivariate(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  if (!parameter_ok(st, r.i) || !parameter_ok(st, r.j)) return false;
  const Text<15> data = r.data;
  file_lines(out, st, kind, r);
  if (r.density.empty()) {
    title15(out, data);
    line(out, {"set contour"});
    line(out, {"set cntrparam levels auto 20"});
    if (kind == 12) {
      line(out, {"unset surface"});
      line(out, {"set view 0,0,1"});
    }
    line(out, {" set xlabel  ", quoted(st.setup.p.namepar(r.i).full())});
    line(out, {" set ylabel ", quoted(st.setup.p.namepar(r.j).full())});
    line(out, {"splot ", source(data.trimmed()), " with lines"});
    return true;
  }
  const std::string_view nx = st.setup.p.namepar(r.i).trimmed();
  const std::string_view ny = st.setup.p.namepar(r.j).trimmed();
  const std::string dens = source(r.density);
  const std::string c68 = source(corner_file_name(r.i, r.j, "_68.cnt"));
  const std::string c95 = source(corner_file_name(r.i, r.j, "_95.cnt"));
  line(out, {"set title ", quoted("Joint density of " + std::string(nx) + " and " + std::string(ny) +
                                  " after the burn-in")});
  line(out, {"set xlabel ", quoted(nx)});
  line(out, {"set ylabel ", quoted(ny)});
  line(out, {"set tics out"});
  line(out, {"set view map"});
  line(out, {"unset surface"});
  line(out, {"set contour base"});
  for (const auto& [level, table] : {std::pair{r.level68, c68}, std::pair{r.level95, c95}}) {
    line(out, {"set cntrparam levels discrete ", level});
    line(out, {"set table ", table});
    line(out, {"splot ", dens, " using 1:2:3 with lines"});
    line(out, {"unset table"});
  }
  line(out, {"unset contour"});
  line(out, {"set surface"});
  line(out, {"set palette defined (0 \"#ffffff\", 1 \"#9db9e0\", 2 \"#1f4e99\")"});
  line(out, {"set key outside right top title \"highest-density\\nregions\""});
  line(out, {"set cblabel \"density (largest 1)\""});
  if (kind == 12) {
    line(out, {"plot ", dens, " using 1:2:3 with image notitle, \\"});
    line(out, {"  ", c68, " using 1:2 with lines lw 2 lc rgb \"black\" title \"68 %\", \\"});
    line(out, {"  ", c95, " using 1:2 with lines lw 2 dt 2 lc rgb \"black\" title \"95 %\""});
  } else {
    line(out, {"unset colorbox"});  // the z axis tells the density
    line(out, {"set key at screen 0.97,0.95 right top"});
    line(out, {"set view 60,30"});
    line(out, {"set xyplane at 0"});
    line(out, {"set zlabel \"density\" rotate"});
    line(out, {"splot ", dens, " using 1:2:3 with pm3d notitle, \\"});
    line(out, {"  ", c68, " using 1:2:(0) with lines lw 2 lc rgb \"black\" title \"68 %\", \\"});
    line(out, {"  ", c95, " using 1:2:(0) with lines lw 2 dt 2 lc rgb \"black\" title \"95 %\""});
  }
  return true;
}

// Kind 16: the parameters extracted by "getpar" against the z values.
void getpar_plot(std::ostream& out, const RunState& st) {
  file_lines(out, st, 16, {});
  f_titles(out);
  axis_lines(out, st);
  line(out, {"plot \"getpar.dat\" using 1:2  \\"});
  line(out, {" title \"parameter\""});
}

// peaks.dat where the peak split wrote it (in the output folder when the run has one).
std::string peaks_data(const RunState& st) { return source(peaks_file_name(st.folder)); }

void peaks_head(std::ostream& out, const std::string& data) {
  line(out, {"plot ", data, " using 1:2 \\"});
  line(out, {" title \"experimental\", \\"});
  line(out, {data, " using 1:3  with lines  \\"});
}

// Kinds 20, 21, 22: dielectric decompositions, always on logarithmic axes.
void dielectric(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  const std::string data = peaks_data(st);
  file_lines(out, st, kind, r);
  f_titles(out);
  line(out, {" set logscale x 10"});
  line(out, {" set logscale y 10"});
  peaks_head(out, data);
  line(out, {" title \"fit\", \\"});
  line(out, {data, " using 1:4  with lines  \\"});
  line(out, {kind == 22 ? " title \"PL\", \\" : " title \"HN\", \\"});
  line(out, {data, " using 1:5  with lines  \\"});
  if (kind == 21) {
    line(out, {" title \"CC1\""});
    return;
  }
  line(out, {" title \"CC1\", \\"});
  line(out, {data, " using 1:6  with lines \\"});
  line(out, {" title \"CC2\""});
}

// Kind 100 + m: one curve per peak, as many as the peak split writes.
void separate_peaks(std::ostream& out, std::ostream& screen, const RunState& st, int m,
                    const PlotRequest& r) {
  const std::string data = peaks_data(st);
  file_lines(out, st, 100 + m, r);
  f_titles(out);
  axis_lines(out, st);
  peaks_head(out, data);
  if (m > kMaxPeaks) {
    rec::write_free(screen, {"Not able to plot more than " + std::to_string(kMaxPeaks) + " peaks"});
    rec::write_free(screen, {"Change plt file by hand."});
    m = kMaxPeaks;
  }
  if (m < 1) {
    // No peak to draw: the plot command ends with the fit (a continuation here
    // would join "pause -1" to it, and gnuplot refuses the script).
    line(out, {" title \"fit\""});
    return;
  }
  line(out, {" title \"fit\", \\"});
  for (int k = 1; k <= m; ++k) {
    line(out, {data, " using 1:" + std::to_string(k + 3) + "  with lines  \\"});
    const std::string t = " title \"P" + std::to_string(k) + (k < m ? "\", \\" : "\"");
    line(out, {t});
  }
}

bool is_peak_kind(int kind) { return kind >= 100 && kind <= 100 + kMaxList; }

}  // namespace

std::string_view plot_script_name(int plotkind) {
  switch (plotkind) {
    case 1:
    case 16:
    case 20:
      return "f.plt";
    case 5:
      return "chi.plt";
    case 6:
    case 7:
      return "gpar.plt";
    case 10:
    case 12:
    case 13:
      return "ct.plt";
    case 11:
      return "cts.plt";
    case 21:
      return "phncc.plt";
    case 22:
      return "p2cc.plt";
    default:
      return is_peak_kind(plotkind) ? "pk.plt" : "";
  }
}

std::string picture_name(int plotkind, const PlotRequest& r) {
  const auto num = [](int v) { return std::to_string(v); };
  switch (plotkind) {
    case 1:
      return "f" + num(r.n);
    case 5:
      return "chi";
    case 6:
      return r.p >= 1 ? "gpar" + num(r.p) : r.p == 0 ? "glk" : "gchi";
    case 7:
      return "pparchi" + num(r.p);
    case 10:
      return "ct" + num(r.c);
    case 11:
      return "cts" + num(r.c);
    case 12:
      return "pcg" + num(std::abs(r.i)) + "_" + num(r.j);
    case 13:
      return "pcgs" + num(std::abs(r.i)) + "_" + num(r.j);
    case 16:
      return "getpar";
    default:
      return "pk" + num(r.n);
  }
}

void declare_picture_outputs(const RunInput& st, std::vector<OutFile>& v) {
  const FitSetup& s = st.setup;
  if (s.interactive != 1 && s.interactive != 3) return;  // only the console draws them
  const int nfunc = std::min(s.nfunc, kMaxFunc), npar = std::min(s.npar, kMaxPar);
  std::vector<std::pair<int, PlotRequest>> shown;
  const auto with = [&](int kind, auto set) {
    PlotRequest r;
    set(r);
    shown.emplace_back(kind, r);
  };
  for (int n = 1; n <= nfunc; ++n) {
    with(1, [&](PlotRequest& r) { r.n = n; });
    with(20, [&](PlotRequest& r) { r.n = n; });  // pk<n>, every peak picture kind
  }
  with(5, [](PlotRequest&) {});
  with(16, [](PlotRequest&) {});
  for (int p = -1; p <= npar; ++p) with(6, [&](PlotRequest& r) { r.p = p; });
  for (int p = 1; p <= npar; ++p) with(7, [&](PlotRequest& r) { r.p = p; });
  for (int c = 1; c <= s.ncont && c <= kMaxList; ++c) {
    with(10, [&](PlotRequest& r) { r.c = c; });
    with(11, [&](PlotRequest& r) { r.c = c; });
  }
  for (int i = 1; i <= npar; ++i)
    for (int j = 1; j <= npar; ++j) {
      with(12, [&](PlotRequest& r) { r.i = i, r.j = j; });
      with(13, [&](PlotRequest& r) { r.i = i, r.j = j; });
    }
  for (const auto& [kind, r] : shown)
    for (const char* ext : kPictureExtensions)
      v.push_back({"a picture", picture_name(kind, r) + ext, false, 0, false});
}

namespace {

// Where a chain lies after its burn-in: the range of column k of the chain file (0,
// the misfit; i, parameter i); false when there is no chain file.
bool chain_range(const RunState& st, int k, double& lo, double& hi) {
  const CornerData c = chain_samples(st, {k});
  if (!c.error.empty()) return false;
  const auto [a, b] = std::minmax_element(c.samples[0].begin(), c.samples[0].end());
  lo = *a;
  hi = *b;
  return true;
}

// The bins b0..b1 of a histogram less its outer 0.1 % on each side (where a burn-in
// from far away lies): the first and the last bin kept; false when it is empty.
template <class Count>
bool central_bins(int b0, int b1, Count count, int& first, int& last) {
  double total = 0.0;
  for (int b = b0; b <= b1; ++b) total += count(b);
  if (!(total > 0.0)) return false;
  double cum = 0.0;
  first = last = 0;
  for (int b = b0; b <= b1; ++b) {
    cum += count(b);
    if (first == 0 && cum > 0.001 * total) first = b;
    if (last == 0 && cum >= 0.999 * total) last = b;
  }
  return true;
}

// The x range of a picture: lo to hi with 5 % to spare on each side.
void set_range(PlotRequest& r, double lo, double hi) {
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return;
  const double pad = 0.05 * (hi - lo);
  r.xlo = lo - pad;
  r.xhi = hi + pad;
}

// The x range of parameter p after the burn-in: from the chain file when there is
// one, else from the histogram less its outer 0.1 %.
void marginal_range(const RunState& st, PlotRequest& r) {
  const int p = r.p;
  double lo = 0.0, hi = 0.0;
  if (!chain_range(st, p, lo, hi)) {
    const PosteriorHistograms& h = st.hist;
    const ParameterTable& pt = st.setup.p;
    int first = 0, last = 0;
    if (!central_bins(std::max(1, h.minigpar(p)), std::min(kNBins, h.maxigpar(p)),
                      [&](int b) { return h.gpar(p, b); }, first, last))
      return;
    lo = pt.parmin(p) + (first - 1) * pt.incgg(p);
    hi = pt.parmin(p) + last * pt.incgg(p);
  }
  set_range(r, lo, hi);
}

// The chi-square range of the misfit distribution (p = 0) or the reduced one (p =
// -1) after the burn-in, whose far misfits would squeeze the distribution into a
// spike; found as for a parameter.
void misfit_range(const RunState& st, PlotRequest& r) {
  double lo = 0.0, hi = 0.0;
  if (!chain_range(st, 0, lo, hi)) {
    const PosteriorHistograms& h = st.hist;
    int first = 0, last = 0;
    if (!central_bins(1, std::min(kNBins, h.maxigchi), [&](int b) { return h.gchi(1, b); }, first, last)) return;
    lo = (first - 1) * st.setup.incgchi;
    hi = last * st.setup.incgchi;
  }
  if (r.p == -1) {
    // Glk.dat's reduced chi square: per degree of freedom, points less free parameters.
    int nfree = 0;
    for (int i = 1; i <= st.setup.npar; ++i) nfree += st.setup.p.move(i) > 0.0;
    const int ndf = detail::count_points(st) - nfree;
    if (ndf <= 0) return;
    lo /= ndf;
    hi /= ndf;
  }
  set_range(r, lo, hi);
}

}  // namespace

void prepare_plot(const RunState& st, std::ostream& screen, int plotkind, PlotRequest& r) {
  if ((plotkind == 6 || plotkind == 7) && parameter_ok(st, r.p)) marginal_range(st, r);
  if (plotkind == 6 && (r.p == 0 || r.p == -1)) misfit_range(st, r);
  if ((plotkind == 12 || plotkind == 13) && parameter_ok(st, r.i) && parameter_ok(st, r.j)) {
    const CornerData c = chain_samples(st, {r.i, r.j});
    if (!c.error.empty()) {
      rec::write_free(screen, {c.error + " The picture shows " + std::string(Text<15>(r.data).trimmed()) + "."});
      return;
    }
    const Density2D d = density2d(c.samples[0], c.samples[1]);
    if (!write_pair_density(d, r.i, r.j, screen)) return;
    r.density = corner_file_name(r.i, r.j);
    r.level68 = d.level68;
    r.level95 = d.level95;
  }
}

bool write_plot_script(std::ostream& script, std::ostream& screen, const RunState& st,
                       int plotkind, const PlotRequest& r) {
  std::ostringstream out;  // nothing reaches `script` unless the kind can be drawn
  bool ok = true;
  switch (plotkind) {
    case 1:
      ok = curve(out, st, r.n);
      break;
    case 5:
      chi_evolution(out, st);
      break;
    case 6:
    case 7:
      ok = marginal(out, screen, st, plotkind, r);
      break;
    case 10:
    case 11:
      ok = contour_map(out, st, plotkind, r);
      break;
    case 12:
    case 13:
      ok = bivariate(out, st, plotkind, r);
      break;
    case 16:
      getpar_plot(out, st);
      break;
    case 20:
    case 21:
    case 22:
      dielectric(out, st, plotkind, r);
      break;
    default:
      if (!is_peak_kind(plotkind)) return false;
      separate_peaks(out, screen, st, plotkind - 100, r);
      break;
  }
  if (!ok) return false;
  line(out, {"pause -1"});
  script << out.str();
  return true;
}

void plot(RunState& st, Platform& pf, int plotkind, const PlotRequest& request) {
  const std::string_view name = plot_script_name(plotkind);
  if (name.empty()) return;
  std::ostream& screen = pf.term.out();
  PlotRequest r = request;
  if (plotkind == 10 || plotkind == 11) {
    if (r.c >= 1 && r.c <= st.setup.ncont)
      rec::write_free(screen, {"Plotting contour:  ", st.setup.namecont(r.c)});
  } else if (plotkind == 12 || plotkind == 13) {
    rec::write_free(screen, {"Plotting contour:  ", Text<15>(r.data)});
  }
  const PictureTarget target = picture_target(pf);
  st.console.file_terminal = target.terminal;
  st.console.file_extension = target.extension;
  st.console.no_screen = !target.screen;
  // The fit picture's data, for the current parameters, also for a script the user
  // keeps.
  if (plotkind == 1) write_fit_picture_data(st, pf, r.n);
  if (st.setup.plotop == 1) {
    prepare_plot(st, screen, plotkind, r);
    std::ostringstream text;
    if (!write_plot_script(text, screen, st, plotkind, r)) return;
    std::ofstream file{std::string(name), std::ios::trunc};
    file << text.str();
    file.close();
    if (!file) {
      rec::write_free(screen, {"Cannot write the plot script ", name});
      return;
    }
  }
  const std::string output = picture_name(plotkind, r) + target.extension;
  if (st.setup.plotop == 1 && to_file(st)) {
    gnuplot(pf, name, output);  // the script names its file
  } else if (!target.screen) {
    // A script kept as the user left it, on a machine without a screen: its picture
    // goes to the file all the same (a terminal set in the script still wins).
    gnuplot(pf, name, output, target.terminal + "; set output " + quoted(output));
  } else {
    gnuplot(pf, name);
  }
}

std::string gnuplot_quoted(std::string_view text) { return quoted(text); }

}  // namespace zarpel
