// The model list and each model's words: generated from the dispatcher's tables, so
// the list names every model a par file may use (5, 6 and 53-57 were once missing and
// the refused model 3 was listed), and every listed model has its parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <sstream>
#include <string>

#include "models/catalogue.h"
#include "models/models.h"

namespace zarpel {
namespace {

std::string list_text() {
  std::ostringstream out;
  write_model_list(out);
  return out.str();
}

// The numbers at the start of the list's lines.
std::set<int> listed_numbers(const std::string& text) {
  std::set<int> n;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the head
  while (std::getline(in, line)) n.insert(std::stoi(line));
  return n;
}

TEST(ModelList, ListsExactlyTheModelsAParFileMayName) {
  const std::set<int> listed = listed_numbers(list_text());
  const struct {
    int number;
    bool listed;
  } cases[] = {{1, true},   {2, true},   {3, false},  {4, true},   {5, true},   {6, true},   {7, false},
               {49, false}, {50, true},  {52, true},  {53, true},  {54, true},  {55, true},  {56, true},
               {57, true},  {58, true},  {59, true},  {60, true},  {61, false}, {100, true}, {104, false},
               {114, true}, {124, true}, {126, false}, {132, true}, {141, true}, {142, false}, {149, false},
               {150, true}, {156, true}, {157, false}, {210, false}, {211, true}, {213, true}, {214, false},
               {218, true}, {221, true}, {222, false}, {232, true}, {233, true}, {234, false}, {240, true},
               {241, true}, {242, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(listed.count(c.number) == 1, c.listed) << c.number;
    EXPECT_EQ(listed_model(c.number), c.listed) << c.number;
  }
  // The list and the dispatcher agree on every number: a listed model gives a value
  // on function 1 or 2 (model_refusal is empty for one of them), another is refused.
  for (int n = 1; n <= 300; ++n) {
    FitSetup s;
    s.nfunc = 2;
    s.fn(1).opfit = n;
    s.fn(2).opfit = n;
    const bool accepted = model_refusal(s, 1).empty() || model_refusal(s, 2).empty();
    EXPECT_EQ(accepted && n != 3, listed.count(n) == 1) << n;
  }
}

TEST(ModelList, EveryListedModelHasItsWords) {
  const std::set<int> listed = listed_numbers(list_text());
  for (int n : listed) {
    SCOPED_TRACE(n);
    const model_detail::ModelDoc* doc = model_detail::model_doc(n);
    ASSERT_NE(doc, nullptr) << "model " << n << " has no entry in models/catalogue.cpp";
    EXPECT_GT(std::string(doc->title).size(), 5u);
    EXPECT_FALSE(doc->params.empty());
    for (const auto& p : doc->params) {
      EXPECT_EQ(p.at[0], 'p') << p.name;
      EXPECT_FALSE(std::string(p.unit).empty()) << p.name;
    }
  }
  // No words for a number that is not a model.
  for (const auto& d : model_detail::model_docs()) EXPECT_EQ(listed.count(d.number), 1u) << d.number;
}

TEST(ModelList, DetailOfOneModel) {
  const struct {
    int number;
    std::vector<std::string> shown;  // empty: refused
  } cases[] = {
      {101, {" Model 101 (gauss): three Gaussians on a quadratic background\n",
             "\n parameter  name     unit       meaning\n",
             "\n p4         area1    [y][x]     area of Gaussian 1\n",
             "\n p12        sigma3   [x]        standard deviation of Gaussian 3\n"}},
      {56, {" Model 56 (hncc1cc2t): ", "\n p77        EA2      K        activation temperature E/k of CC process 2\n",
            "at T = its z value 1 (K)"}},
      {5, {" Model 5 (transh): ", "\n p15 up "}},
      {59, {" Model 59 (epsim): ", "\n p2            lsigma0   log10 S/m  log10 of the conductivity sigma0\n"}},
      {156, {" Model 156 (circle): ", "\n p5         tau    ps         residence time on a site\n"}},
      {219, {" Model 219 (dif2conf+el): ", "\n p(42+i)    A0_i      [y][x]     area of the elastic line"}},
      {3, {}},
      {8, {}},
      {999, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::ostringstream out;
    EXPECT_EQ(write_model_detail(out, c.number), !c.shown.empty());
    if (c.shown.empty()) EXPECT_EQ(out.str(), "");
    for (const std::string& s : c.shown) EXPECT_NE(out.str().find(s), std::string::npos) << out.str();
  }
}

// The README's model table holds one row per listed model, made from the same words:
// "| number | name | title | position name (unit); ... |".
TEST(ModelList, ReadmeTableHasEveryModel) {
  std::ifstream in(std::string(ZARPEL_SOURCE_DIR) + "/README.md");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  std::istringstream list(list_text());
  std::string line;
  std::getline(list, line);
  int rows = 0;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    int n = 0;
    std::string name;
    words >> n >> name;
    const model_detail::ModelDoc* doc = model_detail::model_doc(n);
    ASSERT_NE(doc, nullptr) << n;
    std::string row = "\n| " + std::to_string(n) + " | " + name + " | " + doc->title + " | ";
    for (std::size_t k = 0; k < doc->params.size(); ++k) {
      const auto& p = doc->params[k];
      row += std::string(k > 0 ? "; " : "") + p.at + " " + p.name + " (" + p.unit + ")";
    }
    row += " |\n";
    EXPECT_NE(readme.find(row), std::string::npos) << row;
    ++rows;
  }
  EXPECT_GE(rows, 34);
}

}  // namespace
}  // namespace zarpel
