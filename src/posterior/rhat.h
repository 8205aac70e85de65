// R-hat across several chains of one fit: the rank-normalised split R-hat of Vehtari,
// Gelman, Simpson, Carpenter and Buerkner (2021), "Rank-normalization, folding, and
// localization: an improved R-hat for assessing convergence of MCMC", Bayesian
// Analysis 16, 667-718. Used by `ZARPEL --rhat` on the chain files of runs started
// with different seeds.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace zarpel {

namespace chainstat {

// The inverse of the standard normal distribution function, 0 < p < 1 (Acklam's
// rational approximation refined by one Halley step on erfc: about full double
// precision). -inf and +inf at 0 and 1, NaN outside.
double normal_quantile(double p);

// Ranks of x from 1 to x.size(), ties sharing the mean of their ranks.
std::vector<double> ranks(std::span<const double> x);

struct RankRhat {
  double bulk = 0.0;  // split R-hat of the rank-normalised draws
  double tail = 0.0;  // the same of the folded draws |x - median|
  double rhat = 0.0;  // the larger of the two: the figure to report
};

// The rank-normalised split R-hat of chains of equal length n >= 4 (a longer chain is
// cut to the shortest). Each chain is split into its first and last n/2 draws (the
// middle draw of an odd n left out); the draws of all halves are ranked together and
// turned into normal scores Phi^-1((r - 3/8) / (S + 1/4)); the classic R-hat of those
// is `bulk`, that of the folded draws `tail`. NaN where there is no spread.
RankRhat rank_rhat(std::span<const std::vector<double>> chains);

// The effective sample size of several chains together: the multi-chain estimate of
// Vehtari et al. (2021), Section 3.2, on the split chains of rank_rhat (each cut to
// the shortest n and split into its first and last n/2 draws), on the draws
// themselves (the ESS of the mean). The combined autocorrelation
// rho_t = 1 - (W - mean_j(rho_tj s_j^2)) / var+ (their eq. 10) is summed in pairs by
// Geyer's initial monotone sequence, tau = -1 + 2 sum_k P_k held to at least
// 1 / log10(M n) (antithetic draws), and ESS = M n / tau. NaN for fewer than 4 draws
// per half or no spread.
double multi_chain_ess(std::span<const std::vector<double>> chains);

}  // namespace chainstat

// `ZARPEL --rhat FILE...`: reads chain files (MMchain.dat) of runs of one fit, leaves
// out the first kBurnFraction of each as burn-in, and writes one line per parameter
// that moved: R-hat across all chains, the worst R-hat of a chain alone (the same
// estimator on one chain's two halves) and the median of all draws; then a verdict.
// Returns the exit status: 0 when every file was read, 1 otherwise (a message names
// the file).
int rhat_report(std::span<const std::string> files, std::ostream& out);

}  // namespace zarpel
