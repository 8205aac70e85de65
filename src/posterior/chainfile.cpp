/*
 * Reads a chain file line by line and words the messages for files or records that cannot be used.
 * The reader's constructor takes the header, which foreign_chain_file compares with the one this
 * run writes; each call of next() then moves one record forward. The message functions take the
 * line number, count and offending token from the reader's state, so they must be called before
 * next() runs again.
 */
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
  // The p == e test matters because from_chars stops without error inside a token: "1.5D+03" gives
  // 1.5 and leaves p at the D. It also accepts "inf" and "nan", which isfinite passes on to
  // parse_real.
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec == std::errc() && p == e && std::isfinite(v)) return true;
  return rec::parse_real(tok, v);
}

std::string unreadable_message(const std::string& file, const ChainFileReader& r) {
  std::string m = "Unreadable record in " + file + " at line " + std::to_string(r.line());
  m += r.bad_token().empty() ? " (too few numbers)" : " (\"" + r.bad_token() + "\" is not a number)";
  return m + ": reading stops there";
}

namespace {

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The file's name and the sentence every refusal ends with.
std::string refused(const std::string& file, const std::string& why) {
  return "Chain file " + file + " refused: " + why +
         "; it was written by another run and is not read (run the chain again with gpar 2 or 3)";
}

}  // namespace

std::string foreign_chain_file(const std::string& file, int gparflag, const ChainFileReader& r,
                               const std::string& expected) {
  if (gparflag != 2 && gparflag != 3) {
    return refused(file, "this run writes no chain file (gpar = " + std::to_string(gparflag) + ")");
  }
  const std::string_view have = without_trailing_blanks(r.header());
  const std::string_view want = without_trailing_blanks(expected);
  if (have != want) {
    return refused(file, "its header line \"" + std::string(have.substr(0, 200)) +
                             "\" is not this run's \"" + std::string(want.substr(0, 200)) + "\"");
  }
  return "";
}

std::string foreign_record_message(const std::string& file, const ChainFileReader& r, int npar, int nfunc) {
  return refused(file, "its first record (line " + std::to_string(r.line()) + ") holds " +
                           std::to_string(r.count()) + " numbers, a record of this run " +
                           std::to_string(r.expected()) + " (step, misfit, " + std::to_string(npar) +
                           " parameters, " + std::to_string(nfunc) + " function misfits)");
}

// Negative counts are taken as 0. With npar 3 and nfunc 2, need_ is 7 and v_ has 5 places, par(1)
// standing at index 2. npar_ must stay declared before need_ and v_, which are computed from it.
ChainFileReader::ChainFileReader(std::istream& in, int npar, int nfunc)
    : in_(in),
      npar_(npar < 0 ? 0 : npar),
      need_(static_cast<std::size_t>(npar_ + 2 + (nfunc < 0 ? 0 : nfunc))),
      v_(static_cast<std::size_t>(npar_ + 2), 0.0) {
  if (std::getline(in_, header_)) {
    line_ = 1;
    if (header_.starts_with(rec::kByteOrderMark)) header_.erase(0, rec::kByteOrderMark.size());
  }
}

ChainFileReader::Status ChainFileReader::next() {
  // An empty bad_ is how unreadable_message recognises a line that was too short, so no token may
  // linger from an earlier call.
  bad_.clear();
  do {
    if (!std::getline(in_, buf_)) return Status::end;
    ++line_;
  } while (blank_line(buf_));

  // Every number of the line is parsed; the first 2 + npar are kept.
  const std::size_t keep = v_.size();
  std::size_t got = 0, pos = 0;
  const std::size_t n = buf_.size();
  // Counts lines that turn out bad too, so only the first non-blank line after the header can be
  // foreign.
  const bool first = records_++ == 0;
  for (;;) {
    while (pos < n && is_separator(buf_[pos])) ++pos;
    if (pos >= n) break;
    std::size_t end = pos;
    while (end < n && !is_separator(buf_[end])) ++end;
    std::string_view tok(buf_.data() + pos, end - pos);
    double v = 0.0;
    if (!parse_chain_number(tok, v)) {
      bad_.assign(tok);
      count_ = got;
      return Status::bad;
    }
    if (got < keep) v_[got] = v;
    ++got;
    pos = end;
  }
  count_ = got;
  // With need_ 7, a first line of 9 numbers is foreign, but a later one is a record whose surplus
  // is dropped; a later line of 6 is bad.
  if (got == need_) return Status::record;
  if (first) return Status::foreign;
  return got < need_ ? Status::bad : Status::record;
}

}  // namespace zarpel::detail
