/*
 * Draws an armature and its nested child armatures as batched triangles, and hands the armature's
 * events to user code. A frame starts in draw, which turns the node's matrix into a Placement and
 * its colour into a tint; drawArmature then walks the slots in order and calls itself for child
 * armatures. One Batch is shared through the whole walk, so slots of parent and child can end up
 * in the same command. The armature holds a reference on its display from dbInit to dbClear, while
 * the display keeps only a plain pointer back, which is null once either side has let go. Methods
 * that call out to user code or the armature hold a temporary reference to the display for that
 * time.
 */
#include "kits/dragonbones/GEArmatureDisplay.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/RefPtr.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/GEBlendMode.h"
#include "kits/dragonbones/GESlot.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

namespace {

// Clamps before converting, because a float outside the range of uint8_t has no defined
// conversion: 300 gives 255, -4 gives 0, and 127.5 rounds up to 128.
uint8_t channel(float value) {
  return static_cast<uint8_t>(std::lround(std::fmax(0.0f, std::fmin(255.0f, value))));
}

// Composes the two maps so that a point goes through m first and then through p. With p scaling by
// 2 and shifting x by 10, and m shifting x by 5, out.tx is 2 * 5 + 10 = 20. Since m is flat, the
// depth row comes from p's depth row alone.
GEArmatureDisplay::Placement concat(const GEArmatureDisplay::Placement& p, const Matrix& m) {
  GEArmatureDisplay::Placement out;
  out.a = p.a * m.a + p.c * m.b;
  out.b = p.b * m.a + p.d * m.b;
  out.c = p.a * m.c + p.c * m.d;
  out.d = p.b * m.c + p.d * m.d;
  out.tx = p.a * m.tx + p.c * m.ty + p.tx;
  out.ty = p.b * m.tx + p.d * m.ty + p.ty;
  out.za = p.za * m.a + p.zc * m.b;
  out.zc = p.za * m.c + p.zc * m.d;
  out.tz = p.za * m.tx + p.zc * m.ty + p.tz;
  return out;
}

gale::Vec3 place(const GEArmatureDisplay::Placement& p, float x, float y) {
  return {p.a * x + p.c * y + p.tx, p.b * x + p.d * y + p.ty, p.za * x + p.zc * y + p.tz};
}

}  // namespace

// The frame's geometry, collected across nested armatures: consecutive slots of one texture and
// blend function become one command.
struct GEArmatureDisplay::Batch {
  gale::Renderer* renderer = nullptr;
  gale::GLProgramState* programState = nullptr;
  gale::TrianglesCommand* command = nullptr;
  float globalZ = 0.0f;
  gale::Texture2D* texture = nullptr;
  gale::BlendFunc blend;
  std::vector<gale::V3F_C4B_T2F> vertices;
  std::vector<unsigned short> indices;

  // Must be called before a caller reads vertices.size() as its base index, since a flush here
  // empties the list. The limit keeps indices within unsigned short: with 65533 vertices waiting,
  // a quad would make 65537, so the waiting ones are sent first.
  void use(gale::Texture2D* t, const gale::BlendFunc& b, size_t newVertices) {
    if (t != texture || b != blend || vertices.size() + newVertices > 65535) flush();
    texture = t;
    blend = b;
  }
  // Sends nothing when no indices were collected, which is the case on the first use of a fresh
  // batch, whose texture is still null.
  void flush() {
    if (!indices.empty() && texture != nullptr) {
      command->init(globalZ, texture, programState, blend,
                    {vertices.data(), indices.data(), static_cast<int>(vertices.size()),
                     static_cast<int>(indices.size())});
      renderer->addCommand(command);
    }
    vertices.clear();
    indices.clear();
  }
};

// The display comes back autoreleased, so whoever keeps it must take a reference, as dbInit does
// for the armature.
GEArmatureDisplay* GEArmatureDisplay::create() {
  auto* display = new GEArmatureDisplay();
  display->autorelease();
  return display;
}

