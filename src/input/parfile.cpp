// The par file reader: reads every record of the par file in order with the
// free-format reader, echoes the configuration on the screen, checks what it reads
// and applies the equality groups and ordering relations to the starting values.
//
// Reads and changes: st.setup (all of it; nfunfit and nparfit are recounted),
// st.data.sigmae(i,0) (the sigma settings), st.folder (the folder rule). A parameter
// number that no line names keeps its earlier value.
//
// Bad input never reaches a table: a count beyond a capacity, a parameter number
// outside 1..100, a token that does not fit its field and an end of file before the
// peaks record each print a message naming the file, the record and the offending
// item, and stop the run with status 1.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <system_error>

#include "core/tools.h"
#include "input/input.h"
#include "input/reduced.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

// A number in at most 6 significant digits, for a message (20 and not 2.0000000E+01).
std::string short_number(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

constexpr std::string_view kPosteriorWord = "posterior";

class ParReader {
 public:
  ParReader(std::istream& in, std::string_view name, RunInput& st, Platform& pf)
      : r_(in), name_(name), st_(st), f_(st.setup), pf_(pf), out_(pf.term.out()) {}

  Outcome run();

 private:
  // Names the record being read, for messages ("parameter line 3").
  void at(const char* what, int n = 0) {
    where_ = what;
    if (n > 0) where_ += " " + std::to_string(n);
  }
  // The stop for a bad value, its message naming the file and the record.
  Stop refusal(const std::string& detail) const;
  void check_count(int v, int lo, int hi, const char* item);
  void check_max(int v, int hi, const char* item);
  void check_parnum(int k, const char* item);
  void check_statistics_settings();
  void check_cycles();
  void check_schedule();
  void temperature();

  void functions();
  void spread(const SpectrumRange& range, FunctionLine& fl);
  void resolution(int i);
  void options();
  Outcome parameters();
  void groups();
  void relations();
  void contours();
  void peaks();
  void qens();
  void adjust();

  rec::Reader r_;
  std::string name_;
  RunInput& st_;
  FitSetup& f_;
  Platform& pf_;
  std::ostream& out_;
  std::string where_;
};

Stop ParReader::refusal(const std::string& detail) const {
  return error_stop("Par file " + name_ + ", " + where_ + ": " + detail);
}

// A count read from the par file must lie in lo..hi (the capacity of its table).
void ParReader::check_count(int v, int lo, int hi, const char* item) {
  if (v >= lo && v <= hi) return;
  throw refusal(std::string(item) + " = " + std::to_string(v) + " is outside " + std::to_string(lo) +
         ".." + std::to_string(hi) + " (limit " + std::to_string(hi) + ")");
}

// A count of optional records: zero or negative means none, the table holds hi.
void ParReader::check_max(int v, int hi, const char* item) {
  if (v <= hi) return;
  throw refusal(std::string(item) + " = " + std::to_string(v) + " exceeds the limit of " +
         std::to_string(hi));
}

void ParReader::check_parnum(int k, const char* item) {
  if (k >= 1 && k <= kMaxPar) return;
  throw refusal(std::string(item) + " " + std::to_string(k) + " is outside 1.." + std::to_string(kMaxPar));
}

// Settings the statistics divide by or bin with must be positive where they are used:
// with histograms (gpar 1 to 3) a bin width of step / incgpar for every fitted
// parameter and incgchi for the misfit; the target acceptance `factor` wherever a
// step adapts to it. A zero or negative one gives Infinity and NaN in every figure of
// the run, so it is refused before anything is written.
void ParReader::check_statistics_settings() {
  const ParameterTable& p = f_.p;
  auto num = [](double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  if (f_.gparflag >= 1) {
    at("varpar line");
    if (!(f_.incgpar > 0.0)) {
      throw refusal("incgpar = " + num(f_.incgpar) + " must be positive: with gpar = " +
             std::to_string(f_.gparflag) +
             " each fitted parameter's histogram bins are its step / incgpar wide (10 to 100 is usual)");
    }
    if (!(f_.incgchi > 0.0)) {
      throw refusal("incgchi = " + num(f_.incgchi) + " must be positive: with gpar = " +
             std::to_string(f_.gparflag) + " it is the bin width of the chi-square histogram");
    }
    for (int j = 1; j <= f_.npar; ++j) {
      const int k = p.orden(j);
      if (!(p.move(k) < 0.0)) continue;
      at("parameter line", j);
      throw refusal("the step of " + std::string(p.namepar(k).trimmed()) + " is " + num(p.move(k)) +
             ": a fitted parameter's step must be positive (0 fixes the parameter), since with gpar = " +
             std::to_string(f_.gparflag) + " its histogram bins are step / incgpar wide");
    }
  }
  if (!(f_.factor > 0.0)) {
    for (int j = 1; j <= f_.npar; ++j) {
      const int k = p.orden(j);
      if (p.move(k) == 0.0 || !(p.logpar(k) == "a" || p.logpar(k) == "al")) continue;
      at("factor line");
      throw refusal("factor = " + num(f_.factor) +
             " must be positive: it is the acceptance the adaptive steps aim at (parameter " +
             std::string(p.namepar(k).trimmed()) + " has step kind " + std::string(p.logpar(k).trimmed()) +
             "; 0.3 is usual)");
    }
  }
}

// The result-file name of spectrum k of a range line: the line's name with k before
// its extension ("jump.fit" -> "jump7.fit"), or after it when it has none.
std::string numbered_name(std::string_view name, int k) {
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.rfind('.');
  const std::string n = std::to_string(k);
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot < slash + 2))
    return std::string(name) + n;
  return std::string(name.substr(0, dot)) + n + std::string(name.substr(dot));
}

