// The files a run reads and the files it writes may never be the same file: the chain
// rewrites its result files, the chi file and the par file at every write step, and a
// result file that named a data file would destroy it. Nor may two outputs be one
// file, or one would silently replace the other. The reader refuses such a
// configuration, naming both, before anything is written. Files are compared as the
// system sees them: an existing file by its device and inode (so a hard link or a
// symbolic link of a data file is that data file), a file still to be made by its
// resolved path.
//
// Only the files this configuration writes count: a data file that merely shares a
// name with a file some other configuration would write stays allowed. The console's
// files (plot scripts, getpar.dat, the bivariate densities, ...) count when the run
// opens the console.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "input/input.h"
#include "input/columns.h"
#include "input/reduced.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

std::string_view trimmed(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

void add(std::vector<OutFile>& v, std::string what, std::string_view name, bool par_file = false,
         int group = 0, bool by_run = true) {
  name = trimmed(name);
  if (name.empty()) return;
  v.push_back({std::move(what), std::string(name), par_file, group, by_run});
}

std::string numbered(const char* what, int i) { return what + std::to_string(i); }

// The file a data file name reads: the name without its column selection
// ("run.txt[x=Freq,y=Eps'']" reads run.txt). A selection that cannot be read is left
// to the loader, which says what is wrong with it.
std::string data_file(std::string_view name) {
  ColumnPick p;
  try {
    if (parse_pick(name, p)) return p.file;
  } catch (const Stop&) {
  }
  return std::string(name);
}

// The input files of this configuration: the par file, the data files of the fitted
// functions and the resolution files (read for every function with option "cf").
// A spectrum of a multi-spectrum file ("file#n") is read from that file.
std::string_view source_file(std::string_view name) {
  const auto spectrum = spectrum_ref(name);
  return spectrum ? name.substr(0, spectrum->file.size()) : name;
}

std::vector<OutFile> inputs(const RunInput& st, std::string_view parfile) {
  const FitSetup& s = st.setup;
  std::vector<OutFile> v;
  add(v, "the par file", parfile, true);
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    if (s.fn(i).opfit > 0) {
      const std::string data = data_file(s.fn(i).nomin.trimmed());
      add(v, numbered("the data file of function ", i), source_file(data));
    }
    if (s.fn(i).fileop == "cf")
      add(v, numbered("the resolution file of function ", i), source_file(s.fn(i).nameconv.trimmed()));
  }
  return v;
}

constexpr int kContourGroup = 1;

// The file a write under `name` reaches: the end of its chain of symbolic links.
std::string written_file(std::string name) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat lb {};
    if (::lstat(name.c_str(), &lb) != 0 || !S_ISLNK(lb.st_mode)) return name;
    std::error_code ec;
    const fs::path to = fs::read_symlink(name, ec);
    if (ec) return name;
    name = to.is_absolute() ? to.string() : (fs::path(name).parent_path() / to).lexically_normal().string();
  }
  return name;
}

}  // namespace

std::vector<OutFile> run_outputs(const RunInput& st) {
  const FitSetup& s = st.setup;
  const Folder& folder = st.folder;
  std::vector<OutFile> v;
  add(v, "the output file", s.nomout(0).trimmed(), true);
  add(v, "the chi file", s.chifile.trimmed());
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    if (s.fn(i).opfit <= 0) continue;
    add(v, numbered("the result file of function ", i), s.nomout(i).trimmed());
    add(v, "an initial curve file", initial_curve_name(i));
  }
  const bool console = s.interactive == 1 || s.interactive == 3;
  if (console)
    for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i)
      add(v, "the data file of a fit picture", fit_picture_file_name(i), false, 0, false);
  // The corner plot: at the end of a run that generates its plot scripts, and at the
  // console (also the pair pictures).
  if ((s.gparflag == 2 || s.gparflag == 3) && (console || s.plotop == 1)) {
    add(v, "the corner plot script", kCornerScript, false, 0, false);
    const int n = std::min(s.npar, kMaxPar);
    for (int i = 1; i <= n; ++i) {
      add(v, "a corner plot file", corner_file_name(i), false, 0, false);
      for (int j = 1; j <= n; ++j)
        for (const char* ending : {".dat", ".cnt", "_68.cnt", "_95.cnt"})
          add(v, "a corner plot file", corner_file_name(i, j, ending), false, 0, false);
    }
  }
  for (int c = 1; c <= s.ncont && c <= kMaxList; ++c)
    add(v, numbered("the map of contour ", c), s.namecont(c).trimmed(), false, kContourGroup);
  add(v, "the run file", kJumpFile);
  add(v, "the run file", kMoveFile);
  add(v, "the resolution windows file", kConvFile);
  add(v, "the starting configuration", pini_file_name(folder), true);
  if (s.gparflag == 2 || s.gparflag == 3) add(v, "the chain file", chain_file_name(folder));
  add(v, "the provenance file", kProvenanceFile);
  add(v, "the chain statistics file", chainstat_csv_name(folder));
  if (s.gparflag >= 1) {
    // Every parameter: a step set at the console can free a fixed one.
    for (int i = 1; i <= s.npar && i <= kMaxPar; ++i)
      add(v, "a marginal distribution file", gp_file_name(folder, i));
    add(v, "the misfit distribution file", glk_file_name(folder));
    add(v, "the statistics file", parstat_file_name(folder));
  }
  add(v, "the chain statistics file", chainstat_file_name(folder));
  // The molecular structure models 1 and 2 of function 1 or 2 write their geometry;
  // the dielectric models their diagnosis when a distribution cannot be matched.
  const auto uses = [&](int m) {
    return (s.nfunc >= 1 && s.fn(1).opfit == m) || (s.nfunc >= 2 && s.fn(2).opfit == m);
  };
  if (uses(1)) {
    add(v, "the distance listing", distance_file_name(folder.full()));
    add(v, "the distance listing", distance_file_name("molec.xyz"));
    add(v, "a molecule file", kMoleculeFile, false, 0, false);
  }
  if (uses(2)) {
    add(v, "a molecule file", kGaucheFile, false, 0, false);
    add(v, "a molecule file", kTransFile, false, 0, false);
  }
  bool dielectric = false;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i)
    dielectric = dielectric || (s.fn(i).opfit >= 50 && s.fn(i).opfit <= 60);
  if (dielectric) add(v, "the dielectric diagnosis file", kProblemFile);
  if (console) {
    add(v, "the getpar file", kGetparFile, false, 0, false);
    add(v, "the peaks file", peaks_file_name(folder), false, 0, false);
    if (s.plotop == 1)
      for (std::string_view script : kPlotScripts) add(v, "a plot script", script, false, 0, false);
    if (s.gparflag >= 1) {
      const int n = std::min(s.npar, kMaxPar);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          add(v, "a bivariate density file", bivariate_file_name(i, j), false, 0, false);
    }
  }
  return v;
}

