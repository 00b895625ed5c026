/*
 * Reads the text of a texture atlas line by line into two linked lists, pages and regions, each
 * region pointing to its page. A blank line closes a page, the next line with text names a new
 * one, a line without a colon starts a region, and a line with a colon sets a value on the page or
 * on the latest region. A page's texture is created when its header ends, since all its settings
 * are known then. Texture coordinates come last, as they need the final page sizes.
 */
#include "kits/spine/Atlas.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "kits/spine/Strings.h"

namespace {

spAtlasTextureLoader textureLoader = nullptr;

// Carriage returns count as blanks, so text with Windows line ends reads the same. A line of
// blanks only becomes empty and so closes a page.
std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
    --end;
  return text.substr(begin, end - begin);
}

// "key: a, b" -> key and its comma-separated values; false for a line without a colon.
bool readEntry(const std::string& line, std::string& key, std::vector<std::string>& values) {
  // Splits at the first colon: "xy: 2, 4" gives the key "xy" and the values "2" and "4". On
  // success `values` holds at least one item, possibly empty, so callers may use values[0] without
  // a check.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = trim(line.substr(0, colon));
  values.clear();
  std::string rest = line.substr(colon + 1);
  size_t start = 0;
  while (true) {
    const size_t comma = rest.find(',', start);
    values.push_back(
        trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// A missing value reads as 0, and so does text that does not start with a number.
int toInt(const std::vector<std::string>& values, size_t i) {
  return i < values.size() ? std::atoi(values[i].c_str()) : 0;
}

spAtlasFormat readFormat(const std::string& name) {
  // The order must match spAtlasFormat, because the value is the position plus one: "Alpha" at 0
  // gives 1.
  static const char* const names[] = {"Alpha",    "Intensity", "LuminanceAlpha", "RGB565",
                                      "RGBA4444", "RGB888",    "RGBA8888"};
  for (int i = 0; i < 7; ++i)
    if (name == names[i]) return static_cast<spAtlasFormat>(i + 1);
  return SP_ATLAS_UNKNOWN_FORMAT;
}

spAtlasFilter readFilter(const std::string& name) {
  struct Named {
    const char* name;
    spAtlasFilter filter;
  };
  static const Named names[] = {{"Nearest", SP_ATLAS_NEAREST},
                                {"Linear", SP_ATLAS_LINEAR},
                                {"MipMap", SP_ATLAS_MIPMAP},
                                {"MipMapNearestNearest", SP_ATLAS_MIPMAP_NEAREST_NEAREST},
                                {"MipMapLinearNearest", SP_ATLAS_MIPMAP_LINEAR_NEAREST},
                                {"MipMapNearestLinear", SP_ATLAS_MIPMAP_NEAREST_LINEAR},
                                {"MipMapLinearLinear", SP_ATLAS_MIPMAP_LINEAR_LINEAR}};
  for (const Named& n : names)
    if (name == n.name) return n.filter;
  // An unknown filter name falls back to linear and does not stop the loading.
  return SP_ATLAS_LINEAR;
}

void computeUVs(spAtlasRegion* region) {
  const spAtlasPage* page = region->page;
  // Without a known page size the coordinates keep their initial values, which also avoids a
  // division by zero.
  if (page->width <= 0 || page->height <= 0) return;
  const float w = static_cast<float>(page->width), h = static_cast<float>(page->height);
  region->u = static_cast<float>(region->x) / w;
  region->v = static_cast<float>(region->y) / h;
  // A rotated region lies on its side in the page, so its height runs along x and its width along
  // y. At 0, 0 on a 200 by 200 page, a rotated region 100 wide and 50 high ends at u2 0.25 and v2
  // 0.5.
  if (region->rotate) {
    region->u2 = static_cast<float>(region->x + region->height) / w;
    region->v2 = static_cast<float>(region->y + region->width) / h;
  } else {
    region->u2 = static_cast<float>(region->x + region->width) / w;
    region->v2 = static_cast<float>(region->y + region->height) / h;
  }
}

}  // namespace

void spAtlas_setTextureLoaderHook(spAtlasTextureLoader loader) { textureLoader = loader; }
spAtlasTextureLoader spAtlas_getTextureLoaderHook() { return textureLoader; }

spAtlas* spAtlas_create(const char* data, int length, const char* dir, void* rendererObject) {
  if (data == nullptr || length < 0) return nullptr;
  auto* atlas = new spAtlas();
  atlas->rendererObject = rendererObject;
  // Copied with its length, so the caller's data needs no terminating zero.
  const std::string text(data, static_cast<size_t>(length));
  const std::string directory = dir != nullptr ? dir : "";

  spAtlasPage* lastPage = nullptr;
  spAtlasRegion* lastRegion = nullptr;
  spAtlasPage* page = nullptr;
  spAtlasRegion* region = nullptr;
  bool pageHeader = false;  // reading the page's own entries
  std::vector<std::string> pageSize;
  std::string key;
  std::vector<std::string> values;

  // Runs at the first region, at a blank line and at the end of the text, whichever comes first;
  // the flag makes further calls do nothing.
  auto finishPageHeader = [&]() {
    if (!pageHeader) return;
    pageHeader = false;
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += page->name;
    // Left until here so that the format, filters and wrapping of the page are already set when
    // its texture is made.
    _spAtlasPage_createTexture(page, path.c_str());
    // The size in the text counts only when no texture object was attached and both numbers were
    // given. Otherwise the page keeps the size it has after the call above.
    if (page->rendererObject == nullptr && pageSize.size() == 2) {
      page->width = std::atoi(pageSize[0].c_str());
      page->height = std::atoi(pageSize[1].c_str());
    }
  };

  size_t pos = 0;
  // With `<=`, text that ends in a newline yields one last empty line, and empty text is still
  // read once.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string line = trim(raw);
    if (line.empty()) {
      finishPageHeader();
      page = nullptr;
      region = nullptr;
      if (end == text.size()) break;
      continue;
    }
    // Tested before the line is split, so a page name may contain a colon.
    if (page == nullptr) {
      page = new spAtlasPage();
      page->atlas = atlas;
      page->name = spDupString(line.c_str());
      (lastPage ? lastPage->next : atlas->pages) = page;
      lastPage = page;
      pageHeader = true;
      pageSize.clear();
      continue;
    }
    // The first region also ends the page header; from then on, lines with a colon belong to the
    // region.
    if (!readEntry(line, key, values)) {
      finishPageHeader();
      region = new spAtlasRegion();
      region->page = page;
      region->name = spDupString(line.c_str());
      (lastRegion ? lastRegion->next : atlas->regions) = region;
      lastRegion = region;
      continue;
    }
    if (pageHeader) {
      if (key == "size") {
        // Kept as text for now, since whether it is used depends on how creating the texture turns
        // out.
        pageSize = values;
      } else if (key == "format") {
        page->format = readFormat(values[0]);
      } else if (key == "filter") {
        page->minFilter = readFilter(values[0]);
        // A single filter name serves for both shrinking and enlarging.
        page->magFilter = readFilter(values.size() > 1 ? values[1] : values[0]);
      } else if (key == "repeat") {
        const std::string& r = values[0];
        // Each axis repeats only when named: "x" repeats across and clamps down, "xy" repeats both
        // ways, and other words clamp both.
        page->uWrap = (r == "x" || r == "xy") ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
        page->vWrap = (r == "y" || r == "xy") ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
      }
      continue;
    }
    if (region == nullptr) continue;
    if (key == "rotate") {
      // Accepts words or an angle. The angle is stored as given, but `rotate` is set only for 90,
      // so "270" is kept in `degrees` and leaves `rotate` off.
      if (values[0] == "true")
        region->degrees = 90;
      else if (values[0] == "false")
        region->degrees = 0;
      else
        region->degrees = std::atoi(values[0].c_str());
      region->rotate = region->degrees == 90;
    } else if (key == "xy") {
      region->x = toInt(values, 0);
      region->y = toInt(values, 1);
    } else if (key == "size") {
      region->width = toInt(values, 0);
      region->height = toInt(values, 1);
    } else if (key == "orig") {
      region->originalWidth = toInt(values, 0);
      region->originalHeight = toInt(values, 1);
    } else if (key == "offset") {
      region->offsetX = toInt(values, 0);
      region->offsetY = toInt(values, 1);
    } else if (key == "index") {
      region->index = toInt(values, 0);
    }
  }
  // The text may end inside a page header, with no blank line or region to close it.
  finishPageHeader();

  // Happens when the text is empty or holds only blank lines. There is nothing to draw from, so
  // the atlas is freed and the caller gets null.
  if (atlas->pages == nullptr) {
    gale::log("Spine: atlas text has no page");
    spAtlas_dispose(atlas);
    return nullptr;
  }
  for (spAtlasRegion* r = atlas->regions; r != nullptr; r = r->next) {
    // A region without an "orig" entry was not trimmed, so its original size is its size in the
    // page.
    if (r->originalWidth == 0 && r->originalHeight == 0) {
      r->originalWidth = r->width;
      r->originalHeight = r->height;
    }
    computeUVs(r);
  }
  return atlas;
}

spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const std::string full = files->fullPathForFilename(path != nullptr ? path : "");
  // A path that cannot be resolved gives empty text, so it ends in the same log line and null
  // result as an empty file or text without a page.
  const std::string text = full.empty() ? std::string() : files->getStringFromFile(full);
  spAtlas* atlas = nullptr;
  if (!text.empty()) {
    const size_t slash = full.rfind('/');
    // Page names are taken relative to the folder of the atlas file, so its textures are looked
    // for beside it.
    const std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
    atlas = spAtlas_create(text.data(), static_cast<int>(text.size()), dir.c_str(), rendererObject);
  }
  if (atlas == nullptr) gale::log("Spine: cannot load %s", path != nullptr ? path : "");
  return atlas;
}

void spAtlas_dispose(spAtlas* atlas) {
  if (atlas == nullptr) return;
  for (spAtlasPage* page = atlas->pages; page != nullptr;) {
    // Read before the page is deleted. The texture is released first, while the page that refers
    // to it still exists.
    spAtlasPage* next = page->next;
    _spAtlasPage_disposeTexture(page);
    delete[] page->name;
    delete page;
    page = next;
  }
  for (spAtlasRegion* region = atlas->regions; region != nullptr;) {
    spAtlasRegion* next = region->next;
    delete[] region->name;
    delete region;
    region = next;
  }
  delete atlas;
}

spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name) {
  if (atlas == nullptr || name == nullptr) return nullptr;
  // Searches in file order and compares exactly, case included, so the first of several regions
  // with the same name is found.
  for (spAtlasRegion* region = atlas->regions; region != nullptr; region = region->next)
    if (std::strcmp(region->name, name) == 0) return region;
  return nullptr;
}
