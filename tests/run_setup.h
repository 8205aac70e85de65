// Brings a run state to the point where the chain starts, as the run sequence does:
// reset, par file read, data loaded. For tests that drive the phases by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel::testing {

inline void prepare_run(RunState& st, Platform& pf, const std::string& parfile) {
  st.parfile = parfile;
  reset_run_state(st);
  ASSERT_EQ(read_parfile(st, pf), Outcome::done);
  ASSERT_EQ(load_data(st, pf), Outcome::done);
  st.chain.chiprev = kNoMinimum;
}

}  // namespace zarpel::testing
