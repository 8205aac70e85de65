// The run sequence: banner, par file name, then the phases of one fit in a fixed
// order, with the two points at which a run is entered again:
//   A  after an edit of the par file (or the console's reload): reset, read again;
//   B  from the console's continue: restart the generator, rerun the chain.
#include <charconv>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/outfiles.h"
#include "core/textrec.h"
#include "core/tools.h"
#include "input/input.h"
#include "models/checks.h"
#include "models/models.h"
#include "models/rotseries.h"
#include "models/structure.h"
#include "output/output.h"
#include "posterior/evidence.h"
#include "posterior/rhat.h"

namespace zarpel {

namespace {

void banner(std::ostream& out) {
  // Block letters of the program's name, framed 50 columns wide.
  static const char* const kLetters[5] = {
      "ZZZZZ  AAA  RRRR  PPPP  EEEEE L    ",
      "   Z  A   A R   R P   P E     L    ",
      "  Z   AAAAA RRRR  PPPP  EEEE  L    ",
      " Z    A   A R  R  P     E     L    ",
      "ZZZZZ A   A R   R P     EEEEE LLLLL",
  };
  const std::string stars(50, '*');
  const std::string framed_blank = "*" + std::string(48, ' ') + "*";
  rec::write_free(out, {stars});
  rec::write_free(out, {framed_blank});
  for (const char* l : kLetters) {
    std::string line = "*" + std::string(6, ' ') + l;
    line += std::string(49 - line.size(), ' ') + "*";
    rec::write_free(out, {line});
  }
  rec::write_free(out, {framed_blank});
  rec::write_free(out, {stars});
  rec::write_free(out, {});
  // The capacity of the data tables, grouped by thousands as the banner always wrote it.
  const std::string thousands = std::to_string(kMaxData % 1000 + 1000).substr(1);
  rec::write_free(out, {"    (Max. Number of points for data file: " + std::to_string(kMaxData / 1000) + " " +
                            thousands + ")"});
  for (int j = 0; j < 4; ++j) rec::write_free(out, {});
}

// A par file must be a regular file the program can read (a folder is not one). A
// name holding a NUL byte names no file: the system would see only its part before
// the NUL, and the par file rewrites would go to another name.
bool readable_file(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path p{std::string(name)};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  std::ifstream in(p);
  return static_cast<bool>(in);
}

// Finds the par file: the single command-line argument, or the prompt and its
// shortcuts, until a file of that name exists.
void find_parfile(RunState& st, Platform& pf, const std::vector<std::string>& args) {
  std::ostream& out = pf.term.out();
  bool prompt = args.size() != 2;
  // Names are used whole, whatever their length.
  if (!prompt) {
    const Name<40> arg = args[1];
    st.parfile = arg.trimmed();
    if ((arg[0] == 't' || arg[0] == 'T') && folder_in_working_folder(arg.full().substr(0, 4)))
      st.folder = arg.full().substr(0, 4);
    if (st.parfile == "p") st.parfile = "pfin.par";
  }
  for (;;) {
    if (prompt) {
      rec::write_free(out, {"Enter Parameter file:"});
      // The first word of the line, slashes kept: a path typed here is a path.
      st.parfile = read_keyboard_word(pf, "the par file name");
      if (st.parfile == "hf") help(out, st.parfile.full());
      if (st.parfile == "ra") st.parfile = "prota.par";
      if (st.parfile == "r") st.parfile = "prot.par";
      if (st.parfile == "p") st.parfile = "pfin.par";
    }
    if (readable_file(st.parfile.trimmed())) break;
    if (st.parfile.trimmed().find('\0') != std::string_view::npos)
      rec::write_free(out, {"A file name cannot hold a NUL byte!"});
    else
      rec::write_free(out, {"The file does not exist!"});
    prompt = true;
  }
  rec::write_free(out, {"You will work with parameter file ", st.parfile});
  rec::write_free(out, {});
  rec::write_free(out, {});
}

// The starting configuration goes to pini.par, inside the folder when its name
// begins with a lowercase t.
void write_pini(RunState& st) { pfinwrite(pini_file_name(st.folder), st); }

void internal_error(Platform& pf, std::string_view what) {
  pf.term.out().flush();
  rec::write_free(pf.term.out(),
                  {"ZARPEL: internal error (" + std::string(what) + "); the run is stopped."});
  pf.term.out().flush();
}

#ifndef ZARPEL_VERSION
#define ZARPEL_VERSION "unknown"
#endif

// What the command line asks for. Options come first or anywhere; what is left is
// the program's name and the par file name (one argument; none, or two or more, and
// the program prompts).
struct CommandLine {
  enum class Do { run, help, version, models, rhat, compare, refuse } what = Do::run;
  std::vector<std::string> args;   // the program's name and the arguments that are not options
  std::vector<std::string> files;  // the chain files of --rhat, the output files of --compare
  int seed = kSeed;
  std::string seed_from;  // where a seed other than the fixed one came from
  std::string error;      // why the command line is refused
  int model = 0;          // --models N: the model to show (0: the list)
  int chains = 0;         // --chains K: K chains at once (0: one chain, as always)
  bool corner = false;    // --corner: the corner picture at the end of the run
};

// The date and time now, "2024-05-01 12:34:56", for the provenance line.
std::string local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm));
}

