/*
 * Clips a subtree by queuing stencil state changes around the drawing of a stencil node and of the
 * children. visit issues four stages in order: save the state and prepare one stencil bit, draw
 * the stencil node into it, switch to testing, draw the children; a last command restores the
 * saved state. gVisitDepth selects the bit and is shared by all clipping nodes, so its increment
 * and decrement must stay paired. The stencil node is not a child, which is why the life cycle
 * methods forward each event to it by hand.
 */
#include "engine/2d/ClippingNode.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>

#include "engine/2d/Sprite.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace gale {

namespace {

// Clipping nodes being visited around the current one: each takes the next stencil bit.
int gVisitDepth = 0;
// Stays set once raised, since visit would otherwise log on every pass.
bool gReportedTooDeep = false;

}  // namespace

// The stencil and depth state a clipping level replaces, restored after its children.
struct ClippingNode::SavedStencil {
  GLboolean enabled = GL_FALSE;
  GLint writeMask = 0;
  GLint func = GL_ALWAYS;
  GLint ref = 0;
  GLint valueMask = 0;
  GLint fail = GL_KEEP;
  GLint depthFail = GL_KEEP;
  GLint depthPass = GL_KEEP;
  GLboolean depthWriteMask = GL_TRUE;

  // Must run when the command executes, not during visit: only then does GL hold the state left by
  // the enclosing level.
  void save() {
    enabled = glIsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &depthFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &depthPass);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWriteMask);
  }
  void restore() const {
    glStencilFunc(static_cast<GLenum>(func), ref, static_cast<GLuint>(valueMask));
    glStencilOp(static_cast<GLenum>(fail), static_cast<GLenum>(depthFail),
                static_cast<GLenum>(depthPass));
    glStencilMask(static_cast<GLuint>(writeMask));
    glDepthMask(depthWriteMask);
    // Nothing between save and restore turns the test off, so only the case where it was off
    // before needs handling.
    if (!enabled) glDisable(GL_STENCIL_TEST);
  }
};

ClippingNode* ClippingNode::create() { return create(nullptr); }