// The reference that comes with new is the display's own, given back in the destructor. As the
// dispatcher starts enabled, hasEvent answers true until someone disables it.
GEArmatureDisplay::GEArmatureDisplay() : _dispatcher(new gale::EventDispatcher()) {
  _dispatcher->setEnabled(true);
}

GEArmatureDisplay::~GEArmatureDisplay() {
  if (_advancingBySelf) unscheduleUpdate();
  _dispatcher->release();
}

void GEArmatureDisplay::dbInit(Armature* armature) {
  _armature = armature;
  retain();  // the armature's reference
}

// The release comes last because it may delete this object: no member may be touched after it. It
// pairs with the retain in dbInit.
void GEArmatureDisplay::dbClear() {
  _armature = nullptr;
  _eventCallback = nullptr;
  advanceTimeBySelf(false);
  release();  // may be the last reference
}

// The pointer is cleared before the armature is disposed, so a repeated call returns at once and
// nothing reaches the armature through this display meanwhile. The local reference covers a
// dbClear, with its release, that comes during the call.
void GEArmatureDisplay::dispose() {
  if (_armature == nullptr) return;
  gale::RefPtr<GEArmatureDisplay> keep(this);
  advanceTimeBySelf(false);
  Armature* armature = _armature;
  _armature = nullptr;
  armature->dispose();
}

Animation* GEArmatureDisplay::getAnimation() const {
  return _armature != nullptr ? _armature->getAnimation() : nullptr;
}

// The flag keeps schedule and unschedule calls paired: asking for the current state does nothing,
// and the destructor relies on it to know whether an update is still scheduled.
void GEArmatureDisplay::advanceTimeBySelf(bool on) {
  if (on == _advancingBySelf) return;
  _advancingBySelf = on;
  if (on) {
    scheduleUpdate();
  } else {
    unscheduleUpdate();
  }
}

void GEArmatureDisplay::update(float dt) {
  if (_armature == nullptr) return;
  gale::RefPtr<GEArmatureDisplay> keep(this);  // a callback may end the armature and so this
  _armature->advanceTime(dt);
}

// The dispatcher is checked after the callback has run, so a callback that disables it also keeps
// this event from the listeners. EventQueue pools the event right after delivery, so handlers must
// not keep the pointer.
void GEArmatureDisplay::_dispatchEvent(const std::string& type, EventObject* value) {
  gale::RefPtr<GEArmatureDisplay> keep(this);
  if (_eventCallback) {
    const std::shared_ptr<const EventCallback> callback = _eventCallback;  // it may replace itself
    (*callback)(value);
  }
  if (_dispatcher->isEnabled()) _dispatcher->dispatchCustomEvent(type, value);
}

// A new shared object is made rather than the old one changed, so a callback that is running stays
// intact and the new one serves from the next event on. An empty function is stored as null, which
// lets the other methods test the pointer alone.
void GEArmatureDisplay::setEventCallback(const EventCallback& callback) {
  _eventCallback = callback ? std::make_shared<const EventCallback>(callback) : nullptr;
}

bool GEArmatureDisplay::hasEvent(const std::string&) const {
  return static_cast<bool>(_eventCallback) || _dispatcher->isEnabled();
}

void GEArmatureDisplay::addEvent(const std::string& type, const EventCallback& callback) {
  // The cast relies on the user data being an EventObject, as _dispatchEvent passes it; code that
  // dispatches on this dispatcher directly has to do the same.
  _dispatcher->addCustomEventListener(type, [callback](gale::EventCustom* event) {
    if (callback) callback(static_cast<EventObject*>(event->getUserData()));
  });
}

void GEArmatureDisplay::removeEvent(const std::string& type) {
  _dispatcher->removeCustomEventListeners(type);
}

