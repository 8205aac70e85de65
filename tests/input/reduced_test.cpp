// Spectra from files that hold many: the name "file#n", the three layouts (processed
// NeXus, grouped ASCII, ASCII blocks) read to the same doubles as one text file per
// spectrum, the unit conversions, every refusal, the loader's use of them, and whole
// fits that give the same chain, data identity and ln Z either way.
//
// The fixtures in tests/input/reduced/ are written by make_reduced.py there (h5py,
// numpy); its reference numbers are pasted below where a test needs them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "fakes.h"
#include "app/app.h"
#include "input/input.h"
#include "input/reduced.h"
#include "posterior/evidence.h"

namespace zarpel {
namespace {

using testing::FakePlatform;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

const std::string kDir = std::string(ZARPEL_SOURCE_DIR) + "/tests/input/reduced/";

// Copies the fixtures into the working (scratch) folder, so par files name them plainly.
void copy_fixtures() {
  for (const auto& e : std::filesystem::directory_iterator(kDir))
    std::filesystem::copy_file(e.path(), e.path().filename(), std::filesystem::copy_options::overwrite_existing);
}

Spectrum read(const std::string& name) { return read_spectrum(*spectrum_ref(kDir + name)); }

// The numbers of a text data file after its first line: x y [sigma] per line.
struct Columns {
  std::vector<double> x, y, e;
};
Columns text_columns(const std::string& file, bool with_sigma) {
  std::istringstream in(get_file(file));
  std::string line;
  std::getline(in, line);
  Columns c;
  double a = 0, b = 0, s = 0;
  while (in >> a >> b) {
    if (with_sigma) in >> s;
    c.x.push_back(a);
    c.y.push_back(b);
    c.e.push_back(s);
  }
  return c;
}

TEST(SpectrumName, FileAndIndex) {
  ScratchDir dir;
  put_file("odd#2.dat", "1 2\n");
  put_file("a.nxs", "");
  struct Case {
    const char* name;
    bool ref;
    const char* file;
    int index;
  } cases[] = {
      {"a.nxs#3", true, "a.nxs", 3},
      {"a.nxs#17  ", true, "a.nxs", 17},   // blanks of a fixed-width field
      {"dir#x/a.grp#0", true, "dir#x/a.grp", 0},  // the last '#' counts
      {"no.nxs#2", true, "no.nxs", 2},     // a missing file is still a reference
      {"a.nxs", false, "", 0},
      {"a.nxs#", false, "", 0},
      {"#3", false, "", 0},
      {"a.nxs#3b", false, "", 0},
      {"a.nxs#-1", false, "", 0},
      {"odd#2.dat", false, "", 0},          // a file of that very name is read as always
  };
  for (const Case& c : cases) {
    const auto r = spectrum_ref(c.name);
    ASSERT_EQ(r.has_value(), c.ref) << c.name;
    if (!c.ref) continue;
    EXPECT_EQ(r->file, c.file) << c.name;
    EXPECT_EQ(r->index, c.index) << c.name;
  }
  EXPECT_TRUE(spectrum_source_exists("a.nxs#3"));
  EXPECT_FALSE(spectrum_source_exists("no.nxs#2"));
  EXPECT_TRUE(spectrum_source_exists("odd#2.dat"));
}

// Each layout holds, bit for bit, the numbers of the text file of the same spectrum:
// bin edges become centres 0.5 (a + b), q comes from the spectrum axis and T is the
// mean of the logged temperatures (299.5 and 300.5 K).
TEST(SpectrumRead, EveryLayoutGivesTheTextFilesNumbers) {
  const double kQ[] = {0.5, 1.0, 1.5};
  struct Case {
    const char* file;
    const char* format;
    bool has_T;
  } cases[] = {
      {"qset.nxs", "NeXus", true},
      {"qset.grp", "grouped ASCII", false},
      {"qset_blocks.dat", "ASCII blocks", false},
  };
  for (const Case& c : cases) {
    for (int n = 1; n <= 3; ++n) {
      const std::string name = std::string(c.file) + "#" + std::to_string(n);
      const Spectrum s = read(name);
      const Columns t = text_columns(kDir + "qset_" + std::to_string(n) + ".dat", true);
      EXPECT_EQ(s.format, c.format) << name;
      EXPECT_EQ(s.count, 3) << name;
      EXPECT_EQ(s.x, t.x) << name;
      EXPECT_EQ(s.y, t.y) << name;
      EXPECT_EQ(s.e, t.e) << name;
      EXPECT_EQ(s.q, kQ[n - 1]) << name;
      EXPECT_EQ(s.has_T, c.has_T) << name;
      if (c.has_T) {
        EXPECT_EQ(s.T, 300.0) << name;
      }
      EXPECT_EQ(s.skipped, 0) << name;
    }
  }
  // The resolution spectra the same way (their text files hold x y).
  for (const char* file : {"qres.nxs", "qres.grp", "qres_blocks.dat"}) {
    const Spectrum s = read(std::string(file) + "#2");
    const Columns t = text_columns(kDir + "qres_2.dat", false);
    EXPECT_EQ(s.x, t.x) << file;
    EXPECT_EQ(s.y, t.y) << file;
  }
}

// Units named by the file are converted: micro-eV to meV, a temperature in Celsius to
// kelvin, scattering angles to q with the logged wavelength or incident energy.
// Reference q = 4 pi sin(2theta/2) / lambda from make_reduced.py (numpy, CODATA 2018).
TEST(SpectrumRead, ConvertsTheFilesUnits) {
  constexpr double kTol = 16 * std::numeric_limits<double>::epsilon();
  struct Case {
    const char* name;
    std::vector<double> x;  // meV
    double q;
    double T;  // 0: none logged
  } cases[] = {
      {"angles.nxs#1", {-0.02, 0.0, 0.02, 0.04}, 0.6504832085625636, 298.15},
      {"angles.nxs#2", {-0.02, 0.0, 0.02, 0.04}, 2.176559237081061, 298.15},
      {"angles_ei.nxs#1", {-0.02, 0.0, 0.02, 0.04}, 0.6502676403685804, 0.0},
      {"angles_ei.nxs#2", {-0.02, 0.0, 0.02, 0.04}, 2.175837931845724, 0.0},
      {"uev.grp#2", {-0.02, 0.0, 0.02, 0.04}, 0.8, 0.0},
  };
  for (const Case& c : cases) {
    const Spectrum s = read(c.name);
    ASSERT_EQ(s.x.size(), c.x.size()) << c.name;
    for (std::size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(s.x[k], c.x[k], 1e-15) << c.name << " point " << k;
    EXPECT_NEAR(s.q, c.q, kTol * c.q) << c.name;
    EXPECT_EQ(s.has_T, c.T != 0.0) << c.name;
    if (c.T != 0.0) {
      EXPECT_NEAR(s.T, c.T, 1e-9) << c.name;
    }
    EXPECT_NE(s.notes.find("to meV"), std::string::npos) << c.name << ": " << s.notes;
  }
}

// Intensities or errors that are not finite at the ends of a spectrum (masked bins)
// are left out and counted; inside the spectrum they are refused (below).
TEST(SpectrumRead, LeavesOutMaskedPointsAtTheEnds) {
  const Spectrum s = read("nan.nxs#1");
  EXPECT_EQ(s.skipped, 2);
  EXPECT_EQ(s.x, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  EXPECT_EQ(s.y, (std::vector<double>{2, 3, 4, 5}));
}

TEST(SpectrumRead, RefusesBadInputSayingWhy) {
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"qset.nxs#4", "the file holds 3 spectra (numbers 1 to 3)"},
      {"qset.nxs#0", "the file holds 3 spectra (numbers 1 to 3)"},
      {"qset.grp#4", "the file holds 3 spectra"},
      {"qset_blocks.dat#7", "the file holds 3 spectra"},
      {"noerrors.nxs#1", "no \"errors\" block"},
      {"errshape.nxs#2", "\"errors\" and \"values\" differ in shape"},
      {"noerrors.grp#1", "the errors block is missing"},
      {"noerrors_blocks.dat#2", "the errors column is missing"},
      {"nan.nxs#2", "not finite inside the spectrum"},
      {"decreasing.nxs#1", "the energy axis does not increase at point 2"},
      {"badunit.nxs#1", "\"furlong\", which is not an energy unit"},
      {"badunit.grp#2", "\"furlong\", which is not an energy unit"},
      {"badqunit.nxs#1", "\"spectraNumber\", which is neither a momentum transfer"},
      {"mismatch.nxs#1", "holds 9 values for 6 points"},
      {"short.grp#1", "where 2 groups of 6 points need 24"},
      {"noangle.nxs#2", "logs no wavelength or incident energy"},
      {"plain.txt#1", "none of the multi-spectrum layouts"},
      {"absent.nxs#1", "does not exist"},
  };
  for (const Case& c : cases) {
    int status = -1;
    std::string message;
    try {
      read(c.name);
    } catch (const Stop& s) {
      status = s.status;
      message = s.message;
    }
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    const std::string index = std::string(c.name).substr(std::string(c.name).rfind('#') + 1);
    EXPECT_NE(message.find("spectrum " + index + " of file "), std::string::npos) << message;
  }
}

// The loader takes "file#n" as the text file of that spectrum would be taken: its q and
// T as z values 2 and 1, its errors as sigmas; and its refusals stop the load.
TEST(SpectrumLoad, LoaderTakesSpectraAndTheirZValues) {
  ScratchDir dir;
  copy_fixtures();
  auto st = std::make_unique<RunState>();
  FakePlatform fp;
  FitSetup& s = st->setup;
  s.nfunc = 2;
  for (int i = 1; i <= 2; ++i) {
    s.fn(i).opfit = 1;
    s.fn(i).kin = -0.9;
    s.fn(i).kfin = 0.9;
    st->data.sigmae(i, 0) = 0.0;
  }
  s.fn(1).nomin = "qset.nxs#2";
  s.fn(2).nomin = "qset_2.dat";
  ASSERT_EQ(load_data(*st, fp.pf), Outcome::done) << fp.term.screen();
  const CurveData& d = st->data;
  EXPECT_EQ(d.nzi(1), 2);
  EXPECT_EQ(d.z(1, 1), 300.0);
  EXPECT_EQ(d.z(1, 2), 1.0);
  EXPECT_EQ(d.ndatin(1), d.ndatin(2));
  EXPECT_EQ(d.imin(1), d.imin(2));
  for (int k = 1; k <= d.imin(1) + d.ndatin(1) - 1; ++k) {
    EXPECT_EQ(d.xi(1, k), d.xi(2, k)) << k;
    EXPECT_EQ(d.yi(1, k), d.yi(2, k)) << k;
    EXPECT_EQ(d.sigmae(1, k), d.sigmae(2, k)) << k;
  }
  EXPECT_NE(fp.term.screen().find("Spectrum 2 of 3 of NeXus file qset.nxs: q = 1 1/angstrom, T = 300 K, 100 points."),
            std::string::npos)
      << fp.term.screen();

  // A missing file opens the missing-file dialog; option c is refused; a bad spectrum stops.
  struct Refusal {
    const char* name;
    const char* op;
    const char* says;
  } refusals[] = {
      {"absent.nxs#2", "", "does not exist!"},
      {"qset.nxs#2", "c", "option c reads a resolution column"},
      {"qset.nxs#5", "", "the file holds 3 spectra"},
  };
  for (const Refusal& r : refusals) {
    auto bad = std::make_unique<RunState>();
    FakePlatform keys({"n"});
    bad->setup = s;
    bad->setup.nfunc = 1;
    bad->setup.fn(1).nomin = r.name;
    bad->setup.fn(1).fileop = r.op;
    int status = -1;
    std::string message;
    try {
      load_data(*bad, keys.pf);
    } catch (const Stop& e) {
      status = e.status;
      message = e.message;
    }
    EXPECT_EQ(status, 1) << r.name;
    EXPECT_NE((message + keys.term.screen()).find(r.says), std::string::npos) << r.name << ": " << message;
  }
}

// ---------------------------------------------------------------- whole fits

// A global fit of three QENS spectra with model 111 (one diffusion coefficient, an area
// per spectrum, q from each spectrum's z values), convolved with a resolution spectrum
// per function. `data(n)` and `res(n)` name the files of spectrum n. T = 1/3 = 1/nfunfit,
// so that the chain samples the posterior and ln Z applies. (A par file whose name
// begins with t would send the run files into a folder: hence "plain" and "multi".)
template <class Data, class Res>
std::string qens_par(const std::string& out, Data data, Res res) {
  std::ostringstream p;
  p << "spectra 0 0 3 !title,interactive,plt,nfunc\n"
       "nomin opt Nint nomout xmin xmax Function\n";
  for (int n = 1; n <= 3; ++n) {
    p << data(n) << " cf 0 s" << n << ".fit -0.9 0.9 111\n";
    p << res(n) << " 0.2 -0.1\n";
  }
  p << out << " chi.dat\n0.3333333333333333 !T\n0 0 0 !sigmas\n32 !npar\n3000 100 !cycles\n0 2 50.0 1.0 0.0\n0 !anneal\n"
       "0 1.0 1.0 0.1\n0.3\n"
       "1 bckg0 a 0.0 0.005 -0.5 0.5\n2 bckg1 n 0 0 -1 1\n3 bckg2 n 0 0 -1 1\n4 w0 n 0.1 0 0 1\n"
       "5 D al 0.1 0.01 0.001 2\n";
  for (int k = 6; k <= 14; ++k) p << k << " area a " << (k <= 8 ? "8 0.2" : "0 0") << " 0 100\n";
  for (int k = 15; k <= 23; ++k) p << k << " f n " << (k <= 17 ? 1 : 0) << " 0 0 1\n";
  for (int k = 24; k <= 32; ++k) p << k << " centre n 0 0 -0.2 0.2\n";
  p << "0\n0\n0\n0\n";
  return p.str();
}

struct FitResult {
  std::string chain, chi;
  EvidenceRecord evidence;
};

FitResult fit(const std::string& par, const std::string& text) {
  put_file(par, text);
  FakePlatform fp;
  auto st = std::make_unique<RunState>();
  FitResult r;
  EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", par}), 0) << fp.term.screen();
  r.chain = get_file("MMchain.dat");
  r.chi = get_file("chi.dat");
  r.evidence = read_evidence_record(par.substr(0, par.find('.')) + ".out");
  return r;
}

// Three spectra read from one file give the chain, the data identity and the ln Z of
// the same spectra as three text files with typed z values, for every layout; and
// --compare takes the two runs as runs on the same data.
TEST(SpectrumFit, SameAnswerAsTextFiles) {
  ScratchDir dir;
  copy_fixtures();
  const FitResult text = fit("plain.par", qens_par("plain.out", [](int n) { return "qset_" + std::to_string(n) + ".dat"; },
                                                  [](int n) { return "qres_" + std::to_string(n) + ".dat"; }));
  ASSERT_TRUE(text.evidence.why_not.empty()) << text.evidence.why_not;
  ASSERT_FALSE(text.chain.empty());
  struct Case {
    const char* data;
    const char* res;
    bool one_resolution;  // the first resolution spectrum for every function
  } cases[] = {
      {"qset.nxs", "qres.nxs", false},
      {"qset.grp", "qres.grp", false},
      {"qset_blocks.dat", "qres_blocks.dat", false},
  };
  for (const Case& c : cases) {
    const std::string d = c.data, rs = c.res;
    const FitResult f = fit("multi.par", qens_par("multi.out", [&](int n) { return d + "#" + std::to_string(n); },
                                                 [&](int n) { return rs + "#" + std::to_string(n); }));
    EXPECT_EQ(f.evidence.data, text.evidence.data) << c.data;
    EXPECT_EQ(f.evidence.lnz, text.evidence.lnz) << c.data;
    EXPECT_EQ(f.chain, text.chain) << c.data;
    EXPECT_EQ(f.chi, text.chi) << c.data;
    // --compare finds the two output files to be one run (the same ln Z, error and
    // data identity to the last digit), which it refuses to count twice.
    std::ostringstream out;
    const std::vector<std::string> runs = {"plain.out", "multi.out"};
    EXPECT_EQ(compare_runs(runs, out), 1) << out.str();
    EXPECT_NE(out.str().find("multi.out holds the same run as plain.out"), std::string::npos) << out.str();
  }
}

// One resolution for all spectra: "qres.nxs#1" on every function gives the fit of the
// text resolution file qres_1.dat on every function.
TEST(SpectrumFit, OneResolutionForAll) {
  ScratchDir dir;
  copy_fixtures();
  const FitResult text = fit("plain.par", qens_par("plain.out", [](int n) { return "qset_" + std::to_string(n) + ".dat"; },
                                                  [](int) { return std::string("qres_1.dat"); }));
  const FitResult f = fit("multi.par", qens_par("multi.out", [](int n) { return "qset.nxs#" + std::to_string(n); },
                                               [](int) { return std::string("qres.nxs#1"); }));
  EXPECT_EQ(f.chain, text.chain);
  EXPECT_EQ(f.evidence.lnz, text.evidence.lnz);
}

// The par file of qens_par with one line for the three spectra, "data#1-3" and the
// resolution "res", and one sigma setting.
std::string range_par(const std::string& out, const std::string& data, const std::string& res) {
  std::string p = qens_par(out, [](int) { return std::string("x"); }, [](int) { return std::string("x"); });
  const auto lines = testing::lines_of(p);
  std::string r = "spectra 0 0 1 !title,interactive,plt,nfunc\n" + lines[1] + "\n" + data +
                  " cf 0 s.fit -0.9 0.9 111\n" + res + " 0.2 -0.1\n" + lines[8] + "\n" + lines[9] + "\n0 !sigmas\n";
  for (std::size_t k = 11; k < lines.size(); ++k) r += lines[k] + "\n";
  return r;
}

// One line for three spectra, "qset.nxs#1-3" with the resolution range "qres.nxs#1-3",
// is the fit of one line per spectrum: the same chain, misfits, data identity and ln
// Z, the result files s1.fit..s3.fit; the par file written back keeps the one line.
TEST(SpectrumFit, RangeLineIsTheFitOfOneLinePerSpectrum) {
  ScratchDir dir;
  copy_fixtures();
  const FitResult lines = fit("plain.par", qens_par("plain.out", [](int n) { return "qset.nxs#" + std::to_string(n); },
                                                   [](int n) { return "qres.nxs#" + std::to_string(n); }));
  ASSERT_TRUE(lines.evidence.why_not.empty()) << lines.evidence.why_not;
  const FitResult range = fit("multi.par", range_par("multi.out", "qset.nxs#1-3", "qres.nxs#1-3"));
  EXPECT_EQ(range.chain, lines.chain);
  EXPECT_EQ(range.chi, lines.chi);
  EXPECT_EQ(range.evidence.data, lines.evidence.data);
  EXPECT_EQ(range.evidence.lnz, lines.evidence.lnz);
  for (const char* f : {"s1.fit", "s2.fit", "s3.fit"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const auto written = testing::lines_of(get_file("multi.par"));
  EXPECT_NE(written.at(0).find("   1  !title"), std::string::npos) << written.at(0);
  EXPECT_EQ(written.at(2).rfind("qset.nxs#1-3 ", 0), 0u) << written.at(2);
  EXPECT_EQ(written.at(3).rfind("qres.nxs#1-3 ", 0), 0u) << written.at(3);
  EXPECT_EQ(written.at(4).rfind("multi.out ", 0), 0u) << "no other function line: " << written.at(4);

  // One resolution spectrum for every spectrum of the range.
  const FitResult one = fit("plain.par", qens_par("plain.out", [](int n) { return "qset.nxs#" + std::to_string(n); },
                                                 [](int) { return std::string("qres.nxs#1"); }));
  const FitResult shared = fit("multi.par", range_par("multi.out", "qset.nxs#1-3", "qres.nxs#1"));
  EXPECT_EQ(shared.chain, one.chain);
}

// A range the file cannot serve stops before anything is loaded, naming the line.
TEST(SpectrumFit, RangeLineRefusals) {
  ScratchDir dir;
  copy_fixtures();
  const struct {
    const char* data;
    const char* res;
    const char* says;
  } cases[] = {
      {"qset.nxs#3-1", "qres.nxs#1", "the range 3-1 runs backwards; write the lower spectrum first (qset.nxs#1-3)"},
      {"qset.nxs#2-5", "qres.nxs#1", "the range goes beyond the 3 spectra of qset.nxs"},
      {"qset.nxs#0-2", "qres.nxs#1", "the spectra of a file are counted from 1"},
      {"plain.txt#1-2", "qres.nxs#1", "plain.txt is not a file of many spectra"},
      {"qset.grp#1-3", "qres.grp#1-2", "a resolution range must hold as many spectra as the data range"},
      {"qset.nxs#1-200", "qres.nxs#1", "one fit holds at most 128 functions"},
  };
  for (const auto& c : cases) {
    put_file("multi.par", range_par("multi.out", c.data, c.res));
    FakePlatform fp;
    auto st = std::make_unique<RunState>();
    EXPECT_EQ(run_program(*st, fp.pf, {"ZARPEL", "multi.par"}), 1) << c.data;
    const std::string screen = fp.term.screen();
    EXPECT_NE(screen.find(c.says), std::string::npos) << c.data << ":\n" << screen;
    EXPECT_NE(screen.find("function line 1"), std::string::npos) << c.data;
    EXPECT_FALSE(std::filesystem::exists("s1.fit")) << c.data;
  }
}

}  // namespace
}  // namespace zarpel
