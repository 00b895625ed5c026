/*
 * Implements script methods of Box2D's worlds, bodies and shapes and adds them to the class
 * prototypes. The methods share one order: fetch the native object, check the argument count,
 * convert the arguments into locals, check what Box2D requires, and only then call Box2D, so a
 * refused call leaves the native object as it was. Methods that create bodies, joints or fixtures
 * also refuse a locked world just before the creating call. Each method returns false after a
 * report, and a macro gives it the V8 entry that js_box2d_manual_register_all installs. That
 * registration must run after the prototypes exist, because null ones are passed over.
 */
#include "bindings/manual/jsb_box2d_manual.h"

#include <box2d/box2d.h>

#include <cmath>
#include <vector>

#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/manual/jsb_box2d_checks.h"
#include "bindings/manual/jsb_box2d_definitions.h"
#include "bindings/manual/jsb_box2d_object_life.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"

namespace {

// The lines these functions' reports are known by (their own sites, not this file's lines).
namespace line {
// These numbers only label reports; changing one alters the report's text and nothing else. The
// Entry constants serve twice, in nativeThis and in the method's V8 entry, so both name the same
// site.
constexpr int kSetRadiusNotNumber = 623, kSetRadiusCount = 627, kSetRadiusEntry = 630;
constexpr int kGetRadiusCount = 642, kGetRadiusEntry = 645;
constexpr int kCreateBodyDef = 658, kCreateBodyCount = 665, kCreateBodyEntry = 668;
constexpr int kSetPositionVec = 680, kSetPositionCount = 684, kSetPositionEntry = 687;
constexpr int kGetPositionVec = 698, kGetPositionCount = 701, kGetPositionEntry = 704;
constexpr int kCreateJointType = 720, kCreateJointDef = 788, kCreateJointWrap = 798;
constexpr int kCreateJointCount = 802, kCreateJointEntry = 805;
constexpr int kCreateFixtureShape = 818, kCreateFixtureShapeWrap = 823;
constexpr int kCreateFixtureDef = 830, kCreateFixtureDefWrap = 833;
constexpr int kCreateFixtureCount = 836, kCreateFixtureEntry = 839;
constexpr int kSetUserDataCount = 857, kSetUserDataEntry = 860;
constexpr int kGetUserDataCount = 882, kGetUserDataEntry = 885;
constexpr int kGetJointListCount = 952, kGetJointListEntry = 955;
constexpr int kSetCount = 968, kSetPoints = 972, kSetArgc = 980, kSetEntry = 983;
constexpr int kBoxHx = 996, kBoxHy = 998, kBoxCenteredHx = 1010, kBoxCenteredHy = 1012;
constexpr int kBoxCenter = 1017, kBoxAngle = 1019, kBoxCount = 1024, kBoxEntry = 1027;
constexpr int kLoopCount = 1040, kLoopPoints = 1044, kLoopArgc = 1051, kLoopEntry = 1054;
constexpr int kChainCount = 1067, kChainPoints = 1071, kChainArgc = 1078, kChainEntry = 1081;
}  // namespace line

// Reports `text` from the site at `line`; false.
bool reportAt(int line, const char* name, const char* text) {
  // The constant false lets a method report and fail in one return statement.
  jsb::reportDetail(SE_SOURCE_PATH, line, name, text);
  return false;
}

bool wrongCount(int line, size_t argc, int expected) {
  // The line fills two of the five slots. argc is cast because %d takes an int and size_t may be
  // wider, which would misread the arguments after it.
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", line,
      SE_SOURCE_PATH, line, static_cast<int>(argc), expected);
  return false;
}

// The native `this`, or null after reporting its absence from the function's entry line.
template <typename T>
T* nativeThis(se::CallState& s, int entryLine, const char* name) {
  // A cast from void* checks nothing, so T must agree with the class named in the method's
  // BOX2D_MANUAL_ENTRY line. The b2Shape methods also serve the derived shapes, whose b2Shape base
  // is their only one.
  auto* native = static_cast<T*>(s.nativeThis());
  if (!native) jsb::reportFunction(SE_SOURCE_PATH, entryLine, name, " : Invalid Native Object");
  return native;
}

