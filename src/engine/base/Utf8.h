#pragma once

#include <cstddef>
#include <string_view>

namespace gale {

// Whether `text` is strict UTF-8: well-formed sequences only, no overlong forms, no surrogates,
// nothing above U+10FFFF. When it is and `characters` is given, the code points are counted into
// it. A zero byte is a code point like any other: callers that refuse it check for it.
bool isValidUtf8(std::string_view text, std::size_t* characters = nullptr);

}  // namespace gale
