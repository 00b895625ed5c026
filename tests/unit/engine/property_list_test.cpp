/*
 * Checks the reading and writing of property lists and the XML event reader beside them. A
 * document is parsed into a Value and turned into one compact line, so a whole tree is compared as
 * a single string; a refused document yields the captured log instead, which is searched for the
 * expected fault. Writing is checked by a round trip through the parser, and by values that the
 * writer has to refuse. The last test connects a recording delegator to the event reader to see
 * which events arrive and in which encoding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/base/PropertyList.h"
#include "engine/base/SAXParser.h"

namespace {

using gale::Value;
using gale::ValueMap;
using gale::ValueVector;

// A compact, ordered text of a value: maps with sorted keys, numbers tagged with their kind.
std::string show(const Value& v) {
  switch (v.getType()) {
    case Value::Type::NONE:
      return "null";
    case Value::Type::INTEGER:
      return "i" + v.asString();
    // A float that was written comes back as a double, so both kinds share the tag d and a round
    // trip can be compared as text.
    case Value::Type::DOUBLE:
    case Value::Type::FLOAT:
      return "d" + v.asString();
    case Value::Type::BOOLEAN:
      return v.asBool() ? "true" : "false";
    case Value::Type::STRING:
      return "'" + v.asString() + "'";
    case Value::Type::VECTOR: {
      std::string out = "[";
      // `out` starts as "[", so a length above 1 means that an element is there already and a
      // comma is due.
      for (const Value& e : v.asValueVector()) out += (out.size() > 1 ? "," : "") + show(e);
      return out + "]";
    }
    case Value::Type::MAP: {
      // Sorting by key makes the text independent of the order in which the map is walked. The
      // pointers save copying whole subtrees.
      std::map<std::string, const Value*> sorted;
      for (const auto& e : v.asValueMap()) sorted.emplace(e.first, &e.second);
      std::string out = "{";
      for (const auto& e : sorted)
        out += (out.size() > 1 ? "," : "") + e.first + ":" + show(*e.second);
      return out + "}";
    }
    default:
      return "?" + v.asString();
  }
}

// Standard output is captured around the call, so a refusal's message becomes part of the result:
// "malformed: " followed by the log.
std::string parsed(const std::string& text) {
  Value v;
  testing::internal::CaptureStdout();
  const bool ok = gale::parsePropertyList(text.data(), text.size(), &v);
  const std::string log = testing::internal::GetCapturedStdout();
  return ok ? show(v) : "malformed: " + log;
}

TEST(PropertyList, ReadsEveryElementKind) {
  struct Case {
    const char* document;
    const char* expected;
  };
  // An integer that is too big or has a fraction becomes a double (3000000000, 2.5), one without
  // leading digits gives 0 (x1), and text after a real is dropped (4px gives 4). Dates and data
  // stay strings, and of two equal keys the later value wins.
  const Case cases[] = {
      {"<plist version=\"1.0\"><dict><key>a</key><string>x</string><key>b</key><integer>-7"
       "</integer><key>c</key><real>1.5</real><key>d</key><true/><key>e</key><false/></dict>"
       "</plist>",
       "{a:'x',b:i-7,c:d1.5,d:true,e:false}"},
      {"<array><array/><dict/><string/><integer> 12 </integer><real>\n2e3\n</real></array>",
       "[[],{},'',i12,d2000]"},
      {"<dict><key>big</key><integer>3000000000</integer><key>frac</key><integer>2.5</integer>"
       "<key>junk</key><integer>x1</integer><key>lead</key><real>4px</real></dict>",
       "{big:d3000000000,frac:d2.5,junk:i0,lead:d4}"},
      {"<dict><key>when</key><date>2020-01-01T00:00:00Z</date><key>raw</key><data>AAE=</data>"
       "</dict>",
       "{raw:'AAE=',when:'2020-01-01T00:00:00Z'}"},
      {"<dict><key>k</key><string>1</string><key>k</key><string>2</string><key></key><true/>"
       "</dict>",
       "{:true,k:'2'}"},
      {"<dict><key>t</key><string>a&amp;b&lt;&#13;&#x263A;\t</string></dict>",
       "{t:'a&b<\r\xe2\x98\xba\t'}"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.document), c.expected) << c.document;
}

TEST(PropertyList, RefusesMalformedDocuments) {
  struct Case {
    const char* document;
    const char* fault;
  };
  const Case cases[] = {
      {"<dict><string>x</string></dict>", "a value without its key"},
      {"<dict><key>a</key></dict>", "a key without its value"},
      {"<dict><key>a</key><key>b</key><true/></dict>", "two keys in a row"},
      {"<array><key>a</key></array>", "<key> outside a dictionary"},
      {"<dict><key>a</key><string>x<b/></string></dict>", "<b> inside a value"},
      {"<dict><key>a</key><color>red</color></dict>", "unknown element <color>"},
      {"<plist><dict/><dict/></plist>", "a second top element"},
      {"<plist></plist>", "no dictionary or array"},
      {"<dict><key>a</key>", "no element found"},
      {"<dict>&undefined;</dict>", "undefined entity"},
      {"", "no element found"},
  };
  for (const Case& c : cases) {
    const std::string result = parsed(c.document);
    // rfind with position 0 can match at the start only, which makes this a prefix test.
    EXPECT_EQ(result.rfind("malformed: ", 0), 0u) << c.document << " gave " << result;
    EXPECT_NE(result.find(c.fault), std::string::npos) << c.document << " gave " << result;
  }
  std::string deep;
  // One level more than the limit, and properly closed below, so the depth alone can cause the
  // refusal.
  for (int i = 0; i < gale::kMaxPropertyListDepth + 1; ++i) deep += "<array>";
  for (int i = 0; i < gale::kMaxPropertyListDepth + 1; ++i) deep += "</array>";
  EXPECT_NE(parsed(deep).find("nested too deeply"), std::string::npos);
}

TEST(PropertyList, NeverExpandsEntitiesOrLoadsExternalOnes) {
  // A classic amplification: refused as soon as the first entity is declared.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Each of the nine entities names the one before it ten times, so &lol9; would stand for 10^9
  // copies of the first.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";";
    laughs += "\">";
  }
  laughs += "]><array><string>&lol9;</string></array>";
  EXPECT_NE(parsed(laughs).find("declares entities"), std::string::npos);
  EXPECT_NE(parsed("<!DOCTYPE x [<!ENTITY f SYSTEM \"/etc/hostname\">]><array><string>&f;"
                   "</string></array>")
                .find("declares entities"),
            std::string::npos);
  // An external DTD subset is not loaded; the document reads as usual.
  EXPECT_EQ(parsed("<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"/etc/hostname\">"
                   "<plist><array><true/></array></plist>"),
            "[true]");
}

TEST(PropertyList, WritesWhatItReadsBack) {
  ValueMap inner;
  inner["deep"] = Value(ValueVector{Value(1), Value(ValueVector{}), Value(ValueMap{})});
  ValueMap root;
  // XML readers turn a bare carriage return into a line feed, so this text survives the round trip
  // only if the writer escapes it.
  root["text"] = Value("tab\there, line\nfeed, return\r, <&> \"quotes\"");
  root["int"] = Value(-5);
  root["uint"] = Value(7u);
  root["double"] = Value(0.1);
  root["float"] = Value(0.1f);
  root["yes"] = Value(true);
  root["inner"] = Value(inner);
  root[""] = Value("empty key");
  // An empty Value is left out when written: its key is missing from the expected text below.
  root["gone"] = Value();
  std::string text;
  ASSERT_TRUE(gale::writePropertyList(Value(root), &text));
  Value back;
  ASSERT_TRUE(gale::parsePropertyList(text.data(), text.size(), &back)) << text;
  EXPECT_EQ(show(back),
            "{:'empty key',double:d0.1,float:d0.1,inner:{deep:[i1,[],{}]},int:i-5,"
            "text:'tab\there, line\nfeed, return\r, <&> \"quotes\"',uint:i7,yes:true}");
  EXPECT_EQ(back.asValueMap().at("float").asFloat(), 0.1f);
  // Keys in byte order, tabs for each level.
  EXPECT_NE(text.find("<dict>\n\t<key></key>\n\t<string>empty key</string>\n\t<key>double</key>"),
            std::string::npos)
      << text;

  ValueVector special{Value(0.0 / 0.0), Value(1.0 / 0.0), Value(-1.0 / 0.0)};
  ASSERT_TRUE(gale::writePropertyList(Value(special), &text));
  ASSERT_TRUE(gale::parsePropertyList(text.data(), text.size(), &back));
  // NaN is unequal even to itself, so it takes isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(back.asValueVector()[0].asDouble()));
  EXPECT_EQ(back.asValueVector()[2].asDouble(), -1.0 / 0.0);
}

TEST(PropertyList, RefusesWhatXmlCannotCarry) {
  std::string text;
  testing::internal::CaptureStdout();
  // The explicit length of 3 keeps the zero byte and the b after it; a plain C string would end at
  // the a.
  EXPECT_FALSE(gale::writePropertyList(Value(ValueVector{Value(std::string("a\0b", 3))}), &text));
  EXPECT_FALSE(gale::writePropertyList(Value(ValueMap{{"\x01", Value(1)}}), &text));
  Value deep(ValueVector{});
  for (int i = 0; i < gale::kMaxPropertyListDepth + 1; ++i) deep = Value(ValueVector{deep});
  EXPECT_FALSE(gale::writePropertyList(deep, &text));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("control character 0"), std::string::npos) << log;
  EXPECT_NE(log.find("control character 1"), std::string::npos) << log;
  EXPECT_NE(log.find("nested deeper"), std::string::npos) << log;
}

// The reader's events as a delegator sees them.
class Recorder : public gale::SAXDelegator {
 public:
  std::string events;
  void startElement(void* ctx, const char* name, const char** atts) override {
    EXPECT_NE(ctx, nullptr);
    events += std::string("<") + name;
    // Attributes come as name, value, name, value, closed by a null pointer, hence the step of 2.
    // A null array means none.
    for (int i = 0; atts && atts[i]; i += 2)
      events += std::string(" ") + atts[i] + "=" + atts[i + 1];
    events += ">";
  }
  void endElement(void*, const char* name) override { events += std::string("</") + name + ">"; }
  // The text comes with a length instead of a terminator; appending gives the same result however
  // it is split over calls.
  void textHandler(void*, const char* s, int len) override { events += std::string(s, len); }
};

TEST(SAXParser, DeliversEventsInTheChosenEncoding) {
  Recorder recorder;
  gale::SAXParser parser;
  EXPECT_TRUE(parser.init("iso-8859-1"));
  // The name is accepted in lower case and reported in upper case.
  EXPECT_EQ(parser.getEncoding(), "ISO-8859-1");
  parser.setDelegator(&recorder);
  const std::string latin1 = "<a x=\"1\">caf\xe9</a>";
  EXPECT_TRUE(parser.parse(latin1.data(), latin1.size()));
  // The one-byte character of the input reaches the delegator as two bytes of UTF-8.
  EXPECT_EQ(recorder.events, "<a x=1>caf\xc3\xa9</a>");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(parser.init("EBCDIC"));
  EXPECT_FALSE(parser.parse(nullptr, 3));
  const std::string log = testing::internal::GetCapturedStdout();
  // The refused init left the earlier encoding in place.
  EXPECT_EQ(parser.getEncoding(), "ISO-8859-1");
  EXPECT_NE(log.find("unknown encoding \"EBCDIC\""), std::string::npos) << log;
}

}  // namespace
