// The rest of the patched Box2D's interface: debug drawing that clears first, dumps to standard
// output, the 2.3-era members, and calls it refuses instead of corrupting the world.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "box2d_test_support.h"

namespace {

using namespace box2d_test;

// Box2D asserts its preconditions where asserts are on (the sanitizer build) and quietly refuses
// the call in the product; there `check` tells that the refusal changed nothing.
template <typename Call, typename Check>
void expectRefused(Call call, Check check) {
#if BOX2D_ASSERTS
  // EXPECT_DEATH runs the call in a child process and looks for "Assertion" in what the child
  // writes to standard error. The objects of this process stay as they were, so check is not run
  // here.
  EXPECT_DEATH(call(), "Assertion");
#else
  call();
  check();
#endif
}

// Records the name of every drawing call.
class RecordingDraw : public b2Draw {
 public:
  std::vector<std::string> calls;

  void DrawPolygon(const b2Vec2*, int32, const b2Color&) override { calls.push_back("Polygon"); }
  void DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) override {
    calls.push_back("SolidPolygon");
  }
  void DrawCircle(const b2Vec2&, float, const b2Color&) override { calls.push_back("Circle"); }
  void DrawSolidCircle(const b2Vec2&, float, const b2Vec2&, const b2Color&) override {
    calls.push_back("SolidCircle");
  }
  void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) override {
    calls.push_back("Segment");
  }
  void DrawTransform(const b2Transform&) override { calls.push_back("Transform"); }
  void ClearDraw() override { calls.push_back("Clear"); }
  void DrawPoint(const b2Vec2&, float, const b2Color&) override { calls.push_back("Point"); }
};

TEST(Box2DDebugDraw, EveryDrawingStartsWithOneClear) {
  GroundAndBall scene;
  b2World& world = scene.world;
  // Contacts are made inside a step, so without this one the e_pairBit case would have no pair to
  // draw. The ball's lowest point, 1 - 0.5 = 0.5, meets the ground's top.
  step(&world);

  // Without a drawer there is nothing to do.
  world.DrawDebugData();

  RecordingDraw draw;
  world.SetDebugDraw(&draw);
  const struct {
    uint32 flags;
    std::vector<std::string> calls;
  } cases[] = {
      {0, {"Clear"}},
      {b2Draw::e_shapeBit, {"Clear", "SolidCircle", "SolidPolygon"}},
      {b2Draw::e_centerOfMassBit, {"Clear", "Transform", "Transform"}},
      {b2Draw::e_shapeBit | b2Draw::e_aabbBit | b2Draw::e_pairBit,
       {"Clear", "SolidCircle", "SolidPolygon", "Segment", "Polygon", "Polygon"}},
  };
  // The expected lists follow the body list, newest first, so the ball's SolidCircle comes before
  // the ground's SolidPolygon. In the last case the one pair gives a Segment and the two fixtures'
  // bounding boxes a Polygon each. With flags 0 the Clear still comes.
  for (const auto& c : cases) {
    draw.SetFlags(c.flags);
    draw.calls.clear();
    world.DrawDebugData();
    EXPECT_EQ(draw.calls, c.calls) << c.flags;
  }
  world.SetDebugDraw(nullptr);
  draw.calls.clear();
  world.DrawDebugData();
  EXPECT_TRUE(draw.calls.empty());
}

// Runs `dump` in an empty folder and gives what it wrote to standard output.
template <typename Dump>
std::string dumpedText(Dump dump) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("box2d_dump_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path before = std::filesystem::current_path();
  // A file opened under a relative name would land in the current directory, so moving into the
  // empty folder lets the is_empty check below see it.
  std::filesystem::current_path(folder);
  testing::internal::CaptureStdout();
  dump();
  std::fflush(stdout);
  std::string text = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(before);
  // Dumping writes no file.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
  return text;
}