void check_outputs_against_inputs(const RunInput& st, std::string_view parfile,
                                  const std::vector<OutFile>& out) {
  const std::vector<OutFile> in = inputs(st, parfile);
  std::unordered_map<std::string, std::size_t> seen;  // identity -> first output with it
  std::unordered_map<std::string, std::size_t> input_at;
  for (std::size_t k = 0; k < in.size(); ++k) input_at.emplace(file_identity(in[k].name), k);
  const auto refuse = [&](const OutFile& o, const OutFile& other, std::string_view tail) {
    throw error_stop("ERROR: " + o.what + " " + o.name + " is the same file as " + other.what + " " +
                     other.name + ": " + std::string(tail));
  };
  for (std::size_t k = 0; k < out.size(); ++k) {
    const OutFile& o = out[k];
    const std::string id = file_identity(o.name);
    if (const auto it = input_at.find(id); it != input_at.end()) {
      const OutFile& i = in[it->second];
      // The par file in use is rewritten with the current configuration all along the
      // run; the output file and pini.par are par files of this configuration too, so
      // writing them over the par file loses nothing (an output file is meant to be
      // usable as the next run's par file, naming itself).
      if (!(o.par_file && i.par_file))
        refuse(o, i, "the run would overwrite it. Give the output another name.");
    }
    const auto [at, fresh] = seen.emplace(id, k);
    if (fresh) continue;
    const OutFile& first = out[at->second];
    if (o.par_file && first.par_file) continue;
    if (o.group != 0 && o.group == first.group) continue;
    if (o.name == first.name && o.what == first.what) continue;
    refuse(o, first, "one would replace the other. Give them different names.");
  }
}

void check_outputs_writable(const RunInput& st, const std::vector<OutFile>& outputs) {
  const auto refuse = [&](const std::string& text) {
    throw error_stop("ERROR: " + text);
  };
  // The par file in use is rewritten at every write step.
  const std::string parfile(st.parfile.trimmed());
  struct stat sb {};
  if (::stat(parfile.c_str(), &sb) == 0 && (sb.st_mode & 0222) == 0)
    refuse("the par file " + parfile +
           " is read-only, and the run rewrites it with the chain's state. Make it writable "
           "(chmod u+w " + parfile + ") or run a copy.");
  for (const OutFile& o : outputs) {
    if (!o.by_run) continue;
    // A link is written through: the file it ends at is the one that must be writable.
    const std::string target = written_file(o.name);
    const fs::path p(target);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string shown = o.what + " " + o.name + (target == o.name ? "" : " (a link to " + target + ")");
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
      refuse(shown + " cannot be written: the folder " + dir.string() +
             " does not exist. Create it, or name another folder.");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      refuse(shown + " cannot be written: the folder " + dir.string() + " is not writable.");
    if (fs::is_directory(p, ec)) refuse(shown + " cannot be written: it is a folder.");
    // The system itself is asked: an existing file is opened for writing (nothing is
    // cut or changed); a new one is made and removed again.
    const bool exists = ::stat(target.c_str(), &sb) == 0;
    const int fd = exists ? ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK)
                          : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0644);
    if (fd < 0) refuse(shown + " cannot be written: " + std::strerror(errno) + ".");
    ::close(fd);
    if (!exists) ::unlink(target.c_str());
  }
}

}  // namespace zarpel
