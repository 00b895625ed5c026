/*
 * Feeds a document held in memory to expat and forwards its element and text events to a
 * SAXDelegator. Each parse creates its own expat parser and a ParseState on the stack, whose
 * address expat hands back to the callbacks as user data. An entity declaration stops the parse
 * through a flag in that state, which parse reads afterwards to choose its log line. The overload
 * taking a filename loads the text and passes it to the one that reads memory.
 */
#include "engine/base/SAXParser.h"

#include <expat.h>
#include <strings.h>

#include <climits>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace gale {

namespace {

// The encodings the XML reader decodes, in their canonical spelling.
constexpr const char* kEncodings[] = {"UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII"};

// Lives for one parse call. The delegator is copied in at the start, so a setDelegator call made
// from an event takes effect with the next parse.
struct ParseState {
  XML_Parser parser = nullptr;
  SAXParser* owner = nullptr;
  SAXDelegator* delegator = nullptr;
  bool refusedEntities = false;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* state = static_cast<ParseState*>(data);
  if (state->delegator) state->delegator->startElement(state->owner, name, atts);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  if (state->delegator) state->delegator->endElement(state->owner, name);
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* state = static_cast<ParseState*>(data);
  if (state->delegator) state->delegator->textHandler(state->owner, s, len);
}

// Any entity declaration stops the parse: nothing a document defines is ever expanded.
void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  auto* state = static_cast<ParseState*>(data);
  state->refusedEntities = true;
  // XML_FALSE makes the stop final rather than resumable, so XML_Parse returns an error and the
  // feeding loop in parse ends.
  XML_StopParser(state->parser, XML_FALSE);
}

// External entities (and the external DTD subset) are never loaded.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
  // Expat takes zero from this handler as a failure; a nonzero status lets the parse go on without
  // the external content.
  return XML_STATUS_OK;
}

}  // namespace

bool SAXParser::init(const char* encoding) {
  if (encoding != nullptr) {
    for (const char* known : kEncodings) {
      if (strcasecmp(encoding, known) == 0) {
        // Stores the table's spelling, so "utf-8" is kept and reported as "UTF-8".
        _encoding = known;
        return true;
      }
    }
  }
  log("SAXParser::init: unknown encoding \"%s\"", encoding != nullptr ? encoding : "(null)");
  return false;
}

bool SAXParser::parse(const char* data, size_t length) {
  if (data == nullptr && length > 0) {
    log("SAXParser::parse: no data");
    return false;
  }
  ParseState state;
  state.owner = this;
  state.delegator = _delegator;
  state.parser = XML_ParserCreate(_encoding.c_str());
  if (state.parser == nullptr) {
    log("SAXParser::parse: out of memory");
    return false;
  }
  XML_SetUserData(state.parser, &state);
  XML_SetElementHandler(state.parser, onStart, onEnd);
  XML_SetCharacterDataHandler(state.parser, onText);
  XML_SetEntityDeclHandler(state.parser, onEntityDeclaration);
  XML_SetExternalEntityRefHandler(state.parser, onExternalEntity);
  XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);

  // expat takes int lengths: a larger document is fed in pieces.
  bool ok = true;
  size_t offset = 0;
  // Runs at least once, so that an empty document still reaches expat as a final piece and is
  // reported as an error.
  do {
    // With a 32-bit int, 3,000,000,000 bytes go in as 2,147,483,647 and then 852,516,353; only the
    // second piece is marked last.
    const size_t piece = length - offset > INT_MAX ? INT_MAX : length - offset;
    const bool last = offset + piece == length;
    ok = XML_Parse(state.parser, data == nullptr ? "" : data + offset, static_cast<int>(piece),
                   last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    offset += piece;
  } while (ok && offset < length);

  if (!ok) {
    // The line and the error code belong to the expat parser, so they are read before it is freed.
    const unsigned long line = XML_GetCurrentLineNumber(state.parser);
    if (state.refusedEntities) {
      log("SAXParser::parse: refused a document that declares entities (line %lu)", line);
    } else {
      log("SAXParser::parse: %s at line %lu", XML_ErrorString(XML_GetErrorCode(state.parser)),
          line);
    }
  }
  XML_ParserFree(state.parser);
  return ok;
}

bool SAXParser::parse(const std::string& filename) {
  const std::string text = FileUtils::getInstance()->getStringFromFile(filename);
  // Refused here, where the filename is still known for the log.
  if (text.empty()) {
    log("SAXParser::parse: nothing to read in \"%s\"", filename.c_str());
    return false;
  }
  return parse(text.data(), text.size());
}

}  // namespace gale
