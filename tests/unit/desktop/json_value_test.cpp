// The small JSON reader: what it builds from well-formed and broken texts, with the exact lines
// it writes on the standard error stream; and the value type's copies, moves and subscripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/desktop/JsonValue.h"

namespace {

using desktop::JsonValue;
using Type = JsonValue::Type;

// A compact picture of a value: I for Integral, F for Floating; strings as toString gives them.
std::string dump(const JsonValue& v) {
  switch (v.type()) {
    case Type::Null:
      return "null";
    case Type::Boolean:
      return v.toBool() ? "true" : "false";
    case Type::Integral:
      return "I" + std::to_string(v.toInt());
    case Type::Floating: {
      char text[64];
      std::snprintf(text, sizeof text, "F%.17g", v.toFloat());
      return text;
    }
    case Type::String:
      return "\"" + v.toString() + "\"";
    case Type::Array: {
      std::string out = "[";
      for (const JsonValue& e : v.elements()) out += (out.size() > 1 ? "," : "") + dump(e);
      return out + "]";
    }
    case Type::Object: {
      std::string out = "{";
      for (const auto& m : v.members())
        out += (out.size() > 1 ? "," : "") + ("\"" + m.first + "\":") + dump(m.second);
      return out + "}";
    }
  }
  return "?";
}

// Loads the text; returns the picture and what was written on stderr.
std::string load(const std::string& text, std::string* errors) {
  ::testing::internal::CaptureStderr();
  JsonValue value = JsonValue::load(text);
  *errors = ::testing::internal::GetCapturedStderr();
  return dump(value);
}

TEST(JsonReader, ReadsAndReports) {
  struct {
    std::string text;
    const char* value;
    const char* errors;
  } cases[] = {
      {R"({"id":"12","n":3})", R"({"id":"12","n":I3})", ""},
      {R"({"a":[true,false,null],"b":{"c":"x\"y\\z\n"}})",
       R"({"a":[true,false,null],"b":{"c":"x\"y\\z\n"}})", ""},
      {" \n\t 7 ", "I7", ""},
      {"[1] trailing text", "[I1]", ""},
      {R"({"k":1,"k":2})", R"({"k":I2})", ""},  // a later duplicate key replaces
      // a key that is not a string is the empty key (a number ends only at , ] } or a blank)
      {R"({1:2})", R"({"":I2})", "ERROR: Number: unexpected character ':'\n"},
      {R"({true :2})", R"({"":I2})", ""},
      {"{ }", "{}", ""},
      {"[ ]", "[]", ""},
      // strings
      {R"("\u00e9")", R"("\\u00e9")", ""},  // kept as written
      {R"("a\/b\q")", R"("a/b\\")", ""},    // an unknown escape gives one backslash
      {R"("\u00g9")", R"("")",
       "ERROR: String: Expected hex character in unicode escape, found 'g'\n"},
      {R"("\u00)", R"("")", "ERROR: String: Expected hex character in unicode escape, found ''\n"},
      {R"("abc)", R"("abc")", ""},  // unterminated: what was read stands
      {"\"ab\\", R"("ab")", ""},
      // numbers
      {"2147483647", "I2147483647", ""},
      {"-2147483648", "I-2147483648", ""},
      {"2147483648", "F2147483648", ""},
      {"-2147483649", "F-2147483649", ""},
      {"99999999999999999999", "F1e+20", ""},
      {"-2.5", "F-2.5", ""},
      {"1e5", "F100000", ""},
      {"1.5e2", "F150", ""},
      {"25E-2", "F0.25", ""},
      {"0e99999", "F0", ""},
      {"[1e400]", "[Finf]", ""},
      {"1e+5", "null", "ERROR: Number: Expected a number for exponent, found '+'\n"},
      {"1e", "null", "ERROR: Number: Expected a number for exponent, found ''\n"},
      {"1ex", "null", "ERROR: Number: Expected a number for exponent, found 'x'\n"},
      {"12abc", "null", "ERROR: Number: unexpected character 'a'\n"},
      {"-", "null", "ERROR: Number: unexpected character ''\n"},
      {"[-]", "[null]", "ERROR: Number: unexpected character ']'\n"},
      // literals and unknown starts
      {"tru", "null", "ERROR: Bool: Expected 'true' or 'false', found 'tru'\n"},
      {"fals!", "null", "ERROR: Bool: Expected 'true' or 'false', found 'fals!'\n"},
      {"[nul]", "[]",
       "ERROR: Null: Expected 'null', found 'nul]'\n"
       "ERROR: Array: Expected ',' or ']', found 'n'\n"},
      {"@", "null", "ERROR: Parse: Unknown starting character '@'\n"},
      {"", "null", "ERROR: Parse: Unknown starting character ''\n"},
      // broken objects keep what they read; a broken array gives an empty one
      {R"({"a":1 "b":2})", R"({"a":I1})", "ERROR: Object: Expected comma, found '\"'\n"},
      {R"({"a" 1})", "{}", "Error: Object: Expected colon, found '1'\n"},
      {"[1,2 3]", "[]", "ERROR: Array: Expected ',' or ']', found '3'\n"},
      {R"({"a":1)", R"({"a":I1})", "ERROR: Object: Expected comma, found ''\n"},
      {"[1,2", "[]", "ERROR: Array: Expected ',' or ']', found ''\n"},
      {"{", "{}",
       "ERROR: Parse: Unknown starting character ''\n"
       "Error: Object: Expected colon, found ''\n"},
      // the enclosing value goes on from where the error left the offset
      {R"({"a":[1 2],"b":3})", R"({"a":[]})",
       "ERROR: Array: Expected ',' or ']', found '2'\n"
       "ERROR: Object: Expected comma, found '2'\n"},
  };
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(load(c.text, &errors), c.value) << c.text;
    EXPECT_EQ(errors, c.errors) << c.text;
  }
}

