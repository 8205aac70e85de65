// The chain driver: the cycle loop and the work of every write step.
//
// Reads the configuration (st.setup), changes the parameters and their steps, the
// temperature when annealing and the chain state (st.chain); what is recorded of the
// chain (run files, histograms) is its observer's. The generator must have been started by the caller (the run sequence
// does it before every chain); chiprev, parchimin, paracc and parmed carry over from
// an earlier chain, so a continued chain goes on from them.
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "core/textrec.h"
#include "models/checks.h"
#include "sampler/chain_detail.h"
#include "sampler/sampler.h"
#include "sampler/space.h"
#include "sampler/tempering.h"

namespace zarpel {

namespace {

// The convergence threshold is the single-precision 0.001 users' runs were tuned with.
constexpr double kConvergence = static_cast<double>(0.001f);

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
      ch.rng.rluxut(ch.image);
    else
      next_chunk();
  }

  // The numbers of cycle c (c = 1, 2, ... in order).
  const float* cycle(int c) {
    const int nblock = ch_.nblock;
    if (c % nblock == 0) {
      finish();
      ch_.rng.rluxin(ch_.image, screen_);
      ch_.rng.ranlux(ch_.rvec.data(), nblock * slice_);
      ch_.rng.rluxut(ch_.image);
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
    if (done_ > 0) ch_.rng.rluxin(ch_.image, screen_);
    ch_.rng.ranlux(ch_.rvec.data(), n * slice_);
    ch_.rng.rluxut(ch_.image);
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

void print_progress(std::ostream& screen, const RunChain& st, rec::ItemList& items) {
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
  // Shares of the cycles the interval ran (fewer than nwrite when a Ctrl-C cut it).
  const int ran = interval_cycles(ch);
  rec::write(screen, kPercent,
             {"no change, chidown, chiup:  ", 100.0 * ch.noutcome[0] / ran,
              100.0 * ch.noutcome[1] / ran, 100.0 * ch.noutcome[2] / ran});
  rec::write_free(screen, {});
}

// At a terminal the progress is one line rewritten in place at every write step
// instead of the lines above: percent done, cycles per second of processor time,
// acceptance in the write interval, current and lowest misfit, time left (h:mm:ss).
// Another message during the chain first ends the line (end_line).
class ProgressLine {
 public:
  ProgressLine(std::ostream& screen, Clock& clock) : screen_(screen), clock_(clock), t0_(clock.cpu_seconds()) {}

  void update(const RunChain& st) {
    const ChainState& ch = st.chain;
    const int ncycles = st.setup.ncycles;
    const double elapsed = static_cast<double>(clock_.cpu_seconds() - t0_);
    const double rate = elapsed > 0.0 ? ch.icycle / elapsed : 0.0;
    char left[32] = "-:--:--";
    if (rate > 0.0) {
      const long long s = std::llround((ncycles - ch.icycle) / rate);
      std::snprintf(left, sizeof left, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    char rate_text[32] = "-";
    if (rate > 0.0) std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
    const double acc = 100.0 * (ch.noutcome[1] + ch.noutcome[2]) / interval_cycles(ch);
    const double low = ch.parchimin(0) < kNoMinimum ? ch.parchimin(0) : ch.chisq(0);
    char line[192];
    std::snprintf(line, sizeof line, "%5.1f%% %7s cyc/s acc %4.1f%% chisq %.5g (min %.5g) left %s",
                  100.0 * ch.icycle / (ncycles > 0 ? ncycles : 1), rate_text, acc, ch.chisq(0), low, left);
    screen_ << '\r' << line << "\x1b[K" << std::flush;
    open_ = true;
  }

  void end_line() {
    if (open_) screen_ << '\n';
    open_ = false;
  }

 private:
  std::ostream& screen_;
  Clock& clock_;
  float t0_;
  bool open_ = false;
};

// One cycle's bookkeeping after the step: per-parameter outcomes and the lowest
// misfit. In all-parameters mode, and after a joint step of correlated steps, every
// fitted parameter counts as moved.
void count_cycle(RunChain& st) {
  FitSetup& s = st.setup;
  ChainState& ch = st.chain;
  const int outcome = ch.outcome;
  if (s.varpar == 1 || ch.moved_all) {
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
}

// The starting parameters give a misfit that is not a finite number: name the
// functions that give it and stop before the chain. A NaN would freeze the chain in
// "no change" for good; an infinite misfit (a model value too large to square, a
// Poisson count where the model is not positive) accepts every step that is finite,
// whatever it costs, and the minimum, the evidence and the criteria become Infinity.
Stop bad_start_stop(const RunChain& st) {
  const bool nan = std::isnan(st.chain.chisq(0));
  std::string which;
  for (int i = 1; i <= st.setup.nfunc; ++i) {
    const double c = st.chain.chisq(i);
    if (nan ? std::isnan(c) : std::isinf(c)) which += " " + std::to_string(i);
  }
  if (which.empty()) which = " (none alone: their sum)";
  if (nan)
    return Stop{1, rec::free_text({"ERROR: the misfit of the starting parameters is NaN (not a number);"
                                   " function(s) giving it:" + which}) +
                       rec::free_text({"Check the starting values and limits in the par file (for Poisson "
                                       "data the model must stay positive). The chain is not run."})};
  return Stop{1, rec::free_text({"ERROR: the misfit of the starting parameters is infinite;"
                                 " function(s) giving it:" + which}) +
                     rec::free_text({"Check the starting values and limits in the par file: a model value "
                                     "too large (or a logarithm of zero) gives it, and for Poisson data a model "
                                     "value that is negative, or zero where a count was seen. The chain is not "
                                     "run."})};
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

bool is_write_step(int icycle, int nwrite) { return nwrite > 0 && icycle % nwrite == 0; }

double annealed(double T, double Tfn, double incT) {
  const double step = std::fabs(incT);
  if (T > Tfn) return std::max(T - step, Tfn);
  if (T < Tfn) return std::min(T + step, Tfn);
  return T;
}

void adapt_moves(RunChain& st) {
  FitSetup& s = st.setup;
  ParameterTable& p = s.p;
  ChainState& ch = st.chain;
  const double target = s.varpar == 1 ? s.factor : s.factor / p.nparfit;
  for (int i = 1; i <= s.npar; ++i) {
    if (!(p.move(i) > 0.0)) continue;
    ch.paracc(i) = static_cast<double>(ch.noutpar(1, i) + ch.noutpar(2, i)) / interval_cycles(ch);
    // Correlated steps learn their own scales; the par file's steps only start them.
    if (correlated_mode(s)) continue;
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
    // A step wider than the range the value may take only lands outside it: a
    // parameter that hardly changes the misfit would otherwise grow its step tenfold
    // at every write step without end.
    const Range lim = kept_limits(s, i);
    const double range = lim.hi - lim.lo;
    if (range > 0.0 && p.move(i) > range) p.move(i) = range;
  }
}

}  // namespace detail

void run_chain(RunChain& st, Platform& pf, ChainObserver& observer) {
  static const rec::Format kTemperature("(a27,es15.5)");
  FitSetup& s = st.setup;
  ChainState& ch = st.chain;
  std::ostream& screen = pf.term.out();
  const int npar = s.npar;
  const int nwrite = s.nwrite;
  rec::ItemList items;

  // A new chain starts a new write interval, a new temperature plateau and a new
  // run-time estimate.
  ch.noutcome = {0, 0, 0};
  ch.noutpar.fill(0);
  ch.ntemp = 1;
  ch.t1 = ch.t2 = ch.tpass = ch.testim = 0.0f;
  ch.icycle = 0;
  ch.stones = ChainState::SteppingStones{};

  // The starting misfit decides every step that follows: a NaN or an infinite one
  // there would make every figure of the run meaningless. Such a start is refused
  // before any run file is opened, naming the functions that give it; starting values
  // the models cannot evaluate are refused first with a message of their own.
  check_model_start(s, st.data, s.p.par);
  compara(st, pf);
  if (!std::isfinite(ch.chisq(0))) throw bad_start_stop(st);

  observer.start();
  ch.moved_all = false;
  if (correlated_mode(s)) correlated_start(st);
  // Parallel tempering: the rungs above this chain, stepped after it every cycle.
  std::optional<Ladder> ladder;
  if (s.varpar == 3) {
    ladder.emplace(st, pf);
    ladder->report_start(screen);
  }
  const int burnin = static_cast<int>(kBurnFraction * std::max(0, s.ncycles));
  // A person at a terminal gets one progress line; a log or a pipe the lines above.
  std::optional<ProgressLine> progress;
  if (pf.term.is_terminal()) progress.emplace(screen, pf.clock);
  const int slice = npar + 2;
  ChainNumbers numbers(ch, slice, s.ncycles, screen);

  // Counted in a wider integer, so a chain of the largest cycle count an int holds
  // ends without the counter overflowing.
  for (long long cycle = 1; cycle <= s.ncycles; ++cycle) {
    const int icycle = static_cast<int>(cycle);
    ch.icycle = icycle;
    changepar(st, pf, std::span<const float>(numbers.cycle(icycle), static_cast<std::size_t>(slice)));
    if (ladder) ladder->cycle(st, icycle);
    count_cycle(st);
    if (correlated_mode(s)) correlated_learn(st, icycle, screen);
    if (ladder && icycle == burnin) {
      if (progress) progress->end_line();
      ladder->report(screen, "after the burn-in");
    }
    observer.cycle();

    // A Ctrl-C ends the chain at this cycle as if it had run its course: the cycle
    // becomes a write step, so every run file ends at the same cycle.
    const bool interrupted = interrupt_requested();
    if (!interrupted && !detail::is_write_step(icycle, nwrite)) continue;

    // 1. The run-time estimate from the processor time of the second interval.
    // Both cycles end with two lines of asterisks and an empty line.
    if (cycle == nwrite || cycle == 2LL * nwrite) {
      if (icycle == nwrite) {
        ch.t1 = pf.clock.cpu_seconds();
      } else {
        ch.t2 = pf.clock.cpu_seconds();
        ch.tpass = ch.t2 - ch.t1;
        ch.testim = static_cast<float>(s.ncycles) * ch.tpass / static_cast<float>(nwrite);
        if (!progress) print_estimate(screen, ch.testim);
      }
      if (!progress) {
        rec::write_free(screen, {kStars36});
        rec::write_free(screen, {kStars36});
        rec::write_free(screen, {});
      }
    }
    // 2. Annealing: the temperature moves by incT towards Tfn after `step` write
    // intervals, and stops there. The schedule's last plateau ends with the chain, so
    // the last change would otherwise take T one step past Tfn (below 0 for a schedule
    // ending near 0): a continued chain, or a rerun from the written par file, would
    // then accept no uphill move.
    if (s.anneal == 1 && ch.ntemp == s.step) {
      const double t = detail::annealed(s.T, s.Tfn, s.incT);
      if (t != s.T) {
        s.T = t;
        if (progress) progress->end_line();
        rec::write_free(screen, {kStars47});
        rec::write(screen, kTemperature, {"Changing Temperature to T=  ", s.T});
        rec::write_free(screen, {kStars47});
      }
      ch.ntemp = 1;
    } else {
      ++ch.ntemp;
    }
    // 3.-5. The interval's chain record, a fresh misfit, the progress report.
    observer.interval_end();
    compara(st, pf);
    if (progress)
      progress->update(st);
    else
      print_progress(screen, st, items);
    // 6.-8. Steps, run-file records, counters.
    detail::adapt_moves(st);
    // The run-file records, the result curves and the par file follow the chain.
    observer.write_step();
    ch.noutpar.fill(0);
    ch.noutcome = {0, 0, 0};
    if (interrupted) {
      if (progress) progress->end_line();
      const int sig = stop_signal();
      rec::write_free(screen, {sig == 0           ? "Interrupted (Ctrl-C): the chain ends at cycle"
                               : sig == SIGHUP ? "Stopped (SIGHUP): the chain ends at cycle"
                                               : "Stopped (SIGTERM): the chain ends at cycle",
                               icycle});
      break;
    }
    // 10. Convergence: a small relative rise of the misfit ends the chain.
    if (s.interactive == 2 || s.interactive == 3) {
      const double rel = (ch.chisq(0) - ch.chiprev) / ch.chisq(0);
      ch.chiprev = ch.chisq(0);
      if (rel > 0.0 && rel < kConvergence) {
        if (progress) progress->end_line();
        report_convergence(screen, icycle, s.ncycles, rel);
        break;
      }
    } else {
      ch.chiprev = ch.chisq(0);
    }
  }

  if (progress) progress->end_line();
  if (ladder) {
    ladder->report(screen, "at the end");
    ch.stones = ChainState::SteppingStones{};
    ch.stones.rungs = ladder->rungs();
    ch.stones.made = ladder->stepping_stones(ch.stones.lnz, ch.stones.se);
  }
  numbers.finish();
  observer.finish();

  // A chain that never went downhill has recorded no minimum; the end of the run
  // would then report all-zero best parameters. Take the current state instead.
  if (!ch.minimum_recorded && ch.parchimin(0) == kNoMinimum) {
    ch.parchimin(0) = ch.chisq(0);
    for (int i = 1; i <= npar; ++i) ch.parchimin(i) = s.p.par(i);
  }
}

}  // namespace zarpel
