/*
 * Paints the borders and backgrounds of report objects, keeps their hyperlink settings, and writes
 * what differs from a reference object as attribute text. A frame holds a general colour, style
 * and width plus four side lines; setting a general value overwrites that value on the sides, and
 * both the order of properties and the side comparisons in Diff depend on this. Frame drawing goes
 * from the shadow to the sides, with drawSide choosing pen and geometry by each side's style. The
 * fills share one pattern of Assign, Draw and Diff, and two functions at the end of that part map
 * between a fill's kind and its class. Drawing works through the pen and brush of the canvas
 * passed in, so a caller must set its own pen and brush afterwards. A hyperlink can also store its
 * values into the report's variables.
 */
#include "report/core/frxClassFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxUtils.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

namespace {

using detail::attribute;
using detail::colorType;
using detail::floatText;
using detail::rnd;
using detail::textsDiffer;

String boolText(bool value) { return value ? u"1" : u"0"; }

// Red sits in the lowest byte, blue in the third: rgbOf(1, 2, 3) is 0x030201. rgbOf doesn't mask
// its arguments, so a channel outside 0..255 would spill into its neighbours; callers clamp or
// mask first.
Integer red(TColor rgb) { return rgb & 0xFF; }
Integer green(TColor rgb) { return (rgb >> 8) & 0xFF; }
Integer blue(TColor rgb) { return (rgb >> 16) & 0xFF; }
TColor rgbOf(Integer r, Integer g, Integer b) { return r | (g << 8) | (b << 16); }

// The pen the side styles draw with: one geometric pen per call, nothing else changed.
void setPen(TCanvas& canvas, TColor color, Integer width, TPenStyle style, TPenEndCap cap,
            const std::vector<Integer>& dashes = {}) {
  TPen& pen = canvas.Pen();
  pen.SetColor(color);
  pen.SetWidth(width);
  pen.SetStyle(style);
  pen.SetMode(pmCopy);
  pen.SetEndCap(cap);
  // Set even when the list is empty, so that a dash pattern from an earlier call doesn't carry
  // over to the next pen.
  pen.SetDashes(dashes);
}

void line(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1) {
  canvas.MoveTo(x, y);
  canvas.LineTo(x1, y1);
}

}  // namespace

// Builds a thick line from parallel one-step lines around the given one, using whatever pen is
// set. Width 5 gives offsets -2..2; an even width can't be centred and takes the extra line on the
// low side, so 4 gives -2..1. Zero counts as 1, and a negative width draws nothing.
void DrawThickLine(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Integer width) {
  if (width == 0) width = 1;
  const Integer first = width % 2 == 1 ? -(width - 1) / 2 : -width / 2;
  const Integer last = width % 2 == 1 ? (width - 1) / 2 : width / 2 - 1;
  // Lines are shifted across their main direction. A mostly horizontal line moves in y; a vertical
  // one, or one at exactly 45 degrees, moves in x.
  const bool across = std::abs(y1 - y) < std::abs(x1 - x);
  for (Integer offset = first; offset <= last; ++offset) {
    if (across) line(canvas, x, y + offset, x1, y1 + offset);
    else line(canvas, x + offset, y, x1 + offset, y1);
  }
}

// --- Frame line -------------------------------------------------------------------------

void TfrxFrameLine::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxFrameLine, Color).Type(colorType()).NoDefault().Stored(&TfrxFrameLine::isColorStored);
  VELMORA_PROPERTY(table, TfrxFrameLine, Style).NoDefault().Stored(&TfrxFrameLine::isStyleStored);
  VELMORA_PROPERTY(table, TfrxFrameLine, Width).Stored(&TfrxFrameLine::isWidthStored);
}

// A side's value is stored only where it departs from its frame, since the frame's setters hand
// the general value to the sides anyway. A line without a frame has nothing to inherit from and
// stores its values. The same holds for style and width below.
bool TfrxFrameLine::isColorStored() const { return FFrame == nullptr || FColor != FFrame->Color(); }
bool TfrxFrameLine::isStyleStored() const { return FFrame == nullptr || FStyle != FFrame->Style(); }
bool TfrxFrameLine::isWidthStored() const { return FFrame == nullptr || FWidth != FFrame->Width(); }

// FFrame is left alone: the copy goes on comparing itself with its own frame, not with the
// source's.
void TfrxFrameLine::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxFrameLine*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  FColor = other->FColor;
  FStyle = other->FStyle;
  FWidth = other->FWidth;
}

