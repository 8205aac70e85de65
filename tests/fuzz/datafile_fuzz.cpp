// Fuzz target: data loading (and regridding) of one function whose data file, or
// resolution file, is made of arbitrary bytes. The first byte picks the variant: the
// sigma setting (fixed, column or Poisson), the resolution option ("c" column or
// "cf" file) and whether the curve is regridded. A Stop is a normal outcome; a crash,
// a sanitizer report or a hang is a fault.
//
// Run it in a scratch folder: loading writes convf.dat into the working folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_platform.h"
#include "app/app.h"
#include "input/input.h"
#include "output/output.h"
#include "app/app.h"
#include "core/tools.h"

using namespace zarpel;

namespace {

struct Variant {
  const char* fileop;
  double sigma;       // sigma setting of the par file
  int ninterp;
  bool bytes_are_resolution;  // "cf": the bytes are the resolution file
};

constexpr Variant kVariants[] = {
    {"n", 0.1, 0, false},   {"n", 0.0, 0, false},  {"n", -1.0, 0, false},
    {"n", 0.1, 7, false},   {"c", 0.1, 0, false},  {"c", 0.0, 0, false},
    {"cf", 0.1, 0, true},   {"cf", 0.1, 0, false},
};

void write_file(const std::string& name, const char* data, std::size_t size) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(data, static_cast<std::streamsize>(size));
}

// A small regular curve and a resolution peaked at 0 on the same spacing.
const char kData[] = "# x y\n0.0 1.0\n0.1 2.0\n0.2 3.0\n0.3 2.5\n0.4 2.0\n0.5 1.5\n0.6 1.0\n";
const char kResolution[] =
    "x y\n-0.3 0.0\n-0.2 0.1\n-0.1 0.5\n0.0 1.0\n0.1 0.5\n0.2 0.1\n0.3 0.0\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const auto state = std::make_unique<RunState>();
  static const auto pristine_setup = std::make_unique<FitSetup>();
  static const auto pristine_data = std::make_unique<CurveData>();
  static const std::string pid = std::to_string(::getpid());
  static const std::string data_name = "fzd" + pid + ".dat";
  static const std::string conv_name = "fzr" + pid + ".dat";

  const Variant& v = kVariants[data[0] % (sizeof kVariants / sizeof kVariants[0])];
  const char* body = reinterpret_cast<const char*>(data + 1);
  const std::size_t body_size = size - 1;

  RunState& st = *state;
  st.setup = *pristine_setup;
  st.data = *pristine_data;
  st.folder = kNoFolder;
  st.parfile = "fuzz.par";
  FitSetup& s = st.setup;
  s.nfunc = 1;
  s.nfunfit = 1;
  s.npar = 10;
  FunctionSpec& fn = s.fn(1);
  fn.nomin = data_name;
  fn.fileop = v.fileop;
  fn.ninterp = v.ninterp;
  fn.kin = 0.0;
  fn.kfin = 1.0e30;
  fn.opfit = 100;
  fn.nameconv = conv_name;
  fn.xmaxconv = 0.25;
  fn.zeroconv = -0.1;
  s.nomout(1) = "fuzz.fit";
  st.data.sigmae(1, 0) = v.sigma;

  if (v.bytes_are_resolution) {
    write_file(data_name, kData, sizeof kData - 1);
    write_file(conv_name, body, body_size);
  } else {
    write_file(data_name, body, body_size);
    write_file(conv_name, kResolution, sizeof kResolution - 1);
  }

  fuzzing::QuietPlatform quiet;
  try {
    if (load_data(st, quiet.pf) == Outcome::done) interp(st, quiet.pf);
  } catch (const Stop&) {
  }
  return 0;
}
