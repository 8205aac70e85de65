// The real terminal, launcher and clock, and the keyboard helpers every dialog uses.
#include "core/platform.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

#include "core/textrec.h"

extern char** environ;

namespace zarpel {

bool Terminal::read_command(std::string_view prompt, std::string& line) {
  rec::write_prompt(out(), prompt);
  return read_line(line);
}

namespace {

// ---- Ctrl-C, SIGTERM and SIGHUP state, shared with the signal handler.
// The two flags the chains read, each from its own thread when several run at once:
// atomics (lock-free, so the signal handler may set them).
std::atomic<int> g_interrupt{0};                 // a first Ctrl-C came during this chain
volatile std::sig_atomic_t g_child_running = 0;  // an outside program owns the keyboard
std::atomic<int> g_stop_signal{0};               // SIGTERM or SIGHUP received
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t g_stop_repeated = 0;  // and a second one after it
volatile std::sig_atomic_t g_console_left = 0;   // two Ctrl-C at the console ended it
volatile std::sig_atomic_t g_console = 0;        // Ctrl-C as the console wants it
volatile std::sig_atomic_t g_console_armed = 0;  // g_last_ctrl_c holds a Ctrl-C at the console
struct timespec g_last_ctrl_c{};                 // written by the handler (and before arming)
struct termios g_tty{};                          // the terminal's settings at start
bool g_have_tty = false;

// A second Ctrl-C at the console ends the program only within this time of the first.
constexpr long kConsoleWindowNs = 2'000'000'000L;

// Only async-signal-safe calls: the line editor may have the terminal in its own
// mode, so it is given back first.
[[noreturn]] void leave_now(int status, const char* text, std::size_t n) {
  if (g_have_tty) (void)tcsetattr(STDIN_FILENO, TCSANOW, &g_tty);
  (void)!write(STDOUT_FILENO, text, n);
  _exit(status);
}

// The program ends as if the signal had not been caught: its parent sees a process
// killed by it (results not written), never an exit status of a run that finished.
[[noreturn]] void die_by(int sig, const char* text, std::size_t n) {
  if (g_have_tty) (void)tcsetattr(STDIN_FILENO, TCSANOW, &g_tty);
  (void)!write(STDOUT_FILENO, text, n);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(sig);
  _exit(128 + sig);
}

extern "C" void on_signal(int sig) {
  if (sig == SIGTERM || sig == SIGHUP) {
    // A second one hurries the end of the run, which still writes its results; only
    // a third ends the program at once.
    if (g_stop_signal && g_stop_repeated) {
      static const char kBye[] = "\n Stopped three times: the program ends now, without its results.\n";
      die_by(sig, kBye, sizeof kBye - 1);
    }
    if (g_stop_signal) {
      static const char kAgain[] =
          "\n Stopped again: the results are being written (a third signal ends the program without them).\n";
      (void)!write(STDOUT_FILENO, kAgain, sizeof kAgain - 1);
      g_stop_repeated = 1;
      return;
    }
    g_stop_signal = sig;
    g_interrupt = 1;
    return;
  }
  if (g_child_running) return;
  static const char kBye[] = "\n Interrupted twice: the program ends now.\n";
  if (g_console) {
    struct timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const long long since = (now.tv_sec - g_last_ctrl_c.tv_sec) * 1000000000LL +
                            (now.tv_nsec - g_last_ctrl_c.tv_nsec);
    if (g_console_armed && since < kConsoleWindowNs) {
      // The console ends, and the run with its results: the keyboard is taken away
      // (its next read meets the end of input), the terminal's settings restored.
      static const char kLeave[] =
          "\n Interrupted twice: the console ends; the results are written first.\n";
      if (g_have_tty) (void)tcsetattr(STDIN_FILENO, TCSANOW, &g_tty);
      (void)!write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
      g_console_left = 1;
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) {
        (void)dup2(null, STDIN_FILENO);
        if (null != STDIN_FILENO) (void)close(null);
      }
      g_interrupt = 1;
      return;
    }
    static const char kFirst[] =
        "\n Ctrl-C: the command under way is abandoned; a second Ctrl-C within two seconds ends the "
        "console (the results are written first).\n";
    (void)!write(STDOUT_FILENO, kFirst, sizeof kFirst - 1);
    g_last_ctrl_c = now;
    g_console_armed = 1;
    g_interrupt = 1;
    return;
  }
  if (g_interrupt) leave_now(130, kBye, sizeof kBye - 1);
  g_interrupt = 1;
}

class ConsoleTerminal : public Terminal {
 public:
  explicit ConsoleTerminal(std::string history)
      : editing_(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)),
        tty_(isatty(STDOUT_FILENO)),
        keyboard_tty_(isatty(STDIN_FILENO)),
        history_(std::move(history)) {}
  std::ostream& out() override { return std::cout; }
  bool is_terminal() const override { return tty_; }
  bool read_line(std::string& line) override {
    std::cout.flush();  // the prompt must be on the screen before the program waits
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  // At a terminal the console's prompt goes through editline (BSD libedit): arrow
  // keys, a history of the commands kept across sessions in the history file, Ctrl-R
  // searches it. From a pipe or a file the plain reader keeps scripted sessions
  // byte-exact.
  bool read_command(std::string_view prompt, std::string& line) override {
    if (!editing_) return Terminal::read_command(prompt, line);
    std::cout.flush();
    start();
    const std::string p(prompt);
    char* got = readline(p.c_str());
    if (got == nullptr) return false;
    line = got;
    std::free(got);
    if (line.find_first_not_of(" \t") != std::string::npos) {
      add_history(line.c_str());
      // Written at once: a session that ends any way at all keeps its commands.
      if (!history_.empty()) (void)write_history(history_.c_str());
    }
    return true;
  }
  // Answers get the same line editing (not the command history). What was typed
  // before the question appeared (during a chain, a picture) is dropped first.
  bool read_answer(std::string& line) override {
    std::cout.flush();
    if (keyboard_tty_) (void)tcflush(STDIN_FILENO, TCIFLUSH);
    if (!editing_) return read_line(line);
    start();
    char* got = readline("");
    if (got == nullptr) return false;
    line = got;
    std::free(got);
    return true;
  }

 private:
  void start() {
    if (started_) return;
    rl_readline_name = "ZARPEL";
    rl_catch_signals = 0;  // Ctrl-C stays with the program's own handler
    rl_initialize();
    using_history();
    stifle_history(kHistoryLines);
    if (!history_.empty()) (void)read_history(history_.c_str());
    started_ = true;
  }
  static constexpr int kHistoryLines = 1000;

  bool editing_;
  bool tty_;
  bool keyboard_tty_;
  std::string history_;  // the history file; empty: none
  bool started_ = false;
};

class ProcessLauncher : public Launcher {
 public:
  int run(const std::vector<std::string>& argv) override {
    return run_with_input(argv, ChildInput::keyboard);
  }
  int run_with_input(const std::vector<std::string>& argv, ChildInput in) override {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // What the program wrote so far must reach the screen before the child writes.
    std::cout.flush();
    std::cerr.flush();
    posix_spawn_file_actions_t actions;
    const bool detach = in == ChildInput::none;
    if (detach) {
      if (posix_spawn_file_actions_init(&actions) != 0) return -1;
      if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
      }
    }
    pid_t pid = 0;
    // A program that cannot be found or started is reported here by the C library.
    g_child_running = 1;
    const int spawned =
        posix_spawnp(&pid, args[0], detach ? &actions : nullptr, nullptr, args.data(), environ);
    if (detach) posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      g_child_running = 0;
      return -1;
    }
    int status = 0;
    int waited = 0;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    g_child_running = 0;
    if (waited < 0) return -1;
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

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

}  // namespace

