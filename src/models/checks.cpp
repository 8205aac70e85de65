// Set-ups and starting values the models cannot serve (see models/checks.h).
#include "models/checks.h"

#include <ostream>
#include <sstream>
#include <string>

#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

std::string num(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

// Functions a model serves: its per-spectrum parameters exist for 1..n. 0: the model
// has no per-spectrum parameters.
int spectra_served(int mod) {
  if (mod >= 211 && mod <= 241) mod -= 100;  // the same models with an elastic line
  switch (mod) {
    case 110: case 117: return 5;
    case 111: case 112: case 113: case 114: case 118: case 119: case 120: case 121:
    case 132: case 133: case 140: case 141: return kMaxSpectra;
    case 150: case 151: case 152: case 153: case 154: case 155: case 156: return kMaxSpectra;
    case 55: case 56: return 10;
    default: return 0;
  }
}

bool needs_q(int mod) {
  if (mod >= 211 && mod <= 241) mod -= 100;
  return (mod >= 111 && mod <= 113) || (mod >= 118 && mod <= 121) || mod == 132 || mod == 133 || mod == 140 ||
         mod == 141 || (mod >= 150 && mod <= 156);
}

bool needs_t(int mod) { return mod == 55 || mod == 56; }

std::string function_named(const FitSetup& setup, int i) {
  return "function " + std::to_string(i) + " (" + setup.fn(i).nomin.str() + ")";
}

}  // namespace

void check_model_data(const FitSetup& setup, const CurveData& data) {
  for (int i = 1; i <= setup.nfunc && i <= kMaxFunc; ++i) {
    const int mod = setup.fn(i).opfit;
    if (mod <= 0) continue;
    const int served = spectra_served(mod);
    if (served > 0 && i > served) {
      throw error_stop("ERROR: " + function_named(setup, i) + " uses model " + std::to_string(mod) +
                      ", whose per-spectrum parameters exist for functions 1 to " + std::to_string(served) +
                      " only: it would get no model value at all. Fit at most " + std::to_string(served) +
                      " spectra with this model in one run.");
    }
    if (needs_q(mod) && data.nzi(i) < 2) {
      throw error_stop("ERROR: " + function_named(setup, i) + " uses model " + std::to_string(mod) +
                      ", which reads the momentum transfer q from the second z value of the data file, but the "
                      "file gives " + std::to_string(data.nzi(i)) +
                      " z values. Begin the file with a line \"zvalues 2 T q\".");
    }
    if (setup.qens.balance != 0 && mod >= 100 && !(data.nzi(i) >= 1 && data.z(i, 1) > 0.0)) {
      throw error_stop("ERROR: " + function_named(setup, i) + " uses model " + std::to_string(mod) +
                      " with detailed balance (the qens line of the par file), which reads the temperature "
                      "in K from the first z value of the data file, but the file gives " +
                      (data.nzi(i) >= 1 ? "T = " + num(data.z(i, 1)) : std::string("none")) +
                      ". Begin the file with a line \"zvalues 2 T q\" with T > 0.");
    }
    if (needs_t(mod) && data.nzi(i) < 1) {
      throw error_stop("ERROR: " + function_named(setup, i) + " uses model " + std::to_string(mod) +
                      ", which reads the temperature T from the first z value of the data file, but the file "
                      "has no zvalues line. Begin the file with a line \"zvalues 1 T\".");
    }
  }
}

void check_model_start(const FitSetup& setup, const CurveData& data, const ParVec& par) {
  for (int i = 1; i <= setup.nfunc && i <= kMaxFunc; ++i) {
    const int mod = setup.fn(i).opfit;
    if (mod <= 0 || data.ndatin(i) <= 0) continue;
    if (i == 1 && mod >= 50 && mod <= 52 && par(4) == 0.0) {
      throw error_stop("ERROR: " + function_named(setup, i) + ", model " + std::to_string(mod) +
                      ": parameter 4 (" + setup.p.namepar(4).str() +
                      ", the strength Delta eps) starts at 0, so the loss is 0 and its log10, which the model "
                      "fits, is -Infinity. Give parameter 4 a positive starting value and lower limit.");
    }
    if (needs_t(mod) && i <= 10) {
      const double t = data.z(i, 1), t0 = par(2);
      if (!(t > t0)) {
        throw error_stop("ERROR: " + function_named(setup, i) + ", model " + std::to_string(mod) +
                        ": its temperature T = " + num(t) + " is not above T0 = parameter 2 (" +
                        setup.p.namepar(2).str() + ") = " + num(t0) +
                        "; the Vogel-Fulcher law diverges at T0 and means nothing below it. Start T0 below "
                        "the lowest temperature and set its upper limit there.");
      }
    }
  }
}

}  // namespace zarpel
