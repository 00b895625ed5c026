/*
 * Turns a blend mode into a pair of GL blend factors by looking it up in a fixed table. The three
 * public functions go through drawingOf, which uses the mode's numeric value as the row number.
 * The rows are written for premultiplied colours, and blendFuncOf adapts the source factor for
 * other textures.
 */
#include "kits/dragonbones/GEBlendMode.h"

#include <GL/glew.h>

#include <cstdint>

#include "engine/base/Log.h"

namespace dragonBones {

namespace {

struct ModeDrawing {
  BlendMode mode;
  const char* name;
  GLenum source;  // for premultiplied colours
  GLenum destination;
  const char* drawnAs;  // the closest form, or null when the factors are the mode itself
};

// In the order of BlendMode.
constexpr ModeDrawing kDrawings[] = {
    {BlendMode::Normal, "normal", GL_ONE, GL_ONE_MINUS_SRC_ALPHA, nullptr},
    {BlendMode::Add, "add", GL_ONE, GL_ONE, nullptr},
    {BlendMode::Alpha, "alpha", GL_ZERO, GL_SRC_ALPHA, nullptr},
    {BlendMode::Darken, "darken", GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, "multiply"},
    {BlendMode::Difference, "difference", GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR,
     "exclusion"},
    {BlendMode::Erase, "erase", GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, nullptr},
    {BlendMode::HardLight, "hardlight", GL_ONE, GL_ONE_MINUS_SRC_ALPHA, "normal"},
    {BlendMode::Invert, "invert", GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA,
     "an inversion by the display's colour"},
    {BlendMode::Layer, "layer", GL_ONE, GL_ONE_MINUS_SRC_ALPHA, nullptr},
    {BlendMode::Lighten, "lighten", GL_ONE, GL_ONE_MINUS_SRC_COLOR, "screen"},
    {BlendMode::Multiply, "multiply", GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, nullptr},
    {BlendMode::Overlay, "overlay", GL_ONE, GL_ONE_MINUS_SRC_ALPHA, "normal"},
    {BlendMode::Screen, "screen", GL_ONE, GL_ONE_MINUS_SRC_COLOR, nullptr},
    {BlendMode::Subtract, "subtract", GL_ZERO, GL_ONE_MINUS_SRC_COLOR,
     "a darkening by the display's colour"},
};
// This checks the number of rows, not their order. drawingOf picks by position and doesn't compare
// the mode field, so a new mode needs its row at the same place as in the enum.
static_assert(sizeof(kDrawings) / sizeof(kDrawings[0]) ==
                  static_cast<size_t>(BlendMode::Subtract) + 1,
              "one drawing per blend mode");

// A value outside the table, a negative one included since it turns huge as size_t, is drawn as
// the first row, normal.
const ModeDrawing& drawingOf(BlendMode mode) {
  const auto index = static_cast<size_t>(mode);
  return index < sizeof(kDrawings) / sizeof(kDrawings[0]) ? kDrawings[index] : kDrawings[0];
}

}  // namespace

gale::BlendFunc blendFuncOf(BlendMode mode, bool premultipliedAlpha) {
  const ModeDrawing& drawing = drawingOf(mode);
  if (drawing.drawnAs != nullptr) {
    static uint32_t logged = 0;  // one bit per mode: each approximation is told once
    // Subtract, the last of 14 modes, has value 13 and so bit 8192; a 32-bit mask has room for 32
    // modes.
    const uint32_t bit = 1u << static_cast<unsigned>(drawing.mode);
    if ((logged & bit) == 0) {
      logged |= bit;
      gale::log("DragonBones: blend mode \"%s\" needs more than a blend function; it draws as %s",
                drawing.name, drawing.drawnAs);
    }
  }
  // Colours that aren't premultiplied get their alpha during blending instead: 200 at alpha 0.5
  // adds 100 either way.
  const GLenum source =
      !premultipliedAlpha && drawing.source == GL_ONE ? GL_SRC_ALPHA : drawing.source;
  return {source, drawing.destination};
}

bool isBlendModeExact(BlendMode mode) { return drawingOf(mode).drawnAs == nullptr; }

const char* blendModeName(BlendMode mode) { return drawingOf(mode).name; }

}  // namespace dragonBones
