/*
 * Gathers the quads of many particle systems in one texture atlas and submits them together.
 * Adding, removing or reordering a single child ends in layoutAtlas, which sorts the children,
 * gives each system its first quad index and has it update its quads. Drawing reads the atlas
 * back, skips hidden systems, moves the live quads through each system's transform and collects
 * the vertices for one submit. A system takes part only while its batch pointer names this node,
 * so the pointer is set before a layout and cleared on removal.
 */
#include "engine/2d/ParticleBatchNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/2d/ParticleSystem.h"
#include "engine/base/Autoreleased.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity) {
  auto* batch = new ParticleBatchNode();
  return autoreleasedOrNull(batch, batch->initWithFile(fileImage, capacity));
}

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity) {
  auto* batch = new ParticleBatchNode();
  return autoreleasedOrNull(batch, batch->initWithTexture(texture, capacity));
}

ParticleBatchNode::ParticleBatchNode() = default;

ParticleBatchNode::~ParticleBatchNode() {
  for (Node* child : _children) {
    if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
      // The children outlive the batch node only in a script's hands: they draw themselves.
      _layingOut = true;
      // The raised flag turns a childLayoutChanged call made during this step into a no-op, so no
      // layout runs while the node is being destroyed. It is not lowered again.
      system->setBatchNode(nullptr);
    }
  }
  if (_textureAtlas != nullptr) _textureAtlas->release();
}

bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity) {
  if (capacity < 0 || capacity > ParticleSystem::kMaxParticles) {
    log("ParticleBatchNode::initWithTexture: refused the capacity %d (0 to %d)", capacity,
        ParticleSystem::kMaxParticles);
    return false;
  }
  if (texture == nullptr) {
    log("ParticleBatchNode::initWithTexture: the texture is null");
    return false;
  }
  TextureAtlas* atlas = TextureAtlas::create(texture, capacity);
  if (atlas == nullptr) return false;
  // Every check that can fail has passed by now, so a refused call leaves the old children and the
  // old atlas in place.
  removeAllChildrenWithCleanup(true);
  atlas->retain();
  if (_textureAtlas != nullptr) _textureAtlas->release();
  _textureAtlas = atlas;
  // A starting value: the first system added replaces it in adopted.
  _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity) {
  TextureCache* cache = Director::getInstance()->getTextureCache();
  // A missing texture cache is handled like an image that did not load.
  Texture2D* texture = cache != nullptr ? cache->addImage(fileImage) : nullptr;
  if (texture == nullptr) {
    log("ParticleBatchNode::initWithFile: cannot load \"%s\"", fileImage.c_str());
    return false;
  }
  return initWithTexture(texture, capacity);
}

Texture2D* ParticleBatchNode::getTexture() const {
  return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("ParticleBatchNode::setTexture: the texture is null");
    return;
  }
  // Without an atlas this is a first initialisation, with room for 500 quads. With one, the
  // children and the blend function stay.
  if (_textureAtlas == nullptr) {
    initWithTexture(texture, kDefaultCapacity);
    return;
  }
  _textureAtlas->setTexture(texture);
  // The systems follow, so their texture still equals the batch node's when insertChild compares
  // the two through adoptable.
  for (Node* child : _children) {
    if (auto* system = dynamic_cast<ParticleSystem*>(child)) system->setTexture(texture);
  }
}

void ParticleBatchNode::setTextureAtlas(TextureAtlas* atlas) {
  if (atlas == nullptr) {
    log("ParticleBatchNode::setTextureAtlas: the texture atlas is null (a batch node without an "
        "atlas cannot draw)");
    return;
  }
  // The same atlas again needs no reference change and no new layout.
  if (atlas == _textureAtlas) return;
  atlas->retain();
  if (_textureAtlas != nullptr) _textureAtlas->release();
  _textureAtlas = atlas;
  // Quads already in the given atlas are dropped: the layout empties it and sizes it for the
  // children.
  layoutAtlas();
}

bool ParticleBatchNode::holdsSystem(const ParticleSystem* system) const {
  return system != nullptr && system->getParent() == this;
}

