#pragma once

// An engine node that draws a skeleton: region and mesh attachments in draw order as textured
// triangles, tinted by the skeleton's, the slot's and the node's colour (and the slot's dark
// colour where it has one), clipped by clipping attachments, with each slot's blend mode;
// optionally the slots' outlines and the bones over it. Skeleton data comes from a skeleton
// JSON or binary file and an atlas (files, or an atlas read elsewhere). A node without data
// draws nothing and its skeleton members do nothing, each saying so in one log line.
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/RefPtr.h"
#include "engine/math/Vec4.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "kits/spine/Atlas.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/SkeletonClipping.h"

namespace spine {

class SkeletonRenderer : public gale::Node {
 public:
  // Debug flags of drawDebug.
  enum DebugFlags : uint32_t { DEBUG_SLOTS = 1, DEBUG_BONES = 2 };

  static SkeletonRenderer* create();
  static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile,
                                          const std::string& atlasFile, float scale = 1);

  SkeletonRenderer();
  SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile,
                   float scale = 1);

  // Replace whatever the node held. The atlas form takes the atlas over.
  void initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                        float scale = 1);
  void initWithJsonFile(const std::string& skeletonDataFile, spAtlas* atlas, float scale = 1);
  void initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                          float scale = 1);
  // Makes the skeleton from the data in its setup pose with its world transforms.
  virtual void initialize();

  using gale::Node::draw;
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override;
  // Queues the outlines of the slots and the bones, as the debug switches ask.
  virtual void drawDebug(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags);

  bool hasSkeletonData() const { return _skeleton != nullptr; }
  spSkeleton* getSkeleton() const { return requireData("getSkeleton") ? _skeleton : nullptr; }
  spAtlas* getAtlas() const { return _atlas; }

  // A scale that is not a finite number is refused with a log line.
  void setTimeScale(float scale);
  float getTimeScale() const { return _timeScale; }
  void setDebugSlotsEnabled(bool enabled) { _debugSlots = enabled; }
  bool getDebugSlotsEnabled() const { return _debugSlots; }
  void setDebugBonesEnabled(bool enabled) { _debugBones = enabled; }
  bool getDebugBonesEnabled() const { return _debugBones; }

  void updateWorldTransform();
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();
  spBone* findBone(const std::string& boneName) const;
  spSlot* findSlot(const std::string& slotName) const;
  // False when the skeleton has no skin of that name (an empty name is a name too).
  bool setSkin(const char* skinName);
  spAttachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
  // The name is looked up as given (an empty text included); null clears the slot.
  bool setAttachment(const std::string& slotName, const char* attachmentName);

  const gale::BlendFunc& getBlendFunc() const { return _blendFunc; }
  void setBlendFunc(const gale::BlendFunc& blendFunc) { _blendFunc = blendFunc; }

 protected:
  ~SkeletonRenderer() override;
  // True with data; else logs "Spine: <member>: the node has no skeleton data".
  bool requireData(const char* member) const;
  // While true (animation events being delivered), the data may not be replaced.
  virtual bool isDeliveringEvents() const { return false; }
  // False, with a log line, while the data may not be replaced.
  bool mayReplaceData(const char* member) const;
  void clearData();

  spSkeleton* _skeleton = nullptr;
  spSkeletonData* _skeletonData = nullptr;
  spAtlas* _atlas = nullptr;
  float _timeScale = 1;

 private:
  void flush(gale::Renderer* renderer);
  // A program state of the two-colour program with `dark` (null when it cannot be built).
  gale::GLProgramState* twoColorState(const spColor& dark, bool premultiplied);
  void addLine(const gale::Mat4& transform, float x1, float y1, float x2, float y2, float width,
               const gale::Color4B& color);

  bool _debugSlots = false;
  bool _debugBones = false;
  gale::BlendFunc _blendFunc = gale::BlendFunc::ALPHA_PREMULTIPLIED;
  // The batch under way: triangles of one texture and blend function.
  std::vector<gale::V3F_C4B_T2F> _vertices;
  std::vector<unsigned short> _indices;
  std::vector<float> _world;
  gale::Texture2D* _batchTexture = nullptr;
  gale::BlendFunc _batchBlend;
  gale::GLProgramState* _batchState = nullptr;
  SkeletonClipping _clipping;
  // Two-colour program states, the first _twoColorUsed in use this frame, with their values.
  std::vector<gale::RefPtr<gale::GLProgramState>> _twoColorStates;
  std::vector<gale::Vec4> _twoColorValues;
  size_t _twoColorUsed = 0;
  gale::TrianglesCommand _command;
};

}  // namespace spine
