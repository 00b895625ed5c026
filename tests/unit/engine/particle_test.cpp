// The particle simulation of the engine, stepped by hand (no window: systems have no texture
// here, so nothing is drawn; the quads are still built in the system's own space).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/ParticleExamples.h"
#include "engine/2d/ParticleSystem.h"
#include "engine/2d/ParticleSystemQuad.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Base64.h"

namespace {

using gale::Color4F;
using gale::ParticleSystem;
using gale::ParticleSystemQuad;
using gale::Value;
using gale::ValueMap;
using gale::Vec2;

// Owns the nodes a test makes through the helpers, so a test body can create systems in a loop and
// leave them. Each is made with new and holds one reference for the fixture, which TearDown gives
// back.
class ParticleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (gale::Node* node : _owned) node->release();
    // PresetsConfigureThemselves keeps no pointers in _owned, so objects that went to the
    // autorelease pool are dropped here, before the next test starts.
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // A quad system of `total` particles that lives long, sized 4, seeded.
  ParticleSystemQuad* make(int total) {
    auto* system = new ParticleSystemQuad();
    // Recorded before it is initialised, so TearDown releases the system even when the check below
    // fails.
    _owned.push_back(system);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one returns the system.
    EXPECT_TRUE(system->initWithTotalParticles(total));
    system->setRandomSeed(7);
    // Long enough that short steps kill nothing; tests about dying set a shorter life afterwards.
    system->setLife(100.0f);
    system->setStartSize(4.0f);
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    return system;
  }
  gale::Node* node() {
    auto* n = new gale::Node();
    _owned.push_back(n);
    return n;
  }
  // The centre of live particle i's quad.
  static Vec2 center(const ParticleSystemQuad* system, size_t i) {
    // The midpoint of two opposite corners is the centre whatever the size of the quad, so callers
    // can compare positions without allowing for the size of 4.
    const auto& q = system->getQuads().at(i);
    return Vec2((q.bl.vertices.x + q.tr.vertices.x) / 2, (q.bl.vertices.y + q.tr.vertices.y) / 2);
  }

 private:
  std::vector<gale::Node*> _owned;
};

TEST_F(ParticleTest, EmissionFollowsTheRateUpToTheCapacity) {
  struct Case {
    const char* name;
    float rate;
    int total;
    std::vector<float> steps;
    unsigned expected;
    bool full;
  };
  // Expected counts are rate times elapsed time, limited by total. At 10 a second a step of 0.05
  // is worth half a particle, so four steps give 2 only if the remainder is kept between updates;
  // rounding each step down would give 0. A rate of 1e30 for one second is finite but far beyond
  // an integer, and still gives 7. With a step of 1e30 the product passes the largest float, about
  // 3.4e38, and the system is expected to stay empty.
  const Case cases[] = {
      {"ten a second", 10, 50, {1.0f}, 10, false},
      {"fractions carry over", 10, 50, {0.05f, 0.05f, 0.05f, 0.05f}, 2, false},
      {"capped by the capacity", 10, 5, {1.0f, 1.0f}, 5, true},
      {"no rate, no particles", 0, 5, {1.0f}, 0, false},
      {"a huge rate adds at most the capacity", 1e30f, 7, {1.0f}, 7, true},
      {"a rate that overflows", 1e30f, 7, {1e30f}, 0, false},
  };
  for (const Case& c : cases) {
    ParticleSystemQuad* system = make(c.total);
    system->setEmissionRate(c.rate);
    for (float dt : c.steps) system->update(dt);
    EXPECT_EQ(system->getParticleCount(), c.expected) << c.name;
    EXPECT_EQ(system->isFull(), c.full) << c.name;
    // The quad list follows the live count, not the capacity.
    EXPECT_EQ(system->getQuads().size(), c.expected) << c.name;
  }
}

