/*
 * Draws and updates a report check box and registers its classes. GetData derives the checked
 * state from a data field or an expression, and a click outside the designer inverts it. Draw then
 * turns that state and the matching style into a symbol-font character or thick lines. The drawing
 * helpers share the inherited canvas and the box FX, FY, FX1, FY1, so they belong after BeginDraw.
 */
#include "report/core/frxChBox.h"

#include <algorithm>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Variant.h"
#include "report/core/frxChBoxRTTI.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

namespace {

// The symbol font's tick and cross.
constexpr Char kCrossSymbol = 0xFB;
constexpr Char kCheckSymbol = 0xFC;

// Null and empty variants count as false before AsBoolean is tried, so a field without a value
// unchecks the box.
bool toBoolean(const Variant& value) { return !VarIsNull(value) && !VarIsEmpty(value) && value.AsBoolean(); }

}  // namespace

TfrxCheckBoxView::TfrxCheckBoxView(TComponent* owner) : TfrxView(owner) {
  SetWidth(5 * PixelsPerMillimetre);
  SetHeight(5 * PixelsPerMillimetre);
}

void TfrxCheckBoxView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxView, BrushStyle).Stored(false);
  VELMORA_PROPERTY(table, TfrxCheckBoxView, CheckColor).Type(detail::colorType()).NoDefault();
  // The defaults given for Checked and UncheckStyle repeat the initial values of their fields,
  // true and usEmpty; change both places together.
  VELMORA_PROPERTY(table, TfrxCheckBoxView, Checked).Default(true);
  VELMORA_PROPERTY(table, TfrxCheckBoxView, CheckStyle).NoDefault();
  VELMORA_PROPERTY(table, TfrxView, Color).Type(detail::colorType()).Stored(false);
  VELMORA_PROPERTY(table, TfrxView, Cursor).Type(detail::cursorType()).Default(0);
  VELMORA_PROPERTY(table, TfrxView, DataField);
  VELMORA_PROPERTY(table, TfrxView, DataSet);
  VELMORA_PROPERTY(table, TfrxView, DataSetName);
  VELMORA_PROPERTY(table, TfrxCheckBoxView, Expression);
  VELMORA_PROPERTY(table, TfrxView, FillType).Default(ftBrush);
  VELMORA_PROPERTY(table, TfrxView, Fill);
  VELMORA_PROPERTY(table, TfrxView, Frame);
  VELMORA_PROPERTY(table, TfrxView, TagStr);
  VELMORA_PROPERTY(table, TfrxCheckBoxView, UncheckStyle).Default(usEmpty);
  VELMORA_PROPERTY(table, TfrxView, URL).Stored(false);
}

String TfrxCheckBoxView::GetDescription() { return GetResources().Get(u"obChBox"); }

void TfrxCheckBoxView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  DrawBackground();
  drawMark();
  // The frame comes last so that it lies over the ends of a line cross, which runs right into the
  // corners of the box.
  DrawFrame();
}

void TfrxCheckBoxView::drawMark() {
  if (FChecked) {
    switch (FCheckStyle) {
      case csCross: drawSymbol(kCrossSymbol); break;
      case csCheck: drawSymbol(kCheckSymbol); break;
      case csLineCross: drawLines(true, false, false); break;
      case csPlus: drawLines(false, true, true); break;
    }
    return;
  }
  switch (FUncheckStyle) {
    case usEmpty: break;
    case usCross: drawSymbol(kCrossSymbol); break;
    case usLineCross: drawLines(true, false, false); break;
    case usMinus: drawLines(false, true, false); break;
  }
}

