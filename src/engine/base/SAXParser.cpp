#include "engine/base/SAXParser.h"

#include <strings.h>

#include "engine/base/Log.h"

namespace gale {

namespace {
// The encodings the XML reader decodes, in their canonical spelling.
constexpr const char* kEncodings[] = {"UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII"};
}  // namespace

bool SAXParser::init(const char* encoding) {
  if (encoding != nullptr) {
    for (const char* known : kEncodings) {
      if (strcasecmp(encoding, known) == 0) {
        _encoding = known;
        return true;
      }
    }
  }
  log("SAXParser::init: unknown encoding \"%s\"", encoding != nullptr ? encoding : "(null)");
  return false;
}

}  // namespace gale