TEST_F(ParticleTest, DurationStopPauseAndStoredSettersSteerEmission) {
  ParticleSystemQuad* system = make(100);
  system->setEmissionRate(10);
  // Lies between the fourth and fifth step of 0.1, so rounding in the summed time cannot change
  // which step ends emission.
  system->setDuration(0.45f);
  for (int i = 0; i < 10; ++i) system->update(0.1f);
  // Emission ran for the duration (5 steps, 5 particles), then stopped.
  EXPECT_EQ(system->getParticleCount(), 5u);
  EXPECT_FALSE(system->isActive());

  system->setDuration(ParticleSystem::DURATION_INFINITY);
  // Emission has ended by now, so a new duration alone is not relied on: the reset empties the
  // system and lets the next update emit again.
  system->resetSystem();
  EXPECT_EQ(system->getParticleCount(), 0u);
  system->update(0.5f);
  // The half second before the pause gave 5 particles. The paused second would have been worth 10
  // more, and it must not be made up after resuming either: the later count of 15 is these 5 plus
  // half a second at 20.
  system->pauseEmissions();
  system->update(1.0f);
  EXPECT_EQ(system->getParticleCount(), 5u);
  EXPECT_TRUE(system->isPaused());
  system->resumeEmissions();
  // Stored properties change only their value: emission goes on, nothing is reset.
  system->setLife(50);
  system->setEmissionRate(20);
  system->setAngle(12);
  system->setStartColor(Color4F(1, 0, 0, 1));
  EXPECT_EQ(system->getParticleCount(), 5u);
  EXPECT_TRUE(system->isActive());
  system->update(0.5f);
  EXPECT_EQ(system->getParticleCount(), 15u);
  // Stopping ends emission but leaves the 15 live particles to run out their own lives.
  system->stopSystem();
  system->update(1.0f);
  EXPECT_EQ(system->getParticleCount(), 15u);
  EXPECT_FALSE(system->isActive());
}

TEST_F(ParticleTest, ParticlesDieAtTheEndOfTheirLifeAndAtOnceWhenItIsNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float life;
    float lifeVar;
    unsigned afterHalf;
    unsigned afterOneAndAHalf;
  };
  // Adding always succeeds, and the life is judged in the next update: a particle with 1 second
  // left survives the step of 0.5 and is gone after 1.5 in total. A NaN or infinite life, a NaN
  // variance or a negative life must all end in the first update, as such a particle might
  // otherwise hold its slot for good.
  const Case cases[] = {{1.0f, 0.0f, 3, 0}, {2.0f, 0.0f, 3, 3}, {nan, 0.0f, 0, 0},
                        {inf, 0.0f, 0, 0},  {1.0f, nan, 0, 0},  {-4.0f, 0.0f, 0, 0}};
  for (const Case& c : cases) {
    ParticleSystemQuad* system = make(10);
    system->setLife(c.life);
    system->setLifeVar(c.lifeVar);
    // Makes the movement meaningless on purpose: the counts must depend on life alone, so the row
    // with a life of 2 still keeps its 3 particles.
    system->setSpeed(nan);
    // No emission rate is set here, so the expected counts also rely on a fresh system emitting
    // nothing by itself.
    system->addParticles(3);
    EXPECT_EQ(system->getParticleCount(), 3u);
    system->update(0.5f);
    EXPECT_EQ(system->getParticleCount(), c.afterHalf) << c.life << " " << c.lifeVar;
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), c.afterOneAndAHalf) << c.life << " " << c.lifeVar;
  }
}

