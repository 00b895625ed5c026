#pragma once

#include <cstddef>
#include <string>

namespace gale {

// What a SAXParser reports while it reads a document. `ctx` is the parser's context pointer
// (the parser itself). Attributes are a null-terminated list of name, value pairs. Text may
// arrive in several pieces for one element; `len` is the piece's length in bytes (UTF-8).
class SAXDelegator {
 public:
  virtual ~SAXDelegator() = default;
  virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
  virtual void endElement(void* ctx, const char* name) = 0;
  virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

// An event-driven XML reader over expat. The documents it reads may come from downloads, so it
// is built for hostile input: a document that declares entities (internal or external) is
// refused before anything is expanded, no external entity or DTD is ever loaded, and expat's
// own limits on amplification stay in force. Element and attribute names and text reach the
// delegator as UTF-8.
class SAXParser {
 public:
  SAXParser() = default;
  virtual ~SAXParser() = default;

  // Chooses the encoding that documents without an encoding declaration of their own are
  // decoded from: "UTF-8", "UTF-16", "ISO-8859-1" or "US-ASCII", in any letter case. Another
  // name, or null, is refused with a log line and false, and the encoding stays as it was
  // (UTF-8 for a new parser).
  bool init(const char* encoding);
  const std::string& getEncoding() const { return _encoding; }

  // The receiver of the events of the next parse (null: none; the document is still checked).
  void setDelegator(SAXDelegator* delegator) { _delegator = delegator; }
  SAXDelegator* getDelegator() const { return _delegator; }

  // Reads a whole document from memory. False, with one log line naming the line and the
  // reason, when it is not well-formed, declares entities or is refused; the events delivered
  // before the fault have been delivered.
  bool parse(const char* data, size_t length);
  // Reads the file that the file utilities find for `filename`.
  bool parse(const std::string& filename);

 private:
  std::string _encoding = "UTF-8";
  SAXDelegator* _delegator = nullptr;
};

}  // namespace gale
