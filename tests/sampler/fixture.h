// Small run states for the sampler tests, built by hand (no par file, no data file).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"

namespace zarpel::testing {

// One function, model 100 (the polynomial p1 + p2 x + ... + p10 x^9) at the single
// point x = 0 with y = 0 and sigma 1, so the misfit is exactly p1^2 and the
// parameters 2..npar never change it. Every parameter starts at 0 with kind "n",
// step 0 (not fitted) and limits -100..100; T is so high that every finite rise is
// accepted.
inline std::unique_ptr<RunState> one_point_state(int npar = 10) {
  auto st = std::make_unique<RunState>();
  reset_run_state(*st);  // the starting values the run sequence gives the chain state
  FitSetup& s = st->setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.fn(1).opfit = 100;
  st->data.imin(1) = 1;
  st->data.ndatin(1) = 1;
  st->data.xi(1, 1) = 0.0;
  st->data.yi(1, 1) = 0.0;
  st->data.sigmae(1, 1) = 1.0;
  s.npar = npar;
  for (int i = 1; i <= npar; ++i) {
    s.p.namepar(i) = "p" + std::to_string(i);
    s.p.logpar(i) = "n";
    s.p.par(i) = 0.0;
    s.p.move(i) = 0.0;
    s.p.parmin(i) = -100.0;
    s.p.parmax(i) = 100.0;
    s.p.orden(i) = i;
  }
  s.T = 1.0e30;
  return st;
}

// Marks the listed parameters as fitted, in that order.
inline void set_fitted(RunState& st, std::initializer_list<int> which) {
  st.setup.p.nparfit = 0;
  for (int i : which) st.setup.p.parfit(++st.setup.p.nparfit) = i;
}

// The working directory moved to a fresh temporary folder for the lifetime of the
// object; the folder is removed afterwards.
using TempDir = ScratchDir;

inline std::string slurp(const std::filesystem::path& p) { return get_file(p.string()); }

}  // namespace zarpel::testing
