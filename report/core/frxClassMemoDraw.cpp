// The text object's measuring, drawing and splitting through the report's layout object.
// Every operation holds the process-wide layout lock from configuring the layout to
// reading its last result, since one layout object serves all text objects of a report.
#include <algorithm>
#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxGraphicUtilsDrawn.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

using detail::rnd;

namespace {

// The rectangle in which a layout is measured without a width limit.
constexpr TRect kUnboundedRect{0, 0, 10000, 10000};

// A negative angle turns as its positive counterpart (-90 as 270), as the layout draws it.
bool isSideways(Integer rotation) {
  const Integer angle = (rotation % 360 + 360) % 360;
  return angle == 90 || angle == 270;
}

// Hands the object's recording canvas to the layout for one drawing and takes it back.
class RecordingScope {
 public:
  RecordingScope(TfrxDrawText& drawText, TVectorCanvas* vc) : drawText_(drawText) { drawText_.SetVC(vc); }
  ~RecordingScope() { drawText_.SetVC(nullptr); }
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;

 private:
  TfrxDrawText& drawText_;
};

}  // namespace

Extended TfrxCustomMemoView::TextInsetHeight() const {
  const TfrxFrameTypes typ = Frame()->Typ();
  const Extended w = Frame()->Width();
  Extended inset = 2 * FGapY;
  if (typ.Contains(ftTop)) inset += (w - 1) / 2;
  if (typ.Contains(ftBottom)) inset += w / 2;
  return inset + ShadowSize();
}

Extended TfrxCustomMemoView::TextInsetWidth() const {
  const TfrxFrameTypes typ = Frame()->Typ();
  const Extended w = Frame()->Width();
  Extended inset = 2 * FGapX;
  if (typ.Contains(ftLeft)) inset += (w - 1) / 2;
  if (typ.Contains(ftRight)) inset += w / 2;
  return inset + ShadowSize();
}

namespace {

// The text's rectangle inside the object's, whose top-left corner lies at left, top.
TRect textRectAt(Integer left, Integer top, Extended width, Extended height, Extended gapX, Extended gapY,
                 const TfrxFrame& frame, Extended shadow, Extended scaleX, Extended scaleY) {
  const Extended w = frame.Width();
  const TfrxFrameTypes typ = frame.Typ();
  const Integer right = left + rnd(scaleX * (width - shadow));
  const Integer bottom = top + rnd(scaleY * (height - shadow));
  const Integer gx = rnd(scaleX * gapX);
  const Integer gy = rnd(scaleY * gapY);
  return TRect{left + gx + (typ.Contains(ftLeft) ? rnd((scaleX * w - 1) / 2) : 0),
               top + gy + (typ.Contains(ftTop) ? rnd((scaleY * w - 1) / 2) : 0),
               right - (typ.Contains(ftRight) ? rnd(scaleX * w / 2) : 0) - gx + 1,
               bottom - (typ.Contains(ftBottom) ? rnd(scaleY * w / 2) : 0) - gy + 1};
}

}  // namespace

TRect TfrxCustomMemoView::computeTextRect(Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) const {
  return textRectAt(rnd(offsetX + scaleX * AbsLeft()), rnd(offsetY + scaleY * AbsTop()), Width(), Height(), FGapX,
                    FGapY, *Frame(), ShadowSize(), scaleX, scaleY);
}

void TfrxCustomMemoView::setLayoutStyle(TfrxDrawText& drawText) {
  drawText.SetUseDefaultCharset(FUseDefaultCharset);
  drawText.SetUseMonoFont(DrawAsMask());
  drawText.SetFont(*Font());
  drawText.SetOptions(FWordWrap, FAllowHTMLTags, FRTLReading, FWordBreak, FClipped, FWysiwyg, FRotation);
  drawText.SetGaps(FParagraphGap, FCharSpacing, FLineSpacing);
}

// Style and dimensions; the callers lay the text out, or draw it, themselves.
void TfrxCustomMemoView::configureTextLayout(TfrxDrawText& drawText, TCanvas*, Extended offsetX, Extended offsetY,
                                             Extended scaleX, Extended scaleY) {
  setLayoutStyle(drawText);
  if (!IsPrinting()) FPrintScale = 1;
  const bool scaled = scaleX != 1 || scaleY != 1 || offsetX != 0 || offsetY != 0;
  drawText.SetDimensions(scaleX, scaleY, FPrintScale, FTextRect, scaled ? FScaledRect : FTextRect);
}

