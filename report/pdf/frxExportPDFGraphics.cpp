// Views as PDF path operators: fills, frames, lines with arrow heads, shapes and the page
// background. Everything here is vector; points are report pixels until ToPdfX/ToPdfY.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "platform/rtl/Streams.h"
#include "report/core/frxChBox.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report {

using rtl::AnsiString;
using namespace graphics;

namespace {

// Left, top, shadow-less width and height, right and bottom of a view, report pixels.
struct TViewBounds {
  Extended L, T, W, H, R, B;
};

TViewBounds GetViewBounds(TfrxView* view) {
  // The shadow is taken off the right and bottom only: a view at left 10 with width 100 and shadow
  // 4 gets W = 96 and R = 106.
  const Extended shadow = view->ShadowSize();
  TViewBounds b{view->AbsLeft(), view->AbsTop(), view->Width() - shadow, view->Height() - shadow, 0, 0};
  b.R = b.L + b.W;
  b.B = b.T + b.H;
  return b;
}

// Returns the complete dash operator, with lengths that grow with the line: w = 2 gives a long
// part of 12 and a short one of 4. Solid, double and very thin lines get the empty array, which
// also cancels a pattern left by an earlier line; a dash array of zeros would not be valid PDF.
AnsiString DashPattern(TfrxFrameStyle style, Extended w) {
  if (w < 0.01L) return "[] 0 d";
  const AnsiString D = PdfFixed(6 * w) + " ";
  const AnsiString d = PdfFixed(2 * w) + " ";
  switch (style) {
    case fsDash: return "[" + D + "] 0 d";
    case fsDot: return "[" + d + D + "] 0 d";
    // The numbers alternate between drawn and skipped: long dash, long gap, dot, long gap. A
    // single number, as for fsDash, serves as both dash and gap.
    case fsDashDot: return "[" + D + D + d + D + "] 0 d";
    case fsDashDotDot: return "[" + D + D + d + D + d + D + "] 0 d";
    case fsSquare: return "[" + d + d + "] 0 d";
    default: return "[] 0 d";
  }
}

AnsiString fixedPair(Extended x, Extended y) { return PdfFixed(x) + " " + PdfFixed(y); }

bool IsShapeKind(TfrxView* view, std::initializer_list<TfrxShapeKind> kinds) {
  auto* shape = rtl::asClass<TfrxShapeView>(view);
  return shape != nullptr && std::find(kinds.begin(), kinds.end(), shape->Shape()) != kinds.end();
}

// The shapes that enclose an area, which a fill or hatch covers.
bool IsAreaShape(TfrxView* view) {
  return IsShapeKind(view, {skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond});
}

// TColor keeps red in the lowest byte, so 0x0000FF is pure red. A system colour has to pass
// through ColorToRGB before it is split, as ExportGradient does.
Byte red(TColor rgb) { return static_cast<Byte>(rgb & 0xFF); }
Byte green(TColor rgb) { return static_cast<Byte>((rgb >> 8) & 0xFF); }
Byte blue(TColor rgb) { return static_cast<Byte>((rgb >> 16) & 0xFF); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Rectangles and path primitives

TfrxRect TfrxPDFExport::GetObjectRect(TfrxView* view) const {
  // The result is in PDF points, where y grows upwards, so Top is the larger of the two y values.
  // The drawing code below counts on this when it moves a side outwards or takes Bottom - Top as a
  // negative height.
  const TViewBounds b = GetViewBounds(view);
  return TfrxRect{ToPdfX(b.L), ToPdfY(b.T), ToPdfX(b.R), ToPdfY(b.B)};
}

// Computes the rectangle around the frame lines (inward false) or within them (inward true), in
// PDF points. A side without a frame line stays on the view's edge.
TfrxRect TfrxPDFExport::GetFrameRect(TfrxView* view, bool inward) const {
  const TfrxFrame& frame = *view->Frame();
  auto extent = [&](TfrxFrameType side, const TfrxFrameLine& line) -> Extended {
    if (!frame.Typ().Contains(side)) return 0;
    const Extended w = line.Width();
    // For a line of width 2 the edge moves out by 1, or by 3.3 when the line is double. Inward the
    // same lines give -(1 + 1) = -2 and -(1 + 3.3) = -4.3, which moves the edge into the view.
    Extended e = line.Style() == fsDouble ? 1.5L * w + 0.3L : w / 2;
    if (inward) e = -(w / 2 + e);
    return e;
  };
  // The shadow lies to the right and below, so just those two edges are drawn in by its width.
  const Extended s = frame.DropShadow() ? frame.ShadowWidth() : 0;
  return TfrxRect{ToPdfX(view->AbsLeft() - extent(ftLeft, *frame.LeftLine())),
                  ToPdfY(view->AbsTop() - extent(ftTop, *frame.TopLine())),
                  ToPdfX(view->AbsLeft() + view->Width() + extent(ftRight, *frame.RightLine()) - s),
                  ToPdfY(view->AbsTop() + view->Height() + extent(ftBottom, *frame.BottomLine()) - s)};
}

// Makes the view the current one for the methods that use objectLeft_, objectTop_ and rectTexts. A
// changed rectangle only marks its texts as stale; they are formatted when rectTexts is next asked
// for them, so views that don't need them cost nothing.
void TfrxPDFExport::setObjectRect(TfrxView* view) {
  const TViewBounds b = GetViewBounds(view);
  objectLeft_ = b.L;
  objectTop_ = b.T;
  const TfrxRect r{ToPdfX(b.L), ToPdfY(b.T), ToPdfX(b.R), ToPdfY(b.B)};
  // The texts made from the rectangle stay while it is the same.
  if (objectRectKnown_ && r.Left == objectRect_.Left && r.Top == objectRect_.Top && r.Right == objectRect_.Right &&
      r.Bottom == objectRect_.Bottom)
    return;
  objectRectKnown_ = true;
  objectRect_ = r;
  rectTextsMade_ = false;
}

// Valid for the view last given to setObjectRect. The returned reference is to a shared member, so
// its contents change once another rectangle has been set and its texts requested.
const TfrxPDFExport::TRectTexts& TfrxPDFExport::rectTexts() {
  if (rectTextsMade_) return rectTexts_;
  rectTextsMade_ = true;
  rectTexts_.Left = PdfFixed(objectRect_.Left);
  rectTexts_.Top = PdfFixed(objectRect_.Top);
  rectTexts_.Right = PdfFixed(objectRect_.Right);
  rectTexts_.Bottom = PdfFixed(objectRect_.Bottom);
  return rectTexts_;
}

// The path methods take report pixels and convert them here; a caller holding PDF points must
// write its operators directly, as the frame and arrow code does.
void TfrxPDFExport::PathMoveTo(Extended x, Extended y) { PdfWriteLn(OutStream.get(), PairToText(ToPdfX(x), ToPdfY(y)) + " m"); }

void TfrxPDFExport::PathLineTo(Extended x, Extended y) { PdfWriteLn(OutStream.get(), PairToText(ToPdfX(x), ToPdfY(y)) + " l"); }

void TfrxPDFExport::PathCurveTo(Extended x1, Extended y1, Extended x2, Extended y2, Extended x3, Extended y3) {
  PdfWriteLn(OutStream.get(), PairToText(ToPdfX(x1), ToPdfY(y1)) + " " + PairToText(ToPdfX(x2), ToPdfY(y2)) + " " +
                                  PairToText(ToPdfX(x3), ToPdfY(y3)) + " c");
}

// Report pixels become points by the factor 0.75: a width of 2 is written as 1.5. The setting
// lasts until the next width or until a Q restores an earlier state.
void TfrxPDFExport::SetLineWidth(Extended width) { PdfWriteLn(OutStream.get(), FloatToTrimmed(3, width * 0.75L) + " w"); }

void TfrxPDFExport::SetFillColor(TColor color) { PdfWriteLn(OutStream.get(), ColorToTrimmedRGB(color) + " rg"); }

void TfrxPDFExport::SetStrokeColor(TColor color) { PdfWriteLn(OutStream.get(), ColorToTrimmedRGB(color) + " RG"); }

void TfrxPDFExport::Stroke() { PdfWriteLn(OutStream.get(), "S"); }

// ---------------------------------------------------------------------------------------
// Dispatch

void TfrxPDFExport::ExportView(TfrxView* view) {
  // Must come before the branches, since ExportLine and ExportShape take their coordinates from
  // the texts of this rectangle. The first branch that fits wins, so the order of the tests
  // decides how a view is written.
  setObjectRect(view);
  AddViewLink(view);
  auto* memo = rtl::asClass<TfrxCustomMemoView>(view);
  if (memo != nullptr && !UsesHTMLTags(memo)) {
    ExportMemo(memo);
  } else if (auto* lineView = rtl::asClass<TfrxCustomLineView>(view)) {
    ExportLine(lineView);
  } else if (auto* shape = rtl::asClass<TfrxShapeView>(view)) {
    ExportShape(shape);
  } else if (auto* checkBox = rtl::asClass<TfrxCheckBoxView>(view)) {
    ExportCheckBox(checkBox);
  } else if (auto* picture = rtl::asClass<TfrxPictureView>(view); picture != nullptr && picture->IsEMFExportable()) {
    ExportMetafilePicture(picture);
  } else if (IsTransparentPNG(view)) {
    ExportTransparentPNG(static_cast<TfrxPictureView*>(view));
  } else if ((view->Name() != u"_pagebackground" || FBackground) && view->Width() != 0 && view->Height() != 0) {
    // Memos whose tags are in use come here too: they are written as images.
    ExportViaImage(view);
  }
}

// ---------------------------------------------------------------------------------------
// Fills

void TfrxPDFExport::AddShapePath(TfrxView* view) {
  // Adds the outline to the current path without painting it; the caller follows with f, S or W
  // and n. A view that is no shape is treated as a rectangle, so fills of other views can use the
  // same code.
  const TViewBounds b = GetViewBounds(view);
  auto* shape = rtl::asClass<TfrxShapeView>(view);
  const TfrxShapeKind kind = shape != nullptr ? shape->Shape() : skRectangle;
  switch (kind) {
    case skRoundRectangle: {
      // The corner radius is 3.74 pixels per unit of Curve, with 0 taken as 2: that gives r =
      // 7.48. The curve's control points lie at e = r / 2 from the corner. The path starts on the
      // bottom edge, runs right, up, left and down, and its last curve ends at the starting point.
      const Extended r = (shape->Curve() == 0 ? 2 : shape->Curve()) * 3.74L;
      const Extended e = r / 2;
      PathMoveTo(b.L + r, b.B);
      PathLineTo(b.R - r, b.B);
      PathCurveTo(b.R - e, b.B, b.R, b.B - e, b.R, b.B - r);
      PathLineTo(b.R, b.T + r);
      PathCurveTo(b.R, b.T + e, b.R - e, b.T, b.R - r, b.T);
      PathLineTo(b.L + r, b.T);
      PathCurveTo(b.L + e, b.T, b.L, b.T + e, b.L, b.T + r);
      PathLineTo(b.L, b.B - r);
      PathCurveTo(b.L, b.B - e, b.L + e, b.B, b.L + r, b.B);
      break;
    }
    case skEllipse: {
      const Extended rx = b.W / 2, ry = b.H / 2;
      // These are 1 + k and 1 - k for k = 0.5522847498, the usual factor for drawing a quarter
      // circle as one Bezier curve. They are measured from the left or top edge: with rx = 100 the
      // control points lie at 155.2 and 44.8, that is 55.2 either side of the centre. Four arcs
      // run from the right through bottom, left and top.
      constexpr Extended p = 1.5522847498L, q = 0.4477152502L;
      PathMoveTo(b.R, b.T + ry);
      PathCurveTo(b.R, b.T + p * ry, b.L + p * rx, b.B, b.L + rx, b.B);
      PathCurveTo(b.L + q * rx, b.B, b.L, b.T + p * ry, b.L, b.T + ry);
      PathCurveTo(b.L, b.T + q * ry, b.L + q * rx, b.T, b.L + rx, b.T);
      PathCurveTo(b.L + p * rx, b.T, b.R, b.T + q * ry, b.R, b.T + ry);
      break;
    }
    case skTriangle:
      PathMoveTo(b.L + b.W / 2, b.T);
      PathLineTo(b.R, b.B);
      PathLineTo(b.L, b.B);
      // The line back to the start is written out because Stroke uses S, which does not close a
      // path; without it one side would stay undrawn.
      PathLineTo(b.L + b.W / 2, b.T);
      break;
    case skDiamond:
      PathMoveTo(b.L + b.W / 2, b.T);
      PathLineTo(b.R, b.T + b.H / 2);
      PathLineTo(b.L + b.W / 2, b.B);
      PathLineTo(b.L, b.T + b.H / 2);
      PathLineTo(b.L + b.W / 2, b.T);
      break;
    default:
      // This rectangle reaches to the outer edge of the frame lines, so a fill extends beneath
      // them, unlike the other kinds, which use the bounds without frame.
      PdfWriteLn(OutStream.get(), RectToText(GetFrameRect(view, false)) + " re");
  }
}

void TfrxPDFExport::ClipToShape(TfrxView* view) {
  AddShapePath(view);
  // W marks the path as the clip, and n ends the path without painting it, at which point the clip
  // takes effect. It can only be narrowed afterwards, so the caller needs a surrounding q and Q to
  // get rid of it.
  PdfWriteLn(OutStream.get(), "W");
  PdfWriteLn(OutStream.get(), "n");
}

void TfrxPDFExport::FillShape(TfrxView* view, TColor color) {
  SetFillColor(color);
  AddShapePath(view);
  PdfWriteLn(OutStream.get(), "f");
}

void TfrxPDFExport::ExportHatch(TfrxView* view, TColor color, TBrushStyle style) {
  const TViewBounds b = GetViewBounds(view);
  PdfWriteLn(OutStream.get(), "[] 0 d");
  SetStrokeColor(color);
  SetLineWidth(0.75L);
  PdfWriteLn(OutStream.get(), "0 J");
  ClipToShape(view);
  // The grid stays the view's, but only its lines over the page are written: a view far
  // larger than the paper would otherwise give lines by the billion.
  const Extended pageLeft = -FMarginLeft / 0.75L, pageRight = (FWidth - FMarginLeft) / 0.75L;
  const Extended pageTop = -FMarginTop / 0.75L, pageBottom = (FHeight - FMarginTop) / 0.75L;
  // The part of the view that lies on the paper; if the view is wholly outside, a lower limit
  // exceeds its upper one and no line is added.
  const Extended vl = std::max(b.L, pageLeft), vr = std::min(b.R, pageRight);
  const Extended vt = std::max(b.T, pageTop), vb = std::min(b.B, pageBottom);
  if (vl <= vr && vt <= vb) {
    // The remainder is split evenly so that the grid is centred: a height of 100 gives ny = 12 and
    // oy = 2, with lines at 2, 10 and so on to 98.
    const Extended ny = std::trunc(b.H / 8), nx = std::trunc(b.W / 8);
    const Extended oy = (b.H - 8 * ny) / 2;
    const Extended ox = (b.W - 8 * nx) / 2;
    // The indexes j of 0 .. last whose lines cross the page: from the first with 8 j at
    // least low to the last with 8 j at most high, all of them when the view is all there.
    const bool whole = vl == b.L && vr == b.R && vt == b.T && vb == b.B;
    const auto lines = [&](Extended last, Extended low, Extended high, auto&& draw) {
      const Extended first = whole ? 0 : std::max<Extended>(0, std::ceil(low / 8));
      if (!whole) last = std::min(last, std::floor(high / 8));
      // Beyond 2^62 the grid's places are no longer apart: nothing there to draw.
      if (first > 0x1p62L) return;
      for (Extended j = first; j <= last; ++j) draw(j);
    };
    if (style == bsHorizontal || style == bsCross)
      lines(ny, vt - b.T - oy, vb - b.T - oy, [&](Extended j) {
        PathMoveTo(vl, b.T + oy + 8 * j);
        PathLineTo(vr, b.T + oy + 8 * j);
      });
    if (style == bsVertical || style == bsCross)
      lines(nx, vl - b.L - ox, vr - b.L - ox, [&](Extended j) {
        PathMoveTo(b.L + ox + 8 * j, vt);
        PathLineTo(b.L + ox + 8 * j, vb);
      });
    // A diagonal is cut to the page's rows; its ends keep to the line. What lies above
    // the last row and below the first drawn row shifts its ends along x.
    const Extended rise = whole ? b.H : b.B - vt, fall = whole ? b.H : vb - b.T;
    // These lines run down to the right at 45 degrees. With W = H = 16 the index goes from 0 to 4:
    // the upper ends lie at -16 to 16 and the lower ends at 0 to 32 from the left. Hence nx + ny
    // steps are needed, and the clip trims what sticks out.
    if (style == bsFDiagonal || style == bsDiagCross)
      lines(nx + ny, vl - b.L - ox + (b.B - vb), vr - b.L - ox + rise, [&](Extended j) {
        PathMoveTo(b.L + ox - rise + 8 * j, vt);
        PathLineTo(b.L + ox + 8 * j - (b.B - vb), vb);
      });
    // The mirror image: the lines run down to the left, so the upper end carries the plain grid
    // position and the lower end is shifted left by the height.
    if (style == bsBDiagonal || style == bsDiagCross)
      lines(nx + ny, vl - b.L - ox + (vt - b.T), vr - b.L - ox + fall, [&](Extended j) {
        PathMoveTo(b.L + ox + 8 * j - (vt - b.T), vt);
        PathLineTo(b.L + ox - fall + 8 * j, vb);
      });
  }
  Stroke();
}

void TfrxPDFExport::ExportGradient(TfrxView* view, const TfrxGradientFill& fill) {
  // With one colour unset, white takes its place; with both unset nothing is drawn.
  if (fill.StartColor() == clNone && fill.EndColor() == clNone) return;
  const TColor start = fill.StartColor() == clNone ? clWhite : ColorToRGB(fill.StartColor());
  const TColor end = fill.EndColor() == clNone ? clWhite : ColorToRGB(fill.EndColor());
  const int r0 = red(start), g0 = green(start), b0 = blue(start);
  const int dr = red(end) - r0, dg = green(end) - g0, db = blue(end) - b0;
  // The largest channel difference sets the number of steps, so no channel changes by more than
  // one unit from stripe to stripe. Black to pure red gives n = 255 and 256 stripes. The minimum
  // of 1 prevents a division by zero when the colours are equal.
  const int n = std::max({std::abs(dr), std::abs(dg), std::abs(db), 1});
  const TViewBounds b = GetViewBounds(view);
  // The stripes are as long as the bounds and the outer ones stick out by half their width; the
  // clip cuts them to the shape. It stays in force until ExportFill writes its Q.
  ClipToShape(view);
  PdfWriteLn(OutStream.get(), "[] 0 d");
  PdfWriteLn(OutStream.get(), "0 J");

  TfrxGradientStyle kind = fill.GradientStyle();
  // Elliptic and rectangular gradients are approximated by two mirrored runs of stripes: from the
  // left and right for a view at least as high as wide, else from top and bottom.
  if (kind == gsElliptic || kind == gsRectangle) kind = b.H >= b.W ? gsHorizCenter : gsVertCenter;
  // n + 1 stripes across span, each segment (x1, y1)-(x2, y2) moved by (dx, dy) per step.
  auto stripes = [&](Extended span, Extended dx, Extended dy, Extended x1, Extended y1, Extended x2, Extended y2) {
    const Extended step = span / n;
    // Stripes are 1.8 times as wide as their spacing, so neighbours overlap and no gaps show
    // between them.
    SetLineWidth(step * 1.8L);
    for (int j = 0; j <= n; ++j) {
      PathMoveTo(x1 + dx * step * j, y1 + dy * step * j);
      PathLineTo(x2 + dx * step * j, y2 + dy * step * j);
      auto channel = [&](int c0, int dc) {
        // Linear interpolation: c0 = 10, dc = 5 and n = 20 give 12 at j = 8.
        return static_cast<TColor>(std::nearbyint(c0 + static_cast<Extended>(j) * dc / n));
      };
      SetStrokeColor(channel(r0, dr) | channel(g0, dg) << 8 | channel(b0, db) << 16);
      Stroke();
    }
  };
  switch (kind) {
    case gsHorizontal: stripes(b.W, 1, 0, b.L, b.T, b.L, b.B); break;
    case gsVertical: stripes(b.H, 0, 1, b.L, b.T, b.R, b.T); break;
    case gsVertCenter:
      // Two runs meet in the middle, so the start colour lies at both edges and the end colour at
      // the centre.
      stripes(b.H / 2, 0, 1, b.L, b.T, b.R, b.T);
      stripes(b.H / 2, 0, -1, b.L, b.B, b.R, b.B);
      break;
    default:
      stripes(b.W / 2, 1, 0, b.L, b.T, b.L, b.B);
      stripes(b.W / 2, -1, 0, b.R, b.T, b.R, b.B);
  }
}

void TfrxPDFExport::ExportFill(TfrxView* view) {
  // The helpers below change the clip, colours, dash and width; this q and the closing Q keep that
  // from reaching whatever is drawn next.
  PdfWriteLn(OutStream.get(), "q");
  TfrxCustomFill* fill = view->Fill();
  if (auto* brush = rtl::asClass<TfrxBrushFill>(fill)) {
    if (brush->BackColor() != clNone) FillShape(view, brush->BackColor());
    // The comparison relies on the hatch styles being consecutive in TBrushStyle, from
    // bsHorizontal to bsDiagCross. The background is filled first, so the hatch lies on top of it.
    if (brush->Style() >= bsHorizontal && brush->Style() <= bsDiagCross)
      ExportHatch(view, brush->ForeColor(), brush->Style());
  } else if (auto* gradient = rtl::asClass<TfrxGradientFill>(fill)) {
    ExportGradient(view, *gradient);
  } else if (auto* glass = rtl::asClass<TfrxGlassFill>(fill); glass != nullptr && glass->Color() != clNone) {
    FillShape(view, glass->Color());
    // One half of the bounding rectangle is painted over the base colour. With Left = 10 and Right
    // = 110, foVertical keeps 10 to 60 and its mirror 60 to 110; foHorizontal keeps the upper
    // half. The clip set before painting fits the half to the shape.
    TfrxRect half = GetObjectRect(view);
    const Extended midX = (half.Left + half.Right) / 2, midY = (half.Top + half.Bottom) / 2;
    switch (glass->Orientation()) {
      case foVertical: half.Right = midX; break;
      case foHorizontal: half.Bottom = midY; break;
      case foVerticalMirror: half.Left = midX; break;
      case foHorizontalMirror: half.Top = midY; break;
    }
    ClipToShape(view);
    SetFillColor(glass->HatchColor());
    PdfWriteLn(OutStream.get(), RectToText(half) + " re");
    PdfWriteLn(OutStream.get(), "f");
    if (glass->Hatch()) ExportHatch(view, glass->HatchColor(), bsFDiagonal);
  }
  PdfWriteLn(OutStream.get(), "Q");
}

// Has to agree with ExportFill about what leaves a mark. A gradient counts as filled even with
// both colours unset, though ExportGradient then draws nothing; a fill of an unknown class counts
// as empty, as ExportFill has no branch for it.
bool TfrxPDFExport::fillIsEmpty(TfrxView* view) {
  TfrxCustomFill* fill = view->Fill();
  if (auto* brush = rtl::asClass<TfrxBrushFill>(fill))
    return brush->BackColor() == clNone && !(brush->Style() >= bsHorizontal && brush->Style() <= bsDiagCross);
  if (rtl::asClass<TfrxGradientFill>(fill) != nullptr) return false;
  if (auto* glass = rtl::asClass<TfrxGlassFill>(fill)) return glass->Color() == clNone;
  return true;
}

// Uses the same colour and width limits as DrawFrameLine, so the two must be changed together. A
// drop shadow makes the frame count as drawn even without lines.
bool TfrxPDFExport::frameIsEmpty(const TfrxFrame& frame) {
  if (frame.DropShadow()) return false;
  const auto draws = [&frame](TfrxFrameType side, const TfrxFrameLine& line) {
    return frame.Typ().Contains(side) && line.Color() != clNone && line.Width() >= 0.01L;
  };
  return !draws(ftBottom, *frame.BottomLine()) && !draws(ftLeft, *frame.LeftLine()) &&
         !draws(ftTop, *frame.TopLine()) && !draws(ftRight, *frame.RightLine());
}

// Expects PDF points, not report pixels. The width 0 asks for the thinnest line the device can
// draw. There is no q and Q here, so the width and both colours stay set for what follows.
void TfrxPDFExport::FilledRectCmd(const TfrxRect& rect, TColor color) {
  const AnsiString c = ColorToShortRGB(color);
  rtl::TStream* out = OutStream.get();
  PdfWriteLn(out, PdfFixed(0) + " w");
  PdfWriteLn(out, c + " RG");
  PdfWriteLn(out, c + " rg");
  PdfWriteLn(out, fixedPair(rect.Left, rect.Bottom) + " m");
  PdfWriteLn(out, fixedPair(rect.Right, rect.Bottom) + " l");
  PdfWriteLn(out, fixedPair(rect.Right, rect.Top) + " l");
  PdfWriteLn(out, fixedPair(rect.Left, rect.Top) + " l");
  PdfWriteLn(out, "B");
}

// ---------------------------------------------------------------------------------------
// Frames

void TfrxPDFExport::DrawFrameLine(const TfrxFrameLine& frameLine, TfrxFrameType side, const TfrxRect& rect) {
  const Extended w = frameLine.Width();
  if (frameLine.Color() == clNone || w < 0.01L) return;
  rtl::TStream* out = OutStream.get();
  // Draws the side moved outwards by u points; a negative u moves it inwards. The ends move along
  // with it, so that neighbouring sides drawn with the same u still meet at the corners.
  auto draw = [&](Extended u) {
    Extended x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    switch (side) {
      case ftBottom: x1 = rect.Left - u, y1 = rect.Bottom - u, x2 = rect.Right + u, y2 = rect.Bottom - u; break;
      case ftLeft: x1 = rect.Left - u, y1 = rect.Bottom - u, x2 = rect.Left - u, y2 = rect.Top + u; break;
      case ftTop: x1 = rect.Left - u, y1 = rect.Top + u, x2 = rect.Right + u, y2 = rect.Top + u; break;
      case ftRight: x1 = rect.Right + u, y1 = rect.Bottom - u, x2 = rect.Right + u, y2 = rect.Top + u; break;
    }
    PdfWriteLn(out, DashPattern(frameLine.Style(), w));
    PdfWriteLn(out, PdfFixed(w * 0.75L) + " w");
    // Projecting caps extend a line by half its width at both ends, which fills the corners where
    // two sides meet.
    PdfWriteLn(out, "2 J");
    PdfWriteLn(out, ColorToShortRGB(frameLine.Color()) + " RG");
    PdfWriteLn(out, fixedPair(x1, y1) + " m");
    PdfWriteLn(out, fixedPair(x2, y2) + " l");
    PdfWriteLn(out, "S");
  };
  // For w = 2 the two strokes lie 1 point inside and 2 points outside the edge, both 1.5 points
  // wide, which leaves a gap of 1.5 points.
  if (frameLine.Style() == fsDouble) {
    draw(-w / 2);
    draw(w);
  } else {
    draw(0);
  }
}

void TfrxPDFExport::ExportFrame(const TfrxFrame& frame, const TfrxRect& rect) {
  rtl::TStream* out = OutStream.get();
  PdfWriteLn(out, "q");
  if (frame.DropShadow()) {
    // One pixel less than the shadow, because the 0.75 point pen adds half its width on either
    // side. A ShadowWidth of 4 gives 2.25 + 0.75 = 3 points, which is 4 pixels.
    const Extended sw = (frame.ShadowWidth() - 1) * 0.75L;
    const AnsiString c = GetPDFColor(frame.ShadowColor());
    PdfWriteLn(out, PdfFixed(0.75L) + " w");
    PdfWriteLn(out, c + " rg");
    PdfWriteLn(out, c + " RG");
    // The right strip starts one shadow width below the top and has a negative height, so it runs
    // downwards; the bottom strip starts one shadow width in from the left. This offset makes the
    // shadow look cast.
    PdfWriteLn(out, PdfFixed(rect.Right + 0.75L) + " " + PdfFixed(rect.Top - frame.ShadowWidth() * 0.75L) + " " +
                        PdfFixed(sw) + " " + PdfFixed(rect.Bottom - rect.Top) + " re");
    PdfWriteLn(out, "B");
    PdfWriteLn(out, PdfFixed(rect.Left + frame.ShadowWidth() * 0.75L) + " " + PdfFixed(rect.Bottom - 0.75L - sw) +
                        " " + PdfFixed(rect.Right - rect.Left) + " " + PdfFixed(sw) + " re");
    PdfWriteLn(out, "B");
  }
  const TfrxFrameTypes typ = frame.Typ();
  if (typ.Contains(ftBottom)) DrawFrameLine(*frame.BottomLine(), ftBottom, rect);
  if (typ.Contains(ftLeft)) DrawFrameLine(*frame.LeftLine(), ftLeft, rect);
  if (typ.Contains(ftTop)) DrawFrameLine(*frame.TopLine(), ftTop, rect);
  if (typ.Contains(ftRight)) DrawFrameLine(*frame.RightLine(), ftRight, rect);
  PdfWriteLn(out, "Q");
}

// ---------------------------------------------------------------------------------------
// Lines and shapes

void TfrxPDFExport::AddArrowHead(TfrxCustomLineView* view, TfrxPoint tip, TfrxPoint other) {
  // Works in PDF points: a is the head's length along the line, and b the distance of a wing from
  // the line on either side.
  const Extended a = view->ArrowLength() * 0.75L;
  const Extended b = view->ArrowWidth() * 0.75L;
  TfrxPoint wing1, wing2;
  if (tip.X == other.X) {
    // A vertical line has no finite slope, so it is handled apart. With tip 100, other end 40 and
    // a = 10 the base lies at 90; with tip 40 and other end 100 the first try, 30, falls outside
    // the line and 50 is taken.
    Extended g = tip.Y - a;
    if (g < std::min(tip.Y, other.Y) || g > std::max(tip.Y, other.Y)) g = tip.Y + a;
    wing1 = {tip.X - b, g};
    wing2 = {tip.X + b, g};
  } else {
    const Extended slope = (tip.Y - other.Y) / (tip.X - other.X);
    // The horizontal share of the head's length: a = 10 on a slope of 3/4 gives dx = 8, and the
    // base is 6 away in y. The sign takes the base from the tip towards the other end.
    const Extended dx = a / std::sqrt(1 + slope * slope);
    const Extended baseX = tip.X + (other.X > tip.X ? dx : -dx);
    const Extended baseY = tip.Y + slope * (baseX - tip.X);
    const Extended phi = std::atan(slope);
    // The wings stand at right angles to the line. For a slope of 3/4 and b = 5 they are offset
    // from the base by (3, -4) and (-3, 4).
    wing1 = {baseX + b * std::sin(phi), baseY - b * std::cos(phi)};
    wing2 = {baseX - b * std::sin(phi), baseY + b * std::cos(phi)};
  }
  rtl::TStream* out = OutStream.get();
  PdfWriteLn(out, DashPattern(view->Frame()->Style(), view->Frame()->Width()));
  PdfWriteLn(out, fixedPair(wing1.X, wing1.Y) + " m");
  PdfWriteLn(out, fixedPair(tip.X, tip.Y) + " l");
  PdfWriteLn(out, fixedPair(wing2.X, wing2.Y) + " l");
  PdfWriteLn(out, "1 j");
  PdfWriteLn(out, GetPDFColor(view->Frame()->Color()) + " rg");
  // The operator b closes the triangle, then fills and strokes it; S leaves the base open and
  // strokes just the two wings.
  PdfWriteLn(out, view->ArrowSolid() ? "b" : "S");
}

void TfrxPDFExport::ExportLine(TfrxCustomLineView* view) {
  rtl::TStream* out = OutStream.get();
  const TfrxFrame& frame = *view->Frame();
  // A line without colour is not drawn, arrows included, as on the screen.
  if (frame.Color() == clNone) return;
  // Diagonal lines are drawn solid whatever their frame style; the other lines follow the style.
  PdfWriteLn(out, view->Diagonal() ? AnsiString("[] 0 d") : DashPattern(frame.Style(), frame.Width()));
  const AnsiString color = GetPDFColor(frame.Color()) + " RG";
  const AnsiString width = PdfFixed(frame.Width() * 0.75L) + " w";
  auto stroke = [&](const AnsiString& from, const AnsiString& to) {
    PdfWriteLn(out, color);
    PdfWriteLn(out, width);
    PdfWriteLn(out, from + " m");
    PdfWriteLn(out, to + " l");
    PdfWriteLn(out, "S");
  };
  // Needs setObjectRect to have been called for this same view, which ExportView does.
  const TRectTexts& st = rectTexts();
  if (frame.Style() == fsDouble) {
    const TfrxRect r = GetObjectRect(view);
    if (view->Height() == 0) {
      stroke(st.Left + " " + PdfFixed(r.Top + 1), st.Right + " " + PdfFixed(r.Top + 1));
      stroke(st.Left + " " + PdfFixed(r.Top - 1), st.Right + " " + PdfFixed(r.Top - 1));
    } else if (view->Width() == 0) {
      stroke(PdfFixed(r.Left + 1) + " " + st.Top, PdfFixed(r.Left + 1) + " " + st.Bottom);
      stroke(PdfFixed(r.Left - 1) + " " + st.Top, PdfFixed(r.Left - 1) + " " + st.Bottom);
    } else {
      // A slanted double line: two strokes one point either side along its normal.
      const Extended dx = r.Right - r.Left, dy = r.Bottom - r.Top;
      const Extended length = std::hypot(dx, dy);
      // The unit normal of the line: dx = 30 and dy = 40 give a length of 50 and the normal (-0.8,
      // 0.6). Adding and subtracting it yields the two parallel strokes.
      const Extended nx = -dy / length, ny = dx / length;
      for (const int sign : {1, -1})
        stroke(fixedPair(r.Left + sign * nx, r.Top + sign * ny), fixedPair(r.Right + sign * nx, r.Bottom + sign * ny));
    }
  } else {
    stroke(st.Left + " " + st.Top, st.Right + " " + st.Bottom);
  }
  const TfrxPoint first{ToPdfX(view->AbsLeft()), ToPdfY(view->AbsTop())};
  const TfrxPoint second{ToPdfX(view->AbsLeft() + view->Width()), ToPdfY(view->AbsTop() + view->Height())};
  // The second argument is the tip, so swapping the points puts the head on the other end.
  if (view->ArrowStart()) AddArrowHead(view, first, second);
  if (view->ArrowEnd()) AddArrowHead(view, second, first);
}

void TfrxPDFExport::ExportShape(TfrxShapeView* view) {
  rtl::TStream* out = OutStream.get();
  const TfrxFrame& frame = *view->Frame();
  if (IsAreaShape(view)) {
    // The fill goes first so that the outline lies on top. ExportFill restores the graphics state,
    // which is why dash, colour and width are set after it.
    ExportFill(view);
    if (frame.Color() != clNone) {
      PdfWriteLn(out, DashPattern(frame.Style(), frame.Width()));
      SetStrokeColor(frame.Color());
      SetLineWidth(frame.Width());
      AddShapePath(view);
      Stroke();
    }
    return;
  }
  if (frame.Color() == clNone) return;
  PdfWriteLn(out, DashPattern(frame.Style(), frame.Width()));
  // skDiagonal1 rises from bottom left to top right; another kind that gets here is drawn from top
  // left to bottom right.
  const bool first = view->Shape() == skDiagonal1;
  PdfWriteLn(out, GetPDFColor(frame.Color()) + " RG");
  PdfWriteLn(out, PdfFixed(frame.Width() * 0.75L) + " w");
  const TRectTexts& st = rectTexts();
  PdfWriteLn(out, st.Left + " " + (first ? st.Bottom : st.Top) + " m");
  PdfWriteLn(out, st.Right + " " + (first ? st.Top : st.Bottom) + " l");
  PdfWriteLn(out, "S");
}

// ---------------------------------------------------------------------------------------
// Check boxes: the mark, and the box when the frame is closed; the view's colour fills a
// closed box under the mark. No separate fill or frame.

void TfrxPDFExport::ExportCheckBox(TfrxCheckBoxView* view) {
  rtl::TStream* out = OutStream.get();
  const Extended L = view->AbsLeft(), T = view->AbsTop(), W = view->Width(), H = view->Height();
  const Extended R = L + W, B = T + H;
  // The quarter lines that frame the cross: a box of 20 by 20 at the origin gives e = f = 5 and g
  // = d = 15.
  const Extended d = B - H / 4, e = L + W / 4, f = T + H / 4, g = R - W / 4;
  const Extended fw = view->Frame()->Width();
  const TColor color = view->Color();
  auto at = [&](Extended x, Extended y) { return PdfFixed(ToPdfX(x)) + " " + PdfFixed(ToPdfY(y)); };
  auto segment = [&](Extended x1, Extended y1, Extended x2, Extended y2) {
    return at(x1, y1) + " m " + at(x2, y2) + " l";
  };

  // Without a frame colour neither mark nor box is stroked; the view's colour still fills
  // a closed box.
  const bool stroked = view->Frame()->Color() != clNone;
  PdfWriteLn(out, "[] 0 d");
  if (stroked) PdfWriteLn(out, GetPDFColor(view->Frame()->Color()) + " RG");
  // The pen is twice the frame width, 1.5 points for a frame width of 1. It applies to the box and
  // to the marks that bring no width of their own.
  PdfWriteLn(out, PdfFixed(fw * 0.75L * 2) + " w " + GetPDFColor(color) + " rg");

  const TfrxFrameTypes all{ftLeft, ftRight, ftTop, ftBottom};
  if (!stroked) {
    if (color != clNone && view->Frame()->Typ() == all) {
      PdfWriteLn(out, at(L, T) + " m " + at(R, T) + " l " + at(R, B) + " l " + at(L, B) + " l " + at(L, T) + " l");
      PdfWriteLn(out, "f");
    }
    return;
  }
  const AnsiString crossWidth = PdfFixed(fw * 0.75L * 6) + " w 2 J ";
  AnsiString mark;
  // The checked state selects which of the two style properties counts. A style with no branch
  // below leaves the mark empty, and then at most the box is drawn.
  const bool cross = view->Checked() ? view->CheckStyle() == csCross : view->UncheckStyle() == usCross;
  const bool lineCross = view->Checked() ? view->CheckStyle() == csLineCross : view->UncheckStyle() == usLineCross;
  if (cross) {
    mark = crossWidth + segment(e, f, g, d) + " " + segment(g, f, e, d);
  } else if (lineCross) {
    mark = segment(L, T, R, B) + " " + segment(R, T, L, B);
  } else if (view->Checked() && view->CheckStyle() == csCheck) {
    // The tick is one open line through three points, with a pen that grows with the height: H =
    // 20 and a frame width of 1 give 1.5 points.
    mark = PdfFixed(H * fw * 0.75L / 10) + " w 2 J " + at(L + W / 5, T + H / 2) + " m " + at(L + W / 3, d) + " l " +
           at(R - W / 5, T + H / 7) + " l";
  } else if (view->Checked() && view->CheckStyle() == csPlus) {
    mark = segment(L, T + H / 2, R, T + H / 2) + " " + segment(L + W / 2, T, L + W / 2, B);
  } else if (!view->Checked() && view->UncheckStyle() == usMinus) {
    mark = segment(L, T + H / 2, R, T + H / 2);
  }
  const AnsiString box = at(L, T) + " m " + at(R, T) + " l " + at(R, B) + " l " + at(L, B) + " l " + at(L, T) + " l";
  if (color != clNone && view->Frame()->Typ() == all) {
    // The colour fills the box before the mark is stroked, so that it does not cover it.
    PdfWriteLn(out, box);
    PdfWriteLn(out, "B");
    if (mark.empty()) return;
    PdfWriteLn(out, mark);
    PdfWriteLn(out, "S");
    return;
  }
  // The mark is stroked by its own S before the box's pen width is set; in a single path both
  // would get the box's width. The S at the end then strokes the box, or the mark alone if there
  // is no closed box.
  if (view->Frame()->Typ() == all)
    mark += AnsiString(mark.empty() ? "" : " S ") + PdfFixed(fw * 0.75L * 2) + " w " + box;
  if (!mark.empty()) PdfWriteLn(out, mark);
  // Without a closed box there is nothing to fill: the colour would fill the tick's corner.
  PdfWriteLn(out, "S");
}

}  // namespace velmora::report
