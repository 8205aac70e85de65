// The outside-programs layer: gnuplot, the editor (the user's VISUAL or EDITOR, vim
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
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// gnuplot's X display when the user's session does not name another one.
constexpr std::string_view kDefaultDisplay = ":0.0";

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

void gnuplot(Platform& pf, std::string_view script) {
  if (refuse_blank(pf, script, "Cannot plot a file without a name!")) return;
  // gnuplot reads the keyboard for the Enter of "pause -1" only when the keyboard is
  // a terminal: from a pipe or a file it would eat the program's own input.
  const ChildInput in = pf.keyboard_is_terminal ? ChildInput::keyboard : ChildInput::none;
  // The display option defaults to :0.0; a session that names another display (a
  // remote login, a second screen) keeps its own, so the option is left out.
  if (!pf.display.empty() && pf.display != kDefaultDisplay) {
    launch(pf, {"gnuplot", std::string(trim_right(script))}, trim_right(script), in);
  } else {
    launch(pf, {"gnuplot", "-display", std::string(kDefaultDisplay), std::string(trim_right(script))},
           trim_right(script), in);
  }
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
