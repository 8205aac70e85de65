// Runs the real program in a scratch folder for the end-to-end tests: keyboard closed
// (standard input from /dev/null, so every prompt and dialog meets the end of input),
// screen captured, and a hang guard that kills the program after a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zarpel::e2e {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "zarpel-e2e-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
    f << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

 private:
  fs::path dir_;
};

struct RunResult {
  bool started = false;
  bool exited = false;    // ended through exit (not a signal)
  int status = -1;        // exit status when exited
  int signal = 0;         // the signal that ended it, when not exited
  bool timed_out = false; // killed by the hang guard
  std::string screen;     // standard output
  std::string errors;     // standard error
};

// How the program is started besides its folder and arguments.
struct RunOptions {
  std::string keyboard;          // a file in the folder to read as standard input ("" = /dev/null)
  std::string path_prefix;       // a folder put before the PATH ("" = the PATH as it is)
  long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored, so a write
                                   // beyond it fails as on a full disk); -1 = none
  bool sigxfsz_default = false;    // leave SIGXFSZ as a shell would (it kills by default)
};

// Starts `binary` with `args` in `dir` and waits for it, killing it after `limit`.
inline RunResult run_in(const fs::path& dir, const std::string& binary,
                        const std::vector<std::string>& args,
                        std::chrono::milliseconds limit = std::chrono::seconds(20),
                        const RunOptions& opt = {}) {
  RunResult r;
  const fs::path out = dir / ".screen.out";
  const fs::path err = dir / ".screen.err";
  std::vector<std::string> argv_s;
  argv_s.push_back(binary);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string keyboard = opt.keyboard.empty() ? "/dev/null" : (dir / opt.keyboard).string();
  std::string path_env;
  if (!opt.path_prefix.empty()) {
    const char* old = std::getenv("PATH");
    path_env = opt.path_prefix + ":" + (old ? old : "/usr/bin:/bin");
  }

  // Under a file size limit the screen goes through a pipe (a file would be cut too).
  int screen_pipe[2] = {-1, -1};
  if (opt.file_size_limit >= 0 && ::pipe(screen_pipe) != 0) return r;
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(keyboard.c_str(), O_RDONLY);
    const int o = screen_pipe[1] >= 0 ? screen_pipe[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = screen_pipe[1] >= 0 ? screen_pipe[1] : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (screen_pipe[0] >= 0) ::close(screen_pipe[0]);
    if (!path_env.empty()) ::setenv("PATH", path_env.c_str(), 1);
    if (opt.file_size_limit >= 0) {
      ::signal(SIGXFSZ, opt.sigxfsz_default ? SIG_DFL : SIG_IGN);
      struct rlimit rl {};
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(opt.file_size_limit);
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  r.started = true;
  std::string piped;
  if (screen_pipe[0] >= 0) {
    ::close(screen_pipe[1]);
    ::fcntl(screen_pipe[0], F_SETFL, O_NONBLOCK);
  }
  const auto drain = [&] {
    if (screen_pipe[0] < 0) return;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(screen_pipe[0], buf, sizeof buf)) > 0) piped.append(buf, static_cast<std::size_t>(n));
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  for (;;) {
    drain();
    const pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  if (screen_pipe[0] >= 0) {
    drain();
    ::close(screen_pipe[0]);
    r.screen = piped;
    return r;
  }
  r.screen = slurp(out);
  r.errors = slurp(err);
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return r;
}

}  // namespace zarpel::e2e
