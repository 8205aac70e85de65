// The chain driver: the run files, the cycle loop and the work of every write step.
//
// Reads the configuration (st.setup), changes the parameters and their steps, the
// temperature when annealing, the chain state (st.chain) and the histograms
// (st.hist). The generator must have been started by the caller (the run sequence
// does it before every chain); chiprev, parchimin, paracc, parmed and the histograms
// carry over from an earlier chain, so a continued chain goes on from them. The run
// files are rewritten from the start by every chain.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <ostream>
#include <span>
#include <string>

#include "models/checks.h"
#include "posterior/posterior.h"
#include "sampler/chain_detail.h"
#include "sampler/sampler.h"
#include "setup/setup.h"
#include "setup/textrec.h"

namespace zarpel {

namespace {

// The convergence threshold is the single-precision 0.001 users' runs were tuned with.
constexpr double kConvergence = static_cast<double>(0.001f);
constexpr double kNoMinimum = 1.0e10;  // parchimin(0) before any minimum is met

const char* const kStars36 = "************************************";
const char* const kStars47 = "***********************************************";

// The chain's random numbers: cycle c takes npar + 2 numbers. The stream comes in
// fills of nblock cycles: the first fill (min(nblock, ncycles) cycles) at the start,
// then a new fill at every cycle that is a multiple of nblock, which takes the last
// slot of the new fill (the cycles after it start from its first slot). The generator
// state is saved after each fill and restored before the next, so whatever draws in
// between (the console) does not change the chain's stream; after the chain it stands
// where the last fill left it.
//
// The first fill is read in order, so it is drawn in chunks as the cycles reach them
// instead of all at once (saved and restored around each chunk like a fill): the same
// numbers, without the megabytes of a whole fill. A chain that stops early still draws
// the rest of its first fill, so the generator ends where it would have.
class ChainNumbers {
 public:
  ChainNumbers(ChainState& ch, int slice, int ncycles, std::ostream& screen)
      : ch_(ch), screen_(screen), slice_(slice) {
    ch.nblock = kRandBuffer / slice;
    first_ = std::max(0, std::min(ch.nblock, ncycles));
    chunk_ = std::max(1, kChunkNumbers / slice);
    if (first_ == 0)
      ch.rng->rluxut(ch.image);
    else
      next_chunk();
  }

  // The numbers of cycle c (c = 1, 2, ... in order).
  const float* cycle(int c) {
    const int nblock = ch_.nblock;
    if (c % nblock == 0) {
      finish();
      ch_.rng->rluxin(ch_.image, screen_);
      ch_.rng->ranlux(ch_.rvec.data(), nblock * slice_);
      ch_.rng->rluxut(ch_.image);
    }
    if (c < nblock) {
      const int at = c - 1;
      while (at >= done_) next_chunk();
      return ch_.rvec.data() + static_cast<std::size_t>(at - begin_) * static_cast<std::size_t>(slice_);
    }
    return ch_.rvec.data() + static_cast<std::size_t>((c - 1) % nblock) * static_cast<std::size_t>(slice_);
  }

  // Draws what is left of the first fill.
  void finish() {
    while (done_ < first_) next_chunk();
  }

 private:
  // Numbers drawn per chunk of the first fill (at least one cycle's).
  static constexpr int kChunkNumbers = 16384;

  void next_chunk() {
    const int n = std::min(chunk_, first_ - done_);
    if (done_ > 0) ch_.rng->rluxin(ch_.image, screen_);
    ch_.rng->ranlux(ch_.rvec.data(), n * slice_);
    ch_.rng->rluxut(ch_.image);
    begin_ = done_;
    done_ += n;
  }

  ChainState& ch_;
  std::ostream& screen_;
  int slice_;
  int first_ = 0;  // cycles of the first fill
  int chunk_ = 1;  // cycles per chunk
  int done_ = 0;   // cycles of the first fill drawn so far
  int begin_ = 0;  // the first of them in the buffer
};

// A fixed buffer for the items of one record, so the cycle loop builds its records
// without allocating. The largest record is the chi file's: 5 + 100 + 20 items.
class ItemList {
 public:
  void clear() { n_ = 0; }
  void add(const rec::Item& it) { v_[n_++] = it; }
  std::span<const rec::Item> items() const { return {v_.data(), n_}; }

