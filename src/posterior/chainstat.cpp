// Every-cycle statistics of the chain, its convergence diagnostics, the histogram
// range warnings and chainstat.dat.
#include "posterior/chainstat.h"
#include "posterior/butterflies.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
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

// ---------------------------------------------------------------- estimators

namespace chainstat {

// ---- The transform: radix 2 on separate real and imaginary arrays, so that the
// butterflies of a stage run as vector operations. The forward pass (decimation in
// frequency) takes the values in their order and leaves the transform in bit-reversed
// order; the backward pass (decimation in time) takes bit-reversed values and leaves
// its transform in order. An autocorrelation goes forward, squares the spectrum where
// it lies and comes back, so it never reorders. Each stage of length len reads its
// twiddles exp(-2 pi i k / len) from a table of its own at [len/2 + k], computed once
// per length from exact cosines and sines of one octant.
class Transform {
 public:
  // Prepares the lengths up to n (a power of two) with its twiddles in `tables`
  // (2n numbers, kept by the caller): the twiddles of a stage do not depend on the
  // length.
  void size(std::size_t n, double* tables) {
    n_ = n;
    wr_ = tables;
    wi_ = tables + n;
    if (n < 2) return;
    // The top stage: exp(-2 pi i k / n), k < n/2, by the symmetries of one octant.
    const std::size_t h = n / 2, q = n / 4, o = n / 8;
    double* cr = wr_ + h;
    double* ci = wi_ + h;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    const std::size_t exact = n < 8 ? h - 1 : o;
    for (std::size_t k = 0; k <= exact; ++k) {
      cr[k] = std::cos(step * static_cast<double>(k));
      ci[k] = -std::sin(step * static_cast<double>(k));
    }
    if (n >= 8) {
      for (std::size_t k = o + 1; k <= q; ++k) {  // cos t = sin(pi/2 - t)
        cr[k] = -ci[q - k];
        ci[k] = -cr[q - k];
      }
      for (std::size_t k = q + 1; k < h; ++k) {  // cos t = -cos(pi - t), sin t = sin(pi - t)
        cr[k] = -cr[h - k];
        ci[k] = ci[h - k];
      }
    }
    // Every smaller stage takes every other twiddle of the next larger one.
    for (std::size_t len = h; len >= 2; len /= 2)
      for (std::size_t k = 0; k < len / 2; ++k) {
        wr_[len / 2 + k] = wr_[len + 2 * k];
        wi_[len / 2 + k] = wi_[len + 2 * k];
      }
  }

  // The forward transform of length n <= size() of (re, im), left in bit-reversed order.
  void forward(double* re, double* im, std::size_t n) const {
    for (std::size_t half = n / 2; half >= 1; half >>= 1) butterflies::dif(re, im, n, half, wr_ + half, wi_ + half);
  }

  // The forward transform of length n of bit-reversed (re, im), left in order. The
  // unscaled inverse transform is the same pass with the two arrays exchanged.
  void backward(double* re, double* im, std::size_t n) const {
    for (std::size_t half = 1; half < n; half <<= 1) butterflies::dit(re, im, n, half, wr_ + half, wi_ + half);
  }

  std::size_t size() const { return n_; }

 private:
  std::size_t n_ = 0;
  double* wr_ = nullptr;
  double* wi_ = nullptr;
};

namespace {

std::size_t pow2_at_least(std::size_t n) {
  std::size_t len = 1;
  while (len < n) len <<= 1;
  return len;
}

// Workspace of the autocorrelations, reused from one parameter to the next: a space
// per transform length in use, each one mapping with the twiddles and the two arrays
// of the transform (the first space also the caller's `extra` numbers). The longer
// length is prepared only when a window needs it, so a run whose windows all close
// early never writes its pages.
struct Acf {
  double* re = nullptr;  // the arrays of the last pair()
  double* im = nullptr;

  // The first space: transforms up to length n (a power of two) and `extra` numbers.
  void prepare(std::size_t n, std::size_t extra = 0) { spaces_[0].prepare(n, extra); }
  double* extra() { return spaces_[0].extra; }

