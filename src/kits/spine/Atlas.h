#pragma once

// Texture atlases in the text form: pages (one image each, with its format, filters and wrap)
// and the named regions cut from them. Each page's texture comes from the loader hook when one
// is set and gives one, else from the engine's texture cache (see AtlasTextures.cpp).

namespace gale {
class Texture2D;
}

enum spAtlasFormat {
  SP_ATLAS_UNKNOWN_FORMAT,
  SP_ATLAS_ALPHA,
  SP_ATLAS_INTENSITY,
  SP_ATLAS_LUMINANCE_ALPHA,
  SP_ATLAS_RGB565,
  SP_ATLAS_RGBA4444,
  SP_ATLAS_RGB888,
  SP_ATLAS_RGBA8888
};

// GL filter numbers, so a page's filters go to the texture as they are.
enum spAtlasFilter {
  SP_ATLAS_UNKNOWN_FILTER = 0,
  SP_ATLAS_NEAREST = 9728,
  SP_ATLAS_LINEAR = 9729,
  SP_ATLAS_MIPMAP_NEAREST_NEAREST = 9984,
  SP_ATLAS_MIPMAP_LINEAR_NEAREST = 9985,
  SP_ATLAS_MIPMAP_NEAREST_LINEAR = 9986,
  SP_ATLAS_MIPMAP_LINEAR_LINEAR = 9987,
  SP_ATLAS_MIPMAP = 9987
};

// GL wrap numbers.
enum spAtlasWrap { SP_ATLAS_CLAMPTOEDGE = 33071, SP_ATLAS_REPEAT = 10497 };

struct spAtlas;

struct spAtlasPage {
  spAtlas* atlas = nullptr;
  char* name = nullptr;
  spAtlasFormat format = SP_ATLAS_RGBA8888;
  spAtlasFilter minFilter = SP_ATLAS_NEAREST;
  spAtlasFilter magFilter = SP_ATLAS_NEAREST;
  spAtlasWrap uWrap = SP_ATLAS_CLAMPTOEDGE;
  spAtlasWrap vWrap = SP_ATLAS_CLAMPTOEDGE;
  gale::Texture2D* rendererObject = nullptr;  // retained by the page
  int width = 0;
  int height = 0;
  spAtlasPage* next = nullptr;
};

struct spAtlasRegion {
  char* name = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  float u = 0, v = 0, u2 = 0, v2 = 0;
  int offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  int index = -1;
  int rotate = 0;  // 1 when the region is stored turned by 90 degrees
  int degrees = 0;
  int flip = 0;
  spAtlasPage* page = nullptr;
  spAtlasRegion* next = nullptr;
};

struct spAtlas {
  spAtlasPage* pages = nullptr;
  spAtlasRegion* regions = nullptr;
  void* rendererObject = nullptr;
};

// Reads an atlas from its text. A page's path is `dir` joined with its name ("" keeps the name
// as written). Null (and one logged line) when the text is not an atlas.
spAtlas* spAtlas_create(const char* data, int length, const char* dir, void* rendererObject);
// Reads the atlas file found through the engine's search paths; its pages lie beside it.
// Null (and "Spine: cannot load <path>") when it cannot be read or parsed.
spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject);
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);

// The page texture loader: given a page path it gives a texture, or null to let the texture
// cache load the path. One process-wide slot; null empties it.
using spAtlasTextureLoader = gale::Texture2D* (*)(const char* path);
void spAtlas_setTextureLoaderHook(spAtlasTextureLoader loader);
spAtlasTextureLoader spAtlas_getTextureLoaderHook();

// Gives the page its texture (retained), filters, wraps and pixel size; the texture stays null
// when none can be had. Defined with the engine adapter.
void _spAtlasPage_createTexture(spAtlasPage* page, const char* path);
void _spAtlasPage_disposeTexture(spAtlasPage* page);
