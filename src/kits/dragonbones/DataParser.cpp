/*
 * Turns DragonBones JSON, either a skeleton or a texture atlas, into pooled data objects.
 * `parseDragonBonesData` checks the version and hands the document to SkeletonReader, which reads
 * an armature's bones, slots, IK constraints, skins, animations and default actions in that order,
 * because later parts look up earlier ones by name. Small JSON helpers replace absent or mistyped
 * values with defaults, so a bad entry is usually logged and then skipped or defaulted while the
 * rest of the file is still read. The reader's `_fileBones` and `_firstSkin` belong to the
 * armature being read and are cleared after it.
 */
#include "kits/dragonbones/DataParser.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"

namespace dragonBones {

namespace {

using Json = rapidjson::Value;

// Versions read: 5.5, and the earlier layouts that its reader also takes.
const char* const kReadVersions[] = {"4.0", "4.5", "5.0", "5.5"};
constexpr unsigned int kDefaultFrameRate = 24;

// The quiet reader: a missing key, a wrong type or a non-finite number gives `fallback` without a
// trace. Use `field` where the caller has to report bad input.
float number(const Json& object, const char* key, float fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return fallback;
  const double value = it->value.GetDouble();
  return std::isfinite(value) ? static_cast<float>(value) : fallback;
}

// A number that, when present (not null), must be a finite number; anything else sets
// `malformed` and gives `fallback`.
float field(const Json& object, const char* key, float fallback, bool& malformed) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) return fallback;
  if (!it->value.IsNumber() || !std::isfinite(it->value.GetDouble())) {
    malformed = true;
    return fallback;
  }
  const double value = it->value.GetDouble();
  // The limit lies just under the largest float (about 3.4e38), so the cast below cannot overflow
  // to infinity.
  if (std::fabs(value) > 3.0e38) {
    malformed = true;
    return fallback;
  }
  return static_cast<float>(value);
}

// Goes through `number`, so fractions are cut toward zero (2.9 gives 2) and whole numbers above
// 16777216 may lose their last digits on the way through float.
int integer(const Json& object, const char* key, int fallback) {
  const float value = number(object, key, static_cast<float>(fallback));
  // Tested before the cast, since converting an out-of-range float to int is undefined. 2147483647
  // is not representable as a float and rounds up to 2147483648, so `>=` rejects the first value
  // that does not fit.
  if (value >= 2147483647.0f || value <= -2147483648.0f) return fallback;
  return static_cast<int>(value);
}

std::string text(const Json& object, const char* key, const std::string& fallback = "") {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return fallback;
  // Built with the explicit length, so a string holding a zero byte is not cut short.
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// What a value that should have been a boolean holds, for the log.
std::string describe(const Json& value) {
  if (value.IsString()) {
    // Quotes at most 32 bytes, so a huge string in the file cannot flood the log.
    std::string quoted(value.GetString(), std::min<size_t>(value.GetStringLength(), 32));
    return "the string \"" + quoted + (value.GetStringLength() > 32 ? "...\"" : "\"");
  }
  if (value.IsNumber()) {
    char number[32];
    std::snprintf(number, sizeof number, "the number %g", value.GetDouble());
    return number;
  }
  return value.IsArray() ? "an array" : "an object";
}

// A boolean of the format, which the editor writes as true/false, as the strings "true"/"false"
// or as the numbers 0/1. Absent or null gives `fallback`; anything else is logged and gives it
// too.
bool flag(const Json& object, const char* key, bool fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) return fallback;
  const Json& value = it->value;
  if (value.IsBool()) return value.GetBool();
  if (value.IsString()) {
    // The comparison is case-sensitive: "True" matches neither word, is logged and reads as
    // `fallback`.
    const std::string word(value.GetString(), value.GetStringLength());
    if (word == "true") return true;
    if (word == "false") return false;
  }
  // Numbers other than exactly 0 and 1 fall through to the log as well, so 2 does not count as
  // true.
  if (value.IsNumber()) {
    if (value.GetDouble() == 1.0) return true;
    if (value.GetDouble() == 0.0) return false;
  }
  gale::log("DragonBones: \"%s\" of \"%s\" holds %s, not a boolean; it reads as %s", key,
            text(object, "name").c_str(), describe(value).c_str(), fallback ? "true" : "false");
  return fallback;
}

// An explicit null counts as absent, which lets callers treat a missing key and a null one alike.
bool has(const Json& object, const char* key) {
  return object.IsObject() && object.FindMember(key) != object.MemberEnd() && !object[key].IsNull();
}

// The array under `key`, or an empty one.
const Json& array(const Json& object, const char* key) {
  // Static because a reference to it is returned. Callers can loop over the result without
  // checking that the key exists or holds an array.
  static const Json empty(rapidjson::kArrayType);
  if (!object.IsObject()) return empty;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsArray() ? it->value : empty;
}

// A missing key yields a shared null value, so lookups can be chained: `number(member(t, "pivot"),
// "x", 0.5f)` falls through to 0.5 because the helpers test for an object first.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.IsObject()) return null;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? null : it->value;
}

// `ok` is cleared on a bad entry but not set to true, so one flag can gather the result of several
// lists. A value that is not an array gives an empty list and leaves `ok` as it was.
std::vector<float> numbers(const Json& list, bool* ok = nullptr) {
  std::vector<float> out;
  if (!list.IsArray()) return out;
  out.reserve(list.Size());
  for (const Json& value : list.GetArray()) {
    if (!value.IsNumber() || !std::isfinite(value.GetDouble())) {
      if (ok != nullptr) *ok = false;
      // A zero stands in for the bad entry, so the numbers after it keep their positions.
      out.push_back(0.0f);
    } else {
      out.push_back(static_cast<float>(value.GetDouble()));
    }
  }
  return out;
}

