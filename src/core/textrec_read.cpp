// Text records, free-format reading: values separated by blanks, tabs or commas,
// texts bare or quoted, a slash ending the record, records continuing over lines.
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <string>

#include "core/textrec.h"

namespace zarpel::rec {

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// ---------------------------------------------------------------- public: reading

bool parse_int(std::string_view tok, int& v) {
  if (tok.empty()) return false;
  std::size_t p = 0;
  bool neg = false;
  if (tok[0] == '+' || tok[0] == '-') {
    neg = tok[0] == '-';
    p = 1;
  }
  if (p == tok.size()) return false;
  long long acc = 0;
  for (; p < tok.size(); ++p) {
    char c = tok[p];
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    if (acc > 2147483648LL) return false;
  }
  if (neg) acc = -acc;
  if (acc > 2147483647LL || acc < -2147483648LL) return false;
  v = static_cast<int>(acc);
  return true;
}

bool parse_real(std::string_view tok, double& v) {
  // Syntax: [sign] digits [. [digits]] | [sign] . digits, then [EeDd [sign] digits].
  std::size_t n = tok.size(), p = 0;
  if (n == 0) return false;
  bool neg = false;
  if (tok[p] == '+' || tok[p] == '-') neg = tok[p++] == '-';
  std::size_t mant = p;
  std::size_t nd = 0;
  std::size_t first_nz = std::string_view::npos, point = std::string_view::npos;
  for (; p < n; ++p) {
    char c = tok[p];
    if (c >= '0' && c <= '9') {
      if (c != '0' && first_nz == std::string_view::npos) first_nz = p;
      ++nd;
    } else if (c == '.' && point == std::string_view::npos) {
      point = p;
    } else {
      break;
    }
  }
  if (nd == 0) return false;
  std::size_t mant_end = p;
  long long ex = 0;
  bool has_exp = false;
  if (p < n) {
    char c = tok[p];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return false;
    ++p;
    bool eneg = false;
    if (p < n && (tok[p] == '+' || tok[p] == '-')) eneg = tok[p++] == '-';
    if (p == n) return false;
    for (; p < n; ++p) {
      char d = tok[p];
      if (d < '0' || d > '9') return false;
      if (ex < 100000000) ex = ex * 10 + (d - '0');
    }
    if (eneg) ex = -ex;
    has_exp = true;
  }
  if (first_nz == std::string_view::npos) {  // every digit is zero
    v = neg ? -0.0 : 0.0;
    return true;
  }
  // Decimal exponent of the first non-zero digit, to tell overflow from underflow.
  std::size_t pt = point == std::string_view::npos ? mant_end : point;
  long long mag = ex + (first_nz < pt ? static_cast<long long>(pt - first_nz) - 1
                                      : -static_cast<long long>(first_nz - pt));
  if (mag > 400) return false;  // overflow
  if (mag < -400) {             // far below the smallest denormal
    v = neg ? -0.0 : 0.0;
    return true;
  }
  // from_chars takes the same syntax with 'e'; a D exponent needs rewriting, which
  // happens in a small buffer (the exponent is short once the mantissa is copied).
  double r = 0.0;
  std::from_chars_result res;
  if (!has_exp || tok[mant_end] == 'e' || tok[mant_end] == 'E') {
    res = std::from_chars(tok.data() + mant, tok.data() + n, r, std::chars_format::general);
    if (res.ptr != tok.data() + n && res.ec == std::errc()) return false;
  } else {
    std::string t(tok.substr(mant));
    t[mant_end - mant] = 'e';
    res = std::from_chars(t.data(), t.data() + t.size(), r, std::chars_format::general);
    if (res.ptr != t.data() + t.size() && res.ec == std::errc()) return false;
  }
  if (res.ec == std::errc::result_out_of_range) {
    if (mag < 0) {
      v = neg ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || !std::isfinite(r)) return false;
  v = neg ? -r : r;
  return true;
}

namespace {

std::string shown(std::string_view tok) {
  constexpr std::size_t kShow = 40;
  if (tok.size() <= kShow) return std::string(tok);
  std::string s(tok.substr(0, kShow));
  s += "...";
  return s;
}

}  // namespace

Reader::Reader(std::istream& in) : in_(in) {}

void Reader::begin() {
  have_line_ = false;
  slashed_ = false;
  comma_ = true;
}

void Reader::end() { have_line_ = false; }

void Reader::read(std::initializer_list<Dest> dests) {
  begin();
  for (const Dest& d : dests)
    if (!get(d)) break;
  end();
}

void Reader::rewind() {
  in_.clear();
  in_.seekg(0);
  buf_.clear();
  pos_ = 0;
  have_line_ = false;
  slashed_ = false;
  comma_ = true;
  line_ = 0;
  lines_read_ = 0;
}

// Finds the next value of the record. Returns Token::Value with the token in `tok`,
// Token::Null for an empty value between two commas, or Token::Slash.
Reader::Token Reader::next_token(std::string& tok, bool& quoted) {
  for (;;) {
    if (!have_line_) {
      if (!std::getline(in_, buf_))
        throw EndOfFile("end of file after line " + std::to_string(lines_read_), lines_read_, "");
      ++lines_read_;
      if (!buf_.empty() && buf_.back() == '\r') buf_.pop_back();
      // A UTF-8 byte-order mark, which some editors put in front of a text file, is
      // not part of the first value.
      if (lines_read_ == 1 && buf_.starts_with(kByteOrderMark)) buf_.erase(0, kByteOrderMark.size());
      pos_ = 0;
      have_line_ = true;
    }
    const std::size_t n = buf_.size();
    while (pos_ < n && is_blank_char(buf_[pos_])) ++pos_;
    if (pos_ >= n) {
      have_line_ = false;  // the line is used up (or blank): go on with the next
      continue;
    }
    char c = buf_[pos_];
    if (c == ',') {
      ++pos_;
      if (comma_) {
        line_ = lines_read_;
        return Token::Null;
      }
      comma_ = true;
      continue;
    }
    if (c == '/') {
      ++pos_;
      return Token::Slash;
    }
    tok.clear();
    comma_ = false;
    line_ = lines_read_;
    if (c == '\'' || c == '"') {
      // Quoted: a doubled quote stands for one; an unclosed quote runs to the line end.
      quoted = true;
      ++pos_;
      while (pos_ < n) {
        std::size_t q = buf_.find(c, pos_);
        if (q == std::string::npos) {
          tok.append(buf_, pos_, n - pos_);
          pos_ = n;
          break;
        }
        tok.append(buf_, pos_, q - pos_);
        if (q + 1 < n && buf_[q + 1] == c) {
          tok += c;
          pos_ = q + 2;
        } else {
          pos_ = q + 1;
          break;
        }
      }
      return Token::Value;
    }
    quoted = false;
    std::size_t e = pos_;
    while (e < n) {
      char d = buf_[e];
      if (d == ' ' || d == '\t' || d == ',' || d == '/' || d == '\r') break;
      ++e;
    }
    tok.assign(buf_, pos_, e - pos_);
    pos_ = e;
    return Token::Value;
  }
}

bool Reader::get(Dest d) {
  if (slashed_) return false;
  bool quoted = false;
  Token t = next_token(tok_, quoted);
  if (t == Token::Slash) {
    slashed_ = true;
    return false;
  }
  if (t == Token::Null) return true;
  auto fail = [&](const char* what) {
    throw ReadError(std::string("read error at line ") + std::to_string(line_) + ": " + what +
                        " '" + shown(tok_) + "'",
                    line_, shown(tok_));
  };
  switch (d.kind) {
    case Dest::Kind::Int: {
      int v = 0;
      if (quoted || !parse_int(tok_, v)) fail("not an integer:");
      *static_cast<int*>(d.p) = v;
      break;
    }
    case Dest::Kind::Real: {
      double v = 0;
      if (quoted || !parse_real(tok_, v)) fail("not a finite real number:");
      *static_cast<double*>(d.p) = v;
      break;
    }
    case Dest::Kind::Text: {
      char* c = static_cast<char*>(d.p);
      std::size_t m = tok_.size() < d.width ? tok_.size() : d.width;
      std::memcpy(c, tok_.data(), m);
      std::memset(c + m, ' ', d.width - m);
      break;
    }
    case Dest::Kind::String:
      *static_cast<std::string*>(d.p) = tok_;
      break;
    case Dest::Kind::Name:
      static_cast<NameField*>(d.p)->assign(tok_);
      break;
  }
  return true;
}

}  // namespace zarpel::rec
