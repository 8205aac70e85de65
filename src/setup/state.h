// The run state: one process-wide record that lives from program start to program
// end. Routines receive it (or the part they need) by reference and change it in
// place. Index conventions follow the par file: functions 1..20, parameters 1..100,
// data records 1..5000, the convolution grid -5000..5000, and index 0 holds a total
// or a setting where one exists (`chisq(0)`, `sigmae(i,0)`, `nomout(0)`,
// `parchimin(0)`).
//
// The state is sized for the capacities (about 30 MB, mostly histograms, curves and
// the random buffer): allocate it once, with std::make_unique<RunState>(). Its large
// tables take memory only where a run writes them (tables.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "models/context.h"
#include "posterior/chainstat.h"
#include "setup/constants.h"
#include "setup/platform.h"
#include "setup/tables.h"

namespace zarpel {

class Ranlux;  // the sampler's generator (sampler/ranlux.h)

using ParVec = Table1<double, 0, kMaxPar>;   // a parameter vector, entries 1..npar
using ChiVec = Table1<double, 0, kMaxFunc>;  // misfits: 0 the total, 1..20 per function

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

// The per-parameter arrays, indexed by parameter number 1..100. A number that no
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

// The configuration read from the par file.
struct FitSetup {
  Text<15> title;
  int interactive = 0;  // 1,3: console after the run; 2,3: stop on convergence
  int plotop = 0;       // 0: reuse plot scripts, 1: generate them
  int nfunc = 0;
  int nfunfit = 0;      // functions with a positive model number (counted while reading)
  Table1<FunctionSpec, 1, kMaxFunc> fn;
  Table1<Name<40>, 0, kMaxFunc> nomout;  // 0: the run's output file; i: result curves of function i
  // The result file of function i could not be created and the user has been told
  // (once per read of the par file).
  Table1<bool, 1, kMaxFunc> nomout_failed;
  Name<40> chifile;
  double T = 0.0;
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
};

// The loaded curves.
struct CurveData {
  Table2<double, 1, kMaxFunc, 1, kMaxData> xi, yi;
  Table2<double, 1, kMaxFunc, 0, kMaxData> sigmae;  // k = 0: sigma setting of the par file
  // Resolution: k >= 1 after reading the resolution column; after the resolution
  // preparation the window, k = -imaxconv(i)..imaxconv(i).
  Table2<double, 1, kMaxFunc, -kConvHalf, kConvHalf> mi;
  Table1<int, 1, kMaxFunc> imin;     // first record inside the x range
  Table1<int, 1, kMaxFunc> ndatin;   // records inside the x range (0 = not loaded)
  Table2<double, 1, kMaxFunc, 1, kMaxZ> z;
  int nz = 0;
  Table1<int, 1, kMaxFunc> nzi;  // z values read with function i (0: its file has no zvalues line)
  Table1<double, 1, kMaxFunc> sigmamed;
  // The block convv: convolution grid and half width of the resolution window.
  Table2<double, 1, kMaxFunc, -kConvHalf, kConvHalf> xc;
  Table1<int, 1, kMaxFunc> imaxconv;
  Table1<int, 1, kMaxFunc> iiniconv;
  // The x and y columns of the resolution file being read (records after the first).
  Table1<double, 1, kMaxConvRecords> xcini, mini;
};

// The chain's random generator. Its type belongs to the sampler, so the run state holds
// it by pointer and needs only its name; a copy of the state copies the generator's
// state with it. The members are defined with the sampler (sampler/generator.cpp).
class GeneratorHandle {
 public:
  GeneratorHandle();
  ~GeneratorHandle();
  GeneratorHandle(const GeneratorHandle& other);
  GeneratorHandle& operator=(const GeneratorHandle& other);
  Ranlux* operator->() const { return gen_.get(); }
  Ranlux& operator*() const { return *gen_; }

 private:
  std::unique_ptr<Ranlux> gen_;
};

// The running state of the chain.
struct ChainState {
  int icycle = 0;
  ChiVec chisq;                            // 0: total misfit; 1..20 per function
  ParVec parchimin;                         // 0: lowest misfit met; 1..100 the parameters there
  std::array<int, 3> noutcome{};           // no change, chi down, chi up (this write interval)
  Table2<int, 0, 2, 1, kMaxPar> noutpar;   // the same per moved parameter
  Table1<double, 1, kMaxPar> paracc;       // accepted moves per cycle of the last interval
  Table1<double, 1, kMaxPar> parmed;       // running sum of accepted values
  double chiprev = 1.0e10;                 // misfit at the previous write step
  int ntemp = 1;                           // write intervals at the current temperature
  float t1 = 0, t2 = 0, tpass = 0, testim = 0;  // processor times and the run-time estimate
  Table1<float, 0, kRandBuffer - 1> rvec;  // random buffer
  int nblock = 0;
  std::array<int, 25> image{};             // generator state saved after each fill
  int ipar = 0;                            // parameter moved by the last step
  int outcome = 0;                         // 0 no change, 1 chi down, 2 chi up
  bool minimum_recorded = false;           // parchimin(0) was set during some chain
  Table1<double, 0, kMaxPar> parold;       // parameter step: values on entry
  Table1<double, 0, kMaxFunc> chisqold;    // parameter step: misfits on entry
  GeneratorHandle rng;                     // the one generator of the program
};

// Histograms gathered during the chain and the statistics computed from them.
struct PosteriorHistograms {
  Table2<int, 1, kMaxPar, 1, kNBins> gpar;
  Table2<double, 1, kMaxPar, 1, kNBins> chipar;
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
};

// State of the console that other phases touch.
struct ConsoleState {
  Text<3> axisop = "nn";  // axis scale code of the plot commands
  int printop = 0;        // print option of the plot commands
};

struct RunState {
  std::string program;        // the program's own name (argv[0])
  Name<40> parfile;           // the par file in use
  Text<15> folder = kNoFolder;  // output folder; "pelotudo" = none
  FitSetup setup;
  CurveData data;
  ModelCache cache;           // the model library's caches (models/context.h)
  ChainState chain;
  PosteriorHistograms hist;
  ChainStats stats;  // every-cycle statistics of the last chain
  ConsoleState console;
};

}  // namespace zarpel
