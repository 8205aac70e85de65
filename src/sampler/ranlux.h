// RANLUX, the luxury subtract-with-borrow generator of M. Luscher in the standard
// implementation of F. James (Comput. Phys. Commun. 79 (1994) 111): 24-bit
// subtract-with-borrow with lags 24 and 10, single-precision output, luxury levels
// 0..4 (or p = 24..2000 directly), a 25-integer state image.
#pragma once

#include <array>
#include <iosfwd>

namespace zarpel {

class Ranlux {
 public:
  // Initialises at luxury level `lux` (0..4, or 24..2000 taken as p) from the integer
  // seed `ins`, then skips k1 + 1e9*k2 numbers. Messages of illegal arguments go to
  // `msg`, as the published routine prints them.
  void rluxgo(int lux, int ins, int k1, int k2, std::ostream& msg);
  // Fills rvec[0..n-1] with uniform numbers in (0,1); an exact zero becomes 2^-48.
  // Initialises itself (level 3, seed 314159265) when nothing was initialised.
  void ranlux(float* rvec, int n);
  // The 25-integer state image.
  void rluxut(std::array<int, 25>& isdext) const;
  // Restores the state from an image; an impossible level is reported to `msg`.
  void rluxin(const std::array<int, 25>& isdext, std::ostream& msg);
  // The current initialisation: level, seed, and numbers delivered (k1 + 1e9*k2).
  void rluxat(int& lout, int& inout, int& k1, int& k2) const;

 private:
  void start(int jseed);  // the 24 seeds from the congruential generator
  void skip(long long n);  // n recurrence steps, nothing delivered

  // The seeds are kept as 24-bit integers (seed * 2^24); the published routine holds
  // them as single-precision multiples of 2^-24, which this represents exactly.
  std::array<int, 25> iseeds_{};  // 1..24 used
  int i24_ = 24, j24_ = 10;       // lag indices; the successor of i is i - 1, of 1 is 24
  int carry_ = 0;                 // 0 or 1 (the published routine's 0 or 2^-24)
  int in24_ = 0, kount_ = 0, mkount_ = 0;
  int luxlev_ = 3, nskip_ = 199, inseed_ = 0;
  bool notyet_ = true;
};

}  // namespace zarpel
