// Internals of the posterior analysis shared between its files and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <unordered_map>
#include <vector>

#include "core/constants.h"
#include "core/platform.h"
#include "posterior/posterior.h"

namespace zarpel::detail {

// Records read from the chain file at most, by the bivariate density and by the
// covariances.
constexpr long long kBivariateRecordLimit = 1000000000;
constexpr long long kCovarRecordLimit = 100000000;

// The counters of the bivariate density, bins 1..kBivariateBins in each direction. A chain
// usually occupies few bins, so they live in a hash map; once more than `sparse_max`
// bins are occupied they move into the dense table of 5000 x 5000 counters (100 MB).
class BinCounts {
 public:
  explicit BinCounts(std::size_t sparse_max) : sparse_max_(sparse_max) {}
  void add(int bi, int bj);
  std::int32_t get(int bi, int bj) const;
  bool dense() const { return !dense_.empty(); }

 private:
  static constexpr std::uint32_t kKeyBase = 8192;
  static std::uint32_t key(int bi, int bj) {
    return static_cast<std::uint32_t>(bi) * kKeyBase + static_cast<std::uint32_t>(bj);
  }
  static std::size_t index(int bi, int bj) {
    return static_cast<std::size_t>(bi - 1) * kBivariateBins + static_cast<std::size_t>(bj - 1);
  }
  std::size_t sparse_max_;
  std::unordered_map<std::uint32_t, std::int32_t> sparse_;
  std::vector<std::int32_t> dense_;
};
// Occupied bins beyond which the map would cost about as much as the dense table.
constexpr std::size_t kBivariateSparseMax = 2000000;

// Npts: the data points of the functions whose model number is not zero.
int count_points(const RunPosterior& st);

// contornmcmc with its record limit as an argument (the public routine passes
// kBivariateRecordLimit).
void contornmcmc(RunPosterior& st, Platform& pf, int i, int j, long long record_limit);

// The summary block that the end of a run appends to the output file.
void write_summary(std::ostream& out, const RunPosterior& st);

}  // namespace zarpel::detail
