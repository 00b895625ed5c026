/*
 * Turns script objects into Box2D's body, fixture and joint definitions and into point arrays,
 * refusing values Box2D would not take. A Reader wraps one script object and is called as a chain,
 * one link per property; the first failure clears its flag and the remaining links do nothing. The
 * per-joint functions are such chains, chosen by a switch on the joint type. The public converters
 * write into the caller's definition as they read, so each of them cleans up after a failed chain.
 * JointDefinition provides storage of the class that the joint conversion casts to, so both must
 * be given the same type number.
 */
#include "bindings/manual/jsb_box2d_definitions.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

#include "bindings/manual/jsb_conversions.h"

namespace {

using jsb::detail::PropertyRead;

// Reads the properties of one definition object in order. The first property that is absent
// (or that Box2D cannot take) ends the reading: later properties are not read at all.
class Reader {
 public:
  // A value that is not an object starts the Reader as already failed, and each read tests _ok
  // before it uses _object, so the null pointer is never followed.
  explicit Reader(const se::Value& v) : _object(v.isObject() ? v.toObject() : nullptr) {
    _ok = _object != nullptr;
  }
  bool ok() const { return _ok; }

  // Required numbers; `least` bounds them from below (dampings, densities and maxima).
  Reader& number(const char* name, float* out) { return readFloat(name, out, nullptr, -FLT_MAX); }
  // The bound is inclusive: a density of 0 passes, while -0.5 ends the reading.
  Reader& nonNegative(const char* name, float* out) { return readFloat(name, out, nullptr, 0.0f); }
  // A number with a default for when it is absent.
  Reader& number(const char* name, float* out, float fallback) {
    return readFloat(name, out, &fallback, -FLT_MAX);
  }
  Reader& integer(const char* name, int32_t* out) {
    se::Value value;
    // Truncated toward zero; NaN and numbers beyond 32 bits give -2^31 (seval_to_int32).
    if (!step(name, &value) || !value.isNumber() || !seval_to_int32(value, out)) fail();
    return *this;
  }
  Reader& flag(const char* name, bool* out) {
    se::Value value;
    // Nothing is coerced: 1 or "true" is not a Boolean and ends the reading just as an absent
    // property does.
    if (step(name, &value) && value.isBoolean())
      *out = value.toBoolean();
    else
      fail();
    return *this;
  }
  Reader& flag(const char* name, bool* out, bool fallback) {
    se::Value value;
    // This form cannot end the reading, since a missing or wrong value takes the fallback. After
    // an earlier failure it leaves *out alone instead of writing the fallback.
    if (!_ok) return *this;
    *out = found(name, &value) && value.isBoolean() ? value.toBoolean() : fallback;
    return *this;
  }
  Reader& vector(const char* name, b2Vec2* out) {
    se::Value value;
    if (!step(name, &value) || !finiteVector(value, out)) fail();
    return *this;
  }
  // An object whose native is a T (by its script class).
  template <typename T>
  Reader& reference(const char* name, T** out) {
    se::Value value;
    // A conversion that succeeds but yields null also fails, so a chain that is still ok after
    // this link has a non-null pointer in *out.
    if (!step(name, &value) || !value.isObject() || !seval_to_native_ptr(value, out) || !*out)
      fail();
    return *this;
  }
  // A check of what was read so far.
  Reader& require(bool condition) {
    // The argument is worked out before the call even when the reading has already ended, so a
    // condition must be harmless on fields that still hold their constructor values. The links to
    // its left run first (C++17 order), so it sees what they stored.
    if (!condition) fail();
    return *this;
  }

  // The property as it is, for properties of more than one kind; false (and the reading ends)
  // when the object does not have it.
  bool any(const char* name, se::Value* out) {
    // The result is the state of the whole reading: false also when an earlier link had failed and
    // this property was never looked up.
    if (!step(name, out)) fail();
    return _ok;
  }
  se::Object* object() const { return _object; }

  // Static so that seval_to_array_of_b2Vec2 can use it without a Reader. IsValid looks at the
  // converted floats, so a component that ended up infinite or NaN is refused.
  static bool finiteVector(const se::Value& value, b2Vec2* out) {
    return seval_to_b2Vec2(value, out) && out->IsValid();
  }

 private:
  // Every result but kFound counts as absent.
  bool found(const char* name, se::Value* out) {
    return jsb::detail::readProperty(_object, name, out) == PropertyRead::kFound;
  }
  // _ok must be tested first: it keeps a null _object from being read and leaves later properties
  // untouched after a failure.
  bool step(const char* name, se::Value* out) { return _ok && found(name, out); }
  // Nothing sets _ok back to true, so one test at the end of a chain covers all its links.
  void fail() { _ok = false; }

