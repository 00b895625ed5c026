// Skeleton data in both forms (tests/fixtures/spine: JSON and the binary written from it by
// tests/tools/spine_binary.py, plus bytes laid out here by hand), damaged binary data, and the
// constraints, clipping and two-colour tint posed against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kits/spine/Animation.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/SkeletonBinary.h"
#include "kits/spine/SkeletonClipping.h"
#include "kits/spine/SkeletonJson.h"
#include "tests/support/fixture_text.h"

namespace {

std::string fixture(const std::string& name) { return test_support::fixtureText("spine/" + name); }

spSkeletonData* readJson(const std::string& text, float scale, std::string* error = nullptr) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  json->scale = scale;
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text.data(), text.size());
  if (error != nullptr) *error = json->error;
  spSkeletonJson_dispose(json);
  return data;
}

spSkeletonData* readBinary(const std::string& bytes, float scale, std::string* error = nullptr) {
  spSkeletonBinary* binary = spSkeletonBinary_create(nullptr);
  binary->scale = scale;
  spSkeletonData* data = spSkeletonBinary_readSkeletonData(
      binary, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (error != nullptr) *error = binary->error;
  spSkeletonBinary_dispose(binary);
  return data;
}

// ---- Equal data from both readers ----

std::string str(const char* s) { return s != nullptr ? s : ""; }

template <typename T>
void expectArray(const T* a, int an, const T* b, int bn, const std::string& what) {
  ASSERT_EQ(an, bn) << what;
  for (int i = 0; i < an; ++i) EXPECT_EQ(a[i], b[i]) << what << " [" << i << "]";
}

void expectColor(const spColor& a, const spColor& b, const std::string& what) {
  EXPECT_NEAR(a.r, b.r, 1e-6) << what;
  EXPECT_NEAR(a.g, b.g, 1e-6) << what;
  EXPECT_NEAR(a.b, b.b, 1e-6) << what;
  EXPECT_NEAR(a.a, b.a, 1e-6) << what;
}

void expectAttachment(const spAttachment* a, const spAttachment* b, const std::string& what) {
  ASSERT_EQ(a->type, b->type) << what;
  EXPECT_STREQ(a->name, b->name) << what;
  switch (a->type) {
    case SP_ATTACHMENT_REGION: {
      auto* x = static_cast<const spRegionAttachment*>(a);
      auto* y = static_cast<const spRegionAttachment*>(b);
      expectArray(x->offset, 8, y->offset, 8, what + " offset");
      EXPECT_STREQ(x->path, y->path) << what;
      expectColor(x->color, y->color, what);
      return;
    }
    case SP_ATTACHMENT_POINT: {
      auto* x = static_cast<const spPointAttachment*>(a);
      auto* y = static_cast<const spPointAttachment*>(b);
      EXPECT_EQ(x->x, y->x) << what;
      EXPECT_EQ(x->y, y->y) << what;
      EXPECT_EQ(x->rotation, y->rotation) << what;
      return;
    }
    default:
      break;
  }
  auto* x = static_cast<const spVertexAttachment*>(a);
  auto* y = static_cast<const spVertexAttachment*>(b);
  EXPECT_EQ(x->worldVerticesLength, y->worldVerticesLength) << what;
  expectArray(x->bones, x->bonesCount, y->bones, y->bonesCount, what + " bones");
  expectArray(x->vertices, x->verticesCount, y->vertices, y->verticesCount, what + " vertices");
  if (a->type == SP_ATTACHMENT_MESH || a->type == SP_ATTACHMENT_LINKED_MESH) {
    auto* m = static_cast<const spMeshAttachment*>(a);
    auto* n = static_cast<const spMeshAttachment*>(b);
    expectArray(m->triangles, m->trianglesCount, n->triangles, n->trianglesCount, what);
    expectArray(m->uvs, m->worldVerticesLength, n->uvs, n->worldVerticesLength, what + " uvs");
    EXPECT_EQ(m->hullLength, n->hullLength) << what;
    EXPECT_EQ(m->inheritDeform, n->inheritDeform) << what;
    EXPECT_EQ(m->parentMesh == nullptr, n->parentMesh == nullptr) << what;
    EXPECT_EQ(m->width, n->width) << what;
  } else if (a->type == SP_ATTACHMENT_PATH) {
    auto* p = static_cast<const spPathAttachment*>(a);
    auto* q = static_cast<const spPathAttachment*>(b);
    expectArray(p->lengths, p->lengthsCount, q->lengths, q->lengthsCount, what + " lengths");
    EXPECT_EQ(p->closed, q->closed) << what;
    EXPECT_EQ(p->constantSpeed, q->constantSpeed) << what;
  } else if (a->type == SP_ATTACHMENT_CLIPPING) {
    EXPECT_EQ(static_cast<const spClippingAttachment*>(a)->endSlot->index,
              static_cast<const spClippingAttachment*>(b)->endSlot->index)
        << what;
  }
}

void expectTimeline(const spTimeline* a, const spTimeline* b, int slots, const std::string& what) {
  ASSERT_EQ(a->type, b->type) << what;
  EXPECT_EQ(a->index, b->index) << what;
  ASSERT_EQ(a->framesCount, b->framesCount) << what;
  const int n = a->framesCount;
  expectArray(a->frames, n, b->frames, n, what + " times");
  expectArray(a->values, a->values != nullptr ? n * a->valuesPerFrame : 0, b->values,
              b->values != nullptr ? n * b->valuesPerFrame : 0, what + " values");
  // The last frame has no curve in the binary form.
  expectArray(a->curveTypes, n - 1, b->curveTypes, n - 1, what + " curves");
  expectArray(a->curves, (n - 1) * SP_BEZIER_FLOATS, b->curves, (n - 1) * SP_BEZIER_FLOATS,
              what + " curves");
  for (int i = 0; i < n; ++i) {
    if (a->attachmentNames != nullptr) {
      EXPECT_EQ(str(a->attachmentNames[i]), str(b->attachmentNames[i])) << what;
    }
    if (a->deforms != nullptr)
      expectArray(a->deforms[i], a->deformLength, b->deforms[i], b->deformLength, what);
    if (a->drawOrders != nullptr) {
      ASSERT_EQ(a->drawOrders[i] == nullptr, b->drawOrders[i] == nullptr) << what;
      if (a->drawOrders[i] != nullptr)
        expectArray(a->drawOrders[i], slots, b->drawOrders[i], slots, what + " order");
    }
    if (a->events != nullptr) {
      EXPECT_EQ(a->events[i]->intValue, b->events[i]->intValue) << what;
      EXPECT_EQ(a->events[i]->floatValue, b->events[i]->floatValue) << what;
      EXPECT_EQ(str(a->events[i]->stringValue), str(b->events[i]->stringValue)) << what;
    }
  }
}

void expectSameData(const spSkeletonData* a, const spSkeletonData* b) {
  EXPECT_STREQ(a->version, b->version);
  EXPECT_STREQ(a->hash, b->hash);
  EXPECT_EQ(a->width, b->width);
  ASSERT_EQ(a->bonesCount, b->bonesCount);
  for (int i = 0; i < a->bonesCount; ++i) {
    const spBoneData *x = a->bones[i], *y = b->bones[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->parent != nullptr ? x->parent->index : -1,
              y->parent != nullptr ? y->parent->index : -1);
    const float xv[] = {x->length, x->x,      x->y,      x->rotation,
                        x->scaleX, x->scaleY, x->shearX, x->shearY};
    const float yv[] = {y->length, y->x,      y->y,      y->rotation,
                        y->scaleX, y->scaleY, y->shearX, y->shearY};
    expectArray(xv, 8, yv, 8, std::string("bone ") + x->name);
    EXPECT_EQ(x->transformMode, y->transformMode);
  }
  ASSERT_EQ(a->slotsCount, b->slotsCount);
  for (int i = 0; i < a->slotsCount; ++i) {
    const spSlotData *x = a->slots[i], *y = b->slots[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->boneData->index, y->boneData->index);
    EXPECT_EQ(str(x->attachmentName), str(y->attachmentName));
    EXPECT_EQ(x->blendMode, y->blendMode);
    expectColor(x->color, y->color, x->name);
    ASSERT_EQ(x->darkColor == nullptr, y->darkColor == nullptr) << x->name;
    if (x->darkColor != nullptr) expectColor(*x->darkColor, *y->darkColor, x->name);
  }
  ASSERT_EQ(a->ikConstraintsCount, b->ikConstraintsCount);
  for (int i = 0; i < a->ikConstraintsCount; ++i) {
    const spIkConstraintData *x = a->ikConstraints[i], *y = b->ikConstraints[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->order, y->order);
    ASSERT_EQ(x->bonesCount, y->bonesCount);
    for (int k = 0; k < x->bonesCount; ++k) EXPECT_EQ(x->bones[k]->index, y->bones[k]->index);
    EXPECT_EQ(x->target->index, y->target->index);
    EXPECT_EQ(x->mix, y->mix);
    EXPECT_EQ(x->bendDirection, y->bendDirection);
  }
  ASSERT_EQ(a->transformConstraintsCount, b->transformConstraintsCount);
  for (int i = 0; i < a->transformConstraintsCount; ++i) {
    const spTransformConstraintData *x = a->transformConstraints[i],
                                    *y = b->transformConstraints[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->order, y->order);
    EXPECT_EQ(x->target->index, y->target->index);
    ASSERT_EQ(x->bonesCount, y->bonesCount);
    for (int k = 0; k < x->bonesCount; ++k) EXPECT_EQ(x->bones[k]->index, y->bones[k]->index);
    const float xv[] = {x->rotateMix,      x->translateMix, x->scaleMix, x->shearMix,
                        x->offsetRotation, x->offsetX,      x->offsetY,  x->offsetScaleX,
                        x->offsetScaleY,   x->offsetShearY};
    const float yv[] = {y->rotateMix,      y->translateMix, y->scaleMix, y->shearMix,
                        y->offsetRotation, y->offsetX,      y->offsetY,  y->offsetScaleX,
                        y->offsetScaleY,   y->offsetShearY};
    expectArray(xv, 10, yv, 10, x->name);
    EXPECT_EQ(x->local, y->local);
    EXPECT_EQ(x->relative, y->relative);
  }
  ASSERT_EQ(a->pathConstraintsCount, b->pathConstraintsCount);
  for (int i = 0; i < a->pathConstraintsCount; ++i) {
    const spPathConstraintData *x = a->pathConstraints[i], *y = b->pathConstraints[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->order, y->order);
    EXPECT_EQ(x->target->index, y->target->index);
    ASSERT_EQ(x->bonesCount, y->bonesCount);
    for (int k = 0; k < x->bonesCount; ++k) EXPECT_EQ(x->bones[k]->index, y->bones[k]->index);
    EXPECT_EQ(x->positionMode, y->positionMode);
    EXPECT_EQ(x->spacingMode, y->spacingMode);
    EXPECT_EQ(x->rotateMode, y->rotateMode);
    const float xv[] = {x->offsetRotation, x->position, x->spacing, x->rotateMix, x->translateMix};
    const float yv[] = {y->offsetRotation, y->position, y->spacing, y->rotateMix, y->translateMix};
    expectArray(xv, 5, yv, 5, x->name);
  }
  ASSERT_EQ(a->skinsCount, b->skinsCount);
  EXPECT_EQ(a->defaultSkin == nullptr, b->defaultSkin == nullptr);
  for (int i = 0; i < a->skinsCount; ++i) {
    const spSkin* x = a->skins[i];
    const spSkin* y = spSkeletonData_findSkin(b, x->name);
    ASSERT_NE(y, nullptr) << x->name;
    int xn = 0, yn = 0;
    for (const spSkinEntry* e = x->entries; e != nullptr; e = e->next, ++xn) {
      const spAttachment* other = spSkin_getAttachment(y, e->slotIndex, e->name);
      ASSERT_NE(other, nullptr) << e->name;
      expectAttachment(e->attachment, other, std::string(x->name) + "/" + e->name);
    }
    for (const spSkinEntry* e = y->entries; e != nullptr; e = e->next) ++yn;
    EXPECT_EQ(xn, yn) << x->name;
  }
  ASSERT_EQ(a->eventsCount, b->eventsCount);
  for (int i = 0; i < a->eventsCount; ++i) {
    EXPECT_STREQ(a->events[i]->name, b->events[i]->name);
    EXPECT_EQ(a->events[i]->intValue, b->events[i]->intValue);
    EXPECT_EQ(a->events[i]->floatValue, b->events[i]->floatValue);
    EXPECT_EQ(str(a->events[i]->stringValue), str(b->events[i]->stringValue));
  }
  ASSERT_EQ(a->animationsCount, b->animationsCount);
  for (int i = 0; i < a->animationsCount; ++i) {
    const spAnimation *x = a->animations[i], *y = b->animations[i];
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->duration, y->duration) << x->name;
    ASSERT_EQ(x->timelinesCount, y->timelinesCount) << x->name;
    for (int t = 0; t < x->timelinesCount; ++t)
      expectTimeline(x->timelines[t], y->timelines[t], a->slotsCount,
                     std::string(x->name) + " timeline " + std::to_string(t));
  }
}

