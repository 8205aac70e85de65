// Hostile inputs, end to end: the real program on damaged par files and data files,
// with the keyboard closed. Every row must end with the expected exit status (1 for a
// refused input), without a signal, a sanitizer report or a hang, with a message that
// names the file and what is wrong, and with the par file left byte for byte as it was.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace zarpel::e2e {
namespace {

namespace fs = std::filesystem;

// A small valid par file: one function (model 100), three parameters, one equality
// group, one relation, one contour and one peak entry. `kinds` marks the value fields
// of each line: t text, i integer, r real; what follows them is a label.
struct Line {
  std::string text;
  std::string kinds;
};

const std::vector<Line> kBase = {
    {"hostile 0 1 1  !title,interactive,plt,nfunc", "tiii"},
    {"nomin opt Nint nomout xmin xmax Function", "t"},
    {"d.dat n 0 d.fit 0.0 10.0 100  ! fitting(0:no/n:function)", "ttitrri"},
    {"out.res chi.dat  !outputfile", "tt"},
    {"1.0  !Temperature, next line sigmaexp", "r"},
    {"0.5", "r"},
    {"3  !npar", "i"},
    {"0 100  !Ciclos tot, write", "ii"},
    {"0 1 10.0 1.0 0.0  !varpar,gpar,incgpar,incgchi,notused", "iirrr"},
    {"0  !annealing", "i"},
    {"1 1.0 1.0 0.1  ! step,Tin,Tfn,incT", "irrr"},
    {"0.3  !Acceptance factor", "r"},
    {"1 p0 a 1.0 0.1 -10.0 10.0", "ittrrrr"},
    {"2 p1 a 0.5 0.05 -10.0 10.0", "ittrrrr"},
    {"3 p2 n 0.0 0.0 -1.0 1.0", "ittrrrr"},
    {"1  !Rel. igualdad", "i"},
    {"2 1 2", "iii"},
    {"1  !Rel.", "i"},
    {"2 3", "ii"},
    {"1  !Num. contornos", "i"},
    {"1 2 ct.dat", "iit"},
    {"0.0 2.0 0.0 1.0 0.5 0.25", "rrrrrr"},
    {"1  !Npeaks", "i"},
    {"2  !num of parameters", "i"},
    {"1 1.0", "ir"},
    {"2 0.5", "ir"},
};
// Line numbers (0-based) the rows below refer to.
constexpr int kL1 = 0, kF1 = 2, kT = 4, kSig = 5, kNp = 6, kP1 = 12, kP3 = 14, kG1 = 16,
              kRl = 17, kR1 = 18, kCt = 19, kCp1 = 20, kCg1 = 21, kPk = 22, kPn1 = 23;

std::vector<std::string> base_lines() {
  std::vector<std::string> v;
  for (const Line& l : kBase) v.push_back(l.text);
  return v;
}

std::string join(const std::vector<std::string>& lines, std::size_t n = std::string::npos) {
  std::string s;
  for (std::size_t k = 0; k < lines.size() && k < n; ++k) s += lines[k] + "\n";
  return s;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> v;
  for (std::string t; in >> t;) v.push_back(t);
  return v;
}

// Line `line` of the base file with its value field `field` replaced.
std::string base_with_token(int line, std::size_t field, const std::string& token) {
  std::vector<std::string> lines = base_lines();
  std::vector<std::string> t = split(lines[static_cast<std::size_t>(line)]);
  t[field] = token;
  std::string s;
  for (const std::string& x : t) s += (s.empty() ? "" : " ") + x;
  lines[static_cast<std::size_t>(line)] = s;
  return join(lines);
}

std::string base_with_line(int line, const std::string& text) {
  std::vector<std::string> lines = base_lines();
  lines[static_cast<std::size_t>(line)] = text;
  return join(lines);
}

// Replaces lines [from, to) of the base file by `repl`.
std::string base_with_lines(int from, int to, const std::vector<std::string>& repl) {
  std::vector<std::string> lines = base_lines();
  lines.erase(lines.begin() + from, lines.begin() + to);
  lines.insert(lines.begin() + from, repl.begin(), repl.end());
  return join(lines);
}

std::string repeat(const std::string& s, int n, const std::string& sep = " ") {
  std::string r;
  for (int k = 0; k < n; ++k) r += (k ? sep : "") + s;
  return r;
}

// 20 points inside 0 < x <= 10, a straight line.
std::string data_points(int n, double x0 = 0.5, double dx = 0.5) {
  std::ostringstream s;
  s << "# x y\n";
  for (int k = 0; k < n; ++k) s << x0 + dx * k << ' ' << 1.0 + 0.5 * (x0 + dx * k) << '\n';
  return s.str();
}

std::string binary_bytes(unsigned seed, std::size_t n) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xff);
  return s;
}

struct Row {
  std::string name;
  std::string par;  // contents of hostile.par
  std::vector<std::pair<std::string, std::string>> files = {};  // replace or add files
  int status = 1;
  std::vector<std::string> words = {};  // must appear on the screen (any case)
  std::vector<std::string> args = {"hostile.par"};
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// What every refusal of the par file reader names.
const std::string kParFile = "par file hostile.par";

void run_row(const Row& row) {
  SCOPED_TRACE(row.name);
  Scratch scratch;
  scratch.write("hostile.par", row.par);
  scratch.write("d.dat", data_points(20));
  for (const auto& [name, content] : row.files) scratch.write(name, content);

  const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, row.args);
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out) << "hang: killed after the time limit";
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, row.status) << r.screen.substr(r.screen.size() > 3000 ? r.screen.size() - 3000 : 0);
  EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
  const std::string screen = lower(r.screen);
  for (const std::string& w : row.words) {
    EXPECT_NE(screen.find(lower(w)), std::string::npos)
        << "the screen does not mention \"" << w << "\"; its end:\n"
        << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
  }
  EXPECT_TRUE(scratch.read("hostile.par") == row.par) << "the par file was changed";
}

