// Every-cycle statistics of the chain, its convergence diagnostics, the histogram
// range warnings and chainstat.dat.
#include "posterior/chainstat.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <ostream>

#include "posterior/posterior.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<double, 5> kQuantiles = {0.025, 0.16, 0.50, 0.84, 0.975};

double mean_of(std::span<const double> x) {
  double m = 0.0;
  for (double v : x) m += v;
  return m / static_cast<double>(x.size());
}

// Sum of squared deviations from m.
double ss_of(std::span<const double> x, double m) {
  double s = 0.0;
  for (double v : x) s += (v - m) * (v - m);
  return s;
}

// The quantiles kQuantiles of v as chainstat::quantile gives them on the sorted values,
// found by selection: v is reordered so that each order statistic needed stands where
// sorting would put it, and the one above it is the least of the rest.
void quantiles_of(std::span<double> v, std::array<double, 5>& q) {
  auto from = v.begin();
  for (std::size_t j = 0; j < kQuantiles.size(); ++j) {
    if (v.empty()) {
      q[j] = kNaN;
      continue;
    }
    const double h = (static_cast<double>(v.size()) - 1.0) * kQuantiles[j];
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(std::min(lo, v.size() - 1));
    std::nth_element(from, at, v.end());
    from = at;
    if (lo + 1 >= v.size()) {
      q[j] = *at;
      continue;
    }
    const double above = *std::min_element(at + 1, v.end());
    q[j] = *at + (h - static_cast<double>(lo)) * (above - *at);
  }
}

}  // namespace

namespace {

// Whether the 2.5 % quantile (lower) or the 97.5 % quantile lies closer to `limit`
// than kAtLimitFraction of the 95 % interval, in coordinate sp. A quantile beyond the
// limit counts as at it.
bool near_limit(const ParStat& q, double limit, bool lower, StepSpace sp) {
  const double width = q.q[4] - q.q[0];
  if (!(width > 0.0) || !std::isfinite(width)) return false;
  double lo = q.q[0], hi = q.q[4], lim = limit, span = width;
  if (sp == StepSpace::log10 || sp == StepSpace::ln) {
    // One sign among the quantiles and the limit; |x| falls as a negative x rises.
    // A limit at 0 or beyond it lies infinitely far in that space.
    const double sign = q.q[0] > 0.0 ? 1.0 : (q.q[4] < 0.0 ? -1.0 : 0.0);
    if (sign != 0.0) {
      if (!(limit * sign > 0.0)) return false;
      lo = sign * to_coordinate(sp, q.q[0]);
      hi = sign * to_coordinate(sp, q.q[4]);
      lim = sign * to_coordinate(sp, limit);
      span = hi - lo;
    }
  }
  return lower ? lo - lim < kAtLimitFraction * span : lim - hi < kAtLimitFraction * span;
}

}  // namespace

bool at_lower_limit(const ParStat& q, double parmin, StepSpace sp) { return near_limit(q, parmin, true, sp); }

bool at_upper_limit(const ParStat& q, double parmax, StepSpace sp) { return near_limit(q, parmax, false, sp); }

LimitSides at_limits(const FitSetup& s, const ParStat& q) {
  LimitSides r;
  r.limits = kept_limits(s, q.ip);
  const StepSpace sp = step_space(s.p.logpar(q.ip));
  r.lower = at_lower_limit(q, r.limits.lo, sp);
  r.upper = at_upper_limit(q, r.limits.hi, sp);
  return r;
}

// ---------------------------------------------------------------- estimators