void GEArmatureDisplay::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t) {
  if (_armature == nullptr || !ensureGLProgramState(gale::GLProgram::SHADER_NAME_TEXTURE_COLOR)) {
    return;
  }
  Batch batch;
  batch.renderer = rendererOrDirectors(renderer);
  batch.programState = getGLProgramState();
  batch.command = &_command;
  batch.globalZ = _globalZOrder;
  // Armature space has y down; the node's has y up.
  const float* m = transform.m;
  // The matrix is stored by columns: 0 to 2 are the x axis, 4 to 6 the y axis and 12 to 14 the
  // translation. The y axis is negated for the flip, so with an unscaled node at height 100 an
  // armature point at y = 30 lands at -30 + 100 = 70.
  Placement placement;
  placement.a = m[0];
  placement.b = m[1];
  placement.c = -m[4];
  placement.d = -m[5];
  placement.tx = m[12];
  placement.ty = m[13];
  placement.za = m[2];
  placement.zc = -m[6];
  placement.tz = m[14];
  const float tint[4] = {_displayedColor.r / 255.0f, _displayedColor.g / 255.0f,
                         _displayedColor.b / 255.0f, _displayedOpacity / 255.0f};
  drawArmature(batch, placement, tint);
  // A batch is otherwise sent only when a later slot doesn't fit it, so the last one has to be
  // sent here.
  batch.flush();
}

