// Data loading: the measured curve of every fitted function, its points in range,
// the sigmas, the z values, the resolution windows (convf.dat) and the logarithm
// option of the models that fit decimal logarithms.
//
// Reads st.setup (nfunc and the function rows) and st.data.sigmae(i,0); rebuilds
// st.data. Every refusal prints a message naming the file and throws Stop{1}.
// No table is ever read or written outside its bounds: a file that would need that
// is refused instead.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "input/input.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

// Longest piece of an offending token quoted in a message.
constexpr std::size_t kTokenShown = 40;

[[noreturn]] void refuse(Platform& pf, const std::string& message) {
  rec::write_free(pf.term.out(), {message});
  throw Stop{1, ""};
}

std::string shown(const std::string& tok) {
  if (tok.size() <= kTokenShown) return tok;
  return tok.substr(0, kTokenShown) + "...";
}

[[noreturn]] void unreadable(Platform& pf, const char* kind, const std::string& name, int line,
                             const std::string& tok) {
  refuse(pf, std::string("ERROR: ") + kind + " " + name + ", line " + std::to_string(line) +
                 ": \"" + shown(tok) + "\" is not a number");
}

[[noreturn]] void slashed(Platform& pf, const char* kind, const std::string& name, int line) {
  refuse(pf, std::string("ERROR: ") + kind + " " + name + ", near line " + std::to_string(line) +
                 ": a slash cuts the record short");
}

[[noreturn]] void short_line(Platform& pf, const char* kind, const std::string& name, int line,
                             int found, int n, const char* columns) {
  refuse(pf, std::string("ERROR: ") + kind + " " + name + ", line " + std::to_string(line) +
                 ": " + std::to_string(found) + (found == 1 ? " number" : " numbers") +
                 " where a record needs " + std::to_string(n) + " (" + columns + ")");
}

// Reads one record of `n` numbers, the columns named by `columns`, into v[0..n-1].
// A record is one line (blank lines apart): a line with fewer numbers is refused,
// never completed from the next line. Returns false at the end of the file. A token
// that is not a number or a slash that cuts the record short is refused.
bool read_numbers(rec::Reader& r, double* v, int n, Platform& pf, const char* kind,
                  const std::string& name, const char* columns) {
  int j = 0;
  int line = 0;
  try {
    r.begin();
    for (; j < n; ++j) {
      // The reader counts the lines values come from; a slash before the first
      // value of the record lies (blank lines apart) on the next line.
      if (!r.get(v[j])) slashed(pf, kind, name, j > 0 ? r.line() : r.line() + 1);
      if (j == 0) line = r.line();
      if (r.line() != line) short_line(pf, kind, name, line, j, n, columns);
    }
    r.end();
  } catch (const rec::EndOfFile&) {
    if (j > 0) short_line(pf, kind, name, line, j, n, columns);
    return false;
  } catch (const rec::ReadError& e) {
    // A token on a later line than the record's first value is a short record too.
    if (j > 0 && e.line != line) short_line(pf, kind, name, line, j, n, columns);
    unreadable(pf, kind, name, e.line, e.token);
  }
  return true;
}

// "x = 0" or "y = -1.5": the first of the two values that has no logarithm.
std::string nonpositive(double x, double y) {
  std::ostringstream s;
  s.precision(17);
  if (!(x > 0.0))
    s << "x = " << x;
  else
    s << "y = " << y;
  return s.str();
}

