/*
 * Draws, hit-tests and loads the visible report objects: lines, closed shapes and pictures. A Draw
 * call first runs BeginDraw with the scale and offset, and the helpers behind it (arrow heads,
 * outline, clip, corner size) then read the canvas, scale and device rectangle from members, so
 * they depend on that order. Pictures add a second path: GetData fetches a file or BLOB,
 * LoadPictureFromStream picks a decoder, and the picture's change event resizes the view and marks
 * it for Diff, which hands it to the preview pages.
 */
#include "report/core/frxClassShapes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

namespace {

using detail::attribute;
using detail::colorType;
using detail::cursorType;
using detail::rnd;

// The frame styles that have a pen style of the same number; the others draw solid.
TPenStyle penStyleOf(TfrxFrameStyle style) {
  // The cast relies on both enums having the same numbers up to fsDashDotDot; a value inserted
  // earlier in just one of them would shift the styles after it.
  return style <= fsDashDotDot ? static_cast<TPenStyle>(style) : psSolid;
}

}  // namespace

// --- Lines ------------------------------------------------------------------------------

TfrxCustomLineView::TfrxCustomLineView(TComponent* owner) : TfrxStretcheable(owner) {
  ExcludeStyle(csDefaultDiff);
  // A straight line is drawn as one side of its frame. Draw later switches between the top and
  // left side as the bounds demand.
  Frame()->SetTyp({ftTop});
}

void TfrxCustomLineView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxCustomLineView, Color).Type(colorType()).Default(clNone);
  VELMORA_PROPERTY(table, TfrxView, TagStr);
}

void TfrxLineView::DefinePublished(TPublishedTable& table) {
  // These defaults repeat the field initialisers in the header, such as 20 for the arrow length
  // and 5 for its width. Change both together, or a property left out because it equals its
  // default would come back with another value.
  VELMORA_PROPERTY(table, TfrxCustomLineView, ArrowEnd).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomLineView, ArrowLength).Default(20);
  VELMORA_PROPERTY(table, TfrxCustomLineView, ArrowSolid).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomLineView, ArrowStart).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomLineView, ArrowWidth).Default(5);
  VELMORA_PROPERTY(table, TfrxView, Frame);
  VELMORA_PROPERTY(table, TfrxCustomLineView, Diagonal).Default(false);
}

String TfrxLineView::GetDescription() { return GetResources().Get(u"obLine"); }

void TfrxCustomLineView::DesignCreate(Integer flags) {
  TfrxStretcheable::DesignCreate(flags);
  // Any nonzero flag makes the line diagonal, so the arrow variants are diagonal too: 4 gives a
  // diagonal with both heads.
  FDiagonal = flags != 0;
  FArrowEnd = flags == 2 || flags == 4;
  FArrowStart = flags == 3 || flags == 4;
}

void TfrxCustomLineView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                              Extended offsetY) {
  if (!FDiagonal) {
    if (Width() <= Height()) {
      SetWidth(0);
      Frame()->SetTyp({ftLeft});
    } else {
      SetHeight(0);
      Frame()->SetTyp({ftTop});
    }
  }
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  if (!FDiagonal) {
    DrawFrame();
  } else if (Frame()->Color() != clNone && Frame()->Width() != 0) {
    canvas.Brush().SetColor(FColor);
    canvas.Brush().SetStyle(FColor == clNone ? bsClear : bsSolid);
    canvas.Pen().SetColor(Frame()->Color());
    // The pen stays at width 1 because the thickness goes to DrawThickLine as an argument of its
    // own.
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(penStyleOf(Frame()->Style()));
    canvas.Pen().SetEndCap(pecSquare);
    DrawThickLine(FX, FY, FX1, FY1, FFrameWidth);
  }
  // The first point passed is the tip, so swapping the two ends gives the head for the other end.
  if (FArrowStart) DrawArrow(FX, FY, FX1, FY1);
  if (FArrowEnd) DrawArrow(FX1, FY1, FX, FY);
}