namespace chainstat {

namespace {

// The smallest length >= n whose only prime factors are 2, 3 and 5. FFTW's scalar
// codelets run such lengths faster than the power of two at or above them, whose long
// power-of-two strides keep meeting in the same cache sets.
std::size_t smooth_at_least(std::size_t n) {
  std::size_t best = 1;
  while (best < n) best <<= 1;
  for (std::size_t p5 = 1; p5 < best; p5 *= 5)
    for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
      std::size_t len = p35;
      while (len < n) len <<= 1;
      best = std::min(best, len);
    }
  return best;
}

// One transform length of FFTW: its forward and backward in-place plans on the
// caller's complex array, made once (FFTW_ESTIMATE: the planner picks from its model
// and touches no array) and run for every pair of series. FFTW_NO_SIMD keeps the planner to its
// scalar codelets, which are the same on every x86-64 processor, so tau_int does not
// change in its last bits from one machine to the next.
//
// Two real series go through one complex transform: z = x + i y has the spectrum Z,
// and X(k) = (Z(k) + conj Z(-k)) / 2, Y(k) = (Z(k) - conj Z(-k)) / 2i. The inverse
// transform of |X|^2 + i |Y|^2 holds x's autocovariance in its real parts and y's in
// its imaginary parts. Each series is centred and scaled to unit sum of squares
// first, so the rounding of one stays at the rounding level of the other.
class Length {
 public:
  // z: at least len numbers, kept by the caller while the length is in use.
  Length(std::size_t len, fftw_complex* z) : len_(len), z_(z) {
    const int n = static_cast<int>(len);
    constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;
    fwd_ = fftw_plan_dft_1d(n, z_, z_, FFTW_FORWARD, kFlags);
    inv_ = fftw_plan_dft_1d(n, z_, z_, FFTW_BACKWARD, kFlags);
    if (fwd_ == nullptr || inv_ == nullptr) {
      release();
      throw std::bad_alloc();
    }
  }
  ~Length() { release(); }
  Length(const Length&) = delete;
  Length& operator=(const Length&) = delete;

  std::size_t size() const { return len_; }

  // The autocovariances of x and of y (of x's size; empty for none), each up to a
  // positive factor, zero-padded to the length (>= x.size()): lags up to size() -
  // x.size() are free of wrap-around. x's stand at re(t), y's at im(t). A series
  // without spread has none: x_ok or y_ok false, and its parts are zero.
  void pair(std::span<const double> x, std::span<const double> y, bool& x_ok, bool& y_ok) {
    for (std::size_t i = 0; i < len_; ++i) z_[i][0] = z_[i][1] = 0.0;
    x_ok = centre(x, 0);
    y_ok = !y.empty() && centre(y, 1);
    fftw_execute(fwd_);
    for (std::size_t k = 0; k <= len_ / 2; ++k) {
      const std::size_t j = k == 0 ? 0 : len_ - k;  // -k
      const double ar = z_[k][0] + z_[j][0], ai = z_[k][1] - z_[j][1];
      const double br = z_[k][0] - z_[j][0], bi = z_[k][1] + z_[j][1];
      const double px = 0.25 * (ar * ar + ai * ai), py = 0.25 * (br * br + bi * bi);
      z_[k][0] = z_[j][0] = px;
      z_[k][1] = z_[j][1] = py;
    }
    fftw_execute(inv_);  // unscaled: len_ times the autocovariances
  }
  double re(std::size_t t) const { return z_[t][0]; }
  double im(std::size_t t) const { return z_[t][1]; }

 private:
  // Writes x centred and scaled to unit sum of squares into part `part` of z; false
  // (writing nothing) when x has no spread.
  bool centre(std::span<const double> x, int part) {
    const double m = mean_of(x);
    const double ss = ss_of(x, m);
    if (!(ss > 0.0) || !std::isfinite(ss)) return false;
    const double f = 1.0 / std::sqrt(ss);
    for (std::size_t i = 0; i < x.size(); ++i) z_[i][part] = (x[i] - m) * f;
    return true;
  }

  void release() {
    if (inv_ != nullptr) fftw_destroy_plan(inv_);
    if (fwd_ != nullptr) fftw_destroy_plan(fwd_);
  }

