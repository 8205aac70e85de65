// The files a run reads and the files it writes may never be the same file: the chain
// rewrites its result files, the chi file and the par file at every write step, and a
// result file that named a data file would destroy it. The reader refuses such a
// configuration, naming both, before anything is written.
//
// Only the files this configuration writes count: a data file that merely shares a
// name with a file some other configuration would write stays allowed.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "input/input.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;

struct Named {
  std::string what;  // "the chi file", "data file of function 2", ...
  std::string name;  // as the program uses it
  fs::path resolved;
  bool par_file = false;  // input: the par file; output: a par file of this configuration
};

// The path as the system will find it: absolute, "." and ".." and symbolic links of
// existing folders resolved.
fs::path resolved(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(name), ec), ec);
  if (ec) return fs::absolute(fs::path(name)).lexically_normal();
  return p;
}

void add(std::vector<Named>& v, std::string what, std::string_view name, bool par_file = false) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) return;
  std::string n(name);
  v.push_back({std::move(what), n, resolved(n), par_file});
}

std::string numbered(const char* what, int i) { return what + std::to_string(i); }

// The input files of this configuration: the par file, the data files of the fitted
// functions and the resolution files (read for every function with option "cf").
std::vector<Named> inputs(const RunInput& st, std::string_view parfile) {
  const FitSetup& s = st.setup;
  std::vector<Named> v;
  add(v, "the par file", parfile, true);
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    if (s.fn(i).opfit > 0) add(v, numbered("the data file of function ", i), s.fn(i).nomin.trimmed());
    if (s.fn(i).fileop == "cf")
      add(v, numbered("the resolution file of function ", i), s.fn(i).nameconv.trimmed());
  }
  return v;
}

// The files this configuration writes, with the name each writer uses.
std::vector<Named> outputs(const RunInput& st) {
  const FitSetup& s = st.setup;
  std::vector<Named> v;
  add(v, "the output file", s.nomout(0).trimmed(), true);
  add(v, "the chi file", s.chifile.trimmed());
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    if (s.fn(i).opfit <= 0) continue;
    add(v, numbered("the result file of function ", i), s.nomout(i).trimmed());
    static const rec::Format kIni1("('inicif',i1,'.dat')");
    static const rec::Format kIni2("('inicif',i2,'.dat')");
    add(v, "an initial curve file", rec::to_text(i <= 9 ? kIni1 : kIni2, {i}));
  }
  for (int c = 1; c <= s.ncont && c <= kMaxList; ++c)
    add(v, numbered("the map of contour ", c), s.namecont(c).trimmed());
  add(v, "the run file", "jump.dat");
  add(v, "the run file", "move.dat");
  add(v, "the provenance file", "provenance.txt");
  const std::string chainstat = chainstat_file_name(st.folder);
  add(v, "the chain statistics file", chainstat);
  add(v, "the chain statistics file", chainstat.substr(0, chainstat.size() - 3) + "csv");
  add(v, "the resolution windows file", "convf.dat");
  std::string pini = "pini.par";
  if (st.folder[0] == 't') pini = (std::string(st.folder.trimmed()) + "/pini.par").substr(0, 13);
  add(v, "the starting configuration", pini, true);
  if (s.gparflag == 2 || s.gparflag == 3) add(v, "the chain file", chain_file_name(st.folder));
  if (s.gparflag >= 1) {
    for (int k = 1; k <= s.npar && k <= kMaxPar; ++k) {
      const int i = s.p.orden(k);
      if (i >= 1 && i <= kMaxPar && s.p.move(i) != 0.0)
        add(v, "a marginal distribution file", gp_file_name(st.folder, i));
    }
    add(v, "the misfit distribution file", glk_file_name(st.folder));
    add(v, "the statistics file", parstat_file_name(st.folder));
  }
  // The molecular structure models 1 and 2 of function 1 or 2 write their geometry.
  const auto uses = [&](int m) {
    return (s.nfunc >= 1 && s.fn(1).opfit == m) || (s.nfunc >= 2 && s.fn(2).opfit == m);
  };
  if (uses(1)) {
    add(v, "the distance listing",
        st.folder[0] == 't' ? std::string(st.folder.full().substr(0, 4)) + "/d.dat" : "d.dat");
    add(v, "a molecule file", "molec.xyz");
  }
  if (uses(2)) {
    add(v, "a molecule file", "molecg.xyz");
    add(v, "a molecule file", "molect.xyz");
  }
  return v;
}

}  // namespace

void check_outputs_against_inputs(const RunInput& st, Platform& pf, std::string_view parfile) {
  const std::vector<Named> in = inputs(st, parfile);
  for (const Named& o : outputs(st)) {
    for (const Named& i : in) {
      if (o.resolved != i.resolved) continue;
      // The par file in use is rewritten with the current configuration all along the
      // run; the output file and pini.par are par files of this configuration too, so
      // writing them over the par file loses nothing (an output file is meant to be
      // usable as the next run's par file, naming itself).
      if (o.par_file && i.par_file) continue;
      rec::write_free(pf.term.out(),
                      {"ERROR: " + o.what + " " + o.name + " is the same file as " + i.what + " " +
                       i.name + ": the run would overwrite it. Give the output another name."});
      throw Stop{1, ""};
    }
  }
}

}  // namespace zarpel
