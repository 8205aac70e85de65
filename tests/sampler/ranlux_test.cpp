// The generator against the check values published with its standard implementation
// (F. James, Comput. Phys. Commun. 79 (1994) 111, printed there with 8 decimals),
// plus the save/restore and split-fill properties the chain driver relies on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "sampler/ranlux.h"
#include "app/app.h"
#include "core/tools.h"

namespace zarpel {
namespace {

// The published values carry 8 decimals: half a unit of the last one.
constexpr double kPrinted8 = 0.5e-8;
constexpr double kPrinted6 = 0.5e-6;

struct CheckCase {
  const char* name;
  bool initialise;  // false: the self-initialisation (level 3, seed 314159265)
  int lux, seed;
  std::array<double, 5> first;    // numbers 1-5 of a first call of 100
  std::array<double, 5> second;   // numbers 1-5 of a second call of 100
};

const CheckCase kCheckCases[] = {
    {"default", false, 0, 0,
     {0.53981817, 0.76155043, 0.06029940, 0.79600263, 0.30631220},
     {0.43156743, 0.03774416, 0.24897110, 0.00147784, 0.90274453}},
    {"level0", true, 0, 0,
     {0.53981817, 0.76155043, 0.06029940, 0.79600263, 0.30631220},
     {0.41538775, 0.05330932, 0.58195311, 0.91397446, 0.67034441}},
    {"p389_seed1", true, 389, 1,
     {0.94589490, 0.47347850, 0.95152789, 0.42971975, 0.09127384},
     {0.02618265, 0.03775346, 0.97274780, 0.13302165, 0.43126065}},
    {"p75", true, 75, 0,
     {0.53981817, 0.76155043, 0.06029940, 0.79600263, 0.30631220},
     {0.25600731, 0.23443210, 0.59164381, 0.59035838, 0.07011414}},
};

TEST(RanluxCheck, PublishedValues) {
  for (const auto& c : kCheckCases) {
    SCOPED_TRACE(c.name);
    Ranlux g;
    std::ostringstream msg;
    if (c.initialise) g.rluxgo(c.lux, c.seed, 0, 0, msg);
    EXPECT_EQ(msg.str(), "");
    std::vector<float> v(100);
    g.ranlux(v.data(), 100);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[k], c.first[k], kPrinted8) << "number " << k + 1;
    g.ranlux(v.data(), 100);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[k], c.second[k], kPrinted8) << "number " << k + 101;
  }
}

TEST(RanluxCheck, SaveAndRestoreOfThePublishedP75Case) {
  const std::array<int, 25> image = {
      16156027, 16534309, 15243811, 2751687,  6002207,  7979506,  1301976,  4567313, 4305996,
      5872599,  12003090, 2146823,  12606367, 4111505,  5979640,  12739666, 10489318, 14036909,
      11729352, 8061448,  7832659,  6069758,  3197719,  1832730,  75080216};
  const double next1[5] = {0.22617835, 0.60655993, 0.86417443, 0.43920082, 0.23382509};
  const double next101[5] = {0.08107197, 0.21466845, 0.84856731, 0.94078046, 0.85626233};

  Ranlux g;
  std::ostringstream msg;
  g.rluxgo(75, 0, 0, 0, msg);
  std::vector<float> v(100);
  g.ranlux(v.data(), 100);
  g.ranlux(v.data(), 100);
  std::array<int, 25> saved{};
  g.rluxut(saved);
  EXPECT_EQ(saved, image);

  auto check_next = [&](Ranlux& r) {
    std::vector<float> a(100), b(100);
    r.ranlux(a.data(), 100);
    r.ranlux(b.data(), 100);
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(a[k], next1[k], kPrinted8);
      EXPECT_NEAR(b[k], next101[k], kPrinted8);
    }
    return std::pair(a, b);
  };
  auto first = check_next(g);
  g.rluxin(image, msg);
  auto again = check_next(g);
  EXPECT_EQ(first, again);  // bit for bit, not only to 8 decimals
  EXPECT_EQ(msg.str(), "");

  // A fresh generator restored from the image continues the same way.
  Ranlux fresh;
  fresh.rluxin(image, msg);
  EXPECT_EQ(check_next(fresh), first);
}

TEST(RanluxCheck, RestartBySkipping) {
  std::ostringstream msg;
  Ranlux g;
  g.rluxgo(4, 7674985, 0, 0, msg);
  std::vector<float> v(1000);
  for (int k = 0; k < 10; ++k) g.ranlux(v.data(), 1000);
  int lux = 0, seed = 0, k1 = 0, k2 = 0;
  g.rluxat(lux, seed, k1, k2);
  EXPECT_EQ(lux, 4);
  EXPECT_EQ(seed, 7674985);
  EXPECT_EQ(k1, 161840);
  EXPECT_EQ(k2, 0);

  std::vector<float> cont(200), restarted(200);
  g.ranlux(cont.data(), 200);
  EXPECT_NEAR(cont[0], 0.019648, kPrinted6);
  EXPECT_NEAR(cont[199], 0.590586, kPrinted6);

  Ranlux h;
  h.rluxgo(4, 7674985, 161840, 0, msg);
  h.ranlux(restarted.data(), 200);
  EXPECT_EQ(restarted, cont);
  EXPECT_EQ(msg.str(), "");
}

