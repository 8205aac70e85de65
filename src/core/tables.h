// Fixed-width texts and fixed-size tables with the program's own index ranges.
//
// The run state keeps the shapes of the program's records: 1-based parameter and
// function numbers, index 0 for a total or a setting, and the convolution grid that
// runs from -5000 to 5000. These two small templates hold those shapes, and check the
// index in debug builds. Small tables hold their entries in place; a large table of
// numbers (the histograms, the curves, the convolution grids, the random buffer: sized
// for the capacities, mostly unused by any one run) lives in a mapping of its own
// that the system hands out zero-filled and backs with memory only where the run
// writes, so capacity a run does not use costs it nothing.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zarpel {

namespace table_detail {

// Anonymous private mappings, handed out zero-filled by the system. One of at least
// `huge_from` bytes is aligned to and rounded up to 2 MiB and asks for 2 MiB pages, so
// that writing it takes one page fault per 2 MiB instead of one per 4 KiB (a fault
// costs microseconds, and a run writes megabytes of chain statistics). A large page is
// zeroed whole when first written, so it pays only where most of it is written.
// Where the system gives no large pages it is an ordinary mapping.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The tables sized for the capacities are written sparsely (a run writes a few rows of
// a histogram, a few pages of its rows): they keep small pages. A buffer that a run
// fills (ZeroedBuffer) takes large pages from 768 KiB on.
inline constexpr std::size_t kHugeNever = ~std::size_t{0};
inline constexpr std::size_t kHugeBuffer = std::size_t{768} << 10;

inline std::size_t mapped_length(std::size_t bytes, std::size_t huge_from) {
  if (bytes < huge_from) return bytes;
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

inline void* map_zeroed(std::size_t bytes, std::size_t huge_from) {
  if (bytes == 0) return nullptr;
  const std::size_t len = mapped_length(bytes, huge_from);
  if (bytes < huge_from) {
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  // Map a page more than asked and give back what lies outside the aligned span.
  void* raw = ::mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > at) ::munmap(raw, aligned - at);
  const std::uintptr_t end = at + len + kHugePage;
  if (end > aligned + len) ::munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  void* p = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE) && !defined(ZARPEL_NO_HUGE)
  ::madvise(p, len, MADV_HUGEPAGE);  // a hint: refused, the mapping works as it is
#endif
  return p;
}

inline void unmap(void* p, std::size_t bytes, std::size_t huge_from) {
  if (p != nullptr) ::munmap(p, mapped_length(bytes, huge_from));
}

// N numbers in an anonymous private mapping: zero until written, and only written
// pages take memory. Filling with zero gives the pages back (they read as zero again)
// instead of writing them; a copy copies only the pages that hold something.
template <class T, std::size_t N>
class MappedArray {
  static_assert(std::is_arithmetic_v<T>);
  static constexpr std::size_t kBytes = N * sizeof(T);

 public:
  MappedArray() : p_(map()) {}
  ~MappedArray() { unmap(p_, kBytes, kHugeNever); }
  MappedArray(const MappedArray& o) : p_(map()) { copy_pages(o); }
  MappedArray(MappedArray&& o) : p_(map()) { std::swap(p_, o.p_); }
  MappedArray& operator=(const MappedArray& o) {
    if (this != &o) {
      release();
      copy_pages(o);
    }
    return *this;
  }
  MappedArray& operator=(MappedArray&& o) {
    std::swap(p_, o.p_);
    return *this;
  }

  T* data() { return p_; }
  const T* data() const { return p_; }
  void fill(const T& x) {
    if (x == T{} && !std::signbit(static_cast<double>(x)))
      release();
    else
      std::fill_n(p_, N, x);
  }

