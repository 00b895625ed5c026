/*
 * Applies keyed animation to the bones, slots and constraints of a skeleton. spAnimation_apply
 * wraps the time and passes it to spTimeline_apply for each timeline in array order; there the
 * span holding the time is found, eased by its curve and blended into the live pose by alpha.
 * Event timelines change no pose: they put pointers to their own events into a sink, so those
 * pointers last only as long as the animation. Rotations can instead go through
 * spTimeline_applyRotateMixed, whose caller keeps two floats of memory from frame to frame. Frame
 * times are searched by bisection and must ascend.
 */
#include "kits/spine/Animation.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kits/spine/Skeleton.h"
#include "kits/spine/Strings.h"

namespace {

// Shifted by a multiple of 360 into [-180, 180): half a turn either way counts as -180.
float wrapDegrees(float degrees) { return degrees - 360 * std::floor(degrees / 360 + 0.5f); }

// Zero gives 0, so in blendScale a zero on the side that supplies the sign turns the other side
// into 0 as well.
float signum(float value) { return value > 0 ? 1.0f : (value < 0 ? -1.0f : 0.0f); }

// The frame whose span holds `time` (frames[i] <= time < frames[i + 1]); the caller has checked
// frames[0] <= time < frames[last].
int spanOf(const float* frames, int count, float time) {
  // The loop keeps frames[low] <= time < frames[high] and stops when the two are neighbours. For
  // frames 0, 1, 2 and time 1.5, mid is 1, low becomes 1 and frame 1 is returned.
  int low = 0, high = count - 1;
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    // Equal times move low up, so of several keys at one time the last one wins.
    if (frames[mid] <= time)
      low = mid;
    else
      high = mid;
  }
  return low;
}

// Interpolated values of a timeline at `time` into out[valuesPerFrame].
void sample(const spTimeline* t, float time, float* out) {
  const int n = t->valuesPerFrame, last = t->framesCount - 1;
  // At or past the last key its values hold. There is no following frame to read, and spanOf must
  // not be asked.
  if (time >= t->frames[last]) {
    std::memcpy(out, t->values + last * n, sizeof(float) * static_cast<size_t>(n));
    return;
  }
  const int f = spanOf(t->frames, t->framesCount, time);
  const float span = t->frames[f + 1] - t->frames[f];
  const float p = spTimeline_getCurvePercent(t, f, span > 0 ? (time - t->frames[f]) / span : 1);
  for (int k = 0; k < n; ++k) {
    const float a = t->values[f * n + k], b = t->values[(f + 1) * n + k];
    // Rotations take the short way round.
    const float delta = t->type == SP_TIMELINE_ROTATE ? wrapDegrees(b - a) : b - a;
    // A rotation can leave the range of wrapDegrees here: from 170 to -170 the delta is 20, and
    // halfway gives 180. The users of the result wrap it again.
    out[k] = a + delta * p;
  }
}

// The last frame at or before `time` (the caller has checked frames[0] <= time).
int frameAt(const spTimeline* t, float time) {
  // spanOf returns at most the frame before the last, so the last one has to be picked here.
  if (time >= t->frames[t->framesCount - 1]) return t->framesCount - 1;
  return spanOf(t->frames, t->framesCount, time);
}

// Meets `target` from the setup value or the current one. Before a timeline's first key the
// caller passes the setup value as the target, so setup mode sets it and current mode moves toward
// it by alpha (layered mode never gets here).
void blend(float& value, float setup, float target, float alpha, spMixPose pose) {
  // Setup mode ignores what value held, while the other branch builds on it. With setup 10, value
  // 40, target 20 and alpha 0.5, setup mode gives 15 and current mode 30.
  if (pose == SP_MIX_SETUP)
    value = setup + (target - setup) * alpha;
  else
    value += (target - value) * alpha;
}

