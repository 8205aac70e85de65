// The EISF of the QENS models from the posterior: per spectrum, from every state the
// chain statistics keep after the burn-in (see console/console.h).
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
#include "core/textrec.h"
#include "core/tools.h"
#include "models/models.h"
#include "posterior/chainstat.h"

namespace zarpel {

namespace {

constexpr const char* kEisfData = "eisf.csv";
constexpr const char* kEisfScript = "eisf.plt";

std::string num(double v) {
  if (std::isnan(v)) return "nan";
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

}  // namespace

std::vector<EisfStat> eisf_posterior(RunState& st, Platform& pf, const ParVec& par) {
  std::vector<EisfStat> out;
  const FitSetup& s = st.setup;
  const ChainStats& cs = st.stats;
  std::vector<int> fns;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    double e = 0.0;
    if (s.fn(i).opfit > 0 && st.data.ndatin(i) > 0 && model_eisf(i, s, st.data, st.cache, pf, par, e))
      fns.push_back(i);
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
      model_eisf(fns[f], s, st.data, st.cache, pf, p, e);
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

void declare_eisf_outputs(const RunInput& st, std::vector<OutFile>& v) {
  const FitSetup& s = st.setup;
  bool any = false;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) any = any || model_has_elastic(s.fn(i).opfit);
  if (!any) return;
  v.push_back({"the EISF table", kEisfData});
  v.push_back({"the EISF picture script", kEisfScript});
  for (const char* ext : kPictureExtensions) v.push_back({"the EISF picture", std::string("eisf") + ext});
}

int eisf_report(RunState& st, Platform& pf) {
  const std::vector<EisfStat> es = eisf_posterior(st, pf, st.setup.p.par);
  if (es.empty()) return 0;
  std::ostream& screen = pf.term.out();
  rec::write_free(screen, {"EISF per spectrum, from " + std::to_string(es.front().states) +
                           " states after the burn-in (median, 68 % and 95 % intervals):"});
  rec::write_free(screen, {" function        q      median        68 %                   95 %"});
  for (const EisfStat& e : es) {
    char line[200];
    std::snprintf(line, sizeof line, "%9d %9.4g %11.5g  [%9.5g, %9.5g]  [%9.5g, %9.5g]", e.i, e.q, e.median, e.lo68,
                  e.hi68, e.lo95, e.hi95);
    rec::write_free(screen, {std::string(line)});
  }
  std::ostringstream csv;
  csv << "q,eisf,lo68,hi68,lo95,hi95,function\n";
  for (const EisfStat& e : es)
    csv << num(e.q) << ',' << num(e.median) << ',' << num(e.lo68) << ',' << num(e.hi68) << ',' << num(e.lo95) << ','
        << num(e.hi95) << ',' << e.i << '\n';
  {
    std::ofstream f(kEisfData, std::ios::trunc);
    f << csv.str();
    f.close();
    if (!f) {
      rec::write_free(screen, {std::string("Cannot write ") + kEisfData});
      return static_cast<int>(es.size());
    }
  }
  const PictureTarget target = picture_target(pf);
  const bool to_file = st.console.printop == 1 || !target.screen;
  const std::string output = std::string("eisf") + target.extension;
  std::ostringstream script;
  if (to_file) script << target.terminal << "\nset output " << gnuplot_quoted(output) << "\n";
  script << "# EISF against q from " << kEisfData << ": median, 68 % and 95 % intervals\n"
         << "set datafile separator ','\n"
         << "set xlabel 'q (1/A)'\nset ylabel 'EISF'\nset key top right\nset yrange [0:1.05]\nset offsets graph 0.05, graph 0.05, 0, 0\n"
         << "plot '" << kEisfData << "' every ::1 using 1:2:5:6 with yerrorbars lc rgb '#9db9e0' pt 7 title '95 %', "
         << "'' every ::1 using 1:2:3:4 with yerrorbars lc rgb '#1f4e99' pt 7 title 'median, 68 %'\n"
         << " pause -1\n";
  {
    std::ofstream f(kEisfScript, std::ios::trunc);
    f << script.str();
    f.close();
    if (!f) {
      rec::write_free(screen, {std::string("Cannot write ") + kEisfScript});
      return static_cast<int>(es.size());
    }
  }
  if (to_file) {
    gnuplot(pf, kEisfScript, output);
  } else {
    rec::write_free(screen, {std::string("EISF picture in ") + kEisfScript + " (gnuplot " + kEisfScript +
                             " shows it); the values in " + kEisfData});
  }
  return static_cast<int>(es.size());
}

}  // namespace zarpel
