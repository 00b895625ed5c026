// ge.PlistParser.getInstance and parse: property-list text streamed through the engine's XML
// reader into JSON text, which V8's JSON parser turns into the script object.
#include <v8.h>

#include <string>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Log.h"
#include "engine/base/SAXParser.h"

namespace {

// Fixed numbers of the messages (part of their text).
constexpr int kGetInstanceInvokeLine = 98;
constexpr int kParseConversionLine = 111;
constexpr int kParseCountLine = 123;
constexpr int kParseInvokeLine = 126;

// Builds the JSON text of a property list from the reader's events. Keys and strings are
// escaped, so no text in the document can add members or change a value's type; a number
// element whose text is not a JSON number spoils the result (null), as an empty one does.
class JSPlistDelegator : public gale::SAXDelegator {
 public:
  static JSPlistDelegator* getInstance() {
    static JSPlistDelegator* instance = new JSPlistDelegator();  // lives for the process
    return instance;
  }

  // The parser that script sees as the ge.PlistParser object.
  gale::SAXParser* getParser() { return &_parser; }

  // The JSON text of `text`, or false when the reader refused it or a number was not one.
  bool parse(const std::string& text, std::string* json) {
    _result.clear();
    _currentValue.clear();
    _storingCharacters = false;
    _spoiled = false;
    gale::SAXParser parser;
    if (!parser.init("UTF-8")) return false;
    parser.setDelegator(this);
    const bool read = parser.parse(text.data(), text.size());
    json->swap(_result);
    _result.clear();
    if (!read || _spoiled) return false;
    // Line feeds only remain inside number elements, where they are white space.
    for (char& c : *json)
      if (c == '\n') c = ' ';
    return true;
  }

  void startElement(void*, const char* name, const char**) override {
    _storingCharacters = true;
    _currentValue.clear();
    if (!_result.empty()) {
      const char last = _result.back();
      if (last != '{' && last != '[' && last != ':') _result.push_back(',');
    }
    const std::string element = name;
    if (element == "dict") {
      _result.push_back('{');
    } else if (element == "array") {
      _result.push_back('[');
    }
  }

  void endElement(void*, const char* name) override {
    _storingCharacters = false;
    const std::string element = name;
    if (element == "dict") {
      _result.push_back('}');
    } else if (element == "array") {
      _result.push_back(']');
    } else if (element == "key") {
      appendQuoted(_currentValue);
      _result.push_back(':');
    } else if (element == "string") {
      appendQuoted(_currentValue);
    } else if (element == "true" || element == "false") {
      _result += element;
    } else if (element == "real" || element == "integer") {
      if (!isJsonNumber(_currentValue)) _spoiled = true;
      _result += _currentValue;
    }
  }

  void textHandler(void*, const char* s, int len) override {
    if (_storingCharacters) _currentValue.append(s, static_cast<size_t>(len));
  }

 private:
  JSPlistDelegator() = default;

  // A JSON string of `text`; a line feed becomes a space.
  void appendQuoted(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    _result.push_back('"');
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        _result.push_back('\\');
        _result.push_back(c);
      } else if (c == '\n') {
        _result.push_back(' ');
      } else if (byte < 0x20) {
        _result += "\\u00";
        _result.push_back(kHex[byte >> 4]);
        _result.push_back(kHex[byte & 15]);
      } else {
        _result.push_back(c);
      }
    }
    _result.push_back('"');
  }

  // JSON's number grammar, with JSON white space around it.
  static bool isJsonNumber(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && space(text[i])) ++i;
    if (i < n && text[i] == '-') ++i;
    if (i < n && text[i] == '0') {
      ++i;
    } else if (i < n && digit(text[i])) {
      while (i < n && digit(text[i])) ++i;
    } else {
      return false;
    }
    if (i < n && text[i] == '.') {
      ++i;
      if (i >= n || !digit(text[i])) return false;
      while (i < n && digit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
      if (i >= n || !digit(text[i])) return false;
      while (i < n && digit(text[i])) ++i;
    }
    while (i < n && space(text[i])) ++i;
    return i == n;
  }

  gale::SAXParser _parser;
  std::string _result;
  std::string _currentValue;
  bool _storingCharacters = false;
  bool _spoiled = false;
};

void reportParseCount(int count) {
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): js_PlistParser_parse : wrong number of "
      "arguments: %d, was expecting %d\n",
      kParseCountLine, kGaleManualSourcePath, kParseCountLine, count, 1);
}

bool js_PlistParser_getInstance(se::CallState& s) {
  gale::SAXParser* parser = JSPlistDelegator::getInstance()->getParser();
  return native_ptr_to_rooted_seval<gale::SAXParser>(parser, &s.rval());
}

void js_PlistParser_getInstance_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_PlistParser_getInstance, "js_PlistParser_getInstance",
                      kGaleManualSourcePath, kGetInstanceInvokeLine);
}

bool js_PlistParser_parse(se::CallState& s) {
  JSPlistDelegator* delegator = JSPlistDelegator::getInstance();
  const se::ValueList& args = s.args();
  if (args.size() != 1) {
    reportParseCount(static_cast<int>(args.size()));
    return false;
  }
  std::string text;
  if (!seval_to_std_string(args[0], &text)) {
    jsb::reportDetail(kGaleManualSourcePath, kParseConversionLine, "js_PlistParser_parse",
                      "Error processing arguments");
    return false;
  }
  std::string json;
  if (!delegator->parse(text, &json) || json.size() > static_cast<size_t>(v8::String::kMaxLength)) {
    s.rval().setNull();
    return true;
  }
  se::RootedObjectHolder object(se::Object::createJSONObject(json));
  if (object) {
    s.rval().setObject(object.get(), false);
  } else {
    s.rval().setNull();
  }
  return true;
}

void js_PlistParser_parse_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_PlistParser_parse, "js_PlistParser_parse", kGaleManualSourcePath,
                      kParseInvokeLine);
}

}  // namespace

bool js_gale_manual_registerPlistParser(se::Object* /*global*/) {
  se::Object* ge = geNamespaceObject();
  se::Value ctor;
  if (ge && ge->getProperty("PlistParser", &ctor) && ctor.isObject())
    ctor.toObject()->defineFunction("getInstance", js_PlistParser_getInstance_entry);
  if (js_gale_SAXParser_prototype)
    js_gale_SAXParser_prototype->defineFunction("parse", js_PlistParser_parse_entry);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
