#include "posterior/chainfile.h"

#include <charconv>
#include <cmath>

#include "core/textrec.h"

namespace zarpel::detail {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

bool blank_line(const std::string& s) {
  for (char c : s)
    if (!is_separator(c)) return false;
  return true;
}

}  // namespace

bool parse_chain_number(std::string_view tok, double& v) {
  // The chain driver's es15.6 numbers take the fast path; anything else (a leading
  // plus, a D exponent) goes to the general free-format rules.
  const char* b = tok.data();
  const char* e = b + tok.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec == std::errc() && p == e && std::isfinite(v)) return true;
  return rec::parse_real(tok, v);
}

std::string unreadable_message(const std::string& file, const ChainFileReader& r) {
  std::string m = "Unreadable record in " + file + " at line " + std::to_string(r.line());
  m += r.bad_token().empty() ? " (too few numbers)" : " (\"" + r.bad_token() + "\" is not a number)";
  return m + ": reading stops there";
}

ChainFileReader::ChainFileReader(std::istream& in, int npar)
    : in_(in), npar_(npar < 0 ? 0 : npar), v_(static_cast<std::size_t>(npar_ + 2), 0.0) {
  if (std::getline(in_, buf_)) line_ = 1;
}

ChainFileReader::Status ChainFileReader::next() {
  bad_.clear();
  do {
    if (!std::getline(in_, buf_)) return Status::end;
    ++line_;
  } while (blank_line(buf_));

  const std::size_t need = v_.size();
  std::size_t got = 0, pos = 0;
  const std::size_t n = buf_.size();
  while (got < need) {
    while (pos < n && is_separator(buf_[pos])) ++pos;
    if (pos >= n) return Status::bad;  // too few numbers on the line
    std::size_t end = pos;
    while (end < n && !is_separator(buf_[end])) ++end;
    std::string_view tok(buf_.data() + pos, end - pos);
    if (!parse_chain_number(tok, v_[got])) {
      bad_.assign(tok);
      return Status::bad;
    }
    ++got;
    pos = end;
  }
  return Status::record;
}

}  // namespace zarpel::detail
