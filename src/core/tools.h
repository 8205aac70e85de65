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
//
// gnuplot shows `script` on the screen when `output` is empty. Otherwise the picture
// goes to the file `output`, which the script's own terminal lines name, or, when
// `preamble` is not empty, the gnuplot commands given before the script ("-e"); gnuplot
// then does not read the keyboard (its "pause -1" ends at once), and the screen says
// where the picture went.
void gnuplot(Platform& pf, std::string_view script, std::string_view output = "",
             std::string_view preamble = "");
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
// Where gnuplot draws: on a screen, or into picture files.
struct PictureTarget {
  // A window on the session's display, or the terminal the user named in GNUTERM.
  bool screen = false;
  // gnuplot's arguments before the script: "-display" and the session's display when
  // gnuplot draws on X.
  std::vector<std::string> options;
  // The file terminal: its gnuplot command and the extension of its files. PDF where
  // gnuplot has pdfcairo, else PNG with pngcairo, else colour PostScript; the
  // ZARPEL_PICTURES variable may ask for "png" or "eps" instead.
  std::string terminal;
  std::string extension;
};

// The terminals named in a GPVAL_TERMINALS list.
GnuplotTerminals gnuplot_terminals_from(std::string_view list);

// Where pictures go: on the screen when GNUTERM names a terminal, or when DISPLAY names
// a display and gnuplot has a window terminal; into files otherwise. The first call
// asks the installed gnuplot for its terminals (one run of gnuplot) and keeps them in
// `pf`.
PictureTarget picture_target(Platform& pf);

// Joins folder and file ("folder/file", or the file alone when the folder is blank)
// into `result`; a blank file name gives a message and leaves `result` unchanged.
void compose(Platform& pf, Text<40>& result, std::string_view folder, std::string_view file);

}  // namespace zarpel
