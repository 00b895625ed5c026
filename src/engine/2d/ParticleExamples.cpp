/*
 * Holds the settings of eleven ready-made particle effects. Each configure is called by the
 * preset's initWithTotalParticles once the base initialisation has succeeded, writes the emitter
 * fields and ends in finish, which sets texture, blending and emission rate. Unless a rate is
 * passed, finish divides the capacity by _life, so _life must be assigned before that call. Fields
 * that an effect leaves out keep what the base initialisation gave them.
 */
#include "engine/2d/ParticleExamples.h"

#include "engine/base/Director.h"

namespace gale {

namespace {

// Half the window's width: the spread of effects that fall over the whole window.
float halfWindowWidth() {
  const float width = Director::getInstance()->getWinSize().width;
  // A window 800 wide gives 400. A width of 0 gives 200, so the spread does not shrink to a single
  // column.
  return width > 0.0f ? width / 2.0f : 200.0f;
}

}  // namespace

void ParticleFire::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _gravity = Vec2::ZERO;
  _angle = 90.0f;
  _angleVar = 10.0f;
  _speed = 60.0f;
  _speedVar = 20.0f;
  _posVar = Vec2(40.0f, 20.0f);
  _life = 3.0f;
  _lifeVar = 0.25f;
  _startSize = 54.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.76f, 0.25f, 0.12f, 1.0f);
  // Under additive blending black adds nothing, so the flames fade out by darkening although alpha
  // stays at 1.
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  // At the default count the rate becomes 250 / 3, about 83 particles per second.
  finish(true);
}

void ParticleFireworks::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  // A particle sent straight up at 180 loses 90 per second, so it peaks after about 2 s and falls
  // for the rest of its 3.5 s.
  _gravity = Vec2(0.0f, -90.0f);
  _angle = 90.0f;
  _angleVar = 20.0f;
  _speed = 180.0f;
  _speedVar = 50.0f;
  _life = 3.5f;
  _lifeVar = 1.0f;
  _startSize = 8.0f;
  _startSizeVar = 2.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
  // 0.5 with a variance of 0.5 spans 0 to 1 in each colour channel, so sparks come in all hues.
  _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.1f);
  _endColor = Color4F(0.1f, 0.1f, 0.1f, 0.2f);
  _endColorVar = Color4F(0.1f, 0.1f, 0.1f, 0.2f);
  finish(false);
}

void ParticleSun::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _angle = 90.0f;
  // A variance of 360 covers the full circle, whatever _angle says.
  _angleVar = 360.0f;
  _speed = 20.0f;
  _speedVar = 5.0f;
  _life = 1.0f;
  _lifeVar = 0.5f;
  _startSize = 30.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.76f, 0.25f, 0.12f, 1.0f);
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  finish(true);
}

void ParticleGalaxy::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _angle = 90.0f;
  _angleVar = 360.0f;
  _speed = 60.0f;
  _speedVar = 10.0f;
  // The negative radial value pulls back towards the emitter while the tangential one pushes
  // sideways with equal strength, which bends the paths into a swirl.
  _radialAccel = -80.0f;
  _tangentialAccel = 80.0f;
  _life = 4.0f;
  _lifeVar = 1.0f;
  _startSize = 37.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.12f, 0.25f, 0.76f, 1.0f);
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  finish(true);
}

void ParticleFlower::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _angle = 90.0f;
  _angleVar = 360.0f;
  _speed = 80.0f;
  _speedVar = 10.0f;
  _radialAccel = -60.0f;
  // A quarter of the radial strength, so the inward pull dominates and the turn stays slow.
  _tangentialAccel = 15.0f;
  _life = 4.0f;
  _lifeVar = 1.0f;
  _startSize = 30.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
  _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.5f);
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  finish(true);
}

void ParticleMeteor::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  // This outweighs the launch speed quickly: after 0.1 s it has added 20 on each axis, against a
  // launch speed of about 15.
  _gravity = Vec2(-200.0f, 200.0f);
  _angle = 90.0f;
  _angleVar = 360.0f;
  _speed = 15.0f;
  _speedVar = 5.0f;
  _life = 2.0f;
  _lifeVar = 1.0f;
  _startSize = 60.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.2f, 0.4f, 0.7f, 1.0f);
  _startColorVar = Color4F(0.0f, 0.0f, 0.2f, 0.1f);
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  finish(true);
}