// ------------------------------------------------------------------- par file rows

TEST(HostileInput, ParFileCutAfterEveryRecord) {
  // Cutting right after the contour grid leaves a complete file (the peaks record is
  // optional); every other cut is an end of file inside a required record.
  for (std::size_t n = 0; n < kBase.size(); ++n) {
    if (n == static_cast<std::size_t>(kCg1) + 1) continue;
    run_row({"cut after " + std::to_string(n) + " lines", join(base_lines(), n), {}, 1,
             {kParFile}});
  }
  run_row({"cut before the peaks record", join(base_lines(), kCg1 + 1), {}, 0, {}});
  run_row({"complete file", join(base_lines()), {}, 0, {}});
}

TEST(HostileInput, ParFileNonNumericTokenInEveryNumericField) {
  for (std::size_t line = 0; line < kBase.size(); ++line) {
    if (static_cast<int>(line) == kPk) continue;  // an unreadable peaks count means none
    const std::string& kinds = kBase[line].kinds;
    for (std::size_t field = 0; field < kinds.size(); ++field) {
      if (kinds[field] == 't') continue;
      run_row({"line " + std::to_string(line + 1) + " field " + std::to_string(field + 1),
               base_with_token(static_cast<int>(line), field, "abc"), {}, 1, {kParFile, "abc"}});
    }
  }
  run_row({"unreadable peaks count: no peaks", base_with_token(kPk, 0, "abc"), {}, 0, {}});
}

TEST(HostileInput, ParFileCapacities) {
  auto functions = [&](int n) {
    std::vector<std::string> lines = base_lines();
    lines[kL1] = "hostile 0 1 " + std::to_string(n);
    lines.erase(lines.begin() + kF1);
    // One data file for all, a result file each (two functions may not write one file).
    for (int k = n; k >= 1; --k)
      lines.insert(lines.begin() + kF1, "d.dat n 0 d" + std::to_string(k) + ".fit 0.0 10.0 100");
    const int shift = n - 1;
    lines[static_cast<std::size_t>(kSig + shift)] = repeat("0.5", n);
    return join(lines);
  };
  auto parameters = [&](int n) {
    std::vector<std::string> p;
    for (int k = 1; k <= n; ++k) {
      const int num = k <= 1000 ? k : k - 1000;
      p.push_back(std::to_string(num) + " q" + std::to_string(k) + " a 0.5 0.1 -10.0 10.0");
    }
    std::vector<std::string> lines = base_lines();
    lines[kNp] = std::to_string(n) + "  !npar";
    lines.erase(lines.begin() + kP1, lines.begin() + kP3 + 1);
    lines.insert(lines.begin() + kP1, p.begin(), p.end());
    return join(lines);
  };
  auto members = [](int n) {  // one group of n members, 1 and 2 alternating
    std::string s = std::to_string(n);
    for (int k = 0; k < n; ++k) s += k % 2 ? " 2" : " 1";
    return s;
  };
  auto counted = [](const std::string& count, const std::string& rec, int n) {
    std::vector<std::string> v{count};
    v.insert(v.end(), static_cast<std::size_t>(n), rec);
    return v;
  };
  std::vector<std::string> contours101{"101  !Num. contornos"}, contours100{"100  !Num. contornos"};
  for (int c = 0; c < 101; ++c) {
    if (c < 100) contours100.insert(contours100.end(), {"1 2 ct.dat", "0.0 2.0 0.0 1.0 1.0 0.5"});
    contours101.insert(contours101.end(), {"1 2 ct.dat", "0.0 2.0 0.0 1.0 1.0 0.5"});
  }
  std::vector<std::string> peaks101{"1  !Npeaks", "101"}, peaks100{"1  !Npeaks", "100"};
  for (int k = 0; k < 101; ++k) {
    if (k < 100) peaks100.push_back("1 1.0");
    peaks101.push_back("1 1.0");
  }

  const int kEnd = static_cast<int>(kBase.size());
  const Row rows[] = {
      {"129 functions", functions(129), {}, 1, {kParFile, "129", "128"}},
      {"128 functions", functions(128), {}, 0, {}},
      {"parameter number 0", base_with_token(kP1, 0, "0"), {}, 1, {kParFile, "1000"}},
      {"parameter number 1001", base_with_token(kP1, 0, "1001"), {}, 1, {kParFile, "1001"}},
      {"parameter number 1000", base_with_token(kP3, 0, "1000"), {}, 0, {}},
      {"1001 parameter lines", parameters(1001), {}, 1, {kParFile, "1001"}},
      {"1000 parameter lines", parameters(1000), {}, 0, {}},
      // The run files' records were laid out for 100 numbers; a larger fit's records
      // grow on their line.
      {"100 parameter lines", parameters(100), {}, 0, {}},
      // The fullest chain file records a run writes, one every cycle (no write step,
      // so the par file stays as it is).
      {"95 parameters, gpar 2, 100 cycles", [&] {
         std::string p = parameters(95);
         const std::pair<std::string, std::string> edits[] = {
             {"0 1 10.0 1.0 0.0", "0 2 10.0 1.0 0.0"}, {"0 100  !Ciclos", "100 1000  !Ciclos"}};
         for (const auto& [from, to] : edits) p.replace(p.find(from), from.size(), to);
         return p;
       }(), {}, 0, {}},
      {"101 group members", base_with_line(kG1, members(101)), {}, 1, {kParFile, "101"}},
      {"100 group members", base_with_line(kG1, members(100)), {}, 0, {}},
      {"group member number 1001", base_with_line(kG1, "2 1 1001"), {}, 1, {kParFile, "1001"}},
      {"101 groups", base_with_lines(kG1 - 1, kG1 + 1, counted("101", "2 1 2", 101)), {}, 1,
       {kParFile, "101"}},
      {"100 groups", base_with_lines(kG1 - 1, kG1 + 1, counted("100", "2 1 2", 100)), {}, 0, {}},
      {"101 relations", base_with_lines(kRl, kR1 + 1, counted("101", "2 3", 101)), {}, 1,
       {kParFile, "101"}},
      {"100 relations", base_with_lines(kRl, kR1 + 1, counted("100", "2 3", 100)), {}, 0, {}},
      {"relation parameter 0", base_with_line(kR1, "2 0"), {}, 1, {kParFile}},
      {"relation parameter 1001", base_with_line(kR1, "1001 3"), {}, 1, {kParFile, "1001"}},
      {"101 contours", base_with_lines(kCt, kCg1 + 1, contours101), {}, 1, {kParFile, "101"}},
      {"100 contours", base_with_lines(kCt, kCg1 + 1, contours100), {}, 0, {}},
      {"contour parameter 1001", base_with_line(kCp1, "1 1001 ct.dat"), {}, 1, {kParFile, "1001"}},
      {"101 peak entries", base_with_lines(kPk, kPk + 1, {"101  !Npeaks"}), {}, 1,
       {kParFile, "101"}},
      {"101 values in a peak entry", base_with_lines(kPk, kEnd, peaks101), {}, 1,
       {kParFile, "101"}},
      {"100 values in a peak entry", base_with_lines(kPk, kEnd, peaks100), {}, 0, {}},
      {"peak parameter 1001", base_with_line(kPn1 + 1, "1001 1.0"), {}, 1, {kParFile, "1001"}},
  };
  for (const Row& row : rows) run_row(row);
}

