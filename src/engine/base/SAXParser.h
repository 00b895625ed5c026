#pragma once

#include <string>

namespace gale {

// An event-driven XML reader. This much of it sets the text encoding that documents are
// decoded from; reading documents joins when property lists are parsed.
class SAXParser {
 public:
  SAXParser() = default;
  virtual ~SAXParser() = default;

  // Chooses the encoding of the documents to come: "UTF-8", "UTF-16", "ISO-8859-1" or
  // "US-ASCII", in any letter case. Another name, or null, is refused with a log line and
  // false, and the encoding stays as it was (UTF-8 for a new parser).
  bool init(const char* encoding);
  const std::string& getEncoding() const { return _encoding; }

 private:
  std::string _encoding = "UTF-8";
};

}  // namespace gale