// True means refused, and the caller must then return false. Box2D locks a world during Step, so
// script run from a contact callback ends up here; its create functions assert, or return null, in
// a locked world. The report carries this function's own line, as the line constants have none for
// it.
bool refuseLocked(const b2World* world, const char* name) {
  if (!world->IsLocked()) return false;
  jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : world is locked");
  return true;
}

// Vertex arrays of at most this many points: more than any shape needs, and far below what
// would exhaust memory.
constexpr int32_t kMaxChainPoints = 1 << 20;

// Reads `count` points of args[0] into `points`; false when the count is outside [least, most]
// or a point does not convert.
bool readPoints(const se::Value& array, int32_t count, int32_t least, int32_t most,
                std::vector<b2Vec2>* points) {
  // Must come before the resize: a count of -1 cast to size_t would ask for an enormous vector.
  // The upper bound limits the allocation too: at kMaxChainPoints, 1048576 points of 8 bytes take
  // 8 MiB.
  if (count < least || count > most) return false;
  points->resize(static_cast<size_t>(count));
  // The count comes from script and need not match the array's length: 3 takes the first three
  // points of a longer array, while a count past its end meets undefined and fails.
  return seval_to_array_of_b2Vec2(array, points->data(), static_cast<uint32_t>(count));
}

// ---- b2.Shape, b2.CircleShape ------------------------------------------------------------------

bool js_box2dclasses_b2Shape_SetRadius(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2Shape_SetRadius";
  auto* shape = nativeThis<b2Shape>(s, line::kSetRadiusEntry, kName);
  if (!shape) return false;
  const auto& args = s.args();
  if (args.size() != 1) return wrongCount(line::kSetRadiusCount, args.size(), 1);
  // Only a Number is taken; a string such as "2" is reported and the radius stays as it was.
  if (!args[0].isNumber())
    return reportAt(line::kSetRadiusNotNumber, kName, "The radius isn't a number!");
  shape->m_radius = args[0].toFloat();
  return true;
}

bool js_box2dclasses_b2Shape_GetRadius(se::CallState& s) {
  auto* shape = nativeThis<b2Shape>(s, line::kGetRadiusEntry, "js_box2dclasses_b2Shape_GetRadius");
  if (!shape) return false;
  // Getters refuse surplus arguments instead of ignoring them.
  if (!s.args().empty()) return wrongCount(line::kGetRadiusCount, s.args().size(), 0);
  return float_to_seval(shape->m_radius, &s.rval());
}

bool js_box2dclasses_b2CircleShape_SetPosition(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2CircleShape_SetPosition";
  auto* circle = nativeThis<b2CircleShape>(s, line::kSetPositionEntry, kName);
  if (!circle) return false;
  const auto& args = s.args();
  if (args.size() != 1) return wrongCount(line::kSetPositionCount, args.size(), 1);
  // Converted into a local first, so a failed conversion cannot leave m_p partly written.
  b2Vec2 centre;
  if (!seval_to_b2Vec2(args[0], &centre))
    return reportAt(line::kSetPositionVec, kName, "seval_to_b2Vec2 failed!");
  circle->m_p = centre;
  return true;
}

bool js_box2dclasses_b2CircleShape_GetPosition(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2CircleShape_GetPosition";
  auto* circle = nativeThis<b2CircleShape>(s, line::kGetPositionEntry, kName);
  if (!circle) return false;
  if (!s.args().empty()) return wrongCount(line::kGetPositionCount, s.args().size(), 0);
  if (!b2Vec2_to_seval(circle->m_p, &s.rval()))
    return reportAt(line::kGetPositionVec, kName, "b2Vec2_to_seval failed!");
  return true;
}

// ---- b2.World ----------------------------------------------------------------------------------

