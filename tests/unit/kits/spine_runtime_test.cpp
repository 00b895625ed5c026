// The skeletal-animation runtime without GL: skeleton JSON, posing, timelines and the animation
// state, on the hand-written skeleton tests/fixtures/spine/chain.json (no atlas: attachments
// without regions).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kits/spine/AnimationState.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/SkeletonJson.h"
#include "tests/support/fixture_text.h"

namespace {

// Reads a small hand-made skeleton, poses it and plays its animations, and compares the bones,
// slots, mesh vertices and event lines with values worked out by hand. The data and skeleton tests
// go through Chain, which owns a skeleton and its data and brings world transforms up to date
// after posing. The animation state tests build a state on top of a Chain, advance it in fixed
// time steps and read back what the listener wrote. Listener and free hook reach the running test
// through one global pointer, which the fixture sets up and clears, so a single fixture can be
// live at a time.
std::string fixture(const std::string& name) { return test_support::fixtureText("spine/" + name); }

// Reads the fixture with lengths and positions multiplied by scale, which has to be set before the
// read. The data outlives the reader, so the reader is disposed here and the caller disposes the
// data. The error text belongs to the reader and is therefore used before that.
spSkeletonData* readChain(float scale = 1) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  json->scale = scale;
  const std::string text = fixture("chain.json");
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text.data(), text.size());
  EXPECT_NE(data, nullptr) << json->error;
  spSkeletonJson_dispose(json);
  return data;
}

// Owns the data and the skeleton made from it. Members are initialised in the order they are
// declared, so data has to stay above skeleton; the destructor goes the other way round, because
// the skeleton refers to its data.
struct Chain {
  spSkeletonData* data = readChain();
  spSkeleton* skeleton = spSkeleton_create(data);
  Chain() { spSkeleton_updateWorldTransform(skeleton); }
  ~Chain() {
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
  }
  spBone* bone(const char* name) { return spSkeleton_findBone(skeleton, name); }
  spSlot* slot(const char* name) { return spSkeleton_findSlot(skeleton, name); }
  // Poses the skeleton at one moment, independent of earlier calls: the reset clears what a
  // previous pose left behind, then the animation is applied at full weight without looping. World
  // transforms are derived from the local pose, so they are computed last; a test that changes a
  // bone by hand has to do that step itself.
  void pose(const char* animation, float time) {
    spSkeleton_setToSetupPose(skeleton);
    spAnimation_apply(spSkeletonData_findAnimation(data, animation), skeleton, -1, time, 0, nullptr,
                      1, SP_MIX_SETUP);
    spSkeleton_updateWorldTransform(skeleton);
  }
  // Gives the world positions of the flesh mesh as x, y pairs. The buffer is sized by
  // worldVerticesLength, 8 for the four corners, and not by verticesCount, which counts the stored
  // weights. The result depends on the bones' world transforms being current.
  std::vector<float> meshVertices() {
    spSlot* s = slot("flesh");
    auto* mesh = static_cast<spMeshAttachment*>(s->attachment);
    std::vector<float> out(static_cast<size_t>(mesh->worldVerticesLength));
    spVertexAttachment_computeWorldVertices(mesh, s, out.data());
    return out;
  }
};

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                const char* what) {
  // Guards the loop below from indexing past the shorter vector. A failed ASSERT returns from this
  // helper only; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 0.01) << what << " [" << i << "]";
}

