// Text records: descriptor-driven writing checked against the strings a Fortran
// runtime (gfortran 12) prints for the same descriptor and value, free-format
// writing, and the free-format reader.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/textrec.h"

namespace zarpel::rec {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string written(const Format& f, std::initializer_list<Item> items) {
  std::ostringstream out;
  write(out, f, items);
  return out.str();
}

// ---------------------------------------------------------------- one number per field

struct FieldCase {
  const char* desc;
  Item value;
  const char* want;  // as gfortran prints it, without the line end
};

TEST(TextRecordFormat, NumberFieldsMatchFortran) {
  const FieldCase cases[] = {
      // Integers: asterisks when too wide, the sign counts.
      {"(I5)", 123456, "*****"},
      {"(I5)", -1234, "-1234"},
      {"(I5)", -12345, "*****"},
      {"(I5)", 0, "    0"},
      {"(I12)", -2147483647 - 1, " -2147483648"},
      {"(I1)", 7, "7"},
      {"(I0)", -42, "-42"},
      {"(F10.5)", 0.5, "   0.50000"},
      {"(F5.4)", 0.5, ".5000"},
      {"(F6.4)", -0.5, "-.5000"},
      {"(F5.4)", -0.5, "*****"},
      {"(F10.5)", 0.0, "   0.00000"},
      {"(F10.5)", -0.0, "  -0.00000"},
      {"(F10.5)", -0.000001, "  -0.00000"},
      {"(F5.0)", 3.0, "   3."},
      {"(F5.0)", -0.4, "  -0."},
      {"(F2.0)", 0.4, "0."},
      {"(F1.0)", 0.4, "*"},
      {"(F2.0)", -0.4, "**"},
      {"(F2.1)", 0.04, ".0"},
      {"(F2.1)", -0.04, "**"},
      {"(F4.1)", 0.15, " 0.1"},
      {"(F4.1)", 0.25, " 0.2"},
      {"(F4.1)", 0.35, " 0.3"},
      {"(F3.0)", 2.5, " 2."},
      {"(F3.0)", 3.5, " 4."},
      {"(F5.2)", 0.125, " 0.12"},
      {"(F5.2)", 0.375, " 0.38"},
      {"(F8.3)", 999.9996, "1000.000"},
      {"(F7.3)", 999.9996, "*******"},
      {"(F7.3)", -99.9996, "*******"},
      {"(F6.2)", 99.996, "100.00"},
      {"(F12.6)", 1e300, "************"},
      {"(F12.6)", -123456.789, "************"},
      {"(F30.25)", 0.1, "   0.1000000000000000055511151"},
      {"(ES12.4)", 0.0, "  0.0000E+00"},
      {"(ES12.4)", -0.0, " -0.0000E+00"},
      {"(E12.4)", 0.0, "  0.0000E+00"},
      {"(E12.4)", -0.0, " -0.0000E+00"},
      {"(ES12.6)", 9.9999996, "1.000000E+01"},
      {"(ES12.4)", 9.99995, "  1.0000E+01"},
      {"(ES10.1)", 0.125, "   1.2E-01"},
      {"(ES10.1)", 0.375, "   3.8E-01"},
      // Three-digit exponents keep their E wherever the field has room for it (numpy
      // and pandas read "1.000000-100" as 1 or not at all); only a field too narrow
      // for the E writes the Fortran form without it.
      {"(ES13.6)", 1e100, "1.000000E+100"},
      {"(ES13.6)", 1e-100, "1.000000E-100"},
      {"(ES15.6)", 8.866697e-100, "  8.866697E-100"},
      {"(ES13.6)", -1.5e-300, "-1.500000-300"},
      {"(ES14.6)", -1.5e-300, "-1.500000E-300"},
      {"(ES12.6)", 1e100, "1.000000+100"},
      {"(E13.6)", 1e100, "0.100000E+101"},
      {"(E13.6)", 1e99, "0.100000E+100"},
      {"(E12.6)", 1e100, ".100000E+101"},
      {"(E11.6)", 1e100, ".100000+101"},
      {"(E15.7)", -8.866697e-100, " -0.8866697E-99"},
      {"(E15.7)", -8.866697e-101, "-0.8866697E-100"},
      {"(E12.3)", 5e-310, "  0.500E-309"},
      {"(ES12.3)", 5e-310, "  5.000E-310"},
      {"(ES12.3)", 1.7e308, "  1.700E+308"},
      {"(ES15.6)", 1234.5, "   1.234500E+03"},
      {"(E15.7)", 1234.5, "  0.1234500E+04"},
      {"(E10.4)", 1234.5, "0.1234E+04"},
      {"(E9.4)", 1234.5, ".1234E+04"},
      {"(E10.4)", -1234.5, "-.1234E+04"},
      {"(ES9.4)", -1234.5, "*********"},
      {"(ES10.0)", 1234.5, "    1.E+03"},
      {"(E12.3)", 0.9996, "   0.100E+01"},
      {"(E12.3)", 0.09996, "   0.100E+00"},
      {"(ES9.3)", -1e-5, "*********"},
      {"(ES15.7)", -3.14159265358979, " -3.1415927E+00"},
      {"(e15.7)", 2.5e-7, "  0.2500000E-06"},
      {"(es16.6)", -987654.321, "   -9.876543E+05"},
      {"(ES25.17)", 0.1, "  1.00000000000000006E-01"},
      {"(ES25.17)", 0.1f, "  1.00000001490116119E-01"},
      {"(F12.6)", 0.1f, "    0.100000"},
      {"(ES12.4)", 1.5e-3f, "  1.5000E-03"},
      {"(F10.3)", kInf, "  Infinity"},
      {"(F10.3)", -kInf, " -Infinity"},
      {"(F10.3)", kNaN, "       NaN"},
      {"(ES12.4)", -kInf, "   -Infinity"},
      {"(F8.1)", kInf, "Infinity"},
      {"(F8.1)", -kInf, "    -Inf"},
      {"(F7.1)", kInf, "    Inf"},
      {"(F4.1)", -kInf, "-Inf"},
      {"(F3.1)", -kInf, "***"},
      {"(F3.1)", kInf, "Inf"},
      {"(F2.1)", kInf, "**"},
      {"(F3.1)", kNaN, "NaN"},
      {"(F2.1)", kNaN, "**"},
  };
  for (const FieldCase& c : cases) {
    Format f(c.desc);
    EXPECT_EQ(written(f, {c.value}), std::string(c.want) + "\n") << c.desc << " of " << c.value.d;
  }
}

TEST(TextRecordFormat, TextFields) {
  const Text<15> title = "my title";
  const FieldCase cases[] = {
      {"(A5)", "ab", "   ab"},                    // shorter: right-justified
      {"(A2)", "abcd", "ab"},                     // longer: first w characters
      {"(A)", "abc  ", "abc  "},                  // no width: the whole text, blanks kept
      {"(a20,'|')", title, "     my title       |"},  // a fixed-width field keeps its blanks
      {"(A,'|')", title, "my title       |"},
      {"(A3)", "", "   "},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(written(Format(c.desc), {c.value}), std::string(c.want) + "\n") << c.desc;
}

// ---------------------------------------------------------------- whole records

struct RecordCase {
  const char* desc;
  std::vector<Item> values;
  const char* want;  // every record with its line end
};

TEST(TextRecordFormat, RecordsMatchFortran) {
  const RecordCase cases[] = {
      // Only the first four characters of the name show.
      {"(a6,a4,a13)", {"ERROR:", "parametro", " out oflimits"}, "ERROR:para out oflimits\n"},
      // The 18 A items after the first are never reached.
      {"(F8.5,34x,19a)", {1.5, "txt"}, " 1.50000                                  txt\n"},
      // Seven values: the record ends after the I3 item, without the 2X blanks.
      {"(a15,1x,a3,1x,i4,1x,a15,2f10.5,i3,2x,a21)", {"a", "b", 1, "c", 1.0, 2.0, 3},
       "              a   b    1               c   1.00000   2.00000  3\n"},
      // Reversion to the start when there is no group.
      {"(10i4)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
       "   1   2   3   4   5   6   7   8   9  10\n"
       "  11  12  13  14  15  16  17  18  19  20\n"
       "  21  22  23  24  25\n"},
      // Reversion to the last top-level group, with its repeat count.
      {"(2(i2,1x,a5,1x,2f8.3,5x))", {1, "ab", 1.0, 2.0, 2, "cd", 3.0, 4.0, 3, "ef", 5.0, 6.0},
       " 1    ab    1.000   2.000      2    cd    3.000   4.000\n"
       " 3    ef    5.000   6.000\n"},
      {"(i3,2(i2,2(i1)))", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4}, "  1 234 567\n 891 234\n"},
      // Quoted texts after the last value are written up to the next data item.
      {"(a30,3(f6.2,'%',2x))", {"acc", 1.0, 2.0, 3.0}, "                           acc  1.00%    2.00%    3.00%\n"},
      {"(a30,3(f6.2,'%',2x))", {"acc", 1.0}, "                           acc  1.00%\n"},
      {"(i3,'abc',2x)", {1}, "  1abc\n"},
      {"(i3,2x,'abc',i3)", {1}, "  1  abc\n"},
      {"('abc',i3,'def')", {}, "abc\n"},
      {"('# par ',i2,5x,'par ',i2,' probability')", {1, 2}, "# par  1     par  2 probability\n"},
      {"(a4,'/Gp',i1,'.dat')", {"fold", 3}, "fold/Gp3.dat\n"},
      // Slashes: with and without commas, at the end.
      {"(A/A,3I11,A,I5)", {"one", "two", 1, 2, 3, "x", 4}, "one\ntwo          1          2          3x    4\n"},
      {"(2x,i3,/,2x,i3)", {1, 2}, "    1\n    2\n"},
      {"(i3,/)", {1}, "  1\n\n"},
      {"(i3,/,'abc',i3)", {1}, "  1\nabc\n"},  // a slash before the next data item still counts
      {"(i3,2x,/,i3)", {1}, "  1\n\n"},
      {"(2(i2,'x'))", {1, 2, 3}, " 1x 2x\n 3x\n"},
      {"(a,i3)", {"n=", 5, "m=", 6}, "n=  5\nm=  6\n"},
      {"(9x,20(es9.3,2x))", {1.0, 2.0, 3.0}, "         1.000E+00  2.000E+00  3.000E+00\n"},
      {"(i12,1x,100(1x,es12.6))", {5, 1.0, -2.0}, "           5  1.000000E+00 ************\n"},
      {"(I2,x,3f10.5,1x,8x,10a)", {1, 1.0, 2.0, 3.0, "a", "b"}, " 1    1.00000   2.00000   3.00000         ab\n"},
      {"(a7,a6,7a16)", {"ab", "cdefghij", "x"}, "     abcdefgh               x\n"},
      // Lower and upper case, blanks between items, "..." quotes and doubled quotes.
      {"( I3 , 2X , \"it's\" , 'a''b' )", {7}, "  7  it'sa'b\n"},
      {"(i5)", {}, "\n"},
  };
  for (const RecordCase& c : cases) {
    std::ostringstream out;
    write(out, Format(c.desc), std::span<const Item>(c.values));
    EXPECT_EQ(out.str(), c.want) << c.desc;
  }
}

// A record that grows on its line: what one pass of the descriptor takes is written as
// `write` writes it (so a record within the layout is unchanged to the byte), and the
// items beyond follow on the same line in the layout of the last data item, where
// `write` would start a new record from the reversion point.
TEST(TextRecordFormat, GrowingRecordsStayOnTheirLine) {
  const struct {
    RecordCase c;
    bool fits;  // within one pass of the descriptor: write gives the same
  } cases[] = {
      {{"(i12,2x,3es15.6)", {1, 1.0, 2.0}, "           1     1.000000E+00   2.000000E+00\n"}, true},
      {{"(i12,2x,3es15.6)", {1, 1.0, 2.0, 3.0}, "           1     1.000000E+00   2.000000E+00   3.000000E+00\n"},
       true},
      {{"(i12,2x,3es15.6)", {1, 1.0, 2.0, 3.0, 4.0, -5.0},
        "           1     1.000000E+00   2.000000E+00   3.000000E+00   4.000000E+00  -5.000000E+00\n"},
       false},
      {{"(i4,2es9.2)", {7, 1.0, 2.0, 3.0}, "   7 1.00E+00 2.00E+00 3.00E+00\n"}, false},
      // The last data item of a group; its blanks are not repeated.
      {{"(i2,2(1x,f4.1))", {1, 1.0, 2.0, 3.0, 4.0}, " 1  1.0  2.0 3.0 4.0\n"}, false},
  };
  for (const auto& [c, fits] : cases) {
    std::ostringstream grown;
    write_growing(grown, Format(c.desc), std::span<const Item>(c.values));
    EXPECT_EQ(grown.str(), c.want) << c.desc;
    if (!fits) continue;
    std::ostringstream plain;
    write(plain, Format(c.desc), std::span<const Item>(c.values));
    EXPECT_EQ(grown.str(), plain.str()) << c.desc;
  }
}

TEST(TextRecordFormat, ToTextBuildsNames) {
  EXPECT_EQ(to_text(Format("('inicif',i1,'.dat')"), {3}), "inicif3.dat");
  EXPECT_EQ(to_text(Format("('inicif',i2,'.dat')"), {12}), "inicif12.dat");
  EXPECT_EQ(to_text(Format("('gparpar',i2,i2,'.dat')"), {1, 2}), "gparpar 1 2.dat");
  EXPECT_EQ(to_text(Format("('Gp',i1,'.dat')"), {10}), "Gp*.dat");
  // Records after the first are joined.
  EXPECT_EQ(to_text(Format("(i2)"), {1, 2}), " 1 2");
  Text<20> name = to_text(Format("(a4,'/Gp',i2,'.dat')"), {"fold", 7});
  EXPECT_EQ(name.full(), "fold/Gp 7.dat       ");
}

// ---------------------------------------------------------------- the program's descriptors

// The descriptor literals in one source text: the string literal (adjacent literals
// joined, escapes resolved) that a Format is constructed from, as a named object
// `Format kName("...")`, or a temporary `Format("...")` / `Format{"..."}`. A Format
// built from anything else (a string made while the program runs) is not a literal and
// is skipped. Each with its line number.
struct Literal {
  std::string text;
  int line;
};
std::vector<Literal> descriptor_literals(const std::string& src) {
  static const std::regex kConstruct(R"(\bFormat(\s+[A-Za-z_]\w*)?\s*[({]\s*")");
  std::vector<Literal> out;
  for (auto m = std::sregex_iterator(src.begin(), src.end(), kConstruct); m != std::sregex_iterator(); ++m) {
    std::size_t i = static_cast<std::size_t>(m->position() + m->length()) - 1;  // at the opening quote
    Literal lit{"", 1 + static_cast<int>(std::count(src.begin(), src.begin() + m->position(), '\n'))};
    while (i < src.size() && src[i] == '"') {
      for (++i; i < src.size() && src[i] != '"'; ++i) {
        if (src[i] == '\\' && i + 1 < src.size()) ++i;
        lit.text += src[i];
      }
      ++i;  // past the closing quote
      while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
    }
    out.push_back(std::move(lit));
  }
  return out;
}

TEST(TextRecordFormat, DescriptorLiteralsAreFoundInSourceText) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"x(static const rec::Format kLine("(a6,i5,a19)");)x", {"(a6,i5,a19)"}},
      {R"x(static const rec::Format kLong(
      "('Chain ',i0,"
      "' of ',i0)");)x",
       {"('Chain ',i0,' of ',i0)"}},
      {R"x(to_text(Format("('Gp',i1,'.dat')"), {1}); Format{"(i5)"};)x", {"('Gp',i1,'.dat')", "(i5)"}},
      {R"x(Format k("(a,'\"q\"')");)x", {R"x((a,'"q"'))x"}},
      {R"x(parsed.emplace(desc_, rec::Format(desc_)); ExtraFormat kX("(i2)");)x", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Literal& l : descriptor_literals(c.src)) got.push_back(l.text);
    EXPECT_EQ(got, c.want) << c.src;
  }
  EXPECT_EQ(descriptor_literals("a\nb\n  Format kA(\"(i1)\");").at(0).line, 3);
}

