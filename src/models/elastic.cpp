// The elastic line, convolved or in the data cells (see models/elastic.h).
#include "models/elastic.h"

#include <cmath>

namespace zarpel {

double elastic_convolved(const ElasticLine& e, int i, int k, const CurveData& data) {
  if (e.area == 0.0) return 0.0;
  const double step = std::fabs(data.xc(i, 2) - data.xc(i, 1));
  if (!(step > 0.0)) return 0.0;
  const int m = data.imaxconv(i);
  // Offset of x_k - step from the centre, in steps: the resolution index, fractional.
  const double s = (data.xc(i, k) - e.centre) / step - 1.0;
  if (!(s > -m - 3.0 && s < m + 1.0)) return 0.0;  // beyond the window (or NaN)
  const double fl = std::floor(s);
  const int l = static_cast<int>(fl);
  const double t = s - fl;
  // The samples the convolution sum weighs with, 0 beyond them.
  auto r = [&](int n) { return (n >= -m - 1 && n <= m - 1) ? data.mi(i, n) : 0.0; };
  // Keys' cubic convolution kernel (a = -1/2; Keys 1981, IEEE Trans. ASSP 29, 1153,
  // eq. 15) through the four nearest samples: its weights add up to 1 and reproduce a
  // straight line for every t, so the line keeps the discrete area and first moment of
  // the hat, but its error is third order in the step instead of second. A straight
  // line between samples of a Gaussian of sigma 2.5 steps lowers its peak by 1.6 % at
  // 0.3 steps off the grid; the cubic by 0.2 %.
  const double t2 = t * t, t3 = t2 * t;
  const double w0 = -0.5 * t3 + t2 - 0.5 * t, w1 = 1.5 * t3 - 2.5 * t2 + 1.0, w2 = -1.5 * t3 + 2.0 * t2 + 0.5 * t,
               w3 = 0.5 * t3 - 0.5 * t2;
  return e.area * (w0 * r(l - 1) + w1 * r(l) + w2 * r(l + 1) + w3 * r(l + 2));
}

double elastic_in_cells(const ElasticLine& e, int i, int k, const CurveData& data) {
  if (e.area == 0.0) return 0.0;
  const int first = data.imin(i), last = data.imin(i) + data.ndatin(i) - 1;
  if (k < first || k > last || first == last) return 0.0;
  const double x = data.xi(i, k), c = e.centre;
  // The hat of point k reaches from its left to its right neighbour (either order of x).
  double hat = 0.0, cell = 0.0;
  if (k > first) {
    const double xl = data.xi(i, k - 1), d = x - xl;
    cell += 0.5 * std::fabs(d);
    const double t = (c - xl) / d;  // 0 at the left neighbour, 1 at x_k
    if (t > 0.0 && t <= 1.0) hat = t;
  }
  if (k < last) {
    const double xr = data.xi(i, k + 1), d = xr - x;
    cell += 0.5 * std::fabs(d);
    const double t = (c - x) / d;  // 0 at x_k, 1 at the right neighbour
    // c on x_k itself belongs to this side when the left one did not take it.
    if (t >= 0.0 && t < 1.0 && (t > 0.0 || k == first)) hat = 1.0 - t;
  }
  return cell > 0.0 ? e.area * hat / cell : 0.0;
}

}  // namespace zarpel