// Records F(i), with C(i) after a "cf" function, and the folder rule. The title line
// counts function lines; a line naming a range of spectra, "file#a-b", stands for one
// function per spectrum, each with the line's settings, its own spectrum, its own
// result file and (for a resolution range) its own resolution spectrum.
void ParReader::functions() {
  static const rec::Format kFun("(a15,1x,a3,1x,i4,1x,a15,2f10.5,i3,2x,a21)");
  static const rec::Format kNotFitted("('Function ',i3,' will NOT be fited')");
  static const rec::Format kFitted("('Function',i3,1x,' fitted from ',es15.6,' to',es15.6)");
  f_.nlines = f_.nfunc;
  int i = 0;  // the functions of the lines before
  for (int line = 1; line <= f_.nlines; ++line) {
    at("function line", line);
    if (i >= kMaxFunc)
      throw refusal("the function lines stand for more than " + std::to_string(kMaxFunc) +
                    " functions, the most one fit holds");
    ++i;
    FunctionSpec& fn = f_.fn(i);
    // A range the loader turned into logarithms (models 50-52) is linear again before
    // the line is read, so fields a slash leaves unread keep their linear values.
    if (fn.log_bounds) {
      fn.kin = fn.kin_linear;
      fn.kfin = fn.kfin_linear;
      fn.log_bounds = false;
    }
    r_.read({fn.nomin, fn.fileop, fn.ninterp, f_.nomout(i), fn.kin, fn.kfin, fn.opfit});
    rec::write(out_, kFun,
               {fn.nomin, fn.fileop, fn.ninterp, f_.nomout(i), fn.kin, fn.kfin, fn.opfit});
    // Folder rule: a first data file inside a four-letter folder of the working
    // folder names the folder; an absolute name or one through a parent folder
    // ("/srv/x.dat", "../a/x.dat") never sends the run files elsewhere.
    const Name<40>& first = f_.fn(1).nomin;
    if ((first[4] == '/' || first[4] == '\\') && folder_in_working_folder(first.full().substr(0, 4)))
      st_.folder = first.full().substr(0, 4);
    rec::write_free(out_, {"folder= ", st_.folder});
    if (!(st_.folder == kNoFolder)) {
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::path(st_.folder.str()), ec))
        mkdir(pf_, st_.folder.trimmed());
    }
    FunctionLine& fl = f_.lines(line);
    fl.first = i;
    fl.count = 1;
    fl.nomin = fn.nomin;
    fl.nomout = f_.nomout(i);
    const auto counted = [&](int j) {
      const FunctionSpec& g = f_.fn(j);
      if (g.opfit == 0) rec::write(out_, kNotFitted, {j});
      if (g.opfit > 0) {
        rec::write(out_, kFitted, {j, g.kin, g.kfin});
        ++f_.nfunfit;
        rec::write_free(out_, {"***********NFUN:", f_.nfunfit});
      }
    };
    const auto range = spectrum_range(fn.nomin.trimmed());
    if (!range) counted(i);
    if (fn.fileop == "cf") resolution(i);
    fl.nameconv = fn.nameconv;
    if (range) {
      at("function line", line);
      spread(*range, fl);
      for (int j = fl.first; j < fl.first + fl.count; ++j) counted(j);
    }
    i = fl.first + fl.count - 1;
  }
  f_.nfunc = i;
  st_.data.reserve_functions(i);
}

