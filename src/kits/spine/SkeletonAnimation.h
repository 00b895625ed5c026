#pragma once

// A skeleton node that plays animations: it owns an animation state (made when the node gets
// skeleton data) which it advances, applies and drains every frame while it runs, and forwards
// the state's six kinds of track events to its listener slots.
#include <functional>

#include "kits/spine/AnimationState.h"
#include "kits/spine/SkeletonRenderer.h"

namespace spine {

class SkeletonAnimation : public SkeletonRenderer {
 public:
  using EntryListener = std::function<void(spTrackEntry* entry)>;
  using EventListener = std::function<void(spTrackEntry* entry, spEvent* event)>;

  static SkeletonAnimation* create();
  static SkeletonAnimation* createWithJsonFile(const std::string& skeletonDataFile,
                                               const std::string& atlasFile, float scale = 1);
  static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonDataFile,
                                                 const std::string& atlasFile, float scale = 1);

  SkeletonAnimation();
  SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile,
                    float scale = 1);

  void initialize() override;
  void update(float deltaTime) override;

  // Null (with "Spine: Animation not found: <name>") for a name the data does not have.
  spTrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
  spTrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
  spAnimation* findAnimation(const std::string& name) const;
  void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
  spTrackEntry* getCurrent(int trackIndex = 0);
  void clearTracks();
  void clearTrack(int trackIndex = 0);
  spAnimationState* getState() const { return _state; }
  // Takes the data over (null: the node's own data); the tracks start empty.
  void setAnimationStateData(spAnimationStateData* stateData);

  void setStartListener(const EntryListener& listener) { _start = listener; }
  void setInterruptListener(const EntryListener& listener) { _interrupt = listener; }
  void setEndListener(const EntryListener& listener) { _end = listener; }
  void setCompleteListener(const EntryListener& listener) { _complete = listener; }
  void setDisposeListener(const EntryListener& listener) { _dispose = listener; }
  void setEventListener(const EventListener& listener) { _event = listener; }

 protected:
  ~SkeletonAnimation() override;
  bool isDeliveringEvents() const override { return _delivering > 0; }

 private:
  static void onStateEvent(spAnimationState* state, spEventType type, spTrackEntry* entry,
                           spEvent* event);
  void disposeState();

  // Counts the calls into the state under way, whose events listeners may receive: a listener
  // must not replace the state or the skeleton under them.
  struct Delivering {
    explicit Delivering(SkeletonAnimation* node) : _node(node) { ++node->_delivering; }
    ~Delivering() { --_node->_delivering; }
    SkeletonAnimation* _node;
  };
  int _delivering = 0;
  spAnimationState* _state = nullptr;
  spAnimationStateData* _stateData = nullptr;
  EntryListener _start, _interrupt, _end, _complete, _dispose;
  EventListener _event;
};

}  // namespace spine
