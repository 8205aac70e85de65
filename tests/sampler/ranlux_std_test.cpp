// The generator over a long stream against the C++ standard library's RANLUX:
// luxury level 4 keeps 24 numbers of every 389 made by the 24-bit subtract-with-borrow
// recurrence x(n) = x(n-10) - x(n-24) - carry, which is
// std::discard_block_engine<std::ranlux24_base, 389, 24>.
//
// The standard engine is loaded with the program's starting state through a seed
// sequence that yields x(-24) ... x(-1) in that order. That state is worked out here
// independently of the program's code: the 24 seeds are the first 24 numbers of
// L'Ecuyer's multiplicative congruential generator x -> 40014 x mod 2147483563 started
// at the seed (computed in 64-bit arithmetic, not by Schrage's splitting), each reduced
// mod 2^24; the first one made is the newest lag, x(-1), the last one the oldest,
// x(-24). (std::ranlux24_base's own integer seeding takes them in the opposite order,
// so it is no reference for the program's seeds.) The program starts the carry at 1
// when x(-24) is 0, the standard engine when x(-1) is 0; the seeds below make neither
// 0, which the test checks.
//
// The program delivers x / 2^24 as a float; below 2^-12 it pads the number with the
// lagged value x(n - 9) / 2^48. A bare std::ranlux24_base run alongside, keeping the
// numbers the block engine discards, supplies that lag.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/ranlux.h"
#include "core/constants.h"

namespace zarpel {
namespace {

using StdLuxury4 = std::discard_block_engine<std::ranlux24_base, 389, 24>;

// x(-24) ... x(-1) as the program's seeding makes them from `seed`.
std::array<std::uint32_t, 24> seeds_of(std::int64_t seed) {
  std::array<std::uint32_t, 24> x{};
  for (int k = 0; k < 24; ++k) {
    seed = 40014 * seed % 2147483563;
    x[static_cast<std::size_t>(23 - k)] = static_cast<std::uint32_t>(seed % (1 << 24));
  }
  return x;
}

// A seed sequence that yields given words: the engines take word i as x(-24 + i).
struct Words {
  using result_type = std::uint32_t;
  std::array<std::uint32_t, 24> w;
  template <class It>
  void generate(It first, It last) {
    for (std::size_t i = 0; first != last; ++first, ++i) *first = w[i % 24];
  }
  std::size_t size() const { return w.size(); }
  template <class It>
  void param(It out) const {
    for (std::uint32_t v : w) *out++ = v;
  }
};

// The standard engines at the program's starting state for `seed`, after `delivered`
// numbers: the block engine, and the bare recurrence with its last ten numbers.
class Reference {
 public:
  Reference(int seed, long long delivered) {
    Words q{seeds_of(seed)};
    EXPECT_NE(q.w[0], 0u);   // x(-24): the program's carry starts at 0
    EXPECT_NE(q.w[23], 0u);  // x(-1): the standard engine's carry starts at 0
    e_.seed(q);
    b_.seed(q);
    for (std::uint32_t v : q.w) push(v);
    e_.discard(static_cast<unsigned long long>(delivered));
    for (long long k = 0; k < delivered / 24 * 389 + delivered % 24; ++k) push(b_());
    in_block_ = static_cast<int>(delivered % 24);
  }

  // The next number of the block engine, and the float the program makes of it.
  float next(std::uint32_t& u) {
    u = static_cast<std::uint32_t>(e_());
    if (in_block_ == 24) {
      for (int k = 0; k < 389 - 24; ++k) push(b_());
      in_block_ = 0;
    }
    const auto v = static_cast<std::uint32_t>(b_());
    push(v);
    ++in_block_;
    EXPECT_EQ(u, v) << "the block engine and the bare recurrence part";
    const float twom24 = 0x1p-24f;
    float r = static_cast<float>(u) * twom24;
    if (r < 0x1p-12f) {
      r = r + twom24 * (static_cast<float>(last_[static_cast<std::size_t>(at_)]) * twom24);
      if (r == 0.0f) r = twom24 * twom24;
    }
    return r;
  }

 private:
  void push(std::uint32_t v) {
    last_[static_cast<std::size_t>(at_)] = v;
    at_ = (at_ + 1) % 10;
  }
  StdLuxury4 e_;
  std::ranlux24_base b_;
  std::array<std::uint32_t, 10> last_{};  // ring: last_[at_] is the oldest, x(n - 9)
  int at_ = 0;
  int in_block_ = 0;
};

// Fills from the program's generator in calls of `chunk` numbers (the chain driver
// refills its buffer that way) and compares with the standard engine.
void compare_stream(Ranlux& g, Reference& ref, long long count, int chunk, const std::string& what) {
  std::vector<float> got(static_cast<std::size_t>(chunk));
  long long mismatches = 0, padded = 0;
  for (long long done = 0; done < count; done += chunk) {
    g.ranlux(got.data(), chunk);
    for (int k = 0; k < chunk; ++k) {
      std::uint32_t u = 0;
      const float want = ref.next(u);
      padded += u < 4096;
      if (got[static_cast<std::size_t>(k)] != want && ++mismatches <= 5)
        ADD_FAILURE() << what << ": number " << done + k + 1 << " is " << got[static_cast<std::size_t>(k)]
                      << ", the standard engine gives " << u << " (" << want << ")";
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
  // About one number in 4096 is padded: the padding was met when the stream is long.
  if (count >= 1'000'000) EXPECT_GT(padded, count / 8192) << what;
}

TEST(RanluxAgainstStd, LuxuryFourOverFiveMillionNumbersFromTheProgramsSeed) {
  Ranlux g;
  std::ostringstream msg;
  g.rluxgo(kLuxury, kSeed, 0, 0, msg);
  EXPECT_EQ(msg.str(), "");
  // The program's starting state is the one worked out above.
  std::array<int, 25> image{};
  g.rluxut(image);
  const std::array<std::uint32_t, 24> x = seeds_of(kSeed);
  for (int k = 1; k <= 24; ++k)
    EXPECT_EQ(static_cast<std::uint32_t>(image[static_cast<std::size_t>(k - 1)]), x[static_cast<std::size_t>(24 - k)])
        << "seed " << k;
  Reference ref(kSeed, 0);
  compare_stream(g, ref, 5'000'000, 1000, "seed 314159265");
}

// Other seeds, calls of lengths that cut the blocks of 24 anywhere, and restarts that
// skip the numbers made before (rluxgo's k1 counts the numbers delivered and discarded:
// z delivered are z / 24 whole blocks of 389 plus z % 24).
TEST(RanluxAgainstStd, OtherSeedsCallLengthsAndRestarts) {
  struct Case {
    int seed, chunk;
  };
  for (const Case& c : {Case{1, 7}, Case{12345, 389}, Case{2147483562, 1}, Case{987654321, 4099}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Ranlux g;
    std::ostringstream msg;
    g.rluxgo(4, c.seed, 0, 0, msg);
    Reference ref(c.seed, 0);
    compare_stream(g, ref, 300'000, c.chunk, "fresh");
    for (long long z : {1LL, 23LL, 24LL, 1000LL, 123457LL}) {
      Ranlux r;
      r.rluxgo(4, c.seed, static_cast<int>(z / 24 * 389 + z % 24), 0, msg);
      Reference from(c.seed, z);
      compare_stream(r, from, 20'000, 97, "restart after " + std::to_string(z));
    }
    EXPECT_EQ(msg.str(), "");
  }
}

}  // namespace
}  // namespace zarpel
