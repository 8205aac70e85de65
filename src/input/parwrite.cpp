// The par file writer `pfinwrite`: the whole configuration as a par file, in the
// record order of the reader, with fixed-width fields and trailing labels.
//
// Reads st.setup and the sigma settings st.data.sigmae(i,0); changes nothing. Bounds
// of functions whose loader turned them into decimal logarithms (log_bounds) are
// written back as linear values.
//
// The par file in use is rewritten at every write step of the chain, so a value must
// never be lost on the way. Every record is written with its fixed layout whenever all
// its values fit; a record holding a value that does not fit (a name longer than its
// field or one the reader takes back only quoted, a number too wide for its field or
// one that the field would turn into zero) is written with that value in a form the
// reader takes back unchanged: the text quoted, the integer in a wider field, the real
// in its shortest exact form. The other fields of such a record keep their layout.
// A written par file never holds asterisks. Values the program never changes (limits,
// x bounds, the resolution numbers of "cf", the sigma settings, the histogram
// divisors, the annealing schedule and the acceptance factor) keep every digit: their
// exact form is written when the field's digits would round them, and a parameter
// value is never written so that it reads back outside its limits.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "input/input.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

// ------------------------------------------------------------ field checks

// Characters of an integer written without blanks (digits and sign).
int int_len(long long v) {
  int n = v < 0 ? 2 : 1;
  unsigned long long u =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

// A text the free-format reader takes back only when quoted: empty, or holding a
// separator, a slash or a quote (a leading blank counts as a separator).
bool needs_quotes(std::string_view t) {
  if (t.empty()) return true;
  return t.find_first_of(" \t,/'\"\r") != std::string_view::npos;
}

// Fw.d of v: false when the field shows asterisks, or shows zero for a value that is
// not zero (the value would read back as 0). `len` receives the characters written.
bool fixed_ok(double v, int w, int d, int& len) {
  char buf[400];
  len = std::snprintf(buf, sizeof buf, "%.*f", d, v);
  if (len <= 0 || len >= static_cast<int>(sizeof buf)) return false;
  if (len > w) return false;
  if (v != 0.0) {
    bool nonzero = false;
    for (int j = 0; j < len; ++j) nonzero = nonzero || (buf[j] >= '1' && buf[j] <= '9');
    if (!nonzero) return false;
  }
  return true;
}

// ESw.d of v: false when the exponent needs three digits (the field then drops the
// letter E, a form the reader does not take) or the field is too narrow.
bool sci_ok(double v, int w, int d, int& len) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  len = std::snprintf(buf, sizeof buf, "%.*E", d, v);
  if (len <= 0 || len >= static_cast<int>(sizeof buf)) return false;
  const char* e = std::strchr(buf, 'E');
  if (e == nullptr) return false;
  int exp = std::atoi(e + 1);
  if (exp < -99 || exp > 99) return false;
  len = static_cast<int>(e - buf) + 4;  // mantissa, E, sign, two digits
  return len <= w;
}

// Whether v written with d decimals in scientific form reads back inside lo..hi (with
// lo = hi = v: reads back as v itself). A value the program never changes (a limit,
// an x bound) must come back unchanged, and a parameter value must not come back
// outside its limits, or the next read would stop at the out-of-limits dialog.
bool sci_reads_back(double v, int d, double lo, double hi) {
  if (!std::isfinite(v)) return true;  // the field check decides
  char buf[64];
  const int len = std::snprintf(buf, sizeof buf, "%.*E", d, v);
  if (len <= 0 || len >= static_cast<int>(sizeof buf)) return false;
  double back = 0.0;
  if (!rec::parse_real(std::string_view(buf, static_cast<std::size_t>(len)), back)) return false;
  if (lo == v && hi == v) return back == v;
  return !(back < lo) && !(back > hi);
}

// Whether v written with d decimals in fixed form reads back as v itself.
bool fixed_reads_back(double v, int d) {
  if (!std::isfinite(v)) return true;  // the field check decides
  char buf[400];
  const int len = std::snprintf(buf, sizeof buf, "%.*f", d, v);
  if (len <= 0 || len >= static_cast<int>(sizeof buf)) return false;
  double back = 0.0;
  if (!rec::parse_real(std::string_view(buf, static_cast<std::size_t>(len)), back)) return false;
  return back == v;
}

// The shortest text that reads back as exactly v, with an upper-case exponent.
std::string exact_real(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  // A bare integer form ("100") is fine for a real destination, but keep a point so a
  // reader of the file sees a real.
  if (s.find_first_of(".EIN") == std::string::npos) s += ".";
  return s;
}

