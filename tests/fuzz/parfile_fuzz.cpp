// Fuzz target: the par file reader on a whole par file made of arbitrary bytes, with
// an empty keyboard (every dialog meets the end of input) and a launcher that starts
// nothing. A Stop is a normal outcome (the reader refused the file after its
// message); a crash, a sanitizer report or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_platform.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"

using namespace zarpel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The run state is large; build it once and give every input a fresh configuration.
  static const auto state = std::make_unique<RunState>();
  static const auto pristine = std::make_unique<FitSetup>();
  RunState& st = *state;
  st.setup = *pristine;
  st.folder = kNoFolder;
  st.parfile = "fuzz.par";

  fuzzing::QuietPlatform quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    (void)read_parfile(in, "fuzz.par", st, quiet.pf);
    // What was read must also write: the chain rewrites the par file from this state.
    std::ostringstream out;
    pfinwrite(out, st);
  } catch (const Stop&) {
  }
  return 0;
}
