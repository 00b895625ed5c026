/*
 * Plays animations on tracks in two steps that callers alternate: update advances the times,
 * starts queued entries and ends finished ones, then apply poses the skeleton and records what it
 * applied in the `next...Last` fields, which the following update copies to the `...Last` fields.
 * Both steps, and the calls that set, add or clear entries, only push events to the queue in
 * State; the drain at their end calls the listeners and frees entries. Until an entry's end or
 * dispose event is delivered, its pointer stays valid. Starts and ends also mark the timeline
 * classes as out of date, and the next apply works them out again before it poses anything.
 */
#include "kits/spine/AnimationState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kits/spine/Skeleton.h"

namespace {

spTrackEntryFreeHook freeHook = nullptr;

// `event` is null except for SP_ANIMATION_EVENT. `entry` must stay allocated until its own end or
// dispose item is reached, which is why nothing but the drain frees entries while a state lives.
struct QueuedEvent {
  spEventType type;
  spTrackEntry* entry;
  spEvent* event;
};

// The state with what its users do not see: the event queue, the events timelines fire and the
// scratch of the timeline classes.
struct State : spAnimationState {
  std::vector<QueuedEvent> queue;
  // Set while the queue is being delivered, so a call made by a listener adds to the queue without
  // starting a second pass over it.
  bool draining = false;
  // Lets clearTracks call clearTrack repeatedly and still deliver everything in one pass at the
  // end.
  bool drainDisabled = false;
  // Filled while timelines are applied and emptied by setting its count to 0, so the storage
  // serves again for the next entry. It is released only with the state.
  spEventSink fired{nullptr, 0, 0};
  // Entries were set or removed since the timeline classes were last worked out.
  bool entriesChanged = false;
  std::vector<long long> claimed;    // property ids keyed so far, sorted
  std::vector<spTrackEntry*> chain;  // one track: the current entry, then older ones
  // Entries freed by the drain under way: a call that made an entry gives null when a listener
  // had it freed before the call returns.
  std::unordered_set<const spTrackEntry*> freedInDrain;
};

// The cast holds because spAnimationState_create makes every state as a State. A plain
// spAnimationState built elsewhere must not be passed to these functions.
State* internal(spAnimationState* self) { return static_cast<State*>(self); }

// The hook runs first, while the fields and arrays of the entry can still be read. The links
// `next` and `mixingFrom` are not followed: each linked entry needs its own end or dispose event.
void freeEntry(spTrackEntry* entry) {
  if (freeHook != nullptr) freeHook(entry);
  delete[] entry->timelinesFirst;
  delete[] entry->timelinesDipMix;
  delete[] entry->timelinesRotation;
  delete entry;
}

// Only starts and ends change which entries stand in a track's mixing chain, so only they make the
// timeline classes out of date. A dispose pushed alone is for a queued entry that never was in a
// chain.
void push(State* state, spEventType type, spTrackEntry* entry, spEvent* event = nullptr) {
  state->queue.push_back({type, entry, event});
  if (type == SP_ANIMATION_START || type == SP_ANIMATION_END) state->entriesChanged = true;
}

// The entry's own listener hears each event before the listener of the whole state.
void notify(State* state, spEventType type, spTrackEntry* entry, spEvent* event) {
  if (entry->listener != nullptr) entry->listener(state, type, entry, event);
  if (state->listener != nullptr) state->listener(state, type, entry, event);
}

// Delivers the queue in order. Listeners may change tracks: what they queue is delivered later
// in the same pass.
void drain(State* state) {
  if (state->draining || state->drainDisabled) return;
  state->draining = true;
  // Cleared at the start and not at the end, because drainAndCheck reads the set after the pass is
  // over.
  state->freedInDrain.clear();
  // An index and a fresh size() each turn, since listeners may push more items and make the vector
  // reallocate, which would break iterators.
  for (size_t i = 0; i < state->queue.size(); ++i) {
    // Copied for the same reason: a reference into the queue could dangle once a listener pushes.
    const QueuedEvent e = state->queue[i];
    switch (e.type) {
      case SP_ANIMATION_END:
        notify(state, SP_ANIMATION_END, e.entry, nullptr);
        [[fallthrough]];
      case SP_ANIMATION_DISPOSE:
        notify(state, SP_ANIMATION_DISPOSE, e.entry, nullptr);
        // The set keeps the address for comparison only; the entry behind it is gone after the
        // next line.
        state->freedInDrain.insert(e.entry);
        freeEntry(e.entry);
        break;
      default:
        notify(state, e.type, e.entry, e.event);
        break;
    }
  }
  state->queue.clear();
  state->draining = false;
}

// Delivers the queue; gives `entry` unless a listener had it freed meanwhile.
spTrackEntry* drainAndCheck(State* state, spTrackEntry* entry) {
  // A nested call delivers nothing, so its new entry cannot have been freed yet. It must not look
  // in the set either: the allocator may have given the new entry the address of one freed earlier
  // in the same pass.
  const bool outermost = !state->draining;
  drain(state);
  if (outermost && state->freedInDrain.count(entry) != 0) return nullptr;
  return entry;
}

// Gives the entry now at `index`, or null when the slot is empty or was just made. With 2 tracks
// and index 5 the array grows to 6 slots, and the `()` leaves slots 2 to 5 null.
spTrackEntry* expandToIndex(State* state, int index) {
  if (index < state->tracksCount) return state->tracks[index];
  auto** grown = new spTrackEntry*[static_cast<size_t>(index + 1)]();
  // `tracks` is null while the count is 0, and memcpy may not be given a null source even for zero
  // bytes.
  if (state->tracksCount > 0)
    std::memcpy(grown, state->tracks,
                sizeof(spTrackEntry*) * static_cast<size_t>(state->tracksCount));
  delete[] state->tracks;
  state->tracks = grown;
  state->tracksCount = index + 1;
  return nullptr;
}

spTrackEntry* newEntry(State* state, int trackIndex, spAnimation* animation, int loop,
                       spTrackEntry* last) {
  auto* entry = new spTrackEntry();
  entry->trackIndex = trackIndex;
  entry->animation = animation;
  entry->loop = loop ? 1 : 0;
  entry->animationEnd = animation->duration;
  // -1 marks an entry that has never been applied. setAnimation tests for it, and it also keeps a
  // queued successor waiting in update, since -1 less a delay of 0 or more stays negative.
  entry->animationLast = entry->nextAnimationLast = -1;
  entry->trackLast = entry->nextTrackLast = -1;
  // Entries end when replaced or cleared; a finished one keeps its last pose.
  entry->trackEnd = FLT_MAX;
  // An entry with nothing before it has no pair to look up and gets no mix. The duration is stored
  // in the entry, so later changes to the mix table do not touch it.
  entry->mixDuration =
      last != nullptr ? spAnimationStateData_getMix(state->data, last->animation, animation) : 0;
  // Mixing never allocates: the per-timeline arrays are made here, once.
  const auto timelines = static_cast<size_t>(std::max(animation->timelinesCount, 1));
  entry->timelinesFirstCount = animation->timelinesCount;
  entry->timelinesFirst = new int[timelines]();
  entry->timelinesDipMix = new spTrackEntry*[timelines]();
  entry->timelinesRotationCount = animation->timelinesCount * 2;
  entry->timelinesRotation = new float[timelines * 2]();
  return entry;
}

// Queued entries never started, so they get a dispose event without an end. The walk can read
// `next->next` after the push because pushing frees nothing. The entry itself stays.
void disposeNext(State* state, spTrackEntry* entry) {
  for (spTrackEntry* next = entry->next; next != nullptr; next = next->next)
    push(state, SP_ANIMATION_DISPOSE, next);
  entry->next = nullptr;
}

// Makes `entry` current and hangs the old entry on it as `mixingFrom`. Interrupting also scales
// the new entry's weight for what it mixes out: if C replaces B when B is 0.1 into a 0.4 mix from
// A, C gets interruptAlpha 0.25, and B's mixed timelines then fade from 0.25 down to 0.
void setCurrent(State* state, int index, spTrackEntry* entry, bool interrupt) {
  spTrackEntry* from = expandToIndex(state, index);
  state->tracks[index] = entry;
  if (from != nullptr) {
    if (interrupt) push(state, SP_ANIMATION_INTERRUPT, from);
    entry->mixingFrom = from;
    // updateMixingFrom ends a mix only when this is above 0, so starting at 0 keeps the old entry
    // for at least one more apply.
    entry->mixTime = 0;
    // Interrupting a mix: what was mixing out weighs only as much as that mix had gone.
    if (from->mixingFrom != nullptr && from->mixDuration > 0)
      entry->interruptAlpha *= std::min(1.0f, from->mixTime / from->mixDuration);
    from->rotationFresh = 1;
  }
  push(state, SP_ANIMATION_START, entry);
}

// Advances the entries `to` mixes out. A link whose mix has run (applied at least once and its
// time reached, or its entry stopped) no longer advances; its older entry is dropped when it last
// applied nothing or the mix had no duration. True when the mixes of every link have run.
bool updateMixingFrom(State* state, spTrackEntry* to, float delta) {
  spTrackEntry* from = to->mixingFrom;
  if (from == nullptr) return true;
  // The older links go first, and `finished` carries their answer up. One link still running
  // anywhere in the chain makes the whole result false.
  const bool finished = updateMixingFrom(state, from, delta);
  // The times of the last apply become the lower bound for the next one, as update does for
  // current entries. This happens even when the link no longer advances.
  from->animationLast = from->nextAnimationLast;
  from->trackLast = from->nextTrackLast;
  if (to->mixTime > 0 && (to->mixTime >= to->mixDuration || to->timeScale == 0)) {
    if (from->totalAlpha == 0 || to->mixDuration == 0) {
      // Takes `from` out of the chain: `to` now mixes out the next older entry, with the weight
      // `from` had given it. The link of `from` is cut because it will be freed while the older
      // entry lives on.
      to->mixingFrom = from->mixingFrom;
      to->interruptAlpha = from->interruptAlpha;
      from->mixingFrom = nullptr;
      push(state, SP_ANIMATION_END, from);
    }
    return finished;
  }
  // The entry mixing out runs at its own speed, while the mix runs at the speed of the entry
  // mixing in.
  from->trackTime += delta * from->timeScale;
  to->mixTime += delta * to->timeScale;
  return false;
}

// Queues the keyed events fired for `entry` and its completion, in time order.
void queueEvents(State* state, spTrackEntry* entry, float animationTime) {
  spEventSink& fired = state->fired;
  const float start = entry->animationStart, end = entry->animationEnd, duration = end - start;
  // Where the last apply stood inside the loop. With a 1 s loop, trackLast 1.9 and trackTime 2.1,
  // this is 0.9: an event at 0.95 is queued first, then the completion (0.9 > 0.1), then an event
  // at 0.05 from the new round.
  const float trackLastWrapped =
      duration != 0 ? std::fmod(entry->trackLast, duration) : entry->trackLast;
  int i = 0;
  for (; i < fired.count; ++i) {
    spEvent* event = fired.events[i];
    if (event->time < trackLastWrapped) break;  // fired after the loop wrapped
    // Keys after animationEnd can be collected by the timeline but do not belong to the played
    // range.
    if (event->time > end) continue;
    push(state, SP_ANIMATION_EVENT, entry, event);
  }
  // A loop completes when its wrapped time has gone down since the last apply, and on each apply
  // when its length is 0. Without looping it completes once, on the apply that first reaches the
  // end.
  const bool complete =
      entry->loop ? (duration == 0 || trackLastWrapped > std::fmod(entry->trackTime, duration))
                  : (animationTime >= end && entry->animationLast < end);
  if (complete) push(state, SP_ANIMATION_COMPLETE, entry);
  for (; i < fired.count; ++i)
    if (fired.events[i]->time >= start) push(state, SP_ANIMATION_EVENT, entry, fired.events[i]);
  // Emptied here so the events of this entry are not queued again for the next one applied.
  fired.count = 0;
}

bool keysProperty(const spTrackEntry* entry, long long id) {
  const spAnimation* animation = entry->animation;
  for (int i = 0; i < animation->timelinesCount; ++i)
    if (spTimeline_getPropertyId(animation->timelines[i]) == id) return true;
  return false;
}

// Claims a property id; false when it was claimed before.
bool claim(std::vector<long long>& claimed, long long id) {
  // lower_bound gives the place where the id is or belongs, so the insertion keeps the list sorted
  // for the next search.
  const auto at = std::lower_bound(claimed.begin(), claimed.end(), id);
  if (at != claimed.end() && *at == id) return false;
  claimed.insert(at, id);
  return true;
}

// Classes of the timelines of chain[k], the chain of one track from the current entry (0) to the
// oldest entry mixing out; chain[k - 1] is the entry mixing it out.
void classifyTimelines(State* state, int k) {
  // Must run for the oldest entry first, because claiming is what makes later timelines with the
  // same property subsequent. Once an id is claimed here, the class depends on which newer entries
  // of the chain key it too.
  const std::vector<spTrackEntry*>& chain = state->chain;
  spTrackEntry* entry = chain[static_cast<size_t>(k)];
  const spTrackEntry* next = k > 0 ? chain[static_cast<size_t>(k - 1)] : nullptr;
  const spAnimation* animation = entry->animation;
  for (int i = 0; i < animation->timelinesCount; ++i) {
    const long long id = spTimeline_getPropertyId(animation->timelines[i]);
    // Reset on each run, since the entry it named under an earlier chain may have ended by now.
    entry->timelinesDipMix[i] = nullptr;
    if (!claim(state->claimed, id)) {
      entry->timelinesFirst[i] = SP_MIX_SUBSEQUENT;
    } else if (next == nullptr || !keysProperty(next, id)) {
      entry->timelinesFirst[i] = SP_MIX_FIRST;
    } else {
      // Held while `next` mixes in; if a newer entry that does not key it is still mixing in,
      // only as much as that one has not mixed in yet.
      entry->timelinesFirst[i] = SP_MIX_DIP;
      // Searches from the nearest newer entry towards the current one and takes the first match.
      // In the chain C, B, A, a property keyed by A and B but not by C makes A's timeline follow
      // C, provided C has a mix.
      for (int newer = k - 2; newer >= 0; --newer) {
        spTrackEntry* candidate = chain[static_cast<size_t>(newer)];
        // The duration test also protects applyMixingFrom, which divides by the mixDuration of
        // this candidate.
        if (candidate->mixDuration > 0 && !keysProperty(candidate, id)) {
          entry->timelinesFirst[i] = SP_MIX_DIP_MIX;
          entry->timelinesDipMix[i] = candidate;
          break;
        }
      }
    }
  }
}

// Tracks from 0 up, each track's entries from the oldest mixing out to the current one: a
// property belongs to the first entry that keys it.
void classifyAllTimelines(State* state) {
  state->entriesChanged = false;
  // The claims are shared by all tracks and not reset between them, so a timeline on track 1 is
  // subsequent to one on track 0 that keys the same property.
  state->claimed.clear();
  for (int i = 0; i < state->tracksCount; ++i) {
    state->chain.clear();
    for (spTrackEntry* e = state->tracks[i]; e != nullptr; e = e->mixingFrom)
      state->chain.push_back(e);
    // The chain was collected from the current entry down, so it is walked backwards to let the
    // oldest claim first.
    for (int k = static_cast<int>(state->chain.size()) - 1; k >= 0; --k)
      classifyTimelines(state, k);
  }
}

bool isRotate(const spTimeline* t) { return t->type == SP_TIMELINE_ROTATE; }

// Applies what `to` mixes out (oldest first); gives how far `to` has mixed in (0 to 1).
float applyMixingFrom(State* state, spTrackEntry* to, spSkeleton* skeleton, spMixPose trackPose) {
  // The caller makes sure `to` has something to mix out. Older entries are applied before `from`,
  // so each newer entry is layered over their result; `from` itself is applied with weights that
  // depend on how far `to` has come.
  spTrackEntry* from = to->mixingFrom;
  if (from->mixingFrom != nullptr) applyMixingFrom(state, from, skeleton, trackPose);
  // A mix without duration is over at once: values go back to the setup pose.
  float mix;
  spMixPose subsequentPose = trackPose;
  if (to->mixDuration == 0) {
    mix = 1;
    subsequentPose = SP_MIX_SETUP;
  } else {
    mix = std::min(1.0f, to->mixTime / to->mixDuration);
  }
  // Events are collected only while the mix is below the threshold. At the default threshold of 0
  // that is never the case, so an entry mixing out then fires no keyed events.
  spEventSink* events = mix < from->eventThreshold ? &state->fired : nullptr;
  const bool attachments = mix < from->attachmentThreshold,
             drawOrder = mix < from->drawOrderThreshold;
  const float animationLast = from->animationLast,
              animationTime = spTrackEntry_getAnimationTime(from);
  // Dip timelines use alphaDip and the fading ones alphaMix. With alpha 1, interruptAlpha 0.5 and
  // mix 0.4 they are 0.5 and 0.3.
  const float alphaDip = from->alpha * to->interruptAlpha, alphaMix = alphaDip * (1 - mix);
  // Read once before the loop, so all rotate timelines of this application see the same flag
  // although it is cleared at once.
  const bool firstFrame = from->rotationFresh != 0;
  from->rotationFresh = 0;
  // Summed anew on each application. updateMixingFrom reads a sum of 0 as a sign that the entry no
  // longer contributes and can leave the chain.
  from->totalAlpha = 0;
  const spAnimation* animation = from->animation;
  for (int i = 0; i < animation->timelinesCount; ++i) {
    const spTimeline* t = animation->timelines[i];
    spMixPose pose = SP_MIX_SETUP;
    float alpha;
    switch (from->timelinesFirst[i]) {
      case SP_MIX_SUBSEQUENT:
        // A timeline skipped here adds nothing to totalAlpha either.
        if ((t->type == SP_TIMELINE_ATTACHMENT && !attachments) ||
            (t->type == SP_TIMELINE_DRAWORDER && !drawOrder))
          continue;
        pose = subsequentPose;
        alpha = alphaMix;
        break;
      case SP_MIX_FIRST:
        alpha = alphaMix;
        break;
      case SP_MIX_DIP:
        // No fade-out here: the entry mixing in keys the same property and covers this value as it
        // gains weight. Fading both would let the setup pose show through midway.
        alpha = alphaDip;
        break;
      default: {  // dip-mix
        const spTrackEntry* mixing = from->timelinesDipMix[i];
        // With the followed entry 0.1 into a mix of 0.4, the weight is 0.75 of alphaDip. The clamp
        // matters once its mixTime has passed its mixDuration, when the factor would turn
        // negative.
        alpha = alphaDip * std::max(0.0f, 1 - mixing->mixTime / mixing->mixDuration);
        break;
      }
    }
    from->totalAlpha += alpha;
    // Rotate timelines need memory between applications, held as two floats per timeline, so
    // timeline i owns the slots 2i and 2i + 1.
    if (isRotate(t))
      spTimeline_applyRotateMixed(t, skeleton, animationTime, alpha, pose,
                                  from->timelinesRotation + i * 2, firstFrame);
    else
      spTimeline_apply(t, skeleton, animationLast, animationTime, events, alpha, pose, SP_MIX_OUT);
  }
  // Without a mix duration the entry is already replaced, so neither its keyed events nor a
  // completion are queued, and the next line drops what was collected.
  if (to->mixDuration > 0) queueEvents(state, from, animationTime);
  state->fired.count = 0;
  from->nextAnimationLast = animationTime;
  from->nextTrackLast = from->trackTime;
  return mix;
}

}  // namespace