// Every descriptor literal in the program's sources parses. The list is read from the
// sources themselves, so a descriptor added anywhere is checked without listing it here.
TEST(TextRecordFormat, ProgramDescriptorsParse) {
  namespace fs = std::filesystem;
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZARPEL_SOURCE_DIR) / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Literal& l : descriptor_literals(src)) {
      ++found;
      EXPECT_NO_THROW(Format{l.text}) << entry.path().string() << ":" << l.line << ": " << l.text;
    }
  }
  // The program writes its files through some 90 descriptors: finding few means the
  // sources were not where the test looked, or the scan went wrong.
  EXPECT_GE(found, 60);
}

TEST(TextRecordFormat, ParsedPlan) {
  using Op = Format::Node::Op;
  Format f("(a5,2x,i6,7(x,es15.7))");
  const auto& n = f.nodes();
  ASSERT_EQ(n.size(), 7u);
  EXPECT_EQ(n[0].op, Op::A);
  EXPECT_EQ(n[0].w, 5);
  EXPECT_EQ(n[1].op, Op::X);
  EXPECT_EQ(n[1].repeat, 2);
  EXPECT_EQ(n[3].op, Op::Group);
  EXPECT_EQ(n[3].repeat, 7);
  EXPECT_EQ(n[3].match, 6);
  EXPECT_EQ(n[5].op, Op::ES);
  EXPECT_EQ(n[5].w, 15);
  EXPECT_EQ(n[5].d, 7);
  EXPECT_EQ(n[6].op, Op::EndGroup);
  EXPECT_EQ(f.reversion_start(), 3);
  EXPECT_EQ(Format("(10i4)").reversion_start(), 0);
  EXPECT_EQ(Format("(2(i2),i3,3(i1,(i2)))").reversion_start(), 4);  // the last top-level group
}