// A range line "file#a-b" (read into function fl.first) becomes functions
// fl.first..fl.first+b-a, one per spectrum a..b of the file.
void ParReader::spread(const SpectrumRange& range, FunctionLine& fl) {
  const std::string name(fl.nomin.trimmed());
  if (range.first < 1)
    throw refusal("data name " + name + ": the spectra of a file are counted from 1");
  if (range.last < range.first)
    throw refusal("data name " + name + ": the range " + std::to_string(range.first) + "-" +
                  std::to_string(range.last) + " runs backwards; write the lower spectrum first (" + range.file +
                  "#" + std::to_string(range.last) + "-" + std::to_string(range.first) + ")");
  const int count = range.last - range.first + 1;
  if (fl.first - 1 + count > kMaxFunc)
    throw refusal("data name " + name + ": its " + std::to_string(count) + " spectra would make function " +
                  std::to_string(fl.first - 1 + count) + ", and one fit holds at most " + std::to_string(kMaxFunc) +
                  " functions");
  // A file that is there must hold the range; a missing one is reported by the loader.
  std::error_code ec;
  if (std::filesystem::is_regular_file(range.file, ec)) {
    const int held = spectra_in_file(range.file);
    if (held == 0)
      throw refusal("data name " + name + ": " + range.file +
                    " is not a file of many spectra (processed NeXus, grouped ASCII or ASCII blocks), so it "
                    "has no spectra " + std::to_string(range.first) + " to " + std::to_string(range.last));
    if (range.last > held)
      throw refusal("data name " + name + ": the range goes beyond the " + std::to_string(held) +
                    (held == 1 ? " spectrum" : " spectra") + " of " + range.file);
  }
  // The resolution: one name for every spectrum, or a range of as many spectra.
  const FunctionSpec base = f_.fn(fl.first);
  std::optional<SpectrumRange> conv;
  if (base.fileop == "cf") {
    conv = spectrum_range(fl.nameconv.trimmed());
    if (conv && (conv->first < 1 || conv->last - conv->first + 1 != count))
      throw refusal("resolution name " + std::string(fl.nameconv.trimmed()) + ": a resolution range must hold " +
                    "as many spectra as the data range " + name + " (" + std::to_string(count) +
                    "), counted from 1 upward; or name one resolution for all of them");
  }
  fl.count = count;
  for (int k = 0; k < count; ++k) {
    const int j = fl.first + k;
    if (k > 0) f_.fn(j) = base;
    f_.fn(j).nomin = spectrum_name(range.file, range.first + k);
    f_.nomout(j) = numbered_name(fl.nomout.trimmed(), range.first + k);
    if (conv) f_.fn(j).nameconv = spectrum_name(conv->file, conv->first + k);
  }
}

void ParReader::resolution(int i) {
  static const rec::Format kConv("(a6,a15,a6,f12.6)");
  FunctionSpec& fn = f_.fn(i);
  rec::write_free(out_, {"Convolution function will be read from file"});
  at("resolution line", i);
  r_.read({fn.nameconv, fn.xmaxconv, fn.zeroconv});
  if (std::fabs(fn.zeroconv) >= std::fabs(fn.xmaxconv)) {
    throw error_stop("**ERROR: zeroconv MUST be smaller than xmaxconv!!");
  }
  rec::write(out_, kConv, {"File: ", fn.nameconv, "Xmax: ", fn.xmaxconv});
  if (fn.zeroconv >= 0.0)
    rec::write_free(out_, {"Origin of conv function: ", fn.zeroconv});
  else
    rec::write_free(out_, {"Origin of conv function will be maximum y value"});
}

