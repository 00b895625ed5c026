/*
 * Turns a posed skeleton into batches of textured triangles for the engine's renderer. The init
 * functions load an atlas, then skeleton data, and end in initialize(), which builds the posed
 * skeleton that drawing and lookups work on. draw() walks the slots in draw order, computes and
 * clips their vertices, works out colour, blend and program, and gathers triangles in _vertices
 * and _indices. A change of texture, blend or program state, or a full batch, makes flush() queue
 * what has been gathered. drawDebug() fills the same two buffers, so it may run only after the
 * last flush.
 */
#include "kits/spine/SkeletonRenderer.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Shaders.h"
#include "engine/renderer/Texture2D.h"
#include "kits/spine/SkeletonBinary.h"
#include "kits/spine/SkeletonJson.h"

namespace spine {

namespace {

// Batch indices are unsigned short; with 65535 vertices the highest index is 65534, which still
// fits.
constexpr size_t kMaxBatchVertices = 65535;

// One line naming the skeleton file and why its reader refused it.
void logLoadFailure(const std::string& file, const std::string& reason) {
  gale::log("Spine: cannot load %s: %s", file.c_str(), reason.c_str());
}

// Null for attachment types that carry no texture, for an attachment without a region and for a
// page without a texture; draw() skips the slot in all three cases.
gale::Texture2D* textureOf(const spAttachment* attachment) {
  const spAtlasRegion* region = nullptr;
  if (attachment->type == SP_ATTACHMENT_REGION)
    region = static_cast<const spRegionAttachment*>(attachment)->region;
  else if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH)
    region = static_cast<const spMeshAttachment*>(attachment)->region;
  return region != nullptr ? region->page->rendererObject : nullptr;
}

// Texel white gives the light (vertex) colour, texel black the dark colour u_dark.rgb;
// u_dark.a is 1 for premultiplied textures (black is then scaled by the texel's alpha).
const char* const kTwoColorFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_dark;

void main() {
  vec4 t = texture2D(GE_Texture0, v_texCoord);
  float black = mix(1.0, t.a, u_dark.a);
  gl_FragColor = vec4(t.rgb * v_fragmentColor.rgb + (black - t.rgb) * u_dark.rgb,
                      t.a * v_fragmentColor.a);
}
)";

constexpr const char* kTwoColorProgram = "velquist_spine_two_color";

// The program is built on first use and shared through the cache. The local reference is released
// once the cache has the program, so callers borrow the pointer and must not release it. A failed
// build is not cached: the next call tries, and logs, again.
gale::GLProgram* twoColorProgram() {
  gale::GLProgramCache* cache = gale::GLProgramCache::getInstance();
  gale::GLProgram* program = cache->getGLProgram(kTwoColorProgram);
  if (program != nullptr) return program;
  program = new gale::GLProgram();
  if (!program->initWithByteArrays(gale::shaders::kTextureColorVert, kTwoColorFrag) ||
      !program->link()) {
    gale::log("Spine: the two-colour program could not be built");
    program->release();
    return nullptr;
  }
  program->updateUniforms();
  cache->addGLProgram(program, kTwoColorProgram);
  program->release();
  return program;
}

// Clamps before rounding, since colour products can leave 0..1: 0.5 gives 127.5 and rounds to 128,
// while 1.2 gives 255 instead of wrapping round.
uint8_t toByte(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<uint8_t>(std::lround(v * 255));
}

}  // namespace

SkeletonRenderer* SkeletonRenderer::create() {
  auto* node = new SkeletonRenderer();
  node->init();
  node->autorelease();
  return node;
}

// Returns a node even when loading fails; hasSkeletonData() tells the caller whether there is
// anything to draw.
SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile,
                                                   const std::string& atlasFile, float scale) {
  auto* node = new SkeletonRenderer(skeletonDataFile, atlasFile, scale);
  node->autorelease();
  return node;
}

SkeletonRenderer::SkeletonRenderer() {
  setGLProgramState(gale::GLProgramState::getOrCreateWithGLProgramName(
      gale::GLProgram::SHADER_NAME_TEXTURE_COLOR));
}

