// Instrument tables read by column names, and the derivative spectrum (see
// input/columns.h).
#include "input/columns.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <string>

#include "core/constants.h"
#include "core/platform.h"

namespace zarpel {

namespace {

std::string trim(std::string_view v) {
  // Blanks and the quotes some exports put around their column names.
  auto junk = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '"'; };
  while (!v.empty() && junk(v.front())) v.remove_prefix(1);
  while (!v.empty() && junk(v.back())) v.remove_suffix(1);
  return std::string(v);
}

std::string folded(std::string_view v) {
  std::string s;
  for (char c : trim(v))
    if (!std::isspace(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool whole_number(std::string_view v, int& n) {
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// The numbers of a data line, or false when some field is not a number.
bool numbers(const std::string& line, std::vector<double>& v) {
  v.clear();
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ';' || c == ',' || c == '\r'; };
  while (i < n) {
    while (i < n && sep(line[i])) ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && !sep(line[j])) ++j;
    double x = 0.0;
    const char* b = line.data() + i;
    if (*b == '+') ++b;
    const auto r = std::from_chars(b, line.data() + j, x);
    if (r.ec != std::errc() || r.ptr != line.data() + j || !std::isfinite(x)) return false;
    v.push_back(x);
    i = j;
  }
  return !v.empty();
}

std::vector<std::string> header_names(const std::string& line) {
  char sep = ' ';
  if (line.find('\t') != std::string::npos) {
    sep = '\t';
  } else if (line.find(';') != std::string::npos) {
    sep = ';';
  } else if (line.find(',') != std::string::npos) {
    sep = ',';
  }
  std::vector<std::string> names;
  if (sep != ' ') {
    std::size_t a = 0;
    while (true) {
      const std::size_t b = line.find(sep, a);
      names.push_back(trim(std::string_view(line).substr(a, b == std::string::npos ? std::string::npos : b - a)));
      if (b == std::string::npos) break;
      a = b + 1;
    }
  } else {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      std::size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      if (j > i) names.push_back(trim(std::string_view(line).substr(i, j - i)));
      i = j;
    }
  }
  // A trailing separator leaves an empty last name.
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

// The column `want` names among `names`: a number counted from 1, the name itself, or
// the one name it begins. -1 when there is none.
int find_column(const std::vector<std::string>& names, const std::string& want) {
  int n = 0;
  if (whole_number(want, n)) return n >= 1 ? n - 1 : -1;
  const std::string w = folded(want);
  for (std::size_t j = 0; j < names.size(); ++j)
    if (folded(names[j]) == w) return static_cast<int>(j);
  int found = -1, count = 0;
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (folded(names[j]).rfind(w, 0) == 0) {
      found = static_cast<int>(j);
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

struct Block {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
  std::vector<int> lines;
};

}  // namespace

bool parse_pick(std::string_view name, ColumnPick& pick) {
  std::string_view v = name;
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.empty() || v.back() != ']') return false;
  // The '[' that matches the final ']': column names may hold brackets of their own
  // ("Freq. [Hz]").
  std::size_t open = std::string_view::npos;
  int depth = 0;
  for (std::size_t j = v.size(); j-- > 0;) {
    if (v[j] == ']') ++depth;
    if (v[j] == '[' && --depth == 0) {
      open = j;
      break;
    }
  }
  if (open == std::string_view::npos || open == 0) return false;
  pick = ColumnPick{};
  pick.file = std::string(v.substr(0, open));
  const std::string_view body = v.substr(open + 1, v.size() - open - 2);
  auto bad = [&](const std::string& why) {
    return error_stop("ERROR: data file " + std::string(v) + ": " + why +
                      " (a column selection reads [x=NAME,y=NAME] with optional s=NAME, T=NAME and block=N;"
                      " a NAME is a header text or a column number from 1)");
  };
  std::size_t a = 0;
  while (a <= body.size()) {
    std::size_t b = body.find(',', a);
    if (b == std::string_view::npos) b = body.size();
    const std::string_view item = body.substr(a, b - a);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) throw bad("\"" + std::string(item) + "\" is not key=value");
    const std::string key = folded(item.substr(0, eq));
    const std::string value = trim(item.substr(eq + 1));
    if (value.empty()) throw bad("\"" + key + "\" has no value");
    if (key == "x") {
      pick.x = value;
    } else if (key == "y") {
      pick.y = value;
    } else if (key == "s") {
      pick.s = value;
    } else if (key == "t") {
      pick.t = value;
    } else if (key == "block") {
      if (!whole_number(value, pick.block) || pick.block < 1) throw bad("block must be a whole number from 1");
    } else {
      throw bad("unknown key \"" + key + "\"");
    }
    a = b + 1;
  }
  if (pick.x.empty() || pick.y.empty()) throw bad("x and y must be named");
  return true;
}

PickedBlock read_picked(std::istream& in, const ColumnPick& pick, const std::string& name) {
  std::vector<Block> blocks;
  std::vector<std::string> names;  // of the last header line
  bool in_block = false;
  int direction = 0;  // of x within the block under way: +1 rising, -1 falling
  std::vector<double> v;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (!numbers(line, v)) {
      in_block = false;
      bool blank = true;
      for (char c : line) blank = blank && std::isspace(static_cast<unsigned char>(c)) != 0;
      if (!blank) names = header_names(line);
      continue;
    }
    // x decides where a sweep turns back (column 1 while x names no column yet).
    const auto xc = static_cast<std::size_t>(std::max(find_column(names, pick.x), 0));
    const double x = xc < v.size() ? v[xc] : 0.0;
    if (in_block && !blocks.back().rows.empty()) {
      const Block& b = blocks.back();
      const double prev = xc < b.rows.back().size() ? b.rows.back()[xc] : 0.0;
      const int d = x > prev ? 1 : (x < prev ? -1 : 0);
      if (direction == 0) {
        direction = d;
      } else if (d != 0 && d != direction) {
        in_block = false;  // x turned back: the next sweep
      }
    }
    if (!in_block) {
      blocks.push_back(Block{names, {}, {}});
      in_block = true;
      direction = 0;
    }
    blocks.back().rows.push_back(v);
    blocks.back().lines.push_back(lineno);
  }
  if (blocks.empty()) throw error_stop("ERROR: data file " + name + " holds no lines of numbers");
  PickedBlock out;
  out.nblocks = static_cast<int>(blocks.size());
  int nb = pick.block;
  if (nb == 0) {
    if (blocks.size() > 1) {
      throw error_stop("ERROR: data file " + name + " holds " + std::to_string(blocks.size()) +
                       " blocks of records (one per temperature or sweep); name the one to read with "
                       "block=N in the column selection");
    }
    nb = 1;
  }
  if (nb > out.nblocks) {
    throw error_stop("ERROR: data file " + name + " holds " + std::to_string(out.nblocks) +
                     (out.nblocks == 1 ? " block" : " blocks") + " of records, not " + std::to_string(nb));
  }
  const Block& b = blocks[static_cast<std::size_t>(nb - 1)];
  auto column = [&](const std::string& want, const char* what) {
    const int c = find_column(b.names, want);
    if (c >= 0) return c;
    int n = 0;
    if (whole_number(want, n)) throw error_stop("ERROR: data file " + name + ": column " + want + " of " + what + " does not exist");
    std::string have;
    for (const std::string& s : b.names) have += (have.empty() ? "" : ", ") + ("\"" + s + "\"");
    throw error_stop("ERROR: data file " + name + ": no column named \"" + want + "\" (for " + what +
                     ") in the header of block " + std::to_string(nb) +
                     (have.empty() ? std::string(", which has no header line") : "; the columns are " + have));
  };
  const int cx = column(pick.x, "x"), cy = column(pick.y, "y");
  const int cs = pick.s.empty() ? -1 : column(pick.s, "s");
  const int ct = pick.t.empty() ? -1 : column(pick.t, "T");
  const int need = std::max({cx, cy, cs, ct}) + 1;
  double tsum = 0.0;
  for (std::size_t r = 0; r < b.rows.size(); ++r) {
    const std::vector<double>& row = b.rows[r];
    if (static_cast<int>(row.size()) < need) {
      throw error_stop("ERROR: data file " + name + ", line " + std::to_string(b.lines[r]) + ": " +
                       std::to_string(row.size()) + " numbers where the selection reads column " +
                       std::to_string(need));
    }
    PickedRow p;
    p.x = row[static_cast<std::size_t>(cx)];
    p.y = row[static_cast<std::size_t>(cy)];
    if (cs >= 0) p.s = row[static_cast<std::size_t>(cs)];
    if (ct >= 0) tsum += row[static_cast<std::size_t>(ct)];
    p.line = b.lines[r];
    out.rows.push_back(p);
  }
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const PickedRow& a, const PickedRow& c) { return a.x < c.x; });
  if (ct >= 0) {
    out.has_t = true;
    out.t = tsum / static_cast<double>(b.rows.size());
  }
  return out;
}

void derivative_spectrum(const double* x, double* y, double* s, int n) {
  if (n < 2) return;
  std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int a = k == 0 ? 0 : k - 1;
    const int b = k == n - 1 ? n - 1 : k + 1;
    const double dl = std::log(x[b]) - std::log(x[a]);
    d[static_cast<std::size_t>(k)] = -(kPi / 2.0) * (y[b] - y[a]) / dl;
    e[static_cast<std::size_t>(k)] = (kPi / 2.0) * std::hypot(s[a], s[b]) / std::fabs(dl);
  }
  std::copy(d.begin(), d.end(), y);
  std::copy(e.begin(), e.end(), s);
}

}  // namespace zarpel
