/*
 * Turns the bytes of a binary skeleton into an spSkeletonData. Input is a cursor that checks each
 * read against the end of the bytes, and Reader walks it once from front to back, so the order of
 * the read calls is the file format itself. Sections come in dependency order: bones, slots,
 * constraints, skins, events, then animations, whose indices point into the earlier ones. New
 * objects are hung on the data before their fields are filled, so when fail() throws, the entry
 * function can dispose the partial result and report the message.
 */
#include "kits/spine/SkeletonBinary.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "kits/spine/Animation.h"
#include "kits/spine/SkeletonReading.h"
#include "kits/spine/Strings.h"

namespace {

using namespace spine_reading;

// Big-endian numbers, variable-length integers and strings, each checked against the end.
class Input {
 public:
  // Keeps pointers into the caller's bytes and copies nothing, so the bytes must outlive the
  // Input.
  Input(const unsigned char* bytes, size_t length) : _at(bytes), _end(bytes + length) {}

  size_t remaining() const { return static_cast<size_t>(_end - _at); }
  bool atEnd() const { return _at == _end; }

  unsigned char byte() {
    need(1);
    return *_at++;
  }
  signed char sbyte() { return static_cast<signed char>(byte()); }
  bool boolean() { return byte() != 0; }
  // The result is unsigned, 0 to 65535: the bytes 01 02 give 258, and FF FF gives 65535 rather
  // than -1.
  int shortValue() {
    need(2);
    const int value = (_at[0] << 8) | _at[1];
    _at += 2;
    return value;
  }
  uint32_t int32() {
    need(4);
    const uint32_t value = (static_cast<uint32_t>(_at[0]) << 24) |
                           (static_cast<uint32_t>(_at[1]) << 16) |
                           (static_cast<uint32_t>(_at[2]) << 8) | static_cast<uint32_t>(_at[3]);
    _at += 4;
    return value;
  }
  float number() {
    const uint32_t bits = int32();
    float value;
    // Copies the bit pattern instead of converting the integer, so 3F 80 00 00 becomes 1.0. NaN
    // and infinity pass through here; judging the value is left to the caller.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Seven bits a byte, least significant group first, at most five bytes.
  uint32_t varintBits() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const unsigned char b = byte();
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
  // As a 32-bit two's-complement value.
  int32_t varint() { return static_cast<int32_t>(varintBits()); }
  // Zigzag form: the lowest bit carries the sign, which keeps small negative numbers short. 1
  // gives -1, 4 gives 2, and 3 gives 1 ^ 0xFFFFFFFF, which is -2. Event integers use this form
  // while the other integers use varint(), and mixing them up would misread the value without any
  // error.
  int32_t signedVarint() {
    const uint32_t u = varintBits();
    return static_cast<int32_t>((u >> 1) ^ (0U - (u & 1)));
  }
  // A count of items each at least `minBytes` long: never more than the bytes left allow.
  int count(size_t minBytes, const char* what) {
    const int32_t n = varint();
    // Checked before callers size arrays or loop by it: with 10 bytes left and items of at least 4
    // bytes, a count of 3 fails and 2 passes. `minBytes` is a lower bound on the item's size, so
    // it must never be set higher than the shortest legal item. Zero is accepted.
    if (n < 0 || static_cast<size_t>(n) > remaining() / minBytes)
      fail(std::string(what) + " count out of range");
    return n;
  }
  // Callers use the result directly as an array subscript or cast it to an enum, so `count` must
  // be the exact number of valid values.
  int index(int count, const char* what) { return checkIndex(varint(), count, what); }
  // Null (length 0), else length - 1 bytes of UTF-8.
  bool string(std::string& out) {
    const int32_t n = varint();
    if (n == 0) return false;
    if (n < 0 || static_cast<size_t>(n - 1) > remaining()) fail("string length out of range");
    out.assign(reinterpret_cast<const char*>(_at), static_cast<size_t>(n - 1));
    _at += n - 1;
    return true;
  }
  std::string requiredString(const char* what) {
    std::string s;
    // Only null is refused; an empty name passes.
    if (!string(s)) fail(std::string(what) + " without a name");
    return s;
  }
  spColor color() {
    spColor c;
    // The comma operator runs left to right, so the bytes are taken as red, green, blue, alpha. A
    // byte of 255 gives 1 and 128 gives about 0.502.
    c.r = byte() / 255.0f, c.g = byte() / 255.0f, c.b = byte() / 255.0f, c.a = byte() / 255.0f;
    return c;
  }

 private:
  // Called before the bytes are touched. fail() does not return, so the reads that follow may rely
  // on `n` bytes being there.
  void need(size_t n) {
    if (remaining() < n) fail("the data ends early");
  }
  const unsigned char* _at;
  const unsigned char* _end;
};

// "3.6.x" names printable; anything else is shown with its odd bytes replaced.
std::string printable(const std::string& text) {
  // The text comes from the file and goes into an error message, so its length is bounded too.
  // Each byte of a multi-byte UTF-8 character becomes its own question mark.
  std::string out = text.substr(0, 32);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return out;
}

// Holds what one pass over the bytes needs: the target data, the shared cursor, the nonessential
// flag, the key budget and the linked meshes still waiting for their parents. An instance serves
// for a single read().
class Reader {
 public:
  Reader(spSkeletonBinary* binary, spSkeletonData* data, Input& in)
      : _binary(binary), _data(data), _in(in) {}

