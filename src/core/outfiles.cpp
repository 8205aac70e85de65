#include "core/outfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/textrec.h"

namespace zarpel {

bool folder_in_working_folder(std::string_view four) {
  if (four.size() != 4) return false;
  for (const char c : four)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return four != "    ";
}

std::string chain_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a12)");
  if (folder == kNoFolder) return "MMchain.dat";
  return rec::to_text(kName, {folder, "/MMchain.dat"});
}

std::string column_name(std::string_view name, std::size_t width) {
  std::string f(name);
  f.resize(std::max(width, name.size() + 1), ' ');
  return f;
}

// Characters of a parameter name that the par file writer keeps.
constexpr std::size_t kStoredName = 10;

std::vector<std::string> parameter_columns(const Table1<Text<15>, 1, kMaxPar>& names, int npar, int nfunc) {
  std::vector<std::string> taken = {"#step", "chi", "#Cicle", "chitot", "nochange", "chidown", "chiup"};
  for (int i = 1; i <= nfunc && i <= kMaxFunc; ++i) taken.push_back("chi" + std::to_string(i));
  auto is_taken = [&taken](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
  std::vector<std::string> columns;
  for (int i = 1; i <= npar && i <= kMaxPar; ++i) {
    // The name as the par file stores it: its first 10 characters (the rewritten par
    // file keeps no more, so a continued run names its columns the same).
    std::string n(names(i).trimmed().substr(0, kStoredName));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    std::replace_if(n.begin(), n.end(), [](char c) { return c == ' ' || c == '\t'; }, '_');
    if (n.empty()) n = "p" + std::to_string(i);
    const std::string base = n;
    // Another parameter may itself be named "centre_5": the suffix grows until free.
    for (int k = 0; is_taken(n); ++k) n = base + "_" + std::to_string(i) + std::string(static_cast<std::size_t>(k), '_');
    taken.push_back(n);
    columns.push_back(std::move(n));
  }
  return columns;
}

std::string chain_file_header(const Table1<Text<15>, 1, kMaxPar>& names, int npar, int nfunc) {
  std::string h = "#step chi ";
  for (const std::string& c : parameter_columns(names, npar, nfunc)) h += column_name(c, 10);
  // The misfit of each function ends the record.
  for (int i = 1; i <= nfunc && i <= kMaxFunc; ++i) h += column_name("chi" + std::to_string(i), 10);
  return h;
}

std::string gp_file_name(const Folder& folder, int i) {
  static const rec::Format kInFolder1("(a4,'/Gp',i1,'.dat')");
  static const rec::Format kInFolder2("(a4,'/Gp',i2,'.dat')");
  static const rec::Format kHere1("('Gp',i1,'.dat')");
  static const rec::Format kHere2("('Gp',i2,'.dat')");
  // Parameters 100 and beyond (fits larger than the layouts were drawn for): all digits.
  static const rec::Format kInFolder3("(a4,'/Gp',i0,'.dat')");
  static const rec::Format kHere3("('Gp',i0,'.dat')");
  if (folder[0] == 't') return rec::to_text(i <= 9 ? kInFolder1 : i <= 99 ? kInFolder2 : kInFolder3, {folder, i});
  return rec::to_text(i <= 9 ? kHere1 : i <= 99 ? kHere2 : kHere3, {i});
}

std::string glk_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a8)");
  if (folder == kNoFolder) return "Glk.dat";
  return rec::to_text(kName, {folder, "/Glk.dat"});
}

std::string parstat_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a12)");
  if (folder == kNoFolder) return "parstat.dat";
  return rec::to_text(kName, {folder, "/parstat.dat"});
}

std::string chainstat_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a14)");
  if (folder == kNoFolder) return "chainstat.dat";
  return rec::to_text(kName, {folder, "/chainstat.dat"});
}

std::string chainstat_csv_name(const Folder& folder) {
  std::string name = chainstat_file_name(folder);
  name.replace(name.size() - 3, 3, "csv");
  return name;
}

std::string peaks_file_name(const Folder& folder) {
  if (folder[0] == 't') return std::string(folder.full().substr(0, 4)) + "/peaks.dat";
  return "peaks.dat";
}

std::string pini_file_name(const Folder& folder) {
  if (folder[0] != 't') return "pini.par";
  return (std::string(folder.trimmed()) + "/pini.par").substr(0, 13);
}

std::string distance_file_name(std::string_view folder) {
  if (!folder.empty() && folder[0] == 't') return std::string(folder.substr(0, 4)) + "/d.dat";
  return "d.dat";
}

