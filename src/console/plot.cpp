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
#include <climits>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/tools.h"
#include "posterior/posterior.h"
#include "core/outfiles.h"
#include "core/textrec.h"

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

// The two lines that send the picture to a colour PostScript file.
void postscript(std::ostream& out, const RunState& st, std::string_view eps) {
  if (st.console.printop != 1) return;
  line(out, {"set term post eps color"});
  line(out, {"set output \"", eps, "\""});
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

// Kind 1: the calculated, initial and measured curves of function n.
bool curve(std::ostream& out, const RunState& st, int n) {
  static const rec::Format kIni1("('inicif',i1,'.dat')");
  static const rec::Format kIni2("('inicif',i2,'.dat')");
  if (n < 1 || n > st.setup.nfunc) return false;
  const std::string ini = rec::to_text(n <= 9 ? kIni1 : kIni2, {n});
  const std::string_view result = st.setup.nomout(n).trimmed();
  postscript(out, st, "f.eps");
  f_titles(out);
  axis_lines(out, st);
  line(out, {"plot ", quoted(result), " using 1:3 with lines  \\"});
  line(out, {"title \"Calculated\" , \\"});
  line(out, {quoted(ini), " using 1:3 with lines \\"});
  line(out, {" title \"Initial\", \\"});
  line(out, {quoted(result), " using 1:2  \\"});
  line(out, {" title \"Experimental\"  "});
  return true;
}

// Kind 5: the chi file column 2 against the cycle.
void chi_evolution(std::ostream& out, const RunState& st) {
  postscript(out, st, "chi.eps");
  line(out, {" set title \"Chi square evolution\""});
  line(out, {" set ylabel \"chi square\""});
  line(out, {" set xlabel \"steps\""});
  line(out, {"plot ", quoted(st.setup.chifile.trimmed()), " using 1:2 with linespoints  \\"});
  line(out, {"title \"Chi total\""});
}

// Kinds 6 and 7: marginal distribution (column 2) or chi-square profile (column 3).
bool marginal(std::ostream& out, std::ostream& screen, const RunState& st, int kind, int p) {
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
    data = "gchi.dat";  // written by no routine of this program: shown when present
    title = "reduced chisquare";
  } else {
    return false;
  }
  rec::write_free(screen, {"Opening : ", Text<40>(data)});
  if (kind == 6) postscript(out, st, "gpar.eps");
  title15(out, title);
  line(out, {kind == 6 ? " set ylabel \"g(par)\"" : " set ylabel \"chi\""});
  line(out, {" set xlabel \"par\""});
  line(out, {"plot ", quoted(data), kind == 6 ? " using 1:2 with linespoints" : " using 1:3 with linespoints"});
  return true;
}

// Kinds 10 and 11: the chi-square map of contour request c. A negative first number
// of the pair only marks a map file without empty lines.
bool contour_map(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  static const rec::Format kCompose("(a24,2a5)");
  const FitSetup& s = st.setup;
  const int ix = r.i == INT_MIN ? 0 : std::abs(r.i), iy = r.j;
  if (r.c < 1 || r.c > s.ncont || !parameter_ok(st, ix) || !parameter_ok(st, iy)) return false;
  const Text<15>& nx = s.p.namepar(ix);
  const Text<15>& ny = s.p.namepar(iy);
  const Text<40> title = rec::to_text(kCompose, {"Contour of parameters:  ", nx, ny});
  postscript(out, st, kind == 10 ? "ct.eps" : "cts.eps");
  title_line(out, title.full());
  line(out, {"set contour"});
  line(out, {"set cntrparam levels auto 20"});
  if (kind == 10) {
    line(out, {"unset surface"});
    line(out, {"set view 0,0,1"});
    line(out, {" set xlabel  ", quoted(nx.trimmed())});
    line(out, {" set ylabel ", quoted(ny.trimmed())});
  } else {
    line(out, {" set xlabel  ", quoted(nx.full())});
    line(out, {" set ylabel ", quoted(ny.full())});
  }
  line(out, {"splot ", quoted(s.namecont(r.c).trimmed()), " with lines"});
  return true;
}