// The number of chains of --chains: a whole number from 1 to kMaxChains.
bool parse_chains(std::string_view text, int& k) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > kMaxChains) return false;
  k = v;
  return true;
}

// Whether a word after --chains is its number (or a try at one) rather than the par
// file or another option: it starts with a digit, or a sign and a digit.
bool chains_number(std::string_view w) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (w.empty()) return false;
  if (digit(w[0])) return true;
  return w.size() > 1 && (w[0] == '-' || w[0] == '+') && digit(w[1]);
}

// A seed of the generator: a whole number from 1 to 2147483647.
bool parse_seed(std::string_view text, int& seed) {
  long long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > 2147483647LL) return false;
  seed = static_cast<int>(v);
  return true;
}

CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& seed_variable) {
  CommandLine c;
  c.args.push_back(args.empty() ? "ZARPEL" : args[0]);
  bool seed_given = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      c.what = CommandLine::Do::help;
      return c;
    }
    if (a == "--version") {
      c.what = CommandLine::Do::version;
      return c;
    }
    if (a == "--models") {
      c.what = CommandLine::Do::models;
      if (i + 1 < args.size()) {
        const std::string& n = args[i + 1];
        int v = 0;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
        if (r.ec != std::errc() || r.ptr != n.data() + n.size() || !listed_model(v)) {
          c.what = CommandLine::Do::refuse;
          c.error = "--models N: there is no model " + n + "; ZARPEL --models lists them";
          return c;
        }
        c.model = v;
      }
      return c;
    }
    if (a == "--rhat") {
      c.what = CommandLine::Do::rhat;
      c.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return c;
    }
    if (a == "--compare") {
      c.what = CommandLine::Do::compare;
      c.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return c;
    }
    if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
      std::string value;
      if (a == "--seed") {
        if (i + 1 < args.size()) value = args[++i];
      } else {
        value = a.substr(7);
      }
      if (!parse_seed(value, c.seed)) {
        c.what = CommandLine::Do::refuse;
        c.error = "--seed needs a whole number from 1 to 2147483647" +
                  (value.empty() ? std::string() : ", not " + value);
        return c;
      }
      c.seed_from = "--seed";
      seed_given = true;
      continue;
    }
    if (a == "--chains" || a.rfind("--chains=", 0) == 0) {
      // Without a number, four chains.
      std::string value = "4";
      if (a != "--chains")
        value = a.substr(9);
      else if (i + 1 < args.size() && chains_number(args[i + 1]))
        value = args[++i];
      if (!parse_chains(value, c.chains)) {
        c.what = CommandLine::Do::refuse;
        c.error = "--chains K needs a whole number of chains from 1 to " + std::to_string(kMaxChains) +
                  (value.empty() ? std::string() : ", not " + value);
        return c;
      }
      continue;
    }
    if (a == "--corner") {
      c.corner = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      c.what = CommandLine::Do::refuse;
      c.error = "unknown option " + a;
      return c;
    }
    c.args.push_back(a);
  }
  if (!seed_given && !seed_variable.empty()) {
    if (!parse_seed(seed_variable, c.seed)) {
      c.what = CommandLine::Do::refuse;
      c.error = "ZARPEL_SEED must be a whole number from 1 to 2147483647, not " + seed_variable;
      return c;
    }
    c.seed_from = "ZARPEL_SEED";
  }
  return c;
}

