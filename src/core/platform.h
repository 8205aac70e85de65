// The program's window on the world: the terminal, outside programs and the
// processor clock, each behind a small interface so that tests can script the
// keyboard, capture the screen and record which commands would run.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarpel {

// Ends the run. Thrown deep inside a routine carrying its message; caught only by
// main, which shows the message (show_stop) and returns `status`. A normal end of the
// program is a Stop with status 0; a stop after an error has status 1. A stop whose
// dialog is already on the screen (the user declined to edit) carries no message.
struct Stop {
  int status = 1;
  std::string message;  // screen lines, each with its line end (built with rec::free_text)
  // The keyboard reached the end of its input (the console then still finishes the
  // run before the program ends).
  bool keyboard_ended = false;
};

// Keyboard and screen.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // The screen. Every screen line of the program goes through this stream.
  virtual std::ostream& out() = 0;
  // Reads one line from the keyboard (without its line end). False at end of input.
  virtual bool read_line(std::string& line) = 0;
  // Shows `prompt` (no line end) and reads one line. The real terminal offers line
  // editing and a history here when the keyboard is a terminal; otherwise, and in
  // tests, the prompt is written to the screen and a plain line is read.
  virtual bool read_command(std::string_view prompt, std::string& line);
  // Reads the answer to a question the console has just shown. The real terminal
  // first drops lines typed before the question appeared (they were typed for
  // something else) and offers line editing; otherwise a plain line is read.
  virtual bool read_answer(std::string& line) { return read_line(line); }
  // True when the screen is a terminal a person watches (not a file or a pipe): the
  // chain's progress then goes on one line rewritten in place. False in tests unless
  // a test sets it.
  virtual bool is_terminal() const { return false; }
};

// What an outside program reads: the program's own keyboard, or nothing (/dev/null).
enum class ChildInput { keyboard, none };

// Starts an outside program from an argument vector (argv[0] is looked up on the
// search path, no shell reads anything) and waits for it to end. Returns its exit
// status, or -1 when it could not be started.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual int run(const std::vector<std::string>& argv) = 0;
  // The same with the child's standard input chosen: ChildInput::none gives it
  // /dev/null, so it can never read the program's own input.
  virtual int run_with_input(const std::vector<std::string>& argv, ChildInput in) {
    (void)in;
    return run(argv);
  }
};

// Processor time of this process, in seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual float cpu_seconds() = 0;
};

// The terminals of the installed gnuplot that decide where pictures go, learned once
// from its list of terminals (GPVAL_TERMINALS) at the first picture.
struct GnuplotTerminals {
  bool probed = false;
  bool x11 = false;       // a window on an X display, which takes "-display"
  bool window = false;    // any window terminal (x11, qt, wxt, aqua)
  bool pdfcairo = false;  // picture files
  bool pngcairo = false;
};

// What a routine that talks to the outside needs. Built once in main (or by a test).
struct Platform {
  Terminal& term;
  Launcher& launcher;
  Clock& clock;
  // Value of the DISPLAY variable of the user's session, as seen at start (empty
  // when unset). Read once in main; used only to decide gnuplot's display option.
  std::string display;
  // The editor: the user's VISUAL or EDITOR, split at blanks into an argument vector
  // (no shell reads it); vim when neither is set. Read once in main.
  std::vector<std::string> editor = {"vim"};
  // The keyboard is a terminal (not a pipe or a file). Read once in main; gnuplot is
  // given the keyboard only then.
  bool keyboard_is_terminal = true;
  // Value of the ZARPEL_SEED variable as seen at start (empty when unset): a seed for
  // the generator chosen by a script. Read once in main.
  std::string seed_variable;
  // Value of the GNUTERM variable (empty when unset): gnuplot's terminal chosen by the
  // user, which gnuplot reads itself. Read once in main.
  std::string gnuterm;
  // What the installed gnuplot can draw on; filled at the first picture (a test may
  // fill it beforehand and set `probed`).
  GnuplotTerminals gnuplot_terminals;
  // Value of the ZARPEL_PICTURES variable (empty when unset): "pdf", "png" or "eps",
  // the kind of picture files wanted when gnuplot has its terminal. Read once in main.
  std::string picture_format;
};