  std::size_t len_;
  fftw_complex* z_;
  fftw_plan fwd_ = nullptr, inv_ = nullptr;
};

// The transform length that holds every lag of n values.
std::size_t full_length(std::size_t n) { return smooth_at_least(2 * n); }

// The transform lengths in use for series of up to n values, each made when first
// needed and kept for the next series, all on one array of full_length(n) numbers:
// the longer transform reuses the pages the shorter one has written.
class Acf {
 public:
  explicit Acf(std::size_t n) : capacity_(full_length(n)), z_(fftw_alloc_complex(capacity_)) {
    if (z_ == nullptr) throw std::bad_alloc();
  }
  ~Acf() {
    lengths_.clear();  // the plans before their array
    fftw_free(z_);
  }
  Acf(const Acf&) = delete;
  Acf& operator=(const Acf&) = delete;

  Length& length(std::size_t len) {
    assert(len <= capacity_);
    for (const auto& l : lengths_)
      if (l->size() == len) return *l;
    return *lengths_.emplace_back(std::make_unique<Length>(len, z_));
  }

 private:
  std::size_t capacity_;
  fftw_complex* z_;
  std::vector<std::unique_ptr<Length>> lengths_;
};

// Sokal's window on rho(t) = c(t) / c(0), t = 1..last: tau, and whether the window
// closed at or before `last`.
template <class C>
double sokal(C c, std::size_t last, double win, bool& closed) {
  closed = false;
  const double c0 = c(0);
  if (!(c0 > 0.0)) return kNaN;
  double tau = 1.0;
  for (std::size_t m = 1; m <= last; ++m) {
    tau += 2.0 * (c(m) / c0);
    if (static_cast<double>(m) >= win * tau) {
      closed = true;
      return tau;
    }
  }
  return tau;
}

// tau_int of x and (when y is not empty) of y, a series of the same size. A transform a
// little longer than the series holds the first lags exactly; only when a window stays
// open beyond them is the pair transformed again at a length that holds every lag,
// and a window that had closed keeps its tau. NaN for a series without spread.
void tau_pair(std::span<const double> x, std::span<const double> y, double win, Acf& acf, double& tx,
              double& ty) {
  const std::size_t n = x.size();
  tx = ty = kNaN;
  if (n < 2) return;
  bool x_done = false, y_done = y.empty();
  for (std::size_t len : {smooth_at_least(n + n / 4), full_length(n)}) {
    Length& l = acf.length(len);
    bool x_ok = false, y_ok = false;
    l.pair(x, y, x_ok, y_ok);
    const std::size_t exact = std::min(len - n, n - 1);
    const bool last = exact == n - 1;
    if (!x_done) {
      bool closed = false;
      tx = x_ok ? sokal([&l](std::size_t t) { return l.re(t); }, exact, win, closed) : kNaN;
      x_done = closed || !x_ok || last;
    }
    if (!y_done) {
      bool closed = false;
      ty = y_ok ? sokal([&l](std::size_t t) { return l.im(t); }, exact, win, closed) : kNaN;
      y_done = closed || !y_ok || last;
    }
    if (x_done && y_done) break;
  }
}

}  // namespace

std::vector<double> autocorrelation(std::span<const double> x) {
  const std::size_t n = x.size();
  if (n < 2) return {};
  Acf acf(n);
  Length& l = acf.length(full_length(n));
  bool ok = false, unused = false;
  l.pair(x, {}, ok, unused);
  if (!ok || !(l.re(0) > 0.0)) return {};
  std::vector<double> rho(n);
  for (std::size_t t = 0; t < n; ++t) rho[t] = l.re(t) / l.re(0);
  return rho;
}

double tau_int(std::span<const double> x, double c) {
  Acf acf(x.size());
  double tau = kNaN, unused = kNaN;
  tau_pair(x, {}, c, acf, tau, unused);
  return tau;
}
double split_rhat(std::span<const double> x) {
  const std::size_t n = x.size() / 4;
  if (n < 2) return kNaN;
  const std::size_t skip = x.size() - 4 * n;
  std::array<double, 4> means{}, vars{};
  for (std::size_t s = 0; s < 4; ++s) {
    const auto seg = x.subspan(skip + s * n, n);
    means[s] = mean_of(seg);
    vars[s] = ss_of(seg, means[s]) / static_cast<double>(n - 1);
  }
  const double w = mean_of(vars);
  if (!(w > 0.0)) return kNaN;
  const double b_over_n = ss_of(means, mean_of(means)) / 3.0;
  const double nn = static_cast<double>(n);
  return std::sqrt(((nn - 1.0) / nn * w + b_over_n) / w);
}