bool file_readable(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

// Step 2: the missing-file dialog. Returns only for "edit".
Outcome missing_file(RunInput& st, Platform& pf, int i) {
  static const rec::Format kMissing("(a15,a15)");
  static const rec::Format kChange("(a18,a4,a8)");
  std::ostream& out = pf.term.out();
  // Where it was looked for, before the dialog's own lines: names in a par file are
  // relative to the folder the program runs in, not to the par file's folder.
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  rec::write_free(out, {"The data file " + std::string(st.setup.fn(i).nomin.trimmed()) + " of function " +
                            std::to_string(i) + " was looked for in the folder " + (ec ? "." : here) +
                            " (the folder ZARPEL runs in; names in the par file are relative to it)"});
  rec::write_free(out, {});
  rec::write_free(out, {});
  rec::write(out, kMissing, {st.setup.fn(i).nomin, "does not exist!!!!"});
  rec::write(out, kChange, {"Change file", "    ", "? (y/n)"});
  std::string answer = read_keyboard_token(pf, "the answer to Change file", 40);
  if (answer == "y" || answer == "Y") {
    Name<45> line(std::string("edit ") + std::string(st.parfile.full()));
    rec::write_free(out, {line});
    return Outcome::edit;
  }
  throw Stop{1, ""};
}

// Step 4: where the data begin. Leaves the reader at the first data record.
void skip_header(RunInput& st, Platform& pf, int i, rec::Reader& r, const std::string& name) {
  std::ostream& out = pf.term.out();
  CurveData& d = st.data;
  double first = 0.0;
  bool number = false;
  try {
    r.begin();
    number = r.get(first);
    r.end();
  } catch (const rec::EndOfFile&) {
    refuse(pf, "ERROR: data file " + name + " is empty");
  } catch (const rec::ReadError&) {
    number = false;
  }
  r.rewind();
  if (number) {
    rec::write_free(out, {first});
    return;
  }
  std::string tok;
  try {
    r.begin();
    r.get(tok);
    r.end();
  } catch (const rec::RecordError&) {
    // A first line that cannot even be read as a text is a header line.
  }
  if (tok != "zvalues") return;  // a text header: the data begin on line 2

  r.rewind();
  int nz = 0;
  try {
    r.begin();
    r.get(tok);
    r.get(nz);
    if (nz < 0 || nz > kMaxZ) {
      refuse(pf, "ERROR: data file " + name + " announces " + std::to_string(nz) +
                     " z values; a file may hold 0 to " + std::to_string(kMaxZ));
    }
    for (int j = 1; j <= nz; ++j) r.get(d.z(i, j));
    r.end();
  } catch (const rec::EndOfFile&) {
    refuse(pf, "ERROR: data file " + name + " ends inside its zvalues record");
  } catch (const rec::ReadError& e) {
    unreadable(pf, "data file", name, e.line, e.token);
  }
  d.nz = nz;
  std::array<rec::Item, kMaxZ> zs;
  for (int j = 1; j <= nz; ++j) zs[static_cast<std::size_t>(j - 1)] = d.z(i, j);
  rec::write_free(out, {});
  rec::write_free(out, {"Z values read from file:", st.setup.fn(i).nomin});
  rec::write_free(out, std::span<const rec::Item>(zs.data(), static_cast<std::size_t>(nz)));
  rec::write_free(out, {});
}

// Steps 2 to 9 for function i.
Outcome load_function(RunInput& st, Platform& pf, int i) {
  static const rec::Format kZeroSigma("(a6,i5,a19)");
  static const rec::Format kFirstLines("(4es15.6)");
  std::ostream& out = pf.term.out();
  const FunctionSpec& f = st.setup.fn(i);
  CurveData& d = st.data;
  const std::string name = f.nomin.str();

  if (!file_readable(name)) return missing_file(st, pf, i);
  std::ifstream in(name);
  if (!in) refuse(pf, "ERROR: data file " + name + " cannot be opened");
  rec::write_free(out, {"First lines of input file: ", f.nomin});
  rec::write_free(out, {"  x   y    sigma     m"});
  d.sigmamed(i) = 0.0;

  rec::Reader r(in);
  skip_header(st, pf, i, r, name);

  // Columns of a record: x y [m] [sigma], by the sigma setting and option "c".
  const double s = d.sigmae(i, 0);
  const bool withm = f.fileop == "c";
  const bool withsigma = s == 0.0;
  const int ncol = 2 + (withm ? 1 : 0) + (withsigma ? 1 : 0);
  static const char* const kColumns[2][2] = {{"x y", "x y sigma"}, {"x y m", "x y m sigma"}};
  const char* const columns = kColumns[withm ? 1 : 0][withsigma ? 1 : 0];
  // Models 50-52 fit decimal logarithms: a used record must be able to take them, and
  // so must a record below the range when the regridding will start from the file's
  // first record.
  const bool logs = f.opfit >= 50 && f.opfit <= 52;
  std::string below_range_nonpositive;
  bool ended = false;
  int k = 1;
  for (; k <= kMaxData; ++k) {
    d.sigmae(i, k) = s;
    d.mi(i, k) = kNoResolution;
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    if (!read_numbers(r, v, ncol, pf, "data file", name, columns)) {
      ended = true;
      break;
    }
    d.xi(i, k) = v[0];
    d.yi(i, k) = v[1];
    if (withm) d.mi(i, k) = v[2];
    if (withsigma) d.sigmae(i, k) = v[ncol - 1];

    if (d.sigmae(i, k) == 0.0) rec::write(out, kZeroSigma, {"ERROR ", k, "CAN NOT BE ZERO!!"});
    d.sigmamed(i) += d.sigmae(i, k);
    if (k <= 4) rec::write(out, kFirstLines, {d.xi(i, k), d.yi(i, k), d.sigmae(i, k), d.mi(i, k)});
    // The data must be sorted by increasing x: the first record above kfin ends
    // the reading, even when later records would lie in the range again.
    if (d.xi(i, k) > f.kfin) {
      ended = true;
      break;
    }
    if (d.xi(i, k) > f.kin) {
      if (d.ndatin(i) == 0) d.imin(i) = k;
      ++d.ndatin(i);
      if (logs && !(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) {
        refuse(pf, "ERROR: data file " + name + ", line " + std::to_string(r.line()) + ": " +
                       nonpositive(d.xi(i, k), d.yi(i, k)) + " has no logarithm (model " +
                       std::to_string(f.opfit) + " fits the decimal logarithms of x and y)");
      }
    } else if (logs && below_range_nonpositive.empty() &&
               !(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) {
      below_range_nonpositive =
          "line " + std::to_string(r.line()) + ": " + nonpositive(d.xi(i, k), d.yi(i, k));
    }
  }
  if (!ended) {
    rec::write_free(out, {"ERROR: Final del fichero!!!!"});
    rec::write_free(out, {"kfin too big or more then 10000 points"});
    rec::write_free(out, {"Points read: ", d.ndatin(i)});
    rec::write_free(out, {"kmax=", d.xi(i, std::max(1, d.ndatin(i)))});
    throw Stop{1, ""};
  }

  if (!below_range_nonpositive.empty() && f.ninterp >= 3 && d.ndatin(i) >= 3) {
    refuse(pf, "ERROR: data file " + name + ", " + below_range_nonpositive +
                   " has no logarithm; the record lies below the range, but the regridding "
                   "(ninterp " + std::to_string(f.ninterp) +
                   ") starts at the first record of the file (model " + std::to_string(f.opfit) +
                   " fits the decimal logarithms of x and y)");
  }

  if (withm && d.xi(i, 1) != 0.0) {
    rec::write_free(out, {});
    rec::write_free(out, {});
    rec::write_free(out, {"*****************************************"});
    rec::write_free(out, {"***   WARNING   WARNING WARNING       ***"});
    rec::write_free(out, {"*****************************************"});
    rec::write_free(out, {"** CONVOLUTION SHOULD START WITH X=0.0 **"});
    rec::write_free(out, {"*****************************************"});
    rec::write_free(out, {"* You will run into trouble, my friend! *"});
    rec::write_free(out, {"*****************************************"});
    rec::write_free(out, {});
    rec::write_free(out, {});
  }

  rec::write_free(out, {});
  // The sum covers every record read (also those below the range and the one that
  // ended the reading); the divisor counts the used points only.
  if (d.ndatin(i) > 0) {
    d.sigmamed(i) /= d.ndatin(i);
    if (d.sigmamed(i) > 0.0) rec::write_free(out, {"Arithmetic media of sigma", d.sigmamed(i)});
    if (d.sigmamed(i) < 0.0) rec::write_free(out, {"**** Poisson distribution used ****"});
  }
  rec::write_free(out, {"Number of points in function", d.ndatin(i)});
  if (d.ndatin(i) == 0) {
    rec::write_free(out, {"ERROR: this function contains no points!!!", f.nomin});
    throw Stop{1, ""};
  }
  const int last = d.imin(i) + d.ndatin(i) - 1;
  rec::write_free(out, {"Inicial", d.imin(i), d.xi(i, d.imin(i))});
  rec::write_free(out, {"Final", last, d.xi(i, last)});
  rec::write_free(out, {});
  rec::write_free(out, {});
  return Outcome::done;
}

// Option "c": the resolution column read with the data, made symmetric around x = 0.
void window_from_column(RunInput& st, Platform& pf, int i) {
  CurveData& d = st.data;
  const int n = d.imin(i) + d.ndatin(i) - 1;
  const int half = n / 2;
  if (n + half > kConvHalf) {
    refuse(pf, "ERROR: data file " + st.setup.fn(i).nomin.str() + ": the convolution grid of " +
                   std::to_string(n) + " points needs index " + std::to_string(n + half) +
                   ", beyond " + std::to_string(kConvHalf));
  }
  d.imaxconv(i) = half;
  const double dx = std::fabs(d.xi(i, 2) - d.xi(i, 1));
  for (int k = 1; k <= n + half; ++k) {
    d.xc(i, k) = d.xi(i, 1) + (k - 1) * dx;
    d.mi(i, k - 1) = d.mi(i, k);
    d.mi(i, -(k - 1)) = d.mi(i, k);
  }
  for (int k = 0; k >= -half; --k) d.xc(i, k) = d.xi(i, 1) + (k - 1) * dx;
}

// Option "cf": the resolution window read from the separate resolution file.
void window_from_file(RunInput& st, Platform& pf, int i) {
  std::ostream& out = pf.term.out();
  const FunctionSpec& f = st.setup.fn(i);
  CurveData& d = st.data;
  const std::string name = f.nameconv.str();
  const double x1 = d.xi(i, 1);
  const double x2 = d.xi(i, 2);

  if (!file_readable(name)) refuse(pf, "ERROR: resolution file " + name + " does not exist");
  std::ifstream in(name);
  if (!in) refuse(pf, "ERROR: resolution file " + name + " cannot be opened");
  rec::write_free(out, {"First lines of van file: ", f.nameconv});
  rec::Reader r(in);

  auto no_points = [&]() {
    rec::write_free(out, {"ERROR: this convolution function contains no points!", f.nameconv});
    throw Stop{1, ""};
  };
  // The first record is discarded whatever it holds.
  try {
    double a = 0.0, b = 0.0;
    r.begin();
    r.get(a);
    r.get(b);
    r.end();
  } catch (const rec::EndOfFile&) {
    no_points();
  } catch (const rec::ReadError&) {
    r.end();
  }

  double ymax = -100.0;
  bool origin = false;
  int kneg = 0, kpos = 0;
  int nrec = 0;
  for (int k = 1; k <= kMaxConvRecords; ++k) {
    double v[2] = {0.0, 0.0};
    if (!read_numbers(r, v, 2, pf, "resolution file", name, "x y")) break;
    nrec = k;
    d.xcini(k) = v[0];
    d.mini(k) = v[1];
    if (k <= 4) rec::write_free(out, {d.xcini(k), d.mini(k)});
    if (f.zeroconv < 0.0) {
      // The first largest value is the origin.
      if (d.mini(k) > ymax) {
        d.iiniconv(i) = k;
        ymax = d.mini(k);
        origin = true;
      }
    } else if (!origin && d.xcini(k) > f.zeroconv) {
      d.iiniconv(i) = k - 1;  // the last record at or before the origin
      origin = true;
    }
    if (kneg == 0 && d.xcini(k) >= -f.xmaxconv) kneg = k;
    if (kpos == 0 && d.xcini(k) >= f.xmaxconv) kpos = k;
  }
  // Records beyond kMaxConvRecords are not read.
  if (nrec == 0) no_points();
  if (kneg == 0 || kpos == 0) {
    refuse(pf, "ERROR: resolution file " + name +
                   ": no record reaches x = " + std::string(kneg == 0 ? "-" : "+") + "xmaxconv (" +
                   std::to_string(f.xmaxconv) + ")");
  }
  if (!origin) {
    refuse(pf, "ERROR: resolution file " + name + ": no record lies beyond zeroconv (" +
                   std::to_string(f.zeroconv) + ")");
  }
  const int org = d.iiniconv(i);
  const int half = std::min(std::abs(org - kpos), std::abs(org - kneg));
  if (org - half < 1 || org + half > nrec) {
    refuse(pf, "ERROR: resolution file " + name + ": the window of half width " +
                   std::to_string(half) + " around record " + std::to_string(org) +
                   " runs past the records of the file (1 to " + std::to_string(nrec) + ")");
  }
  const int n = d.imin(i) + d.ndatin(i) - 1;
  if (n + half > kConvHalf) {
    refuse(pf, "ERROR: resolution file " + name + ": the convolution grid needs index " +
                   std::to_string(n + half) + ", beyond " + std::to_string(kConvHalf));
  }
  d.imaxconv(i) = half;
  for (int k = -half; k <= half; ++k) d.mi(i, k) = d.mini(org + k);
  // The resolution is taken point by point: its spacing must equal the data spacing.
  const double dx = std::fabs(x2 - x1);
  for (int k = -half; k <= n + half; ++k) d.xc(i, k) = x1 + (k - 1) * dx;
}

// convf.dat holds the window of the function handled last: each function replaces it.
void write_convf(const CurveData& d, int i) {
  std::ofstream out("convf.dat", std::ios::trunc);
  for (int k = -d.imaxconv(i); k <= d.imaxconv(i); ++k)
    rec::write_free(out, {k, d.xc(i, k), d.mi(i, k)});
}

// Models 50-52 fit the decimal logarithms of x and y.
void take_logarithms(RunInput& st, Platform& pf, int i) {
  FunctionSpec& f = st.setup.fn(i);
  CurveData& d = st.data;
  std::ostream& out = pf.term.out();
  rec::write_free(out, {"**** CALCULATING logarithm for x and y ***"});
  // The point selection made on the linear values stays.
  // The loader has refused every used record, and every record a regridding would
  // read, that has no logarithm; what is left (records below the range of a function
  // that is not regridded) is never read and stays as it was.
  const int last = d.imin(i) + d.ndatin(i) - 1;
  for (int k = 1; k <= last; ++k) {
    if (!(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) continue;
    d.xi(i, k) = std::log10(d.xi(i, k));
    d.yi(i, k) = std::log10(d.yi(i, k));
  }
  if (f.kin <= 0.0) {
    rec::write_free(out, {"ERROR: Incorrect Kin or Kfin", f.kin, f.kfin});
    throw Stop{1, ""};
  }
  f.kin_linear = f.kin;
  f.kfin_linear = f.kfin;
  f.kin = std::log10(f.kin);
  f.kfin = std::log10(f.kfin);
  f.log_bounds = true;  // the par file writer writes 10^kin, 10^kfin
}

}  // namespace

Outcome load_data(RunInput& st, Platform& pf) {
  FitSetup& s = st.setup;
  CurveData& d = st.data;
  for (int i = 1; i <= kMaxFunc; ++i) d.ndatin(i) = 0;
  const int nfunc = std::clamp(s.nfunc, 0, kMaxFunc);

  for (int i = 1; i <= nfunc; ++i) {
    if (s.fn(i).opfit <= 0) continue;
    if (load_function(st, pf, i) == Outcome::edit) return Outcome::edit;
  }

  // Resolution windows, for every function whatever its model number.
  for (int i = 1; i <= nfunc; ++i) {
    const Text<3>& op = s.fn(i).fileop;
    if (op == "c") {
      window_from_column(st, pf, i);
    } else if (op == "cf") {
      window_from_file(st, pf, i);
    } else {
      d.imaxconv(i) = 0;
    }
    write_convf(d, i);
  }

  for (int i = 1; i <= nfunc; ++i) {
    const int m = s.fn(i).opfit;
    if (m < 50 || m > 52) continue;
    // The working arrays of these models hold 500 frequencies.
    if (d.ndatin(i) > kMaxDielPoints) {
      refuse(pf, "ERROR: function " + std::to_string(i) + " (" + s.fn(i).nomin.str() + ") has " +
                     std::to_string(d.ndatin(i)) + " points in range; models 50-52 take at most " +
                     std::to_string(kMaxDielPoints));
    }
    take_logarithms(st, pf, i);
  }
  return Outcome::done;
}

}  // namespace zarpel
