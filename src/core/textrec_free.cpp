// Text records, free-format writing: a leading blank, items separated by one blank,
// texts joined, integers in 11 columns and reals in the shortest form that reads back
// as the same value; and prompts.
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>

#include "core/textrec.h"

namespace zarpel::rec {

namespace {

int put_shortest(char* b, const Item& it) {
  // Not-a-number and infinities as a Fortran runtime writes them.
  if (std::isnan(it.d)) {
    std::memcpy(b, "NaN", 3);
    return 3;
  }
  if (std::isinf(it.d)) {
    const char* t = it.d > 0 ? "Infinity" : "-Infinity";
    std::size_t n = std::strlen(t);
    std::memcpy(b, t, n);
    return static_cast<int>(n);
  }
  std::to_chars_result r;
  if (it.kind == Item::Kind::Single)
    r = std::to_chars(b, b + 64, static_cast<float>(it.d));
  else
    r = std::to_chars(b, b + 64, it.d);
  return static_cast<int>(r.ptr - b);
}

}  // namespace

void write_free(std::ostream& out, std::span<const Item> items) {
  char b[96];
  bool prev_text = false;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const Item& it = items[j];
    bool text = it.kind == Item::Kind::Text;
    if (j == 0 || !(text && prev_text)) out.put(' ');
    switch (it.kind) {
      case Item::Kind::Text:
        out.write(it.t.data(), static_cast<std::streamsize>(it.t.size()));
        break;
      case Item::Kind::Int: {
        char t[32];
        auto r = std::to_chars(t, t + sizeof t, it.i);
        int n = static_cast<int>(r.ptr - t);
        // Right-justified in 11 columns; a wider number takes the columns it needs.
        if (n < 11) out.write("           ", 11 - n);
        out.write(t, n);
        break;
      }
      case Item::Kind::Real:
      case Item::Kind::Single:
        out.write(b, put_shortest(b, it));
        break;
    }
    prev_text = text;
  }
  out.put('\n');
}

std::string free_text(std::span<const Item> items) {
  std::ostringstream s;
  write_free(s, items);
  return std::move(s).str();
}

void write_prompt(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace zarpel::rec
