// The help screens and the recipe, compared byte for byte with golden files.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"

namespace zarpel {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZARPEL_SOURCE_DIR) + "/tests/console/golden/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string help_screen(std::string_view word) {
  std::ostringstream out;
  help(out, word);
  return out.str();
}

TEST(HelpScreens, WordChoosesScreens) {
  const std::string main = golden("help_main.txt");
  const std::string functions = golden("help_functions.txt");
  const std::string plotfiles = golden("help_plotfiles.txt");
  struct Case {
    std::string word;
    std::string expected;
  };
  const Case cases[] = {
      {"h", main},                       // one character: the second one is blank
      {"H", main},
      {"help", main},                    // 'e' is neither f nor p
      {"hx", main},
      {"h              ", main},         // the console's 15-character field
      {"hf", functions},                 // functions only, no main screen
      {"hf             ", functions},
      {"Hf", functions},                 // only the second character is looked at
      {"hp", main + plotfiles},          // main first, then the plot files
      {"hpx            ", main + plotfiles},
      {"", main},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(help_screen(c.word), c.expected) << "word '" << c.word << "'";
  }
}

TEST(HelpScreens, RecipeHasThirteenFreeFormatLinesOneBlank) {
  std::ostringstream out;
  zarpel(out);
  std::istringstream lines(out.str());
  std::string line;
  int n = 0, empty = 0;
  while (std::getline(lines, line)) {
    ++n;
    if (line.empty()) {
      ++empty;
    } else {
      EXPECT_EQ(line[0], ' ') << "line " << n << " is not free format";
      EXPECT_NE(line[1], ' ') << "line " << n;
    }
  }
  EXPECT_EQ(n, 13);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(out.str().back(), '\n');
}

}  // namespace
}  // namespace zarpel
