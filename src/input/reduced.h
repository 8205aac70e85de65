// Spectra from files that hold many: the reduced data of a neutron spectrometer, one
// spectrum per momentum transfer q, in one file. A function's data name (or a
// resolution name) "file#n" takes spectrum n, counted from 1, of such a file; its q,
// and its temperature where the file logs one, come with it. Three layouts are read:
//   - a processed NeXus file (HDF5): a workspace of values and errors over an energy
//     axis, one row per spectrum, the spectrum axis giving q or the scattering angle;
//   - the grouped ASCII layout (".grp"): the numbers of points and groups, the energy
//     axis, the group values, then intensity and error of every point, group by group;
//   - an ASCII file with a block per spectrum, each opened by a "#" line "q = value".
// Energies are taken to meV and q to 1/angstrom whatever unit the file names; a unit
// the reader does not know is refused.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarpel {

// Spectrum `index` (1 = the first) of `file`.
struct SpectrumRef {
  std::string file;
  int index = 0;
};

// The reference a name stands for: "file#n" when no file carries the whole name and
// what follows the last '#' is a whole number n >= 0; nothing for any other name
// (a plain data file, read as always).
std::optional<SpectrumRef> spectrum_ref(std::string_view name);

// Spectra first..last of `file`: one function line of a par file, "file#a-b", stands
// for as many functions as the range holds, each with its own spectrum.
struct SpectrumRange {
  std::string file;
  int first = 0, last = 0;
};

// The range a name stands for: "file#a-b" when no file carries the whole name and what
// follows the last '#' is two whole numbers joined by '-' (a > b is returned as read,
// for the caller to refuse); nothing for any other name.
std::optional<SpectrumRange> spectrum_range(std::string_view name);

// "file#k": the name of spectrum k of `file`.
std::string spectrum_name(const std::string& file, int k);

// The number of spectra a multi-spectrum file holds; 0 for a file in none of the
// layouts (a file of one spectrum, or not a data file). A file the reader refuses
// stops as read_spectrum does.
int spectra_in_file(const std::string& file);

// True when `name` is a readable file, or names a spectrum of a readable file.
bool spectrum_source_exists(std::string_view name);

// One spectrum as read: energy (meV, bin centres, strictly increasing), intensity and
// error per point; q in 1/angstrom; the temperature (K) when the file logs one.
struct Spectrum {
  std::vector<double> x, y, e;
  double q = 0.0;
  double T = 0.0;
  bool has_T = false;
  int count = 0;        // spectra the file holds
  int skipped = 0;      // points left out at the ends of the spectrum (not finite)
  std::string format;   // "NeXus", "grouped ASCII", "ASCII blocks"
  std::string notes;    // what was converted, one sentence per conversion
};

// Reads spectrum ref.index of ref.file, whatever its layout. Refusals (status 1, the
// message naming the file and the spectrum): a file in no known layout, an index out
// of range, a missing errors block, lengths that do not match, an energy axis that
// does not increase, a unit the reader does not know, a value that is not finite
// inside the spectrum (such values at its ends are left out and counted).
Spectrum read_spectrum(const SpectrumRef& ref);

// The text a one-spectrum data file would hold for it: the line "zvalues 2 T q" (T 0
// when the file logs none) and one record per point, "x y" or "x y sigma" by
// `with_sigma`; every number written so that it reads back exactly.
std::string spectrum_text(const Spectrum& s, bool with_sigma);

// Reads the spectrum `name` names (spectrum_ref(name) must hold a value) and returns
// spectrum_text of it, after printing to `out` where it came from and any
// conversion or left-out point.
std::string spectrum_file_text(std::string_view name, bool with_sigma, std::ostream& out);

}  // namespace zarpel
