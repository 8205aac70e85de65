// Covariances of the free parameters from the chain file, shown as signed square
// roots (standard deviations on the diagonal).
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "posterior/chainfile.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "sampler/sampler.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// sign(C) sqrt(|C|); an entry whose covariance is exactly 0 shows 0.
double signed_root(double c) {
  if (c == 0.0) return 0.0;
  return c > 0.0 ? std::sqrt(c) : -std::sqrt(-c);
}

}  // namespace

void covar(RunPosterior& st, Platform& pf) {
  static const rec::Format kNumbers("(100i16)");
  static const rec::Format kRowNumber("(i5)");
  static const rec::Format kValue("(es16.5)");
  std::ostream& screen = pf.term.out();
  const ParameterTable& pt = st.setup.p;
  const PosteriorHistograms& h = st.hist;

  // Read where the chain driver wrote it, never a stale copy in the working folder.
  const std::string chain = chain_file_name(st.folder);
  std::ifstream in(chain);
  if (!in) {
    rec::write_free(screen, {"The file does not exist!"});
    return;
  }

  // The free parameters, only those the tables can hold.
  std::vector<int> fit;
  for (int k = 1; k <= pt.nparfit && k <= kMaxPar; ++k) {
    const int a = pt.parfit(k);
    if (a >= 1 && a <= st.setup.npar) fit.push_back(a);
  }
  const std::size_t nf = fit.size();
  std::vector<double> sum(nf * nf, 0.0), dev(nf, 0.0);  // by list positions k <= l

  long long n = 0;
  detail::ChainFileReader reader(in, st.setup.npar, st.setup.nfunc);
  // A file this run did not write (a stale copy, another configuration) is refused.
  if (const std::string why = detail::foreign_chain_file(
          chain, st.setup.gparflag, reader, chain_file_header(st.setup.p.namepar, st.setup.npar, st.setup.nfunc));
      !why.empty()) {
    rec::write_free(screen, {why});
    return;
  }
  while (n < detail::kCovarRecordLimit) {
    const auto status = reader.next();
    if (status == detail::ChainFileReader::Status::end) break;
    if (status == detail::ChainFileReader::Status::foreign) {
      rec::write_free(screen, {detail::foreign_record_message(chain, reader, st.setup.npar, st.setup.nfunc)});
      return;
    }
    if (status == detail::ChainFileReader::Status::bad) {
      rec::write_free(screen, {detail::unreadable_message(chain, reader)});
      break;
    }
    ++n;
    for (std::size_t k = 0; k < nf; ++k) dev[k] = reader.par(fit[k]) - h.pmed(fit[k]);
    for (std::size_t k = 0; k < nf; ++k)
      for (std::size_t l = k; l < nf; ++l) sum[k * nf + l] += dev[k] * dev[l];
  }
  in.close();
  for (std::size_t k = 0; k < nf; ++k)
    for (std::size_t l = k + 1; l < nf; ++l) sum[l * nf + k] = sum[k * nf + l];

  rec::write_free(screen, {"Writing sqrt(COVARij)"});
  rec::write_free(screen, {"COVARij=(PARi-Pmedi)*(PARj-Pmedj)"});
  rec::write_free(screen, {});
  std::vector<rec::Item> numbers(fit.begin(), fit.end());
  rec::write(screen, kNumbers, numbers);
  for (std::size_t k = 0; k < nf; ++k) {
    std::string line = rec::to_text(kRowNumber, {fit[k]});
    for (std::size_t l = 0; l < nf; ++l) {
      const double c = n > 0 ? sum[k * nf + l] / static_cast<double>(n) : 0.0;
      line += rec::to_text(kValue, {signed_root(c)});
    }
    // The row ends as a free-format record does, with one blank.
    screen << line << " \n";
  }
}

}  // namespace zarpel