TEST(SpineBinaryTest, ReadsTheSameDataAsTheJson) {
  for (const char* name : {"chain", "constraints", "ik_chains", "curve_keys", "clip_endfirst"}) {
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(std::string(name) + " at scale " + std::to_string(scale));
      std::string error;
      spSkeletonData* json = readJson(fixture(std::string(name) + ".json"), scale, &error);
      ASSERT_NE(json, nullptr) << error;
      spSkeletonData* binary = readBinary(fixture(std::string(name) + ".skel"), scale, &error);
      ASSERT_NE(binary, nullptr) << error;
      expectSameData(json, binary);
      spSkeletonData_dispose(json);
      spSkeletonData_dispose(binary);
    }
  }
}

// ---- Bytes laid out by hand ----

struct Bytes {
  std::string data;
  Bytes& b(int v) {
    data.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& s(const char* text) {
    b(static_cast<int>(std::strlen(text)) + 1);
    data += text;
    return *this;
  }
  Bytes& v(uint32_t value) {
    for (; value >= 0x80; value >>= 7) b(static_cast<int>((value & 0x7F) | 0x80));
    return b(static_cast<int>(value));
  }
  Bytes& f(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int shift = 24; shift >= 0; shift -= 8) b(static_cast<int>((bits >> shift) & 0xFF));
    return *this;
  }
};

// Two bones, two slots (one with a dark colour), a transform constraint, a point attachment
// in the default skin and an animation of a twoColor key and a draw-order key whose shift is
// negative (a five-byte varint), and an event of a negative (zig-zag) int.
std::string handMadeSkeleton(const char* version) {
  Bytes o;
  o.s("hand").s(version).f(10).f(20).b(0);  // hash, version, size, no nonessential data
  o.b(2);                                   // bones
  o.s("root").f(0).f(0).f(0).f(1).f(1).f(0).f(0).f(0).b(0);
  o.s("arm").b(0).f(30).f(5).f(6).f(1).f(1).f(0).f(0).f(12).b(1);  // parent 0, onlyTranslation
  o.b(2);                                                          // slots
  o.s("plain").b(0).b(255).b(255).b(255).b(255).b(255).b(255).b(255).b(255).b(0).b(0);
  o.s("tinted").b(1).b(255).b(0).b(0).b(128).b(0).b(0).b(0).b(255).s("tip").b(1);  // additive
  o.b(0);                                                                          // IK constraints
  o.b(1).s("stick").b(0).b(1).b(1).b(0).b(0).b(0);              // transform: bones [1], target 0
  o.f(0).f(0).f(0).f(0).f(0).f(0).f(1).f(1).f(0).f(0);          // offsets, mixes
  o.b(0);                                                       // path constraints
  o.b(1).b(1).b(1).s("tip").b(0).b(5).f(45).f(2).f(3);          // default skin: slot 1, point
  o.b(0);                                                       // other skins
  o.b(1).s("pop").b(5).f(0.5f).b(0);                            // event: int -3, 0.5, no string
  o.b(1).s("move");                                             // one animation
  o.b(1).b(1).b(1).b(2).b(2);                                   // slot 1: twoColor, two frames
  o.f(0).b(255).b(255).b(255).b(255).b(0).b(0).b(0).b(0).b(1);  // dark black, stepped
  o.f(1).b(255).b(255).b(255).b(255).b(0).b(0).b(255).b(0);     // dark green
  o.b(0).b(0).b(0).b(0).b(0);  // bone, IK, transform, path, deform timelines
  o.b(1).f(0.5f).b(1).b(1).b(0xFF).b(0xFF).b(0xFF).b(0xFF).b(0x0F);  // slot 1 shifted by -1
  o.b(1).f(0.25f).b(0).b(5).f(0.5f).b(1).s("hi");                    // event frame
  return o.data;
}

