// The easing actions: every curve against the table the game folders use
// (tests/games/actions_ease/curves.js), their clones and mirrors, and what they do with bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionFactory.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"

namespace {

using gale::ActionEase;
using gale::ActionInterval;

// Wraps a Recorder in each ease, runs it through a real ActionManager and reads back the time the
// Recorder was handed. The table reader supplies expected values, makers() turns a class name and
// a parameter list into an ease, and easedAt plays one ease up to a given time. The tests combine
// these to check values, exact ends, clones, mirrors and bad input. Eases and recorders made by
// create belong to the autorelease pool, so pointers to them must not be used after clearPool. The
// count of non-finite times is shared by all recorders and has to be reset before a test relies on
// it.
void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

// An inner action that records the time it is given.
class Recorder : public ActionInterval {
 public:
  static Recorder* create(float duration) { return gale::createWithDuration<Recorder>(duration); }
  // A clone takes over the duration only; its record starts empty. The reverse is the same plain
  // recorder, because the tests look at the time passed in and not at any effect.
  Recorder* clone() const override { return create(_duration); }
  Recorder* reverse() const override { return create(_duration); }
  void update(float time) override {
    last = time;
    ++updates;
    if (!std::isfinite(time)) ++nonFinite;
  }
  // NaN fails both EXPECT_EQ and EXPECT_NEAR, so an inner action that was never updated cannot
  // pass for one that received the right time.
  float last = std::nanf("");
  int updates = 0;
  static inline int nonFinite = 0;  // times that were not finite numbers, over all recorders
};

// One row of the table: a class, its parameters, and eased times.
struct CurveRow {
  std::string name;
  std::vector<float> parameters;
  // Each pair is a time and the eased time expected for it.
  std::vector<std::pair<float, double>> points;
};

// Lines that do not have the form of a row are skipped silently, and a file that cannot be opened
// gives an empty list, so a caller that needs the rows has to check how many came back.
std::vector<CurveRow> readCurveTable() {
  std::ifstream in(VELQUIST_SOURCE_DIR "/tests/games/actions_ease/curves.js");
  std::vector<CurveRow> rows;
  // The whole line must match, so a row stands on one line without indentation. In ["EaseIn", [2],
  // [0.5, 0.25]], the groups are EaseIn, then 2, then [0.5, 0.25], which the two patterns below
  // split into numbers and pairs.
  static const std::regex row(R"re(^\["(\w+)", \[([^\]]*)\], (.*)\],$)re");
  static const std::regex number(R"(-?[\d.]+(e-?\d+)?)");
  static const std::regex pair(R"(\[(-?[\d.e-]+), (-?[\d.e-]+)\])");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    CurveRow r{m[1], {}, {}};
    // The regex iterators point into the string they walk, so the group is copied to a named
    // string that outlives the loop.
    const std::string parameters = m[2];
    for (std::sregex_iterator it(parameters.begin(), parameters.end(), number), end; it != end;
         ++it)
      r.parameters.push_back(std::stof(it->str()));
    const std::string points = m[3];
    for (std::sregex_iterator it(points.begin(), points.end(), pair), end; it != end; ++it)
      r.points.emplace_back(std::stof((*it)[1]), std::stod((*it)[2]));
    rows.push_back(r);
  }
  return rows;
}

using Maker = std::function<ActionEase*(ActionInterval*, const std::vector<float>&)>;

// Accepts the parameter list only to fit the Maker signature and ignores it.
template <typename T>
Maker plain() {
  return [](ActionInterval* inner, const std::vector<float>&) { return T::create(inner); };
}
// The rate is required: at() throws if the list is empty, rather than reading past its end.
template <typename T>
Maker withRate() {
  return
      [](ActionInterval* inner, const std::vector<float>& p) { return T::create(inner, p.at(0)); };
}
// An empty list selects the create overload without a period, so the class's own default is tested
// too.
template <typename T>
Maker withPeriod() {
  return [](ActionInterval* inner, const std::vector<float>& p) {
    return p.empty() ? T::create(inner) : T::create(inner, p[0]);
  };
}

