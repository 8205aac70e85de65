// Global fits as large as the data: 64 QENS spectra from one NeXus file (one par-file
// line for all of them), with 197 and 326 parameters; a dielectric series over 64
// temperatures; and a nine-spectrum fit whose run files are those the program wrote
// before its parameter blocks could widen.
//
// The fixtures in tests/app/capacity/ are written by make_capacity.py there (numpy,
// scipy, h5py) from the closed forms of the physics; the values used below are the
// script's. The golden files in tests/app/golden/jump9/ were written by the program
// before the capacities were raised, from examples/jump-diffusion with 600 cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "fakes.h"
#include "run_setup.h"
#include "app/app.h"
#include "posterior/chainfile.h"
#include "posterior/evidence.h"
#include "posterior/rhat.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::get_file;
using testing::lines_of;
using testing::put_file;
using testing::ScratchDir;

const std::string kSource = std::string(ZARPEL_SOURCE_DIR) + "/";

void copy_in(const std::string& relative) {
  const std::filesystem::path from = kSource + relative;
  std::filesystem::copy_file(from, from.filename(), std::filesystem::copy_options::overwrite_existing);
}

// The numbers on a line.
std::size_t fields(const std::string& line) {
  std::istringstream in(line);
  std::size_t n = 0;
  for (std::string t; in >> t;) ++n;
  return n;
}

// ---------------------------------------------------------------- 64 QENS spectra

constexpr int kSpectra = 64;
// make_capacity.py: q from 0.2 to 2.0 1/A, A_i = 10 + 2 sin(i - 1), e_i = 0.2 +
// 0.5 exp(-q_i^2), background 0.01, D = 0.25 A^2/ps, tau = 1.5 ps. The convolution
// places every line one grid step (0.01 meV) to the right of its centre, so the
// centres that reproduce the file's lines at 0 are -0.01.
double q_of(int i) { return 0.2 + (2.0 - 0.2) * (i - 1) / (kSpectra - 1); }
double area_of(int i) { return 10.0 + 2.0 * std::sin(i - 1.0); }
double efrac_of(int i) { return 0.2 + 0.5 * std::exp(-q_of(i) * q_of(i)); }

// Model 151 (jump diffusion, Chudley-Elliott) or 219 (two confined motions with an
// elastic line) over all 64 spectra of q64.nxs, named by one range line.
std::string qens64_par(int model, const std::string& cycles) {
  const int s = kSpectra;
  std::ostringstream p;
  p.precision(17);
  p << "qens64 0 0 1 !title,interactive,plt,nfunc\n"
       "nomin opt Nint nomout xmin xmax Function\n"
       "q64.nxs#1-64 cf 0 q.fit -0.45 0.45 "
    << model << "\nq64res.nxs#1-64 0.15 -0.1\nq.out chi.dat\nposterior !T\n0 !sigmas\n";
  if (model == 151) {
    p << 5 + 3 * s << " !npar\n" << cycles << " !cycles\n2 2 50.0 1.0 0.0\n0\n0 1.0 1.0 0.1\n0.3\n"
      << "1 bckg0 a 0.01 0.0001 -0.1 0.1\n2 bckg1 n 0 0 -1 1\n3 bckg2 n 0 0 -1 1\n"
         "4 D a 0.25 0.001 0.01 2\n5 tau a 1.5 0.01 0.0 10\n";
    for (int i = 1; i <= s; ++i) p << 5 + i << " area" << i << " a " << area_of(i) << " 0.01 0.1 100\n";
    for (int i = 1; i <= s; ++i) p << 5 + s + i << " eisf" << i << " a " << efrac_of(i) << " 0.001 0 1\n";
    for (int i = 1; i <= s; ++i) p << 5 + 2 * s + i << " centre" << i << " n -0.01 0 -0.1 0.1\n";
  } else {
    // 219: p4, p5 the confined widths, p6 D; A_i, e1_i, e2_i, c_i, then A0_i.
    p << 6 + 5 * s << " !npar\n" << cycles << " !cycles\n2 2 50.0 1.0 0.0\n0\n0 1.0 1.0 0.1\n0.3\n"
      << "1 bckg0 a 0.01 0.0001 -0.1 0.1\n2 bckg1 n 0 0 -1 1\n3 bckg2 n 0 0 -1 1\n"
         "4 wa a 0.1 0.001 0.0 1\n5 wb a 0.3 0.001 0.0 2\n6 D a 0.1 0.001 0.0 2\n";
    for (int i = 1; i <= s; ++i) p << 6 + i << " area" << i << " a " << 3.0 * area_of(i) << " 0.01 0 100\n";
    for (int i = 1; i <= s; ++i) p << 6 + s + i << " ea" << i << " a 0.5 0.001 0 1\n";
    for (int i = 1; i <= s; ++i) p << 6 + 2 * s + i << " eb" << i << " a 0.5 0.001 0 1\n";
    for (int i = 1; i <= s; ++i) p << 6 + 3 * s + i << " centre" << i << " n -0.01 0 -0.1 0.1\n";
    for (int i = 1; i <= s; ++i) p << 6 + 4 * s + i << " elastic" << i << " a " << area_of(i) * efrac_of(i) << " 0.01 0 100\n";
  }
  p << "0\n0\n0\n0\n";
  return p.str();
}