TEST_F(ParticleTest, GravityAndRadiusModesMoveParticles) {
  ParticleSystemQuad* gravity = make(1);
  gravity->setSpeed(10);
  gravity->setAngle(0);
  gravity->setGravity(Vec2(0, -10));
  gravity->addParticles(1);
  gravity->update(1.0f);
  // Velocity (10, 0) plus gravity for one second, then one second of movement.
  EXPECT_NEAR(center(gravity, 0).x, 10.0f, 1e-4);
  // Shows the order within a step: velocity first becomes (10, -10), then moves the particle.
  // Moving first would leave y at 0.
  EXPECT_NEAR(center(gravity, 0).y, -10.0f, 1e-4);
  const auto& q = gravity->getQuads()[0];
  EXPECT_NEAR(q.tr.vertices.x - q.bl.vertices.x, 4.0f, 1e-4);

  ParticleSystemQuad* radius = make(1);
  radius->setEmitterMode(ParticleSystem::Mode::RADIUS);
  // The radius runs from start to end over the life, so 0.5 of 1 second gives 10 + (20 - 10) * 0.5
  // = 15. With the life of 100 from make it would barely reach 10.05.
  radius->setLife(1.0f);
  radius->setStartRadius(10);
  radius->setEndRadius(20);
  radius->setRotatePerSecond(90);
  radius->addParticles(1);
  radius->update(0.5f);
  // Half a second at 90 degrees a second: 45 degrees, radius half way to 20.
  const float r = 15.0f, a = 3.14159265f / 4;
  // The offset from the emitter is the negated polar vector, so both coordinates come out near
  // -10.61.
  EXPECT_NEAR(center(radius, 0).x, -std::cos(a) * r, 1e-3);
  EXPECT_NEAR(center(radius, 0).y, -std::sin(a) * r, 1e-3);
  // Mode-specific values stay in the other mode.
  radius->setEmitterMode(ParticleSystem::Mode::GRAVITY);
  EXPECT_EQ(radius->getStartRadius(), 10.0f);
  // The setter stores a value outside the enumeration as it is, so update has to cope with it.
  radius->setEmitterMode(static_cast<ParticleSystem::Mode>(7));
  EXPECT_EQ(static_cast<int>(radius->getEmitterMode()), 7);
  radius->update(0.1f);  // an unknown mode moves particles as gravity does
}

