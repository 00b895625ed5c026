#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "kits/dragonbones/Armature.h"

namespace gale {
class EventDispatcher;
class Texture2D;
}  // namespace gale

namespace dragonBones {

// An armature on screen: an engine node that draws its armature's slots in draw order (images
// as textured quads, meshes as textured triangles, child armatures nested, each with its slot's
// colour and blend mode) and receives its events: first the event callback, then, on the
// display's own event dispatcher, the listeners of a custom event named after the event's type
// (user data: the EventObject). It advances its armature by the frame time when asked to.
class GEArmatureDisplay : public gale::Node, public IArmatureDisplay {
 public:
  using EventCallback = std::function<void(EventObject*)>;

  // A new, empty display (no armature), autoreleased.
  static GEArmatureDisplay* create();

  // IArmatureDisplay
  void dbInit(Armature* armature) override;
  void dbClear() override;
  void dbUpdate() override {}
  void _onAdoptedBySlot() override { advanceTimeBySelf(false); }
  // Disposes the armature (at once, or at the end of its advance) and forgets it.
  void dispose() override;
  Armature* getArmature() const override { return _armature; }
  Animation* getAnimation() const override;
  void _dispatchEvent(const std::string& type, EventObject* value) override;
  // True while the callback is set or the own dispatcher is enabled (whatever the type).
  bool hasEvent(const std::string& type) const override;

  void advanceTimeBySelf(bool on);
  // An empty function clears the callback.
  void setEventCallback(const EventCallback& callback);
  bool hasEventCallback() const { return _eventCallback != nullptr; }
  void clearEventCallback() { _eventCallback = nullptr; }
  // A listener for events of `type` on the display's own dispatcher (an empty function is
  // never called).
  void addEvent(const std::string& type, const EventCallback& callback);
  void removeEvent(const std::string& type);
  gale::EventDispatcher* getDBEventDispatcher() const { return _dispatcher; }

  void update(float dt) override;
  using gale::Node::draw;
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override;

  // A 2D affine map (with the depth row) from armature space to world space.
  struct Placement {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    float za = 0, zc = 0, tz = 0;
  };

 protected:
  GEArmatureDisplay();
  ~GEArmatureDisplay() override;

 private:
  struct Batch;
  void drawArmature(Batch& batch, const Placement& placement, const float tint[4]);

  Armature* _armature = nullptr;
  // Shared, so that a delivery keeps the callback it runs (which may replace itself) without
  // copying the callable for every event.
  std::shared_ptr<const EventCallback> _eventCallback;
  gale::EventDispatcher* _dispatcher = nullptr;
  bool _advancingBySelf = false;
  gale::TrianglesCommand _command;
};

}  // namespace dragonBones