// With withAlpha false only three floats of target are read, which the dark colour relies on: its
// part of the seven values ends after blue.
void blendColor(spColor& color, const spColor& setup, const float* target, float alpha,
                spMixPose pose, bool withAlpha = true) {
  blend(color.r, setup.r, target[0], alpha, pose);
  blend(color.g, setup.g, target[1], alpha, pose);
  blend(color.b, setup.b, target[2], alpha, pose);
  if (withAlpha) blend(color.a, setup.a, target[3], alpha, pose);
}

// Scale keeps its signs below alpha 1: mixing out, the key takes the sign of the value blended
// from; mixing in, the value blended from takes the sign of the key.
void blendScale(float& value, float setup, float target, float alpha, spMixPose pose,
                spMixDirection direction) {
  // At full alpha the key is taken with its own sign, whatever the direction.
  if (alpha == 1) {
    value = target;
    return;
  }
  // With from -1, a key of 2 and alpha 0.5, mixing out turns the key into -2 and gives -1.5;
  // mixing in turns from into 1 and gives 1.5. Neither passes through zero, which would flatten
  // the bone on the way.
  float from = pose == SP_MIX_SETUP ? setup : value;
  if (direction == SP_MIX_OUT)
    target = std::fabs(target) * signum(from);
  else
    from = std::fabs(from) * signum(target);
  value = from + (target - from) * alpha;
}

void applyDeform(const spTimeline* t, spSkeleton* skeleton, float time, float alpha,
                 spMixPose pose) {
  spSlot* slot = skeleton->slots[t->index];
  const auto* attachment = static_cast<const spVertexAttachment*>(t->attachment);
  // The slot may be showing something other than the keyed attachment. The vertex check comes
  // first because the cast in the second test is valid only for attachments with vertices.
  if (!spAttachment_hasVertices(slot->attachment) ||
      !spVertexAttachment_applyDeform(static_cast<const spVertexAttachment*>(slot->attachment),
                                      attachment))
    return;
  const int count = t->deformLength;
  // Setup values: positions for plain meshes, zero offsets for weighted ones.
  const float* setup = attachment->bones == nullptr ? attachment->vertices : nullptr;
  if (time < t->frames[0]) {
    if (pose == SP_MIX_CURRENT_LAYERED) return;
    // Toward the setup vertices; a slot without a deform of this size has nothing to move.
    if (pose == SP_MIX_SETUP || alpha == 1 || slot->attachmentVerticesCount != count) {
      // A count of 0 marks the slot as having no deform, so a later key starts again from the
      // setup values.
      slot->attachmentVerticesCount = 0;
      return;
    }
    float* verts = slot->attachmentVertices;
    for (int i = 0; i < count; ++i)
      verts[i] += ((setup != nullptr ? setup[i] : 0) - verts[i]) * alpha;
    return;
  }
  // Taken before spSlot_ensureDeform, because the test needs the count the slot had until now.
  const bool fresh = slot->attachmentVerticesCount != count;
  float* verts = spSlot_ensureDeform(slot, count);
  if (fresh) {
    // Gives current mode a defined value to blend from; without it the first blend would start
    // from whatever the buffer held.
    for (int i = 0; i < count; ++i) verts[i] = setup != nullptr ? setup[i] : 0;
  }
  const int last = t->framesCount - 1;
  const float* a;
  // Stays null at or past the last key, where the loop below uses that key alone.
  const float* b = nullptr;
  float p = 0;
  if (time >= t->frames[last]) {
    a = t->deforms[last];
  } else {
    const int f = spanOf(t->frames, t->framesCount, time);
    const float span = t->frames[f + 1] - t->frames[f];
    p = spTimeline_getCurvePercent(t, f, span > 0 ? (time - t->frames[f]) / span : 1);
    a = t->deforms[f];
    b = t->deforms[f + 1];
  }
  for (int i = 0; i < count; ++i) {
    const float target = b != nullptr ? a[i] + (b[i] - a[i]) * p : a[i];
    blend(verts[i], setup != nullptr ? setup[i] : 0, target, alpha, pose);
  }
}