// Steps back from the tip along the line by the arrow length to find the base, then sets one wing
// on each side of it, at right angles to the line. Both measures scale by FScaleX alone, so a head
// keeps its proportions when the two scales differ.
void TfrxCustomLineView::DrawArrow(Integer x0, Integer y0, Integer x1, Integer y1) {
  const Extended length = FArrowLength * FScaleX, wing = FArrowWidth * FScaleX;
  Extended baseX, baseY;
  TPoint wing1, wing2;
  // Ends at most 8 device units apart horizontally are treated as vertical. This keeps the slope
  // below from dividing by zero or growing very steep.
  if (std::abs(x0 - x1) <= 8) {
    baseX = x0;
    baseY = y1 > y0 - length ? y0 + length : y0 - length;
    wing1 = TPoint{rnd(baseX - wing), rnd(baseY)};
    wing2 = TPoint{rnd(baseX + wing), rnd(baseY)};
  } else {
    // Example with length 20: tip (0, 0) and other end (30, 40) give k = 4/3 and a root of 5/3, so
    // dx is 12 and the base is (12, 16), which is 20 away from the tip.
    const Extended k = Extended(y0 - y1) / (x0 - x1);
    // The point of the line at distance length from the tip, on the side of the other end.
    const Extended dx = length / std::sqrt(1 + k * k);
    baseX = x0 + dx;
    // dx carries no sign, so the right side is tried first. With the tip at x 100, the other end
    // at 40 and dx 12, 112 lies outside 40..100 and the base moves to 88.
    if (baseX < std::min(x0, x1) || baseX > std::max(x0, x1)) baseX = x0 - dx;
    baseY = y0 + k * (baseX - x0);
    if (y0 == y1) {
      wing1 = TPoint{rnd(baseX), rnd(baseY - wing)};
      wing2 = TPoint{rnd(baseX), rnd(baseY + wing)};
    } else {
      // The wing offset is the line's direction turned by a right angle. For base (12, 16), slope
      // 4/3 and wing 5, sine 0.8 and cosine 0.6 give the wings (16, 13) and (8, 19).
      const Extended theta = std::atan(k);
      wing1 = TPoint{rnd(baseX + wing * std::sin(theta)), rnd(baseY - wing * std::cos(theta))};
      wing2 = TPoint{rnd(baseX - wing * std::sin(theta)), rnd(baseY + wing * std::cos(theta))};
    }
  }
  const TPoint tip{x0, y0};
  TCanvas& canvas = *FCanvas;
  canvas.Pen().SetColor(Frame()->Color());
  // The head is drawn solid even when the line itself is dashed; a dash pattern would break up its
  // short edges.
  canvas.Pen().SetStyle(psSolid);
  if (FArrowSolid) {
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Frame()->Color());
    canvas.Polygon({tip, wing1, wing2});
  } else {
    // An open head is two strokes meeting at the tip, with no base edge, and is as thick as the
    // scaled frame. The solid head gets its size from the filled polygon and needs only a thin
    // pen.
    canvas.Pen().SetWidth(rnd(Frame()->Width() * FScaleX));
    canvas.Polyline({wing1, tip, wing2});
  }
}

std::unique_ptr<TMetafile> TfrxCustomLineView::GetVectorGraphic(bool drawFill) {
  // The original bounds are kept because the setters below overwrite them. Left 100 with width -30
  // becomes left 70 with width 30 for the recording.
  const Extended left = Left(), top = Top(), width = Width(), height = Height();
  if (width < 0) SetLeft(left + width), SetWidth(-width);
  if (height < 0) SetTop(top + height), SetHeight(-height);
  std::unique_ptr<TMetafile> result;
  try {
    result = TfrxStretcheable::GetVectorGraphic(drawFill);
  } catch (...) {
    // Recording may throw, and the view must not be left with the normalised bounds, so they are
    // put back before the exception travels on.
    SetBounds(left, top, width, height);
    throw;
  }
  SetBounds(left, top, width, height);
  return result;
}

bool TfrxCustomLineView::IsContain(Extended x, Extended y) {
  if (TfrxStretcheable::IsContain(x, y)) return true;
  // Straight lines have been answered by the inherited test. Past this point width and height are
  // both nonzero, so the division below has a nonzero divisor.
  if (!FDiagonal || Width() == 0 || Height() == 0) return false;
  const Extended x0 = AbsLeft(), y0 = AbsTop(), x1 = x0 + Width(), y1 = y0 + Height();
  // The distance below is measured to an endless line. Without this box, grown by the same 5
  // units, points far beyond either end would count as hits.
  if (x < std::min(x0, x1) - 5 || x > std::max(x0, x1) + 5 || y < std::min(y0, y1) - 5 || y > std::max(y0, y1) + 5) {
    return false;
  }
  // Distance from the point to the line through both ends. For a line from (0, 0) to (30, 40) and
  // the point (10, 5) it is |400 - 150| / 50 = 5, which is just still a hit.
  const Extended distance = std::fabs((y1 - y0) * x - (x1 - x0) * y + x1 * y0 - y1 * x0) / std::hypot(x1 - x0, y1 - y0);
  return distance <= 5;
}

