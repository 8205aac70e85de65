// The par file reader: the echo of a rich file against its golden text, the reading
// rules and their edge cases, the out-of-limits dialog, the refusal of files beyond
// a capacity, and read-error messages that name the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel {
namespace {

// Reads the file through source_file and treats an empty text as a failure. The check is an EXPECT
// because ASSERT macros work only in functions that return void, so the caller goes on with an
// empty string and the failure carries the name of the file.
std::string golden(const std::string& name) {
  std::string text = testing::source_file("tests/input/golden/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// A small valid par file, one string per record, for cases that change one record.
struct Par {
  // The last number is nfunc. A case that raises it must also give fun that many function records
  // and sig that many values, since the reader takes one of each per function.
  std::string l1 = "t 0 1 1";
  std::string l2 = "header";
  // Fields in order: data file, file operation, ninterp, output file, kin, kfin and the model
  // number opfit. With operation cf a second record follows, holding the resolution file, xmaxconv
  // and zeroconv.
  std::string fun = "d.dat n 0 r.dat 0 10 101";
  std::string out = "o.par chi.dat";
  std::string temp = "1.0";
  std::string sig = "1.0";
  std::string npar = "2";
  // ncycles, then nwrite. With annealing on, ncycles is replaced by a count worked out from nwrite
  // and the st record.
  std::string cyc = "1000 100";
  // varpar, gpar, incgpar, incgchi and a fifth field that matters to varpar 3, where it holds the
  // number of rungs.
  std::string vp = "0 1 10 0.5 0";
  // 1 switches annealing on. With 0 the st record below is still read but changes neither T nor
  // ncycles.
  std::string an = "0";
  // step, starting temperature, Tfn and incT of the annealing schedule.
  std::string st = "1 1 1 1";
  std::string fa = "0.3";
  // One line per parameter: number, name, step kind, starting value, step, minimum, maximum. A
  // step of 0 fixes the parameter. The number of lines must agree with npar.
  std::string pars = "1 a n 1.0 0.1 0 2\n2 b n 1.0 0.1 0 2";
  std::string lists = "0\n0\n0";  // groups, relations, contours
  std::string peaks = "";         // no peaks record
  std::string text() const {
    std::string s;
    for (const std::string* r : {&l1, &l2, &fun, &out, &temp, &sig, &npar, &cyc, &vp, &an, &st, &fa,
                                 &pars, &lists, &peaks})
      s += *r + "\n";
    return s;
  }
};

// One read of a par file text through the fakes.
struct Read {
  // keys are the lines typed at the fake terminal, in order. With none given, a question from the
  // reader meets the end of input.
  explicit Read(std::vector<std::string> keys = {}) : fp(std::move(keys)) {}
  std::unique_ptr<RunState> st = std::make_unique<RunState>();
  testing::FakePlatform fp;
  // Keeps this value when the reader throws, so outcome says something about the read only while
  // status is -1.
  Outcome outcome = Outcome::done;
  int status = -1;  // -1: the reader returned; otherwise the status of its Stop
  FitSetup& f() { return st->setup; }
  std::string screen() const { return fp.term.screen(); }
  // Reads the text under the given name, which turns up in the messages. A Stop is turned into
  // status and screen text instead of leaving the test. Neither status nor the screen is reset
  // here, so use a new Read for each file unless the earlier state is wanted.
  Read& run(const std::string& text, const std::string& name = "t.par") {
    std::istringstream in(text);
    try {
      outcome = read_parfile(in, name, *st, fp.pf);
    } catch (const Stop& s) {
      status = s.status;
      // Puts the message on the fake screen, so the tests look for echo and error text in one
      // place.
      show_stop(fp.pf, s);  // as main shows it
    }
    return *this;
  }
};

// Compares the whole screen, not pieces of it, so a change of one blank or one digit format in the
// echo shows up here. The status is asserted first, because after a Stop the comparison would only
// bury the real message.
TEST(ParfileReader, EchoOfRichFileMatchesGolden) {
  Read r;
  r.run(golden("rich.par"), "rich.par");
  ASSERT_EQ(r.status, -1) << r.screen();
  EXPECT_EQ(r.outcome, Outcome::done);
  EXPECT_EQ(r.screen(), golden("rich_echo.txt"));
  EXPECT_TRUE(r.fp.launcher.calls.empty());  // no folder, nothing created
}

// Reads the same file as the echo test but looks at the stored values, which the echo alone does
// not prove. Several of them are values after the adjustments, not the numbers written in the
// file.
TEST(ParfileReader, RichFileFillsConfiguration) {
  Read r;
  r.run(golden("rich.par"), "rich.par");
  ASSERT_EQ(r.status, -1) << r.screen();
  const FitSetup& f = r.f();
  EXPECT_EQ(f.title, "RichSample");
  EXPECT_EQ(f.nfunc, 5);
  EXPECT_EQ(f.nfunfit, 3);  // models 101, 102, 51; 0 and -3 are not fitted
  EXPECT_EQ(f.fn(3).nameconv, "vana 2.dat");
  EXPECT_EQ(f.fn(3).zeroconv, -1.0);
  EXPECT_EQ(f.fn(3).ninterp, 100);
  EXPECT_EQ(f.fn(5).opfit, -3);
  EXPECT_EQ(r.st->data.sigmae(5, 0), 2.5);  // the sigma record continues on a second line
  EXPECT_EQ(f.ncycles, 12000);              // 1000 x 2 x (round(9/2) + 1)
  EXPECT_EQ(f.T, 10.0);
  EXPECT_EQ(f.p.namepar(2), "width_of_the_li");  // cut to 15
  EXPECT_EQ(f.p.par(4), 1.0e-3);
  EXPECT_EQ(f.p.move(4), 1.0e-4);  // D exponent
  // orden(i) is the parameter number given on parameter line i, so the lines need not come in
  // number order: the first line here is parameter 3 and the fourteenth is parameter 20.
  EXPECT_EQ(f.p.orden(1), 3);
  EXPECT_EQ(f.p.orden(14), 20);
  EXPECT_EQ(f.p.nparfit, 13);  // parameter 5 has move 0
  // The list of fitted parameters leaves out the fixed parameter 5, so its fifth entry is already
  // parameter 6.
  EXPECT_EQ(f.p.parfit(5), 6);
  EXPECT_DOUBLE_EQ(f.p.incgg(3), 0.01);
  EXPECT_EQ(f.ign(1), 12);
  EXPECT_EQ(f.parig(1, 12), 14);
  // Adjustments: group 1 sets 11..16 to par(10); group 2 sets par(3) to par(6);
  // relation (5,6) reflects par(5) = 3 about par(6) = 5, relation (1,2) par(1) = 0
  // about par(2) = 0.2.
  for (int k = 11; k <= 16; ++k) EXPECT_EQ(f.p.par(k), 1.0) << k;
  EXPECT_EQ(f.p.par(3), 5.0);
  // A relation replaces the first parameter by twice the second minus the first: 2 x 5 - 3 = 7.
  // The second parameter stays as it is.
  EXPECT_EQ(f.p.par(5), 7.0);
  // 2 x 0.2 - 0 = 0.4, compared to within rounding since 0.2 has no exact binary form.
  EXPECT_DOUBLE_EQ(f.p.par(1), 0.4);
  // 666 takes the limit of the contour's parameter; 666.5 does not.
  EXPECT_EQ(f.ctminx(1), -1.0);
  EXPECT_EQ(f.ctmaxx(1), 1.0);
  EXPECT_EQ(f.ctminy(1), 666.5);
  EXPECT_EQ(f.namecont(2), "my cont.dat");
  EXPECT_EQ(f.npeaks, 2);
  EXPECT_EQ(f.nparpeak(2), 12);
  EXPECT_EQ(f.parpeak(2, 12), 5);
  EXPECT_EQ(f.valpeak(2, 12), 12.0);
}

// The reading rules, one case a line: a change of the small par file, the state before
// the read, and what must hold afterwards.
TEST(ParfileReader, ReadingRules) {
  struct Case {
    const char* name;
    std::function<void(Par&)> edit;
    // Runs on the state before the read. A case uses it to tell a field the reader resets, such as
    // npeaks, from one it leaves alone, such as a parameter no line names.
    std::function<void(RunState&)> before;
    std::function<void(Read&)> check;
  };
  auto none = [](RunState&) {};
  const Case cases[] = {
      {"file without peaks record has no peaks", [](Par&) {},
       [](RunState& s) { s.setup.npeaks = 3; }, [](Read& r) { EXPECT_EQ(r.f().npeaks, 0); }},
      {"unreadable peaks count means no peaks", [](Par& p) { p.peaks = "abc"; }, none,
       [](Read& r) { EXPECT_EQ(r.f().npeaks, 0); }},
      {"unquoted slash ends the function record",
       [](Par& p) { p.fun = "a/b.dat n 3 r.dat 0 10 101"; },
       [](RunState& s) {
         // The slash acts as in Fortran list-directed input: it ends the record, and the fields
         // after it keep what they held. Each preset value therefore differs from the one in the
         // record (3, r.dat, 0, 10, 101), so that a field read by mistake would show.
         FunctionSpec& fn = s.setup.fn(1);
         fn.fileop = "c";
         fn.ninterp = 7;
         s.setup.nomout(1) = "keep.dat";
         fn.kin = 1.0;
         fn.kfin = 2.0;
         fn.opfit = 102;
       },
       [](Read& r) {
         const FunctionSpec& fn = r.f().fn(1);
         EXPECT_EQ(fn.nomin, "a");
         EXPECT_EQ(fn.fileop, "c");
         EXPECT_EQ(fn.ninterp, 7);
         EXPECT_EQ(r.f().nomout(1), "keep.dat");
         EXPECT_EQ(fn.kin, 1.0);
         EXPECT_EQ(fn.kfin, 2.0);
         EXPECT_EQ(fn.opfit, 102);
         // The data file name was cut to a, which has no fifth character, so the folder rule finds
         // no slash and the folder keeps its starting value. A quoted name would have kept its
         // slash.
         EXPECT_EQ(r.st->folder, "pelotudo");
       }},
      {"annealing count rounds halves away from zero",
       [](Par& p) {
         // From 10 to 1 in steps of 2 is 9 / 2 = 4.5, rounded to 5, plus 1 gives 6 temperatures.
         // With step 2 and nwrite 100 that makes 6 x 2 x 100 = 1200 cycles. Rounding halves to
         // even would give 4 and a total of 1000.
         p.an = "1";
         p.cyc = "5 100";
         p.st = "2 10 1 2";
       },
       none,
       [](Read& r) {
         // The 5 on the cycles line is dropped in favour of the schedule's count, and T becomes
         // the schedule's starting temperature instead of the 1.0 on the temperature line.
         EXPECT_EQ(r.f().ncycles, 1200);
         EXPECT_EQ(r.f().T, 10.0);
         EXPECT_NE(r.screen().find(" Total number of cicles, therefore:        1200\n"),
                   std::string::npos);
       }},
      {"annealing off keeps ncycles and T", [](Par& p) { p.st = "2 10 1 2"; }, none,
       [](Read& r) {
         // Both values come from the cycles and temperature lines; the schedule on the step line
         // would have given 1200 and 10.
         EXPECT_EQ(r.f().ncycles, 1000);
         EXPECT_EQ(r.f().T, 1.0);
         EXPECT_EQ(r.screen().find("Annealing"), std::string::npos);
       }},
      {"relation reflects the first parameter",
       [](Par& p) {
         // Reflection of 1 about 3 gives 2 x 3 - 1 = 5. The limits are widened to 10 so that
         // neither the starting values nor the result lie outside them.
         p.pars = "1 a n 1.0 0.1 0 10\n2 b n 3.0 0.1 0 10";
         p.lists = "0\n1\n1 2\n0";
       },
       none,
       [](Read& r) {
         EXPECT_EQ(r.f().p.par(1), 5.0);
         EXPECT_EQ(r.f().p.par(2), 3.0);
       }},
      {"groups act before relations",
       [](Par& p) {
         p.pars = "1 a n 1.0 0.1 0 10\n2 b n 3.0 0.1 0 10";
         // A group record is its member count followed by the members, and the first member is the
         // source: 2 2 1 means two members, with parameter 1 taking the value of parameter 2.
         p.lists = "1\n2 2 1\n1\n1 2\n0";
       },
       none,
       [](Read& r) {
         EXPECT_EQ(r.f().p.par(1), 3.0);  // group: par(1) = par(2); relation: no change
         EXPECT_EQ(r.f().p.par(2), 3.0);
       }},
      {"long parameter name is cut to 15",
       [](Par& p) { p.pars = "1 abcdefghijklmnopqrst n 1.0 0.1 0 2\n2 b n 1.0 0.1 0 2"; }, none,
       [](Read& r) { EXPECT_EQ(r.f().p.namepar(1).full(), "abcdefghijklmno"); }},
      {"unnamed parameter numbers keep their values", [](Par&) {},
       [](RunState& s) { s.setup.p.par(50) = 4.5; },
       [](Read& r) { EXPECT_EQ(r.f().p.par(50), 4.5); }},
      {"no fitted parameter is only a message",
       [](Par& p) { p.pars = "1 a n 1.0 0 0 2\n2 b n 1.0 0 0 2"; }, none,
       [](Read& r) {
         // Both parameters have step 0, which fixes them. The read still succeeds, unlike a file
         // in which no function has a model.
         EXPECT_EQ(r.f().p.nparfit, 0);
         EXPECT_NE(r.screen().find(" NO PARAMETER WILL BE FITTED!!!!!\n"), std::string::npos);
       }},
      {"zeroconv inside the window",
       [](Par& p) { p.fun = "d.dat cf 0 r.dat 0 10 101\nres.dat 0.5 0.4"; }, none,
       [](Read& r) {
         // The second function record gives xmaxconv 0.5 and zeroconv 0.4. An origin equal to
         // xmaxconv or below -xmaxconv is refused, as the cases of StopsWithMessage show.
         EXPECT_EQ(r.f().fn(1).nameconv, "res.dat");
         EXPECT_NE(r.screen().find(" Origin of conv function:  0.4\n"), std::string::npos);
       }},
      {"negative contour x number keeps its sign, limits of its absolute value",
       [](Par& p) {
         // The two parameters get different limits, so that a mix-up of the x and y axes would
         // show in the values checked below.
         p.pars = "1 a n 1.0 0.1 -3 3\n2 b n 1.0 0.1 -5 5";
         p.lists = "0\n0\n1\n-1 2 c.dat\n666 666 666 666 0.1 0.1";
       },
       none,
       [](Read& r) {
         // The stored number keeps its minus sign, so code that uses contpar as a parameter index
         // must take the absolute value first, as the reader does for the limits of 666.
         EXPECT_EQ(r.f().contpar(1, 1), -1);
         EXPECT_EQ(r.f().ctminx(1), -3.0);
         EXPECT_EQ(r.f().ctmaxx(1), 3.0);
         EXPECT_EQ(r.f().ctminy(1), -5.0);
         EXPECT_EQ(r.f().ctmaxy(1), 5.0);
       }},
      {"capacities themselves are accepted: 20 functions, 100 members and peak values",
       [](Par& p) {
         p.l1 = "t 0 1 20";
         p.fun = p.sig = "";
         // Each function record ends in its own line break and text() adds another, which leaves a
         // blank line before the output record. The reader skips it.
         for (int i = 1; i <= 20; ++i) {
           p.fun += "d" + std::to_string(i) + ".dat n 0 r" + std::to_string(i) + ".dat 0 10 101\n";
           p.sig += "1 ";
         }
         // The file has two parameters, so the members alternate between 1 and 2. Odd places hold
         // 1 and even places 2, hence member 100 is parameter 2. Repeated members are accepted.
         std::string members = "100";
         std::string values;
         // The peak values name parameters 1 to 100 although the file defines two. The reader
         // checks these numbers against the range 1 to 1000, not against the parameter lines.
         for (int m = 1; m <= 100; ++m) {
           members += m % 2 ? " 1" : " 2";
           values += std::to_string(m) + " 0.5\n";
         }
         p.lists = "1\n" + members + "\n0\n0";
         p.peaks = "1\n100\n" + values;
       },
       none,
       [](Read& r) {
         EXPECT_EQ(r.f().nfunfit, 20);
         EXPECT_EQ(r.f().ign(1), 100);
         EXPECT_EQ(r.f().parig(1, 100), 2);
         EXPECT_EQ(r.f().nparpeak(1), 100);
         EXPECT_EQ(r.f().parpeak(1, 100), 100);
       }},
      {"ten peak entries are accepted",
       [](Par& p) {
         p.peaks = "10\n";
         // Each entry is a count of 1 and then one record of parameter number and value. The
         // number equals the entry's place, so the check on entry 10 also shows that the entries
         // are not shifted.
         for (int e = 1; e <= 10; ++e) p.peaks += "1\n" + std::to_string(e) + " 0.0\n";
       },
       none,
       [](Read& r) {
         EXPECT_EQ(r.f().npeaks, 10);
         EXPECT_EQ(r.f().parpeak(10, 1), 10);
       }},
      {"echo branches: dialog off, read plt files, no histograms",
       [](Par& p) {
         p.l1 = "t 3 0 1";
         // gpar, the second field, is 0 here, which turns the histograms off and brings the last
         // of the messages checked below.
         p.vp = "1 0 10 0.5 0";
       },
       none,
       [](Read& r) {
         const std::string s = r.screen();
         EXPECT_EQ(s.find("DIALOG ON"), std::string::npos);
         EXPECT_NE(s.find(" I will read plt files\n"), std::string::npos);
         EXPECT_NE(s.find(" Gpar and Gchi will NOT be calculated\n"), std::string::npos);
       }},
  };
  // The edit changes the file and before changes the state, so both must come ahead of run. A
  // failed ASSERT ends the whole test, not just this case, so the cases after it do not run; the
  // trace gives the name of the one that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Par p;
    c.edit(p);
    Read r;
    c.before(*r.st);
    r.run(p.text());
    ASSERT_EQ(r.status, -1) << r.screen();
    c.check(r);
  }
}

// Files that stop the run: status 1 and a message on the screen.
TEST(ParfileReader, StopsWithMessage) {
  struct Case {
    const char* name;
    std::function<void(Par&)> edit;
    // Each piece must be on the screen. They are pieces rather than the full text, so a case pins
    // the record, the value and the limit, and the rest of the wording may change.
    std::vector<std::string> expected;  // pieces of the message
  };
  const Case cases[] = {
      // Capacities: the message names the file, the record and the limit.
      {"129 functions",
       [](Par& p) { p.l1 = "t 0 1 129"; },
       {"Par file cap.par, title line: nfunc = 129 is outside 1..128"}},
      {"no function", [](Par& p) { p.l1 = "t 0 1 0"; }, {"title line: nfunc = 0 is outside 1..128"}},
      {"npar 1001", [](Par& p) { p.npar = "1001"; }, {"npar line: npar = 1001 is outside 1..1000"}},
      {"npar 0", [](Par& p) { p.npar = "0"; }, {"npar line: npar = 0 is outside 1..1000"}},
      {"parameter number 0",
       [](Par& p) { p.pars = "1 a n 1 0.1 0 2\n0 b n 1 0.1 0 2"; },
       {"parameter line 2: parameter number 0 is outside 1..1000"}},
      {"parameter number 1001",
       [](Par& p) { p.pars = "1001 a n 1 0.1 0 2\n2 b n 1 0.1 0 2"; },
       {"parameter line 1: parameter number 1001 is outside 1..1000"}},
      {"101 groups",
       [](Par& p) { p.lists = "101\n"; },
       {"groups line: nig = 101 exceeds the limit of 100"}},
      {"101 members",
       [](Par& p) { p.lists = "1\n101 1 2\n0\n0"; },
       {"group 1: number of members = 101 exceeds the limit of 100"}},
      {"member number 1001",
       [](Par& p) { p.lists = "1\n2 1 1001\n0\n0"; },
       {"group 1: member parameter number 1001 is outside 1..1000"}},
      {"101 relations",
       [](Par& p) { p.lists = "0\n101\n"; },
       {"relations line: nrel = 101 exceeds the limit of 100"}},
      {"relation number 0",
       [](Par& p) { p.lists = "0\n1\n0 1\n0"; },
       {"relation 1: parameter number 0 is outside 1..1000"}},
      {"101 contours",
       [](Par& p) { p.lists = "0\n0\n101"; },
       {"contours line: ncont = 101 exceeds the limit of 100"}},
      {"contour number 1001",
       [](Par& p) { p.lists = "0\n0\n1\n1 1001 c.dat\n0 1 0 1 0.1 0.1"; },
       {"contour 1: y parameter number 1001 is outside 1..1000"}},
      {"contour number -1001",
       [](Par& p) { p.lists = "0\n0\n1\n-1001 1 c.dat\n0 1 0 1 0.1 0.1"; },
       {"contour 1: x parameter number -1001 is outside 1..1000"}},
      // The table of peak curves holds 10: an eleventh entry is refused at reading.
      {"11 peaks",
       [](Par& p) { p.peaks = "11"; },
       {"peaks line: npeaks = 11 exceeds the limit of 10"}},
      {"101 peaks",
       [](Par& p) { p.peaks = "101"; },
       {"peaks line: npeaks = 101 exceeds the limit of 10"}},
      {"101 peak values",
       [](Par& p) { p.peaks = "1\n101"; },
       {"peak 1: number of peak values = 101 exceeds the limit of 100"}},
      {"peak parameter 0",
       [](Par& p) { p.peaks = "1\n2\n1 0.5\n0 0.5"; },
       {"peak 1 value 2: parameter number 0 is outside 1..1000"}},
      // Read errors name the record, the line and the token; end of file the record.
      {"token in function line",
       [](Par& p) { p.fun = "d.dat n x r.dat 0 10 101"; },
       {"Read error in par file cap.par, function line 1, line 3: 'x'"}},
      {"text in parameter line",
       [](Par& p) { p.pars = "1 a n 1 0.1 0 2\n2 b n one 0.1 0 2"; },
       {"parameter line 2, line 14: 'one'"}},
      {"NaN temperature", [](Par& p) { p.temp = "NaN"; }, {"temperature line, line 5: 'NaN'"}},
      {"infinite sigma", [](Par& p) { p.sig = "Inf"; }, {"sigma line, line 6: 'Inf'"}},
      {"400-digit number", [](Par& p) { p.temp = std::string(400, '9'); }, {"temperature line"}},
      {"token in group",
       [](Par& p) { p.lists = "2\n2 1 2\n2 1 b\n0\n0"; },
       {"group 2, line 17: 'b'"}},
      {"file ends in sigma line",
       [](Par& p) { p.sig = p.npar = p.cyc = p.vp = p.an = p.st = p.fa = p.pars = p.lists = ""; },
       {"Par file cap.par ends in sigma line"}},
      {"file ends in a relation",
       [](Par& p) { p.lists = "0\n2\n1 2"; },
       {"Par file cap.par ends in relation 2"}},
      {"file ends in a peak entry",
       [](Par& p) { p.peaks = "1\n2\n1 0.5"; },
       {"ends in peak 1 value 2"}},
      {"empty second line shifts the records",
       [](Par& p) { p.l2 = ""; },
       {" dum:  d.dat\n", "function line 1, line 5: '1.0'"}},
      // Checks of the values read.
      {"zeroconv below -xmaxconv",
       [](Par& p) { p.fun = "d.dat cf 0 r.dat 0 10 101\nres.dat 0.5 -1"; },
       {" **ERROR: zeroconv MUST be smaller than xmaxconv!!\n"}},
      {"zeroconv equal to xmaxconv",
       [](Par& p) { p.fun = "d.dat cf 0 r.dat 0 10 101\nres.dat 0.5 0.5"; },
       {"**ERROR: zeroconv MUST be smaller than xmaxconv!!"}},
      {"annealing without a temperature step",
       [](Par& p) {
         // The number of temperatures comes from a division by incT, so a step of 0 gives no count
         // at all.
         p.an = "1";
         p.st = "2 10 1 0";
       },
       {"annealing step line: the annealing schedule"}},
      {"annealing beyond the cycle counter",
       [](Par& p) {
         // 10 temperatures x step 99 x nwrite 2000000000 is 1.98e12 cycles, far above 2147483647,
         // the largest 32-bit integer. The product has to be checked before it is stored as a
         // cycle count.
         p.an = "1";
         p.cyc = "1 2000000000";
         p.st = "99 10 1 1";
       },
       {"annealing step line: the annealing schedule"}},
      // A schedule that gives no cycle (incT -3 once gave "Total number of cicles: -400",
      // no cycle and exit 0).
      {"annealing with a negative incT",
       [](Par& p) {
         // The count would be 9 / -3 = -3, plus 1 = -2 temperatures, times step 2 and nwrite 100 =
         // -400 cycles.
         p.an = "1";
         p.st = "2 10 1 -3";
       },
       {" Par file cap.par, annealing step line: incT = -3 must be positive: with annealing the temperature "
        "moves by incT towards Tfn"}},
      {"annealing with step 0",
       [](Par& p) {
         // step is a factor of the cycle count, so 0 would give a run without cycles.
         p.an = "1";
         p.st = "0 10 1 1";
       },
       {"annealing step line: step = 0 must be positive"}},
      {"annealing with nwrite 0",
       [](Par& p) {
         // nwrite is a factor of the annealing count too, so the message names the annealing step
         // line. Without annealing the same value is reported against the cycles line.
         p.an = "1";
         p.cyc = "1000 0";
         p.st = "2 10 1 1";
       },
       {"annealing step line: nwrite = 0 must be positive"}},
      // Cycle counts that run no chain, or one that makes no histogram.
      {"negative cycle count", [](Par& p) { p.cyc = "-5 100"; }, {"cycles line: ncycles = -5 is negative"}},
      {"nwrite 0", [](Par& p) { p.cyc = "1000 0"; }, {"cycles line: nwrite = 0 must be positive"}},
      {"negative nwrite", [](Par& p) { p.cyc = "1000 -10"; }, {"cycles line: nwrite = -10 must be positive"}},
      {"temperature word misspelt",
       [](Par& p) { p.temp = "posteror"; },
       {"temperature line, line 5: 'posteror' does not fit its field (a number, or the word posterior"}},
      // Only the step modes the chain knows are read.
      {"step mode 4", [](Par& p) { p.vp = "4 1 10 0.5 0"; }, {"varpar line: varpar = 4 is not a step mode"}},
      // Parallel tempering (varpar 3) takes its rungs in the fifth field: a whole
      // number from 2 to 32, and a fixed temperature.
      {"tempering without rungs",
       [](Par& p) { p.vp = "3 1 10 0.5 0"; },
       {"varpar line: varpar = 3 (parallel tempering) takes the number of rungs of its ladder in the fifth field, "
        "a whole number from 2 to 32; it reads 0"}},
      {"tempering with one rung", [](Par& p) { p.vp = "3 1 10 0.5 1"; }, {"from 2 to 32; it reads 1"}},
      {"tempering with 2.5 rungs", [](Par& p) { p.vp = "3 1 10 0.5 2.5"; }, {"from 2 to 32; it reads 2.5"}},
      {"tempering with 33 rungs", [](Par& p) { p.vp = "3 1 10 0.5 33"; }, {"from 2 to 32; it reads 33"}},
      {"tempering with annealing",
       [](Par& p) {
         // Four rungs are valid, so the ladder itself passes and annealing is the one thing left
         // to refuse.
         p.vp = "3 1 10 0.5 4";
         p.an = "1";
         p.st = "1 10 1 1";
       },
       {"annealing line: varpar = 3 (parallel tempering) needs a fixed temperature T > 0"}},
      {"tempering at T = 0",
       [](Par& p) {
         // The ladder is valid here as well. T = 0 is accepted for the other step modes, as the
         // temperature test below shows, but not with tempering.
         p.vp = "3 1 10 0.5 4";
         p.temp = "0";
       },
       {"varpar = 3 (parallel tempering) needs a fixed temperature T > 0"}},
      {"step mode -1", [](Par& p) { p.vp = "-1 1 10 0.5 0"; }, {"varpar line: varpar = -1 is not a step mode"}},
      {"no fitted function",
       [](Par& p) { p.fun = "d.dat n 0 r.dat 0 10 0"; },
       {"Par file cap.par, function lines: no function is fitted"}},
      // Divisors and widths of the statistics (they once gave Infinity and NaN in
      // parstat.dat and the output file, with exit status 0).
      {"incgpar 0 with histograms",
       [](Par& p) { p.vp = "0 1 0 0.5 0"; },
       {" Par file cap.par, varpar line: incgpar = 0 must be positive: with gpar = 1 each fitted "
        "parameter's histogram bins are its step / incgpar wide (10 to 100 is usual)\n"}},
      {"negative incgpar with the chain file",
       [](Par& p) { p.vp = "0 2 -10 0.5 0"; },
       {" Par file cap.par, varpar line: incgpar = -10 must be positive: with gpar = 2 each fitted "
        "parameter's histogram bins are its step / incgpar wide (10 to 100 is usual)\n"}},
      {"incgchi 0 with histograms",
       [](Par& p) { p.vp = "0 3 10 0 0"; },
       {" Par file cap.par, varpar line: incgchi = 0 must be positive: with gpar = 3 it is the bin "
        "width of the chi-square histogram\n"}},
      {"negative step with histograms",
       [](Par& p) { p.pars = "1 a n 1.0 0.1 0 2\n2 b n 1.0 -0.25 0 2"; },
       {" Par file cap.par, parameter line 2: the step of b is -0.25: a fitted parameter's step must "
        "be positive (0 fixes the parameter), since with gpar = 1 its histogram bins are step / "
        "incgpar wide\n"}},
      {"factor 0 with an adaptive step",
       [](Par& p) {
         // Parameter a has step kind n and does not use the factor; b has kind al and does. The
         // message must therefore name b.
         p.pars = "1 a n 1.0 0.1 0 2\n2 b al 1.0 0.1 0 2";
         p.fa = "0";
       },
       {" Par file cap.par, factor line: factor = 0 must be positive: it is the acceptance the "
        "adaptive steps aim at (parameter b has step kind al; 0.3 is usual)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Par p;
    c.edit(p);
    Read r;
    r.run(p.text(), "cap.par");
    EXPECT_EQ(r.status, 1);
    // The search covers the whole screen, echo included. The case with the empty second line needs
    // this: its first piece is the echo of the function record taken as the header, its second the
    // error that follows from the shift.
    for (const std::string& piece : c.expected)
      EXPECT_NE(r.screen().find(piece), std::string::npos) << r.screen();
  }
}

// The statistics settings are checked only where something uses them.
TEST(ParfileReader, StatisticsSettingsUnusedAreNotChecked) {
  // The counterpart of StopsWithMessage: values refused there, such as incgpar 0, a negative step
  // or factor 0, must pass here because another setting leaves them without use. A new check in
  // the reader needs its condition tested on both sides.
  const struct {
    const char* name;
    std::function<void(Par&)> edit;
  } cases[] = {
      {"incgpar and incgchi 0 without histograms", [](Par& p) { p.vp = "0 0 0 0 0"; }},
      {"negative step without histograms",
       [](Par& p) {
         // gpar is 0, so no histogram bin is derived from the step and its sign is not checked.
         p.vp = "0 0 10 1 0";
         p.pars = "1 a n 1.0 -0.1 0 2\n2 b n 1.0 0.1 0 2";
       }},
      {"a fixed parameter (step 0) with histograms",
       [](Par& p) { p.pars = "1 a n 1.0 0 0 2\n2 b n 1.0 0.1 0 2"; }},
      {"factor 0 without adaptive steps", [](Par& p) { p.fa = "0"; }},
      {"no cycle (the starting values evaluated)", [](Par& p) { p.cyc = "0 0"; }},
      {"factor 0 with a fixed adaptive parameter",
       [](Par& p) {
         // Parameter 1 has an adaptive step kind but step 0. A fixed parameter does not adapt, so
         // the factor is still without use.
         p.fa = "0";
         p.pars = "1 a a 1.0 0 0 2\n2 b n 1.0 0.1 0 2";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Par p;
    c.edit(p);
    Read r;
    r.run(p.text(), "ok.par");
    EXPECT_EQ(r.status, -1) << r.screen();
  }
}

// The temperature line takes a number or the word "posterior" (T = 1 / fitted
// functions, any case); the run says what the chain samples when it is not the
// posterior; the par file writer writes the word back.
TEST(ParfileReader, TemperatureAndWhatTheChainSamples) {
  struct Case {
    const char* name;
    int fitted;        // functions with a model (a fourth one is not fitted)
    const char* temp;  // the temperature record
    const char* anneal;
    double T;          // read
    bool word;         // written back as the word
    const char* note;  // a piece of the sampling note; "" for none
  };
  // The numbers in the notes come from T n, with n the fitted functions. For T = 1 and n = 3 the
  // power is 1/3 = 0.333333 and the width sqrt(3) = 1.73; for T = 2 and n = 1 they are 0.5 and
  // sqrt(2) = 1.41.
  const Case cases[] = {
      {"posterior, one function", 1, "posterior", "0", 1.0, true, ""},
      {"posterior, three functions", 3, "POSTERIOR", "0", 1.0 / 3.0, true, ""},
      {"posterior quoted", 2, "'posterior' !T", "0", 0.5, true, ""},
      {"1/3 in four digits", 3, "0.3333", "0", 0.3333, false, ""},
      {"T = 1 with three functions", 3, "1.0", "0", 1.0, false,
       "At T = 1 with 3 fitted functions the chain samples the likelihood to the power 1/(T n) = 0.333333, not "
       "the posterior (the misfit is the mean chi-square over the functions): its intervals are sqrt(T n) = 1.73 "
       "times as wide as the posterior's. Temperature posterior (T = 1/3) samples the posterior."},
      {"T = 2 with one function", 1, "2", "0", 2.0, false,
       "At T = 2 with 1 fitted function the chain samples the likelihood to the power 1/(T n) = 0.5, not the "
       "posterior: its intervals are sqrt(T n) = 1.41 times as wide as the posterior's. Temperature posterior "
       "(T = 1) samples the posterior."},
      {"T = 0", 1, "0", "0", 0.0, false, "At T = 0 the chain only takes steps that do not raise the misfit"},
      {"annealing", 1, "posterior", "1", 10.0, false, "With annealing the temperature moves from 10 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Par p;
    // Four functions in each case, of which at most three are fitted. This separates 1 / fitted
    // functions from 1 / nfunc: with three fitted the word must give 1/3, not 1/4.
    p.l1 = "t 0 1 4";
    p.fun.clear();
    for (int i = 1; i <= 4; ++i)
      p.fun += "d.dat n 0 r" + std::to_string(i) + ".dat 0 10 " + (i <= c.fitted ? "101" : "0") + (i < 4 ? "\n" : "");
    p.sig = "1 1 1 1";
    p.temp = c.temp;
    p.an = c.anneal;
    // Used in the annealing case alone. There the starting temperature 10 takes the place of the
    // word posterior, so T is 10 and the word is not written back.
    p.st = "2 10 1 1";
    Read r;
    r.run(p.text());
    ASSERT_EQ(r.status, -1) << r.screen();
    EXPECT_DOUBLE_EQ(r.f().T, c.T);
    // The note must begin with the piece. An empty piece is found at place 0 in any text, so the
    // cases without a note are decided by samples_posterior below.
    EXPECT_EQ(sampling_note(r.f()).find(c.note), 0u) << sampling_note(r.f());
    if (*c.note == '\0') {
      // This holds for 0.3333 with three functions too, where T n = 0.9999: the comparison with 1
      // allows for a temperature typed in a few digits.
      EXPECT_TRUE(samples_posterior(r.f()));
    } else {
      EXPECT_NE(r.screen().find(c.note), std::string::npos) << r.screen();
    }
    // Written and read back: the same temperature in the same form.
    std::ostringstream written;
    pfinwrite(written, *r.st);
    EXPECT_EQ(written.str().find("   posterior    !Temperature") != std::string::npos, c.word) << written.str();
    Read back;
    back.run(written.str());
    ASSERT_EQ(back.status, -1) << back.screen();
    EXPECT_EQ(back.f().T_posterior, c.word);
    // Where the word was written, the second read works T out again from the number of fitted
    // functions, so 1/3 comes back without loss from printed digits.
    if (c.word) EXPECT_DOUBLE_EQ(back.f().T, c.T);
  }
}

// A UTF-8 byte-order mark (editors on some systems write one) is not part of the title.
// A ladder of tempered replicas is read from the varpar line's fifth field, and
// written back as read.
TEST(ParfileReader, TemperingRungsAreReadAndWrittenBack) {
  Par p;
  p.vp = "3 1 10 0.5 6";
  Read r;
  r.run(p.text());
  ASSERT_EQ(r.status, -1) << r.screen();
  EXPECT_EQ(r.f().varpar, 3);
  // The rung count is kept as a floating-point number. That is how the reader can tell 2.5 from 2
  // and refuse it.
  EXPECT_EQ(r.f().notused, 6.0);
  std::ostringstream out;
  pfinwrite(out, *r.st);
  Read back;
  back.run(out.str());
  ASSERT_EQ(back.status, -1) << back.screen();
  EXPECT_EQ(back.f().varpar, 3);
  EXPECT_EQ(back.f().notused, 6.0);
}

// Tests a quoted and a plain title, since the mark does different harm to each. Ahead of a quote
// it would hide the opening quote, and the title would end at the blank with the numbers after it
// misread; ahead of a plain word it would become part of the title.
TEST(ParfileReader, ByteOrderMarkIsSkipped) {
  Par p;
  p.l1 = "'my title' 0 1 1";
  Read r;
  // The mark is a literal of its own, joined at run time. In C++ a hex escape takes in all hex
  // digits that follow it, so a title starting with a letter from a to f must not be written
  // straight after it.
  r.run("\xEF\xBB\xBF" + p.text(), "bom.par");
  ASSERT_EQ(r.status, -1) << r.screen();
  EXPECT_EQ(r.f().title, "my title");
  EXPECT_EQ(r.f().nfunc, 1);
  Par q;
  q.l1 = "plain 0 1 1";
  Read r2;
  r2.run("\xEF\xBB\xBF" + q.text(), "bom.par");
  ASSERT_EQ(r2.status, -1) << r2.screen();
  EXPECT_EQ(r2.f().title, "plain");
}

// A starting value outside its limits asks whether to edit the par file.
TEST(ParfileReader, OutOfLimitsDialog) {
  struct Case {
    const char* name;
    std::string pars;
    // Lines typed in answer to the question. A blank line is passed over and the next one read; an
    // empty list is the end of input, which counts as a refusal.
    std::vector<std::string> keys;
    int status;  // -1: returned
    Outcome outcome;
  };
  // The value 3.0 lies above the maximum of 2. Parameter 2 is within its limits, so the question
  // can come from the first line alone.
  const std::string above = "1 amplitude n 3.0 0.1 0 2\n2 b n 1.0 0.1 0 2";
  const Case cases[] = {
      {"y edits", above, {"y"}, -1, Outcome::edit},
      {"Y edits", above, {"Y"}, -1, Outcome::edit},
      {"answer after a blank line", above, {"", "y"}, -1, Outcome::edit},
      {"n stops", above, {"n"}, 1, Outcome::done},
      {"yes stops", above, {"yes"}, 1, Outcome::done},
      {"end of input stops", above, {}, 1, Outcome::done},
      {"below the minimum",
       "1 amplitude n -1.0 0.1 0 2\n2 b n 1.0 0.1 0 2",
       {"y"},
       -1,
       Outcome::edit},
      {"move 0 still asks", "1 amplitude n 3.0 0 0 2\n2 b n 1.0 0.1 0 2", {"y"}, -1, Outcome::edit},
      {"limits themselves are inside",
       "1 amplitude n 2.0 0.1 0 2\n2 b n 0 0.1 0 2",
       {},
       -1,
       Outcome::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Par p;
    p.pars = c.pars;
    Read r(c.keys);
    r.run(p.text(), "lim.par");
    EXPECT_EQ(r.status, c.status) << r.screen();
    // After a Stop the outcome still holds its starting value, so it is compared only for reads
    // that returned.
    if (c.status == -1) {
      EXPECT_EQ(r.outcome, c.outcome);
    }
    if (c.outcome == Outcome::edit || c.status == 1) {
      // The dialog shows the first four characters of the name, ampl for amplitude. The spacing is
      // part of the expected text.
      const std::string dialog = "\n\nERROR:ampl out oflimits\n Cambiar parametroampl ? (y/n)\n";
      EXPECT_NE(r.screen().find(dialog), std::string::npos) << r.screen();
    }
    if (c.outcome == Outcome::edit) {
      // The screen ends with the edit line; the line is stored, later lines unread.
      std::string edit_line = " edit lim.par";
      // The 7 characters of lim.par and 45 - 12 = 33 blanks fill a field of 40, so the whole line
      // has 46 characters.
      edit_line.append(45 - 12, ' ');
      const std::string s = r.screen();
      EXPECT_EQ(s.substr(s.size() - edit_line.size() - 1), edit_line + "\n");
      EXPECT_EQ(r.f().p.orden(1), 1);
      // The name is cut to four characters on the screen but stored in full.
      EXPECT_EQ(r.f().p.namepar(1), "amplitude");
      // Still 0, the value of a line not yet read: the reader returned at the first line outside
      // its limits.
      EXPECT_EQ(r.f().p.orden(2), 0);
    }
  }
}

// The folder rule looks at the fifth character of the first data file name and
// creates a missing folder.
TEST(ParfileReader, FolderRule) {
  // The cases create and remove a real folder, so they run in a scratch directory.
  testing::ScratchDir scratch;
  struct Case {
    const char* name;
    std::string fun;
    bool existing;  // the folder exists before the read
    std::string folder;
    int mkdirs;                       // mkdir calls, one per function line
    std::string preset = "pelotudo";  // folder before the read
  };
  // Names with a slash are quoted, since an unquoted slash would end the record. In 'tdi/ra.dat'
  // the slash is the fourth character, so the preset folder xyzw stays, and as it does not exist
  // it is created. In the last case the fifth character of a.dat is a letter, and the second
  // function's folder is not considered.
  const Case cases[] = {
      {"slash makes a folder", "'tdir/a.dat' n 0 r.dat 0 10 101", false, "tdir", 1},
      {"backslash too", "'tdir\\a.dat' n 0 r.dat 0 10 101", false, "tdir", 1},
      {"existing folder is not created", "'tdir/a.dat' n 0 r.dat 0 10 101", true, "tdir", 0},
      {"fifth character not a slash", "'tdi/ra.dat' n 0 r.dat 0 10 101", false, "xyzw", 1, "xyzw"},
      {"first function decides", "a.dat n 0 r.dat 0 10 101\n'tdir/b.dat' n 0 r2.dat 0 10 101", false,
       "pelotudo", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with an existing folder makes tdir for real. Left in place, it would change the
    // number of mkdir calls expected of a later case.
    std::filesystem::remove_all("tdir");
    if (c.existing) std::filesystem::create_directory("tdir");
    Par p;
    p.fun = c.fun;
    // A line break in fun means two function records, so nfunc and the sigma record have to grow
    // with it.
    if (c.fun.find('\n') != std::string::npos) {
      p.l1 = "t 0 1 2";
      p.sig = "1 1";
    }
    Read r;
    r.st->folder = c.preset;
    r.run(p.text());
    ASSERT_EQ(r.status, -1) << r.screen();
    EXPECT_EQ(r.st->folder, c.folder);
    EXPECT_NE(r.screen().find(" folder= " + c.folder), std::string::npos);
    ASSERT_EQ(static_cast<int>(r.fp.launcher.calls.size()), c.mkdirs);
    // The arguments are passed as separate words, so blanks in a folder name need no quoting. The
    // -- ends the options of mkdir, so a name beginning with a dash is taken as a folder.
    for (const auto& call : r.fp.launcher.calls)
      EXPECT_EQ(call, (std::vector<std::string>{"mkdir", "--", c.folder}));
  }
}

// The file version opens st.parfile; a file that cannot be opened stops the run.
TEST(ParfileReader, ReadsNamedFile) {
  testing::ScratchDir scratch;
  Par p;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream("named.par") << p.text();
  struct Case {
    const char* parfile;
    int status;
    const char* screen;
  };
  const Case cases[] = {
      {"named.par", -1, "## FICHERO DE PARAMETROS ##"},
      {"missing.par", 1, " Cannot open par file missing.par\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parfile);
    // Calls the overload that takes the file name from the state, which Read::run does not use, so
    // the Stop is caught here in the same way as in run.
    Read r;
    r.st->parfile = c.parfile;
    try {
      read_parfile(*r.st, r.fp.pf);
    } catch (const Stop& s) {
      r.status = s.status;
      show_stop(r.fp.pf, s);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.screen().find(c.screen), std::string::npos) << r.screen();
  }
}

}  // namespace
}  // namespace zarpel
