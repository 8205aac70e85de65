// The keyboard helpers (pause, lines, tokens) over a scripted keyboard, and the
// real launcher, which must hand every argument to the program unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.h"
#include "core/platform.h"

namespace zarpel {
namespace {

using testing::FakePlatform;

TEST(Keyboard, PauseShowsItsTextAndWaitsForOneLine) {
  struct Case {
    const char* text;
    const char* screen;
  };
  const Case cases[] = {
      {"", " Press ENTER to continue!\n"},
      {"     ", " Press ENTER to continue!\n"},  // blank counts as no text
      {"No such contour!", " No such contour!\n"},
  };
  for (const Case& c : cases) {
    FakePlatform f({"anything", "next"});
    pause(f.pf, c.text);
    EXPECT_EQ(f.term.screen(), c.screen);
    EXPECT_EQ(read_keyboard_line(f.pf, "x"), "next");  // exactly one line was taken
  }
}

// End of keyboard input: a read-error message on the screen, then a stop with status 1.
TEST(Keyboard, EndOfInputStops) {
  struct Case {
    const char* name;
    void (*call)(Platform&);
    const char* screen;
  };
  const Case cases[] = {
      {"pause", [](Platform& pf) { pause(pf); },
       " Press ENTER to continue!\n Read error: end of keyboard input while waiting for ENTER\n"},
      {"line", [](Platform& pf) { read_keyboard_line(pf, "the answer"); },
       " Read error: end of keyboard input while reading the answer\n"},
      {"token", [](Platform& pf) { read_keyboard_token(pf, "the par file name"); },
       " Read error: end of keyboard input while reading the par file name\n"},
  };
  for (const Case& c : cases) {
    FakePlatform f;
    try {
      c.call(f.pf);
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, 1) << c.name;
      show_stop(f.pf, s);
    }
    EXPECT_EQ(f.term.screen(), c.screen) << c.name;
  }
  // Blank lines before the end of input do not count as an answer.
  FakePlatform f({"", "   "});
  EXPECT_THROW(read_keyboard_token(f.pf, "x"), Stop);
}

TEST(Keyboard, TokenIsTheFirstFreeFormatText) {
  struct Case {
    std::vector<std::string> keys;
    std::size_t width;
    const char* want;
  };
  const Case cases[] = {
      {{"fit.par"}, 40, "fit.par"},
      {{"", " \t ", "  fit.par  more words"}, 40, "fit.par"},  // blank lines skipped
      {{"end,now"}, 15, "end"},
      {{"a/b.par"}, 40, "a"},
      {{"'my fit.par' x"}, 40, "my fit.par"},
      {{"abcdefghijklmnopqrstuvwxyz"}, 15, "abcdefghijklmno"},  // cut to the width
      {{"/"}, 40, ""},
      {{"hf\r"}, 40, "hf"},
  };
  for (const Case& c : cases) {
    FakePlatform f(c.keys);
    EXPECT_EQ(read_keyboard_token(f.pf, "x", c.width), c.want) << c.keys.back();
    EXPECT_EQ(f.term.screen(), "");
  }
}

// A fresh folder for files made by started programs; removed at the end.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zarpel-launch-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using ProcessLauncherTest = ScratchDir;

TEST_F(ProcessLauncherTest, ExitStatusAndMissingProgram) {
  auto l = make_process_launcher();
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const Case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"zarpel-no-such-program-here"}, -1},
      {{(dir_ / "nothing").string()}, -1},  // a path that does not exist
      {{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(l->run(c.argv), c.status) << (c.argv.empty() ? "" : c.argv[0]);
}

// No shell reads the arguments: blanks, quotes and shell characters reach the
// program as they are, each argument one word.
TEST_F(ProcessLauncherTest, ArgumentsReachTheProgramUnchanged) {
  auto l = make_process_launcher();
  const std::string odd = "a b;touch x 'q' $HOME *";
  const auto file = dir_ / odd;
  ASSERT_EQ(l->run({"touch", file.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(file));
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
  EXPECT_EQ(n, 1);  // nothing else was made (no "x", no split names)
  // Several arguments with blanks: the program sees each one whole.
  const auto out = dir_ / "args.txt";
  ASSERT_EQ(l->run({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "one two", "", "3;4"}), 0);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "one two||3;4|");
}

TEST(ProcessPlatform, ConsoleAndClock) {
  auto t = make_console_terminal("/home/someone");
  EXPECT_EQ(&t->out(), &std::cout);
  auto c = make_process_clock();
  float a = c->cpu_seconds();
  volatile double s = 0;
  for (int k = 0; k < 1000000; ++k) s = s + k * 0.5;
  float b = c->cpu_seconds();
  EXPECT_GE(a, 0.0f);
  EXPECT_GE(b, a);  // processor time never runs backwards
}

// The history file: the working folder's when it has one, else the home folder's,
// else the working folder.
TEST(ProcessPlatform, HistoryFileName) {
  struct Case {
    const char* home;
    bool here;
    const char* name;
  };
  const Case cases[] = {
      {"/home/ana", false, "/home/ana/.zarpel_history"},
      {"/home/ana/", false, "/home/ana/.zarpel_history"},
      {"/home/ana", true, ".zarpel_history"},
      {nullptr, false, ".zarpel_history"},
      {"", false, ".zarpel_history"},
  };
  for (const Case& c : cases) EXPECT_EQ(history_file_name(c.home, c.here), c.name) << (c.home ? c.home : "(unset)");
}

}  // namespace
}  // namespace zarpel
