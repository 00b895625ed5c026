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
  float alpha = 1, mixTime = 0, mixDuration = 0, mixAlpha = 1;
  // Per timeline of the animation: whether an entry mixing in keys the same property (1), so
  // this entry's value is held while it mixes out instead of fading to the setup pose.
  int timelinesFirstCount = 0;
  int* timelinesFirst = nullptr;
  // Shortest-way memory of rotate timelines while mixing (two values per timeline).
  int timelinesRotationCount = 0;
  float* timelinesRotation = nullptr;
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
// Null (nothing changed) for a null animation or a negative track.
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