// One range line loads 64 functions, each with its spectrum, its q from the file, its
// resolution spectrum and its result file; at the parameters the data were made from
// the misfit of every spectrum is at the level of the convolution's accuracy (a
// parameter read from another spectrum's slot would make it thousands).
TEST(GlobalFit, SixtyFourSpectraLoadWithTheirOwnParameters) {
  ScratchDir dir;
  copy_in("tests/app/capacity/q64.nxs");
  copy_in("tests/app/capacity/q64res.nxs");
  put_file("q.par", qens64_par(151, "0 100"));
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "q.par");
  ASSERT_EQ(st->setup.nfunc, kSpectra);
  EXPECT_EQ(st->setup.nlines, 1);
  EXPECT_EQ(st->setup.nfunfit, kSpectra);
  const struct {
    int i;
    const char* data;
    const char* res;
    const char* out;
  } named[] = {{1, "q64.nxs#1", "q64res.nxs#1", "q1.fit"}, {64, "q64.nxs#64", "q64res.nxs#64", "q64.fit"}};
  for (const auto& n : named) {
    EXPECT_EQ(st->setup.fn(n.i).nomin.str(), n.data);
    EXPECT_EQ(st->setup.fn(n.i).nameconv.str(), n.res);
    EXPECT_EQ(st->setup.nomout(n.i).str(), n.out);
  }
  compara(*st, fp.pf);
  for (int i = 1; i <= kSpectra; ++i) {
    EXPECT_NEAR(st->data.z(i, 2), q_of(i), 1e-12) << i;
    EXPECT_LT(st->chain.chisq(i), 3.0) << "spectrum " << i;
  }
}

struct RunFiles {
  std::string chain, chi, move, par, screen;
  EvidenceRecord evidence;
};

RunFiles run_fit(const std::string& par_text, std::vector<std::string> args = {}) {
  put_file("q.par", par_text);
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  args.insert(args.begin(), "ZARPEL");
  args.push_back("q.par");
  RunFiles r;
  EXPECT_EQ(run_program(*st, fp.pf, args), 0) << fp.term.screen();
  r.chain = get_file("MMchain.dat");
  r.chi = get_file("chi.dat");
  r.move = get_file("move.dat");
  r.par = get_file("q.par");
  r.screen = fp.term.screen();
  r.evidence = read_evidence_record("q.out");
  return r;
}