TEST(SpineDataTest, ReadsThreeSixDataAndRefusesWhatIsNot) {
  Chain chain;
  spSkeletonData* d = chain.data;
  EXPECT_EQ(d->bonesCount, 6);
  EXPECT_EQ(d->slotsCount, 3);
  EXPECT_EQ(d->skinsCount, 2);
  EXPECT_EQ(d->animationsCount, 5);
  EXPECT_STREQ(d->bones[2]->parent->name, "upper");
  EXPECT_EQ(d->bones[4]->transformMode, SP_TRANSFORMMODE_ONLYTRANSLATION);
  EXPECT_EQ(d->slots[2]->blendMode, SP_BLEND_MODE_ADDITIVE);
  // The colour is stored as one byte per channel in the data and as a fraction in memory, so alpha
  // 128 becomes 128 / 255, about 0.502.
  EXPECT_NEAR(d->slots[2]->color.a, 128 / 255.0f, 1e-6);
  spEventData* hit = spSkeletonData_findEvent(d, "hit");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->intValue, 1);
  EXPECT_FLOAT_EQ(hit->floatValue, 0.5f);
  EXPECT_STREQ(hit->stringValue, "setup");
  spAnimation* swing = spSkeletonData_findAnimation(d, "swing");
  EXPECT_FLOAT_EQ(swing->duration, 1);
  EXPECT_EQ(swing->timelinesCount, 4);
  auto* mesh = static_cast<spMeshAttachment*>(spSkin_getAttachment(d->defaultSkin, 1, "flesh"));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->worldVerticesLength, 8);
  EXPECT_EQ(mesh->verticesCount, 15);  // five bone weights of x, y, weight
  EXPECT_EQ(mesh->trianglesCount, 6);

  // With scale 2 the lower bone's offset of 100 along the upper bone becomes 200, and lengths grow
  // with it.
  spSkeletonData* scaled = readChain(2);
  EXPECT_FLOAT_EQ(scaled->bones[2]->x, 200);
  EXPECT_FLOAT_EQ(scaled->bones[1]->length, 200);
  spSkeletonData_dispose(scaled);

  struct Case {
    std::string json;
    // A piece of text the reader's error has to contain, so the wording around it may change
    // freely. In the mesh case there are two vertices (four uv numbers), which puts triangle index
    // 7 out of range.
    const char* error;
  } cases[] = {
      {R"({"skeleton": {"spine": "3.5.51"}, "bones": [{"name": "root"}]})", "3.5.51"},
      {R"({"skeleton": {}, "bones": [{"name": "root"}]})", "(none)"},
      {R"({"skeleton": {"spine": "3.6.1"}, "bones": [{"name": "a", "parent": "b"}]})",
       "parent bone not found: b"},
      {R"({"skeleton": {"spine": "3.6.1"}, "bones": [{"name": "a"}],
           "slots": [{"name": "s", "bone": "a"}], "skins": {"default": {"s": {"m": {"type": "mesh",
           "uvs": [0, 0, 1, 1], "vertices": [0, 0, 1, 1], "triangles": [0, 1, 7]}}}}})",
       "mesh triangle out of range"},
      {R"({"skeleton": {"spine": "3.6.1"}, "bones": [{"name": "a"}], "animations": {"x": {"events": [{"time": 0, "name": "nope"}]}}})",
       "event not found: nope"},
      {"{not json", "not valid JSON"},
  };
  for (const Case& c : cases) {
    // A fresh reader for each case keeps an error left by one input from satisfying the check of
    // the next.
    spSkeletonJson* json = spSkeletonJson_create(nullptr);
    EXPECT_EQ(spSkeletonJson_readSkeletonData(json, c.json.data(), c.json.size()), nullptr)
        << c.json;
    EXPECT_NE(json->error.find(c.error), std::string::npos) << json->error;
    spSkeletonJson_dispose(json);
  }
}

// The upper bone is turned 90 degrees, so offsets along it go up in world space: lower sits at
// height 100 and hand 80 further, at 180. The bone flat is moved along to height 50 but keeps a
// world rotation of 0. The second pass shifts the whole skeleton by 15, which has to change worldX
// and nothing else.
TEST(SpineSkeletonTest, WorldTransformsInTheSetupPose) {
  Chain chain;
  struct Case {
    const char* bone;
    float x, y, rotation;
  } cases[] = {{"root", 0, 0, 0},    {"upper", 0, 0, 90}, {"lower", 0, 100, 90},
               {"hand", 0, 180, 90}, {"flat", 0, 50, 0},  {"target", 120, 60, 0}};
  for (float offset : {0.0f, 15.0f}) {
    chain.skeleton->x = offset;
    spSkeleton_updateWorldTransform(chain.skeleton);
    for (const Case& c : cases) {
      spBone* bone = chain.bone(c.bone);
      EXPECT_NEAR(bone->worldX, c.x + offset, 1e-3) << c.bone;
      EXPECT_NEAR(bone->worldY, c.y, 1e-3) << c.bone;
      EXPECT_NEAR(spBone_getWorldRotationX(bone), c.rotation, 1e-3) << c.bone;
    }
  }
  // A flipped skeleton mirrors every bone.
  chain.skeleton->x = 0;
  // The mirror is about the skeleton's own origin: target goes from x 120 to -120, while heights
  // such as the hand's 180 stay.
  chain.skeleton->flipX = 1;
  spSkeleton_updateWorldTransform(chain.skeleton);
  EXPECT_NEAR(chain.bone("target")->worldX, -120, 1e-3);
  EXPECT_NEAR(chain.bone("hand")->worldY, 180, 1e-3);
}

