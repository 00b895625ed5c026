#pragma once

// The bytes of a file under tests/fixtures/ (PATH relative to it), or "" when it cannot be read.
// Tests using it define VELQUIST_SOURCE_DIR.
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

inline std::string fixtureText(const std::string& path) {
  std::ifstream in(std::string(VELQUIST_SOURCE_DIR) + "/tests/fixtures/" + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