std::string lower(std::string value) {
  // The step through unsigned char is required: `tolower` is undefined for negative values, which
  // plain char may hold for bytes of non-English text.
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

// The file gives angles in degrees and positions in unscaled units; `scale` applies to x and y but
// not to the scale factors. Without a "transform" object the defaults make this the identity. An
// angle of 190 degrees is stored as -170, in radians.
void readTransform(const Json& object, Transform& transform, float scale) {
  const Json& t = member(object, "transform");
  transform.x = number(t, "x", 0.0f) * scale;
  transform.y = number(t, "y", 0.0f) * scale;
  transform.skewX = Transform::normalizeRadian(number(t, "skX", 0.0f) * Transform::DEG_RAD);
  transform.skewY = Transform::normalizeRadian(number(t, "skY", 0.0f) * Transform::DEG_RAD);
  transform.scaleX = number(t, "scX", 1.0f);
  transform.scaleY = number(t, "scY", 1.0f);
}

// Multipliers in percent, offsets -255 to 255; a malformed channel (reported through
// `malformed` when given) keeps its default.
void readColor(const Json& c, ColorTransform& color, bool* malformed = nullptr) {
  // Collected locally because `malformed` may be null. The caller's flag is raised but not
  // lowered, so it can be shared by a whole list of keys.
  bool bad = false;
  auto offset = [&](const char* key) {
    // Limited first and then cut to an integer: 300 gives 255 and 12.7 gives 12.
    return static_cast<int>(std::max(-255.0f, std::min(field(c, key, 0.0f, bad), 255.0f)));
  };
  // Multipliers are turned from percent into factors, 50 into 0.5, and unlike the offsets are not
  // limited to a range. When `c` is not an object the defaults give a colour that changes nothing.
  color.alphaMultiplier = field(c, "aM", 100.0f, bad) / 100.0f;
  color.redMultiplier = field(c, "rM", 100.0f, bad) / 100.0f;
  color.greenMultiplier = field(c, "gM", 100.0f, bad) / 100.0f;
  color.blueMultiplier = field(c, "bM", 100.0f, bad) / 100.0f;
  color.alphaOffset = offset("aO");
  color.redOffset = offset("rO");
  color.greenOffset = offset("gO");
  color.blueOffset = offset("bO");
  if (malformed != nullptr && bad) *malformed = true;
}

BlendMode blendModeOf(const std::string& name) {
  static const std::pair<const char*, BlendMode> kModes[] = {
      {"normal", BlendMode::Normal},         {"add", BlendMode::Add},
      {"alpha", BlendMode::Alpha},           {"darken", BlendMode::Darken},
      {"difference", BlendMode::Difference}, {"erase", BlendMode::Erase},
      {"hardlight", BlendMode::HardLight},   {"invert", BlendMode::Invert},
      {"layer", BlendMode::Layer},           {"lighten", BlendMode::Lighten},
      {"multiply", BlendMode::Multiply},     {"overlay", BlendMode::Overlay},
      {"screen", BlendMode::Screen},         {"subtract", BlendMode::Subtract}};
  // Lowering the name lets "hardLight" match the table's "hardlight". A name that is not in the
  // table falls back to Normal without a log line.
  const std::string key = lower(name);
  for (const auto& mode : kModes) {
    if (key == mode.first) return mode.second;
  }
  return BlendMode::Normal;
}

DisplayType displayTypeOf(const Json& display) {
  // A display without a "type" is an image, and so is one whose type is not recognised.
  const std::string type = lower(text(display, "type", "image"));
  if (type == "armature") return DisplayType::Armature;
  if (type == "mesh") return DisplayType::Mesh;
  return DisplayType::Image;
}

// The kinds of action, by the key that names the animation ({"gotoAndStop": "walk"}); the same
// words, in any case, or the kinds' numbers are what "type" may give.
const std::pair<const char*, ActionType> kActionKinds[] = {{"play", ActionType::Play},
                                                           {"stop", ActionType::Stop},
                                                           {"gotoAndPlay", ActionType::GotoAndPlay},
                                                           {"gotoAndStop", ActionType::GotoAndStop},
                                                           {"fadeIn", ActionType::FadeIn},
                                                           {"fadeOut", ActionType::FadeOut}};

// Reads an action object: {KIND: name, ...} or {"type": KIND, "name": name, ...}; without either
// it plays. The goto kinds go to "frame", else "progress", else "time" (seconds); a fade in takes
// "fadeInTime" (the animation's own when absent), "layer", "group" and "fadeOutMode", a fade out
// "fadeOutTime"; "playTimes" counts the plays. An unknown kind is logged and skipped.
ActionData* readAction(const Json& object) {
  if (!object.IsObject()) return nullptr;
  ActionType type = ActionType::Play;
  std::string name;
  bool keyed = false;
  // The table's order decides when an object carries several kind keys: {"stop": "b", "play": "a"}
  // becomes a play of "a", whatever their order in the file.
  for (const auto& kind : kActionKinds) {
    if (!has(object, kind.first)) continue;
    type = kind.second;
    name = text(object, kind.first);
    keyed = true;
    break;
  }
  if (!keyed) {
    // "name" is preferred, with "animation" as the second choice.
    name = text(object, "name", text(object, "animation"));
    const Json& kind = member(object, "type");
    // An absent type counts as known, which leaves the initial Play in force.
    bool known = kind.IsNull();
    if (kind.IsString()) {
      const std::string word = lower(kind.GetString());
      for (const auto& entry : kActionKinds) {
        // Both sides are lowered because the table holds mixed-case words such as "gotoAndPlay".
        if (word == lower(entry.first)) {
          type = entry.second;
          known = true;
        }
      }
    } else if (kind.IsNumber()) {
      const double number = kind.GetDouble();
      for (const auto& entry : kActionKinds) {
        if (number == static_cast<double>(entry.second)) {
          type = entry.second;
          known = true;
        }
      }
    }
    if (!known) {
      gale::log("DragonBones: an action of animation \"%s\" has an unknown type; it is skipped",
                name.c_str());
      // Returning before anything is borrowed means there is no pooled object to give back on this
      // path.
      return nullptr;
    }
  }
  auto* action = BaseObject::borrowObject<ActionData>();
  action->type = type;
  action->name = name;
  action->playTimes = integer(object, "playTimes", -1);
  action->bone = text(object, "bone");
  action->slot = text(object, "slot");
  // Every negative frame becomes -1, the same value an absent "frame" gives, so there is one way
  // to say "no frame".
  action->frame = std::max(-1, integer(object, "frame", -1));
  action->progress = number(object, "progress", -1.0f);
  action->time = std::max(0.0f, number(object, "time", 0.0f));
  // One field serves both fades under different keys. A fade out is at least 0, while the other
  // kinds keep -1 when "fadeInTime" is absent.
  action->fadeTime = type == ActionType::FadeOut
                         ? std::max(0.0f, number(object, "fadeOutTime", 0.0f))
                         : number(object, "fadeInTime", -1.0f);
  action->layer = integer(object, "layer", 0);
  action->group = text(object, "group");
  action->fadeOutMode = integer(object, "fadeOutMode", 3);
  return action;
}

// The "frameRate" of a file or an armature: `missing` when absent, 24 for 0 (or a value that
// is no frame rate, logged).
unsigned int frameRateOf(const Json& object, unsigned int missing) {
  if (!has(object, "frameRate")) return missing;
  // A value that is not a number reads as -1 here, fails the range test and is logged below; a
  // plain 0 takes the default silently.
  const float rate = number(object, "frameRate", -1.0f);
  // Cuts fractions, so 29.97 becomes 29. The lower bound of 1 matters later: `readAnimation`
  // divides by this rate.
  if (rate >= 1.0f && rate <= 10000.0f) return static_cast<unsigned int>(rate);
  if (rate != 0.0f) {
    gale::log("DragonBones: \"%s\" has a frame rate of %s; it plays at %u frames a second",
              text(object, "name").c_str(), describe(member(object, "frameRate")).c_str(),
              kDefaultFrameRate);
  }
  return kDefaultFrameRate;
}

class SkeletonReader {
 public:
  explicit SkeletonReader(float scale) : _scale(scale) {}

  DragonBonesData* read(const Json& root) {
    auto* data = BaseObject::borrowObject<DragonBonesData>();
    data->name = text(root, "name");
    data->version = text(root, "version");
    // Read before the armatures, because an armature without a "frameRate" of its own takes this
    // one.
    data->frameRate = frameRateOf(root, kDefaultFrameRate);
    for (const Json& armature : array(root, "armature").GetArray()) {
      ArmatureData* armatureData = readArmature(armature, *data);
      if (armatureData == nullptr) continue;
      // Checked before `addArmature`, so the lookup finds an earlier armature and not this one.
      if (data->getArmature(armatureData->name) != nullptr || armatureData->name.empty()) {
        gale::log("DragonBones: armature \"%s\" is unnamed or named twice; it is skipped",
                  armatureData->name.c_str());
        // The rejected armature was not added to `data`, so it has to go back to the pool here.
        armatureData->returnToPool();
        continue;
      }
      data->addArmature(armatureData);
    }
    return data;
  }

 private:
  ArmatureData* readArmature(const Json& object, const DragonBonesData& data) {
    if (!object.IsObject()) return nullptr;
    auto* armature = BaseObject::borrowObject<ArmatureData>();
    armature->name = text(object, "name");
    armature->frameRate = frameRateOf(object, data.frameRate);
    // Bones come first: slots and constraints look them up by name, and `readMesh` needs both
    // `_fileBones` and the final order of the armature's bones.
    readBones(object, *armature);
    for (const Json& slot : array(object, "slot").GetArray()) readSlot(slot, *armature);
    for (const Json& ik : array(object, "ik").GetArray()) readIK(ik, *armature);
    for (const Json& skin : array(object, "skin").GetArray()) readSkin(skin, *armature);
    // The default skin: the one named "" or "default", else the first.
    armature->defaultSkin = armature->getSkin("default") ? armature->skins["default"] : nullptr;
    // Tested after "default" and overwrites it, so a skin named "" wins when a file has both.
    if (auto it = armature->skins.find(""); it != armature->skins.end()) {
      armature->defaultSkin = it->second;
    }
    if (armature->defaultSkin == nullptr && _firstSkin != nullptr) {
      armature->defaultSkin = _firstSkin;
    }
    // Animations follow the skins because their deform timelines look up meshes there, and because
    // `readDeform` may fall back to `defaultSkin`, chosen just above.
    for (const Json& animation : array(object, "animation").GetArray()) {
      readAnimation(animation, *armature);
    }
    for (const Json& action : array(object, "defaultActions").GetArray()) {
      if (ActionData* read = readAction(action)) {
        // The armature owns its default actions, while actions found inside an animation are given
        // to that animation in `readAnimation`.
        read->_setOwner(armature);
        armature->defaultActions.push_back(read);
      }
    }
    for (const ActionData* action : armature->defaultActions) {
      const bool plays =
          action->type == ActionType::Play || action->type == ActionType::GotoAndPlay;
      // The first default action that plays an existing animation decides the default. Naming an
      // unknown animation passes the choice on to the next action, and in the end to the first
      // animation listed.
      if (plays && armature->getAnimation(action->name) && !action->name.empty()) {
        armature->defaultAnimation = armature->animations[action->name];
        break;
      }
    }
    if (armature->defaultAnimation == nullptr && !armature->animationNames.empty()) {
      armature->defaultAnimation = armature->animations[armature->animationNames.front()];
    }
    // Both fields describe this armature alone. Left over, they would make the next armature's
    // meshes index the wrong bones or give it a foreign default skin.
    _fileBones.clear();
    _firstSkin = nullptr;
    return armature;
  }

  // Bones in file order; the armature's order puts every parent before its children.
  void readBones(const Json& object, ArmatureData& armature) {
    // The parent's name is kept beside each bone since the parent may come later in the file and
    // can be resolved only once all bones are read.
    std::vector<std::pair<BoneData*, std::string>> read;
    for (const Json& bone : array(object, "bone").GetArray()) {
      if (!bone.IsObject()) continue;
      auto* boneData = BaseObject::borrowObject<BoneData>();
      boneData->name = text(bone, "name");
      boneData->length = number(bone, "length", 0.0f) * _scale;
      boneData->inheritTranslation = flag(bone, "inheritTranslation", true);
      boneData->inheritRotation = flag(bone, "inheritRotation", true);
      boneData->inheritScale = flag(bone, "inheritScale", true);
      boneData->inheritReflection = flag(bone, "inheritReflection", true);
      readTransform(bone, boneData->transform, _scale);
      bool known = false;
      for (const auto& entry : read) known = known || entry.first->name == boneData->name;
      if (known) {
        gale::log("DragonBones: armature \"%s\" names bone \"%s\" twice; the second is skipped",
                  armature.name.c_str(), boneData->name.c_str());
        // Returned before it enters `read` or `_fileBones`, so no later step sees the duplicate.
        boneData->returnToPool();
        continue;
      }
      read.emplace_back(boneData, text(bone, "parent"));
      // Meshes refer to bones by their position in this list, not by name and not by the
      // armature's sorted order.
      _fileBones.push_back(boneData);
    }
    for (auto& entry : read) {
      if (entry.second.empty()) continue;
      for (auto& other : read) {
        // The second test keeps a bone from becoming its own parent. A bone that names itself ends
        // up without a parent and is logged as having an unknown one.
        if (other.first->name == entry.second && other.first != entry.first) {
          entry.first->parent = other.first;
        }
      }
      if (entry.first->parent == nullptr) {
        gale::log("DragonBones: bone \"%s\" has an unknown parent \"%s\"; it becomes a root",
                  entry.first->name.c_str(), entry.second.c_str());
      }
    }
    // Parents first; a cycle of parents is broken at the first bone met.
    std::set<const BoneData*> placed;
    // Repeated passes place the bones whose parent is already placed. For a file order C (under
    // B), B (under A), A, the first pass places A, the second B and the third C.
    size_t remaining = read.size();
    while (remaining != 0) {
      bool progress = false;
      for (auto& entry : read) {
        BoneData* bone = entry.first;
        if (placed.count(bone) != 0) continue;
        if (bone->parent == nullptr || placed.count(bone->parent) != 0) {
          armature.addBone(bone);
          placed.insert(bone);
          --remaining;
          progress = true;
        }
      }
      // A pass without progress means that the remaining bones lie on a cycle or below one.
      // Cutting one parent link gives the next pass a root to place, so the loop ends: with A
      // under B and B under A, A becomes a root and B follows it.
      if (!progress) {
        for (auto& entry : read) {
          if (placed.count(entry.first) == 0) {
            gale::log("DragonBones: bone \"%s\" is its own ancestor; it becomes a root",
                      entry.first->name.c_str());
            entry.first->parent = nullptr;
            break;
          }
        }
      }
    }
  }

  void readSlot(const Json& object, ArmatureData& armature) {
    if (!object.IsObject()) return;
    const std::string name = text(object, "name");
    // Needs the bones to be in the armature already. An absent "parent" is looked up as an empty
    // name.
    BoneData* parent = armature.getBone(text(object, "parent"));
    if (parent == nullptr || armature.getSlot(name) != nullptr) {
      gale::log("DragonBones: slot \"%s\" has no known bone or is named twice; it is skipped",
                name.c_str());
      return;
    }
    auto* slot = BaseObject::borrowObject<SlotData>();
    slot->name = name;
    slot->parent = parent;
    slot->displayIndex = integer(object, "displayIndex", 0);
    // Without a "z" the slot takes the number of slots added so far, so such slots are ordered as
    // in the file: the third one accepted gets 2.
    slot->zOrder = integer(object, "z", static_cast<int>(armature.sortedSlots.size()));
    slot->blendMode = blendModeOf(text(object, "blendMode", "normal"));
    readColor(member(object, "color"), slot->color);
    armature.addSlot(slot);
  }

  void readIK(const Json& object, ArmatureData& armature) {
    BoneData* bone = armature.getBone(text(object, "bone"));
    BoneData* target = armature.getBone(text(object, "target"));
    if (bone == nullptr || target == nullptr || bone == target) {
      gale::log("DragonBones: IK constraint \"%s\" names an unknown bone; it is skipped",
                text(object, "name").c_str());
      return;
    }
    // The chain length is reduced to 0 or 1. A file value of 3 becomes 1, and a bone without a
    // parent gets 0 because there is no upper bone to bend.
    const unsigned int chain = integer(object, "chain", 0) > 0 && bone->parent ? 1u : 0u;
    const bool bendPositive = flag(object, "bendPositive", true);
    const float weight = number(object, "weight", 1.0f);
    bone->ik = target;
    bone->chain = chain;
    // The constrained bone has index 0 and its parent, set below, index 1. `Bone::_update` relies
    // on this: index 0 aims itself, a higher index looks for its child with index 0.
    bone->chainIndex = 0;
    bone->bendPositive = bendPositive;
    bone->weight = weight;
    if (chain == 1) {
      BoneData* parent = bone->parent;
      // The parent needs the same target as the bone, because `Bone::_update` matches the two by
      // comparing their IK targets. The assignment replaces any constraint that an earlier entry
      // gave the parent.
      parent->ik = target;
      parent->chain = chain;
      parent->chainIndex = 1;
      parent->bendPositive = bendPositive;
      parent->weight = weight;
    }
  }

  void readSkin(const Json& object, ArmatureData& armature) {
    if (!object.IsObject()) return;
    const std::string name = text(object, "name");
    // Checked before borrowing, so a duplicate skin leaves nothing to return.
    if (armature.skins.count(name) != 0) {
      gale::log("DragonBones: skin \"%s\" is named twice; the second is skipped", name.c_str());
      return;
    }
    auto* skin = BaseObject::borrowObject<SkinData>();
    skin->name = name;
    for (const Json& slot : array(object, "slot").GetArray()) {
      const std::string slotName = text(slot, "name");
      // Creates the slot's list even when it has no displays; a slot named twice in one skin
      // appends to the same list.
      std::vector<DisplayData*>& list = skin->displays[slotName];
      for (const Json& display : array(slot, "display").GetArray()) {
        // A null from `readDisplay` is stored on purpose: the displays after it keep their places
        // in the list.
        list.push_back(readDisplay(display, armature, slotName));
        if (list.back() != nullptr) list.back()->_setOwner(skin);
      }
    }
    // Shared meshes take the geometry of the mesh they name.
    for (auto& entry : skin->displays) {
      // Runs after the whole skin is read, since a mesh may share one that comes later in the file
      // or belongs to another slot.
      for (DisplayData* display : entry.second) {
        if (display == nullptr || !display->isMesh() || display->share.empty()) continue;
        const DisplayData* source = nullptr;
        for (auto& other : skin->displays) {
          for (DisplayData* candidate : other.second) {
            // The source must hold geometry of its own, so chains of sharing are not followed.
            // With no break in the search, the last matching mesh supplies the geometry.
            if (candidate != nullptr && candidate != display && candidate->isMesh() &&
                candidate->share.empty() && candidate->name == display->share) {
              source = candidate;
            }
          }
        }
        if (source == nullptr) {
          gale::log("DragonBones: mesh \"%s\" shares unknown mesh \"%s\"; it shows nothing",
                    display->name.c_str(), display->share.c_str());
          continue;
        }
        copyGeometry(*source, *display);
      }
    }
    // Remembered as the default for an armature that has no skin named "" or "default".
    if (_firstSkin == nullptr) _firstSkin = skin;
    armature.addSkin(skin);
  }

  // Copies shape and bone weights only. The name, path, pivot and transform stay those of the
  // sharing mesh, so it can show another image on the same geometry. A new geometry field in
  // DisplayData has to be added here, and to the clearing in `readDisplay`.
  static void copyGeometry(const DisplayData& from, DisplayData& to) {
    to.vertices = from.vertices;
    to.uvs = from.uvs;
    to.triangles = from.triangles;
    to.weighted = from.weighted;
    to.weightOffsets = from.weightOffsets;
    to.weightCounts = from.weightCounts;
    to.weightBones = from.weightBones;
    to.weightValues = from.weightValues;
    to.weightVertices = from.weightVertices;
    to.bonePose = from.bonePose;
    to.slotPose = from.slotPose;
  }

  DisplayData* readDisplay(const Json& object, const ArmatureData& armature,
                           const std::string& slotName) {
    if (!object.IsObject()) return nullptr;
    auto* display = BaseObject::borrowObject<DisplayData>();
    display->type = displayTypeOf(object);
    display->name = text(object, "name");
    // Without a "path" the display's name also serves as the name of its image.
    display->path = text(object, "path", display->name);
    readTransform(object, display->transform, _scale);
    const Json& pivot = member(object, "pivot");
    // An absent pivot is the middle, 0.5 on both axes.
    display->pivot = {number(pivot, "x", 0.5f), number(pivot, "y", 0.5f)};
    if (display->type == DisplayType::Armature)
      readActions(member(object, "actions"), *display, display->actions);
    if (display->type == DisplayType::Mesh) {
      display->share = text(object, "share");
      // A sharing mesh skips `readMesh`; it stays empty until `readSkin` copies the geometry in.
      if (display->share.empty() && !readMesh(object, armature, *display)) {
        gale::log("DragonBones: mesh \"%s\" of slot \"%s\" is malformed; it shows nothing",
                  display->name.c_str(), slotName.c_str());
        // `readMesh` may have filled some lists before it failed, so every one is emptied.
        // `readDeform` then recognises the mesh as unusable by its empty vertices.
        display->vertices.clear();
        display->uvs.clear();
        display->triangles.clear();
        display->weighted = false;
        display->weightOffsets.clear();
        display->weightCounts.clear();
        display->weightBones.clear();
        display->weightValues.clear();
        display->weightVertices.clear();
      }
    }
    return display;
  }

  bool readMesh(const Json& object, const ArmatureData& armature, DisplayData& mesh) {
    // One flag runs through the number lists below, so a single bad entry in the vertices, uvs or
    // triangles rejects the mesh.
    bool ok = true;
    std::vector<float> vertices = numbers(member(object, "vertices"), &ok);
    std::vector<float> uvs = numbers(member(object, "uvs"), &ok);
    std::vector<float> triangles = numbers(member(object, "triangles"), &ok);
    // Vertices and uvs are flat x, y pairs of equal count, and triangles come in threes. The limit
    // of 65535 vertices keeps the indices within the uint16_t they are stored in.
    if (!ok || vertices.size() % 2 != 0 || uvs.size() != vertices.size() ||
        triangles.size() % 3 != 0 || vertices.size() / 2 > 65535) {
      return false;
    }
    const size_t vertexCount = vertices.size() / 2;
    for (float& v : vertices) v *= _scale;
    for (float index : triangles) {
      // An index must be whole and name an existing vertex: with 4 vertices, 3 passes while 4, -1
      // and 1.5 are refused.
      if (index < 0.0f || index >= static_cast<float>(vertexCount) || index != std::floor(index)) {
        return false;
      }
      mesh.triangles.push_back(static_cast<uint16_t>(index));
    }
    mesh.vertices = vertices;
    mesh.uvs = uvs;
    mesh.slotPose.identity();
    const std::vector<float> slotPose = numbers(member(object, "slotPose"), &ok);
    // A list of another length leaves the identity in place. Only the translation is scaled, since
    // the other four numbers are ratios.
    if (slotPose.size() == 6) {
      mesh.slotPose = Matrix{slotPose[0], slotPose[1],          slotPose[2],
                             slotPose[3], slotPose[4] * _scale, slotPose[5] * _scale};
    }
    const std::vector<float> weights = numbers(member(object, "weights"), &ok);
    // A mesh without weights is complete here; `ok` still reports a bad number in the slot pose or
    // the weights.
    if (weights.empty()) return ok;
    // Bone poses: [fileBoneIndex, a, b, c, d, tx, ty]... by file order of the bones.
    std::vector<Matrix> filePoses(_fileBones.size());
    const std::vector<float> poses = numbers(member(object, "bonePose"), &ok);
    if (poses.size() % 7 != 0) return false;
    // Each group of seven is a bone index and a matrix. Bones that are not listed keep the matrix
    // `filePoses` was created with.
    for (size_t i = 0; i < poses.size(); i += 7) {
      const float index = poses[i];
      if (index < 0.0f || index >= static_cast<float>(filePoses.size())) return false;
      filePoses[static_cast<size_t>(index)] =
          Matrix{poses[i + 1], poses[i + 2],          poses[i + 3],
                 poses[i + 4], poses[i + 5] * _scale, poses[i + 6] * _scale};
    }
    // Weights: per vertex [count, fileBoneIndex, weight, ...].
    mesh.weighted = true;
    // Poses move from the file's bone order to the armature's. If the file lists a child before
    // its root, entry 0 of `filePoses` lands in `bonePose[1]` and entry 1 in `bonePose[0]`.
    mesh.bonePose.assign(armature.sortedBones.size(), Matrix());
    for (size_t i = 0; i < filePoses.size(); ++i) {
      const int index = armature.boneIndex(_fileBones[i]);
      if (index >= 0) mesh.bonePose[static_cast<size_t>(index)] = filePoses[i];
    }
    size_t cursor = 0;
    for (size_t v = 0; v < vertexCount; ++v) {
      if (cursor >= weights.size()) return false;
      const float count = weights[cursor++];
      // The count is checked against the numbers left before any is read. For 2, 0, 0.75, 1, 0.25
      // the count 2 needs four more numbers, which take the cursor from 1 to 5.
      if (count < 1.0f || count > 64.0f ||
          cursor + static_cast<size_t>(count) * 2 > weights.size()) {
        return false;
      }
      // Taken before this vertex's bones are added, so it marks its first entry: after a vertex
      // with two bones, the next one starts at 2. An entry has one place in `weightBones` and
      // `weightValues` and two in `weightVertices`.
      mesh.weightOffsets.push_back(static_cast<unsigned int>(mesh.weightBones.size()));
      mesh.weightCounts.push_back(static_cast<unsigned int>(count));
      // The slot pose brings the vertex into the space in which the bone poses are given.
      const Point global =
          mesh.slotPose.transformPoint(mesh.vertices[v * 2], mesh.vertices[v * 2 + 1]);
      for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        const float fileIndex = weights[cursor++];
        const float weight = weights[cursor++];
        if (fileIndex < 0.0f || fileIndex >= static_cast<float>(_fileBones.size())) return false;
        const size_t file = static_cast<size_t>(fileIndex);
        const int boneIndex = armature.boneIndex(_fileBones[file]);
        if (boneIndex < 0) return false;
        // Inverts a copy, because other vertices need the same pose again. The inverse expresses
        // the vertex relative to the bone as it stood when the mesh was bound.
        Matrix inverse = filePoses[file];
        inverse.invert();
        const Point local = inverse.transformPoint(global.x, global.y);
        mesh.weightBones.push_back(static_cast<unsigned int>(boneIndex));
        mesh.weightValues.push_back(weight);
        mesh.weightVertices.push_back(local.x);
        mesh.weightVertices.push_back(local.y);
      }
    }
    // Numbers left over after the last vertex mean that the list does not fit the mesh, so it is
    // refused.
    return cursor == weights.size();
  }

  // --- animations ----------------------------------------------------------------------------

  // Where the keys of a frame list start: each where the previous one's `duration` (in frames,
  // 1 when absent) ends, a key other than the last taking at least one frame (none for a
  // duration of 0 when `zeroTakesNoTime`). Keys past the
  // animation's end are logged (they are never reached); a malformed duration is logged and
  // counts as 1.
  std::vector<unsigned int> placeKeys(const Json& list, const AnimationData& animation,
                                      const std::string& what, bool zeroTakesNoTime = false) {
    std::vector<unsigned int> starts;
    if (!list.IsArray()) return starts;
    starts.reserve(list.Size());
    // Sums in 64 bits, so long durations cannot wrap around and send a later key back to the
    // start; the stored start is capped instead.
    uint64_t position = 0;
    bool malformed = false;
    for (const Json& object : list.GetArray()) {
      starts.push_back(static_cast<unsigned int>(std::min<uint64_t>(position, UINT32_MAX)));
      const float duration = field(object, "duration", 1.0f, malformed);
      if (duration < 0.0f || duration != std::floor(duration)) malformed = true;
      // A negative or fractional duration is not usable and counts as one frame.
      const bool usable = duration >= 0.0f && duration == std::floor(duration);
      const float frames = usable ? std::min(duration, 4294967295.0f) : 1.0f;
      // Durations 5, 0, 3 give the starts 0, 5 and 6, because the 0 still takes a frame; with
      // `zeroTakesNoTime` they give 0, 5 and 5.
      position += std::max<uint64_t>(static_cast<uint64_t>(frames), zeroTakesNoTime ? 0u : 1u);
      if (!object.IsObject()) malformed = true;
    }
    if (malformed) {
      gale::log(
          "DragonBones: animation \"%s\", %s: a frame is not an object or has a malformed "
          "duration; it lasts one frame",
          animation.name.c_str(), what.c_str());
    }
    // Checking the last start is enough, as starts do not decrease. A key exactly at `frameCount`
    // counts as reachable.
    if (!starts.empty() && starts.back() > animation.frameCount) {
      gale::log(
          "DragonBones: animation \"%s\", %s: the frames last longer than its %u frames; "
          "those starting after its end are never reached",
          animation.name.c_str(), what.c_str(), animation.frameCount);
    }
    return starts;
  }

  // Keys of a timeline: placed by placeKeys, with their tweens (a `curve` sampled for the key's
  // span, else `tweenEasing`); `readValue` reads the rest of each.
  template <class Frame, class ReadValue>
  std::vector<Frame> readFrames(const Json& list, const AnimationData& animation,
                                const std::string& what, ReadValue readValue) {
    // An empty result, as for a list that is not an array, makes the loop below do nothing, so
    // `list` is indexed only when it is an array.
    const std::vector<unsigned int> starts = placeKeys(list, animation, what);
    std::vector<Frame> frames(starts.size());
    bool malformedCurve = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Json& object = list[static_cast<rapidjson::SizeType>(i)];
      Frame& frame = frames[i];
      frame.frame = starts[i];
      if (i + 1 < starts.size()) {
        frame.span = starts[i + 1] - starts[i];
      } else {
        // The last key runs to the end of the animation, or one frame when it starts at or past
        // the end. Keys at 0 and 10 in 24 frames get the spans 10 and 14.
        frame.span = animation.frameCount > frame.frame ? animation.frameCount - frame.frame : 1u;
      }
      // An absent or null easing leaves the default of the frame type; it is not the same as an
      // easing of 0.
      if (has(object, "tweenEasing")) {
        bool malformed = false;
        frame.tweenEasing = field(object, "tweenEasing", 0.0f, malformed);
        malformedCurve = malformedCurve || malformed;
      }
      if (has(object, "curve")) {
        bool ok = member(object, "curve").IsArray();
        const std::vector<float> points = numbers(member(object, "curve"), &ok);
        // A curve has four numbers and six more for each further segment: 4, 10, 16 and so on. The
        // size is tested first because the unsigned subtraction would wrap for shorter lists.
        if (ok && points.size() >= 4 && (points.size() - 4) % 6 == 0) {
          frame.curve = FrameCurve::sampleCurve(points, frame.span);
        } else {
          malformedCurve = true;
          // Replaces an easing read just before, so a key with a broken curve tweens linearly even
          // if it also has a "tweenEasing".
          frame.tweenEasing = 0.0f;
        }
      }
      // Called once per key in list order. `readBoneFrames` depends on that when it collects its
      // turn counts beside the keys.
      readValue(object, frame);
    }
    if (malformedCurve) {
      gale::log(
          "DragonBones: animation \"%s\", %s: a frame has a malformed curve or easing; it "
          "tweens linearly",
          animation.name.c_str(), what.c_str());
    }
    return frames;
  }

  void readAnimation(const Json& object, ArmatureData& armature) {
    if (!object.IsObject()) return;
    const std::string name = text(object, "name");
    if (armature.animations.count(name) != 0) {
      gale::log("DragonBones: animation \"%s\" is named twice; the second is skipped",
                name.c_str());
      return;
    }
    auto* animation = BaseObject::borrowObject<AnimationData>();
    animation->name = name;
    animation->frameRate = armature.frameRate;
    bool malformed = false;
    const float frames = field(object, "duration", 1.0f, malformed);
    // Up to 16777216 a float holds every whole number, so frame positions stay exact; anything
    // under 1 becomes one frame.
    animation->frameCount =
        frames >= 1.0f ? static_cast<unsigned int>(std::min(frames, 16777216.0f)) : 1u;
    if (malformed || frames < 0.0f || frames > 16777216.0f) {
      gale::log("DragonBones: animation \"%s\" has a malformed duration; it lasts %u frames",
                name.c_str(), animation->frameCount);
    }
    // Negative play counts become 0, which also keeps the cast to unsigned from producing a huge
    // number.
    animation->playTimes = static_cast<unsigned int>(std::max(0, integer(object, "playTimes", 1)));
    // In seconds: 48 frames at a rate of 24 last 2. The rate comes from the armature and is at
    // least 1.
    animation->duration =
        static_cast<float>(animation->frameCount) / static_cast<float>(armature.frameRate);
    animation->fadeInTime = std::max(0.0f, number(object, "fadeInTime", 0.0f));
    animation->scale = number(object, "scale", 1.0f);

    // Gathered before those of the bones and slots; the stable sort below keeps this order among
    // entries of the same frame.
    std::vector<ActionFrame> actionFrames = readActionFrames(array(object, "frame"), *animation);
    for (const Json& bone : array(object, "bone").GetArray()) {
      const std::string boneName = text(bone, "name");
      if (armature.getBone(boneName) == nullptr) {
        gale::log("DragonBones: animation \"%s\" names unknown bone \"%s\"", name.c_str(),
                  boneName.c_str());
        continue;
      }
      // Creates the timeline on first use. A bone listed twice in the animation reaches the same
      // timeline, and its later keys replace the earlier ones.
      BoneTimelineData& timeline = animation->boneTimelines[boneName];
      // The layout is chosen for each bone by the presence of "frame", not by the file's version.
      if (has(bone, "frame")) {
        readTransformFrames(member(bone, "frame"), boneName, armature, *animation, timeline,
                            actionFrames);
      } else {
        readBoneFrames(bone, boneName, *animation, timeline);
      }
    }
    for (const Json& slot : array(object, "slot").GetArray()) {
      const std::string slotName = text(slot, "name");
      if (armature.getSlot(slotName) == nullptr) {
        gale::log("DragonBones: animation \"%s\" names unknown slot \"%s\"", name.c_str(),
                  slotName.c_str());
        continue;
      }
      readSlotFrames(slot, slotName, *animation, animation->slotTimelines[slotName], actionFrames);
    }
    for (const Json& ffd : array(object, "ffd").GetArray()) readDeform(ffd, armature, *animation);
    readZOrder(member(object, "zOrder"), armature, *animation);
    // One list in frame order; at one frame the animation's own, then the bones', then the
    // slots'.
    std::stable_sort(actionFrames.begin(), actionFrames.end(),
                     [](const ActionFrame& a, const ActionFrame& b) { return a.frame < b.frame; });
    for (ActionFrame& frame : actionFrames) {
      // Ownership is settled here in one place, for actions from the main, bone and slot lists
      // alike. Until then nothing owns them, which is why `keepActionFrame` returns dropped ones
      // itself.
      for (ActionData* action : frame.actions) action->_setOwner(animation);
    }
    animation->actionFrames = std::move(actionFrames);
    armature.addAnimation(animation);
  }

  // The 5.5 layout: translate, rotate and scale keys in lists of their own.
  void readBoneFrames(const Json& bone, const std::string& boneName, const AnimationData& animation,
                      BoneTimelineData& timeline) {
    const std::string what = "bone \"" + boneName + "\"";
    const float scale = _scale;
    timeline.translate = readFrames<TranslateFrame>(array(bone, "translateFrame"), animation, what,
                                                    [scale](const Json& f, auto& out) {
                                                      out.x = number(f, "x", 0.0f) * scale;
                                                      out.y = number(f, "y", 0.0f) * scale;
                                                    });
    // Filled by the callback below with one entry per key, so `turns[i]` belongs to
    // `timeline.rotate[i]`.
    std::vector<int> turns;
    timeline.rotate = readFrames<RotateFrame>(
        array(bone, "rotateFrame"), animation, what, [&turns](const Json& f, auto& out) {
          out.rotate = number(f, "rotate", 0.0f) * Transform::DEG_RAD;
          out.skew = number(f, "skew", 0.0f) * Transform::DEG_RAD;
          turns.push_back(integer(f, "clockwise", 0));
        });
    // The shortest way to the next key, or `clockwise` turns in its direction (the first one
    // partly).
    for (size_t i = 0; i + 1 < timeline.rotate.size(); ++i) {
      RotateFrame& key = timeline.rotate[i];
      float turn = Transform::normalizeRadian(timeline.rotate[i + 1].rotate - key.rotate);
      // From 0 to 90 degrees the short turn is 90. A clockwise of 1 keeps it, 2 makes it 450, and
      // -1 goes the other way round with -270.
      if (turns[i] > 0) {
        if (turn < 0.0f) turn += Transform::PI_D;
        turn += Transform::PI_D * static_cast<float>(turns[i] - 1);
      } else if (turns[i] < 0) {
        if (turn > 0.0f) turn -= Transform::PI_D;
        turn += Transform::PI_D * static_cast<float>(turns[i] + 1);
      }
      // The turn belongs to the key it starts from; the last key has no successor and is not given
      // one.
      key.turn = turn;
    }
    timeline.scale = readFrames<ScaleFrame>(array(bone, "scaleFrame"), animation, what,
                                            [](const Json& f, auto& out) {
                                              out.x = number(f, "x", 1.0f);
                                              out.y = number(f, "y", 1.0f);
                                            });
  }

  // The 5.0 (and 4.x) layout: one `frame` list of whole transforms {x, y, skX, skY, scX, scY}
  // with `tweenRotate` turn counts, and events and actions on the frames.
  void readTransformFrames(const Json& list, const std::string& boneName,
                           const ArmatureData& armature, const AnimationData& animation,
                           BoneTimelineData& timeline, std::vector<ActionFrame>& actionFrames) {
    // Holds a whole key just long enough to split it into the translate, rotate and scale lists,
    // which then share its timing and curve.
    struct TransformFrame : FrameCurve {
      Transform transform;
      int tweenRotate = 0;
    };
    const std::string what = "bone \"" + boneName + "\"";
    const float scale = _scale;
    bool malformed = !list.IsArray();
    const std::vector<TransformFrame> frames =
        readFrames<TransformFrame>(list, animation, what, [&](const Json& f, TransformFrame& out) {
          const Json& t = member(f, "transform");
          // A missing transform is allowed and reads as no change. A value of another type has to
          // be caught here, because `field` quietly returns its defaults for anything that is not
          // an object.
          if (!t.IsNull() && !t.IsObject()) malformed = true;
          out.transform.x = field(t, "x", 0.0f, malformed) * scale;
          out.transform.y = field(t, "y", 0.0f, malformed) * scale;
          out.transform.skewX = field(t, "skX", 0.0f, malformed) * Transform::DEG_RAD;
          out.transform.skewY = field(t, "skY", 0.0f, malformed) * Transform::DEG_RAD;
          out.transform.scaleX = field(t, "scX", 1.0f, malformed);
          out.transform.scaleY = field(t, "scY", 1.0f, malformed);
          const float turns = field(f, "tweenRotate", 0.0f, malformed);
          // Limited before the cast, as a float too large for int would make it undefined.
          out.tweenRotate = static_cast<int>(std::max(-1e6f, std::min(turns, 1e6f)));
        });
    if (malformed) {
      gale::log(
          "DragonBones: animation \"%s\", %s: a frame's transform or tweenRotate is "
          "malformed; what is missing reads as the setup pose",
          animation.name.c_str(), what.c_str());
    }
    timeline.translate.resize(frames.size());
    timeline.rotate.resize(frames.size());
    timeline.scale.resize(frames.size());
    // `previous` is the unwrapped rotation and may pass a full turn; `turns` is the "tweenRotate"
    // of the key before the current one.
    float previous = 0.0f;
    int turns = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const TransformFrame& frame = frames[i];
      const FrameCurve& key = frame;
      static_cast<FrameCurve&>(timeline.translate[i]) = key;
      static_cast<FrameCurve&>(timeline.rotate[i]) = key;
      static_cast<FrameCurve&>(timeline.scale[i]) = key;
      timeline.translate[i].x = frame.transform.x;
      timeline.translate[i].y = frame.transform.y;
      timeline.scale[i].x = frame.transform.scaleX;
      timeline.scale[i].y = frame.transform.scaleY;
      // The rotation turns the shortest way from the previous key's, or by that key's
      // tweenRotate: whole turns in its direction, one fewer when the rotation already lies
      // that way.
      const float rotation = Transform::normalizeRadian(frame.transform.skewY);
      float rotate = rotation;
      if (i != 0 && turns == 0) {
        // From 170 to -170 degrees the difference of -340 normalises to 20, so the key is stored
        // as 190 and the bone turns 20 degrees instead of nearly a full circle.
        rotate = previous + Transform::normalizeRadian(rotation - previous);
      } else if (i != 0) {
        // With one positive turn, 10 to 30 degrees already runs that way: the count drops to 0 and
        // the key stays at 30. From 30 to 10 it stays 1, so the key becomes 370 and the turn 340.
        if (turns > 0 ? rotation >= previous : rotation <= previous) turns += turns > 0 ? -1 : 1;
        rotate = rotation + Transform::PI_D * static_cast<float>(turns);
      }
      timeline.rotate[i].rotate = rotate;
      // The skew is stored as the difference between the two axis angles, so a bone without shear
      // has 0 here.
      timeline.rotate[i].skew = Transform::normalizeRadian(frame.transform.skewX) - rotation;
      // The turn is known only now, at the key where it ends, and is written back to the key where
      // it starts.
      if (i != 0) timeline.rotate[i - 1].turn = rotate - previous;
      previous = rotate;
      // Must follow the calculations above, which still need the count of the previous key.
      turns = frame.tweenRotate;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      const Json& object = list[static_cast<rapidjson::SizeType>(i)];
      ActionFrame frame;
      frame.frame = frames[i].frame;
      // Events of a bone's frame name the bone and the slot named like it, when there is one.
      const SlotData* named = armature.getSlot(boneName);
      readEvents(object, boneName, named != nullptr ? named->name : "", frame);
      // An action of a bone's frame goes to the child armature of the slot named like the
      // bone, else to those of the bone's slots.
      std::vector<const SlotData*> targets;
      if (named != nullptr) {
        targets.push_back(named);
      } else {
        for (const SlotData* slot : armature.sortedSlots) {
          if (slot->parent != nullptr && slot->parent->name == boneName) targets.push_back(slot);
        }
      }
      for (const SlotData* slot : targets) {
        // Read afresh for each slot, because every target needs its own action object to carry its
        // own slot name.
        ActionData* action = readFrameAction(object, animation);
        // The same JSON would give null for the remaining slots too, and would repeat the log
        // line.
        if (action == nullptr) break;
        action->bone = boneName;
        action->slot = slot->name;
        frame.actions.push_back(action);
      }
      if (targets.empty() && has(object, "action")) {
        gale::log(
            "DragonBones: animation \"%s\": the action of bone \"%s\" has no slot to go "
            "to; it is skipped",
            animation.name.c_str(), boneName.c_str());
      }
      keepActionFrame(std::move(frame), animation, actionFrames);
    }
  }

  // Display and colour keys: the 5.5 `displayFrame` and `colorFrame` lists, or the 5.0 `frame`
  // list holding both. Actions of a key go to the slot's child armature.
  void readSlotFrames(const Json& slot, const std::string& slotName, const AnimationData& animation,
                      SlotTimelineData& timeline, std::vector<ActionFrame>& actionFrames) {
    const std::string what = "slot \"" + slotName + "\"";
    // `keys` is the list whose "actions" are read at the end, and `starts` holds the start of each
    // of its entries; both have to describe the same list.
    const Json* keys = &array(slot, "displayFrame");
    std::vector<unsigned int> starts;
    if (has(slot, "frame")) {
      keys = &member(slot, "frame");
      struct SlotFrame : FrameCurve {
        int displayIndex = 0;
        ColorTransform color;
      };
      bool malformed = !keys->IsArray();
      bool displays = false;
      bool colors = false;
      const std::vector<SlotFrame> frames =
          readFrames<SlotFrame>(*keys, animation, what, [&](const Json& f, SlotFrame& out) {
            // Noted across the whole list. One key that names a display index is enough for every
            // key to get a display key, with 0 where it names none; if no key does, that timeline
            // stays empty. Colours work the same way.
            displays = displays || has(f, "displayIndex");
            colors = colors || has(f, "color");
            const float index = field(f, "displayIndex", 0.0f, malformed);
            // Any index below -1 becomes -1, and the upper limit keeps the cast within int.
            out.displayIndex = static_cast<int>(std::max(-1.0f, std::min(index, 1e6f)));
            const Json& color = member(f, "color");
            if (!color.IsNull() && !color.IsObject()) malformed = true;
            readColor(color, out.color, &malformed);
          });
      if (malformed) {
        gale::log(
            "DragonBones: animation \"%s\", %s: a frame's displayIndex or color is "
            "malformed; it reads as the default",
            animation.name.c_str(), what.c_str());
      }
      // Keys of the parts the timeline names.
      for (const SlotFrame& frame : frames) {
        // Recorded for every key, including those that add neither a display nor a colour, so that
        // `starts` lines up with `keys`.
        starts.push_back(frame.frame);
        if (displays) {
          timeline.display.emplace_back();
          static_cast<FrameCurve&>(timeline.display.back()) = frame;
          timeline.display.back().displayIndex = frame.displayIndex;
        }
        if (colors) {
          timeline.color.emplace_back();
          static_cast<FrameCurve&>(timeline.color.back()) = frame;
          timeline.color.back().color = frame.color;
        }
      }
    } else {
      timeline.display =
          readFrames<DisplayFrame>(*keys, animation, what, [](const Json& f, DisplayFrame& out) {
            // "value" is preferred, then "displayIndex", then 0.
            out.displayIndex = integer(f, "value", integer(f, "displayIndex", 0));
          });
      for (const DisplayFrame& frame : timeline.display) starts.push_back(frame.frame);
      // These keys add nothing to `starts`: in this layout actions are read from the display keys
      // alone.
      timeline.color = readFrames<ColorFrame>(
          array(slot, "colorFrame"), animation, what,
          [](const Json& f, ColorFrame& out) { readColor(member(f, "value"), out.color); });
    }
    // Indexing `keys` is in range, as there is one start per entry and none when the value is not
    // an array.
    for (size_t i = 0; i < starts.size(); ++i) {
      ActionFrame frame;
      frame.frame = starts[i];
      for (const Json& action :
           array((*keys)[static_cast<rapidjson::SizeType>(i)], "actions").GetArray()) {
        if (ActionData* read = readAction(action)) {
          read->slot = slotName;
          frame.actions.push_back(read);
        }
      }
      keepActionFrame(std::move(frame), animation, actionFrames);
    }
  }

  // The animation's own events and actions (its `frame` list); actions play on the armature. An
  // entry of this list with duration 0 takes no time: it shares the next entry's frame.
  std::vector<ActionFrame> readActionFrames(const Json& list, const AnimationData& animation) {
    std::vector<ActionFrame> frames;
    // The last argument lets entries with duration 0 share a frame, which is how several events
    // can fire at the same moment.
    const std::vector<unsigned int> starts = placeKeys(list, animation, "the main timeline", true);
    for (size_t i = 0; i < starts.size(); ++i) {
      const Json& object = list[static_cast<rapidjson::SizeType>(i)];
      ActionFrame frame;
      frame.frame = starts[i];
      readEvents(object, "", "", frame);
      // A frame may carry both a single "action" and an "actions" list; the single one goes first.
      if (ActionData* action = readFrameAction(object, animation)) frame.actions.push_back(action);
      for (const Json& action : array(object, "actions").GetArray()) {
        if (ActionData* read = readAction(action)) frame.actions.push_back(read);
      }
      keepActionFrame(std::move(frame), animation, frames);
    }
    return frames;
  }

  // A frame's events: "event" (or "events", each with its own "bone" and "slot") and "sound",
  // with `bone` and `slot` where they name none of their own.
  static void readEvents(const Json& object, const std::string& bone, const std::string& slot,
                         ActionFrame& frame) {
    // The single form and the list can occur together. The first member of an entry tells a sound
    // (true) from an event (false), and a sound takes the caller's bone and slot as they are.
    if (has(object, "event")) {
      frame.events.push_back(
          {false, text(object, "event"), text(object, "bone", bone), text(object, "slot", slot)});
    }
    for (const Json& event : array(object, "events").GetArray()) {
      frame.events.push_back(
          {false, text(event, "name"), text(event, "bone", bone), text(event, "slot", slot)});
    }
    if (has(object, "sound")) frame.events.push_back({true, text(object, "sound"), bone, slot});
  }

  // The actions of an action list (an armature display's), owned by `owner`.
  static void readActions(const Json& list, BaseObject& owner, std::vector<ActionData*>& out) {
    if (!list.IsArray()) return;
    for (const Json& action : list.GetArray()) {
      if (ActionData* read = readAction(action)) {
        read->_setOwner(&owner);
        out.push_back(read);
      }
    }
  }

  // A frame's "action": the name of an animation to play, or an action object.
  static ActionData* readFrameAction(const Json& object, const AnimationData& animation) {
    const Json& value = member(object, "action");
    if (value.IsNull()) return nullptr;
    if (value.IsObject()) return readAction(value);
    if (!value.IsString()) {
      gale::log(
          "DragonBones: animation \"%s\": a frame's action is %s, not an animation "
          "name; it is skipped",
          animation.name.c_str(), describe(value).c_str());
      return nullptr;
    }
    auto* action = BaseObject::borrowObject<ActionData>();
    // Only the name is set; the other fields keep the values a borrowed ActionData has.
    action->name = text(object, "action");
    return action;
  }

  // Keeps a frame that has events or actions and is reached (its place is at most the
  // animation's end).
  static void keepActionFrame(ActionFrame&& frame, const AnimationData& animation,
                              std::vector<ActionFrame>& frames) {
    // In an animation of 24 frames an entry at 24 is kept and one at 25 is dropped. Its actions go
    // back to the pool here because they have no owner yet that would release them.
    if (frame.frame > animation.frameCount) {
      for (ActionData* action : frame.actions) action->returnToPool();
      return;
    }
    if (!frame.events.empty() || !frame.actions.empty()) frames.push_back(std::move(frame));
  }

  void readDeform(const Json& object, const ArmatureData& armature, AnimationData& animation) {
    DeformTimelineData timeline;
    timeline.skin = text(object, "skin");
    timeline.slot = text(object, "slot");
    timeline.display = text(object, "name");
    SkinData* skin = armature.getSkin(timeline.skin);
    // A file may call the skin "default" here although the skin itself is stored under another
    // name, such as "".
    if (skin == nullptr && timeline.skin == "default") skin = armature.defaultSkin;
    DisplayData* mesh = skin ? skin->getDisplay(timeline.slot, timeline.display) : nullptr;
    // A mesh emptied as malformed is refused too, since the offsets below are sized by its
    // vertices.
    if (mesh == nullptr || !mesh->isMesh() || mesh->vertices.empty()) {
      gale::log("DragonBones: animation \"%s\" deforms unknown mesh \"%s\" of slot \"%s\"",
                animation.name.c_str(), timeline.display.c_str(), timeline.slot.c_str());
      return;
    }
    timeline.mesh = mesh;
    const float scale = _scale;
    bool malformed = false;
    timeline.frames = readFrames<DeformFrame>(
        array(object, "frame"), animation, "the deform of \"" + timeline.display + "\"",
        [&](const Json& f, DeformFrame& out) {
          bool ok = true;
          const std::vector<float> values = numbers(member(f, "vertices"), &ok);
          const int offset = integer(f, "offset", 0);
          const size_t count = mesh->vertices.size();
          // `offset` counts numbers, not vertices: 4 starts at the x of the third vertex. With 8
          // numbers in the mesh, an offset of 6 and 4 values, the first two are used and the last
          // two dropped.
          if (!ok || offset < 0 || static_cast<size_t>(offset) + values.size() > count) {
            malformed = true;
          }
          // Offsets of the vertices in mesh space...
          std::vector<float> offsets(count, 0.0f);
          for (size_t i = 0; i < values.size(); ++i) {
            const size_t at = static_cast<size_t>(std::max(0, offset)) + i;
            if (at < count) offsets[at] = values[i] * scale;
          }
          if (!mesh->weighted) {
            out.offsets = std::move(offsets);
            return;
          }
          // ...and, for a weighted mesh, in the space of each bone that moves the vertex.
          out.offsets.assign(mesh->weightBones.size() * 2, 0.0f);
          for (size_t v = 0; v < mesh->weightOffsets.size(); ++v) {
            // Uses `deltaTransform` and not `transformPoint`, because an offset is a direction:
            // the poses may turn and scale it, but their translation must not be added.
            const Point global = mesh->slotPose.deltaTransform(offsets[v * 2], offsets[v * 2 + 1]);
            for (unsigned int k = 0; k < mesh->weightCounts[v]; ++k) {
              const unsigned int entry = mesh->weightOffsets[v] + k;
              // A copy is inverted, so the bind pose stored in the mesh stays as it is.
              // `weightBones` holds indices in the armature's order, the same order `bonePose`
              // uses.
              Matrix inverse = mesh->bonePose[mesh->weightBones[entry]];
              inverse.invert();
              const Point local = inverse.deltaTransform(global.x, global.y);
              // The layout matches `weightVertices`, two numbers for each vertex and bone pair, so
              // an offset lines up with the position it moves.
              out.offsets[entry * 2] = local.x;
              out.offsets[entry * 2 + 1] = local.y;
            }
          }
        });
    if (malformed) {
      gale::log(
          "DragonBones: a deform frame of mesh \"%s\" has offsets out of range; the "
          "extra ones are ignored",
          timeline.display.c_str());
    }
    animation.deformTimelines.push_back(std::move(timeline));
  }

  void readZOrder(const Json& object, const ArmatureData& armature, AnimationData& animation) {
    const int slotCount = static_cast<int>(armature.sortedSlots.size());
    animation.zOrderFrames = readFrames<ZOrderFrame>(
        array(object, "frame"), animation, "the z order", [&](const Json& f, ZOrderFrame& out) {
          bool ok = true;
          const std::vector<float> pairs = numbers(member(f, "zOrder"), &ok);
          // An empty or missing list leaves `out.zOrder` empty, the same state a malformed frame
          // is left in, which stands for the setup order.
          if (pairs.empty()) return;
          if (!ok || pairs.size() % 2 != 0) {
            gale::log(
                "DragonBones: a z order frame of \"%s\" is malformed; it keeps the setup "
                "order",
                animation.name.c_str());
            return;
          }
          // order[place] = slot index.
          std::vector<int> order(static_cast<size_t>(slotCount), -1);
          std::vector<int> unchanged;
          int original = 0;
          for (size_t i = 0; i < pairs.size(); i += 2) {
            const int slot = static_cast<int>(pairs[i]);
            const int shift = static_cast<int>(pairs[i + 1]);
            // Slots must come in rising order, and each must land on a free place inside the list;
            // otherwise two slots would claim one place.
            if (slot < original || slot >= slotCount || slot + shift < 0 ||
                slot + shift >= slotCount || order[static_cast<size_t>(slot + shift)] != -1) {
              ok = false;
              break;
            }
            while (original < slot) unchanged.push_back(original++);
            // With four slots and the single pair 0, 2, slot 0 takes place 2. Slots 1, 2 and 3
            // then fill the free places in their old order, giving 1, 2, 0, 3.
            order[static_cast<size_t>(slot + shift)] = slot;
            ++original;
          }
          while (original < slotCount) unchanged.push_back(original++);
          size_t next = 0;
          for (int& place : order) {
            if (place == -1 && next < unchanged.size()) place = unchanged[next++];
          }
          if (!ok || std::count(order.begin(), order.end(), -1) != 0) {
            gale::log(
                "DragonBones: a z order frame of \"%s\" is malformed; it keeps the setup "
                "order",
                animation.name.c_str());
            return;
          }
          // Stored as slot index -> draw place.
          out.zOrder.assign(static_cast<size_t>(slotCount), 0);
          for (int place = 0; place < slotCount; ++place) {
            // Turns the list round, from place to slot into slot to place: the order 1, 2, 0, 3 is
            // stored as 2, 0, 1, 3.
            out.zOrder[static_cast<size_t>(order[static_cast<size_t>(place)])] = place;
          }
        });
  }

  // Applied to lengths, positions and matrix translations, but not to angles, scale factors or
  // uvs.
  float _scale;
  std::vector<BoneData*> _fileBones;
  SkinData* _firstSkin = nullptr;
};