TEST_F(ParticleTest, PositionTypesDecideWhereLiveParticlesStayWhenTheEmitterMoves) {
  struct Case {
    ParticleSystem::PositionType type;
    float parentMoved;  // x of the drawn particle after the parent moved 5
    float systemMoved;  // after the system itself then moved 3
  };
  // Quads are in the system's own space, so a particle that stays put in the world appears to move
  // backwards. FREE ignores both moves: -5, then -5 - 3 = -8. RELATIVE travels with the parent but
  // not with the system's own move, giving 0 and -3. GROUPED travels with both.
  const Case cases[] = {{ParticleSystem::PositionType::FREE, -5.0f, -8.0f},
                        {ParticleSystem::PositionType::RELATIVE, 0.0f, -3.0f},
                        {ParticleSystem::PositionType::GROUPED, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    gale::Node* parent = node();
    ParticleSystemQuad* system = make(1);
    parent->addChild(system);
    system->setPositionType(c.type);
    system->addParticles(1);
    system->updateWithNoTime();
    EXPECT_NEAR(center(system, 0).x, 0.0f, 1e-4);
    parent->setPosition(Vec2(5, 0));
    // Moving a node does not by itself refresh the quads read by center; this rebuilds them
    // without ageing or moving the particle.
    system->updateWithNoTime();
    EXPECT_NEAR(center(system, 0).x, c.parentMoved, 1e-4) << static_cast<int>(c.type);
    system->setPosition(Vec2(3, 0));
    system->updateWithNoTime();
    EXPECT_NEAR(center(system, 0).x, c.systemMoved, 1e-4) << static_cast<int>(c.type);
  }
}

TEST_F(ParticleTest, CountsAreCheckedAndCapacityGrows) {
  // Not made through make, which expects initialisation to succeed. The same object is tried again
  // after each refusal, so a refused count must leave it fit for a later init.
  auto* bare = new ParticleSystemQuad();
  for (int refused : {-1, ParticleSystem::kMaxParticles + 1, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(bare->initWithTotalParticles(refused)) << refused;
  }
  EXPECT_TRUE(bare->initWithTotalParticles(0));
  bare->addParticles(5);
  EXPECT_EQ(bare->getParticleCount(), 0u);
  bare->release();

  ParticleSystemQuad* system = make(10);
  system->addParticles(1000000000);
  EXPECT_EQ(system->getParticleCount(), 10u);
  system->setTotalParticles(200);  // beyond the room allocated: it grows
  system->addParticles(1000000000);
  EXPECT_EQ(system->getParticleCount(), 200u);
  // Shrinking drops the surplus particles and their quads at once, without waiting for an update.
  system->setTotalParticles(5);
  EXPECT_EQ(system->getParticleCount(), 5u);
  EXPECT_EQ(system->getQuads().size(), 5u);
  // Refused totals leave the previous one, 5, in place.
  system->setTotalParticles(-3);
  system->setTotalParticles(ParticleSystem::kMaxParticles + 1);
  EXPECT_EQ(system->getTotalParticles(), 5);
  system->addParticles(-4);
  EXPECT_EQ(system->getParticleCount(), 5u);
}

TEST_F(ParticleTest, TheSeedFixesTheRandomNumbers) {
  auto run = [this](uint32_t seed) {
    ParticleSystemQuad* system = make(20);
    // Replaces the seed from make, and must come before addParticles, where the new particles take
    // their random values.
    system->setRandomSeed(seed);
    system->setSpeed(50);
    system->setSpeedVar(40);
    system->setAngleVar(180);
    system->setStartSizeVar(3);
    system->addParticles(20);
    system->update(0.25f);
    std::vector<float> xs;
    for (size_t i = 0; i < 20; ++i) xs.push_back(center(system, i).x);
    return xs;
  };
  // Exact comparison of floats is fine here, since both runs perform the same operations on the
  // same numbers.
  EXPECT_EQ(run(3), run(3));
  EXPECT_NE(run(3), run(4));
}

TEST_F(ParticleTest, AFinishedSystemRemovesItselfWhenAskedTo) {
  for (bool autoRemove : {false, true}) {
    gale::Node* parent = node();
    ParticleSystemQuad* system = make(10);
    parent->addChild(system);
    system->setLife(0.5f);
    system->setEmissionRate(10);
    system->setDuration(0.3f);
    system->setAutoRemoveOnFinish(autoRemove);
    // Half a second passes the duration of 0.3, while the particles emitted last have not yet
    // lived their 0.5 seconds.
    for (int i = 0; i < 5; ++i) system->update(0.1f);
    // Stopped but not empty: it stays either way.
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(system->getParent(), parent);
    // One more second outlasts every particle. With autoRemove the parent lets go of the system
    // partway through this loop, and the fixture's own reference keeps it valid for the remaining
    // updates and checks.
    for (int i = 0; i < 10; ++i) system->update(0.1f);
    EXPECT_EQ(system->getParticleCount(), 0u);
    EXPECT_EQ(system->getParent() == parent, !autoRemove) << autoRemove;
  }
}

TEST_F(ParticleTest, DictionariesUseTheParticleFileKeys) {
  // Integers, doubles and a string are mixed on purpose, as numbers must be converted whatever
  // type they are stored in. Keys left out are tested too: green and blue fall back to 1, the end
  // colour to the start colour, and the missing coordinates to 0.
  ValueMap map;
  map["maxParticles"] = Value(40);
  map["particleLifespan"] = Value(2.0);
  map["particleLifespanVariance"] = Value("0.5");
  map["angle"] = Value(270);
  map["emitterType"] = Value(1);
  map["maxRadius"] = Value(30);
  map["minRadius"] = Value(5);
  map["rotatePerSecond"] = Value(-45);
  map["startColorRed"] = Value(0.25);
  map["startColorAlpha"] = Value(1);
  map["finishParticleSize"] = Value(-1);
  map["sourcePositionx"] = Value(12);
  map["sourcePositionVariancey"] = Value(3);
  map["positionType"] = Value(2);
  map["duration"] = Value(-1);
  map["blendFuncSource"] = Value(770);
  map["blendFuncDestination"] = Value(1);
  auto* system = new ParticleSystemQuad();
  ASSERT_TRUE(system->initWithDictionary(map));
  EXPECT_EQ(system->getTotalParticles(), 40);
  EXPECT_EQ(system->getLife(), 2.0f);
  EXPECT_EQ(system->getLifeVar(), 0.5f);
  EXPECT_EQ(system->getEmissionRate(), 20.0f);  // maxParticles / particleLifespan
  EXPECT_EQ(system->getAngle(), 270.0f);
  EXPECT_EQ(system->getEmitterMode(), ParticleSystem::Mode::RADIUS);
  // In this format maxRadius is where particles start and minRadius where they end.
  EXPECT_EQ(system->getStartRadius(), 30.0f);
  EXPECT_EQ(system->getEndRadius(), 5.0f);
  EXPECT_EQ(system->getRotatePerSecond(), -45.0f);
  EXPECT_EQ(system->getStartColor(), Color4F(0.25f, 1, 1, 1));
  EXPECT_EQ(system->getEndColor(), system->getStartColor());
  EXPECT_EQ(system->getEndSize(), ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
  EXPECT_EQ(system->getPosition(), Vec2(12, 0));
  EXPECT_EQ(system->getPosVar(), Vec2(0, 3));
  EXPECT_EQ(system->getPositionType(), ParticleSystem::PositionType::GROUPED);
  EXPECT_EQ(system->getDuration(), ParticleSystem::DURATION_INFINITY);
  EXPECT_EQ(system->getBlendFunc().src, 770u);
  EXPECT_EQ(system->getBlendFunc().dst, 1u);
  EXPECT_TRUE(system->isActive());

  // Without a count, or with one out of range, nothing is made.
  for (const Value& count : {Value(), Value(-1), Value(100001), Value(1e300)}) {
    ValueMap bad;
    if (!count.isNull()) bad["maxParticles"] = count;
    EXPECT_FALSE(system->initWithDictionary(bad)) << count.asString();
  }
  system->release();
}

TEST_F(ParticleTest, PresetsConfigureThemselves) {
  auto* explosion = gale::ParticleExplosion::create();
  ASSERT_NE(explosion, nullptr);
  EXPECT_EQ(explosion->getTotalParticles(), 700);
  EXPECT_EQ(explosion->getDuration(), 0.1f);
  explosion->setRandomSeed(1);
  // Twelve steps make 0.2 seconds, twice the duration. Filling 700 places in 0.1 seconds takes
  // 7000 a second, about 117 a step.
  for (int i = 0; i < 12; ++i) explosion->update(1.0f / 60);
  // One burst: the whole capacity within the duration, then the emitter stops.
  EXPECT_EQ(explosion->getParticleCount(), 700u);
  EXPECT_FALSE(explosion->isActive());

  auto* rain = gale::ParticleRain::createWithTotalParticles(30);
  ASSERT_NE(rain, nullptr);
  EXPECT_EQ(rain->getTotalParticles(), 30);
  EXPECT_EQ(rain->getDuration(), ParticleSystem::DURATION_INFINITY);
  // A count the initialiser refuses yields a null pointer, not a half-made system.
  EXPECT_EQ(gale::ParticleFire::createWithTotalParticles(-1), nullptr);
  EXPECT_EQ(gale::ParticleSnow::create()->getTotalParticles(), 700);
}

TEST(Base64Test, DecodesStrictlyAndSkipsWhiteSpace) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  // Seven characters carry 42 bits, enough for the 5 bytes, so missing padding is accepted. A lone
  // character has 6 bits, less than one byte, and fails. Data after the padding, surplus padding
  // and characters outside the alphabet fail as well.
  const Case cases[] = {
      {"aGVsbG8=", true, "hello"},
      {"aGVs\n bG8=\r\n", true, "hello"},
      {"aGVsbG8", true, "hello"},
      {"", true, ""},
      {"aGVs*G8=", false, ""},
      {"aGVsbG8=x", false, ""},
      {"a", false, ""},
      {"aGVsbG8====", false, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that the output is replaced on success and emptied on failure,
    // with no partial bytes left.
    std::string out = "stale";
    EXPECT_EQ(gale::base64DecodeStrict(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

}  // namespace
