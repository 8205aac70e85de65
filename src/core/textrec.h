// Text records: the one facility through which every file and screen line is read
// and written.
//
//  * Free-format reading (`Reader`): values separated by blanks, tabs or commas,
//    texts bare or quoted with ' or ", a slash ends the record leaving later
//    destinations unchanged, a record may continue over lines, the rest of its last
//    line is ignored, blank lines are skipped, reals take E or D exponents.
//  * Formatted writing (`Format` + `write`): descriptor strings such as
//    "(i12,1x,100(1x,es12.6))", with the output a Fortran runtime gives for them.
//    A descriptor string is parsed once into a `Format`; keep it in a static:
//        static const rec::Format kLine("(a6,i5,a19)");
//        rec::write(out, kLine, {"ERROR ", k, "CAN NOT BE ZERO!!"});
//  * Free-format writing (`write_free`): leading blank, items separated by one blank,
//    texts joined, integers in 11 columns, reals that read back as the same double.
//  * Prompts (`write_prompt`): a text without a line end.
#pragma once

#include <array>

#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/tables.h"

namespace zarpel::rec {

// ---------------------------------------------------------------- writing

// One value handed to a writer. Texts are viewed, not copied: the viewed characters
// must outlive the write call. A Text<W> is written with all W characters.
struct Item {
  enum class Kind : unsigned char { Int, Real, Single, Text };
  Kind kind = Kind::Int;
  long long i = 0;
  double d = 0.0;  // Real and Single (a single-precision value widened)
  std::string_view t;

  Item() = default;
  Item(int v) : kind(Kind::Int), i(v) {}                  // NOLINT
  Item(long v) : kind(Kind::Int), i(v) {}                 // NOLINT
  Item(long long v) : kind(Kind::Int), i(v) {}            // NOLINT
  Item(double v) : kind(Kind::Real), d(v) {}              // NOLINT
  Item(float v) : kind(Kind::Single), d(v) {}             // NOLINT
  Item(std::string_view v) : kind(Kind::Text), t(v) {}    // NOLINT
  Item(const char* v) : kind(Kind::Text), t(v) {}         // NOLINT
  Item(const std::string& v) : kind(Kind::Text), t(v) {}  // NOLINT
  template <std::size_t W>
  Item(const Text<W>& v) : kind(Kind::Text), t(v.full()) {}  // NOLINT
  Item(const NameField& v) : kind(Kind::Text), t(v.full()) {}  // NOLINT: padded, never cut
};

// A fixed buffer for the items of one record, so that a loop builds its records
// without allocating (kMaxRecordItems: the largest record, the chi file's).
class ItemList {
 public:
  void clear() { n_ = 0; }
  void add(const Item& it) {
    assert(n_ < v_.size());
    v_[n_++] = it;
  }
  std::span<const Item> items() const { return {v_.data(), n_}; }

 private:
  std::array<Item, kMaxRecordItems> v_{};
  std::size_t n_ = 0;
};

// A parsed descriptor string. Construction parses it; a malformed descriptor is a
// programmer error and throws std::logic_error (tests construct every literal).
// Numbers are rounded from their exact binary value to nearest, exact ties to even,
// as the Fortran runtime does; infinities and NaN print as "Infinity"/"Inf"/"NaN".
// I0 writes an integer in as many columns as it needs. Writing values through a
// descriptor with no data item left to take them, or a value of the wrong kind (a
// real for I, a number for A, a text for F/ES/E) throws std::logic_error; integers
// are accepted by F, ES and E.
class Format {
 public:
  explicit Format(std::string_view descriptor);
  Format(const Format&) = default;
  Format& operator=(const Format&) = default;

  // One item of the parsed plan. Opaque to callers; the writer walks it.
  struct Node {
    enum class Op : unsigned char { I, F, ES, E, A, X, Slash, Lit, Group, EndGroup };
    Op op = Op::X;
    int repeat = 1;  // repeat count (groups and data items); X: number of blanks
    int w = 0;       // field width (0 for A without a width)
    int d = 0;       // decimals
    int match = 0;   // Group: index of its EndGroup; EndGroup: index of its Group
    std::string lit;  // Lit: the quoted text
  };
  const std::vector<Node>& nodes() const { return nodes_; }
  int reversion_start() const { return reversion_; }

