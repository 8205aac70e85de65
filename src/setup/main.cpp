// Entry point: builds the real platform and the run state and runs the program.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "setup/platform.h"
#include "setup/setup.h"

// Wires console, launcher and clock into one platform, then hands it with the run state to the
// program, whose status becomes the exit code.
int main(int argc, char** argv) {
  using namespace zarpel;
  auto term = make_console_terminal();
  auto launcher = make_process_launcher();
  auto clock = make_process_clock();
  const char* display = std::getenv("DISPLAY");
  // getenv gives null for an unset variable, so DISPLAY falls back to empty text.
  Platform pf{*term, *launcher, *clock, display ? display : "",
              editor_command(std::getenv("VISUAL"), std::getenv("EDITOR"))};
  install_interrupt_handler();
  std::vector<std::string> args(argv, argv + argc);
  // Held on the heap because tables this large could overflow the stack.
  auto st = std::make_unique<RunState>();
  int status = run_program(*st, pf, args);
  std::cout.flush();
  return status;
}