TEST(SpineSkeletonTest, PosesMidAnimationWithLinearSteppedAndBezierCurves) {
  Chain chain;
  // The hand's curve (0.5, 0, 0.5, 1): x(s) = 1.5 s (1 - s) + s^3 = 0.25 at s = 0.2013, where
  // y(s) = 3 (1 - s) s^2 + s^3 = 0.1055.
  struct Case {
    // The three columns follow three kinds of curve over one second. The upper bone turns linearly
    // from 90 to 180, so 0.25 s gives 112.5. The lower bone's x is stepped: still 100 at 0.75 s,
    // 110 at 1 s. The hand eases from 0 to 90, so 0.1055 of the way is 9.5, and by symmetry 0.75 s
    // gives 90 - 9.5 = 80.5. Time 2 lies past the end and holds the last keys.
    float time, upper, lowerX, hand;
  } cases[] = {{0, 90, 100, 0},      {0.25f, 112.5f, 100, 9.5f},
               {0.5f, 135, 100, 45}, {0.75f, 157.5f, 100, 80.5f},
               {1, 180, 110, 90},    {2, 180, 110, 90}};
  for (const Case& c : cases) {
    chain.pose("swing", c.time);
    EXPECT_NEAR(chain.bone("upper")->rotation, c.upper, 1e-3) << c.time;
    EXPECT_NEAR(chain.bone("lower")->x, c.lowerX, 1e-3) << c.time;
    // The tolerance is wider than for the other bones because the curve is evaluated from sampled
    // points joined by straight lines, which lie slightly off the exact curve.
    EXPECT_NEAR(chain.bone("hand")->rotation, c.hand, 0.3) << c.time;
  }
  // Mid-animation world position: the lower bone sits at the upper bone's tip.
  chain.pose("swing", 0.5f);
  EXPECT_NEAR(chain.bone("lower")->worldX, 100 * std::cos(135 * 3.14159265f / 180), 1e-3);
  EXPECT_NEAR(chain.bone("lower")->worldY, 100 * std::sin(135 * 3.14159265f / 180), 1e-3);
}

TEST(SpineSkeletonTest, MeshVerticesFollowBonesAndDeformKeys) {
  Chain chain;
  expectNear(chain.meshVertices(), {10, 0, -10, 0, -10, 100, 10, 100}, "setup");
  // Turning the lower bone half around moves its own vertex fully and the shared one halfway.
  chain.bone("lower")->rotation = 90;
  spSkeleton_updateWorldTransform(chain.skeleton);
  // The lower bone's origin is (0, 100), and everything bound to it turns 90 degrees about that
  // point. The last corner goes from (10, 100) to (0, 110). The third would go from (-10, 100) to
  // (0, 90), but half its weight stays with the upper bone, so it lands midway at (-5, 95).
  expectNear(chain.meshVertices(), {10, 0, -10, 0, -5, 95, 0, 110}, "lower turned");
  // The deform key moves the first weight 5 up the upper bone (world -x), linearly.
  chain.pose("bulge", 0.5f);
  expectNear(chain.meshVertices(), {7.5f, 0, -10, 0, -10, 100, 10, 100}, "deform at 0.5");
  chain.pose("bulge", 1);
  expectNear(chain.meshVertices(), {5, 0, -10, 0, -10, 100, 10, 100}, "deform at 1");
  // Another attachment in the slot drops the deform.
  spSkeleton_setToSetupPose(chain.skeleton);
  // The reset has to empty the slot's deform, or the bulge applied just above would carry over
  // into the next pose.
  EXPECT_EQ(chain.slot("flesh")->attachmentVerticesCount, 0);
}

