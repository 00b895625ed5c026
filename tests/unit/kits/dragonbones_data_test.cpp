// Reading the 5.5 skeleton and atlas texts into the kit's data classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kits/dragonbones/DataParser.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/GEBlendMode.h"
#include "kits/dragonbones/TextureAtlasData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::fixture;

// Bone skews and rotation keys are compared in radians, so expected angles are written in degrees
// and multiplied by this: 90 * kDeg is about 1.5708.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// Returns the keys in the map's own iteration order. The expected lists below are sorted by name,
// so the comparisons rely on maps that iterate in key order.
template <class Map>
std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.push_back(entry.first);
  return out;
}

TEST(DragonBonesDataTest, SkeletonIsReadWithItsOrderAndDefaults) {
  DragonBonesData* data = DataParser::parseDragonBonesData(fixture("rig_ske.json").c_str(), 1.0f);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->name, "rig");
  EXPECT_EQ(data->frameRate, 20u);
  // The name list keeps an order of its own, "hero" first, while the map on the next line comes
  // out sorted. Code that needs the listed order has to use the names, not the map.
  EXPECT_EQ(data->armatureNames, (std::vector<std::string>{"hero", "board", "gem", "reach"}));
  EXPECT_EQ(keys(data->armatures), (std::vector<std::string>{"board", "gem", "hero", "reach"}));

  ArmatureData* hero = data->getArmature("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->parent, data);
  EXPECT_EQ(keys(hero->bones), (std::vector<std::string>{"arm", "hand", "root", "spare"}));
  EXPECT_EQ(keys(hero->animations), (std::vector<std::string>{"curl", "jump", "tint", "walk"}));
  // Same split as for the armatures: "jump" leads here but is second in the sorted map. That makes
  // "jump" the first animation, which the default chosen below must pass over.
  EXPECT_EQ(hero->animationNames, (std::vector<std::string>{"jump", "walk", "tint", "curl"}));
  // Defaults: the unnamed skin over a first skin named otherwise; the animation of the first
  // gotoAndPlay action over the first animation.
  EXPECT_EQ(hero->defaultSkin, hero->skins.at(""));
  EXPECT_EQ(hero->getSkin(""), hero->skins.at(""));
  EXPECT_EQ(hero->defaultAnimation->name, "walk");
  // No animation of "hero" has an empty name, as the key list above shows, so an empty name has to
  // resolve to the default animation.
  EXPECT_EQ(hero->getAnimation("")->name, "walk");
  EXPECT_EQ(data->getArmature("board")->defaultSkin->name, "default");
  EXPECT_EQ(data->getArmature("board")->defaultAnimation->name, "deform");
  // An armature can lack both defaults. They are then null rather than an empty object, so users
  // of these fields must check before following them.
  EXPECT_EQ(data->getArmature("reach")->defaultAnimation, nullptr);
  EXPECT_EQ(data->getArmature("reach")->defaultSkin, nullptr);

  const BoneData* spare = hero->getBone("spare");
  EXPECT_EQ(spare->parent, hero->getBone("root"));
  EXPECT_FLOAT_EQ(spare->transform.x, -5.0f);
  EXPECT_FLOAT_EQ(spare->transform.y, 6.0f);
  EXPECT_FLOAT_EQ(spare->transform.skewX, 30 * kDeg);
  EXPECT_FLOAT_EQ(spare->transform.scaleX, 2.0f);
  EXPECT_FLOAT_EQ(spare->transform.scaleY, 1.0f);
  EXPECT_FLOAT_EQ(hero->getBone("arm")->length, 20.0f);

  const SlotData* swap = hero->getSlot("swap");
  EXPECT_EQ(swap->parent, hero->getBone("hand"));
  EXPECT_EQ(swap->displayIndex, 0);
  // Colour multipliers are fractions where 1.0 leaves a channel unchanged, while offsets are whole
  // numbers added to the channel.
  EXPECT_FLOAT_EQ(swap->color.redMultiplier, 0.5f);
  EXPECT_FLOAT_EQ(swap->color.greenMultiplier, 1.0f);
  EXPECT_EQ(swap->color.greenOffset, 10);
  const auto& swapDisplays = *hero->defaultSkin->getSlotDisplays("swap");
  // This must stop the test on a wrong size, because the following lines index the second display.
  ASSERT_EQ(swapDisplays.size(), 2u);
  EXPECT_EQ(swapDisplays[1]->type, DisplayType::Image);  // "IMAGE": any case
  EXPECT_EQ(swapDisplays[1]->path, "blue");
  EXPECT_FLOAT_EQ(swapDisplays[1]->pivot.x, 0.5f);
  EXPECT_FLOAT_EQ(hero->defaultSkin->getDisplay("late", "white")->pivot.x, 0.0f);

  const ArmatureData* board = data->getArmature("board");
  // An index of -1 means the slot shows none of its displays, as opposed to 0, which selects the
  // first one.
  EXPECT_EQ(board->getSlot("hidden")->displayIndex, -1);
  EXPECT_EQ(board->defaultSkin->getDisplay("child", "gem")->type, DisplayType::Armature);
  const DisplayData* cloth = board->defaultSkin->getDisplay("mesh", "cloth");
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(cloth->type, DisplayType::Mesh);
  EXPECT_EQ(cloth->path, "magenta");
  EXPECT_TRUE(cloth->weighted);
  // Vertices and deform entries are counted separately. The weight counts 1, 2, 1, 1 describe four
  // vertices and add up to five entries, because a vertex on two bones is stored once for each
  // bone.
  EXPECT_EQ(cloth->vertexCount(), 4u);
  EXPECT_EQ(cloth->deformCount(), 5u);  // one vertex on two bones
  EXPECT_EQ(cloth->weightCounts, (std::vector<unsigned int>{1, 2, 1, 1}));
  // Each weight entry holds its vertex in its bone's setup space (arm at x 40, hand at x 60).
  const int arm = board->boneIndex(board->getBone("arm"));
  const int hand = board->boneIndex(board->getBone("hand"));
  // The list is flat and is cut up by weightCounts: vertex 0 takes one entry (arm), vertex 1 two
  // (arm, hand), vertex 2 one (hand) and vertex 3 one (arm).
  EXPECT_EQ(cloth->weightBones,
            (std::vector<unsigned int>{unsigned(arm), unsigned(arm), unsigned(hand), unsigned(hand),
                                       unsigned(arm)}));
  // Two floats per entry, in the order of weightBones. Vertex 1 sits at x 88, so it appears as 88
  // - 40 = 48 for the arm and again as 88 - 60 = 28 for the hand.
  EXPECT_EQ(cloth->weightVertices, (std::vector<float>{32, -8, 48, -8, 28, -8, 28, 8, 32, 8}));
  // The second mesh must end up with the same geometry and weights as "cloth". The contents are
  // compared, not the addresses, so either sharing or copying would pass.
  const DisplayData* copy = board->defaultSkin->getDisplay("mesh", "copy");
  EXPECT_EQ(copy->vertices, cloth->vertices);
  EXPECT_EQ(copy->weightVertices, cloth->weightVertices);

  const AnimationData* jump = hero->getAnimation("jump");
  EXPECT_EQ(jump->frameCount, 20u);
  EXPECT_EQ(jump->playTimes, 1u);
  // Duration is in seconds and follows from the frame count: 20 frames at 20 frames a second give
  // 1.0.
  EXPECT_FLOAT_EQ(jump->duration, 1.0f);
  EXPECT_FLOAT_EQ(jump->fadeInTime, 0.2f);
  ASSERT_EQ(jump->actionFrames.size(), 3u);    // the empty first frame is dropped
  EXPECT_EQ(jump->actionFrames[0].frame, 5u);  // 0.25 s at 20 frames a second
  EXPECT_EQ(jump->actionFrames[0].events[0].name, "hit");
  EXPECT_EQ(jump->actionFrames[0].events[0].bone, "hand");
  EXPECT_TRUE(jump->actionFrames[1].events[0].sound);
  EXPECT_EQ(jump->actionFrames[2].events[0].slot, "body");
  // Zero plays means the animation loops without end, unlike the single play of "jump".
  EXPECT_EQ(hero->getAnimation("walk")->playTimes, 0u);
  // The z order frame moves slot 0 two places on: swap, late, body.
  const AnimationData* tint = hero->getAnimation("tint");
  ASSERT_EQ(tint->zOrderFrames.size(), 2u);
  // An empty list stands for the setup order, so a frame that moves nothing needs no identity
  // list.
  EXPECT_TRUE(tint->zOrderFrames[0].zOrder.empty());
  // The list is indexed by slot and holds the slot's new position: slot 0 goes to place 2, slot 1
  // to place 0 and slot 2 to place 1. Read the other way round, as slots in drawing order, the
  // same result would be 1, 2, 0.
  EXPECT_EQ(tint->zOrderFrames[1].zOrder, (std::vector<int>{2, 0, 1}));
  const BoneTimelineData& walkHand = hero->getAnimation("walk")->boneTimelines.at("hand");
  EXPECT_FLOAT_EQ(walkHand.rotate[1].rotate, 90 * kDeg);
  EXPECT_FLOAT_EQ(walkHand.rotate[0].tweenEasing, 1.0f);
  // The frame before it carries an easing of 1.0, but this one must report no tween.
  EXPECT_FALSE(walkHand.rotate[1].tweens());

  const ArmatureData* reach = data->getArmature("reach");
  EXPECT_EQ(reach->getBone("lower")->ik, reach->getBone("goal"));
  // The constraint is stored on the bones themselves. chainIndex counts from the constrained bone,
  // so "lower" is 0 and "upper", the next one in the chain, is 1.
  EXPECT_EQ(reach->getBone("lower")->chain, 1u);
  EXPECT_EQ(reach->getBone("lower")->chainIndex, 0u);
  EXPECT_EQ(reach->getBone("upper")->chainIndex, 1u);
  // Comes last because the armature, bone, display and animation pointers used above were all
  // obtained through data.
  data->returnToPool();
}

