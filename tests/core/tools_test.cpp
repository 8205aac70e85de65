// The outside-programs layer: which argument vector each operation hands to the
// launcher, the blank-name refusals, and the joining of folder and file names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "core/tools.h"
#include "fakes.h"

namespace zarpel {
namespace {

using Argv = std::vector<std::string>;
using testing::FakePlatform;

struct LaunchCase {
  const char* what;
  std::function<void(Platform&)> call;
  Argv argv;
};

TEST(OutsidePrograms, ArgumentVectors) {
  const Text<40> par = "fit.par";  // blank-filled like every name field
  const LaunchCase cases[] = {
      {"gnuplot", [](Platform& pf) { gnuplot(pf, "f.plt          "); },
       {"gnuplot", "-display", ":0.0", "f.plt"}},
      {"edit", [&](Platform& pf) { edit(pf, par.full()); }, {"vim", "--", "fit.par"}},
      {"copy", [](Platform& pf) { copy(pf, "a.par   ", "b.par   "); }, {"cp", "--", "a.par", "b.par"}},
      {"copy, blank source still runs", [](Platform& pf) { copy(pf, "    ", "b.par"); },
       {"cp", "--", "", "b.par"}},
      {"del", [](Platform& pf) { del(pf, "old.dat  "); }, {"rm", "--", "old.dat"}},
      {"mkdir", [](Platform& pf) { mkdir(pf, "tout           "); }, {"mkdir", "--", "tout"}},
      {"call_zarpel", [&](Platform& pf) { call_zarpel(pf, par.full()); }, {"ZARPEL", "fit.par"}},
      // Blanks inside a name and shell characters are part of the one argument.
      {"blank inside", [](Platform& pf) { edit(pf, "my fit.par   "); }, {"vim", "--", "my fit.par"}},
      // A name that looks like an option stays a name: vim runs "+cmd" arguments.
      {"editor option", [](Platform& pf) { edit(pf, "+!touch x"); }, {"vim", "--", "+!touch x"}},
      {"rm option", [](Platform& pf) { del(pf, "-rf"); }, {"rm", "--", "-rf"}},
      {"shell characters", [](Platform& pf) { del(pf, "a;rm -rf ~ $(x) `y` *|>z  "); },
       {"rm", "--", "a;rm -rf ~ $(x) `y` *|>z"}},
      {"quotes and leading blank", [](Platform& pf) { mkdir(pf, " 'd\"ir "); },
       {"mkdir", "--", " 'd\"ir"}},
      {"tab is not a blank", [](Platform& pf) { del(pf, "x\t "); }, {"rm", "--", "x\t"}},
  };
  for (const LaunchCase& c : cases) {
    FakePlatform fake;
    c.call(fake.pf);
    ASSERT_EQ(fake.launcher.calls.size(), 1u) << c.what;
    EXPECT_EQ(fake.launcher.calls[0], c.argv) << c.what;
    EXPECT_EQ(fake.term.screen(), "") << c.what;
  }
}

TEST(OutsidePrograms, BlankNamesAreRefusedAndNothingRuns) {
  const Text<40> blank;
  const LaunchCase cases[] = {
      {" Cannot plot a file without a name!\n", [&](Platform& pf) { gnuplot(pf, blank.full()); }, {}},
      {" Cannot edit a file without a name!\n", [](Platform& pf) { edit(pf, ""); }, {}},
      {" Cannot copy without a second name!\n", [](Platform& pf) { copy(pf, "a.par", "   "); }, {}},
      {" Cannot delete a file without a name!\n", [](Platform& pf) { del(pf, " "); }, {}},
      {" Cannot create a directory without a name!\n", [&](Platform& pf) { mkdir(pf, blank.full()); }, {}},
      {" Cannot run ZARPEL without a par-file!\n", [&](Platform& pf) { call_zarpel(pf, blank.full()); }, {}},
  };
  for (const LaunchCase& c : cases) {
    FakePlatform fake;
    c.call(fake.pf);
    EXPECT_TRUE(fake.launcher.calls.empty()) << c.what;
    EXPECT_EQ(fake.term.screen(), c.what);
  }
}

// Where pictures go, from the session's DISPLAY and GNUTERM and the terminals of the
// installed gnuplot: the argument vector of a picture on the screen, or files. gnuplot
// without an X terminal (gnuplot-nox) reads "-display :0.0" as a script ":0.0" and
// stops, so the option goes only to a gnuplot that draws on X, with the session's
// own display.
TEST(OutsidePrograms, DisplaySettingsDecideGnuplotsArguments) {
  const std::string nox = "dumb pdfcairo pngcairo png postscript svg";
  const std::string x11 = nox + " x11 wxt";
  const std::string qt_only = nox + " qt";
  struct Case {
    const char* display;  // DISPLAY of the session ("" unset)
    const char* gnuterm;  // GNUTERM of the session ("" unset)
    std::string terminals;
    bool screen;
    Argv argv;  // of a picture shown on the screen
  };
  const Case cases[] = {
      {"", "", x11, false, {"gnuplot", "ct.plt"}},             // no display at all
      {"", "", nox, false, {"gnuplot", "ct.plt"}},
      {":0.0", "", nox, false, {"gnuplot", "ct.plt"}},          // a display gnuplot-nox cannot use
      {":0.0", "", x11, true, {"gnuplot", "-display", ":0.0", "ct.plt"}},
      {"localhost:10.0", "", x11, true, {"gnuplot", "-display", "localhost:10.0", "ct.plt"}},
      {":1", "", qt_only, true, {"gnuplot", "ct.plt"}},         // qt reads DISPLAY itself
      {"", "dumb", nox, true, {"gnuplot", "ct.plt"}},           // the user's terminal
      {":0.0", "qt", x11, true, {"gnuplot", "ct.plt"}},         // GNUTERM wins; gnuplot reads both
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.pf.display = c.display;
    fake.pf.gnuterm = c.gnuterm;
    fake.pf.gnuplot_terminals = gnuplot_terminals_from(c.terminals);
    const PictureTarget t = picture_target(fake.pf);
    EXPECT_EQ(t.screen, c.screen) << c.display << " " << c.gnuterm << " " << c.terminals;
    gnuplot(fake.pf, "ct.plt  ");
    ASSERT_EQ(fake.launcher.calls.size(), 1u);
    EXPECT_EQ(fake.launcher.calls[0], c.argv) << c.display << " " << c.gnuterm << " " << c.terminals;
  }
}

// The file terminal: PDF where gnuplot has pdfcairo, else PNG, else PostScript.
TEST(OutsidePrograms, FileTerminalFollowsWhatGnuplotHas) {
  struct Case {
    const char* terminals;
    const char* wanted;  // ZARPEL_PICTURES
    const char* ext;
  };
  const Case cases[] = {
      {"dumb pngcairo pdfcairo postscript", "", ".pdf"},
      {"dumb pngcairo postscript", "", ".png"},
      {"dumb postscript", "", ".eps"},
      {"", "", ".eps"},
      {"dumb pngcairo pdfcairo postscript", "png", ".png"},
      {"dumb pngcairo pdfcairo postscript", "eps", ".eps"},
      {"dumb pdfcairo postscript", "png", ".pdf"},  // what gnuplot has
      {"dumb pngcairo postscript", "pdf", ".png"},
      {"dumb pngcairo pdfcairo", "svg", ".pdf"},    // not a choice
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.pf.gnuplot_terminals = gnuplot_terminals_from(c.terminals);
    fake.pf.picture_format = c.wanted;
    EXPECT_EQ(picture_target(fake.pf).extension, c.ext) << c.terminals << " / " << c.wanted;
  }
  FakePlatform fake;
  fake.pf.gnuplot_terminals = gnuplot_terminals_from("postscript");
  EXPECT_EQ(picture_target(fake.pf).terminal, "set term post eps color");
}

// The first picture asks gnuplot for its terminals, once; the fake gnuplot answers
// through the file named in its "set print" command.
TEST(OutsidePrograms, GnuplotIsAskedForItsTerminalsOnce) {
  FakePlatform fake;
  fake.pf.gnuplot_terminals = {};
  fake.pf.display = ":0.0";
  fake.launcher.on_run = [](const Argv& argv) {
    if (argv.size() != 3 || argv[1] != "-e") return;
    const std::size_t a = argv[2].find('\'') + 1, b = argv[2].find('\'', a);
    std::ofstream(argv[2].substr(a, b - a)) << " dumb pdfcairo x11 \n";
  };
  gnuplot(fake.pf, "f.plt");
  gnuplot(fake.pf, "f.plt");
  ASSERT_EQ(fake.launcher.calls.size(), 3u);
  EXPECT_EQ(fake.launcher.calls[0][0], "gnuplot");
  EXPECT_NE(fake.launcher.calls[0][2].find("print GPVAL_TERMINALS"), std::string::npos);
  EXPECT_EQ(fake.launcher.inputs[0], ChildInput::none);
  const Argv shown = {"gnuplot", "-display", ":0.0", "f.plt"};
  EXPECT_EQ(fake.launcher.calls[1], shown);
  EXPECT_EQ(fake.launcher.calls[2], shown);
}

// The file gnuplot prints its terminals into is made by the program before gnuplot
// runs: a new regular file only this user can read, under a name nobody can foresee
// (not the process number), so a link planted beforehand is never followed.
TEST(OutsidePrograms, GnuplotTerminalListGoesToAFileMadeFirst) {
  FakePlatform fake;
  fake.pf.gnuplot_terminals = {};
  std::string listed;
  bool private_file = false;
  fake.launcher.on_run = [&](const Argv& argv) {
    if (argv.size() != 3 || argv[1] != "-e") return;
    const std::size_t a = argv[2].find('\'') + 1, b = argv[2].find('\'', a);
    listed = argv[2].substr(a, b - a);
    struct stat sb {};
    private_file = ::lstat(listed.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & 077) == 0 &&
                   sb.st_size == 0;
    std::ofstream(listed) << " dumb pngcairo \n";
  };
  const PictureTarget t = picture_target(fake.pf);
  EXPECT_TRUE(private_file) << listed;
  EXPECT_EQ(listed.find("zarpel-gnuplot-terminals-" + std::to_string(::getpid())), std::string::npos) << listed;
  EXPECT_EQ(t.extension, ".png");
  EXPECT_FALSE(std::filesystem::exists(listed));  // removed after reading
}

// The real gnuplot of this machine answers the question.
TEST(OutsidePrograms, RealGnuplotListsItsTerminals) {
  if (std::system("gnuplot -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "gnuplot is not installed";
  auto launcher = make_process_launcher();
  testing::FakeTerminal term;
  testing::FakeClock clock;
  Platform pf{term, *launcher, clock, ""};
  const PictureTarget t = picture_target(pf);
  EXPECT_TRUE(pf.gnuplot_terminals.probed);
  EXPECT_FALSE(t.screen);  // no DISPLAY, no GNUTERM
  EXPECT_TRUE(pf.gnuplot_terminals.pngcairo || pf.gnuplot_terminals.pdfcairo || t.extension == ".eps");
}

// gnuplot may read the keyboard (the Enter of "pause -1") only when it is a terminal:
// from a pipe it would eat the console's next commands.
TEST(OutsidePrograms, GnuplotReadsTheKeyboardOnlyWhenItIsATerminal) {
  for (const bool terminal : {true, false}) {
    FakePlatform fake;
    fake.pf.keyboard_is_terminal = terminal;
    gnuplot(fake.pf, "f.plt");
    edit(fake.pf, "fit.par");
    ASSERT_EQ(fake.launcher.inputs.size(), 2u);
    EXPECT_EQ(fake.launcher.inputs[0], terminal ? ChildInput::keyboard : ChildInput::none);
    EXPECT_EQ(fake.launcher.inputs[1], ChildInput::keyboard);  // the editor needs it
  }
}

// The real launcher: a child started without the keyboard reads an empty input, and
// the program's own input stays unread.
TEST(OutsidePrograms, ChildWithoutKeyboardReadsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "kept\n", 5), 5);
  ::close(fds[1]);
  const int saved = ::dup(0);
  ::dup2(fds[0], 0);
  auto launcher = make_process_launcher();
  const int none = launcher->run_with_input({"sh", "-c", "test -z \"$(cat)\""}, ChildInput::none);
  char buf[8] = {};
  const ssize_t n = ::read(0, buf, sizeof buf);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  EXPECT_EQ(none, 0);  // cat read nothing
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "kept\n");
}

TEST(OutsidePrograms, EditorFromVisualOrEditor) {
  struct Case {
    const char* visual;
    const char* editor;
    Argv argv;
  };
  const Case cases[] = {
      {nullptr, nullptr, {"vim", "--", "fit.par"}},
      {"", "  ", {"vim", "--", "fit.par"}},
      {nullptr, "nano", {"nano", "--", "fit.par"}},
      {"emacs -nw", "nano", {"emacs", "-nw", "--", "fit.par"}},  // VISUAL first, split at blanks
      {"", "code --wait", {"code", "--wait", "--", "fit.par"}},
      {"ed;rm -rf ~", nullptr, {"ed;rm", "-rf", "~", "--", "fit.par"}},  // no shell reads it
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.pf.editor = editor_command(c.visual, c.editor);
    edit(fake.pf, "fit.par   ");
    ASSERT_EQ(fake.launcher.calls.size(), 1u);
    EXPECT_EQ(fake.launcher.calls[0], c.argv);
  }
}

// A program that cannot be started is named in one line with the file it would have
// shown; the program goes on.
TEST(OutsidePrograms, ProgramThatCannotStartIsNamed) {
  class Missing : public Launcher {
   public:
    int run(const std::vector<std::string>&) override { return -1; }
  };
  const std::pair<std::function<void(Platform&)>, const char*> cases[] = {
      {[](Platform& pf) { gnuplot(pf, "f.plt   "); }, " Could not start gnuplot to show f.plt\n"},
      {[](Platform& pf) { edit(pf, "fit.par"); }, " Could not start vim to show fit.par\n"},
      {[](Platform& pf) { del(pf, "x.dat"); }, " Could not start rm\n"},
  };
  for (const auto& [call, line] : cases) {
    testing::FakeTerminal term;
    Missing launcher;
    testing::FakeClock clock;
    Platform pf{term, launcher, clock, ""};
    call(pf);
    EXPECT_EQ(term.screen(), line);
  }
  // The real launcher tells a program that does not exist.
  EXPECT_EQ(make_process_launcher()->run({"zarpel-no-such-program-here", "a"}), -1);
}

TEST(OutsidePrograms, ComposeJoinsFolderAndFile) {
  struct Case {
    std::string folder, file, expected;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"               ", "pini.par     ", "pini.par"},
      {"", "pini.par", "pini.par"},
      {"out            ", "pini.par", "out/pini.par"},
      {"tdir", "  pini.par  ", "tdir/  pini.par"},  // only trailing blanks go
      {"a b", "c d.par", "a b/c d.par"},
      {"abcdefghijklmnopqrstuvwxyz", "0123456789abcdefghij.par",
       "abcdefghijklmnopqrstuvwxyz/0123456789abc"},  // cut at 40
      {"", forty + "yy", forty},
      {"folder12345678901234567890123456789012", "f", "folder12345678901234567890123456789012/f"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    Text<40> result = "previous";
    compose(fake.pf, result, c.folder, c.file);
    EXPECT_EQ(std::string(result.full()), Text<40>(c.expected).full())
        << "'" << c.folder << "' + '" << c.file << "'";
    EXPECT_EQ(fake.term.screen(), "");
    EXPECT_TRUE(fake.launcher.calls.empty());
  }
}

TEST(OutsidePrograms, ComposeRefusesBlankFileAndKeepsResult) {
  for (std::string_view file : {"", "     ", "                                        "}) {
    FakePlatform fake;
    Text<40> result = "unchanged.par";
    compose(fake.pf, result, "out", file);
    EXPECT_EQ(result.str(), "unchanged.par");
    EXPECT_EQ(fake.term.screen(), " Cannot compose a filename without a filename!\n");
  }
}

}  // namespace
}  // namespace zarpel
