// Fuzz target: the free-format record reader over arbitrary bytes, filling a mixed
// list of integer, real, fixed-width text and whole-token destinations over several
// records, both through read() and through begin/get/end, then again after a rewind.
// A read error or an end of file is a normal outcome; anything else (a crash, a
// sanitizer report, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/tables.h"
#include "core/textrec.h"

using namespace zarpel;

namespace {

void read_records(rec::Reader& r) {
  int n = 0, m = 0;
  double x = 0.0, y = 0.0;
  Text<15> title;
  Text<3> opt;
  Text<40> name;
  std::string whole;
  for (int round = 0; round < 4; ++round) {
    try {
      r.read({title, n, m, x});
    } catch (const rec::RecordError&) {
    }
    try {
      r.read({name, opt, n, whole, x, y, m});
    } catch (const rec::RecordError&) {
    }
    try {
      // A record whose length comes from its first value, as the group records do.
      r.begin();
      if (r.get(n)) {
        int count = n < 0 ? 0 : (n > 100 ? 100 : n);
        for (int k = 0; k < count; ++k) {
          if (!r.get(k % 2 == 0 ? rec::Dest(x) : rec::Dest(m))) break;
        }
      }
      r.end();
    } catch (const rec::RecordError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  rec::Reader r(in);
  read_records(r);
  r.rewind();
  read_records(r);
  (void)r.line();

  // The whole-token parsers on the first token-sized pieces of the input.
  int iv = 0;
  double dv = 0.0;
  for (std::size_t len = 0; len <= size && len <= 64; len += 7) {
    std::string_view tok(bytes.data(), len);
    (void)rec::parse_int(tok, iv);
    (void)rec::parse_real(tok, dv);
  }
  return 0;
}
