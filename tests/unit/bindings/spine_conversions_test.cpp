// The Spine kit's structures as script snapshots, and a track entry's one script object.
#include <gtest/gtest.h>

#include <string>

#include "bindings/manual/jsb_conversions.h"
#include "kits/spine/AnimationState.h"
#include "kits/spine/Skeleton.h"
#include "script_fixture.h"

namespace {

using SpineConversions = ScriptTest;

// Converts the deepest bone only; its parents must appear through nested `parent` properties.
TEST_F(SpineConversions, BonesCarryTheirParentChainUpToTheRoot) {
  char rootName[] = "root", midName[] = "mid", tipName[] = "tip", oddName[] = "root";
  spBoneData rootData, midData, tipData, odd;
  rootData.name = rootName;
  midData.name = midName;
  midData.parent = &rootData;
  midData.index = 1;
  tipData.name = tipName;
  tipData.parent = &midData;
  tipData.index = 2;
  // Appears in the expected text as the number 3, since script receives the plain enum value.
  tipData.transformMode = SP_TRANSFORMMODE_NOSCALE;
  // A bone data named "root" with a parent still gets no parent.
  odd.name = oddName;
  odd.parent = &midData;
  spBone root, mid, tip;
  root.data = &rootData;
  mid.data = &midData;
  mid.parent = &root;
  tip.data = &tipData;
  tip.parent = &mid;
  // b and c differ in sign so that a swap would show: b = -1 must arrive as m01 and c = 1 as m10.
  tip.a = 0, tip.b = -1, tip.c = 1, tip.d = 0, tip.worldX = 3, tip.worldY = 4;
  se::Value value;
  ASSERT_TRUE(spBone_to_seval(&tip, &value));
  // join() writes null and undefined as empty text. The root has a `parent` property ("true")
  // without a value, which gives the two commas in a row after "true".
  EXPECT_EQ(inScript(value,
                     "[out.data.name, out.parent.data.name, out.parent.parent.data.name,"
                     " 'parent' in out.parent.parent, out.parent.parent.parent, out.m01, out.m10,"
                     " out.worldY, out.data.transformMode, out.data.parent.parent.name].join()")
                .toString(),
            "tip,mid,root,true,,-1,1,4,3,root");
  ASSERT_TRUE(spBoneData_to_seval(&odd, &value));
  // String() tells undefined from null, which join() would hide.
  EXPECT_EQ(inScript(value, "String(out.parent)").toString(), "undefined");
  // Snapshots: a new object every time.
  se::Value again;
  spBone_to_seval(&tip, &again);
  EXPECT_NE(value.toObject(), again.toObject());
  // A null bone is a successful conversion to script null, not a failure.
  ASSERT_TRUE(spBone_to_seval(nullptr, &value));
  EXPECT_TRUE(value.isNull());
}

TEST_F(SpineConversions, AnimationsEventsAndEntriesWithoutTheirClass) {
  char animationName[] = "walk";
  // Three different types let the single timeline object in the JSON show which entry was taken;
  // `timelines` is one object, not an array, while timelineCount still says 3.
  spTimeline first(SP_TIMELINE_COLOR), second(SP_TIMELINE_ROTATE), third(SP_TIMELINE_EVENT);
  spTimeline* timelines[] = {&first, &second, &third};
  spAnimation animation;
  animation.name = animationName;
  animation.duration = 0.5f;
  animation.timelinesCount = 3;
  animation.timelines = timelines;
  se::Value value;
  ASSERT_TRUE(spAnimation_to_seval(&animation, &value));
  EXPECT_EQ(json(value),
            R"({"name":"walk","duration":0.5,"timelineCount":3,"timelines":{"type":5}})");
  // The array pointer is still set here, so the count of 0 alone must turn `timelines` into null.
  animation.timelinesCount = 0;
  ASSERT_TRUE(spAnimation_to_seval(&animation, &value));
  EXPECT_EQ(json(value), R"({"name":"walk","duration":0.5,"timelineCount":0,"timelines":null})");
  animation.timelines = nullptr;
  animation.name = nullptr;

  char eventName[] = "hit", keyed[] = "keyed";
  spEventData data;
  data.name = eventName;
  data.intValue = 1;
  // 0.3 has no exact float form, so widening to double prints 0.30000001192092896, whereas 0.25
  // and 0.5 print unchanged.
  data.floatValue = 0.3f;
  spEvent event;
  event.data = &data;
  event.time = 0.25f;
  event.intValue = -2;
  // The event's own floatValue is left unset and must read 0, not the 0.3 of its data; likewise
  // "keyed" must not leak into the data's null stringValue.
  event.stringValue = keyed;
  ASSERT_TRUE(spEvent_to_seval(&event, &value));
  EXPECT_EQ(
      json(value),
      R"({"data":{"name":"hit","intValue":1,"floatValue":0.30000001192092896,"stringValue":null},)"
      R"("time":0.25,"intValue":-2,"floatValue":0,"stringValue":"keyed"})");
  data.name = nullptr;
  event.stringValue = nullptr;

  spTrackEntry entry;
  se::Value a, b;
  // Without a TrackEntry class registered there is no object to make.
  EXPECT_FALSE(spTrackEntry_to_seval(&entry, &a));
  // Null needs no class, so it succeeds where the real entry just failed.
  ASSERT_TRUE(spTrackEntry_to_seval(nullptr, &b));
  EXPECT_TRUE(b.isNull());
}

}  // namespace
