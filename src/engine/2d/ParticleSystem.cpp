/*
 * Simulates a particle emitter on the CPU: settings come from a dictionary or from setters,
 * update() emits, ages and moves the particles, and the virtual hooks it calls at the end let a
 * subclass turn them into quads. Live particles are packed into the first _particleCount slots of
 * _particles, and emission, removal and capacity changes all rely on that. A dictionary is applied
 * in a fixed order: the count first, because that step resets the run state, blend function and
 * modes, then the values, then the texture. The system holds a reference to its texture but none
 * to its batch node.
 */
#include "engine/2d/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/2d/ParticleBatchNode.h"
#include "engine/base/Autoreleased.h"
#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRadiansPerDegree = kPi / 180.0f;

// The particle-file keys and what each sets are documented in docs/ARCHITECTURE.md.
float floatOf(const ValueMap& map, const char* key, float fallback) {
  auto it = map.find(key);
  // A key that is present but null counts as absent, so the fallback covers it too.
  if (it == map.end() || it->second.isNull()) return fallback;
  return it->second.asFloat();
}

int intOf(const ValueMap& map, const char* key, int fallback) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isNull()) return fallback;
  return it->second.asInt();
}

std::string stringOf(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isNull()) return std::string();
  return it->second.asString();
}

// Each channel falls back on its own: with a white fallback, a map holding only "startColorRed" =
// 0.5 gives (0.5, 1, 1, 1).
Color4F colorOf(const ValueMap& map, const char* prefix, const Color4F& fallback) {
  const std::string p = prefix;
  return Color4F(floatOf(map, (p + "Red").c_str(), fallback.r),
                 floatOf(map, (p + "Green").c_str(), fallback.g),
                 floatOf(map, (p + "Blue").c_str(), fallback.b),
                 floatOf(map, (p + "Alpha").c_str(), fallback.a));
}

// The comparisons are arranged so that NaN, which fails v > 0, comes out as 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The directory part of a path, with its trailing slash ("" when there is none).
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The inflated buffer is released with free(); a plain unique_ptr would call delete on it.
struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

// The image of embedded texture data: base64 text of a PNG or JPEG file, gzip- or
// zlib-compressed or not. Null (logged) for damaged or oversized data.
Image* decodeEmbeddedImage(const std::string& text) {
  std::string bytes;
  if (!base64DecodeStrict(text, &bytes) || bytes.empty()) {
    log("ParticleSystem: the embedded texture data is not base64 text");
    return nullptr;
  }
  // Points into `bytes`, which must stay alive and unchanged until the image has been read.
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  const long rawLength = static_cast<long>(bytes.size());
  std::unique_ptr<unsigned char, FreeDeleter> inflated;
  long length = rawLength;
  // A zlib stream has 8 (deflate) in the low four bits of its first byte, and its first two bytes,
  // read big-endian, are a multiple of 31: 0x78 0x9C is 30876 = 31 * 996. PNG files start with
  // 0x89 and JPEG files with 0xFF, so neither is mistaken for one.
  const bool zlibHeader =
      rawLength >= 2 && (raw[0] & 0x0F) == 8 && ((raw[0] << 8) | raw[1]) % 31 == 0;
  if (ZipUtils::isGZipBuffer(raw, rawLength) || zlibHeader) {
    unsigned char* out = nullptr;
    length = ZipUtils::inflateMemoryBounded(raw, rawLength, &out, 64 * 1024,
                                            ParticleSystem::kMaxEmbeddedImageBytes);
    // Ownership is taken before the result is checked, so a buffer handed back by a failed inflate
    // is freed as well.
    inflated.reset(out);
    if (length <= 0 || out == nullptr) {
      log("ParticleSystem: the embedded texture data does not inflate (damaged, or larger than "
          "%ld bytes)",
          ParticleSystem::kMaxEmbeddedImageBytes);
      return nullptr;
    }
  } else if (rawLength > ParticleSystem::kMaxEmbeddedImageBytes) {
    log("ParticleSystem: the embedded texture data is larger than %ld bytes",
        ParticleSystem::kMaxEmbeddedImageBytes);
    return nullptr;
  }
  // The caller gets the reference made here and must release it, as loadTexture does.
  auto* image = new Image();
  if (!image->initWithImageData(inflated ? inflated.get() : raw, length,
                                ParticleSystem::kMaxEmbeddedImageSide)) {
    log("ParticleSystem: the embedded texture data is not a usable image");
    image->release();
    return nullptr;
  }
  return image;
}