// Built once, on first use. A class added here also needs a row in the curve table, since the
// table test compares the number of names covered with the size of this map.
const std::map<std::string, Maker>& makers() {
  static const std::map<std::string, Maker> table = {
      {"EaseRateAction",
       [](ActionInterval* inner, const std::vector<float>& p) {
         return gale::EaseRateAction::create(inner, p.at(0));
       }},
      {"EaseIn", withRate<gale::EaseIn>()},
      {"EaseOut", withRate<gale::EaseOut>()},
      {"EaseInOut", withRate<gale::EaseInOut>()},
      {"EaseElasticIn", withPeriod<gale::EaseElasticIn>()},
      {"EaseElasticOut", withPeriod<gale::EaseElasticOut>()},
      {"EaseElasticInOut", withPeriod<gale::EaseElasticInOut>()},
      {"EaseBezierAction",
       [](ActionInterval* inner, const std::vector<float>& p) {
         gale::EaseBezierAction* ease = gale::EaseBezierAction::create(inner);
         // Only a list of exactly four numbers is applied; with any other length the ease stays as
         // create made it.
         if (p.size() == 4) ease->setBezierParamer(p[0], p[1], p[2], p[3]);
         return ease;
       }},
      {"EaseBounceIn", plain<gale::EaseBounceIn>()},
      {"EaseBounceOut", plain<gale::EaseBounceOut>()},
      {"EaseBounceInOut", plain<gale::EaseBounceInOut>()},
      {"EaseExponentialIn", plain<gale::EaseExponentialIn>()},
      {"EaseExponentialOut", plain<gale::EaseExponentialOut>()},
      {"EaseExponentialInOut", plain<gale::EaseExponentialInOut>()},
      {"EaseSineIn", plain<gale::EaseSineIn>()},
      {"EaseSineOut", plain<gale::EaseSineOut>()},
      {"EaseSineInOut", plain<gale::EaseSineInOut>()},
      {"EaseBackIn", plain<gale::EaseBackIn>()},
      {"EaseBackOut", plain<gale::EaseBackOut>()},
      {"EaseBackInOut", plain<gale::EaseBackInOut>()},
      {"EaseQuadraticActionIn", plain<gale::EaseQuadraticActionIn>()},
      {"EaseQuadraticActionOut", plain<gale::EaseQuadraticActionOut>()},
      {"EaseQuadraticActionInOut", plain<gale::EaseQuadraticActionInOut>()},
      {"EaseCubicActionIn", plain<gale::EaseCubicActionIn>()},
      {"EaseCubicActionOut", plain<gale::EaseCubicActionOut>()},
      {"EaseCubicActionInOut", plain<gale::EaseCubicActionInOut>()},
      {"EaseQuarticActionIn", plain<gale::EaseQuarticActionIn>()},
      {"EaseQuarticActionOut", plain<gale::EaseQuarticActionOut>()},
      {"EaseQuarticActionInOut", plain<gale::EaseQuarticActionInOut>()},
      {"EaseQuinticActionIn", plain<gale::EaseQuinticActionIn>()},
      {"EaseQuinticActionOut", plain<gale::EaseQuinticActionOut>()},
      {"EaseQuinticActionInOut", plain<gale::EaseQuinticActionInOut>()},
      {"EaseCircleActionIn", plain<gale::EaseCircleActionIn>()},
      {"EaseCircleActionOut", plain<gale::EaseCircleActionOut>()},
      {"EaseCircleActionInOut", plain<gale::EaseCircleActionInOut>()},
  };
  return table;
}

// The time the ease hands its (recording) inner action at `time`, run by a manager.
float easedAt(ActionEase* ease, float time) {
  auto* manager = new gale::ActionManager();
  auto* node = new gale::Node();
  manager->addAction(ease, node, false);
  // The zero step starts the action, so the next step carries the full time. As the recorders last
  // 1 second, that time is also the fraction of the duration; for time 0 the first step is enough.
  manager->update(0);
  if (time > 0) manager->update(time);
  // The cast relies on callers wrapping a Recorder directly, which clones and reverses preserve.
  const float seen = static_cast<Recorder*>(ease->getInnerAction())->last;
  // The node and the manager were made with new and are released by hand. The ease itself stays
  // valid for the caller through its pool reference.
  manager->removeAllActions();
  node->release();
  manager->release();
  return seen;
}

TEST(EaseCurves, EveryClassGivesTheTableOfEasedTimes) {
  const std::vector<CurveRow> rows = readCurveTable();
  // Without this check an unreadable or reformatted table would leave the loop with nothing to
  // test. The map in makers() has 35 entries.
  ASSERT_GE(rows.size(), 35u);
  std::map<std::string, int> covered;
  for (const CurveRow& row : rows) {
    ASSERT_TRUE(makers().count(row.name)) << row.name;
    for (const auto& [time, expected] : row.points) {
      // A new ease for every point, because easedAt plays it from the start.
      ActionEase* ease = makers().at(row.name)(Recorder::create(1), row.parameters);
      ASSERT_NE(ease, nullptr) << row.name;
      EXPECT_NEAR(easedAt(ease, time), expected, 1e-6) << row.name << " at " << time;
    }
    covered[row.name]++;
    clearPool();
  }
  // Each row's name was found in makers(), so equal sizes mean that no class lacks a row. A class
  // may have several rows with different parameters.
  EXPECT_EQ(covered.size(), makers().size());
}

