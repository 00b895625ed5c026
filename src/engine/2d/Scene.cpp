/*
 * Builds scenes sized to the design area and draws one from a camera's point of view. A render
 * pushes one projection level, visits the tree with the inverted camera transform so nodes queue
 * their commands, draws that queue, then unwinds the stack.
 */
#include "engine/2d/Scene.h"

#include "engine/base/DesignSize.h"
#include "engine/base/Director.h"
#include "engine/renderer/Renderer.h"

namespace gale {

Scene* Scene::create() {
  auto* scene = new Scene();
  if (!scene->init()) {
    // Releasing drops the reference from new, so a scene that failed to initialise is not left
    // behind.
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
  // Copied into the member, so getEyeProjection() stays valid after the caller's matrix is gone.
  if (eyeProjection != nullptr) _eyeProjection = *eyeProjection;
  Director* director = Director::getInstance();
  if (renderer == nullptr) renderer = director->getRenderer();
  constexpr MATRIX_STACK_TYPE kProjection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;
  const size_t depth = director->getMatrixStackDepth(kProjection);
  director->pushMatrix(
      kProjection, eyeProjection != nullptr ? *eyeProjection : director->getMatrix(kProjection));
  // The view is the inverse of the camera's placement.
  visit(renderer, eyeTransform.getInversed(), 0);
  // The queue is drawn while the pushed projection is still on top of the stack.
  renderer->render();
  // Back to where it was, also when a visit left levels behind.
  while (director->getMatrixStackDepth(kProjection) > depth) director->popMatrix(kProjection);
}

}  // namespace gale
