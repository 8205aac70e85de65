// Output: the result curve files of the functions and the molecular geometry files.
#pragma once

#include <string>
#include <string_view>

#include "core/platform.h"
#include "models/models.h"

namespace zarpel {

// inicif<n>.dat for every fitted function, in the working directory.
void write_initial_curves(RunModels& st, Platform& pf);
// Mode 0: per-function result files; 1: curves appended to nomout(0); 10 and 20: the
// molecular distance and coordinate writers (with st.folder as the folder); other
// modes write nothing. The distance listing goes to <folder>/d.dat only when the
// folder name begins with "t", else to d.dat in the working directory.
void outwrite(RunModels& st, Platform& pf, int mode);
// The same with the folder name given.
void outwrite(RunModels& st, Platform& pf, int mode, std::string_view folder);

// ---- the fit picture
// What the error bars of function n stand on: no sigma, sigmas of the points or the
// par file, or counts (the square root of the count).
enum class FitSigmas { none, given, poisson };
FitSigmas fit_sigmas(const RunModels& st, int n);
// Writes fitcurve<n>.dat for the current parameters: x, y, the ends of y's error bar,
// the model value and the residual (data - model, in sigmas where there are sigmas;
// NaN where a point has none). The logarithmic dielectric models (50-52) are written
// back on linear scales. False, writing nothing, for a function that is not fitted.
bool write_fit_picture_data(RunModels& st, Platform& pf, int n);

}  // namespace zarpel
