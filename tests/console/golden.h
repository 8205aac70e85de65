// Golden files of the console tests, in tests/console/golden/. Set
// ZARPEL_WRITE_GOLDEN=1 to rewrite them after a deliberate change (then read the
// difference before committing it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch.h"

namespace zarpel::testing {

inline std::string console_golden_path(const std::string& name) {
  return std::string(ZARPEL_SOURCE_DIR) + "/tests/console/golden/" + name;
}

inline void expect_golden(const std::string& name, const std::string& text) {
  if (std::getenv("ZARPEL_WRITE_GOLDEN") != nullptr) put_file(console_golden_path(name), text);
  EXPECT_EQ(text, get_file(console_golden_path(name))) << "golden file " << name;
}

}  // namespace zarpel::testing
