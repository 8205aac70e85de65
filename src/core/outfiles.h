// Where a run writes its files: the name of every file the program writes, in one
// place for the writers, the readers that look for them again (the console, the plot
// scripts) and the check that no output is an input or another output.
//
// `folder` is the run's output folder, kNoFolder for none. Its first four characters
// name the folder.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/platform.h"
#include "core/tables.h"

namespace zarpel {

using Folder = Text<15>;

// Whether the first four characters of a name, `four`, may name the run's output
// folder: a folder inside the working folder, so neither an absolute name ("/srv")
// nor one through a parent folder ("../x") nor one that holds a slash of its own
// ever sends the run files elsewhere.
bool folder_in_working_folder(std::string_view four);

// ---- names that depend on the output folder
// MMchain.dat, in the folder when there is one.
std::string chain_file_name(const Folder& folder);
// "chain<k>/", the folder of the run files of chain k of several (ZARPEL --chains),
// inside the output folder when there is one.
std::string chain_folder_name(const Folder& folder, int k);
// A header's column name in a field of `width` columns, left-aligned as the blank-
// filled name always stood there; a name as long as the field or longer is written
// whole with one blank after it, so tools that read the header as words (pandas,
// numpy) find one whole name per column.
std::string column_name(std::string_view name, std::size_t width);
// The column names of parameters 1..npar in the headers of the run files: each
// parameter's stored name (the 10 characters a par file keeps), whole. A name that would read as another column of the
// same header (an earlier parameter's name, "#step", "chi", or a function misfit
// chi1..chi<nfunc>) gets the parameter's number after an underscore ("centre_5"), and
// a name that is empty or holds a blank becomes "p<number>" or has its blanks made
// underscores: every header names each column once.
std::vector<std::string> parameter_columns(const Table1<Text<15>, 1, kMaxPar>& names, int npar, int nfunc);
// The header line of MMchain.dat (no line end): "#step chi ", the parameter columns
// (parameter_columns) and then chi1..chi<nfunc>, one per column of a record, each in
// 10 columns (column_name). The readers of the chain file compare it with the file's
// first line.
std::string chain_file_header(const Table1<Text<15>, 1, kMaxPar>& names, int npar, int nfunc);
// Gp<i>.dat, in the folder only when its name begins with a lowercase t.
std::string gp_file_name(const Folder& folder, int i);
// Glk.dat, parstat.dat and chainstat.dat, in the folder when there is one.
std::string glk_file_name(const Folder& folder);
std::string parstat_file_name(const Folder& folder);
std::string chainstat_file_name(const Folder& folder);
// chainstat.csv beside chainstat.dat: the same figures for pipelines.
std::string chainstat_csv_name(const Folder& folder);
// peaks.dat, in the folder only when its name begins with a lowercase t.
std::string peaks_file_name(const Folder& folder);
// pini.par, the starting configuration: in the folder (the joined name cut to 13
// characters) only when its name begins with a lowercase t.
std::string pini_file_name(const Folder& folder);
// d.dat, the distance listing of the molecular models: in the folder only when
// `folder` begins with a lowercase t (the end of a batch run passes "molec.xyz").
std::string distance_file_name(std::string_view folder);

// ---- fixed names
inline constexpr std::string_view kJumpFile = "jump.dat";
inline constexpr std::string_view kMoveFile = "move.dat";
inline constexpr std::string_view kConvFile = "convf.dat";      // resolution windows
inline constexpr std::string_view kProvenanceFile = "provenance.txt";  // where the run files come from
inline constexpr std::string_view kGetparFile = "getpar.dat";   // the console's getpar
inline constexpr std::string_view kProblemFile = "Problemeps.dat";  // dielectric diagnosis
inline constexpr std::string_view kMoleculeFile = "molec.xyz";  // model 1
inline constexpr std::string_view kGaucheFile = "molecg.xyz";   // model 2, gauche
inline constexpr std::string_view kTransFile = "molect.xyz";    // model 2, trans
// inicif<i>.dat, the curve of the starting parameters of function i.
std::string initial_curve_name(int i);
// fitcurve<n>.dat, the data of the fit picture of function n (working folder).
std::string fit_picture_file_name(int n);
// The corner plot's script and files, also drawn by the pair pictures: corner_<i>.dat,
// the marginal of parameter i; corner_<i>_<j>.dat, the joint density of i and j, and
// the contours gnuplot traces from it.
inline constexpr std::string_view kCornerScript = "corner.plt";
std::string corner_file_name(int i);
std::string corner_file_name(int i, int j, std::string_view ending = ".dat");
// gparpar<i><j>.dat (two-digit fields, so "gparpar 4 5.dat"), the bivariate density.
std::string bivariate_file_name(int i, int j);
// The plot scripts.
inline constexpr std::string_view kPlotScripts[] = {"f.plt",  "chi.plt",   "gpar.plt", "ct.plt",
                                                    "cts.plt", "phncc.plt", "p2cc.plt", "pk.plt"};
// The extensions of the picture files, one for each file terminal gnuplot may have.
inline constexpr const char* kPictureExtensions[] = {".eps", ".pdf", ".png"};

// ---- the list of a run's outputs
// One file a run may write.
struct OutFile {
  std::string what;  // "the chi file", "the result file of function 2", ...
  std::string name;  // as the writer opens it
  // A par file of the run's configuration (written whole): it may be the par file in
  // use or another par file output, since each is the configuration itself.
  bool par_file = false;
  // Files of one kind that may share a name (several contours drawn into one file).
  int group = 0;
  // Written before or during the chain or at its end (not only by a console command):
  // its folder is checked before the first cycle.
  bool by_run = true;
};

// ---- numbers in run files
// A field too narrow for "1.000000E-120" writes a three-digit exponent without its E
// ("1.000000-120"), which numpy, pandas and gnuplot read as 1 or as a subtraction.
// Gives every such field of `text` its E back in the place of the blank before it,
// so the columns stay where they were; a field with no blank before it stays.
void keep_exponent_letters(std::string& text);

// ---- file identity
// Whether two names are the same file: for existing files their device and inode
// (hard links and symbolic links included); for files still to be made their
// absolute path with "." and ".." and the links of existing folders resolved; a
// symbolic link that points to no file yet is the file it points to.
std::string file_identity(std::string_view name);

// ---- checked writes
// A file the run writes could not be written whole (a full disk, a size limit, a
// missing folder). The message names the file; the program ends with status 1.
struct WriteFailed : Stop {};

// Throws WriteFailed naming `name` and what the system said.
[[noreturn]] void write_failed(std::string_view name, int error);
// Flushes and closes `f`; when any write into it failed (or it never opened),
// throws WriteFailed naming `name` and the reason.
void close_checked(std::ofstream& f, std::string_view name);
// Throws WriteFailed naming `name` when a write into `f` has failed so far.
void check_stream(const std::ostream& f, std::string_view name);

}  // namespace zarpel