TEST(SpineBinaryTest, ReadsBytesLaidOutByHand) {
  std::string error;
  spSkeletonData* data = readBinary(handMadeSkeleton("3.6.52"), 2, &error);
  ASSERT_NE(data, nullptr) << error;
  EXPECT_STREQ(data->hash, "hand");
  EXPECT_EQ(data->width, 10);  // the size is not scaled
  ASSERT_EQ(data->bonesCount, 2);
  const spBoneData* arm = data->bones[1];
  EXPECT_EQ(arm->parent, data->bones[0]);
  EXPECT_EQ(arm->rotation, 30);
  EXPECT_EQ(arm->x, 10);
  EXPECT_EQ(arm->y, 12);
  EXPECT_EQ(arm->length, 24);
  EXPECT_EQ(arm->transformMode, SP_TRANSFORMMODE_ONLYTRANSLATION);
  ASSERT_EQ(data->slotsCount, 2);
  EXPECT_EQ(data->slots[0]->darkColor, nullptr);
  ASSERT_NE(data->slots[1]->darkColor, nullptr);
  EXPECT_FLOAT_EQ(data->slots[1]->darkColor->b, 1);
  EXPECT_FLOAT_EQ(data->slots[1]->darkColor->r, 0);
  EXPECT_FLOAT_EQ(data->slots[1]->color.a, 128 / 255.0f);
  EXPECT_EQ(data->slots[1]->blendMode, SP_BLEND_MODE_ADDITIVE);
  ASSERT_EQ(data->transformConstraintsCount, 1);
  EXPECT_EQ(data->transformConstraints[0]->target, data->bones[0]);
  EXPECT_EQ(data->transformConstraints[0]->rotateMix, 1);
  EXPECT_EQ(data->transformConstraints[0]->scaleMix, 0);
  auto* tip = static_cast<spPointAttachment*>(spSkin_getAttachment(data->defaultSkin, 1, "tip"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->type, SP_ATTACHMENT_POINT);
  EXPECT_EQ(tip->rotation, 45);
  EXPECT_EQ(tip->x, 4);
  EXPECT_EQ(tip->y, 6);
  EXPECT_EQ(data->events[0]->intValue, -3);
  EXPECT_STREQ(data->events[0]->stringValue, "");
  const spAnimation* move = data->animations[0];
  EXPECT_FLOAT_EQ(move->duration, 1);
  ASSERT_EQ(move->timelinesCount, 3);
  const spTimeline* two = move->timelines[0];
  EXPECT_EQ(two->type, SP_TIMELINE_TWOCOLOR);
  EXPECT_EQ(two->curveTypes[0], 1);
  EXPECT_FLOAT_EQ(two->values[7 + 5], 1);  // the second frame's dark green
  const spTimeline* order = move->timelines[1];
  ASSERT_EQ(order->type, SP_TIMELINE_DRAWORDER);
  EXPECT_EQ(order->drawOrders[0][0], 1);
  EXPECT_EQ(order->drawOrders[0][1], 0);
  const spTimeline* events = move->timelines[2];
  EXPECT_EQ(events->events[0]->intValue, -3);
  EXPECT_STREQ(events->events[0]->stringValue, "hi");
  spSkeletonData_dispose(data);

  for (const char* version : {"3.5.51", "3.7.94", "4.0.1"}) {
    EXPECT_EQ(readBinary(handMadeSkeleton(version), 1, &error), nullptr);
    EXPECT_NE(error.find(std::string("version ") + version), std::string::npos) << error;
  }
}

// Poses every animation of data that read, so damaged data that still reads is also used.
void exercise(spSkeletonData* data) {
  spSkeleton* skeleton = spSkeleton_create(data);
  for (int a = 0; a < data->animationsCount; ++a) {
    for (float time : {0.0f, 0.3f, 0.9f, 5.0f}) {
      spSkeleton_setToSetupPose(skeleton);
      spAnimation_apply(data->animations[a], skeleton, -1, time, 1, nullptr, 1, SP_MIX_SETUP);
      spSkeleton_updateWorldTransform(skeleton);
      for (int s = 0; s < skeleton->slotsCount; ++s) {
        const spSlot* slot = skeleton->slots[s];
        if (!spAttachment_hasVertices(slot->attachment)) continue;
        auto* va = static_cast<const spVertexAttachment*>(slot->attachment);
        std::vector<float> world(static_cast<size_t>(va->worldVerticesLength));
        spVertexAttachment_computeWorldVertices(va, slot, world.data());
      }
    }
  }
  spSkeleton_dispose(skeleton);
}

TEST(SpineBinaryTest, RefusesTruncatedDataAndSurvivesMutations) {
  const std::string whole = fixture("constraints.skel");
  ASSERT_GT(whole.size(), 100u);
  std::string error;
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_EQ(readBinary(whole.substr(0, n), 1, &error), nullptr) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
  EXPECT_EQ(readBinary(whole + '\0', 1, &error), nullptr);
  EXPECT_NE(error.find("after the last animation"), std::string::npos) << error;
  // Every byte replaced by values that make counts, indices and lengths extreme.
  int read = 0, refused = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    for (int value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string mutated = whole;
      mutated[i] = static_cast<char>(value);
      spSkeletonData* data = readBinary(mutated, 1, &error);
      if (data == nullptr) {
        ++refused;
        continue;
      }
      ++read;
      exercise(data);
      spSkeletonData_dispose(data);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

TEST(SpineBinaryTest, RefusesKeysThatWouldNeedGigabytes) {
  // 6000 slots and 6000 draw-order keys of one offset each: a 115 KB file whose keys would
  // hold 36 million slot indices.
  constexpr int kSlots = 6000, kKeys = 6000;
  Bytes o;
  o.s("big").s("3.6.52").f(0).f(0).b(0);
  o.b(1).s("root").f(0).f(0).f(0).f(1).f(1).f(0).f(0).f(0).b(0);
  o.v(kSlots);
  for (int i = 0; i < kSlots; ++i) o.s("s").b(0).f(0).f(0).b(0).b(0);
  o.b(0).b(0).b(0).b(0).b(0).b(0);  // constraints, skins, events
  o.b(1).s("a").b(0).b(0).b(0).b(0).b(0).b(0);
  o.v(kKeys);
  for (int i = 0; i < kKeys; ++i) o.f(static_cast<float>(i)).b(1).b(0).b(0);
  o.b(0);
  std::string error;
  EXPECT_EQ(readBinary(o.data, 1, &error), nullptr);
  EXPECT_NE(error.find("draw order keys are too large"), std::string::npos) << error;
  // The same with few keys reads.
  Bytes small;
  small.data = o.data.substr(0, o.data.size() - kKeys * 7 - 3);
  small.v(2).f(0).b(1).b(0).b(0).f(1).b(1).b(0).b(0).b(0);
  spSkeletonData* data = readBinary(small.data, 1, &error);
  EXPECT_NE(data, nullptr) << error;
  spSkeletonData_dispose(data);
}

// ---- Chains and keys the readers refuse or repair, the same in both forms ----

// A bone of a skeleton written both as JSON and as bytes (all scales 1, no shear).
struct BoneSpec {
  const char* name;
  int parent;  // -1: the root
  float rotation, x, y, length;
};

struct IkSpec {
  const char* name;
  std::vector<int> bones;
  int target;
};

std::string skeletonJson(const std::vector<BoneSpec>& bones, const std::vector<IkSpec>& iks,
                         const std::string& animations = "{}") {
  std::ostringstream o;
  o << R"({"skeleton": {"spine": "3.6.52"}, "bones": [)";
  for (size_t i = 0; i < bones.size(); ++i) {
    const BoneSpec& b = bones[i];
    o << (i > 0 ? ", " : "") << R"({"name": ")" << b.name << '"';
    if (b.parent >= 0) o << R"(, "parent": ")" << bones[static_cast<size_t>(b.parent)].name << '"';
    o << R"(, "rotation": )" << b.rotation << R"(, "x": )" << b.x << R"(, "y": )" << b.y
      << R"(, "length": )" << b.length << "}";
  }
  o << R"(], "ik": [)";
  for (size_t i = 0; i < iks.size(); ++i) {
    o << (i > 0 ? ", " : "") << R"({"name": ")" << iks[i].name << R"(", "order": )" << i
      << R"(, "bones": [)";
    for (size_t k = 0; k < iks[i].bones.size(); ++k)
      o << (k > 0 ? ", " : "") << '"' << bones[static_cast<size_t>(iks[i].bones[k])].name << '"';
    o << R"(], "target": ")" << bones[static_cast<size_t>(iks[i].target)].name << R"("})";
  }
  o << R"(], "animations": )" << animations << "}";
  return o.str();
}

// The same skeleton as bytes, up to its animations; `animations` is their section.
std::string skeletonBytes(const std::vector<BoneSpec>& bones, const std::vector<IkSpec>& iks,
                          const std::string& animations = std::string(1, '\0')) {
  Bytes o;
  o.s("h").s("3.6.52").f(0).f(0).b(0);
  o.v(static_cast<uint32_t>(bones.size()));
  for (const BoneSpec& b : bones) {
    o.s(b.name);
    if (b.parent >= 0) o.v(static_cast<uint32_t>(b.parent));
    o.f(b.rotation).f(b.x).f(b.y).f(1).f(1).f(0).f(0).f(b.length).b(0);
  }
  o.b(0);  // slots
  o.v(static_cast<uint32_t>(iks.size()));
  for (size_t i = 0; i < iks.size(); ++i) {
    o.s(iks[i].name).v(static_cast<uint32_t>(i)).v(static_cast<uint32_t>(iks[i].bones.size()));
    for (int bone : iks[i].bones) o.v(static_cast<uint32_t>(bone));
    o.v(static_cast<uint32_t>(iks[i].target)).f(1).b(1);  // mix 1, bend positive
  }
  o.b(0).b(0).b(0).b(0).b(0);  // transform, path constraints, default and other skins, events
  o.data += animations;
  return o.data;
}

// chain bends p and c toward t; single turns r toward u.
// The valid chain (c a child of p, both bent away from the answer in setup: p 30, c -20):
// the target (60, 80) in root's frame, joint j = 60 along p, l1 = 60, l2 = 80: a 3-4-5
// triangle, cos q = (100^2 - 60^2 - 80^2) / (2 * 60 * 80) = 0, q2 = 90 (bend +1),
// q1 = atan2(80, 60) - atan2(80 sin 90, 60 + 80 cos 90) = 0. p: 30 + wrap(0 - 30) = 0;
// c: -20 + wrap(90 - (-20)) = 90, at (60, 0), its tip 80 up at (60, 80), the target.
// single: r at (0, -100) points at u (100, 0): atan2(100, 100) = 45 (setup 10).
std::vector<BoneSpec> ikBones(int childParent) {
  return {{"root", -1, 0, 0, 0, 0}, {"p", 0, 30, 0, 0, 60},
          {"m", 1, 0, 60, 0, 0},    {"c", childParent, -20, 60, 0, 80},
          {"t", 0, 0, 60, 80, 0},   {"r", 0, 10, 0, -100, 10},
          {"u", 0, 0, 100, 0, 0}};
}

TEST(SpineReadersTest, TwoBoneIkChainsAreABoneAndItsOwnChild) {
  enum { kRoot, kP, kM, kC, kT, kR, kU };
  struct Case {
    const char* name;
    int childParent;
    std::vector<int> chain;
    bool valid;
  } cases[] = {
      {"child of the first bone", kP, {kP, kC}, true},
      {"grandchild of the first bone", kM, {kP, kC}, false},
      {"sibling of the first bone", kRoot, {kP, kC}, false},
      {"parent listed second", kP, {kC, kP}, false},
      {"one bone twice", kP, {kP, kP}, false},
  };
  for (const Case& c : cases) {
    const std::vector<BoneSpec> bones = ikBones(c.childParent);
    const std::vector<IkSpec> iks = {{"chain", c.chain, kT}, {"single", {kR}, kU}};
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (binary ? " (binary)" : " (JSON)"));
      std::string error;
      spSkeletonData* data = binary ? readBinary(skeletonBytes(bones, iks), 1, &error)
                                    : readJson(skeletonJson(bones, iks), 1, &error);
      if (!c.valid) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(error, "IK constraint's second bone is not a child of its first: chain");
        spSkeletonData_dispose(data);
        continue;
      }
      ASSERT_NE(data, nullptr) << error;
      spSkeleton* skeleton = spSkeleton_create(data);
      spSkeleton_updateWorldTransform(skeleton);
      const spBone* p = skeleton->bones[kP];
      const spBone* child = skeleton->bones[kC];
      EXPECT_NEAR(spBone_getWorldRotationX(p), 0, 0.01);
      EXPECT_NEAR(spBone_getWorldRotationX(child), 90, 0.01);
      EXPECT_NEAR(child->worldX, 60, 0.01);
      EXPECT_NEAR(child->worldY, 0, 0.01);
      EXPECT_NEAR(child->worldX + child->a * 80, 60, 0.01);
      EXPECT_NEAR(child->worldY + child->c * 80, 80, 0.01);
      EXPECT_NEAR(spBone_getWorldRotationX(skeleton->bones[kR]), 45, 0.01);
      spSkeleton_dispose(skeleton);
      spSkeletonData_dispose(data);
    }
  }
  // More than two bones stays refused, in the words it had.
  const std::vector<IkSpec> three = {{"chain", {kP, kM, kC}, kT}};
  std::string error;
  EXPECT_EQ(readBinary(skeletonBytes(ikBones(kM), three), 1, &error), nullptr);
  EXPECT_EQ(error, "IK constraint is not valid: chain");
  EXPECT_EQ(readJson(skeletonJson(ikBones(kM), three), 1, &error), nullptr);
  EXPECT_EQ(error, "IK constraint is not valid: chain");
}

