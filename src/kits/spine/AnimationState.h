#pragma once

// Plays animations on numbered tracks: each track has a current entry, the entries queued after
// it and the entries it is mixing out from. What happens to entries is queued as events while
// the state works and delivered, in order, at the end of update, apply, setAnimation,
// addAnimation, clearTrack and clearTracks. An entry is freed right after its dispose event (an
// end event is always followed at once by the dispose event), and without events when the state
// is disposed; the free hook sees every entry just before it is freed.
#include "kits/spine/Animation.h"

struct spAnimationState;
struct spTrackEntry;

struct spAnimationStateData {
  spSkeletonData* skeletonData = nullptr;
  float defaultMix = 0;
  struct Mix {
    spAnimation* from;
    spAnimation* to;
    float duration;
  };
  Mix* mixes = nullptr;
  int mixesCount = 0;
  int mixesCapacity = 0;
};

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to,
                                 float duration);
// 0 (nothing changed) when either name is unknown.
int spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName,
                                      const char* toName, float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from,
                                  const spAnimation* to);

enum spEventType {
  SP_ANIMATION_START,
  SP_ANIMATION_INTERRUPT,
  SP_ANIMATION_END,
  SP_ANIMATION_COMPLETE,
  SP_ANIMATION_DISPOSE,
  SP_ANIMATION_EVENT
};

using spAnimationStateListener = void (*)(spAnimationState* state, spEventType type,
                                          spTrackEntry* entry, spEvent* event);

// How an entry's timeline mixes, worked out across all tracks whenever entries are set or
// removed. Subsequent: an older entry or a lower track keys the same property first, so the value
// is met from the pose those left. First: the property is keyed first here and the entry mixing
// in does not key it: it fades to the setup pose. Dip: the entry mixing in keys it too, so it is
// held at full weight while that entry fades in from the setup pose. Dip-mix: as dip, but a newer
// entry that does not key the property is still mixing in: held only as much as that one has not
// yet mixed in.
enum spTimelineMixClass { SP_MIX_SUBSEQUENT, SP_MIX_FIRST, SP_MIX_DIP, SP_MIX_DIP_MIX };

struct spTrackEntry {
  spAnimation* animation = nullptr;
  spTrackEntry* next = nullptr;
  spTrackEntry* mixingFrom = nullptr;
  spAnimationStateListener listener = nullptr;
  int trackIndex = 0;
  int loop = 0;
  float eventThreshold = 0, attachmentThreshold = 0, drawOrderThreshold = 0;
  float animationStart = 0, animationEnd = 0, animationLast = 0, nextAnimationLast = 0;
  float delay = 0, trackTime = 0, trackLast = 0, nextTrackLast = 0, trackEnd = 0, timeScale = 1;
  float alpha = 1, mixTime = 0, mixDuration = 0;
  // Weight of everything this entry mixes out: the share of the mix under way when it interrupted
  // that mix (1 when it interrupted none). Script reads it as `mixAlpha`.
  float interruptAlpha = 1;
  // Sum of the alphas its timelines had when it was last applied mixing out.
  float totalAlpha = 0;
  // Per timeline of the animation (all sized when the entry is made): its spTimelineMixClass,
  // the newer entry a dip-mix timeline follows, and the rotation memory of rotate timelines
  // (two values per timeline, spTimeline_applyRotateMixed).
  int timelinesFirstCount = 0;
  int* timelinesFirst = nullptr;
  spTrackEntry** timelinesDipMix = nullptr;
  int timelinesRotationCount = 0;
  float* timelinesRotation = nullptr;
  // The rotation memory starts afresh on the next mixed application (set when the entry is made
  // and when it starts mixing out).
  int rotationFresh = 1;
  void* rendererObject = nullptr;
  void* userData = nullptr;
};

// Called with each entry just before it is freed, whatever the reason. One process-wide slot.
using spTrackEntryFreeHook = void (*)(spTrackEntry* entry);
void spTrackEntry_setFreeHook(spTrackEntryFreeHook hook);
// The animation time of the entry, wrapped when it loops.
float spTrackEntry_getAnimationTime(const spTrackEntry* self);

struct spAnimationState {
  spAnimationStateData* data = nullptr;
  int tracksCount = 0;
  spTrackEntry** tracks = nullptr;
  spAnimationStateListener listener = nullptr;
  float timeScale = 1;
  void* rendererObject = nullptr;
  void* userData = nullptr;
};

spAnimationState* spAnimationState_create(spAnimationStateData* data);
// Frees every entry still held (current, mixing from, queued, and those whose end or dispose
// events were not delivered yet) through the free hook, without events. Not from a listener.
void spAnimationState_dispose(spAnimationState* self);
void spAnimationState_update(spAnimationState* self, float delta);
void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
// Tracks a state keeps: 0 to kMaxTracks - 1. The track list grows to the highest track used.
constexpr int kMaxTracks = 1024;

// Null (nothing changed) for a null animation or a track outside 0 to kMaxTracks - 1.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex,
                                            spAnimation* animation, int loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex,
                                                  const char* animationName, int loop);
// Queues after the track's last entry. A delay <= 0 counts from the end of the last entry (its
// next loop end when it loops), less the mix between the two: the mix then ends `-delay` before.
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex,
                                            spAnimation* animation, int loop, float delay);
spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex,
                                                  const char* animationName, int loop, float delay);
// Null when the track is empty or beyond the tracks.
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);
