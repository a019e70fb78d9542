// Memo text as PDF text objects: the report's own layout engine wraps the lines, so line
// breaks and positions match the preview; each line shows 16-bit glyph ids of a Type0 font.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rtl/NameHash.h"
#include "platform/rtl/RecentTexts.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDMPClass.h"
#include "report/pdf/frxExportHelpers.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report {

using rtl::AnsiString;
using namespace graphics;
using namespace std::string_view_literals;

namespace {

// A memo's pixels as whole numbers, sums of a few of them included: a report file can
// place or size a memo at 1e300, far past any page, which then stands at the farthest
// pixel kept. What is not a number at all cannot be written.
Extended withinWholePixels(Extended value) {
  constexpr Extended kFarthest = 0x1p28L;
  if (std::isnan(value)) throw rtl::Exception(u"A PDF number must be finite; a drawing position or size is not");
  return std::clamp(value, -kFarthest, kFarthest);
}

// lrint rounds as nearbyint does in the default mode, without saving and restoring the
// floating-point environment around it.
Integer roundHalfEven(Extended value) { return static_cast<Integer>(std::lrint(withinWholePixels(value))); }

// ceil and trunc of an x87 value switch the rounding mode and back, which stalls the unit
// for every memo; the nearest whole number is at most half away, so one step fixes it.
Integer ceilToInteger(Extended value) {
  value = withinWholePixels(value);
  const long nearest = std::lrint(value);
  return static_cast<Integer>(nearest < value ? nearest + 1 : nearest);
}

Extended truncated(Extended value) {
  if (!(std::fabs(value) < 0x1p62L)) return std::trunc(value);
  long long whole = std::llrint(value);
  if (value >= 0 && whole > value) --whole;
  if (value < 0 && whole < value) ++whole;
  return whole == 0 ? std::copysign(Extended{0}, value) : static_cast<Extended>(whole);
}

// The source text aligned with the glyph positions: a blank where the glyph stands for one
// space, so the space adjustment lands after the right glyphs in any reading order.
String spacePositions(const String& source, const TRemapedString& remapped) {
  String aligned(remapped.Data.size(), u'x');
  for (std::size_t i = 0; i < remapped.Data.size() && i < remapped.Clusters.size(); ++i) {
    const auto at = static_cast<std::size_t>(remapped.Clusters[i]);
    if (at < source.size() && source[at] == u' ') aligned[i] = u' ';
  }
  return aligned;
}

// Glyphs followed by one of their own cluster: a mark on its letter, a letter drawn in
// pieces. The character spacing stands between clusters only.
std::size_t glyphsJoiningNext(const TRemapedString& remapped) {
  std::size_t joining = 0;
  for (std::size_t i = 0; i + 1 < remapped.Data.size() && i + 1 < remapped.Clusters.size(); ++i)
    if (remapped.Clusters[i] == remapped.Clusters[i + 1]) ++joining;
  return joining;
}

// The glyph ids in hexadecimal for TJ: after a blank (spaces as spacePositions gives
// them) the justification's adjustment, spread as UnicodeToHexSpaced spreads it; after a
// glyph joining the next one, takeBack (thousandths of the text size) undoes the
// character spacing, so that marks stay on their letters.
AnsiString glyphsSpacedHex(const String& spaces, const TRemapedString& remapped, Extended adjustment,
                           Extended takeBack) {
  const rtl::Int64 whole = rtl::Trunc(adjustment);
  const Extended fraction = rtl::Frac(adjustment);
  Extended carry = 0;
  AnsiString hex;
  const String& glyphs = remapped.Data;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    hex += UnicodeToHex(glyphs.substr(i, 1));
    if (i < spaces.size() && spaces[i] == u' ') {
      const rtl::Int64 n = whole + rtl::Trunc(carry + fraction);
      carry = rtl::Frac(carry + fraction);
      if (n != 0) hex += ">" + std::to_string(n) + "<";
    }
    if (takeBack != 0 && i + 1 < glyphs.size() && i + 1 < remapped.Clusters.size() &&
        remapped.Clusters[i] == remapped.Clusters[i + 1]) {
      hex += '>';
      AppendTrimmed(hex, 3, takeBack);
      hex += '<';
    }
  }
  return hex;
}

// "<glyph ids in hex> Tj", then the end of the text object, in one step on out.
void appendGlyphShow(AnsiString& out, const String& glyphs) {
  static constexpr std::string_view kEnd = "> Tj\r\nET\r\n";
  const std::size_t at = out.size();
  out.resize(at + 1 + glyphs.size() * 4 + kEnd.size());
  char* p = out.data() + at;
  *p++ = '<';
  p = WriteUnicodeHex(p, glyphs);
  std::memcpy(p, kEnd.data(), kEnd.size());
}

