// The command console after a chain: one word per line at the prompt "ZaRpEl> ",
// looked up in the table of commands (which also holds the command lines of the help
// screen); a word not in it that begins with "h" or "H" shows the help screens, one
// that begins with "p" plots a curve, any other is not understood. The command acts
// and the prompt returns, except for the three that leave ("end"/"fin"/"fi", "c",
// "cp"). Keywords are exact and case-sensitive.
//
// Answers to the commands' questions are free-format records from the keyboard.
// Numbers that cannot be read, and parameter, pair, range or contour numbers outside
// the defined ones, are refused with one line and nothing is done: no table is ever
// indexed with a number the user typed before it has been checked.
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/tools.h"
#include "models/peaks.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "input/input.h"
#include "output/output.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

constexpr std::string_view kPrompt = "ZaRpEl> ";
constexpr std::string_view kNoParameter = "No such parameter!";
constexpr std::string_view kUnreadable = "Cannot read that answer; nothing done.";

bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// The words of one free-format answer: `n` values separated by blanks, tabs or
// commas, over as many lines as they need; a slash ends the answer early. Quotes
// around a word are dropped. Fewer than `n` words before the slash leaves the rest
// out. End of keyboard input ends the program.
std::vector<std::string> read_answer(Platform& pf, std::size_t n) {
  std::vector<std::string> words;
  while (words.size() < n) {
    std::string text = read_keyboard_line(pf, "an answer at the console");
    std::size_t k = 0;
    while (k < text.size() && words.size() < n) {
      while (k < text.size() && separator(text[k])) ++k;
      if (k == text.size()) break;
      if (text[k] == '/') return words;
      std::string w;
      if (text[k] == '\'' || text[k] == '"') {
        const char q = text[k++];
        while (k < text.size() && text[k] != q) w += text[k++];
        if (k < text.size()) ++k;
      } else {
        while (k < text.size() && !separator(text[k]) && text[k] != '/') w += text[k++];
      }
      words.push_back(w);
    }
  }
  return words;
}

// Integers of one answer; nullopt when one of them cannot be read.
std::optional<std::vector<int>> read_ints(Platform& pf, std::size_t n) {
  const std::vector<std::string> w = read_answer(pf, n);
  if (w.size() < n) return std::nullopt;
  std::vector<int> v(n);
  for (std::size_t k = 0; k < n; ++k)
    if (!rec::parse_int(w[k], v[k])) return std::nullopt;
  return v;
}

// What the console knows of the par file on the disk: the program wrote it (or read
// it) with these contents. Other contents mean someone edited it since (the file's
// times are too coarse to tell two writes in one moment apart).
struct ParFileState {
  bool present = false;
  std::string text;
  bool operator==(const ParFileState&) const = default;
};

ParFileState par_file_state(const std::string& name) {
  ParFileState p;
  std::ifstream in(name, std::ios::binary);
  if (!in) return p;
  std::ostringstream text;
  text << in.rdbuf();
  p.present = true;
  p.text = std::move(text).str();
  return p;
}

// Ctrl-C as the console wants it while the console runs, as the chain wants it after.
class ConsoleInterrupts {
 public:
  ConsoleInterrupts() { console_interrupts(true); }
  ~ConsoleInterrupts() { console_interrupts(false); }
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
};

class Session {
 public:
  Session(RunState& st, Platform& pf) : st_(st), pf_(pf), out_(pf.term.out()) {}
  Leave run();

  // One row of the table of commands: the words that call it, what it does, and its
  // line on the help screen (nullptr: not listed). A row without words is a line of
  // the help screen only ("" an empty line).
  struct Command {
    std::array<std::string_view, 3> words;
    std::optional<Leave> (*action)(Session&, const Text<15>& word);
    const char* help;
  };
  static std::span<const Command> commands();

 private:
  // Table entries for a command that calls one member with no arguments, one that
  // calls a member with the word, and one that leaves the console.
  template <void (Session::*F)()>
  static std::optional<Leave> act(Session& s, const Text<15>&) {
    (s.*F)();
    return std::nullopt;
  }
  template <void (Session::*F)(const Text<15>&)>
  static std::optional<Leave> act_on(Session& s, const Text<15>& word) {
    (s.*F)(word);
    return std::nullopt;
  }
  template <Leave L>
  static std::optional<Leave> leave(Session&, const Text<15>&) {
    return L;
  }

