// Regridding: a function whose ninterp is 3 or more gets its measured curve replaced
// by ninterp points on a regular x grid, by linear interpolation of its records.
//
// Reads nfunc, ninterp, kin and the sigma settings; changes xi, yi, sigmae, imin and
// ndatin. Each grid point gets its sigma on the same rule as its y: the sigma setting
// where it is one (positive or Poisson), the sigma column interpolated on the same
// straight line where the file has one. The records after the grid and the
// resolution windows stay as loaded. Users rely on the grid's
// odd shape: it starts at the first record of the file (not the first used one),
// steps (xfin - xin) / ninterp and so stops one step before the last used record;
// the second pass does not apply kfin again and leaves the last grid point unused.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "input/input.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

bool regridded(const FitSetup& s, const CurveData& d, int i) {
  return s.fn(i).ninterp >= 3 && d.ndatin(i) >= 3;
}

// Work tables of the new grid.
struct Grid {
  std::array<double, kMaxData + 1> x{}, y{}, sigma{};  // entries 1..ninterp
};

void regrid(RunInput& st, Platform& pf, int i, Grid& g) {
  std::ostream& out = pf.term.out();
  CurveData& d = st.data;
  const int n = st.setup.fn(i).ninterp;
  rec::write_free(out, {"*** Interpolating function: ", i});
  if (n > kMaxData) {
    throw error_stop("ERROR INTERPOLATING: function " + std::to_string(i) + " asks for " + std::to_string(n) +
                     " grid points; at most " + std::to_string(kMaxData) + " are allowed");
  }
  const double xin = d.xi(i, 1);
  const int imax = d.imin(i) + d.ndatin(i) - 1;
  const double xfin = d.xi(i, imax);
  rec::write_free(out, {"iff,imax", i, d.ndatin(i)});
  rec::write_free(out, {"xin,xfin", xin, xfin});
  if (xin > xfin) {
    throw Stop{1, rec::free_text({"ERROR INTERPOLATING"}) + rec::free_text({"max x must be greater that min x in file"})};
  }
  const double incx = std::fabs(xfin - xin) / n;
  rec::write_free(out, {"incx=", incx});

  // Sigma of a grid point: the setting, or the file's column on the same line as y.
  const double setting = d.sigmae(i, 0);
  const bool column = setting == 0.0;
  g.x[1] = d.xi(i, 1);
  g.y[1] = d.yi(i, 1);
  g.sigma[1] = column ? d.sigmae(i, 1) : setting;
  for (int j = 2; j <= n; ++j) {
    const double x = (j - 1) * incx + xin;
    // The first record above x; with sorted records it lies in 2..imax. Records that
    // are not sorted, or all at one x, would let the search run off the used
    // records: it is kept inside them.
    int m = 1;
    while (m <= imax && !(d.xi(i, m) > x)) ++m;
    m = std::clamp(m, 2, imax);
    const double x0 = d.xi(i, m - 1), y0 = d.yi(i, m - 1);
    const double x1 = d.xi(i, m), y1 = d.yi(i, m);
    if (x1 == x0) {
      throw error_stop("ERROR INTERPOLATING: function " + std::to_string(i) + ", data file " +
                       st.setup.fn(i).nomin.str() + ": records " + std::to_string(m - 1) + " and " +
                       std::to_string(m) + " have the same x (" + std::to_string(x0) +
                       "); the regridding needs records sorted by increasing x");
    }
    const auto line = [&](double v0, double v1) {
      const double slope = (v1 - v0) / (x1 - x0);
      const double cut = (x1 * v0 - x0 * v1) / (x1 - x0);
      return x * slope + cut;
    };
    const auto at = static_cast<std::size_t>(j);
    g.y[at] = line(y0, y1);
    g.sigma[at] = column ? line(d.sigmae(i, m - 1), d.sigmae(i, m)) : setting;
    g.x[at] = x;
  }
  for (int j = 1; j <= n; ++j) {
    d.xi(i, j) = g.x[static_cast<std::size_t>(j)];
    d.yi(i, j) = g.y[static_cast<std::size_t>(j)];
    d.sigmae(i, j) = g.sigma[static_cast<std::size_t>(j)];
  }
}

}  // namespace

void interp(RunInput& st, Platform& pf) {
  static const rec::Format kAnnounce("(a,i5,a,i5,a)");
  std::ostream& out = pf.term.out();
  const FitSetup& s = st.setup;
  CurveData& d = st.data;
  const int nfunc = std::clamp(s.nfunc, 0, kMaxFunc);
  Grid* grid = nullptr;
  std::unique_ptr<Grid> owned;

  for (int i = 1; i <= nfunc; ++i) {
    const int n = s.fn(i).ninterp;
    if (n != 0) {
      rec::write(out, kAnnounce,
                 {"Interpolating function: ", i, " in a grid with ", n, "  points"});
    }
    if (!regridded(s, d, i)) continue;
    if (!grid) {
      owned = std::make_unique<Grid>();
      grid = owned.get();
    }
    regrid(st, pf, i, *grid);
  }

  for (int i = 1; i <= nfunc; ++i) {
    if (!regridded(s, d, i)) continue;
    // Search the records 1..ndatin (the count from before the regridding).
    for (int k = 1; k <= d.ndatin(i); ++k) {
      if (d.xi(i, k) > s.fn(i).kin) {
        d.imin(i) = k;
        break;
      }
    }
    // The used points are imin .. ninterp - 1. A kin beyond the grid would leave a
    // negative count; it is held at 0.
    d.ndatin(i) = std::max(0, s.fn(i).ninterp - d.imin(i));
    rec::write_free(out, {"func,imin,ndatin", i, d.imin(i), d.ndatin(i)});
    rec::write_free(out, {"***** END OF INTERPOLATION *****"});
    rec::write_free(out, {});
  }
}

}  // namespace zarpel