  // Behind both number forms and nonNegative. The fallback replaces only an absent or non-Number
  // value; the range test below applies with a fallback too, so a gravityScale of Infinity fails
  // the conversion instead of becoming 1.
  Reader& readFloat(const char* name, float* out, const float* fallback, float least) {
    if (!_ok) return *this;
    se::Value value;
    if (!found(name, &value) || !value.isNumber()) {
      if (fallback)
        *out = *fallback;
      else
        fail();
      return *this;
    }
    // Checked as a double, because casting one beyond float range is undefined: 1e39 is above
    // FLT_MAX (about 3.4e38) and must be refused before the cast. Tiny values pass and round, so
    // 1e-50 is stored as 0.
    const double number = value.toNumber();
    // A 32-bit float of the number, which must be one.
    if (!std::isfinite(number) || std::fabs(number) > FLT_MAX || number < least) {
      fail();
      return *this;
    }
    *out = static_cast<float>(number);
    return *this;
  }

  // Borrowed: the Reader takes no reference, so the value it was built from must outlive it.
  se::Object* _object;
  bool _ok;
};

// The low 16 bits of a filter property; its default when it is not a Number.
uint16_t filterBits(se::Object* filter, const char* name, uint16_t fallback) {
  se::Value value;
  if (jsb::detail::readProperty(filter, name, &value) != PropertyRead::kFound || !value.isNumber())
    return fallback;
  int32_t number = 0;
  seval_to_int32(value, &number);
  // The cast keeps the number modulo 65536: 0x12345 gives 0x2345, 65536 gives 0 and -1 gives
  // 0xFFFF.
  return static_cast<uint16_t>(number);
}

// The filter object itself is required, but each of its three members has a default, so an empty
// object is accepted. A filter that is not an object returns false without ending the Reader, so
// the caller must test this result and not only ok().
bool readFilter(Reader& reader, b2Filter* filter) {
  se::Value value;
  if (!reader.any("filter", &value) || !value.isObject()) return false;
  se::Object* object = value.toObject();
  filter->categoryBits = filterBits(object, "categoryBits", 0x0001);
  // Passes through the unsigned form and back: -1 becomes 0xFFFF and then -1 again, while 40000
  // wraps to -25536.
  filter->groupIndex = static_cast<int16_t>(filterBits(object, "groupIndex", 0));
  filter->maskBits = filterBits(object, "maskBits", 0xFFFF);
  return true;
}

// Each value is stored as soon as it is read: without a motorSpeed, the anchors, angles and torque
// are already in the definition when the chain fails.
bool readRevolute(Reader& r, b2RevoluteJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .number("lowerAngle", &d->lowerAngle)
      .number("referenceAngle", &d->referenceAngle)
      .number("upperAngle", &d->upperAngle)
      .nonNegative("maxMotorTorque", &d->maxMotorTorque)
      .number("motorSpeed", &d->motorSpeed)
      .flag("enableLimit", &d->enableLimit)
      .flag("enableMotor", &d->enableMotor)
      .ok();
}

// The translation check must follow both reads, or it would compare constructor values. Equal
// limits pass, 3 and 1 fail, and that holds whatever enableLimit says, as it is read later.
bool readPrismatic(Reader& r, b2PrismaticJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .vector("localAxisA", &d->localAxisA)
      .number("lowerTranslation", &d->lowerTranslation)
      .number("referenceAngle", &d->referenceAngle)
      .number("upperTranslation", &d->upperTranslation)
      .require(d->lowerTranslation <= d->upperTranslation)
      .nonNegative("maxMotorForce", &d->maxMotorForce)
      .number("motorSpeed", &d->motorSpeed)
      .flag("enableLimit", &d->enableLimit)
      .flag("enableMotor", &d->enableMotor)
      .ok();
}

// The anchors stay at the bodies' origins: the definition gives only the length and the spring.
bool readDistance(Reader& r, b2DistanceJointDef* d) {
  return r.number("length", &d->length)
      .number("frequencyHz", &d->frequencyHz)
      .nonNegative("dampingRatio", &d->dampingRatio)
      .ok();
}

// The ratio is tested after rounding to a float, so 1e-50 is refused as 0. collideConnected was
// already read by seval_to_b2JointDef and is read into the same field again here.
bool readPulley(Reader& r, b2PulleyJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .vector("groundAnchorA", &d->groundAnchorA)
      .vector("groundAnchorB", &d->groundAnchorB)
      .number("lengthB", &d->lengthB)
      .number("lengthA", &d->lengthA)
      .number("ratio", &d->ratio)
      .require(d->ratio != 0.0f)
      .flag("collideConnected", &d->collideConnected)
      .ok();
}

bool readMouse(Reader& r, b2MouseJointDef* d) {
  return r.vector("target", &d->target)
      .number("frequencyHz", &d->frequencyHz)
      .nonNegative("maxForce", &d->maxForce)
      .nonNegative("dampingRatio", &d->dampingRatio)
      .ok();
}

// Box2D gears couple a revolute or prismatic joint whose second body is dynamic.
bool isGearable(b2Joint* joint) {
  const b2JointType type = joint->GetType();
  return (type == e_revoluteJoint || type == e_prismaticJoint) &&
         joint->GetBodyB()->GetType() == b2_dynamicBody;
}

// The condition is evaluated even when a reference was not found, so the null tests must stand
// before isGearable, which dereferences its joint.
bool readGear(Reader& r, b2GearJointDef* d) {
  return r.reference("valjoint1", &d->joint1)
      .reference("valjoint2", &d->joint2)
      .require(d->joint1 && d->joint2 && isGearable(d->joint1) && isGearable(d->joint2))
      .number("ratio", &d->ratio)
      .ok();
}

bool readWheel(Reader& r, b2WheelJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .vector("localAxisA", &d->localAxisA)
      .number("frequencyHz", &d->frequencyHz)
      .nonNegative("maxMotorTorque", &d->maxMotorTorque)
      .nonNegative("dampingRatio", &d->dampingRatio)
      .number("motorSpeed", &d->motorSpeed)
      .flag("enableMotor", &d->enableMotor)
      .ok();
}

bool readWeld(Reader& r, b2WeldJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .number("referenceAngle", &d->referenceAngle)
      .number("frequencyHz", &d->frequencyHz)
      .nonNegative("dampingRatio", &d->dampingRatio)
      .ok();
}

bool readFriction(Reader& r, b2FrictionJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .nonNegative("maxForce", &d->maxForce)
      .nonNegative("maxTorque", &d->maxTorque)
      .ok();
}

bool readRope(Reader& r, b2RopeJointDef* d) {
  return r.vector("localAnchorA", &d->localAnchorA)
      .vector("localAnchorB", &d->localAnchorB)
      .nonNegative("maxLength", &d->maxLength)
      .ok();
}

bool readMotor(Reader& r, b2MotorJointDef* d) {
  return r.vector("linearOffset", &d->linearOffset)
      .number("angularOffset", &d->angularOffset)
      .nonNegative("maxForce", &d->maxForce)
      .nonNegative("maxTorque", &d->maxTorque)
      .number("correctionFactor", &d->correctionFactor)
      .ok();
}

// The casts are unchecked: def must be the class that JointDefinition made for this same type. A
// type without a class, such as 0 or 12, ends in the default branch.
bool readJointMembers(Reader& r, int32_t type, b2JointDef* def) {
  switch (type) {
    case e_revoluteJoint:
      return readRevolute(r, static_cast<b2RevoluteJointDef*>(def));
    case e_prismaticJoint:
      return readPrismatic(r, static_cast<b2PrismaticJointDef*>(def));
    case e_distanceJoint:
      return readDistance(r, static_cast<b2DistanceJointDef*>(def));
    case e_pulleyJoint:
      return readPulley(r, static_cast<b2PulleyJointDef*>(def));
    case e_mouseJoint:
      return readMouse(r, static_cast<b2MouseJointDef*>(def));
    case e_gearJoint:
      return readGear(r, static_cast<b2GearJointDef*>(def));
    case e_wheelJoint:
      return readWheel(r, static_cast<b2WheelJointDef*>(def));
    case e_weldJoint:
      return readWeld(r, static_cast<b2WeldJointDef*>(def));
    case e_frictionJoint:
      return readFriction(r, static_cast<b2FrictionJointDef*>(def));
    case e_ropeJoint:
      return readRope(r, static_cast<b2RopeJointDef*>(def));
    case e_motorJoint:
      return readMotor(r, static_cast<b2MotorJointDef*>(def));
    default:
      return false;
  }
}

}  // namespace

