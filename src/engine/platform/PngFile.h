#pragma once

#include <string>

namespace gale {

// Writes `width` x `height` 8-bit RGBA pixels, rows top first without padding, as a PNG file
// (8 bits per channel, with alpha). False, with a log line naming the path, when the file cannot
// be written.
bool writePngRGBA(const std::string& path, int width, int height, const unsigned char* rgba);

}  // namespace gale
