#include "bindings/manual/jsb_node_keep.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"

namespace jsb {
namespace {

struct HeldNode {
  gale::Node* node;
  int holds;
  bool rooted;
};

struct Release {
  se::Object* owner;
  se::Object* kept;  // null: the node's object alone was held
};

// The held node objects (each with one reference of ours) and the releases waiting for the
// refresh (each object with one reference of ours). `active` from registration to cleanup.
struct Records {
  std::unordered_map<se::Object*, HeldNode> nodes;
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
    static_cast<void>(links->Delete(context, to));
    return;
  }
  static_cast<void>(links->Set(context, to, v8::Integer::New(isolate, now)));
}

void setRooted(se::Object* object, HeldNode* held, bool rooted) {
  if (held->rooted == rooted) return;
  if (rooted)
    object->root();
  else
    object->unroot();
  held->rooted = rooted;
}

void applyReleases(Records& r) {
  std::vector<Release> releases;
  releases.swap(r.releases);
  for (const Release& release : releases) {
    auto it = r.nodes.find(release.owner);
    if (it != r.nodes.end()) --it->second.holds;
    // A collected owner took its links with it.
    if (release.kept && release.kept != release.owner && !release.owner->isReleased())
      changeLink(release.owner, release.kept, -1);
    release.owner->decRef();
    if (release.kept) release.kept->decRef();
  }
}

void forgetAll() {
  Records& r = records();
  r.active = false;
  for (const Release& release : r.releases) {
    release.owner->decRef();
    if (release.kept) release.kept->decRef();
  }
  r.releases.clear();
  std::unordered_map<se::Object*, HeldNode> nodes;
  nodes.swap(r.nodes);
  for (auto& entry : nodes) {
    setRooted(entry.first, &entry.second, false);
    entry.first->decRef();
  }
}

}  // namespace

bool isNodeShown(gale::Node* node) {
  if (!node) return false;
  gale::Node* root = node;
  while (root->getParent()) root = root->getParent();
  if (root->isRunning()) return true;
  auto* scene = dynamic_cast<gale::Scene*>(root);
  return scene && gale::Director::getInstance()->holdsScene(scene);
}

void keepForNode(gale::Node* node, se::Object* nodeObject, se::Object* kept) {
  if (!node || !nodeObject || !scriptReachable()) return;
  if (kept && kept != nodeObject) changeLink(nodeObject, kept, 1);
  auto& nodes = records().nodes;
  auto it = nodes.find(nodeObject);
  if (it == nodes.end()) {
    nodeObject->incRef();
    it = nodes.emplace(nodeObject, HeldNode{node, 0, false}).first;
  }
  it->second.node = node;
  ++it->second.holds;
  // Until the next refresh decides: what script builds before then must not go.
  setRooted(nodeObject, &it->second, true);
}

void keepWithObject(se::Object* owner, se::Object* kept) {
  if (owner && kept && owner != kept && scriptReachable()) changeLink(owner, kept, 1);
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
  if (!scriptReachable()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  Records& r = records();
  applyReleases(r);
  for (auto it = r.nodes.begin(); it != r.nodes.end();) {
    se::Object* object = it->first;
    HeldNode& held = it->second;
    // The node is alive while its object carries it: the object holds a reference on it.
    const bool bound = !object->isReleased() && object->getPrivateData() == held.node;
    if (!bound || held.holds <= 0) {
      setRooted(object, &held, false);
      it = r.nodes.erase(it);
      object->decRef();
      continue;
    }
    setRooted(object, &held, isNodeShown(held.node));
    ++it;
  }
}

void nodeEntered(se::Object* nodeObject) {
  auto& nodes = records().nodes;
  auto it = nodes.find(nodeObject);
  if (it == nodes.end() || it->second.holds <= 0 || !scriptReachable()) return;
  setRooted(nodeObject, &it->second, true);
}

void installNodeKeeps() {
  records().active = true;
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetAll);
}

NodeKeepCounts nodeKeepCounts() {
  const Records& r = records();
  NodeKeepCounts counts;
  counts.nodes = r.nodes.size();
  for (const auto& entry : r.nodes) counts.rooted += entry.second.rooted ? 1 : 0;
  counts.pending = r.releases.size();
  return counts;
}

}  // namespace jsb