  void read() {
    std::string hash, version;
    const bool hasHash = _in.string(hash);
    const bool hasVersion = _in.string(version);
    // The first four characters must match, the second dot included, so text that stops before
    // that dot is refused. The test comes before the rest is read because the layout that follows
    // is that of this format.
    if (!hasVersion || version.compare(0, 4, "3.6.") != 0)
      fail("skeleton data version " + (hasVersion ? printable(version) : "(none)") +
           " is not supported");
    _data->hash = hasHash ? spDupString(hash.c_str()) : nullptr;
    _data->version = spDupString(version.c_str());
    _data->width = _in.number();
    _data->height = _in.number();
    // From here on the flag decides whether extra fields are present in bones and in several
    // attachment kinds. Those fields have to be consumed even where their values are dropped, or
    // the next read would start at the wrong byte.
    _nonessential = _in.boolean();
    if (_nonessential) {
      _in.number();  // frames per second of the editor
      std::string images;
      _in.string(images);
    }
    readBones();
    readSlots();
    readIk();
    readTransformConstraints();
    readPathConstraints();
    readSkins();
    // Waits until the skins are complete, because a linked mesh may name a parent that is read
    // after it or in a later skin. It comes before the animations, whose deform timelines need the
    // vertex data of the meshes.
    resolveLinkedMeshes(_data, _links);
    readEvents();
    readAnimations();
    // Leftover bytes mean that the reading lost step with the layout somewhere, so the result is
    // refused although each single read succeeded.
    if (!_in.atEnd()) fail("bytes after the last animation");
  }

 private:
  float scale() const { return _binary->scale; }

  void readBones() {
    const int n = _in.count(1, "bone");
    std::vector<spBoneData*> list;
    for (int i = 0; i < n; ++i) {
      auto* bone = new spBoneData();
      list.push_back(bone);
      // The list is stored again after each bone, before its fields are read. This lets disposal
      // reach the bone if a later read fails, and lets the parent lookup below find the earlier
      // bones in _data. The other sections follow the same pattern.
      replace(_data->bones, _data->bonesCount, list);
      bone->index = i;
      bone->name = spDupString(_in.requiredString("a bone").c_str());
      // Parents come before their children.
      if (i > 0) bone->parent = _data->bones[_in.index(i, "parent bone")];
      bone->rotation = _in.number();
      // Positions and lengths take the loader's scale; rotation, scale and shear are free of units
      // and stay as read.
      bone->x = _in.number() * scale();
      bone->y = _in.number() * scale();
      bone->scaleX = _in.number();
      bone->scaleY = _in.number();
      bone->shearX = _in.number();
      bone->shearY = _in.number();
      bone->length = _in.number() * scale();
      checkSetupValues(bone);
      bone->transformMode = static_cast<spTransformMode>(_in.index(5, "transform mode"));
      if (_nonessential) _in.int32();  // the editor's colour
    }
    // count() accepts zero, so a skeleton without bones has to be refused here.
    if (n == 0) fail("no bones");
  }

  void readSlots() {
    const int n = _in.count(1, "slot");
    std::vector<spSlotData*> list;
    for (int i = 0; i < n; ++i) {
      auto* slot = new spSlotData();
      list.push_back(slot);
      replace(_data->slots, _data->slotsCount, list);
      slot->index = i;
      slot->name = spDupString(_in.requiredString("a slot").c_str());
      slot->boneData = _data->bones[_in.index(_data->bonesCount, "slot bone")];
      slot->color = _in.color();
      const uint32_t dark = _in.int32();
      // All bits set stands for no dark colour. Otherwise the top byte is ignored: 0x00FF8000
      // gives red 1, green about 0.502 and blue 0.
      if (dark != 0xFFFFFFFFu) {
        // Pad, red, green, blue.
        slot->darkColor = new spColor{((dark >> 16) & 0xFF) / 255.0f, ((dark >> 8) & 0xFF) / 255.0f,
                                      (dark & 0xFF) / 255.0f, 1};
      }
      std::string attachment;
      // Without a name in the file the slot has no attachment in the setup pose.
      if (_in.string(attachment)) slot->attachmentName = spDupString(attachment.c_str());
      slot->blendMode = static_cast<spBlendMode>(_in.index(4, "blend mode"));
    }
  }

