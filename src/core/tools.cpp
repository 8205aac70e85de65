// The outside-programs layer: gnuplot (on the session's display, or into picture
// files when there is no screen), the editor (the user's VISUAL or EDITOR, vim
// when neither is set), cp, rm, mkdir and the program
// itself, each started from an argument vector (no shell reads any name) and waited
// for; and the joining of a folder and a file name.
//
// Every name arrives as a blank-filled text field. Its trailing blanks are not part of
// the argument; everything else, blanks inside and shell characters included, reaches
// the outside program unchanged as one argument. A name holding only blanks is refused
// with the operation's own message and nothing is started. Exit statuses are not
// looked at: a failing outside program goes unnoticed; one that cannot be started at
// all is named in one line together with the file it would have shown.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Writes `message` and returns true when `name` holds only blanks.
bool refuse_blank(Platform& pf, std::string_view name, std::string_view message) {
  if (!trim_right(name).empty()) return false;
  rec::write_free(pf.term.out(), {message});
  return true;
}

}  // namespace

void launch(Platform& pf, const std::vector<std::string>& argv, std::string_view shown,
            ChildInput in) {
  pf.term.out().flush();  // the outside program shares the terminal
  if ((in == ChildInput::keyboard ? pf.launcher.run(argv) : pf.launcher.run_with_input(argv, in)) >= 0)
    return;
  // Only a program that could not be started at all is reported; its exit status
  // is not looked at.
  std::string m = "Could not start " + argv[0];
  if (!shown.empty()) {
    m += " to show ";
    m += shown;
  }
  rec::write_free(pf.term.out(), {m});
}

namespace {

// The file tools and the program itself show nothing.
void launch(Platform& pf, const std::vector<std::string>& argv) {
  launch(pf, argv, "", ChildInput::keyboard);
}

}  // namespace

GnuplotTerminals gnuplot_terminals_from(std::string_view list) {
  GnuplotTerminals t;
  t.probed = true;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find_first_of(" \t\n", at), list.size());
    const std::string_view name = list.substr(at, end - at);
    at = end + 1;
    if (name == "x11") t.x11 = true;
    if (name == "x11" || name == "qt" || name == "wxt" || name == "aqua") t.window = true;
    if (name == "pdfcairo") t.pdfcairo = true;
    if (name == "pngcairo") t.pngcairo = true;
  }
  return t;
}

namespace {

// gnuplot prints its list of terminals into a file of its own, read back and removed.
// The file is made first, with a name nobody can foresee and only for this user
// (mkstemp), so gnuplot never follows a link planted under a predictable name. A
// gnuplot that cannot be started has no terminal: pictures then go nowhere, and the
// first picture says that gnuplot could not be started.
GnuplotTerminals probe_gnuplot(Platform& pf) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = ".";
  std::string list = (dir / "zarpel-gnuplot-terminals-XXXXXX").string();
  const int fd = ::mkstemp(list.data());
  if (fd < 0) return gnuplot_terminals_from("");
  ::close(fd);
  // "set print" pipes into a command for a name that begins with "|".
  if (list.front() != '/') list = "./" + list;
  std::string quoted_list = "'";
  for (const char c : list) quoted_list += c == '\'' ? std::string("''") : std::string(1, c);
  quoted_list += "'";
  pf.launcher.run_with_input({"gnuplot", "-e", "set print " + quoted_list + "; print GPVAL_TERMINALS"},
                             ChildInput::none);
  std::ifstream in(list);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  fs::remove(list, ec);
  return gnuplot_terminals_from(text.str());
}

}  // namespace