// Picks what to compare with by what the reader will already have applied. If the frame wrote a
// new general colour, reading it resets the sides, so this side must be compared with its own
// frame; otherwise it is compared with the same side of the reference. Example: the reference is
// all black, this frame is red with a black left line. Black equals the reference's left line, yet
// it must be written, or the line would turn red. Needs a non-null line, and a non-null FFrame
// whenever a flag is true.
String TfrxFrameLine::Diff(TfrxFrameLine* line, const String& lineName, bool colorChanged, bool styleChanged,
                           bool widthChanged) const {
  String s;
  // Most lines match their reference: the names are built only for an attribute written.
  const auto name = [&lineName](const char16_t* property) { return u"Frame." + lineName + u"." + property; };
  if (colorChanged ? FColor != FFrame->Color() : FColor != line->FColor) {
    attribute(s, name(u"Color"), IntToStr(FColor));
  }
  if (styleChanged ? FStyle != FFrame->Style() : FStyle != line->FStyle) {
    attribute(s, name(u"Style"), IntToStr(static_cast<Integer>(FStyle)));
  }
  if (widthChanged ? FloatsDiffer(FWidth, FFrame->Width()) : FloatsDiffer(FWidth, line->FWidth)) {
    attribute(s, name(u"Width"), floatText(FWidth));
  }
  return s;
}

// --- Frame ------------------------------------------------------------------------------

TfrxFrame::TfrxFrame() = default;

TfrxFrame::~TfrxFrame() = default;

void TfrxFrame::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxFrame, Color).Type(colorType()).Default(clBlack);
  VELMORA_PROPERTY(table, TfrxFrame, DropShadow).Default(false);
  VELMORA_PROPERTY(table, TfrxFrame, ShadowColor).Type(colorType()).Default(clBlack);
  VELMORA_PROPERTY(table, TfrxFrame, ShadowWidth).Stored(&TfrxFrame::isShadowWidthStored);
  VELMORA_PROPERTY(table, TfrxFrame, Style).Default(fsSolid);
  VELMORA_PROPERTY(table, TfrxFrame, Typ);
  VELMORA_PROPERTY(table, TfrxFrame, Width).Stored(&TfrxFrame::isWidthStored);
  // The sides follow Color, Style and Width because those setters overwrite all four of them.
  // Applied in this order, a side's own value survives; the other way round it would be lost.
  VELMORA_PROPERTY(table, TfrxFrame, LeftLine);
  VELMORA_PROPERTY(table, TfrxFrame, TopLine);
  VELMORA_PROPERTY(table, TfrxFrame, RightLine);
  VELMORA_PROPERTY(table, TfrxFrame, BottomLine);
}

// Replaces the colour of all four sides, including any set individually. SetStyle and SetWidth do
// the same for their values, so individual sides must be set after the general value.
void TfrxFrame::SetColor(TColor value) {
  FColor = value;
  for (auto* side : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) side->SetColor(value);
}

void TfrxFrame::SetStyle(TfrxFrameStyle value) {
  FStyle = value;
  for (auto* side : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) side->SetStyle(value);
}

void TfrxFrame::SetWidth(Extended value) {
  FWidth = value;
  for (auto* side : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) side->SetWidth(value);
}

// Copies the fields directly, without the setters that spread values, and then copies each side,
// so sides that differ from the general values stay different.
void TfrxFrame::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxFrame*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  FColor = other->FColor;
  FDropShadow = other->FDropShadow;
  FShadowColor = other->FShadowColor;
  FShadowWidth = other->FShadowWidth;
  FStyle = other->FStyle;
  FTyp = other->FTyp;
  FWidth = other->FWidth;
  FLeftLine.Assign(&other->FLeftLine);
  FTopLine.Assign(&other->FTopLine);
  FRightLine.Assign(&other->FRightLine);
  FBottomLine.Assign(&other->FBottomLine);
}

