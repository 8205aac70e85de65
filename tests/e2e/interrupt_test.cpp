// Ctrl-C on the real program. One interrupt during a chain ends the chain at the
// current cycle as if it had run its course: a last write step (every run file ends
// at the same cycle), the end-of-run summary, and exit status 130, which tells the
// stopped run from one that ran all its cycles (0). A second interrupt ends the
// program at once with exit status 130, the par file intact.
#include <fcntl.h>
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

#include <gtest/gtest.h>

#include "fakes.h"
#include "program_run.h"
#include "run_setup.h"
#include "sampler/sampler.h"
#include "scratch.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"

namespace zarpel::e2e {
namespace {

// A Gaussian on a flat background, a long chain with a write step every 50 cycles.
// `grid` is the contour step: 0.5 gives a quick end of run, 0.01 a long one.
std::string parfile(double grid) {
  std::ostringstream p;
  p << "stopped 0 1 1  !title,interactive,plt,nfunc\n"
    << "nomin opt Nint nomout xmin xmax Function\n"
    << "g.dat n 0 g.fit 0.0 100.0 101\n"
    << "g.out chi.dat  !outputfile\n"
    << "1.0\n1.0\n12\n"
    << "100000000 50\n"
    << "0 1 50.0 1.0 0.0\n0\n1 1.0 1.0 0.1\n0.3\n"
    << "1 bckg0 a 5.0 0.5 -20.0 30.0\n"
    << "2 bckg1 n 0.0 0.0 -1.0 1.0\n"
    << "3 bckg2 n 0.0 0.0 -0.01 0.01\n"
    << "4 area1 al 300.0 10.0 10.0 1000.0\n"
    << "5 centre1 a 49.0 0.2 40.0 60.0\n"
    << "6 sigma1 al 3.0 0.1 0.5 10.0\n";
  // The two unused Gaussians have no area; their widths (9 and 12) stay 1, since a
  // zero width would make the starting misfit NaN, which stops the run.
  for (int k = 7; k <= 12; ++k)
    p << k << " unused" << k << " n " << (k == 9 || k == 12 ? "1.0" : "0.0") << " 0.0 -1.0 1.0\n";
  p << "0\n0\n1\n5 6 ct.dat\n"
    << "45.0 55.0 1.0 6.0 " << grid << " " << grid << "\n0  !Npeaks\n";
  return p.str();
}

std::string data() {
  std::ostringstream s;
  for (int k = 0; k < 200; ++k) {
    const double x = 0.25 + 0.5 * k;
    const double y = 10.0 + 400.0 / (3.0 * 2.5066282746310002) * std::exp(-(x - 50) * (x - 50) / 18.0);
    s << x << ' ' << y + ((k * 7919) % 13 - 6) * 0.1 << '\n';
  }
  return s.str();
}

pid_t start(const Scratch& scratch) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(scratch.dir().c_str()) != 0) ::_exit(126);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(".screen.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  char name[] = "g.par";
  char* argv[] = {const_cast<char*>(ZARPEL_BINARY), name, nullptr};
  ::execv(argv[0], argv);
  ::_exit(127);
}

// Waits until the chain is under way: the result curves appear at its first write step.
bool under_way(const Scratch& scratch, pid_t pid) {
  for (int waited = 0; waited < 60000; waited += 5) {
    if (scratch.exists("g.fit")) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int wait_status(pid_t pid) {
  int status = 0;
  for (int waited = 0; waited < 120000; waited += 5) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

// The first number of the last line of a run file: the cycle of its last record.
long last_cycle(const std::string& text) {
  std::istringstream in(text);
  long cycle = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    long c = 0;
    if (f >> c) cycle = c;
  }
  return cycle;
}

TEST(Interrupt, OneCtrlCEndsTheChainAtItsCycleAndTheRunFinishes) {
  Scratch scratch;
  scratch.write("g.par", parfile(0.5));
  scratch.write("g.dat", data());
  const pid_t pid = start(scratch);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(under_way(scratch, pid));
  std::this_thread::sleep_for(std::chrono::milliseconds(137));
  ::kill(pid, SIGINT);
  EXPECT_EQ(wait_status(pid), 130);
  const std::string screen = scratch.read(".screen.out");
  EXPECT_NE(screen.find("Stopped by Ctrl-C before the last cycle: the run was finished with its results; exit "
                        "status 130"),
            std::string::npos) << screen;
  const std::size_t at = screen.find(" Interrupted (Ctrl-C): the chain ends at cycle");
  ASSERT_NE(at, std::string::npos) << screen;
  const long cycle = std::stol(screen.substr(at + 47));
  EXPECT_GT(cycle, 0);
  // Every run file ends at the cycle of the interrupt, not at its last write step.
  EXPECT_EQ(last_cycle(scratch.read("chi.dat")), cycle);
  EXPECT_EQ(last_cycle(scratch.read("jump.dat")), cycle);
  EXPECT_EQ(last_cycle(scratch.read("move.dat")), cycle);
  // The end of the run happened: the output file carries the summary block.
  EXPECT_NE(scratch.read("g.out").find("-log(evidence)=:"), std::string::npos);
}

TEST(Interrupt, SecondCtrlCEndsTheProgramAtOnceWithTheParFileIntact) {
  Scratch scratch;
  scratch.write("g.dat", data());
  std::mt19937 rng(161803);
  std::uniform_int_distribution<int> delay_ms(0, 200);
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    scratch.write("g.par", parfile(0.01));  // a long contour map after the chain (1001 x 501 points)
    std::filesystem::remove(scratch.dir() / "g.fit");
    const pid_t pid = start(scratch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(under_way(scratch, pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid), 130);
    auto st = std::make_unique<RunState>();
    testing::FakePlatform fake;
    std::istringstream in(scratch.read("g.par"));
    EXPECT_EQ(read_parfile(in, "g.par", *st, fake.pf), Outcome::done) << fake.term.screen();
    EXPECT_EQ(st->setup.npar, 12);
    EXPECT_EQ(st->setup.ncont, 1);
  }
}

// Starts the program on g.par with its keyboard a pipe the test holds: `keys` is the
// pipe's writing end (the program waits at its prompts until the test writes or closes).
pid_t start_with_keyboard(const Scratch& scratch, int& keys) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(fds[0]);
    keys = fds[1];
    return pid;
  }
  if (::chdir(scratch.dir().c_str()) != 0) ::_exit(126);
  const int out = ::open(".screen.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) ::_exit(126);
  ::dup2(fds[0], 0);
  ::close(fds[1]);
  ::dup2(out, 1);
  ::dup2(out, 2);
  char name[] = "g.par";
  char* argv[] = {const_cast<char*>(ZARPEL_BINARY), name, nullptr};
  ::execv(argv[0], argv);
  ::_exit(127);
}

// Waits until the screen holds `text` `count` times (the program is then where the
// text says).
bool screen_shows(const Scratch& scratch, pid_t pid, const std::string& text, int count = 1) {
  for (int waited = 0; waited < 60000; waited += 5) {
    const std::string screen = scratch.read(".screen.out");
    int n = 0;
    for (std::size_t at = 0; (at = screen.find(text, at)) != std::string::npos; ++at) ++n;
    if (n >= count) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool still_running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

std::string with(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// SIGTERM (a batch system's time limit) and SIGHUP (a closed session) are taken as a
// first Ctrl-C that cannot be forgotten: the chain ends at its cycle, the run finishes
// with all its results, without the console, and the exit status 128 + the signal
// says the run was stopped. No temporary file stays, and the par file reads back.
TEST(Interrupt, SigtermAndSighupFinishTheRunAndSaySo) {
  struct Case {
    const char* what;
    int sig;
    bool at_prompt;  // interactive 1: the signal comes while the console waits
  };
  const Case cases[] = {
      {"SIGTERM during the chain", SIGTERM, false},
      {"SIGHUP during the chain", SIGHUP, false},
      {"SIGTERM at the console's prompt", SIGTERM, true},
      {"SIGHUP at the console's prompt", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    std::string par = parfile(0.5);
    if (c.at_prompt) par = with(with(par, "stopped 0", "stopped 1"), "100000000 50", "500 50");
    scratch.write("g.par", par);
    scratch.write("g.dat", data());
    int keys = -1;
    const pid_t pid = start_with_keyboard(scratch, keys);
    ASSERT_GT(pid, 0);
    if (c.at_prompt) {
      ASSERT_TRUE(screen_shows(scratch, pid, "ZaRpEl> "));
    } else {
      ASSERT_TRUE(under_way(scratch, pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(137));
    }
    ::kill(pid, c.sig);
    EXPECT_EQ(wait_status(pid), 128 + c.sig);
    ::close(keys);
    const std::string screen = scratch.read(".screen.out");
    EXPECT_NE(screen.find(std::string("Stopped by ") + (c.sig == SIGTERM ? "SIGTERM" : "SIGHUP") +
                          ": the run was finished; exit status " + std::to_string(128 + c.sig)),
              std::string::npos)
        << screen;
    EXPECT_NE(scratch.read("g.out").find("-log(evidence)=:"), std::string::npos);
    EXPECT_FALSE(scratch.read("parstat.dat").empty());
    for (const auto& e : std::filesystem::directory_iterator(scratch.dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    auto st = std::make_unique<RunState>();
    testing::FakePlatform fake;
    std::istringstream in(scratch.read("g.par"));
    EXPECT_EQ(read_parfile(in, "g.par", *st, fake.pf), Outcome::done) << fake.term.screen();
  }
}

// At the console a Ctrl-C returns to the prompt, also after a Ctrl-C ended the chain
// and also when a long while separates two of them; only two within a short time end
// the program.
TEST(Interrupt, CtrlCAtTheConsoleLeavesOnlyWhenTypedTwiceQuickly) {
  Scratch scratch;
  scratch.write("g.par", with(parfile(0.5), "stopped 0", "stopped 1"));
  scratch.write("g.dat", data());
  int keys = -1;
  pid_t pid = start_with_keyboard(scratch, keys);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(under_way(scratch, pid));
  ::kill(pid, SIGINT);  // ends the chain
  ASSERT_TRUE(screen_shows(scratch, pid, "ZaRpEl> "));
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(still_running(pid));
  const std::string commands = "sc\nend\n";
  ASSERT_EQ(::write(keys, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  EXPECT_EQ(wait_status(pid), 0);
  ::close(keys);
  EXPECT_NE(scratch.read(".screen.out").find("Averaged chisq:"), std::string::npos);

  scratch.write("g.par", with(with(parfile(0.5), "stopped 0", "stopped 1"), "100000000 50", "500 50"));
  std::filesystem::remove(scratch.dir() / ".screen.out");  // the prompt seen must be the new run's
  pid = start_with_keyboard(scratch, keys);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(screen_shows(scratch, pid, "ZaRpEl> "));
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  EXPECT_EQ(wait_status(pid), 130);
  ::close(keys);
}

// The end of a stopped run comes first: a SIGTERM during a long contour map at the end
// of the run stops the map within a second, and a second SIGTERM during the chain
// does not end the program before its results; either way the output file holds the
// result block, no half map is left, and the status is 143.
TEST(Interrupt, TheEndOfAStoppedRunIsQuickAndWritesItsResults) {
  struct Case {
    const char* what;
    bool during_map;  // the first SIGTERM comes during the map, else during the chain
    int signals;
  };
  const Case cases[] = {
      {"SIGTERM during the end-of-run map", true, 1},
      {"two SIGTERM during the chain", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    // A map of 1001 x 501 points; for the signal during the map the largest one a run
    // computes, 1001 x 1001, which lasts long enough for the signal to find it under way.
    std::string par = parfile(0.01);
    if (c.during_map) par = with(par, "0.01 0.01", "0.01 0.005");
    if (c.during_map) par = with(par, "100000000 50", "400 50");
    scratch.write("g.par", par);
    scratch.write("g.dat", data());
    int keys = -1;
    const pid_t pid = start_with_keyboard(scratch, keys);
    ASSERT_GT(pid, 0);
    if (c.during_map) {
      // The map's part file appears when its computation starts (the screen is buffered).
      bool started = false;
      for (int waited = 0; waited < 60000 && !started; waited += 5) {
        started = scratch.exists("ct.dat.part");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(started);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      ASSERT_TRUE(under_way(scratch, pid));
    }
    const auto sent = std::chrono::steady_clock::now();
    for (int k = 0; k < c.signals; ++k) {
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(wait_status(pid), 143);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ::close(keys);
    EXPECT_LT(seconds, 5.0) << "the end of the stopped run took that long";
    const std::string out = scratch.read("g.out");
    EXPECT_NE(out.find("-log(evidence)=:"), std::string::npos) << out;
    EXPECT_NE(out.find("RESULT: median"), std::string::npos) << out;
    EXPECT_FALSE(scratch.exists("ct.dat")) << "a half map is left";
    EXPECT_FALSE(scratch.exists("ct.dat.part")) << "a half map is left";
    EXPECT_FALSE(scratch.read("chainstat.dat").empty());
  }
}

// Two Ctrl-C at the console's prompt end the console, but the run is finished with
// its results (output file, chainstat.dat) first; the first one says what it did.
TEST(Interrupt, TwoCtrlCAtThePromptKeepTheResults) {
  Scratch scratch;
  scratch.write("g.par", with(with(parfile(0.5), "stopped 0", "stopped 1"), "100000000 50", "500 50"));
  scratch.write("g.dat", data());
  int keys = -1;
  const pid_t pid = start_with_keyboard(scratch, keys);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(screen_shows(scratch, pid, "ZaRpEl> "));
  ::kill(pid, SIGINT);
  ASSERT_TRUE(screen_shows(scratch, pid, "a second Ctrl-C within two seconds ends the console"));
  ::kill(pid, SIGINT);
  EXPECT_EQ(wait_status(pid), 130);
  ::close(keys);
  const std::string screen = scratch.read(".screen.out");
  EXPECT_NE(screen.find("Interrupted twice: the console ends; the results are written first."), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("end of keyboard input"), std::string::npos) << screen;
  EXPECT_NE(scratch.read("g.out").find("RESULT: median"), std::string::npos);
  EXPECT_FALSE(scratch.read("chainstat.dat").empty());
}

// In-process: an interrupt requested before the chain ends it at its first cycle,
// with one write step.
TEST(Interrupt, RequestEndsTheChainAtTheCurrentCycle) {
  testing::ScratchDir tmp;
  testing::put_file("g.dat", data());
  testing::FakePlatform fp;
  testing::put_file("g.par", parfile(0.5));
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "g.par");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  request_interrupt();
  run_chain_with_files(*st, fp.pf);
  clear_interrupt();
  EXPECT_NE(fp.term.screen().find(" Interrupted (Ctrl-C): the chain ends at cycle           1\n"),
            std::string::npos);
  EXPECT_EQ(last_cycle(testing::get_file("chi.dat")), 1);
  EXPECT_EQ(last_cycle(testing::get_file("move.dat")), 1);
  EXPECT_FALSE(interrupt_requested());
}

// The interval a Ctrl-C cuts short reports its shares over the cycles it ran: here
// one cycle, so its outcome is 100 % of the interval (once 2 %, a fiftieth, as if the
// interval had run its 50 cycles), in chi.dat and on the screen alike.
TEST(Interrupt, AnInterruptedIntervalReportsSharesOfTheCyclesItRan) {
  testing::ScratchDir tmp;
  testing::put_file("g.dat", data());
  testing::FakePlatform fp;
  testing::put_file("g.par", parfile(0.5));
  auto st = std::make_unique<RunState>();
  testing::prepare_run(*st, fp.pf, "g.par");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  request_interrupt();
  run_chain_with_files(*st, fp.pf);
  clear_interrupt();
  // chi.dat: cycle, misfit, the shares of no change, chi down and chi up, ...
  std::istringstream chi(testing::get_file("chi.dat"));
  std::string line, last;
  while (std::getline(chi, line))
    if (line.find('#') == std::string::npos && !line.empty()) last = line;
  std::istringstream rec(last);
  double cycle = 0, misfit = 0, same = 0, down = 0, up = 0;
  ASSERT_TRUE(rec >> cycle >> misfit >> same >> down >> up) << last;
  EXPECT_EQ(cycle, 1);
  EXPECT_DOUBLE_EQ(same + down + up, 100.0) << last;
  EXPECT_TRUE(same == 100.0 || down == 100.0 || up == 100.0) << last;
  const std::string screen = fp.term.screen();
  const std::size_t at = screen.rfind("no change, chidown, chiup:");
  ASSERT_NE(at, std::string::npos) << screen;
  std::string shares = screen.substr(at + 26, screen.find('\n', at) - at - 26);
  for (char& c : shares)
    if (c == '%') c = ' ';
  std::istringstream sh(shares);
  ASSERT_TRUE(sh >> same >> down >> up) << shares;
  EXPECT_DOUBLE_EQ(same + down + up, 100.0) << shares;
}

}  // namespace
}  // namespace zarpel::e2e