ClippingNode* ClippingNode::create(Node* stencil) {
  auto* node = new ClippingNode();
  if (!node->init(stencil)) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

ClippingNode::~ClippingNode() {
  if (_stencil != nullptr) {
    _stencil->setParent(nullptr);
    // Another node may have become the keeper since, and its claim must not be erased.
    if (_stencil->getKeeper() == this) _stencil->setKeeper(nullptr);
    _stencil->release();
  }
}

void ClippingNode::appendKeptParts(std::vector<Node*>* parts) const {
  if (_stencil != nullptr) parts->push_back(_stencil);
}

bool ClippingNode::init() { return init(nullptr); }

bool ClippingNode::init(Node* stencil) {
  setStencil(stencil);
  _alphaThreshold = 1.0f;
  _inverted = false;
  return true;
}

void ClippingNode::setStencil(Node* stencil) {
  if (stencil == _stencil) return;
  if (stencil != nullptr) {
    // Taking the new stencil before letting go of the old one keeps it alive even if only the old
    // one held it.
    stencil->retain();
    stencil->setKeeper(this);
  }
  if (_stencil != nullptr) {
    // A running node owes the old stencil its exit events and, below, the new one the enter events
    // it missed. The transition event is sent only if this node has already had its own.
    if (_running) {
      _stencil->onExitTransitionDidStart();
      _stencil->onExit();
    }
    if (_stencil->getKeeper() == this) _stencil->setKeeper(nullptr);
    _stencil->release();
  }
  _stencil = stencil;
  if (_stencil != nullptr && _running) {
    _stencil->onEnter();
    if (_isTransitionFinished) _stencil->onEnterTransitionDidFinish();
  }
}

void ClippingNode::setAlphaThreshold(float threshold) {
  // fmax returns its other argument when one is not a number, so without this test such a
  // threshold would quietly become 0. Ordinary values are clamped: 1.7 gives 1, -0.2 gives 0.
  if (std::isnan(threshold)) {
    log("ClippingNode::setAlphaThreshold: the threshold is not a number");
    return;
  }
  _alphaThreshold = std::fmin(1.0f, std::fmax(0.0f, threshold));
}

void ClippingNode::onEnter() {
  Node::onEnter();
  if (_stencil != nullptr) _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish() {
  Node::onEnterTransitionDidFinish();
  if (_stencil != nullptr) _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart() {
  // Leaving runs in the reverse order of entering: the stencil first, then this node.
  if (_stencil != nullptr) _stencil->onExitTransitionDidStart();
  Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
  if (_stencil != nullptr) _stencil->onExit();
  Node::onExit();
}

void ClippingNode::cleanup() {
  if (_stencil != nullptr) _stencil->cleanup();
  Node::cleanup();
}

std::string ClippingNode::getDescription() const {
  return "<ClippingNode | Tag = " + std::to_string(_tag) + ">";
}

// Textured drawables of the stencil draw with the alpha test while the threshold is below 1.
void ClippingNode::applyAlphaThreshold(Node* node) {
  if (dynamic_cast<Sprite*>(node) != nullptr) {
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(
        GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST);
    GLProgram* current = node->getGLProgram();
    // Only sprites with no program, the plain texture program or the alpha test program are
    // switched; a sprite with a program of its own keeps it.
    const bool textured = current == nullptr ||
                          current == GLProgramCache::getInstance()->findGLProgram(
                                         GLProgram::SHADER_NAME_TEXTURE_COLOR) ||
                          current == program;
    if (program != nullptr && textured) {
      GLProgramState* state = current == program ? node->getGLProgramState() : nullptr;
      // The threshold is a uniform held in the program state. The state shared through the program
      // would pass it on to other nodes, so the sprite gets its own, which later visits find and
      // reuse.
      if (state == nullptr || state == GLProgramState::getOrCreateWithGLProgram(program)) {
        state = GLProgramState::create(program);
        node->setGLProgramState(state);
      }
      state->setUniformFloat(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE, _alphaThreshold);
    }
  }
  for (Node* child : node->getChildren()) applyAlphaThreshold(child);
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible || !hasContent()) return;
  // Without a visible stencil nothing is covered, so the inverted node shows everything and the
  // normal one nothing.
  if (_stencil == nullptr || !_stencil->isVisible()) {
    if (_inverted) Node::visit(renderer, parentTransform, parentFlags);
    return;
  }
  if (gVisitDepth >= kMaxLevels) {
    if (!gReportedTooDeep) {
      log("ClippingNode: more than %d nested clipping nodes; the deeper ones do not clip",
          kMaxLevels);
      gReportedTooDeep = true;
    }
    Node::visit(renderer, parentTransform, parentFlags);
    return;
  }
  renderer = rendererOrDirectors(renderer);
  // Node::visit is not called on the clipping path, so its flags, transform, sorting and child
  // traversal are carried out here.
  const uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  if (_alphaThreshold < 1.0f) applyAlphaThreshold(_stencil);

  // At depth 2 bit is 4 and below is 7, that is, this level's bit and those of the two levels
  // around it.
  const GLuint bit = 1u << gVisitDepth;
  const GLuint below = bit | (bit - 1);  // this level and every enclosing one
  const bool inverted = _inverted;
  // Shared by the three callbacks, so the state saved by the first is there for the last, after
  // visit has returned.
  auto saved = std::make_shared<SavedStencil>();

  _group.init(_globalZOrder);
  renderer->addCommand(&_group);
  // Commands added until popGroup go into this group's queue, which keeps the stencil steps and
  // the drawing they enclose together.
  renderer->pushGroup(_group.getRenderQueueID());

  _beforeStencil.init(_globalZOrder);
  _beforeStencil.func = [saved, bit, inverted] {
    saved->save();
    glEnable(GL_STENCIL_TEST);
    // The write mask also limits glClear, so preparing this bit leaves the bits of enclosing
    // levels intact.
    glStencilMask(bit);
    // This level's bit: 0 everywhere (1 when inverted), then set (cleared) where the stencil
    // draws. Nothing of the stencil reaches the colour buffer.
    glClearStencil(inverted ? 0xff : 0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    // GL_NEVER fails every fragment, so no colour is written, while the fail operation GL_REPLACE
    // stores the reference value in this bit.
    glStencilFunc(GL_NEVER, inverted ? 0 : static_cast<GLint>(bit), bit);
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
  };
  renderer->addCommand(&_beforeStencil);

  // Raised before the stencil is visited, so a clipping node inside the stencil takes another bit
  // and does not overwrite this one.
  ++gVisitDepth;
  _stencil->visit(renderer, _modelViewTransform, flags);

  _afterStencil.init(_globalZOrder);
  _afterStencil.func = [saved, below] {
    glDepthMask(saved->depthWriteMask);
    // Draw only where this bit and every enclosing level's bit are set.
    glStencilFunc(GL_EQUAL, static_cast<GLint>(below), below);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  };
  renderer->addCommand(&_afterStencil);

  sortAllChildren();
  visitChildrenAndSelf(renderer, _modelViewTransform, flags);
  --gVisitDepth;

  _afterChildren.init(_globalZOrder);
  _afterChildren.func = [saved] { saved->restore(); };
  renderer->addCommand(&_afterChildren);
  renderer->popGroup();
}

}  // namespace gale