// Writes the general attributes first and the sides after them, because a reader that applies a
// general value resets the sides. The three changed flags tell each side whether that reset will
// happen. The reference frame must not be null.
String TfrxFrame::Diff(TfrxFrame* frame) const {
  String s;
  const bool colorChanged = FColor != frame->FColor;
  const bool styleChanged = FStyle != frame->FStyle;
  const bool widthChanged = FloatsDiffer(FWidth, frame->FWidth);
  if (colorChanged) attribute(s, u"Frame.Color", IntToStr(FColor));
  if (FDropShadow != frame->FDropShadow) attribute(s, u"Frame.DropShadow", boolText(FDropShadow));
  if (FShadowColor != frame->FShadowColor) attribute(s, u"Frame.ShadowColor", IntToStr(FShadowColor));
  if (FloatsDiffer(FShadowWidth, frame->FShadowWidth)) attribute(s, u"Frame.ShadowWidth", floatText(FShadowWidth));
  if (styleChanged) attribute(s, u"Frame.Style", IntToStr(static_cast<Integer>(FStyle)));
  if (FTyp != frame->FTyp) attribute(s, u"Frame.Typ", IntToStr(static_cast<Integer>(FTyp.toInt())));
  if (widthChanged) attribute(s, u"Frame.Width", floatText(FWidth));
  // Most frames keep every side of their reference: then no side makes a text.
  const auto sameSide = [](const TfrxFrameLine& mine, const TfrxFrameLine& theirs) {
    return mine.Color() == theirs.Color() && mine.Style() == theirs.Style() && mine.Width() == theirs.Width();
  };
  // With no general value changed and equal sides, the four side texts would all be empty. Widths
  // are compared exactly here, which is stricter than FloatsDiffer: a tiny difference merely takes
  // the longer path, where the line's Diff decides.
  if (!colorChanged && !styleChanged && !widthChanged && sameSide(FLeftLine, frame->FLeftLine) &&
      sameSide(FTopLine, frame->FTopLine) && sameSide(FRightLine, frame->FRightLine) &&
      sameSide(FBottomLine, frame->FBottomLine)) {
    return s;
  }
  // Every view of every prepared page comes here: the side names are made once.
  static const String left = u"LeftLine", top = u"TopLine", right = u"RightLine", bottom = u"BottomLine";
  s += FLeftLine.Diff(&frame->FLeftLine, left, colorChanged, styleChanged, widthChanged);
  s += FTopLine.Diff(&frame->FTopLine, top, colorChanged, styleChanged, widthChanged);
  s += FRightLine.Diff(&frame->FRightLine, right, colorChanged, styleChanged, widthChanged);
  s += FBottomLine.Diff(&frame->FBottomLine, bottom, colorChanged, styleChanged, widthChanged);
  return s;
}

// Paints the shadow and then the chosen sides, so the sides lie on top. Each side is told which of
// its ends meet another drawn side, which decides how the corners are closed.
void TfrxFrame::Draw(TCanvas& canvas, Integer fx, Integer fy, Integer fx1, Integer fy1, Extended scaleX,
                     Extended scaleY) {
  if (FDropShadow) {
    setPen(canvas, FShadowColor, 1, psSolid, pecSquare);
    // The shadow is an L of two strips, one right of the frame and one below it. With s = 4 the
    // right strip is centred on fx1 + 2 and covers fx1 to fx1 + 3. The lower strip runs on to fx1
    // + t and so fills the corner. A width that rounds to 0 still gives one line, as DrawThickLine
    // raises it to 1.
    const Integer s = rnd(FShadowWidth * scaleX);
    DrawThickLine(canvas, fx1 + s / 2, fy + s, fx1 + s / 2, fy1, s);
    const Integer t = rnd(FShadowWidth * scaleY);
    DrawThickLine(canvas, fx + t, fy1 + t / 2, fx1 + t, fy1 + t / 2, t);
  }
  // Comes after the shadow, so a frame without sides can still cast one. The general colour and
  // width act as a switch for all sides: clNone or 0 here hides even a side that has its own
  // colour and width.
  if (FTyp.Empty() || FColor == clNone || FWidth == 0) return;
  canvas.Brush().SetStyle(FStyle == fsSolid ? bsSolid : bsClear);
  const bool left = FTyp.Contains(ftLeft), right = FTyp.Contains(ftRight);
  const bool top = FTyp.Contains(ftTop), bottom = FTyp.Contains(ftBottom);
  // Horizontal and vertical sides alike are scaled by scaleX, which keeps sides of equal width
  // equally thick.
  const auto widthOf = [scaleX](const TfrxFrameLine& side) { return rnd(side.Width() * scaleX); };
  if (left) {
    const Integer w = widthOf(FLeftLine);
    // The one-pixel extension, here upwards and for the bottom side to the right, depends on the
    // frame's general style, not on the side's own.
    const Integer k = w == 2 && FStyle != fsSolid ? 1 : 0;
    drawSide(canvas, FLeftLine, fx, fy - k, fx, fy1, top, bottom, w);
  }
  if (right) drawSide(canvas, FRightLine, fx1, fy, fx1, fy1, top, bottom, widthOf(FRightLine));
  if (top) drawSide(canvas, FTopLine, fx, fy, fx1, fy, left, right, widthOf(FTopLine));
  if (bottom) {
    const Integer w = widthOf(FBottomLine);
    const Integer k = w == 1 && FStyle != fsSolid ? 1 : 0;
    drawSide(canvas, FBottomLine, fx, fy1, fx1 + k, fy1, left, right, w);
  }
}