// Loading runs inside the constructor, so the virtual calls it makes, initialize() and
// isDeliveringEvents(), reach this class's versions and not a subclass's overrides.
SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile,
                                   const std::string& atlasFile, float scale)
    : SkeletonRenderer() {
  initWithJsonFile(skeletonDataFile, atlasFile, scale);
}

SkeletonRenderer::~SkeletonRenderer() { clearData(); }

// Disposes in the reverse order of creation: the skeleton is built on its data, and the data's
// attachments point at regions of the atlas. The pointers are nulled so that a later call, or the
// destructor, does not free them twice.
void SkeletonRenderer::clearData() {
  spSkeleton_dispose(_skeleton);
  _skeleton = nullptr;
  spSkeletonData_dispose(_skeletonData);
  _skeletonData = nullptr;
  spAtlas_dispose(_atlas);
  _atlas = nullptr;
}

// Asked before anything is disposed: replacing the data during event delivery would free the
// skeleton under the code that is still delivering.
bool SkeletonRenderer::mayReplaceData(const char* member) const {
  if (!isDeliveringEvents()) return true;
  gale::log("Spine: %s: not while the node delivers animation events", member);
  return false;
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile,
                                        const std::string& atlasFile, float scale) {
  if (!mayReplaceData("initWithJsonFile")) return;
  spAtlas* atlas = spAtlas_createFromFile(atlasFile.c_str(), nullptr);
  // A missing atlas still empties the node, so the previous skeleton does not stay on screen after
  // a failed load. The call to initialize() then finds no data and leaves _skeleton null.
  if (atlas == nullptr) {
    clearData();
    initialize();
    return;
  }
  initWithJsonFile(skeletonDataFile, atlas, scale);
}

// Owns the atlas from the call on, whatever the outcome: a refused call disposes it at once, and a
// failed read leaves it in _atlas for clearData(). The caller must not pass the atlas the node
// already holds, because clearData() disposes that one first.
void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, spAtlas* atlas,
                                        float scale) {
  if (!mayReplaceData("initWithJsonFile")) {
    spAtlas_dispose(atlas);
    return;
  }
  clearData();
  _atlas = atlas;
  spSkeletonJson* json = spSkeletonJson_create(atlas);
  json->scale = scale;
  _skeletonData = spSkeletonJson_readSkeletonDataFile(json, skeletonDataFile.c_str());
  // The error text belongs to the reader, so it is logged before the reader is disposed.
  if (_skeletonData == nullptr) {
    logLoadFailure(skeletonDataFile, json->error);
  }
  spSkeletonJson_dispose(json);
  initialize();
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile,
                                          const std::string& atlasFile, float scale) {
  if (!mayReplaceData("initWithBinaryFile")) return;
  spAtlas* atlas = spAtlas_createFromFile(atlasFile.c_str(), nullptr);
  // Old data goes whether or not the new atlas loaded; without an atlas the node ends up empty, as
  // in the JSON form.
  clearData();
  if (atlas != nullptr) {
    _atlas = atlas;
    spSkeletonBinary* binary = spSkeletonBinary_create(atlas);
    binary->scale = scale;
    _skeletonData = spSkeletonBinary_readSkeletonDataFile(binary, skeletonDataFile.c_str());
    if (_skeletonData == nullptr) {
      logLoadFailure(skeletonDataFile, binary->error);
    }
    spSkeletonBinary_dispose(binary);
  }
  initialize();
}

// Can be called again on the same data to start over with a fresh skeleton. Bones, slots and the
// skeleton pointer obtained earlier are invalid afterwards. The setup pose is applied before the
// world transforms, which are computed from it.
void SkeletonRenderer::initialize() {
  if (!mayReplaceData("initialize")) return;
  spSkeleton_dispose(_skeleton);
  _skeleton = nullptr;
  if (_skeletonData == nullptr) return;
  _skeleton = spSkeleton_create(_skeletonData);
  spSkeleton_setToSetupPose(_skeleton);
  spSkeleton_updateWorldTransform(_skeleton);
}