TEST(TextRecordFormat, MalformedDescriptorsThrow) {
  const char* const bad[] = {
      "",      "i5",       "(i5",        "(i5))",   "(i5,)",      "(,i5)",  "(i5 i3)", "(q5)",
      "(f8)",  "(f8.)",    "(es15)",     "(i)",     "(0i5)",      "('abc)", "(2'ab')", "(a0)",
      "(())",  "(e10.0)",  "(i5,2())",   "(f0.3)",  "(i5) x",     "(i999)",
      "((((((((((i1))))))))))",  // nested too deeply
  };
  for (const char* d : bad) EXPECT_THROW(Format{d}, std::logic_error) << d;
}

TEST(TextRecordFormat, MisuseIsAProgrammerError) {
  std::ostringstream out;
  // Values but no data item to take them: would loop for ever.
  EXPECT_THROW(write(out, Format("('abc')"), {1}), std::logic_error);
  EXPECT_THROW(write(out, Format("(i3,('x'))"), {1, 2}), std::logic_error);
  // A value of the wrong kind for its descriptor.
  EXPECT_THROW(write(out, Format("(i5)"), {1.5}), std::logic_error);
  EXPECT_THROW(write(out, Format("(a5)"), {1}), std::logic_error);
  EXPECT_THROW(write(out, Format("(f5.1)"), {"x"}), std::logic_error);
  // Integers are accepted by the real descriptors.
  EXPECT_EQ(written(Format("(f5.1)"), {3}), "  3.0\n");
}