void spTrackEntry_setFreeHook(spTrackEntryFreeHook hook) { freeHook = hook; }

// For a range from 0.5 to 1.5 and a trackTime of 2.3, a looping entry is at 0.8 (0.3 into the
// range) and one that does not loop stays at 1.5. A range of length 0 is answered before fmod,
// which gives NaN for a zero divisor.
float spTrackEntry_getAnimationTime(const spTrackEntry* self) {
  if (self->loop) {
    const float duration = self->animationEnd - self->animationStart;
    if (duration == 0) return self->animationStart;
    return std::fmod(self->trackTime, duration) + self->animationStart;
  }
  return std::min(self->trackTime + self->animationStart, self->animationEnd);
}

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData) {
  auto* self = new spAnimationStateData();
  // Kept for the lookups by name; disposing the mix table does not free it.
  self->skeletonData = skeletonData;
  return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self) {
  if (self == nullptr) return;
  delete[] self->mixes;
  delete self;
}

void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to,
                                 float duration) {
  // An existing pair is overwritten, so the table holds each pair once. The order of the pair
  // counts: a mix from walk to run says nothing about run to walk.
  for (int i = 0; i < self->mixesCount; ++i) {
    if (self->mixes[i].from == from && self->mixes[i].to == to) {
      self->mixes[i].duration = duration;
      return;
    }
  }
  // Capacity goes 8, 16, 32 and so on, which keeps copying rare as pairs are added.
  if (self->mixesCount == self->mixesCapacity) {
    const int capacity = self->mixesCapacity == 0 ? 8 : self->mixesCapacity * 2;
    auto* grown = new spAnimationStateData::Mix[static_cast<size_t>(capacity)];
    if (self->mixesCount > 0)
      std::memcpy(grown, self->mixes,
                  sizeof(spAnimationStateData::Mix) * static_cast<size_t>(self->mixesCount));
    delete[] self->mixes;
    self->mixes = grown;
    self->mixesCapacity = capacity;
  }
  self->mixes[self->mixesCount++] = {from, to, duration};
}

int spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName,
                                      const char* toName, float duration) {
  spAnimation* from = spSkeletonData_findAnimation(self->skeletonData, fromName);
  spAnimation* to = spSkeletonData_findAnimation(self->skeletonData, toName);
  if (from == nullptr || to == nullptr) return 0;
  spAnimationStateData_setMix(self, from, to, duration);
  return 1;
}

float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from,
                                  const spAnimation* to) {
  for (int i = 0; i < self->mixesCount; ++i)
    if (self->mixes[i].from == from && self->mixes[i].to == to) return self->mixes[i].duration;
  // Reached only when the pair was never set. A pair set to 0 therefore gives 0 and not the
  // default.
  return self->defaultMix;
}

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
  auto* state = new State();
  state->data = data;
  return state;
}

void spAnimationState_dispose(spAnimationState* self) {
  if (self == nullptr) return;
  State* state = internal(self);
  // Every entry still held, once, without events.
  std::vector<spTrackEntry*> entries;
  // An entry met both on a track and in the queue must be freed only once.
  std::unordered_set<spTrackEntry*> seen;
  auto take = [&](spTrackEntry* e) {
    if (e != nullptr && seen.insert(e).second) entries.push_back(e);
  };
  for (int i = 0; i < state->tracksCount; ++i) {
    spTrackEntry* current = state->tracks[i];
    if (current == nullptr) continue;
    for (spTrackEntry* e = current->mixingFrom; e != nullptr; e = e->mixingFrom) take(e);
    take(current);
    for (spTrackEntry* e = current->next; e != nullptr; e = e->next) take(e);
  }
  // Entries with an undelivered end or dispose may hang on no track any more, so the queue is the
  // only place left to find them.
  for (const QueuedEvent& e : state->queue)
    if (e.type == SP_ANIMATION_END || e.type == SP_ANIMATION_DISPOSE) take(e.entry);
  // Freed only after the collecting is done, because the walks above read the links of these
  // entries.
  for (spTrackEntry* e : entries) freeEntry(e);
  delete[] state->tracks;
  spEventSink_free(&state->fired);
  delete state;
}

