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
    if (needs_t(mod)) {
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
