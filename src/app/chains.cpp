// Several chains of one fit at once (ZARPEL --chains K): each chain runs on a full copy
// of the run state, with its own random stream and its own run files in a folder of
// its own, on as many threads as the machine has cores; the end of the run then has
// them all together.
//
// Nothing a chain changes is shared: the configuration, the loaded data, the model
// caches, the chain state, the histograms and the statistics are the chain's copy; its
// screen is a file in its folder; its clock reads the process clock under a lock. The
// only thing the chains read in common is the Ctrl-C request, which ends all of them
// at their current cycle. Which thread runs which chain, and in what order they
// finish, changes nothing: chain k always draws from the stream of its seed, and the
// chains are put together in their order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/outfiles.h"
#include "core/textrec.h"
#include "output/output.h"

namespace zarpel {

namespace {

// Chain k's seeds lie this far apart (a prime), so that no stream of one chain's
// ladder of tempering (seeds the chain's own plus 7919 times the rung, at most 32
// rungs) ever meets a stream of another chain.
constexpr long long kChainSeedStride = 1000003;

// The screen of one chain: its file; the keyboard gives an empty line (nobody is
// there to answer, as for the rungs of a ladder).
class ChainTerminal final : public Terminal {
 public:
  explicit ChainTerminal(std::ostream& screen) : screen_(screen) {}
  std::ostream& out() override { return screen_; }
  bool read_line(std::string& line) override {
    line.clear();
    return true;
  }

 private:
  std::ostream& screen_;
};

// The run's clock, read by one chain at a time.
class LockedClock final : public Clock {
 public:
  explicit LockedClock(Clock& clock) : clock_(clock) {}
  float cpu_seconds() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return clock_.cpu_seconds();
  }

 private:
  Clock& clock_;
  std::mutex mutex_;
};

// One chain: its copy of the run state, its screen, its platform and how it ended.
struct Chain {
  int k = 0;
  std::string dir;  // its folder, ending in a slash
  std::unique_ptr<RunState> st;
  std::ofstream screen_file;
  std::unique_ptr<ChainTerminal> term;
  std::unique_ptr<Platform> pf;
  std::atomic<int> done{0};  // the cycle of its last write step
  std::atomic<bool> finished{false};
  std::optional<Stop> stop;
  std::string error;  // an internal error's text
};

void run_one(Chain& c) {
  try {
    ChainState& ch = c.st->chain;
    ch.rng.rluxgo(kLuxury, c.st->seed, 0, 0, c.pf->term.out());
    run_chain_in_folder(*c.st, *c.pf, c.dir, c.done);
    ch.stream_saved = true;
  } catch (const Stop& s) {
    c.stop = s;
  } catch (const std::exception& e) {
    c.error = e.what();
  } catch (...) {
    c.error = "unknown";
  }
  // A chain that failed ends the others at their current cycle too.
  if (c.stop || !c.error.empty()) request_interrupt();
  c.finished = true;
}

// The histograms of `from` added to those of `into`.
void add_histograms(PosteriorHistograms& into, const PosteriorHistograms& from) {
  // The bin tables hold the rows of the parameters the par file has.
  into.gpar.reserve_rows(from.gpar.rows_hi());
  into.chipar.reserve_rows(from.chipar.rows_hi());
  for (int i = 1; i <= kMaxPar; ++i) {
    into.ngpar(i) += from.ngpar(i);
    into.minigpar(i) = std::min(into.minigpar(i), from.minigpar(i));
    into.maxigpar(i) = std::max(into.maxigpar(i), from.maxigpar(i));
    if (i > from.gpar.rows_hi()) continue;
    for (int b = 1; b <= kNBins; ++b) {
      into.gpar(i, b) += from.gpar(i, b);
      into.chipar(i, b) += from.chipar(i, b);
    }
  }
  for (int j = 1; j <= 2; ++j)
    for (int b = 1; b <= kNBins; ++b) into.gchi(j, b) += from.gchi(j, b);
  into.maxigchi = std::max(into.maxigchi, from.maxigchi);
  into.ngchi += from.ngchi;
}

// The chains together in the run state, in their order: the first chain's state and
// steps, the lowest misfit any chain met (the first of equal ones), the histograms and
// the sums of all, the statistics pooled, and ln Z by stepping stones as the mean of
// the chains' estimates.
void put_together(RunState& st, const std::vector<std::unique_ptr<Chain>>& chains) {
  const RunState& first = *chains.front()->st;
  st.setup = first.setup;
  st.chain = first.chain;
  ChainState& ch = st.chain;
  PosteriorHistograms hist = st.hist;
  std::vector<const ChainStats*> stats;
  ch.parmed.fill(0.0);
  double stones_lnz = 0.0, stones_var = 0.0;
  bool stones = true;
  for (const auto& c : chains) {
    const ChainState& cc = c->st->chain;
    if (cc.parchimin(0) < ch.parchimin(0)) ch.parchimin = cc.parchimin;
    ch.minimum_recorded = ch.minimum_recorded || cc.minimum_recorded;
    for (int i = 1; i <= kMaxPar; ++i) ch.parmed(i) += cc.parmed(i) / static_cast<double>(chains.size());
    add_histograms(hist, c->st->hist);
    stats.push_back(&c->st->stats);
    stones = stones && cc.stones.made;
    stones_lnz += cc.stones.lnz;
    stones_var += cc.stones.se * cc.stones.se;
  }
  st.hist = hist;
  st.stats = ChainStats::pooled(stats);
  const double n = static_cast<double>(chains.size());
  ch.stones.made = stones;
  ch.stones.lnz = stones_lnz / n;
  ch.stones.se = std::sqrt(stones_var) / n;
}

// The lines of a chain's screen file that warn (WARNING, DANGER, PROBLEM): the main
// screen counts them, so none goes unseen.
int warning_lines(const std::string& name) {
  std::ifstream in(name);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("WARNING") != std::string::npos || line.find("DANGER") != std::string::npos ||
        line.find("PROBLEM") != std::string::npos)
      ++n;
  return n;
}

