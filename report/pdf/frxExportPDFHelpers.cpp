#include "report/pdf/frxExportPDFHelpers.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/graphics/Shaping.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/LockedNameList.h"

namespace velmora::report {

using namespace graphics;

namespace {

// 750 points at 96 pixels per inch are 1000 pixels: one pixel per thousandth of an em.
constexpr double kMeasuringPoints = 750;
constexpr Integer kNoAdvance = -1;
constexpr Integer kInvalidAdvance = 65535;

LockedNameList& ligaturelessList() {
  static LockedNameList list{u"Calibri", u"Calibri Light", u"CADiagram", u"Carlito", u"EmojiOne Color", u"Gabriola",
                             u"OpenSymbol", u"Segoe Script", u"ZWAdobeF"};
  return list;
}

std::mutex& simulationLock() {
  static std::mutex lock;
  return lock;
}

// Holds the measuring canvas for one step, as its device context is shared.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
  ~TCanvasLock() { canvas_.Unlock(); }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas& canvas_;
};

// Length in UTF-16 units of the character starting at position.
std::size_t characterLength(const String& text, std::size_t position) {
  const bool pair = position + 1 < text.size() && text[position] >= 0xD800 && text[position] <= 0xDBFF &&
                    text[position + 1] >= 0xDC00 && text[position + 1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// Default_Ignorable_Code_Point of the Unicode character database: soft hyphen, joiners,
// zero-width and bidi controls, variation selectors and the like draw nothing.
bool isDefaultIgnorable(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// The text a glyph copies as: default-ignorable characters left out, and a surrogate
// without its partner as the replacement character, since UTF-16 cannot carry it.
String copiedText(std::u16string_view shown) {
  String text;
  for (std::size_t at = 0; at < shown.size();) {
    const char16_t unit = shown[at];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && at + 1 < shown.size() && shown[at + 1] >= 0xDC00 && shown[at + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (shown[at + 1] - 0xDC00);
      if (!isDefaultIgnorable(c)) text.append(shown.substr(at, 2));
      at += 2;
      continue;
    }
    if (high || low) {
      text.push_back(u'\uFFFD');
    } else if (!isDefaultIgnorable(unit)) {
      text.push_back(unit);
    }
    ++at;
  }
  return text;
}

// The PDF name bytes: "#", bytes below 33, the delimiters and bytes of 128 and more as #xx.
void appendEscaped(AnsiString& out, const AnsiString& name) {
  static constexpr char kDelimiters[] = "#()%<>[]{}/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte >= 128 || std::string_view(kDelimiters).find(c) != std::string_view::npos) {
      out += '#';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

}  // namespace

// ---- Simulation and ligature lists ----

void TPDFFontSimulationList::AddFont(const String& Name, TFontStyles FontStyles) {
  if (FontStyles.Empty()) return;
  if (auto* found = FindFont(Name)) {
    found->AddStyles(FontStyles);
  } else {
    fonts_.push_back(std::make_unique<TPDFFontSimulation>(Name, FontStyles));
  }
}

TPDFFontSimulation* TPDFFontSimulationList::FindFont(const String& Name) const {
  for (const auto& font : fonts_) {
    if (font->IsName(Name)) return font.get();
  }
  return nullptr;
}

bool TPDFFontSimulationList::IsNeedsBold(const String& Name) const {
  const auto* font = FindFont(Name);
  return font != nullptr && font->IsStyle(fsBold);
}

bool TPDFFontSimulationList::IsNeedsItalic(const String& Name) const {
  const auto* font = FindFont(Name);
  return font != nullptr && font->IsStyle(fsItalic);
}

TPDFFontSimulationList& PDFFontSimulations() {
  static TPDFFontSimulationList list = [] {
    TPDFFontSimulationList made;
    for (const char16_t* name : {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF",
                                 u"\uFF2D\uFF33 \u660E\u671D", u"\uFF2D\uFF33 \uFF30\u660E\u671D", u"MS UI Gothic",
                                 u"Arial Black"}) {
      made.AddFont(name, TFontStyles{fsBold, fsItalic});
    }
    made.AddFont(u"Tahoma", TFontStyles{fsItalic});
    return made;
  }();
  return list;
}

void AddSimulatedFont(const String& name, TFontStyles styles) {
  std::lock_guard<std::mutex> guard(simulationLock());
  PDFFontSimulations().AddFont(name, styles);
}

void AddLigaturelessFont(const String& name) { ligaturelessList().Add(name); }

bool IsLigaturelessFont(const String& name) { return ligaturelessList().Contains(name); }

unsigned LigaturelessFontsVersion() { return ligaturelessList().Version(); }

// ---- TfrxPDFFont ----

TfrxPDFFont::TfrxPDFFont(const TFont& Font) : tempBitmap(std::make_unique<TBitmap>()), SourceFont_(std::make_unique<TFont>()) {
  const Integer screenPixelsPerInch = TFont().PixelsPerInch();
  // Assign only reads its source.
  SourceFont_->Assign(const_cast<TFont*>(&Font));
  SourceFont_->SetPixelsPerInch(screenPixelsPerInch);
  FDpiFX = 96.0 / screenPixelsPerInch;
  SourceFont_->SetSize(static_cast<Integer>(std::nearbyint(FDpiFX * kMeasuringPoints)));
  PDFdpi_divider = 1 / (FDpiFX * kMeasuringPoints);
  tempBitmap->Canvas().SetFont(SourceFont_.get());
}

TfrxPDFFont::~TfrxPDFFont() = default;

void TfrxPDFFont::LoadTextMetric() {
  TCanvas& canvas = tempBitmap->Canvas();
  TCanvasLock lock(canvas);
  TextMetric_ = std::make_unique<TOutlineTextMetricA>(canvas.ScaledFont().GetOutlineTextMetricsA());
}

const std::vector<String>& TfrxPDFFont::Warnings() const {
  static const std::vector<String> none;
  return TrueTypeTables ? TrueTypeTables->Warnings() : none;
}

// Glyphs in visual order with advances at 1000 per em. A mark gives its advance to the
// glyph before it (the larger of that glyph's advance and the mark's offset plus advance)
// and keeps -1, so the line's width counts each base once.
const std::vector<TfrxPDFFont::TPlacedGlyph>& TfrxPDFFont::GetGlyphs(const String& text, bool IsIndexes, bool rtl) {
  std::vector<TPlacedGlyph>& placed = glyphScratch_;
  placed.clear();
  if (text.empty()) return placed;
  const TShapingCache& cache = shapingCache();
  if (IsIndexes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const Integer advance = hb_font_get_glyph_h_advance(cache.Font(), text[i]);
      placed.push_back({static_cast<std::uint16_t>(text[i]), advance, static_cast<Integer>(i), i, 1});
    }
    return placed;
  }
  auto& known = knownLines_[rtl ? 1 : 0];
  if (const auto found = known.find(text); found != known.end()) return found->second.Glyphs;
  for (auto& run : ReorderRuns(ItemizeRuns(text, rtl))) {
    ShapeRun(cache, text, run);
    const std::size_t first = placed.size();
    for (const auto& glyph : run.Glyphs) {
      placed.push_back({static_cast<std::uint16_t>(glyph.Glyph), glyph.Advance, glyph.Cluster});
    }
    assignShownText(text, run, std::span(placed).subspan(first));
    for (std::size_t i = 0; i < run.Glyphs.size(); ++i) {
      const auto& glyph = run.Glyphs[i];
      if (!glyph.Diacritic && !(glyph.OffsetX > 0 && i > 0)) continue;
      TPlacedGlyph& self = placed[first + i];
      TPlacedGlyph& previous = placed[first + (i == 0 ? 0 : i - 1)];
      previous.advance = std::max(previous.advance, glyph.OffsetX + glyph.Advance);
      self.advance = kNoAdvance;
    }
  }
  if (known.size() < kKnownLinesKept) return known.emplace(text, TKnownLine{placed, {}}).first->second.Glyphs;
  return placed;
}

// What each glyph of a shaped run stands for. A cluster with one glyph per character
// gives each glyph its character, in logical order; otherwise (a ligature, or a character
// drawn with several glyphs) the cluster's first glyph stands for all its characters and
// the others for none.
void TfrxPDFFont::assignShownText(const String& text, const TShapedRun& run, std::span<TPlacedGlyph> glyphs) {
  const bool backwards = run.Level % 2 != 0;
  std::size_t start = 0;
  while (start < glyphs.size()) {
    std::size_t end = start;
    while (end < glyphs.size() && glyphs[end].cluster == glyphs[start].cluster) ++end;
    const auto cluster = static_cast<std::size_t>(glyphs[start].cluster);
    const std::size_t length = static_cast<std::size_t>(run.Glyphs[start].ClusterLength);
    std::size_t characters = 0;
    for (std::size_t at = cluster; at < cluster + length; at += characterLength(text, at)) ++characters;
    const std::size_t count = end - start;
    if (characters == count) {
      std::size_t at = cluster;
      for (std::size_t logical = 0; logical < count; ++logical) {
        auto& glyph = glyphs[start + (backwards ? count - 1 - logical : logical)];
        glyph.shownStart = at;
        glyph.shownLength = characterLength(text, at);
        at += glyph.shownLength;
      }
    } else {
      auto& glyph = glyphs[backwards ? end - 1 : start];
      glyph.shownStart = cluster;
      glyph.shownLength = length;
    }
    start = end;
  }
}

std::uint16_t TfrxPDFFont::registerGlyph(std::uint16_t glyph, Integer advance, const String& shown) {
  const auto add = [&](std::uint16_t code) {
    codeTaken_[code] = true;
    if (code != glyph) codeToGlyphMapped_ = true;
    UsedCodes_.push_back(code);
    UsedAlphabet_.push_back(glyph);
    Widths_.push_back(advance);
    UsedAlphabetUnicode_.push_back(shown);
    textEntries_.emplace(String(1, static_cast<char16_t>(glyph)) + shown, UsedCodes_.size() - 1);
    return code;
  };
  const auto [first, added] = alphabetIndex_.try_emplace(glyph, UsedAlphabet_.size());
  if (added) {
    // A glyph's own id, unless another glyph's text took it as its code.
    if (!codeTaken_[glyph]) return add(glyph);
    if (const auto code = freeCode()) return add(*code);
    alphabetIndex_.erase(first);
    return 0;
  }
  if (const auto same = textEntries_.find(String(1, static_cast<char16_t>(glyph)) + shown); same != textEntries_.end())
    return UsedCodes_[same->second];
  // Shown for another text (a missing character, a form several characters share, a
  // glyph first met inside another glyph's cluster): a code of its own, so that the text
  // of lines written before stays as it was.
  if (const auto code = freeCode()) return add(*code);
  // Every 16-bit code is taken: the text of the first use.
  return UsedCodes_[first->second];
}

// Codes above the face's glyph ids first, then any code below them that no entry uses;
// the map from codes to glyphs shows the right glyph for each.
std::optional<std::uint16_t> TfrxPDFFont::freeCode() {
  if (nextCode_ == 0) nextCode_ = std::max<Cardinal>(1, hb_face_get_glyph_count(hb_font_get_face(shapingCache().Font())));
  while (nextCode_ <= 0xFFFF && codeTaken_[nextCode_]) ++nextCode_;
  if (nextCode_ <= 0xFFFF) return static_cast<std::uint16_t>(nextCode_++);
  // Code 0 stays the missing glyph's.
  while (lowCode_ <= 0xFFFF && codeTaken_[lowCode_]) ++lowCode_;
  if (lowCode_ <= 0xFFFF) return static_cast<std::uint16_t>(lowCode_++);
  return std::nullopt;
}

bool TfrxPDFFont::isHidden(const TPlacedGlyph& glyph, const String& text) {
  if (spaceGlyph_ == -2) {
    hb_codepoint_t space = 0;
    spaceGlyph_ = hb_font_get_nominal_glyph(shapingCache().Font(), u' ', &space) ? static_cast<std::int32_t>(space) : -1;
  }
  if (glyph.advance == 0 && static_cast<std::int32_t>(glyph.glyph) == spaceGlyph_) return true;
  if (glyph.shownLength == 0) return false;
  return copiedText(std::u16string_view(text).substr(glyph.shownStart, glyph.shownLength)).empty() &&
         glyph.advance <= 0;
}

// The measuring canvas is this font's own, so its font is set once.
const TShapingCache& TfrxPDFFont::shapingCache() {
  if (!FUSCache) FUSCache = ShapingCacheFor(tempBitmap->Canvas().ScaledFont().Resolution().Face);
  return *FUSCache;
}

void TfrxPDFFont::RemapText(const String& text, bool rtl, TRemapedString& result, bool IsIndexes) {
  result = TRemapedString();
  TCanvasLock lock(tempBitmap->Canvas());
  const auto& shaped = GetGlyphs(text, IsIndexes, rtl);
  result.IsHasLigatures = text.size() > shaped.size();
  if (FIsLigatureless && result.IsHasLigatures) return;
  // Invisible characters are neither drawn nor registered: registered, they would copy
  // for every space of the font and take a space's width once the font is packed.
  drawnScratch_.clear();
  for (const TPlacedGlyph& glyph : shaped)
    if (IsIndexes || !isHidden(glyph, text)) drawnScratch_.push_back(&glyph);
  const std::size_t n = drawnScratch_.size();
  result.CharWidth.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const TPlacedGlyph& glyph = *drawnScratch_[k];
    const std::size_t p = rtl ? n - k : k + 1;
    result.CharWidth[p - 1] = glyph.advance;
    if (glyph.advance >= kInvalidAdvance) result.IsValidCharWidth = false;
    if (glyph.advance != kNoAdvance) result.Width += glyph.advance;
    const std::u16string_view shown = std::u16string_view(text).substr(glyph.shownStart, glyph.shownLength);
    if (shown == u" ") ++result.SpacesCount;
    // Glyph ids given as they are carry no text: a glyph's registration stands.
    const auto given = IsIndexes ? alphabetIndex_.find(glyph.glyph) : alphabetIndex_.end();
    const std::uint16_t code =
        given != alphabetIndex_.end()
            ? UsedCodes_[given->second]
            : registerGlyph(glyph.glyph, glyph.advance, IsIndexes ? String(shown) : copiedText(shown));
    result.Data.push_back(static_cast<char16_t>(code));
    result.Clusters.push_back(glyph.cluster);
  }
  if (!fontDataLoaded_) LoadFontData();
}

bool TfrxPDFFont::isLigatureless() {
  const unsigned version = LigaturelessFontsVersion();
  if (!ligaturelessKnown_ || version != ligaturelessVersion_) {
    ligaturelessVersion_ = version;
    ligaturelessKnown_ = true;
    const bool now = IsLigaturelessFont(SourceFont_->Name());
    if (now != ligatureless_) {
      for (auto& lines : knownLines_) lines.clear();
      ++keptLinesGeneration_;
    }
    ligatureless_ = now;
  }
  return ligatureless_;
}

unsigned TfrxPDFFont::KeptLinesGeneration() {
  isLigatureless();
  return keptLinesGeneration_;
}

const TRemapedString& TfrxPDFFont::SoftRemapString(const String& str, bool rtl, bool PdfA, bool IsIndexes) {
  TRemapedString& result = lastRemapped_;
  if (str.empty()) {
    result = TRemapedString();
    return result;
  }
  const bool ligatureless = isLigatureless();
  // The steps below read the flag as the previous line left it; a line remapped under the
  // flag it keeps gives the same result and registers nothing new when it comes again.
  const bool cacheable = !IsIndexes && FIsLigatureless == ligatureless;
  auto& known = knownLines_[rtl ? 1 : 0];
  if (cacheable) {
    if (const auto found = known.find(str); found != known.end() && found->second.Remapped[PdfA ? 1 : 0])
      return *found->second.Remapped[PdfA ? 1 : 0];
  }
  TRemapedString scratch;
  if (PdfA && rtl::Pos(u"Arial", SourceFont_->Name()) > 0) {
    // Each character's own glyph is registered with its own text before a ligature
    // could claim it.
    for (std::size_t at = 0; at < str.size(); at += characterLength(str, at)) {
      RemapText(str.substr(at, characterLength(str, at)), rtl, scratch, IsIndexes);
    }
  }
  FIsLigatureless = ligatureless;
  RemapText(str, rtl, result, IsIndexes);
  if (FIsLigatureless && result.IsHasLigatures) {
    result = TRemapedString();
    for (std::size_t at = 0; at < str.size(); at += characterLength(str, at)) {
      RemapText(str.substr(at, characterLength(str, at)), rtl, scratch, IsIndexes);
      if (scratch.Data.empty()) continue;
      result.Data.push_back(scratch.Data.front());
      result.CharWidth.push_back(scratch.CharWidth.front());
      result.Clusters.push_back(static_cast<Integer>(at));
      if (scratch.CharWidth.front() != kNoAdvance) result.Width += scratch.CharWidth.front();
      if (scratch.CharWidth.front() >= kInvalidAdvance) result.IsValidCharWidth = false;
    }
    result.SpacesCount = static_cast<Integer>(std::count(str.begin(), str.end(), u' '));
  }
  if (cacheable) {
    // Shaping the line made its entry, unless the lines kept are at their limit.
    if (const auto found = known.find(str); found != known.end()) {
      auto& kept = found->second.Remapped[PdfA ? 1 : 0];
      kept = std::make_unique<TRemapedString>(std::move(result));
      return *kept;
    }
  }
  return result;
}

void TfrxPDFFont::LoadFontData() {
  fontDataLoaded_ = true;
  TCanvas& canvas = tempBitmap->Canvas();
  TCanvasLock lock(canvas);
  const auto face = canvas.ScaledFont().Resolution().Face;
  Cardinal tag = kFontDataCollection;
  Int64 size = face->GetFontData(tag, 0, nullptr, 0);
  if (size == kFontDataError) {
    tag = 0;
    size = face->GetFontData(tag, 0, nullptr, 0);
  }
  FontData_.clear();
  if (size <= 0) return;
  FontData_.resize(static_cast<std::size_t>(size));
  face->GetFontData(tag, 0, FontData_.data(), static_cast<Cardinal>(size));
  if (!PackFont) return;
  TrueTypeTables = std::make_unique<TrueTypeCollection>();
  TrueTypeTables->Initialize(FontData_);
  // The face the font layer measured with, whatever its name says.
  ttf = TrueTypeTables->LoadFont(*SourceFont_, face->FaceIndex() & 0xFFFF);
  if (ttf == nullptr) {
    throw Exception(u"Font file " + rtl::UTF8ToString(face->FileName()) + u" has CFF outlines and cannot be embedded");
  }
  if (!ttf->SubstitutionName().empty()) FSubstitutedFont = ttf->SubstitutionName();
}

void TfrxPDFFont::PackTTFFont() {
  if (ttf == nullptr || !PackFont) return;
  auto packed = TrueTypeTables->PackFont(*ttf, UsedAlphabet_);
  if (!packed.empty()) packed_ = std::move(packed);
  for (std::size_t i = 0; i < UsedAlphabet_.size(); ++i) {
    const String& shown = UsedAlphabetUnicode_[i];
    if (shown != u" " && shown != u"\u00A0" && Widths_[i] != kNoAdvance) Widths_[i] = ttf->Width(UsedAlphabet_[i]);
  }
}

double TfrxPDFFont::SpaceAdjustment(const TRemapedString& RS, double TextWidth, double FontSize) const {
  if (RS.SpacesCount == 0) return 0;
  if (FontSize == 0) return static_cast<double>(RS.Width) / RS.SpacesCount;
  return (RS.Width - TextWidth * 1000 / FontSize) / RS.SpacesCount;
}

AnsiString TfrxPDFFont::GetFontName() const {
  AnsiString name = rtl::StringToAnsi(SourceFont_->Name());
  if (ttf != nullptr && !ttf->SubstitutionName().empty()) {
    const AnsiString family = rtl::StringToAnsi(ttf->FamilyName());
    if (!family.empty() && family.find('?') == AnsiString::npos) name = family;
  }
  AnsiString escaped;
  appendEscaped(escaped, name);
  AnsiString suffix;
  const auto& simulations = PDFFontSimulations();
  if (SourceFont_->Style().Contains(fsBold) && !simulations.IsNeedsBold(SourceFont_->Name())) suffix += "Bold";
  if (SourceFont_->Style().Contains(fsItalic) && !simulations.IsNeedsItalic(SourceFont_->Name())) suffix += "Italic";
  if (!suffix.empty()) escaped += "," + suffix;
  return escaped;
}

}  // namespace velmora::report