// t quoted for the free-format reader: a doubled quote stands for one.
std::string quoted(std::string_view t) {
  char q = '\'';
  if (t.find('\'') != std::string_view::npos && t.find('"') == std::string_view::npos) q = '"';
  std::string s(1, q);
  for (char c : t) {
    s += c;
    if (c == q) s += q;
  }
  s += q;
  return s;
}

// ------------------------------------------------------------ records
//
// Each record is stated once, as calls on a Build sink: every field is written in its
// fixed layout when its value fits, and otherwise widened or quoted; the other fields
// of the record keep their layout. A number written right after another value (no
// blanks in between) must leave a blank in front, or the two would run together;
// `after_value_` tracks this. Each field is formatted as its descriptor would write
// it (rec::put_field), so no descriptor string is built or parsed.

class Build {
  using Op = rec::Format::Node::Op;

 public:
  template <class T>
  void text(const T& v, int w) {
    std::string_view t = v.trimmed();
    const std::size_t W = v.full().size();  // a name longer than its width is held whole
    if (needs_quotes(t) || (w > 0 && static_cast<int>(t.size()) > w)) {
      std::string q = quoted(t);
      if (static_cast<int>(q.size()) < w) q.append(static_cast<std::size_t>(w) - q.size(), ' ');
      field(Op::A, 0, 0, rec::Item(q));
      after_value_ = true;
      return;
    }
    field(Op::A, w, 0, rec::Item(v));
    std::size_t shown = (w == 0 || static_cast<int>(W) <= w) ? W : static_cast<std::size_t>(w);
    after_value_ = v[shown - 1] != ' ';
  }
  void integer(long long v, int w) {
    int len = int_len(v);
    if (len > w || (len == w && after_value_)) w = len + 1;
    field(Op::I, w, 0, rec::Item(v));
    after_value_ = true;
  }
  void fixed(double v, int w, int d) {
    int len = 0;
    if (!fixed_ok(v, w, d, len) || (len == w && after_value_))
      exact(v, w);
    else
      numeric(Op::F, v, w, d);
  }
  // Fw.d for a value the program never changes: its exact form when the field's
  // decimals would round it (a sigma of 1.4e-6 is not 0.000001).
  void kept_fixed(double v, int w, int d) {
    if (fixed_reads_back(v, d))
      fixed(v, w, d);
    else
      exact(v, w);
  }
  void sci(double v, int w, int d) {
    int len = 0;
    if (!sci_ok(v, w, d, len) || (len == w && after_value_))
      exact(v, w);
    else
      numeric(Op::ES, v, w, d);
  }
  void kept_sci(double v, int w, int d) {
    if (sci_reads_back(v, d, v, v))
      sci(v, w, d);
    else
      exact(v, w);
  }
  void sci_within(double v, int w, int d, double lo, double hi) {
    if (sci_reads_back(v, d, lo, hi))
      sci(v, w, d);
    else
      exact(v, w);
  }
  // Blanks before the next field (none at the end of a record, as nX writes them).
  void blanks(int n) {
    pending_ += n;
    after_value_ = false;
  }
  // A label text in an A field of width w (0: as long as the text).
  void label(int w, std::string_view t) {
    field(Op::A, w, 0, rec::Item(t));
    after_value_ = true;
  }
  void next_line() {
    line_ += '\n';
    pending_ = 0;
    after_value_ = false;
  }

  void write(std::ostream& out) {
    line_ += '\n';
    out.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }

 private:
  void field(Op op, int w, int d, const rec::Item& it) {
    line_.append(static_cast<std::size_t>(pending_), ' ');
    pending_ = 0;
    rec::put_field(line_, op, w, d, it);
  }
  void numeric(Op op, double v, int w, int d) {
    field(op, w, d, rec::Item(v));
    after_value_ = true;
  }
  // The exact form, right-justified in the field and always after a blank.
  void exact(double v, int w) {
    std::string s = exact_real(v);
    std::size_t width = std::max(static_cast<std::size_t>(w), s.size() + 1);
    field(Op::A, static_cast<int>(width), 0, rec::Item(s));
    after_value_ = true;
  }

  std::string line_;  // the record so far
  int pending_ = 0;   // blanks not yet written
  bool after_value_ = false;
};

// Writes one record as `describe` states it.
template <class Describe>
void put(std::ostream& out, Describe describe) {
  Build b;
  describe(b);
  b.write(out);
}

// ------------------------------------------------------------ record layouts

