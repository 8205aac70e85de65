// No lost par file: the chain rewrites the par file in use at every write step. Kill
// the program (SIGKILL, no chance to tidy up) at random moments of a long chain, many
// times; after every kill the par file must read back as a complete, valid par file
// of the same fit.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "fakes.h"
#include "program_run.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"

namespace zarpel::e2e {
namespace {

// A long chain on 400 points with a write step every 20 cycles, so the par file is
// rewritten many times a second.
const char kPar[] =
    "killed 0 1 1  !title,interactive,plt,nfunc\n"
    "nomin opt Nint nomout xmin xmax Function\n"
    "k.dat n 0 k.fit 0.0 100.0 101  ! fitting(0:no/n:function)\n"
    "k.out chi.dat  !outputfile\n"
    "1.0  !Temperature, next line sigmaexp\n"
    "1.0\n"
    "12  !npar\n"
    "100000000 20  !Ciclos tot, write\n"
    "0 1 50.0 1.0 0.0  !varpar,gpar,incgpar,incgchi,notused\n"
    "0  !annealing\n"
    "1 1.0 1.0 0.1  ! step,Tin,Tfn,incT\n"
    "0.3  !Acceptance factor\n"
    "1 bckg0 a 5.0 0.5 -20.0 30.0\n"
    "2 bckg1 a 0.0 0.01 -1.0 1.0\n"
    "3 bckg2 a 0.0 0.0001 -0.01 0.01\n"
    "4 area1 al 300.0 10.0 10.0 1000.0\n"
    "5 centre1 a 26.0 0.2 10.0 40.0\n"
    "6 sigma1 al 3.0 0.1 0.5 10.0\n"
    "7 area2 al 300.0 10.0 10.0 1000.0\n"
    "8 centre2 a 49.0 0.2 40.0 60.0\n"
    "9 sigma2 al 3.0 0.1 0.5 10.0\n"
    "10 area3 al 300.0 10.0 10.0 1000.0\n"
    "11 centre3 a 71.0 0.2 60.0 90.0\n"
    "12 sigma3 al 3.0 0.1 0.5 10.0\n"
    "1  !Rel. igualdad\n"
    "2 6 9\n"
    "1  !Rel.\n"
    "8 5\n"
    "1  !Num. contornos\n"
    "5 8 ct.dat\n"
    "20.0 30.0 45.0 55.0 1.0 1.0\n"
    "0  !Npeaks\n";

std::string data() {
  std::ostringstream s;
  s << "# x y\n";
  for (int k = 0; k < 400; ++k) {
    const double x = 0.125 + 0.25 * k;
    double y = 10.0;
    for (const auto& [a, c, w] : {std::tuple{400.0, 25.0, 2.5}, std::tuple{250.0, 50.0, 2.5},
                                  std::tuple{600.0, 72.0, 3.0}}) {
      y += a / (w * 2.5066282746310002) * std::exp(-(x - c) * (x - c) / (2 * w * w));
    }
    s << x << ' ' << y + ((k * 7919) % 13 - 6) * 0.1 << '\n';
  }
  return s.str();
}

// Reads `text` as a par file; fails the test when the reader refuses it.
void expect_valid_par(const std::string& text, int run) {
  SCOPED_TRACE("run " + std::to_string(run));
  auto st = std::make_unique<RunState>();
  testing::FakePlatform fake;
  std::istringstream in(text);
  try {
    EXPECT_EQ(read_parfile(in, "k.par", *st, fake.pf), Outcome::done) << fake.term.screen();
  } catch (const Stop& s) {
    ADD_FAILURE() << "the par file does not read back:\n" << text << "\nscreen:\n"
                  << fake.term.screen() << s.message;
    return;
  }
  const FitSetup& s = st->setup;
  EXPECT_EQ(s.nfunc, 1);
  EXPECT_EQ(s.npar, 12);
  EXPECT_EQ(s.fn(1).opfit, 101);
  EXPECT_EQ(s.nig, 1);
  EXPECT_EQ(s.nrel, 1);
  EXPECT_EQ(s.ncont, 1);
  EXPECT_EQ(s.p.namepar(12).str(), "sigma3");
  // The writer always ends with the peaks record, so a file cut short after the
  // contours (which would still read) is caught here.
  const std::size_t last = text.find_last_not_of(" \n");
  ASSERT_NE(last, std::string::npos);
  const std::size_t start = text.rfind('\n', last);
  const std::string last_line = text.substr(start == std::string::npos ? 0 : start + 1);
  EXPECT_NE(last_line.find("!Npeaks"), std::string::npos) << "last line: " << last_line;
}

TEST(KillDuringChain, ParFileAlwaysReadsBack) {
  Scratch scratch;
  scratch.write("k.par", kPar);
  scratch.write("k.dat", data());
  std::mt19937 rng(271828);
  std::uniform_int_distribution<int> delay_ms(0, 300);
  int rewritten = 0;
  for (int run = 0; run < 20; ++run) {
    // The result curves are rewritten right before the par file at every write step:
    // their file appearing tells that the chain is under way, however slow the start
    // (a sanitizer build takes seconds to get there).
    std::filesystem::remove(scratch.dir() / "k.fit");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(scratch.dir().c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      char name[] = "k.par";
      char* argv[] = {const_cast<char*>(ZARPEL_BINARY), name, nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    for (int waited = 0; waited < 60000 && !scratch.exists("k.fit"); waited += 5) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    int status = 0;
    const bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(still_running) << "run " << run << " ended before it was killed, status "
                               << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const std::string text = scratch.read("k.par");
    if (text != kPar) ++rewritten;
    expect_valid_par(text, run);
  }
  // The chain did rewrite the file (otherwise the test proves nothing).
  EXPECT_GT(rewritten, 0);
}

}  // namespace
}  // namespace zarpel::e2e
