/*
 * Keeps a growable array of quads in drawing order beside one retained texture. An edit checks its
 * index or count first, then changes the array and raises a version number, by which a holder of a
 * copy sees that the copy is stale. The capacity is a number kept apart from the vector's own:
 * inserting or lengthening past it goes through resizeCapacity, which leaves the version alone
 * because the quads stay the same.
 */
#include "engine/renderer/TextureAtlas.h"

#include "engine/base/Autoreleased.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

TextureAtlas* TextureAtlas::create(Texture2D* texture, ssize_t capacity) {
  auto* atlas = new TextureAtlas();
  return autoreleasedOrNull(atlas, atlas->initWithTexture(texture, capacity));
}

TextureAtlas::~TextureAtlas() {
  if (_texture != nullptr) _texture->release();
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity) {
  if (capacity < 0) {
    log("TextureAtlas: refused the capacity %lld", static_cast<long long>(capacity));
    return false;
  }
  setTexture(texture);
  _capacity = capacity;
  _quads.clear();
  _quads.reserve(static_cast<size_t>(capacity));
  ++_version;
  return true;
}

void TextureAtlas::setTexture(Texture2D* texture) {
  if (texture == _texture) return;
  // Retained before the old one is released, so the new texture survives even if the old one held
  // the last reference to it.
  if (texture != nullptr) texture->retain();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

bool TextureAtlas::resizeCapacity(ssize_t capacity) {
  if (capacity < getTotalQuads()) {
    log("TextureAtlas::resizeCapacity: %lld is less than the %lld quads held",
        static_cast<long long>(capacity), static_cast<long long>(getTotalQuads()));
    return false;
  }
  _capacity = capacity;
  // With a smaller capacity reserve does nothing: the number drops but the memory stays.
  _quads.reserve(static_cast<size_t>(capacity));
  return true;
}

bool TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad& quad, ssize_t index) {
  if (index < 0 || index > getTotalQuads()) {
    log("TextureAtlas::insertQuad: index %lld outside 0 to %lld", static_cast<long long>(index),
        static_cast<long long>(getTotalQuads()));
    return false;
  }
  // Grows by about a third: a capacity of 9 becomes 13. The + 1 gets small ones moving, since 0 *
  // 4 / 3 is still 0.
  if (getTotalQuads() >= _capacity) resizeCapacity(_capacity * 4 / 3 + 1);
  _quads.insert(_quads.begin() + index, quad);
  ++_version;
  return true;
}

bool TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad& quad, ssize_t index) {
  if (index < 0 || index >= getTotalQuads()) {
    log("TextureAtlas::updateQuad: index %lld outside 0 to %lld", static_cast<long long>(index),
        static_cast<long long>(getTotalQuads() - 1));
    return false;
  }
  _quads[static_cast<size_t>(index)] = quad;
  ++_version;
  return true;
}

bool TextureAtlas::setTotalQuads(ssize_t count) {
  if (count < 0) {
    log("TextureAtlas::setTotalQuads: refused the count %lld", static_cast<long long>(count));
    return false;
  }
  if (count > _capacity) resizeCapacity(count);
  _quads.resize(static_cast<size_t>(count), V3F_C4B_T2F_Quad{});
  ++_version;
  return true;
}

V3F_C4B_T2F_Quad* TextureAtlas::quadsForUpdate(ssize_t index, ssize_t count) {
  // Subtracting avoids an overflow in index + count. With 10 quads held, 2 from index 8 pass and 3
  // are refused; 0 from index 10 pass.
  if (index < 0 || count < 0 || index > getTotalQuads() || count > getTotalQuads() - index) {
    log("TextureAtlas::quadsForUpdate: %lld quads from %lld outside the %lld held",
        static_cast<long long>(count), static_cast<long long>(index),
        static_cast<long long>(getTotalQuads()));
    return nullptr;
  }
  // Raised before the caller has written anything, so the quads must be written before the version
  // is next compared. The pointer lasts until the vector reallocates.
  ++_version;
  return _quads.data() + index;
}

bool TextureAtlas::removeQuadAtIndex(ssize_t index) {
  if (index < 0 || index >= getTotalQuads()) {
    log("TextureAtlas::removeQuadAtIndex: index %lld outside 0 to %lld",
        static_cast<long long>(index), static_cast<long long>(getTotalQuads() - 1));
    return false;
  }
  _quads.erase(_quads.begin() + index);
  ++_version;
  return true;
}

}  // namespace gale