bool js_box2dclasses_b2World_CreateBody(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2World_CreateBody";
  auto* world = nativeThis<b2World>(s, line::kCreateBodyEntry, kName);
  if (!world) return false;
  const auto& args = s.args();
  if (args.size() != 1) return wrongCount(line::kCreateBodyCount, args.size(), 1);
  // The converter relies on the constructor's values, so the definition has to be a fresh one for
  // each call.
  b2BodyDef def;
  if (!seval_to_b2BodyDef(args[0], &def))
    return reportAt(line::kCreateBodyDef, kName, "seval_to_b2BodyDef failed!");
  // Comes after the conversion, so a bad definition is reported as such even while the world is
  // locked.
  if (refuseLocked(world, kName)) return false;
  // Box2D copies what it needs from the definition, which may therefore live on the stack. The
  // body itself belongs to the world.
  b2Body* body = world->CreateBody(&def);
  jsb::box2d::bodyToSeval(body, &s.rval());
  return true;
}

// The bodies, and a gear's joints, must be of the world the joint is made in.
bool isOfWorld(const b2JointDef& def, const b2World* world) {
  // Follows both body pointers without a null test, so it may run only after seval_to_b2JointDef
  // has succeeded, which guarantees that they are set.
  if (def.bodyA->GetWorld() != world || def.bodyB->GetWorld() != world) return false;
  if (def.type != e_gearJoint) return true;
  // The cast rests on the type field, which the b2GearJointDef constructor set and a successful
  // conversion leaves alone.
  const auto& gear = static_cast<const b2GearJointDef&>(def);
  // One body per joint is enough: a joint made by CreateJoint has passed the test above, so both
  // its bodies share a world.
  return gear.joint1->GetBodyA()->GetWorld() == world &&
         gear.joint2->GetBodyA()->GetWorld() == world;
}

bool js_box2dclasses_b2World_CreateJoint(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2World_CreateJoint";
  auto* world = nativeThis<b2World>(s, line::kCreateJointEntry, kName);
  if (!world) return false;
  const auto& args = s.args();
  if (args.size() != 1) return wrongCount(line::kCreateJointCount, args.size(), 1);
  // The type is read ahead of everything else because it decides which definition class has to be
  // built.
  se::Value typeValue;
  if (!args[0].isObject() || jsb::detail::readProperty(args[0].toObject(), "type", &typeValue) !=
                                 jsb::detail::PropertyRead::kFound)
    return reportAt(line::kCreateJointType, kName, "Get type failed!");
  int32_t type = 0;
  // A type that is not a Number stays 0, for which JointDefinition holds nothing. So {type: "1"}
  // is reported as a failed definition and not as a missing type.
  if (typeValue.isNumber()) seval_to_int32(typeValue, &type);
  // The same `type` must go to the converter below, which casts the definition by it.
  JointDefinition definition(type);
  b2JointDef* def = definition.get();
  // The order matters: the converter needs a definition, and isOfWorld needs the bodies, and for a
  // gear the joints, that the converter has checked.
  if (!def || !seval_to_b2JointDef(args[0], type, def) || !isOfWorld(*def, world))
    return reportAt(line::kCreateJointDef, kName, "seval_to_b2JointDef failed!");
  if (refuseLocked(world, kName)) return false;
  // Box2D reads the definition's type to choose the joint class, and links the new joint into both
  // bodies' joint lists, which GetJointList walks.
  b2Joint* joint = world->CreateJoint(def);
  if (!jsb::box2d::jointToSeval(joint, &s.rval()))
    return reportAt(line::kCreateJointWrap, kName, "native_ptr_to_rooted_seval failed!");
  return true;
}

// ---- b2.Body -----------------------------------------------------------------------------------