constexpr const char* kTitleLabel = "!title,interactive(0:no/1:yes),plt (0:read/1:gen),nfunc";
constexpr const char* kFunLabel = "! fitting(0:no/n:function)";
constexpr const char* kConvLabel = "!name,xmax,zero";
constexpr const char* kOutLabel = "!outputfile";
constexpr const char* kTempLabel = "!Temperature, next line sigmaexp";
constexpr const char* kNparLabel = "!npar";
constexpr const char* kCycLabel = "!Ciclos tot, write";
constexpr const char* kVarLabel = "!varpar,gpar(0:no/1:yes), incgpar, incgchi,notused";
constexpr const char* kAnnLabel = "!annealing";
constexpr const char* kStepLabel = "! step,Tin,Tfn,incT";
constexpr const char* kFacLabel = "!Acceptance factor";
constexpr const char* kNigLabel = "!Rel. igualdad";
constexpr const char* kNrelLabel = "!Rel. ";
constexpr const char* kContLabel = "!Num. contornos";
constexpr const char* kPeaksLabel = "!Npeaks";
constexpr const char* kNppLabel = "!num of parameters";

void head(std::ostream& out, const FitSetup& f) {
  static const rec::Format kHeader("(a5,16x,a3,2x,a4,1x,a6,19x,a4,11x,a4,8x,a8)");
  put(
      out,
      [&](auto& s) {
        s.text(f.title, 20);
        s.integer(f.interactive, 2);
        s.blanks(2);
        s.integer(f.plotop, 2);
        s.blanks(2);
        s.integer(f.nlines > 0 ? f.nlines : f.nfunc, 2);  // the function lines
        s.blanks(2);
        s.label(55, kTitleLabel);
      });
  rec::write(out, kHeader, {"nomin", "opt", "Nint", "nomout", "xmin", "xmax", "Function"});
}

// Function line `line`: function fn with the line's names (a range line is written back
// as the one line it was, with its first spectrum's settings).
void function_line(std::ostream& out, const FunctionSpec& fn, const NameField& nomin, const NameField& nomout,
                   const NameField& nameconv) {
  const double lo = fn.log_bounds ? fn.kin_linear : fn.kin;
  const double hi = fn.log_bounds ? fn.kfin_linear : fn.kfin;
  put(
      out,
      [&](auto& s) {
        s.text(nomin, 20);
        s.blanks(1);
        s.text(fn.fileop, 4);
        s.blanks(1);
        s.integer(fn.ninterp, 4);
        s.blanks(1);
        s.text(nomout, 20);
        s.kept_sci(lo, 15, 4);
        s.kept_sci(hi, 15, 4);
        s.integer(fn.opfit, 5);
        s.blanks(2);
        s.label(30, kFunLabel);
      });
  if (fn.fileop == "cf") {
    put(
        out,
        [&](auto& s) {
          s.text(nameconv, 14);
          s.kept_sci(fn.xmaxconv, 15, 5);
          s.kept_sci(fn.zeroconv, 15, 5);
          s.blanks(2);
          s.label(15, kConvLabel);
        });
  }
}

void functions(std::ostream& out, const FitSetup& f) {
  if (f.nlines > 0) {
    for (int line = 1; line <= std::min(f.nlines, kMaxFunc); ++line) {
      const FunctionLine& fl = f.lines(line);
      const FunctionSpec& fn = f.fn(fl.first);
      if (fl.count > 1)
        function_line(out, fn, fl.nomin, fl.nomout, fl.nameconv);
      else
        function_line(out, fn, fn.nomin, f.nomout(fl.first), fn.nameconv);
    }
    return;
  }
  const int nfunc = std::clamp(f.nfunc, 0, kMaxFunc);
  for (int i = 1; i <= nfunc; ++i) function_line(out, f.fn(i), f.fn(i).nomin, f.nomout(i), f.fn(i).nameconv);
}