double quantile(std::span<const double> sorted, double q) {
  if (sorted.empty()) return kNaN;
  const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

}  // namespace chainstat

// ---------------------------------------------------------------- the accumulator

void ChainStats::start(std::span<const int> ip, int planned, std::size_t capacity) {
  ip_.assign(ip.begin(), ip.end());
  const std::size_t nfit = ip_.size();
  planned_ = std::max(0, planned);
  burnin_ = static_cast<int>(kBurnFraction * planned_);
  last_ = 0;
  cur_.assign(nfit, 0.0);
  wsum_.assign(nfit, 0.0);
  mean_.assign(nfit, 0.0);
  m2_.assign(nfit, 0.0);
  since_.assign(nfit, 0);
  if (capacity == 0) {
    capacity = kStoreRows;
    while (capacity > 2 && capacity * nfit > kStoreDoubles) capacity /= 2;
  }
  // A shorter chain never fills more rows than it has cycles, so it never thins.
  capacity = std::min(capacity, static_cast<std::size_t>(planned_) + 2);
  capacity_ = std::max<std::size_t>(2, capacity & ~std::size_t{1});  // even, so halving is exact
  // Rows are written before they are read: fresh memory, untouched until then.
  store_ = Store(capacity_ * nfit);
  misfit_ = Store(capacity_);
  rows_ = 0;
  thin_ = 1;
  tick_ = 0;
}

// West's weighted update: the value held since `since_` closes with its cycles.
void ChainStats::change(std::size_t k, double v, int c) {
  const double w = c - since_[k];
  wsum_[k] += w;
  const double d = cur_[k] - mean_[k];
  mean_[k] += d * w / wsum_[k];
  m2_[k] += w * d * (cur_[k] - mean_[k]);
  cur_[k] = v;
  since_[k] = c;
}

void ChainStats::store_row(const Values& par, double misfit) {
  tick_ = 0;
  const std::size_t nfit = ip_.size();
  double* row = store_.data() + rows_ * nfit;
  for (std::size_t k = 0; k < nfit; ++k) row[k] = par(ip_[k]);
  misfit_[rows_] = misfit;
  if (++rows_ < capacity_) return;
  // Full: keep the rows of cycles that are multiples of twice the thinning.
  for (std::size_t r = 0; r < capacity_ / 2; ++r) {
    std::copy_n(store_.data() + (2 * r + 1) * nfit, nfit, store_.data() + r * nfit);
    misfit_[r] = misfit_[2 * r + 1];
  }
  rows_ = capacity_ / 2;
  thin_ *= 2;
}

int ChainStats::burnin() const {
  if (last_ > burnin_) return burnin_;
  return static_cast<int>(kBurnFraction * last_);
}

std::size_t ChainStats::rows_used() const {
  const std::size_t first = static_cast<std::size_t>(burnin() / thin_);
  return rows_ > first ? rows_ - first : 0;
}