  // Returns a new array for the constraint to keep and writes its length to `count`. The entries
  // point at bones that _data owns. An empty list is refused.
  spBoneData** constraintBones(int& count) {
    count = _in.count(1, "constraint bone");
    if (count == 0) fail("a constraint without bones");
    std::vector<spBoneData*> bones;
    for (int i = 0; i < count; ++i)
      bones.push_back(_data->bones[_in.index(_data->bonesCount, "constraint bone")]);
    return copyArray(bones);
  }

  int order() { return checkIndex(_in.varint(), INT32_MAX, "constraint order"); }

  void readIk() {
    const int n = _in.count(1, "IK constraint");
    std::vector<spIkConstraintData*> list;
    for (int i = 0; i < n; ++i) {
      auto* ik = new spIkConstraintData();
      list.push_back(ik);
      replace(_data->ikConstraints, _data->ikConstraintsCount, list);
      ik->name = spDupString(_in.requiredString("an IK constraint").c_str());
      ik->order = order();
      ik->bones = constraintBones(ik->bonesCount);
      checkIkBones(ik);
      ik->target = _data->bones[_in.index(_data->bonesCount, "IK target")];
      ik->mix = _in.number();
      // Only the sign counts, and zero falls on the negative side: 0 and 0xFF both give -1. The IK
      // timeline applies the same rule to its keys.
      ik->bendDirection = _in.sbyte() > 0 ? 1 : -1;
      checkSetupValues(ik);
    }
  }

  void readTransformConstraints() {
    const int n = _in.count(1, "transform constraint");
    std::vector<spTransformConstraintData*> list;
    for (int i = 0; i < n; ++i) {
      auto* d = new spTransformConstraintData();
      list.push_back(d);
      replace(_data->transformConstraints, _data->transformConstraintsCount, list);
      d->name = spDupString(_in.requiredString("a transform constraint").c_str());
      d->order = order();
      d->bones = constraintBones(d->bonesCount);
      d->target = _data->bones[_in.index(_data->bonesCount, "transform target")];
      d->local = _in.boolean() ? 1 : 0;
      d->relative = _in.boolean() ? 1 : 0;
      d->offsetRotation = _in.number();
      d->offsetX = _in.number() * scale();
      d->offsetY = _in.number() * scale();
      d->offsetScaleX = _in.number();
      d->offsetScaleY = _in.number();
      d->offsetShearY = _in.number();
      d->rotateMix = _in.number();
      d->translateMix = _in.number();
      d->scaleMix = _in.number();
      d->shearMix = _in.number();
      checkSetupValues(d);
    }
  }

  void readPathConstraints() {
    const int n = _in.count(1, "path constraint");
    std::vector<spPathConstraintData*> list;
    for (int i = 0; i < n; ++i) {
      auto* d = new spPathConstraintData();
      list.push_back(d);
      replace(_data->pathConstraints, _data->pathConstraintsCount, list);
      d->name = spDupString(_in.requiredString("a path constraint").c_str());
      d->order = order();
      d->bones = constraintBones(d->bonesCount);
      d->target = _data->slots[_in.index(_data->slotsCount, "path target slot")];
      d->positionMode = static_cast<spPositionMode>(_in.index(2, "position mode"));
      d->spacingMode = static_cast<spSpacingMode>(_in.index(3, "spacing mode"));
      d->rotateMode = static_cast<spRotateMode>(_in.index(3, "rotate mode"));
      d->offsetRotation = _in.number();
      // The scale helpers look at the constraint `d`, so its modes are stored before they are
      // called. The position and spacing timelines use the same helpers, which keeps their keys in
      // the same units as these setup values.
      d->position = _in.number() * pathPositionScale(d, scale());
      d->spacing = _in.number() * pathSpacingScale(d, scale());
      d->rotateMix = _in.number();
      d->translateMix = _in.number();
      checkSetupValues(d);
    }
  }

  void readSkins() {
    std::vector<spSkin*> list;
    // The default skin: no name, no count; an empty one means there is none.
    {
      // The skin is held by a smart pointer because it joins _data only if it turns out to have
      // slots. An empty one is disposed at the end of the block, as is one whose reading fails.
      std::unique_ptr<spSkin, void (*)(spSkin*)> skin(spSkin_create("default"), spSkin_dispose);
      if (readSkinBody(skin.get())) {
        _data->defaultSkin = skin.get();
        list.push_back(skin.release());
        replace(_data->skins, _data->skinsCount, list);
      }
    }
    const int n = _in.count(1, "skin");
    for (int i = 0; i < n; ++i) {
      spSkin* skin = spSkin_create(_in.requiredString("a skin").c_str());
      // Named skins follow the default one. Deform timelines address skins by their place in this
      // list, so index 0 is the default skin if there is one and the first named skin otherwise.
      list.push_back(skin);
      replace(_data->skins, _data->skinsCount, list);
      readSkinBody(skin);
    }
  }

