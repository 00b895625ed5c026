// Images, pixel formats, the texture cache and sprite batches of the engine. Decoding needs no
// GL; textures and batches make a window (an X server: scripts/test.sh starts Xvfb).
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"
#include "tests/support/test_folder.h"

namespace {

using gale::Image;
using gale::Rect;
using gale::Size;
using gale::Sprite;
using gale::SpriteBatchNode;
using gale::Texture2D;
using PF = gale::Texture2D::PixelFormat;

// Expects w x h x 4 bytes of RGBA, top row first, as a row stride of 0 tells libpng that the rows
// are tightly packed.
std::vector<unsigned char> encodePng(int w, int h, const std::vector<unsigned char>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no memory given, libpng just reports the size needed; the second call writes into a
  // buffer of that size and sets `size` to the bytes written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<unsigned char> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Pixels of `input` (RGB, or CMYK as stored) at quality 100, written as `stored` (the input's
// own space, or YCbCr / YCCK) with or without Adobe's marker.
std::vector<unsigned char> encodeJpeg(int w, int h, const std::vector<unsigned char>& pixels,
                                      J_COLOR_SPACE input = JCS_RGB,
                                      J_COLOR_SPACE stored = JCS_UNKNOWN, bool adobeMarker = true) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The standard error manager ends the process on a fatal libjpeg error, so this helper returns
  // no failure to its callers.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer itself, growing it as needed, and the caller must free it.
  jpeg_mem_dest(&info, &buffer, &size);
  const int channels = input == JCS_CMYK ? 4 : 3;
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = channels;
  info.in_color_space = input;
  // The defaults depend on in_color_space, so that is set before, and everything meant to differ
  // from them is set after.
  jpeg_set_defaults(&info);
  if (stored != JCS_UNKNOWN) jpeg_set_colorspace(&info, stored);
  // This has to follow jpeg_set_colorspace, which sets the marker flag itself and would undo the
  // choice.
  if (input == JCS_CMYK) info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, though compressing does not write to the rows.
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    auto* row =
        const_cast<JSAMPROW>(&pixels[static_cast<size_t>(info.next_scanline) * w * channels]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // `buffer` and `size` are final after this call. The buffer is not part of the compressor, so it
  // outlives jpeg_destroy_compress and is copied and freed below.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<unsigned char> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Pixels as GL reads them back (bottom row first, premultiplied) go into files top first with
// straight colour, whatever the format and alpha choice.
TEST(ImageTest, WritesReadBackRowsTopFirstWithStraightColour) {
  // 16 x 16: the bottom half half-transparent premultiplied red, the top half opaque green (big
  // enough for JPEG to keep the halves apart).
  std::vector<unsigned char> bottomUp(16 * 16 * 4);
  // Bottom row first, so the first 8 rows (p < 128) are the picture's bottom half.
  for (size_t p = 0; p < 16 * 16; ++p) {
    const bool bottomHalf = p < 16 * 8;
    // Premultiplied red of 100 at alpha 128 is 100 x 255 / 128 = 199 as straight colour, the value
    // expected from the files below.
    const unsigned char pixel[4] = {static_cast<unsigned char>(bottomHalf ? 100 : 0),
                                    static_cast<unsigned char>(bottomHalf ? 0 : 200), 0,
                                    static_cast<unsigned char>(bottomHalf ? 128 : 255)};
    std::copy(pixel, pixel + 4, &bottomUp[p * 4]);
  }
  Image::PixelRows rows;
  rows.data = bottomUp.data();
  rows.width = 16;
  rows.height = 16;
  rows.bottomUp = true;
  rows.premultiplied = true;
  struct Case {
    Image::Format format;
    bool isToRGB;
    // The length of these also gives the number of channels expected: 4 with alpha, 3 without.
    std::vector<unsigned char> top, bottom;  // decoded without premultiplying
    int tolerance;
  };
  const test_support::TestFolder folder;
  const std::string path = folder.file("velquist_write_pixels");
  // A setting shared by all images. With it on, the decoder would multiply the 199 back to 100 and
  // hide whether the file holds straight colour; it is turned on again after the loop.
  Image::setPNGPremultipliedAlphaEnabled(false);
  // JPEG has no alpha, so it gives three channels even with isToRGB false, and being lossy it gets
  // a tolerance of 12. The PNG cases must match exactly.
  for (const Case& c : {Case{Image::Format::PNG, false, {0, 200, 0, 255}, {199, 0, 0, 128}, 0},
                        Case{Image::Format::PNG, true, {0, 200, 0}, {199, 0, 0}, 0},
                        Case{Image::Format::JPG, false, {0, 200, 0}, {199, 0, 0}, 12}}) {
    std::string error;
    ASSERT_TRUE(Image::writePixels(path, c.format, rows, c.isToRGB, &error)) << error;
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFileThreadSafe(path));
    EXPECT_EQ(image->getFileType(), c.format);
    const size_t channels = c.top.size();
    ASSERT_EQ(static_cast<size_t>(image->getDataLen()), 16 * 16 * channels);
    // Row 15 counted from the top. If the rows had not been turned over, the red and green halves
    // would appear swapped here.
    const unsigned char* last = image->getData() + 16 * 15 * channels;  // the bottom row
    for (size_t i = 0; i < channels; ++i) {
      EXPECT_NEAR(image->getData()[i], c.top[i], c.tolerance) << "top " << i;
      EXPECT_NEAR(last[i], c.bottom[i], c.tolerance) << "bottom " << i;
    }
    image->release();
  }
  Image::setPNGPremultipliedAlphaEnabled(true);
  std::string error;
  // A format the decoder knows may still be one that writePixels cannot write; it must say so
  // through `error`.
  EXPECT_FALSE(Image::writePixels(path, Image::Format::TGA, rows, false, &error));
  EXPECT_NE(error.find("only PNG and JPEG"), std::string::npos) << error;
  // The parent folder does not exist, so opening the file fails.
  EXPECT_FALSE(
      Image::writePixels(folder.file("no/such/dir.png"), Image::Format::PNG, rows, false, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST(ImageTest, DecodesByContentPremultipliesPngAlphaAndRefusesDamage) {
  const std::vector<unsigned char> rgba = {200, 100, 50, 128, 10, 20, 30, 255};
  const std::vector<unsigned char> png = encodePng(2, 1, rgba);
  struct Case {
    bool premultiply;
    std::vector<unsigned char> expected;
  };
  // Premultiplied, 200 x 128 / 255 = 100, 100 x 128 / 255 = 50 and 50 x 128 / 255 = 25; the second
  // pixel has alpha 255 and stays as it is. Without premultiplying, the bytes come back unchanged.
  for (const Case& c : {Case{true, {100, 50, 25, 128, 10, 20, 30, 255}}, Case{false, rgba}}) {
    Image::setPNGPremultipliedAlphaEnabled(c.premultiply);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    EXPECT_EQ(image->getFileType(), Image::Format::PNG);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(image->hasPremultipliedAlpha(), c.premultiply);
    EXPECT_EQ(std::vector<unsigned char>(image->getData(), image->getData() + image->getDataLen()),
              c.expected);
    image->release();
  }
  Image::setPNGPremultipliedAlphaEnabled(true);

  std::vector<unsigned char> rgb(16 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250;  // red
  const std::vector<unsigned char> jpeg = encodeJpeg(16, 8, rgb);
  // This image is kept for the damaged inputs below, which must leave its width and type alone.
  auto* image = new Image();
  ASSERT_TRUE(image->initWithImageData(jpeg.data(), static_cast<ssize_t>(jpeg.size())));
  EXPECT_EQ(image->getFileType(), Image::Format::JPG);
  EXPECT_EQ(image->getRenderFormat(), PF::RGB888);
  EXPECT_EQ(image->getWidth(), 16);
  EXPECT_FALSE(image->hasAlpha());
  // The default JPEG colour space is YCbCr, so the red comes back with some rounding.
  EXPECT_NEAR(image->getData()[0], 250, 4);
  EXPECT_NEAR(image->getData()[1], 0, 4);

  // Damaged input leaves the image as it was, with one log line each.
  std::vector<unsigned char> hugePng = encodePng(1, 1, {1, 2, 3, 4});
  // Offset 16 follows the 8-byte signature and the chunk's 4-byte length and 4-byte type. It is
  // the highest byte of the big-endian width, which turns 1 into 0x7f000001.
  hugePng[16] = 0x7f;  // IHDR width: far above the limit (the CRC no longer matches either)
  // Cutting 20 bytes off the PNG removes the 12-byte IEND chunk, the CRC of the IDAT chunk and the
  // last 4 bytes of its data.
  const std::vector<std::vector<unsigned char>> damaged = {
      std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
      std::vector<unsigned char>(png.begin(), png.begin() + static_cast<long>(png.size() - 20)),
      hugePng,
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  testing::internal::CaptureStdout();
  for (const auto& bytes : damaged) {
    EXPECT_FALSE(image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size())));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Four newlines for four inputs: each refusal logs a single line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  EXPECT_EQ(image->getWidth(), 16);
  EXPECT_EQ(image->getFileType(), Image::Format::JPG);
  image->release();
}

// The offset of the first JPEG marker 0xFF `kind`, or 0 when there is none.
size_t jpegMarker(const std::vector<unsigned char>& bytes, unsigned char kind) {
  // The search starts after the two-byte start marker, so a hit is at least 2 and 0 is free to
  // mean "none".
  for (size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == kind) return i;
  }
  return 0;
}

// `kind` must have four letters, as pngFile copies exactly four. The body is the payload alone;
// pngFile adds the length and the CRC.
struct PngChunk {
  const char* kind;
  std::vector<unsigned char> body;
};

// A PNG written by hand: IHDR (no interlacing), the chunks given, one IDAT chunk of `data`
// (zlib data of the rows) and the end.
std::vector<unsigned char> pngFile(uint32_t width, uint32_t height, unsigned char depth,
                                   unsigned char colourType, const std::vector<PngChunk>& chunks,
                                   const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG integers are big-endian, so the highest byte goes first. It appends to `out`, whatever
  // that holds at the time.
  auto put32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<unsigned char>(v >> shift));
  };
  auto chunk = [&](const char* kind, const std::vector<unsigned char>& body) {
    put32(static_cast<uint32_t>(body.size()));
    // Taken after the length is written, because the CRC covers the type and the body but not the
    // length.
    const size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(
        static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  std::vector<unsigned char> ihdr;
  // put32 writes to `out`, so the two are swapped to build the IHDR body there while `ihdr` holds
  // the signature. The second swap puts both back before the chunks are added.
  std::swap(out, ihdr);
  put32(width);
  put32(height);
  out.insert(out.end(), {depth, colourType, 0, 0, 0});
  std::swap(out, ihdr);
  chunk("IHDR", ihdr);
  // These go between IHDR and IDAT, where the PNG standard wants the gAMA and sRGB chunks.
  for (const PngChunk& extra : chunks) chunk(extra.kind, extra.body);
  chunk("IDAT", data);
  chunk("IEND", {});
  return out;
}

// An 8-bit RGBA PNG of the size given with `data` as its image data.
std::vector<unsigned char> pngHeader(uint32_t width, uint32_t height,
                                     const std::vector<unsigned char>& data) {
  // Colour type 6 is RGBA. Nothing checks that `data` fits the size, which lets the tests declare
  // far more pixels than the file holds.
  return pngFile(width, height, 8, 6, {}, data);
}

// compressBound gives the worst case for the buffer; compress then sets `size` to the bytes used
// and the rest is cut off.
std::vector<unsigned char> deflated(const std::vector<unsigned char>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// Every 16-bit sample becomes v x 255 / 65535, rounded, whatever colour tags the file carries:
// the samples stored are the image (no gamma or colour conversion).
TEST(ImageTest, SixteenBitPngSamplesScaleToEightBitsWhateverTheColourTags) {
  // 256 x 256 grey, one row a filter byte (0) and 256 big-endian samples: sample v at row
  // v / 256, column v % 256.
  std::vector<unsigned char> raw;
  for (unsigned y = 0; y < 256; ++y) {
    // Each row is 1 + 256 x 2 = 513 bytes. Filter 0 means that the samples stand as they are, not
    // as differences from their neighbours.
    raw.push_back(0);
    for (unsigned x = 0; x < 256; ++x)
      raw.insert(raw.end(), {static_cast<unsigned char>(y), static_cast<unsigned char>(x)});
  }
  const std::vector<unsigned char> data = deflated(raw);
  const PngChunk linear{"gAMA", {0, 1, 0x86, 0xA0}};   // 100000: a gamma of 1.0
  const PngChunk display{"gAMA", {0, 0, 0xB1, 0x8F}};  // 45455: 1 / 2.2
  const PngChunk srgb{"sRGB", {0}};
  struct Case {
    const char* name;
    std::vector<PngChunk> chunks;
  } cases[] = {
      {"no colour tag", {}}, {"gamma 1.0", {linear}}, {"gamma 1/2.2 and sRGB", {display, srgb}}};
  for (const Case& c : cases) {
    // Depth 16 with colour type 0, plain grey; the decoder widens it to three equal channels.
    const std::vector<unsigned char> png = pngFile(256, 256, 16, 0, c.chunks, data);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(png.data(), static_cast<ssize_t>(png.size()))) << c.name;
    ASSERT_EQ(image->getRenderFormat(), PF::RGB888) << c.name;
    ASSERT_EQ(image->getDataLen(), 65536 * 3) << c.name;
    int wrong = 0;
    for (unsigned v = 0; v < 65536; ++v) {
      // Adding 32767 rounds to nearest: v = 128 gives 65407 / 65535 = 0 and v = 129 gives 65662 /
      // 65535 = 1, where taking just the high byte would give 0 for both. The largest sum,
      // 16744192, fits in an unsigned int.
      const unsigned expected = (v * 255 + 32767) / 65535;
      const unsigned char* pixel = image->getData() + v * 3;
      if (pixel[0] != expected || pixel[1] != expected || pixel[2] != expected) {
        // Three mismatches are reported in detail; the rest are counted, so a systematic error
        // does not print 65536 messages.
        if (++wrong <= 3)
          ADD_FAILURE() << c.name << ": " << v << " gave " << int{pixel[0]} << ", expected "
                        << expected;
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
    image->release();
  }
}

// CMYK JPEGs decode to RGB: with Adobe's marker the samples are 255 - ink and R = C x K / 255;
// without it they are ink and R = (255 - C) x (255 - K) / 255; likewise G (M) and B (Y).
TEST(ImageTest, CmykJpegsDecodeToRgb) {
  // 8 x 8, one flat colour: at quality 100 every quantiser is 1 and the block comes back exact.
  std::vector<unsigned char> cmyk;
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {200, 100, 50, 51});
  struct Case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobeMarker;
    std::vector<unsigned char> rgb;
    int tolerance;
  } cases[] = {
      // 200 x 51 / 255 = 40, 100 x 51 / 255 = 20, 50 x 51 / 255 = 10.
      {"Adobe CMYK", JCS_CMYK, true, {40, 20, 10}, 0},
      // 55 x 204 / 255 = 44, 155 x 204 / 255 = 124, 205 x 204 / 255 = 164.
      {"CMYK without the marker", JCS_CMYK, false, {44, 124, 164}, 0},
      // YCCK (always with the marker) goes through a colour transform: a step of rounding.
      {"Adobe YCCK", JCS_YCCK, true, {40, 20, 10}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> jpeg =
        encodeJpeg(8, 8, cmyk, JCS_CMYK, c.stored, c.adobeMarker);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(jpeg.data(), static_cast<ssize_t>(jpeg.size()))) << c.name;
    EXPECT_EQ(image->getRenderFormat(), PF::RGB888) << c.name;
    ASSERT_EQ(image->getDataLen(), 8 * 8 * 3) << c.name;
    // ASSERT stops at the first wrong byte, as the flat colour would repeat the same failure for
    // every pixel. i % 3 picks the channel.
    for (size_t i = 0; i < 8 * 8 * 3; ++i)
      ASSERT_NEAR(image->getData()[i], c.rgb[i % 3], c.tolerance) << c.name << ", byte " << i;
    image->release();
  }
}

// The suite's scale of memory bounds in this build (VELQUIST_TEST_MEMORY_SCALE, see
// tests/CMakeLists.txt).
long testMemoryScale() {
  // Unset, not a number, zero or negative all give a scale of 1, so the bound is never reduced to
  // nothing.
  const char* scale = std::getenv("VELQUIST_TEST_MEMORY_SCALE");
  return scale != nullptr && std::atol(scale) > 0 ? std::atol(scale) : 1;
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory is
// freed, so the difference of two calls shows even a brief large allocation in between.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Declared sizes are checked before any pixel is allocated (against the side and decoded-byte
// limits, and against what the file's bytes can encode), and data cut inside a JPEG's scan is
// refused instead of decoding to grey rows: each with one log line.
TEST(ImageTest, DeclaredSizesAreCheckedFirstAndDamagedJpegsAreRefused) {
  std::vector<unsigned char> noise(64 * 64 * 3);
  // A fixed seed gives the same noise on each run, and noise compresses badly, which leaves a long
  // scan to cut. The unsigned arithmetic wraps as intended.
  uint32_t seed = 51;
  for (unsigned char& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 16);
  }
  const std::vector<unsigned char> jpeg = encodeJpeg(64, 64, noise);
  const size_t frame = jpegMarker(jpeg, 0xC0);
  const size_t scan = jpegMarker(jpeg, 0xDA);
  // jpegMarker gives 0 for a missing marker, so these two checks stop the test before a wrong
  // offset is used for the cut.
  ASSERT_GT(frame, 0u);
  ASSERT_GT(scan, frame);
  // Keeps all the headers and half of what follows the scan marker, so the size is believable and
  // just the pixel data is short.
  std::vector<unsigned char> cut(jpeg.begin(),
                                 jpeg.begin() + static_cast<long>(scan + (jpeg.size() - scan) / 2));
  std::vector<unsigned char> cmyk(64 * 64 * 4, 90);
  const std::vector<unsigned char> cmykJpeg = encodeJpeg(64, 64, cmyk, JCS_CMYK);
  // The frame header's height and width (big-endian) changed to `side`.
  auto claiming = [](const std::vector<unsigned char>& original, unsigned side) {
    std::vector<unsigned char> bytes = original;
    const size_t header = jpegMarker(original, 0xC0);
    // After the two marker bytes come a 2-byte length and a 1-byte precision, so the height is at
    // +5 and the width at +7. For 16384 (0x4000) the bytes are 0x40 and 0x00.
    for (size_t at : {header + 5, header + 7}) {
      bytes[at] = static_cast<unsigned char>(side >> 8);
      bytes[at + 1] = static_cast<unsigned char>(side);
    }
    return bytes;
  };
  // These 8 bytes make a PNG of 8 + 25 + 20 + 12 = 65 bytes (signature, IHDR, IDAT, IEND), the
  // number in the message expected below.
  const std::vector<unsigned char> noPixels = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The sizes aim at one check each. 16384 x 16384 x 3 = 805306368 is over the byte limit, for
  // CMYK too as it decodes to RGB. 8192 x 8192 x 3 = 201326592 and 8000 x 8000 x 4 = 256000000 are
  // under it and fail for too few file bytes. 10000 x 10000 x 4 = 400000000 is over, and 16385 is
  // one past the side limit.
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* line;
  } cases[] = {
      {"a JPEG cut inside its scan", cut, "is damaged or truncated"},
      {"a JPEG whose frame claims 16384 x 16384", claiming(jpeg, 16384),
       "805306368 bytes decoded; at most 268435456"},
      {"a JPEG whose frame claims 8192 x 8192", claiming(jpeg, 8192),
       "8192 x 8192 pixels cannot come from"},
      {"a CMYK JPEG whose frame claims 16384 x 16384", claiming(cmykJpeg, 16384),
       "805306368 bytes decoded; at most 268435456"},
      {"a PNG of 16384 x 16384 without pixels", pngHeader(16384, 16384, noPixels),
       "bytes decoded; at most 268435456"},
      {"a PNG of 8000 x 8000 without pixels", pngHeader(8000, 8000, noPixels),
       "8000 x 8000 pixels cannot come from 65 bytes"},
      {"a PNG over the decoded-byte limit",
       pngHeader(10000, 10000, std::vector<unsigned char>(13000)),
       "bytes decoded; at most 268435456"},
      {"a PNG wider than the side limit", pngHeader(16385, 1, noPixels), "at most 16384 each"},
  };
  auto* image = new Image();
  // Read after all the inputs are built, so their own memory is not counted against the decoder.
  const long before = peakKilobytes();
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(image->initWithImageData(c.bytes.data(), static_cast<ssize_t>(c.bytes.size())))
        << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    // One newline proves that the refusal came from one place and was not reported again further
    // up.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << out;
  }
  // Nothing near the declared sizes (gigabytes) was allocated.
  EXPECT_LT(peakKilobytes() - before, 64 * 1024 * testMemoryScale());
  // The image began empty and every case was refused, so it must still hold nothing.
  EXPECT_EQ(image->getDataLen(), 0);
  // The undamaged JPEG decodes, so the cases made from it failed because of their changes, and a
  // refused image can be used again.
  ASSERT_TRUE(image->initWithImageData(jpeg.data(), static_cast<ssize_t>(jpeg.size())));
  EXPECT_EQ(image->getWidth(), 64);
  image->release();
}

// Textures need a GL context, so each test gets its own window and a running scene, and is skipped
// where there is no display.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    view = gale::GLViewImpl::createWithRect("Velquist", Rect(0, 0, 405, 720), 1.0f, false);
    ASSERT_NE(view, nullptr);
    gale::Director::getInstance()->setOpenGLView(view);
    scene = gale::Scene::create();
    gale::Director::getInstance()->runWithScene(scene);
  }
  // GoogleTest calls this even when SetUp skipped or failed, so it does not touch `view` or
  // `scene`, which may be null then.
  void TearDown() override {
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // The image is autoreleased, so callers need not release it; it stays until the pool is cleared.
  // `rgba` must hold w x h x 4 bytes.
  Image* rawImage(const std::vector<unsigned char>& rgba, int w, int h) {
    auto* image = new Image();
    EXPECT_TRUE(image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), w, h));
    image->autorelease();
    return image;
  }

