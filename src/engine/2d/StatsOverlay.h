#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

// The director's statistics: three lines of text on a dark panel, its bottom-left corner at the
// node's position (frames per second, draw calls and vertices, seconds per frame). The text is
// drawn from a small bitmap font built into the engine (5 x 7 pixels a character, each lit pixel
// run a quad of the node's scale), so no font file is needed; the whole panel is one triangles
// command of the colour program.
class StatsOverlay : public Node {
 public:
  static StatsOverlay* create();

  void setFigures(float framesPerSecond, unsigned drawCalls, unsigned vertices,
                  float secondsPerFrame);
  const std::vector<std::string>& getLines() const { return _lines; }

  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  // Rebuilds the node-space quads from the lines.
  void layOut();
  void addRect(float x, float y, float w, float h, const Color4B& color);

  std::vector<std::string> _lines;
  std::vector<V3F_C4B_T2F> _local;
  std::vector<V3F_C4B_T2F> _world;
  std::vector<unsigned short> _indices;
  bool _worldDirty = true;
  TrianglesCommand _command;
};

}  // namespace gale