bool SkeletonRenderer::requireData(const char* member) const {
  if (_skeleton != nullptr) return true;
  gale::log("Spine: %s: the node has no skeleton data", member);
  return false;
}

// Zero and negative scales are finite and therefore accepted; a refused value leaves the previous
// scale in place.
void SkeletonRenderer::setTimeScale(float scale) {
  // Not a number or infinite would turn every track time into NaN.
  if (!std::isfinite(scale)) {
    gale::log("Spine: setTimeScale: the time scale must be a finite number, not %g", scale);
    return;
  }
  _timeScale = scale;
}

void SkeletonRenderer::updateWorldTransform() {
  if (requireData("updateWorldTransform")) spSkeleton_updateWorldTransform(_skeleton);
}

// Resets the local pose only. Drawing reads world transforms, so updateWorldTransform() has to
// follow before the change shows in the bones, as initialize() does.
void SkeletonRenderer::setToSetupPose() {
  if (requireData("setToSetupPose")) spSkeleton_setToSetupPose(_skeleton);
}

void SkeletonRenderer::setBonesToSetupPose() {
  if (requireData("setBonesToSetupPose")) spSkeleton_setBonesToSetupPose(_skeleton);
}

void SkeletonRenderer::setSlotsToSetupPose() {
  if (requireData("setSlotsToSetupPose")) spSkeleton_setSlotsToSetupPose(_skeleton);
}

spBone* SkeletonRenderer::findBone(const std::string& boneName) const {
  return requireData("findBone") ? spSkeleton_findBone(_skeleton, boneName.c_str()) : nullptr;
}

spSlot* SkeletonRenderer::findSlot(const std::string& slotName) const {
  return requireData("findSlot") ? spSkeleton_findSlot(_skeleton, slotName.c_str()) : nullptr;
}

// False also when the node has no data, in which case the log line tells the two apart.
bool SkeletonRenderer::setSkin(const char* skinName) {
  return requireData("setSkin") && spSkeleton_setSkinByName(_skeleton, skinName) != 0;
}

spAttachment* SkeletonRenderer::getAttachment(const std::string& slotName,
                                              const std::string& attachmentName) const {
  return requireData("getAttachment") ? spSkeleton_getAttachmentForSlotName(
                                            _skeleton, slotName.c_str(), attachmentName.c_str())
                                      : nullptr;
}

bool SkeletonRenderer::setAttachment(const std::string& slotName, const char* attachmentName) {
  return requireData("setAttachment") &&
         spSkeleton_setAttachment(_skeleton, slotName.c_str(), attachmentName) != 0;
}