// Records O to FA.
void ParReader::options() {
  at("output line");
  r_.read({f_.nomout(0), f_.chifile});
  rec::write_free(out_, {"Output file:", f_.nomout(0)});
  rec::write_free(out_, {"Output chisq file:", f_.chifile});

  at("temperature line");
  temperature();

  // One sigma setting per function line; a range line's spectra share it.
  at("sigma line");
  r_.begin();
  for (int line = 1; line <= f_.nlines; ++line)
    if (!r_.get(st_.data.sigmae(f_.lines(line).first, 0))) break;
  r_.end();
  std::array<rec::Item, kMaxFunc + 1> sig;
  sig[0] = "Sigmas exp";
  for (int line = 1; line <= f_.nlines; ++line) {
    const FunctionLine& fl = f_.lines(line);
    for (int j = fl.first + 1; j < fl.first + fl.count; ++j) st_.data.sigmae(j, 0) = st_.data.sigmae(fl.first, 0);
    sig[static_cast<std::size_t>(line)] = st_.data.sigmae(fl.first, 0);
  }
  rec::write_free(out_,
                  std::span<const rec::Item>(sig.data(), static_cast<std::size_t>(f_.nlines) + 1));
  rec::write_free(out_, {"sigma2/sigma1= ", st_.data.sigmae(2, 0) / st_.data.sigmae(1, 0)});

  at("npar line");
  r_.read({f_.npar});
  check_count(f_.npar, 1, kMaxPar, "npar");
  rec::write_free(out_, {"Num. parametros:  ", f_.npar});

  at("cycles line");
  r_.read({f_.ncycles, f_.nwrite});
  rec::write_free(out_, {"Num. ciclos, num write  ", f_.ncycles, f_.nwrite});

  at("varpar line");
  r_.read({f_.varpar, f_.gparflag, f_.incgpar, f_.incgchi, f_.notused});
  rec::write_free(out_, {"variar parametros:", f_.varpar});
  // Any other step mode would run a chain that never moves and report it as a result.
  if (f_.varpar < 0 || f_.varpar > 3)
    throw refusal("varpar = " + std::to_string(f_.varpar) +
           " is not a step mode: 0 moves one parameter per cycle, 1 all parameters at once,"
           " 2 all fitted parameters by correlated steps learned in the burn-in, 3 the same on a"
           " ladder of tempered replicas (its rungs in the fifth field)");
  // A ladder's rungs: a whole number, the bottom at T and at least one above it; the
  // most a ladder may have is a guard against a typing error costing a long run.
  constexpr int kMaxRungs = 32;
  if (f_.varpar == 3 && !(f_.notused >= 2.0 && f_.notused <= kMaxRungs && f_.notused == std::floor(f_.notused)))
    throw refusal("varpar = 3 (parallel tempering) takes the number of rungs of its ladder in the fifth field,"
                  " a whole number from 2 to " + std::to_string(kMaxRungs) + "; it reads " + [&] {
                    char buf[32];
                    const auto r = std::to_chars(buf, buf + sizeof buf, f_.notused);
                    return std::string(buf, r.ptr);
                  }());
  if (f_.gparflag == 0) rec::write_free(out_, {"Gpar and Gchi will NOT be calculated"});
  if (f_.gparflag == 1)
    rec::write_free(out_, {"Gpar, Glk and Gchi calculated with increments", f_.incgpar, f_.incgchi,
                           f_.notused});

  at("annealing line");
  r_.read({f_.anneal});
  at("annealing step line");
  r_.read({f_.step, f_.Tin, f_.Tfn, f_.incT});
  if (f_.anneal == 1) {
    rec::write_free(out_, {"Annealing will be done", f_.step, f_.Tin, f_.Tfn, f_.incT});
    // Cycles: nwrite x step x (temperatures visited); the count of temperature steps
    // is rounded half away from zero. Worked in double so that a hostile file cannot
    // overflow an int.
    double steps = std::round(std::fabs(f_.Tfn - f_.Tin) / f_.incT) + 1.0;
    double cycles = static_cast<double>(f_.nwrite) * static_cast<double>(f_.step) * steps;
    if (!std::isfinite(cycles) || std::fabs(cycles) > std::numeric_limits<int>::max())
      throw refusal(
          "the annealing schedule (nwrite x step x temperatures) gives no usable number of "
          "cycles; check step, Tin, Tfn and incT");
    check_schedule();
    f_.ncycles = static_cast<int>(cycles);
    rec::write_free(out_, {"Total number of cicles, therefore:", f_.ncycles});
    f_.T = f_.Tin;
    rec::write_free(out_, {"Initital temperature is therefore set to:", f_.T});
  }

  // The ladder's bottom rung is the posterior at T: it must be a fixed, positive one.
  if (f_.varpar == 3 && (f_.anneal == 1 || !(f_.T > 0.0))) {
    at("annealing line");
    throw refusal("varpar = 3 (parallel tempering) needs a fixed temperature T > 0 at the bottom of its ladder:"
                  " no annealing");
  }

  at("factor line");
  r_.read({f_.factor});
  rec::write_free(out_, {"Factor convergencia  ", f_.factor});
  at("cycles line");
  check_cycles();

  // What the chain samples, said before it runs when it is not the posterior.
  if (const std::string note = sampling_note(f_); !note.empty()) rec::write_free(out_, {note});
}