void options(std::ostream& out, const RunInput& st) {
  const FitSetup& f = st.setup;
  put(
      out,
      [&](auto& s) {
        s.text(f.nomout(0), 20);
        s.blanks(1);
        s.text(f.chifile, 20);
        s.blanks(1);
        s.label(11, kOutLabel);
      });
  put(
      out,
      [&](auto& s) {
        // The word stays while T holds its value (annealing may have moved T).
        if (f.T_posterior && f.T == posterior_temperature(f))
          s.label(12, "   posterior");
        else
          s.fixed(f.T, 12, 6);
        s.blanks(2);
        s.label(34, kTempLabel);
      });
  // One sigma setting per function line.
  put(
      out,
      [&](auto& s) {
        if (f.nlines > 0) {
          for (int line = 1; line <= std::min(f.nlines, kMaxFunc); ++line)
            s.kept_fixed(st.data.sigmae(f.lines(line).first, 0), 12, 6);
        } else {
          for (int i = 1; i <= std::clamp(f.nfunc, 0, kMaxFunc); ++i) s.kept_fixed(st.data.sigmae(i, 0), 12, 6);
        }
      });
  put(
      out,
      [&](auto& s) {
        s.integer(f.npar, 8);
        s.blanks(34);
        s.label(5, kNparLabel);
      });
  put(
      out,
      [&](auto& s) {
        s.integer(f.ncycles, 8);
        s.integer(f.nwrite, 8);
        s.blanks(26);
        s.label(18, kCycLabel);
      });
  put(
      out,
      [&](auto& s) {
        s.integer(f.varpar, 4);
        s.blanks(1);
        s.integer(f.gparflag, 4);
        s.blanks(1);
        s.kept_fixed(f.incgpar, 12, 6);
        s.kept_fixed(f.incgchi, 12, 6);
        s.kept_fixed(f.notused, 12, 6);
        s.blanks(1);
        s.label(50, kVarLabel);
      });
  put(
      out,
      [&](auto& s) {
        s.integer(f.anneal, 8);
        s.blanks(33);
        s.label(11, kAnnLabel);
      });
  put(
      out,
      [&](auto& s) {
        s.integer(f.step, 2);
        s.blanks(1);
        s.kept_fixed(f.Tin, 10, 5);
        s.kept_fixed(f.Tfn, 10, 5);
        s.kept_fixed(f.incT, 10, 5);
        s.blanks(9);
        s.label(0, kStepLabel);
      });
  put(
      out,
      [&](auto& s) {
        s.kept_fixed(f.factor, 8, 5);
        s.blanks(34);
        s.label(0, kFacLabel);
      });
}

// A value that drifted outside its limits (a jump wider than the whole range) is
// written at the nearer limit: the next read would otherwise stop at the
// out-of-limits dialog. The chain's write step says so on the screen.
double within_limits(const ParameterTable& p, int k) {
  const double v = p.par(k), lo = p.parmin(k), hi = p.parmax(k);
  if (!(lo <= hi)) return v;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

void parameters(std::ostream& out, const FitSetup& f) {
  const ParameterTable& p = f.p;
  const int npar = std::clamp(f.npar, 0, kMaxPar);
  for (int j = 1; j <= npar; ++j) {
    const int k = p.orden(j);
    if (k < 1 || k > kMaxPar) continue;  // no line of the reader names such a number
    put(
        out,
        [&](auto& s) {
          s.integer(k, 3);
          s.blanks(2);
          s.text(p.namepar(k), 10);
          s.blanks(1);
          s.text(p.logpar(k), 2);
          s.blanks(1);
          s.sci_within(within_limits(p, k), 14, 7, p.parmin(k), p.parmax(k));
          s.sci(p.move(k), 12, 4);
          s.blanks(1);
          s.kept_sci(p.parmin(k), 12, 4);
          s.blanks(1);
          s.kept_sci(p.parmax(k), 12, 4);
        });
  }
}

// A count followed by its label: "(i5,2x,a<width>)" (width 0: the label's own length).
void count_line(std::ostream& out, int n, int width, const char* label) {
  put(
      out,
      [&](auto& s) {
        s.integer(n, 5);
        s.blanks(2);
        s.label(width, label);
      });
}

void lists(std::ostream& out, const FitSetup& f) {

  count_line(out, f.nig, 14, kNigLabel);
  for (int g = 1; g <= std::min(f.nig, kMaxList); ++g) {
    const int n = std::min(f.ign(g), kMaxList);
    put(
        out,
        [&](auto& s) {
          s.integer(f.ign(g), 4);
          for (int m = 1; m <= n; ++m) {
            if (m % 10 == 0) s.next_line();
            s.integer(f.parig(g, m), 4);
          }
        });
  }

  count_line(out, f.nrel, 0, kNrelLabel);
  for (int r = 1; r <= std::min(f.nrel, kMaxList); ++r) {
    put(
        out,
        [&](auto& s) {
          s.integer(f.parrel(r, 1), 3);
          s.integer(f.parrel(r, 2), 3);
        });
  }

  count_line(out, f.ncont, 0, kContLabel);
  for (int c = 1; c <= std::min(f.ncont, kMaxList); ++c) {
    put(
        out,
        [&](auto& s) {
          s.integer(f.contpar(c, 1), 3);
          s.integer(f.contpar(c, 2), 3);
          s.blanks(2);
          s.text(f.namecont(c), 0);
        });
    put(
        out,
        [&](auto& s) {
          s.fixed(f.ctminx(c), 10, 5);
          s.fixed(f.ctmaxx(c), 10, 5);
          s.fixed(f.ctminy(c), 10, 5);
          s.fixed(f.ctmaxy(c), 10, 5);
          s.fixed(f.ctdx(c), 10, 5);
          s.fixed(f.ctdy(c), 10, 5);
        });
  }

  count_line(out, f.npeaks, 7, kPeaksLabel);
  for (int p = 1; p <= std::min(f.npeaks, kMaxList); ++p) {
    count_line(out, f.nparpeak(p), 18, kNppLabel);
    for (int k = 1; k <= std::min(f.nparpeak(p), kMaxList); ++k) {
      put(
          out,
          [&](auto& s) {
            s.integer(f.parpeak(p, k), 5);
            s.blanks(2);
            s.fixed(f.valpeak(p, k), 12, 6);
          });
    }
  }
  if (f.qens.given) {
    put(
        out,
        [&](auto& s) {
          s.label(4, "qens");
          s.blanks(2);
          s.label(3, f.qens.energy == 1.0 ? "meV" : "ueV");
          s.integer(f.qens.balance, 5);
          s.blanks(2);
          s.label(0, "!energy unit (meV/ueV), detailed balance (0: off, 1: x>0 given to the sample, -1: taken)");
        });
  }
}

}  // namespace