// The text object's head, "x y Td", then shown, in one step on out.
void appendLineStart(AnsiString& out, std::string_view head, std::string_view x, std::string_view y,
                     std::string_view shown) {
  static constexpr std::string_view kMove = " Td\r\n";
  const std::size_t at = out.size();
  out.resize(at + head.size() + x.size() + 1 + y.size() + kMove.size() + shown.size());
  char* p = out.data() + at;
  std::memcpy(p, head.data(), head.size());
  p += head.size();
  std::memcpy(p, x.data(), x.size());
  p += x.size();
  *p++ = ' ';
  std::memcpy(p, y.data(), y.size());
  p += y.size();
  std::memcpy(p, kMove.data(), kMove.size());
  if (!shown.empty()) std::memcpy(p + kMove.size(), shown.data(), shown.size());
}

}  // namespace

std::size_t TfrxPDFExport::placeSlot(Extended value, Extended other) {
  static_assert(kPlacesKept == 64);
  std::uint64_t bits = 0, otherBits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::memcpy(&otherBits, &other, sizeof otherBits);
  return rtl::MixBits(bits ^ std::rotl(otherBits, 32)) >> 58;
}

const AnsiString& TfrxPDFExport::keptFixedText(std::array<TFixedText, kPlacesKept>& table, Extended value) {
  TFixedText& slot = table[placeSlot(value)];
  if (slot.Made && slot.Value == value) return slot.Text;
  slot.Made = true;
  slot.Value = value;
  slot.Text.clear();
  AppendPdfFixed(slot.Text, value);
  return slot.Text;
}

TfrxPDFExport::TTextLocks::~TTextLocks() {
  if (!held_) return;
  drawText_.Unlock();
  PDFExportLock().unlock();
}

void TfrxPDFExport::TTextLocks::Take() {
  if (held_) return;
  drawText_.Lock();
  try {
    PDFExportLock().lock();
  } catch (...) {
    drawText_.Unlock();
    throw;
  }
  held_ = true;
}

TfrxPDFExport::TPageFontUse TfrxPDFExport::GetPageFont(const TFont& font) {
  TPageFontUse use;
  use.Font = FPOH->GetPageFonts(FPOH->GetObjFontNumber(font));
  const Extended s = font.Size();
  use.Size = truncated((s - s * 0.00357L) * 10) / 10;
  use.Color = font.Color() == clNone ? clBlack : font.Color();
  return use;
}

const TfrxPDFExport::TTextFont& TfrxPDFExport::textFont(const TFont& font, TTextLocks& locks) {
  for (const TTextFont& known : textFonts_)
    if (known.Height == font.Height() && known.PixelsPerInch == font.PixelsPerInch() && known.Color == font.Color() &&
        known.Style == font.Style() && rtl::NameEqual{}(known.Name, font.Name()))
      return known;
  locks.Take();
  if (textFonts_.size() >= kTextFontsKept) textFonts_.clear();
  TTextFont& made = textFonts_.emplace_back();
  made.Name = font.Name();
  made.Style = font.Style();
  made.Height = font.Height();
  made.PixelsPerInch = font.PixelsPerInch();
  made.Size = font.Size();
  made.Color = font.Color();
  made.Use = GetPageFont(font);
  made.Bold = BoldSimulation(font);
  made.Italic = ItalicSimulation(font);
  TfrxPDFFont& measured = *made.Use.Font;
  if (measured.TextMetric() == nullptr) measured.LoadTextMetric();
  // The metric is measured at 1000 units per em.
  made.Ascent = measured.TextMetric()->otmAscent / 1000.0L;
  made.Descent = -measured.TextMetric()->otmDescent / 1000.0L;
  return made;
}

void TfrxPDFExport::rememberSubstitution(TfrxPDFFont& font) {
  // The face is known once the font file is loaded, which the first remapped line does.
  if (font.SubstitutionNoted) return;
  font.SubstitutionNoted = true;
  const String& face = font.SubstitutedFont();
  if (!face.empty() && std::find(FSubstitutedFonts.begin(), FSubstitutedFonts.end(), face) == FSubstitutedFonts.end())
    FSubstitutedFonts.push_back(face);
}

TfrxRect TfrxPDFExport::TextBox(TfrxView* view, TfrxRect rect) const {
  // What the memo shows is its own box: text reaching beyond it, also under its frame's
  // outer half, is cut.
  const rtl::TClassInfo* viewClass = view->ClassType();
  if (viewClass != textBoxClass_) {
    textBoxClass_ = viewClass;
    textBoxDotMatrix_ = rtl::asClass<TfrxDMPMemoView>(view) != nullptr;
  }
  if (textBoxDotMatrix_) {
    // Printer characters sit centred in their cells, so the text reaches half a cell
    // beyond the object on every side.
    const Extended halfWidth = DotMatrixCharWidth * 0.75L / 2, halfHeight = DotMatrixCharHeight * 0.75L / 2;
    rect.Left -= halfWidth;
    rect.Right += halfWidth;
    rect.Top += halfHeight;
    rect.Bottom -= halfHeight;
  }
  return rect;
}

void TfrxPDFExport::ClipToObject(TfrxView* view) {
  AnsiString clip;
  appendClip(clip, TextBox(view, GetObjectRect(view)));
  PdfWrite(OutStream.get(), clip);
}

