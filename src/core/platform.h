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

// Ends the run. Thrown deep inside a routine after its message is on the screen;
// caught only by main, which returns `status`. A normal end of the program is a
// Stop with status 0; a stop after an error message has status 1.
struct Stop {
  int status = 1;
  std::string message;  // printed by main (free format) when not empty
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
  // True when the screen is a terminal a person watches (not a file or a pipe): the
  // chain's progress then goes on one line rewritten in place. False in tests unless
  // a test sets it.
  virtual bool is_terminal() const { return false; }
};

// Starts an outside program from an argument vector (argv[0] is looked up on the
// search path, no shell reads anything) and waits for it to end. Returns its exit
// status, or -1 when it could not be started.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual int run(const std::vector<std::string>& argv) = 0;
};

// Processor time of this process, in seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual float cpu_seconds() = 0;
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
  // Value of the ZARPEL_SEED variable as seen at start (empty when unset): a seed for
  // the generator chosen by a script. Read once in main.
  std::string seed_variable;
};

// The editor's argument vector from the values of VISUAL and EDITOR (null or empty
// when unset): VISUAL first, then EDITOR, then vim.
std::vector<std::string> editor_command(const char* visual, const char* editor);

// The real implementations: std::cin/std::cout, posix_spawnp + waitpid, clock().
std::unique_ptr<Terminal> make_console_terminal();
std::unique_ptr<Launcher> make_process_launcher();
std::unique_ptr<Clock> make_process_clock();

// `pause`: prints `text` (free format), or "Press ENTER to continue!" when the text is
// blank, then reads one line from the keyboard and discards it. End of keyboard
// input ends the program with a read-error message (Stop, status 1).
void pause(Platform& pf, std::string_view text = "");

// Prints the read-error message for the end of keyboard input while doing `what`
// and throws Stop (status 1).
[[noreturn]] void keyboard_ended(Platform& pf, std::string_view what);

// Reads one line from the keyboard; at end of input prints a read-error message
// naming `what` and throws Stop (status 1).
std::string read_keyboard_line(Platform& pf, std::string_view what);

// Reads the first blank-delimited word of a line from the keyboard, whole and with
// its slashes (a path), skipping blank lines; end of input is a read error as above.
std::string read_keyboard_word(Platform& pf, std::string_view what);

// Reads one free-format text token (up to `width` characters) from the keyboard,
// skipping blank lines; end of input is a read error as above.
std::string read_keyboard_token(Platform& pf, std::string_view what, std::size_t width = 40);

// ---- Ctrl-C
// The first Ctrl-C asks the running chain to end at its current cycle (the chain
// loop looks at the request once per cycle); a second one ends the program at once
// with exit status 130, the terminal's settings restored. While an outside program
// runs (the editor, gnuplot) Ctrl-C belongs to it and is not counted.
void install_interrupt_handler();
bool interrupt_requested();
// What the first Ctrl-C does (tests call it to interrupt a chain).
void request_interrupt();
// Forgets an earlier request; each chain starts with none.
void clear_interrupt();

// Holds Ctrl-C back for the lifetime of the object (a par file being rewritten); a
// Ctrl-C that arrives meanwhile is handled when the object goes.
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