TextureCache* directorTextureCache() { return Director::getInstance()->getTextureCache(); }

}  // namespace

// --- Creation --------------------------------------------------------------------------------

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
  auto* system = new ParticleSystem();
  return autoreleasedOrNull(system, system->initWithFile(plistFile));
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles) {
  auto* system = new ParticleSystem();
  return autoreleasedOrNull(system, system->initWithTotalParticles(numberOfParticles));
}

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
  // Balances the retain in takeTexture.
  if (_texture != nullptr) _texture->release();
}

bool ParticleSystem::init() { return initWithTotalParticles(150); }

bool ParticleSystem::initWithTotalParticles(int numberOfParticles) {
  // Checked before anything is changed, so a refused count leaves the system as it was. The
  // emission rate is not set here: at its initial 0, update() emits nothing until a setter or a
  // dictionary gives one.
  if (numberOfParticles < 0 || numberOfParticles > kMaxParticles) {
    log("ParticleSystem: refused the particle count %d (0 to %d)", numberOfParticles,
        kMaxParticles);
    return false;
  }
  if (!allocateRoom(numberOfParticles)) return false;
  _totalParticles = numberOfParticles;
  _particleCount = 0;
  _isActive = true;
  _paused = false;
  _elapsed = 0.0f;
  _emitCounter = 0.0f;
  _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  _positionType = PositionType::FREE;
  _emitterMode = Mode::GRAVITY;
  _isAutoRemoveOnFinish = false;
  _transformSystemDirty = false;
  // Without a scheduler at this point, onEnter does the scheduling.
  if (getScheduler() != nullptr) scheduleUpdateWithPriority(1);
  return true;
}

bool ParticleSystem::allocateRoom(int count) {
  // Resizing can move the array, so no Particle pointer or reference may be kept across this call.
  // _allocatedParticles must always match the array's size, since addParticles uses it as a bound.
  _particles.resize(static_cast<size_t>(count));
  _allocatedParticles = count;
  return true;
}