// Bone b (at (10, 0) under the root, length 10) keyed by one scale timeline of two frames,
// linear; its child c sits at (10, 0) in b's frame, so c's world x is 10 + 10 * b's scaleX.
std::vector<BoneSpec> scaledBones() {
  return {{"root", -1, 0, 0, 0, 0}, {"b", 0, 0, 10, 0, 10}, {"c", 1, 0, 10, 0, 0}};
}

std::string scaleAnimationBytes(float time0, float x0, float y0, float time1, float x1, float y1) {
  Bytes o;
  o.b(1).s("grow").b(0);            // one animation, no slot timelines
  o.b(1).b(1).b(1).b(2).b(2);       // bone 1: one timeline, scale, two frames
  o.f(time0).f(x0).f(y0).b(0);      // linear to the next
  o.f(time1).f(x1).f(y1);           //
  o.b(0).b(0).b(0).b(0).b(0).b(0);  // IK, transform, path, deform, draw order, events
  return o.data;
}

TEST(SpineReadersTest, KeyValuesThatAreNotFiniteTakeTheValueOfAKeyWithout) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const char* const kScaleLine =
      "Spine: animation grow: a scale key of bone b is not a finite number; 1 is used";
  const char* const kTimeLine =
      "Spine: animation grow: a key time is not a finite number; the time of the key before it is "
      "used";
  // Keys (2, 3) at 0 and the second key at 1 unless given; the scale at 0.5 and at 1, linear
  // between the keys as read (a bad value read as 1, the default scale).
  struct Case {
    const char* name;
    float time0, x1, y1;
    float halfX, halfY, endX, endY;
    const char* line;  // null: no line
  } cases[] = {
      {"finite", 0, 5, 4, 3.5f, 3.5f, 5, 4, nullptr},
      {"+inf x", 0, inf, 4, 1.5f, 3.5f, 1, 4, kScaleLine},
      {"-inf y", 0, 5, -inf, 3.5f, 2, 5, 1, kScaleLine},
      {"NaN x and y", 0, nan, nan, 1.5f, 2, 1, 1, kScaleLine},
      // The first key at -inf is put at 0 (no key before it): the keys stay 0 and 1.
      {"-inf time", -inf, 5, 4, 3.5f, 3.5f, 5, 4, kTimeLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    std::string error;
    spSkeletonData* data = readBinary(
        skeletonBytes(scaledBones(), {}, scaleAnimationBytes(c.time0, 2, 3, 1, c.x1, c.y1)), 1,
        &error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << error;
    const spAnimation* grow = data->animations[0];
    EXPECT_EQ(grow->duration, 1);
    if (c.line != nullptr) {
      const size_t at = out.find(c.line);
      EXPECT_NE(at, std::string::npos) << out;
      EXPECT_EQ(out.find("Spine:", at + 1), std::string::npos) << "more than one line: " << out;
    } else {
      EXPECT_EQ(out.find("not a finite number"), std::string::npos) << out;
    }
    spSkeleton* skeleton = spSkeleton_create(data);
    const struct {
      float time, x, y;
    } poses[] = {{0, 2, 3}, {0.5f, c.halfX, c.halfY}, {1, c.endX, c.endY}, {2, c.endX, c.endY}};
    for (const auto& pose : poses) {
      SCOPED_TRACE(pose.time);
      spSkeleton_setToSetupPose(skeleton);
      spAnimation_apply(grow, skeleton, -1, pose.time, 0, nullptr, 1, SP_MIX_SETUP);
      spSkeleton_updateWorldTransform(skeleton);
      const spBone* b = skeleton->bones[1];
      EXPECT_NEAR(b->scaleX, pose.x, 1e-4);
      EXPECT_NEAR(b->scaleY, pose.y, 1e-4);
      EXPECT_NEAR(skeleton->bones[2]->worldX, 10 + 10 * pose.x, 1e-3);
      EXPECT_NEAR(b->d, pose.y, 1e-4);
    }
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
  }

  // A JSON number too large for a float is the same infinity, repaired the same way.
  const std::string json = skeletonJson(scaledBones(), {}, R"({"grow": {"bones": {"b": {"scale": [
      {"time": 0, "x": 2, "y": 3}, {"time": 1, "x": 1e39, "y": 4}]}}}})");
  testing::internal::CaptureStdout();
  spSkeletonData* data = readJson(json, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(data, nullptr);
  EXPECT_NE(out.find(kScaleLine), std::string::npos) << out;
  const spTimeline* scale = data->animations[0]->timelines[0];
  EXPECT_EQ(scale->values[2], 1);
  EXPECT_EQ(scale->values[3], 4);
  spSkeletonData_dispose(data);
}