void ParticleSpiral::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  // Angle, speed, life and size are set without a variance here, so particles leaving one after
  // another can trace the same curve; just the colours vary.
  _angle = 90.0f;
  _speed = 150.0f;
  _radialAccel = -380.0f;
  _tangentialAccel = 45.0f;
  _life = 12.0f;
  _startSize = 20.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
  _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
  _endColor = Color4F(0.5f, 0.5f, 0.5f, 1.0f);
  _endColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
  finish(false);
}

void ParticleExplosion::configure() {
  // Used as a divisor below, so it must not be zero. With 700 particles the rate is 700 / 0.1 =
  // 7000 per second.
  _duration = 0.1f;
  _emitterMode = Mode::GRAVITY;
  _angle = 90.0f;
  _angleVar = 360.0f;
  _speed = 70.0f;
  _speedVar = 40.0f;
  _life = 5.0f;
  _lifeVar = 2.0f;
  _startSize = 15.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.7f, 0.1f, 0.2f, 1.0f);
  _startColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
  // Without additive blending a dark colour would still cover what lies behind, so the fade comes
  // from alpha reaching 0.
  _endColor = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
  _endColorVar = Color4F(0.5f, 0.5f, 0.5f, 0.0f);
  // The whole capacity within the duration.
  finish(false, static_cast<float>(_totalParticles) / _duration);
}

void ParticleSmoke::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _angle = 90.0f;
  _angleVar = 5.0f;
  _speed = 25.0f;
  _speedVar = 10.0f;
  _posVar = Vec2(20.0f, 0.0f);
  _life = 4.0f;
  _lifeVar = 1.0f;
  _startSize = 60.0f;
  _startSizeVar = 10.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.8f, 0.8f, 0.8f, 1.0f);
  _startColorVar = Color4F(0.02f, 0.02f, 0.02f, 0.0f);
  _endColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  // At the default count this gives 200 / 4 = 50 puffs per second.
  finish(false);
}

void ParticleSnow::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _gravity = Vec2(0.0f, -1.0f);
  _angle = -90.0f;
  _angleVar = 5.0f;
  _speed = 5.0f;
  _speedVar = 1.0f;
  _radialAccelVar = 1.0f;
  _tangentialAccelVar = 1.0f;
  _posVar = Vec2(halfWindowWidth(), 0.0f);
  _life = 45.0f;
  _lifeVar = 15.0f;
  _startSize = 10.0f;
  _startSizeVar = 5.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(1.0f, 1.0f, 1.0f, 1.0f);
  _startColorVar = Color4F(0.0f, 0.0f, 0.0f, 0.2f);
  _endColor = Color4F(1.0f, 1.0f, 1.0f, 0.0f);
  // A fixed rate instead of 700 / 45, about 16. Ten per second living 45 s make about 450 flakes,
  // and even at 60 s the 600 stay below the default capacity.
  finish(false, 10.0f);
}

void ParticleRain::configure() {
  _duration = DURATION_INFINITY;
  _emitterMode = Mode::GRAVITY;
  _gravity = Vec2(10.0f, -10.0f);
  _angle = -90.0f;
  _angleVar = 5.0f;
  _speed = 130.0f;
  _speedVar = 30.0f;
  _radialAccelVar = 1.0f;
  _tangentialAccelVar = 1.0f;
  _posVar = Vec2(halfWindowWidth(), 0.0f);
  _life = 4.5f;
  _startSize = 4.0f;
  _startSizeVar = 2.0f;
  _endSize = START_SIZE_EQUAL_TO_END_SIZE;
  _startColor = Color4F(0.7f, 0.8f, 1.0f, 1.0f);
  _startColorVar = Color4F(0.0f, 0.0f, 0.0f, 0.2f);
  _endColor = Color4F(0.7f, 0.8f, 1.0f, 0.5f);
  // Twenty per second living 4.5 s keep about 90 drops in the air; the derived rate would be 1000
  // / 4.5, about 222 per second.
  finish(false, 20.0f);
}

}  // namespace gale
