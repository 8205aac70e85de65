// The elastic line of the QENS models: a delta function of area A0 at the centre c of
// a spectrum, which no sampled grid can hold. The dispatcher adds it after the model's
// own curve, at every point, from the line's area and centre that the model's row
// gives (models/functions.cpp).
//
// Convolved ("c", "cf"): the line is A0 R(x - c) with R the resolution of the function.
// The convolution sum places every line of a model one data step to the right
// (models/conv.cpp: the resolution origin sits on grid point k - 1), so the elastic
// line is taken at the same place, A0 R(x_k - step - c), and the elastic and the
// quasi-elastic lines of one model stay centred on each other. R between its samples
// mi(i, l) (l = -M-1 .. M-1, the weights the convolution sum uses) is Keys' cubic
// through the four nearest ones. Its weights add up to 1 for every shift s, so the
// discrete area is kept, step * sum_k R(x_k - s) = step * sum_l mi(i, l), while the
// window lies inside the data, and the elastic line has the area A0 times the
// resolution's own, as the convolved Lorentzians do; it reproduces straight lines, so
// the first moment is kept too. (A straight line between the two nearest samples keeps
// both as well, but widens a resolution of a few steps visibly off the grid.)
//
// Not convolved: the area is shared between the two data points around c in the
// proportions of a hat interpolation and divided by each point's cell width (half the
// distance between its neighbours; half a step at the ends), so that the curve's
// trapezoid integral over the data is A0 and its first moment A0 c. A centre outside
// the data range puts nothing on the data.
#pragma once

#include <cmath>

#include "core/constants.h"
#include "input/state.h"

namespace zarpel {

// Area and centre of the elastic line of function i at the parameters of a sweep (an
// area of 0 is no line), and the area of all the lines of the spectrum, elastic and
// quasi-elastic: area / total is the spectrum's EISF.
struct ElasticLine {
  double area = 0.0;
  double centre = 0.0;
  double total = 0.0;
};

// The elastic line at point k of function i, convolved with its resolution (reads
// data.xc, data.imaxconv and data.mi).
double elastic_convolved(const ElasticLine& e, int i, int k, const CurveData& data);

// The elastic line at point k of function i, its area in the data cells (reads data.xi,
// data.imin and data.ndatin).
double elastic_in_cells(const ElasticLine& e, int i, int k, const CurveData& data);

// Detailed balance: a measured spectrum obeys S(-E) = exp(-E/kT) S(E), E the energy the
// neutron gives to the sample (Van Hove 1954, Phys. Rev. 95, 249); a model symmetric in
// E becomes such a spectrum when multiplied by exp(E / 2kT) (Schofield's symmetrised
// form). The factor at x for the QENS record's setting `sign` (1: x = E, -1: x = -E)
// and the spectrum's temperature t (K), x in units of `energy` per meV; sign 0 gives 1.
inline double balance_factor(int sign, double t, double energy, double x) {
  if (sign == 0) return 1.0;
  return std::exp(sign * x / (2.0 * kBoltzmannMeVperK * t * energy));
}

}  // namespace zarpel