bool parseDocument(const char* rawData, rapidjson::Document& document, const char* what) {
  if (rawData == nullptr) {
    gale::log("DragonBones: no %s data", what);
    return false;
  }
  // Reported when the text parses but its top level is, for example, an array.
  std::string reason = "not an object";
  if (!gale::parseJson(rawData, std::strlen(rawData), document, &reason) || !document.IsObject()) {
    gale::log("DragonBones: the %s data is not a JSON object (%s)", what, reason.c_str());
    return false;
  }
  return true;
}

}  // namespace

DragonBonesData* DataParser::parseDragonBonesData(const char* rawData, float scale) {
  rapidjson::Document document;
  if (!parseDocument(rawData, document, "skeleton")) return nullptr;
  const std::string version = text(document, "version");
  const std::string compatible = text(document, "compatibleVersion");
  const auto readable = [](const std::string& name) {
    for (const char* known : kReadVersions) {
      if (name == known) return true;
    }
    return false;
  };
  // One match is enough: a file of a newer version is read when its "compatibleVersion" is in the
  // list.
  if (!readable(version) && !readable(compatible)) {
    gale::log(
        "DragonBones: skeleton data of version \"%s\" (compatible version \"%s\") is not "
        "read; versions 4.0, 4.5, 5.0 and 5.5 are",
        version.c_str(), compatible.c_str());
    return nullptr;
  }
  // A zero, negative or non-finite scale is replaced by 1, so it cannot collapse or mirror the
  // skeleton.
  if (!std::isfinite(scale) || scale <= 0.0f) scale = 1.0f;
  return SkeletonReader(scale).read(document);
}

