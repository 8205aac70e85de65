// Posterior analysis: histograms gathered during the chain, marginal distributions
// and their statistics, the run summary, contour maps and covariances.
#pragma once

#include <iosfwd>
#include <string>

#include "core/platform.h"
#include "posterior/chainstat.h"
#include "posterior/evidence.h"
#include "sampler/sampler.h"

namespace zarpel {

// Histograms gathered during the chain and the statistics computed from them. The
// per-parameter histograms hold 100 parameters to begin with; the run sequence grows
// them to npar before a chain (reserve_parameters).
struct PosteriorHistograms {
  template <class T>
  using PerParameter = GrowTable2<T, 1, kLayoutPar, kMaxPar, 1, kNBins>;
  PerParameter<int> gpar;
  PerParameter<double> chipar;
  Table2<int, 1, 2, 1, kNBins> gchi;
  Table1<int, 1, kMaxPar> ngpar;
  Table1<int, 1, kMaxPar> minigpar, maxigpar;
  int maxigchi = 0;
  // Entries offered to the misfit histogram (also those that fell outside its bins);
  // the misfit distribution is normalised by it.
  long long ngchi = 0;
  Table1<double, 1, kMaxPar> pmed, pmax, errdown, errup;
  double evid = 0.0, chimed = 0.0, chiprob = 0.0, chilow = 0.0;
  bool computed = false;  // cgpar has run since the console was entered

  void reserve_parameters(int npar) {
    gpar.reserve_rows(npar);
    chipar.reserve_rows(npar);
  }
};

// The run state as far as the posterior analysis knows it.
struct RunPosterior : RunChain {
  PosteriorHistograms hist;
  ChainStats stats;  // every-cycle statistics of the last chain
  Evidence evidence;  // the marginal likelihood of the last chain (end of run)
};


// Adds the current state to the histogram of parameter ip (ip = 0: the misfit
// histogram), with bin width `width`. Never fails; values outside the bins are dropped.
void gparameter(int ip, RunPosterior& st, double width);

// The histograms of one chain cycle: after an accepted move, the moved parameters
// (every fitted one in all-parameters mode) and the misfit; parmed sums the moved
// values. Nothing when gpar is 0.
void histogram_cycle(RunPosterior& st);

// Marginal distributions: Gp<i>.dat, Glk.dat, parstat.dat, the statistics in st.hist
// and the screen report.
void cgpar(RunPosterior& st, Platform& pf);


// Chi-square map of contour request c (1..ncont) into the file namecont(c). A grid of
// more than kMaxContourPoints points is refused with a message. The map is written
// to namecont(c) + ".part" and renamed when complete; a Ctrl-C that comes while it is
// computed (one already pending at the start, which ended the chain, does not count)
// stops it within a grid point, removes the part file and returns false.
constexpr long long kMaxContourPoints = 1'000'000;  // a 1001 x 1001 map, about 45 MB
bool contorn(RunPosterior& st, Platform& pf, int c);
// Bivariate density of parameters i and j from the chain file into gparpar<i><j>.dat.
void contornmcmc(RunPosterior& st, Platform& pf, int i, int j);
// Signed square roots of the covariances of the free parameters, on the screen.
void covar(RunPosterior& st, Platform& pf);

// The evidence block of the run summary (a line of asterisks and the five figures:
// evidence, Lmax, AIC, BIC, complexity); the console's "showpmin" shows it too.
void write_evidence(std::ostream& out, const RunPosterior& st);


}  // namespace zarpel