// The temperature record: a number, or the word "posterior" for T = 1 / nfunfit (the
// functions are read by now). An empty value keeps T and its form.
void ParReader::temperature() {
  std::string word;
  r_.read({word});
  if (!word.empty()) {
    std::string lower = word;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == kPosteriorWord) {
      f_.T_posterior = true;
      f_.T = posterior_temperature(f_);
    } else if (double t = 0.0; rec::parse_real(word, t)) {
      f_.T_posterior = false;
      f_.T = t;
    } else {
      throw error_stop("Read error in par file " + name_ + ", " + where_ + ", line " + std::to_string(r_.line()) +
                       ": '" + word.substr(0, 40) + "' does not fit its field (a number, or the word " +
                       std::string(kPosteriorWord) + " for T = 1 / fitted functions, which samples the posterior)");
    }
  }
  if (f_.T_posterior)
    rec::write_free(out_, {"Temperature for MCMC: ", f_.T, "(posterior: 1 /", f_.nfunfit, "fitted functions)"});
  else
    rec::write_free(out_, {"Temperature for MCMC: ", f_.T});
  rec::write_free(out_, {});
}

// The cycles record: a chain runs ncycles >= 0 cycles (0 evaluates the starting values,
// as a console session may want) and writes its run files every nwrite of them.
void ParReader::check_cycles() {
  if (f_.ncycles < 0)
    throw refusal("ncycles = " + std::to_string(f_.ncycles) +
                  " is negative: the chain runs ncycles cycles (0 evaluates the starting values only)");
  if (f_.ncycles > 0 && f_.nwrite <= 0)
    throw refusal("nwrite = " + std::to_string(f_.nwrite) +
                  " must be positive: the run files get a record every nwrite cycles");
}

// The annealing schedule: T moves by incT towards Tfn every `step` write intervals, so
// the run has nwrite x step x (|Tfn - Tin| / incT + 1) cycles. Each factor must be
// positive for the schedule to give a cycle.
void ParReader::check_schedule() {
  auto num = [](double v) { return short_number(v); };
  if (!(f_.incT > 0.0))
    throw refusal("incT = " + num(f_.incT) +
                  " must be positive: with annealing the temperature moves by incT towards Tfn (the direction "
                  "follows from Tin and Tfn)");
  if (f_.step <= 0)
    throw refusal("step = " + std::to_string(f_.step) +
                  " must be positive: with annealing the temperature changes after every step write intervals");
  if (f_.nwrite <= 0)
    throw refusal("nwrite = " + std::to_string(f_.nwrite) +
                  " must be positive: with annealing the cycles are nwrite x step x (temperatures visited)");
}

// Records P(j) with the out-of-limits dialog.
Outcome ParReader::parameters() {
  static const rec::Format kPar("(i4,a10,a3,4es15.6)");
  static const rec::Format kErr("(a6,a4,a13)");
  static const rec::Format kAsk("(a18,a4,a8)");
  ParameterTable& p = f_.p;
  p.nparfit = 0;
  int k = 0;
  for (int j = 1; j <= f_.npar; ++j) {
    at("parameter line", j);
    r_.begin();
    r_.get(k);
    check_parnum(k, "parameter number");
    // After a slash get() fills nothing, so the fields left keep their values.
    r_.get(p.namepar(k));
    r_.get(p.logpar(k));
    r_.get(p.par(k));
    r_.get(p.move(k));
    r_.get(p.parmin(k));
    r_.get(p.parmax(k));
    r_.end();
    const double value = p.par(k), lo = p.parmin(k), hi = p.parmax(k);
    rec::write(out_, kPar, {k, p.namepar(k), p.logpar(k), value, p.move(k), lo, hi});
    p.orden(j) = k;
    p.incgg(k) = p.move(k) / f_.incgpar;
    if (p.move(k) != 0.0) {
      ++p.nparfit;
      p.parfit(p.nparfit) = k;
    }
    if (value > hi || value < lo) {
      // What is wrong, in numbers, before the dialog's own lines.
      rec::write_free(out_, {std::string(p.namepar(k).trimmed()) + " = " + short_number(value) +
                                 " lies outside its limits " + short_number(lo) + " to " + short_number(hi) +
                                 " (parameter line " + std::to_string(k) + ")"});
      rec::write_free(out_, {});
      rec::write_free(out_, {});
      rec::write(out_, kErr, {"ERROR:", p.namepar(k), " out oflimits"});
      rec::write(out_, kAsk, {"Cambiar parametro", p.namepar(k), "? (y/n)"});
      std::string answer = read_keyboard_token(pf_, "the answer to Cambiar parametro", 40);
      if (answer == "y" || answer == "Y") {
        Name<45> line(std::string("edit ") + name_);
        rec::write_free(out_, {line});
        return Outcome::edit;
      }
      throw Stop{1, {}};  // declined: the dialog on the screen says why
    }
  }
  rec::write_free(out_, {"Parameters to fit:", p.nparfit});
  if (p.nparfit == 0) rec::write_free(out_, {"NO PARAMETER WILL BE FITTED!!!!!"});
  return Outcome::done;
}

