#pragma once
// Plays the drawing of a metafile file onto a canvas: the device context a file's records
// change (objects, mapping, transforms, text and background settings, paths, saved
// states) and the drawing calls, from logical coordinates to the canvas's units. The
// readers (MetafileWmf.cpp, MetafileEmf.cpp) parse the records and call this.

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::graphics::detail {

struct PointF {
  double x = 0, y = 0;
};

// x' = x * m11 + y * m21 + dx, y' = x * m12 + y * m22 + dy, the metafile's own order.
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  PointF apply(PointF p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  // This first, then next.
  Matrix then(const Matrix& next) const;
  bool axisAligned() const { return m12 == 0 && m21 == 0; }
};

struct LogPen {
  unsigned style = 0;  // PS_SOLID ... PS_INSIDEFRAME in the low bits
  double width = 0;    // logical units; 0 draws one pixel wide
  TColor color = clBlack;
};

struct LogBrush {
  unsigned style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN/BS_DIBPATTERN
  TColor color = clBlack;
  unsigned hatch = 0;
  std::shared_ptr<TBitmap> pattern;
};

struct LogFont {
  double height = 0;  // logical units: negative the em height, positive the cell height
  int escapement = 0;  // tenths of a degree
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  Byte charset = DEFAULT_CHARSET;
  String face;
};

struct GdiObject {
  enum Kind { Pen, Brush, Font, Region, Other } kind = Other;
  LogPen pen;
  LogBrush brush;
  LogFont font;
  std::vector<std::pair<PointF, PointF>> region;  // rectangles, logical units
};

// The objects both formats create, from their decoded fields.
GdiObject PenObject(const LogPen& pen);
GdiObject BrushObject(const LogBrush& brush);
GdiObject FontObject(const LogFont& font);
GdiObject RegionObject(std::vector<std::pair<PointF, PointF>> rects);
// A pattern brush of a bitmap the reader decoded.
GdiObject PatternBrushObject(std::unique_ptr<TBitmap> pattern);
// A COLORREF's red, green and blue.
inline TColor ColorOfColorRef(std::uint32_t colorRef) { return static_cast<TColor>(colorRef & 0x00FFFFFF); }

enum class MapMode { Text = 1, LoMetric, HiMetric, LoEnglish, HiEnglish, Twips, Isotropic, Anisotropic };
enum class ArcKind { Arc, Chord, Pie };
enum class ClipOp { Intersect, Exclude };
// How a region combines with the clip, in the system's numbering.
enum class RegionOp { And = 1, Or, Xor, Diff, Copy };

constexpr Cardinal kTextAlignUpdateCp = 1;
constexpr Cardinal kTextAlignRight = 2;
constexpr Cardinal kTextAlignCenter = 6;
constexpr Cardinal kTextAlignBottom = 8;
constexpr Cardinal kTextAlignBaseline = 24;

class MetafilePlayer {
 public:
  // deviceToCanvas maps the metafile's device units onto the canvas; devicePixelsPerMm
  // serves the fixed mapping modes; frame is the picture on the canvas, which "no clip"
  // leaves the drawing to.
  MetafilePlayer(TCanvas& canvas, const Matrix& deviceToCanvas, double devicePixelsPerMm, const TRect& frame);

  // Objects. A table slot holds at most one object; selecting an empty slot or deleting
  // a selected object is ignored, as the system ignores it. Selecting a region makes it
  // the clip.
  void SetObjectTableSize(std::size_t size) { objects_.resize(size); }
  // Into the lowest free slot (the old format's rule); false when the table is full.
  bool AddObject(const GdiObject& object);
  // Into the given slot; false for a slot outside the table.
  bool PutObject(std::size_t index, const GdiObject& object);
  void SelectObject(std::size_t index);
  void SelectStockObject(unsigned stock);
  void DeleteObject(std::size_t index);

  // Device context.
  void SetMapMode(unsigned mode);
  void SetWindowOrg(PointF p) { state_.windowOrg = p, state_.windowSet = true; }
  void SetWindowExt(PointF e);
  void SetViewportOrg(PointF p) { state_.viewportOrg = p, state_.viewportSet = true; }
  void SetViewportExt(PointF e);
  PointF WindowOrg() const { return state_.windowOrg; }
  PointF ViewportOrg() const { return state_.viewportOrg; }
  PointF WindowExt() const { return state_.windowExt; }
  PointF ViewportExt() const { return state_.viewportExt; }
  // The placeable-metafile default: window and viewport both the picture's box until the
  // file sets them, so logical units are the box's units.
  void SetDefaultBox(PointF org, PointF ext);
  void SetWorldTransform(const Matrix& m) { state_.world = m; }
  void ModifyWorldTransform(const Matrix& m, unsigned mode);
  void SetTextColor(TColor c) { state_.textColor = c; }
  void SetBkColor(TColor c) { state_.bkColor = c; }
  void SetBkMode(unsigned mode) { state_.bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE; }
  void SetTextAlign(Cardinal align) { state_.textAlign = align; }
  void SetPolyFillMode(unsigned mode) { state_.windingFill = mode == WINDING; }
  // Arcs, chords and pies run counter-clockwise (1) or clockwise (2) on the device.
  void SetArcDirection(unsigned direction) { state_.clockwise = direction == 2; }
  // Halftone blends a stretched bitmap's pixels; every other mode keeps them square.
  void SetStretchBltMode(unsigned mode) { state_.smoothStretch = mode == HALFTONE; }
  Byte FontCharset() const { return state_.font.charset; }
  // False when the saved states are nested as deep as they may be.
  [[nodiscard]] bool SaveDC();
  void RestoreDC(int which);

  // Drawing, in logical units.
  void MoveTo(PointF p);
  void LineTo(PointF p);
  void Polyline(const std::vector<PointF>& points, bool fromCurrent = false);
  void Polygons(const std::vector<std::vector<PointF>>& rings);
  void Polylines(const std::vector<std::vector<PointF>>& lines);
  void Beziers(const std::vector<PointF>& points, bool fromCurrent);
  void Rectangle(PointF a, PointF b);
  void RoundRect(PointF a, PointF b, PointF corner);
  void Ellipse(PointF a, PointF b);
  void Arc(ArcKind kind, PointF a, PointF b, PointF start, PointF end);
  // An arc joined by a line from the current position, which moves to the arc's end.
  void ArcTo(PointF a, PointF b, PointF start, PointF end);
  // The same for a circle's arc from startDegrees sweeping sweepDegrees counter-clockwise
  // (clockwise when negative), whatever the arc direction.
  void AngleArc(PointF centre, double radius, double startDegrees, double sweepDegrees);
  void SetPixel(PointF p, TColor color);
  // options: the system's ETO_ flags, ETO_GLYPH_INDEX making the units glyph numbers;
  // rect is in logical units; dx one per UTF-16 unit or empty.
  void TextOut(PointF reference, const String& text, Cardinal options, const std::optional<std::pair<PointF, PointF>>& rect,
               const std::vector<double>& dx);
  // A bitmap (or, without one, the brush or a colour by raster operation) into a logical
  // rectangle; source is the part of the bitmap in its own pixels.
  void Blit(PointF a, PointF b, const TBitmap* bitmap, TRect source, Cardinal rasterOperation);
  void FillRect(PointF a, PointF b, const LogBrush& brush);
  void Clip(ClipOp op, PointF a, PointF b);
  // The same with the rectangle in device units, as regions give it.
  void ClipDevice(ClipOp op, PointF a, PointF b);
  // Combines the clip with a region given as rectangles in device (or logical) units; a
  // copied or joined region stays inside the frame.
  void ClipRegion(RegionOp op, const std::vector<std::pair<PointF, PointF>>& rects, bool deviceUnits = true);
  // The old format's clip region: the region object in the slot becomes the clip; a slot
  // without a region drops the clip.
  void SelectClipRegion(std::size_t index);
  // Replaces the clip by a rectangle (logical units) or, for nullopt, by none at all.
  void SelectClip(const std::optional<std::pair<PointF, PointF>>& rect, bool deviceUnits);

  // Paths.
  void BeginPath();
  void EndPath() { state_.inPath = false; }
  void CloseFigure();
  void AbortPath();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath();

 private:
  struct Figure {
    std::vector<PointF> points;  // device units
    bool closed = false;
  };
  struct State {
    MapMode mapMode = MapMode::Text;
    PointF windowOrg, viewportOrg, windowExt{1, 1}, viewportExt{1, 1};
    bool windowSet = false, viewportSet = false;
    Matrix world;
    LogPen pen{0, 0, clBlack};
    LogBrush brush{0, clWhite, 0, nullptr};
    LogFont font;
    std::optional<std::size_t> selectedPen, selectedBrush, selectedFont;
    TColor textColor = clBlack, bkColor = clWhite;
    Integer bkMode = OPAQUE;
    Cardinal textAlign = 0;
    bool windingFill = false;
    bool clockwise = false;
    bool smoothStretch = false;
    PointF position;  // logical
    bool inPath = false;
  };

  Matrix logicalToDevice() const;
  Matrix logicalToCanvas() const { return logicalToDevice().then(toCanvas_); }
  TPoint canvasPoint(PointF logical) const;
  TPoint deviceToCanvasPoint(PointF device) const;
  std::vector<TPoint> canvasPoints(const std::vector<PointF>& logical) const;
  TRect canvasRect(PointF a, PointF b) const;
  double lineScale() const;
  void applyPen();
  void applyBrush(const LogBrush& brush);
  void applyFont();
  void strokeFigures(const std::vector<Figure>& figures);
  void fillFigures(const std::vector<Figure>& figures, const LogBrush& brush);
  // Adds logical points to the path as one figure instead of drawing them.
  void addToPath(const std::vector<PointF>& logical, bool closed, bool continues);
  std::vector<PointF> ellipsePoints(PointF a, PointF b) const;
  // The points of an arc from the ray through start to the ray through end in the arc
  // direction.
  std::vector<PointF> arcPoints(PointF a, PointF b, PointF start, PointF end) const;
  // A polygon filled by the fill mode.
  void fillPolygon(const std::vector<TPoint>& points);
  void drawShape(const std::vector<PointF>& outline);

  TCanvas& canvas_;
  Matrix toCanvas_;
  double devicePixelsPerMm_;
  State state_;
  std::vector<State> saved_;
  std::vector<std::optional<GdiObject>> objects_;
  std::vector<Figure> path_;
  TRect frame_;
};

// Decodes the text bytes of the old format's and the 8-bit records in the code page of
// a font's character set.
String TextOfCharset(std::string_view bytes, Byte charset);
// The text of an 8-bit record: its bytes are glyph numbers with ETO_GLYPH_INDEX among the
// options, else characters of the font's character set.
String TextOfRecord(std::string_view bytes, Cardinal options, Byte charset);

}  // namespace velmora::graphics::detail