std::string fit_picture_file_name(int n) { return "fitcurve" + std::to_string(n) + ".dat"; }

std::string corner_file_name(int i) { return "corner_" + std::to_string(i) + ".dat"; }

std::string corner_file_name(int i, int j, std::string_view ending) {
  return "corner_" + std::to_string(i) + "_" + std::to_string(j) + std::string(ending);
}

std::string initial_curve_name(int i) {
  static const rec::Format kIni1("('inicif',i1,'.dat')");
  static const rec::Format kIni2("('inicif',i2,'.dat')");
  static const rec::Format kIni3("('inicif',i0,'.dat')");  // functions 100 and beyond
  return rec::to_text(i <= 9 ? kIni1 : i <= 99 ? kIni2 : kIni3, {i});
}

std::string bivariate_file_name(int i, int j) {
  static const rec::Format kName("('gparpar',i2,i2,'.dat')");
  static const rec::Format kWide("('gparpar',i3,i3,'.dat')");  // a parameter numbered 100 or beyond
  return rec::to_text(i <= 99 && j <= 99 ? kName : kWide, {i, j});
}

void keep_exponent_letters(std::string& text) {
  for (std::size_t k = 0; k + 4 < text.size(); ++k) {
    const char c = text[k];
    if (!(c >= '0' && c <= '9') || (text[k + 1] != '+' && text[k + 1] != '-')) continue;
    bool three = true;
    for (std::size_t d = k + 2; d < k + 5; ++d) three = three && text[d] >= '0' && text[d] <= '9';
    const std::size_t end = k + 5;
    if (!three || (end < text.size() && text[end] != ' ' && text[end] != '\n')) continue;
    // The start of the field: the blank before its sign or its first digit.
    std::size_t start = k;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\n') --start;
    if (start == 0 || text[start - 1] != ' ') continue;  // no blank to give up
    text.erase(start - 1, 1);
    text.insert(k, "E");  // k now points at the last mantissa digit
    k += 5;
  }
}

namespace {

// The name a chain of symbolic links ends at (the name itself when it is no link).
std::string follow_links(std::string n) {
  namespace fs = std::filesystem;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat lb {};
    if (::lstat(n.c_str(), &lb) != 0 || !S_ISLNK(lb.st_mode)) return n;
    std::error_code ec;
    const fs::path to = fs::read_symlink(n, ec);
    if (ec) return n;
    n = to.is_absolute() ? to.string() : (fs::path(n).parent_path() / to).string();
  }
  return n;
}

}  // namespace

std::string file_identity(std::string_view name) {
  namespace fs = std::filesystem;
  std::string n(name);
  struct stat sb {};
  if (::stat(n.c_str(), &sb) == 0)
    return "i" + std::to_string(sb.st_dev) + ":" + std::to_string(sb.st_ino);
  // A link to a file still to be made: writing the link makes that file.
  n = follow_links(std::move(n));
  std::error_code ec;
  // A plain name in the working folder (the usual case, and thousands of them for
  // the bivariate files): the folder is resolved once.
  if (n.find('/') == std::string::npos && n != "." && n != "..") {
    static std::string cwd_seen, cwd_resolved;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) {
      if (cwd.string() != cwd_seen) {
        cwd_seen = cwd.string();
        cwd_resolved = fs::weakly_canonical(cwd, ec).string();
      }
      if (!ec) return "p" + (fs::path(cwd_resolved) / n).string();
    }
    ec.clear();
  }
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(n), ec), ec);
  if (ec) p = fs::absolute(fs::path(n), ec).lexically_normal();
  return "p" + p.string();
}

void write_failed(std::string_view name, int error) {
  std::string m = "ERROR: cannot write the file " + std::string(name);
  if (error != 0) {
    m += ": ";
    m += std::strerror(error);
  }
  m += ". The run is stopped.";
  WriteFailed w;
  w.status = 1;
  w.message = rec::free_text({m});
  throw w;
}

void check_stream(const std::ostream& f, std::string_view name) {
  if (!f) write_failed(name, errno);
}

void close_checked(std::ofstream& f, std::string_view name) {
  errno = 0;
  if (f.is_open()) {
    f.flush();
    const bool written = static_cast<bool>(f);
    const int error = errno;
    f.close();
    if (!written) write_failed(name, error);
    if (!f) write_failed(name, errno);
    return;
  }
  // The file never opened; the system's reason is asked again, as the stream keeps none.
  const int fd = ::open(std::string(name).c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0644);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  write_failed(name, error);
}

}  // namespace zarpel