bool ParticleSystem::initWithFile(const std::string& plistFile) {
  FileUtils* files = FileUtils::getInstance();
  const std::string fullPath = files->fullPathForFilename(plistFile);
  if (fullPath.empty()) {
    log("ParticleSystem::initWithFile: cannot find the particle file \"%s\"", plistFile.c_str());
    return false;
  }
  ValueMap dictionary = files->getValueMapFromFile(fullPath);
  if (dictionary.empty()) {
    log("ParticleSystem::initWithFile: \"%s\" holds no particle settings", plistFile.c_str());
    return false;
  }
  _plistFile = fullPath;
  return initWithDictionary(dictionary, directoryOf(fullPath));
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary) {
  return initWithDictionary(dictionary, "");
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary, const std::string& dirname) {
  auto maxParticles = dictionary.find("maxParticles");
  if (maxParticles == dictionary.end()) {
    log("ParticleSystem::initWithDictionary: the settings have no \"maxParticles\"");
    return false;
  }
  // Read as a double so that the range is checked before the conversion to int, which is undefined
  // for values an int cannot hold. The negated test also refuses NaN; a count of 2.7 is cut to 2.
  const double count = maxParticles->second.asDouble();
  if (!(count >= 0.0 && count <= kMaxParticles)) {
    log("ParticleSystem: refused the particle count %g (0 to %d)", count, kMaxParticles);
    return false;
  }
  // Must come before the reads below, because it resets the blend function, the emitter mode and
  // the position type.
  if (!initWithTotalParticles(static_cast<int>(count))) return false;
  const ValueMap& d = dictionary;

  _angle = floatOf(d, "angle", 0.0f);
  _angleVar = floatOf(d, "angleVariance", 0.0f);
  _duration = floatOf(d, "duration", DURATION_INFINITY);
  _blendFunc.src = static_cast<unsigned>(intOf(d, "blendFuncSource", 1));
  _blendFunc.dst = static_cast<unsigned>(intOf(d, "blendFuncDestination", 771));
  _startColor = colorOf(d, "startColor", Color4F(1, 1, 1, 1));
  _startColorVar = colorOf(d, "startColorVariance", Color4F(0, 0, 0, 0));
  // Falls back to the start colour read just above, so the order of these lines matters. The end
  // spin depends on the start spin in the same way.
  _endColor = colorOf(d, "finishColor", _startColor);
  _endColorVar = colorOf(d, "finishColorVariance", Color4F(0, 0, 0, 0));
  _startSize = floatOf(d, "startParticleSize", 16.0f);
  _startSizeVar = floatOf(d, "startParticleSizeVariance", 0.0f);
  _endSize = floatOf(d, "finishParticleSize", START_SIZE_EQUAL_TO_END_SIZE);
  _endSizeVar = floatOf(d, "finishParticleSizeVariance", 0.0f);
  setPosition(Vec2(floatOf(d, "sourcePositionx", 0.0f), floatOf(d, "sourcePositiony", 0.0f)));
  _posVar = Vec2(floatOf(d, "sourcePositionVariancex", 0.0f),
                 floatOf(d, "sourcePositionVariancey", 0.0f));
  _startSpin = floatOf(d, "rotationStart", 0.0f);
  _startSpinVar = floatOf(d, "rotationStartVariance", 0.0f);
  _endSpin = floatOf(d, "rotationEnd", _startSpin);
  _endSpinVar = floatOf(d, "rotationEndVariance", 0.0f);
  // The numbers are cast without a range check. Any mode other than RADIUS runs as gravity, and
  // any position type other than FREE or RELATIVE behaves as grouped.
  _emitterMode = static_cast<Mode>(intOf(d, "emitterType", 0));
  _positionType = static_cast<PositionType>(intOf(d, "positionType", 0));

  _gravity = Vec2(floatOf(d, "gravityx", 0.0f), floatOf(d, "gravityy", 0.0f));
  _speed = floatOf(d, "speed", 0.0f);
  _speedVar = floatOf(d, "speedVariance", 0.0f);
  _radialAccel = floatOf(d, "radialAcceleration", 0.0f);
  _radialAccelVar = floatOf(d, "radialAccelVariance", 0.0f);
  _tangentialAccel = floatOf(d, "tangentialAcceleration", 0.0f);
  _tangentialAccelVar = floatOf(d, "tangentialAccelVariance", 0.0f);
  _rotationIsDir = floatOf(d, "rotationIsDir", 0.0f) != 0.0f;

  _startRadius = floatOf(d, "maxRadius", 0.0f);
  _startRadiusVar = floatOf(d, "maxRadiusVariance", 0.0f);
  _endRadius = floatOf(d, "minRadius", START_RADIUS_EQUAL_TO_END_RADIUS);
  _endRadiusVar = floatOf(d, "minRadiusVariance", 0.0f);
  _rotatePerSecond = floatOf(d, "rotatePerSecond", 0.0f);
  _rotatePerSecondVar = floatOf(d, "rotatePerSecondVariance", 0.0f);

  // Read before the emission rate, which divides the capacity by it: 200 particles with a lifespan
  // of 4 give 50 a second.
  _life = floatOf(d, "particleLifespan", 1.0f);
  _lifeVar = floatOf(d, "particleLifespanVariance", 0.0f);
  // A whole capacity's worth of particles each lifespan; a lifespan of 0 or less (or not a
  // number) emits the capacity each second.
  _emissionRate = _life > 0.0f ? static_cast<float>(_totalParticles) / _life
                               : static_cast<float>(_totalParticles);

  return loadTexture(d, dirname);
}