void TfrxCustomMemoView::BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                   Extended offsetY) {
  if (!IsDesigning() && FAutoWidth) {
    TfrxDrawText& drawText = *GetDrawTextObject();
    DrawTextLock lock(drawText);
    setLayoutStyle(drawText);
    drawText.SetDimensions(1, 1, 1, kUnboundedRect, kUnboundedRect);
    drawText.SetText(FMemo);
    const Extended w0 = Width();
    const Extended width = (isSideways(FRotation) ? drawText.CalcHeight() : drawText.CalcWidth()) + TextInsetWidth();
    SetWidth(width);
    if (FHAlign == haRight) SetLeft(w0 + Left() - width);
    else if (FHAlign == haCenter) SetLeft((w0 - width) / 2 + Left());
    if (Parent() != nullptr) Parent()->AlignChildren();
  }
  TfrxStretcheable::BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  // FX and FY: the object's corner as computeTextRect would round it at this scale.
  FScaledRect = textRectAt(FX, FY, Width(), Height(), FGapX, FGapY, *Frame(), ShadowSize(), scaleX, scaleY);
  const bool unscaled = scaleX == 1 && scaleY == 1 && offsetX == 0 && offsetY == 0;
  FTextRect = unscaled ? FScaledRect : computeTextRect(1, 1, 0, 0);
}

// BeginDraw's measuring at scale 1 when there is no canvas to draw on: the layout's own.
void TfrxCustomMemoView::beginDrawNoCanvas() {
  BeginDraw(GetDrawTextObject()->Canvas(), 1, 1, 0, 0);
  FCanvas = nullptr;
}

Extended TfrxCustomMemoView::CalcHeight() {
  const bool sideways = isSideways(FRotation);
  TfrxDrawText& drawText = *GetDrawTextObject();
  DrawTextLock lock(drawText);
  if (sideways || FAutoWidth) {
    setLayoutStyle(drawText);
    drawText.SetDimensions(1, 1, 1, kUnboundedRect, kUnboundedRect);
  } else {
    beginDrawNoCanvas();
    setLayoutStyle(drawText);
    drawText.SetDimensions(1, 1, 1, FTextRect, FTextRect);
  }
  drawText.SetText(FMemo);
  return rnd((sideways ? drawText.CalcWidth() : drawText.CalcHeight()) + TextInsetHeight());
}

Extended TfrxCustomMemoView::CalcWidth() {
  const bool sideways = isSideways(FRotation);
  TfrxDrawText& drawText = *GetDrawTextObject();
  DrawTextLock lock(drawText);
  setLayoutStyle(drawText);
  if (sideways) {
    FTextRect = computeTextRect(1, 1, 0, 0);
    drawText.SetDimensions(1, 1, 1, FTextRect, FTextRect);
  } else {
    drawText.SetDimensions(1, 1, 1, kUnboundedRect, kUnboundedRect);
  }
  drawText.SetText(FMemo);
  return rnd((sideways ? drawText.CalcHeight() : drawText.CalcWidth()) + TextInsetWidth());
}

void TfrxCustomMemoView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  if (FVC == nullptr) {
    DrawBackground();
    DrawFrame();
    DrawDesignMarks();
  }
  paintText();
  if (TfrxComponentEditorsManager* editors = ComponentEditors(); editors != nullptr && IsDesigning())
    editors->DrawCustomEditor(&canvas, TRect{FX, FY, FX1, FY1});
}