// Each kind of key takes the value a key without it has, at scale 2: rotate 0, translate 0
// (2e38 is a float, doubled it is not), IK mix 1, a deform offset none (the box's setup
// vertices (0, 0), (10, 0), (0, 10) doubled; the 5 beside the bad offset doubled); an event at
// a time too large for a float goes to 0, the time before its first key; an event key's float
// too large is the event's own (2), what a key without one carries.
TEST(SpineReadersTest, EveryKindOfKeyIsRepairedWithItsOwnLine) {
  const std::string json = R"({"skeleton": {"spine": "3.6.52"},
      "bones": [{"name": "root"}, {"name": "b", "parent": "root", "length": 10},
                {"name": "t", "parent": "root", "x": 10}],
      "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
      "ik": [{"name": "aim", "bones": ["b"], "target": "t"}],
      "skins": {"default": {"s": {"box": {"type": "boundingbox", "vertexCount": 3,
          "vertices": [0, 0, 10, 0, 0, 10]}}}},
      "events": {"e": {"float": 2}},
      "animations": {
        "rotate": {"bones": {"b": {"rotate": [{"time": 0, "angle": 1e39}, {"time": 1, "angle": 30}]}}},
        "translate": {"bones": {"b": {"translate": [{"time": 0, "x": 2e38, "y": 3}]}}},
        "ik": {"ik": {"aim": [{"time": 0, "mix": 1e39}]}},
        "deform": {"deform": {"default": {"s": {"box": [{"time": 0, "vertices": [1e39, 5]}]}}}},
        "event": {"events": [{"time": 1e39, "name": "e"}]},
        "eventFloat": {"events": [{"time": 0, "name": "e", "float": 1e39}]}}})";
  auto values = [](const spTimeline* t) {
    return std::vector<float>(t->values, t->values + t->framesCount * t->valuesPerFrame);
  };
  struct Case {
    const char* animation;
    const char* line;
    std::function<std::vector<float>(const spTimeline*)> read;
    std::vector<float> expected;
  } cases[] = {
      {"rotate", "a rotate key of bone b is not a finite number; 0 is used", values, {0, 30}},
      {"translate", "a translate key of bone b is not a finite number; 0 is used", values, {0, 6}},
      {"ik", "a mix key of IK constraint aim is not a finite number; 1 is used", values, {1, 1}},
      {"deform",
       "a deform key of attachment box is not a finite number; the setup vertex is used",
       [](const spTimeline* t) { return std::vector<float>(t->deforms[0], t->deforms[0] + 6); },
       {0, 10, 20, 0, 0, 20}},
      {"event",
       "a key time is not a finite number; the time of the key before it is used",
       [](const spTimeline* t) {
         return std::vector<float>{t->frames[0], t->events[0]->time};
       },
       {0, 0}},
      {"eventFloat",
       "an event key's float is not a finite number; the event's float is used",
       [](const spTimeline* t) { return std::vector<float>{t->events[0]->floatValue}; },
       {2}},
  };
  testing::internal::CaptureStdout();
  std::string error;
  spSkeletonData* data = readJson(json, 2, &error);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(data, nullptr) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation);
    const std::string line = std::string("Spine: animation ") + c.animation + ": " + c.line;
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "logged more than once: " << out;
    const spAnimation* animation = spSkeletonData_findAnimation(data, c.animation);
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->timelinesCount, 1);
    EXPECT_EQ(c.read(animation->timelines[0]), c.expected);
  }
  EXPECT_EQ(spSkeletonData_findAnimation(data, "event")->duration, 0);
  spSkeletonData_dispose(data);
}

// ---- Setup values that are not finite numbers ----

// The setup values a damaged file can spoil, one per kind of record.
enum SetupInput {
  kRegionWidth,
  kMeshVertexY,  // the third vertex's y
  kMeshU,        // the first vertex's u
  kPathLength,   // the second (last) cumulative length
  kPathWeight,   // the first vertex's weight
  kIkMix,
  kTransformX,
  kTransformScaleMix,
  kPathSpacing,
  kEventFloat,
  kSetupInputs
};