// Tries the named file, then the embedded data, then the default texture. A texture that cannot be
// loaded does not fail the initialisation: the result is true even when the system ends up with no
// texture, as happens without a GL context.
bool ParticleSystem::loadTexture(const ValueMap& dictionary, const std::string& dirname) {
  const std::string name = stringOf(dictionary, "textureFileName");
  const std::string data = stringOf(dictionary, "textureImageData");
  TextureCache* cache = directorTextureCache();
  Texture2D* texture = nullptr;
  if (cache != nullptr && !name.empty()) {
    FileUtils* files = FileUtils::getInstance();
    // Beside the particle file (or in `dirname`) first, then through the search paths.
    std::string path = name;
    // The directory is joined as it stands, so it has to end in a slash: "fx/" and "dot.png" give
    // "fx/dot.png".
    if (!dirname.empty() && !files->isAbsolutePath(name)) path = dirname + name;
    if (files->isFileExist(path)) {
      texture = cache->addImage(path);
    } else if (path != name && files->isFileExist(name)) {
      texture = cache->addImage(name);
    }
  }
  if (texture == nullptr && cache != nullptr && !data.empty()) {
    // The key names the image when there is a name, else the data itself.
    const std::string key =
        !name.empty() ? name : "particle-image-" + std::to_string(std::hash<std::string>()(data));
    // Asking the cache first spares decoding the same embedded image again for each system made
    // from the same settings.
    texture = cache->getTextureForKey(key);
    if (texture == nullptr) {
      Image* image = decodeEmbeddedImage(data);
      if (image != nullptr) {
        texture = cache->addImage(image, key);
        // Drops the reference that came from decodeEmbeddedImage.
        image->release();
      }
    }
  }
  if (texture == nullptr) {
    if (!name.empty()) {
      log("ParticleSystem: cannot load the texture \"%s\"; the default texture is used",
          name.c_str());
    } else if (!data.empty()) {
      log("ParticleSystem: the embedded texture is unusable; the default texture is used");
    }
    texture = defaultTexture();
  }
  // takeTexture may replace the blend function according to the texture's alpha, so the one read
  // from the settings is set aside across the call.
  const BlendFunc blend = _blendFunc;
  takeTexture(texture);
  // The file's blend function wins over the texture's usual one.
  _blendFunc = blend;
  return true;
}

Texture2D* ParticleSystem::defaultTexture() {
  static const char* const kKey = "/gale/particle-default-texture";
  if (!GLStateCache::getInstance().hasContext()) return nullptr;
  TextureCache* cache = directorTextureCache();
  if (cache == nullptr) return nullptr;
  // The pixels are computed only when the cache does not hold the dot yet; later systems share it.
  if (Texture2D* cached = cache->getTextureForKey(kKey)) return cached;
  // A 32 x 32 white dot that fades out towards its rim, premultiplied.
  constexpr int kSide = 32;
  std::vector<unsigned char> pixels(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Maps pixel centres to the range -1 to 1, symmetric about the middle: x = 0 gives -0.96875
      // and x = 31 gives 0.96875.
      const float dx = (static_cast<float>(x) + 0.5f) / (kSide / 2.0f) - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / (kSide / 2.0f) - 1.0f;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Past the rim d exceeds 1, as in the corners, and the clamp makes those pixels fully
      // transparent.
      const float a = clamp01(1.0f - d);
      // Squaring softens the edge: halfway out a is 0.5, so the value is 0.25 * 255 = 63.75,
      // rounded to 64.
      const auto v = static_cast<unsigned char>(std::lround(a * a * 255.0f));
      unsigned char* px = &pixels[static_cast<size_t>((y * kSide + x) * 4)];
      // White multiplied by its alpha has the alpha value in its colour channels too.
      px[0] = px[1] = px[2] = px[3] = v;
    }
  }
  auto* image = new Image();
  Texture2D* texture = nullptr;
  if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSide, kSide,
                             true)) {
    texture = cache->addImage(image, kKey);
  }
  image->release();
  return texture;
}

// --- Running -----------------------------------------------------------------------------------

void ParticleSystem::resetSystem() {
  // A pause is left in force: a paused system that is reset emits nothing until resumeEmissions.
  _isActive = true;
  _elapsed = 0.0f;
  _emitCounter = 0.0f;
  // Old slots need no clearing, because initParticle writes every field of a slot before it counts
  // as live.
  _particleCount = 0;
}

