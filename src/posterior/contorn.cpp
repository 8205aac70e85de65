// Contour maps: the misfit on a grid of two parameters (contorn) and the bivariate
// density of two parameters from the chain file (contornmcmc).
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "posterior/chainfile.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

bool parameter_number_ok(const RunPosterior& st, int k) { return k >= 1 && k <= st.setup.npar; }

// Grid intervals along one axis: range / step rounded to the nearest integer, halves
// away from zero. A negative step with max below min gives a descending grid. 0 when
// the step cannot make a grid of at least one interval: a zero or non-finite step, or
// one pointing away from the other end.
long grid_intervals(double lo, double hi, double step) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step) || step == 0.0) return 0;
  const double n = std::round((hi - lo) / step);
  if (!(n >= 1.0) || n > 1.0e8) return 0;
  return static_cast<long>(n);
}

}  // namespace

bool contorn(RunPosterior& st, Platform& pf, int c) {
  std::ostream& screen = pf.term.out();
  FitSetup& s = st.setup;
  if (c < 1 || c > s.ncont || c > kMaxList) {
    rec::write_free(screen, {"Contour " + std::to_string(c) + " does not exist: the par file defines " +
                             std::to_string(s.ncont) + " contours"});
    return true;
  }
  // A copy: the sign of the x number in the definition says "no empty lines" and must
  // stay for every later computation of this contour.
  int ix = s.contpar(c, 1);
  const int iy = s.contpar(c, 2);
  const bool blank_lines = ix >= 0;
  if (ix < 0) ix = ix == INT_MIN ? 0 : -ix;  // INT_MIN has no positive twin: refused below
  if (!parameter_number_ok(st, ix) || !parameter_number_ok(st, iy)) {
    rec::write_free(screen, {"Contour " + std::to_string(c) + " refused: parameters " +
                             std::to_string(ix) + " and " + std::to_string(iy) +
                             " must lie in 1.." + std::to_string(s.npar)});
    return true;
  }
  const long nx = grid_intervals(s.ctminx(c), s.ctmaxx(c), s.ctdx(c));
  const long ny = grid_intervals(s.ctminy(c), s.ctmaxy(c), s.ctdy(c));
  if (nx == 0 || ny == 0) {
    rec::write_free(screen, {"Contour " + std::to_string(c) +
                             " refused: its x and y ranges must each hold at least one step, "
                             "and each step must point from the minimum to the maximum"});
    return true;
  }
  // A grid beyond the cap would take minutes to hours of misfits and tens of
  // megabytes per million points: refused, the definition left as it is.
  const long long points = (static_cast<long long>(nx) + 1) * (static_cast<long long>(ny) + 1);
  if (points > kMaxContourPoints) {
    rec::write_free(screen, {"Contour " + std::to_string(c) + " refused: its grid of " + std::to_string(nx + 1) +
                             " x " + std::to_string(ny + 1) + " = " + std::to_string(points) +
                             " points exceeds the limit of " + std::to_string(kMaxContourPoints) +
                             " (a 1001 x 1001 map); take larger steps or smaller ranges"});
    return true;
  }
  // The steps are made to fit the ranges exactly and stay in the definition.
  s.ctdx(c) = (s.ctmaxx(c) - s.ctminx(c)) / static_cast<double>(nx);
  s.ctdy(c) = (s.ctmaxy(c) - s.ctminy(c)) / static_cast<double>(ny);

  // Everything but the two grid parameters stays at the best values met.
  ParVec q = s.p.par;
  for (int k = 1; k <= s.npar; ++k) q(k) = st.chain.parchimin(k);
  ChiVec chi;

  // The map takes its name only when complete: a map stopped half way, or a program
  // ended meanwhile, leaves no file that looks like a result.
  const std::string map_name = s.namecont(c).str();
  const std::string part_name = map_name + ".part";
  const bool watch = !interrupt_requested();
  std::ofstream out(part_name);
  const Text<15>& xname = s.p.namepar(ix);
  const Text<40> head(std::string("#") + std::string(xname.full().substr(0, 5)));
  rec::write_free(out, {head, s.p.namepar(iy), "chisq"});
  for (long i = 0; i <= nx; ++i) {
    const double x = static_cast<double>(i) * s.ctdx(c) + s.ctminx(c);
    q(ix) = x;
    for (long j = 0; j <= ny; ++j) {
      if (watch && interrupt_requested()) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(part_name, ec);
        // A stop (Ctrl-C, SIGTERM, SIGHUP) is seen at every grid point.
        rec::write_free(screen, {"Contour " + std::to_string(c) + " stopped (Ctrl-C) at point " +
                                 std::to_string(i * (ny + 1) + j) + " of " + std::to_string(points) +
                                 ": no map written to " + map_name});
        return false;
      }
      const double y = static_cast<double>(j) * s.ctdy(c) + s.ctminy(c);
      q(iy) = y;
      compara(s, st.data, st.cache, pf, q, chi);
      rec::write_free(out, {x, y, chi(0)});
    }
    if (blank_lines) rec::write_free(out, {});
  }
  std::error_code ec;
  try {
    close_checked(out, map_name);
  } catch (const WriteFailed&) {
    std::filesystem::remove(part_name, ec);
    throw;
  }
  std::filesystem::rename(part_name, map_name, ec);
  if (ec) {
    const int error = ec.value();
    std::filesystem::remove(part_name, ec);
    write_failed(map_name, error);
  }
  return true;
}

namespace {

// Bin index (1-based) of value v against origin o and width w: the quotient truncated
// toward zero, plus one; 0 when it falls outside 1..kBivariateBins (or is not a number).
int bivariate_bin(double v, double o, double w) {
  const double t = std::trunc((v - o) / w);
  if (!(t >= 0.0 && t <= kBivariateBins - 1)) return 0;
  return static_cast<int>(t) + 1;
}

}  // namespace