TEST(Box2DDump, DumpsGoToStandardOutputAndNeverToAFile) {
  GroundAndBall scene(4);
  b2World& world = scene.world;
  b2Body* ground = scene.ground;
  b2Body* ball = scene.ball;
  b2RopeJointDef rope;
  rope.bodyA = ground;
  rope.bodyB = ball;
  rope.maxLength = 3.5f;
  b2Joint* ropeJoint = world.CreateJoint(&rope);
  b2DistanceJointDef distance;
  distance.Initialize(ground, ball, b2Vec2(0, 0), b2Vec2(0, 4));
  distance.frequencyHz = 2;
  distance.dampingRatio = 0.5f;
  world.CreateJoint(&distance);

  const std::string text = dumpedText([&] { world.Dump(); });
  // Each entry is searched for as a substring up to its newline, so the rest of the dump is free
  // to differ. Two bodies give the 2 in the allocation and 1 as the highest index.
  for (const char* line :
       {"b2Vec2 g(0, -10);\n", "b2Body** bodies = (b2Body**)b2Alloc(2 * sizeof(b2Body*));\n",
        "  bodies[1] = m_world->CreateBody(&bd);\n", "    shape.m_radius = 0.5;\n",
        "  b2RopeJointDef jd;\n", "  jd.maxLength = 3.5;\n", "  jd.frequencyHz = 2;\n",
        "  jd.dampingRatio = 0.5;\n", "b2Free(bodies);\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
  }

  EXPECT_NE(dumpedText([&] { ropeJoint->Dump(); }).find("jd.localAnchorA.Set(-1, 0);"),
            std::string::npos);
  b2MouseJointDef mouse;
  mouse.bodyA = ground;
  mouse.bodyB = ball;
  b2Joint* mouseJoint = world.CreateJoint(&mouse);
  EXPECT_EQ(dumpedText([&] { mouseJoint->Dump(); }), "Mouse joint dumping is not supported.\n");
}

TEST(Box2DDump, ABodyThatWasInNoIslandDumpsAsBodyZero) {
  // Four touching balls make one island; the one in a place other than 0 is destroyed, and a
  // new body takes its memory: its dump must not show that stale place.
  b2World world(b2Vec2(0, -10));
  b2BodyDef def;
  def.type = b2_dynamicBody;
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  std::vector<b2Body*> bodies;
  for (int i = 0; i < 4; ++i) {
    // Centres 0.9 apart with radii of 0.5 overlap by 0.1, so each ball touches its neighbours, and
    // the chain of contacts joins all four into one island.
    def.position.Set(0.9f * static_cast<float>(i), 0);
    bodies.push_back(world.CreateBody(&def));
    bodies.back()->CreateFixture(&circle, 1);
  }
  world.Step(1.0f / 60.0f, 8, 3);
  world.Step(1.0f / 60.0f, 8, 3);
  b2Body* placed = nullptr;
  // A body's dump shows its own index. Three of the four balls are not at 0, and the last of those
  // in creation order is kept.
  for (b2Body* body : bodies)
    if (dumpedText([&] { body->Dump(); }).find("bodies[0]") == std::string::npos) placed = body;
  ASSERT_NE(placed, nullptr);
  world.DestroyBody(placed);
  b2Body* fresh = world.CreateBody(&def);
  // Box2D's block allocator hands the block just freed to the next object of that size. The test
  // rests on this: at another address there would be no stale index to show.
  EXPECT_EQ(static_cast<void*>(fresh), static_cast<void*>(placed));
  EXPECT_NE(dumpedText([&] { fresh->Dump(); }).find("  bodies[0] = m_world->CreateBody(&bd);\n"),
            std::string::npos);
}

TEST(Box2DDump, AWorldInsideItsStepDumpsNothing) {
  struct DumpOnContact : b2ContactListener {
    b2World* world = nullptr;
    int contacts = 0;
    void BeginContact(b2Contact*) override {
      ++contacts;
      world->Dump();
    }
  };
  GroundAndBall scene;
  DumpOnContact listener;
  listener.world = &scene.world;
  scene.world.SetContactListener(&listener);
  EXPECT_EQ(dumpedText([&] { step(&scene.world, 2); }), "");
  // The count shows that the listener did call Dump, so the empty text comes from a refusal and
  // not from a listener that never ran. The contact lasts through the second step, so it begins
  // once.
  EXPECT_EQ(listener.contacts, 1);
}

TEST(Box2DLegacyMembers, ShapesAnswerByTheirOldNames) {
  b2EdgeShape edge;
  // Starts as true so that the false checked below must come from Set; the default would already
  // be false.
  edge.m_oneSided = true;
  edge.Set(b2Vec2(1, 2), b2Vec2(3, 4));
  EXPECT_EQ(edge.m_vertex1, b2Vec2(1, 2));
  EXPECT_EQ(edge.m_vertex2, b2Vec2(3, 4));
  EXPECT_FALSE(edge.m_oneSided);

  b2PolygonShape polygon;
  EXPECT_EQ(polygon.GetVertexCount(), 0);
  polygon.SetAsBox(1, 2);
  EXPECT_EQ(polygon.GetVertexCount(), 4);
  // SetAsBox takes half sizes and lists the corners counterclockwise from the lower left, so index
  // 2 is the corner opposite index 0.
  EXPECT_EQ(polygon.GetVertex(0), b2Vec2(-1, -2));
  EXPECT_EQ(polygon.GetVertex(2), b2Vec2(1, 2));

  b2CircleShape circle;
  circle.m_p.Set(1, 2);
  EXPECT_EQ(circle.GetVertexCount(), 1);
  EXPECT_EQ(circle.GetVertex(0), b2Vec2(1, 2));
  EXPECT_EQ(circle.GetSupport(b2Vec2(0, -1)), 0);
  EXPECT_EQ(circle.GetSupportVertex(b2Vec2(5, 5)), b2Vec2(1, 2));

  // Without ghost vertices of its own a chain continues its end edges straight on.
  const b2Vec2 points[] = {{0, 0}, {1, 0}, {1, 2}};
  b2ChainShape chain;
  chain.CreateChain(points, 3);
  EXPECT_EQ(chain.m_count, 3);
  // The ghost before the start is 2 * (0, 0) - (1, 0) = (-1, 0), and the one past the end is 2 *
  // (1, 2) - (1, 0) = (1, 4).
  EXPECT_EQ(chain.m_prevVertex, b2Vec2(-1, 0));
  EXPECT_EQ(chain.m_nextVertex, b2Vec2(1, 4));
  chain.SetPrevVertex(b2Vec2(7, 7));
  chain.SetNextVertex(b2Vec2(8, 8));
  b2EdgeShape first;
  // Three points make two edges, children 0 and 1. The first takes the chain's previous vertex as
  // its m_vertex0 and the last takes the next vertex as its m_vertex3.
  chain.GetChildEdge(&first, 0);
  EXPECT_EQ(first.m_vertex0, b2Vec2(7, 7));
  EXPECT_FALSE(first.m_oneSided);
  b2EdgeShape last;
  chain.GetChildEdge(&last, 1);
  EXPECT_EQ(last.m_vertex3, b2Vec2(8, 8));

  // Too few vertices make no chain.
  b2ChainShape tooShort;
  expectRefused([&] { tooShort.CreateChain(points, 1); },
                [&] { EXPECT_EQ(tooShort.m_vertices, nullptr); });
}

TEST(Box2DLegacyMembers, BodiesFixturesAndJointsAnswerByTheirOldNames) {
  b2World world(b2Vec2(0, 0));
  b2Body* a = addBody(&world, b2_dynamicBody, b2Vec2(0, 0));
  b2Fixture* fixture = addBox(a, 1, 1);
  b2Body* b = addBody(&world, b2_dynamicBody, b2Vec2(3, 0));
  b2ChainShape chain;
  const b2Vec2 points[] = {{0, 0}, {1, 0}, {2, 0}};
  chain.CreateChain(points, 3);
  b2Fixture* chainFixture = b->CreateFixture(&chain, 0);
  b2RevoluteJointDef def;
  def.Initialize(a, b, b2Vec2(1.5f, 0));
  b2Joint* joint = world.CreateJoint(&def);

  EXPECT_EQ(fixture->GetProxyCount(), 1);
  EXPECT_EQ(chainFixture->GetProxyCount(), 2);
  EXPECT_TRUE(a->IsActive());
  EXPECT_TRUE(joint->IsActive());
  a->SetActive(false);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(a->IsEnabled());
  // A joint is active while both its bodies are, so switching off one of them is enough.
  EXPECT_FALSE(joint->IsActive());
  // Disabling takes the fixture's proxies out of the broad phase and enabling makes them anew,
  // which the count of 1 below shows.
  EXPECT_EQ(fixture->GetProxyCount(), 0);
  a->SetActive(true);
  EXPECT_TRUE(joint->IsActive());
  EXPECT_EQ(fixture->GetProxyCount(), 1);

  int marker = 0;
  a->SetUserData(&marker);
  EXPECT_EQ(a->GetUserData().pointer, reinterpret_cast<uintptr_t>(&marker));
  a->SetUserData(nullptr);
  EXPECT_EQ(a->GetUserData().pointer, 0u);
}

TEST(Box2DRefusals, CallsThatWouldCorruptTheWorldChangeNothing) {
  b2World world(b2Vec2(0, 0));
  b2Body* a = addBody(&world, b2_dynamicBody, b2Vec2(0, 0));
  addBox(a, 1, 1);
  b2Body* b = addBody(&world, b2_dynamicBody, b2Vec2(5, 0));
  b2Fixture* foreign = addBox(b, 1, 1);

  // A fixture of another body.
  expectRefused([&] { a->DestroyFixture(foreign); },
                [&] {
                  EXPECT_EQ(b->GetFixtureList(), foreign);
                  EXPECT_NE(a->GetFixtureList(), nullptr);
                  EXPECT_EQ(world.GetProxyCount(), 2);
                });

  // A joint definition of no type this library makes.
  b2JointDef unknown;
  unknown.bodyA = a;
  unknown.bodyB = b;
  expectRefused([&] { EXPECT_EQ(world.CreateJoint(&unknown), nullptr); },
                [&] { EXPECT_EQ(world.GetJointCount(), 0); });

  // Disabling a body from inside a step.
  struct DisableOnContact : b2ContactListener {
    b2Body* body = nullptr;
    void BeginContact(b2Contact*) override { body->SetActive(false); }
  };
  DisableOnContact listener;
  listener.body = a;
  world.SetContactListener(&listener);
  // Box b now reaches from x 0.5 to 2.5 and box a from -1 to 1, so they overlap by 0.5 and the
  // steps that follow begin a contact.
  b->SetTransform(b2Vec2(1.5f, 0), 0);
  expectRefused([&] { step(&world, 2); },
                [&] {
                  // Disabling a body destroys its contacts, which must not happen to a contact the
                  // step is still working on. So the body stays active and the contact stays
                  // counted.
                  EXPECT_TRUE(a->IsActive());
                  EXPECT_EQ(world.GetContactCount(), 1);
                });
}

}  // namespace
