#include "engine/2d/Scene.h"

#include "engine/base/DesignSize.h"

namespace gale {

Scene* Scene::create() {
  auto* scene = new Scene();
  if (!scene->init()) {
    scene->release();
    return nullptr;
  }
  scene->autorelease();
  return scene;
}

Scene* Scene::createWithSize(const Size& size) {
  auto* scene = new Scene();
  if (!scene->initWithSize(size)) {
    scene->release();
    return nullptr;
  }
  scene->autorelease();
  return scene;
}

bool Scene::init() { return initWithSize(getDesignSize()); }

bool Scene::initWithSize(const Size& size) {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setContentSize(size);
  return true;
}

std::string Scene::getDescription() const { return "<Scene | Tag = " + std::to_string(_tag) + ">"; }

void Scene::render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection) {
  _hasEyeProjection = eyeProjection != nullptr;
  if (eyeProjection != nullptr) _eyeProjection = *eyeProjection;
  // The view is the inverse of the camera's placement.
  visit(renderer, eyeTransform.getInversed(), 0);
}

}  // namespace gale
