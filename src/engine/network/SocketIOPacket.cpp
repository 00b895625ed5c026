/*
 * Takes Socket.IO text packets apart and puts them together, keeping no state between calls.
 * Incoming text goes through decodePacket, whose data then suits decodeEvent or dataText; going
 * out, the result of eventArray suits encodePacket as its data. Arrays are validated by the JSON
 * parser first and only then cut by a simple scanner, which relies on that check. The decoders
 * that report failure leave their output parameters untouched when they return false.
 */
#include "engine/network/SocketIOPacket.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <limits>

#include "engine/base/JsonReader.h"

namespace gale {
namespace network {
namespace sio {

namespace {

// Packets are only checked and split here, never walked, and a game's own payloads may nest
// deeply: any depth is read (without recursion).
bool parse(const std::string& text, rapidjson::Document* doc) {
  return parseJson(text, *doc, nullptr, std::numeric_limits<int>::max());
}

std::string trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The raw texts of the elements of a JSON array that is known to be valid.
bool splitArray(const std::string& json, std::vector<std::string>* elements) {
  size_t i = 0;
  while (i < json.size() && std::isspace(static_cast<unsigned char>(json[i]))) ++i;
  if (i == json.size() || json[i] != '[') return false;
  size_t start = ++i;
  // Only commas at depth 0 separate elements, so `[1,[2,3]]` gives `1` and `[2,3]`: the inner
  // bracket raises depth to 1 before its comma is met.
  int depth = 0;
  bool inString = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      // Skipping the character after a backslash keeps an escaped quote from ending the string;
      // brackets and commas inside strings are passed over as well.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        // The last element has no comma after it, so it is added at the closing bracket. In `[]`
        // or `[ ]` it trims to nothing and the list stays empty.
        const std::string last = trimmed(json, start, i);
        if (!last.empty()) elements->push_back(last);
        return true;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      elements->push_back(trimmed(json, start, i));
      start = i + 1;
    }
  }
  return false;
}

bool decodeString(const std::string& json, std::string* text) {
  rapidjson::Document doc;
  if (!parse(json, &doc) || !doc.IsString()) return false;
  text->assign(doc.GetString(), doc.GetStringLength());
  return true;
}

// Reads at most nine digits, so the value stays below 1,000,000,000 and fits a 32-bit long or int.
// Without a digit it returns false, sets the value to 0 and leaves `i` in place.
bool readDigits(const std::string& text, size_t* i, long* value) {
  const size_t start = *i;
  long result = 0;
  while (*i < text.size() && std::isdigit(static_cast<unsigned char>(text[*i])) && *i - start < 9) {
    result = result * 10 + (text[*i] - '0');
    ++*i;
  }
  *value = result;
  return *i > start;
}

}  // namespace

bool isJson(const std::string& text) {
  rapidjson::Document doc;
  return parse(text, &doc);
}

std::string quoteJson(const std::string& text) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(out.GetString(), out.GetSize());
}

// Reads the optional parts in their fixed order: `51-/chat?x=1,7["a"]` gives type 5, one
// attachment, namespace `/chat`, an id and the data `["a"]`.
bool decodePacket(const std::string& text, Packet* out) {
  Packet packet;
  size_t i = 0;
  if (text.empty() || text[0] < '0' || text[0] > '6') return false;
  packet.type = static_cast<PacketType>(text[i++] - '0');
  if (packet.type == PacketType::BINARY_EVENT || packet.type == PacketType::BINARY_ACK) {
    long attachments = 0;
    if (!readDigits(text, &i, &attachments) || i >= text.size() || text[i] != '-') return false;
    packet.attachments = static_cast<int>(attachments);
    ++i;
  }
  if (i < text.size() && text[i] == '/') {
    const size_t end = text.find(',', i);
    const std::string nsp = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    packet.nsp = nsp.substr(0, nsp.find('?'));
    // Without a comma the namespace takes the rest of the text, as in `0/chat`, and the data is
    // empty.
    i = end == std::string::npos ? text.size() : end + 1;
  }
  long id = 0;
  // Only the presence of an id is kept; its number is dropped.
  packet.hasId = readDigits(text, &i, &id);
  packet.data = text.substr(i);
  if (!packet.data.empty() && !isJson(packet.data)) return false;
  *out = std::move(packet);
  return true;
}

std::string encodePacket(PacketType type, const std::string& nsp, const std::string& data) {
  std::string text(1, static_cast<char>('0' + static_cast<int>(type)));
  // The default namespace is left out: `["hi"]` as an event becomes `2["hi"]` for `/` and
  // `2/chat,["hi"]` for `/chat`.
  if (nsp != "/") text += nsp + ",";
  return text + data;
}

std::string eventArray(const std::string& name, const std::string& payload) {
  std::string array = "[" + quoteJson(name);
  // A payload such as `5` or `true` is valid JSON and so goes in as a number or boolean, not as a
  // string.
  if (!payload.empty()) array += "," + (isJson(payload) ? payload : quoteJson(payload));
  return array + "]";
}

bool decodeEvent(const std::string& json, std::string* name, std::string* data) {
  std::vector<std::string> elements;
  // The order matters: splitArray needs valid JSON, and elements[0] exists only after the empty
  // check.
  if (!isJson(json) || !splitArray(json, &elements) || elements.empty() ||
      !decodeString(elements[0], name))
    return false;
  data->clear();
  if (elements.size() == 2) {
    if (!decodeString(elements[1], data)) *data = elements[1];
  } else if (elements.size() > 2) {
    *data = "[";
    for (size_t i = 1; i < elements.size(); ++i) {
      if (i > 1) *data += ",";
      *data += elements[i];
    }
    *data += "]";
  }
  return true;
}

std::string dataText(const std::string& json) {
  std::string text;
  if (json.empty() || decodeString(json, &text)) return text;
  return trimmed(json, 0, json.size());
}

bool decodeOpen(const std::string& json, long* pingInterval, long* pingTimeout) {
  rapidjson::Document doc;
  if (!parse(json, &doc) || !doc.IsObject()) return false;
  // Takes only integers from 1 to 86,400,000 (one day in milliseconds); otherwise the caller's
  // value stays, separately for each name.
  auto read = [&doc](const char* name, long* value) {
    auto it = doc.FindMember(name);
    if (it != doc.MemberEnd() && it->value.IsInt64() && it->value.GetInt64() > 0 &&
        it->value.GetInt64() <= 24L * 3600 * 1000)
      *value = static_cast<long>(it->value.GetInt64());
  };
  read("pingInterval", pingInterval);
  read("pingTimeout", pingTimeout);
  return true;
}

}  // namespace sio
}  // namespace network
}  // namespace gale