// Colour is interpolated, so red falls from 1 to 0 as blue rises, and 0.25 s gives 0.75 and 0.25.
// Attachment and draw order have nothing between their keys: they hold the earlier value until a
// key is reached, then switch whole. At exactly 0.5 s the new values already count.
TEST(SpineSkeletonTest, SlotColourAttachmentAndDrawOrderAtKnownTimes) {
  Chain chain;
  struct Case {
    float time;
    float r, b;
    const char* attachment;
    const char* first;
  } cases[] = {{0, 1, 0, "red", "body"},
               {0.25f, 0.75f, 0.25f, "red", "body"},
               {0.5f, 0.5f, 0.5f, "blue", "flesh"},
               {0.8f, 0.2f, 0.8f, nullptr, "flesh"},
               {1, 0, 1, nullptr, "flesh"}};
  for (const Case& c : cases) {
    chain.pose("tint", c.time);
    const spSlot* gem = chain.slot("gem");
    EXPECT_NEAR(gem->color.r, c.r, 1e-4) << c.time;
    EXPECT_NEAR(gem->color.b, c.b, 1e-4) << c.time;
    EXPECT_NEAR(gem->color.a, 1, 1e-4) << c.time;
    const spAttachment* body = chain.slot("body")->attachment;
    // A null name means that the timeline has emptied the slot by then. It needs its own branch
    // because the other one reads the attachment's name.
    if (c.attachment == nullptr)
      EXPECT_EQ(body, nullptr) << c.time;
    else
      EXPECT_STREQ(body->name, c.attachment) << c.time;
    EXPECT_STREQ(chain.skeleton->drawOrder[0]->data->name, c.first) << c.time;
  }
  chain.pose("tint", 0.5f);
  EXPECT_STREQ(chain.skeleton->drawOrder[1]->data->name, "gem");
  EXPECT_STREQ(chain.skeleton->drawOrder[2]->data->name, "body");
}

TEST(SpineSkeletonTest, SkinsAndAttachmentsByName) {
  Chain chain;
  spSkeleton* s = chain.skeleton;
  EXPECT_EQ(spSkeleton_setSkinByName(s, "nope"), 0);
  ASSERT_EQ(spSkeleton_setSkinByName(s, "alt"), 1);
  // The slot's setup attachment is looked up by its entry name, red, in the new skin. That entry
  // holds an attachment whose own name is blue, which shows that the two names are independent.
  EXPECT_STREQ(chain.slot("body")->attachment->name, "blue");  // alt's "red" entry
  EXPECT_STREQ(chain.slot("gem")->attachment->name, "green");  // from the default skin
  struct Case {
    const char* slot;
    const char* attachment;
    int result;
  } cases[] = {{"body", "blue", 1}, {"body", "nope", 0}, {"nope", "red", 0}, {"body", nullptr, 1}};
  // The order of the cases matters: a null name is a valid request that clears the slot and
  // returns 1, and coming last it leaves body empty for the check after the loop.
  for (const Case& c : cases)
    EXPECT_EQ(spSkeleton_setAttachment(s, c.slot, c.attachment), c.result) << c.slot;
  EXPECT_EQ(chain.slot("body")->attachment, nullptr);
  EXPECT_EQ(spSkeleton_getAttachmentForSlotName(s, "gem", "green")->type, SP_ATTACHMENT_REGION);
  EXPECT_EQ(spSkeleton_getAttachmentForSlotName(s, "gem", "nope"), nullptr);
}

// The target at (120, 60) is about 134 from the upper bone's origin, within the 100 + 80 the two
// bones can span, so both bend directions have an exact solution.
TEST(SpineSkeletonTest, IkBendsTheChainSoItsTipReachesTheTarget) {
  Chain chain;
  spIkConstraint* ik = spSkeleton_findIkConstraint(chain.skeleton, "reach");
  ASSERT_NE(ik, nullptr);
  for (int bend : {1, -1}) {
    ik->mix = 1;
    ik->bendDirection = bend;
    spSkeleton_updateWorldTransform(chain.skeleton);
    const spBone* lower = chain.bone("lower");
    // The tip is the bone's world position plus its length, 80, along its x axis, whose world
    // direction is (a, c).
    EXPECT_NEAR(lower->worldX + lower->a * 80, 120, 0.05) << bend;
    EXPECT_NEAR(lower->worldY + lower->c * 80, 60, 0.05) << bend;
    // The upper bone keeps its length and the hand follows the new frame.
    EXPECT_NEAR(std::hypot(lower->worldX, lower->worldY), 100, 0.05);
    EXPECT_NEAR(chain.bone("hand")->worldX, 120, 0.05);
    EXPECT_NEAR(chain.bone("hand")->worldY, 60, 0.05);
  }
  // The local pose is untouched: without the constraint the setup pose comes back.
  ik->mix = 0;
  spSkeleton_updateWorldTransform(chain.skeleton);
  EXPECT_NEAR(chain.bone("hand")->worldY, 180, 1e-3);
}