bool js_box2dclasses_b2Body_CreateFixture(se::CallState& s) {
  // Takes either a shape with a density or one definition object, told apart by the number of
  // arguments alone. Both branches leave a fixture and the line for a wrapping failure, and share
  // the code that wraps the result.
  static const char* const kName = "js_box2dclasses_b2Body_CreateFixture";
  auto* body = nativeThis<b2Body>(s, line::kCreateFixtureEntry, kName);
  if (!body) return false;
  const auto& args = s.args();
  b2Fixture* fixture = nullptr;
  int wrapLine = 0;
  if (args.size() == 2) {
    // NaN and Infinity are stopped by the finite test, and true counts as a density of 1. A bad
    // density gets the same report as a bad shape.
    b2Shape* shape = nullptr;
    // The density is a Number or a Boolean (1 or 0); Box2D takes no negative one.
    const bool densityOk = (args[1].isNumber() || args[1].isBoolean()) &&
                           std::isfinite(args[1].toFloat()) && args[1].toFloat() >= 0.0f;
    if (!seval_to_native_ptr(args[0], &shape) || !jsb::box2d::isFixtureShape(shape) || !densityOk)
      return reportAt(line::kCreateFixtureShape, kName, "seval_to_native_ptr failed!");
    if (refuseLocked(body->GetWorld(), kName)) return false;
    // Box2D clones the shape, so later changes to the script's shape do not reach this fixture.
    // The remaining settings are the defaults of Box2D's own b2FixtureDef, not those of
    // seval_to_b2FixtureDef.
    fixture = body->CreateFixture(shape, args[1].toFloat());
    wrapLine = line::kCreateFixtureShapeWrap;
  } else if (args.size() == 1) {
    b2FixtureDef def;
    // The converter lets a null shape through, so isFixtureShape has the last word on whether the
    // definition can be used.
    if (!seval_to_b2FixtureDef(args[0], &def) || !jsb::box2d::isFixtureShape(def.shape))
      return reportAt(line::kCreateFixtureDef, kName, "seval_to_b2FixtureDef failed!");
    if (refuseLocked(body->GetWorld(), kName)) return false;
    fixture = body->CreateFixture(&def);
    // Each form has its own line, so a report from the shared wrapping step still tells which form
    // was called.
    wrapLine = line::kCreateFixtureDefWrap;
  } else {
    return wrongCount(line::kCreateFixtureCount, args.size(), 1);
  }
  if (!jsb::box2d::fixtureToSeval(fixture, &s.rval()))
    return reportAt(wrapLine, kName, "native_ptr_to_rooted_seval failed!");
  return true;
}

bool js_box2dclasses_b2Body_SetUserData(se::CallState& s) {
  auto* body = nativeThis<b2Body>(s, line::kSetUserDataEntry, "js_box2dclasses_b2Body_SetUserData");
  if (!body) return false;
  const auto& args = s.args();
  if (args.size() != 1) return wrongCount(line::kSetUserDataCount, args.size(), 1);
  // Any script object that carries a native; anything else clears the user data.
  se::Object* user = args[0].isObject() ? args[0].toObject() : nullptr;
  // Without a native pointer the argument counts as no object at all: passing null, a number or an
  // object with no native all lead to the same clearing call.
  void* pointer = user ? user->getPrivateData() : nullptr;
  // The object and its pointer are handed over together or both as null, so the callee never gets
  // one without the other.
  jsb::box2d::setBodyUserObject(body, s.thisObject(), pointer ? user : nullptr, pointer);
  return true;
}

bool js_box2dclasses_b2Body_GetUserData(se::CallState& s) {
  auto* body = nativeThis<b2Body>(s, line::kGetUserDataEntry, "js_box2dclasses_b2Body_GetUserData");
  if (!body) return false;
  if (!s.args().empty()) return wrongCount(line::kGetUserDataCount, s.args().size(), 0);
  s.rval().setObject(jsb::box2d::bodyUserObject(body), false);
  return true;
}