bool TfrxCustomLineView::IsInRect(const TfrxRect& rect) {
  if (FDiagonal && Width() != 0 && Height() != 0) {
    const Extended x0 = AbsLeft(), y0 = AbsTop(), x1 = x0 + Width(), y1 = y0 + Height();
    // The sign of the cross product tells on which side of the line a point lies; a point exactly
    // on it counts with the negative side. For a line from (0, 0) to (100, 100), the rectangle
    // 50..60 by 0..10 has its four corners on one side and is rejected, although it lies inside
    // the line's bounds.
    const auto side = [&](Extended x, Extended y) { return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) > 0; };
    const bool first = side(rect.Left, rect.Top);
    if (side(rect.Right, rect.Top) == first && side(rect.Left, rect.Bottom) == first &&
        side(rect.Right, rect.Bottom) == first) {
      return false;
    }
  }
  // Corners on both sides prove only that the endless line crosses the rectangle, so the inherited
  // test on the view itself still has to agree.
  return TfrxStretcheable::IsInRect(rect);
}

// --- Shapes -----------------------------------------------------------------------------

TfrxShapeView::TfrxShapeView(TComponent* owner) : TfrxView(owner) { ExcludeStyle(csDefaultDiff); }

void TfrxShapeView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxView, Color).Type(colorType()).Stored(false);
  VELMORA_PROPERTY(table, TfrxView, Cursor).Type(cursorType()).Default(0);
  VELMORA_PROPERTY(table, TfrxShapeView, Curve).Default(0);
  VELMORA_PROPERTY(table, TfrxView, FillType).Default(ftBrush);
  VELMORA_PROPERTY(table, TfrxView, Fill);
  VELMORA_PROPERTY(table, TfrxView, Frame);
  VELMORA_PROPERTY(table, TfrxShapeView, Shape).Default(skRectangle);
  VELMORA_PROPERTY(table, TfrxView, TagStr);
  VELMORA_PROPERTY(table, TfrxView, URL).Stored(false);
}

void TfrxShapeView::DesignCreate(Integer flags) {
  TfrxView::DesignCreate(flags);
  // The number is cast without a check, so it must be a position in TfrxShapeKind, from 0 for
  // skRectangle to 6 for skDiagonal2.
  FShape = static_cast<TfrxShapeKind>(flags);
}

String TfrxShapeView::GetDescription() { return GetResources().Get(u"obShape"); }

// The kind is written only when it differs from a source that is a shape as well. It goes out as
// its number, so reordering TfrxShapeKind would change the meaning of records already written.
String TfrxShapeView::Diff(TfrxComponent* component) {
  String s = TfrxView::Diff(component);
  auto* source = dynamic_cast<TfrxShapeView*>(component);
  if (source != nullptr && FShape != source->FShape) attribute(s, u"Shape", IntToStr(static_cast<Integer>(FShape)));
  return s;
}

// Curve 0 means a quarter of the shorter side: a device rectangle of 200 by 80 gets corners of 20.
// Other values count in steps of 10 units at scale 1, so curve 2 gives 20 there and 40 at scale 2.
Integer TfrxShapeView::CornerSize() const {
  return FCurve == 0 ? std::min(FDX, FDY) / 4 : rnd(FCurve * FScaleX * 10);
}

