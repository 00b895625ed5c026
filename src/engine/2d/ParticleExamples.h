#pragma once

#include "engine/2d/ParticleSystemQuad.h"
#include "engine/base/Autoreleased.h"

namespace gale {

// A ready-made effect: a quad particle system that configures itself at init, with the
// built-in texture (a soft white dot). `init()` takes the effect's default count. Effects are
// placed at the node's origin; scripts position them like any node. Every configuration is in
// ParticleExamples.cpp and listed in docs/ARCHITECTURE.md ("Particles").
template <class Effect, int DefaultCount>
class ParticlePreset : public ParticleSystemQuad {
 public:
  static constexpr int kDefaultCount = DefaultCount;

  static Effect* create() {
    auto* effect = new Effect();
    return autoreleasedOrNull(effect, effect->init());
  }
  static Effect* createWithTotalParticles(int numberOfParticles) {
    auto* effect = new Effect();
    return autoreleasedOrNull(effect, effect->initWithTotalParticles(numberOfParticles));
  }

  bool init() override { return initWithTotalParticles(DefaultCount); }
  bool initWithTotalParticles(int numberOfParticles) override {
    if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    static_cast<Effect*>(this)->configure();
    return true;
  }

 protected:
  // What every effect shares: the built-in texture, the blend function, an emission rate that
  // keeps the capacity busy over one lifespan (unless the effect sets its own).
  void finish(bool additive, float emissionRate = -1.0f) {
    takeTexture(defaultTexture());
    setBlendAdditive(additive);
    _emissionRate = emissionRate >= 0.0f
                        ? emissionRate
                        : (_life > 0.0f ? static_cast<float>(_totalParticles) / _life : 0.0f);
  }
};

// Continuous flames rising from a wide base. 250 particles.
class ParticleFire : public ParticlePreset<ParticleFire, 250> {
 public:
  void configure();
};
// Sparks thrown up that fall back under gravity. 1500 particles.
class ParticleFireworks : public ParticlePreset<ParticleFireworks, 1500> {
 public:
  void configure();
};
// A glowing ball radiating in every direction. 350 particles.
class ParticleSun : public ParticlePreset<ParticleSun, 350> {
 public:
  void configure();
};
// Blue particles pulled inwards while they swirl. 200 particles.
class ParticleGalaxy : public ParticlePreset<ParticleGalaxy, 200> {
 public:
  void configure();
};
// Many-coloured petals drawn inwards in a slow turn. 250 particles.
class ParticleFlower : public ParticlePreset<ParticleFlower, 250> {
 public:
  void configure();
};
// A burning trail driven up and to the left. 150 particles.
class ParticleMeteor : public ParticlePreset<ParticleMeteor, 150> {
 public:
  void configure();
};
// Long-lived particles winding into a spiral. 500 particles.
class ParticleSpiral : public ParticlePreset<ParticleSpiral, 500> {
 public:
  void configure();
};
// One burst: every particle leaves within 0.1 s, then the emitter stops. 700 particles.
class ParticleExplosion : public ParticlePreset<ParticleExplosion, 700> {
 public:
  void configure();
};
// Grey puffs rising slowly. 200 particles.
class ParticleSmoke : public ParticlePreset<ParticleSmoke, 200> {
 public:
  void configure();
};
// Flakes drifting down across the window's width. 700 particles.
class ParticleSnow : public ParticlePreset<ParticleSnow, 700> {
 public:
  void configure();
};
// Drops falling fast and slightly slanted across the window's width. 1000 particles.
class ParticleRain : public ParticlePreset<ParticleRain, 1000> {
 public:
  void configure();
};

}  // namespace gale
