#pragma once

#include <string>
#include <vector>

namespace gale {
namespace network {
namespace sio {

// The text forms of Engine.IO 3 and Socket.IO 2 that the Socket.IO client speaks, as pure
// functions. JSON is only validated and cut into parts here, never rebuilt, so data reaches the
// game exactly as the server wrote it.

// Engine.IO packet types: the first character of every text frame.
enum class EngineType : char {
  OPEN = '0',
  CLOSE = '1',
  PING = '2',
  PONG = '3',
  MESSAGE = '4',
  UPGRADE = '5',
  NOOP = '6',
};

// Socket.IO packet types: the first character after an Engine.IO "4".
enum class PacketType : int {
  CONNECT = 0,
  DISCONNECT = 1,
  EVENT = 2,
  ACK = 3,
  ERROR = 4,
  BINARY_EVENT = 5,
  BINARY_ACK = 6,
};

struct Packet {
  PacketType type = PacketType::EVENT;
  int attachments = 0;    // binary packets: how many binary frames follow
  std::string nsp = "/";  // the namespace, without any "?query"
  bool hasId = false;     // an acknowledgement id was given
  std::string data;       // JSON text, possibly empty
};

// Decodes a Socket.IO packet (the text after the Engine.IO "4"); false when malformed.
bool decodePacket(const std::string& text, Packet* out);

// "<type>[<nsp>,]<data>" for the namespace (the Engine.IO "4" not included).
std::string encodePacket(PacketType type, const std::string& nsp, const std::string& data);

// The JSON array of an event: `["name"]`, or `["name",payload]` where the payload goes in as it
// is when it is valid JSON text and as a JSON string otherwise.
std::string eventArray(const std::string& name, const std::string& payload);

// Splits the JSON array of an event into its name and the data text the game receives: empty
// without arguments; the text itself for one string argument, that argument's JSON text for any
// other; the JSON text of the argument array for several. False unless `json` is an array
// starting with a string.
bool decodeEvent(const std::string& json, std::string* name, std::string* data);

// The data text of an error packet: the text of a JSON string, any other JSON as it is, and
// "" for none.
std::string dataText(const std::string& json);

// The timing of an Engine.IO open packet's JSON object (milliseconds); false when the text is
// not such an object. Missing or unusable values keep the defaults given.
bool decodeOpen(const std::string& json, long* pingInterval, long* pingTimeout);

// JSON helpers.
bool isJson(const std::string& text);
std::string quoteJson(const std::string& text);

}  // namespace sio
}  // namespace network
}  // namespace gale
