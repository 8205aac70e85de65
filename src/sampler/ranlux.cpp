// RANLUX: Luscher's luxury subtract-with-borrow generator in the standard
// implementation of F. James. The published routine works on single-precision
// multiples of 2^-24; here the same numbers are held as 24-bit integers, so every
// recurrence step is exact integer arithmetic and the delivered floats are the same
// bit for bit.
#include "sampler/ranlux.h"

#include <ostream>
#include <utility>

#include "core/textrec.h"

namespace zarpel {

namespace {

constexpr int kMaxLev = 4;       // highest luxury level
constexpr int kDefaultLev = 3;   // level of the self-initialisation
constexpr int kDefaultSeed = 314159265;
constexpr int kGiga = 1000000000;  // kount runs in units below this, mkount counts them
constexpr int kTwo24 = 1 << 24;
constexpr int kMask24 = kTwo24 - 1;
constexpr int kIcons = 2147483563;  // modulus of the seeding congruential generator
// Numbers discarded after every 24 delivered, per luxury level (p = ndskip + 24).
constexpr int kNdskip[kMaxLev + 1] = {0, 24, 73, 199, 365};

constexpr float kTwom24 = 1.0f / 16777216.0f;  // 2^-24
constexpr float kTwom12 = 1.0f / 4096.0f;      // 2^-12: below this a number is padded

// One step of the recurrence x(n) = x(n-10) - x(n-24) - carry (mod 1), on the seeds
// in place; returns the new 24-bit value.
inline int step(int* s, int& i24, int& j24, int& carry) {
  int uni = s[j24] - s[i24] - carry;
  carry = static_cast<int>(static_cast<unsigned>(uni) >> 31);
  uni &= kMask24;  // adds 2^24 to a negative difference (it is >= -2^24)
  s[i24] = uni;
  i24 = i24 == 1 ? 24 : i24 - 1;
  j24 = j24 == 1 ? 24 : j24 - 1;
  return uni;
}

// One step with the lags known when the code is compiled: i24 = I, j24 = I - 14 mod 24.
template <int I>
inline void fixed_step(int* s, int& carry) {
  constexpr int kJ = I > 14 ? I - 14 : I + 10;
  int uni = s[kJ] - s[I] - carry;
  carry = static_cast<int>(static_cast<unsigned>(uni) >> 31);
  s[I] = uni & kMask24;
}

template <int... K>
inline void fixed_round(int* s, int& carry, std::integer_sequence<int, K...>) {
  (fixed_step<24 - K>(s, carry), ...);
}

// n steps of the recurrence, the same as n calls of `step`. The lags go round the 24
// seeds; once i24 is back at 24 whole rounds of 24 steps run with fixed indices, so the
// only chain from one step to the next is the carry.
void skip_steps(int* s, int& i24, int& j24, int& carry, int n) {
  for (; n > 0 && i24 != 24; --n) step(s, i24, j24, carry);
  if (j24 == 10)  // the lags of every state the generator makes (a restored one may differ)
    for (; n >= 24; n -= 24) fixed_round(s, carry, std::make_integer_sequence<int, 24>{});
  for (; n > 0; --n) step(s, i24, j24, carry);
}

}  // namespace

void Ranlux::start(int jseed) {
  for (int i = 1; i <= 24; ++i) {
    int k = jseed / 53668;
    jseed = 40014 * (jseed - k * 53668) - k * 12211;
    if (jseed < 0) jseed += kIcons;
    iseeds_[i] = jseed % kTwo24;
  }
  i24_ = 24;
  j24_ = 10;
  carry_ = iseeds_[24] == 0 ? 1 : 0;
}

void Ranlux::skip(long long n) {
  int* s = iseeds_.data();
  int i24 = i24_, j24 = j24_, carry = carry_;
  for (; n > (1 << 30); n -= 1 << 30) skip_steps(s, i24, j24, carry, 1 << 30);
  skip_steps(s, i24, j24, carry, static_cast<int>(n));
  i24_ = i24;
  j24_ = j24;
  carry_ = carry;
}

void Ranlux::rluxgo(int lux, int ins, int k1, int k2, std::ostream& msg) {
  static const rec::Format kIllegal("(a,i7)");
  static const rec::Format kNegative("(a)");
  static const rec::Format kRestart("(a/a,3i11,a,i5)");

  if (lux >= 0 && lux <= kMaxLev) {
    luxlev_ = lux;
  } else if (lux < 24 || lux > 2000) {
    luxlev_ = kMaxLev;
    rec::write(msg, kIllegal, {" RANLUX ILLEGAL LUXURY RLUXGO: ", lux});
  } else {
    // A p value that is one of the levels' p is taken as that level.
    luxlev_ = lux;
    for (int ilx = 0; ilx <= kMaxLev; ++ilx)
      if (lux == kNdskip[ilx] + 24) luxlev_ = ilx;
  }
  nskip_ = luxlev_ <= kMaxLev ? kNdskip[luxlev_] : luxlev_ - 24;
  in24_ = 0;
  if (ins < 0) rec::write(msg, kNegative, {" Illegal initialization by RLUXGO, negative input seed"});
  int jseed = ins > 0 ? ins : kDefaultSeed;
  inseed_ = jseed;
  notyet_ = false;
  start(jseed);

  // Restart at a break point: skip k1 + 1e9*k2 numbers, which counts the numbers
  // delivered plus the numbers discarded.
  kount_ = k1;
  mkount_ = k2;
  if (k1 + k2 != 0) {
    skip(static_cast<long long>(k2) * kGiga + k1);
    const int p = nskip_ + 24;
    in24_ = kount_ % p;
    if (mkount_ > 0) {
      const int izip = kGiga % p;
      const long long izip2 = static_cast<long long>(mkount_) * izip + in24_;
      in24_ = static_cast<int>(izip2 % p);
    }
    if (in24_ > 23) {
      rec::write(msg, kRestart,
                 {"  Error in RESTARTING with RLUXGO:", "  The values", ins, k1, k2,
                  " cannot occur at luxury level", luxlev_});
      in24_ = 0;
    }
  }
}

void Ranlux::ranlux(float* rvec, int n) {
  if (notyet_) {
    notyet_ = false;
    inseed_ = kDefaultSeed;
    luxlev_ = kDefaultLev;
    nskip_ = kNdskip[kDefaultLev];
    in24_ = 0;
    kount_ = 0;
    mkount_ = 0;
    start(kDefaultSeed);
  }
  int* s = iseeds_.data();
  int i24 = i24_, j24 = j24_, carry = carry_, in24 = in24_;
  const int nskip = nskip_;
  for (int k = 0; k < n; ++k) {
    const int uni = step(s, i24, j24, carry);
    float r = static_cast<float>(uni) * kTwom24;
    if (r < kTwom12) {
      // Numbers with fewer than 12 significant bits are padded with the lagged seed,
      // and zero is forbidden (users take logarithms).
      r = r + kTwom24 * (static_cast<float>(s[j24]) * kTwom24);
      if (r == 0.0f) r = kTwom24 * kTwom24;
    }
    rvec[k] = r;
    if (++in24 == 24) {
      in24 = 0;
      kount_ += nskip;
      skip_steps(s, i24, j24, carry, nskip);
    }
  }
  i24_ = i24;
  j24_ = j24;
  carry_ = carry;
  in24_ = in24;
  kount_ += n;
  if (kount_ >= kGiga) {
    ++mkount_;
    kount_ -= kGiga;
  }
}

void Ranlux::rluxut(std::array<int, 25>& isdext) const {
  for (int i = 1; i <= 24; ++i) isdext[i - 1] = iseeds_[i];
  isdext[24] = i24_ + 100 * j24_ + 10000 * in24_ + 1000000 * luxlev_;
  if (carry_ != 0) isdext[24] = -isdext[24];
}

void Ranlux::rluxin(const std::array<int, 25>& isdext, std::ostream& msg) {
  static const rec::Format kIllegal("(a,i5)");
  notyet_ = false;
  for (int i = 1; i <= 24; ++i) iseeds_[i] = isdext[i - 1] & kMask24;
  carry_ = isdext[24] < 0 ? 1 : 0;
  int isd = isdext[24] < 0 ? -isdext[24] : isdext[24];
  i24_ = isd % 100;
  isd /= 100;
  j24_ = isd % 100;
  isd /= 100;
  in24_ = isd % 100;
  isd /= 100;
  luxlev_ = isd;
  if (luxlev_ <= kMaxLev) {
    nskip_ = kNdskip[luxlev_];
  } else if (luxlev_ >= 24) {
    nskip_ = luxlev_ - 24;
  } else {
    nskip_ = kNdskip[kMaxLev];
    rec::write(msg, kIllegal, {" RANLUX ILLEGAL LUXURY RLUXIN: ", luxlev_});
    luxlev_ = kMaxLev;
  }
  inseed_ = -1;
}

void Ranlux::rluxat(int& lout, int& inout, int& k1, int& k2) const {
  lout = luxlev_;
  inout = inseed_;
  k1 = kount_;
  k2 = mkount_;
}

}  // namespace zarpel