 private:
  static T* map() { return static_cast<T*>(map_zeroed(kBytes, kHugeNever)); }
  // Every entry reads as zero again; the pages go back to the system.
  void release() {
    if (::madvise(p_, kBytes, MADV_DONTNEED) != 0) std::memset(p_, 0, kBytes);
  }
  // Copies the pages of o that hold a non-zero byte; *this must be all zero.
  void copy_pages(const MappedArray& o) {
    constexpr std::size_t kPage = 4096;
    const auto* from = reinterpret_cast<const unsigned char*>(o.p_);
    auto* to = reinterpret_cast<unsigned char*>(p_);
    for (std::size_t at = 0; at < kBytes; at += kPage) {
      const std::size_t n = std::min(kPage, kBytes - at);
      const unsigned char* b = from + at;
      if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) std::memcpy(to + at, b, n);
    }
  }

  T* p_;
};

// A table of at least this many bytes of numbers lives in its own mapping.
inline constexpr std::size_t kMappedBytes = 64 * 1024;

template <class T, std::size_t N>
using Storage = std::conditional_t<std::is_arithmetic_v<T> && N * sizeof(T) >= kMappedBytes,
                                   MappedArray<T, N>, std::array<T, N>>;

}  // namespace table_detail

// A buffer of n numbers that starts zero-filled in a mapping of its own (see above):
// pages a run never writes cost nothing, and a large buffer takes 2 MiB pages.
// Copies copy the numbers.
template <class T>
class ZeroedBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(std::size_t n) { reset(n); }
  ~ZeroedBuffer() { table_detail::unmap(p_, n_ * sizeof(T), table_detail::kHugeBuffer); }
  ZeroedBuffer(const ZeroedBuffer& o) : ZeroedBuffer(o.n_) {
    if (n_ > 0) std::memcpy(p_, o.p_, n_ * sizeof(T));
  }
  ZeroedBuffer(ZeroedBuffer&& o) noexcept { swap(o); }
  ZeroedBuffer& operator=(ZeroedBuffer o) noexcept {
    swap(o);
    return *this;
  }
  void swap(ZeroedBuffer& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
  }

  // n numbers, all zero (a new mapping; the old one goes back to the system).
  void reset(std::size_t n) {
    ZeroedBuffer fresh;
    fresh.p_ = static_cast<T*>(table_detail::map_zeroed(n * sizeof(T), table_detail::kHugeBuffer));
    fresh.n_ = n;
    swap(fresh);
  }
  T* data() { return p_; }
  const T* data() const { return p_; }
  std::size_t size() const { return n_; }
  T& operator[](std::size_t k) { return p_[k]; }
  const T& operator[](std::size_t k) const { return p_[k]; }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
};

// A text field of W characters, filled with blanks on the right. Assigning a longer
// text keeps its first W characters. Comparisons ignore trailing blanks.
template <std::size_t W>
class Text {
 public:
  static constexpr std::size_t width = W;

  Text() { c_.fill(' '); }
  Text(std::string_view v) { assign(v); }  // NOLINT: implicit on purpose
  Text(const char* v) { assign(v); }       // NOLINT
  Text(const std::string& v) { assign(v); }  // NOLINT
  Text& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  Text& operator=(const char* v) {
    assign(v);
    return *this;
  }
  Text& operator=(const std::string& v) {
    assign(v);
    return *this;
  }

  void assign(std::string_view v) {
    std::size_t n = v.size() < W ? v.size() : W;
    for (std::size_t j = 0; j < n; ++j) c_[j] = v[j];
    for (std::size_t j = n; j < W; ++j) c_[j] = ' ';
  }

  // All W characters, trailing blanks included.
  std::string_view full() const { return {c_.data(), W}; }
  // The text without its trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = W;
    while (n > 0 && c_[n - 1] == ' ') --n;
    return {c_.data(), n};
  }
  std::string str() const { return std::string(trimmed()); }
  bool blank() const { return trimmed().empty(); }
  char operator[](std::size_t j) const { return c_[j]; }
  char* data() { return c_.data(); }
  const char* data() const { return c_.data(); }

  bool operator==(std::string_view v) const {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return trimmed() == v;
  }
  template <std::size_t V>
  bool operator==(const Text<V>& o) const {
    return trimmed() == o.trimmed();
  }

 private:
  std::array<char, W> c_;
};

