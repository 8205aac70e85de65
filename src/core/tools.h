// The outside programs the run starts: gnuplot, the editor, the molecule viewer's
// helpers and the file utilities, each through the platform's launcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/tables.h"

namespace zarpel {

// Outside programs. Each refuses a blank name with its own message; otherwise it runs
// one program with the name (trailing blanks removed) as one argument, after "--" for
// the editor and the file tools, and waits.
void gnuplot(Platform& pf, std::string_view script);
void edit(Platform& pf, std::string_view file);
void copy(Platform& pf, std::string_view name1, std::string_view name2);
void del(Platform& pf, std::string_view file);
void mkdir(Platform& pf, std::string_view folder);
void call_zarpel(Platform& pf, std::string_view parfile);
// Runs `argv` and waits; when it cannot be started, one line names the program and
// `shown`, the file it would have shown (nothing else when `shown` is empty). `in`
// says whether the program may read the keyboard.
void launch(Platform& pf, const std::vector<std::string>& argv, std::string_view shown,
            ChildInput in = ChildInput::keyboard);
// Joins folder and file ("folder/file", or the file alone when the folder is blank)
// into `result`; a blank file name gives a message and leaves `result` unchanged.
void compose(Platform& pf, Text<40>& result, std::string_view folder, std::string_view file);

}  // namespace zarpel
