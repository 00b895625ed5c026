// Libraries opened when first needed: a table resolves every function of its list from the
// library, and a library that is missing, or lacks a function, gives no table and one line
// naming the service, the library and the reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/platform/SharedLibrary.h"

// Declared here only: no library defines it.
extern "C" int velquist_function_no_library_has(int);

namespace {

#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
#define ZLIB_AND_MISSING_FUNCTIONS(X) X(crc32) X(velquist_function_no_library_has)
VELQUIST_DECLARE_LIBRARY_TABLE(ZlibFunctions, ZLIB_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(zlib, ZlibFunctions, ZLIB_FUNCTIONS, "libz.so.1", "Test")
VELQUIST_DEFINE_LIBRARY_TABLE(absentLibrary, ZlibFunctions, ZLIB_FUNCTIONS,
                              "libvelquist-absent.so.0", "Absent")
VELQUIST_DECLARE_LIBRARY_TABLE(IncompleteFunctions, ZLIB_AND_MISSING_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(incompleteLibrary, IncompleteFunctions, ZLIB_AND_MISSING_FUNCTIONS,
                              "libz.so.1", "Incomplete")

TEST(SharedLibraryTest, ATableCallsTheLibrarysFunctions) {
  const ZlibFunctions* z = zlib();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z, zlib());  // opened once
  EXPECT_STREQ(z->zlibVersion(), zlibVersion());
  const char* check = "123456789";
  EXPECT_EQ(z->crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionGivesNoTableAndOneLine) {
  struct Case {
    const void* (*table)();
    const char* line;
  };
  const Case cases[] = {
      {[]() -> const void* { return absentLibrary(); },
       "Absent: cannot load libvelquist-absent.so.0: "},
      {[]() -> const void* { return incompleteLibrary(); },
       "Incomplete: cannot load libz.so.1: it has no function velquist_function_no_library_has\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.table(), nullptr);
    EXPECT_EQ(c.table(), nullptr);  // tried once: the second call logs nothing
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  }
}

}  // namespace
