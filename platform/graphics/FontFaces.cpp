/*
 * Finds a font file for a requested family and style, loads it through FreeType and measures text
 * with it. ResolveFont tries a fixed table, then fontconfig, then a last-resort family, and shares
 * loaded faces through caches that live as long as the process. A face keeps its metrics and
 * advances in font units, so a single face serves every size; TScaledFont adds the size and rounds
 * to pixels. Making and freeing faces is guarded by one global lock, while later FreeType calls on
 * a face are guarded by that face's own lock.
 */
#include "platform/graphics/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "platform/graphics/Graphemes.h"
#include "platform/graphics/Shaping.h"
#include "platform/graphics/TextUnits.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// FreeType's library object is not thread-safe for making and freeing faces.
std::mutex& libraryLock() {
  static std::mutex lock;
  return lock;
}

FT_Library library() {
  // Made on first use and never released, so faces that the static caches drop at process exit can
  // still be freed. If initialising throws, the static stays unset and the next call tries again.
  static FT_Library instance = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) throw EFontError(u"Cannot initialise FreeType");
    return made;
  }();
  return instance;
}

// A configuration of its own, not installed as fontconfig's current one, so calls must pass it
// explicitly to see the fonts folder added here.
FcConfig* fontConfig() {
  static FcConfig* config = [] {
    FcConfig* made = FcInitLoadConfigAndFonts();
    FcConfigAppFontAddDir(made, reinterpret_cast<const FcChar8*>(kWineFontsFolder));
    return made;
  }();
  return config;
}

// value * numerator / denominator, a half going to the even neighbour.
Integer scaleHalfEven(Int64 value, Int64 numerator, Int64 denominator) {
  // The denominator must be positive. Division truncates towards zero, so a negative remainder is
  // first moved up to make the quotient a floor, and then one rule rounds both signs: 5/2 gives 2,
  // 7/2 gives 4. For -5/2 the quotient -2 and remainder -1 become -3 and 1, a tie on an odd
  // quotient, which ends as -2.
  const Int64 product = value * numerator;
  Int64 quotient = product / denominator;
  Int64 remainder = product % denominator;
  if (remainder < 0) {
    remainder += denominator;
    --quotient;
  }
  if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0)) ++quotient;
  return static_cast<Integer>(quotient);
}

// An unreadable file gives an empty vector, which the TFontFace constructor treats as a font that
// cannot be loaded.
std::vector<std::uint8_t> readFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FT_ULong freeTypeTag(Cardinal tag) {
  // The incoming tag has its first letter in the low byte, while FreeType wants it in the high
  // byte: "glyf" arrives as 0x66796C67 and leaves as 0x676C7966.
  return FT_MAKE_TAG(tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, (tag >> 24) & 0xFF);
}

}  // namespace

// ---- TFontFace ----