// ---------------------------------------------------------------- free format and prompts

struct FreeCase {
  std::vector<Item> values;
  const char* want;
};

TEST(TextRecordFreeFormat, Records) {
  const FreeCase cases[] = {
      {{}, "\n"},
      {{"Press ENTER to continue!"}, " Press ENTER to continue!\n"},
      {{"abc", "def", 3, "x"}, " abcdef           3 x\n"},  // texts joined, integers in 11 columns
      {{-2147483647 - 1}, " -2147483648\n"},
      {{12345678901LL}, " 12345678901\n"},
      {{123456789012LL}, " 123456789012\n"},  // wider than 11 columns: not cut
      {{0.1, 1.0 / 3.0, 1e300, -0.0}, " 0.1 0.3333333333333333 1e+300 -0\n"},
      {{0.1f, 1.0f / 3.0f}, " 0.1 0.33333334\n"},  // a single-precision value: its own shortest form
      {{"x=", 2.5, "y"}, " x= 2.5 y\n"},
      // Not-a-number and infinities as a Fortran runtime writes them (0/0 of a ratio).
      {{"r= ", std::nan(""), 1.0 / 0.0, -1.0 / 0.0}, " r=  NaN Infinity -Infinity\n"},
  };
  for (const FreeCase& c : cases) {
    std::ostringstream out;
    write_free(out, std::span<const Item>(c.values));
    EXPECT_EQ(out.str(), c.want);
  }
}