// Records EQ and G(g).
void ParReader::groups() {
  static const rec::Format kNig("(a5,i3)");
  at("groups line");
  r_.read({f_.nig});
  check_max(f_.nig, kMaxList, "nig");
  rec::write(out_, kNig, {"nig=", f_.nig});
  std::array<rec::Item, kMaxList + 1> line;
  for (int g = 1; g <= f_.nig; ++g) {
    at("group", g);
    r_.begin();
    r_.get(f_.ign(g));
    int n = f_.ign(g);
    check_max(n, kMaxList, "number of members");
    for (int m = 1; m <= n; ++m)
      if (!r_.get(f_.parig(g, m))) break;
    r_.end();
    line[0] = n;
    for (int m = 1; m <= n; ++m) {
      check_parnum(f_.parig(g, m), "member parameter number");
      line[static_cast<std::size_t>(m)] = f_.parig(g, m);
    }
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) + 1 : 1;
    rec::write_free(out_, std::span<const rec::Item>(line.data(), count));
  }
}

// Records RL and R(r).
void ParReader::relations() {
  static const rec::Format kNrel("(a5,i3)");
  at("relations line");
  r_.read({f_.nrel});
  check_max(f_.nrel, kMaxList, "nrel");
  rec::write(out_, kNrel, {"nrel=", f_.nrel});
  for (int r = 1; r <= f_.nrel; ++r) {
    at("relation", r);
    r_.read({f_.parrel(r, 1), f_.parrel(r, 2)});
    check_parnum(f_.parrel(r, 1), "parameter number");
    check_parnum(f_.parrel(r, 2), "parameter number");
    rec::write_free(out_, {f_.parrel(r, 1), f_.parrel(r, 2)});
  }
}

// Records CT, CP(c) and CG(c); a range value of exactly 666 takes the limit of its
// parameter.
void ParReader::contours() {
  rec::write_free(out_, {"contornos:"});
  at("contours line");
  r_.read({f_.ncont});
  check_max(f_.ncont, kMaxList, "ncont");
  rec::write_free(out_, {"ncont", f_.ncont});
  const ParameterTable& p = f_.p;
  for (int c = 1; c <= f_.ncont; ++c) {
    at("contour", c);
    r_.read({f_.contpar(c, 1), f_.contpar(c, 2), f_.namecont(c)});
    // A negative x number marks a map without empty lines; its absolute value is the
    // parameter.
    const int x = f_.contpar(c, 1), ky = f_.contpar(c, 2);
    const int kx = (x < 0 && x >= -kMaxPar) ? -x : x;
    check_parnum(kx, "x parameter number");
    check_parnum(ky, "y parameter number");
    rec::write_free(out_, {f_.namecont(c), f_.contpar(c, 1), f_.contpar(c, 2)});
    at("contour grid", c);
    r_.read({f_.ctminx(c), f_.ctmaxx(c), f_.ctminy(c), f_.ctmaxy(c), f_.ctdx(c), f_.ctdy(c)});
    if (f_.ctminx(c) == 666.0) f_.ctminx(c) = p.parmin(kx);
    if (f_.ctmaxx(c) == 666.0) f_.ctmaxx(c) = p.parmax(kx);
    if (f_.ctminy(c) == 666.0) f_.ctminy(c) = p.parmin(ky);
    if (f_.ctmaxy(c) == 666.0) f_.ctmaxy(c) = p.parmax(ky);
    rec::write_free(
        out_, {f_.ctminx(c), f_.ctmaxx(c), f_.ctminy(c), f_.ctmaxy(c), f_.ctdx(c), f_.ctdy(c)});
  }
}