// Kinds 12 and 13: the bivariate distribution file of a parameter pair.
bool bivariate(std::ostream& out, const RunState& st, int kind, const PlotRequest& r) {
  if (!parameter_ok(st, r.i) || !parameter_ok(st, r.j)) return false;
  const Text<15> data = r.data;
  postscript(out, st, "ct.eps");
  title15(out, data);
  line(out, {"set contour"});
  line(out, {"set cntrparam levels auto 20"});
  if (kind == 12) {
    line(out, {"unset surface"});
    line(out, {"set view 0,0,1"});
  }
  line(out, {" set xlabel  ", quoted(st.setup.p.namepar(r.i).full())});
  line(out, {" set ylabel ", quoted(st.setup.p.namepar(r.j).full())});
  line(out, {"splot ", quoted(data.trimmed()), " with lines"});
  return true;
}

// Kind 16: the parameters extracted by "getpar" against the z values.
void getpar_plot(std::ostream& out, const RunState& st) {
  postscript(out, st, "f.eps");
  f_titles(out);
  axis_lines(out, st);
  line(out, {"plot \"getpar.dat\" using 1:2  \\"});
  line(out, {" title \"parameter\""});
}

void peaks_head(std::ostream& out) {
  line(out, {"plot \"peaks.dat\" using 1:2 \\"});
  line(out, {" title \"experimental\", \\"});
  line(out, {"\"peaks.dat\" using 1:3  with lines  \\"});
}

// Kinds 20, 21, 22: dielectric decompositions, always on logarithmic axes.
void dielectric(std::ostream& out, const RunState& st, int kind) {
  static constexpr std::string_view kEps[] = {"f.eps", "phncc.eps", "p2cc.eps"};
  postscript(out, st, kEps[kind - 20]);
  f_titles(out);
  line(out, {" set logscale x 10"});
  line(out, {" set logscale y 10"});
  peaks_head(out);
  line(out, {" title \"fit\", \\"});
  line(out, {"\"peaks.dat\" using 1:4  with lines  \\"});
  line(out, {kind == 22 ? " title \"PL\", \\" : " title \"HN\", \\"});
  line(out, {"\"peaks.dat\" using 1:5  with lines  \\"});
  if (kind == 21) {
    line(out, {" title \"CC1\""});
    return;
  }
  line(out, {" title \"CC1\", \\"});
  line(out, {"\"peaks.dat\" using 1:6  with lines \\"});
  line(out, {" title \"CC2\""});
}

// Kind 100 + m: one curve per peak, up to five.
void separate_peaks(std::ostream& out, std::ostream& screen, const RunState& st, int m) {
  static constexpr std::string_view kData[] = {
      "\"peaks.dat\" using 1:4  with lines  \\", "\"peaks.dat\" using 1:5  with lines  \\",
      "\"peaks.dat\" using 1:6  with lines  \\", "\"peaks.dat\" using 1:7  with lines \\",
      "\"peaks.dat\" using 1:8  with lines \\"};
  postscript(out, st, "pk.eps");
  f_titles(out);
  axis_lines(out, st);
  peaks_head(out);
  if (m < 1) {
    // No peak to draw: the plot command ends with the fit (a continuation here
    // would join "pause -1" to it, and gnuplot refuses the script).
    line(out, {" title \"fit\""});
    return;
  }
  line(out, {" title \"fit\", \\"});
  if (m > 5) {
    rec::write_free(screen, {"Not able to plot more than 5 peaks"});
    rec::write_free(screen, {"Change plt file by hand."});
    return;
  }
  for (int k = 1; k <= m; ++k) {
    line(out, {kData[k - 1]});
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
      ok = marginal(out, screen, st, plotkind, r.p);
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
      dielectric(out, st, plotkind);
      break;
    default:
      if (!is_peak_kind(plotkind)) return false;
      separate_peaks(out, screen, st, plotkind - 100);
      break;
  }
  if (!ok) return false;
  line(out, {"pause -1"});
  script << out.str();
  return true;
}

void plot(RunState& st, Platform& pf, int plotkind, const PlotRequest& r) {
  const std::string_view name = plot_script_name(plotkind);
  if (name.empty()) return;
  std::ostream& screen = pf.term.out();
  if (plotkind == 10 || plotkind == 11) {
    if (r.c >= 1 && r.c <= st.setup.ncont)
      rec::write_free(screen, {"Plotting contour:  ", st.setup.namecont(r.c)});
  } else if (plotkind == 12 || plotkind == 13) {
    rec::write_free(screen, {"Plotting contour:  ", Text<15>(r.data)});
  }
  if (st.setup.plotop == 1) {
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
  gnuplot(pf, name);
}

std::string gnuplot_quoted(std::string_view text) { return quoted(text); }

}  // namespace zarpel