 private:
  Text<15> read_word();
  std::optional<Leave> dispatch(const Text<15>& word);
  void say(std::string_view text) { rec::write_free(out_, {text}); }
  void narf();
  // Writes `question` and reads one integer; an unreadable answer gets the NARF/PUIT
  // line and nullopt.
  std::optional<int> ask_number(std::string_view question);

  void showchi();
  void showpmin();
  void covariance();
  void help_screens(const Text<15>& word);
  void showmol();
  void viewer(std::string_view file);
  void parameters();
  void reset();
  void setpar();
  void all_contours();
  void compute_gpar();
  void pgpar();
  void pparchi();
  void pair_plot(int kind, bool compute);
  void getpar();
  void contour_plot(int kind);
  void print_option();
  void curve_family(const Text<15>& word);
  void plot_curve(int n) {
    PlotRequest r;
    r.n = n;
    plot(st_, pf_, 1, r);
  }

  bool parameter_ok(int p) const { return p >= 1 && p <= st_.setup.npar; }
  // Before "cgpar" in this console session, a distribution is shown only when an
  // earlier computation left its file.
  bool distribution_present(const std::string& file);
  void rewrite_parfile();
  void refit_list();
  bool finite_step(int i, double step);
  // False, with a message, when the par file on the disk was changed since the
  // program last wrote or read it (an edit with "e" or from elsewhere): writing it
  // from memory would throw the edit away.
  bool parfile_unchanged(std::string_view command);
  void edit_parfile();
  // True, with a message, when a Ctrl-C asked to abandon the command under way.
  bool abandoned();

  RunState& st_;
  Platform& pf_;
  std::ostream& out_;
  bool gparready_ = false;
  ParFileState parfile_;
};

Leave Session::run() {
  static const rec::Format kEntry("(a,es15.5)");
  rec::write(out_, kEntry, {"minimum chisquare found:", st_.chain.parchimin(0)});
  gparready_ = false;
  parfile_ = par_file_state(st_.parfile.str());
  ConsoleInterrupts interrupts;
  for (;;) {
    try {
      const Text<15> word = read_word();
      if (const std::optional<Leave> leave = dispatch(word)) {
        if (*leave == Leave::cont && !parfile_unchanged("c")) continue;
        return *leave;
      }
    } catch (const WriteFailed& w) {
      // A file a command writes could not be written: said, and the prompt returns.
      show_stop(pf_, w);
    } catch (const Stop& s) {
      // The keyboard is gone (end of input, a closed session): the run is finished
      // with its results all the same, and the program then says how it ended.
      if (!s.keyboard_ended && stop_signal() == 0) throw;
      show_stop(pf_, s);
      say("The console ends: the run is finished with its results.");
      return Leave::ended;
    }
    clear_interrupt();  // a Ctrl-C has been answered by the command it abandoned
    if (stop_signal() != 0) {
      say("The console ends: the run is finished with its results.");
      return Leave::ended;
    }
  }
}

bool Session::parfile_unchanged(std::string_view command) {
  if (par_file_state(st_.parfile.str()) == parfile_) return true;
  say("The par file " + st_.parfile.str() + " has been changed since the program wrote it; \"" +
      std::string(command) +
      "\" would write over that change. Type cp to read it again (the console's changes are "
      "then dropped), or e to look at it; nothing done.");
  return false;
}

void Session::edit_parfile() {
  rec::write_free(out_, {"edit ", st_.parfile});
  edit(pf_, st_.parfile.full());
}

bool Session::abandoned() {
  if (!interrupt_requested()) return false;
  say("Interrupted (Ctrl-C): the command is abandoned.");
  return true;
}

