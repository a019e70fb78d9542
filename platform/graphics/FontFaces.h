#pragma once
// Font faces: resolution of a requested family and style to a font file, one shared face
// object per (file, face index), and the measurements taken from its tables. Text is
// measured from the font tables alone (unhinted advances, no kerning, no ligatures; text of
// joining scripts and marks as shaped), so a layout comes out the same on screen, in a PDF
// file and without a display.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Types.h"

struct FT_FaceRec_;

namespace velmora::graphics {

using rtl::AnsiString;
using rtl::Int64;

VELMORA_EXCEPTION(EFontError, Exception);

// Where the package of Tahoma and Wingdings installs its files; it registers none with
// fontconfig, so the layer adds this folder to its own configuration.
constexpr const char* kWineFontsFolder = "/usr/share/wine/fonts";

// A table tag as the font-data call takes it: the four letters, first letter in the
// lowest byte.
constexpr Cardinal FontTableTag(const char (&tag)[5]) {
  return static_cast<Cardinal>(static_cast<unsigned char>(tag[0])) |
         static_cast<Cardinal>(static_cast<unsigned char>(tag[1])) << 8 |
         static_cast<Cardinal>(static_cast<unsigned char>(tag[2])) << 16 |
         static_cast<Cardinal>(static_cast<unsigned char>(tag[3])) << 24;
}
constexpr Cardinal kFontDataCollection = FontTableTag("ttcf");
constexpr Int64 kFontDataError = -1;

// One face of one font file, shared by everything that measures, draws or embeds it.
// Thread-safe: the FreeType face is only used under the object's own lock.
class TFontFace {
 public:
  // Raises EFontError "Cannot load font <file>" for a file FreeType does not read.
  TFontFace(std::string fileName, int faceIndex);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const std::string& FileName() const { return fileName_; }
  int FaceIndex() const { return faceIndex_; }
  // The whole file, as read once when the face was made.
  const std::vector<std::uint8_t>& FileBytes() const { return fileBytes_; }
  bool FromCollection() const;
  // Name id 1 of the face.
  const String& FamilyName() const { return familyName_; }
  bool IsBold() const { return bold_; }
  bool IsItalic() const { return italic_; }
  // Fonts with a symbol character map take code c as U+F000 + c.
  bool IsSymbol() const { return symbol_; }
  // The outlines are TrueType (a glyf table), as a PDF subset needs them; CFF faces are
  // not.
  bool HasTrueTypeOutlines() const;

  int UnitsPerEm() const { return unitsPerEm_; }
  // Glyph of a code point; 0 (.notdef) when the font has none.
  Cardinal GlyphIndex(char32_t codePoint) const;
  // Advance of the code point's glyph in font units, from hmtx.
  int AdvanceUnits(char32_t codePoint) const;
  // A table's bytes; empty when the face has no such table.
  std::vector<std::uint8_t> Table(Cardinal tag) const;
  // Bytes of the font file: tag 0 the whole file, kFontDataCollection the whole file of a
  // collection (kFontDataError for a plain font), another tag that table. A null buffer
  // asks for the size from offset on; else at most length bytes are copied. Returns the
  // count, or kFontDataError for a table the font lacks or an offset beyond it.
  Int64 GetFontData(Cardinal table, Cardinal offset, void* buffer, Cardinal length) const;


  // For drawing and shaping: the FreeType face, to be used under Lock().
  FT_FaceRec_* Face() const { return face_; }
  std::mutex& Lock() const { return lock_; }

  // OS/2, hhea, post and head values the metrics are computed from.
  struct Tables {
    int winAscent = 0, winDescent = 0;
    int typoAscender = 0, typoDescender = 0, typoLineGap = 0;
    int hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0, advanceWidthMax = 0;
    int xAvgCharWidth = 0, weightClass = 400, capHeight = 0, xHeight = 0;
    int firstChar = 0, lastChar = 0, defaultChar = 0, breakChar = 32;
    int strikeoutSize = 0, strikeoutPosition = 0, fsSelection = 0, fsType = 0;
    int underlinePosition = 0, underlineThickness = 0;
    double italicAngle = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int caretSlopeRise = 1, caretSlopeRun = 0;
    bool fixedPitch = false;
    std::uint8_t panose[10] = {};
  };
  const Tables& Metrics() const { return tables_; }
  // Name table strings by name id (1 family, 2 subfamily, 4 full name).
  String Name(int nameId) const;

 private:
  struct GlyphInfo {
    Cardinal glyph;
    int advance;
  };
  GlyphInfo lookup(char32_t codePoint) const;  // under lock_
  GlyphInfo cached(char32_t codePoint) const;