  // False when the body lists no slot.
  bool readSkinBody(spSkin* skin) {
    const int slots = _in.count(2, "skin slot");
    for (int s = 0; s < slots; ++s) {
      const int slotIndex = _in.index(_data->slotsCount, "skin slot");
      const int attachments = _in.count(2, "attachment");
      for (int a = 0; a < attachments; ++a) {
        const std::string key = _in.requiredString("an attachment key");
        spAttachment* attachment = readAttachment(slotIndex, key);
        // Null means that the atlas lacks the region. The attachment's bytes have been consumed by
        // then, so the loop goes on with the next one.
        if (attachment != nullptr) spSkin_addAttachment(skin, slotIndex, key.c_str(), attachment);
      }
    }
    return slots > 0;
  }

  // Reads the region's path; the region itself when the atlas has it (else the attachment
  // is left out, as in the JSON reader).
  spAtlasRegion* region(const std::string& path, bool& missing) {
    spAtlasRegion* r = findRegion(_binary->atlas, path.c_str());
    // With no atlas at all nothing counts as missing: the attachment is kept, but without a
    // region.
    missing = _binary->atlas != nullptr && r == nullptr;
    return r;
  }

  spAttachment* readAttachment(int slotIndex, const std::string& key) {
    // Name and path fall back in steps, as string() leaves its argument alone on null. For the key
    // "head" with neither stored, the name is "head" and so is the path; with a stored name "face"
    // and no path, the path is "face".
    std::string name = key;
    _in.string(name);
    const int type = _in.byte();
    switch (type) {
      case SP_ATTACHMENT_REGION: {
        std::string path = name;
        _in.string(path);
        // Attachments stay in a smart pointer while their fields are read, so a failure part way
        // frees them. release() hands the finished one to the caller, which adds it to the skin.
        auto r = std::make_unique<spRegionAttachment>();
        r->name = spDupString(name.c_str());
        r->type = SP_ATTACHMENT_REGION;
        r->path = spDupString(path.c_str());
        r->rotation = _in.number();
        r->x = _in.number() * scale();
        r->y = _in.number() * scale();
        r->scaleX = _in.number();
        r->scaleY = _in.number();
        r->width = _in.number() * scale();
        r->height = _in.number() * scale();
        r->color = _in.color();
        checkSetupValues(r.get(), scale());
        bool missing;
        r->region = region(path, missing);
        // Comes after the last field has been read: leaving earlier would put the cursor in the
        // middle of this attachment.
        if (missing) return nullptr;
        if (r->region != nullptr) spRegionAttachment_setUVs(r.get(), r->region);
        spRegionAttachment_updateOffset(r.get());
        return r.release();
      }
      case SP_ATTACHMENT_BOUNDING_BOX: {
        auto box = std::make_unique<spBoundingBoxAttachment>();
        box->name = spDupString(name.c_str());
        box->type = SP_ATTACHMENT_BOUNDING_BOX;
        readVertices(box.get(), _in.count(1, "vertex"));
        if (_nonessential) _in.int32();
        return box.release();
      }
      case SP_ATTACHMENT_MESH: {
        std::string path = name;
        _in.string(path);
        auto mesh = std::make_unique<spMeshAttachment>();
        mesh->name = spDupString(name.c_str());
        mesh->type = SP_ATTACHMENT_MESH;
        mesh->path = spDupString(path.c_str());
        mesh->color = _in.color();
        // A vertex takes at least 8 bytes here, the two floats of its texture coordinates. The
        // positions come later, after the triangles, and reuse this same count.
        const int vertices = _in.count(8, "mesh vertex");
        std::vector<float> uvs(static_cast<size_t>(vertices) * 2);
        for (float& uv : uvs) uv = _in.number();
        const int triangleCount = _in.count(2, "mesh triangle index");
        std::vector<long long> triangles(static_cast<size_t>(triangleCount));
        for (long long& t : triangles) t = _in.shortValue();
        readVertices(mesh.get(), vertices);
        const long long hull = _in.varint();
        if (_nonessential) {
          const int edges = _in.count(2, "mesh edge");
          // Edge indices are not kept, but their two bytes each must be passed over to reach the
          // width.
          for (int e = 0; e < edges; ++e) _in.shortValue();
          mesh->width = _in.number() * scale();
          mesh->height = _in.number() * scale();
          checkSetupValues(mesh.get(), scale());
        }
        bool missing;
        mesh->region = region(path, missing);
        finishMesh(mesh.get(), uvs, triangles, hull);
        // The missing region is looked at only after finishMesh(), so a mesh about to be dropped
        // goes through the same steps as one that is kept.
        return missing ? nullptr : mesh.release();
      }
      case SP_ATTACHMENT_LINKED_MESH: {
        std::string path = name, skin, parent;
        _in.string(path);
        auto mesh = std::make_unique<spMeshAttachment>();
        mesh->name = spDupString(name.c_str());
        mesh->type = SP_ATTACHMENT_LINKED_MESH;
        mesh->path = spDupString(path.c_str());
        mesh->color = _in.color();
        const bool namedSkin = _in.string(skin);
        if (!_in.string(parent)) fail("linked mesh without a parent: " + name);
        mesh->inheritDeform = _in.boolean() ? 1 : 0;
        if (_nonessential) {
          mesh->width = _in.number() * scale();
          mesh->height = _in.number() * scale();
          checkSetupValues(mesh.get(), scale());
        }
        bool missing;
        mesh->region = region(path, missing);
        // A mesh that is dropped must not get into _links, since the entry would point at freed
        // memory.
        if (missing) return nullptr;
        // The entry borrows the mesh, which the skin will own. The second value is true when no
        // skin was named, which is kept apart from a skin whose name is empty.
        _links.push_back({mesh.get(), !namedSkin, skin, slotIndex, parent});
        return mesh.release();
      }
      case SP_ATTACHMENT_PATH: {
        auto p = std::make_unique<spPathAttachment>();
        p->name = spDupString(name.c_str());
        p->type = SP_ATTACHMENT_PATH;
        p->closed = _in.boolean() ? 1 : 0;
        p->constantSpeed = _in.boolean() ? 1 : 0;
        const int vertices = _in.count(1, "path vertex");
        readVertices(p.get(), vertices);
        // The number of lengths is not stored but follows from the vertex count: 12 vertices give
        // 4 lengths, which take 16 bytes.
        std::vector<float> lengths(static_cast<size_t>(vertices / 3));
        if (lengths.size() * 4 > _in.remaining()) fail("the data ends early");
        for (float& l : lengths) l = _in.number() * scale();
        checkPath(p.get(), lengths);
        p->lengths = copyArray(lengths);
        p->lengthsCount = static_cast<int>(lengths.size());
        if (_nonessential) _in.int32();
        return p.release();
      }
      case SP_ATTACHMENT_POINT: {
        auto p = std::make_unique<spPointAttachment>();
        p->name = spDupString(name.c_str());
        p->type = SP_ATTACHMENT_POINT;
        p->rotation = _in.number();
        p->x = _in.number() * scale();
        p->y = _in.number() * scale();
        checkSetupValues(p.get());
        if (_nonessential) _in.int32();
        return p.release();
      }
      case SP_ATTACHMENT_CLIPPING: {
        auto clip = std::make_unique<spClippingAttachment>();
        clip->name = spDupString(name.c_str());
        clip->type = SP_ATTACHMENT_CLIPPING;
        const int32_t end = _in.varint();
        // A bad end slot does not end the load as other bad indices do: it is reported and reading
        // continues, with endSlot not assigned here.
        if (end >= 0 && end < _data->slotsCount)
          clip->endSlot = _data->slots[end];
        else
          reportMissingEndSlot(clip.get(), std::to_string(end).c_str());
        readVertices(clip.get(), _in.count(1, "clipping vertex"));
        checkClipping(clip.get());
        if (_nonessential) _in.int32();
        return clip.release();
      }
      default:
        // The size of an unknown attachment cannot be known, so there is no way to skip it. The
        // function also relies on fail() not returning, as no value is returned on this path.
        fail("unknown attachment type " + std::to_string(type) + ": " + name);
    }
  }

