/*
 * Exercises font loading and subsetting from raw bytes: recognising the container, choosing a face
 * by name or index, checking table checksums and coping with damaged tables. Most checks copy a
 * good font, change a few bytes through its table directory, then run load and pack and compare
 * the error text and warnings. The directory helpers assume a single-face file, so collection
 * files are used unpatched. Results are also read back with fontTools where the packed file itself
 * matters.
 */
#include "report/pdf/frxTrueTypeCollection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Strings.h"
#include "tests/report/pdf/FontFixtures.h"

namespace velmora::report {
namespace {

using namespace velmora::report::testing;

// One static font serves all calls, so the returned reference shows the latest name and style. Use
// it before the next call; two references held together would be the same font.
const graphics::TFont& reportFont(const String& name, graphics::TFontStyles style = {}) {
  static graphics::TFont font;
  font.SetName(name);
  font.SetStyle(style);
  return font;
}

// Position of a table's directory entry in a single-face file.
std::size_t entryOf(const std::vector<Byte>& bytes, const char* tag) {
  // A single-face file has its table count at byte 4 and 16-byte directory entries from byte 12,
  // so entry 2 starts at 44.
  const std::size_t count = dac::ReadBigEndian<2>(bytes, 4);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::memcmp(bytes.data() + 12 + 16 * i, tag, 4) == 0) return 12 + 16 * i;
  }
  // This records a failure without stopping the test. The 0 returned cannot be a real entry, as
  // those start at 12.
  ADD_FAILURE() << "no table " << tag;
  return 0;
}
// Within a directory entry the tag is at 0, the checksum at 4, the table's offset at 8 and its
// length at 12, all big-endian.
std::uint32_t tableOffset(const std::vector<Byte>& bytes, const char* tag) {
  return dac::ReadBigEndian<4>(bytes, entryOf(bytes, tag) + 8);
}

// Loads the bytes and packs two glyphs; the error text, or "" when all went well.
String loadAndPack(std::vector<Byte> bytes, std::vector<String>* warnings = nullptr) {
  try {
    // The buffer is a by-value parameter, so it outlives the collection and the caller's copy is
    // never touched.
    TrueTypeCollection collection;
    collection.Initialize(bytes);
    // A null face means there is nothing to pack, and that still counts as success.
    if (TrueTypeFont* face = collection.LoadFont(reportFont(u"Liberation Sans"))) collection.PackFont(*face, {1, 2});
    // Reached only without an exception; after an error the caller's vector keeps its earlier
    // content.
    if (warnings) *warnings = collection.Warnings();
    return u"";
  } catch (const Exception& error) {
    return error.Message();
  }
}

TEST(TrueTypeCollectionTest, TheFirstBytesDecideWhatTheBufferHolds) {
  // A null error means Initialize must succeed, and only then is the face count compared.
  struct Case {
    std::vector<Byte> bytes;
    const char16_t* error;
    std::size_t faces;
  };
  // The second case counts two faces although both their offsets are zero, so Initialize does not
  // reject them. The third claims 0x40000000 faces with room for one offset; at four bytes each
  // that size would wrap to 0 in 32 bits. OTTO is accepted but yields no faces, and three bytes
  // are too few for a signature.
  const Case cases[] = {
      {{'t', 't', 'c', 'f', 0, 3, 0, 0, 0, 0, 0, 0}, u"Unknown font collection version", 0},
      {{'t', 't', 'c', 'f', 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 2},
      {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}, u"TrueType font format error", 0},
      {{'O', 'T', 'T', 'O', 0, 0}, nullptr, 0},
      {{'w', 'O', 'F', 'F', 0, 0}, u"TrueType font format error", 0},
      {{0, 1, 0}, u"TrueType font format error", 0},
  };
  for (const Case& c : cases) {
    TrueTypeCollection collection;
    std::vector<Byte> bytes = c.bytes;
    try {
      collection.Initialize(bytes);
      EXPECT_EQ(c.error, nullptr) << "no error for " << bytes.size() << " bytes";
      EXPECT_EQ(collection.FontCollection().size(), c.faces);
    } catch (const Exception& error) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_EQ(error.Message(), c.error);
    }
  }
  TrueTypeCollection cff;
  const TFixture otf("cff", ".otf");
  std::vector<Byte> bytes = otf.Bytes();
  cff.Initialize(bytes);
  // A font with CFF outlines is no error: it gives no face to load, and callers must expect null.
  EXPECT_EQ(cff.LoadFont(reportFont(u"Velmora Cff")), nullptr);
}

