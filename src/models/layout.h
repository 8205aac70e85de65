// The parameter layouts of the multi-spectrum models: global parameters, then blocks
// of one parameter per spectrum (function i of the fit is spectrum i), then, in some
// models, more global parameters.
//
// Every block has S slots, S = max(the model's own count, the highest function number
// that uses the model in the fit). The model's own count is 9 for the diffusion,
// rotation and QENS models (111-156, 211-241), 5 for models 110 and 117 and 10 for
// the temperature series 55 and 56. A fit of up to that many spectra therefore has
// the model's classic layout, and a stored par file keeps its meaning; a global fit
// over more spectra widens every block and moves the parameters after the blocks:
//   model 151 over 17 spectra: A_i = p(5+i), e_i = p(5+17+i), c_i = p(5+34+i), 56
//   parameters (over up to 9 spectra: p(5+i), p(14+i), p(23+i), 32 parameters);
//   model 112 over 12 spectra: A_i = p(6+i), c_i = p(6+12+i), tau = p(6+24+1),
//   beta = p(6+24+2).
// Model 117 keeps its four parameters of spectrum i together, p(4i-1)..p(4i+2), so
// its layout only grows at its end.
#pragma once

#include "core/constants.h"
#include "models/context.h"

namespace zarpel {

constexpr int kSpectrumSlots = 9;      // 111-156 and 211-241
constexpr int kPairSlots = 5;          // 110 and 117
constexpr int kTemperatureSlots = 10;  // 55 and 56

// The stride of the blocks: max(base, spectra).
constexpr int block_stride(int base, int spectra) { return spectra > base ? spectra : base; }
// The same for the function an evaluation context describes.
inline int slots(const EvalContext& ec, int base = kSpectrumSlots) { return block_stride(base, ec.spectra); }

// The shape of a model's layout, for the checks and the model list.
struct BlockLayout {
  int lead = 0;     // global parameters before the blocks
  int blocks = 0;   // per-spectrum blocks (model 117: parameters per spectrum); 0: no layout
  int trail = 0;    // global parameters after the blocks
  int base = 0;     // the model's own slot count
  int elastic = 0;  // 1: one more block after the trailing parameters (the elastic areas of 211-241)
};

// The layout of model `mod`; blocks = 0 for a model without per-spectrum parameters.
constexpr BlockLayout block_layout(int mod) {
  switch (mod) {
    case 55: return {5, 5, 0, kTemperatureSlots, 0};
    case 56: return {5, 7, 2, kTemperatureSlots, 0};
    case 110: return {3, 5, 0, kPairSlots, 0};
    case 114: return {9, 1, 0, kSpectrumSlots, 0};
    case 117: return {2, 4, 0, kPairSlots, 0};
    case 111: case 118: return {5, 3, 0, kSpectrumSlots, 0};
    case 119: return {6, 4, 0, kSpectrumSlots, 0};
    case 112: case 121: case 132: case 141: return {6, 2, 2, kSpectrumSlots, 0};
    case 113: case 133: return {6, 2, 1, kSpectrumSlots, 0};
    case 120: case 140: return {7, 3, 0, kSpectrumSlots, 0};
    case 150: case 151: case 152: case 153: return {5, 3, 0, kSpectrumSlots, 0};
    case 154: return {7, 3, 0, kSpectrumSlots, 0};
    case 155: return {6, 2, 0, kSpectrumSlots, 0};
    case 156: return {7, 2, 0, kSpectrumSlots, 0};
    default: break;
  }
  switch (mod) {
    case 211: case 212: case 213: case 218: case 219: case 220: case 221: case 232: case 233: case 240:
    case 241: {
      BlockLayout l = block_layout(mod - 100);
      l.elastic = 1;
      return l;
    }
    default: return {};
  }
}

// The parameters a layout of stride s spans: its highest parameter number.
constexpr int layout_npar(const BlockLayout& l, int s) { return l.lead + (l.blocks + l.elastic) * s + l.trail; }

// Every layout fits the parameter table at the largest stride the capacities allow.
constexpr bool layouts_fit() {
  for (int mod = 1; mod <= 300; ++mod) {
    const BlockLayout l = block_layout(mod);
    if (l.blocks > 0 && layout_npar(l, block_stride(l.base, kMaxFunc)) > kMaxPar) return false;
  }
  return true;
}
static_assert(layouts_fit(), "a multi-spectrum layout over kMaxFunc spectra needs more than kMaxPar parameters");

}  // namespace zarpel
