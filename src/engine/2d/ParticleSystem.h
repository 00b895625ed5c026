#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/base/Value.h"
#include "engine/math/Geometry.h"

namespace gale {

class ParticleBatchNode;
class Texture2D;

// A particle emitter. While it runs (its per-frame update is scheduled at init and runs while
// the node is in a running scene) it emits `emissionRate` particles a second up to its capacity
// (`totalParticles`), ages them and moves them in one of two modes:
// - gravity (0): each particle leaves at `speed` in the direction `angle` (degrees) and is
//   pulled by `gravity`, a radial acceleration (away from the emitter) and a tangential one;
// - radius (1): each particle circles the emitter at a radius going from `startRadius` to
//   `endRadius` (-1: constant), turning `rotatePerSecond` degrees a second.
// Life, size, spin and colour go from their start to their end value over a particle's life;
// every "...Var" is the largest random deviation either way. An end size of -1 keeps the start
// size. The position type says where live particles stay when the emitter moves: free (0, where
// they were in the world), relative (1, where they were in the parent) or grouped (2, with the
// emitter). A duration of -1 emits for ever; otherwise emission stops after `duration` seconds.
//
// The stored properties (angle, life, sizes, spins, colours, emission rate, duration, mode,
// position type, source position and variance, atlas index) only change the value: an active
// emitter keeps running. Mode-specific properties keep their values in either mode.
//
// Counts from script or from files are checked: a capacity below 0 or above kMaxParticles is
// refused (logged); adding particles fills at most the free slots. Non-finite values never
// break the simulation: a particle whose life is not a finite positive number dies at once.
//
// Particle files are XML property lists read through FileUtils::getValueMapFromFile; value maps
// take the same keys (see docs/ARCHITECTURE.md, "Particles", for the table and defaults).
class ParticleSystem : public Node, public TextureProtocol, public PlayableProtocol {
 public:
  // The numbers scripts pass.
  enum class Mode : int32_t { GRAVITY = 0, RADIUS = 1 };
  enum class PositionType : int32_t { FREE = 0, RELATIVE = 1, GROUPED = 2 };
  static constexpr float DURATION_INFINITY = -1.0f;
  static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1.0f;
  static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1.0f;
  static constexpr int kMaxParticles = 100000;
  // Embedded texture data: the largest inflated image file and image side taken.
  static constexpr long kMaxEmbeddedImageBytes = 16L * 1024 * 1024;
  static constexpr int kMaxEmbeddedImageSide = 4096;

  static ParticleSystem* create(const std::string& plistFile);
  static ParticleSystem* createWithTotalParticles(int numberOfParticles);

  ParticleSystem();
  ~ParticleSystem() override;

  // --- Initialisation ------------------------------------------------------------------------
  bool init() override;
  // Room for `numberOfParticles`, every property at its default, emission active; the update is
  // scheduled. False (logged) for a count outside 0 to kMaxParticles.
  virtual bool initWithTotalParticles(int numberOfParticles);
  // A particle file found through the search paths; its texture is looked up beside it.
  bool initWithFile(const std::string& plistFile);
  // The keys of a particle file; a texture name is taken relative to `dirname` when that is not
  // empty.
  bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);
  bool initWithDictionary(ValueMap& dictionary);
  // The full path of the particle file the system was made from ("" otherwise).
  const std::string& getResourceFile() const { return _plistFile; }

  // --- Running -------------------------------------------------------------------------------
  void update(float dt) override;
  // Emits again from the start: elapsed time 0, every live particle gone.
  void resetSystem();
  // Stops emission; live particles run out their lives.
  void stopSystem();
  virtual bool isActive() const { return _isActive; }
  virtual void pauseEmissions() { _paused = true; }
  virtual void resumeEmissions() { _paused = false; }
  virtual bool isPaused() const { return _paused; }
  // One update without time passing (rebuilds the quads).
  virtual void updateWithNoTime() { update(0.0f); }
  // Rebuilds the quads of the live particles (own ones, or its range of the batch's atlas).
  virtual void updateParticleQuads() {}
  // Called after each update with the quads rebuilt.
  virtual void postStep() {}
  // Adds up to `count` particles (at most the free slots).
  void addParticles(int count);
  bool isFull() const { return _particleCount >= static_cast<unsigned>(_totalParticles); }
  unsigned int getParticleCount() const { return _particleCount; }

  void start() override { resetSystem(); }
  void stop() override { stopSystem(); }

  // --- Capacity and emission -----------------------------------------------------------------
  virtual int getTotalParticles() const { return _totalParticles; }
  // Above the room allocated, the room grows; live particles beyond the new count go.
  virtual void setTotalParticles(int totalParticles);
  float getEmissionRate() const { return _emissionRate; }
  void setEmissionRate(float rate) { _emissionRate = rate; }
  float getDuration() const { return _duration; }
  void setDuration(float duration) { _duration = duration; }
  virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
  virtual void setAutoRemoveOnFinish(bool value) { _isAutoRemoveOnFinish = value; }

