#pragma once

#include <string>
#include <vector>

#include "engine/2d/ParticleSystem.h"
#include "engine/renderer/QuadCommands.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class EventCustom;
class SpriteFrame;

// A particle system that draws each live particle as a textured quad: the quads are rebuilt in
// the system's own space at every update and drawn with one call through the renderer (or, in a
// ParticleBatchNode, written into the batch node's atlas, which draws them).
class ParticleSystemQuad : public ParticleSystem {
 public:
  // 150 particles, every property at its default.
  static ParticleSystemQuad* create();
  static ParticleSystemQuad* create(const std::string& filename);
  static ParticleSystemQuad* create(ValueMap& dictionary);
  static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

  ParticleSystemQuad();
  ~ParticleSystemQuad() override;

  // Particles show the frame's rectangle of its texture (upright, also when the frame is stored
  // turned). Null, or a frame of a texture other than the batch node's, is refused (logged).
  void setDisplayFrame(SpriteFrame* spriteFrame);
  // Particles show `rect` (points, from the texture's top left) of the texture.
  void setTextureWithRect(Texture2D* texture, const Rect& rect);
  // After the GL context was made again: the quads and indices are rebuilt.
  void listenRendererRecreated(EventCustom* event);

  bool initWithTotalParticles(int numberOfParticles) override;
  void setTotalParticles(int totalParticles) override;
  void setBatchNode(ParticleBatchNode* batchNode) override;
  void updateParticleQuads() override;
  void postStep() override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  std::string getDescription() const override;

  // The quads of the live particles in the system's own space (not used inside a batch node).
  const std::vector<V3F_C4B_T2F_Quad>& getQuads() const { return _quads; }

 protected:
  bool allocateRoom(int count) override;

 private:
  // The particle's quad around `center` (system space), coloured and textured.
  void fillQuad(const Particle& p, const Vec2& center, V3F_C4B_T2F_Quad* quad) const;
  void setTextureRectInPixels(const Rect& pixels, bool rotated);

  std::vector<V3F_C4B_T2F_Quad> _quads;
  std::vector<V3F_C4B_T2F> _world;
  QuadCommands _commands;
  bool _texRotated = false;
};

}  // namespace gale
