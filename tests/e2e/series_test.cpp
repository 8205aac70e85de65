// The series of examples/series run as a user runs it: every fit through GNU parallel,
// each in a folder of its own, and the Slurm array script's per-task logic with the
// array task number set by hand (there is no Slurm here). The fitted values are
// judged against the true values the example data were made from.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace zarpel::e2e {
namespace {

const std::string kSeries = std::string(ZARPEL_SOURCE_DIR) + "/examples/series";

struct Truth {
  std::string name;
  double tau, beta;  // the values make_examples.py made the data from
};
const std::vector<Truth> kTruth = {
    {"T260", 7.20805, 0.50}, {"T280", 3.626925, 0.52}, {"T300", 2.0, 0.54}, {"T320", 1.188051, 0.56}};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The value of parameter `name` at the lowest misfit, from the summary block of an
// output file ("par,minpar:  tau             7.18..."); NaN when absent.
double best_value(const std::string& out, const std::string& name) {
  const std::regex re("par,minpar:  " + name + " +([-+0-9.eE]+)");
  std::smatch m;
  if (!std::regex_search(out, m, re)) return std::nan("");
  return std::stod(m[1].str());
}

// Checks the folder of one finished fit: its own run files and an output file whose
// best values lie near the truth.
void expect_fit(const fs::path& folder, const Truth& t) {
  SCOPED_TRACE(t.name);
  // Every file of the fit in its folder: a par file named T... adds no folder inside.
  for (const char* f : {"chi.dat", "jump.dat", "move.dat", "Gp1.dat", "Gp10.dat", "pini.par", "parstat.dat",
                        "Glk.dat", "chainstat.dat", "chainstat.csv", "provenance.txt"})
    EXPECT_TRUE(fs::exists(folder / f)) << f;
  EXPECT_FALSE(fs::exists(folder / t.name)) << "nested folder";
  const std::string out = slurp(folder / (t.name + ".out"));
  ASSERT_NE(out.find("Minimum chisquare:"), std::string::npos) << "no summary in " << t.name << ".out";
  EXPECT_NEAR(best_value(out, "tau"), t.tau, 0.05 * t.tau);
  EXPECT_NEAR(best_value(out, "beta"), t.beta, 0.02);
}

bool have_parallel() { return ::system("command -v parallel >/dev/null 2>&1") == 0; }

TEST(Series, RunsEveryFitThroughGnuParallelEachInItsOwnFolder) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scratch s;
  const RunResult r = run_in(s.dir(), "/usr/bin/env",
                             {"ZARPEL=" ZARPEL_BINARY, "bash", kSeries + "/run_series.sh", "-j", "2", "-o", "out"},
                             std::chrono::seconds(300));
  ASSERT_TRUE(r.exited) << r.errors;
  ASSERT_EQ(r.status, 0) << r.screen << r.errors;
  for (const Truth& t : kTruth) {
    expect_fit(s.dir() / "out" / t.name, t);
    // One line per finished fit.
    EXPECT_TRUE(std::regex_search(r.screen, std::regex("(^|\n)" + t.name + ": ok, [0-9.]+ s\n"))) << r.screen;
  }
  EXPECT_NE(r.screen.find("\n4 fits, 0 failed\n"), std::string::npos) << r.screen;
  // The job log names every fit once, each with status 0 (the seventh column).
  const std::vector<std::string> log = [&] {
    std::vector<std::string> v;
    std::istringstream in(slurp(s.dir() / "out" / "joblog.txt"));
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }();
  ASSERT_EQ(log.size(), kTruth.size() + 1);
  for (std::size_t k = 1; k < log.size(); ++k) {
    std::istringstream f(log[k]);
    std::string col;
    for (int c = 0; c < 7; ++c) f >> col;
    EXPECT_EQ(col, "0") << log[k];
  }
}