  // The bytes of the texture's level 0 as GL stores them in `format`.
  static std::vector<unsigned char> readBack(Texture2D* texture, GLenum format, GLenum type,
                                             size_t bytes) {
    std::vector<unsigned char> out(bytes);
    // Bound through the engine's state cache, as a direct glBindTexture would change the binding
    // without the cache knowing.
    gale::GLStateCache::getInstance().bindTexture2D(0, texture->getName());
    // GL pads each row it returns to 4 bytes by default: two RGB texels would take 8 bytes instead
    // of 6 and overrun `out`. The default is put back afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  }

  // The Director receives both in SetUp; the fixture itself neither retains nor releases them.
  gale::GLView* view = nullptr;
  gale::Scene* scene = nullptr;
};

TEST_F(TextureTest, ImagePixelsAreConvertedToTheFormatAsked) {
  // One opaque orange and one half-transparent blue texel.
  Image* image = rawImage({255, 128, 0, 255, 0, 0, 255, 128}, 2, 1);
  struct Case {
    PF format;
    GLenum glFormat, glType;
    std::vector<unsigned char> expected;  // as GL gives them back
  };
  // GL returns packed texels as 16-bit numbers in the machine's byte order, so the expected values
  // are copied the same way rather than written out byte by byte.
  auto shorts = [](uint16_t a, uint16_t b) {
    std::vector<unsigned char> out(4);
    std::memcpy(out.data(), &a, 2);
    std::memcpy(out.data() + 2, &b, 2);
    return out;
  };
  // Grey is weighted: 0.299 x 255 + 0.587 x 128 = 151 for orange and 0.114 x 255 = 29 for blue.
  // The packed formats keep the high bits: in RGB565 orange is 31 << 11 plus 32 << 5, or 0xFC00.
  // In RGB5A1 an alpha of 128 still sets the single alpha bit, hence 0x003F. BGRA8888 is read as
  // RGBA, so its bytes match the first case.
  const Case cases[] = {
      {PF::RGBA8888, GL_RGBA, GL_UNSIGNED_BYTE, {255, 128, 0, 255, 0, 0, 255, 128}},
      {PF::BGRA8888, GL_RGBA, GL_UNSIGNED_BYTE, {255, 128, 0, 255, 0, 0, 255, 128}},
      {PF::RGB888, GL_RGB, GL_UNSIGNED_BYTE, {255, 128, 0, 0, 0, 255}},
      {PF::A8, GL_ALPHA, GL_UNSIGNED_BYTE, {255, 128}},
      {PF::I8, GL_LUMINANCE, GL_UNSIGNED_BYTE, {151, 29}},
      {PF::AI88, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, {151, 255, 29, 128}},
      {PF::RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, shorts(0xFC00, 0x001F)},
      {PF::RGBA4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, shorts(0xF80F, 0x00F8)},
      {PF::RGB5A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, shorts(0xFC01, 0x003F)},
  };
  for (const Case& c : cases) {
    Texture2D texture;
    ASSERT_TRUE(texture.initWithImage(image, c.format)) << static_cast<int>(c.format);
    EXPECT_EQ(texture.getPixelFormat(), c.format);
    EXPECT_EQ(readBack(&texture, c.glFormat, c.glType, c.expected.size()), c.expected)
        << "format " << static_cast<int>(c.format);
  }
  // Refused formats leave the texture as it was.
  Texture2D texture;
  // Without a format argument the texture becomes RGBA8888, which the checks after the refusals
  // look for.
  ASSERT_TRUE(texture.initWithImage(image));
  testing::internal::CaptureStdout();
  // Three kinds of refusal: a compressed format that cannot be made from pixels, a value outside
  // the enum, and no image at all.
  EXPECT_FALSE(texture.initWithImage(image, PF::ETC));
  EXPECT_FALSE(texture.initWithImage(image, static_cast<PF>(42)));
  EXPECT_FALSE(texture.initWithImage(nullptr));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("compressed pixel format 14"), std::string::npos) << out;
  EXPECT_NE(out.find("unknown pixel format 42"), std::string::npos) << out;
  EXPECT_EQ(texture.getPixelFormat(), PF::RGBA8888);
  EXPECT_NE(texture.getName(), 0u);
}