// One command line: its first word (ended by a blank, a comma or a slash), cut or
// blank-filled to 15 characters. Blank lines are skipped without a new prompt.
Text<15> Session::read_word() {
  std::string text;
  std::string_view prompt = kPrompt;
  for (;;) {
    if (!pf_.term.read_command(prompt, text)) keyboard_ended("reading a console command");
    if (!blank(text)) break;
    prompt = "";
  }
  std::size_t a = 0;
  while (a < text.size() && (text[a] == ' ' || text[a] == '\t')) ++a;
  std::size_t b = a;
  while (b < text.size() && !separator(text[b]) && text[b] != '/') ++b;
  return Text<15>(std::string_view(text).substr(a, b - a));
}

// One uniform number from the generator decides which of the two lines is written.
void Session::narf() {
  float r = 0.0f;
  st_.chain.rng.ranlux(&r, 1);
  say(r < 0.5f ? "NARF, I do not understand!!" : "PUIT, I do not understand!!");
}

std::optional<int> Session::ask_number(std::string_view question) {
  say(question);
  const std::optional<std::vector<int>> a = read_ints(pf_, 1);
  if (!a) {
    narf();
    return std::nullopt;
  }
  return (*a)[0];
}

std::span<const Session::Command> Session::commands() {
  using W = const Text<15>&;
  using R = std::optional<Leave>;
  // In the order of the help screen; the words not on it at the end.
  static constexpr Command kTable[] = {
      {{"c"}, leave<Leave::cont>, "c:          continue fitting"},
      {{"hf"}, act_on<&Session::help_screens>, "hf:         available functions for fitting"},
      {{"cp"}, leave<Leave::reload>, "cp:         load par file and continue fitting"},
      {{"e"}, act<&Session::edit_parfile>, "e:          edit parameter file"},
      {{"reset"}, act<&Session::reset>, "reset:      set the move values all equal"},
      {{"end", "fin", "fi"}, leave<Leave::end>, "end,fin:    end program"},
      {{"zarpel", "ZaRpEl"}, [](Session& s, W) -> R {
         zarpel(s.out_);
         return {};
       }, "zarpel:     receipt to cook a nice zarpel"},
      {{}, nullptr, ""},
      {{}, nullptr, "SHOW PARAMETERS:"},
      {{"par"}, act<&Session::parameters>, "par:        see parameters"},
      {{"showd"}, [](Session& s, W) -> R {
         outwrite(s.st_, s.pf_, 10);
         return {};
       }, "showd:      see all distances (when fitting molecules)"},
      {{"showpmin"}, act<&Session::showpmin>, "showpmin:   see parameters giving the minimum chisquare"},
      {{"showmol"}, act<&Session::showmol>, "showmol:    generates the molecule to be seen with rasmol"},
      {{"showchi", "sc"}, act<&Session::showchi>, "showchi:    shows chi for every function"},
      {{}, nullptr, ""},
      {{}, nullptr, "CALCULATE:"},
      {{"cc"}, act<&Session::all_contours>, "cc:         calculate contorns"},
      {{"cgparpar"}, [](Session& s, W) -> R {
         s.pair_plot(12, true);
         return {};
       }, "cgparpar:   calculate contorns using the markov chain"},
      {{"covar"}, act<&Session::covariance>, "covar:      calculate sqrt(covar) matrix"},
      {{}, nullptr, ""},
      {{}, nullptr, "PLOT:"},
      {{"ps", "p1"}, act_on<&Session::curve_family>, "ps or p1:   plot function 1"},
      {{"pg", "p2"}, act_on<&Session::curve_family>, "pg or p2:   plot function 2"},
      {{"pchi"}, [](Session& s, W) -> R {
         plot(s.st_, s.pf_, 5);
         return {};
       }, "pchi:       plot chi/step"},
      {{"pc"}, [](Session& s, W) -> R {
         s.contour_plot(10);
         return {};
       }, "pc:         plot contours"},
      {{"pcs"}, [](Session& s, W) -> R {
         s.contour_plot(11);
         return {};
       }, "pcs:        plot contours and its surface"},
      {{"pparchi"}, act<&Session::pparchi>, "pparchi:    plot chisquare of a parameter"},
      {{"pgpar", "1"}, act<&Session::pgpar>, "pgpar or 1: plot probability distribution of a parameter"},
      {{"pcg", "pgparpar"}, [](Session& s, W) -> R {
         s.pair_plot(12, false);
         return {};
       }, "pcg:        plot probability contours "},
      {{"pcgs", "pgparpars"}, [](Session& s, W) -> R {
         s.pair_plot(13, false);
         return {};
       }, "pcgs:       plot probability contours and its surface"},
      {{"pk"}, act_on<&Session::curve_family>, "pk:         plot each peak for dielectric spectroscopy"},
      {{"gnn", "nn"}, [](Session& s, W) -> R {
         s.st_.console.axisop = "nn ";
         return {};
       }, "gnn:        plot with linear axis"},
      {{"glx", "ln"}, [](Session& s, W) -> R {
         s.st_.console.axisop = "ln ";
         return {};
       }, "glx:        plot log. scale for X"},
      {{"gly", "nl"}, [](Session& s, W) -> R {
         s.st_.console.axisop = "nl ";
         return {};
       }, "gly:        plot log. scale for Y"},
      {{"glxy", "ll"}, [](Session& s, W) -> R {
         s.st_.console.axisop = "ll ";
         return {};
       }, "glxy:       plot log. scale for X and Y"},
      // Not on the help screen.
      {{"setpar", "sp"}, act<&Session::setpar>, nullptr},
      {{"cgpar"}, act<&Session::compute_gpar>, nullptr},
      {{"getpar", "gp"}, act<&Session::getpar>, nullptr},
      {{"print"}, act<&Session::print_option>, nullptr},
  };
  return kTable;
}

