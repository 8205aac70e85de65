// Histograms gathered during the chain (gparameter) and the marginal distributions
// computed from them at the end (cgpar).
#include <cmath>
#include <fstream>
#include <string>

#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

void gparameter(int ip, RunPosterior& st, double width) {
  PosteriorHistograms& h = st.hist;
  if (ip < 0 || ip > h.gpar.rows_hi()) return;
  if (ip == 0) {
    h.ngchi += 1;
    // Misfit bins 2..9999 only: a misfit below one bin width never enters, and bin
    // 10000 stays empty too. The test is made on the truncated quotient as a double,
    // so an infinite or NaN quotient is dropped without an overflowing conversion.
    const double b = std::trunc(st.chain.chisq(0) / width);
    if (b >= 1.0 && b <= kNBins - 2) {
      const int bin = static_cast<int>(b) + 1;
      h.gchi(1, bin) += 1;
      if (bin > h.maxigchi) h.maxigchi = bin;
    }
    return;
  }
  // Counted before the range test, so dropped values lower the probabilities.
  h.ngpar(ip) += 1;
  const ParameterTable& p = st.setup.p;
  const double b = std::trunc((p.par(ip) - p.parmin(ip)) / width);
  if (b >= 0.0 && b <= kNBins - 1) {
    const int bin = static_cast<int>(b) + 1;
    if (bin > h.maxigpar(ip)) h.maxigpar(ip) = bin;
    if (bin < h.minigpar(ip)) h.minigpar(ip) = bin;
    h.gpar(ip, bin) += 1;
    h.chipar(ip, bin) += st.chain.chisq(0);
  }
}

namespace detail {

int count_points(const RunPosterior& st) {
  int n = 0;
  for (int i = 1; i <= st.setup.nfunc; ++i)
    if (st.setup.fn(i).opfit != 0) n += st.data.ndatin(i);
  return n;
}

}  // namespace detail

