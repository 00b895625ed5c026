#pragma once

namespace gale {

// The engine's log: formats one message and writes it as one line on standard output.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine's version text.
const char* galeVersion();

}  // namespace gale