void TfrxShapeView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  // BeginDraw belongs to each pass, because the second pass of a double frame runs with other
  // bounds and needs fresh device coordinates.
  const auto drawOnce = [&] {
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    drawShape();
  };
  if (Frame()->Style() != fsDouble) return drawOnce();
  // The style and bounds are changed on the view itself for the two passes and put back at the
  // end.
  Frame()->SetStyle(fsSolid);
  const Extended left = Left(), top = Top(), width = Width(), height = Height();
  const Extended w = Frame()->Width();
  drawOnce();
  // The inset grows with the frame width w. A rectangle of 100 by 50 with w = 2 is drawn again 4
  // further in on each side, at 92 by 42. The triangle moves in 4w at the top and sides but 2w at
  // the base, and a diagonal is shifted right by 2w instead of shrunk, which gives two parallel
  // lines.
  switch (FShape) {
    case skTriangle: SetBounds(left + 4 * w, top + 4 * w, width - 8 * w, height - 6 * w); break;
    case skDiamond: SetBounds(left + 3 * w, top + 3 * w, width - 6 * w, height - 6 * w); break;
    case skDiagonal1:
    case skDiagonal2: SetBounds(left + 2 * w, top, width, height); break;
    default: SetBounds(left + 2 * w, top + 2 * w, width - 4 * w, height - 4 * w); break;
  }
  drawOnce();
  Frame()->SetStyle(fsDouble);
  SetBounds(left, top, width, height);
}

// Sets up the pen, then paints in one of two ways: a plain solid brush fills and outlines in one
// go, while a hatch or gradient first gets a base coat of Color and is painted over it.
void TfrxShapeView::drawShape() {
  TCanvas& canvas = *FCanvas;
  const TColor frameColor = Frame()->Color();
  canvas.Pen().SetColor(frameColor);
  canvas.Pen().SetWidth(FFrameWidth);
  canvas.Pen().SetStyle(frameColor == clNone ? psClear : penStyleOf(Frame()->Style()));
  canvas.Pen().SetEndCap(pecSquare);
  canvas.SetBkMode(graphics::OPAQUE);
  // The diagonals enclose no area, so there is nothing a background could be clipped to.
  const bool gradientInside = FShape != skDiagonal1 && FShape != skDiagonal2 && FillType() != ftBrush;
  const auto paint = [&] {
    if (gradientInside) {
      // The clip is dropped again before the outline is drawn; otherwise the outer half of a thick
      // pen would be cut off along the edge.
      const Integer saved = canvas.SaveDC();
      clipToOutline();
      DrawBackground();
      canvas.Brush().SetStyle(bsClear);
      canvas.RestoreDC(saved);
    }
    drawOutline();
  };
  if (FillType() == ftBrush && BrushStyle() == bsSolid) {
    canvas.Brush().SetColor(Color());
    canvas.Brush().SetStyle(Color() == clNone ? bsClear : bsSolid);
    return paint();
  }
  // The base coat is drawn without a pen so that the border is drawn once, by paint below; the
  // saved pen style is put back for it.
  if (Color() != clNone) {
    canvas.Brush().SetColor(Color());
    canvas.Brush().SetStyle(bsSolid);
    const TPenStyle pen = canvas.Pen().Style();
    canvas.Pen().SetStyle(psClear);
    drawOutline();
    canvas.Pen().SetStyle(pen);
  }
  // A hatch takes the frame's colour. The transparent background mode lets the base coat show
  // between the hatch lines, which the opaque mode set above would fill in.
  canvas.Brush().SetColor(frameColor);
  canvas.Brush().SetStyle(BrushStyle());
  canvas.SetBkMode(graphics::TRANSPARENT);
  paint();
}

// The geometry repeats that of drawOutline for each closed kind. Change the two together, or the
// background will spill over the border or leave a gap inside it. The diagonals set no clip.
void TfrxShapeView::clipToOutline() {
  TCanvas& canvas = *FCanvas;
  switch (FShape) {
    case skRectangle: canvas.IntersectClipRect(TRect{FX, FY, FX1 + 1, FY1 + 1}); break;
    case skRoundRectangle: canvas.IntersectClipRoundRect(TRect{FX, FY, FX1 + 1, FY1 + 1}, CornerSize(), CornerSize()); break;
    case skEllipse: canvas.IntersectClipEllipse(TRect{FX, FY, FX1 + 1, FY1 + 1}); break;
    case skTriangle: canvas.IntersectClipPolygon({{FX1, FY1}, {FX, FY1}, {FX + FDX / 2, FY}}); break;
    case skDiamond:
      canvas.IntersectClipPolygon({{FX + FDX / 2, FY}, {FX1, FY + FDY / 2}, {FX + FDX / 2, FY1}, {FX, FY + FDY / 2}});
      break;
    default: break;
  }
}

