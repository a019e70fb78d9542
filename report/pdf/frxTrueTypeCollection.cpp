/*
 * Splits a font buffer into faces and picks the one that suits a report font. Initialize creates
 * the faces without reading their tables; a lookup prepares a face when it first needs its names.
 * The faces share one buffer and one warning list, and the pointers handed out stay owned by the
 * collection.
 */
#include "report/pdf/frxTrueTypeCollection.h"

#include "platform/graphics/Graphics.h"

namespace velmora::report {

namespace {
constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kCollectionTag = TrueTypeTag("ttcf");
constexpr std::uint32_t kCffTag = TrueTypeTag("OTTO");
constexpr std::uint32_t kCollectionVersion1 = 0x00010000;
constexpr std::uint32_t kCollectionVersion2 = 0x00020000;
}  // namespace

const std::vector<std::pair<String, String>>& FontNameSubstitutes() {
  static const std::vector<std::pair<String, String>> pairs = {
      {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"MS Gothic"},
      {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", u"MS PGothic"},
      {u"\uFF2D\uFF33 \u660E\u671D", u"MS Mincho"},
      {u"\uFF2D\uFF33 \uFF30\u660E\u671D", u"MS PMincho"},
      {u"\u30E1\u30A4\u30EA\u30AA", u"Meiryo"},
      {u"Tahoma Bold", u"Tahoma Negreta"},
  };
  return pairs;
}

TrueTypeCollection::TrueTypeCollection() = default;
TrueTypeCollection::~TrueTypeCollection() = default;

// A collection: "ttcf" version:u32 numFonts:u32 offsetTable:u32[numFonts] ...
void TrueTypeCollection::Initialize(TFontBytes FD) {
  GuardFontFormat([&] {
    const std::uint32_t signature = TTF_Helpers::U32(FD, 0);
    if (signature == kTrueTypeVersion) {
      fonts_collection.push_back(std::make_unique<TrueTypeFont>(FD, 0, ChecksumFaultAction_Warn, warnings_));
    } else if (signature == kCollectionTag) {
      const std::uint32_t version = TTF_Helpers::U32(FD, 4);
      if (version != kCollectionVersion1 && version != kCollectionVersion2) {
        throw Exception(u"Unknown font collection version");
      }
      const std::uint32_t count = TTF_Helpers::U32(FD, 8);
      // The slice covers the whole offset array, so a count too large for the buffer fails before
      // a face is made. The offsets count from the start of the file, as TrueTypeFont expects.
      const auto offsets = TTF_Helpers::Slice(FD, 12, std::size_t{count} * 4);
      for (std::size_t i = 0; i < count; ++i) {
        fonts_collection.push_back(
            std::make_unique<TrueTypeFont>(FD, TTF_Helpers::U32(offsets, 4 * i), ChecksumFaultAction_Warn, warnings_));
      }
    } else if (signature != kCffTag) {
      throw Exception(kTrueTypeFormatError);
    }
  });
}

// A substitute is returned as it stands, without style words. Otherwise the style is appended in a
// fixed order, so Tahoma in bold italic asks for "Tahoma Bold Italic".
String TrueTypeCollection::requestedName(const graphics::TFont& font) {
  for (const auto& [reportName, fullName] : FontNameSubstitutes()) {
    if (font.Name() == reportName) return fullName;
  }
  String name = font.Name();
  if (font.Style().Contains(graphics::fsBold)) name += u" Bold";
  if (font.Style().Contains(graphics::fsItalic)) name += u" Italic";
  return name;
}

TrueTypeFont* TrueTypeCollection::prepared(TrueTypeFont& face) {
  face.PrepareFont(SkipTables());
  return &face;
}

TrueTypeFont* TrueTypeCollection::LoadFont(const graphics::TFont& font) {
  if (fonts_collection.empty()) return nullptr;
  const String requested = requestedName(font);
  return GuardFontFormat([&] {
    // Faces are prepared one by one until a full name matches exactly. If none does, the first
    // face has been prepared by this loop and can be returned.
    for (const auto& face : fonts_collection) {
      if (prepared(*face)->FullName() == requested) return face.get();
    }
    TrueTypeFont* first = fonts_collection.front().get();
    first->SetSubstitutionName(requested + u" - " + first->FullName());
    return first;
  });
}

TrueTypeFont* TrueTypeCollection::LoadFont(const graphics::TFont& font, int faceIndex) {
  if (fonts_collection.empty()) return nullptr;
  if (faceIndex < 0 || static_cast<std::size_t>(faceIndex) >= fonts_collection.size()) {
    throw Exception(u"Font not found in collection");
  }
  const String requested = requestedName(font);
  return GuardFontFormat([&] {
    TrueTypeFont* face = prepared(*fonts_collection[static_cast<std::size_t>(faceIndex)]);
    const String fullName = face->FullName();
    // The substitution name joins the requested and the actual name, as in "Tahoma Bold - Meiryo".
    if (fullName != requested) face->SetSubstitutionName(requested + u" - " + fullName);
    return face;
  });
}

std::vector<Byte> TrueTypeCollection::PackFont(TrueTypeFont& ttf, const std::vector<std::uint16_t>& UsedAlphabet) {
  // Adds to what the face already keeps instead of replacing it; true below says that the values
  // are glyph ids.
  for (std::uint16_t glyph : UsedAlphabet) ttf.AddCharacterToKeepList(glyph);
  return ttf.PackFont(true);
}

TrueTypeFont& TrueTypeCollection::Item(const String& name) {
  for (const auto& face : fonts_collection) {
    // A face without a name table has null Names() and is passed over.
    if (GuardFontFormat([&] { return prepared(*face)->Names() && face->Names()->get_Item(3) == name; })) return *face;
  }
  throw Exception(u"Font not found in collection");
}

}  // namespace velmora::report