namespace {


double bin_centre(double width, double lower, int b) { return (b - 1 + 0.5) * width + lower; }

// |diff * 200 / (pmed + pmax)|, a percentage; 0 when both values are 0.
double reldiff(double pmed, double pmax) {
  if (pmed == 0.0 && pmax == 0.0) return 0.0;
  return std::fabs((pmed - pmax) * 200.0 / (pmed + pmax));
}

// The marginal distribution of fitted parameter i: its Gp file, pmed, pmax and the
// error interval. Returns false when the distribution is empty.
bool marginal(RunPosterior& st, Platform& pf, int i, const std::string& name) {
  static const rec::Format kLine("(4es15.5)");
  const ParameterTable& pt = st.setup.p;
  PosteriorHistograms& h = st.hist;
  const double width = pt.incgg(i), lower = pt.parmin(i);
  const double n = h.ngpar(i);
  const int bmin = h.minigpar(i) < 1 ? 1 : h.minigpar(i);
  const int bmax = h.maxigpar(i) > kNBins ? kNBins : h.maxigpar(i);

  std::ofstream out(name);
  rec::write_free(out, {"#par  prob  chi  chimin"});

  // The profile misfit: the best parameters met, parameter i moved to the bin centre,
  // judged into a misfit array of its own so that the chain's chisq stays as it was.
  ParVec q = pt.par;
  for (int k = 1; k <= st.setup.npar; ++k) q(k) = st.chain.parchimin(k);
  ChiVec chi;

  double sum = 0.0, best = 0.0;
  int ibest = 1;
  for (int b = bmin; b <= bmax; ++b) {
    const double x = bin_centre(width, lower, b);
    const double p = h.gpar(i, b) / n;
    sum += p;
    q(i) = x;
    compara(st.setup, st.data, st.cache, pf, q, chi);
    rec::write(out, kLine, {x, p, h.chipar(i, b) / h.gpar(i, b), chi(0)});
    h.pmed(i) += x * p;
    if (p > best) {
      best = p;
      ibest = b;
      h.pmax(i) = x;
    }
  }
  close_checked(out, name);

  if (sum == 0.0) {
    h.pmed(i) = kEmptyMean;
    return false;
  }
  h.pmed(i) /= sum;

  // About 34 % of the probability on each side of the most probable bin, counted from
  // half of that bin: one standard deviation of a normal distribution on each side.
  // A side where the threshold is never passed keeps pmax as its end.
  constexpr double kSide = 0.3415;
  h.errup(i) = h.pmax(i);
  h.errdown(i) = h.pmax(i);
  double cum = 0.5 * h.gpar(i, ibest) / n;
  for (int b = ibest + 1; b <= bmax; ++b) {
    cum += h.gpar(i, b) / n;
    if (cum > kSide) {
      h.errup(i) = bin_centre(width, lower, b);
      break;
    }
  }
  cum = 0.5 * h.gpar(i, ibest) / n;
  for (int b = ibest - 1; b >= bmin; --b) {
    cum += h.gpar(i, b) / n;
    if (cum > kSide) {
      h.errdown(i) = bin_centre(width, lower, b);
      break;
    }
  }
  return true;
}

void misfit_distribution(RunPosterior& st, Platform& pf, double ntot, int ndf) {
  static const rec::Format kHeader("(5a15)");
  static const rec::Format kLine("(5es16.6)");
  static const rec::Format kSummary("(3f20.6)");
  PosteriorHistograms& h = st.hist;
  std::ostream& screen = pf.term.out();

  const std::string name = glk_file_name(st.folder);
  rec::write_free(screen, {"Writing chisquare distribution in:", name});
  std::ofstream out(name);
  rec::write(out, kHeader, {"#chisq", "prob", "loglike", "redchisq", "integral"});

  h.evid = 0.0;
  h.chimed = 0.0;
  h.chiprob = 0.0;
  h.chilow = 666666.0;
  double cum = 0.0, best = 0.0;
  const double width = st.setup.incgchi;
  const int bmax = h.maxigchi > kNBins ? kNBins : h.maxigchi;
  for (int b = 1; b <= bmax; ++b) {
    const double c = (b - 1 + 0.5) * width;
    const double p = ntot > 0 ? h.gchi(1, b) / ntot : 0.0;
    cum += p;
    if (p > 0.0) {
      rec::write(out, kLine, {c, p, -c / 2.0, c / ndf, cum});
      h.evid += -0.5 * p * c;
      h.chimed += p * c;
      if (c < h.chilow) h.chilow = c;
      if (p > best) {
        best = p;
        h.chiprob = c;
      }
    }
  }
  close_checked(out, name);

  rec::write_free(screen, {"media, highest prob. for chisq, and minimum chisq"});
  rec::write(screen, kSummary, {h.chimed, h.chiprob, h.chilow});
  rec::write_free(screen, {"media (evidence), and highest prob. for ln(likelihood)=-chisq/2"});
  rec::write_free(screen, {-h.chimed / 2.0, -h.chiprob / 2.0});
}

void write_parstat(const RunPosterior& st) {
  static const rec::Format kTotal("(i3,2x,2es20.8,a)");
  static const rec::Format kFunction("(i3,2x,es20.8)");
  static const rec::Format kHeader("(a7,a6,7a16)");
  static const rec::Format kLine("(a5,2x,i6,7(x,es15.7))");
  // A count too wide for its six columns (a few million changes) is written whole,
  // never as asterisks; the line is then as much wider.
  static const rec::Format kLineWide("(a5,2x,i0,7(x,es15.7))");
  const PosteriorHistograms& h = st.hist;
  const ParameterTable& pt = st.setup.p;

  const std::string name = parstat_file_name(st.folder);
  std::ofstream out(name);
  rec::write_free(out, {"#Nfunctions:", st.setup.nfunc});
  rec::write(out, kTotal,
             {0, h.chimed, st.chain.chisq(0), "  !averaged chisq (from gpar, last value)"});
  for (int i = 1; i <= st.setup.nfunc; ++i) rec::write(out, kFunction, {i, st.chain.chisq(i)});
  rec::write(out, kHeader,
             {"Parameter", "Nchanges", "Parminchisq", "Media", "highprob", "errdown", "errup",
              "diff", "reldiff"});
  for (int i = 1; i <= st.setup.npar; ++i) {
    rec::write(out, h.ngpar(i) > 999999 || h.ngpar(i) < -99999 ? kLineWide : kLine,
               {pt.namepar(i), h.ngpar(i), st.chain.parchimin(i), h.pmed(i), h.pmax(i),
                h.errdown(i), h.errup(i), h.pmed(i) - h.pmax(i), reldiff(h.pmed(i), h.pmax(i))});
  }
  close_checked(out, name);
}

}  // namespace