const TfrxPDFSpanTexts& TfrxPDFExport::spanTexts(std::array<TSpanTexts, kPlacesKept>& table, Extended from,
                                                 Extended to) {
  TSpanTexts& slot = table[placeSlot(from, to)];
  if (slot.Made && slot.From == from && slot.To == to) return slot.Texts;
  slot.Made = true;
  slot.From = from;
  slot.To = to;
  SetSpanTexts(slot.Texts, from, to);
  return slot.Texts;
}

void TfrxPDFExport::appendClip(AnsiString& out, const TfrxRect& box) {
  AppendRect(out, spanTexts(clipColumns_, box.Left, box.Right), spanTexts(clipRows_, box.Bottom, box.Top),
             " re\r\nW\r\nn\r\n"sv);
}

bool TfrxPDFExport::UsesHTMLTags(TfrxCustomMemoView* memo) const {
  return memo->AllowHTMLTags() && FTags && memo->Memo()->Text().find(u'<') != String::npos;
}

void TfrxPDFExport::ExportMemo(TfrxCustomMemoView* memo) {
  TfrxPDFTextBlock text;
  text.Lines = memo->Memo();
  text.Font = memo->Font();
  text.HAlign = memo->HAlign();
  text.VAlign = memo->VAlign();
  text.GapX = memo->GapX();
  text.GapY = memo->GapY();
  text.CharSpacing = memo->CharSpacing();
  text.LineSpacing = memo->LineSpacing();
  text.ParagraphGap = memo->ParagraphGap();
  text.WordWrap = memo->WordWrap();
  text.WordBreak = memo->WordBreak();
  text.Clipped = memo->Clipped();
  text.Wysiwyg = memo->Wysiwyg();
  text.RTLReading = memo->RTLReading();
  text.Underlines = memo->Underlines();
  text.AllowHTMLTags = memo->AllowHTMLTags();
  text.FirstParaBreak = memo->FirstParaBreak();
  text.LastParaBreak = memo->LastParaBreak();
  text.Rotation = memo->ReducedAngle();
  // Rotated memos (and those with a negative gap) are written from what the memo itself
  // draws; the records live until the text is written.
  std::unique_ptr<TVectorCanvas> records;
  if (text.Rotation != 0 || std::min(text.GapX, text.GapY) < 0) {
    records = memo->GetVectorCanvas();
    text.VectorText = records.get();
    exportText(memo, text, true);
    return;
  }
  // An active highlight lends the memo its font and colour; the view keeps them. The fill
  // is already written by then, as the colour arrives after it.
  TfrxHighlight* highlight = memo->Highlights()->Count() > 0 ? memo->Highlights()->Items(0) : nullptr;
  const bool highlighted = highlight != nullptr && highlight->Active() && highlight->ApplyFont();
  if (highlighted) memo->Font()->Assign(highlight->Font());
  exportText(memo, text, true);
  if (highlighted) memo->SetColor(highlight->Color());
}

void TfrxPDFExport::ExportText(TfrxView* view, const TfrxPDFTextBlock& text) { exportText(view, text, false); }

void TfrxPDFExport::exportText(TfrxView* view, const TfrxPDFTextBlock& text, bool objectRectSet) {
  guarded([&] {
    if (!objectRectSet) setObjectRect(view);
    // An empty fill and frame join the memo's operators rather than going in writes of
    // their own.
    const bool emptyFill = fillIsEmpty(view);
    if (!emptyFill) ExportFill(view);
    TfrxDrawText* reportDrawText = Report() != nullptr ? Report()->GetReportDrawText() : nullptr;
    TfrxDrawText& drawText = reportDrawText != nullptr ? *reportDrawText : GlobalDrawText();
    if (text.Rotation != 0 || std::min(text.GapX, text.GapY) < 0) {
      if (text.VectorText == nullptr)
        throw rtl::Exception(u"TfrxPDFExport cannot write the rotated text of \"" + view->Name() +
                             u"\" without the memo's recorded text");
      if (emptyFill) PdfWrite(OutStream.get(), "q\r\nQ\r\n");
      PdfWriteLn(OutStream.get(), "q");
      {
        TTextLocks locks(drawText);
        locks.Take();
        for (Integer i = 0; i < text.VectorText->Count(); ++i)
          ExportTextRecord(view, text, text.VectorText->Items(i));
      }
      PdfWriteLn(OutStream.get(), "Q");
      ExportFrame(*view->Frame(), GetObjectRect(view));
      return;
    }
    // The memo's operators go to the page in one write.
    AnsiString& out = textOut_;
    out.clear();
    out += emptyFill ? "q\r\nQ\r\nq\r\n"sv : "q\r\n"sv;
    const TfrxRect box = TextBox(view, objectRect_);
    appendClip(out, box);
    {
      TTextLocks locks(drawText);
      ExportTextLines(view, text, drawText, locks, box, out);
    }
    const bool emptyFrame = frameIsEmpty(*view->Frame());
    out += emptyFrame ? "Q\r\nq\r\nQ\r\n"sv : "Q\r\n"sv;
    PdfWrite(OutStream.get(), out);
    if (!emptyFrame) ExportFrame(*view->Frame(), objectRect_);
  });
}