// Liberation Sans regular, bold, italic and bold italic in one collection.
TEST(TrueTypeCollectionTest, TheNamedFaceIsLoadedAndLaterFacesStayUnread) {
  const TFixture ttc("collection", ".ttc");
  ASSERT_EQ(ttc.made.exitCode, 0);
  TLoadedFont font(ttc.Bytes());
  const auto& faces = font.collection.FontCollection();
  ASSERT_EQ(faces.size(), 4u);
  TrueTypeFont* face = font.collection.LoadFont(reportFont(u"Liberation Sans", {graphics::fsItalic}));
  EXPECT_EQ(face, faces[2].get());
  EXPECT_EQ(face->FullName(), u"Liberation Sans Italic");
  EXPECT_TRUE(face->SubstitutionName().empty());
  // The search stops at the match, face 2, having prepared the faces before it; face 3 is not
  // parsed until something asks for it.
  EXPECT_TRUE(faces[1]->Prepared());
  EXPECT_FALSE(faces[3]->Prepared());
  // All four faces share one unique id; the first face with it answers.
  EXPECT_EQ(&font.collection.Item(u"Ascender - Liberation Sans"), faces[0].get());
  EXPECT_THROW(font.collection.Item(u"Nothing Such"), Exception);

  TrueTypeFont* renamed = font.collection.LoadFont(reportFont(u"Arial", {graphics::fsBold}));
  // No face is called Arial, so the first one stands in even though bold was asked for. The
  // substitution name joins the requested name and style with the full name of the face used.
  EXPECT_EQ(renamed, faces[0].get());
  EXPECT_EQ(renamed->SubstitutionName(), u"Arial Bold - Liberation Sans");

  // The face the font layer chose is the one taken, whatever the name asks for.
  TrueTypeFont* chosen = font.collection.LoadFont(reportFont(u"Arial", {graphics::fsBold, graphics::fsItalic}), 3);
  EXPECT_EQ(chosen, faces[3].get());
  EXPECT_EQ(chosen->SubstitutionName(), u"Arial Bold Italic - Liberation Sans Bold Italic");
  // Valid indexes here are 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(font.collection.LoadFont(reportFont(u"Liberation Sans"), 4), Exception);
  const auto packed = font.collection.PackFont(*chosen, {36});
  const velmora::testing::TempFile file(std::string(packed.begin(), packed.end()), ".ttf");
  // With checkChecksums=2 fontTools raises on a bad checksum, so the name is printed only if the
  // packed file verifies. Name ID 4 is the full font name.
  const auto name = velmora::testing::RunPython("from fontTools.ttLib import TTFont\nprint(TTFont('" + file.Path() +
                                                "', checkChecksums=2)['name'].getDebugName(4))\n");
  EXPECT_EQ(name.output, "Liberation Sans Bold Italic\n");
}

TEST(TrueTypeCollectionTest, NamesReadAsUtf16BigEndian) {
  const TFixture fixture("small nameshs");
  TLoadedFont font(fixture.Bytes());
  // Letters above 0xFF reveal a wrong byte order: 0x0218 read the other way round would be 0x1802.
  EXPECT_EQ(font.face->FamilyName(), u"Velmora \u0218ea\u021B");
}

TEST(TrueTypeCollectionTest, SpoiledChecksumsWarnAndPackingGoesOn) {
  auto bytes = ReadFont(kDejaVuSans);
  std::vector<String> expected;
  for (const char* tag : {"name", "post"}) {
    const std::size_t entry = entryOf(bytes, tag);
    const std::uint32_t stored = dac::ReadBigEndian<4>(bytes, entry + 4);
    // Flipping one bit guarantees a mismatch. The warning gives the correct sum first and the
    // damaged stored one second, and the list is compared in order, name before post.
    dac::WriteBigEndian<4>(bytes, entry + 4, stored ^ 0x10);
    expected.push_back(u"Table ID \"" + rtl::UTF8ToString(tag) + u"\" checksum error." + rtl::UIntToStr(stored) + u" " +
                       rtl::UIntToStr(stored ^ 0x10));
  }
  std::vector<String> warnings;
  EXPECT_EQ(loadAndPack(bytes, &warnings), u"");
  EXPECT_EQ(warnings, expected);

  const TFixture skipped("small skipfamily");
  auto robotoCn = skipped.Bytes();
  dac::WriteBigEndian<4>(robotoCn, entryOf(robotoCn, "name") + 4, 1);
  // Success overwrites the vector, so the two warnings from the first half cannot linger here.
  EXPECT_EQ(loadAndPack(robotoCn, &warnings), u"");
  EXPECT_TRUE(warnings.empty()) << "a family on the skip list is not verified";
}

