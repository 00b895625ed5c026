#include "bindings/manual/jsb_node_keep.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/2d/Node.h"
#include "engine/2d/ProtectedNode.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SceneGraphObserver.h"
#include "engine/base/Director.h"

namespace jsb {
namespace {

struct HeldNode {
  gale::Node* node;  // null once the node is destroyed
  int holds;
  bool rooted;
  bool waiting;  // listed for the next refresh
  // While the node's tree is out of sight, the script object of the tree's top node links the
  // node's object (with one reference of ours on the top's object): whoever holds the top holds
  // the tree, and with it what its nodes keep.
  se::Object* top = nullptr;
};

struct Release {
  se::Object* owner;
  se::Object* kept;  // null: the node's object alone was held
};

// The held node objects (each with one reference of ours), found by object and by node; the
// records that the next refresh decides again; the releases waiting for it (each object with
// one reference of ours). `active` from registration to cleanup.
struct Records {
  std::unordered_map<se::Object*, HeldNode> nodes;
  std::unordered_map<gale::Node*, se::Object*> byNode;
  std::vector<se::Object*> waiting;
  std::vector<Release> releases;
  bool active = false;
};

Records& records() {
  static Records r;
  return r;
}

bool scriptReachable() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  return records().active && engine->isValid() && !engine->isInCleanup() &&
         !engine->inGarbageCollection() && se::internal::g_fastCallSite == nullptr;
}

// Adds `delta` to the count under `kept` in the owner's hidden link map (a V8 Map under a
// private key, so no script sees or runs); the entry goes at 0.
void changeLink(se::Object* owner, se::Object* kept, int delta) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> from = owner->v8Object();
  v8::Local<v8::Object> to = kept->v8Object();
  if (from.IsEmpty() || to.IsEmpty()) return;
  v8::Local<v8::Context> context = engine->getContext();
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Private> key =
      v8::Private::ForApi(isolate, v8::String::NewFromUtf8Literal(isolate, "gale.nodeKeeps"));
  v8::Local<v8::Value> found;
  if (!from->GetPrivate(context, key).ToLocal(&found)) return;
  v8::Local<v8::Map> links;
  if (found->IsMap()) {
    links = found.As<v8::Map>();
  } else {
    if (delta < 0) return;
    links = v8::Map::New(isolate);
    if (!from->SetPrivate(context, key, links).FromMaybe(false)) return;
  }
  v8::Local<v8::Value> count;
  if (!links->Get(context, to).ToLocal(&count)) return;
  const int32_t now = (count->IsInt32() ? count.As<v8::Int32>()->Value() : 0) + delta;
  if (now <= 0) {
    links->Delete(context, to).FromMaybe(false);
    return;
  }
  links->Set(context, to, v8::Integer::New(isolate, now)).IsEmpty();
}

void setRooted(se::Object* object, HeldNode* held, bool rooted) {
  if (held->rooted == rooted) return;
  if (rooted)
    object->root();
  else
    object->unroot();
  held->rooted = rooted;
}

void markWaiting(Records& r, se::Object* object, HeldNode* held) {
  if (held->waiting) return;
  held->waiting = true;
  r.waiting.push_back(object);
}

// The node a node belongs with: its parent, else its keeper.
gale::Node* holderOf(gale::Node* node) {
  return node->getParent() ? node->getParent() : node->getKeeper();
}

// The top of the tree the node belongs to, up through parents and keepers; a keeper reached
// again (a loop) ends the walk.
gale::Node* treeTop(gale::Node* node) {
  gale::Node* top = node;
  std::vector<gale::Node*> keepers;
  for (gale::Node* up = holderOf(top); up; up = holderOf(top)) {
    if (!top->getParent()) {
      if (std::find(keepers.begin(), keepers.end(), up) != keepers.end()) break;
      keepers.push_back(up);
    }
    top = up;
  }
  return top;
}

// Makes `top` (or nothing) the object that links the held node's object.
void linkFromTop(se::Object* object, HeldNode* held, se::Object* top) {
  if (held->top == top) return;
  if (held->top) {
    // A collected top took its links with it.
    if (!held->top->isReleased()) changeLink(held->top, object, -1);
    held->top->decRef();
  }
  held->top = top;
  if (top) {
    top->incRef();
    changeLink(top, object, 1);
  }
}

// The script object of the top of the node's tree when that is another node with one.
se::Object* topObject(gale::Node* node) {
  gale::Node* top = treeTop(node);
  if (top == node) return nullptr;
  auto found = se::NativePtrToObjectMap::find(static_cast<gale::Ref*>(top));
  if (found == se::NativePtrToObjectMap::end() || found->second->isReleased()) return nullptr;
  return found->second;
}