TEST(HostileInput, ParFileOddTokens) {
  const std::string digits400 = "1" + std::string(399, '0');
  const std::string long_token(100000, '7');
  const Row rows[] = {
      {"NaN temperature", base_with_token(kT, 0, "nan"), {}, 1, {kParFile, "nan"}},
      {"NaN parameter value", base_with_token(kP1, 3, "NaN"), {}, 1, {kParFile, "nan"}},
      {"infinite step", base_with_token(kP1, 4, "inf"), {}, 1, {kParFile, "inf"}},
      {"negative infinite limit", base_with_token(kP1, 5, "-Infinity"), {}, 1,
       {kParFile, "infinity"}},
      {"infinite x bound", base_with_token(kF1, 5, "1e999"), {}, 1, {kParFile, "1e999"}},
      {"infinite sigma setting", base_with_token(kSig, 0, "-inf"), {}, 1, {kParFile, "inf"}},
      {"400 digits as a count", base_with_token(kNp, 0, digits400), {}, 1, {kParFile}},
      {"400 digits as a real", base_with_token(kP1, 3, digits400), {}, 1, {kParFile}},
      {"100000 characters as a count", base_with_token(kNp, 0, long_token), {}, 1, {kParFile}},
      {"100000 characters as a real", base_with_token(kCg1, 2, long_token), {}, 1, {kParFile}},
      {"100000-character title is cut", base_with_token(kL1, 0, std::string(100000, 'T')), {}, 0,
       {}},
      {"100000-character data file name", base_with_token(kF1, 0, std::string(100000, 'd')), {},
       1, {"does not exist"}},
      {"binary par file", binary_bytes(7, 4096), {}, 1, {kParFile}},
      {"binary par file without NUL", [] {
         std::string b = binary_bytes(11, 4096);
         std::replace(b.begin(), b.end(), '\0', '\x01');
         return b;
       }(), {}, 1, {kParFile}},
      {"starting value outside its limits, keyboard closed", base_with_token(kP1, 3, "20.0"), {},
       1, {"p0", "out oflimits"}},
      {"zeroconv outside the window", base_with_lines(kF1, kF1 + 1, {"d.dat cf 0 d.fit 0.0 10.0 100", "r.dat 0.5 -1.0"}),
       {}, 1, {"zeroconv MUST be smaller than xmaxconv"}},
  };
  for (const Row& row : rows) run_row(row);
}

TEST(HostileInput, Contours) {
  const Row rows[] = {
      // A zero step is refused with a message; the run goes on and ends normally.
      {"contour with a zero x step", base_with_line(kCg1, "0.0 2.0 0.0 1.0 0.0 0.25"), {}, 0,
       {"contour 1", "refused"}},
      {"contour with a zero y step", base_with_line(kCg1, "0.0 2.0 0.0 1.0 0.5 0.0"), {}, 0,
       {"contour 1", "refused"}},
      // A negative x number only switches the empty lines of the map off.
      {"contour with a negative x number", base_with_line(kCp1, "-1 2 ct.dat"), {}, 0, {}},
      {"contour with 666 limits", base_with_line(kCg1, "666 666 666 666 5.0 0.5"), {}, 0, {}},
  };
  for (const Row& row : rows) run_row(row);
}

// ------------------------------------------------------------------ data file rows