 private:
  std::array<rec::Item, 128> v_{};
  std::size_t n_ = 0;
};

void open_run_file(std::ofstream& f, const std::string& name, Platform& pf) {
  f.open(name, std::ios::out | std::ios::trunc);
  if (!f) {
    rec::write_free(pf.term.out(), {"Cannot create the run file: ", name});
    throw Stop{1, ""};
  }
}

// The chain file record: icycle, chisq(0), par(1..npar), chisq(1..nfunc).
void write_chain_record(std::ostream& out, const RunState& st, ItemList& items) {
  static const rec::Format kRecord("(i12,2x,100es15.6)");
  items.clear();
  items.add(st.chain.icycle);
  items.add(st.chain.chisq(0));
  for (int i = 1; i <= st.setup.npar; ++i) items.add(st.setup.p.par(i));
  for (int i = 1; i <= st.setup.nfunc; ++i) items.add(st.chain.chisq(i));
  rec::write(out, kRecord, items.items());
}

void write_headers(const RunState& st, std::ostream& chi, std::ostream& move,
                   std::ostream* chain, ItemList& items) {
  static const rec::Format kChiHeader("(a48,100a10)");
  static const rec::Format kMoveHeader("(a6,100a7)");
  static const rec::Format kChainHeader("(a10,101a10)");
  const int npar = st.setup.npar;
  const auto& names = st.setup.p.namepar;

  items.clear();
  items.add("#Cicle chitot nochange chidown chiup ");
  for (int i = 1; i <= npar; ++i) items.add(names(i));
  rec::write(chi, kChiHeader, items.items());

  items.clear();
  items.add("#step ");
  for (int i = 1; i <= npar; ++i) items.add(names(i));
  rec::write(move, kMoveHeader, items.items());

  if (chain != nullptr) {
    items.clear();
    items.add("#step chi ");
    for (int i = 1; i <= npar; ++i) items.add(names(i));
    rec::write(*chain, kChainHeader, items.items());
  }
}

// The processor-time estimate, printed once at cycle 2*nwrite.
void print_estimate(std::ostream& screen, float testim) {
  static const rec::Format kSeconds("(a23,f12.6,a2)");
  static const rec::Format kMinutes("(a23,f12.6,a4)");
  static const rec::Format kDays("(a23,f12.6,a8)");
  const char* const text = "** ESTIMATED RUN TIME:";
  rec::write_free(screen, {});
  rec::write_free(screen, {kStars36});
  rec::write_free(screen, {kStars36});
  if (testim < 60.0f)
    rec::write(screen, kSeconds, {text, testim, " s"});
  else if (testim < 3600.0f)
    rec::write(screen, kMinutes, {text, testim / 60.0f, " min"});
  else if (testim < 86400.0f)
    rec::write(screen, kSeconds, {text, testim / 3600.0f, " h"});
  else
    rec::write(screen, kDays, {text, testim / 86400.0f, " DAYS!!!"});
}

void print_progress(std::ostream& screen, const RunState& st, ItemList& items) {
  static const rec::Format kHeader("(a7,a11,a)");
  static const rec::Format kLine("(i12,2x,es9.3,2x,20(es9.3,2x))");
  static const rec::Format kContinued("(9x,20(es9.3,2x))");
  static const rec::Format kPercent("(a30,3(f6.2,'%',2x))");
  const ChainState& ch = st.chain;
  const int nfunc = st.setup.nfunc;
  const int nwrite = st.setup.nwrite;
  // Before the estimate exists testim and tpass are 0, and so is the time left.
  const float left = ch.testim - static_cast<float>(ch.icycle) * ch.tpass / static_cast<float>(nwrite);

  rec::write(screen, kHeader, {"   step", "  time left", "  chisq1,2,3..."});
  items.clear();
  items.add(ch.icycle);
  items.add(left);
  items.add(ch.chisq(0));
  const bool split = nfunc >= 6 && nfunc <= 10;
  const int first_line = split ? 4 : nfunc;
  for (int i = 1; i <= first_line; ++i) items.add(ch.chisq(i));
  rec::write(screen, kLine, items.items());
  if (split) {
    items.clear();
    for (int i = 5; i <= nfunc; ++i) items.add(ch.chisq(i));
    rec::write(screen, kContinued, items.items());
  }
  rec::write(screen, kPercent,
             {"no change, chidown, chiup:  ", 100.0 * ch.noutcome[0] / nwrite,
              100.0 * ch.noutcome[1] / nwrite, 100.0 * ch.noutcome[2] / nwrite});
  rec::write_free(screen, {});
}

void write_interval_records(const RunState& st, std::ostream& chi, std::ostream& jump,
                            std::ostream& move, ItemList& items) {
  static const rec::Format kChiRecord("(i12,1x,100(1x,es12.6))");
  static const rec::Format kMoveRecord("(i12,99es15.6)");
  const ChainState& ch = st.chain;
  const int npar = st.setup.npar;
  const int nwrite = st.setup.nwrite;

  items.clear();
  items.add(ch.icycle);
  items.add(ch.chisq(0));
  for (int k = 0; k < 3; ++k) items.add(100.0 * ch.noutcome[static_cast<std::size_t>(k)] / nwrite);
  for (int i = 1; i <= npar; ++i) items.add(100.0 * ch.paracc(i));
  for (int i = 1; i <= st.setup.nfunc; ++i) items.add(ch.chisq(i));
  rec::write(chi, kChiRecord, items.items());

  items.clear();
  items.add(ch.icycle);
  for (int i = 1; i <= npar; ++i) items.add(st.setup.p.move(i));
  rec::write(jump, kChiRecord, items.items());
  rec::write(move, kMoveRecord, items.items());
}

// One cycle's bookkeeping after the step: per-parameter outcomes, the lowest misfit,
// and the histograms. In all-parameters mode every fitted parameter counts as moved.
void count_cycle(RunState& st) {
  FitSetup& s = st.setup;
  ChainState& ch = st.chain;
  const int outcome = ch.outcome;
  const bool all = s.varpar == 1;
  if (all) {
    for (int k = 1; k <= s.p.nparfit; ++k) ++ch.noutpar(outcome, s.p.parfit(k));
  } else if (ch.ipar > 0) {
    ++ch.noutpar(outcome, ch.ipar);
  }

  // Only downhill moves are looked at, so the starting state is never the minimum.
  if (outcome == 1 && ch.chisq(0) < ch.parchimin(0)) {
    ch.parchimin(0) = ch.chisq(0);
    for (int i = 1; i <= s.npar; ++i) ch.parchimin(i) = s.p.par(i);
    ch.minimum_recorded = true;
  }

  if (outcome <= 0 || s.gparflag == 0) return;
  if (all) {
    if (s.p.nparfit == 0) return;
    for (int k = 1; k <= s.p.nparfit; ++k) {
      const int i = s.p.parfit(k);
      if (s.p.move(i) > 0.0) gparameter(i, st, s.p.incgg(i));
    }
    gparameter(0, st, s.incgchi);
    for (int k = 1; k <= s.p.nparfit; ++k) {
      const int i = s.p.parfit(k);
      ch.parmed(i) += s.p.par(i);
    }
  } else if (ch.ipar != 0) {
    const int i = ch.ipar;
    if (s.p.move(i) > 0.0) gparameter(i, st, s.p.incgg(i));
    gparameter(0, st, s.incgchi);
    ch.parmed(i) += s.p.par(i);
  }
}

// The starting parameters give a misfit that is not a finite number (NaN, or
// Infinity, which no step could ever leave either): name the functions that give it
// and stop before the chain.
[[noreturn]] void refuse_nan_start(const RunState& st, std::ostream& screen) {
  const bool nan = std::isnan(st.chain.chisq(0));
  std::string which;
  for (int i = 1; i <= st.setup.nfunc; ++i)
    if (!std::isfinite(st.chain.chisq(i))) which += " " + std::to_string(i);
  if (which.empty()) which = " (none alone: their sum)";
  rec::write_free(screen, {std::string(nan ? "ERROR: the misfit of the starting parameters is NaN (not a number);"
                                           : "ERROR: the misfit of the starting parameters is Infinity;") +
                           " function(s) giving it:" + which});
  rec::write_free(screen, {"Check the starting values and limits in the par file (for Poisson "
                           "data the model must stay positive). The chain is not run."});
  throw Stop{1, ""};
}

// The convergence test ended the chain early: say where and why.
void report_convergence(std::ostream& screen, int icycle, int ncycles, double rel) {
  static const rec::Format kLine(
      "('Chain stopped at cycle ',i0,' of ',i0,': the misfit rose by a relative ',es9.3,"
      "' since the last write step (convergence test, below 1.0E-03)')");
  rec::write(screen, kLine, {icycle, ncycles, rel});
}

}  // namespace

namespace detail {

bool is_write_step(int icycle, int nwrite) {
  if (nwrite <= 0) return false;
  const float q = static_cast<float>(icycle) / static_cast<float>(nwrite);
  return q == std::floor(q);
}

void adapt_moves(RunState& st) {
  FitSetup& s = st.setup;
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  const double target = s.varpar == 1 ? s.factor : s.factor / p.nparfit;
  for (int i = 1; i <= s.npar; ++i) {
    if (!(p.move(i) > 0.0)) continue;
    ch.paracc(i) = static_cast<double>(ch.noutpar(1, i) + ch.noutpar(2, i)) / s.nwrite;
    const bool al = p.logpar(i) == "al";
    if (!(p.logpar(i) == "a" || al) || s.T == 0.0) continue;
    double fac = 0.5;
    if (ch.noutpar(1, i) != 0 && ch.noutcome[1] != 0) {
      const double ratio = ch.paracc(i) / target;
      fac = ratio > 10.0 ? 10.0 : std::max(0.1, ratio);
    }
    p.move(i) = std::fabs(fac * p.move(i));
    if (al) {
      const double mag = std::fabs(p.par(i));
      if (p.move(i) > 0.5 * mag) p.move(i) = 0.5 * mag;
      if (mag / 100.0 > p.move(i)) p.move(i) = mag / 100.0;
    }
  }
}

}  // namespace detail

std::string chain_file_name(const RunState& st) {
  static const rec::Format kName("(a4,a12)");
  if (st.folder == kNoFolder) return "MMchain.dat";
  return rec::to_text(kName, {st.folder, "/MMchain.dat"});
}

void run_chain(RunState& st, Platform& pf) {
  static const rec::Format kTemperature("(a27,es15.5)");
  FitSetup& s = st.setup;
  ChainState& ch = st.chain;
  std::ostream& screen = pf.term.out();
  const int npar = s.npar;
  const int nwrite = s.nwrite;
  ItemList items;

  // A new chain starts a new write interval, a new temperature plateau and a new
  // run-time estimate.
  ch.noutcome = {0, 0, 0};
  ch.noutpar.fill(0);
  ch.ntemp = 1;
  ch.t1 = ch.t2 = ch.tpass = ch.testim = 0.0f;
  ch.icycle = 0;

  // The starting misfit decides every step that follows: a NaN or an infinite one
  // there would freeze the chain for good. Such a start is refused before any run
  // file is opened, naming the functions that give it; starting values the models
  // cannot evaluate are refused first with a message of their own.
  check_model_start(s, st.data, s.p.par, screen);
  compara(st, pf);
  if (!std::isfinite(ch.chisq(0))) refuse_nan_start(st, screen);

  std::ofstream chi, jump, move, chain;
  open_run_file(chi, s.chifile.str(), pf);
  open_run_file(jump, "jump.dat", pf);
  open_run_file(move, "move.dat", pf);
  const bool chain_file = s.gparflag == 2 || s.gparflag == 3;
  if (chain_file) open_run_file(chain, chain_file_name(st), pf);
  write_headers(st, chi, move, chain_file ? &chain : nullptr, items);

  const int slice = npar + 2;
  ChainNumbers numbers(ch, slice, s.ncycles, screen);
  chainstat_start(st, pf);

  for (int icycle = 1; icycle <= s.ncycles; ++icycle) {
    ch.icycle = icycle;
    changepar(st, pf, std::span<const float>(numbers.cycle(icycle), static_cast<std::size_t>(slice)));
    count_cycle(st);
    st.stats.cycle(icycle, s.p.par);
    if (s.gparflag == 2) write_chain_record(chain, st, items);

    // A Ctrl-C ends the chain at this cycle as if it had run its course: the cycle
    // becomes a write step, so every run file ends at the same cycle.
    const bool interrupted = interrupt_requested();
    if (!interrupted && !detail::is_write_step(icycle, nwrite)) continue;

    // 1. The run-time estimate from the processor time of the second interval.
    // Both cycles end with two lines of asterisks and an empty line.
    if (icycle == nwrite || icycle == 2 * nwrite) {
      if (icycle == nwrite) {
        ch.t1 = pf.clock.cpu_seconds();
      } else {
        ch.t2 = pf.clock.cpu_seconds();
        ch.tpass = ch.t2 - ch.t1;
        ch.testim = static_cast<float>(s.ncycles) * ch.tpass / static_cast<float>(nwrite);
        print_estimate(screen, ch.testim);
      }
      rec::write_free(screen, {kStars36});
      rec::write_free(screen, {kStars36});
      rec::write_free(screen, {});
    }
    // 2. Annealing: the temperature drops after `step` write intervals.
    if (s.anneal == 1 && ch.ntemp == s.step) {
      s.T -= s.incT;
      rec::write_free(screen, {kStars47});
      rec::write(screen, kTemperature, {"Changing Temperature to T=  ", s.T});
      rec::write_free(screen, {kStars47});
      ch.ntemp = 1;
    } else {
      ++ch.ntemp;
    }
    // 3.-5. The interval's chain record, a fresh misfit, the progress report.
    if (s.gparflag == 3) write_chain_record(chain, st, items);
    compara(st, pf);
    print_progress(screen, st, items);
    // 6.-8. Steps, run-file records, counters.
    detail::adapt_moves(st);
    write_interval_records(st, chi, jump, move, items);
    ch.noutpar.fill(0);
    ch.noutcome = {0, 0, 0};
    // 9. The result curves and the par file follow the chain.
    outwrite(st, pf, 0);
    outwrite(st, pf, 11);
    {
      InterruptsHeld held;  // a second Ctrl-C waits until the new par file is in place
      pfinwrite(st.parfile.trimmed(), st);
    }
    if (interrupted) {
      rec::write_free(screen, {"Interrupted (Ctrl-C): the chain ends at cycle", icycle});
      break;
    }
    // 10. Convergence: a small relative rise of the misfit ends the chain.
    if (s.interactive == 2 || s.interactive == 3) {
      const double rel = (ch.chisq(0) - ch.chiprev) / ch.chisq(0);
      ch.chiprev = ch.chisq(0);
      if (rel > 0.0 && rel < kConvergence) {
        report_convergence(screen, icycle, s.ncycles, rel);
        break;
      }
    } else {
      ch.chiprev = ch.chisq(0);
    }
  }

  numbers.finish();
  chi.close();
  if (chain_file) chain.close();
  move.close();
  jump.close();

  // A chain that never went downhill has recorded no minimum; the end of the run
  // would then report all-zero best parameters. Take the current state instead.
  if (!ch.minimum_recorded && ch.parchimin(0) == kNoMinimum) {
    ch.parchimin(0) = ch.chisq(0);
    for (int i = 1; i <= npar; ++i) ch.parchimin(i) = s.p.par(i);
  }
}

}  // namespace zarpel