bool js_box2dclasses_b2Body_GetJointList(se::CallState& s) {
  auto* body =
      nativeThis<b2Body>(s, line::kGetJointListEntry, "js_box2dclasses_b2Body_GetJointList");
  if (!body) return false;
  if (!s.args().empty()) return wrongCount(line::kGetJointListCount, s.args().size(), 0);
  b2JointEdge* edge = body->GetJointList();
  // A body without joints gives null, not an empty array, so script has to test the result before
  // it takes a length.
  if (!edge) {
    s.rval().setNull();
    return true;
  }
  // Held by a rooted holder, as the loop below creates more script values while nothing in script
  // refers to the array yet.
  se::RootedObjectHolder array(se::Object::createArrayObject(0));
  if (!array) {
    s.rval().setNull();
    return true;
  }
  uint32_t index = 0;
  // Box2D keeps one edge per joint in each body's list, so following `next` visits the joints
  // attached to this body and no others.
  for (; edge; edge = edge->next) {
    se::Value joint;
    // index advances only once a joint has been wrapped, so the elements fill 0, 1, 2 without
    // gaps. If any joint cannot be wrapped or stored, the whole result becomes null; the call
    // still counts as successful, so script sees no partial list.
    if (!jsb::box2d::jointToSeval(edge->joint, &joint) || !array->setArrayElement(index++, joint)) {
      s.rval().setNull();
      return true;
    }
  }
  s.rval().setObject(array.get(), false);
  return true;
}

// ---- b2.PolygonShape, b2.ChainShape ------------------------------------------------------------

bool js_box2dclasses_b2PolygonShape_Set(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2PolygonShape_Set";
  auto* polygon = nativeThis<b2PolygonShape>(s, line::kSetEntry, kName);
  if (!polygon) return false;
  const auto& args = s.args();
  if (args.size() != 2) return wrongCount(line::kSetArgc, args.size(), 2);
  // The caller states the number of points in the second argument; it is not taken from the array.
  int32_t count = 0;
  if (!seval_to_int32(args[1], &count))
    return reportAt(line::kSetCount, kName, "seval_to_int32 failed!");
  // Scratch storage: Set copies the vertices into the polygon, so the vector may end with the
  // call.
  std::vector<b2Vec2> points;
  // Bounded by Box2D's fixed vertex array at the top and by a triangle at the bottom.
  // isPolygonOutline runs last because it may look only at points that were all read.
  if (!readPoints(args[0], count, 3, b2_maxPolygonVertices, &points) ||
      !jsb::box2d::isPolygonOutline(points.data(), count))
    return reportAt(line::kSetPoints, kName, "seval_to_array_of_b2Vec2 failed!");
  // Box2D builds a convex hull from the points, so the polygon's vertices can differ from them in
  // order and number.
  polygon->Set(points.data(), count);
  return true;
}

// A half size Box2D can make a box of: finite and above 0.
bool readHalfSize(const se::Value& value, float* out) {
  // The finite test is needed beside the comparison because Infinity is above 0; NaN fails both.
  // These are half sizes: an hx of 2 makes a box 4 wide.
  return seval_to_float(value, out) && std::isfinite(*out) && *out > 0.0f;
}

bool js_box2dclasses_b2PolygonShape_SetAsBox(se::CallState& s) {
  static const char* const kName = "js_box2dclasses_b2PolygonShape_SetAsBox";
  static const char* const kFloat = "seval_to_float failed!";
  auto* polygon = nativeThis<b2PolygonShape>(s, line::kBoxEntry, kName);
  if (!polygon) return false;
  const auto& args = s.args();
  // Two arguments make a box around the origin, and four add a centre and an angle in radians.
  // Every argument is converted before SetAsBox runs, and each failure has its own line, so the
  // report tells which argument was bad.
  float hx = 0.0f, hy = 0.0f;
  if (args.size() == 2) {
    if (!readHalfSize(args[0], &hx)) return reportAt(line::kBoxHx, kName, kFloat);
    if (!readHalfSize(args[1], &hy)) return reportAt(line::kBoxHy, kName, kFloat);
    polygon->SetAsBox(hx, hy);
    return true;
  }
  if (args.size() == 4) {
    b2Vec2 center;
    float angle = 0.0f;
    if (!readHalfSize(args[0], &hx)) return reportAt(line::kBoxCenteredHx, kName, kFloat);
    if (!readHalfSize(args[1], &hy)) return reportAt(line::kBoxCenteredHy, kName, kFloat);
    if (!seval_to_b2Vec2(args[2], &center) || !center.IsValid())
      return reportAt(line::kBoxCenter, kName, "seval_to_b2Vec2 failed!");
    if (!seval_to_float(args[3], &angle) || !std::isfinite(angle))
      return reportAt(line::kBoxAngle, kName, kFloat);
    polygon->SetAsBox(hx, hy, center, angle);
    return true;
  }
  return wrongCount(line::kBoxCount, args.size(), 2);
}