TFontFace::TFontFace(std::string fileName, int faceIndex)
    : fileName_(std::move(fileName)), faceIndex_(faceIndex), fileBytes_(readFile(fileName_)) {
  {
    std::lock_guard<std::mutex> guard(libraryLock());
    // FreeType reads from this memory for as long as the face exists and makes no copy, so
    // fileBytes_ must stay unchanged until the face is freed.
    if (fileBytes_.empty() || FT_New_Memory_Face(library(), fileBytes_.data(), static_cast<FT_Long>(fileBytes_.size()),
                                                 faceIndex_, &face_) != 0) {
      face_ = nullptr;
      throw EFontError(u"Cannot load font " + UTF8ToString(fileName_));
    }
  }
  // The face has to be freed before throwing, because the destructor does not run for an object
  // whose constructor fails.
  if (!FT_IS_SFNT(face_)) {
    std::lock_guard<std::mutex> guard(libraryLock());
    FT_Done_Face(face_);
    face_ = nullptr;
    throw EFontError(u"Cannot load font " + UTF8ToString(fileName_) + u": not a TrueType or OpenType font");
  }
  bool hasUnicode = false, hasSymbol = false;
  for (FT_Int i = 0; i < face_->num_charmaps; ++i) {
    hasUnicode = hasUnicode || face_->charmaps[i]->encoding == FT_ENCODING_UNICODE;
    hasSymbol = hasSymbol || face_->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL;
  }
  // Only a font with a symbol map and no Unicode map counts as a symbol font. TScaledFont::mapped
  // then moves its characters to where such fonts keep them.
  symbol_ = hasSymbol && !hasUnicode;
  FT_Select_Charmap(face_, symbol_ ? FT_ENCODING_MS_SYMBOL : FT_ENCODING_UNICODE);
  // Scale divides by this value, so it must never be zero.
  unitsPerEm_ = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
  // Name takes lock_ itself, and the mutex is not recursive, so the constructor must not hold it
  // yet.
  familyName_ = Name(TT_NAME_ID_FONT_FAMILY);
  if (familyName_.empty() && face_->family_name != nullptr) familyName_ = UTF8ToString(face_->family_name);

  auto& t = tables_;
  // FreeType marks a missing OS/2 table with version 0xFFFF.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    t.winAscent = os2->usWinAscent;
    t.winDescent = os2->usWinDescent;
    t.typoAscender = os2->sTypoAscender;
    t.typoDescender = os2->sTypoDescender;
    t.typoLineGap = os2->sTypoLineGap;
    t.xAvgCharWidth = os2->xAvgCharWidth;
    t.weightClass = os2->usWeightClass;
    t.firstChar = os2->usFirstCharIndex;
    t.lastChar = os2->usLastCharIndex;
    t.strikeoutSize = os2->yStrikeoutSize;
    t.strikeoutPosition = os2->yStrikeoutPosition;
    t.fsSelection = os2->fsSelection;
    t.fsType = os2->fsType;
    std::copy(std::begin(os2->panose), std::end(os2->panose), std::begin(t.panose));
    // These fields exist only from version 2 of the table; for older fonts they keep their
    // defaults.
    if (os2->version >= 2) {
      t.capHeight = os2->sCapHeight;
      t.xHeight = os2->sxHeight;
      t.defaultChar = os2->usDefaultChar;
      t.breakChar = os2->usBreakChar;
    }
  }
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA)); hhea != nullptr) {
    t.hheaAscender = hhea->Ascender;
    t.hheaDescender = hhea->Descender;
    t.hheaLineGap = hhea->Line_Gap;
    t.advanceWidthMax = hhea->advance_Width_Max;
    t.caretSlopeRise = hhea->caret_Slope_Rise;
    t.caretSlopeRun = hhea->caret_Slope_Run;
  }
  // Must run after hhea has been read, since it borrows from it. The hhea descender is negative
  // below the baseline and winDescent positive, so ascender 800 and descender -200 become 800 and
  // 200.
  if (t.winAscent + t.winDescent == 0) {
    // Fonts without OS/2 measure their cell from hhea.
    t.winAscent = t.hheaAscender;
    t.winDescent = -t.hheaDescender;
  }
  if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST)); post != nullptr) {
    // The angle is stored as 16.16 fixed point: -786432 stands for -12 degrees.
    t.italicAngle = static_cast<double>(post->italicAngle) / 65536.0;
    t.underlinePosition = post->underlinePosition;
    t.underlineThickness = post->underlineThickness;
    t.fixedPitch = post->isFixedPitch != 0;
  }
  if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HEAD)); head != nullptr) {
    t.xMin = head->xMin;
    t.yMin = head->yMin;
    t.xMax = head->xMax;
    t.yMax = head->yMax;
  }
  // Either sign of boldness is enough. ResolveFont relies on this to decide whether bold must be
  // simulated.
  bold_ = t.weightClass >= 600 || (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  italic_ = (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0;

  // cached reads this vector without a lock, so it has to be complete when the constructor ends
  // and must not change afterwards.
  preloaded_.reserve(kPreloaded);
  std::lock_guard<std::mutex> guard(lock_);
  for (char32_t c = 0; c < kPreloaded; ++c) preloaded_.push_back(lookup(c));
}

TFontFace::~TFontFace() {
  if (face_ != nullptr) {
    // Runs before the members are destroyed, so the file bytes are still there while FreeType
    // closes the face.
    std::lock_guard<std::mutex> guard(libraryLock());
    FT_Done_Face(face_);
  }
}

bool TFontFace::FromCollection() const {
  return fileBytes_.size() >= 4 && std::memcmp(fileBytes_.data(), "ttcf", 4) == 0;
}

// The caller must hold lock_, as FreeType faces cannot be used from two threads at once. A code
// point without a glyph gives glyph 0, whose own advance is then used; if the advance cannot be
// read it stays 0.
TFontFace::GlyphInfo TFontFace::lookup(char32_t codePoint) const {
  GlyphInfo info{static_cast<Cardinal>(FT_Get_Char_Index(face_, codePoint)), 0};
  FT_Fixed advance = 0;
  // Without scaling the advance comes in font units, which is what makes the cached value valid
  // for all sizes.
  if (FT_Get_Advance(face_, info.glyph, FT_LOAD_NO_SCALE, &advance) == 0) info.advance = static_cast<int>(advance);
  return info;
}

// The low code points are answered without locking. Others are looked up once under the lock and
// kept, including those the font lacks, and the result is returned by value so that it does not
// depend on the map after unlocking.
TFontFace::GlyphInfo TFontFace::cached(char32_t codePoint) const {
  if (codePoint < preloaded_.size()) return preloaded_[codePoint];
  std::lock_guard<std::mutex> guard(lock_);
  auto [it, added] = glyphs_.try_emplace(codePoint, GlyphInfo{});
  if (added) it->second = lookup(codePoint);
  return it->second;
}

Cardinal TFontFace::GlyphIndex(char32_t codePoint) const { return cached(codePoint).glyph; }

int TFontFace::AdvanceUnits(char32_t codePoint) const { return cached(codePoint).advance; }

// The first load with no buffer only asks for the length, the second fills the bytes. A missing
// table and an empty one both give an empty vector. It locks lock_, so it must not be called with
// that lock held.
std::vector<std::uint8_t> TFontFace::Table(Cardinal tag) const {
  std::lock_guard<std::mutex> guard(lock_);
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face_, freeTypeTag(tag), 0, nullptr, &length) != 0) return {};
  std::vector<std::uint8_t> bytes(length);
  if (length > 0 && FT_Load_Sfnt_Table(face_, freeTypeTag(tag), 0, bytes.data(), &length) != 0) return {};
  return bytes;
}

