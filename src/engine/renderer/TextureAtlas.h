#pragma once

#include <sys/types.h>

#include <vector>

#include "engine/base/Ref.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class Texture2D;

// Quads of one texture, in drawing order, with room for `capacity` of them (grown on demand).
// Every index is checked: a bad one is logged and changes nothing.
class TextureAtlas : public Ref {
 public:
  static TextureAtlas* create(Texture2D* texture, ssize_t capacity);

  TextureAtlas() = default;
  ~TextureAtlas() override;
  bool initWithTexture(Texture2D* texture, ssize_t capacity);

  Texture2D* getTexture() const { return _texture; }
  void setTexture(Texture2D* texture);
  ssize_t getCapacity() const { return _capacity; }
  ssize_t getTotalQuads() const { return static_cast<ssize_t>(_quads.size()); }
  const V3F_C4B_T2F_Quad* getQuads() const { return _quads.data(); }

  // Grows to hold `capacity` quads (never shrinks below the quads held).
  bool resizeCapacity(ssize_t capacity);
  // Places the quad at `index` (0 to the quad count), moving later ones up.
  bool insertQuad(const V3F_C4B_T2F_Quad& quad, ssize_t index);
  // Replaces the quad at `index` (0 to the quad count - 1).
  bool updateQuad(const V3F_C4B_T2F_Quad& quad, ssize_t index);
  bool removeQuadAtIndex(ssize_t index);
  void removeAllQuads() { _quads.clear(); }
  // Sets the number of quads held: new ones are blank (zero area), the capacity grows to fit.
  bool setTotalQuads(ssize_t count);
  // The `count` quads from `index` for writing in place, or null (logged) when they are not
  // all held.
  V3F_C4B_T2F_Quad* quadsForUpdate(ssize_t index, ssize_t count);
  // Bumped whenever a quad changes: who copies the quads knows when to copy again.
  unsigned getVersion() const { return _version; }

 private:
  Texture2D* _texture = nullptr;
  ssize_t _capacity = 0;
  std::vector<V3F_C4B_T2F_Quad> _quads;
  unsigned _version = 0;
};

}  // namespace gale