// Free-format reals read back exactly (only this program's reader and gnuplot read them).
TEST(TextRecordFreeFormat, RealsReadBackExactly) {
  const double values[] = {0.1, 1.0 / 3.0, -2.5e-310, 1.7976931348623157e308, 6.2831854820251465, 123456789.0, -0.0};
  for (double v : values) {
    std::ostringstream out;
    write_free(out, {v});
    std::istringstream in(out.str());
    Reader r(in);
    double back = 1.0;
    r.read({back});
    EXPECT_EQ(back, v) << out.str();
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
}

TEST(TextRecordFreeFormat, PromptHasNoLineEnd) {
  std::ostringstream out;
  write_prompt(out, "ZaRpEl> ");
  EXPECT_EQ(out.str(), "ZaRpEl> ");
}

// ---------------------------------------------------------------- reading

TEST(TextRecordReader, SeparatorsQuotesAndLabels) {
  std::istringstream in(
      "3, 4 !label\n"
      "\n"
      "  \t \n"
      "x\t'a b,c/d'  \"it's\" 'don''t' bare\"q\n"
      "1.5D3 -2d-2 +7 .5 6. 1e+2 -3E-1\n"
      "fit.par   ! the par file\n");
  Reader r(in);
  int a = 0, b = 0;
  r.read({a, b});
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  std::string s1, s2, s3, s4, s5;
  r.read({s1, s2, s3, s4, s5});  // blank lines (blanks and tabs only) are skipped
  EXPECT_EQ(s1, "x");
  EXPECT_EQ(s2, "a b,c/d");
  EXPECT_EQ(s3, "it's");
  EXPECT_EQ(s4, "don't");
  EXPECT_EQ(s5, "bare\"q");
  EXPECT_EQ(r.line(), 4);
  double d[7] = {};
  r.read({d[0], d[1], d[2], d[3], d[4], d[5], d[6]});
  const double want[7] = {1500.0, -0.02, 7.0, 0.5, 6.0, 100.0, -0.3};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(d[k], want[k]) << k;
  Text<5> name;
  r.read({name});
  EXPECT_EQ(name.full(), "fit.p");  // cut to the field
}

TEST(TextRecordReader, SlashEndsTheRecord) {
  std::istringstream in("a/b.dat 7 8\n 5 / 6\nnext 9\n");
  Reader r(in);
  Text<10> t = "old";
  int i = -1, j = -1;
  r.read({t, i});
  EXPECT_EQ(t.full(), "a         ");
  EXPECT_EQ(i, -1);  // unchanged
  r.begin();
  EXPECT_TRUE(r.get(i));
  EXPECT_FALSE(r.get(j));
  EXPECT_FALSE(r.get(j));  // stays ended until the next record
  r.end();
  EXPECT_EQ(i, 5);
  EXPECT_EQ(j, -1);
  std::string s;
  r.read({s, i});
  EXPECT_EQ(s, "next");
  EXPECT_EQ(i, 9);
}

TEST(TextRecordReader, RecordsContinueOverLines) {
  std::istringstream in("1 2\n\n 3,\n4 5 6 trailing words\n7\n");
  Reader r(in);
  int v[5] = {};
  r.read({v[0], v[1], v[2], v[3], v[4]});
  for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k], k + 1);
  int n = 0;
  r.read({n});  // the rest of the last line used is ignored
  EXPECT_EQ(n, 7);
  // A record whose length comes from its first value.
  std::istringstream in2("3 10 20\n 30 99\n");
  Reader r2(in2);
  r2.begin();
  int cnt = 0;
  ASSERT_TRUE(r2.get(cnt));
  std::vector<int> got(static_cast<std::size_t>(cnt));
  for (int& g : got) ASSERT_TRUE(r2.get(g));
  r2.end();
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30}));
}

