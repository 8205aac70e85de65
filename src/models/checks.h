// What the models cannot serve, found before the chain instead of as silent zeros,
// NaN or infinite misfits during it. Each refusal throws Stop (status 1) with one
// message naming the function, its file, the model and what to change.
#pragma once

#include <iosfwd>

#include "input/state.h"

namespace zarpel {

// After loading: a function beyond the spectra a model has per-spectrum parameters
// for (it would get no value at all), and a model that reads q (the second z value:
// 111-113, 118-121, 132-141) or T (the first: 55, 56) for a data file that gives none.
void check_model_data(const FitSetup& setup, const CurveData& data);

// Before every chain, with its starting parameters: Delta eps = 0 in models 50-52
// (log10 of a zero loss), and a Vogel-Fulcher T0 at or above a spectrum's
// temperature in models 55 and 56.
void check_model_start(const FitSetup& setup, const CurveData& data, const ParVec& par);

}  // namespace zarpel