  std::string fileName_;
  int faceIndex_;
  std::vector<std::uint8_t> fileBytes_;
  FT_FaceRec_* face_ = nullptr;
  String familyName_;
  bool bold_ = false, italic_ = false, symbol_ = false;
  int unitsPerEm_ = 1000;
  Tables tables_;
  // Latin code points are looked up at load time so that measuring them takes no lock.
  static constexpr char32_t kPreloaded = 0x250;
  std::vector<GlyphInfo> preloaded_;
  mutable std::mutex lock_;
  mutable std::unordered_map<char32_t, GlyphInfo> glyphs_;
};

// What a request for (family, bold, italic) resolved to; the charset picks no face, as a
// symbol font is told by its own character map.
struct TFontResolution {
  std::shared_ptr<TFontFace> Face;
  // The face is of another family than the one asked for.
  bool Substituted = false;
  // Bold or italic was asked of a family without that style: drawing emboldens or slants
  // the regular face, measuring uses its advances unchanged.
  bool SimulateBold = false;
  bool SimulateItalic = false;
};

// Names ignore case. A fixed table first (Arial, Times New Roman and Courier New to the
// Liberation families; Tahoma and Wingdings to their files), then fontconfig's best
// match when it has TrueType outlines, then DejaVu Sans: screen, paper and PDF measure
// the face the PDF embeds. Results are cached; faces are shared by (file, index).
TFontResolution ResolveFont(const String& family, bool bold, bool italic);
// The family names of every font the layer's configuration knows (the system's fonts and
// the wine folder), one per family, sorted and without duplicates; a font with several
// family names counts under its first.
std::vector<String> InstalledFontFamilies();
// The shared face of a file; raises EFontError when it cannot be loaded.
std::shared_ptr<TFontFace> FontFaceForFile(const std::string& fileName, int faceIndex);

// ExtTextOut option: the text's UTF-16 units are glyph numbers of the face the font
// resolves to, drawn in the order given, without shaping or reordering; a number past the
// face's glyphs draws its missing-glyph box. Metafiles store text so.
constexpr Cardinal ETO_GLYPH_INDEX = 16;

struct TTextMetric {
  Integer tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
  Integer tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0;
  Integer tmDigitizedAspectX = 0, tmDigitizedAspectY = 0;
  char16_t tmFirstChar = 0, tmLastChar = 0, tmDefaultChar = 0, tmBreakChar = 0;
  Byte tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};

// Outline metrics, every length scaled to the em size. Two forms that differ only in how
// the four names are encoded: UTF-16 and the system's 8-bit code page.
template <class Text>
struct TOutlineTextMetricT {
  TTextMetric otmTextMetrics;
  Byte otmPanoseNumber[10] = {};
  Cardinal otmfsSelection = 0, otmfsType = 0;
  Integer otmsCharSlopeRise = 0, otmsCharSlopeRun = 0;
  // Degrees, negative for a slant to the right (post table), as a PDF descriptor wants it.
  Integer otmItalicAngle = 0;
  Cardinal otmEMSquare = 0;
  // Typographic ascender, descender (negative) and line gap (OS/2).
  Integer otmAscent = 0, otmDescent = 0;
  Cardinal otmLineGap = 0;
  Cardinal otmsCapEmHeight = 0, otmsXHeight = 0;
  // The font's bounding box (head), y upwards.
  TRect otmrcFontBox;
  // hhea values.
  Integer otmMacAscent = 0, otmMacDescent = 0;
  Cardinal otmMacLineGap = 0;
  Integer otmsStrikeoutSize = 0, otmsStrikeoutPosition = 0;
  Integer otmsUnderscoreSize = 0, otmsUnderscorePosition = 0;
  Text otmpFamilyName, otmpFaceName, otmpStyleName, otmpFullName;
};
using TOutlineTextMetricW = TOutlineTextMetricT<String>;
using TOutlineTextMetricA = TOutlineTextMetricT<AnsiString>;

// A resolved face at one em size: the measuring half of a font selected into a canvas.
class TScaledFont {
 public:
  // The font's name, style and charset pick the face; its Height and PixelsPerInch the
  // em size (a positive Height fills that cell height).
  explicit TScaledFont(const TFont& font);

  const TFontResolution& Resolution() const { return resolution_; }
  const TFontFace& Face() const { return *resolution_.Face; }
  Integer EmPixels() const { return em_; }
  Integer PixelsPerInch() const { return pixelsPerInch_; }
  const TFontStyles& Style() const { return style_; }

  TTextMetric GetTextMetrics() const;
  TOutlineTextMetricW GetOutlineTextMetricsW() const;
  TOutlineTextMetricA GetOutlineTextMetricsA() const;

  // The glyph that draws a code point (symbol fonts mapped).
  Cardinal GlyphOf(char32_t codePoint) const { return Face().GlyphIndex(mapped(codePoint)); }
  // Rounded advance of one UTF-16 unit; a lone or high surrogate counts as .notdef.
  Integer GetCharWidth(char16_t unit) const;
  // One cumulative advance per UTF-16 unit; a surrogate pair's advance counts at its
  // first unit and the second repeats the sum. Text that needs shaping is measured as
  // shaped: a cluster's advance counts at its first unit.
  std::vector<Integer> CumulativeAdvances(std::u16string_view text) const;
  // Width of the text and the cell height.
  TSize GetTextExtentPoint(std::u16string_view text) const;
  // How many units fit in maxExtent (a pair fits whole or not at all), and the
  // cumulative advances of all units.
  Integer GetTextExtentExPoint(std::u16string_view text, Integer maxExtent, std::vector<Integer>& partialExtents,
                            TSize& size) const;

  // Scales a length in font units to the em size, halves to even.
  Integer Scale(int units) const;

 private:
  char32_t mapped(char32_t codePoint) const;
  template <class Text>
  TOutlineTextMetricT<Text> outlineMetrics(Text (*encode)(const String&)) const;

  TFontResolution resolution_;
  Integer em_ = 0;
  Integer pixelsPerInch_ = 96;
  TFontStyles style_;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

}  // namespace velmora::graphics
