// What the patched Box2D reports destroyed, in which order, with which addresses and names, and
// that every object is still whole when its report arrives.
#include <functional>
#include <vector>

#include "box2d_test_support.h"

namespace {

using namespace box2d_test;

// A static ground and a dynamic box resting on it, their contact touching.
struct Stack {
  // Members are initialised in this order, and the later ones use those above them. The box's
  // bottom, 1 - 0.5 = 0.5, meets the ground's top at 0.5.
  b2World world{b2Vec2(0, -10)};
  b2Body* ground = addBody(&world, b2_staticBody, b2Vec2(0, 0));
  b2Fixture* groundFixture = addBox(ground, 5, 0.5f);
  b2Body* box = addBody(&world, b2_dynamicBody, b2Vec2(0, 1.0f));
  b2Fixture* boxFixture = addBox(box, 0.5f, 0.5f);

  Stack() {
    step(&world, 10);
    // The ASSERT macros of GoogleTest cannot be used in a constructor, so a missing contact is
    // recorded here without ending the test.
    EXPECT_NE(touchingContact(box), nullptr);
  }
};

// The operator== of Report leaves out whole, so the true in the expected lists compares nothing;
// this check is what tests it.
void expectAllWhole() {
  for (const Report& r : ReportRecorder::reports()) EXPECT_TRUE(r.whole) << r;
}

TEST(Box2DNotification, DestroyFixtureReportsItsContactsThenItsShapeThenItself) {
  Stack s;
  // Addresses are taken while the objects live. Afterwards they serve for comparison alone, since
  // the memory is no longer theirs.
  b2Contact* contact = touchingContact(s.box);
  b2Shape* shape = s.boxFixture->GetShape();
  // Declared after the stack, so it starts with an empty list once the setup is done and is
  // destroyed first, which keeps the world's own teardown unrecorded.
  ReportRecorder recorder;
  s.box->DestroyFixture(s.boxFixture);
  EXPECT_EQ(ReportRecorder::reports(),
            (std::vector<Report>{{contact, e_destroyedContact, "b2PolygonContact", true},
                                 {shape, e_destroyedPolygonShape, "b2PolygonShape", true},
                                 {s.boxFixture, e_destroyedFixture, "b2Fixture", true}}));
  expectAllWhole();
  EXPECT_EQ(s.box->GetFixtureList(), nullptr);
}

TEST(Box2DNotification, DestroyBodyReportsJointsContactsFixturesThenTheBody) {
  Stack s;
  b2Body* anchor = addBody(&s.world, b2_staticBody, b2Vec2(4, 4));
  b2DistanceJointDef def;
  def.bodyA = anchor;
  def.bodyB = s.box;
  def.length = 4;
  b2Joint* joint = s.world.CreateJoint(&def);
  b2Contact* contact = touchingContact(s.box);
  ASSERT_NE(contact, nullptr);
  b2Shape* shape = s.boxFixture->GetShape();

  ReportRecorder recorder;
  s.world.DestroyBody(s.box);
  EXPECT_EQ(ReportRecorder::reports(),
            (std::vector<Report>{{joint, e_destroyedJoint, "b2DistanceJoint", true},
                                 {contact, e_destroyedContact, "b2PolygonContact", true},
                                 {shape, e_destroyedPolygonShape, "b2PolygonShape", true},
                                 {s.boxFixture, e_destroyedFixture, "b2Fixture", true},
                                 {s.box, e_destroyedBody, "b2Body", true}}));
  expectAllWhole();
  // The ground and the anchor remain; the joint went with one of its two bodies.
  EXPECT_EQ(s.world.GetBodyCount(), 2);
  EXPECT_EQ(s.world.GetJointCount(), 0);
}

// Every concrete contact class reports its own name when a step ends it.
TEST(Box2DNotification, AContactEndingInAStepReportsItsConcreteClass) {
  const b2Vec2 chainPoints[] = {{-2, 0}, {0, 0}, {2, 0}};
  const struct {
    const char* name;
    std::function<void(b2Body*)> shapeA;
    std::function<void(b2Body*)> shapeB;
  } cases[] = {
      {"b2CircleContact", [](b2Body* b) { addCircle(b, 0.5f); },
       [](b2Body* b) { addCircle(b, 0.5f); }},
      {"b2PolygonAndCircleContact", [](b2Body* b) { addBox(b, 0.5f, 0.5f); },
       [](b2Body* b) { addCircle(b, 0.5f); }},
      {"b2PolygonContact", [](b2Body* b) { addBox(b, 0.5f, 0.5f); },
       [](b2Body* b) { addBox(b, 0.5f, 0.5f); }},
      {"b2EdgeAndCircleContact",
       [](b2Body* b) {
         // A local shape is enough, as CreateFixture keeps a clone of it. The density of 0 suits a
         // shape without area.
         b2EdgeShape edge;
         edge.Set(b2Vec2(-2, 0), b2Vec2(2, 0));
         b->CreateFixture(&edge, 0);
       },
       [](b2Body* b) { addCircle(b, 0.5f); }},
      {"b2EdgeAndPolygonContact",
       [](b2Body* b) {
         b2EdgeShape edge;
         edge.Set(b2Vec2(-2, 0), b2Vec2(2, 0));
         b->CreateFixture(&edge, 0);
       },
       [](b2Body* b) { addBox(b, 0.5f, 0.5f); }},
      {"b2ChainAndCircleContact",
       [&](b2Body* b) {
         b2ChainShape chain;
         chain.CreateChain(chainPoints, 3);
         b->CreateFixture(&chain, 0);
       },
       [](b2Body* b) { addCircle(b, 0.5f); }},
      {"b2ChainAndPolygonContact",
       [&](b2Body* b) {
         b2ChainShape chain;
         chain.CreateChain(chainPoints, 3);
         b->CreateFixture(&chain, 0);
       },
       [](b2Body* b) { addBox(b, 0.5f, 0.5f); }},
  };
  for (const auto& c : cases) {
    b2World world(b2Vec2(0, 0));
    b2Body* a = addBody(&world, b2_staticBody, b2Vec2(0, 0));
    c.shapeA(a);
    // Over the second edge of the chains only.
    b2Body* b = addBody(&world, b2_dynamicBody, b2Vec2(1, 0.3f));
    c.shapeB(b);
    step(&world);
    // A contact needs overlapping broad-phase boxes, which Box2D widens by a margin, and not
    // touching shapes: the two circles stand sqrt(1 + 0.09), about 1.044, apart while their radii
    // add up to 1.
    ASSERT_NE(b->GetContactList(), nullptr) << c.name;
    b2Contact* contact = b->GetContactList()->contact;

    ReportRecorder recorder;
    // Moving the body does not end the contact by itself. The next step finds that the boxes no
    // longer overlap and destroys it, so the recorder has to be in place by then.
    b->SetTransform(b2Vec2(50, 50), 0);
    step(&world);
    EXPECT_EQ(ReportRecorder::reports(),
              (std::vector<Report>{{contact, e_destroyedContact, c.name, true}}))
        << c.name;
    expectAllWhole();
    EXPECT_EQ(world.GetContactCount(), 0) << c.name;
  }
}

// Making a body inactive or changing its type destroys its contacts, each reported.
TEST(Box2DNotification, DeactivatingOrRetypingABodyReportsItsContacts) {
  const struct {
    const char* what;
    std::function<void(b2Body*)> change;
  } cases[] = {
      {"SetActive(false)", [](b2Body* b) { b->SetActive(false); }},
      {"SetType(kinematic)", [](b2Body* b) { b->SetType(b2_kinematicBody); }},
      {"SetType(static)", [](b2Body* b) { b->SetType(b2_staticBody); }},
  };
  for (const auto& c : cases) {
    // The change leaves the box altered, so each case builds its own stack.
    Stack s;
    b2Contact* contact = touchingContact(s.box);
    ReportRecorder recorder;
    c.change(s.box);
    EXPECT_EQ(ReportRecorder::reports(),
              (std::vector<Report>{{contact, e_destroyedContact, "b2PolygonContact", true}}))
        << c.what;
    EXPECT_EQ(s.box->GetContactList(), nullptr) << c.what;
  }
}

// Deleting a world reports each fixture's shape and then the fixture, body by body, and nothing
// else: not its bodies, joints or contacts.
TEST(Box2DNotification, DeletingAWorldReportsOnlyShapesAndFixtures) {
  // Held by pointer so that the world can be deleted while the recorder is still installed.
  auto world = std::make_unique<b2World>(b2Vec2(0, -10));
  b2Body* first = addBody(world.get(), b2_staticBody, b2Vec2(0, 0));
  b2Fixture* firstFixture = addBox(first, 5, 0.5f);
  b2Body* second = addBody(world.get(), b2_dynamicBody, b2Vec2(0, 1));
  b2Fixture* secondFixture = addCircle(second, 0.5f);
  b2RevoluteJointDef def;
  def.Initialize(first, second, b2Vec2(0, 1));
  // Joined bodies do not collide by default. Without this there would be no contact, and its
  // absence from the reports would show nothing.
  def.collideConnected = true;
  world->CreateJoint(&def);
  step(world.get(), 10);
  ASSERT_EQ(world->GetContactCount(), 1);
  // The body list runs from the newest body to the oldest.
  ASSERT_EQ(world->GetBodyList(), second);

  b2Shape* firstShape = firstFixture->GetShape();
  b2Shape* secondShape = secondFixture->GetShape();
  ReportRecorder recorder;
  world.reset();
  EXPECT_EQ(ReportRecorder::reports(),
            (std::vector<Report>{{secondShape, e_destroyedCircleShape, "b2CircleShape", true},
                                 {secondFixture, e_destroyedFixture, "b2Fixture", true},
                                 {firstShape, e_destroyedPolygonShape, "b2PolygonShape", true},
                                 {firstFixture, e_destroyedFixture, "b2Fixture", true}}));
  expectAllWhole();
}

TEST(Box2DNotification, TheHookSlotIsEmptiedByNullAndReplacedBySetting) {
  // A lambda without captures can become a plain function pointer, and such a lambda can count in
  // a static variable but not in a local one. A static keeps its value when the test is repeated
  // in one process, hence the reset below.
  static int otherCalls = 0;
  otherCalls = 0;
  {
    Stack s;
    {
      ReportRecorder recorder;
      b2SetObjectDestroyedHook([](void*, int32, const char*) { ++otherCalls; });
      s.box->DestroyFixture(s.boxFixture);
      EXPECT_TRUE(ReportRecorder::reports().empty());
      // The same three as in the DestroyFixture test: the contact, the shape and the fixture.
      EXPECT_EQ(otherCalls, 3);
    }
    // The recorder's end emptied the slot: nothing is reported any more.
    s.world.DestroyBody(s.ground);
  }
  // Still 3 after the ground's destruction and the world's own teardown, both of which ran with
  // the slot empty.
  EXPECT_EQ(otherCalls, 3);
  // Reporting with an empty slot is harmless.
  b2NotifyObjectDestroyed(nullptr, e_destroyedBody, "b2Body");
}

// A shape that a fixture only copied is never reported; the fixture's copy is.
TEST(Box2DNotification, TheShapeGivenToCreateFixtureIsNotTheOneReported) {
  b2World world(b2Vec2(0, 0));
  b2Body* body = addBody(&world, b2_dynamicBody, b2Vec2(0, 0));
  b2PolygonShape templateShape;
  templateShape.SetAsBox(1, 1);
  b2Fixture* fixture = body->CreateFixture(&templateShape, 1);
  ASSERT_NE(fixture->GetShape(), &templateShape);
  b2Shape* copy = fixture->GetShape();
  ReportRecorder recorder;
  world.DestroyBody(body);
  // An ASSERT, because the check below indexes the list and must not read an empty one. The body
  // has no joints or contacts, so these three reports are all.
  ASSERT_EQ(ReportRecorder::kinds(),
            (std::vector<int>{e_destroyedPolygonShape, e_destroyedFixture, e_destroyedBody}));
  EXPECT_EQ(ReportRecorder::reports()[0].object, copy);
}

}  // namespace
