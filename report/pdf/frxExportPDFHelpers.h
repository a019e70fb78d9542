#pragma once
// The PDF writer's fonts: one TfrxPDFFont per report font (name and style) of a document.
// It shapes each text line into glyph ids with advances at 1000 units per em, records
// every glyph the document shows with its text and width (for the ToUnicode map and the
// width array), loads the font file once and packs a subset of it.

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Shaping.h"
#include "report/pdf/frxExportPDFHelpersWriters.h"
#include "report/pdf/frxTrueTypeCollection.h"

namespace velmora::report {

using rtl::AnsiString;

// One line after remapping. Data holds one glyph id per code unit, in visual order.
struct TRemapedString {
  String Data;
  // Sum of the advances in thousandths of an em; advances of -1 do not count.
  Integer Width = 0;
  Integer SpacesCount = 0;
  // Every advance is below 65535.
  bool IsValidCharWidth = true;
  std::vector<Integer> CharWidth;
  // Fewer glyphs than characters.
  bool IsHasLigatures = false;
  // For each position of Data, the first UTF-16 unit of the characters its glyph belongs
  // to; a space position is one whose glyph stands for a single U+0020.
  std::vector<Integer> Clusters;
};

class TPDFFontSimulation {
 public:
  TPDFFontSimulation(const String& Name, graphics::TFontStyles FontStyles) : FName(Name), FFontStyles(FontStyles) {}
  void AddStyles(graphics::TFontStyles FontStyles) { FFontStyles = FFontStyles + FontStyles; }
  bool IsName(const String& Name) const { return Name == FName; }
  bool IsStyle(graphics::TFontStyle FontStyle) const { return FFontStyles.Contains(FontStyle); }

 private:
  String FName;
  graphics::TFontStyles FFontStyles;
};

class TPDFFontSimulationList {
 public:
  // Nothing for an empty set; adds the styles to the entry of that name, or appends one.
  void AddFont(const String& Name, graphics::TFontStyles FontStyles);
  // The first entry of that name; nullptr when there is none.
  TPDFFontSimulation* FindFont(const String& Name) const;
  bool IsNeedsBold(const String& Name) const;
  bool IsNeedsItalic(const String& Name) const;

 private:
  std::vector<std::unique_ptr<TPDFFontSimulation>> fonts_;
};

// Fonts drawn with simulated bold or italic, and fonts that must show no ligatures.
TPDFFontSimulationList& PDFFontSimulations();
void AddSimulatedFont(const String& name, graphics::TFontStyles styles);
void AddLigaturelessFont(const String& name);
bool IsLigaturelessFont(const String& name);
// Changes whenever a name is added to the ligatureless fonts.
unsigned LigaturelessFontsVersion();

class TfrxPDFFont {
 public:
  // Copies the report font and scales the copy so that its em is 1000 pixels.
  explicit TfrxPDFFont(const graphics::TFont& Font);
  ~TfrxPDFFont();
  TfrxPDFFont(const TfrxPDFFont&) = delete;
  TfrxPDFFont& operator=(const TfrxPDFFont&) = delete;

  // Reads the outline metrics once, for the font descriptor.
  void LoadTextMetric();
  // Shapes one line and registers its glyphs; loads the font file on first use. str may
  // hold glyph ids already (IsIndexes). Raises, when the font file is loaded, the reader's
  // errors and "Font file <name> has CFF outlines and cannot be embedded". The result is
  // valid until the next call.
  const TRemapedString& SoftRemapString(const String& str, bool rtl, bool PdfA, bool IsIndexes);
  // Whether a result of SoftRemapString is one the font keeps: then it stays valid, and
  // is what the same call gives, while KeptLinesGeneration stays the same.
  bool IsKept(const TRemapedString& result) const { return &result != &lastRemapped_; }
  // Changes when the kept lines are let go. Asks the ligatureless list first, as
  // SoftRemapString does.
  unsigned KeptLinesGeneration();
  // The per-space adjustment of a justified line; TextWidth and FontSize in points.
  double SpaceAdjustment(const TRemapedString& RS, double TextWidth, double FontSize) const;
  // The font's PDF name: the family of a substituted face, escaped with #xx, with the
  // style suffix (Arial,Bold).
  AnsiString GetFontName() const;
  // Replaces FontData with the packed subset and the widths with the subset's own.
  void PackTTFFont();

