#pragma once

// Argument readers of the particle bindings' overloaded factory: an object argument is a
// particle dictionary (and only that), any other value names a particle file.
#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "engine/base/Value.h"

namespace jsb_particles {

// An object converted to a value map; any other value (null and undefined too) fails.
inline bool seval_to_dictionary_object(const se::Value& v, gale::ValueMap* ret) {
  if (!v.isObject()) {
    ret->clear();
    return false;
  }
  return seval_to_gevaluemap(v, ret);
}

// The text form of any value that is not an object; an object fails.
inline bool seval_to_file_name(const se::Value& v, std::string* ret) {
  if (v.isObject()) {
    ret->clear();
    return false;
  }
  return seval_to_std_string(v, ret);
}

}  // namespace jsb_particles
