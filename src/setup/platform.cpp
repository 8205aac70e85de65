// The real terminal, launcher and clock, and the keyboard helpers every dialog uses.
#include "setup/platform.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <sstream>

#include "setup/textrec.h"

extern char** environ;

namespace zarpel {

namespace {

class ConsoleTerminal : public Terminal {
 public:
  std::ostream& out() override { return std::cout; }
  bool read_line(std::string& line) override {
    std::cout.flush();  // the prompt must be on the screen before the program waits
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
};

class ProcessLauncher : public Launcher {
 public:
  int run(const std::vector<std::string>& argv) override {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // What the program wrote so far must reach the screen before the child writes.
    std::cout.flush();
    std::cerr.flush();
    pid_t pid = 0;
    // A program that cannot be found or started is reported here by the C library.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }
};

class ProcessClock : public Clock {
 public:
  float cpu_seconds() override {
    return static_cast<float>(std::clock()) / static_cast<float>(CLOCKS_PER_SEC);
  }
};

// Prints the read-error message for the end of keyboard input and stops the run.
[[noreturn]] void keyboard_ended(Platform& pf, std::string_view what) {
  std::string m = "Read error: end of keyboard input while ";
  m += what;
  rec::write_free(pf.term.out(), {m});
  pf.term.out().flush();
  throw Stop{1, ""};
}

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

}  // namespace

std::unique_ptr<Terminal> make_console_terminal() { return std::make_unique<ConsoleTerminal>(); }
std::unique_ptr<Launcher> make_process_launcher() { return std::make_unique<ProcessLauncher>(); }
std::unique_ptr<Clock> make_process_clock() { return std::make_unique<ProcessClock>(); }

void pause(Platform& pf, std::string_view text) {
  rec::write_free(pf.term.out(), {blank(text) ? std::string_view("Press ENTER to continue!") : text});
  std::string line;
  if (!pf.term.read_line(line)) keyboard_ended(pf, "waiting for ENTER");
}

std::string read_keyboard_line(Platform& pf, std::string_view what) {
  std::string line;
  if (!pf.term.read_line(line)) {
    std::string w = "reading ";
    w += what;
    keyboard_ended(pf, w);
  }
  return line;
}

std::string read_keyboard_word(Platform& pf, std::string_view what) {
  for (;;) {
    const std::string line = read_keyboard_line(pf, what);
    const std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    const std::size_t b = line.find_first_of(" \t\r", a);
    return line.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
}

std::string read_keyboard_token(Platform& pf, std::string_view what, std::size_t width) {
  std::string line;
  for (;;) {
    if (!pf.term.read_line(line)) {
      std::string w = "reading ";
      w += what;
      keyboard_ended(pf, w);
    }
    if (blank(line)) continue;
    // One free-format text from the line: a leading slash or comma leaves it empty.
    std::istringstream in(line);
    rec::Reader r(in);
    std::string tok;
    r.read({tok});
    if (tok.size() > width) tok.resize(width);
    return tok;
  }
}

}  // namespace zarpel
