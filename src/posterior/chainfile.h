// Reading back the chain file (MMchain.dat) for the bivariate densities and the
// covariances. Internal to the posterior analysis.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace zarpel::detail {

// Walks the records of a chain file: one header line, then one record per line
// holding the step number, the total misfit, par(1..npar) and the per-function
// misfits (which are not used here). Blank lines are skipped.
//
// A record is taken from one line: a line with fewer than 2 + npar numbers, or with a
// token among them that is not a number, is a bad record. The chain driver writes one
// record per line, so a short line means a damaged file (a run killed while writing),
// and joining it with the next line would mix two states of the chain.
class ChainFileReader {
 public:
  enum class Status { record, end, bad };

  // Reads and drops the header line.
  ChainFileReader(std::istream& in, int npar);

  // Reads the next record. After `record`, par(k) of it is `par(k)`.
  Status next();

  double par(int k) const { return v_[static_cast<std::size_t>(k + 1)]; }
  // 1-based line number of the last line read (the header is line 1).
  long long line() const { return line_; }
  // The offending token of a bad record (empty when the line was too short).
  const std::string& bad_token() const { return bad_; }

 private:
  std::istream& in_;
  int npar_;
  std::string buf_;
  std::vector<double> v_;  // step, chi, par(1..npar)
  std::string bad_;
  long long line_ = 0;
};

// The screen message for a bad record: the file, the line, the offending token.
std::string unreadable_message(const std::string& file, const ChainFileReader& r);

// Parses one number of a free-format record (E or D exponents, a leading sign).
bool parse_chain_number(std::string_view tok, double& v);

}  // namespace zarpel::detail