void pfinwrite(std::ostream& out, const RunInput& st) {
  head(out, st.setup);
  functions(out, st.setup);
  options(out, st);
  parameters(out, st.setup);
  lists(out, st.setup);
}

namespace {

// An unguessable suffix for the temporary file: six letters or digits from the
// system's random source.
std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No random source: time, process number and a counter still make a name nobody
    // planted in advance with any certainty.
    static unsigned long long counter = 0;
    unsigned long long v = (static_cast<unsigned long long>(std::time(nullptr)) * 2654435761ULL) ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^ ++counter;
    for (unsigned char& b : bytes) {
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

// Thrown as a failed write: the console says it and goes on, a run ends with status 1.
[[noreturn]] void refuse_write(std::string message) {
  WriteFailed w;
  w.status = 1;
  w.message = rec::free_text({message});
  throw w;
}

[[noreturn]] void cannot_write(const std::string& name, int error) {
  refuse_write("Cannot write the par file " + name + (error ? std::string(": ") + std::strerror(error) : ""));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void remove_stale_temporaries(std::string_view target) {
  namespace fs = std::filesystem;
  while (!target.empty() && target.back() == ' ') target.remove_suffix(1);
  if (target.empty()) return;
  const fs::path t{std::string(target)};
  const std::string stem = t.filename().string() + ".tmp";
  const fs::path dir = t.has_parent_path() ? t.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.size() != stem.size() + 6 || n.compare(0, stem.size(), stem) != 0) continue;
    if (!std::all_of(n.begin() + static_cast<std::ptrdiff_t>(stem.size()), n.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    struct stat sb {};
    // Only a regular file of this user, as the writer makes them.
    if (::lstat(it->path().c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

void pfinwrite(std::string_view target, const RunInput& st) {
  while (!target.empty() && target.back() == ' ') target.remove_suffix(1);
  const std::string name(target);
  // The system would see only the part before a NUL: another file entirely.
  if (name.empty() || name.find('\0') != std::string::npos)
    refuse_write("Cannot write a par file under a name that is empty or holds a NUL byte");
  // A par file without write permission is the user's way of keeping it: it is not
  // replaced. An existing one keeps its permission bits; a new one gets the usual ones.
  struct stat old {};
  mode_t mode = 0;
  if (::stat(name.c_str(), &old) == 0) {
    if (S_ISREG(old.st_mode) && (old.st_mode & 0222) == 0)
      refuse_write("The par file " + name + " is read-only: it is not written over. Make it "
                   "writable (chmod u+w " + name + ") or use another name.");
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::ostringstream text;
  pfinwrite(text, st);
  // The temporary lies in the target's folder, so the rename never crosses file
  // systems and replaces the target in one step. It is made new (never an existing
  // file, never through a symbolic link) under a name nobody can know in advance.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = name + ".tmp" + random_suffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) cannot_write(name, errno);
  }
  if (fd < 0) cannot_write(name, EEXIST);
  bool ok = write_all(fd, text.view());
  int error = ok ? 0 : errno;
  if (ok && ::fchmod(fd, mode) != 0) {
    ok = false;
    error = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(tmp.c_str(), name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    cannot_write(name, error);
  }
}

}  // namespace zarpel