// Reads the same skeleton at twice the size and checks which values follow the scale: positions,
// lengths, mesh vertices, display offsets and translation keys.
TEST(DragonBonesDataTest, ScaleMultipliesPositionsAndLengths) {
  DragonBonesData* data = DataParser::parseDragonBonesData(fixture("rig_ske.json").c_str(), 2.0f);
  ASSERT_NE(data, nullptr);
  const ArmatureData* board = data->getArmature("board");
  EXPECT_FLOAT_EQ(board->getBone("arm")->transform.x, 80.0f);
  EXPECT_FLOAT_EQ(board->getBone("arm")->length, 40.0f);
  // A bone's own scale is a ratio, not a distance, so it stays at 1. Multiplying it as well would
  // apply the scale twice to whatever hangs on the bone.
  EXPECT_FLOAT_EQ(board->getBone("arm")->transform.scaleX, 1.0f);
  // Vertex 0 is at x 72 unscaled (32 in the space of the arm, which sits at 40), so twice that is
  // 144.
  EXPECT_EQ(board->defaultSkin->getDisplay("mesh", "cloth")->vertices[0], 144.0f);
  EXPECT_EQ(board->defaultSkin->getDisplay("tint", "white")->transform.x, -80.0f);
  // Translation keys must grow with the setup pose, or an animated bone would travel too short a
  // way for the enlarged skeleton.
  EXPECT_FLOAT_EQ(
      data->getArmature("hero")->getAnimation("walk")->boneTimelines.at("arm").translate[1].x,
      20.0f);
  data->returnToPool();
}

