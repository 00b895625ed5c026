#pragma once

// Setup data of a skeleton: bones, slots, skins with their attachments, events, IK, transform
// and path constraints and animations, as read from skeleton JSON (SkeletonJson.h) or binary
// data (SkeletonBinary.h). Immutable once read; many skeletons may share one.

struct spAtlasRegion;
struct spAnimation;
struct spSlot;
struct spBone;

struct spColor {
  float r = 1, g = 1, b = 1, a = 1;
};

enum spTransformMode {
  SP_TRANSFORMMODE_NORMAL,
  SP_TRANSFORMMODE_ONLYTRANSLATION,
  SP_TRANSFORMMODE_NOROTATIONORREFLECTION,
  SP_TRANSFORMMODE_NOSCALE,
  SP_TRANSFORMMODE_NOSCALEORREFLECTION
};

enum spBlendMode {
  SP_BLEND_MODE_NORMAL,
  SP_BLEND_MODE_ADDITIVE,
  SP_BLEND_MODE_MULTIPLY,
  SP_BLEND_MODE_SCREEN
};

struct spBoneData {
  int index = 0;
  char* name = nullptr;
  spBoneData* parent = nullptr;
  float length = 0;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  spTransformMode transformMode = SP_TRANSFORMMODE_NORMAL;
};

struct spSlotData {
  int index = 0;
  char* name = nullptr;
  spBoneData* boneData = nullptr;
  char* attachmentName = nullptr;
  spColor color;
  spColor* darkColor = nullptr;  // null unless the slot tints dark colours
  spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

enum spAttachmentType {
  SP_ATTACHMENT_REGION,
  SP_ATTACHMENT_BOUNDING_BOX,
  SP_ATTACHMENT_MESH,
  SP_ATTACHMENT_LINKED_MESH,
  SP_ATTACHMENT_PATH,
  SP_ATTACHMENT_POINT,
  SP_ATTACHMENT_CLIPPING
};

struct spAttachment {
  char* name = nullptr;
  spAttachmentType type = SP_ATTACHMENT_REGION;
  virtual ~spAttachment();
};

// Corner order of offset and uvs: bottom-left, top-left, top-right, bottom-right (x, y pairs).
struct spRegionAttachment : spAttachment {
  char* path = nullptr;
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
  spColor color;
  spAtlasRegion* region = nullptr;
  float offset[8] = {};
  float uvs[8] = {};
  ~spRegionAttachment() override;
};

// Vertices of a mesh or bounding box: `vertices` holds x, y pairs when `bones` is null, else per
// vertex its bone count and, per bone, the bone index then x, y and weight (bones holds the same
// bone counts and indices). worldVerticesLength = 2 * number of vertices.
struct spVertexAttachment : spAttachment {
  int bonesCount = 0;
  int* bones = nullptr;
  int verticesCount = 0;
  float* vertices = nullptr;
  int worldVerticesLength = 0;
  ~spVertexAttachment() override;
};

struct spBoundingBoxAttachment : spVertexAttachment {};

struct spMeshAttachment : spVertexAttachment {
  char* path = nullptr;
  spAtlasRegion* region = nullptr;
  float* regionUVs = nullptr;  // worldVerticesLength values, in the region's own space
  float* uvs = nullptr;        // the same in the page's space
  int trianglesCount = 0;
  unsigned short* triangles = nullptr;
  spColor color;
  int hullLength = 0;
  float width = 0, height = 0;
  spMeshAttachment* parentMesh = nullptr;  // a linked mesh shares its parent's geometry
  int inheritDeform = 0;                   // deform keys of the parent apply to it
  ~spMeshAttachment() override;
};

// A curve of cubic Bezier segments: per knot its in-handle, the knot and its out-handle.
// `lengths` holds the length at the end of each segment (vertex count / 3 values).
struct spPathAttachment : spVertexAttachment {
  int lengthsCount = 0;
  float* lengths = nullptr;
  int closed = 0;
  int constantSpeed = 1;
  ~spPathAttachment() override;
};

struct spPointAttachment : spAttachment {
  float x = 0, y = 0, rotation = 0;
};

// Clips everything drawn after its slot, up to and including `endSlot`, to its polygon.
struct spClippingAttachment : spVertexAttachment {
  spSlotData* endSlot = nullptr;
};

void spRegionAttachment_updateOffset(spRegionAttachment* self);
void spRegionAttachment_setUVs(spRegionAttachment* self, spAtlasRegion* region);
// 8 values (four corners) in skeleton space.
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone,
                                             float* worldVertices);
