// Console and plotting: the help screens and the layer through which outside
// programs are started.
#pragma once

#include <iosfwd>
#include <string_view>

#include "setup/platform.h"
#include "setup/tables.h"

namespace zarpel {

// The help screens; only the second character of `word` is looked at.
void help(std::ostream& out, std::string_view word);
// The recipe text.
void zarpel(std::ostream& out);

// Outside programs. Each refuses a blank name with its own message; otherwise it runs
// one program with the name (trailing blanks removed) as one argument and waits.
void gnuplot(Platform& pf, std::string_view script);
void edit(Platform& pf, std::string_view file);
void copy(Platform& pf, std::string_view name1, std::string_view name2);
void del(Platform& pf, std::string_view file);
void mkdir(Platform& pf, std::string_view folder);
void call_zarpel(Platform& pf, std::string_view parfile);
// Joins folder and file ("folder/file", or the file alone when the folder is blank)
// into `result`; a blank file name gives a message and leaves `result` unchanged.
void compose(Platform& pf, Text<40>& result, std::string_view folder, std::string_view file);

}  // namespace zarpel