std::vector<ParStat> ChainStats::analyse() const {
  const std::size_t nfit = ip_.size();
  const std::size_t n = rows_used();
  const std::size_t first = rows_ - n;
  const bool weighted = last_ > burnin_;
  std::vector<ParStat> out(nfit);
  // A column and the next one; the transforms of every parameter share their plans and
  // buffers, and take the parameters two at a time.
  std::vector<double> col(n), next(n);
  chainstat::Acf acf(n);
  double tau = kNaN, tau_next = kNaN;
  for (std::size_t k = 0; k < nfit; ++k) {
    ParStat& p = out[k];
    p.ip = ip_[k];
    if (k % 2 == 0) {
      for (std::size_t r = 0; r < n; ++r) col[r] = store_[(first + r) * nfit + k];
      const bool two = k + 1 < nfit;
      if (two)
        for (std::size_t r = 0; r < n; ++r) next[r] = store_[(first + r) * nfit + k + 1];
      chainstat::tau_pair(col, two ? std::span<const double>(next) : std::span<const double>(), kSokalWindow, acf,
                          tau, tau_next);
    } else {
      col.swap(next);
      tau = tau_next;
    }
    if (weighted) {
      // The value held at the last cycle counts up to it.
      const double w = static_cast<double>(last_) + 1.0 - since_[k];
      const double wsum = wsum_[k] + w;
      const double d = cur_[k] - mean_[k];
      p.mean = mean_[k] + d * w / wsum;
      // Rounding can leave the sum a hair below zero for a value that never changed.
      p.sd = std::sqrt(std::max(0.0, (m2_[k] + w * d * (cur_[k] - p.mean)) / wsum));
    } else if (n > 0) {
      // The chain stopped inside the planned burn-in: the store is all there is.
      p.mean = mean_of(col);
      p.sd = n > 1 ? std::sqrt(ss_of(col, p.mean) / static_cast<double>(n - 1)) : 0.0;
    } else {
      p.mean = p.sd = kNaN;
    }
    p.rhat = chainstat::split_rhat(col);
    quantiles_of(col, p.q);  // reorders the column: its last use
    p.tau = tau * thin_;
    p.ess = cycles_used() / p.tau;
  }
  return out;
}

bool ChainStats::quantiles(int ip, std::array<double, 5>& q) const {
  const auto it = std::find(ip_.begin(), ip_.end(), ip);
  const std::size_t n = rows_used();
  if (it == ip_.end() || n == 0) return false;
  const std::size_t nfit = ip_.size(), k = static_cast<std::size_t>(it - ip_.begin()), first = rows_ - n;
  std::vector<double> col(n);
  for (std::size_t r = 0; r < n; ++r) col[r] = store_[(first + r) * nfit + k];
  quantiles_of(col, q);
  return true;
}

// ---------------------------------------------------------------- the run-state hooks