TEST_F(TextureTest, UpdateWritesItsRegionAloneAndRefusesWhatLeavesTheTexture) {
  // A 3 x 2 RGBA texture of 1s; the middle column of the bottom row becomes 9s.
  Texture2D texture;
  const std::vector<unsigned char> ones(3 * 2 * 4, 1);
  ASSERT_TRUE(texture.initWithData(ones.data(), static_cast<ssize_t>(ones.size()), PF::RGBA8888, 3,
                                   2, gale::Size(3, 2)));
  const std::vector<unsigned char> nines(4, 9);
  // The arguments are the data, its size in bytes, then x, y, width and height.
  ASSERT_TRUE(texture.updateWithData(nines.data(), 4, 1, 1, 1, 1));
  std::vector<unsigned char> expected = ones;
  // Column 1 of row 1 starts at byte (1 x 3 + 1) x 4 = 16 and takes 4 bytes; all the others must
  // still be 1.
  std::fill(expected.begin() + 16, expected.begin() + 20, 9);
  EXPECT_EQ(readBack(&texture, GL_RGBA, GL_UNSIGNED_BYTE, expected.size()), expected);

  struct Case {
    int x, y, w, h;
    ssize_t bytes;
    const char* line;
  };
  // In order: 2 + 2 = 4 columns reach past the width of 3, a negative y, an empty region, and one
  // byte fewer than the 2 x 2 x 4 = 16 needed.
  const Case refused[] = {
      {2, 0, 2, 1, 8, "refused region 2, 0, 2 x 1 of a 3 x 2 texture"},
      {0, -1, 1, 1, 4, "refused region 0, -1, 1 x 1"},
      {0, 0, 0, 1, 4, "refused region 0, 0, 0 x 1"},
      {0, 0, 2, 2, 15, "15 bytes given, 2 x 2 pixels need 16"},
  };
  for (const Case& c : refused) {
    testing::internal::CaptureStdout();
    // Full of 9s, so that a refused update which wrote anyway would show in the read-back after
    // the loop.
    const std::vector<unsigned char> data(16, 9);
    EXPECT_FALSE(texture.updateWithData(data.data(), c.bytes, c.x, c.y, c.w, c.h));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  EXPECT_EQ(readBack(&texture, GL_RGBA, GL_UNSIGNED_BYTE, expected.size()), expected);
  // A texture without a GL texture takes nothing.
  Texture2D empty;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(empty.updateWithData(nines.data(), 4, 0, 0, 1, 1));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("has no GL texture"), std::string::npos);
}