// The parameters each curve is tried with: a few rates and periods, bad ones included.
std::vector<std::vector<float>> parameterSets(const std::string& name) {
  // The bad values matter at the ends: 0 to the power -1 is infinite and 0 to the power 0 is 1, so
  // a bare power formula would not start at 0.
  if (name == "EaseIn" || name == "EaseOut" || name == "EaseInOut" || name == "EaseRateAction")
    return {{2}, {0.5f}, {-1}, {0}};
  if (name.find("Elastic") != std::string::npos) return {{}, {0.45f}, {0}};
  return {{}};
}

TEST(EaseCurves, EveryCurveButTheBezierOneIsExactAtItsEnds) {
  for (const auto& [name, make] : makers()) {
    if (name == "EaseBezierAction") continue;
    for (const std::vector<float>& parameters : parameterSets(name)) {
      // Compared exactly, without a tolerance, so an ease that stops just short of 1 fails.
      EXPECT_EQ(easedAt(make(Recorder::create(1), parameters), 0), 0.0f) << name;
      EXPECT_EQ(easedAt(make(Recorder::create(1), parameters), 1), 1.0f) << name;
    }
  }
  clearPool();
}

// A clone runs the same curve; a reverse runs the mirror (1 - f(1 - t)) where the family has one.
TEST(EaseCurves, ClonesRepeatAndReversesMirrorTheCurve) {
  const float times[] = {0.1f, 0.3f, 0.5f, 0.8f};
  for (const CurveRow& row : readCurveTable()) {
    ActionEase* original = makers().at(row.name)(Recorder::create(1), row.parameters);
    gale::ActionEase* copy = original->clone();
    gale::ActionEase* reversed = original->reverse();
    ASSERT_NE(copy, nullptr) << row.name;
    ASSERT_NE(reversed, nullptr) << row.name;
    EXPECT_EQ(typeid(*copy), typeid(*original)) << row.name;
    for (float t : times) {
      // Clones are played instead of the originals, so the original, copy and reversed eases stay
      // unplayed for the next time. Playing copy->clone() also checks a clone of a clone, and the
      // same arithmetic must give the identical float.
      const float f = easedAt(original->clone(), t);
      EXPECT_EQ(easedAt(copy->clone(), t), f) << row.name;
      // The rate curves' reverse is the other rate curve of the same rate.
      if (row.name == "EaseIn" || row.name == "EaseOut") continue;
      // For the quadratic In curve at t = 0.3 the right side is 1 - 0.7 * 0.7 = 0.51, which is
      // what the Out curve gives there. The tolerance covers the rounding of 1 - t and of the
      // subtraction.
      EXPECT_NEAR(easedAt(reversed->clone(), t), 1.0f - easedAt(original->clone(), 1 - t), 2e-6)
          << row.name << " reversed at " << t;
    }
    clearPool();
  }
}

TEST(EaseCurves, ReverseClassesAndParameters) {
  struct Row {
    ActionEase* ease;
    // A reference is enough, because type_info objects live until the program ends.
    const std::type_info& reverse;
  };
  const Row rows[] = {
      {gale::EaseIn::create(Recorder::create(1), 3), typeid(gale::EaseOut)},
      {gale::EaseOut::create(Recorder::create(1), 3), typeid(gale::EaseIn)},
      {gale::EaseInOut::create(Recorder::create(1), 3), typeid(gale::EaseInOut)},
      {gale::EaseRateAction::create(Recorder::create(1), 3), typeid(gale::EaseRateAction)},
      {gale::EaseElasticIn::create(Recorder::create(1), 0.7f), typeid(gale::EaseElasticOut)},
      {gale::EaseElasticInOut::create(Recorder::create(1), 0.7f), typeid(gale::EaseElasticInOut)},
      {gale::EaseBounceOut::create(Recorder::create(1)), typeid(gale::EaseBounceIn)},
      {gale::EaseBackIn::create(Recorder::create(1)), typeid(gale::EaseBackOut)},
      {gale::EaseExponentialOut::create(Recorder::create(1)), typeid(gale::EaseExponentialIn)},
      {gale::EaseCircleActionInOut::create(Recorder::create(1)),
       typeid(gale::EaseCircleActionInOut)},
      {gale::EaseBezierAction::create(Recorder::create(1)), typeid(gale::EaseBezierAction)},
      {gale::ActionEase::create(Recorder::create(1)), typeid(gale::ActionEase)},
  };
  for (const Row& row : rows) {
    gale::ActionEase* reversed = row.ease->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(typeid(*reversed), row.reverse) << typeid(*row.ease).name();
    // The casts pick out the families that carry a parameter. Every rate row uses 3 and every
    // elastic row 0.7, so one constant serves each check.
    if (auto* rate = dynamic_cast<gale::EaseRateAction*>(reversed)) {
      EXPECT_EQ(rate->getRate(), 3);
    }
    if (auto* elastic = dynamic_cast<gale::EaseElastic*>(reversed)) {
      EXPECT_FLOAT_EQ(elastic->getPeriod(), 0.7f);
    }
  }
  clearPool();
}