// Two commas in a row give an empty value: its destination is left as it was.
TEST(TextRecordReader, EmptyValuesBetweenCommas) {
  std::istringstream in("1,,3\n, 5 , ,7\n");
  Reader r(in);
  int a = -1, b = -1, c = -1;
  r.read({a, b, c});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 3);
  a = b = c = -1;
  int d = -1;
  r.read({a, b, c, d});
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, 7);
}

TEST(TextRecordReader, WindowsLineEnds) {
  std::istringstream in("1 2.5 name\r\n\r\n'q q'\r\n");
  Reader r(in);
  int i = 0;
  double x = 0;
  std::string s, q;
  r.read({i, x, s});
  r.read({q});
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(q, "q q");
}

struct BadTokenCase {
  const char* input;
  bool real;  // read into a real, else an integer
  int line;
};

TEST(TextRecordReader, ReadErrorsNameLineAndToken) {
  const BadTokenCase cases[] = {
      {"1.5", false, 1},   {"abc", true, 1},   {"\n\n x", false, 3}, {"'3'", false, 1},
      {"'3.0'", true, 1},  {"2147483648", false, 1}, {"1e400", true, 1}, {"nan", true, 1},
      {"inf", true, 1},    {"1.5.2", true, 1}, {"1e", true, 1},   {"-", false, 1},
      {"1.0+3", true, 1},  {"0x10", false, 1}, {"3*1.0", true, 1}, {"e5", true, 1},
  };
  for (const BadTokenCase& c : cases) {
    std::istringstream in(c.input);
    Reader r(in);
    int i = 0;
    double x = 0;
    try {
      if (c.real) {
        r.read({x});
      } else {
        r.read({i});
      }
      ADD_FAILURE() << c.input << " was accepted";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.line, c.line) << c.input;
      EXPECT_NE(std::string(e.what()).find(e.token), std::string::npos) << e.what();
    }
  }
}