// The rectangle, rounded rectangle and ellipse calls leave out their right and bottom edges, so 1
// is added to reach FX1 and FY1. Polygons take their corner points as they are. skDiagonal1 rises
// from the bottom left, skDiagonal2 falls from the top left.
void TfrxShapeView::drawOutline() {
  TCanvas& canvas = *FCanvas;
  switch (FShape) {
    case skRectangle: canvas.Rectangle(FX, FY, FX1 + 1, FY1 + 1); break;
    case skRoundRectangle: canvas.RoundRect(FX, FY, FX1 + 1, FY1 + 1, CornerSize(), CornerSize()); break;
    case skEllipse: canvas.Ellipse(FX, FY, FX1 + 1, FY1 + 1); break;
    case skTriangle: canvas.Polygon({{FX1, FY1}, {FX, FY1}, {FX + FDX / 2, FY}, {FX1, FY1}}); break;
    case skDiamond:
      canvas.Polygon({{FX + FDX / 2, FY}, {FX1, FY + FDY / 2}, {FX + FDX / 2, FY1}, {FX, FY + FDY / 2}});
      break;
    case skDiagonal1: DrawThickLine(FX, FY1, FX1, FY, FFrameWidth); break;
    case skDiagonal2: DrawThickLine(FX, FY, FX1, FY1, FFrameWidth); break;
  }
}

// --- Pictures ---------------------------------------------------------------------------

TfrxPictureView::TfrxPictureView(TComponent* owner) : TfrxView(owner), FPicture(std::make_unique<TPicture>()) {
  ExcludeStyle(csDefaultDiff);
  // The handler captures this view, so it must not outlive it; the destructor detaches it.
  FPicture->OnChange = [this](TObject*) { pictureChanged(); };
}

// FPicture is released after this body has run. With the handler detached, nothing the picture
// does while being freed can call back into a view that is already being destroyed.
TfrxPictureView::~TfrxPictureView() { FPicture->OnChange = nullptr; }

void TfrxPictureView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxView, Cursor).Type(cursorType()).Default(0);
  VELMORA_PROPERTY(table, TfrxPictureView, AutoSize).Default(false);
  VELMORA_PROPERTY(table, TfrxPictureView, Center).Default(false);
  VELMORA_PROPERTY(table, TfrxView, DataField);
  VELMORA_PROPERTY(table, TfrxView, DataSet);
  VELMORA_PROPERTY(table, TfrxView, DataSetName);
  VELMORA_PROPERTY(table, TfrxView, Frame);
  VELMORA_PROPERTY(table, TfrxView, FillType).Default(ftBrush);
  VELMORA_PROPERTY(table, TfrxView, Fill);
  VELMORA_PROPERTY(table, TfrxPictureView, FileLink);
  // ImageIndex and Picture are stored depending on a flag each. A new view stores its picture and
  // not the index.
  VELMORA_PROPERTY(table, TfrxPictureView, ImageIndex).Stored(&TfrxPictureView::IsImageIndexStored);
  VELMORA_PROPERTY(table, TfrxPictureView, KeepAspectRatio).Default(true);
  VELMORA_PROPERTY(table, TfrxPictureView, Picture).Stored(&TfrxPictureView::IsPictureStored);
  VELMORA_PROPERTY(table, TfrxPictureView, Stretched).Default(true);
  VELMORA_PROPERTY(table, TfrxView, TagStr);
  VELMORA_PROPERTY(table, TfrxView, URL).Stored(false);
  VELMORA_PROPERTY(table, TfrxPictureView, HightQuality).NoDefault();
  VELMORA_PROPERTY(table, TfrxPictureView, Transparent).NoDefault();
  VELMORA_PROPERTY(table, TfrxPictureView, TransparentColor).Type(colorType()).NoDefault();
}

String TfrxPictureView::GetDescription() { return GetResources().Get(u"obPicture"); }

// Without a graphic only the flag is kept; pictureChanged calls this again once a picture arrives.
// Switching it off leaves the current size in place.
void TfrxPictureView::SetAutoSize(bool value) {
  FAutoSize = value;
  if (FAutoSize && FPicture->Graphic() != nullptr) {
    SetWidth(FPicture->Width());
    SetHeight(FPicture->Height());
  }
}