 private:
  std::vector<Node> nodes_;
  int reversion_ = 0;
};

// Writes one or more records (each ends with '\n') to `out`.
// Writing allocates nothing once the stream's buffer exists.
void write(std::ostream& out, const Format& f, std::span<const Item> items);
inline void write(std::ostream& out, const Format& f, std::initializer_list<Item> items) {
  write(out, f, std::span<const Item>(items.begin(), items.size()));
}

// One record, however many items: the items one pass of the descriptor string takes
// are written as `write` writes them, and every further item follows on the same line
// in the layout of the string's last data item (a run file's record of a fit larger
// than its layout was drawn for grows on its line instead of wrapping).
void write_growing(std::ostream& out, const Format& f, std::span<const Item> items);

// Appends one field to `out` as the descriptor `op` with width w and d decimals writes
// it (no blanks before it, no line end): for a writer whose layout depends on the
// values, which then needs no descriptor string. Wrong kinds throw as in `write`.
void put_field(std::string& out, Format::Node::Op op, int w, int d, const Item& it);

// Writes into a text (a file name being built). Records after the first are joined
// without line ends. The result is not padded; assign it to a Text<W> to pad or cut.
std::string to_text(const Format& f, std::span<const Item> items);
inline std::string to_text(const Format& f, std::initializer_list<Item> items) {
  return to_text(f, std::span<const Item>(items.begin(), items.size()));
}

// One free-format record: " " then the items, every item after the first preceded by
// one blank unless it is a text directly following a text; integers right-justified
// in 11 columns; reals in the shortest form that reads back as the same value.
// With no items an empty line is written.
void write_free(std::ostream& out, std::span<const Item> items);
inline void write_free(std::ostream& out, std::initializer_list<Item> items) {
  write_free(out, std::span<const Item>(items.begin(), items.size()));
}

// The text write_free writes for `items` (with its leading blank and line end): the
// message a Stop carries.
std::string free_text(std::span<const Item> items);
inline std::string free_text(std::initializer_list<Item> items) {
  return free_text(std::span<const Item>(items.begin(), items.size()));
}

// A prompt: the text without a line end, then a flush.
void write_prompt(std::ostream& out, std::string_view text);

// ---------------------------------------------------------------- reading

// The two failures of a free-format read. `line` is the 1-based line number of the
// stream where it happened, `token` the offending token (empty at end of file).
struct RecordError : std::runtime_error {
  RecordError(const std::string& what, int line, std::string token)
      : std::runtime_error(what), line(line), token(std::move(token)) {}
  int line;
  std::string token;
};
// A token that does not fit its destination (not a number, out of range, not finite).
struct ReadError : RecordError {
  using RecordError::RecordError;
};
// The stream ended before all destinations of the record were filled.
struct EndOfFile : RecordError {
  using RecordError::RecordError;
};

// One destination of a read.
struct Dest {
  enum class Kind : unsigned char { Int, Real, Text, String, Name };
  Kind kind;
  void* p;
  std::size_t width = 0;
  Dest(int& v) : kind(Kind::Int), p(&v) {}       // NOLINT
  Dest(double& v) : kind(Kind::Real), p(&v) {}   // NOLINT
  template <std::size_t W>
  Dest(Text<W>& v) : kind(Kind::Text), p(v.data()), width(W) {}  // NOLINT: p = its W chars
  Dest(std::string& v) : kind(Kind::String), p(&v) {}      // NOLINT: whole token
  Dest(NameField& v) : kind(Kind::Name), p(&v) {}          // NOLINT: whole token
};

// Free-format reader over a stream.
//
// Two commas with only blanks between them (or a comma at the start of a record)
// give an empty value, as in Fortran list-directed input: its destination keeps its
// contents and the read goes on with the next one. A quoted token ends at its
// closing quote or at the line end. Fortran's repeat counts ("3*1.0") are not
// taken: such a token is a read error. EndOfFile carries the number of the last
// line of the stream; ReadError the line of the offending token (cut to 40
// characters in both the message and `token`).
//
//   reader.read({title, interactive, plotop, nfunc});   // one record
//
// or, for a record whose length depends on its first value:
//
//   reader.begin(); reader.get(n); for (...) reader.get(v[k]); reader.end();
// The UTF-8 byte-order mark; the readers of text files skip it at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Reader {
 public:
  explicit Reader(std::istream& in);

  // One record into `dests` (begin, get each, end).
  void read(std::initializer_list<Dest> dests);

  // Starts a record at the beginning of the next line.
  void begin();
  // Fills one destination, moving on to further lines when the current one runs out
  // (blank lines are skipped). Returns false, leaving `d` unchanged, once a slash has
  // ended the record. Throws ReadError or EndOfFile.
  bool get(Dest d);
  // Ends the record; the rest of the current line is ignored.
  void end();

  // Back to the start of the stream (header detection of the data files).
  void rewind();

  // 1-based number of the last line a value was taken from (0 before any).
  int line() const { return line_; }

 private:
  enum class Token : unsigned char { Value, Null, Slash };
  Token next_token(std::string& tok, bool& quoted);
  std::istream& in_;
  std::string buf_;   // the current line
  std::string tok_;   // the current token
  bool comma_ = true;  // a comma (or the record start) came after the last value
  std::size_t pos_ = 0;
  bool have_line_ = false;
  bool slashed_ = false;
  int line_ = 0;
  int lines_read_ = 0;
};

// Parses a whole token as a value of the given kind (the rules of Reader::get).
// Returns false when the token does not fit.
bool parse_int(std::string_view tok, int& v);
bool parse_real(std::string_view tok, double& v);

}  // namespace zarpel::rec