  void readVertices(spVertexAttachment* attachment, int vertexCount) {
    // Two floats a vertex, x and y, in either form below. It is the length of the computed
    // positions, not of the stored arrays.
    attachment->worldVerticesLength = vertexCount * 2;
    if (!_in.boolean()) {
      // Some callers count vertices at one byte each, so the real size of 8 bytes is checked here
      // before the array is allocated.
      if (static_cast<size_t>(vertexCount) > _in.remaining() / 8) fail("the data ends early");
      std::vector<float> values(static_cast<size_t>(vertexCount) * 2);
      for (float& v : values) v = _in.number() * scale();
      attachment->vertices = copyArray(values);
      attachment->verticesCount = static_cast<int>(values.size());
      checkVertexValues(attachment);
      return;
    }
    std::vector<int> bones;
    std::vector<float> weights;
    for (int v = 0; v < vertexCount; ++v) {
      // Weighted form: `bones` gets the number of bones and then their indices, and `weights` gets
      // x, y and weight for each. A vertex tied to 2 bones adds 3 ints and 6 floats. One bone
      // takes at least 13 bytes in the file, a one-byte index and three floats. Only x and y are
      // lengths, so the weight is not scaled.
      const int n = _in.count(13, "vertex bone");
      bones.push_back(n);
      for (int k = 0; k < n; ++k) {
        bones.push_back(_in.index(_data->bonesCount, "mesh bone"));
        weights.push_back(_in.number() * scale());
        weights.push_back(_in.number() * scale());
        weights.push_back(_in.number());
      }
    }
    attachment->bones = copyArray(bones);
    attachment->bonesCount = static_cast<int>(bones.size());
    attachment->vertices = copyArray(weights);
    attachment->verticesCount = static_cast<int>(weights.size());
    checkVertexValues(attachment);
  }