void GEArmatureDisplay::drawArmature(Batch& batch, const Placement& placement,
                                     const float tint[4]) {
  if (_armature == nullptr) return;
  for (Slot* slot : _armature->getSlots()) {
    if (!slot->isShowing()) continue;
    const ColorTransform& ct = slot->getColor();
    // Each channel is clamped before the inherited tint is applied: multiplier 1 with offset 51
    // makes 1.2, is cut to 1, and under a tint of 0.5 ends as 0.5.
    const float color[4] = {
        std::fmax(0.0f, std::fmin(1.0f, ct.redMultiplier + ct.redOffset / 255.0f)) * tint[0],
        std::fmax(0.0f, std::fmin(1.0f, ct.greenMultiplier + ct.greenOffset / 255.0f)) * tint[1],
        std::fmax(0.0f, std::fmin(1.0f, ct.blueMultiplier + ct.blueOffset / 255.0f)) * tint[2],
        std::fmax(0.0f, std::fmin(1.0f, ct.alphaMultiplier + ct.alphaOffset / 255.0f)) * tint[3]};
    const Placement slotPlacement = concat(placement, slot->getGlobalMatrix());

    if (slot->getDisplayType() == DisplayType::Armature) {
      auto* child = static_cast<Armature*>(slot->getDisplay());
      auto* childDisplay = dynamic_cast<GEArmatureDisplay*>(child->getDisplay());
      // The child is drawn from its slot's placement and colour, not through its own draw, so the
      // child node's own transform and displayed colour play no part.
      if (childDisplay != nullptr) childDisplay->drawArmature(batch, slotPlacement, color);
      continue;
    }

    gale::Texture2D* texture = nullptr;
    if (slot->getDisplayType() == DisplayType::Mesh) {
      auto* geSlot = dynamic_cast<GESlot*>(slot);
      const DisplayData* mesh = slot->getDisplayData();
      gale::SpriteFrame* frame = geSlot != nullptr ? geSlot->getCurrentFrame() : nullptr;
      texture = frame != nullptr ? frame->getTexture() : nullptr;
      const std::vector<float>& points = slot->getMeshVertices();
      // The loop below reads uvs at the same places as points, so differing sizes would read past
      // the end of one of them.
      if (texture == nullptr || mesh == nullptr || points.size() != mesh->uvs.size() ||
          mesh->triangles.empty()) {
        continue;
      }
      const bool pma = texture->hasPremultipliedAlpha();
      // For premultiplied textures the colour must carry the alpha too: full red at alpha 0.5
      // becomes 128 with alpha 128, against 255 with alpha 128 otherwise.
      const gale::Color4B c(channel(color[0] * (pma ? color[3] : 1.0f) * 255.0f),
                            channel(color[1] * (pma ? color[3] : 1.0f) * 255.0f),
                            channel(color[2] * (pma ? color[3] : 1.0f) * 255.0f),
                            channel(color[3] * 255.0f));
      const size_t count = points.size() / 2;
      batch.use(texture, blendFuncOf(slot->getBlendMode(), pma), count);
      // The mesh's uvs span its texture entry: map them into the atlas.
      const gale::Rect& r = frame->getRectInPixels();
      const float wide = static_cast<float>(texture->getPixelsWide());
      const float high = static_cast<float>(texture->getPixelsHigh());
      if (wide <= 0.0f || high <= 0.0f) continue;
      // Mesh indices count from the mesh's own first vertex: with 8 vertices already in the batch,
      // index 2 becomes 10.
      const auto base = static_cast<unsigned short>(batch.vertices.size());
      for (size_t v = 0; v < count; ++v) {
        const float u = mesh->uvs[v * 2], w = mesh->uvs[v * 2 + 1];
        float tu, tv;
        if (frame->isRotated()) {  // stored turned clockwise: the image's top runs down its right
          // The rect keeps the unturned size, so the entry takes size.height across and size.width
          // down in the atlas. For a 40 by 20 image at (100, 50), uv (0, 0) maps to pixel (120,
          // 50).
          tu = (r.origin.x + (1.0f - w) * r.size.height) / wide;
          tv = (r.origin.y + u * r.size.width) / high;
        } else {
          tu = (r.origin.x + u * r.size.width) / wide;
          tv = (r.origin.y + w * r.size.height) / high;
        }
        // Mesh vertices are in the armature's space: place them with the armature's placement.
        batch.vertices.push_back({place(placement, points[v * 2], points[v * 2 + 1]), c, {tu, tv}});
      }
      for (uint16_t index : mesh->triangles) {
        batch.indices.push_back(static_cast<unsigned short>(base + index));
      }
      continue;
    }

    // An image: the sprite's quad (texture coordinates included, rotated entries too), placed
    // with the display's pivot at the slot's origin.
    auto* node = static_cast<gale::Node*>(slot->getDisplay());
    auto* sprite = dynamic_cast<gale::Sprite*>(node);
    if (sprite == nullptr || sprite->getTexture() == nullptr || !sprite->isVisible()) continue;
    texture = sprite->getTexture();
    const bool pma = texture->hasPremultipliedAlpha();
    const gale::Size& size = sprite->getContentSize();
    const DisplayData* data = slot->getDisplayData();
    const Point pivot = data != nullptr ? data->pivot : Point{0.5f, 0.5f};
    auto* geSlot = dynamic_cast<GESlot*>(slot);
    // Only the slot's own sprite is corrected for the atlas scale; a display put in its place is
    // drawn at its own size.
    const float scale = geSlot != nullptr && slot->getDisplay() == slot->getRawDisplay()
                            ? geSlot->getCurrentFrameScale()
                            : 1.0f;
    const gale::Color4B c(channel(color[0] * (pma ? color[3] : 1.0f) * 255.0f),
                          channel(color[1] * (pma ? color[3] : 1.0f) * 255.0f),
                          channel(color[2] * (pma ? color[3] : 1.0f) * 255.0f),
                          channel(color[3] * 255.0f));
    batch.use(texture, blendFuncOf(slot->getBlendMode(), pma), 4);
    const gale::V3F_C4B_T2F_Quad& quad = sprite->getQuad();
    const auto base = static_cast<unsigned short>(batch.vertices.size());
    // The corner order matters, as kQuadIndices refers to these four vertices by position, 0 being
    // tl and 3 br.
    for (const gale::V3F_C4B_T2F* corner : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
      // Moves the pivot to the origin and turns y downwards. For a 100 by 40 sprite with a centred
      // pivot, the top left corner (0, 40) becomes (-50, -20), and at scale 2 (-100, -40).
      const float x = (corner->vertices.x - pivot.x * size.width) * scale;
      const float y = ((size.height - corner->vertices.y) - pivot.y * size.height) * scale;
      batch.vertices.push_back({place(slotPlacement, x, y), c, corner->texCoords});
    }
    for (unsigned short i : gale::kQuadIndices) {
      batch.indices.push_back(static_cast<unsigned short>(base + i));
    }
  }
}

}  // namespace dragonBones
