/*
 * Draws many sprites that share one texture from a single texture atlas instead of visiting each
 * one. Sprites live twice: in the node tree, and in the flat list _descendants, where a sprite's
 * position is its atlas index and the list holds its own reference. Adding and removing keep both
 * in step, while changes of order only set _reorderDirty. Before drawing, restoreOrder rebuilds
 * list and atlas from the tree, then updateQuads computes every quad afresh and draw submits the
 * transformed vertices with the batch's texture and blend function.
 */
#include "engine/2d/SpriteBatchNode.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "engine/2d/Sprite.h"
#include "engine/base/Autoreleased.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity) {
  auto* batch = new SpriteBatchNode();
  return autoreleasedOrNull(batch, batch->initWithFile(fileImage, capacity));
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity) {
  auto* batch = new SpriteBatchNode();
  return autoreleasedOrNull(batch, batch->initWithTexture(texture, capacity));
}

SpriteBatchNode::SpriteBatchNode() = default;

// Sprites can outlive the batch through other references, so each is detached before the list's
// reference to it is given up.
SpriteBatchNode::~SpriteBatchNode() {
  for (Sprite* sprite : _descendants) {
    sprite->attachToBatch(nullptr);
    sprite->release();
  }
  if (_textureAtlas != nullptr) _textureAtlas->release();
}

// Succeeds without a texture: the null is refused before anything changes, so a fresh node simply
// has no atlas. The first setTexture then creates one.
bool SpriteBatchNode::init() { return initWithTexture(nullptr, 0) || true; }

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity) {
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(fileImage);
  if (texture == nullptr) return false;
  return initWithTexture(texture, capacity);
}

// Both argument checks come first, so a refused call leaves the node as it was. A capacity of 0
// stands for kDefaultCapacity. Current sprites are removed before the atlas is replaced, because
// their quads and indices belong to the old one.
bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity) {
  if (capacity < 0) {
    log("SpriteBatchNode::initWithTexture: refused the capacity %lld",
        static_cast<long long>(capacity));
    return false;
  }
  if (texture == nullptr) {
    log("SpriteBatchNode::initWithTexture: the texture is null");
    return false;
  }
  if (!_descendants.empty()) removeAllChildrenWithCleanup(true);
  TextureAtlas* atlas = TextureAtlas::create(texture, capacity == 0 ? kDefaultCapacity : capacity);
  if (atlas == nullptr) return false;
  // The node owns one reference to its atlas, given up when the atlas is replaced or the node
  // destroyed.
  atlas->retain();
  if (_textureAtlas != nullptr) _textureAtlas->release();
  _textureAtlas = atlas;
  // This overwrites a blend function set earlier, so setBlendFunc has to come after the texture is
  // set.
  _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  return true;
}

Texture2D* SpriteBatchNode::getTexture() const {
  return _textureAtlas != nullptr ? _textureAtlas->getTexture() : nullptr;
}

// With no atlas yet, this amounts to a first initialisation at the default capacity. Otherwise the
// same atlas object stays and takes the new texture. Either way the blend function is chosen anew
// from the texture's premultiplied alpha.
void SpriteBatchNode::setTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("SpriteBatchNode::setTexture: the texture is null");
    return;
  }
  if (_textureAtlas == nullptr) {
    initWithTexture(texture, kDefaultCapacity);
    return;
  }
  _textureAtlas->setTexture(texture);
  _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                : BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

// The atlas is refilled at once from the sprite list, so quads it arrived with are dropped. Unlike
// setTexture, this leaves the blend function alone.
void SpriteBatchNode::setTextureAtlas(TextureAtlas* atlas) {
  if (atlas == nullptr) {
    log("SpriteBatchNode::setTextureAtlas: the texture atlas is null");
    return;
  }
  if (atlas == _textureAtlas) return;
  atlas->retain();
  if (_textureAtlas != nullptr) _textureAtlas->release();
  _textureAtlas = atlas;
  for (Sprite* sprite : _descendants) sprite->setTextureAtlas(atlas);
  _reorderDirty = true;
  restoreOrder();
}

void SpriteBatchNode::setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

// A linear search. Collecting the drawing order calls it for each child sprite, so a rebuild can
// cost about the square of the sprite count.
bool SpriteBatchNode::holds(const Sprite* sprite) const {
  return std::find(_descendants.begin(), _descendants.end(), sprite) != _descendants.end();
}