void fireEvents(const spTimeline* t, float lastTime, float time, spEventSink* sink) {
  const int count = t->framesCount;
  if (sink == nullptr || count == 0) return;
  if (lastTime > time) {  // the animation looped: the rest of the loop first
    fireEvents(t, lastTime, FLT_MAX, sink);
    // Below zero, so that a key at time 0 counts as after lastTime and fires in the new loop.
    lastTime = -1;
  } else if (lastTime >= t->frames[count - 1]) {
    return;
  }
  if (time < t->frames[0]) return;
  int frame = 0;
  if (lastTime >= t->frames[0]) {
    // The first frame after lastTime.
    int low = 0, high = count;
    // Everything before low is at or before lastTime, everything from high on is after it. The
    // earlier return for a lastTime at or past the last key means such a frame exists.
    while (low < high) {
      const int mid = (low + high) / 2;
      if (t->frames[mid] > lastTime)
        high = mid;
      else
        low = mid + 1;
    }
    frame = low;
  }
  for (; frame < count && time >= t->frames[frame]; ++frame)
    spEventSink_add(sink, t->events[frame]);
}

}  // namespace

// The data pointer is kept as given and spEvent_dispose does not free it. Only the string belongs
// to the event, and it must come from new[].
spEvent* spEvent_create(float time, spEventData* data) {
  auto* event = new spEvent();
  event->time = time;
  event->data = data;
  return event;
}

void spEvent_dispose(spEvent* self) {
  if (self == nullptr) return;
  delete[] self->stringValue;
  delete self;
}

// The per-frame arrays are walked by framesCount, so that number must still match their allocation
// here. The target attachment is not freed; the keyed events are.
spTimeline::~spTimeline() {
  delete[] frames;
  delete[] values;
  delete[] curveTypes;
  delete[] curves;
  if (attachmentNames != nullptr)
    for (int i = 0; i < framesCount; ++i) delete[] attachmentNames[i];
  delete[] attachmentNames;
  if (deforms != nullptr)
    for (int i = 0; i < framesCount; ++i) delete[] deforms[i];
  delete[] deforms;
  if (drawOrders != nullptr)
    for (int i = 0; i < framesCount; ++i) delete[] drawOrders[i];
  delete[] drawOrders;
  if (events != nullptr)
    for (int i = 0; i < framesCount; ++i) spEvent_dispose(events[i]);
  delete[] events;
}

spTimeline* spTimeline_create(spTimelineType type, int frames, int valuesPerFrame, int index) {
  // At least one entry is allocated even for no frames, while framesCount keeps the number given,
  // so the apply functions skip an empty timeline. The arrays start zeroed, which makes every span
  // linear until its curve is set.
  const auto slots = static_cast<size_t>(frames > 1 ? frames : 1);
  auto* t = new spTimeline(type);
  t->framesCount = frames;
  t->frames = new float[slots]();
  t->valuesPerFrame = valuesPerFrame;
  if (valuesPerFrame > 0) t->values = new float[slots * static_cast<size_t>(valuesPerFrame)]();
  t->curveTypes = new char[slots]();
  t->curves = new float[slots * SP_BEZIER_FLOATS]();
  t->index = index;
  return t;
}

// These counts must agree with the indices read in spTimeline_apply. Seven, for the two-colour
// type, is the light colour's four channels plus the dark one's three, and is also the size of the
// value buffer there.
int spTimeline_valuesPerFrame(spTimelineType type) {
  switch (type) {
    case SP_TIMELINE_ROTATE:
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
      return 1;
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SCALE:
    case SP_TIMELINE_SHEAR:
    case SP_TIMELINE_IKCONSTRAINT:
    case SP_TIMELINE_PATHCONSTRAINTMIX:
      return 2;
    case SP_TIMELINE_COLOR:
    case SP_TIMELINE_TRANSFORMCONSTRAINT:
      return 4;
    case SP_TIMELINE_TWOCOLOR:
      return 7;
    default:
      return 0;
  }
}