namespace {

// A key's fixed-size fields, gathered to go into the key in one copy.
class TKeyFields {
 public:
  template <typename T>
  void Add(const T& value) {
    static_assert(sizeof value <= 8);
    std::memcpy(bytes_ + used_, &value, sizeof value);
    used_ += sizeof value;
  }
  // The 80 bits of an x87 value; the rest of its storage is padding.
  void AddExtended(Extended value) {
    std::memcpy(bytes_ + used_, &value, 10);
    used_ += 10;
  }
  std::size_t Size() const { return used_; }
  char* CopyTo(char* out) const {
    std::memcpy(out, bytes_, used_);
    return out + used_;
  }

 private:
  char bytes_[80];
  std::size_t used_ = 0;
};

// A text in a key: its length, then its units.
std::size_t keyTextSize(const String& text) { return sizeof(std::size_t) + text.size() * sizeof(char16_t); }

char* copyKeyText(char* out, const String& text) {
  const std::size_t size = text.size();
  std::memcpy(out, &size, sizeof size);
  std::memcpy(out + sizeof size, text.data(), size * sizeof(char16_t));
  return out + keyTextSize(text);
}

// The preview steps from line to line by its screen font's height plus the spacing, and
// spreads what that misses of the block's height (the layout's line height times the
// lines) over the steps, so the lines land where the layout put them. Each line's top
// below the first line's into tops; the block's height.
Integer placeLinesAsThePreview(TfrxDrawText& drawText, const TfrxPDFTextBlock& text, Integer n,
                               std::vector<Integer>& tops) {
  TCanvas& canvas = drawText.Canvas();
  struct TCanvasHeld {
    TfrxDrawText& drawText;
    explicit TCanvasHeld(TfrxDrawText& held) : drawText(held) { drawText.LockCanvas(); }
    ~TCanvasHeld() { drawText.UnlockCanvas(); }
  } held(drawText);
  const Integer layoutFont = drawText.GetFontHeight(canvas);
  const Integer layoutHeight = canvas.Font().Height();
  canvas.Font().SetHeight(-static_cast<Integer>(rtl::Round(text.Font->Size() * 96 / 72.0L)));
  const Integer screenFont = drawText.GetFontHeight(canvas);
  canvas.Font().SetHeight(layoutHeight);

  const Extended q = static_cast<Extended>(drawText.DefPPI()) / 96;
  const auto height =
      static_cast<Integer>(rtl::Round((text.LineSpacing * q * n + static_cast<Extended>(layoutFont) * n) / q));
  const Integer step = static_cast<Integer>(rtl::Round(text.LineSpacing)) + screenFont;
  std::vector<Integer> steps(static_cast<std::size_t>(n), step);
  const Integer missed = text.Wysiwyg ? height - n * step : 0;
  if (n > 1) {
    const Integer sign = missed < 0 ? -1 : 1, count = std::abs(missed), entries = n - 1;
    const Integer share = count / entries;
    for (Integer i = 0; i < entries; ++i) steps[static_cast<std::size_t>(i)] += sign * share;
    SpreadIncrements(steps, 0, entries - 1, sign, count - entries * share);
  }
  tops.assign(static_cast<std::size_t>(n), 0);
  for (std::size_t i = 1; i < tops.size(); ++i) tops[i] = tops[i - 1] + steps[i - 1];
  return height;
}

}  // namespace