// One line rewritten in place at a terminal while the chains run: how far each is.
void show_progress(std::ostream& screen, const std::vector<std::unique_ptr<Chain>>& chains, int ncycles) {
  std::string line = "chains:";
  for (const auto& c : chains) {
    char cell[32];
    std::snprintf(cell, sizeof cell, " %d %3.0f%%", c->k,
                  100.0 * c->done.load(std::memory_order_relaxed) / (ncycles > 0 ? ncycles : 1));
    line += cell;
  }
  screen << '\r' << line << "\x1b[K" << std::flush;
}

}  // namespace

int chain_seed(int seed, int k) {
  const long long s = (static_cast<long long>(seed) + kChainSeedStride * (k - 1)) % 2147483647LL;
  return static_cast<int>(s > 0 ? s : s + 2147483646LL);
}

void run_chains(RunState& st, Platform& pf, int nchains) {
  std::ostream& screen = pf.term.out();
  clear_interrupt();  // a Ctrl-C typed before the chains does not end them
  write_initial_curves(st, pf);

  LockedClock clock(pf.clock);
  std::vector<std::unique_ptr<Chain>> chains;
  for (int k = 1; k <= nchains; ++k) {
    auto c = std::make_unique<Chain>();
    c->k = k;
    c->dir = chain_folder_name(st.folder, k);
    std::error_code ec;
    std::filesystem::create_directories(c->dir, ec);
    if (ec) throw error_stop("Cannot create the folder " + c->dir + " of chain " + std::to_string(k) + ": " +
                             ec.message());
    const std::string screen_name = c->dir + "screen.txt";
    c->screen_file.open(screen_name, std::ios::out | std::ios::trunc);
    if (!c->screen_file) throw error_stop("Cannot create the run file: " + screen_name);
    c->st = std::make_unique<RunState>(st);
    c->st->seed = chain_seed(st.seed, k);
    c->st->provenance += ", chain " + std::to_string(k) + " of " + std::to_string(nchains) + " (seed " +
                         std::to_string(c->st->seed) + ")";
    c->term = std::make_unique<ChainTerminal>(c->screen_file);
    c->pf = std::make_unique<Platform>(Platform{*c->term, pf.launcher, clock, pf.display, pf.editor, false,
                                                pf.seed_variable, pf.gnuterm, pf.gnuplot_terminals,
                                                pf.picture_format});
    chains.push_back(std::move(c));
  }

  std::string base = chain_folder_name(st.folder, 0);
  base.replace(base.size() - 2, 1, "<k>");  // chain<k>/
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min<unsigned>(cores, static_cast<unsigned>(nchains)));
  rec::write_free(screen, {"Running " + std::to_string(nchains) + " chains on " + std::to_string(threads) +
                           (threads == 1 ? " core" : " cores") + "; the run files of chain k are in " +
                           base + ", its screen in " + base + "screen.txt"});
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  {
    // The threads start with Ctrl-C, SIGTERM and SIGHUP held back, so the signals go
    // to this thread alone (it only waits); the request they make reaches every chain.
    InterruptsHeld held;
    for (int t = 0; t < threads; ++t) {
      try {
        workers.emplace_back([&chains, &next] {
          for (int k = next++; k < static_cast<int>(chains.size()); k = next++)
            run_one(*chains[static_cast<std::size_t>(k)]);
        });
      } catch (const std::system_error&) {
        // No more threads to be had: those running take every chain in turn.
        if (workers.empty()) throw;
        break;
      }
    }
  }
  if (pf.term.is_terminal()) {
    // Shows how far the chains are until all are done.
    for (;;) {
      bool all = true;
      for (const auto& c : chains) all = all && c->finished.load();
      show_progress(screen, chains, st.setup.ncycles);
      if (all || interrupt_requested()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    screen << '\n';
  }
  for (std::thread& w : workers) w.join();

  // A chain that failed stops the run with its message, the first in chain order.
  for (const auto& c : chains) {
    if (c->stop) {
      c->screen_file.flush();
      rec::write_free(screen, {"Chain " + std::to_string(c->k) + " (its screen in " + c->dir + "screen.txt):"});
      throw *c->stop;
    }
    if (!c->error.empty()) throw std::runtime_error("chain " + std::to_string(c->k) + ": " + c->error);
  }
  for (const auto& c : chains) {
    const std::string name = c->dir + "screen.txt";
    close_checked(c->screen_file, name);
    const ChainState& ch = c->st->chain;
    const int warnings = warning_lines(name);
    rec::write_free(screen, {"Chain " + std::to_string(c->k) + " (seed " + std::to_string(c->st->seed) + "): " +
                                 std::to_string(c->st->stats.last()) + " cycles, lowest misfit",
                             ch.parchimin(0)});
    if (warnings > 0)
      rec::write_free(screen, {"  and " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                               " in " + name});
  }
  put_together(st, chains);
}

}  // namespace zarpel