  // --- Mode ----------------------------------------------------------------------------------
  Mode getEmitterMode() const { return _emitterMode; }
  void setEmitterMode(Mode mode) { _emitterMode = mode; }
  PositionType getPositionType() const { return _positionType; }
  void setPositionType(PositionType type) { _positionType = type; }

  // Gravity mode.
  virtual const Vec2& getGravity() { return _gravity; }
  virtual void setGravity(const Vec2& gravity) { _gravity = gravity; }
  virtual float getSpeed() const { return _speed; }
  virtual void setSpeed(float speed) { _speed = speed; }
  virtual float getSpeedVar() const { return _speedVar; }
  virtual void setSpeedVar(float speed) { _speedVar = speed; }
  virtual float getTangentialAccel() const { return _tangentialAccel; }
  virtual void setTangentialAccel(float t) { _tangentialAccel = t; }
  virtual float getTangentialAccelVar() const { return _tangentialAccelVar; }
  virtual void setTangentialAccelVar(float t) { _tangentialAccelVar = t; }
  virtual float getRadialAccel() const { return _radialAccel; }
  virtual void setRadialAccel(float t) { _radialAccel = t; }
  virtual float getRadialAccelVar() const { return _radialAccelVar; }
  virtual void setRadialAccelVar(float t) { _radialAccelVar = t; }
  virtual bool getRotationIsDir() const { return _rotationIsDir; }
  virtual void setRotationIsDir(bool t) { _rotationIsDir = t; }

  // Radius mode.
  virtual float getStartRadius() const { return _startRadius; }
  virtual void setStartRadius(float r) { _startRadius = r; }
  virtual float getStartRadiusVar() const { return _startRadiusVar; }
  virtual void setStartRadiusVar(float r) { _startRadiusVar = r; }
  virtual float getEndRadius() const { return _endRadius; }
  virtual void setEndRadius(float r) { _endRadius = r; }
  virtual float getEndRadiusVar() const { return _endRadiusVar; }
  virtual void setEndRadiusVar(float r) { _endRadiusVar = r; }
  virtual float getRotatePerSecond() const { return _rotatePerSecond; }
  virtual void setRotatePerSecond(float degrees) { _rotatePerSecond = degrees; }
  virtual float getRotatePerSecondVar() const { return _rotatePerSecondVar; }
  virtual void setRotatePerSecondVar(float degrees) { _rotatePerSecondVar = degrees; }

  // --- Emitter position and direction ----------------------------------------------------------
  const Vec2& getSourcePosition() const { return _sourcePosition; }
  void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
  const Vec2& getPosVar() const { return _posVar; }
  void setPosVar(const Vec2& pos) { _posVar = pos; }
  float getAngle() const { return _angle; }
  void setAngle(float angle) { _angle = angle; }
  float getAngleVar() const { return _angleVar; }
  void setAngleVar(float angleVar) { _angleVar = angleVar; }

  // --- Particle life, size, spin and colour ----------------------------------------------------
  float getLife() const { return _life; }
  void setLife(float life) { _life = life; }
  float getLifeVar() const { return _lifeVar; }
  void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
  float getStartSize() const { return _startSize; }
  void setStartSize(float size) { _startSize = size; }
  float getStartSizeVar() const { return _startSizeVar; }
  void setStartSizeVar(float size) { _startSizeVar = size; }
  float getEndSize() const { return _endSize; }
  void setEndSize(float size) { _endSize = size; }
  float getEndSizeVar() const { return _endSizeVar; }
  void setEndSizeVar(float size) { _endSizeVar = size; }
  float getStartSpin() const { return _startSpin; }
  void setStartSpin(float spin) { _startSpin = spin; }
  float getStartSpinVar() const { return _startSpinVar; }
  void setStartSpinVar(float spin) { _startSpinVar = spin; }
  float getEndSpin() const { return _endSpin; }
  void setEndSpin(float spin) { _endSpin = spin; }
  float getEndSpinVar() const { return _endSpinVar; }
  void setEndSpinVar(float spin) { _endSpinVar = spin; }
  const Color4F& getStartColor() const { return _startColor; }
  void setStartColor(const Color4F& color) { _startColor = color; }
  const Color4F& getStartColorVar() const { return _startColorVar; }
  void setStartColorVar(const Color4F& color) { _startColorVar = color; }
  const Color4F& getEndColor() const { return _endColor; }
  void setEndColor(const Color4F& color) { _endColor = color; }
  const Color4F& getEndColorVar() const { return _endColorVar; }
  void setEndColorVar(const Color4F& color) { _endColorVar = color; }