namespace {

// A number in at most 6 significant digits, for the sentences of the warnings
// (10.1 and not 10.100000000000001; NaN as NaN).
std::string num(double x) {
  if (std::isnan(x)) return "NaN";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

// x > 0 rounded down to 3 significant digits, for a limit that must not be passed.
std::string num_down(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return num(x);
  const double p = std::pow(10.0, std::floor(std::log10(x)) - 2.0);
  return num(std::floor(x / p * (1.0 + 1e-12)) * p);
}

// One free-format line of text (a leading blank, as every screen message).
void say(std::ostream& out, const std::string& text) { rec::write_free(out, {text}); }

}  // namespace

void chainstat_start(RunPosterior& st, Platform& pf) {
  const FitSetup& s = st.setup;
  const ParameterTable& p = s.p;
  st.hist.reserve_parameters(s.npar);  // histograms for every parameter of the fit
  std::array<int, kMaxPar> ip{};
  int nfit = 0;
  for (int k = 1; k <= p.nparfit && k <= kMaxPar; ++k) ip[static_cast<std::size_t>(nfit++)] = p.parfit(k);
  st.stats.start(std::span<const int>(ip.data(), static_cast<std::size_t>(nfit)), s.ncycles);

  if (s.gparflag == 0) return;
  // A histogram has kNBins bins of incgg from parmin; a value beyond is dropped. The
  // incgpar that would cover the limits makes kNBins bins as wide as the range. Par
  // files often make the bins end exactly at parmax (only a value of exactly parmax
  // then falls out): that is taken as covered. Bins that stop short of a wide limit
  // lose nothing while the chain stays inside them, which is how most fits run (and
  // the end of the run counts what was dropped): the start warns only when the
  // chain's first value already lies beyond the bins.
  std::ostream& screen = pf.term.out();
  for (int k = 1; k <= p.nparfit && k <= kMaxPar; ++k) {
    const int i = p.parfit(k);
    if (!(p.move(i) > 0.0) || !(p.incgg(i) > 0.0)) continue;
    const double range = p.parmax(i) - p.parmin(i);
    if (!(range / p.incgg(i) > kNBins * (1.0 + 1e-9))) continue;
    const double top = p.parmin(i) + kNBins * p.incgg(i);
    if (!(p.par(i) >= top)) continue;
    const double need = s.incgpar * kNBins * p.incgg(i) / range;
    say(screen, "WARNING: the histogram of " + std::string(p.namepar(i).trimmed()) + " covers " +
                    num(p.parmin(i)) + " to " + num(top) + " only, not its limits " + num(p.parmin(i)) +
                    " to " + num(p.parmax(i)) + ", and the chain starts beyond it at " + num(p.par(i)) +
                    "; incgpar <= " + num_down(need) + " would cover them");
  }
}

int chainstat_decimals(const ParStat& p) {
  int d = kChainstatDecimals;
  const std::array<double, 6> values = {p.mean, p.q[0], p.q[1], p.q[2], p.q[3], p.q[4]};
  for (double v : values) {
    if (!std::isfinite(v) || v == 0.0) continue;
    int need = kChainstatDecimals;
    if (p.sd > 0.0 && std::isfinite(p.sd)) {
      // The last digit of v * 10^-e with D decimals stands for 10^(e - D); it must not
      // exceed sd / 100.
      const double e = std::floor(std::log10(std::fabs(v)));
      need = static_cast<int>(e - std::floor(std::log10(p.sd / 100.0)));
    } else if (p.sd == 0.0) {
      // No spread: the value is known exactly, so all its digits are written.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
      const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
      const std::size_t mant = t.find('e');
      const std::string_view m = t.substr(0, mant);
      need = static_cast<int>(m.size()) - (m[0] == '-' ? 1 : 0) - 1 - (m.find('.') != std::string_view::npos ? 1 : 0);
    }
    d = std::max(d, need);
  }
  return std::min(d, kChainstatMaxDecimals);
}

void write_chainstat(std::ostream& out, const ChainStats& s, std::span<const ParStat> stats,
                     const Table1<Text<15>, 1, kMaxPar>& names, std::string_view extra) {
  static const rec::Format kHeader("(a15,7a15,2a12,a10)");
  static const rec::Format kLine("(a15,7es15.6,2es12.4,f10.4)");
  const int burn = s.burnin();
  const std::string basis = s.last() > s.planned_burnin() ? " of the " + std::to_string(s.planned()) + " asked for"
                                                          : " of the cycles run (the chain stopped early)";
  out << "# every-cycle statistics of the chain: cycles " << burn + 1 << " to " << s.last() << "; the first "
      << burn << " (" << num(100 * kBurnFraction) << " %" << basis << ") are left out as burn-in\n";
  out << "# mean and sd weigh every state by the cycles the chain stayed in it; quantiles, tau_int, ESS and Rhat"
      << (s.thin() == 1 ? std::string(" use the state of every cycle (")
                        : " use the state once every " + std::to_string(s.thin()) + " cycles (")
      << s.rows_used() << " states; at most "
      << s.capacity() << " are kept, thinning doubles when full)\n";
  out << "# tau_int in cycles: Sokal's automated window (c = " << num(kSokalWindow)
      << ") on the FFT autocorrelation, resolved down to the thinning interval (a tau_int near it is an"
      << " upper bound, its ESS a lower bound); ESS = cycles / tau_int; Rhat: split-Rhat of four segments\n";
  if (!extra.empty()) out << extra << '\n';
  rec::write(out, kHeader,
             {"#name          ", "mean", "sd", "q2.5", "q16", "q50", "q84", "q97.5", "tau_int", "ESS", "Rhat"});
  for (const ParStat& p : stats) {
    const int d = chainstat_decimals(p);
    if (d == kChainstatDecimals) {
      rec::write(out, kLine,
                 {names(p.ip), p.mean, p.sd, p.q[0], p.q[1], p.q[2], p.q[3], p.q[4], p.tau, p.ess, p.rhat});
      continue;
    }
    // A parameter whose mean is large against its spread: the mean and the quantiles
    // in as many digits as a hundredth of the sd needs, their fields wider by as much.
    const std::string v = "es" + std::to_string(d + 9) + "." + std::to_string(d);
    const std::string descriptor = "(a15," + v + ",es15.6,5" + v + ",2es12.4,f10.4)";
    const rec::Format wide(descriptor);
    rec::write(out, wide,
               {names(p.ip), p.mean, p.sd, p.q[0], p.q[1], p.q[2], p.q[3], p.q[4], p.tau, p.ess, p.rhat});
  }
}

std::vector<ParStat> chainstat_report(RunPosterior& st, Platform& pf) {
  return chainstat_report(st, pf, st.stats.analyse());
}

std::vector<ParStat> chainstat_report(RunPosterior& st, Platform& pf, std::vector<ParStat> stats) {
  const ChainStats& s = st.stats;
  const ParameterTable& p = st.setup.p;
  std::ostream& screen = pf.term.out();
  const std::string name = chainstat_file_name(st.folder);
  {
    std::ofstream out(name);
    if (!st.provenance.empty()) out << "# " << st.provenance << "\n";
    write_chainstat(out, s, stats, p.namepar, evidence_header_line(st.evidence));
    close_checked(out, name);
  }
  {
    // The same figures for pipelines: plain CSV, one header row, every digit.
    const std::string csv_name = chainstat_csv_name(st.folder);
    std::ofstream csv(csv_name);
    csv << "name,ip,mean,sd,q2.5,q16,q50,q84,q97.5,tau_int,ESS,Rhat\n";
    for (const ParStat& q : stats) {
      csv << p.namepar(q.ip).trimmed() << ',' << q.ip;
      for (double v : {q.mean, q.sd, q.q[0], q.q[1], q.q[2], q.q[3], q.q[4], q.tau, q.ess, q.rhat}) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
        csv << ',' << std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
      }
      csv << '\n';
    }
    close_checked(csv, csv_name);
  }
  // The screen gets the 80-column result block at the end of the run instead of
  // this wide table.

