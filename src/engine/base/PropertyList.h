#pragma once

#include <cstddef>
#include <string>

#include "engine/base/Value.h"

namespace gale {

// XML property lists: the text form of a tree of Values that the file utilities read and write
// (game settings, sprite sheets, configuration files).
//
// Reading: the document's one top element (inside an optional <plist>) is a <dict> or an
// <array>; <dict> holds <key> elements each followed by one value; values are <dict>, <array>,
// <string>, <integer>, <real>, <true/>, <false/>, and <date> and <data>, which are kept as their
// text. An <integer> is an int when it fits, else a double; <integer> and <real> read their
// number from the start of their text (surrounding white space allowed), like strtod, and give 0
// when it holds none. A later entry with a key already seen replaces the earlier one.
// Anything else (a document that is not well-formed or declares entities, an unknown element, a
// value without its key, a key without its value, elements inside a value, two top elements,
// nesting deeper than kMaxPropertyListDepth) makes the document malformed.
constexpr int kMaxPropertyListDepth = 256;

// The tree of a property-list document; false (and *out null) when it is malformed, with one log
// line naming the fault.
bool parsePropertyList(const char* data, size_t size, Value* out);

// Writing: a <plist version="1.0"> document in UTF-8, one element per line, indented with tabs,
// dictionary keys in byte order. Ints, unsigned ints and bytes become <integer>, floats and
// doubles <real> (shortest text that reads back the same; "nan", "inf" and "-inf" for the
// non-finite ones), booleans <true/> or <false/>, strings <string>, integer-keyed maps <dict>
// with decimal keys. Null values are left out (a dictionary entry with its key, an array
// element). False, with a log line, when a string holds a character XML cannot carry (NUL and
// the other control characters but tab, line feed and carriage return) or the tree is nested
// deeper than kMaxPropertyListDepth; *out is then unspecified.
bool writePropertyList(const Value& root, std::string* out);

}  // namespace gale