std::optional<Leave> Session::dispatch(const Text<15>& word) {
  for (const Command& c : commands())
    for (std::string_view w : c.words)
      if (!w.empty() && word == w) return c.action(*this, word);
  const char first = word[0];
  if (first == 'h' || first == 'H') {
    help_screens(word);
  } else if (first == 'p') {
    curve_family(word);
  } else {
    narf();
  }
  return std::nullopt;
}

void Session::showchi() {
  static const rec::Format kFile("(a6,i3,2x,a7,es12.6)");
  rec::write_free(out_, {"Averaged chisq:  ", st_.chain.chisq(0)});
  for (int n = 1; n <= st_.setup.nfunc; ++n)
    if (st_.setup.fn(n).opfit > 0) rec::write(out_, kFile, {"File: ", n, "chisq :", st_.chain.chisq(n)});
}

void Session::showpmin() {
  static const rec::Format kMin("(a30,es15.5)");
  static const rec::Format kHead("(2a15)");
  static const rec::Format kPar("(a15,es15.5)");
  if (!gparready_) {
    say("you should first calculate gpar (cgpar)");
    return;
  }
  const ParameterTable& p = st_.setup.p;
  rec::write(out_, kMin, {"minim chisquare found:", st_.chain.parchimin(0)});
  rec::write(out_, kHead, {"name", "par"});
  for (int i = 1; i <= st_.setup.npar; ++i)
    if (p.move(i) != 0.0) rec::write(out_, kPar, {p.namepar(i), st_.chain.parchimin(i)});
  write_evidence(out_, st_);
}

void Session::covariance() {
  if (!gparready_) {
    say("You should first calculate PDF (cgpar)");
    return;
  }
  covar(st_, pf_);
}

void Session::help_screens(const Text<15>& word) {
  say("options: h:help / hf: help functions / hp: help plot");
  help(out_, word.full());
}

void Session::showmol() {
  const FitSetup& s = st_.setup;
  outwrite(st_, pf_, 20);
  const int m1 = s.nfunc >= 1 ? s.fn(1).opfit : 0;
  const int m2 = s.nfunc >= 2 ? s.fn(2).opfit : 0;
  if (m1 == 1 || m2 == 1) viewer(kMoleculeFile);
  if (m1 == 2 || m2 == 2) {
    say("Trans (t) or gauche (g) molecule?");
    const std::string answer = read_keyboard_token(pf_, "the molecule form", 40);
    if (answer == "t") viewer(kTransFile);
    if (answer == "g") viewer(kGaucheFile);
  }
}

// The molecule viewer: raswin, or where only rasmol is installed, rasmol with the
// same arguments; both are looked up on the search path and started without a shell.
void Session::viewer(std::string_view file) {
  out_.flush();
  for (const char* program : {"raswin", "rasmol"}) {
    if (pf_.launcher.run({program, "-xyz", std::string(file)}) >= 0) return;
  }
  rec::write_free(out_, {"No molecule viewer (raswin or rasmol) could be started; the molecule is in ", file});
}

