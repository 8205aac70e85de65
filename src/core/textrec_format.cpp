// Text records, descriptor-driven writing: the parser of descriptor strings, the
// number fields and the walker that writes records through a Format. The numeric
// fields reproduce what a Fortran runtime prints: the digits come from the exact
// binary value, rounded to nearest with exact ties to even (0.125 with F5.2 is
// " 0.12", 0.375 is " 0.38").
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "core/textrec.h"

namespace zarpel::rec {

namespace {

// ---------------------------------------------------------------- descriptor parsing

// Widths beyond these are certainly a typing error in a descriptor literal; the
// limits also bound the stack buffers the number writers use.
constexpr int kMaxWidth = 255;
constexpr int kMaxDecimals = 200;
constexpr int kMaxDepth = 8;  // nesting of parenthesised groups (the outer list is 0)

[[noreturn]] void bad(std::string_view desc, std::size_t at, const char* why) {
  std::string m = "bad descriptor string \"";
  m += desc;
  m += "\" at position ";
  m += std::to_string(at + 1);
  m += ": ";
  m += why;
  throw std::logic_error(m);
}

class Parser {
 public:
  Parser(std::string_view s, std::vector<Format::Node>& nodes) : s_(s), nodes_(nodes) {}

  int parse() {
    skip();
    if (!eat('(')) bad(s_, p_, "expected '('");
    int reversion = 0;
    list(0, &reversion);
    skip();
    if (p_ != s_.size()) bad(s_, p_, "text after the closing ')'");
    return reversion;
  }

