// R-hat across chains: normal scores of ranks, split chains, folding; and the report
// of `ZARPEL --rhat`.
#include "posterior/rhat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <ostream>
#include <sstream>

#include "core/outfiles.h"
#include "posterior/chainfile.h"
#include "posterior/chainstat.h"
#include "posterior/resultblock.h"

namespace zarpel {

namespace chainstat {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The classic R-hat of m sequences of n draws each, laid out one after another:
// sqrt(((n-1)/n W + B/n) / W), W the mean within-sequence variance, B/n the variance
// of the sequence means (both with n-1, m-1 in their denominators).
double classic_rhat(std::span<const double> z, std::size_t m, std::size_t n) {
  if (m < 2 || n < 2) return kNaN;
  std::vector<double> means(m);
  double w = 0.0;
  for (std::size_t k = 0; k < m; ++k) {
    const auto s = z.subspan(k * n, n);
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(n);
    double ss = 0.0;
    for (double v : s) ss += (v - mean) * (v - mean);
    means[k] = mean;
    w += ss / static_cast<double>(n - 1);
  }
  w /= static_cast<double>(m);
  const double grand = std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(m);
  double b_over_n = 0.0;
  for (double v : means) b_over_n += (v - grand) * (v - grand);
  b_over_n /= static_cast<double>(m - 1);
  if (!(w > 0.0)) return kNaN;
  const double nn = static_cast<double>(n);
  return std::sqrt(((nn - 1.0) / nn * w + b_over_n) / w);
}

// Normal scores of the ranks of x, in place.
void normal_scores(std::vector<double>& x) {
  const std::vector<double> r = ranks(x);
  const double s = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = normal_quantile((r[i] - 0.375) / (s + 0.25));
}

}  // namespace

double normal_quantile(double p) {
  if (!(p >= 0.0 && p <= 1.0)) return kNaN;
  if (p == 0.0) return -std::numeric_limits<double>::infinity();
  if (p == 1.0) return std::numeric_limits<double>::infinity();
  // The upper half by symmetry: 1 - p is exact there, and the refinement below is
  // accurate only where Phi(x) is not close to 1.
  if (p > 0.5) return -normal_quantile(1.0 - p);
  // P. J. Acklam's rational approximations (relative error below 1.15e-9).
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01,  -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double x;
  if (p < kLow) {
    const double q = std::sqrt(-2.0 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  } else if (p <= 1.0 - kLow) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  } else {
    const double q = std::sqrt(-2.0 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  // One Halley step on Phi(x) - p, with Phi from erfc (accurate in both tails).
  const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) - p;
  const double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
  return x - u / (1.0 + 0.5 * x * u);
}

std::vector<double> ranks(std::span<const double> x) {
  std::vector<std::size_t> order(x.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return x[i] < x[j]; });
  std::vector<double> r(x.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
    const double mean_rank = 0.5 * static_cast<double>(i + j) + 1.0;
    for (std::size_t k = i; k <= j; ++k) r[order[k]] = mean_rank;
    i = j + 1;
  }
  return r;
}

RankRhat rank_rhat(std::span<const std::vector<double>> chains) {
  RankRhat out{kNaN, kNaN, kNaN};
  if (chains.empty()) return out;
  std::size_t n = chains[0].size();
  for (const auto& c : chains) n = std::min(n, c.size());
  const std::size_t half = n / 2;
  if (half < 2) return out;
  const std::size_t m = 2 * chains.size();
  // The halves one after another: the first half of each chain, then its last half.
  std::vector<double> split;
  split.reserve(m * half);
  std::vector<double> all;
  all.reserve(chains.size() * n);
  for (const auto& c : chains) {
    split.insert(split.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(half));
    split.insert(split.end(), c.begin() + static_cast<std::ptrdiff_t>(n - half), c.begin() + static_cast<std::ptrdiff_t>(n));
    all.insert(all.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The median of every draw, for the folding.
  std::sort(all.begin(), all.end());
  const double median = quantile(all, 0.5);
  std::vector<double> folded(split.size());
  for (std::size_t i = 0; i < split.size(); ++i) folded[i] = std::fabs(split[i] - median);
  // Draws without spread have no R-hat (their normal scores would still differ).
  if (all.front() == all.back()) return out;
  normal_scores(split);
  normal_scores(folded);
  out.bulk = classic_rhat(split, m, half);
  out.tail = classic_rhat(folded, m, half);
  out.rhat = std::isnan(out.bulk) || std::isnan(out.tail) ? kNaN : std::max(out.bulk, out.tail);
  return out;
}

double multi_chain_ess(std::span<const std::vector<double>> chains) {
  if (chains.empty()) return kNaN;
  std::size_t n = chains[0].size();
  for (const auto& c : chains) n = std::min(n, c.size());
  const std::size_t half = n / 2;
  if (half < 4) return kNaN;
  const std::size_t m = 2 * chains.size();
  const double nh = static_cast<double>(half);
  // Each half-chain's mean, variance s^2 (n - 1 in the denominator) and
  // autocorrelation; rho_t s^2 sums over the halves into `sum_cov`.
  std::vector<double> means(m), sum_cov(half, 0.0);
  double w = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const auto& c = chains[j / 2];
    const std::size_t from = j % 2 == 0 ? 0 : n - half;
    const std::span<const double> x(c.data() + from, half);
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / nh;
    double ss = 0.0;
    for (double v : x) ss += (v - mean) * (v - mean);
    const double s2 = ss / (nh - 1.0);
    means[j] = mean;
    w += s2;
    const std::vector<double> rho = autocorrelation(x);  // empty: no spread, nothing to add
    for (std::size_t t = 0; t < rho.size(); ++t) sum_cov[t] += rho[t] * s2;
  }
  w /= static_cast<double>(m);
  const double grand = std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(m);
  double b_over_n = 0.0;
  for (double v : means) b_over_n += (v - grand) * (v - grand);
  b_over_n /= static_cast<double>(m - 1);
  const double var_plus = (nh - 1.0) / nh * w + b_over_n;
  if (!(w > 0.0) || !(var_plus > 0.0)) return kNaN;
  const auto rho_hat = [&](std::size_t t) {
    return 1.0 - (w - sum_cov[t] / static_cast<double>(m)) / var_plus;
  };
  // Geyer's initial positive sequence of pair sums P_k = rho_2k + rho_2k+1, kept
  // while positive, made monotone (no P_k above the one before it).
  double tau = -1.0, prev = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t + 1 < half; t += 2) {
    double pair = rho_hat(t) + rho_hat(t + 1);
    if (!(pair > 0.0)) break;
    pair = std::min(pair, prev);
    prev = pair;
    tau += 2.0 * pair;
  }
  // Antithetic draws make tau small, even negative: it is held to at least
  // 1 / log10(N), N = all draws, so the ESS never exceeds N log10(N).
  const double total = static_cast<double>(m) * nh;
  return total / std::max(tau, 1.0 / std::log10(total));
}

}  // namespace chainstat