void Session::parameters() {
  static const rec::Format kPair("(2(i2,1x,a5,1x,2f8.3,5x))");
  const ParameterTable& p = st_.setup.p;
  const int npar = st_.setup.npar;
  for (int i = 1; i <= npar; i += 2) {
    if (i + 1 <= npar) {
      rec::write(out_, kPair, {i, p.namepar(i), p.par(i), p.move(i), i + 1, p.namepar(i + 1),
                               p.par(i + 1), p.move(i + 1)});
    } else {
      rec::write(out_, kPair, {i, p.namepar(i), p.par(i), p.move(i)});
    }
  }
}

// The par file in use follows every change of the steps. A Ctrl-C waits until the
// new file is in place.
void Session::rewrite_parfile() {
  InterruptsHeld held;
  pfinwrite(st_.parfile.trimmed(), st_);
  parfile_ = par_file_state(st_.parfile.str());
}

// The chain moves the parameters of the fit list. A step set from the console can
// free a fixed parameter or fix a free one, so the list is drawn up again in the
// order of the parameter lines, as the par file reader does. A newly freed parameter
// gets the histogram bin width its step gives; a parameter that had one keeps it,
// so its histogram goes on with the same bins.
void Session::refit_list() {
  FitSetup& s = st_.setup;
  ParameterTable& p = s.p;
  p.nparfit = 0;
  for (int j = 1; j <= s.npar; ++j) {
    const int k = p.orden(j);
    if (k < 1 || k > s.npar || p.move(k) == 0.0) continue;
    p.parfit(++p.nparfit) = k;
    if (p.incgg(k) == 0.0 && s.incgpar != 0.0) p.incgg(k) = p.move(k) / s.incgpar;
  }
}

void Session::reset() {
  say("relative (r) or absolute (a), and value");
  const std::vector<std::string> w = read_answer(pf_, 2);
  double v = 0.0;
  if (w.size() < 2 || !rec::parse_real(w[1], v)) {
    say(kUnreadable);
    return;
  }
  if (!parfile_unchanged("reset")) return;
  ParameterTable& p = st_.setup.p;
  const Text<40> action = w[0];
  for (int i = 1; i <= st_.setup.npar; ++i) {
    if (p.move(i) == 0.0) continue;
    if (action == "r" && !finite_step(i, std::abs(p.par(i) * v))) return;
    if (action == "a" && !finite_step(i, v)) return;
  }
  for (int i = 1; i <= st_.setup.npar; ++i) {
    if (p.move(i) == 0.0) continue;
    if (action == "a") p.move(i) = v;
    if (action == "r") p.move(i) = std::abs(p.par(i) * v);
  }
  refit_list();
  rewrite_parfile();
}

// A step the par file cannot hold (an infinity, not a number) is refused before any
// step changes: the par file would not read back.
bool Session::finite_step(int i, double step) {
  if (std::isfinite(step)) return true;
  say("The step of parameter " + std::to_string(i) +
      " would not be a finite number; no step changed.");
  return false;
}

void Session::setpar() {
  say("Action,number: ");
  const std::vector<std::string> w = read_answer(pf_, 2);
  double v = 0.0;
  const bool value_ok = w.size() == 2 && rec::parse_real(w[1], v);
  say("first and last parameter to set: ");
  const std::optional<std::vector<int>> range = read_ints(pf_, 2);
  if (!value_ok || !range) {
    say(kUnreadable);
    return;
  }
  const int first = (*range)[0], last = (*range)[1];
  if (first <= last && (!parameter_ok(first) || !parameter_ok(last))) {
    say(kNoParameter);
    return;
  }
  if (!parfile_unchanged("setpar")) return;
  ParameterTable& p = st_.setup.p;
  const Text<40> action = w[0];
  for (int j = first; j <= last; ++j) {
    if (action == "r" && !finite_step(j, std::abs(p.par(j) * v))) return;
    if (action == "a" && !finite_step(j, v)) return;
  }
  for (int j = first; j <= last; ++j) {
    if (action == "a") p.move(j) = v;
    if (action == "r") p.move(j) = std::abs(p.par(j) * v);
  }
  refit_list();
  rewrite_parfile();
}

