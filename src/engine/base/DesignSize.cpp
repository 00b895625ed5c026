/*
 * Answers the design size from a replaceable function, held in a function-local static so that it
 * exists on first use.
 */
#include "engine/base/DesignSize.h"

#include <utility>

namespace gale {

namespace {
std::function<Size()>& provider() {
  static std::function<Size()> instance;
  return instance;
}
}  // namespace

Size getDesignSize() {
  if (provider()) return provider()();
  return Size(kDefaultDesignWidth, kDefaultDesignHeight);
}

void setDesignSizeProvider(std::function<Size()> newProvider) {
  provider() = std::move(newProvider);
}

}  // namespace gale