// A file name, held whole whatever its length (a cut name could open another file).
// The free-format reader fills it through this base; `Name<W>` gives it the width of
// its field in the program's layouts.
class NameField {
 public:
  void assign(std::string_view v) {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    name_.assign(v);
    full_.assign(v);
    if (full_.size() < width_) full_.append(width_ - full_.size(), ' ');
  }
  // The name padded with blanks to the field width; a longer name is not cut.
  std::string_view full() const { return full_; }
  // The name without trailing blanks.
  std::string_view trimmed() const { return name_; }
  const char* c_str() const { return name_.c_str(); }
  std::string str() const { return name_; }
  bool blank() const { return name_.empty(); }
  // Character j of the padded name (a blank beyond its end).
  char operator[](std::size_t j) const { return j < full_.size() ? full_[j] : ' '; }
  bool operator==(std::string_view v) const {
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return trimmed() == v;
  }

 protected:
  explicit NameField(std::size_t width) : width_(width), full_(width, ' ') {}

 private:
  std::size_t width_;
  std::string name_;
  std::string full_;
};

template <std::size_t W>
class Name : public NameField {
 public:
  static constexpr std::size_t width = W;
  Name() : NameField(W) {}
  Name(std::string_view v) : NameField(W) { assign(v); }       // NOLINT: implicit on purpose
  Name(const char* v) : NameField(W) { assign(v); }            // NOLINT
  Name(const std::string& v) : NameField(W) { assign(v); }     // NOLINT
  Name& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  Name& operator=(const char* v) {
    assign(v);
    return *this;
  }
  Name& operator=(const std::string& v) {
    assign(v);
    return *this;
  }
};

// A one-dimensional table with indices Lo..Hi (inclusive).
template <class T, int Lo, int Hi>
class Table1 {
 public:
  static constexpr int lo = Lo, hi = Hi;
  T& operator()(int i) {
    assert(i >= Lo && i <= Hi);
    return v_.data()[static_cast<std::size_t>(i - Lo)];
  }
  const T& operator()(int i) const {
    assert(i >= Lo && i <= Hi);
    return v_.data()[static_cast<std::size_t>(i - Lo)];
  }
  T& operator[](int i) { return (*this)(i); }
  const T& operator[](int i) const { return (*this)(i); }
  void fill(const T& x) { v_.fill(x); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  // Address of entry i, for loops that walk the table with a pointer.
  T* at(int i) { return &(*this)(i); }
  const T* at(int i) const { return &(*this)(i); }

 private:
  table_detail::Storage<T, static_cast<std::size_t>(Hi - Lo + 1)> v_{};
};

// A two-dimensional table, rows RLo..RHi and columns CLo..CHi; a row is contiguous.
template <class T, int RLo, int RHi, int CLo, int CHi>
class Table2 {
 public:
  static constexpr int ncols = CHi - CLo + 1;
  T& operator()(int r, int c) {
    assert(r >= RLo && r <= RHi && c >= CLo && c <= CHi);
    return v_.data()[static_cast<std::size_t>((r - RLo) * ncols + (c - CLo))];
  }
  const T& operator()(int r, int c) const {
    assert(r >= RLo && r <= RHi && c >= CLo && c <= CHi);
    return v_.data()[static_cast<std::size_t>((r - RLo) * ncols + (c - CLo))];
  }
  // Pointer to entry (r, c); row r runs contiguously from column CLo to CHi.
  T* at(int r, int c) { return &(*this)(r, c); }
  const T* at(int r, int c) const { return &(*this)(r, c); }
  void fill(const T& x) { v_.fill(x); }
  void fill_row(int r, const T& x) {
    for (int c = CLo; c <= CHi; ++c) (*this)(r, c) = x;
  }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  table_detail::Storage<T, static_cast<std::size_t>((RHi - RLo + 1) * (CHi - CLo + 1))> v_{};
};

}  // namespace zarpel