TEST(Series, AFailedFitDoesNotStopTheOthersAndFailsTheSeries) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scratch s;
  // A par file naming a data file that does not exist: the program refuses it.
  std::string bad = slurp(kSeries + "/T300.par");
  bad.replace(bad.find("T300.dat"), 8, "none.dat");
  s.write("bad.par", bad);
  const RunResult r = run_in(s.dir(), "/usr/bin/env",
                             {"ZARPEL=" ZARPEL_BINARY, "bash", kSeries + "/run_series.sh", "-o", "out",
                              (s.dir() / "bad.par").string(), kSeries + "/T320.par"},
                             std::chrono::seconds(300));
  ASSERT_TRUE(r.exited);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(fs::exists(s.dir() / "out" / "bad" / "screen.log"));
  EXPECT_NE(r.screen.find("bad: FAILED (status 1), "), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("\n2 fits, 1 failed\n"), std::string::npos) << r.screen;
  expect_fit(s.dir() / "out" / "T320", kTruth[3]);
}

// Without -j the series runs one fit per processor core: GNU parallel's own -j 0
// would start every fit at once. A stand-in `parallel` on the PATH records what the
// script asks of it.
TEST(Series, RunsOneFitPerCoreByDefault) {
  Scratch s;
  fs::create_directories(s.dir() / "bin");
  s.write("bin/parallel", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PARALLEL_ARGS\"\n");
  fs::permissions(s.dir() / "bin" / "parallel", fs::perms::owner_all);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const std::string cores = std::to_string(CPU_COUNT(&set));
  const struct {
    std::vector<std::string> options;
    std::string jobs;  // "" = refused
  } cases[] = {{{}, cores}, {{"-j", "3"}, "3"}, {{"-j", "0"}, ""}, {{"-j", "x"}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[1]);
    fs::remove(s.dir() / "args.txt");
    std::vector<std::string> args = {"PATH=" + (s.dir() / "bin").string() + ":" + std::getenv("PATH"),
                                     "PARALLEL_ARGS=" + (s.dir() / "args.txt").string(), "ZARPEL=" ZARPEL_BINARY,
                                     "bash", kSeries + "/run_series.sh", "-o", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(kSeries + "/T300.par");
    const RunResult r = run_in(s.dir(), "/usr/bin/env", args);
    ASSERT_TRUE(r.exited);
    if (c.jobs.empty()) {
      EXPECT_EQ(r.status, 2) << r.screen << r.errors;
      EXPECT_NE(r.errors.find("-j needs a number of fits at a time (1 or more)"), std::string::npos) << r.errors;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.screen << r.errors;
    EXPECT_NE(slurp(s.dir() / "args.txt").find("\n-j\n" + c.jobs + "\n"), std::string::npos)
        << slurp(s.dir() / "args.txt");
  }
}

// -c K runs K chains of each par file with seeds 1..K and compares them: the shipped
// series writes its chain file, so the R-hat the README promises is there (it once
// said only that the par file writes no chain file).
TEST(Series, ChainsOfTheShippedSeriesAreCompared) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scratch s;
  const RunResult r = run_in(s.dir(), "/usr/bin/env",
                             {"ZARPEL=" ZARPEL_BINARY, "bash", kSeries + "/run_series.sh", "-j", "2", "-o", "out",
                              "-c", "2", kSeries + "/T300.par"},
                             std::chrono::seconds(300));
  ASSERT_TRUE(r.exited) << r.errors;
  ASSERT_EQ(r.status, 0) << r.screen << r.errors;
  EXPECT_EQ(r.screen.find("writes no chain file"), std::string::npos) << r.screen;
  const std::string rhat = slurp(s.dir() / "out" / "T300" / "rhat.txt");
  EXPECT_NE(rhat.find("R-hat across 2 chains"), std::string::npos) << r.screen;
  for (const char* name : {"\n tau ", "\n beta "}) EXPECT_NE(rhat.find(name), std::string::npos) << rhat;
  expect_fit(s.dir() / "out" / "T300" / "chain1", kTruth[2]);
}

// The array script picks the n-th par file of the series in name order; its array
// range must cover exactly the par files of the series.
TEST(Series, SlurmArrayTaskFitsItsOwnParFileOnly) {
  Scratch s;
  const std::string sbatch = kSeries + "/series.sbatch";
  for (const int task : {0, 2}) {  // two tasks are enough to show the mapping
    const fs::path outroot = s.dir() / ("task" + std::to_string(task));
    const RunResult r = run_in(s.dir(), "/usr/bin/env",
                               {"ZARPEL=" ZARPEL_BINARY, "SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                                "SLURM_SUBMIT_DIR=" + kSeries, "SERIES_OUT=" + outroot.string(), "bash", sbatch},
                               std::chrono::seconds(120));
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.screen << r.errors;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(outroot)) made.push_back(e.path().filename().string());
    ASSERT_EQ(made, std::vector<std::string>{kTruth[static_cast<std::size_t>(task)].name});
    expect_fit(outroot / made[0], kTruth[static_cast<std::size_t>(task)]);
  }
  // A task beyond the last par file, or no task number at all, is refused.
  for (const std::string& id : {std::string("SLURM_ARRAY_TASK_ID=4"), std::string("SLURM_ARRAY_TASK_ID=x"),
                                std::string("UNRELATED=1")}) {
    const RunResult r = run_in(s.dir(), "/usr/bin/env",
                               {"-u", "SLURM_ARRAY_TASK_ID", "ZARPEL=" ZARPEL_BINARY, id,
                                "SLURM_SUBMIT_DIR=" + kSeries, "SERIES_OUT=" + (s.dir() / "refused").string(),
                                "bash", sbatch});
    EXPECT_TRUE(r.exited && r.status != 0) << id;
    EXPECT_FALSE(fs::exists(s.dir() / "refused")) << id;
  }
  // The scripts in a folder of their own, the par files elsewhere: the helper is found
  // beside the script; a script without its helper says so.
  fs::create_directories(s.dir() / "scripts");
  fs::create_directories(s.dir() / "pars");
  fs::create_directories(s.dir() / "lonely");
  for (const char* f : {"series.sbatch", "fit_one.sh"}) fs::copy_file(kSeries + "/" + f, s.dir() / "scripts" / f);
  fs::copy_file(sbatch, s.dir() / "lonely" / "series.sbatch");
  for (const char* f : {"T300.par", "T300.dat"}) fs::copy_file(kSeries + "/" + f, s.dir() / "pars" / f);
  const RunResult moved = run_in(s.dir(), "/usr/bin/env",
                                 {"ZARPEL=" ZARPEL_BINARY, "SLURM_ARRAY_TASK_ID=0",
                                  "SLURM_SUBMIT_DIR=" + (s.dir() / "pars").string(), "bash",
                                  (s.dir() / "scripts" / "series.sbatch").string()},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(moved.exited);
  EXPECT_EQ(moved.status, 0) << moved.screen << moved.errors;
  expect_fit(s.dir() / "pars" / "runs" / "T300", kTruth[2]);
  const RunResult lonely = run_in(s.dir(), "/usr/bin/env",
                                  {"ZARPEL=" ZARPEL_BINARY, "SLURM_ARRAY_TASK_ID=0",
                                   "SLURM_SUBMIT_DIR=" + (s.dir() / "pars").string(), "bash",
                                   (s.dir() / "lonely" / "series.sbatch").string()});
  EXPECT_TRUE(lonely.exited && lonely.status == 2);
  EXPECT_NE(lonely.errors.find("the helper fit_one.sh was not found"), std::string::npos) << lonely.errors;
  // "#SBATCH --array=0-3" for four par files.
  int npar = 0;
  for (const auto& e : fs::directory_iterator(kSeries)) npar += e.path().extension() == ".par";
  EXPECT_NE(slurp(sbatch).find("#SBATCH --array=0-" + std::to_string(npar - 1) + "\n"), std::string::npos);
  // Slurm sends SIGTERM to the batch shell two minutes before the time limit.
  EXPECT_NE(slurp(sbatch).find("\n#SBATCH --signal=B:TERM@120\n"), std::string::npos);
}

// A fit stopped by SIGTERM (the time limit of a batch system, passed on by fit_one.sh)
// finishes with its results and status 143 and keeps its rewritten par file: running
// it again continues the chain from there instead of starting from the original.
TEST(Series, StoppedFitContinuesFromItsRewrittenParFile) {
  Scratch s;
  const fs::path dest = s.dir() / "runs" / "T260";
  const std::string fit_one = kSeries + "/fit_one.sh";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("ZARPEL", ZARPEL_BINARY, 1);
    const std::string par = kSeries + "/T260.par", out = (s.dir() / "runs").string();
    ::execl("/bin/bash", "bash", fit_one.c_str(), par.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Under way: the first write step has written the result curves.
  bool under_way = false;
  for (int waited = 0; waited < 60000 && !under_way; waited += 5) {
    under_way = fs::exists(dest / "jump.dat") && fs::file_size(dest / "jump.dat") > 200;
    if (!under_way) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(under_way);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_TRUE(fs::exists(dest / ".stopped"));
  EXPECT_NE(slurp(dest / "T260.out").find("Minimum chisquare:"), std::string::npos);
  const std::string stopped_par = slurp(dest / "T260.par");
  EXPECT_NE(stopped_par, slurp(kSeries + "/T260.par"));

  const RunResult again = run_in(s.dir(), "/usr/bin/env",
                                 {"ZARPEL=" ZARPEL_BINARY, "bash", fit_one, kSeries + "/T260.par",
                                  (s.dir() / "runs").string()},
                                 std::chrono::seconds(120));
  ASSERT_TRUE(again.exited);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_NE(again.errors.find("continuing from its rewritten par file"), std::string::npos) << again.errors;
  // The second run started from the stopped one's par file (its starting
  // configuration is that file written again), and is no longer marked stopped.
  EXPECT_EQ(slurp(dest / "pini.par"), stopped_par);
  EXPECT_FALSE(fs::exists(dest / ".stopped"));
}

// Folder and file names as users have them: an output root and a folder with a blank,
// a par file whose name begins with a dash.
TEST(Series, NamesWithBlanksAndLeadingDashes) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel is not installed";
  Scratch s;
  const fs::path pars = s.dir() / "my pars";
  fs::create_directory(pars);
  fs::copy_file(kSeries + "/T320.par", pars / "-T320.par");
  fs::copy_file(kSeries + "/T320.dat", pars / "T320.dat");
  const RunResult r = run_in(pars, "/usr/bin/env",
                             {"ZARPEL=" ZARPEL_BINARY, "bash", kSeries + "/run_series.sh", "-j", "1", "-o",
                              "out root", "--", "-T320.par"},
                             std::chrono::seconds(300));
  ASSERT_TRUE(r.exited) << r.errors;
  EXPECT_EQ(r.status, 0) << r.screen << r.errors;
  EXPECT_NE(r.screen.find("-T320: ok, "), std::string::npos) << r.screen << r.errors;
  expect_fit(pars / "out root" / "-T320", {"T320", 1.188051, 0.56});
}

// A stopped fit whose continuation fails (here a program that fails at once) keeps its
// rewritten par file and its mark: the next run continues from it again.
TEST(Series, AFailedContinuationKeepsTheChainState) {
  Scratch s;
  const fs::path dest = s.dir() / "runs" / "T260";
  fs::create_directories(dest);
  s.write("runs/T260/T260.par", "the chain's last state\n");
  s.write("runs/T260/.stopped", "");
  const std::string fit_one = kSeries + "/fit_one.sh";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const RunResult r = run_in(s.dir(), "/usr/bin/env",
                               {"ZARPEL=/bin/false", "bash", fit_one, kSeries + "/T260.par", "runs"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("continuing from its rewritten par file"), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::exists(dest / ".stopped"));
    EXPECT_EQ(slurp(dest / "T260.par"), "the chain's last state\n");
  }
}

}  // namespace
}  // namespace zarpel::e2e