PictureTarget picture_target(Platform& pf) {
  GnuplotTerminals& t = pf.gnuplot_terminals;
  if (!t.probed) t = probe_gnuplot(pf);
  PictureTarget r;
  if (!pf.gnuterm.empty()) {
    r.screen = true;  // gnuplot reads GNUTERM itself
  } else if (!pf.display.empty() && t.window) {
    r.screen = true;
    if (t.x11) r.options = {"-display", pf.display};
  }
  // Another word than png or eps asks for nothing.
  const std::string want = pf.picture_format == "png" || pf.picture_format == "eps" ? pf.picture_format : "";
  const bool pdf = t.pdfcairo && (want.empty() || (want == "png" && !t.pngcairo));
  const bool png = t.pngcairo && !pdf && want != "eps";
  if (pdf) {
    r.terminal = "set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in";
    r.extension = ".pdf";
  } else if (png) {
    r.terminal = "set term pngcairo enhanced font 'Helvetica,11' size 900,640";
    r.extension = ".png";
  } else {
    r.terminal = "set term post eps color";
    r.extension = ".eps";
  }
  return r;
}

void gnuplot(Platform& pf, std::string_view script, std::string_view output, std::string_view preamble) {
  if (refuse_blank(pf, script, "Cannot plot a file without a name!")) return;
  const std::string name(trim_right(script));
  if (!output.empty()) {
    // A picture file: the old one goes first, so that the screen never points to a
    // picture that gnuplot did not draw.
    std::error_code ec;
    std::filesystem::remove(std::string(output), ec);
    std::vector<std::string> argv = {"gnuplot"};
    if (!preamble.empty()) {
      argv.emplace_back("-e");
      argv.emplace_back(preamble);
    }
    argv.push_back(name);
    launch(pf, argv, name, ChildInput::none);
    if (std::filesystem::exists(std::string(output), ec)) {
      rec::write_free(pf.term.out(), {"Picture written to " + std::string(output)});
    } else {
      rec::write_free(pf.term.out(), {"No picture was written to " + std::string(output) + " (see " + name + ")"});
    }
    return;
  }
  // gnuplot reads the keyboard for the Enter of "pause -1" only when the keyboard is
  // a terminal: from a pipe or a file it would eat the program's own input.
  const ChildInput in = pf.keyboard_is_terminal ? ChildInput::keyboard : ChildInput::none;
  std::vector<std::string> argv = {"gnuplot"};
  const PictureTarget target = picture_target(pf);
  argv.insert(argv.end(), target.options.begin(), target.options.end());
  argv.push_back(name);
  launch(pf, argv, name, in);
}

// The names follow "--", so a name that begins with "-" or "+" is never read as an
// option (vim runs the command of an argument "+cmd").
void edit(Platform& pf, std::string_view file) {
  if (refuse_blank(pf, file, "Cannot edit a file without a name!")) return;
  std::vector<std::string> argv = pf.editor.empty() ? std::vector<std::string>{"vim"} : pf.editor;
  argv.emplace_back("--");
  argv.emplace_back(trim_right(file));
  launch(pf, argv, trim_right(file));
}

void copy(Platform& pf, std::string_view name1, std::string_view name2) {
  // Only the target is tested; a blank source reaches cp as an empty argument.
  if (refuse_blank(pf, name2, "Cannot copy without a second name!")) return;
  launch(pf, {"cp", "--", std::string(trim_right(name1)), std::string(trim_right(name2))});
}

void del(Platform& pf, std::string_view file) {
  if (refuse_blank(pf, file, "Cannot delete a file without a name!")) return;
  launch(pf, {"rm", "--", std::string(trim_right(file))});
}

void mkdir(Platform& pf, std::string_view folder) {
  if (refuse_blank(pf, folder, "Cannot create a directory without a name!")) return;
  launch(pf, {"mkdir", "--", std::string(trim_right(folder))});
}

void call_zarpel(Platform& pf, std::string_view parfile) {
  if (refuse_blank(pf, parfile, "Cannot run ZARPEL without a par-file!")) return;
  // The installed name: a separate, complete new run.
  launch(pf, {"ZARPEL", std::string(trim_right(parfile))});
}

void compose(Platform& pf, Text<40>& result, std::string_view folder, std::string_view file) {
  if (refuse_blank(pf, file, "Cannot compose a filename without a filename!")) return;
  std::string joined;
  if (!trim_right(folder).empty()) {
    joined = trim_right(folder);
    joined += '/';
  }
  joined += trim_right(file);
  result = joined;  // padded with blanks, or cut at the field's width
}

}  // namespace zarpel
