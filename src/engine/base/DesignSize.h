#pragma once

#include <functional>

#include "engine/math/Geometry.h"

namespace gale {

// The game's design resolution in points: 405x720 until a provider is installed. Scenes and
// layers take it as their content size; the director installs a provider that answers from its
// GL view once one exists.
constexpr float kDefaultDesignWidth = 405.0f;
constexpr float kDefaultDesignHeight = 720.0f;

Size getDesignSize();
// An empty function restores the default.
void setDesignSizeProvider(std::function<Size()> provider);

}  // namespace gale
