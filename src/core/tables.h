// Fixed-width texts and fixed-size tables with the program's own index ranges.
//
// The run state keeps the shapes of the program's records: 1-based parameter and
// function numbers, index 0 for a total or a setting, and the convolution grid that
// runs from -5000 to 5000. These two small templates hold those shapes, and check the
// index in debug builds. Small tables hold their entries in place; a large one (the
// histograms, the curves, the convolution grids, the random buffer, sized for the
// capacities) holds them in a vector of its own, so that a run state fits anywhere.
// Every entry starts value-initialised (zero, blank texts).
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarpel {

namespace table_detail {

// Zeroed memory from calloc for numeric entries, whose value-initialised form is all
// zero bits: the system hands out large blocks as zero pages that cost nothing until
// the run writes them, so a run state sized for the capacities is cheap to build.
template <class T>
struct ZeroAllocator {
  using value_type = T;
  ZeroAllocator() = default;
  template <class U>
  ZeroAllocator(const ZeroAllocator<U>&) noexcept {}  // NOLINT: rebinding
  // Every table starts on a 64-byte boundary (a cache line, the widest vector), so the
  // vector kernels' loads never straddle two lines more than the data make them: calloc
  // alone gives 16 bytes. The block from calloc is kept in the word before the table.
  static constexpr std::size_t kAlign = 64;
  T* allocate(std::size_t n) {
    if (n > (SIZE_MAX - kAlign) / sizeof(T)) throw std::bad_alloc();
    void* block = std::calloc(n * sizeof(T) + kAlign, 1);
    if (block == nullptr) throw std::bad_alloc();
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + sizeof(void*) + kAlign - 1) & ~(kAlign - 1);
    reinterpret_cast<void**>(start)[-1] = block;
    return reinterpret_cast<T*>(start);
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (p != nullptr) std::free(reinterpret_cast<void**>(p)[-1]);
  }
  template <class U>
  void construct(U*) noexcept {}  // value-initialised already: the memory is zero
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const ZeroAllocator&, const ZeroAllocator&) { return true; }
};

template <class T>
using TableAllocator = std::conditional_t<std::is_arithmetic_v<T>, ZeroAllocator<T>, std::allocator<T>>;

// N entries on the heap. A table moved from keeps N entries, so it stays usable.
template <class T, std::size_t N>
class HeapArray {
 public:
  HeapArray() = default;
  HeapArray(const HeapArray&) = default;
  HeapArray& operator=(const HeapArray&) = default;
  HeapArray(HeapArray&& o) { v_.swap(o.v_); }
  HeapArray& operator=(HeapArray&& o) noexcept {
    v_.swap(o.v_);
    return *this;
  }

  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  void fill(const T& x) {
    // Zero for a numeric table: fresh zeroed memory instead of writing every entry, so
    // the pages of a large table (the histograms) are not touched until they are used.
    if constexpr (std::is_arithmetic_v<T>) {
      const T zero{};
      if (std::memcmp(&x, &zero, sizeof(T)) == 0) {  // all zero bits (not -0.0)
        v_ = std::vector<T, TableAllocator<T>>(N);
        return;
      }
    }
    std::fill(v_.begin(), v_.end(), x);
  }

 private:
  std::vector<T, TableAllocator<T>> v_ = std::vector<T, TableAllocator<T>>(N);
};

// A table of at least this many bytes lives on the heap.
inline constexpr std::size_t kHeapBytes = 64 * 1024;

template <class T, std::size_t N>
using Storage = std::conditional_t<N * sizeof(T) >= kHeapBytes, HeapArray<T, N>, std::array<T, N>>;

}  // namespace table_detail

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

// A two-dimensional table whose rows grow at run time: it starts with rows RLo..RBase,
// and reserve_rows(r) extends it to RLo..r (at most RMax), keeping every entry; a row
// is contiguous. For the large per-function and per-parameter tables, which are sized
// to what a run loads instead of to the capacities. Pointers into the table stay valid
// until it grows; it grows only while a par file is read and before a chain.
template <class T, int RLo, int RBase, int RMax, int CLo, int CHi>
class GrowTable2 {
 public:
  static constexpr int ncols = CHi - CLo + 1;
  static constexpr int rmax = RMax;
  GrowTable2() = default;
  GrowTable2(const GrowTable2&) = default;
  GrowTable2& operator=(const GrowTable2&) = default;
  // A table moved from keeps its rows (the two swap), so it stays usable.
  GrowTable2(GrowTable2&& o) noexcept {
    v_.swap(o.v_);
    std::swap(rhi_, o.rhi_);
  }
  GrowTable2& operator=(GrowTable2&& o) noexcept {
    v_.swap(o.v_);
    std::swap(rhi_, o.rhi_);
    return *this;
  }
  T& operator()(int r, int c) {
    assert(r >= RLo && r <= rhi_ && c >= CLo && c <= CHi);
    return v_.data()[static_cast<std::size_t>(r - RLo) * ncols + static_cast<std::size_t>(c - CLo)];
  }
  const T& operator()(int r, int c) const {
    assert(r >= RLo && r <= rhi_ && c >= CLo && c <= CHi);
    return v_.data()[static_cast<std::size_t>(r - RLo) * ncols + static_cast<std::size_t>(c - CLo)];
  }
  T* at(int r, int c) { return &(*this)(r, c); }
  const T* at(int r, int c) const { return &(*this)(r, c); }
  // The last row the table holds now.
  int rows_hi() const { return rhi_; }
  // Rows RLo..r at least (r <= RMax); the entries held keep their values, new ones are
  // value-initialised.
  void reserve_rows(int r) {
    assert(r <= RMax);
    if (r <= rhi_) return;
    v_.resize(static_cast<std::size_t>(r - RLo + 1) * ncols);
    rhi_ = r;
  }
  void fill(const T& x) {
    // Zero for a numeric table: fresh zeroed memory, untouched until it is used.
    if constexpr (std::is_arithmetic_v<T>) {
      const T zero{};
      if (std::memcmp(&x, &zero, sizeof(T)) == 0) {
        v_ = Vec(v_.size());
        return;
      }
    }
    std::fill(v_.begin(), v_.end(), x);
  }
  void fill_row(int r, const T& x) {
    for (int c = CLo; c <= CHi; ++c) (*this)(r, c) = x;
  }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  using Vec = std::vector<T, table_detail::TableAllocator<T>>;
  Vec v_ = Vec(static_cast<std::size_t>(RBase - RLo + 1) * ncols);
  int rhi_ = RBase;
};

}  // namespace zarpel
