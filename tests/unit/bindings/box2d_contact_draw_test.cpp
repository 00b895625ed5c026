// Contacts, contact listeners and debug drawers from script. Script meets them only through
// native objects (the studio's listener and drawer), so native stand-ins hand them over here:
// one contact object from the first callback to the last, manifold snapshots, the contact's
// members and refusals, a listener's and a drawer's own overrides reached from script, and the
// drawer's flag word.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <string>

#include "box2d_test_support.h"

namespace {

using box2d_test::Box2DTest;

const binding_test::Reports kReports{"src/bindings/auto/jsb_box2d_auto.cpp"};

// What run() gives for a series of failed calls: their sites on stdout, their failures on
// stderr.
struct Failure {
  std::string out, err;
};
Failure refused(const std::string& body) {
  return {kReports.badArguments(body), kReports.failedInvoke(body)};
}
Failure noNative(const std::string& body) {
  return {kReports.invalidNative(body), kReports.failedInvoke(body)};
}
Failure badCount(const std::string& body, int got, int expected) {
  return {"", kReports.wrongCount(got, expected) + kReports.failedInvoke(body)};
}
Failure badOverloadCount(const std::string& body, int got) {
  return {"", kReports.wrongCountOverload(got) + kReports.failedInvoke(body)};
}
std::string printed(std::initializer_list<Failure> failures) {
  std::string out, err;
  for (const Failure& f : failures) {
    out += f.out;
    err += f.err;
  }
  return out + "|" + err;
}

class ContactDrawTest : public Box2DTest {
 protected:
  void SetUp() override {
    Box2DTest::SetUp();
    box2d_test::exposeToScript("listener", static_cast<b2ContactListener*>(&listener), false);
    box2d_test::exposeToScript("drawer", static_cast<b2Draw*>(&drawer), false);
  }
  b2World* world() { return static_cast<b2World*>(native("w")); }
  // A box that hovers just above the ground (no gravity for it): their boxes overlap, so Box2D
  // keeps a contact, but the shapes do not touch, so its manifold has no points.
  void hoverAboveGround() {
    run("var hover = body(0, 1.05); hover.SetGravityScale(0);"
        "hover.CreateFixture(box(0.5, 0.5), 1); w.Step(1 / 60, 8, 3);");
    ASSERT_NE(world()->GetContactList(), nullptr);
    box2d_test::exposeToScript("contact", world()->GetContactList(), true);
  }

