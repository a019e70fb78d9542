#pragma once
// Fonts, pens and brushes: the drawing attributes a canvas takes over when it draws. Each
// raises OnChange after a property changed its value, so a canvas (or anybody holding
// the object) can drop what it derived from the old value.

#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"

namespace velmora::graphics {

using rtl::Byte;

class TBitmap;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
VELMORA_ENUM_TYPE(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = rtl::EnumSet<TFontStyle, fsStrikeOut>;

enum TFontPitch { fpDefault, fpVariable, fpFixed };
VELMORA_ENUM_TYPE(TFontPitch, fpDefault, fpVariable, fpFixed)

using TFontCharset = Byte;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
VELMORA_ENUM_TYPE(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)

// Raster operations of the pen with the destination; see TCanvas for how each is drawn.
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
VELMORA_ENUM_TYPE(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)

// How the open ends of a line wider than one pixel are finished.
enum TPenEndCap { pecRound, pecSquare, pecFlat };
VELMORA_ENUM_TYPE(TPenEndCap, pecRound, pecSquare, pecFlat)

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
VELMORA_ENUM_TYPE(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
                  bsDiagCross)

class TGraphicsObject : public rtl::TPersistent {
  VELMORA_CLASS(TGraphicsObject, rtl::TPersistent)

 public:
  rtl::TNotifyEvent OnChange;

 protected:
  void Changed();
};

class TFont : public TGraphicsObject {
  VELMORA_CLASS(TFont, TGraphicsObject)

 public:
  TFont() = default;

  const String& Name() const { return FName; }
  void SetName(const String& value);
  // Points at PixelsPerInch: Height = -Round(Size * PixelsPerInch / 72), halves to even.
  // A positive Height (a cell height) gives a negative Size.
  Integer Size() const;
  void SetSize(Integer value);
  // Negative: the em height in pixels; positive: the cell height (ascent + descent).
  Integer Height() const { return FHeight; }
  void SetHeight(Integer value);
  // Changing it keeps Height; Assign from a font of another resolution keeps Size.
  Integer PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(Integer value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset value);
  // Tenths of a degree, counter-clockwise.
  Integer Orientation() const { return FOrientation; }
  void SetOrientation(Integer value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  String FName = u"Tahoma";
  Integer FHeight = -11;
  Integer FPixelsPerInch = 96;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  TFontCharset FCharset = DEFAULT_CHARSET;
  Integer FOrientation = 0;
};

class TPen : public TGraphicsObject {
  VELMORA_CLASS(TPen, TGraphicsObject)

 public:
  TPen() = default;

  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  Integer Width() const { return FWidth; }
  // Widths below 1 draw one pixel wide.
  void SetWidth(Integer value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode value);
  TPenEndCap EndCap() const { return FEndCap; }
  void SetEndCap(TPenEndCap value);
  // Alternating dash and gap lengths in pixels; when not empty they replace the pattern of
  // a dashed or dotted style.
  const std::vector<Integer>& Dashes() const { return FDashes; }
  void SetDashes(const std::vector<Integer>& value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  TColor FColor = clBlack;
  Integer FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  TPenEndCap FEndCap = pecRound;
  std::vector<Integer> FDashes;
};

class TBrush : public TGraphicsObject {
  VELMORA_CLASS(TBrush, TGraphicsObject)

 public:
  TBrush() = default;

  TColor Color() const { return FColor; }
  // clNone makes the brush clear; another colour makes a clear brush solid.
  void SetColor(TColor value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle value);
  // A pattern that fills instead of the colour and style; not owned, the caller keeps it
  // alive while the brush uses it.
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  TBitmap* FBitmap = nullptr;
};

}  // namespace velmora::graphics