void ParticleSystem::stopSystem() {
  _isActive = false;
  _elapsed = _duration;
  _emitCounter = 0.0f;
}

void ParticleSystem::addParticles(int count) {
  if (count <= 0) return;
  // The smaller of the two bounds counts, since setTotalParticles can lower the capacity without
  // shrinking the array. With a capacity of 100 and 95 live particles, asking for 20 adds 5.
  const unsigned room =
      static_cast<unsigned>(std::max(0, std::min(_totalParticles, _allocatedParticles)));
  // The comparison keeps the unsigned subtraction from wrapping to a huge number when there is no
  // room left.
  const unsigned free = room > _particleCount ? room - _particleCount : 0u;
  const unsigned adding = std::min(free, static_cast<unsigned>(count));
  for (unsigned i = 0; i < adding; ++i) initParticle(&_particles[_particleCount++]);
}

float ParticleSystem::random11() {
  // xorshift32: fast, and the same sequence for the same seed on every machine.
  uint32_t x = _random;
  // The state must never be 0, because these shifts would then yield 0 for ever; setRandomSeed
  // replaces a seed of 0 for that reason.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  _random = x;
  // Dividing by 2^31 maps the 32-bit state to -1 to 1: 0x80000000 gives 0. Rounding to float lets
  // both ends be reached.
  return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

Vec2 ParticleSystem::currentPosition() const {
  switch (_positionType) {
    case PositionType::FREE:
      // The world position of the system's own origin, so movement of any ancestor counts, while
      // the relative type sees only the system's own position in its parent.
      return convertToWorldSpace(Vec2::ZERO);
    case PositionType::RELATIVE:
      return _position;
    default:
      return Vec2::ZERO;
  }
}

Vec2 ParticleSystem::drawnPosition(const Particle& p, const Vec2& current) const {
  if (_positionType == PositionType::FREE || _positionType == PositionType::RELATIVE) {
    // Cancels the emitter's own movement: a particle at (5, 0) emitted with the emitter at (100,
    // 0) is drawn at (-5, 0) once the emitter is at (110, 0), which without scale or rotation is
    // still 105 outside.
    return p.pos - (current - p.startPos);
  }
  return p.pos;
}

// Fills a slot with start values and per-second rates of change, so that update() only has to add
// rate * dt. The random numbers are drawn in sequence from one generator, so adding, removing or
// reordering draws changes what a given seed produces.
void ParticleSystem::initParticle(Particle* p) {
  const float ttl = _life + _lifeVar * random11();
  // Not finite, or not positive: the particle dies at the next update.
  p->timeToLive = std::isfinite(ttl) ? std::max(0.0f, ttl) : 0.0f;
  // Avoids a division by zero for a particle that is born dead. With a life of 2 seconds, a size
  // going from 16 to 0 changes by -8 a second.
  const float lifeDivisor = p->timeToLive > 0.0f ? p->timeToLive : 1.0f;

  p->pos = _sourcePosition + Vec2(_posVar.x * random11(), _posVar.y * random11());

  // Both ends are clamped, so the straight line between them stays within 0 to 1 and update() need
  // not clamp colours.
  const Color4F start(clamp01(_startColor.r + _startColorVar.r * random11()),
                      clamp01(_startColor.g + _startColorVar.g * random11()),
                      clamp01(_startColor.b + _startColorVar.b * random11()),
                      clamp01(_startColor.a + _startColorVar.a * random11()));
  const Color4F end(clamp01(_endColor.r + _endColorVar.r * random11()),
                    clamp01(_endColor.g + _endColorVar.g * random11()),
                    clamp01(_endColor.b + _endColorVar.b * random11()),
                    clamp01(_endColor.a + _endColorVar.a * random11()));
  p->color = start;
  p->deltaColor = Color4F((end.r - start.r) / lifeDivisor, (end.g - start.g) / lifeDivisor,
                          (end.b - start.b) / lifeDivisor, (end.a - start.a) / lifeDivisor);

  const float startSize = std::max(0.0f, _startSize + _startSizeVar * random11());
  p->size = startSize;
  // Only exactly -1 is the marker, and the end size variance is then ignored. Another negative
  // value is a real end size, raised to 0 below: -2 without variance makes the particle shrink
  // away.
  if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
    p->deltaSize = 0.0f;
  } else {
    const float endSize = std::max(0.0f, _endSize + _endSizeVar * random11());
    p->deltaSize = (endSize - startSize) / lifeDivisor;
  }

  const float startSpin = _startSpin + _startSpinVar * random11();
  const float endSpin = _endSpin + _endSpinVar * random11();
  p->rotation = startSpin;
  p->deltaRotation = (endSpin - startSpin) / lifeDivisor;

  // Recorded at emission so that drawnPosition can tell how far the emitter has gone since.
  p->startPos = currentPosition();

  const float a = (_angle + _angleVar * random11()) * kRadiansPerDegree;
  if (_emitterMode == Mode::RADIUS) {
    const float startRadius = _startRadius + _startRadiusVar * random11();
    // Drawn even when the radius is constant and the value goes unused, so both cases use the same
    // number of random numbers.
    const float endRadius = _endRadius + _endRadiusVar * random11();
    p->radius = startRadius;
    p->deltaRadius = _endRadius == START_RADIUS_EQUAL_TO_END_RADIUS
                         ? 0.0f
                         : (endRadius - startRadius) / lifeDivisor;
    p->angle = a;
    // Holds radians per second despite its name: 90 degrees a second is stored as about 1.571.
    p->degreesPerSecond = (_rotatePerSecond + _rotatePerSecondVar * random11()) * kRadiansPerDegree;
    p->dir = Vec2::ZERO;
    // The other mode's fields are zeroed because the slot may hold values of a dead particle. If
    // the mode is switched during its life, this particle starts from rest.
    p->radialAccel = p->tangentialAccel = 0.0f;
  } else {
    const Vec2 v(std::cos(a), std::sin(a));
    const float s = _speed + _speedVar * random11();
    p->dir = v * s;
    p->radialAccel = _radialAccel + _radialAccelVar * random11();
    p->tangentialAccel = _tangentialAccel + _tangentialAccelVar * random11();
    // Replaces the start spin with the negated angle of travel: a direction of (0, 1) gives -90
    // degrees. It is set only at emission, so the rotation does not follow later bends in the
    // path, and deltaRotation still applies.
    if (_rotationIsDir) p->rotation = -std::atan2(p->dir.y, p->dir.x) / kRadiansPerDegree;
    p->radius = p->deltaRadius = p->angle = p->degreesPerSecond = 0.0f;
  }
}