// The run files of a fit larger than their layouts: every record on one line, as many
// numbers as the fit has, and read back by the chain-file reader, --rhat and the
// output file's reader of --compare. The par file is written back with its one line.
TEST(GlobalFit, SixtyFourSpectraRunFilesGrowOnTheirLines) {
  ScratchDir dir;
  copy_in("tests/app/capacity/q64.nxs");
  copy_in("tests/app/capacity/q64res.nxs");
  const struct {
    int model, npar;
  } fits[] = {{151, 197}, {219, 326}};
  for (const auto& f : fits) {
    SCOPED_TRACE("model " + std::to_string(f.model));
    const RunFiles a = run_fit(qens64_par(f.model, "300 100"));
    const std::vector<std::string> chain = lines_of(a.chain), chi = lines_of(a.chi), move = lines_of(a.move);
    ASSERT_EQ(chain.size(), 301u);  // header and one record per cycle
    ASSERT_EQ(chi.size(), 4u);      // header and one record per write step
    ASSERT_EQ(move.size(), 4u);
    const std::size_t records[][2] = {{fields(chain[1]), 2u + f.npar + kSpectra},
                                      {fields(chain.back()), 2u + f.npar + kSpectra},
                                      {fields(chi[3]), 5u + f.npar + kSpectra},
                                      {fields(move[3]), 1u + f.npar}};
    for (const auto& r : records) EXPECT_EQ(r[0], r[1]);
    EXPECT_EQ(fields(chain[0]), 2u + f.npar + kSpectra) << "one column name per number";

    std::istringstream in(a.chain);
    detail::ChainFileReader reader(in, f.npar, kSpectra);
    int n = 0;
    for (auto s = reader.next(); s != detail::ChainFileReader::Status::end; s = reader.next()) {
      ASSERT_EQ(s, detail::ChainFileReader::Status::record) << "line " << reader.line();
      ++n;
    }
    EXPECT_EQ(n, 300);

    const std::vector<std::string> par = lines_of(a.par);
    EXPECT_NE(par.at(0).find("   1  !title"), std::string::npos) << par.at(0);
    EXPECT_EQ(par.at(2).rfind("q64.nxs#1-64 ", 0), 0u) << par.at(2);
    EXPECT_NE(par.at(3).find("q64res.nxs#1-64"), std::string::npos) << par.at(3);
    EXPECT_TRUE(std::filesystem::exists("q64.fit"));
    // --compare's reader finds the output file's ln Z line: an estimate with the data
    // identity, or the reason it does not apply to so short a chain.
    EXPECT_EQ(a.evidence.why_not.find("holds no ln Z line"), std::string::npos) << a.evidence.why_not;
    EXPECT_TRUE(!a.evidence.data.empty() || !a.evidence.why_not.empty());

    if (f.model != 151) continue;
    // A second chain with another seed: --rhat reads both files.
    std::filesystem::rename("MMchain.dat", "chain1.dat");
    const RunFiles b = run_fit(qens64_par(151, "300 100"), {"--seed", "7"});
    if (!a.evidence.data.empty() && !b.evidence.data.empty()) EXPECT_EQ(b.evidence.data, a.evidence.data);
    std::ostringstream out;
    const std::vector<std::string> files = {"chain1.dat", "MMchain.dat"};
    EXPECT_EQ(rhat_report(files, out), 0) << out.str();
    EXPECT_NE(out.str().find("eisf64"), std::string::npos) << out.str();
  }
}

// ---------------------------------------------------------------- 64 temperatures

