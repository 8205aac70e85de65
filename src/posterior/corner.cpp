// The corner plot's densities. Histograms with Freedman-Diaconis bins, one binomial
// smoothing pass, and the highest-density levels found by sorting the cells.
#include "posterior/corner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>

#include "core/constants.h"
#include "core/outfiles.h"
#include "posterior/chainfile.h"
#include "posterior/posterior.h"

namespace zarpel {

namespace {

// The q-quantile of the values (linear between the order statistics around q (n - 1)),
// found by selection instead of a sort; the values are reordered.
double selected_quantile(std::vector<double>& v, double q) {
  const double at = q * static_cast<double>(v.size() - 1);
  const auto k = static_cast<std::size_t>(at);
  const auto kth = v.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(v.begin(), kth, v.end());
  if (k + 1 >= v.size()) return *kth;
  const double next = *std::min_element(kth + 1, v.end());
  return *kth + (at - static_cast<double>(k)) * (next - *kth);
}

// The bins of one axis: origin and width for `bins` bins over the values' range; a
// range of one value gets a width of 1 around it.
void axis(std::span<const double> v, int bins, double& x0, double& dx) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double a = *lo, b = *hi;
  if (!(b > a)) {
    x0 = a - 0.5;
    dx = 1.0 / bins;
    return;
  }
  dx = (b - a) / bins;
  x0 = a;
}

int bin_of(double v, double x0, double dx, int n) {
  const int k = static_cast<int>(std::floor((v - x0) / dx));
  return std::clamp(k, 0, n - 1);
}

// One pass of the 1-2-1 kernel along a line of `n` values `stride` apart.
void smooth_line(double* z, int n, std::size_t stride, std::vector<double>& work) {
  work.assign(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k) {
    const double c = z[static_cast<std::size_t>(k) * stride];
    const double l = k > 0 ? z[static_cast<std::size_t>(k - 1) * stride] : 0.0;
    const double r = k + 1 < n ? z[static_cast<std::size_t>(k + 1) * stride] : 0.0;
    work[static_cast<std::size_t>(k)] = 0.25 * l + 0.5 * c + 0.25 * r;
  }
  for (int k = 0; k < n; ++k) z[static_cast<std::size_t>(k) * stride] = work[static_cast<std::size_t>(k)];
}

void scale_to_one(std::vector<double>& z) {
  const double m = z.empty() ? 0.0 : *std::max_element(z.begin(), z.end());
  if (m > 0.0)
    for (double& v : z) v /= m;
}

// Bins of a joint histogram: fewer per axis than for one parameter, as each cell gets
// the samples of a row and a column.
constexpr int kLeastBins = 10;
constexpr int kMostBins1 = 80;
constexpr int kMostBins2 = 50;

}  // namespace

int fd_bins(std::span<const double> v, int least, int most) {
  if (v.size() < 2) return least;
  std::vector<double> s(v.begin(), v.end());
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  const double range = *hi - *lo;
  const double iqr = selected_quantile(s, 0.75) - selected_quantile(s, 0.25);
  if (!(range > 0.0)) return least;
  if (!(iqr > 0.0)) return most;
  const double width = 2.0 * iqr / std::cbrt(static_cast<double>(s.size()));
  const double n = std::ceil(range / width);
  return static_cast<int>(std::clamp(n, static_cast<double>(least), static_cast<double>(most)));
}

Density1D density1d(std::span<const double> x) {
  Density1D d;
  if (x.empty()) return d;
  const int n = fd_bins(x, kLeastBins, kMostBins1);
  axis(x, n, d.x0, d.dx);
  d.p.assign(static_cast<std::size_t>(n), 0.0);
  for (double v : x) d.p[static_cast<std::size_t>(bin_of(v, d.x0, d.dx, n))] += 1.0;
  std::vector<double> work;
  smooth_line(d.p.data(), n, 1, work);
  scale_to_one(d.p);
  return d;
}

