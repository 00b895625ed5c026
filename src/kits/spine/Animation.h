#pragma once

// Animations: timelines of keyed values with linear, stepped or Bezier curves between keys.
#include "kits/spine/SkeletonData.h"

struct spSkeleton;

struct spEvent {
  spEventData* data = nullptr;
  float time = 0;
  int intValue = 0;
  float floatValue = 0;
  char* stringValue = nullptr;
};

spEvent* spEvent_create(float time, spEventData* data);
void spEvent_dispose(spEvent* self);

enum spTimelineType {
  SP_TIMELINE_ROTATE,
  SP_TIMELINE_TRANSLATE,
  SP_TIMELINE_SCALE,
  SP_TIMELINE_SHEAR,
  SP_TIMELINE_ATTACHMENT,
  SP_TIMELINE_COLOR,
  SP_TIMELINE_DEFORM,
  SP_TIMELINE_EVENT,
  SP_TIMELINE_DRAWORDER,
  SP_TIMELINE_IKCONSTRAINT,
  SP_TIMELINE_TRANSFORMCONSTRAINT,
  SP_TIMELINE_PATHCONSTRAINTPOSITION,
  SP_TIMELINE_PATHCONSTRAINTSPACING,
  SP_TIMELINE_PATHCONSTRAINTMIX,
  SP_TIMELINE_TWOCOLOR
};

// How a timeline's value meets the pose: from the setup pose (value = setup + (key - setup) *
// alpha) or from the current pose (value += (key - value) * alpha). Before a timeline's first key,
// setup sets the setup value, current moves the value toward it by alpha, and layered (used on
// tracks above the first) leaves it alone.
enum spMixPose { SP_MIX_SETUP, SP_MIX_CURRENT, SP_MIX_CURRENT_LAYERED };

// Whether the timeline's entry is mixing in (or plays alone) or is being mixed out. Mixing out in
// setup mode puts attachments and the draw order back to the setup pose at once, keeps the IK bend
// direction at its setup value, and scales keep the sign of the value they blend from.
enum spMixDirection { SP_MIX_IN, SP_MIX_OUT };

// Collects the events a timeline fires.
struct spEventSink {
  spEvent** events;
  int count;
  int capacity;
};

// Floats kept per Bezier span: nine points of the curve.
constexpr int SP_BEZIER_FLOATS = 18;

// Every timeline keys `framesCount` frames; frame i has a time and its values.
struct spTimeline {
  spTimelineType type;
  int framesCount = 0;
  float* frames = nullptr;  // frame times
  float* values = nullptr;  // per frame `valuesPerFrame` values
  int valuesPerFrame = 0;
  // Curve of the span from frame i to i + 1: 0 linear, 1 stepped, 2 Bezier. A Bezier is kept
  // as nine of its points (x, y pairs at curve parameter 0.1 ... 0.9, SP_BEZIER_FLOATS from
  // curves + SP_BEZIER_FLOATS * i): the eased percent is interpolated between them.
  char* curveTypes = nullptr;
  float* curves = nullptr;
  int index = 0;  // bone, slot or constraint index
  // Attachment names (attachment timeline), deform keys and their target, draw orders, events.
  char** attachmentNames = nullptr;
  spAttachment* attachment = nullptr;
  float** deforms = nullptr;
  int deformLength = 0;
  int** drawOrders = nullptr;  // null entry: the setup order
  int drawOrderLength = 0;
  spEvent** events = nullptr;
  explicit spTimeline(spTimelineType t) : type(t) {}
  ~spTimeline();
};

// A timeline of `frames` frames (at least one entry allocated) with its curve arrays.
spTimeline* spTimeline_create(spTimelineType type, int frames, int valuesPerFrame, int index);
// Values per frame of the keyed-value timeline types (0 for the others).
int spTimeline_valuesPerFrame(spTimelineType type);

// A number that names what a timeline changes (type and target); equal ids change the same thing.
long long spTimeline_getPropertyId(const spTimeline* self);
// Makes the span after `frame` the Bezier curve from (0, 0) to (1, 1) with control points
// (cx1, cy1) and (cx2, cy2). 0 (and a linear span) when a value is not finite.
int spTimeline_setBezier(spTimeline* self, int frame, float cx1, float cy1, float cx2, float cy2);
// The curve's eased share of the span after frame `frame` at `percent` (clamped to 0 to 1).
float spTimeline_getCurvePercent(const spTimeline* self, int frame, float percent);
// Applies the pose at `time`; fires keyed events in (lastTime, time] into `events` (if given).
void spTimeline_apply(const spTimeline* self, spSkeleton* skeleton, float lastTime, float time,
                      spEventSink* events, float alpha, spMixPose pose,
                      spMixDirection direction = SP_MIX_IN);
// A rotate timeline applied by an animation state. Below alpha 1 the rotation keeps turning the
// way it started instead of taking the shortest way every frame: `memory` keeps the total turn
// and the last difference between the two rotations mixed (two floats per timeline and entry);
// `firstFrame` starts it afresh. At alpha 1 the timeline is applied plainly and `memory` is left.
void spTimeline_applyRotateMixed(const spTimeline* self, spSkeleton* skeleton, float time,
                                 float alpha, spMixPose pose, float* memory, bool firstFrame);

struct spAnimation {
  char* name = nullptr;
  float duration = 0;
  int timelinesCount = 0;
  spTimeline** timelines = nullptr;
};

void spAnimation_dispose(spAnimation* self);
// Applies every timeline at `time` (wrapped by the duration when `loop`).
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time,
                       int loop, spEventSink* events, float alpha, spMixPose pose,
                       spMixDirection direction = SP_MIX_IN);

void spEventSink_add(spEventSink* sink, spEvent* event);
void spEventSink_free(spEventSink* sink);