  void readEvents() {
    const int n = _in.count(1, "event");
    std::vector<spEventData*> list;
    for (int i = 0; i < n; ++i) {
      auto* e = new spEventData();
      list.push_back(e);
      replace(_data->events, _data->eventsCount, list);
      e->name = spDupString(_in.requiredString("an event").c_str());
      e->intValue = _in.signedVarint();
      e->floatValue = _in.number();
      checkSetupValues(e);
      std::string text;
      // No string reads as an empty one, as in JSON.
      _in.string(text);
      // The event data gets its own copy; event frames without a string of their own copy it
      // again.
      e->stringValue = spDupString(text.c_str());
    }
  }

  void readAnimations() {
    const int n = _in.count(1, "animation");
    std::vector<spAnimation*> list;
    for (int i = 0; i < n; ++i) {
      auto* animation = new spAnimation();
      list.push_back(animation);
      replace(_data->animations, _data->animationsCount, list);
      animation->name = spDupString(_in.requiredString("an animation").c_str());
      readAnimation(animation);
    }
  }

  // Types 0 and 1 are stored as they are and carry no further data, while type 2 is followed by
  // four control values that setBezier() turns into the curve.
  void readCurve(spTimeline* t, int frame, const spAnimation* animation) {
    const int type = _in.byte();
    if (type > 2) fail("unknown curve type " + std::to_string(type));
    if (type != 2) {
      t->curveTypes[frame] = static_cast<char>(type);
      return;
    }
    float control[4];
    for (float& c : control) c = _in.number();
    setBezier(t, frame, control, animation->name);
  }

  // A timeline of keyed values and curves; `fill` reads frame i's values.
  template <typename Fill>
  void readValues(spAnimation* animation, std::vector<spTimeline*>& timelines, spTimelineType type,
                  int index, Fill fill) {
    const int n = _in.count(4, "frame");
    spTimeline* t = spTimeline_create(type, n, spTimeline_valuesPerFrame(type), index);
    // The animation takes the timeline over before the frames are read, so that a failure inside
    // them does not leak it.
    addTimeline(animation, timelines, t);
    for (int i = 0; i < n; ++i) {
      t->frames[i] = _in.number();
      // Each frame owns a run of valuesPerFrame floats: with 5 values a frame, frame 2 starts at
      // offset 10. `fill` must consume the exact bytes of one frame and stay within that run.
      fill(t->values + i * t->valuesPerFrame);
      // A curve leads from one frame to the next, so the last frame has none in the file. Reading
      // one there would swallow the start of the next timeline.
      if (i < n - 1) readCurve(t, i, animation);
    }
    finishTimeline(_data, animation, t);
  }

