#pragma once
// Fonts, pens and brushes: the drawing attributes a canvas takes over when it draws. Each
// raises OnChange after a property changed its value, so a canvas (or anybody holding
// the object) can drop what it derived from the old value.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"

// cairo's own types, declared at global scope so that cairo.h and these agree.
struct _cairo;
struct _cairo_surface;

namespace velmora::rtl {
class TStream;
}

namespace velmora::graphics {

using rtl::Byte;
using rtl::Cardinal;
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
constexpr TFontCharset MAC_CHARSET = 77;
constexpr TFontCharset SHIFTJIS_CHARSET = 128;
constexpr TFontCharset HANGEUL_CHARSET = 129;
constexpr TFontCharset JOHAB_CHARSET = 130;
constexpr TFontCharset GB2312_CHARSET = 134;
constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
constexpr TFontCharset GREEK_CHARSET = 161;
constexpr TFontCharset TURKISH_CHARSET = 162;
constexpr TFontCharset VIETNAMESE_CHARSET = 163;
constexpr TFontCharset HEBREW_CHARSET = 177;
constexpr TFontCharset ARABIC_CHARSET = 178;
constexpr TFontCharset BALTIC_CHARSET = 186;
constexpr TFontCharset RUSSIAN_CHARSET = 204;
constexpr TFontCharset THAI_CHARSET = 222;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;
constexpr TFontCharset OEM_CHARSET = 255;

// The 19 charset identifiers ("ANSI_CHARSET" ... "OEM_CHARSET"), in value order. Lookups
// of identifiers ignore case.
bool CharsetToIdent(Integer charset, String& ident);
bool IdentToCharset(const String& ident, Integer& charset);
// Calls proc with each identifier in table order.
void GetCharsetValues(const std::function<void(const String& name)>& proc);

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

// How the segments of a line wider than one pixel meet. pjByEndCap follows the ends:
// round with round ends, mitred with square or flat ones.
enum TPenJoin { pjByEndCap, pjRound, pjBevel, pjMiter };
VELMORA_ENUM_TYPE(TPenJoin, pjByEndCap, pjRound, pjBevel, pjMiter)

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
  TPenJoin Join() const { return FJoin; }
  void SetJoin(TPenJoin value);
  // Alternating dash and gap lengths in pixels; when not empty they replace the pattern of
  // a dashed or dotted style and keep the pen's end caps. A dash may be 0 (a dot with
  // round caps); a gap may not. EArgumentException "Dash lengths must be positive".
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
  TPenJoin FJoin = pjByEndCap;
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

  // Draws the whole graphic stretched into rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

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
  // Keeps the pixels of the common area; new pixels are black (and transparent). A size
  // past 30000 pixels a side or 2^26 in all raises EInvalidGraphic "Image too large: ..."
  // before anything is allocated.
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
  // Turns the bitmap into its mask: 8-bit, white where the pixels had that colour,
  // black elsewhere.
  void Mask(TColor transparentColor);