void Session::all_contours() {
  static const rec::Format kLine("(a22,1x,i2,1x,a20)");
  for (int ic = 1; ic <= st_.setup.ncont && ic <= kMaxList; ++ic) {
    if (abandoned()) return;
    rec::write(out_, kLine, {"Calculating cont.", ic, st_.setup.namecont(ic)});
    contorn(st_, pf_, ic);
  }
  (void)abandoned();
}

void Session::compute_gpar() {
  if (st_.setup.gparflag == 0) {
    say("Change par file to allow gpar calculation!!");
    return;
  }
  cgpar(st_, pf_);
  gparready_ = true;
}

bool Session::distribution_present(const std::string& file) {
  if (gparready_) return true;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  rec::write_free(out_, {"No distribution computed yet (" + file + " is missing): type cgpar first"});
  return false;
}

void Session::pgpar() {
  const std::optional<int> a = ask_number("Which parameter (0:likelihood)?");
  if (!a) return;
  const int p = *a;
  if (p < -1 || p > st_.setup.npar) {
    say(kNoParameter);
    return;
  }
  if (p >= 1 && st_.setup.p.move(p) == 0.0) {
    say("Parameter not allowed to move!");
    return;
  }
  const PosteriorHistograms& h = st_.hist;
  say("media, highest probability values");
  if (p >= 1) rec::write_free(out_, {h.pmed(p), h.pmax(p)});
  // The most probable log-likelihood belongs to the most probable chi square.
  if (p == 0) rec::write_free(out_, {h.evid, -h.chiprob / 2.0});
  if (p == -1) rec::write_free(out_, {h.chimed, h.chiprob});
  const std::string file = p >= 1 ? gp_file_name(st_.folder, p) : p == 0 ? glk_file_name(st_.folder) : "gchi.dat";
  if (!distribution_present(file)) return;
  PlotRequest r;
  r.p = p;
  plot(st_, pf_, 6, r);
}

void Session::pparchi() {
  const std::optional<int> a = ask_number("Which parameter?");
  if (!a) return;
  const int p = *a;
  if (!parameter_ok(p)) {
    say(kNoParameter);
    return;
  }
  if (st_.setup.p.move(p) == 0.0) {
    say("Parameter not allowed to move!");
    return;
  }
  if (!distribution_present(gp_file_name(st_.folder, p))) return;
  PlotRequest r;
  r.p = p;
  plot(st_, pf_, 7, r);
}

// "cgparpar" (compute, then show), "pgparpar"/"pcg" and "pgparpars"/"pcgs" (show).
// A negative first number asks contornmcmc for a file without empty lines; the
// file and the picture carry the positive number.
void Session::pair_plot(int kind, bool compute) {
  say("which parameters (i,j)?");
  const std::optional<std::vector<int>> a = read_ints(pf_, 2);
  if (!a) {
    say(kUnreadable);
    return;
  }
  int i = (*a)[0];
  const int j = (*a)[1];
  // A negative i is taken by its size (the most negative int has no positive twin).
  const bool ok = compute ? i != INT_MIN && parameter_ok(std::abs(i)) : parameter_ok(i);
  if (!ok || !parameter_ok(j)) {
    say(kNoParameter);
    return;
  }
  if (compute) contornmcmc(st_, pf_, i, j);
  i = std::abs(i);
  const Text<40> name = bivariate_file_name(i, j);
  PlotRequest r;
  r.i = i;
  r.j = j;
  r.data = name.str();
  plot(st_, pf_, kind, r);
}

