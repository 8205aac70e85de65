// The EISF and the quasi-elastic half width of the QENS models from the posterior: per
// spectrum, from every state the chain statistics keep after the burn-in (see
// console/console.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/constants.h"
#include "core/textrec.h"
#include "core/tools.h"
#include "models/models.h"
#include "posterior/chainstat.h"

namespace zarpel {

namespace {

constexpr const char* kEisfData = "eisf.csv";
constexpr const char* kEisfScript = "eisf.plt";
constexpr const char* kWidthData = "gamma.csv";
constexpr const char* kWidthScript = "gamma.plt";

std::string num(double v) {
  if (std::isnan(v)) return "nan";
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Per fitted function for which value(i, par, v) holds, the quantiles of v over the
// states after the burn-in, each state's parameters being the store's row for the
// fitted ones and par for the others. NaN values are left out.
template <class Value>
std::vector<EisfStat> spectrum_posterior(RunState& st, const ParVec& par, Value value) {
  std::vector<EisfStat> out;
  const FitSetup& s = st.setup;
  const ChainStats& cs = st.stats;
  std::vector<int> fns;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    double e = 0.0;
    if (s.fn(i).opfit > 0 && st.data.ndatin(i) > 0 && value(i, par, e)) fns.push_back(i);
  }
  const std::size_t used = cs.rows_used();
  if (fns.empty() || used == 0) return out;
  const std::size_t first = cs.rows() - used;
  std::vector<std::vector<double>> v(fns.size());
  for (auto& x : v) x.reserve(used);
  ParVec p = par;
  const auto ip = cs.ip();
  for (std::size_t r = first; r < cs.rows(); ++r) {
    const auto row = cs.row(r);
    for (std::size_t k = 0; k < ip.size(); ++k) p(ip[k]) = row[k];
    for (std::size_t f = 0; f < fns.size(); ++f) {
      double e = 0.0;
      value(fns[f], p, e);
      if (!std::isnan(e)) v[f].push_back(e);
    }
  }
  for (std::size_t f = 0; f < fns.size(); ++f) {
    EisfStat e;
    e.i = fns[f];
    e.q = st.data.nzi(e.i) >= 2 ? st.data.z(e.i, 2) : std::numeric_limits<double>::quiet_NaN();
    auto& x = v[f];
    e.states = x.size();
    std::sort(x.begin(), x.end());
    if (x.empty()) {
      e.median = e.lo68 = e.hi68 = e.lo95 = e.hi95 = std::numeric_limits<double>::quiet_NaN();
    } else {
      e.lo95 = chainstat::quantile(x, 0.025);
      e.lo68 = chainstat::quantile(x, 0.16);
      e.median = chainstat::quantile(x, 0.5);
      e.hi68 = chainstat::quantile(x, 0.84);
      e.hi95 = chainstat::quantile(x, 0.975);
    }
    out.push_back(e);
  }
  return out;
}

// Writes `text` to the file `name`; false (and a line on the screen) when it cannot.
bool write_text(std::ostream& screen, const char* name, const std::string& text) {
  std::ofstream f(name, std::ios::trunc);
  f << text;
  f.close();
  if (!f) rec::write_free(screen, {std::string("Cannot write ") + name});
  return static_cast<bool>(f);
}

// Writes the picture script `script` (whose body draws `data`) and shows it: drawn to
// <stem><ext> without a screen (or with printop 1), else named on the screen.
void show_picture(RunState& st, Platform& pf, const char* stem, const char* script, const char* data,
                  const std::string& body, const std::string& what) {
  std::ostream& screen = pf.term.out();
  const PictureTarget target = picture_target(pf);
  const bool to_file = st.console.printop == 1 || !target.screen;
  const std::string output = std::string(stem) + target.extension;
  std::ostringstream text;
  if (to_file) text << target.terminal << "\nset output " << gnuplot_quoted(output) << "\n";
  text << body << " pause -1\n";
  if (!write_text(screen, script, text.str())) return;
  if (to_file) {
    gnuplot(pf, script, output);
  } else {
    rec::write_free(screen, {what + " picture in " + script + " (gnuplot " + script + " shows it); the values in " +
                             data});
  }
}

// The table of one quantity per spectrum on the screen.
void screen_table(std::ostream& screen, const std::vector<EisfStat>& es, const std::string& title) {
  rec::write_free(screen, {title + ", from " + std::to_string(es.front().states) +
                           " states after the burn-in (median, 68 % and 95 % intervals):"});
  rec::write_free(screen, {" function        q      median        68 %                   95 %"});
  for (const EisfStat& e : es) {
    char line[200];
    std::snprintf(line, sizeof line, "%9d %9.4g %11.5g  [%9.5g, %9.5g]  [%9.5g, %9.5g]", e.i, e.q, e.median, e.lo68,
                  e.hi68, e.lo95, e.hi95);
    rec::write_free(screen, {std::string(line)});
  }
}

}  // namespace

std::vector<EisfStat> eisf_posterior(RunState& st, Platform& pf, const ParVec& par) {
  return spectrum_posterior(st, par, [&](int i, const ParVec& p, double& e) {
    return model_eisf(i, st.setup, st.data, st.cache, pf, p, e);
  });
}

std::vector<EisfStat> width_posterior(RunState& st, const ParVec& par) {
  return spectrum_posterior(st, par, [&](int i, const ParVec& p, double& g) {
    return model_width(i, st.setup, st.data, p, g);
  });
}

void declare_eisf_outputs(const RunInput& st, std::vector<OutFile>& v) {
  const FitSetup& s = st.setup;
  bool elastic = false, width = false;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    const int mod = s.fn(i).opfit;
    elastic = elastic || model_has_elastic(mod);
    width = width || model_has_width(mod);
  }
  const struct {
    bool on;
    const char *what, *data, *script, *stem;
  } kinds[] = {{elastic, "EISF", kEisfData, kEisfScript, "eisf"}, {width, "half-width", kWidthData, kWidthScript, "gamma"}};
  for (const auto& k : kinds) {
    if (!k.on) continue;
    v.push_back({std::string("the ") + k.what + " table", k.data});
    v.push_back({std::string("the ") + k.what + " picture script", k.script});
    for (const char* ext : kPictureExtensions) v.push_back({std::string("the ") + k.what + " picture", std::string(k.stem) + ext});
  }
}

