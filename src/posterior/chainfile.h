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
// misfits (which are not used here). Blank lines are skipped; a UTF-8 byte-order mark
// in front of the header is not part of it.
//
// A record is taken from one line: a line with fewer than 2 + npar + nfunc numbers,
// or with a token among them that is not a number, is a bad record. The chain driver
// writes one record per line, so a short line means a damaged file (a run killed
// while writing), and joining it with the next line would mix two states of the
// chain. A first record of another length than 2 + npar + nfunc numbers (a file
// written by a run with other parameters or functions) is `foreign`.
class ChainFileReader {
 public:
  enum class Status { record, end, bad, foreign };

  // Reads the header line.
  ChainFileReader(std::istream& in, int npar, int nfunc);

  // Reads the next record. After `record`, par(k) of it is `par(k)`.
  Status next();

  double par(int k) const { return v_[static_cast<std::size_t>(k + 1)]; }
  // 1-based line number of the last line read (the header is line 1).
  long long line() const { return line_; }
  // The offending token of a bad record (empty when the line was too short).
  const std::string& bad_token() const { return bad_; }
  // The header line as read (empty for an empty file).
  const std::string& header() const { return header_; }
  // Numbers on the line of the last record read, and how many a record of this run holds.
  std::size_t count() const { return count_; }
  std::size_t expected() const { return need_; }

 private:
  std::istream& in_;
  int npar_;
  std::size_t need_;  // 2 + npar + nfunc
  std::string buf_;
  std::string header_;
  std::vector<double> v_;  // step, chi, par(1..npar)
  std::string bad_;
  std::size_t count_ = 0;
  long long records_ = 0;
  long long line_ = 0;
};

// Why the chain file `file` cannot be this run's, or "" when it may be: this run
// writes no chain file (gparflag 0 or 1), or the header line is not the one this run
// writes (`expected`, compared without trailing blanks).
std::string foreign_chain_file(const std::string& file, int gparflag, const ChainFileReader& r,
                               const std::string& expected);
// The message for a first record of another length (Status::foreign).
std::string foreign_record_message(const std::string& file, const ChainFileReader& r, int npar, int nfunc);

// The screen message for a bad record: the file, the line, the offending token.
std::string unreadable_message(const std::string& file, const ChainFileReader& r);

// Parses one number of a free-format record (E or D exponents, a leading sign).
bool parse_chain_number(std::string_view tok, double& v);

}  // namespace zarpel::detail