TEST_F(TextureTest, CacheHandsOutOneTexturePerKeyAndCallsItsHooks) {
  // Static because the hook lambdas capture nothing and can reach it only this way. It is cleared
  // in case the test runs more than once in a process.
  static std::vector<std::string> events;
  events.clear();
  gale::TextureCache::setTextureCreateHook(
      [](gale::TextureCache*, Texture2D* t) { events.push_back("create " + t->getPath()); });
  gale::TextureCache::setTextureDestroyHook(
      [](gale::TextureCache*, Texture2D* t) { events.push_back("destroy " + t->getPath()); });
  // A cache of the test's own, so removing unused textures and counting what is left concern this
  // test's texture alone.
  auto* cache = new gale::TextureCache();
  Image* image = rawImage({1, 2, 3, 4}, 1, 1);
  Texture2D* first = cache->addImage(image, "k");
  ASSERT_NE(first, nullptr);
  // The same key gives the texture already made, without a second "create" event in the list
  // checked at the end.
  EXPECT_EQ(cache->addImage(image, "k"), first);
  EXPECT_EQ(cache->getTextureForKey("k"), first);
  // Renaming moves the entry and changes the texture's path as well, which is why the destroy hook
  // later reports "other".
  cache->renameTextureWithKey("k", "other");
  EXPECT_EQ(cache->getTextureForKey("k"), nullptr);
  first->retain();
  cache->removeUnusedTextures();  // held by this test too: kept
  EXPECT_EQ(cache->getTextureForKey("other"), first);
  first->release();
  // The cache's reference is now the last one, so this call drops the entry and destroys the
  // texture.
  cache->removeUnusedTextures();
  EXPECT_EQ(cache->getAllTextures().size(), 0u);
  cache->release();
  // The hooks are shared by all caches, so they are removed before other tests use textures.
  gale::TextureCache::setTextureCreateHook(nullptr);
  gale::TextureCache::setTextureDestroyHook(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"create k", "destroy other"}));
}