// Bones root and b; slot s; IK aim, transform stick and path follow (percent modes: no scaling)
// on b; in the default skin a region r, a mesh m of three vertices and a path p of two knots
// weighted to b; event e; no animation. `in` gives the values above.
std::string setupBytes(const float (&in)[kSetupInputs]) {
  Bytes o;
  o.s("h").s("3.6.52").f(0).f(0).b(0);
  o.b(2).s("root").f(0).f(0).f(0).f(1).f(1).f(0).f(0).f(0).b(0);
  o.s("b").b(0).f(0).f(0).f(0).f(1).f(1).f(0).f(0).f(10).b(0);
  o.b(1).s("s").b(0).b(255).b(255).b(255).b(255).b(255).b(255).b(255).b(255).b(0).b(0);
  o.b(1).s("aim").b(0).b(1).b(1).b(0).f(in[kIkMix]).b(1);
  o.b(1).s("stick").b(1).b(1).b(1).b(0).b(0).b(0);
  o.f(0).f(in[kTransformX]).f(0).f(0).f(0).f(0).f(1).f(1).f(in[kTransformScaleMix]).f(1);
  o.b(1).s("follow").b(2).b(1).b(1).b(0).b(1).b(2).b(0);  // percent, percent, tangent
  o.f(0).f(0).f(in[kPathSpacing]).f(1).f(1);
  o.b(1).b(0).b(3);  // default skin: slot 0, three attachments
  o.s("r").b(0).b(0).b(0).f(30).f(1).f(2).f(1).f(1).f(in[kRegionWidth]).f(8);
  o.b(255).b(255).b(255).b(255);
  o.s("m").b(0).b(2).b(0).b(255).b(255).b(255).b(255).b(3);
  o.f(in[kMeshU]).f(0).f(1).f(0).f(0).f(1);                   // UVs
  o.b(3).b(0).b(0).b(0).b(1).b(0).b(2);                       // triangle 0, 1, 2
  o.b(0).f(0).f(0).f(10).f(0).f(0).f(in[kMeshVertexY]).b(3);  // vertices, hull
  o.s("p").b(0).b(4).b(0).b(0).b(6).b(1);                     // open, weighted
  for (int v = 0; v < 6; ++v)
    o.b(1).b(1).f(static_cast<float>(v)).f(1).f(v == 0 ? in[kPathWeight] : 1);
  o.f(5).f(in[kPathLength]);
  o.b(0);                                      // other skins
  o.b(1).s("e").b(0).f(in[kEventFloat]).b(0);  // event
  o.b(0);                                      // animations
  return o.data;
}

// The same values read back from the data.
std::vector<float> setupValues(const spSkeletonData* data) {
  const spSkin* skin = data->defaultSkin;
  const auto* region = static_cast<const spRegionAttachment*>(spSkin_getAttachment(skin, 0, "r"));
  const auto* mesh = static_cast<const spMeshAttachment*>(spSkin_getAttachment(skin, 0, "m"));
  const auto* path = static_cast<const spPathAttachment*>(spSkin_getAttachment(skin, 0, "p"));
  return {region->width,
          mesh->vertices[5],
          mesh->regionUVs[0],
          path->lengths[1],
          path->vertices[2],
          data->ikConstraints[0]->mix,
          data->transformConstraints[0]->offsetX,
          data->transformConstraints[0]->scaleMix,
          data->pathConstraints[0]->spacing,
          data->events[0]->floatValue};
}

// Read at scale 2, which doubles positions and lengths (width, vertices, path lengths, the
// transform's x) and nothing else. A value that is not finite takes the value of the field left
// out: a width 32 doubled, a mix 1, an offset, spacing or event float 0; vertices, weights and
// UVs 0; a path length the length before it, 5 doubled (lengths are cumulative).
TEST(SpineReadersTest, SetupValuesThatAreNotFiniteTakeTheirDefaults) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float given[kSetupInputs] = {8, 10, 0.5f, 7, 0.75f, 0.5f, 3, 0.25f, 4, 1.5f};
  const std::vector<float> read = {16, 20, 0.5f, 14, 0.75f, 0.5f, 6, 0.25f, 4, 1.5f};
  struct Case {
    SetupInput input;
    float bad, repaired;
    const char* line;
  } cases[] = {
      {kRegionWidth, inf, 64, "region attachment r: width is not a finite number; 64 is used"},
      {kMeshVertexY, nan, 0, "mesh attachment m: a vertex value is not a finite number; 0 is used"},
      {kMeshU, -inf, 0, "mesh attachment m: a UV is not a finite number; 0 is used"},
      {kPathLength, nan, 10,
       "path attachment p: a length is not a finite number; the length before it is used"},
      {kPathWeight, nan, 0, "path attachment p: a vertex value is not a finite number; 0 is used"},
      {kIkMix, nan, 1, "IK constraint aim: mix is not a finite number; 1 is used"},
      // A float, but not once doubled.
      {kTransformX, 2e38f, 0, "transform constraint stick: x is not a finite number; 0 is used"},
      {kTransformScaleMix, -inf, 1,
       "transform constraint stick: scaleMix is not a finite number; 1 is used"},
      {kPathSpacing, nan, 0, "path constraint follow: spacing is not a finite number; 0 is used"},
      {kEventFloat, inf, 0, "event e: float is not a finite number; 0 is used"},
  };
  {
    SCOPED_TRACE("all finite");
    testing::internal::CaptureStdout();
    std::string error;
    spSkeletonData* data = readBinary(setupBytes(given), 2, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << error;
    EXPECT_EQ(setupValues(data), read);
    EXPECT_EQ(out.find("Spine:"), std::string::npos) << out;
    spSkeletonData_dispose(data);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    float in[kSetupInputs];
    std::copy(std::begin(given), std::end(given), in);
    in[c.input] = c.bad;
    std::vector<float> expected = read;
    expected[c.input] = c.repaired;
    testing::internal::CaptureStdout();
    std::string error;
    spSkeletonData* data = readBinary(setupBytes(in), 2, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << error;
    EXPECT_EQ(setupValues(data), expected);
    EXPECT_EQ(out, std::string("Spine: ") + c.line + "\n");
    // The region's corners come from the repaired size: width 64 (or 16), height 16, scale 1,
    // rotated 30 degrees about (2, 4).
    const auto* region =
        static_cast<const spRegionAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "r"));
    const double turn = 30 * std::acos(-1.0) / 180, halfWidth = expected[kRegionWidth] / 2.0;
    const double cosR = std::cos(turn), sinR = std::sin(turn);
    EXPECT_NEAR(region->offset[0], 2 - halfWidth * cosR + 8 * sinR, 1e-3);  // bottom left x
    EXPECT_NEAR(region->offset[1], 4 - halfWidth * sinR - 8 * cosR, 1e-3);  // bottom left y
    spSkeletonData_dispose(data);
  }
}

// JSON numbers too large for a float, or only once scaled, are repaired the same way.
TEST(SpineReadersTest, SetupValuesTooLargeForAFloatInJsonTakeTheirDefaults) {
  const std::string json = R"({"skeleton": {"spine": "3.6.52"},
      "bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
      "slots": [{"name": "s", "bone": "root"}],
      "transform": [{"name": "stick", "bones": ["b"], "target": "root", "y": 2e38, "rotateMix": 1e39}],
      "skins": {"default": {"s": {"box": {"type": "boundingbox", "vertexCount": 2,
          "vertices": [1, 2, -1e39, 4]}}}}})";
  testing::internal::CaptureStdout();
  std::string error;
  spSkeletonData* data = readJson(json, 2, &error);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(data, nullptr) << error;
  EXPECT_EQ(out,
            "Spine: transform constraint stick: y is not a finite number; 0 is used\n"
            "Spine: transform constraint stick: rotateMix is not a finite number; 1 is used\n"
            "Spine: bounding box attachment box: a vertex value is not a finite number; 0 is "
            "used\n");
  const spTransformConstraintData* stick = data->transformConstraints[0];
  EXPECT_EQ(stick->offsetY, 0);
  EXPECT_EQ(stick->rotateMix, 1);
  const auto* box =
      static_cast<const spVertexAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "box"));
  EXPECT_EQ(std::vector<float>(box->vertices, box->vertices + 4), (std::vector<float>{2, 4, 0, 8}));
  spSkeletonData_dispose(data);
}

// ---- Bad JSON ----

