// Shared ground of the posterior-analysis tests: a scratch working directory and a
// small run state with one straight-line fit (model 100) of three points.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "models/model_call.h"
#include "sampler/sampler.h"
#include "scratch.h"
#include "app/app.h"
#include "core/tools.h"

// Its own namespace: other suites have helpers of the same names in zarpel::testing.
namespace zarpel::testing::posterior {

// A fresh temporary working directory for the life of the guard.
using ScratchDir = testing::ScratchDir;

inline std::string read_file(const std::string& name) { return get_file(name); }
inline std::vector<std::string> read_lines(const std::string& name) { return lines_of(get_file(name)); }
inline void write_file(const std::string& name, const std::string& text) { put_file(name, text); }

// A chain file (header and one record per (p1, p2) pair) laid out as the chain driver
// writes it: step, total misfit, the two parameters, the misfit of function 1.
inline std::string chain_text(const std::vector<std::pair<double, double>>& points,
                              bool header = true) {
  // The names as the chain driver writes them: each cut or padded to 10 characters.
  std::string s = header ? "#step chi offset    slope     chi1      \n" : "";
  int step = 0;
  for (const auto& [a, b] : points) {
    char line[128];
    std::snprintf(line, sizeof line, "%12d  %15.6E%15.6E%15.6E%15.6E\n", ++step, 3.0, a, b, 3.0);
    s += line;
  }
  return s;
}

// The numbers of one text line.
inline std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A run state as the program holds it after reading this par file and its data:
// one function, model 100 (a polynomial; here y = p1 + p2 x) over three points
// (1, 1), (2, 3), (3, 5) with sigma 1; two fitted parameters "offset" = -1 and
// "slope" = 2 (the exact line), bin widths 1, histograms empty, no folder.
inline std::unique_ptr<RunState> line_fit_state() {
  auto st = std::make_unique<RunState>();
  FitSetup& s = st->setup;
  s.title = "line";
  s.nfunc = 1;
  s.nfunfit = 1;
  s.fn(1).nomin = "line.dat";
  s.fn(1).opfit = 100;
  s.fn(1).kin = 0.0;
  s.fn(1).kfin = 4.0;
  s.nomout(0) = "out.par";
  s.nomout(1) = "line.out";
  s.chifile = "chi.dat";
  s.ncycles = 1000;
  s.nwrite = 100;
  s.gparflag = 1;
  s.incgpar = 1.0;
  s.incgchi = 2.0;
  s.factor = 0.3;
  s.npar = 2;
  ParameterTable& p = s.p;
  const char* names[] = {"offset", "slope"};
  const double values[] = {-1.0, 2.0};
  for (int k = 1; k <= 2; ++k) {
    p.namepar(k) = names[k - 1];
    p.logpar(k) = "n";
    p.par(k) = values[k - 1];
    p.move(k) = 1.0;
    p.parmin(k) = -10.0;
    p.parmax(k) = 10.0;
    p.incgg(k) = 1.0;
    p.orden(k) = k;
    p.parfit(k) = k;
  }
  p.nparfit = 2;
  CurveData& d = st->data;
  d.sigmae(1, 0) = 1.0;
  for (int k = 1; k <= 3; ++k) {
    d.xi(1, k) = k;
    d.yi(1, k) = 2.0 * k - 1.0;
    d.sigmae(1, k) = 1.0;
  }
  d.imin(1) = 1;
  d.ndatin(1) = 3;
  PosteriorHistograms& h = st->hist;
  h.minigpar.fill(1000000);
  h.maxigpar.fill(0);
  st->chain.parchimin(0) = kNoMinimum;
  for (int k = 1; k <= 2; ++k) st->chain.parchimin(k) = values[k - 1];
  return st;
}

// The same run with the chain file written at every cycle (gpar 2), as the readers of
// the chain file (covar, contornmcmc) need it.
inline std::unique_ptr<RunState> chain_run_state() {
  auto st = line_fit_state();
  st->setup.gparflag = 2;
  return st;
}

// The misfit of `par` for the state's data, evaluated apart from the chain.
inline double misfit_at(RunState& st, const ParVec& par) {
  ParVec q = par;
  ChiVec chi;
  compara(st.setup, st.data, st.cache, quiet_platform(), q, chi);
  return chi(0);
}

}  // namespace zarpel::testing::posterior