// Sides run left to right or top to bottom; the start's neighbour is the top (or left)
// side, the end's the bottom (or right) one.
void TfrxFrame::drawSide(TCanvas& canvas, const TfrxFrameLine& side, Integer x, Integer y, Integer x1, Integer y1,
                         bool startNeighbour, bool endNeighbour, Integer w) {
  // A side of zero length has x == x1 as well and is treated as vertical.
  const bool vertical = x == x1;
  const auto along = [vertical](Integer& px, Integer& py, Integer delta) { (vertical ? py : px) += delta; };
  const TColor color = side.Color();
  switch (side.Style()) {
    case fsSolid:
    case fsDouble: {
      // A square cap lengthens a line by half its width at each end. At a free end the line is
      // pulled in by that much so it stops at the frame's edge: with w = 4, a side from 10 to 50
      // is drawn from 12 to 48 and covers 10 to 50. Where a neighbour meets it, the cap is left to
      // fill the corner.
      if (!startNeighbour) along(x, y, w / 2);
      if (!endNeighbour) along(x1, y1, -(w / 2));
      setPen(canvas, color, w, psSolid, pecSquare);
      if (side.Style() == fsSolid) {
        line(canvas, x, y, x1, y1);
        break;
      }
      // The outer line lies left of (above) a left (top) side and right of (below) the others.
      const bool outerIsLower = &side == &FLeftLine || &side == &FTopLine;
      // Draws two lines of width w, shifted by w to either side, which leaves a gap of w between
      // them. At a shared corner the outer line is lengthened by w and the inner one shortened by
      // w so they meet the neighbour's lines. For a corner at (100, 100) with w = 2, the outer
      // lines of left and top meet at (98, 98), the inner ones at (102, 102).
      for (Integer sign : {-1, 1}) {
        const bool outer = (sign < 0) == outerIsLower;
        Integer ax = x, ay = y, bx = x1, by = y1;
        const Integer stretch = outer ? w : -w;
        if (startNeighbour) along(ax, ay, -stretch);
        if (endNeighbour) along(bx, by, stretch);
        if (vertical) ax += sign * w, bx += sign * w;
        else ay += sign * w, by += sign * w;
        line(canvas, ax, ay, bx, by);
      }
      break;
    }
    case fsDash:
    case fsDot:
    case fsDashDot:
    case fsDashDotDot: {
      // Indexed by the distance from fsDash, so the four dash styles must stay consecutive in the
      // enum and in this order.
      static constexpr TPenStyle kDashStyles[] = {psDash, psDot, psDashDot, psDashDotDot};
      setPen(canvas, color, 1, kDashStyles[side.Style() - fsDash], pecSquare);
      // The thickness comes from w parallel one-pixel lines instead of a wide pen, so the dash
      // pattern is that of a one-pixel pen at any width.
      DrawThickLine(canvas, x, y, x1, y1, w);
      break;
    }
    case fsAltDot:
    case fsSquare:
      // The patterns grow with the width: fsSquare alternates dashes and gaps of w, while fsAltDot
      // uses dashes of length 0 whose round caps make dots, with w = 3 giving dots 3 wide and 6
      // apart from centre to centre. At w of 1 or less both styles become single pixels with
      // single gaps.
      if (w <= 1) setPen(canvas, color, 1, psDot, pecFlat, {1, 1});
      else if (side.Style() == fsSquare) setPen(canvas, color, w, psDot, pecFlat, {w, w});
      else setPen(canvas, color, w, psDot, pecRound, {0, 2 * w});
      line(canvas, x, y, x1, y1);
      break;
  }
  // Leaves a plain thin pen behind, so a dash pattern or a wide pen doesn't reach whatever is
  // drawn next.
  setPen(canvas, color, 1, psSolid, pecRound);
}

// --- Fills ------------------------------------------------------------------------------

namespace {

// A hatch of the brush style painted over the rectangle in color, background untouched.
void paintHatch(TCanvas& canvas, TBrushStyle style, TColor color, const TRect& rect) {
  canvas.Brush().SetColor(color);
  canvas.Brush().SetStyle(style);
  canvas.SetBkMode(graphics::TRANSPARENT);
  // Without an outline only the hatch appears. As in GDI, a rectangle drawn with a clear pen ends
  // one pixel short at the right and bottom, which is why callers pass x1 + 1 and y1 + 1.
  canvas.Pen().SetStyle(psClear);
  canvas.Rectangle(rect);
  canvas.Pen().SetStyle(psSolid);
}

void fillRect(TCanvas& canvas, TColor color, const TRect& rect) {
  canvas.Brush().SetColor(color);
  canvas.Brush().SetStyle(bsSolid);
  canvas.FillRect(rect);
}

}  // namespace