// Damaged fonts give a clear error, or lose a table with a warning, and never read or
// write outside the buffer.
TEST(TrueTypeCollectionTest, HostileFontsGiveClearErrors) {
  using Patch = std::function<void(std::vector<Byte>&)>;
  // The position counts from the start of the table, which is looked up when the patch runs, on
  // the bytes it is given. Capturing by value keeps the arguments alive until then.
  auto setU16 = [](const char* tag, std::size_t at, std::uint16_t value) {
    return Patch([=](std::vector<Byte>& b) { dac::WriteBigEndian<2>(b, tableOffset(b, tag) + at, value); });
  };
  // The field is a byte position in the directory entry: 8 changes the offset, 12 the length.
  auto setEntry = [](const char* tag, std::size_t field, std::uint32_t value) {
    return Patch([=](std::vector<Byte>& b) { dac::WriteBigEndian<4>(b, entryOf(b, tag) + field, value); });
  };
  // A null error means loading and packing must succeed; a null warning means the warnings are not
  // looked at.
  struct Case {
    const char* name;
    Patch patch;
    const char16_t* error;
    const char16_t* warning;
  };
  // Damage to name or kern costs only that table, while damage to the tables needed for glyphs
  // refuses the font. In the glyph case, entry 3 of the four-byte loca is the end of glyph 2,
  // which loadAndPack always packs, so the bad range is really reached.
  const Case cases[] = {
      {"index to location format 2", setU16("head", 50, 2), u"Unsupported Index to Location format", nullptr},
      {"no glyph table", [](auto& b) { b[entryOf(b, "glyf") + 3] = 'x'; }, u"Glyph table not found", nullptr},
      {"hhea of 38 bytes", setEntry("hhea", 12, 38), u"Align error", nullptr},
      {"huge table count", [](auto& b) { dac::WriteBigEndian<2>(b, 4, 0xFFFF); }, u"TrueType font format error", nullptr},
      {"head beyond the file", setEntry("head", 8, 0x7FFFFFF0), u"TrueType font format error", nullptr},
      {"loca longer than the file", setEntry("loca", 12, 0x7FFFFFF0), u"TrueType font format error", nullptr},
      {"cmap subtable beyond", [](auto& b) { dac::WriteBigEndian<4>(b, tableOffset(b, "cmap") + 8, 0x7FFFFFF0); },
       u"TrueType font format error", nullptr},
      {"huge number of metrics", setU16("hhea", 34, 0xFFFF), u"TrueType font format error", nullptr},
      {"glyph beyond glyf", [](auto& b) { dac::WriteBigEndian<4>(b, tableOffset(b, "loca") + 4 * 3, 0x7FFFFFF0); },
       u"TrueType font format error", nullptr},
      {"huge name count", setU16("name", 2, 0xFFFF), nullptr,
       u"Font format error: table \"name\" left out (TrueType font format error)"},
      {"kern beyond the file", setEntry("kern", 8, 0x7FFFFFF0), nullptr,
       u"Font format error: table \"kern\" left out (TrueType font format error)"},
      {"tables overlapping", [](auto& b) { dac::WriteBigEndian<4>(b, entryOf(b, "post") + 8, tableOffset(b, "name")); },
       u"TrueType font format error", nullptr},
  };
  const auto source = ReadFont(kLiberationRegular);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one patch from leaking into the next.
    auto bytes = source;
    c.patch(bytes);
    std::vector<String> warnings;
    EXPECT_EQ(loadAndPack(bytes, &warnings), c.error ? c.error : u"");
    if (c.warning) {
      EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.warning), warnings.end());
    }
  }
}

// A small font cut at every byte: each cut is refused with a clear error or, where only
// trailing bytes are lost, still packs.
TEST(TrueTypeCollectionTest, EveryTruncationIsRefusedCleanly) {
  const TFixture fixture("small shortloca");
  const auto whole = fixture.Bytes();
  ASSERT_GT(whole.size(), 500u);
  // The empty text stands for success.
  const std::vector<String> known = {u"", u"TrueType font format error", u"Glyph table not found", u"Align error",
                                     u"Unsupported Index to Location format"};
  // Starts with an empty buffer and ends one byte short of the whole font.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const String error = loadAndPack(std::vector<Byte>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_NE(std::find(known.begin(), known.end(), error), known.end()) << size << ": " << rtl::StringToUTF8(error);
  }
}

}  // namespace
}  // namespace velmora::report
