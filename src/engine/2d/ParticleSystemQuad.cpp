/*
 * Turns the live particles of a particle system into textured quads and gets them drawn. The
 * texture setters end in one rectangle of texture coordinates, which updateParticleQuads combines
 * with each particle's position, size, rotation and colour. The result goes to one of two places:
 * the system's own quad list, which draw transforms and submits, or, when a batch node is set, a
 * range of that node's atlas, and then draw does nothing. The quads are a snapshot of the
 * particles, so a new rectangle, a new particle total or a recreated renderer is followed by a
 * rebuild.
 */
#include "engine/2d/ParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/2d/ParticleBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/Autoreleased.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace gale {

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// Clamps to 0..1 before the cast, because converting an out-of-range float to uint8_t is
// undefined. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, while 1.2 gives 255 and
// -0.1 gives 0.
uint8_t channel(float v) {
  // Also maps NaN to 0.
  return v > 0.0f ? (v < 1.0f ? static_cast<uint8_t>(v * 255.0f + 0.5f) : 255) : 0;
}

}  // namespace

ParticleSystemQuad* ParticleSystemQuad::create() {
  auto* system = new ParticleSystemQuad();
  return autoreleasedOrNull(system, system->init());
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& filename) {
  auto* system = new ParticleSystemQuad();
  return autoreleasedOrNull(system, system->initWithFile(filename));
}

ParticleSystemQuad* ParticleSystemQuad::create(ValueMap& dictionary) {
  auto* system = new ParticleSystemQuad();
  return autoreleasedOrNull(system, system->initWithDictionary(dictionary));
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles) {
  auto* system = new ParticleSystemQuad();
  return autoreleasedOrNull(system, system->initWithTotalParticles(numberOfParticles));
}

ParticleSystemQuad::ParticleSystemQuad() = default;
ParticleSystemQuad::~ParticleSystemQuad() = default;

// The rotation flag is reset so that a system initialised again does not keep the turned layout of
// an earlier frame.
bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles) {
  if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
  _texRotated = false;
  return true;
}

// reserve never shortens a vector, so a list longer than the new count is cut separately: 100
// quads with a count of 60 leave 60. Reserving here also lets updateParticleQuads resize without
// reallocating as long as the live particles stay within count.
bool ParticleSystemQuad::allocateRoom(int count) {
  ParticleSystem::allocateRoom(count);
  _quads.reserve(static_cast<size_t>(count));
  if (_quads.size() > static_cast<size_t>(count)) _quads.resize(static_cast<size_t>(count));
  return true;
}

// The rebuild comes after the base class has taken the new total, since inside a batch node the
// total decides how many atlas slots are written or blanked.
void ParticleSystemQuad::setTotalParticles(int totalParticles) {
  ParticleSystem::setTotalParticles(totalParticles);
  updateParticleQuads();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode) {
  ParticleSystem::setBatchNode(batchNode);
  // Inside a batch node the atlas holds the quads: the system's own are not kept.
  if (_batchNode != nullptr) {
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back. If the system later
    // leaves the batch node, the next updateParticleQuads and draw size both lists again.
    _quads.clear();
    _quads.shrink_to_fit();
    _world.clear();
    _world.shrink_to_fit();
  }
}