// The common gate for everything that enlists a sprite. The texture must match because the whole
// batch is submitted with one texture. A non-null result also tells the caller that _textureAtlas
// exists, which is why callers use it without a check.
Sprite* SpriteBatchNode::adoptable(Node* child, const char* caller) const {
  if (child == nullptr) {
    log("%s: the child is null", caller);
    return nullptr;
  }
  auto* sprite = dynamic_cast<Sprite*>(child);
  if (sprite == nullptr) {
    log("%s: a sprite batch node takes sprites only", caller);
    return nullptr;
  }
  if (_textureAtlas == nullptr || sprite->getTexture() != getTexture()) {
    log("%s: the sprite's texture is not the batch node's", caller);
    return nullptr;
  }
  return sprite;
}

// Enlists the sprite and, by recursion, its child sprites. Each goes to the end whatever its z
// order, and _reorderDirty leaves the real order to restoreOrder. A child with another texture is
// logged and left out together with its own children. A sprite already held is skipped, so nothing
// is listed twice.
void SpriteBatchNode::appendChild(Sprite* sprite) {
  if (adoptable(sprite, "SpriteBatchNode::appendChild") == nullptr || holds(sprite)) return;
  if (sprite->getBatchNode() != nullptr && sprite->getBatchNode() != this) {
    log("SpriteBatchNode::appendChild: the sprite belongs to another batch node");
    return;
  }
  if (_textureAtlas->getTotalQuads() >= _textureAtlas->getCapacity()) increaseAtlasCapacity();
  sprite->retain();
  sprite->attachToBatch(this);
  // The size before push_back is the new position: with three sprites listed, this one gets index
  // 3.
  sprite->assignAtlasIndex(static_cast<ssize_t>(_descendants.size()));
  _textureAtlas->insertQuad(sprite->getQuad(), static_cast<ssize_t>(_descendants.size()));
  _descendants.push_back(sprite);
  _reorderDirty = true;
  for (Node* child : sprite->getChildren()) {
    if (auto* childSprite = dynamic_cast<Sprite*>(child)) appendChild(childSprite);
  }
}

// Takes the sprite and its held descendants out of the atlas and list; the node tree is not
// touched. Callers that also want it out of the tree do that themselves.
void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite) {
  if (sprite == nullptr) {
    log("SpriteBatchNode::removeSpriteFromAtlas: the sprite is null");
    return;
  }
  auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
  if (it == _descendants.end()) {
    log("SpriteBatchNode::removeSpriteFromAtlas: the sprite is not in this batch node");
    return;
  }
  const auto index = static_cast<ssize_t>(it - _descendants.begin());
  // The list can be longer than the atlas after addSpriteWithoutQuad, so the sprite may have no
  // quad to remove yet.
  if (index < _textureAtlas->getTotalQuads()) _textureAtlas->removeQuadAtIndex(index);
  _descendants.erase(it);
  // Later sprites move down one place: removing index 1 of four turns the former 2 and 3 into 1
  // and 2.
  for (size_t i = static_cast<size_t>(index); i < _descendants.size(); ++i) {
    _descendants[i]->assignAtlasIndex(static_cast<ssize_t>(i));
  }
  sprite->attachToBatch(nullptr);
  for (Node* child : sprite->getChildren()) {
    auto* childSprite = dynamic_cast<Sprite*>(child);
    if (childSprite != nullptr && holds(childSprite)) removeSpriteFromAtlas(childSprite);
  }
  // This may be the last reference, so it is dropped only after the children have been read.
  sprite->release();
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
  Sprite* sprite = adoptable(child, "SpriteBatchNode::addChild");
  if (sprite == nullptr) return;
  Node::addChild(child, localZOrder, tag);
  // Enlisting waits until the base class has really taken the child; otherwise the atlas would
  // show a sprite that is not in the tree.
  if (child->getParent() == this) appendChild(sprite);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, const std::string& name) {
  Sprite* sprite = adoptable(child, "SpriteBatchNode::addChild");
  if (sprite == nullptr) return;
  Node::addChild(child, localZOrder, name);
  if (child->getParent() == this) appendChild(sprite);
}

// A null child or one with another parent goes straight to the base class, leaving the atlas
// alone.
void SpriteBatchNode::removeChild(Node* child, bool cleanup) {
  if (child == nullptr || child->getParent() != this) {
    Node::removeChild(child, cleanup);
    return;
  }
  // The extra reference keeps the child alive through both removals, each of which can drop one.
  child->retain();
  if (auto* sprite = dynamic_cast<Sprite*>(child); sprite != nullptr && holds(sprite)) {
    removeSpriteFromAtlas(sprite);
  }
  Node::removeChild(child, cleanup);
  child->release();
}