// The editor's argument vector from the values of VISUAL and EDITOR (null or empty
// when unset): VISUAL first, then EDITOR, then vim.
std::vector<std::string> editor_command(const char* visual, const char* editor);

// The console's command history is kept across sessions in this file: the one in the
// working folder when there is one (a history per fit), else the one in the home
// folder `home` (the value of HOME; the working folder when it is unset or empty).
constexpr std::string_view kHistoryFile = ".zarpel_history";
std::string history_file_name(const char* home, bool in_working_folder);

// The real implementations: std::cin/std::cout, posix_spawnp + waitpid, clock().
// `home` is the value of HOME, for the history file.
std::unique_ptr<Terminal> make_console_terminal(const char* home);
std::unique_ptr<Launcher> make_process_launcher();
std::unique_ptr<Clock> make_process_clock();

// A stop (status 1) whose message is one free-format screen line: a blank, `line`.
Stop error_stop(std::string_view line);

// Shows a stop's message on the screen and flushes it, as main does when it catches
// the stop.
void show_stop(Platform& pf, const Stop& s);

// `pause`: prints `text` (free format), or "Press ENTER to continue!" when the text is
// blank, then reads one line from the keyboard and discards it. End of keyboard
// input ends the program with a read-error message (Stop, status 1).
void pause(Platform& pf, std::string_view text = "");

// Stops (status 1) with the read-error message for the end of keyboard input while
// doing `what`.
[[noreturn]] void keyboard_ended(std::string_view what);

// Reads one line from the keyboard; at end of input prints a read-error message
// naming `what` and throws Stop (status 1).
std::string read_keyboard_line(Platform& pf, std::string_view what);

// Reads the first blank-delimited word of a line from the keyboard, whole and with
// its slashes (a path), skipping blank lines; end of input is a read error as above.
std::string read_keyboard_word(Platform& pf, std::string_view what);

// Reads one free-format text token (up to `width` characters) from the keyboard,
// skipping blank lines; end of input is a read error as above.
std::string read_keyboard_token(Platform& pf, std::string_view what, std::size_t width = 40);

// ---- Ctrl-C, SIGTERM and SIGHUP
// The first Ctrl-C asks the running chain to end at its current cycle (the chain
// loop looks at the request once per cycle); the run is then finished with the
// cycles that ran (a batch run ends with status 130). A second one during the chain
// or the end of a batch run ends the program at once with exit status 130, the
// terminal's settings restored. While an outside program runs (the editor, gnuplot)
// Ctrl-C belongs to it and is not counted.
//
// At the console a Ctrl-C abandons the command under way (the long ones look at the
// request), says so and what a second one does, and the prompt returns; a second one
// within two seconds ends the console: the keyboard is taken away, the run is
// finished with its results, and the program ends with status 130.
//
// SIGTERM and SIGHUP (a batch system's time limit, a closed remote session) act as a
// first Ctrl-C that cannot be forgotten: the chain ends at its cycle, the run is
// finished (summary, statistics, output file) without the console and without its
// long optional work (the contour maps), and the program then ends with status
// 128 + the signal's number. A second one only says that the results are being
// written; a third ends the program at once, killed by that signal.
void install_interrupt_handler();
bool interrupt_requested();
// What the first Ctrl-C does (tests call it to interrupt a chain).
void request_interrupt();
// Forgets an earlier Ctrl-C; each chain starts with none. A SIGTERM or SIGHUP stays.
void clear_interrupt();
// The SIGTERM or SIGHUP received (0: none).
int stop_signal();
// Whether two Ctrl-C at the console's prompt ended it.
bool console_left_by_ctrl_c();
// What SIGTERM or SIGHUP does (tests).
void request_stop(int signal);
// Forgets a SIGTERM or SIGHUP (tests only).
void clear_stop();
// Ctrl-C as the console wants it (on) or as the chain wants it (off). Either way an
// earlier Ctrl-C is forgotten.
void console_interrupts(bool on);

// Holds Ctrl-C, SIGTERM and SIGHUP back for the lifetime of the object (a par file
// being rewritten); a signal that arrives meanwhile is handled when the object goes.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  bool held_ = false;
};

}  // namespace zarpel