bool seval_to_b2BodyDef(const se::Value& v, b2BodyDef* ret) {
  Reader r(v);
  // Kept as an integer until its range is checked, so the enum never receives an unknown value. A
  // type of 2.7 is truncated to 2 and passes as dynamic; 3 fails, and so does NaN, which arrives
  // as -2^31.
  int32_t type = 0;
  r.number("angle", &ret->angle)
      .number("angularVelocity", &ret->angularVelocity)
      .nonNegative("linearDamping", &ret->linearDamping)
      .nonNegative("angularDamping", &ret->angularDamping)
      .number("gravityScale", &ret->gravityScale, 1.0f)
      .flag("allowSleep", &ret->allowSleep, true)
      .flag("awake", &ret->awake, true)
      .flag("fixedRotation", &ret->fixedRotation, true)
      .flag("bullet", &ret->bullet)
      .flag("active", &ret->enabled, true)
      .integer("type", &type)
      .require(type == b2_staticBody || type == b2_kinematicBody || type == b2_dynamicBody)
      .vector("position", &ret->position)
      .vector("linearVelocity", &ret->linearVelocity);
  // The links wrote straight into *ret, so a late failure, such as a missing position, would
  // otherwise leave a half-filled definition.
  if (!r.ok()) {
    *ret = b2BodyDef();
    return false;
  }
  ret->type = static_cast<b2BodyType>(type);
  return true;
}