// Sets up the canvas font first, because both the glyph lookup and the width measurement below
// depend on it.
void TfrxCheckBoxView::drawSymbol(Char symbol) {
  TCanvas& canvas = *FCanvas;
  TFont& font = canvas.Font();
  font.SetName(u"Wingdings");
  font.SetCharset(SYMBOL_CHARSET);
  font.SetColor(FCheckColor);
  font.SetStyle({});
  // A negative height asks for the character height without internal leading: a box 19 pixels high
  // gives -19.
  font.SetHeight(-(FY1 - FY));
  canvas.Brush().SetStyle(bsClear);
  // The installed symbol font has the tick but not the cross: a missing sign is drawn as
  // two strokes of a glyph's weight across the middle of the box.
  if (canvas.ScaledFont().GlyphOf(symbol) == 0) {
    drawStrokeCross();
    return;
  }
  const String text(1, symbol);
  // Centres the sign: with FX 10, FX1 30 and a text width of 14, x is 10 + 6 / 2 = 13. A sign 24
  // wide starts at 8, left of the box, and is clipped on both sides.
  const Integer x = FX + ((FX1 - FX) - canvas.TextWidth(text)) / 2;
  const TRect box{FX, FY, FX1, FY1};
  canvas.ExtTextOut(x, FY, ETO_CLIPPED, &box, text);
}

// The flags combine, so a plus is horizontal and vertical together. The strokes take their
// thickness from the frame width, not from the pen.
void TfrxCheckBoxView::drawLines(bool cross, bool horizontal, bool vertical) {
  TCanvas& canvas = *FCanvas;
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(FCheckColor);
  canvas.Pen().SetWidth(1);
  if (cross) {
    DrawThickLine(FX, FY, FX1, FY1, FFrameWidth);
    DrawThickLine(FX, FY1, FX1, FY, FFrameWidth);
  }
  if (horizontal) {
    const Integer y = FY + (FY1 - FY) / 2;
    // The stroke stays clear of the box edges: FX 10 and FX1 30 give a line from 13 to 28.
    DrawThickLine(FX + 3, y, FX1 - 2, y, FFrameWidth);
  }
  if (vertical) {
    const Integer x = FX + (FX1 - FX) / 2;
    DrawThickLine(x, FY + 3, x, FY1 - 2, FFrameWidth);
  }
}

void TfrxCheckBoxView::drawStrokeCross() {
  TCanvas& canvas = *FCanvas;
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(FCheckColor);
  canvas.Pen().SetWidth(1);
  const Integer w = FX1 - FX, h = FY1 - FY;
  // An eighth of the shorter side, but at least 1: a 40 by 24 box gives 3, while a side under 8
  // would divide to 0.
  const Integer stroke = std::max<Integer>(1, std::min(w, h) / 8);
  // Leaves a quarter of each side free: a 40 by 24 box at 0, 0 gets its cross between 10, 6 and
  // 30, 18.
  const Integer left = FX + w / 4, top = FY + h / 4, right = FX1 - w / 4, bottom = FY1 - h / 4;
  DrawThickLine(left, top, right, bottom, stroke);
  DrawThickLine(left, bottom, right, top, stroke);
}

void TfrxCheckBoxView::GetData() {
  TfrxView::GetData();
  if (IsDataField()) {
    FChecked = toBoolean(DataSet()->GetValue(DataField()));
  } else if (!FExpression.empty()) {
    // Without a report there is nothing to evaluate the expression, and the state stays as it was.
    if (TfrxReport* report = Report()) FChecked = toBoolean(report->Calc(FExpression));
  }
}

// Returns false whether or not the box was toggled; the caller learns of the change through
// Refresh and Modified in eventParams.
bool TfrxCheckBoxView::DoMouseDown(Integer, Integer, TMouseButton, TShiftState,
                                   TfrxInteractiveEventsParams& eventParams) {
  if (IsDesigning() || eventParams.EventSender == esDesigner) return false;
  eventParams.Refresh = true;
  eventParams.Modified = true;
  FChecked = !FChecked;
  return false;
}

void StartCheckBox() {
  // The object registry lives on until after this guard is gone, as it was made first.
  static const struct Registration {
    Registration() {
      RegisterClasses({&TfrxCheckBoxView::StaticClass(), &TfrxCheckBoxObject::StaticClass()});
      RegisterObject1(&TfrxCheckBoxView::StaticClass(), nullptr, String(), String(), 0, 24);
      // The module's own guard is completed inside this constructor, so at shutdown it is
      // destroyed after this one.
      chbox::RegisterModule();
    }
    ~Registration() { frxUnregisterObject(TfrxCheckBoxView::StaticClass()); }
  } registration;
}

}  // namespace velmora::report
