// The per-spectrum parameter blocks of the multi-spectrum models widen with the fit: a
// global fit over 17 spectra gives every spectrum the model value that a fit of that
// one spectrum gives with the classic layout (blocks of the model's own slot count),
// its parameters moved from block position S to block position 9 (5, 10). The single
// fits are the independent construction: they run the layouts the program always had.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/grid.h"
#include "models/layout.h"
#include "models/model_call.h"
#include "sampler/sampler.h"

namespace zarpel {
namespace {

using testing::GridState;

constexpr int kPoints = 24;

// Function i of g: model mod on kPoints points, the data a smooth curve with noise of
// its own, z = (T, q) of the spectrum.
void spectrum(GridState& g, int i, int mod, int n) {
  // Frequencies in Hz for the dielectric series, times for 114 (x > 0), energies
  // around 0 for the rest.
  const double x0 = mod < 100 ? 10.0 : mod == 114 ? 0.05 : -1.0;
  const double dx = mod < 100 ? 997.0 : mod == 114 ? 0.1 : 2.0 / kPoints;
  g.function(i, mod, "n", 1, kPoints, x0, dx, 0);
  CurveData& d = g.st->data;
  for (int k = 1; k <= kPoints; ++k) {
    d.yi(i, k) = 0.5 + 0.3 * std::sin(0.7 * k + 1.3 * n);
    d.sigmae(i, k) = 0.1;
  }
  d.nzi(i) = 2;
  d.z(i, 1) = 180.0 + 3.0 * n;  // T, K
  d.z(i, 2) = 0.3 + 0.1 * n;    // q, 1/A
}

// A value in (0.2, 0.8) for parameter k: finite for every model here (widths, fractions,
// radii, times, exponents, the temperatures' T0 far below T); model 156 takes its number
// of sites, p6, whole (a number it would round warns and waits for the user).
double value(int k, int mod) {
  if (mod == 156 && k == 6) return 4.0;
  return 0.2 + 0.6 * std::fmod(0.6180339887 * k, 1.0);
}

// Parameter number of the single-spectrum fit (blocks of l.base slots) that holds what
// parameter k of the wide fit (blocks of s slots) holds for spectrum i; 0 when k is
// another spectrum's.
int classic(const BlockLayout& l, int s, int i, int k, int mod) {
  if (mod == 117) {  // four parameters per spectrum, kept together
    if (k <= l.lead) return k;
    return (k - 3) / 4 + 1 == i ? k - 4 * (i - 1) : 0;
  }
  if (k <= l.lead) return k;
  const int in_blocks = l.blocks * s;
  if (k <= l.lead + in_blocks) {
    const int b = (k - l.lead - 1) / s, j = (k - l.lead - 1) % s + 1;
    return j == i ? l.lead + b * l.base + 1 : 0;
  }
  if (k <= l.lead + in_blocks + l.trail) return k - in_blocks + l.blocks * l.base;
  const int j = k - l.lead - in_blocks - l.trail;  // the elastic block
  return j == i ? l.lead + l.blocks * l.base + l.trail + 1 : 0;
}

TEST(SpectrumLayout, WideFitGivesEachSpectrumItsSingleFit) {
  const int models[] = {55, 56, 110, 111, 112, 113, 114, 117, 118, 119, 120, 121, 132, 133, 140, 141,
                        150, 151, 152, 153, 154, 155, 156, 211, 212, 213, 218, 219, 220, 221, 232, 233, 240, 241};
  constexpr int kSpectra = 17;
  for (const int mod : models) {
    SCOPED_TRACE("model " + std::to_string(mod));
    const BlockLayout l = block_layout(mod);
    ASSERT_GT(l.blocks, 0);
    const int s = block_stride(l.base, kSpectra);
    ASSERT_EQ(s, kSpectra);
    GridState wide;
    wide.st->setup.npar = layout_npar(l, s);
    for (int k = 1; k <= wide.st->setup.npar; ++k) wide.st->setup.p.par(k) = value(k, mod);
    for (int i = 1; i <= kSpectra; ++i) spectrum(wide, i, mod, i);
    wide.st->setup.nfunfit = kSpectra;
    compara(*wide.st, testing::quiet_platform());

    for (int i = 1; i <= kSpectra; ++i) {
      GridState one;
      one.st->setup.npar = layout_npar(l, l.base);
      for (int k = 1; k <= one.st->setup.npar; ++k) one.st->setup.p.par(k) = -7.0;  // unread
      for (int k = 1; k <= wide.st->setup.npar; ++k)
        if (const int c = classic(l, s, i, k, mod); c > 0) one.st->setup.p.par(c) = value(k, mod);
      spectrum(one, 1, mod, i);
      one.st->setup.nfunfit = 1;
      compara(*one.st, testing::quiet_platform());
      ASSERT_TRUE(std::isfinite(one.st->chain.chisq(1))) << "spectrum " << i;
      EXPECT_EQ(wide.st->chain.chisq(i), one.st->chain.chisq(1)) << "spectrum " << i;
    }
  }
}

// The parameter counts the model list and the README state.
TEST(SpectrumLayout, ParameterCounts) {
  const struct {
    int model, spectra, npar;
  } cases[] = {
      {151, 1, 32},  {151, 9, 32},   {151, 10, 35},  {151, 17, 56}, {151, 64, 197}, {111, 9, 32},
      {112, 9, 26},  {112, 12, 32},  {113, 9, 25},   {119, 9, 42},  {219, 9, 51},   {219, 64, 326},
      {212, 9, 35},  {110, 5, 28},   {110, 64, 323}, {117, 5, 22},  {117, 64, 258}, {55, 10, 55},
      {55, 64, 325}, {56, 10, 77},   {56, 64, 455},  {155, 9, 24},  {156, 9, 25},   {154, 9, 34},
  };
  for (const auto& c : cases) {
    const BlockLayout l = block_layout(c.model);
    EXPECT_EQ(layout_npar(l, block_stride(l.base, c.spectra)), c.npar) << c.model << " over " << c.spectra;
  }
  EXPECT_EQ(block_layout(115).blocks, 0) << "one spectrum's parameters only";
}

}  // namespace
}  // namespace zarpel