// ---- animation state --------------------------------------------------------------------

struct Recorder {
  // One line per delivered event, in order of delivery. Tests empty it through take(), so each
  // check sees what happened since the last one.
  std::vector<std::string> lines;
  std::vector<spTrackEntry*> freed;
  // Optional reaction run from inside the listener, for tests that change tracks during delivery.
  std::function<void(spAnimationState*, spEventType, spTrackEntry*)> react;
};
// The listener gets no user pointer and the free hook is a lambda without captures, so both find
// the current test's record here. Null outside a StateFixture test.
Recorder* recorder = nullptr;

const char* kindName(spEventType type) {
  // Indexed by the enum's value, so the names have to stay in the order in which spEventType
  // declares its constants.
  static const char* const names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
  return names[type];
}

// Turns a callback into a line such as "event swing hit 7 2.500000 keyed": kind, animation, then
// for a keyed event its name, int, float (std::to_string prints six decimals) and string.
void listen(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event) {
  std::string line = std::string(kindName(type)) + " " + entry->animation->name;
  if (event != nullptr)
    line += " " + std::string(event->data->name) + " " + std::to_string(event->intValue) + " " +
            std::to_string(event->floatValue) + " " + event->stringValue;
  // Recorded before the reaction runs, so lines caused by the reaction come after the one that
  // triggered it.
  recorder->lines.push_back(line);
  if (recorder->react) recorder->react(state, type, entry);
}

struct StateFixture : ::testing::Test {
  Chain chain;
  spAnimationStateData* stateData = spAnimationStateData_create(chain.data);
  spAnimationState* state = spAnimationState_create(stateData);
  Recorder record;

  StateFixture() {
    recorder = &record;
    state->listener = listen;
    spTrackEntry_setFreeHook([](spTrackEntry* entry) { recorder->freed.push_back(entry); });
  }
  ~StateFixture() override {
    // Disposing the state still frees entries through the hook, which writes to recorder. So the
    // state goes first, then the hook, and the pointer last. The chain is a member and is
    // destroyed after this body, later than the state data built on it.
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spTrackEntry_setFreeHook(nullptr);
    recorder = nullptr;
  }
  // One frame: advance time, write the pose to the skeleton, then derive world transforms. A step
  // of 0 applies the pose at the current time without advancing.
  void step(float dt) {
    spAnimationState_update(state, dt);
    spAnimationState_apply(state, chain.skeleton);
    spSkeleton_updateWorldTransform(chain.skeleton);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(record.lines);
    return out;
  }
};

using Lines = std::vector<std::string>;

// The swing lasts 1 s and has its event key at 0.5 s, so quarter steps report the event on the
// second and complete on the fourth. The key's own values, 7, 2.5 and keyed, replace the event's
// setup values 1, 0.5 and setup.
TEST_F(StateFixture, DeliversStartEventCompleteThenEndAndDispose) {
  spTrackEntry* entry = spAnimationState_setAnimationByName(state, 0, "swing", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(take(), Lines{"start swing"});
  step(0);
  step(0.25f);
  EXPECT_EQ(take(), Lines{});
  step(0.25f);
  EXPECT_EQ(take(), Lines{"event swing hit 7 2.500000 keyed"});
  step(0.25f);
  step(0.25f);
  EXPECT_EQ(take(), Lines{"complete swing"});
  // A finished entry stays current, holding its last pose.
  step(0.5f);
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), entry);
  EXPECT_NEAR(chain.bone("upper")->rotation, 180, 1e-3);
  EXPECT_EQ(take(), Lines{});
  spAnimationState_clearTrack(state, 0);
  EXPECT_EQ(take(), (Lines{"end swing", "dispose swing"}));
  EXPECT_EQ(record.freed, std::vector<spTrackEntry*>{entry});
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), nullptr);
}