int eisf_report(RunState& st, Platform& pf) {
  const std::vector<EisfStat> es = eisf_posterior(st, pf, st.setup.p.par);
  if (es.empty()) return 0;
  std::ostream& screen = pf.term.out();
  screen_table(screen, es, "EISF per spectrum");
  std::ostringstream csv;
  csv << "q,eisf,lo68,hi68,lo95,hi95,function\n";
  for (const EisfStat& e : es)
    csv << num(e.q) << ',' << num(e.median) << ',' << num(e.lo68) << ',' << num(e.hi68) << ',' << num(e.lo95) << ','
        << num(e.hi95) << ',' << e.i << '\n';
  if (!write_text(screen, kEisfData, csv.str())) return static_cast<int>(es.size());
  std::ostringstream script;
  script << "# EISF against q from " << kEisfData << ": median, 68 % and 95 % intervals\n"
         << "set datafile separator ','\n"
         << "set xlabel 'q (1/A)'\nset ylabel 'EISF'\nset key top right\nset yrange [0:1.05]\nset offsets graph 0.05, graph 0.05, 0, 0\n"
         << "plot '" << kEisfData << "' every ::1 using 1:2:5:6 with yerrorbars lc rgb '#9db9e0' pt 7 title '95 %', "
         << "'' every ::1 using 1:2:3:4 with yerrorbars lc rgb '#1f4e99' pt 7 title 'median, 68 %'\n";
  show_picture(st, pf, "eisf", kEisfScript, kEisfData, script.str(), "EISF");
  return static_cast<int>(es.size());
}

int width_report(RunState& st, Platform& pf) {
  const std::vector<EisfStat> ws = width_posterior(st, st.setup.p.par);
  if (ws.empty()) return 0;
  std::ostream& screen = pf.term.out();
  const bool uev = st.setup.qens.energy != 1.0;
  const std::string unit = uev ? "ueV" : "meV";
  screen_table(screen, ws, "Half width (HWHM, " + unit + ") of the quasi-elastic line per spectrum");
  std::ostringstream csv;
  csv << "q,q2,hwhm,lo68,hi68,lo95,hi95,function\n";
  for (const EisfStat& w : ws)
    csv << num(w.q) << ',' << num(w.q * w.q) << ',' << num(w.median) << ',' << num(w.lo68) << ',' << num(w.hi68)
        << ',' << num(w.lo95) << ',' << num(w.hi95) << ',' << w.i << '\n';
  if (!write_text(screen, kWidthData, csv.str())) return static_cast<int>(ws.size());
  // Every law starts as Fick's, G = hbar D q^2, at small q: the straight line of the
  // median D shows where the data's law bends away from it.
  std::vector<double> d;
  const auto ip = st.stats.ip();
  const auto col = std::find(ip.begin(), ip.end(), 4);
  const std::size_t used = st.stats.rows_used();
  if (col != ip.end()) {
    for (std::size_t r = st.stats.rows() - used; r < st.stats.rows(); ++r)
      d.push_back(st.stats.row(r)[static_cast<std::size_t>(col - ip.begin())]);
    std::sort(d.begin(), d.end());
  }
  const double dmed = d.empty() ? st.setup.p.par(4) : chainstat::quantile(d, 0.5);
  const double slope = kHbarMeVps * dmed * st.setup.qens.energy;
  std::ostringstream script;
  script << "# Quasi-elastic half width against q^2 from " << kWidthData
         << ": median, 68 % and 95 % intervals, and Fick's law at the median D\n"
         << "set datafile separator ','\n"
         << "set xlabel 'q^2 (1/A^2)'\nset ylabel 'HWHM (" << unit << ")'\nset key top left\n"
         << "set xrange [0:*]\nset yrange [0:*]\nset offsets 0, graph 0.05, graph 0.1, 0\n"
         << "plot '" << kWidthData << "' every ::1 using 2:3:6:7 with yerrorbars lc rgb '#9db9e0' pt 7 title '95 %', "
         << "'' every ::1 using 2:3:4:5 with yerrorbars lc rgb '#1f4e99' pt 7 title 'median, 68 %', "
         << "'' every ::1 using 2:3 smooth unique with lines lc rgb '#1f4e99' title 'width law', "
         << num(slope) << " * x with lines dt 2 lc rgb '#808080' title sprintf('Fick, D = %.4g A^2/ps', " << num(dmed)
         << ")\n";
  show_picture(st, pf, "gamma", kWidthScript, kWidthData, script.str(), "Half width");
  return static_cast<int>(ws.size());
}

}  // namespace zarpel