  const graphics::TFont& SourceFont() const { return *SourceFont_; }
  const graphics::TOutlineTextMetricA* TextMetric() const { return TextMetric_.get(); }
  // The font file, and after PackTTFFont the packed subset.
  const std::vector<Byte>& FontData() const { return packed_.empty() ? FontData_ : packed_; }
  // One entry per distinct glyph and text in order of first use: the code Data shows it
  // by, the glyph id, its width (-1 for a glyph without an advance of its own) and the
  // text it stands for. A glyph's first entry has the glyph id as its code while no other
  // entry took it; a glyph shown for another text again gets an unused code, above the
  // face's glyph ids while there are such, so that it copies as that text (the font then
  // maps codes to glyphs, CodeToGlyphMapped).
  const std::vector<std::uint16_t>& UsedCodes() const { return UsedCodes_; }
  const std::vector<std::uint16_t>& UsedAlphabet() const { return UsedAlphabet_; }
  const std::vector<Integer>& Widths() const { return Widths_; }
  const std::vector<String>& UsedAlphabetUnicode() const { return UsedAlphabetUnicode_; }
  // Some code differs from its glyph id.
  bool CodeToGlyphMapped() const { return codeToGlyphMapped_; }
  // The face chosen from the font file; nullptr before the file is loaded.
  const TrueTypeFont* Face() const { return ttf; }
  const String& SubstitutedFont() const { return FSubstitutedFont; }
  // Faults found in the font file that did not stop the work, for the report's errors.
  const std::vector<String>& Warnings() const;

  bool PackFont = true;
  bool Saved = false;
  // The document's writer has noted SubstitutedFont.
  bool SubstitutionNoted = false;
  Integer Reference = 0;
  // The resource name the page's text operators select the font by ("/F0").
  AnsiString Name;

 private:
  struct TPlacedGlyph {
    std::uint16_t glyph;
    Integer advance;
    // First UTF-16 unit of the glyph's cluster, and the units the glyph stands for.
    Integer cluster;
    std::size_t shownStart = 0, shownLength = 0;
  };
  // Valid until the next call.
  const std::vector<TPlacedGlyph>& GetGlyphs(const String& text, bool IsIndexes, bool rtl);
  static void assignShownText(const String& text, const graphics::TShapedRun& run, std::span<TPlacedGlyph> glyphs);
  void RemapText(const String& text, bool rtl, TRemapedString& result, bool IsIndexes);
  // The code that shows glyph for the text shown, registered on first use.
  std::uint16_t registerGlyph(std::uint16_t glyph, Integer advance, const String& shown);
  // A code no entry uses yet; none when all 65,536 are taken.
  std::optional<std::uint16_t> freeCode();
  // Default-ignorable characters, which the shaper leaves as a space glyph without advance.
  bool isHidden(const TPlacedGlyph& glyph, const String& text);
  const graphics::TShapingCache& shapingCache();
  void LoadFontData();
  // IsLigaturelessFont for this font's name, asked again only when the list changed.
  bool isLigatureless();

  std::unique_ptr<graphics::TBitmap> tempBitmap;
  std::shared_ptr<graphics::TShapingCache> FUSCache;
  std::unique_ptr<TrueTypeCollection> TrueTypeTables;
  TrueTypeFont* ttf = nullptr;
  bool fontDataLoaded_ = false;
  std::unique_ptr<graphics::TFont> SourceFont_;
  double PDFdpi_divider = 0, FDpiFX = 0;
  bool FIsLigatureless = false;
  std::vector<Integer> Widths_;
  std::vector<std::uint16_t> UsedAlphabet_;
  std::vector<String> UsedAlphabetUnicode_;
  std::vector<std::uint16_t> UsedCodes_;
  // A glyph's first entry, and its entries by glyph id followed by the text.
  std::unordered_map<std::uint16_t, std::size_t> alphabetIndex_;
  std::unordered_map<String, std::size_t> textEntries_;
  // The next code above the face's glyph ids; 0 until the face is asked. Then the next
  // code below them to try, once those above are all taken.
  Cardinal nextCode_ = 0;
  Cardinal lowCode_ = 1;
  std::vector<bool> codeTaken_ = std::vector<bool>(0x10000);
  bool codeToGlyphMapped_ = false;
  // The face's space glyph, which the shaper puts for hidden characters; -1 when it has
  // none, -2 until asked.
  std::int32_t spaceGlyph_ = -2;
  // A line met before: a report repeats its texts.
  struct TKnownLine {
    std::vector<TPlacedGlyph> Glyphs;
    // The whole line remapped, by PDF/A [PdfA], once it was: its glyphs are registered
    // already, so the result is all that is left to give.
    std::unique_ptr<TRemapedString> Remapped[2];
  };
  // Left to right [0] and right to left [1], up to kKnownLinesKept of each. Emptied when
  // the font's place on the ligatureless list changes.
  static constexpr std::size_t kKnownLinesKept = 4096;
  std::unordered_map<String, TKnownLine> knownLines_[2];
  unsigned keptLinesGeneration_ = 0;
  std::vector<TPlacedGlyph> glyphScratch_;
  // The glyphs of the line being remapped that are drawn.
  std::vector<const TPlacedGlyph*> drawnScratch_;
  // The last result that is not kept there.
  TRemapedString lastRemapped_;
  unsigned ligaturelessVersion_ = 0;
  bool ligaturelessKnown_ = false;
  bool ligatureless_ = false;
  std::unique_ptr<graphics::TOutlineTextMetricA> TextMetric_;
  // The loaded file, which the collection reads; packing rewrites its start.
  std::vector<Byte> FontData_;
  std::vector<Byte> packed_;
  String FSubstitutedFont;
};

}  // namespace velmora::report