void spAnimationState_update(spAnimationState* self, float delta) {
  State* state = internal(self);
  delta *= self->timeScale;
  for (int i = 0; i < self->tracksCount; ++i) {
    spTrackEntry* current = self->tracks[i];
    if (current == nullptr) continue;
    current->animationLast = current->nextAnimationLast;
    current->trackLast = current->nextTrackLast;
    float currentDelta = delta * current->timeScale;
    // A delay is counted down before the entry plays, and what is left of the step is played at
    // once: with a delay of 0.1 and a step of 0.25, the entry advances by 0.15. While some delay
    // remains, the entry is skipped here and in apply.
    if (current->delay > 0) {
      current->delay -= currentDelta;
      if (current->delay > 0) continue;
      currentDelta = -current->delay;
      current->delay = 0;
    }
    spTrackEntry* next = current->next;
    if (next != nullptr) {
      // The queued entry starts once the current one has played its delay.
      const float nextTime = current->trackLast - next->delay;
      // Measured from the time last applied, so the current entry has been shown up to the switch.
      // With trackLast 1.05 and a delay of 1, the next entry starts 0.05 in, plus this step at its
      // own speed.
      if (nextTime >= 0) {
        next->delay = 0;
        next->trackTime = nextTime + delta * next->timeScale;
        // The old entry still plays this step, as it may go on mixing out.
        current->trackTime += currentDelta;
        // Unlinked first, so that the old entry no longer owns a successor that is now current
        // itself.
        current->next = nullptr;
        setCurrent(state, i, next, true);
        continue;
      }
    } else if (current->trackLast >= current->trackEnd && current->mixingFrom == nullptr) {
      // Reached only with nothing queued and nothing mixing out. The test uses trackLast, so the
      // entry has been applied once past its trackEnd before it goes.
      self->tracks[i] = nullptr;
      push(state, SP_ANIMATION_END, current);
      disposeNext(state, current);
      continue;
    }
    // Once every mix of the chain has run, all that still mixes out goes.
    if (current->mixingFrom != nullptr && updateMixingFrom(state, current, delta)) {
      spTrackEntry* from = current->mixingFrom;
      current->mixingFrom = nullptr;
      while (from != nullptr) {
        // Read before the link is cut. Each entry gets its own end event, newest first.
        spTrackEntry* older = from->mixingFrom;
        from->mixingFrom = nullptr;
        push(state, SP_ANIMATION_END, from);
        from = older;
      }
    }
    current->trackTime += currentDelta;
  }
  // Listeners run only after all tracks are advanced, so tracks they change cannot disturb the
  // loop.
  drain(state);
}