// Records PK, PN(p) and PV(p,k). The peaks record is optional: a missing or
// unreadable count means no peaks.
// The optional QENS record after the peaks record:
//   qens  <unit>  <balance>   !energy unit (meV/ueV), detailed balance (0, 1, -1)
// A par file that ends before it, or whose next line is anything else (an output file
// carries its summary there), keeps meV and no correction, as every par file written
// before the record existed.
void ParReader::qens() {
  f_.qens = QensSettings{};
  at("qens line");
  std::string word, unit, balance;
  try {
    r_.begin();
    r_.get(word);
  } catch (const rec::RecordError&) {
    return;
  }
  if (word != "qens") return;
  try {
    r_.get(unit);
    r_.get(balance);
    r_.end();
  } catch (const rec::EndOfFile&) {
    throw refusal("the line needs the energy unit (meV or ueV) and the detailed-balance setting (0, 1 or -1)");
  }
  QensSettings q;
  q.given = true;
  if (unit == "meV") {
    q.energy = 1.0;
  } else if (unit == "ueV") {
    q.energy = kMicroPerMilli;
  } else {
    throw refusal("the energy unit '" + unit + "' is neither meV nor ueV");
  }
  if (balance == "0" || balance == "1" || balance == "-1") {
    q.balance = std::stoi(balance);
  } else {
    throw refusal("detailed balance '" + balance +
                  "' is none of 0 (off), 1 (x > 0: energy given to the sample) and -1 (x > 0: energy "
                  "taken from it)");
  }
  f_.qens = q;
  rec::write_free(out_, {"Energy unit of x: " + unit});
  if (q.balance != 0)
    rec::write_free(out_, {std::string("Detailed balance at the temperature of each spectrum (z value 1, K); "
                                       "x > 0 is energy ") +
                           (q.balance > 0 ? "given to the sample" : "taken from the sample")});
}

void ParReader::peaks() {
  static const rec::Format kPeak("(a5,i5,a20,i5)");
  static const rec::Format kPars("(a7,10i12)");
  static const rec::Format kVals("(a7,10f12.6)");
  at("peaks line");
  try {
    r_.read({f_.npeaks});
  } catch (const rec::RecordError&) {
    f_.npeaks = 0;
    return;
  }
  check_max(f_.npeaks, kMaxPeaks, "npeaks");  // the table of peak curves holds 10
  if (f_.npeaks <= 0) return;
  rec::write_free(out_, {"Peaks to plot:", f_.npeaks});
  std::array<rec::Item, 11> line;
  for (int p = 1; p <= f_.npeaks; ++p) {
    at("peak", p);
    r_.read({f_.nparpeak(p)});
    const int n = f_.nparpeak(p);
    check_max(n, kMaxList, "number of peak values");
    rec::write(out_, kPeak, {"Peak ", p, " num of parameters: ", n});
    for (int k = 1; k <= n; ++k) {
      at("peak", p);
      where_ += " value " + std::to_string(k);
      r_.read({f_.parpeak(p, k), f_.valpeak(p, k)});
      check_parnum(f_.parpeak(p, k), "parameter number");
    }
    // Ten values a line; longer entries go on under the same label column.
    for (int k0 = 1; k0 <= n; k0 += 10) {
      const int m = std::min(10, n - k0 + 1);
      line[0] = k0 == 1 ? "par:" : "";
      for (int k = 0; k < m; ++k) line[static_cast<std::size_t>(k) + 1] = f_.parpeak(p, k0 + k);
      rec::write(out_, kPars,
                 std::span<const rec::Item>(line.data(), static_cast<std::size_t>(m) + 1));
    }
    for (int k0 = 1; k0 <= n; k0 += 10) {
      const int m = std::min(10, n - k0 + 1);
      line[0] = k0 == 1 ? "value:" : "";
      for (int k = 0; k < m; ++k) line[static_cast<std::size_t>(k) + 1] = f_.valpeak(p, k0 + k);
      rec::write(out_, kVals,
                 std::span<const rec::Item>(line.data(), static_cast<std::size_t>(m) + 1));
    }
  }
}

