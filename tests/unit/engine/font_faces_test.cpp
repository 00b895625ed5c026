// Which font face a name leads to and how long it stays open: a family fontconfig finds inside a
// collection is drawn with that face; faces are shared by file and face and closed with the last
// atlas that uses them; a font file is used whatever its extension; bad files, folders, faces
// past a collection's end and a file rewritten under a label are refused or survived with a log
// line. The collection is made by the test from the Liberation fonts, renamed to families no
// system has, and given to fontconfig as an application font. Needs an X server (scripts/test.sh
// starts Xvfb).
#include <GL/glew.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/FontAtlas.h"
#include "engine/2d/Label.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FontFaces.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "tests/support/director_window.h"
#include "tests/support/page_pixels.h"

namespace {

using gale::FontAtlas;
using gale::Label;
using gale::RefPtr;

constexpr const char* kFolder = "/usr/share/fonts/truetype/liberation/";
constexpr const char* kSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

uint32_t be32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<unsigned char>(v >> 8));
  b->push_back(static_cast<unsigned char>(v));
}

void put32(Bytes* b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

// A name table giving the font the family `family` (Windows, English, UTF-16).
Bytes nameTable(const std::string& family) {
  const std::vector<std::pair<int, std::string>> names = {
      {1, family}, {2, "Regular"}, {4, family + " Regular"}, {6, "VelquistTest"}};
  Bytes records;
  Bytes strings;
  for (const auto& [id, text] : names) {
    put16(&records, 3);
    put16(&records, 1);
    put16(&records, 0x409);
    put16(&records, static_cast<uint32_t>(id));
    put16(&records, static_cast<uint32_t>(text.size() * 2));
    put16(&records, static_cast<uint32_t>(strings.size()));
    for (char c : text) put16(&strings, static_cast<unsigned char>(c));
  }
  Bytes table;
  put16(&table, 0);
  put16(&table, static_cast<uint32_t>(names.size()));
  put16(&table, static_cast<uint32_t>(6 + records.size()));
  table.insert(table.end(), records.begin(), records.end());
  table.insert(table.end(), strings.begin(), strings.end());
  return table;
}

// A collection of the fonts, each renamed to its family: its header, each font's table
// directory, then every table.
Bytes collection(const std::vector<std::pair<std::string, std::string>>& fonts) {
  struct Table {
    uint32_t tag, checksum;
    Bytes data;
  };
  std::vector<std::vector<Table>> faces;
  for (const auto& [file, family] : fonts) {
    const Bytes font = readFile(file);
    std::vector<Table> tables;
    const uint32_t count = static_cast<uint32_t>(font[4]) << 8 | font[5];
    for (uint32_t i = 0; i < count; ++i) {
      const size_t record = 12 + 16 * i;
      Table t{be32(font, record), be32(font, record + 4), {}};
      const uint32_t offset = be32(font, record + 8);
      const uint32_t length = be32(font, record + 12);
      if (t.tag == 0x6E616D65)  // "name"
        t.data = nameTable(family);
      else
        t.data.assign(font.begin() + offset, font.begin() + offset + length);
      tables.push_back(std::move(t));
    }
    faces.push_back(std::move(tables));
  }
  size_t at = 12 + 4 * faces.size();
  std::vector<size_t> directories;
  for (const auto& tables : faces) {
    directories.push_back(at);
    at += 12 + 16 * tables.size();
  }
  Bytes out;
  put32(&out, 0x74746366);  // "ttcf"
  put32(&out, 0x00010000);
  put32(&out, static_cast<uint32_t>(faces.size()));
  for (size_t d : directories) put32(&out, static_cast<uint32_t>(d));
  Bytes data;
  for (const auto& tables : faces) {
    put32(&out, 0x00010000);
    put16(&out, static_cast<uint32_t>(tables.size()));
    uint32_t power = 1;
    uint32_t log2 = 0;
    while (power * 2 <= tables.size()) {
      power *= 2;
      ++log2;
    }
    put16(&out, power * 16);
    put16(&out, log2);
    put16(&out, static_cast<uint32_t>(tables.size() * 16 - power * 16));
    for (const Table& t : tables) {
      put32(&out, t.tag);
      put32(&out, t.checksum);
      put32(&out, static_cast<uint32_t>(at + data.size()));
      put32(&out, static_cast<uint32_t>(t.data.size()));
      data.insert(data.end(), t.data.begin(), t.data.end());
      data.resize((data.size() + 3) & ~size_t{3}, 0);
    }
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

class FontFacesTest : public test_support::DirectorWindowTest {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/font-faces-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    // Face 0 sans, face 1 mono, face 2 serif; and a copy whose face 2 will be gone.
    const std::vector<std::pair<std::string, std::string>> fonts = {
        {std::string(kFolder) + "LiberationSans-Regular.ttf", "Velquist Collection Sans"},
        {std::string(kFolder) + "LiberationMono-Regular.ttf", "Velquist Collection Mono"},
        {std::string(kFolder) + "LiberationSerif-Regular.ttf", "Velquist Collection Serif"}};
    writeFile(dir + "/faces.ttc", collection(fonts));
    writeFile(dir + "/shrinking.ttc", collection({{fonts[0].first, "Velquist Shrinking Sans"},
                                                  {fonts[1].first, "Velquist Shrinking Mono"},
                                                  {fonts[2].first, "Velquist Shrinking Serif"}}));
    ASSERT_EQ(FcInit(), FcTrue);
    ASSERT_EQ(FcConfigAppFontAddFile(
                  nullptr, reinterpret_cast<const FcChar8*>((dir + "/faces.ttc").c_str())),
              FcTrue);
    ASSERT_EQ(FcConfigAppFontAddFile(
                  nullptr, reinterpret_cast<const FcChar8*>((dir + "/shrinking.ttc").c_str())),
              FcTrue);
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  // FreeType's image of `code` from face `index` of `file` at `pixels`, as the atlas would
  // hold it, and whether the atlas's letter shows exactly that.
  static bool atlasShowsFace(FontAtlas* atlas, char32_t code, const std::string& file, long index,
                             int pixels) {
    const gale::FreeTypeFunctions* ft = gale::freeType();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (ft->FT_Init_FreeType(&library) != 0) return false;
    bool same = false;
    if (ft->FT_New_Face(library, file.c_str(), index, &face) == 0) {
      ft->FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
      const gale::FontLetter* letter = atlas->letter(code);
      if (ft->FT_Load_Char(face, code, FT_LOAD_RENDER) == 0 && letter != nullptr) {
        const FT_Bitmap& glyph = face->glyph->bitmap;
        same = static_cast<unsigned>(letter->rect.size.width) == glyph.width &&
               static_cast<unsigned>(letter->rect.size.height) == glyph.rows;
        const std::vector<unsigned char> page = test_support::pagePixels(atlas->page(letter->page));
        const auto side = static_cast<size_t>(atlas->page(letter->page)->getPixelsWide());
        for (unsigned y = 0; same && y < glyph.rows; ++y) {
          for (unsigned x = 0; same && x < glyph.width; ++x) {
            const size_t at = (static_cast<size_t>(letter->rect.origin.y) + y) * side +
                              static_cast<size_t>(letter->rect.origin.x) + x;
            same = page[at] == glyph.buffer[y * static_cast<unsigned>(glyph.pitch) + x];
          }
        }
      }
      ft->FT_Done_Face(face);
    }
    ft->FT_Done_FreeType(library);
    return same;
  }

  static RefPtr<FontAtlas> atlas(const std::string& font, float size = 40) {
    return RefPtr<FontAtlas>(gale::fontatlas::ttf(font, size, gale::GlyphCollection::DYNAMIC, ""));
  }

  static std::string dir;
};

std::string FontFacesTest::dir;

TEST_F(FontFacesTest, AFamilyInACollectionIsDrawnWithTheFaceFontconfigChose) {
  const std::string file = dir + "/faces.ttc";
  const struct {
    const char* family;
    long face;
  } cases[] = {{"Velquist Collection Sans", 0},
               {"Velquist Collection Mono", 1},
               {"Velquist Collection Serif", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    RefPtr<FontAtlas> drawn = atlas(c.family);
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(drawn->prepareLetters(U"Mi"));
    for (char32_t code : {U'M', U'i'}) {
      for (long face = 0; face < 3; ++face)
        EXPECT_EQ(atlasShowsFace(drawn.get(), code, file, face, 40), face == c.face) << face;
    }
  }
  // A monospaced face stays monospaced.
  RefPtr<FontAtlas> mono = atlas("Velquist Collection Mono");
  mono->prepareLetters(U"Mi");
  EXPECT_EQ(mono->letter(U'M')->advance, mono->letter(U'i')->advance);
}

TEST_F(FontFacesTest, FacesAreSharedByFileAndFaceAndCloseWithTheirLastAtlas) {
  const size_t before = gale::openFontFaceCount();
  // Two thousand family names fontconfig resolves to its default face, at two sizes: one face.
  std::vector<RefPtr<FontAtlas>> atlases;
  for (int i = 0; i < 2000; ++i) {
    atlases.push_back(
        atlas("No Such Family " + std::to_string(i), 20.0f + static_cast<float>(i % 2)));
    ASSERT_TRUE(atlases.back());
  }
  EXPECT_EQ(gale::openFontFaceCount(), before + 1);
  // A font file and the family that leads to it share a face; the faces of one collection are
  // faces of their own.
  atlases.push_back(atlas(kSans));
  const size_t withSans = gale::openFontFaceCount();
  atlases.push_back(atlas("Liberation Sans"));
  EXPECT_EQ(gale::openFontFaceCount(), withSans);
  atlases.push_back(atlas("Velquist Collection Mono"));
  atlases.push_back(atlas("Velquist Collection Serif"));
  EXPECT_EQ(gale::openFontFaceCount(), withSans + 2);
  // Each atlas draws with its own size on the shared face.
  RefPtr<FontAtlas> small = atlas(kSans, 12);
  RefPtr<FontAtlas> large = atlas("Liberation Sans", 48);
  small->prepareLetters(U"H");
  large->prepareLetters(U"H");
  small->prepareLetters(U"I");
  EXPECT_LT(small->letter(U'I')->rect.size.height, large->letter(U'H')->rect.size.height);
  atlases.clear();
  small = large = RefPtr<FontAtlas>();
  frame();
  EXPECT_EQ(gale::openFontFaceCount(), before);
}

TEST_F(FontFacesTest, AFontFileIsUsedWhateverItsExtension) {
  const Bytes sans = readFile(kSans);
  writeFile(dir + "/font.otb", sans);
  writeFile(dir + "/font", sans);
  writeFile(dir + "/notes.txt", Bytes(100, 'x'));
  RefPtr<FontAtlas> expected = atlas(kSans);
  expected->prepareLetters(U"Q");
  for (const char* name : {"/font.otb", "/font"}) {
    SCOPED_TRACE(name);
    RefPtr<FontAtlas> drawn = atlas(dir + name);
    ASSERT_TRUE(drawn);
    drawn->prepareLetters(U"Q");
    EXPECT_TRUE(atlasShowsFace(drawn.get(), U'Q', kSans, 0, 40));
    EXPECT_EQ(drawn->letter(U'Q')->advance, expected->letter(U'Q')->advance);
  }
  // A file FreeType cannot read, a folder and a missing file: no font (logged), no label.
  for (const std::string& name :
       {dir + "/notes.txt", dir, dir + "/missing.otb", std::string("fonts/missing")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(atlas(name));
    EXPECT_EQ(Label::createWithTTF("x", name, 20), nullptr);
  }
}

TEST_F(FontFacesTest, BadFontFilesAreRefusedOrSurvived) {
  // fontconfig still names face 2 of a collection that now has one face.
  writeFile(dir + "/shrinking.ttc", readFile(kSans));
  EXPECT_FALSE(atlas("Velquist Shrinking Serif"));
  EXPECT_EQ(Label::createWithSystemFont("x", "Velquist Shrinking Serif", 20), nullptr);

  // A font file rewritten, then cut short, while a label draws with it: the label goes on,
  // characters the file no longer gives are missing.
  const std::string file = dir + "/changing.ttf";
  writeFile(file, readFile(kSans));
  Label* label = Label::createWithTTF("ab", file, 27);
  ASSERT_NE(label, nullptr);
  scene->addChild(label);
  frame();
  writeFile(file, readFile(std::string(kFolder) + "LiberationMono-Regular.ttf"));
  label->setString("abcdefg");
  frame();
  writeFile(file, Bytes(64, 0));
  label->setString("hijklmnopqrstuvwxyz");
  frame();
  writeFile(file, Bytes());
  label->setString("abABCDEFGHIJKLMNOPQRSTUVWXYZ");
  frame();
  EXPECT_GT(label->getContentSize().width, 0.0f);
}

}  // namespace