namespace {

// The parameter names of a chain file's header line, and how many function misfits
// (chi1, chi2, ...) end each record. The misfits are the words chi1..chiN that end
// the header, after "#step chi" and the parameters; a parameter may itself be named
// chi1 (files written before the headers made names unique), so the misfits are
// counted from the end: the longest run of words at the end that reads chi1..chiN.
struct HeaderColumns {
  std::vector<std::string> names;
  int nfunc = 0;
};

HeaderColumns header_columns(const std::string& header) {
  std::istringstream words(header);
  std::vector<std::string> w;
  for (std::string x; words >> x;) w.push_back(x);
  HeaderColumns h;
  if (w.size() <= 2) return h;
  const std::size_t after = w.size() - 2;  // words after "#step", "chi"
  for (std::size_t n = after; n >= 1; --n) {
    bool misfits = true;
    for (std::size_t j = 0; j < n && misfits; ++j) misfits = w[w.size() - n + j] == "chi" + std::to_string(j + 1);
    if (misfits) {
      h.nfunc = static_cast<int>(n);
      break;
    }
  }
  h.names.assign(w.begin() + 2, w.end() - h.nfunc);
  return h;
}

std::string fmt(double x, int decimals) {
  if (std::isnan(x)) return "-";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string general(double x) {
  if (std::isnan(x)) return "-";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

std::string pad(const std::string& s, std::size_t w, bool right_justified) {
  if (s.size() >= w) return s;
  return right_justified ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

}  // namespace

int rhat_report(std::span<const std::string> files, std::ostream& out) {
  if (files.size() < 2) {
    out << " ZARPEL --rhat: give the chain files (MMchain.dat) of at least two runs of one fit\n";
    return 1;
  }
  // One file named twice (under any name) is one chain, and R-hat of a chain with
  // itself says nothing.
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < files.size(); ++k) {
    ids.push_back(file_identity(files[k]));
    for (std::size_t m = 0; m < k; ++m)
      if (ids[m] == ids[k]) {
        out << " ZARPEL --rhat: " << files[k] << " is the same file as " << files[m]
            << "; give the chain files of different runs\n";
        return 1;
      }
  }
  std::vector<std::string> names;
  // draws[chain][parameter] after the burn-in.
  std::vector<std::vector<std::vector<double>>> draws;
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::string header;
    if (!in || !std::getline(in, header)) {
      out << " ZARPEL --rhat: cannot read the chain file " << file << "\n";
      return 1;
    }
    const HeaderColumns these = header_columns(header);
    if (draws.empty()) {
      names = these.names;
    } else if (these.names != names) {
      out << " ZARPEL --rhat: " << file << " has other parameters than " << files[0] << "\n";
      return 1;
    }
    in.clear();
    in.seekg(0);
    const int npar = static_cast<int>(names.size());
    detail::ChainFileReader reader(in, npar, these.nfunc);
    std::vector<std::vector<double>> cols(names.size());
    for (;;) {
      const auto status = reader.next();
      if (status == detail::ChainFileReader::Status::end) break;
      if (status == detail::ChainFileReader::Status::bad) {
        out << ' ' << detail::unreadable_message(file, reader) << "\n";
        return 1;
      }
      for (int k = 1; k <= npar; ++k) cols[static_cast<std::size_t>(k - 1)].push_back(reader.par(k));
    }
    // The burn-in, as in chainstat.dat: the first kBurnFraction of the records.
    const std::size_t n = cols.empty() ? 0 : cols[0].size();
    if (n == 0) {
      out << " ZARPEL --rhat: the chain file " << file
          << " holds no records (a run with gpar 2 or 3 writes one every cycle)\n";
      return 1;
    }
    const auto burn = static_cast<std::ptrdiff_t>(kBurnFraction * static_cast<double>(n));
    for (auto& c : cols) c.erase(c.begin(), c.begin() + burn);
    draws.push_back(std::move(cols));
  }
  std::size_t n = draws[0].empty() ? 0 : draws[0][0].size();
  for (const auto& d : draws) n = std::min(n, d.empty() ? std::size_t{0} : d[0].size());
  // Runs with the same seed give the same chain record for record: their agreement
  // would read as convergence.
  for (std::size_t k = 0; k < draws.size(); ++k)
    for (std::size_t m = 0; m < k; ++m)
      if (draws[k] == draws[m]) {
        out << " ZARPEL --rhat: the chains of " << files[k] << " and " << files[m]
            << " are identical, record for record (runs with the same seed?); start each run with its own "
               "seed (--seed N)\n";
        return 1;
      }

  out << " R-hat across " << files.size() << " chains: rank-normalised split R-hat (Vehtari et al. 2021),\n"
      << " " << n << " records of each after a " << static_cast<int>(100 * kBurnFraction)
      << " % burn-in; within: the worst chain alone\n";
  out << ' ' << pad("parameter", 15, false) << ' ' << pad("R-hat", 8, true) << ' ' << pad("within", 8, true) << ' '
      << pad("median", 14, true) << '\n';
  int bad = 0, shown = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<std::vector<double>> chains;
    std::vector<double> pooled;
    bool moved = false;
    for (const auto& d : draws) {
      chains.emplace_back(d[k].begin(), d[k].begin() + static_cast<std::ptrdiff_t>(n));
      moved = moved || std::adjacent_find(chains.back().begin(), chains.back().end(),
                                          std::not_equal_to<>()) != chains.back().end();
      pooled.insert(pooled.end(), chains.back().begin(), chains.back().end());
    }
    if (!moved) continue;  // a fixed parameter
    const chainstat::RankRhat all = chainstat::rank_rhat(chains);
    double within = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : chains) {
      const chainstat::RankRhat one = chainstat::rank_rhat(std::span<const std::vector<double>>(&c, 1));
      if (std::isnan(within) || one.rhat > within) within = one.rhat;
    }
    std::sort(pooled.begin(), pooled.end());
    const bool ok = all.rhat <= kMaxRhat;
    if (!ok) ++bad;
    ++shown;
    out << ' ' << pad(names[k], 15, false) << ' ' << pad(fmt(all.rhat, 3), 8, true) << ' '
        << pad(fmt(within, 3), 8, true) << ' ' << pad(general(chainstat::quantile(pooled, 0.5)), 14, true)
        << (ok ? "" : "  N") << '\n';
  }
  if (shown == 0)
    out << " No parameter moved in these chains.\n";
  else if (bad == 0)
    out << " Converged: every R-hat is at most 1.01.\n";
  else
    out << " NOT converged: " << bad << " parameter(s) (N) with R-hat above 1.01; run longer chains.\n";
  return 0;
}

}  // namespace zarpel