std::size_t TfrxPDFExport::TWrappedKeyHash::operator()(const std::string& key) const {
  // Two words a step, in two lanes joined at the end; a key as WrappedLines makes it has no
  // rest.
  std::uint64_t first = key.size(), second = 0;
  std::size_t at = 0;
  for (; at + 16 <= key.size(); at += 16) {
    std::uint64_t words[2];
    std::memcpy(words, key.data() + at, sizeof words);
    first = rtl::MixBits(first ^ words[0]);
    first ^= first >> 32;
    second = rtl::MixBits(second ^ words[1]);
    second ^= second >> 32;
  }
  if (at < key.size()) {
    std::uint64_t rest[2] = {};
    std::memcpy(rest, key.data() + at, key.size() - at);
    first = rtl::MixBits(first ^ rest[0]);
    second = rtl::MixBits(second ^ rest[1]);
  }
  const std::uint64_t hash = rtl::MixBits(first ^ std::rotl(second, 32));
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

const TfrxPDFExport::TWrappedText& TfrxPDFExport::WrappedLines(TfrxDrawText& drawText, TTextLocks& locks,
                                                              const TfrxPDFTextBlock& text,
                                                              const TRect& layout) {
  // Everything SetText and LineHeight read for an unrotated memo without tags: the layout
  // object, the font it measures with, the options, the gaps, the width and the lines.
  const TFont& font = *text.Font;
  std::string& key = wrappedKey_;
  const Integer count = text.Lines->Count();
  TKeyFields fields;
  fields.Add(&drawText);
  // Height and resolution, which give the size without the division.
  fields.Add(font.Height());
  fields.Add(font.PixelsPerInch());
  fields.Add(font.Style().toInt());
  fields.Add(font.Charset());
  for (const bool option : {text.WordWrap, text.WordBreak, text.RTLReading, text.Clipped, text.Wysiwyg,
                            drawText.UseOldLineHeight(), text.AllowHTMLTags, text.FirstParaBreak, text.LastParaBreak})
    fields.Add(static_cast<char>(option));
  fields.AddExtended(text.ParagraphGap);
  fields.AddExtended(text.CharSpacing);
  fields.AddExtended(text.LineSpacing);
  fields.Add(layout.Right - layout.Left);
  fields.Add(count);
  // Sized once and filled in place: the key is made for every memo.
  std::size_t size = fields.Size() + keyTextSize(font.Name());
  for (Integer i = 0; i < count; ++i) size += keyTextSize(text.Lines->Line(i));
  // Padded with zeros to whole steps of the hash; the lengths inside keep keys apart.
  const std::size_t padded = (size + 15) & ~std::size_t{15};
  key.resize(padded);
  std::memset(key.data() + padded - 16, 0, 16);
  char* at = fields.CopyTo(key.data());
  at = copyKeyText(at, font.Name());
  for (Integer i = 0; i < count; ++i) at = copyKeyText(at, text.Lines->Line(i));
  if (const auto found = wrappedTexts_.find(key); found != wrappedTexts_.end()) return found->second;

  locks.Take();
  drawText.SetFont(font);
  drawText.SetOptions(text.WordWrap, text.AllowHTMLTags, text.RTLReading, text.WordBreak, text.Clipped,
                      text.Wysiwyg, text.Rotation);
  drawText.SetGaps(text.ParagraphGap, text.CharSpacing, text.LineSpacing);
  drawText.SetDimensions(1, 1, 1, layout, layout);
  // Each part of a split memo is laid out as the preview lays it out.
  drawText.SetText(*text.Lines, text.FirstParaBreak);
  drawText.SetParaBreaks(text.FirstParaBreak, text.LastParaBreak);
  const TfrxWideStrings& wrapped = drawText.Text();
  wrappedScratch_.Lines.clear();
  for (Integer i = 0; i < wrapped.Count(); ++i) {
    TWrappedLine& line = wrappedScratch_.Lines.emplace_back();
    line.Text = wrapped.Line(i);
    line.Flags = static_cast<Integer>(rtl::IntFromObject(wrapped.Objects(i)));
  }
  wrappedScratch_.LineHeight = drawText.LineHeight();
  wrappedScratch_.BlockHeight =
      placeLinesAsThePreview(drawText, text, static_cast<Integer>(wrapped.Count()), wrappedScratch_.LineTops);
  // The indents are the writer's own from here on, not the layout object's.
  drawText.SetGaps(0, text.CharSpacing, text.LineSpacing);
  if (wrappedTexts_.size() >= kWrappedTextsKept) return wrappedScratch_;
  return wrappedTexts_.emplace(key, wrappedScratch_).first->second;
}

const TRemapedString& TfrxPDFExport::remappedLine(TfrxPDFFont& font, const TWrappedLine& line, bool rtl,
                                                  TTextLocks& locks) {
  // The wrapped texts and the fonts are the document's, so a line keeps its font, reading
  // order and mode.
  if (line.Remapped != nullptr && line.RemappedFont == &font && line.RemappedGeneration == font.KeptLinesGeneration())
    return *line.Remapped;
  locks.Take();
  const TRemapedString& remapped = font.SoftRemapString(line.Text, rtl, FPdfA, false);
  line.Remapped = font.IsKept(remapped) ? &remapped : nullptr;
  line.Shown.clear();
  line.RemappedFont = &font;
  line.RemappedGeneration = font.KeptLinesGeneration();
  return remapped;
}

void TfrxPDFExport::ExportTextLines(TfrxView* view, const TfrxPDFTextBlock& text, TfrxDrawText& drawText,
                                    TTextLocks& locks, const TfrxRect& box, AnsiString& out) {
  const auto ln = [&out](std::string_view line) {
    out += line;
    out += "\r\n";
  };
  const TfrxFrame& frame = *view->Frame();
  const Extended shadow = frame.DropShadow() ? frame.ShadowWidth() : 0;
  const Extended workWidth = view->Width() - shadow;
  const TFont& font = *text.Font;
  const Extended absLeft = objectLeft_, absTop = objectTop_;

  const Extended fw = frame.Width();
  const Integer a = roundHalfEven((fw - 1) / 2), b = roundHalfEven(fw / 2);
  Integer L = roundHalfEven(absLeft), T = roundHalfEven(absTop);
  Integer R = L + ceilToInteger(view->Width());
  Integer B = T + ceilToInteger(view->Height());
  if (frame.Typ().Contains(ftRight)) R -= b;
  if (frame.Typ().Contains(ftTop)) T += a;
  if (frame.Typ().Contains(ftBottom)) B -= b;
  const Integer gapX = roundHalfEven(text.GapX), gapY = roundHalfEven(text.GapY);
  const TRect layout{L + (frame.Typ().Contains(ftLeft) ? a : 0) + gapX, T + gapY, R - gapX + 1, B - gapY + 1};
  const TWrappedText& wrappedText = WrappedLines(drawText, locks, text, layout);
  const std::vector<TWrappedLine>& wrapped = wrappedText.Lines;
  const auto n = static_cast<Integer>(wrapped.size());
  Extended lh = wrappedText.LineHeight;
  if (n == 1) lh -= text.LineSpacing;

  if (text.Underlines && lh > 0) {
    // Lines over the memo's height, those the page shows: a memo far taller than its page
    // gets the page's worth, not millions.
    const Extended first = absTop + text.GapY + 1 - text.LineSpacing;
    const Extended pageBottom = (FHeight - FMarginTop) / 0.75L;
    const Extended last = std::min(std::trunc(view->Height() / lh), std::floor((pageBottom - first) / lh));
    const Extended above = std::max(Extended{1}, std::ceil(-(FMarginTop / 0.75L + first) / lh));
    for (Extended t = above; t <= last; ++t) {
      const AnsiString y = PdfFixed(ToPdfY(first + t * lh));
      ln(GetPDFColor(frame.Color()) + " RG");
      ln(PdfFixed(frame.Width() * 0.75L) + " w");
      ln(rectTexts().Left + " " + y + " m");
      ln(rectTexts().Right + " " + y + " l");
      ln("S");
    }
  }
  if (n == 0) return;

  const bool sameCount = n == text.Lines->Count();
  auto flags = [&](Integer i) { return wrapped[static_cast<std::size_t>(i)].Flags; };
  const TTextFont& usedFont = textFont(font, locks);
  TfrxPDFFont* pdfFont = usedFont.Use.Font;
  const Extended size = usedFont.Size;
  const Extended cs = text.CharSpacing * 0.75L;
  if (cs != 0) ln(PdfFixed(cs) + " Tc");
  const Extended u = size * 0.12L, k = size * 0.28L;
  const AnsiString& bold = usedFont.Bold;
  const AnsiString& italic = usedFont.Italic;
  // A line none of whose glyph box reaches into the memo's box is not written: its text
  // would still be found and copied. A line partly inside is written and clipped, as the
  // screen shows it.
  const Extended glyphsAbove = size * usedFont.Ascent, glyphsBelow = size * usedFont.Descent;
  const auto whollyOutsideTheBox = [&](Extended baseline) {
    return baseline + glyphsAbove <= box.Bottom || baseline - glyphsBelow >= box.Top;
  };
  // The first line's baseline below the block's top as a one-line memo's, and each line as
  // far below the first as the preview draws it: the spacing stands after every line, the
  // last one's too, and not above the first; the block stands in the layout rectangle.
  const Extended d = absTop + text.GapY - size * 0.1L + wrappedText.LineHeight - text.LineSpacing;
  // The room the preview's alignment shares out: the layout rectangle less the block, and
  // less twice a negative spacing when not at the top.
  Integer room = layout.Bottom - layout.Top - wrappedText.BlockHeight;
  if (text.LineSpacing < 0 && text.VAlign != vaTop)
    room -= static_cast<Integer>(std::abs(rtl::Round(2 * text.LineSpacing)));
  Integer lowered = 0;
  if (text.VAlign == vaBottom) lowered = room;
  if (text.VAlign == vaCenter) lowered = static_cast<Integer>(rtl::Round(room / 2.0L));
  // What every line's text object starts with: font, dash, colour and spacing.
  const AnsiString& head = textHead(usedFont.Use, text.HAlign == haRight || text.HAlign == haCenter ? cs : 0);

  for (Integer i = 0; i < n; ++i) {
    const TWrappedLine& line = wrapped[static_cast<std::size_t>(i)];
    const String& s = line.Text;
    // Each paragraph's first line is indented, as the preview draws it, whether or not a
    // paragraph wrapped; a part that goes on from the one before starts inside a
    // paragraph. Centred and right-aligned lines take the whole width.
    const bool paragraphStart = (flags(i) & kLineStartsParagraph) != 0;
    const Extended g =
        paragraphStart && (text.HAlign == haLeft || text.HAlign == haBlock) ? text.ParagraphGap : 0;
    if (s.empty()) continue;
    const bool lastOfParagraph =
        sameCount ? !(text.LastParaBreak && i == n - 1) : (flags(i) & kLineEndsParagraph) != 0;
    // The last line of a justified paragraph stands at its reading's start: at the right
    // when it reads right to left, as the screen draws it.
    const bool rightAligned = text.HAlign == haRight || (text.HAlign == haBlock && lastOfParagraph && text.RTLReading);
    const Extended Y = ToPdfY(d + lowered + wrappedText.LineTops[static_cast<std::size_t>(i)]);
    // Its glyphs stay out of the font subset too.
    if (whollyOutsideTheBox(Y)) continue;

    const TRemapedString& remapped = remappedLine(*pdfFont, line, text.RTLReading, locks);
    rememberSubstitution(*pdfFont);
    // Character spacing follows every cluster but the last: right-aligned lines shift
    // by every gap, centred lines by half.
    const std::size_t joining = cs != 0 ? glyphsJoiningNext(remapped) : 0;
    const auto spacingGaps = static_cast<Extended>(std::max<std::size_t>(remapped.Data.size(), joining + 1) - 1 - joining);
    Extended shift = 0;
    if (rightAligned) shift = spacingGaps * cs;
    if (text.HAlign == haCenter) shift = spacingGaps * cs / 2;
    // The spacing in force, as written, taken back inside clusters.
    const Extended takeBack =
        joining != 0 && usedFont.Use.Size != 0 ? std::round(cs * 100) / 100 * 1000 / usedFont.Use.Size : 0;
    const Extended tw = size * (remapped.Width / 0.75L / 1000);
    const Extended aw = workWidth - 2 * text.GapX - g;
    const Extended x0 = absLeft + text.GapX + g;
    Extended x = x0;
    if (rightAligned) x = x0 + aw - tw;
    if (text.HAlign == haCenter) x = x0 + (aw - tw) / 2;
    const Extended X = ToPdfX(x) - shift;

    const bool justified = text.HAlign == haBlock && !lastOfParagraph && remapped.SpacesCount > 0;
    // A kept line's glyphs go with its head and position when nothing comes between.
    std::string_view shown;
    if (!justified && takeBack == 0 && italic.empty() && bold.empty() && line.Remapped != nullptr) {
      if (line.Shown.empty()) appendGlyphShow(line.Shown, remapped.Data);
      shown = line.Shown;
    }
    appendLineStart(out, head, keptFixedText(lineColumns_, X), keptFixedText(lineRows_, Y), shown);
    if (!italic.empty()) {
      out += italic;
      out += ' ';
      AppendTrimmed(out, 3, X);
      out += ' ';
      AppendTrimmed(out, 3, Y);
      out += " Tm\r\n"sv;
    }
    if (!bold.empty()) ln(bold);

    Extended decorationLength = tw;
    if (justified) {
      // The character spacing follows every glyph, the last one's past the line's end: the
      // blanks share what the glyphs and the spacing between them leave of the width.
      const Extended adjustment = pdfFont->SpaceAdjustment(remapped, aw * 0.75L - cs * spacingGaps, size);
      decorationLength = aw;
      out += "[<"sv;
      out += takeBack == 0 ? UnicodeToHexSpaced(spacePositions(s, remapped), remapped.Data, adjustment)
                           : glyphsSpacedHex(spacePositions(s, remapped), remapped, adjustment, takeBack);
      out += ">] TJ\r\nET\r\n"sv;
    } else if (takeBack != 0) {
      out += "[<"sv;
      out += glyphsSpacedHex(String(), remapped, 0, takeBack);
      out += ">] TJ\r\nET\r\n"sv;
    } else if (shown.empty()) {
      if (line.Remapped == nullptr) {
        appendGlyphShow(out, remapped.Data);
      } else {
        if (line.Shown.empty()) appendGlyphShow(line.Shown, remapped.Data);
        out += line.Shown;
      }
    }
    if (!bold.empty()) ln("0 Tr");

    const bool underline = font.Style().Contains(fsUnderline), strikeOut = font.Style().Contains(fsStrikeOut);
    if (!underline && !strikeOut) continue;
    const AnsiString color = GetPDFColor(usedFont.Use.Color) + " RG";
    const AnsiString width = PdfFixed(size * 0.08L) + " w";
    const Extended endX = X + decorationLength * 0.75L;
    if (underline) {
      ln("[] 0 d");
      ln(color);
      ln(width);
      ln(PdfFixed(X) + " " + PdfFixed(Y - u) + " m");
      ln(PdfFixed(endX) + " " + PdfFixed(Y - u) + " l");
      ln("S");
    }
    if (strikeOut) {
      ln(color);
      ln(width);
      ln(PdfFixed(X) + " " + PdfFixed(Y + k) + " m");
      ln(PdfFixed(endX) + " " + PdfFixed(Y + k) + " l");
      ln("S");
    }
  }
}

const AnsiString& TfrxPDFExport::textHead(const TPageFontUse& use, Extended charSpacing) {
  for (const TTextHead& known : textHeads_)
    if (known.Font == use.Font && known.Size == use.Size && known.Color == use.Color &&
        known.CharSpacing == charSpacing)
      return known.Text;
  if (textHeads_.size() >= kTextHeadsKept) textHeads_.clear();
  TTextHead& made = textHeads_.emplace_back();
  made.Font = use.Font;
  made.Size = use.Size;
  made.Color = use.Color;
  made.CharSpacing = charSpacing;
  AnsiString& head = made.Text;
  head = "BT\r\n";
  head += use.Font->Name;
  head += ' ';
  AppendPdfFixed(head, use.Size);
  head += " Tf\r\n[] 0 d\r\n";
  head += GetPDFColor(use.Color);
  head += " rg\r\n";
  if (charSpacing != 0) {
    AppendPdfFixed(head, charSpacing);
    head += " Tc\r\n";
  }
  return head;
}

void TfrxPDFExport::ExportTextRecord(TfrxView* view, const TfrxPDFTextBlock& text, const TVector_ExtTextOut& record) {
  if (record.Str().empty()) return;
  rtl::TStream* out = OutStream.get();
  constexpr Integer kClipped = 4, kRightToLeft = 128;
  const TFont& font = *text.Font;
  const TPageFontUse use = GetPageFont(font);
  TfrxPDFFont* pdfFont = use.Font;
  const Extended theta = text.Rotation * M_PI / 180;
  const Extended size = font.Size();
  if ((record.Options() & kClipped) != 0) {
    // A clipped line none of whose glyph box reaches into the memo is not written, at any
    // angle: the screen does not show it, and its text would still be found and copied.
    if (pdfFont->TextMetric() == nullptr) pdfFont->LoadTextMetric();
    const Extended em = size * 96 / 72;
    const Extended above = em * pdfFont->TextMetric()->otmAscent / 1000.0L;
    const Extended below = -em * pdfFont->TextMetric()->otmDescent / 1000.0L;
    const Extended sinT = std::sin(theta), cosT = std::cos(theta);
    // In the view's pixels, y down: the baseline's start, the run along it, and up.
    const Extended baseX = record.X() + size * 1.2L * sinT, baseY = record.Y() + size * 1.2L * cosT;
    Extended left = baseX, right = baseX, top = baseY, bottom = baseY;
    for (const Extended along : {Extended{0}, static_cast<Extended>(record.TextLength())})
      for (const Extended up : {above, -below}) {
        const Extended x = baseX + along * cosT - up * sinT, y = baseY - along * sinT - up * cosT;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    if (right <= 0 || left >= view->Width() || bottom <= 0 || top >= view->Height()) return;
  }
  PdfWriteLn(out, "q");
  if ((record.Options() & kClipped) != 0) ClipToObject(view);
  TfrxPoint dp{ToPdfX(view->AbsLeft() + record.X() + size * 1.2L * std::sin(theta)),
               ToPdfY(view->AbsTop() + record.Y() + size * 1.2L * std::cos(theta))};
  if (text.Rotation != 0) {
    TRotation2D rotation;
    rotation.Init(TfrxPoint{static_cast<Extended>(record.X()), static_cast<Extended>(record.Y())}, theta);
    PdfWriteLn(out, rotation.Matrix() + " cm");
    dp = rotation.Turn(dp);
  }
  PdfWriteLn(out, "BT");
  PdfWriteLn(out, pdfFont->Name + " " + PdfFixed(use.Size) + " Tf");
  PdfWriteLn(out, GetPDFColor(use.Color) + " rg");
  PdfWriteLn(out, PointToText(dp) + " Td");
  const TRemapedString& remapped =
      pdfFont->SoftRemapString(record.Str(), (record.Options() & kRightToLeft) != 0, FPdfA, false);
  rememberSubstitution(*pdfFont);
  const AnsiString italic = ItalicSimulation(font);
  const AnsiString bold = BoldSimulation(font);
  if (!italic.empty()) PdfWriteLn(out, italic + " " + PointToText(dp) + " Tm");
  if (!bold.empty()) PdfWriteLn(out, bold);
  const Extended textLength = record.TextLength() * 0.75L;
  if (remapped.Data.size() < 2 || remapped.SpacesCount == 0) {
    PdfWriteLn(out, "<" + UnicodeToHex(remapped.Data) + "> Tj");
  } else {
    const Extended adjustment = pdfFont->SpaceAdjustment(remapped, textLength, use.Size);
    PdfWriteLn(out, "[<" + UnicodeToHexSpaced(spacePositions(record.Str(), remapped), remapped.Data, adjustment) +
                        ">] TJ");
  }
  PdfWriteLn(out, "ET");
  if (!bold.empty()) PdfWriteLn(out, "0 Tr");
  const bool underline = font.Style().Contains(fsUnderline), strikeOut = font.Style().Contains(fsStrikeOut);
  if (underline || strikeOut) {
    PdfWriteLn(out, "[] 0 d");
    PdfWriteLn(out, GetPDFColor(use.Color) + " RG");
    auto rule = [&](Extended a, Extended b) {
      const Extended y = dp.Y + a * use.Size;
      PdfWriteLn(out, PdfFixed(b * use.Size) + " w");
      PdfWriteLn(out, PairToText(dp.X, y) + " m");
      PdfWriteLn(out, PairToText(dp.X + textLength, y) + " l");
      PdfWriteLn(out, "S");
    };
    if (underline) rule(-0.175L, 0.12L);
    if (strikeOut) rule(0.24L, 0.06L);
  }
  PdfWriteLn(out, "Q");
}

}  // namespace velmora::report