  // One warning, for the parameter that needs the longest run: ESS >= kMinEss after
  // the burn-in and kMinTaus autocorrelation times in all.
  const ParStat* worst = nullptr;
  const ParStat* stuck = nullptr;
  for (const ParStat& q : stats) {
    if (std::isnan(q.tau)) {
      if (stuck == nullptr) stuck = &q;
      continue;
    }
    if (q.ess < kMinEss || s.last() < kMinTaus * q.tau)
      if (worst == nullptr || q.tau > worst->tau) worst = &q;
  }
  const auto name_of = [&](const ParStat& q) { return std::string(p.namepar(q.ip).trimmed()); };
  if (s.cycles_used() > 0 && stuck != nullptr) {
    say(screen, "WARNING: " + name_of(*stuck) +
                    " did not change after the burn-in: its statistics say nothing; run longer or change its step");
  } else if (worst != nullptr) {
    const double safety = kTauSafety * (s.last() < kMinTaus * worst->tau ? 2.0 : 1.0);
    const double need = std::max(kMinEss / (1.0 - kBurnFraction), kMinTaus) * worst->tau * safety;
    std::string hint = "";
    if (!correlated_mode(st.setup)) hint = "; correlated steps (varpar 2) usually need far fewer";
    say(screen, "WARNING: chain too short for " + name_of(*worst) + ": ESS " + num(worst->ess) + ", tau_int " +
                    num(worst->tau) + " cycles; a run of about " +
                    std::to_string(static_cast<long long>(std::ceil(need))) +
                    " cycles would be needed (an estimate: tau_int measured on a short chain comes out too small)" +
                    hint);
  }