TEST_F(StateFixture, LoopingEntriesCompleteEveryLoopAndFireEventsEachTime) {
  spAnimationState_setAnimationByName(state, 0, "swing", 1);
  take();
  // 2.5 s of a 1 s loop passes the key at 0.5, 1.5 and 2.5 and the loop end at 1 and 2, giving
  // three events and two completes.
  for (int i = 0; i < 10; ++i) step(0.25f);  // 2.5 s
  EXPECT_EQ(take(), (Lines{"event swing hit 7 2.500000 keyed", "complete swing",
                           "event swing hit 7 2.500000 keyed", "complete swing",
                           "event swing hit 7 2.500000 keyed"}));
}

TEST_F(StateFixture, AddAnimationDelaysCountFromTheEndOfTheLastEntry) {
  struct Case {
    int loop;
    // A positive delay is used as it is. Zero or less counts from the end of the previous entry,
    // minus the mix: 1 - 0.25 - 0.5 = 0.25. For a looping entry the end is that of the loop being
    // played: after 2.5 s it is 3, and with a mix of 0.5 the result is 2.5.
    float played, mix, delay, expected;
  } cases[] = {{0, 0, 0, 0, 1},       {0, 0, 0.25f, 0, 0.75f}, {0, 0, 0.25f, -0.5f, 0.25f},
               {0, 0, 0, 0.3f, 0.3f}, {1, 2.5f, 0, 0, 3},      {1, 2.5f, 0.5f, 0, 2.5f}};
  for (const Case& c : cases) {
    spAnimationStateData_setMixByName(stateData, "swing", "tint", c.mix);
    spTrackEntry* first = spAnimationState_setAnimationByName(state, 1, "swing", c.loop);
    first->trackTime = c.played;
    spTrackEntry* queued = spAnimationState_addAnimationByName(state, 1, "tint", 0, c.delay);
    ASSERT_NE(queued, nullptr);
    EXPECT_NEAR(queued->delay, c.expected, 1e-5)
        << c.loop << " " << c.played << " " << c.mix << " " << c.delay;
    EXPECT_EQ(first->next, queued);
    EXPECT_NEAR(queued->mixDuration, c.mix, 1e-6);
    spAnimationState_clearTrack(state, 1);
  }
  // The queued entry becomes current once its delay has passed.
  take();
  // The last case left a mix of 0.5 between these two animations; without this the queued entry
  // would start at 0.5 s instead of 1 s.
  spAnimationStateData_setMixByName(stateData, "swing", "tint", 0);
  spAnimationState_setAnimationByName(state, 0, "swing", 0);
  spTrackEntry* queued = spAnimationState_addAnimationByName(state, 0, "tint", 0, 0);
  for (int i = 0; i < 5; ++i) step(0.25f);
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), queued);
  // Five quarter steps make 1.25 s, and the entry started at 1 s, so the 0.25 s left over is
  // carried into its own time.
  EXPECT_NEAR(queued->trackTime, 0.25f, 1e-5);
  EXPECT_EQ(take(), (Lines{"start swing", "event swing hit 7 2.500000 keyed", "complete swing",
                           "interrupt swing", "start tint"}));
  // Without a mix the old entry ends once the new one has been applied.
  step(0.25f);
  step(0.25f);
  EXPECT_EQ(take(), (Lines{"end swing", "dispose swing"}));
}