// Asks only for the size of the table; fonts with CFF outlines have no such table and answer
// false.
bool TFontFace::HasTrueTypeOutlines() const { return GetFontData(FontTableTag("glyf"), 0, nullptr, 0) != kFontDataError; }

// A US English Microsoft name wins at once. Otherwise the first usable name found is returned, be
// it Microsoft in another language or Macintosh, and an empty string if there is none.
String TFontFace::Name(int nameId) const {
  std::lock_guard<std::mutex> guard(lock_);
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face_);
  String fallback;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face_, i, &name) != 0 || name.name_id != nameId) continue;
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      String text;
      // Microsoft names are UTF-16 with the high byte first: 0x00 0x41 is "A". Stepping in pairs
      // ignores an odd last byte.
      for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
        text.push_back(static_cast<char16_t>(name.string[k] << 8 | name.string[k + 1]));
      }
      if (name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) return text;
      if (fallback.empty()) fallback = text;
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && fallback.empty()) {
      fallback = AnsiToString(std::string_view(reinterpret_cast<const char*>(name.string), name.string_len), 10000);
    }
  }
  return fallback;
}

// ---- Resolution ----

std::shared_ptr<TFontFace> FontFaceForFile(const std::string& fileName, int faceIndex) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int>, std::shared_ptr<TFontFace>> faces;
  std::lock_guard<std::mutex> guard(lock);
  // The lock is held while loading, so two threads cannot load one file twice. If loading throws,
  // the entry stays empty and the next request tries again.
  auto& face = faces[{fileName, faceIndex}];
  if (!face) face = std::make_shared<TFontFace>(fileName, faceIndex);
  return face;
}

