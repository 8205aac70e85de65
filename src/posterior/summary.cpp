// The end of a run: distributions, contours, the best parameters written as the
// output file, the summary block with the model-comparison figures, the curves.
#include <cmath>
#include <fstream>
#include <string>

#include "posterior/detail.h"
#include "models/rotseries.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "setup/setup.h"
#include "setup/textrec.h"

namespace zarpel {

namespace detail {

namespace {

// "(a40,es15.5)": the label right-aligned in 40 columns. A longer label is written
// whole (the complexity label has 43 characters), in a field as wide as itself.
void figure_line(std::ostream& out, std::string_view label, double value) {
  static const rec::Format kFixed("(a40,es15.5)");
  static const rec::Format kLong("(a,es15.5)");
  rec::write(out, label.size() > 40 ? kLong : kFixed, {label, value});
}

}  // namespace

}  // namespace detail

void write_evidence(std::ostream& out, const RunState& st) {
  const std::string stars49(49, '*');
  const ParameterTable& pt = st.setup.p;
  const PosteriorHistograms& h = st.hist;
  const ChainState& ch = st.chain;
  // evid is the histogram mean of ln L = -chisq/2, so the evidence figure is >= 0;
  // lmax is -ln of the largest likelihood met.
  const double evidence = 0.0 - h.evid;  // not -evid: an evid of 0 must show 0, not -0
  const double lmax = ch.parchimin(0) / 2.0;
  const double k = pt.nparfit;
  const double aic = 2.0 * lmax + 2.0 * k;
  const double bic = 2.0 * lmax + k * std::log(static_cast<double>(detail::count_points(st)));
  const double complexity = 2.0 * std::fabs(lmax + h.evid);
  rec::write_free(out, {stars49});
  detail::figure_line(out, "-log(evidence)=:", evidence);
  detail::figure_line(out, "-log(  Lmax  )=:", lmax);
  detail::figure_line(out, "log(evidence) AIC (-2ln Lmax + 2k):", aic);
  detail::figure_line(out, "log(evidence) BIC (-2ln Lmax + k ln N):", bic);
  detail::figure_line(out, "Bayesian complexity (<chisq>-chisq(<par>)):", complexity);
}

namespace detail {

void write_summary(std::ostream& out, const RunState& st) {
  static const rec::Format kParLine("(i3,2x,a12,2es15.6)");
  const std::string stars45(45, '*');
  const ParameterTable& pt = st.setup.p;
  const PosteriorHistograms& h = st.hist;
  const ChainState& ch = st.chain;

  rec::write_free(out, {stars45});
  rec::write_free(out, {"chisq1 chisq2 chisqTOT"});
  rec::write_free(out, {ch.chisq(1), ch.chisq(2), ch.chisq(0)});
  rec::write_free(out, {stars45});
  rec::write_free(out, {"Parameters giving the minimum chisquare"});
  rec::write_free(out, {"Minimum chisquare:", ch.parchimin(0)});
  for (int i = 1; i <= st.setup.npar; ++i)
    rec::write_free(out, {"par,minpar:  ", pt.namepar(i), ch.parchimin(i)});
  write_evidence(out, st);
  rec::write_free(out, {stars45});
  rec::write_free(out, {"N parameter  parmed parPmax"});
  for (int i = 1; i <= st.setup.npar; ++i)
    rec::write(out, kParLine, {i, pt.namepar(i), h.pmed(i), h.pmax(i)});
  rec::write_free(out, {stars45});
  rec::write_free(out, {stars45});
}

}  // namespace detail

void end_of_run(RunState& st, Platform& pf) {
  static const rec::Format kContour("(a22,1x,i2,1x,a20)");
  FitSetup& s = st.setup;
  std::ostream& screen = pf.term.out();

  // parmed holds the sum of the histogrammed values; per cycle from here on.
  const double cycles = static_cast<double>(static_cast<float>(s.ncycles));
  for (int i = 1; i <= s.npar; ++i) st.chain.parmed(i) /= cycles;

  if (s.gparflag == 0) {
    rec::write_free(screen, {"Change par file to allow gpar calculation!!"});
    // No distribution exists: the summary shows 0 rather than values of an earlier
    // computation.
    st.hist.evid = 0.0;
    for (int i = 1; i <= s.npar; ++i) {
      st.hist.pmed(i) = 0.0;
      st.hist.pmax(i) = 0.0;
    }
  } else {
    cgpar(st, pf);
  }
  chainstat_report(st, pf);

  // With interactive 1 the user computes the contours at the console instead.
  if (s.interactive != 1) {
    for (int k = 1; k <= s.ncont && k <= kMaxList; ++k) {
      rec::write(screen, kContour, {"Calculando contorno:", k, s.namecont(k)});
      contorn(st, pf, k);
    }
  }

  for (int i = 1; i <= s.npar; ++i) s.p.par(i) = st.chain.parchimin(i);
  compara(st, pf);
  warn_truncated_rotation(s, st.data, s.p.par, screen, "at the best parameters");

  // The output file becomes a par file of the best parameters; the summary and the
  // curves follow it, after the last record the par file reader takes.
  const std::string output = s.nomout(0).str();
  pfinwrite(output, st);
  {
    std::ofstream out(output, std::ios::app);
    detail::write_summary(out, st);
  }
  outwrite(st, pf, 1);
  // The distance listing is asked for with "molec.xyz" in place of the folder name,
  // so at the end of a batch run it always goes to d.dat in the working directory.
  outwrite(st, pf, 10, "molec.xyz");
}

}  // namespace zarpel