// Gp<i>.dat goes into the folder only when its name begins with a lowercase t.
// The histograms of one cycle: after an accepted move (outcome 1 or 2) the moved
// parameters and the misfit are added, and parmed sums the moved values. In
// all-parameters mode, and after a joint step of correlated steps, every fitted
// parameter has moved.
void histogram_cycle(RunPosterior& st) {
  FitSetup& s = st.setup;
  ChainState& ch = st.chain;
  if (ch.outcome <= 0 || s.gparflag == 0) return;
  if (s.varpar == 1 || ch.moved_all) {
    if (s.p.nparfit == 0) return;
    for (int k = 1; k <= s.p.nparfit; ++k) {
      const int i = s.p.parfit(k);
      if (s.p.move(i) > 0.0) gparameter(i, st, s.p.incgg(i));
    }
    gparameter(0, st, s.incgchi);
    for (int k = 1; k <= s.p.nparfit; ++k) {
      const int i = s.p.parfit(k);
      ch.parmed(i) += s.p.par(i);
    }
  } else if (ch.ipar != 0) {
    const int i = ch.ipar;
    if (s.p.move(i) > 0.0) gparameter(i, st, s.p.incgg(i));
    gparameter(0, st, s.incgchi);
    ch.parmed(i) += s.p.par(i);
  }
}

void cgpar(RunPosterior& st, Platform& pf) {
  static const rec::Format kHeader("(a3,1x,a5,a5,1x,6a12)");
  static const rec::Format kLine("(i3,1x,a5,i5,1x,6f12.6)");
  PosteriorHistograms& h = st.hist;
  const ParameterTable& pt = st.setup.p;
  std::ostream& screen = pf.term.out();

  const int npts = detail::count_points(st);
  int nfree = 0;
  for (int i = 1; i <= st.setup.npar; ++i)
    if (pt.move(i) > 0) ++nfree;
  // The misfit histogram is normalised by the entries it was offered: one per
  // histogrammed step, however many parameters that step moved.
  const double ntot = static_cast<double>(h.ngchi);
  const int ndf = npts - nfree;

  rec::write(screen, kHeader, {"ip", "name", "Nchng", "Pmed", "Pmax", "errdown", "errup", "erel"});
  rec::write_free(screen, {});

  for (int i = 1; i <= st.setup.npar; ++i) {
    // Cleared on every call: a fixed parameter or an empty distribution shows 0 and
    // never a value left from an earlier call.
    h.pmed(i) = 0.0;
    h.pmax(i) = 0.0;
    h.errdown(i) = 0.0;
    h.errup(i) = 0.0;
    bool empty = false;
    if (pt.move(i) != 0) empty = !marginal(st, pf, i, gp_file_name(st.folder, i));
    if (empty) {
      rec::write_free(screen, {"ERROR out of binning boxes: Nbins=10000"});
    } else {
      rec::write(screen, kLine,
                 {i, pt.namepar(i), h.ngpar(i), h.pmed(i), h.pmax(i), h.errdown(i), h.errup(i),
                  reldiff(h.pmed(i), h.pmax(i))});
    }
  }

  misfit_distribution(st, pf, ntot, ndf);
  write_parstat(st);
  h.computed = true;
}

}  // namespace zarpel