// CreateChain and CreateLoop: the same steps, their own lines, and the least points Box2D takes.
struct ChainForm {
  const char* name;
  int countLine, pointsLine, argcLine, entryLine;
  int32_t least;
  // A member pointer lets createChain run one sequence of checks and differ only in the final
  // Box2D call.
  void (b2ChainShape::*create)(const b2Vec2*, int32);
};

// The form supplies the report lines, the least count and the final call, so a new check added
// here covers both methods.
bool createChain(se::CallState& s, const ChainForm& form) {
  auto* chain = nativeThis<b2ChainShape>(s, form.entryLine, form.name);
  if (!chain) return false;
  const auto& args = s.args();
  if (args.size() != 2) return wrongCount(form.argcLine, args.size(), 2);
  int32_t count = 0;
  if (!seval_to_int32(args[1], &count))
    return reportAt(form.countLine, form.name, "seval_to_int32 failed!");
  // Box2D copies the points into an array of its own, so these are needed only during the call.
  // The test for existing points stands first, so a chain that is already filled is refused before
  // anything is allocated.
  std::vector<b2Vec2> points;
  // A chain that holds points already must be cleared first.
  if (chain->m_vertices || chain->m_count != 0 ||
      !readPoints(args[0], count, form.least, kMaxChainPoints, &points) ||
      !jsb::box2d::isChainOutline(points.data(), count, form.least))
    return reportAt(form.pointsLine, form.name, "Error processing arguments");
  (chain->*form.create)(points.data(), count);
  return true;
}

bool js_box2dclasses_b2ChainShape_CreateLoop(se::CallState& s) {
  // The values follow ChainForm's field order, and four of them are plain ints: swapping two would
  // compile and only mislabel the reports. A closed loop needs at least 3 points.
  return createChain(
      s, {"js_box2dclasses_b2ChainShape_CreateLoop", line::kLoopCount, line::kLoopPoints,
          line::kLoopArgc, line::kLoopEntry, 3, &b2ChainShape::CreateLoop});
}

bool js_box2dclasses_b2ChainShape_CreateChain(se::CallState& s) {
  // An open chain may be a single segment, hence 2 points where a loop needs 3.
  return createChain(
      s, {"js_box2dclasses_b2ChainShape_CreateChain", line::kChainCount, line::kChainPoints,
          line::kChainArgc, line::kChainEntry, 2, &b2ChainShape::CreateChain});
}

// ---- Entries -----------------------------------------------------------------------------------

#define BOX2D_MANUAL_ENTRY(body, cls, entryLine)                            \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {      \
    jsb::runMethodEntry(info, body, cls, #body, SE_SOURCE_PATH, entryLine); \
  }

// Each use defines a function named after the method with _entry added, which the table in
// js_box2d_manual_register_all refers to. The method's name serves both as the function to run
// and, as text, as the name in reports. The class given must fit the type that the method asks of
// nativeThis.
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Shape_SetRadius, js_box2dclasses_b2Shape_class,
                   line::kSetRadiusEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Shape_GetRadius, js_box2dclasses_b2Shape_class,
                   line::kGetRadiusEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2CircleShape_SetPosition, js_box2dclasses_b2CircleShape_class,
                   line::kSetPositionEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2CircleShape_GetPosition, js_box2dclasses_b2CircleShape_class,
                   line::kGetPositionEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2World_CreateBody, js_box2dclasses_b2World_class,
                   line::kCreateBodyEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2World_CreateJoint, js_box2dclasses_b2World_class,
                   line::kCreateJointEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Body_CreateFixture, js_box2dclasses_b2Body_class,
                   line::kCreateFixtureEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Body_SetUserData, js_box2dclasses_b2Body_class,
                   line::kSetUserDataEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Body_GetUserData, js_box2dclasses_b2Body_class,
                   line::kGetUserDataEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2Body_GetJointList, js_box2dclasses_b2Body_class,
                   line::kGetJointListEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2PolygonShape_Set, js_box2dclasses_b2PolygonShape_class,
                   line::kSetEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2PolygonShape_SetAsBox, js_box2dclasses_b2PolygonShape_class,
                   line::kBoxEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2ChainShape_CreateLoop, js_box2dclasses_b2ChainShape_class,
                   line::kLoopEntry)
