// Motion streaks without drawing: when points are added, how they fade and go, and the settings
// that keep a streak empty.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/2d/MotionStreak.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"

namespace {

using gale::MotionStreak;
using gale::Vec2;

class MotionStreakTest : public ::testing::Test {
 protected:
  MotionStreak* make(float fade, float minSeg, float stroke) {
    MotionStreak* streak = MotionStreak::create(fade, minSeg, stroke, gale::Color3B(255, 0, 0),
                                                static_cast<gale::Texture2D*>(nullptr));
    EXPECT_NE(streak, nullptr);
    streak->retain();
    streaks.push_back(streak);
    return streak;
  }
  void TearDown() override {
    for (MotionStreak* streak : streaks) streak->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    gale::Director::destroyInstance();
  }
  std::vector<MotionStreak*> streaks;
};

TEST_F(MotionStreakTest, APointIsAddedOnceTheHeadMovedTheMinimumSegment) {
  // Each step: where the head goes, the time that passes, the points alive afterwards.
  struct Step {
    float x;
    float dt;
    size_t points;
  } steps[] = {
      {0, 0.1f, 1},    // the first position starts the streak
      {3, 0.1f, 1},    // 3 from the last point: less than the minimum segment of 5
      {6, 0.1f, 2},    // 6 from it
      {6, 0.1f, 2},    // not moved
      {20, 0.1f, 3},   //
      {20, 0.65f, 2},  // the first point (added 1.05 s ago) has faded out after 1 s
      {20, 0.3f, 1},   // the second too; the third (0.95 s old) stays
      {20, 0.5f, 1},   // all gone; the head starts the streak again where it stands
      {40, 0.1f, 2},
  };
  MotionStreak* streak = make(1.0f, 5.0f, 4.0f);
  EXPECT_EQ(streak->getPointCount(), 0u);
  streak->update(0.1f);  // no position set yet: nothing starts
  EXPECT_EQ(streak->getPointCount(), 0u);
  EXPECT_FALSE(streak->isStartingPositionInitialized());
  int i = 0;
  for (const Step& step : steps) {
    streak->setPosition(Vec2(step.x, 0));
    streak->update(step.dt);
    EXPECT_EQ(streak->getPointCount(), step.points) << "step " << i;
    ++i;
  }
  streak->reset();
  EXPECT_EQ(streak->getPointCount(), 0u);
}

TEST_F(MotionStreakTest, NoFadeTimeKeepsNoPointsAndBadNumbersAreRefused) {
  MotionStreak* faded = make(0.0f, 1.0f, 4.0f);
  for (float x : {0.0f, 10.0f, 20.0f}) {
    faded->setPosition(Vec2(x, 0));
    faded->update(0.1f);
  }
  EXPECT_EQ(faded->getPointCount(), 0u);
  EXPECT_EQ(
      MotionStreak::create(NAN, 1, 1, gale::Color3B(), static_cast<gale::Texture2D*>(nullptr)),
      nullptr);
  MotionStreak* streak = make(1.0f, 1.0f, 4.0f);
  streak->setStroke(INFINITY);
  streak->setFadeTime(NAN);
  EXPECT_EQ(streak->getStroke(), 4.0f);
  EXPECT_EQ(streak->getFadeTime(), 1.0f);
  streak->setPosition(Vec2(0, 0));
  streak->update(0.1f);
  streak->setPosition(Vec2(10, 0));
  streak->update(NAN);  // a broken clock step drops nothing and adds nothing
  EXPECT_EQ(streak->getPointCount(), 1u);
}

}  // namespace