TEST(DragonBonesDataTest, AtlasIsReadWithItsScale) {
  struct Case {
    float scale;
    float expected;
    const char* extra;
  };
  // A scale argument of 0 leaves the choice to the text: its own "scale" if it has one, otherwise
  // 1. A nonzero argument wins over the text, so 2.0 beats the 0.5 in the last case.
  for (const Case& c : {Case{0.0f, 1.0f, ""}, Case{0.0f, 0.5f, "\"scale\": 0.5,"},
                        Case{2.0f, 2.0f, "\"scale\": 0.5,"}}) {
    std::string text = fixture("rig_tex.json");
    // Position 1 is just after the opening brace, so the fixture must start with that brace. The
    // extra text brings its own trailing comma to join it to the first member.
    text.insert(1, c.extra);
    // The caller owns the atlas and the parser fills it in. A fresh one for each case keeps
    // textures of an earlier case out of the count below.
    TextureAtlasData atlas;
    ASSERT_TRUE(DataParser::parseTextureAtlasData(text.c_str(), atlas, c.scale));
    EXPECT_FLOAT_EQ(atlas.scale, c.expected) << c.extra;
    EXPECT_EQ(atlas.name, "rig");
    EXPECT_EQ(atlas.imagePath, "rig_tex.png");
    EXPECT_EQ(atlas.textures.size(), 7u);
    const TextureData* rot = atlas.getTexture("rot");
    EXPECT_TRUE(rot->rotated);
    // The region is the same in all three cases although the atlas scale is 1, 0.5 and 2, so
    // regions stay in the units of the text and the scale is kept beside them.
    EXPECT_EQ(rot->region.width, 16.0f);
    EXPECT_EQ(rot->region.height, 8.0f);
    const TextureData* trim = atlas.getTexture("trim");
    EXPECT_TRUE(trim->hasFrame);
    // The negative x says that the trimmed region starts 4 pixels in from the left edge of the
    // full picture, whose width is what fullWidth() reports.
    EXPECT_EQ(trim->frame.x, -4.0f);
    EXPECT_EQ(trim->fullWidth(), 16.0f);
    EXPECT_EQ(atlas.getTexture("red")->fullWidth(), 16.0f);
    // The back pointer refers to the caller's own object, so the textures depend on the atlas
    // staying at its address.
    EXPECT_EQ(atlas.getTexture("red")->parent, &atlas);
  }
}