void keyboard_ended(std::string_view what) {
  std::string m = "Read error: end of keyboard input while ";
  m += what;
  Stop s = error_stop(m);
  s.keyboard_ended = true;
  throw s;
}

std::vector<std::string> editor_command(const char* visual, const char* editor) {
  for (const char* v : {visual, editor}) {
    if (v == nullptr) continue;
    std::vector<std::string> argv;
    std::istringstream words(v);
    for (std::string w; words >> w;) argv.push_back(w);
    if (!argv.empty()) return argv;
  }
  return {"vim"};
}

void install_interrupt_handler() {
  g_have_tty = tcgetattr(STDIN_FILENO, &g_tty) == 0;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  sa.sa_flags = SA_RESTART;  // a keyboard read goes on after a Ctrl-C
  sigaction(SIGINT, &sa, nullptr);
  // SIGTERM and SIGHUP end a keyboard read: a console waiting at its prompt then
  // finishes the run instead of waiting for a keyboard that is gone.
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

bool interrupt_requested() { return g_interrupt != 0 || g_stop_signal != 0; }
void request_interrupt() { g_interrupt = 1; }
void clear_interrupt() { g_interrupt = 0; }
int stop_signal() { return g_stop_signal; }
void request_stop(int signal) {
  g_stop_signal = signal;
  g_interrupt = 1;
}
void clear_stop() {
  g_stop_signal = 0;
  g_stop_repeated = 0;
}
bool console_left_by_ctrl_c() { return g_console_left != 0; }

void console_interrupts(bool on) {
  g_console = 0;  // the handler sees one consistent state while it changes
  g_console_armed = 0;
  g_interrupt = 0;
  g_console = on ? 1 : 0;
}

namespace {

void hold_signals(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(how, &set, nullptr);
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
  hold_signals(SIG_BLOCK);
  held_ = true;
}

InterruptsHeld::~InterruptsHeld() {
  if (held_) hold_signals(SIG_UNBLOCK);
}

std::string history_file_name(const char* home, bool in_working_folder) {
  if (in_working_folder || home == nullptr || *home == '\0') return std::string(kHistoryFile);
  std::string h = home;
  if (h.back() != '/') h += '/';
  return h + std::string(kHistoryFile);
}

std::unique_ptr<Terminal> make_console_terminal(const char* home) {
  const bool here = access(kHistoryFile.data(), F_OK) == 0;
  return std::make_unique<ConsoleTerminal>(history_file_name(home, here));
}
std::unique_ptr<Launcher> make_process_launcher() { return std::make_unique<ProcessLauncher>(); }
std::unique_ptr<Clock> make_process_clock() { return std::make_unique<ProcessClock>(); }

Stop error_stop(std::string_view line) { return Stop{1, rec::free_text({line})}; }

void show_stop(Platform& pf, const Stop& s) {
  std::ostream& out = pf.term.out();
  out.write(s.message.data(), static_cast<std::streamsize>(s.message.size()));
  out.flush();
}

void pause(Platform& pf, std::string_view text) {
  rec::write_free(pf.term.out(), {blank(text) ? std::string_view("Press ENTER to continue!") : text});
  std::string line;
  if (!pf.term.read_line(line)) keyboard_ended("waiting for ENTER");
}

std::string read_keyboard_line(Platform& pf, std::string_view what) {
  std::string line;
  if (!pf.term.read_line(line)) {
    std::string w = "reading ";
    w += what;
    keyboard_ended(w);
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
      keyboard_ended(w);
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