TEST(TextRecordReader, EndOfFileIsNotAReadError) {
  std::istringstream in("1 2\n\n   \n");
  Reader r(in);
  int a = 0, b = 0, c = 0;
  try {
    r.read({a, b, c});
    ADD_FAILURE() << "no end of file";
  } catch (const EndOfFile& e) {
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
  }
  std::istringstream empty("");
  Reader r2(empty);
  EXPECT_THROW(r2.read({a}), EndOfFile);
}

TEST(TextRecordReader, RewindStartsAgain) {
  std::istringstream in("title line\n1 2\n");
  Reader r(in);
  int a = 0;
  EXPECT_THROW(r.read({a}), ReadError);  // a header line is not a number
  r.rewind();
  std::string t;
  r.read({t});
  r.read({a});
  EXPECT_EQ(t, "title");
  EXPECT_EQ(a, 1);
  EXPECT_THROW(r.read({a}), EndOfFile);
  r.rewind();  // also after the end of the stream
  r.read({t});
  EXPECT_EQ(t, "title");
  EXPECT_EQ(r.line(), 1);
}

// Very long tokens are read in linear time and cut in the error text.
TEST(TextRecordReader, HugeTokens) {
  const std::string big(100000, 'x');
  const std::string digits = "1" + std::string(100000, '0');
  const std::string tiny = "0." + std::string(100000, '0') + "1";
  std::istringstream in(big + "\n" + big + "\n" + digits + "\n" + digits + "\n" + tiny + "\n'" + big + "'\n");
  Reader r(in);
  std::string s;
  r.read({s});
  EXPECT_EQ(s, big);
  int i = 0;
  try {
    r.read({i});
    ADD_FAILURE();
  } catch (const ReadError& e) {
    EXPECT_LT(std::string(e.what()).size(), 200u);
    EXPECT_LT(e.token.size(), 50u);
  }
  EXPECT_THROW(r.read({i}), ReadError);
  double x = 1;
  EXPECT_THROW(r.read({x}), ReadError);  // overflows
  r.read({x});
  EXPECT_EQ(x, 0.0);  // underflows to zero, as the runtime library does
  Text<8> t;
  r.read({t});
  EXPECT_EQ(t.full(), "xxxxxxxx");
}