void spMeshAttachment_updateUVs(spMeshAttachment* self);
// worldVerticesLength values in skeleton space, the slot's deform applied.
void spVertexAttachment_computeWorldVertices(const spVertexAttachment* self, const spSlot* slot,
                                             float* worldVertices);
// The point in skeleton space and its direction there, in degrees.
void spPointAttachment_computeWorldPosition(const spPointAttachment* self, const spBone* bone,
                                            float* x, float* y);
float spPointAttachment_computeWorldRotation(const spPointAttachment* self, const spBone* bone);
// True for the attachment kinds that hold vertices (meshes, boxes, paths, clipping polygons).
bool spAttachment_hasVertices(const spAttachment* attachment);
// True when deform keys made for `other` apply to this attachment.
bool spVertexAttachment_applyDeform(const spVertexAttachment* self, const spAttachment* other);

struct spSkinEntry {
  int slotIndex;
  char* name;
  spAttachment* attachment;
  spSkinEntry* next;
};

struct spSkin {
  char* name = nullptr;
  spSkinEntry* entries = nullptr;
};

spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* self);
// The skin owns the attachment from then on.
void spSkin_addAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name);

struct spEventData {
  char* name = nullptr;
  int intValue = 0;
  float floatValue = 0;
  char* stringValue = nullptr;
};

struct spIkConstraintData {
  char* name = nullptr;
  int order = 0;
  int bonesCount = 0;
  spBoneData** bones = nullptr;  // one or two bones, parent first
  spBoneData* target = nullptr;
  int bendDirection = 1;
  float mix = 1;
  int reportedProblems = 0;  // the spIkProblem kinds already logged for this constraint
};

// Moves, turns, scales and shears bones toward a target bone, by the four mixes.
struct spTransformConstraintData {
  char* name = nullptr;
  int order = 0;
  int bonesCount = 0;
  spBoneData** bones = nullptr;
  spBoneData* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0,
        offsetShearY = 0;
  int relative = 0;
  int local = 0;
};

enum spPositionMode { SP_POSITION_MODE_FIXED, SP_POSITION_MODE_PERCENT };
enum spSpacingMode { SP_SPACING_MODE_LENGTH, SP_SPACING_MODE_FIXED, SP_SPACING_MODE_PERCENT };
enum spRotateMode { SP_ROTATE_MODE_TANGENT, SP_ROTATE_MODE_CHAIN, SP_ROTATE_MODE_CHAIN_SCALE };

// Places a chain of bones along the path attachment of the target slot.
struct spPathConstraintData {
  char* name = nullptr;
  int order = 0;
  int bonesCount = 0;
  spBoneData** bones = nullptr;
  spSlotData* target = nullptr;
  spPositionMode positionMode = SP_POSITION_MODE_PERCENT;
  spSpacingMode spacingMode = SP_SPACING_MODE_LENGTH;
  spRotateMode rotateMode = SP_ROTATE_MODE_TANGENT;
  float offsetRotation = 0;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct spSkeletonData {
  char* version = nullptr;
  char* hash = nullptr;
  float width = 0, height = 0;
  int bonesCount = 0;
  spBoneData** bones = nullptr;  // parents before children
  int slotsCount = 0;
  spSlotData** slots = nullptr;
  int skinsCount = 0;
  spSkin** skins = nullptr;
  spSkin* defaultSkin = nullptr;
  int eventsCount = 0;
  spEventData** events = nullptr;
  int animationsCount = 0;
  spAnimation** animations = nullptr;
  int ikConstraintsCount = 0;
  spIkConstraintData** ikConstraints = nullptr;
  int transformConstraintsCount = 0;
  spTransformConstraintData** transformConstraints = nullptr;
  int pathConstraintsCount = 0;
  spPathConstraintData** pathConstraints = nullptr;
};

void spSkeletonData_dispose(spSkeletonData* self);
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name);
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name);
int spSkeletonData_findIkConstraintIndex(const spSkeletonData* self, const char* name);
int spSkeletonData_findTransformConstraintIndex(const spSkeletonData* self, const char* name);
int spSkeletonData_findPathConstraintIndex(const spSkeletonData* self, const char* name);