TEST(EaseBadInput, NullInnerActionsAndBareEases) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(gale::EaseSineIn::create(nullptr), nullptr);
  EXPECT_EQ(gale::EaseIn::create(nullptr, 2), nullptr);
  EXPECT_EQ(gale::EaseElasticOut::create(nullptr), nullptr);
  EXPECT_EQ(gale::EaseElasticOut::create(nullptr, 0.5f), nullptr);
  EXPECT_EQ(gale::EaseRateAction::create(nullptr, 2), nullptr);
  gale::EaseElasticIn elastic;
  // The refused call must not store its period: 0.3, the default, remains instead of 0.8.
  EXPECT_FALSE(elastic.initWithAction(nullptr, 0.8f));
  EXPECT_FLOAT_EQ(elastic.getPeriod(), 0.3f);
  // An ease that would contain itself.
  auto* outer = gale::EaseSineIn::create(Recorder::create(1));
  auto* inner = gale::EaseSineOut::create(outer);
  // The inner ease already holds the outer one, so accepting it would close a loop in which each
  // update calls the other without end.
  EXPECT_FALSE(outer->initWithAction(inner));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ActionEase::initWithAction: the action is null"), std::string::npos);
  EXPECT_NE(log.find("ActionEase::initWithAction: an action cannot run inside itself"),
            std::string::npos);

  // Defaults of an ease made without arguments.
  EXPECT_EQ(gale::EaseIn().getRate(), 1.0f);
  EXPECT_FLOAT_EQ(gale::EaseElasticInOut().getPeriod(), 0.3f);

  // Never initialised: done after its first step, having changed nothing; clone and reverse.
  auto* manager = new gale::ActionManager();
  auto* node = new gale::Node();
  // Made with new, so the test holds its own reference and can still clone and reverse the ease
  // after the manager is gone.
  auto* bare = new gale::EaseBackOut();
  manager->addAction(bare, node, false);
  manager->update(0.5f);
  EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
  EXPECT_EQ(node->getPosition(), gale::Vec2::ZERO);
  node->release();
  manager->release();
  gale::ActionEase* copy = bare->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(gale::EaseBackOut));
  EXPECT_EQ(copy->getInnerAction(), nullptr);
  // There is no inner action to reverse, so the result is null, whereas clone still gives an empty
  // ease of the same class.
  EXPECT_EQ(bare->reverse(), nullptr);
  bare->release();
  clearPool();
}

TEST(EaseBadInput, ParametersThatGiveNoNumberNeverReachTheInnerAction) {
  // A period of 0, a NaN rate or a negative one: the inner action never sees a time that is
  // not a finite number.
  Recorder::nonFinite = 0;
  // Shows that the inner actions did run: the count of non-finite times would also be 0 if no ease
  // had ever passed anything on.
  int updates = 0;
  for (const auto& [name, make] : makers()) {
    // Every list has one value, which satisfies the makers that require a rate; elastic eases take
    // it as their period and the plain ones ignore it.
    for (const std::vector<float>& parameters :
         {std::vector<float>{0}, std::vector<float>{std::nanf("")}, std::vector<float>{-3},
          std::vector<float>{INFINITY}}) {
      // One value would leave the Bezier ease unchanged, so it gets its own case with four
      // parameters below.
      if (name == "EaseBezierAction") continue;
      for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        ActionEase* ease = make(Recorder::create(1), parameters);
        easedAt(ease, t);
        updates += static_cast<Recorder*>(ease->getInnerAction())->updates;
      }
    }
  }
  EXPECT_EQ(Recorder::nonFinite, 0);
  EXPECT_GT(updates, 0);
  // A Bezier ease of parameters that are not numbers.
  auto* bezier = gale::EaseBezierAction::create(Recorder::create(1));
  bezier->setBezierParamer(std::nanf(""), 0, INFINITY, 1);
  // Only the non-finite count is checked, so both skipping the update and passing on a finite time
  // are accepted.
  easedAt(bezier, 0.5f);
  EXPECT_EQ(Recorder::nonFinite, 0);
  clearPool();
}

}  // namespace