// The type fills the upper 32 bits and the index the lower: a scale timeline (type 2) on bone 5
// gives 2 * 2^32 + 5 = 8589934597.
long long spTimeline_getPropertyId(const spTimeline* self) {
  long long id = (static_cast<long long>(self->type) << 32) + self->index;
  // Deforms of different attachments on one slot must not count as the same property, so the
  // address is mixed in. Such an id holds only within one run of the program.
  if (self->type == SP_TIMELINE_DEFORM)
    id ^= static_cast<long long>(reinterpret_cast<uintptr_t>(self->attachment) << 8);
  return id;
}

int spTimeline_setBezier(spTimeline* self, int frame, float cx1, float cy1, float cx2, float cy2) {
  if (!std::isfinite(cx1) || !std::isfinite(cy1) || !std::isfinite(cx2) || !std::isfinite(cy2)) {
    // Type 0 means the points of this span are never read, so they need no clearing.
    self->curveTypes[frame] = 0;
    return 0;
  }
  self->curveTypes[frame] = 2;
  float* points = self->curves + frame * SP_BEZIER_FLOATS;
  for (int k = 1; k <= SP_BEZIER_FLOATS / 2; ++k) {
    // The start point (0, 0) adds nothing, and the end point (1, 1) adds just w3. At k = 5, w1 and
    // w2 are 0.375 and w3 is 0.125, so cx1 = 0.25 and cx2 = 0.75 give x = 0.5.
    const double s = k / 10.0, u = 1 - s;
    const double w1 = 3 * u * u * s, w2 = 3 * u * s * s, w3 = s * s * s;
    *points++ = static_cast<float>(w1 * cx1 + w2 * cx2 + w3);
    *points++ = static_cast<float>(w1 * cy1 + w2 * cy2 + w3);
  }
  return 1;
}

float spTimeline_getCurvePercent(const spTimeline* self, int frame, float percent) {
  percent = percent < 0 ? 0 : (percent > 1 ? 1 : percent);
  if (self->curveTypes == nullptr) return percent;
  switch (self->curveTypes[frame]) {
    case 1:
      return 0;
    case 2: {
      // Straight between the kept points: from the one before to the first at or past `percent`
      // (the curve's ends are (0, 0) and (1, 1)).
      const float* points = self->curves + frame * SP_BEZIER_FLOATS;
      // Between kept points (0.2, 0.1) and (0.4, 0.5), a percent of 0.3 gives 0.1 + 0.4 * 0.1 /
      // 0.2 = 0.3. The dx tests avoid dividing by zero where two points share an x.
      float x = 0, y = 0;
      for (int i = 0; i < SP_BEZIER_FLOATS; i += 2) {
        const float nextX = points[i], nextY = points[i + 1];
        if (nextX >= percent) {
          const float dx = nextX - x;
          return dx > 0 ? y + (nextY - y) * (percent - x) / dx : y;
        }
        x = nextX, y = nextY;
      }
      // Past the ninth point, the last piece runs to the curve's end at (1, 1).
      const float dx = 1 - x;
      return dx > 0 ? y + (1 - y) * (percent - x) / dx : y;
    }
    default:
      return percent;
  }
}

