// The run summary: the evidence block (also shown by the console's "showpmin") and the
// summary block that the end of a run appends to the output file.
#include <cmath>
#include <fstream>
#include <string>

#include "posterior/detail.h"
#include "models/rotseries.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "core/textrec.h"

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

void write_evidence(std::ostream& out, const RunPosterior& st) {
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

void write_summary(std::ostream& out, const RunPosterior& st) {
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

}  // namespace zarpel