struct ParseCase {
  const char* tok;
  bool ok;
  double v;
};

TEST(TextRecordReader, ParseNumbers) {
  const ParseCase ints[] = {
      {"0", true, 0},       {"-7", true, -7},          {"+12", true, 12},  {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648.0},           {"-2147483649", false, 0}, {"", false, 0},
      {"1e3", false, 0},    {"1.", false, 0},           {" 1", false, 0},   {"00012", true, 12},
  };
  for (const ParseCase& c : ints) {
    int v = 0;
    EXPECT_EQ(parse_int(c.tok, v), c.ok) << c.tok;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.tok;
    }
  }
  const ParseCase reals[] = {
      {"1.5D3", true, 1500},  {"1d-2", true, 0.01},    {"-.5", true, -0.5},   {"5.", true, 5},
      {"+1E+2", true, 100},   {"0.1", true, 0.1},      {"4.9e-324", true, 4.9e-324},
      {"1.7976931348623157e308", true, 1.7976931348623157e308}, {"1.8e308", false, 0},
      {"1e-400", true, 0},    {".", false, 0},         {"1e+", false, 0},     {"1.5x", false, 0},
      {"infinity", false, 0}, {"1_000", false, 0},     {"--1", false, 0},
  };
  for (const ParseCase& c : reals) {
    double v = -1;
    EXPECT_EQ(parse_real(c.tok, v), c.ok) << c.tok;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.tok;
    }
  }
}

}  // namespace
}  // namespace zarpel::rec

namespace zarpel::rec {
namespace {

// Over random values, decimal halves and every precision the digits of the scientific
// forms must equal the correctly rounded ones, as the C library's printf gives them
// (its own conversion, apart from the C++ one the fields use).
TEST(TextRecordScientific, DigitsEqualTheCorrectlyRoundedOnes) {
  std::mt19937_64 rng(20261215);
  std::vector<double> values = {0.125, 2.5, 0.5, 1.5e-3, 9.9999996, 0.45, 1.0 / 3.0, 5e-324,
                                1.7976931348623157e308, 123456789.5, 0.000125, 8.5,
                                1.2345675, 2.0000005, 0.30000005, 1.00000005e-7, 2.2250738585072014e-308};
  for (int j = 0; j < 20000; ++j) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v) && v != 0.0) values.push_back(v);
    values.push_back(std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 20)));
  }
  // Decimal halves at every precision and their neighbours: the nearest double lies
  // a hair to one side of the tie, which only the exact value decides.
  for (int digits = 1; digits <= 10; ++digits)
    for (int e : {-30, -7, -1, 0, 3, 12, 25}) {
      std::string text = "1";
      for (int k = 1; k < digits; ++k) text += static_cast<char>('0' + (rng() % 10));
      text += "5e" + std::to_string(e);
      const double v = std::strtod(text.c_str(), nullptr);
      for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL), -v}) values.push_back(w);
    }
  for (double v : values) {
    for (int d = 0; d <= 16; ++d) {
      const Format f("(es40." + std::to_string(d) + ")");
      std::ostringstream out;
      write(out, f, {v});
      std::string got = out.str();
      got = got.substr(got.find_first_not_of(' '));
      got.pop_back();  // line end
      char ref[64];
      const int len = std::snprintf(ref, sizeof ref, "%.*e", d, v);
      std::string want(ref, static_cast<std::size_t>(len));
      // Compare the digits and the exponent value; the exponent's spelling differs.
      const std::size_t ge = got.find_first_of("E+-", 1), we = want.find('e');
      auto digits = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
        return t;
      };
      ASSERT_EQ(digits(got.substr(0, ge)), digits(want.substr(0, we))) << v << " es40." << d;
      const int gexp = std::stoi(got[ge] == 'E' ? got.substr(ge + 1) : got.substr(ge));
      ASSERT_EQ(gexp, std::stoi(want.substr(we + 1))) << v << " es40." << d;
    }
  }
}

}  // namespace
}  // namespace zarpel::rec