  // BMP files: 1, 4, 8 (palette), 24 and 32 bits, uncompressed or with bit-field masks,
  // either row order. Writing gives 8 bits with a grey palette, 24 or 32 bits.
  void LoadFromStream(rtl::TStream& stream) override;
  void SaveToStream(rtl::TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  // The canvas that draws on these pixels, made on first use, at 96 pixels per inch.
  TCanvas& Canvas();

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
  std::uint64_t surfaceGeneration() const { return surfaceGeneration_; }
  friend class TBitmapCanvas;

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
  // Counts the surfaces made, so a canvas can tell a new surface from the old one.
  mutable std::uint64_t surfaceGeneration_ = 0;
  std::unique_ptr<TCanvas> canvas_;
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

  // By extension (case ignored): .bmp, .png, .jpg/.jpeg/.jpe/.jfif, .gif, .ico, .wmf, .emf
  // and those RegisterPictureFileFormat added; any other raises EInvalidGraphic naming it.
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  // By content, from the stream's position: "BM", FF D8, the PNG signature, "GIF87a" or
  // "GIF89a", the placeable metafile key D7 CD C6 9A, " EMF" at offset 40, an icon's
  // type 0 or 1 at offset 2; data that matches none raises EInvalidGraphic. On any
  // error the picture keeps what it held.
  void LoadFromStream(rtl::TStream& stream);
  // Raises EInvalidGraphic for an empty picture.
  void SaveToStream(rtl::TStream& stream) const;

  void Assign(rtl::TPersistent* source) override;

  rtl::TNotifyEvent OnChange;

 protected:
  void AssignTo(rtl::TPersistent* dest) override;
  // A stored picture is its file bytes under "Data" (a form's image, for one).
  void DefineProperties(rtl::TFiler& filer) override;

 private:
  void take(std::unique_ptr<TGraphic> graphic);
  void graphicChanged(rtl::TObject* sender);

  std::unique_ptr<TGraphic> FGraphic;
};

// ---- Canvas ----

// ExtTextOut options.
constexpr Cardinal ETO_OPAQUE = 2;
constexpr Cardinal ETO_CLIPPED = 4;
constexpr Cardinal ETO_RTLREADING = 128;

// Background modes for text and hatches.
constexpr Integer TRANSPARENT = 1;
constexpr Integer OPAQUE = 2;

// Stretch modes: HALFTONE draws stretched pictures smoothly, the others by nearest pixel.
constexpr Integer COLORONCOLOR = 3;
constexpr Integer HALFTONE = 4;

// Polygon fill modes: alternate fills where a ray crosses the outline an odd number of
// times, winding wherever the outline turns around the point.
constexpr Integer ALTERNATE = 1;
constexpr Integer WINDING = 2;

// Raster operations of the brush and the destination alone (PatBlt).
constexpr Cardinal PATCOPY = 0x00F00021;
constexpr Cardinal PATINVERT = 0x005A0049;
constexpr Cardinal DSTINVERT = 0x00550009;
constexpr Cardinal BLACKNESS = 0x00000042;
constexpr Cardinal WHITENESS = 0x00FF0062;

// Raster operations with a source (copy modes).
constexpr Cardinal SRCCOPY = 0x00CC0020;
constexpr Cardinal SRCPAINT = 0x00EE0086;
constexpr Cardinal SRCAND = 0x008800C6;
constexpr Cardinal SRCINVERT = 0x00660046;
constexpr Cardinal SRCERASE = 0x00440328;
constexpr Cardinal NOTSRCCOPY = 0x00330008;
constexpr Cardinal NOTSRCERASE = 0x001100A6;
constexpr Cardinal MERGEPAINT = 0x00BB0226;

// Device capability indexes.
constexpr Integer HORZRES = 8;
constexpr Integer VERTRES = 10;
constexpr Integer BITSPIXEL = 12;
constexpr Integer LOGPIXELSX = 88;
constexpr Integer LOGPIXELSY = 90;

// Values of a pen, brush or font as they were when a drawing call was made.
struct TPenValues {
  TColor Color = clBlack;
  Integer Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  TPenEndCap EndCap = pecRound;
  std::vector<Integer> Dashes;
  TPenJoin Join = pjByEndCap;
  friend bool operator==(const TPenValues&, const TPenValues&) = default;
};
struct TBrushValues {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  std::shared_ptr<const TBitmap> Pattern;
};
struct TFontValues {
  String Name;
  Integer Height = 0;
  Integer PixelsPerInch = 96;
  TColor Color = clBlack;
  TFontStyles Style;
  TFontPitch Pitch = fpDefault;
  TFontCharset Charset = DEFAULT_CHARSET;
  Integer Orientation = 0;
  friend bool operator==(const TFontValues&, const TFontValues&) = default;
};

// What a drawing call reads from the canvas besides its arguments, and what it leaves there.
struct TCanvasAttributes {
  TFontValues Font;
  TPenValues Pen;
  TColor BrushColor = clWhite;
  TBrushStyle BrushStyle = bsSolid;
  const TBitmap* BrushBitmap = nullptr;
  Integer BkMode = OPAQUE;
  TColor BkColor = clWhite;
  Integer StretchBltMode = COLORONCOLOR;
  TPoint PenPos;
  friend bool operator==(const TCanvasAttributes&, const TCanvasAttributes&) = default;
};

enum class TDrawKind {
  MoveTo,
  LineTo,
  Polyline,
  Polygon,
  Rectangle,
  RoundRect,
  Ellipse,
  FillRect,
  FrameRect,
  SetPixel,
  StretchDraw,
  ExtTextOut,
  IntersectClipRect,
  ExcludeClipRect,
  SelectClipRect,
  SelectNoClip,
  SaveDC,
  RestoreDC,
  // Clips to the inside of a shape, kept beside the rectangle region until the region is
  // selected anew or a saved state comes back.
  IntersectClipPolygon,
  IntersectClipEllipse,
  IntersectClipRoundRect,
  // Widens the rectangle region by a rectangle, or flips the region inside it.
  UnionClipRect,
  XorClipRect,
  // A rectangle combined with the brush by a raster operation without a source.
  PatBlt
};

// One drawing call with everything it needs, so that it can be replayed on any canvas.
// Coordinates are the canvas's pixels.
struct TDrawRecord {
  TDrawKind Kind = TDrawKind::MoveTo;
  std::vector<TPoint> Points;  // lines and polygons; the start of a line
  TRect Rect;                  // shapes, fills, pictures, clips; ExtTextOut's rectangle
  TPoint Corner;               // the corner ellipse of a rounded rectangle
  TColor Color = clBlack;      // a pixel's colour
  TPenValues Pen;
  TBrushValues Brush;
  Integer BkMode = OPAQUE;
  TColor BkColor = clWhite;
  // Pictures.
  std::shared_ptr<const TBitmap> Picture;
  bool Smooth = false;
  // Text: the reference point, the options, the text, one advance per UTF-16 unit (the
  // distance to the next unit's origin), the font and the bounds the text covers.
  TPoint Origin;
  Cardinal Options = 0;
  String Text;
  std::vector<Integer> Advances;
  // Empty, or one advance per UTF-16 unit in fractional pixels for text placed more
  // finely than whole pixels: the glyphs are drawn at these places, and Advances holds
  // them rounded from the running sum for readers of whole pixels.
  std::vector<double> FractionalAdvances;
  // With FractionalAdvances, the glyphs drawn this much larger than the font's whole-pixel
  // em, each around its origin: the exact size the text was laid out at.
  double GlyphScale = 1;
  TFontValues Font;
  TRect Bounds;
  // RestoreDC's argument.
  Integer SavedIndex = -1;
  // How a picture combines with what lies under it: a raster operation with a source
  // (SRCCOPY, SRCPAINT, SRCAND, ...).
  Cardinal CopyMode = SRCCOPY;
  // Polygons: ALTERNATE or WINDING.
  Integer PolyFillMode = ALTERNATE;
};

// Draws with a font, pen and brush on a device: a bitmap, a metafile's display list or
// (through the user-interface layer) a window. Coordinates are device pixels, x right,
// y down. Pen modes map to the nearest cairo operator: copy draws over; black, white
// and not-copy draw over with black, white or the inverted pen colour; not and xor
// (and not-xor) use difference; the mask modes multiply, the merge modes lighten; nop
// draws nothing.
class TCanvas : public rtl::TPersistent {
  VELMORA_CLASS(TCanvas, rtl::TPersistent)

