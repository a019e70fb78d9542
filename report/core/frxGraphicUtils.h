#pragma once
// The text layout engine of the report: measures, wraps, splits and draws the text of
// memo-like objects. Everything is measured on a private canvas at 600 units per inch, so
// lines break the same on screen, on paper and in exported files.
//
// Every caller holds the process-wide layout lock (DrawTextLock) from configuring an
// instance to reading its last result; the engine locks its layout canvas around each
// measurement itself. A PDF writer that has a lock of its own takes it after this one.
//
// Calling order: SetFont, SetOptions, SetGaps, SetDimensions; SetText; optionally
// SetParaBreaks; then DrawText, CalcHeight, CalcWidth, LineHeight, UnusedSpace,
// GetOutBoundsText, GetInBoundsText, WrappedText or Text. DrawText and CalcWidth consume
// the style changes of the layout: lay the text out again before the next of them.

#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/StringList.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxGraphicUtilsTags.h"

namespace velmora::report {

using graphics::TBitmap;
using graphics::TFont;
using graphics::TRect;
using rtl::Extended;

class TVectorCanvas;
struct TfrxTextLayoutKey;

enum TfrxHAlign { haLeft, haRight, haCenter, haBlock };
enum TfrxVAlign { vaTop, vaBottom, vaCenter };
enum TfrxUnderlinesTextMode { ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines };

// Line flags in the object slot of each laid-out line.
constexpr Integer kLineStartsParagraph = 1;
constexpr Integer kLineEndsParagraph = 2;

// What a layout is configured with before its text: everything its drawing depends on
// but the text, the target canvas and where the rectangle lies. A setting kept here
// joins the layout key of TfrxDrawText::FillLayoutKey by itself.
struct TfrxDrawTextSettings {
  // The font as SetFont takes it; the size in points.
  String FFontName;
  Integer FFontSize = 0;
  TFontStyles FFontStyle;
  graphics::TFontCharset FFontCharset = graphics::DEFAULT_CHARSET;
  graphics::TColor FFontColor = graphics::clBlack;
  bool FAllowTags = false;
  Extended FCharSpacing = 0;
  Extended FLineSpacing = 0;
  Integer FOptions = 0;
  TRect FOriginalRect;
  Extended FParagraphGap = 0;
  Extended FPrintScale = 1;
  Integer FRotation = 0;
  bool FRTLReading = false;
  TRect FScaledRect;
  Extended FScaleX = 1, FScaleY = 1;
  bool FWordBreak = false;
  bool FWordWrap = false;
  bool FWysiwyg = true;
  bool FMonoFont = false;
  bool FUseDefaultCharset = false;
  bool FUseOldLineHeight = true;
  Integer FDefPPI = 600;
  Integer FScrPPI = 96;

  friend bool operator==(const TfrxDrawTextSettings&, const TfrxDrawTextSettings&) = default;
};

class TfrxDrawText : private TfrxDrawTextSettings {
 public:
  TfrxDrawText();
  ~TfrxDrawText();
  TfrxDrawText(const TfrxDrawText&) = delete;
  TfrxDrawText& operator=(const TfrxDrawText&) = delete;

  // The one layout lock of the process, shared by every instance; re-entrant.
  void Lock();
  void Unlock();
  // The layout canvas's own lock.
  void LockCanvas();
  void UnlockCanvas();

  // Name, style, charset and colour (black with UseMonoFont); the height at 600 per inch.
  void SetFont(const TFont& font);
  // Rotation in degrees; RTLReading and Clipped become the text-output options.
  void SetOptions(bool wordWrap, bool htmlTags, bool rtlReading, bool wordBreak, bool clipped, bool wysiwyg,
                  Integer rotation);
  // Report pixels; lineSpacing may be negative.
  void SetGaps(Extended paragraphGap, Extended charSpacing, Extended lineSpacing);
  // originalRect in report pixels at scale 1, scaledRect in device units of the target.
  void SetDimensions(Extended scaleX, Extended scaleY, Extended printScale, const TRect& originalRect,
                     const TRect& scaledRect);
  // Lays the paragraphs out. firstParaBreak: the first paragraph continues from a previous
  // page, so its first line takes the full width.
  void SetText(const rtl::TWideStrings& text, bool firstParaBreak = false);
  // Clears the start flag of the first line and the end flag of the last line.
  void SetParaBreaks(bool firstParaBreak, bool lastParaBreak);
  // The text without its tags. Adds style records: call it outside a layout still to be read.
  String DeleteTags(const String& text);