// Lists for the next refresh the record of every node in the subtree under `top`, itself
// included, with the parts kept out of the tree (a multiplex's hidden layers, a stencil).
// Reads the tree only.
void markSubtree(Records& r, gale::Node* top) {
  if (r.byNode.empty() || !top) return;
  std::vector<gale::Node*> pending{top};
  std::unordered_set<gale::Node*> parts;  // a part reached again (a loop through keepers) stops
  std::vector<gale::Node*> kept;
  while (!pending.empty()) {
    gale::Node* node = pending.back();
    pending.pop_back();
    auto found = r.byNode.find(node);
    if (found != r.byNode.end()) markWaiting(r, found->second, &r.nodes.at(found->second));
    for (gale::Node* child : node->getChildren()) pending.push_back(child);
    if (auto* widget = dynamic_cast<gale::ProtectedNode*>(node))
      for (gale::Node* child : widget->getProtectedChildren()) pending.push_back(child);
    kept.clear();
    node->appendKeptParts(&kept);
    for (gale::Node* part : kept)
      if (part->getKeeper() == node && !part->getParent() && parts.insert(part).second)
        pending.push_back(part);
  }
}

// Whether code other than the node's script object, its parent and its keeper holds a reference
// on the node (a native holder that will show it again, or a pending autorelease).
bool heldNatively(gale::Node* node) {
  const unsigned int expected = 1u + (node->getParent() ? 1u : 0u) + (node->getKeeper() ? 1u : 0u);
  return node->getReferenceCount() > expected;
}

// Roots the node's object or lets it go by whether the node is shown; forgets the record when
// nothing is held any more or the object no longer carries the node (V8 collected it, or the
// node was destroyed).
void decide(Records& r, se::Object* object) {
  auto it = r.nodes.find(object);
  if (it == r.nodes.end()) return;
  HeldNode& held = it->second;
  held.waiting = false;
  // The node is alive while its object carries it: the object holds a reference on it.
  const bool bound = held.node && !object->isReleased() && object->getPrivateData() == held.node;
  if (bound && held.holds > 0) {
    // A node out of sight that native code still holds keeps what it needs until it is let go:
    // then its count changes, and it is decided again.
    const bool shown = isNodeShown(held.node);
    held.node->setCountWatched(!shown);
    const bool rooted = shown || heldNatively(held.node);
    setRooted(object, &held, rooted);
    linkFromTop(object, &held, rooted ? nullptr : topObject(held.node));
    return;
  }
  if (bound) held.node->setCountWatched(false);
  setRooted(object, &held, false);
  linkFromTop(object, &held, nullptr);
  auto indexed = r.byNode.find(held.node);
  if (indexed != r.byNode.end() && indexed->second == object) r.byNode.erase(indexed);
  r.nodes.erase(it);
  object->decRef();
}

void applyReleases(Records& r) {
  std::vector<Release> releases;
  releases.swap(r.releases);
  for (const Release& release : releases) {
    auto it = r.nodes.find(release.owner);
    if (it != r.nodes.end()) {
      --it->second.holds;
      markWaiting(r, release.owner, &it->second);
    }
    // A collected owner took its links with it.
    if (release.kept && release.kept != release.owner && !release.owner->isReleased())
      changeLink(release.owner, release.kept, -1);
    release.owner->decRef();
    if (release.kept) release.kept->decRef();
  }
}

// Takes note of the scene-graph changes; the refresh decides. A node that enters is rooted at
// once, as something built for it must not be collected before the refresh.
class KeepObserver final : public gale::SceneGraphObserver {
 public:
  void nodeEntering(gale::Node* node) override {
    Records& r = records();
    auto found = r.byNode.find(node);
    if (found == r.byNode.end()) return;
    HeldNode& held = r.nodes.at(found->second);
    if (held.holds <= 0) return;
    node->setCountWatched(false);
    if (scriptReachable()) setRooted(found->second, &held, true);
    markWaiting(r, found->second, &held);
  }
  void nodeExiting(gale::Node* node) override {
    Records& r = records();
    auto found = r.byNode.find(node);
    if (found != r.byNode.end()) markWaiting(r, found->second, &r.nodes.at(found->second));
    // A root that stops running takes its whole tree with it, whatever its children's own
    // exit steps do.
    if (!node->getParent()) markSubtree(r, node);
  }
  // A subtree changes hands: it was or becomes shown with its parent (whatever the enter and
  // exit steps of its nodes do), or out of sight it gets another top.
  void childAttached(gale::Node*, gale::Node* child) override { markSubtree(records(), child); }
  void childDetached(gale::Node*, gale::Node* child) override { markSubtree(records(), child); }
  void sceneHoldChanging(gale::Scene* scene) override { markSubtree(records(), scene); }
  void nodeDestroyed(gale::Node* node) override {
    Records& r = records();
    auto found = r.byNode.find(node);
    if (found == r.byNode.end()) return;
    HeldNode& held = r.nodes.at(found->second);
    held.node = nullptr;
    markWaiting(r, found->second, &held);
    r.byNode.erase(found);
  }
};