 public:
  // A canvas without a device measures text but raises EInvalidOperation "Canvas does
  // not allow drawing" when asked to draw.
  TCanvas();
  ~TCanvas() override;

  TFont& Font() const { return *FFont; }
  void SetFont(TFont* value) { FFont->Assign(value); }
  TPen& Pen() const { return *FPen; }
  void SetPen(TPen* value) { FPen->Assign(value); }
  // The canvas follows its brush through the brush's OnChange (a solid brush makes text
  // and hatch backgrounds opaque), so that event belongs to the canvas.
  TBrush& Brush() const { return *FBrush; }
  void SetBrush(TBrush* value) { FBrush->Assign(value); }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint value) { MoveTo(value.X, value.Y); }

  void MoveTo(Integer x, Integer y);
  void LineTo(Integer x, Integer y);
  void Polyline(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);
  // Outlined with the pen, filled with the brush; the right and bottom edges are
  // exclusive, as for every rectangle here.
  void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
  void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void RoundRect(Integer x1, Integer y1, Integer x2, Integer y2, Integer x3, Integer y3);
  void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
  void Ellipse(const TRect& rect) { Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  // The rectangle combined with the brush and what lies under it: PATCOPY, PATINVERT,
  // DSTINVERT, BLACKNESS and WHITENESS are exact; another operation of brush and
  // destination is drawn as its nearest cairo operator, and one that keeps the
  // destination draws nothing.
  void PatBlt(const TRect& rect, Cardinal rasterOperation);

  // -1 for a point outside the device.
  TColor Pixels(Integer x, Integer y);
  void SetPixels(Integer x, Integer y, TColor color);

  void Draw(Integer x, Integer y, const TGraphic& graphic);
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  Integer StretchBltMode() const { return FStretchBltMode; }
  void SetStretchBltMode(Integer value) { FStretchBltMode = value; }
  // The raster operation a bitmap is drawn with. Copy, its inverse and the source's
  // and, or and exclusive-or with what lies under it (and those with either side
  // inverted) are drawn; other operations draw as a copy. And multiplies, or lightens and
  // exclusive-or takes the difference: exact for black and white, as masks are.
  Cardinal CopyMode() const { return FCopyMode; }
  void SetCopyMode(Cardinal value) { FCopyMode = value; }
  // How Polygon fills a self-crossing or many-ringed outline: ALTERNATE (the default) or
  // WINDING.
  Integer PolyFillMode() const { return FPolyFillMode; }
  void SetPolyFillMode(Integer value) { FPolyFillMode = value == WINDING ? WINDING : ALTERNATE; }

  // Text at the top-left of its cell, rotated by the font's orientation around (x, y);
  // the background is filled with the brush colour unless the brush is clear.
  void TextOut(Integer x, Integer y, const String& text);
  // advances: one per UTF-16 unit, or empty for the font's own. rect: the clip
  // (ETO_CLIPPED) or the background (ETO_OPAQUE) rectangle. Text with right-to-left or
  // joining letters or combining marks is put in visual order by the bidirectional
  // algorithm and shaped, each cluster keeping the width of its units' advances;
  // ETO_RTLREADING makes right to left the paragraph's direction.
  void ExtTextOut(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                  const std::vector<Integer>& advances = {});
  // As ExtTextOut, with one advance per UTF-16 unit in fractional pixels: each glyph is
  // drawn at its exact place, so that small text keeps the spacing it was laid out with
  // where whole-pixel advances would run letters into each other. glyphScale draws the
  // glyphs at the fractional em their font's whole-pixel height was rounded from.
  void ExtTextOutFractional(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                            const std::vector<double>& advances, double glyphScale = 1);
  TSize TextExtent(const String& text);
  Integer TextWidth(const String& text) { return TextExtent(text).cx; }
  Integer TextHeight(const String& text) { return TextExtent(text).cy; }
  // The measuring side of the current font.
  const class TScaledFont& ScaledFont();

  Integer BkMode() const { return FBkMode; }
  void SetBkMode(Integer value) { FBkMode = value; }
  TColor BkColor() const { return FBkColor; }
  void SetBkColor(TColor value) { FBkColor = value; }

  // Clip region, kept as device rectangles. No region means the whole device.
  void IntersectClipRect(const TRect& rect);
  void ExcludeClipRect(const TRect& rect);
  void SelectClipRect(const TRect& rect);
  void SelectNoClip();
  // The region joined with a rectangle, or with its inside flipped (exclusive or); the
  // shapes stay. Without a region the whole device is the region.
  void UnionClipRect(const TRect& rect);
  void XorClipRect(const TRect& rect);
  // Narrows the clip to the inside of a polygon (even-odd), an ellipse or a rounded
  // rectangle with the corner ellipse cornerWidth × cornerHeight, edges exclusive as
  // for the shapes; RestoreDC takes them back, SelectClipRect and SelectNoClip drop them.
  void IntersectClipPolygon(const std::vector<TPoint>& points);
  void IntersectClipEllipse(const TRect& rect);
  void IntersectClipRoundRect(const TRect& rect, Integer cornerWidth, Integer cornerHeight);
  // Rectangles and the bounds of the shapes: RectVisible and ClipRect are conservative
  // where a shape cuts a rectangle.
  bool RectVisible(const TRect& rect) const;
  TRect ClipRect() const;
  // Whether the clip is ClipRect alone: one rectangle and no shapes.
  bool ClipIsRect() const;
  // Whether any clip is set (a region or a shape).
  bool HasClip() const;
  // The rectangles of the region, or the whole device without one.
  std::vector<TRect> ClipRects() const;
  // The shapes the clip is narrowed to, as their records.
  std::vector<TDrawRecord> ClipShapes() const;
  // SaveDC returns the new depth (1 for the first); RestoreDC takes a depth or -1 for
  // the last one and returns false for a depth that was not saved.
  Integer SaveDC();
  bool RestoreDC(Integer savedIndex);

  // Device size and resolution; the resolutions may differ (printers).
  Integer GetDeviceCaps(Integer index) const;
  void SetPixelsPerInch(Integer x, Integer y);

  // Re-entrant: a thread may lock again; other threads wait.
  void Lock();
  void Unlock();
  Integer LockCount() const { return FLockCount; }

  // Carries out one drawing call. A canvas on a device draws it; a metafile canvas
  // records it. Replaying a display list calls this for each record.
  virtual void Perform(const TDrawRecord& record);

  // While a list is given, every call this canvas's own Perform carries out, MoveTo
  // aside, is added to it as well; nullptr stops. The list must outlive the keeping.
  void KeepPerformed(std::vector<TDrawRecord>* calls) { kept_ = calls; }
  // Carries out kept calls again as the canvas first did: Changing, then Perform.
  void Replay(const std::vector<TDrawRecord>& calls);
  TCanvasAttributes Attributes() const;
  // Font, pen, brush, background, stretch mode and pen position as given, without a
  // drawing call.
  void SetAttributes(const TCanvasAttributes& value);

  // Font, Pen and Brush, for scripts and other readers of published properties.
  static void DefinePublished(rtl::TPublishedTable& table);

  rtl::TNotifyEvent OnChange;

 protected:
  // Called at the start of every drawing call, before the call's record takes the
  // font, pen and brush; OnChange follows once the call is done.
  virtual void Changing() {}
  // The cairo context to draw on, or nullptr for a canvas without a device.
  virtual struct _cairo* context() { return nullptr; }
  virtual TSize deviceSize() const { return {}; }
  // Applies clip and save/restore records to the canvas's own region state.
  void updateClipState(const TDrawRecord& record);

 private:
  struct ClipState;
  TFont* publishedFont() const { return FFont.get(); }
  TPen* publishedPen() const { return FPen.get(); }
  TBrush* publishedBrush() const { return FBrush.get(); }
  TDrawRecord newRecord(TDrawKind kind);
  void submit(TDrawRecord& record);
  void submitRect(TDrawKind kind, const TRect& rect);
  // Whole-pixel advances, or fractional ones (the other is nullptr).
  void submitText(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text,
                  const std::vector<Integer>* advances, const std::vector<double>* fractional, double glyphScale);
  void draw(const TDrawRecord& record);

  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  TPoint FPenPos;
  Integer FBkMode = OPAQUE;
  TColor FBkColor = clWhite;
  Integer FStretchBltMode = COLORONCOLOR;
  Cardinal FCopyMode = SRCCOPY;
  Integer FPolyFillMode = ALTERNATE;
  Integer FPixelsPerInchX = 96, FPixelsPerInchY = 96;
  std::unique_ptr<ClipState> clip_;
  std::unique_ptr<class TScaledFont> scaledFont_;
  TFontValues scaledFontValues_;
  std::recursive_mutex lock_;
  Integer FLockCount = 0;
  std::vector<TDrawRecord>* kept_ = nullptr;
};

// Draws the bitmap stretched into rect as StretchDraw does, its pixels of colour key left
// out (a 32-bit bitmap keeps its alpha besides). The bitmap is not copied to be drawn
// so: what is kept of it is no larger than the pixels it covers.
void StretchDrawKeyed(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap, TColor key);

}  // namespace velmora::graphics
