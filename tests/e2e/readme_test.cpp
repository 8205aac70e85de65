// The README's set-up commands as a new user pastes them, in order, into one shell on
// a fresh clone: the example command once configured build/ with the tests off, the
// test command then found "No tests" and still exited 0, and the shell was left in run/.
// Building twice here would take minutes, so the commands are checked as text for what
// makes them independent; CI runs the test command itself.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The indented command lines of the README that start with "cmake -S".
std::vector<std::string> configure_commands(const std::string& readme) {
  std::vector<std::string> found;
  std::istringstream in(readme);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("    cmake -S ", 0) == 0) found.push_back(line.substr(4));
  return found;
}

// The build folder a command configures: the word after -B.
std::string build_folder(const std::string& command) {
  std::smatch m;
  return std::regex_search(command, m, std::regex(" -B ([^ ]+) ")) ? m[1].str() : "";
}

TEST(Readme, SetUpCommandsWorkInEitherOrder) {
  const std::string readme = slurp(ZARPEL_SOURCE_DIR "/README.md");
  const std::vector<std::string> commands = configure_commands(readme);
  ASSERT_EQ(commands.size(), 2u) << "the example command and the test command";
  const std::string& example = commands[0];
  const std::string& tests = commands[1];
  // Separate build folders: neither command's cache decides what the other builds.
  EXPECT_NE(build_folder(example), "");
  EXPECT_NE(build_folder(example), build_folder(tests));
  // The test command turns the tests on itself and fails when ctest finds none.
  EXPECT_NE(tests.find(" -DZARPEL_TESTS=ON "), std::string::npos) << tests;
  EXPECT_NE(tests.find("ctest --test-dir " + build_folder(tests) + " "), std::string::npos) << tests;
  EXPECT_NE(tests.find(" --no-tests=error"), std::string::npos) << tests;
  // The example runs the program it built, in a subshell: no "cd" outside parentheses.
  EXPECT_NE(example.find("(cd run && ../" + build_folder(example) + "/ZARPEL gauss3.par)"), std::string::npos)
      << example;
  EXPECT_EQ(std::regex_replace(example, std::regex("\\([^)]*\\)"), "").find("cd "), std::string::npos) << example;
  // The install command installs what the example command built.
  EXPECT_NE(readme.find("cmake --install " + build_folder(example) + " --prefix"), std::string::npos);
}

// CI runs the README's test command as it stands, and a sanitizer build that ran no
// test fails too.
TEST(Readme, CiRunsTheTestCommandAndFailsWhenNoTestRan) {
  const std::string readme = slurp(ZARPEL_SOURCE_DIR "/README.md");
  const std::string ci = slurp(ZARPEL_SOURCE_DIR "/.ci/run");
  const std::vector<std::string> commands = configure_commands(readme);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_NE(ci.find("\n" + commands[1] + "\n"), std::string::npos) << commands[1];
  std::istringstream in(ci);
  int ctest_lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctest ") == std::string::npos || line.find('#') == 0) continue;
    ++ctest_lines;
    EXPECT_NE(line.find("--no-tests=error"), std::string::npos) << line;
  }
  EXPECT_GE(ctest_lines, 2);
}

}  // namespace
