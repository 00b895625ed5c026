// Moves along Bezier curves and cardinal splines: positions at the ends of the curve and of every
// segment, the curve in between, clones and reverses, additivity and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionFactory.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionPath.h"
#include "engine/base/AutoreleasePool.h"

namespace {

using gale::Vec2;

void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

gale::PointArray* points(std::initializer_list<Vec2> list) {
  gale::PointArray* array = gale::PointArray::create(list.size());
  for (const Vec2& p : list) array->addControlPoint(p);
  return array;
}

// Runs `action` on a node that starts at `from`: the positions after each step of `dts`.
std::vector<Vec2> run(gale::Action* action, Vec2 from, const std::vector<float>& dts) {
  auto* manager = new gale::ActionManager();
  auto* node = new gale::Node();
  node->setPosition(from);
  manager->addAction(action, node, false);
  std::vector<Vec2> seen;
  for (float dt : dts) {
    manager->update(dt);
    seen.push_back(node->getPosition());
  }
  manager->removeAllActions();
  node->release();
  manager->release();
  return seen;
}

std::string text(const std::vector<Vec2>& positions) {
  std::string out;
  for (const Vec2& p : positions) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s(%.4g, %.4g)", out.empty() ? "" : " ", p.x, p.y);
    out += buffer;
  }
  return out;
}

const gale::BezierConfig kCurve{Vec2(0, 100), Vec2(100, 100), Vec2(100, 0)};