bool DataParser::parseTextureAtlasData(const char* rawData, TextureAtlasData& atlas, float scale) {
  rapidjson::Document document;
  if (!parseDocument(rawData, document, "texture atlas")) return false;
  atlas.name = text(document, "name");
  atlas.imagePath = text(document, "imagePath");
  atlas.width = number(document, "width", 0.0f);
  atlas.height = number(document, "height", 0.0f);
  // A usable argument overrides the file's "scale"; passing 0 or less is the way to ask for the
  // file's own.
  atlas.scale = std::isfinite(scale) && scale > 0.0f ? scale : number(document, "scale", 1.0f);
  if (!(atlas.scale > 0.0f)) atlas.scale = 1.0f;
  for (const Json& entry : array(document, "SubTexture").GetArray()) {
    if (!entry.IsObject()) continue;
    TextureData* texture = atlas.generateTexture();
    texture->name = text(entry, "name");
    texture->rotated = flag(entry, "rotated", false);
    texture->region = {number(entry, "x", 0.0f), number(entry, "y", 0.0f),
                       std::max(0.0f, number(entry, "width", 0.0f)),
                       std::max(0.0f, number(entry, "height", 0.0f))};
    // "frameWidth" alone decides whether the texture has a frame; the other three values default
    // to 0.
    if (has(entry, "frameWidth")) {
      texture->hasFrame = true;
      texture->frame = {number(entry, "frameX", 0.0f), number(entry, "frameY", 0.0f),
                        std::max(0.0f, number(entry, "frameWidth", 0.0f)),
                        std::max(0.0f, number(entry, "frameHeight", 0.0f))};
    }
    // Looked up before `addTexture`, so a hit is an earlier texture of that name, and the new one
    // goes back to the pool.
    if (atlas.getTexture(texture->name) != nullptr) {
      gale::log("DragonBones: atlas \"%s\" names texture \"%s\" twice; the second is skipped",
                atlas.name.c_str(), texture->name.c_str());
      texture->returnToPool();
      continue;
    }
    atlas.addTexture(texture);
  }
  return true;
}

}  // namespace dragonBones
