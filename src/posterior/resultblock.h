// The answer at a glance: one compact block at the end of a run, on the screen and
// appended to the output file after the summary.
//
// One line per fitted parameter, from the every-cycle statistics of the chain
// (chainstat): the full name, the median, the distances from it to the 16 and 84 %
// quantiles (the 68 % interval) and to the 2.5 and 97.5 % quantiles (the 95 %
// interval), the effective sample size, the split-R-hat and two flags. The block fits
// 80 columns whatever the names and values; a last line names the files that hold
// the rest.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "posterior/chainstat.h"

namespace zarpel {

struct RunPosterior;

// The width every line of the block keeps within.
constexpr std::size_t kBlockColumns = 80;

struct ResultFlags {
  bool at_limit = false;      // the posterior is cut by parmin or parmax
  bool unconverged = false;   // R-hat > kMaxRhat, ESS < kMinEss, or neither known
};

// A parameter is at a limit when its posterior piles up against parmin or parmax, by
// the rule of the at-limit warning (at_lower_limit, at_upper_limit): the 2.5 % quantile
// within 5 % of the 95 % interval's width of parmin, or the 97.5 % quantile as near
// parmax; for a normal posterior, a limit within 2.16 standard deviations of the median.
// The limits are those the value keeps (kept_limits), judged in coordinate sp.
ResultFlags result_flags(const ParStat& p, double parmin, double parmax, StepSpace sp = StepSpace::linear);

// The value and its four errors as text: the median with two significant digits of
// its smaller 68 % error, the errors with the same decimals and their signs ("-0.15",
// "+0.15"); scientific where that does not fit. NaN shows as "-".
struct ResultCells {
  std::string median, lo68, hi68, lo95, hi95, ess, rhat;
};
ResultCells result_cells(const ParStat& p);

// The lowest misfit with what it is: the total chi-square of the points of a one-function
// fit, the mean per function of a global one (with the total beside it).
std::string lowest_misfit_text(const RunPosterior& st);

// The files that hold the rest, for the block's last line(s).
std::string result_files_text(const RunPosterior& st);

// The block: a title line, the chain it describes, the column header, one line per
// entry of `stats`, the flag legend when any flag is set, the lowest misfit and the
// files. Every line starts with a blank and holds at most kBlockColumns characters.
void write_result_block(std::ostream& out, const RunPosterior& st, std::span<const ParStat> stats);

}  // namespace zarpel