  // Report pixels.
  Extended CalcHeight();
  Extended CalcWidth();
  Extended LineHeight();
  Extended TextHeight();
  // What is left of the rectangle below the last whole line; 0.0001 when whole lines fill
  // it exactly, 0 when not even one line fits.
  Extended UnusedSpace();
  Integer GetFontHeight(TCanvas& canvas);

  // The part of the source text that fits (after GetOutBoundsText).
  String GetInBoundsText() const { return FPlainText; }
  // Cuts the layout at the rectangle's height and returns the rest of the source text,
  // with the styles active at the cut opened again in front of it. paraBreak tells that
  // the cut falls inside a paragraph.
  String GetOutBoundsText(bool& paraBreak);

  // The key under which a drawing of text on canvas is kept: the settings, with the
  // rectangles moved to the origin (a turned text keeps its scaled corner), the
  // drawing's own arguments and what decides the canvas's output. Fills key in place, so
  // that a key kept from one text to the next keeps the room of its strings.
  void FillLayoutKey(TfrxTextLayoutKey& key, const rtl::TWideStrings& text, bool firstParaBreak, bool lastParaBreak,
                     TCanvas& canvas, TfrxHAlign hAlign, TfrxVAlign vAlign,
                     TfrxUnderlinesTextMode underlinesTextMode) const;

  // Draws the layout on canvas, ruling lines with the canvas's pen.
  void DrawText(TCanvas& canvas, TfrxHAlign hAlign, TfrxVAlign vAlign, TfrxUnderlinesTextMode underlinesTextMode);

  TCanvas& Canvas() const { return *FCanvas; }
  Integer DefPPI() const { return FDefPPI; }
  Integer ScrPPI() const { return FScrPPI; }
  // The lines, each followed by CR LF.
  String WrappedText() const { return FText->Text(); }
  // The lines; each line's object slot holds its flags.
  const TfrxWideStrings& Text() const { return *FText; }
  const TfrxHTMLTagsList& HTMLTags() const { return *FHTMLTags; }
  bool UseDefaultCharset() const { return FUseDefaultCharset; }
  void SetUseDefaultCharset(bool value) { FUseDefaultCharset = value; }
  bool UseMonoFont() const { return FMonoFont; }
  void SetUseMonoFont(bool value) { FMonoFont = value; }
  // A recorder that receives every text output as well; not owned.
  TVectorCanvas* VC() const { return FVC; }
  void SetVC(TVectorCanvas* value) { FVC = value; }
  bool UseOldLineHeight() const { return FUseOldLineHeight; }
  void SetUseOldLineHeight(bool value) { FUseOldLineHeight = value; }

 private:
  Integer lineFlags(Integer index) const;
  void wrapParagraph(String paragraph, Integer fullWidth, Integer firstWidth, Integer charSpacing);
  void addLine(const String& line);
  void DrawTextLine(TCanvas& canvas, const String& line, Integer x, Integer y, Integer width, Integer lineIndex,
                    TfrxHAlign align, bool printer, Integer ppiY);

  std::unique_ptr<TBitmap> FBMP;
  TCanvas* FCanvas;
  std::vector<Integer> FTempArray;
  std::unique_ptr<TfrxHTMLTagsList> FHTMLTags;
  String FPlainText;
  std::unique_ptr<TfrxWideStrings> FText;
  // The lines, in order, whose closing hyphen the layout added to a word it broke.
  std::vector<Integer> FHyphenatedLines;
  TVectorCanvas* FVC = nullptr;
};

// Holds the process-wide layout lock for a scope.
class DrawTextLock {
 public:
  explicit DrawTextLock(TfrxDrawText& drawText) : drawText_(drawText) { drawText_.Lock(); }
  ~DrawTextLock() { drawText_.Unlock(); }
  DrawTextLock(const DrawTextLock&) = delete;
  DrawTextLock& operator=(const DrawTextLock&) = delete;

 private:
  TfrxDrawText& drawText_;
};

// The process-wide layout object, made when the program starts.
TfrxDrawText& GlobalDrawText();

// Adds count increments of value to entries a..b of arr, spread evenly by halving.
void SpreadIncrements(std::vector<Integer>& arr, Integer a, Integer b, Integer value, Integer count);

// Syllable hyphenation of Cyrillic words. Positions are 1-based: the word may break after
// its p-th character. Words in other scripts have none.
std::vector<Integer> SyllableBreakPositions(std::u16string_view word);
bool PartHasVowel(std::u16string_view text);
// The longest leading part of the word starting at start (1-based) in s (length n) that
// ends at a break position before stop; empty when there is none.
String FindHyphenPart(const String& s, Integer start, Integer stop, Integer n);

}  // namespace velmora::report