  // Autocovariances of two series at once, one as the real part and one as the
  // imaginary part of a transform of length len (prepared; len >= n, and the lags up
  // to len - n are free of wrap-around): re[t] of x, im[t] of y, each up to a positive
  // factor. y may be null. Each series is centred and scaled to unit sum of squares
  // first: the rounding of one series then stays at the rounding level of the other.
  // false for x or y (when given) without spread.
  bool pair(std::span<const double> x, const double* y, std::size_t len) {
    const std::size_t n = x.size();
    const Transform& t = space(len);
    std::fill_n(re, len, 0.0);
    std::fill_n(im, len, 0.0);
    if (!centre(x, re)) return false;
    if (y != nullptr && !centre(std::span<const double>(y, n), im)) return false;
    t.forward(re, im, len);
    // The two spectra from Z(k) and Z(len - k): X = (Z(k) + conj Z(-k)) / 2 and
    // Y = (Z(k) - conj Z(-k)) / 2i; their powers go back as |X|^2 + i |Y|^2, whose
    // inverse transform is real in x's autocovariance and imaginary in y's.
    // In bit-reversed order Z(0) stands at 0, and the positions [m, 2m) (m = 1, 2, 4,
    // ...) hold the frequencies with the same lowest set bit; -k there is k with the
    // bits above that one flipped, which mirrors the position inside the block. So the
    // pairs are (0, 0) and (p, 3m - 1 - p), walked from both ends of each block.
    const auto both = [this](std::size_t a, std::size_t b) {
      const double ar = re[a] + re[b], ai = im[a] - im[b];
      const double br = re[a] - re[b], bi = im[a] + im[b];
      const double px = 0.25 * (ar * ar + ai * ai), py = 0.25 * (br * br + bi * bi);
      re[a] = re[b] = px;
      im[a] = im[b] = py;
    };
    both(0, 0);
    for (std::size_t m = 1; m < len; m *= 2)
      for (std::size_t a = m, b = 2 * m - 1; a <= b; ++a, --b) both(a, b);
    t.backward(im, re, len);  // the inverse
    return true;
  }

 private:
  struct Space {
    Transform t;
    ZeroedBuffer<double> mem;
    double* extra = nullptr;
    double* re = nullptr;
    double* im = nullptr;
    void prepare(std::size_t n, std::size_t extra_n) {
      mem.reset(extra_n + 4 * n);
      extra = mem.data();
      t.size(n, extra + extra_n);
      re = extra + extra_n + 2 * n;
      im = re + n;
    }
  };

  // The smallest space that holds length len, prepared if there is none.
  const Transform& space(std::size_t len) {
    Space* s = nullptr;
    for (Space& c : spaces_)
      if (c.t.size() >= len && (s == nullptr || c.t.size() < s->t.size())) s = &c;
    if (s == nullptr) {
      s = spaces_[0].t.size() == 0 && spaces_[0].mem.size() == 0 ? &spaces_[0] : &spaces_[1];
      s->prepare(len, 0);
    }
    re = s->re;
    im = s->im;
    return s->t;
  }

  Space spaces_[2];