  // --- Texture, blending and batching ----------------------------------------------------------
  Texture2D* getTexture() const override { return _texture; }
  // Shows all of the texture. Refused (logged) in a batch node of another texture.
  void setTexture(Texture2D* texture) override;
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }
  void setBlendFunc(const BlendFunc& blendFunc) override;
  // Additive: source alpha, one; otherwise the texture's usual blend.
  virtual bool isBlendAdditive() const;
  virtual void setBlendAdditive(bool value);
  virtual ParticleBatchNode* getBatchNode() const { return _batchNode; }
  // Null leaves the batch node's atlas for quads of its own; a batch node must already hold the
  // system as a child (ParticleBatchNode::addChild), others are refused (logged).
  virtual void setBatchNode(ParticleBatchNode* batchNode);
  int getAtlasIndex() const { return _atlasIndex; }
  void setAtlasIndex(int index) { _atlasIndex = index; }

  // --- Node ----------------------------------------------------------------------------------
  void setScale(float scale) override;
  void setScaleX(float scaleX) override;
  void setScaleY(float scaleY) override;
  void setRotation(float degrees) override;
  void setOpacityModifyRGB(bool value) override { _opacityModifyRGB = value; }
  bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
  void onEnter() override;
  void onExit() override;
  std::string getDescription() const override;

  // The random numbers of the simulation come from this system's own generator.
  void setRandomSeed(uint32_t seed) { _random = seed != 0 ? seed : 0x9e3779b9u; }

  // The process's built-in texture (a soft white dot made in code), or null without a GL
  // context. Systems without a texture of their own take it.
  static Texture2D* defaultTexture();

 protected:
  struct Particle {
    Vec2 pos;
    Vec2 startPos;
    Color4F color;
    Color4F deltaColor;
    float size;
    float deltaSize;
    float rotation;
    float deltaRotation;
    float timeToLive;
    // Gravity mode.
    Vec2 dir;
    float radialAccel;
    float tangentialAccel;
    // Radius mode.
    float angle;
    float degreesPerSecond;
    float radius;
    float deltaRadius;
  };

  // The room for particles grew or shrank (subclasses resize what they keep per particle).
  virtual bool allocateRoom(int count);
  // Where particles are drawn from, in the system's own space: `pos` moved back by how far the
  // emitter went since the particle was emitted (free and relative types).
  Vec2 drawnPosition(const Particle& p, const Vec2& currentPosition) const;
  // The emitter's current position as the position type measures it.
  Vec2 currentPosition() const;
  float random11();
  // The system's quads changed place or size in its batch node.
  void batchLayoutChanged();
  // Takes a texture (null: none), keeping the texture rectangle the whole texture.
  void takeTexture(Texture2D* texture);
  virtual void textureChanged() {}

  std::vector<Particle> _particles;
  unsigned int _particleCount = 0;
  int _totalParticles = 0;
  int _allocatedParticles = 0;
  float _emitCounter = 0.0f;
  float _elapsed = 0.0f;
  bool _isActive = true;
  bool _paused = false;
  bool _isAutoRemoveOnFinish = false;
  bool _transformSystemDirty = false;
  bool _opacityModifyRGB = false;
  std::string _plistFile;

  Mode _emitterMode = Mode::GRAVITY;
  PositionType _positionType = PositionType::FREE;
  Vec2 _gravity;
  float _speed = 0.0f;
  float _speedVar = 0.0f;
  float _tangentialAccel = 0.0f;
  float _tangentialAccelVar = 0.0f;
  float _radialAccel = 0.0f;
  float _radialAccelVar = 0.0f;
  bool _rotationIsDir = false;
  float _startRadius = 0.0f;
  float _startRadiusVar = 0.0f;
  float _endRadius = 0.0f;
  float _endRadiusVar = 0.0f;
  float _rotatePerSecond = 0.0f;
  float _rotatePerSecondVar = 0.0f;

  Vec2 _sourcePosition;
  Vec2 _posVar;
  float _angle = 0.0f;
  float _angleVar = 0.0f;
  float _life = 0.0f;
  float _lifeVar = 0.0f;
  float _startSize = 0.0f;
  float _startSizeVar = 0.0f;
  float _endSize = 0.0f;
  float _endSizeVar = 0.0f;
  float _startSpin = 0.0f;
  float _startSpinVar = 0.0f;
  float _endSpin = 0.0f;
  float _endSpinVar = 0.0f;
  Color4F _startColor;
  Color4F _startColorVar;
  Color4F _endColor;
  Color4F _endColorVar;
  float _emissionRate = 0.0f;
  float _duration = DURATION_INFINITY;

  Texture2D* _texture = nullptr;
  // The part of the texture each particle shows, in texture coordinates (v down).
  Rect _texCoords{0.0f, 0.0f, 1.0f, 1.0f};
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  ParticleBatchNode* _batchNode = nullptr;
  int _atlasIndex = 0;
  uint32_t _random = 0x2545F491u;

 private:
  void initParticle(Particle* particle);
  bool loadTexture(const ValueMap& dictionary, const std::string& dirname);
  void removeWhenFinished();
};

}  // namespace gale