TEST_F(StateFixture, MixesByTheStateDataDurations) {
  spAnimationStateData_setMixByName(stateData, "idle", "raise", 1);
  spAnimationState_setAnimationByName(state, 0, "idle", 1);
  step(0);
  EXPECT_NEAR(chain.bone("upper")->rotation, 90, 1e-3);
  spTrackEntry* raise = spAnimationState_setAnimationByName(state, 0, "raise", 1);
  EXPECT_EQ(raise->mixingFrom->animation->name, std::string("idle"));
  EXPECT_NEAR(raise->mixDuration, 1, 1e-6);
  take();
  // 90 setup; idle keys +0, raise +90: the mix crossfades by mixTime / mixDuration.
  for (float expected : {112.5f, 135.0f, 157.5f, 180.0f}) {
    step(0.25f);
    EXPECT_NEAR(chain.bone("upper")->rotation, expected, 1e-3);
  }
  take();
  // The fourth step brought the mix to its full length with the old entry still attached; one more
  // is needed to detach and end it.
  step(0.25f);
  EXPECT_EQ(raise->mixingFrom, nullptr);
  EXPECT_EQ(take(), (Lines{"end idle", "dispose idle"}));
  EXPECT_NEAR(chain.bone("upper")->rotation, 180, 1e-3);
}

TEST_F(StateFixture, ClearingAndDisposingFreeEveryEntryOnce) {
  spTrackEntry* a = spAnimationState_setAnimationByName(state, 0, "idle", 1);
  step(0.1f);
  // The mix has to be set before raise replaces idle, so that idle is still held as mixingFrom
  // when the track is cleared.
  spAnimationStateData_setMixByName(stateData, "idle", "raise", 1);
  spTrackEntry* b = spAnimationState_setAnimationByName(state, 0, "raise", 1);
  spTrackEntry* c = spAnimationState_addAnimationByName(state, 0, "swing", 0, 5);
  spTrackEntry* d = spAnimationState_setAnimationByName(state, 2, "tint", 0);
  take();
  spAnimationState_clearTrack(state, 0);
  // The queued entry never started: only disposed. The current and what it mixes from end.
  EXPECT_EQ(take(),
            (Lines{"end raise", "dispose raise", "dispose swing", "end idle", "dispose idle"}));
  EXPECT_EQ(record.freed, (std::vector<spTrackEntry*>{b, c, a}));
  EXPECT_EQ(spAnimationState_getCurrent(state, 2), d);
  // A track index beyond those in use gives null, like an empty track.
  EXPECT_EQ(spAnimationState_getCurrent(state, 7), nullptr);

  // Disposing the state frees what it still holds without telling the listener.
  record.freed.clear();
  spTrackEntry* e = spAnimationState_addAnimationByName(state, 2, "swing", 0, 0);
  spAnimationState_dispose(state);
  // The fixture's destructor disposes whatever state holds, so a fresh one takes the place of the
  // one just disposed.
  state = spAnimationState_create(stateData);
  EXPECT_EQ(take(), Lines{});
  EXPECT_EQ(record.freed, (std::vector<spTrackEntry*>{d, e}));
}

TEST_F(StateFixture, ListenersMayChangeTracksWhileEventsAreDelivered) {
  spTrackEntry* made = nullptr;
  record.react = [&](spAnimationState* s, spEventType type, spTrackEntry* entry) {
    // Reacting to swing alone keeps the entry made here from triggering the reaction again when it
    // completes.
    if (type == SP_ANIMATION_COMPLETE && std::string(entry->animation->name) == "swing")
      made = spAnimationState_setAnimationByName(s, 0, "tint", 0);
  };
  spAnimationState_setAnimationByName(state, 0, "swing", 0);
  for (int i = 0; i < 4; ++i) step(0.25f);
  // The new entry's events follow the complete, in the same delivery.
  EXPECT_EQ(take(), (Lines{"start swing", "event swing hit 7 2.500000 keyed", "complete swing",
                           "interrupt swing", "start tint"}));
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), made);

  // An entry that a start listener replaces at once is freed before the call returns: the call
  // gives null instead of a freed entry.
  record.react = [&](spAnimationState* s, spEventType type, spTrackEntry* entry) {
    // The filter on idle also ends the recursion: the start of raise comes through this same
    // listener.
    if (type == SP_ANIMATION_START && std::string(entry->animation->name) == "idle")
      spAnimationState_setAnimationByName(s, 1, "raise", 0);
  };
  EXPECT_EQ(spAnimationState_setAnimationByName(state, 1, "idle", 0), nullptr);
  EXPECT_EQ(take(),
            (Lines{"start idle", "interrupt idle", "end idle", "dispose idle", "start raise"}));
  EXPECT_EQ(spAnimationState_getCurrent(state, 1)->animation->name, std::string("raise"));
}

}  // namespace
