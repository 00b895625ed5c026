#pragma once

// Box2D definitions read from script: the objects that World.CreateBody, World.CreateJoint and
// Body.CreateFixture take, and the point arrays of the chain and polygon shapes.
//
// Reading rule: a property counts only when the object has it (its prototype chain included)
// and its value is of the field's kind: a Number for numbers, a Boolean for flags (1 is not
// true), an object for vectors ({x, y} of Numbers) and for references to Box2D objects (the
// script object of a b2 class, checked by class). A missing property, or one of another kind
// (undefined and null included), is absent: a required one fails the conversion, a defaulted
// one takes its default. Integer fields are truncated toward zero to 32 bits; 16-bit fields keep
// the low 16 bits.
//
// Values Box2D cannot take fail the conversion as a missing property would: numbers that are
// not finite (after rounding to a 32-bit float), negative dampings, densities and maxima, a body
// type outside 0 to 2, a joint between a body and itself, a gear over joints that are not
// revolute or prismatic (or whose second body is not dynamic), a pulley ratio of 0 and a
// prismatic joint whose lower translation is above its upper one.
//
// Nothing here logs; the callers report a failure in their own words.

#include <box2d/box2d.h>

#include <cstdint>
#include <variant>

#include "bindings/jsbridge/v8/se.h"

// *ret must come from b2BodyDef's constructor. On failure the whole definition is Box2D's
// default again (fixedRotation false, userData 0). Defaults of absent optional properties:
// gravityScale 1, allowSleep, awake and active true, and fixedRotation true.
bool seval_to_b2BodyDef(const se::Value& v, b2BodyDef* ret);

// *ret must come from b2FixtureDef's constructor. A "shape" that is present but null or
// undefined gives a definition without a shape (the caller decides what that means); on failure
// the whole definition is Box2D's default again. friction defaults to 0.2, and the filter's
// categoryBits, groupIndex and maskBits to 1, 0 and 0xFFFF.
bool seval_to_b2FixtureDef(const se::Value& v, b2FixtureDef* ret);

// `type` is a joint type 1 to 11 and *ret a definition of that type's class from its
// constructor (JointDefinition). Every property is required. On failure the common part (type,
// userData, bodyA, bodyB, collideConnected) is reset to zero; the type's own members keep what
// was written before the failure.
bool seval_to_b2JointDef(const se::Value& v, int32_t type, b2JointDef* ret);

// The definition of one joint type's class, with Box2D's defaults (Box2D's definitions have no
// virtual destructor, so each is held as itself).
class JointDefinition {
 public:
  explicit JointDefinition(int32_t type);
  // Null for a type outside 1 to 11.
  b2JointDef* get();

 private:
  std::variant<std::monostate, b2RevoluteJointDef, b2PrismaticJointDef, b2DistanceJointDef,
               b2PulleyJointDef, b2MouseJointDef, b2GearJointDef, b2WheelJointDef, b2WeldJointDef,
               b2FrictionJointDef, b2RopeJointDef, b2MotorJointDef>
      _def;
};

// Elements 0 to count - 1 of an array (an index past its end reads as undefined), each an
// {x, y} of finite Numbers, into ret[0 .. count - 1]. A count of 0 fails at once; the first bad
// element fails with the vectors before it written.
bool seval_to_array_of_b2Vec2(const se::Value& v, b2Vec2* ret, uint32_t count);
