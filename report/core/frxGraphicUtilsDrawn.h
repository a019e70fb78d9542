#pragma once
// Texts drawn by the layout, kept to be drawn again. Pages are drawn again and again with
// the same texts in cells of the same sizes, so the canvas calls DrawText made are kept
// with everything that decided them and made again, moved to the new rectangle, instead
// of laying the text out anew. Part of unit frxGraphicUtils.

#include <cstddef>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "report/core/frxGraphicUtils.h"

namespace velmora::report {

// What DrawText did to its canvas, placed relative to the top-left corner of the scaled
// rectangle.
struct TfrxDrawnText {
  // A text run at Origin in Font, or a rule from Origin to End with the canvas's pen.
  struct Step {
    bool Rule = false;
    graphics::TPoint Origin, End;
    rtl::Cardinal Options = 0;
    String Text;
    std::vector<Integer> Advances;
    // Set instead of Advances for a run placed in fractional pixels.
    std::vector<double> FractionalAdvances;
    double GlyphScale = 1;
    graphics::TFontValues Font;
  };
  // False when there was nothing to draw and the canvas was left alone.
  bool Drew = false;
  std::vector<Step> Steps;
  // The canvas's font and the layout font's style as DrawText left them.
  graphics::TFontValues FinalFont;
  TFontStyles LayoutStyle;
};

// Everything a drawing of text through the layout depends on but where its rectangle
// lies; made by TfrxDrawText::FillLayoutKey.
struct TfrxTextLayoutKey {
  // The hash of the fields below: a search compares whole keys only where hashes agree.
  std::size_t Hash = 0;
  // The layout's settings with its rectangles at the origin; a turned text's scaled
  // rectangle keeps its corner, as its rounding is not shown to be the same everywhere.
  // The font's name is left empty here and travels in Text.
  TfrxDrawTextSettings Settings;
  bool FirstParaBreak = false, LastParaBreak = false;
  TfrxHAlign HAlign = haLeft;
  TfrxVAlign VAlign = vaTop;
  TfrxUnderlinesTextMode Underlines = ulmNone;
  // The target canvas's kind and resolutions.
  bool Printer = false;
  Integer PixelsPerInchX = 0, PixelsPerInchY = 0, FontPixelsPerInch = 0;
  // The font's name, then every line, each led by its length in two units: one string
  // that a comparison reads in one pass, and in which lines cannot trade characters.
  String Text;

  friend bool operator==(const TfrxTextLayoutKey&, const TfrxTextLayoutKey&) = default;
};

// The values that decide how a font draws, as the kept calls record them.
graphics::TFontValues FontValuesOf(const TFont& font);

// The kept texts are shared by every layout object and used under the layout lock. The
// store is bounded: it starts again when it holds more text than pages redraw. A key is
// searched by the Hash that FillLayoutKey gave it.
const TfrxDrawnText* FindDrawnText(const TfrxTextLayoutKey& key);
void KeepDrawnText(const TfrxTextLayoutKey& key, TfrxDrawnText drawn);

// While one lives, DrawText on this thread adds what it does to drawn.
class TfrxDrawnTextRecording {
 public:
  explicit TfrxDrawnTextRecording(TfrxDrawnText& drawn);
  ~TfrxDrawnTextRecording();
  TfrxDrawnTextRecording(const TfrxDrawnTextRecording&) = delete;
  TfrxDrawnTextRecording& operator=(const TfrxDrawnTextRecording&) = delete;

 private:
  TfrxDrawnText* previous_;
};

// Makes the calls of drawn again on canvas for the scaled rectangle scaledRect, and
// leaves the layout's font as DrawText would have.
void DrawAgain(TfrxDrawText& drawText, graphics::TCanvas& canvas, const graphics::TRect& scaledRect,
               const TfrxDrawnText& drawn);

}  // namespace velmora::report