// Damaged or foreign input: a log line, no crash, and whatever can still be used.
TEST(DragonBonesDataTest, BadInputIsLoggedAndSurvived) {
  // The %s is replaced by plain string replacement, not by printf. It stands ahead of the ordinary
  // fields, so an extra "triangles" or "uvs" becomes a duplicate key, and these cases work only
  // because the first of two equal keys is the one read.
  const std::string mesh =
      R"({%s"name":"m","type":"mesh","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]})";
  // Wraps the mesh in the smallest skeleton that can show it. The names "a", "s" and "m" are the
  // ones the loop below looks up.
  auto withMesh = [&](const std::string& extra) {
    std::string display = mesh;
    display.replace(display.find("%s"), 2, extra);
    return R"({"version":"5.5","armature":[{"name":"a","bone":[{"name":"b"}],)"
           R"("slot":[{"name":"s","parent":"b"}],"skin":[{"slot":[{"name":"s","display":[)" +
           display + "]}]}]}]}";
  };
  struct Case {
    std::string text;
    bool readsData;
    std::string logged;  // a part of the log line
  };
  // The mesh cases break one rule each: a triangle index of 7 with three vertices; three uv
  // numbers where six are needed; weights that end before the second vertex's weight value; and a
  // weight on bone 5 when bonePose lists only bone 0.
  const Case cases[] = {
      {"{\"version\": \"5.5\", \"armature\": [", false, "not a JSON object"},
      {"[1, 2]", false, "not a JSON object"},
      // Versions 4.0 to 5.5 are read, by version or by compatible version.
      {R"({"version":"5.0","armature":[]})", true, ""},
      {R"({"version":"4.5","armature":[]})", true, ""},
      {R"({"version":"9.9","compatibleVersion":"4.0","armature":[]})", true, ""},
      {R"({"version":"5.6","armature":[]})", false,
       "version \"5.6\" (compatible version \"\") is not read"},
      {R"({"version":"3.0","compatibleVersion":"5.1","armature":[]})", false,
       "version \"3.0\" (compatible version \"5.1\") is not read; versions 4.0, 4.5, 5.0 and 5.5 "
       "are"},
      {R"({"armature":[]})", false, "version \"\" (compatible version \"\") is not read"},
      {R"({"version":"5.6","compatibleVersion":"5.5","armature":[]})", true, ""},
      {R"({"version":"5.5","armature":[{"name":"a","bone":[{"name":"b","parent":"x"}]}]})", true,
       "unknown parent \"x\""},
      {R"({"version":"5.5","armature":[{"name":"a","bone":[{"name":"b"}],"slot":[{"name":"s","parent":"nobody"}]}]})",
       true, "slot \"s\" has no known bone"},
      {R"({"version":"5.5","armature":[{"name":"a","animation":[{"name":"x","bone":[{"name":"ghost"}]}]}]})",
       true, "unknown bone \"ghost\""},
      {withMesh(R"("triangles":[0,1,7],)"), true, "mesh \"m\" of slot \"s\" is malformed"},
      {withMesh(R"("uvs":[0,0,1],)"), true, "is malformed"},
      {withMesh(R"("weights":[1,0,1,1,0],)"), true, "is malformed"},
      {withMesh(R"("weights":[1,5,1,1,0,1,1,0,1],"bonePose":[0,1,0,0,1,0,0],)"), true,
       "is malformed"},
      {R"({"version":"5.5","armature":[{"name":"a","bone":[{"name":"b","transform":{"x":"far"}}]}]})",
       true, ""},
  };
  for (const Case& c : cases) {
    // The capture has to start before the parse and be collected once per case, since gtest allows
    // one stdout capture at a time.
    testing::internal::CaptureStdout();
    DragonBonesData* data = DataParser::parseDragonBonesData(c.text.c_str(), 1.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(data != nullptr, c.readsData) << c.text;
    // An empty expectation demands silence; it does not skip the check. That is how the cases with
    // a readable version prove they log nothing.
    if (c.logged.empty()) {
      EXPECT_EQ(out, "") << c.text;
    } else {
      EXPECT_NE(out.find(c.logged), std::string::npos) << c.text << "\n" << out;
    }
    // Rejected input leaves no object to inspect or return to the pool.
    if (data == nullptr) continue;
    // A malformed mesh stays, showing nothing.
    if (const ArmatureData* a = data->getArmature("a"); a && a->defaultSkin) {
      const DisplayData* m = a->defaultSkin->getDisplay("s", "m");
      ASSERT_NE(m, nullptr);
      // Both lists must be emptied together: triangles left behind would index vertices that no
      // longer exist.
      EXPECT_TRUE(m->vertices.empty());
      EXPECT_TRUE(m->triangles.empty());
    }
    data->returnToPool();
  }
  EXPECT_EQ(DataParser::parseDragonBonesData(nullptr, 1.0f), nullptr);
  TextureAtlasData atlas;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(DataParser::parseTextureAtlasData("{\"SubTexture\": [", atlas, 0.0f));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not a JSON object"), std::string::npos);
}

