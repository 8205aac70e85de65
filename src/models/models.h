// Model library: the dispatcher from model numbers to model routines and the
// resolution convolution. The model families have their own headers
// (models/simplefunctions.h, ...); how a family adds its models is told in
// models/context.h.
//
// Every model reads fixed positions of the one parameter vector shared by all
// functions (`par(1..npar)`) and receives the evaluation context of its function.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "models/context.h"
#include "core/platform.h"
#include "input/state.h"

namespace zarpel {

// The run state as far as the model library knows it: the input and the caches the
// model routines keep between calls.
struct RunModels : RunInput {
  ModelCache cache;  // the model library's caches (models/context.h)
};

// The model value at point k of function i, written to y. A model number without a
// routine (or a combination the dispatcher defines no value for) leaves y as the
// caller set it. For a convolved function ("c"/"cf") the call with k = imin(i) must
// come first after any change of par: it refills the grid cache. Models that stop
// throw Stop; warnings met are shown on pf's terminal after the point, with one wait
// (show_model_warnings).
void functions(int k, int i, const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf,
               ParVec& par, double& y);

// The values at points kfirst..klast of function i into y[0 .. klast-kfirst]: the same
// values, and the same effects on the cache and on par, as calling `functions` for
// k = kfirst, kfirst+1, ..., klast in this order (a point without a value keeps what
// its y held). The model number is looked up once, and the point loop evaluates the
// model without a call per point: the misfit uses this form. Values a model computes
// once per function and sweep (the Bessel weights of the rotation models) are
// computed once per call here. The warnings the models met (each distinct line once)
// are shown after the whole range, with one wait for ENTER.
void functions_range(int i, int kfirst, int klast, const FitSetup& setup, const CurveData& data,
                     ModelCache& cache, Platform& pf, ParVec& par, double* y);

// Why the model number of function i gives that function no value (a number without
// a model, a structure model beyond function 2, a dielectric model of 50-52 beyond
// function 1, a model 53-60 with a convolution option), or "" when it gives one or
// the function is not fitted. Model 3 is refused by check_structure_models.
std::string model_refusal(const FitSetup& setup, int i);
// Stops the run (message naming the par file, the function line, its data file and
// the number; Stop status 1) at the first function whose model_refusal is not empty.
// A function fitted with no model value would be judged against 0 at every point.
void check_model_numbers(const FitSetup& setup, std::string_view parfile);
// The models a par file may name, one line each (number, name, title), walked from
// the dispatcher's tables so that every model with a routine is listed and no other:
// a number that is refused (3) is not. A model without words in models/catalogue.cpp
// is listed with its name alone.
void write_model_list(std::ostream& out);
// Model `number`: its title, formula, which functions it serves, and each parameter
// with its position, name, meaning and unit. Returns false, writing nothing, when no
// model has that number.
bool write_model_detail(std::ostream& out, int number);
// Whether a par file may name model `number` (the numbers write_model_list lists).
bool listed_model(int number);

// Shows the warnings in cache.warnings on pf's terminal, clears them and, when there
// were any, waits once at the pause prompt ("Press ENTER to continue!").
void show_model_warnings(ModelCache& cache, Platform& pf);

// The EISF of function i at the parameters par: the area of its model's elastic line
// over the area of all its lines (elastic and quasi-elastic). False when the model has
// no elastic line or the function is not fitted; NaN when the spectrum's lines have no
// area.
bool model_eisf(int i, const FitSetup& setup, const CurveData& data, ModelCache& cache, Platform& pf,
                const ParVec& par, double& eisf);
// Whether model `mod` has an elastic line (and so an EISF).
bool model_has_elastic(int mod);

// The half width at half maximum of the translational line of function i at the
// parameters par, in the unit of x: the width law of models 150-153 (and of 154's
// translational line) at the spectrum's q, its second z value. False for any other
// model, or a function without a second z value.
bool model_width(int i, const FitSetup& setup, const CurveData& data, const ParVec& par, double& width);
// Whether model `mod` has a width law (model_width gives its width).
bool model_has_width(int mod);

// `conv`: the discrete convolution sum at point k of function i (see models/conv.cpp).
void conv(int i, const ModelCache& cache, int k, const CurveData& data, double& y, const ParVec& par,
          int opfit);

}  // namespace zarpel
