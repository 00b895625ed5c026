// Atlas pages on engine textures: the loader hook first, else the director's texture cache.
#include "engine/base/Director.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "kits/spine/Atlas.h"

void _spAtlasPage_createTexture(spAtlasPage* page, const char* path) {
  gale::Texture2D* texture = nullptr;
  if (spAtlasTextureLoader loader = spAtlas_getTextureLoaderHook()) texture = loader(path);
  if (texture == nullptr) {
    gale::TextureCache* cache = gale::Director::getInstance()->getTextureCache();
    if (cache != nullptr) texture = cache->addImage(path);
  }
  // Leaving here keeps the page's width and height as they were, besides the null texture.
  if (texture == nullptr) return;
  // The page holds its own reference from here until _spAtlasPage_disposeTexture releases it.
  texture->retain();
  page->rendererObject = texture;
  // Mipmap filters are numbered from 9984 up, nearest and linear are 9728 and 9729, so one
  // comparison tells them apart. The levels are made before a filter that samples them is set.
  const bool mipmaps = page->minFilter >= SP_ATLAS_MIPMAP_NEAREST_NEAREST;
  if (mipmaps && !texture->hasMipmaps()) texture->generateMipmap();
  gale::Texture2D::TexParams params;
  params.minFilter = static_cast<unsigned>(page->minFilter);
  params.magFilter = static_cast<unsigned>(page->magFilter);
  params.wrapS = static_cast<unsigned>(page->uWrap);
  params.wrapT = static_cast<unsigned>(page->vWrap);
  texture->setTexParameters(params);
  page->width = texture->getPixelsWide();
  page->height = texture->getPixelsHigh();
}

void _spAtlasPage_disposeTexture(spAtlasPage* page) {
  if (page->rendererObject != nullptr) page->rendererObject->release();
  // Cleared so that a second call finds null and does not release the texture twice.
  page->rendererObject = nullptr;
}