  // The verdict in one line: every fitted parameter with ESS >= kMinEss and split-R-hat
  // <= kMaxRhat, or the parameter that falls shortest.
  {
    const ParStat* short_ess = nullptr;
    const ParStat* high_rhat = nullptr;
    int failing = 0;
    for (const ParStat& q : stats) {
      const bool ess_ok = q.ess >= kMinEss;  // false for NaN
      const bool rhat_ok = q.rhat <= kMaxRhat;
      if (ess_ok && rhat_ok) continue;
      ++failing;
      if (!ess_ok && (short_ess == nullptr || !(q.ess >= short_ess->ess))) short_ess = &q;
      if (!rhat_ok && (high_rhat == nullptr || !(q.rhat <= high_rhat->rhat))) high_rhat = &q;
    }
    const std::string limits = "ESS >= " + num(kMinEss) + " and split-Rhat <= " + num(kMaxRhat);
    if (stats.empty() || s.cycles_used() <= 0) {
      say(screen, "NOT CONVERGED: no cycle after the burn-in to judge by");
    } else if (failing == 0) {
      say(screen, "Converged: every fitted parameter has " + limits);
    } else {
      const ParStat& q = short_ess != nullptr ? *short_ess : *high_rhat;
      std::string why = "ESS " + num(q.ess) + ", split-Rhat " + num(q.rhat);
      std::string more = failing > 1 ? " (and " + std::to_string(failing - 1) + " other parameter" +
                                           (failing > 2 ? "s" : "") + ")"
                                     : "";
      say(screen, "NOT CONVERGED: " + name_of(q) + " has " + why + more + "; every fitted parameter needs " + limits);
    }
  }

  // A posterior that piles up against a limit is shaped by the limit, not by the
  // data: its mean, sd and quantiles are not an estimate and its error bar is not one.
  for (const ParStat& q : stats) {
    const std::string name(p.namepar(q.ip).trimmed());
    // Judged in the space the step kind moves in, against the limits the value keeps.
    const StepSpace sp = step_space(p.logpar(q.ip));
    const char* in = sp == StepSpace::log10 ? " (in log10)" : (sp == StepSpace::ln ? " (in ln)" : "");
    const std::string interval = num(100.0 * kAtLimitFraction) + " % of its 95 % interval" + in + " (" +
                                 num(q.q[0]) + " to " + num(q.q[4]) + ")";
    const LimitSides at = at_limits(st.setup, q);
    if (at.lower) {
      say(screen, "WARNING: " + name + " is at its lower limit " + num(at.limits.lo) +
                      ": the 2.5 % quantile of its posterior lies closer to it than " + interval +
                      "; the limit, not the data, bounds this parameter");
    }
    if (at.upper) {
      say(screen, "WARNING: " + name + " is at its upper limit " + num(at.limits.hi) +
                      ": the 97.5 % quantile of its posterior lies closer to it than " + interval +
                      "; the limit, not the data, bounds this parameter");
    }
  }

  // The values each histogram dropped: offered (ngpar) but outside its bins.
  if (st.setup.gparflag == 0) return stats;
  const PosteriorHistograms& h = st.hist;
  for (int i = 1; i <= st.setup.npar; ++i) {
    if (!(p.move(i) > 0.0)) continue;
    // Entries lie between the least and the greatest bin the chain filled.
    long long kept = 0;
    for (int b = std::max(1, h.minigpar(i)); b <= std::min(kNBins, h.maxigpar(i)); ++b) kept += h.gpar(i, b);
    const long long dropped = h.ngpar(i) - kept;
    if (dropped > 0) {
      say(screen, "WARNING: the histogram of " + std::string(p.namepar(i).trimmed()) + " dropped " +
                      std::to_string(dropped) + " of " + std::to_string(h.ngpar(i)) + " values (it covers " +
                      num(p.parmin(i)) + " to " + num(p.parmin(i) + kNBins * p.incgg(i)) + ")");
    }
  }
  return stats;
}

}  // namespace zarpel