void usage(std::ostream& out) {
  out << "ZARPEL " << ZARPEL_VERSION
      << ": Bayesian fitting of model curves to measured data by Markov-chain Monte Carlo.\n"
         "\n"
         "Usage: ZARPEL [--seed N] [--chains [K]] [PARFILE]\n"
         "       ZARPEL --models [N]\n"
         "       ZARPEL --rhat CHAINFILE CHAINFILE...\n"
         "       ZARPEL --compare OUTFILE OUTFILE...\n"
         "  PARFILE     the par file that describes the fit: data files, models, parameters\n"
         "              and the options of the run. Without it ZARPEL asks for one.\n"
         "  --seed N    start the random generator from seed N (1 to 2147483647) instead of\n"
         "              the fixed seed, e.g. for several chains of one fit; the variable\n"
         "              ZARPEL_SEED does the same for scripts (--seed wins)\n"
         "  --chains [K] run K chains of the fit at once (4 without K; 1 to 64), on all\n"
         "              cores, each from its own random stream of the seed (chain 1 is the\n"
         "              chain a run without --chains makes); each keeps its run files\n"
         "              and its screen in chain1/ ... chainK/ (inside the output folder\n"
         "              when there is one), the par file stays as it is, and the end of the\n"
         "              run has all chains together, with the R-hat across them and their\n"
         "              combined ESS. A par file whose name starts with a digit goes first.\n"
         "  --corner    draw the corner picture of the chain at the end of the run (a par\n"
         "              file that generates its plot scripts, plt 1, and writes the chain\n"
         "              file, gpar 2 or 3); the console's corner draws it at any time\n"
         "  --rhat F... R-hat across the chain files (MMchain.dat, par option gpar 2 or 3)\n"
         "              of runs of one fit with different seeds, next to each chain's own\n"
         "  --compare F...\n"
         "              ln Z, Bayes factors and model probabilities (equal prior odds) of\n"
         "              the output files of finished runs of different models on the same data\n"
         "  --models [N] list the model numbers with one line each and exit; with N,\n"
         "              show model N: its formula and its parameters with their units\n"
         "  --help      show this text and exit\n"
         "  --version   show the version and exit\n"
         "\n"
         "Exit status: 0 the run ran all its cycles and wrote its results; 1 an error\n"
         "stopped it (a par file or data file that cannot be read, a file that cannot be\n"
         "written, a missing file, a value outside its limits you chose not to edit, the\n"
         "keyboard input ended at the console, ...); 2 the command line was wrong; 130\n"
         "Ctrl-C stopped the run before its last cycle, or two Ctrl-C ended the console,\n"
         "and the results of the cycles that ran were written (a second Ctrl-C during a\n"
         "chain or the end of a run without the console ends the program at once, without\n"
         "them); 143 or 129 SIGTERM or SIGHUP stopped it and the results were written (a\n"
         "third such signal ends the program at once, killed by it, without them).\n"
         "\n"
         "Names in the par file are relative to the working folder. The par file format\n"
         "is described line by line in examples/README.md of the ZARPEL sources, next to\n"
         "example fits to start from.\n";
}

// The exit status of a run that wrote its results: 128 + the signal's number after a
// SIGTERM or SIGHUP, 130 after Ctrl-C ended the chain of a batch run early or ended
// the console, 1 when the console met the end of its keyboard input, else 0 (the run
// ran all its cycles).
int end_status(Platform& pf, bool keyboard_ended, bool chain_cut) {
  if (const int sig = stop_signal()) {
    rec::write_free(pf.term.out(), {"Stopped by " + std::string(sig == SIGHUP ? "SIGHUP" : "SIGTERM") +
                                        ": the run was finished; exit status " +
                                        std::to_string(128 + sig)});
    return 128 + sig;
  }
  if (chain_cut || console_left_by_ctrl_c()) {
    rec::write_free(pf.term.out(), {std::string(chain_cut ? "Stopped by Ctrl-C before the last cycle"
                                                          : "Stopped by Ctrl-C at the console") +
                                    ": the run was finished with its results; exit status 130"});
    return 130;
  }
  return keyboard_ended ? 1 : 0;
}

}  // namespace

