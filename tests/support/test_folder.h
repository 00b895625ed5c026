#pragma once

// A fresh folder of the running test's own below the system's temporary folder, removed with
// everything in it when the object goes. Its name holds the test's name and a random part, so
// tests of two suites run at once on one machine never share a file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

class TestFolder {
 public:
  TestFolder() : TestFolder(runningTestName()) {}
  // A folder named after `name`: one a whole program shares (a function-local static, removed
  // when the program ends).
  explicit TestFolder(const std::string& name) {
    std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) _path = pattern;
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    std::error_code ignored;
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }

  // The folder, empty when it could not be made (a test then fails on its first file).
  const std::string& path() const { return _path; }
  // `name` in the folder.
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  static std::string runningTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "velquist-test";
    if (test != nullptr) name += std::string("-") + test->test_suite_name() + "." + test->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests' names
    return name;
  }

  std::string _path;
};

}  // namespace test_support
