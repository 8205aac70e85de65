// The dielectric peak split: the curve of function i and each of its components,
// computed with the current parameters, written to peaks.dat (column 1 x, 2 the
// measured value, 3 the fit, then one column per component).
#pragma once

#include "setup/platform.h"
#include "setup/state.h"

namespace zarpel {

void peaks(RunState& st, Platform& pf, int i);

}  // namespace zarpel