void TfrxBrushFill::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBrushFill, BackColor).Type(colorType()).Default(clNone);
  VELMORA_PROPERTY(table, TfrxBrushFill, ForeColor).Type(colorType()).Default(clBlack);
  VELMORA_PROPERTY(table, TfrxBrushFill, Style).Default(bsSolid);
}

// Copies only from a fill of exactly this class; null, another kind or a descendant is ignored
// without an error. To take over a fill of another kind, an object of that kind must be created
// first. The gradient and glass fills follow the same rule.
void TfrxBrushFill::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxBrushFill*>(source);
  if (other == nullptr || other->ClassType() != ClassType()) return;
  FBackColor = other->FBackColor;
  FForeColor = other->FForeColor;
  FStyle = other->FStyle;
}

void TfrxBrushFill::Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended, Extended) {
  // clNone leaves the background as it is. The foreground colour matters only for hatch styles, so
  // a bsSolid fill with a clNone back colour paints nothing.
  if (FBackColor != clNone) fillRect(canvas, FBackColor, TRect{x, y, x1, y1});
  if (FStyle != bsSolid && FStyle != bsClear) paintHatch(canvas, FStyle, FForeColor, TRect{x, y, x1 + 1, y1 + 1});
}

String TfrxBrushFill::Diff(TfrxCustomFill* fill, const String& prefix) const {
  // Only a fill of this very class is compared; the class is asked instead of a cast.
  const bool all = fill == nullptr || fill->ClassType() != ClassType();
  const auto* other = all ? nullptr : static_cast<const TfrxBrushFill*>(fill);
  String s;
  if (all || FBackColor != other->FBackColor) attribute(s, prefix + u".BackColor", IntToStr(FBackColor));
  if (all || FForeColor != other->FForeColor) attribute(s, prefix + u".ForeColor", IntToStr(FForeColor));
  if (all || FStyle != other->FStyle) attribute(s, prefix + u".Style", IntToStr(static_cast<Integer>(FStyle)));
  return s;
}

void TfrxGradientFill::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxGradientFill, StartColor).Type(colorType()).Default(clWhite);
  VELMORA_PROPERTY(table, TfrxGradientFill, EndColor).Type(colorType()).Default(clBlack);
  VELMORA_PROPERTY(table, TfrxGradientFill, GradientStyle).NoDefault();
}

void TfrxGradientFill::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxGradientFill*>(source);
  if (other == nullptr || other->ClassType() != ClassType()) return;
  FStartColor = other->FStartColor;
  FEndColor = other->FEndColor;
  FGradientStyle = other->FGradientStyle;
}

// Gives one colour for the whole gradient, close to its middle: step 127 of 255. From white to
// black each channel is 255 + MulDiv(127, -255, 255) = 128.
TColor TfrxGradientFill::GetColor() const {
  // System colours are resolved to real ones first, since the channel helpers only pick bytes out
  // of the value.
  const TColor start = ColorToRGB(FStartColor), end = ColorToRGB(FEndColor);
  const auto channel = [](Integer s, Integer e) { return (s + MulDiv(127, e - s, 255)) & 0xFF; };
  return rgbOf(channel(red(start), red(end)), channel(green(start), green(end)), channel(blue(start), blue(end)));
}