void spTimeline_apply(const spTimeline* t, spSkeleton* skeleton, float lastTime, float time,
                      spEventSink* events, float alpha, spMixPose pose, spMixDirection direction) {
  // An empty timeline still has a zeroed entry in frames, which must not be taken for a key.
  if (t->framesCount == 0) return;
  const bool before = time < t->frames[0];
  // An entry mixing out in setup mode gives attachments and the draw order back at once.
  const bool restore = direction == SP_MIX_OUT && pose == SP_MIX_SETUP;
  // The types that finish in this switch, apart from deforms, switch over at a key and ignore
  // alpha. The rest fall through to the shared sampling below.
  switch (t->type) {
    case SP_TIMELINE_EVENT:
      fireEvents(t, lastTime, time, events);
      return;
    case SP_TIMELINE_DEFORM:
      applyDeform(t, skeleton, time, alpha, pose);
      return;
    case SP_TIMELINE_ATTACHMENT: {
      spSlot* slot = skeleton->slots[t->index];
      const char* name;
      if (restore || before) {
        // Only setup mode puts the setup attachment back; the two current modes keep what the slot
        // shows.
        if (pose != SP_MIX_SETUP) return;
        name = slot->data->attachmentName;
      } else {
        name = t->attachmentNames[frameAt(t, time)];
      }
      spSlot_setAttachment(
          slot, name == nullptr ? nullptr
                                : spSkeleton_getAttachmentForSlotIndex(skeleton, t->index, name));
      return;
    }
    case SP_TIMELINE_DRAWORDER: {
      const int* order = nullptr;
      if (restore || before) {
        if (pose != SP_MIX_SETUP) return;
      } else {
        order = t->drawOrders[frameAt(t, time)];
      }
      // Each order entry is a slot index: an order of 2, 0, 1 puts slots[2] first. A null order
      // gives the setup order, and a keyed one needs an entry for every slot.
      for (int i = 0; i < skeleton->slotsCount; ++i)
        skeleton->drawOrder[i] = skeleton->slots[order != nullptr ? order[i] : i];
      return;
    }
    default:
      break;
  }

  if (before && pose == SP_MIX_CURRENT_LAYERED) return;
  // Keyed values; before the first key every case blends toward its setup value instead.
  float v[7] = {0, 0, 0, 0, 0, 0, 0};
  // Left at zero before the first key, which for translate and shear makes the target exactly the
  // setup value, since their keys are offsets from it.
  if (!before) sample(t, time, v);
  switch (t->type) {
    case SP_TIMELINE_ROTATE: {
      spBone* bone = skeleton->bones[t->index];
      const float setup = bone->data->rotation;
      const float keyed = before ? 0 : v[0];
      // Keys are offsets from the setup rotation. In current mode the shortest way is taken: from
      // 350 toward 10 at alpha 0.5 the difference of -340 wraps to 20, and the bone goes to 360.
      if (pose == SP_MIX_SETUP)
        bone->rotation = setup + wrapDegrees(keyed) * alpha;
      else
        bone->rotation += wrapDegrees(setup + keyed - bone->rotation) * alpha;
      return;
    }
    case SP_TIMELINE_TRANSLATE:
    case SP_TIMELINE_SHEAR: {
      spBone* bone = skeleton->bones[t->index];
      const bool shear = t->type == SP_TIMELINE_SHEAR;
      const float sx = shear ? bone->data->shearX : bone->data->x;
      const float sy = shear ? bone->data->shearY : bone->data->y;
      blend(shear ? bone->shearX : bone->x, sx, sx + v[0], alpha, pose);
      blend(shear ? bone->shearY : bone->y, sy, sy + v[1], alpha, pose);
      return;
    }
    case SP_TIMELINE_SCALE: {
      spBone* bone = skeleton->bones[t->index];
      const float sx = bone->data->scaleX, sy = bone->data->scaleY;
      // Scale keys are factors of the setup scale, so the zeros in v would shrink the bone to
      // nothing; the setup scale itself is the target here.
      if (before) {
        blend(bone->scaleX, sx, sx, alpha, pose);
        blend(bone->scaleY, sy, sy, alpha, pose);
      } else {
        blendScale(bone->scaleX, sx, sx * v[0], alpha, pose, direction);
        blendScale(bone->scaleY, sy, sy * v[1], alpha, pose, direction);
      }
      return;
    }
    case SP_TIMELINE_COLOR: {
      spSlot* slot = skeleton->slots[t->index];
      const spColor& s = slot->data->color;
      // Colour keys are whole values rather than offsets, so before the first key the setup colour
      // has to stand in for v.
      const float setup[4] = {s.r, s.g, s.b, s.a};
      blendColor(slot->color, s, before ? setup : v, alpha, pose);
      return;
    }
    case SP_TIMELINE_TWOCOLOR: {
      spSlot* slot = skeleton->slots[t->index];
      const spColor& s = slot->data->color;
      // A slot without a dark setup colour blends from black.
      const spColor ds =
          slot->data->darkColor != nullptr ? *slot->data->darkColor : spColor{0, 0, 0, 1};
      const float setup[7] = {s.r, s.g, s.b, s.a, ds.r, ds.g, ds.b};
      const float* target = before ? setup : v;
      blendColor(slot->color, s, target, alpha, pose);
      // The dark colour has no alpha.
      if (slot->darkColor != nullptr)
        blendColor(*slot->darkColor, ds, target + 4, alpha, pose, false);
      return;
    }
    case SP_TIMELINE_TRANSFORMCONSTRAINT: {
      spTransformConstraint* c = skeleton->transformConstraints[t->index];
      const spTransformConstraintData* d = c->data;
      const float setup[4] = {d->rotateMix, d->translateMix, d->scaleMix, d->shearMix};
      const float* target = before ? setup : v;
      blend(c->rotateMix, d->rotateMix, target[0], alpha, pose);
      blend(c->translateMix, d->translateMix, target[1], alpha, pose);
      blend(c->scaleMix, d->scaleMix, target[2], alpha, pose);
      blend(c->shearMix, d->shearMix, target[3], alpha, pose);
      return;
    }
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING: {
      spPathConstraint* c = skeleton->pathConstraints[t->index];
      const bool position = t->type == SP_TIMELINE_PATHCONSTRAINTPOSITION;
      const float setup = position ? c->data->position : c->data->spacing;
      blend(position ? c->position : c->spacing, setup, before ? setup : v[0], alpha, pose);
      return;
    }
    case SP_TIMELINE_PATHCONSTRAINTMIX: {
      spPathConstraint* c = skeleton->pathConstraints[t->index];
      const spPathConstraintData* d = c->data;
      blend(c->rotateMix, d->rotateMix, before ? d->rotateMix : v[0], alpha, pose);
      blend(c->translateMix, d->translateMix, before ? d->translateMix : v[1], alpha, pose);
      return;
    }
    case SP_TIMELINE_IKCONSTRAINT: {
      spIkConstraint* ik = skeleton->ikConstraints[t->index];
      const spIkConstraintData* d = ik->data;
      blend(ik->mix, d->mix, before ? d->mix : v[0], alpha, pose);
      if (before) {
        // The values hold two floats per frame, the mix and then the bend direction. When mixing
        // out after the first key in a current mode, no branch applies and the direction stays as
        // it is.
        ik->bendDirection = d->bendDirection;
      } else if (direction == SP_MIX_IN) {
        // A direction is not interpolated: the key at or before `time` holds.
        ik->bendDirection = t->values[frameAt(t, time) * 2 + 1] < 0 ? -1 : 1;
      } else if (pose == SP_MIX_SETUP) {
        ik->bendDirection = d->bendDirection;
      }
      return;
    }
    default:
      return;
  }
}