// Equality groups first, then ordering relations (reflection about the lower bound
// parameter).
void ParReader::adjust() {
  ParVec& par = f_.p.par;
  for (int g = 1; g <= f_.nig; ++g)
    for (int m = 2; m <= f_.ign(g); ++m) par(f_.parig(g, m)) = par(f_.parig(g, 1));
  for (int r = 1; r <= f_.nrel; ++r) {
    const int a = f_.parrel(r, 1), b = f_.parrel(r, 2);
    if (par(b) > par(a)) par(a) = 2.0 * par(b) - par(a);
  }
}

Outcome ParReader::run() {
  try {
    rec::write_free(out_, {});
    rec::write_free(out_, {"## FICHERO DE PARAMETROS ##"});

    at("title line");
    r_.read({f_.title, f_.interactive, f_.plotop, f_.nfunc});
    check_count(f_.nfunc, 1, kMaxFunc, "nfunc");
    rec::write_free(out_, {"Titulo:  ", f_.title});
    rec::write_free(out_, {"Functions to fit:  ", f_.nfunc});
    if (f_.interactive == 1) rec::write_free(out_, {"DIALOG ON"});
    if (f_.plotop == 0) rec::write_free(out_, {"I will read plt files"});
    if (f_.plotop == 1) rec::write_free(out_, {"I will generate plt files"});
    rec::write_free(out_, {});

    at("header line");
    std::string dum;
    r_.read({dum});
    rec::write_free(out_, {"dum:  ", dum});

    f_.nfunfit = 0;
    functions();
    rec::write_free(out_, {"Number of functions that can  be fitted:", f_.nfunc});
    rec::write_free(out_, {"Number of functions that will be fitted:", f_.nfunfit});

    options();
    if (parameters() == Outcome::edit) return Outcome::edit;
    groups();
    relations();
    contours();
    peaks();
    qens();
  } catch (const rec::ReadError& e) {
    throw error_stop("Read error in par file " + name_ + ", " + where_ + ", line " + std::to_string(e.line) +
                     ": '" + e.token + "' does not fit its field");
  } catch (const rec::EndOfFile& e) {
    throw error_stop("Par file " + name_ + " ends in " + where_ + " (after line " + std::to_string(e.line) + ")");
  }

  adjust();

  // Without a fitted function the misfit would be 0/0.
  if (f_.nfunfit == 0) {
    at("function lines");
    throw refusal("no function is fitted (every model number is 0 or negative); nothing to fit");
  }
  check_statistics_settings();
  return Outcome::done;
}

}  // namespace

double posterior_temperature(const FitSetup& f) { return 1.0 / static_cast<double>(std::max(f.nfunfit, 1)); }

bool samples_posterior(const FitSetup& f) {
  const double tn = f.T * static_cast<double>(std::max(f.nfunfit, 1));
  return f.anneal != 1 && std::fabs(tn - 1.0) <= kPosteriorTolerance;
}

std::string sampling_note(const FitSetup& f) {
  if (samples_posterior(f)) return {};
  const int n = std::max(f.nfunfit, 1);
  const std::string funcs = std::to_string(n) + (n == 1 ? " fitted function" : " fitted functions");
  const std::string posterior_t = n == 1 ? "1" : "1/" + std::to_string(n);
  const std::string hint = " Temperature posterior (T = " + posterior_t + ") samples the posterior.";
  if (f.anneal == 1)
    return "With annealing the temperature moves from " + short_number(f.Tin) + " to " + short_number(f.Tfn) +
           " during the run: the chain samples no one distribution, and its intervals are not the posterior's.";
  if (!(f.T > 0.0))
    return "At T = " + short_number(f.T) +
           " the chain only takes steps that do not raise the misfit (a minimisation): its spread is no "
           "posterior interval." + hint;
  const double tn = f.T * static_cast<double>(n);
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.3g", std::sqrt(tn));
  return "At T = " + short_number(f.T) + " with " + funcs +
         " the chain samples the likelihood to the power 1/(T n) = " + short_number(1.0 / tn) +
         ", not the posterior" + (n > 1 ? " (the misfit is the mean chi-square over the functions)" : "") +
         ": its intervals are sqrt(T n) = " + factor + " times as wide as the posterior's." + hint;
}

Outcome read_parfile(std::istream& in, std::string_view name, RunInput& st, Platform& pf) {
  ParReader reader(in, name, st, pf);
  return reader.run();
}

Outcome read_parfile(RunInput& st, Platform& pf) {
  std::ifstream in(st.parfile.str());
  if (!in) {
    throw error_stop("Cannot open par file " + st.parfile.str());
  }
  return read_parfile(in, st.parfile.trimmed(), st, pf);
}

}  // namespace zarpel
