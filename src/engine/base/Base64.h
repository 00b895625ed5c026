#pragma once

#include <string>

namespace gale {

// The value of a character of the standard base64 alphabet (A-Z a-z 0-9 + /), -1 for others.
int base64Value(char c);

// Decodes standard base64 text (A-Z a-z 0-9 + /, "=" padding). White space anywhere is skipped,
// as text wrapped in documents carries it. False, with `out` emptied, for any other character,
// data after the padding or a dangling last character.
bool base64DecodeStrict(const std::string& text, std::string* out);

}  // namespace gale
