// The outside-programs layer: gnuplot, the editor, cp, rm, mkdir and the program
// itself, each started from an argument vector (no shell reads any name) and waited
// for; and the joining of a folder and a file name.
//
// Every name arrives as a blank-filled text field. Its trailing blanks are not part of
// the argument; everything else, blanks inside and shell characters included, reaches
// the outside program unchanged as one argument. A name holding only blanks is refused
// with the operation's own message and nothing is started. Exit statuses are not
// looked at: a missing or failing outside program goes unnoticed, as users expect of
// these conveniences.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "setup/textrec.h"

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

void launch(Platform& pf, std::vector<std::string> argv) {
  pf.term.out().flush();  // the outside program shares the terminal
  (void)pf.launcher.run(argv);
}

}  // namespace

void gnuplot(Platform& pf, std::string_view script) {
  if (refuse_blank(pf, script, "Cannot plot a file without a name!")) return;
  // The display option defaults to :0.0; a session that names another display (a
  // remote login, a second screen) keeps its own, so the option is left out.
  if (!pf.display.empty() && pf.display != kDefaultDisplay) {
    launch(pf, {"gnuplot", std::string(trim_right(script))});
  } else {
    launch(pf, {"gnuplot", "-display", std::string(kDefaultDisplay),
                std::string(trim_right(script))});
  }
}

void edit(Platform& pf, std::string_view file) {
  if (refuse_blank(pf, file, "Cannot edit a file without a name!")) return;
  launch(pf, {"vim", std::string(trim_right(file))});
}

void copy(Platform& pf, std::string_view name1, std::string_view name2) {
  // Only the target is tested; a blank source reaches cp as an empty argument.
  if (refuse_blank(pf, name2, "Cannot copy without a second name!")) return;
  launch(pf, {"cp", std::string(trim_right(name1)), std::string(trim_right(name2))});
}

void del(Platform& pf, std::string_view file) {
  if (refuse_blank(pf, file, "Cannot delete a file without a name!")) return;
  launch(pf, {"rm", std::string(trim_right(file))});
}

void mkdir(Platform& pf, std::string_view folder) {
  if (refuse_blank(pf, folder, "Cannot create a directory without a name!")) return;
  launch(pf, {"mkdir", std::string(trim_right(folder))});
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
