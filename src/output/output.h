// Output: the result curve files of the functions and the molecular geometry files.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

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

// The x and data fields of one result file's lines, "e15.7,2x" each: the same at every
// write step of a chain, so they are formatted once and kept with the values they
// came from.
class CurveFields {
 public:
  static constexpr int kWidth = 15, kDecimals = 7;
  static constexpr std::string_view kGap = "  ";
  static constexpr std::size_t kLine = 2 * (kWidth + kGap.size());  // text of one point
  // Formats the n points (x[k], y[k]) again unless they are the ones kept (compared
  // bit for bit).
  void update(const double* x, const double* y, int n);
  // The fields of point k (0-based) with the blanks after each.
  std::string_view fields(int k) const {
    return std::string_view(text_).substr(static_cast<std::size_t>(k) * kLine, kLine);
  }

 private:
  std::vector<double> x_, y_;
  std::string text_;
};

// The result files of outwrite mode 0, written by one object through a chain: it keeps
// each function's x and data fields and its line buffer from one write step to the
// next, so a write step formats only the model columns and allocates nothing. The
// bytes are those of outwrite mode 0.
class ResultFiles {
 public:
  void write(RunModels& st, Platform& pf);

 private:
  std::array<CurveFields, kMaxFunc + 1> fixed_;
  std::string text_;
};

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