bool seval_to_b2FixtureDef(const se::Value& v, b2FixtureDef* ret) {
  Reader r(v);
  r.number("friction", &ret->friction, 0.2f)
      .number("restitution", &ret->restitution)
      .nonNegative("density", &ret->density)
      .flag("isSensor", &ret->isSensor);
  se::Value shape;
  // Read outside the chain because null is allowed here while absence is not. From here on `ok`
  // carries the result, since the shape and filter checks can fail without the Reader knowing.
  bool ok = r.ok() && r.any("shape", &shape);
  // A shape given as null or undefined leaves the definition without one.
  const b2Shape* native = nullptr;
  ok = ok &&
       (shape.isNullOrUndefined() || (shape.isObject() && seval_to_native_ptr(shape, &native)));
  // The definition only borrows the shape; Box2D clones it when the fixture is created.
  ret->shape = native;
  ok = ok && readFilter(r, &ret->filter);
  if (!ok) {
    *ret = b2FixtureDef();
    return false;
  }
  return true;
}

bool seval_to_b2JointDef(const se::Value& v, int32_t type, b2JointDef* ret) {
  Reader r(v);
  r.reference("bodyA", &ret->bodyA)
      .reference("bodyB", &ret->bodyB)
      .require(ret->bodyA != ret->bodyB)
      .flag("collideConnected", &ret->collideConnected);
  if (!r.ok() || !readJointMembers(r, type, ret)) {
    // Only the shared base can be reached through b2JointDef, so the fields are reset one by one
    // and the derived members stay as read.
    ret->type = e_unknownJoint;
    ret->userData = b2JointUserData();
    ret->bodyA = nullptr;
    ret->bodyB = nullptr;
    ret->collideConnected = false;
    return false;
  }
  return true;
}

// Each emplace runs Box2D's own constructor, which sets the type field and the defaults. An
// unknown type leaves the monostate in place.
JointDefinition::JointDefinition(int32_t type) {
  switch (type) {
    case e_revoluteJoint:
      _def.emplace<b2RevoluteJointDef>();
      break;
    case e_prismaticJoint:
      _def.emplace<b2PrismaticJointDef>();
      break;
    case e_distanceJoint:
      _def.emplace<b2DistanceJointDef>();
      break;
    case e_pulleyJoint:
      _def.emplace<b2PulleyJointDef>();
      break;
    case e_mouseJoint:
      _def.emplace<b2MouseJointDef>();
      break;
    case e_gearJoint:
      _def.emplace<b2GearJointDef>();
      break;
    case e_wheelJoint:
      _def.emplace<b2WheelJointDef>();
      break;
    case e_weldJoint:
      _def.emplace<b2WeldJointDef>();
      break;
    case e_frictionJoint:
      _def.emplace<b2FrictionJointDef>();
      break;
    case e_ropeJoint:
      _def.emplace<b2RopeJointDef>();
      break;
    case e_motorJoint:
      _def.emplace<b2MotorJointDef>();
      break;
    default:
      break;
  }
}

// The pointer leads into this object's own storage, so it must not outlive the JointDefinition.
b2JointDef* JointDefinition::get() {
  return std::visit(
      [](auto& def) -> b2JointDef* {
        // Must be `if constexpr`: with the monostate, `&def` does not convert to b2JointDef* and a
        // plain `if` would not compile.
        if constexpr (std::is_base_of_v<b2JointDef, std::decay_t<decltype(def)>>) return &def;
        return nullptr;
      },
      _def);
}

bool seval_to_array_of_b2Vec2(const se::Value& v, b2Vec2* ret, uint32_t count) {
  if (count == 0 || !v.isObject()) return false;
  se::Object* array = v.toObject();
  // Exactly `count` elements are read, whatever the array's length: extra ones are ignored, and
  // ret needs room for all `count`.
  for (uint32_t i = 0; i < count; ++i) {
    se::Value element;
    if (!array->getArrayElement(i, &element) || !Reader::finiteVector(element, &ret[i]))
      return false;
  }
  return true;
}