TEST(HostileInput, DataFiles) {
  const std::string par = join(base_lines());
  std::string half = data_points(10);
  half += "5.5 abc\n6.0 4.0\n";
  std::string zvalues11 = "zvalues 11 1 2 3 4 5 6 7 8 9 10 11\n" + data_points(20).substr(6);
  std::string zvalues10 = "zvalues 10 1 2 3 4 5 6 7 8 9 10\n" + data_points(20).substr(6);
  // 5001 and 4999 records inside 0 < x <= 10.
  const std::string over = data_points(5001, 0.001, 0.001);
  const std::string under = data_points(4999, 0.001, 0.001);
  const std::string cf = base_with_lines(kF1, kF1 + 1, {"d.dat cf 0 d.fit 0.0 10.0 100", "r.dat 0.5 -0.1"});
  const std::string column = base_with_line(kF1, "d.dat c 0 d.fit 0.0 100.0 100");
  const std::string grid_too_wide = [] {
    std::ostringstream s;  // 4000 points with a resolution column: the grid needs 6000
    for (int k = 0; k < 4000; ++k) s << 0.01 * k << " 1.0 0.5\n";
    return s.str();
  }();
  const Row rows[] = {
      {"empty data file", par, {{"d.dat", ""}}, 1, {"d.dat", "empty"}},
      {"data file of blank lines", par, {{"d.dat", "\n\n   \n\t\n"}}, 1, {"d.dat"}},
      {"binary data file", par, {{"d.dat", binary_bytes(5, 4096)}}, 1, {"d.dat", "error"}},
      {"records stop being numeric", par, {{"d.dat", half}}, 1, {"d.dat", "abc"}},
      {"NaN in a data record", par, {{"d.dat", "1.0 2.0\n2.0 nan\n3.0 1.0\n"}}, 1,
       {"d.dat", "nan"}},
      {"infinite x in a data record", par, {{"d.dat", "1.0 2.0\ninf 2.0\n3.0 1.0\n"}}, 1,
       {"d.dat", "inf"}},
      {"400 digits in a data record", par,
       {{"d.dat", "1.0 2.0\n2.0 " + std::string(400, '9') + "\n3.0 1.0\n"}}, 1, {"d.dat"}},
      {"100000 characters in a data record", par,
       {{"d.dat", "1.0 2.0\n2.0 " + std::string(100000, '9') + "x\n3.0 1.0\n"}}, 1, {"d.dat"}},
      {"5001 records in range", par, {{"d.dat", over}}, 1, {"Final del fichero"}},
      {"4999 records in range", par, {{"d.dat", under}}, 0, {}},
      {"5000 records in range, the capacity", par, {{"d.dat", data_points(5000, 0.001, 0.001)}}, 0, {}},
      {"5000 records in range and more above it", par,
       {{"d.dat", data_points(5000, 0.001, 0.001) + "11.0 1.0\n12.0 1.0\n"}}, 0, {}},
      {"zvalues announcing 11 values", par, {{"d.dat", zvalues11}}, 1, {"d.dat", "11"}},
      {"zvalues announcing 10 values", par, {{"d.dat", zvalues10}}, 0, {}},
      {"no point in range", base_with_line(kF1, "d.dat n 0 d.fit 20.0 30.0 100"), {}, 1,
       {"contains no points"}},
      {"missing data file, keyboard closed", base_with_line(kF1, "nofile.dat n 0 d.fit 0.0 10.0 100"),
       {}, 1, {"nofile.dat", "does not exist"}},
      {"resolution file with no records", cf, {{"r.dat", "x y\n"}}, 1,
       {"r.dat", "contains no points"}},
      {"empty resolution file", cf, {{"r.dat", ""}}, 1, {"r.dat"}},
      {"missing resolution file", cf, {}, 1, {"r.dat"}},
      {"binary resolution file", cf, {{"r.dat", binary_bytes(9, 2048)}}, 1, {"r.dat"}},
      {"resolution column grid beyond 5000", column, {{"d.dat", grid_too_wide}}, 1, {"d.dat"}},
  };
  for (const Row& row : rows) run_row(row);
}