// The gate shared by both addChild forms and insertChild: it returns the child as a particle
// system, or null after logging under the caller's name. Textures must match because the whole
// batch is submitted with a single one.
ParticleSystem* ParticleBatchNode::adoptable(Node* child, const char* caller) const {
  if (child == nullptr) {
    log("%s: the child is null", caller);
    return nullptr;
  }
  auto* system = dynamic_cast<ParticleSystem*>(child);
  if (system == nullptr) {
    log("%s: a particle batch node takes particle systems only", caller);
    return nullptr;
  }
  if (_textureAtlas == nullptr) {
    log("%s: the batch node has no texture", caller);
    return nullptr;
  }
  if (system->getTexture() != getTexture()) {
    log("%s: the particle system's texture is not the batch node's", caller);
    return nullptr;
  }
  return system;
}

void ParticleBatchNode::adopted(ParticleSystem* system) {
  // Runs after Node::addChild, so a child that did not stay here is not bound, and a child count
  // of 1 below means the list was empty before.
  if (system->getParent() != this) return;
  // The first child's blend function becomes the batch node's.
  if (_children.size() == 1) _blendFunc = system->getBlendFunc();
  // Has to come before the layout, which passes over systems whose batch node is not this one.
  system->setBatchNode(this);
  layoutAtlas();
}

void ParticleBatchNode::addChild(Node* child, int localZOrder, int tag) {
  ParticleSystem* system = adoptable(child, "ParticleBatchNode::addChild");
  if (system == nullptr) return;
  Node::addChild(child, localZOrder, tag);
  adopted(system);
}

void ParticleBatchNode::addChild(Node* child, int localZOrder, const std::string& name) {
  ParticleSystem* system = adoptable(child, "ParticleBatchNode::addChild");
  if (system == nullptr) return;
  Node::addChild(child, localZOrder, name);
  adopted(system);
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup) {
  auto* system = dynamic_cast<ParticleSystem*>(child);
  if (system == nullptr || child->getParent() != this) {
    Node::removeChild(child, cleanup);
    return;
  }
  // The child list may hold the last reference; without this one the system could be gone before
  // its batch pointer is cleared.
  system->retain();
  Node::removeChild(child, cleanup);
  system->setBatchNode(nullptr);
  system->release();
  layoutAtlas();
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
  // The base call empties the child list, so the systems are noted and retained beforehand to be
  // unbound afterwards.
  std::vector<ParticleSystem*> systems;
  for (Node* child : _children) {
    if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
      system->retain();
      systems.push_back(system);
    }
  }
  Node::removeAllChildrenWithCleanup(cleanup);
  for (ParticleSystem* system : systems) {
    system->setBatchNode(nullptr);
    system->release();
  }
  // With no children left there are no runs to assign, so emptying the atlas replaces a layout.
  if (_textureAtlas != nullptr) _textureAtlas->removeAllQuads();
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup) {
  if (index < 0 || static_cast<size_t>(index) >= _children.size()) {
    log("ParticleBatchNode::removeChildAtIndex: index %d outside 0 to %d", index,
        static_cast<int>(_children.size()) - 1);
    return;
  }
  // The index counts in the current order of the child list, which a layout may change by sorting.
  removeChild(_children.at(static_cast<size_t>(index)), doCleanup);
}

void ParticleBatchNode::reorderChild(Node* child, int localZOrder) {
  Node::reorderChild(child, localZOrder);
  // Runs follow the drawing order, so a moved child shifts the indices of others too. A node that
  // belongs elsewhere leaves the atlas alone.
  if (child != nullptr && child->getParent() == this) layoutAtlas();
}

void ParticleBatchNode::insertChild(ParticleSystem* system, int index) {
  if (adoptable(system, "ParticleBatchNode::insertChild") == nullptr) return;
  if (!holdsSystem(system)) {
    log("ParticleBatchNode::insertChild: the system is not a child of this batch node (add it "
        "with addChild)");
    return;
  }
  const auto quads = static_cast<int>(_textureAtlas->getTotalQuads());
  // The index is checked but does not choose the place, which comes from the drawing order: with
  // 30 quads, 0 and 30 give the same layout and 31 is refused.
  if (index < 0 || index > quads) {
    log("ParticleBatchNode::insertChild: index %d outside 0 to %d", index, quads);
    return;
  }
  system->setBatchNode(this);
  layoutAtlas();
}

