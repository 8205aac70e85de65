// `peaks`: the peak split of the console command "pk" (see models/peaks.h).
#include "models/peaks.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <span>
#include <string>

#include "models/models.h"
#include "core/outfiles.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// The header line by model number; empty when the model has none.
const char* header(int mod, int npeaks) {
  static const char* const kByPeaks[] = {
      "#x exp calc P1",          "#x exp calc P1  P2",          "#x exp calc P1  P2 P3",
      "#x exp calc P1  P2 P3 P4", "#x exp calc P1  P2 P3 P4 P5", "#x exp calc P1  P2 P3 P4 P5 P6"};
  if (mod == 53) return "#x exp calc HN  CC1 CC2";
  if (mod == 54 || mod == 55) return "#x exp calc HN  CC";
  if (mod == 57) return "#x exp calc PL  CC1 CC2";
  if (mod >= 50 && mod <= 60) return "";
  if (npeaks >= 1 && npeaks <= 6) return kByPeaks[npeaks - 1];
  return "";
}

}  // namespace

void peaks(RunModels& st, Platform& pf, int i) {
  static const rec::Format kLine("(100(e15.7,2x))");
  PeakSplit& tb = st.cache.split;
  FitSetup& s = st.setup;
  const CurveData& d = st.data;
  const int first = d.imin(i);
  const int last = first + d.ndatin(i) - 1;
  const int npeaks = std::clamp(s.npeaks, 0, kMaxPeaks);

  // The full curve with the parameters in use (model 117 writes its intercept here).
  if (last >= first) functions_range(i, first, last, s, d, st.cache, pf, s.p.par, tb.ycalc.at(first));

  // Each peak on a working copy of par.
  for (int ip = 1; ip <= npeaks; ++ip) {
    const int np = s.nparpeak(ip);
    if (np > 0) {
      ParVec work = s.p.par;
      for (int m = 1; m <= std::min(np, kMaxList); ++m) work(s.parpeak(ip, m)) = s.valpeak(ip, m);
      if (last >= first) functions_range(i, first, last, s, d, st.cache, pf, work, tb.ypeak.at(ip, first));
    } else {
      // No pairs: the column shows the resolution window of the function.
      const int m = d.imaxconv(i);
      for (int j = -m; j <= m && j + m + 2 <= kMaxData; ++j) tb.ypeak(ip, j + m + 2) = d.mi(i, j);
    }
  }

  const std::string name = peaks_file_name(st.folder);
  std::ofstream out(name, std::ios::trunc);
  const char* head = header(s.fn(i).opfit, npeaks);
  if (*head != '\0') rec::write_free(out, {head});
  std::array<rec::Item, 3 + kMaxPeaks> line;
  for (int k = first; k <= last; ++k) {
    line[0] = d.xi(i, k);
    line[1] = d.yi(i, k);
    line[2] = tb.ycalc(k);
    for (int ip = 1; ip <= npeaks; ++ip) line[static_cast<std::size_t>(ip) + 2] = tb.ypeak(ip, k);
    std::string text = rec::to_text(kLine, std::span<const rec::Item>(line.data(), static_cast<std::size_t>(npeaks) + 3));
    keep_exponent_letters(text);
    out << text << '\n';
  }
  close_checked(out, name);
}

}  // namespace zarpel
