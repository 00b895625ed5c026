#include "kits/spine/SkeletonRenderer.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "kits/spine/SkeletonJson.h"

namespace spine {

namespace {

constexpr size_t kMaxBatchVertices = 65535;

gale::Texture2D* textureOf(const spAttachment* attachment) {
  const spAtlasRegion* region = nullptr;
  if (attachment->type == SP_ATTACHMENT_REGION)
    region = static_cast<const spRegionAttachment*>(attachment)->region;
  else if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH)
    region = static_cast<const spMeshAttachment*>(attachment)->region;
  return region != nullptr ? region->page->rendererObject : nullptr;
}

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

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile,
                                   const std::string& atlasFile, float scale)
    : SkeletonRenderer() {
  initWithJsonFile(skeletonDataFile, atlasFile, scale);
}

SkeletonRenderer::~SkeletonRenderer() { clearData(); }

void SkeletonRenderer::clearData() {
  spSkeleton_dispose(_skeleton);
  _skeleton = nullptr;
  spSkeletonData_dispose(_skeletonData);
  _skeletonData = nullptr;
  spAtlas_dispose(_atlas);
  _atlas = nullptr;
}

bool SkeletonRenderer::mayReplaceData(const char* member) const {
  if (!isDeliveringEvents()) return true;
  gale::log("Spine: %s: not while the node delivers animation events", member);
  return false;
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile,
                                        const std::string& atlasFile, float scale) {
  if (!mayReplaceData("initWithJsonFile")) return;
  spAtlas* atlas = spAtlas_createFromFile(atlasFile.c_str(), nullptr);
  if (atlas == nullptr) {
    clearData();
    initialize();
    return;
  }
  initWithJsonFile(skeletonDataFile, atlas, scale);
}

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
  if (_skeletonData == nullptr) {
    gale::log("Spine: cannot load %s", skeletonDataFile.c_str());
    gale::log("Spine: %s", json->error.c_str());
  }
  spSkeletonJson_dispose(json);
  initialize();
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile,
                                          const std::string& atlasFile, float scale) {
  if (!mayReplaceData("initWithBinaryFile")) return;
  gale::log("Spine: binary skeleton data is not supported: %s", skeletonDataFile.c_str());
  clearData();
  initialize();
}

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

void SkeletonRenderer::updateWorldTransform() {
  if (requireData("updateWorldTransform")) spSkeleton_updateWorldTransform(_skeleton);
}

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

void SkeletonRenderer::flush(gale::Renderer* renderer) {
  if (_indices.empty()) return;
  _command.init(_globalZOrder, _batchTexture, getGLProgramState(), _batchBlend,
                {_vertices.data(), _indices.data(), static_cast<int>(_vertices.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
  _vertices.clear();
  _indices.clear();
}

void SkeletonRenderer::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) {
  if (_skeleton == nullptr) return;
  renderer = rendererOrDirectors(renderer);
  const gale::Color3B& tint = getDisplayedColor();
  const spColor& sc = _skeleton->color;
  const float nr = sc.r * tint.r / 255.0f, ng = sc.g * tint.g / 255.0f, nb = sc.b * tint.b / 255.0f;
  const float na = sc.a * getDisplayedOpacity() / 255.0f;
  _vertices.clear();
  _indices.clear();
  _batchTexture = nullptr;

  for (int i = 0; i < _skeleton->slotsCount; ++i) {
    const spSlot* slot = _skeleton->drawOrder[i];
    const spAttachment* attachment = slot->attachment;
    if (attachment == nullptr) continue;
    gale::Texture2D* texture = textureOf(attachment);
    if (texture == nullptr) continue;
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
      _world.resize(static_cast<size_t>(mesh->worldVerticesLength));
      spVertexAttachment_computeWorldVertices(mesh, slot, _world.data());
      uvs = mesh->uvs;
      triangles = mesh->triangles;
      vertexCount = mesh->worldVerticesLength / 2;
      indexCount = mesh->trianglesCount;
      color = &mesh->color;
    }
    const float a = na * slot->color.a * color->a;
    float r = nr * slot->color.r * color->r, g = ng * slot->color.g * color->g,
          b = nb * slot->color.b * color->b;
    const bool premultiplied = texture->hasPremultipliedAlpha();
    if (premultiplied) r *= a, g *= a, b *= a;
    gale::BlendFunc blend = _blendFunc;
    switch (slot->data->blendMode) {
      case SP_BLEND_MODE_ADDITIVE:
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
    if (!_indices.empty() &&
        (texture != _batchTexture || blend != _batchBlend ||
         _vertices.size() + static_cast<size_t>(vertexCount) > kMaxBatchVertices))
      flush(renderer);
    _batchTexture = texture;
    _batchBlend = blend;
    const gale::Color4B c(toByte(r), toByte(g), toByte(b), toByte(a));
    const auto base = static_cast<unsigned short>(_vertices.size());
    for (int v = 0; v < vertexCount; ++v) {
      gale::V3F_C4B_T2F vertex;
      gale::Vec3 p(_world[static_cast<size_t>(v * 2)], _world[static_cast<size_t>(v * 2 + 1)], 0);
      transform.transformPoint(p, &vertex.vertices);
      vertex.colors = c;
      vertex.texCoords = {uvs[v * 2], uvs[v * 2 + 1]};
      _vertices.push_back(vertex);
    }
    for (int k = 0; k < indexCount; ++k)
      _indices.push_back(static_cast<unsigned short>(base + triangles[k]));
  }
  flush(renderer);
  if (_debugSlots || _debugBones) drawDebug(renderer, transform, flags);
}

void SkeletonRenderer::addLine(const gale::Mat4& transform, float x1, float y1, float x2, float y2,
                               float width, const gale::Color4B& color) {
  const float dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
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
      if (slot->attachment == nullptr || slot->attachment->type != SP_ATTACHMENT_REGION) continue;
      float w[8];
      spRegionAttachment_computeWorldVertices(
          static_cast<const spRegionAttachment*>(slot->attachment), slot->bone, w);
      for (int k = 0; k < 4; ++k)
        addLine(transform, w[k * 2], w[k * 2 + 1], w[(k * 2 + 2) % 8], w[(k * 2 + 3) % 8], 1, blue);
    }
  }
  if (_debugBones) {
    const gale::Color4B red(255, 0, 0, 255), green(0, 255, 0, 255);
    for (int i = 0; i < _skeleton->bonesCount; ++i) {
      const spBone* bone = _skeleton->bones[i];
      const float x = bone->data->length * bone->a + bone->worldX,
                  y = bone->data->length * bone->c + bone->worldY;
      addLine(transform, bone->worldX, bone->worldY, x, y, 2, red);
      addLine(transform, bone->worldX - 2, bone->worldY, bone->worldX + 2, bone->worldY, 4, green);
    }
  }
  if (_indices.empty()) return;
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