TEST(BezierMoves, EndsAndMiddleOfTheCurve) {
  struct Row {
    const char* name;
    std::function<gale::Action*()> make;
    Vec2 from;
    const char* positions;  // at 0, 1/4, 1/2 and 1 of the duration
  };
  // B(t) = 3(1-t)^2 t c1 + 3(1-t) t^2 c2 + t^3 end, from the start.
  const Row rows[] = {
      {"BezierBy", [] { return gale::BezierBy::create(2, kCurve); }, Vec2(10, 20),
       "(10, 20) (25.62, 76.25) (60, 95) (110, 20)"},
      {"BezierTo", [] { return gale::BezierTo::create(2, kCurve); }, Vec2(10, 20),
       "(10, 20) (19.84, 64.69) (51.25, 77.5) (100, 0)"},
      {"BezierBy reversed", [] { return gale::BezierBy::create(2, kCurve)->reverse(); },
       Vec2(110, 20), "(110, 20) (94.38, 76.25) (60, 95) (10, 20)"},
      {"BezierTo cloned", [] { return gale::BezierTo::create(2, kCurve)->clone(); }, Vec2(0, 0),
       "(0, 0) (15.62, 56.25) (50, 75) (100, 0)"},
      {"BezierBy never initialised", [] { return gale::autoreleasedNew<gale::BezierBy>(); },
       Vec2(3, 4), "(3, 4) (3, 4) (3, 4) (3, 4)"},
      {"BezierTo never initialised", [] { return gale::autoreleasedNew<gale::BezierTo>(); },
       Vec2(3, 4), "(3, 4) (3, 4) (3, 4) (3, 4)"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(text(run(row.make(), row.from, {0, 0.5f, 0.5f, 1})), row.positions) << row.name;
  EXPECT_EQ(gale::BezierTo::create(1, kCurve)->reverse(), nullptr);
  clearPool();
}

TEST(BezierMoves, AddUpWithOtherMoves) {
  // A Bezier move and a MoveBy side by side: the node follows the sum of both.
  auto* both = gale::Spawn::createWithTwoActions(gale::BezierBy::create(1, kCurve),
                                                 gale::MoveBy::create(1, Vec2(0, -100)));
  EXPECT_EQ(text(run(both, Vec2(0, 0), {0, 0.5f, 0.5f})), "(0, 0) (50, 25) (100, -100)");
  clearPool();
}

// Every segment end of a spline is one of its points, whatever the tension, for the To and By
// forms, the Catmull-Rom ones and the reverses.
TEST(Splines, SegmentEndsAreThePoints) {
  const std::vector<std::vector<Vec2>> shapes = {
      {Vec2(5, 5), Vec2(15, -5)},
      {Vec2(0, 0), Vec2(40, 0), Vec2(40, 40)},
      {Vec2(0, 0), Vec2(40, 0), Vec2(40, 40), Vec2(0, 40), Vec2(0, 0)},
  };
  const Vec2 start(10, 20);
  for (const auto& shape : shapes) {
    const auto segments = static_cast<float>(shape.size() - 1);
    std::vector<float> dts(shape.size(), 1.0f);
    dts[0] = 0;
    for (float tension : {0.0f, 0.5f, 1.0f, -2.0f}) {
      auto make = [&] {
        gale::PointArray* array = gale::PointArray::create(shape.size());
        for (const Vec2& p : shape) array->addControlPoint(p);
        return array;
      };
      const std::vector<Vec2> to =
          run(gale::CardinalSplineTo::create(segments, make(), tension), start, dts);
      const std::vector<Vec2> by =
          run(gale::CardinalSplineBy::create(segments, make(), tension), start, dts);
      const std::vector<Vec2> back =
          run(gale::CardinalSplineTo::create(segments, make(), tension)->reverse(), start, dts);
      for (size_t i = 0; i < shape.size(); ++i) {
        EXPECT_EQ(to[i], shape[i]) << "tension " << tension << " point " << i;
        EXPECT_EQ(by[i], shape[i] + start) << "tension " << tension << " point " << i;
        EXPECT_EQ(back[i], shape[shape.size() - 1 - i]) << "tension " << tension;
      }
    }
    gale::PointArray* array = gale::PointArray::create(shape.size());
    for (const Vec2& p : shape) array->addControlPoint(p);
    const std::vector<Vec2> catmull = run(gale::CatmullRomBy::create(segments, array), start, dts);
    for (size_t i = 0; i < shape.size(); ++i) EXPECT_EQ(catmull[i], shape[i] + start);
  }
  clearPool();
}

TEST(Splines, TheCurveBetweenThePoints) {
  // Halfway through the first segment of the square: with the end point repeated before it,
  // the cardinal blend of P0, P0, P1, P2 with s = (1 - tension) / 2.
  auto square = [] {
    return points({Vec2(0, 0), Vec2(40, 0), Vec2(40, 40), Vec2(0, 40), Vec2(0, 0)});
  };
  EXPECT_EQ(text(run(gale::CardinalSplineTo::create(4, square(), 0), Vec2(), {0, 0.5f, 1})),
            "(0, 0) (20, -2.5) (45, 20)");
  EXPECT_EQ(text(run(gale::CardinalSplineTo::create(4, square(), 1), Vec2(), {0, 0.5f, 1})),
            "(0, 0) (20, 0) (40, 20)");
  // Catmull-Rom is the cardinal spline of tension 0.5.
  EXPECT_EQ(text(run(gale::CatmullRomTo::create(4, square()), Vec2(), {0, 0.5f, 1})),
            text(run(gale::CardinalSplineTo::create(4, square(), 0.5f), Vec2(), {0, 0.5f, 1})));
  EXPECT_EQ(text(run(gale::CatmullRomTo::create(4, square()), Vec2(), {0, 0.5f, 1})),
            "(0, 0) (20, -1.25) (42.5, 20)");
  // A single point holds the node there.
  EXPECT_EQ(
      text(run(gale::CardinalSplineTo::create(2, points({Vec2(5, 6)}), 0), Vec2(1, 1), {0, 1, 1})),
      "(5, 6) (5, 6) (5, 6)");
  clearPool();
}

TEST(Splines, ClonesAndReversesKeepTheirClass) {
  struct Row {
    gale::CardinalSplineTo* action;
    const std::type_info& type;
  };
  const Row rows[] = {
      {gale::CardinalSplineTo::create(1, points({Vec2(0, 0), Vec2(1, 1)}), 0.2f),
       typeid(gale::CardinalSplineTo)},
      {gale::CardinalSplineBy::create(1, points({Vec2(0, 0), Vec2(1, 1)}), 0.2f),
       typeid(gale::CardinalSplineBy)},
      {gale::CatmullRomTo::create(1, points({Vec2(0, 0), Vec2(1, 1)})), typeid(gale::CatmullRomTo)},
      {gale::CatmullRomBy::create(1, points({Vec2(0, 0), Vec2(1, 1)})), typeid(gale::CatmullRomBy)},
  };
  for (const Row& row : rows) {
    gale::CardinalSplineTo* copy = row.action->clone();
    gale::CardinalSplineTo* reversed = row.action->reverse();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(typeid(*copy), row.type);
    EXPECT_EQ(typeid(*reversed), row.type);
    EXPECT_EQ(copy->getTension(), row.action->getTension());
    EXPECT_NE(copy->getPoints(), row.action->getPoints());  // its own copy of the points
    EXPECT_EQ(copy->getPoints()->getControlPoints(), row.action->getPoints()->getControlPoints());
  }
  // The By form's reverse retraces the path from where the original ended.
  auto* by = gale::CardinalSplineBy::create(2, points({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)}), 0);
  EXPECT_EQ(text(run(by->reverse(), Vec2(110, 110), {0, 1, 1})),
            "(110, 110) (110, 100) (100, 100)");
  clearPool();
}

TEST(Splines, MovesByOthersAreKept) {
  // Another action moving the node meanwhile: the spline adds its progress to that.
  auto* both = gale::Spawn::createWithTwoActions(
      gale::CatmullRomTo::create(2, points({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)})),
      gale::MoveBy::create(2, Vec2(100, 0)));
  EXPECT_EQ(text(run(both, Vec2(0, 0), {0, 1, 1})), "(0, 0) (60, 0) (110, 10)");
  // updatePosition puts the node at a point (the By form: from its start) without counting as
  // a move by someone else.
  auto* manager = new gale::ActionManager();
  auto* node = new gale::Node();
  node->setPosition(5, 5);
  auto* by = gale::CardinalSplineBy::create(2, points({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)}), 0);
  manager->addAction(by, node, false);
  manager->update(0);
  by->updatePosition(Vec2(50, 50));
  EXPECT_EQ(node->getPosition(), Vec2(55, 55));
  manager->update(2);
  EXPECT_EQ(node->getPosition(), Vec2(15, 15));
  manager->removeAllActions();
  node->release();
  manager->release();
  clearPool();
}