// Runs on each change event of FPicture: an auto-sized view takes the new graphic's size, and the
// flag tells Diff to store the picture anew.
void TfrxPictureView::pictureChanged() {
  SetAutoSize(FAutoSize);
  FPictureChanged = true;
}

bool TfrxPictureView::IsEMFExportable() {
  return AllowVectorExport() && dynamic_cast<TMetafile*>(FPicture->Graphic()) != nullptr;
}

String TfrxPictureView::Diff(TfrxComponent* component) {
  // Prepared pages keep each picture once; a record carries only its number.
  if (FPictureChanged) {
    // This comes before the attributes are built, so that the record carries the index as it
    // stands after storing. Without a report or preview pages the flag stays set and the next Diff
    // tries again.
    TfrxReport* report = Report();
    if (report != nullptr && report->PreviewPages() != nullptr) {
      report->PreviewPages()->AddPicture(this);
      FPictureChanged = false;
    }
  }
  String s = TfrxView::Diff(component);
  // The index is written even when it is 0, unlike the two transparency attributes, which appear
  // only off their defaults.
  attribute(s, u"ImageIndex", IntToStr(FImageIndex));
  if (FTransparent) attribute(s, u"Transparent", u"1");
  if (FTransparentColor != clWhite) attribute(s, u"TransparentColor", IntToStr(FTransparentColor));
  return s;
}

void TfrxPictureView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  if (!DrawAsMask()) DrawBackground();
  TGraphic* graphic = FPicture->Graphic();
  if (graphic != nullptr && !graphic->Empty()) {
    const Integer pw = graphic->Width(), ph = graphic->Height();
    const bool transparent = FTransparent && FTransparentColor != clNone;
    TRect target{FX, FY, FX1, FY1};
    if (FStretched) {
      if (FKeepAspectRatio) {
        // The smaller factor wins, so the picture fits both ways. A 200 by 100 picture in a 100 by
        // 100 box has factors 0.5 and 1: it takes the full width and a height of 50, and centring
        // then moves it down by 25.
        const Extended kx = Extended(FDX) / pw, ky = Extended(FDY) / ph;
        if (kx < ky) target.Bottom = target.Top + rnd(ph * kx);
        else target.Right = target.Left + rnd(pw * ky);
        if (FCenter) {
          const Integer dx = (FX1 - target.Right) / 2, dy = (FY1 - target.Bottom) / 2;
          target = TRect{target.Left + dx, target.Top + dy, target.Right + dx, target.Bottom + dy};
        }
      }
      DrawGraphicScaled(canvas, target, *graphic, FTransparentColor, transparent, FHightQuality, IsPrinting());
    } else {
      // At its natural size a picture may be larger than the view, so it is clipped to it. The
      // saved state is restored afterwards, which lifts the clip before the frame is drawn.
      const Integer saved = canvas.SaveDC();
      canvas.IntersectClipRect(TRect{FX, FY, FX1, FY1});
      const Integer width = rnd(FScaleX * pw), height = rnd(FScaleY * ph);
      if (FCenter) {
        // The offset turns negative for a picture that is too large: 300 wide in a view of 200
        // starts 50 to the left, so both sides are cropped equally.
        target.Left += (FDX - width) / 2;
        target.Top += (FDY - height) / 2;
      }
      target.Right = target.Left + width;
      target.Bottom = target.Top + height;
      DrawGraphicScaled(canvas, target, *graphic, FTransparentColor, transparent, FHightQuality, IsPrinting());
      canvas.RestoreDC(saved);
    }
  } else if (IsDesigning()) {
    drawPlaceholder(canvas, FX + 1, FY + 2);
  }
  // Drawn last so that the frame lies on top of the picture's edges.
  DrawFrame();
  DrawDesignMarks();
}

void TfrxPictureView::drawPlaceholder(TCanvas& canvas, Integer x, Integer y) {
  // A 16-pixel picture frame with a hill in it, so an empty picture shows where it is.
  constexpr Integer kSize = 16;
  // The pen and brush still hold whatever was drawn before, so each property the drawing relies on
  // is set here.
  canvas.Pen().SetMode(pmCopy);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetColor(kPlaceholderFrameColor);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWhite);
  canvas.Rectangle(x, y, x + kSize, y + kSize);
  canvas.Pen().SetColor(kPlaceholderHillColor);
  canvas.Polyline({{x + 2, y + kSize - 3}, {x + 6, y + 7}, {x + 9, y + 10}, {x + 11, y + 8}, {x + kSize - 3, y + kSize - 3}});
}