  static bool centre(std::span<const double> x, double* out) {
    const double m = mean_of(x);
    const double ss = ss_of(x, m);
    if (!(ss > 0.0) || !std::isfinite(ss)) return false;
    const double f = 1.0 / std::sqrt(ss);
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = (x[i] - m) * f;
    return true;
  }
};

// Sokal's window on rho(t) = c[t] / c[0], t = 1..last: tau, and whether the window
// closed at or before `last`.
double sokal(const double* c, std::size_t last, double win, bool& closed) {
  closed = false;
  if (!(c[0] > 0.0)) return kNaN;
  double tau = 1.0;
  for (std::size_t m = 1; m <= last; ++m) {
    tau += 2.0 * (c[m] / c[0]);
    if (static_cast<double>(m) >= win * tau) {
      closed = true;
      return tau;
    }
  }
  return tau;
}

// tau_int of x and (when y is not null) y. A transform a little longer than the series
// holds the first lags exactly; only when a window stays open beyond them is the pair
// transformed again at twice the length, which holds every lag.
void tau_pair(std::span<const double> x, const double* y, double win, Acf& w, double& tx, double& ty) {
  const std::size_t n = x.size();
  tx = ty = kNaN;
  if (n < 2) return;
  if (y != nullptr) {
    // A series without spread has no autocorrelation; the other goes alone.
    const std::span<const double> ys(y, n);
    const bool xs = ss_of(x, mean_of(x)) > 0.0, yss = ss_of(ys, mean_of(ys)) > 0.0;
    if (!xs || !yss) {
      if (xs) tau_pair(x, nullptr, win, w, tx, ty);
      if (yss) tau_pair(ys, nullptr, win, w, ty, tx);
      (xs ? ty : tx) = kNaN;
      return;
    }
  }
  const std::size_t lens[] = {pow2_at_least(n + n / 4), pow2_at_least(2 * n)};
  for (std::size_t len : lens) {
    if (!w.pair(x, y, len)) return;
    const std::size_t exact = std::min(len - n, n - 1);
    bool cx = false, cy = true;
    tx = sokal(w.re, exact, win, cx);
    if (y != nullptr) ty = sokal(w.im, exact, win, cy);
    if (exact == n - 1 || (cx && cy)) return;
  }
}

}  // namespace

void fft(std::span<std::complex<double>> a, bool inverse) {
  const std::size_t n = a.size();
  if (n < 2) return;
  Transform t;
  std::vector<double> tables(2 * n), re(n), im(n);
  t.size(n, tables.data());
  for (std::size_t i = 0; i < n; ++i) re[i] = a[i].real(), im[i] = a[i].imag();
  if (inverse)
    t.forward(im.data(), re.data(), n);
  else
    t.forward(re.data(), im.data(), n);
  for (std::size_t i = 0, j = 0; i < n; ++i) {  // value k stands at the bit reversal of k
    a[i] = {re[j], im[j]};
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
  }
}

std::vector<double> autocorrelation(std::span<const double> x) {
  const std::size_t n = x.size();
  if (n < 2) return {};
  Acf w;
  const std::size_t len = pow2_at_least(2 * n);
  w.prepare(len);
  if (!w.pair(x, nullptr, len)) return {};
  const double c0 = w.re[0];
  if (!(c0 > 0.0)) return {};
  std::vector<double> rho(n);
  for (std::size_t t = 0; t < n; ++t) rho[t] = w.re[t] / c0;
  return rho;
}

double tau_int(std::span<const double> x, double c) {
  Acf w;
  double tx, ty;
  tau_pair(x, nullptr, c, w, tx, ty);
  return tx;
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
  if (capacity == 0) capacity = nfit > static_cast<std::size_t>(kStoreWideFit) ? kStoreRows / 2 : kStoreRows;
  // A shorter chain never fills more rows than it has cycles, so it never thins.
  capacity = std::min(capacity, static_cast<std::size_t>(planned_) + 2);
  capacity_ = std::max<std::size_t>(2, capacity & ~std::size_t{1});  // even, so halving is exact
  store_.reset(capacity_ * nfit);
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

void ChainStats::store_row(const Values& par) {
  tick_ = 0;
  const std::size_t nfit = ip_.size();
  double* row = store_.data() + rows_ * nfit;
  for (std::size_t k = 0; k < nfit; ++k) row[k] = par(ip_[k]);
  if (++rows_ < capacity_) return;
  // Full: keep the rows of cycles that are multiples of twice the thinning.
  for (std::size_t r = 0; r < capacity_ / 2; ++r)
    std::copy_n(store_.data() + (2 * r + 1) * nfit, nfit, store_.data() + r * nfit);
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
  // One mapping for the first transforms and three columns: a column, the next one,
  // and a sorted copy.
  chainstat::Acf acf;
  acf.prepare(chainstat::pow2_at_least(n + n / 4), 3 * n);
  double* work = acf.extra();
  const std::span<double> col(work, n), next(work + n, n), sorted(work + 2 * n, n);
  const auto column = [&](std::size_t k, std::span<double> c) {
    for (std::size_t r = 0; r < n; ++r) c[r] = store_[(first + r) * nfit + k];
  };
  // The autocorrelation times come two parameters to a transform.
  double tau = kNaN, tau_next = kNaN;
  for (std::size_t k = 0; k < nfit; ++k) {
    ParStat& p = out[k];
    p.ip = ip_[k];
    column(k, col);
    if (k % 2 == 0) {
      const bool two = k + 1 < nfit;
      if (two) column(k + 1, next);
      chainstat::tau_pair(col, two ? next.data() : nullptr, kSokalWindow, acf, tau, tau_next);
    } else {
      tau = tau_next;
    }
    if (weighted) {
      // The value held at the last cycle counts up to it.
      const double w = last_ + 1 - since_[k];
      const double wsum = wsum_[k] + w;
      const double d = cur_[k] - mean_[k];
      p.mean = mean_[k] + d * w / wsum;
      p.sd = std::sqrt((m2_[k] + w * d * (cur_[k] - p.mean)) / wsum);
    } else if (n > 0) {
      // The chain stopped inside the planned burn-in: the store is all there is.
      p.mean = mean_of(col);
      p.sd = n > 1 ? std::sqrt(ss_of(col, p.mean) / static_cast<double>(n - 1)) : 0.0;
    } else {
      p.mean = p.sd = kNaN;
    }
    std::copy(col.begin(), col.end(), sorted.begin());
    quantiles_of(sorted, p.q);
    p.tau = tau * thin_;
    p.ess = cycles_used() / p.tau;
    p.rhat = chainstat::split_rhat(col);
  }
  return out;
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
  std::array<int, kMaxPar> ip{};
  int nfit = 0;
  for (int k = 1; k <= p.nparfit && k <= kMaxPar; ++k) ip[static_cast<std::size_t>(nfit++)] = p.parfit(k);
  st.stats.start(std::span<const int>(ip.data(), static_cast<std::size_t>(nfit)), s.ncycles);

  if (s.gparflag == 0) return;
  // A histogram has kNBins bins of incgg from parmin; a value beyond is dropped. The
  // incgpar that would cover the limits makes kNBins bins as wide as the range. Par
  // files often make the bins end exactly at parmax (only a value of exactly parmax
  // then falls out): that is taken as covered.
  std::ostream& screen = pf.term.out();
  for (int k = 1; k <= p.nparfit && k <= kMaxPar; ++k) {
    const int i = p.parfit(k);
    if (!(p.move(i) > 0.0) || !(p.incgg(i) > 0.0)) continue;
    const double range = p.parmax(i) - p.parmin(i);
    if (!(range / p.incgg(i) > kNBins * (1.0 + 1e-9))) continue;
    const double top = p.parmin(i) + kNBins * p.incgg(i);
    const double need = s.incgpar * kNBins * p.incgg(i) / range;
    say(screen, "WARNING: the histogram of " + std::string(p.namepar(i).trimmed()) + " covers " +
                    num(p.parmin(i)) + " to " + num(top) + " only, not its limits " + num(p.parmin(i)) +
                    " to " + num(p.parmax(i)) + "; incgpar <= " + num_down(need) + " would cover them");
  }
}

void write_chainstat(std::ostream& out, const ChainStats& s, std::span<const ParStat> stats,
                     const Table1<Text<15>, 1, kMaxPar>& names) {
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
  rec::write(out, kHeader,
             {"#name          ", "mean", "sd", "q2.5", "q16", "q50", "q84", "q97.5", "tau_int", "ESS", "Rhat"});
  for (const ParStat& p : stats) {
    rec::write(out, kLine,
               {names(p.ip), p.mean, p.sd, p.q[0], p.q[1], p.q[2], p.q[3], p.q[4], p.tau, p.ess, p.rhat});
  }
}

std::vector<ParStat> chainstat_report(RunPosterior& st, Platform& pf) {
  const ChainStats& s = st.stats;
  const ParameterTable& p = st.setup.p;
  std::ostream& screen = pf.term.out();
  const std::vector<ParStat> stats = s.analyse();
  const std::string name = chainstat_file_name(st.folder);
  {
    std::ofstream out(name);
    if (!st.provenance.empty()) out << "# " << st.provenance << "\n";
    write_chainstat(out, s, stats, p.namepar);
  }
  {
    // The same figures for pipelines: plain CSV, one header row, every digit.
    std::ofstream csv(name.substr(0, name.size() - 3) + "csv");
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
  if (s.cycles_used() > 0 && stuck != nullptr) {
    say(screen, "WARNING: " + std::string(p.namepar(stuck->ip).trimmed()) +
                    " did not change after the burn-in: its statistics say nothing; run longer or change its step");
  } else if (worst != nullptr) {
    const double need = std::max(kMinEss / (1.0 - kBurnFraction), kMinTaus) * worst->tau;
    say(screen, "WARNING: chain too short for " + std::string(p.namepar(worst->ip).trimmed()) + ": ESS " +
                    num(worst->ess) + ", tau_int " + num(worst->tau) + " cycles; a run of about " +
                    std::to_string(static_cast<long long>(std::ceil(need))) + " cycles would be needed");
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