void ParticleBatchNode::disableParticle(int particleIndex) {
  const auto quads =
      _textureAtlas != nullptr ? static_cast<int>(_textureAtlas->getTotalQuads()) : 0;
  // Without an atlas the count is 0, so every index is refused. A blanked quad lasts no longer
  // than the next layout, which empties the atlas.
  if (particleIndex < 0 || particleIndex >= quads) {
    log("ParticleBatchNode::disableParticle: index %d outside 0 to %d", particleIndex, quads - 1);
    return;
  }
  *_textureAtlas->quadsForUpdate(particleIndex, 1) = V3F_C4B_T2F_Quad{};
}

void ParticleBatchNode::childLayoutChanged() { layoutAtlas(); }

void ParticleBatchNode::layoutAtlas() {
  // The systems called below may report back through childLayoutChanged; the flag stops such a
  // call from starting a second layout inside this one.
  if (_textureAtlas == nullptr || _layingOut) return;
  _layingOut = true;
  Node::sortAllChildren();
  // Each system in the batch takes the next run of quads, in drawing order.
  std::vector<ParticleSystem*> systems;
  int index = 0;
  for (Node* child : _children) {
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (system == nullptr || system->getBatchNode() != this) continue;
    // Capacities of 100, 50 and 200 get the indices 0, 100 and 150, and the atlas then holds 350
    // quads. Whole capacities are reserved, so particles can be born and die without moving the
    // neighbours' runs.
    system->setAtlasIndex(index);
    index += std::max(0, system->getTotalParticles());
    systems.push_back(system);
  }
  _textureAtlas->removeAllQuads();
  _textureAtlas->setTotalQuads(index);
  // Quads are updated only after all indices and the total are set, so each system finds its full
  // run in the atlas.
  for (ParticleSystem* system : systems) system->updateParticleQuads();
  _layingOut = false;
}

std::string ParticleBatchNode::getDescription() const {
  char text[96];
  std::snprintf(text, sizeof text, "<ParticleBatchNode | Tag = %d>", _tag);
  return text;
}

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform,
                              uint32_t parentFlags) {
  if (!_visible) return;
  renderer = rendererOrDirectors(renderer);
  const uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  if (_beforeVisitCallback) _beforeVisitCallback(renderer);
  // A pending sort changes the drawing order and with it the runs, so the layout has to happen
  // before draw reads the quads.
  if (_reorderChildDirty) layoutAtlas();
  // The systems are drawn as the atlas's quads, not visited one by one.
  draw(renderer, _modelViewTransform, flags);
  if (_afterVisitCallback) _afterVisitCallback(renderer);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/) {
  if (_textureAtlas == nullptr || _textureAtlas->getTotalQuads() == 0 ||
      !ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR))
    return;
  // Each child's live quads, from its own space into the world in one step.
  const V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
  const auto total = static_cast<size_t>(_textureAtlas->getTotalQuads());
  size_t live = 0;
  for (Node* child : _children) {
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (system == nullptr || system->getBatchNode() != this || !system->isVisible()) continue;
    const auto first = static_cast<size_t>(std::max(0, system->getAtlasIndex()));
    // Limits the run to what the atlas holds: with 120 quads, a system of capacity 50 starting at
    // 100 has room for 20. Taking the smaller of first and total keeps the unsigned subtraction
    // from wrapping when the start lies past the end.
    const size_t room = std::min(static_cast<size_t>(std::max(0, system->getTotalParticles())),
                                 total - std::min(first, total));
    const size_t count = std::min<size_t>(system->getParticleCount(), room);
    if (count == 0) continue;
    // Four vertices per quad. Growing keeps the earlier systems' vertices but may move the
    // storage, so the target address is taken after it.
    _vertices.resize((live + count) * 4);
    QuadCommands::transformQuads(transform * system->getNodeToParentTransform(), quads + first,
                                 count, &_vertices[live * 4]);
    live += count;
  }
  // The count passed is live, not the size of the vector, which still holds an earlier frame's
  // vertices when no system has a live quad.
  _commands.submit(rendererOrDirectors(renderer), _globalZOrder, getTexture(), getGLProgramState(),
                   _blendFunc, _vertices.data(), live);
}

}  // namespace gale