// The rectangle's size is that of the upright image, so a rotated one has its sides swapped to
// match the area it covers in the texture: 100 x 40 upright covers 40 x 100. In a 200 x 200
// texture that is 0.2 x 0.5 in texture coordinates. Without a texture the divisor is 1.
void ParticleSystemQuad::setTextureRectInPixels(const Rect& rect, bool rotated) {
  const float wide = _texture != nullptr ? static_cast<float>(_texture->getPixelsWide()) : 1.0f;
  const float high = _texture != nullptr ? static_cast<float>(_texture->getPixelsHigh()) : 1.0f;
  const float w = rotated ? rect.size.height : rect.size.width;
  const float h = rotated ? rect.size.width : rect.size.height;
  _texCoords = Rect(rect.origin.x / wide, rect.origin.y / high, w / wide, h / high);
  _texRotated = rotated;
  updateParticleQuads();
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect) {
  if (texture == nullptr) {
    log("ParticleSystemQuad::setTextureWithRect: the texture is null");
    return;
  }
  // All quads of a batch node come from one atlas texture, so another texture is refused before
  // anything of this system has changed.
  if (_batchNode != nullptr && texture != _batchNode->getTexture()) {
    log("ParticleSystemQuad::setTextureWithRect: the texture is not the one of the system's "
        "batch node");
    return;
  }
  if (texture != _texture) takeTexture(texture);
  // Points to pixels: the texture's content size in points against its pixels.
  const Size points = texture->getContentSize();
  const Size pixels = texture->getContentSizeInPixels();
  const float sx = points.width > 0.0f ? pixels.width / points.width : 1.0f;
  const float sy = points.height > 0.0f ? pixels.height / points.height : 1.0f;
  // With a texture of 100 points and 200 pixels across, the factor is 2 and a rectangle at x = 10
  // starts at pixel 20.
  setTextureRectInPixels(
      Rect(rect.origin.x * sx, rect.origin.y * sy, rect.size.width * sx, rect.size.height * sy),
      false);
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame) {
  if (spriteFrame == nullptr || spriteFrame->getTexture() == nullptr) {
    log("ParticleSystemQuad::setDisplayFrame: the frame or its texture is null");
    return;
  }
  Texture2D* texture = spriteFrame->getTexture();
  if (_batchNode != nullptr && texture != _batchNode->getTexture()) {
    log("ParticleSystemQuad::setDisplayFrame: the frame's texture is not the one of the "
        "system's batch node");
    return;
  }
  if (texture != _texture) takeTexture(texture);
  // The frame's rectangle is already in pixels, so no point scaling is applied, and the frame's
  // own rotation is passed on.
  setTextureRectInPixels(spriteFrame->getRectInPixels(), spriteFrame->isRotated());
}

void ParticleSystemQuad::listenRendererRecreated(EventCustom* /*event*/) {
  // Everything drawn is rebuilt from the particles: drop the buffers and fill them again.
  _world.clear();
  _world.shrink_to_fit();
  _commands = QuadCommands();
  if (_batchNode == nullptr) {
    _quads.clear();
    _quads.reserve(static_cast<size_t>(_allocatedParticles));
  }
  updateParticleQuads();
}

// Writes all four corners, colours and texture coordinates, so nothing of the quad's earlier
// content survives. It changes no member, which lets both branches of updateParticleQuads share
// it.
void ParticleSystemQuad::fillQuad(const Particle& p, const Vec2& center,
                                  V3F_C4B_T2F_Quad* quad) const {
  Color4B color(channel(p.color.r), channel(p.color.g), channel(p.color.b), channel(p.color.a));
  // Premultiplies the colour. Alpha is limited to 0..1 first so that it cannot brighten the
  // colour: red 1.0 with alpha 0.5 is stored as 128, and the alpha byte itself stays as computed
  // above.
  if (_opacityModifyRGB) {
    const float a = p.color.a > 0.0f ? std::min(p.color.a, 1.0f) : 0.0f;
    color =
        Color4B(channel(p.color.r * a), channel(p.color.g * a), channel(p.color.b * a), color.a);
  }
  const float half = p.size * 0.5f;
  const float x = center.x, y = center.y;
  if (p.rotation != 0.0f) {
    // Positive rotation turns clockwise, as for every node.
    const float r = -p.rotation * kRadiansPerDegree;
    // The corners are turned around the centre. For a rotation of 90, cr is 0 and sr is -1, so the
    // bottom left corner moves to (x - half, y + half), the former top left.
    const float cr = std::cos(r), sr = std::sin(r);
    quad->bl.vertices = Vec3(-half * cr + half * sr + x, -half * sr - half * cr + y, 0.0f);
    quad->br.vertices = Vec3(half * cr + half * sr + x, half * sr - half * cr + y, 0.0f);
    quad->tr.vertices = Vec3(half * cr - half * sr + x, half * sr + half * cr + y, 0.0f);
    quad->tl.vertices = Vec3(-half * cr - half * sr + x, -half * sr + half * cr + y, 0.0f);
  } else {
    quad->bl.vertices = Vec3(x - half, y - half, 0.0f);
    quad->br.vertices = Vec3(x + half, y - half, 0.0f);
    quad->tr.vertices = Vec3(x + half, y + half, 0.0f);
    quad->tl.vertices = Vec3(x - half, y + half, 0.0f);
  }
  quad->bl.colors = quad->br.colors = quad->tr.colors = quad->tl.colors = color;
  // Texture coordinates grow downwards from the top while vertex y grows upwards, hence bottom =
  // top + height for the lower corners.
  const float left = _texCoords.origin.x, top = _texCoords.origin.y;
  const float right = left + _texCoords.size.width, bottom = top + _texCoords.size.height;
  if (_texRotated) {
    // Stored turned clockwise: the image's left column is the rectangle's top row.
    quad->bl.texCoords = {left, top};
    quad->br.texCoords = {left, bottom};
    quad->tl.texCoords = {right, top};
    quad->tr.texCoords = {right, bottom};
  } else {
    quad->bl.texCoords = {left, bottom};
    quad->br.texCoords = {right, bottom};
    quad->tl.texCoords = {left, top};
    quad->tr.texCoords = {right, top};
  }
}

