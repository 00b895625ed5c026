"use strict";
require("box2d_test.js");
// ge.PhysicsContactListener from script: the four contact callbacks of one touching pair, one
// b2.Contact object per contact, `this` the listener, one impulse object, callbacks only for
// registered fixtures, a throwing callback, world changes refused inside a step, the setters'
// reports, slots cleared by non-functions, and destroyed fixtures withdrawn.
var w = new b2.World({x: 0, y: -10});
var ground = b2test.body(w, 0, 0, -0.5);
ground.CreateFixture(b2test.box(20, 0.5), 0);
var crate = b2test.body(w, 2, 0, 10);
var crateFixture = crate.CreateFixture(b2test.box(0.5, 0.5), 1);
// A box that no listener registers, resting on the ground.
var other = b2test.body(w, 2, 5, 0.5);
other.CreateFixture(b2test.box(0.5, 0.5), 1);

var L = new ge.PhysicsContactListener();
w.SetContactListener(L);
function steps(n) { for (var i = 0; i < n; ++i) w.Step(1 / 60, 8, 3); }
// Puts the crate at height y, at rest and awake.
function place(y) {
  crate.SetTransform({x: 0, y: y}, 0);
  crate.SetLinearVelocity({x: 0, y: 0});
  crate.SetAwake(true);
}

// --- One touching pair ------------------------------------------------------------------
var phases = "", contacts = [], thisOk = true, impulses = [];
L.setBeginContact(function (c) { phases += "b"; contacts.push(c); thisOk = thisOk && this === L; });
L.setPreSolve(function (c) { phases += "p"; contacts.push(c); thisOk = thisOk && this === L; });
L.setPostSolve(function (c, imp) {
  phases += "s"; contacts.push(c); impulses.push(imp); thisOk = thisOk && this === L;
});
L.setEndContact(function (c) { phases += "e"; contacts.push(c); thisOk = thisOk && this === L; });
steps(30);
log("unregistered fixtures: " + phases.length + " callbacks");
L.registerContactFixture(crateFixture);
place(0.5);
steps(30);
// Lift the crate clear of the ground: the contact ends and Box2D destroys it.
place(10);
steps(1);
var first = contacts[0];
log("phases " + (/^b(ps)+e$/.test(phases) || phases) + ", one contact " +
    contacts.every(function (c) { return c === first; }) + ", b2.Contact " +
    (first instanceof b2.Contact) + ", this the listener " + thisOk);
var imp = impulses[0];
log("impulse: one object " + impulses.every(function (i) { return i === imp; }) + ", class " +
    (imp instanceof ge.PhysicsContactImpulse) + ", points " + imp.getCount() +
    ", normal impulse > 0 " + (imp.getNormalImpulse(0) > 0) + ", outside the points " +
    [imp.getNormalImpulse(2), imp.getTangentImpulse(-1), imp.getNormalImpulse(1e9)].join(" "));
// The contact is gone: its object answers no more.
first.GetFriction();
// A new contact (Box2D may reuse the address) gets a new object.
contacts = [];
phases = "";
place(0.5);
steps(2);
log("new contact: a new object " + (contacts.length > 0 && contacts[0] !== first) +
    ", same object through its callbacks " +
    contacts.every(function (c) { return c === contacts[0]; }));

// --- A throwing callback does not stop the step -----------------------------------------
var preSolves = 0;
L.setPreSolve(function () { ++preSolves; throw new Error("pre-solve fails"); });
var before = w.GetBodyCount();
steps(2);
log("after throwing pre-solves: " + preSolves + " calls, world unlocked " + !w.IsLocked() +
    ", bodies " + (w.GetBodyCount() === before));

// --- Changes of the world inside a step are refused --------------------------------------
var inside = [];
L.setPreSolve(function (c) {
  if (inside.length) return;
  inside.push("locked " + w.IsLocked());
  w.Step(1 / 60, 8, 3);
  w.DestroyBody(crate);
  crate.SetActive(false);
  inside.push("crate active " + crate.IsActive());
});
steps(1);
log("inside a step: " + inside.join(", ") + "; bodies after " + w.GetBodyCount());
L.setPreSolve(null);

// --- The setters' reports and cleared slots ------------------------------------------
L.setBeginContact();
L.setEndContact(function () {}, function () {});
ge.PhysicsContactListener.prototype.setPreSolve(function () {});
L.setPostSolve.call({}, function () {});
var refs = function () {
  return (L.__nativeRefs || []).filter(function (r) { return typeof r === "function"; }).length;
};
log("functions kept: " + refs());
var cleared = [null, 5, {}, "f"];
cleared.forEach(function (v) { L.setPostSolve(function () {}); L.setPostSolve(v); });
L.setBeginContact(function () {});
L.setBeginContact(function () {});
log("functions kept after replacing and clearing: " + refs());
phases = "";
L.setBeginContact(5);
L.setEndContact(null);
L.setPostSolve({});
L.setPreSolve("x");
place(10);
steps(1);
place(0.5);
steps(3);
log("callbacks after clearing every slot: " + phases.length + ", functions kept: " + refs());
// A function that two slots hold stays kept until neither holds it.
var shared = function () {};
L.setBeginContact(shared);
L.setEndContact(shared);
L.setBeginContact(null);
var keptWhileOneHolds = refs();
L.setEndContact(null);
log("a function of two slots: kept while one holds it " + keptWhileOneHolds + ", then " + refs());

// --- registerContactFixture refuses what is no fixture --------------------------------
L.registerContactFixture(5);
L.registerContactFixture(crate);
L.registerContactFixture({});
ge.PhysicsContactListener.prototype.registerContactFixture(crateFixture);

// --- A destroyed fixture is withdrawn from every listener ---------------------------------
var L2 = new ge.PhysicsContactListener();
L2.registerContactFixture(crateFixture);
var began = 0;
L.setBeginContact(function () { ++began; });
w.DestroyBody(crate);
// The new body's fixture (Box2D's allocator hands the freed memory out again) was never
// registered with either listener.
var crate2 = b2test.body(w, 2, 0, 0.5);
crate2.CreateFixture(b2test.box(0.5, 0.5), 1);
steps(3);
log("begins for the new fixture: " + began + ", contacts of the world " + w.GetContactCount());
crateFixture.GetDensity();
L2.unregisterContactFixture(crateFixture);
w.SetContactListener(null);
