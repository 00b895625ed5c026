#pragma once

#include <vector>

#include "engine/2d/Node.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"

namespace studio {

// A 2D camera: a set of target nodes that, while the camera is enabled, are drawn through its
// transform (a, b, c, d, tx, ty: the view put in front of their world transforms). The current
// camera is the most recently made camera that is still alive. Targets are not retained: a
// target that is destroyed leaves the set.
class CameraNode : public gale::Node, private gale::NodeWatcher {
 public:
  static CameraNode* create();
  // The current camera, or null.
  static CameraNode* getInstance();

  CameraNode();
  ~CameraNode() override;

  void addTarget(gale::Node* target);
  void removeTarget(gale::Node* target);
  // True for a target and for any node below one.
  bool containsNode(gale::Node* node) const;
  void setTransform(float a, float b, float c, float d, float tx, float ty);
  const gale::AffineTransform& getTransform() const { return _transform; }
  void setEnable(bool enabled);
  bool isEnabled() const { return _enabled; }
  // The window's visible rectangle seen through the camera: mapped by the inverse transform.
  gale::Rect getVisibleRect() const;

 private:
  void onWatchedNodeDestroyed(gale::Node* node) override;
  // Gives every target the camera's view (or none when disabled).
  void applyView();

  std::vector<gale::Node*> _targets;
  gale::AffineTransform _transform;
  bool _enabled = true;
};

}  // namespace studio