void spTimeline_applyRotateMixed(const spTimeline* t, spSkeleton* skeleton, float time, float alpha,
                                 spMixPose pose, float* memory, bool firstFrame) {
  // Done ahead of every return, so that the next call finds defined memory even if this one does
  // nothing more.
  if (firstFrame) memory[0] = memory[1] = 0;
  if (t->framesCount == 0) return;
  if (alpha == 1) {
    spTimeline_apply(t, skeleton, 0, time, nullptr, 1, pose);
    return;
  }
  spBone* bone = skeleton->bones[t->index];
  const float setup = bone->data->rotation;
  if (time < t->frames[0]) {
    if (pose == SP_MIX_SETUP) bone->rotation = setup;
    return;
  }
  float keyed = 0;
  sample(t, time, &keyed);
  const float r1 = pose == SP_MIX_SETUP ? setup : bone->rotation;
  const float r2 = setup + wrapDegrees(keyed);
  float diff = r2 - r1, total;
  // With both rotations equal, no direction can be told, so the stored total stands.
  if (diff == 0) {
    total = memory[0];
  } else {
    diff = wrapDegrees(diff);
    float lastTotal = firstFrame ? 0 : memory[0];
    // On the first frame the difference is compared with itself, so no zero crossing is seen.
    const float lastDiff = firstFrame ? diff : memory[1];
    const bool current = diff > 0;
    bool forward = lastTotal >= 0;
    // The difference crossed zero (not half a turn): the turn follows it.
    if (signum(lastDiff) != signum(diff) && std::fabs(lastDiff) <= 90) {
      // Beyond half a turn, a crossing completes a whole turn. With lastTotal 350, lastDiff -10
      // and diff 5, lastTotal becomes 710 and the total below 5 + 710 - 350 = 365; without this
      // step it would fall back to 5.
      if (std::fabs(lastTotal) > 180) lastTotal += 360 * signum(lastTotal);
      forward = current;
    }
    // Whole turns made so far, plus this difference taken the way the turn goes.
    total = diff + lastTotal - std::fmod(lastTotal, 360.0f);
    // The wrapped difference points against the turn, so a full turn is added. If the difference
    // grows from 170 to 190, it wraps to -170, and -170 + 360 gives 190: the bone keeps turning
    // the same way.
    if (forward != current) total += 360 * signum(lastTotal);
    memory[0] = total;
  }
  memory[1] = diff;
  bone->rotation = wrapDegrees(r1 + total * alpha);
}