Density2D density2d(std::span<const double> x, std::span<const double> y) {
  Density2D d;
  const std::size_t m = std::min(x.size(), y.size());
  if (m == 0) return d;
  x = x.first(m);
  y = y.first(m);
  d.nx = fd_bins(x, kLeastBins, kMostBins2);
  d.ny = fd_bins(y, kLeastBins, kMostBins2);
  axis(x, d.nx, d.x0, d.dx);
  axis(y, d.ny, d.y0, d.dy);
  const auto nx = static_cast<std::size_t>(d.nx);
  d.z.assign(nx * static_cast<std::size_t>(d.ny), 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    const auto ix = static_cast<std::size_t>(bin_of(x[k], d.x0, d.dx, d.nx));
    const auto iy = static_cast<std::size_t>(bin_of(y[k], d.y0, d.dy, d.ny));
    d.z[iy * nx + ix] += 1.0;
  }
  std::vector<double> work;
  for (int iy = 0; iy < d.ny; ++iy) smooth_line(d.z.data() + static_cast<std::size_t>(iy) * nx, d.nx, 1, work);
  for (int ix = 0; ix < d.nx; ++ix) smooth_line(d.z.data() + ix, d.ny, nx, work);
  scale_to_one(d.z);
  // The highest-density levels: cells from the densest down until the mass is reached.
  std::vector<double> s = d.z;
  std::sort(s.begin(), s.end(), std::greater<>());
  const double total = std::accumulate(s.begin(), s.end(), 0.0);
  double sum = 0.0;
  bool have68 = false;
  d.level68 = d.level95 = s.empty() ? 0.0 : s.back();
  for (double v : s) {
    sum += v;
    if (!have68 && sum >= 0.68 * total) {
      d.level68 = v;
      have68 = true;
    }
    if (sum >= 0.95 * total) {
      d.level95 = v;
      break;
    }
  }
  return d;
}

CornerData corner_samples(const RunPosterior& st, const std::vector<int>& wanted) {
  CornerData c = chain_samples(st, wanted);
  if (c.error.empty() && c.params.size() < 2) c.error = "A corner plot needs at least two fitted parameters.";
  return c;
}

CornerData chain_samples(const RunPosterior& st, const std::vector<int>& wanted) {
  CornerData c;
  const ParameterTable& pt = st.setup.p;
  if (wanted.empty()) {
    for (int k = 1; k <= pt.nparfit && k <= kMaxPar; ++k) {
      const int a = pt.parfit(k);
      if (a >= 1 && a <= st.setup.npar) c.params.push_back(a);
    }
  } else {
    c.params = wanted;
  }
  if (c.params.empty()) {
    c.error = "No fitted parameter to draw.";
    return c;
  }
  if (st.setup.gparflag != 2 && st.setup.gparflag != 3) {
    c.error = "The chain file is written only with gpar 2 or 3 in the par file.";
    return c;
  }
  // Several chains run side by side (their statistics pooled): the chain file of each,
  // each after its own burn-in, in chain order.
  std::vector<std::string> files;
  if (st.stats.is_pooled()) {
    for (int k = 1; k <= static_cast<int>(st.stats.chains()); ++k)
      files.push_back(chain_folder_name(st.folder, k) + "MMchain.dat");
  } else {
    files.push_back(chain_file_name(st.folder));
  }
  c.samples.assign(c.params.size(), {});
  for (const std::string& chain : files) {
    std::ifstream in(chain);
    if (!in) {
      c.error = "No chain file " + chain + ".";
      return c;
    }
    detail::ChainFileReader reader(in, st.setup.npar, st.setup.nfunc);
    if (const std::string why = detail::foreign_chain_file(
            chain, st.setup.gparflag, reader, chain_file_header(pt.namepar, st.setup.npar, st.setup.nfunc));
        !why.empty()) {
      c.error = why;
      return c;
    }
    const std::size_t before = c.samples[0].size();
    for (;;) {
      const auto status = reader.next();
      if (status == detail::ChainFileReader::Status::end) break;
      if (status == detail::ChainFileReader::Status::foreign) {
        c.error = detail::foreign_record_message(chain, reader, st.setup.npar, st.setup.nfunc);
        return c;
      }
      if (status == detail::ChainFileReader::Status::bad) break;  // a damaged end: what came before counts
      for (std::size_t k = 0; k < c.params.size(); ++k) c.samples[k].push_back(reader.par(c.params[k]));
    }
    const std::size_t n = c.samples[0].size() - before;
    const auto burn = static_cast<std::ptrdiff_t>(kBurnFraction * static_cast<double>(n));
    for (auto& s : c.samples)
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(before), s.begin() + static_cast<std::ptrdiff_t>(before) + burn);
  }
  const std::string chain = files.back();
  if (c.samples[0].size() < 2) c.error = "The chain file " + chain + " holds too few records.";
  return c;
}

}  // namespace zarpel
