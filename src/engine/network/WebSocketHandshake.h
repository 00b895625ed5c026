#pragma once

#include <string>
#include <vector>

namespace gale {
namespace network {

// What a WebSocket client checks in the server's answer to its upgrade request beyond what the
// wire library checks (status, key, upgrade headers): the sub-protocol and the extensions the
// server says it uses. The client offers no extension, so an answer naming any fails.

// True for a non-empty HTTP token (RFC 7230): what a sub-protocol or extension name must be.
bool isHttpToken(const std::string& text);

// The extension names of one Sec-WebSocket-Extensions field value (RFC 6455 section 9.1: a
// comma-separated list of token *(";" token ["=" (token / quoted-string)]), with optional
// blanks around the separators). False when the value does not follow that form; an empty
// value does not either.
bool parseExtensionNames(const std::string& fieldValue, std::vector<std::string>* names);

// Why the answer cannot be accepted, as one line for the log, or the empty text when it can.
// `chosenProtocol` is the Sec-WebSocket-Protocol value (empty when absent); `extensionFields`
// the values of every Sec-WebSocket-Extensions field, in order.
std::string refusalOfUpgradeAnswer(const std::vector<std::string>& offeredProtocols,
                                   const std::string& chosenProtocol,
                                   const std::vector<std::string>& extensionFields);

}  // namespace network
}  // namespace gale