std::vector<OutFile> with_chain_outputs(const RunState& st, const std::vector<OutFile>& outputs, int nchains) {
  std::vector<OutFile> v = outputs;
  if (nchains <= 0) return v;
  const std::vector<OutFile> own = run_outputs(st);
  for (int k = 1; k <= nchains; ++k) {
    const std::string dir = chain_folder_name(st.folder, k), of = " of chain " + std::to_string(k);
    v.push_back({"the screen" + of, dir + "screen.txt"});
    v.push_back({"the par file" + of, dir + std::filesystem::path(std::string(st.parfile.trimmed())).filename().string(), true});
    for (const OutFile& o : own)
      v.push_back({o.what + of, dir + std::filesystem::path(o.name).filename().string(), o.par_file, o.group});
  }
  return v;
}

std::vector<OutFile> declared_outputs(const RunState& st) {
  std::vector<OutFile> v = run_outputs(st);
  declare_picture_outputs(st, v);
  declare_corner_outputs(st, v);
  declare_eisf_outputs(st, v);
  return v;
}

void reset_run_state(RunState& st) {
  ChainState& c = st.chain;
  c.parchimin(0) = kNoMinimum;
  c.minimum_recorded = false;
  c.noutcome = {0, 0, 0};
  c.noutpar.fill(0);
  c.paracc.fill(0.0);
  c.parmed.fill(0.0);
  c.chiprev = kNoMinimum;
  c.ntemp = 1;
  c.stream_saved = false;  // a chain from the par file starts the generator from its seed
  st.setup.nfunfit = 0;
  st.setup.nomout_failed.fill(false);
  st.console.printop = 0;
  st.console.keep_edited_output = false;
  PosteriorHistograms& h = st.hist;
  h.gpar.fill(0);
  h.chipar.fill(0.0);
  h.gchi.fill(0);
  h.ngpar.fill(0);
  h.minigpar.fill(1000000);
  h.maxigpar.fill(0);
  h.maxigchi = 0;
  h.ngchi = 0;
  h.computed = false;
  st.cache.diel.gtau_reported = false;  // "PROBLEM IN gTAU" once per run
}

// Re-entry point B: the generator starts from the seed for the first chain after the
// par file was read, and a continued chain ("c") takes the stream up where the chain
// before it left it (the state saved after its last fill; what the console drew in
// between does not count), so it draws new numbers instead of replaying the old ones.
// Then the initial curves are written for the current parameters, and the chain runs.
// The data, the parameters, the step sizes, the minimum and the histograms stay as
// they are.
void run_from_b(RunState& st, Platform& pf) {
  clear_interrupt();  // a Ctrl-C typed before this chain does not end it
  ChainState& ch = st.chain;
  if (ch.stream_saved)
    ch.rng.rluxin(ch.image, pf.term.out());
  else
    ch.rng.rluxgo(kLuxury, st.seed, 0, 0, pf.term.out());
  write_initial_curves(st, pf);
  run_chain_with_files(st, pf);
  ch.stream_saved = true;
}

