#include "report/core/frxGraphicUtils.h"
#include "report/core/frxGraphicUtilsInternal.h"

#include <algorithm>
#include <mutex>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Graphemes.h"
#include "platform/rtl/Numbers.h"

namespace velmora::report {

using namespace graphics;
using detail::CanvasLock;
using detail::RoundInt;
using rtl::IntFromObject;
using rtl::ObjectFromInt;

namespace {

std::recursive_mutex& layoutLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Extra advance after a character, in report pixels (about 26 cm): wider than a line
// already puts each character on a line of its own.
constexpr Extended kMaxCharSpacing = 1000;

// Made when the program starts, after its lock.
[[maybe_unused]] const bool globalDrawTextMade = (layoutLock(), GlobalDrawText(), true);

}  // namespace

TfrxDrawText& GlobalDrawText() {
  static TfrxDrawText instance;
  return instance;
}

TfrxDrawText::TfrxDrawText()
    : FBMP(std::make_unique<TBitmap>()),
      FCanvas(&FBMP->Canvas()),
      FTempArray(32768),
      FHTMLTags(std::make_unique<TfrxHTMLTagsList>()),
      FText(std::make_unique<TfrxWideStrings>()) {
  FCanvas->SetPixelsPerInch(FDefPPI, FDefPPI);
}

TfrxDrawText::~TfrxDrawText() = default;

void TfrxDrawText::Lock() { layoutLock().lock(); }
void TfrxDrawText::Unlock() { layoutLock().unlock(); }
void TfrxDrawText::LockCanvas() { FCanvas->Lock(); }
void TfrxDrawText::UnlockCanvas() { FCanvas->Unlock(); }

void TfrxDrawText::SetFont(const TFont& font) {
  FFontSize = font.Size();
  if (FFontName != font.Name()) FFontName = font.Name();
  FFontStyle = font.Style();
  FFontCharset = font.Charset();
  FFontColor = FMonoFont ? clBlack : font.Color();
  const auto height = static_cast<Integer>(-rtl::Round(static_cast<Extended>(FFontSize * FDefPPI) / 72));
  CanvasLock guard(*FCanvas);
  TFont& layout = FCanvas->Font();
  if (layout.Name() != FFontName) layout.SetName(FFontName);
  if (layout.Height() != height) layout.SetHeight(height);
  if (layout.Style() != FFontStyle) layout.SetStyle(FFontStyle);
  if (layout.Charset() != FFontCharset) layout.SetCharset(FFontCharset);
  layout.SetColor(FFontColor);
}

void TfrxDrawText::SetOptions(bool wordWrap, bool htmlTags, bool rtlReading, bool wordBreak, bool clipped,
                              bool wysiwyg, Integer rotation) {
  FWordWrap = wordWrap;
  FAllowTags = htmlTags;
  FHTMLTags->SetAllowTags(htmlTags);
  FRTLReading = rtlReading;
  FOptions = (rtlReading ? ETO_RTLREADING : 0) | (clipped ? ETO_CLIPPED : 0);
  FWordBreak = wordBreak;
  FRotation = rotation % 360;
  FWysiwyg = wysiwyg;
}

void TfrxDrawText::SetGaps(Extended paragraphGap, Extended charSpacing, Extended lineSpacing) {
  FParagraphGap = paragraphGap;
  // A spacing from a file may be any number; past a page's width a character a line is all
  // it can do, and the measures of long lines stay within their integers.
  FCharSpacing = std::clamp<Extended>(charSpacing, -kMaxCharSpacing, kMaxCharSpacing);
  FLineSpacing = lineSpacing;
}

void TfrxDrawText::SetDimensions(Extended scaleX, Extended scaleY, Extended printScale, const TRect& originalRect,
                                 const TRect& scaledRect) {
  FScaleX = scaleX;
  FScaleY = scaleY;
  FPrintScale = printScale;
  FOriginalRect = originalRect;
  FScaledRect = scaledRect;
}

Integer TfrxDrawText::lineFlags(Integer index) const {
  return static_cast<Integer>(IntFromObject(FText->Objects(index)));
}

void TfrxDrawText::addLine(const String& line) { FText->AddObject(line, ObjectFromInt(0)); }

void TfrxDrawText::SetText(const rtl::TWideStrings& text, bool firstParaBreak) {
  CanvasLock guard(*FCanvas);
  FPlainText.clear();
  FText->Clear();
  FHyphenatedLines.clear();
  if (text.Count() == 0) return;
  TFont& font = FCanvas->Font();
  FHTMLTags->SetDefaults(font.Color(), FFontSize, font.Style());
  const TFontStyles style = font.Style();
  // A negative angle turns the same way as its positive counterpart (-90 as 270).
  const Integer rotation = (FRotation % 360 + 360) % 360;
  Extended w = FOriginalRect.Right - FOriginalRect.Left;
  if ((rotation >= 90 && rotation <= 179) || rotation >= 270) w = FOriginalRect.Bottom - FOriginalRect.Top;
  const Extended k = static_cast<Extended>(FDefPPI) / FScrPPI;
  for (Integer i = 0; i < text.Count(); ++i) {
    String paragraph = text.Strings(i);
    if (paragraph.empty()) paragraph = u" ";
    FPlainText += paragraph + u"\r\n";
    const Integer fullWidth = RoundInt(k * w);
    const Integer charSpacing = RoundInt(k * FCharSpacing);
    const Integer firstWidth = i == 0 && firstParaBreak ? fullWidth : RoundInt(k * (w - FParagraphGap));
    const Integer before = FText->Count();
    wrapParagraph(std::move(paragraph), fullWidth, firstWidth, charSpacing);
    const Integer added = FText->Count() - before;
    if (added == 1) {
      FText->SetObjects(before, ObjectFromInt(kLineStartsParagraph | kLineEndsParagraph));
    } else if (added > 1) {
      FText->SetObjects(before, ObjectFromInt(kLineStartsParagraph));
      FText->SetObjects(FText->Count() - 1, ObjectFromInt(kLineEndsParagraph));
    }
  }
  font.SetStyle(style);
}

// Greedy wrapping at 600 units per inch; positions are 1-based as in the source text.
void TfrxDrawText::wrapParagraph(String s, Integer fullWidth, Integer firstWidth, Integer charSpacing) {
  TfrxHTMLTagsList& tags = *FHTMLTags;
  tags.NewLine();
  tags.ExpandHTMLTags(s);
  // The CR LF that follows the paragraph in the source text.
  tags.SetPosition(tags.Position() + 2);
  const auto n = static_cast<Integer>(s.size());
  if (n <= 1 || !FWordWrap) return addLine(s);
  const Integer total = tags.FillCharSpacingArray(FTempArray, s, *FCanvas, tags.Count() - 1, charSpacing, true);
  if (total < firstWidth) return addLine(s);
  const std::vector<Integer>& A = FTempArray;
  const auto part = [&](Integer from, Integer count) { return s.substr(from - 1, std::max<Integer>(count, 0)); };
  // A line that ends inside a word: the next line's first record keeps its own source
  // position, so that a page cut there does not repeat the last character placed.
  const auto splitInsideWord = [&](Integer count) {
    const TfrxHTMLTags& line = tags.Items(tags.Count() - 1);
    const Integer position = count < line.Count() ? line.Items(count).Position : 0;
    tags.Wrap(count, false);
    TfrxHTMLTags& next = tags.Items(tags.Count() - 1);
    if (position > 0 && next.Count() > 0) next.Items(0).Position = position;
  };
  // A letter and its marks (a grapheme cluster) stay on one line: the 1-based position
  // where the cluster of character i starts, and the number of characters of the cluster
  // that starts at i.
  const auto clusterStartOf = [&](Integer i) {
    while (i > 1 && graphics::JoinsPrevious(s, static_cast<std::size_t>(i - 1))) --i;
    return i;
  };
  const auto clusterLengthAt = [&](Integer i) {
    Integer length = 1;
    while (i + length <= n && graphics::JoinsPrevious(s, static_cast<std::size_t>(i + length - 1))) ++length;
    return length;
  };
  Integer start = 1, brk = 1, base = 0, avail = firstWidth;
  for (Integer i = 1; i <= n; ++i) {
    if (s[i - 1] == u' ') {
      // The last tag line holds the records of the characters from start on.
      const TfrxHTMLTags& line = tags.Items(tags.Count() - 1);
      const Integer record = i - start;
      const bool noWrap = tags.AllowTags() && record < line.Count() && line.Items(record).DontWRAP;
      if (!noWrap) brk = i;
    }
    if (A[i - 1] - base <= avail) continue;
    if (brk != start) {
      const String hyphenPart = FWordBreak ? FindHyphenPart(s, brk + 1, i, n) : String();
      const auto length = static_cast<Integer>(hyphenPart.size());
      if (length > 0) {
        addLine(part(start, brk - start + 1) + hyphenPart + u"-");
        FHyphenatedLines.push_back(FText->Count() - 1);
        tags.Wrap(brk - start + 1 + length, true);
        brk += length;
      } else {
        addLine(part(start, brk - start));
        tags.Wrap(brk - start + 1, false);
      }
    } else if (i == start || clusterStartOf(i) == start) {
      const Integer length = clusterLengthAt(start);
      addLine(part(start, length));
      splitInsideWord(length);
      brk = start + length - 1;
    } else if (FWordBreak) {
      String hyphenPart = FindHyphenPart(s, start, i, n);
      const bool hyphenated = !hyphenPart.empty();
      if (hyphenated) {
        addLine(hyphenPart + u"-");
        FHyphenatedLines.push_back(FText->Count() - 1);
      } else {
        hyphenPart = part(start, clusterStartOf(i) - start);
        addLine(hyphenPart);
      }
      const auto length = static_cast<Integer>(hyphenPart.size());
      if (hyphenated) {
        tags.Wrap(length, true);
      } else {
        splitInsideWord(length);
      }
      brk = start + length - 1;
    } else {
      const Integer cut = clusterStartOf(i);
      addLine(part(start, cut - start));
      splitInsideWord(cut - start);
      brk = cut - 1;
    }
    base = A[brk - 1];
    i = brk;
    start = brk + 1;
    brk = start;
    avail = fullWidth;
  }
  if (start <= n) addLine(s.substr(start - 1));
}

void TfrxDrawText::SetParaBreaks(bool firstParaBreak, bool lastParaBreak) {
  const Integer count = FText->Count();
  if (count == 0) return;
  if (firstParaBreak) FText->SetObjects(0, ObjectFromInt(lineFlags(0) & ~kLineStartsParagraph));
  if (lastParaBreak) FText->SetObjects(count - 1, ObjectFromInt(lineFlags(count - 1) & ~kLineEndsParagraph));
}

String TfrxDrawText::DeleteTags(const String& text) {
  String result = text;
  FHTMLTags->ExpandHTMLTags(result);
  return result;
}

Integer TfrxDrawText::GetFontHeight(TCanvas& canvas) {
  if (FUseOldLineHeight) return -canvas.Font().Height();
  return canvas.ScaledFont().GetTextMetrics().tmHeight;
}

Extended TfrxDrawText::LineHeight() {
  CanvasLock guard(*FCanvas);
  return GetFontHeight(*FCanvas) / (static_cast<Extended>(FDefPPI) / FScrPPI) + FLineSpacing;
}

Extended TfrxDrawText::TextHeight() {
  CanvasLock guard(*FCanvas);
  return -FCanvas->Font().Height() / (static_cast<Extended>(FDefPPI) / FScrPPI);
}

Extended TfrxDrawText::CalcHeight() {
  const Integer n = FText->Count();
  if (n == 0) return 0;
  CanvasLock guard(*FCanvas);
  const Extended k = static_cast<Extended>(FDefPPI) / FScrPPI;
  const Integer f = GetFontHeight(*FCanvas);
  Extended height = (f / k + FLineSpacing) * n;
  // The last line's negative spacing is not taken.
  if (FLineSpacing < 0) height -= FLineSpacing;
  if (FFontSize > 12) {
    const Extended d = (FCanvas->ScaledFont().GetTextMetrics().tmHeight - f) / k;
    if (d > 0) height += d;
  }
  return height;
}

Extended TfrxDrawText::CalcWidth() {
  const Integer n = FText->Count();
  if (n == 0) return 0;
  CanvasLock guard(*FCanvas);
  const Extended k = static_cast<Extended>(FDefPPI) / FScrPPI;
  TFont& font = FCanvas->Font();
  const TFontStyles style = font.Style();
  const auto extent = [&](std::u16string_view text) { return FCanvas->ScaledFont().GetTextExtentPoint(text).cx; };
  Integer widest = 0;
  for (Integer i = 0; i < n; ++i) {
    const String line = FText->Strings(i);
    Integer width = 0;
    if (FHTMLTags->AllowTags() && i < FHTMLTags->Count() && FHTMLTags->Items(i).Count() > 0) {
      TfrxHTMLTags& records = FHTMLTags->Items(i);
      font.SetStyle(records.Items(0).Style);
      const auto length = std::min(line.size(), static_cast<std::size_t>(records.Count()));
      std::size_t runStart = 0;
      for (std::size_t j = 1; j < length; ++j) {
        TfrxHTMLTag& record = records.Items(static_cast<Integer>(j));
        if (record.Default) continue;
        record.Default = true;
        width += extent(std::u16string_view(line).substr(runStart, j - runStart));
        font.SetStyle(record.Style);
        runStart = j;
      }
      width += extent(std::u16string_view(line).substr(runStart));
      font.SetStyle(style);
    } else {
      width = extent(line);
    }
    width += RoundInt(k * static_cast<Extended>(line.size()) * FCharSpacing);
    if ((lineFlags(i) & kLineStartsParagraph) != 0) width += RoundInt(k * FParagraphGap);
    widest = std::max(widest, width);
  }
  return widest / k;
}

Extended TfrxDrawText::UnusedSpace() {
  const Extended lineHeight = LineHeight();
  const Extended rect = FOriginalRect.Bottom - FOriginalRect.Top + 1;
  // Lines that take no room leave nothing unused.
  if (lineHeight <= 0) return 0;
  const auto lines = rtl::Trunc(rect / lineHeight);
  // Gaps taller than the part leave it less than no room.
  if (lines <= 0) return 0;
  const Extended rest = rect - lines * lineHeight;
  return rest == 0 ? 0.0001L : rest;
}

String TfrxDrawText::GetOutBoundsText(bool& paraBreak) {
  paraBreak = false;
  const Integer count = FText->Count();
  if (count == 0) return String();
  const Extended lineHeight = LineHeight();
  const Extended rect = FOriginalRect.Bottom - FOriginalRect.Top + 1;
  // Gaps taller than the part leave it less than no room: no line fits.
  const Integer m = lineHeight <= 0 ? count
                                    : static_cast<Integer>(std::clamp<rtl::Int64>(rtl::Trunc(rect / lineHeight), 0, count));
  if (m >= FHTMLTags->Count() || FHTMLTags->Items(m).Count() == 0) return String();
  while (FText->Count() > m) FText->Delete(FText->Count() - 1);
  if (m > 0 && lineFlags(m - 1) < kLineEndsParagraph) paraBreak = true;
  const TfrxHTMLTag& first = FHTMLTags->Items(m).Items(0);
  // The cut goes before the tags that open the next part's first line: the characters
  // between the last kept record and the first record of line m are tags (and the CR LF
  // ending a paragraph), and a part ending with them would end with a paragraph of tags
  // only, a blank line that shifts a bottom or centre aligned text up.
  std::size_t cut = 0;
  if (m > 0) {
    const std::size_t at = std::min(static_cast<std::size_t>(std::max(first.Position, 1) - 1), FPlainText.size());
    const TfrxHTMLTags& kept = FHTMLTags->Items(m - 1);
    cut = at;
    if (kept.Count() > 0) {
      // The last kept record's position is the 0-based index of the character after it;
      // a blank made for a paragraph of tags only stands at that paragraph's CR. A line
      // broken at a blank keeps the record of the blank it dropped: the blank goes with
      // the rest, where it is dropped as the break's blank, so that the part's last line
      // ends as in the whole text (a blank at its end would move it when aligned).
      auto after = static_cast<std::size_t>(std::max(kept.Items(kept.Count() - 1).Position, 1));
      if (static_cast<std::size_t>(kept.Count()) > FText->Strings(m - 1).size() && after <= FPlainText.size() &&
          FPlainText[after - 1] == u' ')
        --after;
      after = std::min(after, at);
      const std::size_t lineEnd = FPlainText.rfind(u"\r\n", at > 1 ? at - 2 : 0);
      cut = std::min(lineEnd != String::npos && lineEnd + 1 >= after ? lineEnd + 2 : after, at);
    }
  }
  String result = FPlainText.substr(cut);
  if (paraBreak && !result.empty() && result[0] == u' ') result.erase(0, 1);
  FPlainText.resize(cut);
  // The hyphen of a word the layout broke is not in the text; one of the text is.
  if (FWordBreak && m > 0 && std::binary_search(FHyphenatedLines.begin(), FHyphenatedLines.end(), m - 1)) {
    const String kept = FText->Text();
    const String last = FText->Strings(m - 1);
    if (kept.size() > 2 && !last.empty() && last.back() == u'-') FPlainText += u'-';
  }
  if (FHTMLTags->AllowTags()) {
    const auto rgb = static_cast<unsigned>(ColorToRGB(first.Color));
    String open = u"<font color=\"#" + rtl::IntToHex(rgb & 0xFF, 2) + rtl::IntToHex(rgb >> 8 & 0xFF, 2) +
                  rtl::IntToHex(rgb >> 16 & 0xFF, 2) + u"\">";
    if (first.SubType == ssSuperscript) open += u"<sup>";
    if (first.SubType == ssSubscript) open += u"<sub>";
    if (first.Style.Contains(fsStrikeOut)) open += u"<strike>";
    if (first.Style.Contains(fsUnderline)) open += u"<u>";
    if (first.Style.Contains(fsItalic)) open += u"<i>";
    if (first.Style.Contains(fsBold)) open += u"<b>";
    result = open + result;
  }
  return result;
}

void SpreadIncrements(std::vector<Integer>& arr, Integer a, Integer b, Integer value, Integer count) {
  if (count <= 0 || b < a) return;
  const Integer half = std::max<Integer>(1, (b - a + 1) / 2);
  if (count == 1) {
    arr[a + half - 1] += value;
    return;
  }
  SpreadIncrements(arr, a, a + half - 1, value, count / 2);
  SpreadIncrements(arr, a + half, b, value, count - count / 2);
}

}  // namespace velmora::report