// Skips the optional header, peeks at the first bytes to choose a graphic class, then rewinds and
// lets that class decode from the first byte, signature included.
HRESULT TfrxPictureView::LoadPictureFromStream(TStream& stream, bool resetStreamPos) {
  const Int64 start = resetStreamPos ? 0 : stream.Position();
  stream.SetPosition(start);
  const Int64 size = stream.Size();
  Int64 position = start;
  // An optional header: 16-bit 1, 16-bit $0100, then the 32-bit length of what follows.
  if (size - start >= 8) {
    std::array<std::uint8_t, 8> header{};
    stream.ReadBuffer(header.data(), 8);
    const std::uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | std::uint32_t(header[7]) << 24;
    // The bytes must match and the little-endian length must agree with the stream: 1008 bytes
    // read from position 0 need a length of 1000. Otherwise the 8 bytes are taken as part of the
    // image itself.
    if (header[0] == 1 && header[1] == 0 && header[2] == 0 && header[3] == 1 && Int64(length) == size - 8) {
      position = start + 8;
    }
  }
  stream.SetPosition(position);
  // The buffer is zero-filled and may be filled only in part by short data. Each test below
  // therefore asks has() first, so that the padding is not mistaken for data.
  std::array<std::uint8_t, 108> head{};
  const Int64 available = std::min<Int64>(size - position, Int64(head.size()));
  if (available > 0) stream.ReadBuffer(head.data(), static_cast<Integer>(available));
  stream.SetPosition(position);
  const auto has = [&](Int64 needed) { return available >= needed; };
  const auto at = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    return std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  std::unique_ptr<TGraphic> graphic;
  if (has(14) && at(0, {'B', 'M'})) graphic = std::make_unique<TBitmap>();
  else if (has(2) && at(0, {0xFF, 0xD8})) graphic = std::make_unique<TJPEGImage>();
  else if (has(8) && at(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) graphic = std::make_unique<TPngImage>();
  else if ((has(22) && at(0, {0xD7, 0xCD, 0xC6, 0x9A})) || (has(108) && at(40, {' ', 'E', 'M', 'F'}))) {
    graphic = std::make_unique<TMetafile>();
  } else if (has(6) && head[3] == 0 && head[2] <= 1) {
    // The loosest test, which looks at just two bytes, so it stands last; placed earlier it could
    // claim data that one of the exact signatures identifies.
    graphic = std::make_unique<TIcon>();
  }
  if (graphic != nullptr) {
    try {
      graphic->LoadFromStream(stream);
      // The local pointer keeps ownership and frees its graphic on return, so nothing may hold on
      // to this pointer after the call.
      FPicture->SetGraphic(graphic.get());
      // A PNG reports the change explicitly. Should the change event have fired as well, the
      // second run only repeats the same size and flag.
      if (dynamic_cast<TPngImage*>(graphic.get()) != nullptr) pictureChanged();
      return S_OK;
    } catch (const Exception&) {
      // A decoder's failure is bad data like any other.
    }
  }
  FPicture->SetGraphic(nullptr);
  return E_INVALIDARG;
}

// A file link takes precedence: once it is set, the data field is not looked at, even if the file
// is missing.
void TfrxPictureView::GetData() {
  TfrxView::GetData();
  if (!FFileLink.empty()) {
    // The expressions are expanded in a copy, so FFileLink keeps its brackets and can give another
    // file for the next record.
    String fileName = FFileLink;
    ExpandBracketExpressions(fileName);
    if (FileExists(fileName)) FPicture->LoadFromFile(fileName);
    else FPicture->SetGraphic(nullptr);
    return;
  }
  if (IsDataField() && DataSet()->IsBlobField(DataField())) {
    TMemoryStream stream;
    DataSet()->AssignBlobTo(DataField(), &stream);
    // Reading restarts at position 0, since writing the BLOB may have left the stream at its end.
    // The result is not checked here: unreadable bytes or an empty BLOB leave the view with a
    // cleared picture.
    LoadPictureFromStream(stream, true);
  }
}

}  // namespace velmora::report
