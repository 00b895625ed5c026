/*
 * Turns four performance figures into three lines of text and draws them as coloured quads over a
 * dark panel. setFigures formats the figures and, when the text differs from what is shown, has
 * layOut rebuild the node-space vertices and indices through addRect. draw carries those vertices
 * through the node's transform into a second buffer and queues one command for the renderer.
 * _worldDirty links the two halves: layOut sets it, and draw clears it once the transformed copy
 * is current.
 */
#include "engine/2d/StatsOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace gale {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;
constexpr int kLineHeight = kGlyphHeight + 2;
constexpr int kMargin = 2;
const Color4B kTextColor(255, 255, 255, 255);
const Color4B kPanelColor(0, 0, 0, 160);  // premultiplied

// The characters the overlay writes, top row first, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  unsigned char rows[kGlyphHeight];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
};

const Glyph* glyphFor(char c) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.c == c) return &glyph;
  return nullptr;  // a space, or a character the overlay never writes
}

}  // namespace

StatsOverlay* StatsOverlay::create() {
  auto* overlay = new (std::nothrow) StatsOverlay();
  if (!overlay) return nullptr;
  overlay->setGLProgramState(
      GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_COLOR));
  overlay->setAnchorPoint(Vec2(0, 0));
  // _lines starts empty, so this first call finds different text and lays the quads out before the
  // node is ever drawn.
  overlay->setFigures(0, 0, 0, 0);
  overlay->autorelease();
  return overlay;
}

void StatsOverlay::setFigures(float framesPerSecond, unsigned drawCalls, unsigned vertices,
                              float secondsPerFrame) {
  char fps[32];
  char calls[64];
  char spf[32];
  // A figure that is infinite or not a number is shown as 0. snprintf cuts overlong text to the
  // buffer, which also bounds the number of quads layOut can make.
  std::snprintf(fps, sizeof fps, "FPS: %.1f", std::isfinite(framesPerSecond) ? framesPerSecond : 0);
  std::snprintf(calls, sizeof calls, "DRAWS: %u VERTS: %u", drawCalls, vertices);
  std::snprintf(spf, sizeof spf, "SPF: %.3f", std::isfinite(secondsPerFrame) ? secondsPerFrame : 0);
  std::vector<std::string> lines = {fps, calls, spf};
  // The comparison is on the rounded text: 59.91 followed by 59.94 gives 59.9 twice and costs no
  // new layout.
  if (lines == _lines) return;
  _lines = std::move(lines);
  layOut();
}

void StatsOverlay::addRect(float x, float y, float w, float h, const Color4B& color) {
  // The quad indices are relative to the rectangle's own four vertices, so they are shifted by the
  // vertices already present: the third rectangle starts at 8. Indices are 16 bits wide; the short
  // text buffers and at most three runs per glyph row keep the count far below 65536.
  const auto first = static_cast<unsigned short>(_local.size());
  _local.push_back({Vec3(x, y + h, 0), color, {0, 0}});
  _local.push_back({Vec3(x, y, 0), color, {0, 0}});
  _local.push_back({Vec3(x + w, y + h, 0), color, {0, 0}});
  _local.push_back({Vec3(x + w, y, 0), color, {0, 0}});
  for (unsigned short index : kQuadIndices)
    _indices.push_back(static_cast<unsigned short>(first + index));
}

void StatsOverlay::layOut() {
  _local.clear();
  _indices.clear();
  std::size_t longest = 0;
  for (const std::string& line : _lines) longest = std::max(longest, line.size());
  // The last glyph needs no gap after it, hence the - 1: 21 characters give 4 + 126 - 1 = 129. The
  // height drops the gap under the last line likewise: 4 + 27 - 2 = 29.
  const float width = static_cast<float>(2 * kMargin + static_cast<int>(longest) * kAdvance - 1);
  const float height =
      static_cast<float>(2 * kMargin + static_cast<int>(_lines.size()) * kLineHeight - 2);
  // The panel goes in first because triangles are drawn in index order and the text must cover it.
  addRect(0, 0, width, height, kPanelColor);
  for (std::size_t l = 0; l < _lines.size(); ++l) {
    const float top = height - kMargin - static_cast<float>(l * kLineHeight);
    for (std::size_t i = 0; i < _lines[l].size(); ++i) {
      const Glyph* glyph = glyphFor(_lines[l][i]);
      if (!glyph) continue;
      const float left = static_cast<float>(kMargin + static_cast<int>(i) * kAdvance);
      for (int row = 0; row < kGlyphHeight; ++row) {
        // Each run of lit pixels in a row is one quad.
        for (int bit = 0; bit < kGlyphWidth;) {
          if (!(glyph->rows[row] & (0x10 >> bit))) {
            ++bit;
            continue;
          }
          // The row 0x13 (10011) gives one quad of width 1 at column 0 and one of width 2 at
          // column 3.
          int end = bit;
          while (end < kGlyphWidth && (glyph->rows[row] & (0x10 >> end))) ++end;
          addRect(left + static_cast<float>(bit), top - static_cast<float>(row + 1),
                  static_cast<float>(end - bit), 1, kTextColor);
          bit = end;
        }
      }
    }
  }
  setContentSize(Size(width, height));
  _worldDirty = true;
}

void StatsOverlay::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  renderer = rendererOrDirectors(renderer);
  if (_local.empty()) return;
  if (_worldDirty || (flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) != 0) {
    _world = _local;
    for (V3F_C4B_T2F& vertex : _world) transform.transformPoint(&vertex.vertices);
    _worldDirty = false;
  }
  // The pointers are taken afresh on each draw, since a new layout can move the storage of both
  // vectors.
  _command.init(_globalZOrder, nullptr, getGLProgramState(), BlendFunc::ALPHA_PREMULTIPLIED,
                {_world.data(), _indices.data(), static_cast<int>(_world.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
}

}  // namespace gale