// One removal can take several entries, since held children go along, so the loop tests the list
// afresh each time. It also clears sprites that were enlisted without being in the tree, which the
// base class would not reach.
void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
  while (!_descendants.empty()) removeSpriteFromAtlas(_descendants.back());
  Node::removeAllChildrenWithCleanup(cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup) {
  if (index < 0 || index >= static_cast<ssize_t>(_descendants.size())) {
    log("SpriteBatchNode::removeChildAtIndex: index %lld outside 0 to %lld",
        static_cast<long long>(index), static_cast<long long>(_descendants.size()) - 1);
    return;
  }
  Sprite* sprite = _descendants[static_cast<size_t>(index)];
  // Going through the parent takes the sprite out of the tree as well. A sprite from
  // insertQuadFromSprite may have no parent and is then only in the list.
  if (sprite->getParent() != nullptr) {
    sprite->getParent()->removeChild(sprite, doCleanup);
  } else {
    removeSpriteFromAtlas(sprite);
  }
}

// Here z is both the atlas index and the local z order. The return value is this node even on
// refusal, so a failure shows only in the log.
SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int aTag) {
  if (adoptable(child, "SpriteBatchNode::addSpriteWithoutQuad") == nullptr) return this;
  if (z < 0 || z > static_cast<int>(_descendants.size())) {
    log("SpriteBatchNode::addSpriteWithoutQuad: atlas index %d outside 0 to %zu", z,
        _descendants.size());
    return this;
  }
  if (child->getParent() != nullptr || holds(child)) {
    log("SpriteBatchNode::addSpriteWithoutQuad: the sprite already has a parent");
    return this;
  }
  child->retain();
  child->attachToBatch(this);
  child->assignAtlasIndex(z);
  // Entries numbered up to z stay in front: with indices 0, 1 and 2 and z = 1, the sprite goes in
  // at position 2. The numbers are made consecutive again by restoreOrder.
  auto at = std::find_if(_descendants.begin(), _descendants.end(),
                         [z](Sprite* s) { return s->getAtlasIndex() > z; });
  _descendants.insert(at, child);
  // The base version is called on purpose: this class's own addChild would append the sprite again
  // and insert a quad.
  Node::addChild(child, z, aTag);
  // Its quad is the caller's; the atlas is put back in step with the list before drawing.
  _reorderDirty = true;
  return this;
}

// Enlists the sprite without making it a child. The index therefore holds only until the next
// restoreOrder, which places sprites outside the tree after those in it.
void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index) {
  if (adoptable(sprite, "SpriteBatchNode::insertQuadFromSprite") == nullptr) return;
  if (index < 0 || index > _textureAtlas->getTotalQuads()) {
    log("SpriteBatchNode::insertQuadFromSprite: index %lld outside 0 to %lld",
        static_cast<long long>(index), static_cast<long long>(_textureAtlas->getTotalQuads()));
    return;
  }
  if (holds(sprite)) {
    log("SpriteBatchNode::insertQuadFromSprite: the sprite is already in this batch node");
    return;
  }
  if (_textureAtlas->getTotalQuads() >= _textureAtlas->getCapacity()) increaseAtlasCapacity();
  sprite->retain();
  sprite->attachToBatch(this);
  _textureAtlas->insertQuad(sprite->getQuad(), index);
  // Clamped because index was checked against the quad count, and the insert position must lie
  // within the list.
  const auto at = std::min(static_cast<size_t>(index), _descendants.size());
  _descendants.insert(_descendants.begin() + static_cast<long>(at), sprite);
  for (size_t i = at; i < _descendants.size(); ++i) {
    _descendants[i]->assignAtlasIndex(static_cast<ssize_t>(i));
  }
}

void SpriteBatchNode::increaseAtlasCapacity() {
  if (_textureAtlas == nullptr) return;
  // Grows by about a third: 29 becomes 30 * 4 / 3 = 40. Adding one first makes even a capacity of
  // 0 grow, to 1.
  const ssize_t capacity = (_textureAtlas->getCapacity() + 1) * 4 / 3;
  _textureAtlas->resizeCapacity(capacity);
}

// Appends the subtree in drawing order: children with negative z, the sprite itself, then the
// rest. Children at z -1, 0 and 2 give -1, sprite, 0, 2. Sorting first is essential, since the
// first loop stops at the first child that is not negative. Children not held are skipped with
// everything below them.
void SpriteBatchNode::collectInOrder(Sprite* sprite, std::vector<Sprite*>* out) {
  sprite->sortAllChildren();
  const auto& children = sprite->getChildren();
  size_t i = 0;
  for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i) {
    if (auto* child = dynamic_cast<Sprite*>(children.at(i)); child && holds(child)) {
      collectInOrder(child, out);
    }
  }
  out->push_back(sprite);
  for (; i < children.size(); ++i) {
    if (auto* child = dynamic_cast<Sprite*>(children.at(i)); child && holds(child)) {
      collectInOrder(child, out);
    }
  }
}