void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton) {
  State* state = internal(self);
  // Must come before any entry is applied: new entries have no valid classes yet, and dip-mix
  // links may still name entries that have ended.
  if (state->entriesChanged) classifyAllTimelines(state);
  for (int i = 0; i < self->tracksCount; ++i) {
    spTrackEntry* current = self->tracks[i];
    if (current == nullptr || current->delay > 0) continue;
    // The first track meets keys from the pose left before it, higher tracks layer over it.
    const spMixPose trackPose = i == 0 ? SP_MIX_CURRENT : SP_MIX_CURRENT_LAYERED;
    float mix = current->alpha;
    // The weight is the entry's alpha times how far it has mixed in. Past trackEnd with nothing
    // queued or mixing out it is 0, which takes the entry's pose off the skeleton before the next
    // update ends it.
    if (current->mixingFrom != nullptr)
      mix *= applyMixingFrom(state, current, skeleton, trackPose);
    else if (current->trackTime >= current->trackEnd && current->next == nullptr)
      mix = 0;
    const float animationLast = current->animationLast,
                animationTime = spTrackEntry_getAnimationTime(current);
    const spAnimation* animation = current->animation;
    // At full weight nothing below can show through, so each timeline is applied from the setup
    // pose and neither the classes nor the rotation memory are used.
    if (mix == 1) {
      for (int t = 0; t < animation->timelinesCount; ++t)
        spTimeline_apply(animation->timelines[t], skeleton, animationLast, animationTime,
                         &state->fired, 1, SP_MIX_SETUP);
    } else {
      const bool firstFrame = current->rotationFresh != 0;
      current->rotationFresh = 0;
      for (int t = 0; t < animation->timelinesCount; ++t) {
        const spTimeline* timeline = animation->timelines[t];
        const spMixPose pose =
            current->timelinesFirst[t] == SP_MIX_SUBSEQUENT ? trackPose : SP_MIX_SETUP;
        if (isRotate(timeline))
          spTimeline_applyRotateMixed(timeline, skeleton, animationTime, mix, pose,
                                      current->timelinesRotation + t * 2, firstFrame);
        else
          spTimeline_apply(timeline, skeleton, animationLast, animationTime, &state->fired, mix,
                           pose);
      }
    }
    // Runs before the two lines after it, and compares against `...Last` values from before this
    // apply to find what was crossed.
    queueEvents(state, current, animationTime);
    current->nextAnimationLast = animationTime;
    current->nextTrackLast = current->trackTime;
  }
  drain(state);
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex) {
  State* state = internal(self);
  if (trackIndex < 0 || trackIndex >= self->tracksCount) return;
  spTrackEntry* current = self->tracks[trackIndex];
  if (current == nullptr) return;
  // The current entry and all that mix out get end events, as they had started; queued ones only
  // get dispose.
  push(state, SP_ANIMATION_END, current);
  disposeNext(state, current);
  // Each link is cut on the way down, so no entry keeps a pointer to one that the drain will free.
  for (spTrackEntry* entry = current; entry->mixingFrom != nullptr;) {
    spTrackEntry* from = entry->mixingFrom;
    push(state, SP_ANIMATION_END, from);
    entry->mixingFrom = nullptr;
    entry = from;
  }
  // Emptied before the drain, so a listener finds the track free and can set a new animation on
  // it.
  self->tracks[trackIndex] = nullptr;
  drain(state);
}

