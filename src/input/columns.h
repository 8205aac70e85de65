// Measured spectra as instruments export them: a table whose columns are picked by
// their names in the header, with one block of records per temperature, and the
// derivative spectrum computed from a measured eps'.
//
// A function picks its columns by writing them after the data file's name in the par
// file, in square brackets:
//
//   "cool.txt[x=Freq,y=Eps'',s=Sigma'',T=Temp,block=3]"
//
// x, y: the columns of x and y (required); s: the column of the sigmas (only with the
// sigma setting 0, which then requires it); T: a column whose value in the block
// becomes the function's first z value (the temperature of models 55, 56); block: the
// block to read, counted from 1 (required when the file holds more than one). A
// column is named by its header text (compared without regard to case, blanks and
// quotes around it; a text that begins one column's name only, "Freq" for
// "Freq. [Hz]", names that column) or by its number, counted from 1.
//
// The table: lines that are not all numbers are header lines; the last header line
// before a block names its columns (split at tabs when it has any, else at ';', else
// at ',', else at blanks). A new block begins after a header or blank line, and where
// x turns back (a sweep that rose starts again, or one that fell rises). Numbers are
// separated by blanks, tabs, ';' or ','. The rows of a block are handed on sorted by
// increasing x, whichever way the instrument swept.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zarpel {

struct ColumnPick {
  std::string file;         // the data file's own name
  std::string x, y, s, t;   // column names or numbers; s and t may be empty
  int block = 0;            // 0: not given
};

// Whether `name` ends in a column selection "[...]"; when it does, fills pick. A
// selection that cannot be read stops (Stop status 1) with a message naming `name`.
bool parse_pick(std::string_view name, ColumnPick& pick);

struct PickedRow {
  double x = 0.0, y = 0.0, s = 0.0;
  int line = 0;  // line of the file
};

struct PickedBlock {
  std::vector<PickedRow> rows;  // increasing x
  bool has_t = false;
  double t = 0.0;   // mean of the T column over the block
  int nblocks = 0;  // blocks in the file
};

// Reads the table from `in` (the file called `name` in messages) and returns the block
// `pick` asks for. Stops (status 1) on a column that is not in the header, a block
// that is not in the file, a data line with too few numbers, or a file without data.
PickedBlock read_picked(std::istream& in, const ColumnPick& pick, const std::string& name);

// The derivative spectrum eps''_der = -(pi/2) d eps'/d ln f of n >= 2 records of
// measured eps' (y) at increasing frequencies x > 0, in place (M. Wuebbenhorst,
// J. van Turnhout, J. Non-Cryst. Solids 305 (2002) 40): central differences in ln f
// (one-sided at the two ends). The independent errors s of eps' are propagated:
// s_der = (pi/2) sqrt(s_a^2 + s_b^2) / |ln f_b - ln f_a| over the two records used.
// (Neighbouring derived points share records, so their errors are correlated; the
// misfit treats them as independent.)
void derivative_spectrum(const double* x, double* y, double* s, int n);

}  // namespace zarpel