void contornmcmc(RunPosterior& st, Platform& pf, int i, int j) {
  detail::contornmcmc(st, pf, i, j, detail::kBivariateRecordLimit);
}

namespace detail {

void BinCounts::add(int bi, int bj) {
  if (!dense_.empty()) {
    ++dense_[index(bi, bj)];
    return;
  }
  ++sparse_[key(bi, bj)];
  if (sparse_.size() > sparse_max_) {
    // As many bins as this cost about as much in the map as the whole dense table.
    dense_.assign(static_cast<std::size_t>(kBivariateBins) * kBivariateBins, 0);
    for (const auto& [k, n] : sparse_)
      dense_[index(static_cast<int>(k / kKeyBase), static_cast<int>(k % kKeyBase))] = n;
    sparse_ = {};
  }
}

std::int32_t BinCounts::get(int bi, int bj) const {
  if (!dense_.empty()) return dense_[index(bi, bj)];
  const auto it = sparse_.find(key(bi, bj));
  return it == sparse_.end() ? 0 : it->second;
}

void contornmcmc(RunPosterior& st, Platform& pf, int i, int j, long long record_limit) {
  static const rec::Format kHeader("('# par ',i2,5x,'par ',i2,' probability')");
  static const rec::Format kWideHeader("('# par ',i3,5x,'par ',i3,' probability')");  // parameters past 99
  std::ostream& screen = pf.term.out();
  const bool blank_lines = i >= 0;
  if (i < 0) i = i == INT_MIN ? 0 : -i;  // INT_MIN has no positive twin: refused below
  if (!parameter_number_ok(st, i) || !parameter_number_ok(st, j)) {
    rec::write_free(screen, {"Bivariate density refused: parameters " + std::to_string(i) + " and " +
                             std::to_string(j) + " must lie in 1.." + std::to_string(st.setup.npar)});
    return;
  }
  const ParameterTable& pt = st.setup.p;
  const PosteriorHistograms& h = st.hist;
  // The bins start at the centres of the lowest occupied one-parameter bins, half a
  // bin off the one-parameter histograms.
  const double dx = pt.incgg(i), dy = pt.incgg(j);
  const double x0 = pt.parmin(i) + (h.minigpar(i) - 0.5) * dx;
  const double y0 = pt.parmin(j) + (h.minigpar(j) - 0.5) * dy;

  // The chain file is read where the chain driver wrote it (in the folder when the
  // run has one), never from a stale copy in the working folder.
  const std::string chain = chain_file_name(st.folder);
  std::ifstream in(chain);
  if (!in) {
    rec::write_free(screen, {"MMchain not generated: no file found"});
    return;
  }
  rec::write_free(screen, {"incgi,incgj", dx, dy});

  BinCounts counts(kBivariateSparseMax);
  long long n = 0, nread = 0;
  int igmin = kBivariateBins, igmax = 1, jgmin = kBivariateBins, jgmax = 1;
  ChainFileReader reader(in, st.setup.npar, st.setup.nfunc);
  // A file this run did not write (a stale copy, another configuration) is refused.
  if (const std::string why = foreign_chain_file(
          chain, st.setup.gparflag, reader, chain_file_header(st.setup.p.namepar, st.setup.npar, st.setup.nfunc));
      !why.empty()) {
    rec::write_free(screen, {why});
    return;
  }
  for (;;) {
    const auto status = reader.next();
    if (status == ChainFileReader::Status::end) break;
    if (status == ChainFileReader::Status::foreign) {
      rec::write_free(screen, {foreign_record_message(chain, reader, st.setup.npar, st.setup.nfunc)});
      return;
    }
    if (status == ChainFileReader::Status::bad) {
      rec::write_free(screen, {unreadable_message(chain, reader)});
      break;
    }
    ++nread;
    const int bi = bivariate_bin(reader.par(i), x0, dx);
    const int bj = bivariate_bin(reader.par(j), y0, dy);
    if (bi != 0 && bj != 0) {
      ++n;
      counts.add(bi, bj);
      if (bi < igmin) igmin = bi;
      if (bi > igmax) igmax = bi;
      if (bj < jgmin) jgmin = bj;
      if (bj > jgmax) jgmax = bj;
    }
    if (nread >= record_limit) {
      rec::write_free(screen, {"End of file found"});
      rec::write_free(screen, {"Calculation made with the first 10000000000 points..."});
      break;
    }
  }
  in.close();
  rec::write_free(screen, {"igmin,igmax,jgmin,jgmax", igmin, igmax, jgmin, jgmax});

  const std::string name = bivariate_file_name(i, j);
  std::ofstream out(name);
  rec::write(out, i <= 99 && j <= 99 ? kHeader : kWideHeader, {i, j});
  rec::write_free(screen, {"writing bivariate"});
  rec::write_free(screen, {"igmin,igmax,jgmin,jgmax", igmin, igmax, jgmin, jgmax});
  if (n == 0) {
    close_checked(out, name);
    return;
  }
  // A density per unit area: it integrates to 1 over the counted bins.
  const double nd = static_cast<double>(n), area = dx * dy;
  for (int bi = igmin; bi <= igmax; ++bi) {
    const double x = x0 + (bi - 0.5) * dx;
    for (int bj = jgmin; bj <= jgmax; ++bj) {
      const double y = y0 + (bj - 0.5) * dy;
      rec::write_free(out, {x, y, counts.get(bi, bj) / nd / area});
    }
    if (blank_lines) rec::write_free(out, {});
  }
  close_checked(out, name);
}

}  // namespace detail

}  // namespace zarpel