// Inputs that once gave an abort, a frozen chain, lost data or a cut name.
TEST(HostileInput, RunsRefusedBeforeTheyGoWrong) {
  const std::string poisson_negative_start =
      base_with_lines(kSig, kSig + 1, {"-1"});  // Poisson data
  std::string negative_start = poisson_negative_start;
  negative_start.replace(negative_start.find("1 p0 a 1.0"), 10, "1 p0 a -5.0");
  std::string negative_count = data_points(20);
  negative_count.replace(negative_count.find("\n1 1.5\n"), 7, "\n1 -1.5\n");  // a count of -1.5 at x = 1
  const std::string long_name(59, 'p');
  const Row rows[] = {
      {"NaN starting misfit", poisson_negative_start, {{"d.dat", negative_count}}, 1,
       {"NaN", "function(s) giving it: 1"}},
      // A negative Poisson mean once gave a NaN; it has likelihood 0 now.
      {"Poisson counts on a negative model", negative_start, {}, 1,
       {"the misfit of the starting parameters is infinite; function(s) giving it: 1"}},
      {"result file names the data file", base_with_line(kF1, "d.dat n 0 d.dat 0.0 10.0 100"), {}, 1,
       {"the result file of function 1 d.dat is the same file as the data file of function 1 d.dat"}},
      {"chi file names the par file", base_with_line(kF1 + 1, "out.res hostile.par"), {}, 1,
       {"the chi file hostile.par is the same file as the par file"}},
      {"data file shorter than its sigma setting asks for", base_with_lines(kSig, kSig + 1, {"0"}),
       {}, 1, {"d.dat, line 2: 2 numbers where a record needs 3 (x y sigma)"}},
      {"logarithmic model with y <= 0 in range", base_with_line(kF1, "d.dat n 0 d.fit 0.5 10.0 51"),
       {{"d.dat", "1 1\n2 -1\n3 2\n"}}, 1, {"d.dat, line 2: y = -1 has no logarithm"}},
      // Every file a run writes is checked, not a hand-kept copy of some of them.
      {"data file named like the chain statistics file",
       base_with_line(kF1, "chainstat.dat n 0 d.fit 0.0 10.0 100"), {{"chainstat.dat", data_points(20)}}, 1,
       {"the chain statistics file chainstat.dat is the same file as the data file of function 1"}},
      {"data file named like getpar.dat, with the console",
       base_with_lines(kL1, kF1 + 1, {"hostile 1 1 1", "nomin", "getpar.dat n 0 d.fit 0.0 10.0 100"}),
       {{"getpar.dat", data_points(20)}}, 1, {"the getpar file getpar.dat is the same file as the data file"}},
      {"data file named like a bivariate density, with the console",
       base_with_lines(kL1, kF1 + 1, {"hostile 1 1 1", "nomin", "'gparpar 1 2.dat' n 0 d.fit 0.0 10.0 100"}),
       {{"gparpar 1 2.dat", data_points(20)}}, 1,
       {"a bivariate density file gparpar 1 2.dat is the same file as the data file"}},
      {"data file named like a fit picture's data, with the console",
       base_with_lines(kL1, kF1 + 1, {"hostile 1 1 1", "nomin", "fitcurve1.dat n 0 d.fit 0.0 10.0 100"}),
       {{"fitcurve1.dat", data_points(20)}}, 1,
       {"the data file of a fit picture fitcurve1.dat is the same file as the data file"}},
      // A batch run that generates its plot scripts draws the corner plot of its chain.
      {"data file named like a corner plot file, gpar 2 and plt 1",
       base_with_lines(kF1, kF1 + 7, {"corner_1_2.dat n 0 d.fit 0.0 10.0 100", "out.res chi.dat", "1.0", "0.5",
                                      "3", "0 100", "0 2 10.0 1.0 0.0"}),
       {{"corner_1_2.dat", data_points(20)}}, 1,
       {"a corner plot file corner_1_2.dat is the same file as the data file"}},
      {"data file named like a plot script, with the console",
       base_with_lines(kL1, kF1 + 1, {"hostile 1 1 1", "nomin", "f.plt n 0 d.fit 0.0 10.0 100"}),
       {{"f.plt", data_points(20)}}, 1, {"a plot script f.plt is the same file as the data file"}},
      {"data file named like peaks.dat, with the console",
       base_with_lines(kL1, kF1 + 1, {"hostile 1 1 1", "nomin", "peaks.dat n 0 d.fit 0.0 10.0 100"}),
       {{"peaks.dat", data_points(20)}}, 1, {"the peaks file peaks.dat is the same file as the data file"}},
      {"result file is the chi file", base_with_line(kF1 + 1, "out.res d.fit"), {}, 1,
       {"the result file of function 1 d.fit is the same file as the chi file d.fit"}},
      {"contour map is the output file", base_with_line(kCp1, "1 2 out.res"), {}, 1,
       {"the map of contour 1 out.res is the same file as the output file out.res"}},
      // A missing folder shows before the first cycle, not after the chain.
      {"result file in a missing folder", base_with_line(kF1, "d.dat n 0 'nofolder/d.fit' 0.0 10.0 100"),
       {}, 1, {"the result file of function 1 nofolder/d.fit cannot be written: the folder nofolder does not exist"}},
      {"output file in a missing folder", base_with_line(kF1 + 1, "'nofolder/out.res' chi.dat"), {}, 1,
       {"the output file nofolder/out.res cannot be written: the folder nofolder does not exist"}},
      {"contour map in a missing folder", base_with_line(kCp1, "1 2 'nofolder/ct.dat'"), {}, 1,
       {"the map of contour 1 nofolder/ct.dat cannot be written: the folder nofolder does not exist"}},
  };
  for (const Row& row : rows) run_row(row);

  // A par file name of 59 characters is used whole.
  Row named{"59-character par file name", join(base_lines()), {{long_name, join(base_lines())}}, 0,
            {"You will work with parameter file " + long_name}};
  named.args = {long_name};
  run_row(named);
}

// ------------------------------------------------------------ names in plot scripts

// gnuplot runs backquoted text inside double-quoted strings. Every name the user
// chooses reaches the plot scripts as a literal: the console writes each script for a
// hostile name (and starts gnuplot on it), then real gnuplot runs the script again.
// Nothing may be executed, and gnuplot must find the data file under its exact name
// (a missing file or a broken string makes it fail).
std::string gnuplot_binary() {
  for (const char* p : {"/usr/bin/gnuplot", "/usr/local/bin/gnuplot"})
    if (fs::exists(p)) return p;
  return "";
}

