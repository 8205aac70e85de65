// A quiet platform for the fuzz targets: an empty keyboard (every prompt meets the end
// of input), a screen that is thrown away, a launcher that starts nothing and a clock
// that stands still.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/platform.h"

namespace zarpel::fuzzing {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietTerminal : public Terminal {
 public:
  std::ostream& out() override { return out_; }
  bool read_line(std::string&) override { return false; }

 private:
  NullBuffer buf_;
  std::ostream out_{&buf_};
};

class NoLauncher : public Launcher {
 public:
  int run(const std::vector<std::string>&) override { return 0; }
};

class StillClock : public Clock {
 public:
  float cpu_seconds() override { return 0.0f; }
};

struct QuietPlatform {
  QuietTerminal term;
  NoLauncher launcher;
  StillClock clock;
  Platform pf{term, launcher, clock, ""};
};

}  // namespace zarpel::fuzzing
