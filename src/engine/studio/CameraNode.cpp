/*
 * Keeps the list of live cameras and pushes each camera's 2D view onto the nodes it targets.
 * Changing the transform or the enabled flag sends the view to the whole target set again, while a
 * node that joins or leaves the set is updated on the spot. Targets are held as plain pointers, so
 * the camera watches each one and forgets it when it is destroyed.
 */
#include "engine/studio/CameraNode.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/base/Director.h"
#include "engine/platform/GLView.h"

namespace studio {

namespace {

// Every live camera in the order they were made; the last is the current one.
std::vector<CameraNode*>& cameras() {
  static std::vector<CameraNode*> all;
  return all;
}

gale::Mat4 matrixOf(const gale::AffineTransform& t) {
  gale::Mat4 m = gale::Mat4::IDENTITY;
  m.m[0] = t.a;
  m.m[1] = t.b;
  m.m[4] = t.c;
  m.m[5] = t.d;
  m.m[12] = t.tx;
  m.m[13] = t.ty;
  return m;
}

}  // namespace

CameraNode* CameraNode::create() {
  auto* camera = new (std::nothrow) CameraNode();
  if (camera) camera->autorelease();
  return camera;
}

CameraNode* CameraNode::getInstance() { return cameras().empty() ? nullptr : cameras().back(); }

CameraNode::CameraNode() { cameras().push_back(this); }

// Erasing by value lets cameras die in any order. Targets may outlive the camera, so each loses
// its view and its link to this watcher.
CameraNode::~CameraNode() {
  auto& all = cameras();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  for (gale::Node* target : _targets) {
    target->setViewTransform(nullptr);
    target->removeWatcher(this);
  }
}

void CameraNode::addTarget(gale::Node* target) {
  if (!target || std::find(_targets.begin(), _targets.end(), target) != _targets.end()) return;
  _targets.push_back(target);
  target->addWatcher(this);
  // A disabled camera only records the node; applyView() hands over the view once the camera is
  // enabled.
  if (_enabled) {
    const gale::Mat4 view = matrixOf(_transform);
    target->setViewTransform(&view);
  }
}

// A node outside the set, null included, is left untouched.
void CameraNode::removeTarget(gale::Node* target) {
  auto it = std::find(_targets.begin(), _targets.end(), target);
  if (it == _targets.end()) return;
  _targets.erase(it);
  target->setViewTransform(nullptr);
  target->removeWatcher(this);
}

bool CameraNode::containsNode(gale::Node* node) const {
  for (; node; node = node->getParent())
    if (std::find(_targets.begin(), _targets.end(), node) != _targets.end()) return true;
  return false;
}

void CameraNode::setTransform(float a, float b, float c, float d, float tx, float ty) {
  for (float v : {a, b, c, d, tx, ty})
    if (!std::isfinite(v)) return;  // a view that is not finite would hide the targets for good
  _transform = gale::AffineTransformMake(a, b, c, d, tx, ty);
  applyView();
}

void CameraNode::setEnable(bool enabled) {
  _enabled = enabled;
  applyView();
}

gale::Rect CameraNode::getVisibleRect() const {
  gale::Director* director = gale::Director::getInstance();
  const gale::Rect visible(director->getVisibleOrigin(), director->getVisibleSize());
  if (std::fabs(_transform.a * _transform.d - _transform.b * _transform.c) < 1e-12f)
    return visible;  // a singular view shows no rectangle of its own
  // With a scale of 2 and no offset, a visible area of 960 by 640 becomes 480 by 320.
  return gale::RectApplyAffineTransform(visible, gale::AffineTransformInvert(_transform));
}

void CameraNode::applyView() {
  const gale::Mat4 view = matrixOf(_transform);
  for (gale::Node* target : _targets) target->setViewTransform(_enabled ? &view : nullptr);
}

// The node is going away, so it is only erased and no method is called on it.
void CameraNode::onWatchedNodeDestroyed(gale::Node* node) {
  _targets.erase(std::remove(_targets.begin(), _targets.end(), node), _targets.end());
}

}  // namespace studio
