// Result curve files: the measured curves next to the model curves computed with the
// current parameters.
//
// Reads nfunc, opfit, nomout, par and the loaded curves. The mode-0 writer runs at
// every write step of the chain: its formats are parsed once and it builds no
// strings; its model values come from the range form of the dispatcher over the
// function's points, the very values the misfit judges (a convolved function refills
// its grid cache at the first point, as in the misfit). The other writers call
// `functions` point by point from imin(i) upward.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "models/models.h"
#include "models/structure.h"
#include "input/input.h"
#include "output/output.h"
#include "core/textrec.h"
#include "core/outfiles.h"

namespace zarpel {
namespace {

double model_at(RunModels& st, Platform& pf, int i, int k) {
  double y = 0.0;
  functions(k, i, st.setup, st.data, st.cache, pf, st.setup.p.par, y);
  return y;
}

// A result file that cannot be created: said once, and the run goes on without it.
void unwritable(RunModels& st, Platform& pf, int i) {
  st.setup.nomout_failed(i) = true;
  rec::write_free(pf.term.out(), {"WARNING: the result file " + st.setup.nomout(i).str() +
                                  " of function " + std::to_string(i) +
                                  " cannot be created; it will not be written"});
}

// Opens the result file `name` to be written again from its start. An existing file
// is written over in place and cut to its new length afterwards (`finish`): truncating
// it first would make some file systems (ext4) write the new data out at once when
// the file is closed, a cost paid at every write step for a file that the next write
// step replaces anyway.
class Rewrite {
 public:
  // name must stay valid until finish().
  bool open(const char* name) {
    name_ = name;
    struct stat sb {};
    old_size_ = ::stat(name, &sb) == 0 && S_ISREG(sb.st_mode) ? sb.st_size : 0;
    if (old_size_ > 0) out.open(name, std::ios::in | std::ios::out);
    if (!out.is_open()) {
      out.clear();
      old_size_ = 0;
      out.open(name, std::ios::out | std::ios::trunc);
    }
    return static_cast<bool>(out);
  }
  // A failed write (a full disk) ends the run, naming the file.
  void finish() {
    out.flush();
    const std::streamoff written = out.tellp();
    check_stream(out, name_);
    out.close();
    check_stream(out, name_);
    if (written >= 0 && written < old_size_ && ::truncate(name_, static_cast<off_t>(written)) != 0)
      write_failed(name_, errno);
  }
  std::ofstream out;

 private:
  const char* name_ = nullptr;
  std::streamoff old_size_ = 0;
};

// Mode 0: one file nomout(i) per fitted function, rewritten at every write step. The
// lines of a function that is not a structure model are "(4(e15.7,2x))" records of x,
// ydat, ycalc and diff: the first two fields of each line come from `fixed` (made when
// its data differ from the loaded curve's), only ycalc and diff are formatted here.
void write_function_files(RunModels& st, Platform& pf, std::array<CurveFields, kMaxFunc + 1>& fixed,
                          std::string& text) {
  static const rec::Format kFive("(5(e15.7,2x))");
  // The structure models (opfit <= 10) add the curve with parameters 2 to 7 at zero.
  constexpr int kFirstZeroed = 2, kLastZeroed = 7;
  FitSetup& s = st.setup;
  const CurveData& d = st.data;
  std::array<double, kMaxData> ycalc;  // model values of one function (on the stack)
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    const int model = s.fn(i).opfit;
    if (model <= 0) continue;
    Rewrite file;
    if (!file.open(s.nomout(i).c_str())) {
      if (!s.nomout_failed(i)) unwritable(st, pf, i);
      continue;
    }
    std::ofstream& out = file.out;
    const bool structure = model <= 10;
    rec::write_free(out, {structure ? "#x ydat ycalc diff RDF" : "#x ydat ycalc diff"});
    const int first = d.imin(i);
    const int n = std::min(d.ndatin(i), kMaxData);
    if (!structure) {
      if (n > 0) {
        std::fill_n(ycalc.data(), n, 0.0);
        functions_range(i, first, first + n - 1, s, d, st.cache, pf, s.p.par, ycalc.data());
      }
      CurveFields& f = fixed[static_cast<std::size_t>(i)];
      if (n > 0)
        f.update(&d.xi(i, first), &d.yi(i, first), n);
      else
        f.update(nullptr, nullptr, 0);
      text.clear();
      for (int k = 0; k < n; ++k) {
        const double yc = ycalc[static_cast<std::size_t>(k)];
        text.append(f.fields(k));
        rec::put_field(text, rec::Format::Node::Op::E, CurveFields::kWidth, CurveFields::kDecimals, yc);
        text.append(CurveFields::kGap);
        rec::put_field(text, rec::Format::Node::Op::E, CurveFields::kWidth, CurveFields::kDecimals,
                       d.yi(i, first + k) - yc);
        text.push_back('\n');
      }
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      file.finish();
      continue;
    }
    for (int k = first; k < first + n; ++k) {
      const double yc = model_at(st, pf, i, k);
      std::array<double, kLastZeroed - kFirstZeroed + 1> kept;
      for (int p = kFirstZeroed; p <= kLastZeroed; ++p) {
        kept[static_cast<std::size_t>(p - kFirstZeroed)] = s.p.par(p);
        s.p.par(p) = 0.0;
      }
      const double rdf = model_at(st, pf, i, k);
      for (int p = kFirstZeroed; p <= kLastZeroed; ++p)
        s.p.par(p) = kept[static_cast<std::size_t>(p - kFirstZeroed)];
      rec::write(out, kFive, {d.xi(i, k), d.yi(i, k), yc, d.yi(i, k) - yc, rdf});
    }
    file.finish();
  }
}

// Mode 1: the curves of every function appended to the run's output file nomout(0).
void append_all_curves(RunModels& st, Platform& pf) {
  static const rec::Format kSix("(6(es15.7,2x))");
  const FitSetup& s = st.setup;
  const CurveData& d = st.data;
  std::ofstream out(s.nomout(0).c_str(), std::ios::app);
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    rec::write_free(out, {"Function:", s.nomout(i)});
    rec::write_free(out, {"#x ydat ycalc diff"});
    // A function that was not loaded has ndatin 0: its block is the two headers.
    const int last = d.imin(i) + d.ndatin(i) - 1;
    for (int k = d.imin(i); k <= last; ++k) {
      const double ycalc = model_at(st, pf, i, k);
      rec::write(out, kSix, {d.xi(i, k), d.yi(i, k), ycalc, d.yi(i, k) - ycalc});
    }
  }
  close_checked(out, s.nomout(0).trimmed());
}

