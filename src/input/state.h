// The run's input: the configuration read from the par file and the loaded curves.
//
// The run state is one process-wide record that lives from program start to program
// end, built up layer by layer: this part (RunInput) belongs to the readers; the model
// library adds its caches (RunModels, models/models.h), the sampler the chain state
// (RunChain, sampler/sampler.h), the posterior analysis its histograms and statistics
// (RunPosterior, posterior/posterior.h) and the console its settings (RunState,
// console/console.h). A routine takes the part its layer knows, by reference, and
// changes it in place. Index conventions follow the par file: functions 1..128,
// parameters 1..1000, data records 1..5000, the convolution grid -5000..5000, and
// index 0 holds a total or a setting where one exists (`chisq(0)`, `sigmae(i,0)`,
// `nomout(0)`, `parchimin(0)`).
//
// The small tables are sized for the capacities; the large per-function and
// per-parameter ones (curves, resolution grids, histograms) start at 20 functions and
// 100 parameters and grow to what the par file asks for (about 30 MB in all for a
// run of that size, mostly histograms, curves and the random buffer): allocate it
// once, with std::make_unique<RunState>().
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/platform.h"
#include "core/tables.h"

namespace zarpel {

using ParVec = Table1<double, 0, kMaxPar>;   // a parameter vector, entries 1..npar
using ChiVec = Table1<double, 0, kMaxFunc>;  // misfits: 0 the total, 1..nfunc per function

// One function of the par file (a data file, a model, an x range, options).
struct FunctionSpec {
  Name<40> nomin;      // data file name
  Text<3> fileop;      // "c", "cf" or anything else (no option)
  int ninterp = 0;     // regridding point count (0 = none)
  double kin = 0.0;    // used range: kin < x <= kfin
  double kfin = 0.0;
  int opfit = 0;       // model number; 0 or negative = not loaded, not fitted
  Name<15> nameconv;   // resolution file ("cf" only)
  double xmaxconv = 0.0;
  double zeroconv = 0.0;
  // The loader has replaced kin and kfin by their decimal logarithms (models 50-52);
  // the par file writer then writes the linear values kept here, exactly as read.
  bool log_bounds = false;
  double kin_linear = 0.0, kfin_linear = 0.0;
};

// The per-parameter arrays, indexed by parameter number 1..1000. A number that no
// parameter line names keeps its previous value (0 at program start).
struct ParameterTable {
  Table1<Text<15>, 1, kMaxPar> namepar;
  Table1<Text<3>, 1, kMaxPar> logpar;  // step kind: "n", "a", "al", "p", "l"
  ParVec par;                          // index 0 unused
  Table1<double, 1, kMaxPar> move;     // step size; 0 = not fitted
  Table1<double, 1, kMaxPar> parmin;
  Table1<double, 1, kMaxPar> parmax;
  Table1<double, 1, kMaxPar> incgg;    // histogram bin width = move / incgpar, set while reading
  Table1<int, 1, kMaxPar> orden;       // parameter numbers in the order of the parameter lines
  int nparfit = 0;
  Table1<int, 1, kMaxPar> parfit;      // the fitted parameters (move != 0), in line order
};

// File names are held whole (Name), whatever their length; the other texts keep the
// fixed width of their field (Text).

// The QENS record, an optional line after the peaks record: the energy unit of the x
// values of every function and the detailed-balance correction. A par file without it
// reads as meV and no correction; the par file writer writes the line back only when
// it was read.
struct QensSettings {
  bool given = false;   // the record stands in the par file
  double energy = 1.0;  // x units per meV: 1 (meV) or kMicroPerMilli (ueV)
  // Detailed balance: 0 off; 1 the model is multiplied by exp(x / 2kT) (x > 0 is
  // energy the neutron gave to the sample); -1 by exp(-x / 2kT) (x > 0 is energy the
  // neutron gained). T is the spectrum's first z value, in K.
  int balance = 0;
};

// One function line of the par file as written. A line whose data name is a range of
// spectra, "file#a-b", stands for the functions first..first+count-1, one per spectrum
// a..b (input/reduced.h); its names are kept as the line gives them, so that the par
// file writer writes the one line back. Every other line is one function (count 1).
struct FunctionLine {
  int first = 0, count = 0;
  Name<40> nomin;     // "file#a-b"
  Name<40> nomout;    // the result-file name the line gives; spectrum k writes stem<k>.ext
  Name<15> nameconv;  // the resolution name the line gives ("cf"): one file, or a range
};

// The configuration read from the par file.
struct FitSetup {
  Text<15> title;
  int interactive = 0;  // 1,3: console after the run; 2,3: stop on convergence
  int plotop = 0;       // 0: reuse plot scripts, 1: generate them
  int nfunc = 0;        // functions (spectra); one per function line, or a range line's count
  int nfunfit = 0;      // functions with a positive model number (counted while reading)
  // The function lines as read (the title line's count); 0 for a set-up built without
  // a par file, whose every function is a line of its own.
  int nlines = 0;
  Table1<FunctionLine, 1, kMaxFunc> lines;
  Table1<FunctionSpec, 1, kMaxFunc> fn;
  Table1<Name<40>, 0, kMaxFunc> nomout;  // 0: the run's output file; i: result curves of function i
  // The result file of function i could not be created and the user has been told
  // (once per read of the par file).
  Table1<bool, 1, kMaxFunc> nomout_failed;
  Name<40> chifile;
  double T = 0.0;
  // The temperature line held the word "posterior": T = 1 / nfunfit, so that the chain
  // samples the posterior whatever the number of fitted functions; the par file writer
  // writes the word back while T keeps that value.
  bool T_posterior = false;
  int npar = 0;
  int ncycles = 0, nwrite = 0;
  int varpar = 0;
  int gparflag = 0;
  double incgpar = 0.0, incgchi = 0.0, notused = 0.0;
  int anneal = 0;
  int step = 0;
  double Tin = 0.0, Tfn = 0.0, incT = 0.0;
  double factor = 0.0;
  ParameterTable p;
  // Equality groups: group g has ign(g) members parig(g, 1..ign(g)).
  int nig = 0;
  Table1<int, 1, kMaxList> ign;
  Table2<int, 1, kMaxList, 1, kMaxList> parig;
  // Ordering relations: par(parrel(r,1)) must not fall below par(parrel(r,2)).
  int nrel = 0;
  Table2<int, 1, kMaxList, 1, 2> parrel;
  // Contour requests.
  int ncont = 0;
  Table2<int, 1, kMaxList, 1, 2> contpar;
  Table1<Name<40>, 1, kMaxList> namecont;
  Table1<double, 1, kMaxList> ctminx, ctmaxx, ctminy, ctmaxy, ctdx, ctdy;
  // Peak entries: entry p holds nparpeak(p) pairs (parameter number, value).
  int npeaks = 0;
  Table1<int, 1, kMaxList> nparpeak;
  Table2<int, 1, kMaxList, 1, kMaxList> parpeak;
  Table2<double, 1, kMaxList, 1, kMaxList> valpeak;
  QensSettings qens;
};

// The loaded curves. The per-function tables hold 20 functions to begin with;
// reserve_functions grows them to a par file's count.
struct CurveData {
  template <int CLo, int CHi>
  using PerFunction = GrowTable2<double, 1, kLayoutFunc, kMaxFunc, CLo, CHi>;
  PerFunction<1, kMaxData> xi, yi;
  PerFunction<0, kMaxData> sigmae;  // k = 0: sigma setting of the par file
  // Resolution: k >= 1 after reading the resolution column; after the resolution
  // preparation the window, k = -imaxconv(i)..imaxconv(i).
  PerFunction<-kConvHalf, kConvHalf> mi;
  Table1<int, 1, kMaxFunc> imin;     // first record inside the x range
  Table1<int, 1, kMaxFunc> ndatin;   // records inside the x range (0 = not loaded)
  Table2<double, 1, kMaxFunc, 1, kMaxZ> z;
  int nz = 0;
  Table1<int, 1, kMaxFunc> nzi;  // z values read with function i (0: its file has no zvalues line)
  Table1<double, 1, kMaxFunc> sigmamed;
  // The block convv: convolution grid and half width of the resolution window.
  PerFunction<-kConvHalf, kConvHalf> xc;
  Table1<int, 1, kMaxFunc> imaxconv;
  Table1<int, 1, kMaxFunc> iiniconv;
  // The x and y columns of the resolution file being read (records after the first).
  Table1<double, 1, kMaxConvRecords> xcini, mini;

  // Rows for functions 1..n (n <= kMaxFunc) in every per-function table; what the
  // tables hold stays.
  void reserve_functions(int n) {
    xi.reserve_rows(n);
    yi.reserve_rows(n);
    sigmae.reserve_rows(n);
    mi.reserve_rows(n);
    xc.reserve_rows(n);
  }
};

// What the readers fill: the program's name, the par file in use, the output folder,
// the configuration and the curves.
struct RunInput {
  std::string program;        // the program's own name (argv[0])
  Name<40> parfile;           // the par file in use
  Text<15> folder = kNoFolder;  // output folder; "pelotudo" = none
  // The generator's seed at the start of every chain: the fixed seed unless the
  // command line (--seed) or the environment (ZARPEL_SEED) chose another.
  int seed = kSeed;
  // Where the run's files come from, "ZARPEL <version>, <date and time>, par file
  // <name>, seed <n>": written into (or beside) the files other tools read. Empty
  // until the run sequence has found the par file.
  std::string provenance;
  FitSetup setup;
  CurveData data;
};

}  // namespace zarpel