void TfrxGradientFill::Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended, Extended) {
  const TColor start = ColorToRGB(FStartColor), end = ColorToRGB(FEndColor);
  // Each channel start + MulDiv(i, end - start, n), kept to its low 8 bits.
  const auto colorAt = [&](Integer i, Integer n) {
    const auto channel = [&](Integer s, Integer e) { return (s + MulDiv(i, e - s, n)) & 0xFF; };
    return rgbOf(channel(red(start), red(end)), channel(green(start), green(end)), channel(blue(start), blue(end)));
  };
  const Integer w = x1 - x, h = y1 - y;
  // The ellipses below would otherwise each get an outline from the current pen.
  canvas.Pen().SetStyle(psClear);
  switch (FGradientStyle) {
    case gsHorizontal:
      // Uses 256 strips, one for each colour step. Each strip ends on the expression the next one
      // starts with, so rounding leaves no gaps, and the last ends exactly at x1 because
      // MulDiv(256, w, 256) is w. In a rectangle narrower than 256 some strips are simply empty.
      for (Integer i = 0; i <= 255; ++i) {
        fillRect(canvas, colorAt(i, 255), TRect{x + MulDiv(i, w, 256), y, x + MulDiv(i + 1, w, 256), y1});
      }
      break;
    case gsVertical:
      for (Integer i = 0; i <= 255; ++i) {
        fillRect(canvas, colorAt(i, 255), TRect{x, y + MulDiv(i, h, 256), x1, y + MulDiv(i + 1, h, 256)});
      }
      break;
    case gsElliptic: {
      const Integer saved = canvas.SaveDC();
      canvas.IntersectClipRect(TRect{x, y, x1, y1});
      // The ellipses begin a quarter of the size beyond each edge, large enough for the first to
      // cover the corners: relative to its half axes a corner lies at about 0.67 in both
      // directions, and 2 * 0.67 * 0.67 is below 1. The clip set above cuts off the overhang, and
      // RestoreDC removes that clip again.
      Extended left = x - w / 4.0, top = y - h / 4.0, right = x1 + w / 4.0, bottom = y1 + h / 4.0;
      const Extended stepX = 0.75 * w / 155, stepY = 0.75 * h / 155;
      canvas.Brush().SetStyle(bsSolid);
      for (Integer i = 0; i <= 155; ++i) {
        left += stepX, right -= stepX, top += stepY, bottom -= stepY;
        canvas.Brush().SetColor(colorAt(i, 155));
        canvas.Ellipse(static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(right),
                       static_cast<Integer>(bottom));
      }
      canvas.RestoreDC(saved);
      break;
    }
    case gsRectangle: {
      Extended left = x, top = y, right = x1, bottom = y1;
      const Extended stepX = w / 2.0 / 255, stepY = h / 2.0 / 255;
      // Painted from the outside in, each smaller rectangle covering the middle of the one before;
      // in reverse order the largest would hide the rest.
      for (Integer i = 0; i <= 255; ++i) {
        left += stepX, right -= stepX, top += stepY, bottom -= stepY;
        fillRect(canvas, colorAt(i, 255),
                 TRect{static_cast<Integer>(left), static_cast<Integer>(top), static_cast<Integer>(right),
                       static_cast<Integer>(bottom)});
      }
      break;
    }
    case gsVertCenter: {
      // Below two pixels high n is 0: MulDiv then answers -1, never dividing by zero.
      const Integer half = h / 2;
      // Works from both edges towards the middle, one pixel row at a time. At height 5, half is 2:
      // rows 0 and 4, then 1 and 3, then row 2 twice. At height 4 the last pass paints the two
      // middle rows again, so they too end in the end colour. gsHorizCenter does the same with
      // columns.
      for (Integer i = 0; i <= half; ++i) {
        const TColor color = colorAt(i, half);
        fillRect(canvas, color, TRect{x, y + i, x1, y + i + 1});
        fillRect(canvas, color, TRect{x, y + h - i - 1, x1, y + h - i});
      }
      break;
    }
    case gsHorizCenter: {
      const Integer half = w / 2;
      for (Integer i = 0; i <= half; ++i) {
        const TColor color = colorAt(i, half);
        fillRect(canvas, color, TRect{x + i, y, x + i + 1, y1});
        fillRect(canvas, color, TRect{x + w - i - 1, y, x + w - i, y1});
      }
      break;
    }
  }
  canvas.Pen().SetStyle(psSolid);
}

// Here a cast finds the fill, and the class check then rules out descendants, so the result
// follows the same rule as the brush fill's Diff. Colours are written as stored, not resolved by
// ColorToRGB.
String TfrxGradientFill::Diff(TfrxCustomFill* fill, const String& prefix) const {
  auto* other = dynamic_cast<TfrxGradientFill*>(fill);
  const bool all = other == nullptr || other->ClassType() != ClassType();
  String s;
  if (all || FStartColor != other->FStartColor) attribute(s, prefix + u".StartColor", IntToStr(FStartColor));
  if (all || FEndColor != other->FEndColor) attribute(s, prefix + u".EndColor", IntToStr(FEndColor));
  if (all || FGradientStyle != other->FGradientStyle) {
    attribute(s, prefix + u".GradientStyle", IntToStr(static_cast<Integer>(FGradientStyle)));
  }
  return s;
}

void TfrxGlassFill::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxGlassFill, Color).Type(colorType()).Default(clWhite);
  VELMORA_PROPERTY(table, TfrxGlassFill, Blend).Stored(&TfrxGlassFill::isBlendStored);
  VELMORA_PROPERTY(table, TfrxGlassFill, Hatch).Default(false);
  VELMORA_PROPERTY(table, TfrxGlassFill, Orientation).Default(foHorizontal);
}