TEST(RanluxMessages, IllegalArguments) {
  struct Case {
    const char* name;
    int lux, seed, k1;
    const char* screen;
  };
  const Case cases[] = {
      {"restart impossible at the level", 4, 11111, 31,
       "  Error in RESTARTING with RLUXGO:\n"
       "  The values      11111         31          0 cannot occur at luxury level    4\n"},
      {"level between 5 and 23", 7, 1, 0, " RANLUX ILLEGAL LUXURY RLUXGO:       7\n"},
      {"level above 2000", 2001, 1, 0, " RANLUX ILLEGAL LUXURY RLUXGO:    2001\n"},
      {"negative level", -1, 1, 0, " RANLUX ILLEGAL LUXURY RLUXGO:      -1\n"},
      {"negative seed", 4, -5, 0, " Illegal initialization by RLUXGO, negative input seed\n"},
      {"zero seed is silent", 4, 0, 0, ""},
      {"p of a level", 223, 1, 0, ""},
      {"p of no level", 2000, 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ranlux g;
    std::ostringstream msg;
    g.rluxgo(c.lux, c.seed, c.k1, 0, msg);
    EXPECT_EQ(msg.str(), c.screen);
  }
}

TEST(RanluxMessages, IllegalLevelsFallBackToLevelFourAndDefaultSeed) {
  std::ostringstream msg;
  auto first5 = [](Ranlux& g) {
    std::vector<float> v(5);
    g.ranlux(v.data(), 5);
    return v;
  };
  Ranlux a, b, c, d;
  a.rluxgo(9, 1, 0, 0, msg);
  b.rluxgo(4, 1, 0, 0, msg);
  c.rluxgo(389, 1, 0, 0, msg);
  EXPECT_EQ(first5(a), first5(b));
  int lux = 0, seed = 0, k1 = 0, k2 = 0;
  c.rluxat(lux, seed, k1, k2);
  EXPECT_EQ(lux, 4);  // p = 389 is level 4

  // A negative seed and a zero seed both start from 314159265.
  a.rluxgo(3, -1, 0, 0, msg);
  b.rluxgo(3, 0, 0, 0, msg);
  d.rluxgo(3, 314159265, 0, 0, msg);
  auto da = first5(a);
  EXPECT_EQ(da, first5(b));
  EXPECT_EQ(da, first5(d));

  // An image with level 7 (neither a level nor a p value) runs at level 4.
  std::array<int, 25> img{};
  Ranlux e;
  e.rluxgo(4, 1, 0, 0, msg);
  e.rluxut(img);
  img[24] = img[24] % 1000000 + 7 * 1000000;
  msg.str("");
  e.rluxin(img, msg);
  EXPECT_EQ(msg.str(), " RANLUX ILLEGAL LUXURY RLUXIN:     7\n");
  std::array<int, 25> back{};
  e.rluxut(back);
  EXPECT_EQ(back[24] / 1000000, 4);
}

TEST(RanluxStream, SplitFillsAndRestoreGiveTheSameSequence) {
  std::ostringstream msg;
  Ranlux one, two;
  one.rluxgo(4, 314159265, 0, 0, msg);
  two.rluxgo(4, 314159265, 0, 0, msg);
  const int n = 1001, m = 2345;
  std::vector<float> whole(n + m), parts(n + m);
  one.ranlux(whole.data(), n + m);
  two.ranlux(parts.data(), n);
  std::array<int, 25> img{};
  two.rluxut(img);
  std::vector<float> junk(777);
  two.ranlux(junk.data(), 777);  // somebody else draws in between
  two.rluxin(img, msg);
  two.ranlux(parts.data() + n, m);
  EXPECT_EQ(whole, parts);
  for (float x : whole) {
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 1.0f);
  }
}

// The padding of small numbers: a value below 2^-12 gets 2^-24 times the next lagged
// seed added, so numbers with few significant bits keep a full mantissa. Over a long
// level-0 stream small numbers occur; none of them is a bare multiple of 2^-24 unless
// the lagged seed was zero.
TEST(RanluxStream, SmallNumbersArePaddedAndNeverZero) {
  std::ostringstream msg;
  Ranlux g;
  g.rluxgo(0, 12345, 0, 0, msg);
  std::vector<float> v(2000000);
  g.ranlux(v.data(), static_cast<int>(v.size()));
  int small = 0, padded = 0;
  for (float x : v) {
    ASSERT_GT(x, 0.0f);
    if (x < 1.0f / 4096.0f) {
      ++small;
      const double scaled = static_cast<double>(x) * 16777216.0;
      if (scaled != std::floor(scaled)) ++padded;
    }
  }
  EXPECT_GT(small, 100);
  EXPECT_GT(padded, small * 9 / 10);
}

// The chain state holds the generator by value: a fresh one is a generator that has
// not been started, and a copy (the benchmarks copy whole run states) carries the
// generator's state with it and then draws on its own.
TEST(RanluxStream, ACopiedChainStateCarriesTheGeneratorsState) {
  auto a = std::make_unique<ChainState>();
  std::vector<float> v(100);
  a->rng.ranlux(v.data(), 100);  // self-initialisation: the published default case
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[k], kCheckCases[0].first[k], kPrinted8) << "number " << k + 1;

  auto b = std::make_unique<ChainState>(*a);
  auto c = std::make_unique<ChainState>();
  *c = *a;
  std::vector<float> va(50), vb(50), vc(50);
  a->rng.ranlux(va.data(), 50);
  b->rng.ranlux(vb.data(), 50);
  c->rng.ranlux(vc.data(), 50);
  EXPECT_EQ(va, vb) << "copy-constructed";
  EXPECT_EQ(va, vc) << "copy-assigned";
  b->rng.ranlux(vb.data(), 50);  // the copy moves on alone
  a->rng.ranlux(va.data(), 50);
  EXPECT_EQ(va, vb);
}

}  // namespace
}  // namespace zarpel