void ParticleSystem::update(float dt) {
  // An unusable time step becomes 0, so the quads are still rebuilt but nothing ages.
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  // A pause stops emission and the duration clock, while live particles go on ageing below.
  if (_isActive && _emissionRate > 0.0f && !_paused) {
    // Whole particles owed for the time passed; the fraction carries over.
    _emitCounter += dt * _emissionRate;
    // Infinity or NaN would otherwise stay in the counter for good; the replacement is a debt that
    // addParticles can cut to the free slots.
    if (!std::isfinite(_emitCounter)) _emitCounter = static_cast<float>(kMaxParticles);
    // The small tolerance counts a sum such as 0.99999, short of 1 through rounding, as a whole
    // particle. At 50 particles a second and steps of 0.05, 2.5 are owed: 2 are emitted and 0.5 is
    // kept, so the next step emits 3.
    const float owed = std::floor(_emitCounter + 1e-4f);
    if (owed >= 1.0f) {
      // The tolerance can make the remainder slightly negative, hence the lower bound.
      _emitCounter = std::max(0.0f, _emitCounter - owed);
      // Limited before the cast, because converting a float beyond the range of int is undefined.
      addParticles(static_cast<int>(std::min(owed, static_cast<float>(kMaxParticles))));
      // Drops the fraction while there is no room, so it does not count towards a later emission.
      if (isFull()) _emitCounter = 0.0f;
    }
    _elapsed += dt;
    // Tested after emitting, so the step that passes the end still emits its particles. A duration
    // of 0 therefore lasts for one step with time in it.
    if (_duration != DURATION_INFINITY && _duration < _elapsed) stopSystem();
  }

  // Skipped for a step of 0, which lets updateWithNoTime rebuild the quads without moving or
  // removing a particle.
  if (dt > 0.0f) {
    const bool radius = _emitterMode == Mode::RADIUS;
    // The index advances only for survivors: after a removal the same slot holds a particle that
    // has not had its step yet.
    for (unsigned i = 0; i < _particleCount;) {
      Particle& p = _particles[i];
      p.timeToLive -= dt;
      // Written as a negation so that a NaN lifetime also ends the particle.
      if (!(p.timeToLive > 0.0f)) {
        // The last live particle takes the dead one's slot.
        if (i != _particleCount - 1) p = _particles[_particleCount - 1];
        --_particleCount;
        continue;
      }
      if (radius) {
        p.angle += p.degreesPerSecond * dt;
        p.radius += p.deltaRadius * dt;
        // The position is computed afresh from angle and radius around the system's origin, so the
        // source position and its variance have no effect here. Angle 0 with radius 10 lies at
        // (-10, 0).
        p.pos = Vec2(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
      } else {
        Vec2 radial;
        // At the origin there is no outward direction; radial stays zero, and only gravity acts on
        // the particle.
        if (p.pos.x != 0.0f || p.pos.y != 0.0f) {
          radial = p.pos;
          radial.normalize();
        }
        const Vec2 tangential = radial.getPerp() * p.tangentialAccel;
        const Vec2 accel = radial * p.radialAccel + tangential + _gravity;
        // The velocity changes first and the new one moves the particle: from rest, a gravity of
        // -10 and a step of 0.1 give a speed of -1 and a move of -0.1 in the same step.
        p.dir = p.dir + accel * dt;
        p.pos = p.pos + p.dir * dt;
      }
      p.color.r += p.deltaColor.r * dt;
      p.color.g += p.deltaColor.g * dt;
      p.color.b += p.deltaColor.b * dt;
      p.color.a += p.deltaColor.a * dt;
      // Rounding could take a shrinking particle slightly below 0 near its end.
      p.size = std::max(0.0f, p.size + p.deltaSize * dt);
      p.rotation += p.deltaRotation * dt;
      ++i;
    }
  }
  _transformSystemDirty = false;
  // The quads must be rebuilt before postStep, which expects them ready, and removal comes last
  // because it takes the system out of its parent.
  updateParticleQuads();
  postStep();
  removeWhenFinished();
}

void ParticleSystem::removeWhenFinished() {
  // Waits until emission has stopped and the last particle has died. A system with an infinite
  // duration gets here only after stopSystem.
  if (!_isAutoRemoveOnFinish || _isActive || _particleCount != 0 || _parent == nullptr) return;
  unscheduleUpdate();
  // The parent may hold the last reference: this system outlives the update that removes it.
  retain();
  _parent->removeChild(this, true);
  // Gives back the reference taken above, but only later, once update() has returned.
  autorelease();
}

void ParticleSystem::setTotalParticles(int totalParticles) {
  if (totalParticles < 0 || totalParticles > kMaxParticles) {
    log("ParticleSystem::setTotalParticles: refused the particle count %d (0 to %d)",
        totalParticles, kMaxParticles);
    return;
  }
  // The room only grows here; a lower capacity keeps the array, so raising it again up to that
  // size needs no allocation. The emission rate is not adjusted to the new capacity.
  if (totalParticles > _allocatedParticles && !allocateRoom(totalParticles)) return;
  _totalParticles = totalParticles;
  // Live particles are packed from slot 0, so lowering the count drops those at the end.
  if (_particleCount > static_cast<unsigned>(totalParticles)) {
    _particleCount = static_cast<unsigned>(totalParticles);
  }
  batchLayoutChanged();
}

void ParticleSystem::batchLayoutChanged() {
  if (_batchNode != nullptr) _batchNode->childLayoutChanged();
}

// --- Texture and blending
// -------------------------------------------------------------------------

void ParticleSystem::setTexture(Texture2D* texture) {
  if (_batchNode != nullptr && texture != _batchNode->getTexture()) {
    log("ParticleSystem::setTexture: the texture is not the one of the system's batch node");
    return;
  }
  takeTexture(texture);
}

void ParticleSystem::takeTexture(Texture2D* texture) {
  // Setting the same texture again leaves the references alone, but the rectangle, blend function
  // and opacity flag below are still refreshed.
  if (texture != _texture) {
    if (texture != nullptr) texture->retain();
    if (_texture != nullptr) _texture->release();
    _texture = texture;
  }
  _texCoords = Rect(0.0f, 0.0f, texture != nullptr ? texture->getMaxS() : 1.0f,
                    texture != nullptr ? texture->getMaxT() : 1.0f);
  // Additive blending survives a change of texture; any other blend function is replaced, so a
  // custom one has to be set after the texture.
  if (texture != nullptr && _blendFunc != BlendFunc::ADDITIVE) {
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                  : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  }
  _opacityModifyRGB = texture != nullptr && texture->hasPremultipliedAlpha();
  // Called last, so an override sees the new texture, rectangle and blend function.
  textureChanged();
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

bool ParticleSystem::isBlendAdditive() const { return _blendFunc == BlendFunc::ADDITIVE; }

void ParticleSystem::setBlendAdditive(bool additive) {
  if (additive) {
    _blendFunc = BlendFunc::ADDITIVE;
  } else if (_texture != nullptr && !_texture->hasPremultipliedAlpha()) {
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  } else {
    // Also taken when there is no texture, which matches the blend function a new system starts
    // with.
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  }
}

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode) {
  if (batchNode == _batchNode) return;
  if (batchNode != nullptr && !batchNode->holdsSystem(this)) {
    log("ParticleSystem::setBatchNode: the batch node does not hold this system (add it with "
        "addChild)");
    return;
  }
  ParticleBatchNode* old = _batchNode;
  // Switched before either batch node is told, so both find the system's new state when they lay
  // out their quads again.
  _batchNode = batchNode;
  // Outside a batch node the system's quads are its own and start at 0.
  if (batchNode == nullptr) _atlasIndex = 0;
  // The old batch node gives up the system's run of quads; the new one makes room for it.
  if (old != nullptr && old->holdsSystem(this)) old->childLayoutChanged();
  if (batchNode != nullptr) {
    batchNode->childLayoutChanged();
  } else {
    // Fills the system's own quads at once instead of leaving them stale until the next update.
    updateParticleQuads();
  }
}

// --- Node
// ------------------------------------------------------------------------------------------

void ParticleSystem::setScale(float scale) {
  // Marks the transform as changed until the next update() clears the flag; the setters below do
  // the same. Position changes do not raise it.
  _transformSystemDirty = true;
  Node::setScale(scale);
}

void ParticleSystem::setScaleX(float scaleX) {
  _transformSystemDirty = true;
  Node::setScaleX(scaleX);
}

void ParticleSystem::setScaleY(float scaleY) {
  _transformSystemDirty = true;
  Node::setScaleY(scaleY);
}

void ParticleSystem::setRotation(float degrees) {
  _transformSystemDirty = true;
  Node::setRotation(degrees);
}

void ParticleSystem::onEnter() {
  Node::onEnter();
  // Emission runs while the system is in a running scene (also after an auto-removal).
  if ((_allocatedParticles > 0 || _totalParticles > 0) && getScheduler() != nullptr) {
    // Needed on each entry, because onExit cancels the update.
    scheduleUpdateWithPriority(1);
  }
}

void ParticleSystem::onExit() {
  // The particles are kept: they stand still outside the scene and carry on where they were when
  // the system enters again.
  unscheduleUpdate();
  Node::onExit();
}

std::string ParticleSystem::getDescription() const {
  // Large enough for the text with two int values of 11 characters each, 61 in all; snprintf would
  // cut anything longer.
  char text[96];
  std::snprintf(text, sizeof text, "<ParticleSystem | Tag = %d, Particles = %d>", _tag,
                _totalParticles);
  return text;
}

}  // namespace gale