void TfrxGlassFill::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxGlassFill*>(source);
  if (other == nullptr || other->ClassType() != ClassType()) return;
  FColor = other->FColor;
  FBlend = other->FBlend;
  FHatch = other->FHatch;
  FOrient = other->FOrient;
}

// Moves each channel towards white by the share FBlend: 0 keeps the colour, 1 gives white. Channel
// 100 with a blend of 0.2 becomes 100 + 31 = 131. The upper cap keeps a larger share from
// overflowing into the next channel.
TColor TfrxGlassFill::BlendColor() const {
  const TColor rgb = ColorToRGB(FColor);
  const auto channel = [this](Integer c) { return std::min<Integer>(255, c + rnd((255 - c) * FBlend)); };
  return rgbOf(channel(red(rgb)), channel(green(rgb)), channel(blue(rgb)));
}

TColor TfrxGlassFill::HatchColor() const {
  // Per channel: a plain subtraction of $060606 would borrow from the next channel.
  const TColor blend = BlendColor();
  // Slightly darker than the blended half, so that the hatch shows on it: 131 becomes 125, and
  // anything below 6 stops at 0.
  const auto channel = [](Integer c) { return std::max<Integer>(0, c - 6); };
  return rgbOf(channel(red(blend)), channel(green(blend)), channel(blue(blend)));
}

// Paints the whole area in the base colour, then one half in the lighter blend, then the optional
// hatch over both halves. A colour of clNone skips all of it, the hatch included.
void TfrxGlassFill::Draw(TCanvas& canvas, Integer x, Integer y, Integer x1, Integer y1, Extended, Extended) {
  if (FColor == clNone) return;
  TBrush saved;
  saved.Assign(&canvas.Brush());
  fillRect(canvas, FColor, TRect{x, y, x1, y1});
  TRect half{x, y, x1, y1};
  // Halves are measured from the far edge, so an odd size gives the middle pixel to the lighter
  // half. At width 5, foVertical covers the 3 left columns and its mirror the 3 right ones.
  switch (FOrient) {
    case foVertical: half.Right = x1 - (x1 - x) / 2; break;
    case foHorizontal: half.Bottom = y1 - (y1 - y) / 2; break;
    case foVerticalMirror: half.Left = x + (x1 - x) / 2; break;
    case foHorizontalMirror: half.Top = y + (y1 - y) / 2; break;
  }
  fillRect(canvas, BlendColor(), half);
  // The caller's brush is put back before the hatch, which then sets a colour and style of its
  // own.
  canvas.Brush().Assign(&saved);
  if (FHatch) paintHatch(canvas, bsBDiagonal, HatchColor(), TRect{x, y, x1 + 1, y1 + 1});
}

String TfrxGlassFill::Diff(TfrxCustomFill* fill, const String& prefix) const {
  auto* other = dynamic_cast<TfrxGlassFill*>(fill);
  const bool all = other == nullptr || other->ClassType() != ClassType();
  String s;
  if (all || FColor != other->FColor) attribute(s, prefix + u".Color", IntToStr(FColor));
  // The blend is compared exactly, unlike the frame widths, so even a tiny rounding difference is
  // written.
  if (all || FBlend != other->FBlend) attribute(s, prefix + u".Blend", floatText(FBlend));
  if (all || FHatch != other->FHatch) attribute(s, prefix + u".Hatch", boolText(FHatch));
  if (all || FOrient != other->FOrient) attribute(s, prefix + u".Orientation", IntToStr(static_cast<Integer>(FOrient)));
  return s;
}

// Any kind without a case of its own gives a brush fill, so the result is never null. A new kind
// of fill needs an entry both here and in FillTypeOf, or it will be reported as a brush.
std::unique_ptr<TfrxCustomFill> CreateFillOfType(TfrxFillType kind) {
  switch (kind) {
    case ftGradient: return std::make_unique<TfrxGradientFill>();
    case ftGlass: return std::make_unique<TfrxGlassFill>();
    default: return std::make_unique<TfrxBrushFill>();
  }
}

TfrxFillType FillTypeOf(const TfrxCustomFill* fill) {
  // Every view's difference text asks, and nearly every fill is a plain brush.
  if (fill != nullptr && typeid(*fill) == typeid(TfrxBrushFill)) return ftBrush;
  // Unlike the exact test above, these casts also accept descendants. A null fill fails both casts
  // and counts as a brush.
  if (dynamic_cast<const TfrxGradientFill*>(fill) != nullptr) return ftGradient;
  if (dynamic_cast<const TfrxGlassFill*>(fill) != nullptr) return ftGlass;
  return ftBrush;
}