// eps64.txt (make_capacity.py): 64 blocks of 25 frequencies, block k at T = 200 + (k - 1)
// K, with dHN = 2 + 0.01 (k - 1), aHN = 0.1, gHN = 0.6, dCC = 0.3, aCC = 0.3, and
// log10 tau0 = -13, T0 = 150 K, D = 8 (Vogel-Fulcher), log10 tau0 = -15, E/k = 3000 K
// (Arrhenius). Model 56 with a second CC strength of 0 gives the same loss.
std::string series64_par(int model) {
  const int s = kSpectra;
  std::ostringstream p;
  p.precision(17);
  p << "series64 0 0 " << s << " !title,interactive,plt,nfunc\nnomin opt Nint nomout xmin xmax Function\n";
  for (int k = 1; k <= s; ++k)
    p << "\"eps64.txt[x=Freq,y=2,T=Temp,block=" << k << "]\" n 0 e" << k << ".fit 0.01 1e8 " << model << "\n";
  p << "e.out chi.dat\nposterior !T\n";
  for (int k = 1; k <= s; ++k) p << "0.01 ";
  const int npar = model == 55 ? 5 + 5 * s : 5 + 7 * s + 2;
  p << "\n" << npar << " !npar\n0 100 !cycles\n0 0 50.0 1.0 0.0\n0\n0 1.0 1.0 0.1\n0.3\n"
    << "1 lt0 a -13 0.01 -20 0\n2 T0 a 150 0.1 0 190\n3 D a 8 0.01 0 50\n4 lta a -15 0.01 -20 0\n"
       "5 Ea a 3000 1 0 10000\n";
  const double block[7] = {0.0, 0.3, 0.1, 0.6, 0.3, 0.0, 0.5};  // block 0 is dHN, set below
  for (int b = 0; b < (model == 55 ? 5 : 7); ++b)
    for (int i = 1; i <= s; ++i)
      p << 5 + b * s + i << " b" << b << "_" << i << " n " << (b == 0 ? 2.0 + 0.01 * (i - 1) : block[b])
        << " 0 -10 10\n";
  if (model == 56) p << 5 + 7 * s + 1 << " lta2 n -10 0 -20 0\n" << 5 + 7 * s + 2 << " Ea2 n 1000 0 0 10000\n";
  p << "0\n0\n0\n0\n";
  return p.str();
}

// The misfit at the parameters the series was made from is rounding only: the model's
// loss agrees with numpy's complex arithmetic at every temperature, so every strength,
// shape and temperature came from its own slot.
TEST(GlobalFit, SixtyFourTemperaturesOfTheDielectricSeries) {
  ScratchDir dir;
  copy_in("tests/app/capacity/eps64.txt");
  for (const int model : {55, 56}) {
    SCOPED_TRACE("model " + std::to_string(model));
    put_file("e.par", series64_par(model));
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    testing::prepare_run(*st, fp.pf, "e.par");
    ASSERT_EQ(st->setup.nfunc, kSpectra);
    compara(*st, fp.pf);
    for (int i = 1; i <= kSpectra; ++i) {
      EXPECT_EQ(st->data.ndatin(i), 25) << i;
      EXPECT_EQ(st->data.z(i, 1), 200.0 + (i - 1)) << i;
      EXPECT_LT(st->chain.chisq(i), 1e-12) << "temperature " << i;
    }
  }
}

// ---------------------------------------------------------------- nine spectra

// A fit within the old capacities writes the files it always wrote, to the byte.
TEST(GlobalFit, NineSpectraWriteTheFilesTheyAlwaysWrote) {
  ScratchDir dir;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "examples/jump-diffusion"))
    std::filesystem::copy_file(e.path(), e.path().filename());
  std::string par = get_file("jump.par");
  const std::pair<std::string, std::string> edits[] = {
      {"  600000    2000 ", "     600     100 "}, {"   2    1    50.000000", "   2    3    50.000000"}};
  for (const auto& [from, to] : edits) {
    ASSERT_NE(par.find(from), std::string::npos) << from;
    par.replace(par.find(from), from.size(), to);
  }
  put_file("jump.par", par);
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  ASSERT_EQ(run_program(*st, fp.pf, {"ZARPEL", "jump.par"}), 0) << fp.term.screen();
  const std::string golden = "tests/app/golden/jump9/";
  const struct {
    const char* written;
    const char* golden;
  } files[] = {{"chi.dat", "chi.dat"},
               {"MMchain.dat", "MMchain.dat"},
               {"move.dat", "move.dat"},
               {"jump5.fit", "jump5.fit"},
               {"jump.par", "jump_written.par"}};
  for (const auto& f : files) EXPECT_EQ(get_file(f.written), testing::source_file(golden + f.golden)) << f.written;
}

}  // namespace
}  // namespace zarpel
