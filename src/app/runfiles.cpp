// The run files of a chain: the chi file, jump.dat, move.dat and the chain file
// (MMchain.dat), rewritten from the start by every chain, with the histograms and
// every-cycle statistics the chain feeds, and the result curves and the par file in
// use rewritten at every write step.
#include <algorithm>
#include <array>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "core/outfiles.h"
#include "core/textrec.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {

namespace {

void open_run_file(std::ofstream& f, const std::string& name) {
  f.open(name, std::ios::out | std::ios::trunc);
  if (!f) throw Stop{1, rec::free_text({"Cannot create the run file: ", name})};
}

// A parameter the chain carried outside its limits is written into the par file at
// the nearer limit (so the next run does not stop at the out-of-limits dialog); the
// screen says so once per parameter and chain.
void say_outside_limits(const RunState& st, Platform& pf, std::array<bool, kMaxPar + 1>& said) {
  const ParameterTable& p = st.setup.p;
  for (int i = 1; i <= st.setup.npar && i <= kMaxPar; ++i) {
    const double v = p.par(i);
    if (said[static_cast<std::size_t>(i)] || !(p.parmin(i) <= p.parmax(i))) continue;
    if (!(v < p.parmin(i) || v > p.parmax(i))) continue;
    said[static_cast<std::size_t>(i)] = true;
    rec::write_free(pf.term.out(),
                    {"WARNING: parameter", i, p.namepar(i), "=", v,
                     "lies outside its limits; the par file holds it at the limit",
                     v < p.parmin(i) ? p.parmin(i) : p.parmax(i)});
  }
}

// The chain file record: icycle, chisq(0), par(1..npar), chisq(1..nfunc). The layout
// holds 100 numbers; a larger fit's record grows on its line.
void write_chain_record(std::ostream& out, const RunState& st, rec::ItemList& items) {
  static const rec::Format kRecord("(i12,2x,100es15.6)");
  items.clear();
  items.add(st.chain.icycle);
  items.add(st.chain.chisq(0));
  for (int i = 1; i <= st.setup.npar; ++i) items.add(st.setup.p.par(i));
  for (int i = 1; i <= st.setup.nfunc; ++i) items.add(st.chain.chisq(i));
  rec::write_growing(out, kRecord, items.items());
}

void write_headers(const RunState& st, std::ostream& chi, std::ostream& move, std::ostream* chain) {
  const int npar = st.setup.npar;
  const int nfunc = st.setup.nfunc;
  const auto& names = st.setup.p.namepar;
  // Every parameter's stored name whole and once (parameter_columns); a name shorter
  // than its field keeps the field's width.
  const std::vector<std::string> columns = parameter_columns(names, npar, nfunc);
  // The fixed columns right-aligned in 48 columns, as the chi file always began.
  const std::string fixed = "#Cicle chitot nochange chidown chiup ";
  std::string line = std::string(48 - fixed.size(), ' ') + fixed;
  for (const std::string& n : columns) line += column_name(n, 10);
  // The misfit of each function ends the chi file and the chain file.
  for (int i = 1; i <= nfunc; ++i) line += column_name("chi" + std::to_string(i), 10);
  chi << line << '\n';

  line = "#step ";
  for (const std::string& n : columns) line += column_name(n, 7);
  move << line << '\n';

  if (chain != nullptr) *chain << chain_file_header(names, npar, nfunc) << '\n';
}

// provenance.txt beside the run files: where they come from, and the columns of each
// (jump.dat has no header of its own).
void write_provenance(const RunState& st, bool chain_file) {
  const std::string name(kProvenanceFile);
  std::ofstream out(name);
  const FitSetup& s = st.setup;
  std::string names;
  for (const std::string& n : parameter_columns(s.p.namepar, s.npar, s.nfunc)) names += " " + n;
  std::string functions;
  for (int i = 1; i <= s.nfunc; ++i) functions += " chi" + std::to_string(i);
  out << st.provenance << "\n"
      << "The run files and their columns (a header line names them, except in jump.dat):\n"
      << s.chifile.trimmed() << ": cycle, total misfit, % of cycles with no change, chi down, chi up, "
      << "% acceptance of each parameter" << names << ", misfit of each function" << functions << "\n"
      << "jump.dat, move.dat: cycle, step size of each parameter" << names << "\n";
  if (chain_file)
    out << chain_file_name(st.folder) << ": cycle, total misfit, each parameter" << names
        << ", misfit of each function" << functions << "\n";
  out << chainstat_file_name(st.folder) << ", " << chainstat_csv_name(st.folder)
      << ": at the end, the chain statistics of each fitted parameter\n"
      << s.nomout(0).trimmed()
      << ": at the end, a par file of the best parameters, the summary, the result block and the curves\n";
  close_checked(out, name);
}

// One record of the chi file or jump.dat, "(i12,1x,100(1x,es12.6))", into `text`
// (kept between calls, so no allocation once it has grown), on one line however many
// numbers a large fit gives it: the twelve-column fields
// have no room for the E of a three-digit exponent, which is put back in all the same
// (the rest of that line moves one column; the one blank that parts the fields stays).
void narrow_record(std::string& text, std::span<const rec::Item> items) {
  text.clear();
  rec::put_field(text, rec::Format::Node::Op::I, 12, 0, items[0]);
  text.push_back(' ');
  for (std::size_t k = 1; k < items.size(); ++k) {
    text.push_back(' ');
    rec::put_field(text, rec::Format::Node::Op::ES, 12, 6, items[k]);
    // "1.000000-120": the E goes back in before the sign.
    const std::size_t n = text.size();
    if ((text[n - 4] == '+' || text[n - 4] == '-') && text[n - 5] >= '0' && text[n - 5] <= '9')
      text.insert(n - 4, 1, 'E');
  }
  text.push_back('\n');
}

void write_interval_records(const RunState& st, std::ostream& chi, std::ostream& jump,
                            std::ostream& move, rec::ItemList& items, std::string& text) {
  static const rec::Format kMoveRecord("(i12,99es15.6)");
  const ChainState& ch = st.chain;
  const int npar = st.setup.npar;

  items.clear();
  items.add(ch.icycle);
  items.add(ch.chisq(0));
  // Shares of the cycles the interval ran: nwrite, or fewer when a Ctrl-C cut it.
  const int ran = interval_cycles(ch);
  for (int k = 0; k < 3; ++k) items.add(100.0 * ch.noutcome[static_cast<std::size_t>(k)] / ran);
  for (int i = 1; i <= npar; ++i) items.add(100.0 * ch.paracc(i));
  for (int i = 1; i <= st.setup.nfunc; ++i) items.add(ch.chisq(i));
  narrow_record(text, items.items());
  chi << text;

  items.clear();
  items.add(ch.icycle);
  for (int i = 1; i <= npar; ++i) items.add(st.setup.p.move(i));
  narrow_record(text, items.items());
  jump << text;
  rec::write_growing(move, kMoveRecord, items.items());
}

class RunFiles final : public ChainObserver {
 public:
  RunFiles(RunState& st, Platform& pf) : st_(st), pf_(pf) {}