TEST(Splines, BadInput) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(gale::CardinalSplineTo::create(1, nullptr, 0), nullptr);
  EXPECT_EQ(gale::CardinalSplineBy::create(1, gale::PointArray::create(0), 0), nullptr);
  EXPECT_EQ(gale::CatmullRomTo::create(1, gale::PointArray::create(4)), nullptr);
  gale::CardinalSplineTo spline;
  EXPECT_FALSE(spline.initWithDuration(1, nullptr, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CardinalSplineTo::initWithDuration: the spline has no points\n"
            "CardinalSplineTo::initWithDuration: the spline has no points\n"
            "CardinalSplineTo::initWithDuration: the spline has no points\n"
            "CardinalSplineTo::initWithDuration: the spline has no points\n");
  // Never initialised: moves nothing, is done after its first step; no clone of points, no
  // reverse.
  auto* bare = new gale::CatmullRomBy();
  EXPECT_EQ(text(run(bare, Vec2(7, 8), {0, 1})), "(7, 8) (7, 8)");
  EXPECT_TRUE(bare->isDone());
  gale::CardinalSplineTo* copy = bare->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(gale::CatmullRomBy));
  EXPECT_EQ(copy->getPoints(), nullptr);
  EXPECT_EQ(bare->reverse(), nullptr);
  bare->release();
  // The point array holds indices inside itself.
  gale::PointArray* array = points({Vec2(1, 2), Vec2(3, 4)});
  EXPECT_EQ(array->getControlPointAtIndex(-5), Vec2(1, 2));
  EXPECT_EQ(array->getControlPointAtIndex(9), Vec2(3, 4));
  EXPECT_EQ(gale::PointArray::create(0)->getControlPointAtIndex(0), Vec2::ZERO);
  EXPECT_EQ(array->reverse()->getControlPoints(), (std::vector<Vec2>{Vec2(3, 4), Vec2(1, 2)}));
  clearPool();
}

}  // namespace
