// The end of a run: distributions, contours, the best parameters written as the
// output file, the summary block with the model-comparison figures, the curves.
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/textrec.h"
#include "core/outfiles.h"
#include "input/input.h"
#include "models/rotseries.h"
#include "output/output.h"
#include "posterior/detail.h"
#include "posterior/posterior.h"
#include "posterior/resultblock.h"

namespace zarpel {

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
  // The chain's statistics once: the marginal likelihood judges by them whether it
  // can be trusted, and chainstat.dat carries it in its header.
  std::vector<ParStat> stats = st.stats.analyse();
  st.evidence = estimate_evidence(st, pf, static_cast<std::uint64_t>(st.seed), stats);
  stats = chainstat_report(st, pf, std::move(stats));

  // With interactive 1 the user computes the contours at the console instead.
  // A stopped run (Ctrl-C, SIGTERM, SIGHUP) leaves them out, or abandons the one under
  // way: a batch system's grace period is short, and the results come first.
  if (s.interactive != 1) {
    for (int k = 1; k <= s.ncont && k <= kMaxList; ++k) {
      if (interrupt_requested()) {
        rec::write_free(screen, {"Contour map " + std::to_string(k) + " (" + std::string(s.namecont(k).trimmed()) +
                                 ") left out: the run was stopped. The console's cc computes it."});
        continue;
      }
      rec::write(screen, kContour, {"Calculando contorno:", k, s.namecont(k)});
      if (!contorn(st, pf, k)) break;  // a Ctrl-C stops the maps still to come too
    }
  }

  for (int i = 1; i <= s.npar; ++i) s.p.par(i) = st.chain.parchimin(i);
  compara(st, pf);
  warn_truncated_rotation(s, st.data, s.p.par, screen, "at the best parameters");

  // The output file becomes a par file of the best parameters; the summary and the
  // curves follow it, after the last record the par file reader takes.
  // An edit of the par file that is also the output file, made at the console and
  // not confirmed, is kept: the output file is then not written.
  if (!st.console.keep_edited_output) {
    const std::string output = s.nomout(0).str();
    pfinwrite(output, st);
    {
      std::ofstream out(output, std::ios::app);
      detail::write_summary(out, st);
      write_evidence_lines(out, st.evidence);
      write_result_block(out, st, stats);
      if (!st.provenance.empty()) out << ' ' << st.provenance << '\n';
      close_checked(out, output);
    }
    outwrite(st, pf, 1);
  }
  // The distance listing is asked for with "molec.xyz" in place of the folder name,
  // so at the end of a batch run it always goes to d.dat in the working directory.
  outwrite(st, pf, 10, "molec.xyz");
  // Asked for (--corner), a par file that generates its pictures gets the corner plot
  // of the chain too.
  if (st.corner_at_end && s.plotop == 1 && (s.gparflag == 2 || s.gparflag == 3) && s.p.nparfit >= 2)
    corner_plot(st, pf, {}, false);
  // The screen ends with the answer at a glance; the QENS models with an elastic line
  // add the EISF of every spectrum from the same states, and those with a width law
  // the half width of the quasi-elastic line.
  write_result_block(screen, st, stats);
  eisf_report(st, pf);
  width_report(st, pf);
}

}  // namespace zarpel
