// Data loading: the measured curve of every fitted function, its points in range,
// the sigmas, the z values, the resolution windows (convf.dat) and the logarithm
// option of the models that fit decimal logarithms.
//
// Reads st.setup (nfunc and the function rows) and st.data.sigmae(i,0); rebuilds
// st.data. Every refusal throws Stop (status 1) with a message naming the file.
// No table is ever read or written outside its bounds: a file that would need that
// is refused instead.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input.h"
#include "input/columns.h"
#include "input/reduced.h"
#include "core/textrec.h"
#include "core/outfiles.h"

namespace zarpel {
namespace {

// Longest piece of an offending token quoted in a message.
constexpr std::size_t kTokenShown = 40;

std::string shown(const std::string& tok) {
  if (tok.size() <= kTokenShown) return tok;
  return tok.substr(0, kTokenShown) + "...";
}

[[noreturn]] void unreadable(const char* kind, const std::string& name, int line,
                             const std::string& tok) {
  throw error_stop(std::string("ERROR: ") + kind + " " + name + ", line " + std::to_string(line) +
                 ": \"" + shown(tok) + "\" is not a number");
}

[[noreturn]] void slashed(const char* kind, const std::string& name, int line) {
  throw error_stop(std::string("ERROR: ") + kind + " " + name + ", near line " + std::to_string(line) +
                 ": a slash cuts the record short");
}

[[noreturn]] void short_line(const char* kind, const std::string& name, int line,
                             int found, int n, const char* columns) {
  throw error_stop(std::string("ERROR: ") + kind + " " + name + ", line " + std::to_string(line) +
                 ": " + std::to_string(found) + (found == 1 ? " number" : " numbers") +
                 " where a record needs " + std::to_string(n) + " (" + columns + ")");
}

// Reads one record of `n` numbers, the columns named by `columns`, into v[0..n-1].
// A record is one line (blank lines apart): a line with fewer numbers is refused,
// never completed from the next line. Returns false at the end of the file. A token
// that is not a number or a slash that cuts the record short is refused.
bool read_numbers(rec::Reader& r, double* v, int n, const char* kind,
                  const std::string& name, const char* columns) {
  int j = 0;
  int line = 0;
  try {
    r.begin();
    for (; j < n; ++j) {
      // The reader counts the lines values come from; a slash before the first
      // value of the record lies (blank lines apart) on the next line.
      if (!r.get(v[j])) slashed(kind, name, j > 0 ? r.line() : r.line() + 1);
      if (j == 0) line = r.line();
      if (r.line() != line) short_line(kind, name, line, j, n, columns);
    }
    r.end();
  } catch (const rec::EndOfFile&) {
    if (j > 0) short_line(kind, name, line, j, n, columns);
    return false;
  } catch (const rec::ReadError& e) {
    // A token on a later line than the record's first value is a short record too.
    if (j > 0 && e.line != line) short_line(kind, name, line, j, n, columns);
    unreadable(kind, name, e.line, e.token);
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

// The shortest text that reads back as v.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Whether `tok` is a number written with a decimal comma: digits, one comma, digits,
// and perhaps an exponent ("1,5", "-0,25E-3").
bool decimal_comma_token(std::string_view tok) {
  std::size_t p = 0;
  if (p < tok.size() && (tok[p] == '+' || tok[p] == '-')) ++p;
  auto digits = [&]() {
    const std::size_t from = p;
    while (p < tok.size() && tok[p] >= '0' && tok[p] <= '9') ++p;
    return p > from;
  };
  if (!digits() || p >= tok.size() || tok[p] != ',') return false;
  ++p;
  if (!digits()) return false;
  if (p < tok.size() && (tok[p] == 'e' || tok[p] == 'E' || tok[p] == 'd' || tok[p] == 'D')) {
    ++p;
    if (p < tok.size() && (tok[p] == '+' || tok[p] == '-')) ++p;
    if (!digits()) return false;
  }
  return p == tok.size();
}

// The lines of a data file written with decimal commas, and the first such token of
// each. A comma parts numbers in a record, so "1,5 2,25" reads as the four numbers
// 1 5 2 25 and a record of two takes x = 1, y = 5: such a line is one with a token of
// digits, comma, digits that holds more numbers than a record takes (a line "1,2" of
// a two-column file is a comma-separated record and is fine).
std::vector<std::pair<int, std::string>> decimal_comma_lines(const std::string& name, int ncol) {
  std::vector<std::pair<int, std::string>> found;
  std::ifstream in(name);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(',') == std::string::npos) continue;
    std::istringstream words(line);
    std::string w, first;
    int fields = 0;
    for (; words >> w;) {
      if (first.empty() && decimal_comma_token(w)) first = w;
      fields += 1 + static_cast<int>(std::count(w.begin(), w.end(), ','));
    }
    if (!first.empty() && fields > ncol) found.emplace_back(n, first);
  }
  return found;
}

bool file_readable(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

// The reading of a data file stops at its first record above the range: the records
// must increase in x. Says how many records were left unread after that one, and
// warns when some of them lie in the range (a stray x, or a file not sorted by x), as
// those points are then missing from the fit. A record the reader cannot take ends
// the count. Leaves the reader at the end of what it counted.
void left_unread(std::ostream& out, rec::Reader& r, const std::string& name, int ncol, const char* columns,
                 int line, double x, const FunctionSpec& f) {
  int unread = 0, in_range = 0;
  try {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    while (read_numbers(r, v, ncol, "data file", name, columns)) {
      ++unread;
      if (v[0] > f.kin && v[0] <= f.kfin) ++in_range;
    }
  } catch (const Stop&) {
    // What follows an unreadable record is not counted.
  }
  if (unread == 0) return;
  std::ostringstream m;
  m << (in_range > 0 ? "WARNING" : "NOTE") << ": data file " << name << ": the reading stopped at line " << line
    << ", whose x = " << shortest(x) << " lies above the range (xmax " << shortest(f.kfin) << "); the "
    << unread << (unread == 1 ? " record after it was" : " records after it were") << " not read";
  if (in_range > 0) {
    m << ", and " << in_range
      << (in_range == 1 ? " of them lies in the range and is" : " of them lie in the range and are")
      << " left out of the fit (the records of a data file must increase in x)";
  }
  rec::write_free(out, {m.str()});
}

// A device (/dev/zero), a pipe or a socket has no end the reader can count on: it is
// refused rather than read without bound.
void refuse_unless_regular(const std::string& what, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return;
  throw error_stop("ERROR: " + what + " " + name +
                   " is not a regular file (a device, a pipe or a socket); data are read from files only.");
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
  throw Stop{1, {}};  // declined: the dialog on the screen says why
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
    throw error_stop("ERROR: data file " + name + " is empty");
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
      throw error_stop("ERROR: data file " + name + " announces " + std::to_string(nz) +
                     " z values; a file may hold 0 to " + std::to_string(kMaxZ));
    }
    for (int j = 1; j <= nz; ++j) r.get(d.z(i, j));
    r.end();
  } catch (const rec::EndOfFile&) {
    throw error_stop("ERROR: data file " + name + " ends inside its zvalues record");
  } catch (const rec::ReadError& e) {
    unreadable("data file", name, e.line, e.token);
  }
  d.nz = nz;
  d.nzi(i) = nz;
  std::array<rec::Item, kMaxZ> zs;
  for (int j = 1; j <= nz; ++j) zs[static_cast<std::size_t>(j - 1)] = d.z(i, j);
  rec::write_free(out, {});
  rec::write_free(out, {"Z values read from file:", st.setup.fn(i).nomin});
  rec::write_free(out, std::span<const rec::Item>(zs.data(), static_cast<std::size_t>(nz)));
  rec::write_free(out, {});
}

// The derivative spectrum model; with option "d" its y column holds the measured eps'.
constexpr int kEpsDerModel = 60;

// Option "d" of model 60: the records 1..n hold the measured eps'; they become
// eps''_der = -(pi/2) d eps'/d ln f with their sigmas propagated (input/columns.h).
void derive_spectrum(RunInput& st, Platform& pf, int i, int n) {
  CurveData& d = st.data;
  const std::string name = st.setup.fn(i).nomin.str();
  if (d.sigmae(i, 0) < 0.0)
    throw error_stop("ERROR: data file " + name + ": option d derives eps''_der from eps' with Gaussian errors; "
                     "a negative (Poisson) sigma setting does not go with it");
  if (n < 2) throw error_stop("ERROR: data file " + name + ": option d needs at least 2 records of eps'");
  for (int k = 1; k <= n; ++k) {
    if (!(d.xi(i, k) > 0.0))
      throw error_stop("ERROR: data file " + name + ": option d takes ln f of every record, and record " +
                       std::to_string(k) + " has f = " + shortest(d.xi(i, k)));
  }
  derivative_spectrum(d.xi.at(i, 1), d.yi.at(i, 1), d.sigmae.at(i, 1), n);
  d.sigmamed(i) = 0.0;
  for (int k = 1; k <= n; ++k) d.sigmamed(i) += d.sigmae(i, k);
  rec::write_free(pf.term.out(), {"**** eps''_der = -(pi/2) d eps'/d ln f computed from the y column (eps') of " +
                                      name + ", sigmas propagated ***"});
}

// Steps 2 to 9 for function i.
Outcome load_function(RunInput& st, Platform& pf, int i) {
  static const rec::Format kZeroSigma("(a6,i5,a19)");
  static const rec::Format kFirstLines("(4es15.6)");
  std::ostream& out = pf.term.out();
  const FunctionSpec& f = st.setup.fn(i);
  CurveData& d = st.data;
  const std::string name = f.nomin.str();

  // "file[x=..,y=..]": an instrument table read by its column names (input/columns.h).
  ColumnPick pick;
  const bool picked = parse_pick(name, pick);
  // "file#n": spectrum n of a file that holds many, read as the text a file of that
  // one spectrum would hold (its q and T on a zvalues line).
  const auto spectrum = picked ? std::nullopt : spectrum_ref(name);
  const std::string file = picked ? pick.file : spectrum ? spectrum->file : name;
  if (!file_readable(file)) return missing_file(st, pf, i);
  refuse_unless_regular("data file", file);
  if (spectrum && f.fileop == "c") {
    throw error_stop("ERROR: data file " + name + ": option c reads a resolution column, which a spectrum of a "
                     "multi-spectrum file does not have; give the resolution with option cf");
  }
  std::ifstream from_file;
  std::istringstream text;
  if (spectrum)
    text.str(spectrum_file_text(name, st.data.sigmae(i, 0) == 0.0, out));
  else
    from_file.open(file);
  std::istream& in = spectrum ? static_cast<std::istream&>(text) : from_file;
  if (!in) throw error_stop("ERROR: data file " + name + " cannot be opened");
  rec::write_free(out, {"First lines of input file: ", f.nomin});
  rec::write_free(out, {"  x   y    sigma     m"});
  d.sigmamed(i) = 0.0;

  // Columns of a record: x y [m] [sigma], by the sigma setting and option "c".
  const double s = d.sigmae(i, 0);
  const bool withm = f.fileop == "c";
  const bool withsigma = s == 0.0;

  rec::Reader r(in);
  d.nzi(i) = 0;
  PickedBlock block;
  std::size_t next_row = 0;
  int picked_line = 0;
  if (picked) {
    if (withm) throw error_stop("ERROR: data file " + name + ": option c reads a resolution column of a plain file, "
                                "not of a column selection; give the resolution in its own file (option cf)");
    if (withsigma && pick.s.empty())
      throw error_stop("ERROR: data file " + name + ": the sigma setting 0 reads the sigmas from the file; name "
                       "their column with s=NAME");
    if (!withsigma && !pick.s.empty())
      throw error_stop("ERROR: data file " + name + ": s=" + pick.s + " names a sigma column, but the sigma line "
                       "gives function " + std::to_string(i) + " the setting " + shortest(s) + "; set it to 0");
    block = read_picked(in, pick, file);
    if (block.has_t) {
      d.z(i, 1) = block.t;
      d.nz = 1;
      d.nzi(i) = 1;
      rec::write_free(out, {});
      rec::write_free(out, {"Z values read from file:", f.nomin});
      rec::write_free(out, {d.z(i, 1)});
      rec::write_free(out, {});
    }
  } else {
    skip_header(st, pf, i, r, name);
  }
  const int ncol = 2 + (withm ? 1 : 0) + (withsigma ? 1 : 0);
  static const char* const kColumns[2][2] = {{"x y", "x y sigma"}, {"x y m", "x y m sigma"}};
  const char* const columns = kColumns[withm ? 1 : 0][withsigma ? 1 : 0];
  // The next record into v, from the file or from the picked block; false at the end.
  auto next = [&](double* v) {
    if (!picked) return read_numbers(r, v, ncol, "data file", name, columns);
    if (next_row >= block.rows.size()) return false;
    const PickedRow& row = block.rows[next_row++];
    v[0] = row.x;
    v[1] = row.y;
    v[ncol - 1] = withsigma ? row.s : v[ncol - 1];
    picked_line = row.line;
    return true;
  };
  auto line_now = [&] { return picked ? picked_line : r.line(); };
  int nread = 0;  // records stored
  // Models 50-52 fit decimal logarithms: a used record must be able to take them, and
  // so must a record below the range when the regridding will start from the file's
  // first record.
  const bool logs = f.opfit >= 50 && f.opfit <= 52;
  std::string below_range_nonpositive;
  // The first record whose x does not increase, and how many do not.
  int unordered = 0, unordered_line = 0;
  double unordered_x = 0.0, unordered_before = 0.0;
  bool ended = false;
  // The record above the range that ended the reading, if one did.
  bool above = false;
  int above_line = 0;
  // (An instrument table read by column names is not a record file: its own reader
  // takes its numbers.)
  const std::vector<std::pair<int, std::string>> commas =
      picked ? std::vector<std::pair<int, std::string>>{} : decimal_comma_lines(name, ncol);
  std::size_t next_comma = 0;
  int k = 1;
  for (; k <= kMaxData; ++k) {
    d.sigmae(i, k) = s;
    d.mi(i, k) = kNoResolution;
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    if (!next(v)) {
      ended = true;
      break;
    }
    if (next_comma < commas.size() && commas[next_comma].first <= r.line()) {
      while (next_comma < commas.size() && commas[next_comma].first < r.line()) ++next_comma;
      if (next_comma < commas.size() && commas[next_comma].first == r.line()) {
        const std::string& tok = commas[next_comma].second;
        std::string point = tok;
        point[point.find(',')] = '.';
        throw error_stop("ERROR: data file " + name + ", line " + std::to_string(r.line()) + ": \"" +
                         shown(tok) + "\" is a number with a decimal comma; a comma parts two numbers "
                         "here, so write decimal points (" + shown(point) + ")");
      }
    }
    nread = k;
    d.xi(i, k) = v[0];
    d.yi(i, k) = v[1];
    if (withm) d.mi(i, k) = v[2];
    if (withsigma) d.sigmae(i, k) = v[ncol - 1];
    if (k > 1 && !(d.xi(i, k) > d.xi(i, k - 1))) {
      if (unordered++ == 0) {
        unordered_line = line_now();
        unordered_x = d.xi(i, k);
        unordered_before = d.xi(i, k - 1);
      }
    }

    if (d.sigmae(i, k) == 0.0) rec::write(out, kZeroSigma, {"ERROR ", k, "CAN NOT BE ZERO!!"});
    d.sigmamed(i) += d.sigmae(i, k);
    if (k <= 4) rec::write(out, kFirstLines, {d.xi(i, k), d.yi(i, k), d.sigmae(i, k), d.mi(i, k)});
    // The data must be sorted by increasing x: the first record above kfin ends
    // the reading, even when later records would lie in the range again.
    if (d.xi(i, k) > f.kfin) {
      ended = true;
      above = true;
      above_line = line_now();
      break;
    }
    if (d.xi(i, k) > f.kin) {
      if (d.ndatin(i) == 0) d.imin(i) = k;
      ++d.ndatin(i);
      if (logs && !(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) {
        throw error_stop("ERROR: data file " + name + ", line " + std::to_string(line_now()) + ": " +
                       nonpositive(d.xi(i, k), d.yi(i, k)) + " has no logarithm (model " +
                       std::to_string(f.opfit) + " fits the decimal logarithms of x and y)");
      }
    } else if (logs && below_range_nonpositive.empty() &&
               !(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) {
      below_range_nonpositive =
          "line " + std::to_string(line_now()) + ": " + nonpositive(d.xi(i, k), d.yi(i, k));
    }
  }
  // A table full to its capacity is fine when the file ends there or goes on only
  // above the range; a further record that the fit would need is not.
  if (!ended) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    ended = !next(v) || v[0] > f.kfin;
  }
  if (!ended) {
    throw Stop{1, rec::free_text({"ERROR: Final del fichero!!!!"}) +
                      rec::free_text({"kfin too big or more then " + std::to_string(kMaxData) + " points"}) +
                      rec::free_text({"Points read: ", d.ndatin(i)}) +
                      rec::free_text({"kmax=", d.xi(i, std::max(1, d.ndatin(i)))})};
  }

  if (above) left_unread(out, r, name, ncol, columns, above_line, d.xi(i, k), f);

  if (!below_range_nonpositive.empty() && f.ninterp >= 3 && d.ndatin(i) >= 3) {
    throw error_stop("ERROR: data file " + name + ", " + below_range_nonpositive +
                   " has no logarithm; the record lies below the range, but the regridding "
                   "(ninterp " + std::to_string(f.ninterp) +
                   ") starts at the first record of the file (model " + std::to_string(f.opfit) +
                   " fits the decimal logarithms of x and y)");
  }

  // The range, the regridding and every model assume increasing x. A file written
  // with decimal commas reads "1,5 2,25" as x = 1, y = 5 and loses the rest of the
  // line, so its x values repeat: the fit then goes wrong without a word.
  if (unordered > 0) {
    std::ostringstream m;
    m << "WARNING: data file " << name << ", line " << unordered_line << ": x = " << shortest(unordered_x)
      << " does not increase on the record before it (x = " << shortest(unordered_before) << ")";
    if (unordered == 2) m << ", nor does 1 later record";
    if (unordered > 2) m << ", nor do " << unordered - 1 << " later records";
    m << "; the x values of a function must increase strictly (decimal commas? 1,5 reads as the two "
         "numbers 1 and 5: write 1.5)";
    rec::write_free(out, {m.str()});
  }

  if (f.opfit == kEpsDerModel && f.fileop == "d") derive_spectrum(st, pf, i, nread);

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
    throw Stop{1, rec::free_text({"ERROR: this function contains no points!!!", f.nomin})};
  }
  // A zero sigma keeps its point out of the misfit: with every sigma of the range 0
  // the function would be fitted by nothing.
  if (withsigma) {
    bool any = false;
    for (int j = d.imin(i); j < d.imin(i) + d.ndatin(i) && !any; ++j) any = d.sigmae(i, j) != 0.0;
    if (!any) {
      throw error_stop("ERROR: data file " + name + ": every sigma of the " + std::to_string(d.ndatin(i)) +
                     (d.ndatin(i) == 1 ? " point" : " points") +
                     " in range is 0, so no point takes part in the misfit; give the sigmas in the "
                     "file's last column, or one sigma for all points in the par file's sigma line");
    }
  }
  const int last = d.imin(i) + d.ndatin(i) - 1;
  rec::write_free(out, {"Inicial", d.imin(i), d.xi(i, d.imin(i))});
  rec::write_free(out, {"Final", last, d.xi(i, last)});
  rec::write_free(out, {});
  rec::write_free(out, {});
  return Outcome::done;
}

// Option "c": the resolution column read with the data, made symmetric around x = 0.
void window_from_column(RunInput& st, int i) {
  CurveData& d = st.data;
  const int n = d.imin(i) + d.ndatin(i) - 1;
  const int half = n / 2;
  if (n + half > kConvHalf) {
    throw error_stop("ERROR: data file " + st.setup.fn(i).nomin.str() + ": the convolution grid of " +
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

// A resolution file whose step differs from the data step dx (by more than 0.1 %
// over the window of records org - half .. org + half): the resolution is interpolated
// (cubic between equally spaced records, else linear) at org's x + k dx for k = -m..m, m the largest that stays inside the
// window, and scaled so that dx times the sum of the window equals the file's own
// area over its window (trapezoids). Says so once; returns false when the steps agree
// and the records are used as they are.
bool resample_resolution(RunInput& st, Platform& pf, int i, int org, int half, double dx, int& m) {
  CurveData& d = st.data;
  const FunctionSpec& f = st.setup.fn(i);
  const std::string name = f.nameconv.str();
  if (half <= 0 || !(dx > 0.0)) return false;
  const double x0 = d.xcini(org);
  const double lo = d.xcini(org - half), hi = d.xcini(org + half);
  const double step = (hi - lo) / (2.0 * half);
  if (std::fabs(step - dx) <= 1e-3 * dx) return false;
  for (int k = org - half; k < org + half; ++k) {
    if (!(d.xcini(k + 1) > d.xcini(k))) {
      throw error_stop("ERROR: resolution file " + name + ": its x values must rise within the window (record " +
                     std::to_string(k + 1) + "); its step differs from the data step, so it must be "
                     "interpolated");
    }
  }
  double area = 0.0;
  for (int k = org - half; k < org + half; ++k)
    area += 0.5 * (d.mini(k) + d.mini(k + 1)) * (d.xcini(k + 1) - d.xcini(k));
  m = static_cast<int>(std::floor(std::min(hi - x0, x0 - lo) / dx * (1.0 + 1e-12)));
  m = std::max(m, 0);
  if (m > kConvHalf) m = kConvHalf;
  int r = org - half;  // record at or below the point being interpolated
  double sum = 0.0;
  const int first = org - half, last = org + half;
  for (int k = -m; k <= m; ++k) {
    const double x = x0 + k * dx;
    while (r + 1 < last && d.xcini(r + 1) <= x) ++r;
    const double h = d.xcini(r + 1) - d.xcini(r);
    const double t = std::clamp((x - d.xcini(r)) / h, 0.0, 1.0);
    const double y0 = d.mini(r), y1 = d.mini(r + 1);
    double v = y0 + t * (y1 - y0);
    // Between equally spaced records with a neighbour on each side, the cubic through
    // the four (Catmull-Rom): a straight line would widen a resolution sampled
    // coarser than the data.
    if (r - 1 >= first && r + 2 <= last &&
        std::fabs(d.xcini(r) - d.xcini(r - 1) - h) <= 1e-6 * h &&
        std::fabs(d.xcini(r + 2) - d.xcini(r + 1) - h) <= 1e-6 * h) {
      const double ym = d.mini(r - 1), y2 = d.mini(r + 2);
      v = y0 + 0.5 * t * (y1 - ym + t * (2.0 * ym - 5.0 * y0 + 4.0 * y1 - y2 + t * (3.0 * (y0 - y1) + y2 - ym)));
    }
    d.mi(i, k) = v;
    sum += v;
  }
  if (sum * dx != 0.0 && std::isfinite(area)) {
    const double scale = area / (sum * dx);
    for (int k = -m; k <= m; ++k) d.mi(i, k) *= scale;
  }
  std::ostringstream msg;
  msg.precision(6);
  msg << "NOTE: resolution file " << name << " is sampled every " << step << ", the data of function " << i
      << " (" << f.nomin.str() << ") every " << dx << ": the resolution is interpolated onto the data step "
      << "(window of " << 2 * m + 1 << " points, area " << area << " kept)";
  rec::write_free(pf.term.out(), {msg.str()});
  return true;
}

// Option "cf": the resolution window read from the separate resolution file.
void window_from_file(RunInput& st, Platform& pf, int i) {
  std::ostream& out = pf.term.out();
  const FunctionSpec& f = st.setup.fn(i);
  CurveData& d = st.data;
  const std::string name = f.nameconv.str();
  const double x1 = d.xi(i, 1);
  const double x2 = d.xi(i, 2);

  // "file#n": spectrum n of a multi-spectrum file; its zvalues line is the first
  // record, which the reading discards.
  const auto spectrum = spectrum_ref(name);
  const std::string source = spectrum ? spectrum->file : name;
  if (!file_readable(source)) throw error_stop("ERROR: resolution file " + name + " does not exist");
  refuse_unless_regular("resolution file", source);
  std::ifstream file;
  std::istringstream text;
  if (spectrum)
    text.str(spectrum_file_text(name, false, out));
  else
    file.open(name);
  std::istream& in = spectrum ? static_cast<std::istream&>(text) : file;
  if (!in) throw error_stop("ERROR: resolution file " + name + " cannot be opened");
  rec::write_free(out, {"First lines of van file: ", f.nameconv});
  rec::Reader r(in);

  auto no_points = [&]() {
    throw Stop{1, rec::free_text({"ERROR: this convolution function contains no points!", f.nameconv})};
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
    if (!read_numbers(r, v, 2, "resolution file", name, "x y")) break;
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
    throw error_stop("ERROR: resolution file " + name +
                   ": no record reaches x = " + std::string(kneg == 0 ? "-" : "+") + "xmaxconv (" +
                   std::to_string(f.xmaxconv) + ")");
  }
  if (!origin) {
    throw error_stop("ERROR: resolution file " + name + ": no record lies beyond zeroconv (" +
                   std::to_string(f.zeroconv) + ")");
  }
  const int org = d.iiniconv(i);
  const int half = std::min(std::abs(org - kpos), std::abs(org - kneg));
  if (org - half < 1 || org + half > nrec) {
    throw error_stop("ERROR: resolution file " + name + ": the window of half width " +
                   std::to_string(half) + " around record " + std::to_string(org) +
                   " runs past the records of the file (1 to " + std::to_string(nrec) + ")");
  }
  const int n = d.imin(i) + d.ndatin(i) - 1;
  // The convolution takes the resolution point by point on the data step. A file
  // sampled at another step is interpolated onto the data step first, its area kept.
  const double dx = std::fabs(x2 - x1);
  int m = half;
  if (!resample_resolution(st, pf, i, org, half, dx, m)) {
    for (int k = -half; k <= half; ++k) d.mi(i, k) = d.mini(org + k);
  }
  if (n + m > kConvHalf) {
    throw error_stop("ERROR: resolution file " + name + ": the convolution grid needs index " +
                   std::to_string(n + m) + ", beyond " + std::to_string(kConvHalf));
  }
  d.imaxconv(i) = m;
  for (int k = -m; k <= n + m; ++k) d.xc(i, k) = x1 + (k - 1) * dx;
}

// convf.dat holds the window of the function handled last: each function replaces it.
void write_convf(const CurveData& d, int i) {
  std::ofstream out(std::string(kConvFile), std::ios::trunc);
  for (int k = -d.imaxconv(i); k <= d.imaxconv(i); ++k)
    rec::write_free(out, {k, d.xc(i, k), d.mi(i, k)});
  close_checked(out, kConvFile);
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
  // A sigma column holds errors of y; the model meets log10 y, whose error is
  // sigma / (y ln 10). (A sigma setting is already the error of log10 y.)
  const bool column = d.sigmae(i, 0) == 0.0;
  if (column) {
    rec::write_free(out, {"**** sigma column of " + f.nomin.str() +
                          " taken to the error of log10 y: sigma/(y ln 10) ***"});
  }
  for (int k = 1; k <= last; ++k) {
    if (!(d.xi(i, k) > 0.0 && d.yi(i, k) > 0.0)) continue;
    if (column) d.sigmae(i, k) = d.sigmae(i, k) / (d.yi(i, k) * std::log(10.0));
    d.xi(i, k) = std::log10(d.xi(i, k));
    d.yi(i, k) = std::log10(d.yi(i, k));
  }
  if (f.kin <= 0.0) {
    throw Stop{1, rec::free_text({"ERROR: Incorrect Kin or Kfin", f.kin, f.kfin})};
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
      window_from_column(st, i);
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
      throw error_stop("ERROR: function " + std::to_string(i) + " (" + s.fn(i).nomin.str() + ") has " +
                     std::to_string(d.ndatin(i)) + " points in range; models 50-52 take at most " +
                     std::to_string(kMaxDielPoints));
    }
    take_logarithms(st, pf, i);
  }
  return Outcome::done;
}

}  // namespace zarpel
