// The command console after a chain: one word per line at the prompt "ZaRpEl> ",
// looked up in the table of commands (which also holds the command lines of the help
// screen); a word not in it that begins with "h" or "H" shows the help screens, one
// that begins with "p" plots a curve, any other is not understood. The command acts
// and the prompt returns, except for the three that leave ("end"/"fin"/"fi", "c",
// "cp"). Keywords are exact and case-sensitive.
//
// Answers to the commands' questions are free-format records: first the words typed
// after the command word on its line ("pgpar 5", "setpar a 0.1 3 5"), then lines
// typed after a question, which is shown only for what the line did not hold.
// Numbers that cannot be read, and parameter, pair, range or contour numbers outside
// the defined ones, are refused with one line and the question is asked again; an
// empty line leaves the command. No table is ever indexed with a number the user
// typed before it has been checked.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <utility>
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
constexpr std::string_view kUnreadable = "Cannot read that answer; type it again (an empty line leaves the command).";

bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// Splits `text` into the words of a free-format answer, appending to `words` until
// it holds `n`: words are separated by blanks, tabs or commas, quotes around a word
// are dropped, a slash ends the answer. Returns true when a slash ended it.
bool split_answer(std::string_view text, std::vector<std::string>& words, std::size_t n) {
  std::size_t k = 0;
  while (k < text.size() && words.size() < n) {
    while (k < text.size() && separator(text[k])) ++k;
    if (k == text.size()) break;
    if (text[k] == '/') return true;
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
  return false;
}

// The distance between two words: insertions, deletions, substitutions and swaps of
// two neighbours each count one.
std::size_t word_distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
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
  using Words = std::vector<std::string>;
  Text<15> read_word();
  std::optional<Leave> dispatch(const Text<15>& word);
  void say(std::string_view text) { rec::write_free(out_, {text}); }
  bool refuse(std::string_view line) {
    say(line);
    return false;
  }
  void narf();
  // The nearest command to a word that is none, and the line that offers it.
  void suggest(std::string_view word);
  // "h <command>": what one command does and how its answers can be typed.
  void explain(std::string_view word);
  // The n words of an answer to `question`: first the words typed after the command
  // word on its line, then lines typed after the question, which is shown only when
  // the command line did not hold the whole answer. nullopt: an empty line left the
  // command.
  std::optional<Words> answer(std::string_view question, std::size_t n);
  // Asks until `check` takes the answer; `check` says why it refuses one and returns
  // false, and the question is asked again. nullopt: an empty line left the command.
  template <class Check>
  std::optional<Words> ask(std::string_view question, std::size_t n, Check check);
  // The same for n integers. An unreadable answer gets the NARF/PUIT line (`narf_on`)
  // or a line saying so, and the question again.
  template <class Check>
  std::optional<std::vector<int>> ask_ints(std::string_view question, std::size_t n, bool narf_on, Check check);
  // One integer, with the NARF/PUIT line for an unreadable answer.
  template <class Check>
  std::optional<int> ask_number(std::string_view question, Check check);
  // An action word (r or a) and a number.
  std::optional<std::pair<std::string, double>> ask_action(std::string_view question);
  // A yes/no question; only y or yes is a yes.
  bool confirm(std::string_view question);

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
  void corner();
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
  // Whether the output file is the par file and the par file was changed since the
  // program last wrote or read it.
  bool output_is_edited_parfile() const;
  // "end" goes ahead unless it would write the output file over an edit of the par
  // file: at a terminal the user is asked, otherwise it is refused with a message.
  bool end_keeps_edit();
  // The console ends without the user (the keyboard gone, a SIGTERM or SIGHUP): an
  // edited par file that is also the output file is kept.
  Leave ended();
  // True, with a message, when a Ctrl-C asked to abandon the command under way.
  bool abandoned();

  RunState& st_;
  Platform& pf_;
  std::ostream& out_;
  bool gparready_ = false;
  ParFileState parfile_;
  std::deque<std::string> pending_;  // words typed after the command word, not yet taken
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
        if (*leave == Leave::end && !end_keeps_edit()) continue;
        return *leave;
      }
    } catch (const WriteFailed& w) {
      // A file a command writes could not be written: said, and the prompt returns.
      show_stop(pf_, w);
    } catch (const Stop& s) {
      // The keyboard is gone (end of input, a closed session): the run is finished
      // with its results all the same, and the program then says how it ended.
      if (!s.keyboard_ended && stop_signal() == 0) throw;
      // Two Ctrl-C took the keyboard away: the handler has said so already.
      if (!console_left_by_ctrl_c()) show_stop(pf_, s);
      return ended();
    }
    clear_interrupt();  // a Ctrl-C has been answered by the command it abandoned
    if (stop_signal() != 0) return ended();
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

