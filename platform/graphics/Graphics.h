#pragma once
// Fonts, pens and brushes: the drawing attributes a canvas takes over when it draws. Each
// raises OnChange after a property changed its value, so a canvas (or anybody holding
// the object) can drop what it derived from the old value.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"

namespace velmora::rtl {
class TStream;
}

namespace velmora::graphics {

using rtl::Byte;
using rtl::Exception;

class TBitmap;
class TCanvas;

struct TRect {
  Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
  Integer Width() const { return Right - Left; }
  Integer Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
  Integer X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  Integer cx = 0, cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};


// Bad picture data or a format this layer does not draw; the graphic that was loading is
// left as it was.
VELMORA_EXCEPTION(EInvalidGraphic, Exception);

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

// A picture of any format; Width and Height in pixels.
class TGraphic : public rtl::TPersistent {
  VELMORA_CLASS(TGraphic, rtl::TPersistent)

 public:
  TGraphic() = default;

  virtual Integer Width() const = 0;
  virtual void SetWidth(Integer value) = 0;
  virtual Integer Height() const = 0;
  virtual void SetHeight(Integer value) = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // Drawing skips the transparent parts: alpha, or a bitmap's transparent colour.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);

  // Reading raises EInvalidGraphic for data that is not a valid picture of the class's
  // format and leaves this graphic unchanged.
  virtual void LoadFromStream(rtl::TStream& stream) = 0;
  virtual void SaveToStream(rtl::TStream& stream) const = 0;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;

  rtl::TNotifyEvent OnChange;

 protected:
  void Changed();

 private:
  bool FTransparent = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

// A raster image of 8-bit grey, 24-bit colour or 32-bit colour with alpha. Rows (ScanLine)
// run top to bottom, each padded to four bytes; a pixel is one grey byte, blue-green-red,
// or blue-green-red-alpha with unpremultiplied alpha.
class TBitmap : public TGraphic {
  VELMORA_CLASS(TBitmap, TGraphic)

 public:
  TBitmap();
  ~TBitmap() override;

  Integer Width() const override { return width_; }
  void SetWidth(Integer value) override { SetSize(value, height_); }
  Integer Height() const override { return height_; }
  void SetHeight(Integer value) override { SetSize(width_, value); }
  // Keeps the pixels of the common area; new pixels are black (and transparent).
  void SetSize(Integer width, Integer height);
  TPixelFormat PixelFormat() const { return pixelFormat_; }
  // Converts the pixels; EInvalidGraphic for formats other than 8, 24 and 32 bits.
  void SetPixelFormat(TPixelFormat value);

  // Valid until the next call on the bitmap or its canvas other than ScanLine;
  // EInvalidGraphic "Scan line index out of range" for a row outside the bitmap.
  std::uint8_t* ScanLine(Integer row);
  const std::uint8_t* ScanLine(Integer row) const;
  Integer RowBytes() const;

  // tmAuto takes the colour of the bottom-left pixel.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor value);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode value);

  // BMP files: 1, 4, 8 (palette), 24 and 32 bits, uncompressed or with bit-field masks,
  // either row order. Writing gives 8 bits with a grey palette, 24 or 32 bits.
  void LoadFromStream(rtl::TStream& stream) override;
  void SaveToStream(rtl::TStream& stream) const override;

  // The pixels as cairo draws from them: an image surface, ARGB32 premultiplied for 32
  // bits, RGB24 otherwise; owned by the bitmap, valid until its next change.
  struct _cairo_surface* Surface() const;

  void Assign(rtl::TPersistent* source) override;
  // Moves the other bitmap's pixels, format and size here; the other one becomes empty.
  // Decoders fill a fresh bitmap and then take it over, so a failure changes nothing.
  void TakePixels(TBitmap& decoded);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;
  // The surface to draw on: the pixels change through it.
  struct _cairo_surface* drawingSurface();
  friend class TCanvas;

 private:
  void syncToPixels() const;
  void syncToSurface() const;
  void dropSurface();

  Integer width_ = 0, height_ = 0;
  TPixelFormat pixelFormat_ = pf24bit;
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
  // The pixels live in one of two forms at a time; the other is rebuilt on demand.
  mutable std::vector<std::uint8_t> pixels_;
  mutable struct _cairo_surface* surface_ = nullptr;
  mutable bool pixelsCurrent_ = true;
  mutable bool surfaceCurrent_ = false;
};

// Holds one graphic of any class and loads the right class for a file or a stream.
class TPicture : public rtl::TPersistent {
  VELMORA_CLASS(TPicture, rtl::TPersistent)

 public:
  TPicture();
  ~TPicture() override;

  // nullptr when empty.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Copies the graphic into a new one of its class; nullptr clears the picture.
  void SetGraphic(TGraphic* value);
  // The graphic as a bitmap; an empty picture gets an empty TBitmap.
  TBitmap& Bitmap();
  Integer Width() const { return FGraphic ? FGraphic->Width() : 0; }
  Integer Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // By extension (case ignored): .bmp, .png, .jpg/.jpeg/.jpe/.jfif, .gif. Icons and
  // metafiles, and any other extension, raise EInvalidGraphic naming them.
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  // By content, from the stream's position: "BM", FF D8, the PNG signature, "GIF87a" or
  // "GIF89a"; metafile and icon signatures raise EInvalidGraphic naming the format, as
  // does data that matches none. On any error the picture keeps what it held.
  void LoadFromStream(rtl::TStream& stream);
  // Raises EInvalidGraphic for an empty picture.
  void SaveToStream(rtl::TStream& stream) const;

  void Assign(rtl::TPersistent* source) override;

  rtl::TNotifyEvent OnChange;

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  void take(std::unique_ptr<TGraphic> graphic);
  void graphicChanged(rtl::TObject* sender);

  std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace velmora::graphics