TEST(JsonReader, ToStringOfKinds) {
  JsonValue v = JsonValue::load(R"({"id":"12","n":3,"s":"q\"t"})");
  EXPECT_EQ(v.type(), Type::Object);
  EXPECT_EQ(v["id"].toString(), "12");
  EXPECT_EQ(v["n"].type(), Type::Integral);
  EXPECT_EQ(v["n"].toInt(), 3);
  EXPECT_EQ(v["n"].toString(), "");
  EXPECT_EQ(v["s"].toString(), "q\\\"t");
  EXPECT_EQ(v.toString(), "");
}

TEST(JsonReader, NestingIsBounded) {
  const int limit = JsonValue::kMaxDepth;
  std::string errors;
  const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_EQ(load(deepest, &errors).substr(0, 4), "[[[[");
  EXPECT_EQ(errors, "");
  const std::string line = "ERROR: Parse: Nesting deeper than 512 levels\n";
  for (const std::string& text :
       {std::string(limit + 1, '[') + std::string(limit + 1, ']'), std::string(100000, '['), [] {
          std::string objects;
          for (int i = 0; i < 1000; ++i) objects += "{\"a\":";
          return objects;
        }()}) {
    EXPECT_EQ(load("[1," + text + "]", &errors), "null");
    EXPECT_EQ(errors, line);
  }
}

TEST(JsonValue, CopiesAreDeepAndMovesHandOver) {
  JsonValue a = JsonValue::load(R"({"list":[1,{"x":"y"}],"b":true})");
  JsonValue copy = a;
  copy["list"][1]["x"] = JsonValue::load("\"changed\"");
  EXPECT_EQ(dump(a), R"({"b":true,"list":[I1,{"x":"y"}]})");
  EXPECT_EQ(dump(copy), R"({"b":true,"list":[I1,{"x":"changed"}]})");

  JsonValue moved = std::move(copy);
  EXPECT_EQ(copy.type(), Type::Null);  // NOLINT(bugprone-use-after-move): moves leave Null
  EXPECT_EQ(dump(moved), R"({"b":true,"list":[I1,{"x":"changed"}]})");

  // Assigning a value its own member.
  moved = moved["list"];
  EXPECT_EQ(dump(moved), R"([I1,{"x":"changed"}])");
  moved = moved;
  EXPECT_EQ(dump(moved), R"([I1,{"x":"changed"}])");
}

TEST(JsonValue, SubscriptsAndKinds) {
  JsonValue v = JsonValue::load("42");
  EXPECT_FALSE(v.hasKey("a"));
  v["a"];  // a number becomes an Object with a Null member
  EXPECT_EQ(dump(v), R"({"a":null})");
  EXPECT_TRUE(v.hasKey("a"));
  EXPECT_FALSE(v.hasKey("b"));
  v[2u] = JsonValue::load("true");  // an Object becomes an Array grown with Nulls
  EXPECT_EQ(dump(v), "[null,null,true]");
  EXPECT_FALSE(v.hasKey("a"));
  v[0u];
  EXPECT_EQ(v.size(), 3u);

  struct {
    Type type;
    const char* empty;
  } kinds[] = {{Type::Object, "{}"},   {Type::Array, "[I1]"},  {Type::String, "\"\""},
               {Type::Floating, "F0"}, {Type::Integral, "I0"}, {Type::Boolean, "false"},
               {Type::Null, "null"}};
  for (const auto& k : kinds) {
    JsonValue value = JsonValue::load("[1]");
    value.setType(k.type);  // the same kind keeps the payload
    EXPECT_EQ(dump(value), k.empty);
  }
}

TEST(JsonValue, Escape) {
  EXPECT_EQ(desktop::jsonEscape("a\"b\\c\b\f\n\r\t\x01/"), "a\\\"b\\\\c\\b\\f\\n\\r\\t\x01/");
  EXPECT_EQ(desktop::jsonEscape("\x01\x1f x", true), "\\u0001\\u001f x");
}

}  // namespace
