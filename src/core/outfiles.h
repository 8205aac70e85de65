// Where a run writes its files: the names of the run files that depend on the output
// folder, in one place for the writers, the readers that look for them again (the
// console, the plot scripts) and the check that no output is an input.
//
// `folder` is the run's output folder, kNoFolder for none. Its first four characters
// name the folder.
#pragma once

#include <string>

#include "core/constants.h"
#include "core/tables.h"

namespace zarpel {

using Folder = Text<15>;

// MMchain.dat, in the folder when there is one.
std::string chain_file_name(const Folder& folder);
// The header line of MMchain.dat (no line end): "#step chi " and the names of
// parameters 1..npar cut to 10 characters, each right-aligned in 10 columns. The
// readers of the chain file compare it with the file's first line.
std::string chain_file_header(const Table1<Text<15>, 1, kMaxPar>& names, int npar);
// Gp<i>.dat, in the folder only when its name begins with a lowercase t.
std::string gp_file_name(const Folder& folder, int i);
// Glk.dat, parstat.dat and chainstat.dat, in the folder when there is one.
std::string glk_file_name(const Folder& folder);
std::string parstat_file_name(const Folder& folder);
std::string chainstat_file_name(const Folder& folder);
// peaks.dat, in the folder only when its name begins with a lowercase t.
std::string peaks_file_name(const Folder& folder);

}  // namespace zarpel
