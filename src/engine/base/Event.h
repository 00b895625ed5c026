#pragma once

#include "engine/base/Ref.h"

namespace gale {

class Node;

// Base of every event the dispatcher delivers. Events that can reach script live on the heap
// (they are Refs), so a script wrapper may keep one after the dispatch.
class Event : public Ref {
 public:
  // The numbering is part of the script interface (TOUCH is 0); keep it stable.
  enum class Type : int {
    TOUCH = 0,
    KEYBOARD = 1,
    ACCELERATION = 2,
    MOUSE = 3,
    FOCUS = 4,
    GAME_CONTROLLER = 5,
    CUSTOM = 6,
  };

  explicit Event(Type type);
  ~Event() override;

  Type getType() const { return _type; }

  // Stops the current dispatch after the listener that is running.
  void stopPropagation() { _isStopped = true; }
  bool isStopped() const { return _isStopped; }

  // The node of the scene-graph listener being called, null otherwise. Never dereferenced by
  // the dispatcher.
  Node* getCurrentTarget() const { return _currentTarget; }
  void setCurrentTarget(Node* target) { _currentTarget = target; }

  // Makes the event reusable for another dispatch.
  virtual void reset();

 private:
  Type _type;
  bool _isStopped = false;
  Node* _currentTarget = nullptr;
};

}  // namespace gale