bool Session::output_is_edited_parfile() const {
  const FitSetup& s = st_.setup;
  return file_identity(s.nomout(0).trimmed()) == file_identity(st_.parfile.trimmed()) &&
         !(par_file_state(st_.parfile.str()) == parfile_);
}

bool Session::end_keeps_edit() {
  if (!output_is_edited_parfile()) return true;
  const std::string name = st_.parfile.str();
  const std::string what = "The par file " + name +
                           " has been changed since the program wrote it, and the output file is the par file: "
                           "\"end\" would write the best parameters over that change.";
  if (pf_.keyboard_is_terminal) {
    if (confirm(what + " Write over it? (y/n)")) return true;
    say("Nothing done.");
    return false;
  }
  say(what + " Type cp to read it again, or e to look at it; nothing done.");
  return false;
}

Leave Session::ended() {
  if (output_is_edited_parfile()) {
    st_.console.keep_edited_output = true;
    say("The par file " + st_.parfile.str() +
        " has been changed since the program wrote it: it is kept as it is, and the output file, "
        "which is the par file, is not written.");
  }
  say("The console ends: the run is finished with its results.");
  return Leave::ended;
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
// blank-filled to 15 characters; the words after it are kept as the first answers
// of the command's questions. A blank line gives a new prompt.
Text<15> Session::read_word() {
  std::string text;
  for (;;) {
    if (!pf_.term.read_command(kPrompt, text)) keyboard_ended("reading a console command");
    if (!blank(text)) break;
  }
  std::size_t a = 0;
  while (a < text.size() && (text[a] == ' ' || text[a] == '\t')) ++a;
  std::size_t b = a;
  while (b < text.size() && !separator(text[b]) && text[b] != '/') ++b;
  Words rest;
  split_answer(std::string_view(text).substr(b), rest, text.size());
  pending_.assign(rest.begin(), rest.end());
  return Text<15>(std::string_view(text).substr(a, b - a));
}

std::optional<Session::Words> Session::answer(std::string_view question, std::size_t n) {
  Words w;
  while (w.size() < n && !pending_.empty()) {
    w.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
  if (w.size() == n) return w;
  say(question);
  for (;;) {
    std::string text;
    if (!pf_.term.read_answer(text)) keyboard_ended("reading an answer at the console");
    if (blank(text)) return std::nullopt;
    if (split_answer(text, w, n) || w.size() == n) return w;
  }
}

template <class Check>
std::optional<Session::Words> Session::ask(std::string_view question, std::size_t n, Check check) {
  for (;;) {
    std::optional<Words> w = answer(question, n);
    if (!w || check(*w)) return w;
    pending_.clear();  // the rest of a refused command line is not taken either
  }
}

template <class Check>
std::optional<std::vector<int>> Session::ask_ints(std::string_view question, std::size_t n, bool narf_on,
                                                  Check check) {
  std::vector<int> v(n);
  const std::optional<Words> w = ask(question, n, [&](const Words& words) {
    bool read = words.size() == n;
    for (std::size_t k = 0; read && k < n; ++k) read = rec::parse_int(words[k], v[k]);
    if (!read) {
      if (narf_on) {
        narf();
        return false;
      }
      return refuse(kUnreadable);
    }
    return check(v);
  });
  if (!w) return std::nullopt;
  return v;
}

template <class Check>
std::optional<int> Session::ask_number(std::string_view question, Check check) {
  const auto v = ask_ints(question, 1, true, [&](const std::vector<int>& a) { return check(a[0]); });
  if (!v) return std::nullopt;
  return (*v)[0];
}

std::optional<std::pair<std::string, double>> Session::ask_action(std::string_view question) {
  double v = 0.0;
  const std::optional<Words> w = ask(question, 2, [&](const Words& a) {
    if (a.size() < 2 || !rec::parse_real(a[1], v)) return refuse(kUnreadable);
    if (a[0] != "r" && a[0] != "a") return refuse("The first word is r (relative) or a (absolute).");
    return true;
  });
  if (!w) return std::nullopt;
  return std::make_pair((*w)[0], v);
}

bool Session::confirm(std::string_view question) {
  const std::optional<Words> a = answer(question, 1);
  return a && ((*a)[0] == "y" || (*a)[0] == "yes");
}

// One uniform number from the generator decides which of the two lines is written.
void Session::narf() {
  float r = 0.0f;
  st_.chain.rng.ranlux(&r, 1);
  say(r < 0.5f ? "NARF, I do not understand!!" : "PUIT, I do not understand!!");
}


std::span<const Session::Command> Session::commands() {
  using W = const Text<15>&;
  using R = std::optional<Leave>;
  // In the order of the help screen.
  static constexpr Command kTable[] = {
      {{"c"}, leave<Leave::cont>, "c:          continue fitting"},
      {{"hf"}, act_on<&Session::help_screens>, "hf:         available functions for fitting"},
      {{"cp"}, leave<Leave::reload>, "cp:         load par file and continue fitting"},
      {{"e"}, act<&Session::edit_parfile>, "e:          edit parameter file"},
      {{"reset"}, act<&Session::reset>, "reset:      set the move values all equal"},
      {{"setpar", "sp"}, act<&Session::setpar>, "setpar,sp:  set the move values of a range of parameters"},
      {{"end", "fin", "fi"}, leave<Leave::end>, "end,fin:    end program"},
      {{"zarpel", "ZaRpEl"}, [](Session& s, W) -> R {
         zarpel(s.out_);
         return {};
       }, "zarpel:     receipt to cook a nice zarpel"},
      {{}, nullptr, "h <cmd>:    explain one command (h setpar)"},
      {{}, nullptr, "            answers can follow the command: pgpar 5, setpar a 0.1 3 5"},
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
      {{"cgpar"}, act<&Session::compute_gpar>, "cgpar:      calculate the probability distribution of each parameter"},
      {{}, nullptr, ""},
      {{}, nullptr, "PLOT:"},
      {{"ps", "p1"}, act_on<&Session::curve_family>, "ps or p1:   plot function 1"},
      {{"pg", "p2"}, act_on<&Session::curve_family>, "pg or p2:   plot function 2"},
      {{}, nullptr, "p<n>:       plot function n (n = 3 to 128)"},
      {{}, nullptr, "pm<n>:      plot function n at the minimum chisquare found (pm1, pm2, ...)"},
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
      {{}, nullptr, "pk<n>:      plot each peak of function n (pk1, pk2, ...)"},
      {{"getpar", "gp"}, act<&Session::getpar>, "getpar,gp:  write a range of parameters to getpar.dat and plot them"},
      {{"print"}, act<&Session::print_option>, "print:      plots go to files; print again: to the screen"},
      {{"corner"}, act<&Session::corner>, "corner:     plot every pair of fitted parameters (corner plot)"},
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
  };
  return kTable;
}

// What "h <command>" adds to a command's line of the help screen.
struct Detail {
  std::string_view word;
  std::string_view text;  // lines separated by \n
};
constexpr Detail kDetails[] = {
    {"c", "Runs the chain again from the current parameters and steps; the histograms go on\n"
          "counting and the random numbers go on where the last chain stopped."},
    {"cp", "Reads the par file again (after e) and runs a new chain from it; the histograms and\n"
           "the minimum start afresh."},
    {"e", "Opens the par file in your editor (VISUAL, EDITOR or vim); cp then reads it."},
    {"reset", "reset r 0.1: every free step becomes 0.1 x |value|; reset a 0.05: every free\n"
              "step becomes 0.05. Fixed parameters stay fixed; a step of 0 (fixing all) asks first."},
    {"setpar", "setpar a 0.1 3 5: the steps of parameters 3 to 5 become 0.1 (a step of 0 fixes a\n"
               "parameter, a step above 0 frees it); setpar r 0.1 3 5: 0.1 x |value|."},
    {"end", "Ends the console: distributions, best parameters, output file and summary."},
    {"par", "Lists number, name, value and step of every parameter; values too small or too\n"
            "large for the columns are written in full below their line."},
    {"showpmin", "After cgpar: the parameters at the lowest chisquare and the evidence figures."},
    {"showchi", "The mean chisquare and the chisquare of every function."},
    {"cc", "Computes every chisquare contour map of the par file (pc shows one)."},
    {"cgparpar", "cgparpar 1 2: the joint distribution of parameters 1 and 2 from the chain file,\n"
                 "then its picture."},
    {"covar", "After cgpar: the covariance matrix of the free parameters from the chain."},
    {"cgpar", "Computes the distribution of every free parameter from the histograms of the chain\n"
              "(Gp<i>.dat, Glk.dat, parstat.dat); showpmin, covar and pgpar use them."},
    {"ps", "Plots a function's data with its fitted and initial curves (p1 .. p20)."},
    {"pchi", "Plots the chisquare of the chi file against the step."},
    {"pc", "pc 1: the chisquare contour map of contour 1 of the par file."},
    {"pcs", "pcs 1: contour map 1 with its surface."},
    {"pparchi", "pparchi 2: the chisquare profile of parameter 2 (the others at their best values),\n"
                "over the mean chisquare of the samples in each bin."},
    {"pgpar", "pgpar 2: the probability distribution of parameter 2 (0: likelihood, -1: chisquare)."},
    {"pcg", "pcg 1 2: the joint density of parameters 1 and 2 from the chain after the burn-in,\n"
            "with the contours of its 68 % and 95 % highest-density regions."},
    {"pcgs", "pcgs 1 2: the same with its surface."},
    {"pk", "Splits function 1 (pk<n>: function n) into its peaks and plots them."},
    {"getpar", "getpar 3 5: writes the z value of function k and parameter 2 + k, k = 1 .. 3, to\n"
               "getpar.dat and plots them."},
    {"print", "Switches between pictures on the screen and pictures written to files."},
    {"corner", "All fitted parameters from the chain file (gpar 2 or 3): marginals on the diagonal,\n"
               "joint densities with their 68 % and 95 % contours below; corner 1 3 5 draws those.\n"
               "Reads well up to 12 parameters."},
    {"gnn", "Linear axes for the curve plots (glx, gly, glxy: logarithmic x, y, both)."},
};

void Session::explain(std::string_view word) {
  const Text<15> w = word;
  std::string_view first;  // the first word of the command's row
  const char* line = nullptr;
  for (const Command& c : commands())
    for (std::string_view cw : c.words)
      if (!cw.empty() && w == cw) {
        first = c.words[0];
        line = c.help;
      }
  if (line == nullptr && !word.empty() && (word[0] == 'h' || word[0] == 'H')) {
    say("h:          this list; hf: the model functions; hp: the plot scripts; h <cmd>: one command");
    return;
  }
  if (line == nullptr && !word.empty() && word[0] == 'p') {
    // The curve plots: pm<n>, pk<n> and every other word that begins with p.
    const std::string_view family = word.size() > 1 && word[1] == 'm' ? "pm<n>" : word.size() > 1 && word[1] == 'k' ? "pk<n>" : "p<n>";
    for (const Command& c : commands())
      if (c.help != nullptr && std::string_view(c.help).substr(0, family.size() + 1) == std::string(family) + ":")
        say(c.help);
    if (family == "pm<n>")
    {
      say("Sets the parameters to the lowest chisquare found, rewrites the output file there");
      say("and plots function n.");
    }
    if (family == "p<n>") say("A word beginning with p that is no other command plots function 1.");
    return;
  }
  if (line == nullptr) {
    say(std::string(word) + " is not a command.");
    suggest(word);
    return;
  }
  say(line);
  for (const Detail& d : kDetails) {
    if (d.word != first) continue;
    std::string_view t = d.text;
    for (std::size_t nl; (nl = t.find('\n')) != std::string_view::npos; t.remove_prefix(nl + 1))
      say(std::string("            ") + std::string(t.substr(0, nl)));
    say(std::string("            ") + std::string(t));
  }
}

void Session::suggest(std::string_view word) {
  std::string lower(word);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string_view best;
  std::size_t dist = 3;
  for (const Command& c : commands())
    for (std::string_view cw : c.words) {
      if (cw.empty()) continue;
      const std::size_t d = word_distance(lower, cw);
      if (d < dist && d < word.size()) {
        best = cw;
        dist = d;
      }
    }
  if (best.empty())
    say("h lists the commands, h <command> explains one.");
  else
    say("Did you mean " + std::string(best) + "? (h lists the commands)");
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
    suggest(word.trimmed());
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
  if (!pending_.empty()) {
    explain(pending_.front());
    return;
  }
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
    const std::optional<Words> a = answer("Trans (t) or gauche (g) molecule?", 1);
    if (!a) return;
    const std::string& form = (*a)[0];
    if (form == "t") viewer(kTransFile);
    if (form == "g") viewer(kGaucheFile);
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

// Two parameters a line, value and step with three decimals; a value or step that
// would show as 0.000 without being 0 (a small background that is not fixed), or does
// not fit its field, is written in full on a line of its own below.
void Session::parameters() {
  static const rec::Format kPair("(2(i2,1x,a5,1x,2f8.3,5x))");
  static const rec::Format kFull("(i2,1x,a15,a8,es14.6,a8,es14.6)");
  const auto unreadable = [](double v) {
    return (v != 0.0 && std::abs(v) < 0.0005) || !(v < 9999.9995 && v > -999.9995);
  };
  const ParameterTable& p = st_.setup.p;
  const int npar = st_.setup.npar;
  for (int i = 1; i <= npar; i += 2) {
    if (i + 1 <= npar) {
      rec::write(out_, kPair, {i, p.namepar(i), p.par(i), p.move(i), i + 1, p.namepar(i + 1),
                               p.par(i + 1), p.move(i + 1)});
    } else {
      rec::write(out_, kPair, {i, p.namepar(i), p.par(i), p.move(i)});
    }
    for (int k = i; k <= i + 1 && k <= npar; ++k)
      if (unreadable(p.par(k)) || unreadable(p.move(k)))
        rec::write(out_, kFull, {k, p.namepar(k), "  value", p.par(k), "   step", p.move(k)});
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
  const auto a = ask_action("relative (r) or absolute (a), and value");
  if (!a) return;
  const double v = a->second;
  if (!parfile_unchanged("reset")) return;
  ParameterTable& p = st_.setup.p;
  if (v == 0.0 && st_.setup.p.nparfit > 0 &&
      !confirm("A step of 0 fixes every free parameter: the chain then moves none. Fix them all? (y/n)")) {
    say("Nothing changed.");
    return;
  }
  const Text<40> action = a->first;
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
  const auto a = ask_action("Action,number: ");
  if (!a) return;
  const double v = a->second;
  const auto range = ask_ints("first and last parameter to set: ", 2, false, [&](const std::vector<int>& r) {
    if (r[0] <= r[1] && (!parameter_ok(r[0]) || !parameter_ok(r[1]))) return refuse(kNoParameter);
    return true;
  });
  if (!range) return;
  const int first = (*range)[0], last = (*range)[1];
  if (!parfile_unchanged("setpar")) return;
  ParameterTable& p = st_.setup.p;
  const Text<40> action = a->first;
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
  const std::optional<int> a = ask_number("Which parameter (0:likelihood)?", [&](int p) {
    if (p < -1 || p > st_.setup.npar) return refuse(kNoParameter);
    if (p >= 1 && st_.setup.p.move(p) == 0.0) return refuse("Parameter not allowed to move!");
    return true;
  });
  if (!a) return;
  const int p = *a;
  const PosteriorHistograms& h = st_.hist;
  say("media, highest probability values");
  if (p >= 1) rec::write_free(out_, {h.pmed(p), h.pmax(p)});
  // The most probable log-likelihood belongs to the most probable chi square.
  if (p == 0) rec::write_free(out_, {h.evid, -h.chiprob / 2.0});
  if (p == -1) rec::write_free(out_, {h.chimed, h.chiprob});
  const std::string file = p >= 1 ? gp_file_name(st_.folder, p) : glk_file_name(st_.folder);
  if (!distribution_present(file)) return;
  PlotRequest r;
  r.p = p;
  plot(st_, pf_, 6, r);
}

void Session::pparchi() {
  const std::optional<int> a = ask_number("Which parameter?", [&](int p) {
    if (!parameter_ok(p)) return refuse(kNoParameter);
    if (st_.setup.p.move(p) == 0.0) return refuse("Parameter not allowed to move!");
    return true;
  });
  if (!a) return;
  const int p = *a;
  if (!distribution_present(gp_file_name(st_.folder, p))) return;
  PlotRequest r;
  r.p = p;
  plot(st_, pf_, 7, r);
}

// "cgparpar" (compute, then show), "pgparpar"/"pcg" and "pgparpars"/"pcgs" (show).
// A negative first number asks contornmcmc for a file without empty lines; the
// file and the picture carry the positive number.
void Session::pair_plot(int kind, bool compute) {
  const auto a = ask_ints("which parameters (i,j)?", 2, false, [&](const std::vector<int>& v) {
    // A negative i is taken by its size (the most negative int has no positive twin).
    const bool ok = compute ? v[0] != INT_MIN && parameter_ok(std::abs(v[0])) : parameter_ok(v[0]);
    if (!ok || !parameter_ok(v[1])) return refuse(kNoParameter);
    return true;
  });
  if (!a) return;
  int i = (*a)[0];
  const int j = (*a)[1];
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
  const auto a = ask_ints("first and last parameter to extract: ", 2, false, [&](const std::vector<int>& r) {
    if (r[0] > r[1]) return true;
    if (!parameter_ok(r[0]) || !parameter_ok(r[1])) return refuse(kNoParameter);
    static const std::string kAtMost =
        "At most " + std::to_string(kMaxFunc) + " parameters at once (one per function)!";
    if (r[1] - r[0] + 1 > kMaxFunc) return refuse(kAtMost);
    return true;
  });
  if (!a) return;
  const int first = (*a)[0], last = (*a)[1];
  if (first <= last) {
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
  const FitSetup& s = st_.setup;
  const std::optional<int> a = ask_number("Which contour number?", [&](int c) {
    if (c < 1 || c > s.ncont || c > kMaxList) return refuse("No such contour!");
    return true;
  });
  if (!a) return;
  const int c = *a;
  PlotRequest r;
  r.c = c;
  r.i = s.contpar(c, 1);
  r.j = s.contpar(c, 2);
  plot(st_, pf_, kind, r);
}

// "corner" with the parameters typed after it, or all fitted ones.
void Session::corner() {
  std::vector<int> params;
  for (const std::string& w : pending_) {
    int p = 0;
    if (!rec::parse_int(w, p) || !parameter_ok(p)) {
      say(kNoParameter);
      return;
    }
    params.push_back(p);
  }
  pending_.clear();
  if (params.size() == 1) {
    say("A corner plot needs at least two parameters.");
    return;
  }
  corner_plot(st_, pf_, params);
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