void spAnimationState_clearTracks(spAnimationState* self) {
  State* state = internal(self);
  // Restored and not simply set to false, so a caller that had already turned delivery off keeps
  // it off. Listeners are called once all tracks are empty.
  const bool wasDisabled = state->drainDisabled;
  state->drainDisabled = true;
  for (int i = 0; i < self->tracksCount; ++i) spAnimationState_clearTrack(self, i);
  state->drainDisabled = wasDisabled;
  drain(state);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex,
                                            spAnimation* animation, int loop) {
  if (animation == nullptr || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
  State* state = internal(self);
  bool interrupt = true;
  spTrackEntry* current = expandToIndex(state, trackIndex);
  if (current != nullptr) {
    // An entry that was never shown is taken out of the way: what it was mixing out becomes
    // current again, and the new entry mixes from that. That older entry was already told of its
    // interruption, so `interrupt` is turned off to avoid a second event.
    if (current->nextTrackLast == -1) {
      // Never applied: it goes at once instead of mixing out.
      self->tracks[trackIndex] = current->mixingFrom;
      push(state, SP_ANIMATION_INTERRUPT, current);
      push(state, SP_ANIMATION_END, current);
      disposeNext(state, current);
      // The older entry stays on the track, so the entry about to be freed must let go of it.
      current->mixingFrom = nullptr;
      interrupt = false;
      current = self->tracks[trackIndex];
    } else {
      disposeNext(state, current);
    }
  }
  // `current` may have changed above, so the mix is looked up from the entry that will really be
  // mixed out, or is 0 when there is none.
  spTrackEntry* entry = newEntry(state, trackIndex, animation, loop, current);
  setCurrent(state, trackIndex, entry, interrupt);
  return drainAndCheck(state, entry);
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex,
                                                  const char* animationName, int loop) {
  spAnimation* animation = spSkeletonData_findAnimation(self->data->skeletonData, animationName);
  return animation != nullptr ? spAnimationState_setAnimation(self, trackIndex, animation, loop)
                              : nullptr;
}

spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex,
                                            spAnimation* animation, int loop, float delay) {
  if (animation == nullptr || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
  State* state = internal(self);
  spTrackEntry* last = expandToIndex(state, trackIndex);
  if (last != nullptr)
    while (last->next != nullptr) last = last->next;
  spTrackEntry* entry = newEntry(state, trackIndex, animation, loop, last);
  // On an empty track the entry becomes current and its start event is queued at once, but the
  // delay stored below still holds back its playing.
  if (last == nullptr) {
    setCurrent(state, trackIndex, entry, true);
  } else {
    last->next = entry;
    if (delay <= 0) {
      const float duration = last->animationEnd - last->animationStart;
      if (duration != 0) {
        // The delay counts in the track time of `last`. For a looping 1 s animation at trackTime
        // 2.3, the next loop end is 3; with a mix of 0.2 and a delay of 0 the result is 2.8.
        // Without looping it would be 0.8.
        delay += last->loop ? duration * (1 + std::floor(last->trackTime / duration)) : duration;
        delay -= spAnimationStateData_getMix(self->data, last->animation, animation);
      } else {
        // A last entry without length has no end to count from, so the new one follows as soon as
        // `last` has been applied once.
        delay = 0;
      }
    }
  }
  entry->delay = delay;
  return drainAndCheck(state, entry);
}

spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex,
                                                  const char* animationName, int loop,
                                                  float delay) {
  spAnimation* animation = spSkeletonData_findAnimation(self->data->skeletonData, animationName);
  return animation != nullptr
             ? spAnimationState_addAnimation(self, trackIndex, animation, loop, delay)
             : nullptr;
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex) {
  if (trackIndex < 0 || trackIndex >= self->tracksCount) return nullptr;
  return self->tracks[trackIndex];
}