 private:
  void skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  bool eat(char c) {
    skip();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  char peek() {
    skip();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  static char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Reads an unsigned number (blanks between digits allowed, as Fortran does);
  // -1 when there is none.
  int number() {
    skip();
    if (p_ >= s_.size() || !digit(s_[p_])) return -1;
    long v = 0;
    while (p_ < s_.size() && (digit(s_[p_]) || s_[p_] == ' ')) {
      if (s_[p_] != ' ') {
        v = v * 10 + (s_[p_] - '0');
        if (v > 100000) bad(s_, p_, "number too large");
      }
      ++p_;
    }
    return static_cast<int>(v);
  }

  // The items of one parenthesised list, up to and including its ')'.
  void list(int depth, int* reversion) {
    bool need_item = true;  // an item must follow '(' or ','
    for (;;) {
      char c = peek();
      if (c == '\0') bad(s_, p_, "missing ')'");
      if (c == ')') {
        if (need_item && !nodes_.empty() && nodes_.back().op != Format::Node::Op::Slash)
          bad(s_, p_, "empty item before ')'");
        ++p_;
        return;
      }
      if (c == ',') {
        if (need_item) bad(s_, p_, "empty item");
        ++p_;
        need_item = true;
        continue;
      }
      if (!need_item && c != '/' && (nodes_.empty() || nodes_.back().op != Format::Node::Op::Slash))
        bad(s_, p_, "expected ',' between items");
      item(depth, reversion);
      need_item = false;
    }
  }

  void item(int depth, int* reversion) {
    using Op = Format::Node::Op;
    std::size_t start = p_;
    int rep = number();
    if (rep == 0) bad(s_, start, "repeat count 0");
    char c = up(peek());
    Format::Node n;
    n.repeat = rep > 0 ? rep : 1;
    if (c == '(') {
      ++p_;
      if (depth + 1 > kMaxDepth) bad(s_, p_, "groups nested too deeply");
      int gi = static_cast<int>(nodes_.size());
      if (depth == 0) *reversion = gi;
      n.op = Op::Group;
      nodes_.push_back(n);
      std::size_t before = nodes_.size();
      list(depth + 1, reversion);
      if (nodes_.size() == before) bad(s_, p_, "empty group");
      Format::Node e;
      e.op = Op::EndGroup;
      e.match = gi;
      nodes_.push_back(e);
      nodes_[static_cast<std::size_t>(gi)].match = static_cast<int>(nodes_.size()) - 1;
      return;
    }
    if (c == '\'' || c == '"') {
      if (rep > 0) bad(s_, start, "repeat count before a quoted text");
      char q = s_[p_++];
      n.op = Op::Lit;
      for (;;) {
        if (p_ >= s_.size()) bad(s_, start, "unterminated quoted text");
        if (s_[p_] == q) {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == q) {
            n.lit += q;
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        n.lit += s_[p_++];
      }
      nodes_.push_back(std::move(n));
      return;
    }
    if (c == '/') {
      ++p_;
      n.op = Op::Slash;
      nodes_.push_back(n);
      return;
    }
    if (c == 'X') {
      ++p_;
      n.op = Op::X;
      nodes_.push_back(n);  // repeat holds the number of blanks
      return;
    }
    if (c == 'A') {
      ++p_;
      n.op = Op::A;
      int w = number();
      if (w == 0) bad(s_, p_, "A width 0");
      if (w > kMaxWidth) bad(s_, p_, "width too large");
      n.w = w > 0 ? w : 0;
      nodes_.push_back(n);
      return;
    }
    if (c == 'I') {
      ++p_;
      n.op = Op::I;
      int w = number();
      if (w < 0) bad(s_, p_, "I needs a width");
      if (w > kMaxWidth) bad(s_, p_, "width too large");
      n.w = w;  // I0: as many columns as the number needs
      nodes_.push_back(n);
      return;
    }
    if (c == 'F' || c == 'E') {
      ++p_;
      if (c == 'F') {
        n.op = Op::F;
      } else if (up(peek()) == 'S') {
        ++p_;
        n.op = Op::ES;
      } else {
        n.op = Op::E;
      }
      int w = number();
      if (w <= 0) bad(s_, p_, "real descriptor needs a width");
      if (w > kMaxWidth) bad(s_, p_, "width too large");
      if (!eat('.')) bad(s_, p_, "real descriptor needs '.d'");
      int d = number();
      if (d < 0) bad(s_, p_, "real descriptor needs decimals");
      if (d > kMaxDecimals) bad(s_, p_, "too many decimals");
      if (n.op == Op::E && d == 0) bad(s_, p_, "E needs at least one digit");
      n.w = w;
      n.d = d;
      nodes_.push_back(n);
      return;
    }
    bad(s_, p_, "unknown descriptor");
  }

  std::string_view s_;
  std::vector<Format::Node>& nodes_;
  std::size_t p_ = 0;
};

// ---------------------------------------------------------------- number fields

// Buffer large enough for every field the parser accepts and for the digits of
// any double in fixed notation with up to kMaxDecimals decimals.
constexpr std::size_t kBuf = 1024;

int stars(char* b, int w) {
  std::memset(b, '*', static_cast<std::size_t>(w));
  return w;
}

// Right-justifies the n characters at src into w columns of b, or stars when they
// do not fit.
int justify(char* b, int w, const char* src, int n) {
  if (n > w) return stars(b, w);
  int pad = w - n;
  std::memmove(b + pad, src, static_cast<std::size_t>(n));
  std::memset(b, ' ', static_cast<std::size_t>(pad));
  return w;
}

int put_int(char* b, long long v, int w) {
  char t[32];
  auto r = std::to_chars(t, t + sizeof t, v);
  int n = static_cast<int>(r.ptr - t);
  if (w == 0) {
    std::memcpy(b, t, static_cast<std::size_t>(n));
    return n;
  }
  return justify(b, w, t, n);
}

// Infinity and NaN as the Fortran runtime writes them: "Infinity" when it fits,
// else "Inf"; a minus sign for negative infinity; NaN without a sign.
int put_nonfinite(char* b, double v, int w) {
  if (std::isnan(v)) return w >= 3 ? justify(b, w, "NaN", 3) : stars(b, w);
  bool neg = std::signbit(v);
  if (neg) {
    if (w >= 9) return justify(b, w, "-Infinity", 9);
    if (w >= 4) return justify(b, w, "-Inf", 4);
    return stars(b, w);
  }
  if (w >= 8) return justify(b, w, "Infinity", 8);
  if (w >= 3) return justify(b, w, "Inf", 3);
  return stars(b, w);
}

// Fw.d. The leading zero of a value below 1 is written when the field has room for
// it and dropped otherwise (F5.4 of 0.5 is ".5000"); with d = 0 it is kept.
int put_f(char* b, double v, int w, int d) {
  if (!std::isfinite(v)) return put_nonfinite(b, v, w);
  // Values whose integer part alone is wider than the field never fit; the test
  // also keeps the fixed notation inside the buffer.
  if (std::fabs(v) >= 1e250 || std::fabs(v) >= std::pow(10.0, w)) return stars(b, w);
  char t[kBuf];
  auto r = std::to_chars(t, t + sizeof t - 2, v, std::chars_format::fixed, d);
  int n = static_cast<int>(r.ptr - t);
  if (d == 0) t[n++] = '.';
  if (n > w && d > 0) {
    // Drop the zero before the point: "0.5" -> ".5", "-0.5" -> "-.5".
    int z = (t[0] == '-') ? 1 : 0;
    if (t[z] == '0' && t[z + 1] == '.') {
      std::memmove(t + z, t + z + 1, static_cast<std::size_t>(n - z - 1));
      --n;
    }
  }
  return justify(b, w, t, n);
}

// The significant digits of v rounded to `ndig` digits (ndig >= 1) and the decimal
// exponent of the first one: v = 0.d1d2... * 10^(e+1) = d1.d2... * 10^e.
struct Sci {
  bool neg;
  char dig[kMaxDecimals + 2];
  int ndig;
  int e;
};

// Splits a scientific-notation text ("-d.ddde+xx") into sign, digits and exponent.
void parse_sci(const char* p, const char* end, Sci& s) {
  s.neg = (*p == '-');
  if (s.neg) ++p;
  s.ndig = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') s.dig[s.ndig++] = *p;
    ++p;
  }
  ++p;  // 'e'
  int e = 0;
  std::from_chars(*p == '+' ? p + 1 : p, end, e);
  s.e = e;
}

// The digits of v rounded to ndig digits, from the exact binary value (std::to_chars
// rounds to nearest, exact ties to even).
void sci_digits(double v, int ndig, Sci& s) {
  char t[kBuf];
  auto r = std::to_chars(t, t + sizeof t, v, std::chars_format::scientific, ndig - 1);
  parse_sci(t, r.ptr, s);
}

// The exponent part: E+dd / E-dd, E+ddd / E-ddd when three digits are needed and
// `room` columns of the field allow the E; otherwise +ddd / -ddd. The form without
// the E is what a Fortran E field writes, but numpy, pandas and gnuplot read
// "8.866697-100" as 8.866697 or as a subtraction: every field wide enough keeps its E.
int put_exp(char* b, int e, int room) {
  int a = e < 0 ? -e : e;
  char sign = e < 0 ? '-' : '+';
  if (a <= 99) {
    b[0] = 'E';
    b[1] = sign;
    b[2] = static_cast<char>('0' + a / 10);
    b[3] = static_cast<char>('0' + a % 10);
    return 4;
  }
  if (a <= 999) {
    int n = 0;
    if (room >= 5) b[n++] = 'E';
    b[n++] = sign;
    b[n++] = static_cast<char>('0' + a / 100);
    b[n++] = static_cast<char>('0' + a / 10 % 10);
    b[n++] = static_cast<char>('0' + a % 10);
    return n;
  }
  return -1;
}

// ESw.d: d.ddddE+xx; zero is 0.000E+00.
int put_es(char* b, double v, int w, int d) {
  if (!std::isfinite(v)) return put_nonfinite(b, v, w);
  Sci s;
  sci_digits(v, d + 1, s);
  char t[kBuf];
  int n = 0;
  if (s.neg) t[n++] = '-';
  t[n++] = s.dig[0];
  t[n++] = '.';
  std::memcpy(t + n, s.dig + 1, static_cast<std::size_t>(d));
  n += d;
  int m = put_exp(t + n, v == 0.0 ? 0 : s.e, w - n);
  if (m < 0) return stars(b, w);
  return justify(b, w, t, n + m);
}

// Ew.d: 0.ddddE+xx; the zero before the point is dropped when the field is full.
int put_e(char* b, double v, int w, int d) {
  if (!std::isfinite(v)) return put_nonfinite(b, v, w);
  Sci s;
  sci_digits(v, d, s);
  char t[kBuf];
  int n = 0;
  if (s.neg) t[n++] = '-';
  int zero_at = n;
  t[n++] = '0';
  t[n++] = '.';
  std::memcpy(t + n, s.dig, static_cast<std::size_t>(d));
  n += d;
  // The zero before the point gives way to the E of a three-digit exponent.
  int m = put_exp(t + n, v == 0.0 ? 0 : s.e + 1, w - n + 1);
  if (m < 0) return stars(b, w);
  n += m;
  if (n > w) {
    std::memmove(t + zero_at, t + zero_at + 1, static_cast<std::size_t>(n - zero_at - 1));
    --n;
  }
  return justify(b, w, t, n);
}

double real_of(const Item& it) {
  return it.kind == Item::Kind::Int ? static_cast<double>(it.i) : it.d;
}

const char* op_name(Format::Node::Op op) {
  using Op = Format::Node::Op;
  switch (op) {
    case Op::I: return "I";
    case Op::F: return "F";
    case Op::ES: return "ES";
    case Op::E: return "E";
    case Op::A: return "A";
    default: return "?";
  }
}

[[noreturn]] void wrong_kind(Format::Node::Op op) {
  std::string m = "value of the wrong kind for descriptor ";
  m += op_name(op);
  throw std::logic_error(m);
}

// ---------------------------------------------------------------- the format walker

// Where the characters go: a stream (records end with '\n') or a text (records are
// joined).
// Collects a record in a local buffer and hands it to the stream in one write: the
// run files are written at every write step, and one stream call per field costs
// more than the formatting itself.
struct StreamSink {
  explicit StreamSink(std::ostream& o) : out(o) {}
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;
  ~StreamSink() { flush(); }
  std::ostream& out;
  char buf[4096];
  std::size_t used = 0;
  void flush() {
    if (used > 0) out.write(buf, static_cast<std::streamsize>(used));
    used = 0;
  }
  void put(const char* p, std::size_t n) {
    if (used + n > sizeof buf) {
      flush();
      if (n > sizeof buf) {
        out.write(p, static_cast<std::streamsize>(n));
        return;
      }
    }
    std::memcpy(buf + used, p, n);
    used += n;
  }
  void end_record() {
    if (used == sizeof buf) flush();
    buf[used++] = '\n';
    flush();
  }
};
struct TextSink {
  std::string& s;
  void put(const char* p, std::size_t n) { s.append(p, n); }
  void end_record() {}
};

constexpr char kBlanks[] = "                                                                ";

template <class Sink>
void put_blanks(Sink& k, int n) {
  while (n > 0) {
    int m = n < 64 ? n : 64;
    k.put(kBlanks, static_cast<std::size_t>(m));
    n -= m;
  }
}

template <class Sink>
void emit(Sink& k, const Format::Node& n, const Item& it) {
  using Op = Format::Node::Op;
  using K = Item::Kind;
  char b[kBuf];
  int len = 0;
  switch (n.op) {
    case Op::I:
      if (it.kind != K::Int) wrong_kind(n.op);
      len = put_int(b, it.i, n.w);
      break;
    case Op::F:
      if (it.kind == K::Text) wrong_kind(n.op);
      len = put_f(b, real_of(it), n.w, n.d);
      break;
    case Op::ES:
      if (it.kind == K::Text) wrong_kind(n.op);
      len = put_es(b, real_of(it), n.w, n.d);
      break;
    case Op::E:
      if (it.kind == K::Text) wrong_kind(n.op);
      len = put_e(b, real_of(it), n.w, n.d);
      break;
    case Op::A: {
      if (it.kind != K::Text) wrong_kind(n.op);
      std::size_t tl = it.t.size();
      if (n.w == 0) {
        k.put(it.t.data(), tl);
      } else if (tl >= static_cast<std::size_t>(n.w)) {
        k.put(it.t.data(), static_cast<std::size_t>(n.w));
      } else {
        put_blanks(k, n.w - static_cast<int>(tl));
        k.put(it.t.data(), tl);
      }
      return;
    }
    default:
      return;
  }
  k.put(b, static_cast<std::size_t>(len));
}

bool data_item(Format::Node::Op op) {
  using Op = Format::Node::Op;
  return op == Op::I || op == Op::F || op == Op::ES || op == Op::E || op == Op::A;
}

// `grow`: the items left when the descriptor string is used up follow on the same
// line, each in the layout of its last data item, instead of starting a new record.
template <class Sink>
void run(Sink& k, const Format& f, std::span<const Item> items, bool grow = false) {
  using Op = Format::Node::Op;
  const auto& nodes = f.nodes();
  const std::size_t nn = nodes.size();
  struct Level {
    std::size_t at;
    int left;
  };
  Level stack[kMaxDepth + 1];
  int depth = 0;
  std::size_t next = 0;   // next value
  int pending = 0;        // X blanks not yet written
  bool used = false;      // a value was consumed since the last start or reversion
  std::size_t pc = 0;
  for (;;) {
    if (pc == nn) {
      if (next == items.size()) break;
      if (!used) throw std::logic_error("descriptor string has no data item to take the values");
      if (grow) {
        std::size_t last = nn;
        while (last > 0 && !data_item(nodes[last - 1].op)) --last;
        for (; next < items.size(); ++next) emit(k, nodes[last - 1], items[next]);
        break;
      }
      k.end_record();
      pending = 0;
      used = false;
      depth = 0;
      pc = static_cast<std::size_t>(f.reversion_start());
      continue;
    }
    const Format::Node& n = nodes[pc];
    switch (n.op) {
      case Op::Group:
        stack[depth++] = {pc, n.repeat};
        ++pc;
        break;
      case Op::EndGroup:
        if (--stack[depth - 1].left > 0) {
          pc = stack[depth - 1].at + 1;
        } else {
          --depth;
          ++pc;
        }
        break;
      case Op::X:
        pending += n.repeat;
        ++pc;
        break;
      case Op::Slash:
        for (int r = 0; r < n.repeat; ++r) k.end_record();
        pending = 0;
        ++pc;
        break;
      case Op::Lit:
        put_blanks(k, pending);
        pending = 0;
        k.put(n.lit.data(), n.lit.size());
        ++pc;
        break;
      default:  // a data item
        for (int r = 0; r < n.repeat; ++r) {
          if (next == items.size()) goto done;
          put_blanks(k, pending);
          pending = 0;
          emit(k, n, items[next++]);
          used = true;
        }
        ++pc;
        break;
    }
  }
done:
  k.end_record();
}

}  // namespace

// ---------------------------------------------------------------- public: writing

Format::Format(std::string_view descriptor) {
  Parser p(descriptor, nodes_);
  reversion_ = p.parse();
}

void write(std::ostream& out, const Format& f, std::span<const Item> items) {
  StreamSink k(out);
  run(k, f, items);
}

void write_growing(std::ostream& out, const Format& f, std::span<const Item> items) {
  StreamSink k(out);
  run(k, f, items, true);
}

std::string to_text(const Format& f, std::span<const Item> items) {
  std::string s;
  TextSink k{s};
  run(k, f, items);
  return s;
}

void put_field(std::string& out, Format::Node::Op op, int w, int d, const Item& it) {
  TextSink k{out};
  Format::Node n;
  n.op = op;
  n.w = w;
  n.d = d;
  emit(k, n, it);
}
}  // namespace zarpel::rec