// Queues the gathered triangles with the current _batch values, so draw() has to call it before
// overwriting those with the next slot's. Clearing keeps the vectors' capacity, which lets the
// next batch fill up without allocating again.
void SkeletonRenderer::flush(gale::Renderer* renderer) {
  if (_indices.empty()) return;
  _command.init(_globalZOrder, _batchTexture, _batchState, _batchBlend,
                {_vertices.data(), _indices.data(), static_cast<int>(_vertices.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
  _vertices.clear();
  _indices.clear();
}

// Hands out states from a pool that is rewound on each draw. Only the latest value is compared, so
// dark colours A, A, B, A take three states; equal neighbours share one and can stay in one batch.
gale::GLProgramState* SkeletonRenderer::twoColorState(const spColor& dark, bool premultiplied) {
  gale::GLProgram* program = twoColorProgram();
  if (program == nullptr) return nullptr;
  // The premultiplied flag travels as the fourth component, so the same dark colour on the other
  // kind of texture compares as different and gets its own state.
  const gale::Vec4 value(dark.r, dark.g, dark.b, premultiplied ? 1.0f : 0.0f);
  // One state per distinct dark colour in a frame: the renderer reads uniforms when it draws.
  if (_twoColorUsed > 0 && _twoColorValues[_twoColorUsed - 1] == value)
    return _twoColorStates[_twoColorUsed - 1].get();
  // The pool grows when all its states are in use, and an entry is replaced when it was made for
  // another program than the cache now returns. _twoColorStates and _twoColorValues grow together,
  // so one index serves both.
  if (_twoColorUsed == _twoColorStates.size() ||
      _twoColorStates[_twoColorUsed]->getGLProgram() != program) {
    gale::RefPtr<gale::GLProgramState> state(gale::GLProgramState::create(program));
    if (_twoColorUsed == _twoColorStates.size()) {
      _twoColorStates.push_back(state);
      _twoColorValues.push_back(value);
    } else {
      _twoColorStates[_twoColorUsed] = state;
    }
  }
  gale::GLProgramState* state = _twoColorStates[_twoColorUsed].get();
  state->setUniformVec4("u_dark", value);
  _twoColorValues[_twoColorUsed++] = value;
  return state;
}

void SkeletonRenderer::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) {
  if (_skeleton == nullptr) return;
  renderer = rendererOrDirectors(renderer);
  const gale::Color3B& tint = getDisplayedColor();
  const spColor& sc = _skeleton->color;
  // The tint bytes are scaled to 0..1 here, once for all slots; the slot's and the attachment's
  // colours are multiplied in per slot.
  const float nr = sc.r * tint.r / 255.0f, ng = sc.g * tint.g / 255.0f, nb = sc.b * tint.b / 255.0f;
  const float na = sc.a * getDisplayedOpacity() / 255.0f;
  _vertices.clear();
  _indices.clear();
  _batchTexture = nullptr;
  _batchState = nullptr;
  // Rewinds the pool: states from the previous draw are used again, and no value left from it can
  // match.
  _twoColorUsed = 0;

  for (int i = 0; i < _skeleton->slotsCount; ++i) {
    const spSlot* slot = _skeleton->drawOrder[i];
    const spAttachment* attachment = slot->attachment;
    // A clipping attachment draws nothing itself. It sets up the clipper for the slots that
    // follow, and clipEnd(slot) after each region or mesh lets the clipper find the end of its
    // range.
    if (attachment != nullptr && attachment->type == SP_ATTACHMENT_CLIPPING) {
      _clipping.clipStart(slot, static_cast<const spClippingAttachment*>(attachment));
      continue;
    }
    // Only a slot showing a region or mesh ends a clip (even one whose page did not load).
    const bool drawn = attachment != nullptr && (attachment->type == SP_ATTACHMENT_REGION ||
                                                 attachment->type == SP_ATTACHMENT_MESH ||
                                                 attachment->type == SP_ATTACHMENT_LINKED_MESH);
    gale::Texture2D* texture = drawn ? textureOf(attachment) : nullptr;
    if (texture == nullptr) {
      if (drawn) _clipping.clipEnd(slot);
      continue;
    }
    const float* uvs;
    const unsigned short* triangles;
    int vertexCount, indexCount;
    const spColor* color;
    static const unsigned short kQuad[6] = {0, 1, 2, 2, 3, 0};
    if (attachment->type == SP_ATTACHMENT_REGION) {
      const auto* region = static_cast<const spRegionAttachment*>(attachment);
      _world.resize(8);
      spRegionAttachment_computeWorldVertices(region, slot->bone, _world.data());
      uvs = region->uvs;
      triangles = kQuad;
      vertexCount = 4;
      indexCount = 6;
      color = &region->color;
    } else {
      const auto* mesh = static_cast<const spMeshAttachment*>(attachment);
      // worldVerticesLength counts floats, two per vertex: a length of 16 means 8 vertices.
      _world.resize(static_cast<size_t>(mesh->worldVerticesLength));
      spVertexAttachment_computeWorldVertices(mesh, slot, _world.data());
      uvs = mesh->uvs;
      triangles = mesh->triangles;
      vertexCount = mesh->worldVerticesLength / 2;
      indexCount = mesh->trianglesCount;
      color = &mesh->color;
    }
    const float* positions = _world.data();
    // Clipping can add or drop vertices, so positions, texture coordinates, indices and both
    // counts are replaced together. The pointers lead into the clipper's own buffers and must be
    // read before the clip ends.
    if (_clipping.isClipping()) {
      _clipping.clipTriangles(positions, uvs, triangles, indexCount);
      positions = _clipping.vertices().data();
      uvs = _clipping.uvs().data();
      triangles = _clipping.triangles().data();
      vertexCount = static_cast<int>(_clipping.vertices().size() / 2);
      indexCount = static_cast<int>(_clipping.triangles().size());
    }
    if (vertexCount == 0 || indexCount == 0) {  // wholly clipped away
      _clipping.clipEnd(slot);
      continue;
    }
    // Opacity is the product of all its sources: node opacity 128 (about 0.502), skeleton alpha 1,
    // slot alpha 0.5 and attachment alpha 1 give about 0.251.
    const float a = na * slot->color.a * color->a;
    // The base colour leaves out the slot's colour because the light and the dark colour both
    // start from it. Scaling it by alpha here premultiplies both at once.
    float br = nr * color->r, bg = ng * color->g, bb = nb * color->b;
    const bool premultiplied = texture->hasPremultipliedAlpha();
    if (premultiplied) br *= a, bg *= a, bb *= a;
    const float r = br * slot->color.r, g = bg * slot->color.g, b = bb * slot->color.b;
    gale::BlendFunc blend = _blendFunc;
    switch (slot->data->blendMode) {
      case SP_BLEND_MODE_ADDITIVE:
        // The source must be weighted by alpha exactly once. With red 1 and alpha 0.5, a
        // premultiplied vertex already holds 0.5 and takes GL_ONE; a straight one holds 1 and
        // needs GL_SRC_ALPHA to add the same 0.5.
        blend = {premultiplied ? static_cast<unsigned>(GL_ONE) : GL_SRC_ALPHA, GL_ONE};
        break;
      case SP_BLEND_MODE_MULTIPLY:
        blend = {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
        break;
      case SP_BLEND_MODE_SCREEN:
        blend = {GL_ONE, GL_ONE_MINUS_SRC_COLOR};
        break;
      default:
        break;
    }
    // Slots with a dark colour draw through the two-colour program.
    gale::GLProgramState* state = getGLProgramState();
    if (slot->darkColor != nullptr) {
      const spColor dark{br * slot->darkColor->r, bg * slot->darkColor->g, bb * slot->darkColor->b,
                         1};
      // When the two-colour program is unavailable the node's own state stays, so the slot is
      // still drawn, only without its dark colour.
      if (gale::GLProgramState* twoColor = twoColorState(dark, premultiplied)) state = twoColor;
    }
    // Runs before the new slot's vertices are added, so they land in a batch that matches them.
    // With 65000 vertices gathered, a mesh of 600 would reach 65600 and starts a new batch.
    if (!_indices.empty() &&
        (texture != _batchTexture || blend != _batchBlend || state != _batchState ||
         _vertices.size() + static_cast<size_t>(vertexCount) > kMaxBatchVertices))
      flush(renderer);
    _batchTexture = texture;
    _batchBlend = blend;
    _batchState = state;
    const gale::Color4B c(toByte(r), toByte(g), toByte(b), toByte(a));
    // Taken before the slot's vertices are appended, to shift its indices to their place in the
    // batch: after 4 earlier vertices a quad's 0, 1, 2, 2, 3, 0 becomes 4, 5, 6, 6, 7, 4.
    const auto base = static_cast<unsigned short>(_vertices.size());
    for (int v = 0; v < vertexCount; ++v) {
      gale::V3F_C4B_T2F vertex;
      gale::Vec3 p(positions[v * 2], positions[v * 2 + 1], 0);
      // Positions are transformed here because the command is given no matrix of its own.
      transform.transformPoint(p, &vertex.vertices);
      vertex.colors = c;
      vertex.texCoords = {uvs[v * 2], uvs[v * 2 + 1]};
      _vertices.push_back(vertex);
    }
    for (int k = 0; k < indexCount; ++k)
      _indices.push_back(static_cast<unsigned short>(base + triangles[k]));
    // Only now, with the clipped vertices copied into the batch, may the clip end.
    _clipping.clipEnd(slot);
  }
  // Ends a clip whose end slot did not come up in the loop, so that it cannot carry over into the
  // next draw.
  _clipping.clipEnd();
  flush(renderer);
  // Follows the final flush, so the debug lines are queued after the skeleton and the buffers are
  // free for them.
  if (_debugSlots || _debugBones) drawDebug(renderer, transform, flags);
}

// Builds a line as a quad by moving both ends half the width along the normal. From (0,0) to
// (10,0) with width 2, the normal offset is (0,1) and the corners are (0,1), (0,-1), (10,-1),
// (10,1). The width is in skeleton units, so the transform scales it too.
void SkeletonRenderer::addLine(const gale::Mat4& transform, float x1, float y1, float x2, float y2,
                               float width, const gale::Color4B& color) {
  const float dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction, and the normal would divide by zero.
  if (length == 0) return;
  const float nx = -dy / length * width / 2, ny = dx / length * width / 2;
  const float corners[8] = {x1 + nx, y1 + ny, x1 - nx, y1 - ny, x2 - nx, y2 - ny, x2 + nx, y2 + ny};
  const auto base = static_cast<unsigned short>(_vertices.size());
  for (int v = 0; v < 4; ++v) {
    gale::V3F_C4B_T2F vertex;
    transform.transformPoint(gale::Vec3(corners[v * 2], corners[v * 2 + 1], 0), &vertex.vertices);
    vertex.colors = color;
    _vertices.push_back(vertex);
  }
  for (unsigned short k : {0, 1, 2, 2, 3, 0})
    _indices.push_back(static_cast<unsigned short>(base + k));
}

void SkeletonRenderer::drawDebug(gale::Renderer* renderer, const gale::Mat4& transform,
                                 uint32_t flags) {
  if (_skeleton == nullptr || renderer == nullptr) return;
  _vertices.clear();
  _indices.clear();
  if (_debugSlots) {
    const gale::Color4B blue(0, 0, 255, 255);
    for (int i = 0; i < _skeleton->slotsCount; ++i) {
      const spSlot* slot = _skeleton->drawOrder[i];
      // Only regions are outlined; their full quads are shown, without regard to clipping.
      if (slot->attachment == nullptr || slot->attachment->type != SP_ATTACHMENT_REGION) continue;
      float w[8];
      spRegionAttachment_computeWorldVertices(
          static_cast<const spRegionAttachment*>(slot->attachment), slot->bone, w);
      // The modulo closes the outline: for k = 3 the line runs from w[6], w[7] back to w[0], w[1].
      for (int k = 0; k < 4; ++k)
        addLine(transform, w[k * 2], w[k * 2 + 1], w[(k * 2 + 2) % 8], w[(k * 2 + 3) % 8], 1, blue);
    }
  }
  if (_debugBones) {
    const gale::Color4B red(255, 0, 0, 255), green(0, 255, 0, 255);
    for (int i = 0; i < _skeleton->bonesCount; ++i) {
      const spBone* bone = _skeleton->bones[i];
      // The tip is the point (length, 0) taken through the bone's world matrix: length 50 with a =
      // 0 and c = 1 ends 50 units above the origin.
      const float x = bone->data->length * bone->a + bone->worldX,
                  y = bone->data->length * bone->c + bone->worldY;
      addLine(transform, bone->worldX, bone->worldY, x, y, 2, red);
      // Four units long and four wide, this is a square centred on the bone's origin; it marks
      // even a bone of length 0, which has no red line.
      addLine(transform, bone->worldX - 2, bone->worldY, bone->worldX + 2, bone->worldY, 4, green);
    }
  }
  if (_indices.empty()) return;
  // The lines need no texture, only the vertex colours. These are fully opaque, so they are
  // already valid premultiplied colours.
  _command.init(
      _globalZOrder, nullptr,
      gale::GLProgramState::getOrCreateWithGLProgramName(gale::GLProgram::SHADER_NAME_COLOR),
      gale::BlendFunc::ALPHA_PREMULTIPLIED,
      {_vertices.data(), _indices.data(), static_cast<int>(_vertices.size()),
       static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
  _vertices.clear();
  _indices.clear();
}

}  // namespace spine