void Session::getpar() {
  say("first and last parameter to extract: ");
  const std::optional<std::vector<int>> a = read_ints(pf_, 2);
  if (!a) {
    say(kUnreadable);
    return;
  }
  const int first = (*a)[0], last = (*a)[1];
  if (first <= last) {
    if (!parameter_ok(first) || !parameter_ok(last)) {
      say(kNoParameter);
      return;
    }
    if (last - first + 1 > kMaxFunc) {
      say("At most 20 parameters at once (one per function)!");
      return;
    }
    // An empty range leaves getpar.dat as it was.
    std::ofstream file(std::string(kGetparFile), std::ios::trunc);
    const ParameterTable& p = st_.setup.p;
    for (int j = first, k = 1; j <= last; ++j, ++k) {
      const double z = st_.data.z(k, 1);
      rec::write_free(file, {z, p.par(j)});
      if (p.move(j) != 0.0) rec::write_free(out_, {z, p.par(j)});
    }
    close_checked(file, kGetparFile);
  }
  plot(st_, pf_, 16);
}

void Session::contour_plot(int kind) {
  const std::optional<int> a = ask_number("Which contour number?");
  if (!a) return;
  const int c = *a;
  const FitSetup& s = st_.setup;
  if (c < 1 || c > s.ncont || c > kMaxList) {
    if (kind == 10) say("No such contour!");
    if (kind == 11) pause(pf_, "No such contour!");
    return;
  }
  PlotRequest r;
  r.c = c;
  r.i = s.contpar(c, 1);
  r.j = s.contpar(c, 2);
  plot(st_, pf_, kind, r);
}

void Session::print_option() {
  int& printop = st_.console.printop;
  if (printop == 0) {
    say("Print option activated");
    say("Type print again to see figs on the screen");
    printop = 1;
  } else {
    say("Print option deactivated");
    say("Type print again to print figs");
    printop = 0;
  }
}

// Words beginning with p that no rule above took: pm<n> recalculates at the minimum,
// pk<n> splits into peaks, anything else plots the curve of function n.
void Session::curve_family(const Text<15>& word) {
  FitSetup& s = st_.setup;
  const int n = numberf(word.full());
  if (n > s.nfunc) {
    say("Not such a function");
    return;
  }
  rec::write_free(out_, {"plotting curve:", n});
  if (word[1] == 'm') {
    // The output file may be the par file itself (a par file of the same fit).
    const bool parfile_too =
        file_identity(s.nomout(0).trimmed()) == file_identity(st_.parfile.trimmed());
    if (parfile_too && !parfile_unchanged(word.trimmed())) return;
    say("Recalculating function and par file for: min chisq");
    for (int i = 1; i <= s.npar; ++i) s.p.par(i) = st_.chain.parchimin(i);
    compara(st_, pf_);
    pfinwrite(s.nomout(0).trimmed(), st_);
    outwrite(st_, pf_, 1);
    // The result files of the functions show the minimum too (the chain last wrote
    // them at its last write step).
    outwrite(st_, pf_, 0);
    if (parfile_too) parfile_ = par_file_state(st_.parfile.str());
    plot_curve(n);
  } else if (word[1] == 'k') {
    if (s.npeaks == 0) say("PUIT! there is no peak defined in par file");
    peaks(st_, pf_, n);
    const int model = s.fn(n).opfit;
    PlotRequest r;
    r.n = n;
    if (model == 53 || model == 56) plot(st_, pf_, 20, r);
    if (model == 54 || model == 55) plot(st_, pf_, 21, r);
    if (model == 57) plot(st_, pf_, 22, r);
    if (model < 50 || model > 60) plot(st_, pf_, 100 + s.npeaks, r);
  } else {
    plot_curve(n);
  }
}

}  // namespace

int numberf(std::string_view word) {
  const Text<15> w = word;
  if (w == "pk1" || w == "p1" || w == "pm1" || w == "ps") return 1;
  if (w == "pg" || w == "p2" || w == "pk2" || w == "pm2") return 2;
  for (int n = 3; n <= kMaxFunc; ++n) {
    const std::string d = std::to_string(n);
    if (w == "p" + d || w == "pk" + d || w == "pm" + d) return n;
  }
  return 1;
}

void write_command_help(std::ostream& out) {
  for (const Session::Command& c : Session::commands()) {
    if (c.help == nullptr) continue;
    if (*c.help == '\0')
      rec::write_free(out, {});
    else
      rec::write_free(out, {c.help});
  }
}

Leave console(RunState& st, Platform& pf) {
  Session s(st, pf);
  return s.run();
}

}  // namespace zarpel
