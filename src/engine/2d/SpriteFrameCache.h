#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace gale {

class SpriteFrame;
class Texture2D;

// The process-wide store of named sprite frames, filled from sprite sheets: property lists with
// a "frames" dictionary (name -> frame description) and a "metadata" dictionary whose "format"
// (0 to 3; 0 when absent) tells how frames are described:
//   0: x, y, width, height, offsetX, offsetY, originalWidth, originalHeight (numbers);
//   1: frame "{{x,y},{w,h}}", offset "{x,y}", sourceSize "{w,h}";
//   2: as 1, and rotated (the rectangle is stored turned 90 degrees clockwise);
//   3: textureRect, spriteOffset, spriteSourceSize, textureRotated, and aliases (more names).
// The image is metadata.textureFileName next to the sheet, else the sheet's name with ".png".
// Frames that cannot be read are logged and skipped; the others load.
class SpriteFrameCache : public Ref {
 public:
  static SpriteFrameCache* getInstance();
  // The instance if there is one (null after destroyInstance until the next getInstance).
  static SpriteFrameCache* existingInstance();
  static void destroyInstance();

  bool init();

  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  void addSpriteFramesWithFile(const std::string& plist);
  void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
  void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
  void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
  bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
  // Loads the sheet's image again into its texture and its frames again; false when the sheet
  // was not loaded or cannot be read.
  bool reloadTexture(const std::string& plist);

  // The frame of that name (or alias), null when there is none.
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;

  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFrames();
  void removeSpriteFramesFromFile(const std::string& plist);
  void removeSpriteFramesFromFileContent(const std::string& plistContent);
  void removeSpriteFramesFromTexture(Texture2D* texture);
  // Removes the frames nothing but the cache holds.
  void removeUnusedSpriteFrames();

 private:
  SpriteFrameCache() = default;
  ~SpriteFrameCache() override = default;

  // Adds the frames of `dict` over `texture`; returns the names added. `source` names the sheet
  // in log lines.
  std::vector<std::string> addFrames(const ValueMap& dict, Texture2D* texture,
                                     const std::string& source);
  void recordLoaded(const std::string& plist, std::vector<std::string> names);
  void removeFrames(const ValueMap& dict);
  void forgetName(const std::string& name);
  // The texture file a sheet names (next to the sheet), else the sheet's name with ".png".
  std::string textureFileFor(const ValueMap& dict, const std::string& plistPath) const;

  Map<std::string, SpriteFrame*> _frames;
  std::unordered_map<std::string, std::string> _aliases;  // alias -> frame name
  // Loaded sheets (as given) and the frame names each one added.
  std::unordered_map<std::string, std::vector<std::string>> _loaded;
};

}  // namespace gale