int run_program(RunState& st, Platform& pf, const std::vector<std::string>& args) {
  try {
    st.program = args.empty() ? "ZARPEL" : args[0];
    st.folder = kNoFolder;
    const CommandLine cl = parse_command_line(args, pf.seed_variable);
    switch (cl.what) {
      case CommandLine::Do::help:
        usage(pf.term.out());
        return 0;
      case CommandLine::Do::version:
        pf.term.out() << "ZARPEL " << ZARPEL_VERSION << "\n";
        return 0;
      case CommandLine::Do::models:
        if (cl.model > 0) {
          write_model_detail(pf.term.out(), cl.model);
        } else {
          help(pf.term.out(), "hf");
        }
        return 0;
      case CommandLine::Do::rhat:
        return rhat_report(cl.files, pf.term.out());
      case CommandLine::Do::compare:
        return compare_runs(cl.files, pf.term.out());
      case CommandLine::Do::refuse:
        pf.term.out() << "ZARPEL: " << cl.error << " (ZARPEL --help lists the options)\n";
        return 2;
      case CommandLine::Do::run:
        break;
    }
    st.seed = cl.seed;
    st.corner_at_end = cl.corner;
    banner(pf.term.out());
    if (!cl.seed_from.empty())
      rec::write_free(pf.term.out(), {"Random seed " + std::to_string(cl.seed) + " (from " + cl.seed_from + ")"});
    find_parfile(st, pf, cl.args);
    st.provenance = "ZARPEL " ZARPEL_VERSION ", " + local_time() + ", par file " + st.parfile.str() + ", seed " +
                    std::to_string(st.seed);
    for (;;) {
      // Re-entry point A: start again from the par file.
      reset_run_state(st);
      if (read_parfile(st, pf) == Outcome::edit) {
        edit(pf, st.parfile.trimmed());
        continue;
      }
      st.hist.reserve_parameters(st.setup.npar);
      // Model 3 would end the run at its first point: refuse it before any file is written.
      check_structure_models(st.setup);
      // A number without a model would fit a model of 0 at every point.
      check_model_numbers(st.setup, st.parfile.trimmed());
      // No file the run writes is one it reads, and every one can be written: nothing
      // fails after the chain.
      const std::vector<OutFile> outputs = declared_outputs(st);
      check_outputs_against_inputs(st, st.parfile.trimmed(), with_chain_outputs(st, outputs, cl.chains));
      check_outputs_writable(st, outputs);
      // What a kill between writing and renaming a par file left behind.
      for (const OutFile& o : outputs)
        if (o.par_file) remove_stale_temporaries(o.name);
      remove_stale_temporaries(st.parfile.trimmed());
      write_pini(st);
      if (load_data(st, pf) == Outcome::edit) {
        edit(pf, st.parfile.trimmed());
        continue;
      }
      // The log-log dielectric models plot on the scale of their logarithms.
      for (int i = 1; i <= st.setup.nfunc && i <= kMaxFunc; ++i)
        if (st.setup.fn(i).log_bounds) st.console.axisop = "nn ";
      interp(st, pf);
      // Set-ups the models cannot serve are refused before the chain; a rotation
      // series cut short at the starting radius is said once.
      check_model_data(st.setup, st.data);
      warn_truncated_rotation(st.setup, st.data, st.setup.p.par, pf.term.out(), "at the start");
      st.chain.chiprev = kNoMinimum;
      if (cl.chains > 0) {
        // Several chains at once: no console after them, and the end of the run has
        // them all together.
        run_chains(st, pf, cl.chains);
        if (st.setup.interactive == 1 || st.setup.interactive == 3)
          rec::write_free(pf.term.out(), {"The console is not offered after several chains (--chains):"
                                          " the run ends with the chains together."});
        const bool chain_cut = stop_signal() == 0 && interrupt_requested();
        end_of_run(st, pf);
        return end_status(pf, false, chain_cut);
      }
      Leave next = Leave::cont;
      while (next == Leave::cont) {
        // Re-entry point B: the console's "c" comes back here.
        run_from_b(st, pf);
        const bool console_wanted = st.setup.interactive == 1 || st.setup.interactive == 3;
        // After a SIGTERM or SIGHUP nobody is left at the keyboard: the run finishes.
        next = console_wanted && stop_signal() == 0 ? console(st, pf) : Leave::end;
      }
      if (next == Leave::reload) continue;  // the console's "cp": re-entry point A
      // A Ctrl-C that ended the chain of a run without the console is still there.
      const bool chain_cut = stop_signal() == 0 && interrupt_requested();
      end_of_run(st, pf);  // ends with the result block and the files that hold the rest
      return end_status(pf, next == Leave::ended, chain_cut);
    }
  } catch (const Stop& s) {
    show_stop(pf, s);
    return s.status;
  } catch (const std::exception& e) {
    // A fault of the program itself: one line, status 1, never an abort.
    internal_error(pf, e.what());
    return 1;
  }
}

}  // namespace zarpel
