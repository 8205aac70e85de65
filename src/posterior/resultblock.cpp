// The result block: the fitted parameters with their intervals, ESS and R-hat in 80
// columns, the lowest misfit and the files that hold the rest.
#include "posterior/resultblock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string_view>

#include "core/outfiles.h"
#include "input/input.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"

namespace zarpel {

namespace {

// Column widths: " name(15) median(11) 4 x error(8) ESS(6) R-hat(5) flags(2)" is 80.
constexpr std::size_t kName = 15, kMedian = 11, kErr = 8, kEss = 6, kRhat = 5;  // and 2 for the flags

std::string fixed(double x, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string scientific(double x, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, decimals);
  return std::string(buf, r.ptr);
}

// `text` right-justified in `width` columns.
std::string right(std::string_view text, std::size_t width) {
  return text.size() >= width ? std::string(text) : std::string(width - text.size(), ' ') + std::string(text);
}

std::string left(std::string_view text, std::size_t width) {
  return text.size() >= width ? std::string(text) : std::string(text) + std::string(width - text.size(), ' ');
}

// A signed error: "+0.15" in `decimals` decimals when that fits, else "+1.5e-05".
std::string error_text(double e, char sign, int decimals) {
  if (!std::isfinite(e)) return "-";
  e = std::fabs(e);
  if (e == 0.0) return std::string(1, sign) + "0";
  if (decimals >= 0) {
    std::string s = sign + fixed(e, decimals);
    if (s.size() <= kErr) return s;
  }
  std::string s = sign + scientific(e, 1);
  if (s.size() <= kErr) return s;
  return sign + scientific(e, 0);
}

// Words of `text` flowed into lines of at most kBlockColumns characters, each line
// starting with a blank (and continuation lines with three).
void flow(std::ostream& out, std::string_view text) {
  std::string line = " ";
  bool first_word = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!first_word && line.size() + 1 + word.size() > kBlockColumns) {
      out << line << '\n';
      line = "   ";
      first_word = true;
    }
    if (!first_word) line += ' ';
    line += word;
    first_word = false;
  }
  out << line << '\n';
}

}  // namespace

ResultFlags result_flags(const ParStat& p, double parmin, double parmax, StepSpace sp) {
  ResultFlags f;
  // The rule of the at-limit warning above the block, so that the two never disagree.
  f.at_limit = at_lower_limit(p, parmin, sp) || at_upper_limit(p, parmax, sp);
  f.unconverged = !(p.rhat <= kMaxRhat) || !(p.ess >= kMinEss);
  return f;
}

ResultCells result_cells(const ParStat& p) {
  ResultCells c;
  const double med = p.q[2];
  const double lo68 = med - p.q[1], hi68 = p.q[3] - med;
  const double lo95 = med - p.q[0], hi95 = p.q[4] - med;
  // Two significant digits of the smaller 68 % error set the decimals of every
  // number of the line; without a spread the median shows 6 significant digits.
  double e = std::fmin(lo68, hi68);
  if (!(e > 0.0)) e = std::fmax(lo68, hi68);
  int decimals = -1;
  if (e > 0.0 && std::isfinite(e)) decimals = std::max(0, 1 - static_cast<int>(std::floor(std::log10(e))));
  if (!std::isfinite(med)) {
    c.median = "-";
  } else {
    if (decimals < 0) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, med, std::chars_format::general, 6);
      c.median.assign(buf, r.ptr);
    } else if (decimals <= 12) {
      c.median = fixed(med, decimals);
    }
    if (c.median.empty() || c.median.size() > kMedian) {
      // The digits the error asks for, in scientific form: 1 before the point and
      // as many after as reach the error's second digit (at most 4).
      int digits = 4;
      if (decimals >= 0 && med != 0.0)
        digits = std::clamp(static_cast<int>(std::floor(std::log10(std::fabs(med)))) + decimals, 1, 4);
      c.median = scientific(med, digits);
    }
  }
  c.lo68 = error_text(lo68, '-', decimals);
  c.hi68 = error_text(hi68, '+', decimals);
  c.lo95 = error_text(lo95, '-', decimals);
  c.hi95 = error_text(hi95, '+', decimals);
  if (!std::isfinite(p.ess))
    c.ess = "-";
  else if (p.ess < 999999.5)
    c.ess = fixed(p.ess, 0);
  else
    c.ess = scientific(p.ess, 0);
  if (!std::isfinite(p.rhat))
    c.rhat = "-";
  else if (p.rhat < 9.9995)
    c.rhat = fixed(p.rhat, 3);
  else if (p.rhat < 99.995)
    c.rhat = fixed(p.rhat, 2);
  else
    c.rhat = ">100";
  return c;
}