namespace {

// Maps a well-known family name to what is used in its place. When substitute is set the two file
// names are null and are not read.
struct FixedEntry {
  const char16_t* family;
  // Either a family fontconfig resolves, or files in the Wine fonts folder.
  const char* substitute;
  const char* regularFile;
  // May name the same file as regularFile; if that face is not bold, ResolveFont asks for
  // simulated bold.
  const char* boldFile;
};

constexpr FixedEntry kFixedTable[] = {
    {u"Arial", "Liberation Sans", nullptr, nullptr},
    {u"Times New Roman", "Liberation Serif", nullptr, nullptr},
    {u"Courier New", "Liberation Mono", nullptr, nullptr},
    {u"Tahoma", nullptr, "tahoma.ttf", "tahomabd.ttf"},
    {u"Wingdings", nullptr, "wingding.ttf", "wingding.ttf"},
};

// fontconfig's best match for the family and style; nullptr when it names no loadable file
// or a face without TrueType outlines.
std::shared_ptr<TFontFace> matchFontconfig(const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig expects both substitution steps before a match: the first applies the configured
  // aliases, the second fills in what the pattern leaves open.
  FcConfigSubstitute(fontConfig(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(fontConfig(), pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  std::shared_ptr<TFontFace> face;
  FcChar8* file = nullptr;
  int index = 0;
  // The file name belongs to match, so match is destroyed only after the face has been loaded.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    try {
      face = FontFaceForFile(reinterpret_cast<const char*>(file), index);
      // The closest match may be a font with other outlines; it is refused, so that the caller
      // goes on to its next choice.
      if (!face->HasTrueTypeOutlines()) face = nullptr;
    } catch (const EFontError&) {
      // An unreadable match falls through to the last resort.
    }
  }
  FcPatternDestroy(match);
  return face;
}

}  // namespace

// Resolves in the order fixed table, fontconfig, DejaVu Sans, and caches the outcome by family and
// style. It raises EFontError only when all of them fail, and a failure is not cached.
TFontResolution ResolveFont(const String& family, bool bold, bool italic) {
  static std::mutex lock;
  static std::map<std::tuple<String, bool, bool>, TFontResolution> cache;
  // Upper case makes "arial" and "Arial" share one entry.
  const auto key = std::make_tuple(AnsiUpperCase(family), bold, italic);
  {
    // Held only for the lookup, so that loading a font does not block requests for families
    // already resolved.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  TFontResolution resolution;
  std::string lookupFamily = StringToUTF8(family);
  for (const auto& entry : kFixedTable) {
    if (!AnsiSameText(family, entry.family)) continue;
    if (entry.substitute != nullptr) {
      // Arial is looked up as Liberation Sans from here on, and Substituted later turns out true
      // because the names differ.
      lookupFamily = entry.substitute;
    } else {
      const char* file = bold ? entry.boldFile : entry.regularFile;
      try {
        resolution.Face = FontFaceForFile(std::string(kWineFontsFolder) + "/" + file, 0);
      } catch (const EFontError&) {
        // Without the package the name goes on to fontconfig like any other.
      }
    }
    break;
  }
  if (!resolution.Face) resolution.Face = matchFontconfig(lookupFamily, bold, italic);
  if (!resolution.Face) resolution.Face = matchFontconfig("DejaVu Sans", bold, italic);
  if (!resolution.Face) throw EFontError(u"No font found for " + family);
  resolution.Substituted = !AnsiSameText(resolution.Face->FamilyName(), family);
  resolution.SimulateBold = bold && !resolution.Face->IsBold();
  resolution.SimulateItalic = italic && !resolution.Face->IsItalic();
  std::lock_guard<std::mutex> guard(lock);
  // If another thread has stored the same key meanwhile, emplace keeps that entry and returns it,
  // so both callers get the same face.
  return cache.emplace(key, resolution).first->second;
}

// ---- TScaledFont ----

TScaledFont::TScaledFont(const TFont& font)
    : resolution_(ResolveFont(font.Name(), font.Style().Contains(fsBold), font.Style().Contains(fsItalic))),
      pixelsPerInch_(font.PixelsPerInch()),
      style_(font.Style()),
      charset_(font.Charset()),
      pitch_(font.Pitch()) {
  // A negative height gives the em size directly, a positive one the height of the whole cell,
  // which also includes internal leading. Height 0 at 96 pixels per inch gives 8 * 96 / 72 =
  // 10.67, so 11.
  const auto& t = Face().Metrics();
  if (font.Height() < 0) {
    em_ = -font.Height();
  } else if (font.Height() > 0) {
    // With 2048 units per em and a cell of 2288 units, height 16 gives 16 * 2048 / 2288 = 14.3, so
    // an em of 14. The lower bound of 1 prevents a division by zero for fonts without cell
    // metrics.
    em_ = scaleHalfEven(font.Height(), Face().UnitsPerEm(), std::max(1, t.winAscent + t.winDescent));
  } else {
    // Height 0 asks for the default size, 8 points.
    em_ = scaleHalfEven(8, pixelsPerInch_, 72);
  }
}

Integer TScaledFont::Scale(int units) const { return scaleHalfEven(units, em_, Face().UnitsPerEm()); }

TTextMetric TScaledFont::GetTextMetrics() const {
  const auto& t = Face().Metrics();
  TTextMetric tm;
  tm.tmAscent = Scale(t.winAscent);
  tm.tmDescent = Scale(t.winDescent);
  // Added from the rounded parts, not scaled from the sum, so that ascent and descent make up the
  // height exactly.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - em_;
  // Only the part of the hhea line gap that the Windows cell does not already cover is left. With
  // a gap of 67, a cell of 2320 and an hhea height of 2288 units, 67 - 32 = 35 units remain; a
  // negative rest counts as none.
  tm.tmExternalLeading =
      std::max(0, Scale(t.hheaLineGap - ((t.winAscent + t.winDescent) - (t.hheaAscender - t.hheaDescender))));
  tm.tmAveCharWidth = Scale(t.xAvgCharWidth);
  tm.tmMaxCharWidth = Scale(t.advanceWidthMax);
  tm.tmWeight = resolution_.SimulateBold ? 700 : t.weightClass;
  tm.tmDigitizedAspectX = pixelsPerInch_;
  tm.tmDigitizedAspectY = pixelsPerInch_;
  tm.tmFirstChar = static_cast<char16_t>(t.firstChar);
  tm.tmLastChar = static_cast<char16_t>(t.lastChar);
  tm.tmDefaultChar = static_cast<char16_t>(t.defaultChar);
  tm.tmBreakChar = static_cast<char16_t>(t.breakChar);
  // These three report the requested style, not the face, so a simulated italic is marked as well.
  tm.tmItalic = style_.Contains(fsItalic) ? 255 : 0;
  tm.tmUnderlined = style_.Contains(fsUnderline) ? 255 : 0;
  tm.tmStruckOut = style_.Contains(fsStrikeOut) ? 255 : 0;
  // Outline and TrueType always; the lowest bit, oddly, marks a variable pitch.
  constexpr Byte kVariablePitch = 0x01, kVector = 0x02, kTrueType = 0x04;
  tm.tmPitchAndFamily = kVector | kTrueType | (t.fixedPitch ? 0 : kVariablePitch);
  tm.tmCharSet = Face().IsSymbol() ? SYMBOL_CHARSET : (charset_ == DEFAULT_CHARSET ? ANSI_CHARSET : charset_);
  return tm;
}

// One body for the wide and the ANSI record; they differ only in the string type, and encode turns
// each name into it.
template <class Text>
TOutlineTextMetricT<Text> TScaledFont::outlineMetrics(Text (*encode)(const String&)) const {
  const auto& t = Face().Metrics();
  TOutlineTextMetricT<Text> otm;
  otm.otmTextMetrics = GetTextMetrics();
  std::copy(std::begin(t.panose), std::end(t.panose), std::begin(otm.otmPanoseNumber));
  otm.otmfsSelection = static_cast<Cardinal>(t.fsSelection);
  otm.otmfsType = static_cast<Cardinal>(t.fsType);
  otm.otmsCharSlopeRise = t.caretSlopeRise;
  otm.otmsCharSlopeRun = t.caretSlopeRun;
  otm.otmItalicAngle = static_cast<Integer>(Round(t.italicAngle));
  otm.otmEMSquare = static_cast<Cardinal>(Face().UnitsPerEm());
  otm.otmAscent = Scale(t.typoAscender);
  otm.otmDescent = Scale(t.typoDescender);
  // Clamped before the cast, since a negative value would become a huge unsigned one. The other
  // unsigned measures below do the same.
  otm.otmLineGap = static_cast<Cardinal>(std::max(0, Scale(t.typoLineGap)));
  otm.otmsCapEmHeight = static_cast<Cardinal>(std::max(0, Scale(t.capHeight)));
  otm.otmsXHeight = static_cast<Cardinal>(std::max(0, Scale(t.xHeight)));
  // Font coordinates grow upwards, so yMax is the top of the box and may be larger than its
  // bottom.
  otm.otmrcFontBox = TRect{Scale(t.xMin), Scale(t.yMax), Scale(t.xMax), Scale(t.yMin)};
  otm.otmMacAscent = Scale(t.hheaAscender);
  otm.otmMacDescent = Scale(t.hheaDescender);
  otm.otmMacLineGap = static_cast<Cardinal>(std::max(0, Scale(t.hheaLineGap)));
  otm.otmsStrikeoutSize = Scale(t.strikeoutSize);
  otm.otmsStrikeoutPosition = Scale(t.strikeoutPosition);
  otm.otmsUnderscoreSize = Scale(t.underlineThickness);
  otm.otmsUnderscorePosition = Scale(t.underlinePosition);
  otm.otmpFamilyName = encode(Face().FamilyName());
  // The face name field takes the font's full name, and the full name field further down takes its
  // unique identifier.
  otm.otmpFaceName = encode(Face().Name(TT_NAME_ID_FULL_NAME));
  otm.otmpStyleName = encode(Face().Name(TT_NAME_ID_FONT_SUBFAMILY));
  otm.otmpFullName = encode(Face().Name(TT_NAME_ID_UNIQUE_ID));
  return otm;
}

TOutlineTextMetricW TScaledFont::GetOutlineTextMetricsW() const {
  return outlineMetrics<String>([](const String& text) { return text; });
}

TOutlineTextMetricA TScaledFont::GetOutlineTextMetricsA() const {
  return outlineMetrics<AnsiString>([](const String& text) { return StringToAnsi(text); });
}

char32_t TScaledFont::mapped(char32_t codePoint) const {
  // A tab is measured and drawn as a space: fonts have no glyph for it.
  if (codePoint == u'\t') codePoint = u' ';
  // Symbol fonts keep their characters from 0xF000 on: "A", 0x41, is looked up as 0xF041, and a
  // tab, already turned into a space, as 0xF020.
  return Face().IsSymbol() && codePoint < 0x100 ? 0xF000 + codePoint : codePoint;
}

Integer TScaledFont::GetCharWidth(char16_t unit) const {
  if (IsDefaultIgnorable(unit)) return 0;
  // A single unit cannot form a pair, so a surrogate is measured through 0xFFFF, a noncharacter
  // that stands for a missing glyph.
  return Scale(Face().AdvanceUnits(detail::IsSurrogate(unit) ? 0xFFFF : mapped(unit)));
}

// Gives one running total per UTF-16 unit. Each advance is rounded to pixels before it is added,
// so the total is the sum of the rounded widths and can differ from scaling the whole text at
// once.
std::vector<Integer> TScaledFont::CumulativeAdvances(std::u16string_view text) const {
  std::vector<Integer> sums(text.size());
  Integer sum = 0;
  // Symbol fonts skip shaping, because their characters must go through mapped.
  if (!Face().IsSymbol() && NeedsShaping(text)) {
    // Joined letters, and a letter with its marks, are as wide as the shaper makes them,
    // as they are drawn and as the PDF holds them.
    const std::vector<int> units = ShapedAdvanceUnits(*ShapingCacheFor(resolution_.Face), text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      sum += Scale(units[i]);
      sums[i] = sum;
    }
    return sums;
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto codePoint = detail::CodePointAt(text, i);
    // A lone surrogate measures as .notdef; invisible characters take no room, whatever
    // glyph the font has for them.
    if (!IsDefaultIgnorable(codePoint.value))
      sum += Scale(Face().AdvanceUnits(detail::IsSurrogate(codePoint.value) ? 0xFFFF : mapped(codePoint.value)));
    // Both units of a pair get the sum after the pair. With advances of 7, 12 and 7, a letter, an
    // emoji and a letter give 7, 19, 19, 26.
    for (std::size_t k = 0; k < codePoint.length; ++k) sums[i + k] = sum;
    i += codePoint.length;
  }
  return sums;
}

TSize TScaledFont::GetTextExtentPoint(std::u16string_view text) const {
  const auto sums = CumulativeAdvances(text);
  return TSize{sums.empty() ? 0 : sums.back(), GetTextMetrics().tmHeight};
}

// Fills partialExtents and size for the whole text whatever the limit is; the result is the number
// of units that fit. A negative limit means none.
Integer TScaledFont::GetTextExtentExPoint(std::u16string_view text, Integer maxExtent,
                                       std::vector<Integer>& partialExtents, TSize& size) const {
  partialExtents = CumulativeAdvances(text);
  size = TSize{partialExtents.empty() ? 0 : partialExtents.back(), GetTextMetrics().tmHeight};
  if (maxExtent < 0) return static_cast<Integer>(text.size());
  // The second unit of a pair shares its first unit's sum, so a pair fits whole or not at all.
  const auto beyond = std::upper_bound(partialExtents.begin(), partialExtents.end(), maxExtent);
  return static_cast<Integer>(beyond - partialExtents.begin());
}

// Table 0 reads the file itself, kFontDataCollection does so only for a collection, and another
// tag reads that table. Without a buffer the result is the number of bytes from offset to the end.
// With one, it is the number copied: 100 bytes of data, offset 90 and length 50 give 10.
Int64 TFontFace::GetFontData(Cardinal table, Cardinal offset, void* buffer, Cardinal length) const {
  // Declared out here because data may point to it until the copy is done.
  std::vector<std::uint8_t> tableBytes;
  const std::vector<std::uint8_t>* data = &fileBytes_;
  if (table == kFontDataCollection) {
    if (!FromCollection()) return kFontDataError;
  } else if (table != 0) {
    tableBytes = Table(table);
    if (tableBytes.empty()) return kFontDataError;
    data = &tableBytes;
  }
  // An offset equal to the size is allowed and yields 0 bytes; checking first also keeps the
  // subtraction from wrapping.
  if (offset > data->size()) return kFontDataError;
  const std::size_t available = data->size() - offset;
  if (buffer == nullptr) return static_cast<Int64>(available);
  const std::size_t count = std::min<std::size_t>(available, length);
  std::memcpy(buffer, data->data() + offset, count);
  return static_cast<Int64>(count);
}

std::vector<String> InstalledFontFamilies() {
  std::lock_guard guard(libraryLock());
  // A pattern without properties matches every font, and the object set limits the answer to
  // family names.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(fontConfig(), pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::vector<String> families;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
        // Copied into a String here, because the family text belongs to the font set freed below.
        families.push_back(rtl::UTF8ToString(reinterpret_cast<const char*>(family)));
      }
    }
    FcFontSetDestroy(fonts);
  }
  std::sort(families.begin(), families.end());
  // unique removes only neighbours that are equal, so the list must be sorted first; a family
  // appears once per font file or style before this.
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

}  // namespace velmora::graphics

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The
// tests are nested because a preprocessor without __has_feature could not parse it in the same
// condition.
#define VELMORA_GRAPHICS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELMORA_GRAPHICS_ASAN)
// fontconfig 2.14 loses a block while parsing its configuration files; it is made once
// per process and is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