  box2d_test::ScriptContactListener listener;
  box2d_test::CountingDraw drawer;
};

TEST_F(ContactDrawTest, OneContactObjectFromBeginToEndThenInvalid) {
  run("var seen = [], first = null, same = true, counts = [];"
      "function onContact(phase, c) {"
      "  seen.push(phase === 'post' ? 's' : phase[0]); if (!first) first = c;"
      "  same = same && c === first;"
      "  var m = c.GetManifold(); counts.push(m.pointCount === m.points.length); }"
      "w.SetContactListener(listener);"
      "var falling = body(0, 1.2); falling.CreateFixture(box(0.5, 0.5), 1);"
      "for (var i = 0; i < 60; i++) w.Step(1 / 60, 8, 3);"
      "var resting = first.GetManifold();"
      "falling.SetTransform({x: 0, y: 20}, 0); falling.SetAwake(true); w.Step(1 / 60, 8, 3);");
  EXPECT_EQ(listener.calls.front(), 'b');
  EXPECT_EQ(listener.calls.back(), 'e');
  // Begin, then pre- and post-solve in every step while touching, then the end.
  EXPECT_EQ(text("/^b(ps)+e$/.test(seen.join(''))"), "true") << text("seen.join('')");
  EXPECT_EQ(text("[same, first instanceof b2.Contact, counts.every(Boolean)].join()"),
            "true,true,true");
  // A box flat on the ground touches it at two points; the snapshot outlives the contact.
  EXPECT_EQ(text("[resting.pointCount, resting.points.length, Object.keys(resting).join(' '),"
                 " Object.keys(resting.points[0]).join(' ')].join()"),
            "2,2,localPoint localNormal pointCount type points,"
            "normalImpulse tangentImpulse localPoint");
  EXPECT_EQ(run("first.GetFriction()"),
            printed({noNative("js_box2dclasses_b2Contact_GetFriction")}));
  run("w.SetContactListener(null);");
}

TEST_F(ContactDrawTest, AContactWithoutPointsAndTheContactsMembers) {
  hoverAboveGround();
  // Box2D has written no point yet: the rest of the manifold reads as made, never as garbage.
  EXPECT_EQ(text("JSON.stringify(contact.GetManifold()) + contact.IsTouching()"),
            "{\"localPoint\":{\"x\":0,\"y\":0},\"localNormal\":{\"x\":0,\"y\":0},"
            "\"pointCount\":0,\"type\":0,\"points\":[]}false");
  // Its fixtures are the bodies' own objects; it is the only contact of the world.
  EXPECT_EQ(text("[contact.GetFixtureA() === ground.GetFixtureList() ||"
                 " contact.GetFixtureB() === ground.GetFixtureList(),"
                 " contact.GetFixtureA() === contact.GetFixtureA(), contact.GetNext(),"
                 " contact.GetChildIndexA(), contact.GetChildIndexB()].join()"),
            "true,true,,0,0");
  // Values pass through 32-bit floats; only finite numbers within a float's range are taken.
  run("contact.SetFriction(0.3); contact.SetRestitution(0.7); contact.SetTangentSpeed(1e40);");
  EXPECT_EQ(text("[contact.GetFriction(), contact.GetRestitution(), contact.GetTangentSpeed()]"
                 ".join()"),
            "0.30000001192092896,0.699999988079071,0");
  EXPECT_EQ(run("contact.SetFriction(true); contact.SetFriction('1')"),
            printed({refused("js_box2dclasses_b2Contact_SetFriction"),
                     refused("js_box2dclasses_b2Contact_SetFriction")}));
  // Resetting mixes the fixtures' own values again (0.2 each: friction 0.2, restitution 0).
  run("contact.ResetFriction(); contact.ResetRestitution();");
  EXPECT_EQ(text("[contact.GetFriction().toFixed(3), contact.GetRestitution()].join()"), "0.200,0");
  // Members whose records have no script form fail with the right count, whatever is given.
  EXPECT_EQ(run("contact.Evaluate({}, {}, {}); contact.GetWorldManifold(null)"),
            printed({refused("js_box2dclasses_b2Contact_Evaluate"),
                     refused("js_box2dclasses_b2Contact_GetWorldManifold")}));
  // The getter pairs report a bad count without the expected one.
  EXPECT_EQ(run("contact.GetFixtureA(1); contact.GetManifold(1); contact.GetFriction(1)"),
            printed({badOverloadCount("js_box2dclasses_b2Contact_GetFixtureA", 1),
                     badOverloadCount("js_box2dclasses_b2Contact_GetManifold", 1),
                     badCount("js_box2dclasses_b2Contact_GetFriction", 1, 0)}));
}

TEST_F(ContactDrawTest, SetEnabledTakesAnyValueByItsTruth) {
  hoverAboveGround();
  // Numbers are truncated to an integer before the test: 0.5 disables.
  EXPECT_EQ(text("['', 0, 0.5, -0.9, false, null, undefined, {}, 'no', true, 2, NaN, 1e40]"
                 ".map(function (v) { contact.SetEnabled(v); return contact.IsEnabled() ? 1 : 0;"
                 " }).join('')"),
            "0000000111111");
  EXPECT_EQ(run("contact.SetEnabled(false); contact.SetEnabled()"),
            printed({badCount("js_box2dclasses_b2Contact_SetEnabled", 0, 1)}));
  EXPECT_EQ(text("contact.IsEnabled()"), "false");
}

TEST_F(ContactDrawTest, AListenersOwnOverridesRunAndItsRefusalsDoNot) {
  hoverAboveGround();
  run("listener.BeginContact(contact); listener.EndContact(contact);"
      "b2.b2ContactListener.prototype.BeginContact.call(listener, contact);");
  EXPECT_EQ(listener.calls, "beb");
  // A null contact, an object of another class, a plain object, and the members that take a
  // manifold or impulses script cannot give: refused before the listener sees them.
  EXPECT_EQ(run("listener.BeginContact(null); listener.EndContact(undefined);"
                "listener.BeginContact(ground.GetFixtureList()); listener.EndContact({});"
                "listener.PreSolve(contact, {}); listener.PostSolve(contact, null)"),
            printed({refused("js_box2dclasses_b2ContactListener_BeginContact"),
                     refused("js_box2dclasses_b2ContactListener_EndContact"),
                     refused("js_box2dclasses_b2ContactListener_BeginContact"),
                     refused("js_box2dclasses_b2ContactListener_EndContact"),
                     refused("js_box2dclasses_b2ContactListener_PreSolve"),
                     refused("js_box2dclasses_b2ContactListener_PostSolve")}));
  EXPECT_EQ(run("listener.PreSolve(contact)"),
            printed({badCount("js_box2dclasses_b2ContactListener_PreSolve", 1, 2)}));
  EXPECT_EQ(listener.calls, "beb");
}

TEST_F(ContactDrawTest, TheDrawersFlagWordAndItsOwnClearDraw) {
  EXPECT_EQ(text("drawer instanceof b2.Draw"), "true");
  run("drawer.SetFlags(3); drawer.AppendFlags(16); drawer.ClearFlags(1);"
      "var flags = [drawer.GetFlags()]; drawer.SetFlags(true); flags.push(drawer.GetFlags());"
      "drawer.SetFlags(-1); flags.push(drawer.GetFlags());");
  EXPECT_EQ(text("flags.join()"), "18,1,4294967295");
  EXPECT_EQ(run("drawer.SetFlags(0); drawer.SetFlags('1'); drawer.AppendFlags({})"),
            printed({refused("js_box2dclasses_b2Draw_SetFlags"),
                     refused("js_box2dclasses_b2Draw_AppendFlags")}));
  EXPECT_EQ(drawer.GetFlags(), 0u);
  // ClearDraw reaches the drawer's own override, also through b2.Draw's prototype.
  run("drawer.ClearDraw(); b2.Draw.prototype.ClearDraw.call(drawer);");
  EXPECT_EQ(drawer.clears, 2);
  EXPECT_EQ(run("drawer.ClearDraw(1)"),
            printed({badCount("js_box2dclasses_b2Draw_ClearDraw", 1, 0)}));
  // Only Box2D draws: script cannot give colours, vertex arrays or transforms.
  EXPECT_EQ(run("var v = {x: 0, y: 0};"
                "drawer.DrawPolygon([v], 1, {}); drawer.DrawSolidPolygon([v], 1, {});"
                "drawer.DrawCircle(v, 1, {}); drawer.DrawSegment(v, v, {});"
                "drawer.DrawSolidCircle(v, 1, v, {}); drawer.DrawTransform({})"),
            printed({refused("js_box2dclasses_b2Draw_DrawPolygon"),
                     refused("js_box2dclasses_b2Draw_DrawSolidPolygon"),
                     refused("js_box2dclasses_b2Draw_DrawCircle"),
                     refused("js_box2dclasses_b2Draw_DrawSegment"),
                     refused("js_box2dclasses_b2Draw_DrawSolidCircle"),
                     refused("js_box2dclasses_b2Draw_DrawTransform")}));
  EXPECT_EQ(drawer.shapes, 0);
  // The world's debug drawing clears the drawer, then draws what its flags ask for.
  run("w.SetDebugDraw(drawer); drawer.SetFlags(1); w.DrawDebugData();");
  EXPECT_EQ(drawer.clears, 3);
  EXPECT_EQ(drawer.shapes, 1);
  run("drawer.SetFlags(0); w.DrawDebugData(); w.SetDebugDraw(null);");
  EXPECT_EQ(drawer.clears, 4);
  EXPECT_EQ(drawer.shapes, 0);
}

}  // namespace