TEST(SpineJsonTest, RefusesOutOfRangeCountsAndIndices) {
  const std::string head =
      R"({"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
          "slots": [{"name": "s", "bone": "root"}, {"name": "t", "bone": "root"}], )";
  auto mesh = [](const char* fields) {
    return std::string(R"("skins": {"default": {"s": {"m": {"type": "mesh", )") + fields + "}}}}}";
  };
  struct Case {
    std::string tail;
    const char* error;
  } cases[] = {
      {mesh(R"("uvs": [0, 0, 1], "vertices": [0, 0, 1, 1], "triangles": [])"), "not pairs"},
      {mesh(R"("uvs": [0, 0], "vertices": [0, 0, 1, 1, 2, 2], "triangles": [0, 0, 0])"),
       "do not match their count"},
      {mesh(R"("uvs": [0, 0, 1, 1, 0, 1], "vertices": [0, 0, 1, 1, 2, 2],
               "triangles": [0, 1, 1073807232])"),
       "triangle out of range"},
      {mesh(R"("uvs": [0, 0, 1, 1, 0, 1], "vertices": [0, 0, 1, 1, 2, 2], "triangles": [0, 1, 2],
               "hull": 2000000000)"),
       "hull out of range"},
      {mesh(R"("uvs": [0, 0, 1, 1, 0, 1], "vertices": [1073741824, 0, 0, 1], "triangles": [])"),
       "vertices are short"},
      {mesh(R"("uvs": [0, 0], "vertices": [1, 7, 0, 0, 1], "triangles": [])"),
       "mesh bone out of range"},
      {R"("skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": 1073741824,
             "vertices": [0, 0, 1, 1]}}}}})",
       "vertex count out of range"},
      {R"("skins": {"default": {"s": {"b": {"type": "boundingbox", "vertexCount": -2,
             "vertices": []}}}}})",
       "vertex count out of range"},
      {R"("skins": {"default": {"s": {"p": {"type": "path", "vertexCount": 6,
             "vertices": [0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0], "lengths": [1]}}}}})",
       "path lengths"},
      {R"("transform": [{"name": "x", "bones": ["nope"], "target": "root"}]})", "bone not found"},
      {R"("transform": [{"name": "x", "bones": ["b"], "target": "nope"}]})", "target not found"},
      {R"("path": [{"name": "x", "bones": ["b"], "target": "root"}]})", "target not found"},
      {R"("path": [{"name": "x", "bones": ["b"], "target": "s", "order": 4294967296}]})",
       "constraint order out of range"},
      {R"("animations": {"a": {"drawOrder": [{"offsets": [{"slot": "t", "offset": -1073741825}]}]}}})",
       "draw order offset out of range"},
      {R"("animations": {"a": {"events": [{"name": "e", "int": 3000000000}]}}, "events": {"e": {}}})",
       "event int out of range"},
  };
  for (const Case& c : cases) {
    std::string error;
    spSkeletonData* data = readJson(head + c.tail, 1, &error);
    EXPECT_EQ(data, nullptr) << c.tail;
    spSkeletonData_dispose(data);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.tail << ": " << error;
  }
}

// ---- Constraints, against values worked out by hand ----

struct Posed {
  spSkeletonData* data;
  spSkeleton* skeleton;
  explicit Posed(bool binary) {
    std::string error;
    data = binary ? readBinary(fixture("constraints.skel"), 1, &error)
                  : readJson(fixture("constraints.json"), 1, &error);
    EXPECT_NE(data, nullptr) << error;
    skeleton = spSkeleton_create(data);
    spSkeleton_updateWorldTransform(skeleton);
  }
  ~Posed() {
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
  }
  void pose(const char* animation, float time) {
    spSkeleton_setToSetupPose(skeleton);
    spAnimation_apply(spSkeletonData_findAnimation(data, animation), skeleton, -1, time, 0, nullptr,
                      1, SP_MIX_SETUP);
    spSkeleton_updateWorldTransform(skeleton);
  }
  void expectBone(const char* name, float x, float y, float rotation, float scaleX = 1) {
    const spBone* bone = spSkeleton_findBone(skeleton, name);
    ASSERT_NE(bone, nullptr) << name;
    EXPECT_NEAR(bone->worldX, x, 0.01) << name;
    EXPECT_NEAR(bone->worldY, y, 0.01) << name;
    EXPECT_NEAR(std::remainder(spBone_getWorldRotationX(bone) - rotation, 360.0f), 0, 0.01) << name;
    EXPECT_NEAR(spBone_getWorldScaleX(bone), scaleX, 0.001) << name;
  }
};

TEST(SpineConstraintTest, TransformAndPathConstraintsPlaceTheirBones) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "json");
    Posed p(binary);
    // The target: at (100, 0), turned 90 degrees, twice as long.
    p.expectBone("target", 100, 0, 90, 2);
    // World, absolute, half mixes: halfway to the target's place and turn.
    p.expectBone("follower", 50, 25, 45);
    // Its child follows the constrained bone (the update order puts it after the constraint).
    p.expectBone("follower_tip", 50 + 7.0711f, 25 + 7.0711f, 45);
    // Local, relative, full mixes: the target's local values added to its own.
    p.expectBone("local", 100, -50, 90, 2);
    // The path runs straight along x from 0 to 300; at 100 fixed, bones 50 long end to end.
    p.expectBone("p1", 100, 0, 0);
    p.expectBone("p2", 150, 0, 0);

    p.pose("pathMove", 0.5f);
    p.expectBone("p1", 125, 0, 0);
    p.expectBone("p2", 175, 0, 0);
    p.expectBone("follower", 100, 0, 90);  // full mixes (stepped key)
    p.pose("pathMove", 1);
    p.expectBone("p1", 150, 0, 0);
    p.expectBone("p2", 200, 0, 0);
    p.pose("pathMove", 2);
    p.expectBone("follower", 0, 50, 0);  // mixes 0: its own pose

    spSlot* gun = spSkeleton_findSlot(p.skeleton, "gun");
    ASSERT_NE(gun->attachment, nullptr);
    auto* muzzle = static_cast<spPointAttachment*>(gun->attachment);
    float x, y;
    spPointAttachment_computeWorldPosition(muzzle, gun->bone, &x, &y);
    EXPECT_NEAR(x, 100, 1e-3);
    EXPECT_NEAR(y, 20, 1e-3);
    EXPECT_NEAR(spPointAttachment_computeWorldRotation(muzzle, gun->bone), 90, 1e-3);
  }
}

TEST(SpineConstraintTest, PathModesAndTheTwoColourTimeline) {
  Posed p(false);
  spPathConstraint* slide = spSkeleton_findPathConstraint(p.skeleton, "slide");
  ASSERT_NE(slide, nullptr);
  // Tangent mode: each bone starts at its sample and takes the path's direction (along x).
  slide->data->rotateMode = SP_ROTATE_MODE_TANGENT;
  slide->data->positionMode = SP_POSITION_MODE_PERCENT;
  slide->data->spacingMode = SP_SPACING_MODE_PERCENT;
  slide->position = 0.5f;  // of 300
  slide->spacing = 0.25f;
  spSkeleton_updateWorldTransform(p.skeleton);
  p.expectBone("p1", 150, 0, 0);
  p.expectBone("p2", 225, 0, 0);
  // Past the end of an open path: along the last knot's direction.
  slide->position = 0.9f;
  spSkeleton_updateWorldTransform(p.skeleton);
  p.expectBone("p2", 345, 0, 0);
  // Half the translate mix: halfway from the bones' own places.
  slide->data->spacingMode = SP_SPACING_MODE_FIXED;
  slide->position = 0;
  slide->spacing = 30;
  slide->translateMix = 0.5f;
  slide->rotateMix = 0;
  spSkeleton_updateWorldTransform(p.skeleton);
  p.expectBone("p1", 0, 0, 90);
  slide->data->rotateMode = SP_ROTATE_MODE_CHAIN;  // restore the shared data

  p.pose("darken", 0.5f);
  const spSlot* tinted = spSkeleton_findSlot(p.skeleton, "tinted");
  ASSERT_NE(tinted->darkColor, nullptr);
  // The curve is symmetric: half way in time is half way in value.
  EXPECT_NEAR(tinted->darkColor->r, 0, 1e-3);
  EXPECT_NEAR(tinted->darkColor->g, 0.5, 1e-3);
  EXPECT_NEAR(tinted->darkColor->b, 0.5, 1e-3);
  EXPECT_NEAR(tinted->color.r, (1 + 128 / 255.0f) / 2, 1e-3);
  p.pose("darken", -1);  // before the first key: the setup colours
  EXPECT_NEAR(tinted->darkColor->r, 1, 1e-6);
  EXPECT_NEAR(tinted->color.a, 192 / 255.0f, 1e-6);
}

