// The corner plot's data: for every fitted parameter its marginal density, for every
// pair of them the joint density with the levels of its 68 % and 95 % highest-density
// regions, all from the chain file after the burn-in.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zarpel {

struct RunPosterior;

// A density over equal bins: bin k covers [x0 + k dx, x0 + (k + 1) dx); p is scaled
// to a largest value of 1.
struct Density1D {
  double x0 = 0.0, dx = 1.0;
  std::vector<double> p;
};

// A density over a grid of nx by ny equal cells, z[iy * nx + ix], scaled to a
// largest value of 1. level68 and level95 are the values of z that bound the
// smallest regions holding 68 % and 95 % of the mass (the highest-density regions):
// the cells with z above level68 hold 68 % of it.
struct Density2D {
  int nx = 0, ny = 0;
  double x0 = 0.0, dx = 1.0, y0 = 0.0, dy = 1.0;
  std::vector<double> z;
  double level68 = 0.0, level95 = 0.0;
};

// The number of Freedman-Diaconis bins (width 2 IQR n^(-1/3)) over the values'
// range, kept between `least` and `most`.
int fd_bins(std::span<const double> v, int least, int most);

// The densities of the samples: histograms with Freedman-Diaconis bins, smoothed over
// one bin by a binomial kernel so that the contours follow the density rather than the
// sampling noise. Samples of one value get one bin of width 1 around it.
Density1D density1d(std::span<const double> x);
Density2D density2d(std::span<const double> x, std::span<const double> y);

// What the corner plot shows.
struct CornerData {
  std::vector<int> params;                    // parameter numbers, in the fit list's order
  std::vector<std::vector<double>> samples;   // per parameter, after the burn-in
  std::string error;                          // why there is nothing to show ("" when there is)
};

// Reads the chain file of the run (where the chain driver wrote it) and keeps the
// records after the first kBurnFraction of them, for the parameters `params` (all
// fitted ones when empty). chain_samples takes any number of parameters, the corner
// plot at least two; parameter number 0 gives the total misfit.
CornerData chain_samples(const RunPosterior& st, const std::vector<int>& params);
CornerData corner_samples(const RunPosterior& st, const std::vector<int>& params);

}  // namespace zarpel
