// Entry point: builds the real platform and the run state and runs the program.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "app/app.h"

int main(int argc, char** argv) {
  using namespace zarpel;
  // Whatever goes wrong inside, the program ends with a message and status 1; it
  // never aborts.
  try {
    auto term = make_console_terminal(std::getenv("HOME"));
    auto launcher = make_process_launcher();
    auto clock = make_process_clock();
    const auto variable = [](const char* name) {
      const char* v = std::getenv(name);
      return std::string(v ? v : "");
    };
    Platform pf{*term,
                *launcher,
                *clock,
                variable("DISPLAY"),
                editor_command(std::getenv("VISUAL"), std::getenv("EDITOR")),
                isatty(STDIN_FILENO) != 0,
                variable("ZARPEL_SEED"),
                variable("GNUTERM"),
                {},
                variable("ZARPEL_PICTURES")};
    install_interrupt_handler();
    // A file size limit (ulimit -f) makes a write fail with "File too large", which
    // names the file and ends the run with status 1, instead of killing the program
    // without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    auto st = std::make_unique<RunState>();
    int status = run_program(*st, pf, args);
    std::cout.flush();
    return status;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cout << " ZARPEL: internal error (" << e.what() << "); the run is stopped." << std::endl;
  } catch (...) {
    std::cout.flush();
    std::cout << " ZARPEL: internal error; the run is stopped." << std::endl;
  }
  return 1;
}