TEST(HostileInput, NamesInPlotScriptsRunNothing) {
  const std::string gnuplot = gnuplot_binary();
  if (gnuplot.empty()) GTEST_SKIP() << "gnuplot is not installed";
  struct NameRow {
    std::string what;
    int line;               // the base line replaced
    std::string text;       // by this line
    std::string keys;       // console commands before "end"
    std::string script;     // the script written
    std::string marker;     // a file that appears only when a name was executed
    std::string name;       // the name as the script must pass it on
  };
  const NameRow rows[] = {
      // The fit picture reads fitcurve1.dat, which the plot command writes: the result
      // file's name no longer enters the script at all.
      {"result file with backquotes", kF1, "d.dat n 0 \"r`touch P1`.fit\" 0.0 10.0 100", "p1",
       "f.plt", "P1", "'fitcurve1.dat'"},
      {"parameter name with backquotes", kP1, "1 \"`touch P2`\" a 1.0 0.1 -10.0 10.0",
       "cgpar\npgpar\n1", "gpar.plt", "P2", "`touch P2`"},
      {"contour file with backquotes", kCp1, "1 2 \"c`touch P3`.dat\"", "cc\npc\n1", "ct.plt",
       "P3", "'c`touch P3`.dat'"},
      {"chi file with backquotes", kF1 + 1, "out.res \"k`touch P4`.dat\"", "pchi", "chi.plt", "P4",
       "'k`touch P4`.dat'"},
      {"result file closing the quote", kF1,
       "d.dat n 0 \"r' . system('touch P5') . '.fit\" 0.0 10.0 100", "p1", "f.plt", "P5",
       "'fitcurve1.dat'"},
      {"contour file with a double quote and a backslash", kCp1, "1 2 'c\"`touch P6`\\.dat'",
       "cc\npc\n1", "ct.plt", "P6", "'c\"`touch P6`\\.dat'"},
      {"parameter name closing the quote", kP1, "1 \"x'.`touch P7`\" a 1.0 0.1 -10.0 10.0",
       "cc\npc\n1", "ct.plt", "P7", "'x''.`touch P7`'"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    std::vector<std::string> lines = base_lines();
    lines[kL1] = "hostile 1 1 1  !title,interactive,plt,nfunc";
    lines[kT + 3] = "200 100  !Ciclos tot, write";
    lines[static_cast<std::size_t>(row.line)] = row.text;
    scratch.write("hostile.par", join(lines));
    scratch.write("d.dat", data_points(20));
    scratch.write("keys", row.keys + "\nend\n");
    RunOptions opt;
    opt.keyboard = "keys";
    const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"}, std::chrono::seconds(20), opt);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, 0) << r.screen.substr(r.screen.size() > 3000 ? r.screen.size() - 3000 : 0);
    const std::string script = scratch.read(row.script);
    EXPECT_NE(script.find(row.name), std::string::npos) << script;
    EXPECT_FALSE(scratch.exists(row.marker)) << "the program's gnuplot ran a name";

    const RunResult g = run_in(scratch.dir(), gnuplot, {"-e", "set terminal unknown", row.script});
    EXPECT_EQ(g.status, 0) << script << g.screen << g.errors;
    EXPECT_FALSE(scratch.exists(row.marker)) << "gnuplot ran a name of " << script;
  }
}

// gnuplot never reads the console's own piped input: a gnuplot that reads everything
// it is given (as "pause -1" does, a buffer at a time) leaves every command to the
// console.
TEST(HostileInput, PipedConsoleInputIsNeverGivenToGnuplot) {
  Scratch scratch;
  std::vector<std::string> lines = base_lines();
  lines[kL1] = "hostile 1 1 1  !title,interactive,plt,nfunc";
  lines[kT + 3] = "200 100  !Ciclos tot, write";
  scratch.write("hostile.par", join(lines));
  scratch.write("d.dat", data_points(20));
  fs::create_directory(scratch.dir() / "bin");
  scratch.write("bin/gnuplot", "#!/bin/sh\ncat >/dev/null\n");
  fs::permissions(scratch.dir() / "bin/gnuplot", fs::perms(0755));
  constexpr int kCommands = 1200;
  std::string keys = "pchi\n";
  for (int k = 0; k < kCommands; ++k) keys += "sc\n";
  scratch.write("keys", keys + "end\n");
  RunOptions opt;
  opt.keyboard = "keys";
  opt.path_prefix = (scratch.dir() / "bin").string();
  const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"}, std::chrono::seconds(60), opt);
  EXPECT_EQ(r.status, 0) << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
  std::size_t answered = 0;
  for (std::size_t at = 0; (at = r.screen.find("Averaged chisq:", at)) != std::string::npos; ++at) ++answered;
  EXPECT_EQ(answered, static_cast<std::size_t>(kCommands));
}

// A full disk, simulated by a file size limit (a write beyond it fails as on a full
// disk). Whatever file meets the limit first, the run says which and ends with status
// 1; no file is silently cut while the run ends with 0; and the par file, written to a
// new file and renamed, always reads back whole.
TEST(HostileInput, FullDiskIsReportedAndTheParFileStaysWhole) {
  std::vector<std::string> lines = base_lines();
  lines[kT + 3] = "2000 100  !Ciclos tot, write";
  const std::string par = join(lines);
  const auto read_back = [](const Scratch& scratch) {
    // Every record of the par file is there: the reader gets to the peaks.
    const std::string text = scratch.read("hostile.par");
    return text.find("!Npeaks") != std::string::npos && text.find("!Num. contornos") != std::string::npos;
  };

  // The sizes a normal run leaves.
  std::vector<std::pair<std::uintmax_t, std::string>> sizes;
  {
    Scratch scratch;
    scratch.write("hostile.par", par);
    scratch.write("d.dat", data_points(20));
    const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"});
    ASSERT_EQ(r.status, 0) << r.screen;
    for (const auto& e : fs::directory_iterator(scratch.dir())) {
      const std::string name = e.path().filename().string();
      if (name == "d.dat" || name[0] == '.') continue;
      sizes.emplace_back(fs::file_size(e.path()), name);
    }
  }
  std::sort(sizes.begin(), sizes.end());
  ASSERT_GE(sizes.size(), 8u);
  // A limit just below each size: that file (or an earlier one) cannot be written whole.
  std::vector<long long> limits = {0, 100};
  for (const auto& [size, name] : sizes)
    if (size > 0) limits.push_back(static_cast<long long>(size) - 1);
  limits.push_back(static_cast<long long>(sizes.back().first) + 4096);  // room for everything
  for (const long long limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    Scratch scratch;
    scratch.write("hostile.par", par);
    scratch.write("d.dat", data_points(20));
    RunOptions opt;
    opt.file_size_limit = limit;
    const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"}, std::chrono::seconds(20), opt);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    const bool room = limit > static_cast<long long>(sizes.back().first);
    EXPECT_EQ(r.status, room ? 0 : 1) << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
    if (!room) {
      // The message names a file that needed more room than the limit gives.
      bool named = false;
      for (const auto& [size, name] : sizes)
        named = named || (static_cast<long long>(size) > limit &&
                          (r.screen.find("cannot write the file " + name) != std::string::npos ||
                           r.screen.find("Cannot write the par file " + name) != std::string::npos));
      EXPECT_TRUE(named) << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
      EXPECT_EQ(r.screen.find(" More in: "), std::string::npos);
    }
    EXPECT_TRUE(read_back(scratch)) << scratch.read("hostile.par");
    for (const auto& e : fs::directory_iterator(scratch.dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// A file size limit started from a shell that leaves SIGXFSZ at its default (which
// kills): the program says which file met the limit and ends with status 1.
TEST(HostileInput, FileSizeLimitIsReportedNotASilentKill) {
  std::vector<std::string> lines = base_lines();
  lines[kT + 3] = "2000 100  !Ciclos tot, write";
  for (const long long limit : {300LL, 3000LL}) {
    SCOPED_TRACE(limit);
    Scratch scratch;
    scratch.write("hostile.par", join(lines));
    scratch.write("d.dat", data_points(20));
    RunOptions opt;
    opt.file_size_limit = limit;
    opt.sigxfsz_default = true;
    const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"}, std::chrono::seconds(20), opt);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    const bool said = r.screen.find("cannot write the file ") != std::string::npos ||
                      r.screen.find("Cannot write the par file ") != std::string::npos;
    EXPECT_TRUE(said) << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
    EXPECT_NE(r.screen.find("File too large"), std::string::npos)
        << r.screen.substr(r.screen.size() > 2000 ? r.screen.size() - 2000 : 0);
  }
}

// Inputs that cannot give a meaningful answer, once run to the result block with exit
// status 0 and confident numbers: each is refused (status 1) or warned about, with a
// message naming the file, the line or parameter, the value and what to do.
TEST(HostileInput, InputsWithoutAMeaningfulAnswer) {
  constexpr int kVp = 8, kFa = 11;
  // Model numbers the model table does not define: once a model of 0 at every point.
  const std::string models =
      "; the models are 1, 2, 4-6, 50-60, 100-103, 110-125, 132, 133, 140, 141, 150-156, 211-213, 218-221, "
      "232, 233, 240, 241 (0 or a negative number leaves the function unfitted)";
  std::vector<Row> rows;
  for (const char* m : {"1000", "7", "8", "9", "10", "61", "70", "99", "104", "109", "126"}) {
    rows.push_back({std::string("model ") + m, base_with_token(kF1, 6, m), {}, 1,
                    {"Par file hostile.par, function line 1 (d.dat): there is no model " + std::string(m) + models}});
  }
  const auto functions = [](const std::vector<std::string>& fl, const std::string& sig) {
    std::vector<std::string> lines = base_lines();
    lines[kL1] = "hostile 0 1 " + std::to_string(fl.size());
    lines[kSig] = sig;
    lines.erase(lines.begin() + kF1);
    lines.insert(lines.begin() + kF1, fl.begin(), fl.end());
    return join(lines);
  };
  rows.push_back({"structure model on function 3",
                  functions({"d.dat n 0 d1.fit 0.0 10.0 100", "d.dat n 0 d2.fit 0.0 10.0 100",
                             "d.dat n 0 d3.fit 0.0 10.0 4"},
                            "0.5 0.5 0.5"),
                  {}, 1,
                  {"Par file hostile.par, function line 3 (d.dat): model 4 is a structure model: it gives the "
                   "structure factor of function 1 and the radial distribution of function 2, and nothing for "
                   "function 3"}});
  rows.push_back({"model 51 on function 2",
                  functions({"d.dat n 0 d1.fit 0.0 10.0 100", "d.dat n 0 d2.fit 0.0 10.0 51"}, "0.5 0.5"), {}, 1,
                  {"Par file hostile.par, function line 2 (d.dat): model 51 gives a value for function 1 only, "
                   "nothing for function 2"}});
  rows.push_back({"model 55 convolved", base_with_line(kF1, "d.dat c 0 d.fit 0.0 10.0 55"), {}, 1,
                  {"Par file hostile.par, function line 1 (d.dat): model 55 is never convolved, so option c "
                   "leaves it without a value (use option n)"}});
  rows.push_back({"a negative model number leaves its function unfitted",
                  functions({"d.dat n 0 d1.fit 0.0 10.0 100", "d.dat n 0 d2.fit 0.0 10.0 -5"}, "0.5 0.5"), {},
                  0, {}});

  // Infinite starting misfits: once "Minimum chisquare: Infinity", AIC Infinity,
  // evidence 0 and exit status 0.
  const std::string infinite =
      "ERROR: the misfit of the starting parameters is infinite; function(s) giving it: 1";
  rows.push_back({"a model value too large to square", base_with_line(kP1, "1 p0 a 1e300 0.1 -1e301 1e301"),
                  {}, 1, {infinite}});
  {
    std::string zero_model = base_with_lines(kSig, kSig + 1, {"-1"});  // Poisson counts
    zero_model.replace(zero_model.find("1 p0 a 1.0"), 10, "1 p0 a 0.0");  // the group sets p1 = 0
    rows.push_back({"Poisson counts where the model is 0", zero_model, {}, 1, {infinite}});
  }

  // Settings the statistics divide by or bin with.
  rows.push_back({"incgpar 0", base_with_token(kVp, 2, "0"), {}, 1,
                  {"Par file hostile.par, varpar line: incgpar = 0 must be positive: with gpar = 1 each fitted "
                   "parameter's histogram bins are its step / incgpar wide (10 to 100 is usual)"}});
  rows.push_back({"negative incgchi", base_with_token(kVp, 3, "-1"), {}, 1,
                  {"Par file hostile.par, varpar line: incgchi = -1 must be positive: with gpar = 1 it is the "
                   "bin width of the chi-square histogram"}});
  rows.push_back({"negative step", base_with_token(kP1, 4, "-0.1"), {}, 1,
                  {"Par file hostile.par, parameter line 1: the step of p0 is -0.1: a fitted parameter's step "
                   "must be positive (0 fixes the parameter), since with gpar = 1 its histogram bins are step / "
                   "incgpar wide"}});
  rows.push_back({"factor 0", base_with_token(kFa, 0, "0"), {}, 1,
                  {"Par file hostile.par, factor line: factor = 0 must be positive: it is the acceptance the "
                   "adaptive steps aim at (parameter p0 has step kind a; 0.3 is usual)"}});
  {
    std::string zeros;
    for (int k = 1; k <= 20; ++k) zeros += std::to_string(0.5 * k) + " 1.0 0\n";
    rows.push_back({"every sigma of the sigma column 0", base_with_lines(kSig, kSig + 1, {"0"}),
                    {{"d.dat", zeros}}, 1,
                    {"ERROR: data file d.dat: every sigma of the 20 points in range is 0, so no point takes part "
                     "in the misfit; give the sigmas in the file's last column, or one sigma for all points in "
                     "the par file's sigma line"}});
  }

  // A byte-order mark and decimal commas.
  const std::string bom = "\xEF\xBB\xBF";
  // A quoted title after the mark once read as the tokens "\xEF\xBB\xBF'hostile" and
  // "run'", and the title line failed on "run'".
  rows.push_back({"byte-order mark in front of the par file",
                  bom + base_with_line(kL1, "'hostile run' 0 1 1  !title,interactive,plt,nfunc"), {}, 0,
                  {"Titulo:  hostile run", "Number of points in function          20"}});
  {
    std::string no_header = data_points(20);
    no_header.erase(0, no_header.find('\n') + 1);
    rows.push_back({"byte-order mark in front of a data file without a header", join(base_lines()),
                    {{"d.dat", bom + no_header}}, 0, {"Number of points in function          20"}});
  }
  // Decimal commas are refused with the file and line (they were once fitted as
  // x = 1, y = 0, x = 1, y = 711376 ... with one warning and exit 0).
  rows.push_back({"data written with decimal commas", join(base_lines()),
                  {{"d.dat", "1,00 1,711376\n1,50 2,0\n2,00 2,5\n2,50 3,0\n"}}, 1,
                  {"ERROR: data file d.dat, line 1: \"1,00\" is a number with a decimal comma; a comma parts two "
                   "numbers here, so write decimal points (1.00)"}});
  for (const Row& row : rows) run_row(row);
}

// Runs that go through: the answer they end with has a warrant. Each rewrites its par
// file (the chain runs), so the rows are checked here rather than by run_row.
TEST(HostileInput, RunsEndWithAWarrant) {
  struct Case {
    const char* name;
    std::string par;
    std::string data;
    std::vector<std::string> words;      // on the screen
    std::vector<std::string> not_words;  // never on the screen
    std::string par_holds;               // in the rewritten par file ("" = not checked)
    double min_chisq = 0.0;              // the output file's minimum misfit is at least this
  };
  constexpr int kAn = 9, kCyc = 7;
  // The base file with its parameter, group, relation and contour records replaced by
  // `pars` and no groups, relations or contours; `cycles` on the cycles line.
  auto with = [](const std::vector<std::string>& pars, const std::string& cycles) {
    std::vector<std::string> lines = base_lines();
    lines[kCyc] = cycles + "  !Ciclos tot, write";
    lines.erase(lines.begin() + kP1, lines.begin() + kCg1 + 1);
    std::vector<std::string> repl = pars;
    repl.insert(repl.end(), {"0  !Rel. igualdad", "0  !Rel.", "0  !Num. contornos"});
    lines.insert(lines.begin() + kP1, repl.begin(), repl.end());
    return lines;
  };
  std::string zeros;  // Poisson channels that all counted 0
  for (int k = 1; k <= 20; ++k) zeros += std::to_string(0.5 * k) + " 0\n";
  // A constant model p0 starting at 1 on Poisson counts.
  std::vector<std::string> poisson =
      with({"1 p0 a 1.0 0.5 -10.0 10.0", "2 p1 n 0.0 0.0 -10.0 10.0", "3 p2 n 0.0 0.0 -1.0 1.0"}, "4000 1000");
  poisson[kSig] = "-1";
  // The line y = 1 + 0.5 x fitted with an offset limited to 2 .. 10: it piles up at 2.
  const std::vector<std::string> at_limit =
      with({"1 p0 a 2.5 0.1 2.0 10.0", "2 p1 a 0.5 0.05 -10.0 10.0", "3 p2 n 0.0 0.0 -1.0 1.0"}, "20000 1000");
  // Annealing from 3 to 1 in steps of 0.5, one write interval each.
  std::vector<std::string> anneal = base_lines();
  anneal[kAn] = "1  !annealing";
  anneal[kAn + 1] = "1 3.0 1.0 0.5  ! step,Tin,Tfn,incT";
  const Case cases[] = {
      // Empty Poisson channels once drove a constant model negative, for a minimum
      // chi-square of -1300 and both parameters pinned at their limits.
      {"Poisson counts that are all 0", join(poisson), zeros, {" More in: out.res"}, {}, "", 0.0},
      {"a parameter piled up against its lower limit", join(at_limit), data_points(20),
       {"WARNING: p0 is at its lower limit 2: the 2.5 % quantile of its posterior lies closer to it than 5 % of "
        "its 95 % interval (2"},
       {"is at its upper limit", "p1 is at its"},
       ""},
      // The last write step once took T to 0.5, one step past Tfn.
      {"annealing stops at Tfn", join(anneal), data_points(20), {"Changing Temperature to T=     1.00000E+00"},
       {"Changing Temperature to T=     5.00000E-01"}, "    1.000000    !Temperature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    scratch.write("hostile.par", c.par);
    scratch.write("d.dat", c.data);
    const RunResult r = run_in(scratch.dir(), ZARPEL_BINARY, {"hostile.par"}, std::chrono::seconds(60));
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.exited && r.status == 0) << r.screen.substr(r.screen.size() > 3000 ? r.screen.size() - 3000 : 0);
    for (const std::string& w : c.words) EXPECT_NE(r.screen.find(w), std::string::npos) << w << "\n" << r.screen;
    for (const std::string& w : c.not_words) EXPECT_EQ(r.screen.find(w), std::string::npos) << w;
    if (!c.par_holds.empty())
      EXPECT_NE(scratch.read("hostile.par").find(c.par_holds), std::string::npos) << scratch.read("hostile.par");
    const std::string out = scratch.read("out.res");
    const std::size_t at = out.find(" Minimum chisquare:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GE(std::stod(out.substr(at + 19, 40)), c.min_chisq) << out.substr(at, 60);
  }
}

TEST(HostileInput, MissingParFileWithKeyboardClosed) {
  Row row{"missing par file", join(base_lines()), {}, 1, {"The file does not exist!"}};
  row.args = {"missing.par"};
  run_row(row);
}

}  // namespace
}  // namespace zarpel::e2e
