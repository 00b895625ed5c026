#pragma once

namespace gale {

class Node;
class Scene;

// Told of every change that can decide whether a node belongs to a shown scene graph: a node
// entering or leaving a running tree, a child attached to or detached from its parent, a scene
// the director starts or stops holding, a node destroyed. One observer at most is installed
// (the script bindings' record of what nodes keep for script); without one nothing is told.
//
// The calls come from inside the engine's own steps: an observer only takes note (no script, no
// change to the tree) and decides later.
class SceneGraphObserver {
 public:
  // Installs `observer` (null: none) and returns the one installed before.
  static SceneGraphObserver* install(SceneGraphObserver* observer);
  static SceneGraphObserver* installed() { return sInstalled; }

  // At the start of the node's onEnter / onExit (also when a script override handles it).
  virtual void nodeEntering(Node* node) = 0;
  virtual void nodeExiting(Node* node) = 0;
  // After the child got or lost its parent; a detach comes after the child's onExit.
  virtual void childAttached(Node* parent, Node* child) = 0;
  virtual void childDetached(Node* parent, Node* child) = 0;
  // The scene is about to be held or let go by the director's scene stack.
  virtual void sceneHoldChanging(Scene* scene) = 0;
  // At the start of the node's destructor.
  virtual void nodeDestroyed(Node* node) = 0;

 protected:
  ~SceneGraphObserver() = default;

 private:
  static SceneGraphObserver* sInstalled;
};

}  // namespace gale