void TfrxCustomMemoView::paintText() {
  String designText;
  const bool showsBinding = IsDesigning() && IsDataField();
  if (!IsDesigning()) {
    ExtractMacros(nullptr);
  } else if (showsBinding) {
    designText = Text();
    SetText(u"[" + DataSet()->UserName() + u".\"" + DataField() + u"\"]");
  }
  {
    TfrxDrawText& drawText = *GetDrawTextObject();
    DrawTextLock lock(drawText);
    configureTextLayout(drawText, FCanvas, FOffsetX, FOffsetY, FScaleX, FScaleY);
    if (FUnderlinesTextMode != ulmNone && FRotation == 0) {
      // Underlines are ruled with the frame's pen.
      TPen& pen = FCanvas->Pen();
      pen.SetStyle(psSolid);
      pen.SetMode(pmCopy);
      pen.SetColor(Frame()->Color());
      pen.SetWidth(FFrameWidth);
    }
    RecordingScope recording(drawText, FVC);
    const auto layOutAndDraw = [&] {
      drawText.SetText(FMemo, FFirstParaBreak);
      drawText.SetParaBreaks(FFirstParaBreak, FLastParaBreak);
      drawText.DrawText(*FCanvas, FHAlign, FVAlign, FUnderlinesTextMode);
    };
    // A recorder hears every output as it is laid out.
    if (FVC != nullptr) {
      layOutAndDraw();
    } else {
      const bool scaled = FScaleX != 1 || FScaleY != 1 || FOffsetX != 0 || FOffsetY != 0;
      const TRect& scaledRect = scaled ? FScaledRect : FTextRect;
      // Kept from one text to the next, so that its strings keep their room.
      thread_local TfrxTextLayoutKey key;
      drawText.FillLayoutKey(key, FMemo, FFirstParaBreak, FLastParaBreak, *FCanvas, FHAlign, FVAlign,
                             FUnderlinesTextMode);
      if (const TfrxDrawnText* kept = FindDrawnText(key)) {
        DrawAgain(drawText, *FCanvas, scaledRect, *kept);
      } else {
        TfrxDrawnText drawn;
        {
          TfrxDrawnTextRecording recordingDrawn(drawn);
          layOutAndDraw();
        }
        KeepDrawnText(key, std::move(drawn));
      }
    }
  }
  if (showsBinding) SetText(designText);
}

void TfrxCustomMemoView::InitPart() {
  FPartMemo = Text();
  FFirstParaBreak = false;
  FLastParaBreak = false;
}

Extended TfrxCustomMemoView::DrawPart() {
  TfrxDrawText& drawText = *GetDrawTextObject();
  DrawTextLock lock(drawText);
  SetText(FPartMemo);
  if (isSideways(FRotation)) {
    // A turned text runs across its lines, so cutting lines off would not shorten it: it
    // stays whole, here when it fits, otherwise all of it waits for a later part (as a
    // text of which not even one line fits).
    const Extended needed = CalcHeight();
    if (needed <= Height() + 0.0001) {
      FPartMemo.clear();
      FLastParaBreak = false;
      return std::max<Extended>(Height() - needed, 0.0001L);
    }
    SetText(String());
    return Height();
  }
  beginDrawNoCanvas();
  configureTextLayout(drawText, nullptr, 0, 0, 1, 1);
  drawText.SetText(FMemo, FFirstParaBreak);
  drawText.SetParaBreaks(FFirstParaBreak, FLastParaBreak);
  bool paraBreak = false;
  FPartMemo = drawText.GetOutBoundsText(paraBreak);
  SetText(drawText.GetInBoundsText());
  FLastParaBreak = paraBreak;
  const Extended unused = drawText.UnusedSpace();
  return unused == 0 ? Height() : unused + 2 * FGapY;
}

String TfrxCustomMemoView::WrapText(bool wrapWords, TfrxWideStrings* paraText) {
  TfrxDrawText& drawText = *GetDrawTextObject();
  DrawTextLock lock(drawText);
  TBitmap bitmap;
  bitmap.SetSize(1, 1);
  beginDrawNoCanvas();
  configureTextLayout(drawText, &bitmap.Canvas(), 0, 0, 1, 1);
  drawText.SetText(FMemo, FFirstParaBreak);
  drawText.SetParaBreaks(FFirstParaBreak, FLastParaBreak);
  const String result = wrapWords ? drawText.WrappedText() : drawText.DeleteTags(Text());
  if (paraText != nullptr) {
    paraText->SetText(result);
    const TfrxWideStrings& lines = drawText.Text();
    if (paraText->Count() == lines.Count()) {
      for (Integer i = 0; i < lines.Count(); ++i) paraText->SetObjects(i, lines.Objects(i));
    }
  }
  return result;
}

}  // namespace velmora::report