std::string lowest_misfit_text(const RunPosterior& st) {
  auto g6 = [](double x) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
  };
  const double best = st.chain.parchimin(0);
  const int nf = st.setup.nfunfit;
  const std::string points = std::to_string(detail::count_points(st)) + " points";
  const std::string pars = std::to_string(st.setup.p.nparfit) + " fitted parameters";
  // The misfit is the sum of the function's chi-square (or deviance) for one function
  // and the mean of those sums over the functions of a global fit.
  if (nf <= 1) return "Lowest misfit " + g6(best) + " (total chi-square of the " + points + "; " + pars + ").";
  return "Lowest misfit " + g6(best) + " (mean per function over " + std::to_string(nf) +
         " functions; their total over all " + points + " is " + g6(best * nf) + "; " + pars + ").";
}

std::string result_files_text(const RunPosterior& st) {
  const FitSetup& s = st.setup;
  std::string text = "More in: " + s.nomout(0).str() + " (best parameters, summary, this block, curves), " +
                     chainstat_file_name(st.folder) + " and .csv (all chain statistics)";
  if (s.gparflag != 0) {
    std::string gp = gp_file_name(st.folder, 1);  // Gp1.dat or t300/Gp1.dat
    gp.replace(gp.size() - 5, 1, "<i>");
    text += ", " + parstat_file_name(st.folder) + " and " + gp + " (marginal distributions), " +
            glk_file_name(st.folder) + " (misfit distribution)";
  }
  if (st.stats.is_pooled()) {
    // Chains run side by side keep their run files in folders of their own.
    const int k = static_cast<int>(st.stats.chains());
    text += ", " + chain_folder_name(st.folder, 1) + (k > 2 ? " ... " : k == 2 ? " and " : "") +
            (k > 1 ? chain_folder_name(st.folder, k) : "") + " (the run files of each chain" +
            (s.gparflag == 2 || s.gparflag == 3 ? ", its chain in MMchain.dat)" : ")");
  } else if (s.gparflag == 2 || s.gparflag == 3) {
    text += ", " + chain_file_name(st.folder) + " (the chain)";
  }
  return text + ".";
}

void write_result_block(std::ostream& out, const RunPosterior& st, std::span<const ParStat> stats) {
  const ParameterTable& p = st.setup.p;
  const ChainStats& cs = st.stats;
  const std::string rule(kBlockColumns - 1, '=');
  out << ' ' << rule << '\n';
  // Pooled chains say how many: their cycles together, each after its own burn-in.
  const std::string chains =
      cs.chains() > 1 ? " cycles of " + std::to_string(cs.chains()) + " chains together, each after a burn-in of "
                      : " cycles after a burn-in of ";
  flow(out, "RESULT: median with the 68 % (16-84 %) and 95 % (2.5-97.5 %) intervals, from the " +
                std::to_string(cs.cycles_used()) + chains + std::to_string(cs.burnin()));
  // What the chain sampled, when that is not the posterior: the intervals are then
  // sqrt(T n) times the posterior's.
  if (const std::string note = sampling_note(st.setup); !note.empty()) flow(out, note);
  out << ' ' << left("parameter", kName) << ' ' << right("median", kMedian) << ' ' << right("-68%", kErr) << ' '
      << right("+68%", kErr) << ' ' << right("-95%", kErr) << ' ' << right("+95%", kErr) << ' ' << right("ESS", kEss)
      << ' ' << right("R-hat", kRhat) << '\n';
  bool any_limit = false, any_unconverged = false;
  for (const ParStat& q : stats) {
    const ResultCells c = result_cells(q);
    const Range lim = kept_limits(st.setup, q.ip);
    const ResultFlags f = result_flags(q, lim.lo, lim.hi, step_space(p.logpar(q.ip)));
    any_limit = any_limit || f.at_limit;
    any_unconverged = any_unconverged || f.unconverged;
    std::string flags;
    if (f.at_limit) flags += 'L';
    if (f.unconverged) flags += 'N';
    std::string line = " " + left(p.namepar(q.ip).trimmed(), kName) + " " + right(c.median, kMedian) + " " +
                       right(c.lo68, kErr) + " " + right(c.hi68, kErr) + " " + right(c.lo95, kErr) + " " +
                       right(c.hi95, kErr) + " " + right(c.ess, kEss) + " " + right(c.rhat, kRhat);
    if (!flags.empty()) line += " " + flags;
    out << line << '\n';
  }
  if (any_limit)
    flow(out, "L: at a limit of the par file: the 95 % interval ends within 5 % of its width of parmin or "
              "parmax, so the distribution is cut there (widen the limit unless it is physical).");
  if (any_unconverged)
    flow(out, "N: not converged: R-hat above " + fixed(kMaxRhat, 2) + " or fewer than " +
                  std::to_string(static_cast<int>(kMinEss)) + " effective samples; run a longer chain.");
  flow(out, lowest_misfit_text(st));
  if (const std::string lnz = evidence_block_text(st.evidence); !lnz.empty()) flow(out, lnz);
  flow(out, result_files_text(st));
  out << ' ' << rule << '\n';
}

}  // namespace zarpel