void spAnimation_dispose(spAnimation* self) {
  if (self == nullptr) return;
  // This also frees the events of the timelines, so a sink still holding them must not be read
  // afterwards.
  for (int i = 0; i < self->timelinesCount; ++i) delete self->timelines[i];
  delete[] self->timelines;
  delete[] self->name;
  delete self;
}

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time,
                       int loop, spEventSink* events, float alpha, spMixPose pose,
                       spMixDirection direction) {
  // A duration of 0 is left out because fmod by zero gives NaN.
  if (loop && self->duration != 0) {
    time = std::fmod(time, self->duration);
    // A negative lastTime is kept, so that a key at time 0 fires on the first step. With duration
    // 1, a step from 0.9 to 1.1 becomes 0.9 to 0.1, which fireEvents recognises as a loop.
    if (lastTime > 0) lastTime = std::fmod(lastTime, self->duration);
  }
  for (int i = 0; i < self->timelinesCount; ++i)
    spTimeline_apply(self->timelines[i], skeleton, lastTime, time, events, alpha, pose, direction);
}

// Stores the pointer without copying the event. A sink must start with zero count and capacity and
// null events; room then grows 8, 16, 32 and so on.
void spEventSink_add(spEventSink* sink, spEvent* event) {
  if (sink->count == sink->capacity) {
    const int capacity = sink->capacity == 0 ? 8 : sink->capacity * 2;
    auto** grown = new spEvent*[static_cast<size_t>(capacity)];
    // An empty sink may have a null array, which memcpy must not be given.
    if (sink->count > 0)
      std::memcpy(grown, sink->events, sizeof(spEvent*) * static_cast<size_t>(sink->count));
    delete[] sink->events;
    sink->events = grown;
    sink->capacity = capacity;
  }
  sink->events[sink->count++] = event;
}

// Frees the array but not the events in it, and leaves the sink ready for use again.
void spEventSink_free(spEventSink* sink) {
  delete[] sink->events;
  sink->events = nullptr;
  sink->count = sink->capacity = 0;
}