// --- Hyperlink --------------------------------------------------------------------------

void TfrxHyperlink::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxHyperlink, Kind).Default(hkURL);
  VELMORA_PROPERTY(table, TfrxHyperlink, DetailReport);
  VELMORA_PROPERTY(table, TfrxHyperlink, DetailPage);
  VELMORA_PROPERTY(table, TfrxHyperlink, Expression);
  VELMORA_PROPERTY(table, TfrxHyperlink, ReportVariable);
  VELMORA_PROPERTY(table, TfrxHyperlink, TabCaption);
  VELMORA_PROPERTY(table, TfrxHyperlink, Value);
  VELMORA_PROPERTY(table, TfrxHyperlink, ValuesSeparator).Stored(&TfrxHyperlink::isValuesSeparatorStored);
}

void TfrxHyperlink::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxHyperlink*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  FKind = other->FKind;
  FDetailReport = other->FDetailReport;
  FDetailPage = other->FDetailPage;
  FExpression = other->FExpression;
  FReportVariable = other->FReportVariable;
  FValue = other->FValue;
  FValuesSeparator = other->FValuesSeparator;
  FTabCaption = other->FTabCaption;
}

// Compares the link with its reference and writes attributes only for what differs; equal links
// give an empty text. The quick test at the top and the list below must name the same fields: one
// added only below would be lost whenever it is the sole difference. The reference link must not
// be null.
String TfrxHyperlink::Diff(TfrxHyperlink* link, const String& prefix) const {
  // Most links match their reference whole.
  if (FKind == link->FKind && !textsDiffer(FDetailReport, link->FDetailReport) &&
      !textsDiffer(FDetailPage, link->FDetailPage) && !textsDiffer(FReportVariable, link->FReportVariable) &&
      !textsDiffer(FTabCaption, link->FTabCaption) && !textsDiffer(FValue, link->FValue) &&
      !textsDiffer(FValuesSeparator, link->FValuesSeparator)) {
    return String();
  }
  String s;
  // A name is made into text only for an attribute written.
  const auto text = [&](const char16_t* name, const String& mine, const String& theirs) {
    // The texts can hold characters that have a meaning in XML, so they are escaped before they
    // become attribute values; the numeric kind needs no escaping.
    if (textsDiffer(mine, theirs)) attribute(s, prefix + u"." + name, XMLEscapeText(mine));
  };
  if (FKind != link->FKind) attribute(s, prefix + u".Kind", IntToStr(static_cast<Integer>(FKind)));
  text(u"DetailReport", FDetailReport, link->FDetailReport);
  text(u"DetailPage", FDetailPage, link->FDetailPage);
  text(u"ReportVariable", FReportVariable, link->FReportVariable);
  text(u"TabCaption", FTabCaption, link->FTabCaption);
  text(u"Value", FValue, link->FValue);
  text(u"ValuesSeparator", FValuesSeparator, link->FValuesSeparator);
  return s;
}

// Hands the link's value to the report variables it names, either one name with the whole value or
// separated lists paired by position. The report must not be null.
void TfrxHyperlink::AssignVariables(TfrxReport* report) const {
  TfrxVariables* variables = report->Variables();
  const auto store = [variables](const String& name, const String& value) {
    // Only variables that already exist are set; an unknown name is passed over and creates
    // nothing.
    if (variables->IndexOf(name) >= 0) variables->SetVariables(name, Variant(value));
  };
  // The separator is looked for in the names, not in the value: with a single name, a value that
  // contains separators is stored whole. The empty test also protects the access to the
  // separator's first character further down.
  if (FValuesSeparator.empty() || FReportVariable.find(FValuesSeparator) == String::npos) {
    store(FReportVariable, FValue);
    return;
  }
  TStringList names, values;
  SplitAtSeparator(&names, FReportVariable, FValuesSeparator[0]);
  SplitAtSeparator(&values, FValue, FValuesSeparator[0]);
  for (Integer i = 0; i < names.Count(); ++i) {
    // When there are fewer values than names, the last value serves the remaining names: names A,
    // B, C with values 1, 2 give A = 1, B = 2, C = 2. Surplus values are ignored. An empty value
    // list is handled apart because the index would become -1.
    const String value = values.Count() == 0 ? FValue : values.Strings(std::min(i, values.Count() - 1));
    store(names.Strings(i), value);
  }
}

}  // namespace velmora::report