BOX2D_MANUAL_ENTRY(js_box2dclasses_b2ChainShape_CreateChain, js_box2dclasses_b2ChainShape_class,
                   line::kChainEntry)

#undef BOX2D_MANUAL_ENTRY

struct Addition {
  // The address of the prototype variable, not its value: the variable may still be null and is
  // tested at registration.
  se::Object** prototype;
  const char* name;
  v8::FunctionCallback entry;
};

}  // namespace

bool js_box2d_manual_register_all(se::Object* /*global*/) {
  // A method needs its row here as well as its entry above; with only the entry, script cannot see
  // it.
  const Addition additions[] = {
      {&js_box2dclasses_b2Shape_prototype, "SetRadius", js_box2dclasses_b2Shape_SetRadius_entry},
      {&js_box2dclasses_b2Shape_prototype, "GetRadius", js_box2dclasses_b2Shape_GetRadius_entry},
      {&js_box2dclasses_b2CircleShape_prototype, "SetPosition",
       js_box2dclasses_b2CircleShape_SetPosition_entry},
      {&js_box2dclasses_b2CircleShape_prototype, "GetPosition",
       js_box2dclasses_b2CircleShape_GetPosition_entry},
      {&js_box2dclasses_b2World_prototype, "CreateBody", js_box2dclasses_b2World_CreateBody_entry},
      {&js_box2dclasses_b2World_prototype, "CreateJoint",
       js_box2dclasses_b2World_CreateJoint_entry},
      {&js_box2dclasses_b2Body_prototype, "CreateFixture",
       js_box2dclasses_b2Body_CreateFixture_entry},
      {&js_box2dclasses_b2Body_prototype, "SetUserData", js_box2dclasses_b2Body_SetUserData_entry},
      {&js_box2dclasses_b2Body_prototype, "GetUserData", js_box2dclasses_b2Body_GetUserData_entry},
      {&js_box2dclasses_b2Body_prototype, "GetJointList",
       js_box2dclasses_b2Body_GetJointList_entry},
      {&js_box2dclasses_b2PolygonShape_prototype, "Set", js_box2dclasses_b2PolygonShape_Set_entry},
      {&js_box2dclasses_b2PolygonShape_prototype, "SetAsBox",
       js_box2dclasses_b2PolygonShape_SetAsBox_entry},
      {&js_box2dclasses_b2ChainShape_prototype, "CreateLoop",
       js_box2dclasses_b2ChainShape_CreateLoop_entry},
      {&js_box2dclasses_b2ChainShape_prototype, "CreateChain",
       js_box2dclasses_b2ChainShape_CreateChain_entry},
  };
  // A null prototype is skipped without a report and the result is still true, so registering too
  // early shows up only as missing methods.
  for (const Addition& addition : additions)
    if (*addition.prototype) (*addition.prototype)->defineFunction(addition.name, addition.entry);
  se::ScriptEngine::getInstance()->flushPendingException();
  // Set on every registration, whether or not any prototype was found.
  b2SetObjectDestroyedHook(jsb_box2d_onObjectDestroyed);
  return true;
}

bool array_of_b2Fixture_to_seval(const std::vector<b2Fixture*>& fixtures, se::Value* ret) {
  // Uses the same converter as CreateFixture's result, so fixtures in a list reach script the way
  // newly created ones do.
  return std_vector_to_seval(fixtures, ret, jsb::box2d::fixtureToSeval);
}

bool array_of_b2Vec2_to_seval(const std::vector<b2Vec2>& points, se::Value* ret) {
  return std_vector_to_seval(points, ret, b2Vec2_to_seval);
}