// Dead particles need no handling in the own list, which is resized to the live count, but a batch
// node's range has a fixed size and must be blanked past the live ones.
void ParticleSystemQuad::updateParticleQuads() {
  const Vec2 current = currentPosition();
  if (_batchNode != nullptr) {
    TextureAtlas* atlas = _batchNode->getTextureAtlas();
    // The range covers the total, not just the live particles. With 500 atlas quads and an index
    // of 400, a total of 150 exceeds the 100 left and nothing is written.
    const int room = std::max(0, _totalParticles);
    // An index set from outside that does not fit draws nothing until the next layout.
    if (atlas == nullptr || _atlasIndex < 0 || room > atlas->getTotalQuads() - _atlasIndex) return;
    V3F_C4B_T2F_Quad* quads = atlas->quadsForUpdate(_atlasIndex, room);
    // In the system's own space (the batch node moves them when it draws); the slots of dead
    // particles are left blank.
    for (unsigned i = 0; i < _particleCount; ++i) {
      fillQuad(_particles[i], drawnPosition(_particles[i], current), &quads[i]);
    }
    // Zeroed quads have no area, so particles that died since the last update leave no image
    // behind. The range is valid only while _particleCount does not exceed the total.
    std::fill(quads + _particleCount, quads + room, V3F_C4B_T2F_Quad{});
    return;
  }
  _quads.resize(_particleCount);
  for (unsigned i = 0; i < _particleCount; ++i) {
    fillQuad(_particles[i], drawnPosition(_particles[i], current), &_quads[i]);
  }
}

void ParticleSystemQuad::postStep() {}

// The program state is checked last, so it is only set up when there is something to draw.
void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/) {
  if (_batchNode != nullptr || _texture == nullptr || _quads.empty() ||
      !ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR))
    return;
  const size_t count = _quads.size();
  // Four vertices per quad. The transformed copy is kept apart from _quads, which stay in the
  // system's own space and can be drawn again under another transform without an update.
  _world.resize(count * 4);
  QuadCommands::transformQuads(transform, _quads.data(), count, _world.data());
  _commands.submit(rendererOrDirectors(renderer), _globalZOrder, _texture, getGLProgramState(),
                   _blendFunc, _world.data(), count);
}

std::string ParticleSystemQuad::getDescription() const {
  char text[96];
  std::snprintf(text, sizeof text, "<ParticleSystemQuad | Tag = %d, Particles = %d>", _tag,
                _totalParticles);
  return text;
}

}  // namespace gale