  void readAnimation(spAnimation* animation) {
    std::vector<spTimeline*> timelines;
    const float s = scale();
    for (int n = _in.count(2, "slot timeline"), i = 0; i < n; ++i) {
      const int slot = _in.index(_data->slotsCount, "animation slot");
      for (int k = _in.count(2, "slot timeline"), j = 0; j < k; ++j) {
        const int type = _in.byte();
        if (type == 0) {
          const int frames = _in.count(5, "frame");
          spTimeline* t = spTimeline_create(SP_TIMELINE_ATTACHMENT, frames, 0, slot);
          // The parentheses set the pointers to null, so a frame without a name stays null and a
          // failure half way leaves no stray pointers. There is at least one element, even for
          // zero frames.
          t->attachmentNames = new char*[static_cast<size_t>(std::max(frames, 1))]();
          addTimeline(animation, timelines, t);
          for (int f = 0; f < frames; ++f) {
            t->frames[f] = _in.number();
            std::string attachment;
            if (_in.string(attachment)) t->attachmentNames[f] = spDupString(attachment.c_str());
          }
          finishTimeline(_data, animation, t);
        } else if (type == 1) {
          readValues(animation, timelines, SP_TIMELINE_COLOR, slot, [&](float* v) {
            const spColor c = _in.color();
            v[0] = c.r, v[1] = c.g, v[2] = c.b, v[3] = c.a;
          });
        } else if (type == 2) {
          readValues(animation, timelines, SP_TIMELINE_TWOCOLOR, slot, [&](float* v) {
            const spColor c = _in.color();
            v[0] = c.r, v[1] = c.g, v[2] = c.b, v[3] = c.a;
            _in.byte();  // pad
            // Seven values a frame: the light colour with alpha, then the dark one without it. The
            // byte order matches the dark colour of a slot.
            v[4] = _in.byte() / 255.0f, v[5] = _in.byte() / 255.0f, v[6] = _in.byte() / 255.0f;
          });
        } else {
          fail("unknown slot timeline type " + std::to_string(type));
        }
      }
    }
    for (int n = _in.count(2, "bone timeline"), i = 0; i < n; ++i) {
      const int bone = _in.index(_data->bonesCount, "animation bone");
      for (int k = _in.count(2, "bone timeline"), j = 0; j < k; ++j) {
        const int type = _in.byte();
        if (type > 3) fail("unknown bone timeline type " + std::to_string(type));
        // The byte is added to the first bone timeline type, so the four enumerators from
        // SP_TIMELINE_ROTATE on must stay consecutive and in the order of the file's numbers.
        const auto tt = static_cast<spTimelineType>(SP_TIMELINE_ROTATE + type);
        const float valueScale = tt == SP_TIMELINE_TRANSLATE ? s : 1;
        readValues(animation, timelines, tt, bone, [&](float* v) {
          v[0] = _in.number() * valueScale;
          // Rotation has one value a frame and the other three kinds have two. Only translation is
          // a distance, so only it is scaled.
          if (tt != SP_TIMELINE_ROTATE) v[1] = _in.number() * valueScale;
        });
      }
    }
    for (int n = _in.count(2, "IK timeline"), i = 0; i < n; ++i) {
      const int index = _in.index(_data->ikConstraintsCount, "animation IK constraint");
      readValues(animation, timelines, SP_TIMELINE_IKCONSTRAINT, index, [&](float* v) {
        v[0] = _in.number();
        v[1] = _in.sbyte() > 0 ? 1.0f : -1.0f;
      });
    }
    for (int n = _in.count(2, "transform timeline"), i = 0; i < n; ++i) {
      const int index =
          _in.index(_data->transformConstraintsCount, "animation transform constraint");
      readValues(animation, timelines, SP_TIMELINE_TRANSFORMCONSTRAINT, index, [&](float* v) {
        for (int k = 0; k < 4; ++k) v[k] = _in.number();
      });
    }
    for (int n = _in.count(2, "path timeline"), i = 0; i < n; ++i) {
      const int index = _in.index(_data->pathConstraintsCount, "animation path constraint");
      // The constraint itself is needed because the unit of its position and spacing keys depends
      // on its setup.
      const spPathConstraintData* d = _data->pathConstraints[index];
      for (int k = _in.count(2, "path timeline"), j = 0; j < k; ++j) {
        const int type = _in.byte();
        if (type == 0 || type == 1) {
          const float valueScale = type == 0 ? pathPositionScale(d, s) : pathSpacingScale(d, s);
          readValues(
              animation, timelines,
              type == 0 ? SP_TIMELINE_PATHCONSTRAINTPOSITION : SP_TIMELINE_PATHCONSTRAINTSPACING,
              index, [&](float* v) { v[0] = _in.number() * valueScale; });
        } else if (type == 2) {
          readValues(animation, timelines, SP_TIMELINE_PATHCONSTRAINTMIX, index, [&](float* v) {
            v[0] = _in.number();
            v[1] = _in.number();
          });
        } else {
          fail("unknown path timeline type " + std::to_string(type));
        }
      }
    }
    // These three sections stand in this order in the file. Each reads its own count, even when it
    // turns out to be empty.
    readDeformTimelines(animation, timelines);
    readDrawOrder(animation, timelines);
    readEventFrames(animation, timelines);
  }

  void readDeformTimelines(spAnimation* animation, std::vector<spTimeline*>& timelines) {
    for (int n = _in.count(2, "deform skin"), i = 0; i < n; ++i) {
      spSkin* skin = _data->skins[_in.index(_data->skinsCount, "deform skin")];
      for (int slots = _in.count(2, "deform slot"), j = 0; j < slots; ++j) {
        const int slot = _in.index(_data->slotsCount, "deform slot");
        for (int m = _in.count(2, "deform attachment"), a = 0; a < m; ++a) {
          const std::string key = _in.requiredString("a deform attachment");
          spAttachment* attachment = spSkin_getAttachment(skin, slot, key.c_str());
          // The cast below is right only for attachments with vertices, so anything else is
          // refused first.
          if (!spAttachment_hasVertices(attachment)) fail("deform attachment not found: " + key);
          auto* va = static_cast<spVertexAttachment*>(attachment);
          const int length = deformLength(va);
          const int frames = _in.count(5, "frame");
          // Charged before the arrays are made, because a frame can be tiny in the file and large
          // in memory: a frame without keyed values has a time and a one-byte count, whatever the
          // mesh's size. 10 frames of a deform of length 200 cost 2000; a length of 0 is charged
          // as 1.
          _budget.spend(static_cast<long long>(frames) * std::max(length, 1), "deform");
          spTimeline* t = spTimeline_create(SP_TIMELINE_DEFORM, frames, 0, slot);
          t->attachment = attachment;
          t->deformLength = length;
          t->deforms = new float*[static_cast<size_t>(std::max(frames, 1))]();
          addTimeline(animation, timelines, t);
          for (int f = 0; f < frames; ++f) {
            t->frames[f] = _in.number();
            // Counts single floats, not vertices. The start index is present only when the count
            // is above zero, so an unchanged frame goes to deformKey() with start 0 and no values.
            const int count = _in.count(4, "deform value");
            long long start = 0;
            std::vector<float> keyed;
            if (count > 0) {
              start = _in.varint();
              keyed.resize(static_cast<size_t>(count));
              for (float& v : keyed) v = _in.number() * scale();
            }
            t->deforms[f] = deformKey(va, length, start, keyed);
            if (f < frames - 1) readCurve(t, f, animation);
          }
          finishTimeline(_data, animation, t);
        }
      }
    }
  }