// Every boolean of the format goes through one reader: true/false, the strings "true"/"false"
// and the numbers 0/1; absent or null is the default; anything else is the default with one log
// line per field. The bone's four inheritance flags and the chain's bend default to true, an
// atlas entry's rotation to false.
TEST(DragonBonesDataTest, BooleansReadFromEveryFormTheEditorWrites) {
  // Default is kept apart from True and False because its meaning depends on the field: true for
  // the bone flags and the bend, false for the atlas rotation.
  enum Reads { True, False, Default };
  struct Case {
    const char* value;  // JSON text, or nullptr for an absent field
    Reads reads;
    const char* logged;  // what the log line says the field holds, or "" for no line
  };
  const Case cases[] = {
      {"true", True, ""},
      {"false", False, ""},
      {"\"true\"", True, ""},
      {"\"false\"", False, ""},
      {"1", True, ""},
      {"0", False, ""},
      {"1.0", True, ""},
      {"-0.0", False, ""},
      {"null", Default, ""},
      {nullptr, Default, ""},
      {"\"yes\"", Default, "holds the string \"yes\", not a boolean"},
      {"\"TRUE\"", Default, "holds the string \"TRUE\""},
      {"\"\"", Default, "holds the string \"\""},
      {"2", Default, "holds the number 2, not a boolean"},
      {"0.5", Default, "holds the number 0.5"},
      {"-1", Default, "holds the number -1"},
      {"{\"value\": true}", Default, "holds an object"},
      {"[true]", Default, "holds an array"},
  };
  const char* const boneFlags[] = {"inheritTranslation", "inheritRotation", "inheritScale",
                                   "inheritReflection"};
  for (const Case& c : cases) {
    const std::string value = c.value == nullptr ? "" : c.value;
    // Gives the member with a leading comma, such as ,"rotated":1, so it can follow a member
    // already written. For an absent field it gives nothing, which keeps the JSON valid.
    auto field = [&](const char* key) {
      return c.value == nullptr ? std::string() : ",\"" + std::string(key) + "\":" + value;
    };
    std::string bone = R"({"name":"calf","parent":"thigh")";
    for (const char* key : boneFlags) bone += field(key);
    bone += "}";
    // "calf" is a child of "thigh" and the constraint has a chain of 1, so the bend must reach
    // both bones.
    const std::string skeleton =
        R"({"version":"5.5","armature":[{"name":"leg","bone":[{"name":"thigh"},)" + bone +
        R"(,{"name":"foot"}],"ik":[{"name":"reach","bone":"calf","target":"foot","chain":1)" +
        field("bendPositive") + "}]}]}";
    const std::string atlasText =
        R"({"name":"a","SubTexture":[{"name":"t","width":1,"height":1)" + field("rotated") + "}]}";

    // One capture spans both parses, so the count below covers skeleton and atlas lines together.
    testing::internal::CaptureStdout();
    DragonBonesData* data = DataParser::parseDragonBonesData(skeleton.c_str(), 1.0f);
    TextureAtlasData atlas;
    const bool atlasRead = DataParser::parseTextureAtlasData(atlasText.c_str(), atlas, 1.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << value;
    ASSERT_TRUE(atlasRead) << value;

    const bool readsTrue = c.reads != False;  // where the default is true
    const bool readsFalse = c.reads == True;  // where the default is false
    const BoneData* calf = data->getArmature("leg")->getBone("calf");
    ASSERT_NE(calf, nullptr);
    EXPECT_EQ(calf->inheritTranslation, readsTrue) << value;
    EXPECT_EQ(calf->inheritRotation, readsTrue) << value;
    EXPECT_EQ(calf->inheritScale, readsTrue) << value;
    EXPECT_EQ(calf->inheritReflection, readsTrue) << value;
    EXPECT_EQ(calf->bendPositive, readsTrue) << value;
    // The bend is stored on the parent too, yet it is a single field in the text and so logs a
    // single line.
    EXPECT_EQ(calf->parent->bendPositive, readsTrue) << value;
    EXPECT_EQ(atlas.getTexture("t")->rotated, readsFalse) << value;

    // One line per field: four flags and the bend of the skeleton, the rotation of the atlas.
    size_t lines = 0;
    const std::string what = c.logged;
    for (size_t at = out.find("not a boolean"); at != std::string::npos;
         at = out.find("not a boolean", at + 1)) {
      ++lines;
    }
    // Counting the closing words of the message catches both a missing line and a field that is
    // reported twice.
    EXPECT_EQ(lines, what.empty() ? 0u : 6u) << value << "\n" << out;
    if (!what.empty()) {
      EXPECT_NE(out.find(what), std::string::npos) << value << "\n" << out;
      // Both endings must turn up in the same output, because the bone flags fall back to true and
      // the rotation falls back to false.
      for (const char* line :
           {"\"inheritScale\" of \"calf\" holds", "\"bendPositive\" of \"reach\" holds",
            "\"rotated\" of \"t\" holds", "it reads as true", "it reads as false"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
      }
    }
    data->returnToPool();
  }
}

// Every blend mode of the format read from the slots of "blends" (named after their modes) and
// drawn through a pair of blend factors; the approximated ones say so once each.
TEST(DragonBonesDataTest, BlendModesMapToBlendFunctions) {
  DragonBonesData* data = DataParser::parseDragonBonesData(fixture("parts_ske.json").c_str(), 1.0f);
  ASSERT_NE(data, nullptr);
  const ArmatureData* blends = data->getArmature("blends");
  ASSERT_NE(blends, nullptr);
  // These are OpenGL's blend factor values, written out here so that the table does not lean on
  // the constants of the code under test.
  enum : unsigned {
    ZERO = 0,
    ONE = 1,
    SC = 0x300,
    ISC = 0x301,
    SA = 0x302,
    ISA = 0x303,
    DC = 0x306,
    IDC = 0x307
  };
  // Going from source to straightSource, only ONE changes, and it becomes SA: colours not yet
  // multiplied by alpha need the blend to do it. The destination factor is the same for both kinds
  // of texture.
  struct Case {
    const char* mode;
    unsigned source, destination;
    unsigned straightSource;  // for textures without premultiplied alpha
    bool exact;
  };
  const Case cases[] = {
      {"normal", ONE, ISA, SA, true},       {"add", ONE, ONE, SA, true},
      {"alpha", ZERO, SA, ZERO, true},      {"darken", DC, ISA, DC, false},
      {"difference", IDC, ISC, IDC, false}, {"erase", ZERO, ISA, ZERO, true},
      {"hardlight", ONE, ISA, SA, false},   {"invert", IDC, ISA, IDC, false},
      {"layer", ONE, ISA, SA, true},        {"lighten", ONE, ISC, SA, false},
      {"multiply", DC, ISA, DC, true},      {"overlay", ONE, ISA, SA, false},
      {"screen", ONE, ISC, SA, true},       {"subtract", ZERO, ISC, ZERO, false},
  };
  // Capturing starts before the loop so that the lines of all modes are counted together.
  testing::internal::CaptureStdout();
  size_t approximated = 0;
  for (const Case& c : cases) {
    const SlotData* slot = blends->getSlot(c.mode);
    ASSERT_NE(slot, nullptr) << c.mode;
    const BlendMode mode = slot->blendMode;
    EXPECT_STREQ(blendModeName(mode), c.mode);
    EXPECT_EQ(isBlendModeExact(mode), c.exact) << c.mode;
    // With two passes and two alpha settings, each mode is asked for four times. An approximated
    // mode must still log one line, so the notice has to be remembered across calls and shared by
    // both settings.
    for (int twice = 0; twice < 2; ++twice) {
      const gale::BlendFunc premultiplied = blendFuncOf(mode, true);
      EXPECT_EQ(premultiplied.src, c.source) << c.mode;
      EXPECT_EQ(premultiplied.dst, c.destination) << c.mode;
      const gale::BlendFunc straight = blendFuncOf(mode, false);
      EXPECT_EQ(straight.src, c.straightSource) << c.mode;
      EXPECT_EQ(straight.dst, c.destination) << c.mode;
    }
    if (!c.exact) ++approximated;
  }
  const std::string logged = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = logged.find("needs more than a blend function"); at != std::string::npos;
       at = logged.find("needs more than a blend function", at + 1)) {
    ++lines;
  }
  // Seven rows of the table are marked inexact, so seven lines are expected. The exact modes must
  // add none.
  EXPECT_EQ(lines, approximated) << logged;
  // The message agrees with the table, where "darken" and "multiply" have the same factors, DC and
  // ISA.
  EXPECT_NE(logged.find("\"darken\" needs more than a blend function; it draws as multiply"),
            std::string::npos)
      << logged;
  data->returnToPool();
}

}  // namespace