KeepObserver& observer() {
  static KeepObserver o;
  return o;
}

// The count of a node out of sight changed: a native holder took or let go of it. Taken, its
// object is rooted at once where that is safe, as for a keep.
void countChanged(gale::Ref* ref) {
  auto* node = dynamic_cast<gale::Node*>(ref);
  Records& r = records();
  auto found = node ? r.byNode.find(node) : r.byNode.end();
  if (found == r.byNode.end()) return;
  HeldNode& held = r.nodes.at(found->second);
  if (held.holds > 0 && heldNatively(node) && scriptReachable())
    setRooted(found->second, &held, true);
  markWaiting(r, found->second, &held);
}

void forgetAll() {
  Records& r = records();
  r.active = false;
  if (gale::SceneGraphObserver::installed() == &observer())
    gale::SceneGraphObserver::install(nullptr);
  gale::Ref::setCountWatcher(nullptr);
  for (const auto& entry : r.byNode) entry.first->setCountWatched(false);
  for (const Release& release : r.releases) {
    release.owner->decRef();
    if (release.kept) release.kept->decRef();
  }
  r.releases.clear();
  r.waiting.clear();
  r.byNode.clear();
  std::unordered_map<se::Object*, HeldNode> nodes;
  nodes.swap(r.nodes);
  for (auto& entry : nodes) {
    setRooted(entry.first, &entry.second, false);
    if (entry.second.top) entry.second.top->decRef();
    entry.first->decRef();
  }
}

}  // namespace

bool isNodeShown(gale::Node* node) {
  if (!node) return false;
  gale::Node* root = treeTop(node);
  if (root->isRunning()) return true;
  auto* scene = dynamic_cast<gale::Scene*>(root);
  return scene && gale::Director::getInstance()->holdsScene(scene);
}

void keepForNode(gale::Node* node, se::Object* nodeObject, se::Object* kept) {
  if (!node || !nodeObject || !scriptReachable()) return;
  if (kept && kept != nodeObject) changeLink(nodeObject, kept, 1);
  Records& r = records();
  auto it = r.nodes.find(nodeObject);
  if (it == r.nodes.end()) {
    nodeObject->incRef();
    it = r.nodes.emplace(nodeObject, HeldNode{node, 0, false, false}).first;
  } else if (it->second.node != node) {
    auto indexed = r.byNode.find(it->second.node);
    if (indexed != r.byNode.end() && indexed->second == nodeObject) r.byNode.erase(indexed);
    it->second.node = node;
  }
  r.byNode[node] = nodeObject;
  ++it->second.holds;
  // Until the next refresh decides: what script builds before then must not go.
  setRooted(nodeObject, &it->second, true);
  markWaiting(r, nodeObject, &it->second);
}

bool keepWithObject(se::Object* owner, se::Object* kept) {
  if (!owner || !kept || !scriptReachable()) return false;
  if (owner != kept) changeLink(owner, kept, 1);
  return true;
}

void releaseForNode(se::Object* nodeObject, se::Object* kept) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // From the cleanup on, the cleanup gives every object back.
  if (!nodeObject || !records().active || !engine->isValid() || engine->isInCleanup()) return;
  nodeObject->incRef();
  if (kept) kept->incRef();
  records().releases.push_back(Release{nodeObject, kept});
}

void refreshNodeKeeps() {
  Records& r = records();
  if ((r.waiting.empty() && r.releases.empty()) || !scriptReachable()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  applyReleases(r);
  std::vector<se::Object*> waiting;
  waiting.swap(r.waiting);
  for (se::Object* object : waiting) decide(r, object);
}

void installNodeKeeps() {
  records().active = true;
  gale::SceneGraphObserver::install(&observer());
  gale::Ref::setCountWatcher(countChanged);
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetAll);
}

NodeKeepCounts nodeKeepCounts() {
  const Records& r = records();
  NodeKeepCounts counts;
  counts.nodes = r.nodes.size();
  for (const auto& entry : r.nodes) counts.rooted += entry.second.rooted ? 1 : 0;
  counts.pending = r.releases.size();
  counts.waiting = r.waiting.size();
  return counts;
}

}  // namespace jsb
