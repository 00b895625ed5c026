#pragma once

#include <cstring>

// The kit's structures own their texts as new[] arrays (null stands for "no text").
inline char* spDupString(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}