  void start() override {
    const FitSetup& s = st_.setup;
    open_run_file(chi_, s.chifile.str());
    open_run_file(jump_, std::string(kJumpFile));
    open_run_file(move_, std::string(kMoveFile));
    chain_file_ = s.gparflag == 2 || s.gparflag == 3;
    chain_name_ = chain_file_name(st_.folder);
    if (chain_file_) open_run_file(chain_, chain_name_);
    write_headers(st_, chi_, move_, chain_file_ ? &chain_ : nullptr);
    write_provenance(st_, chain_file_);
    chainstat_start(st_, pf_);
  }

  void cycle() override {
    histogram_cycle(st_);
    st_.stats.cycle(st_.chain.icycle, st_.setup.p.par, st_.chain.chisq(0));
    if (st_.setup.gparflag == 2) write_chain_record(chain_, st_, items_);
  }

  void interval_end() override {
    if (st_.setup.gparflag == 3) write_chain_record(chain_, st_, items_);
  }

  void write_step() override {
    write_interval_records(st_, chi_, jump_, move_, items_, record_);
    // A full disk shows at the write step where it happens, naming the file.
    check_stream(chi_, st_.setup.chifile.trimmed());
    check_stream(jump_, kJumpFile);
    check_stream(move_, kMoveFile);
    if (chain_file_) check_stream(chain_, chain_name_);
    curves_.write(st_, pf_);  // outwrite mode 0
    outwrite(st_, pf_, 11);
    say_outside_limits(st_, pf_, said_outside_);
    InterruptsHeld held;  // a second Ctrl-C waits until the new par file is in place
    pfinwrite(st_.parfile.trimmed(), st_);
  }

  void finish() override {
    close_checked(chi_, st_.setup.chifile.trimmed());
    if (chain_file_) close_checked(chain_, chain_name_);
    close_checked(move_, kMoveFile);
    close_checked(jump_, kJumpFile);
  }

 private:
  RunState& st_;
  Platform& pf_;
  rec::ItemList items_;
  std::string record_;  // the chi and jump.dat records, built in place
  std::ofstream chi_, jump_, move_, chain_;
  std::string chain_name_;
  bool chain_file_ = false;
  std::array<bool, kMaxPar + 1> said_outside_{};
  ResultFiles curves_;
};

}  // namespace

void run_chain_with_files(RunState& st, Platform& pf) {
  RunFiles files(st, pf);
  run_chain(st, pf, files);
}

}  // namespace zarpel