TEST(SpineConstraintTest, ClosedPathsWrapAround) {
  // A closed square path of side 100 whose handles sit at the thirds of its sides (straight
  // curves, run at even speed), with the stored lengths.
  const std::string json = R"({"skeleton": {"spine": "3.6.52"},
      "bones": [{"name": "root"}, {"name": "p1", "parent": "root", "length": 10},
                {"name": "p2", "parent": "root", "length": 10}],
      "slots": [{"name": "rail", "bone": "root", "attachment": "square"}],
      "path": [{"name": "ring", "bones": ["p1", "p2"], "target": "rail", "positionMode": "fixed",
                "spacingMode": "fixed", "position": 350, "spacing": 100}],
      "skins": {"default": {"rail": {"square": {"type": "path", "closed": true,
          "constantSpeed": false, "vertexCount": 12,
          "vertices": [0, 33.333333, 0, 0, 33.333333, 0, 66.666667, 0, 100, 0, 100, 33.333333,
                       100, 66.666667, 100, 100, 66.666667, 100, 33.333333, 100, 0, 100, 0,
                       66.666667],
          "lengths": [100, 200, 300, 400]}}}}})";
  std::string error;
  spSkeletonData* data = readJson(json, 1, &error);
  ASSERT_NE(data, nullptr) << error;
  spSkeleton* skeleton = spSkeleton_create(data);
  spSkeleton_updateWorldTransform(skeleton);
  struct Case {
    const char* bone;
    float x, y, rotation;
  } cases[] = {{"p1", 0, 50, -90}, {"p2", 50, 0, 0}};  // 350 on the left side; 450 wraps to 50
  for (const Case& c : cases) {
    const spBone* bone = spSkeleton_findBone(skeleton, c.bone);
    EXPECT_NEAR(bone->worldX, c.x, 0.01) << c.bone;
    EXPECT_NEAR(bone->worldY, c.y, 0.01) << c.bone;
    EXPECT_NEAR(spBone_getWorldRotationX(bone), c.rotation, 0.01) << c.bone;
  }
  spSkeleton_dispose(skeleton);
  spSkeletonData_dispose(data);
}

TEST(SpineConstraintTest, CyclicConstraintsFinish) {
  // Each constraint targets the other's bone, in both orders: the update order stays finite
  // and every bone is posed.
  const std::string json = R"({"skeleton": {"spine": "3.6.52"},
      "bones": [{"name": "root"}, {"name": "a", "parent": "root", "x": 10},
                {"name": "b", "parent": "a", "x": 10, "length": 5}],
      "slots": [{"name": "s", "bone": "b", "attachment": "p"}],
      "transform": [{"name": "x", "order": 1, "bones": ["a"], "target": "b"},
                    {"name": "y", "order": 1, "bones": ["b"], "target": "a", "local": true}],
      "path": [{"name": "z", "order": 0, "bones": ["a", "b"], "target": "s"}],
      "ik": [{"name": "w", "order": 7, "bones": ["root", "a"], "target": "b"}],
      "skins": {"default": {"s": {"p": {"type": "path", "vertexCount": 6,
          "vertices": [0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0], "lengths": [1, 2]}}}}})";
  std::string error;
  spSkeletonData* data = readJson(json, 1, &error);
  ASSERT_NE(data, nullptr) << error;
  spSkeleton* skeleton = spSkeleton_create(data);
  EXPECT_LE(skeleton->updateCache.size(), 16u);
  for (int i = 0; i < 3; ++i) spSkeleton_updateWorldTransform(skeleton);
  spSkeleton_dispose(skeleton);
  spSkeletonData_dispose(data);
}

// ---- Clipping ----

float area(const std::vector<float>& p) {
  float sum = 0;
  for (size_t i = 0; i < p.size(); i += 2) {
    const size_t j = (i + 2) % p.size();
    sum += p[i] * p[j + 1] - p[j] * p[i + 1];
  }
  return sum / 2;
}

TEST(SpineClippingTest, ConcavePolygonsCutTrianglesExactly) {
  // An L (counter-clockwise) and the same L with a notch: both concave.
  const std::vector<std::vector<float>> polygons = {
      {-30, -30, 30, -30, 30, 0, 0, 0, 0, 30, -30, 30},
      {-30, -30, 30, -30, 30, 0, 10, 0, 10, -10, 0, -10, 0, 30, -30, 30},
  };
  for (const std::vector<float>& polygon : polygons) {
    const auto pieces = spine::SkeletonClipping::convexPieces(polygon);
    float total = 0;
    for (const auto& piece : pieces) {
      EXPECT_LE(area(piece), 0) << "clockwise";
      // Convex: every corner turns clockwise (or goes straight).
      const size_t n = piece.size() / 2;
      for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n, k = (i + 2) % n;
        const float turn = (piece[j * 2] - piece[i * 2]) * (piece[k * 2 + 1] - piece[i * 2 + 1]) -
                           (piece[j * 2 + 1] - piece[i * 2 + 1]) * (piece[k * 2] - piece[i * 2]);
        EXPECT_LE(turn, 1e-3);
      }
      total -= area(piece);
    }
    EXPECT_NEAR(total, area(polygon), 1e-3);
    EXPECT_LT(pieces.size(), polygon.size() / 2 - 2) << "triangles were merged";
  }

  // A 60x60 quad centred on the L: what is left is the L's area, UVs follow positions.
  spSkeletonData data;
  spBoneData boneData;
  spSlotData slotData;
  slotData.boneData = &boneData;
  spSkeleton skeleton;
  skeleton.data = &data;
  spBone bone;
  bone.data = &boneData;
  bone.skeleton = &skeleton;
  spSlot slot;
  slot.data = &slotData;
  slot.bone = &bone;
  spClippingAttachment clip;
  clip.worldVerticesLength = 12;
  clip.vertices = new float[12];
  std::copy(polygons[0].begin(), polygons[0].end(), clip.vertices);
  clip.verticesCount = 12;
  clip.endSlot = &slotData;
  spine::SkeletonClipping clipping;
  clipping.clipStart(&slot, &clip);
  ASSERT_TRUE(clipping.isClipping());
  const float quad[8] = {-30, -30, -30, 30, 30, 30, 30, -30};
  const float uvs[8] = {0, 1, 0, 0, 1, 0, 1, 1};
  const unsigned short triangles[6] = {0, 1, 2, 2, 3, 0};
  clipping.clipTriangles(quad, uvs, triangles, 6);
  const auto& v = clipping.vertices();
  const auto& t = clipping.triangles();
  float covered = 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    const float* a = &v[t[i] * 2];
    const float* b = &v[t[i + 1] * 2];
    const float* c = &v[t[i + 2] * 2];
    covered += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
  }
  EXPECT_NEAR(covered, 2700, 1e-2);
  for (size_t i = 0; i < v.size(); i += 2) {
    EXPECT_FALSE(v[i] > 0.001f && v[i + 1] > 0.001f) << "inside the cut-out corner";
    EXPECT_NEAR(clipping.uvs()[i], (v[i] + 30) / 60, 1e-4);
    EXPECT_NEAR(clipping.uvs()[i + 1], (30 - v[i + 1]) / 60, 1e-4);
  }
  clipping.clipEnd(&slot);  // its end slot
  EXPECT_FALSE(clipping.isClipping());
}

}  // namespace