TEST_F(TextureTest, BatchKeepsAtlasIndicesInStepWithItsSprites) {
  auto* texture = new Texture2D();
  ASSERT_TRUE(texture->initWithImage(rawImage(std::vector<unsigned char>(16, 255), 2, 2)));
  // Room for 2 quads, while six sprites follow, so the atlas has to grow as they are added.
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 2);
  scene->addChild(batch);
  std::vector<Sprite*> sprites;
  for (int i = 0; i < 5; ++i) {
    Sprite* sprite = Sprite::createWithTexture(texture);
    // The z values run from 5 down to 1.
    batch->addChild(sprite, 5 - i);  // z falls: drawing order is the reverse of addition
    sprites.push_back(sprite);
  }
  Sprite* nested = Sprite::createWithTexture(texture);
  sprites[0]->addChild(nested, -1);  // drawn right before its parent

  // The rule the batch has to keep after each change: one quad per descendant, and the descendant
  // at place i has atlas index i. Otherwise a sprite would update or remove another one's quad.
  auto check = [&](const char* when) {
    const auto& order = batch->getDescendants();
    ASSERT_EQ(batch->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(order.size()))
        << when;
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i]->getAtlasIndex(), static_cast<ssize_t>(i)) << when;
      EXPECT_EQ(order[i]->getBatchNode(), batch) << when;
    }
  };
  check("added");
  EXPECT_GE(batch->getTextureAtlas()->getCapacity(), 6);
  // Sorted, the order is sprites 4, 3, 2 and 1, then `nested` and sprite 0, which puts the last
  // two at indices 4 and 5.
  batch->sortAllChildren();
  check("sorted");
  EXPECT_EQ(batch->getDescendants().front(), sprites[4]);
  EXPECT_EQ(sprites[0]->getAtlasIndex(), 5);
  EXPECT_EQ(nested->getAtlasIndex(), 4);
  // Both look at the whole subtree of sprite 0: the lowest index belongs to its nested child, the
  // highest to itself.
  EXPECT_EQ(batch->lowestAtlasIndexInChild(sprites[0]), 4);
  EXPECT_EQ(batch->highestAtlasIndexInChild(sprites[0]), 5);

  // Moves the first sprite to the end, so all the others shift down by one.
  batch->reorderChild(sprites[4], 10);
  batch->sortAllChildren();
  check("reordered");
  EXPECT_EQ(batch->getDescendants().back(), sprites[4]);
  // Counting from 0 goes through the nested child and its parent and returns 2, the next number
  // after them.
  EXPECT_EQ(batch->rebuildIndexInOrder(sprites[0], 0), 2);
  check("rebuilt");

  batch->removeChild(sprites[0], true);  // takes its nested child along
  check("removed");
  // A sprite that leaves with its parent must also lose its link to the batch, and the six
  // descendants become four.
  EXPECT_EQ(nested->getBatchNode(), nullptr);
  EXPECT_EQ(batch->getDescendants().size(), 4u);

  // Bad indices and foreign sprites change nothing.
  auto* other = new Texture2D();
  ASSERT_TRUE(other->initWithImage(rawImage({0, 0, 0, 255}, 1, 1)));
  Sprite* foreign = Sprite::createWithTexture(other);
  testing::internal::CaptureStdout();
  // Four descendants are left, so the valid indices are 0 to 3; -1 and 4 lie just outside.
  batch->removeChildAtIndex(-1, true);
  batch->removeChildAtIndex(4, true);
  batch->insertQuadFromSprite(Sprite::createWithTexture(texture), 99);
  batch->rebuildIndexInOrder(sprites[1], -5);
  // A batch draws all its quads with one texture, so it takes no sprite with another, and a sprite
  // already in it may not change its own.
  batch->addChild(foreign);
  sprites[1]->setAtlasIndex(7);
  sprites[1]->setTexture(other);
  const std::string out = testing::internal::GetCapturedStdout();
  // Seven calls, each refused with one log line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  check("refused");
  EXPECT_EQ(foreign->getParent(), nullptr);
  EXPECT_EQ(sprites[1]->getTexture(), texture);
  // These give back the references from `new`; the batch and the sprites hold their own for as
  // long as they use the texture.
  texture->release();
  other->release();
}

}  // namespace