void SpriteBatchNode::restoreOrder() {
  _reorderDirty = false;
  if (_textureAtlas == nullptr) return;
  // The call must name the base class: this class's sortAllChildren calls restoreOrder and could
  // recurse without end.
  Node::sortAllChildren();
  std::vector<Sprite*> ordered;
  ordered.reserve(_descendants.size());
  for (Node* child : _children) {
    if (auto* sprite = dynamic_cast<Sprite*>(child); sprite && holds(sprite)) {
      collectInOrder(sprite, &ordered);
    }
  }
  // Sprites enlisted without being in the tree keep their relative order after the others.
  std::unordered_set<const Sprite*> placed(ordered.begin(), ordered.end());
  for (Sprite* sprite : _descendants) {
    if (placed.count(sprite) == 0) ordered.push_back(sprite);
  }
  // Both lists contain the same sprites, so the references the list holds carry over without a
  // retain or release.
  _descendants.swap(ordered);
  // Refilling from empty makes quad i belong to sprite i and supplies quads that
  // addSpriteWithoutQuad left out. These quads are in each sprite's own space until updateQuads
  // overwrites them.
  _textureAtlas->removeAllQuads();
  if (_textureAtlas->getCapacity() < static_cast<ssize_t>(_descendants.size())) {
    _textureAtlas->resizeCapacity(static_cast<ssize_t>(_descendants.size()));
  }
  for (size_t i = 0; i < _descendants.size(); ++i) {
    _descendants[i]->assignAtlasIndex(static_cast<ssize_t>(i));
    _textureAtlas->insertQuad(_descendants[i]->getQuad(), static_cast<ssize_t>(i));
  }
}

// The index does not decide where the subtree goes; it only feeds the result, the index that would
// follow the subtree. Index 4 with a subtree of three sprites returns 7.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index) {
  if (parent == nullptr || !holds(parent)) {
    log("SpriteBatchNode::rebuildIndexInOrder: the sprite is not in this batch node");
    return index;
  }
  if (index < 0 || index > static_cast<ssize_t>(_descendants.size())) {
    log("SpriteBatchNode::rebuildIndexInOrder: index %lld outside 0 to %zu",
        static_cast<long long>(index), _descendants.size());
    return index;
  }
  std::vector<Sprite*> subtree;
  collectInOrder(parent, &subtree);
  // The whole atlas follows the drawing order, which numbers the subtree consecutively.
  restoreOrder();
  return index + static_cast<ssize_t>(subtree.size());
}

// Follows the last held child downwards, so it relies on sorted children and current indices. The
// sprite's own index is compared too, because a last child with negative z lies below it: sprite
// at 5, only child at 4, result 5.
ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite) {
  if (sprite == nullptr || !holds(sprite)) {
    log("SpriteBatchNode::highestAtlasIndexInChild: the sprite is not in this batch node");
    return -1;
  }
  const auto& children = sprite->getChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (auto* child = dynamic_cast<Sprite*>(*it); child && holds(child)) {
      return std::max(sprite->getAtlasIndex(), highestAtlasIndexInChild(child));
    }
  }
  return sprite->getAtlasIndex();
}

// The mirror of highestAtlasIndexInChild, following the first held child. When that child has z of
// 0 or more, the sprite's own index is the lower one.
ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite) {
  if (sprite == nullptr || !holds(sprite)) {
    log("SpriteBatchNode::lowestAtlasIndexInChild: the sprite is not in this batch node");
    return -1;
  }
  for (Node* node : sprite->getChildren()) {
    if (auto* child = dynamic_cast<Sprite*>(node); child && holds(child)) {
      return std::min(sprite->getAtlasIndex(), lowestAtlasIndexInChild(child));
    }
  }
  return sprite->getAtlasIndex();
}