  void readDrawOrder(spAnimation* animation, std::vector<spTimeline*>& timelines) {
    const int frames = _in.count(5, "draw order frame");
    // An animation without draw order keys gets no such timeline at all; event frames are treated
    // alike.
    if (frames == 0) return;
    const int slots = _data->slotsCount;
    spTimeline* t = spTimeline_create(SP_TIMELINE_DRAWORDER, frames, 0, 0);
    t->drawOrders = new int*[static_cast<size_t>(frames)]();
    t->drawOrderLength = slots;
    addTimeline(animation, timelines, t);
    for (int f = 0; f < frames; ++f) {
      t->frames[f] = _in.number();
      const int offsets = _in.count(2, "draw order offset");
      // Only frames with offsets are charged, since the others get no array of their own.
      if (offsets > 0) _budget.spend(slots, "draw order");
      std::vector<std::pair<int, long long>> pairs;
      for (int o = 0; o < offsets; ++o) {
        const int slot = _in.index(slots, "draw order slot");
        pairs.emplace_back(slot, _in.varint());  // negative shifts arrive as two's complement
      }
      if (offsets > 0) t->drawOrders[f] = drawOrderFromOffsets(pairs, slots);  // else: setup
    }
    finishTimeline(_data, animation, t);
  }

  void readEventFrames(spAnimation* animation, std::vector<spTimeline*>& timelines) {
    const int frames = _in.count(8, "event frame");
    if (frames == 0) return;
    spTimeline* t = spTimeline_create(SP_TIMELINE_EVENT, frames, 0, 0);
    t->events = new spEvent*[static_cast<size_t>(frames)]();
    addTimeline(animation, timelines, t);
    for (int f = 0; f < frames; ++f) {
      t->frames[f] = _in.number();
      spEventData* data = _data->events[_in.index(_data->eventsCount, "event")];
      spEvent* event = spEvent_create(t->frames[f], data);
      // Stored in the timeline before the remaining fields are read, so the event is not lost if
      // one of them fails.
      t->events[f] = event;
      event->intValue = _in.signedVarint();
      event->floatValue = _in.number();
      std::string text;
      // The integer and the float are stored with each frame; only the string can fall back to the
      // event's default. It is copied then, so that each event has a string of its own. A flag
      // followed by null gives an empty string.
      if (_in.boolean()) {
        _in.string(text);
        event->stringValue = spDupString(text.c_str());
      } else {
        event->stringValue = spDupString(data->stringValue);
      }
    }
    finishTimeline(_data, animation, t);
  }

  spSkeletonBinary* _binary;
  spSkeletonData* _data;
  // A reference, so the timeline lambdas and the read methods move one and the same position.
  Input& _in;
  bool _nonessential = false;
  // One budget for the whole read, so many modest timelines add up just as one huge timeline does.
  KeyBudget _budget;
  std::vector<LinkedMesh> _links;
};

}  // namespace

// The atlas is borrowed: spSkeletonBinary_dispose() deletes the loader and makes no call to free
// the atlas. It may be null, as described at region().
spSkeletonBinary* spSkeletonBinary_create(spAtlas* atlas) {
  auto* self = new spSkeletonBinary();
  self->atlas = atlas;
  return self;
}

void spSkeletonBinary_dispose(spSkeletonBinary* self) { delete self; }

// On success the caller owns the result and `error` is empty. On failure the result is null and
// `error` holds the reason.
spSkeletonData* spSkeletonBinary_readSkeletonData(spSkeletonBinary* self,
                                                  const unsigned char* bytes, size_t length) {
  self->error.clear();
  auto* data = new spSkeletonData();
  // Null bytes are treated as length zero whatever `length` says, so the first read fails with an
  // ordinary error.
  Input in(bytes, bytes != nullptr ? length : 0);
  try {
    Reader(self, data, in).read();
  } catch (const LoadError& e) {
    self->error = e.message;
    // The data may be filled only in part here, which is why each section keeps its arrays and
    // counts current while it reads.
    spSkeletonData_dispose(data);
    return nullptr;
  }
  return data;
}

spSkeletonData* spSkeletonBinary_readSkeletonDataFile(spSkeletonBinary* self, const char* path) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const std::string full = files->fullPathForFilename(path != nullptr ? path : "");
  // `bytes` stays alive until the function returns, as the reader works on its memory directly. A
  // path that cannot be resolved gives empty data and so the same error as an unreadable file.
  const gale::Data bytes = full.empty() ? gale::Data() : files->getDataFromFile(full);
  if (bytes.isNull()) {
    self->error = "the file cannot be read";
    return nullptr;
  }
  return spSkeletonBinary_readSkeletonData(self, bytes.getBytes(),
                                           static_cast<size_t>(bytes.getSize()));
}
