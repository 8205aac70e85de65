// Test doubles for the platform: a scripted keyboard with a captured screen, a
// launcher that records argument vectors, and a clock that advances on request.
#pragma once

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"

namespace zarpel::testing {

class FakeTerminal : public Terminal {
 public:
  explicit FakeTerminal(std::vector<std::string> keys = {}) : keys_(keys.begin(), keys.end()) {}
  std::ostream& out() override { return screen_; }
  bool read_line(std::string& line) override {
    if (keys_.empty()) return false;
    line = keys_.front();
    keys_.pop_front();
    return true;
  }
  void type(const std::string& line) { keys_.push_back(line); }
  bool is_terminal() const override { return tty; }
  bool tty = false;  // a screen that is a terminal
  std::string screen() const { return screen_.str(); }
  void clear() { screen_.str(""); }

 private:
  std::deque<std::string> keys_;
  std::ostringstream screen_;
};

class RecordingLauncher : public Launcher {
 public:
  int run(const std::vector<std::string>& argv) override {
    return run_with_input(argv, ChildInput::keyboard);
  }
  int run_with_input(const std::vector<std::string>& argv, ChildInput in) override {
    calls.push_back(argv);
    inputs.push_back(in);
    if (on_run) on_run(argv);
    return 0;
  }
  std::vector<std::vector<std::string>> calls;
  std::vector<ChildInput> inputs;  // what each call was given to read
  std::function<void(const std::vector<std::string>&)> on_run;  // e.g. a fake editor
};

class FakeClock : public Clock {
 public:
  float cpu_seconds() override { return now += step; }
  float now = 0.0f;
  float step = 0.0f;
};

// A platform built from the three fakes.
struct FakePlatform {
  explicit FakePlatform(std::vector<std::string> keys = {}) : term(std::move(keys)) {}
  FakeTerminal term;
  RecordingLauncher launcher;
  FakeClock clock;
  // A session with a display and a gnuplot that draws on X, unless a test says
  // otherwise.
  Platform pf = with_display(Platform{term, launcher, clock, ":0.0"});

 private:
  static Platform with_display(Platform p) {
    p.gnuplot_terminals = {true, true, true, true, true};
    return p;
  }
};

// The message of the Stop that `call` throws; "(no stop)" when it returns.
template <class F>
std::string stop_message(F&& call) {
  try {
    call();
  } catch (const Stop& s) {
    return s.message;
  }
  return "(no stop)";
}

}  // namespace zarpel::testing