// Works out where the sprite belongs from its nearest earlier sibling in the batch, and changes
// nothing itself. It reads the siblings in their present order, so they should already be sorted.
ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z) {
  if (sprite == nullptr || sprite->getParent() == nullptr || !holds(sprite)) {
    log("SpriteBatchNode::atlasIndexForChild: the sprite is not a child in this batch node");
    return -1;
  }
  Node* parent = sprite->getParent();
  const auto& siblings = parent->getChildren();
  const long childIndex = siblings.getIndex(sprite);
  Sprite* previous = nullptr;
  for (long i = childIndex - 1; i >= 0 && previous == nullptr; --i) {
    auto* candidate = dynamic_cast<Sprite*>(siblings.at(static_cast<size_t>(i)));
    if (candidate != nullptr && holds(candidate)) previous = candidate;
  }
  if (parent == this) return previous == nullptr ? 0 : highestAtlasIndexInChild(previous) + 1;
  auto* parentSprite = static_cast<Sprite*>(parent);
  if (previous == nullptr) {
    // With no earlier sibling, a negative z takes the parent's own index, which puts the sprite
    // beneath it; otherwise it comes directly after the parent.
    return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
  }
  // An earlier sibling on the same side of the parent is followed directly after its whole
  // subtree. If that sibling is below the parent and this sprite is not, the parent lies between
  // them: sibling at 3, parent at 4, result 5.
  if ((previous->getLocalZOrder() < 0) == (z < 0)) return highestAtlasIndexInChild(previous) + 1;
  return parentSprite->getAtlasIndex() + 1;
}

// Passing false cancels a rebuild that is still pending.
void SpriteBatchNode::reorderBatch(bool reorder) { _reorderDirty = reorder; }

void SpriteBatchNode::reorderChild(Node* child, int localZOrder) {
  Node::reorderChild(child, localZOrder);
  _reorderDirty = true;
}

void SpriteBatchNode::sortAllChildren() {
  // The base class's own flag for unsorted children also means the atlas order is out of date.
  if (_reorderChildDirty) _reorderDirty = true;
  if (_reorderDirty) restoreOrder();
}

std::string SpriteBatchNode::getDescription() const {
  char text[96];
  std::snprintf(text, sizeof text, "<SpriteBatchNode | tag = %d>", _tag);
  return text;
}

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  renderer = rendererOrDirectors(renderer);
  const uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  if (_beforeVisitCallback) _beforeVisitCallback(renderer);
  // Sorting comes after the callback, so order changes made there still count in this frame.
  sortAllChildren();
  // The sprites are drawn as the atlas's quads, not visited one by one.
  draw(renderer, _modelViewTransform, flags);
  if (_afterVisitCallback) _afterVisitCallback(renderer);
}

// Whether the sprite and every ancestor up to the batch are visible.
static bool shownInBatch(const Node* node, const Node* batch) {
  // Ends at null for sprites enlisted without a parent. The batch's own visibility is not looked
  // at here, as visit has already tested it.
  for (; node != nullptr && node != batch; node = node->getParent()) {
    if (!node->isVisible()) return false;
  }
  return true;
}

// Runs for all sprites on each draw, whatever their dirty flags say. The atlas receives quads in
// the batch's space, while _vertices receives them with the given transform applied. List and
// atlas must already match, since both are addressed by i.
void SpriteBatchNode::updateQuads(const Mat4& transform) {
  const size_t count = _descendants.size();
  _vertices.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    Sprite* sprite = _descendants[i];
    // A hidden sprite keeps its slot with a zeroed quad, so the indices of the others do not
    // shift.
    V3F_C4B_T2F_Quad quad{};
    if (shownInBatch(sprite, this)) {
      // Without a parent there is no path up to the batch, so the sprite's own transform is taken
      // as relative to it.
      quad = sprite->quadInBatch(sprite->getParent() == nullptr
                                     ? sprite->getNodeToParentTransform()
                                     : sprite->getNodeToParentTransform(this));
    }
    _textureAtlas->updateQuad(quad, static_cast<ssize_t>(i));
    const V3F_C4B_T2F_Quad world = transformQuad(transform, quad);
    // Reads the quad as four consecutive vertices starting at tl, so it depends on the member
    // order of the quad type. Sprite 2 fills entries 8 to 11.
    std::copy(&world.tl, &world.tl + 4, &_vertices[i * 4]);
    sprite->setDirty(false);
  }
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/) {
  if (_textureAtlas == nullptr || _descendants.empty() ||
      !ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR))
    return;
  renderer = rendererOrDirectors(renderer);
  // visit has already sorted, but a direct call to draw has not, and updateQuads needs one atlas
  // quad per listed sprite.
  if (_reorderDirty) restoreOrder();
  updateQuads(transform);
  _quadCommands.submit(renderer, _globalZOrder, getTexture(), getGLProgramState(), _blendFunc,
                       _vertices.data(), _descendants.size());
}

}  // namespace gale
