// An evaluation context for calling model routines directly in tests: a fake
// terminal (scripted keys, captured screen), the model caches and the z values of the
// function, all owned here.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "models/context.h"

namespace zarpel::testing {

struct ModelCall {
  explicit ModelCall(std::vector<std::string> keys = {}) : fake(std::move(keys)) {}
  FakePlatform fake;
  std::unique_ptr<ModelCache> cache = std::make_unique<ModelCache>();
  std::array<double, kMaxZ> z{};  // z(i, 1..kMaxZ) of the function called

  // The context of function i in a fit of npar parameters.
  EvalContext at(int i, int npar = 0) { return EvalContext{i, npar, z.data(), fake.pf, *cache}; }
  std::string screen() const { return fake.term.screen(); }
};

// For the pure models and the dispatcher calls of tests that read no screen: one
// context with no keys whose screen nobody reads.
inline ModelCall& quiet_call() {
  static ModelCall quiet;
  return quiet;
}
inline EvalContext ec(int i, int npar = 0) { return quiet_call().at(i, npar); }
inline Platform& quiet_platform() { return quiet_call().fake.pf; }

}  // namespace zarpel::testing