// Modes 10 and 20: the distance listing and coordinate files of the molecular
// structure models 1, 2 and 3, for each of them that function 1 or 2 uses, model 1
// first.
void write_molecules(RunModels& st, Platform& pf, int mode, std::string_view folder) {
  const FitSetup& s = st.setup;
  auto used = [&s](int model) {
    for (int i = 1; i <= 2 && i <= s.nfunc; ++i)
      if (s.fn(i).opfit == model) return true;
    return false;
  };
  const ParVec& par = s.p.par;
  if (used(1)) writedfr11(folder, par, mode, pf.term.out());
  if (used(2)) writedfr12(folder, par, mode);
  if (used(3)) writedbzp(folder, par, mode, pf);
}

}  // namespace

void CurveFields::update(const double* x, const double* y, int n) {
  const auto count = static_cast<std::size_t>(std::max(n, 0));
  if (count == x_.size() && (count == 0 || (std::memcmp(x_.data(), x, count * sizeof(double)) == 0 &&
                                              std::memcmp(y_.data(), y, count * sizeof(double)) == 0)))
    return;
  x_.assign(x, x + count);
  y_.assign(y, y + count);
  text_.clear();
  for (std::size_t k = 0; k < count; ++k) {
    rec::put_field(text_, rec::Format::Node::Op::E, kWidth, kDecimals, x[k]);
    text_.append(kGap);
    rec::put_field(text_, rec::Format::Node::Op::E, kWidth, kDecimals, y[k]);
    text_.append(kGap);
  }
}

void ResultFiles::write(RunModels& st, Platform& pf) { write_function_files(st, pf, fixed_, text_); }

void write_initial_curves(RunModels& st, Platform& pf) {
  const FitSetup& s = st.setup;
  const CurveData& d = st.data;
  for (int i = 1; i <= s.nfunc && i <= kMaxFunc; ++i) {
    if (s.fn(i).opfit <= 0) continue;
    const std::string name = initial_curve_name(i);
    std::ofstream out(name, std::ios::trunc);
    rec::write_free(out, {"#x y ycalc"});
    const int last = d.imin(i) + d.ndatin(i) - 1;
    for (int k = d.imin(i); k <= last; ++k)
      rec::write_free(out, {d.xi(i, k), d.yi(i, k), model_at(st, pf, i, k)});
    close_checked(out, name);
  }
}

void outwrite(RunModels& st, Platform& pf, int mode) { outwrite(st, pf, mode, st.folder.full()); }

void outwrite(RunModels& st, Platform& pf, int mode, std::string_view folder) {
  switch (mode) {
    case 0: {
      ResultFiles files;
      files.write(st, pf);
      break;
    }
    case 1:
      append_all_curves(st, pf);
      break;
    case 10:
    case 20:
      write_molecules(st, pf, mode, folder);
      break;
    default:
      break;  // the chain driver also calls mode 11: nothing to write
  }
}

}  // namespace zarpel
