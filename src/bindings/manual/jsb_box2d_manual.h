#pragma once

// The hand-written Box2D bindings (registration entry 15): what the class tables cannot say.
// Bodies, fixtures and joints made from definition objects, the vertex arrays of polygon and
// chain shapes, a shape's radius and a circle's centre, a body's joints and user object; and the
// object-destroyed hook, installed here. They read the class globals of the generated b2
// classes (entry 14 runs first).
//
// Each function tests its native `this` first, then its argument count, then converts its
// arguments one at a time and stops at the first failure, reporting with its own text and line.

#include <vector>

#include "bindings/jsbridge/v8/se.h"

class b2Fixture;
struct b2Vec2;

bool js_box2d_manual_register_all(se::Object* global);

// A new script array of the fixtures' objects (rooted, one per fixture; null for a null
// pointer), or of new {x, y} objects; false (and undefined) when an element cannot be made.
bool array_of_b2Fixture_to_seval(const std::vector<b2Fixture*>& fixtures, se::Value* ret);
bool array_of_b2Vec2_to_seval(const std::vector<b2Vec2>& points, se::Value* ret);
